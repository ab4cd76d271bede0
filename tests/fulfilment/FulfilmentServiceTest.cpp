/*
 * Tests FulfilmentService, which moves orders through dispatch, collection, signing, return,
 * refund and deletion on every back end. The tests check the order rows, the customer's figures,
 * the catalogue or branch stock and the 订单汇总 summary. Orders are stored with addOrder as the order
 * form would leave them, and snapshot turns everything an action may write into one text, so a
 * refused action can be shown to write nothing. A FixedClock shared with the service sets the
 * times the actions record, and tests move it forward to control elapsed times. The FulfilmentRace
 * tests need PostgreSQL: raceOn holds an order's rows locked from a third connection until two
 * workstations are both waiting on them.
 */
#include "fulfilment/FulfilmentService.h"

#include "core/TextHelpers.h"
#include "data/Schema.h"
#include "orders/OrderSummary.h"
#include "support/OrderFixture.h"
#include "support/TestDatabase.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace verdalo;
using verdalo::test::TestDatabase;
using A = FulfilmentAction;

namespace {

// The role text passed to remove and refusal; only with this role is deletion allowed.
const QString kAdmin = S("管理员");
// The clock's starting moment, so a dispatch at the start records 10:00:00 and later times follow
// from advanceSeconds.
const QDateTime kTen(QDate(2026, 12, 12), QTime(10, 0));

// One order line; the price is text so that Money::parse reads it exactly.
struct Line
{
    const char *item;
    double quantity;
    const char *price;
};

// Stores an order as the order form leaves it: not dispatched, paid only when paid from the account.
void addOrder(Db &db, const QString &number, const std::vector<Line> &lines, const char *total, qlonglong customer,
    const QString &payment = S("现金"), const QString &branch = S("总部"))
{
    // All of an order's rows and its summary refresh are committed together.
    Transaction tx(db);
    for (const Line &l : lines) {
        Money price, amount, discounted;
        Money::parse(QString::fromLatin1(l.price), &price);
        // The row amount is price × quantity, for example 2 × 3 = 6. The order's total is parsed
        // from the same text for every row, so every row carries the whole order's total.
        amount = price.times(l.quantity);
        Money::parse(QString::fromLatin1(total), &discounted);
        // Each row starts undispatched with nothing paid (实付货款 0), its own amount owed in 欠款, 已发数量
        // 0 and 实付票数 1. 交款完毕 is set only for 帐户支付, and the customer number is bound as text.
        db.exec(S("insert into 产品销售开票 "
                  "(单据编号,购物日期,时间,产品名称,数量,单价,应付货款,实付货款,折后金额,欠款,客户编号,"
                  "客户姓名,电话,地址,区域,小区域,收款方式,配送工,发货完毕,交款完毕,已发数量,发货备注,实付票数) values "
                  "(:no,'2026-12-12','09:30:00',:item,:qty,:price,:amount,0,:total,:amount,:customer,'王先生',"
                  "'13912345678','人民路1号','城东',:branch,:payment,'',false,:paid,0,'',1)"),
            { { S("no"), number }, { S("item"), S(l.item) }, { S("qty"), l.quantity },
                { S("price"), price.toVariant() }, { S("amount"), amount.toVariant() },
                { S("total"), discounted.toVariant() }, { S("customer"), QString::number(customer) },
                { S("branch"), branch }, { S("payment"), payment }, { S("paid"), payment == S("帐户支付") } });
    }
    // The summary must be rebuilt from the new rows before commit, or summaryDifferences would
    // report this order.
    OrderSummary::refresh(db, { number });
    tx.commit();
}

// The customer's balance, points, purchases and purchase count, compared field by field through
// the defaulted ==.
struct Figures
{
    Money balance;
    double points = 0;
    Money purchases;
    int count = 0;
    bool operator==(const Figures &) const = default;
};

Figures figures(Db &db, qlonglong customer)
{
    // The customer row is dereferenced unchecked, so the customer must exist.
    const auto r = db.first(S("select * from 客户资料 where id=:id"), { { S("id"), customer } });
    return { r->money(S("帐户余额")), r->toDouble(S("可用积分")), r->money(S("购物金额")), r->toInt(S("购物次数")) };
}

// Everything an action may write, as one text: the order's rows, the customer, the stock and the summary.
std::string snapshot(Db &db, const QString &number)
{
    QString text;
    // Every query is bound with the same number. The ":no<>''" condition keeps the customer,
    // catalogue and branch stock queries using that parameter, and for a non-empty number they
    // select every row.
    for (const QString &sql : { S("select * from 产品销售开票 where 单据编号=:no order by id"),
             S("select * from 订单汇总 where 单据编号=:no"), S("select * from 客户资料 where :no<>'' order by id"),
             S("select * from 菜单表 where :no<>'' order by id"),
             S("select * from 分店库存明细表 where :no<>'' order by id") }) {
        for (const Row &r : db.rows(sql, { { S("no"), number } })) {
            // Each column value is joined with '|' and each row ends with a newline, so any
            // changed value changes the text.
            for (qsizetype i = 0; i < r.size(); ++i)
                text += r.value(i).toString() + QLatin1Char('|');
            text += QLatin1Char('\n');
        }
    }
    return text.toStdString();
}

double stockOf(Db &db, const QString &item)
{
    return db.scalar(S("select 当前库存 from 菜单表 where 名称=:n"), { { S("n"), item } }).toDouble();
}

} // namespace

