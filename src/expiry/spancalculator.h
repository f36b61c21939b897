#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace kav {

class AppContext;

// The outside SPAN calculator: `spanit.exe` in the install root, else the `[SpanCalculator]`
// setting. It must be a regular executable file that neither group nor others may write, owned
// by the user or root, reached through links and folders that no other user may change (a
// folder others may write only with its sticky bit). Returns its path, or empty with the message
// to show in `why` ("SPAN Exe Not Found!").
QString FindSpanCalculator(const AppContext &ctx, QString *why = nullptr);

// One run of the calculator in a private folder (owner-only) that holds the position file, the
// script `CalSpan.txt`, the risk-parameter file linked in under a fixed name and the output, so
// that no outside text enters the script. The folder goes with the object, unless the run failed:
// then it is kept for inspection and its path logged, until the next run of the same install root
// clears it (with any folder a killed program left). The caller holds the one-run guard.
class SpanCalculatorRun {
public:
    explicit SpanCalculatorRun(AppContext &ctx);
    ~SpanCalculatorRun();

    // Writes the files, runs the calculator and waits for it (the event loop keeps running;
    // `[SpanTimeout]` seconds at most, then it is killed with every process it started). True when it left an output file:
    // outputFile() names it. False with the message to show in `why`. `stopRequested`, asked at
    // every turn of the wait, ends the calculator and the run at once (stopped() then).
    bool run(const QString &calculator, const QString &riskFile, const QByteArray &positions,
             const QString &today, QString *why, const std::function<bool()> &stopRequested = {});

    bool stopped() const { return m_stopped; }
    QString outputFile() const { return m_output; }
    QString folder() const { return m_dir.path(); }

    // Keeps the folder after a failure and logs where it is.
    void keep(const QString &why);

private:
    AppContext &m_ctx;
    QTemporaryDir m_dir;
    QString m_output;
    bool m_stopped = false;
};

} // namespace kav
