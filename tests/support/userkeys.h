#pragma once

#include <Qt>

#include <functional>

class QFileDialog;
class QWidget;

namespace kav::test {

// Ctrl with a key, as a hand presses it: Ctrl down, the key down, then both let go, Ctrl first
// when `ctrlFirst` (as a quick hand, or xdotool, lets go) and the key's release then carries no
// Ctrl.
void ctrlKey(QWidget *target, Qt::Key key, bool ctrlFirst);

// Answers the next file dialog that opens, as the user would.
void whenFileDialogOpens(std::function<void(QFileDialog *)> answer);

} // namespace kav::test