class FulfilmentTest : public testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        t = std::make_unique<TestDatabase>(GetParam());
        VERDALO_REQUIRE_BACKEND(*t);
        schema::create(t->db(), DbRole::Main);
        Db &db = t->db();
        db.exec(S("insert into 菜单表 (名称,单价,当前库存) values ('白菜',3,10),('土豆',2,10)"));
        // The customer starts with one purchase worth 100, no points and a balance of 100. The
        // returned id is the number orders refer to.
        customer = db.scalar(S("insert into 客户资料 (客户姓名,联系电话,客户地区,购物次数,购物金额,可用积分,帐户余额) "
                               "values ('王先生','13912345678','城东',1,100,0,100) returning id"))
                       .toLongLong();
    }
    // Each service shares the fixture's clock, so advancing it affects every service made here.
    // branchStock chooses branch stock over catalogue stock for deletions.
    FulfilmentService service(bool branchStock = false) { return FulfilmentService(t->db(), clock, branchStock); }
    std::string row(const QString &number, const char *column)
    {
        // The column of the order's first row by id, as text.
        return t->db()
            .scalar(S("select %1 from 产品销售开票 where 单据编号=:no order by id limit 1").arg(S(column)),
                { { S("no"), number } })
            .toString()
            .toStdString();
    }

    std::unique_ptr<TestDatabase> t;
    FixedClock clock { kTen };
    qlonglong customer = 0;
};

// Every action from every state an order reaches: refused actions say why in the guards' order and write nothing;
// allowed ones move the two flags and nothing else of the state.
TEST_P(FulfilmentTest, SixActionsFromEveryReachableState)
{
    Db &db = t->db();
    FulfilmentService f = service();
    // path is the list of actions that reaches the state from a new order; dispatched and paid are
    // the flags it must then show.
    struct State
    {
        const char *name;
        std::vector<A> path;
        bool dispatched, paid;
    };
    // "signed" is paid without ever being dispatched, "returned" clears dispatched but keeps paid,
    // and "refunded" clears paid but keeps dispatched.
    const State states[] = {
        { "new", {}, false, false },
        { "dispatched", { A::Dispatch }, true, false },
        { "paid", { A::Dispatch, A::Collect }, true, true },
        { "signed", { A::Sign }, false, true },
        { "returned", { A::Dispatch, A::Collect, A::ReturnGoods }, false, true },
        { "refunded", { A::Dispatch, A::Collect, A::Refund }, true, false },
    };
    const auto run = [&](A a, const QString &no) {
        switch (a) {
        case A::Dispatch:
            return f.dispatch(no, S("张三"), {});
        case A::Collect:
            return f.collect(no, S("非常满意"));
        case A::Sign:
            return f.sign(no, S("王先生"));
        case A::ReturnGoods:
            return f.returnGoods(no);
        case A::Refund:
            return f.refund(no);
        case A::Delete:
            return f.remove(no, kAdmin);
        }
        // Reached only for a value outside the six actions; a default FulfilmentResult is not
        // done.
        return FulfilmentResult();
    };
    // Expected refusal per state (rows) and action (columns: dispatch, collect, sign, return, refund, delete);
    // nullptr: allowed.
    const char *shipped = "已经发货完毕了";
    const char *collected = "已经收款完毕，不能再收款了";
    const char *signedAlready = "此单已经收取已经完毕！！";
    const char *notSent = "此单还没有发货，所以不能退货！！";
    const char *unpaid = "此单还未交款！！";
    const char *delSent = "此项定单已经发货完毕，不能退单，请退货后再退单！！";
    const char *delPaid = "此项定单已经收款完毕，不能退单，请退款后再退单！！";
    // Rows follow the states and columns the actions, and each cell is the first guard's refusal.
    // A new order refused collection names the missing dispatch, while a signed one names the
    // earlier payment.
    const char *expected[6][6] = {
        { nullptr, "没有发货，不能收款", nullptr, notSent, unpaid, nullptr }, // new
        { shipped, nullptr, nullptr, nullptr, unpaid, delSent }, // dispatched
        { shipped, collected, signedAlready, nullptr, nullptr, delSent }, // paid
        { nullptr, collected, signedAlready, notSent, nullptr, delPaid }, // signed
        { nullptr, collected, signedAlready, notSent, nullptr, delPaid }, // returned
        { shipped, nullptr, nullptr, nullptr, unpaid, delSent }, // refunded
    };
    const A actions[] = { A::Dispatch, A::Collect, A::Sign, A::ReturnGoods, A::Refund, A::Delete };
    int n = 0;
    for (int s = 0; s < 6; ++s) {
        for (int a = 0; a < 6; ++a) {
            // A running two-digit counter gives each of the 36 state-and-action cases a fresh
            // order of its own.
            const QString no = S("2026121200%1").arg(++n, 2, 10, QLatin1Char('0'));
            // Each order totals 8: 2 × 3 + 1 × 2.
            addOrder(db, no, { { "白菜", 2, "3" }, { "土豆", 1, "2" } }, "8", customer);
            for (A step : states[s].path)
                ASSERT_TRUE(run(step, no).done) << states[s].name;
            const OrderState before = f.state(no);
            ASSERT_EQ(before.dispatched, states[s].dispatched) << states[s].name;
            ASSERT_EQ(before.paid, states[s].paid) << states[s].name;
            const std::string was = snapshot(db, no);
            // refusal must predict the same outcome as running the action, giving the same message
            // when refused and nothing when allowed.
            const auto precheck = f.refusal(actions[a], no, kAdmin);
            const FulfilmentResult r = run(actions[a], no);
            const std::string where = std::string(states[s].name) + " action " + std::to_string(a);
            if (expected[s][a]) {
                EXPECT_FALSE(r.done) << where;
                EXPECT_EQ(r.message, S(expected[s][a])) << where;
                ASSERT_TRUE(precheck.has_value()) << where;
                EXPECT_EQ(*precheck, S(expected[s][a])) << where;
                // A refused action must leave the snapshot unchanged.
                EXPECT_EQ(snapshot(db, no), was) << where;
                continue;
            }
            EXPECT_FALSE(precheck.has_value()) << where;
            EXPECT_TRUE(r.done) << where << ' ' << r.message.toStdString();
            const OrderState after = f.state(no);
            // An allowed action may change only its own flag, and deletion removes the order
            // altogether.
            switch (actions[a]) {
            case A::Dispatch:
                EXPECT_TRUE(after.dispatched && after.paid == before.paid) << where;
                break;
            case A::Collect:
            case A::Sign:
                EXPECT_TRUE(after.paid && after.dispatched == before.dispatched) << where;
                break;
            case A::ReturnGoods:
                EXPECT_TRUE(!after.dispatched && after.paid == before.paid) << where;
                break;
            case A::Refund:
                EXPECT_TRUE(!after.paid && after.dispatched == before.dispatched) << where;
                break;
            case A::Delete:
                EXPECT_FALSE(after.exists) << where;
                break;
            }
        }
    }
    // After all 36 orders, the summary table must still agree with the order rows.
    EXPECT_EQ(test::summaryDifferences(db), "");
}

