// Deleting three hand-typed trades in the trade history window while it lists every trade of
// every sheet ("ALL", 60,022 rows): the reversals, the revaluation of their sheets and the list
// shown again. Target: well under a second, the window answering all the while.
#include "analysis/ui/frmTrack.h"
#include "book/booking.h"
#include "book/charges.h"
#include "book/revaluation.h"
#include "book/sheets.h"
#include "core/context.h"
#include "core/ui/flexgrid.h"
#include "import/tradeimport.h"
#include "support/benchimport.h"
#include "support/benchroot.h"
#include "support/benchsheets.h"
#include "support/stallmeter.h"

#include <QApplication>
#include <QComboBox>
#include <QSqlQuery>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

constexpr int kExchangeTrades = 60000;
constexpr int kHandTrades = 22;
// Trades ticked and deleted per iteration; each pass must take exactly this many rows out of the
// grid.
constexpr int kTicked = 3;

// The refresh after the delete as the program runs it: each sheet that lost trades is revalued.
class Revaluing : public kav::bench::HeadlessImport {
public:
    explicit Revaluing(kav::SheetRevaluation &revaluation) : m_revaluation(revaluation) {}
    // Forwards the refresh to the real revaluation, so the sheets that lost trades are revalued
    // inside the timed delete, where HeadlessImport's refresh just returns true.
    bool RefreshFlexGridscommon(const QString &sheet, QString *error = nullptr) override
    {
        return m_revaluation.RefreshFlexGridscommon(sheet, error);
    }
    // Reports one sheet window open, where HeadlessImport reports none.
    int openSheetWindows() override { return 1; }

private:
    kav::SheetRevaluation &m_revaluation;
};

// Members are destroyed in reverse order, so imp goes before hooks, revaluation and engine, and
// root with its database goes last; each object outlives those built on it.
struct TrackFixture {
    kav::bench::BenchRoot root;
    std::unique_ptr<kav::SheetBook> sheets;
    kav::ChargesInForce charges;
    std::unique_ptr<kav::BookingEngine> engine;
    std::unique_ptr<kav::SheetRevaluation> revaluation;
    std::unique_ptr<Revaluing> hooks;
    std::unique_ptr<kav::TradeImport> imp;
    QStringList ids;
    // Counts hand-typed trades across every call, so each new one gets a distinct number, sheet
    // and time.
    int handNumber = 0;
    QString error;

    bool build(benchmark::State &state)
    {
        if (!root.open(state))
            return false;
        kav::AppContext &ctx = root.ctx;
        // Lets the event loop turn where the engines yield, which is what the stall meter sees.
        root.ui.yields = true;
        sheets = std::make_unique<kav::SheetBook>(ctx);
        charges.ChangeCharges(ctx.db, 20261214, nullptr);
        engine = std::make_unique<kav::BookingEngine>(ctx, *sheets, charges);
        revaluation = std::make_unique<kav::SheetRevaluation>(ctx, charges);
        hooks = std::make_unique<Revaluing>(*revaluation);
        imp = std::make_unique<kav::TradeImport>(ctx, *sheets, *engine, *hooks, *hooks);
        // 100 symbols with three expiries each gives 300 sheets, 4 strike rows each side of 1000,
        // 50 apart.
        if (!kav::bench::CreateBenchSheets(ctx, 4, 50, &error))
            return false;
        QSqlQuery q(ctx.db.sql());
        // Creation order keeps ids stable, so ids.first() opens the same sheet each run.
        if (!q.exec(QStringLiteral("SELECT Sheet FROM TempSheetList ORDER BY rowid")))
            return false;
        while (q.next())
            ids << q.value(0).toString();
        return addExchangeTrades() && addHandTrades(kHandTrades);
    }

