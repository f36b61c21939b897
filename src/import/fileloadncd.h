#pragma once

#include "import/fileload.h"

namespace kav {

// `poLoadNCD`: loads the NSE currency-derivatives trade files (quantities in lots of 1000 units).
class clsFileLoadNCD : public DerivativesFileLoad {
public:
    explicit clsFileLoadNCD(TradeImport &owner);
    void TradeLoadSheetTextALLCD(const QString &strFile);
};

} // namespace kav
