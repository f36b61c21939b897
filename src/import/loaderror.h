#pragma once

#include "core/context.h"
#include "core/database.h"

#include <QString>

namespace kav {

// An error that ends a trade-file load through the loader's error box.
struct TrappedError {
    QString description;
};

[[noreturn]] inline void trap(const QString &description)
{
    throw TrappedError{description};
}

inline QString lostLoadText()
{
    return Database::lostText() + QStringLiteral("; nothing of this load was kept, load the file again");
}

// After a booking the engine refused: a transaction SQLite undid by itself ends the load, since
// every booking from then on would be written outside it.
inline void trapLostTransaction(const AppContext &ctx)
{
    if (ctx.db.transactionLost())
        trap(lostLoadText());
}

// The text of the error box of a load that ends there.
inline QString trappedErrorText(const QString &procedure)
{
    return QStringLiteral("Error: Exitting...\rUnsaved Data Will Be Lost ") + procedure;
}

// That box (the error's description as its title), its log line and the procedure trace.
inline void reportTrappedError(AppContext &ctx, const QString &procedure, const QString &description)
{
    ctx.ui.messageBox(trappedErrorText(procedure), MsgButtons::Ok, MsgIcon::Critical, description);
    ctx.log.LogError(description, procedure);
    ctx.settings.strProcTrace = QStringLiteral("out_") + procedure;
}

// Runs a load inside one level of the transaction guard. An error the load traps ends it through
// the loader's box ("Error: Exitting..." with the loader's name); what was booked before it stays
// booked. `ended` runs after the load, trapped or not, before the commit.
template <typename Body, typename Ended>
void runTrappedLoad(AppContext &ctx, const QString &errorName, Body body, Ended ended)
{
    auto report = [&](const QString &description) { reportTrappedError(ctx, errorName, description); };
    // A transaction SQLite undid whole is told once, by whoever holds its outermost level.
    const bool outermost = !ctx.db.inTransaction();
    Transaction tx(ctx.db);
    bool reported = false;
    try {
        if (!tx.ok())
            trap(tx.error());
        body();
    } catch (const TrappedError &e) {
        if (outermost || !ctx.db.transactionLost())
            report(e.description);
        reported = true;
    }
    if (!reported && outermost && ctx.db.transactionLost()) {
        report(lostLoadText());
        reported = true;
    }
    ended();
    if (tx.ok() && !tx.commit() && !reported && (outermost || !ctx.db.transactionLost()))
        report(tx.error());
}

} // namespace kav