// One order through dispatch, collection five minutes later, return, refund and deletion: every written column,
// the customer's figures and the stock.
TEST_P(FulfilmentTest, EveryColumnCustomerFigureAndStockThroughALifecycle)
{
    Db &db = t->db();
    FulfilmentService f = service();
    const QString no = S("202612120001");
    // Row amounts are 2 × 3 = 6 and 3 × 2 = 6, and the order total is 11.5.
    addOrder(db, no, { { "白菜", 2, "3" }, { "土豆", 3, "2" } }, "11.5", customer);
    db.exec(S("insert into 员工列表 (姓名,所属门店) values ('张三','总部'),('李四','总部'),('赵五','东门店')"));
    // Only workers of 总部 are listed, in the order they were added, so 赵五 from 东门店 is left out.
    EXPECT_EQ(f.workersOf(S("总部")), QStringList({ S("张三"), S("李四") }));
    const Figures start = figures(db, customer);

    FulfilmentResult r = f.dispatch(no, S("张三"), S("带零钱"));
    ASSERT_TRUE(r.done) << r.message.toStdString();
    EXPECT_EQ(r.message, S("发货登记完毕！！"));
    for (const Row &row : db.rows(S("select * from 产品销售开票 where 单据编号=:no"), { { S("no"), no } })) {
        EXPECT_DOUBLE_EQ(row.toDouble(S("已发数量")), row.toDouble(S("数量")));
        EXPECT_TRUE(row.toBool(S("发货完毕")));
        EXPECT_EQ(row.text(S("配送工")), S("张三"));
        EXPECT_EQ(row.text(S("发货时间")), S("2026-12-12 10:00:00"));
        EXPECT_EQ(row.text(S("发货备注")), S("带零钱"));
    }
    // The worker names that served this customer, each followed by two spaces.
    EXPECT_EQ(f.previousWorkers(QString::number(customer)), S("张三  "));
    // Dispatch leaves all of the customer's figures as they were.
    EXPECT_EQ(figures(db, customer), start);

    // Collection comes five minutes after dispatch.
    clock.advanceSeconds(5 * 60);
    r = f.collect(no, S("基本满意"));
    ASSERT_TRUE(r.done) << r.message.toStdString();
    EXPECT_EQ(r.message, S("收取完毕！！"));
    EXPECT_TRUE(r.cashTaken);
    const Rows paid = db.rows(S("select * from 产品销售开票 where 单据编号=:no order by id"), { { S("no"), no } });
    // Each row records its own amount, 6, and paidSumOf adds them to 12 rather than the 11.5
    // total.
    EXPECT_EQ(paid[0].money(S("实付货款")), Money::fromUnits(60000));
    EXPECT_EQ(paid[1].money(S("实付货款")), Money::fromUnits(60000));
    for (const Row &row : paid) {
        EXPECT_TRUE(row.toBool(S("交款完毕")));
        EXPECT_EQ(row.text(S("用户反馈")), S("基本满意"));
        EXPECT_EQ(row.text(S("收款时间")), S("2026-12-12 10:05:00"));
        // Five minutes between dispatch and collection is recorded as 2.5; elsewhere ten minutes
        // gives 5.
        EXPECT_DOUBLE_EQ(row.toDouble(S("送货时间")), 2.5);
    }
    EXPECT_EQ(f.paidSumOf(no), Money::fromUnits(120000));
    Figures expected = start;
    // Points grow by the order total of 11.5, while purchases and count stay as the save left
    // them.
    expected.points += 11.5;
    // Cash: the balance stays; the purchase was counted by the save, never again by the collection.
    EXPECT_EQ(figures(db, customer), expected);

    r = f.returnGoods(no);
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.message, S("退货登记完毕！！"));
    // Return zeroes the sent quantities but keeps the worker and dispatch time, and leaves stock
    // at 10.
    EXPECT_EQ(row(no, "已发数量"), "0");
    EXPECT_FALSE(f.state(no).dispatched);
    EXPECT_TRUE(f.state(no).paid); // a return on a settled order leaves it settled
    EXPECT_EQ(row(no, "配送工"), "张三");
    EXPECT_EQ(row(no, "发货时间"), "2026-12-12 10:00:00");
    EXPECT_DOUBLE_EQ(stockOf(db, S("白菜")), 10);
    // Still paid, so deletion is refused until the refund.
    EXPECT_EQ(f.remove(no, kAdmin).message, S("此项定单已经收款完毕，不能退单，请退款后再退单！！"));

    r = f.refund(no);
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.message, S("退款登记完毕！！"));
    for (const Row &row : db.rows(S("select * from 产品销售开票 where 单据编号=:no"), { { S("no"), no } })) {
        EXPECT_TRUE(row.money(S("实付货款")).isZero());
        EXPECT_FALSE(row.toBool(S("交款完毕")));
        EXPECT_DOUBLE_EQ(row.toDouble(S("实付票数")), 0);
    }
    // The refund takes the order off the customer's purchases, once.
    Figures refunded = start;
    // The refund takes the 11.5 total off purchases and one off the count, and points fall back to
    // the starting 0.
    refunded.purchases -= Money::fromUnits(115000);
    refunded.count -= 1;
    EXPECT_EQ(figures(db, customer), refunded);

    r = f.remove(no, kAdmin);
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.message, S("定单删除完毕！！"));
    EXPECT_TRUE(r.notices.isEmpty());
    EXPECT_EQ(db.scalar(S("select count(*) from 产品销售开票")).toInt(), 0);
    // Deletion gives the quantities back: 10 + 2 = 12 and 10 + 3 = 13. The summary row goes too.
    EXPECT_DOUBLE_EQ(stockOf(db, S("白菜")), 12);
    EXPECT_DOUBLE_EQ(stockOf(db, S("土豆")), 13);
    EXPECT_EQ(db.scalar(S("select count(*) from 订单汇总")).toInt(), 0);
    EXPECT_EQ(figures(db, customer), refunded); // a refunded order's deletion takes nothing off again
}

