// The order summary stays what the order rows say after every kind of write there is, on both back ends.
#include "orders/OrderSummary.h"

#include "catalogue/CatalogueService.h"
#include "core/BusinessDate.h"
#include "data/Schema.h"
#include "orders/Cart.h"
#include "orders/OrderSaver.h"
#include "support/OrderFixture.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace verdalo;
using verdalo::test::OrderRow;
using verdalo::test::TestDatabase;

namespace {

qlonglong countOf(Db &db, const QString &sql)
{
    return db.scalar(sql).toLongLong();
}

} // namespace

class OrderSummaryTest : public testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        t = std::make_unique<TestDatabase>(GetParam());
        VERDALO_REQUIRE_BACKEND(*t);
        schema::create(t->db(), DbRole::Main);
        schema::create(t->db(), DbRole::Local);
        Item cabbage;
        cabbage.name = QStringLiteral("白菜");
        cabbage.category = QStringLiteral("蔬菜");
        cabbage.price = Money::fromUnits(30000);
        cabbage.commission = Money::fromUnits(5000);
        cabbage.stock = 100;
        Item radish = cabbage;
        radish.name = QStringLiteral("萝卜");
        radish.commission = Money::fromUnits(7000);
        cabbage.sortNumber = 1;
        radish.sortNumber = 2;
        const qlonglong a = CatalogueService(t->db()).saveItem(cabbage, false);
        const qlonglong b = CatalogueService(t->db()).saveItem(radish, false);
        cart = std::make_unique<Cart>(t->db(), t->db(), QStringLiteral("12345"));
        cart->addItem(a, QString(), false, 10, {});
        cart->addItem(b, QString(), false, 10, {});
    }
    SaveResult save(OrderForm f, const QString &commissionMode = QStringLiteral("菜品"),
        const std::function<MergeAnswer()> &ask = {})
    {
        FixedClock clock(QDateTime(QDate(2027, 1, 6), QTime(12, 0)));
        SaveSettings s;
        s.commissionMode = commissionMode;
        s.commissionPerOrder = Money::fromUnits(20000);
        if (f.phone.isEmpty())
            f.phone = QStringLiteral("13800138000");
        f.discountedText = QStringLiteral("6");
        return OrderSaver(t->db(), s, clock).save(f, cart->lines(), ask);
    }
    std::unique_ptr<TestDatabase> t;
    std::unique_ptr<Cart> cart;
};

TEST_P(OrderSummaryTest, EverySaveKeepsItInStep)
{
    Db &db = t->db();
    const qlonglong customer
        = db.scalar(QStringLiteral(
                        "insert into 客户资料 (客户姓名, 联系电话, 联系地址, 购物次数, 购物金额, 可用积分, 帐户余额) "
                        "values ('老李', '139', '人民路1号', 0, 0, 0, 100) returning id"))
              .toLongLong();
    OrderForm known;
    known.customerNumber = QString::number(customer);
    known.name = QStringLiteral("老李");
    OrderForm stranger;
    stranger.name = QStringLiteral("小王");
    stranger.address = QStringLiteral("解放路2号");
    OrderForm same;
    same.name = QStringLiteral("老李");
    same.address = QStringLiteral("人民路1号");
    OrderForm done = stranger;
    done.dispatched = done.paid = true;
    done.store = QStringLiteral("东门店");
    done.payment = QStringLiteral("签单");
    OrderForm account = known;
    account.payment = QStringLiteral("帐户支付");
    account.balance = Money::fromUnits(1000000);
    struct Case
    {
        const char *what;
        OrderForm form;
        const char *mode;
        MergeAnswer answer;
    };
    const Case cases[] = {
        { "a known customer", known, "菜品", MergeAnswer::CreateNew },
        { "a new customer", stranger, "菜品", MergeAnswer::CreateNew },
        { "the merge question answered Merge", same, "菜品", MergeAnswer::Merge },
        { "the merge question answered CreateNew", same, "次数", MergeAnswer::CreateNew },
        { "dispatched and paid at once, on credit, at a branch", done, "次数", MergeAnswer::CreateNew },
        { "paid from the account", account, "菜品", MergeAnswer::CreateNew },
    };
    int saved = 0;
    for (const Case &c : cases) {
        const MergeAnswer answer = c.answer;
        const SaveResult r = save(c.form, QString::fromUtf8(c.mode), [answer] { return answer; });
        ASSERT_TRUE(r.saved) << c.what << ": " << r.message.toStdString();
        ++saved;
        EXPECT_EQ(test::summaryDifferences(db), "") << c.what;
    }
    EXPECT_EQ(countOf(db, QStringLiteral("select count(*) from 订单汇总")), saved);

    // Cancelled and refused saves write nothing, a failing one takes its summary row back with the rest.
    EXPECT_TRUE(save(same, QStringLiteral("菜品"), [] { return MergeAnswer::Cancel; }).cancelled);
    t->administrator().exec(QStringLiteral("drop table 小区域订单"));
    EXPECT_FALSE(save(known).saved);
    cart->clear();
    EXPECT_FALSE(save(known).saved);
    EXPECT_EQ(countOf(db, QStringLiteral("select count(*) from 订单汇总")), saved);
    EXPECT_EQ(test::summaryDifferences(db), "");
}

