/*
 * Brings an SQLite database file up to the program's current table layouts. Each table's stored
 * CREATE text is read from sqlite_master and compared with the text the schema module generates
 * for each named column. When any named column differs, the whole table is rebuilt under a
 * temporary name, its rows are copied with converted values, and the new table is swapped in
 * inside one transaction. UpgradeDatabaseSchema runs a fixed list of such changes, rebuilds
 * SETTINGS to a single row, adds columns and indexes and creates missing tables, noting failures
 * as text instead of stopping. UpgradeDatabase and AddNewColumnsAll also apply this to the second
 * database when the working file is not the default one.
 */
#include "store/upgrade.h"

#include "core/context.h"
#include "core/database.h"
#include "store/schema.h"
#include "core/failure.h"

#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace kav {

namespace {

struct ExistingColumn {
    QString name;
    QString type; // as declared
};

void note(QStringList *failures, const QString &what)
{
    // The failure list is optional; with a null list the failures are dropped.
    if (failures)
        failures->append(what);
}

// The stored CREATE statement of a table; empty when the table does not exist.
QString tableSql(Database &db, const QString &table)
{
    QSqlQuery q(db.sql());
    // COLLATE NOCASE matches the table name in any case. A failed exec also gives an empty result,
    // so it reads the same as a missing table.
    q.prepare(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"));
    q.addBindValue(table);
    if (!q.exec() || !q.next())
        return {};
    return q.value(0).toString();
}

bool tableExists(Database &db, const QString &table)
{
    return !tableSql(db, table).isEmpty();
}

QList<ExistingColumn> existingColumns(Database &db, const QString &table)
{
    QList<ExistingColumn> out;
    QSqlQuery q(db.sql());
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(schema::quoted(table))))
        return out;
    while (q.next())
        out.append({q.value(1).toString(), q.value(2).toString()});
    return out;
}

