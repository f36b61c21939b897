#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace kav {

class AppContext;
class SymbolMaps;

// What kind of instrument a symbol or a sheet id ("USDINR|27-Jun-2025") names. Each tests the
// beginning of the text only, with letter case.
bool IsCurrencySymbol(QStringView symbolOrSheet);
bool IsInterestRateSymbol(QStringView symbolOrSheet);
bool IsCommoditySymbol(QStringView symbolOrSheet);

// The main symbol of a mini or variant commodity contract ("GOLDM" -> "GOLD"); any other symbol
// comes back trimmed of blanks.
QString CommodityBaseSymbol(const QString &symbol);

// How a foreign (CME or CBOT) contract's strikes, prices and quantities turn into sheet units.
struct SymbolScaling {
    QString Symbol;
    int16_t StrikeDivide = 1;
    int16_t PriceDivide = 1;
    int16_t QtyMultiply = 1;

    // "Symbol,StrikeDivide,PriceDivide,QtyMultiply"
    QString text() const;
};

// Reads "Symbol,StrikeDivide,PriceDivide,QtyMultiply". Fewer than four fields, or a number that
// is not a 16-bit whole number, is refused with the reason.
std::optional<SymbolScaling> ParseSymbolScaling(const QString &line, QString *error = nullptr);

// The divisor by which a sheet's quantities are counted: 1000 for currency, 2000 for interest-rate
// sheets, the script-master lot of a commodity with [QtyAsLot_MCX] = 1, the contract's QtyMultiply
// (from the context's contract map) for a sheet traded only on CME while the entry "Load CSV
// ForeignExchange" shows, else 1. Reads the database at every call; a database error (or a bad
// CME scaling line) is returned as nullopt with the reason.
std::optional<int32_t> GetLotSize(const AppContext &ctx, const SymbolMaps &maps, const QString &sheetId,
                                  QString *error = nullptr);

} // namespace kav
