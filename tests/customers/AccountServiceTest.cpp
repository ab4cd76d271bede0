/*
 * Checks the account side of customer records against each database backend: recharges and manager
 * adjustments of the balance, their log rows and date-filtered history, and redemption of points
 * for gifts. Every test starts from a fresh schema with one customer holding a balance of 20 and
 * 30 points, and reads results back from the table rather than trusting the service's reply. The
 * service's clock is fixed, so every time it writes is known in advance. Amounts come back as
 * Money, where one whole unit is 10000 (a balance of 20 reads as 200000).
 */
#include "customers/AccountService.h"

#include "core/TextHelpers.h"
#include "data/Schema.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace verdalo;
using verdalo::test::TestDatabase;

// Parameterised by Backend, so every test below runs once per backend that allBackends lists.
class AccountServiceTest : public testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        t = std::make_unique<TestDatabase>(GetParam());
        VERDALO_REQUIRE_BACKEND(*t);
        schema::create(t->db(), DbRole::Main);
        // The service gets the fixture's own clock, so the time it stamps on a log row is always
        // the clock's fixed moment.
        svc = std::make_unique<AccountService>(t->db(), clock);
        // The id from the insert is the only customer; tests reach a missing one by adding an
        // offset to it.
        customer = t->db()
                       .scalar(S("insert into 客户资料 (客户姓名,联系电话,客户类型,客户地区,帐户余额,可用积分) values "
                                 "('张三','13800138000','会员','城东',20,30) returning id"))
                       .toLongLong();
    }
    // Re-reads the row on every call so a check sees what was written; it assumes the customer row
    // still exists.
    Row stored() { return *t->db().first(S("select * from 客户资料 where id=:id"), { { S("id"), customer } }); }
    // The table name is pasted into the statement, so it must be one of the tests' literal names.
    int count(const char *table) { return t->db().scalar(S("select count(*) from ") + S(table)).toInt(); }

    FixedClock clock { QDateTime(QDate(2026, 1, 31), QTime(23, 59, 58)) };
    std::unique_ptr<TestDatabase> t;
    std::unique_ptr<AccountService> svc;
    qlonglong customer = 0;
};

TEST_P(AccountServiceTest, RechargeAndAdjustMoveTheBalanceWithTheirLogRow)
{
    const AccountResult r = svc->change(customer, S("50"), AccountMode::Recharge);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.message, S("充值完毕"));
    // 20 on file plus 50 recharged is 70, stored as 700000 units.
    EXPECT_EQ(stored().money(S("帐户余额")), Money::fromUnits(700000));
    Rows log = svc->rechargeHistory(std::nullopt, customer);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].money(S("充值前余额")), Money::fromUnits(200000));
    EXPECT_EQ(log[0].money(S("充值金额")), Money::fromUnits(500000));
    EXPECT_EQ(log[0].money(S("充值后余额")), Money::fromUnits(700000));
    EXPECT_EQ(log[0].text(S("客户姓名")), S("张三"));
    EXPECT_EQ(log[0].text(S("客户类型")), S("会员"));
    EXPECT_EQ(log[0].text(S("充值时间")), S("2026-01-31 23:59:58"));

    // The manager's correction lowers the balance and logs the negative amount.
    ASSERT_TRUE(svc->change(customer, S("-15"), AccountMode::Adjust).ok);
    // 70 less the adjustment of 15 leaves 55, that is 550000.
    EXPECT_EQ(stored().money(S("帐户余额")), Money::fromUnits(550000));
    log = svc->rechargeHistory(std::nullopt, customer);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].money(S("充值金额")), Money::fromUnits(-150000));
    EXPECT_EQ(log[1].money(S("充值前余额")), Money::fromUnits(700000));
    EXPECT_EQ(log[1].money(S("充值后余额")), Money::fromUnits(550000));

    // The balance before is the one on file, not the one a window showed long ago.
    t->db().exec(S("update 客户资料 set 帐户余额=帐户余额-5 where id=:id"), { { S("id"), customer } });
    // The direct update leaves 55 - 5 = 50, so the new log row must show 500000 as the balance
    // before.
    ASSERT_TRUE(svc->change(customer, S("10"), AccountMode::Recharge).ok);
    EXPECT_EQ(svc->rechargeHistory(std::nullopt, customer).back().money(S("充值前余额")), Money::fromUnits(500000));
}

TEST_P(AccountServiceTest, BadAmountsWriteNothing)
{
    struct Case
    {
        const char *amount;
        AccountMode mode;
        const char *message;
    };
    // Recharge refuses a negative amount outright, while Adjust takes negatives but not zero; text
    // and exponent notation are refused as not a proper amount.
    const std::vector<Case> cases = {
        { "", AccountMode::Recharge, "请输入正确的金额！！" },
        { "五十", AccountMode::Adjust, "请输入正确的金额！！" },
        { "1e3", AccountMode::Adjust, "请输入正确的金额！！" },
        { "0", AccountMode::Adjust, "金额不能为0！！" },
        { "-5", AccountMode::Recharge, "充值金额必须大于0，减少余额请使用帐户管理！！" },
    };
    for (const Case &c : cases) {
        const AccountResult r = svc->change(customer, S(c.amount), c.mode);
        EXPECT_FALSE(r.ok) << c.amount;
        EXPECT_EQ(r.message, S(c.message)) << c.amount;
    }
    // A customer that does not exist is refused too; after every refusal the balance is still 20
    // and no log row exists.
    const AccountResult gone = svc->change(customer + 100, S("10"), AccountMode::Recharge);
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(stored().money(S("帐户余额")), Money::fromUnits(200000));
    EXPECT_EQ(count("充值记录"), 0);
}

