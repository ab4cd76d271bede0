/*
 * Relays TCP on loopback with a delay in each direction. The constructor binds a listener on a
 * kernel-chosen port and starts an acceptor thread. Each accepted client gets its own connection
 * to the target and two lanes, one per direction. In each lane a reader thread stamps every chunk
 * with its arrival time plus the delay, and a writer thread sleeps until that time and sends it.
 * The destructor unblocks and joins every thread before closing the descriptors.
 */
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace verdalo::test {

// A relay on loopback that hands every chunk on after a fixed delay each way, in order: a server as a branch
// across a city sees it (a 200 ms round trip with 100 ms each way).
class DelayRelay
{
public:
    // oneWay is applied to each direction separately.
    DelayRelay(int targetPort, std::chrono::milliseconds oneWay)
        : m_target(targetPort)
        , m_delay(oneWay)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // Port 0 makes the kernel choose; getsockname reads the chosen port back for port().
        sockaddr_in a = address(0);
        socklen_t length = sizeof a;
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_listener, 16);
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &length);
        m_port = ntohs(a.sin_port);
        m_acceptor = std::thread([this] { accept(); });
    }
    // Order: setting the flag and shutting the listener makes accept() return. Joining the
    // acceptor then ensures no new sockets or threads are added. Shutting the sockets ends each
    // recv, which closes its lane, and only after all joins are the descriptors closed.
    ~DelayRelay()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_acceptor.join();
        {
            std::lock_guard lock(m_mutex);
            for (const int fd : m_sockets)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (auto &t : m_threads)
            t.join();
        ::close(m_listener);
        for (const int fd : m_sockets)
            ::close(fd);
    }
    int port() const { return m_port; }

private:
    // One direction of one connection; the mutex guards both the queue and closed, which the
    // reader sets when its side ends.
    struct Lane
    {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> chunks;
        bool closed = false;
    };

    static sockaddr_in address(int port)
    {
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        return a;
    }

    void accept()
    {
        while (!m_stop) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in a = address(m_target);
            // If the target refuses, the client is dropped and accepting goes on; a failing accept
            // ends the loop.
            if (::connect(server, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            std::lock_guard lock(m_mutex);
            m_sockets.push_back(client);
            m_sockets.push_back(server);
            for (const auto &[from, to] : { std::pair { client, server }, std::pair { server, client } }) {
                // Each direction's lane is shared by its reader and writer, and lives as long as
                // either thread needs it.
                auto lane = std::make_shared<Lane>();
                m_threads.emplace_back([this, from = from, lane] { read(from, *lane); });
                m_threads.emplace_back([this, to = to, lane] { write(to, *lane); });
            }
        }
    }
    void read(int from, Lane &lane)
    {
        char buffer[65536];
        while (true) {
            const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
            std::lock_guard lock(lane.mutex);
            if (n <= 0) {
                lane.closed = true;
                lane.ready.notify_all();
                return;
            }
            // Due times increase in arrival order, so the deque keeps them sorted.
            lane.chunks.emplace_back(
                std::chrono::steady_clock::now() + m_delay, std::string(buffer, static_cast<size_t>(n)));
            lane.ready.notify_all();
        }
    }
    void write(int to, Lane &lane)
    {
        while (true) {
            std::unique_lock lock(lane.mutex);
            lane.ready.wait(lock, [&] { return lane.closed || !lane.chunks.empty(); });
            // Closed with an empty queue: everything already read has been sent, so the end of
            // stream is passed on only after the data.
            if (lane.chunks.empty()) {
                ::shutdown(to, SHUT_WR);
                return;
            }
            auto [due, data] = std::move(lane.chunks.front());
            lane.chunks.pop_front();
            // Unlocking before sleeping lets the reader keep queueing, so chunks that pile up are
            // not delayed once per chunk ahead of them.
            lock.unlock();
            std::this_thread::sleep_until(due);
            for (size_t sent = 0; sent < data.size();) {
                // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE; a failed send ends this
                // writer.
                const ssize_t n = ::send(to, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                sent += static_cast<size_t>(n);
            }
        }
    }

    int m_target;
    std::chrono::milliseconds m_delay;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop { false };
    std::mutex m_mutex;
    std::vector<int> m_sockets;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

} // namespace verdalo::test
