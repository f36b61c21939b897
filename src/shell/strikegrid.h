#pragma once

#include "shell/sheetwindowstate.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace kav {

class Database;
struct Settings;

// What the strike grid shows, worked out without the grid: the three row queries, the rows of
// one query, the headers, widths and cell texts of a fill, the column positions and formats.

// Three working columns ("UnH", "LIV", "UnHQty") stand before the value columns.
inline constexpr int lngStrikeGridColOffset = 3;
// From this column on, columns with an empty header or a name of StrikeColumnHiddenByName are
// hidden after a fill.
inline constexpr int kFirstColumnHiddenByName = lngStrikeGridColOffset + 10;

// The row queries by [ShowEQ], [ShowFUT], [OrderByOptType] and [OrderByOptDESC]. The sheet id is
// bound to every "?" of a query.
StrikeQueries BuildStrikeQueries(const Settings &settings);

// The query a fill uses: the open rows with [ShowStrikeList] = 1, else the traded rows; an empty
// query falls back to the next, the last being all rows. Empty when none is built.
QString StrikeQueryToUse(const StrikeQueries &queries, int intShowStrikeList);

// The rows of one query: column names in query order and one value list per row.
struct StrikeRows {
    QStringList columns;
    QList<QVariantList> rows;
};
bool ReadStrikeRows(Database &db, const QString &sql, const QString &sheet, StrikeRows *out,
                    QString *error = nullptr);

// One fill of the grid: size, header and width of every grid column (width in twips, -1 to leave
// it) and the texts of every data row. A profile entry beyond the last column is not placed but
// listed in `pending`. A header that names no column of the rows stops the fill there: `error`
// says so and `cells` holds what was filled until then.
struct StrikeGridFill {
    int cols = 0;
    int rows = 1;
    QStringList headers;
    QList<int> widthsTwips;
    QList<QStringList> cells;
    QStringList pending;
    QString error;
};

// Headers from the column profile `colproStrikeList` ("Name|Width," entries, position j going to
// column j + 3) or, without one, from the rows' columns (width 10 twips). A missing value shows
// "0"; "Units" and "DVal" are divided by `currencydivide`, "Gamma" by 100 and "GVal" by 100 x
// `currencydivide`, so that it reads as the sheet's Gamma box does.
StrikeGridFill FillStrikeGrid(const StrikeRows &rows, const QString &colproStrikeList, double currencydivide);

// Stores the column of every known header (compared in lower case; a later column wins).
void setColNumbers(const QStringList &headers, StrikeColumns &columns);

// The display format of a column by its header (any case); "" for none.
QString StrikeColumnFormat(const QString &header, double dblPrecisionPrice);

// Headers that the grid hides from column kFirstColumnHiddenByName on (any case); empty too.
bool StrikeColumnHiddenByName(const QString &header);

} // namespace kav
