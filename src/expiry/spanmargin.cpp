/*
 * Drives one SPAN margin run and stores its result. RunSpanCalculation holds m_busy for the run,
 * builds the position file, runs the calculator that FindSpanCalculator finds, and reads its
 * output with a progress turn that can stop the read. In a single transaction it then writes
 * margins to TempSheetList through ReadSpanOutputFile and rebuilds today's MarginReport rows
 * through UpdateMarginReport. stopForQuit and quitAbandoned share m_stop, m_quitting,
 * m_calculatorEnded and m_untold with the run: the quit sets the flags and ends the calculator,
 * and a failure message held back during the quit is shown once the quit is dropped and no run is
 * going on. mnuSpanLoad_Click is the menu path that chooses a file, runs, offers the triplet files
 * and refreshes.
 */
#include "expiry/spanmargin.h"

#include "book/revaluation.h"
#include "book/shownsheetstate.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/rounding.h"
#include "expiry/spancalculator.h"
#include "expiry/triplets.h"

#include <QFileInfo>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>
#include <utility>

namespace kav {

namespace {

// The log tag of every entry written here.
const QString kTag = QStringLiteral("SPANLOADCLICK");

bool failed(QSqlQuery &q, QString *error)
{
    if (error)
        *error = q.lastError().text();
    return false;
}

} // namespace

// Only a reference is kept, so the context must outlive this object.
SpanMargins::SpanMargins(AppContext &ctx) : m_ctx(ctx) {}

bool SpanMargins::RunSpanCalculation(const QString &riskFile, bool automatic)
{
    // The guard over m_busy fails when another run, including the triplets' run, already holds the
    // calculator.
    BusyGuard guard(m_busy);
    if (!guard.acquired()) {
        if (automatic) {
            m_ctx.log.LogError(QStringLiteral("The SPAN run after the load was skipped: another run is going on"), kTag);
        } else {
            m_ctx.ui.messageBox(QStringLiteral("A SPAN run is going on already; try again when it has finished."),
                                MsgButtons::Ok, MsgIcon::Exclamation);
        }
        return false;
    }
    // Clears a message left by an earlier run, so only this run's ending can be told later.
    m_untold.clear();
    if (quitAsked()) {
        // The quit waits for the load this run would follow, never for the calculator.
        m_ctx.log.LogError(QStringLiteral("The SPAN run was not started: the program is quitting"), kTag);
        m_untold = QStringLiteral("SPAN Run Stopped : the quit came before the calculator started; no margins were read");
        return false;
    }
    // The flags are reset only after the guard is held, so a run already going on never has its
    // stop cleared.
    m_stop = false;
    m_quitting = false;
    auto fail = [this](const QString &reason, bool stopped = false) {
        // Nothing of a failed run is applied: the margins shown stay those of the last good run.
        const QString why = stopped ? reason
                                    : reason + QStringLiteral("\r\nNo margin of this run was taken: the SPAN margins "
                                                              "are those of the last run.");
        // Status pane 1 shows the outcome in either case.
        m_ctx.ui.setStatus(1, stopped ? QStringLiteral("SPAN Run Stopped") : QStringLiteral("SPAN Run Failed"));
        m_ctx.log.LogError(why, kTag);
        // A run the quit stopped ends without a word: the program is going. Should the quit not
        // go through after all, it is told then.
        if (m_quitting)
            m_untold = why;
        else
            m_ctx.ui.messageBox(why, MsgButtons::Ok, MsgIcon::Exclamation);
        return false;
    };
    // The risk file is checked before any position file is built.
    if (!QFileInfo(riskFile).isFile())
        return fail(QStringLiteral("File Not Found : ") + riskFile);

    const QString today = QLocale::c().toString(m_ctx.clock.today(), QStringLiteral("yyyyMMdd"));
    m_ctx.ui.setStatus(1, QStringLiteral("Generating POS File"));
    QByteArray positions;
    QString error;
    // The position file is built in memory and handed to the run as bytes.
    if (!CreateSpanPosFile(m_ctx.db, m_ctx.clock.today(), &positions, &error))
        return fail(QStringLiteral("SPAN Run Failed : ") + error);

    QString why;
    // An empty path means no calculator was found, and `why` holds the reason.
    const QString calculator = FindSpanCalculator(m_ctx, &why);
    if (calculator.isEmpty())
        return fail(why);
    SpanCalculatorRun run(m_ctx, &m_busy);
    // The calculator run polls m_stop through the lambda. run.stopped() decides whether the
    // failure is worded as stopped.
    if (!run.run(calculator, riskFile, positions, today, &why, [this] { return m_stop; }))
        return fail(why, run.stopped());

    m_ctx.ui.setStatus(1, QStringLiteral("Read OUN"));
    SpanOutputRead how;
    // The output may not exceed a bound derived from the position file's size.
    how.maxBytes = spanOutputLimit(positions.size());
    // Status pane 2 shows the percentage read, so 5 MB of 20 MB shows "25%", and an empty file
    // shows 100. processEvents lets stopForQuit set m_stop during the read, and the answer !m_stop
    // ends the read.
    how.turn = [this](qint64 read, qint64 size, qsizetype) {
        m_ctx.ui.setStatus(2, QStringLiteral("Read OUN %1%").arg(size > 0 ? read * 100 / size : 100));
        m_ctx.ui.processEvents();
        return !m_stop;
    };
    const auto portfolios = ReadSpanOutput(run.outputFile(), &error, how);
    if (!portfolios) {
        // A read that ended because of m_stop is reported as stopped, with no "last run" note and
        // no keep().
        if (m_stop)
            return fail(QStringLiteral("SPAN Run Stopped"), true);
        run.keep(error);
        return fail(QStringLiteral("SPAN Run Failed : ") + error);
    }
    // The commodities of all portfolios are flattened in file order.
    QList<SpanCommodity> commodities;
    for (const SpanPortfolio &p : *portfolios)
        commodities += p.commodities;
    {
        Transaction tx(m_ctx.db);
        // The margins and today's report rows are written together or not at all. When neither
        // step set an error, the transaction's own error is used.
        if (!tx.ok() || !ReadSpanOutputFile(commodities, &error) || !UpdateMarginReport(&error) || !tx.commit()) {
            if (error.isEmpty())
                error = tx.error();
            run.keep(error);
            return fail(QStringLiteral("SPAN Run Failed : ") + error);
        }
    }
    // The summary of the shown sheet adds its symbol's margins from the list.
    if (RefreshMainForm && m_ctx.sheetWindow.txtSymbol
        && m_ctx.sheetWindow.FindSheetWindow(m_ctx.sheetWindow.txtSymbol()) == 1)
        RefreshMainForm();
    m_ctx.ui.setStatus(1, QStringLiteral("SPAN Finished"));
    return true;
}

void SpanMargins::mnuSpanLoad_Click(
    const std::function<QString(const QString &proposed, const QString &filter)> &chooseFile,
    TripletMargins *triplets, const std::function<void()> &refresh)
{
    if (quitAsked()) {
        m_ctx.log.LogError(QStringLiteral("\"&Span File\" was not run: the program is quitting"), kTag);
        return;
    }
    const QString today = QLocale::c().toString(m_ctx.clock.today(), QStringLiteral("yyyyMMdd"));
    // The proposed name is "nsccl." followed by today as yyyyMMdd and ".s.spn".
    const QString proposed = QStringLiteral("nsccl.") + today + QStringLiteral(".s.spn");
    // Without a chooser the path is empty and the not-found message is shown.
    const QString path = chooseFile ? chooseFile(proposed, QStringLiteral("SPAN Files (*.spn)")) : QString();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        m_ctx.ui.messageBox(QStringLiteral("SPAN FILE For Date : ") + today + QStringLiteral(" : NOT FOUND"));
        return;
    }
    // The path is kept both as the last file path and as the risk file for the automatic run.
    m_ctx.strLastFilePath = path;
    m_lastRiskFile = path;
    m_ctx.ui.setStatus(1, QStringLiteral("Looking For : ") + path);
    // Called as a manual run, so a refusal is shown in a message box rather than only logged.
    const bool ran = RunSpanCalculation(path);
    // After a quit nothing more is asked or shown.
    if (m_quitting || quitAsked())
        return;
    // A refused second run leaves the triplets to the run going on.
    if ((ran || !running()) && triplets && m_ctx.ui.askYesNo(QStringLiteral("Create 3L Triplet [.Req] file"))) {
        // The triplets' run polls the same stop flag, so a quit stops it too.
        triplets->CreateTripletReqFiles(path, [this] { return m_stop; });
        if (m_quitting)
            return;
    }
    if (refresh)
        refresh();
}

