/*
 * Loads NSE currency-derivatives trade files through the shared derivatives loader. Its rules set
 * the exchange, names and marker pair, and limit the reset check to the four currency-pair sheet
 * prefixes; each file is loaded with 0 as load's second argument.
 */
#include "import/fileloadncd.h"

namespace kav {

namespace {

LoadRules ncdRules()
{
    LoadRules r;
    r.exchange = QStringLiteral("NCD");
    r.traceName = QStringLiteral("TradeLoadSheetTextAllCD");
    r.errorName = QStringLiteral("TradeLoadSheetTextALLCD");
    r.markerPair = 3;
    // Only currency sheets tell whether the day's currency trades are still booked.
    r.resetSheetPrefixes = {QStringLiteral("USDINR|"), QStringLiteral("EURINR|"), QStringLiteral("GBPINR|"),
                            QStringLiteral("JPYINR|")};
    r.creationDateFromExpiry = false;
    r.currentYearOnly = false;
    r.matchByExpSort = false;
    r.showLastTrade = false;
    return r;
}

} // namespace

clsFileLoadNCD::clsFileLoadNCD(TradeImport &owner) : DerivativesFileLoad(owner, ncdRules()) {}

void clsFileLoadNCD::TradeLoadSheetTextALLCD(const QString &strFile)
{
    load(strFile, 0);
}

} // namespace kav
