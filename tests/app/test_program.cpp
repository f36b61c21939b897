// The running program as a user meets it: the real start-up chain with the program's own root,
// on an install root that holds sheets with open options, a future and equity.
#include "analysis/ui/frmAggregateNew.h"
#include "analysis/ui/frmNetPosition.h"
#include "analysis/ui/frmReports.h"
#include "analysis/ui/reportviewer.h"
#include "analysis/ui/frmSimulation.h"
#include "analysis/ui/frmSimulationBrenn.h"
#include "analysis/ui/frmTrack.h"
#include "analysis/ui/frmKORVAlgo.h"
#include "analysis/ui/frmRoughSheet.h"
#include "app/programhooks.h"
#include "app/waitingparts.h"
#include "book/ui/frmBonusSplit.h"
#include "book/ui/frmDaysDecement.h"
#include "book/ui/frmManual.h"
#include "book/ui/frmNew.h"
#include "book/ui/frmSheetModify.h"
#include "expiry/ui/frmAutoSquareOff.h"
#include "expiry/ui/frmCharges.h"
#include "expiry/ui/frmExpense.h"
#include "expiry/ui/frmFindCarryFwTrades.h"
#include "expiry/ui/frmMarginReport.h"
#include "core/datetimeformat.h"
#include "core/quithold.h"
#include "core/rounding.h"
#include "core/ui/flexgrid.h"
#include "shell/accounts.h"
#include "shell/ui/frmLogin.h"
#include "shell/ui/frmMDI.h"
#include "shell/ui/onlineswitch.h"
#include "store/contracts.h"
#include "store/osservices.h"
#include "store/schema.h"
#include "import/loadcommands.h"
#include "import/ui/frmAtonce.h"
#include "import/ui/frmLoadPositionFile.h"
#include "import/ui/frmLoadTradeFilesRange.h"
#include "import/ui/frmUnload.h"
#include "import/ui/frmSettings.h"
#include "shell/ui/frmExtraSettings.h"
#include "shell/ui/portfoliolistwindow.h"
#include "shell/programupdate.h"
#include "shell/serversettings.h"
#include "shell/ui/frmAbout.h"
#include "shell/ui/frmColProfile.h"
#include "shell/ui/frmLockWorkstation.h"
#include "shell/ui/frmShortCuts.h"
#include "shell/ui/frmTip.h"
#include "shell/ui/sheetmenu.h"
#include "shell/ui/frmSheetList.h"
#include "shell/ui/sheetmenu.h"
#include "shell/ui/sheetwindowbinding.h"
#include "store/workingtables.h"
#include "book/revaluation.h"
#include "support/bookfixture.h"
#include "support/dateboxclick.h"
#include "support/importfixture.h"
#include "support/programstart.h"
#include "support/qtprint.h"
#include "support/screensize.h"
#include "support/shortlist.h"
#include "support/spanstandin.h"
#include "support/userkeys.h"
#include "support/wholefigure.h"
#include "support/workbooks.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QRadioButton>
#include <QTabBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUdpSocket>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace kav {
namespace {

constexpr const char *kInfy = "INFY|29-Dec-2026";
constexpr const char *kTcs = "TCS|29-Dec-2026";

class ProgramRun : public ::testing::Test {
protected:
    // The install root: two sheets of this series, INFY with a long call, a short put, a long
    // future and equity bought today, saved as the program keeps them between runs.
    void SetUp() override
    {
        for (const auto &[symbol, lot] : {std::pair{"INFY", 400}, std::pair{"TCS", 175}})
            ASSERT_TRUE(test::addSeriesSheet(f, symbol, lot));
        ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET Market = 1505 WHERE Sheet = 'INFY|29-Dec-2026'"));
        ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET Market = 4000 WHERE Sheet = 'TCS|29-Dec-2026'"));
        BookingEngine &b = f.engine();
        ASSERT_TRUE(b.ModifyOption(kInfy, 1500, "CE", 400, 30, 101, "1001", "14/12/2026 09:20:00", true, true, "NSE"));
        ASSERT_TRUE(b.ModifyOption(kInfy, 1400, "PE", -400, 20, 102, "1002", "14/12/2026 09:25:00", true, true, "NSE"));
        ASSERT_TRUE(b.ModifyFuture(kInfy, 400, 1510, 103, "1003", "14/12/2026 09:31:15", true, true, "NSE"));
        ASSERT_TRUE(b.ModifyEquity(kInfy, 100, 1500, 104, "1004", "14/12/2026 09:30:00", true, true, "NSE"));
        ASSERT_TRUE(SaveAllSheets(f.ctx(), {}));
        ASSERT_TRUE(LoginAccounts(f.ctx()).SetDefaultPassword("tiger", "tiger"));
    }

    void TearDown() override
    {
        chain.reset();
        if (m_tmpdir) {
            if (m_tmpdir->isEmpty())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", *m_tmpdir);
        }
    }

    // The stand-in SPAN calculator in the install root and the day's risk-parameter file; the
    // runs' folders go inside the root (a failed run keeps its own) until the test ends.
    QString prepareSpan()
    {
        m_tmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", f.root().toLocal8Bit());
        test::writeSpanStandIn(f.file("spanit.exe"));
        const QString risk = f.file("nsccl.20261214.s.spn");
        test::writeBytes(risk, "risk parameters");
        return risk;
    }
    // The process ids the hanging stand-in calculator left in its run folder: its own and its
    // child's; empty until it has written both.
    QList<qint64> spanCalculatorProcesses()
    {
        const QStringList runs = QDir(f.root()).entryList({"kaviron-span-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
        if (runs.size() != 1)
            return {};
        QList<qint64> pids;
        for (const char *name : {"calculator.pid", "child.pid"})
            if (const qint64 pid = test::readBytes(f.file(runs[0] + "/" + name)).trimmed().toLongLong(); pid > 0)
                pids << pid;
        return pids.size() == 2 ? pids : QList<qint64>{};
    }
    // The sheet window's "&Span File", its dialog answered with `risk`.
    QAction *spanCommand(const QString &risk)
    {
        program->spanFileDialog = [risk](const QString &, const QString &) { return risk; };
        QAction *span = program->sheetWindowBinding()->menu().action("mnuSpanLoad");
        EXPECT_TRUE(span->isEnabled());
        return span;
    }

    // Splash and log-in, as a user goes through them.
    void start(const std::function<void(frmLogin &)> &atLogIn = {})
    {
        program = test::startProgram(f, chain, atLogIn);
        ASSERT_NE(program, nullptr);
        window = program->sheetWindow();
        ASSERT_NE(window, nullptr);
    }

    // Every box of the sheet window with its text.
    QMap<QString, QString> boxes() const
    {
        QMap<QString, QString> out;
        for (const QLineEdit *b : window->findChildren<QLineEdit *>())
            if (b->objectName().startsWith("txt") && b->objectName() != "txtTodayTime")
                out.insert(b->objectName(), b->text());
        return out;
    }

    QStringList gridTexts() const
    {
        QStringList out;
        FlexGrid *g = window->grid();
        for (int r = 0; r < g->rows(); ++r)
            for (int c = 0; c < g->cols(); ++c)
                out << g->textMatrix(r, c);
        return out;
    }

    // The captions of the menus on the main window's bar that are shown.
    QStringList shownBar() const
    {
        QStringList out;
        for (QAction *a : chain->mainWindow()->menuBar()->actions())
            if (a->isVisible())
                out << a->text();
        return out;
    }

    void pickSheet(int index)
    {
        window->sheetCombo()->setCurrentIndex(index);
        window->Combo1_Click();
    }

    // A window of the program, open wherever it belongs.
    template <class W>
    W *openWindow() const
    {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *found = qobject_cast<W *>(w); found && found->isVisible())
                return found;
        return nullptr;
    }

    // A key as the user presses it: to whatever has the focus in the active window.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }

    // What the sheet window names as its sheet: the hidden box, the list and the tab.
    QStringList namedSheet() const
    {
        QTabBar *tabs = window->tabs();
        return {window->box("txtSymbol")->text(), window->sheetCombo()->currentText(),
                tabs->currentIndex() >= 0 ? tabs->tabText(tabs->currentIndex()) : QString()};
    }

    QWidget *activeChild() const
    {
        QMdiSubWindow *sub = chain->mainWindow()->mdiArea()->activeSubWindow();
        return sub ? sub->widget() : nullptr;
    }

    // The portfolio list on screen, as F11 in the sheet window shows it.
    Form1 *showPortfolioList()
    {
        Form1 *list = program->portfolioList();
        EXPECT_FALSE(list->isVisible()) << "the start leaves it hidden";
        QApplication::setActiveWindow(chain->mainWindow());
        press(Qt::Key_F11);
        EXPECT_TRUE(list->isVisible());
        EXPECT_EQ(activeChild(), list);
        return list;
    }

    static int listRow(Form1 *list, const QString &sheet, int *sheetCol = nullptr)
    {
        FlexGrid *g = list->grid();
        int c = 0;
        while (c < g->cols() && g->textMatrix(0, c) != "Sheet")
            ++c;
        if (sheetCol)
            *sheetCol = c;
        for (int r = 1; r < g->rows(); ++r)
            if (!g->isSubtotal(r) && g->textMatrix(r, c) == sheet)
                return r;
        return -1;
    }

    // A sheet of `symbol` expiring on `expiry`, its strikes around 1500.
    bool createSheet(const QString &symbol, const QDate &expiry)
    {
        NewSheet s;
        s.symbol = s.name = symbol;
        s.sheet = MakeSheetId(symbol, expiry);
        s.expiry = expiry.toString("dd/MM/yyyy");
        s.createdOn = "01/12/2026";
        s.expSort = expiry.year() * 10000 + expiry.month() * 100 + expiry.day();
        s.middle = 1500;
        return f.sheets().CreateSheetRows(s);
    }

    // INFY's next month, with charges of its own, saved before the start.
    void addLaterInfySheet()
    {
        ASSERT_TRUE(createSheet("INFY", QDate(2027, 1, 28)));
        ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET ExpFuture = 9 WHERE Sheet = 'INFY|28-Jan-2027'"));
        ASSERT_TRUE(SaveAllSheets(f.ctx(), {}));
    }

    // The feed's ports are the test's own (the program starts with them); no price server
    // listens, so a switch-on waits for one only briefly.
    LiveFeedPorts aimLivePricesAtLoopback()
    {
        program->onlinePrices().feed().setConnectWaitMs(200);
        return program->onlinePrices().feed().ports();
    }

    // Live prices on, as the sheet window's "On" switches them, on the test's loopback ports; the
    // refresh ticks are the test's own (TimerRefresh_Timer, what the timer runs).
    LiveFeedPorts switchLivePricesOn()
    {
        const LiveFeedPorts ports = aimLivePricesAtLoopback();
        QTest::mouseClick(window->findChild<QToolButton *>("chkOnline"), Qt::LeftButton);
        window->TimerRefresh()->setInterval(600000);
        EXPECT_EQ(program->onlinePrices().feed().Winsock2()->state(), QAbstractSocket::BoundState);
        return ports;
    }

    // A price sent to the feed and taken at the refresh tick that follows.
    void priceAtTheNextTick(const LiveFeedPorts &ports, const QByteArray &datagram)
    {
        QUdpSocket sender;
        sender.writeDatagram(datagram, QHostAddress::LocalHost, ports.localPort);
        ASSERT_TRUE(QTest::qWaitFor([&] { return program->onlinePrices().feed().pendingPrices() == 1; }, 5000));
        window->TimerRefresh_Timer();
    }

    static int headerCol(const FlexGrid *g, const QString &header)
    {
        for (int c = 0; c < g->cols(); ++c)
            if (g->textMatrix(0, c).compare(header, Qt::CaseInsensitive) == 0)
                return c;
        return -1;
    }

    int strikeRow(double strike, const QString &kind) const
    {
        const FlexGrid *g = window->grid();
        const int strikeCol = headerCol(g, "Strike"), kindCol = headerCol(g, "C_P");
        for (int r = 1; r < g->rows(); ++r)
            if (g->textMatrix(r, strikeCol).toDouble() == strike && g->textMatrix(r, kindCol) == kind)
                return r;
        return -1;
    }

    // Opens a cell's editor with the first key typed into it, as the user does; the editor, or
    // null when the cell refuses.
    QLineEdit *startTyping(FlexGrid *g, int row, int col, const QString &first)
    {
        QApplication::setActiveWindow(chain->mainWindow());
        g->setFocus();
        g->setRow(row);
        g->setCol(col);
        QApplication::processEvents();
        QTest::keyClicks(g, first);
        return g->editing() ? qobject_cast<QLineEdit *>(QApplication::focusWidget()) : nullptr;
    }

    // Enter in the editor, and the turn of the event loop that follows it.
    static void endTyping(FlexGrid *g, QLineEdit *editor)
    {
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_FALSE(g->editing());
        QTest::qWait(20);
    }

    QAction *sheetEntry(const char *name) const
    {
        QAction *a = program->sheetWindowBinding()->menu().action(QLatin1String(name));
        EXPECT_TRUE(a && a->isEnabled()) << name;
        return a;
    }

    // Deletes the sheet on screen (INFY) and closes the sheet window, as a user may.
    void deleteShownSheetAndCloseTheSheetWindow()
    {
        f.ui().answer(MsgAnswer::Yes);
        program->sheetWindowBinding()->Delete_Click();
        QPointer<frmSheetList> w = window;
        window->parentWidget()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(w.isNull());
        window = nullptr;
    }

    // File -> New: the sheet window again.
    void fileNew()
    {
        QAction *fileNew = chain->mainWindow()->findChild<QAction *>("mnuFileNew");
        ASSERT_NE(fileNew, nullptr);
        fileNew->trigger();
        window = program->sheetWindow();
        ASSERT_NE(window, nullptr);
    }

    // An F8 row of the path list on a folder of the install root.
    QString tradeFolder() { return test::addF8TradeFolder(f, *program); }

    // Position File on the sheet window's Load menu: the lines written as the file, the dealer
    // code D1 and the file's path typed, Load clicked (the window's own format, pravixV2).
    frmLoadPositionFile *loadPositionFile(const QStringList &lines)
    {
        test::writeBytes(f.file("NETPOS.csv"), (lines.join("\r\n") + "\r\n").toLatin1());
        program->sheetWindowBinding()->menu().action("mnuLoadPositionFile")->trigger();
        auto *load = chain->mainWindow()->findChild<frmLoadPositionFile *>();
        if (!load)
            return nullptr;
        for (const auto &[box, text] :
             {std::pair{"txtDealer", QString("D1")}, std::pair{"txtFilePathPRN", f.file("NETPOS.csv")}}) {
            QLineEdit *b = load->findChild<QLineEdit *>(box);
            b->selectAll();
            QTest::keyClicks(b, text);
        }
        QTest::mouseClick(load->findChild<QPushButton *>("cmdLoad"), Qt::LeftButton);
        return load;
    }

    // Two hand-typed TCS futures, saved before the start.
    void handTypedTcsTrades()
    {
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(f.engine().ModifyFuture(kTcs, 175, 4000 + i, 0, "7",
                                                "14/12/2026 09:4" + QString::number(i) + ":00", true, true, "NSE"));
        ASSERT_TRUE(SaveAllSheets(f.ctx(), {}));
    }
    // The trade history (F5) on TCS with every hand-typed row ticked.
    frmTrack *tcsTicked()
    {
        sheetEntry("Track")->trigger();
        auto *track = window->findChild<frmTrack *>();
        EXPECT_NE(track, nullptr);
        if (!track)
            return nullptr;
        auto *sheets = track->findChild<QComboBox *>("comSheet");
        sheets->setCurrentIndex(sheets->findText(kTcs));
        emit sheets->activated(sheets->currentIndex());
        QCheckBox *all = track->findChild<QCheckBox *>("chkAll");
        QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(6, all->height() / 2));
        EXPECT_EQ(track->ticked(), 2);
        return track;
    }

