// The network edition's shared ringing calls: a ring published by the workstation whose device rang is seen by the
// others at once, and of any number of operators taking it at the same moment exactly one gets it.
#include "calls/CallBroadcast.h"

#include "core/TextHelpers.h"
#include "data/Schema.h"
#include "support/EventWait.h"
#include "support/TestDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <barrier>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace verdalo;
using verdalo::test::TestDatabase;

using verdalo::test::waitFor;

namespace {

BroadcastCall ring(const char *number, const char *name = "")
{
    BroadcastCall c;
    c.line = 2;
    c.number = S(number);
    c.customerNumber = S(*name ? "17" : "无");
    c.customerName = S(name);
    c.workstation = S("前台一");
    c.historyRow = 41;
    return c;
}

} // namespace

TEST(CallBroadcast, OfEightWorkstationsClaimingAtOnceExactlyOneGetsTheCall)
{
    TestDatabase t(Backend::Postgres);
    VERDALO_REQUIRE_BACKEND(t);
    ASSERT_TRUE(CallBroadcast::ensure(t.administrator()));
    CallBroadcast publisher(t.db());

    constexpr int kWorkstations = 8;
    constexpr int kRounds = 200;
    std::atomic<qlonglong> current { 0 };
    std::vector<std::vector<CallBroadcast::Claim>> claims(kWorkstations, std::vector<CallBroadcast::Claim>(kRounds));
    std::vector<QString> failures(kWorkstations);
    // Round start: the call is published; round end: every claim of the round has its answer.
    std::barrier start(kWorkstations + 1);
    std::barrier end(kWorkstations + 1);
    std::mutex opening;
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkstations; ++w) {
        threads.emplace_back([&, w] {
            std::unique_ptr<Db> db;
            try {
                const std::lock_guard lock(opening);
                db = t.openAnother();
            } catch (const DbError &e) {
                failures[size_t(w)] = e.message();
            }
            for (int round = 0; round < kRounds; ++round) {
                start.arrive_and_wait();
                try {
                    if (db)
                        claims[size_t(w)][size_t(round)]
                            = CallBroadcast(*db).claim(current.load(), S("操作员%1").arg(w), S("工作站%1").arg(w));
                } catch (const DbError &e) {
                    failures[size_t(w)] = e.message();
                }
                end.arrive_and_wait();
            }
        });
    }
    QString publishing;
    for (int round = 0; round < kRounds; ++round) {
        try {
            current = publisher.publish(ring("13800138000"));
        } catch (const DbError &e) {
            publishing = e.message(); // the round runs all the same, so that every thread ends
        }
        start.arrive_and_wait();
        end.arrive_and_wait();
    }
    for (std::thread &th : threads)
        th.join();
    ASSERT_TRUE(publishing.isEmpty()) << publishing.toStdString();
    for (const QString &f : failures)
        ASSERT_TRUE(f.isEmpty()) << f.toStdString();

    for (int round = 0; round < kRounds; ++round) {
        int winners = 0;
        QString winner;
        for (int w = 0; w < kWorkstations; ++w) {
            const CallBroadcast::Claim &c = claims[size_t(w)][size_t(round)];
            if (c.won) {
                ++winners;
                winner = S("操作员%1").arg(w);
                EXPECT_EQ(c.call.claimerWorkstation, S("工作站%1").arg(w));
                EXPECT_EQ(c.call.historyRow, 41); // the ringing workstation's history row comes with the claim
            }
        }
        ASSERT_EQ(winners, 1) << "round " << round;
        // Every loser is told who has it.
        for (int w = 0; w < kWorkstations; ++w)
            EXPECT_EQ(claims[size_t(w)][size_t(round)].call.claimer, winner) << "round " << round;
    }
}

