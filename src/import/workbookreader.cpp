#include "import/workbookreader.h"

#include <QCoreApplication>
#include <QDataStream>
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
#include <orcus/spreadsheet/import_interface.hpp>
#include <orcus/spreadsheet/import_interface_view.hpp>

#include <sys/resource.h>

#include <bit>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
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

namespace ss = orcus::spreadsheet;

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
    if (value.kind == WorkbookCell::Kind::Text) {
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

// The spreadsheet's serial day number (1900 system, with its 29/02/1900) as a date and time.
// A cell's date and time are as written, in no time zone: counted in UTC, no day shifts at a
// change of summer time and no zone is looked up per cell.
QDateTime fromSerial(double serial)
{
    const qint64 ms = qint64(std::llround(serial * 86400000.0));
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).addMSecs(ms);
}

// ---- .xls ----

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
    if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK)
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
    return true;
}

// ---- .xlsx: orcus's filter feeding our own small factory ----

class SharedStrings final : public ss::iface::import_shared_strings {
public:
    explicit SharedStrings(ReadBudget &budget) : m_budget(budget) {}
    std::vector<QString> strings;
    size_t append(std::string_view s) override
    {
        strings.push_back(m_budget.keep(QString::fromUtf8(s.data(), qsizetype(s.size()))));
        return strings.size() - 1;
    }
    size_t add(std::string_view s) override { return append(s); }
    void set_segment_font(size_t) override {}
    void set_segment_bold(bool) override {}
    void set_segment_italic(bool) override {}
    void set_segment_font_name(std::string_view) override {}
    void set_segment_font_size(double) override {}
    void set_segment_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
    void append_segment(std::string_view s) override
    {
        m_segments += m_budget.keep(QString::fromUtf8(s.data(), qsizetype(s.size())));
    }
    size_t commit_segments() override
    {
        m_budget.spend(kWorkbookTextBytes); // its characters were counted as its segments came
        strings.push_back(m_segments);
        m_segments.clear();
        return strings.size() - 1;
    }

private:
    ReadBudget &m_budget;
    QString m_segments;
};

// Only the number formats matter here: they tell a date cell from a number.
class Styles final : public ss::iface::import_styles {
public:
    // Asked once a formatted cell: each style's answer is worked out once.
    bool xfIsDate(size_t xf) const
    {
        if (xf >= m_xfFormats.size())
            return false;
        if (m_xfIsDate.size() != m_xfFormats.size())
            m_xfIsDate.assign(m_xfFormats.size(), -1);
        if (m_xfIsDate[xf] < 0)
            m_xfIsDate[xf] = formatIsDate(m_xfFormats[xf]) ? 1 : 0;
        return m_xfIsDate[xf] == 1;
    }

