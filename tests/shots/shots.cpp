// Screenshots of windows on the fixtures of their tests, for a person to look at: `./dev shots`
// runs this program offscreen and it writes one PNG per window into the folder $KAVIRON_SHOTS.
// It asserts nothing about the windows; their tests do that.
#include "analysis/ui/frmAggregateNew.h"
#include "analysis/ui/frmReports.h"
#include "analysis/ui/reportviewer.h"
#include "book/corporateaction.h"
#include "book/revaluation.h"
#include "book/sheetmaintenancelink.h"
#include "book/ui/frmAddStrike.h"
#include "book/ui/frmBonusSplit.h"
#include "book/ui/frmDeleteSheets.h"
#include "book/ui/frmHideSheets.h"
#include "core/ui/flexgrid.h"
#include "core/ui/qtuserinterface.h"
#include "expiry/chargeeditor.h"
#include "expiry/ui/frmAutoSquareOff.h"
#include "expiry/ui/frmCharges.h"
#include "expiry/spanmargin.h"
#include "expiry/ui/frmExpense.h"
#include "expiry/expensereport.h"
#include "expiry/ui/frmMarginReport.h"
#include "import/expiryquestion.h"
#include "shell/session.h"
#include "shell/ui/frmExtraSettings.h"
#include "shell/ui/portfoliolistwindow.h"
#include "store/scriptmaster.h"
#include "store/settings.h"
#include "store/workingtables.h"
#include "support/bigday.h"
#include "support/bookfixture.h"
#include "support/importfixture.h"
#include "support/screensize.h"
#include "support/spanstandin.h"
#include "support/valuationfixture.h"
#include "support/wholefigure.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QMessageBox>
#include <QScreen>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

using namespace kav;
using kav::test::BookFixture;
using kav::test::ImportFixture;
using kav::test::ValuationFixture;

namespace {

// Shows the window, lets it lay itself out and saves its picture as <name>.png.
void shoot(QWidget &w, const QString &name)
{
    const QString folder = qEnvironmentVariable("KAVIRON_SHOTS");
    ASSERT_FALSE(folder.isEmpty()) << "KAVIRON_SHOTS names the folder for the screenshots";
    ASSERT_TRUE(QDir().mkpath(folder)) << folder.toStdString();
    w.show();
    QTest::qWait(50);
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    ASSERT_TRUE(w.grab().save(file)) << file.toStdString();
}

// A trade of the history, as a load books it.
void addTrade(BookFixture &f, const QString &sheet, const QString &dated, const QString &fo, double strike, int units,
              double traded, int unitsCF)
{
    const QDate d = QDate::fromString(dated, "dd/MM/yyyy");
    QSqlQuery q(f.ctx().db.sql());
    q.prepare("INSERT INTO TempTrack (Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, Timed, DatedSort, "
              "Units_CF, Sheet, Exchange) VALUES (?, ?, ?, ?, ?, 1, '1', ?, ?, ?, ?, 'NSE')");
    for (const QVariant &v : {QVariant(dated), QVariant(fo), QVariant(strike), QVariant(units), QVariant(traded),
                              QVariant(d.toString("yyyy-MM-dd") + " 10:00:00"),
                              QVariant(d.year() * 10000 + d.month() * 100 + d.day()), QVariant(unitsCF),
                              QVariant(sheet)})
        q.addBindValue(v);
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
}

// The sheet window as the maintenance windows see it: open, active, on no sheet.
class IdleSheetWindow : public SheetMaintenanceLink {
public:
    bool isOpen() const override { return true; }
    QString shownSheet() const override { return {}; }
    bool isActive() const override { return true; }
    void sheetsDeleted(const QStringList &) override {}
    void sheetsRenamed() override {}
    void FillSheetCombo() override {}
    void CheckMiniMax() override {}
    void reloadShownSheet() override {}
};

} // namespace

TEST(Shots, ChargesWindow)
{
    BookFixture f;
    frmCharges c(f.ctx(), f.charges());
    c.Form_Load();
    c.ApplyBrokerPreset("TORVAL");
    shoot(c, "charges");
    // In large print, at its least size.
    const kav::test::DesktopFont desktop(11);
    frmCharges large(f.ctx(), f.charges());
    large.Form_Load();
    large.ApplyBrokerPreset("TORVAL");
    large.resize(large.minimumSizeHint());
    shoot(large, "charges-11pt");
}

