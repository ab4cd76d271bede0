/*
 * Runs the board's reads of the current day on a thread with its own connection and hands every
 * result back to the window's thread through queued calls. request and readLines store only the
 * latest ask under the mutex and wake the thread. loop takes those asks, connects when needed with
 * a five-second pause after a failure, listens for order notifications, and decides whether a tick
 * needs a read at all. readBoard checks the day's stamps through BoardChanges and, when something
 * changed, fetches orders, items and optionally counters in one batch. The destructor sets the
 * stop flag, wakes the thread and joins it.
 */
#include "board/BoardFeed.h"

#include "data/Schema.h"

#include <QMetaObject>

#include <chrono>

namespace verdalo {

BoardRead readBoard(Db &db, BoardChanges &changes, const BoardFilter &filter, const QDate &day,
    const QString &commissionMode, bool whole, const std::optional<QString> &countersOf,
    std::vector<BoardStatement> *statements)
{
    // A copy, so today can be forced on without touching the caller's filter.
    BoardFilter f = filter;
    f.today = true;
    // Forgetting what was known makes this read start over, with nothing earlier to compare
    // against.
    if (whole)
        changes.forget();
    if (statements)
        statements->push_back(BoardService::stampsStatement(day));
    const BoardChanges::Result found = changes.look(db, day);
    BoardRead out;
    out.whole = found.reload;
    out.numbers = found.numbers;
    // Nothing changed and no reload: the answer has no rows and no counters, so the caller merges
    // nothing.
    if (!out.whole && out.numbers.isEmpty())
        return out;
    // The two lists (and the counters, which follow any change) in one round trip.
    const QStringList *numbers = out.whole ? nullptr : &out.numbers;
    const BoardStatement orders = BoardService::orderListStatement(f, day, commissionMode, false, numbers);
    const BoardStatement items = BoardService::itemListStatement(f, day, false, false, numbers);
    // Results are read back by position: 0 is orders, 1 is items, 2 is counters only when
    // countersOf is set, so statements must be added in this order.
    Db::Batch b(db);
    b.add(orders.sql, orders.params);
    b.add(items.sql, items.params);
    if (countersOf) {
        const BoardStatement counters = BoardService::countersStatement(day, *countersOf);
        b.add(counters.sql, counters.params);
    }
    b.run();
    if (statements) {
        statements->push_back(orders);
        statements->push_back(items);
    }
    out.orders = b.rows(0);
    out.items = b.rows(1);
    if (countersOf)
        out.counters
            = BoardService::countersOf(b.rows(2).empty() ? std::nullopt : std::optional<Row>(b.rows(2).front()));
    return out;
}

BoardFeed::BoardFeed(std::function<std::unique_ptr<Db>()> connect, QObject *receiver, Answer answer)
    : m_connect(std::move(connect))
    , m_receiver(receiver)
    , m_answer(std::move(answer))
{
    // m_thread is the last member declared, so every other member is constructed before loop
    // starts using them.
    m_thread = std::thread([this] { loop(); });
}

BoardFeed::~BoardFeed()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    // Stop is set under the lock before waking, so both the condition-variable wait and the
    // notification wait see it and return.
    wake();
    m_thread.join();
}

void BoardFeed::wake()
{
    m_wake.notify_all();
    m_wakePipe.wake();
}

void BoardFeed::request(const Request &r)
{
    {
        const std::lock_guard lock(m_mutex);
        // A request that loop has not yet taken is overwritten.
        m_pending = r;
    }
    wake();
}

void BoardFeed::readLines(const QString &number)
{
    {
        const std::lock_guard lock(m_mutex);
        m_pendingLines = number;
    }
    wake();
}

void BoardFeed::setLinesAnswer(std::function<void(QString, Rows, QString)> answer)
{
    const std::lock_guard lock(m_mutex);
    m_linesAnswer = std::move(answer);
}

bool BoardFeed::busy() const
{
    const std::lock_guard lock(m_mutex);
    // True from the moment a request is stored until loop finishes the read it took.
    return m_pending.has_value() || m_running;
}

int BoardFeed::reads() const
{
    const std::lock_guard lock(m_mutex);
    return m_reads;
}

namespace {

bool sameView(const BoardFeed::Request &a, const BoardFeed::Request &b)
{
    // whole and the filter fields other than oneBranch and branch are not compared; a difference
    // in any compared field makes the next read whole.
    return a.day == b.day && a.commissionMode == b.commissionMode && a.filter.oneBranch == b.filter.oneBranch
        && a.filter.branch == b.filter.branch && a.branchSignal == b.branchSignal && a.counterBranch == b.counterBranch;
}

} // namespace