    void set_font_count(size_t) override {}
    void set_font_bold(bool) override {}
    void set_font_italic(bool) override {}
    void set_font_name(std::string_view) override {}
    void set_font_size(double) override {}
    void set_font_underline(ss::underline_t) override {}
    void set_font_underline_width(ss::underline_width_t) override {}
    void set_font_underline_mode(ss::underline_mode_t) override {}
    void set_font_underline_type(ss::underline_type_t) override {}
    void set_font_underline_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
    void set_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
    void set_strikethrough_style(ss::strikethrough_style_t) override {}
    void set_strikethrough_type(ss::strikethrough_type_t) override {}
    void set_strikethrough_width(ss::strikethrough_width_t) override {}
    void set_strikethrough_text(ss::strikethrough_text_t) override {}
    size_t commit_font() override { return 0; }
    void set_fill_count(size_t) override {}
    void set_fill_pattern_type(ss::fill_pattern_t) override {}
    void set_fill_fg_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
    void set_fill_bg_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
    size_t commit_fill() override { return 0; }
    void set_border_count(size_t) override {}
    void set_border_style(ss::border_direction_t, ss::border_style_t) override {}
    void set_border_color(ss::border_direction_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                          ss::color_elem_t) override
    {
    }
    void set_border_width(ss::border_direction_t, double, orcus::length_unit_t) override {}
    size_t commit_border() override { return 0; }
    void set_cell_hidden(bool) override {}
    void set_cell_locked(bool) override {}
    void set_cell_print_content(bool) override {}
    void set_cell_formula_hidden(bool) override {}
    size_t commit_cell_protection() override { return 0; }
    void set_number_format_count(size_t) override {}
    void set_number_format_identifier(size_t id) override { m_formatId = id; }
    void set_number_format_code(std::string_view s) override
    {
        m_formatCode = QString::fromUtf8(s.data(), qsizetype(s.size()));
    }
    size_t commit_number_format() override
    {
        m_codes.insert(m_formatId, m_formatCode);
        m_formatId = 0;
        m_formatCode.clear();
        return m_codes.size() - 1;
    }
    void set_cell_xf_count(size_t) override {}
    void set_cell_style_xf_count(size_t) override {}
    void set_dxf_count(size_t) override {}
    void set_xf_font(size_t) override {}
    void set_xf_fill(size_t) override {}
    void set_xf_border(size_t) override {}
    void set_xf_protection(size_t) override {}
    void set_xf_number_format(size_t index) override { m_xfFormat = index; }
    void set_xf_style_xf(size_t) override {}
    void set_xf_apply_alignment(bool) override {}
    void set_xf_horizontal_alignment(ss::hor_alignment_t) override {}
    void set_xf_vertical_alignment(ss::ver_alignment_t) override {}
    size_t commit_cell_xf() override
    {
        m_xfFormats.push_back(m_xfFormat);
        m_xfFormat = 0;
        return m_xfFormats.size() - 1;
    }
    size_t commit_cell_style_xf() override
    {
        m_xfFormat = 0;
        return 0;
    }
    size_t commit_dxf() override
    {
        m_xfFormat = 0;
        return 0;
    }
    void set_cell_style_count(size_t) override {}
    void set_cell_style_name(std::string_view) override {}
    void set_cell_style_xf(size_t) override {}
    void set_cell_style_builtin(size_t) override {}
    void set_cell_style_parent_name(std::string_view) override {}
    size_t commit_cell_style() override { return 0; }

private:
    bool formatIsDate(size_t id) const
    {
        // The built-in date and time formats.
        if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47))
            return true;
        const auto it = m_codes.constFind(id);
        if (it == m_codes.constEnd())
            return false;
        // A custom format is a date when it shows day, month or year outside quotes and brackets.
        QString code = *it;
        code.remove(QRegularExpression(QStringLiteral("\"[^\"]*\"|\\[[^\\]]*\\]|\\\\.")));
        return code.contains(QRegularExpression(QStringLiteral("[dDyY]")));
    }

    QHash<size_t, QString> m_codes;
    std::vector<size_t> m_xfFormats;
    mutable std::vector<signed char> m_xfIsDate;
    size_t m_formatId = 0;
    QString m_formatCode;
    size_t m_xfFormat = 0;
};

class SheetView final : public ss::iface::import_sheet_view {
public:
    explicit SheetView(bool *active) : m_active(active) {}
    void set_sheet_active() override { *m_active = true; }
    void set_split_pane(double, double, const ss::address_t &, ss::sheet_pane_t) override {}
    void set_frozen_pane(ss::col_t, ss::row_t, const ss::address_t &, ss::sheet_pane_t) override {}
    void set_selected_range(ss::sheet_pane_t, ss::range_t) override {}

private:
    bool *m_active;
};

// A formula cell counts by the result the workbook stored with it.
class FormulaResult final : public ss::iface::import_formula {
public:
    FormulaResult(WorkbookSheet &cells, ReadBudget &budget) : m_cells(cells), m_budget(budget) {}
    void set_position(ss::row_t row, ss::col_t col) override
    {
        m_row = row;
        m_col = col;
        m_result = {};
    }
    void set_formula(ss::formula_grammar_t, std::string_view) override {}
    void set_shared_formula_index(size_t) override {}
    void set_result_string(std::string_view value) override
    {
        m_result.kind = WorkbookCell::Kind::Text;
        m_result.text = QString::fromUtf8(value.data(), qsizetype(value.size()));
    }
    void set_result_value(double value) override
    {
        m_result.kind = WorkbookCell::Kind::Number;
        m_result.number = value;
    }
    void set_result_bool(bool value) override
    {
        m_result.kind = WorkbookCell::Kind::Text;
        m_result.text = value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    }
    void set_result_empty() override { m_result = {}; }
    void commit() override
    {
        if (m_row >= 0 && m_col >= 0 && m_result.kind != WorkbookCell::Kind::Empty)
            setCell(m_cells, m_budget, m_row, m_col, m_result);
    }

private:
    WorkbookSheet &m_cells;
    ReadBudget &m_budget;
    ss::row_t m_row = -1;
    ss::col_t m_col = -1;
    WorkbookCell m_result;
};

class Sheet final : public ss::iface::import_sheet {
public:
    Sheet(const SharedStrings &strings, const Styles &styles, ReadBudget &budget)
        : m_strings(strings), m_styles(styles), m_budget(budget), m_view(&active), m_formula(cells, budget)
    {
    }
    WorkbookSheet cells;
    bool active = false;

