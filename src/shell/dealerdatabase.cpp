/*
 * Connects to a dealer server over ODBC and runs read-only queries on it without blocking the
 * window. A DealerDatabase owns a thread and a context object living there; every operation is
 * posted to it, and call() waits in a local event loop until the work is done or a deadline
 * passes. After the first timeout the object refuses every further call and leaves its thread to
 * end on its own. Statements run inside a transaction that is rolled back. Driver messages are
 * stripped of the password before they are passed on. Free functions build the connection text and
 * read futures and option prices from SpreadMaster.
 */
#include "shell/dealerdatabase.h"

#include "core/serversettingsvalues.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDate>
#include <QEventLoop>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

namespace kav {

std::optional<DealerConnection> dealerConnection(const ServerSettings &s, int server)
{
    DealerConnection c;
    c.driver = s.varOdbcDriver.trimmed().isEmpty() ? QStringLiteral("FreeTDS") : s.varOdbcDriver.trimmed();
    switch (server) {
    case 0:
        // Assigning a braced list resets every other member, so the timeouts are set only after
        // this.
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
    c.loginTimeoutMs = s.loginTimeoutMs;
    c.queryTimeoutMs = s.queryTimeoutMs;
    if (c.server.isEmpty())
        return std::nullopt;
    // Only a server containing a dot, such as an IP address, gets port 1433; a name without one
    // keeps an empty port.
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
    // An empty port fails toInt but is allowed; "70000" or "abc" makes the whole text empty, which
    // open reports.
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
    // At most "schema.table", each part a plain identifier of up to 128 characters, quoted by the
    // connection's driver or left bare when it has none.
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

QString maskedDriverMessage(const QString &message)
{
    // The value as the connection text holds it: braced (a "}" doubled inside) or up to ";".
    static const QRegularExpression pwd(QStringLiteral("(\\bPWD\\s*=\\s*)(\\{(?:[^}]|\\}\\})*\\}|[^;]*)"),
                                        QRegularExpression::CaseInsensitiveOption);
    QString masked = message;
    // E.g. "PWD={a;b}}c};UID=x" becomes "PWD=***;UID=x".
    masked.replace(pwd, QStringLiteral("\\1***"));
    return masked;
}

// What one call on the connection's thread gives back.
struct DealerDatabase::Call {
    bool ok = false;
    QString error;
    QList<QVariantList> rows;
    std::optional<QString> quoted;
};

// Runs the statement and reads its rows into the answer; a statement that gives no rows (one
// that writes) is refused.
void DealerDatabase::readRows(QSqlDatabase &db, const QString &sql, const QVariantList &values, Call &a)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        a.error = maskedDriverMessage(q.lastError().text());
        return;
    }
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        a.error = maskedDriverMessage(q.lastError().text());
        return;
    }
    // Checked after exec, so the statement has already run; select's rollback is what undoes it.
    if (!q.isSelect()) {
        a.error = QStringLiteral("Only a statement that reads rows is sent to a dealer server");
        return;
    }
    const int columns = q.record().count();
    while (q.next()) {
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row.append(q.value(c));
        a.rows.append(std::move(row));
    }
    // An error while reading rows keeps ok false, even though the rows read so far stay in the
    // answer.
    if (q.lastError().isValid()) {
        a.error = maskedDriverMessage(q.lastError().text());
        return;
    }
    a.ok = true;
}

namespace {

// A call's answer and the wait for it; shared, since a call that timed out is answered late.
struct PendingCall {
    // Set on the connection's thread, read on the waiting one.
    std::atomic<bool> done{false};
    QEventLoop *loop = nullptr; // touched on the waiting thread only
};

} // namespace

DealerDatabase::DealerDatabase(DealerConnection connection) : m_connection(std::move(connection))
{
    static QAtomicInt counter;
    // Each object gets its own connection name, since QSqlDatabase keeps connections by name.
    m_name = QStringLiteral("kaviron-dealer-%1").arg(counter.fetchAndAddRelaxed(1));
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("DealerDatabase"));
    m_context = new QObject;
    // Work posted to this object runs on the new thread; it is deleted there, directly on
    // finished.
    m_context->moveToThread(m_thread);
    QObject *context = m_context;
    QObject::connect(m_thread, &QThread::finished, m_thread, [context] { delete context; }, Qt::DirectConnection);
    m_thread->start();
}