// Collection from the account lowers the balance by the order's total, checked where it is spent; cash leaves it.
// A refund gives an account payment back; a signed order's refund touches no balance but still takes the total off
// points and purchases.
TEST_P(FulfilmentTest, CashAccountAndSignedPayments)
{
    Db &db = t->db();
    FulfilmentService f = service();
    struct Case
    {
        const char *payment;
        const char *balance;
        bool collected;
        const char *balanceAfter;
    } cases[] = { { "现金", "100", true, "100" }, { "帐户支付", "100", true, "88.5" },
        { "帐户支付", "11.5", true, "0" }, { "帐户支付", "5", false, "5" } };
    int n = 0;
    for (const Case &c : cases) {
        const QString no = S("20261212100%1").arg(++n);
        // Each case resets the balance and points, so each case's figures start alike.
        db.exec(S("update 客户资料 set 帐户余额=:b,可用积分=0"), { { S("b"), S(c.balance) } });
        // An account order as a refund leaves it: dispatched, not paid.
        addOrder(db, no, { { "白菜", 1, "11.5" } }, "11.5", customer, S(c.payment));
        // Dispatched ten minutes before the clock and unpaid. Clearing 交款完毕 matters for account
        // orders, which addOrder stores as paid.
        db.exec(S("update 产品销售开票 set 交款完毕=:f,发货完毕=:t,发货时间='2026-12-12 09:50:00' where 单据编号=:no"),
            { { S("f"), false }, { S("t"), true }, { S("no"), no } });
        const std::string was = snapshot(db, no);
        const FulfilmentResult r = f.collect(no, S("非常满意"));
        EXPECT_EQ(r.done, c.collected) << c.payment << c.balance;
        Money balanceAfter;
        Money::parse(S(c.balanceAfter), &balanceAfter);
        EXPECT_EQ(figures(db, customer).balance, balanceAfter) << c.payment << c.balance;
        if (!c.collected) {
            EXPECT_EQ(r.message, S("帐户余额不足！！"));
            EXPECT_EQ(snapshot(db, no), was);
            continue;
        }
        // cashTaken is set only for cash.
        EXPECT_EQ(r.cashTaken, S(c.payment) == S("现金"));
        EXPECT_DOUBLE_EQ(figures(db, customer).points, 11.5);
        EXPECT_DOUBLE_EQ(
            t->db().scalar(S("select 送货时间 from 产品销售开票 where 单据编号=:no"), { { S("no"), no } }).toDouble(),
            5);
        // The refund restores the case's starting balance and takes the 11.5 points off again.
        ASSERT_TRUE(f.refund(no).done);
        EXPECT_EQ(figures(db, customer).balance, Money::fromVariant(S(c.balance)));
        EXPECT_DOUBLE_EQ(figures(db, customer).points, 0);
    }

    // Signed before dispatch: it can still go out, but not be collected; its refund leaves the balance alone.
    const QString no = S("202612122001");
    // Total 5: 1 × 3 + 1 × 2.
    addOrder(db, no, { { "白菜", 1, "3" }, { "土豆", 1, "2" } }, "5", customer);
    db.exec(S("update 客户资料 set 帐户余额=100,可用积分=0,购物金额=100"));
    // A signer name of spaces only is refused and the order stays unpaid.
    EXPECT_EQ(f.sign(no, S("  ")).message, S("请填写签单人姓名"));
    EXPECT_FALSE(f.state(no).paid);
    const FulfilmentResult r = f.sign(no, S("王太太"));
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.message, S("收取完毕！！"));
    EXPECT_EQ(row(no, "收款方式"), "签单");
    EXPECT_EQ(row(no, "签单人姓名"), "王太太");
    // Signing clears 欠款 and leaves the balance at 100.
    EXPECT_EQ(Money::fromVariant(QString::fromStdString(row(no, "欠款"))), Money());
    EXPECT_EQ(figures(db, customer).balance, Money::fromUnits(1000000));
    // A signed order can still be dispatched but not collected.
    ASSERT_TRUE(f.dispatch(no, S("张三"), {}).done);
    EXPECT_EQ(f.collect(no, S("非常满意")).message, S("已经收款完毕，不能再收款了"));
    ASSERT_TRUE(f.refund(no).done);
    const Figures after = figures(db, customer);
    EXPECT_EQ(after.balance, Money::fromUnits(1000000));
    // The refund takes 5 off points, from 0 to −5, and off purchases, from 100 to 95, but not off
    // the balance.
    EXPECT_DOUBLE_EQ(after.points, -5);
    EXPECT_EQ(after.purchases, Money::fromUnits(950000));
}

