#pragma once

class QDateTimeEdit;
class QEvent;
class QLineEdit;

namespace kav {

// The box selects its whole text when it gets the focus.
void selectAllOnFocus(QLineEdit *box);

// Digits typed into a date or time box after a click, or over a selection of more than one of
// its parts, start the value afresh from its first part: "0826" in a clicked "HH:mm" box is
// 08:26, "08:27" over the whole text is 08:27. A click alone only places the cursor, and the
// box's own editing would take the digits into nothing.
void typeFromFirstSection(QDateTimeEdit *box);

// A focus-out that leaves the box for another control: a message box or another program taking
// the focus is not leaving it, so a box's "lost focus" check does not run twice.
bool leavesBox(const QEvent *event);

} // namespace kav
