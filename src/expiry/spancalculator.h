#pragma once

#include "book/busyflag.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>

class QProcess;

namespace kav {

class AppContext;
class SpanCalculatorRun;

// The outside SPAN calculator: `spanit.exe` in the install root, else the `[SpanCalculator]`
// setting. It must be a regular executable file that neither group nor others may write, owned
// by the user or root, reached through links and folders that no other user may change (a
// folder others may write only with its sticky bit). Returns its path, or empty with the message
// to show in `why` ("SPAN Exe Not Found!").
QString FindSpanCalculator(const AppContext &ctx, QString *why = nullptr);

// The one calculator the program runs at a time: held while a run uses it (the margins' run or the
// triplets'), and that run, so that the quit can end the calculator before it saves.
class SpanCalculatorUse : public BusyFlag {
public:
    // Ends the calculator running now, and every process it started, and returns once they have
    // ended; its run then ends as stopped. False (nothing done) when no calculator runs.
    bool endNow();

private:
    friend class SpanCalculatorRun;
    SpanCalculatorRun *m_run = nullptr;
};

// One run of the calculator in a private folder (owner-only) that holds the position file, the
// script `CalSpan.txt`, the risk-parameter file linked in under a fixed name and the output, so
// that no outside text enters the script. The folder goes with the object, unless the run failed:
// then it is kept for inspection and its path logged, until the next run of the same install root
// clears it (with any folder a killed program left). The caller holds the one-run guard.
class SpanCalculatorRun {
public:
    // `use`: where the quit finds the calculator while it runs.
    explicit SpanCalculatorRun(AppContext &ctx, SpanCalculatorUse *use = nullptr);
    ~SpanCalculatorRun();

    // Writes the files, runs the calculator and waits for it (the event loop keeps running;
    // `[SpanTimeout]` seconds at most). Whatever the calculator started ends with the run, however
    // the run ends (superviseProgram()). True when it ended with exit code 0 and left an output
    // file: outputFile() names it. False with the message to show in `why`: a calculator that
    // failed (an exit code other than 0, no output) is told with its exit code and the first lines
    // of its error output, and its folder (its log calculator.log among the files) is kept.
    // `stopRequested`, asked at every turn of the wait, ends the calculator and the run at once
    // (stopped() then), as SpanCalculatorUse::endNow() does.
    bool run(const QString &calculator, const QString &riskFile, const QByteArray &positions,
             const QString &today, QString *why, const std::function<bool()> &stopRequested = {});

    bool stopped() const { return m_stopped; }
    QString outputFile() const { return m_output; }
    QString folder() const { return m_dir.path(); }

    // Keeps the folder after a failure and logs where it is.
    void keep(const QString &why);

private:
    friend class SpanCalculatorUse;
    bool endCalculator();

    AppContext &m_ctx;
    SpanCalculatorUse *m_use;
    QProcess *m_process = nullptr;
    bool m_endedFromOutside = false;
    QTemporaryDir m_dir;
    QString m_output;
    bool m_stopped = false;
};

} // namespace kav
