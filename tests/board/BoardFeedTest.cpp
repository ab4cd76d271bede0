// The board's feed reads the day on a thread and a connection of its own. On the server it listens for the
// notification every writer of orders sends at its commit: an idle board sends nothing, and a saved order reaches
// it at once, without a refresh tick.
#include "board/BoardFeed.h"

#include "data/Schema.h"
#include "support/EventWait.h"
#include "support/OrderFixture.h"
#include "support/TestDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

using namespace verdalo;
using verdalo::test::TestDatabase;

using verdalo::test::waitFor;

namespace {

const QDate kDay(2027, 1, 5);

test::OrderRow order(int n)
{
    test::OrderRow r { QStringLiteral("20270105%1").arg(n, 4, 10, QLatin1Char('0')), QStringLiteral("2027-01-05") };
    return r;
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
    BoardFeed feed(
        [&t] { return t.openAnother(); }, &receiver, [&answers](BoardRead r) { answers.push_back(std::move(r)); });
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

namespace {

// The notifications a connection listening on the orders' channel has received by now.
QStringList payloadsReceived(Db &listener)
{
    std::vector<Db::Notification> got;
    listener.waitForNotifications(std::chrono::milliseconds(300), -1, &got);
    while (listener.waitForNotifications(std::chrono::milliseconds(50), -1, &got) > 0) { }
    QStringList out;
    for (const Db::Notification &n : got)
        out.append(n.payload);
    return out;
}

test::OrderRow orderOf(const QString &number, const QString &day, const QString &store)
{
    test::OrderRow r { number, day };
    r.branch = store;
    return r;
}

} // namespace

TEST(OrderNotification, NamesTheDaysAndStoresWrittenAndNothingWhenTooManyToName)
{
    TestDatabase t(Backend::Postgres);
    VERDALO_REQUIRE_BACKEND(t);
    schema::create(t.administrator(), DbRole::Main);
    ASSERT_TRUE(schema::ensureOrderNotifications(t.administrator()));
    const auto listener = t.openAnother();
    ASSERT_TRUE(listener->listen(QLatin1String(schema::kOrdersChannel)));
    const QString day = QStringLiteral("2027-01-05");

    // An order's save deletes and writes its rows again: one notification for its day and store.
    test::addOrderRow(t.db(), orderOf(QStringLiteral("202701050001"), day, QStringLiteral("东店")));
    EXPECT_EQ(payloadsReceived(*listener), QStringList { day + QStringLiteral("\t东店") });

    // Moved to another store and day: both the old and the new place are named.
    t.db().exec(
        QStringLiteral("update 订单汇总 set 小区域='西店', 购物日期='2027-01-06' where 单据编号='202701050001'"));
    auto moved = schema::parseOrderNotification(payloadsReceived(*listener).join(QLatin1Char('\n')));
    ASSERT_TRUE(moved);
    QStringList named;
    for (const auto &n : *moved)
        named.append(n.day.toString(Qt::ISODate) + QLatin1Char('/') + n.store);
    named.sort();
    EXPECT_EQ(named, (QStringList { QStringLiteral("2027-01-05/东店"), QStringLiteral("2027-01-06/西店") }));

    // A statement that wrote no row tells nobody.
    t.db().exec(QStringLiteral("delete from 订单汇总 where 单据编号='不存在'"));
    EXPECT_TRUE(payloadsReceived(*listener).isEmpty());

    // Too many stores to name in one notification, and a table emptied: the empty payload ("anything").
    {
        Transaction tx(t.db());
        t.db().exec(
            QStringLiteral("insert into 订单汇总 (单据编号, 购物日期, 小区域) select '9'||g, date '2027-01-05' + g, "
                           "repeat('店', 20)||g from generate_series(1, 600) g"));
        tx.commit();
    }
    EXPECT_EQ(payloadsReceived(*listener), QStringList { QString() });
    t.db().exec(QStringLiteral("truncate 订单汇总"));
    EXPECT_EQ(payloadsReceived(*listener), QStringList { QString() });

    // What the board concludes from a payload.
    struct Case
    {
        const char *payload;
        const char *store; // the branch's own, empty at the head office
        bool concerns;
    };
    const Case cases[] = {
        { "", "", true }, { "", "东店", true }, { "2027-01-05\t东店", "", true }, { "2027-01-05\t东店", "东店", true },
        { "2027-01-05\t东店", "西店", false }, { "2027-01-06\t东店", "", false },
        { "2027-01-06\t东店\n2027-01-05\t西店", "西店", true }, { "\t东店", "东店", true }, // a row without a day
    };
    for (const Case &c : cases)
        EXPECT_EQ(schema::orderNotificationConcerns(
                      QString::fromUtf8(c.payload), QDate(2027, 1, 5), QString::fromUtf8(c.store)),
            c.concerns)
            << c.payload << " / " << c.store;
}

TEST(OrderNotification, AnOlderDatabasesTriggerIsReplaced)
{
    TestDatabase t(Backend::Postgres);
    VERDALO_REQUIRE_BACKEND(t);
    schema::create(t.administrator(), DbRole::Main);
    // The previous release's trigger: one for every kind of statement, an empty payload.
    Db &admin = t.administrator();
    admin.execRaw(QStringLiteral("create function verdalo_订单通知() returns trigger language plpgsql as $$ "
                                 "begin perform pg_notify('verdalo_orders', ''); return null; end $$"));
    admin.execRaw(
        QStringLiteral("create trigger 订单汇总_通知 after insert or update or delete or truncate on 订单汇总 "
                       "for each statement execute function verdalo_订单通知()"));
    ASSERT_TRUE(schema::ensureOrderNotifications(admin));
    ASSERT_TRUE(schema::ensureOrderNotifications(*t.openAnother())); // the next workstation finds it done
    EXPECT_EQ(
        admin.scalar(QStringLiteral("select count(*) from pg_trigger where tgname like '订单汇总_通知%'")).toInt(), 4);

    const auto listener = t.openAnother();
    ASSERT_TRUE(listener->listen(QLatin1String(schema::kOrdersChannel)));
    test::addOrderRow(
        t.db(), orderOf(QStringLiteral("202701050001"), QStringLiteral("2027-01-05"), QStringLiteral("东店")));
    EXPECT_EQ(payloadsReceived(*listener), QStringList { QStringLiteral("2027-01-05\t东店") });
}

TEST(BoardFeed, ReadsOnlyForNotificationsOfItsDayAndOnABranchItsStore)
{
    TestDatabase t(Backend::Postgres);
    VERDALO_REQUIRE_BACKEND(t);
    schema::create(t.administrator(), DbRole::Main);
    ASSERT_TRUE(schema::ensureOrderNotifications(t.administrator()));
    const auto other = t.openAnother();

    struct Board
    {
        const char *store = ""; // empty: the head office
        std::unique_ptr<QObject> receiver = std::make_unique<QObject>();
        std::vector<BoardRead> answers;
        std::unique_ptr<BoardFeed> feed;
    };
    Board boards[2];
    boards[1].store = "东店";
    for (Board &b : boards) {
        b.feed = std::make_unique<BoardFeed>([&t] { return t.openAnother(); }, b.receiver.get(),
            [&b](BoardRead r) { b.answers.push_back(std::move(r)); });
        BoardFeed::Request r;
        r.day = kDay;
        r.commissionMode = QStringLiteral("菜品");
        r.whole = true;
        r.branchSignal = QString::fromUtf8(b.store);
        b.feed->request(r);
        ASSERT_TRUE(waitFor([&] { return !b.answers.empty(); }, 10000));
    }
    const auto settle = [&] {
        return waitFor([&] { return !boards[0].feed->busy() && !boards[1].feed->busy(); }, 5000);
    };
    const auto reads = [&] {
        return std::pair(boards[0].feed->reads(), boards[1].feed->reads());
    };

    struct Write
    {
        const char *day;
        const char *store;
        int headOfficeReads; // what the write sets off
        int branchReads;
    };
    const Write writes[] = {
        { "2027-01-04", "东店", 0, 0 }, // another day
        { "2027-01-05", "西店", 1, 0 }, // the day, another store
        { "2027-01-05", "东店", 1, 1 }, // the day, the branch's store
    };
    int n = 1;
    for (const Write &w : writes) {
        ASSERT_TRUE(settle());
        const auto before = reads();
        test::addOrderRow(*other,
            orderOf(QStringLiteral("20270105%1").arg(n++, 4, 10, QLatin1Char('0')), QString::fromUtf8(w.day),
                QString::fromUtf8(w.store)));
        // Long enough for a notification to arrive and its read to end.
        waitFor([] { return false; }, 800);
        ASSERT_TRUE(settle());
        EXPECT_EQ(reads().first - before.first, w.headOfficeReads) << w.day << " " << w.store;
        EXPECT_EQ(reads().second - before.second, w.branchReads) << w.day << " " << w.store;
    }
    // The order of the day reached the head office's board without a tick.
    EXPECT_EQ(boards[0].answers.back().numbers, QStringList { QStringLiteral("202701050003") });
}
