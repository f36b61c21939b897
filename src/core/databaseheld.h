#pragma once

#include <QString>

namespace kav {

class AppContext;

// Another program (a sqlite3 shell, a backup tool) may hold the database's write lock for as long
// as it likes. A command the user gives waits for it with the window turning and panel 1 saying
// what waits, and gives up after a few seconds; timed work does not wait at all.

// "the database, held by another program": what a command waits for.
QString heldDatabaseNote();
// "The database is held by another program: " and what was not done ("nothing loaded").
QString heldDatabaseText(const QString &notDone);

// True when another connection holds the write lock now, looked at without waiting. A transaction
// of this program's own is no other program's: false while one is open.
bool databaseHeldByAnother(AppContext &ctx);

// Waits while the database is held by another program, panel 1 reading "<who> waits for : the
// database, held by another program". False when it is still held at the end of the wait: the
// caller says what it did not do.
bool waitForHeldDatabase(AppContext &ctx, const QString &who);
// The word of a command that gave up waiting: "The database is held by another program: " and
// what it did not do, in a box titled `who`.
void tellHeldDatabase(AppContext &ctx, const QString &who, const QString &notDone);

} // namespace kav
