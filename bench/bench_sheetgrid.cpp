// Refilling the strike grid of a sheet with 200 open strike rows from the working tables, as
// every summary of the shown sheet does.
#include "book/sheets.h"
#include "core/context.h"
#include "core/ui/flexgrid.h"
#include "shell/ui/frmSheetList.h"
#include "store/installroot.h"
#include "store/symbolmaps.h"

#include <QApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Members initialise in declaration order, so dir, clock and ui exist before ctx is built from
// them; the clock is fixed at 14 Dec 2026 10:00.
struct SheetFixture {
    QTemporaryDir dir;
    kav::FixedClock clock{QDateTime(QDate(2026, 12, 14), QTime(10, 0))};
    kav::SilentUserInterface ui;
    kav::AppContext ctx{kav::InstallPaths(dir.path()), clock, ui};
    kav::SymbolMaps maps;
    QString error;

    // 100 strikes, a call and a put each, every row with a position and stored Greeks.
    bool build()
    {
        // On any failure build returns false with error filled where the called function sets it,
        // and the benchmark reports it through SkipWithError.
        if (!kav::OpenInstallRoot(ctx, &error))
            return false;
        kav::SheetBook book(ctx);
        kav::NewSheet s;
        s.symbol = QStringLiteral("NIFTY");
        s.sheet = kav::MakeSheetId(s.symbol, QDate(2026, 12, 29));
        s.expiry = QStringLiteral("29/12/2026");
        s.createdOn = QStringLiteral("01/12/2026");
        s.expSort = 20261229;
        s.middle = 24000;
        if (!book.CreateSheetRows(s, &error))
            return false;
        kav::Transaction tx(ctx.db);
        // Strikes run from 22000 to 26950 in steps of 50, each as CE and PE: 200 rows.
        for (int i = 0; i < 100; ++i)
            for (const char *kind : {"CE", "PE"})
                if (!book.AddStrikeRow(ctx.db, QStringLiteral("TempSheets"), s.sheet, 22000 + 50 * i,
                                       QLatin1String(kind), 15, &error))
                    return false;
        QSqlQuery q(ctx.db.sql());
        // Units come from the strike: 22000 % 7 = 6 gives (6 - 3) * 75 + 25 = 250, and 22050 % 7 =
        // 0 gives -200; no remainder makes the result zero, so every strike row holds a position.
        if (!q.exec(QStringLiteral("UPDATE TempSheets SET Units = (CAST(Strike AS INTEGER) % 7 - 3) * 75 + 25, "
                                   "Traded = 101.25, Price = 98.5, IV = 15.5, Delta = 48.2, Gamma = 0.0812, "
                                   "Theta = -3.25, Vega = 12.5, DVal = 0.482 * Units, GVal = 0.0812 * Units, "
                                   "TVal = -3.25 * Units, VVal = 0.125 * Units WHERE Strike > 0")))
            return false;
        // The commit result is returned, so a failed commit also skips the benchmark.
        return tx.commit();
    }
};

void BM_RefillStrikeGrid(benchmark::State &state)
{
    SheetFixture f;
    if (!f.build()) {
        state.SkipWithError(qPrintable(f.error));
        return;
    }
    kav::frmSheetList window(f.ctx, f.maps);
    window.resize(1366, 700);
    // Form_Load opens the sheet before timing, so the loop measures refills only.
    window.Form_Load();
    // 201 is the 200 strike rows plus one further grid row; any other count means the sheet did
    // not load as built.
    if (window.grid()->rows() != 201) {
        state.SkipWithError("the sheet did not open with 200 rows");
        return;
    }
    for (auto _ : state) {
        window.CheckMiniMax();
        // Processing events inside the timed loop includes the repaint in each measurement.
        QApplication::processEvents(); // the repaint
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_RefillStrikeGrid)->Unit(benchmark::kMillisecond);

// The same with the per-contract boxes and the box colours, as the refresh does it.
void BM_RefreshShownSheet(benchmark::State &state)
{
    // This benchmark builds its own fixture, so it shares no database with the refill benchmark.
    SheetFixture f;
    if (!f.build()) {
        state.SkipWithError(qPrintable(f.error));
        return;
    }
    kav::frmSheetList window(f.ctx, f.maps);
    window.resize(1366, 700);
    window.Form_Load();
    for (auto _ : state) {
        // Set on every iteration so each timed call runs with the flag true, whatever
        // RefreshFlexGrids leaves it at.
        window.state().boolRefreshMainForm = true;
        window.RefreshFlexGrids();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_RefreshShownSheet)->Unit(benchmark::kMillisecond);

} // namespace