// The aggregate window with six sheets of big figures as a trader sees it: with "&FitToScreen" on
// a 1920 x 1080 screen, and in 11 point print on a 1366 x 768 one. Each is shot in a run of this
// program on a screen of that size.
TEST(Shots, AggregateWindow)
{
    const QSize screen = kav::test::askedScreen();
    if (!screen.isValid()) {
        for (const QSize size : {QSize(1920, 1080), QSize(1366, 768)}) {
            QString output;
            EXPECT_TRUE(kav::test::runOnScreen(size, &output)) << output.toStdString();
        }
        return;
    }
    ValuationFixture f(QDateTime(QDate(2025, 1, 20), QTime(10, 0)));
    QString first;
    for (int week = 0; week < 6; ++week) {
        const int sign = week % 2 ? -1 : 1;
        const QString sheet = f.valuedSheet("NIFTY", QDate(2025, 1, 30).addDays(7 * week), 23450.5, 10 + 7 * week);
        f.setSheet(sheet, {{"Balance", sign * 987654321}, {"DNeutral", -sign * 123456789}, {"Vega", -45267123},
                           {"Theta", sign * 98765432}, {"Delta", -876543210}, {"Gamma", -1234567.89},
                           {"Prim", sign * 246862200}, {"Expense", 999999}, {"FutR", 150000}});
        if (first.isEmpty())
            first = sheet;
    }
    const bool large = screen.width() < 1600;
    std::optional<kav::test::DesktopFont> print;
    if (large)
        print.emplace(11);
    frmAggregateNew w(f.ctx(), first, nullptr, true);
    w.resize(screen); // maximised
    shoot(w, large ? QStringLiteral("aggregate-1366x768-11pt") : QStringLiteral("aggregate-1920x1080-fit"));
}

TEST(Shots, ExpenseWindow)
{
    ValuationFixture f;
    f.charges().setCell(0, storedRates(defaultShownRates()));
    const QString nifty = f.addSheet("NIFTY", QDate(2026, 12, 31));
    const QString sbin = f.addSheet("SBIN", QDate(2027, 1, 28));
    addTrade(f, nifty, "15/12/2026", "FUT", 0, -100, 1000, 0);
    addTrade(f, nifty, "20/11/2026", "CE", 5000, -50, 100, 0);
    addTrade(f, sbin, "15/12/2026", "EQ", 0, -100, 200, -40);
    ExpenseWindowLink link;
    link.activeSheet = [nifty] { return nifty; };
    link.shownSheet = [nifty] { return nifty; };
    link.refreshShownSheet = [] {};
    frmExpense w(f.ctx(), f.charges(), f.revaluation(), link);
    w.Form_Load();
    shoot(w, "expense");
}

TEST(Shots, SheetMaintenanceWindows)
{
    ValuationFixture f;
    const QString kTime = QStringLiteral("14/12/2026 10:15:00");
    const QString acc = f.valuedSheet("ACC", QDate(2026, 12, 29), 500, 15);
    const QString infy = f.valuedSheet("INFY", QDate(2027, 1, 28), 1500, 45);
    ASSERT_TRUE(f.engine().ModifyFuture(acc, 100, 500, 1, "1", kTime, true, false, "NSE"));
    ASSERT_TRUE(f.engine().ModifyEquity(acc, 100, 400, 2, "2", kTime, true, false, "NSE"));
    ASSERT_TRUE(f.engine().ModifyOption(acc, 5000, "CE", -100, 40, 3, "3", kTime, true, false, "NSE"));
    ASSERT_TRUE(f.engine().ModifyOption(infy, 1500, "PE", 50, 12, 4, "4", kTime, true, false, "NSE"));
    IdleSheetWindow link;
    CorporateActions actions(f.ctx(), f.engine(), f.rebuild(), &f.revaluation());
    frmBonusSplit bonus(f.ctx(), actions, &link);
    frmDeleteSheets del(f.ctx(), f.sheets(), &link);
    frmAddStrike add(f.ctx(), f.sheets(), &link);
    frmHideSheets hide(f.ctx(), &link);
    for (QWidget *w : std::initializer_list<QWidget *>{&bonus, &del, &add, &hide})
        shoot(*w, w->objectName());
}

