#pragma once

#include "book/rebuild.h"

#include <QString>

#include <functional>
#include <optional>

namespace kav {

class Database;
class SheetBook;
struct Settings;
struct SheetWindowState;
struct ScriptMasterRow;

// The reads and writes of opening a sheet in the sheet window, without the window.

// The columns of a sheet's TempSheetList row that the window shows when it opens the sheet.
struct SheetListValues {
    QString Sheet;
    QString Symbol;
    QString Expiry;
    double Balance = 0;
    double Expense = 0;
    double Stock = 0;
    double Market = 0;
    double CallIV = 0;
    double PutIV = 0;
    double IntRate = 0;
    double Delta = 0;
    double Gamma = 0;
    double Vega = 0;
    double Theta = 0;
    double Rho = 0;
    double Future = 0;
    double Traded = 0;
    double Equity = 0;
    double ETraded = 0;
    double FutR = 0;
    double CallR = 0;
    double PriceDiff = 0;
    double Days = 0;
    int Above = 0;
};

// The sheet's row; nullopt when it has none. False only when the read failed.
bool ReadSheetListValues(Database &db, const QString &sheet, std::optional<SheetListValues> *out,
                         QString *error = nullptr);

// ResetSheetPositions lives with the rebuild (book/rebuild.h).

// Whether the sheet has a strike row whose kind begins with the letter ("F", "E").
bool SheetHasKindRow(Database &db, const QString &sheet, const QString &letter, bool *has, QString *error = nullptr);

// The exchange of the shown sheet: the only exchange of its trades, else "NSE".
QString SheetExchange(Database &db, const QString &sheet);

// The last prices of the sheet's future and equity rows (strike 0 or less, LTP above 0); each
// stays `market` when its row has none.
void SheetLastPrices(Database &db, const QString &sheet, double market, double *futltp, double *eqltp);

// Before a sheet is shown: its positions are rebuilt from its trades of one exchange ("(ALL)" for
// all) when a rebuild is given (reset first), and its future and equity rows are added when
// missing; all in one transaction, so a failure leaves the sheet as it was.
using RebuildHook = std::function<void(const QString &sheet, const QString &exchange)>;
bool PrepareSheetRows(Database &db, SheetBook &book, const QString &sheet, const RebuildHook &rebuild,
                      const QString &exchange, QString *error = nullptr);

// The expiry time of day appended to a sheet's expiry under the hours-and-minutes mode, else "".
QString ExpiryTimeOfSheet(const Settings &settings, const QString &sheet);

// The script-master values the summary reads.
void TakeScriptMaster(SheetWindowState &state, const ScriptMasterRow &row);

} // namespace kav