    test::BookFixture f;
    std::unique_ptr<StartupChain> chain;
    Program *program = nullptr;
    frmSheetList *window = nullptr;
    // TMPDIR as the test found it, when the test moved it.
    std::optional<QByteArray> m_tmpdir;
};

TEST_F(ProgramRun, EveryHookIsWiredOrWaitsForANamedPart)
{
    start();
    EXPECT_EQ(program->wiringFaults(), QStringList());
    EXPECT_EQ(unsetHooks(window->hooks), waitingHooks("sheetWindow."));
    // The check is not blind: a group's hooks left unset are each named, unless a part is named
    // for them.
    const QStringList groups[] = {unsetHooks(LoginHooks{}), unsetHooks(MainWindowHooks{}),
                                  unsetHooks(SheetWindowHooks{}), unsetHooks(SheetWindowServices{})};
    for (const QStringList &unset : groups) {
        ASSERT_GT(unset.size(), 1);
        const QString group = unset.first().section('.', 0, 0) + '.';
        const QStringList faults = wiringFaults(group, unset);
        EXPECT_EQ(faults.size(), unset.size() - waitingHooks(group).size()) << group.toStdString();
        EXPECT_TRUE(faults.isEmpty() || faults.first().endsWith(" is not wired")) << faults.join(", ").toStdString();
    }
}

TEST_F(ProgramRun, TheFirstSheetIsCompleteRightAfterStart)
{
    start();
    EXPECT_EQ(window->box("txtSymbol")->text(), kInfy);
    EXPECT_FALSE(f.ui().statusHistory.contains("Select a Sheet First"));
    // Grid with its columns and the traded strike rows, valued.
    FlexGrid *g = window->grid();
    EXPECT_GT(g->cols(), 20);
    ASSERT_EQ(g->rows(), 3);
    EXPECT_EQ(gridTexts().mid(g->cols() + 3, 3), QStringList({"1400", "PE", "-400"}));
    EXPECT_EQ(gridTexts().mid(2 * g->cols() + 3, 3), QStringList({"1500", "CE", "400"}));
    // The summary agrees with itself: the premium of the open options and the futures' units
    // are there, and it is what choosing the sheet again shows.
    EXPECT_NE(window->box("txtFuture")->text(), "0");
    const QMap<QString, QString> atStart = boxes();
    const QStringList gridAtStart = gridTexts();
    pickSheet(1);
    EXPECT_EQ(window->box("txtSymbol")->text(), kTcs);
    pickSheet(0);
    EXPECT_EQ(boxes(), atStart);
    EXPECT_EQ(gridTexts(), gridAtStart);
    // Hide buttons as the setting says; today's newest file trade in red.
    for (int i = 0; i < 12; ++i) {
        if (QToolButton *b = window->hideButton(i)) {
            EXPECT_EQ(b->isVisibleTo(window), f.ctx().settings.intViewHideButtons != 0) << i;
        }
    }
    auto *last = window->findChild<QLabel *>("lblLastTrade");
    EXPECT_EQ(last->text(), "LastTrade: 09:31:15");
    EXPECT_EQ(last->palette().color(QPalette::WindowText), QColor(Qt::red));
}

TEST_F(ProgramRun, ATradeFileLoadReachesTheSheetWindow)
{
    start();
    f.ctx().settings.intCalcTodayPL = 1; // after the log-in, which reads the settings file
    // Today's trade file in the F8 folder of the path list.
    const QString folder = tradeFolder();
    test::writeBytes(
        folder + "/1214trd.txt",
        (test::nfoLine(201, "OPTSTK", "INFY", "29DEC2026", "1500", "CE", 1, "400", "32", "14/12/2026 10:05:07", 301)
         + "\r\n"
         + test::nfoLine(202, "OPTSTK", "TCS", "29DEC2026", "1500", "CE", 1, "175", "2510", "14/12/2026 10:04:00", 302)
         + "\r\n")
            .toLatin1());
    const QString tcsCall = "SELECT %1 FROM TempSheets WHERE Sheet = 'TCS|29-Dec-2026' AND Strike = 1500 AND C_P = 'CE'";
    ASSERT_EQ(f.value(tcsCall.arg("Price")).toDouble(), 0);

    // F8 in the sheet window, as the user loads the day's trades. Once the load has taken the
    // sheets the sheet list takes no choice until the load ends.
    QStringList listWhileLoading;
    f.ui().onYield = [&] { listWhileLoading << (window->sheetCombo()->isEnabled() ? "on" : "off"); };
    f.ui().statusHistory.clear();
    QApplication::setActiveWindow(chain->mainWindow());
    window->setFocus(Qt::OtherFocusReason);
    press(Qt::Key_F8);
    f.ui().onYield = nullptr;
    const qsizetype taken = listWhileLoading.indexOf("off");
    ASSERT_GE(taken, 0) << listWhileLoading.join(',').toStdString();
    EXPECT_FALSE(listWhileLoading.mid(taken).contains("on")) << listWhileLoading.join(',').toStdString();
    EXPECT_TRUE(window->sheetCombo()->isEnabled());

    // The shown sheet was rebuilt from its trades and is shown with the new units.
    EXPECT_EQ(f.value("SELECT Units FROM TempSheets WHERE Sheet = ? AND Strike = 1500 AND C_P = 'CE'", {kInfy}).toInt(),
              800);
    EXPECT_TRUE(gridTexts().contains("800"));
    // The other sheet that got a trade was revalued: its call has a price.
    EXPECT_EQ(f.value(tcsCall.arg("Units")).toInt(), 175);
    EXPECT_GT(f.value(tcsCall.arg("Price")).toDouble(), 2400);
    EXPECT_EQ(window->findChild<QLabel *>("lblLastTrade")->text(), "LastTrade: 10:05:07");
    // With [CalcTodayPL] 1 today's positions are worked out once the trades are in, before the
    // traded sheets are revalued for the sheet window and its sheet's averages again; each says
    // so in panel 2.
    QStringList afterLoad;
    for (const QString &status : f.ui().statusHistory) {
        if (status.startsWith("Last Loaded : "))
            afterLoad.clear();
        else
            afterLoad << QString(status).replace(QRegularExpression("\\d+ H : \\d+ M : \\d+ S$"), "h H : m M : s S");
    }
    const QString done = "Avg/Qty Re-Calculation Complete : Time Taken : h H : m M : s S";
    EXPECT_EQ(afterLoad, QStringList({done, kInfy, kTcs, done})) << f.ui().statusHistory.join('\n').toStdString();
}

// A sheet's figures do not move when it is opened: F8 books TCS's trades (30,000 of the 1500 call at
// 100, then three times 75 at 100.05, and a day of many trades on the 1400 put) while INFY is on
// screen; the list's Balance of TCS and the averages are the same before and after TCS is opened
// (which rebuilds its positions from the history).
TEST_F(ProgramRun, AnF8BookedSheetKeepsItsBalanceAndAveragesWhenItIsOpened)
{
    start();
    QStringList lines;
    qint64 no = 300;
    auto trade = [&](const char *strike, const char *kind, int buySell, int qty, double price) {
        ++no;
        lines << test::nfoLine(no, "OPTSTK", "TCS", "29DEC2026", strike, kind, buySell, QString::number(qty),
                               QString::number(price, 'f', 2),
                               QStringLiteral("14/12/2026 09:%1:00").arg(no % 60, 2, 10, QChar(u'0')), no + 1000);
    };
    trade("1500", "CE", 1, 30000, 100);
    for (int i = 0; i < 3; ++i)
        trade("1500", "CE", 1, 75, 100.05);
    long long putUnits = 0;
    double putCost = 0;
    for (int i = 0; i < 40; ++i) {
        const int qty = 175 * (1 + i % 7);
        const double price = 20 + (i * 37 % 100) * 0.05;
        const bool sell = i % 3 == 2;
        trade("1400", "PE", sell ? 2 : 1, qty, price);
        putUnits += sell ? -qty : qty;
        putCost += (sell ? -qty : qty) * std::stod(QString::number(price, 'f', 2).toStdString());
    }
    test::writeBytes(tradeFolder() + "/1214trd.txt", (lines.join("\r\n") + "\r\n").toLatin1());
    ASSERT_EQ(window->box("txtSymbol")->text(), kInfy);
    QApplication::setActiveWindow(chain->mainWindow());
    window->setFocus(Qt::OtherFocusReason);
    press(Qt::Key_F8);
    ASSERT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE Sheet = ? AND TradeNo > 300", {kTcs}), 44);

    const QString average = "SELECT Traded FROM TempSheets WHERE Sheet = ? AND Strike = ? AND C_P = ?";
    auto averages = [&] {
        return std::pair{f.value(average, {kTcs, 1500, "CE"}).toDouble(), f.value(average, {kTcs, 1400, "PE"}).toDouble()};
    };
    const auto booked = averages();
    EXPECT_EQ(booked.first, 100.0004);
    EXPECT_EQ(booked.second, roundHalfEven(putCost / double(putUnits), 4));
    Form1 *list = showPortfolioList();
    int balanceCol = 0;
    while (balanceCol < list->grid()->cols() && list->grid()->textMatrix(0, balanceCol) != "Balance")
        ++balanceCol;
    const QString listed = list->grid()->displayText(listRow(list, kTcs), balanceCol);

    pickSheet(window->sheetCombo()->findText(kTcs));
    ASSERT_EQ(window->box("txtSymbol")->text(), kTcs);
    EXPECT_EQ(averages(), booked);
    ASSERT_TRUE(list->RefreshFlexGrid());
    EXPECT_EQ(list->grid()->displayText(listRow(list, kTcs), balanceCol), listed);
    EXPECT_EQ(window->box("txtBalance")->text(), listed);
}

// What F8 passes over or where it stops is told: trades of last year with their count and why, a
// quantity that is no number with its file, line and trade, and a sheet list the index cannot be
// built from with the reason (nothing booked, the sheet list free again).
TEST_F(ProgramRun, AnF8ThatPassesOverTradesOrStopsSaysWhatAndWhere)
{
    start();
    const QString path = tradeFolder() + "/1214trd.txt";
    auto f8 = [&](const QStringList &lines) {
        test::writeBytes(path, (lines.join("\r\n") + "\r\n").toLatin1());
        f.ui().shown.clear();
        QApplication::setActiveWindow(chain->mainWindow());
        window->setFocus(Qt::OtherFocusReason);
        press(Qt::Key_F8);
    };
    auto call = [](qint64 no, const QString &qty, const QString &time) {
        return test::nfoLine(no, "OPTSTK", "INFY", "29DEC2026", "1500", "CE", 1, qty, "32", time, no + 100);
    };
    auto trades = [&] { return f.count("SELECT count(*) FROM TempTrack WHERE TradeNo >= 200"); };
    auto box = [&](const QString &text) -> const test::ScriptedUi::Shown * {
        for (const auto &shown : f.ui().shown)
            if (shown.text == text)
                return &shown;
        return nullptr;
    };

    f8({call(201, "400", "14/12/2025 10:05:07"), call(202, "400", "14/12/2025 10:06:07")});
    EXPECT_EQ(trades(), 0);
    EXPECT_TRUE(box("2 trade(s) of another year than 2026 passed over in\r\n" + path))
        << f.ui().texts().join('|').toStdString();

    f8({call(203, "400", "14/12/2026 10:05:07"), call(204, "", "14/12/2026 10:04:00")});
    EXPECT_EQ(trades(), 1);
    // The box names the file and the line in its text too: a title is cut to the box's width.
    const QString where = "Type mismatch: quantity \"\" on line 2 (trade number 204) of " + path;
    const auto *stopped = box("Error: Exitting...\rUnsaved Data Will Be Lost TradeLoadSheetTextALLFO\r\n" + where);
    ASSERT_TRUE(stopped) << f.ui().texts().join('|').toStdString();
    EXPECT_EQ(stopped->title, where);

    ASSERT_TRUE(f.ctx().db.exec("ALTER TABLE TempSheetList RENAME COLUMN ExpSort TO ExpSortGone"));
    f8({call(205, "400", "14/12/2026 10:06:07")});
    ASSERT_TRUE(f.ctx().db.exec("ALTER TABLE TempSheetList RENAME COLUMN ExpSortGone TO ExpSort"));
    EXPECT_EQ(trades(), 1);
    const auto *noIndex = box("Error: Exitting...\rUnsaved Data Will Be Lost FillSheetArray");
    ASSERT_TRUE(noIndex) << f.ui().texts().join('|').toStdString();
    EXPECT_TRUE(noIndex->title.contains("ExpSort")) << noIndex->title.toStdString();
    EXPECT_TRUE(window->sheetCombo()->isEnabled());
}

// Logged in with "Next 2 Series", F8 meets trades of a later series: no sheet of theirs is
// loaded or made, and the trades passed over are told as those before the series start are. An
// option line with strike 0 is refused and named; a line of NUL bytes between two trades is
// passed over with a word, and both trades are booked.
TEST_F(ProgramRun, AnF8TellsTheTradesOfALaterSeriesAStrikeOf0AndALineOfNulBytes)
{
    start([](frmLogin &login) { QTest::mouseClick(login.optNextTwoSeries, Qt::LeftButton); });
    ASSERT_TRUE(f.ctx().series.boolSeriesFilter);
    // The window follows the day the test runs on; June 2027 lies past it for some months yet.
    auto shown = [](int yyyyMMdd) { return QDate::fromString(QString::number(yyyyMMdd), "yyyyMMdd").toString("dd/MM/yyyy"); };
    const QString seriesWindow = shown(f.ctx().series.strSeriesFrom) + " to " + shown(f.ctx().series.strSeriesTo);
    ASSERT_LT(f.ctx().series.strSeriesTo, 20270624);
    f.ctx().settings.intAutoCreatePortfolio = 1;
    const QString path = tradeFolder() + "/1214trd.txt";
    auto f8 = [&](const QByteArray &bytes) {
        test::writeBytes(path, bytes);
        f.ui().shown.clear();
        QApplication::setActiveWindow(chain->mainWindow());
        window->setFocus(Qt::OtherFocusReason);
        press(Qt::Key_F8);
    };
    auto lines = [](const QStringList &l) { return (l.join("\r\n") + "\r\n").toLatin1(); };
    auto trades = [&] { return f.count("SELECT count(*) FROM TempTrack WHERE TradeNo >= 300"); };

    QStringList june;
    for (int no = 301; no <= 306; ++no)
        june << test::nfoLine(no, "FUTIDX", "NIFTY", "24JUN2027", "0", "XX", 1, "75", "25000",
                              QStringLiteral("14/12/2026 10:0%1:00").arg(no - 300), no + 100);
    f8(lines(june));
    EXPECT_EQ(trades(), 0);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList WHERE Symbol = 'NIFTY'"), 0);
    EXPECT_EQ(f.ui().texts(), QStringList{"6 trade(s) expiring outside " + seriesWindow + ", the series chosen at "
                                          "log-in, passed over in\r\n" + path});

    auto call = [](qint64 no, const QString &strike, const QString &time) {
        return test::nfoLine(no, "OPTSTK", "INFY", "29DEC2026", strike, "CE", 1, "400", "32", time, no + 100);
    };
    f8(lines({call(311, "0", "14/12/2026 10:11:00"), call(312, "1500", "14/12/2026 10:12:00")}));
    EXPECT_EQ(trades(), 1);
    EXPECT_EQ(f.ui().texts(),
              QStringList{"1 trade(s) whose strike is not above 0 not loaded from\r\n" + path + "\r\nline 1: strike 0"});

    f8(lines({call(321, "1500", "14/12/2026 10:21:00")}) + QByteArray(32, '\0') + "\r\n"
       + lines({call(322, "1500", "14/12/2026 10:22:00")}));
    EXPECT_EQ(trades(), 3);
    EXPECT_EQ(f.ui().texts(), QStringList{"NUL bytes, which hold no trade, passed over on 1 line(s) of\r\n" + path
                                          + "\r\nline 2: only NUL bytes"});
}

// A load that makes a sheet rebuilds the list and the tabs while the shown sheet stays put: the
// title, the list and the tab still name that sheet, not the new first one.
TEST_F(ProgramRun, AnF8ThatMakesASheetLeavesTitleListAndTabOnTheShownSheet)
{
    start();
    f.ctx().settings.intAutoCreatePortfolio = 1;
    const QString folder = tradeFolder();
    test::writeBytes(folder + "/1214trd.txt",
                     (test::nfoLine(201, "FUTIDX", "BANKNIFTY", "29DEC2026", "0", "XX", 1, "15", "51000",
                                    "14/12/2026 10:05:07", 301)
                      + "\r\n")
                         .toLatin1());
    ASSERT_EQ(namedSheet(), QStringList({kInfy, kInfy, kInfy}));
    QApplication::setActiveWindow(chain->mainWindow());
    window->setFocus(Qt::OtherFocusReason);
    press(Qt::Key_F8);
    ASSERT_EQ(window->sheetCombo()->count(), 3);
    ASSERT_EQ(window->sheetCombo()->itemText(0), "BANKNIFTY|29-Dec-2026");
    EXPECT_EQ(namedSheet(), QStringList({kInfy, kInfy, kInfy}));
    EXPECT_EQ(window->windowTitle(), kInfy);
}

// With no sheet left to hold, the first of the sheets a load makes is named by the list and the
// tab while the load runs; once it has ended the window opens that sheet: title, expiry and all.
TEST_F(ProgramRun, AnF8ThatMakesTheFirstSheetsOpensTheFirstOnceTheLoadEnds)
{
    start();
    for (int i = 0; i < 2; ++i) {
        f.ui().answer(MsgAnswer::Yes);
        program->sheetWindowBinding()->Delete_Click();
    }
    ASSERT_EQ(window->sheetCombo()->count(), 0);
    f.ctx().settings.intAutoCreatePortfolio = 1;
    const QString folder = tradeFolder();
    test::writeBytes(folder + "/1214trd.txt",
                     (test::nfoLine(201, "FUTIDX", "NIFTY", "29DEC2026", "0", "XX", 1, "50", "25800",
                                    "14/12/2026 10:05:07", 301)
                      + "\r\n"
                      + test::nfoLine(202, "FUTIDX", "BANKNIFTY", "29DEC2026", "0", "XX", 1, "15", "51000",
                                      "14/12/2026 10:06:07", 302)
                      + "\r\n")
                         .toLatin1());
    QApplication::setActiveWindow(chain->mainWindow());
    window->setFocus(Qt::OtherFocusReason);
    press(Qt::Key_F8);
    ASSERT_EQ(window->sheetCombo()->count(), 2);
    const QString sheet = "BANKNIFTY|29-Dec-2026";
    EXPECT_EQ(namedSheet(), QStringList({sheet, sheet, sheet}));
    EXPECT_EQ(window->windowTitle(), sheet);
    EXPECT_EQ(window->box("txtExpiry")->text(), "29/12/2026");
}

// File -> New opens the sheet window on the first sheet as the start does: its strike grid fitted
// to the grid's own font, and no word that a sheet is wanting.
TEST_F(ProgramRun, FileNewShowsTheFirstSheetWholeAndNoStaleWord)
{
    start();
    pickSheet(1); // TCS goes; INFY with its open options stays
    deleteShownSheetAndCloseTheSheetWindow();
    fileNew();
    ASSERT_EQ(window->box("txtSymbol")->text(), kInfy);
    EXPECT_NE(f.ui().status(1), "Select a Sheet First");
    FlexGrid *g = window->grid();
    ASSERT_EQ(g->rows(), 3);
    QList<int> widths;
    for (int c = 0; c < g->cols(); ++c)
        widths << g->colWidth(c);
    pickSheet(0); // choosing it again fits the grid as the start does
    QList<int> fitted;
    for (int c = 0; c < g->cols(); ++c)
        fitted << g->colWidth(c);
    EXPECT_EQ(widths, fitted);
}

TEST_F(ProgramRun, QuitClosesTheSheetWindowAndFreesItsSlot)
{
    start();
    QPointer<frmSheetList> w = window;
    EXPECT_EQ(f.ctx().sheetWindow.FindSheetWindow(kInfy), 1);
    // Yes to quit, No to saving: the sheet window closes through its own close.
    f.ui().answer(MsgAnswer::Yes);
    f.ui().answer(MsgAnswer::No);
    EXPECT_EQ(chain->mainWindow()->QuitApplication(), QuitOutcome::Ended);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(f.ctx().sheetWindow.arySheetFormFree, -1);
    EXPECT_EQ(chain->session().Tag, "0");
    EXPECT_EQ(f.ctx().sheetWindow.FindSheetWindow(kInfy), -1);
}

// Today's trade file in the F8 folder: `count` option trades of both sheets.
void writeDayOfTrades(const QString &folder, int count)
{
    QString lines;
    for (int i = 0; i < count; ++i) {
        const bool infy = i % 2 == 0;
        lines += test::nfoLine(1000 + i, "OPTSTK", infy ? "INFY" : "TCS", "29DEC2026", "1500", i % 3 ? "CE" : "PE",
                               i % 4 < 2 ? 1 : 2, infy ? "400" : "175", "32",
                               QString("14/12/2026 10:%1:%2").arg(i / 60 % 60, 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0')),
                               5000 + i)
                 + "\r\n";
    }
    test::writeBytes(folder + "/1214trd.txt", lines.toLatin1());
}

// The load has booked its trades and revalues the sheets they went into, each named in panel 1;
// the user quits there from the sheet window's menu and saves. No read is open at that moment, the
// quit asks its two questions and nothing more, and the file is compacted: a new file under the
// same name, holding what was saved.
TEST_F(ProgramRun, AQuitWhileTheLoadRevaluesSavesAndCompactsTheFileWithoutAWord)
{
    start();
    f.ctx().settings.intAskBackupBeforeClose = 0;
    writeDayOfTrades(tradeFolder(), 400);
    const QString file = f.file("Masters/Kaviron.mdb");
    auto inode = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        return st.st_ino;
    };
    const ino_t before = inode();
    bool quit = false;
    QStringList openAtQuit;
    f.ui().onYield = [&] {
        if (quit || f.ctx().db.inTransaction() || f.ui().status(1) != kInfy)
            return;
        quit = true;
        openAtQuit = f.ctx().db.runningStatements();
        f.ui().answer(MsgAnswer::Yes); // Are U Sure?
        f.ui().answer(MsgAnswer::Yes); // Save All Sheets ?
        sheetEntry("mnuExit")->trigger();
    };
    const qsizetype asked = f.ui().texts().size();
    f.ui().setStatus(1, QString()); // the start's own words are not the load's
    QApplication::setActiveWindow(chain->mainWindow());
    window->setFocus(Qt::OtherFocusReason);
    press(Qt::Key_F8);
    f.ui().onYield = nullptr;
    ASSERT_TRUE(quit) << "the load revalued no sheet outside its writes";
    EXPECT_TRUE(openAtQuit.isEmpty()) << openAtQuit.join('\n').toStdString();
    // The quit waits for the load's end, then asks, saves and compacts.
    EXPECT_TRUE(QTest::qWaitFor([&] { return chain->isFinished(); }, 10000));
    EXPECT_EQ(f.ui().texts().mid(asked), QStringList({"Are U Sure?", "Save All Sheets ?"}));
    EXPECT_FALSE(QFileInfo::exists(f.file("Masters/Kaviron_Compact.mdb")));
    EXPECT_NE(inode(), before);
    EXPECT_EQ(f.count("SELECT count(*) FROM Track WHERE TradeNo >= 1000"), 400);
}

// Long roads let the event loop run between their steps, and a quit can come in at any turn taken
// outside a write: none of them holds a read open there, nor once it has ended.
TEST_F(ProgramRun, LongRoadsHoldNoReadOpenAtTheirTurnsNorAfter)
{
    start();
    const QString folder = tradeFolder();
    auto keyInSheetWindow = [this](int key) {
        QApplication::setActiveWindow(chain->mainWindow());
        window->setFocus(Qt::OtherFocusReason);
        press(key);
    };
    const std::pair<const char *, std::function<void()>> roads[] = {
        {"F8 load",
         [&] {
             writeDayOfTrades(folder, 200);
             keyInSheetWindow(Qt::Key_F8);
             ASSERT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo >= 1000"), 200);
         }},
        {"save",
         [&] {
             f.ui().answer(MsgAnswer::Yes);
             sheetEntry("mnuSave")->trigger();
             ASSERT_EQ(f.ui().status(3), "All Sheets Saved Successfully");
         }},
        {"revaluation of the other sheets",
         [&] {
             sheetEntry("mnuExpenses")->trigger();
             auto *expenses = window->findChild<frmExpense *>();
             ASSERT_NE(expenses, nullptr);
             f.ui().answer(MsgAnswer::Yes);
             QTest::mouseClick(expenses->findChild<QPushButton *>("cmdSetToMainScreen"), Qt::LeftButton);
             expenses->close();
         }},
        {"F9 unload",
         [&] {
             keyInSheetWindow(Qt::Key_F9);
             frmUnload *unload = openWindow<frmUnload>();
             ASSERT_NE(unload, nullptr);
             QTest::mouseClick(unload->findChild<QPushButton *>("cmdUnload"), Qt::LeftButton);
             ASSERT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo >= 1000"), 0);
         }},
    };
    for (const auto &[road, run] : roads) {
        SCOPED_TRACE(road);
        QStringList open;
        int turns = 0;
        f.ui().onYield = [&] {
            if (f.ctx().db.inTransaction())
                return;
            ++turns;
            open += f.ctx().db.runningStatements() + f.ctx().dbSEC.runningStatements();
        };
        run();
        f.ui().onYield = nullptr;
        EXPECT_TRUE(open.isEmpty()) << turns << " turns: " << open.join('\n').toStdString();
        EXPECT_TRUE(f.ctx().db.runningStatements().isEmpty()) << f.ctx().db.runningStatements().join('\n').toStdString();
        EXPECT_TRUE(f.ctx().dbSEC.runningStatements().isEmpty());
    }
}

// The log-in writes the server settings file: when it cannot, the user is told, not only the log.
TEST_F(ProgramRun, AServerSettingsFileThatCannotBeWrittenAtLogInIsTold)
{
    // A folder stands where the file belongs: nothing can replace it.
    ASSERT_TRUE(QDir().mkpath(serverSettingsFile(f.ctx().paths)));
    start();
    const QStringList told = f.ui().texts().filter("The server settings file could not be written:\r\n");
    EXPECT_EQ(told.size(), 1) << f.ui().texts().join(" | ").toStdString();
}

TEST_F(ProgramRun, ClosingAndReopeningTheSheetWindowKeepsOneMenuSet)
{
    start();
    const QStringList sheetBar = shownBar();
    ASSERT_TRUE(sheetBar.contains("Port&folio"));
    ASSERT_FALSE(sheetBar.contains("&File"));

    // Delete the shown sheet; the window may then be closed.
    f.ui().answer(MsgAnswer::Yes);
    program->sheetWindowBinding()->Delete_Click();
    EXPECT_EQ(window->box("txtSymbol")->text(), kTcs);
    QPointer<frmSheetList> w = window;
    window->parentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(w.isNull());
    EXPECT_EQ(f.ctx().sheetWindow.arySheetFormFree, -1);
    EXPECT_EQ(chain->session().Tag, "0");
    EXPECT_EQ(shownBar(), QStringList{"&File"});
    EXPECT_EQ(chain->mainWindow()->menuBar()->actions().size(), 1);

    // File -> New opens it again on the slot, with exactly one set of its menus.
    QAction *fileNew = chain->mainWindow()->findChild<QAction *>("mnuFileNew");
    ASSERT_NE(fileNew, nullptr);
    fileNew->trigger();
    window = program->sheetWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(f.ctx().sheetWindow.arySheetFormFree, 0);
    EXPECT_EQ(chain->session().Tag, "1");
    EXPECT_EQ(shownBar(), sheetBar);
    EXPECT_EQ(chain->mainWindow()->menuBar()->findChildren<QAction *>("mnuSave").size()
                  + window->findChildren<QAction *>("mnuSave").size(),
              1);
    pickSheet(0);
    EXPECT_EQ(f.ctx().sheetWindow.FindSheetWindow(kTcs), 1);
    EXPECT_EQ(program->FindSheetWindow(kInfy), -1);
}

TEST_F(ProgramRun, SimulationAggregateAndScenarioOpenOnTheShownSheet)
{
    start();
    auto action = [this](const char *name) {
        QAction *a = program->sheetWindowBinding()->menu().action(QLatin1String(name));
        EXPECT_NE(a, nullptr) << name;
        EXPECT_TRUE(a && a->isEnabled()) << name;
        return a;
    };
    // "&Simulate (F7)" and its twin under the aggregate menu open one window.
    action("mnuSimulate")->trigger();
    action("mnuAggSimulation")->trigger();
    const auto simulations = window->findChildren<frmSimulation *>();
    ASSERT_EQ(simulations.size(), 1);
    EXPECT_EQ(simulations[0]->findChild<QComboBox *>("comSheet")->currentText(), kInfy);
    EXPECT_EQ(simulations[0]->grid()->rows(), 12); // 1460 ... 1560 around the market of 1505
    action("mnuAggregate")->trigger();
    const auto aggregates = window->findChildren<frmAggregateNew *>();
    ASSERT_EQ(aggregates.size(), 1);
    EXPECT_EQ(aggregates[0]->symbols()->currentText(), "INFY");
    EXPECT_EQ(aggregates[0]->frame(0)->title(), kInfy);
    // Ctrl+F7 opens the scenarios of every sheet in percent of each market, as OK lays them out:
    // not the shown sheet's ladder of 1000 ... 2000 that its choice puts into the boxes on the way.
    EXPECT_TRUE(action("mnuSimulationCustom"));
    QApplication::setActiveWindow(chain->mainWindow());
    window->grid()->setFocus();
    QTest::keyClick(window->grid(), Qt::Key_F7, Qt::ControlModifier);
    const auto scenarios = window->findChildren<frmSimulationBrenn *>();
    ASSERT_EQ(scenarios.size(), 1);
    frmSimulationBrenn &scenario = *scenarios[0];
    FlexGrid &g = *scenario.grid();
    ASSERT_TRUE(scenario.findChild<QCheckBox *>("chkALL")->isChecked());
    EXPECT_EQ(g.textMatrix(0, 1), "%Market^");
    QMap<QString, QStringList> levels; // each sheet's percent change and level used
    int infyDown = -1; // INFY's row 20 % down
    for (int r = 1; r < g.rows(); ++r) {
        if (g.isSubtotal(r))
            continue;
        levels[g.textMatrix(r, 14)] << g.textMatrix(r, 1) + u' ' + g.textMatrix(r, 11);
        if (g.textMatrix(r, 14) == kInfy && g.textMatrix(r, 1) == "-20")
            infyDown = r;
    }
    EXPECT_EQ(levels.keys(), QStringList({kInfy, kTcs}));
    EXPECT_EQ(levels[kInfy], QStringList({"-20 1204.00", "-15 1279.25", "-10 1354.50", "-5 1429.75", "0 1505.00",
                                          "5 1580.25", "10 1655.50", "15 1730.75", "20 1806.00"}));
    EXPECT_EQ(levels[kTcs].first(), "-20 3200.00");
    // A call shift typed into INFY's row before any OK values it 20 % down, as the engine does.
    ASSERT_GT(infyDown, 0);
    ScenarioInputs all;
    all.all = true;
    std::vector<ScenarioResult> valued;
    ASSERT_EQ(ValueScenarios(f.ctx(), all, {{f.ctx().clock.today(), -20, 3, 0}}, valued), ScenarioOutcome::Done);
    ASSERT_EQ(valued.size(), 2u);
    const ScenarioResult &infy = valued[0].sheet == kInfy ? valued[0] : valued[1];
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {},
                      g.visualRect(g.model()->index(infyDown - 1, 2)).center());
    QTest::keyClick(&g, Qt::Key_3);
    QTest::keyClick(&g, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(g.textMatrix(infyDown, 12).toDouble(), infy.callIV, 3000);
    EXPECT_EQ(g.textMatrix(0, 1), "%Market^");
    EXPECT_EQ(g.textMatrix(infyDown, 1), "-20");
    EXPECT_EQ(g.textMatrix(infyDown, 11), "1204.00");
    EXPECT_EQ(g.textMatrix(infyDown, 4).toDouble(), infy.profit);

    // At the book's own market and date the scenario is the book: the sheet's balance less its
    // expenses, its delta neutral and its Greeks.
    f.ui().shown.clear();
    scenario.findChild<QCheckBox *>("chkALL")->click();
    for (const auto &[name, text] : {std::pair{"txtMiddle", "1505"}, std::pair{"txtUp", "0"},
                                     std::pair{"txtDown", "0"}, std::pair{"txtPriceDiff", "5"}}) {
        QLineEdit *box = scenario.findChild<QLineEdit *>(name);
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
    }
    QTest::mouseClick(scenario.findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
    EXPECT_TRUE(f.ui().shown.isEmpty()) << f.ui().texts().join(" | ").toStdString();
    ASSERT_EQ(g.rows(), 2);
    EXPECT_EQ(g.textMatrix(1, 1), "1505");
    EXPECT_EQ(g.textMatrix(1, 14), kInfy);
    auto book = [&](const char *column) {
        return f.value(QString("SELECT %1 FROM TempSheetList WHERE Sheet = ?").arg(column), {kInfy}).toDouble();
    };
    auto shown = [&](int col) { return g.textMatrix(1, col).toDouble(); };
    ASSERT_NE(book("Balance"), 0);
    EXPECT_EQ(shown(4), book("Balance") - book("Expense")); // Profit
    EXPECT_EQ(shown(5), book("DNeutral"));
    EXPECT_EQ(shown(6), roundHalfEven(book("Delta")));
    EXPECT_NEAR(shown(7), book("Gamma"), 0.005);
    EXPECT_EQ(shown(8), roundHalfEven(book("Theta")));
    EXPECT_EQ(shown(9), roundHalfEven(book("Vega")));
}

// The sheet window, the portfolio list and the aggregate (F4) read one balance. TCS holds a call
// sold at 926.25 that is worth 900 (deep in the money, at no interest), beside calls bought at 10
// and sold at 13.25: 29.5 in all, made whole once to 30, where whole parts would add up to 29.
TEST_F(ProgramRun, TheSheetTheListAndTheAggregateReadOneBalance)
{
    BookingEngine &b = f.engine();
    ASSERT_TRUE(b.ModifyOption(kTcs, 3100, "CE", -1, 926.25, 201, "2001", "14/12/2026 09:40:00", true, true, "NSE"));
    ASSERT_TRUE(b.ModifyOption(kTcs, 3200, "CE", 1, 10, 202, "2002", "14/12/2026 09:41:00", true, true, "NSE"));
    ASSERT_TRUE(b.ModifyOption(kTcs, 3200, "CE", -1, 13.25, 203, "2003", "14/12/2026 09:42:00", true, true, "NSE"));
    ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET IntRate = 0 WHERE Sheet = 'TCS|29-Dec-2026'"));
    ASSERT_TRUE(SaveAllSheets(f.ctx(), {}));
    start();

    pickSheet(window->sheetCombo()->findText(kTcs));
    ASSERT_EQ(window->box("txtSymbol")->text(), kTcs);
    EXPECT_EQ(window->box("txtBalance")->text(), "30");

    program->sheetWindowBinding()->menu().action("mnuAggregate")->trigger();
    auto *aggregate = openWindow<frmAggregateNew>();
    ASSERT_NE(aggregate, nullptr);
    ASSERT_EQ(aggregate->frame(0)->title(), kTcs);
    // Unticked and ticked again, the column is valued anew at the sheet's market and days.
    for (int click = 0; click < 2; ++click)
        QTest::mouseClick(aggregate->include(0), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(aggregate->include(0)->isChecked());
    EXPECT_EQ(aggregate->box("txtBal", 0)->text(), "30");
    EXPECT_EQ(aggregate->box("txtBal", frmAggregateNew::kColumns)->text(), "30");
    aggregate->close();

    Form1 *list = showPortfolioList();
    int balance = 0;
    while (balance < list->grid()->cols() && list->grid()->textMatrix(0, balance) != "Balance")
        ++balance;
    EXPECT_EQ(list->grid()->displayText(listRow(list, kTcs), balance), "30");
}

// The scenario window over a book of 42 sheets: a ladder or a date range that would make more rows
// than the grid holds is told with the limit, the figures shown stay, and the program goes on.
TEST_F(ProgramRun, ScenarioCountsPastTheGridsLimitAreToldAndTheProgramGoesOn)
{
    // 40 sheets more, running past a year: the one on screen when the window opens bounds To.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(createSheet(QString("SYM%1").arg(i, 2, 10, QChar('0')), QDate(2027, 12, 30)));
    ASSERT_TRUE(SaveAllSheets(f.ctx(), {}));
    const QString longSheet = MakeSheetId("SYM00", QDate(2027, 12, 30));
    start();
    pickSheet(window->sheetCombo()->findText(longSheet));
    ASSERT_EQ(window->box("txtSymbol")->text(), longSheet);
    QAction *entry = program->sheetWindowBinding()->menu().action("mnuSimulationCustom");
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    auto *scenarios = openWindow<frmSimulationBrenn>();
    ASSERT_NE(scenarios, nullptr);
    ASSERT_TRUE(scenarios->findChild<QCheckBox *>("chkALL")->isChecked());
    auto dataRows = [&] {
        int n = 0;
        for (int r = 1; r < scenarios->grid()->rows(); ++r)
            n += scenarios->grid()->isSubtotal(r) ? 0 : 1;
        return n;
    };
    scenarios->cmdOK_Click();
    ASSERT_EQ(dataRows(), 9 * 42); // -20 % ... +20 % for every sheet
    const QString tooMany = "Too many scenarios: the grid shows at most 30,000 rows, one for each scenario and "
                            "sheet. Narrow Above, Below or the dates.";
    auto *above = scenarios->findChild<QLineEdit *>("txtUp");
    auto *to = scenarios->findChild<QDateEdit *>("DTPicker2");
    const QDate from = scenarios->findChild<QDateEdit *>("DTPicker1")->date();
    struct Case {
        const char *what, *above;
        int days;
    } cases[] = {{"2,000 levels above", "2000", 0}, {"a year of dates", "4", 365}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        f.ui().shown.clear();
        above->setFocus();
        above->selectAll();
        QTest::keyClicks(above, c.above);
        to->setDate(from.addDays(c.days));
        QTRY_COMPARE_WITH_TIMEOUT(f.ui().texts(), QStringList({tooMany}), 5000);
        EXPECT_EQ(dataRows(), 9 * 42);
    }
    // Back to one date, the book is valued again; the sheet window still answers.
    f.ui().shown.clear();
    to->setDate(from);
    QTRY_COMPARE_WITH_TIMEOUT(scenarios->grid()->textMatrix(1, 0), from.toString("dd/MM/yyyy"), 5000);
    EXPECT_EQ(dataRows(), 9 * 42);
    EXPECT_TRUE(f.ui().shown.isEmpty()) << f.ui().texts().join(" | ").toStdString();
    pickSheet(window->sheetCombo()->findText(kTcs));
    EXPECT_EQ(window->box("txtSymbol")->text(), kTcs);
}

TEST_F(ProgramRun, NetPositionAndReportsOpenFromTheSheetMenu)
{
    start();
    auto action = [this](const char *name) {
        QAction *a = program->sheetWindowBinding()->menu().action(QLatin1String(name));
        EXPECT_NE(a, nullptr) << name;
        EXPECT_TRUE(a && a->isEnabled()) << name;
        return a;
    };
    action("mnuNetPosition")->trigger();
    const auto net = window->findChildren<frmNetPosition *>();
    ASSERT_EQ(net.size(), 1);
    EXPECT_EQ(net[0]->grid()->textMatrix(0, 0), "Symbol");
    // "&Report (F6)" and its twin open one window; the current sheet is the one on screen.
    action("mnuReport")->trigger();
    action("mnuAggReports")->trigger();
    const auto reports = window->findChildren<frmReports *>();
    ASSERT_EQ(reports.size(), 1);
    reports[0]->findChild<QRadioButton *>("optCurrentSheet")->click();
    reports[0]->findChild<QRadioButton *>("optSheetReport")->click();
    ReportViewer *viewer = reports[0]->Command1_Click();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->windowTitle(), "Varnex : Sheet Report");
    EXPECT_EQ(f.value("SELECT count(DISTINCT Sheet) FROM TempSheet").toInt(), 1);
    EXPECT_EQ(f.value("SELECT Sheet FROM TempSheet").toString(), kInfy);
    // The expense report runs the run's expense engine over every sheet.
    reports[0]->findChild<QRadioButton *>("optExpenses")->click();
    ReportViewer *expenses = reports[0]->Command1_Click();
    ASSERT_NE(expenses, nullptr) << f.ui().texts().join(" | ").toStdString();
    EXPECT_EQ(expenses->windowTitle(), "Varnex : Expense Report");
}

TEST_F(ProgramRun, AutoSquareOffOnExpiryRollsALaterSheetIntoTheShownOne)
{
    addLaterInfySheet();
    start();
    const double before = f.value("SELECT ExpFuture FROM TempSheetList WHERE Sheet = ?", {kInfy}).toDouble();

    QAction *entry = program->sheetWindowBinding()->menu().action("mnuAutoSquareOff");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEnabled());
    entry->trigger();
    entry->trigger();
    const QList<frmAutoSquareOff *> shown = window->findChildren<frmAutoSquareOff *>();
    ASSERT_EQ(shown.size(), 1);
    frmAutoSquareOff *w = shown[0];
    EXPECT_TRUE(w->isVisible());

    QTest::mouseClick(w->findChild<QRadioButton *>("optExpenseOnly"), Qt::LeftButton);
    f.ui().answer(MsgAnswer::Yes);
    f.ui().answer(MsgAnswer::Yes);
    QTest::mouseClick(w->findChild<QPushButton *>("cmdSquareOff"), Qt::LeftButton);

    EXPECT_DOUBLE_EQ(f.value("SELECT ExpFuture FROM TempSheetList WHERE Sheet = ?", {kInfy}).toDouble(), before + 9);
    EXPECT_DOUBLE_EQ(f.value("SELECT ExpFuture FROM TempSheetList WHERE Sheet = 'INFY|28-Jan-2027'").toDouble(), 0);
    EXPECT_TRUE(f.ui().texts().contains("Squared off : INFY|29-Dec-2026\nRemove from List ?"));
    w->close();
}

TEST_F(ProgramRun, TheOnButtonSwitchesLivePricesOnAndOff)
{
    ASSERT_TRUE(RowInserter(f.ctx().db, schema::table("NSEContract"))
                    .insert({35001, "INFY", 20261229, 0, "XX", 150500, 150500, 0}));
    start();
    ASSERT_TRUE(MapSheetTokens(f.ctx()));
    OnlinePrices &online = program->onlinePrices();
    const LiveFeedPorts ports = aimLivePricesAtLoopback();
    QTimer *prices = chain->mainWindow()->tmrOnlinePrice;
    auto *on = window->findChild<QToolButton *>("chkOnline");
    auto *liveIV = window->findChild<QToolButton *>("chkLiveIV");
    auto stored = [&] { return f.value("SELECT GETONLINEPRICE FROM SETTINGS").toString(); };
    EXPECT_EQ(stored(), "NO");
    EXPECT_FALSE(prices->isActive());
    EXPECT_FALSE(liveIV->isVisibleTo(window));
    EXPECT_EQ(on->toolTip(), "[Online Price] Status = OFF -- Click to Start");

    // The sheet was opened before its token was mapped: "On" shows the token it follows.
    EXPECT_EQ(window->box("txtLotSize")->text(), "0");
    QTest::mouseClick(on, Qt::LeftButton);
    EXPECT_EQ(window->box("txtLotSize")->text(), "35001");
    EXPECT_EQ(stored(), "YES");
    EXPECT_TRUE(prices->isActive());
    EXPECT_EQ(prices->interval(), 60000);
    EXPECT_TRUE(window->TimerRefresh()->isActive());
    EXPECT_TRUE(liveIV->isVisibleTo(window));
    EXPECT_EQ(on->toolTip(), "[Online Price] Status = ON -- Click to Stop");
    EXPECT_EQ(liveIV->toolTip(), "[LiveIV] Status = OFF -- Click to Start");
    ASSERT_EQ(online.feed().Winsock2()->state(), QAbstractSocket::BoundState);

    // A datagram reaches the sheet's market and the window is asked to refresh.
    // At the refresh tick that follows; the window then refreshes the sheet on screen.
    window->TimerRefresh()->setInterval(200);
    int refreshes = 0;
    const auto refreshMainForm = window->hooks.RefreshMainForm;
    window->hooks.RefreshMainForm = [&] {
        ++refreshes;
        if (refreshMainForm)
            refreshMainForm();
    };
    QUdpSocket sender;
    sender.writeDatagram("35001|151000", QHostAddress::LocalHost, ports.localPort);
    const QString market = QString("SELECT Market FROM TempSheetList WHERE Sheet = '%1'").arg(kInfy);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.value(market).toDouble() == 1510; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes > 0; }, 5000));
    window->hooks.RefreshMainForm = refreshMainForm;

    // "%" follows live volatility and is written to the settings.
    QTest::mouseClick(liveIV, Qt::LeftButton);
    EXPECT_EQ(f.ctx().settings.intLiveIV, 1);
    EXPECT_EQ(liveIV->toolTip(), "[LiveIV] Status = ON -- Click to Stop");

    QTest::mouseClick(on, Qt::LeftButton);
    EXPECT_EQ(stored(), "NO");
    EXPECT_FALSE(prices->isActive());
    EXPECT_FALSE(window->TimerRefresh()->isActive());
    EXPECT_FALSE(liveIV->isVisibleTo(window));
    EXPECT_EQ(f.ctx().settings.intLiveIV, 1); // hidden, not changed
    EXPECT_EQ(online.feed().Winsock2()->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(f.ui().status(2), "0-0-0");
    sender.writeDatagram("35001|152000", QHostAddress::LocalHost, ports.localPort);
    QTest::qWait(200);
    EXPECT_EQ(f.value(market).toDouble(), 1510);
}

