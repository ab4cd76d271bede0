/*
 * Tests that OrderModification reopens a saved order, rewrites its rows and moves stock and
 * customer figures by the difference, and refuses bad input or orders dispatched or paid in the
 * meantime. SetUp creates both schemas on one database, adds two items with stock 10 and a
 * customer with a balance of 50, then saves a 12-yuan call order through OrderSaver and keeps its
 * number. Each test opens that order, takes its lines from cart(), and saves a ModifiedOrder built
 * by form(). The fixture runs on every backend; the race test runs on Postgres only.
 */
#include "orders/OrderModification.h"

#include "catalogue/CatalogueService.h"
#include "data/Schema.h"
#include "orders/Cart.h"
#include "orders/OrderSaver.h"
#include "support/OrderFixture.h"
#include "support/TestDatabase.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace verdalo;
using verdalo::test::TestDatabase;

namespace {

// Each item gets the next free sort number, so the two items added in SetUp get distinct sort
// numbers.
void addItem(Db &db, const QString &name, const char *price, double stock)
{
    Item i;
    i.name = name;
    i.category = QStringLiteral("蔬菜");
    Money::parse(QString::fromLatin1(price), &i.price);
    i.stock = stock;
    i.sortNumber = CatalogueService(db).nextSortNumber();
    CatalogueService(db).saveItem(i, false);
}

double stockOf(Db &db, const QString &name)
{
    return db.scalar(QStringLiteral("select 当前库存 from 菜单表 where 名称=:n"), { { QStringLiteral("n"), name } })
        .toDouble();
}

// The amount is price times quantity: 白菜 2 at 3 gives 6 and 土豆 3 at 2 gives 6, so the order's 12
// matches its discounted text.
CartLine line(const QString &name, double quantity, const char *price)
{
    CartLine l;
    l.name = name;
    l.quantity = quantity;
    Money::parse(QString::fromLatin1(price), &l.price);
    l.amount = l.price.times(quantity);
    return l;
}

} // namespace

class OrderModificationTest : public testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        t = std::make_unique<TestDatabase>(GetParam());
        VERDALO_REQUIRE_BACKEND(*t);
        schema::create(t->db(), DbRole::Main);
        schema::create(t->db(), DbRole::Local);
        Db &db = t->db();
        addItem(db, QStringLiteral("白菜"), "3", 10);
        addItem(db, QStringLiteral("土豆"), "2", 10);
        customer
            = db
                  .scalar(QStringLiteral(
                      "insert into 客户资料 (客户姓名,联系电话,联系地址,客户类型,购物次数,购物金额,可用积分,帐户余额) "
                      "values ('王先生','13912345678','人民路1号','普通',0,0,0,50) returning id"))
                  .toLongLong();
        // A call order: 白菜×2 and 土豆×3, 12 yuan, taken at 11:30 with a recording.
        OrderForm f;
        f.manual = false;
        f.customerNumber = QString::number(customer);
        f.phone = QStringLiteral("13912345678");
        f.name = QStringLiteral("王先生");
        f.address = QStringLiteral("人民路1号");
        f.store = QStringLiteral("总部");
        f.discountedText = QStringLiteral("12");
        f.recordingFile = QStringLiteral("/rec/a.wav");
        f.deliveryDate = QStringLiteral("2026-12-12");
        f.deliveryTime = QStringLiteral("12:00:00");
        // The clock is pinned to 11:30 so the tests can check that the time taken survives a
        // modification.
        FixedClock clock(QDateTime(QDate(2026, 12, 12), QTime(11, 30)));
        const SaveResult r
            = OrderSaver(db, settings, clock)
                  .save(f, { line(QStringLiteral("白菜"), 2, "3"), line(QStringLiteral("土豆"), 3, "2") }, {});
        ASSERT_TRUE(r.saved) << r.message.toStdString();
        number = r.orderNumber;
    }
    ModifiedOrder form()
    {
        ModifiedOrder m;
        m.number = number;
        m.store = QStringLiteral("总部");
        m.phone = QStringLiteral("13912345678");
        m.name = QStringLiteral("王先生");
        m.address = QStringLiteral("人民路1号");
        m.deliveryDate = QStringLiteral("2026-12-12");
        // 12:30 differs from the saved 12:00, so a save visibly rewrites the delivery time.
        m.deliveryTime = QStringLiteral("12:30:00");
        return m;
    }
    std::unique_ptr<TestDatabase> t;
    SaveSettings settings;
    qlonglong customer = 0;
    QString number;
};

