// Refilling the portfolio list of 300 working sheets (figures, lot-size divisions, formats,
// symbol subtotals and the grand total), as every change of sheets does.
#include "book/charges.h"
#include "book/revaluation.h"
#include "book/sheets.h"
#include "core/context.h"
#include "core/ui/flexgrid.h"
#include "shell/session.h"
#include "shell/ui/portfoliolistwindow.h"
#include "store/installroot.h"
#include "support/benchsheets.h"

#include <QApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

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

} // namespace
