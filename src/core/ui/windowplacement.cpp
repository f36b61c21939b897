/*
 * Places windows in the middle of their screen's available area and drains queued events before a
 * tool window closes.
 */
#include "core/ui/windowplacement.h"

#include "core/userinterface.h"
#include "core/ui/windowwork.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kav {

void centreOnScreen(QWidget &window)
{
    const QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (screen)
        window.move(screen->availableGeometry().center() - window.rect().center());
}

void centreOnFirstShow(QWidget &window, bool &centred)
{
    if (centred)
        return;
    centred = true;
    centreOnScreen(window);
}

void drainEventsBeforeClose(QWidget &window, UserInterface &ui)
{
    const WindowWork work(window);
    // The WindowWork held across all 501 passes defers closes and deletes of this window and its
    // ancestors until the passes end.
    for (int i = 0; i < 501; ++i)
        ui.processEvents();
}

} // namespace kav
