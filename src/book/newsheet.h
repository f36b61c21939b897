#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

namespace kav {

class Database;

// The proposals and checks of a new sheet that do not depend on the window.

// The strike step that suits a middle strike: 2.5 up to 50, 5 up to 100, 10 up to 250, 20 up
// to 1000, 50 up to 2000, 100 above.
double StrikeStepForMiddle(double middle);

// The equity load date proposed for an expiry: from the last day of the month before the
// expiry's month, back to the first day on the weekday after the expiry's (Tue 28-Jan-2025 gives
// Wed 25-Dec-2024).
QDate NewSheetEqStartDate(const QDate &expiry);

// The years a new sheet can be made for: 2004 to three years after the current one.
QStringList NewSheetYears(int currentYear);

// The script-master symbols that pass the ticked filters, ordered by symbol; no filter ticked
// lists them all. Index: contains "NIFTY" or begins with "NFTY" or "CNX"; stocks: none of
// those; currency: six letters ending in "INR".
struct SymbolFilter {
    bool index = true;
    bool stocks = true;
    bool currency = true;
};
bool NewSheetSymbols(Database &db, const SymbolFilter &filter, QStringList *symbols, QString *error = nullptr);

// True when a working sheet of the symbol has this ExpSort.
bool WorkingSheetOfSymbolExpiry(Database &db, const QString &symbol, int expSort, bool *exists,
                                QString *error = nullptr);

// The number of working sheets.
bool WorkingSheetCount(Database &db, int *count, QString *error = nullptr);

// What the modify window writes into a working sheet row: only the fields given, so that what
// others wrote into the row meanwhile (the token, a volatility or rate from the sheet window)
// stays. Market and the id are never written.
struct SheetModification {
    QString sheet;
    std::optional<double> callIV;
    std::optional<double> putIV;
    std::optional<int> expSort;
    std::optional<int> below;
    std::optional<int> above; // the underlying's price-feed token
    std::optional<double> priceDiff;
    std::optional<double> intRate;
    std::optional<QString> expiry;    // "dd/MM/yyyy"
    std::optional<QString> createdOn; // "dd/MM/yyyy"
    std::optional<QString> name;
};
bool ModifySheetRow(Database &db, const SheetModification &m, QString *error = nullptr);

} // namespace kav
