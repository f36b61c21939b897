#include "book/ui/sheetboxchecks.h"

#include "book/sheetranges.h"
#include "book/sheets.h"
#include "core/numbertext.h"
#include "core/typednumber.h"
#include "core/rounding.h"
#include "core/userinterface.h"

#include <QLineEdit>

namespace kav {

namespace {

bool isNumeric(const QString &text)
{
    return numberOf(text.trimmed()).has_value();
}

} // namespace

bool RefuseSheetBox(UserInterface &ui, const QWidget &window, const QString &message, QWidget *focus)
{
    ui.messageBox(message, MsgButtons::Ok, MsgIcon::Exclamation, window.windowTitle());
    if (focus)
        focus->setFocus();
    return false;
}

bool CheckSheetParameterBoxes(UserInterface &ui, const QWidget &window, const SheetParameterBoxes &b,
                              const QString &upName, const QString &downName)
{
    auto refuse = [&](const QString &message, QLineEdit *box) { return RefuseSheetBox(ui, window, message, box); };
    auto text = [](const QLineEdit *box) { return box->text().trimmed(); };
    auto wholeAtLeastZero = [&](const QLineEdit *box) {
        const auto v = numberOf(text(box));
        const auto whole = v ? toInt32(roundHalfEven(*v)) : std::nullopt;
        return whole && *whole >= 0;
    };
    if (text(b.symbol).isEmpty() || isNumeric(b.symbol->text()))
        return refuse(QStringLiteral("Symbol! Invalid"), b.symbol);
    if (text(b.name).isEmpty() || isNumeric(b.name->text()))
        return refuse(QStringLiteral("Name! Invalid"), b.name);
    // The middle strike and the strike step are strikes and prices the sheets must hold.
    const double middle = numberOf(text(b.middle)).value_or(0);
    if (middle <= 0 || !StrikeFitsSheets(middle))
        return refuse(QStringLiteral("Middle! Invalid"), b.middle);
    if (!wholeAtLeastZero(b.up))
        return refuse(upName + QStringLiteral("! Invalid"), b.up);
    if (!wholeAtLeastZero(b.down))
        return refuse(downName + QStringLiteral("! Invalid"), b.down);
    const double step = numberOf(text(b.priceDiff)).value_or(0);
    if (step <= 0 || !StrikeFitsSheets(step))
        return refuse(QStringLiteral("Price Diff! Invalid"), b.priceDiff);
    // A volatility is what the sheet window takes: a yearly percentage, not below 0.
    auto volatility = [&](const QLineEdit *box) {
        const auto v = typedNumberOf(text(box));
        return v && kSheetVolatilityRange.holds(*v);
    };
    if (!volatility(b.callIV))
        return refuse(QStringLiteral("Call IV! Invalid"), b.callIV);
    if (!volatility(b.putIV))
        return refuse(QStringLiteral("Put IV! Invalid"), b.putIV);
    // The rate has no check of its own (text that is no number fails the write), but a number the
    // sheets cannot hold is refused here.
    if (const auto rate = typedNumberOf(text(b.intRate)); rate && !kSheetRateRange.holds(*rate))
        return refuse(kSheetRateRange.refusal(QStringLiteral("Interest (%)")), b.intRate);
    return true;
}

} // namespace kav