// A price server of the test's own on loopback: the sheet window's "On" connects to it, and when
// the server closes the connection panel 1 and the log tell it; "Off" and "On" connect again.
TEST_F(ProgramRun, APriceServerThatClosesTheConnectionIsToldAndOnConnectsAgain)
{
    ASSERT_TRUE(RowInserter(f.ctx().db, schema::table("NSEContract"))
                    .insert({35001, "INFY", 20261229, 0, "XX", 150500, 150500, 0}));
    start();
    ASSERT_TRUE(MapSheetTokens(f.ctx()));
    LivePriceFeed &feed = program->onlinePrices().feed();
    feed.setHeldItemQuietMs(100); // the server's messages have no line end: each waits a quiet spell
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(f.ctx().db.exec("UPDATE SETTINGS SET SERVERIP = '127.0.0.1'"));
    LiveFeedPorts ports = feed.ports();
    ports.serverPort = server.serverPort();
    feed.setPorts(ports);
    window->TimerRefresh()->setInterval(200); // prices reach the sheets at its ticks
    auto *on = window->findChild<QToolButton *>("chkOnline");
    const QString market = QString("SELECT Market FROM TempSheetList WHERE Sheet = '%1'").arg(kInfy);
    auto switchOn = [&]() -> QTcpSocket * {
        QTest::mouseClick(on, Qt::LeftButton);
        EXPECT_TRUE(on->isChecked());
        if (!server.hasPendingConnections() && !server.waitForNewConnection(5000))
            return nullptr;
        return server.nextPendingConnection();
    };

    QTcpSocket *peer = switchOn();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.ui().status(1) == "connected"; }, 5000));
    peer->write("35001|151000");
    peer->flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.value(market).toDouble() == 1510; }, 5000));

    peer->disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.ui().status(1) == "Server closed the connection"; }, 5000));
    const QString log = QString::fromLatin1(test::readBytes(f.ctx().paths.logFile()));
    EXPECT_TRUE(log.contains("Price server 127.0.0.1:" + QString::number(server.serverPort())
                             + " closed the connection in Winsock1_Close"))
        << log.toStdString();
    EXPECT_TRUE(on->isChecked()); // prices stay on; the datagrams still come

    QTest::mouseClick(on, Qt::LeftButton);
    EXPECT_FALSE(on->isChecked());
    peer = switchOn();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.ui().status(1) == "connected"; }, 5000));
    peer->write("35001|152000");
    peer->flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.value(market).toDouble() == 1520; }, 5000));
}

// A price moves the market of a sheet that is not on screen: at the window's next refresh tick
// that sheet is revalued at it, and the portfolio list shows the market beside the balance worked
// at that market; a save right after a price keeps the two together for the next start.
TEST_F(ProgramRun, APriceRevaluesTheSheetItMovesThoughItIsNotOnScreen)
{
    ASSERT_TRUE(RowInserter(f.ctx().db, schema::table("NSEContract"))
                    .insert({35001, "INFY", 20261229, 0, "XX", 150500, 150500, 0}));
    start();
    ASSERT_TRUE(MapSheetTokens(f.ctx()));
    pickSheet(window->sheetCombo()->findText(kTcs));
    ASSERT_EQ(window->box("txtSymbol")->text(), kTcs);
    OnlinePrices &online = program->onlinePrices();
    const LiveFeedPorts ports = aimLivePricesAtLoopback();
    window->TimerRefresh()->setInterval(200);
    QTest::mouseClick(window->findChild<QToolButton *>("chkOnline"), Qt::LeftButton);
    ASSERT_EQ(online.feed().Winsock2()->state(), QAbstractSocket::BoundState);

    auto sheetValue = [&](const char *column, const char *table = "TempSheetList") {
        return f.value(QString("SELECT %1 FROM %2 WHERE Sheet = ?").arg(column, table), {kInfy}).toDouble();
    };
    const double balanceAt1505 = sheetValue("Balance");
    QUdpSocket sender;
    sender.writeDatagram("35001|151500", QHostAddress::LocalHost, ports.localPort);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheetValue("Market") == 1515; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheetValue("Balance") != balanceAt1505; }, 5000));
    // The balance is the one a revaluation at the new market gives.
    const double balance = sheetValue("Balance");
    SheetRevaluation again(f.ctx(), f.charges());
    ASSERT_TRUE(again.RefreshFlexGridscommon(kInfy));
    EXPECT_DOUBLE_EQ(sheetValue("Balance"), balance);

    // The portfolio list shows both at the next tick.
    Form1 *list = program->portfolioList();
    ASSERT_NE(list, nullptr);
    FlexGrid *g = list->grid();
    auto listCell = [&](const QString &header) {
        int col = -1, row = -1;
        for (int c = 0; c < g->cols(); ++c)
            if (g->textMatrix(0, c) == header)
                col = c;
            else if (g->textMatrix(0, c) == "Sheet")
                for (int r = 1; r < g->rows(); ++r)
                    if (g->textMatrix(r, c) == kInfy)
                        row = r;
        return row > 0 && col >= 0 ? g->textMatrix(row, col) : QString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return listCell("Market") == "1515"; }, 5000));
    EXPECT_EQ(listCell("Balance").toDouble(), balance);

    // What was dropped is shown.
    sender.writeDatagram("abc|5", QHostAddress::LocalHost, ports.localPort);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.ui().status(2).startsWith("Live prices dropped: 1 items"); }, 5000));

    // Between ticks a price waits; a save takes it and revalues the sheet it moves first.
    window->TimerRefresh()->setInterval(600000);
    sender.writeDatagram("35001|152000", QHostAddress::LocalHost, ports.localPort);
    ASSERT_TRUE(QTest::qWaitFor([&] { return online.feed().pendingPrices() == 1; }, 5000));
    QTest::qWait(1200);
    EXPECT_DOUBLE_EQ(sheetValue("Market"), 1515); // the market and its balance move together
    ASSERT_TRUE(SaveAllSheets(f.ctx(), {}));
    const double saved = sheetValue("Balance", "SheetList");
    EXPECT_DOUBLE_EQ(sheetValue("Market", "SheetList"), 1520);
    EXPECT_NE(saved, balance);
    ASSERT_TRUE(again.RefreshFlexGridscommon(kInfy));
    EXPECT_DOUBLE_EQ(sheetValue("Balance"), saved);
}

// A volatility is being typed into the strike grid when a price moves the sheet on screen: the
// refresh tick that follows leaves the grid under the typing alone, the typing goes on, and Enter
// stores the value as typed and revalues the sheet with it at the new market.
TEST_F(ProgramRun, AVolatilityTypedWhileAPriceMovesTheShownSheetIsStoredAsTypedAndValued)
{
    ASSERT_TRUE(RowInserter(f.ctx().db, schema::table("NSEContract"))
                    .insert({35001, "INFY", 20261229, 0, "XX", 150500, 150500, 0}));
    start();
    ASSERT_TRUE(MapSheetTokens(f.ctx()));
    const LiveFeedPorts ports = switchLivePricesOn();
    const QString call = QString("SELECT %1 FROM TempSheets WHERE Sheet = '%2' AND Strike = 1500 AND C_P = 'CE'");
    auto callValue = [&](const char *column) { return f.value(call.arg(column, kInfy)).toDouble(); };
    const double priceBefore = callValue("Price");
    ASSERT_NE(callValue("IV"), 33.5);
    FlexGrid *g = window->grid();
    const int ivCol = headerCol(g, "IV"), priceCol = headerCol(g, "Price");
    const int row = strikeRow(1500, "CE");
    QPointer<QLineEdit> editor = startTyping(g, row, ivCol, "3");
    ASSERT_NE(editor, nullptr);

    priceAtTheNextTick(ports, "35001|151000");
    EXPECT_EQ(f.value("SELECT Market FROM TempSheetList WHERE Sheet = ?", {kInfy}).toDouble(), 1510);
    ASSERT_TRUE(editor && g->editing()) << "the tick's refill took the editor away";
    QTest::keyClicks(editor, "3.5");
    window->TimerRefresh_Timer(); // a tick with nothing new while the typing goes on
    ASSERT_TRUE(editor && g->editing());
    EXPECT_EQ(editor->text(), "33.5");
    // The figures around the grid move on; the grid keeps the rows typed in.
    EXPECT_EQ(window->box("txtMarket")->text(), "1510");
    EXPECT_NEAR(g->textMatrix(row, priceCol).toDouble(), priceBefore, 1e-4);
    endTyping(g, editor);

    EXPECT_EQ(callValue("IV"), 33.5);
    EXPECT_EQ(callValue("TIV"), 33.5);
    EXPECT_EQ(g->textMatrix(strikeRow(1500, "CE"), ivCol), "33.5");
    EXPECT_EQ(window->box("txtMarket")->text(), "1510");
    // Valued with it at the new market: what a revaluation of the sheet gives.
    const double price = callValue("Price");
    EXPECT_NE(price, priceBefore);
    SheetRevaluation again(f.ctx(), f.charges());
    ASSERT_TRUE(again.RefreshFlexGridscommon(kInfy));
    EXPECT_DOUBLE_EQ(callValue("Price"), price);
    EXPECT_NEAR(g->textMatrix(strikeRow(1500, "CE"), priceCol).toDouble(), price, 1e-4);
}

// Other work a timer starts that refills a grid, or takes the focus from it, meets a value being
// typed into it the same way: it waits for the edit, the value is stored as typed on the row it
// was typed in, and the grid then shows it beside what the work moved.
// The sheet opened again by code waits for an edit in the portfolio list; the sheet window closed
// meanwhile leaves that wait with nothing to do, and the edit is stored.
TEST_F(ProgramRun, ASheetWindowClosedWhileItsReopeningWaitsForAnEditElsewhereLeavesTheEditWhole)
{
    start();
    // The shown sheet deleted: the window may then be closed.
    f.ui().answer(MsgAnswer::Yes);
    program->sheetWindowBinding()->Delete_Click();
    window->setFocus(Qt::OtherFocusReason);
    Form1 *list = showPortfolioList();
    FlexGrid *g = list->grid();
    QPointer<QLineEdit> editor = startTyping(g, listRow(list, kTcs), headerCol(g, "IntRate"), "1");
    ASSERT_NE(editor, nullptr);
    const QPointer<frmSheetList> sheetWindow(window);
    window->Combo1_Click(); // waits for the edit
    program->shellHooks().main.CloseSheetWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(sheetWindow) << "the sheet window is still there";
    ASSERT_TRUE(editor && g->editing());
    QTest::keyClicks(editor, "2");
    endTyping(g, editor);
    EXPECT_EQ(f.value("SELECT IntRate FROM TempSheetList WHERE Sheet = ?", {kTcs}).toDouble(), 12);
}

class TimerWhileTyping;
struct TypingMeetsTimer {
    const char *name;
    bool inList; // IntRate of TCS in the portfolio list, else IV of INFY's 1500 call in the strike grid
    void (*fire)(TimerWhileTyping &t); // the timer's work, checked to have run
    void (*shown)(TimerWhileTyping &t); // what it moved, on screen after the edit
};

class TimerWhileTyping : public ProgramRun, public ::testing::WithParamInterface<TypingMeetsTimer> {
public:
    static double sheetValue(TimerWhileTyping &t, const char *column, const char *sheet)
    {
        return t.f.value(QString("SELECT %1 FROM TempSheetList WHERE Sheet = ?").arg(column), {sheet}).toDouble();
    }
    QString listCell(const char *header, const char *sheet)
    {
        Form1 *list = program->portfolioList();
        return list->grid()->textMatrix(listRow(list, sheet), headerCol(list->grid(), header));
    }

    // The refresh tick after a price of TCS (off screen) or of INFY (on screen).
    static void priceTick(TimerWhileTyping &t)
    {
        const bool tcs = t.GetParam().inList;
        t.priceAtTheNextTick(t.ports, tcs ? "35002|401000" : "35001|151000");
        ASSERT_EQ(sheetValue(t, "Market", tcs ? kTcs : kInfy), tcs ? 4010 : 1510);
    }
    static void marketShown(TimerWhileTyping &t)
    {
        EXPECT_EQ(t.listCell("Market", kTcs), "4010");
    }
    // The minute timer at 10:00 with the day's steps on: every sheet's days go down.
    static void dayStep(TimerWhileTyping &t)
    {
        Settings &s = t.f.ctx().settings;
        s.intAutoDecrementDays = 1;
        s.intAllowDecimalDays = 1;
        s.intForSheetCommonDate = 1;
        t.daysBefore = sheetValue(t, "Days", kTcs);
        t.program->shellHooks().main.Timer2_Timer();
        ASSERT_LT(sheetValue(t, "Days", kTcs), t.daysBefore);
    }
    static void daysShownInTheList(TimerWhileTyping &t)
    {
        EXPECT_EQ(t.listCell("Days", kTcs).toDouble(), sheetValue(t, "Days", kTcs));
    }
    static void daysShownInTheSheetWindow(TimerWhileTyping &t)
    {
        EXPECT_EQ(t.window->box("txtDays")->text().toDouble(), sheetValue(t, "Days", kInfy));
    }
    // The timed F8 load of a file with another INFY 1500 call.
    static void timedLoad(TimerWhileTyping &t)
    {
        const QString folder = t.tradeFolder();
        test::writeBytes(folder + "/1214trd.txt", (test::nfoLine(501, "OPTSTK", "INFY", "29DEC2026", "1500", "CE", 1,
                                                                 "400", "32", "14/12/2026 10:05:07", 601)
                                                   + "\r\n")
                                                      .toLatin1());
        tmrOnlineLoad_Timer(*t.program->loadCommands(), true, true);
        ASSERT_EQ(t.f.value("SELECT count(*) FROM TempTrack WHERE TradeNo = 501").toInt(), 1);
    }
    static void unitsShown(TimerWhileTyping &t)
    {
        const FlexGrid *g = t.window->grid();
        EXPECT_EQ(g->textMatrix(t.strikeRow(1500, "CE"), headerCol(g, "Units")), "800");
    }

    LiveFeedPorts ports;
    double daysBefore = 0;
};

TEST_P(TimerWhileTyping, TheValueIsStoredAsTypedAndShownWithWhatTheTimerMoved)
{
    const TypingMeetsTimer &c = GetParam();
    for (const auto &[token, symbol, price] : {std::tuple{35001, "INFY", 150500}, std::tuple{35002, "TCS", 400000}})
        ASSERT_TRUE(RowInserter(f.ctx().db, schema::table("NSEContract")).insert({token, symbol, 20261229, 0, "XX", price, price, 0}));
    start();
    ASSERT_TRUE(MapSheetTokens(f.ctx()));
    ports = switchLivePricesOn();
    FlexGrid *g = window->grid();
    int row = strikeRow(1500, "CE"), col = headerCol(g, "IV");
    if (c.inList) {
        window->setFocus(Qt::OtherFocusReason);
        Form1 *list = showPortfolioList();
        g = list->grid();
        row = listRow(list, kTcs);
        col = headerCol(g, "IntRate");
    }
    QPointer<QLineEdit> editor = startTyping(g, row, col, c.inList ? "1" : "3");
    ASSERT_NE(editor, nullptr);

    c.fire(*this);
    ASSERT_TRUE(editor && g->editing()) << "the editor was taken away";
    QTest::keyClicks(editor, c.inList ? "2" : "3.5");
    EXPECT_EQ(editor->text(), c.inList ? "12" : "33.5");
    endTyping(g, editor);

    if (c.inList) {
        EXPECT_EQ(sheetValue(*this, "IntRate", kTcs), 12);
        EXPECT_EQ(listCell("IntRate", kTcs), "12");
    } else {
        EXPECT_EQ(f.value("SELECT IV FROM TempSheets WHERE Sheet = ? AND Strike = 1500 AND C_P = 'CE'", {kInfy}).toDouble(),
                  33.5);
        EXPECT_EQ(g->textMatrix(strikeRow(1500, "CE"), col), "33.5");
    }
    c.shown(*this);
}

INSTANTIATE_TEST_SUITE_P(
    Timers, TimerWhileTyping,
    ::testing::Values(TypingMeetsTimer{"StrikeGridDayStep", false, TimerWhileTyping::dayStep,
                                       TimerWhileTyping::daysShownInTheSheetWindow},
                      TypingMeetsTimer{"StrikeGridTimedLoad", false, TimerWhileTyping::timedLoad,
                                       TimerWhileTyping::unitsShown},
                      TypingMeetsTimer{"PortfolioListPriceTick", true, TimerWhileTyping::priceTick,
                                       TimerWhileTyping::marketShown},
                      TypingMeetsTimer{"PortfolioListDayStep", true, TimerWhileTyping::dayStep,
                                       TimerWhileTyping::daysShownInTheList}),
    [](const ::testing::TestParamInfo<TypingMeetsTimer> &info) { return std::string(info.param.name); });

// A quit stops live prices before it saves: the prices still waiting for the refresh tick are
// saved all the same, with the figures they move.
TEST_F(ProgramRun, AQuitWithPricesWaitingSavesTheLastPrices)
{
    ASSERT_TRUE(RowInserter(f.ctx().db, schema::table("NSEContract"))
                    .insert({35001, "INFY", 20261229, 0, "XX", 150500, 150500, 0}));
    start();
    f.ctx().settings.intAskBackupBeforeClose = 0;
    ASSERT_TRUE(MapSheetTokens(f.ctx()));
    pickSheet(window->sheetCombo()->findText(kTcs)); // INFY is revalued by the prices' own tick
    OnlinePrices &online = program->onlinePrices();
    const LiveFeedPorts ports = aimLivePricesAtLoopback();
    QTest::mouseClick(window->findChild<QToolButton *>("chkOnline"), Qt::LeftButton);
    window->TimerRefresh()->setInterval(600000);
    ASSERT_EQ(online.feed().Winsock2()->state(), QAbstractSocket::BoundState);
    QUdpSocket sender;
    sender.writeDatagram("35001|151500,35001|152500", QHostAddress::LocalHost, ports.localPort);
    ASSERT_TRUE(QTest::qWaitFor([&] { return online.feed().pendingPrices() == 1; }, 5000));

    const qsizetype asked = f.ui().texts().size();
    f.ui().answer(MsgAnswer::Yes); // Are U Sure?
    f.ui().answer(MsgAnswer::Yes); // Save All Sheets ?
    EXPECT_EQ(chain->mainWindow()->QuitApplication(), QuitOutcome::Ended);
    EXPECT_EQ(f.ui().texts().mid(asked), QStringList({"Are U Sure?", "Save All Sheets ?"}));
    EXPECT_EQ(online.feed().pendingPrices(), 0);
    EXPECT_DOUBLE_EQ(f.value("SELECT Market FROM SheetList WHERE Sheet = ?", {kInfy}).toDouble(), 1525);
    EXPECT_DOUBLE_EQ(f.value("SELECT LTP FROM Sheets WHERE Sheet = ? AND C_P = 'F'", {kInfy}).toDouble(), 1525);
    EXPECT_EQ(f.value("SELECT LTP FROM NSEContract WHERE Token = 35001").toInt(), 152500);
    // The saved balance is the one the saved market gives.
    const double saved = f.value("SELECT Balance FROM SheetList WHERE Sheet = ?", {kInfy}).toDouble();
    SheetRevaluation again(f.ctx(), f.charges());
    ASSERT_TRUE(again.RefreshFlexGridscommon(kInfy));
    EXPECT_DOUBLE_EQ(f.value("SELECT Balance FROM TempSheetList WHERE Sheet = ?", {kInfy}).toDouble(), saved);
}

