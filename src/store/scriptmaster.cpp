/*
 * Reads and changes the ScriptMaster table of per-symbol lot sizes and margins, and checks the
 * working sheet list for symbols in use. Each public function first clears the caller's error
 * text, then runs one statement through `run`, which prepares it, binds the values by position in
 * placeholder order and executes it, handing any driver error to `fail`. Rows are read back by
 * column position, so `kSelect` and `rowFrom` must keep the same column order. New rows go through
 * RowInserter, and updates convert typed text with schema::coerce before any statement runs.
 */
#include "store/scriptmaster.h"

#include "core/database.h"
#include "store/schema.h"
#include "core/failure.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

namespace kav {

namespace {


// The error pointer may be null when the caller does not want the text. Clearing it on entry means
// a call that succeeds leaves no text behind from an earlier failure.
void clear(QString *error)
{
    if (error)
        error->clear();
}

// Prepares and runs one statement with its bound values.
bool run(QSqlQuery &q, const QString &sql, const QVariantList &values, QString *error)
{
    // Values bind by position: values[0] fills the first "?", so callers must list them in
    // placeholder order.
    if (!q.prepare(sql))
        return fail(error, q.lastError().text());
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    if (!q.exec())
        return fail(error, q.lastError().text());
    return true;
}

// Columns are read by index in the order `kSelect` names them: Symbol is 0, LotSize is 1, and so
// on through SecondLine at 5.
ScriptMasterRow rowFrom(const QSqlQuery &q)
{
    ScriptMasterRow r;
    r.Symbol = q.value(0).toString();
    r.LotSize = q.value(1).toInt();
    r.ExpMargin = q.value(2).toDouble();
    r.FutMargin = q.value(3).toDouble();
    r.OptMargin = q.value(4).toDouble();
    r.SecondLine = q.value(5).toDouble();
    return r;
}

const QString kSelect = QStringLiteral(
    "SELECT Symbol, LotSize, ExpMargin, FutMargin, OptMargin, SecondLine FROM ScriptMaster");

} // namespace

// The table is built once, on the first call. The lookup is exact and case-sensitive: "GOLD" finds
// its entry, while "gold" or " GOLD" gives nullopt.
std::optional<int16_t> commodityLotSize(const QString &symbol)
{
    static const QHash<QString, int16_t> lots = {
        {QStringLiteral("ALUMINIUM"), 5000}, {QStringLiteral("ALUMINI"), 1000},
        {QStringLiteral("COPPER"), 1000},    {QStringLiteral("COPPERM"), 250},
        {QStringLiteral("CRUDEOIL"), 100},   {QStringLiteral("CRUDEOILM"), 10},
        {QStringLiteral("GOLD"), 100},       {QStringLiteral("GOLDM"), 10},
        {QStringLiteral("GOLDGUINEA"), 1},   {QStringLiteral("GOLDPETAL"), 1},
        {QStringLiteral("WTICRUDE"), 100},   {QStringLiteral("LEAD"), 5000},
        {QStringLiteral("LEADMINI"), 1000},  {QStringLiteral("NICKEL"), 250},
        {QStringLiteral("NICKELM"), 100},    {QStringLiteral("SILVER"), 30},
        {QStringLiteral("SILVERM"), 5},      {QStringLiteral("SILVERMIC"), 1},
        {QStringLiteral("ZINC"), 5000},      {QStringLiteral("ZINCMINI"), 1000},
        {QStringLiteral("BRCRUDE"), 100},    {QStringLiteral("WTICRUDEM"), 10},
    };
    const auto it = lots.constFind(symbol);
    if (it == lots.constEnd())
        return std::nullopt;
    return *it;
}

bool InsertScriptMaster(Database &db, const QString &symbol, int16_t lotSize, double expMargin, double futMargin,
                        double optMargin, double secondLine, QString *error)
{
    clear(error);
    // A symbol found in the commodity table overrides the caller's lot size, and any other symbol
    // keeps it. For "gold" with lotSize 50 the lookup misses because letter case counts, so 50 is
    // stored under "GOLD".
    const int16_t lot = commodityLotSize(symbol).value_or(lotSize);
    // A new prepared insert is made on each call, and it coerces each value to its column before
    // binding.
    RowInserter ins(db, schema::table(QStringLiteral("ScriptMaster")));
    return ins.insert({symbol.toUpper(), int(lot), expMargin, futMargin, optMargin, secondLine}, error);
}

bool scriptMasterHasSymbol(Database &db, const QString &symbol, QString *error)
{
    clear(error);
    QSqlQuery q = db.query();
    // `Symbol` compares without letter case (its collation); "=" keeps "%" and "_" literal.
    if (!run(q, QStringLiteral("SELECT 1 FROM ScriptMaster WHERE Symbol = ? LIMIT 1"), {symbol}, error))
        return false;
    // A matching row gives true. No row, or a failed query, gives false, and only the error text
    // tells these two cases apart.
    return q.next();
}

std::optional<ScriptMasterRow> findScriptMaster(Database &db, const QString &symbol, QString *error)
{
    clear(error);
    QSqlQuery q = db.query();
    // Symbol compares without letter case, so rows that differ only in case could all match.
    // Ordering by Symbol and taking one row makes the choice repeatable.
    if (!run(q, kSelect + QStringLiteral(" WHERE Symbol = ? ORDER BY Symbol LIMIT 1"), {symbol}, error))
        return std::nullopt;
    if (!q.next())
        return std::nullopt;
    return rowFrom(q);
}

QList<ScriptMasterRow> scriptMasterRows(Database &db, QString *error)
{
    clear(error);
    QList<ScriptMasterRow> rows;
    QSqlQuery q = db.query();
    // This is set before the query runs, so the driver can step through the rows without keeping
    // earlier ones.
    q.setForwardOnly(true);
    if (!run(q, kSelect + QStringLiteral(" ORDER BY Symbol"), {}, error))
        return rows;
    while (q.next())
        rows.append(rowFrom(q));
    return rows;
}

bool updateScriptMaster(Database &db, const QString &symbol, const QString &lotSize, const QString &expMargin,
                        const QString &futMargin, const QString &optMargin, const QString &secondLine,
                        QString *error)
{
    clear(error);
    const TableDef &def = schema::table(QStringLiteral("ScriptMaster"));
    const QStringList names = {QStringLiteral("LotSize"), QStringLiteral("ExpMargin"), QStringLiteral("FutMargin"),
                               QStringLiteral("OptMargin"), QStringLiteral("SecondLine")};
    const QStringList texts = {lotSize, expMargin, futMargin, optMargin, secondLine};
    QVariantList values;
    for (int i = 0; i < names.size(); ++i) {
        // Each text is trimmed and converted to its column's stored form. The first refusal
        // returns before the UPDATE runs, so no column changes and the error holds the reason.
        const auto v = schema::coerce(*def.column(names[i]), texts[i].trimmed(), error);
        if (!v)
            return false;
        values << *v;
    }
    // The symbol goes last, after the five SET values, to fill the WHERE placeholder.
    values << symbol;
    QSqlQuery q = db.query();
    return run(q,
               QStringLiteral("UPDATE ScriptMaster SET LotSize = ?, ExpMargin = ?, FutMargin = ?, OptMargin = ?, "
                              "SecondLine = ? WHERE Symbol = ?"),
               values, error);
}

bool deleteScriptMaster(Database &db, const QString &symbol, QString *error)
{
    clear(error);
    QSqlQuery q = db.query();
    // A symbol with no row still succeeds, because deleting nothing is not an error.
    return run(q, QStringLiteral("DELETE FROM ScriptMaster WHERE Symbol = ?"), {symbol}, error);
}

bool deleteAllScriptMaster(Database &db, QString *error)
{
    clear(error);
    QSqlQuery q = db.query();
    return run(q, QStringLiteral("DELETE FROM ScriptMaster"), {}, error);
}

bool workingSheetUsesSymbol(Database &db, const QString &symbol, QString *error)
{
    clear(error);
    QSqlQuery q = db.query();
    // This queries the working sheet list, not ScriptMaster. False covers both "no such sheet" and
    // a failed query.
    if (!run(q, QStringLiteral("SELECT 1 FROM TempSheetList WHERE Symbol = ? LIMIT 1"), {symbol}, error))
        return false;
    return q.next();
}

bool workingSheetsExist(Database &db, QString *error)
{
    clear(error);
    QSqlQuery q = db.query();
    if (!run(q, QStringLiteral("SELECT 1 FROM TempSheetList LIMIT 1"), {}, error))
        return false;
    return q.next();
}

} // namespace kav
