#pragma once

#include "import/fileload.h"

namespace kav {

// `poLoadNEQ`: loads the NSE cash-market trade files. Trades of the "EQ" series go to the
// equity row of their symbol's nearest sheet, once that sheet existed on the trade date; the
// user is asked once per file for the expiry of the sheets to create for the other symbols.
class clsFileLoadNEQ : public DerivativesFileLoad {
public:
    explicit clsFileLoadNEQ(TradeImport &owner);
    void TradeLoadSheetTextALLEQ(const QString &strFile);

protected:
    bool acceptFirstRow(const FirstDataRow &first) override;
};

} // namespace kav
