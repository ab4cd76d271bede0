#pragma once

#include <chrono>
#include <cstdint>

namespace verdalo {

// A time limit on one round trip to the server, kept by one watching thread for every connection of the program.
//
// The kernel notices a link that drops packets (keepalives, the limit on unanswered data), but not a path that
// still answers at the transport level and never delivers (a stalled relay, a router that keeps the connection
// half open): the client library would wait in poll() for ever. When a statement passes its limit, the watcher
// shuts the connection's socket down (it does not close it, so the descriptor cannot be reused under the client
// library): the waiting call returns at once with the connection broken, and the caller reports the lost link.
class StatementDeadline
{
public:
    // Watches `socket` for `limit`; a negative socket or a zero limit watches nothing.
    StatementDeadline(int socket, std::chrono::milliseconds limit);
    ~StatementDeadline();
    StatementDeadline(const StatementDeadline &) = delete;
    StatementDeadline &operator=(const StatementDeadline &) = delete;

    // The limit passed and the socket was shut down.
    bool expired() const;

private:
    std::uint64_t m_id = 0;
};

} // namespace verdalo
