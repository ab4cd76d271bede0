// What a save must survive: a deletion of the day's last order, every kind of later write to the customer's
// figures, an answer lost on the way back, workstations saving the same items at once, a server that ended the
// connection, and a path to the server that takes the data and never answers.
#include "catalogue/CatalogueService.h"
#include "core/TextHelpers.h"
#include "data/Schema.h"
#include "fulfilment/FulfilmentService.h"
#include "orders/OrderModification.h"
#include "orders/OrderSaver.h"
#include "support/TestDatabase.h"

#include <QDateTime>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace verdalo;
using verdalo::test::TestDatabase;

namespace {

void addItem(Db &db, const QString &name, double stock = 1000)
{
    Item i;
    i.name = name;
    i.category = S("蔬菜");
    Money::parse(S("5"), &i.price);
    i.stock = stock;
    i.sortNumber = CatalogueService(db).nextSortNumber();
    CatalogueService(db).saveItem(i, false);
}

double stockOf(Db &db, const QString &name)
{
    return db.scalar(S("select 当前库存 from 菜单表 where 名称=:n"), { { S("n"), name } }).toDouble();
}

std::vector<CartLine> linesOf(const QStringList &names)
{
    std::vector<CartLine> lines;
    for (const QString &n : names) {
        CartLine l;
        l.name = n;
        l.quantity = 1;
        l.price = l.amount = Money::fromUnits(50000);
        lines.push_back(l);
    }
    return lines;
}

OrderForm formFor(qlonglong customer, const QString &total)
{
    OrderForm f;
    f.customerNumber = customer ? QString::number(customer) : S("无");
    f.phone = S("13900000001");
    f.name = S("老王");
    f.address = S("人民路1号");
    f.discountedText = total;
    return f;
}

qlonglong addCustomer(Db &db, const char *balance = "0")
{
    return db
        .scalar(S("insert into 客户资料 (客户姓名,联系电话,联系地址,购物次数,购物金额,可用积分,帐户余额) values "
                  "('老王','13900000001','人民路1号',0,0,0,:b) returning id"),
            { { S("b"), S(balance) } })
        .toLongLong();
}

struct Totals
{
    int count;
    Money amount;
    bool operator==(const Totals &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Totals &t)
{
    return os << t.count << " orders / " << t.amount.toString(2).toStdString();
}

Totals totalsOf(Db &db, qlonglong customer)
{
    const auto r = db.first(S("select 购物次数,购物金额 from 客户资料 where id=:id"), { { S("id"), customer } });
    return { r->toInt(S("购物次数")), r->money(S("购物金额")) };
}

// What the customer's orders on record say, refunded ones (not collected again) left out.
Totals ordersSay(Db &db, qlonglong customer)
{
    Totals t { 0, Money() };
    for (const Row &r : db.rows(S("select 单据编号,max(折后金额) as 金额,max(实付票数) as 票,"
                                  "max(case when 交款完毕 then 1 else 0 end) as 已付 from 产品销售开票 "
                                  "where 客户编号=:k group by 单据编号"),
             { { S("k"), QString::number(customer) } })) {
        const bool refunded = !r.value(S("票")).isNull() && r.toDouble(S("票")) == 0 && r.toInt(S("已付")) == 0;
        if (refunded)
            continue;
        ++t.count;
        t.amount += r.money(S("金额"));
    }
    return t;
}

} // namespace

class SaveReliabilityTest : public testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        t = std::make_unique<TestDatabase>(GetParam());
        VERDALO_REQUIRE_BACKEND(*t);
        schema::create(t->db(), DbRole::Main);
        addItem(t->db(), S("白菜"));
        addItem(t->db(), S("土豆"));
    }
    SaveResult save(const OrderForm &f, const QStringList &items = { S("白菜") })
    {
        return OrderSaver(t->db(), SaveSettings(), clock).save(f, linesOf(items), [] {
            return MergeAnswer::CreateNew;
        });
    }
    std::unique_ptr<TestDatabase> t;
    FixedClock clock { QDateTime(QDate(2026, 12, 13), QTime(12, 0)) };
};

