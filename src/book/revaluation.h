#pragma once

#include "core/rounding.h"

#include <QList>
#include <QSet>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QSqlQuery;

namespace kav {

class AppContext;
class ChargesInForce;
class ShownSheetView;
class UserInterface;

// One TempSheets row as the valuation reads and writes it. Null numbers read as 0; `LIV` stays
// empty when the column holds no number.
struct StrikeRowState {
    double Strike = 0;
    QString C_P;
    long long Units = 0;
    double Traded = 0;
    double Price = 0;
    double IV = 0;
    double TIV = 0;
    std::optional<int> LIV;
    double LTP = 0;
    int UnH = 0;
    long long UnHQty = 0;
    double Delta = 0, Gamma = 0, Theta = 0, Vega = 0, Rho = 0;
    double DVal = 0, GVal = 0, TVal = 0, VVal = 0, RVal = 0;

    bool isCall() const; // kind begins with "C"
    bool isPut() const;  // kind begins with "P"
    bool isOption() const { return isCall() || isPut(); }

    // The columns Strike, C_P, Units, Traded, Price, IV, TIV, LIV, LTP, UnH, UnHQty of a query,
    // in that order from its first column.
    static StrikeRowState fromQuery(const QSqlQuery &q);
};

// Sums of the position Greeks (DVal, GVal, TVal, VVal, RVal) over the rows added, and how many.
struct GreekSums {
    int rows = 0;
    double d = 0, g = 0, t = 0, v = 0, r = 0;
    template <typename Row>
    void add(const Row &x)
    {
        ++rows;
        d += x.DVal;
        g += x.GVal;
        t += x.TVal;
        v += x.VVal;
        r += x.RVal;
    }
};

// Units times the price an expiry-day expense rate applies to, by the rate's method: "P" the
// premium, "S" the strike, "S+P" both, "M" the market; any other method 0.
double ExpiryExpenseValue(const QString &method, double units, double strike, double price, double market);

// The summary figures a valuation stores in a sheet's TempSheetList row (EquR, PutR, EquU and
// PutU are stored as 0).
struct SheetSummaryFigures {
    double Balance = 0, Expense = 0, NetBalance = 0, Exposure = 0, ExposureMargin = 0, DNeutral = 0;
    double Delta = 0, Gamma = 0, Vega = 0, Theta = 0, Rho = 0;
    double FutR = 0, CallR = 0, FutU = 0, CallU = 0, Prim = 0, PrimR = 0, Stock = 0;
};

// The largest summary figure a sheet keeps, either way: what a money column holds to the paisa.
// Past it the figure comes of a wrong price or position.
inline constexpr double kSheetFigureLimit = kCurrencyMax;
// Past the limit either way, or not a number at all.
bool PastFigureLimit(double figure);
// Each figure past the limit is told, as its value followed by "invalid " and its column in a box
// titled with the sheet, and becomes 0.
void TellFiguresPastLimit(UserInterface &ui, const QString &sheet, SheetSummaryFigures &f);
// The same, each box's text handed to `tell` (its title is the sheet).
void TellFiguresPastLimit(const std::function<void(const QString &text)> &tell, SheetSummaryFigures &f);

// The UPDATE of those figures, to prepare once.
QString sheetSummaryUpdate();

// Runs `update` (prepared from sheetSummaryUpdate) with the figures, each as its column stores
// it, for `sheet`. A figure the column cannot hold fails with the sheet's id before the reason.
bool WriteSheetSummary(QSqlQuery &update, const QString &sheet, const SheetSummaryFigures &f,
                       QString *error = nullptr);

// The market of a valuation: underlying price, days to expiry, rate as a fraction (IntRate /
// 100) and the underlying move for Gamma (1, or 0.01 for currency and interest-rate sheets).
struct ValuationInputs {
    double market = 0;
    double days = 0;
    double rate = 0;
    double gammaBump = 1;
};

// The volatility of a row that does not take it from its live price: the sheet revaluation uses
// the row's own typed value (TIV), the shown sheet's strike revaluation its current IV.
enum class QuietVolatility { TIV, IV };

// Values one option row: its volatility (common, typed, or implied by its live price), then
// price and Greeks, into the row's IV, Price, Delta x 100, Gamma (x 100 more with the 0.01 bump),
// Theta, Vega x 100, Rho x 100 and the position values DVal, GVal (net of the unhedged quantity),
// TVal and VVal, each as its column stores it. When the model rejects the row, "Invalid Option
// Pricing" goes to status panel 2, the row stays as it was and the result is false.
bool ValueStrikeRow(AppContext &ctx, const ValuationInputs &in, StrikeRowState &row,
                    QuietVolatility quiet = QuietVolatility::TIV);

// What a pass over many sheets came to: the sheets it could not revalue, counted, and the first.
struct SheetPassResult {
    QStringList notRevalued; // in the order the pass reached them

