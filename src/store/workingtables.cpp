#include "store/workingtables.h"

#include "core/context.h"
#include "core/database.h"
#include "core/datetimeformat.h"
#include "core/shownitems.h"
#include "store/markerfiles.h"
#include "store/schema.h"
#include "store/upgrade.h"
#include "core/failure.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

namespace kav {

namespace {


// Every column by name, in table order: copies never depend on the stored column order.
QString columnList(const TableDef &def)
{
    QStringList cols;
    for (const auto &c : def.columns)
        cols << schema::quoted(c.name);
    return cols.join(QStringLiteral(", "));
}

// `inSteps`: one of many copies within one transaction. A row refused then fails the statement
// without taking back the statement's own rows first (the whole transaction goes back instead), so
// that SQLite keeps no statement journal of the pages the earlier steps wrote: with one, a million
// rows copied in steps cost half as much again.
QString copySql(const QString &from, const QString &to, const QString &where, bool inSteps = false)
{
    const QString cols = columnList(schema::table(to));
    QString sql = QStringLiteral("INSERT %4INTO %1 (%2) SELECT %2 FROM %3")
                      .arg(schema::quoted(to), cols, schema::quoted(from),
                           inSteps ? QStringLiteral("OR FAIL ") : QString());
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    // In the order the rows were written: a filter may take an index of another order, and a
    // sheet's history is read back in stored order.
    return sql + QStringLiteral(" ORDER BY rowid");
}

// Runs the statements in order, stopping at the first failure.
bool run(Database &db, const QStringList &statements, QString *error)
{
    for (const auto &s : statements) {
        QString why;
        if (!db.exec(s, &why))
            return fail(error, why);
    }
    return true;
}

// The saved rows of the sheets deleted or renamed away since the last save, within the save.
bool removeSavedRows(Database &db, const QStringList &sheets, QString *error)
{
    QSqlQuery q(db.sql());
    for (const char *table : {"SheetList", "Sheets", "Track"}) {
        if (!q.prepare(QStringLiteral("DELETE FROM %1 WHERE Sheet = ?").arg(QLatin1String(table))))
            return fail(error, q.lastError().text());
        for (const QString &sheet : sheets) {
            q.bindValue(0, sheet);
            if (!q.exec())
                return fail(error, q.lastError().text());
        }
    }
    return true;
}

// The saved markers in the save's transaction: one row per kind, its bytes as Latin-1 text (every
// byte one character, so that they come back as they were), null for no file.
bool writeSavedMarkers(Database &db, const QList<MarkerCopy> &markers, QString *error)
{
    if (!run(db, {QStringLiteral("DELETE FROM SavedMarkers")}, error))
        return false;
    QSqlQuery q(db.sql());
    if (!q.prepare(QStringLiteral("INSERT INTO SavedMarkers (Kind, Content) VALUES (?, ?)")))
        return fail(error, q.lastError().text());
    for (const MarkerCopy &m : markers) {
        q.bindValue(0, m.kind);
        q.bindValue(1, m.bytes ? QVariant(QString::fromLatin1(*m.bytes)) : QVariant());
        if (!q.exec())
            return fail(error, q.lastError().text());
    }
    return true;
}

// The markers of the last save as the database holds them; none when no save wrote them there (a
// file saved by an older build: its marker files stand alone).
bool readSavedMarkers(Database &db, QList<MarkerCopy> *markers, QString *error)
{
    markers->clear();
    QSqlQuery q(db.sql());
    if (!q.exec(QStringLiteral("SELECT Kind, Content FROM SavedMarkers ORDER BY rowid")))
        return fail(error, q.lastError().text());
    while (q.next()) {
        MarkerCopy m{q.value(0).toString(), std::nullopt};
        if (!q.value(1).isNull())
            m.bytes = q.value(1).toString().toLatin1();
        markers->append(m);
    }
    return true;
}

// The working history's changes since it last equalled the saved one, so that a save rewrites only
// the saved trades of the sheets that changed. Triggers in the connection's own temporary schema
// note the sheets whose working trades were updated or deleted and the sheets that joined or left
// the working list. Inserts are not noted one by one (a load books a million): a new row's rowid
// lies past the largest one standing, so every row from `NewFrom` on is new, and a delete brings
// `NewFrom` down to just past the largest rowid left. Without every trigger (a new connection, a
// working table made again takes its triggers along, a clean-up stopped them) the next save
// copies the whole history and starts noting again.
const char *const kTrackNotes[] = {"TrackChangedOnUpdate", "TrackChangedOnDelete", "SheetListChangedOnInsert",
                                   "SheetListChangedOnDelete", "SheetListChangedOnRename"};

bool stopNotingTrackChanges(Database &db, QString *error)
{
    QStringList statements;
    for (const char *trigger : kTrackNotes)
        statements << QStringLiteral("DROP TRIGGER IF EXISTS temp.%1").arg(QLatin1String(trigger));
    return run(db, statements, error);
}

bool notingTrackChanges(Database &db, bool *noting, QString *error)
{
    QSqlQuery q(db.sql());
    QStringList names;
    for (const char *trigger : kTrackNotes)
        names << QStringLiteral("'%1'").arg(QLatin1String(trigger));
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_temp_master WHERE type = 'trigger' AND name IN (%1)")
                    .arg(names.join(QLatin1Char(',')))))
        return fail(error, q.lastError().text());
    *noting = q.next() && q.value(0).toInt() == int(std::size(kTrackNotes));
    return true;
}

