/*
 * Declares every table the program's SQLite database holds, with typed columns, indexes and
 * primary keys, and turns those declarations into SQL. SQLite itself stores any value in any
 * column, so each column type becomes a CHECK constraint. coerce converts each incoming value to
 * the declared type first, so RowInserter binds only values the checks will accept.
 * createMissingTables walks tables() in order and creates each absent table with its indexes
 * inside one transaction, adding the default row for SETTINGS and UserPassword. Tables that
 * already exist are left as they stand.
 */
#include "store/schema.h"

#include "core/database.h"
#include "core/rounding.h"

#include <QDateTime>
#include <QSqlError>

#include <cmath>
#include <limits>

namespace kav {

// Matches case-insensitively, as SQLite does for column names; the first match wins, and -1 means
// there is no such column.
int TableDef::columnIndex(const QString &name) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

const ColumnDef *TableDef::column(const QString &name) const
{
    const int i = columnIndex(name);
    // The pointer points into `columns` and stays valid as long as this TableDef lives; the
    // TableDefs from tables() live for the whole run.
    return i < 0 ? nullptr : &columns[i];
}

QStringList TableDef::columnNames() const
{
    QStringList names;
    for (const auto &c : columns)
        names << c.name;
    return names;
}

namespace schema {

namespace {

// Short builders keep the layouts below readable; only text takes a width, and the others pass no
// size.
ColumnDef text(const QString &n, int size) { return {n, ColumnType::Text, size}; }
ColumnDef memo(const QString &n) { return {n, ColumnType::Memo}; }
ColumnDef i16(const QString &n) { return {n, ColumnType::Int16}; }
ColumnDef i32(const QString &n) { return {n, ColumnType::Int32}; }
ColumnDef i64(const QString &n) { return {n, ColumnType::Int64}; }
ColumnDef cur(const QString &n) { return {n, ColumnType::Currency}; }
ColumnDef dbl(const QString &n) { return {n, ColumnType::Double}; }
ColumnDef when(const QString &n) { return {n, ColumnType::DateTime}; }

// Width of the text columns whose width the layout leaves open: the old engine's default.
constexpr int kOpenTextWidth = 255;

// The column order is the order in which RowInserter binds values, so rows for SheetList and
// TempSheetList must list their values in exactly this order.
QList<ColumnDef> sheetListColumns()
{
    // ExpFuture, ExpEquity and ExpOptions add up many small charges, so they keep their fractions.
    // The summary figures are money or units times prices: a desk's book passes 2^31 rupees.
    return {text("Sheet", 50), i64("Balance"), i64("Expense"), cur("Market"), cur("CallIV"), cur("PutIV"),
            i64("DNeutral"), i64("Delta"), cur("Gamma"), i64("Vega"), i64("Theta"), i64("Rho"),
            i32("Future"), cur("Traded"), i32("Equity"), cur("ETraded"), i64("FutR"), i64("EquR"),
            i64("CallR"), i64("PutR"), i64("FutU"), i64("EquU"), i64("CallU"), i64("PutU"),
            dbl("ExpFuture"), dbl("ExpEquity"), dbl("ExpOptions"), text("Expiry", 50),
            text("CreatedOn", 50), text("Name", 50), i32("Below"), i32("Above"), cur("PriceDiff"),
            cur("IntRate"), cur("Days"), i64("Prim"), i64("PrimR"), i64("Stock"), text("Symbol", 50),
            i32("ExpSort"), cur("SPAN Margin"), cur("Exposure"), cur("Exposure Margin"),
            i64("NetBalance")};
}

QList<ColumnDef> strikeRowColumns()
{
    return {cur("Strike"), text("C_P", 20), i32("Units"), cur("Traded"), cur("Price"), cur("IV"),
            cur("Delta"), cur("Gamma"), cur("Theta"), cur("Vega"), cur("Rho"), cur("DVal"),
            cur("GVal"), cur("TVal"), cur("VVal"), cur("RVal"), dbl("DNeutral"), dbl("GNeutral"),
            text("Sheet", 50), cur("LTP"), cur("TIV"), i16("LIV"), i16("UnH"), i32("UnHQty"),
            i32("Token"), text("Symbol", 50), i32("ExpSort")};
}

QList<ColumnDef> trackColumns()
{
    return {text("Dated", 50), text("F_O", 20), cur("Strike"), i32("Units"), dbl("Traded"),
            i64("TradeNo"), text("TradeNum", 50), when("Timed"), i32("DatedSort"), i32("Units_CF"),
            text("Sheet", 50), text("Exchange", 50),
            // What the booking added to the sheet's expenses (null in rows booked before it was
            // kept): a reversal takes back exactly that.
            dbl("Charge")};
}

QList<ColumnDef> removedTradeColumns()
{
    // As wide as the history's own values, whatever width an older file gave them there.
    return {memo("Dated"), memo("F_O"), i64("TradeNo"), memo("TradeNum"), memo("Exchange"), memo("Sheet")};
}

QList<ColumnDef> chargesColumns()
{
    QList<ColumnDef> cols;
    // Groups form the outer loop and charges the inner one, giving 5 × 8 = 40 double columns named
    // charge then group: TC_F, SD_F through CARRYFW_F, then TC_O_SP and so on, followed by BASE,
    // Exchange and StartDate.
    const QStringList groups = {"_F", "_O_SP", "_O_P", "_E_SQUP", "_E_CARRYFW"};
    const QStringList charges = {"TC", "SD", "IPF", "TOC", "STT", "BROK", "ST", "CARRYFW"};
    for (const auto &g : groups)
        for (const auto &c : charges)
            cols << dbl(c + g);
    cols << dbl("BASE") << text("Exchange", 50) << i32("StartDate");
    return cols;
}

QList<ColumnDef> simColumns()
{
    // Fifteen currency columns followed by Sheet; SimMin and TempSim share this layout.
    QList<ColumnDef> cols;
    for (const char *n : {"Market", "Today", "DN_Today", "D_Today", "G_Today", "T_Today", "V_Today",
                          "R_Today", "Expiry", "DN_Expiry", "D_Expiry", "G_Expiry", "T_Expiry",
                          "V_Expiry", "R_Expiry"})
        cols << cur(n);
    cols << text("Sheet", 50);
    return cols;
}

QList<TableDef> buildTables()
{
    // The same index names serve both tables; physicalIndexName prefixes each with its table name,
    // so the database sees distinct indexes.
    const QList<IndexDef> sheetListIdx = {{kPkSheet, {"Sheet"}, true}, {kPkToken, {"Above"}, false}};
    const QList<IndexDef> sheetsIdx = {{kPkSheet, {"Sheet", "Strike", "C_P"}, true},
                                       {kPkToken, {"Token"}, false}};
    QList<TableDef> t;
    // Each saved table has a Temp twin with the same columns, and only the twins get indexes here.
    t.append({"SheetList", sheetListColumns(), {}, {}});
    t.append({"TempSheetList", sheetListColumns(), sheetListIdx, {}});
    t.append({"Sheets", strikeRowColumns(), {}, {}});
    t.append({"TempSheets", strikeRowColumns(), sheetsIdx, {}});
    t.append({"TempSheet", strikeRowColumns(), {}, {}});
    t.append({"Track", trackColumns(), {}, {}});
    t.append({"TempTrack", trackColumns(),
              {{kIxDatedTradeNo, {"Dated", "TradeNo"}, false},
               {kIxSheetDatedTradeNo, {"Sheet", "Dated", "TradeNo"}, false}},
              {}});
    t.append({"SETTINGS",
              {memo("NSEDPATH"), memo("NSEEPATH"), memo("BSEDPATH"), memo("BSEEPATH"), memo("NSEDFORMAT"),
               memo("NSEEFORMAT"), memo("BSEDFORMAT"), memo("BSEEFORMAT"), text("GETONLINEPRICE", 5),
               i32("GETONLINEPRICEDELAY"), text("LOADONLINETRADE", 5), i32("LOADONLINETRADEDELAY"),
               memo("SERVERIP"), i32("SERVERPORT"), text("SENDTOADMIN", 5), i32("SENDTOADMINDELAY"),
               text("ADMINIP", 20), i32("ADMINPORT"), memo("SPANEXEPATH")},
              {}, {}});
    t.append({"ScriptMaster",
              {text("Symbol", 50), i16("LotSize"), dbl("ExpMargin"), dbl("FutMargin"), dbl("OptMargin"),
               dbl("SecondLine")},
              {}, {}});
    // Five columns of NSEContract are made NOT NULL; Token is also the primary key, so inserting a
    // duplicate token fails.
    ColumnDef token = i32("Token");
    token.notNull = true;
    ColumnDef symbol = text("SYMBOL", 20);
    symbol.notNull = true;
    ColumnDef expSort = i32("ExpSort");
    expSort.notNull = true;
    ColumnDef strike = i32("Strike");
    strike.notNull = true;
    ColumnDef opt = text("Opt", 10);
    opt.notNull = true;
    // Tokens are looked up by instrument (symbol, expiry, strike) for every sheet and strike row.
    t.append({"NSEContract", {token, symbol, expSort, strike, opt, i32("CLOSEPRICE"), i32("LTP"), i32("WAP")},
              {{QStringLiteral("IX_instrument"), {"SYMBOL", "ExpSort", "Strike"}, false}}, {"Token"}});
    t.append({"UserPassword", {text("User", 50), memo("Password")}, {}, {}});
    t.append({"CHARGES", chargesColumns(), {}, {}});
    // An expense row's key is its sheet's name with "|", the kind and "|B" or "|S" after it.
    t.append({"TempExp",
              {memo("DATED"), cur("BROK"), cur("ST"), cur("SD"), cur("TC"), cur("TOC"), cur("IPF"),
               cur("STT"), cur("TOT"), text("Sheet", 50 + kExpenseKeyTail)},
              {}, {}});
    t.append({"MarginReport",
              {text("Date", kOpenTextWidth), text("Sheet", 50), text("Expiry", kOpenTextWidth), dbl("Prim"),
               dbl("PrimR"), dbl("Stock"), text("Symbol", kOpenTextWidth), i32("ExpSort"), dbl("SPAN Margin"),
               dbl("Exposure"), dbl("Exposure Margin"), dbl("Addition Margin"), text("DateSort", 8)},
              {}, {}});
    t.append({"NetPosition",
              {text("Symbol", kOpenTextWidth), text("Sheet", kOpenTextWidth), text("Expiry", kOpenTextWidth),
               dbl("Strike"), text("C_P", kOpenTextWidth), dbl("BuyQty"), dbl("BuyAvg"), dbl("BuyValue"),
               dbl("SellQty"), dbl("SellAvg"), dbl("SellValue"), dbl("NetQty"), dbl("NetAvg"),
               dbl("NetValue"), dbl("MarketPrice"), dbl("MTMVPosition"), dbl("MTMG_L")},
              {}, {}});
    // Both simulation tables are indexed by sheet, then market.
    for (const char *name : {"SimMin", "TempSim"})
        t.append({name, simColumns(), {{kIxSheetMarket, {"Sheet", "Market"}, false}}, {}});
    // The loaded trades that deleting or renaming a sheet took out of it, as the history held them
    // (saved and working, as Track and TempTrack): a load never books them again.
    for (const char *name : {"RemovedTrades", "TempRemovedTrades"})
        t.append({name, removedTradeColumns(), {{kIxDatedTradeNo, {"Dated", "TradeNo"}, false}}, {}});
    // The saved loaded-file markers as the last save of all sheets left them, one row per kind
    // (its file's bytes as Latin-1 text, null for no file): written in the save's transaction, so
    // that they never stand apart from the saved history.
    t.append({"SavedMarkers", {memo("Kind"), memo("Content")}, {}, {}});
    return t;
}

// Each declared type becomes a CHECK so the database refuses values outside that type. Example:
// text("Sheet", 50) gives TEXT COLLATE NOCASE CHECK ("Sheet" IS NULL OR length("Sheet") <= 50).
// Every check lets NULL through and leaves that to NOT NULL.
QString sqlType(const ColumnDef &c)
{
    const QString q = quoted(c.name);
    // typeof must be 'integer', so a real value such as 2.5 is refused even when it lies inside
    // the range.
    auto intCheck = [&](qint64 lo, qint64 hi) {
        return QStringLiteral("INTEGER CHECK (%1 IS NULL OR (typeof(%1) = 'integer' AND %1 BETWEEN %2 AND %3))")
            .arg(q)
            .arg(lo)
            .arg(hi);
    };
    switch (c.type) {
    case ColumnType::Text:
        return QStringLiteral("TEXT COLLATE NOCASE CHECK (%1 IS NULL OR length(%1) <= %2)").arg(q).arg(c.size);
    case ColumnType::Memo:
        return QStringLiteral("TEXT COLLATE NOCASE");
    case ColumnType::Int16:
        // Int16 gives BETWEEN -32768 AND 32767; Int32 gives the full signed 32-bit range.
        return intCheck(std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
    case ColumnType::Int32:
        return intCheck(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    case ColumnType::Int64:
        // Int64 checks only the storage type, since the 64-bit range is already SQLite's integer
        // range.
        return QStringLiteral("INTEGER CHECK (%1 IS NULL OR typeof(%1) = 'integer')").arg(q);
    case ColumnType::Currency:
    case ColumnType::Double:
        // Money and double columns accept integers as well as reals.
        return QStringLiteral("REAL CHECK (%1 IS NULL OR typeof(%1) IN ('real', 'integer'))").arg(q);
    case ColumnType::DateTime:
        // The pattern checks only the shape, a digit in each place, so a month of 13 still passes.
        return QStringLiteral("TEXT CHECK (%1 IS NULL OR %1 GLOB "
                              "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]')")
            .arg(q);
    }
    // Reached only for a type value outside the enum.
    return QStringLiteral("TEXT");
}


// Gives none for text that is not a number and for a non-finite result. Example: " 3.5 " trims to
// 3.5, "abc" gives none, and true gives -1.
std::optional<double> asNumber(const QVariant &value)
{
    bool ok = false;
    double d = 0;
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QString s = value.toString().trimmed();
        d = s.toDouble(&ok);
        break;
    }
    case QMetaType::Bool:
        return value.toBool() ? -1.0 : 0.0; // the old runtime's True is -1
    default:
        d = value.toDouble(&ok);
    }
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

} // namespace

const QList<TableDef> &tables()
{
    // Built once, on first use, and kept for the whole run, so pointers returned by findTable and
    // column stay valid.
    static const QList<TableDef> all = buildTables();
    return all;
}

const TableDef *findTable(const QString &name)
{
    // Case-insensitive, the same way createMissingTables compares table names; returns null for an
    // unknown name.
    for (const auto &t : tables())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

const TableDef &table(const QString &name)
{
    const TableDef *t = findTable(name);
    // For names that must exist: debug builds stop here on an unknown name.
    Q_ASSERT_X(t, "schema::table", qPrintable(name));
    return *t;
}

QString quoted(const QString &identifier)
{
    QString s = identifier;
    // Doubling inner quotes keeps any name a single identifier: a"b becomes "a""b".
    s.replace(u'"', QStringLiteral("\"\""));
    return u'"' + s + u'"';
}

QString physicalIndexName(const QString &table, const QString &index)
{
    // SQLite index names share one namespace per database, so each is prefixed with its table:
    // index X on TempSheets becomes TempSheets_X.
    return table + u'_' + index;
}

QString columnSql(const ColumnDef &c)
{
    QString col = quoted(c.name) + u' ' + sqlType(c);
    if (c.notNull)
        col += QStringLiteral(" NOT NULL");
    return col;
}

QString createTableSql(const TableDef &def, const QString &asName)
{
    // asName creates the same layout under another name; an empty asName means the declared name.
    const QString name = asName.isEmpty() ? def.name : asName;
    QStringList cols;
    for (const auto &c : def.columns)
        cols << columnSql(c);
    if (!def.primaryKey.isEmpty()) {
        QStringList pk;
        for (const auto &k : def.primaryKey)
            pk << quoted(k);
        cols << QStringLiteral("PRIMARY KEY (%1)").arg(pk.join(QStringLiteral(", ")));
    }
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(quoted(name), cols.join(QStringLiteral(", ")));
}

// ifMissing adds IF NOT EXISTS so the statements can run against a table that may already have the
// indexes; index names follow asName.
QStringList createIndexSql(const TableDef &def, const QString &asName, bool ifMissing)
{
    const QString name = asName.isEmpty() ? def.name : asName;
    QStringList out;
    for (const auto &idx : def.indexes) {
        QStringList cols;
        for (const auto &c : idx.columns)
            cols << quoted(c);
        out << QStringLiteral("CREATE %1INDEX %2%3 ON %4 (%5)")
                   .arg(idx.unique ? QStringLiteral("UNIQUE ") : QString(),
                        ifMissing ? QStringLiteral("IF NOT EXISTS ") : QString(),
                        quoted(physicalIndexName(name, idx.name)), quoted(name), cols.join(QStringLiteral(", ")));
    }
    return out;
}

std::optional<QVariant> coerce(const ColumnDef &column, const QVariant &value, QString *error)
{
    auto fail = [&](const QString &why) -> std::optional<QVariant> {
        if (error)
            *error = QStringLiteral("%1: %2").arg(column.name, why);
        return std::nullopt;
    };
    // Null and invalid values pass through as null whatever the column type; NOT NULL is left to
    // the database.
    if (value.isNull() || !value.isValid())
        return QVariant();

    switch (column.type) {
    case ColumnType::Text:
    case ColumnType::Memo: {
        // A QDateTime becomes text in kDateTimeFormat; any other value goes through toString.
        const QString s = value.typeId() == QMetaType::QDateTime
            ? value.toDateTime().toString(kDateTimeFormat)
            : value.toString();
        // Only Text has a width limit, matching its CHECK; Memo has no length limit.
        if (column.type == ColumnType::Text && s.size() > column.size)
            return fail(QStringLiteral("text longer than %1 characters").arg(column.size));
        return QVariant(s);
    }
    case ColumnType::Int16:
    case ColumnType::Int32: {
        const auto d = asNumber(value);
        if (!d)
            return fail(QStringLiteral("not a number"));
        // toInt16 and toInt32 give none for a value they cannot fit, and that is reported as out
        // of range.
        if (column.type == ColumnType::Int16) {
            const auto v = toInt16(*d);
            if (!v)
                return fail(QStringLiteral("out of range"));
            return QVariant(int(*v));
        }
        const auto v = toInt32(*d);
        if (!v)
            return fail(QStringLiteral("out of range"));
        return QVariant(int(*v));
    }
    case ColumnType::Int64: {
        // Exact from a whole number or its text; a real (an older file's) rounded as the loaders round.
        switch (value.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::Short:
            return QVariant(value.toLongLong());
        case QMetaType::ULongLong: {
            // An unsigned value above qint64's maximum cannot be held by SQLite's signed integer.
            if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
                return fail(QStringLiteral("out of range"));
            return QVariant(value.toLongLong());
        }
        case QMetaType::QString: {
            // Text goes through wholeNumberOfText, so "12" is taken exactly, and text it cannot
            // read as a whole number is refused.
            const auto v = wholeNumberOfText(value.toString().toStdString());
            if (!v)
                return fail(QStringLiteral("not a whole number"));
            return QVariant(qlonglong(*v));
        }
        default:
            break;
        }
        // Doubles, bools and any other types reach this point; true becomes -1 through asNumber
        // before toInt64.
        const auto d = asNumber(value);
        if (!d)
            return fail(QStringLiteral("not a number"));
        const auto v = toInt64(*d);
        if (!v)
            return fail(QStringLiteral("out of range"));
        return QVariant(qlonglong(*v));
    }
    case ColumnType::Currency: {
        const auto d = asNumber(value);
        if (!d)
            return fail(QStringLiteral("not a number"));
        // The range is checked before rounding so that a value too large for a currency column is
        // refused, not stored.
        if (!fitsCurrency(*d))
            return fail(QStringLiteral("out of range"));
        return QVariant(roundHalfEven(*d, 4));
    }
    case ColumnType::Double: {
        const auto d = asNumber(value);
        if (!d)
            return fail(QStringLiteral("not a number"));
        return QVariant(*d);
    }
    case ColumnType::DateTime: {
        QDateTime dt;
        // A QDate is given midnight; text must match kDateTimeFormat exactly to parse.
        if (value.typeId() == QMetaType::QDateTime)
            dt = value.toDateTime();
        else if (value.typeId() == QMetaType::QDate)
            dt = QDateTime(value.toDate(), QTime(0, 0));
        else
            dt = QDateTime::fromString(value.toString(), kDateTimeFormat);
        if (!dt.isValid())
            return fail(QStringLiteral("not a date/time"));
        // Every accepted input is written back in kDateTimeFormat, so all stored values have one
        // shape.
        return QVariant(dt.toString(kDateTimeFormat));
    }
    }
    // Reached only for a type value outside the enum.
    return fail(QStringLiteral("unknown column type"));
}

QVariantList settingsDefaultRow()
{
    // One value per SETTINGS column, in declared order: four paths, four formats, two
    // flag-and-delay pairs, the server address and port, a third flag and delay, the admin address
    // and port, and the SPAN path.
    return {QString(), QString(), QString(), QString(), "mmdd", "mmdd", "mmdd", "mmdd", "NO", 10, "NO", 10,
            "127.0.0.1", 2007, "NO", 10, "127.0.0.1", 2008, QString()};
}

} // namespace schema

// The statement is prepared once here and reused by every insert; a prepare failure is kept and
// returned by each later insert instead of being lost.
RowInserter::RowInserter(Database &db, const TableDef &def, const QString &asName)
    : m_def(def), m_query(std::make_unique<QSqlQuery>(db.sql()))
{
    QStringList cols;
    QStringList marks;
    for (const auto &c : def.columns) {
        cols << schema::quoted(c.name);
        marks << QStringLiteral("?");
    }
    // Every column is listed in declared order, so values must come in that same order.
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(schema::quoted(asName.isEmpty() ? def.name : asName),
                                 cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    if (!m_query->prepare(sql))
        m_prepareError = m_query->lastError().text();
}

bool RowInserter::insert(const QVariantList &values, QString *error)
{
    if (!m_prepareError.isEmpty()) {
        if (error)
            *error = m_prepareError;
        return false;
    }
    // A count mismatch is refused before any value is coerced.
    if (values.size() != m_def.columns.size()) {
        if (error)
            *error = QStringLiteral("%1 expects %2 values, got %3")
                         .arg(m_def.name)
                         .arg(m_def.columns.size())
                         .arg(values.size());
        return false;
    }
    // Values are coerced one by one and bound by position; the first refused value stops the
    // insert, with coerce's reason naming the column.
    for (int i = 0; i < values.size(); ++i) {
        const auto v = schema::coerce(m_def.columns[i], values[i], error);
        if (!v)
            return false;
        m_query->bindValue(i, *v);
    }
    if (!m_query->exec()) {
        if (error)
            *error = m_query->lastError().text();
        return false;
    }
    return true;
}

bool createMissingTables(Database &db, QString *error)
{
    // Read once, before the transaction starts; matching is case-insensitive, as SQLite table
    // names are.
    QStringList existing = db.sql().tables(QSql::Tables);
    auto exists = [&](const QString &name) {
        for (const auto &e : existing)
            if (e.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    // All table creations and default rows go through one transaction, and an early return skips
    // the commit.
    Transaction tx(db);
    if (!tx.ok()) {
        if (error)
            *error = tx.error();
        return false;
    }
    for (const auto &def : schema::tables()) {
        // An existing table is kept as it is: no columns or indexes are added to it.
        if (exists(def.name))
            continue;
        if (!db.exec(schema::createTableSql(def), error))
            return false;
        for (const auto &idx : schema::createIndexSql(def))
            if (!db.exec(idx, error))
                return false;
        // Default rows are added only when the table is created in this call, so a later start
        // never adds a second SETTINGS row.
        if (def.name == QLatin1String("SETTINGS")) {
            RowInserter ins(db, def);
            if (!ins.insert(schema::settingsDefaultRow(), error))
                return false;
        } else if (def.name == QLatin1String("UserPassword")) {
            // The default account; its password is chosen on the first log-in and kept as a hash.
            RowInserter ins(db, def);
            if (!ins.insert({QStringLiteral("merlo"), QString()}, error))
                return false;
        }
    }
    // A commit failure is reported with the transaction's reason.
    if (!tx.commit()) {
        if (error)
            *error = tx.error();
        return false;
    }
    return true;
}

} // namespace kav
