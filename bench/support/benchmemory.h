#pragma once

#include <QByteArray>
#include <QFile>

#include <benchmark/benchmark.h>

namespace kav::bench {

// A line of the kernel's account of this process ("VmRSS", "VmHWM"), in bytes; -1 when unread.
inline qint64 processMemory(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (!line.startsWith(prefix))
            continue;
        const QByteArray kb = line.mid(prefix.size()).trimmed().split(' ').value(0);
        bool ok = false;
        const qint64 v = kb.toLongLong(&ok);
        return ok ? v * 1024 : -1;
    }
    return -1;
}

// The peak of resident memory above what the process held when it started: the kernel's
// high-water mark is set back to the present size first, so that earlier work does not count.
// Where that is refused the earlier peak stays in, and the figure can only come out higher.
class PeakMemory {
public:
    PeakMemory()
    {
        QFile refs(QStringLiteral("/proc/self/clear_refs"));
        if (refs.open(QIODevice::WriteOnly))
            refs.write("5");
        m_base = processMemory("VmRSS");
    }
    qint64 rise() const { return processMemory("VmHWM") - m_base; }

private:
    qint64 m_base = 0;
};

} // namespace kav::bench
