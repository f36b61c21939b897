#pragma once

#include <QString>

#include <functional>

namespace kav {

class AppContext;

// The stored online-price switch, `SETTINGS.GETONLINEPRICE` ("YES" or "NO").
QString StoredOnlinePrice(AppContext &ctx);
bool SetStoredOnlinePrice(AppContext &ctx, bool on, QString *error = nullptr);

// Switch-on: the strike rows of sheets that have not expired take their live price (futures and
// underlyings always, options that follow live prices).
bool SwitchOnStrikePrices(AppContext &ctx, QString *error = nullptr);
// Switch-off: every option row of a sheet that has not expired returns to its own volatility.
bool RestoreOwnVolatility(AppContext &ctx, QString *error = nullptr);
// Live volatility on: the option rows that follow live prices take their live price.
bool LiveIVStrikePrices(AppContext &ctx, QString *error = nullptr);

// What a read from the price database changed.
struct PriceDatabaseUpdate {
    bool marketFound = false;
    double market = 0; // rupees
    int optionPrices = 0;
};

// "[PriceThruSQL]" 1: reads the future's price (and, with live volatility, the open strikes')
// of `sheet` from the price database and writes them to its market and strike rows. `marketSet`
// runs after the market is written (the caller revalues and shows it). False, after telling
// "Can't connect Server : TrenzoPlus", when the price database does not open.
bool ReadSheetFromPriceDatabase(AppContext &ctx, const QString &sheet,
                                const std::function<void(double market)> &marketSet,
                                PriceDatabaseUpdate *update = nullptr, QString *error = nullptr);

} // namespace kav