// Deletion gives each row's quantity back to the stock the shop counts: the catalogue's, or the branch's (a branch
// without a stock row for the item gets one). An item that has left the catalogue is named, the others go back.
// Only administrators delete, whatever the order's state.
TEST_P(FulfilmentTest, DeletionGivesStockBackInBothStockModes)
{
    Db &db = t->db();
    // 东门店 has a stock row for 白菜 only.
    db.exec(S("insert into 分店库存明细表 (网点名称,项目名称,当前库存) values ('东门店','白菜',4)"));
    addOrder(
        db, S("202612120001"), { { "白菜", 2, "3" }, { "土豆", 1.5, "2" } }, "9", customer, S("现金"), S("东门店"));
    FulfilmentService branch = service(true);
    // An operator role and an empty role are both refused, and refusal gives the same message.
    for (const char *role : { "操作员", "" })
        EXPECT_EQ(branch.remove(S("202612120001"), S(role)).message, S("只有管理员才可以删除订单！！"));
    EXPECT_EQ(*branch.refusal(A::Delete, S("202612120001"), S("操作员")), S("只有管理员才可以删除订单！！"));
    ASSERT_TRUE(branch.dispatch(S("202612120001"), S("张三"), {}).done);
    // The role is checked even after dispatch, before the dispatch guard.
    EXPECT_EQ(branch.remove(S("202612120001"), S("店员")).message, S("只有管理员才可以删除订单！！"));
    // After the return the order is neither dispatched nor paid, so the administrator's deletion
    // goes through.
    ASSERT_TRUE(branch.returnGoods(S("202612120001")).done);
    const FulfilmentResult r = branch.remove(S("202612120001"), kAdmin);
    ASSERT_TRUE(r.done) << r.message.toStdString();
    const auto branchStock = [&](const char *item) {
        return db
            .scalar(S("select 当前库存 from 分店库存明细表 where 网点名称='东门店' and 项目名称=:i"),
                { { S("i"), S(item) } })
            .toDouble();
    };
    // 4 + 2 = 6 for 白菜. 土豆 had no branch row, so it gets one holding 1.5. The catalogue's 白菜 stays
    // at 10.
    EXPECT_DOUBLE_EQ(branchStock("白菜"), 6);
    EXPECT_DOUBLE_EQ(branchStock("土豆"), 1.5);
    EXPECT_DOUBLE_EQ(stockOf(db, S("白菜")), 10); // the catalogue's stock is not the branch's

    // 芹菜 is not in 菜单表.
    addOrder(db, S("202612120002"), { { "白菜", 2, "3" }, { "芹菜", 1, "2" } }, "8", customer);
    const FulfilmentResult gone = service(false).remove(S("202612120002"), kAdmin);
    ASSERT_TRUE(gone.done);
    // The missing item is named with its quantity in a notice, while 白菜 still goes back: 10 + 2 =
    // 12.
    EXPECT_EQ(gone.notices, QStringList { S("“芹菜”已不在菜品中，其数量1没有退回库存") });
    EXPECT_DOUBLE_EQ(stockOf(db, S("白菜")), 12);
    // No catalogue row is made for the missing item.
    EXPECT_EQ(db.scalar(S("select count(*) from 菜单表")).toInt(), 2);
    EXPECT_EQ(test::summaryDifferences(db), "");
}

