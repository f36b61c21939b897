#pragma once

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>

namespace kav {

// "Today" and "now" come from here so that tests can fix the moment.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    QDate today() const { return now().date(); }
    // Milliseconds of a monotonic tick, for timing lines.
    virtual qint64 tickMs() const = 0;
};

class SystemClock final : public Clock {
public:
    SystemClock() { m_tick.start(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 tickMs() const override { return m_tick.elapsed(); }

private:
    QElapsedTimer m_tick;
};

// A clock that stands still until moved; for tests and replays.
class FixedClock final : public Clock {
public:
    explicit FixedClock(QDateTime at) : m_now(std::move(at)) {}
    QDateTime now() const override { return m_now; }
    qint64 tickMs() const override { return m_tick; }
    void set(const QDateTime &at) { m_now = at; }
    void advanceSecs(qint64 secs) { m_now = m_now.addSecs(secs); m_tick += secs * 1000; }
    void advanceMs(qint64 ms) { m_tick += ms; }

private:
    QDateTime m_now;
    qint64 m_tick = 0;
};

} // namespace kav
