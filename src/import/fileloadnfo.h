#pragma once

#include "import/fileload.h"

namespace kav {

// `poLoadNFO`: loads the NSE futures-and-options trade files.
class clsFileLoadNFO : public DerivativesFileLoad {
public:
    explicit clsFileLoadNFO(TradeImport &owner);
    // `LoadDate`: yyyyMMdd of the oldest trade date booked, 0 for no bound.
    void TradeLoadSheetTextALLFO(const QString &strFile, int LoadDate);
};

} // namespace kav
