// F8 in the whole program: the day's NSE futures-and-options file loaded through the path list,
// the dispatcher, the sheets made as their trades come and the refresh of the windows, with the
// main window and its sheet window open. A big day: 1,000,000 lines over 501 sheets (NIFTY,
// BANKNIFTY, FINNIFTY and 164 stocks, three expiries each, strikes 40 apart), made by the load;
// and a tenth of it. Counters: the sheets made, the trades booked and the longest time the window
// could not answer.
#include "support/benchimport.h"
#include "support/benchwholeprogram.h"
#include "support/stallmeter.h"

#include <QFile>
#include <QSqlQuery>

namespace {

constexpr int kStocks = 164;
const char *const kExpiries[] = {"29DEC2026", "26JAN2027", "23FEB2027"};

QString symbolOf(int s)
{
    switch (s) {
    case 0: return QStringLiteral("NIFTY");
    case 1: return QStringLiteral("BANKNIFTY");
    case 2: return QStringLiteral("FINNIFTY");
    default: return QStringLiteral("STK%1").arg(s - 3, 3, 10, QLatin1Char('0'));
    }
}

// Trade i of n: sheet i % 501, two in five futures, the options on five strikes 40 apart.
QByteArray tradeLine(int i, int n)
{
    const int sheets = (kStocks + 3) * 3;
    const int sheet = i % sheets;
    const int s = sheet / 3;
    const bool index = s < 3;
    const bool future = i % 5 < 2;
    const QString time = QStringLiteral("14/12/2026 ") + kav::bench::spreadTimeOfDay(i, n);
    const QString instrument = future ? (index ? QStringLiteral("FUTIDX") : QStringLiteral("FUTSTK"))
                                      : (index ? QStringLiteral("OPTIDX") : QStringLiteral("OPTSTK"));
    return kav::bench::nseFoLine(i, instrument, symbolOf(s), QLatin1String(kExpiries[sheet % 3]), future, 40, time);
}

bool writeDay(const QString &file, int lines)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray piece;
    for (int i = 0; i < lines; ++i) {
        piece += tradeLine(i, lines);
        if (piece.size() >= (1 << 20) || i + 1 == lines) {
            if (f.write(piece) != piece.size())
                return false;
            piece.clear();
        }
    }
    return true;
}

qint64 count(kav::AppContext &ctx, const char *sql)
{
    QSqlQuery q(ctx.db.sql());
    return q.exec(QLatin1String(sql)) && q.next() ? q.value(0).toLongLong() : -1;
}

void BM_F8LoadInTheProgram(benchmark::State &state)
{
    const int lines = int(state.range(0));
    kav::bench::WholeProgram p;
    if (!p.start(state))
        return;
    p.root.ctx.settings.intAutoCreatePortfolio = 1;
    if (!writeDay(p.f8File(), lines)) {
        state.SkipWithError("cannot write the trade file");
        return;
    }
    kav::bench::StallMeter meter;
    for (auto _ : state) {
        meter.start();
        p.pressF8();
        QCoreApplication::processEvents();
        meter.stop();
    }
    const qint64 booked = count(p.root.ctx, "SELECT count(*) FROM TempTrack");
    state.counters["sheets"] = double(count(p.root.ctx, "SELECT count(*) FROM TempSheetList"));
    state.counters["booked"] = double(booked);
    state.counters["longest_stall_ms"] = meter.longestMs();
    if (booked != lines)
        state.SkipWithError("not every trade was booked");
    state.SetItemsProcessed(lines);
}
BENCHMARK(BM_F8LoadInTheProgram)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