// Returns a pointer into cols, which is valid only while that list lives.
const ExistingColumn *findColumn(const QList<ExistingColumn> &cols, const QString &name)
{
    for (const auto &c : cols)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// The width a text column is declared with in the table's DDL; nullopt when it is not declared as
// a text column of the current form.
std::optional<int> declaredWidth(const QString &sql, const ColumnDef &column)
{
    // The column's SQL is generated with size 0 and split around the "<= 0)" marker: head runs up
    // to and including "<= ", and tail starts at the ")" after the 0.
    ColumnDef probe = column;
    probe.size = 0;
    const QString zero = schema::columnSql(probe);
    const qsizetype marker = zero.indexOf(QStringLiteral("<= 0)"));
    Q_ASSERT(marker > 0);
    const QString head = zero.left(marker + 3);
    const QString tail = zero.mid(marker + 4);
    // Each place where head is followed by digits and then tail gives those digits as the width,
    // and the first such place wins. With no digits toInt fails and the search goes on.
    for (qsizetype at = sql.indexOf(head); at >= 0; at = sql.indexOf(head, at + 1)) {
        qsizetype end = at + head.size();
        while (end < sql.size() && sql[end].isDigit())
            ++end;
        bool ok = false;
        const int width = sql.mid(at + head.size(), end - at - head.size()).toInt(&ok);
        if (ok && sql.mid(end).startsWith(tail))
            return width;
    }
    return std::nullopt;
}

// A column is at the current layout when its exact definition stands in the table's DDL; both
// CREATE TABLE and ADD COLUMN keep the text they were given. A text column may be wider: an
// older file's longer texts keep their room.
bool columnConforms(const QString &sql, const ColumnDef &column)
{
    if (column.type == ColumnType::Text) {
        const auto width = declaredWidth(sql, column);
        // For example, a layout size of 30 is met by a declared 40 but not by 20; a missing
        // declaration, or one of another form, fails.
        return width && *width >= column.size;
    }
    return sql.contains(schema::columnSql(column));
}

QString rebuildDdl(const TableDef &def, const QString &name, const QList<ExistingColumn> &extras)
{
    QStringList cols;
    for (const auto &c : def.columns)
        cols << schema::columnSql(c);
    for (const auto &e : extras)
        cols << (e.type.isEmpty() ? schema::quoted(e.name) : schema::quoted(e.name) + u' ' + e.type);
    if (!def.primaryKey.isEmpty()) {
        QStringList pk;
        for (const auto &k : def.primaryKey)
            pk << schema::quoted(k);
        cols << QStringLiteral("PRIMARY KEY (%1)").arg(pk.join(QStringLiteral(", ")));
    }
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(schema::quoted(name), cols.join(QStringLiteral(", ")));
}


// Creates the table anew from its layout, copies every row with its values converted, drops the
// old one and puts the new one in its place.
bool rebuildTable(Database &db, const TableDef &def, const QList<ExistingColumn> &existing, QString *error)
{
    // Columns the layout lacks are carried over unchanged, not dropped.
    QList<ExistingColumn> extras;
    for (const auto &e : existing)
        if (def.columnIndex(e.name) < 0)
            extras.append(e);

    // The new table is built under the kv_rebuild_ name; any table of that name left over is
    // dropped before it is created.
    const QString newName = QStringLiteral("kv_rebuild_") + def.name;
    // Every step up to the commit runs in one transaction, and an early return never commits.
    Transaction tx(db);
    if (!tx.ok())
        return fail(error, tx.error());
    QString why;
    // A text longer than its column now is the user's (a sheet's name): the column keeps room for it.
    TableDef wide = def;
    for (ColumnDef &c : wide.columns) {
        if (c.type != ColumnType::Text || !findColumn(existing, c.name))
            continue;
        QSqlQuery longest(db.sql());
        if (!longest.exec(QStringLiteral("SELECT max(length(%1)) FROM %2").arg(schema::quoted(c.name),
                                                                                schema::quoted(def.name)))
            || !longest.next())
            return fail(error, QStringLiteral("%1: %2").arg(def.name, longest.lastError().text()));
        // max(length()) is null on an empty table, which reads as 0, so the layout's size stands.
        c.size = std::max(c.size, longest.value(0).toInt());
    }
    db.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(schema::quoted(newName)));
    if (!db.exec(rebuildDdl(wide, newName, extras), &why))
        return fail(error, QStringLiteral("%1: %2").arg(def.name, why));

    // Old columns by their position in the new table; -1 where the old table lacks the column.
    QStringList selectCols;
    QStringList insertCols;
    QStringList marks;
    QList<const ColumnDef *> targets; // null for the kept extra columns
    for (const auto &c : wide.columns) {
        if (!findColumn(existing, c.name))
            continue;
        selectCols << schema::quoted(c.name);
        insertCols << schema::quoted(c.name);
        marks << QStringLiteral("?");
        // &c points into wide.columns, which is not changed after this, so the pointers stay valid
        // through the copy.
        targets << &c;
    }
    for (const auto &e : extras) {
        selectCols << schema::quoted(e.name);
        insertCols << schema::quoted(e.name);
        marks << QStringLiteral("?");
        targets << nullptr;
    }

    // With no column in common there is nothing to copy, and the new table starts empty.
    if (!selectCols.isEmpty()) {
        QSqlQuery read(db.sql());
        read.setForwardOnly(true);
        if (!read.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
                           .arg(selectCols.join(QStringLiteral(", ")), schema::quoted(def.name))))
            return fail(error, QStringLiteral("%1: %2").arg(def.name, read.lastError().text()));
        QSqlQuery write(db.sql());
        if (!write.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(schema::quoted(newName), insertCols.join(QStringLiteral(", ")),
                                    marks.join(QStringLiteral(", ")))))
            return fail(error, QStringLiteral("%1: %2").arg(def.name, write.lastError().text()));
        // Rows are read in rowid order, and the count starts at 1 for the error messages.
        qint64 row = 0;
        while (read.next()) {
            ++row;
            for (int i = 0; i < targets.size(); ++i) {
                const QVariant v = read.value(i);
                if (!targets[i]) {
                    write.bindValue(i, v);
                    continue;
                }
                // Each value is converted to the type of its layout column. The first value that
                // cannot be converted stops the whole rebuild with a message such as "Sheets row
                // 12: <reason>".
                const auto converted = schema::coerce(*targets[i], v, &why);
                if (!converted)
                    return fail(error, QStringLiteral("%1 row %2: %3").arg(def.name).arg(row).arg(why));
                write.bindValue(i, *converted);
            }
            if (!write.exec())
                return fail(error, QStringLiteral("%1 row %2: %3").arg(def.name).arg(row).arg(write.lastError().text()));
        }
    }

    // The old table is dropped only after every row has been copied. Its indexes go with it, so
    // the layout's indexes are created after the new table takes its name.
    if (!db.exec(QStringLiteral("DROP TABLE %1").arg(schema::quoted(def.name)), &why)
        || !db.exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(schema::quoted(newName), schema::quoted(def.name)),
                    &why))
        return fail(error, QStringLiteral("%1: %2").arg(def.name, why));
    for (const auto &idx : schema::createIndexSql(def))
        if (!db.exec(idx, &why))
            return fail(error, QStringLiteral("%1: %2").arg(def.name, why));
    if (!tx.commit())
        return fail(error, QStringLiteral("%1: %2").arg(def.name, tx.error()));
    return true;
}

