// The board's feed reads the day on a thread and a connection of its own. On the server it listens for the
// notification every writer of orders sends at its commit: an idle board sends nothing, and a saved order reaches
// it at once, without a refresh tick.
#include "board/BoardFeed.h"

#include "data/Schema.h"
#include "support/OrderFixture.h"
#include "support/TestDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

using namespace verdalo;
using verdalo::test::TestDatabase;

namespace {

const QDate kDay(2027, 1, 5);

test::OrderRow order(int n)
{
    test::OrderRow r { QStringLiteral("20270105%1").arg(n, 4, 10, QLatin1Char('0')), QStringLiteral("2027-01-05") };
    return r;
}

// Runs the event loop until `done` or `ms` pass; whether it was done.
template<typename F> bool waitFor(F &&done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return done();
}

} // namespace

TEST(BoardFeed, IdleBoardsReadNothingAndCommittedOrdersArriveWithoutATick)
{
    TestDatabase t(Backend::Postgres);
    VERDALO_REQUIRE_BACKEND(t);
    schema::create(t.administrator(), DbRole::Main);
    ASSERT_TRUE(schema::ensureOrderNotifications(t.administrator()));
    test::addOrderRow(t.db(), order(1));

    QObject receiver;
    std::vector<BoardRead> answers;
    BoardFeed feed([&t] { return t.openAnother(); }, &receiver, [&answers](BoardRead r) { answers.push_back(std::move(r)); });
    BoardFeed::Request r;
    r.day = kDay;
    r.commissionMode = QStringLiteral("菜品");
    r.whole = true;
    feed.request(r);
    ASSERT_TRUE(waitFor([&] { return !answers.empty(); }, 10000));
    ASSERT_TRUE(answers.back().error.isEmpty()) << answers.back().error.toStdString();
    EXPECT_TRUE(answers.back().whole);
    EXPECT_EQ(answers.back().orders.size(), 1u);
    ASSERT_TRUE(answers.back().counters);
    EXPECT_EQ(answers.back().counters->orders, 1);

    // Ticks while nothing was written: no read at all.
    r.whole = false;
    const int reads = feed.reads();
    for (int i = 0; i < 5; ++i) {
        feed.request(r);
        ASSERT_TRUE(waitFor([&] { return !feed.busy(); }, 5000));
    }
    EXPECT_EQ(feed.reads(), reads);
    EXPECT_EQ(answers.size(), 1u);

    // Another workstation saves: the board has the order soon after the commit, and nobody ticked.
    const auto other = t.openAnother();
    for (int n = 2; n <= 4; ++n) {
        const size_t before = answers.size();
        QElapsedTimer sinceCommit;
        test::addOrderRow(*other, order(n));
        sinceCommit.start();
        ASSERT_TRUE(waitFor([&] { return answers.size() > before; }, 5000)) << "order " << n;
        const BoardRead &read = answers.back();
        EXPECT_FALSE(read.whole);
        EXPECT_EQ(read.numbers, QStringList { order(n).number });
        EXPECT_EQ(read.orders.size(), 1u);
        ASSERT_TRUE(read.counters);
        EXPECT_EQ(read.counters->orders, n);
        EXPECT_LT(sinceCommit.elapsed(), 2000);
    }

    // A connection the server ended, and an order committed while the feed was away (its notification went
    // nowhere): the feed makes its connection again, listens again and reads what it missed.
    t.administrator().exec(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where "
                                          "datname=current_database() and pid<>pg_backend_pid()"));
    const size_t before = answers.size();
    test::addOrderRow(*other, order(5));
    ASSERT_TRUE(waitFor(
        [&] {
            for (size_t i = before; i < answers.size(); ++i)
                if (answers[i].numbers.contains(order(5).number) || (answers[i].whole && answers[i].orders.size() == 5))
                    return true;
            return false;
        },
        15000));
}
