/*
 * Reads a whole dBase table file into memory as column names and rows of cell texts. read() checks
 * the header, collects the field descriptors with each field's offset in a record, then turns each
 * record not marked deleted into one text per field through cellText. field() then finds a column
 * by name, ignoring case.
 */
#include "expiry/dbftable.h"

#include "core/numbertext.h"

#include <QFile>

#include <cstring>

namespace kav {

namespace {

quint32 le32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

quint16 le16(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint16(u[0] | u[1] << 8);
}

struct FieldDef {
    QString name;
    char type = 'C';
    int offset = 0;
    int length = 0;
};

// Binary doubles, 32-bit integers and 64-bit values counted in ten-thousandths become number text;
// memo-like types give an empty cell; any other type, or a binary one of an unexpected length, is
// read as Latin-1 text with its padding trimmed.
QString cellText(const FieldDef &f, const char *p)
{
    switch (f.type) {
    case 'B':
        if (f.length == 8) {
            double v;
            std::memcpy(&v, p, 8);
            return numberText(v);
        }
        break;
    case 'I':
        if (f.length == 4)
            return QString::number(qint32(le32(p)));
        break;
    case 'Y':
        if (f.length == 8) {
            qint64 v;
            std::memcpy(&v, p, 8);
            return numberText(double(v) / 10000.0);
        }
        break;
    case 'M':
    case 'G':
    case 'P':
        return {};
    default:
        break;
    }
    return QString::fromLatin1(p, f.length).trimmed();
}

} // namespace

bool DbfTable::read(const QString &path, QString *error)
{
    m_names.clear();
    m_rows.clear();
    auto fail = [&](const QString &why) {
        if (error)
            *error = why + QStringLiteral(": ") + path;
        m_names.clear();
        m_rows.clear();
        return false;
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot open the table"));
    const QByteArray data = f.readAll();
    if (data.size() < 33)
        return fail(QStringLiteral("Not a dBase table"));
    const char *d = data.constData();
    const quint32 records = le32(d + 4);
    const int headerLength = le16(d + 8);
    const int recordLength = le16(d + 10);
    if (headerLength < 33 || headerLength > data.size() || recordLength < 1)
        return fail(QStringLiteral("Not a dBase table"));

    QList<FieldDef> fields;
    // Byte 0 of each record is the deletion flag, so the first field starts at 1; descriptors are
    // 32 bytes each from byte 32 until a 0x0D byte ends them.
    int offset = 1; // the deletion flag
    for (int at = 32; at + 32 <= headerLength && d[at] != '\x0D'; at += 32) {
        FieldDef fd;
        fd.name = QString::fromLatin1(d + at, int(strnlen(d + at, 11))).trimmed();
        fd.type = d[at + 11];
        fd.length = static_cast<unsigned char>(d[at + 16]);
        if (fd.type == 'C')
            fd.length |= static_cast<unsigned char>(d[at + 17]) << 8; // long character fields
        fd.offset = offset;
        offset += fd.length;
        fields << fd;
        m_names << fd.name;
    }
    if (fields.isEmpty() || offset > recordLength)
        return fail(QStringLiteral("Not a dBase table"));

    // The header's record count is capped by the records the file really holds: 1000 bytes with a
    // 200-byte header and 50-byte records give 16, so a header claiming 20 reads 16.
    const qint64 available = (data.size() - headerLength) / recordLength;
    const qint64 count = std::min<qint64>(records, available);
    m_rows.reserve(int(count));
    for (qint64 r = 0; r < count; ++r) {
        const char *rec = d + headerLength + r * recordLength;
        if (rec[0] == '*')
            continue;
        QStringList cells;
        cells.reserve(fields.size());
        for (const FieldDef &fd : std::as_const(fields))
            cells << cellText(fd, rec + fd.offset);
        m_rows << cells;
    }
    return true;
}

int DbfTable::field(const QString &name) const
{
    for (int i = 0; i < m_names.size(); ++i)
        if (m_names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace kav
