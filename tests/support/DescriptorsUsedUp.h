#pragma once
// Leaves the process no descriptor to open while it lives, as a process at
// its RLIMIT_NOFILE is: lowers the soft limit to a little above the
// descriptors open now and fills the rest with copies of /dev/null. The
// destructor closes them and restores the limit. Sockets a test needs must
// be made before.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

class DescriptorsUsedUp {
public:
    DescriptorsUsedUp()
    {
        if (getrlimit(RLIMIT_NOFILE, &m_saved) != 0)
            return;
        int first = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (first < 0)
            return;
        m_fds.push_back(first);
        // `first` is the lowest free number: what is below it is taken.
        rlimit lower = m_saved;
        lower.rlim_cur = std::min<rlim_t>(m_saved.rlim_cur, static_cast<rlim_t>(first) + 16);
        if (setrlimit(RLIMIT_NOFILE, &lower) != 0)
            return;
        m_lowered = true;
        for (;;) {
            int fd = fcntl(first, F_DUPFD_CLOEXEC, 0);
            if (fd < 0) {
                m_full = errno == EMFILE;
                break;
            }
            m_fds.push_back(fd);
        }
    }
    ~DescriptorsUsedUp()
    {
        for (int fd : m_fds)
            close(fd);
        if (m_lowered)
            setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
    DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

    // Every descriptor is taken: the next open fails with EMFILE.
    bool full() const { return m_full; }

private:
    rlimit m_saved{};
    std::vector<int> m_fds;
    bool m_lowered = false;
    bool m_full = false;
};