TEST_P(OrderSummaryTest, RefreshRebuildAndDays)
{
    Db &db = t->db();
    // Rows written and removed behind the summary's back, then each way of bringing it back in step.
    const auto add = [&](const char *number, const char *date, const char *commission, const QString &branch) {
        OrderRow r { QString::fromLatin1(number), QString::fromLatin1(date) };
        r.commission = commission;
        r.branch = branch;
        test::addOrderRow(db, r);
    };
    add("202701050001", "2027-01-05", "1", QStringLiteral("总部"));
    add("202701050001", "2027-01-05", "2", QStringLiteral("总部"));
    add("202701050002", "2027-01-05", "1", QStringLiteral("总部"));
    add("202701050002", "2027-01-05", "1", QStringLiteral("东门店")); // an order whose rows disagree on the store
    add("202701060001", "2027-01-06", "1", QStringLiteral("总部"));
    add("202701070001", "2027-01-07", "1", QStringLiteral("总部"));
    EXPECT_EQ(test::summaryDifferences(db), "");

    // A deleted order loses its summary; a list with repeats and blanks is taken as the set of its numbers.
    db.exec(QStringLiteral("delete from 产品销售开票 where 单据编号='202701050001'"));
    db.exec(QStringLiteral("update 产品销售开票 set 发货完毕=:t where 单据编号='202701050002'"),
        { { QStringLiteral("t"), true } });
    EXPECT_NE(test::summaryDifferences(db), "");
    OrderSummary::refresh(db,
        { QStringLiteral("202701050001"), QStringLiteral("202701050002"), QString(), QStringLiteral("202701050001") });
    EXPECT_EQ(test::summaryDifferences(db), "");

    // Whole days: the 6th's order deleted, the 7th's changed; only the days asked for are touched.
    db.exec(QStringLiteral("delete from 产品销售开票 where 购物日期=:rq"),
        { { QStringLiteral("rq"), QStringLiteral("2027-01-06") } });
    db.exec(QStringLiteral("update 产品销售开票 set 提成=5 where 购物日期=:rq"),
        { { QStringLiteral("rq"), QStringLiteral("2027-01-07") } });
    OrderSummary::refreshDays(db, QDate(2027, 1, 6), QDate(2027, 1, 6));
    EXPECT_NE(test::summaryDifferences(db), "");
    OrderSummary::refreshDays(db, QDate(2027, 1, 6), QDate(2027, 1, 7));
    EXPECT_EQ(test::summaryDifferences(db), "");

    // Everything: the summary emptied and derived again (initialisation).
    db.exec(QStringLiteral("delete from 订单汇总"));
    db.exec(QStringLiteral("insert into 订单汇总 (单据编号) values ('gone')"));
    OrderSummary::rebuild(db);
    EXPECT_EQ(test::summaryDifferences(db), "");
    EXPECT_EQ(countOf(db, QStringLiteral("select count(*) from 订单汇总")), 3);
}

TEST_P(OrderSummaryTest, AnOlderDatabaseGetsItFilledOnce)
{
    Db &db = t->db();
    for (const char *item : { "白菜", "萝卜" }) {
        OrderRow r { QStringLiteral("202701050001"), QStringLiteral("2027-01-05") };
        r.item = QString::fromUtf8(item);
        r.commission = "1.5";
        test::addOrderRow(db, r);
    }
    test::addOrderRow(db, OrderRow { QStringLiteral("202701050002"), QStringLiteral("2027-01-05") });
    // A database from before the summary: its order rows, no summary table and no number index.
    // Taken back and upgraded by whoever may change the tables.
    Db &admin = t->administrator();
    admin.exec(QStringLiteral("drop table 订单汇总"));
    admin.exec(QStringLiteral("drop index ix_产品销售开票_日期_编号长度_编号"));
    schema::create(admin, DbRole::Main);
    EXPECT_EQ(countOf(db, QStringLiteral("select count(*) from 订单汇总")), 2);
    EXPECT_EQ(test::summaryDifferences(db), "");
    // A second start finds it there and leaves it alone.
    db.exec(QStringLiteral("delete from 订单汇总 where 单据编号='202701050002'"));
    schema::create(db, DbRole::Main);
    EXPECT_EQ(countOf(db, QStringLiteral("select count(*) from 订单汇总")), 1);
    // The next number still comes from the rows, through the index made again.
    EXPECT_EQ(save(OrderForm {}).orderNumber, QStringLiteral("202701060001"));

    // A summary from before its rows had ids counts as missing (a role that may not change tables is sent to
    // the administrator) and is made again, filled from the rows.
    admin.exec(QStringLiteral("drop table 订单汇总"));
    admin.exec(QStringLiteral("create table 订单汇总 (单据编号 text, 购物日期 date)"));
    admin.exec(QStringLiteral("insert into 订单汇总 (单据编号) values ('gone')"));
    EXPECT_TRUE(schema::missingTables(db, DbRole::Main).contains(QStringLiteral("订单汇总")));
    schema::create(admin, DbRole::Main);
    EXPECT_TRUE(schema::missingTables(db, DbRole::Main).isEmpty());
    EXPECT_EQ(countOf(db, QStringLiteral("select count(*) from 订单汇总 where id is not null")), 3);
    EXPECT_EQ(test::summaryDifferences(db), "");
}

TEST_P(OrderSummaryTest, TheNumberDrawSkipsNumbersTypedOutOfPattern)
{
    Db &db = t->db();
    // A number of the day that is not the day's prefix and digits sorts first; the draw still finds 0007.
    for (const char *n : { "202701060007", "20270106A001", "202701060003" })
        test::addOrderRow(db, OrderRow { QString::fromLatin1(n), QStringLiteral("2027-01-06") });
    EXPECT_EQ(save(OrderForm {}).orderNumber, QStringLiteral("202701060008"));
    EXPECT_EQ(save(OrderForm {}).orderNumber, QStringLiteral("202701060009"));
    EXPECT_EQ(test::summaryDifferences(db), "");
}

INSTANTIATE_TEST_SUITE_P(
    Backends, OrderSummaryTest, testing::ValuesIn(verdalo::test::allBackends()), verdalo::test::backendName);
