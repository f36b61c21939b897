// Reading a trade file through the delimited-file reader: a generated 100,000-line comma-separated
// file in the layout of a derivatives trade book, every row's fields looked at as a loader would.
#include "store/delimitedreader.h"
#include "store/textschema.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QString writeTradeFile(const QTemporaryDir &dir, int lines)
{
    // Each row has 24 comma-separated fields, including a quoted field holding spaces, and ends in
    // CRLF.
    const QString path = dir.filePath(QStringLiteral("trades.txt"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray buf;
    const char *symbols[] = {"NIFTY", "BANKNIFTY", "RELIANCE", "INFY", "TATASTEEL"};
    for (int i = 0; i < lines; ++i) {
        const int strike = 20000 + (i % 40) * 100;
        // The price cycles through 997 values from 100.00, so i = 5 gives 100.50; the seconds of
        // both times cycle through 10 to 59.
        buf += QByteArray::number(100000000 + i) + ",11,"
            + symbols[i % 5] + ",OPTIDX,30-Dec-2026," + QByteArray::number(strike) + ".00,"
            + (i % 2 ? "CE" : "PE") + ",\"" + symbols[i % 5] + " 30DEC2026 " + QByteArray::number(strike)
            + "\",1,1," + (i % 3 ? "1" : "2") + ",50," + QByteArray::number(100 + (i % 997) / 10.0, 'f', 2)
            + ",CLIENT01,B1234,0,OIC,NA,14-Dec-2026 10:15:" + QByteArray::number(10 + i % 50) + ",14-Dec-2026 10:15:"
            + QByteArray::number(10 + i % 50) + "," + QByteArray::number(1300000000000000LL + i) + ",NIL,0\r\n";
        // Writing at each 1 MiB bounds the buffer.
        if (buf.size() > (1 << 20)) {
            f.write(buf);
            buf.clear();
        }
    }
    f.write(buf);
    return path;
}

} // namespace

static void BM_ReadTradeFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const int lines = int(state.range(0));
    const QString path = writeTradeFile(dir, lines);
    const kav::SchemaSection section = *kav::SchemaSectionCSV(path, false);
    // The row count adds up over every iteration, so the items and rate counters cover all passes.
    qint64 rows = 0;
    for (auto _ : state) {
        // The reader is built and opened inside the loop, so each pass reads the file from its
        // first row.
        kav::DelimitedReader reader(section);
        reader.open(path);
        double units = 0;
        qsizetype chars = 0;
        while (reader.next()) {
            ++rows;
            // Fields are numbered from 1: field 12 is the constant 50 and field 13 is the price.
            units += reader.field(12).toInt() * reader.field(13).toDouble();
            // Every field of every row is fetched, so the whole line is read the way a loader
            // would touch it.
            for (int c = 1; c <= reader.columnCount(); ++c)
                chars += reader.field(c).size();
        }
        // The sums are kept alive so the field reads cannot be dropped as unused.
        benchmark::DoNotOptimize(units);
        benchmark::DoNotOptimize(chars);
    }
    state.SetItemsProcessed(rows);
    // kIsRate divides the row total by the elapsed time.
    state.counters["rows/s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadTradeFile)->Arg(100000)->Unit(benchmark::kMillisecond);
