/*
 * Builds the portfolio list grid. It reads every working sheet with its totals and sold option
 * units into rows keyed by query column names. FillPortfolioList then places those values into
 * grid columns by header name, from a saved column profile or else in query order. It can also
 * fill the two VAR columns through a scenario callback. Grid column 0 carries no data, and data
 * starts at column 1. The remaining functions answer per-header questions for the grid: dividing
 * counts, display formats, which columns are totalled and which can be edited.
 */
#include "shell/portfoliolist.h"

#include "book/sheets.h"
#include "core/database.h"
#include "core/numbertext.h"
#include "core/rounding.h"
#include "shell/columnprofiles.h"

#include <QSqlError>
#include <cmath>
#include <QSqlQuery>
#include <QSqlRecord>

namespace kav {

// ShortOpt is NULL for a sheet with no sold option rows, because SUM over no rows is NULL. The VAR
// columns are constant zeros here. `out` is cleared only after the query runs, so a failed exec
// leaves the earlier contents. An error during the read returns false with the rows read so far.
bool ReadPortfolioList(Database &db, PortfolioListRows *out, QString *error)
{
    // ShortOpt: the sheet's sold option units (its future is in Future); the VAR columns are
    // filled by the scenario when it runs.
    static const QString sql = QStringLiteral(
        "SELECT l.Symbol AS Symbol, l.Expiry AS Expiry, l.Sheet AS Sheet, l.Days AS Days, l.Market AS Market, "
        "l.CallIV AS CallIV, l.PutIV AS PutIV, l.IntRate AS IntRate, l.Balance AS Balance, "
        "l.DNeutral AS DNeutral, l.Gamma AS Gamma, l.Vega AS Vega, l.Theta AS Theta, l.Expense AS Expense, "
        "l.NetBalance AS NetBalance, l.Exposure AS Exposure, l.Equity AS Equity, l.ETraded AS ETraded, "
        "l.Future AS Future, l.Traded AS Traded, l.Prim AS Prim, l.PrimR AS PrimR, l.Stock AS Stock, "
        "l.\"SPAN Margin\" AS \"SPAN Margin\", l.FutR + l.EquR + l.CallR + l.PutR AS \"P/L Realised\", "
        "(SELECT SUM(t.Units) FROM TempSheets t WHERE t.Sheet = l.Sheet AND t.Units < 0 AND %1) AS ShortOpt, "
        "0 AS \"VAR_+\", 0 AS \"VAR_-\" "
        "FROM TempSheetList l ORDER BY l.Symbol, l.ExpSort").arg(OptionRowsOnly(QStringLiteral("t")));
    QSqlQuery q(db.sql());
    q.setForwardOnly(true);
    if (!q.exec(sql)) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    out->columns.clear();
    out->rows.clear();
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        out->columns << rec.fieldName(i);
    while (q.next()) {
        QVariantList row;
        row.reserve(rec.count());
        for (int i = 0; i < rec.count(); ++i)
            row << q.value(i);
        out->rows << row;
    }
    if (q.lastError().isValid()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    return true;
}

namespace {

// Only integer and floating types count. Bools and numeric-looking strings are shown as their
// text.
bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// A NULL value, such as ShortOpt with no sold options, shows as "0".
QString valueText(const QVariant &v)
{
    if (v.isNull())
        return QStringLiteral("0");
    if (isNumber(v))
        return numberText(v.toDouble());
    return v.toString();
}

} // namespace

PortfolioListFill FillPortfolioList(const PortfolioListRows &rows, const QString &colproForm1,
                                    const PortfolioScenario &scenario)
{
    PortfolioListFill f;
    // One extra grid column, because data columns start at 1.
    f.cols = kPortfolioListColumns + 1;
    f.rows = int(rows.rows.size()) + 1;
    f.headers = QStringList(f.cols, QString());
    f.widthsTwips = QList<int>(f.cols, -1);
    if (!colproForm1.isEmpty()) {
        for (const ColumnProfileEntry &e : ParseColumnProfile(colproForm1)) {
            // Profile positions start at 0 and move one column right. Entries that fall past the
            // last grid column are kept as their raw text in `pending`.
            const int col = e.position + 1;
            if (col >= f.cols) {
                f.pending << e.text;
                continue;
            }
            f.headers[col] = e.name;
            f.widthsTwips[col] = e.width;
        }
    } else {
        // Without a profile, the query's columns fill the grid in their own order, and any that do
        // not fit are dropped.
        for (int i = 0; i < rows.columns.size() && i + 1 < f.cols; ++i)
            f.headers[i + 1] = rows.columns[i];
    }

    // Per grid column: the query column it shows (-1: none).
    QList<int> source(f.cols, -1);
    for (int c = 1; c < f.cols; ++c)
        if (!f.headers[c].isEmpty())
            source[c] = int(rows.columns.indexOf(f.headers[c]));
    const int sheetCol = int(rows.columns.indexOf(QStringLiteral("Sheet")));
    // Index 0 is never a data column, so the `> 0` tests below mean the header is present.
    const int upCol = int(f.headers.indexOf(QStringLiteral("VAR_+")));
    const int downCol = int(f.headers.indexOf(QStringLiteral("VAR_-")));

    f.cells.reserve(rows.rows.size());
    for (const QVariantList &row : rows.rows) {
        QStringList cells(f.cols, QString());
        for (int c = 1; c < f.cols; ++c)
            if (source[c] >= 0)
                cells[c] = valueText(row[source[c]]);
        // The scenario is called once per row with its sheet name. A failure stops the fill: the
        // failing row is kept with its query values, `error` is set, and no later rows are added.
        if (scenario && (upCol > 0 || downCol > 0)) {
            double up = 0, down = 0;
            QString why;
            if (!scenario(sheetCol >= 0 ? row[sheetCol].toString() : QString(), up, down, &why)) {
                f.error = why;
                f.cells << cells;
                return f;
            }
            if (upCol > 0)
                cells[upCol] = numberText(up);
            if (downCol > 0)
                cells[downCol] = numberText(down);
        }
        f.cells << cells;
    }
    return f;
}

void DividePortfolioRow(const QStringList &headers, QStringList &cells, double divisor, QHash<int, double> *exact)
{
    if (divisor == 0)
        return;
    for (int c = 0; c < headers.size() && c < cells.size(); ++c) {
        const QString &h = headers[c];
        const bool whole = h == u"DNeutral" || h == u"Future" || h == u"Equity" || h == u"ShortOpt";
        const bool gamma = h == u"Gamma";
        if (!whole && !gamma)
            continue;
        const std::optional<double> v = numberOf(cells[c]);
        if (!v)
            continue;
        const double quotient = *v / divisor;
        cells[c] = numberText(whole ? roundHalfEven(quotient) : roundHalfEven(quotient, 2));
        if (exact && h != u"Equity")
            exact->insert(c, quotient);
    }
}

// A whole Market value gets no format and any other value gets two places. Text that is not a
// number also gets "#0.00".
QString PortfolioCellFormat(const QString &header, const QString &text)
{
    if (header == u"Market") {
        const std::optional<double> v = numberOf(text);
        return v && *v == std::trunc(*v) ? QString() : QStringLiteral("#0.00");
    }
    if (header == u"Gamma" || header == u"Traded" || header == u"ETraded")
        return QStringLiteral("#0.00");
    return {};
}

// Matches are exact and case-sensitive.
bool PortfolioListTotalled(const QString &header)
{
    static const QStringList totalled = {
        QStringLiteral("Balance"),    QStringLiteral("DNeutral"),   QStringLiteral("Gamma"),
        QStringLiteral("Vega"),       QStringLiteral("Expense"),    QStringLiteral("Theta"),
        QStringLiteral("NetBalance"), QStringLiteral("Exposure"),   QStringLiteral("Prim"),
        QStringLiteral("PrimR"),      QStringLiteral("Equity"),     QStringLiteral("Future"),
        QStringLiteral("Stock"),      QStringLiteral("SPAN Margin"), QStringLiteral("P/L Realised"),
        QStringLiteral("ShortOpt"),   QStringLiteral("VAR_+"),      QStringLiteral("VAR_-")};
    return totalled.contains(header);
}

// Any header not named here falls back to "##0".
QString PortfolioTotalFormat(const QString &header)
{
    if (header == u"Gamma")
        return QStringLiteral("#0.00");
    if (header == u"Exposure")
        return QStringLiteral("#0.####");
    if (header == u"SPAN Margin")
        return QStringLiteral("#0.##");
    return QStringLiteral("##0");
}

// CallIV and PutIV can be edited only when commonIV is on. Days, Market and IntRate can always be
// edited.
bool PortfolioListEditable(const QString &header, bool commonIV)
{
    if (header == u"Days" || header == u"Market" || header == u"IntRate")
        return true;
    return commonIV && (header == u"CallIV" || header == u"PutIV");
}

} // namespace kav
