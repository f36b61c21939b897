#include "import/workbookreader.h"

#include "import/xlsrecordcells.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QtEndian>

#include <freexl.h>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/sax_parser.hpp>
#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>

// GCC names an address-sanitized build with a macro, clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define KAV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAV_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef KAV_ADDRESS_SANITIZER
#define KAV_ADDRESS_SANITIZER 0
#endif

namespace kav {

const WorkbookCell &WorkbookSheet::cell(int row, int col) const
{
    static const WorkbookCell empty;
    const auto r = rows.find(row);
    if (r == rows.end())
        return empty;
    const auto c = r->second.find(col);
    return c == r->second.end() ? empty : c->second;
}

namespace {

// The largest sheet the spreadsheet formats know.
constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;

// A workbook past the bounds: the read stops and the book is refused, with the cells read by then
// (or for the one cell whose text is longer than a workbook cell holds).
struct WorkbookTooLarge : std::runtime_error {
    explicit WorkbookTooLarge(qint64 cellsRead, bool longText = false)
        : std::runtime_error("workbook too large"), cells(cellsRead), cellTooLong(longText)
    {
    }
    qint64 cells;
    bool cellTooLong;
};

QString tooBigFileText(const QString &path)
{
    return QStringLiteral("The workbook is larger than %1 MB: %2")
        .arg(kWorkbookMaxFileSize / (1024 * 1024))
        .arg(QFileInfo(path).fileName());
}

QString tooLargeText(const QString &path, const WorkbookTooLarge &e)
{
    const QFileInfo file(path);
    if (e.cellTooLong)
        return QStringLiteral("The workbook holds a cell of more than %1 characters, more than a workbook cell "
                              "can (%2)")
            .arg(kWorkbookMaxCellChars)
            .arg(file.fileName());
    const qint64 cellsRead = e.cells;
    return QStringLiteral("The workbook is too large to convert: %1 cells read of its %2 MB took the %3 MB a "
                          "trade book may take (%4)")
        .arg(QLocale::c().toString(cellsRead))
        .arg(QLocale::c().toString(double(file.size()) / (1024 * 1024), 'f', 1))
        .arg(kWorkbookMaxSheetBytes / (1024 * 1024))
        .arg(file.fileName());
}

// What one read has kept, over all the sheets and shared strings of the workbook, as the memory
// it takes.
struct ReadBudget {
    qint64 cells = 0;
    qint64 bytes = 0;

    QString keep(QString t)
    {
        spend(kWorkbookTextBytes + 2 * qint64(t.size()));
        return t;
    }
    void count()
    {
        ++cells;
        spend(kWorkbookCellBytes);
    }
    void spend(qint64 n)
    {
        bytes += n;
        if (bytes > kWorkbookMaxSheetBytes)
            throw WorkbookTooLarge(cells);
    }
};

// Stores a cell; past the bounds the read stops.
void setCell(WorkbookSheet &s, ReadBudget &budget, int row, int col, WorkbookCell value)
{
    if (row < 0 || col < 0 || row >= kMaxRows || col >= kMaxColumns)
        throw WorkbookTooLarge(budget.cells);
    if (value.kind == WorkbookCell::Kind::Text || !value.text.isEmpty()) {
        if (value.text.size() > kWorkbookMaxCellChars)
            throw WorkbookTooLarge(budget.cells, true);
        value.text = budget.keep(std::move(value.text));
    }
    auto &r = s.rows[row];
    auto it = r.find(col);
    if (it == r.end()) {
        try {
            budget.count();
        } catch (const WorkbookTooLarge &) {
            if (r.empty())
                s.rows.erase(row);
            throw;
        }
        it = r.emplace(col, WorkbookCell{}).first;
        ++s.cellCount;
        s.columns = std::max(s.columns, col + 1);
    }
    it->second = std::move(value);
}

// The spreadsheet's serial day number as a date and time: in the 1900 system (with its
// 29/02/1900) or, for a workbook that asks for it, counted from 01/01/1904. A cell's date and time
// are as written, in no time zone: counted in UTC, no day shifts at a change of summer time and no
// zone is looked up per cell.
QDateTime fromSerial(double serial, bool dates1904)
{
    const qint64 ms = qint64(std::llround(serial * 86400000.0));
    return QDateTime(dates1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).addMSecs(ms);
}

// ---- .xls ----

// The day of an .xls serial number as FreeXL counts it for a plain cell; nothing where the
// spreadsheet shows no date (before its first day or after 31/12/9999) and for the 29/02/1900 the
// 1900 system counts and no calendar has.
std::optional<QDate> xlsDay(double serial, bool dates1904)
{
    if (!(serial >= 0 && serial < 2958466))
        return std::nullopt;
    const qint64 n = qint64(std::floor(serial));
    if (dates1904)
        return QDate(1904, 1, 1).addDays(std::max<qint64>(n, 1));
    if (n <= 1)
        return QDate(1900, 1, 1);
    if (n == 60)
        return std::nullopt;
    return QDate(1899, 12, n < 60 ? 31 : 30).addDays(n);
}

// The time of day of a serial number, to the second; `*nextDay` when it rounds up to midnight.
QTime xlsTimeOfDay(double serial, bool *nextDay)
{
    const qint64 seconds = std::llround((serial - std::floor(serial)) * 86400.0);
    *nextDay = seconds >= 86400;
    return QTime::fromMSecsSinceStartOfDay(int(seconds % 86400) * 1000);
}

// A cell the workbook's records give, as FreeXL gives a plain cell of that value and style: a
// date or a date and time as a date cell, a time of day as its text.
WorkbookCell xlsRecordCell(const XlsRecordCell &c)
{
    using Shown = XlsRecordCell::Shown;
    WorkbookCell cell;
    if (c.kind != XlsRecordCell::Kind::Number) {
        cell.kind = c.kind == XlsRecordCell::Kind::Error ? WorkbookCell::Kind::Error : WorkbookCell::Kind::Text;
        cell.text = c.text;
        return cell;
    }
    const bool shownAsDay = c.shown == Shown::Date || c.shown == Shown::DateTime;
    const auto day = shownAsDay ? xlsDay(c.number, c.dates1904) : std::nullopt;
    bool nextDay = false;
    if (c.shown == Shown::Time && std::isfinite(c.number)) {
        cell.kind = WorkbookCell::Kind::Text;
        cell.text = xlsTimeOfDay(c.number, &nextDay).toString(QStringLiteral("HH:mm:ss"));
    } else if (day && c.shown == Shown::DateTime) {
        const QTime time = xlsTimeOfDay(c.number, &nextDay);
        cell.kind = WorkbookCell::Kind::Date;
        cell.date = QDateTime(nextDay ? day->addDays(1) : *day, time, Qt::UTC);
    } else if (day) {
        cell.kind = WorkbookCell::Kind::Date;
        cell.date = QDateTime(*day, QTime(0, 0), Qt::UTC);
    } else {
        cell.kind = WorkbookCell::Kind::Number;
        cell.number = c.number;
    }
    return cell;
}

// FreeXL reads a formula's cell as empty whatever its result, and hands a cell of an error value
// or of a boolean over as the number 0 or 1: the workbook's own records give them, as the .xlsx
// reader takes them.
bool addXlsRecordCells(const QString &path, const QByteArray &bytes, WorkbookSheet *sheet, ReadBudget &budget,
                       QString *error)
{
    QString why;
    try {
        const bool walked = ReadXlsRecordCells(
            bytes,
            [&](const XlsRecordCell &c) { setCell(*sheet, budget, c.row, c.col, xlsRecordCell(c)); }, &why);
        if (!walked) {
            *error = QStringLiteral("Not a readable Excel workbook: ") + why + QStringLiteral(" (")
                     + QFileInfo(path).fileName() + u')';
            return false;
        }
    } catch (const WorkbookTooLarge &e) {
        *error = tooLargeText(path, e);
        return false;
    }
    return true;
}

// FreeXL's number of the sheet the workbook opens on (see XlsChosenSheetName), found by its name;
// nothing, with the reason (empty for a book of no sheet), when it cannot be told.
std::optional<unsigned short> xlsSheetIndex(const void *handle, const QByteArray &bytes, QString *error)
{
    QString chosen;
    QString why;
    if (!XlsChosenSheetName(bytes, &chosen, &why)) {
        *error = QStringLiteral("Not a readable Excel workbook: ") + why;
        return std::nullopt;
    }
    unsigned int count = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK || count == 0) {
        error->clear();
        return std::nullopt;
    }
    if (chosen.isEmpty())
        return 0; // a name that cannot be read: the first sheet, as FreeXL takes it
    for (unsigned int i = 0; i < count && i <= 0xFFFF; ++i) {
        const char *name = nullptr;
        if (freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name) == FREEXL_OK && name
            && QString::fromUtf8(name) == chosen)
            return static_cast<unsigned short>(i);
    }
    *error = QStringLiteral("The sheet \"%1\" the workbook opens on cannot be found").arg(chosen);
    return std::nullopt;
}

