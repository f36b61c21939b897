#pragma once

#include "import/loaderror.h"
#include "import/tradebooking.h"
#include "store/delimitedreader.h"

#include <QChar>
#include <QDate>
#include <QString>
#include <QStringList>

#include <vector>

namespace kav {

class AppContext;
struct SeriesWindow;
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
    // Fields past the first line's last one are not taken (they read as empty).
    bool dropFieldsPastFirstLine = true;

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
    // Cash market: the incremental stop needs [TrdLoadFastNCM] as well as [TrdLoadFast].
    bool incrementalNeedsNCM = false;

    // Newest trade first (with the marker's incremental stop), or in file order with no stop.
    bool newestFirst = true;
    bool incrementalStops = true; // false: rows older than the marker are passed over one by one
    bool incremental = true;
    // A row whose quantity or price is not a number is no trade (a header line, say).
    bool skipRowsWithoutNumbers = false;
    // Rows before the series start (of the run's series dates) are not read.
    bool fromSeriesStart = false;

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
    // Equity: a symbol is missing when no sheet of it was made by the file's first day; the
    // question proposes the series expiry and the sheets are made on its series start. Else a
    // symbol without any sheet is missing, and today is proposed and the day of creation.
    bool equitySheetsOfSeries = false;
    // Derivatives: the main commodity's sheet is made next to a mini contract's, and its trades
    // are booked there (else a MINIFTY trade goes to NIFTY under [MINIFTYasNIFTY]).
    bool commodityBaseSymbol = false;
    // Two expiries that exchange holidays moved a day ahead are corrected.
    bool holidayExpiryFixes = true;
    bool mapBSEtoNSE = false; // equity symbols through the NSE-BSE map when [MergeBSEtoNSE] is on
    // A symbol field holding this is the segment indicator of a layout, no underlying.
    QString segmentIndicator;

    bool currentYearOnly = true; // trades of another year or before the load date are passed over

    // The order number: a whole number above 0, or (BSE) text.
    OrderNumberRule orderNumbers = OrderNumberRule::WholeAboveZero;

    enum class Direction { Codes12, NonBlankBuys, Letters };
    Direction direction = Direction::Codes12;
    enum class Kind { InstrumentPrefix, LastLetterOfKindCode, OptionLetter, Equity };
    Kind kind = Kind::InstrumentPrefix;
    bool pricesInPaise = false; // always paise (else only without a point when [TrdFileType] is "NOW")
    bool quantityFactor = true;  // currency and interest-rate lots
    bool showLastTrade = true;
    // The progress text: every 100th row and the last one, yielding to the event loop (Every100
    // leaves out the last row); EveryRow writes it for each row and does not yield.
    enum class Progress { Every100AndLast, Every100, EveryRow };
    Progress progress = Progress::Every100AndLast;
};

// The first line of a file as the loaders check it.
struct FirstDataRow {
    QString file;
    QString line;       // the first trade line as read
    QStringList fields; // that line split at the delimiter
    int u = 0;          // the highest field index of line 1 (the header when there is one)
    qint64 lineNumber = 0; // of the first trade line, from 1
};

// A symbol becomes part of a sheet id, where "|" separates the expiry and quotes or control
// characters have no place; an empty one names no sheet.
bool acceptableSymbol(const QString &symbol);
// The text with its control characters written as "<0d>", for a log line.
QString printable(const QString &text);

// "N trade(s) <which> passed over in" and `file`, once a run for the same words, and its log line:
// trades a load of `procedure` passed over for their dates.
void tellPassedOver(TradeImport &owner, const QString &procedure, const QString &file, int count,
                    const QString &which);
// Why trades without a sheet of an expiry outside the series window are passed over: "expiring
// outside 01/12/2026 to 01/03/2027, the series chosen at log-in,".
QString seriesWindowText(const SeriesWindow &series);

// An error at a damaged line of a trade file (a field that is no number, a trade time that is
// none): it ends the load there, named with its file and line.
struct LineFault : TrappedError {};
[[noreturn]] void trapAtLine(const QString &description);
// What the user sees of a LineFault that ended the load of `file` run as `procedure` (the error
// box's name): the box names the file and the line in its text, once a run while the file stays
// as it is (the online load meets it again every few seconds); the log line with it.
void tellLineFault(TradeImport &owner, const QString &procedure, const QString &file, const QString &description);
// The lines of `file` that held a hole of NUL bytes (DelimitedReader::setNulHoles), passed over
// with a word once a run.
void tellNulHoles(TradeImport &owner, const QString &procedure, const QString &file,
                  const std::vector<DelimitedReader::NulLine> &lines);

// The Friday after the previous month's last Thursday, for a last-Thursday expiry: back day by
// day until the month changes, back to the expiry's weekday, one day forward.
QDate SeriesCreationDate(const QDate &expiry);

// The loading engine of the trade files: reads a file (newest trade first, or in file order),
// passes over what the marker and the trade history show as booked, finds each trade's sheet in
// the sheet index (creating it when the settings allow) and books it once. A layout is a
// LoadRules; the few steps a segment does its own way are the virtual functions below. The column
// map and the sheet last found carry over from one load to the next.
class DerivativesFileLoad {
public:
    DerivativesFileLoad(TradeImport &owner, LoadRules rules);
    virtual ~DerivativesFileLoad() = default;

    const ColumnMap &columnMap() const { return m_map; }
    const LoadRules &rules() const { return m_rules; }
    // The fields the column map reads of a line: its highest field and one.
    int fieldsRead() const;
    // The sheet of the last trade that found one, shown in the status text after a load.
    QString lastSheet() const { return m_lastSheet; }

    void load(const QString &file, int loadDate);

protected:
    // The column map for a file whose first line's highest field index is u.
    virtual void chooseColumns(int u);
    // Whether the first trade fits the layout; a refusal reports itself and books nothing.
    virtual bool acceptFirstRow(const FirstDataRow &first);
    // What a file quantity is multiplied by to give the sheet's units; symbolAsWritten is trimmed.
    virtual double quantityFactor(const QString &sheet, const QString &symbolAsWritten);
    // After the rows (also after an error): anything the loader gathered for the user.
    virtual void loadEnded() {}

    TradeImport &owner() { return m_owner; }
    AppContext &ctx();
    ColumnMap &map() { return m_map; }
    // Ends the load through the loader's error box with this description.
    [[noreturn]] static void trapError(const QString &description);
    // Field `col` of the first trade; a line too short for it is an error of the load.
    static QString fieldOf(const FirstDataRow &first, int col);

private:
    struct FileRow;
    struct Run;
    struct RowBooker;
    void run(Run &r);
    bool readFirstLines(Run &r);
    [[noreturn]] static void trapBadTime(const Run &r);
    void tellRowsPassedOverByDate(const Run &r);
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
