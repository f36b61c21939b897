#pragma once

#include "import/tradeimport.h"
#include "store/calendar.h"
#include "support/bookfixture.h"

#include <QStringList>

#include <memory>

namespace kav::test {

// A temporary install root with the booking engine and the trade import, a folder for trade
// files, and every window hook recording what it was asked.
class ImportFixture : public BookFixture {
public:
    explicit ImportFixture(QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(15, 0, 0)));

    TradeImport &imp() { return *m_import; }

    // The run's series dates, those of the clock's month unless chosen otherwise.
    Calendar &calendar() { return m_calendar; }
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

    // What the hooks were asked.
    QStringList revalued;    // RefreshFlexGridscommon
    QStringList windowCalls; // every other hook, as "name(args)"
    int openSheetWindows = 0;
    bool livePrices = false;
    QString shownSheet;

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
