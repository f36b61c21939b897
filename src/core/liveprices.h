#pragma once

#include <QHash>
#include <QString>

#include <functional>

namespace kav {

// What the live price road knows of one token.
struct LivePriceRecord {
    int Token = 0;
    QString Instrument;
    QString Symbol;
    int ExpSort = 0;
    int Strike = 0; // paise
    QString OptType;
    double LTP = 0; // paise, as the contract table holds it
    double Qty = 0;
    double AvgPrice = 0;
    double PL = 0;
};

// The record's text form: the ten fields in order, each followed by "|".
QString SerializePriceRecord(const LivePriceRecord &record);
LivePriceRecord ParsePriceRecord(const QString &text);

// The price server's side of a subscription; the live feed implements it.
class PriceSubscriber {
public:
    virtual ~PriceSubscriber() = default;
    virtual void ClientSendSubscribe(int token) = 0;
};

// Program-wide live price state: the cache per token, the contract-table flags and whoever
// carries subscriptions to the price server (none until the feed is connected).
struct LivePrices {
    QHash<int, LivePriceRecord> LivePriceCache;
    bool boolContractLoaded = false;
    bool boolContractLoading = false;
    PriceSubscriber *subscriber = nullptr;
    // Raised while a price is being applied to the database.
    int lngPriceDepth = 0;

    // Empties the portfolio list's hidden live price grid (its header and one blank row) when the
    // contract table is rebuilt; the portfolio list sets it while it is open.
    std::function<void()> resetLivePriceGrid;

    // Applies the prices that wait and revalues the sheets whose market they moved, so that what
    // is saved next holds figures of the markets it holds; the feed sets it while it lives.
    std::function<void()> settleMovedSheets;
};

} // namespace kav
