#include "import/xlserrorcells.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace kav {

namespace {

// ---- the compound file: sectors, their allocation tables and the directory of streams ----

constexpr char kSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr qsizetype kHeaderBytes = 512;
constexpr quint32 kEndOfChain = 0xFFFFFFFEu;
constexpr quint32 kLastSector = 0xFFFFFFFAu; // the numbers above it mark, they name no sector
constexpr quint32 kHeaderFatSectors = 109;
constexpr qsizetype kEntryBytes = 128;
constexpr quint8 kStreamEntry = 2;
constexpr quint8 kRootEntry = 5;
constexpr qsizetype kMiniSectorBytes = 64;

struct Damaged : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Little-endian numbers at an offset, never read past the end.
class Bytes {
public:
    explicit Bytes(QByteArrayView b) : m_b(b) {}

    qsizetype size() const { return m_b.size(); }
    QByteArrayView view() const { return m_b; }
    quint8 u8(qsizetype at) const { return quint8(at_(at, 1)[0]); }
    quint16 u16(qsizetype at) const { return qFromLittleEndian<quint16>(at_(at, 2)); }
    quint32 u32(qsizetype at) const { return qFromLittleEndian<quint32>(at_(at, 4)); }
    quint64 u64(qsizetype at) const { return qFromLittleEndian<quint64>(at_(at, 8)); }

private:
    const char *at_(qsizetype at, qsizetype n) const
    {
        if (at < 0 || n > m_b.size() - at)
            throw Damaged("the file is cut short");
        return m_b.data() + at;
    }
    QByteArrayView m_b;
};

struct Entry {
    std::u16string name;
    quint8 type = 0;
    quint32 start = 0;
    quint64 size = 0;
};

class CompoundFile {
public:
    explicit CompoundFile(const QByteArray &file) : m_file(file)
    {
        if (file.size() < kHeaderBytes || std::memcmp(file.constData(), kSignature, 8) != 0)
            throw Damaged("not a compound file");
        const quint16 sectorShift = m_file.u16(0x1E);
        if ((sectorShift != 9 && sectorShift != 12) || m_file.u16(0x20) != 6)
            throw Damaged("sectors of an unknown size");
        m_sectorBytes = qsizetype(1) << sectorShift;
        m_wideSizes = m_file.u16(0x1A) == 4;
        m_miniCutoff = m_file.u32(0x38);
        readFat();
        readDirectory();
        m_miniFat = table(readChain(m_fat, m_file.u32(0x3C), -1));
    }

    // The named stream; nothing when the file holds none of that name.
    std::optional<QByteArray> stream(std::u16string_view name) const
    {
        for (const Entry &e : m_entries) {
            if (e.type == kStreamEntry && e.name == name)
                return streamOf(e);
        }
        return std::nullopt;
    }

private:
    qsizetype sectorsInFile() const { return m_file.size() / m_sectorBytes + 1; }

    qsizetype offsetOf(quint32 sector) const
    {
        const qint64 at = (qint64(sector) + 1) * m_sectorBytes;
        if (sector > kLastSector || at >= m_file.size())
            throw Damaged("a sector lies past the end of the file");
        return qsizetype(at);
    }

    // The allocation table: its sectors are named by the header, then by a chain of sectors of
    // such names.
    void readFat()
    {
        const quint32 count = m_file.u32(0x2C);
        if (qsizetype(count) > sectorsInFile())
            throw Damaged("more allocation sectors than the file holds");
        std::vector<quint32> sectors;
        for (quint32 i = 0; i < count && i < kHeaderFatSectors; ++i)
            sectors.push_back(m_file.u32(0x4C + 4 * qsizetype(i)));
        const qsizetype perSector = m_sectorBytes / 4;
        quint32 next = m_file.u32(0x44);
        for (qsizetype walked = 0; sectors.size() < count; ++walked) {
            if (walked > sectorsInFile())
                throw Damaged("the allocation sectors' chain runs in a circle");
            const qsizetype at = offsetOf(next);
            for (qsizetype i = 0; i < perSector - 1 && sectors.size() < count; ++i)
                sectors.push_back(m_file.u32(at + 4 * i));
            next = m_file.u32(at + 4 * (perSector - 1));
        }
        m_fat.reserve(sectors.size() * size_t(perSector));
        for (const quint32 s : sectors) {
            const qsizetype at = offsetOf(s);
            for (qsizetype i = 0; i < perSector; ++i)
                m_fat.push_back(m_file.u32(at + 4 * i));
        }
    }

