/*
 * Builds printable report bodies from the working sheet tables as a list of blocks: headings,
 * text, parameter lists, tables and page breaks. PrepareReport first runs PrepareTempSheet to
 * refill TempSheet with the open option rows. For the simulation and expense reports it then runs
 * the step that fills TempSim or TempExp, and only after that does it call ReportBody, which hands
 * each kind to its own builder. The builders describe their tables as Col lists of header, field
 * and format, and gridOf, addRow, addTo and addTotal turn those into rows, running sums and total
 * rows. kDefs holds each kind's captions and names.
 */
#include "analysis/reports.h"

#include "analysis/simulation.h"
#include "book/sheets.h"
#include "core/context.h"
#include "core/database.h"
#include "core/numbertext.h"
#include "store/schema.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <array>
#include <map>
#include <vector>

namespace kav {

namespace {

// reportDef indexes this array by the ReportKind value and reportDefAt by position, so the entries
// must follow the enum's order.
const std::array<ReportDef, kReportCount> kDefs = {{
    {ReportKind::SheetSummaryOnePage, "Sheet Summar&y(One Page)", "optSheetSummaryOnePage",
     "Varnex : Sheet Summury Report", "frmReportSheetSummuryOnePage", "Sheet Summary (One Page)", true},
    {ReportKind::SheetSummary, "Shee&t Summary(Group Wise)", "optSheetSummary", "Varnex : Sheet Summury Report",
     "frmReportSheetSummury", "Sheet Summary (Group Wise)", false},
    {ReportKind::SheetReport, "Sheet &Report", "optSheetReport", "Varnex : Sheet Report", "frmReportSheetReport",
     "Sheet Report", false},
    {ReportKind::OpenPosition, "&Open Position", "optOpenPosition", "Varnex : Open Position Report",
     "frmReportOpenPosition", "Open Position Report", false},
    {ReportKind::Simulation, "&Simulation", "optSimulation", "Varnex : Simulation Report", "frmReportSimulation",
     "Simulation Report", true},
    {ReportKind::Expenses, "&Expenses", "optExpenses", "Varnex : Expense Report", "frmReportExpenses",
     "Expense Report", false},
}};

// The sheet-list columns the reports read, one row per sheet.
using Row = QHash<QString, QVariant>;

// Two decimals, through formatNumber's pattern. whole below uses the same call with no decimals.
QString money(double v)
{
    return formatNumber(v, QStringLiteral("#0.00"));
}

QString whole(double v)
{
    return formatNumber(v, QStringLiteral("#0"));
}

// A column of a report table: its header, the sheet-list or strike-row field it shows and how.
struct Col {
    // header is the printed column title.
    const char *header;
    // The row field the column shows. Most builders look it up by name in a Row; sheetReport reads
    // it by position instead.
    const char *field;
    enum Kind { Text, Money, Whole } kind;
    // Only summed columns get a figure in total rows. The first summed column also marks where the
    // total's label ends.
    bool summed = false;
};

QString cellText(const QVariant &v, Col::Kind kind)
{
    switch (kind) {
    case Col::Text:
        return v.toString();
    case Col::Money:
        return money(v.toDouble());
    case Col::Whole:
        return whole(v.toDouble());
    }
    // Reached only for a value outside the enum, which gives an empty cell.
    return {};
}

// An empty table of the columns: figures to the right, a total's label over the columns before
// the first sum.
ReportGrid gridOf(const std::vector<Col> &cols)
{
    ReportGrid g;
    for (const Col &c : cols) {
        g.headers << QLatin1String(c.header);
        // Every non-text column is flagged to be aligned right.
        g.right.push_back(c.kind != Col::Text);
    }
    // totalSpan counts the leading columns before the first summed one. In summaryCols, Sheet
    // through Eq Avg are 7 unsummed columns, so the "Grand Total" label spans 7. With no summed
    // column the span equals the column count.
    while (size_t(g.totalSpan) < cols.size() && !cols[size_t(g.totalSpan)].summed)
        ++g.totalSpan;
    return g;
}

void addRow(ReportGrid &g, const std::vector<Col> &cols, const Row &r)
{
    ReportRow row;
    row.cells.reserve(qsizetype(cols.size()));
    // A field the row lacks gives an empty text cell or a zero figure ("0.00" or "0").
    for (const Col &c : cols)
        row.cells << cellText(r.value(QLatin1String(c.field)), c.kind);
    g.rows.push_back(std::move(row));
}

void addGroup(ReportGrid &g, const QString &title)
{
    // A group header row holds one cell, the title.
    g.rows.push_back({ReportRow::Group, {title}});
}

// A bold row with `label` across the columns before the first sum and the sums under the summed
// columns.
void addTotal(ReportGrid &g, const QString &label, const std::vector<Col> &cols, const std::vector<double> &sums,
              bool grand = false)
{
    // The label fills the first cell, followed by one cell per column from totalSpan on. Unsummed
    // columns in that range get an empty cell, and sums is indexed by the column's own position.
    ReportRow row{grand ? ReportRow::GrandTotal : ReportRow::Total, {label}};
    for (size_t i = size_t(g.totalSpan); i < cols.size(); ++i)
        row.cells << (!cols[i].summed ? QString() : cols[i].kind == Col::Whole ? whole(sums[i]) : money(sums[i]));
    g.rows.push_back(std::move(row));
}

ReportBlock tableBlock(ReportGrid g)
{
    ReportBlock b;
    b.kind = ReportBlock::Table;
    b.table = std::move(g);
    return b;
}

ReportBlock textBlock(ReportBlock::Kind kind, const QString &text)
{
    ReportBlock b;
    b.kind = kind;
    b.text = text;
    return b;
}

void addTo(std::vector<double> &sums, const std::vector<Col> &cols, const Row &r)
{
    for (size_t i = 0; i < cols.size(); ++i)
        if (cols[i].summed)
            sums[i] += r.value(QLatin1String(cols[i].field)).toDouble();
}

std::vector<Row> readRows(QSqlQuery &q)
{
    std::vector<Row> rows;
    while (q.next()) {
        // Every column of the record is stored under its field name, so SELECT * rows can be read
        // by column name.
        const QSqlRecord rec = q.record();
        Row r;
        for (int i = 0; i < rec.count(); ++i)
            r.insert(rec.fieldName(i), rec.value(i));
        rows.push_back(std::move(r));
    }
    return rows;
}

// The reported sheets in Symbol order, every column; one sheet when `sheet` is given.
std::vector<Row> reportedSheets(AppContext &ctx, const QString &sheet)
{
    // On a failed statement the list is empty, so the reports that use it show only their totals.
    QSqlQuery q(ctx.db.sql());
    q.setForwardOnly(true);
    if (sheet.isEmpty()) {
        q.prepare(QStringLiteral("SELECT * FROM TempSheetList ORDER BY Symbol, Sheet"));
    } else {
        q.prepare(QStringLiteral("SELECT * FROM TempSheetList WHERE Sheet = ? ORDER BY Symbol, Sheet"));
        q.addBindValue(sheet);
    }
    if (!q.exec())
        return {};
    return readRows(q);
}

// Rows of a table keyed by sheet (upper case), in the order the statement gives.
QHash<QString, std::vector<Row>> rowsBySheet(AppContext &ctx, const QString &sql, const QString &sheet)
{
    // The sheet is bound only when the statement has a placeholder, which sheetFilter adds only
    // when a sheet is given. Rows keep the statement's order within each sheet.
    QHash<QString, std::vector<Row>> out;
    QSqlQuery q(ctx.db.sql());
    q.setForwardOnly(true);
    q.prepare(sql);
    if (sql.contains(u'?'))
        q.addBindValue(sheet);
    if (!q.exec())
        return out;
    for (Row &r : readRows(q))
        out[r.value(QStringLiteral("Sheet")).toString().toUpper()].push_back(std::move(r));
    return out;
}

QString sheetFilter(const QString &sheet, const char *table)
{
    // For example, a sheet with "TempSheet" gives " WHERE TempSheet.Sheet = ?", and an empty sheet
    // gives no clause.
    return sheet.isEmpty() ? QString() : QStringLiteral(" WHERE %1.Sheet = ?").arg(QLatin1String(table));
}

const std::vector<Col> &summaryCols()
{
    static const std::vector<Col> cols = {
        {"Sheet", "Sheet", Col::Text},          {"Expiry", "Expiry", Col::Text},
        {"Market", "Market", Col::Money},       {"Future", "Future", Col::Whole},
        {"Fut Avg", "Traded", Col::Money},      {"Equity", "Equity", Col::Whole},
        {"Eq Avg", "ETraded", Col::Money},      {"Premium", "Prim", Col::Whole, true},
        {"Balance", "Balance", Col::Whole, true}, {"Expense", "Expense", Col::Whole, true},
        {"Net Balance", "NetBalance", Col::Whole, true}, {"D Neutral", "DNeutral", Col::Whole, true},
        {"Delta", "Delta", Col::Whole, true},   {"Gamma", "Gamma", Col::Money, true},
        {"Theta", "Theta", Col::Whole, true},   {"Vega", "Vega", Col::Whole, true}};
    return cols;
}

std::vector<ReportBlock> sheetSummaryOnePage(AppContext &ctx, const QString &sheet)
{
    // One row per sheet and a single grand total, with no group rows.
    const std::vector<Col> &cols = summaryCols();
    ReportGrid g = gridOf(cols);
    std::vector<double> sums(cols.size());
    for (const Row &r : reportedSheets(ctx, sheet)) {
        addRow(g, cols, r);
        addTo(sums, cols, r);
    }
    addTotal(g, QStringLiteral("Grand Total"), cols, sums, true);
    return {tableBlock(std::move(g))};
}

std::vector<ReportBlock> sheetSummaryGroupWise(AppContext &ctx, const QString &sheet)
{
    // Upright pages: the positions' averages stay on the one-page summary.
    static const std::vector<Col> cols = {
        {"Sheet", "Sheet", Col::Text},          {"Expiry", "Expiry", Col::Text},
        {"Market", "Market", Col::Money},       {"Future", "Future", Col::Whole},
        {"Equity", "Equity", Col::Whole},       {"Premium", "Prim", Col::Whole, true},
        {"Balance", "Balance", Col::Whole, true}, {"Expense", "Expense", Col::Whole, true},
        {"Net Bal.", "NetBalance", Col::Whole, true}, {"Delta", "Delta", Col::Whole, true},
        {"Gamma", "Gamma", Col::Money, true},   {"Theta", "Theta", Col::Whole, true},
        {"Vega", "Vega", Col::Whole, true}};
    ReportGrid g = gridOf(cols);
    std::vector<double> grand(cols.size()), group(cols.size());
    QString symbol;
    bool open = false;
    // A group total is written only once a group is open. The group sums are reset each time.
    auto closeGroup = [&] {
        if (open)
            addTotal(g, QStringLiteral("Total ") + symbol, cols, group);
        std::fill(group.begin(), group.end(), 0.0);
    };
    for (const Row &r : reportedSheets(ctx, sheet)) {
        const QString s = r.value(QStringLiteral("Symbol")).toString();
        // Groups change on Symbol, ignoring case. This relies on reportedSheets' Symbol order to
        // keep each symbol in one run.
        if (!open || s.compare(symbol, Qt::CaseInsensitive) != 0) {
            closeGroup();
            symbol = s;
            open = true;
            addGroup(g, symbol);
        }
        addRow(g, cols, r);
        addTo(group, cols, r);
        addTo(grand, cols, r);
    }
    // Closes the last group before the grand total.
    closeGroup();
    addTotal(g, QStringLiteral("Grand Total"), cols, grand, true);
    return {tableBlock(std::move(g))};
}

const std::vector<Col> &sheetParamCols()
{
    static const std::vector<Col> params = {
        {"Symbol", "Symbol", Col::Text},      {"Expiry", "Expiry", Col::Text},      {"Market", "Market", Col::Money},
        {"Days", "Days", Col::Money},         {"Call IV", "CallIV", Col::Money},    {"Put IV", "PutIV", Col::Money},
        {"Int. Rate", "IntRate", Col::Money}, {"Price Diff", "PriceDiff", Col::Money}, {"Future", "Future", Col::Whole},
        {"Fut Avg", "Traded", Col::Money},    {"Equity", "Equity", Col::Whole},     {"Eq Avg", "ETraded", Col::Money},
        {"Fut Realised", "FutR", Col::Whole}, {"Eq Realised", "EquR", Col::Whole},  {"Call Realised", "CallR", Col::Whole},
        {"Put Realised", "PutR", Col::Whole}, {"Premium", "Prim", Col::Whole},      {"Balance", "Balance", Col::Whole},
        {"Expense", "Expense", Col::Whole},   {"Net Balance", "NetBalance", Col::Whole}, {"Delta", "Delta", Col::Whole},
        {"Gamma", "Gamma", Col::Money},       {"Theta", "Theta", Col::Whole},       {"Vega", "Vega", Col::Whole}};
    return params;
}

const std::vector<Col> &sheetStrikeCols()
{
    static const std::vector<Col> strikes = {
        {"Strike", "Strike", Col::Money},   {"C/P", "C_P", Col::Text},         {"Units", "Units", Col::Whole, true},
        {"Avg Price", "Traded", Col::Money}, {"Price", "Price", Col::Money},    {"IV", "IV", Col::Money},
        {"Delta", "Delta", Col::Money},     {"Gamma", "Gamma", Col::Money},    {"Theta", "Theta", Col::Money},
        {"Vega", "Vega", Col::Money},       {"Delta Val", "DVal", Col::Money, true}, {"Gamma Val", "GVal", Col::Money, true},
        {"Theta Val", "TVal", Col::Money, true}, {"Vega Val", "VVal", Col::Money, true}};
    return strikes;
}

// The fields of `cols` as a select list, after the sheet id.
QString selectList(const std::vector<Col> &cols)
{
    // Sheet comes first, so value(0) is the sheet id and value(i + 1) is the i-th column of the
    // list.
    QStringList names{QStringLiteral("Sheet")};
    for (const Col &c : cols)
        names << schema::quoted(QLatin1String(c.field));
    return names.join(u',');
}

// Each sheet from the top of a page of its own: its id, its parameters and its strike table.
std::vector<ReportBlock> sheetReport(AppContext &ctx, const QString &sheet)
{
    const std::vector<Col> &params = sheetParamCols();
    const std::vector<Col> &strikes = sheetStrikeCols();
    // Read by position: a keyed row per strike would cost more than the whole page.
    QHash<QString, std::vector<ReportRow>> rows;
    QHash<QString, std::vector<double>> sums;
    QSqlQuery q(ctx.db.sql());
    q.setForwardOnly(true);
    // TempSheet rows in insertion order, which PrepareTempSheet set to symbol, sheet, strike and
    // C_P.
    q.prepare(QStringLiteral("SELECT %1 FROM TempSheet%2 ORDER BY rowid")
                  .arg(selectList(strikes), sheetFilter(sheet, "TempSheet")));
    if (!sheet.isEmpty())
        q.addBindValue(sheet);
    if (q.exec()) {
        while (q.next()) {
            const QString id = q.value(0).toString().toUpper();
            // Each sheet's sums are sized to the columns, and unsummed slots stay 0.
            std::vector<double> &sum = sums[id];
            sum.resize(strikes.size());
            ReportRow row;
            row.cells.reserve(qsizetype(strikes.size()));
            for (size_t i = 0; i < strikes.size(); ++i) {
                const QVariant v = q.value(int(i) + 1);
                row.cells << cellText(v, strikes[i].kind);
                if (strikes[i].summed)
                    sum[i] += v.toDouble();
            }
            rows[id].push_back(std::move(row));
        }
    }
    // One template grid, copied for each sheet.
    const ReportGrid grid = gridOf(strikes);
    QStringList labels;
    for (const Col &c : params)
        labels << QLatin1String(c.header);

    std::vector<ReportBlock> body;
    q.prepare(sheet.isEmpty()
                  ? QStringLiteral("SELECT %1 FROM TempSheetList ORDER BY Symbol, Sheet").arg(selectList(params))
                  : QStringLiteral("SELECT %1 FROM TempSheetList WHERE Sheet = ? ORDER BY Symbol, Sheet")
                        .arg(selectList(params)));
    if (!sheet.isEmpty())
        q.addBindValue(sheet);
    if (!q.exec())
        return body;
    while (q.next()) {
        // A page break goes before every sheet except the first.
        if (!body.empty())
            body.push_back(textBlock(ReportBlock::NewPage, {}));
        const QString id = q.value(0).toString();
        body.push_back(textBlock(ReportBlock::Heading, id));
        ReportBlock p;
        p.kind = ReportBlock::Params;
        p.labels = labels;
        for (size_t i = 0; i < params.size(); ++i)
            p.values << cellText(q.value(int(i) + 1), params[i].kind);
        body.push_back(std::move(p));
        ReportGrid g = grid;
        // A sheet with no strike rows gets an empty table. value() then returns an empty vector,
        // which the resize turns into zero totals.
        g.rows = rows.value(id.toUpper());
        std::vector<double> sum = sums.value(id.toUpper());
        sum.resize(strikes.size());
        addTotal(g, QStringLiteral("Total"), strikes, sum);
        body.push_back(tableBlock(std::move(g)));
    }
    return body;
}

// For each sheet, a FUT and an EQ line from the sheet's own row (both priced at Market), then one
// line per TempSheet row. MTM is (price - avg) * units; for example, 50 units at average 10 and
// price 12 give 100.
std::vector<ReportBlock> openPosition(AppContext &ctx, const QString &sheet)
{
    static const std::vector<Col> cols = {
        {"Sheet", "Sheet", Col::Text},       {"Kind", "Kind", Col::Text},         {"Strike", "Strike", Col::Money},
        {"Units", "Units", Col::Whole},      {"Avg Price", "Traded", Col::Money}, {"Market Price", "Price", Col::Money},
        {"MTM", "MTM", Col::Money, true}};
    const auto rows = rowsBySheet(ctx, QStringLiteral("SELECT * FROM TempSheet") + sheetFilter(sheet, "TempSheet")
                                           + QStringLiteral(" ORDER BY rowid"),
                                  sheet);
    ReportGrid g = gridOf(cols);
    std::vector<double> grand(cols.size());
    for (const Row &s : reportedSheets(ctx, sheet)) {
        const QString id = s.value(QStringLiteral("Sheet")).toString();
        std::vector<Row> lines;
        auto line = [&](const QString &kind, double strike, double units, double traded, double price) {
            Row r;
            r.insert(QStringLiteral("Sheet"), id);
            r.insert(QStringLiteral("Kind"), kind);
            r.insert(QStringLiteral("Strike"), strike);
            r.insert(QStringLiteral("Units"), units);
            r.insert(QStringLiteral("Traded"), traded);
            r.insert(QStringLiteral("Price"), price);
            r.insert(QStringLiteral("MTM"), (price - traded) * units);
            lines.push_back(r);
        };
        const double market = s.value(QStringLiteral("Market")).toDouble();
        if (s.value(QStringLiteral("Future")).toDouble() != 0)
            line(QStringLiteral("FUT"), 0, s.value(QStringLiteral("Future")).toDouble(),
                 s.value(QStringLiteral("Traded")).toDouble(), market);
        if (s.value(QStringLiteral("Equity")).toDouble() != 0)
            line(QStringLiteral("EQ"), 0, s.value(QStringLiteral("Equity")).toDouble(),
                 s.value(QStringLiteral("ETraded")).toDouble(), market);
        for (const Row &r : rows.value(id.toUpper())) {
            const double units = r.value(QStringLiteral("Units")).toDouble();
            // A sheet's zero row says it holds no open option.
            const QString kind = units == 0 ? QStringLiteral("-") : r.value(QStringLiteral("C_P")).toString();
            line(kind, r.value(QStringLiteral("Strike")).toDouble(), units, r.value(QStringLiteral("Traded")).toDouble(),
                 r.value(QStringLiteral("Price")).toDouble());
        }
        std::vector<double> sums(cols.size());
        for (const Row &r : lines) {
            addRow(g, cols, r);
            addTo(sums, cols, r);
            addTo(grand, cols, r);
        }
        // Every sheet gets its total, even one with no line, in which case it shows zeros.
        addTotal(g, QStringLiteral("Total ") + id, cols, sums);
    }
    addTotal(g, QStringLiteral("Grand Total"), cols, grand, true);
    return {tableBlock(std::move(g))};
}

std::vector<ReportBlock> simulation(AppContext &ctx, const QString &sheet)
{
    static const std::vector<Col> cols = {
        {"Market", "Market", Col::Money},        {"P&L Today", "Today", Col::Whole},
        {"DN Today", "DN_Today", Col::Whole},    {"Delta Today", "D_Today", Col::Whole},
        {"Gamma Today", "G_Today", Col::Money},  {"Theta Today", "T_Today", Col::Whole},
        {"Vega Today", "V_Today", Col::Whole},   {"P&L Expiry", "Expiry", Col::Whole},
        {"DN Expiry", "DN_Expiry", Col::Whole},  {"Delta Expiry", "D_Expiry", Col::Whole},
        {"Gamma Expiry", "G_Expiry", Col::Money}, {"Theta Expiry", "T_Expiry", Col::Whole}};
    // TempSim rows for each sheet in ascending Market order. This report prints no totals.
    const auto rows = rowsBySheet(ctx, QStringLiteral("SELECT * FROM TempSim") + sheetFilter(sheet, "TempSim")
                                           + QStringLiteral(" ORDER BY Market"),
                                  sheet);
    const ReportGrid empty = gridOf(cols);
    std::vector<ReportBlock> body;
    for (const Row &s : reportedSheets(ctx, sheet)) {
        const QString id = s.value(QStringLiteral("Sheet")).toString();
        body.push_back(textBlock(ReportBlock::Heading, id));
        // Market and Days are both shown with two decimals.
        body.push_back(textBlock(ReportBlock::Text, QStringLiteral("Market %1   Days %2")
                                                        .arg(money(s.value(QStringLiteral("Market")).toDouble()),
                                                             money(s.value(QStringLiteral("Days")).toDouble()))));
        ReportGrid g = empty;
        for (const Row &r : rows.value(id.toUpper()))
            addRow(g, cols, r);
        body.push_back(tableBlock(std::move(g)));
    }
    return body;
}

std::vector<ReportBlock> expenses(AppContext &ctx, const QString &sheet)
{
    static const std::vector<Col> cols = {
        {"Date", "DATED", Col::Text},  {"Kind", "Kind", Col::Text},  {"Side", "Side", Col::Text},
        {"Brokerage", "BROK", Col::Money, true}, {"Service Tax", "ST", Col::Money, true},
        {"Stamp Duty", "SD", Col::Money, true}, {"Trxn Charges", "TC", Col::Money, true},
        {"Turnover Chg", "TOC", Col::Money, true}, {"IPF", "IPF", Col::Money, true},
        {"STT", "STT", Col::Money, true},        {"Total", "TOT", Col::Money, true}};
    // The key is SheetId|F_O|B or S: the sheet is linked on its SheetId part.
    QHash<QString, std::vector<Row>> runs;
    QSqlQuery q(ctx.db.sql());
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT * FROM TempExp ORDER BY rowid"))) {
        for (Row &r : readRows(q)) {
            const QString key = r.value(QStringLiteral("Sheet")).toString();
            // For example, "S1|CE|B" gives Kind "CE" and Side "Buy", and expenseKeySheet gives
            // "S1". A key with fewer than three parts gets an empty kind and side.
            const QStringList parts = key.split(u'|');
            r.insert(QStringLiteral("Kind"), parts.size() >= 3 ? parts[parts.size() - 2] : QString());
            const QString side = parts.size() >= 3 ? parts.last() : QString();
            r.insert(QStringLiteral("Side"), side == QLatin1String("B")   ? QStringLiteral("Buy")
                                             : side == QLatin1String("S") ? QStringLiteral("Sell")
                                                                          : side);
            runs[expenseKeySheet(key).toUpper()].push_back(std::move(r));
        }
    }
    ReportGrid g = gridOf(cols);
    std::vector<double> grand(cols.size());
    for (const Row &s : reportedSheets(ctx, sheet)) {
        const QString id = s.value(QStringLiteral("Sheet")).toString();
        const auto found = runs.constFind(id.toUpper());
        // Sheets with no expense rows are left out, with no group or total.
        if (found == runs.constEnd())
            continue;
        addGroup(g, id);
        std::vector<double> sums(cols.size());
        for (const Row &r : *found) {
            addRow(g, cols, r);
            addTo(sums, cols, r);
            addTo(grand, cols, r);
        }
        addTotal(g, QStringLiteral("Total ") + id, cols, sums);
    }
    addTotal(g, QStringLiteral("Grand Total"), cols, grand, true);
    return {tableBlock(std::move(g))};
}

} // namespace