bool addColumnIfMissing(Database &db, const QString &table, const QString &column, QString *error)
{
    // A missing table, or a column already present, counts as success. The column must be in the
    // layout, as the assert checks.
    if (!tableExists(db, table))
        return true;
    if (findColumn(existingColumns(db, table), column))
        return true;
    const ColumnDef *def = schema::table(table).column(column);
    Q_ASSERT(def);
    return db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(schema::quoted(table), schema::columnSql(*def)),
                   error);
}

void addColumns(Database &db, const QString &table, const QStringList &columns, QStringList *failures)
{
    for (const auto &c : columns) {
        QString why;
        if (!addColumnIfMissing(db, table, c, &why))
            note(failures, QStringLiteral("%1.%2: %3").arg(table, c, why));
    }
}

// The indexes of a table that a file made before them does not hold yet.
void addIndexes(Database &db, const QString &table, QStringList *failures)
{
    if (!tableExists(db, table))
        return;
    // Each index statement that fails is noted, and the remaining ones still run.
    for (const QString &sql : schema::createIndexSql(schema::table(table), {}, true)) {
        QString why;
        if (!db.exec(sql, &why))
            note(failures, QStringLiteral("%1: %2").arg(table, why));
    }
}

// A sort date is 8 characters as the old engine printed it: a whole number stored as a real
// counts without its ".0".
void deleteBadSortDates(Database &db, const QString &table, QStringList *failures)
{
    if (!tableExists(db, table) || !findColumn(existingColumns(db, table), QStringLiteral("ExpSort")))
        return;
    QString why;
    // Rows whose ExpSort is not 8 characters long are deleted: the real 12345678.0 counts as 8 and
    // stays, while 1234567 or an empty text goes. A null ExpSort gives a null length and is kept.
    if (!db.exec(QStringLiteral("DELETE FROM %1 WHERE length(CASE WHEN typeof(ExpSort) = 'real' AND "
                                "ExpSort = CAST(ExpSort AS INTEGER) THEN CAST(ExpSort AS INTEGER) "
                                "ELSE ExpSort END) <> 8")
                     .arg(schema::quoted(table)),
                 &why))
        note(failures, QStringLiteral("%1.ExpSort: %2").arg(table, why));
}

bool conformColumns(Database &db, const TableDef &def, const QStringList &columns, QString *error)
{
    const QString &table = def.name;
    const QString sql = tableSql(db, table);
    // Only the listed columns are compared, and only the ones the table already has. A missing
    // table, or no differing column, changes nothing; otherwise the whole table is rebuilt.
    if (sql.isEmpty())
        return true;
    const auto existing = existingColumns(db, table);
    bool differs = false;
    for (const auto &name : columns) {
        const ColumnDef *c = def.column(name);
        Q_ASSERT(c);
        if (findColumn(existing, name) && !columnConforms(sql, *c))
            differs = true;
    }
    if (!differs)
        return true;
    return rebuildTable(db, def, existing, error);
}


