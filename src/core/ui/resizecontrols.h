#pragma once

#include <QSize>
#include <QWidget>

#include <cstdint>

class QScreen;

namespace kav {

// What the resizable windows share about scaling: the log-in's "&FitToScreen" choice, the
// screen's twips per pixel and size, and the state of the resize protocol.
struct ControlScaling {
    bool boolFitToScreen = false;
    int16_t intTwipsPerPixelX = 15, intTwipsPerPixelY = 15;
    int16_t intScreenWidthPx = 800, intScreenHeightPx = 600;
    // From a window's load until its first real resize: the scaling moves the window too.
    bool boolResizePending = false;
    // False after a window's load; the first resize after it only sets it.
    bool boolResized = false;

    // Takes the screen's metrics (a screen of 800 x 600 when there is none).
    void takeScreen(const QScreen *screen);
};

// Scales every control of `window` by x horizontally and y vertically, and its font by the mean
// of both (the grids keep theirs). A combo box keeps its height. Controls placed by a layout only
// take the font. While a resize is pending the window itself is moved and sized too, unless a
// maximised frame holds it (its size is the frame's, and a size undone at once would count as
// the user's resize), or the frame of a child window of the main window, which the main window
// places. Nothing is scaled without "&FitToScreen".
void ResizeControls(double x, double y, QWidget *window, ControlScaling &scaling);

// The resize protocol of one window laid out for a screen of `designScreen` pixels (the old
// windows for 800 x 600): scaled to the screen at load, then by the ratio of each later size to
// the size of the last scaling.
class ResizableWindow {
public:
    ResizableWindow(QWidget *window, ControlScaling &scaling, QSize designScreen = QSize(800, 600))
        : m_window(window), m_scaling(scaling), m_design(designScreen)
    {
    }

    // At load, with the screen's metrics already taken.
    void load();
    // On a resize event. `active`: the main window counts an open sheet window and is not
    // minimised; otherwise later resizes are left alone. A window not yet on screen only takes
    // its size: it is placed, not resized by the user.
    void Form_Resize(bool active);

    // A resize event of a window whose size the load may not have set (placed before it shows,
    // opened maximised, held by its frame): the first after the load only takes the size later
    // ones are measured from; the others go through Form_Resize.
    void resized(bool active);

    // Takes the window's present size as the one later resizes are measured from (a window placed
    // or maximised on screen, not resized by the user).
    void takeSize() { m_size = m_window->size(); }

    QSize lastScaledSize() const { return m_size; }

private:
    QWidget *m_window;
    ControlScaling &m_scaling;
    QSize m_design;
    QSize m_size; // lngFormWidth, lngFormHeight
};

} // namespace kav
