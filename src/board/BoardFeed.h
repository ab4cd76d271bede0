#pragma once

#include "board/BoardService.h"
#include "core/WakePipe.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace verdalo {

// What the board's automatic refresh read of the current day.
struct BoardRead
{
    bool whole = false; // the whole day: the grids show these rows
    QStringList numbers; // otherwise the orders read again (new, changed or gone), merged where they stand
    Rows orders;
    Rows items;
    std::optional<TodayCounters> counters; // read when something changed
    QString error; // the read failed: the database's text
};

// The board's automatic read of the current day: the day's order stamps, then the lists of the orders that
// changed (or of the whole day when `whole`, on the first read, or after many changes) with the counters when
// `countersOf` (a branch, empty for all) and anything changed, in one round trip. `statements` gets what ran.
BoardRead readBoard(Db &db, BoardChanges &changes, const BoardFilter &filter, const QDate &day,
    const QString &commissionMode, bool whole, const std::optional<QString> &countersOf,
    std::vector<BoardStatement> *statements = nullptr);

// The board's reads of the current day, done on a thread and a connection of their own so that the window never
// waits on the network. The window asks at its refresh tick; the answer comes back on the window's thread.
// On the server the connection also listens for the notification every writer of orders sends at its commit:
// while nothing was notified a tick reads nothing at all, and a notification answers at once, without waiting
// for the tick. Only a notification that names the day shown (on a branch, with the branch's own store) or names
// nothing sets off a read. A safety-net read runs every so often all the same, and after the connection was made
// again.
class BoardFeed
{
public:
    struct Request
    {
        BoardFilter filter;
        QDate day;
        QString commissionMode;
        bool whole = false; // the grids show something else: read the whole day
        QString branchSignal; // a branch workstation: read only when the branch's signal was set
        QString counterBranch;
    };
    using Answer = std::function<void(BoardRead)>;

    // `connect` opens the feed's own connection (called on the feed's thread); answers go to `answer`, called on
    // the thread of `receiver` while it lives.
    BoardFeed(std::function<std::unique_ptr<Db>()> connect, QObject *receiver, Answer answer);
    ~BoardFeed();
    BoardFeed(const BoardFeed &) = delete;
    BoardFeed &operator=(const BoardFeed &) = delete;

    // Asks for a read with these settings (a newer request replaces one not yet begun).
    void request(const Request &r);
    // Asks for the lines of one order (the board's current row); a newer ask replaces one not yet begun. The
    // answer goes to `answer` (with the order's number) on the receiver's thread.
    void readLines(const QString &number);
    void setLinesAnswer(std::function<void(QString, Rows, QString)> answer);
    // Whether a read is asked for or running.
    bool busy() const;
    // The longest the feed goes without reading while notifications say nothing changed.
    void setSafetyPeriod(std::chrono::milliseconds period) { m_safety = period; }
    // Reads since the feed started, and those a notification set off (tests, benchmarks).
    int reads() const;
    // Statements the feed's connections sent since it started (benchmarks).
    long long statements() const { return m_statements.load(); }

private:
    void loop();
    // Wakes the feed's thread, waiting for a notification or for work.
    void wake();

    std::function<std::unique_ptr<Db>()> m_connect;
    QPointer<QObject> m_receiver;
    Answer m_answer;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Request> m_pending;
    std::optional<QString> m_pendingLines;
    std::function<void(QString, Rows, QString)> m_linesAnswer;
    std::optional<Request> m_last; // the settings of the last read, for reads a notification sets off
    bool m_running = false;
    bool m_stop = false;
    int m_reads = 0;
    WakePipe m_wakePipe;
    std::atomic<std::chrono::milliseconds> m_safety { std::chrono::seconds(60) };
    std::atomic<long long> m_statements { 0 };
    BoardChanges m_changes;
    std::thread m_thread;
};

} // namespace verdalo
