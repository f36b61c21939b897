#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>

namespace kav {

// The figures of the sheet window's summary panels, one per box and named after it. A figure
// keeps its value until a step writes it again, as the box keeps its text.
struct SheetFigures {
    // "Greeks", row "Total".
    double txtDelta = 0, txtTheta = 0, txtVega = 0, txtGamma = 0, txtRho = 0;
    // Greeks by kind: calls, puts and the copies of the totals.
    double txtDeltaC = 0, txtThetaC = 0, txtVegaC = 0, txtGammaC = 0;
    double txtDeltaP = 0, txtThetaP = 0, txtVegaP = 0, txtGammaP = 0;
    double txtDeltaT = 0, txtThetaT = 0, txtVegaT = 0, txtGammaT = 0;
    // "DELTANEUTRAL".
    double txtDeltaNeutral = 0, txtDNFuture = 0, txtDNEquity = 0;
    // "Net Values ( Calendar / All Expiry )" and the aggregate future and equity.
    double txtDeltaNeutralAgg = 0, txtNetBalanceAgg = 0, txtThetaAgg = 0, txtVegaAgg = 0, txtGammaAgg = 0;
    double txtFutureAgg = 0, txtEquityAgg = 0;
    QString lblNetBalanceAgg = QStringLiteral("Nt Bal.");
    // Long, short and net option units.
    double txtCallLong = 0, txtCallShort = 0, txtCallNet = 0;
    double txtPutLong = 0, txtPutShort = 0, txtPutNet = 0;
    double txtTotalLong = 0, txtTotalShort = 0, txtTotalNet = 0;
    // Equity and future positions: before today, today, held, average price.
    double txtEquityPrev = 0, txtEquityToday = 0, txtEquity = 0, txtEquityTraded = 0;
    double txtFuturePrev = 0, txtFutureToday = 0, txtFuture = 0, txtFutureTraded = 0;
    double txtEQFUPrev = 0, txtEQFUToday = 0, txtEQFUNet = 0, txtEQFUTraded = 0;
    // Profit and loss.
    double txtPremiumGain = 0, txtFutureGainR = 0, txtCallGainR = 0, txtFutureGainU = 0, txtCallGainU = 0;
    double txtBalance = 0, txtExpPrev = 0, txtExpToday = 0, txtExpExercise = 0, txtExpSett = 0;
    double txtExpTotal = 0, txtNetBalance = 0;
    // "Cash OutFlow"; the exposure is in crores.
    double txtInitMargin = 0, txtExposure = 0, txtExpMargin = 0, txtEquityStock = 0, txtExpMarginRest = 0;
    double txtMarginTotal = 0;
    // Today's profit (its panel is never shown).
    double txtTodayPL = 0, txtTodayPLNet = 0;

    struct Field {
        const char *name;
        double SheetFigures::*value;
    };
    // Every numeric box with its name, in panel order.
    static const QList<Field> &fields();

    // The text each box shows, by box name (the label `lblNetBalanceAgg` included). Whole figures
    // show no decimals, the exposure always seven, others at most four.
    QMap<QString, QString> texts() const;
    // Every numeric box back to "0".
    void clear();
};

// The texts of the parameter strip as the boxes hold them.
struct SheetParameterBoxes {
    QString txtDays = QStringLiteral("0");
    QString txtMarket = QStringLiteral("0");
    QString txtCallIV = QStringLiteral("0");
    QString txtPutIV = QStringLiteral("0");
    QString txtIR = QStringLiteral("0");
    QString txtReduce = QStringLiteral("0");
    QString txtLotSize = QStringLiteral("0"); // "Token"
    QString txtToday;                         // the valuation date, "dd/MM/yyyy"
    QString txtTodayTime;                     // the valuation date and time (hidden)
    QString txtExpiry;                        // the sheet's expiry, "dd/MM/yyyy"
};

// Everything the sheet window holds that the valuation and the parameter commits read or write:
// the shown sheet, its boxes, the values kept from its opening and the panels' figures.
struct ShownSheetState {
    QString txtSymbol;                             // the shown sheet's id; empty when none
    QString strSheetSymbol;                        // its symbol
    QString comExchange = QStringLiteral("(ALL)"); // the exchange filter's text
    SheetParameterBoxes boxes;

    // The last accepted parameter values (the boxes compare with and update them).
    double dblSheetDays = 0, dblSheetMarket = 0, dblSheetCallIV = 0, dblSheetPutIV = 0;
    int16_t intSheetIntRate = 0;
    int32_t lngSheetToken = 0;

    // The expiry time of day appended to a date under the hours-and-minutes mode, else empty.
    QString txtExpiryTime;
    // The valuation date and date-time other windows take instead of today and now.
    QString MytxtDateToday, MytxtDateTodayTime;

    // From the symbol's ScriptMaster row and the sheet, set when the sheet is opened.
    int32_t lngLotSize = 0;
    double dblExpMargin = 0;
    double currencydivide = 1; // divisor of quantities and Greeks for display
    double futltp = 0, eqltp = 0;

    // Which optional panels are shown (their figures are skipped while hidden).
    bool frameFuturesShown = true; // Greeks by kind
    bool frame5Shown = true;       // long, short, net
    bool frame6Shown = true;       // net values of the symbol

    SheetFigures panels;
};

// The value of a box's text as the window reads it: the leading number, blanks ignored; 0 when
// the text does not begin with one.
double boxValue(const QString &text);
// A number as a box shows it: no decimals for a whole number, else at most four.
QString boxText(double value);

} // namespace kav
