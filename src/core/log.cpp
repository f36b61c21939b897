/*
 * Appends lines to the chosen log file as Latin-1 with CR LF, falling back to Log.txt in the
 * program folder. When both writes fail, the lost listener is told once, queued to m_teller's
 * thread. LogError, LogEvent, DebugIn and DebugOut build stamped lines and all go through Log,
 * which holds one mutex shared by every clsLog instance.
 */
#include "core/log.h"

#include "core/clock.h"
#include "core/datetimeformat.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <mutex>

namespace kav {

clsLog::clsLog(const Clock &clock, QString programFolder)
    : m_clock(clock), m_programFolder(std::move(programFolder)), m_teller(std::make_unique<QObject>())
{
}

clsLog::~clsLog() = default;

void clsLog::setLostListener(std::function<void(const QString &why)> lost)
{
    m_lost = std::move(lost);
}

QString clsLog::defaultFileName() const
{
    // A folder given with or without a trailing slash gets one separator either way.
    if (m_programFolder.endsWith(u'/'))
        return m_programFolder + QStringLiteral("Log.txt");
    return m_programFolder + QStringLiteral("/Log.txt");
}

QString clsLog::fileName() const
{
    // The order is: no name set gives the default; an existing file that is not a folder is used;
    // otherwise a path that opens for append, creating it, is used; else the default.
    if (m_fileName.isEmpty())
        return defaultFileName();
    // A folder of that name is no log file.
    if (const QFileInfo info(m_fileName); info.exists() && !info.isDir())
        return m_fileName;
    QFile probe(m_fileName);
    if (probe.open(QIODevice::WriteOnly | QIODevice::Append)) {
        probe.close();
        return m_fileName;
    }
    return defaultFileName();
}

QString clsLog::stamp() const
{
    return generalDate(m_clock.now());
}

bool clsLog::append(const QString &path, const QByteArray &bytes, QString *why) const
{
    QFile file(path);
    // Unbuffered, so that a write the disk refuses fails here and not unseen at the close.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)
        || file.write(bytes) != bytes.size()) {
        *why = path + QStringLiteral(" (") + file.errorString() + u')';
        return false;
    }
    return true;
}

bool clsLog::Log(const QString &text) const
{
    // Valuations running on several cores may log a fault at once: one line at a time.
    static std::mutex appending;
    const std::lock_guard<std::mutex> lock(appending);
    // Characters outside Latin-1 do not survive toLatin1.
    QByteArray bytes = text.toLatin1();
    bytes.append("\r\n");
    const QString file = fileName();
    QString why;
    if (append(file, bytes, &why))
        return true;
    const QString fallback = defaultFileName();
    QString fallbackWhy;
    // The fallback is skipped when it is the same path, so fallbackWhy stays empty and why names
    // only the first failure.
    if (file != fallback && append(fallback, bytes, &fallbackWhy))
        return true;
    if (!fallbackWhy.isEmpty())
        why += QStringLiteral(", then ") + fallbackWhy;
    tellLost(why);
    return false;
}

void clsLog::tellLost(const QString &why) const
{
    // exchange(true) lets only the first loss through for this log's life. Queuing runs the
    // listener later from the event loop, outside the append lock.
    if (!m_lost || m_lostTold.exchange(true))
        return;
    QMetaObject::invokeMethod(m_teller.get(), [lost = m_lost, why] { lost(why); }, Qt::QueuedConnection);
}

bool clsLog::LogError(const ErrorInfo &err, const QString &procedureName) const
{
    // E.g. "dd/MM/yyyy HH:mm:ss : Error 5, Source = src: desc in Proc".
    QString line = stamp() + QStringLiteral(" : Error ") + QString::number(err.number)
        + QStringLiteral(", Source = ") + err.source + QStringLiteral(": ") + err.description;
    if (!procedureName.isEmpty())
        line += QStringLiteral(" in ") + procedureName;
    return Log(line);
}

bool clsLog::LogError(const QString &description, const QString &procedureName, const QString &source) const
{
    return LogError(ErrorInfo{0, source, description}, procedureName);
}

bool clsLog::LogInvalidErrorObject() const
{
    return Log(stamp()
               + QStringLiteral(" : Attempt to LogError Failed because invalid object type was passed to logging class"));
}

bool clsLog::LogEvent(const QString &clientId, const QString &event) const
{
    return Log(stamp() + QStringLiteral(" : ") + clientId + QStringLiteral(" : ") + event);
}

void clsLog::DebugIn(const QString &name) const
{
    if (m_debug)
        Log(stamp() + QStringLiteral(" In ") + name);
}

void clsLog::DebugOut(const QString &name, qint64 startTickMs) const
{
    if (!m_debug)
        return;
    // The text ends in CR LF and Log adds another, so the entry is followed by a blank line.
    const qint64 took = m_clock.tickMs() - startTickMs;
    Log(stamp() + QStringLiteral(" Out ") + name + QStringLiteral("\r\n") + name + QStringLiteral(" took ")
        + QString::number(took) + QStringLiteral("\r\n"));
}

} // namespace kav
