#include "core/textfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>

namespace kav {

QStringList splitLines(const QString &text)
{
    QStringList lines;
    QString current;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines.append(current);
            current.clear();
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        lines.append(current);
    return lines;
}

namespace {

bool readAllBytes(const QString &path, QByteArray *bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    *bytes = file.readAll();
    return true;
}

} // namespace

bool readLatin1File(const QString &path, QString *text, QString *error)
{
    text->clear();
    QByteArray bytes;
    if (!readAllBytes(path, &bytes, error))
        return false;
    *text = QString::fromLatin1(bytes);
    return true;
}

bool readTextLine(QFile &f, QString *line, qint64 limit)
{
    if (f.atEnd() || (limit >= 0 && f.pos() >= limit))
        return false;
    const qint64 at = f.pos();
    QByteArray bytes = f.readLine();
    if (limit >= 0 && at + bytes.size() > limit) {
        bytes.truncate(limit - at);
        f.seek(limit);
    }
    const bool first = at == 0;
    if (first && startsWithByteOrderMark(bytes.constData(), bytes.size()))
        bytes.remove(0, 3);
    while (!bytes.isEmpty() && (bytes.endsWith('\n') || bytes.endsWith('\r')))
        bytes.chop(1);
    *line = QString::fromLatin1(bytes);
    return true;
}

qint64 completeLinesLength(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // Back from the end in pieces to the last line end.
    constexpr qint64 kPiece = 64 * 1024;
    qint64 end = f.size();
    QByteArray piece;
    while (end > 0) {
        const qint64 from = std::max<qint64>(0, end - kPiece);
        if (!f.seek(from))
            return -1;
        piece = f.read(end - from);
        if (piece.size() != end - from)
            return -1;
        for (qint64 i = piece.size() - 1; i >= 0; --i)
            if (piece[i] == '\n' || piece[i] == '\r')
                return from + i + 1;
        end = from;
    }
    return 0;
}

QByteArray toLatin1Bytes(const QString &text)
{
    return text.toLatin1();
}

QByteArray ownTextBytes(const QString &text)
{
    const bool latin1 = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xff; });
    return latin1 ? text.toLatin1() : text.toUtf8();
}

bool readOwnTextFile(const QString &path, QString *text, QString *error)
{
    text->clear();
    QByteArray bytes;
    if (!readAllBytes(path, &bytes, error))
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = utf8(bytes);
    // Latin-1 text with accented letters is no valid UTF-8.
    *text = utf8.hasError() ? QString::fromLatin1(bytes) : decoded;
    return true;
}

bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error, bool ownerOnly)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (ownerOnly)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace kav
