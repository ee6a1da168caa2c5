#pragma once
// A watcher thread's wait: blocks until `fd` can be read or `wakeFd` (the
// eventfd its owner writes to stop it) is signalled.
#include <poll.h>

#include <cerrno>

// True when `fd` is readable; false when the wake came or polling failed,
// either of which ends the watcher's loop.
inline bool waitReadable(int fd, int wakeFd)
{
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        return !fds[1].revents;
    }
}
