#include "core/log.h"

#include "core/clock.h"
#include "core/datetimeformat.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace kav {

clsLog::clsLog(const Clock &clock, QString programFolder)
    : m_clock(clock), m_programFolder(std::move(programFolder))
{
}

QString clsLog::defaultFileName() const
{
    if (m_programFolder.endsWith(u'/'))
        return m_programFolder + QStringLiteral("Log.txt");
    return m_programFolder + QStringLiteral("/Log.txt");
}

QString clsLog::fileName() const
{
    if (m_fileName.isEmpty())
        return defaultFileName();
    if (QFileInfo::exists(m_fileName))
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

bool clsLog::Log(const QString &text) const
{
    // Valuations running on several cores may log a fault at once: one line at a time.
    static std::mutex appending;
    const std::lock_guard<std::mutex> lock(appending);
    QFile file(fileName());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    QByteArray bytes = text.toLatin1();
    bytes.append("\r\n");
    const bool ok = file.write(bytes) == bytes.size();
    file.close();
    return ok;
}

bool clsLog::LogError(const ErrorInfo &err, const QString &procedureName) const
{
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
    const qint64 took = m_clock.tickMs() - startTickMs;
    Log(stamp() + QStringLiteral(" Out ") + name + QStringLiteral("\r\n") + name + QStringLiteral(" took ")
        + QString::number(took) + QStringLiteral("\r\n"));
}

} // namespace kav
