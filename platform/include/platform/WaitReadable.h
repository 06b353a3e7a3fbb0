#pragma once

#include <cerrno>
#include <poll.h>

namespace platform
{
    /** Blocks until `fd` has something to read (or has hung up) or `stopFd` is signalled.
        True when the caller should go on reading `fd`; false once `stopFd` is signalled or
        waiting fails. Interrupted waits are resumed. */
    inline bool waitReadableUnlessStopped (int fd, int stopFd)
    {
        for (;;)
        {
            pollfd waits[2] = { { fd, POLLIN, 0 }, { stopFd, POLLIN, 0 } };
            if (::poll (waits, 2, -1) >= 0)
                return waits[1].revents == 0;
            if (errno != EINTR)
                return false;
        }
    }
} // namespace platform
