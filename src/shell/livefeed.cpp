#include "shell/livefeed.h"

#include "core/context.h"
#include "core/numbertext.h"
#include "core/rounding.h"
#include "store/contracts.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QSqlError>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <cmath>

namespace kav {

namespace {

constexpr int kTokenMax = 200000;
// A peer that never sends a separator is cut off rather than buffered without end.
constexpr qsizetype kMaxPendingBytes = 1 << 20;

int todaySort(const AppContext &ctx)
{
    return ctx.clock.today().toString(QStringLiteral("yyyyMMdd")).toInt();
}

} // namespace

struct LivePriceFeed::Statements {
    QSqlQuery contractLtp, sheetsLtp, sheetsPrice, market, optMargin;
};

LivePriceFeed::LivePriceFeed(AppContext &ctx, LiveFeedHost &host, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_host(host), m_udp(new QUdpSocket(this)), m_tcp(new QTcpSocket(this))
{
    m_udp->setObjectName(QStringLiteral("Winsock2"));
    m_tcp->setObjectName(QStringLiteral("Winsock1"));
    connect(m_udp, &QUdpSocket::readyRead, this, &LivePriceFeed::Winsock2_DataArrival);
    connect(m_tcp, &QTcpSocket::connected, this, &LivePriceFeed::Winsock1_Connect);
    connect(m_tcp, &QTcpSocket::readyRead, this, &LivePriceFeed::Winsock1_DataArrival);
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

void LivePriceFeed::ConnectOnlinePrice()
{
    if (!PrepareOnlinePrices())
        return;
    m_sources = priceSources();

    m_udp->close();
    if (!m_udp->bind(QHostAddress::AnyIPv4, m_ports.localPort, QUdpSocket::ShareAddress))
        m_ctx.log.LogError(m_udp->errorString(), QStringLiteral("ErrorWinsock2_dataarrival "));

    if (m_tcp->state() == QAbstractSocket::ConnectedState)
        return;
    QString server;
    QSqlQuery q(m_ctx.db.sql());
    if (q.exec(QStringLiteral("SELECT SERVERIP FROM SETTINGS")) && q.next())
        server = q.value(0).toString().trimmed();
    q.finish();
    if (server.isEmpty())
        return;
    m_tcp->abort();
    m_stream.clear();
    m_tcp->connectToHost(server, m_ports.serverPort);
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
        && state != QAbstractSocket::HostLookupState) {
        m_tcp->abort();
        m_tcp->connectToHost(server, m_ports.serverPort);
    }
}

void LivePriceFeed::CloseOnlineSockets()
{
    // A switch-off during a connect wait ends the wait's retries.
    ++m_closes;
    m_connectWaiting = false;
    m_udp->close();
    m_host.clearLivePriceGrid(); // the host leaves it alone once quitting is confirmed
    m_tcp->abort();
    m_stream.clear();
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
    m_ctx.ui.setStatus(1, QStringLiteral("Not currently connected to Server ") + QString::number(int(state)));
    return false;
}

void LivePriceFeed::ClientSendLogin()
{
    ClientSendMessage(1, m_ctx.strClientID);
}

void LivePriceFeed::ClientSendSubscribe(int token)
{
    ClientSendMessage(2, QString::number(token));
}

void LivePriceFeed::Winsock1_Connect()
{
    m_ctx.ui.setStatus(1, QStringLiteral("connected"));
    ClientSendLogin();
    SubscribeAllTokens(m_ctx);
}

// ---- arrivals ----

void LivePriceFeed::Winsock1_DataArrival()
{
    if (m_tcp->state() != QAbstractSocket::ConnectedState)
        return;
    m_stream += m_tcp->readAll();
    // A stream has no message bounds: only items ended by "," or a line end (or NUL) are
    // complete; the rest waits for the next arrival.
    qsizetype end = -1;
    for (qsizetype i = m_stream.size() - 1; i >= 0; --i) {
        const char c = m_stream.at(i);
        if (c == ',' || c == '\n' || c == '\r' || c == '\0') {
            end = i;
            break;
        }
    }
    if (end < 0) {
        if (m_stream.size() > kMaxPendingBytes) {
            m_ctx.log.LogError(QStringLiteral("Price server sent no separator; input dropped"),
                               QStringLiteral("ErrorUpdateLivePrice "));
            m_stream.clear();
        }
        return;
    }
    const QByteArray complete = m_stream.left(end + 1);
    m_stream.remove(0, end + 1);
    // Each line is a message of its own.
    for (const QByteArray &line : complete.split('\n')) {
        QByteArray message = line;
        message.replace('\r', ',').replace('\0', ',');
        const QString text = QString::fromLatin1(message).trimmed();
        if (!text.isEmpty() && text != QLatin1String(","))
            UpdateLivePrice(text);
    }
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
    while (m_udp->hasPendingDatagrams()) {
        const QNetworkDatagram d = m_udp->receiveDatagram();
        if (!d.isValid()) {
            m_ctx.log.LogError(m_udp->errorString(), QStringLiteral("ErrorWinsock2_dataarrival "));
            continue;
        }
        if (!acceptSender(d.senderAddress()))
            continue;
        if (!m_host.mainLoadedFull() || m_host.tradeLoadRunning() || m_ctx.prices.boolContractLoading)
            continue;
        const QString text = QString::fromLatin1(d.data()).trimmed();
        if (m_host.livePricesOn())
            UpdateLivePrice(text);
    }
}

// ---- applying prices ----

void LivePriceFeed::UpdateLivePrice(const QString &sData)
{
    if (!m_host.livePricesOn() || m_ctx.prices.boolContractLoading || m_inMessage)
        return;
    // A load, a save or a revaluation holds the database: prices wait for the next message.
    if (m_ctx.longWriteOpen())
        return;
    const double divideBy = std::max(m_ctx.settings.intLivePriceDivideBy, 1);
    m_inMessage = true;
    // One transaction for the message, each price a level inside it; the cache takes a price
    // only once the database holds it.
    std::optional<Transaction> tx;
    QList<std::pair<int, double>> applied;
    QString stopped;
    for (const QString &item : sData.split(u',')) {
        const QStringList parts = item.split(u'|');
        if (parts.size() < 2)
            continue;
        const std::optional<double> price = numberOf(parts.at(1));
        if (!price) {
            stopped = QStringLiteral("Price is not a number: ") + parts.at(1);
            break;
        }
        std::optional<double> token = numberOf(parts.at(0));
        if (!token) {
            const QString name = parts.at(0).trimmed().toLower();
            if (name == QLatin1String("nifty 50"))
                token = 26000;
            else if (name == QLatin1String("nifty bank"))
                token = 26009;
            else {
                stopped = QStringLiteral("Token is not a number: ") + parts.at(0);
                break;
            }
        }
        const double t = roundHalfEven(*token);
        if (!(t > 0 && t <= kTokenMax)) {
            stopped = QStringLiteral("Token out of range: ") + parts.at(0);
            break;
        }
        const double p = roundHalfEven(*price);
        if (!std::isfinite(p) || p <= 0)
            continue; // a price no contract can have
        const auto it = m_ctx.prices.LivePriceCache.constFind(int(t));
        if (it == m_ctx.prices.LivePriceCache.constEnd()) {
            stopped = QStringLiteral("Token not subscribed: ") + QString::number(int(t));
            break;
        }
        if (it->LTP == p)
            continue;
        if (!tx) {
            tx.emplace(m_ctx.db);
            if (!tx->ok()) {
                stopped = tx->error();
                break;
            }
        }
        const LivePriceRecord &r = *it;
        if (AfterEffectNewPriceArrival(r.Token, r.Instrument, r.Symbol, r.ExpSort, r.Strike, r.OptType,
                                       p / divideBy))
            applied.append({r.Token, p});
    }
    if (tx && !tx->commit()) {
        m_ctx.log.LogError(tx->error(), QStringLiteral("ErrorUpdateLivePrice "));
        applied.clear();
    }
    for (const auto &[token, price] : std::as_const(applied))
        m_ctx.prices.LivePriceCache[token].LTP = price;
    m_inMessage = false;
    if (!stopped.isEmpty())
        m_ctx.log.LogError(stopped, QStringLiteral("ErrorUpdateLivePrice "));
    if (!applied.isEmpty())
        m_ctx.ui.processEvents();
}

bool LivePriceFeed::AfterEffectNewPriceArrival(int token, const QString &, const QString &Symbol, int Expsort,
                                               double strike, const QString &, double Price)
{
    if (!m_host.livePricesOn() || m_host.tradeLoadRunning())
        return false;
    if (strike > 0 && m_ctx.settings.intLiveIV != 1)
        return false;
    if (!m_inMessage && m_ctx.longWriteOpen())
        return false;
    ++m_ctx.prices.lngPriceDepth;
    const bool ok = applyPrice(token, Symbol, Expsort, strike, Price);
    --m_ctx.prices.lngPriceDepth;
    if (ok && !m_inMessage)
        m_ctx.ui.processEvents();
    return ok;
}

bool LivePriceFeed::prepareStatements(QString *error)
{
    if (m_st && m_stGeneration == m_ctx.db.generation())
        return true;
    releaseStatements();
    auto st = std::make_unique<Statements>();
    const std::pair<QSqlQuery *, const char *> all[] = {
        {&st->contractLtp, "UPDATE NSEContract SET LTP = ? WHERE Token = ?"},
        {&st->sheetsLtp, "UPDATE TempSheets SET LTP = ? WHERE Token = ?"},
        {&st->sheetsPrice, "UPDATE TempSheets SET Price = ? WHERE Token = ? AND LIV <> 0"},
        {&st->market, "UPDATE TempSheetList SET Market = ? WHERE Above = ? AND Below <> -1"},
        {&st->optMargin, "UPDATE ScriptMaster SET OptMargin = ? WHERE SecondLine = ?"},
    };
    for (const auto &[q, sql] : all) {
        *q = QSqlQuery(m_ctx.db.sql());
        if (!q->prepare(QLatin1String(sql))) {
            if (error)
                *error = q->lastError().text();
            return false;
        }
    }
    m_st = std::move(st);
    m_stGeneration = m_ctx.db.generation();
    return true;
}

void LivePriceFeed::releaseStatements()
{
    m_st.reset();
    m_stGeneration = -1;
}

bool LivePriceFeed::applyPrice(int token, const QString &Symbol, int Expsort, double strike, double Price)
{
    const QString tag = QStringLiteral("AfterEffectNewPriceArrival ");
    QString why;
    if (!prepareStatements(&why)) {
        m_ctx.log.LogError(why, tag);
        return false;
    }
    Transaction tx(m_ctx.db);
    if (!tx.ok()) {
        m_ctx.log.LogError(tx.error(), tag);
        return false;
    }
    const double rupees = roundHalfEven(Price, 4);
    auto run = [&](QSqlQuery &q, const QVariant &value) {
        q.addBindValue(value);
        q.addBindValue(token);
        if (q.exec())
            return true;
        why = q.lastError().text();
        return false;
    };
    bool ok = run(m_st->contractLtp, roundHalfEven(Price * 100)) && run(m_st->sheetsLtp, rupees)
        && run(m_st->sheetsPrice, rupees);
    if (ok && strike <= 0) {
        ok = run(m_st->market, rupees) && (Expsort > 0 || run(m_st->optMargin, Price));
        if (ok && !Symbol.isEmpty() && m_host.shownSheet().startsWith(Symbol))
            m_host.flagSheetRefresh();
    }
    if (!ok || !tx.commit()) {
        m_ctx.log.LogError(ok ? tx.error() : why, tag);
        return false;
    }
    return true;
}

} // namespace kav
