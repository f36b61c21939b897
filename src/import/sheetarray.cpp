/*
 * Builds the in-memory sheet index from TempSheetList, read in ExpSort, Symbol, rowid order. fill
 * reads every row into a fresh SheetArray and stamps each record with its symbol's first record as
 * the nearest sheet. When asked, it carries over the notes the current index holds for the same
 * sheet id. It then builds the lookup hashes and moves the result over the index, so a failed read
 * never leaves a half-built one. Lookups return positions into that order, or -1.
 */
#include "import/sheetarray.h"

#include "core/database.h"
#include "core/rounding.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace kav {

namespace {

QString key(const QString &symbol, const QString &second)
{
    // The 0x1f separator keeps pairs such as ("AB","C") and ("A","BC") apart for texts without
    // that character.
    return symbol + QChar(0x1f) + second;
}

} // namespace

void SheetArray::clear()
{
    m_records.clear();
    m_bySheet.clear();
    m_byExpSort.clear();
    m_byExpiry.clear();
    m_symbols.clear();
}

bool SheetArray::fill(Database &db, Notes notes, QString *error)
{
    QSqlQuery q(db.sql());
    q.setForwardOnly(true);
    auto failed = [&](const QSqlQuery &query) {
        if (error)
            *error = query.lastError().text();
        // A build afresh keeps no notes of an earlier load; one in the middle of a load keeps
        // what the load noted so far.
        if (notes == Notes::Clear)
            clear();
        return false;
    };
    if (!q.exec(QStringLiteral("SELECT Symbol, Sheet, Expiry, Days, Market, ExpSort FROM TempSheetList "
                               "ORDER BY ExpSort, Symbol, rowid")))
        return failed(q);
    SheetArray built;
    QHash<QString, int> nearest; // symbol -> first record
    while (q.next()) {
        SheetArrayRecord r;
        r.Symbol = q.value(0).toString();
        r.Sheet = q.value(1).toString();
        r.Expiry = q.value(2).toString();
        // Rounds half to even: 2.5 days becomes 2, 3.5 becomes 4.
        r.Days = int(roundHalfEven(q.value(3).toDouble()));
        r.Market = q.value(4).toDouble();
        r.ExpSort = q.value(5).toInt();
        const int at = built.size();
        const auto near = nearest.constFind(r.Symbol);
        // The symbol's first record in this order is its nearest, so that first record points to
        // itself.
        const SheetArrayRecord &n = near == nearest.cend() ? r : built.m_records[size_t(*near)];
        r.NearSheet = n.Sheet;
        r.NearExpiry = n.Expiry;
        r.NearDays = n.Days;
        if (near == nearest.cend())
            nearest.insert(r.Symbol, at);
        // The old notes are looked up in the current index, which stays untouched until the final
        // move.
        if (const int old = notes == Notes::KeepForExistingSheets ? indexOfSheet(r.Sheet) : -1; old >= 0) {
            const SheetArrayRecord &o = m_records[size_t(old)];
            r.Days = o.Days;
            r.Market = o.Market;
            r.MarketChanged = o.MarketChanged;
            r.DaysChanged = o.DaysChanged;
            r.TradesAdded = o.TradesAdded;
        }
        // A repeated sheet id overwrites its earlier entry, so this map keeps the last record of
        // an id.
        built.m_bySheet.insert(r.Sheet, at);
        built.m_records.push_back(std::move(r));
    }
    if (q.lastError().isValid())
        return failed(q);
    // The first record of each key wins: filled from the end, earlier records overwrite later ones.
    for (int i = built.size() - 1; i >= 0; --i) {
        const SheetArrayRecord &r = built.m_records[size_t(i)];
        built.m_byExpSort.insert(key(r.Symbol, QString::number(r.ExpSort)), i);
        built.m_byExpiry.insert(key(r.Symbol, r.Expiry), i);
        built.m_symbols.insert(r.Symbol);
    }
    *this = std::move(built);
    return true;
}

int SheetArray::findByExpSort(const QString &symbol, int expSort) const
{
    return m_byExpSort.value(key(symbol, QString::number(expSort)), -1);
}

int SheetArray::findFirstOfSymbol(const QString &symbol) const
{
    if (!m_symbols.contains(symbol))
        return -1;
    // Only a known symbol is scanned for; the scan finds its first record in ExpSort order.
    for (size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i].Symbol == symbol)
            return int(i);
    return -1;
}

int SheetArray::findByExpiry(const QString &symbol, const QString &expiry) const
{
    return m_byExpiry.value(key(symbol, expiry), -1);
}

} // namespace kav