// Delete the day's last order and take another: its number was printed on a receipt and a kitchen ticket, so the
// new order gets the next one; the log keeps what the deleted order was and who deleted it.
TEST_P(SaveReliabilityTest, ANumberOnceGivenIsNeverGivenAgainAndTheDeletionIsLogged)
{
    Db &db = t->db();
    const qlonglong customer = addCustomer(db);
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(save(formFor(customer, S("5"))).orderNumber, S("20261213000%1").arg(i));
    FulfilmentService fulfilment(db, clock, false);
    const FulfilmentResult removed = fulfilment.remove(S("202612130003"), S("管理员"), S("店长"));
    ASSERT_TRUE(removed.done) << removed.message.toStdString();
    EXPECT_EQ(save(formFor(customer, S("5"))).orderNumber, S("202612130004"));
    // Twice over, and with the whole day deleted.
    for (const char *n : { "202612130004", "202612130002", "202612130001" })
        ASSERT_TRUE(fulfilment.remove(S(n), S("管理员"), S("店长")).done);
    EXPECT_EQ(save(formFor(customer, S("5"))).orderNumber, S("202612130005"));

    const Rows log = FulfilmentService::deletionLog(db, QDate(2026, 12, 13), QDate(2026, 12, 13));
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log.back().text(S("删除类型")), S("删除订单"));
    EXPECT_EQ(log.back().text(S("删除人")), S("店长"));
    EXPECT_TRUE(log.back().text(S("删除内容")).contains(S("单号：202612130003")));
    EXPECT_TRUE(log.back().text(S("删除内容")).contains(S("金额：5.00元")));
    EXPECT_TRUE(log.back().text(S("删除内容")).contains(S("老王")));
    EXPECT_TRUE(FulfilmentService::deletionLog(db, QDate(2026, 12, 14), QDate(2026, 12, 20)).empty());
    // A day numbered by an earlier release (no counter yet) goes on from its largest number.
    db.exec(S("update 产品销售开票 set 单据编号='202612130042' where 单据编号='202612130005'"));
    EXPECT_EQ(save(formFor(customer, S("5"))).orderNumber, S("202612130043"));
}

// After every kind of write the customer's purchase count and total are what the customer's orders say: saved
// orders count once (collection adds nothing again, a batch collection neither), a refund takes its order off,
// collecting it again puts it back, a deletion takes an unrefunded order off, a modification moves the total.
TEST_P(SaveReliabilityTest, CustomerPurchasesFollowEveryKindOfWrite)
{
    Db &db = t->db();
    const qlonglong customer = addCustomer(db);
    FulfilmentService f(db, clock, false);
    struct Step
    {
        const char *what;
        std::function<bool()> run;
    };
    QString first, second, third;
    const Step steps[] = {
        { "save",
            [&] {
                return !(first = save(formFor(customer, S("30"))).orderNumber).isEmpty();
            } },
        { "save another",
            [&] {
                return !(second = save(formFor(customer, S("12.5"))).orderNumber).isEmpty();
            } },
        { "dispatch",
            [&] {
                return f.dispatch(first, S("张三"), {}).done;
            } },
        { "collect",
            [&] {
                return f.collect(first, S("非常满意")).done;
            } },
        { "refund",
            [&] {
                return f.refund(first).done;
            } },
        { "collect after the refund",
            [&] {
                return f.collect(first, S("非常满意")).done;
            } },
        { "refund again",
            [&] {
                return f.refund(first).done;
            } },
        { "delete the refunded order",
            [&] {
                return f.returnGoods(first).done && f.remove(first, S("管理员"), S("店长")).done;
            } },
        { "batch collection",
            [&] {
                return f.dispatch(second, S("张三"), {}).done && f.collectBatch({ second }).done.size() == 1;
            } },
        { "save a third",
            [&] {
                return !(third = save(formFor(customer, S("8"))).orderNumber).isEmpty();
            } },
        { "modify the third",
            [&] {
                OrderModification m(db, db, SaveSettings());
                ModifiedOrder o;
                o.number = third;
                o.phone = S("13900000001");
                o.name = S("老王");
                o.address = S("人民路1号");
                o.discountedText = S("10");
                o.deliveryDate = S("2026-12-13");
                o.deliveryTime = S("12:30:00");
                return m.save(o, linesOf({ S("白菜"), S("土豆") })).saved;
            } },
        { "delete the unpaid third",
            [&] {
                return f.remove(third, S("管理员"), S("店长")).done;
            } },
    };
    for (const Step &s : steps) {
        ASSERT_TRUE(s.run()) << s.what;
        EXPECT_EQ(totalsOf(db, customer), ordersSay(db, customer)) << "after: " << s.what;
    }
    EXPECT_EQ(totalsOf(db, customer), (Totals { 1, Money::fromUnits(125000) }));

    // A new customer made by the manual form has the order it came with.
    OrderForm manual = formFor(0, S("7"));
    manual.name = S("新客");
    manual.address = S("新街2号");
    const SaveResult r = save(manual);
    ASSERT_TRUE(r.saved);
    EXPECT_EQ(totalsOf(db, r.customerNumber.toLongLong()), (Totals { 1, Money::fromUnits(70000) }));
}