TEST(CallBroadcast, TheOtherWorkstationsSeeTheRingAtOnceThenWhoTookItAndIdleSendNothing)
{
    TestDatabase t(Backend::Postgres);
    VERDALO_REQUIRE_BACKEND(t);
    ASSERT_TRUE(CallBroadcast::ensure(t.administrator()));
    ASSERT_TRUE(CallBroadcast::ensure(*t.openAnother())); // the next workstation finds it made
    CallBroadcast ringing(t.db());
    const auto claimerDb = t.openAnother();
    CallBroadcast claimer(*claimerDb);

    // A call from before this workstation started, still ringing: read at the start.
    const qlonglong before = ringing.publish(ring("13900000001"));
    QObject receiver;
    std::map<qlonglong, BroadcastCall> seen;
    QString error;
    CallWatcher watcher([&t] { return t.openAnother(); }, &receiver,
        [&](std::vector<BroadcastCall> calls, QString e) {
            if (!e.isEmpty())
                error = e;
            for (BroadcastCall &c : calls)
                seen[c.id] = std::move(c);
        });
    ASSERT_TRUE(waitFor([&] { return seen.count(before) > 0; }, 10000)) << error.toStdString();
    EXPECT_TRUE(seen[before].ringing());

    // A new ring shows with the customer's name, soon after it was published.
    QElapsedTimer clock;
    clock.start();
    const qlonglong id = ringing.publish(ring("13800138000", "王先生"));
    ASSERT_TRUE(waitFor([&] { return seen.count(id) > 0; }, 5000));
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(seen[id].ringing());
    EXPECT_EQ(seen[id].customerName, S("王先生"));
    EXPECT_EQ(seen[id].line, 2);

    // Idle between rings: nothing sent.
    const int statements = watcher.statements();
    waitFor([] { return false; }, 1500);
    EXPECT_EQ(watcher.statements(), statements);

    // Taken elsewhere: it leaves the ringing list with the taker's name; a second claim loses to it.
    ASSERT_TRUE(claimer.claim(id, S("李四"), S("前台二")).won);
    ASSERT_TRUE(waitFor([&] { return seen[id].claimed(); }, 5000));
    EXPECT_FALSE(seen[id].ringing());
    EXPECT_EQ(seen[id].claimer, S("李四"));
    const CallBroadcast::Claim late = ringing.claim(id, S("张三"), S("前台一"));
    EXPECT_FALSE(late.won);
    EXPECT_EQ(late.call.claimer, S("李四"));

    // The taker's form saved the order: the ringing workstation learns it, for its history row.
    claimer.finish(id, true);
    ASSERT_TRUE(waitFor([&] { return seen[id].outcome == S("订货"); }, 5000));

    // The device says the call ended: whoever lifted a phone takes it for a while yet, then it leaves the lists.
    const qlonglong gone = ringing.publish(ring("13800000002"));
    ringing.end(gone);
    ASSERT_TRUE(waitFor([&] { return seen.count(gone) > 0 && seen[gone].ended; }, 5000));
    EXPECT_TRUE(seen[gone].ringing());
    const qlonglong gaveUp = ringing.publish(ring("13800000004"));
    ringing.end(gaveUp);
    t.db().exec(QStringLiteral("update 来电广播 set 结束时间=now() - interval '1 minute' where id=:id"),
        { { QStringLiteral("id"), gaveUp } });
    ASSERT_TRUE(waitFor([&] { return seen.count(gaveUp) > 0 && seen[gaveUp].endedSeconds > 50; }, 5000));
    EXPECT_FALSE(seen[gaveUp].ringing());
    EXPECT_FALSE(claimer.claim(gaveUp, S("李四"), S("前台二")).won);
    EXPECT_TRUE(claimer.claim(gone, S("李四"), S("前台二")).won);

    // A call nobody took for longer than a call rings can no longer be taken, and is not among the recent ones.
    const qlonglong old = ringing.publish(ring("13800000003"));
    t.db().exec(QStringLiteral("update 来电广播 set 来电时间=now() - interval '10 minutes' where id=:id"),
        { { QStringLiteral("id"), old } });
    EXPECT_FALSE(claimer.claim(old, S("李四"), S("前台二")).won);
    bool oldListed = false;
    for (const BroadcastCall &c : claimer.recent())
        oldListed = oldListed || c.id == old;
    EXPECT_FALSE(oldListed);
}