DealerDatabase::~DealerDatabase()
{
    QThread *thread = m_thread;
    // A thread held by a server that never answered ends by itself once the server lets go.
    if (m_timedOut)
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    const QString name = m_name;
    // Closing and removal are queued behind any work already posted, so they run on the thread
    // that made the connection.
    QMetaObject::invokeMethod(
        m_context,
        [name] {
            if (QSqlDatabase::contains(name)) {
                {
                    // The scope releases this handle before removeDatabase, which Qt expects when
                    // no handle is still in use.
                    QSqlDatabase db = QSqlDatabase::database(name, false);
                    db.close();
                }
                QSqlDatabase::removeDatabase(name);
            }
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    // After a timeout the destructor does not wait: the thread deletes itself when it finishes.
    if (!m_timedOut) {
        thread->wait();
        delete thread;
    }
}

bool DealerDatabase::call(int timeoutMs, const std::function<void(QSqlDatabase &, Call &)> &work, Call *answer)
{
    // The thread may still be stuck in the earlier call, so every later call fails at once.
    if (m_timedOut) {
        answer->error = QStringLiteral("The server did not answer before");
        return false;
    }
    // Shared, so a late answer still writes into live storage after this call has returned.
    auto pending = std::make_shared<PendingCall>();
    auto result = std::make_shared<Call>();
    const QString name = m_name;
    QMetaObject::invokeMethod(
        m_context,
        [pending, result, name, work] {
            QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false) : QSqlDatabase();
            work(db, *result);
            pending->done.store(true, std::memory_order_release);
            // The wake runs on the application object's thread; one that comes after the wait has
            // ended finds loop null and does nothing.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [pending] {
                    if (pending->loop)
                        pending->loop->quit();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    // The window goes on while the server works.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // A timeout of 0 or less still waits 1 ms.
    deadline.start(std::max(timeoutMs, 1));
    pending->loop = &loop;
    // Loops until done or the deadline fires; either the wake or the deadline ends each exec.
    while (!pending->done.load(std::memory_order_acquire) && deadline.isActive())
        loop.exec();
    pending->loop = nullptr;
    if (!pending->done.load(std::memory_order_acquire)) {
        m_timedOut = true;
        answer->error = QStringLiteral("The server %1 did not answer within %2 s")
                            .arg(m_connection.server)
                            .arg((timeoutMs + 999) / 1000);
        return false;
    }
    *answer = std::move(*result);
    return answer->ok;
}

bool DealerDatabase::open(QString *error)
{
    const QString text = odbcConnectionText(m_connection);
    if (text.isEmpty()) {
        if (error)
            *error = QStringLiteral("A server setting holds a character a connection cannot take");
        return false;
    }
    const QString name = m_name;
    // Whole seconds rounded up, at least 1: 0 ms gives 1, 1500 ms gives 2.
    const int loginSeconds = std::max(1, (m_connection.loginTimeoutMs + 999) / 1000);
    const int answerSeconds = std::max(1, (m_connection.queryTimeoutMs + 999) / 1000);
    Call answer;
    // The driver is given the same limits, so that its thread is freed in time where it keeps them.
    const bool ok = call(
        m_connection.loginTimeoutMs,
        [name, text, loginSeconds, answerSeconds](QSqlDatabase &, Call &a) {
            // Added on the connection's thread, which Qt requires of the thread that uses a
            // connection.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
            if (!db.isValid()) {
                a.error = QStringLiteral("The ODBC driver of Qt is not installed");
                return;
            }
            // User and password travel inside the braced text: the driver's own user and
            // password fields are appended unquoted.
            db.setDatabaseName(text);
            db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%2;"
                                                "SQL_ATTR_ACCESS_MODE=SQL_MODE_READ_ONLY")
                                     .arg(loginSeconds)
                                     .arg(answerSeconds));
            a.ok = db.open();
            if (!a.ok)
                a.error = maskedDriverMessage(db.lastError().text());
        },
        &answer);
    if (!ok && error)
        *error = answer.error;
    return ok;
}

bool DealerDatabase::select(const QString &sql, const QVariantList &values, QList<QVariantList> *rows,
                            QString *error)
{
    Call answer;
    const bool ok = call(
        m_connection.queryTimeoutMs,
        [sql, values](QSqlDatabase &db, Call &a) {
            // E.g. open was never called or failed.
            if (!db.isOpen()) {
                a.error = QStringLiteral("The server connection is not open");
                return;
            }
            // The read-only access mode is a hint that drivers may ignore (the PostgreSQL driver
            // does): every statement runs in a transaction that is rolled back, so nothing it might
            // write stays, and one that gives no rows is refused.
            if (!db.transaction()) {
                a.error = QStringLiteral("The server connection cannot hold a transaction: ")
                    + maskedDriverMessage(db.lastError().text());
                return;
            }
            readRows(db, sql, values, a);
            // Rolled back whatever readRows found, so nothing the statement wrote is kept.
            db.rollback();
        },
        &answer);
    if (ok && rows)
        *rows = std::move(answer.rows);
    if (!ok && error)
        *error = answer.error;
    return ok;
}

std::optional<QString> DealerDatabase::quotedTable(const QString &name)
{
    Call answer;
    // The result is not checked: after a timeout or a bad name, quoted stays empty and nullopt is
    // returned.
    call(
        m_connection.queryTimeoutMs,
        [name](QSqlDatabase &db, Call &a) {
            a.quoted = quotedTableName(db, name);
            a.ok = true;
        },
        &answer);
    return answer.quoted;
}

qint64 priceDatabaseExpiry(const QDate &expiry)
{
    // Seconds from 1980-01-01 to the expiry day at 14:30, e.g. 1980-01-02 gives 86400 + 52200 =
    // 138600.
    return QDate(1980, 1, 1).daysTo(expiry) * 86400 + (14 * 3600 + 30 * 60);
}

std::optional<double> ReadFuturePrice(DealerDatabase &db, const QString &symbol, qint64 expDate, QString *error)
{
    QList<QVariantList> rows;
    // Rows with a strike of 0 or less are the futures; first the exact expiry, then any one with
    // SeriesID 1.
    if (!db.select(QStringLiteral("SELECT LTP FROM SpreadMaster WHERE Symbol = ? AND ExpDate = ? "
                                  "AND CAST(Strike AS FLOAT) <= 0"),
                   {symbol, expDate}, &rows, error))
        return std::nullopt;
    if (!rows.isEmpty())
        return rows.first().value(0).toDouble();
    if (!db.select(QStringLiteral("SELECT LTP FROM SpreadMaster WHERE Symbol = ? AND ExpDate > 0 "
                                  "AND CAST(Strike AS FLOAT) <= 0 AND SeriesID = 1"),
                   {symbol}, &rows, error))
        return std::nullopt;
    if (!rows.isEmpty())
        return rows.first().value(0).toDouble();
    return std::nullopt;
}

QList<SpreadPrice> ReadOptionPrices(DealerDatabase &db, const QString &symbol, qint64 expDate,
                                    const QList<double> &strikes, const QStringList &kinds, QString *error)
{
    QList<SpreadPrice> prices;
    if (strikes.isEmpty() || kinds.isEmpty())
        return prices;
    // One "?" per value, e.g. 3 strikes and 2 kinds give "?,?,?" and "?,?"; the bound values
    // follow the same order: symbol, expiry, strikes, kinds.
    auto marks = [](qsizetype n) {
        QStringList m;
        for (qsizetype i = 0; i < n; ++i)
            m << QStringLiteral("?");
        return m.join(u',');
    };
    QVariantList values{symbol, expDate};
    for (double s : strikes)
        values << s;
    for (const QString &k : kinds)
        values << k;
    QList<QVariantList> rows;
    if (!db.select(QStringLiteral("SELECT Strike, OptType, LTP FROM SpreadMaster WHERE Symbol = ? AND ExpDate = ? "
                                  "AND CAST(Strike AS FLOAT) IN (%1) AND OptType IN (%2) AND LTP > 0")
                       .arg(marks(strikes.size()), marks(kinds.size())),
                   values, &rows, error))
        return prices;
    for (const QVariantList &r : std::as_const(rows))
        prices.append({r.value(0).toDouble(), r.value(1).toString().trimmed(), r.value(2).toDouble()});
    return prices;
}

} // namespace kav
