#pragma once

#include <QDate>
#include <QSet>
#include <QString>
#include <QStringList>

namespace kav {

class AppContext;
class Database;

// A strike the sheets can hold: in paise (as the contract table and the live feed carry it) it
// fits a 32-bit whole number.
bool StrikeFitsSheets(double strike);

// A sheet is named "<Symbol>|<dd-MMM-yyyy>", e.g. "NIFTY|27-Jan-2011".
QString MakeSheetId(const QString &symbol, const QDate &expiry);
QString SymbolOfSheet(const QString &sheetId);

// The SQL condition that keeps the option rows (calls and puts) of a strike-row table; `alias`
// names the table in the statement. The future and equity rows carry units too, a copy made for
// the sheet window when the sheet is opened: the positions themselves are the sheet row's
// `Future` and `Equity`, so a reader of positions takes the options here and those there.
QString OptionRowsOnly(const QString &alias = {});

// The values a new sheet starts with.
struct NewSheet {
    QString sheet;
    double middle = 0;
    double callIV = 0;
    double putIV = 0;
    QString expiry;    // "dd/MM/yyyy"
    QString createdOn; // "dd/MM/yyyy"
    QString name;
    int below = 0;
    int above = 0; // accepted, not stored: the token comes from the contract table
    double strikeStep = 0;
    double intRate = 0;
    QString symbol;
    int expSort = 0;
    double days = 0; // days to expiry the sheet is valued with
};

// Sheets and their rows: creation, strike rows, automatic creation for loaders, deletion and the
// nearest sheet of a symbol.
class SheetBook {
public:
    explicit SheetBook(AppContext &ctx) : m_ctx(ctx) {}

    // Creates the sheet-list rows (working and saved) and the future and equity rows. An id that
    // any sheet or trade table already holds is refused with a message, shown once per id until
    // `resetRefusals()`: creating it again would wipe its saved trades. The saved rows of a sheet
    // removed since the save do not count; its saved list row stays until the save replaces it.
    bool CreateSheetRows(const NewSheet &s, QString *error = nullptr);

    // Inserts one strike row into each table of the comma-separated list.
    bool AddStrikeRow(Database &db, const QString &tables, const QString &sheet, double strike,
                      const QString &kind, double iv, QString *error = nullptr);

    // Creates the sheet of a symbol and expiry with default parameters; true when it did.
    bool AutoCreatePortfolio(const QString &symbol, const QDate &expiry, const QDate &createdOn);

    // Asks "Delete : <sheet>" and removes the sheet (removeSheetRows). True when it was deleted.
    bool DeleteSheet(const QString &sheet);
    // The removal itself, without the question, in one transaction: a working sheet leaves the
    // three working tables now and its saved rows at the next save (`removedSinceSave`); a sheet
    // outside the working set, which holds nothing unsaved, leaves the saved tables now.
    bool removeSheetRows(const QString &sheet, QString *error = nullptr);

    // The working sheet of the same symbol that expires first, or "" when there is none. A sheet
    // missing from the working list is an error (false).
    bool GetNearestSheetOfSymbol(const QString &sheet, QString *nearest, QString *error = nullptr);

    // True when any of the six sheet and trade tables holds rows of the sheet; of a sheet removed
    // since the save only the working tables count.
    bool sheetExistsAnywhere(const QString &sheet);

    void resetRefusals() { m_refused.clear(); }

private:
    AppContext &m_ctx;
    QSet<QString> m_refused;
};

// Keeps the loaded trades of `sheet` that the trade history `history` ("TempTrack" or "Track")
// holds in each of the removed-trade tables `into` ("TempRemovedTrades", "RemovedTrades"), before
// the sheet's deletion or renaming takes them out of there: no load books them again.
bool RememberRemovedTrades(Database &db, const QString &sheet, const QString &history, const QStringList &into,
                           QString *error = nullptr);

// Writes a sheet's days to expiry into its working row.
bool StoreSheetDays(Database &db, const QString &sheet, double days, QString *error = nullptr);

} // namespace kav