// "On" with no contract table and no contract file: nothing can be priced, so the switch goes
// back off and says why instead of showing "On" with no socket open.
TEST_F(ProgramRun, OnWithoutAContractFileGoesBackOff)
{
    start();
    OnlinePrices &online = program->onlinePrices();
    online.feed().setConnectWaitMs(200);
    auto *on = window->findChild<QToolButton *>("chkOnline");
    QTest::mouseClick(on, Qt::LeftButton);
    EXPECT_TRUE(f.ui().texts().contains("File doesn't Exists : " + contractFilePath(f.ctx())));
    EXPECT_EQ(f.value("SELECT GETONLINEPRICE FROM SETTINGS").toString(), "NO");
    EXPECT_FALSE(on->isChecked());
    EXPECT_EQ(on->toolTip(), "[Online Price] Status = OFF -- Click to Start");
    EXPECT_FALSE(chain->mainWindow()->tmrOnlinePrice->isActive());
    EXPECT_FALSE(window->TimerRefresh()->isActive());
    EXPECT_EQ(online.feed().Winsock2()->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(f.ui().status(3), "contract.txt not loaded: live prices are off");
}

// "Off" clicked while the first "On" of a run reads contract.txt (the load lets the window run
// every 5000 rows): no socket of the feed is left open behind the "Off", and the next "On" opens
// them.
TEST_F(ProgramRun, OffWhileTheFirstOnReadsTheContractFileLeavesNoSocketOpen)
{
    QByteArray text = "Token|AssetToken|InstrumentName|Symbol|Series|Reserved|ExpiryDate|StrikePrice|OptionType\r\n";
    const QByteArray tail = QByteArray(59, '|') + "100|N\r\n"; // the price in FieldName68
    for (int i = 0; i < 5001; ++i)
        text += QByteArray::number(50000 + i) + "|26000|OPTSTK|INFY|||1483021800|" + QByteArray::number(100000 + i * 100)
            + "|CE" + tail;
    test::writeBytes(contractFilePath(f.ctx()), text);
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(f.ctx().db.exec("UPDATE SETTINGS SET SERVERIP = '127.0.0.1'"));
    start();
    LivePriceFeed &feed = program->onlinePrices().feed();
    LiveFeedPorts ports = aimLivePricesAtLoopback();
    ports.serverPort = server.serverPort();
    feed.setPorts(ports);
    auto *on = window->findChild<QToolButton *>("chkOnline");
    bool offClicked = false;
    f.ui().onYield = [&] {
        if (offClicked || !f.ctx().prices.boolContractLoading)
            return;
        offClicked = true;
        QTest::mouseClick(on, Qt::LeftButton);
    };
    QTest::mouseClick(on, Qt::LeftButton);
    f.ui().onYield = nullptr;

    ASSERT_TRUE(offClicked);
    EXPECT_EQ(f.count("SELECT count(*) FROM NSEContract"), 5002); // the load itself went through
    EXPECT_FALSE(on->isChecked());
    EXPECT_EQ(f.value("SELECT GETONLINEPRICE FROM SETTINGS").toString(), "NO");
    EXPECT_FALSE(chain->mainWindow()->tmrOnlinePrice->isActive());
    EXPECT_EQ(feed.Winsock2()->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(feed.Winsock1()->state(), QAbstractSocket::UnconnectedState);
    QTest::qWait(100);
    EXPECT_FALSE(server.hasPendingConnections());
    QUdpSocket probe; // the port is free: nothing of the feed holds it
    EXPECT_TRUE(probe.bind(QHostAddress::AnyIPv4, ports.localPort, QUdpSocket::DontShareAddress));
    probe.close();

    QTest::mouseClick(on, Qt::LeftButton);
    EXPECT_TRUE(on->isChecked());
    EXPECT_EQ(feed.Winsock2()->state(), QAbstractSocket::BoundState);
    EXPECT_TRUE(server.hasPendingConnections() || server.waitForNewConnection(5000));
}

TEST_F(ProgramRun, APositionFileIsBookedFromTheSheetWindowsLoadMenu)
{
    start();
    // The trade-book conversion waits on the portfolio list's "&Options" menu.
    ASSERT_NE(program->portfolioList(), nullptr);
    EXPECT_TRUE(program->portfolioList()->action("mnuGetsF8ExcelToNSETradeFile")->isEnabled());

    QAction *entry = program->sheetWindowBinding()->menu().action("mnuLoadPositionFile");
    ASSERT_TRUE(entry && entry->isEnabled());
    entry->trigger();
    auto *w = chain->mainWindow()->findChild<frmLoadPositionFile *>();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible());
    QStringList fields(20, "x");
    fields[1] = "D1";
    fields[2] = "NSE_FO";
    fields[3] = "FUTSTK TCS 29DEC2026";
    for (int c : {4, 6, 10, 12, 16})
        fields[c] = "0";
    fields[7] = "175";
    fields[9] = "700000";
    test::writeBytes(f.file("NETPOS.csv"), (fields.join(',') + "\r\n").toLatin1());
    w->findChild<QLineEdit *>("txtDealer")->setText("D1");
    w->findChild<QLineEdit *>("txtFilePathPRN")->setText(f.file("NETPOS.csv"));
    ASSERT_EQ(w->findChild<QListWidget *>("lstFormat")->currentItem()->text(), "pravixV2.csv");
    const qsizetype shown = f.ui().shown.size();
    QTest::mouseClick(w->findChild<QPushButton *>("cmdLoad"), Qt::LeftButton);
    EXPECT_EQ(f.value("SELECT Future FROM TempSheetList WHERE Sheet = ?", {kTcs}).toInt(), 175);
    EXPECT_DOUBLE_EQ(f.value("SELECT Market FROM TempSheetList WHERE Sheet = ?", {kTcs}).toDouble(), 4000);
    EXPECT_EQ(f.ctx().settings.strBackOfficeCode, "D1");
    EXPECT_EQ(f.ui().shown.size(), shown) << f.ui().texts().join(" | ").toStdString();
    // The sheet box is free again once the load is over, without a click on a tab.
    EXPECT_TRUE(window->sheetCombo()->isEnabled());
    EXPECT_EQ(w->findChild<QLabel *>("Panel1")->text(), "Done ! 1/1");
}

TEST_F(ProgramRun, AGetsTradeBookConvertsFromThePortfolioListsOptionsMenu)
{
    start();
    Form1 *list = showPortfolioList();
    // A book as some writers save it: its texts kept in their cells, the order number with ".0".
    const QString book = f.file("Trades.xlsx");
    const QStringList headers = {"Trade No.",  "Symbol/ScripID", "Ser/Exp/Group", "Strike",        "Option Type",
                                 "B/S",        "Qty",            "Price",         "Pro/Client",    "Client",
                                 "Exch.Order No", "Time",         "GreekClientId"};
    const test::Row trade = {"123", "BANKNIFTY", QDate(2019, 6, 27), 30000, "CE", "Buy", 25, 150.5, "Pro", "C1",
                             777.0, "09:15:02 Hrs", "G1"};
    ASSERT_TRUE(test::writeXlsx(book, headers, {trade}, test::XlsxTexts::Inline));
    ASSERT_TRUE(test::editXlsxPart(book, "xl/worksheets/sheet1.xml", [](QByteArray xml) {
        EXPECT_TRUE(xml.contains("t=\"inlineStr\""));
        return xml.replace("<v>777</v>", "<v>1847850320662571.0</v>");
    }));

    QAction *gets = list->action("mnuGetsF8ExcelToNSETradeFile");
    ASSERT_TRUE(gets && gets->isEnabled());
    f.ui().shown.clear();
    QString proposed;
    test::whenFileDialogOpens([&](QFileDialog *d) {
        proposed = QFileInfo(d->selectedFiles().value(0)).fileName();
        d->selectFile(book);
        static_cast<QDialog *>(d)->accept();
    });
    gets->trigger();
    EXPECT_EQ(proposed, "Trades.xls");
    EXPECT_EQ(f.ui().texts(), (QStringList{"Select Excel (.xls) file of Gets F8", "converted"}))
        << f.ui().texts().join(" | ").toStdString();
    const QString out = f.root() + "/trade" + f.ctx().clock.today().toString("yyyyMMdd") + ".txt";
    const QList<QByteArray> fields = test::readBytes(out).split(',');
    ASSERT_EQ(fields.size(), 26);
    EXPECT_EQ(fields[0], "123     ");
    EXPECT_EQ(fields[3], "BANKNIFTY ");
    EXPECT_EQ(fields[4], "27JUN2019");
    EXPECT_EQ(fields[23], "1847850320662571");
    EXPECT_TRUE(gets->isEnabled());
}

// A pravixV2 position-file row of dealer D1: the contract, the quantity and value bought and sold.
QString positionRow(const QString &contract, int boughtQty, double boughtValue, int soldQty, double soldValue)
{
    QStringList fields(20, "0");
    fields[0] = "x";
    fields[1] = "D1";
    fields[2] = "NSE_FO";
    fields[3] = contract;
    fields[7] = QString::number(boughtQty);
    fields[9] = QString::number(boughtValue, 'f', 2);
    fields[10] = QString::number(soldQty);
    fields[12] = QString::number(soldValue, 'f', 2);
    return fields.join(',');
}

// A position file books into the shown sheet, into a sheet never shown (at a strike it did not
// have) and into a sheet it makes. Before any of them is opened, the portfolio list, the aggregate
// window, the F6 report's PDF and the net position give the figures each sheet shows once opened.
TEST_F(ProgramRun, APositionFileLeavesNoFigureOfBeforeInTheListsReportsAndWindows)
{
    start();
    ASSERT_EQ(window->box("txtSymbol")->text(), kInfy);
    const QString wipro = "WIPRO|29-Dec-2026";
    const QStringList sheets = {kInfy, kTcs, wipro};
    const QString tcsCall = "SELECT Price FROM TempSheets WHERE Sheet = ? AND Strike = 4000 AND C_P = 'CE'";
    ASSERT_FALSE(f.value(tcsCall, {kTcs}).isValid()) << "the strike is new to the sheet";
    const qsizetype told = f.ui().texts().size();
    frmLoadPositionFile *load = loadPositionFile({positionRow("OPTSTK PE INFY 29DEC2026 1300", 0, 0, 400, 400 * 4.0),
                                                  positionRow("OPTSTK CE TCS 29DEC2026 4000", 0, 0, 175, 175 * 150.0),
                                                  positionRow("FUTSTK TCS 29DEC2026", 175, 175 * 3990.0, 0, 0),
                                                  positionRow("FUTSTK WIPRO 29DEC2026", 600, 600 * 480.0, 0, 0),
                                                  positionRow("OPTSTK CE WIPRO 29DEC2026 500", 600, 600 * 12.0, 0, 0)});
    ASSERT_NE(load, nullptr);
    ASSERT_EQ(load->findChild<QLabel *>("Panel1")->text(), "Done ! 5/5");
    ASSERT_EQ(f.ui().texts().size(), told) << f.ui().texts().join(" | ").toStdString();
    ASSERT_EQ(f.value("SELECT count(*) FROM TempTrack WHERE TradeNo = 0").toInt(), 5);

    // The new call is at the model's price, not the price it was sold at.
    const double callPrice = f.value(tcsCall, {kTcs}).toDouble();
    EXPECT_NE(callPrice, 150);
    EXPECT_GT(callPrice, 0);

    // The portfolio list.
    QMap<QString, QString> listed;
    Form1 *list = program->portfolioList();
    ASSERT_NE(list, nullptr);
    int sheetCol = 0;
    int balanceCol = 0;
    while (balanceCol < list->grid()->cols() && list->grid()->textMatrix(0, balanceCol) != "Balance")
        ++balanceCol;
    for (const QString &sheet : sheets) {
        const int r = listRow(list, sheet, &sheetCol);
        ASSERT_GT(r, 0) << sheet.toStdString();
        listed[sheet] = list->grid()->textMatrix(r, balanceCol);
    }

    // The aggregate window, symbol by symbol.
    QMap<QString, QString> aggregated;
    sheetEntry("mnuAggregate")->trigger();
    frmAggregateNew *aggregate = window->findChild<frmAggregateNew *>();
    ASSERT_NE(aggregate, nullptr);
    for (const QString &sheet : sheets) {
        aggregate->symbols()->setCurrentIndex(aggregate->symbols()->findText(sheet.section('|', 0, 0)));
        aggregate->comSymbol_Click();
        ASSERT_EQ(aggregate->frame(0)->title(), sheet);
        aggregated[sheet] = aggregate->box("txtBal", 0)->text();
    }

    // The F6 report of every sheet, as its PDF reads.
    sheetEntry("mnuReport")->trigger();
    frmReports *reports = window->findChild<frmReports *>();
    ASSERT_NE(reports, nullptr);
    reports->findChild<QRadioButton *>("optAllSheets")->click();
    reports->findChild<QRadioButton *>("optSheetSummaryOnePage")->click();
    ReportViewer *viewer = reports->Command1_Click();
    ASSERT_NE(viewer, nullptr);
    const QString pdf = f.file("summary.pdf");
    QString error;
    ASSERT_TRUE(viewer->report().savePdf(pdf, &error)) << error.toStdString();
    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    QMap<QString, QString> reported;
    for (const QString &line : QString::fromUtf8(text.readAllStandardOutput()).split('\n')) {
        // Sheet, Expiry, Market, Future, Fut Avg, Equity, Eq Avg, Premium, Balance, ...
        const QStringList cells = line.split(' ', Qt::SkipEmptyParts);
        if (cells.size() > 8 && sheets.contains(cells[0]))
            reported[cells[0]] = cells[8];
    }

    // The net position of today's trades: the new call marked at its price.
    sheetEntry("mnuNetPosition")->trigger();
    frmNetPosition *net = window->findChild<frmNetPosition *>();
    ASSERT_NE(net, nullptr);
    const FlexGrid &g = *net->grid();
    QMap<QString, int> col;
    for (int c = 0; c < g.cols(); ++c)
        col[g.textMatrix(0, c)] = c;
    int callRow = 0;
    for (int r = 1; r < g.rows(); ++r)
        if (g.textMatrix(r, col["Symbol"]) == "TCS" && g.textMatrix(r, col["C_P"]) == "CE")
            callRow = r;
    ASSERT_GT(callRow, 0);
    EXPECT_DOUBLE_EQ(g.textMatrix(callRow, col["MarketPrice"]).toDouble(), roundHalfEven(callPrice, 2));
    EXPECT_NEAR(g.textMatrix(callRow, col["MTMVPosition"]).toDouble(), -175 * roundHalfEven(callPrice, 2), 0.01);
    EXPECT_TRUE(net->exportText().contains(g.textMatrix(callRow, col["MTMVPosition"])));

    // Now each sheet opened in the sheet window: the balance it shows is the one given before.
    for (const QString &sheet : sheets) {
        SCOPED_TRACE(sheet.toStdString());
        pickSheet(window->sheetCombo()->findText(sheet));
        ASSERT_EQ(window->box("txtSymbol")->text(), sheet);
        const QString shown = window->box("txtBalance")->text();
        EXPECT_NE(shown.toDouble(), 0);
        EXPECT_EQ(listed[sheet].toDouble(), shown.toDouble());
        EXPECT_EQ(aggregated[sheet].toDouble(), shown.toDouble());
        EXPECT_EQ(reported[sheet].toDouble(), shown.toDouble());
    }
    EXPECT_DOUBLE_EQ(f.value(tcsCall, {kTcs}).toDouble(), callPrice);
}

// The program with TCS holding a sold future and sold calls, saved before the start; INFY, shown at
// the start, is opened there.
class PositionReaders : public ProgramRun {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        BookingEngine &b = f.engine();
        ASSERT_TRUE(b.ModifyFuture(kTcs, -175, 4000, 105, "1005", "14/12/2026 09:40:00", true, true, "NSE"));
        ASSERT_TRUE(b.ModifyOption(kTcs, 4000, "CE", -350, 50, 106, "1006", "14/12/2026 09:41:00", true, true, "NSE"));
        ASSERT_TRUE(SaveAllSheets(f.ctx(), {}));
    }

    // Every line a reader of positions gives for the two sheets, tagged by the reader: F6's Open
    // Position (sheet, kind, strike, units) and Sheet Report (strike, kind, units and the units'
    // total), the net position's open list and its export (sheet, strike, kind, units), the
    // portfolio list's ShortOpt and its total.
    QStringList positionsAsRead()
    {
        QStringList out = reportPositions();
        sheetEntry("mnuNetPosition")->trigger();
        frmNetPosition *net = window->findChild<frmNetPosition *>();
        EXPECT_NE(net, nullptr);
        if (!net)
            return out;
        QCheckBox *open = net->findChild<QCheckBox *>("chkOpenPosition");
        if (!open->isChecked())
            QTest::mouseClick(open, Qt::LeftButton, {}, QPoint(6, open->height() / 2));
        QTest::mouseClick(net->findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
        const FlexGrid &g = *net->grid();
        for (int r = 1; r < g.rows(); ++r) {
            QStringList cells;
            for (int c = 2; c <= 5; ++c)
                cells << g.displayText(r, c);
            out << "net position: " + cells.join(' ');
        }
        for (const QString &line : net->exportText().split("\r\n", Qt::SkipEmptyParts))
            out << "net position export: " + QStringList(line.split('\t').mid(2, 4)).join(' ');

        Form1 *list = program->portfolioList();
        EXPECT_TRUE(list->RefreshFlexGrid());
        const FlexGrid &l = *list->grid();
        const int shortOpt = headerCol(&l, "ShortOpt");
        for (const QString &sheet : sheets)
            out << "ShortOpt " + sheet + ": " + l.displayText(listRow(list, sheet), shortOpt);
        out << "ShortOpt total: " + l.displayText(l.rows() - 1, shortOpt);
        return out;
    }

    QStringList reportPositions()
    {
        QStringList out;
        sheetEntry("mnuReport")->trigger();
        frmReports *reports = window->findChild<frmReports *>();
        EXPECT_NE(reports, nullptr);
        if (!reports)
            return out;
        reports->findChild<QRadioButton *>("optAllSheets")->click();
        reports->findChild<QRadioButton *>("optOpenPosition")->click();
        for (const QString &line : reportText(reports, "open.pdf").split('\n')) {
            const QStringList cells = line.split(' ', Qt::SkipEmptyParts);
            if (cells.size() >= 4 && sheets.contains(cells[0]))
                out << "open position: " + cells.mid(0, 4).join(' ');
        }
        // Each sheet on a page of its own.
        reports->findChild<QRadioButton *>("optSheetReport")->click();
        const QRegularExpression strikeCell("^-?[0-9]+\\.[0-9]{2}$");
        for (const QString &page : reportText(reports, "sheet.pdf").split('\f')) {
            const auto sheet = std::find_if(sheets.begin(), sheets.end(), [&](const QString &s) { return page.contains(s); });
            if (sheet == sheets.end())
                continue;
            for (const QString &line : page.split('\n')) {
                const QStringList cells = line.split(' ', Qt::SkipEmptyParts);
                if (cells.size() >= 3 && cells[0] == "Total")
                    out << "sheet report " + *sheet + ": " + cells.mid(0, 2).join(' ');
                else if (cells.size() >= 3 && strikeCell.match(cells[0]).hasMatch())
                    out << "sheet report " + *sheet + ": " + cells.mid(0, 3).join(' ');
            }
        }
        return out;
    }

    // The chosen report's PDF as pdftotext lays it out: a table row a line, pages parted by form feeds.
    QString reportText(frmReports *reports, const QString &name)
    {
        ReportViewer *viewer = reports->Command1_Click();
        EXPECT_NE(viewer, nullptr);
        if (!viewer)
            return {};
        QString error;
        EXPECT_TRUE(viewer->report().savePdf(f.file(name), &error)) << error.toStdString();
        viewer->close();
        QProcess text;
        text.start("pdftotext", {"-layout", f.file(name), "-"});
        EXPECT_TRUE(text.waitForFinished(30000));
        return QString::fromUtf8(text.readAllStandardOutput());
    }

    const QStringList sheets = {kInfy, kTcs};
};

// A sheet's future and equity are one position each wherever positions are read, and read the
// same whether or not the sheet was opened since its bookings. A future squared flat while its
// sheet is shown is gone from every reader and from the sheet window's grid.
TEST_F(PositionReaders, EachFutureAndEquityIsReadOnceWhetherItsSheetWasOpenedOrNot)
{
    start();
    ASSERT_EQ(window->box("txtSymbol")->text(), kInfy);
    // Each future and equity once, from its sheet's row; ShortOpt counts sold options alone.
    const QString infy = kInfy, tcs = kTcs;
    const QStringList unopened = {
        "open position: " + infy + " FUT 0.00 400", "open position: " + infy + " EQ 0.00 100",
        "open position: " + infy + " PE 1400.00 -400", "open position: " + infy + " CE 1500.00 400",
        "open position: " + tcs + " FUT 0.00 -175", "open position: " + tcs + " CE 4000.00 -350",
        "sheet report " + infy + ": 1400.00 PE -400", "sheet report " + infy + ": 1500.00 CE 400",
        "sheet report " + infy + ": Total 0", "sheet report " + tcs + ": 4000.00 CE -350",
        "sheet report " + tcs + ": Total -350",
        "net position: " + infy + " 0 EQ 100", "net position: " + infy + " 0 XX 400",
        "net position: " + infy + " 1400 PE -400", "net position: " + infy + " 1500 CE 400",
        "net position: " + tcs + " 0 XX -175", "net position: " + tcs + " 4000 CE -350",
        "net position export: Sheet Strike C_P Units",
        "net position export: " + infy + " 0 EQ 100", "net position export: " + infy + " 0 XX 400",
        "net position export: " + infy + " 1400 PE -400", "net position export: " + infy + " 1500 CE 400",
        "net position export: " + tcs + " 0 XX -175", "net position export: " + tcs + " 4000 CE -350",
        "ShortOpt " + infy + ": -400", "ShortOpt " + tcs + ": -350", "ShortOpt total: -750"};
    EXPECT_EQ(positionsAsRead(), unopened);

    // TCS opened in the sheet window, whose grid shows the future on its own row.
    f.ctx().settings.intShowFUT = 1;
    f.ctx().settings.intShowEQ = 1;
    f.ctx().settings.intShowStrikeList = 1;
    pickSheet(window->sheetCombo()->findText(kTcs));
    ASSERT_EQ(window->box("txtSymbol")->text(), kTcs);
    ASSERT_GT(strikeRow(0, "F"), 0);
    EXPECT_EQ(window->grid()->textMatrix(strikeRow(0, "F"), headerCol(window->grid(), "Units")), "-175");
    EXPECT_EQ(positionsAsRead(), unopened);

    // The future bought back at its price while TCS is shown.
    sheetEntry("mnuManualFuture")->trigger();
    frmManual *manual = openWindow<frmManual>();
    ASSERT_NE(manual, nullptr);
    manual->chooseFuture();
    manual->setQuantity("175");
    manual->setPrice("4000");
    manual->cmdOK_Click();
    manual->close();
    ASSERT_EQ(f.value("SELECT Future FROM TempSheetList WHERE Sheet = ?", {kTcs}).toInt(), 0);
    EXPECT_EQ(strikeRow(0, "F"), -1) << "a closed future leaves the open rows";
    QStringList squared = unopened;
    for (const QString &gone : {"open position: " + tcs + " FUT 0.00 -175", "net position: " + tcs + " 0 XX -175",
                                "net position export: " + tcs + " 0 XX -175"})
        ASSERT_EQ(squared.removeAll(gone), 1) << gone.toStdString();
    EXPECT_EQ(positionsAsRead(), squared);
}

// A sheet the load cannot revalue is named; its booking stays, and its figures stay whole as they
// were, none of the revaluation's writes half kept. The other sheets are revalued.
TEST_F(ProgramRun, ASheetAPositionFileCannotRevalueIsNamedAndKeepsItsFiguresOfBefore)
{
    start();
    ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET ExpFuture = NULL WHERE Sheet = 'TCS|29-Dec-2026'"));
    auto sheetValue = [&](const QString &sql, const char *sheet) { return f.value(sql, {QString(sheet)}).toDouble(); };
    const QString balance = "SELECT Balance FROM TempSheetList WHERE Sheet = ?";
    const double tcsBefore = sheetValue(balance, kTcs), infyBefore = sheetValue(balance, kInfy);
    const qsizetype told = f.ui().texts().size();
    frmLoadPositionFile *load = loadPositionFile({positionRow("OPTSTK CE TCS 29DEC2026 4000", 0, 0, 175, 175 * 150.0),
                                                  positionRow("OPTSTK PE INFY 29DEC2026 1300", 0, 0, 400, 400 * 4.0)});
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(f.ui().texts().mid(told),
              QStringList{"The positions are loaded, but 1 sheet(s) could not be revalued and show their figures of "
                          "before the load:\r\n" + QString(kTcs) + ": Sheet " + kTcs + " has no expense total"});
    EXPECT_EQ(load->findChild<QLabel *>("Panel1")->text(), "Done ! 2/2");
    EXPECT_FALSE(f.ctx().db.inTransaction());
    // Both rows are booked; TCS's new call has no valuation (the booking leaves it unpriced) and
    // the sheet its old balance.
    EXPECT_EQ(f.value("SELECT count(*) FROM TempTrack WHERE TradeNo = 0").toInt(), 2);
    const QString row = "SELECT %1 FROM TempSheets WHERE Sheet = ? AND Strike = %2 AND C_P = '%3'";
    EXPECT_EQ(sheetValue(row.arg("Units", "4000", "CE"), kTcs), -175);
    EXPECT_EQ(sheetValue(row.arg("Price", "4000", "CE"), kTcs), 0);
    EXPECT_EQ(sheetValue(row.arg("Delta", "4000", "CE"), kTcs), 0);
    EXPECT_EQ(sheetValue(balance, kTcs), tcsBefore);
    // INFY's new put is valued by the model, and its balance moved with it.
    EXPECT_EQ(sheetValue(row.arg("Units", "1300", "PE"), kInfy), -400);
    EXPECT_NE(sheetValue(row.arg("Price", "1300", "PE"), kInfy), 4);
    EXPECT_NE(sheetValue(balance, kInfy), infyBefore);
}

TEST_F(ProgramRun, AboutWhatsNewShortcutsAndTheLockAreOnTheMenus)
{
    start();
    QTemporaryDir options;
    chain->session().userOptions = UserOptions(options.filePath("options.ini"));
    frmMDI *main = chain->mainWindow();
    SheetMenu &menu = program->sheetWindowBinding()->menu();
    for (const char *name : {"mnuAbout", "mnuWhatsNew", "mnuShortCuts"})
        EXPECT_TRUE(menu.action(name)->isEnabled()) << name;

    menu.action("mnuAbout")->trigger();
    frmAbout *about = main->findChild<frmAbout *>();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    about->close();
    menu.action("mnuShortCuts")->trigger();
    ASSERT_NE(main->findChild<frmShortCuts *>(), nullptr);
    EXPECT_EQ(main->findChild<frmShortCuts *>()->List1->count(), 29);
    main->findChild<frmShortCuts *>()->close();
    menu.action("mnuWhatsNew")->trigger();
    frmTip *tip = main->findChild<frmTip *>();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->currentTip(), 1);
    tip->close();

    // The main window's own "&About".
    QAction *mainAbout = nullptr;
    for (QAction *a : main->findChildren<QAction *>("mnuAbout"))
        if (a != menu.action("mnuAbout") && !a->menu())
            mainAbout = a;
    ASSERT_NE(mainAbout, nullptr);
    EXPECT_TRUE(mainAbout->isEnabled());

    // The portfolio list's "A&bout": opening the menu shows the About window, its "Whats New" the tips.
    Form1 *list = program->portfolioList();
    QMenu *listAbout = nullptr;
    for (QMenu *m : list->findChildren<QMenu *>())
        if (m->menuAction()->objectName() == "mnuAbout")
            listAbout = m;
    ASSERT_NE(listAbout, nullptr);
    for (frmAbout *old : main->findChildren<frmAbout *>())
        delete old;
    listAbout->popup(QPoint(0, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return main->findChild<frmAbout *>() != nullptr; }, 2000));
    listAbout->hide();
    QAction *listTips = list->action("mnuWatsNew");
    ASSERT_TRUE(listTips->isEnabled());
    for (frmTip *old : main->findChildren<frmTip *>())
        delete old;
    listTips->trigger();
    ASSERT_NE(main->findChild<frmTip *>(), nullptr);
    EXPECT_TRUE(main->findChild<frmTip *>()->isVisible());

    // The portfolio list's "Lock WorkSpace": the whole program waits for the log-in's password.
    QAction *lockCommand = list->action("mnuLockWorkSpace");
    ASSERT_TRUE(lockCommand->isEnabled());
    lockCommand->trigger();
    QPointer<frmLockWorkstation> lock;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *l = qobject_cast<frmLockWorkstation *>(w); l && l->isVisible())
            lock = l;
    ASSERT_TRUE(lock);
    EXPECT_FALSE(main->isEnabled());
    QTest::keyClicks(lock->txtPassword, "tiger");
    QTest::keyClick(lock->txtPassword, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return lock.isNull(); }, 2000));
    EXPECT_TRUE(main->isEnabled());
}

TEST_F(ProgramRun, EnterInThePortfolioListSwitchesTheWholeSheetWindowAndF1TradesThere)
{
    start();
    Form1 *list = showPortfolioList();
    FlexGrid *g = list->grid();
    int futureCol = 0;
    while (futureCol < g->cols() && g->textMatrix(0, futureCol) != "Future")
        ++futureCol;
    ASSERT_LT(futureCol, g->cols());
    g->setFocus();
    g->setRow(listRow(list, kTcs));
    g->setCol(futureCol);
    // INFY's future reads 400: a typed "4" must not carry the cursor there.
    QTest::keyClicks(g, "4");
    EXPECT_EQ(g->row(), listRow(list, kTcs));
    QTest::keyClick(g, Qt::Key_Return);

    EXPECT_EQ(namedSheet(), QStringList({kTcs, kTcs, kTcs}));
    EXPECT_EQ(window->box("txtMarket")->text(), "4000");
    EXPECT_EQ(activeChild(), window);
    press(Qt::Key_F1);
    frmManual *manual = openWindow<frmManual>();
    ASSERT_NE(manual, nullptr);
    manual->chooseFuture();
    manual->setQuantity("1");
    manual->setPrice("4000");
    manual->cmdOK_Click();
    EXPECT_EQ(f.value("SELECT count(*) FROM TempTrack WHERE Sheet = ?", {kTcs}).toInt(), 1);
    EXPECT_EQ(f.value("SELECT Future FROM TempSheetList WHERE Sheet = ?", {kTcs}).toInt(), 1);
    manual->close();
}

TEST_F(ProgramRun, F11HidingThePortfolioListHandsMenuAndKeysToTheSheetWindow)
{
    start();
    Form1 *list = showPortfolioList();
    EXPECT_TRUE(shownBar().isEmpty() || !shownBar().contains("Port&folio")) << shownBar().join(',').toStdString();
    list->grid()->setFocus();
    QTest::keyClick(list->grid(), Qt::Key_F11);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(activeChild(), window);
    EXPECT_TRUE(shownBar().contains("Port&folio")) << shownBar().join(',').toStdString();
    EXPECT_FALSE(shownBar().contains("&File"));
    QWidget *focus = QApplication::focusWidget();
    ASSERT_TRUE(focus && (focus == window || window->isAncestorOf(focus)));
    press(Qt::Key_F1);
    EXPECT_NE(openWindow<frmManual>(), nullptr);
}

// The log-in's "&FitToScreen" scales the portfolio list as it scales the sheet window: its controls
// to the screen, its grid keeping its font, everything inside the window.
TEST_F(ProgramRun, ThePortfolioListScalesItsControlsToTheScreenButNotItsGrid)
{
    const QSize screen = test::askedScreen();
    if (!screen.isValid()) {
        for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
            QString output;
            EXPECT_TRUE(test::runOnScreen(size, &output)) << output.toStdString();
        }
        return;
    }
    const double design = QApplication::font().pointSizeF();
    start();
    Form1 *list = showPortfolioList();
    QTest::qWait(50);
    const std::string at = std::to_string(screen.width()) + "x" + std::to_string(screen.height());
    auto *xl = list->findChild<QToolButton *>("chkExcelSave");
    ASSERT_NE(xl, nullptr);
    const double factor = (screen.width() / 1366.0 + screen.height() / 768.0) / 2;
    EXPECT_NEAR(xl->font().pointSizeF(), design * factor, 0.01) << at;
    // The grid keeps its profile's font.
    EXPECT_DOUBLE_EQ(list->grid()->font().pointSizeF(),
                     f.ctx().colorFont.SheetList.Font.section(u',', 1, 1).toDouble()) << at;
    // Inside its frame and on the screen, the button's caption whole.
    auto *frame = qobject_cast<QMdiSubWindow *>(list->parentWidget());
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->contentsRect().contains(list->geometry())) << at;
    for (QWidget *w : {static_cast<QWidget *>(xl), static_cast<QWidget *>(list->grid())}) {
        const QRect r(w->mapTo(list, QPoint(0, 0)), w->size());
        EXPECT_TRUE(list->rect().contains(r)) << at << ": " << w->objectName().toStdString();
    }
    EXPECT_GE(xl->width(), xl->sizeHint().width()) << at;
    EXPECT_GE(xl->height(), xl->sizeHint().height()) << at;
    // Each figure of the grid whole in its column.
    FlexGrid *g = list->grid();
    const QFontMetrics metrics(g->font());
    for (int r = 0; r < g->rows(); ++r)
        for (int c = 0; c < g->cols(); ++c)
            if (g->colWidth(c) > 0) {
                EXPECT_LE(metrics.horizontalAdvance(g->displayText(r, c)), g->colWidth(c)) << at << " row " << r
                                                                                      << " col " << c;
            }
    if (screen == QSize(1920, 1080)) { // for a person to look at
        ASSERT_TRUE(chain->mainWindow()->grab().save("/tmp/portfoliolist-1920x1080-fit.png"));
    }
}