// From here on the working history counts as saved: nothing noted, every later rowid new.
bool startNotingTrackChanges(Database &db, QString *error)
{
    const QString note = QStringLiteral("INSERT OR IGNORE INTO TrackChanges (Sheet) SELECT %1.Sheet WHERE %1.Sheet IS NOT NULL;");
    const QString old = note.arg(QStringLiteral("OLD")), added = note.arg(QStringLiteral("NEW"));
    return run(db,
               {QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS TrackChanges (Sheet TEXT COLLATE NOCASE PRIMARY KEY)"),
                QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS TrackNewFrom (NewFrom INTEGER)"),
                QStringLiteral("DELETE FROM TrackChanges"), QStringLiteral("DELETE FROM TrackNewFrom"),
                QStringLiteral("INSERT INTO TrackNewFrom (NewFrom) SELECT coalesce(max(rowid), 0) + 1 FROM main.TempTrack"),
                QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS TrackChangedOnUpdate AFTER UPDATE ON main.TempTrack "
                               "BEGIN %1 %2 END").arg(old, added),
                QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS TrackChangedOnDelete AFTER DELETE ON main.TempTrack "
                               "BEGIN %1 UPDATE TrackNewFrom SET NewFrom = min(NewFrom, "
                               "(SELECT coalesce(max(rowid), 0) + 1 FROM main.TempTrack)); END").arg(old),
                QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS SheetListChangedOnInsert AFTER INSERT ON "
                               "main.TempSheetList BEGIN %1 END").arg(added),
                QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS SheetListChangedOnDelete AFTER DELETE ON "
                               "main.TempSheetList BEGIN %1 END").arg(old),
                QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS SheetListChangedOnRename AFTER UPDATE OF Sheet ON "
                               "main.TempSheetList BEGIN %1 %2 END").arg(old, added)},
               error);
}

// The rowids `table` spans, none when it is empty.
bool rowidSpan(Database &db, const QString &table, std::optional<std::pair<qint64, qint64>> *span, QString *error)
{
    QSqlQuery q(db.sql());
    if (!q.exec(QStringLiteral("SELECT min(rowid), max(rowid) FROM main.%1").arg(table)))
        return fail(error, q.lastError().text());
    span->reset();
    if (q.next() && !q.value(0).isNull())
        *span = std::pair{q.value(0).toLongLong(), q.value(1).toLongLong()};
    return true;
}

