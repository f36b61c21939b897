#include "core/ui/resizecontrols.h"

#include "core/rounding.h"

#include <QComboBox>
#include <QLayout>
#include <QMdiSubWindow>
#include <QList>
#include <QScreen>
#include <QTableView>
#include <QWidget>

#include <utility>

namespace kav {

namespace {

int scaled(int v, double factor)
{
    return int(roundHalfEven(double(v) * factor));
}

// The window's own controls: named widgets inside it, not Qt's inner parts of a control and not
// other windows.
bool isControl(const QWidget *w)
{
    const QString name = w->objectName();
    return !w->isWindow() && !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

// A window in a frame of the main window's child area has the frame's size: the frame is
// maximised, or the main window's layout places it. Sizing the window alone would only cut it off.
bool heldByFrame(const QWidget *window)
{
    const QWidget *frame = window->isWindow() ? nullptr : window->parentWidget();
    return frame && (frame->isMaximized() || qobject_cast<const QMdiSubWindow *>(frame));
}

bool placedByLayout(const QWidget *w)
{
    const QWidget *parent = w->parentWidget();
    return parent && parent->layout() && parent->layout()->indexOf(const_cast<QWidget *>(w)) >= 0;
}

} // namespace

void ControlScaling::takeScreen(const QScreen *screen)
{
    const double dpiX = screen ? screen->logicalDotsPerInchX() : 96.0;
    const double dpiY = screen ? screen->logicalDotsPerInchY() : 96.0;
    intTwipsPerPixelX = int16_t(roundHalfEven(1440.0 / (dpiX > 0 ? dpiX : 96.0)));
    intTwipsPerPixelY = int16_t(roundHalfEven(1440.0 / (dpiY > 0 ? dpiY : 96.0)));
    const QSize size = screen ? screen->geometry().size() : QSize(800, 600);
    intScreenWidthPx = int16_t(size.width());
    intScreenHeightPx = int16_t(size.height());
}

void ResizeControls(double x, double y, QWidget *window, ControlScaling &scaling)
{
    if (!window)
        return;
    window->setUpdatesEnabled(false);
    if (scaling.boolFitToScreen) {
        const double fontFactor = (x + y) / 2.0;
        // New fonts are worked out from the present ones first: a font set on a frame would
        // otherwise reach its controls before they are scaled themselves.
        QList<std::pair<QWidget *, QFont>> fonts;
        const QList<QWidget *> controls = window->findChildren<QWidget *>();
        for (QWidget *w : controls) {
            if (!isControl(w))
                continue;
            QFont f = w->font();
            // The grids keep theirs, also when their frame's grows; a list's grows with the rest.
            if (!qobject_cast<QTableView *>(w) && f.pointSizeF() > 0)
                f.setPointSizeF(f.pointSizeF() * fontFactor);
            fonts.append({w, f});
        }
        for (QWidget *w : controls) {
            if (!isControl(w) || placedByLayout(w))
                continue;
            const QRect g = w->geometry();
            if (qobject_cast<QComboBox *>(w)) {
                // Its height follows its font.
                w->move(scaled(g.left(), x), scaled(g.top(), y));
                w->resize(scaled(g.width(), x), g.height());
            } else {
                w->setGeometry(scaled(g.left(), x), scaled(g.top(), y), scaled(g.width(), x), scaled(g.height(), y));
            }
        }
        for (const auto &[w, f] : fonts)
            w->setFont(f);
        if (scaling.boolResizePending && !heldByFrame(window)) {
            const QRect g = window->geometry();
            window->setGeometry(scaled(g.left(), x), scaled(g.top(), y), scaled(g.width(), x), scaled(g.height(), y));
        }
    }
    window->setUpdatesEnabled(true);
}

void ResizableWindow::load()
{
    m_scaling.boolResizePending = true;
    m_scaling.boolResized = false;
    ResizeControls(double(m_scaling.intScreenWidthPx) / m_design.width(),
                   double(m_scaling.intScreenHeightPx) / m_design.height(), m_window, m_scaling);
    m_size = m_window->size();
}

void ResizableWindow::Form_Resize(bool active)
{
    // The first resize is the one the load's own scaling caused.
    if (!m_scaling.boolResized) {
        m_scaling.boolResized = true;
        return;
    }
    if (!m_window->isVisible() || m_size.width() <= 0 || m_size.height() <= 0) {
        m_size = m_window->size();
        return;
    }
    if (!active)
        return;
    m_scaling.boolResizePending = false;
    const QSize now = m_window->size();
    ResizeControls(double(now.width()) / m_size.width(), double(now.height()) / m_size.height(), m_window, m_scaling);
    m_size = now;
}

void ResizableWindow::resized(bool active)
{
    if (!m_window->isVisible()) {
        takeSize();
        return;
    }
    const bool first = !m_scaling.boolResized;
    Form_Resize(active);
    if (first)
        takeSize();
}

} // namespace kav