bool readXls(const QString &path, WorkbookSheet *sheet, QString *error)
{
    const void *handle = nullptr;
    const QByteArray name = QFile::encodeName(path);
    int rc = freexl_open(name.constData(), &handle);
    std::unique_ptr<const void, int (*)(const void *)> closer(handle, freexl_close);
    auto fail = [&](const QString &what) {
        *error = what + QStringLiteral(" (") + QFileInfo(path).fileName() + u')';
        return false;
    };
    if (rc != FREEXL_OK)
        return fail(QStringLiteral("Not a readable Excel workbook (error %1)").arg(rc));
    unsigned int protectedBook = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &protectedBook) == FREEXL_OK && protectedBook == FREEXL_BIFF_OBFUSCATED)
        return fail(QStringLiteral("The workbook is protected by a password"));
    // The books of Excel 4 and older keep an error value as FreeXL hands it over, a number:
    // read, "#VALUE!" would pass for 0.
    unsigned int version = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_VERSION, &version) != FREEXL_OK
        || (version != FREEXL_BIFF_VER_5 && version != FREEXL_BIFF_VER_8))
        return fail(QStringLiteral("A workbook of Excel 4 or older is not read: save it as an .xls of Excel 97-2003 "
                                   "or as an .xlsx"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    const QByteArray bytes = file.readAll();
    const auto index = xlsSheetIndex(handle, bytes, error);
    if (!index) {
        if (error->isEmpty())
            return fail(QStringLiteral("The workbook holds no sheet"));
        return fail(*error);
    }
    if (freexl_select_active_worksheet(handle, *index) != FREEXL_OK)
        return fail(QStringLiteral("The workbook holds no sheet"));
    ReadBudget budget;
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK)
        return fail(QStringLiteral("The sheet cannot be read"));
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(handle, r, c, &v) != FREEXL_OK)
                return fail(QStringLiteral("Cell %1,%2 cannot be read").arg(r + 1).arg(c + 1));
            WorkbookCell cell;
            switch (v.type) {
            case FREEXL_CELL_INT:
                cell.kind = WorkbookCell::Kind::Number;
                cell.number = v.value.int_value;
                break;
            case FREEXL_CELL_DOUBLE:
                cell.kind = WorkbookCell::Kind::Number;
                cell.number = v.value.double_value;
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                cell.kind = WorkbookCell::Kind::Text;
                cell.text = QString::fromUtf8(v.value.text_value);
                break;
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME: {
                const QString t = QString::fromUtf8(v.value.text_value);
                cell.kind = WorkbookCell::Kind::Date;
                cell.date = QDateTime::fromString(t, v.type == FREEXL_CELL_DATE ? QStringLiteral("yyyy-MM-dd")
                                                                                 : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                break;
            }
            case FREEXL_CELL_TIME:
                cell.kind = WorkbookCell::Kind::Text;
                cell.text = QString::fromUtf8(v.value.text_value);
                break;
            default:
                continue;
            }
            try {
                setCell(*sheet, budget, int(r), int(c), std::move(cell));
            } catch (const WorkbookTooLarge &e) {
                *error = tooLargeText(path, e);
                return false;
            }
        }
    }
    return addXlsRecordCells(path, bytes, sheet, budget, error);
}

// ---- .xlsx: the package and its XML read through orcus's parsers, the parts taken here ----
//
// Orcus's own import filter reads a number cell's text through a conversion that is not correctly
// rounded ("1847850320662571.0" became 1847850320662572) and drops inline strings, so the parts
// the conversion needs are read here from the cells' own text.

