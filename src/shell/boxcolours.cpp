/*
 * Decides which text boxes are coloured by the sign of the number they show, and formats the
 * traded-average boxes. BoxShowsShortLoss reads a box's text as a number and applies a box's
 * reverse flag. ColorTextBoxesRules lists each coloured box with that flag, built once and then
 * shared.
 */
#include "shell/boxcolours.h"

#include "core/numbertext.h"

namespace kav {

// With reverse false, a negative value is flagged: "-5" gives true and "0" gives false. With
// reverse true, zero and above is flagged: "0" gives true and "-5" gives false. Text that is not a
// number is never flagged.
bool BoxShowsShortLoss(const QString &text, bool reverse)
{
    const auto v = numberOf(text);
    if (!v)
        return false;
    return reverse ? *v >= 0 : *v < 0;
}

const QList<BoxColourRule> &ColorTextBoxesRules()
{
    // The list is built on the first call only, since a static local initialises once,
    // thread-safely. Every call returns a reference to that same list.
    static const QList<BoxColourRule> rules = [] {
        QList<BoxColourRule> r;
        // These boxes take reverse false, so they are flagged when their value is negative.
        for (const char *name :
             {"txtExpiry",        "txtToday",         "txtLotSize",      "txtDays",           "txtMarket",
              "txtCallIV",        "txtPutIV",         "txtIR",           "txtPremiumGain",    "txtFutureGainU",
              "txtFutureGainR",   "txtCallGainU",     "txtCallGainR",    "txtBalance",        "txtNetBalance",
              "txtNetBalanceAgg", "txtFuture",        "txtFutureTraded", "txtFutureAgg",      "txtEquity",
              "txtEquityTraded",  "txtEquityAgg",     "txtFuturePrev",   "txtFutureToday",    "txtEquityPrev",
              "txtEquityToday",   "txtEQFUPrev",      "txtEQFUToday",    "txtEQFUNet",        "txtEQFUTraded",
              "txtDeltaNeutral",  "txtDeltaNeutralOpt", "txtDNFuture",   "txtDNEquity",       "txtDeltaNeutralAgg",
              "txtCallLong",      "txtCallShort",     "txtCallNet",      "txtPutLong",        "txtPutShort",
              "txtPutNet",        "txtTotalLong",     "txtTotalShort",   "txtTotalNet",       "txtDelta",
              "txtGamma",         "txtVega",          "txtTheta",        "txtRho",            "txtGammaAgg",
              "txtVegaAgg",       "txtThetaAgg",      "txtDeltaC",       "txtGammaC",         "txtVegaC",
              "txtThetaC",        "txtDeltaP",        "txtGammaP",       "txtVegaP",          "txtThetaP",
              "txtDeltaT",        "txtGammaT",        "txtVegaT",        "txtThetaT",         "txtDeltaOpt",
              "txtGammaOpt",      "txtVegaOpt",       "txtThetaOpt",     "txtRhoOpt",         "txtTodayPL",
              "txtTodayPLNet"})
            r.append({QString::fromLatin1(name), false});
        // These boxes take reverse true, so they are flagged when their value is zero or more.
        for (const char *name : {"txtInitMargin", "txtExposure", "txtExpMargin", "txtExpMarginRest", "txtEquityStock",
                                 "txtMarginTotal", "txtExpExercise", "txtExpPrev", "txtExpSett", "txtExpToday",
                                 "txtExpTotal"})
            r.append({QString::fromLatin1(name), true});
        return r;
    }();
    return rules;
}

QString TradedAverageText(const QString &text)
{
    // Every traded-average box is formatted by the same "#0.00" pattern.
    return formatNumberText(text, QStringLiteral("#0.00"));
}

bool IsTradedAverageBox(const QString &box)
{
    // These three boxes also appear in the first colour list, with reverse false.
    return box == QLatin1String("txtFutureTraded") || box == QLatin1String("txtEquityTraded")
           || box == QLatin1String("txtEQFUTraded");
}

} // namespace kav
