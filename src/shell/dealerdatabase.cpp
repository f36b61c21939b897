#include "shell/dealerdatabase.h"

#include "core/serversettingsvalues.h"

#include <QAtomicInt>
#include <QDate>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace kav {

std::optional<DealerConnection> dealerConnection(const ServerSettings &s, int server)
{
    DealerConnection c;
    c.driver = s.varOdbcDriver.trimmed().isEmpty() ? QStringLiteral("FreeTDS") : s.varOdbcDriver.trimmed();
    switch (server) {
    case 0:
        c = {c.driver, s.varSer0ip, s.varSer0port, s.varSer0db, s.varSer0user, s.varSer0password};
        break;
    case 1:
        c = {c.driver, s.varSer1ip, s.varSer1port, s.varSer1db, s.varSer1user, s.varSer1password};
        break;
    case 2:
        c = {c.driver, s.varSer2ip, s.varSer2port, s.varSer2db, s.varSer2user, s.varSer2password};
        break;
    case 3:
        c = {c.driver, s.varSer3ip, s.varSer3port, s.varSer3db, s.varSer3user, s.varSer3password};
        break;
    default:
        return std::nullopt;
    }
    c.server = c.server.trimmed();
    c.port = c.port.trimmed();
    if (c.server.isEmpty())
        return std::nullopt;
    if (c.port.isEmpty() && c.server.contains(u'.'))
        c.port = QStringLiteral("1433");
    return c;
}

QString odbcConnectionText(const DealerConnection &c)
{
    const std::pair<const char *, QString> attributes[] = {
        {"DRIVER", c.driver}, {"SERVER", c.server}, {"PORT", c.port},
        {"DATABASE", c.database}, {"UID", c.user}, {"PWD", c.password},
    };
    // A port is a number or nothing at all; some drivers take it only without braces.
    bool portOk = true;
    const int port = c.port.toInt(&portOk);
    if (!c.port.isEmpty() && (!portOk || port < 1 || port > 65535))
        return {};
    QString text;
    for (const auto &[keyword, value] : attributes) {
        if (value.isEmpty())
            continue;
        if (value.contains(QChar(0)))
            return {};
        if (QLatin1String(keyword) == QLatin1String("PORT")) {
            text += QStringLiteral("PORT=") + QString::number(port) + u';';
            continue;
        }
        // Braces only where a value needs them: not every driver takes them off a plain value.
        const bool plain = !value.contains(u';') && !value.contains(u'{') && !value.contains(u'}')
            && value.trimmed() == value;
        QString escaped = value;
        escaped.replace(u'}', QStringLiteral("}}"));
        text += QLatin1String(keyword) + u'=' + (plain ? value : u'{' + escaped + u'}') + u';';
    }
    // FreeTDS encrypts the login and the data where the server offers it.
    if (c.driver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive))
        text += QStringLiteral("Encryption=request;");
    return text;
}

std::optional<QString> quotedTableName(const QSqlDatabase &db, const QString &name)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,127}$"));
    const QStringList parts = name.trimmed().split(u'.');
    if (parts.size() > 2)
        return std::nullopt;
    QStringList quoted;
    for (const QString &p : parts) {
        if (!identifier.match(p).hasMatch())
            return std::nullopt;
        quoted << (db.driver() ? db.driver()->escapeIdentifier(p, QSqlDriver::TableName) : p);
    }
    return quoted.join(u'.');
}

DealerDatabase::DealerDatabase(DealerConnection connection) : m_connection(std::move(connection))
{
    static QAtomicInt counter;
    m_name = QStringLiteral("kaviron-dealer-%1").arg(counter.fetchAndAddRelaxed(1));
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_name);
}

DealerDatabase::~DealerDatabase()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

bool DealerDatabase::open(QString *error)
{
    if (!m_db.isValid()) {
        if (error)
            *error = QStringLiteral("The ODBC driver of Qt is not installed");
        return false;
    }
    const QString text = odbcConnectionText(m_connection);
    if (text.isEmpty()) {
        if (error)
            *error = QStringLiteral("A server setting holds a character a connection cannot take");
        return false;
    }
    // User and password travel inside the braced text: the driver's own user and password
    // fields are appended unquoted.
    m_db.setDatabaseName(text);
    m_db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=10;SQL_ATTR_ACCESS_MODE=SQL_MODE_READ_ONLY"));
    if (m_db.open())
        return true;
    if (error) {
        QString why = m_db.lastError().text();
        if (!m_connection.password.isEmpty())
            why.replace(m_connection.password, QStringLiteral("***"));
        *error = why;
    }
    return false;
}

qint64 priceDatabaseExpiry(const QDate &expiry)
{
    return QDate(1980, 1, 1).daysTo(expiry) * 86400 + (14 * 3600 + 30 * 60);
}

namespace {

bool run(QSqlQuery &q, QString *error)
{
    if (q.exec())
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

} // namespace

std::optional<double> ReadFuturePrice(QSqlDatabase &db, const QString &symbol, qint64 expDate, QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT LTP FROM SpreadMaster WHERE Symbol = ? AND ExpDate = ? "
                             "AND CAST(Strike AS FLOAT) <= 0"));
    q.addBindValue(symbol);
    q.addBindValue(expDate);
    if (!run(q, error))
        return std::nullopt;
    if (q.next())
        return q.value(0).toDouble();
    q.finish();
    q.prepare(QStringLiteral("SELECT LTP FROM SpreadMaster WHERE Symbol = ? AND ExpDate > 0 "
                             "AND CAST(Strike AS FLOAT) <= 0 AND SeriesID = 1"));
    q.addBindValue(symbol);
    if (!run(q, error))
        return std::nullopt;
    if (q.next())
        return q.value(0).toDouble();
    return std::nullopt;
}

QList<SpreadPrice> ReadOptionPrices(QSqlDatabase &db, const QString &symbol, qint64 expDate,
                                    const QList<double> &strikes, const QStringList &kinds, QString *error)
{
    QList<SpreadPrice> prices;
    if (strikes.isEmpty() || kinds.isEmpty())
        return prices;
    auto marks = [](qsizetype n) {
        QStringList m;
        for (qsizetype i = 0; i < n; ++i)
            m << QStringLiteral("?");
        return m.join(u',');
    };
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT Strike, OptType, LTP FROM SpreadMaster WHERE Symbol = ? AND ExpDate = ? "
                             "AND CAST(Strike AS FLOAT) IN (%1) AND OptType IN (%2) AND LTP > 0")
                  .arg(marks(strikes.size()), marks(kinds.size())));
    q.addBindValue(symbol);
    q.addBindValue(expDate);
    for (double s : strikes)
        q.addBindValue(s);
    for (const QString &k : kinds)
        q.addBindValue(k);
    if (!run(q, error))
        return prices;
    while (q.next())
        prices.append({q.value(0).toDouble(), q.value(1).toString().trimmed(), q.value(2).toDouble()});
    return prices;
}

} // namespace kav
