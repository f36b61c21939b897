/*
 * Turns a sheet-list row and a selected strike-grid row into (box name, text) pairs for the sheet
 * window, and parses the saved hidden-section text, all without touching the window. Numbers
 * become text through numberText, with roundHalfEven where a box shows rounded values. Each
 * function stands alone and keeps no state; the caller writes the pairs into the boxes in list
 * order.
 */
#include "shell/sheetboxes.h"

#include "core/numbertext.h"
#include "core/rounding.h"
#include "shell/sheetopen.h"

namespace kav {

BoxTexts SheetRowBoxTexts(const SheetListValues &v)
{
    // The eighteen boxes filled straight from the row, appended in this order; only Gamma is
    // rounded here, to 2 decimals.
    const std::pair<const char *, double> values[] = {
        {"txtBalance", v.Balance},   {"txtExpTotal", v.Expense},       {"txtEquityStock", v.Stock},
        {"txtMarket", v.Market},     {"txtCallIV", v.CallIV},          {"txtPutIV", v.PutIV},
        {"txtIR", v.IntRate},        {"txtDelta", v.Delta},            {"txtVega", v.Vega},
        {"txtTheta", v.Theta},       {"txtRho", v.Rho},                {"txtGamma", roundHalfEven(v.Gamma, 2)},
        {"txtFuture", v.Future},     {"txtFutureTraded", v.Traded},    {"txtEquity", v.Equity},
        {"txtEquityTraded", v.ETraded}, {"txtFutureGainR", v.FutR},    {"txtCallGainR", v.CallR}};
    BoxTexts out;
    for (const auto &[box, value] : values)
        out.append({QLatin1String(box), numberText(value)});
    // The previous and today's expense boxes always start at "0", and the expiry box takes the
    // row's text unchanged.
    out.append({QStringLiteral("txtExpPrev"), QStringLiteral("0")});
    out.append({QStringLiteral("txtExpToday"), QStringLiteral("0")});
    out.append({QStringLiteral("txtExpiry"), v.Expiry});
    return out;
}

BoxTexts SheetParameterTexts(const SheetListValues &v)
{
    return {{QStringLiteral("txtDays"), numberText(v.Days)},     {QStringLiteral("txtMarket"), numberText(v.Market)},
            {QStringLiteral("txtCallIV"), numberText(v.CallIV)}, {QStringLiteral("txtPutIV"), numberText(v.PutIV)},
            {QStringLiteral("txtIR"), numberText(v.IntRate)},    {QStringLiteral("txtExpiry"), v.Expiry}};
}

ContractBoxes SelectedRowOptionGreeks(const QStringList &headers, const QStringList &cells,
                                      const QString &deltaNeutral)
{
    ContractBoxes out;
    // An empty cell list stands for the header row: every contract box shows "0" and the label
    // reads "In Opt".
    if (cells.isEmpty()) {
        for (const char *box :
             {"txtDeltaOpt", "txtGammaOpt", "txtThetaOpt", "txtVegaOpt", "txtRhoOpt", "txtDeltaNeutralOpt"})
            out.texts.append({QLatin1String(box), QStringLiteral("0")});
        out.label = QStringLiteral("In Opt");
        return out;
    }
    auto rounded = [](double v) { return numberText(roundHalfEven(v, 2)); };
    // Strike and kind are only remembered here and reach the label when the delta column is met,
    // so they appear in it only if their columns come before "delta" in the headers.
    QString strike, kind;
    // Headers match in any letter case; headers or cells beyond the shorter of the two lists are
    // ignored.
    for (int c = 0; c < headers.size() && c < cells.size(); ++c) {
        const QString h = headers[c].toLower();
        const QString &text = cells[c];
        const auto v = numberOf(text);
        if (h == QLatin1String("strike")) {
            strike = text;
        } else if (h == QLatin1String("c_p")) {
            kind = text;
        } else if (h == QLatin1String("dval")) {
            // Delta shows "0" when its cell is no number; the greeks below add no pair at all
            // then, so their boxes keep their old text.
            out.texts.append({QStringLiteral("txtDeltaOpt"), v ? rounded(*v) : QStringLiteral("0")});
        } else if (v && h == QLatin1String("gval")) {
            out.texts.append({QStringLiteral("txtGammaOpt"), rounded(*v)});
        } else if (v && h == QLatin1String("tval")) {
            out.texts.append({QStringLiteral("txtThetaOpt"), rounded(*v)});
        } else if (v && h == QLatin1String("vval")) {
            out.texts.append({QStringLiteral("txtVegaOpt"), rounded(*v)});
        } else if (v && h == QLatin1String("rval")) {
            // Rho's cell is divided by 100 before rounding, e.g. 12.345 shows as 0.12.
            out.texts.append({QStringLiteral("txtRhoOpt"), rounded(*v / 100)});
        } else if (h == QLatin1String("delta")) {
            // Delta neutral in contracts: the sheet's neutral shares divided by this row's delta,
            // times 100, then rounded; e.g. neutral 50 and delta 0.25 give 20000. It stays "0"
            // when either is zero or not a number.
            QString neutral = QStringLiteral("0");
            if (v) {
                // The label changes only when the delta cell is a number; e.g. strike "4500" and
                // kind "CE" give "In 4500CE".
                out.label = QStringLiteral("In ") + strike + kind;
                const double dn = numberOf(deltaNeutral).value_or(0);
                if (*v != 0 && dn != 0)
                    neutral = numberText(roundHalfEven(dn / *v * 100));
            }
            out.texts.append({QStringLiteral("txtDeltaNeutralOpt"), neutral});
        }
    }
    return out;
}

QList<QPair<int, QString>> SectionHideEntries(const QString &strSectionHide)
{
    QList<QPair<int, QString>> out;
    // The trailing comma in "3-X,10-X," yields an empty last entry, which fails the checks below
    // and is dropped.
    for (const QString &entry : strSectionHide.split(u',')) {
        const QStringList parts = entry.trimmed().split(u'-');
        bool ok = false;
        const int index = parts.value(0).toInt(&ok);
        const QString mark = parts.value(1);
        // An entry is kept only with an integer index from 0 to 11 and a mark of exactly "X" or
        // "<"; text after a second "-" is ignored, and repeated indices are all kept.
        if (parts.size() >= 2 && ok && index >= 0 && index <= 11
            && (mark == QLatin1String("X") || mark == QLatin1String("<")))
            out.append({index, mark});
    }
    return out;
}

} // namespace kav
