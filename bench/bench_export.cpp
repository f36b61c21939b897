// The spreadsheet export of a big grid (10,000 rows of 16 columns) and the totals row of a
// 10,000-row read-only grid, as the net position window runs them.
#include "core/excelexport.h"
#include "core/userinterface.h"
#include "core/ui/flexgrid.h"
#include "core/ui/gridtotals.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kRows = 10000;
constexpr int kCols = 16;

// A tab-separated header of Column0 to Column15, then rows of a sheet key and 15 numbers to four
// decimals; r = 0 and c = 1 give 101 / 7 = 14.4286.
QString exportText()
{
    QString text;
    for (int c = 0; c < kCols; ++c)
        text += QStringLiteral("Column%1\t").arg(c);
    text += QStringLiteral("\r\n");
    for (int r = 0; r < kRows; ++r) {
        text += QStringLiteral("SYM%1|30-Dec-2026\t").arg(r % 300);
        for (int c = 1; c < kCols; ++c)
            text += QString::number((r * 37 + c * 101) % 100000 / 7.0, 'f', 4) + u'\t';
        text += QStringLiteral("\r\n");
    }
    return text;
}

void BM_ExportTextToExcel(benchmark::State &state)
{
    QTemporaryDir dir;
    kav::SilentUserInterface ui;
    const QString text = exportText();
    const QString file = dir.filePath(QStringLiteral("export.xlsx"));
    // Each iteration exports to the same file path.
    for (auto _ : state) {
        if (!kav::ExportTextToExcel(ui, nullptr, file, text, QStringLiteral("Title 1"), QStringLiteral("Title 2"),
                                    true, false)) {
            state.SkipWithError("export failed");
            return;
        }
    }
}
// Target: at most 1 s.
BENCHMARK(BM_ExportTextToExcel)->Unit(benchmark::kMillisecond)->Iterations(3);

void fillGrid(kav::FlexGrid &g)
{
    const QStringList headers{"Symbol", "Sheet", "Expiry", "C_P", "BuyQty", "BuyValue", "SellQty", "SellValue",
                              "NetQty", "NetValue", "MTMVPosition", "MTMG_L"};
    // 12 columns and kRows + 1 rows: row 0 holds the headers and rows 1 to kRows hold the data.
    g.setCols(int(headers.size()));
    g.setRows(kRows + 1);
    g.setHeaderTexts(headers);
    for (int r = 1; r <= kRows; ++r) {
        g.setTextMatrix(r, 0, QStringLiteral("SYM%1").arg(r % 300));
        g.setTextMatrix(r, 1, QStringLiteral("SYM%1|30-Dec-2026").arg(r % 300));
        g.setTextMatrix(r, 2, QStringLiteral("30/12/2026"));
        g.setTextMatrix(r, 3, r % 2 ? QStringLiteral("CE") : QStringLiteral("PE"));
        // Only columns 4 to 11 get numbers, to six decimals; columns 0 to 3 are the text keys.
        for (int c = 4; c < int(headers.size()); ++c)
            g.setTextMatrix(r, c, QString::number((r * 37 + c * 101) % 100000 / 7.0, 'f', 6));
    }
}

void BM_AddGridTotalRow(benchmark::State &state)
{
    for (auto _ : state) {
        // The grid is built and freed with the timer paused, so only AddGridTotalRow is measured
        // on a fresh grid each pass.
        state.PauseTiming();
        auto g = std::make_unique<kav::FlexGrid>();
        fillGrid(*g);
        state.ResumeTiming();
        // The eight numeric columns are the first list and the four key columns the second; the
        // benchmark argument, 0 or 1, sets the last flag.
        kav::AddGridTotalRow(*g, QStringLiteral("BuyQty,BuyValue,SellQty,SellValue,NetQty,NetValue,MTMVPosition,MTMG_L"),
                             QStringLiteral("Symbol,Sheet,Expiry,C_P"), state.range(0) != 0);
        benchmark::DoNotOptimize(g->rows());
        state.PauseTiming();
        g.reset();
        state.ResumeTiming();
    }
}
// Target: at most 100 ms.
BENCHMARK(BM_AddGridTotalRow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
