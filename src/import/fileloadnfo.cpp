/*
 * Builds the load rules for the futures-and-options trade files and passes each file, with its
 * oldest-date bound, to the shared derivatives loader under those rules.
 */
#include "import/fileloadnfo.h"

namespace kav {

namespace {

LoadRules nfoRules()
{
    LoadRules r;
    r.exchange = QStringLiteral("NSE");
    r.traceName = QStringLiteral("TradeLoadSheetTextAllFO");
    r.errorName = QStringLiteral("TradeLoadSheetTextALLFO");
    r.markerPair = 1;
    r.creationDateFromExpiry = true;
    r.currentYearOnly = true;
    r.matchByExpSort = true;
    r.showLastTrade = true;
    return r;
}

} // namespace

clsFileLoadNFO::clsFileLoadNFO(TradeImport &owner) : DerivativesFileLoad(owner, nfoRules()) {}

void clsFileLoadNFO::TradeLoadSheetTextALLFO(const QString &strFile, int LoadDate)
{
    load(strFile, LoadDate);
}

} // namespace kav
