#include "import/xlsrecordcells.h"

#include <QtEndian>

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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
constexpr quint16 kWindow1 = 0x003D;
constexpr quint16 kCodePage = 0x0042;
constexpr quint16 kDateMode = 0x0022;
constexpr quint16 kFormat = 0x041E;
constexpr quint16 kXf = 0x00E0;
constexpr quint16 kBoolErr = 0x0205;
constexpr quint16 kFormula = 0x0006;
constexpr quint16 kString = 0x0207;
constexpr quint16 kContinue = 0x003C;
// What a shared, array or table formula puts between its first cell's formula and the text of
// its result.
constexpr quint16 kSharedFormula = 0x04BC;
constexpr quint16 kArray = 0x0221;
constexpr quint16 kTable = 0x0236;

constexpr quint16 kBiff8 = 0x0600;
constexpr quint16 kBiff5 = 0x0500;

// A formula's result is no number when its last two bytes are all ones; its first byte then
// tells the kind.
constexpr quint16 kNoNumberResult = 0xFFFF;
constexpr quint8 kTextResult = 0;
constexpr quint8 kBooleanResult = 1;
constexpr quint8 kErrorResult = 2;

// As many styles and date formats as FreeXL keeps: past them it tells no date.
constexpr size_t kMaxStyles = 8192;
constexpr size_t kMaxDateFormats = 2048;
constexpr size_t kMaxSheets = 65536;

using Shown = XlsRecordCell::Shown;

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

QString booleanText(quint8 value)
{
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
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

// What the workbook's globals say about the cells of its sheets.
struct Globals {
    bool biff8 = true;
    bool dates1904 = false;
    quint16 codePage = 1252; // of BIFF5's 8-bit texts
    std::vector<quint16> styleFormats; // each style's number format
    std::map<quint16, Shown> dateFormats; // the workbook's own formats that show a date or a time
    // The workbook's sheets in the order of their tabs: where each one's records begin, whether it
    // is a worksheet (not a chart or a macro sheet) and its name.
    struct Sheet {
        qsizetype at = 0;
        bool worksheet = true;
        QString name;
    };
    std::vector<Sheet> sheets;
    std::optional<int> selectedTab; // the tab the workbook opens on
    // The sheet the workbook opens on when it is a worksheet, else its first worksheet; none
    // when it has no worksheet.
    const Sheet *chosenSheet() const
    {
        if (selectedTab && *selectedTab < int(sheets.size()) && sheets[size_t(*selectedTab)].worksheet)
            return &sheets[size_t(*selectedTab)];
        const auto first = std::find_if(sheets.begin(), sheets.end(), [](const Sheet &s) { return s.worksheet; });
        return first == sheets.end() ? nullptr : &*first;
    }
};

// ---- texts ----

std::string codePageName(quint16 codePage)
{
    switch (codePage) {
    case 367: return "ASCII";
    case 10000:
    case 32768: return "MACINTOSH";
    case 32769: return "CP1252";
    default: return "CP" + std::to_string(codePage);
    }
}

// An 8-bit text of a BIFF5 workbook, in the workbook's code page.
QString codePageText(QByteArrayView bytes, quint16 codePage)
{
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }))
        return QString::fromLatin1(bytes);
    const iconv_t cd = iconv_open("UTF-8", codePageName(codePage).c_str());
    if (cd == iconv_t(-1))
        throw Damaged("a text is in a code page this system does not know");
    const std::unique_ptr<void, int (*)(iconv_t)> closer(cd, iconv_close);
    std::string out(size_t(bytes.size()) * 4, '\0');
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    char *to = out.data();
    size_t outLeft = out.size();
    if (iconv(cd, &in, &inLeft, &to, &outLeft) == size_t(-1) || inLeft != 0)
        throw Damaged("a text is not in the workbook's code page");
    return QString::fromUtf8(out.data(), qsizetype(out.size() - outLeft));
}

// Where the characters of a BIFF8 text begin after its flags byte at `at`, and whether they take
// two bytes each (else one, their high byte left out). The flags may announce the sizes of
// rich-text runs and phonetic data, which follow the characters.
qsizetype textCharacters(const Bytes &data, qsizetype at, bool *wide)
{
    const quint8 flags = data.u8(at);
    *wide = (flags & 0x01) != 0;
    return at + 1 + ((flags & 0x08) ? 2 : 0) + ((flags & 0x04) ? 4 : 0);
}

// Appends the characters of `data` from `at` on, up to `*left` of them.
void takeCharacters(const Bytes &data, qsizetype at, bool wide, int *left, QString *out)
{
    if (at > data.size())
        throw Damaged("a text runs past its record");
    const qsizetype width = wide ? 2 : 1;
    const qsizetype n = std::min<qsizetype>(*left, (data.size() - at) / width);
    for (qsizetype i = 0; i < n; ++i)
        out->append(QChar(wide ? data.u16(at + 2 * i) : data.u8(at + i)));
    *left -= int(n);
}

