#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QObject;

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
    ~clsLog();
    clsLog(const clsLog &) = delete;
    clsLog &operator=(const clsLog &) = delete;

    void setFileName(const QString &fileName) { m_fileName = fileName; }
    // The file entries really go to: the configured one when it exists or can be created, else
    // "Log.txt" in the program folder.
    QString fileName() const;

    // Appends text and CR LF. An entry the configured file does not take (a full disk, a folder
    // in its place) goes to "Log.txt" in the program folder. Returns false when neither took it.
    bool Log(const QString &text) const;

    // Told, once a run and from the event loop of the thread that made the log, that an entry
    // was lost: neither file could be written. `why` names the files and their faults.
    void setLostListener(std::function<void(const QString &why)> lost);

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
    bool append(const QString &path, const QByteArray &bytes, QString *why) const;
    void tellLost(const QString &why) const;

    const Clock &m_clock;
    QString m_programFolder;
    QString m_fileName;
    bool m_debug = false;
    std::function<void(const QString &)> m_lost;
    mutable std::atomic<bool> m_lostTold{false};
    // Carries the telling to the event loop: a box in the middle of whatever logged could run
    // anything under it, and a worker thread shows none. Gone with the log, so is what it carried.
    std::unique_ptr<QObject> m_teller;
};

} // namespace kav
