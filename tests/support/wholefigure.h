#pragma once

#include <QFont>

class QLineEdit;

namespace kav::test {

// Whether a box shows its whole text: the text's width fits the box's text area (its contents
// less the two-pixel margins and the cursor), worked out from the style.
bool showsWhole(const QLineEdit *box);

// The desktop's font at another size while it lives, as a user with large print has it.
class DesktopFont {
public:
    explicit DesktopFont(int points);
    ~DesktopFont();
    DesktopFont(const DesktopFont &) = delete;
    DesktopFont &operator=(const DesktopFont &) = delete;

private:
    QFont m_before;
};

} // namespace kav::test
