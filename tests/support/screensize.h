#pragma once

#include <QSize>
#include <QString>

namespace kav::test {

// Window tests on a screen of a given size: the offscreen screen is fixed when the program
// starts, so a test asks for a screen by running itself again in a child of this program whose
// one screen has that size.

// The size of the screen a parent test asked for (see runOnScreen), or an invalid size when this
// program runs on its default screen.
QSize askedScreen();

// Runs the current test in a child of this program on an offscreen screen of `size`, and tells
// whether it ran and passed; `output` takes what the child wrote.
bool runOnScreen(const QSize &size, QString *output);

} // namespace kav::test
