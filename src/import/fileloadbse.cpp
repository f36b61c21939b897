#include "import/fileloadbse.h"

namespace kav {

namespace {

// Every BSE layout: the exchange code of its bookings, the names of its trace and error box, its
// marker pair, and one column map for every file.
LoadRules bseLayout(const char *exchange, const char *traceName, const char *errorName, int markerPair)
{
    LoadRules r;
    r.exchange = QLatin1String(exchange);
    r.traceName = QLatin1String(traceName);
    r.errorName = QLatin1String(errorName);
    r.markerPair = markerPair;
    r.variantLayout = false;
    return r;
}

// The files without a header line: the first line is a trade, taken as it is, of whatever year;
// no last-trade label after them.
LoadRules headerless(LoadRules r, const ColumnMap &map)
{
    r.map = map;
    r.headerLine = false;
    r.checkFirstRow = false;
    r.currentYearOnly = false;
    r.showLastTrade = false;
    return r;
}

// Their fields (from 0, -1 where a layout has none), a row per layout.
//                    BuySell Qty Price Instrument TradeNo OrdNo Symbol Time Expiry Strike OptType KindCode Date ScripCode Series LastIndex
const ColumnMap kBcdMap{12,   13, 14,   -1,        24,     22,   2,     25,  3,     4,     5,      -1,      -1,  -1,       -1,    -1};
const ColumnMap kFOMap{6,     7,  8,    3,         11,     16,   5,     13,  -1,    -1,    -1,     3,       12,  -1,       -1,    -1};
const ColumnMap kEQMap{10,    4,  3,    -1,        2,      12,   1,     7,   -1,    -1,    -1,     -1,      8,   0,        -1,    -1};

LoadRules bsxRules()
{
    LoadRules r = bseLayout("BSX", "TradeLoadSheetTextAllBSX", "TradeLoadSheetTextALLBSX", 4);
    // The NSE map with the kind code before the instrument.
    r.map.colKindCode = r.map.colInstrument - 1;
    // The BSX marker pair is forgotten when the day has no BSX trade, whatever other exchanges booked.
    r.resetExchange = QStringLiteral("BSX");
    r.resetExchangeFirstQueryOnly = true;
    r.dropFieldsPastFirstLine = false; // every field the line has
    // Field 3 of these files is the segment indicator "D": it names no underlying.
    r.segmentIndicator = QStringLiteral("D");
    r.direction = LoadRules::Direction::NonBlankBuys;
    r.kind = LoadRules::Kind::LastLetterOfKindCode;
    return r;
}

LoadRules bcdRules()
{
    LoadRules r = headerless(bseLayout("BCD", "TradeLoadSheetTextAllBCD", "TradeLoadSheetTextALLFO_StreamRead", 6),
                             kBcdMap);
    r.dropFieldsPastFirstLine = false;
    // The marker of a currency file is what this load saw of it: the lines in file order, none
    // passed over for the marker's time.
    r.markerStart = LoadRules::MarkerStart::Clear;
    r.newestFirst = false;
    r.incremental = false;
    r.skipRowsWithoutNumbers = true;
    // The progress of every line, with no turn for the event loop inside the load's write.
    r.progress = LoadRules::Progress::EveryRow;
    r.kind = LoadRules::Kind::OptionLetter;
    // Sheets by the expiry text, created today.
    r.creationDateFromExpiry = false;
    r.matchByExpSort = false;
    return r;
}

} // namespace

LoadRules bseFORules()
{
    LoadRules r = headerless(bseLayout("BSE", "TradeLoadSheetTextAllFOBSE", "TradeLoadSheetTextALLFOBSE", 5), kFOMap);
    r.delimiter = u'|';
    r.progress = LoadRules::Progress::EveryRow;
    r.contract = LoadRules::Contract::BSEContractCode;
    r.orderNumbers = OrderNumberRule::Text;
    r.direction = LoadRules::Direction::Letters;
    r.kind = LoadRules::Kind::LastLetterOfKindCode;
    // Sheets by the expiry text, created today.
    r.creationDateFromExpiry = false;
    r.matchByExpSort = false;
    return r;
}

LoadRules bseEQRules()
{
    LoadRules r = headerless(bseLayout("BSE", "TradeLoadSheetTextAllEQBSE", "TradeLoadSheetTextALLEQBSE", 4), kEQMap);
    r.traceOutName = QStringLiteral("out_TradeLoadSheetTextAll");
    r.delimiter = u'|';
    r.progress = LoadRules::Progress::EveryRow;
    r.resetExchange = QStringLiteral("BSE");
    r.resetCountsEquity = true;
    r.incrementalStops = false;
    r.contract = LoadRules::Contract::Equity;
    r.createWhileBooking = false;
    r.mapBSEtoNSE = true;
    r.orderNumbers = OrderNumberRule::Text;
    r.direction = LoadRules::Direction::Letters;
    r.kind = LoadRules::Kind::Equity;
    r.pricesInPaise = true;
    r.quantityFactor = false;
    return r;
}

clsFileLoadBSX::clsFileLoadBSX(TradeImport &owner) : DerivativesFileLoad(owner, bsxRules()) {}

void clsFileLoadBSX::TradeLoadSheetTextALLBSX(const QString &strFile, int LoadDate)
{
    load(strFile, LoadDate);
}

clsFileLoadBCD::clsFileLoadBCD(TradeImport &owner) : DerivativesFileLoad(owner, bcdRules()) {}

void clsFileLoadBCD::TradeLoadSheetTextALLFO_StreamRead(const QString &strFile)
{
    load(strFile, 0);
}

} // namespace kav
