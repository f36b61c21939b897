#include "core/textfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

bool readLatin1File(const QString &path, QString *text, QString *error)
{
    text->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    *text = QString::fromLatin1(file.readAll());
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

BoundedLineReader::BoundedLineReader(QFile &file, qint64 maxLine) : m_file(file), m_maxLine(std::max<qint64>(maxLine, 0))
{
}

bool BoundedLineReader::fill()
{
    constexpr qint64 kChunk = 64 * 1024;
    if (m_buffer.size() != kChunk)
        m_buffer.resize(kChunk);
    const bool atStart = m_file.pos() == 0;
    const qint64 n = m_file.read(m_buffer.data(), kChunk);
    if (n < 0) {
        m_failed = true;
        return false;
    }
    m_at = 0;
    m_end = n;
    // A byte-order mark opens the first piece or not at all.
    if (atStart && startsWithByteOrderMark(m_buffer.constData(), n))
        m_at = 3;
    m_read += n;
    return n > 0;
}

BoundedLineReader::Step BoundedLineReader::next(QByteArray *line)
{
    line->clear();
    bool any = false;
    for (;;) {
        if (m_at == m_end && !fill()) {
            if (m_failed)
                return Step::Error;
            m_skipping = false;
            if (!any)
                return Step::End;
            ++m_lineNumber;
            return Step::Line;
        }
        const char *data = m_buffer.constData();
        // The LF of a CR LF that the last piece ended between.
        if (m_afterCR && m_at < m_end) {
            m_afterCR = false;
            if (data[m_at] == '\n') {
                ++m_at;
                continue;
            }
        }
        qsizetype end = m_at;
        while (end < m_end && data[end] != '\n' && data[end] != '\r')
            ++end;
        const bool ended = end < m_end;
        const qsizetype from = m_at;
        const qsizetype length = end - from;
        m_at = ended ? end + 1 : m_end;
        if (ended)
            m_afterCR = data[end] == '\r';
        if (m_skipping) {
            // The rest of a line too long to take, read past only once the caller goes on.
            m_skipping = !ended;
            continue;
        }
        if (line->size() + length > m_maxLine) {
            line->clear();
            m_skipping = !ended;
            ++m_lineNumber;
            return Step::TooLong;
        }
        line->append(data + from, length);
        any = any || length > 0;
        if (ended) {
            ++m_lineNumber;
            return Step::Line;
        }
    }
}

} // namespace kav
