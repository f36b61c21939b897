#pragma once

#include "core/clock.h"
#include "core/context.h"
#include "core/userinterface.h"
#include "store/installroot.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace kav::bench {

// Tells nothing; answers every question No, or Yes once `agree` is set (for commands that ask
// before they start). With `yields` set the event loop runs where the engines yield, as the
// program's does.
class BenchUserInterface : public SilentUserInterface {
public:
    void processEvents() override
    {
        if (yields)
            QCoreApplication::processEvents();
    }
    bool yields = false;
    MsgAnswer messageBox(const QString &text, MsgButtons buttons, MsgIcon icon, const QString &title,
                         int defaultButton) override
    {
        if (agree && (buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoCancel))
            return MsgAnswer::Yes;
        return SilentUserInterface::messageBox(text, buttons, icon, title, defaultButton);
    }
    bool agree = false;
};

// A fresh install root for one benchmark: temporary folder, fixed clock, silent message
// interface, the database and settings opened as the program's first start does.
struct BenchRoot {
    explicit BenchRoot(QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(10, 0)))
        : clock(std::move(now)), ctx(InstallPaths(dir.path()), clock, ui)
    {
    }

    // Opens the root; on failure the benchmark is skipped with the reason.
    bool open(benchmark::State &state)
    {
        QString error;
        if (OpenInstallRoot(ctx, &error))
            return true;
        state.SkipWithError(qPrintable(error));
        return false;
    }

    QTemporaryDir dir;
    FixedClock clock;
    BenchUserInterface ui;
    AppContext ctx;
};

} // namespace kav::bench