// Bad input and stale boards: a clear message and nothing written.
TEST_P(FulfilmentTest, BadInputAndOrdersChangedElsewhere)
{
    Db &db = t->db();
    FulfilmentService f = service();
    const QString no = S("202612120001");
    addOrder(db, no, { { "白菜", 1, "3" } }, "3", customer);
    const std::string was = snapshot(db, no);
    // An empty or blank worker is refused before anything is written.
    for (const char *worker : { "", "   " })
        EXPECT_EQ(f.dispatch(no, S(worker), {}).message, S("送餐员不能为空"));
    for (A a : { A::Dispatch, A::Collect, A::Sign, A::Refund })
        EXPECT_EQ(*f.refusal(a, QString()), S("请先选择订货单据！！"));
    // Returning with no order chosen does nothing at all, silently.
    EXPECT_EQ(*f.refusal(A::ReturnGoods, QString()), QString());
    // Returning with no order chosen gives an empty refusal, is not done and has no message.
    EXPECT_FALSE(f.returnGoods(QString()).done);
    EXPECT_TRUE(f.returnGoods(QString()).message.isEmpty());
    EXPECT_EQ(snapshot(db, no), was);

    // Another workstation deleted the order after this board showed it.
    auto other = t->openAnother();
    // A separate connection deletes the order, as another workstation would.
    ASSERT_TRUE(FulfilmentService(*other, clock, false).remove(no, kAdmin).done);
    const std::string afterDelete = snapshot(db, no);
    // Every action on the order deleted elsewhere gives goneMessage, and refusal gives the same
    // text.
    for (A a : { A::Dispatch, A::Collect, A::Sign, A::ReturnGoods, A::Refund, A::Delete })
        EXPECT_EQ(*f.refusal(a, no, kAdmin), FulfilmentService::goneMessage(no));
    EXPECT_EQ(f.dispatch(no, S("张三"), {}).message, FulfilmentService::goneMessage(no));
    EXPECT_EQ(f.collect(no, S("非常满意")).message, FulfilmentService::goneMessage(no));
    EXPECT_EQ(f.sign(no, S("王")).message, FulfilmentService::goneMessage(no));
    EXPECT_EQ(f.refund(no).message, FulfilmentService::goneMessage(no));
    EXPECT_EQ(snapshot(db, no), afterDelete);

    // An order marked dispatched when it was taken has no dispatch time: collected, its trip left unknown.
    addOrder(db, S("202612120002"), { { "白菜", 1, "3" } }, "3", customer);
    // The dispatched flag is set with no dispatch time, so there is no start for the trip.
    db.exec(S("update 产品销售开票 set 发货完毕=:t where 单据编号='202612120002'"), { { S("t"), true } });
    ASSERT_TRUE(f.collect(S("202612120002"), S("非常满意")).done);
    // Collection succeeds and leaves 送货时间 null instead of a computed value.
    EXPECT_TRUE(db.scalar(S("select 送货时间 from 产品销售开票 where 单据编号='202612120002'")).isNull());

    // The file database takes any text into a numeric column: such a total is refused, not collected as 0.
    if (GetParam() == Backend::Sqlite) {
        addOrder(db, S("202612120003"), { { "白菜", 1, "3" } }, "3", customer);
        // Text stored in the numeric total column.
        db.exec(S("update 产品销售开票 set 折后金额='三元',发货完毕=1 where 单据编号='202612120003'"));
        const std::string before = snapshot(db, S("202612120003"));
        const FulfilmentResult r = f.collect(S("202612120003"), S("非常满意"));
        EXPECT_FALSE(r.done);
        EXPECT_EQ(r.message, S("该订单的折后金额不是有效的数字，不能收款！！"));
        EXPECT_EQ(snapshot(db, S("202612120003")), before);
    }
}

