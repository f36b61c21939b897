// Loading a pravixV2 position file end to end: 20,000 rows over 50 symbols, futures and options
// of the series with both sides and a carry forward, each row booked as a buy and a sell.
#include "import/positionfile.h"
#include "import/ui/frmLoadPositionFile.h"
#include "support/benchimport.h"
#include "support/stallmeter.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

constexpr int kRows = 20000;
constexpr int kSymbols = 50;

// 20 fields: dealer 1, segment 2, contract 3, carry forward 4/6, buy 7/9, sell 10/12, price 16.
QByteArray pravixV2Line(int i)
{
    const QString symbol = QStringLiteral("SYM%1").arg(i % kSymbols, 2, 10, QLatin1Char('0'));
    const bool future = i % 4 == 0;
    const QString contract = future ? QStringLiteral("FUTSTK %1 29DEC2026").arg(symbol)
                                    : QStringLiteral("OPTSTK %1 %2 29DEC2026 %3")
                                          .arg(i % 2 ? QStringLiteral("CE") : QStringLiteral("PE"), symbol)
                                          .arg(1000 + 50 * (i % 7));
    const int bq = 10 * (1 + i % 5), sq = 10 * (i % 3);
    return QStringLiteral("1,D1,NSE_FO,%1,%2,0,%3,%4,0,%5,%6,0,%7,0,0,0,%8,0,0,0\r\n")
        .arg(contract)
        .arg(i % 6 == 0 ? 5 : 0)
        .arg(i % 6 == 0 ? 500 : 0)
        .arg(bq)
        .arg(bq * 101)
        .arg(sq)
        .arg(sq * 99)
        .arg(100)
        .toLatin1();
}

void BM_LoadPravixV2PositionFile(benchmark::State &state)
{
    kav::bench::ImportBench b;
    if (!b.open(state, QStringLiteral("NETPOS.csv"), pravixV2Line, kRows))
        return;
    kav::PositionFileLoad load(*b.imp);
    load.txtFilePathPRN = b.file;
    load.txtDealer = QStringLiteral("D1");
    for (auto _ : state)
        load.LoadPravixV2(); // the sheets are made by the load
    if (b.booked() < kRows)
        state.SkipWithError("not every row was booked");
    state.SetItemsProcessed(kRows);
}
BENCHMARK(BM_LoadPravixV2PositionFile)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same load as the user runs it: Load clicked in the painted window, the event loop running
// where the load yields. Prints the longest time the window neither answered nor painted its
// progress.
void BM_LoadPravixV2PositionFileInWindow(benchmark::State &state)
{
    kav::bench::ImportBench b;
    if (!b.open(state, QStringLiteral("NETPOS.csv"), pravixV2Line, kRows))
        return;
    b.root.ui.yields = true;
    kav::frmLoadPositionFile window(*b.imp);
    window.findChild<QListWidget *>(QStringLiteral("lstFormat"))->setCurrentRow(3);
    window.findChild<QLineEdit *>(QStringLiteral("txtFilePathPRN"))->setText(b.file);
    window.findChild<QLineEdit *>(QStringLiteral("txtDealer"))->setText(QStringLiteral("D1"));
    window.show();
    QApplication::processEvents();
    kav::bench::StallMeter meter;
    meter.countPaints(window.findChild<QLabel *>(QStringLiteral("Panel1")));
    auto *load = window.findChild<QPushButton *>(QStringLiteral("cmdLoad"));
    for (auto _ : state) {
        meter.start();
        load->click();
        meter.stop();
    }
    if (b.booked() < kRows)
        state.SkipWithError("not every row was booked");
    state.SetItemsProcessed(kRows);
    state.counters["longest_stall_ms"] = meter.longestMs();
}
BENCHMARK(BM_LoadPravixV2PositionFileInWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
