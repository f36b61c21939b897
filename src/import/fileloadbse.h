#pragma once

#include "import/fileload.h"

namespace kav {

// `poLoadBSX`: loads the BSE derivatives trade files (comma-separated, the NSE column map).
class clsFileLoadBSX : public DerivativesFileLoad {
public:
    explicit clsFileLoadBSX(TradeImport &owner);
    // `LoadDate`: yyyyMMdd of the oldest trade date booked, 0 for no bound.
    void TradeLoadSheetTextALLBSX(const QString &strFile, int LoadDate);
};

// `poLoadBCD`: loads the BSE currency trade files line by line, in file order.
class clsFileLoadBCD : public DerivativesFileLoad {
public:
    explicit clsFileLoadBCD(TradeImport &owner);
    void TradeLoadSheetTextALLFO_StreamRead(const QString &strFile);
};

// The "|"-separated BSE futures-and-options files: contracts decoded from their codes.
LoadRules bseFORules();
// The "|"-separated BSE cash-market files: equity booked under the mapped NSE symbol.
LoadRules bseEQRules();

} // namespace kav
