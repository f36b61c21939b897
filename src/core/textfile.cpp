#include "core/textfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

bool readTextLine(QFile &f, QString *line)
{
    if (f.atEnd())
        return false;
    QByteArray bytes = f.readLine();
    while (!bytes.isEmpty() && (bytes.endsWith('\n') || bytes.endsWith('\r')))
        bytes.chop(1);
    *line = QString::fromLatin1(bytes);
    return true;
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

} // namespace kav
