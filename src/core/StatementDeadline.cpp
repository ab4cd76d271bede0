#include "core/StatementDeadline.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <sys/socket.h>
#include <thread>

namespace verdalo {
namespace {

using Clock = std::chrono::steady_clock;

// The watcher: a thread that sleeps until the earliest limit, started with the first watched statement and left
// running (detached) for the life of the program.
class Watcher
{
public:
    static Watcher &instance()
    {
        static Watcher *w = new Watcher; // never destroyed: the thread may outlive static destruction
        return *w;
    }

    std::uint64_t arm(int socket, Clock::time_point due)
    {
        std::lock_guard lock(m_mutex);
        const std::uint64_t id = ++m_next;
        m_armed.emplace(id, Entry { socket, due });
        if (!m_started) {
            m_started = true;
            std::thread([this] { run(); }).detach();
        }
        // Every statement arms a limit: the watcher is woken only when this one falls due before the one it
        // sleeps towards (with one limit for all, only when it had nothing to watch), not once a statement.
        if (due < m_sleepingUntil)
            m_wake.notify_one();
        return id;
    }

    bool disarm(std::uint64_t id)
    {
        std::lock_guard lock(m_mutex);
        m_armed.erase(id);
        return m_expired.erase(id) > 0;
    }

    bool expired(std::uint64_t id)
    {
        std::lock_guard lock(m_mutex);
        return m_expired.count(id) > 0;
    }

private:
    struct Entry
    {
        int socket;
        Clock::time_point due;
    };

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            Clock::time_point next = Clock::time_point::max();
            const Clock::time_point now = Clock::now();
            for (auto it = m_armed.begin(); it != m_armed.end();) {
                if (it->second.due <= now) {
                    ::shutdown(it->second.socket, SHUT_RDWR);
                    m_expired.insert(it->first);
                    it = m_armed.erase(it);
                } else {
                    next = std::min(next, it->second.due);
                    ++it;
                }
            }
            m_sleepingUntil = next;
            if (next == Clock::time_point::max())
                m_wake.wait(lock);
            else
                m_wake.wait_until(lock, next);
            m_sleepingUntil = Clock::time_point::min(); // awake: new limits need no wake-up
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<std::uint64_t, Entry> m_armed;
    std::set<std::uint64_t> m_expired;
    std::uint64_t m_next = 0;
    bool m_started = false;
    Clock::time_point m_sleepingUntil = Clock::time_point::max();
};

} // namespace

StatementDeadline::StatementDeadline(int socket, std::chrono::milliseconds limit)
{
    if (socket >= 0 && limit.count() > 0)
        m_id = Watcher::instance().arm(socket, Clock::now() + limit);
}

StatementDeadline::~StatementDeadline()
{
    if (m_id)
        Watcher::instance().disarm(m_id);
}

bool StatementDeadline::expired() const
{
    return m_id && Watcher::instance().expired(m_id);
}

} // namespace verdalo