// The text of a formula's result: a STRING record, its characters running on in CONTINUE records
// when they do not fit (in BIFF8 each begins with a flags byte of its own).
QString resultText(const Bytes &data, Records &records, const Globals &g)
{
    const char *const cut = "a formula's text result is cut short";
    if (data.size() < (g.biff8 ? 3 : 2))
        throw Damaged(cut);
    int left = data.u16(0);
    Record more;
    if (!g.biff8) {
        QByteArray bytes = data.view().sliced(2, std::min<qsizetype>(left, data.size() - 2)).toByteArray();
        while (bytes.size() < left) {
            if (!records.next(&more) || more.type != kContinue)
                throw Damaged(cut);
            bytes.append(more.data.first(std::min<qsizetype>(left - bytes.size(), more.data.size())));
        }
        return codePageText(bytes, g.codePage);
    }
    QString text;
    bool wide = false;
    const qsizetype at = textCharacters(data, 2, &wide);
    takeCharacters(data, at, wide, &left, &text);
    while (left > 0) {
        if (!records.next(&more) || more.type != kContinue || more.data.isEmpty())
            throw Damaged(cut);
        const Bytes run(more.data);
        takeCharacters(run, 1, (run.u8(0) & 0x01) != 0, &left, &text);
    }
    return text;
}

// ---- number formats ----

// How a format's code shows a number, by the letters it holds, as FreeXL tells it.
Shown shownByCode(const QString &code)
{
    int y = 0, m = 0, d = 0, h = 0, s = 0;
    for (const QChar c : code) {
        switch (c.unicode()) {
        case u'Y': case u'y': ++y; break;
        case u'M': case u'm': ++m; break;
        case u'D': case u'd': ++d; break;
        case u'H': case u'h': ++h; break;
        case u'S': case u's': ++s; break;
        default: break;
        }
    }
    if (y && m && d && h)
        return Shown::DateTime;
    if ((y && m) || (m && d))
        return Shown::Date;
    if ((h && m) || (m && s))
        return Shown::Time;
    return Shown::Number;
}

QString formatCode(const Bytes &data, const Globals &g)
{
    const char *const cut = "a number format is cut short";
    if (data.size() < (g.biff8 ? 5 : 3))
        throw Damaged(cut);
    if (!g.biff8) {
        const qsizetype n = data.u8(2);
        if (n > data.size() - 3)
            throw Damaged(cut);
        return codePageText(data.view().sliced(3, n), g.codePage);
    }
    int left = data.u16(2);
    bool wide = false;
    QString code;
    const qsizetype at = textCharacters(data, 4, &wide);
    takeCharacters(data, at, wide, &left, &code);
    if (left > 0)
        throw Damaged(cut);
    return code;
}

// How a style shows a number: the built-in formats of a date or a time by their number, the
// workbook's own by their code.
Shown shownByStyle(const Globals &g, quint16 style)
{
    if (style >= g.styleFormats.size())
        return Shown::Number;
    const quint16 f = g.styleFormats[style];
    if (const Shown builtIn = BuiltInFormatShows(f); builtIn != Shown::Number)
        return builtIn;
    const auto it = g.dateFormats.find(f);
    return it == g.dateFormats.end() ? Shown::Number : it->second;
}

// ---- the globals and the sheet read ----

// A sheet's name in its BOUNDSHEET record; empty when the record holds none that can be read.
QString sheetName(const Bytes &data, const Globals &g)
{
    if (data.size() < 8)
        return {};
    int left = data.u8(6);
    try {
        if (!g.biff8)
            return codePageText(data.view().sliced(7, std::min<qsizetype>(left, data.size() - 7)), g.codePage);
        QString name;
        bool wide = false;
        takeCharacters(data, textCharacters(data, 7, &wide), wide, &left, &name);
        return name;
    } catch (const Damaged &) {
        return {};
    }
}

Globals readGlobals(const QByteArray &stream)
{
    Records records(stream, 0);
    Record r;
    if (!records.next(&r) || r.type != kBof)
        throw Damaged("the workbook does not begin as one");
    Globals g;
    const quint16 version = r.data.size() >= 2 ? Bytes(r.data).u16(0) : 0;
    if (version != kBiff8 && version != kBiff5)
        throw Damaged("the workbook is of a version this reader does not know");
    g.biff8 = version == kBiff8;
    while (records.next(&r) && r.type != kEof) {
        const Bytes data(r.data);
        if (r.type == kBoundSheet && data.size() >= 4 && g.sheets.size() < kMaxSheets) {
            g.sheets.push_back({qsizetype(data.u32(0)), data.size() < 6 || data.u8(5) == 0, sheetName(data, g)});
        } else if (r.type == kWindow1 && !g.selectedTab && data.size() >= 12) {
            g.selectedTab = data.u16(10);
        } else if (r.type == kCodePage && data.size() >= 2) {
            g.codePage = data.u16(0);
        } else if (r.type == kDateMode && data.size() >= 2) {
            g.dates1904 = data.u16(0) != 0;
        } else if (r.type == kXf && g.styleFormats.size() < kMaxStyles) {
            g.styleFormats.push_back(data.size() >= 4 ? data.u16(2) : 0);
        } else if (r.type == kFormat) {
            const Shown shown = shownByCode(formatCode(data, g));
            // Of two formats of one number the first counts.
            if (shown != Shown::Number && g.dateFormats.size() < kMaxDateFormats)
                g.dateFormats.emplace(data.u16(0), shown);
        }
    }
    return g;
}