void BoardFeed::loop()
{
    using Clock = std::chrono::steady_clock;
    std::unique_ptr<Db> db;
    bool listening = false;
    int reconnectsSeen = 0;
    // Starts true so the first tick after a connection always reads.
    bool notified = true; // nothing read yet
    long long statementsSeen = 0; // of the current connection
    Clock::time_point lastRead;
    Clock::time_point nextConnect;
    while (true) {
        std::optional<Request> asked;
        std::optional<QString> lines;
        std::function<void(QString, Rows, QString)> linesAnswer;
        {
            std::unique_lock lock(m_mutex);
            if (m_stop)
                return;
            asked = std::exchange(m_pending, std::nullopt);
            m_running = asked.has_value();
            // Lines are taken only with a connection and an answer to send to; otherwise they stay
            // pending.
            if (db && m_linesAnswer)
                lines = std::exchange(m_pendingLines, std::nullopt);
            linesAnswer = m_linesAnswer;
        }
        if (lines) {
            // The current order's lines: asked by a click or a refresh, wanted at once.
            Rows rows;
            QString error;
            try {
                rows = BoardService(*db).orderLines(*lines);
            } catch (const DbError &e) {
                error = e.message();
            }
            QMetaObject::invokeMethod(
                m_receiver,
                [linesAnswer, number = *lines, rows = std::move(rows), error]() { linesAnswer(number, rows, error); },
                Qt::QueuedConnection);
            // Only lines were asked: go round again without touching the board.
            if (!asked)
                continue;
        }
        if (!db) {
            // Before the retry time the request is put back and the thread sleeps until then; a
            // new request does not shorten the wait, since only m_stop ends it early.
            if (Clock::now() < nextConnect) {
                std::unique_lock lock(m_mutex);
                m_running = false;
                if (asked)
                    m_pending = asked; // kept for when the connection is there
                m_wake.wait_until(lock, nextConnect, [this] { return m_stop; });
                continue;
            }
            try {
                db = m_connect();
                statementsSeen = 0;
                listening = db->listen(QLatin1String(schema::kOrdersChannel));
                reconnectsSeen = db->reconnects();
                // A fresh connection reads at the next chance.
                notified = true;
            } catch (const DbError &e) {
                db.reset();
                // A failed connect answers a waiting request with the error and drops it; the next
                // try is not before five seconds.
                nextConnect = Clock::now() + std::chrono::seconds(5);
                if (asked) {
                    BoardRead failed;
                    failed.error = e.message();
                    QMetaObject::invokeMethod(
                        m_receiver, [answer = m_answer, failed]() mutable { answer(std::move(failed)); },
                        Qt::QueuedConnection);
                }
                std::lock_guard lock(m_mutex);
                m_running = false;
                continue;
            }
        }
        if (!asked) {
            // Nothing asked: wait for a notification, a request or the end, a second at most.
            try {
                if (listening) {
                    std::vector<Db::Notification> received;
                    // At most one second; the wake pipe's read end lets wake() cut the wait short.
                    db->waitForNotifications(std::chrono::seconds(1), m_wakePipe.readEnd(), &received);
                    // Only what concerns the day shown (and a branch's own store) reads: another day's or store's
                    // orders change nothing here.
                    for (const Db::Notification &n : received) {
                        if (!m_last || schema::orderNotificationConcerns(n.payload, m_last->day, m_last->branchSignal))
                            notified = true;
                    }
                } else {
                    std::unique_lock lock(m_mutex);
                    m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stop || m_pending; });
                }
            } catch (const DbError &) {
                // The next turn connects again, which sets notified, so the day is read afresh.
                db.reset(); // made again, listening again, and read whole
                continue;
            }
            // Drained so a wake already handled does not end the next wait at once.
            m_wakePipe.drain();
            // A notification reads at once with the settings of the last read; the window's tick is not waited for.
            if (!notified || !m_last)
                continue;
            // A notification-driven read reuses the last settings, whose whole is already false.
            asked = m_last;
            std::lock_guard lock(m_mutex);
            if (m_pending) // a request came meanwhile: it goes first
                continue;
            m_running = true;
        }
        Request r = *asked;
        const bool viewChanged = !m_last || !sameView(*m_last, r);
        // With the default 60 s period and a last read 61 s ago, a tick reads even though nothing
        // was notified.
        const bool safetyDue = Clock::now() - lastRead >= m_safety.load();
        // Listening, a tick while nothing was notified and nothing else changed reads nothing.
        const bool read = r.whole || !listening || notified || viewChanged || safetyDue;
        BoardRead out;
        bool answer = false;
        if (read) {
            notified = false;
            try {
                // For a branch whose view is unchanged the signal is consumed first; when it was
                // not set nothing is read or answered, yet lastRead and m_last still move on.
                if (!r.branchSignal.isEmpty() && !r.whole && !viewChanged
                    && !BoardService(*db).consumeBranchSignal(r.branchSignal)) {
                    // A branch reads only when its signal was set.
                } else {
                    out = readBoard(*db, m_changes, r.filter, r.day, r.commissionMode, r.whole || viewChanged,
                        r.counterBranch, nullptr);
                    answer = true;
                }
                lastRead = Clock::now();
                m_last = r;
                m_last->whole = false; // a later read it sets off goes on from this one
            } catch (const DbError &e) {
                out = BoardRead();
                out.error = e.message();
                answer = true;
                // After an error the known stamps are dropped, so the retry reads from scratch.
                m_changes.forget();
                notified = true; // read again at the next chance
            }
            // The connection was made again under the read: it listens no more; listen and read whole next time.
            if (db && db->reconnects() != reconnectsSeen) {
                try {
                    listening = db->listen(QLatin1String(schema::kOrdersChannel));
                } catch (const DbError &) {
                    listening = false;
                }
                reconnectsSeen = db->reconnects();
                notified = true;
                m_changes.forget();
            }
        }
        {
            std::lock_guard lock(m_mutex);
            // Counts reads that were attempted, including those the branch signal stopped and
            // those that failed.
            if (read)
                ++m_reads;
            m_running = false;
        }
        if (db) {
            // Statements are counted as the growth since the last turn; statementsSeen goes back
            // to zero with each new connection.
            m_statements += db->traffic().statements - statementsSeen;
            statementsSeen = db->traffic().statements;
        }
        // An answer is posted only when readBoard ran or the read failed.
        if (answer)
            QMetaObject::invokeMethod(
                m_receiver, [answer = m_answer, out]() mutable { answer(std::move(out)); }, Qt::QueuedConnection);
    }
}

} // namespace verdalo
