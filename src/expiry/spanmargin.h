#pragma once

#include "expiry/spancalculator.h"
#include "expiry/spanfiles.h"

#include <QString>

#include <functional>

namespace kav {

class AppContext;
class TripletMargins;

// The SPAN margin run: the working sheets' positions go to the outside calculator, its output
// becomes each symbol's `[SPAN Margin]` (all on the nearest sheet) and today's rows of
// `MarginReport`. One run of the calculator at a time, the triplets' included.
class SpanMargins {
public:
    explicit SpanMargins(AppContext &ctx);

    // The sheet window: recompute the shown sheet's summary after its margin changed. Empty: no
    // sheet window.
    std::function<void()> RefreshMainForm;

    // The whole run over `riskFile`. True when margins and today's rows were written; false when
    // it failed (the user was told, the log has it) or another run was going on. Today's rows
    // are written only from a good read: a failed run leaves them and the margins as they were.
    // The automatic run after a load is skipped silently (logged) while another runs.
    bool RunSpanCalculation(const QString &riskFile, bool automatic = false);

    bool running() const { return m_busy.isSet(); }
    // The quit, before it saves or while it waits for a load: a run going on (the triplets'
    // included) has its calculator and what that started ended now, stops at its next turn, writes
    // nothing more and asks nothing more. While a quit is asked for and not declined no run starts;
    // a run started later goes as usual.
    void stopForQuit();
    // The quit did not go through (declined, or its save failed): the program goes on, so a run it
    // stopped says so, and a run whose calculator had already finished reads its output as usual.
    void quitAbandoned();
    bool stopRequested() const { return m_stop; }
    // Held while the calculator is in use, by this run or by the triplets' run.
    SpanCalculatorUse &calculatorBusy() { return m_busy; }

    // The risk-parameter file of the last "&Span File" command; the automatic run uses it.
    QString lastRiskFile() const { return m_lastRiskFile; }

    // The menu command "&Span File": asks for the risk-parameter file (`chooseFile` gets the
    // proposed name and the filter and answers the path, empty when cancelled), runs, offers the
    // triplet request files and refreshes the sheet window through `refresh`.
    void mnuSpanLoad_Click(const std::function<QString(const QString &proposed, const QString &filter)> &chooseFile,
                           TripletMargins *triplets, const std::function<void()> &refresh);

    // Stores the read figures: each symbol's margin on its nearest sheet, 0 on its others.
    // Symbols without a sheet are logged and passed over. A margin past what a sheet's figures
    // may be fails with that sheet named; the caller's transaction keeps the last margins.
    bool ReadSpanOutputFile(const QList<SpanCommodity> &commodities, QString *error = nullptr);
    // Replaces today's rows of MarginReport from the working sheet list.
    bool UpdateMarginReport(QString *error = nullptr);

private:
    AppContext &m_ctx;
    SpanCalculatorUse m_busy;
    bool m_stop = false;
    bool quitAsked() const;

    // A quit is going on: a run it stopped ends without a word.
    bool m_quitting = false;
    // The quit ended the calculator of the run going on: that run has stopped for good.
    bool m_calculatorEnded = false;
    // The end of a run the quit stopped, told should the quit not go through.
    QString m_untold;
    QString m_lastRiskFile;
};

} // namespace kav
