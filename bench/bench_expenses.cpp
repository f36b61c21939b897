// The expense report over every sheet, "Set To Main Screen" and the delivery marking: 300 sheets
// (100 symbols of three expiries) with 100,000 trades of futures, options and equity over 20 days,
// and where a benchmark's arguments say so a big day's 501 sheets (167 symbols) with 1,000,000.
#include "book/charges.h"
#include "book/revaluation.h"
#include "book/sheets.h"
#include "core/context.h"
#include "core/ui/flexgrid.h"
#include "expiry/chargeeditor.h"
#include "expiry/deliverymarking.h"
#include "expiry/expensereport.h"
#include "expiry/ui/frmExpense.h"
#include "store/schema.h"
#include "store/scriptmaster.h"
#include "support/benchroot.h"
#include "support/stallmeter.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct ExpenseHistory {
    kav::bench::BenchRoot root;
    kav::ChargesInForce charges;
    bool ready = false;

    // `symbols` of three sheets each, `trades` history rows.
    explicit ExpenseHistory(benchmark::State &state, int symbols = 100, int trades = 100000)
    {
        if (!root.open(state))
            return;
        kav::AppContext &ctx = root.ctx;
        charges.setCell(0, kav::storedRates(kav::defaultShownRates()));
        kav::SheetBook book(ctx);
        const QDate expiries[3] = {QDate(2026, 12, 31), QDate(2027, 1, 28), QDate(2027, 2, 25)};
        QStringList sheets;
        kav::Transaction tx(ctx.db);
        for (int s = 0; s < symbols; ++s) {
            kav::InsertScriptMaster(ctx.db, QStringLiteral("SYM%1").arg(s), 50, 3, 0, 0, 0);
            for (const QDate &d : expiries) {
                kav::NewSheet n;
                n.symbol = QStringLiteral("SYM%1").arg(s);
                n.sheet = kav::MakeSheetId(n.symbol, d);
                n.expiry = d.toString(QStringLiteral("dd/MM/yyyy"));
                n.createdOn = QStringLiteral("01/12/2026");
                n.expSort = d.year() * 10000 + d.month() * 100 + d.day();
                n.middle = 1000;
                n.callIV = 20;
                n.putIV = 22;
                book.CreateSheetRows(n);
                sheets << n.sheet;
            }
        }
        kav::RowInserter track(ctx.db, kav::schema::table(QStringLiteral("TempTrack")));
        const char *const kinds[] = {"FUT", "CE", "PE", "EQ"};
        for (int i = 0; i < trades; ++i) {
            const QDate day = QDate(2026, 11, 20).addDays(i % 20);
            const QString fo = QLatin1String(kinds[(i / 7) % 4]);
            const int units = (i % 3 == 0 ? -1 : 1) * (25 + 25 * (i % 5));
            const double strike = fo == QLatin1String("CE") || fo == QLatin1String("PE") ? 900 + 50 * (i % 5) : 0;
            track.insert({day.toString(QStringLiteral("dd/MM/yyyy")), fo, strike, units, 100.0 + i % 40, double(i + 1),
                          QString::number(i + 1), QDateTime(day, QTime(10, 0)),
                          day.year() * 10000 + day.month() * 100 + day.day(), 0, sheets[i % sheets.size()],
                          i % 11 == 0 ? QStringLiteral("MCX") : QStringLiteral("NSE"), 1.5});
        }
        tx.commit();
        ready = true;
    }
};

} // namespace

// Arguments: symbols (three sheets each) and history rows.
static void BM_CalcExpenseReportAll(benchmark::State &state)
{
    ExpenseHistory h(state, int(state.range(0)), int(state.range(1)));
    if (!h.ready)
        return;
    for (auto _ : state) {
        const kav::ExpenseReport r = kav::CalcExpenseReport(h.root.ctx, h.charges, QStringLiteral("ALL"),
                                                            QStringLiteral("ALL"), false, QDate(2026, 10, 29),
                                                            QDate(2026, 11, 26), QDate(2026, 12, 31));
        benchmark::DoNotOptimize(r.sums);
        if (!r.ok)
            state.SkipWithError(qPrintable(r.error));
    }
}
BENCHMARK(BM_CalcExpenseReportAll)->Unit(benchmark::kMillisecond)->Iterations(3)->Args({100, 100000})->Args({167, 1000000});