// Room for the longest sheet name held in any of the tables that name sheets, and at least the
// layout's: rows are copied between them, so a name that fits one fits all. A table of the
// current form holds no name longer than it declares; an older one is read.
int sheetNameWidth(Database &db)
{
    const ColumnDef &sheet = *schema::table(QStringLiteral("SheetList")).column(QStringLiteral("Sheet"));
    int width = sheet.size;
    for (const char *t : {"SheetList", "Sheets", "Track", "TempSheetList", "TempSheets", "TempTrack", "TempSheet"}) {
        const QString table = QString::fromLatin1(t);
        if (!findColumn(existingColumns(db, table), sheet.name))
            continue;
        // A declared width is taken as it stands; for a Sheet column of another form, the longest
        // stored name is measured instead.
        if (const auto declared = declaredWidth(tableSql(db, table), sheet)) {
            width = std::max(width, *declared);
            continue;
        }
        QSqlQuery q(db.sql());
        if (q.exec(QStringLiteral("SELECT max(length(Sheet)) FROM %1").arg(schema::quoted(table))) && q.next())
            width = std::max(width, q.value(0).toInt());
    }
    return width;
}

} // namespace

bool WorkingFileIsNotDefault(const AppContext &ctx)
{
    // The paths are compared as absolute paths with surrounding blanks trimmed. Case and symbolic
    // links are not resolved.
    const QString working = QFileInfo(ctx.db.path()).absoluteFilePath();
    const QString standard = QFileInfo(ctx.paths.databaseFile()).absoluteFilePath();
    return working.trimmed() != standard.trimmed();
}

TableDef StoredLayout(Database &db, const QString &table)
{
    // The layout with each text column widened to the width the stored DDL declares, and never
    // narrowed. An undeclared width leaves the layout's size.
    TableDef def = schema::table(table);
    const QString sql = tableSql(db, table);
    for (ColumnDef &c : def.columns)
        if (c.type == ColumnType::Text)
            c.size = std::max(c.size, declaredWidth(sql, c).value_or(0));
    return def;
}

bool ConformColumns(Database &db, const QString &table, const QStringList &columns, QString *error)
{
    return conformColumns(db, schema::table(table), columns, error);
}


bool RebuildSettingsTable(Database &db, QString *error)
{
    const TableDef &def = schema::table(QStringLiteral("SETTINGS"));
    // SETTINGS is always dropped and recreated, even when it already matches the layout, and only
    // its first old row is kept.
    Transaction tx(db);
    if (!tx.ok())
        return fail(error, tx.error());

    // The first old row by column name; the old engine's names carry no case.
    QHash<QString, QVariant> old;
    if (tableExists(db, def.name)) {
        QSqlQuery q(db.sql());
        if (q.exec(QStringLiteral("SELECT * FROM SETTINGS ORDER BY rowid LIMIT 1")) && q.next()) {
            const QSqlRecord rec = q.record();
            for (int i = 0; i < rec.count(); ++i)
                old.insert(rec.fieldName(i).toUpper(), q.value(i));
        }
    }

    QString why;
    if (!db.exec(QStringLiteral("DROP TABLE IF EXISTS SETTINGS"), &why) || !db.exec(schema::createTableSql(def), &why))
        return fail(error, QStringLiteral("SETTINGS: %1").arg(why));

    // A null, or a value that no longer fits its column, takes the default so the row always goes in.
    const QVariantList defaults = schema::settingsDefaultRow();
    QVariantList row;
    for (int i = 0; i < def.columns.size(); ++i) {
        const QVariant v = old.value(def.columns[i].name.toUpper());
        std::optional<QVariant> kept;
        // coerce gives nullopt for a value that cannot be converted, and the column's default is
        // used instead.
        if (!v.isNull())
            kept = schema::coerce(def.columns[i], v);
        row << (kept ? *kept : defaults[i]);
    }
    if (!RowInserter(db, def).insert(row, &why))
        return fail(error, QStringLiteral("SETTINGS: %1").arg(why));

    QSqlQuery count(db.sql());
    // The count must be exactly 1 before the commit. finish() releases the query so that it is no
    // longer active during the commit.
    if (!count.exec(QStringLiteral("SELECT count(*) FROM SETTINGS")) || !count.next() || count.value(0).toInt() != 1)
        return fail(error, QStringLiteral("SETTINGS: not exactly one row"));
    count.finish();
    if (!tx.commit())
        return fail(error, QStringLiteral("SETTINGS: %1").arg(tx.error()));
    return true;
}

