#include "store/osservices.h"

#include <QByteArrayView>
#include <QFile>
#include <QStringList>

namespace kav {

namespace {

// "a.b.c.d" at the start of `bytes`, ended by anything but a digit or a point.
QString readVersion(QByteArrayView bytes)
{
    QStringList parts;
    qsizetype i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= bytes.size() || bytes[i] != '.')
                return {};
            ++i;
        }
        const qsizetype start = i;
        long value = 0;
        while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && i - start < 6) {
            value = value * 10 + (bytes[i] - '0');
            ++i;
        }
        if (i == start || value > 65535)
            return {};
        parts << QString::number(value);
    }
    if (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == '.'))
        return {};
    return parts.join(u'.');
}

} // namespace

QString GetFileVersion(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return {};
    const uchar *data = file.map(0, file.size());
    QByteArray copy;
    QByteArrayView bytes;
    if (data) {
        bytes = QByteArrayView(reinterpret_cast<const char *>(data), file.size());
    } else {
        copy = file.readAll();
        bytes = QByteArrayView(copy);
    }
    // The prefix also stands alone in the reader's own code; only a prefix followed by a version
    // counts.
    const QByteArrayView needle(kFileVersionMarker);
    for (qsizetype at = bytes.indexOf(needle); at >= 0; at = bytes.indexOf(needle, at + 1)) {
        const QString version = readVersion(bytes.sliced(at + needle.size()));
        if (!version.isEmpty())
            return version;
    }
    return {};
}

} // namespace kav