TEST_P(OrderModificationTest, ReplacesTheRowsAndMovesStockAndFiguresByTheDifference)
{
    Db &db = t->db();
    // The original save took 2 and 3 off the starting 10 of each item.
    ASSERT_DOUBLE_EQ(stockOf(db, QStringLiteral("白菜")), 8);
    ASSERT_DOUBLE_EQ(stockOf(db, QStringLiteral("土豆")), 7);
    // Someone edited the stored total; opening shows the total the cart gives.
    db.exec(QStringLiteral("update 产品销售开票 set 折后金额=99, 打折=9"));
    OrderModification mod(db, db, settings);
    QString error;
    const auto o = mod.open(number, &error);
    ASSERT_TRUE(o) << error.toStdString();
    EXPECT_FALSE(o->locked);
    EXPECT_EQ(o->timeTaken, QStringLiteral("11:30:00"));
    EXPECT_EQ(o->businessDate, QStringLiteral("2026-12-12"));
    // The customer's 50 is 500000 units, so one yuan is 10000 units; the stored 99 below is
    // 990000.
    EXPECT_EQ(o->balance, Money::fromUnits(500000));
    Cart cart = mod.cart(number);
    EXPECT_EQ(cart.lines().size(), 2u);
    EXPECT_EQ(o->storedDiscounted, Money::fromUnits(990000));
    // The stored discount 9 applied to the cart's total of 12 gives 10.80, not the edited 99.
    EXPECT_EQ(Cart::discounted(cart.total(), o->discountText, o->roundingText, QStringLiteral("角分")).text,
        QStringLiteral("10.80"));

    // The 土豆 line removed: only its stock comes back.
    for (const CartLine &l : cart.lines()) {
        // Lines are removed by their id, not by their position.
        if (l.name == QStringLiteral("土豆"))
            cart.remove(l.id);
    }
    ModifiedOrder m = form();
    m.discountedText = QStringLiteral("6");
    const SaveResult r = mod.save(m, cart.lines());
    ASSERT_TRUE(r.saved) << r.message.toStdString();
    EXPECT_DOUBLE_EQ(stockOf(db, QStringLiteral("白菜")), 8);
    // Only the removed line's 3 come back; 白菜's quantity is unchanged, so its stock stays at 8.
    EXPECT_DOUBLE_EQ(stockOf(db, QStringLiteral("土豆")), 10);
    const Rows rows = db.rows(QStringLiteral("select * from 产品销售开票"));
    // The old two rows are replaced by one row per remaining cart line.
    ASSERT_EQ(rows.size(), 1u);
    const Row &row = rows.front();
    EXPECT_EQ(row.text(QStringLiteral("单据编号")), number);
    EXPECT_EQ(row.text(QStringLiteral("时间")), QStringLiteral("11:30:00"));
    EXPECT_EQ(row.text(QStringLiteral("送餐时间")), QStringLiteral("12:30:00"));
    EXPECT_EQ(row.text(QStringLiteral("录音文件")), QStringLiteral("/rec/a.wav"));
    // The row is marked 修改, while the dispatch flag stays a stored false rather than null.
    EXPECT_EQ(row.text(QStringLiteral("读取完毕")), QStringLiteral("修改"));
    EXPECT_FALSE(row.isNull(QStringLiteral("发货完毕")));
    EXPECT_FALSE(row.value(QStringLiteral("发货完毕")).toBool());
    EXPECT_FALSE(row.value(QStringLiteral("交款完毕")).toBool());
    // The customer's spending follows the stored total's change (12 → 6, the stored 99 being what was there).
    EXPECT_EQ(db.scalar(QStringLiteral("select 购物金额 from 客户资料")).toString().toDouble(), 12 - 99 + 6);
    // An empty string means the summary table matches the order rows; the modified order keeps one
    // summary row.
    EXPECT_EQ(test::summaryDifferences(db), "");
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 订单汇总")).toInt(), 1);
}