// Batch dispatch and collection: each order on its own, skipped ones reported with the reason, the totals.
TEST_P(FulfilmentTest, BatchesActPerOrderAndReportWhatTheySkipped)
{
    Db &db = t->db();
    FulfilmentService f = service();
    // An empty batch reads 0 orders and 0, and 12.5 + 30 = 42.5.
    EXPECT_EQ(FulfilmentService::batchStatistics(0, Money()), S("共0份订单，总金额：0元"));
    EXPECT_EQ(FulfilmentService::batchStatistics(2, Money::fromUnits(125000) + Money::fromUnits(300000)),
        S("共2份订单，总金额：42.5元"));
    // Three rows with amounts 3, 10 and 15, which sum to 28, under an order total of 30.
    addOrder(db, S("202612120001"), { { "白菜", 1, "3" }, { "土豆", 2, "5" }, { "白菜", 3, "5" } }, "30", customer);
    addOrder(db, S("202612120002"), { { "白菜", 1, "12.5" } }, "12.5", customer);
    addOrder(db, S("202612120003"), { { "白菜", 1, "7" } }, "7", customer);
    // 003 is dispatched beforehand, so searches for undispatched orders find only 001 and 002.
    ASSERT_TRUE(f.dispatch(S("202612120003"), S("李四"), S("已出门")).done);

    BatchSearch everything;
    EXPECT_EQ(f.searchUndispatched(everything).size(), 2u);
    BatchSearch byAddress;
    byAddress.addressFragment = S("人民");
    byAddress.from = QDate(2026, 12, 1);
    byAddress.to = QDate(2026, 12, 31);
    // With a start date set, orders without a stored delivery date are not found.
    EXPECT_EQ(f.searchUndispatched(byAddress).size(), 0u); // no delivery date stored
    byAddress.from.reset();
    // With only the end date left, both orders are found again.
    EXPECT_EQ(f.searchUndispatched(byAddress).size(), 2u);
    BatchSearch otherArea;
    otherArea.area = S("城西");
    // Both orders are in 城东, so 城西 finds none.
    EXPECT_EQ(f.searchUndispatched(otherArea).size(), 0u);
    // The batch line shows the order total of 30, not the first row's 3.
    EXPECT_EQ(f.batchLine(S("202612120001"))->money(S("应付货款")), Money::fromUnits(300000));

    // The batch dispatch comes ten minutes after the clock start.
    clock.advanceSeconds(600);
    BatchResult d = f.dispatchBatch({ S("202612120001"), S("202612120003"), S("202612120002") }, S("张三"));
    EXPECT_TRUE(d.error.isEmpty());
    // Done orders keep the input order, and 003 is reported with the dispatch guard's reason.
    EXPECT_EQ(d.done, QStringList({ S("202612120001"), S("202612120002") }));
    ASSERT_EQ(d.skipped.size(), 1u);
    EXPECT_EQ(d.skipped[0].number, S("202612120003"));
    EXPECT_EQ(d.skipped[0].reason, S("已经发货完毕了"));
    EXPECT_EQ(row(S("202612120001"), "发货时间"), "2026-12-12 10:10:00");
    // Unlike a single dispatch, a batch dispatch does not fill 已发数量 and does not overwrite 003's
    // worker or note.
    EXPECT_EQ(row(S("202612120001"), "已发数量"), "0"); // batch dispatch leaves quantities and notes alone
    EXPECT_EQ(row(S("202612120003"), "配送工"), "李四");
    EXPECT_EQ(row(S("202612120003"), "发货备注"), "已出门");

    // 003 turns out to be paid from an account that no longer covers it; 002 was collected elsewhere meanwhile.
    BatchSearch byWorker;
    byWorker.worker = S("张三");
    EXPECT_EQ(f.searchCollectable(byWorker).size(), 2u);
    db.exec(S("update 产品销售开票 set 收款方式='帐户支付' where 单据编号='202612120003'"));
    OrderSummary::refresh(db, { S("202612120003") });
    // Once 003 is an account order, it is not found even without filters.
    EXPECT_EQ(f.searchCollectable(everything).size(), 2u); // account orders are never found
    // A balance of 6 no longer covers 003's total of 7.
    db.exec(S("update 客户资料 set 帐户余额=6"));
    ASSERT_TRUE(f.collect(S("202612120002"), S("非常满意")).done);
    const Figures before = figures(db, customer);
    clock.advanceSeconds(600);
    // Ten more minutes pass, so each trip in this batch lasted ten minutes.
    BatchResult c = f.collectBatch({ S("202612120001"), S("202612120002"), S("202612120003") });
    EXPECT_EQ(c.done, QStringList { S("202612120001") });
    ASSERT_EQ(c.skipped.size(), 2u);
    // Skip reasons follow the input order: 002 was already collected and 003 lacks balance.
    EXPECT_EQ(c.skipped[0].reason, S("已经收款完毕，不能再收款了"));
    EXPECT_EQ(c.skipped[1].reason, S("帐户余额不足！！"));
    EXPECT_FALSE(f.state(S("202612120003")).paid);
    // Every row of the three-row order records the order's 30.
    for (const Row &r :
        db.rows(S("select 实付货款,送货时间,用户反馈 from 产品销售开票 where 单据编号='202612120001'"))) {
        EXPECT_EQ(r.money(S("实付货款")), Money::fromUnits(300000));
        // Ten minutes between dispatch and collection gives 5, and the feedback defaults to 非常满意.
        EXPECT_DOUBLE_EQ(r.toDouble(S("送货时间")), 5);
        EXPECT_EQ(r.text(S("用户反馈")), S("非常满意"));
    }
    Figures expected = before;
    // Points grow by the order total of 30.
    expected.points += 30; // the purchase itself was counted when the order was saved
    EXPECT_EQ(figures(db, customer), expected);
    EXPECT_TRUE(f.collectBatch({}).done.isEmpty());
    EXPECT_EQ(test::summaryDifferences(db), "");
}

INSTANTIATE_TEST_SUITE_P(Backends, FulfilmentTest, testing::ValuesIn(test::allBackends()), test::backendName);

