#pragma once

#include <QByteArray>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace verdalo::test {

// A network receipt printer on 127.0.0.1 (a port the system picks): it takes connections one after the other and
// keeps every byte. As a printer with status it answers a paper query (DLE EOT 4) with `statusAnswer`. `Deaf`
// accepts the connection and never reads nor answers, with the smallest receive buffer, as a jammed printer does.
// `Closed` holds the port bound without listening: a connection is refused, as where nothing listens.
class LoopbackPrinter
{
public:
    enum Mode { Reads, Deaf, Closed };

    explicit LoopbackPrinter(Mode mode = Reads, int statusAnswer = -1)
        : m_mode(mode)
        , m_statusAnswer(statusAnswer)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (mode == Deaf) {
            const int small = 1; // the kernel raises it to its minimum
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        if (mode == Closed)
            return;
        ::listen(m_fd, 4);
        m_thread = std::thread([this] { run(); });
    }
    ~LoopbackPrinter()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }

    quint16 port() const { return m_port; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

    // The bytes received so far, once `connections` senders have come and gone (or after `waitMs`).
    QByteArray received(int connections = 1, int waitMs = 3000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while ((m_open.load() || m_connections.load() < connections) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }
    int connections() const { return m_connections.load(); }
    // When the last byte came in.
    std::chrono::steady_clock::time_point lastByteAt()
    {
        std::lock_guard lock(m_mutex);
        return m_lastByte;
    }

private:
    void run()
    {
        int peer = -1;
        while (!m_stop) {
            if (peer < 0) {
                pollfd p { m_fd, POLLIN, 0 };
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                peer = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (peer >= 0) {
                    ++m_connections;
                    m_open = true;
                }
                continue;
            }
            if (m_mode == Deaf) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            pollfd p { peer, POLLIN, 0 };
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::read(peer, buf, sizeof buf);
            if (n <= 0) {
                ::close(peer);
                peer = -1;
                m_open = false;
                continue;
            }
            std::lock_guard lock(m_mutex);
            m_bytes.append(buf, n);
            m_lastByte = std::chrono::steady_clock::now();
            if (m_statusAnswer >= 0 && m_bytes.endsWith(QByteArray("\x10\x04\x04", 3))) {
                const char answer = static_cast<char>(m_statusAnswer);
                (void)::write(peer, &answer, 1);
            }
        }
        if (peer >= 0)
            ::close(peer);
    }

    Mode m_mode;
    int m_statusAnswer;
    int m_fd = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_open { false };
    std::atomic<int> m_connections { 0 };
    std::mutex m_mutex;
    QByteArray m_bytes;
    std::chrono::steady_clock::time_point m_lastByte;
};

} // namespace verdalo::test