// A reference such as "B12" to row and column from 0; none past the largest sheet.
void cellReference(std::string_view a, int *row, int *col)
{
    size_t i = 0;
    int c = 0, r = 0;
    while (i < a.size() && std::isalpha(static_cast<unsigned char>(a[i])) && c <= kMaxColumns)
        c = c * 26 + (std::toupper(static_cast<unsigned char>(a[i++])) - 'A' + 1);
    while (i < a.size() && a[i] >= '0' && a[i] <= '9' && r <= kMaxRows)
        r = r * 10 + (a[i++] - '0');
    if (c == 0 || r == 0 || c > kMaxColumns || r > kMaxRows || i != a.size())
        throw std::invalid_argument("not a cell reference");
    *row = r - 1;
    *col = c - 1;
}

std::string_view trimmed(std::string_view t)
{
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\r' || t.front() == '\n'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n'))
        t.remove_suffix(1);
    return t;
}

// 2^53: every whole number up to it is a double exactly.
constexpr std::string_view kExactDigitsLimit = "9007199254740992";
// The digits of int64's range; a longer whole number is kept as its double.
constexpr size_t kMaxWholeDigits = 19;

// The number a number cell's text denotes, correctly rounded, in any form a writer gives it
// ("1847850320662571", "1847850320662571.0", "8.024082712349844E+15", "8.0240827123498440e15");
// for a whole number past 2^53, which no double holds exactly, its digits too. Nothing when the
// text is no decimal number.
std::optional<double> numberOfCellText(std::string_view text, QString *wholeDigits)
{
    wholeDigits->clear();
    text = trimmed(text);
    std::string_view body = text;
    const bool negative = !body.empty() && body.front() == '-';
    if (!body.empty() && (body.front() == '-' || body.front() == '+'))
        body.remove_prefix(1);
    // A decimal: digits with at most one point, then an exponent.
    std::string_view whole, fraction;
    size_t i = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9')
        ++i;
    whole = body.substr(0, i);
    if (i < body.size() && body[i] == '.') {
        const size_t from = ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9')
            ++i;
        fraction = body.substr(from, i - from);
    }
    if (whole.empty() && fraction.empty())
        return std::nullopt;
    long long exponent = 0;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < body.size() && (body[i] == '+' || body[i] == '-'))
            negativeExponent = body[i++] == '-';
        const size_t from = i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') {
            exponent = std::min(exponent * 10 + (body[i] - '0'), 1000000LL);
            ++i;
        }
        if (i == from)
            return std::nullopt;
        if (negativeExponent)
            exponent = -exponent;
    }
    if (i != body.size())
        return std::nullopt;

    // The nearest double to what the text says (the standard's reading is correctly rounded).
    double value = 0;
    const char *first = negative ? text.data() : body.data();
    const auto end = std::from_chars(first, text.data() + text.size(), value);
    if (end.ec != std::errc() || end.ptr != text.data() + text.size())
        return std::nullopt;

    // A whole number past 2^53 keeps its digits: digits × 10^scale with no zero at either end.
    std::string digits;
    digits.reserve(whole.size() + fraction.size());
    digits.append(whole).append(fraction);
    long long scale = exponent - qint64(fraction.size());
    const size_t lead = std::min(digits.find_first_not_of('0'), digits.size());
    digits.erase(0, lead);
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++scale;
    }
    if (!digits.empty() && scale >= 0 && qint64(digits.size()) + scale <= qint64(kMaxWholeDigits)) {
        digits.append(size_t(scale), '0');
        if (digits.size() > kExactDigitsLimit.size()
            || (digits.size() == kExactDigitsLimit.size() && std::string_view(digits) > kExactDigitsLimit))
            *wholeDigits = (negative ? QStringLiteral("-") : QString()) + QString::fromLatin1(digits);
    }
    return value;
}

// The parts of the package, unpacked one at a time.
class Package {
public:
    explicit Package(const QByteArray &bytes)
        : m_stream(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())), m_zip(&m_stream)
    {
        m_zip.load();
        for (size_t i = 0, n = m_zip.get_file_entry_count(); i < n; ++i)
            m_names.insert(std::string(m_zip.get_file_entry_name(i)));
    }

    bool has(const std::string &name) const { return m_names.count(name) > 0; }

    // The part read by `handler`; false when the package holds no part of that name.
    template <typename Handler>
    bool parse(const std::string &name, Handler &handler) const
    {
        if (!has(name))
            return false;
        std::vector<unsigned char> xml;
        if (!m_zip.read_file_entry(name, xml))
            throw std::runtime_error("a part cannot be unpacked: " + name);
        orcus::sax_parser<Handler> parser(reinterpret_cast<const char *>(xml.data()), xml.size(), handler);
        parser.parse();
        return true;
    }

private:
    orcus::zip_archive_stream_blob m_stream;
    orcus::zip_archive m_zip;
    std::set<std::string> m_names;
};

// Elements are known by their local name: some writers give them a prefix. An element's
// attributes come before the element.

// A relationships part: what each id points to.
class Relationships : public orcus::sax_handler {
public:
    struct Target {
        std::string type;
        std::string part; // the part's name in the package
    };

    // `from` is the part whose relationships these are ("" for the package's own).
    explicit Relationships(std::string from) : m_folder(std::move(from))
    {
        const size_t slash = m_folder.rfind('/');
        m_folder.erase(slash == std::string::npos ? 0 : slash + 1);
    }

    // The part of the first relationship of the type (its name's last word); "" for none.
    std::string partOfType(std::string_view type) const
    {
        for (const auto &[id, target] : targets)
            if (endsWithWord(target.type, type))
                return target.part;
        return {};
    }
    static bool endsWithWord(std::string_view type, std::string_view word)
    {
        return type.size() > word.size() && type.substr(type.size() - word.size()) == word
               && type[type.size() - word.size() - 1] == '/';
    }

    std::map<std::string, Target> targets;