void UpgradeDatabaseSchema(Database &db, QStringList *failures)
{
    for (const char *t : {"SheetList", "TempSheetList"})
        deleteBadSortDates(db, QString::fromLatin1(t), failures);

    struct Change {
        const char *table;
        QStringList columns;
    };
    const QStringList sheetOnly = {QStringLiteral("Sheet")};
    const QStringList tradeCols = {QStringLiteral("Traded"), QStringLiteral("TradeNo")};
    // The sheets' summary figures were 32-bit in older files.
    QStringList figures;
    // Every Int64 column in the SheetList layout is conformed in both sheet lists.
    for (const ColumnDef &c : schema::table(QStringLiteral("SheetList")).columns)
        if (c.type == ColumnType::Int64)
            figures << c.name;
    // The changes run in this order, so one table may be rebuilt more than once. A failure is
    // noted and the next change still runs.
    const Change changes[] = {
        {"SheetList", {QStringLiteral("ExpSort")}},
        {"TempSheetList", {QStringLiteral("ExpSort")}},
        {"SheetList", {QStringLiteral("Days")}},
        {"TempSheetList", {QStringLiteral("Days")}},
        {"SheetList", figures},
        {"TempSheetList", figures},
        {"SheetList", sheetOnly},
        {"Sheets", sheetOnly},
        {"Track", sheetOnly},
        {"TempSheetList", sheetOnly},
        {"TempSheets", sheetOnly},
        {"TempTrack", sheetOnly},
        {"TempSheet", sheetOnly},
        {"SimMin", {QStringLiteral("Market")}},
        {"TempSim", {QStringLiteral("Market")}},
        {"NetPosition",
         {QStringLiteral("BuyValue"), QStringLiteral("SellValue"), QStringLiteral("NetValue"),
          QStringLiteral("MTMVPosition"), QStringLiteral("MTMG_L")}},
        {"MarginReport", {QStringLiteral("Stock"), QStringLiteral("Prim"), QStringLiteral("PrimR")}},
        {"Track", tradeCols},
        {"TempTrack", tradeCols},
    };
    // Measured once before any rebuild, so every table that names sheets gets the same width.
    const int sheetWidth = sheetNameWidth(db);
    for (const auto &c : changes) {
        TableDef def = schema::table(QString::fromLatin1(c.table));
        // Only the entries whose column list equals sheetOnly, compared by content, get the
        // measured width.
        if (c.columns == sheetOnly)
            def.columns[def.columnIndex(sheetOnly[0])].size = sheetWidth;
        QString why;
        if (!conformColumns(db, def, c.columns, &why))
            note(failures, why);
    }
    // The margin rows, the simulations and the expense rows name sheets too.
    for (const char *t : {"MarginReport", "SimMin", "TempSim", "TempExp"}) {
        TableDef def = schema::table(QString::fromLatin1(t));
        ColumnDef &sheet = def.columns[def.columnIndex(sheetOnly[0])];
        // TempExp's Sheet column gets kExpenseKeyTail more room than the sheet name, and the
        // layout's own size stands when it is larger.
        sheet.size = std::max(sheet.size, sheetWidth + (def.name == QLatin1String("TempExp") ? schema::kExpenseKeyTail : 0));
        QString why;
        if (!conformColumns(db, def, sheetOnly, &why))
            note(failures, why);
    }

    for (const char *t : {"SimMin", "TempSim", "TempTrack"})
        addIndexes(db, QString::fromLatin1(t), failures);

    QString why;
    if (!RebuildSettingsTable(db, &why))
        note(failures, why);

    // CHARGES columns are also added in AddNewColumns; addColumnIfMissing turns the second call
    // into nothing for columns already present.
    addColumns(db, QStringLiteral("CHARGES"), {QStringLiteral("Exchange"), QStringLiteral("StartDate")}, failures);

    // The tables of this program's own that a file of an older installation lacks.
    for (const char *t : {"RemovedTrades", "TempRemovedTrades", "SavedMarkers"}) {
        const TableDef &def = schema::table(QString::fromLatin1(t));
        if (tableExists(db, def.name))
            continue;
        // Creates each missing table with its indexes. A failing statement is noted and the rest
        // still run.
        QStringList statements = {schema::createTableSql(def)};
        statements << schema::createIndexSql(def);
        for (const QString &sql : std::as_const(statements))
            if (!db.exec(sql, &why))
                note(failures, QStringLiteral("%1: %2").arg(def.name, why));
    }
}

