#pragma once

#include <QList>
#include <QString>

namespace kav {

class AppContext;
class clsLog;
struct Settings;
class UserInterface;

// One open option row of a sheet: strike, "CE"/"PE", signed units, own volatility in percent.
struct OpenOption {
    double Strike = 0;
    QString C_P;
    double Units = 0;
    double IV = 0;
};

// What a valuation reads of a sheet's TempSheetList row, with its open option rows (Strike > 0,
// Units <> 0) in the order Strike, C_P. Prim, FutR, EquR, CallR and PutR are the exact premium
// and realised amounts where the strike and sheet rows still give the stored whole figures (the
// realised put profit then counts in CallR, the realised equity profit in FutR), else as stored.
struct SheetPosition {
    QString Sheet, Symbol, Expiry; // Expiry as stored, "dd/MM/yyyy"
    int ExpSort = 0;
    double Market = 0, PriceDiff = 0, Below = 0, Days = 0, IntRate = 0;
    double Future = 0, Traded = 0, Equity = 0, ETraded = 0;
    double FutR = 0, EquR = 0, CallR = 0, PutR = 0, Prim = 0, Expense = 0;
    double CallIV = 0, PutIV = 0;
    QList<OpenOption> options;
};

// Which working sheets to read. Every selection binds its value; a prefix is compared as text, so
// "_" and "%" in an id match only themselves.
enum class SheetMatch {
    All,    // every sheet
    Exact,  // Sheet = key
    Prefix, // Sheet begins with key
    Symbol, // Symbol = key
};

// Reads the sheets of the selection ordered by ExpSort, Symbol, Sheet, each with its open options.
bool ReadSheetPositions(AppContext &ctx, SheetMatch match, const QString &key, QList<SheetPosition> &out,
                        QString *error = nullptr);

// The volatility each option is valued at, in percent.
struct VolatilityRule {
    enum class Shift { None, Points, Percent };
    bool common = false;             // callBase / putBase instead of each strike's own IV
    double callBase = 0, putBase = 0; // percent
    Shift shift = Shift::None;
    double callShift = 0, putShift = 0; // points, or percent of the volatility
    double of(const OpenOption &o) const;
};

// How one sheet is valued at one level. The callers differ only in these.
struct LevelRules {
    double level = 0; // the underlying's price
    double years = 0; // time to expiry in years (0 or less: every option at its intrinsic value)
    double rate = 0;  // annual fraction (IntRate / 100)
    double yield = 0; // annual fraction
    double gammaBump = 1;   // 0.01 for currency and interest-rate sheets: gamma per strike x 100
    double lotDivisor = 1;  // delta and gamma sums are divided by it
    bool greeks = true;     // price and Greeks by AllGreeks; false: the price alone
    bool subtractExpense = false;
    VolatilityRule volatility;
};

// The sheet at the level. Sums are over the open options, each figure times its units.
struct LevelValue {
    double futureResult = 0, equityResult = 0;
    double optionValue = 0; // sum of price (to [PrecisionPrice]) x units
    double delta = 0, gamma = 0, theta = 0, vega = 0, rho = 0; // delta and gamma over lotDivisor
    double grossProfit = 0; // whole rupees, made whole once from the exact parts; before the expense
    double profit = 0;      // grossProfit, less the expense when the rules say so
    double deltaNeutral = 0; // -(delta + Future + Equity), each rounded to a whole number
    double callIV = 0, putIV = 0; // volatility of the last call and put row valued, percent
    bool pricingFailed = false;   // an option the model could not value counted 0
    bool fits = true;             // futures, equity, gross profit and delta neutral fit a Currency column
};

// Values one sheet at one level. An option the model fails on counts 0 and shows "Invalid Option
// Pricing" in status panel 2.
LevelValue ValueSheetAtLevel(AppContext &ctx, const SheetPosition &sheet, const LevelRules &rules);

// The same valuation leaving the status message to the caller (pricingFailed). With the price
// alone (rules.greeks false) an option type the model does not know shows "Not valid." through
// ui; the Greeks pass over it in silence. With ui null nothing is shown, and the valuation may
// run on several cores at once while nothing changes the settings or the sheet.
LevelValue ValueSheetAtLevel(const Settings &settings, const SheetPosition &sheet, const LevelRules &rules,
                             UserInterface *ui, const clsLog *log);

// 0.01 for a currency or interest-rate sheet, else 1.
double GreekBumpOf(const QString &sheetId);

} // namespace kav