// Runs `sql` over `table` in ranges of `range` rowids (bound as its two values), lowest first,
// letting the window repaint between them: one statement over a million rows would hold it for
// seconds. `turn`, when given, is told the share of the rowids done (in percent) before each
// repaint.
bool runInRowidRanges(AppContext &ctx, const QString &table, const QString &sql, QString *error,
                      qint64 range = 25000, const std::function<void(int percent)> &turn = {})
{
    std::optional<std::pair<qint64, qint64>> span;
    if (!rowidSpan(ctx.db, table, &span, error))
        return false;
    if (!span)
        return true;
    const auto [first, last] = *span;
    QSqlQuery q(ctx.db.sql());
    if (!q.prepare(sql))
        return fail(error, q.lastError().text());
    for (qint64 from = first; from <= last; from += range) {
        q.bindValue(0, from);
        q.bindValue(1, from + range);
        if (!q.exec())
            return fail(error, q.lastError().text());
        if (from + range <= last) {
            if (turn)
                turn(int((from + range - first) * 100 / (last - first + 1)));
            ctx.ui.processEvents();
        }
    }
    return true;
}

// The saved history of the working sheets copied into the working one. A big day's copy takes
// seconds while the main window has just been shown: past a few thousand rows (saved or left by
// the last run) the old rows go index by index and the saved ones come in ranges of about a
// hundredth of the history, with the share done in panel 2 and the window repainted between the
// steps (the user's input waits for the fill's end, as in every write).
bool fillWorkingHistory(AppContext &ctx, const QString &inWorkingSet, QString *error)
{
    std::optional<std::pair<qint64, qint64>> saved, working;
    if (!rowidSpan(ctx.db, QStringLiteral("Track"), &saved, error)
        || !rowidSpan(ctx.db, QStringLiteral("TempTrack"), &working, error))
        return false;
    auto rowsIn = [](const std::optional<std::pair<qint64, qint64>> &span) {
        return span ? span->second - span->first + 1 : 0;
    };
    const qint64 range = std::clamp<qint64>(rowsIn(saved) / 100, 1000, 10000);
    const QString copy = copySql(QStringLiteral("Track"), QStringLiteral("TempTrack"),
                                 QStringLiteral("rowid >= ? AND rowid < ? AND ") + inWorkingSet, true);
    if (rowsIn(saved) <= range && rowsIn(working) <= range)
        return run(ctx.db, {QStringLiteral("DELETE FROM TempTrack")}, error)
            && runInRowidRanges(ctx, QStringLiteral("Track"), copy, error, range);

    auto turn = [&](int percent) { ctx.ui.setStatus(2, QStringLiteral("Copy to TempData : %1%").arg(percent)); };
    turn(0);
    ctx.ui.processEvents();
    // Emptying a table clears its indexes with it, a second on a big day: each is dropped on its
    // own first and made again empty, the window getting its turn between the steps.
    const TableDef &def = schema::table(QStringLiteral("TempTrack"));
    QStringList steps;
    for (const IndexDef &index : def.indexes)
        steps << QStringLiteral("DROP INDEX IF EXISTS main.%1")
                     .arg(schema::quoted(schema::physicalIndexName(def.name, index.name)));
    steps << QStringLiteral("DELETE FROM TempTrack") << schema::createIndexSql(def, {}, true);
    for (const QString &step : std::as_const(steps)) {
        if (!run(ctx.db, {step}, error))
            return false;
        ctx.ui.processEvents();
    }
    return runInRowidRanges(ctx, QStringLiteral("Track"), copy, error, range, turn);
}