    // A month of exchange trades over every sheet, as loads leave them in the history.
    bool addExchangeTrades()
    {
        kav::AppContext &ctx = root.ctx;
        kav::Transaction tx(ctx.db);
        QSqlQuery q(ctx.db.sql());
        q.prepare(QStringLiteral("INSERT INTO TempTrack (Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, Timed, "
                                 "DatedSort, Units_CF, Sheet, Exchange, Charge) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 'NFO', 1.5)"));
        for (int i = 0; i < kExchangeTrades; ++i) {
            // Days cycle over the first 14 of December: i = 20 gives 1 Dec + 6 = 7 Dec.
            const QDate day = QDate(2026, 12, 1).addDays(i % 14);
            // Every third row is a future; the rest alternate CE for odd i and PE for even. For i
            // = 7: CE, strike 900 + 50*2 = 1000, 32 units, price 17.
            const bool future = i % 3 == 0;
            q.addBindValue(day.toString(QStringLiteral("dd/MM/yyyy")));
            q.addBindValue(future ? QStringLiteral("FUT") : (i % 2 ? QStringLiteral("CE") : QStringLiteral("PE")));
            q.addBindValue(future ? 0.0 : 900.0 + 50 * (i % 5));
            // Every fourth row is a sell.
            q.addBindValue((i % 4 == 0 ? -1 : 1) * (25 + i % 50));
            q.addBindValue(future ? 1000.0 + i % 7 : 10.0 + i % 9);
            q.addBindValue(qint64(100000 + i));
            q.addBindValue(QString::number(500000 + i));
            // 22,500 seconds is 6 h 15 min, so times run from 09:15:00 to 15:29:59.
            const QDateTime timed(day, QTime(9, 15).addSecs(i % 22500));
            q.addBindValue(timed.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            // Sortable yyyymmdd form, e.g. 7 Dec 2026 gives 20261207.
            q.addBindValue(day.year() * 10000 + day.month() * 100 + day.day());
            // Round-robin over 300 sheets puts 200 exchange trades on each.
            q.addBindValue(ids[i % ids.size()]);
            if (!q.exec()) {
                error = QStringLiteral("cannot add the exchange trades");
                return false;
            }
        }
        return tx.commit();
    }

    // Hand-typed trades booked through the engine, as the manual trade window books them.
    bool addHandTrades(int count)
    {
        kav::Transaction tx(root.ctx.db);
        for (int i = 0; i < count; ++i) {
            ++handNumber;
            // Multiplying by 37 scatters hand trades over the sheets: numbers 1, 2, 3 land on
            // sheets 37, 74, 111.
            const QString &sheet = ids[(handNumber * 37) % ids.size()];
            // Day is 1 + handNumber % 14 and minute handNumber % 60; number 3 gives "04/12/2026
            // 11:03:00".
            const QString timed = QStringLiteral("%1/12/2026 11:%2:00")
                                      .arg(1 + handNumber % 14, 2, 10, QLatin1Char('0'))
                                      .arg(handNumber % 60, 2, 10, QLatin1Char('0'));
            const QString number = QString::number(handNumber);
            // Odd numbers book a future of 50 at 1001, even ones a 1000 CE of 25 at 12.5.
            const bool booked =
                handNumber % 2 ? engine->ModifyFuture(sheet, 50, 1001, 0, number, timed, true, true, "NFO")
                               : engine->ModifyOption(sheet, 1000, "CE", 25, 12.5, 0, number, timed, true, true, "NFO");
            if (!booked) {
                error = QStringLiteral("a hand-typed trade was refused");
                return false;
            }
        }
        return tx.commit();
    }
};

// Ticks `count` hand-typed trades of the grid, as the user clicks their boxes.
int tickHandTrades(kav::FlexGrid &grid, int count)
{
    // Starts below the header row and ticks rows whose column 6 reads "0"; returns fewer than
    // count when too few such rows remain.
    int ticked = 0;
    for (int r = 1; r < grid.rows() && ticked < count; ++r) {
        if (grid.textMatrix(r, 6) == QLatin1String("0")) {
            grid.setTextMatrix(r, 0, QStringLiteral("1"));
            ++ticked;
        }
    }
    return ticked;
}

void BM_TrackDeleteAmongAll(benchmark::State &state)
{
    TrackFixture f;
    if (!f.build(state)) {
        if (!f.error.isEmpty())
            state.SkipWithError(qPrintable(f.error));
        return;
    }
    QWidget owner;
    kav::frmTrack *window = kav::ShowTrack(*f.imp, f.ids.first(), &owner);
    if (!window || !QTest::qWaitForWindowExposed(window)) {
        state.SkipWithError("the trade history window did not open");
        return;
    }
    auto *view = window->findChild<QComboBox *>(QStringLiteral("comView"));
    // setCurrentIndex alone does not emit activated, so the signal is sent by hand as a user's
    // pick would send it.
    view->setCurrentIndex(view->findText(QStringLiteral("ALL")));
    emit view->activated(view->currentIndex());
    auto *sheet = window->findChild<QComboBox *>(QStringLiteral("comSheet"));
    sheet->setCurrentIndex(0);
    emit sheet->activated(0);
    // The grid counts one header row, so listing every trade means 1 + 60,000 exchange rows + 22
    // hand-typed rows = 60,023 rows, the figure checked before timing starts.
    if (window->grid()->rows() != 1 + kExchangeTrades + kHandTrades) {
        state.SkipWithError("the window does not list every trade");
        return;
    }
    double longestStall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Refills hand-typed trades, untimed, once fewer than three would remain; with three
        // iterations the grid goes 22, 19, 16 hand rows, so this only matters for longer runs.
        if (window->grid()->rows() < 1 + kExchangeTrades + kTicked) {
            f.addHandTrades(kHandTrades);
            window->cmdOK_Click();
        }
        const int rowsBefore = window->grid()->rows();
        if (tickHandTrades(*window->grid(), kTicked) != kTicked) {
            state.SkipWithError("too few hand-typed trades to tick");
            return;
        }
        // Drains pending events first, so earlier repaints count neither as timed work nor as a
        // stall.
        QApplication::processEvents();
        kav::bench::StallMeter meter;
        meter.start();
        state.ResumeTiming();
        // The timed span is the delete plus one event pass for the repaint.
        window->cmdDelete_Click();
        QApplication::processEvents(); // the repaint
        state.PauseTiming();
        meter.stop();
        // Keeps the worst stall over all iterations.
        longestStall = std::max(longestStall, meter.longestMs());
        if (window->grid()->rows() != rowsBefore - kTicked) {
            state.SkipWithError("the delete did not take the three trades out of the list");
            return;
        }
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longestStall;
    // Items are the deleted trades: iterations times three.
    state.SetItemsProcessed(state.iterations() * kTicked);
    window->close();
}
BENCHMARK(BM_TrackDeleteAmongAll)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
