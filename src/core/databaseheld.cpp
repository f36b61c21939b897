#include "core/databaseheld.h"

#include "core/context.h"

namespace kav {

namespace {

// As long as a statement waited for the lock before it failed, in earlier versions.
constexpr qint64 kWaitMs = 5000;
// Each look waits this long for the lock at most, then the window has its turn.
constexpr int kLookMs = 100;

} // namespace

QString heldDatabaseNote()
{
    return QStringLiteral("the database, held by another program");
}

QString heldDatabaseText(const QString &notDone)
{
    return QStringLiteral("The database is held by another program: ") + notDone;
}

bool databaseHeldByAnother(AppContext &ctx)
{
    if (ctx.db.inTransaction() || ctx.dbSEC.inTransaction())
        return false;
    return ctx.db.tryWriteLock(0) == Database::WriteLock::Held;
}

bool waitForHeldDatabase(AppContext &ctx, const QString &who)
{
    if (!databaseHeldByAnother(ctx))
        return true;
    ctx.waitFor(who, heldDatabaseNote());
    const qint64 until = ctx.clock.tickMs() + kWaitMs;
    bool held = true;
    while (held && ctx.clock.tickMs() < until) {
        ctx.ui.processEvents();
        // A write of this program's own begun meanwhile is not the other program's: the command
        // goes on and meets it as it would have.
        held = !ctx.db.inTransaction() && !ctx.dbSEC.inTransaction()
            && ctx.db.tryWriteLock(kLookMs) == Database::WriteLock::Held;
    }
    ctx.endWait(who);
    if (held)
        ctx.log.LogError(who + QStringLiteral(" waited %1 s for ").arg(kWaitMs / 1000) + heldDatabaseNote(),
                         QStringLiteral("DATABASEHELD"));
    return !held;
}

void tellHeldDatabase(AppContext &ctx, const QString &who, const QString &notDone)
{
    ctx.ui.messageBox(heldDatabaseText(notDone), MsgButtons::Ok, MsgIcon::Exclamation, who);
}

} // namespace kav
