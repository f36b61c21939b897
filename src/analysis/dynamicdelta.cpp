/*
 * Turns the working sheets' non-zero delta-neutral sums into order lines and appends them to one
 * file per day. The timer tick checks the watched-symbol set and the long-write flag first. It
 * then builds the lines through orderLines from one grouped query over TempSheetList, encodes them
 * with CR LF line ends, and hands the bytes to AppendNoFollow. AppendNoFollow opens the day file
 * without following a link or blocking, and checks that it is a plain, single-named file of the
 * effective user before writing. Every failure is logged under one tag and the tick returns -1.
 */
#include "analysis/dynamicdelta.h"

#include "core/context.h"
#include "core/numbertext.h"
#include "core/textfile.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kav {

namespace {

const QString kTag = QStringLiteral("TIMERDYNAMICDELTA");

} // namespace

DynamicDeltaOrders::DynamicDeltaOrders(AppContext &ctx, QString folder)
    : m_ctx(ctx), m_folder(folder.isEmpty() ? ctx.paths.root() : std::move(folder))
{
}

QString DynamicDeltaOrders::DynamicDeltaOrderFile(const QDate &day) const
{
    // The C locale keeps the file name the same whatever the user's locale: the day becomes the
    // stem, with dots between year, month and day, followed by ".pma".
    return QDir(m_folder).filePath(QLocale::c().toString(day, QStringLiteral("yyyy.MM.dd")) + QStringLiteral(".pma"));
}

bool DynamicDeltaOrders::orderLines(QStringList *lines, QString *error) const
{
    lines->clear();
    QSqlQuery q(m_ctx.db.sql());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT Symbol, SUM(DNeutral) FROM TempSheetList WHERE DNeutral <> 0 "
                               "GROUP BY Symbol ORDER BY Symbol"))) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    // One stamp for the whole batch, taken before the rows are read, so every line of this tick
    // carries the same time.
    const QString stamp = QLocale::c().toString(m_ctx.clock.now(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    while (q.next()) {
        const QString symbol = q.value(0).toString();
        const double sum = q.value(1).toDouble();
        // The SQL filter drops zero rows one by one, but a symbol's rows can still cancel out:
        // DNeutral +5 and -5 sum to 0 and give no line. The sign picks the side: a sum of -12.5
        // gives SELL with the quantity text of 12.5.
        if (sum == 0 || !m_ctx.dicDynDN.contains(symbol))
            continue;
        *lines << QStringLiteral("%1,1,0,%2,%3,0,0,0,0,%4,26666")
                      .arg(stamp, symbol, sum > 0 ? QStringLiteral("BUY") : QStringLiteral("SELL"),
                           numberText(std::fabs(sum)));
    }
    return true;
}

int DynamicDeltaOrders::timerDynamicDelta_Timer()
{
    // With nothing watched, or while a long write is open, the tick returns 0 without querying, so
    // it counts as a quiet tick and not a failure.
    if (m_ctx.dicDynDN.isEmpty() || m_ctx.longWriteOpen())
        return 0;
    QStringList lines;
    QString error;
    if (!orderLines(&lines, &error)) {
        m_ctx.log.LogError(error, kTag);
        return -1;
    }
    // No line means the day file is neither created nor opened.
    if (lines.isEmpty())
        return 0;
    QByteArray bytes;
    for (const QString &line : std::as_const(lines))
        bytes += toLatin1Bytes(line) + "\r\n";
    const QString file = DynamicDeltaOrderFile(m_ctx.clock.today());
    if (!AppendNoFollow(file, bytes, &error)) {
        m_ctx.log.LogError(error, kTag);
        return -1;
    }
    return int(lines.size());
}

bool AppendNoFollow(const QString &path, const QByteArray &bytes, QString *error)
{
    auto refuse = [&](const QString &why) {
        if (error)
            *error = path + QStringLiteral(": ") + why + QStringLiteral(": nothing written");
        return false;
    };
    const QByteArray name = QFile::encodeName(path);
    // Never blocks: a FIFO in the file's place opens at once (or fails) and is refused below.
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int e = errno;
        // O_NOFOLLOW makes open fail with ELOOP when the final name is a symbolic link. A FIFO
        // opened write-only and non-blocking with no reader fails with ENXIO.
        if (e == ELOOP)
            return refuse(QStringLiteral("is a symbolic link"));
        if (e == ENXIO)
            return refuse(QStringLiteral("is not a regular file"));
        return refuse(QString::fromLocal8Bit(std::strerror(e)));
    }
    // Only a plain file of this user's own, with no other name that would carry the lines
    // elsewhere.
    struct stat st {};
    QString wrong;
    // The checks run on the open descriptor, not on the path, so the file examined is the same
    // file that gets written.
    if (::fstat(fd, &st) != 0)
        wrong = QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISREG(st.st_mode))
        wrong = QStringLiteral("is not a regular file");
    else if (st.st_uid != ::geteuid())
        wrong = QStringLiteral("belongs to another user");
    else if (st.st_nlink != 1)
        wrong = QStringLiteral("has other names (hard links)");
    if (!wrong.isEmpty()) {
        ::close(fd);
        return refuse(wrong);
    }
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // An interrupted write is retried. A short write goes on from `done` until every byte is
        // out.
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 is treated as a failure so the loop cannot spin. Bytes already
        // written stay in the file.
        if (n <= 0) {
            const int e = errno;
            ::close(fd);
            if (error)
                *error = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(e));
            return false;
        }
        done += n;
    }
    // close can report a write error of its own, so its result is checked before success is
    // returned.
    if (::close(fd) != 0) {
        if (error)
            *error = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace kav
