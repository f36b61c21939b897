#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <exception>
#include <optional>

namespace kav {

class LoadCommandsView;
class TradeImport;
class DealerDatabase;
struct DealerConnection;

// The trade load from the trading terminal's own database (schema "ODIN" or "GETS") on trade
// server 1, for the load keys while [LoadThruSQL] is on. It only reads the servers; every run reads
// the whole day again and books what the trade history lacks.
class SQLTradeLoad {
public:
    SQLTradeLoad(TradeImport &import, LoadCommandsView &view);

    // `frmSheetList.SQLTradeLoad_Click`: the load of trade server `SQLSerNo` (1 to 3; only 1 has
    // a load), bracketed by the sheet index and the refresh after a load.
    void SQLTradeLoad_Click(int SQLSerNo);

    // `TradeLoadFromSQL`: the day's trades of `type` ("ODIN" or "GETS") from `tblToday` on the
    // trade server, selected by dealer or client `id`, booked where the history lacks them.
    // False when nothing could be read (told to the user).
    bool TradeLoadFromSQL(const std::optional<DealerConnection> &priceServer,
                          const std::optional<DealerConnection> &tradeServer, const QString &type,
                          const QString &tblPrev, const QString &tblToday, const QString &id);

    // The order-number text: the whole part of orderNo / 100,000,000 followed by the remainder in
    // at least eight digits ("012345678" for 12345678).
    static QString orderNumberText(qint64 orderNo);

    // How many trades the last load booked.
    int booked() const { return m_booked; }

private:
    struct Contract {
        QString instrument, symbol, optionType;
        qint64 expiry = 0; // seconds since 01/01/1980, 0 for the cash market
        double strike = 0; // rupees
        QString fault;     // a value the contract's row lacks or cannot give; empty when none
    };
    struct Trade;
    class Servers;
    bool loadRows(Servers &servers, const QString &type, const QString &table, const QString &id);
    std::optional<Contract> getsContract(Servers &servers, const QString &token);
    // Every row of one statement on `db`; a failure ends the load (a server that did not answer
    // is told as "Can't connect Server : " and `server`).
    QList<QVariantList> rowsOf(DealerDatabase &db, const QString &server, const QString &sql,
                               const QVariantList &values);
    // The trade of row `n` of the trade table, its first unusable value as its fault; `token`
    // gets a GETS row's token (empty for a row at fault).
    static Trade tradeOfRow(const QVariantList &row, bool odin, QString *token, size_t n);
    void bookTrade(const Trade &t, class LoadedTradeBooking &booking);
    // A load that an error ended: logged, and shown unless the user was shown it already.
    void tellFailure(const std::exception &failure, int SQLSerNo);

    TradeImport &m_import;
    LoadCommandsView &m_view;
    QHash<QString, std::optional<Contract>> m_tokens; // GETS contracts of this run, by token
    int m_booked = 0;
};

} // namespace kav