// With no run going on, nothing is touched and the flags stay as they are.
void SpanMargins::stopForQuit()
{
    if (!running())
        return;
    m_stop = true;
    m_quitting = true;
    m_ctx.log.LogError(QStringLiteral("The SPAN run going on is stopped: the program is quitting"), kTag);
    // The save comes next: the calculator must not work on beside it, nor after the program.
    m_calculatorEnded = m_busy.endNow();
}

// Only a quit that stopped a run resets the stop flags and logs. std::exchange clears
// m_calculatorEnded while reading it.
void SpanMargins::quitAbandoned()
{
    if (m_quitting) {
        m_quitting = false;
        m_stop = false;
        // A calculator the quit ended has stopped its run for good; a run that was not waiting
        // for one (it was reading its files) takes up its work again.
        m_ctx.log.LogError(std::exchange(m_calculatorEnded, false)
                               ? QStringLiteral("The quit did not go through: the SPAN run it stopped has ended "
                                                "without reading any margin")
                               : QStringLiteral("The quit did not go through: the SPAN run goes on"),
                           kTag);
    }
    // A run still going tells its own end; one that ended stopped is told now.
    if (!running() && !m_untold.isEmpty())
        m_ctx.ui.messageBox(std::exchange(m_untold, {}), MsgButtons::Ok, MsgIcon::Exclamation);
}

