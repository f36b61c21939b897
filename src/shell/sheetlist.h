#pragma once

#include <QString>
#include <QStringList>

namespace kav {

class Database;

// The sheet window's list of sheets and the moves between them, without the window.

// At most this many sheets get a tab; later ones are in the list only.
inline constexpr int kMaxSheetTabs = 255;

// The ids of the hidden-sheets text "'A|..','B|..',": every id between apostrophes.
QStringList HiddenSheetIds(const QString &strHideSheets);

// The working sheets not hidden, ordered by Symbol, then ExpSort. The hidden ids are left out
// here, never spliced into the statement.
bool ReadSheetList(Database &db, const QStringList &hidden, QStringList *ids, QString *error = nullptr);

// The working symbols, each once, in order.
bool ReadSymbolList(Database &db, QStringList *symbols, QString *error = nullptr);

// The sheet ids (ReadSheetList, nothing hidden) or the symbols (ReadSymbolList): what the
// windows' sheet-or-symbol pickers offer.
bool ReadSheetOrSymbolList(Database &db, bool symbols, QStringList *out, QString *error = nullptr);

// A tab shows the id with every "&" as ":" (a tab caption would take "&" as a mnemonic).
QString TabCaptionOfSheet(const QString &sheet);
QString SheetOfTabCaption(const QString &caption);

// The entry a key moves to from the selected entry (-1: none selected) of a list of `count`
// entries, or -1 when nothing moves. Ctrl+Tab: the next, after the last the first. Ctrl+PgUp:
// the next, nothing at the last. Ctrl+PgDn: the previous, nothing at the first.
int CtrlTabTarget(int selected, int count);
int CtrlPgUpTarget(int selected, int count);
int CtrlPgDnTarget(int selected, int count);

// The type-ahead search: the first entry that begins with `search` (exact characters), first
// among the entries after the selected one, then from the first up to the one before it; the
// selected entry itself never matches. -1 when none does or the search is empty.
int SearchPortfolioTarget(const QStringList &entries, int selected, const QString &search);

} // namespace kav
