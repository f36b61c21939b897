#pragma once

#include <QString>

#include <array>

namespace kav {

class AppContext;
class DelimitedReader;
class TradeImport;

// The loaders of the comma-separated trade files of CME and CBOT. Both files open with a header
// line that names the columns; a name missing from a file keeps the position an earlier file's
// header gave it (the default at first). Neither uses a loaded-file marker: the duplicate test
// against the trade history alone keeps a trade from being booked twice. Lines are read in file
// order in separate passes: the passes that create missing sheets, then the booking pass.
class HeaderTradeFileLoad {
public:
    virtual ~HeaderTradeFileLoad() = default;

    // One column of the layout: the header names that place it, and its position (from 0).
    struct Column {
        const char *names[2];
        int col;
    };
    template <size_t N> using Columns = std::array<Column, N>;

protected:
    explicit HeaderTradeFileLoad(TradeImport &owner) : m_owner(owner) {}
    TradeImport &m_owner;
};

// `poLoadCME`: books under "CME", with strikes, prices and quantities turned into sheet units by
// the root symbol's contract scaling, asked for once when the root has none.
class clsFileLoadCME : public HeaderTradeFileLoad {
public:
    explicit clsFileLoadCME(TradeImport &owner);
    void TradeLoadSheetTextALLCME(const QString &strFile);

    enum Col { TradeId, OrderId, Time, Symbol, Expiry, SecurityType, OptionType, Side, Price, Strike, Quantity };
    int column(Col c) const { return m_columns[c].col; }

private:
    struct Run;
    void run(Run &r);
    void createMissingSheets(Run &r);
    void bookRows(Run &r);
    QString field(const DelimitedReader &rows, Col c) const;
    Columns<11> m_columns;
};

// `poLoadCBOT`: books under "CBOT"; futures and options quantities are counted in hundreds,
// equity trades go to the underlying's nearest sheet.
class clsFileLoadCBOT : public HeaderTradeFileLoad {
public:
    explicit clsFileLoadCBOT(TradeImport &owner);
    void TradeLoadSheetTextALLCBOT(const QString &strFile);

    enum Col { Id, OrderId, Date, Time, Underlying, LastTradingDay, SecurityType, PutCall, Action, Price, Strike,
               Quantity };
    int column(Col c) const { return m_columns[c].col; }

private:
    struct Run;
    void run(Run &r);
    void askAndCreateEquitySheets(Run &r);
    void createMissingSheets(Run &r);
    void bookRows(Run &r);
    QString field(const DelimitedReader &rows, Col c) const;
    Columns<12> m_columns;
};

} // namespace kav
