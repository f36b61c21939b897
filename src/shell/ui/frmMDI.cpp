#include "shell/ui/frmMDI.h"

#include "shell/programupdate.h"

#include "core/context.h"
#include "core/quithold.h"
#include "core/ui/heldinput.h"
#include "core/ui/flexgrid.h"
#include "core/ui/qtuserinterface.h"
#include "core/ui/windowwork.h"
#include "shell/session.h"
#include "store/maintenance.h"
#include "store/ui/browsefolder.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

namespace kav {

namespace {

// What waits in panel 1 while a quit waits.
const QString kQuit = QStringLiteral("Quit");

QTimer *makeTimer(QObject *parent, const char *name, int ms, bool enabled)
{
    auto *t = new QTimer(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setInterval(ms);
    if (enabled)
        t->start();
    return t;
}

// A child window is laid out through its MDI frame when it has one.
QWidget *frameOf(QWidget *w)
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget()))
        return sub;
    return w;
}

} // namespace

QString SheetOfCurrentRow(const FlexGrid &grid)
{
    if (grid.rows() <= 1)
        return {};
    for (int col = 0; col < grid.cols(); ++col)
        if (grid.textMatrix(0, col) == QLatin1String("Sheet"))
            return grid.textMatrix(grid.row(), col);
    return {};
}

frmMDI::frmMDI(Session &session, MainWindowHooks hooks, QtUserInterface *ui, QWidget *parent)
    : QMainWindow(parent), m_session(session), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("frmMDI"));
    setWindowTitle(QStringLiteral("Varnex : Kaviron :"));
    // The close box is the quit: taken during a write too, it says at once what it waits for.
    HeldInput::takenDuringWrites(this);
    m_mdi = new QMdiArea(this);
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setBackground(QColor(0x8a, 0x94, 0xa6));
    setCentralWidget(m_mdi);

    QMenu *mnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    m_mainMenus << mnuFile->menuAction();
    QAction *mnuFileNew = mnuFile->addAction(QStringLiteral("&New"));
    mnuFileNew->setObjectName(QStringLiteral("mnuFileNew"));
    connect(mnuFileNew, &QAction::triggered, this, &frmMDI::OpenSheetListForm);
    QAction *mnuFileOpen = mnuFile->addAction(QStringLiteral("&Open"));
    mnuFileOpen->setObjectName(QStringLiteral("mnuFileOpen"));
    QAction *mnuFileExit = mnuFile->addAction(QStringLiteral("E&xit"));
    mnuFileExit->setObjectName(QStringLiteral("mnuFileExit"));
    connect(mnuFileExit, &QAction::triggered, this, [this] {
        // Ends at once, without the quit questions.
        m_exitNow = true;
        close();
    });
    mnuFile->addSeparator()->setObjectName(QStringLiteral("mnuSeparator"));
    QAction *mnuAbout = mnuFile->addAction(QStringLiteral("&About"));
    mnuAbout->setObjectName(QStringLiteral("mnuAbout"));
    mnuAbout->setEnabled(bool(m_hooks.ShowAbout));
    connect(mnuAbout, &QAction::triggered, this, [this] {
        if (m_hooks.ShowAbout)
            m_hooks.ShowAbout();
    });

    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        m_panels[i]->setObjectName(QStringLiteral("StatusBar1_Panel%1").arg(i + 1));
        m_panels[i]->setMinimumWidth(1);
        statusBar()->addPermanentWidget(m_panels[i], 1);
    }
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    if (ui)
        ui->attach(this, m_panels[0], m_panels[1], m_panels[2]);

    Timer1 = makeTimer(this, "Timer1", 2000, true);
    Timer2 = makeTimer(this, "Timer2", 60000, true);
    tmrOnlineLoad = makeTimer(this, "tmrOnlineLoad", 5000, false);
    tmrOnlinePrice = makeTimer(this, "tmrOnlinePrice", 5000, false);
    timerDynamicDelta = makeTimer(this, "timerDynamicDelta", 10000, false);
    connect(Timer1, &QTimer::timeout, this, &frmMDI::Timer1_Timer);
    // The day decrement and the dynamic-delta orders revalue sheets in steps with the window's
    // turns between them: a quit waits for the tick's end.
    connect(Timer2, &QTimer::timeout, this, [this] {
        const QuitHold quitWaits(QStringLiteral("Auto Decrement Days"));
        if (m_hooks.Timer2_Timer)
            m_hooks.Timer2_Timer();
    });
    connect(tmrOnlineLoad, &QTimer::timeout, this, [this] {
        if (m_hooks.tmrOnlineLoad_Timer)
            m_hooks.tmrOnlineLoad_Timer();
    });
    connect(timerDynamicDelta, &QTimer::timeout, this, [this] {
        const QuitHold quitWaits(QStringLiteral("KORV(R) Algo Trading"));
        if (m_hooks.timerDynamicDelta_Timer)
            m_hooks.timerDynamicDelta_Timer();
    });

    // Its close is the quit, which decides by itself when to go on.
    WindowWork::letCloseDecide(*this);
    resize(1024, 700);
}