// The saved trades of the working sheets made equal to the working ones: only those of the sheets
// changed since the history was last saved or filled when that is known, else all. Row order
// within a sheet is the working one either way.
bool saveTrack(AppContext &ctx, QString *error)
{
    Database &db = ctx.db;
    bool noted = false;
    if (!notingTrackChanges(db, &noted, error))
        return false;
    QString changed;
    if (noted) {
        // What changes while the window repaints below is noted for the next save.
        if (!run(db,
                 {QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS TrackSaving (Sheet TEXT COLLATE NOCASE PRIMARY KEY)"),
                  QStringLiteral("DELETE FROM TrackSaving"),
                  QStringLiteral("INSERT OR IGNORE INTO TrackSaving (Sheet) SELECT Sheet FROM TrackChanges"),
                  QStringLiteral("INSERT OR IGNORE INTO TrackSaving (Sheet) SELECT Sheet FROM main.TempTrack "
                                 "WHERE rowid >= (SELECT NewFrom FROM TrackNewFrom) AND Sheet IS NOT NULL")},
                 error))
            return false;
        changed = QStringLiteral(" AND Sheet IN (SELECT Sheet FROM TrackSaving)");
    }
    if (!startNotingTrackChanges(db, error))
        return false;
    const QString inRange = QStringLiteral("rowid >= ? AND rowid < ?");
    return runInRowidRanges(ctx, QStringLiteral("Track"),
                            QStringLiteral("DELETE FROM main.Track WHERE ") + inRange
                                + QStringLiteral(" AND Sheet IN (SELECT Sheet FROM main.TempSheetList)") + changed,
                            error)
        && runInRowidRanges(ctx, QStringLiteral("TempTrack"),
                            copySql(QStringLiteral("TempTrack"), QStringLiteral("Track"), inRange + changed, true), error)
        && run(db, {QStringLiteral("DELETE FROM RemovedTrades"),
                    copySql(QStringLiteral("TempRemovedTrades"), QStringLiteral("RemovedTrades"), {})},
               error);
}

// Once the renames are saved their old ids, kept hidden for a run that ends without saving, go
// from the hidden sheets; an old id that a working sheet holds again stays.
void dropRenamedAwayHiddenIds(AppContext &ctx, const QStringList &renamedAway)
{
    const HiddenSheetList before = ctx.strHideSheets;
    QSqlQuery q(ctx.db.sql());
    q.prepare(QStringLiteral("SELECT 1 FROM TempSheetList WHERE Sheet = ? LIMIT 1"));
    for (const QString &sheet : renamedAway) {
        if (!ctx.strHideSheets.contains(sheet))
            continue;
        q.bindValue(0, sheet);
        if (!q.exec()) {
            ctx.log.LogError(q.lastError().text(), QStringLiteral("MDISAVEFORM"));
            ctx.strHideSheets = before;
            return;
        }
        if (!q.next())
            ctx.strHideSheets.unhide(sheet);
        q.finish();
    }
    QString why;
    if (!(ctx.strHideSheets == before) && !WriteSettingsHideSheets(ctx, &why)) {
        // The file still names both ids, which hides nothing that should show.
        ctx.log.LogError(why, QStringLiteral("MDISAVEFORM"));
        ctx.strHideSheets = before;
    }
}

} // namespace

QString timeTakenText(const QTime &start, const QTime &end)
{
    int secs = start.secsTo(end);
    if (secs < 0)
        secs += 24 * 3600; // the day turned while it ran
    return QStringLiteral("Time Taken : %1 H : %2 M : %3 S").arg(secs / 3600).arg(secs / 60 % 60).arg(secs % 60);
}

bool RecreateWorkingTables(AppContext &ctx, QString *error)
{
    Database &db = ctx.db;
    Transaction tx(db);
    if (!tx.ok())
        return fail(error, tx.error());
    const struct {
        const char *saved;
        const char *working;
    } pairs[] = {{"SheetList", "TempSheetList"}, {"Sheets", "TempSheets"}};
    for (const auto &p : pairs) {
        const QString working = QString::fromLatin1(p.working);
        QStringList statements;
        statements << QStringLiteral("DROP TABLE IF EXISTS %1").arg(schema::quoted(working))
                   << schema::createTableSql(StoredLayout(db, QString::fromLatin1(p.saved)), working)
                   << schema::createIndexSql(schema::table(working));
        if (!run(db, statements, error))
            return false;
    }
    if (!tx.commit())
        return fail(error, tx.error());
    return true;
}

