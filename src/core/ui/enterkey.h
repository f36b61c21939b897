#pragma once

class QPushButton;
class QWidget;

namespace kav {

// Enter (the main key or the keypad's) in `window` presses `button`, as a dialog's default button
// does: a window that is not a QDialog gets no default-button handling from Qt. A focused push
// button presses itself instead; a control that uses Enter itself (an open list) keeps it.
void pressOnEnter(QWidget *window, QPushButton *button);

} // namespace kav
