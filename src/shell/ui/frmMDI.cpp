#include "shell/ui/frmMDI.h"

#include "core/context.h"
#include "core/ui/qtuserinterface.h"

#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>

namespace kav {

frmMDI::frmMDI(AppContext &ctx, QtUserInterface &ui, QWidget *parent) : QMainWindow(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("frmMDI"));
    setWindowTitle(QStringLiteral("Kaviron"));
    m_mdi = new QMdiArea(this);
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);

    QMenu *file = menuBar()->addMenu(tr("&File"));
    QAction *quit = file->addAction(tr("E&xit"));
    connect(quit, &QAction::triggered, this, &QWidget::close);

    const int widths[3] = {3, 2, 2};
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        m_panels[i]->setObjectName(QStringLiteral("StatusBar1_Panel%1").arg(i + 1));
        statusBar()->addPermanentWidget(m_panels[i], widths[i]);
    }
    ui.attach(this, m_panels[0], m_panels[1], m_panels[2]);
    ui.setStatus(1, QStringLiteral("Database: ") + m_ctx.paths.databaseFile());
    resize(1024, 700);
}

} // namespace kav