TEST(Shots, SquareOffWindowAndItsBoxOfPositionsWithoutARate)
{
    ImportFixture f;
    const QString kTime = QStringLiteral("01/12/2026 10:00:00");
    QStringList later;
    for (const char *symbol : {"NIFTY", "TCS"}) {
        ASSERT_TRUE(InsertScriptMaster(f.ctx().db, symbol, 50, 3, 0, 0, 0));
        f.addSheet(symbol, QDate(2026, 12, 31));
        later << f.addSheet(symbol, QDate(2027, 1, 28));
    }
    later << f.addSheet("NIFTY", QDate(2027, 2, 25));
    qint64 tradeNo = 0;
    for (int i = 0; i < 50; ++i)
        for (const QString &sheet : later)
            ASSERT_TRUE(f.engine().ModifyOption(sheet, 22000 + 50 * (i / 2), i % 2 ? "PE" : "CE", 25, 100 + i,
                                                ++tradeNo, "1", kTime, true, false, "NSE"));
    SheetRevaluation revaluation(f.ctx(), f.charges());
    frmAutoSquareOff w(f.ctx(), f.imp(), revaluation);
    w.show();
    w.Form_Load();
    shoot(w, "frmAutoSquareOff");

    // A run with a bhavcopy that has none of the options.
    const QString bhav = w.findChild<QLineEdit *>("txtBhavcopyPath")->text();
    QDir().mkpath(QFileInfo(bhav).path());
    kav::test::writeBytes(bhav, "INSTRUMENT,SYMBOL,EXPIRY_DT,STRIKE_PR,OPTION_TYP,OPEN,HIGH,LOW,CLOSE,SETTLE_PR\r\n");
    w.cmdSquareOff_Click();
    const QStringList told = f.ui().texts().filter("No close-out rate");
    ASSERT_EQ(told.size(), 1);

    // The box as the program shows it, and the whole screen behind it.
    const QString folder = qEnvironmentVariable("KAVIRON_SHOTS");
    QTimer::singleShot(300, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        box->grab().save(QDir(folder).filePath("squareoff-no-rate-box.png"));
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        if (!screen.isNull())
            screen.save(QDir(folder).filePath("squareoff-no-rate-screen.png"));
        box->button(QMessageBox::Ok)->click();
    });
    QtUserInterface real;
    real.attach(&w, nullptr, nullptr, nullptr);
    real.messageBox(told[0], MsgButtons::Ok, MsgIcon::None, {}, 1);
}

namespace {

// Once the box shown next is up: its picture as <name>-box.png and the whole screen behind it as
// <name>-screen.png in `folder`; then it is closed.
void grabModalLater(const QString &folder, const QString &name)
{
    QTimer::singleShot(300, [folder, name] {
        QWidget *box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        box->grab().save(QDir(folder).filePath(name + "-box.png"));
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        if (!screen.isNull())
            screen.save(QDir(folder).filePath(name + "-screen.png"));
        if (auto *m = qobject_cast<QMessageBox *>(box))
            m->button(QMessageBox::Ok)->click();
        else
            box->close();
    });
}

} // namespace