TEST_F(ProgramRun, DeletingFromThePortfolioListLeavesTheSheetWindowOnSheetsThatExist)
{
    start();
    Form1 *list = showPortfolioList();
    FlexGrid *g = list->grid();
    struct Step {
        const char *deleted;
        QStringList named; // box, list entry, tab
        QStringList listed;
    };
    for (const Step &step : {Step{kTcs, {kInfy, kInfy, kInfy}, {kInfy}}, Step{kInfy, {"", "", ""}, {}}}) {
        int sheetCol = 0;
        g->setFocus();
        g->setRow(listRow(list, step.deleted, &sheetCol));
        g->setCol(sheetCol);
        f.ui().answer(MsgAnswer::Yes);
        QTest::keyClick(g, Qt::Key_Delete);
        EXPECT_EQ(listRow(list, step.deleted), -1) << step.deleted;
        EXPECT_EQ(namedSheet(), step.named) << step.deleted;
        QStringList listed;
        for (int i = 0; i < window->sheetCombo()->count(); ++i)
            listed << window->sheetCombo()->itemText(i);
        EXPECT_EQ(listed, step.listed) << step.deleted;
        EXPECT_EQ(window->tabs()->count(), step.listed.size()) << step.deleted;
    }
    // Nothing of the deleted sheets is left on screen.
    for (const char *box : {"txtFuture", "txtEquity", "txtBalance", "txtMarket"})
        EXPECT_EQ(window->box(box)->text(), "0") << box;
    EXPECT_EQ(gridTexts().filter(QRegularExpression(".+")), QStringList());
    // Each deletion is one line of the log, the shown sheet's too.
    const QString log = QString::fromLatin1(test::readBytes(f.ctx().paths.logFile()));
    for (const char *sheet : {kTcs, kInfy})
        EXPECT_EQ(log.count(QStringLiteral(" : DELETED Sheet : %1\r\n").arg(sheet)), 1) << sheet;
}

TEST_F(ProgramRun, ThePortfolioListsNewAndBonusSplitOpenTheirWindows)
{
    start();
    Form1 *list = showPortfolioList();
    list->grid()->setFocus();
    QTest::keyClick(list->grid(), Qt::Key_N, Qt::ControlModifier);
    frmNew *created = openWindow<frmNew>();
    ASSERT_NE(created, nullptr);
    created->close();
    QAction *bonus = list->action("mnuBonusSplit");
    ASSERT_TRUE(bonus->isEnabled());
    bonus->trigger();
    frmBonusSplit *split = openWindow<frmBonusSplit>();
    ASSERT_NE(split, nullptr);
    split->close();
}

TEST_F(ProgramRun, ALockedWorkspaceShowsNoFiguresUntilTheRightPassword)
{
    start();
    Form1 *list = showPortfolioList();
    program->sheetWindowBinding()->menu().action("mnuNetPosition")->trigger();
    frmNetPosition *net = openWindow<frmNetPosition>();
    ASSERT_NE(net, nullptr);
    // The sheet's balances, the list with its grand total, a tool window's figures.
    const QList<QWidget *> figures = {window->box("txtBalance"), window->box("txtNetBalance"), list->grid(),
                                      net->grid()};
    auto shown = [&] {
        int n = 0;
        for (QWidget *w : figures)
            n += w->isVisible() ? 1 : 0;
        return n;
    };
    ASSERT_EQ(shown(), figures.size());

    QApplication::setActiveWindow(chain->mainWindow());
    list->grid()->setFocus();
    QTest::keyClick(list->grid(), Qt::Key_W, Qt::ControlModifier);
    QPointer<frmLockWorkstation> lock = openWindow<frmLockWorkstation>();
    ASSERT_TRUE(lock);
    EXPECT_EQ(shown(), 0);
    QTest::keyClicks(lock->txtPassword, "lion");
    QTest::keyClick(lock->txtPassword, Qt::Key_Return);
    EXPECT_EQ(f.ui().texts().last(), "Invalid User/Password, try again!");
    EXPECT_EQ(shown(), 0);
    lock->txtPassword->clear();
    QTest::keyClicks(lock->txtPassword, "tiger");
    QTest::keyClick(lock->txtPassword, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return lock.isNull(); }, 2000));
    EXPECT_EQ(shown(), figures.size());
    // The keys go where they went before the lock, without a click: the list's Ctrl+N.
    EXPECT_EQ(QApplication::focusWidget(), list->grid());
    EXPECT_EQ(activeChild(), list);
    press(Qt::Key_N, Qt::ControlModifier);
    frmNew *created = openWindow<frmNew>();
    ASSERT_NE(created, nullptr);
    created->close();
}

// The strike grid's column profile saved in the portfolio list's editor reorders the sheet
// window's strike grid: the list hands the save to the program, which fills the grid again.
TEST_F(ProgramRun, AStrikeListColumnProfileSavedInTheEditorReordersTheSheetWindowsGrid)
{
    start();
    Form1 *list = showPortfolioList();
    list->mnuColumnProfileStrikeList_Click();
    auto *editor = list->findChild<frmColProfile *>();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->Tag(), "2");
    for (const char *name : {"Strike", "C_P", "Units", "IV", "Price"}) {
        const auto items = editor->lstAvailable->findItems(QLatin1String(name), Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << name;
        editor->lstAvailable->setCurrentItem(items[0]);
        QTest::mouseClick(editor->cmdAdd, Qt::LeftButton);
    }
    editor->lstSelected->setCurrentRow(4); // Price above IV
    QTest::mouseClick(editor->cmdMoveUp, Qt::LeftButton);
    QTest::mouseClick(editor->cmdSave, Qt::LeftButton);
    ASSERT_TRUE(f.ctx().settings.colproStrikeList.startsWith("Strike|200,C_P|200,Units|200,Price|200,IV|200,"));
    FlexGrid *g = window->grid();
    QStringList shown;
    for (int c = 3; c < g->cols(); ++c)
        if (g->colWidth(c) > 0)
            shown << g->textMatrix(0, c);
    EXPECT_EQ(shown, QStringList({"Strike", "C_P", "Units", "Price", "IV"}));
    editor->close();
}

// Locked while the sheet window's Market box had the keys, the box has them again after the unlock.
TEST_F(ProgramRun, AfterTheLockTheSheetWindowsBoxHasTheKeysAgain)
{
    start();
    Form1 *list = program->portfolioList();
    ASSERT_NE(list, nullptr);
    QApplication::setActiveWindow(chain->mainWindow());
    QLineEdit *market = window->box("txtMarket");
    market->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), market);
    list->action("mnuLockWorkSpace")->trigger();
    QPointer<frmLockWorkstation> lock = openWindow<frmLockWorkstation>();
    ASSERT_TRUE(lock);
    QTest::keyClicks(lock->txtPassword, "tiger");
    QTest::keyClick(lock->txtPassword, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lock.isNull(); }, 2000));
    EXPECT_EQ(QApplication::focusWidget(), market);
    EXPECT_EQ(activeChild(), window);
    press(Qt::Key_F2);
    frmManual *manual = openWindow<frmManual>();
    ASSERT_NE(manual, nullptr);
    manual->close();
}

// Ctrl+U in a focused parameter box is the manual future, not the box's "delete the line"; the
// digits typed next go to the manual window, and Days keeps its value.
TEST_F(ProgramRun, CtrlUInAFocusedMarketBoxOpensTheManualFuture)
{
    start();
    const double days = f.value("SELECT Days FROM TempSheetList WHERE Sheet = ?", {kInfy}).toDouble();
    const QString daysText = window->box("txtDays")->text();
    QApplication::setActiveWindow(chain->mainWindow());
    QLineEdit *market = window->box("txtMarket");
    market->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), market);
    const QString marketText = market->text();
    press(Qt::Key_U, Qt::ControlModifier);
    frmManual *manual = openWindow<frmManual>();
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(market->text(), marketText);
    // The keys go to the manual window once it is active.
    EXPECT_TRUE(QTest::qWaitFor([&] { return manual->isActiveWindow() && QApplication::focusWidget() != market; }, 2000));
    press(Qt::Key_1);
    press(Qt::Key_7);
    manual->close();
    EXPECT_EQ(window->box("txtDays")->text(), daysText);
    EXPECT_EQ(market->text(), marketText);
    EXPECT_EQ(f.value("SELECT Days FROM TempSheetList WHERE Sheet = ?", {kInfy}).toDouble(), days);
}

// Ctrl+V pastes into the sheet window's typed boxes: no menu entry takes that key, and a hand that
// lets Ctrl go before the V has still pasted, not typed a letter. A figure pasted and committed
// is the sheet's.
TEST_F(ProgramRun, CtrlVPastesAFigureIntoTheSheetWindowsBoxes)
{
    start();
    QApplication::setActiveWindow(chain->mainWindow());
    const struct {
        const char *box;
        bool ctrlFirst; // Ctrl let go before the V
        const char *pasted;
        const char *column;
    } cases[] = {{"txtMarket", true, "1612.5", "Market"},
                 {"txtMarket", false, "1598", "Market"},
                 {"txtDays", true, "12.5", "Days"},
                 {"txtDays", false, "11", "Days"}};
    for (const auto &c : cases) {
        QLineEdit *box = window->box(QLatin1String(c.box));
        box->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), box) << c.box;
        QApplication::processEvents();
        box->selectAll(); // as the focus does; the paste takes the place of the whole text
        QApplication::clipboard()->setText(QLatin1String(c.pasted));
        test::ctrlKey(box, Qt::Key_V, c.ctrlFirst);
        EXPECT_EQ(box->text(), QLatin1String(c.pasted)) << c.box << " Ctrl let go first: " << c.ctrlFirst;
        press(Qt::Key_Return);
        EXPECT_EQ(f.value(QStringLiteral("SELECT %1 FROM TempSheetList WHERE Sheet = ?").arg(QLatin1String(c.column)),
                          {kInfy})
                      .toDouble(),
                  QString(QLatin1String(c.pasted)).toDouble())
            << c.box << " Ctrl let go first: " << c.ctrlFirst;
    }
}

// Every date and time box that the sheet window's menu opens takes the digits typed after a click
// into the part clicked: its year (a time box: its minutes) clicked and typed over.
TEST_F(ProgramRun, EveryDateAndTimeBoxTakesTypedDigitsIntoThePartClicked)
{
    start();
    QSet<QDateTimeEdit *> seen;
    for (const char *entry :
         {"mnuNew", "mnuModify", "mnuCorporateAction", "mnuLoadRange", "mnuUnload", "mnuAutoDecrementDays",
          "mnuCharges", "mnuExpenses", "mnuFindCarryFwTrades", "mnuMarginReport", "mnuAutoSquareOff",
          "mnuNetPosition", "Track", "mnuSimulationCustom"}) {
        sheetEntry(entry)->trigger();
        if (QLatin1String(entry) == QLatin1String("mnuCharges")) {
            // Its date box comes with "Add".
            frmCharges *charges = openWindow<frmCharges>();
            ASSERT_NE(charges, nullptr);
            QTest::mouseClick(charges->findChild<QPushButton *>("cmdAdd"), Qt::LeftButton);
        }
        QList<QDateTimeEdit *> boxes;
        for (QWidget *w : QApplication::allWidgets())
            if (auto *b = qobject_cast<QDateTimeEdit *>(w); b && b->isVisible() && !seen.contains(b))
                boxes << b;
        EXPECT_FALSE(boxes.isEmpty()) << entry;
        for (QDateTimeEdit *box : boxes) {
            seen.insert(box);
            const std::string name = std::string(entry) + " " + box->objectName().toStdString();
            const QDateTime before = box->dateTime();
            QDateTime want = before;
            QDateTimeEdit::Section part = QDateTimeEdit::YearSection;
            QString typed;
            if (box->displayedSections() & QDateTimeEdit::YearSection) {
                // A year later where the box allows it, else the same year typed again.
                if (const QDate later = before.date().addYears(1); later <= box->maximumDate())
                    want.setDate(later);
                typed = QString::number(want.date().year());
            } else {
                part = QDateTimeEdit::MinuteSection;
                want.setTime(QTime(before.time().hour(), (before.time().minute() + 1) % 60));
                typed = want.time().toString(QStringLiteral("mm"));
            }
            ASSERT_TRUE(test::clickPart(box, part)) << name;
            QTest::keyClicks(box, typed);
            EXPECT_EQ(box->dateTime(), want) << name << " typed " << typed.toStdString();
        }
    }
    EXPECT_GE(seen.size(), 19);
}

// A busy book of 300 sheets: INFY and TCS over three expiries, 98 more symbols over three. INFY's
// nearest sheet carries the largest positions a desk runs: 20 lakh futures sold, 10 lakh calls
// written, 10 lakh shares held, the market far from the trades; its symbol's margins and balances
// run to hundreds of crores.
class BigBookRun : public ProgramRun {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        if (HasFatalFailure())
            return;
        auto addSheet = [this](const QString &symbol, const QDate &expiry) { return addSheetRows(f, symbol, expiry); };
        const QDate months[] = {QDate(2026, 12, 29), QDate(2027, 1, 26), QDate(2027, 2, 23)};
        for (const char *symbol : {"INFY", "TCS"})
            for (const QDate &expiry : {months[1], months[2]})
                ASSERT_TRUE(addSheet(symbol, expiry));
        for (int i = 0; i < 98; ++i)
            for (const QDate &expiry : months)
                ASSERT_TRUE(addSheet(QString("SYM%1").arg(i, 2, 10, QChar('0')), expiry));
        ASSERT_EQ(f.count("SELECT count(*) FROM TempSheetList"), 300);
        BookingEngine &b = f.engine();
        ASSERT_TRUE(b.ModifyFuture(kInfy, -2000000, 1510, 201, "2001", "14/12/2026 09:40:00", true, true, "NSE"));
        ASSERT_TRUE(b.ModifyOption(kInfy, 1500, "CE", -1000000, 980, 202, "2002", "14/12/2026 09:41:00", true, true,
                                   "NSE"));
        ASSERT_TRUE(b.ModifyEquity(kInfy, 1000000, 1500, 203, "2003", "14/12/2026 09:42:00", true, true, "NSE"));
        ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET Market = 2505 WHERE Symbol = 'INFY'"));
        ASSERT_TRUE(f.ctx().db.exec("UPDATE ScriptMaster SET ExpMargin = 5 WHERE Symbol = 'INFY'"));
        // An index-sized market, to the paisa.
        ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET Market = 26340.55 WHERE Sheet = 'TCS|29-Dec-2026'"));
        ASSERT_TRUE(SaveAllSheets(f.ctx(), {}));
    }

    // The symbol's SPAN margins and the other sheets' balances and exposure margins, as the SPAN
    // run and the revaluation leave them; then the sheet is shown again.
    void bigSymbolFigures()
    {
        ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET \"SPAN Margin\" = 1315482798.98 WHERE Symbol = 'INFY'"));
        ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET \"Exposure Margin\" = 987654321.1234, "
                                    "Balance = -1999999999, NetBalance = -1999999999 "
                                    "WHERE Symbol = 'INFY' AND Sheet <> 'INFY|29-Dec-2026'"));
        pickSheet(0);
    }
};

TEST_F(BigBookRun, EverySummaryBoxShowsItsWholeFigureAtEverySize)
{
    start();
    bigSymbolFigures();
    ASSERT_EQ(window->box("txtSymbol")->text(), kInfy);
    // The figures are as large as they come: hundreds of crores, to the paisa.
    EXPECT_GE(window->box("txtMarginTotal")->text().size(), 13) << window->box("txtMarginTotal")->text().toStdString();
    EXPECT_GE(window->box("txtNetBalanceAgg")->text().size(), 11);
    EXPECT_GE(window->box("txtFutureGainU")->text().size(), 10);
    EXPECT_TRUE(f.ui().texts().filter("invalid").isEmpty()) << f.ui().texts().join(" | ").toStdString();

    frmMDI *main = chain->mainWindow();
    main->showNormal();
    auto *scroll = window->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    // Every box shows its whole figure, at its full height, covered by nothing, and lies within the
    // main window once its panel is in view (a window too small for the panels scrolls them).
    auto everyBoxWhole = [&](const QString &at) {
        QList<QWidget *> shown;
        for (QWidget *w : window->findChildren<QWidget *>())
            if (w->isVisible() && (qobject_cast<QLineEdit *>(w) || qobject_cast<QLabel *>(w) || qobject_cast<QComboBox *>(w)))
                shown << w;
        int boxes = 0;
        for (QWidget *w : shown) {
            auto *b = qobject_cast<QLineEdit *>(w);
            if (!b || !b->objectName().startsWith("txt"))
                continue;
            ++boxes;
            const std::string what = (at + ": " + b->objectName() + " \"" + b->text() + "\"").toStdString();
            EXPECT_TRUE(kav::test::showsWhole(b)) << what << " in " << b->width() << " px";
            EXPECT_GE(b->height(), b->minimumSizeHint().height()) << what;
            const QRect r(b->mapTo(window, QPoint(0, 0)), b->size());
            for (QWidget *other : shown) {
                if (other == b || other->isAncestorOf(b))
                    continue;
                const QRect o(other->mapTo(window, QPoint(0, 0)), other->size());
                EXPECT_FALSE(r.intersects(o)) << what << " under " << other->objectName().toStdString();
            }
            const QPoint inPanes = b->mapTo(scroll->widget(), QPoint(b->width() / 2, b->height() / 2));
            scroll->ensureVisible(inPanes.x(), inPanes.y(), b->width() / 2 + 1, b->height() / 2 + 1);
            QApplication::processEvents();
            QWidget *area = main->mdiArea()->viewport();
            const QRect onScreen(b->mapTo(area, QPoint(0, 0)), b->size());
            EXPECT_TRUE(area->rect().contains(onScreen)) << what << " lies outside the window";
            EXPECT_TRUE(scroll->viewport()->rect().contains(QRect(b->mapTo(scroll->viewport(), QPoint(0, 0)), b->size())))
                << what << " cannot be scrolled into view";
        }
        EXPECT_GE(boxes, 70) << at.toStdString();
    };
    // 1366 x 768 itself, then what the control scaling makes of other screens.
    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080), QSize(1600, 900), QSize(1280, 1024),
                             QSize(1024, 768), QSize(800, 600), QSize(1366, 768)}) {
        main->resize(size);
        QTest::qWait(100);
        const QString at = QString("%1 x %2").arg(size.width()).arg(size.height());
        if (size == QSize(1366, 768)) {
            EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "the panels fit " << at.toStdString();
            EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "the panels fit " << at.toStdString();
        }
        everyBoxWhole(at);
    }
    pickSheet(window->sheetCombo()->findText(kTcs));
    ASSERT_EQ(window->box("txtMarket")->text(), "26340.55");
    everyBoxWhole("TCS");
}

// Figures past 2^31 either way: SYM00 holds 10 lakh shares at 2,500 (Rs 250 crore of stock),
// SYM01 10 lakh futures bought at 2,500 with the market at 100 (a loss of Rs 240 crore). The
// start revalues them, the portfolio list and the summary show them whole, and no box says
// "invalid".
TEST_F(BigBookRun, FiguresPastTwoBillionAreRevaluedStoredAndShown)
{
    const QString stock = "SYM00|29-Dec-2026";
    const QString loss = "SYM01|29-Dec-2026";
    for (const char *symbol : {"SYM00", "SYM01"}) {
        QSqlQuery q(f.ctx().db.sql());
        q.prepare("INSERT INTO ScriptMaster (Symbol, LotSize) VALUES (?, 1)");
        q.addBindValue(QString::fromLatin1(symbol));
        ASSERT_TRUE(q.exec());
    }
    ASSERT_TRUE(f.engine().ModifyEquity(stock, 1000000, 2500, 301, "3001", "14/12/2026 09:50:00", true, false, "NSE"));
    ASSERT_TRUE(f.engine().ModifyFuture(loss, 1000000, 2500, 302, "3002", "14/12/2026 09:51:00", true, false, "NSE"));
    ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET Market = 2500 WHERE Sheet = 'SYM00|29-Dec-2026'"));
    ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET Market = 100 WHERE Sheet = 'SYM01|29-Dec-2026'"));
    ASSERT_TRUE(SaveAllSheets(f.ctx(), {}));
    start();

    auto stored = [this](const QString &sheet, const char *column) {
        return f.value(QString("SELECT \"%1\" FROM TempSheetList WHERE Sheet = ?").arg(column), {sheet}).toLongLong();
    };
    EXPECT_EQ(stored(stock, "Stock"), 2500000000LL);
    EXPECT_EQ(stored(loss, "FutU"), -2400000000LL);
    EXPECT_EQ(stored(loss, "NetBalance"), -2400000000LL);

    Form1 *list = showPortfolioList();
    FlexGrid *g = list->grid();
    auto listed = [&](const QString &sheet, const char *header) {
        int c = 0;
        while (c < g->cols() && g->textMatrix(0, c) != QLatin1String(header))
            ++c;
        EXPECT_LT(c, g->cols()) << header;
        const int r = listRow(list, sheet);
        EXPECT_GE(r, 0) << sheet.toStdString();
        return c < g->cols() && r >= 0 ? g->textMatrix(r, c).remove(',') : QString();
    };
    EXPECT_EQ(listed(stock, "Stock"), "2500000000");
    EXPECT_EQ(listed(loss, "NetBalance"), "-2400000000");
    EXPECT_EQ(listed(loss, "Balance"), "-2400000000");

    auto figure = [this](const char *box) { return window->box(QLatin1String(box))->text().remove(','); };
    pickSheet(window->sheetCombo()->findText(stock));
    ASSERT_EQ(window->box("txtSymbol")->text(), stock);
    EXPECT_EQ(figure("txtEquityStock"), "2500000000");
    pickSheet(window->sheetCombo()->findText(loss));
    ASSERT_EQ(window->box("txtSymbol")->text(), loss);
    EXPECT_EQ(figure("txtFutureGainU"), "-2400000000");
    EXPECT_EQ(figure("txtNetBalance"), "-2400000000");
    EXPECT_EQ(stored(loss, "NetBalance"), -2400000000LL);
    EXPECT_TRUE(f.ui().texts().filter("invalid").isEmpty()) << f.ui().texts().join(" | ").toStdString();
    const QString log = QString::fromLatin1(test::readBytes(f.ctx().log.fileName()));
    EXPECT_FALSE(log.contains("out of range")) << log.toStdString();
}

// The program-file update of the log-in, with this run as version 1.1 revision 159 and the
// update file at its default place in the install root.
class ProgramUpdateRun : public ProgramRun {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        m_version = QCoreApplication::applicationVersion();
        QCoreApplication::setApplicationVersion("1.1.159");
        // The program file that runs: a stand-in, never this test's own file.
        f.ctx().programFile = m_bin.filePath("kaviron");
        test::writeBytes(f.ctx().programFile, "running program");
    }
    void TearDown() override
    {
        ProgramRun::TearDown();
        QCoreApplication::setApplicationVersion(m_version);
    }
    void placeUpdate(const char *kase)
    {
        const QString from = QStringLiteral(KAVIRON_TEST_DATA "/update/%1/Kaviron.exe").arg(QLatin1String(kase));
        const QString to = f.file("Kaviron.exe");
        ASSERT_TRUE(QFile::copy(from, to));
        ASSERT_TRUE(QFile::copy(ChecksumFileFor(from), ChecksumFileFor(to)));
    }
    void openLogin()
    {
        chain = std::make_unique<StartupChain>(f.ctx(), ShellHooks{});
        chain->setHooks(ProgramHooks(*chain));
        chain->start();
        QTest::mouseClick(chain->splash()->Command1, Qt::LeftButton);
    }
    QString m_version;
    QTemporaryDir m_bin;
};

TEST_F(ProgramUpdateRun, ANewerProgramFileAtLogInIsInstalledAndTheProgramEnds)
{
    placeUpdate("newer");
    openLogin();
    EXPECT_TRUE(f.ui().texts().contains("Varnex : Kaviron : Version 1.2.0.60 Found !!!\r\nYour Running Version is : "
                                        "1.1.0.159\r\n Do You Want To Update?"))
        << f.ui().texts().join(" | ").toStdString();
    EXPECT_TRUE(chain->isFinished());
    ASSERT_NE(chain->login(), nullptr);
    EXPECT_FALSE(chain->login()->isVisible());
    EXPECT_EQ(chain->mainWindow(), nullptr);
    EXPECT_FALSE(f.ui().texts().contains("Want to Start Without Debug Log ?"));
    // The program file that runs is the new one; the update stays where it was published.
    EXPECT_EQ(test::readBytes(f.ctx().programFile), test::readBytes(f.file("Kaviron.exe")));
    EXPECT_EQ(GetFileVersion(f.ctx().programFile), "1.2.0.60");
}

TEST_F(ProgramUpdateRun, UpdateExeOffersTheRunningVersionAgain)
{
    placeUpdate("equal");
    openLogin();
    EXPECT_TRUE(f.ui().texts().filter("Found !!!").isEmpty());
    ASSERT_TRUE(chain->login()->cmdUpdateEXE->isEnabled());
    f.ui().shown.clear();
    f.ui().answer(MsgAnswer::No);
    QTest::mouseClick(chain->login()->cmdUpdateEXE, Qt::LeftButton);
    EXPECT_EQ(f.ui().texts(), QStringList({"Varnex : Kaviron : Version 1.1.0.159 Found !!!\r\nYour Running Version is "
                                           ": 1.1.0.159\r\n Do You Want To Update?"}));
    EXPECT_FALSE(chain->isFinished());
    EXPECT_TRUE(chain->login()->isVisible());
}