bool frmMDI::MDIForm_Load()
{
    StartupHooks steps = m_hooks.startup;
    steps.ShowMainWindow = [this](QString *) {
        // Without a window manager to maximise it, it still covers the screen.
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            setGeometry(screen->availableGeometry());
        showMaximized();
        return true;
    };
    steps.SetupStatusPanels = [this](QString *) {
        for (QLabel *p : m_panels)
            p->show();
        return true;
    };
    steps.Layout = [this](QString *) {
        MDIForm_Resize();
        return true;
    };
    QString why;
    bool loaded = false;
    {
        // The start-up yields between its steps: a close meanwhile waits for its end.
        const WindowWork work(*this, WindowWork::OnClose::Finish, WindowWork::Quit::Waits, QStringLiteral("Start-up"));
        loaded = kav::MDIForm_Load(m_session, steps, &why);
    }
    if (loaded)
        return true;
    // The load has logged its error and says it; the close road asks the quit questions, and the
    // program ends whatever the answers.
    m_session.ctx.ui.messageBox(QStringLiteral("The program cannot start:\r\n%1").arg(why), MsgButtons::Ok,
                                MsgIcon::Critical, QStringLiteral("Kaviron"));
    close();
    if (!m_ended) {
        hide();
        MDIForm_Unload();
    }
    return false;
}

void frmMDI::MDIForm_Resize()
{
    if (!m_session.login.boolFitToScreen || m_session.Tag.isEmpty() || isMinimized())
        return;
    const QRect area(QPoint(0, 0), m_mdi->viewport()->size());
    auto fit = [&](QWidget *w) {
        if (!w)
            return;
        QWidget *frame = frameOf(w);
        frame->setUpdatesEnabled(false);
        frame->setGeometry(area);
        frame->setUpdatesEnabled(true);
    };
    if (m_hooks.PortfolioListWindow) {
        QWidget *list = m_hooks.PortfolioListWindow();
        if (list && list->isVisible())
            fit(list);
    }
    if (m_session.sheetWindowsOpen() && m_session.ctx.sheetWindow.arySheetFormFree == 0 && m_hooks.SheetWindow)
        fit(m_hooks.SheetWindow());
}

void frmMDI::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    MDIForm_Resize();
}

void frmMDI::Timer1_Timer()
{
    setWindowTitle(MainCaption(AppVersionText(QCoreApplication::applicationVersion()), m_session.ctx.settings.intShowTime == 1,
                               m_session.ctx.clock.now()));
}

void frmMDI::RefreshPortfolioGrid()
{
    if (m_hooks.RefreshPortfolioGrid)
        m_hooks.RefreshPortfolioGrid();
}

void frmMDI::OpenSheetListForm()
{
    RefreshPortfolioGrid();
    FlexGrid *grid = m_hooks.PortfolioGrid ? m_hooks.PortfolioGrid() : nullptr;
    const QString sheet = grid ? SheetOfCurrentRow(*grid) : QString();
    m_session.strCurrentSheet = sheet;
    const int slot = m_session.ctx.sheetWindow.GetFreeSheetWindow();
    if (m_hooks.ShowSheetWindow)
        m_hooks.ShowSheetWindow(QString::number(slot), sheet);
    if (m_hooks.SheetWindow)
        if (QWidget *w = m_hooks.SheetWindow())
            frameOf(w)->setGeometry(QRect(QPoint(0, 0), m_mdi->viewport()->size()));
    m_session.ctx.sheetWindow.arySheetFormFree = 0;
}

void frmMDI::stopTimers()
{
    m_stopped.clear();
    QList<QTimer *> order;
    if (m_hooks.TimerRefresh)
        order << m_hooks.TimerRefresh();
    order << tmrOnlineLoad << tmrOnlinePrice << Timer1 << Timer2 << timerDynamicDelta;
    for (QTimer *t : order) {
        if (t && t->isActive()) {
            t->stop();
            m_stopped << t;
        }
    }
}

void frmMDI::restartTimers()
{
    for (QTimer *t : std::as_const(m_stopped))
        t->start();
    m_stopped.clear();
}

void frmMDI::backupDatabase()
{
    if (m_hooks.BackupDatabase) {
        m_hooks.BackupDatabase();
        return;
    }
    AppContext &ctx = m_session.ctx;
    const QString folder = BrowseFolder(this, ctx.paths.mapStoredPath(ctx.settings.strBackupFolder), ctx.paths.root());
    if (!folder.isEmpty())
        BackupDatabase(ctx, folder, m_hooks.ReplaceSavedMarkers);
}

