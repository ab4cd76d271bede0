#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace verdalo {

// A pipe that a thread waiting for a connection's notifications waits on as well, so that another thread wakes it
// at once (a request, the end). Without a pipe (none could be made) the waiting thread still wakes at its timeout.
class WakePipe
{
public:
    WakePipe()
    {
        if (::pipe2(m_fds, O_NONBLOCK | O_CLOEXEC) != 0)
            m_fds[0] = m_fds[1] = -1;
    }
    ~WakePipe()
    {
        for (const int fd : m_fds)
            if (fd >= 0)
                ::close(fd);
    }
    WakePipe(const WakePipe &) = delete;
    WakePipe &operator=(const WakePipe &) = delete;

    // The end the waiting thread watches; -1 without a pipe.
    int readEnd() const { return m_fds[0]; }
    void wake()
    {
        if (m_fds[1] >= 0)
            (void)!::write(m_fds[1], "x", 1);
    }
    // Takes the wake-ups sent so far, so that the next wait waits.
    void drain()
    {
        char bytes[64];
        while (m_fds[0] >= 0 && ::read(m_fds[0], bytes, sizeof bytes) > 0) { }
    }

private:
    int m_fds[2] = { -1, -1 };
};

} // namespace verdalo
