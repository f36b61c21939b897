#pragma once

#include "core/ui/windowwork.h"

#include <QWidget>

namespace kav {

// The tool windows exist once per owner: the owner's open window of type W, else a new one from
// `make`; shown, raised and activated. A window that is closing (its own `closing()`, or hidden
// when it has none, or put out of sight by a close that waits for its work) is on its way out and
// does not count.
template <class W, class Make>
W *ShowSingleWindow(QWidget *owner, Make make)
{
    W *window = nullptr;
    if (owner) {
        for (W *w : owner->template findChildren<W *>(Qt::FindDirectChildrenOnly)) {
            bool closing;
            if constexpr (requires { w->closing(); })
                closing = w->closing();
            else
                closing = !w->isVisible();
            closing = closing || (WindowWork::closePending(*w) && !w->isVisible());
            if (!closing)
                window = w;
        }
    }
    if (!window) {
        window = make();
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

} // namespace kav