    ss::iface::import_sheet_view *get_sheet_view() override { return &m_view; }
    ss::iface::import_formula *get_formula() override { return &m_formula; }
    void set_auto(ss::row_t row, ss::col_t col, std::string_view s) override
    {
        WorkbookCell c;
        c.kind = WorkbookCell::Kind::Text;
        c.text = QString::fromUtf8(s.data(), qsizetype(s.size()));
        setCell(cells, m_budget, row, col, std::move(c));
    }
    void set_string(ss::row_t row, ss::col_t col, ss::string_id_t sindex) override
    {
        WorkbookCell c;
        c.kind = WorkbookCell::Kind::Text;
        c.text = sindex < m_strings.strings.size() ? m_strings.strings[sindex] : QString();
        setCell(cells, m_budget, row, col, std::move(c));
    }
    void set_value(ss::row_t row, ss::col_t col, double value) override
    {
        WorkbookCell c;
        c.kind = WorkbookCell::Kind::Number;
        c.number = value;
        setCell(cells, m_budget, row, col, std::move(c));
    }
    void set_bool(ss::row_t row, ss::col_t col, bool value) override
    {
        WorkbookCell c;
        c.kind = WorkbookCell::Kind::Text;
        c.text = value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        setCell(cells, m_budget, row, col, std::move(c));
    }
    void set_date_time(ss::row_t row, ss::col_t col, int year, int month, int day, int hour, int minute,
                       double second) override
    {
        WorkbookCell c;
        c.kind = WorkbookCell::Kind::Date;
        c.date = QDateTime(QDate(year, month, day), QTime(hour, minute, int(second)), Qt::UTC);
        setCell(cells, m_budget, row, col, std::move(c));
    }
    void set_format(ss::row_t row, ss::col_t col, size_t xf) override
    {
        // A format counts like a cell: a sheet of formats alone is bounded too.
        if (!m_formats.contains(key(row, col)))
            m_budget.count();
        m_formats[key(row, col)] = xf;
    }
    void set_format(ss::row_t, ss::col_t, ss::row_t, ss::col_t, size_t) override {}
    void fill_down_cells(ss::row_t, ss::col_t, ss::row_t) override {}
    ss::range_size_t get_sheet_size() const override { return {1048576, 16384}; }

    // A number in a date format is a date cell. The styles may be read after the sheets, so the
    // cells learn their formats once the whole workbook is in.
    void resolveDates()
    {
        for (auto it = m_formats.constBegin(); it != m_formats.constEnd(); ++it) {
            const int row = int(it.key() >> 20), col = int(it.key() & 0xFFFFF);
            const auto r = cells.rows.find(row);
            if (r == cells.rows.end() || !m_styles.xfIsDate(*it))
                continue;
            const auto c = r->second.find(col);
            if (c == r->second.end() || c->second.kind != WorkbookCell::Kind::Number)
                continue;
            c->second.kind = WorkbookCell::Kind::Date;
            c->second.date = fromSerial(c->second.number);
        }
    }

private:
    static qint64 key(ss::row_t row, ss::col_t col) { return (qint64(row) << 20) | col; }

    const SharedStrings &m_strings;
    const Styles &m_styles;
    ReadBudget &m_budget;
    SheetView m_view;
    FormulaResult m_formula;
    QHash<qint64, size_t> m_formats;
};

// "A1", "$B$12", "Sheet1!C3" to row and column from 0.
class ReferenceResolver final : public ss::iface::import_reference_resolver {
public:
    ss::src_address_t resolve_address(std::string_view address) override
    {
        QString a = QString::fromUtf8(address.data(), qsizetype(address.size()));
        a = a.mid(a.lastIndexOf(u'!') + 1).remove(u'$').toUpper();
        ss::src_address_t out{0, 0, 0};
        int i = 0, col = 0, row = 0;
        // A reference past the largest sheet is none (and its number would not fit).
        while (i < a.size() && a[i] >= u'A' && a[i] <= u'Z' && col <= kMaxColumns)
            col = col * 26 + (a[i++].unicode() - 'A' + 1);
        while (i < a.size() && a[i] >= u'0' && a[i] <= u'9' && row <= kMaxRows)
            row = row * 10 + (a[i++].unicode() - '0');
        if (col == 0 || row == 0 || col > kMaxColumns || row > kMaxRows || i != a.size())
            throw std::invalid_argument("not a cell reference");
        out.row = row - 1;
        out.column = col - 1;
        return out;
    }
    ss::src_range_t resolve_range(std::string_view range) override
    {
        const std::string_view::size_type colon = range.find(':');
        ss::src_range_t out;
        out.first = resolve_address(range.substr(0, colon));
        out.last = colon == std::string_view::npos ? out.first : resolve_address(range.substr(colon + 1));
        return out;
    }
};

