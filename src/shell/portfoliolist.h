#pragma once

#include <QList>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace kav {

class Database;

// What the portfolio list (`Form1`) shows, worked out without the grid: the query of the working
// sheets, the headers and texts of a fill, the lot-size divisions and formats of its figures.

// The query's 28 columns, in order, are the names of the SheetList column profile.
inline constexpr int kPortfolioListColumns = 28;

// The list's rows: the query's column names and one value list per sheet, ordered by Symbol,
// then ExpSort.
struct PortfolioListRows {
    QStringList columns;
    QList<QVariantList> rows;
};
bool ReadPortfolioList(Database &db, PortfolioListRows *out, QString *error = nullptr);

// The two scenario values of a sheet for "VAR_+" and "VAR_-"; false with the reason on failure.
using PortfolioScenario = std::function<bool(const QString &sheet, double &up, double &down, QString *error)>;

// One fill of the grid: column 0 is the fixed, empty column; grid column c > 0 has header
// `headers[c]` and width `widthsTwips[c]` (-1 to leave it as it is). `cells[r][c]` is the text
// of data row r + 1; a header that names no query column leaves its cells empty. A profile
// entry beyond the last column is listed in `pending`, not placed.
struct PortfolioListFill {
    int cols = kPortfolioListColumns + 1;
    int rows = 1;
    QStringList headers;
    QList<int> widthsTwips;
    QList<QStringList> cells;
    QStringList pending;
    QString error; // a scenario that failed; the cells are filled up to its row
};

// Headers from `colproForm1` (entry k to column k + 1) or, without a profile, the query's
// columns. A number shows as its plain text, Null as "0", anything else as its text. With a
// scenario, VAR_+ and VAR_- take its values; otherwise they show the query's 0.
PortfolioListFill FillPortfolioList(const PortfolioListRows &rows, const QString &colproForm1,
                                    const PortfolioScenario &scenario = {});

// The lot-size division of one row: with `divisor` (1000 for a currency sheet, ...) the cells
// under DNeutral, Future, Equity and ShortOpt become whole numbers and Gamma's two decimals.
// `headers` are the grid's, `cells` the row's texts; a text that is no number stays. `exact`
// gets, by column, the unrounded quotient of each divided cell for the totals to add, but for
// Equity, whose units count whole at each sheet as the sheet window's symbol totals count them.
void DividePortfolioRow(const QStringList &headers, QStringList &cells, double divisor,
                        QHash<int, double> *exact = nullptr);

// The display format of a figure: Market as a whole number when it is one, else "#0.00";
// Gamma, Traded and ETraded "#0.00"; "" (as it is) for the rest.
QString PortfolioCellFormat(const QString &header, const QString &text);

// The columns the totals rows sum.
bool PortfolioListTotalled(const QString &header);

// The format of a totals cell: the figures of its rows read alike in their total (Gamma with two
// decimals, Exposure with its crores' four, the SPAN margin with its paise); whole for the rest.
QString PortfolioTotalFormat(const QString &header);

// The columns the list lets the user type into: Days, Market and IntRate, and CallIV and PutIV
// while every strike takes the sheet's volatility (`commonIV`).
bool PortfolioListEditable(const QString &header, bool commonIV);

} // namespace kav
