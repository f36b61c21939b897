#pragma once

#include <QString>

namespace kav {

class Clock;

// A trapped error: number, source and description, as the log line shows them.
struct ErrorInfo {
    long number = 0;
    QString source;
    QString description;
};

// The program's one text log. It only appends what callers build; every entry opens, appends and
// closes the file so that the log survives a crash.
class clsLog {
public:
    clsLog(const Clock &clock, QString programFolder);

    void setFileName(const QString &fileName) { m_fileName = fileName; }
    // The file entries really go to: the configured one when it exists or can be created, else
    // "Log.txt" in the program folder.
    QString fileName() const;

    // Appends text and CR LF. Returns false when the file cannot be written.
    bool Log(const QString &text) const;

    // "<now> : Error <n>, Source = <source>: <description> in <tag>"
    bool LogError(const ErrorInfo &err, const QString &procedureName) const;
    // Same, for an error that carries only its text (number 0 and the given source).
    bool LogError(const QString &description, const QString &procedureName,
                  const QString &source = QStringLiteral("Kaviron")) const;
    // "<now> : Attempt to LogError Failed because invalid object type was passed to logging class"
    bool LogInvalidErrorObject() const;

    // "<now> : <client> : <event>"
    bool LogEvent(const QString &clientId, const QString &event) const;

    // Debug lines of the refresh road, written only when debug logging is on.
    void setDebug(bool on) { m_debug = on; }
    bool debug() const { return m_debug; }
    void DebugIn(const QString &name) const;
    void DebugOut(const QString &name, qint64 startTickMs) const;

    QString defaultFileName() const;
    QString stamp() const;

private:
    const Clock &m_clock;
    QString m_programFolder;
    QString m_fileName;
    bool m_debug = false;
};

} // namespace kav
