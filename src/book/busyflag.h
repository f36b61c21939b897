#pragma once

namespace kav {

// A re-entry flag such as `boolSheetDateBusy`: set while one change is spread over many sheets,
// so that the spreading does not start again from inside itself (each sheet's revaluation lets
// the event loop run).
class BusyFlag {
public:
    bool isSet() const { return m_set; }

private:
    friend class BusyGuard;
    bool m_set = false;
};

// Sets the flag for its own lifetime when the flag was clear, and clears it on every way out;
// a flag that was already set is left to its owner.
class BusyGuard {
public:
    explicit BusyGuard(BusyFlag &flag) : m_flag(flag), m_acquired(!flag.m_set)
    {
        if (m_acquired)
            m_flag.m_set = true;
    }
    ~BusyGuard()
    {
        if (m_acquired)
            m_flag.m_set = false;
    }
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;

    bool acquired() const { return m_acquired; }

private:
    BusyFlag &m_flag;
    bool m_acquired;
};

} // namespace kav
