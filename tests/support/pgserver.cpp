/*
 * Runs a private PostgreSQL cluster for tests by driving the installed initdb, pg_ctl and psql as
 * child processes. `start` takes the highest-numbered version found under the system PostgreSQL
 * folder, builds the cluster in a temporary folder, rewrites its access rules, and then launches
 * it on a freshly probed loopback port, trying a new port when a launch fails. When the process is
 * root, the folder goes to the postgres user and the server tools run through runuser, while psql
 * runs as the caller. stop, restart and sql use the port that start chose; the destructor stops a
 * running server at once.
 */
#include "support/pgserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace kav::test {

namespace {

QString newestPostgresBin()
{
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Versions are sorted as numbers, highest first, so "16" comes before "9", which a text sort
    // would put first; a name that is not a number counts as 0.
    std::sort(versions.begin(), versions.end(), [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    for (const QString &v : versions) {
        const QString bin = root.filePath(v + QStringLiteral("/bin"));
        // A version folder without initdb is skipped; when none has it the result is empty and
        // start fails.
        if (QFile::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    return {};
}

quint16 freeLoopbackPort()
{
    // Port 0 lets the system pick a free port. The probe closes when it goes out of scope, so the
    // port is only likely to be free when the server binds it, which is why start retries.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool chownTree(const QString &path, uid_t uid, gid_t gid)
{
    if (::chown(QFile::encodeName(path).constData(), uid, gid) != 0)
        return false;
    for (const QFileInfo &fi : QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        // Directories are walked into; links and files get a single chown each.
        if (fi.isDir() && !fi.isSymLink()) {
            if (!chownTree(fi.filePath(), uid, gid))
                return false;
        } else if (::chown(QFile::encodeName(fi.filePath()).constData(), uid, gid) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

// initdb refuses to run as root, so an effective uid of 0 means the cluster's tools run as
// postgres.
PostgresServer::PostgresServer() : m_binDir(newestPostgresBin()), m_asPostgres(::geteuid() == 0) {}

PostgresServer::~PostgresServer()
{
    if (m_running) {
        QString out;
        // Immediate mode does not wait for clients; the result is ignored because a destructor has
        // nowhere to report it.
        run(bin(QStringLiteral("pg_ctl")),
            {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
             QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
            true, &out);
    }
}

QString PostgresServer::bin(const QString &tool) const
{
    return m_binDir + u'/' + tool;
}

bool PostgresServer::run(const QString &program, const QStringList &args, bool asOwner, QString *output)
{
    QProcess p;
    // Merged channels put stdout and stderr together into the one output string callers show as
    // the error.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(m_dir.path());
    // Only tools that work on the cluster pass asOwner; runuser switches the user to postgres.
    if (asOwner && m_asPostgres)
        p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                                       QStringLiteral("--"), program} + args);
    else
        p.start(program, args);
    if (!p.waitForStarted(10000)) {
        *output = program + QStringLiteral(" did not start: ") + p.errorString();
        return false;
    }
    p.waitForFinished(60000);
    *output = QString::fromLocal8Bit(p.readAll());
    // A crash gives false even when its exit code reads 0, because only a normal exit's code is
    // checked.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool PostgresServer::start(QString *error)
{
    auto fail = [error](const QString &why) {
        *error = QStringLiteral("The test PostgreSQL server could not start: ") + why;
        return false;
    };
    if (m_binDir.isEmpty())
        return fail(QStringLiteral("no initdb under /usr/lib/postgresql (install the postgresql package)"));
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    // The folder is given away before initdb so that the postgres user can create the data folder
    // inside it.
    if (m_asPostgres) {
        const passwd *pw = ::getpwnam("postgres");
        if (!pw)
            return fail(QStringLiteral("running as root and there is no \"postgres\" user to run it as"));
        if (!chownTree(m_dir.path(), pw->pw_uid, pw->pw_gid))
            return fail(QStringLiteral("cannot give the temporary folder to the postgres user"));
    }
    const QString data = m_dir.filePath(QStringLiteral("data"));
    QString out;
    if (!run(bin(QStringLiteral("initdb")),
             {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("kavadmin"), QStringLiteral("-A"),
              QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
              QStringLiteral("--no-sync")},
             true, &out))
        return fail(QStringLiteral("initdb: ") + out);
    {
        // The reader must give its password; the superuser comes only from loopback.
        QFile hba(data + QStringLiteral("/pg_hba.conf"));
        if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(QStringLiteral("cannot write pg_hba.conf"));
        // Rules are matched from the top: the superuser gets in without a password over the local
        // socket or from loopback, and every other user on loopback must give a SCRAM password.
        hba.write("local all kavadmin trust\n"
                  "host all kavadmin 127.0.0.1/32 trust\n"
                  "host all all 127.0.0.1/32 scram-sha-256\n");
    }
    // This process wrote pg_hba.conf, so as root the file belongs to root and must be handed back
    // to postgres before the server reads it.
    if (m_asPostgres) {
        const passwd *pw = ::getpwnam("postgres");
        if (::chown(QFile::encodeName(data + QStringLiteral("/pg_hba.conf")).constData(), pw->pw_uid, pw->pw_gid) != 0)
            return fail(QStringLiteral("cannot give pg_hba.conf to the postgres user"));
    }
    // Up to five launches, each on a newly probed port; the loop ends at the first one that
    // succeeds.
    for (int attempt = 0; attempt < 5 && !m_running; ++attempt) {
        m_port = freeLoopbackPort();
        if (m_port == 0)
            return fail(QStringLiteral("no free loopback port"));
        m_running = launch(&out);
    }
    if (!m_running) {
        // Only the last 2000 bytes of the server log are quoted, which keeps the failure message
        // short.
        QFile log(m_dir.filePath(QStringLiteral("server.log")));
        QString tail;
        if (log.open(QIODevice::ReadOnly))
            tail = QString::fromLocal8Bit(log.readAll().right(2000));
        return fail(QStringLiteral("pg_ctl: ") + out + QStringLiteral("\nserver log:\n") + tail);
    }
    return true;
}

bool PostgresServer::launch(QString *output)
{
    // -k puts the server's Unix socket in the temporary folder, listen_addresses keeps it on
    // loopback only, and fsync=off skips flushing to disk.
    const QString options = QStringLiteral("-c listen_addresses=127.0.0.1 -p %1 -k %2 -c fsync=off")
                                .arg(m_port)
                                .arg(m_dir.path());
    return run(bin(QStringLiteral("pg_ctl")),
               {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-l"),
                m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-w"), QStringLiteral("-t"),
                QStringLiteral("60"), QStringLiteral("-o"), options, QStringLiteral("start")},
               true, output);
}

bool PostgresServer::stop(QString *error)
{
    if (!run(bin(QStringLiteral("pg_ctl")),
             {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"), QStringLiteral("fast"),
              QStringLiteral("-w"), QStringLiteral("stop")},
             true, error))
        return false;
    m_running = false;
    return true;
}

bool PostgresServer::restart(QString *error)
{
    // restart reuses the m_port that start chose, so clients reconnect on the same port.
    m_running = launch(error);
    return m_running;
}

bool PostgresServer::sql(const QString &database, const QString &statements, QString *error)
{
    QString out;
    // psql runs as the caller and connects over TCP to loopback as the superuser, so the loopback
    // trust rule lets it in; -X skips any psqlrc, and ON_ERROR_STOP makes the first failing
    // statement end psql with a nonzero code.
    if (run(bin(QStringLiteral("psql")),
            {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
             QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"), QStringLiteral("kavadmin"),
             QStringLiteral("-d"), database, QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
             QStringLiteral("-c"), statements},
            false, &out))
        return true;
    *error = out;
    return false;
}

} // namespace kav::test