void AddNewColumns(Database &db, QStringList *failures)
{
    // Adds only the missing columns to tables that exist, and never rebuilds a table.
    addColumns(db, QStringLiteral("CHARGES"), {QStringLiteral("Exchange"), QStringLiteral("StartDate")}, failures);
    for (const char *t : {"Track", "TempTrack"})
        addColumns(db, QString::fromLatin1(t), {QStringLiteral("Exchange"), QStringLiteral("Charge")}, failures);
    const QStringList later = {QStringLiteral("LTP"),    QStringLiteral("TIV"),   QStringLiteral("LIV"),
                               QStringLiteral("UnH"),    QStringLiteral("UnHQty"), QStringLiteral("Token"),
                               QStringLiteral("Symbol"), QStringLiteral("ExpSort")};
    for (const char *t : {"Sheets", "TempSheets", "TempSheet"})
        addColumns(db, QString::fromLatin1(t), later, failures);
}

void AddNewColumnsAll(AppContext &ctx, QStringList *failures)
{
    AddNewColumns(ctx.db, failures);
    if (WorkingFileIsNotDefault(ctx))
        AddNewColumns(ctx.dbSEC, failures);
}

void CreateNSEContractTable(Database &db)
{
    // Drops and recreates NSEContract with its indexes. Every statement's result is ignored, so a
    // missing table to drop is no error.
    db.exec(QStringLiteral("DROP TABLE NSEContract"));
    const TableDef &def = schema::table(QStringLiteral("NSEContract"));
    db.exec(schema::createTableSql(def));
    for (const auto &idx : schema::createIndexSql(def))
        db.exec(idx);
}

bool EnsureNSEContractTable(Database &db, bool dropFirst)
{
    if (dropFirst)
        db.exec(QStringLiteral("DROP TABLE NSEContract"));
    // The probe changes no data but fails when the table or its Token column is missing, so
    // success shows the table can be used.
    const QString probe = QStringLiteral("UPDATE NSEContract SET Token = Token WHERE Token = 2885");
    if (db.exec(probe))
        return true;
    // Up to five recreate attempts, each followed by the probe; false after the fifth failure.
    for (int attempt = 0; attempt < 5; ++attempt) {
        CreateNSEContractTable(db);
        if (db.exec(probe))
            return true;
    }
    return false;
}

void UpgradeDatabase(AppContext &ctx, bool show, QStringList *failures)
{
    UpgradeDatabaseSchema(ctx.db, failures);
    if (WorkingFileIsNotDefault(ctx))
        UpgradeDatabaseSchema(ctx.dbSEC, failures);
    // The contract table is checked only in the main database. The message appears only when show
    // is set and that check succeeded.
    if (EnsureNSEContractTable(ctx.db, false) && show)
        ctx.ui.message(QStringLiteral("Database MDB updated!"));
}

} // namespace kav
