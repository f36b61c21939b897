#include "shell/livefeed.h"

#include "book/revaluation.h"
#include "core/context.h"
#include "core/quithold.h"
#include "core/rounding.h"
#include "core/sqlitestatement.h"
#include "store/contracts.h"
#include "store/settings.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QUdpSocket>

#include <sys/ioctl.h>
#include <sys/stat.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

namespace kav {

namespace {

constexpr int kTokenMax = 200000;
// Arrivals within this time go to the database in one transaction.
constexpr int kApplyDelayMs = 1000;
// While refresh ticks come, prices wait for them (a tick writes them and the figures they move
// together); after this long without one they are applied on their own.
constexpr int kTickGraceMs = 11000;
// While the database is held, the waiting prices are tried again this often.
constexpr int kRetryMs = 250;
// Tokens applied between two turns of the window: it is never held longer than this takes.
constexpr int kTokensPerTurn = 300;
// No item is longer: a longer run of bytes without a separator is not a price.
constexpr qsizetype kMaxItemBytes = 256;
// A stream framed by line ends is read in bounded pieces, and the socket buffers no more than this
// meanwhile (the server then waits for us instead of filling memory).
constexpr qsizetype kStreamChunk = 64 * 1024;
constexpr qint64 kStreamReadBuffer = 256 * 1024;
// Without line ends a message is one read of the socket: every byte it holds when read. A read
// past this bound is no message the feed can hold; it is dropped whole.
constexpr qsizetype kMaxMessageBytes = 256 * 1024;
// Until a connection shows whether its server ends its lines, the last item of a read waits for the
// next read, or for this long without one: longer than the network takes to resend a lost piece,
// short beside the sheet window's refresh.
constexpr int kHeldItemQuietMs = 2000;
constexpr int kDatagramsPerTurn = 200;
constexpr int kUdpReceiveBuffer = 4 * 1024 * 1024;
// Bad input in the log: this many lines a minute, each cut to this many bytes.
constexpr int kBadLinesPerMinute = 10;
// Tokens the book does not hold: each once a run, this many lines a minute.
constexpr int kUnknownLinesPerMinute = 5;
constexpr qsizetype kBadBytesShown = 80;

const QString kUpdateTag = QStringLiteral("ErrorUpdateLivePrice ");
const QString kApplyTag = QStringLiteral("AfterEffectNewPriceArrival ");

int todaySort(const AppContext &ctx)
{
    return ctx.clock.today().toString(QStringLiteral("yyyyMMdd")).toInt();
}

// A NUL counts as blank: a server may send one alone to keep the connection.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\0';
}

QByteArrayView trimmed(QByteArrayView v)
{
    qsizetype b = 0, e = v.size();
    while (b < e && isBlank(v[b]))
        ++b;
    while (e > b && isBlank(v[e - 1]))
        --e;
    return v.sliced(b, e - b);
}

qsizetype find(QByteArrayView v, char c, qsizetype from = 0)
{
    if (from >= v.size())
        return -1;
    const void *hit = std::memchr(v.data() + from, c, size_t(v.size() - from));
    return hit ? static_cast<const char *>(hit) - v.data() : -1;
}

// The number a field holds when it is a decimal with optional sign, point and exponent.
std::optional<double> numberOfField(QByteArrayView field)
{
    const QByteArrayView t = trimmed(field);
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t[i] == '+' || t[i] == '-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && t[i] >= '0' && t[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < n && t[i] == '.') {
        ++i;
        while (i < n && t[i] >= '0' && t[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return std::nullopt;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-'))
            ++i;
        qsizetype expDigits = 0;
        while (i < n && t[i] >= '0' && t[i] <= '9') {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;
    const char *begin = t.data() + (t[0] == '+' ? 1 : 0);
    double v = 0;
    const auto [end, ec] = std::from_chars(begin, t.data() + n, v);
    if (ec != std::errc() || end != t.data() + n || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The token a field names: a number, or the two index names in any letter case.
std::optional<double> tokenOfField(QByteArrayView field)
{
    if (const auto n = numberOfField(field))
        return n;
    const QByteArrayView t = trimmed(field);
    auto is = [&t](const char *name) {
        const qsizetype len = qsizetype(std::strlen(name));
        return t.size() == len && qstrnicmp(t.data(), name, size_t(len)) == 0;
    };
    if (is("nifty 50"))
        return 26000;
    if (is("nifty bank"))
        return 26009;
    return std::nullopt;
}

// The next item or line end of the stream at or after `from`; the size when there is none.
qsizetype nextStreamSeparator(QByteArrayView v, qsizetype from)
{
    while (from < v.size() && v[from] != ',' && v[from] != '\n')
        ++from;
    return from;
}

qsizetype commasFrom(QByteArrayView v, qsizetype from)
{
    qsizetype n = 0;
    for (qsizetype i = from; i < v.size(); ++i)
        n += v[i] == ',';
    return n;
}

// Bad input as the log takes it: printable bytes as they are, others as \xNN, cut.
QString escapedForLog(QByteArrayView raw)
{
    QString out;
    const qsizetype shown = std::min(raw.size(), kBadBytesShown);
    out.reserve(shown + 16);
    for (qsizetype i = 0; i < shown; ++i) {
        const auto c = static_cast<unsigned char>(raw[i]);
        if (c == '\\')
            out += QStringLiteral("\\\\");
        else if (c >= 0x20 && c < 0x7f)
            out += QLatin1Char(char(c));
        else
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    }
    if (raw.size() > shown)
        out += QStringLiteral("... (%1 bytes)").arg(raw.size());
    return out;
}

// The datagrams the system threw away for a UDP socket, as /proc/net/udp counts them.
std::optional<qint64> udpDrops(qintptr descriptor)
{
    struct stat st {};
    if (descriptor < 0 || ::fstat(int(descriptor), &st) != 0)
        return std::nullopt;
    const QByteArray inode = QByteArray::number(qulonglong(st.st_ino));
    for (const char *table : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile f{QString::fromLatin1(table)};
        if (!f.open(QIODevice::ReadOnly))
            continue;
        f.readLine(); // the header
        while (!f.atEnd()) {
            const QList<QByteArray> cols = f.readLine().simplified().split(' ');
            if (cols.size() >= 13 && cols.at(9) == inode)
                return cols.at(12).toLongLong();
        }
    }
    return std::nullopt;
}

} // namespace

struct LivePriceFeed::Statements {
    SqliteStatement contractLtp, rows, market, optMargin;
};

LivePriceFeed::LivePriceFeed(AppContext &ctx, LiveFeedHost &host, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_host(host), m_udp(new QUdpSocket(this)), m_tcp(new QTcpSocket(this)),
      m_heldQuietMs(kHeldItemQuietMs), m_messageBound(kMaxMessageBytes)
{
    m_udp->setObjectName(QStringLiteral("Winsock2"));
    m_tcp->setObjectName(QStringLiteral("Winsock1"));
    // Until a line end the socket holds one byte past the bound at most: a read that fills it is
    // past the bound.
    m_tcp->setReadBufferSize(m_messageBound + 1);
    connect(m_udp, &QUdpSocket::readyRead, this, &LivePriceFeed::Winsock2_DataArrival);
    connect(m_tcp, &QTcpSocket::connected, this, &LivePriceFeed::Winsock1_Connect);
    connect(m_tcp, &QTcpSocket::readyRead, this, &LivePriceFeed::Winsock1_DataArrival);
    connect(m_tcp, &QTcpSocket::disconnected, this, &LivePriceFeed::Winsock1_Close);
    connect(m_tcp, &QTcpSocket::errorOccurred, this, [this] {
        // A failure that leaves the socket closed without a word of its own.
        if (m_tcp->state() == QAbstractSocket::UnconnectedState)
            Winsock1_Close();
    });
    m_heldTimer.setSingleShot(true);
    connect(&m_heldTimer, &QTimer::timeout, this, [this] {
        // No read came after it: the server's message ended there.
        if (m_lineEnds || m_tcp->state() != QAbstractSocket::ConnectedState)
            return;
        releaseHeldItem(takingPrices());
        if (!m_pending.isEmpty())
            schedule(kApplyDelayMs);
    });
    m_applyTimer.setSingleShot(true);
    connect(&m_applyTimer, &QTimer::timeout, this, [this] {
        if (!applyPendingPrices() && !m_applyTimer.isActive())
            schedule(kRetryMs);
    });
    m_ctx.prices.subscriber = this;
    m_closeListener = m_ctx.db.addCloseListener([this] { releaseStatements(); });
}

LivePriceFeed::~LivePriceFeed()
{
    if (m_ctx.prices.subscriber == this)
        m_ctx.prices.subscriber = nullptr;
    m_ctx.db.removeCloseListener(m_closeListener);
    releaseStatements();
}

// ---- preparing and connecting ----

bool LivePriceFeed::PrepareOnlinePrices()
{
    if (m_ctx.prices.boolContractLoaded)
        return true;
    const QString tag = QStringLiteral("ErrorcmdForBCastOnline");
    const int today = todaySort(m_ctx);
    QSqlQuery q(m_ctx.db.sql());
    auto exec = [&](const QString &sql) {
        q.prepare(sql);
        q.addBindValue(today);
        if (q.exec())
            return true;
        m_ctx.log.LogError(q.lastError().text(), tag);
        return false;
    };
    if (!exec(QStringLiteral("UPDATE TempSheetList SET Above = 0 WHERE ExpSort < ?"))
        || !exec(QStringLiteral("UPDATE TempSheets SET Token = 0 WHERE ExpSort < ?")))
        return false;
    m_ctx.ui.setStatus(3, QStringLiteral("Wait reading contract.txt..."));
    int first = 0;
    if (!q.exec(QStringLiteral("SELECT DISTINCT ExpSort FROM NSEContract WHERE ExpSort > 0 ORDER BY ExpSort"))) {
        m_ctx.log.LogError(q.lastError().text(), tag);
        return false;
    }
    if (q.next())
        first = q.value(0).toInt();
    q.finish();
    if (first == 0 || first < today) {
        QString why;
        if (!LoadContractFile(m_ctx, &why))
            return false;
    }
    m_ctx.ui.setStatus(3, QStringLiteral("Done contract.txt"));
    m_ctx.prices.boolContractLoaded = true;
    SubscribeAllTokens(m_ctx);
    return true;
}

QList<QHostAddress> LivePriceFeed::priceSources() const
{
    QList<QHostAddress> sources;
    const QString configured = m_ctx.servers.varPriceSources.trimmed();
    if (!configured.isEmpty()) {
        for (const QString &part : configured.split(u',', Qt::SkipEmptyParts)) {
            QHostAddress a;
            if (a.setAddress(part.trimmed()))
                sources << a;
            else
                m_ctx.log.Log(QStringLiteral("Price source is not an address: ") + part.trimmed());
        }
        return sources;
    }
    sources << QHostAddress(QHostAddress::LocalHost) << QHostAddress(QHostAddress::LocalHostIPv6);
    sources << QNetworkInterface::allAddresses();
    QSqlQuery q(m_ctx.db.sql());
    if (q.exec(QStringLiteral("SELECT SERVERIP FROM SETTINGS")) && q.next()) {
        QHostAddress server;
        if (server.setAddress(q.value(0).toString().trimmed()))
            sources << server;
    }
    return sources;
}

bool LivePriceFeed::ConnectOnlinePrice()
{
    // A switch-on during the preparation (it lets the window run while it reads contract.txt)
    // leaves the sockets to the preparation already running.
    if (m_preparing)
        return true;
    const int closesBefore = m_closes;
    m_preparing = true;
    const bool prepared = PrepareOnlinePrices();
    m_preparing = false;
    if (!prepared)
        return false;
    // Switched off meanwhile: no socket is opened behind the "Off".
    if (m_closes != closesBefore && !m_host.livePricesOn())
        return true;
    m_sources = priceSources();

    readLostDatagrams();
    m_udp->close();
    if (!m_udp->bind(QHostAddress::AnyIPv4, m_ports.localPort, QUdpSocket::ShareAddress))
        m_ctx.log.LogError(m_udp->errorString(), QStringLiteral("ErrorWinsock2_dataarrival "));
    // Room for bursts; the system keeps to its own limit.
    m_udp->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kUdpReceiveBuffer);
    m_udpLostBase = m_drops.datagrams;

    if (m_tcp->state() == QAbstractSocket::ConnectedState)
        return true;
    QString server;
    QSqlQuery q(m_ctx.db.sql());
    if (q.exec(QStringLiteral("SELECT SERVERIP FROM SETTINGS")) && q.next())
        server = q.value(0).toString().trimmed();
    q.finish();
    if (server.isEmpty())
        return true;
    auto fresh = [this, server] {
        m_serverUp = false;
        m_serverName = server + u':' + QString::number(m_ports.serverPort);
        m_tcp->abort();
        resetStream();
        startStream();
        m_subscribed.clear();
        m_tcp->connectToHost(server, m_ports.serverPort);
    };
    fresh();
    const int closes = m_closes;

    // Waits for the server with the events flowing (datagrams may arrive meanwhile); a refused
    // connection is tried again until the wait is over.
    QEventLoop wait;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &wait, &QEventLoop::quit);
    auto conn = connect(m_tcp, &QTcpSocket::connected, &wait, &QEventLoop::quit);
    auto retry = connect(m_tcp, &QTcpSocket::errorOccurred, &wait, [this, server, &deadline] {
        if (!deadline.isActive())
            return;
        QTimer::singleShot(100, m_tcp, [this, server] {
            if (m_connectWaiting && m_tcp->state() == QAbstractSocket::UnconnectedState)
                m_tcp->connectToHost(server, m_ports.serverPort);
        });
    });
    deadline.start(m_connectWaitMs);
    m_connectWaiting = true;
    if (m_tcp->state() != QAbstractSocket::ConnectedState)
        wait.exec();
    m_connectWaiting = false;
    deadline.stop();
    disconnect(conn);
    disconnect(retry);
    const auto state = m_tcp->state();
    if (closes == m_closes && state != QAbstractSocket::ConnectedState && state != QAbstractSocket::ConnectingState
        && state != QAbstractSocket::HostLookupState)
        fresh();
    return true;
}

void LivePriceFeed::CloseOnlineSockets()
{
    // A switch-off during a connect wait ends the wait's retries.
    ++m_closes;
    m_connectWaiting = false;
    readLostDatagrams();
    m_udp->close();
    m_host.clearLivePriceGrid(); // the host leaves it alone once quitting is confirmed
    m_serverUp = false;
    m_tcp->abort();
    resetStream();
    m_subscribed.clear();
}

// ---- frames to the price server ----

QByteArray LivePriceFeed::ClientMessage(int type, const QString &payload)
{
    const QString body = QStringLiteral("|1|") + QString::number(type) + u'|' + payload + u'?';
    // L counts its own digits: grow it until the length it names is the length it makes.
    qsizetype digits = 1;
    while (QString::number(body.size() + digits).size() != digits)
        ++digits;
    return (QString::number(body.size() + digits) + body).toLatin1();
}

bool LivePriceFeed::ClientSendMessage(int type, const QString &payload)
{
    const auto state = m_tcp->state();
    if (state == QAbstractSocket::ConnectedState || state == QAbstractSocket::ListeningState) {
        m_tcp->write(ClientMessage(type, payload));
        return true;
    }
    tellConnection(QStringLiteral("Not currently connected to Server ") + QString::number(int(state)));
    return false;
}

void LivePriceFeed::ClientSendLogin()
{
    ClientSendMessage(1, m_ctx.strClientID);
}

void LivePriceFeed::ClientSendSubscribe(int token)
{
    if (m_subscribed.contains(token))
        return;
    if (ClientSendMessage(2, QString::number(token)))
        m_subscribed.insert(token);
}

void LivePriceFeed::tellConnection(const QString &text)
{
    m_connectionText = text;
    ++m_connectionTold;
    m_ctx.ui.setStatus(1, text);
}

void LivePriceFeed::Winsock1_Connect()
{
    m_serverUp = true;
    tellConnection(QStringLiteral("connected"));
    m_subscribed.clear();
    ClientSendLogin();
    SubscribeAllTokens(m_ctx);
}

// ---- arrivals ----

void LivePriceFeed::Winsock1_DataArrival()
{
    if (m_tcp->state() != QAbstractSocket::ConnectedState)
        return;
    takeArrived();
    if (m_lineEnds && m_tcp->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &LivePriceFeed::Winsock1_DataArrival);
    if (!m_pending.isEmpty())
        schedule(kApplyDelayMs);
}

bool LivePriceFeed::takingPrices() const
{
    return m_host.livePricesOn() && !m_ctx.prices.boolContractLoading;
}

bool LivePriceFeed::takeArrived()
{
    // Prices that come while live prices are off or the contract table is rebuilt are not
    // taken; their bytes still go through the framing, so that its lines stay in step.
    const bool take = takingPrices();
    if (!m_lineEnds) {
        // Everything the socket holds: a read is never taken in pieces.
        const QByteArray data = m_tcp->readAll();
        if (!data.isEmpty())
            takeRead(data, take);
        return !data.isEmpty();
    }
    // A bounded piece per turn, so that a flood never holds the window; the rest next turn.
    const QByteArray data = m_tcp->read(kStreamChunk);
    if (!data.isEmpty())
        takeStreamLines(data, take);
    return !data.isEmpty();
}

void LivePriceFeed::Winsock1_Close()
{
    if (!m_serverUp)
        return; // closed by us, or never up
    m_serverUp = false;
    // What the server sent before it went is read: its last message too, the item it ended with
    // included when no line end ever came (with line ends a line it never ended is dropped).
    while (m_tcp->bytesAvailable() > 0 && takeArrived()) {
    }
    if (!m_lineEnds)
        releaseHeldItem(takingPrices());
    if (m_tcp->error() == QAbstractSocket::RemoteHostClosedError) {
        tellConnection(QStringLiteral("Server closed the connection"));
        m_ctx.log.LogError(QStringLiteral("Price server ") + m_serverName + QStringLiteral(" closed the connection"),
                           QStringLiteral("Winsock1_Close"));
    } else {
        tellConnection(QStringLiteral("Connection to Server lost: ") + m_tcp->errorString());
        m_ctx.log.LogError(QStringLiteral("Connection to price server ") + m_serverName + QStringLiteral(" lost: ")
                               + m_tcp->errorString(),
                           QStringLiteral("Winsock1_Error"));
    }
    resetStream();
    m_subscribed.clear();
    if (!m_pending.isEmpty())
        schedule(kApplyDelayMs);
}

void LivePriceFeed::setMessageBound(qsizetype bytes)
{
    m_messageBound = bytes;
    if (!m_lineEnds)
        m_tcp->setReadBufferSize(m_messageBound + 1);
}

void LivePriceFeed::resetStream()
{
    // A line the connection never ended, or an item it never showed whole.
    m_drops.bytes += m_item.size() + m_heldItem.size();
    m_item.clear();
    m_heldItem.clear();
    m_heldTimer.stop();
    m_lineEnds = false;
    m_lastRead = ReadEnd::AtSeparator;
    m_readRest = 0;
    m_tcp->setReadBufferSize(m_messageBound + 1);
    m_itemTooLong = false;
    m_lineStopped = false;
}

void LivePriceFeed::startStream()
{
    if (m_serverName.isEmpty() || m_ctx.settings.strPriceServerLineEnds != m_serverName)
        return;
    m_lineEnds = true;
    m_tcp->setReadBufferSize(kStreamReadBuffer);
}

void LivePriceFeed::learnLineEnds()
{
    if (m_ctx.settings.strPriceServerLineEnds == m_serverName)
        return;
    m_ctx.settings.strPriceServerLineEnds = m_serverName;
    m_ctx.log.Log(QStringLiteral("Price server ") + m_serverName
                  + QStringLiteral(" ends its lines: its next connections are read line by line from their start"));
    QString why;
    if (!WriteSettings(m_ctx.settings, m_ctx.paths.settingsFile(), &why))
        m_ctx.log.LogError(why, QStringLiteral("Winsock1_DataArrival"));
}

void LivePriceFeed::takeRead(QByteArrayView data, bool take)
{
    qsizetype lineEnd = find(data, '\n');
    if (m_readRest > 0) {
        // What the socket still held of a read dropped past the bound goes with it, unless a
        // line end in it begins the lines.
        const qsizetype rest = qsizetype(std::min<qint64>(m_readRest, data.size()));
        if (lineEnd < 0 || lineEnd >= rest) {
            m_drops.bytes += rest;
            m_readRest -= rest;
            data = data.sliced(rest);
            if (data.isEmpty())
                return;
            lineEnd = lineEnd < 0 ? -1 : lineEnd - rest;
        }
    }
    if (lineEnd >= 0) {
        beginLines(data, lineEnd, take);
        return;
    }
    // Another read without a line end: the item held from the read before was whole.
    releaseHeldItem(take);
    if (data.size() > m_messageBound) {
        m_drops.bytes += data.size();
        logBadInput(QStringLiteral("Price server sent an arrival too long to be a message"), data);
        // The socket held more than it gave: that is this read's too.
        int waiting = 0;
        if (::ioctl(int(m_tcp->socketDescriptor()), FIONREAD, &waiting) == 0 && waiting > 0)
            m_readRest = waiting;
        m_lastRead = ReadEnd::Dropped;
        return;
    }
    takeUnframedRead(data, take);
}

void LivePriceFeed::takeUnframedRead(QByteArrayView data, bool take)
{
    // The items before the read's last separator are whole. The last one is held: should the next
    // read begin with a line end, the server ends its lines and the item goes on there.
    qsizetype lastSeparator = data.size() - 1;
    while (lastSeparator >= 0 && data[lastSeparator] != ',')
        --lastSeparator;
    const QByteArrayView whole = trimmed(data.first(std::max<qsizetype>(lastSeparator, 0)));
    const QByteArrayView last = data.sliced(lastSeparator + 1);
    const bool lastIsItem = !trimmed(last).isEmpty();
    if (take && !whole.isEmpty() && !readMessage(whole)) {
        // The message stopped at an item that could not be read: its last item goes with it.
        m_drops.items += lastIsItem ? 1 : 0;
        m_lastRead = ReadEnd::Stopped;
        return;
    }
    m_lastRead = lastIsItem ? ReadEnd::InItem : ReadEnd::AtSeparator;
    if (!lastIsItem)
        return;
    m_heldItem = last.toByteArray();
    m_heldTimer.start(m_heldQuietMs);
}

void LivePriceFeed::releaseHeldItem(bool take)
{
    if (m_lastRead != ReadEnd::InItem)
        return;
    m_heldTimer.stop();
    m_lastRead = ReadEnd::AtSeparator;
    const QByteArray item = std::exchange(m_heldItem, {});
    if (take)
        readItem(trimmed(item));
}

void LivePriceFeed::beginLines(QByteArrayView data, qsizetype lineEnd, bool take)
{
    // The server ends its lines: from here they frame the stream, read in bounded pieces.
    m_lineEnds = true;
    m_heldTimer.stop();
    learnLineEnds();
    m_readRest = 0;
    m_tcp->setReadBufferSize(kStreamReadBuffer);
    if (m_lastRead == ReadEnd::Dropped) {
        // The read dropped was the start of this line: the line goes with it.
        m_drops.bytes += lineEnd + 1;
        data = data.sliced(lineEnd + 1);
    } else if (m_lastRead == ReadEnd::Stopped) {
        // The line stopped at an item that could not be read: the rest of its item and of the line
        // are dropped.
        const qsizetype rest = nextStreamSeparator(data, 0);
        m_drops.bytes += rest;
        data = data.sliced(rest);
        m_lineStopped = true;
    } else if (m_lastRead == ReadEnd::InItem) {
        // The item held from the read before goes on here.
        m_item = std::exchange(m_heldItem, {});
        if (m_item.size() > kMaxItemBytes) {
            m_drops.bytes += m_item.size();
            logBadInput(QStringLiteral("Price server sent a run of bytes that is no item"), m_item);
            m_item.clear();
            m_itemTooLong = true;
        }
    }
    m_lastRead = ReadEnd::AtSeparator;
    takeStreamLines(data, take);
}

void LivePriceFeed::takeStreamLines(QByteArrayView data, bool take)
{
    qsizetype start = 0;
    for (;;) {
        const qsizetype sep = nextStreamSeparator(data, start);
        const QByteArrayView piece = data.sliced(start, sep - start);
        if (sep == data.size()) {
            // The item goes on in a later arrival; only so many bytes of it are kept.
            if (m_itemTooLong) {
                m_drops.bytes += piece.size();
            } else if (m_item.size() + piece.size() > kMaxItemBytes) {
                m_drops.bytes += m_item.size() + piece.size();
                logBadInput(QStringLiteral("Price server sent a run of bytes that is no item"),
                            m_item.isEmpty() ? piece : QByteArrayView(m_item + piece.toByteArray()));
                m_item.clear();
                m_itemTooLong = true;
            } else {
                m_item.append(piece);
            }
            return;
        }
        endStreamItem(piece, data[sep] == '\n', take);
        start = sep + 1;
    }
}

void LivePriceFeed::endStreamItem(QByteArrayView rest, bool lineEnd, bool take)
{
    bool readable = !m_itemTooLong;
    if (m_itemTooLong) {
        m_drops.bytes += rest.size();
        m_itemTooLong = false;
    } else if (!m_item.isEmpty()) {
        m_item.append(rest);
        if (m_item.size() > kMaxItemBytes) {
            m_drops.bytes += m_item.size();
            logBadInput(QStringLiteral("Price server sent a run of bytes that is no item"), m_item);
            readable = false;
        }
    }
    const QByteArrayView item = m_item.isEmpty() ? rest : QByteArrayView(m_item);
    if (take) {
        // An item that cannot be read ends its line; the items after it are counted, not read.
        if (m_lineStopped)
            m_drops.items += trimmed(item).isEmpty() ? 0 : 1;
        else if (!readable || !readItem(item))
            m_lineStopped = true;
    }
    m_item.clear();
    if (lineEnd)
        m_lineStopped = false;
}

bool LivePriceFeed::acceptSender(const QHostAddress &sender)
{
    if (m_sources.isEmpty())
        m_sources = priceSources();
    for (const QHostAddress &a : std::as_const(m_sources))
        if (a.isEqual(sender, QHostAddress::ConvertV4MappedToIPv4))
            return true;
    const qint64 now = m_ctx.clock.tickMs();
    if (m_lastDropLogMs < 0 || now - m_lastDropLogMs >= 60000) {
        m_lastDropLogMs = now;
        m_ctx.log.Log(QStringLiteral("Price datagram dropped from ") + sender.toString());
    }
    return false;
}

void LivePriceFeed::Winsock2_DataArrival()
{
    int taken = 0;
    while (m_udp->hasPendingDatagrams() && taken < kDatagramsPerTurn) {
        ++taken;
        const QNetworkDatagram d = m_udp->receiveDatagram();
        if (!d.isValid()) {
            m_ctx.log.LogError(m_udp->errorString(), QStringLiteral("ErrorWinsock2_dataarrival "));
            continue;
        }
        if (!acceptSender(d.senderAddress()))
            continue;
        // A trade load does not stop them: they wait, as the latest price per token, for its end.
        if (!m_host.mainLoadedFull() || m_ctx.prices.boolContractLoading || !m_host.livePricesOn())
            continue;
        const QByteArray bytes = d.data();
        readMessage(trimmed(bytes));
    }
    // What is left is read at the next turn: the socket tells again while datagrams wait. (Read
    // only here: Qt tells of new datagrams once the last notice was answered by a read, and a
    // notice that found the queue emptied elsewhere would never be answered.)
    if (!m_pending.isEmpty())
        schedule(kApplyDelayMs);
}

// ---- reading messages ----

void LivePriceFeed::UpdateLivePrice(const QString &sData)
{
    if (!m_host.livePricesOn() || m_ctx.prices.boolContractLoading)
        return;
    readMessage(sData.toLatin1());
    if (!applyPendingPrices())
        schedule(kRetryMs); // the database is held: they wait for it
}

bool LivePriceFeed::readMessage(QByteArrayView message)
{
    qsizetype start = 0;
    while (start <= message.size()) {
        qsizetype end = find(message, ',', start);
        if (end < 0)
            end = message.size();
        const QByteArrayView item = message.sliced(start, end - start);
        start = end + 1;
        if (!readItem(item)) {
            // The items before it stand; the rest of the message is counted as dropped.
            m_drops.items += commasFrom(message, end);
            return false;
        }
    }
    return true;
}

bool LivePriceFeed::readItem(QByteArrayView item)
{
    const qsizetype bar = find(item, '|');
    if (bar < 0)
        return true; // no price in it: passed over
    auto bad = [&](const QString &why) {
        ++m_drops.items;
        logBadInput(why, item);
        return false;
    };
    const qsizetype next = find(item, '|', bar + 1);
    const std::optional<double> price =
        numberOfField(item.sliced(bar + 1, (next < 0 ? item.size() : next) - bar - 1));
    if (!price)
        return bad(QStringLiteral("Price is not a number"));
    const std::optional<double> token = tokenOfField(item.first(bar));
    if (!token)
        return bad(QStringLiteral("Token is not a number"));
    const double t = roundHalfEven(*token);
    if (!(t > 0 && t <= kTokenMax))
        return bad(QStringLiteral("Token out of range"));
    const double p = roundHalfEven(*price);
    if (!std::isfinite(p) || p <= 0)
        return true; // a price no contract can have
    const double divideBy = std::max(m_ctx.settings.intLivePriceDivideBy, 1);
    if (roundHalfEven(p / divideBy * 100) > INT_MAX) {
        ++m_drops.items;
        logBadInput(QStringLiteral("Price out of range"), item);
        return true;
    }
    if (!m_ctx.prices.LivePriceCache.contains(int(t))) {
        // A broadcast carries tokens the book does not hold: only that item is passed over.
        logUnknownToken(int(t));
        return true;
    }
    enqueue(int(t), p);
    return true;
}

void LivePriceFeed::enqueue(int token, double price)
{
    const auto waiting = m_pending.find(token);
    if (waiting != m_pending.end()) {
        *waiting = price;
        return;
    }
    const auto cached = m_ctx.prices.LivePriceCache.constFind(token);
    if (cached != m_ctx.prices.LivePriceCache.cend() && cached->LTP == price)
        return;
    m_pending.insert(token, price);
}

void LivePriceFeed::schedule(int ms)
{
    if (m_tickSeen.isValid() && m_tickSeen.elapsed() < kTickGraceMs)
        ms = std::max(ms, kTickGraceMs);
    if (!m_applyTimer.isActive() || m_applyTimer.remainingTime() > ms)
        m_applyTimer.start(ms);
}

bool LivePriceFeed::spend(LogBudget &budget, int perMinute, int *leftOutBefore)
{
    const qint64 now = m_ctx.clock.tickMs();
    *leftOutBefore = 0;
    if (budget.windowMs < 0 || now - budget.windowMs >= 60000) {
        *leftOutBefore = budget.leftOut;
        budget = {now, 0, 0};
    }
    if (budget.lines >= perMinute) {
        ++budget.leftOut;
        return false;
    }
    ++budget.lines;
    return true;
}

void LivePriceFeed::logBadInput(const QString &what, QByteArrayView raw)
{
    int leftOut = 0;
    const bool write = spend(m_badLog, kBadLinesPerMinute, &leftOut);
    if (leftOut > 0)
        m_ctx.log.LogError(QStringLiteral("%1 more lines of bad price input were not logged").arg(leftOut), kUpdateTag);
    if (write)
        m_ctx.log.LogError(what + QStringLiteral(": ") + escapedForLog(raw), kUpdateTag);
}

void LivePriceFeed::logUnknownToken(int token)
{
    // A broadcast carries tens of thousands of tokens the book does not hold: each is counted,
    // and named in the log once a run, a few a minute.
    ++m_drops.unknown;
    if (m_unknownSeen.empty())
        m_unknownSeen.resize(kTokenMax + 1);
    if (m_unknownSeen[size_t(token)])
        return;
    m_unknownSeen[size_t(token)] = true;
    int leftOut = 0;
    const bool write = spend(m_unknownLog, kUnknownLinesPerMinute, &leftOut);
    const QString stamp = m_ctx.log.stamp() + QStringLiteral(" : ");
    if (leftOut > 0)
        m_ctx.log.Log(stamp + QStringLiteral("%1 more tokens not subscribed were passed over").arg(leftOut));
    if (write)
        m_ctx.log.Log(stamp + QStringLiteral("Price of a token not subscribed passed over: ") + QString::number(token));
}

// ---- applying prices ----

bool LivePriceFeed::databaseFree() const
{
    // A load, a save or a revaluation holds the database: the prices wait for its end.
    return !m_applying && !m_ctx.prices.boolContractLoading && !m_host.tradeLoadRunning() && !m_ctx.longWriteOpen()
        && m_ctx.db.isOpen();
}

bool LivePriceFeed::applyBatch(Applied *done, QString *why)
{
    const double divideBy = std::max(m_ctx.settings.intLivePriceDivideBy, 1);
    int taken = 0;
    for (auto it = m_pending.begin(); it != m_pending.end() && taken < kTokensPerTurn; ++taken) {
        const int token = it.key();
        const double price = it.value();
        it = m_pending.erase(it);
        const auto rec = m_ctx.prices.LivePriceCache.constFind(token);
        if (rec == m_ctx.prices.LivePriceCache.cend() || rec->LTP == price)
            continue;
        // An option follows live prices only with live volatility on; until then it is neither
        // applied nor cached, so that the next tick applies it.
        if (rec->Strike > 0 && m_ctx.settings.intLiveIV != 1)
            continue;
        ++done->tried;
        if (!runPrice(*rec, price / divideBy, why))
            return false;
        done->prices.append({token, price});
        if (rec->Strike <= 0 && !rec->Symbol.isEmpty() && done->shown.startsWith(rec->Symbol))
            done->flag = true;
    }
    return true;
}

void LivePriceFeed::finishApplied(const Applied &done, bool committed, const QString &why)
{
    if (committed) {
        // The cache takes a price once the database holds it.
        for (const auto &[token, price] : std::as_const(done.prices))
            m_ctx.prices.LivePriceCache[token].LTP = price;
        if (done.flag)
            m_host.flagSheetRefresh();
        return;
    }
    // The database refused them: the prices are let go, said and counted.
    m_drops.items += done.tried;
    m_ctx.log.LogError(why, kApplyTag);
}

bool LivePriceFeed::applyPendingPrices()
{
    // Prices that came while live prices were on are applied though they went off since (a quit
    // stops them before its save, which takes what waits).
    if (m_pending.isEmpty())
        return true;
    if (!databaseFree())
        return false;
    QString why;
    if (!prepareStatements(&why)) {
        m_ctx.log.LogError(why, kApplyTag);
        return false;
    }
    // A burst yields between its batches: a quit waits for its end.
    const QuitHold quitWaits(QStringLiteral("Live Prices"));
    m_applying = true;
    ++m_ctx.prices.lngPriceDepth;
    Applied done;
    done.shown = m_host.shownSheet();
    bool ok = false;
    {
        // One transaction for the burst; between batches the window gets its turn (what
        // arrives meanwhile waits for the next one).
        Transaction tx(m_ctx.db);
        ok = tx.ok();
        // What arrives during the turns joins the next burst, not this one.
        for (qsizetype turns = m_pending.size() / kTokensPerTurn + 1; ok && !m_pending.isEmpty() && turns > 0; --turns) {
            ok = applyBatch(&done, &why);
            if (ok && !m_pending.isEmpty())
                m_ctx.ui.processEvents();
        }
        if (ok && !done.prices.isEmpty())
            ok = tx.commit();
        if (!ok && why.isEmpty())
            why = tx.error();
    }
    finishApplied(done, ok, why);
    --m_ctx.prices.lngPriceDepth;
    m_applying = false;
    if (!done.prices.isEmpty())
        m_ctx.ui.processEvents();
    return m_pending.isEmpty();
}

bool LivePriceFeed::AfterEffectNewPriceArrival(int token, const QString &Instrument, const QString &Symbol,
                                               int Expsort, double strike, const QString &optType, double Price)
{
    if (!m_host.livePricesOn() || m_host.tradeLoadRunning())
        return false;
    if (strike > 0 && m_ctx.settings.intLiveIV != 1)
        return false;
    if (m_applying || m_ctx.longWriteOpen())
        return false;
    QString why;
    if (!prepareStatements(&why)) {
        m_ctx.log.LogError(why, kApplyTag);
        return false;
    }
    const LivePriceRecord r{token, Instrument, Symbol, Expsort, int(strike), optType, 0, 0, 0, 0};
    const QString shown = m_host.shownSheet();
    ++m_ctx.prices.lngPriceDepth;
    bool ok = false;
    {
        Transaction tx(m_ctx.db);
        ok = tx.ok() && runPrice(r, Price, &why) && tx.commit();
        if (!ok && why.isEmpty())
            why = tx.error();
    }
    --m_ctx.prices.lngPriceDepth;
    if (!ok) {
        m_ctx.log.LogError(why, kApplyTag);
        return false;
    }
    if (strike <= 0 && !Symbol.isEmpty() && shown.startsWith(Symbol))
        m_host.flagSheetRefresh();
    m_ctx.ui.processEvents();
    return true;
}

bool LivePriceFeed::prepareStatements(QString *error)
{
    if (m_st && m_stGeneration == m_ctx.db.generation())
        return true;
    releaseStatements();
    auto st = std::make_unique<Statements>();
    sqlite3 *h = m_ctx.db.handle();
    const std::pair<SqliteStatement *, const char *> all[] = {
        {&st->contractLtp, "UPDATE NSEContract SET LTP = ?1 WHERE Token = ?2"},
        // Every row of the token takes the price; those that follow live prices as theirs too.
        {&st->rows, "UPDATE TempSheets SET LTP = ?1, Price = CASE WHEN LIV <> 0 THEN ?1 ELSE Price END "
                    "WHERE Token = ?2 RETURNING Sheet, Units"},
        {&st->market, "UPDATE TempSheetList SET Market = ?1 WHERE Above = ?2 AND Below <> -1 RETURNING Sheet"},
        {&st->optMargin, "UPDATE ScriptMaster SET OptMargin = ?1 WHERE SecondLine = ?2"},
    };
    for (const auto &[s, sql] : all)
        if (!s->prepare(h, sql, error))
            return false;
    m_st = std::move(st);
    m_stGeneration = m_ctx.db.generation();
    return true;
}

void LivePriceFeed::releaseStatements()
{
    m_st.reset();
    m_stGeneration = -1;
}

bool LivePriceFeed::runPrice(const LivePriceRecord &r, double rupees, QString *error)
{
    auto failed = [error](SqliteStatement &s) {
        if (error)
            *error = s.error();
        s.reset();
        return false;
    };
    Statements &st = *m_st;
    st.contractLtp.bind(1, int64_t(roundHalfEven(rupees * 100)));
    st.contractLtp.bind(2, r.Token);
    if (!st.contractLtp.exec())
        return failed(st.contractLtp);

    const double price = roundHalfEven(rupees, 4);
    st.rows.bind(1, price);
    st.rows.bind(2, r.Token);
    while (st.rows.next()) {
        // An open option row that follows its price moves its sheet's figures.
        if (r.Strike > 0 && st.rows.int64(1) != 0)
            m_movedSheets.insert(st.rows.text(0));
    }
    if (!st.rows.ok())
        return failed(st.rows);
    st.rows.reset();

    if (r.Strike > 0)
        return true;
    st.market.bind(1, price);
    st.market.bind(2, r.Token);
    while (st.market.next())
        m_movedSheets.insert(st.market.text(0));
    if (!st.market.ok())
        return failed(st.market);
    st.market.reset();
    if (r.ExpSort <= 0) {
        st.optMargin.bind(1, rupees);
        st.optMargin.bind(2, r.Token);
        if (!st.optMargin.exec())
            return failed(st.optMargin);
    }
    return true;
}

// ---- the sheets that moved ----

QStringList LivePriceFeed::RefreshTick(SheetRevaluation &revaluation)
{
    m_tickSeen.start();
    if ((m_pending.isEmpty() && m_movedSheets.isEmpty()) || m_revaluing || !databaseFree())
        return {};
    QString why;
    if (!m_pending.isEmpty() && !prepareStatements(&why)) {
        m_ctx.log.LogError(why, kApplyTag);
        return {};
    }
    // The burst and the revaluation of the sheets it moved yield between their steps: a quit
    // waits for their end.
    const QuitHold quitWaits(QStringLiteral("Live Prices"));
    // Work in the background: the status bar keeps what it showed, or what the connection told
    // meanwhile.
    const QString panel = m_ctx.ui.status(1);
    const int told = m_connectionTold;
    m_revaluing = true;
    m_applying = true;
    ++m_ctx.prices.lngPriceDepth;
    Applied done;
    done.shown = m_host.shownSheet();
    QStringList sheets;
    bool shownMoved = false;
    bool ok = false;
    {
        // The burst's prices in one transaction; between batches timers and repaints run.
        Transaction tx(m_ctx.db);
        ok = tx.ok();
        for (qsizetype turns = m_pending.size() / kTokensPerTurn + 1; ok && !m_pending.isEmpty() && turns > 0; --turns) {
            ok = applyBatch(&done, &why);
            if (ok)
                m_ctx.ui.processEvents();
        }
        if (ok)
            ok = tx.commit();
        if (!ok && why.isEmpty())
            why = tx.error();
    }
    finishApplied(done, ok, why);
    if (ok) {
        for (const QString &s : std::as_const(m_movedSheets)) {
            if (s == done.shown)
                shownMoved = true;
            else
                sheets << s;
        }
        m_movedSheets.clear();
        sheets.sort();
        // The sheets they moved, each committed in its piece of the pass with the window's turn
        // between pieces: what the user does meanwhile is never undone with a sheet that fails.
        revaluation.RefreshSheets(sheets, QStringLiteral("RefreshTick"));
    }
    if (m_pending.isEmpty())
        m_applyTimer.stop();
    --m_ctx.prices.lngPriceDepth;
    m_applying = false;
    m_revaluing = false;
    m_ctx.ui.setStatus(1, told == m_connectionTold ? panel : m_connectionText);
    // The shown sheet is the sheet window's to refresh, by its own rules.
    if (ok && shownMoved)
        m_host.flagSheetRefresh();
    return ok ? sheets : QStringList();
}

// ---- what was dropped ----

void LivePriceFeed::readLostDatagrams()
{
    if (m_udp->state() != QAbstractSocket::BoundState)
        return;
    if (const auto lost = udpDrops(m_udp->socketDescriptor()))
        m_drops.datagrams = std::max(m_udpLostBase, qint64(0)) + *lost;
}

QString LivePriceFeed::dropsText(const LiveFeedDrops &d)
{
    return QStringLiteral("Live prices dropped: %1 items, %2 datagrams, %3 bytes, %4 of tokens not subscribed")
        .arg(d.items)
        .arg(d.datagrams)
        .arg(d.bytes)
        .arg(d.unknown);
}

} // namespace kav