bool DeleteTrashData(AppContext &ctx, QString *error)
{
    Database &db = ctx.db;
    const QTime start = ctx.clock.now().time();
    {
        Transaction tx(db);
        if (!tx.ok())
            return fail(error, tx.error());
        if (!stopNotingTrackChanges(db, error))
            return false;
        QStringList statements;
        for (const char *t : {"TempSheetList", "TempSheets", "TempTrack", "NetPosition", "TempExp", "TempSheet", "TempSim"})
            statements << QStringLiteral("DELETE FROM %1").arg(QString::fromLatin1(t));
        statements << QStringLiteral("DELETE FROM Track WHERE Dated IS NULL")
                   << QStringLiteral("DELETE FROM Track WHERE Dated = ''")
                   << QStringLiteral("DELETE FROM SheetList WHERE Sheet IS NULL")
                   << QStringLiteral("DELETE FROM SheetList WHERE Sheet = ''")
                   << QStringLiteral("DELETE FROM Sheets WHERE Sheet IS NULL")
                   << QStringLiteral("DELETE FROM Sheets WHERE Sheet = ''")
                   << QStringLiteral("DELETE FROM SheetList WHERE ExpSort IS NULL")
                   << QStringLiteral("DELETE FROM Track WHERE Sheet NOT IN (SELECT Sheet FROM SheetList)")
                   << QStringLiteral("DELETE FROM Sheets WHERE Sheet NOT IN (SELECT Sheet FROM SheetList)");
        if (!run(db, statements, error))
            return false;
        if (!tx.commit())
            return fail(error, tx.error());
    }
    ctx.ui.setStatus(2, QStringLiteral("Delete Trash-Data Complete : \r")
                            + timeTakenText(start, ctx.clock.now().time()));

    // Two sheets of one symbol and expiry are only reported: which one is right is the user's call.
    QSqlQuery q(db.sql());
    if (!q.exec(QStringLiteral("SELECT Symbol, ExpSort FROM SheetList GROUP BY Symbol, ExpSort HAVING count(*) > 1")))
        return fail(error, q.lastError().text());
    QStringList conflicts;
    while (q.next())
        conflicts << QStringLiteral("Symbol : %1 Expiry : %2").arg(q.value(0).toString(), q.value(1).toString());
    q.finish();
    if (conflicts.isEmpty())
        return true;
    for (const auto &conflict : std::as_const(conflicts))
        ctx.log.LogError(QStringLiteral("!!!! CONFLICT !!!! ") + conflict, QStringLiteral("DELETETRASHDATA"));
    // One box a run, however many sheets clash.
    ctx.ui.message(QStringLiteral("!!!! CONFLICT !!!!\r\n") + shownItems(conflicts).join(QStringLiteral("\r\n")));
    return true;
}

