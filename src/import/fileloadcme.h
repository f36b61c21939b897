#pragma once

#include <QString>

#include <array>

namespace kav {

class TradeImport;
struct HeaderLayout;

// The loading engine of the comma-separated trade files that open with a header line naming their
// columns (CME and CBOT). A name missing from a file keeps the position an earlier file's header
// gave it (the layout's default at first). No loaded-file marker: the duplicate test against the
// trade history alone keeps a trade from being booked twice. Lines are read in file order in
// separate passes: the passes that create missing sheets, then the booking pass. A layout is a
// HeaderLayout (fileloadcme.cpp holds one per exchange).
class HeaderTradeFileLoad {
public:
    virtual ~HeaderTradeFileLoad() = default;

    // The fields the loads read; a layout without one (CME has no date apart) never reads it.
    enum Field { TradeId, OrderId, Date, Time, Symbol, Expiry, SecurityType, OptionType, Side, Price, Strike,
                 Quantity, kFields };
    // One column of the layout: the header names that place it, and its position (from 0).
    struct Column {
        const char *names[2];
        int col;
    };
    int column(Field f) const { return m_columns[f].col; }

protected:
    HeaderTradeFileLoad(TradeImport &owner, const HeaderLayout &layout);
    void load(const QString &file);

private:
    struct Run;
    TradeImport &m_owner;
    const HeaderLayout &m_layout;
    std::array<Column, kFields> m_columns;
};

// `poLoadCME`: books under "CME", with strikes, prices and quantities turned into sheet units by
// the root symbol's contract scaling, asked for once when the root has none.
class clsFileLoadCME : public HeaderTradeFileLoad {
public:
    explicit clsFileLoadCME(TradeImport &owner);
    void TradeLoadSheetTextALLCME(const QString &strFile) { load(strFile); }
};

// `poLoadCBOT`: books under "CBOT"; futures and options quantities are counted in hundreds,
// equity trades go to the underlying's nearest sheet.
class clsFileLoadCBOT : public HeaderTradeFileLoad {
public:
    explicit clsFileLoadCBOT(TradeImport &owner);
    void TradeLoadSheetTextALLCBOT(const QString &strFile) { load(strFile); }
};

} // namespace kav
