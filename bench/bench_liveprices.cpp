// A live price tick: messages of 50 items read and looked up in the cache (prices unchanged, so
// no database work), and a datagram of 50 changed prices applied to the contract table, the
// strike rows and the sheets' market of twenty working sheets.
#include "book/sheets.h"
#include "shell/livefeed.h"
#include "store/schema.h"
#include "support/benchroot.h"

#include <QSqlQuery>

#include <benchmark/benchmark.h>

namespace {

struct BenchHost : kav::LiveFeedHost {
    bool livePricesOn() override { return true; }
    bool mainLoadedFull() override { return true; }
    bool tradeLoadRunning() override { return false; }
    QString shownSheet() override { return QStringLiteral("SYM0|29-Dec-2026"); }
    void flagSheetRefresh() override {}
    void clearLivePriceGrid() override {}
};

// Twenty sheets, forty strike rows each; every row and sheet has its own subscribed token.
bool prepare(kav::bench::BenchRoot &root, benchmark::State &state, QList<int> *tokens)
{
    if (!root.open(state))
        return false;
    kav::AppContext &ctx = root.ctx;
    ctx.settings.intLiveIV = 1;
    kav::SheetBook sheets(ctx);
    int token = 35000;
    QSqlQuery q(ctx.db.sql());
    for (int s = 0; s < 20; ++s) {
        kav::NewSheet n;
        n.symbol = "SYM" + QString::number(s);
        n.sheet = kav::MakeSheetId(n.symbol, QDate(2026, 12, 29));
        n.expiry = QStringLiteral("29/12/2026");
        n.createdOn = n.expiry;
        n.name = n.symbol;
        n.middle = 1500;
        n.expSort = 20261229;
        n.strikeStep = 50;
        sheets.CreateSheetRows(n);
        for (int k = 0; k < 40; ++k)
            sheets.AddStrikeRow(ctx.db, QStringLiteral("TempSheets"), n.sheet, 1000 + k * 50, k % 2 ? "CE" : "PE", 20);
        q.prepare(QStringLiteral("UPDATE TempSheetList SET Above = ? WHERE Sheet = ?"));
        q.addBindValue(++token);
        q.addBindValue(n.sheet);
        q.exec();
        ctx.prices.LivePriceCache.insert(token, {token, {}, n.symbol, 20261229, 0, "XX", 150000, 0, 0, 0});
        tokens->append(token);
        QList<std::pair<double, QString>> rows;
        q.prepare(QStringLiteral("SELECT Strike, C_P FROM TempSheets WHERE Sheet = ? AND Strike > 0"));
        q.addBindValue(n.sheet);
        q.exec();
        while (q.next())
            rows.append({q.value(0).toDouble(), q.value(1).toString()});
        for (const auto &[strike, cp] : rows) {
            q.prepare(QStringLiteral("UPDATE TempSheets SET Token = ?, LIV = 1 WHERE Sheet = ? AND Strike = ? AND C_P = ?"));
            q.addBindValue(++token);
            q.addBindValue(n.sheet);
            q.addBindValue(strike);
            q.addBindValue(cp);
            q.exec();
            kav::RowInserter(ctx.db, kav::schema::table("NSEContract"))
                .insert({token, n.symbol, 20261229, int(strike * 100), cp, 2000, 2000, 0});
            ctx.prices.LivePriceCache.insert(token, {token, {}, n.symbol, 20261229, int(strike * 100), cp, 2000, 0, 0, 0});
            tokens->append(token);
        }
    }
    return true;
}

} // namespace

static void BM_LivePriceParseAndCache(benchmark::State &state)
{
    kav::bench::BenchRoot root;
    QList<int> tokens;
    if (!prepare(root, state, &tokens))
        return;
    BenchHost host;
    kav::LivePriceFeed feed(root.ctx, host);
    // 2,000 messages of 50 items: 100,000 items, each at its cached price.
    QStringList messages;
    for (int m = 0; m < 2000; ++m) {
        QStringList items;
        for (int i = 0; i < 50; ++i) {
            const int token = tokens.at((m * 50 + i) % tokens.size());
            items << QString::number(token) + u'|' + QString::number(root.ctx.prices.LivePriceCache.value(token).LTP);
        }
        messages << items.join(u',');
    }
    for (auto _ : state)
        for (const QString &m : std::as_const(messages))
            feed.UpdateLivePrice(m);
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_LivePriceParseAndCache)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_LivePriceDatagramToDatabase(benchmark::State &state)
{
    kav::bench::BenchRoot root;
    QList<int> tokens;
    if (!prepare(root, state, &tokens))
        return;
    BenchHost host;
    kav::LivePriceFeed feed(root.ctx, host);
    // Fifty different futures and options, all with a new price each time.
    int round = 0;
    for (auto _ : state) {
        ++round;
        QStringList items;
        for (int i = 0; i < 50; ++i) {
            const int token = tokens.at((i * 17) % tokens.size());
            items << QString::number(token) + u'|' + QString::number(100000 + round * 10 + i);
        }
        feed.UpdateLivePrice(items.join(u','));
    }
    state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_LivePriceDatagramToDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();