    void attribute(const orcus::sax::parser_attribute &a)
    {
        if (!a.ns.empty())
            return;
        if (a.name == "Id")
            m_id.assign(a.value);
        else if (a.name == "Type")
            m_type.assign(a.value);
        else if (a.name == "Target")
            m_target.assign(a.value);
        else if (a.name == "TargetMode")
            m_external = a.value == "External";
    }
    void start_element(const orcus::sax::parser_element &e)
    {
        if (e.name == "Relationship" && !m_external && !m_id.empty())
            targets[m_id] = {m_type, resolve(m_target)};
        m_id.clear();
        m_type.clear();
        m_target.clear();
        m_external = false;
    }

private:
    std::string resolve(const std::string &target) const
    {
        QString path = target.starts_with('/') ? QString::fromStdString(target.substr(1))
                                               : QString::fromStdString(m_folder + target);
        path = QDir::cleanPath(path);
        while (path.startsWith(u'/'))
            path.remove(0, 1);
        return path.toStdString();
    }

    std::string m_folder;
    std::string m_id, m_type, m_target;
    bool m_external = false;
};

// The workbook part: its sheets' relationship ids in order, and the one it opens on.
class WorkbookPart : public orcus::sax_handler {
public:
    std::vector<std::string> sheetIds;
    int activeTab = 0;
    bool dates1904 = false; // the workbook counts its days from 1904

    void attribute(const orcus::sax::parser_attribute &a)
    {
        if (a.name == "id" && !a.ns.empty())
            m_id.assign(a.value);
        else if (a.name == "activeTab" && a.ns.empty())
            m_activeTab.assign(a.value);
        else if (a.name == "date1904" && a.ns.empty())
            m_date1904.assign(trimmed(a.value));
    }
    void start_element(const orcus::sax::parser_element &e)
    {
        if (e.name == "workbookPr")
            dates1904 = m_date1904 == "1" || m_date1904 == "true";
        if (e.name == "sheets")
            m_inSheets = true;
        else if (e.name == "sheet" && m_inSheets)
            sheetIds.push_back(m_id);
        else if (e.name == "workbookView" && !m_viewSeen) {
            m_viewSeen = true;
            int tab = 0;
            const auto r = std::from_chars(m_activeTab.data(), m_activeTab.data() + m_activeTab.size(), tab);
            if (r.ec == std::errc() && tab >= 0)
                activeTab = tab;
        }
        m_id.clear();
        m_activeTab.clear();
        m_date1904.clear();
    }
    void end_element(const orcus::sax::parser_element &e)
    {
        if (e.name == "sheets")
            m_inSheets = false;
    }

private:
    std::string m_id, m_activeTab, m_date1904;
    bool m_inSheets = false, m_viewSeen = false;
};

// The shared strings: each the text of its runs, phonetic guides left out.
class SharedStringsPart : public orcus::sax_handler {
public:
    explicit SharedStringsPart(ReadBudget &budget) : m_budget(budget) {}
    std::vector<QString> strings;

    void start_element(const orcus::sax::parser_element &e)
    {
        if (e.name == "si") {
            m_inString = true;
            m_text.clear();
        } else if (e.name == "rPh" && m_inString) {
            ++m_phonetic;
        } else if (e.name == "t" && m_inString && m_phonetic == 0) {
            m_inText = true;
        }
    }
    void end_element(const orcus::sax::parser_element &e)
    {
        if (e.name == "t") {
            m_inText = false;
        } else if (e.name == "rPh" && m_phonetic > 0) {
            --m_phonetic;
        } else if (e.name == "si" && m_inString) {
            strings.push_back(m_budget.keep(QString::fromStdString(m_text)));
            m_inString = false;
        }
    }
    void characters(std::string_view s, bool)
    {
        if (m_inText)
            m_text.append(s);
    }

private:
    ReadBudget &m_budget;
    std::string m_text;
    bool m_inString = false, m_inText = false;
    int m_phonetic = 0;
};

// Only the number formats matter here: they tell a date or a time of day from a number.
class StylesPart : public orcus::sax_handler {
public:
    using Shown = XlsRecordCell::Shown;

    // Asked once a formatted cell: each style's answer is worked out once.
    Shown xfShown(size_t xf) const
    {
        if (xf >= m_xfFormats.size())
            return Shown::Number;
        if (m_xfShown.size() != m_xfFormats.size())
            m_xfShown.assign(m_xfFormats.size(), std::nullopt);
        if (!m_xfShown[xf])
            m_xfShown[xf] = formatShown(m_xfFormats[xf]);
        return *m_xfShown[xf];
    }

    void attribute(const orcus::sax::parser_attribute &a)
    {
        if (!a.ns.empty())
            return;
        if (a.name == "numFmtId")
            m_formatId.assign(a.value);
        else if (a.name == "formatCode")
            m_formatCode.assign(a.value);
    }
    void start_element(const orcus::sax::parser_element &e)
    {
        if (e.name == "numFmts")
            m_in = In::Formats;
        else if (e.name == "cellXfs")
            m_in = In::CellStyles;
        else if (e.name == "numFmt" && m_in == In::Formats)
            m_codes.insert(formatId(), QString::fromStdString(m_formatCode));
        else if (e.name == "xf" && m_in == In::CellStyles)
            m_xfFormats.push_back(formatId());
        m_formatId.clear();
        m_formatCode.clear();
    }
    void end_element(const orcus::sax::parser_element &e)
    {
        if (e.name == "numFmts" || e.name == "cellXfs")
            m_in = In::Other;
    }

private:
    size_t formatId() const
    {
        size_t id = 0;
        std::from_chars(m_formatId.data(), m_formatId.data() + m_formatId.size(), id);
        return id;
    }

    Shown formatShown(size_t id) const
    {
        if (id <= 0xFFFF) {
            if (const Shown builtIn = BuiltInFormatShows(int(id)); builtIn != Shown::Number)
                return builtIn;
        }
        const auto it = m_codes.constFind(id);
        if (it == m_codes.constEnd())
            return Shown::Number;
        // A custom format shows a date when it shows day, month or year outside quotes and
        // brackets, a time of day when it shows hours or seconds there (or elapsed ones, "[h]").
        QString code = *it;
        static const QRegularExpression shownAsIs(QStringLiteral("\"[^\"]*\"|\\[(?![hHmMsS]+\\])[^\\]]*\\]|\\\\."));
        code.remove(shownAsIs);
        if (code.contains(QRegularExpression(QStringLiteral("[dDyY]"))))
            return Shown::Date;
        if (code.contains(QRegularExpression(QStringLiteral("[hHsS]"))))
            return Shown::Time;
        return Shown::Number;
    }