TEST_P(OrderModificationTest, RefusesBadInputAndOrdersDispatchedOrPaidMeanwhile)
{
    Db &db = t->db();
    OrderModification mod(db, db, settings);
    QString error;
    ASSERT_TRUE(mod.open(number, &error));
    const std::vector<CartLine> lines = mod.cart(number).lines();
    const auto unchanged = [&] {
        EXPECT_DOUBLE_EQ(stockOf(db, QStringLiteral("白菜")), 8);
        EXPECT_DOUBLE_EQ(stockOf(db, QStringLiteral("土豆")), 7);
        // Both original rows must still be there after any refused save.
        EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 产品销售开票")).toInt(), 2);
    };

    struct Case
    {
        const char *date;
        const char *time;
        const char *discounted;
    } bad[] = { { "2026-13-01", "12:00:00", "12" }, { "2026-12-12", "25:00", "12" }, { "明天", "12:00", "12" },
        { "2026-12-12", "12:00", "12元" } };
    for (const Case &c : bad) {
        ModifiedOrder m = form();
        m.deliveryDate = QString::fromUtf8(c.date);
        m.deliveryTime = QString::fromUtf8(c.time);
        m.discountedText = QString::fromUtf8(c.discounted);
        const SaveResult r = mod.save(m, lines);
        EXPECT_FALSE(r.saved) << c.date << ' ' << c.time;
        EXPECT_FALSE(r.message.isEmpty());
    }
    unchanged();

    // A second workstation dispatches, or collects, after this one opened the order.
    for (const char *column : { "发货完毕", "交款完毕" }) {
        // A separate connection writes the flag, so the change comes from outside the connection
        // mod used to open the order.
        auto other = t->openAnother();
        other->exec(QStringLiteral("update 产品销售开票 set %1=:t where 单据编号=:n").arg(QString::fromUtf8(column)),
            { { QStringLiteral("t"), true }, { QStringLiteral("n"), number } });
        ModifiedOrder m = form();
        m.discountedText = QStringLiteral("12");
        const SaveResult r = mod.save(m, lines);
        EXPECT_FALSE(r.saved);
        EXPECT_EQ(r.message, OrderModification::lockedMessage());
        unchanged();
        // Reopening now reports the order as locked.
        EXPECT_TRUE(mod.open(number, &error)->locked);
        // The flag is cleared on every row so the next column starts from an unlocked order.
        other->exec(QStringLiteral("update 产品销售开票 set %1=:f").arg(QString::fromUtf8(column)),
            { { QStringLiteral("f"), false } });
    }

    // The phone may be corrected, not emptied.
    ModifiedOrder m = form();
    // A phone of only whitespace counts as empty.
    m.phone = QStringLiteral(" ");
    m.discountedText = QStringLiteral("12");
    const SaveResult r = mod.save(m, lines);
    EXPECT_FALSE(r.saved);
    EXPECT_EQ(r.message, QStringLiteral("客户电话不能空！！"));
    unchanged();
    // An unknown number opens to nothing.
    EXPECT_FALSE(mod.open(QStringLiteral("nosuch"), &error));
}