const ReportDef &reportDef(ReportKind kind)
{
    // Valid only while kDefs follows the enum's order.
    return kDefs[size_t(kind)];
}

const ReportDef &reportDefAt(int i)
{
    return kDefs[size_t(i)];
}

QString expenseKeySheet(const QString &key)
{
    // side > 0 leaves room for the second bar before it. A key with one bar or none comes back
    // whole: "S1|B" stays "S1|B", while "A|B|CE|S" gives "A|B".
    const int side = key.lastIndexOf(u'|');
    const int kind = side > 0 ? key.lastIndexOf(u'|', side - 1) : -1;
    return kind >= 0 ? key.left(kind) : key;
}

ReportBuild PrepareTempSheet(AppContext &ctx, const QString &sheet)
{
    ReportBuild b;
    // Marks the build failed, logs the reason under MDIREPORT, and returns a copy of the build.
    auto failed = [&](const QString &why) {
        b.ok = false;
        b.error = why;
        ctx.log.LogError(why, QStringLiteral("MDIREPORT"));
        return b;
    };
    QStringList sheets;
    QSqlQuery q(ctx.db.sql());
    q.setForwardOnly(true);
    if (sheet.isEmpty()) {
        q.prepare(QStringLiteral("SELECT Sheet FROM TempSheetList ORDER BY Symbol, Sheet"));
    } else {
        q.prepare(QStringLiteral("SELECT Sheet FROM TempSheetList WHERE Sheet = ?"));
        q.addBindValue(sheet);
    }
    if (!q.exec())
        return failed(q.lastError().text());
    while (q.next())
        sheets << q.value(0).toString();
    // When no sheet matches, the build is empty but still ok, and TempSheet is left untouched.
    if (sheets.isEmpty()) {
        b.empty = true;
        return b;
    }
    const TableDef *def = schema::findTable(QStringLiteral("TempSheet"));
    QStringList copied;
    for (const QString &c : def->columnNames()) {
        const QString name = schema::quoted(c);
        // nullif and coalesce turn a NULL or empty text into 0 in every copied column.
        copied << QStringLiteral("coalesce(nullif(s.%1, ''), 0)").arg(name);
    }
    QStringList names;
    for (const QString &c : def->columnNames())
        names << schema::quoted(c);
    Transaction t(ctx.db);
    if (!t.ok())
        return failed(t.error());
    // The whole table is cleared even when one sheet is asked for, so the reports see only this
    // run's rows.
    if (!q.exec(QStringLiteral("DELETE FROM TempSheet")))
        return failed(q.lastError().text());
    // The options only: the reports take the future and equity from the sheet's own row, which
    // holds them whether or not the sheet was opened since its last booking.
    q.prepare(QStringLiteral("INSERT INTO TempSheet (%1) SELECT %2 FROM TempSheets s JOIN TempSheetList l "
                             "ON l.Sheet = s.Sheet WHERE s.Units <> 0 AND %3%4 "
                             "ORDER BY l.Symbol, l.Sheet, s.Strike, s.C_P")
                  .arg(names.join(u','), copied.join(u','), OptionRowsOnly(QStringLiteral("s")),
                       sheet.isEmpty() ? QString() : QStringLiteral(" AND l.Sheet = ?")));
    if (!sheet.isEmpty())
        q.addBindValue(sheet);
    if (!q.exec())
        return failed(q.lastError().text());
    // Each sheet without an open option row gets one zero strike row, so the per-sheet reports
    // still list it; the open position shows it as "-".
    QSet<QString> withRows;
    if (!q.exec(QStringLiteral("SELECT DISTINCT Sheet FROM TempSheet")))
        return failed(q.lastError().text());
    while (q.next())
        withRows.insert(q.value(0).toString().toUpper());
    SheetBook book(ctx);
    for (const QString &s : sheets) {
        QString error;
        if (!withRows.contains(s.toUpper()) && !book.AddStrikeRow(ctx.db, QStringLiteral("TempSheet"), s, 0, QStringLiteral("0"), 0, &error))
            return failed(error);
    }
    // The clear, the copy and the zero rows commit together.
    if (!t.commit())
        return failed(t.error());
    return b;
}

