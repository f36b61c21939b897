#pragma once

#include "core/liveprices.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

class QTcpSocket;
class QUdpSocket;

namespace kav {

class AppContext;
class SheetRevaluation;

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

// Where the feed's sockets point; the program keeps the defaults, tests use their own ports.
struct LiveFeedPorts {
    quint16 localPort = 2007;
    QString broadcastHost = QStringLiteral("255.255.255.255");
    quint16 broadcastPort = 7002;
    quint16 serverPort = 35009;
};

// What the feed could not use, counted for the run.
struct LiveFeedDrops {
    qint64 items = 0;     // items refused: unreadable or out of range
    qint64 datagrams = 0; // datagrams lost before they were read (the receive queue was full)
    qint64 bytes = 0;     // stream bytes that never made an item
    qint64 unknown = 0;   // prices of tokens the book does not hold
    qint64 total() const { return items + datagrams + bytes + unknown; }
    bool operator==(const LiveFeedDrops &) const = default;
};

// The live price feed: the broadcast receiver `Winsock2`, the price-server client `Winsock1`, the
// log-in and subscription frames, and the application of each price to the cache and the
// database. Everything runs on the user-interface thread.
//
// Prices that arrive wait as the latest price per token and go to the database together, in one
// transaction per burst of arrivals, as soon as the database is free; so memory stays bounded
// whatever the peers send, and no price waits behind a load or a save longer than it lasts.
// While the sheet window's refresh ticks come, the burst is what arrived since the last tick, and
// the tick writes it with the revaluation of the sheets it moved: every figure in the book then
// belongs to the market beside it.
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
    // Prepares the prices and opens both sockets; a connected price-server socket is kept. False,
    // with no socket opened, when the prices could not be prepared. A switch-off while the prices
    // are prepared (contract.txt is read with the window running) leaves both closed.
    bool ConnectOnlinePrice();
    void CloseOnlineSockets();

    // `L|1|type|payload?` with L counting the whole frame, its own digits included.
    static QByteArray ClientMessage(int type, const QString &payload);
    bool ClientSendMessage(int type, const QString &payload);
    void ClientSendLogin();
    // Each token once per connection to the price server.
    void ClientSendSubscribe(int token) override;

    // Applies one message now: items "token|price" separated by ","; a token never subscribed
    // skips its item only, an item that cannot be read or whose token is out of range ends the
    // message. The prices join those waiting and all go to the database together.
    void UpdateLivePrice(const QString &sData);
    // Applies one changed price (rupees) to the contract table, the strike rows and, for a future
    // or an underlying, to the sheets' market, in a transaction of its own; true when applied.
    bool AfterEffectNewPriceArrival(int token, const QString &Instrument, const QString &Symbol, int Expsort,
                                    double strike, const QString &optType, double Price);

    // How many tokens have a price waiting for the database.
    int pendingPrices() const { return int(m_pending.size()); }
    // Applies the waiting prices (at most one transaction's worth) when the database is free;
    // true when none is left waiting. Prices that came while live prices were on are applied
    // after they go off too.
    bool applyPendingPrices();

    // The refresh tick: in one transaction, the waiting prices go to the database and the sheets
    // whose market or live option prices moved since the last tick are revalued, each once; the
    // shown sheet is left to the sheet window's own refresh (it is flagged instead). While the
    // database is held everything waits for the next tick. The sheets revalued.
    QStringList RefreshTick(SheetRevaluation &revaluation);
    // Sheets whose figures wait for the next revaluation.
    int movedSheets() const { return int(m_movedSheets.size()); }

    // What was dropped since the sockets opened; `readLostDatagrams` first asks the system how
    // many datagrams it threw away.
    const LiveFeedDrops &drops() const { return m_drops; }
    void readLostDatagrams();
    static QString dropsText(const LiveFeedDrops &d);

    // Hosts whose datagrams are taken: [PriceSources] when set, else this machine and the price
    // server's address.
    QList<QHostAddress> priceSources() const;

    QUdpSocket *Winsock2() const { return m_udp; }
    QTcpSocket *Winsock1() const { return m_tcp; }

    // How long a switch-on waits for the price server before going on without it.
    void setConnectWaitMs(int ms) { m_connectWaitMs = ms; }
    // The largest read taken as a message from a server without line ends (256 KB); tests use a
    // smaller one.
    void setMessageBound(qsizetype bytes);
    // How long the last item of a read without a line end waits for the next read before it is
    // taken as whole (2 s); tests use a shorter one.
    void setHeldItemQuietMs(int ms) { m_heldQuietMs = ms; }

private:
    void Winsock1_Connect();
    void Winsock1_DataArrival();
    // The connection ended without our closing it: the server closed it or it failed.
    void Winsock1_Close();
    void Winsock2_DataArrival();
    bool acceptSender(const QHostAddress &sender);
    // Panel 1 tells the state of the price server's connection.
    void tellConnection(const QString &text);

