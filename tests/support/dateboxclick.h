#pragma once

#include <QDateTimeEdit>

namespace kav::test {

// Clicks a date or time box inside one of its parts, in the middle of the part's digits, where a
// user aims at it. False when the part is not on the box's text.
bool clickPart(QDateTimeEdit *box, QDateTimeEdit::Section part);

} // namespace kav::test
