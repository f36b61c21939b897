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

// Runs a load inside one level of the transaction guard. An error the load traps ends it through
// the loader's box ("Error: Exitting..." with the loader's name); what was booked before it stays
// booked. `ended` runs after the load, trapped or not, before the commit.
template <typename Body, typename Ended>
void runTrappedLoad(AppContext &ctx, const QString &errorName, Body body, Ended ended)
{
    auto report = [&](const QString &description) {
        ctx.ui.messageBox(QStringLiteral("Error: Exitting...\rUnsaved Data Will Be Lost ") + errorName,
                          MsgButtons::Ok, MsgIcon::Critical, description);
        ctx.log.LogError(description, errorName);
        ctx.settings.strProcTrace = QStringLiteral("out_") + errorName;
    };
    Transaction tx(ctx.db);
    try {
        if (!tx.ok())
            trap(tx.error());
        body();
    } catch (const TrappedError &e) {
        report(e.description);
    }
    ended();
    if (tx.ok() && !tx.commit())
        report(tx.error());
}

} // namespace kav