bool FillWorkingTables(AppContext &ctx, const FillOptions &options, QString *error)
{
    if (options.boolDeleteTrashData && !DeleteTrashData(ctx, error))
        return false;

    Database &db = ctx.db;
    const QTime start = ctx.clock.now().time();
    QList<MarkerCopy> savedMarkers;
    {
        Transaction tx(db);
        if (!tx.ok())
            return fail(error, tx.error());

        // The working tables are emptied and filled whole: no change of theirs to note meanwhile.
        QString why;
        if (!stopNotingTrackChanges(db, &why))
            return fail(error, why);

        // Strike rows take the symbol and expiry of their sheet; of two sheet rows with one name the
        // last in symbol and expiry order wins.
        if (!db.exec(QStringLiteral(
                         "UPDATE Sheets SET Symbol = src.Symbol, ExpSort = src.ExpSort FROM ("
                         "SELECT Sheet, Symbol, ExpSort FROM (SELECT Sheet, Symbol, ExpSort, row_number() OVER "
                         "(PARTITION BY Sheet ORDER BY Symbol DESC, ExpSort DESC) AS kv_rank FROM SheetList) "
                         "WHERE kv_rank = 1) AS src WHERE Sheets.Sheet = src.Sheet AND "
                         "(Sheets.Symbol IS NOT src.Symbol COLLATE BINARY OR Sheets.ExpSort IS NOT src.ExpSort)"),
                     &why))
            return fail(error, why);

        QString where;
        const SeriesWindow &w = options.series;
        if (w.boolSeriesFilter) {
            where = ctx.settings.intShowExpiredPortfolios == 1
                ? QStringLiteral("ExpSort >= :from AND ExpSort < :to")
                : QStringLiteral("ExpSort >= :from AND ExpSort >= :today AND ExpSort < :to");
        }
        if (!run(db, {QStringLiteral("DELETE FROM TempSheetList")}, error))
            return false;
        QSqlQuery fill(db.sql());
        if (!fill.prepare(copySql(QStringLiteral("SheetList"), QStringLiteral("TempSheetList"), where)))
            return fail(error, fill.lastError().text());
        if (w.boolSeriesFilter) {
            fill.bindValue(QStringLiteral(":from"), w.strSeriesFrom);
            fill.bindValue(QStringLiteral(":to"), w.strSeriesTo);
            if (ctx.settings.intShowExpiredPortfolios != 1)
                fill.bindValue(QStringLiteral(":today"), sortDate(ctx.clock.today()));
        }
        if (!fill.exec())
            return fail(error, fill.lastError().text());
        fill.finish();

        const QString inWorkingSet = QStringLiteral("Sheet IN (SELECT Sheet FROM TempSheetList)");
        if (!run(db,
                 {QStringLiteral("DELETE FROM TempSheets"),
                  copySql(QStringLiteral("Sheets"), QStringLiteral("TempSheets"), inWorkingSet)},
                 error)
            || !fillWorkingHistory(ctx, inWorkingSet, error)
            || !run(db,
                    {QStringLiteral("DELETE FROM TempRemovedTrades"),
                     copySql(QStringLiteral("RemovedTrades"), QStringLiteral("TempRemovedTrades"), {})},
                    error))
            return false;
        if (!readSavedMarkers(db, &savedMarkers, error))
            return false;
        if (!startNotingTrackChanges(db, error))
            return false;
        if (!tx.commit())
            return fail(error, tx.error());
    }
    // The markers stand where the saved history does, whatever became of their files since.
    if (!PutMarkersBack(ctx.paths, savedMarkers, error))
        return false;
    // The working set is the saved one again: nothing removed from it waits for a save.
    ctx.removedSinceSave.clear();
    ctx.ui.setStatus(2, QStringLiteral("Copy to TempData Complete : ") + timeTakenText(start, ctx.clock.now().time()));

    if (options.boolRecalcAvgQty
        && ctx.ui.messageBox(QStringLiteral("RECALC AVG/QTY FOR TEMPDATA : "), MsgButtons::YesNo, MsgIcon::None,
                             QStringLiteral("StartupDatabase2"), 2)
            == MsgAnswer::Yes
        && options.RecalcAvgQty)
        options.RecalcAvgQty(QStringLiteral("ALL"), QStringLiteral("ALL"));
    return true;
}

