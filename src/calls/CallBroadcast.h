#pragma once

#include "core/Db.h"
#include "core/WakePipe.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace verdalo {

// A call as every workstation of the network edition sees it (来电广播 in the main database): published by the
// workstation whose device rang, taken by the first operator to claim it, wherever that operator sits.
struct BroadcastCall
{
    qlonglong id = 0;
    int line = -1; // the device's line as it numbers them, -1 when it has none
    QString number; // the normalised number; empty for a caller without one
    QString reported; // what the device reported instead, for a caller without a number
    double ageSeconds = 0; // how long ago it rang, by the server's clock, when it was read
    QString customerNumber; // the customer the ringing workstation's lookup found ("无" or empty: nobody)
    QString customerName;
    QString workstation; // where the device rang
    qlonglong historyRow = 0; // that workstation's call-history row
    QString recordingFile; // the ringing workstation's recording, once it started
    QString claimer; // the operator who took it; empty while it rings
    QString claimerWorkstation;
    bool ended = false; // the device says the call ended: the caller gave up, or a phone answered it
    double endedSeconds = 0; // how long ago it ended, when it was read
    QString outcome; // "订货" or "直接关闭" once the claimer's form closed

    bool claimed() const { return !claimer.isEmpty(); }
    // How the list names the caller: the number, or the report of a caller without one.
    QString caller() const;
    // Whether it can still be taken: not taken, not older than kRingingSeconds, and not ended longer than
    // kEndedSeconds ago (a device cannot tell a caller who gave up from a phone that answered, and whoever lifted
    // that phone takes the call on the screen just after).
    bool ringing() const;
};

// The shared list of ringing calls. Every change of a row notifies kCallsChannel with the row's id, so the other
// workstations read just that row, at once.
class CallBroadcast
{
public:
    // A call nobody took leaves the lists after this long.
    static constexpr int kRingingSeconds = 180;
    static constexpr int kEndedSeconds = 30;

    explicit CallBroadcast(Db &main)
        : m_db(main)
    { }

    // The table and its notification (server only; false on the file or without the right to make them).
    static bool ensure(Db &db);

    // Publishes a ring of this workstation's device (one statement); returns the call's id.
    qlonglong publish(const BroadcastCall &ring);

    // Takes the call for `operatorName` at `workstation` with one conditional statement: of any number of
    // workstations claiming at once, exactly one wins. `won` false: `call` says who has it (claimer), or that it
    // ended or is gone (no claimer).
    struct Claim
    {
        bool won = false;
        BroadcastCall call;
    };
    Claim claim(qlonglong id, const QString &operatorName, const QString &workstation);

    // The device says the call ended (given up, or answered on a phone) before anyone took it on the screen.
    void end(qlonglong id);
    // Drops the calls of past days.
    void dropOld();
    // The ringing workstation's recording of the call started.
    void setRecording(qlonglong id, const QString &path);
    // The claimer's form closed: "订货" when it saved an order.
    void finish(qlonglong id, bool ordered);

    // The calls with these ids.
    std::vector<BroadcastCall> read(const std::vector<qlonglong> &ids);
    // The calls of the last kRingingSeconds (what a workstation that starts or comes back has missed).
    std::vector<BroadcastCall> recent();

private:
    static const QString &columns();
    static BroadcastCall fromRow(const Row &r);

    Db &m_db;
};

inline constexpr const char *kCallsChannel = "verdalo_calls";

// Reads the shared calls on a thread and a connection of its own, listening on kCallsChannel: a change shows on
// every workstation at once, and an idle workstation sends nothing. On (re)connecting it reads the recent calls.
// Answers go to `answer` on the thread of `receiver` while it lives (`error` empty when the read went well).
class CallWatcher
{
public:
    using Answer = std::function<void(std::vector<BroadcastCall> calls, QString error)>;
    CallWatcher(std::function<std::unique_ptr<Db>()> connect, QObject *receiver, Answer answer);
    ~CallWatcher();
    CallWatcher(const CallWatcher &) = delete;
    CallWatcher &operator=(const CallWatcher &) = delete;

    // Statements the watcher sent (benchmarks and tests).
    int statements() const { return m_statements.load(); }

private:
    void loop();

    std::function<std::unique_ptr<Db>()> m_connect;
    QPointer<QObject> m_receiver;
    Answer m_answer;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    WakePipe m_wakePipe;
    std::atomic<int> m_statements { 0 };
    std::thread m_thread;
};

} // namespace verdalo
