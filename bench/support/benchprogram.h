#pragma once

#include "shell/accounts.h"
#include "store/workingtables.h"
#include "support/programlogin.h"

#include <memory>

namespace kav::bench {

// The whole program on an install root whose working tables a benchmark has filled: they are
// saved first, as the program keeps them between runs, then the program starts as a user starts
// it (the splash, the log-in as "merlo"), and its own start-up fills the working tables again.
// Null, with the reason, when a step does not come.
inline Program *startProgram(AppContext &ctx, std::unique_ptr<StartupChain> &chain, QString *error)
{
    if (!SaveAllSheets(ctx, {}) || !LoginAccounts(ctx).SetDefaultPassword("tiger", "tiger", error)) {
        if (error->isEmpty())
            *error = QStringLiteral("the sheets were not saved");
        return nullptr;
    }
    *error = test::startAndLogIn(ctx, chain);
    if (!error->isEmpty())
        return nullptr;
    auto *program = chain->findChild<Program *>();
    if (!program || !program->sheetWindow()) {
        *error = QStringLiteral("no program or no sheet window");
        return nullptr;
    }
    return program;
}

} // namespace kav::bench