QuitOutcome frmMDI::QuitApplication()
{
    if (m_inQuit)
        return QuitOutcome::Declined;
    QuitHooks hooks;
    hooks.StopTimers = [this] { stopTimers(); };
    hooks.RestartTimers = [this] { restartTimers(); };
    hooks.StopSpanRun = m_hooks.StopSpanRun;
    hooks.ResumeSpanRun = m_hooks.ResumeSpanRun;
    hooks.ReplaceSavedMarkers = m_hooks.ReplaceSavedMarkers;
    hooks.BackupDatabase = [this] { backupDatabase(); };
    hooks.CloseSheetWindow = m_hooks.CloseSheetWindow;
    hooks.CloseMainWindow = [] {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    };
    QuitRequest &request = m_session.ctx.quitRequest;
    m_inQuit = true;
    request.asked();
    const QuitOutcome outcome = kav::QuitApplication(m_session, hooks);
    m_inQuit = false;
    request.decided(outcome == QuitOutcome::Ended);
    // A SPAN run the quit stopped while it waited says so now that the program goes on (after a
    // failed save the quit has told it already).
    if (outcome == QuitOutcome::Declined && m_hooks.ResumeSpanRun)
        m_hooks.ResumeSpanRun();
    // From the close box the close event goes on by itself; from anywhere else close now.
    if (outcome == QuitOutcome::Ended && !m_inCloseEvent)
        close();
    return outcome;
}

void frmMDI::requestQuit()
{
    close();
}

bool frmMDI::quitMustWait() const
{
    const AppContext &ctx = m_session.ctx;
    return QuitHold::held() || ctx.longWriteOpen() || ctx.dbSEC.inTransaction();
}

void frmMDI::waitToQuit()
{
    AppContext &ctx = m_session.ctx;
    ctx.quitRequest.asked();
    // The quit never waits for the SPAN calculator: a run after a load is stopped now, and the load
    // ends without it.
    if (m_hooks.StopSpanRun)
        m_hooks.StopSpanRun();
    const bool held = QuitHold::held();
    const QString what = QuitHold::what();
    ctx.waitFor(kQuit, !held                ? QStringLiteral("a write to the database")
                       : what.isEmpty()     ? QStringLiteral("the work going on")
                                            : what);
    if (m_closeWaiting)
        return;
    m_closeWaiting = true;
    auto again = [this] {
        m_closeWaiting = false;
        close();
    };
    if (held)
        QuitHold::afterRelease(this, again);
    else // a write is open, with no run around it: looked at again shortly
        QTimer::singleShot(50, this, again);
}

void frmMDI::exitNow()
{
    // File -> E&xit: nothing is asked or saved; no timer starts work while the command it came from
    // ends, and a SPAN run going on ends with its calculator, asking nothing more.
    stopTimers();
    if (m_hooks.StopSpanRun)
        m_hooks.StopSpanRun();
    m_session.ctx.quitRequest.asked();
    m_session.ctx.quitRequest.decided(true);
}

void frmMDI::closeEvent(QCloseEvent *event)
{
    if (m_ended) {
        event->accept();
        return;
    }
    AppContext &ctx = m_session.ctx;
    if (!m_session.EXITAPPFLAG && !ctx.quitRequest.goesOn()) {
        // Never in the middle of a run: its save would hold half of it, and what it books after
        // would be lost. The close comes again once the run has ended.
        if (quitMustWait()) {
            event->ignore();
            waitToQuit();
            return;
        }
        ctx.endWait(kQuit);
        if (m_exitNow) {
            exitNow();
        } else {
            m_inCloseEvent = true;
            const QuitOutcome outcome = QuitApplication();
            m_inCloseEvent = false;
            if (outcome != QuitOutcome::Ended) {
                event->ignore();
                return;
            }
        }
    }
    // The command the quit came from, or a run it stopped, is still on its way out: the windows it
    // works in go after it.
    if (WindowWork::anyRunning()) {
        event->ignore();
        const QString what = WindowWork::what();
        ctx.waitFor(kQuit, what.isEmpty() ? QStringLiteral("the work going on") : what);
        if (!m_endWaiting) {
            m_endWaiting = true;
            WindowWork::afterAllWork(this, [this] {
                m_endWaiting = false;
                close();
            });
        }
        return;
    }
    MDIForm_Unload();
    event->accept();
}

void frmMDI::MDIForm_Unload()
{
    if (m_ended)
        return;
    m_ended = true;
    m_session.ctx.endWait(kQuit);
    for (QTimer *t : {Timer1, Timer2, tmrOnlineLoad, tmrOnlinePrice, timerDynamicDelta})
        t->stop();
    if (m_hooks.CloseOnlineSockets)
        m_hooks.CloseOnlineSockets();
    emit programEnded();
}

} // namespace kav