// A quit counts as asked both while it awaits an answer and while it is going through.
bool SpanMargins::quitAsked() const
{
    return m_ctx.quitRequest.pending() || m_ctx.quitRequest.goesOn();
}

// Both statements are prepared once and rebound for each execution. finish() releases the select's
// result so it can run again for the next symbol.
bool SpanMargins::ReadSpanOutputFile(const QList<SpanCommodity> &commodities, QString *error)
{
    QSqlQuery sheets(m_ctx.db.sql());
    sheets.prepare(QStringLiteral("SELECT Sheet FROM TempSheetList WHERE Symbol = ? ORDER BY ExpSort, rowid"));
    QSqlQuery set(m_ctx.db.sql());
    set.prepare(QStringLiteral("UPDATE TempSheetList SET \"SPAN Margin\" = ? WHERE Sheet = ?"));
    for (const SpanCommodity &c : commodities) {
        sheets.addBindValue(c.symbol);
        if (!sheets.exec())
            return failed(sheets, error);
        QStringList names;
        while (sheets.next())
            names << sheets.value(0).toString();
        sheets.finish();
        // A symbol with no sheet is logged and skipped; it does not fail the run.
        if (names.isEmpty()) {
            m_ctx.log.LogError(QStringLiteral("The SPAN output names %1, which has no sheet").arg(c.symbol), kTag);
            continue;
        }
        // The sheet's figures hold no more than that: a margin past it comes of a wrong output.
        if (PastFigureLimit(c.margin())) {
            if (error)
                *error = names.first() + QStringLiteral(" : the SPAN margin ") + boxText(c.margin())
                         + QStringLiteral(" of ") + c.symbol + QStringLiteral(" is past the limit of ")
                         + QString::number(kSheetFigureLimit, 'f', 0);
            return false;
        }
        // The nearest sheet gets the margin rounded half-even to four places, and the others get
        // 0. spanReq 1500 with anov 300 puts 1200 on the first sheet. A symbol that appears twice
        // is written twice, and the later figures stay.
        for (qsizetype i = 0; i < names.size(); ++i) {
            set.addBindValue(i == 0 ? roundHalfEven(c.margin(), 4) : 0.0);
            set.addBindValue(names[i]);
            if (!set.exec())
                return failed(set, error);
        }
    }
    return true;
}

// Today's rows are deleted first, so a second run on the same day replaces them rather than adding
// more.
bool SpanMargins::UpdateMarginReport(QString *error)
{
    const QDate today = m_ctx.clock.today();
    QSqlQuery del(m_ctx.db.sql());
    del.prepare(QStringLiteral("DELETE FROM MarginReport WHERE Date = ?"));
    del.addBindValue(shortDate(today));
    if (!del.exec())
        return failed(del, error);

    QSqlQuery q(m_ctx.db.sql());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT Sheet, Expiry, Prim, PrimR, Stock, Symbol, ExpSort, \"SPAN Margin\", Exposure, "
                               "\"Exposure Margin\" FROM TempSheetList ORDER BY Symbol, ExpSort, rowid")))
        return failed(q, error);
    QSqlQuery ins(m_ctx.db.sql());
    ins.prepare(QStringLiteral("INSERT INTO MarginReport (Date, Sheet, Expiry, Prim, PrimR, Stock, Symbol, ExpSort, "
                               "\"SPAN Margin\", Exposure, \"Exposure Margin\", \"Addition Margin\", DateSort) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const QString date = shortDate(today);
    const QString dateSort = QString::number(sortDate(today));
    while (q.next()) {
        // The values bind in placeholder order: the date, the ten selected columns as they are,
        // the addition margin, then DateSort.
        ins.addBindValue(date);
        for (int i = 0; i < 10; ++i)
            ins.addBindValue(q.value(i));
        const QVariant exposureMargin = q.value(9);
        // The addition margin is half the exposure margin, so 800 gives 400; a NULL exposure
        // margin stays NULL.
        ins.addBindValue(exposureMargin.isNull() ? QVariant() : QVariant(exposureMargin.toDouble() / 2));
        ins.addBindValue(dateSort);
        if (!ins.exec())
            return failed(ins, error);
    }
    return true;
}

} // namespace kav
