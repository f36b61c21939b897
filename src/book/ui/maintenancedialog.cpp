/*
 * Gives the maintenance windows a shared frame: dialog window flags, Escape tied to a cancel
 * button, and a size fixed to the layout and centred on the window's screen.
 */
#include "book/ui/maintenancedialog.h"

#include "core/ui/okexit.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace kav {



MaintenanceDialog::MaintenanceDialog(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
}

void MaintenanceDialog::finishLayout(QPushButton *cancel)
{
    clickOnEscape(this, cancel);
    setFixedSize(sizeHint());
    if (const QScreen *screen = this->screen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void MaintenanceDialog::closeEvent(QCloseEvent *event)
{
    // Raised before the base handler runs, so closing() already reads true while the close
    // proceeds.
    m_closing = true;
    QWidget::closeEvent(event);
}

} // namespace kav
