/*
 * Keeps m_file open on the path from open() onward. openAgain gives a second handle on that same
 * file, first through the descriptor's /proc entry, and otherwise through the path, accepted only
 * when device and inode match the held handle.
 */
#include "core/heldfile.h"

#include <QDateTime>

#include <sys/stat.h>

namespace kav {

namespace {

// A failed fstat on either side counts as a different file.
bool sameFile(int a, int b)
{
    struct stat sa {}, sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

bool HeldFile::open(QString *error)
{
    m_file.setFileName(m_path);
    if (m_file.open(QIODevice::ReadOnly))
        return true;
    if (error)
        *error = QStringLiteral("Cannot read %1: %2").arg(m_path, m_file.errorString());
    return false;
}

QDateTime HeldFile::lastModified() const
{
    return m_file.fileTime(QFileDevice::FileModificationTime);
}

bool HeldFile::openAgain(QFile &f, QString *error) const
{
    f.close();
    // The kernel's link to the open file opens it anew, whatever its path names now.
    f.setFileName(QStringLiteral("/proc/self/fd/%1").arg(m_file.handle()));
    // isOpen is tested first, so with nothing held no /proc entry is opened.
    if (m_file.isOpen() && f.open(QIODevice::ReadOnly) && sameFile(m_file.handle(), f.handle()))
        return true;
    f.close();
    f.setFileName(m_path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(m_path, f.errorString());
        return false;
    }
    // With nothing held there is nothing to compare, so whatever the path names is taken.
    if (!m_file.isOpen() || sameFile(m_file.handle(), f.handle()))
        return true;
    f.close();
    if (error)
        *error = QStringLiteral("%1 was replaced by another file while it was read; the next load reads it")
                     .arg(m_path);
    return false;
}

} // namespace kav
