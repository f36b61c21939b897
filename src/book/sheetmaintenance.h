#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace kav {

class AppContext;
class SheetBook;

// Which saved sheets the "Delete Sheets" window lists: those outside the working set (Previous)
// or inside it (Current), as the next save leaves them.
enum class SavedSheetSet { Previous, Current };

// The window's filters; an empty value stands for "(ALL)".
struct SavedSheetFilter {
    QString year;   // "yyyy"
    QString month;  // "MM"
    QString expiry; // as stored, "dd/MM/yyyy"
    QString symbol;
    QString sheet;
};

// The distinct values the filter lists offer over a set, each sorted.
struct SavedSheetFilterValues {
    QStringList years, months, expiries, symbols, sheets;
};

bool ReadSavedSheetFilterValues(AppContext &ctx, SavedSheetSet set, SavedSheetFilterValues *values,
                                QString *error = nullptr);
// The sheet ids of the set that pass every filter, ordered by ExpSort, then Symbol.
bool ReadSavedSheets(AppContext &ctx, SavedSheetSet set, const SavedSheetFilter &filter, QStringList *sheets,
                     QString *error = nullptr);

// "NIFTY|25-Jan-2024" for "BANKNIFTY|25-Jan-2024" and "NIFTY": the new symbol, "|" and the old
// id's date part. Only the symbol part changes, so a symbol that also occurs in the date text
// (a symbol "JAN", an id "JAN|25-Jan-2024") cannot corrupt the date.
QString RenamedSheetId(const QString &sheet, const QString &newSymbol);

// The symbol as stored: trimmed and in upper case; empty when it is blank or holds "|".
QString CleanSymbol(const QString &typed);

// Bulk deletion and the change of symbol of the "Delete Sheets" window, without the window.
class SheetMaintenance {
public:
    SheetMaintenance(AppContext &ctx, SheetBook &sheets) : m_ctx(ctx), m_sheets(sheets) {}

    // Called for every list entry i (1..n) with the last sheet deleted so far.
    using Progress = std::function<void(int i, int n, const QString &lastDeleted)>;

    // Deletes the selected entries of `entries` (in list order) as SheetBook::removeSheetRows
    // does, each sheet in a transaction of its own. A failing sheet stops the run with a
    // message; the sheets before it stay deleted. `deleted` gets every sheet deleted.
    bool DeleteSheets(const QStringList &entries, const QList<bool> &selected, const Progress &progress,
                      QStringList *deleted);

    // Moves the selected working sheets of `oldSymbol` to the new symbol: checks the new symbol,
    // asks, checks every new id for a clash before changing anything, then in one transaction
    // adds the symbol to the script master when missing and renames every sheet (ids, names,
    // symbols of the three working tables): all of them or, on a failure, none. The saved rows
    // keep the old ids until the next save (`removedSinceSave`), and a hidden sheet stays hidden
    // under both ids until then. `renamed` gets (old, new) id pairs.
    bool ChangeSymbol(const QStringList &sheets, const QString &oldSymbol, const QString &newSymbolTyped,
                      const std::function<void(int i, int n)> &progress, QList<QPair<QString, QString>> *renamed);

private:
    bool renameSheet(const QString &sheet, const QString &newId, const QString &newSymbol, const QString &oldSymbol,
                     QString *error);

    AppContext &m_ctx;
    SheetBook &m_sheets;
};

} // namespace kav