namespace {

// Two workstations reaching one order at the same moment: a third holds the order's rows so that both are
// waiting for them when it lets go.
template<typename First, typename Second> void raceOn(TestDatabase &t, const QString &number, First a, Second b)
{
    // The holder locks the order's rows with "for update" inside an open transaction.
    auto holder = t.openAnother();
    Transaction hold(*holder);
    holder->rows(S("select id from 产品销售开票 where 单据编号=:no for update"), { { S("no"), number } });
    // Each racing thread opens its own PostgreSQL connection from these settings.
    const PgSettings server = t.settings();
    std::thread ta([&] {
        auto db = Db::openPostgres(server);
        a(*db);
    });
    std::thread tb([&] {
        auto db = Db::openPostgres(server);
        b(*db);
    });
    // The pause gives both threads time to reach the locked rows and wait before the commit
    // releases them.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    hold.commit();
    ta.join();
    tb.join();
}

} // namespace

TEST(FulfilmentRace, TwoWorkstationsCollectingOneOrderCollectItOnce)
{
    TestDatabase t(Backend::Postgres);
    VERDALO_REQUIRE_BACKEND(t);
    schema::create(t.db(), DbRole::Main);
    // A customer with a balance of 20 and no points.
    const qlonglong customer = t.db()
                                   .scalar(S("insert into 客户资料 (客户姓名,购物次数,购物金额,可用积分,帐户余额) "
                                             "values ('王先生',0,0,0,20) returning id"))
                                   .toLongLong();
    const FixedClock clock(kTen);
    for (const char *payment : { "现金", "帐户支付" }) {
        const QString no = S(payment) == S("现金") ? S("202612120001") : S("202612120002");
        addOrder(t.db(), no, { { "白菜", 1, "15" } }, "15", customer, S(payment));
        // Dispatched and unpaid, so either collect could succeed.
        t.db().exec(S("update 产品销售开票 set 发货完毕=true,交款完毕=false where 单据编号=:no"), { { S("no"), no } });
        std::atomic<int> done { 0 }, refused { 0 };
        const auto collect = [&](Db &db) {
            const FulfilmentResult r = FulfilmentService(db, clock, false).collect(no, S("非常满意"));
            // Each finished collect counts as done or refused, and a refusal must give the
            // already-collected message.
            ++(r.done ? done : refused);
            if (!r.done) {
                EXPECT_EQ(r.message, S("已经收款完毕，不能再收款了"));
            }
        };
        raceOn(t, no, collect, collect);
        EXPECT_EQ(done.load(), 1) << payment;
        EXPECT_EQ(refused.load(), 1) << payment;
    }
    const Figures f = figures(t.db(), customer);
    // One collection of 15 for each of the two orders gives 30 points.
    EXPECT_DOUBLE_EQ(f.points, 30);
    EXPECT_EQ(f.balance, Money::fromUnits(50000)); // 20 less the one account collection of 15
}

TEST(FulfilmentRace, DispatchRacingDeletionLeavesOneConsistentOutcome)
{
    TestDatabase t(Backend::Postgres);
    VERDALO_REQUIRE_BACKEND(t);
    schema::create(t.db(), DbRole::Main);
    // 白菜 starts with a stock of 10.
    t.db().exec(S("insert into 菜单表 (名称,当前库存) values ('白菜',10)"));
    const FixedClock clock(kTen);
    for (int round = 0; round < 4; ++round) {
        const QString no = S("20261212000%1").arg(round + 1);
        addOrder(t.db(), no, { { "白菜", 2, "3" } }, "6", 1);
        std::atomic<bool> dispatched { false }, deleted { false };
        QString dispatchRefusal, deleteRefusal;
        const auto dispatch = [&](Db &db) {
            const FulfilmentResult r = FulfilmentService(db, clock, false).dispatch(no, S("张三"), {});
            dispatched = r.done;
            dispatchRefusal = r.message;
        };
        const auto remove = [&](Db &db) {
            const FulfilmentResult r = FulfilmentService(db, clock, false).remove(no, kAdmin);
            deleted = r.done;
            deleteRefusal = r.message;
        };
        // Odd rounds start the dispatch thread first and even rounds the deletion, so both start
        // orders are tried.
        if (round % 2)
            raceOn(t, no, dispatch, remove);
        else
            raceOn(t, no, remove, dispatch);
        // Exactly one of the two must succeed.
        ASSERT_NE(dispatched.load(), deleted.load()) << round;
        const int rows
            = t.db().scalar(S("select count(*) from 产品销售开票 where 单据编号=:no"), { { S("no"), no } }).toInt();
        if (deleted) {
            EXPECT_EQ(rows, 0);
            EXPECT_EQ(dispatchRefusal, FulfilmentService::goneMessage(no));
        } else {
            EXPECT_EQ(rows, 1);
            EXPECT_EQ(deleteRefusal, S("此项定单已经发货完毕，不能退单，请退货后再退单！！"));
            EXPECT_TRUE(FulfilmentService(t.db(), clock, false).state(no).dispatched);
        }
    }
    // Stock came back once for every deleted order, never for a dispatched one.
    const int deletedOrders = 4 - t.db().scalar(S("select count(distinct 单据编号) from 产品销售开票")).toInt();
    // Each deleted order gives its 2 back, so stock is 10 plus 2 per deleted order.
    EXPECT_DOUBLE_EQ(stockOf(t.db(), S("白菜")), 10 + 2 * deletedOrders);
    EXPECT_EQ(test::summaryDifferences(t.db()), "");
}
