#pragma once

namespace kav {

// Makes the process's default SQLite file system keep the savepoint journal (SQLite's
// "sub-journal") in memory while it is small, every time a savepoint starts it again.
//
// SQLite keeps that journal in memory only until it first grows past 64 KiB in a transaction;
// from then on every savepoint of the transaction writes its pages to a temporary file. A load
// books each trade in its own savepoint inside one transaction, so after one large booking the
// rest of a million-line load paid two file writes per page it touched. Here the journal goes
// back to memory whenever SQLite starts it over (a write at its start), and only a journal
// larger than `kSavepointJournalInMemory` is kept in a file, as before.
//
// Everything else is the platform's own file system, untouched. Safe to call more than once;
// takes effect for connections opened afterwards.
void useSavepointJournalInMemory();

constexpr long long kSavepointJournalInMemory = 8LL * 1024 * 1024;

} // namespace kav
