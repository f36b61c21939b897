#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

#include <utility>

namespace kav {

// A file held open from a first look at it to its last read. Every read opened through it reads
// the file that was looked at, also once another file was renamed over its path (a terminal
// rolling its trade file into place): what was measured is what is read.
class HeldFile {
public:
    explicit HeldFile(QString path) : m_path(std::move(path)) {}
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;

    // False with the reason when the file cannot be read.
    bool open(QString *error = nullptr);
    const QString &path() const { return m_path; }
    // The held handle, read from where it stands.
    QFile &file() { return m_file; }
    // When the held file was last changed, and its size; invalid and -1 when that cannot be told.
    QDateTime lastModified() const;
    qint64 size() const { return m_file.isOpen() ? m_file.size() : -1; }

    // Opens `f` read-only on the held file with a read position of its own. False with the
    // reason when it cannot, or when (without /proc) the path names another file by now.
    bool openAgain(QFile &f, QString *error = nullptr) const;

private:
    QString m_path;
    QFile m_file;
};

} // namespace kav