    enum class In { Other, Formats, CellStyles };
    In m_in = In::Other;
    QHash<size_t, QString> m_codes;
    std::vector<size_t> m_xfFormats;
    mutable std::vector<std::optional<Shown>> m_xfShown;
    std::string m_formatId, m_formatCode;
};

// The sheet's cells. A cell's value is its own text: a number read from it, a shared string by
// its index, an inline string from its runs; a formula's cell holds the result the workbook
// stored with it.
class SheetPart : public orcus::sax_handler {
public:
    SheetPart(WorkbookSheet &cells, ReadBudget &budget, const std::vector<QString> &strings, const StylesPart &styles,
              bool dates1904)
        : m_cells(cells), m_budget(budget), m_strings(strings), m_styles(styles), m_dates1904(dates1904)
    {
    }

    void attribute(const orcus::sax::parser_attribute &a)
    {
        if (!a.ns.empty())
            return;
        if (a.name == "r")
            m_refAttr.assign(a.value);
        else if (a.name == "t")
            m_typeAttr.assign(a.value);
        else if (a.name == "s")
            m_styleAttr.assign(a.value);
    }
    void start_element(const orcus::sax::parser_element &e)
    {
        if (e.name == "sheetData") {
            m_inData = true;
        } else if (e.name == "row" && m_inData && !m_inRow) {
            startRow();
        } else if (e.name == "c" && m_inRow && !m_inCell) {
            startCell();
        } else if (m_inCell) {
            if (e.name == "v" && !m_inInline) {
                m_inValue = true;
                m_hasValue = true;
            } else if (e.name == "is") {
                m_inInline = true;
                m_hasInline = true;
            } else if (e.name == "rPh" && m_inInline) {
                ++m_phonetic;
            } else if (e.name == "t" && m_inInline && m_phonetic == 0) {
                m_inText = true;
            }
        }
        m_refAttr.clear();
        m_typeAttr.clear();
        m_styleAttr.clear();
    }
    void end_element(const orcus::sax::parser_element &e)
    {
        if (e.name == "sheetData") {
            m_inData = false;
        } else if (e.name == "row") {
            m_inRow = false;
        } else if (e.name == "c" && m_inCell) {
            endCell();
        } else if (e.name == "v") {
            m_inValue = false;
        } else if (e.name == "is") {
            m_inInline = false;
        } else if (e.name == "rPh" && m_phonetic > 0) {
            --m_phonetic;
        } else if (e.name == "t") {
            m_inText = false;
        }
    }
    void characters(std::string_view s, bool)
    {
        if (m_inValue)
            m_value.append(s);
        else if (m_inText)
            m_inlineText.append(s);
    }

private:
    void startRow()
    {
        m_inRow = true;
        if (m_refAttr.empty()) {
            ++m_row;
        } else {
            int r = 0;
            const auto end = std::from_chars(m_refAttr.data(), m_refAttr.data() + m_refAttr.size(), r);
            if (end.ec != std::errc() || end.ptr != m_refAttr.data() + m_refAttr.size() || r < 1 || r > kMaxRows)
                throw std::invalid_argument("not a row number");
            m_row = r - 1;
        }
        m_col = -1;
    }

    void startCell()
    {
        m_inCell = true;
        if (m_refAttr.empty()) {
            m_cellRow = m_row;
            m_cellCol = ++m_col;
        } else {
            cellReference(m_refAttr, &m_cellRow, &m_cellCol);
            m_col = m_cellCol;
        }
        m_type = m_typeAttr;
        m_style = 0;
        std::from_chars(m_styleAttr.data(), m_styleAttr.data() + m_styleAttr.size(), m_style);
        m_value.clear();
        m_inlineText.clear();
        m_hasValue = m_hasInline = false;
        m_inValue = m_inInline = m_inText = false;
        m_phonetic = 0;
    }

    void endCell()
    {
        m_inCell = m_inValue = m_inInline = m_inText = false;
        WorkbookCell c;
        if (m_type == "inlineStr") {
            if (!m_hasInline)
                return;
            c.kind = WorkbookCell::Kind::Text;
            c.text = QString::fromStdString(m_inlineText);
        } else if (!m_hasValue || m_value.empty()) {
            return; // a cell of a format alone
        } else if (m_type == "s") {
            size_t index = 0;
            const std::string_view v = trimmed(m_value);
            const auto end = std::from_chars(v.data(), v.data() + v.size(), index);
            c.kind = WorkbookCell::Kind::Text;
            if (end.ec == std::errc() && index < m_strings.size())
                c.text = m_strings[index];
        } else if (m_type == "str") {
            c.kind = WorkbookCell::Kind::Text;
            c.text = QString::fromStdString(m_value);
        } else if (m_type == "b") {
            const std::string_view v = trimmed(m_value);
            c.kind = WorkbookCell::Kind::Text;
            c.text = v == "0" || v.empty() ? QStringLiteral("FALSE") : QStringLiteral("TRUE");
        } else if (m_type.empty() || m_type == "n") {
            const auto number = numberOfCellText(m_value, &c.text);
            if (!number) {
                // No number: what the cell says, for the conversion to name.
                c.kind = WorkbookCell::Kind::Text;
                c.text = QString::fromStdString(m_value);
            } else if (const auto shown = m_style != 0 ? m_styles.xfShown(m_style) : StylesPart::Shown::Number;
                       shown == StylesPart::Shown::Time && std::isfinite(*number)) {
                // A time of day as its text, to the second, as the .xls reader gives it.
                bool nextDay = false;
                c.kind = WorkbookCell::Kind::Text;
                c.text = xlsTimeOfDay(*number, &nextDay).toString(QStringLiteral("HH:mm:ss"));
            } else if (shown != StylesPart::Shown::Number) {
                c.kind = WorkbookCell::Kind::Date;
                c.date = fromSerial(*number, m_dates1904);
                c.text.clear();
            } else {
                c.kind = WorkbookCell::Kind::Number;
                c.number = *number;
            }
        } else if (m_type == "e") {
            // An error value ("#VALUE!", "#N/A") is no empty cell: the conversion names it.
            c.kind = WorkbookCell::Kind::Error;
            c.text = QString::fromStdString(std::string(trimmed(m_value)));
        } else {
            return; // a kind no trade book holds
        }
        setCell(m_cells, m_budget, m_cellRow, m_cellCol, std::move(c));
    }

