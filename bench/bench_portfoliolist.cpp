// Refilling the portfolio list of 300 working sheets (figures, lot-size divisions, formats,
// symbol subtotals and the grand total), as every change of sheets does; and of a dealer's big
// day, 501 sheets over a history of a million trades.
#include "book/charges.h"
#include "book/revaluation.h"
#include "book/sheets.h"
#include "core/context.h"
#include "core/excelexport.h"
#include "core/ui/flexgrid.h"
#include "shell/session.h"
#include "shell/ui/portfoliolistwindow.h"
#include "store/installroot.h"
#include "support/benchesdone.h"
#include "support/benchsheets.h"
#include "support/bigday.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>

#include <benchmark/benchmark.h>

namespace {

struct ListFixture {
    QTemporaryDir dir;
    kav::FixedClock clock{QDateTime(QDate(2026, 12, 14), QTime(10, 0))};
    kav::SilentUserInterface ui;
    kav::AppContext ctx{kav::InstallPaths(dir.path()), clock, ui};
    QString error;

    // 100 symbols with three expiries each, every sheet with a few strike rows and trades.
    bool build()
    {
        if (!kav::OpenInstallRoot(ctx, &error))
            return false;
        kav::Transaction tx(ctx.db);
        const auto symbolOf = [](int i) {
            return i % 10 == 0 ? QStringLiteral("USDINR%1").arg(i) : QStringLiteral("SYM%1").arg(i);
        };
        if (!kav::bench::CreateBenchSheets(ctx, 4, 50, &error, symbolOf))
            return false;
        QSqlQuery q(ctx.db.sql());
        if (!q.exec(QStringLiteral("UPDATE TempSheets SET Units = (CAST(Strike AS INTEGER) % 7 - 3) * 25")))
            return false;
        if (!q.exec(QStringLiteral("UPDATE TempSheetList SET Balance = 12345, DNeutral = 250, Gamma = 1.2345, "
                                   "Vega = 40, Theta = -30, Expense = 120, NetBalance = 12225, Future = 75, "
                                   "Traded = 1001.5, Market = 1010.25, FutR = 1, EquR = 2, CallR = 3, PutR = 4")))
            return false;
        if (!q.exec(QStringLiteral("INSERT INTO TempTrack (Dated, F_O, Strike, Units, Traded, Sheet, Exchange) "
                                   "SELECT '14/12/2026', C_P, Strike, Units, 10, Sheet, 'NSE' FROM TempSheets")))
            return false;
        return tx.commit();
    }
};

void BM_RefillPortfolioList(benchmark::State &state)
{
    ListFixture f;
    if (!f.build()) {
        state.SkipWithError(qPrintable(f.error));
        return;
    }
    f.ctx.settings.intSheetListSummary = 1;
    kav::Session session(f.ctx);
    session.varBoolMDILoaded = true;
    kav::ChargesInForce charges;
    kav::SheetRevaluation revaluation(f.ctx, charges);
    kav::Form1 list(session, revaluation);
    list.resize(1366, 700);
    list.show();
    list.Form_Load();
    if (list.grid()->rows() < 301) {
        state.SkipWithError("the list did not show 300 sheets");
        return;
    }
    for (auto _ : state) {
        list.RefreshFlexGrid();
        QApplication::processEvents(); // the repaint
    }
    state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_RefillPortfolioList)->Unit(benchmark::kMillisecond);

// The list of the big day: 501 sheets over a history of a million trades, loaded once for the
// benchmarks that follow (building the day takes a while).
struct BigDayList {
    ListFixture f;
    std::unique_ptr<kav::Session> session;
    kav::ChargesInForce charges;
    std::unique_ptr<kav::SheetRevaluation> revaluation;
    std::unique_ptr<kav::Form1> list;
    struct NoDesktop : kav::DocumentOpener {
        bool openDocument(const QString &) override { return true; }
    } noDesktop;

    static BigDayList *get(benchmark::State &state)
    {
        static std::unique_ptr<BigDayList> day;
        if (!day) {
            day = std::make_unique<BigDayList>();
            kav::bench::whenBenchmarksDone([] { day.reset(); });
            if (!day->build()) {
                state.SkipWithError(qPrintable(day->f.error));
                day.reset();
                return nullptr;
            }
        }
        return day.get();
    }

    bool build()
    {
        if (!kav::OpenInstallRoot(f.ctx, &f.error) || !kav::test::BigDay::build(f.ctx, 1000000, &f.error))
            return false;
        f.ctx.settings.intSheetListSummary = 1;
        session = std::make_unique<kav::Session>(f.ctx);
        session->varBoolMDILoaded = true;
        revaluation = std::make_unique<kav::SheetRevaluation>(f.ctx, charges);
        list = std::make_unique<kav::Form1>(*session, *revaluation);
        list->setDocumentOpener(&noDesktop);
        list->resize(1366, 700);
        list->show();
        list->Form_Load();
        if (list->grid()->rows() < kav::test::BigDay::kSheets + 1) {
            f.error = QStringLiteral("the list did not show every sheet");
            return false;
        }
        return true;
    }
};

// The refill on the big day: whatever the history holds, it reads the sheets' own rows.
void BM_RefillPortfolioListBigDay(benchmark::State &state)
{
    BigDayList *day = BigDayList::get(state);
    if (!day)
        return;
    for (auto _ : state) {
        day->list->RefreshFlexGrid();
        QApplication::processEvents(); // the repaint
    }
    state.SetItemsProcessed(state.iterations() * kav::test::BigDay::kSheets);
}
BENCHMARK(BM_RefillPortfolioListBigDay)->Unit(benchmark::kMillisecond);

// The export button on the big day: the Save As box answered at once, the workbook written.
void BM_ExportPortfolioListBigDay(benchmark::State &state)
{
    BigDayList *day = BigDayList::get(state);
    if (!day)
        return;
    const QString outputs = day->f.ctx.paths.outputsFolder();
    QDir().mkpath(outputs);
    const QString file = QDir(outputs).filePath(QStringLiteral("list.xlsx"));
    for (auto _ : state) {
        QFile::remove(file);
        QTimer::singleShot(0, [&file] {
            if (auto *box = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                box->selectFile(file);
                static_cast<QDialog *>(box)->accept();
            }
        });
        day->list->chkExcelSave_Click();
        QApplication::processEvents();
        if (!QFile::exists(file)) {
            state.SkipWithError("no workbook");
            return;
        }
    }
}
BENCHMARK(BM_ExportPortfolioListBigDay)->Unit(benchmark::kMillisecond);

} // namespace
