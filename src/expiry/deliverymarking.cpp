/*
 * Recomputes the Units_CF carry-forward column of TempTrack for the sheets listed in
 * TempSheetList. All matching track rows are read into memory first and split by sheet. Each
 * sheet's rows are then grouped by (DatedSort, F_O, Strike), and only rows inside the sort range,
 * of the chosen kind and instrument, add to a group's net. Each group with a net has its members
 * zeroed and the net handed out to real trades on the same side. Changed values are written back
 * in one transaction, which rolls back on the first failed update.
 */
#include "expiry/deliverymarking.h"

#include "core/context.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <tuple>
#include <vector>

namespace kav {

namespace {

// newCF starts as the stored unitsCF, so a row whose group gets no net keeps its value and is
// never rewritten.
struct TrackRow {
    qint64 rowid = 0;
    int datedSort = 0;
    QString fo;
    double strike = 0;
    qint64 units = 0;
    double tradeNo = 0;
    double tradeNum = 0;
    qint64 unitsCF = 0;
    qint64 newCF = 0;

    // Only real trades add to a net or receive carried units; other rows in a counted group are
    // simply set to 0.
    bool real() const { return tradeNo > 0 || tradeNum > 0; }
};

// The day groups of a sheet, latest day first.
using GroupKey = std::tuple<int, QString, double>;
// Orders groups by DatedSort descending, then by F_O and strike ascending: a group at sort 12
// comes before any group at sort 11.
struct LatestFirst {
    bool operator()(const GroupKey &a, const GroupKey &b) const
    {
        if (std::get<0>(a) != std::get<0>(b))
            return std::get<0>(a) > std::get<0>(b);
        return std::tie(std::get<1>(a), std::get<2>(a)) < std::tie(std::get<1>(b), std::get<2>(b));
    }
};

bool instrumentChosen(const QString &list, const QString &fo)
{
    // An empty list selects every instrument. Otherwise codes are matched as substrings, so "OPT"
    // admits both CE and PE, and an F_O outside the four codes is never chosen.
    if (list.isEmpty())
        return true;
    auto has = [&](const char *code) { return list.contains(QLatin1String(code)); };
    if (fo == QLatin1String("EQ"))
        return has("EQ");
    if (fo == QLatin1String("FUT"))
        return has("FUT");
    if (fo == QLatin1String("CE"))
        return has("OPT") || has("CE");
    if (fo == QLatin1String("PE"))
        return has("OPT") || has("PE");
    return false;
}

bool kindChosen(const QString &kind, double tradeNo)
{
    if (kind == QLatin1String("ALL"))
        return true;
    if (kind == QLatin1String("TRADE"))
        return tradeNo != 0;
    // Any kind other than "ALL" and "TRADE" picks rows whose TradeNo is 0.
    return tradeNo == 0;
}

QString progressText(int i, int n, int g, int groups, int t, int candidates, int c)
{
    return QStringLiteral("Sheet : [%1 / %2] Trade : [%3 / %4] [%5 / %6] [%7]")
        .arg(i).arg(n).arg(g).arg(groups).arg(t).arg(candidates).arg(c);
}

} // namespace

bool MarkCarryFwUnits(AppContext &ctx, const QString & /*symbol: every sheet is marked*/,
                      const QString & /*sheet: every sheet is marked*/, const QString &tradeKind,
                      const QString &fromSort, const QString &toSort, const QString &instruments,
                      const std::function<void(const QString &)> &progress, QString *error)
{
    auto failed = [&](const QString &why) {
        if (error)
            *error = why;
        ctx.log.LogError(why, QStringLiteral("MarkCarryFwUnits"));
        return false;
    };
    // A blank or non-numeric bound reads as 0.
    const int from = fromSort.trimmed().toInt();
    const int to = toSort.trimmed().toInt();

    QSqlQuery q(ctx.db.sql());
    q.setForwardOnly(true);
    QStringList sheets;
    if (!q.exec(QStringLiteral("SELECT Sheet FROM TempSheetList ORDER BY rowid")))
        return failed(q.lastError().text());
    while (q.next())
        sheets << q.value(0).toString();

    QHash<QString, std::vector<TrackRow>> bySheet;
    if (!q.exec(QStringLiteral("SELECT rowid, Sheet, DatedSort, F_O, Strike, Units, TradeNo, "
                               "CAST(TradeNum AS REAL), Units_CF FROM TempTrack "
                               "WHERE Sheet IN (SELECT Sheet FROM TempSheetList) ORDER BY rowid")))
        return failed(q.lastError().text());
    while (q.next()) {
        TrackRow r;
        r.rowid = q.value(0).toLongLong();
        r.datedSort = q.value(2).toInt();
        r.fo = q.value(3).toString();
        r.strike = q.value(4).toDouble();
        r.units = q.value(5).toLongLong();
        r.tradeNo = q.value(6).toDouble();
        r.tradeNum = q.value(7).toDouble();
        r.unitsCF = r.newCF = q.value(8).toLongLong();
        bySheet[q.value(1).toString()].push_back(std::move(r));
    }
    q.finish();

    Transaction t(ctx.db);
    if (!t.ok())
        return failed(t.error());
    QSqlQuery write(ctx.db.sql());
    write.prepare(QStringLiteral("UPDATE TempTrack SET Units_CF = ? WHERE rowid = ?"));

    const int n = int(sheets.size());
    for (int i = 1; i <= n; ++i) {
        if (progress)
            progress(progressText(i, n, 0, 0, 0, 0, 0));
        // A listed sheet with no track rows has nothing to mark.
        auto found = bySheet.find(sheets[i - 1]);
        if (found == bySheet.end())
            continue;
        std::vector<TrackRow> &rows = *found;
        std::map<GroupKey, std::vector<TrackRow *>, LatestFirst> groups;
        std::map<GroupKey, qint64, LatestFirst> nets;
        for (TrackRow &r : rows) {
            const GroupKey key{r.datedSort, r.fo, r.strike};
            groups[key].push_back(&r);
            if (r.datedSort >= from && r.datedSort <= to && r.real() && kindChosen(tradeKind, r.tradeNo)
                && instrumentChosen(instruments, r.fo))
                nets[key] += r.units;
        }
        const int groupCount = int(nets.size());
        int g = 0, c = 0;
        // Only groups holding at least one counted row appear in nets, so groups outside the range
        // or filters keep their stored values.
        for (const auto &[key, net] : nets) {
            ++g;
            std::vector<TrackRow *> &members = groups[key];
            for (TrackRow *r : members)
                r->newCF = 0;
            // A zero net still leaves every member at 0.
            if (net == 0)
                continue;
            std::vector<TrackRow *> candidates;
            for (TrackRow *r : members)
                if (r->real() && ((net > 0 && r->units > 0) || (net < 0 && r->units < 0)))
                    candidates.push_back(r);
            // The sort is stable, so trades with equal TradeNo keep their rowid order.
            std::stable_sort(candidates.begin(), candidates.end(),
                             [](const TrackRow *a, const TrackRow *b) { return a->tradeNo > b->tradeNo; });
            qint64 remaining = net;
            const int total = int(candidates.size());
            for (int k = 0; k < total && remaining != 0; ++k) {
                TrackRow *r = candidates[k];
                // Each candidate takes its whole units until the remainder fits in one. For
                // example, a net of 150 over candidates of 100 and 80 units gives 100, then 50,
                // and remaining reaches 0.
                if (std::llabs(remaining) <= std::llabs(r->units)) {
                    r->newCF = remaining;
                    remaining = 0;
                } else {
                    r->newCF = r->units;
                    remaining -= r->units;
                }
                ++c;
                if (progress)
                    progress(progressText(i, n, g, groupCount, k + 1, total, c));
            }
        }
        // Only rows whose value changed are updated. A failed update rolls back every sheet
        // written so far.
        for (TrackRow &r : rows) {
            if (r.newCF == r.unitsCF)
                continue;
            write.addBindValue(r.newCF);
            write.addBindValue(r.rowid);
            if (!write.exec()) {
                const QString why = write.lastError().text();
                write.finish();
                t.rollback();
                return failed(why);
            }
        }
    }
    write.finish();
    if (!t.commit())
        return failed(t.error());
    return true;
}

} // namespace kav