TEST_F(ProgramRun, ChargesExpensesAndDeliveryMarkingOpenFromTheSheetWindow)
{
    start();
    auto action = [this](const char *name) {
        QAction *a = program->sheetWindowBinding()->menu().action(QLatin1String(name));
        EXPECT_NE(a, nullptr) << name;
        EXPECT_TRUE(a && a->isEnabled()) << name;
        return a;
    };
    // "&Charges" (Ctrl+C) edits the run's charges in force.
    action("mnuCharges")->trigger();
    action("mnuCharges")->trigger();
    const auto charges = window->findChildren<frmCharges *>();
    ASSERT_EQ(charges.size(), 1);
    QTest::mouseClick(charges[0]->findChild<QPushButton *>("cmdDefaults"), Qt::LeftButton);
    QTest::mouseClick(charges[0]->findChild<QPushButton *>("cmdUpdate"), Qt::LeftButton);
    EXPECT_EQ(f.ui().texts().last(), "Charges Updated Successfully");
    EXPECT_DOUBLE_EQ(chain->session().charges.cell(0).rate(TradeGroup::F, ChargeKind::STT), 0.00017);
    charges[0]->close();
    // Today's trades were booked before any rate existed: today's expense is recomputed at the
    // rates now in force (future 25.972, equity 24, call 6.384, put 96.56 + 4.256), the total is
    // what the bookings added, nothing.
    pickSheet(0);
    ASSERT_EQ(window->box("txtSymbol")->text(), kInfy);
    auto figure = [this](const char *box) { return window->box(QLatin1String(box))->text().remove(',').toDouble(); };
    EXPECT_DOUBLE_EQ(figure("txtExpToday"), 157.17);
    EXPECT_EQ(figure("txtExpTotal"), 0);
    EXPECT_EQ(figure("txtNetBalance"), figure("txtBalance"));
    // "&Expenses" (Ctrl+E): "Set To Main Screen" puts the recomputed charges into the sheets, and
    // the sheet window's three figures agree.
    action("mnuExpenses")->trigger();
    const auto expenses = window->findChildren<frmExpense *>();
    ASSERT_EQ(expenses.size(), 1);
    EXPECT_TRUE(expenses[0]->isVisible());
    f.ui().answer(MsgAnswer::Yes);
    QTest::mouseClick(expenses[0]->findChild<QPushButton *>("cmdSetToMainScreen"), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(figure("txtExpToday"), 157.17);
    EXPECT_EQ(figure("txtExpTotal"), 157);
    EXPECT_EQ(figure("txtNetBalance"), figure("txtBalance") - 157);
    EXPECT_DOUBLE_EQ(f.value("SELECT ExpOptions FROM TempSheetList WHERE Sheet = ?", {kInfy}).toDouble(), 107.2);
    expenses[0]->close();
    // "Find &Carry Forward Delivery".
    action("mnuFindCarryFwTrades")->trigger();
    const auto finds = window->findChildren<frmFindCarryFwTrades *>();
    ASSERT_EQ(finds.size(), 1);
    EXPECT_TRUE(finds[0]->isVisible());
    finds[0]->close();
}

// Trades loaded before any charge rate existed, the rates entered, Expenses -> "Set To Main
// Screen", Unload (F9) and F8 again: after each step every sheet's expense is what the trades it
// holds cost, and its net figure follows.
TEST_F(ProgramRun, ExpensesStayWhatTheTradesCostThroughSetUnloadAndReload)
{
    start();
    const QString folder = tradeFolder();
    test::writeBytes(
        folder + "/1214trd.txt",
        (test::nfoLine(201, "OPTSTK", "INFY", "29DEC2026", "1500", "CE", 1, "400", "32", "14/12/2026 10:05:07", 301)
         + "\r\n"
         + test::nfoLine(202, "FUTSTK", "INFY", "29DEC2026", "0", "XX", 2, "400", "1508", "14/12/2026 10:06:00", 302)
         + "\r\n"
         + test::nfoLine(203, "FUTSTK", "TCS", "29DEC2026", "0", "XX", 1, "175", "4000", "14/12/2026 10:07:00", 303)
         + "\r\n"
         + test::nfoLine(204, "OPTSTK", "TCS", "29DEC2026", "1500", "PE", 2, "175", "5", "14/12/2026 10:08:00", 304)
         + "\r\n")
            .toLatin1());
    auto keyInSheetWindow = [this](int key) {
        QApplication::setActiveWindow(chain->mainWindow());
        window->setFocus(Qt::OtherFocusReason);
        press(key);
    };
    keyInSheetWindow(Qt::Key_F8);
    ASSERT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo BETWEEN 201 AND 204"), 4);

    // What the trades each sheet holds cost at the rates in force, as the expense report works
    // it out over the sheet's periods; the sheet's expense is that (the boxes round each kind to
    // the paisa), and its net figure is its gross figure less its expense.
    auto expectExpensesFollowTheTrades = [&](const char *when) {
        for (const QString &sheet : {QString(kInfy), QString(kTcs)}) {
            SCOPED_TRACE(std::string(when) + ", " + sheet.toStdString());
            const auto ends = sheetPeriodEnds(
                parseShortDate(f.value("SELECT Expiry FROM TempSheetList WHERE Sheet = ?", {sheet}).toString()));
            const ExpenseReport r =
                CalcExpenseReport(f.ctx(), chain->session().charges, sheet, "SHEET", false, ends[0], ends[1], ends[2]);
            ASSERT_TRUE(r.ok);
            double cost = 0;
            for (const ExpensePeriodSum &p : r.sums)
                cost += p.future + p.equity + p.options;
            auto column = [&](const char *name) {
                return f.value(QString("SELECT %1 FROM TempSheetList WHERE Sheet = ?").arg(name), {sheet});
            };
            EXPECT_NEAR(column("ExpFuture + ExpEquity + ExpOptions").toDouble(), cost, 0.02);
            EXPECT_EQ(column("Expense").toLongLong(), qint64(roundHalfEven(cost)));
            EXPECT_EQ(column("NetBalance").toLongLong(), column("Balance").toLongLong() - column("Expense").toLongLong());
        }
    };

    // The rates, entered after the trades: nothing was charged at booking.
    sheetEntry("mnuCharges")->trigger();
    auto *charges = window->findChild<frmCharges *>();
    ASSERT_NE(charges, nullptr);
    QTest::mouseClick(charges->findChild<QPushButton *>("cmdDefaults"), Qt::LeftButton);
    QTest::mouseClick(charges->findChild<QPushButton *>("cmdUpdate"), Qt::LeftButton);
    charges->close();
    EXPECT_EQ(f.value("SELECT ExpFuture + ExpOptions FROM TempSheetList WHERE Sheet = ?", {kTcs}).toDouble(), 0);

    sheetEntry("mnuExpenses")->trigger();
    auto *expenses = window->findChild<frmExpense *>();
    ASSERT_NE(expenses, nullptr);
    f.ui().answer(MsgAnswer::Yes);
    QTest::mouseClick(expenses->findChild<QPushButton *>("cmdSetToMainScreen"), Qt::LeftButton);
    expenses->close();
    ASSERT_GT(f.value("SELECT ExpFuture + ExpOptions FROM TempSheetList WHERE Sheet = ?", {kTcs}).toDouble(), 1);
    expectExpensesFollowTheTrades("set to the main screen");

    keyInSheetWindow(Qt::Key_F9);
    frmUnload *unload = openWindow<frmUnload>();
    ASSERT_NE(unload, nullptr);
    QTest::mouseClick(unload->findChild<QPushButton *>("cmdUnload"), Qt::LeftButton);
    ASSERT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo > 0"), 0);
    expectExpensesFollowTheTrades("unloaded");

    keyInSheetWindow(Qt::Key_F8);
    ASSERT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo BETWEEN 201 AND 204"), 4);
    expectExpensesFollowTheTrades("loaded again");
}

// A file of an older installation, whose sheet tables set no width on a sheet's name, holds a
// sheet named in 60 characters: the program starts, shows the sheet under its own name, books
// into it and saves it.
TEST_F(ProgramRun, AnOlderFileWithASixtyCharacterSheetNameStartsAndShowsIt)
{
    const QString symbol = QString("INFRASTRUCTUREINVESTMENTTRUSTUNITSOFTHEWESTREGION").left(48);
    const QString sheet = symbol + "|29-Dec-2026";
    ASSERT_EQ(sheet.size(), 60);
    Database &db = f.ctx().db;
    for (const char *t : {"SheetList", "Sheets", "Track", "TempSheetList", "TempSheets", "TempTrack", "TempSheet"}) {
        const QString table = QString::fromLatin1(t);
        ASSERT_TRUE(db.exec("CREATE TABLE kv_old AS SELECT * FROM " + table));
        ASSERT_TRUE(db.exec("DROP TABLE " + table));
        ASSERT_TRUE(db.exec("ALTER TABLE kv_old RENAME TO " + table));
    }
    // TCS's sheet and INFY's first trade again, under the long name.
    for (const auto &[table, from] : {std::pair{"SheetList", kTcs}, std::pair{"Sheets", kTcs}, std::pair{"Track", kInfy}}) {
        const QString t = QString::fromLatin1(table);
        ASSERT_TRUE(db.exec("DROP TABLE IF EXISTS temp.kv_copy"));
        ASSERT_TRUE(db.exec(QString("CREATE TEMP TABLE kv_copy AS SELECT * FROM %1 WHERE Sheet = '%2'").arg(t, from)));
        ASSERT_TRUE(db.exec(QString("UPDATE kv_copy SET Sheet = '%1'").arg(sheet)));
        if (t != "Track") {
            ASSERT_TRUE(db.exec(QString("UPDATE kv_copy SET Symbol = '%1'").arg(symbol)));
        } else {
            ASSERT_TRUE(db.exec("DELETE FROM kv_copy WHERE rowid <> (SELECT min(rowid) FROM kv_copy)"));
        }
        ASSERT_TRUE(db.exec(QString("INSERT INTO %1 SELECT * FROM kv_copy").arg(t)));
    }
    ASSERT_TRUE(db.exec("DROP TABLE temp.kv_copy"));
    ASSERT_TRUE(db.exec(QString("INSERT INTO ScriptMaster (Symbol, LotSize) VALUES ('%1', 100)").arg(symbol)));

    start();
    pickSheet(window->sheetCombo()->findText(sheet));
    EXPECT_EQ(window->box("txtSymbol")->text(), sheet);
    EXPECT_EQ(window->sheetCombo()->currentText(), sheet);
    EXPECT_EQ(window->box("txtMarket")->text(), "4000");
    EXPECT_EQ(f.value("SELECT count(*) FROM TempTrack WHERE Sheet = ?", {sheet}).toInt(), 1);
    // Its expenses are worked out like any sheet's, keyed by its name.
    const ExpenseReport expenses = CalcExpenseReport(f.ctx(), chain->session().charges, sheet, "SHEET", false);
    EXPECT_TRUE(expenses.ok) << expenses.error.toStdString();
    EXPECT_EQ(f.value("SELECT Sheet FROM TempExp").toString(), sheet + "|CE|B");
    // A strike the sheet lacks, booked and saved under the same name.
    ASSERT_TRUE(f.engine().ModifyOption(sheet, 2500, "CE", 100, 7, 0, "1", "14/12/2026 11:00:00", true, false, "NSE"));
    EXPECT_EQ(f.value("SELECT Units FROM TempSheets WHERE Sheet = ? AND Strike = 2500", {sheet}).toInt(), 100);
    f.ui().answer(MsgAnswer::Yes);
    sheetEntry("mnuSave")->trigger();
    EXPECT_EQ(f.ui().status(3), "All Sheets Saved Successfully") << f.ui().texts().join(" | ").toStdString();
    EXPECT_EQ(f.value("SELECT count(*) FROM SheetList WHERE Sheet = ?", {sheet}).toInt(), 1);
    EXPECT_EQ(f.value("SELECT count(*) FROM Track WHERE Sheet = ?", {sheet}).toInt(), 2);
}

TEST_F(ProgramRun, CtrlGOpensTheRoughSheetOnTheShownSheetsOptionLegs)
{
    start();
    QAction *rough = chain->mainWindow()->findChild<QAction *>("mnuRoughSheet");
    ASSERT_NE(rough, nullptr);
    ASSERT_TRUE(rough->isEnabled());
    QApplication::setActiveWindow(chain->mainWindow());
    window->grid()->setFocus();
    QTest::keyClick(window->grid(), Qt::Key_G, Qt::ControlModifier);
    auto *sheet = chain->mainWindow()->findChild<frmRoughSheet *>();
    ASSERT_NE(sheet, nullptr);
    FlexGrid *g = sheet->grid();
    // The short put is the sold leg, the long call the bought one; market and days from the boxes.
    const QStringList sell = {g->textMatrix(1, 0), g->textMatrix(1, 1), g->textMatrix(1, 2), g->textMatrix(1, 3),
                              g->textMatrix(1, 7)};
    const QStringList buy = {g->textMatrix(2, 0), g->textMatrix(2, 1), g->textMatrix(2, 2), g->textMatrix(2, 3),
                             g->textMatrix(2, 7)};
    const QString market = window->box("txtMarket")->text(), days = window->box("txtDays")->text();
    EXPECT_EQ(sell, QStringList({market, "1400", "PE", days, "20"}));
    EXPECT_EQ(buy, QStringList({market, "1500", "CE", days, "30"}));
}

TEST_F(ProgramRun, TheDynamicDeltaTimerTicksWithItsWindowClosedAndStopsAtQuit)
{
    start();
    QAction *algo = chain->mainWindow()->findChild<QAction *>("mnuKORVAlgo");
    ASSERT_NE(algo, nullptr);
    ASSERT_TRUE(algo->isEnabled());
    algo->trigger();
    QPointer<frmKORVAlgo> korv = chain->mainWindow()->findChild<frmKORVAlgo *>();
    ASSERT_NE(korv, nullptr);
    EXPECT_EQ(f.ui().texts().last(), "0");
    korv->selected()->addItem("INFY");
    korv->cmdSave_Click();
    korv->cmdStart_Click();
    korv->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(korv.isNull());

    QTimer *timer = chain->mainWindow()->timerDynamicDelta;
    ASSERT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 10000);
    // Ten seconds are too long to wait for here: the tick is the timer's own, sooner.
    timer->setInterval(20);
    const QString day = f.file("2026.12.14.pma");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(day); }, 5000));
    // INFY's order is its positions' delta neutral, as the sheet window values it.
    const int dNeutral = f.value("SELECT DNeutral FROM TempSheetList WHERE Sheet = ?", {kInfy}).toInt();
    ASSERT_NE(dNeutral, 0);
    const QString line = QString("2026-12-14 10:00:00,1,0,INFY,%1,0,0,0,0,%2,26666\r\n")
                             .arg(dNeutral > 0 ? "BUY" : "SELL")
                             .arg(std::abs(dNeutral));
    EXPECT_TRUE(test::readBytes(day).startsWith(line.toLatin1())) << test::readBytes(day).toStdString();

    f.ui().answer(MsgAnswer::Yes);
    f.ui().answer(MsgAnswer::No);
    ASSERT_EQ(chain->mainWindow()->QuitApplication(), QuitOutcome::Ended);
    EXPECT_FALSE(timer->isActive());
}

// Left running overnight with the day steps on, the program counts the new day from that day: at
// 09:30 of the next trading day every sheet has the days a start of the program then gives it
// (14 calendar days to 29/12 less the first step), not a day more.
TEST_F(ProgramRun, DayStepsLeftRunningOvernightCountFromTheNewDay)
{
    start();
    f.ctx().settings.intAutoDecrementDays = 1;
    QTimer *timer = chain->mainWindow()->Timer2;
    ASSERT_TRUE(timer->isActive());
    ASSERT_EQ(timer->interval(), 60000);
    auto days = [&](const char *sheet) {
        return f.value("SELECT Days FROM TempSheetList WHERE Sheet = ?", {sheet}).toDouble();
    };
    // A minute is too long to wait for here: the ticks are the timer's own, sooner.
    auto tickUntil = [&](const QDateTime &at, double infyDays) {
        f.clock().set(at);
        timer->setInterval(20);
        const bool reached = QTest::qWaitFor([&] { return days(kInfy) == infyDays; }, 5000);
        timer->setInterval(60000);
        return reached;
    };
    // The close of the first day: the whole day has gone.
    ASSERT_TRUE(tickUntil(QDateTime(QDate(2026, 12, 14), QTime(15, 45)), 14)) << days(kInfy);
    ASSERT_TRUE(tickUntil(QDateTime(QDate(2026, 12, 15), QTime(9, 30)), 13.96)) << days(kInfy);
    EXPECT_EQ(days(kTcs), 13.96);
    const QString shown = window->box("txtSymbol")->text();
    EXPECT_EQ(window->box("txtDays")->text().toDouble(), days(shown.toLatin1().constData()));
    EXPECT_EQ(window->box("txtDays")->text(), "13.96");
    // At its close, one calendar day to the expiry less the day.
    ASSERT_TRUE(tickUntil(QDateTime(QDate(2026, 12, 15), QTime(15, 45)), 13)) << days(kInfy);
}

// A number past what a box takes is refused with a word, in the sheet window's boxes and in the
// day steps' window; no sheet's days and no setting move.
TEST_F(ProgramRun, NumbersPastTheirBoxesAreRefusedWithAWord)
{
    start();
    QApplication::setActiveWindow(chain->mainWindow());
    auto sheetDays = [&] {
        return QStringList{f.value("SELECT Days FROM TempSheetList WHERE Sheet = ?", {kInfy}).toString(),
                           f.value("SELECT Days FROM TempSheetList WHERE Sheet = ?", {kTcs}).toString()};
    };
    const QStringList daysBefore = sheetDays();
    const QByteArray settingsBefore = test::readBytes(f.ctx().paths.settingsFile());
    const char *days = "Days: enter a number from 0 to 36500";
    const struct {
        const char *box, *text;
        bool pasted; // an exponent's letter typed would put the box's last value back
        const char *message;
    } cases[] = {{"txtDays", "1e400", true, days},
                 {"txtDays", "99999999999", false, days},
                 {"txtReduce", "-1e400", true, "Reduce: enter a number from -36500 to 36500"}};
    for (const auto &c : cases) {
        QLineEdit *box = window->box(QLatin1String(c.box));
        const QString before = box->text();
        box->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), box) << c.box;
        QApplication::processEvents();
        box->selectAll();
        if (c.pasted) {
            QApplication::clipboard()->setText(QLatin1String(c.text));
            test::ctrlKey(box, Qt::Key_V, false);
        } else {
            QTest::keyClicks(box, QLatin1String(c.text));
        }
        ASSERT_EQ(box->text(), QLatin1String(c.text)) << c.box;
        f.ui().shown.clear();
        press(Qt::Key_Return);
        EXPECT_EQ(f.ui().texts(), QStringList{c.message}) << c.box << " " << c.text;
        EXPECT_EQ(box->text(), before) << c.box << " " << c.text;
        EXPECT_EQ(sheetDays(), daysBefore) << c.box << " " << c.text;
        EXPECT_EQ(f.ctx().settings.dblDaysReduce, 0) << c.box << " " << c.text;
    }

    sheetEntry("mnuAutoDecrementDays")->trigger();
    frmDaysDecement *steps = openWindow<frmDaysDecement>();
    ASSERT_NE(steps, nullptr);
    QApplication::setActiveWindow(steps);
    ASSERT_TRUE(QTest::qWaitForWindowActive(steps));
    auto *on = steps->findChild<QCheckBox *>("chkAutoDecrementDays");
    QTest::mouseClick(on, Qt::LeftButton, {}, QPoint(6, on->height() / 2));
    ASSERT_TRUE(on->isChecked());
    auto *box = steps->findChild<QLineEdit *>("txtSteps");
    for (const char *typed : {"2147483647", "1e400"}) {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, QLatin1String(typed));
        f.ui().shown.clear();
        QTest::mouseClick(steps->findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
        EXPECT_EQ(f.ui().texts(), QStringList{"Steps in Minutes: enter a whole number from 1 to 1440"}) << typed;
        EXPECT_EQ(QApplication::focusWidget(), box) << typed;
        EXPECT_EQ(f.ctx().settings.intAutoDecrementDays, 0) << typed;
        EXPECT_EQ(f.ctx().settings.lngAutoDecrementDaysStepsTimeNFO, 15) << typed;
        EXPECT_EQ(test::readBytes(f.ctx().paths.settingsFile()), settingsBefore) << typed;
        EXPECT_EQ(sheetDays(), daysBefore) << typed;
    }
    steps->close();
}

// The sheet modify window writes what the user changed in it over the sheet as it stands: a
// volatility committed in the sheet window and the token the contract read set meanwhile stay.
TEST_F(ProgramRun, SheetModifyKeepsWhatOthersWroteWhileItWasOpen)
{
    ASSERT_TRUE(RowInserter(f.ctx().db, schema::table("NSEContract")).insert({35001, "INFY", 20261229, 0, "XX", 150500, 150500, 0}));
    start();
    QApplication::setActiveWindow(chain->mainWindow());
    const QString sheet = window->box("txtSymbol")->text();
    ASSERT_EQ(sheet, kInfy);
    sheetEntry("mnuModify")->trigger();
    frmSheetModify *modify = openWindow<frmSheetModify>();
    ASSERT_NE(modify, nullptr);
    ASSERT_EQ(modify->findChild<QComboBox *>("comSymbol")->currentText(), sheet);
    // The modify window has come to the front (the window system may take a turn for it) before
    // the user goes back to the sheet window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(modify));

    // Meanwhile: a call volatility committed in the sheet window, and the token set by the contract read.
    QApplication::setActiveWindow(chain->mainWindow());
    ASSERT_TRUE(QTest::qWaitForWindowActive(chain->mainWindow()));
    QLineEdit *callIV = window->box("txtCallIV");
    callIV->setFocus();
    QApplication::processEvents();
    callIV->selectAll();
    QTest::keyClicks(callIV, "31");
    QTest::keyClick(callIV, Qt::Key_Return);
    auto stored = [&](const char *column) {
        return f.value(QStringLiteral("SELECT %1 FROM TempSheetList WHERE Sheet = ?").arg(QLatin1String(column)), {sheet});
    };
    ASSERT_EQ(stored("CallIV").toDouble(), 31);
    ASSERT_TRUE(MapSheetTokens(f.ctx()));
    ASSERT_EQ(stored("Above").toInt(), 35001);

    // Back in the modify window: a new name and OK.
    QApplication::setActiveWindow(modify);
    ASSERT_TRUE(QTest::qWaitForWindowActive(modify));
    QLineEdit *name = modify->findChild<QLineEdit *>("txtName");
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, "INFY DEC");
    f.ui().shown.clear();
    QTest::mouseClick(modify->findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
    EXPECT_EQ(f.ui().texts(), QStringList{"SHEET MODIFIED : " + sheet});
    EXPECT_EQ(stored("Name").toString(), "INFY DEC");
    EXPECT_EQ(stored("CallIV").toDouble(), 31);
    EXPECT_EQ(stored("Above").toInt(), 35001);
    modify->close();
}

TEST_F(ProgramRun, SpanFileFromTheMenuAndAgainAfterALoad)
{
    const QString risk = prepareSpan();
    start();
    f.ctx().settings.intAutoRunSPAN = 1;
    int dialogs = 0;
    program->spanFileDialog = [&](const QString &, const QString &) {
        ++dialogs;
        return risk;
    };
    QAction *span = program->sheetWindowBinding()->menu().action("mnuSpanLoad");
    ASSERT_TRUE(span->isEnabled());
    f.ui().answer(MsgAnswer::No); // no triplet files
    span->trigger();
    // INFY: 1000 x the units of its open positions - 10, on its only sheet; the summary box
    // shows it. Each position counts once: 100 shares, 400 futures, 400 calls and 400 puts.
    const double units = 100 + 400 + 400 + 400;
    const QString margin = "SELECT \"SPAN Margin\" FROM TempSheetList WHERE Sheet = ?";
    EXPECT_DOUBLE_EQ(f.value(margin, {kInfy}).toDouble(), 1000 * units - 10);
    EXPECT_EQ(f.count("SELECT count(*) FROM MarginReport WHERE DateSort = '20261214'"), 2);
    EXPECT_EQ(window->box("txtInitMargin")->text().remove(',').toDouble(), 1000 * units - 10)
        << window->box("txtInitMargin")->text().toStdString();
    EXPECT_TRUE(f.ui().texts().contains("Create 3L Triplet [.Req] file"));

    // A later load of a trade book puts its own file in the shared path: the run after the load
    // still prices with the risk file, without asking again.
    f.ctx().strLastFilePath = f.file("tradebook.xls");
    ASSERT_TRUE(f.ctx().db.exec("DELETE FROM MarginReport"));
    program->import().FillSheetArray();
    program->import().RefreshAfterTradeLoad();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(f.count("SELECT count(*) FROM MarginReport WHERE DateSort = '20261214'"), 2);

    QAction *report = program->sheetWindowBinding()->menu().action("mnuMarginReport");
    ASSERT_TRUE(report->isEnabled());
    report->trigger();
    const QList<frmMarginReport *> shown = window->findChildren<frmMarginReport *>();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->grid()->rows(), 5); // header, two sheets, empty row, totals
    shown[0]->close();
}

// A contract file whose contract names are all blank: none can name a request file, so the triplet
// command writes none. Its end says so in panel 2, and the box naming the futures it could not
// write for comes at that end, once: the next use of the menu does not bring it again.
TEST_F(ProgramRun, TripletsThatWriteNoRequestFileSaySoAtTheirEnd)
{
    const QString risk = prepareSpan();
    QStringList lines{"header"};
    for (const char *symbol : {"A", "B", "C"}) {
        QStringList fields(80);
        fields[2] = "FUTSTK";
        fields[3] = symbol;
        fields[6] = QString::number(QDate(1980, 1, 1).daysTo(QDate(2026, 12, 31)) * 86400);
        fields[30] = "1";
        lines << fields.join('|');
        fields[2] = "OPTSTK";
        fields[7] = "10000";
        fields[8] = "CE";
        lines << fields.join('|');
        fields[8] = "PE";
        lines << fields.join('|');
    }
    test::writeBytes(f.file("contract.txt"), (lines.join("\r\n") + "\r\n").toLatin1());
    start();
    QAction *span = spanCommand(risk);
    f.ui().shown.clear();
    f.ui().statusHistory.clear();
    QString panel2AtBox;
    f.ui().whileShown = [&](const QString &) { panel2AtBox = f.ui().status(2); };
    f.ui().answer(MsgAnswer::Yes); // Create 3L Triplet [.Req] file
    span->trigger();
    f.ui().whileShown = nullptr;
    EXPECT_EQ(f.ui().texts(), QStringList({"Create 3L Triplet [.Req] file",
                                           "These contract names cannot be file names and get no request file : "
                                           "(no contract name: A future of 31/12/2026), "
                                           "(no contract name: B future of 31/12/2026), "
                                           "(no contract name: C future of 31/12/2026)"}));
    EXPECT_EQ(panel2AtBox, "No triplet [.Req] file written!");
    EXPECT_EQ(f.ui().status(2), "No triplet [.Req] file written!");
    EXPECT_FALSE(f.ui().statusHistory.contains("triplets done!"));
    EXPECT_FALSE(QFileInfo::exists(QDir(f.ctx().paths.parentFolder()).filePath(".req")));

    f.ui().shown.clear();
    f.ui().answer(MsgAnswer::No); // no triplet files this time
    span->trigger();
    EXPECT_EQ(f.ui().texts(), QStringList({"Create 3L Triplet [.Req] file"}));
}

// Triplets need three futures: with two in the contract file, Yes to the question runs nothing,
// and panel 2 says why instead of keeping the SPAN run's last text.
TEST_F(ProgramRun, TripletsOfFewerThanThreeFuturesSayNoFileWasWritten)
{
    const QString risk = prepareSpan();
    QStringList lines{"header"};
    for (const char *symbol : {"A", "B"}) {
        QStringList fields(80);
        fields[2] = "FUTSTK";
        fields[3] = symbol;
        fields[6] = QString::number(QDate(1980, 1, 1).daysTo(QDate(2026, 12, 31)) * 86400);
        fields[30] = "1";
        fields[53] = QString(symbol) + "26DECFUT";
        lines << fields.join('|');
    }
    test::writeBytes(f.file("contract.txt"), (lines.join("\r\n") + "\r\n").toLatin1());
    start();
    QAction *span = spanCommand(risk);
    f.ui().shown.clear();
    f.ui().answer(MsgAnswer::Yes); // Create 3L Triplet [.Req] file
    span->trigger();
    EXPECT_EQ(f.ui().texts(), QStringList({"Create 3L Triplet [.Req] file"}));
    const QString text = "No triplet [.Req] file written: contract.txt has 2 future(s), triplets need at least 3";
    EXPECT_EQ(f.ui().status(2), text);
    EXPECT_TRUE(test::logText(f.ctx().log.fileName()).contains(text));
    EXPECT_FALSE(QFileInfo::exists(QDir(f.ctx().paths.parentFolder()).filePath("A26DECFUT.req")));
}

TEST_F(ProgramRun, ASpanOutputOfThreeHundredMegabytesIsRefusedUnreadAndTheLastMarginsStay)
{
    const QString risk = prepareSpan();
    start();
    QAction *span = spanCommand(risk);
    f.ui().answer(MsgAnswer::No); // no triplet files
    span->trigger();
    const QString margin = "SELECT \"SPAN Margin\" FROM TempSheetList WHERE Sheet = ?";
    const double good = f.value(margin, {kInfy}).toDouble();
    ASSERT_GT(good, 0);
    const QString shown = window->box("txtInitMargin")->text();
    const QString today = "SELECT count(*) FROM MarginReport WHERE DateSort = '20261214'";
    ASSERT_EQ(f.count(today), 2);

    {
        test::StandInMode mode("sparse");
        f.ui().shown.clear();
        f.ui().answer(MsgAnswer::Ok);
        f.ui().answer(MsgAnswer::No);
        span->trigger();
    }
    ASSERT_FALSE(f.ui().texts().isEmpty());
    const QString refused = f.ui().texts().first();
    EXPECT_TRUE(refused.startsWith("SPAN Run Failed : ") && refused.contains(".oun is 300000000 bytes, more than any answer for this book can be (")
                && refused.section("\r\n", 0, 0).endsWith("it was not read"))
        << refused.toStdString();
    EXPECT_DOUBLE_EQ(f.value(margin, {kInfy}).toDouble(), good);
    EXPECT_EQ(window->box("txtInitMargin")->text(), shown);
    EXPECT_EQ(f.count(today), 2);
    // Panel 1 ends on the failure, not on the read it refused.
    EXPECT_EQ(f.ui().status(1), "SPAN Run Failed");
}

// "Backup Database" offers the stored folder, an old install path of the settings file turned
// into the install root. Taken as offered, it is the stored folder: nothing is asked about it.
TEST_F(ProgramRun, ABackupToTheStoredFolderAsksNothingAboutTheMasterPath)
{
    start();
    ASSERT_TRUE(QDir().mkpath(f.file("Backups")));
    f.ctx().settings.strBackupFolder = "C:\\Varnex\\Kaviron\\Backups";
    QAction *backup = program->sheetWindowBinding()->menu().action("mnuBackupDatabase");
    ASSERT_NE(backup, nullptr);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        QString offered;
        test::whenFileDialogOpens([&](QFileDialog *d) {
            offered = d->directory().absolutePath();
            auto *name = d->findChild<QLineEdit *>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            QTest::keyClick(name, Qt::Key_Return);
        });
        f.ui().shown.clear();
        f.ui().answer(MsgAnswer::No); // no save before it
        backup->trigger();
        EXPECT_EQ(QFileInfo(offered).canonicalFilePath(), QFileInfo(f.file("Backups")).canonicalFilePath());
        const QStringList texts = f.ui().texts();
        ASSERT_EQ(texts.size(), 2) << texts.join(" | ").toStdString();
        EXPECT_EQ(texts[0], "Before Backup Save All Portfolio ???\r\nRecommended (YES)");
        EXPECT_TRUE(texts[1].startsWith("Database Backup Successfull !!!\r\n")) << texts[1].toStdString();
        EXPECT_EQ(f.ctx().settings.strBackupFolder, "C:\\Varnex\\Kaviron\\Backups");
        f.clock().advanceSecs(1);
    }
}