    // The stream: once a line end (LF or CR LF) has come on the connection, or on an earlier
    // connection to the same server, a line is a message, whatever the arrivals; until then each
    // read of the socket is a message, whose last item waits (it may go on in the next read) until
    // the next read shows whether the server ends its lines, or a quiet spell passes. One read:
    // false when nothing was there to read.
    bool takeArrived();
    bool takingPrices() const;
    void takeRead(QByteArrayView data, bool take);
    void takeUnframedRead(QByteArrayView data, bool take);
    // The item held from the last read is taken as whole: the server sends no line ends.
    void releaseHeldItem(bool take);
    void beginLines(QByteArrayView data, qsizetype lineEnd, bool take);
    void takeStreamLines(QByteArrayView data, bool take);
    void endStreamItem(QByteArrayView rest, bool lineEnd, bool take);
    void resetStream();
    // A new connection: read by line ends from its start when its server was seen to end them.
    void startStream();
    // The server ends its lines: kept in the settings file with its address, for its next connections.
    void learnLineEnds();

    // Reads one message into the waiting prices; false when it stopped at an item that could not be
    // read.
    bool readMessage(QByteArrayView message);
    // False when the item cannot be read: the rest of its message is dropped.
    bool readItem(QByteArrayView item);
    void enqueue(int token, double price);
    void schedule(int ms);

    // The prices applied by a batch, for the cache once they are committed.
    struct Applied {
        QString shown;
        QList<std::pair<int, double>> prices;
        int tried = 0;
        bool flag = false;
    };
    bool databaseFree() const;
    // Takes up to a transaction's worth of waiting prices into the open transaction.
    bool applyBatch(Applied *done, QString *why);
    void finishApplied(const Applied &done, bool committed, const QString &why);

    bool prepareStatements(QString *error);
    void releaseStatements();
    // The statements of one price; an open option row or a market it sets moves its sheet.
    bool runPrice(const LivePriceRecord &r, double rupees, QString *error);
    void logBadInput(const QString &what, QByteArrayView raw);
    void logUnknownToken(int token);

    AppContext &m_ctx;
    LiveFeedHost &m_host;
    LiveFeedPorts m_ports;
    QUdpSocket *m_udp = nullptr;
    QTcpSocket *m_tcp = nullptr;
    int m_connectWaitMs = 3000;
    qint64 m_lastDropLogMs = -1;
    QList<QHostAddress> m_sources;
    bool m_connectWaiting = false;
    bool m_preparing = false;
    int m_closes = 0;
    QSet<int> m_subscribed; // tokens sent to the price server on this connection
    // The connection is up and ours to tell of when it ends; the server's address as the log names it.
    bool m_serverUp = false;
    QString m_serverName;
    // What the feed last told in panel 1, and how often it told.
    QString m_connectionText;
    int m_connectionTold = 0;

    // The stream of this connection: whether its messages end with line ends; the current line's
    // item not yet ended; its bytes dropped once it grew too long; the rest of a line dropped
    // after an item that could not be read. Without line ends: how the last read ended (after a
    // separator, inside an item that is held, dropped past the bound, or after an item that could
    // not be read), the item held, and what the socket still held of a read dropped past the bound.
    enum class ReadEnd { AtSeparator, InItem, Dropped, Stopped };
    bool m_lineEnds = false;
    ReadEnd m_lastRead = ReadEnd::AtSeparator;
    QByteArray m_heldItem;
    QTimer m_heldTimer;
    int m_heldQuietMs;
    qint64 m_readRest = 0;
    qsizetype m_messageBound;
    QByteArray m_item;
    bool m_itemTooLong = false;
    bool m_lineStopped = false;

    // The latest price per token (feed units) waiting for the database, and the applying.
    QHash<int, double> m_pending;
    QTimer m_applyTimer;
    QElapsedTimer m_tickSeen; // since the last refresh tick
    bool m_applying = false;
    QSet<QString> m_movedSheets;
    bool m_revaluing = false;

    LiveFeedDrops m_drops;
    qint64 m_udpLostBase = -1;
    // Bad input and tokens the book does not hold go to the log a few lines a minute at most;
    // a line opening the next minute tells how many were left out.
    struct LogBudget {
        qint64 windowMs = -1;
        int lines = 0;
        int leftOut = 0;
    };
    bool spend(LogBudget &budget, int perMinute, int *leftOutBefore);
    LogBudget m_badLog;
    LogBudget m_unknownLog;
    std::vector<bool> m_unknownSeen; // each token once a run

    struct Statements;
    std::unique_ptr<Statements> m_st;
    int m_stGeneration = -1;
    int m_closeListener = -1;
};

} // namespace kav
