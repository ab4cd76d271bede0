#pragma once

#include "core/Db.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace verdalo {

// A thread with a database connection of its own, for the work a window hands over so that it never waits on the
// network: a caller's lookup, an order's save. Jobs run one at a time in the order they were given. Each job's
// answer runs afterwards on the application's thread, and only while the job's receiver still lives. A job must
// therefore carry copies of what it needs, never the window's own members.
class DbWorker
{
public:
    using Job = std::function<void(Db &)>;
    // The job's DbError when it threw one (a connection that could not be made included); nothing when it ran.
    using Done = std::function<void(const std::optional<DbError> &)>;

    // `connect` opens the worker's connection, on the worker's thread, when the first job comes (and again after
    // it failed).
    explicit DbWorker(std::function<std::unique_ptr<Db>()> connect);
    // Waits for the job running; those not begun are dropped, their answers never run.
    ~DbWorker();
    DbWorker(const DbWorker &) = delete;
    DbWorker &operator=(const DbWorker &) = delete;

    void post(QObject *receiver, Job job, Done done);
    // Jobs given and not yet answered to the application's thread.
    int pending() const;

private:
    struct Entry
    {
        QPointer<QObject> receiver;
        Job job;
        Done done;
    };
    void loop();

    std::function<std::unique_ptr<Db>()> m_connect;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Entry> m_jobs;
    std::shared_ptr<std::atomic<int>> m_unanswered = std::make_shared<std::atomic<int>>(0);
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace verdalo
