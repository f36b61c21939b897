#pragma once

class QDateTimeEdit;
class QEvent;
class QLineEdit;

namespace kav {

// The box selects its whole text when it gets the focus.
void selectAllOnFocus(QLineEdit *box);

// Digits typed into a date or time box after a click go to the part clicked and on to the next
// part when it is full: the year of "14/12/2026" clicked and "2027" typed is 14/12/2027, the day
// clicked and "15122026" typed is 15/12/2026. Over a selection of more than one part (the whole
// text) they start from the first part: "08:27" is 08:27.
void typeIntoClickedPart(QDateTimeEdit *box);

// A focus-out that leaves the box for another control: a message box or another program taking
// the focus is not leaving it, so a box's "lost focus" check does not run twice.
bool leavesBox(const QEvent *event);

} // namespace kav
