#pragma once

class QEvent;
class QLineEdit;

namespace kav {

// The box selects its whole text when it gets the focus.
void selectAllOnFocus(QLineEdit *box);

// A focus-out that leaves the box for another control: a message box or another program taking
// the focus is not leaving it, so a box's "lost focus" check does not run twice.
bool leavesBox(const QEvent *event);

} // namespace kav
