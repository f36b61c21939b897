/*
 * Turns the user's strike-list settings into the grid's SQL, reads one query's rows and lays them
 * out as grid text, with no widget involved. BuildStrikeQueries makes the three queries that
 * SheetWindowState keeps, and StrikeQueryToUse picks one of them. ReadStrikeRows runs that query
 * with the sheet bound, and FillStrikeGrid maps the rows onto headers from the column profile,
 * scaling a few columns by the sheet's currency divisor. setColNumbers, StrikeColumnFormat and
 * StrikeColumnHiddenByName then work from the fill's headers alone.
 */
#include "shell/strikegrid.h"

#include "core/database.h"
#include "core/numbertext.h"
#include "core/settingsvalues.h"
#include "core/sqlitestatement.h"
#include "shell/columnprofiles.h"
#include "store/schema.h"


namespace kav {

namespace {

// Every column of the sheet's strike rows, in table order. The future and equity rows show the
// units of the sheet's own `Future` and `Equity`: the copy they carry is made when the sheet is
// opened and would go stale when a booking moves or closes the position while it is shown.
QString strikeRowsOfSheet()
{
    // The correlated subquery reads the sheet's TempSheetList row, and coalesce falls back to the
    // row's own Units when that row or its value is missing.
    static const QString units = QStringLiteral(
        "CASE WHEN C_P = 'F' THEN coalesce((SELECT l.Future FROM TempSheetList l WHERE l.Sheet = TempSheets.Sheet), "
        "Units) WHEN C_P = 'E' THEN coalesce((SELECT l.Equity FROM TempSheetList l WHERE l.Sheet = TempSheets.Sheet), "
        "Units) ELSE Units END AS Units");
    QStringList columns;
    // Columns keep schema order, and only Units is replaced by the computed expression; every
    // other column is selected quoted as it stands.
    for (const QString &c : schema::table(QStringLiteral("TempSheets")).columnNames())
        columns << (c == QLatin1String("Units") ? units : schema::quoted(c));
    // The outer SELECT lets the sheet filter, the settings filter and "Units <> 0" all see the
    // computed Units rather than the stored copy.
    return QStringLiteral("SELECT * FROM (SELECT %1 FROM TempSheets) WHERE Sheet = ?").arg(columns.join(u','));
}

} // namespace

StrikeQueries BuildStrikeQueries(const Settings &s)
{
    // Strike > 0 keeps the option rows. For example, intShowEQ = 1 with intShowFUT = 0 keeps
    // options plus rows whose C_P begins with E, and both set to 1 adds no filter.
    QString filter;
    if (s.intShowEQ == 1 && s.intShowFUT == 1)
        filter.clear();
    else if (s.intShowEQ == 1)
        filter = QStringLiteral(" AND (Strike > 0 OR C_P LIKE 'E%')");
    else if (s.intShowFUT == 1)
        filter = QStringLiteral(" AND (Strike > 0 OR C_P LIKE 'F%')");
    else
        filter = QStringLiteral(" AND Strike > 0");

    QString order = QStringLiteral(" ORDER BY Strike, C_P");
    // OrderByOptType puts C_P first and OrderByOptDESC makes C_P descend, so both set gives "
    // ORDER BY C_P DESC, Strike".
    if (s.intOrderByOptType == 1 && s.intOrderByOptDESC == 1)
        order = QStringLiteral(" ORDER BY C_P DESC, Strike");
    else if (s.intOrderByOptType == 1)
        order = QStringLiteral(" ORDER BY C_P, Strike");
    else if (s.intOrderByOptDESC == 1)
        order = QStringLiteral(" ORDER BY Strike, C_P DESC");

    const QString base = strikeRowsOfSheet() + filter;
    StrikeQueries q;
    // The traded query holds two "?" (its own sheet and TempTrack's), and ReadStrikeRows binds the
    // sheet to both.
    q.strStrikeQueryAll = base + order;
    q.strStrikeQueryOpen = base + QStringLiteral(" AND Units <> 0") + order;
    // A strike and kind with trades: the trade's strike and the first letter of its F_O.
    q.strStrikeQueryTraded = base
                             + QStringLiteral(" AND (Strike, upper(substr(C_P, 1, 1))) IN (SELECT Strike, "
                                              "upper(substr(F_O, 1, 1)) FROM TempTrack WHERE Sheet = ?)")
                             + order;
    return q;
}

QString StrikeQueryToUse(const StrikeQueries &q, int intShowStrikeList)
{
    // A default StrikeQueries has all three strings empty, so this returns "" until
    // BuildStrikeQueries has filled it.
    const QStringList order = intShowStrikeList == 1
                                  ? QStringList{q.strStrikeQueryOpen, q.strStrikeQueryTraded, q.strStrikeQueryAll}
                                  : QStringList{q.strStrikeQueryTraded, q.strStrikeQueryAll};
    for (const QString &sql : order)
        if (!sql.isEmpty())
            return sql;
    return {};
}

bool ReadStrikeRows(Database &db, const QString &sql, const QString &sheet, StrikeRows *out, QString *error)
{
    out->columns.clear();
    out->rows.clear();
    // Straight on the database handle: this runs at every refresh of the shown sheet.
    SqliteStatement q;
    // On a prepare failure, `out` is left cleared and the error comes from prepare.
    if (!q.prepare(db.handle(), sql.toUtf8().constData(), error))
        return false;
    // Counts every "?" in the text and binds the same sheet to each, so the queries need no
    // separate parameter lists.
    for (int i = 1, n = int(sql.count(u'?')); i <= n; ++i)
        q.bind(i, sheet);
    // Names are taken before stepping, so `columns` is filled even when no row matches.
    const int n = q.columnCount();
    for (int i = 0; i < n; ++i)
        out->columns << q.columnName(i);
    while (q.next()) {
        QVariantList row;
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row << q.value(i);
        out->rows.append(std::move(row));
    }
    // Checked after the loop, so a failed step returns false; the rows read before it stay in
    // `out`.
    if (!q.ok()) {
        if (error)
            *error = q.error();
        return false;
    }
    return true;
}

namespace {

// Only these numeric types are scaled and written through numberText; any other value, text
// included, is shown by toString.
bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

} // namespace

StrikeGridFill FillStrikeGrid(const StrikeRows &rows, const QString &colpro, double currencydivide)
{
    StrikeGridFill f;
    // Example: 20 row columns and 5 rows give 23 grid columns and 6 grid rows, the extra row being
    // the header row.
    f.cols = int(rows.columns.size()) + lngStrikeGridColOffset;
    f.rows = int(rows.rows.size()) + 1;
    f.headers = QStringList(f.cols, QString());
    f.widthsTwips = QList<int>(f.cols, -1);
    f.headers[0] = QStringLiteral("UnH");
    f.headers[1] = QStringLiteral("LIV");
    f.headers[2] = QStringLiteral("UnHQty");
    // UnHQty keeps -1, so its width is left as the grid has it.
    f.widthsTwips[0] = 800;
    f.widthsTwips[1] = 800;

    if (!colpro.isEmpty()) {
        for (const ColumnProfileEntry &entry : ParseColumnProfile(colpro)) {
            // Profile position j goes to grid column j + 3; an entry past the last column is kept
            // as its raw text in `pending`.
            const int col = entry.position + lngStrikeGridColOffset;
            if (col >= f.cols) {
                f.pending << entry.text;
                continue;
            }
            f.headers[col] = entry.name;
            f.widthsTwips[col] = entry.width;
        }
    } else {
        // Without a profile, every value column is headed by the rows' own name in query order.
        for (int j = 0; j < rows.columns.size(); ++j) {
            f.headers[j + lngStrikeGridColOffset] = rows.columns[j];
            f.widthsTwips[j + lngStrikeGridColOffset] = 10;
        }
    }

    // Per grid column: the rows' column it shows and its divisor (0: shown as read).
    enum class Scale { None, ByDivide, By100, By100Divide };
    QList<int> source(f.cols, -1);
    QList<Scale> scale(f.cols, Scale::None);
    for (int c = 0; c < f.cols; ++c) {
        const QString &h = f.headers[c];
        if (h.isEmpty())
            continue;
        // The first rows' column matching the header in any case is the source. This holds for the
        // three working headers too, so they must also name columns of the rows.
        for (int i = 0; i < rows.columns.size(); ++i)
            if (rows.columns[i].compare(h, Qt::CaseInsensitive) == 0) {
                source[c] = i;
                break;
            }
        if (h.compare(QLatin1String("Units"), Qt::CaseInsensitive) == 0
            || h.compare(QLatin1String("DVal"), Qt::CaseInsensitive) == 0)
            scale[c] = Scale::ByDivide;
        else if (h.compare(QLatin1String("Gamma"), Qt::CaseInsensitive) == 0)
            scale[c] = Scale::By100;
        else if (h.compare(QLatin1String("GVal"), Qt::CaseInsensitive) == 0)
            scale[c] = Scale::By100Divide;
    }

    // A zero divisor counts as 1. Example: GVal 250 with currencydivide 10 shows 250 / (100 x 10)
    // = 0.25.
    const double divide = currencydivide == 0 ? 1 : currencydivide;
    f.cells.reserve(rows.rows.size());
    for (const QVariantList &row : rows.rows) {
        QStringList cells(f.cols, QString());
        for (int c = 0; c < f.cols; ++c) {
            // Empty headers, unset profile slots among them, keep an empty cell and need no
            // source.
            if (f.headers[c].isEmpty())
                continue;
            // The failing row is appended with the cells filled so far and the fill ends; later
            // rows are dropped. With no rows at all, this error is never reported.
            if (source[c] < 0) {
                f.error = QStringLiteral("Item cannot be found in the collection corresponding to the requested name: ")
                          + f.headers[c];
                f.cells.append(cells);
                return f;
            }
            const QVariant &v = row[source[c]];
            // A NULL shows "0" whatever the column's scaling.
            if (v.isNull()) {
                cells[c] = QStringLiteral("0");
                continue;
            }
            if (!isNumber(v)) {
                cells[c] = v.toString();
                continue;
            }
            double d = v.toDouble();
            switch (scale[c]) {
            case Scale::None:
                break;
            case Scale::ByDivide:
                d /= divide;
                break;
            case Scale::By100:
                d /= 100;
                break;
            case Scale::By100Divide:
                d /= 100 * divide;
                break;
            }
            cells[c] = numberText(d);
        }
        f.cells.append(std::move(cells));
    }
    return f;
}

void setColNumbers(const QStringList &headers, StrikeColumns &k)
{
    // Each name maps to a member pointer, so one loop can store any known column's position.
    const std::pair<const char *, int StrikeColumns::*> known[] = {
        {"strike", &StrikeColumns::intColStrike},     {"c_p", &StrikeColumns::intColC_P},
        {"units", &StrikeColumns::intColUnits},       {"traded", &StrikeColumns::intColTraded},
        {"price", &StrikeColumns::intColPrice},       {"iv", &StrikeColumns::intColIV},
        {"delta", &StrikeColumns::intColDelta},       {"gamma", &StrikeColumns::intColGamma},
        {"theta", &StrikeColumns::intColTheta},       {"vega", &StrikeColumns::intColVega},
        {"rho", &StrikeColumns::intColRho},           {"dval", &StrikeColumns::intColDVal},
        {"gval", &StrikeColumns::intColGVal},         {"tval", &StrikeColumns::intColTVal},
        {"vval", &StrikeColumns::intColVVal},         {"rval", &StrikeColumns::intColRVal},
        {"dneutral", &StrikeColumns::intColDNeutral}, {"gneutral", &StrikeColumns::intColGNeutral},
    };
    for (int c = 0; c < headers.size(); ++c) {
        const QString h = headers[c].toLower();
        // There is no break, so a later header with the same name overwrites an earlier one; names
        // that never appear leave their fields unchanged.
        for (const auto &[name, field] : known)
            if (h == QLatin1String(name))
                k.*field = c;
    }
}

QString StrikeColumnFormat(const QString &header, double dblPrecisionPrice)
{
    const QString h = header.toLower();
    if (h == QLatin1String("strike") || h == QLatin1String("iv") || h == QLatin1String("gamma")
        || h == QLatin1String("theta") || h == QLatin1String("vega") || h == QLatin1String("rho")
        || h == QLatin1String("gval"))
        return QStringLiteral("#0.00");
    if (h == QLatin1String("traded"))
        return QStringLiteral("#0.0000");
    // The price precision chooses the decimals: 0.05 gives "#0.00", while 0.01 or 5 gives
    // "#0.0000".
    if (h == QLatin1String("price"))
        return dblPrecisionPrice > 2 || dblPrecisionPrice < 0.05 ? QStringLiteral("#0.0000") : QStringLiteral("#0.00");
    if (h == QLatin1String("delta"))
        return QStringLiteral("#0.0");
    if (h == QLatin1String("dval") || h == QLatin1String("tval") || h == QLatin1String("vval")
        || h == QLatin1String("rval") || h == QLatin1String("dneutral") || h == QLatin1String("gneutral"))
        return QStringLiteral("#0");
    return {};
}

bool StrikeColumnHiddenByName(const QString &header)
{
    static const QStringList names = {"rval", "rho",   "dneutral", "gneutral", "sheet", "symbol", "expsort",
                                      "token", "ltp",  "liv",      "tiv",      "unh",   "unhqty"};
    // Comparison is in lower case, so "Rho" and "RHO" are both hidden, and an empty header counts
    // as hidden.
    return header.isEmpty() || names.contains(header.toLower());
}

} // namespace kav