// The same form's save arriving twice (its first answer lost on the way back, the operator pressing save again):
// one order, stock taken once, the account charged once, and the second answer names the first's number.
TEST_P(SaveReliabilityTest, ASaveSentAgainFindsItsOrder)
{
    Db &db = t->db();
    const qlonglong customer = addCustomer(db, "100");
    OrderForm f = formFor(customer, S("30"));
    f.payment = S("帐户支付");
    f.balance = Money::fromUnits(1000000);
    f.saveToken = S("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    const SaveResult first = save(f, { S("白菜"), S("土豆") });
    ASSERT_TRUE(first.saved) << first.message.toStdString();
    EXPECT_FALSE(first.alreadySaved);

    // Sent again blind (the form did not know the first went through), and sent again knowingly.
    for (const bool resend : { false, true }) {
        f.resend = resend;
        const SaveResult again = save(f, { S("白菜"), S("土豆") });
        EXPECT_TRUE(again.saved && again.alreadySaved) << again.message.toStdString();
        EXPECT_EQ(again.orderNumber, first.orderNumber);
        EXPECT_EQ(again.customerNumber, QString::number(customer));
    }
    EXPECT_EQ(db.scalar(S("select count(distinct 单据编号) from 产品销售开票")).toInt(), 1);
    EXPECT_DOUBLE_EQ(stockOf(db, S("白菜")), 999);
    EXPECT_EQ(db.scalar(S("select 帐户余额 from 客户资料 where id=:id"), { { S("id"), customer } }).toDouble(), 70.0);
    EXPECT_EQ(totalsOf(db, customer), (Totals { 1, Money::fromUnits(300000) }));

    // Another form's token is another order.
    f.saveToken = S("2c5f39cb-2fa1-11d2-883f-0016d3cca427");
    f.resend = true;
    const SaveResult other = save(f);
    EXPECT_TRUE(other.saved && !other.alreadySaved);
    EXPECT_NE(other.orderNumber, first.orderNumber);
}

INSTANTIATE_TEST_SUITE_P(
    Backends, SaveReliabilityTest, testing::ValuesIn(verdalo::test::allBackends()), verdalo::test::backendName);

namespace {

// A TCP relay on loopback to the test server that can go silent: it keeps both connections open and their kernel
// keeps taking the data, but nothing is passed on in either direction, as a stalled relay or a half-open path
// does. The kernel's own checks never notice this; only the program's statement limit can.
class SilentRelay
{
public:
    explicit SilentRelay(int targetPort)
        : m_target(targetPort)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_listener, 16);
        socklen_t len = sizeof a;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_accepting = std::thread([this] { accept(); });
    }
    ~SilentRelay()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_accepting.join();
        for (auto &t : m_pumps)
            t.join();
    }
    int port() const { return m_port; }
    void setSilent(bool silent) { m_silent = silent; }

private:
    void accept()
    {
        for (;;) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0 || m_stop)
                return;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(m_target));
            if (::connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            std::lock_guard lock(m_mutex);
            m_pumps.emplace_back([this, client, server] { pump(client, server); });
        }
    }
    void pump(int a, int b)
    {
        char buffer[65536];
        pollfd fds[2] = { { a, POLLIN, 0 }, { b, POLLIN, 0 } };
        while (!m_stop) {
            if (m_silent) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            if (::poll(fds, 2, 50) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0 || ::write(fds[1 - i].fd, buffer, static_cast<size_t>(n)) != n) {
                    ::close(a);
                    ::close(b);
                    return;
                }
            }
        }
        ::close(a);
        ::close(b);
    }

    int m_target;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_silent { false };
    std::atomic<bool> m_stop { false };
    std::mutex m_mutex;
    std::thread m_accepting;
    std::vector<std::thread> m_pumps;
};

} // namespace