    void readDirectory()
    {
        const QByteArray bytes = readChain(m_fat, m_file.u32(0x30), -1);
        const Bytes dir(bytes);
        for (qsizetype at = 0; at + kEntryBytes <= dir.size(); at += kEntryBytes) {
            Entry e;
            const qsizetype nameBytes = dir.u16(at + 0x40);
            for (qsizetype i = 0; i + 2 < nameBytes && i < 62; i += 2)
                e.name.push_back(char16_t(dir.u16(at + i)));
            e.type = dir.u8(at + 0x42);
            e.start = dir.u32(at + 0x74);
            e.size = m_wideSizes ? dir.u64(at + 0x78) : dir.u32(at + 0x78);
            m_entries.push_back(std::move(e));
        }
        if (m_entries.empty() || m_entries.front().type != kRootEntry)
            throw Damaged("the file has no directory");
    }

    // The sectors of a chain from `start` on, one after the other: whole, or `size` bytes of it.
    QByteArray readChain(const std::vector<quint32> &fat, quint32 start, qint64 size) const
    {
        QByteArray out;
        size_t walked = 0;
        for (quint32 s = start; s != kEndOfChain && (size < 0 || out.size() < size); s = fat[s]) {
            // A chain longer than the file has sectors runs in a circle.
            if (s >= fat.size() || ++walked > size_t(sectorsInFile()))
                throw Damaged("a chain of sectors is broken");
            const qsizetype at = offsetOf(s);
            out.append(m_file.view().sliced(at, std::min(m_sectorBytes, m_file.size() - at)));
        }
        if (size >= 0) {
            if (out.size() < size)
                throw Damaged("a stream is shorter than its directory says");
            out.truncate(qsizetype(size));
        }
        return out;
    }

    static std::vector<quint32> table(const QByteArray &bytes)
    {
        const Bytes b(bytes);
        std::vector<quint32> out(size_t(bytes.size() / 4));
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = b.u32(qsizetype(4 * i));
        return out;
    }

    QByteArray streamOf(const Entry &e) const
    {
        if (e.size > quint64(m_file.size()))
            throw Damaged("a stream is larger than the file");
        if (e.size >= m_miniCutoff)
            return readChain(m_fat, e.start, qint64(e.size));
        // A small stream lies in the mini stream, the root entry's, in sectors of 64 bytes.
        const Entry &root = m_entries.front();
        const QByteArray miniStream = readChain(m_fat, root.start, qint64(std::min(root.size, quint64(m_file.size()))));
        const Bytes mini(miniStream);
        QByteArray out;
        size_t walked = 0;
        for (quint32 s = e.start; s != kEndOfChain && out.size() < qsizetype(e.size); s = m_miniFat[s]) {
            if (s >= m_miniFat.size() || ++walked > size_t(mini.size() / kMiniSectorBytes))
                throw Damaged("a chain of sectors is broken");
            const qsizetype at = qsizetype(s) * kMiniSectorBytes;
            if (at + kMiniSectorBytes > mini.size())
                throw Damaged("a sector lies past the end of the mini stream");
            out.append(mini.view().sliced(at, kMiniSectorBytes));
        }
        if (out.size() < qsizetype(e.size))
            throw Damaged("a stream is shorter than its directory says");
        out.truncate(qsizetype(e.size));
        return out;
    }

