// The net position over a large trade log and the sheet report of every sheet: 300 sheets of 40
// open option rows each, 50,000 trades in the date range.
#include "analysis/netposition.h"
#include "analysis/reports.h"
#include "analysis/ui/frmNetPosition.h"
#include "analysis/ui/reportviewer.h"
#include "book/sheets.h"
#include "core/context.h"
#include "store/installroot.h"
#include "support/benchroot.h"
#include "support/benchsheets.h"
#include "support/stallmeter.h"

#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>

#include <QPrinter>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The members are built in order: the temporary folder and the fixed clock come before the context
// made from them, and error keeps the reason the last failed build gave.
struct NetPositionFixture {
    QTemporaryDir dir;
    kav::FixedClock clock{QDateTime(QDate(2026, 12, 14), QTime(10, 0))};
    kav::bench::BenchUserInterface ui;
    kav::AppContext ctx{kav::InstallPaths(dir.path()), clock, ui};
    QString error;

    // Everything is written inside one transaction and is kept only if the commit succeeds; any
    // failure returns false with error set.
    bool build()
    {
        if (!kav::OpenInstallRoot(ctx, &error))
            return false;
        kav::Transaction tx(ctx.db);
        if (!kav::bench::CreateBenchSheets(ctx, 10, 10, &error))
            return false;
        QSqlQuery q(ctx.db.sql());
        // The helper's strike rows are replaced by 40 per sheet: strikes 900 to 1090 in steps of
        // 10, each as a CE and a PE, with units cycling 25, 50, 75. For trade n = 301 the
        // statement gives kind CE, strike 900 + (1 % 20) * 10 = 910, units -25, price 10 + 301 % 7
        // = 10 and sheet number 301 % 300 = 1. Trades whose n % 300 matches no sheet are left out,
        // and the count check below catches that.
        const QString statements[] = {
            QStringLiteral("DELETE FROM TempSheets"),
            QStringLiteral("WITH RECURSIVE k(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM k WHERE n < 19) "
                           "INSERT INTO TempSheets (Strike, C_P, Units, Traded, Price, IV, Delta, Gamma, Sheet, "
                           "Symbol, ExpSort) SELECT 900.0 + n * 10, kind, 25 * (1 + n % 3), 12.5, 14.25, 20.0, "
                           "0.5, 0.001, Sheet, Symbol, ExpSort "
                           "FROM k, (SELECT 'CE' AS kind UNION ALL SELECT 'PE'), TempSheetList"),
            QStringLiteral("UPDATE TempSheetList SET Market = 1004, PriceDiff = 10, Days = 30, Future = 75, "
                           "Traded = 1001.5, Balance = 12000, Expense = 120"),
            // 50,000 trades: the sheet, kind and strike cycle, buys and sells alternate.
            QStringLiteral("WITH RECURSIVE t(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM t WHERE n < 49999), "
                           "s AS (SELECT Sheet, row_number() OVER (ORDER BY Sheet) - 1 AS i FROM TempSheetList) "
                           "INSERT INTO TempTrack (Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, DatedSort, "
                           "Sheet, Exchange) SELECT '10/12/2026', CASE n % 5 WHEN 0 THEN 'FUT' WHEN 1 THEN 'CE' "
                           "WHEN 2 THEN 'PE' WHEN 3 THEN 'CE' ELSE 'PE' END, "
                           "CASE n % 5 WHEN 0 THEN 0 ELSE 900 + ((n / 300) % 20) * 10 END, "
                           "CASE n % 2 WHEN 0 THEN 25 ELSE -25 END, 10 + n % 7, n + 1, '1', 20261210, s.Sheet, 'NSE' "
                           "FROM t JOIN s ON s.i = t.n % 300"),
        };
        // The first statement that fails stops the build with the database's error text.
        for (const QString &sql : statements)
            if (!q.exec(sql)) {
                error = q.lastError().text();
                return false;
            }
        // Exactly 50,000 rows prove that every trade found its sheet in the join.
        if (!q.exec(QStringLiteral("SELECT count(*) FROM TempTrack")) || !q.next() || q.value(0).toInt() != 50000) {
            error = QStringLiteral("the fixture does not hold 50,000 trades");
            return false;
        }
        return tx.commit();
    }
};

