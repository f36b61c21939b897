#include "import/fileloadbse.h"

namespace kav {

namespace {

LoadRules bsxRules()
{
    LoadRules r;
    r.exchange = QStringLiteral("BSX");
    r.traceName = QStringLiteral("TradeLoadSheetTextAllBSX");
    r.errorName = QStringLiteral("TradeLoadSheetTextALLBSX");
    r.markerPair = 4;
    r.map.colKindCode = r.map.colInstrument - 1;
    // The BSX marker pair is forgotten when the day has no BSX trade, whatever other exchanges booked.
    r.resetExchange = QStringLiteral("BSX");
    r.resetExchangeFirstQueryOnly = true;
    r.dropFieldsPastFirstLine = false; // every field the line has
    r.variantLayout = false;
    // Field 3 of these files is the segment indicator "D": it names no underlying.
    r.segmentIndicator = QStringLiteral("D");
    r.direction = LoadRules::Direction::NonBlankBuys;
    r.kind = LoadRules::Kind::LastLetterOfKindCode;
    r.creationDateFromExpiry = true;
    r.currentYearOnly = true;
    r.matchByExpSort = true;
    r.showLastTrade = true;
    return r;
}

LoadRules bcdRules()
{
    LoadRules r;
    r.exchange = QStringLiteral("BCD");
    r.traceName = QStringLiteral("TradeLoadSheetTextAllBCD");
    r.errorName = QStringLiteral("TradeLoadSheetTextALLFO_StreamRead");
    r.markerPair = 6;
    r.map.colBuySell = 12;
    r.map.colQty = 13;
    r.map.colPrice = 14;
    r.map.colOptType = 5;
    r.map.colTradeNo = 24;
    r.map.colOrdNo = 22;
    r.map.colSymbol = 2;
    r.map.colTime = 25;
    r.map.colExpiry = 3;
    r.map.colStrike = 4;
    r.map.colInstrument = -1;
    r.headerLine = false;
    r.variantLayout = false;
    r.checkFirstRow = false;
    r.dropFieldsPastFirstLine = false;
    // The marker of a currency file is what this load saw of it.
    r.markerStart = LoadRules::MarkerStart::Clear;
    r.newestFirst = false;
    r.incremental = false;
    r.skipRowsWithoutNumbers = true;
    r.kind = LoadRules::Kind::OptionLetter;
    r.creationDateFromExpiry = false;
    r.currentYearOnly = false;
    r.matchByExpSort = false;
    r.showLastTrade = false;
    return r;
}

} // namespace

LoadRules bseFORules()
{
    LoadRules r;
    r.exchange = QStringLiteral("BSE");
    r.traceName = QStringLiteral("TradeLoadSheetTextAllFOBSE");
    r.errorName = QStringLiteral("TradeLoadSheetTextALLFOBSE");
    r.markerPair = 5;
    r.map.colInstrument = 3;
    r.map.colKindCode = 3;
    r.map.colSymbol = 5; // the contract code
    r.map.colBuySell = 6;
    r.map.colQty = 7;
    r.map.colPrice = 8;
    r.map.colTradeNo = 11;
    r.map.colDate = 12;
    r.map.colTime = 13;
    r.map.colOrdNo = 16;
    r.map.colExpiry = -1;
    r.map.colStrike = -1;
    r.map.colOptType = -1;
    r.delimiter = u'|';
    r.headerLine = false;
    r.variantLayout = false;
    r.checkFirstRow = false;
    r.contract = LoadRules::Contract::BSEContractCode;
    r.direction = LoadRules::Direction::Letters;
    r.kind = LoadRules::Kind::LastLetterOfKindCode;
    r.creationDateFromExpiry = false;
    r.currentYearOnly = false;
    r.matchByExpSort = false;
    r.showLastTrade = false;
    return r;
}

LoadRules bseEQRules()
{
    LoadRules r;
    r.exchange = QStringLiteral("BSE");
    r.traceName = QStringLiteral("TradeLoadSheetTextAllEQBSE");
    r.errorName = QStringLiteral("TradeLoadSheetTextALLEQBSE");
    r.traceOutName = QStringLiteral("out_TradeLoadSheetTextAll");
    r.markerPair = 4;
    r.map.colScripCode = 0;
    r.map.colSymbol = 1;
    r.map.colTradeNo = 2;
    r.map.colPrice = 3;
    r.map.colQty = 4;
    r.map.colTime = 7;
    r.map.colDate = 8;
    r.map.colBuySell = 10;
    r.map.colOrdNo = 12;
    r.map.colInstrument = -1;
    r.map.colExpiry = -1;
    r.map.colStrike = -1;
    r.map.colOptType = -1;
    r.delimiter = u'|';
    r.headerLine = false;
    r.variantLayout = false;
    r.checkFirstRow = false;
    r.resetExchange = QStringLiteral("BSE");
    r.resetCountsEquity = true;
    r.incrementalStops = false;
    r.contract = LoadRules::Contract::Equity;
    r.createWhileBooking = false;
    r.mapBSEtoNSE = true;
    r.currentYearOnly = false;
    r.direction = LoadRules::Direction::Letters;
    r.kind = LoadRules::Kind::Equity;
    r.pricesInPaise = true;
    r.quantityFactor = false;
    r.showLastTrade = false;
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
