#pragma once

#include <QString>
#include <QStringList>

namespace kav {

class TradeImport;
struct LoadedFileMarker;

// Field positions (from 0) of the NSE-style derivatives trade files.
struct ColumnMap {
    int colBuySell = 13;
    int colQty = 14;
    int colPrice = 15;
    int colInstrument = 2;
    int colTradeNo = 0;
    int colOrdNo = 23;
    int colSymbol = 3;
    int colTime = 21;
    int colExpiry = 4;
    int colStrike = 5;
    int colOptType = 6;

    // The shorter layout some terminals write (24 fields a line).
    void setVariant()
    {
        colBuySell = 12;
        colQty = 13;
        colPrice = 14;
        colTime = 19;
        colOrdNo = 21;
    }
};

// What sets one derivatives layout's load apart from another's.
struct LoadRules {
    QString exchange;    // the code every booking carries
    QString traceName;   // "TradeLoadSheetTextAllFO": trace "in_..." and "out_..."
    QString errorName;   // "TradeLoadSheetTextALLFO": error box, log tag, trace after an error
    int markerPair = 1;  // the in-memory loaded-file marker
    // The newest-trade-of-the-day query counts only sheets beginning with one of these
    // (empty: every sheet).
    QStringList resetSheetPrefixes;
    // New sheets before the load: created on the Friday after the previous month's matching
    // weekday and only for rows with both symbol and expiry; else created today for every row.
    bool creationDateFromExpiry = true;
    // Trades of another year or before the load date are passed over.
    bool currentYearOnly = true;
    // A trade finds its sheet by ExpSort (else by the expiry text).
    bool matchByExpSort = true;
    bool showLastTrade = true;
};

// The loading engine of the NSE-style derivatives trade files: reads a file newest trade first,
// passes over what the marker and the trade history show as booked, finds each trade's sheet in
// the sheet index (creating it when the settings allow) and books it once. The column map and the
// sheet last found carry over from one load to the next.
class DerivativesFileLoad {
public:
    DerivativesFileLoad(TradeImport &owner, LoadRules rules);
    virtual ~DerivativesFileLoad() = default;

    const ColumnMap &columnMap() const { return m_map; }
    const LoadRules &rules() const { return m_rules; }
    // The sheet of the last trade that found one, shown in the status text after a load.
    QString lastSheet() const { return m_lastSheet; }

protected:
    void load(const QString &file, int loadDate);

private:
    struct Run;
    void run(Run &r);

    TradeImport &m_owner;
    const LoadRules m_rules;
    ColumnMap m_map;
    QString m_lastSheet;
};

} // namespace kav
