#pragma once

#include <QPixmap>

namespace kav {

// The program's mark, `size` pixels square: a dark blue tile with a gold "K" and a rising line.
QPixmap ProgramLogo(int size);

} // namespace kav
