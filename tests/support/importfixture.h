#pragma once

#include "import/tradeimport.h"
#include "store/calendar.h"
#include "support/bookfixture.h"

#include <QStringList>

#include <functional>

#include <memory>

namespace kav::test {

// A temporary install root with the booking engine and the trade import, a folder for trade
// files, and windows and valuation that record what they were asked.
class ImportFixture : public BookFixture, public ImportValuation, public ImportWindows {
public:
    explicit ImportFixture(QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(15, 0, 0)));

    TradeImport &imp() { return *m_import; }

    // The run's series dates are those of the clock's month unless chosen otherwise (an invalid
    // date: none are known).
    void chooseSeries(const QDate &inMonth);

    // Charges for the tests: brokerage 0.0001 of futures turnover and 0.001 of option premium,
    // for every exchange.
    void useTestCharges();

    // Writes a trade file (lines joined by CR LF, one at the end) in the trade folder.
    QString writeTradeFile(const QString &name, const QStringList &lines);
    void appendTradeFile(const QString &name, const QStringList &lines);
    QString tradeFile(const QString &name) const { return file(QStringLiteral("trades/") + name); }

    // The load command's bracket around one file: FillSheetArray, the dispatcher.
    void load(const QString &path, const QString &hint = {}, int loadDate = 0);

    // Sets a settings value by its key, e.g. ("[AutoCreatePortfolio]", "0").
    void setSetting(const QString &key, const QString &value);

    // Lines written to the log since the fixture was built.
    QStringList newLogLines();

    // What the windows and the valuation were asked.
    QStringList revalued;    // RefreshFlexGridscommon
    QStringList windowCalls; // every other call, as "name(args)"
    int sheetWindows = 0;
    bool livePrices = false;
    QString shownSheet;
    // SPAN: the menu entry's state, the last SPAN file, and what was run ("run <file>", "ask").
    bool spanEnabled = false;
    QString lastSpanFile;
    QStringList span;
    // Called when the last-trade label is set.
    std::function<void(const QString &)> onLastTrade;

    // Called when a sheet is revalued.
    std::function<void(const QString &)> onRevalue;

    bool RefreshFlexGridscommon(const QString &sheet, QString * = nullptr) override
    {
        revalued << sheet;
        if (onRevalue)
            onRevalue(sheet);
        return true;
    }
    void showHeldBoxes() override {}
    void RecalcAvgQty(const QString &sheet, const QString &exchange) override;
    void CalcTodayPositions() override { windowCalls << QStringLiteral("CalcTodayPositions"); }
    int openSheetWindows() override { return sheetWindows; }
    void setSheetSelectorEnabled(bool enabled) override;
    int FindSheetWindow(const QString &sheet) override { return sheet == shownSheet && sheetWindows > 0 ? 1 : -1; }
    QString txtSymbol() override { return shownSheet; }
    void setSheetWindowToday(const QDate &d) override;
    void refreshSheetWindow() override { windowCalls << QStringLiteral("RefreshFlexGrids"); }
    void lblLastTrade(const QString &text) override;
    void FillSheetCombo() override { windowCalls << QStringLiteral("FillSheetCombo"); }
    void clearHideBalance() override { windowCalls << QStringLiteral("boolHideBalance=0"); }
    bool tmrOnlinePriceEnabled() override { return livePrices; }
    void Form1_RefreshFlexGrid() override { windowCalls << QStringLiteral("Form1.RefreshFlexGrid"); }
    void Form1_mnuOpen_Click() override { windowCalls << QStringLiteral("Form1.mnuOpen_Click"); }
    void MDIForm_Resize() override { windowCalls << QStringLiteral("MDIForm_Resize"); }
    bool mnuSpanLoadEnabled() override { return spanEnabled; }
    QString strLastFilePath() override { return lastSpanFile; }
    void RunSpanCalculation(const QString &file) override { span << QStringLiteral("run ") + file; }
    void mnuSpanLoad_Click() override { span << QStringLiteral("ask"); }

private:
    Calendar m_calendar;
    std::unique_ptr<TradeImport> m_import;
    qint64 m_logStart = 0;
};

// A trade line of the NSE futures-and-options layout (26 fields): trade number, instrument,
// symbol, expiry, strike, option type, buy/sell, quantity, price, trade time, order number.
QString nfoLine(qint64 tradeNo, const QString &instrument, const QString &symbol, const QString &expiry,
                const QString &strike, const QString &optType, int buySell, const QString &qty,
                const QString &price, const QString &time, qint64 orderNo);

// A trade line of the NSE cash-market layout (24 fields): trade number, symbol, series,
// buy/sell, quantity, price, trade time, order number.
QString neqLine(qint64 tradeNo, const QString &symbol, const QString &series, int buySell, const QString &qty,
                const QString &price, const QString &time, qint64 orderNo);

// A commodity trade line: the ODIN layout (28 fields, instrument in field 3) or the GETS layout
// (26 fields, instrument in field 2).
QString commodityLine(bool odin, qint64 tradeNo, const QString &instrument, const QString &symbol,
                      const QString &expiry, const QString &strike, const QString &optType, int buySell,
                      const QString &qty, const QString &price, const QString &time, qint64 orderNo);

} // namespace kav::test
