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
    std::vector<SheetArrayRecord> previous;
    QHash<QString, int> previousBySheet;
    if (notes == Notes::KeepForExistingSheets) {
        previous.swap(m_records);
        previousBySheet.swap(m_bySheet);
    }
    clear();

    QSqlQuery q(db.sql());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT Symbol, Sheet, Expiry, Days, Market, ExpSort FROM TempSheetList "
                               "ORDER BY ExpSort, Symbol, rowid"))) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    QHash<QString, int> nearest; // symbol -> first record
    while (q.next()) {
        SheetArrayRecord r;
        r.Symbol = q.value(0).toString();
        r.Sheet = q.value(1).toString();
        r.Expiry = q.value(2).toString();
        r.Days = int(roundHalfEven(q.value(3).toDouble()));
        r.Market = q.value(4).toDouble();
        r.ExpSort = q.value(5).toInt();
        const int at = int(m_records.size());
        const auto near = nearest.constFind(r.Symbol);
        const SheetArrayRecord &n = near == nearest.cend() ? r : m_records[size_t(*near)];
        r.NearSheet = n.Sheet;
        r.NearExpiry = n.Expiry;
        r.NearDays = n.Days;
        if (near == nearest.cend())
            nearest.insert(r.Symbol, at);
        if (const auto old = previousBySheet.constFind(r.Sheet); old != previousBySheet.cend()) {
            const SheetArrayRecord &o = previous[size_t(*old)];
            r.Days = o.Days;
            r.Market = o.Market;
            r.MarketChanged = o.MarketChanged;
            r.DaysChanged = o.DaysChanged;
            r.TradesAdded = o.TradesAdded;
        }
        m_bySheet.insert(r.Sheet, at);
        m_records.push_back(std::move(r));
    }
    // The first record of each key wins: filled from the end, earlier records overwrite later ones.
    for (int i = size() - 1; i >= 0; --i) {
        const SheetArrayRecord &r = m_records[size_t(i)];
        m_byExpSort.insert(key(r.Symbol, QString::number(r.ExpSort)), i);
        m_byExpiry.insert(key(r.Symbol, r.Expiry), i);
        m_symbols.insert(r.Symbol);
    }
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