// The customer the order names was deleted since: the order opens and is changed all the same (a mistyped phone
// corrected), only the figures of the customer, who is gone, are left alone; the account cannot pay.
TEST_P(OrderModificationTest, ACustomerDeletedSinceLeavesTheOrderChangeable)
{
    Db &db = t->db();
    // Deletes every customer, including the one the order names.
    db.exec(QStringLiteral("delete from 客户资料"));
    OrderModification mod(db, db, settings);
    QString error;
    const auto o = mod.open(number, &error);
    ASSERT_TRUE(o) << error.toStdString();
    EXPECT_FALSE(o->locked);
    const std::vector<CartLine> lines = mod.cart(number).lines();
    ModifiedOrder m = form();
    m.discountedText = QStringLiteral("12");
    m.payment = QStringLiteral("帐户支付");
    SaveResult r = mod.save(m, lines);
    EXPECT_FALSE(r.saved);
    // With no customer row, account payment is refused before anything is written.
    EXPECT_EQ(r.message, QStringLiteral("未注册用户不能使用帐户支付"));
    m.payment = QStringLiteral("现金");
    m.phone = QStringLiteral("13912345679");
    r = mod.save(m, lines);
    ASSERT_TRUE(r.saved) << r.message.toStdString();
    // Both rows take the corrected phone but keep the deleted customer's number.
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 产品销售开票 where 电话='13912345679' and 客户编号=:c"),
                    { { QStringLiteral("c"), QString::number(customer) } })
                  .toInt(),
        2);
    // Saving does not recreate the deleted customer.
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 客户资料")).toInt(), 0);
    EXPECT_DOUBLE_EQ(stockOf(db, QStringLiteral("白菜")), 8);
}

// A dispatch committed by another workstation while the save waits for the order's rows: the save sees it.
TEST(OrderModificationRace, ADispatchInFlightWinsOverTheSave)
{
    // Needs concurrent connections with row locking, so only the Postgres backend runs it.
    TestDatabase t(Backend::Postgres);
    VERDALO_REQUIRE_BACKEND(t);
    schema::create(t.db(), DbRole::Main);
    schema::create(t.db(), DbRole::Local);
    test::OrderRow o;
    o.number = QStringLiteral("202612120001");
    o.date = QStringLiteral("2026-12-12");
    test::addOrderRow(t.db(), o);
    t.db().exec(QStringLiteral("update 产品销售开票 set 客户编号='无'"));
    SaveSettings settings;
    OrderModification(t.db(), t.db(), settings).open(o.number, nullptr);
    const std::vector<CartLine> lines { line(QStringLiteral("白菜"), 1, "10") };

    auto dispatcher = t.openAnother();
    // The open transaction holds the dispatch flag uncommitted, and the save has to wait for it.
    Transaction tx(*dispatcher);
    dispatcher->exec(QStringLiteral("update 产品销售开票 set 发货完毕=true"));
    SaveResult result;
    const PgSettings server = t.settings();
    // The save runs on its own connection in a thread, since it blocks until the dispatcher
    // commits.
    std::thread saver([&] {
        auto db = Db::openPostgres(server);
        ModifiedOrder m;
        m.number = o.number;
        m.deliveryDate = QStringLiteral("2026-12-12");
        m.deliveryTime = QStringLiteral("12:00");
        m.discountedText = QStringLiteral("10");
        result = OrderModification(*db, *db, settings).save(m, lines);
    });
    // The pause gives the saver time to reach the rows and wait before the commit lands.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tx.commit();
    saver.join();
    EXPECT_FALSE(result.saved);
    // After waiting, the save reads the committed dispatch and refuses with the locked message.
    EXPECT_EQ(result.message, OrderModification::lockedMessage());
    EXPECT_EQ(t.db().scalar(QStringLiteral("select count(*) from 产品销售开票 where 发货完毕=true")).toInt(), 1);
}

// The fixture is run once per backend, each instance named by backendName.
INSTANTIATE_TEST_SUITE_P(Backends, OrderModificationTest, testing::ValuesIn(test::allBackends()), test::backendName);