class Factory final : public ss::iface::import_factory {
public:
    std::vector<std::unique_ptr<Sheet>> sheets;

    ss::iface::import_shared_strings *get_shared_strings() override { return &m_strings; }
    ss::iface::import_styles *get_styles() override { return &m_styles; }
    ss::iface::import_reference_resolver *get_reference_resolver(ss::formula_ref_context_t) override
    {
        return &m_resolver;
    }
    ss::iface::import_sheet *append_sheet(ss::sheet_t, std::string_view name) override
    {
        sheets.push_back(std::make_unique<Sheet>(m_strings, m_styles, m_budget));
        m_names.push_back(std::string(name));
        return sheets.back().get();
    }
    ss::iface::import_sheet *get_sheet(std::string_view name) override
    {
        for (size_t i = 0; i < m_names.size(); ++i)
            if (m_names[i] == name)
                return sheets[i].get();
        return nullptr;
    }
    ss::iface::import_sheet *get_sheet(ss::sheet_t index) override
    {
        return index >= 0 && size_t(index) < sheets.size() ? sheets[size_t(index)].get() : nullptr;
    }
    void finalize() override {}

private:
    ReadBudget m_budget;
    SharedStrings m_strings{m_budget};
    Styles m_styles;
    ReferenceResolver m_resolver;
    std::vector<std::string> m_names;
};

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
    Factory factory;
    try {
        // Even the test of the package can throw on a damaged file.
        if (!orcus::orcus_xlsx::detect(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                       size_t(bytes.size()))) {
            *error = QStringLiteral("Not a readable Excel workbook (") + QFileInfo(path).fileName() + u')';
            return false;
        }
        orcus::orcus_xlsx filter(&factory);
        filter.read_stream(std::string_view(bytes.constData(), size_t(bytes.size())));
    } catch (const WorkbookTooLarge &e) {
        *error = tooLargeText(path, e);
        return false;
    } catch (const std::bad_alloc &) {
        *error = QStringLiteral("The workbook asks for more memory than a trade book may take (")
                 + QFileInfo(path).fileName() + u')';
        return false;
    } catch (const std::exception &e) {
        *error = QStringLiteral("Not a readable Excel workbook: ") + QString::fromUtf8(e.what()) + QStringLiteral(" (")
                 + QFileInfo(path).fileName() + u')';
        return false;
    }
    if (factory.sheets.empty()) {
        *error = QStringLiteral("The workbook holds no sheet (") + QFileInfo(path).fileName() + u')';
        return false;
    }
    Sheet *chosen = factory.sheets.front().get();
    for (const auto &s : factory.sheets)
        s->resolveDates();
    for (const auto &s : factory.sheets)
        if (s->active)
            chosen = s.get();
    *sheet = std::move(chosen->cells);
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

constexpr quint32 kStreamMagic = 0x4b574232; // "KWB2"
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
// value (a QString, a double, or a date as its Julian day and milliseconds of the day).
void writeSheet(QDataStream &out, const WorkbookSheet &sheet)
{
    out << qint32(sheet.cellCount);
    for (const auto &[row, cells] : sheet.rows) {
        for (const auto &[col, cell] : cells) {
            out << qint32(row) << qint32(col) << quint8(cell.kind);
            switch (cell.kind) {
            case WorkbookCell::Kind::Text: out << cell.text; break;
            case WorkbookCell::Kind::Number: out << cell.number; break;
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
            || kind > quint8(WorkbookCell::Kind::Date))
            return fail();
        WorkbookCell v;
        v.kind = WorkbookCell::Kind(kind);
        switch (v.kind) {
        case WorkbookCell::Kind::Text: {
            quint32 bytes = 0;
            if (!take(&at, &bytes))
                return Step::More;
            if (bytes == 0xFFFFFFFFu)
                break;
            if (bytes % 2 != 0 || bytes > 2u * kWorkbookMaxCellChars)
                return fail();
            if (m_data.size() - at < qsizetype(bytes))
                return Step::More;
            v.text.resize(qsizetype(bytes / 2));
            const uchar *p = reinterpret_cast<const uchar *>(m_data.constData() + at);
            char16_t *out = reinterpret_cast<char16_t *>(v.text.data());
            for (quint32 i = 0; i < bytes / 2; ++i)
                out[i] = char16_t((p[2 * i] << 8) | p[2 * i + 1]);
            at += bytes;
            break;
        }
        case WorkbookCell::Kind::Number: {
            quint64 bits = 0;
            if (!take(&at, &bits))
                return Step::More;
            v.number = std::bit_cast<double>(bits);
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