    WorkbookSheet &m_cells;
    ReadBudget &m_budget;
    const std::vector<QString> &m_strings;
    const StylesPart &m_styles;
    const bool m_dates1904;
    std::string m_refAttr, m_typeAttr, m_styleAttr;
    bool m_inData = false, m_inRow = false, m_inCell = false;
    bool m_inValue = false, m_inInline = false, m_inText = false;
    bool m_hasValue = false, m_hasInline = false;
    int m_phonetic = 0;
    int m_row = -1, m_col = -1;
    int m_cellRow = 0, m_cellCol = 0;
    std::string m_type;
    size_t m_style = 0;
    std::string m_value, m_inlineText;
};

// The sheet the workbook opens on, else its first; throws what the package lacks.
void readXlsxPackage(const QByteArray &bytes, WorkbookSheet *sheet, QString *noSheet)
{
    const Package package(bytes);
    Relationships packageRels({});
    package.parse("_rels/.rels", packageRels);
    std::string workbookName = packageRels.partOfType("officeDocument");
    if (workbookName.empty())
        workbookName = "xl/workbook.xml";
    WorkbookPart workbook;
    if (!package.parse(workbookName, workbook))
        throw std::runtime_error("the package holds no workbook");
    const size_t slash = workbookName.rfind('/');
    const std::string relsName = (slash == std::string::npos ? std::string() : workbookName.substr(0, slash + 1))
                                 + "_rels/"
                                 + (slash == std::string::npos ? workbookName : workbookName.substr(slash + 1)) + ".rels";
    Relationships rels(workbookName);
    package.parse(relsName, rels);

    // The worksheets in the workbook's order (a chart sheet holds no cells).
    std::vector<std::string> sheets;
    std::string chosen;
    for (size_t i = 0; i < workbook.sheetIds.size(); ++i) {
        const auto it = rels.targets.find(workbook.sheetIds[i]);
        if (it == rels.targets.end() || !Relationships::endsWithWord(it->second.type, "worksheet")
            || !package.has(it->second.part))
            continue;
        sheets.push_back(it->second.part);
        if (int(i) == workbook.activeTab)
            chosen = it->second.part;
    }
    if (sheets.empty()) {
        *noSheet = QStringLiteral("The workbook holds no sheet");
        return;
    }
    if (chosen.empty())
        chosen = sheets.front();

    ReadBudget budget;
    SharedStringsPart strings(budget);
    package.parse(rels.partOfType("sharedStrings"), strings);
    StylesPart styles;
    package.parse(rels.partOfType("styles"), styles);
    SheetPart cells(*sheet, budget, strings.strings, styles, workbook.dates1904);
    package.parse(chosen, cells);
}

bool readXlsx(const QString &path, WorkbookSheet *sheet, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString() + QStringLiteral(" (") + QFileInfo(path).fileName() + u')';
        return false;
    }
    const QByteArray bytes = f.read(kWorkbookMaxFileSize + 1);
    if (bytes.size() > kWorkbookMaxFileSize) {
        *error = tooBigFileText(path);
        return false;
    }
    QString noSheet;
    try {
        // Even the test of the package can throw on a damaged file.
        if (!orcus::orcus_xlsx::detect(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                       size_t(bytes.size()))) {
            *error = QStringLiteral("Not a readable Excel workbook (") + QFileInfo(path).fileName() + u')';
            return false;
        }
        readXlsxPackage(bytes, sheet, &noSheet);
    } catch (const WorkbookTooLarge &e) {
        *sheet = {};
        *error = tooLargeText(path, e);
        return false;
    } catch (const std::bad_alloc &) {
        *sheet = {};
        *error = QStringLiteral("The workbook asks for more memory than a trade book may take (")
                 + QFileInfo(path).fileName() + u')';
        return false;
    } catch (const std::exception &e) {
        *sheet = {};
        *error = QStringLiteral("Not a readable Excel workbook: ") + QString::fromUtf8(e.what()) + QStringLiteral(" (")
                 + QFileInfo(path).fileName() + u')';
        return false;
    }
    if (!noSheet.isEmpty()) {
        *error = noSheet + QStringLiteral(" (") + QFileInfo(path).fileName() + u')';
        return false;
    }
    return true;
}

// Only the two workbook kinds are read; the reason otherwise.
bool isWorkbookName(const QString &path, QString *suffix, QString *error)
{
    *suffix = QFileInfo(path).suffix().toLower();
    if (*suffix == QLatin1String("xls") || *suffix == QLatin1String("xlsx"))
        return true;
    *error = QStringLiteral("Only Excel workbooks (.xls, .xlsx) can be converted: ") + QFileInfo(path).fileName();
    return false;
}

// ---- the reader child ----

constexpr quint32 kStreamMagic = 0x4b574233; // "KWB3"
constexpr char kReaderOption[] = "--read-workbook";
// The child's share: memory, processor and wall time; anything past them stops it.
// The memory holds the largest sheet a trade book may be, the workbook and the library's reading
// of it; a dealer's day of 250,000 trades takes a quarter of a minute of processor time.
constexpr rlim_t kReaderAddressSpace = rlim_t(1536) * 1024 * 1024;
constexpr rlim_t kReaderCpuSeconds = 60;
constexpr int kReaderWallMs = 120000;
// What the child may hand back: the bounds of the sheet, with room for the stream's framing.
// A cell written costs less than it does kept, so the sheet's bound holds the stream too.
constexpr qint64 kReaderMaxOutput = kWorkbookMaxSheetBytes + 4096;
// The longest reason of a refusal the child may give.
constexpr qsizetype kReaderMaxReason = 64 * 1024;

// The stream: the magic, whether the sheet was read, then the reason of the refusal (a QString)
// or the number of cells and each cell in order of row and column: row, column, kind and its
// value (a QString; a double and the QString of its digits; or a date as its Julian day and
// milliseconds of the day).
void writeSheet(QDataStream &out, const WorkbookSheet &sheet)
{
    out << qint32(sheet.cellCount);
    for (const auto &[row, cells] : sheet.rows) {
        for (const auto &[col, cell] : cells) {
            out << qint32(row) << qint32(col) << quint8(cell.kind);
            switch (cell.kind) {
            case WorkbookCell::Kind::Text:
            case WorkbookCell::Kind::Error: out << cell.text; break;
            case WorkbookCell::Kind::Number: out << cell.number << cell.text; break;
            case WorkbookCell::Kind::Date:
                out << qint64(cell.date.date().toJulianDay())
                    << qint32(cell.date.time().isValid() ? cell.date.time().msecsSinceStartOfDay() : -1);
                break;
            case WorkbookCell::Kind::Empty: break;
            }
        }
    }
}

