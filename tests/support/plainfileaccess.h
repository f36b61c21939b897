#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kav::test {

// Root reads and writes any file whatever its permissions. While this guard lives, the test's
// thread meets file permissions as a plain user does: the two override capabilities are out of
// its effective set, and come back at the end.
class PlainFileAccess {
public:
    PlainFileAccess()
    {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_changed = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~PlainFileAccess()
    {
        if (m_changed)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    PlainFileAccess(const PlainFileAccess &) = delete;
    PlainFileAccess &operator=(const PlainFileAccess &) = delete;

    // False when permissions still do not bind this thread (root that could not drop them).
    bool active() const { return ::geteuid() != 0 || m_changed; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_changed = false;
};

} // namespace kav::test