    const Bytes m_file;
    qsizetype m_sectorBytes = 512;
    bool m_wideSizes = false;
    quint32 m_miniCutoff = 4096;
    std::vector<quint32> m_fat, m_miniFat;
    std::vector<Entry> m_entries;
};

// ---- the workbook's records ----

constexpr quint16 kBof = 0x0809;
constexpr quint16 kEof = 0x000A;
constexpr quint16 kBoundSheet = 0x0085;
constexpr quint16 kBoolErr = 0x0205;
constexpr quint16 kFormula = 0x0006;

// A formula's result is no number when its last two bytes are all ones; its first byte then
// tells the kind, 2 an error.
constexpr quint16 kNoNumberResult = 0xFFFF;
constexpr quint8 kErrorResult = 2;

QString errorText(quint8 code)
{
    switch (code) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    case 0x2A: return QStringLiteral("#N/A");
    case 0x2B: return QStringLiteral("#GETTING_DATA");
    default: return QStringLiteral("error %1").arg(code);
    }
}

struct Record {
    quint16 type = 0;
    QByteArrayView data;
};

// The records of a stream from an offset on; the stream's end, or a record cut off by it, ends
// them, as it ends FreeXL's reading.
class Records {
public:
    Records(const QByteArray &stream, qsizetype at) : m_stream(stream), m_at(at) {}

    bool next(Record *r)
    {
        if (m_at < 0 || m_stream.size() - m_at < 4)
            return false;
        const quint16 size = m_stream.u16(m_at + 2);
        if (m_stream.size() - m_at - 4 < size)
            return false;
        r->type = m_stream.u16(m_at);
        r->data = m_stream.view().sliced(m_at + 4, size);
        m_at += 4 + size;
        return true;
    }

private:
    const Bytes m_stream;
    qsizetype m_at;
};

// Where the first sheet's records begin, as the workbook's own records name it; nothing for a
// workbook without a sheet.
std::optional<qsizetype> firstSheetOffset(const QByteArray &stream)
{
    Records records(stream, 0);
    Record r;
    if (!records.next(&r) || r.type != kBof)
        throw Damaged("the workbook does not begin as one");
    while (records.next(&r) && r.type != kEof) {
        if (r.type == kBoundSheet)
            return qsizetype(Bytes(r.data).u32(0));
    }
    return std::nullopt;
}

// The error cells of the sheet whose records begin at `at`; an embedded chart's records, between
// a beginning and an end of their own, are passed over.
void collectErrorCells(const QByteArray &stream, qsizetype at, std::vector<XlsErrorCell> *cells)
{
    Records records(stream, at);
    Record r;
    if (!records.next(&r) || r.type != kBof)
        throw Damaged("the first sheet does not begin as one");
    int depth = 1;
    while (depth > 0 && records.next(&r)) {
        if (r.type == kBof)
            ++depth;
        else if (r.type == kEof)
            --depth;
        if (depth != 1)
            continue;
        const Bytes data(r.data);
        if (r.type == kBoolErr && data.size() >= 8 && data.u8(7) != 0)
            cells->push_back({data.u16(0), data.u16(2), errorText(data.u8(6))});
        else if (r.type == kFormula && data.size() >= 14 && data.u16(12) == kNoNumberResult
                 && data.u8(6) == kErrorResult)
            cells->push_back({data.u16(0), data.u16(2), errorText(data.u8(8))});
    }
}

} // namespace

bool ReadXlsErrorCells(const QByteArray &file, std::vector<XlsErrorCell> *cells, QString *error)
{
    cells->clear();
    try {
        const CompoundFile compound(file);
        // BIFF8 names the stream "Workbook", BIFF5 "Book".
        auto stream = compound.stream(u"Workbook");
        if (!stream)
            stream = compound.stream(u"Book");
        if (!stream)
            throw Damaged("the file holds no workbook");
        if (const auto at = firstSheetOffset(*stream))
            collectErrorCells(*stream, *at, cells);
        return true;
    } catch (const Damaged &e) {
        cells->clear();
        *error = QString::fromLatin1(e.what());
        return false;
    }
}

} // namespace kav
