/*
 * Holds the figures of the sheet window's summary panels and converts numbers to and from box
 * texts. A static table pairs each numeric box name with its member pointer. texts() and clear()
 * walk that table rather than naming members, so a figure added to the struct reaches them only
 * once it is added to the table. boxValue reads a box's text back the way the window does, and
 * boxText formats a number for a box.
 */
#include "book/shownsheetstate.h"

#include "core/rounding.h"

#include <QLocale>

#include <cmath>

namespace kav {

// Built on the first call and kept from then on. The order here is panel order, but texts()
// returns a QMap, which hands its texts back sorted by name.
const QList<SheetFigures::Field> &SheetFigures::fields()
{
    using P = SheetFigures;
    static const QList<Field> all = {
        {"txtDelta", &P::txtDelta},
        {"txtTheta", &P::txtTheta},
        {"txtVega", &P::txtVega},
        {"txtGamma", &P::txtGamma},
        {"txtRho", &P::txtRho},
        {"txtDeltaC", &P::txtDeltaC},
        {"txtThetaC", &P::txtThetaC},
        {"txtVegaC", &P::txtVegaC},
        {"txtGammaC", &P::txtGammaC},
        {"txtDeltaP", &P::txtDeltaP},
        {"txtThetaP", &P::txtThetaP},
        {"txtVegaP", &P::txtVegaP},
        {"txtGammaP", &P::txtGammaP},
        {"txtDeltaT", &P::txtDeltaT},
        {"txtThetaT", &P::txtThetaT},
        {"txtVegaT", &P::txtVegaT},
        {"txtGammaT", &P::txtGammaT},
        {"txtDeltaNeutral", &P::txtDeltaNeutral},
        {"txtDNFuture", &P::txtDNFuture},
        {"txtDNEquity", &P::txtDNEquity},
        {"txtDeltaNeutralAgg", &P::txtDeltaNeutralAgg},
        {"txtNetBalanceAgg", &P::txtNetBalanceAgg},
        {"txtThetaAgg", &P::txtThetaAgg},
        {"txtVegaAgg", &P::txtVegaAgg},
        {"txtGammaAgg", &P::txtGammaAgg},
        {"txtFutureAgg", &P::txtFutureAgg},
        {"txtEquityAgg", &P::txtEquityAgg},
        {"txtCallLong", &P::txtCallLong},
        {"txtCallShort", &P::txtCallShort},
        {"txtCallNet", &P::txtCallNet},
        {"txtPutLong", &P::txtPutLong},
        {"txtPutShort", &P::txtPutShort},
        {"txtPutNet", &P::txtPutNet},
        {"txtTotalLong", &P::txtTotalLong},
        {"txtTotalShort", &P::txtTotalShort},
        {"txtTotalNet", &P::txtTotalNet},
        {"txtEquityPrev", &P::txtEquityPrev},
        {"txtEquityToday", &P::txtEquityToday},
        {"txtEquity", &P::txtEquity},
        {"txtEquityTraded", &P::txtEquityTraded},
        {"txtFuturePrev", &P::txtFuturePrev},
        {"txtFutureToday", &P::txtFutureToday},
        {"txtFuture", &P::txtFuture},
        {"txtFutureTraded", &P::txtFutureTraded},
        {"txtEQFUPrev", &P::txtEQFUPrev},
        {"txtEQFUToday", &P::txtEQFUToday},
        {"txtEQFUNet", &P::txtEQFUNet},
        {"txtEQFUTraded", &P::txtEQFUTraded},
        {"txtPremiumGain", &P::txtPremiumGain},
        {"txtFutureGainR", &P::txtFutureGainR},
        {"txtCallGainR", &P::txtCallGainR},
        {"txtFutureGainU", &P::txtFutureGainU},
        {"txtCallGainU", &P::txtCallGainU},
        {"txtBalance", &P::txtBalance},
        {"txtExpPrev", &P::txtExpPrev},
        {"txtExpToday", &P::txtExpToday},
        {"txtExpExercise", &P::txtExpExercise},
        {"txtExpSett", &P::txtExpSett},
        {"txtExpTotal", &P::txtExpTotal},
        {"txtNetBalance", &P::txtNetBalance},
        {"txtInitMargin", &P::txtInitMargin},
        {"txtExposure", &P::txtExposure},
        {"txtExpMargin", &P::txtExpMargin},
        {"txtEquityStock", &P::txtEquityStock},
        {"txtExpMarginRest", &P::txtExpMarginRest},
        {"txtMarginTotal", &P::txtMarginTotal},
        {"txtTodayPL", &P::txtTodayPL},
        {"txtTodayPLNet", &P::txtTodayPLNet},
    };
    return all;
}

QMap<QString, QString> SheetFigures::texts() const
{
    QMap<QString, QString> out;
    for (const Field &f : fields()) {
        const double v = this->*f.value;
        // Crores with seven decimals: a few lakh of exposure still shows.
        if (f.value == &SheetFigures::txtExposure)
            out.insert(QLatin1String(f.name), QLocale::c().toString(roundHalfEven(v, 7), 'f', 7));
        else
            out.insert(QLatin1String(f.name), boxText(v));
    }
    // The label is text, not a number, so it is added outside the table loop; clear() leaves it as
    // it is.
    out.insert(QStringLiteral("lblNetBalanceAgg"), lblNetBalanceAgg);
    return out;
}

// Resets only the members the table lists: lblNetBalanceAgg keeps its text.
void SheetFigures::clear()
{
    for (const Field &f : fields())
        this->*f.value = 0;
}

// Plain spaces are dropped first. It then reads an optional sign, ASCII digits, and an optional
// point with more digits; anything after that is ignored. Examples: " 1 2.5x" gives 12.5; "-",
// ".", "-." and "abc" give 0.
double boxValue(const QString &text)
{
    QString t = text;
    t.remove(u' ');
    int i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    const int digitsFrom = i;
    // Digits outside ASCII end the number.
    while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128)
        ++i;
    if (i < t.size() && t[i] == u'.') {
        ++i;
        while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128)
            ++i;
    }
    const QString number = t.left(i);
    // These are a sign or point with no digits. A failed conversion also yields 0, so a bad text
    // never stops the caller.
    if (i == digitsFrom || number.endsWith(u'+') || number.endsWith(u'-') || number == QLatin1String(".")
        || number.endsWith(QLatin1String("-.")) || number.endsWith(QLatin1String("+.")))
        return 0;
    bool ok = false;
    const double v = QLocale::c().toDouble(number, &ok);
    return ok ? v : 0;
}

// Rounding to four decimals comes first, so 0.00004 shows "0"; an infinite or NaN value shows "0"
// as well.
QString boxText(double value)
{
    const double r = roundHalfEven(value, 4);
    if (r == 0 || !std::isfinite(r))
        return QStringLiteral("0");
    QString s = QLocale::c().toString(r, 'f', 4);
    // Trailing zeros go, then a bare point: 2.5 prints as "2.5000" and becomes "2.5"; 3 prints as
    // "3.0000" and becomes "3".
    while (s.endsWith(u'0'))
        s.chop(1);
    if (s.endsWith(u'.'))
        s.chop(1);
    return s;
}

} // namespace kav
