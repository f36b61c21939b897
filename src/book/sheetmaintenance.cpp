/*
 * Lists the saved sheets for the "Delete Sheets" window and carries out its two actions: deleting
 * sheets and moving sheets to a new symbol. readSet builds the rows that both readers work from.
 * It reads either the working list, or the saved list less the working ids and those removed since
 * the save, so both readers share its ExpSort, Symbol order. ChangeSymbol checks, plans and
 * confirms every rename before touching anything, then writes the hidden-sheet list. It then
 * renames all planned sheets through renameSheet inside one transaction. Only after the commit
 * does it record the old ids in removedSinceSave, which readSet then leaves out of the previous
 * set.
 */
#include "book/sheetmaintenance.h"

#include "book/hiddensheets.h"
#include "book/sheets.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/failure.h"
#include "store/scriptmaster.h"

#include <QLocale>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace kav {

namespace {

// One row of a saved-sheet list: its id, its expiry text as stored and its symbol.
struct SavedSheet {
    QString sheet;
    QString expiry;
    QString symbol;
};

// The saved sheets as the next save leaves them: those in the working set as it stands (a sheet
// renamed since the save under its new id), the others without the ones removed since the save.
bool readSet(AppContext &ctx, SavedSheetSet set, QList<SavedSheet> *out, QString *error)
{
    out->clear();
    QSqlQuery q(ctx.db.sql());
    q.setForwardOnly(true);
    // The subquery drops NULL ids because NOT IN against a list holding a NULL yields no row at
    // all, which would empty the previous set.
    const QString sql = set == SavedSheetSet::Current
        ? QStringLiteral("SELECT Sheet, Expiry, Symbol FROM TempSheetList ORDER BY ExpSort, Symbol")
        : QStringLiteral("SELECT Sheet, Expiry, Symbol FROM SheetList WHERE Sheet NOT IN "
                         "(SELECT Sheet FROM TempSheetList WHERE Sheet IS NOT NULL) ORDER BY ExpSort, Symbol");
    if (!q.exec(sql))
        return fail(error, q.lastError().text());
    while (q.next()) {
        const QString sheet = q.value(0).toString();
        // ChangeSymbol puts the old ids of renamed sheets in removedSinceSave, so a renamed sheet
        // shows only under its new id, read from the working list.
        if (set == SavedSheetSet::Previous && ctx.removedSinceSave.contains(sheet))
            continue;
        out->append({sheet, q.value(1).toString(), q.value(2).toString()});
    }
    return true;
}

void addDistinct(QStringList &list, const QString &value)
{
    // Empty values are skipped and the first spelling of a value wins: "Nifty" after "NIFTY" adds
    // nothing.
    if (!value.isEmpty() && !list.contains(value, Qt::CaseInsensitive))
        list.append(value);
}

bool sameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

bool ReadSavedSheetFilterValues(AppContext &ctx, SavedSheetSet set, SavedSheetFilterValues *values, QString *error)
{
    *values = {};
    QList<SavedSheet> rows;
    if (!readSet(ctx, set, &rows, error))
        return false;
    for (const SavedSheet &r : rows) {
        // Year and month come only from an expiry that parses as a date; an expiry that does not
        // parse still joins the expiry list as written.
        const QDate expiry = parseShortDate(r.expiry);
        if (expiry.isValid()) {
            addDistinct(values->years, QLocale::c().toString(expiry, QStringLiteral("yyyy")));
            addDistinct(values->months, QLocale::c().toString(expiry, QStringLiteral("MM")));
        }
        addDistinct(values->expiries, r.expiry);
        addDistinct(values->symbols, r.symbol);
        addDistinct(values->sheets, r.sheet);
    }
    // Each list is sorted on its own, so none keeps the row order of readSet; two-digit months
    // sort as text from "01" to "12".
    for (QStringList *l : {&values->years, &values->months, &values->expiries, &values->symbols, &values->sheets})
        l->sort(Qt::CaseInsensitive);
    return true;
}

bool ReadSavedSheets(AppContext &ctx, SavedSheetSet set, const SavedSheetFilter &filter, QStringList *sheets,
                     QString *error)
{
    sheets->clear();
    QList<SavedSheet> rows;
    if (!readSet(ctx, set, &rows, error))
        return false;
    for (const SavedSheet &r : rows) {
        // The year is matched as "/" plus its text anywhere in the expiry, so "2024" passes
        // "25/01/2024". The month needs a slash on both sides, so "01" passes through "/01/" and
        // never through the year.
        if (!filter.year.isEmpty() && !r.expiry.contains(u'/' + filter.year))
            continue;
        if (!filter.month.isEmpty() && !r.expiry.contains(u'/' + filter.month + u'/'))
            continue;
        // The remaining filters compare whole values, ignoring case.
        if (!filter.expiry.isEmpty() && !sameText(r.expiry, filter.expiry))
            continue;
        if (!filter.symbol.isEmpty() && !sameText(r.symbol, filter.symbol))
            continue;
        if (!filter.sheet.isEmpty() && !sameText(r.sheet, filter.sheet))
            continue;
        sheets->append(r.sheet);
    }
    return true;
}

QString RenamedSheetId(const QString &sheet, const QString &newSymbol)
{
    // Only the first "|" counts; an id without one is replaced whole by the new symbol.
    const qsizetype bar = sheet.indexOf(u'|');
    return bar < 0 ? newSymbol : newSymbol + sheet.mid(bar);
}

QString CleanSymbol(const QString &typed)
{
    const QString s = typed.trimmed().toUpper();
    // A symbol holding "|" is refused because sheet ids split the symbol from the date at that
    // character.
    return s.contains(u'|') ? QString() : s;
}

bool SheetMaintenance::DeleteSheets(const QStringList &entries, const QList<bool> &selected, const Progress &progress,
                                    QStringList *deleted)
{
    deleted->clear();
    // Progress is counted over every entry, selected or not.
    const int n = int(entries.size());
    QString last;
    for (int i = 0; i < n; ++i) {
        // QList::value gives false past the end of `selected`, so entries without a flag are left
        // alone.
        if (selected.value(i)) {
            QString error;
            if (!m_sheets.removeSheetRows(entries[i], &error)) {
                m_ctx.log.LogError(error, QStringLiteral("DELETESHEETS"));
                m_ctx.ui.messageBox(QStringLiteral("Sheet NOT Deleted : ") + entries[i] + QStringLiteral("\r\n") + error,
                                    MsgButtons::Ok, MsgIcon::Critical);
                // The deletions before this one stay, and `deleted` already lists them.
                return false;
            }
            last = entries[i];
            deleted->append(last);
        }
        if (progress)
            progress(i + 1, n, last);
    }
    return true;
}

bool SheetMaintenance::ChangeSymbol(const QStringList &sheets, const QString &oldSymbol, const QString &newSymbolTyped,
                                    const std::function<void(int, int)> &progress,
                                    QList<QPair<QString, QString>> *renamed)
{
    renamed->clear();
    // An empty result covers both a blank entry and one holding "|".
    const QString newSymbol = CleanSymbol(newSymbolTyped);
    if (newSymbol.isEmpty()) {
        m_ctx.ui.messageBox(QStringLiteral("New Symbol! Invalid"));
        return false;
    }
    // The old symbol is only trimmed, while the new one was also upper-cased, so "nifty " against
    // "NIFTY" counts as the same.
    if (sameText(oldSymbol.trimmed(), newSymbol)) {
        m_ctx.ui.messageBox(QStringLiteral("Old and New Symbol can't be same!!"));
        return false;
    }
    if (m_ctx.ui.messageBox(QStringLiteral("Are you Sure to Change all Selected Portfolio Symbols from [Old] ") + oldSymbol
                                + QStringLiteral(" To [New] ") + newSymbol,
                            MsgButtons::YesNo, MsgIcon::Question)
        != MsgAnswer::Yes)
        return false;

    // Every new id is checked before anything changes: a clash found half-way would leave the
    // symbol's sheets split between two names.
    struct Planned {
        QString sheet, newId;
        QString symbol; // as the sheet writes it
    };
    QList<Planned> plan;
    QSet<QString> newIds;
    QSqlQuery q(m_ctx.db.sql());
    for (const QString &sheet : sheets) {
        // The one query object serves two statements per sheet, so each is prepared again on every
        // pass of the loop.
        q.prepare(QStringLiteral("SELECT Symbol, ExpSort FROM TempSheetList WHERE Sheet = ?"));
        q.addBindValue(sheet);
        if (!q.exec()) {
            m_ctx.log.LogError(q.lastError().text(), QStringLiteral("CHANGESYMBOL"));
            return false;
        }
        // A sheet that is gone from the working list, or that carries another symbol, is left out
        // of the plan without a message.
        if (!q.next() || !sameText(q.value(0).toString(), oldSymbol))
            continue;
        const QString symbol = q.value(0).toString();
        const int expSort = q.value(1).toInt();
        const QString newId = RenamedSheetId(sheet, newSymbol);
        // A working sheet of the new symbol at the same ExpSort already holds that expiry,
        // whatever its id.
        q.prepare(QStringLiteral("SELECT 1 FROM TempSheetList WHERE Symbol = ? AND ExpSort = ? LIMIT 1"));
        q.addBindValue(newSymbol);
        q.addBindValue(expSort);
        if (!q.exec()) {
            m_ctx.log.LogError(q.lastError().text(), QStringLiteral("CHANGESYMBOL"));
            return false;
        }
        const bool taken = q.next();
        q.finish(); // not held open behind the box
        // newIds holds upper-cased ids, so two selected sheets whose new ids would differ only in
        // case also clash.
        if (taken || m_sheets.sheetExistsAnywhere(newId) || newIds.contains(newId.toUpper())) {
            m_ctx.ui.messageBox(QStringLiteral("Already Exists ") + newId
                                + QStringLiteral("\r\nPlease Delete that Before Continuing!"));
            return false;
        }
        newIds.insert(newId.toUpper());
        plan.append({sheet, newId, symbol});
    }
    q.finish();

    // Nothing matched; this is reported but not treated as a failure.
    if (plan.isEmpty()) {
        m_ctx.ui.messageBox(QStringLiteral("No selected sheet has the symbol ") + oldSymbol
                            + QStringLiteral(": no symbol was changed."));
        return true;
    }

    // A hidden sheet stays hidden under its new id in its place. Until the renames are saved the
    // saved tables hold the old ids, which a run ended without saving starts from again: the
    // hidden sheets name both ids until the save drops the old ones.
    const HiddenSheetList hiddenBefore = m_ctx.strHideSheets;
    HiddenSheetList hiddenBoth = hiddenBefore;
    for (const Planned &p : plan) {
        // Where the rename reports true, the old id is hidden again beside the new one.
        if (hiddenBoth.rename(p.sheet, p.newId))
            hiddenBoth.hide(p.sheet);
    }
    const bool hiddenChanged = !(hiddenBoth == hiddenBefore);
    QString error;
    auto refuse = [&](const QString &why, const QString &sheet) {
        m_ctx.log.LogError(why, QStringLiteral("CHANGESYMBOL"));
        m_ctx.ui.messageBox(QStringLiteral("Symbol NOT Changed") + (sheet.isEmpty() ? QString() : QStringLiteral(" : ") + sheet)
                                + QStringLiteral("\r\n") + why,
                            MsgButtons::Ok, MsgIcon::Critical);
        return false;
    };
    auto writeHidden = [&](const HiddenSheetList &list) {
        m_ctx.strHideSheets = list;
        return WriteSettingsHideSheets(m_ctx, &error);
    };
    // The hidden list is written before the transaction; when that write fails, the previous list
    // is written back and nothing is renamed.
    if (hiddenChanged && !writeHidden(hiddenBoth)) {
        const QString why = error;
        writeHidden(hiddenBefore);
        return refuse(why, QString());
    }

    // Every sheet is renamed or none is.
    {
        Transaction tx(m_ctx.db);
        bool ok = tx.ok();
        if (!ok)
            error = tx.error();
        QString failed;
        // A false answer with an error set is a failed read; with no error the symbol is missing
        // and is added with the values passed here.
        if (ok && !scriptMasterHasSymbol(m_ctx.db, newSymbol, &error))
            ok = error.isEmpty() && InsertScriptMaster(m_ctx.db, newSymbol, 100, 6, 1, 1, 1, &error);
        const int n = int(sheets.size());
        // The progress callback gets the plan index, counted from 0, and the count of selected
        // sheets rather than of planned ones.
        for (int i = 0; ok && i < plan.size(); ++i) {
            if (!renameSheet(plan[i].sheet, plan[i].newId, newSymbol, plan[i].symbol, &error)) {
                ok = false;
                failed = plan[i].sheet;
                break;
            }
            if (progress)
                progress(i, n);
        }
        if (ok && !tx.commit()) {
            ok = false;
            error = tx.error();
        }
        // After a rollback no sheet is renamed, so the hidden list goes back to what it was before
        // the run.
        if (!ok) {
            tx.rollback();
            if (hiddenChanged)
                writeHidden(hiddenBefore);
            return refuse(error, failed);
        }
    }

    // The old ids are recorded only after the commit, so the next save removes their saved rows
    // and readSet leaves them out until then.
    for (const Planned &p : plan) {
        m_ctx.removedSinceSave.add(p.sheet, true);
        renamed->append({p.sheet, p.newId});
        m_ctx.log.LogEvent(m_ctx.strClientID, QStringLiteral("Sheet MODIFIED : ") + p.sheet + QStringLiteral(" To ")
                                                  + p.newId);
    }
    return true;
}

bool SheetMaintenance::renameSheet(const QString &sheet, const QString &newId, const QString &newSymbol,
                                   const QString &oldSymbol, QString *error)
{
    Transaction tx(m_ctx.db);
    if (!tx.ok())
        return fail(error, tx.error());
    QSqlQuery q(m_ctx.db.sql());
    auto run = [&](const QString &sql, const QVariantList &binds) {
        q.prepare(sql);
        for (const QVariant &b : binds)
            q.addBindValue(b);
        // A failed statement puts its error text in `error`, and the chain of || below stops at
        // it.
        return q.exec() || fail(error, q.lastError().text());
    };
    // The working tables only: the saved rows go at the save, with the rest of the run's work. The
    // trade file still names the old symbol: its trades make no sheet of that name again.
    if (!RememberRemovedTrades(m_ctx.db, sheet, QStringLiteral("TempTrack"), {QStringLiteral("TempRemovedTrades")},
                               error)
        || !run(QStringLiteral("UPDATE TempSheets SET Sheet = ?, Symbol = ? WHERE Sheet = ?"), {newId, newSymbol, sheet})
        || !run(QStringLiteral("UPDATE TempTrack SET Sheet = ? WHERE Sheet = ?"), {newId, sheet}))
        return false;
    // The name is read under the old id, before the list row itself takes the new one.
    q.prepare(QStringLiteral("SELECT Name FROM TempSheetList WHERE Sheet = ?"));
    q.addBindValue(sheet);
    if (!q.exec())
        return fail(error, q.lastError().text());
    const QString name = q.next() ? q.value(0).toString() : QString();
    q.finish();
    // The name takes the new symbol where it begins with the sheet's symbol as written there; the
    // rest stays, even where the symbol's letters come again ("MMAR2027" of "M").
    const QString newName = name.startsWith(oldSymbol, Qt::CaseSensitive) ? newSymbol + name.mid(oldSymbol.size()) : name;
    // Id, name and symbol change in one statement keyed on the old id; with no list row the name
    // read above is empty and no row is updated.
    if (!run(QStringLiteral("UPDATE TempSheetList SET Sheet = ?, Name = ?, Symbol = ? WHERE Sheet = ?"),
             {newId, newName, newSymbol, sheet}))
        return false;
    if (!tx.commit())
        return fail(error, tx.error());
    return true;
}

} // namespace kav