bool SaveAllSheets(AppContext &ctx, const MarkerStep &replaceSavedMarkers)
{
    UserInterface &ui = ctx.ui;
    auto failed = [&](const QString &why) {
        ctx.log.LogError(why, QStringLiteral("MDISAVEFORM"));
        ui.messageBox(QStringLiteral("All Sheets NOT Saved !\r\n") + why, MsgButtons::Ok, MsgIcon::Critical,
                      QStringLiteral("SAVE ALL !"));
        return false;
    };

    ui.setStatus(3, QString());
    // An open write would swallow the save into its own transaction.
    if (ctx.db.inTransaction())
        return failed(QStringLiteral("Another operation is writing the database. Try again when it has finished."));
    if (ctx.prices.settleMovedSheets)
        ctx.prices.settleMovedSheets();
    // The markers go into the save's transaction with the tables they belong to.
    QList<MarkerCopy> markers;
    {
        QString why;
        if (!ReadWorkingMarkers(ctx.paths, &markers, &why))
            return failed(why);
    }
    {
        Transaction tx(ctx.db);
        if (!tx.ok())
            return failed(tx.error());
        const QString inSheetList = QStringLiteral("Sheet IN (SELECT Sheet FROM TempSheetList)");
        const struct {
            const char *status;
            QStringList statements;
        } steps[] = {
            {"Try Save 1...",
             {QStringLiteral("DELETE FROM SheetList WHERE ") + inSheetList,
              copySql(QStringLiteral("TempSheetList"), QStringLiteral("SheetList"), {})}},
            {"Try Save 2...",
             {QStringLiteral("DELETE FROM Sheets WHERE Sheet IN (SELECT Sheet FROM TempSheets)"),
              copySql(QStringLiteral("TempSheets"), QStringLiteral("Sheets"), {})}},
            {"Try Save 3...", {}}, // saveTrack below
        };
        for (const auto &step : steps) {
            ui.setStatus(3, QString::fromLatin1(step.status));
            ui.processEvents(); // the step's text painted before it runs
            QString why;
            // The first step begins with the saved rows of the sheets removed since the last save.
            if (&step == &steps[0] && !removeSavedRows(ctx.db, ctx.removedSinceSave.ids(), &why))
                return failed(why);
            if (!run(ctx.db, step.statements, &why))
                return failed(why); // the guard rolls the whole save back
            if (&step == &steps[2] && !saveTrack(ctx, &why))
                return failed(why);
        }
        QString why;
        if (!writeSavedMarkers(ctx.db, markers, &why))
            return failed(why);
        if (!tx.commit())
            return failed(tx.error());
    }
    const QStringList renamedAway = ctx.removedSinceSave.renamedAway();
    ctx.removedSinceSave.clear();
    dropRenamedAwayHiddenIds(ctx, renamedAway);

    if (replaceSavedMarkers) {
        QString why;
        if (!replaceSavedMarkers(&why)) {
            // The sheets and the markers are in the database, which the next start takes them
            // from: only the marker files are behind them.
            why = QStringLiteral("All Sheets Saved, Loaded-File Markers NOT Saved !\r\n") + why;
            ctx.log.LogError(why, QStringLiteral("MDISAVEFORM"));
            ui.setStatus(3, QStringLiteral("All Sheets Saved, Loaded-File Markers NOT Saved !"));
            ui.messageBox(why, MsgButtons::Ok, MsgIcon::Critical, QStringLiteral("SAVE ALL !"));
            return false;
        }
    }
    ctx.log.LogEvent(ctx.strClientID, QStringLiteral("All Sheets Saved Successfully"));
    ui.setStatus(3, QStringLiteral("All Sheets Saved Successfully"));
    return true;
}

bool SaveAllSheetsAsk(AppContext &ctx, const MarkerStep &replaceSavedMarkers)
{
    if (ctx.ui.messageBox(QStringLiteral("Save All Sheets ?"), MsgButtons::YesNo, MsgIcon::None,
                          QStringLiteral("SAVE ALL !"))
        != MsgAnswer::Yes)
        return false;
    return SaveAllSheets(ctx, replaceSavedMarkers);
}

} // namespace kav