// The child's stream taken as it comes, one cell at a time: what is held is a piece of the stream
// and the cell being read, never the sheet. Every value is checked against the bounds the child
// keeps: the child read an outside workbook and is trusted no more than it.
class SheetStream {
public:
    enum class Step { Cell, More, Bad };

    void append(const QByteArray &bytes)
    {
        if (m_at > 0) {
            m_data.remove(0, m_at);
            m_at = 0;
        }
        m_data += bytes;
    }

    bool bad() const { return m_state == State::Bad; }
    bool read() const { return m_state == State::Cells || m_state == State::End; }
    // A reason of refusal longer than any the child gives.
    bool refusalTooLong() const { return m_state == State::Refused && remaining() > kReaderMaxReason; }

    // The next cell of a read sheet.
    Step next(int *row, int *col, WorkbookCell *cell)
    {
        if (m_state == State::Opening && !open())
            return bad() ? Step::Bad : Step::More;
        if (m_state == State::Cells && m_cellsLeft == 0)
            m_state = State::End;
        if (m_state == State::End && remaining() > 0)
            m_state = State::Bad; // more than the cells it announced
        if (m_state != State::Cells)
            return m_state == State::Bad ? Step::Bad : Step::More;
        qsizetype at = m_at;
        qint32 r = 0, c = 0;
        quint8 kind = 0;
        if (!take(&at, &r) || !take(&at, &c) || !take(&at, &kind))
            return Step::More;
        const auto pos = (qint64(r) << 20) | c;
        if (r < 0 || r >= kMaxRows || c < 0 || c >= kMaxColumns || pos <= m_lastPos
            || kind > quint8(WorkbookCell::Kind::Error))
            return fail();
        WorkbookCell v;
        v.kind = WorkbookCell::Kind(kind);
        switch (v.kind) {
        case WorkbookCell::Kind::Text:
        case WorkbookCell::Kind::Error:
            if (const Step s = takeText(&at, &v.text); s != Step::Cell)
                return s;
            break;
        case WorkbookCell::Kind::Number: {
            quint64 bits = 0;
            if (!take(&at, &bits))
                return Step::More;
            v.number = std::bit_cast<double>(bits);
            if (const Step s = takeText(&at, &v.text); s != Step::Cell)
                return s;
            break;
        }
        case WorkbookCell::Kind::Date: {
            qint64 day = 0;
            qint32 ms = 0;
            if (!take(&at, &day) || !take(&at, &ms))
                return Step::More;
            if (ms >= 86400000)
                return fail();
            v.date = QDateTime(QDate::fromJulianDay(day), ms < 0 ? QTime() : QTime::fromMSecsSinceStartOfDay(ms),
                               Qt::UTC);
            break;
        }
        case WorkbookCell::Kind::Empty:
            break;
        }
        m_at = at;
        m_lastPos = pos;
        --m_cellsLeft;
        *row = r;
        *col = c;
        *cell = std::move(v);
        return Step::Cell;
    }

    // After the child ended: the whole stream came and is well formed.
    bool complete() const
    {
        return (m_state == State::Cells || m_state == State::End) && m_cellsLeft == 0 && remaining() == 0;
    }

    // The reason the child gave for its refusal, once the stream has come whole.
    std::optional<QString> refusal()
    {
        if (m_state == State::Opening)
            open();
        if (m_state != State::Refused)
            return std::nullopt;
        if (remaining() > kReaderMaxReason)
            return std::nullopt;
        QDataStream in(QByteArray::fromRawData(m_data.constData() + m_at, remaining()));
        in.setVersion(QDataStream::Qt_6_0);
        QString why;
        in >> why;
        if (in.status() != QDataStream::Ok || !in.atEnd())
            return std::nullopt;
        return why;
    }

private:
    enum class State { Opening, Cells, End, Refused, Bad };

    qsizetype remaining() const { return m_data.size() - m_at; }

    template <typename T>
    bool take(qsizetype *at, T *v) const
    {
        if (m_data.size() - *at < qsizetype(sizeof(T)))
            return false;
        *v = qFromBigEndian<T>(m_data.constData() + *at);
        *at += sizeof(T);
        return true;
    }

    Step fail()
    {
        m_state = State::Bad;
        return Step::Bad;
    }

    // A QString of the stream: Cell once it is read whole.
    Step takeText(qsizetype *at, QString *text)
    {
        quint32 bytes = 0;
        if (!take(at, &bytes))
            return Step::More;
        if (bytes == 0xFFFFFFFFu)
            return Step::Cell;
        if (bytes % 2 != 0 || bytes > 2u * kWorkbookMaxCellChars)
            return fail();
        if (m_data.size() - *at < qsizetype(bytes))
            return Step::More;
        text->resize(qsizetype(bytes / 2));
        const uchar *p = reinterpret_cast<const uchar *>(m_data.constData() + *at);
        char16_t *out = reinterpret_cast<char16_t *>(text->data());
        for (quint32 i = 0; i < bytes / 2; ++i)
            out[i] = char16_t((p[2 * i] << 8) | p[2 * i + 1]);
        *at += bytes;
        return Step::Cell;
    }

    bool open()
    {
        qsizetype at = m_at;
        quint32 magic = 0;
        quint8 read = 0;
        if (!take(&at, &magic) || !take(&at, &read))
            return false;
        if (magic != kStreamMagic || read > 1) {
            m_state = State::Bad;
            return false;
        }
        if (read == 0) {
            m_at = at;
            m_state = State::Refused;
            return true;
        }
        qint32 count = 0;
        if (!take(&at, &count))
            return false;
        if (count < 0 || count > kWorkbookMaxSheetBytes / kWorkbookCellBytes) {
            m_state = State::Bad;
            return false;
        }
        m_at = at;
        m_cellsLeft = count;
        m_state = State::Cells;
        return true;
    }