XlsRecordCell cellAt(const Bytes &data)
{
    XlsRecordCell c;
    c.row = data.u16(0);
    c.col = data.u16(2);
    return c;
}

XlsRecordCell boolErrCell(const Bytes &data)
{
    XlsRecordCell c = cellAt(data);
    if (data.u8(7) != 0) {
        c.kind = XlsRecordCell::Kind::Error;
        c.text = errorText(data.u8(6));
    } else {
        c.kind = XlsRecordCell::Kind::Text;
        c.text = booleanText(data.u8(6));
    }
    return c;
}

// A formula's cell by its stored result; nothing for a text, which the next STRING record holds
// (`*textFollows`), or for an empty text, an empty cell as the .xlsx reader takes it.
std::optional<XlsRecordCell> formulaCell(const Bytes &data, const Globals &g, bool *textFollows)
{
    XlsRecordCell c = cellAt(data);
    if (data.u16(12) != kNoNumberResult) {
        c.kind = XlsRecordCell::Kind::Number;
        c.number = std::bit_cast<double>(data.u64(6));
        c.shown = shownByStyle(g, data.u16(4));
        c.dates1904 = g.dates1904;
        return c;
    }
    switch (data.u8(6)) {
    case kTextResult:
        *textFollows = true;
        return std::nullopt;
    case kBooleanResult:
        c.kind = XlsRecordCell::Kind::Text;
        c.text = booleanText(data.u8(8));
        return c;
    case kErrorResult:
        c.kind = XlsRecordCell::Kind::Error;
        c.text = errorText(data.u8(8));
        return c;
    default:
        return std::nullopt;
    }
}

// The cells of the sheet whose records begin at `at`; an embedded chart's records, between a
// beginning and an end of their own, are passed over.
void walkSheet(const QByteArray &stream, qsizetype at, const Globals &g, const XlsCellSink &sink)
{
    Records records(stream, at);
    Record r;
    if (!records.next(&r) || r.type != kBof)
        throw Damaged("the sheet does not begin as one");
    const char *const missing = "a formula's text result is missing";
    int depth = 1;
    std::optional<XlsRecordCell> awaitingText;
    while (depth > 0 && records.next(&r)) {
        const Bytes data(r.data);
        if (awaitingText) {
            if (r.type == kSharedFormula || r.type == kArray || r.type == kTable)
                continue;
            if (r.type != kString)
                throw Damaged(missing);
            awaitingText->kind = XlsRecordCell::Kind::Text;
            awaitingText->text = resultText(data, records, g);
            if (!awaitingText->text.isEmpty())
                sink(*awaitingText);
            awaitingText.reset();
            continue;
        }
        if (r.type == kBof)
            ++depth;
        else if (r.type == kEof)
            --depth;
        if (depth != 1)
            continue;
        if (r.type == kBoolErr && data.size() >= 8) {
            sink(boolErrCell(data));
        } else if (r.type == kFormula && data.size() >= 14) {
            bool textFollows = false;
            if (const auto c = formulaCell(data, g, &textFollows))
                sink(*c);
            else if (textFollows)
                awaitingText = cellAt(data);
        }
    }
    if (awaitingText)
        throw Damaged(missing);
}

// The workbook stream of an .xls compound file.
QByteArray workbookStream(const QByteArray &file)
{
    const CompoundFile compound(file);
    // BIFF8 names the stream "Workbook", BIFF5 "Book".
    auto stream = compound.stream(u"Workbook");
    if (!stream)
        stream = compound.stream(u"Book");
    if (!stream)
        throw Damaged("the file holds no workbook");
    return std::move(*stream);
}

} // namespace

bool ReadXlsRecordCells(const QByteArray &file, const XlsCellSink &sink, QString *error)
{
    try {
        const QByteArray stream = workbookStream(file);
        const Globals g = readGlobals(stream);
        if (const Globals::Sheet *sheet = g.chosenSheet())
            walkSheet(stream, sheet->at, g, sink);
        return true;
    } catch (const Damaged &e) {
        *error = QString::fromLatin1(e.what());
        return false;
    }
}

bool XlsChosenSheetName(const QByteArray &file, QString *name, QString *error)
{
    try {
        const Globals g = readGlobals(workbookStream(file));
        const Globals::Sheet *sheet = g.chosenSheet();
        *name = sheet ? sheet->name : QString();
        return true;
    } catch (const Damaged &e) {
        *error = QString::fromLatin1(e.what());
        return false;
    }
}

XlsRecordCell::Shown BuiltInFormatShows(int id)
{
    if (id >= 14 && id <= 17)
        return Shown::Date;
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47))
        return Shown::Time;
    if (id == 22)
        return Shown::DateTime;
    return Shown::Number;
}

} // namespace kav
