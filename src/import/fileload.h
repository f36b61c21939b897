#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

namespace kav {

class TradeImport;
struct LoadedFileMarker;

// Field positions (from 0) of a trade file's layout; -1 for a field the layout does not have.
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
    int colKindCode = -1; // the field whose last letter tells a future ("F") from an option ("O")
    int colDate = -1;     // a trade date apart from the time field
    int colScripCode = -1;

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

// What sets one layout's load apart from another's: the layout description a loader hands to
// the common engine.
struct LoadRules {
    QString exchange;        // the code every booking carries
    QString traceName;       // "TradeLoadSheetTextAllFO": trace "in_..." and "out_..."
    QString errorName;       // "TradeLoadSheetTextALLFO": error box, log tag, trace after an error
    QString traceOutName;    // the trace after a normal end, when not "out_" + traceName
    int markerPair = 1;      // the in-memory loaded-file marker
    ColumnMap map;           // the map a new loader starts with
    QChar delimiter = u',';
    bool headerLine = true;     // a first line "Trade No" is a header
    bool variantLayout = true;  // a 24-field file switches the map for the rest of the run
    bool checkFirstRow = true;  // a first trade of the wrong column types loads nothing
    // Fields from the first line's last one on are not taken (they read as empty).
    bool dropLastFieldOfFirstLine = true;

    // The marker at the start: forgotten when the history holds no file trade of the file's first
    // day or of the marker's day, or cleared and rebuilt from the file.
    enum class MarkerStart { FromHistory, Clear };
    MarkerStart markerStart = MarkerStart::FromHistory;
    QString resetExchange;               // the history query counts only this exchange's trades
    bool resetExchangeFirstQueryOnly = false;
    bool resetCountsEquity = false;      // equity trades (F_O "EQ") instead of the others
    // The newest-trade-of-the-day query counts only sheets beginning with one of these
    // (empty: every sheet).
    QStringList resetSheetPrefixes;

    // Newest trade first (with the marker's incremental stop), or in file order with no stop.
    bool newestFirst = true;
    bool incrementalStops = true; // false: rows older than the marker are passed over one by one
    bool incremental = true;
    // A row whose quantity or price is not a number is no trade (a header line, say).
    bool skipRowsWithoutNumbers = false;

    // How a row names its contract and finds its sheet.
    enum class Contract {
        NseFields,       // symbol and expiry fields; sheet by symbol and expiry
        BSEContractCode, // instrument type and contract code decoded
        Equity,          // the symbol's nearest sheet, created on or before the trade date
    };
    Contract contract = Contract::NseFields;
    bool matchByExpSort = true; // a derivatives trade finds its sheet by ExpSort (else by the expiry text)
    // Missing sheets before the load: created on the Friday after the previous month's matching
    // weekday and only for rows with both symbol and expiry; else created today for every row.
    bool creationDateFromExpiry = true;
    // Equity: one question for the expiry of the missing sheets; none are created while booking.
    bool createWhileBooking = true;
    bool mapBSEtoNSE = false; // equity symbols through the NSE-BSE map when [MergeBSEtoNSE] is on
    // A symbol field holding this is the segment indicator of a layout, no underlying.
    QString segmentIndicator;

    bool currentYearOnly = true; // trades of another year or before the load date are passed over

    enum class Direction { Codes12, NonBlankBuys, Letters };
    Direction direction = Direction::Codes12;
    enum class Kind { InstrumentPrefix, LastLetterOfKindCode, OptionLetter, Equity };
    Kind kind = Kind::InstrumentPrefix;
    bool pricesInPaise = false; // always paise (else only without a point when [TrdFileType] is "NOW")
    bool quantityFactor = true;  // currency and interest-rate lots
    bool showLastTrade = true;
};

// The loading engine of the trade files: reads a file (newest trade first, or in file order),
// passes over what the marker and the trade history show as booked, finds each trade's sheet in
// the sheet index (creating it when the settings allow) and books it once. The column map and
// the sheet last found carry over from one load to the next.
class DerivativesFileLoad {
public:
    DerivativesFileLoad(TradeImport &owner, LoadRules rules);
    virtual ~DerivativesFileLoad() = default;

    const ColumnMap &columnMap() const { return m_map; }
    const LoadRules &rules() const { return m_rules; }
    // The sheet of the last trade that found one, shown in the status text after a load.
    QString lastSheet() const { return m_lastSheet; }

    void load(const QString &file, int loadDate);

private:
    struct Run;
    void run(Run &r);
    bool readFirstLines(Run &r);
    void resetMarker(Run &r);
    void readRows(Run &r);
    void createMissingSheets(Run &r);
    void askAndCreateEquitySheets(Run &r);
    void bookRows(Run &r);

    TradeImport &m_owner;
    const LoadRules m_rules;
    ColumnMap m_map;
    QString m_lastSheet;
};

} // namespace kav