    QByteArray m_data;
    qsizetype m_at = 0;
    State m_state = State::Opening;
    qint64 m_cellsLeft = 0;
    qint64 m_lastPos = -1;
};

// Runs in the child between fork and exec: only async-signal-safe calls.
void limitReader()
{
    auto limit = [](int resource, rlim_t value) {
        const struct rlimit l = {value, value};
        ::setrlimit(resource, &l);
    };
#if !KAV_ADDRESS_SANITIZER
    // The address sanitizer reserves its shadow memory up front and cannot start under this limit.
    limit(RLIMIT_AS, kReaderAddressSpace);
#endif
    limit(RLIMIT_CPU, kReaderCpuSeconds);
    limit(RLIMIT_CORE, 0);
    limit(RLIMIT_FSIZE, 0); // it writes no file, only its standard output
}

} // namespace

bool ReadWorkbookSheet(const QString &path, WorkbookSheet *sheet, QString *error)
{
    *sheet = {};
    QString suffix;
    if (!isWorkbookName(path, &suffix, error))
        return false;
    if (QFileInfo(path).size() > kWorkbookMaxFileSize) {
        *error = tooBigFileText(path);
        return false;
    }
    return suffix == QLatin1String("xls") ? readXls(path, sheet, error) : readXlsx(path, sheet, error);
}

bool ReadWorkbookCellsApart(const QString &path, const WorkbookCellSink &sink, QString *error)
{
    QString suffix;
    if (!isWorkbookName(path, &suffix, error))
        return false;
    const QString name = QFileInfo(path).fileName();
    const QString program = QCoreApplication::applicationFilePath();
    if (program.isEmpty()) {
        *error = QStringLiteral("The workbook reader cannot be started (") + name + u')';
        return false;
    }
    QProcess child;
    child.setProgram(program);
    child.setArguments({QString::fromLatin1(kReaderOption), path});
    child.setStandardInputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice());
    child.setChildProcessModifier(limitReader);
#if KAV_ADDRESS_SANITIZER
    // Without its address-space limit the child is held to the same size through the sanitizer's
    // own allocator: an allocation past it fails as it would under the limit.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               (asan.isEmpty() ? QString() : asan + u':')
                   + QStringLiteral("allocator_may_return_null=1:max_allocation_size_mb=%1")
                         .arg(kReaderAddressSpace / (1024 * 1024)));
    child.setProcessEnvironment(env);
#endif
    child.start(QIODevice::ReadOnly);
    if (!child.waitForStarted(kReaderWallMs)) {
        *error = QStringLiteral("The workbook reader cannot be started: ") + child.errorString() + QStringLiteral(" (")
                 + name + u')';
        return false;
    }
    auto stop = [&](const QString &why) {
        child.kill();
        child.waitForFinished(kReaderWallMs);
        *error = why.isEmpty() ? QString() : why + QStringLiteral(" (") + name + u')';
        return false;
    };
    const QString noSheet = QStringLiteral("The workbook could not be read: its reader gave no sheet");
    SheetStream stream;
    qint64 received = 0;
    // Hands over every whole cell that has come; false when the stream is bad or the sink stops.
    auto pass = [&](const QByteArray &bytes) {
        received += bytes.size();
        if (received > kReaderMaxOutput)
            return stop(QStringLiteral("The workbook holds more than a trade book can"));
        stream.append(bytes);
        int row = 0, col = 0;
        WorkbookCell cell;
        for (;;) {
            switch (stream.next(&row, &col, &cell)) {
            case SheetStream::Step::Cell: {
                QString why;
                if (!sink(row, col, std::move(cell), &why)) {
                    stop(QString());
                    *error = why;
                    return false;
                }
                break;
            }
            case SheetStream::Step::More:
                return !stream.refusalTooLong() || stop(noSheet);
            case SheetStream::Step::Bad:
                return stop(noSheet);
            }
        }
    };
    QElapsedTimer clock;
    clock.start();
    const QString late = QStringLiteral("The workbook could not be read within %1 seconds").arg(kReaderWallMs / 1000);
    for (;;) {
        const qint64 left = kReaderWallMs - clock.elapsed();
        if (left <= 0)
            return stop(late);
        // Taken as it comes: the program holds a piece of the stream, never the sheet.
        const bool more = child.waitForReadyRead(int(left));
        if (!pass(child.readAllStandardOutput()))
            return false;
        if (!more) {
            if (child.state() != QProcess::NotRunning
                && !child.waitForFinished(int(std::max<qint64>(1, kReaderWallMs - clock.elapsed()))))
                return stop(late);
            break;
        }
    }
    if (!pass(child.readAllStandardOutput()))
        return false;
    if (child.exitStatus() != QProcess::NormalExit || (child.exitCode() != 0 && child.exitCode() != 1)) {
        *error = QStringLiteral("The workbook could not be read: its reader stopped (") + name + u')';
        return false;
    }
    if (stream.read() && child.exitCode() == 0 && stream.complete())
        return true;
    if (!stream.read() && child.exitCode() == 1) {
        if (const auto why = stream.refusal()) {
            *error = *why;
            return false;
        }
    }
    *error = noSheet + QStringLiteral(" (") + name + u')';
    return false;
}

std::optional<int> RunWorkbookReaderIfAsked(int argc, char **argv)
{
    if (argc != 3 || std::strcmp(argv[1], kReaderOption) != 0)
        return std::nullopt;
    const QString path = QFile::decodeName(argv[2]);
    WorkbookSheet sheet;
    QString error;
    bool read = false;
    try {
        read = ReadWorkbookSheet(path, &sheet, &error);
    } catch (const std::bad_alloc &) {
        error = QStringLiteral("The workbook asks for more memory than a trade book may take (")
                + QFileInfo(path).fileName() + u')';
    } catch (const std::exception &e) {
        error = QStringLiteral("Not a readable Excel workbook: ") + QString::fromUtf8(e.what()) + QStringLiteral(" (")
                + QFileInfo(path).fileName() + u')';
    }
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 2;
    QDataStream stream(&out);
    stream.setVersion(QDataStream::Qt_6_0);
    stream << kStreamMagic << read;
    if (read)
        writeSheet(stream, sheet);
    else
        stream << error;
    out.flush();
    if (stream.status() != QDataStream::Ok)
        return 2;
    return read ? 0 : 1;
}

} // namespace kav