// Eight workstations saving orders whose items overlap, listed in every order, against one server: the stock rows
// are locked in one order by every save, so none waits in a circle; each order is stored once and the stock is exact.
TEST(SaveReliabilityServer, OverlappingItemsInAnyOrderNeverDeadlock)
{
    TestDatabase t(Backend::Postgres);
    VERDALO_REQUIRE_BACKEND(t);
    schema::create(t.db(), DbRole::Main);
    QStringList items;
    for (int i = 0; i < 12; ++i) {
        items.append(S("菜%1").arg(QChar(u'甲' + i)));
        addItem(t.db(), items.back(), 100000);
    }
    constexpr int kWorkstations = 8;
    constexpr int kOrders = 40;
    std::vector<qlonglong> customers;
    for (int w = 0; w < kWorkstations; ++w)
        customers.push_back(addCustomer(t.db()));
    std::atomic<int> failures { 0 };
    std::atomic<int> taken { 0 };
    std::mutex messages;
    QStringList failed;
    std::vector<std::thread> threads;
    const PgSettings settings = t.settings();
    for (int w = 0; w < kWorkstations; ++w) {
        threads.emplace_back([&, w] {
            std::mt19937 random(static_cast<unsigned>(w) * 7919u);
            try {
                auto db = Db::openPostgres(settings);
                FixedClock clock(QDateTime(QDate(2026, 12, 13), QTime(12, 0)));
                OrderSaver saver(*db, SaveSettings(), clock);
                for (int i = 0; i < kOrders; ++i) {
                    QStringList mine = items;
                    std::shuffle(mine.begin(), mine.end(), random);
                    mine = mine.mid(0, 6);
                    const SaveResult r
                        = saver.save(formFor(customers[static_cast<size_t>(w)], S("30")), linesOf(mine), {});
                    if (r.saved) {
                        taken += static_cast<int>(mine.size());
                    } else {
                        ++failures;
                        std::lock_guard lock(messages);
                        failed.append(r.message);
                    }
                }
            } catch (const DbError &e) {
                ++failures;
                std::lock_guard lock(messages);
                failed.append(e.message());
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0) << failed.join(S(" | ")).toStdString();
    Db &db = t.db();
    EXPECT_EQ(db.scalar(S("select count(distinct 单据编号) from 产品销售开票")).toInt(), kWorkstations * kOrders);
    double stock = 0;
    for (const QString &i : items)
        stock += stockOf(db, i);
    EXPECT_DOUBLE_EQ(stock, 12.0 * 100000 - taken.load());
}

// The server ended the connection while it sat idle (a restart, an administrator): the next save makes it again
// without a word to the operator.
TEST(SaveReliabilityServer, AConnectionTheServerEndedIsMadeAgainQuietly)
{
    TestDatabase t(Backend::Postgres);
    VERDALO_REQUIRE_BACKEND(t);
    schema::create(t.db(), DbRole::Main);
    addItem(t.db(), S("白菜"));
    auto workstation = t.openAnother();
    FixedClock clock(QDateTime(QDate(2026, 12, 13), QTime(12, 0)));
    OrderSaver saver(*workstation, SaveSettings(), clock);
    ASSERT_TRUE(saver.save(formFor(0, S("5")), linesOf({ S("白菜") }), {}).saved);
    for (int round = 0; round < 3; ++round) {
        const QVariant pid = workstation->scalar(S("select pg_backend_pid()"));
        t.administrator().exec(S("select pg_terminate_backend(:pid)"), { { S("pid"), pid } });
        // The end reaches the client only when it next uses the connection.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const SaveResult r = saver.save(formFor(0, S("5")), linesOf({ S("白菜") }), [] { return MergeAnswer::Merge; });
        EXPECT_TRUE(r.saved) << round << ": " << r.message.toStdString();
    }
    EXPECT_EQ(t.db().scalar(S("select count(distinct 单据编号) from 产品销售开票")).toInt(), 4);
}

// A path that takes the data and never answers: the statement comes back within its limit with a message that
// says the connection is lost (never waits for ever); when the path answers again, the next statement works.
TEST(SaveReliabilityServer, ASilentPathEndsWithinTheLimitAndTheNextStatementWorks)
{
    TestDatabase t(Backend::Postgres);
    VERDALO_REQUIRE_BACKEND(t);
    schema::create(t.db(), DbRole::Main);
    SilentRelay relay(t.settings().port);
    PgSettings through = t.settings();
    through.host = S("127.0.0.1");
    through.port = relay.port();
    auto db = Db::openPostgres(through);
    db->setStatementLimit(std::chrono::milliseconds(2000));
    EXPECT_EQ(db->scalar(S("select 1")).toInt(), 1);

    relay.setSilent(true);
    const auto start = std::chrono::steady_clock::now();
    try {
        db->scalar(S("select count(*) from 产品销售开票"));
        ADD_FAILURE() << "a statement on a silent path returned a result";
    } catch (const DbError &e) {
        EXPECT_EQ(e.kind(), DbError::Kind::ConnectionLost) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(S("没有回应"))) << e.message().toStdString();
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::seconds(10));
    EXPECT_TRUE(db->connectionBroken());

    relay.setSilent(false);
    EXPECT_EQ(db->scalar(S("select 2")).toInt(), 2);
}
