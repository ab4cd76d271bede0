#include "core/DbWorker.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace verdalo {

DbWorker::DbWorker(std::function<std::unique_ptr<Db>()> connect)
    : m_connect(std::move(connect))
{
    m_thread = std::thread([this] { loop(); });
}

DbWorker::~DbWorker()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        *m_unanswered -= static_cast<int>(m_jobs.size());
        m_jobs.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

void DbWorker::post(QObject *receiver, Job job, Done done)
{
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back({ QPointer<QObject>(receiver), std::move(job), std::move(done) });
    }
    ++*m_unanswered;
    m_wake.notify_all();
}

int DbWorker::pending() const
{
    return *m_unanswered;
}

void DbWorker::loop()
{
    std::unique_ptr<Db> db;
    while (true) {
        Entry e;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                break;
            e = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        std::optional<DbError> failed;
        try {
            if (!db)
                db = m_connect();
            e.job(*db);
        } catch (const DbError &error) {
            failed = error;
        }
        // The answer goes to the application's thread, where the receiver is asked whether it still lives: a
        // QPointer is only read on the thread of its object.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [unanswered = m_unanswered, receiver = e.receiver, done = std::move(e.done), failed]() {
                --*unanswered;
                if (receiver && done)
                    done(failed);
            },
            Qt::QueuedConnection);
    }
    // The connection is the worker thread's: it goes with it.
    db.reset();
}

} // namespace verdalo