ReportBuild PrepareReport(AppContext &ctx, ReportKind kind, const QString &sheet, const ExpenseReportRunner &expenses)
{
    // A failed or empty preparation ends here, with no body.
    ReportBuild b = PrepareTempSheet(ctx, sheet);
    if (!b.ok || b.empty)
        return b;
    if (kind == ReportKind::Simulation) {
        // With no sheet given, "ALL" is simulated.
        const SimulationRun run =
            SimulateSheet(ctx, sheet.isEmpty() ? QStringLiteral("ALL") : sheet, 2400, 10, 10, 10, QStringLiteral("AUTO"));
        // A failed run leaves the last simulation in TempSim: never print that as this one.
        if (!run.ok) {
            b.ok = false;
            b.error = run.error;
            return b;
        }
    } else if (kind == ReportKind::Expenses) {
        QString error;
        // A missing runner is reported as a failure rather than printing what TempExp already
        // holds.
        if (!expenses) {
            b.ok = false;
            b.error = QStringLiteral("The expense report cannot be computed.");
            return b;
        }
        if (!expenses(&error)) {
            b.ok = false;
            b.error = error;
            return b;
        }
    }
    // The body is built only after every preparatory step has succeeded.
    b.body = ReportBody(ctx, kind, sheet);
    return b;
}

std::vector<ReportBlock> ReportBody(AppContext &ctx, ReportKind kind, const QString &sheet)
{
    switch (kind) {
    case ReportKind::SheetSummaryOnePage:
        return sheetSummaryOnePage(ctx, sheet);
    case ReportKind::SheetSummary:
        return sheetSummaryGroupWise(ctx, sheet);
    case ReportKind::SheetReport:
        return sheetReport(ctx, sheet);
    case ReportKind::OpenPosition:
        return openPosition(ctx, sheet);
    case ReportKind::Simulation:
        return simulation(ctx, sheet);
    case ReportKind::Expenses:
        return expenses(ctx, sheet);
    }
    // Reached only for a value outside the enum, which gives an empty body.
    return {};
}

} // namespace kav
