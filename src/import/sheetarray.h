#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <vector>

namespace kav {

class Database;

// One working sheet as the trade loads see it, and what the current load noted for it.
struct SheetArrayRecord {
    QString Symbol;
    QString Sheet;
    QString Expiry; // "dd/MM/yyyy"
    int Days = 0;
    double Market = 0;
    bool MarketChanged = false;
    QString NearSheet; // the symbol's sheet that expires first
    QString NearExpiry;
    int NearDays = 0;
    bool DaysChanged = false;
    bool TradesAdded = false;
    int ExpSort = 0;
};

// `SheetArray`: the in-memory index of the working sheet list, in the order of ExpSort, then
// Symbol. A trade finds its sheet here without a query; the first record of that order wins.
class SheetArray {
public:
    // A rebuild before a load starts the notes afresh; a rebuild in the middle of a load (after
    // sheets were created) keeps what the load already noted for the sheets that were there.
    enum class Notes { Clear, KeepForExistingSheets };

    // Rebuilds from TempSheetList. False with the reason when it cannot be read: a build afresh
    // leaves the index empty, one that keeps the notes leaves it as it was.
    bool fill(Database &db, Notes notes, QString *error = nullptr);

    // Position of the first record of the symbol with that ExpSort, or of that Expiry text;
    // -1 when there is none.
    int findByExpSort(const QString &symbol, int expSort) const;
    int findByExpiry(const QString &symbol, const QString &expiry) const;
    bool hasSymbol(const QString &symbol) const { return m_symbols.contains(symbol); }
    // Position of the symbol's first record (its nearest expiry), -1 when absent.
    int findFirstOfSymbol(const QString &symbol) const;

    int size() const { return int(m_records.size()); }
    bool isEmpty() const { return m_records.empty(); }
    SheetArrayRecord &operator[](int i) { return m_records[size_t(i)]; }
    const SheetArrayRecord &operator[](int i) const { return m_records[size_t(i)]; }
    // Position of a sheet id, -1 when absent.
    int indexOfSheet(const QString &sheet) const { return m_bySheet.value(sheet, -1); }

    void clear();

private:
    std::vector<SheetArrayRecord> m_records;
    QHash<QString, int> m_bySheet;
    QHash<QString, int> m_byExpSort; // "symbol\x1fexpsort"
    QHash<QString, int> m_byExpiry;  // "symbol\x1fexpiry"
    QSet<QString> m_symbols;
};

} // namespace kav