// "&Span File" with a calculator that fails: part of an output and exit code 3 (out of memory on
// the next symbol), or a whole output and exit code 1. Nothing of the run is taken: every sheet
// keeps its margin, the window its figures, the report its rows; the box gives the exit code and
// the calculator's first error lines, and says the margins are the last run's; the run's folder
// with the calculator's log stays.
TEST_F(ProgramRun, ASpanCalculatorThatFailsIsToldAndNoMarginOfItIsTaken)
{
    const QString risk = prepareSpan();
    start();
    QAction *span = spanCommand(risk);
    f.ui().answer(MsgAnswer::No); // no triplet files
    span->trigger();
    const QString margins = "SELECT group_concat(Sheet || '=' || \"SPAN Margin\", ' ') FROM TempSheetList";
    const QString reportRows = "SELECT group_concat(Sheet || '=' || \"SPAN Margin\", ' ') FROM MarginReport";
    const QString rows = f.value(reportRows, {}).toString();
    ASSERT_FALSE(rows.isEmpty());
    const struct {
        const char *mode, *told;
    } cases[] = {
        {"partial", "SPAN Run Failed : the calculator ended with exit code 3\r\nIts error output begins:\r\n"
                    "out of memory while processing "},
        {"exit1", "SPAN Run Failed : the calculator ended with exit code 1\r\nIts error output begins:\r\n"
                  "licence check failed\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        // Margins no run of the stand-in gives: a figure of the failed run would show.
        ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET \"SPAN Margin\" = 11"));
        const QString before = f.value(margins, {}).toString();
        test::StandInMode mode(c.mode);
        f.ui().shown.clear();
        f.ui().answer(MsgAnswer::Ok);
        f.ui().answer(MsgAnswer::No);
        span->trigger();
        ASSERT_EQ(f.ui().texts().size(), 2) << f.ui().texts().join(" | ").toStdString();
        const QString told = f.ui().texts().first();
        EXPECT_TRUE(told.startsWith(c.told)) << told.toStdString();
        EXPECT_TRUE(told.endsWith("No margin of this run was taken: the SPAN margins are those of the last run."))
            << told.toStdString();
        EXPECT_EQ(f.ui().texts().last(), "Create 3L Triplet [.Req] file");
        EXPECT_EQ(f.value(margins, {}).toString(), before);
        EXPECT_EQ(f.value(reportRows, {}).toString(), rows);
        EXPECT_EQ(f.ui().status(1), "SPAN Run Failed");
        const QStringList kept = QDir(f.root()).entryList({"kaviron-span-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_TRUE(QFileInfo(f.file(kept[0] + "/calculator.log")).size() > 0);
    }
}

// The user chooses another sheet's tab while a SPAN run goes on: while the calculator works, while
// the shown sheet's summary takes the margins in, while the sheet is revalued after the run. The
// window never shows one sheet's strikes beside another's figures: a tab chosen while the shown
// sheet is being valued opens when that has ended. After the run the chosen sheet shows its own
// figures, the margin the run gave it included, as opening it afresh shows them.
TEST_F(ProgramRun, ATabChosenDuringASpanRunShowsThatSheetsOwnFigures)
{
    BookingEngine &b = f.engine();
    ASSERT_TRUE(b.ModifyFuture(kTcs, 175, 4010, 201, "2001", "14/12/2026 10:01:00", true, true, "NSE"));
    ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET Above = 35002 WHERE Sheet = 'TCS|29-Dec-2026'"));
    ASSERT_TRUE(SaveAllSheets(f.ctx(), {}));
    const QString risk = prepareSpan();
    start();
    QTabBar *tabs = window->tabs();
    const int tcsTab = [&] {
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == "TCS|29-Dec-2026")
                return i;
        return -1;
    }();
    ASSERT_GE(tcsTab, 0);
    QAction *span = spanCommand(risk);
    f.ui().answer(MsgAnswer::No); // no triplet files
    span->trigger();              // both sheets have their margins now
    // Each sheet as opening it shows it.
    QMap<QString, QMap<QString, QString>> fresh;
    QMap<QString, QStringList> freshGrid;
    for (int entry : {1, 0}) {
        pickSheet(entry);
        fresh[window->box("txtSymbol")->text()] = boxes();
        freshGrid[window->box("txtSymbol")->text()] = gridTexts();
    }
    ASSERT_EQ(fresh.keys(), QStringList({kInfy, kTcs}));
    ASSERT_NE(fresh[kInfy].value("txtLotSize"), fresh[kTcs].value("txtLotSize"));
    ASSERT_NE(fresh[kInfy].value("txtInitMargin"), fresh[kTcs].value("txtInitMargin"));

    test::StandInMode mode("slow");
    for (const char *phase : {"Run Shell", "Read OUN", "SPAN Finished"}) {
        SCOPED_TRACE(phase);
        pickSheet(0);
        ASSERT_EQ(window->box("txtSymbol")->text(), kInfy);
        bool clicked = false;
        QMap<QString, QString> duringRun;
        QStringList gridDuringRun;
        f.ui().onYield = [&] {
            if (clicked || f.ui().status(1) != phase)
                return;
            clicked = true;
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tcsTab).center());
            duringRun = boxes();
            gridDuringRun = gridTexts();
        };
        f.ui().answer(MsgAnswer::No); // no triplet files
        span->trigger();
        f.ui().onYield = {};
        ASSERT_TRUE(clicked);
        // Right after the click: one sheet, whole.
        const QString shownThen = duringRun.value("txtSymbol");
        ASSERT_TRUE(fresh.contains(shownThen)) << shownThen.toStdString();
        for (const char *box : {"txtLotSize", "txtFuture", "txtEquity", "txtInitMargin"})
            EXPECT_EQ(duringRun.value(box), fresh[shownThen].value(box)) << box;
        EXPECT_EQ(gridDuringRun, freshGrid[shownThen]);
        // After the run: the chosen sheet with its own figures.
        EXPECT_EQ(window->box("txtSymbol")->text(), kTcs);
        EXPECT_EQ(tabs->currentIndex(), tcsTab);
        EXPECT_EQ(boxes(), fresh[kTcs]);
        EXPECT_EQ(gridTexts(), freshGrid[kTcs]);
    }
}

// A margin of 1e20 is more than a sheet's figures hold: the run is refused with the sheet named,
// the sheet keeps its last good margin, its summary shows it and a save keeps it.
TEST_F(ProgramRun, ASpanMarginPastTheSheetsLimitIsRefusedWithTheSheetNamed)
{
    const QString risk = prepareSpan();
    start();
    QAction *span = spanCommand(risk);
    f.ui().answer(MsgAnswer::No); // no triplet files
    span->trigger();
    const QString margin = "SELECT \"SPAN Margin\" FROM TempSheetList WHERE Sheet = ?";
    const double good = f.value(margin, {kInfy}).toDouble();
    ASSERT_GT(good, 0);
    const QString shownMargin = window->box("txtInitMargin")->text();
    const QString shownTotal = window->box("txtMarginTotal")->text();

    {
        test::StandInMode mode("past");
        f.ui().shown.clear();
        f.ui().answer(MsgAnswer::Ok);
        f.ui().answer(MsgAnswer::No);
        span->trigger();
    }
    ASSERT_FALSE(f.ui().texts().isEmpty());
    const QString refused = f.ui().texts().first();
    EXPECT_TRUE(refused.startsWith(QString("SPAN Run Failed : ") + kInfy + " : the SPAN margin 1")
                && refused.section("\r\n", 0, 0).endsWith(" of INFY is past the limit of 922337203685477"))
        << refused.toStdString();
    EXPECT_DOUBLE_EQ(f.value(margin, {kInfy}).toDouble(), good);
    EXPECT_EQ(window->box("txtInitMargin")->text(), shownMargin);
    EXPECT_EQ(window->box("txtMarginTotal")->text(), shownTotal);
    ASSERT_TRUE(SaveAllSheets(f.ctx(), {}));
    EXPECT_DOUBLE_EQ(f.value("SELECT \"SPAN Margin\" FROM SheetList WHERE Sheet = ?", {kInfy}).toDouble(), good);
}

TEST_F(ProgramRun, AQuitDuringASpanRunStopsItBeforeTheSaveAndNothingIsAskedAfter)
{
    const QString risk = prepareSpan();
    start();
    QAction *span = spanCommand(risk);
    const QString margin = "SELECT \"SPAN Margin\" FROM TempSheetList WHERE Sheet = ?";
    const QVariant before = f.value(margin, {kInfy});

    // The calculator works on while the user quits from the portfolio list's Exit.
    f.ctx().settings.intAskBackupBeforeClose = 0;
    test::StandInMode mode("hang");
    QAction *exit = program->portfolioList()->action("mnuExit");
    ASSERT_NE(exit, nullptr);
    bool quit = false;
    QList<qint64> pids; // the calculator's and its child's, as it left them in its run folder
    f.ui().onYield = [&] {
        if (quit || f.ui().status(1) != "Run Shell")
            return;
        pids = spanCalculatorProcesses();
        if (pids.size() != 2 || !test::processRuns(pids[0]) || !test::processRuns(pids[1]))
            return;
        quit = true;
        f.ui().shown.clear();
        f.ui().answer(MsgAnswer::Yes); // Are U Sure?
        f.ui().answer(MsgAnswer::Yes); // Save All Sheets ?
        exit->trigger();
    };
    // What still ran as the save began.
    QStringList ranOnIntoTheSave;
    bool saveBegan = false;
    f.ui().whileStatus = [&](int panel, const QString &text) {
        if (panel != 3 || text != "Try Save 1..." || saveBegan)
            return;
        saveBegan = true;
        for (qint64 pid : pids)
            if (test::processRuns(pid))
                ranOnIntoTheSave << QString::number(pid);
    };
    span->trigger();
    f.ui().onYield = {};
    f.ui().whileStatus = {};
    ASSERT_TRUE(quit);
    EXPECT_TRUE(saveBegan);
    EXPECT_TRUE(ranOnIntoTheSave.isEmpty()) << "the calculator's processes " << ranOnIntoTheSave.join(", ").toStdString()
                                            << " ran on into the save";
    EXPECT_EQ(f.ui().texts(), QStringList({"Are U Sure?", "Save All Sheets ?"}));
    EXPECT_EQ(f.value(margin, {kInfy}), before) << "the stopped run wrote nothing after the save";
    EXPECT_EQ(f.count("SELECT count(*) FROM MarginReport"), 0);
    EXPECT_TRUE(test::readBytes(f.file("LogKaviron.txt")).contains("the program is quitting"));
    EXPECT_TRUE(QDir(f.root()).entryList({"kaviron-span-*"}, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    // The main window's close waited for the command and goes now.
    EXPECT_TRUE(QTest::qWaitFor([&] { return chain->mainWindow()->ended(); }, 5000));
}

// The quit's save fails: the program goes on, and the SPAN run the quit stopped says so before
// the command goes on as after any failed run.
TEST_F(ProgramRun, ASpanRunStoppedByAQuitWhoseSaveFailsIsTold)
{
    const QString risk = prepareSpan();
    start();
    QAction *span = spanCommand(risk);
    const QString margin = "SELECT \"SPAN Margin\" FROM TempSheetList WHERE Sheet = ?";
    const QVariant before = f.value(margin, {kInfy});
    ASSERT_TRUE(f.ctx().db.exec("CREATE TEMP TRIGGER NoRoom BEFORE INSERT ON SheetList "
                                "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));

    f.ctx().settings.intAskBackupBeforeClose = 0;
    test::StandInMode mode("hang");
    QAction *exit = program->portfolioList()->action("mnuExit");
    ASSERT_NE(exit, nullptr);
    bool quit = false;
    f.ui().onYield = [&] {
        if (quit || spanCalculatorProcesses().size() != 2)
            return;
        quit = true;
        f.ui().shown.clear();
        f.ui().answer(MsgAnswer::Yes); // Are U Sure?
        f.ui().answer(MsgAnswer::Yes); // Save All Sheets ?
        f.ui().answer(MsgAnswer::Ok);  // All Sheets NOT Saved !
        f.ui().answer(MsgAnswer::Ok);  // the stopped run
        f.ui().answer(MsgAnswer::No);  // no triplet files
        EXPECT_EQ(chain->mainWindow()->QuitApplication(), QuitOutcome::SaveFailed);
    };
    span->trigger();
    f.ui().onYield = {};
    ASSERT_TRUE(quit);
    const QStringList texts = f.ui().texts();
    ASSERT_EQ(texts.size(), 5) << texts.join(" / ").toStdString();
    EXPECT_EQ(texts.mid(0, 2), QStringList({"Are U Sure?", "Save All Sheets ?"}));
    EXPECT_TRUE(texts[2].startsWith("All Sheets NOT Saved !")) << texts[2].toStdString();
    EXPECT_EQ(texts[3], "SPAN Run Stopped : the quit ended the calculator; no margins were read");
    EXPECT_EQ(texts[4], "Create 3L Triplet [.Req] file");
    EXPECT_EQ(f.value(margin, {kInfy}), before);
    EXPECT_FALSE(chain->mainWindow()->ended());
    EXPECT_FALSE(program->span().running());
}

TEST_F(ProgramRun, F8ThroughTheTradeServerReachesTheTradeServerLoad)
{
    start();
    f.ctx().settings.varLoadThruSQL = "1";
    ServerSettings &s = f.ctx().servers;
    s.varOdbcDriver = "PostgreSQL Unicode";
    s.varSer1ip = "127.0.0.1";
    QTcpSocket nothingListens; // a port of the test's own, bound but never listening
    ASSERT_TRUE(nothingListens.bind(QHostAddress::LocalHost, 0));
    s.varSer1port = QString::number(nothingListens.localPort());
    s.varSer1db = "terminal";
    s.varSer1type = "ODIN";
    s.varSer1tblToday = "odintoday";
    s.varSer1ctcl = "101";
    ASSERT_NE(program->loadCommands(), nullptr);
    EXPECT_TRUE(program->loadCommands()->Load_Click());
    EXPECT_TRUE(f.ui().texts().contains("Can't connect Server : 1")) << f.ui().texts().join(" / ").toStdString();
}


TEST_F(ProgramRun, PreferencesEditTheRunsPathListAndExtraSettingsReachTheLiveVolatilityBox)
{
    start();
    QAction *prefs = program->sheetWindowBinding()->menu().action("mnuPreferences");
    ASSERT_TRUE(prefs && prefs->isEnabled());
    EXPECT_EQ(prefs->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    prefs->trigger();
    prefs->trigger();
    const auto settings = chain->mainWindow()->findChildren<frmSettings *>();
    ASSERT_EQ(settings.size(), 1);
    const int before = program->pathList().count();
    const QString folder = f.file("terminal/prefs");
    QDir().mkpath(folder);
    settings[0]->findChild<QLineEdit *>("txtPath")->setText(folder);
    QTest::mouseClick(settings[0]->findChild<QPushButton *>("cmdAdd"), Qt::LeftButton);
    ASSERT_EQ(program->pathList().count(), before + 1);
    EXPECT_EQ(program->pathList().rows().last().FolderPath, folder);
    settings[0]->findChild<QComboBox *>("comOnline1")->setCurrentText("YES");
    QTest::mouseClick(settings[0]->findChild<QPushButton *>("cmdUpdate"), Qt::LeftButton);
    EXPECT_EQ(settings[0]->statusText(1), "Settings Updated Successfully");
    EXPECT_TRUE(chain->mainWindow()->tmrOnlineLoad->isActive());
    settings[0]->close();

    QAction *extra = program->sheetWindowBinding()->menu().action("mnuExtraSettings");
    ASSERT_TRUE(extra && extra->isEnabled());
    extra->trigger();
    auto *w = chain->mainWindow()->findChild<frmExtraSettings *>();
    ASSERT_NE(w, nullptr);
    auto *liveIV = window->findChild<QToolButton *>("chkLiveIV");
    ASSERT_FALSE(liveIV->isChecked());
    auto *chkLiveVol = w->findChild<QCheckBox *>("chkLiveVol");
    QTest::mouseClick(chkLiveVol, Qt::LeftButton, {}, QPoint(6, chkLiveVol->height() / 2));
    EXPECT_TRUE(liveIV->isChecked());
    EXPECT_EQ(f.ctx().settings.intLiveIV, 1);
    w->close();
}

// ---- Windows and what they point to ----

// The folder (Ctrl+A) and range (Ctrl+Y) windows belong to the main window; the load commands
// they use are the run's, not the sheet window's.
TEST_F(ProgramRun, TheFolderAndRangeWindowsLoadAfterTheSheetWindowClosedAndAfterFileNew)
{
    start();
    const QString folder = tradeFolder();
    auto tcsFuture = [](qint64 no, const QString &day) {
        return test::nfoLine(no, "FUTSTK", "TCS", "29DEC2026", "0", "XX", 1, "175", "4000", day + " 10:00:00", 700 + no)
                   .toLatin1()
            + "\r\n";
    };
    test::writeBytes(folder + "/1211trd.txt", tcsFuture(1, "11/12/2026"));
    test::writeBytes(folder + "/1212trd.txt", tcsFuture(2, "12/12/2026"));
    sheetEntry("mnuLoadAtOnce")->trigger();
    sheetEntry("mnuLoadRange")->trigger();
    QPointer<frmAtonce> atOnce = chain->mainWindow()->findChild<frmAtonce *>();
    QPointer<frmLoadTradeFilesRange> range = chain->mainWindow()->findChild<frmLoadTradeFilesRange *>();
    ASSERT_TRUE(atOnce && range);
    deleteShownSheetAndCloseTheSheetWindow();
    ASSERT_TRUE(atOnce && range);
    const auto tcsFutures = [&] { return f.value("SELECT Future FROM TempSheetList WHERE Sheet = ?", {kTcs}).toInt(); };

    atOnce->setFolder(folder);
    QTest::mouseClick(atOnce->findChild<QPushButton *>("cmdUpload"), Qt::LeftButton);
    EXPECT_EQ(atOnce->panel(3)->text(), "Upload Complete");
    EXPECT_EQ(tcsFutures(), 350);

    test::writeBytes(folder + "/1213trd.txt", tcsFuture(3, "13/12/2026"));
    range->from()->setDate(QDate(2026, 12, 13));
    range->to()->setDate(QDate(2026, 12, 13));
    QTest::mouseClick(range->findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
    EXPECT_EQ(range->panel(1)->text(), "Complete !");
    EXPECT_EQ(tcsFutures(), 525);

    // A new sheet window: the range window's next load shows on its menu.
    fileNew();
    test::writeBytes(folder + "/1214trd.txt", tcsFuture(4, "14/12/2026"));
    range->from()->setDate(QDate(2026, 12, 14));
    range->to()->setDate(QDate(2026, 12, 14));
    QAction *method = sheetEntry("mnuLoadMethodOld");
    method->trigger();
    ASSERT_EQ(method->text(), "Load Method : OLD");
    QTest::mouseClick(range->findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
    EXPECT_EQ(range->panel(1)->text(), "Complete !");
    EXPECT_EQ(tcsFutures(), 700);
    EXPECT_EQ(method->text(), "Load Method : NEW");
}

// A tool window whose work lets the event loop run, closed by the user in the middle of it.
struct MidWork {
    const char *entry;  // the sheet window's menu entry that opens it
    const char *window; // its object name
    const char *button; // what starts the work
    bool stops;         // the work stops at the close (else it runs to its end)
};

class ToolWindowClosedMidWork : public ProgramRun, public ::testing::WithParamInterface<MidWork> {};

TEST_P(ToolWindowClosedMidWork, TheWindowStaysUntilItsWorkEndsThenGoes)
{
    const MidWork &c = GetParam();
    addLaterInfySheet(); // for the square-off to roll into the shown sheet
    start();
    const QString folder = tradeFolder();
    for (const char *day : {"12", "13", "14"})
        test::writeBytes(folder + "/12" + day + "trd.txt",
                         test::nfoLine(QString(day).toLongLong(), "FUTSTK", "TCS", "29DEC2026", "0", "XX", 1, "175",
                                       "4000", QString(day) + "/12/2026 10:00:00", 800)
                                 .toLatin1()
                             + "\r\n");
    sheetEntry(c.entry)->trigger();
    QPointer<QWidget> w = chain->mainWindow()->findChild<QWidget *>(QLatin1String(c.window));
    ASSERT_TRUE(w) << c.window;
    if (auto *atOnce = qobject_cast<frmAtonce *>(w))
        atOnce->setFolder(folder);
    if (auto *range = qobject_cast<frmLoadTradeFilesRange *>(w.data()))
        range->from()->setDate(QDate(2026, 12, 12));
    if (qobject_cast<frmAutoSquareOff *>(w.data()))
        QTest::mouseClick(w->findChild<QRadioButton *>("optExpenseOnly"), Qt::LeftButton);
    if (qobject_cast<frmLoadPositionFile *>(w.data())) {
        // A TCS future position in the default format.
        QStringList fields(20, "x");
        fields[1] = "D1";
        fields[2] = "NSE_FO";
        fields[3] = "FUTSTK TCS 29DEC2026";
        for (int col : {4, 6, 10, 12, 16})
            fields[col] = "0";
        fields[7] = "175";
        fields[9] = "700000";
        test::writeBytes(f.file("NETPOS.csv"), (fields.join(',') + "\r\n").toLatin1());
        w->findChild<QLineEdit *>("txtDealer")->setText("D1");
        w->findChild<QLineEdit *>("txtFilePathPRN")->setText(f.file("NETPOS.csv"));
    }
    int yields = 0;
    bool aliveAfterClose = false;
    f.ui().onYield = [&] {
        if (++yields > 1)
            return;
        test::userCloses(w);
        aliveAfterClose = !w.isNull();
    };
    QTest::mouseClick(w->findChild<QPushButton *>(QLatin1String(c.button)), Qt::LeftButton);
    f.ui().onYield = nullptr;
    ASSERT_GT(yields, 0) << c.window << ": its work never let the event loop run";
    EXPECT_TRUE(aliveAfterClose) << c.window;
    EXPECT_EQ(yields == 1, c.stops) << c.window << " yielded " << yields << " times";
    ASSERT_FALSE(w.isNull()) << c.window;
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull()) << c.window;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ToolWindowClosedMidWork,
    ::testing::Values(MidWork{"mnuNetPosition", "frmNetPosition", "cmdOK", true},
                      MidWork{"mnuLoadAtOnce", "frmAtonce", "cmdUpload", false},
                      MidWork{"mnuLoadRange", "frmLoadTradeFilesRange", "cmdOK", false},
                      MidWork{"mnuUnload", "frmUnload", "cmdUnload", false},
                      MidWork{"mnuLoadPositionFile", "frmLoadPositionFile", "cmdLoad", false},
                      MidWork{"mnuAutoSquareOff", "frmAutoSquareOff", "cmdSquareOff", false}),
    [](const ::testing::TestParamInfo<MidWork> &info) { return std::string(info.param.window); });

// The main window's close box in the middle of a tool window's work: the quit waits for the work,
// then asks its questions and ends the program.
TEST_F(ProgramRun, QuittingInTheMiddleOfAToolWindowsWorkWaitsForIt)
{
    start();
    sheetEntry("mnuNetPosition")->trigger();
    QPointer<frmNetPosition> net = window->findChild<frmNetPosition *>();
    ASSERT_TRUE(net);
    QPointer<frmSheetList> sheetWindow = window;
    QPointer<frmMDI> main = chain->mainWindow();
    bool asked = true;
    f.ui().onYield = [&] {
        f.ui().onYield = nullptr;
        const qsizetype before = f.ui().shown.size();
        test::userCloses(main);
        asked = f.ui().shown.size() > before;
    };
    QTest::mouseClick(net->findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
    EXPECT_FALSE(asked);
    ASSERT_TRUE(net && sheetWindow && main);
    EXPECT_FALSE(chain->isFinished());
    // The close goes on now: Yes to quit, No to saving.
    f.ui().answer(MsgAnswer::Yes);
    f.ui().answer(MsgAnswer::No);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(f.ui().texts().contains("Are U Sure?"));
    EXPECT_TRUE(chain->isFinished());
    EXPECT_TRUE(sheetWindow.isNull());
}

// How a user quits.
enum class Road {
    SheetExit,     // the sheet window's "E&xit"
    SheetAltF4,    // Alt+F4 in the sheet window
    ListExit,      // the portfolio list's "E&xit"
    CloseBox,      // the main window's close box
    MainFileExit,  // the main window's File -> "E&xit": ends at once, saving nothing
};

// Work that yields to the event loop between its steps.
enum class Run {
    SquareOffAll, // "Auto Square Off On Expiry" with "ALL" over two expiring sheets, quit after the first
                  // pass has booked
    RangeLoad,    // a trade-file load over three days (Ctrl+Y), quit after the first yield
    TrackDelete,  // a trade history delete (F5) of two hand-typed trades, quit after the first yield
};

struct QuitMidRun {
    const char *name;
    Run run;
    Road road;
};

// The roads to the quit and what the saved and working tables hold.
class QuitRoads : public ProgramRun {
protected:
    // The user's quit, as a key or a click.
    void quitBy(Road road)
    {
        frmMDI *main = chain->mainWindow();
        switch (road) {
        case Road::SheetExit:
            sheetEntry("mnuExit")->trigger();
            break;
        case Road::SheetAltF4:
            QApplication::setActiveWindow(main);
            window->grid()->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(window->grid(), Qt::Key_F4, Qt::AltModifier);
            break;
        case Road::ListExit:
            program->portfolioList()->action("mnuExit")->trigger();
            break;
        case Road::CloseBox:
            test::userClicksCloseBox(main);
            break;
        case Road::MainFileExit:
            main->findChild<QAction *>("mnuFileExit")->trigger();
            break;
        }
    }

    // What the saved tables hold of the trade history and of the sheets' charges and positions.
    QStringList saved() { return tables("Track", "SheetList"); }
    QStringList working() { return tables("TempTrack", "TempSheetList"); }
    QStringList tables(const QString &track, const QString &sheets)
    {
        QStringList out;
        QSqlQuery q(f.ctx().db.sql());
        EXPECT_TRUE(q.exec("SELECT Sheet, F_O, Strike, Units, Traded, TradeNo, TradeNum FROM " + track
                           + " ORDER BY Sheet, TradeNo, TradeNum, F_O, Strike, Units, Traded"));
        while (q.next())
            out << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                               q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                               q.value(6).toString()}
                       .join(" | ");
        EXPECT_TRUE(q.exec("SELECT Sheet, Future, Traded, ExpFuture, ExpEquity, ExpOptions FROM " + sheets
                           + " ORDER BY Sheet"));
        while (q.next())
            out << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                               q.value(3).toString(), q.value(4).toString(), q.value(5).toString()}
                       .join(" | ");
        return out;
    }

    // The later sheets of INFY and TCS with a future each, and the day's bhavcopy for them.
    void laterSheetsWithFutures()
    {
        addLaterInfySheet();
        ASSERT_TRUE(createSheet("TCS", QDate(2027, 1, 28)));
        ASSERT_TRUE(f.engine().ModifyFuture("INFY|28-Jan-2027", 400, 1520, 201, "2001", "14/12/2026 10:00:00", true,
                                            true, "NSE"));
        ASSERT_TRUE(f.engine().ModifyFuture("TCS|28-Jan-2027", 175, 4010, 202, "2002", "14/12/2026 10:05:00", true,
                                            true, "NSE"));
        ASSERT_TRUE(SaveAllSheets(f.ctx(), {}));
    }
    void writeBhavcopy(const QString &path)
    {
        const char *header = "INSTRUMENT,SYMBOL,EXPIRY_DT,STRIKE_PR,OPTION_TYP,OPEN,HIGH,LOW,CLOSE,SETTLE_PR,"
                             "CONTRACTS,VAL_INLAKH,OPEN_INT,CHG_IN_OI,TIMESTAMP\r\n";
        QDir().mkpath(QFileInfo(path).path());
        test::writeBytes(path, QByteArray(header) + "FUTSTK,INFY,28-Jan-2027,0,XX,1,1,1,1,1530,0,0,0,0,\r\n"
                                   + "FUTSTK,TCS,28-Jan-2027,0,XX,1,1,1,1,4030,0,0,0,0,\r\n");
    }
};

class QuitInTheMiddleOfARun : public QuitRoads, public ::testing::WithParamInterface<QuitMidRun> {};

// The quit never lands in the middle of the run: whichever road it takes, it waits for the run's
// end, then asks and saves all of it (or, from File -> E&xit, ends saving none of it); nothing of
// the run is told or booked after the save.
TEST_P(QuitInTheMiddleOfARun, TheSaveHoldsAllOfTheRunOrNoneOfIt)
{
    const QuitMidRun &c = GetParam();
    if (c.run == Run::SquareOffAll)
        laterSheetsWithFutures();
    if (c.run == Run::TrackDelete)
        handTypedTcsTrades();
    start();
    f.ctx().settings.intAskBackupBeforeClose = 0;
    const QStringList before = saved();

    QPushButton *go = nullptr;
    // The moment the quit comes: once the square-off's first pass has booked, else at the run's
    // first yield.
    std::function<bool()> quitNow = [] { return true; };
    if (c.run == Run::SquareOffAll) {
        sheetEntry("mnuAutoSquareOff")->trigger();
        auto *w = window->findChild<frmAutoSquareOff *>();
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->findChild<QComboBox *>("comExpirySheet")->count(), 2);
        ASSERT_TRUE(w->findChild<QCheckBox *>("chkAll")->isChecked());
        writeBhavcopy(w->findChild<QLineEdit *>("txtBhavcopyPath")->text());
        go = w->findChild<QPushButton *>("cmdSquareOff");
        // The first pass has booked; the shown sheet's refresh gives the window its turn.
        const int rows = f.count("SELECT count(*) FROM TempTrack");
        quitNow = [this, rows] {
            return !f.ctx().db.inTransaction() && f.count("SELECT count(*) FROM TempTrack") > rows
                && f.ui().texts().filter("Squared off : ").isEmpty();
        };
    } else if (c.run == Run::RangeLoad) {
        const QString folder = tradeFolder();
        for (const char *day : {"12", "13", "14"})
            test::writeBytes(folder + "/12" + day + "trd.txt",
                             test::nfoLine(QString(day).toLongLong(), "FUTSTK", "TCS", "29DEC2026", "0", "XX", 1,
                                           "175", "4000", QString(day) + "/12/2026 10:00:00", 800)
                                     .toLatin1()
                                 + "\r\n");
        sheetEntry("mnuLoadRange")->trigger();
        auto *range = chain->mainWindow()->findChild<frmLoadTradeFilesRange *>();
        ASSERT_NE(range, nullptr);
        range->from()->setDate(QDate(2026, 12, 12));
        range->to()->setDate(QDate(2026, 12, 14));
        go = range->findChild<QPushButton *>("cmdOK");
    } else {
        frmTrack *track = tcsTicked();
        ASSERT_NE(track, nullptr);
        go = track->findChild<QPushButton *>("cmdDelete");
    }
    ASSERT_NE(go, nullptr);

    bool pressed = false;
    bool quitPressed = false;
    f.ui().onYield = [&] {
        if (pressed || !quitNow())
            return;
        pressed = true;
        // A key or click of the user: it comes now, or while a write is open at the next turn that
        // takes input.
        auto press = [&, road = c.road] {
            quitPressed = true;
            quitBy(road);
        };
        if (f.ctx().db.inTransaction())
            f.ui().queueInput(press);
        else
            press();
    };
    QTest::mouseClick(go, Qt::LeftButton);
    f.ui().onYield = nullptr;
    ASSERT_TRUE(pressed) << "the run never yielded where the quit comes";
    ASSERT_TRUE(quitPressed) << "the quit was never pressed during the run";
    const QStringList told = f.ui().texts();
    EXPECT_FALSE(told.contains("Are U Sure?")) << "asked in the middle of the run";
    const QStringList ranTo = working();
    if (c.run == Run::SquareOffAll) {
        EXPECT_EQ(told.filter("Squared off : ").size(), 2) << "both passes ran";
    }
    EXPECT_FALSE(chain->isFinished());

    // The quit goes on now: Yes and Yes (the script's answers when it has none).
    EXPECT_TRUE(QTest::qWaitFor([&] { return chain->isFinished(); }, 5000));
    const QStringList after = f.ui().texts().mid(told.size());
    if (c.road == Road::MainFileExit) {
        EXPECT_TRUE(after.isEmpty()) << after.join(" / ").toStdString();
        EXPECT_EQ(saved(), before) << "none of the run";
    } else {
        EXPECT_EQ(after, QStringList({"Are U Sure?", "Save All Sheets ?"}));
        EXPECT_EQ(saved(), ranTo) << "all of the run";
        EXPECT_NE(saved(), before);
    }
    EXPECT_EQ(working(), ranTo) << "nothing booked after the run";
}

INSTANTIATE_TEST_SUITE_P(
    Roads, QuitInTheMiddleOfARun,
    ::testing::Values(QuitMidRun{"SquareOffSheetExit", Run::SquareOffAll, Road::SheetExit},
                      QuitMidRun{"SquareOffAltF4", Run::SquareOffAll, Road::SheetAltF4},
                      QuitMidRun{"SquareOffListExit", Run::SquareOffAll, Road::ListExit},
                      QuitMidRun{"SquareOffCloseBox", Run::SquareOffAll, Road::CloseBox},
                      QuitMidRun{"SquareOffMainFileExit", Run::SquareOffAll, Road::MainFileExit},
                      QuitMidRun{"RangeLoadSheetExit", Run::RangeLoad, Road::SheetExit},
                      QuitMidRun{"RangeLoadAltF4", Run::RangeLoad, Road::SheetAltF4},
                      QuitMidRun{"TrackDeleteSheetExit", Run::TrackDelete, Road::SheetExit},
                      QuitMidRun{"TrackDeleteAltF4", Run::TrackDelete, Road::SheetAltF4}),
    [](const ::testing::TestParamInfo<QuitMidRun> &info) { return std::string(info.param.name); });

// During an F8 load of many lines the write holds the user's keys and clicks; Ctrl+S and a click
// on the close box come through all the same and panel 1 says at once what they wait for. The quit
// asks once the load has written its trades, and its save holds all of them.
TEST_F(QuitRoads, CtrlSAndTheCloseBoxDuringALoadSayAtOnceWhatTheyWaitFor)
{
    start();
    f.ctx().settings.intAskBackupBeforeClose = 0;
    QByteArray lines;
    for (int i = 1; i <= 300; ++i)
        lines += test::nfoLine(1000 + i, "FUTSTK", "TCS", "29DEC2026", "0", "XX", 1, "175", "4000",
                               "14/12/2026 10:00:00", 5000 + i)
                     .toLatin1()
            + "\r\n";
    test::writeBytes(tradeFolder() + "/1214trd.txt", lines);
    frmMDI *main = chain->mainWindow();
    const qsizetype before = f.ui().shown.size();
    QString saveSaid, quitSaid;
    QStringList askedMeanwhile;
    bool given = false;
    f.ui().onYield = [&] {
        // Once the load has begun to write its trades.
        if (given || !f.ctx().db.inTransaction())
            return;
        given = true;
        QTest::keyClick(window->grid(), Qt::Key_S, Qt::ControlModifier);
        saveSaid = f.ui().panels[0];
        test::userClicksCloseBox(main);
        quitSaid = f.ui().panels[0];
        askedMeanwhile = f.ui().texts().mid(before);
    };
    QApplication::setActiveWindow(main);
    window->setFocus(Qt::OtherFocusReason);
    press(Qt::Key_F8);
    f.ui().onYield = nullptr;
    ASSERT_TRUE(given) << "the load never wrote with the window's turn";
    EXPECT_TRUE(saveSaid.startsWith("Save waits for : ")) << saveSaid.toStdString();
    EXPECT_TRUE(quitSaid.startsWith("Quit waits for : ")) << quitSaid.toStdString();
    EXPECT_FALSE(askedMeanwhile.contains("Are U Sure?")) << askedMeanwhile.join(" / ").toStdString();
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo BETWEEN 1001 AND 1300"), 300);

    // The load has ended: the quit asks, saves all of it and ends; the save waited for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return chain->isFinished(); }, 5000));
    const QStringList after = f.ui().texts().mid(before);
    EXPECT_EQ(after.filter("Are U Sure?").size(), 1) << after.join(" / ").toStdString();
    EXPECT_EQ(after.filter("Save All Sheets ?").size(), 1) << after.join(" / ").toStdString();
    EXPECT_EQ(f.count("SELECT count(*) FROM Track WHERE TradeNo BETWEEN 1001 AND 1300"), 300);
}

// A save or a compaction asked for in the middle of a run waits for the run's end, as the quit
// does: the question comes after the last pass, and the saved tables hold all of the run.
class SaveDuringARun : public QuitRoads {
protected:
    // "Auto Square Off On Expiry" over both expiring sheets; once its first pass has booked, the
    // user does `between`. What the run has booked at its end is `ranTo`.
    void squareOffWith(const std::function<void()> &between)
    {
        laterSheetsWithFutures();
        start();
        before = saved();
        sheetEntry("mnuAutoSquareOff")->trigger();
        auto *w = window->findChild<frmAutoSquareOff *>();
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->findChild<QComboBox *>("comExpirySheet")->count(), 2);
        writeBhavcopy(w->findChild<QLineEdit *>("txtBhavcopyPath")->text());
        const int rows = f.count("SELECT count(*) FROM TempTrack");
        bool pressed = false;
        f.ui().onYield = [&] {
            if (pressed || f.ctx().db.inTransaction() || f.count("SELECT count(*) FROM TempTrack") == rows)
                return;
            pressed = true;
            between();
        };
        QTest::mouseClick(w->findChild<QPushButton *>("cmdSquareOff"), Qt::LeftButton);
        f.ui().onYield = nullptr;
        ASSERT_TRUE(pressed);
        EXPECT_EQ(f.ui().texts().filter("Squared off : ").size(), 2);
        ranTo = working();
    }

    // `command` chosen from the sheet window's menu once the square-off's first pass has booked;
    // `question` is its first question. Answered Yes.
    void chosenBetweenPasses(const char *command, const char *question)
    {
        squareOffWith([&] { sheetEntry(command)->trigger(); });
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_FALSE(f.ui().texts().contains(question)) << "asked in the middle of the run";
        // The command goes on at the next turn.
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.ui().texts().contains(question); }, 5000));
        EXPECT_EQ(f.ui().texts().filter(question).size(), 1);
        EXPECT_EQ(working(), ranTo);
    }

    QStringList before;
    QStringList ranTo;
};

