/*
 * Shares incoming phone calls between workstations through the PostgreSQL table 来电广播. ensure
 * creates the table and an insert/update trigger that notifies kCallsChannel with the row id;
 * publish inserts a ring, claim lets the first updating operator take it, and end, setRecording
 * and finish update it. CallWatcher runs its own thread and connection, listens on the channel,
 * and hands calls to the receiver's thread: the recent ones after each (re)connect, the notified
 * ones as they come. A DbError drops the connection and retries after five seconds, reporting each
 * distinct error once.
 */
#include "calls/CallBroadcast.h"

#include "calls/CallDesk.h"
#include "core/DbError.h"

#include <QMetaObject>
#include <QStringList>

#include <algorithm>
#include <chrono>

namespace verdalo {

QString BroadcastCall::caller() const
{
    // A call without a number shows text made from what the line reported, through
    // withheldCallerText.
    return number.isEmpty() ? withheldCallerText(reported) : number;
}

bool BroadcastCall::ringing() const
{
    // The same window claim's update requires, so a call shown ringing is one that may still be
    // claimed.
    return !claimed() && ageSeconds < CallBroadcast::kRingingSeconds
        && (!ended || endedSeconds < CallBroadcast::kEndedSeconds);
}

bool CallBroadcast::ensure(Db &db)
{
    // pg_trigger and pg_notify exist only on PostgreSQL; other databases get no broadcast.
    if (!db.isPostgres())
        return false;
    try {
        // The trigger is created last, so its presence means the setup finished; checking it first
        // skips the lock on every later start.
        if (db.scalar(QStringLiteral("select count(*) from pg_trigger where tgname='来电广播_通知'")).toInt() > 0)
            return true;
        Transaction tx(db);
        // The transaction-scoped advisory lock makes workstations setting up at the same moment
        // run one after another; it is released when the transaction ends.
        db.exec(QStringLiteral("select pg_advisory_xact_lock(7301, 4)"));
        db.execRaw(
            QStringLiteral("create table if not exists 来电广播 (id bigserial primary key, 线路 integer not null "
                           "default -1, 号码 text default '', 来电显示 text default '', 来电时间 "
                           "timestamptz not null default now(), 客户编号 text default '', 客户名称 text "
                           "default '', 工作站 text default '', 历史编号 bigint not null default "
                           "0, 录音文件 text default '', 接听人 text, 接听工作站 text, 接听时间 "
                           "timestamptz, 结束 boolean not null default false, 结束时间 timestamptz, 处理结果 text)"));
        db.execRaw(QStringLiteral("create index if not exists 来电广播_来电时间 on 来电广播 (来电时间)"));
        // The payload is the row id as text, parsed back by CallWatcher::loop.
        db.execRaw(
            QStringLiteral("create or replace function verdalo_来电通知() returns trigger language plpgsql as $$ "
                           "begin perform pg_notify('%1', new.id::text); return null; end $$")
                .arg(QLatin1String(kCallsChannel)));
        db.execRaw(QStringLiteral("drop trigger if exists 来电广播_通知 on 来电广播"));
        db.execRaw(
            QStringLiteral("create trigger 来电广播_通知 after insert or update on 来电广播 for each row execute "
                           "function verdalo_来电通知()"));
        // On DbError the function answers false before this commit is reached.
        tx.commit();
        return true;
    } catch (const DbError &) {
        return false;
    }
}

const QString &CallBroadcast::columns()
{
    // Ages are computed from the server's now(), so every workstation sees the same age; unclaimed
    // calls read as empty strings and not-ended calls as 0 seconds.
    static const QString c = QStringLiteral(
        "id,线路,号码,来电显示,extract(epoch from now()-来电时间)::float8 as 秒,客户编号,客户名称,工作站,历史编号,"
        "录音文件,coalesce(接听人,'') as 接听人,coalesce(接听工作站,'') as 接听工作站,结束,"
        "coalesce(extract(epoch from now()-结束时间)::float8, 0) as 结束秒,coalesce(处理结果,'') as 处理结果");
    return c;
}

BroadcastCall CallBroadcast::fromRow(const Row &r)
{
    BroadcastCall c;
    c.id = r.toLongLong(QStringLiteral("id"));
    c.line = r.toInt(QStringLiteral("线路"));
    c.number = r.text(QStringLiteral("号码"));
    c.reported = r.text(QStringLiteral("来电显示"));
    c.ageSeconds = r.toDouble(QStringLiteral("秒"));
    c.customerNumber = r.text(QStringLiteral("客户编号"));
    c.customerName = r.text(QStringLiteral("客户名称"));
    c.workstation = r.text(QStringLiteral("工作站"));
    c.historyRow = r.toLongLong(QStringLiteral("历史编号"));
    c.recordingFile = r.text(QStringLiteral("录音文件"));
    c.claimer = r.text(QStringLiteral("接听人"));
    c.claimerWorkstation = r.text(QStringLiteral("接听工作站"));
    c.ended = r.toBool(QStringLiteral("结束"));
    c.endedSeconds = r.toDouble(QStringLiteral("结束秒"));
    c.outcome = r.text(QStringLiteral("处理结果"));
    return c;
}

qlonglong CallBroadcast::publish(const BroadcastCall &ring)
{
    // The insert fires the trigger, so every listening workstation is told this new id.
    return m_db
        .scalar(QStringLiteral("insert into 来电广播 (线路,号码,来电显示,客户编号,客户名称,工作站,历史编号) values "
                               "(:线路,:号码,:来电显示,:客户编号,:客户名称,:工作站,:历史编号) returning id"),
            { { QStringLiteral("线路"), ring.line }, { QStringLiteral("号码"), ring.number },
                { QStringLiteral("来电显示"), ring.reported }, { QStringLiteral("客户编号"), ring.customerNumber },
                { QStringLiteral("客户名称"), ring.customerName }, { QStringLiteral("工作站"), ring.workstation },
                { QStringLiteral("历史编号"), ring.historyRow } })
        .toLongLong();
}

void CallBroadcast::dropOld()
{
    // Calls older than a day are removed.
    m_db.exec(QStringLiteral("delete from 来电广播 where 来电时间 < now() - interval '1 day'"));
}

CallBroadcast::Claim CallBroadcast::claim(qlonglong id, const QString &operatorName, const QString &workstation)
{
    Claim c;
    // One statement: the row is locked by the first update, and the others find 接听人 set when they get it.
    if (const auto won = m_db.first(
            QStringLiteral(
                "update 来电广播 set 接听人=:接听人,接听工作站=:接听工作站,接听时间=now() where id=:id and 接听人 "
                "is null and 来电时间 > now() - make_interval(secs => %1) and (not 结束 or 结束时间 > now() - "
                "make_interval(secs => %2)) returning %3")
                .arg(kRingingSeconds)
                .arg(kEndedSeconds)
                .arg(columns()),
            { { QStringLiteral("接听人"), operatorName }, { QStringLiteral("接听工作站"), workstation },
                { QStringLiteral("id"), id } })) {
        // Only the update that found 接听人 still null returns a row.
        c.won = true;
        c.call = fromRow(*won);
        return c;
    }
    // The race was lost or the call was too old: the row is read again to show who took it; a
    // vanished row leaves only the id set.
    if (const auto row = m_db.first(
            QStringLiteral("select %1 from 来电广播 where id=:id").arg(columns()), { { QStringLiteral("id"), id } }))
        c.call = fromRow(*row);
    else
        c.call.id = id;
    // The update went through but its answer was lost with the connection (and the statement sent again found
    // the call taken): taken by this operator here all the same.
    c.won = c.call.claimer == operatorName && c.call.claimerWorkstation == workstation;
    return c;
}

void CallBroadcast::end(qlonglong id)
{
    // Marks a call as ended only while nobody claimed it and it is not yet ended.
    m_db.exec(
        QStringLiteral("update 来电广播 set 结束=true,结束时间=now() where id=:id and 接听人 is null and not 结束"),
        { { QStringLiteral("id"), id } });
}

void CallBroadcast::setRecording(qlonglong id, const QString &path)
{
    m_db.exec(QStringLiteral("update 来电广播 set 录音文件=:录音文件 where id=:id"),
        { { QStringLiteral("录音文件"), path }, { QStringLiteral("id"), id } });
}

void CallBroadcast::finish(qlonglong id, bool ordered)
{
    // 处理结果 is "订货" when an order was taken, otherwise "直接关闭".
    m_db.exec(QStringLiteral("update 来电广播 set 处理结果=:处理结果 where id=:id"),
        { { QStringLiteral("处理结果"), ordered ? QStringLiteral("订货") : QStringLiteral("直接关闭") },
            { QStringLiteral("id"), id } });
}

std::vector<BroadcastCall> CallBroadcast::read(const std::vector<qlonglong> &ids)
{
    // The ids become one array literal, such as {5,9}, bound as a single value and cast to
    // bigint[]; no ids give {} and match nothing.
    QStringList list;
    for (const qlonglong id : ids)
        list.append(QString::number(id));
    std::vector<BroadcastCall> out;
    for (const Row &r :
        m_db.rows(
            QStringLiteral("select %1 from 来电广播 where id = any(cast(:ids as bigint[])) order by id").arg(columns()),
            { { QStringLiteral("ids"), QStringLiteral("{%1}").arg(list.join(QLatin1Char(','))) } }))
        out.push_back(fromRow(r));
    return out;
}

std::vector<BroadcastCall> CallBroadcast::recent()
{
    std::vector<BroadcastCall> out;
    for (const Row &r : m_db.rows(
             QStringLiteral("select %1 from 来电广播 where 来电时间 > now() - make_interval(secs => %2) order by id")
                 .arg(columns())
                 .arg(kRingingSeconds)))
        out.push_back(fromRow(r));
    return out;
}

CallWatcher::CallWatcher(std::function<std::unique_ptr<Db>()> connect, QObject *receiver, Answer answer)
    : m_connect(std::move(connect))
    , m_receiver(receiver)
    , m_answer(std::move(answer))
{
    // The thread starts only after the connection factory, receiver and callback are set.
    m_thread = std::thread([this] { loop(); });
}

CallWatcher::~CallWatcher()
{
    {
        // m_stop is set under the mutex so the error wait's predicate sees it.
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    // Wakes both waits the loop may be in: the five-second error pause and the notification wait.
    m_wake.notify_all();
    m_wakePipe.wake();
    // Joined before the members the loop uses are destroyed.
    m_thread.join();
}

void CallWatcher::loop()
{
    std::unique_ptr<Db> db;
    // The Db's reconnect count: when it changes, LISTEN is issued again and recent calls are
    // delivered again.
    int reconnectsSeen = 0;
    long long seen = 0; // statements of the current connection counted
    const auto stopped = [this] {
        const std::lock_guard lock(m_mutex);
        return m_stop;
    };
    const auto deliver = [this](std::vector<BroadcastCall> calls, QString error) {
        // Queued, so answer runs in the receiver's thread; the lambda holds its own copy of
        // m_answer.
        QMetaObject::invokeMethod(
            m_receiver, [answer = m_answer, calls = std::move(calls), error]() { answer(calls, error); },
            Qt::QueuedConnection);
    };
    QString lastError;
    while (!stopped()) {
        try {
            if (!db || db->reconnects() != reconnectsSeen) {
                if (!db) {
                    db = m_connect();
                    // A new connection's statements are counted from zero.
                    seen = 0;
                }
                db->listen(QLatin1String(kCallsChannel));
                reconnectsSeen = db->reconnects();
                // What rang while this workstation was not listening; calls of past days go.
                CallBroadcast(*db).dropOld();
                deliver(CallBroadcast(*db).recent(), QString());
                lastError.clear();
            }
            std::vector<Db::Notification> received;
            // Returns after at most a second, or sooner when the destructor writes to the wake
            // pipe; drain empties the pipe so the next wait blocks again.
            db->waitForNotifications(std::chrono::seconds(1), m_wakePipe.readEnd(), &received);
            m_wakePipe.drain();
            std::vector<qlonglong> ids;
            for (const Db::Notification &n : received) {
                bool ok = false;
                const qlonglong id = n.payload.toLongLong(&ok);
                // Payloads that are not numbers are skipped, and an id notified several times in
                // one wait is read once.
                if (ok && std::find(ids.begin(), ids.end(), id) == ids.end())
                    ids.push_back(id);
            }
            if (!ids.empty())
                deliver(CallBroadcast(*db).read(ids), QString());
            // Adds only the statements run since the last count.
            m_statements += int(db->traffic().statements - seen);
            seen = db->traffic().statements;
        } catch (const DbError &e) {
            // The next pass connects anew and delivers the recent calls again.
            db.reset();
            // A lasting outage repeats the same message and is reported once; a successful
            // (re)connect clears lastError.
            if (e.message() != lastError)
                deliver({}, e.message());
            lastError = e.message();
            std::unique_lock lock(m_mutex);
            // Waits five seconds before retrying, or less if the watcher is stopping.
            m_wake.wait_for(lock, std::chrono::seconds(5), [this] { return m_stop; });
        }
    }
}

} // namespace verdalo
