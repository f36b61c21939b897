// The SPAN position files: the working book's (300 sheets of 80 open strikes, target 100 ms) and
// the triplets' (30,000 triplets, target 2 s); the read of the triplets' output as the window sees it.
#include "core/context.h"
#include "expiry/spancalculator.h"
#include "expiry/spanfiles.h"
#include "expiry/triplets.h"
#include "store/schema.h"
#include "support/benchroot.h"
#include "support/stallmeter.h"

#include <QFile>

#include <benchmark/benchmark.h>

// Fills the book's two temporary tables in one commit, then times CreateSpanPosFile over them.
// Each iteration builds a fresh output buffer.
static void BM_SpanPositionFile(benchmark::State &state)
{
    kav::bench::BenchRoot root;
    if (!root.open(state))
        return;
    kav::AppContext &ctx = root.ctx;
    // 300 sheets of 80 strikes gives 24,000 TempSheets rows, which is also the item count of one
    // iteration.
    const int sheets = 300, strikes = 80;
    {
        // The block closes the transaction and both inserters before timing begins, so every row
        // is committed when the loop reads them.
        kav::Transaction tx(ctx.db);
        kav::RowInserter list(ctx.db, kav::schema::table(QStringLiteral("TempSheetList")));
        kav::RowInserter rows(ctx.db, kav::schema::table(QStringLiteral("TempSheets")));
        const QStringList months = {"31/12/2026", "28/01/2027", "25/02/2027"};
        const QList<int> sorts = {20261231, 20270128, 20270225};
        for (int s = 0; s < sheets; ++s) {
            // s / 3 gives each symbol three consecutive sheets, one per month, so 100 symbols
            // result; s = 7 gives SYM2 with month index 1 and sheet "SYM2|1".
            const QString symbol = QStringLiteral("SYM%1").arg(s / 3);
            const QString sheet = symbol + QStringLiteral("|%1").arg(s % 3);
            // The row is sized from the schema's column count, so every column not set below stays
            // a null QVariant.
            QVariantList row(kav::schema::table(QStringLiteral("TempSheetList")).columns.size());
            row[0] = sheet;
            row[12] = 50;      // Future
            row[14] = 100;     // Equity
            // Months and sort keys share the index s % 3, so each date string keeps its matching
            // numeric sort key.
            row[27] = months[s % 3];
            row[38] = symbol;
            row[39] = sorts[s % 3];
            list.insert(row);
            for (int k = 0; k < strikes; ++k) {
                QVariantList r(kav::schema::table(QStringLiteral("TempSheets")).columns.size());
                // k / 2 pairs the strikes: k = 0 and 1 both get 1000, as CE then PE, and k = 79
                // gets 1390. Quantities run from 25 to 2000.
                r[0] = 1000 + 10 * (k / 2);
                r[1] = k % 2 ? QStringLiteral("PE") : QStringLiteral("CE");
                r[2] = 25 * (k + 1);
                // Column 18 ties each strike row to its sheet through the same sheet string
                // written in column 0 of TempSheetList.
                r[18] = sheet;
                rows.insert(r);
            }
        }
        tx.commit();
    }
    // Only the last iteration's size is kept and reported.
    qint64 bytes = 0;
    for (auto _ : state) {
        QByteArray out;
        // A failed write stops the loop with an error, so a broken run is not timed as a fast one.
        if (!kav::CreateSpanPosFile(ctx.db, ctx.clock.today(), &out)) {
            state.SkipWithError("the position file was not written");
            break;
        }
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["bytes"] = double(bytes);
    // Items per iteration are 300 × 80 = 24,000.
    state.SetItemsProcessed(state.iterations() * sheets * strikes);
}
BENCHMARK(BM_SpanPositionFile)->Unit(benchmark::kMillisecond);

namespace {

// 600 futures of 50 strikes each: 30,000 triplets, formed from a contract file as the command does.
struct ThirtyThousandTriplets {
    bool prepare(benchmark::State &state);
    kav::bench::BenchRoot root;
    kav::SpanCalculatorUse calculator;
    // Members are built in declaration order, so root and calculator exist before triplets takes
    // references to them; reordering these fields would hand it unbuilt objects.
    kav::TripletMargins triplets{root.ctx, calculator};
};

// Opens the root, writes a contract file, and forms the triplets from it. The count must come out
// exactly 30,000. On any failure it marks the benchmark skipped and returns false, and the callers
// then return before timing.
bool ThirtyThousandTriplets::prepare(benchmark::State &state)
{
    if (!root.open(state))
        return false;
    // The file starts with one header line ahead of the contract lines.
    QStringList lines{QStringLiteral("header")};
    auto line = [](const QString &instrument, const QString &symbol, int strike, const QString &type,
                   const QString &name) {
        // Eighty empty fields joined by '|' make 79 separators; only the fields set below carry
        // values.
        QStringList f(80);
        f[2] = instrument;
        f[3] = symbol;
        f[6] = QStringLiteral("1482969600");
        f[7] = QString::number(strike);
        f[8] = type;
        f[30] = QStringLiteral("50");
        f[53] = name;
        return f.join(u'|');
    };
    for (int u = 0; u < 600; ++u) {
        const QString symbol = QStringLiteral("SYM%1").arg(u);
        // Per symbol there is one future line with strike -1 and type "XX", plus 100 option lines,
        // so the file holds 600 × 101 = 60,600 contract lines after the header.
        lines << line(QStringLiteral("FUTSTK"), symbol, -1, QStringLiteral("XX"), symbol + QStringLiteral("FUT"));
        // Strikes run 10,000 to 500,000, each as a CE and a PE.
        for (int k = 0; k < 50; ++k)
            for (const char *t : {"CE", "PE"})
                lines << line(QStringLiteral("OPTSTK"), symbol, 10000 * (k + 1), QLatin1String(t),
                              symbol + QString::number(k) + QLatin1String(t));
    }
    const QString path = root.dir.filePath(QStringLiteral("contract.txt"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        state.SkipWithError("cannot write the contract file");
        return false;
    }
    // Every line, the last included, ends with CRLF, and the text is written as Latin-1.
    f.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
    f.close();
    // 600 symbols × 50 strikes must give exactly 30,000 triplets; any other count skips the
    // benchmark.
    if (!triplets.readContracts(path) || triplets.triplets().size() != 30000) {
        state.SkipWithError("the triplets were not formed");
        return false;
    }
    return true;
}

} // namespace

static void BM_TripletPositionFile(benchmark::State &state)
{
    ThirtyThousandTriplets t;
    if (!t.prepare(state))
        return;
    for (auto _ : state) {
        QByteArray out = t.triplets.CreateTripletPosFile();
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * 30000);
}
// A fixed three iterations.
BENCHMARK(BM_TripletPositionFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// The calculator's answer for the 30,000 triplets read back as the window sees it (target: no
// stall over 100 ms). The output repeats every position of the 60,000 portfolios with the
// thirteen figures of each commodity, as the calculator writes it.
static void BM_TripletOutputReadLongestStall(benchmark::State &state)
{
    ThirtyThousandTriplets t;
    if (!t.prepare(state))
        return;
    kav::TripletMargins &triplets = t.triplets;
    // The positions are built once, outside timing; their size also sets the read limit below.
    const QByteArray positions = triplets.CreateTripletPosFile();
    QByteArray output = positions;
    // Every closing ccPort line gets the thirteen figure elements inserted ahead of it, with
    // nonzero spanReq and anov, so the output is larger than the positions.
    output.replace("</ccPort>\r\n",
                   "<lfv>0</lfv>\r\n<sfv>0</sfv>\r\n<lov>0</lov>\r\n<sov>0</sov>\r\n<spanReq>125000.5</spanReq>\r\n"
                   "<anov>1200.25</anov>\r\n<sr>0</sr>\r\n<ia>0</ia>\r\n<basis>0</basis>\r\n<dr>0</dr>\r\n<ie>0</ie>\r\n"
                   "<iex>0</iex>\r\n<som>0</som>\r\n</ccPort>\r\n");
    const QString path = t.root.dir.filePath(QStringLiteral("nsccl.20261214.oun"));
    QFile f(path);
    // A short write counts as failure, by comparing the bytes written with the buffer size.
    if (!f.open(QIODevice::WriteOnly) || f.write(output) != output.size()) {
        state.SkipWithError("cannot write the output file");
        return;
    }
    f.close();
    t.root.ui.yields = true;
    kav::bench::StallMeter meter;
    for (auto _ : state) {
        QString error;
        meter.start();
        // The meter brackets only the read, so longest_stall_ms covers the read and nothing else.
        const bool read = triplets.ReadTripletOutputFile(path, kav::spanOutputLimit(positions.size()), &error);
        meter.stop();
        // The read counts as failed if it returns false or if the last triplet's unwind flag is
        // not set.
        if (!read || !triplets.triplets().last().unwind) {
            state.SkipWithError(qPrintable(QStringLiteral("the output was not read: ") + error));
            break;
        }
    }
    state.counters["bytes"] = double(output.size());
    state.counters["longest_stall_ms"] = meter.longestMs();
    state.SetItemsProcessed(state.iterations() * 60000);
}
BENCHMARK(BM_TripletOutputReadLongestStall)->Unit(benchmark::kMillisecond)->Iterations(3);
