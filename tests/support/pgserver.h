#pragma once

#include <QString>
#include <QTemporaryDir>

namespace kav::test {

// A PostgreSQL server of the test's own: a cluster made with initdb in a temporary folder,
// listening on a free loopback port, stopped and removed when the object goes. As root the
// cluster runs as the "postgres" user (initdb refuses root). Its superuser "kavadmin" logs in
// without a password from loopback; other logins need their password.
class PostgresServer {
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer &) = delete;
    PostgresServer &operator=(const PostgresServer &) = delete;

    // False with what went wrong (the server log's end included).
    bool start(QString *error);
    quint16 port() const { return m_port; }

    // Runs SQL as the superuser in `database`; false with psql's output.
    bool sql(const QString &database, const QString &statements, QString *error);

    // Stops the server as a shutdown does, ending every open connection, and starts it again on
    // its port; false with pg_ctl's output.
    bool stop(QString *error);
    bool restart(QString *error);

private:
    bool launch(QString *output);
    bool run(const QString &program, const QStringList &args, bool asOwner, QString *output);
    QString bin(const QString &tool) const;

    QTemporaryDir m_dir;
    QString m_binDir;
    quint16 m_port = 0;
    bool m_running = false;
    bool m_asPostgres = false;
};

} // namespace kav::test
