#pragma once

#include <QPointer>
#include <QWidget>

class QComboBox;
class QListWidget;
class QPushButton;
class QStatusBar;
class QTimer;

namespace kav {

class AppContext;

// "KORV Dynamic Delta": the interval and the on/off of the main window's dynamic-delta timer, and
// the watch list. Adding and removing only edit the watched list on screen; "Save" makes it the
// watch list the orders follow. The timer and the watch list outlive the window.
class frmKORVAlgo : public QWidget {
    Q_OBJECT
public:
    // `timer`: the main window's `timerDynamicDelta`.
    frmKORVAlgo(AppContext &ctx, QTimer *timer, QWidget *parent = nullptr);

    void lstSeconds_Click();
    void cmdStart_Click();
    void cmdStop_Click();
    // True when the list holds an item whose text is exactly `value`.
    static bool contains(const QListWidget *list, const QString &value);
    void cmdAdd_Click();
    void cmdRemove_Click();
    void cmdSave_Click();

    QListWidget *available() const { return lstAvailable; }
    QListWidget *selected() const { return lstSelected; }
    QComboBox *seconds() const { return lstSeconds; }

    // The count box is shown once the window is on screen, as its load ends.
    void Form_Load();

private:
    AppContext &m_ctx;
    QPointer<QTimer> m_timer;
    QComboBox *lstSeconds = nullptr;
    QPushButton *cmdStart = nullptr;
    QPushButton *cmdStop = nullptr;
    QListWidget *lstAvailable = nullptr;
    QListWidget *lstSelected = nullptr;
    QPushButton *cmdSave = nullptr;
    QPushButton *cmdAdd = nullptr;
    QPushButton *cmdRemove = nullptr;
    QPushButton *cmdExit = nullptr;
    QStatusBar *StatusBar1 = nullptr;
};

// `mnuKORVAlgo_Click`: the window, one per owner.
frmKORVAlgo *ShowKORVAlgo(AppContext &ctx, QTimer *timer, QWidget *owner);

} // namespace kav