// Boxes that list many items, as the program shows them: a hundred symbols in the expiry question
// and thirty clashing sheets, each cut to the first ones, with the whole screen behind them.
TEST(Shots, BoxesOfLongLists)
{
    ImportFixture f;
    const QString folder = qEnvironmentVariable("KAVIRON_SHOTS");
    ASSERT_FALSE(folder.isEmpty());
    auto grabModal = [&](const QString &name) { grabModalLater(folder, name); };
    QWidget owner;
    owner.resize(1000, 600);
    owner.show();
    QtUserInterface real;
    real.attach(&owner, nullptr, nullptr, nullptr);

    QStringList symbols;
    for (int i = 1; i <= 100; ++i)
        symbols << QStringLiteral("EQSYMBOL%1").arg(i, 3, 10, QLatin1Char('0'));
    grabModal("expiry-question-100-symbols");
    AskExpiryForNewSheets(real, f.ctx().log, symbols, QDate(2026, 12, 29));

    QSqlQuery q(f.ctx().db.sql());
    for (int i = 1; i <= 30; ++i) {
        const QString symbol = QStringLiteral("CSYM%1").arg(i, 3, 10, QLatin1Char('0'));
        for (const QString &sheet : {symbol + "|29-Dec-2026", symbol + " 29DEC"})
            ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO SheetList (Sheet, Symbol, ExpSort) VALUES ('%1', '%2', "
                                              "20261229)")
                                   .arg(sheet, symbol)))
                << q.lastError().text().toStdString();
    }
    ASSERT_TRUE(DeleteTrashData(f.ctx()));
    const QStringList told = f.ui().texts().filter("CONFLICT");
    ASSERT_EQ(told.size(), 1);
    grabModal("conflicts-30-sheets");
    real.messageBox(told[0], MsgButtons::Ok, MsgIcon::None, {}, 1);
}

// A load that stops at a damaged line (a stray CR inside a symbol): its box names the line and the
// file in its text; and the word on a line of NUL bytes passed over. As the program shows them.
TEST(Shots, BoxesOfDamagedTradeFiles)
{
    ImportFixture f;
    const QString folder = qEnvironmentVariable("KAVIRON_SHOTS");
    ASSERT_FALSE(folder.isEmpty());
    f.ctx().settings.intAutoCreatePortfolio = 0;
    f.addSheet("NIFTY", QDate(2026, 12, 31));
    auto fut = [](qint64 no, const QString &symbol) {
        return kav::test::nfoLine(no, "FUTIDX", symbol, "31DEC2026", "0", "XX", 1, "50", "24000",
                                  QStringLiteral("14/12/2026 09:3%1:00").arg(no), 7000 + no);
    };
    f.load(f.writeTradeFile("OnLineBackup-Nse-Derivatives-Trades-1214trd.txt", {fut(1, "NIFTY"), fut(2, "NIF\rTY")}));
    const QString nul = f.tradeFile("1215trd.txt");
    kav::test::writeBytes(nul, fut(3, "NIFTY").toLatin1() + "\r\n" + QByteArray(64, '\0') + "\r\n"
                                   + fut(4, "NIFTY").toLatin1() + "\r\n");
    f.load(nul);
    ASSERT_EQ(f.ui().shown.size(), 2) << f.ui().texts().join('|').toStdString();

    QWidget owner;
    owner.resize(1000, 600);
    owner.show();
    QtUserInterface real;
    real.attach(&owner, nullptr, nullptr, nullptr);
    const char *names[] = {"damaged-line", "nul-bytes"};
    for (int i = 0; i < 2; ++i) {
        const auto &shown = f.ui().shown[i];
        grabModalLater(folder, names[i]);
        real.messageBox(shown.text, MsgButtons::Ok, i == 0 ? MsgIcon::Critical : MsgIcon::None, shown.title, 1);
    }
}