    int failed() const { return int(notRevalued.size()); }
    // "Refresh Done!" when every sheet was revalued; otherwise how many were not and the first.
    QString doneText() const;
};

// Revalues sheets: every open option strike with the pricing model, then the sheet's summary
// (Greek totals, premium, realised and unrealised profit, expenses with those of the expiry day,
// exposure and its margin, stock and delta neutral) into TempSheetList. The shown sheet's boxes
// are filled through the view when one is set.
class SheetRevaluation {
public:
    SheetRevaluation(AppContext &ctx, const ChargesInForce &charges, ShownSheetView *view = nullptr);
    ~SheetRevaluation();

    void setView(ShownSheetView *view) { m_view = view; }
    ShownSheetView *view() const { return m_view; }

    // Revalues one sheet by its id. An empty id only clears status panel 1. Ends with false and
    // the reason when the sheet or its symbol's ScriptMaster row is missing, an expense column is
    // null or a statement fails; the sheet's rows are then as they were before the call.
    bool RefreshFlexGridscommon(const QString &sheet, QString *error = nullptr);

    // Writes the valued columns of one strike row.
    bool storeStrikeRow(const QString &sheet, const StrikeRowState &row, QString *error = nullptr);

    // A pass over many sheets, committed in pieces of about a fifth of a second with the window's
    // turn between them (the context's long write held throughout, so timer work waits for the
    // end). Each sheet's `step` runs in its own savepoint: a sheet that fails is rolled back,
    // logged with `tag` and passed over, and the pass goes on; a piece whose commit fails counts
    // all its sheets as not revalued.
    SheetPassResult runSheetPass(const QStringList &sheets,
                                 const std::function<bool(const QString &, QString *)> &step, const QString &tag);
    // The pass that revalues each sheet of the list; how many sheets it could not revalue.
    int RefreshSheets(const QStringList &sheets, const QString &tag);

    // Equity profit past this is taken for a wrong price: the sheet is valued at its traded price.
    static constexpr double kEquityPLLimit = 400000000.0;
    // Sheets whose equity profit is past the limit and was told; told again only after it fell
    // back under the limit.
    const QSet<QString> &equityProfitTold() const { return m_equityProfitTold; }
    // The boxes a revaluation held back while a write was open, once none is: a caller that
    // revalues inside its own transaction calls it after that ends. Each run and each piece of a
    // pass calls it too.
    void showHeldBoxes();

private:
    struct SheetRun;
    void prepare();
    // The steps of RefreshFlexGridscommon, in their order.
    bool readSheetParameters(SheetRun &r, QString *error);
    bool setCommonVolatility(const SheetRun &r, QString *error);
    bool readStrikeRows(SheetRun &r, QString *error);
    bool valueStrikes(SheetRun &r, QString *error);
    static void sumStrikeRows(SheetRun &r);
    void showGreeksByKind(const SheetRun &r);
    bool profit(SheetRun &r, QString *error);
    void expiryDayExpenses(SheetRun &r);
    bool showTodayExpense(const SheetRun &r, QString *error);
    bool showUnits(const SheetRun &r, QString *error);
    bool storeSummary(const SheetRun &r, QString *error);
    bool refreshSheet(const QString &sheet, QString *error);
    // The equity profit's box, once per sheet until its profit falls back under the limit; later
    // runs write it to the log.
    void tellEquityProfit(const QString &sheet, double equityPL);
    // A box waits for the end of the open write: its loop would let other work join the write.
    void holdBox(const QString &text, const QString &title);

    AppContext &m_ctx;
    const ChargesInForce &m_charges;
    ShownSheetView *m_view = nullptr;
    int m_preparedFor = -1;
    QSet<QString> m_equityProfitTold;
    QList<std::pair<QString, QString>> m_heldBoxes; // text, title
    std::unique_ptr<QSqlQuery> m_readSheet, m_readMargin, m_commonCallIV, m_commonPutIV, m_readRows, m_writeRow,
        m_todayUnits, m_writeSheet;
};

} // namespace kav
