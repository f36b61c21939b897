#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace kav {

class AppContext;
class TradeImport;
struct LoadedFileMarker;

// Field positions (from 0) of a comma-separated trade file; -1 where the layout has no such field.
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
    int colSeries = -1;    // cash market: only the "EQ" series is booked
    int colLastIndex = -1; // the highest field the layout needs, where the loader checks it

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

// What sets one layout's load apart from another's.
struct LoadRules {
    QString exchange;    // the code every booking carries
    QString traceName;   // "TradeLoadSheetTextAllFO": trace "in_..." and "out_..."
    QString errorName;   // "TradeLoadSheetTextALLFO": error box, log tag, trace after an error
    int markerPair = 1;  // the in-memory loaded-file marker
    // The newest-trade-of-the-day query counts only sheets beginning with one of these
    // (empty: every sheet).
    QStringList resetSheetPrefixes;
    // ... and only trades booked with this load's exchange code.
    bool resetByExchange = false;
    // The 24-field variant layout under [TrdFileVariantLayout].
    bool variantLayout = true;
    // New sheets before the load: created on the Friday after the previous month's matching
    // weekday and only for rows with both symbol and expiry; else created today for every row.
    bool creationDateFromExpiry = true;
    // Trades of another year or before the load date are passed over.
    bool currentYearOnly = true;
    // A trade finds its sheet by ExpSort (else by the expiry text).
    bool matchByExpSort = true;
    // Two expiries that exchange holidays moved a day ahead are corrected.
    bool holidayExpiryFixes = true;
    // Mini and variant commodity contracts are booked into their main commodity's sheet (else a
    // MINIFTY trade goes to NIFTY under [MINIFTYasNIFTY]).
    bool commodityBaseSymbol = false;
    // Cash market: equity trades, booked into the symbol's nearest sheet when that sheet existed
    // on the trade date; the file's market price only under [GetLTPFromEQTrdFile]; the
    // incremental stop needs [TrdLoadFastNCM] as well.
    bool equity = false;
    // The progress text: every 100th row and the last one, yielding to the event loop (Every100
    // leaves out the last row); EveryRow writes it for each row and does not yield.
    enum class Progress { Every100AndLast, Every100, EveryRow };
    Progress progress = Progress::Every100AndLast;
    bool showLastTrade = true;
};

// One distinct symbol and expiry of a file, as written, with the date of its first trade in
// the file.
struct FileContract {
    QString symbol;
    QString expiry;
    QDate firstTradeDate;
};

// The first line of a file as the loaders check it.
struct FirstDataRow {
    QString file;
    QString line;       // the first trade line as read
    QStringList fields; // that line split at ","
    int u = 0;          // the highest field index of line 1 (the header when there is one)
};

// The Friday after the previous month's last Thursday, for a last-Thursday expiry: back day by
// day until the month changes, back to the expiry's weekday, one day forward.
QDate SeriesCreationDate(const QDate &expiry);

// The loading engine of the comma-separated trade files: reads a file newest trade first, passes
// over what the marker and the trade history show as booked, finds each trade's sheet in the
// sheet index (creating it when the settings allow) and books it once. A layout is a ColumnMap
// and a LoadRules; the few steps that a segment does its own way are the virtual functions
// below. The column map and the sheet last found carry over from one load to the next.
class DerivativesFileLoad {
public:
    DerivativesFileLoad(TradeImport &owner, LoadRules rules, ColumnMap map = {});
    virtual ~DerivativesFileLoad() = default;

    const ColumnMap &columnMap() const { return m_map; }
    const LoadRules &rules() const { return m_rules; }
    // The sheet of the last trade that found one, shown in the status text after a load.
    QString lastSheet() const { return m_lastSheet; }

protected:
    void load(const QString &file, int loadDate);

    // The column map for a file whose first line's highest field index is u.
    virtual void chooseColumns(int u);
    // Whether the first trade fits the layout; a refusal reports itself and books nothing.
    virtual bool acceptFirstRow(const FirstDataRow &first);
    // Sheets for the file's contracts (in symbol order) before the load; true when any was made.
    virtual bool createMissingSheets(const QList<FileContract> &contracts);
    // What a file quantity is multiplied by to give the sheet's units; symbolAsWritten is trimmed.
    virtual double quantityFactor(const QString &sheet, const QString &symbolAsWritten);
    // After the rows (also after an error): anything the loader gathered for the user.
    virtual void loadEnded() {}

    // Rows with a trade date before this one are not read (an invalid date: every row is).
    virtual QDate oldestTradeDateRead() { return {}; }

    TradeImport &owner() { return m_owner; }
    AppContext &ctx();
    ColumnMap &map() { return m_map; }
    // A symbol that cannot name a sheet: logged once per load, and its trades are not loaded.
    bool symbolRefused(const QString &symbol);
    // Ends the load through the loader's error box with this description.
    [[noreturn]] static void trapError(const QString &description);
    // Field `col` of the first trade; a line too short for it is an error of the load.
    static QString fieldOf(const FirstDataRow &first, int col);

private:
    struct Run;
    void run(Run &r);

    TradeImport &m_owner;
    const LoadRules m_rules;
    ColumnMap m_map;
    QString m_lastSheet;
    Run *m_run = nullptr;
};

} // namespace kav
