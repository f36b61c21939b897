#pragma once

#include "core/liveprices.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSqlQuery>
#include <QString>

#include <memory>
#include <optional>

class QTcpSocket;
class QUdpSocket;

namespace kav {

class AppContext;

// What the feed asks of the running program.
class LiveFeedHost {
public:
    virtual ~LiveFeedHost() = default;
    // `frmMDI.tmrOnlinePrice` is enabled.
    virtual bool livePricesOn() = 0;
    // The main window's whole load is done (`varBoolMDILoadedFull`).
    virtual bool mainLoadedFull() = 0;
    // A trade load holds the program's load guard.
    virtual bool tradeLoadRunning() = 0;
    // The sheet in the sheet window's `txtSymbol`; empty without one.
    virtual QString shownSheet() = 0;
    // Sets the sheet window's `boolRefreshTempSheet` and `boolRefreshMainForm`.
    virtual void flagSheetRefresh() = 0;
    // Empties the portfolio list's hidden live price grid.
    virtual void clearLivePriceGrid() = 0;
};

// One item of a `LivePriceMessage` as read: the token and the price in whole feed units.
struct LivePriceItem {
    int token = 0;
    double price = 0;
};

// Where the feed's sockets point; the program keeps the defaults, tests use their own ports.
struct LiveFeedPorts {
    quint16 localPort = 2007;
    QString broadcastHost = QStringLiteral("255.255.255.255");
    quint16 broadcastPort = 7002;
    quint16 serverPort = 35009;
};

// The live price feed: the broadcast receiver `Winsock2`, the price-server client `Winsock1`, the
// log-in and subscription frames, and the application of each price to the cache and the
// database. Everything runs on the user-interface thread.
class LivePriceFeed : public QObject, public PriceSubscriber {
    Q_OBJECT
public:
    LivePriceFeed(AppContext &ctx, LiveFeedHost &host, QObject *parent = nullptr);
    ~LivePriceFeed() override;

    void setPorts(const LiveFeedPorts &ports) { m_ports = ports; }
    const LiveFeedPorts &ports() const { return m_ports; }

    // Once per run: drops the tokens of expired sheets and rows, reloads the contract table when
    // it is missing or old, subscribes every token in use. False when the contract file did not
    // load (the next switch-on tries again).
    bool PrepareOnlinePrices();
    // Prepares the prices and opens both sockets; a connected price-server socket is kept.
    void ConnectOnlinePrice();
    void CloseOnlineSockets();

    // `L|1|type|payload?` with L counting the whole frame, its own digits included.
    static QByteArray ClientMessage(int type, const QString &payload);
    bool ClientSendMessage(int type, const QString &payload);
    void ClientSendLogin();
    void ClientSendSubscribe(int token) override;

    // Applies one message: items "token|price" separated by ",". Stops at the first item that
    // cannot be read, whose token is out of range or not subscribed.
    void UpdateLivePrice(const QString &sData);
    // Applies one changed price (rupees) to the contract table, the strike rows and, for a future
    // or an underlying, to the sheets' market; true when it was applied.
    bool AfterEffectNewPriceArrival(int token, const QString &Instrument, const QString &Symbol, int Expsort,
                                    double strike, const QString &optType, double Price);

    // Hosts whose datagrams are taken: [PriceSources] when set, else this machine and the price
    // server's address.
    QList<QHostAddress> priceSources() const;

    QUdpSocket *Winsock2() const { return m_udp; }
    QTcpSocket *Winsock1() const { return m_tcp; }

    // How long a switch-on waits for the price server before going on without it.
    void setConnectWaitMs(int ms) { m_connectWaitMs = ms; }

private:
    void Winsock1_Connect();
    void Winsock1_DataArrival();
    void Winsock2_DataArrival();
    bool acceptSender(const QHostAddress &sender);
    bool prepareStatements(QString *error);
    void releaseStatements();
    bool applyPrice(int token, const QString &Symbol, int Expsort, double strike, double Price);

    AppContext &m_ctx;
    LiveFeedHost &m_host;
    LiveFeedPorts m_ports;
    QUdpSocket *m_udp = nullptr;
    QTcpSocket *m_tcp = nullptr;
    QByteArray m_stream; // price-server bytes after the last complete item
    int m_connectWaitMs = 3000;
    qint64 m_lastDropLogMs = -1;
    QList<QHostAddress> m_sources;
    bool m_inMessage = false;
    bool m_connectWaiting = false;
    int m_closes = 0;

    struct Statements;
    std::unique_ptr<Statements> m_st;
    int m_stGeneration = -1;
    int m_closeListener = -1;
};

} // namespace kav
