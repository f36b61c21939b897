#pragma once

#include "book/booking.h"
#include "book/charges.h"
#include "book/sheets.h"
#include "import/tradefilepathlist.h"
#include "import/tradeimport.h"
#include "support/benchroot.h"

#include <QFile>
#include <QSqlQuery>

#include <functional>
#include <memory>

namespace kav::bench {

// A load with no window open: the revaluation after the load is left out of what is timed.
class HeadlessImport : public ImportValuation, public ImportWindows {
public:
    bool RefreshFlexGridscommon(const QString &, QString * = nullptr) override { return true; }
    void showHeldBoxes() override {}
    void RecalcAvgQty(const QString &, const QString &) override {}
    void CalcTodayPositions() override {}
    int openSheetWindows() override { return 0; }
    void setSheetSelectorEnabled(bool) override {}
    int FindSheetWindow(const QString &) override { return -1; }
    QString txtSymbol() override { return {}; }
    void setSheetWindowToday(const QDate &) override {}
    void refreshSheetWindow() override {}
    void lblLastTrade(const QString &) override {}
    void FillSheetCombo() override {}
    void clearHideBalance() override {}
    bool tmrOnlinePriceEnabled() override { return false; }
    void Form1_RefreshFlexGrid() override {}
    void Form1_mnuOpen_Click() override {}
    void MDIForm_Resize() override {}
    bool mnuSpanLoadEnabled() override { return false; }
    QString strLastFilePath() override { return {}; }
    void RunSpanCalculation(const QString &) override {}
    void mnuSpanLoad_Click() override {}
};

// Line i of n trades spread over the session from 09:15, as "hh:mm:ss".
inline QString spreadTimeOfDay(int i, int n)
{
    const int secs = 9 * 3600 + 15 * 60 + int(qint64(i) * 22500 / n);
    return QStringLiteral("%1:%2:%3")
        .arg(secs / 3600, 2, 10, QLatin1Char('0'))
        .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(secs % 60, 2, 10, QLatin1Char('0'));
}

// Trade i of the NSE futures-and-options layout (26 fields): a future when `future`, else an
// option on one of five strikes `strikeStep` apart from 1000, a call for odd i.
inline QByteArray nseFoLine(int i, const QString &instrument, const QString &symbol, const QString &expiry,
                            bool future, int strikeStep, const QString &time)
{
    const QString line =
        QStringLiteral("%1,11,%2,%3,%4,%5,%6,%3,1,RL,NL,4411,1,%7,%8,%9,2,CLI1,,OPEN,UNCOVER,%10,%10,%11,"
                       "1111111111,0")
            .arg(100000000 + i)
            .arg(instrument, symbol, expiry,
                 future ? QStringLiteral("0") : QString::number(1000 + strikeStep * (i % 5)),
                 future ? QStringLiteral("XX") : (i % 2 ? QStringLiteral("CE") : QStringLiteral("PE")))
            .arg(i % 3 == 0 ? 2 : 1)
            .arg(25 * (1 + i % 4))
            .arg(future ? QString::number(1000 + (i % 17) * 0.05, 'f', 2) : QString::number(10 + (i % 9) * 0.25, 'f', 2),
                 time)
            .arg(200000000 + i);
    return line.toLatin1() + "\r\n";
}

// A path-list row loaded by F8: the NSE futures-and-options files "mmddtrd.txt" of `folder`.
inline TradeFilePathRow nseFoF8Row(const QString &folder)
{
    TradeFilePathRow row;
    row.Exchange = QStringLiteral("NSE");
    row.Segment = QStringLiteral("FO");
    row.FolderPath = folder;
    row.DateFormat = QStringLiteral("mmdd");
    row.PostFix = QStringLiteral("trd");
    row.Button = QStringLiteral("F8");
    row.Load = QStringLiteral("1");
    return row;
}

// The trades of the working history.
inline qint64 bookedTrades(AppContext &ctx)
{
    QSqlQuery q(ctx.db.sql());
    q.exec(QStringLiteral("SELECT count(*) FROM TempTrack"));
    return q.next() ? q.value(0).toLongLong() : -1;
}

// The trade import on a fresh install root with no window open: a day's trade file written,
// then loaded in the load command's bracket (the sheet index, the dispatcher, the refresh after
// the load), with the incremental stop on.
struct ImportBench {
    BenchRoot root{QDateTime(QDate(2026, 12, 14), QTime(16, 0))};
    std::unique_ptr<SheetBook> sheets;
    ChargesInForce charges;
    std::unique_ptr<BookingEngine> engine;
    HeadlessImport headless;
    std::unique_ptr<TradeImport> imp;
    QString file;

    // The engines, and the file `name` of `count` lines; on failure the benchmark is skipped.
    bool open(benchmark::State &state, const QString &name, const std::function<QByteArray(int)> &line, int count)
    {
        if (!root.open(state))
            return false;
        AppContext &ctx = root.ctx;
        sheets = std::make_unique<SheetBook>(ctx);
        charges.ChangeCharges(ctx.db, 20261214, nullptr);
        engine = std::make_unique<BookingEngine>(ctx, *sheets, charges);
        // The import's own calendar: the series of the clock's month.
        imp = std::make_unique<TradeImport>(ctx, *sheets, *engine, headless, headless);
        ctx.settings.intTrdLoadFast = 1;
        file = root.dir.filePath(name);
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the trade file");
            return false;
        }
        // Written in pieces, so that a big file is never held whole before its load.
        QByteArray piece;
        for (int i = 0; i < count; ++i) {
            piece += line(i);
            if (piece.size() >= (1 << 20) || i + 1 == count) {
                if (f.write(piece) != piece.size()) {
                    state.SkipWithError("cannot write the trade file");
                    return false;
                }
                piece.clear();
            }
        }
        return true;
    }

    void load(const QString &exchangeHint = QStringLiteral("NSE"))
    {
        imp->FillSheetArray();
        imp->TradeLoadSheetTextALL(file, exchangeHint, 0);
        imp->RefreshAfterTradeLoad();
    }

    qint64 booked() { return bookedTrades(root.ctx); }
};

} // namespace kav::bench
