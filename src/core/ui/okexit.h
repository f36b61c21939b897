#pragma once

class QPushButton;
class QWidget;

namespace kav {

// "&OK" named cmdOK: the window's default button, also when a control inside has the focus.
QPushButton *makeOkButton(QWidget *window);

// "E&xit" named cmdExit: never takes Enter for itself.
QPushButton *makeExitButton(QWidget *window);

// Return and keypad Enter click `button` wherever the focus is in `window`, as shortcuts: unlike
// pressOnEnter, a focused push button or a control that uses Enter itself does not get the key.
void clickOnEnter(QWidget *window, QPushButton *button);

// Escape clicks `button` wherever the focus is in `window`; a disabled button stays unclicked.
void clickOnEscape(QWidget *window, QPushButton *button);

} // namespace kav