TEST_F(SaveDuringARun, ASaveChosenBetweenPassesWaitsForTheRunsEndAndHoldsAllOfIt)
{
    chosenBetweenPasses("mnuSave", "Save All Sheets ?");
    EXPECT_EQ(saved(), ranTo);
    EXPECT_NE(saved(), before);
}

TEST_F(SaveDuringARun, ACompactionChosenBetweenPassesWaitsForTheRunsEnd)
{
    chosenBetweenPasses("mnuCompactDatabase", "Are U sure to Compact this Database ? ");
    EXPECT_TRUE(f.ui().texts().contains("DB Compact Done !")) << f.ui().texts().join(" / ").toStdString();
}

// A run that begins between the end of the one a save waited for and the save's turn is waited
// for too: the save comes once, after both.
TEST_F(ProgramRun, ASaveWaitingForARunWaitsAlsoForOneBegunBeforeItsTurn)
{
    start();
    auto first = std::make_unique<QuitHold>();
    f.ui().answer(MsgAnswer::Yes);
    sheetEntry("mnuSave")->trigger();
    sheetEntry("mnuSave")->trigger(); // asked twice: saved once
    EXPECT_FALSE(f.ui().texts().contains("Save All Sheets ?"));
    first.reset();
    auto second = std::make_unique<QuitHold>(); // a price burst, say, at the turn before the save's
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.ui().texts().contains("Save All Sheets ?")) << "saved in the middle of a run";
    second.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.ui().texts().contains("Save All Sheets ?"); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.ui().texts().filter("Save All Sheets ?").size(), 1);
    EXPECT_EQ(f.ui().status(3), "All Sheets Saved Successfully");
}

// A save or a compaction chosen during a run, and then a quit: both wait for the run, panel 1
// saying so. One quit, one save: the quit goes on first and the command waiting is dropped, since
// the quit saves (or, from File -> E&xit, saves nothing) and ends; nothing is asked after it.
struct CommandThenQuit {
    const char *name;
    const char *command; // the sheet window's menu entry
    const char *word;    // how panel 1 names it while it waits
    Road road;
};

class CommandThenQuitDuringARun : public SaveDuringARun, public ::testing::WithParamInterface<CommandThenQuit> {};

TEST_P(CommandThenQuitDuringARun, TheQuitGoesOnAloneAndSavesOnce)
{
    const CommandThenQuit &c = GetParam();
    QString panelAtCommand, panelAtQuit;
    qsizetype toldAtQuit = -1;
    squareOffWith([&] {
        f.ctx().settings.intAskBackupBeforeClose = 0;
        f.ui().statusHistory.clear();
        sheetEntry(c.command)->trigger();
        panelAtCommand = f.ui().status(1);
        toldAtQuit = f.ui().texts().size();
        quitBy(c.road);
        panelAtQuit = f.ui().status(1);
    });
    ASSERT_FALSE(HasFatalFailure());
    const QString run = "Auto Square Off/Close Out";
    EXPECT_EQ(panelAtCommand, c.word + QString(" waits for : ") + run);
    EXPECT_EQ(panelAtQuit, "Quit waits for : " + run);
    const QStringList told = f.ui().texts();
    EXPECT_FALSE(told.mid(toldAtQuit).contains("Are U Sure?")) << "asked in the middle of the run";

    ASSERT_TRUE(QTest::qWaitFor([&] { return chain->isFinished(); }, 10000));
    QCoreApplication::processEvents(); // a command left waiting would come now
    const QStringList after = f.ui().texts().mid(told.size());
    const qsizetype saves = f.ui().statusHistory.count("All Sheets Saved Successfully");
    if (c.road == Road::MainFileExit) {
        EXPECT_TRUE(after.isEmpty()) << after.join(" / ").toStdString();
        EXPECT_EQ(saves, 0);
        EXPECT_EQ(saved(), before);
    } else {
        EXPECT_EQ(after, QStringList({"Are U Sure?", "Save All Sheets ?"}));
        EXPECT_EQ(saves, 1);
        EXPECT_EQ(saved(), ranTo);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, CommandThenQuitDuringARun,
    ::testing::Values(CommandThenQuit{"SaveSheetExit", "mnuSave", "Save", Road::SheetExit},
                      CommandThenQuit{"SaveAltF4", "mnuSave", "Save", Road::SheetAltF4},
                      CommandThenQuit{"SaveListExit", "mnuSave", "Save", Road::ListExit},
                      CommandThenQuit{"SaveCloseBox", "mnuSave", "Save", Road::CloseBox},
                      CommandThenQuit{"SaveMainFileExit", "mnuSave", "Save", Road::MainFileExit},
                      CommandThenQuit{"CompactSheetExit", "mnuCompactDatabase", "Compact", Road::SheetExit},
                      CommandThenQuit{"CompactMainFileExit", "mnuCompactDatabase", "Compact", Road::MainFileExit}),
    [](const ::testing::TestParamInfo<CommandThenQuit> &info) { return std::string(info.param.name); });

// The quit that the save waited for is declined: the save the user chose comes after it, once.
TEST_F(SaveDuringARun, ASaveWaitingForADeclinedQuitComesAfterIt)
{
    squareOffWith([&] {
        sheetEntry("mnuSave")->trigger();
        quitBy(Road::CloseBox);
    });
    ASSERT_FALSE(HasFatalFailure());
    const qsizetype told = f.ui().texts().size();
    QString panelAtQuestion;
    f.ui().whileShown = [&](const QString &text) {
        if (text != "Are U Sure?")
            return;
        panelAtQuestion = f.ui().status(1);
        f.ui().answer(MsgAnswer::No);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.ui().texts().contains("Save All Sheets ?"); }, 5000));
    f.ui().whileShown = nullptr;
    QCoreApplication::processEvents();
    EXPECT_EQ(f.ui().texts().mid(told), QStringList({"Are U Sure?", "Save All Sheets ?"}));
    EXPECT_EQ(panelAtQuestion, "Save waits for : Quit");
    EXPECT_FALSE(f.ui().status(1).contains("waits for")) << f.ui().status(1).toStdString();
    EXPECT_EQ(saved(), ranTo);
    EXPECT_FALSE(chain->isFinished());
}

// The user quits while the save's question is up: the quit waits for the save, saying so, and
// asks only after it; the save it waited for ran first.
TEST_F(ProgramRun, AQuitWhileASaveAsksWaitsForTheSave)
{
    start();
    f.ctx().settings.intAskBackupBeforeClose = 0;
    f.ui().shown.clear();
    bool quit = false;
    QString panelDuringSave;
    QStringList shownDuringSave;
    f.ui().whileShown = [&](const QString &text) {
        if (quit || text != "Save All Sheets ?")
            return;
        quit = true;
        test::userCloses(chain->mainWindow());
        panelDuringSave = f.ui().status(1);
        shownDuringSave = f.ui().texts();
    };
    sheetEntry("mnuSave")->trigger();
    f.ui().whileShown = nullptr;
    ASSERT_TRUE(quit);
    EXPECT_EQ(panelDuringSave, "Quit waits for : Save");
    EXPECT_EQ(shownDuringSave, QStringList({"Save All Sheets ?"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return chain->isFinished(); }, 10000));
    EXPECT_EQ(f.ui().texts(), QStringList({"Save All Sheets ?", "Are U Sure?", "Save All Sheets ?"}));
}

// Where the SPAN calculator works when the user quits.
enum class SpanFrom {
    Menu,      // "&Span File" on the sheet window's menu
    AfterLoad, // the run that follows an F8 load with [AutoRunSPAN] 1
};

struct QuitMidSpan {
    const char *name;
    SpanFrom from;
    Road road;
};

class QuitDuringASpanRun : public QuitRoads, public ::testing::WithParamInterface<QuitMidSpan> {
protected:
    // With [AutoRunSPAN] 1, after a "&Span File" that leaves the risk file for the run after a
    // load: today's trade file holds a TCS future.
    void prepareSpanAfterLoad(QAction *span)
    {
        f.ui().answer(MsgAnswer::No); // no triplet files
        span->trigger();
        f.ctx().settings.intAutoRunSPAN = 1;
        test::writeBytes(tradeFolder() + "/1214trd.txt",
                         test::nfoLine(201, "FUTSTK", "TCS", "29DEC2026", "0", "XX", 1, "175", "4000",
                                       "14/12/2026 10:00:00", 301)
                                 .toLatin1()
                             + "\r\n");
    }
    void loadF8()
    {
        QApplication::setActiveWindow(chain->mainWindow());
        window->setFocus(Qt::OtherFocusReason);
        press(Qt::Key_F8);
    }
    // Once the hanging calculator and its child run, `quit` (with their pids).
    std::function<void()> whenTheCalculatorRuns(std::function<void(const QList<qint64> &)> quit)
    {
        return [this, quit = std::move(quit), done = false]() mutable {
            if (done || f.ui().status(1) != "Run Shell")
                return;
            const QList<qint64> pids = spanCalculatorProcesses();
            if (pids.size() != 2 || !test::processRuns(pids[0]) || !test::processRuns(pids[1]))
                return;
            done = true;
            quit(pids);
        };
    }
    QStringList runFolders() const
    {
        return QDir(f.root()).entryList({"kaviron-span-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    }
};

// The calculator hangs. Whichever road the quit takes, the calculator and what it started end as
// the quit comes, the run asks and tells nothing more, and the program ends: after the quit's two
// questions and its save, or from File -> E&xit with neither. A quit during the run after a load
// waits for the load, saying so in panel 1, and saves what the load booked.
TEST_P(QuitDuringASpanRun, EndsTheCalculatorAtOnceAndAsksNothingOfTheRun)
{
    const QuitMidSpan &c = GetParam();
    const QString risk = prepareSpan();
    start();
    f.ctx().settings.intAskBackupBeforeClose = 0;
    QAction *span = spanCommand(risk);
    if (c.from == SpanFrom::AfterLoad)
        prepareSpanAfterLoad(span);
    const QStringList before = saved();

    test::StandInMode mode("hang");
    qsizetype toldAtQuit = -1;
    QString panelAtQuit;
    QStringList ranOn; // the calculator's processes that ran on past the quit
    f.ui().onYield = whenTheCalculatorRuns([&](const QList<qint64> &pids) {
        toldAtQuit = f.ui().texts().size();
        quitBy(c.road);
        panelAtQuit = f.ui().status(1);
        for (qint64 pid : pids)
            if (test::processRuns(pid))
                ranOn << QString::number(pid);
    });
    if (c.from == SpanFrom::Menu)
        span->trigger();
    else
        loadF8();
    f.ui().onYield = nullptr;
    ASSERT_GE(toldAtQuit, 0) << "the calculator never ran";
    EXPECT_TRUE(ranOn.isEmpty()) << "ran on past the quit: " << ranOn.join(", ").toStdString();
    if (c.from == SpanFrom::AfterLoad) {
        EXPECT_EQ(panelAtQuit, "Quit waits for : Load MY(F8)");
    }

    ASSERT_TRUE(QTest::qWaitFor([&] { return chain->isFinished(); }, 10000));
    QCoreApplication::processEvents();
    const QStringList after = f.ui().texts().mid(toldAtQuit);
    if (c.road == Road::MainFileExit) {
        EXPECT_TRUE(after.isEmpty()) << after.join(" / ").toStdString();
        EXPECT_EQ(saved(), before);
    } else {
        EXPECT_EQ(after, QStringList({"Are U Sure?", "Save All Sheets ?"}));
        EXPECT_EQ(f.count("SELECT count(*) FROM Track WHERE TradeNo = 201"), c.from == SpanFrom::AfterLoad ? 1 : 0);
    }
    EXPECT_TRUE(runFolders().isEmpty()) << runFolders().join(", ").toStdString();
    EXPECT_TRUE(test::readBytes(f.file("LogKaviron.txt")).contains("the program is quitting"));
}

INSTANTIATE_TEST_SUITE_P(
    Roads, QuitDuringASpanRun,
    ::testing::Values(QuitMidSpan{"MenuSheetExit", SpanFrom::Menu, Road::SheetExit},
                      QuitMidSpan{"MenuAltF4", SpanFrom::Menu, Road::SheetAltF4},
                      QuitMidSpan{"MenuCloseBox", SpanFrom::Menu, Road::CloseBox},
                      QuitMidSpan{"MenuMainFileExit", SpanFrom::Menu, Road::MainFileExit},
                      QuitMidSpan{"AfterLoadSheetExit", SpanFrom::AfterLoad, Road::SheetExit},
                      QuitMidSpan{"AfterLoadAltF4", SpanFrom::AfterLoad, Road::SheetAltF4},
                      QuitMidSpan{"AfterLoadListExit", SpanFrom::AfterLoad, Road::ListExit},
                      QuitMidSpan{"AfterLoadCloseBox", SpanFrom::AfterLoad, Road::CloseBox},
                      QuitMidSpan{"AfterLoadMainFileExit", SpanFrom::AfterLoad, Road::MainFileExit}),
    [](const ::testing::TestParamInfo<QuitMidSpan> &info) { return std::string(info.param.name); });

// The quit that stopped the run after a load is declined: the program goes on and says that the
// run was stopped; the margins stay as they were, the load's trades stay booked.
TEST_F(QuitDuringASpanRun, AQuitDeclinedAfterItStoppedTheRunAfterALoadSaysSo)
{
    const QString risk = prepareSpan();
    start();
    prepareSpanAfterLoad(spanCommand(risk));
    const QString margin = "SELECT \"SPAN Margin\" FROM TempSheetList WHERE Sheet = ?";
    const QVariant before = f.value(margin, {kTcs});
    test::StandInMode mode("hang");
    qsizetype toldAtQuit = -1;
    f.ui().onYield = whenTheCalculatorRuns([&](const QList<qint64> &) {
        toldAtQuit = f.ui().texts().size();
        quitBy(Road::CloseBox);
    });
    loadF8();
    f.ui().onYield = nullptr;
    ASSERT_GE(toldAtQuit, 0) << "the calculator never ran";
    f.ui().answer(MsgAnswer::No); // Are U Sure?
    const QString stopped = "SPAN Run Stopped : the quit ended the calculator; no margins were read";
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.ui().texts().contains(stopped); }, 10000));
    EXPECT_EQ(f.ui().texts().mid(toldAtQuit), QStringList({"Are U Sure?", stopped}));
    EXPECT_FALSE(chain->isFinished());
    EXPECT_EQ(f.value(margin, {kTcs}), before);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo = 201"), 1);
    EXPECT_TRUE(runFolders().isEmpty());
}

// The main window's close stops a net position build over other dates; the quit is declined. The
// grid shows none of the earlier build under the new dates, and the window says the build stopped.
TEST_F(ProgramRun, ANetPositionStoppedByADeclinedQuitShowsNoEarlierRows)
{
    start();
    sheetEntry("mnuNetPosition")->trigger();
    QPointer<frmNetPosition> net = window->findChild<frmNetPosition *>();
    ASSERT_TRUE(net);
    ASSERT_GT(net->grid()->rows(), 1) << "today's trades";
    net->findChild<QDateEdit *>("DTPicker1")->setDate(QDate(2026, 12, 1));
    QString panelAtQuit;
    f.ui().onYield = [&] {
        f.ui().onYield = nullptr;
        test::userCloses(chain->mainWindow());
        panelAtQuit = f.ui().status(1);
    };
    f.ui().shown.clear();
    QTest::mouseClick(net->findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
    EXPECT_EQ(panelAtQuit, "Quit waits for : Net Position");
    f.ui().answer(MsgAnswer::No); // Are U Sure?
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.ui().texts().contains("Are U Sure?"); }, 5000));
    ASSERT_TRUE(net);
    EXPECT_FALSE(chain->isFinished());
    EXPECT_EQ(net->grid()->rows(), 1);
    EXPECT_EQ(net->panel(1), "Net Position stopped");
    EXPECT_EQ(f.ui().texts(), QStringList({"Are U Sure?"}));
}

// A delete's reversals and refresh let the event loop run: the trade history's filters, ticks and
// OK wait until it has ended, and come back after.
TEST_F(ProgramRun, TheTradeHistorysFiltersAndTicksWaitThroughADelete)
{
    const char *inputs[] = {"comView", "comSheet", "comSelect", "comDated", "comStrike",
                            "comTrade", "chkAll",  "cmdOK",     "FlexGridTrack"};
    handTypedTcsTrades();
    start();
    frmTrack *track = tcsTicked();
    ASSERT_NE(track, nullptr);
    auto input = [&](const char *name) { return track->findChild<QWidget *>(QLatin1String(name)); };
    int yields = 0;
    QStringList liveDuring;
    f.ui().onYield = [&] {
        ++yields;
        for (const char *name : inputs)
            if (input(name)->isEnabled() && !liveDuring.contains(name))
                liveDuring << name;
    };
    QTest::mouseClick(track->findChild<QPushButton *>("cmdDelete"), Qt::LeftButton);
    f.ui().onYield = nullptr;
    ASSERT_GT(yields, 0);
    EXPECT_EQ(liveDuring, QStringList());
    for (const char *name : inputs)
        EXPECT_TRUE(input(name)->isEnabled()) << name;
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE Sheet = ?", {kTcs}), 0);
}

// File -> New and quit with tool windows open: the windows of the old sheet window go with it,
// those of the main window go on working with the new one.
TEST_F(ProgramRun, FileNewAndQuitWithToolWindowsOpen)
{
    start();
    const QStringList entries = {"mnuNetPosition", "mnuSimulate", "mnuAggregate", "mnuSimulationCustom",
                                 "mnuCharges",     "mnuExpenses", "mnuUnload",    "Track",
                                 "mnuReport",      "mnuAutoSquareOff", "mnuLoadPositionFile", "mnuLoadAtOnce",
                                 "mnuLoadRange",   "mnuPreferences",   "mnuExtraSettings",   "mnuRoughSheet",
                                 "mnuKORVAlgo",    "mnuMarginReport",  "mnuFindCarryFwTrades", "mnuAddStrike",
                                 "mnuDeleteSheets", "mnuHideSheets",   "mnuCommonValuesforSheetSymbol",
                                 "mnuAutoDecrementDays", "mnuContractUpdate", "mnuScriptMaster",
                                 "mnuCorporateAction"};
    const auto openAll = [&] {
        for (const QString &e : entries)
            sheetEntry(e.toLatin1().constData())->trigger();
    };
    openAll();
    deleteShownSheetAndCloseTheSheetWindow();
    fileNew();
    // The main window's own tool windows still work for the new sheet window.
    auto *extra = chain->mainWindow()->findChild<frmExtraSettings *>();
    ASSERT_NE(extra, nullptr);
    auto *chkLiveVol = extra->findChild<QCheckBox *>("chkLiveVol");
    QTest::mouseClick(chkLiveVol, Qt::LeftButton, {}, QPoint(6, chkLiveVol->height() / 2));
    EXPECT_TRUE(window->findChild<QToolButton *>("chkLiveIV")->isChecked());
    auto *settings = chain->mainWindow()->findChild<frmSettings *>();
    ASSERT_NE(settings, nullptr);
    QTest::mouseClick(settings->findChild<QPushButton *>("cmdUpdate"), Qt::LeftButton);
    EXPECT_EQ(settings->statusText(1), "Settings Updated Successfully");
    auto *range = chain->mainWindow()->findChild<frmLoadTradeFilesRange *>();
    ASSERT_NE(range, nullptr);
    QTest::mouseClick(range->findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
    EXPECT_EQ(range->panel(1)->text(), "Complete !");

    openAll();
    QPointer<frmSheetList> sheetWindow = window;
    f.ui().answer(MsgAnswer::Yes);
    f.ui().answer(MsgAnswer::No);
    ASSERT_EQ(chain->mainWindow()->QuitApplication(), QuitOutcome::Ended);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheetWindow.isNull());
    EXPECT_TRUE(chain->isFinished());
    chain.reset();
}

// The box for a trade folder on a drive this machine does not have comes once the main window
// has loaded: the start passes over it, the preferences' Update tells it.
TEST_F(ProgramRun, ADriveThatIsNotReadyIsToldAfterTheStart)
{
    test::writeBytes(f.file("TradeFilePathList.txt"), "1,NSE,FO,E:\\Trades,,mmdd,trd,F8,1\r\n\r\n");
    start();
    EXPECT_FALSE(f.ui().texts().contains("The E:-drive is not ready.")) << f.ui().texts().join(" | ").toStdString();
    sheetEntry("mnuPreferences")->trigger();
    auto *settings = chain->mainWindow()->findChild<frmSettings *>();
    ASSERT_NE(settings, nullptr);
    f.ui().shown.clear();
    QTest::mouseClick(settings->findChild<QPushButton *>("cmdUpdate"), Qt::LeftButton);
    EXPECT_EQ(f.ui().texts(), QStringList{"The E:-drive is not ready."});
    EXPECT_EQ(settings->statusText(1), "Settings Updated Successfully");
}

} // namespace
} // namespace kav