TEST_P(AccountServiceTest, RechargeHistoryTakesTheWholeLastDay)
{
    // Four rows for customer '1' sit around the edges of one day; only the two inside it, plus
    // customer '2''s midday row, should come back, in time order.
    for (const char *at :
        { "2026-01-30 23:59:59", "2026-01-31 00:00:00", "2026-01-31 23:59:59", "2026-02-01 00:00:00" })
        t->db().exec(S("insert into 充值记录 (客户编号,充值时间,充值金额) values ('1', :t, 1)"), { { S("t"), S(at) } });
    t->db().exec(S("insert into 充值记录 (客户编号,充值时间,充值金额) values ('2', '2026-01-31 12:00:00', 1)"));
    const Rows day = svc->rechargeHistory(DateRange { S("2026-01-31"), S("2026-01-31") }, std::nullopt);
    QStringList times;
    for (const Row &r : day)
        times.append(r.text(S("充值时间")));
    EXPECT_EQ(times, (QStringList { S("2026-01-31 00:00:00"), S("2026-01-31 12:00:00"), S("2026-01-31 23:59:59") }));
    // Restricting to customer 1 drops customer 2's row, leaving 2.
    EXPECT_EQ(svc->rechargeHistory(DateRange { S("2026-01-31"), S("2026-01-31") }, 1).size(), 2u);
    EXPECT_TRUE(svc->rechargeHistory(DateRange { S("2026-02-01"), S("2026-01-31") }, std::nullopt).empty())
        << "an end before the start is empty, not an error";
}

TEST_P(AccountServiceTest, RedemptionChecksPointsInsideAndDeletionGivesThemBack)
{
    QString error;
    ASSERT_TRUE(svc->saveGift(0, S("雨伞"), S("30"), &error));
    ASSERT_TRUE(svc->saveGift(0, S("水杯"), S("10"), &error));
    EXPECT_FALSE(svc->saveGift(0, S("毛巾"), S("十"), &error));
    EXPECT_EQ(error, S("兑换积分必须是大于0的数字！！"));
    EXPECT_EQ(svc->gifts().front().text(S("商品名称")), S("水杯"));
    EXPECT_EQ(svc->giftPoints(S("雨伞")), 30.0);

    struct Case
    {
        const char *number;
        const char *points;
        const char *message;
    };
    const std::vector<Case> refused = {
        { "无", "30", "请先查询并选择客户！！" },
        { "", "30", "请先查询并选择客户！！" },
        { "1", "", "等价积分必须是大于0的数字！！" },
        { "1", "abc", "等价积分必须是大于0的数字！！" },
        { "1", "-3", "等价积分必须是大于0的数字！！" },
    };
    for (const Case &c : refused) {
        // "1" stands for the fixture customer's id; the other numbers are passed exactly as typed.
        const QString number = S(c.number) == S("1") ? QString::number(customer) : S(c.number);
        const AccountResult r = svc->redeem(number, S("2026-01-31"), S("雨伞"), S(c.points), {});
        EXPECT_FALSE(r.ok) << c.number << " " << c.points;
        EXPECT_EQ(r.message, S(c.message)) << c.number << " " << c.points;
    }
    // 31 points asked against 30 held: refused, and no redemption row is written.
    const AccountResult tooMany = svc->redeem(QString::number(customer), S("2026-01-31"), S("雨伞"), S("31"), {});
    EXPECT_EQ(tooMany.message, S("积分不足"));
    EXPECT_EQ(count("积分兑换记录"), 0);
    EXPECT_EQ(stored().toDouble(S("可用积分")), 30.0);

    // Exactly the needed points: accepted, none left.
    const AccountResult r = svc->redeem(QString::number(customer), S("2026-01-31"), S("雨伞"), S("30"), S("生日"));
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.message, S("录入完毕"));
    EXPECT_EQ(stored().toDouble(S("可用积分")), 0.0);
    // The filter takes an exact customer name and gift name within the date range.
    Rows log = svc->redemptions(DateRange { S("2026-01-31"), S("2026-01-31") }, S("张三"), S("雨伞"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text(S("兑换日期")), S("2026-01-31"));
    EXPECT_EQ(log[0].text(S("备注")), S("生日"));
    EXPECT_TRUE(svc->redemptions(std::nullopt, S("张"), std::nullopt).empty()) << "the name is matched exactly";

    // Points earned and spent since do not matter: the deleted row's points come back on top.
    t->db().exec(S("update 客户资料 set 可用积分=4 where id=:id"), { { S("id"), customer } });
    // Deleting the redemption adds its 30 points back to whatever is held now: 4 + 30 = 34.
    ASSERT_TRUE(svc->removeRedemption(log[0].toLongLong(S("id"))));
    EXPECT_EQ(stored().toDouble(S("可用积分")), 34.0);
    EXPECT_EQ(count("积分兑换记录"), 0);
    // A second delete of the same id finds no row, returns false and leaves the points at 34.
    EXPECT_FALSE(svc->removeRedemption(log[0].toLongLong(S("id")))) << "twice gives nothing back twice";
    EXPECT_EQ(stored().toDouble(S("可用积分")), 34.0);
}

// Names each instantiation after its backend so a failure shows which database it ran on.
INSTANTIATE_TEST_SUITE_P(
    Backends, AccountServiceTest, testing::ValuesIn(verdalo::test::allBackends()), verdalo::test::backendName);
