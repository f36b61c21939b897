#pragma once

class QWidget;

namespace kav {

class UserInterface;

// Moves a window to the middle of the screen it is on (the primary screen before it has one).
void centreOnScreen(QWidget &window);

// From a window's showEvent: centres it the first time only, so a window the user moved stays put.
void centreOnFirstShow(QWidget &window, bool &centred);

// From a tool window's closeEvent: lets the work it queued (repaints, refreshes it asked for)
// run before the window goes, as the windows' unload always did. Meanwhile no close of a window
// around it can free it.
void drainEventsBeforeClose(QWidget &window, UserInterface &ui);

} // namespace kav