// The expense window's OK over every sheet as the user waits for it: the report, its boxes and its
// grid of every run (tens of thousands of rows over 20 days). Arguments as above.
static void BM_ExpenseWindowAll(benchmark::State &state)
{
    ExpenseHistory h(state, int(state.range(0)), int(state.range(1)));
    if (!h.ready)
        return;
    kav::ExpenseWindowLink link;
    link.activeSheet = [] { return QString(); };
    kav::SheetRevaluation revaluation(h.root.ctx, h.charges);
    kav::frmExpense window(h.root.ctx, h.charges, revaluation, link);
    window.Form_Load();
    window.show();
    QApplication::processEvents();
    auto *ok = window.findChild<QPushButton *>(QStringLiteral("cmdOK"));
    h.root.ui.yields = true;
    kav::bench::StallMeter meter;
    meter.countPaints(window.findChild<QLabel *>(QStringLiteral("panel1")));
    for (auto _ : state) {
        meter.start();
        ok->click();
        QApplication::processEvents(); // the figures paint
        meter.stop();
    }
    // The longest time the window neither answered nor painted its progress.
    state.counters["longest_stall_ms"] = meter.longestMs();
    state.counters["grid_rows"] = window.grid()->rows();
}
BENCHMARK(BM_ExpenseWindowAll)->Unit(benchmark::kMillisecond)->Iterations(3)->Args({100, 100000})->Args({167, 1000000});

static void BM_MarkCarryFwUnitsAll(benchmark::State &state)
{
    ExpenseHistory h(state);
    if (!h.ready)
        return;
    for (auto _ : state) {
        QString why;
        if (!kav::MarkCarryFwUnits(h.root.ctx, QStringLiteral("(ALL)"), QStringLiteral("(ALL)"),
                                   QStringLiteral("ALL"), QStringLiteral("0"), QStringLiteral("99999999"), {}, {},
                                   &why))
            state.SkipWithError(qPrintable(why));
        // The next pass starts from unmarked trades again.
        state.PauseTiming();
        h.root.ctx.db.exec(QStringLiteral("UPDATE TempTrack SET Units_CF = 0"));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MarkCarryFwUnitsAll)->Unit(benchmark::kMillisecond)->Iterations(3);

// "Set To Main Screen" as the user runs it: the expense window open and painted, the question
// answered Yes, every sheet's four expense columns and every trade's charge written, the sheets
// that changed revalued (all of them the first time), the last sheet chosen at the end.
// Arguments as above.
static void BM_SetToMainScreen(benchmark::State &state)
{
    ExpenseHistory h(state, int(state.range(0)), int(state.range(1)));
    if (!h.ready)
        return;
    h.root.ui.agree = true;
    const QString shown = QStringLiteral("SYM0|31-Dec-2026");
    int refreshes = 0;
    kav::ExpenseWindowLink link;
    link.activeSheet = [] { return QString(); };
    link.shownSheet = [&] { return shown; };
    link.refreshShownSheet = [&] { ++refreshes; };
    kav::SheetRevaluation revaluation(h.root.ctx, h.charges);
    kav::frmExpense window(h.root.ctx, h.charges, revaluation, link);
    window.Form_Load();
    window.show();
    QApplication::processEvents();
    window.repaint();
    auto *set = window.findChild<QPushButton *>(QStringLiteral("cmdSetToMainScreen"));
    h.root.ui.yields = true;
    kav::bench::StallMeter meter;
    meter.countPaints(window.findChild<QLabel *>(QStringLiteral("panel1")));
    for (auto _ : state) {
        meter.start();
        set->click();
        meter.stop();
        if (window.sheetList()->currentIndex() != window.sheetList()->count() - 1)
            state.SkipWithError("the last sheet is not chosen: the command did not finish");
    }
    state.counters["sheets"] = double(window.sheetList()->count() - 1);
    state.counters["refreshes"] = refreshes;
    // The longest time the window neither answered nor painted its progress.
    state.counters["longest_stall_ms"] = meter.longestMs();
}
BENCHMARK(BM_SetToMainScreen)->Unit(benchmark::kMillisecond)->Iterations(3)->Args({100, 100000})->Args({167, 1000000});
