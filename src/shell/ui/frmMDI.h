#pragma once

#include <QMainWindow>

class QLabel;
class QMdiArea;

namespace kav {

class AppContext;
class QtUserInterface;

// The main window: the MDI area that holds the sheet windows, the menus and the status bar with
// its three panels.
class frmMDI : public QMainWindow {
    Q_OBJECT
public:
    frmMDI(AppContext &ctx, QtUserInterface &ui, QWidget *parent = nullptr);

    QMdiArea *mdiArea() const { return m_mdi; }
    QLabel *panel(int i) const { return m_panels[i - 1]; }

private:
    AppContext &m_ctx;
    QMdiArea *m_mdi = nullptr;
    QLabel *m_panels[3] = {};
};

} // namespace kav
