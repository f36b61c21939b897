#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QObject;
class QThread;

namespace kav {

struct ServerSettings;

// How one dealer server is reached: each attribute on its own, as the settings give it.
struct DealerConnection {
    QString driver;   // ODBC driver name ("FreeTDS" unless the settings name another)
    QString server;   // host name or address
    QString port;     // empty: the driver's default
    QString database;
    QString user;
    QString password;
    // How long the server may take to take the log-in and to answer one statement.
    int loginTimeoutMs = 10000;
    int queryTimeoutMs = 30000;
};

// Server 0 is the price database, 1 to 3 the trade servers. An address (a server text with a
// ".") is reached on TCP port 1433 unless a port is set. Nothing when the server is empty.
std::optional<DealerConnection> dealerConnection(const ServerSettings &s, int server);

// The ODBC connection text: fixed keywords, a value that holds ";", a brace or outer blanks
// enclosed in braces with a "}" doubled, so no setting can add or change a keyword; the port as a plain number;
// FreeTDS asked to encrypt where the server offers it. Empty when a value holds
// a NUL or the port is not a number from 1 to 65535.
QString odbcConnectionText(const DealerConnection &c);

// A table name from the settings, checked as an identifier ("name" or "schema.name" of letters,
// digits and "_", not starting with a digit) and quoted by the driver. Nothing when it is not one.
std::optional<QString> quotedTableName(const QSqlDatabase &db, const QString &name);

// A driver's message with the password of the connection text masked: the value of its "PWD"
// keyword, as a driver may echo the text; the rest of the message stays as it is.
QString maskedDriverMessage(const QString &message);

// One connection to a dealer server through Qt's ODBC driver, closed and removed when it goes.
// The system only reads these databases. The connection lives on a thread of its own and each
// call waits for it with the events flowing, so a server that takes the connection and never
// answers holds only that thread: the call gives up after its timeout, the window goes on.
class DealerDatabase {
public:
    explicit DealerDatabase(DealerConnection connection);
    ~DealerDatabase();
    DealerDatabase(const DealerDatabase &) = delete;
    DealerDatabase &operator=(const DealerDatabase &) = delete;

    // False with the driver's reason (never the password) when it does not open in time.
    bool open(QString *error = nullptr);
    // Runs one reading statement with `values` bound in order and reads every row (each row its
    // columns' values), in a transaction that is rolled back. False with the driver's reason, for
    // a statement that gives no rows, or when the server does not answer in time.
    bool select(const QString &sql, const QVariantList &values, QList<QVariantList> *rows,
                QString *error = nullptr);
    // A table name from the settings quoted by this server's driver (see quotedTableName).
    std::optional<QString> quotedTable(const QString &name);
    // The server did not answer in time: the connection is given up, and every later call fails.
    bool timedOut() const { return m_timedOut; }

private:
    struct Call;
    static void readRows(QSqlDatabase &db, const QString &sql, const QVariantList &values, Call &answer);
    bool call(int timeoutMs, const std::function<void(QSqlDatabase &db, Call &answer)> &work, Call *answer);

    DealerConnection m_connection;
    QString m_name;
    QThread *m_thread = nullptr;
    QObject *m_context = nullptr; // lives on m_thread
    bool m_timedOut = false;
};

// The expiry form of the price database: seconds from 01/01/1980 00:00:00 to 2:30:00 PM of the
// expiry day, by plain calendar arithmetic.
qint64 priceDatabaseExpiry(const QDate &expiry);

// One `SpreadMaster` price.
struct SpreadPrice {
    double Strike = 0;
    QString OptType;
    double LTP = 0; // paise
};

// The future's last price (paise) of `symbol` at `expDate`; else that of its nearest series
// (SeriesID 1). Nothing when neither row is there.
std::optional<double> ReadFuturePrice(DealerDatabase &db, const QString &symbol, qint64 expDate,
                                      QString *error = nullptr);

// The options of `symbol` at `expDate` among `strikes` and `kinds` with a price above 0.
QList<SpreadPrice> ReadOptionPrices(DealerDatabase &db, const QString &symbol, qint64 expDate,
                                    const QList<double> &strikes, const QStringList &kinds,
                                    QString *error = nullptr);

} // namespace kav