// A SPAN run whose calculator failed, as the box tells it on a 1366 x 768 screen, and the margin
// report of round margins, every figure whole.
TEST(Shots, AFailedSpanRunAndTheMarginReport)
{
    const QSize screen = kav::test::askedScreen();
    if (!screen.isValid()) {
        QString output;
        EXPECT_TRUE(kav::test::runOnScreen(QSize(1366, 768), &output)) << output.toStdString();
        return;
    }
    const QString folder = qEnvironmentVariable("KAVIRON_SHOTS");
    ASSERT_FALSE(folder.isEmpty());
    ValuationFixture f(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
    const QByteArray tmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", f.root().toLocal8Bit());
    const QString near = f.addSheet("NIFTY", QDate(2026, 12, 31));
    f.addSheet("INFY", QDate(2026, 12, 31));
    f.setSheet(near, {{"Future", 200}});
    const QString risk = f.file("nsccl.20261214.s.spn");
    kav::test::writeBytes(risk, "risk parameters");
    kav::test::writeSpanStandIn(f.file("spanit.exe"));
    SpanMargins span(f.ctx());
    {
        kav::test::StandInMode mode("partial");
        span.RunSpanCalculation(risk);
    }
    ASSERT_TRUE(span.RunSpanCalculation(risk)); // rows for the report
    qputenv("TMPDIR", tmp);
    const QStringList told = f.ui().texts().filter("SPAN Run Failed");
    ASSERT_EQ(told.size(), 1);
    QSqlQuery q(f.ctx().db.sql());
    ASSERT_TRUE(q.exec("UPDATE MarginReport SET Prim = 300000, PrimR = 4000000, Stock = 50000000, "
                       "\"SPAN Margin\" = 200000, Exposure = 10000000, \"Exposure Margin\" = 1000000, "
                       "\"Addition Margin\" = 500000"));

    QWidget owner;
    owner.resize(screen);
    owner.show();
    QTimer::singleShot(300, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        box->grab().save(QDir(folder).filePath("span-calculator-failed-box.png"));
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        if (!shot.isNull())
            shot.save(QDir(folder).filePath("span-calculator-failed-screen.png"));
        box->button(QMessageBox::Ok)->click();
    });
    QtUserInterface real;
    real.attach(&owner, nullptr, nullptr, nullptr);
    real.messageBox(told[0], MsgButtons::Ok, MsgIcon::Exclamation, {}, 1);

    frmMarginReport *report = ShowMarginReport(f.ctx(), &owner);
    ASSERT_NE(report, nullptr);
    shoot(*report, "margin-report-round-figures");
    report->close();
}

// The extra settings of a general settings file that holds a key twice: the earlier line greyed.
TEST(Shots, ExtraSettingsOfAKeyThatStandsTwice)
{
    kav::test::TempRoot t;
    t.open();
    const QString path = t.ctx().paths.settingsFile();
    ASSERT_TRUE(WriteSettings(t.ctx().settings, path));
    QByteArray text = kav::test::readBytes(path);
    text.replace("\r\n[StockIntRate]=", "\r\n[StockIntRate]=2\r\n[StockIntRate]=");
    kav::test::writeBytes(path, text);
    frmExtraSettings w(t.ctx(), {});
    w.resize(900, 700);
    w.show();
    QTest::qWait(50);
    w.grid()->scrollToItem(w.grid()->item(w.rowOf("[StockIntRate]=") - 1, 0));
    shoot(w, "extra-settings-key-twice");
}

// A busy day of 501 sheets: the portfolio list and the first page of every report of all sheets,
// on a screen of 1366x768.
TEST(Shots, ListAndReportsOfABusyDay)
{
    ValuationFixture f;
    QString error;
    ASSERT_TRUE(kav::test::BigDay::build(f.ctx(), 20000, &error)) << error.toStdString();
    f.ctx().settings.intSheetListSummary = 1;
    Session session(f.ctx());
    session.varBoolMDILoaded = true;
    Form1 list(session, f.revaluation());
    list.resize(1366, 768);
    list.show();
    list.Form_Load();
    shoot(list, "busyday-portfoliolist");
    list.hide();

    const ExpenseReportRunner expenses = [&f](QString *why) {
        const ExpenseReport run = CalcExpenseReport(f.ctx(), f.charges(), "ALL", "ALL", false);
        *why = run.error;
        return run.ok;
    };
    QWidget owner;
    frmReports *reports = ShowReports(f.ctx(), [] { return QString(); }, QStringLiteral("dealer"), expenses, &owner);
    for (int k = 0; k < kReportCount; ++k) {
        const ReportDef &def = reportDefAt(k);
        reports->findChild<QRadioButton *>(QLatin1String(def.optionName))->click();
        ReportViewer *viewer = reports->Command1_Click();
        ASSERT_NE(viewer, nullptr) << def.optionName;
        viewer->setWindowState(Qt::WindowNoState);
        viewer->resize(1366, 768);
        shoot(*viewer, QStringLiteral("busyday-report-") + QLatin1String(def.optionName));
        delete viewer;
    }
}