void BM_BuildNetPosition(benchmark::State &state)
{
    NetPositionFixture f;
    if (!f.build()) {
        state.SkipWithError(qPrintable(f.error));
        return;
    }
    for (auto _ : state) {
        // The range from 1 to 31 December takes in every trade, all dated 10 December.
        const kav::NetPositionBuild b =
            kav::BuildNetPosition(f.ctx, QStringLiteral("01/12/2026"), QStringLiteral("31/12/2026"), {});
        // A build that fails or yields no rows ends the benchmark with its error.
        if (!b.ok || b.rows == 0) {
            state.SkipWithError(qPrintable(QStringLiteral("build failed: %1").arg(b.error)));
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * 50000);
}
BENCHMARK(BM_BuildNetPosition)->Unit(benchmark::kMillisecond);

// The same build as the user runs it: OK clicked in the painted window over the month, the
// event loop running where the build yields, the grid filled. Prints the longest time the window
// neither answered nor painted its progress.
void BM_NetPositionWindow(benchmark::State &state)
{
    NetPositionFixture f;
    if (!f.build()) {
        state.SkipWithError(qPrintable(f.error));
        return;
    }
    f.ui.yields = true;
    kav::frmNetPosition window(f.ctx, nullptr);
    window.show();
    QApplication::processEvents();
    // The controls are looked up by object name; without the start date there is nothing to set,
    // so the run is skipped.
    auto *from = window.findChild<QDateEdit *>(QStringLiteral("DTPicker1"));
    if (!from) {
        state.SkipWithError("the window has no start date");
        return;
    }
    // The start is moved back to the 1st so the month's range holds the trades of the 10th.
    from->setDate(QDate(2026, 12, 1));
    kav::bench::StallMeter meter;
    // Paints of the Panel1 label are counted, the progress the window shows while it builds.
    meter.countPaints(window.findChild<QLabel *>(QStringLiteral("Panel1")));
    auto *ok = window.findChild<QPushButton *>(QStringLiteral("cmdOK"));
    for (auto _ : state) {
        meter.start();
        ok->click();
        meter.stop();
    }
    QSqlQuery q(f.ctx.db.sql());
    // After the clicks, the NetPosition table must hold rows, or no build took place.
    if (!q.exec(QStringLiteral("SELECT count(*) FROM NetPosition")) || !q.next() || q.value(0).toInt() == 0)
        state.SkipWithError("no net position was built");
    state.SetItemsProcessed(state.iterations() * 50000);
    state.counters["longest_stall_ms"] = meter.longestMs();
}
BENCHMARK(BM_NetPositionWindow)->Unit(benchmark::kMillisecond);

// TempSheet prepared, the body written, laid out into pages and printed to a PDF.
void BM_RenderSheetReportAllSheets(benchmark::State &state)
{
    NetPositionFixture f;
    if (!f.build()) {
        state.SkipWithError(qPrintable(f.error));
        return;
    }
    // One PDF path in the temporary folder is written over by every iteration.
    const QString pdf = f.dir.filePath(QStringLiteral("report.pdf"));
    for (auto _ : state) {
        const kav::ReportBuild built = kav::PrepareReport(f.ctx, kav::ReportKind::SheetReport, {}, {});
        kav::ReportDocument doc(built, {QStringLiteral("Sheet Report"), QStringLiteral("dealer"), f.clock.now(),
                                        QStringLiteral("Varnex : Sheet Report")},
                                false);
        QString error;
        // The build's error and the save's error are joined, so whichever step failed gives the
        // message.
        if (!built.ok || !doc.savePdf(pdf, &error)) {
            state.SkipWithError(qPrintable(built.error + error));
            return;
        }
    }
    // Each iteration counts as 300 items, one for each sheet the report covers.
    state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_RenderSheetReportAllSheets)->Unit(benchmark::kMillisecond);

} // namespace
