#pragma once

#include <QDate>
#include <QString>

namespace kav {

// The Greek boxes of the shown sheet by kind: calls (C), puts (P) and the sheet total (T).
// Deltas, thetas and vegas are whole numbers; gammas carry two decimals.
struct SheetGreekBoxes {
    double txtDeltaC = 0, txtGammaC = 0, txtThetaC = 0, txtVegaC = 0;
    double txtDeltaP = 0, txtGammaP = 0, txtThetaP = 0, txtVegaP = 0;
    double txtDeltaT = 0, txtGammaT = 0, txtThetaT = 0, txtVegaT = 0;
};

// The unit boxes of the shown sheet, before any quantity divisor. All whole numbers but the
// combined future and equity price.
struct SheetUnitBoxes {
    long long txtCallLong = 0, txtCallShort = 0, txtCallNet = 0;
    long long txtPutLong = 0, txtPutShort = 0, txtPutNet = 0;
    long long txtTotalLong = 0, txtTotalShort = 0, txtTotalNet = 0;
    long long txtFutureToday = 0, txtFuturePrev = 0;
    long long txtEquityToday = 0, txtEquityPrev = 0;
    long long txtEQFUPrev = 0, txtEQFUToday = 0, txtEQFUNet = 0;
    double txtEQFUTraded = 0; // two decimals
};

// What the valuation engines need of the sheet window: which sheet it shows, what its exchange
// and date boxes hold, and the boxes and refreshes that follow a revaluation. The sheet window
// implements it; without a window nothing is shown and no sheet counts as shown.
class ShownSheetView {
public:
    virtual ~ShownSheetView() = default;

    // The id of the shown sheet (the hidden `txtSymbol`); empty when none.
    virtual QString shownSheet() const = 0;
    // The text of the exchange list `comExchange` ("(ALL)", "NSE", ...).
    virtual QString exchangeText() const { return {}; }
    // The valuation date of the `txtToday` box; invalid when the box holds no date.
    virtual QDate valuationDate() const { return {}; }

    virtual void showGreeksByKind(const SheetGreekBoxes &) {}
    // `txtExpToday` (two decimals) and `txtExpPrev`.
    virtual void showTodayExpense(double /*txtExpToday*/, long long /*txtExpPrev*/) {}
    virtual void showUnits(const SheetUnitBoxes &) {}
    virtual void ShowSymbolTotals(const QString & /*sheet*/) {}

    // After a day step: set both refresh flags, redraw (`RefreshFlexGrids`) and re-select the
    // sheet in the sheet list (`Combo1_Click`).
    virtual void refreshAfterDayStep() {}
};

} // namespace kav
