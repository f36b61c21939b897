#pragma once

#include <QList>
#include <QString>

namespace kav {

// The sheet window's summary boxes take the LongGain colours or the ShortLoss colours by the sign
// of their value; cost and margin boxes ("reverse") take the loss colours for any value of 0 or
// more, so that a cost reads as a loss.

// True when the box shows the ShortLoss colours: its text is a number below 0 (or, reversed, of
// 0 or more). Any other text, a date included, shows the LongGain colours.
bool BoxShowsShortLoss(const QString &text, bool reverse);

struct BoxColourRule {
    QString box;
    bool reverse = false;
};
// Every box that ColorTextBoxes colours, in its order.
const QList<BoxColourRule> &ColorTextBoxesRules();

// The traded-average boxes show two decimals after colouring; other text stays.
QString TradedAverageText(const QString &text);
bool IsTradedAverageBox(const QString &box);

} // namespace kav
