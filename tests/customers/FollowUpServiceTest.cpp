/*
 * Checks the follow-up queries against each backend on a freshly created main schema. Lines
 * inserted into 产品销售开票 come back from consumption and customerOrders as one row per 单据编号, and
 * totals sums and averages those rows. Recharges are filtered by a date range, and overdue
 * customers by a cutoff day.
 */
#include "customers/FollowUpService.h"

#include "core/TextHelpers.h"
#include "data/Schema.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace verdalo;
using verdalo::test::TestDatabase;

class FollowUpServiceTest : public testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        t = std::make_unique<TestDatabase>(GetParam());
        VERDALO_REQUIRE_BACKEND(*t);
        schema::create(t->db(), DbRole::Main);
        svc = std::make_unique<FollowUpService>(t->db());
    }
    // Inserts one invoice line with a fixed time and product; lines that share a number make up
    // one order.
    void line(const char *number, const char *date, const char *customer, const char *name, const char *phone,
        double total, double commission)
    {
        t->db().exec(
            S("insert into 产品销售开票 (单据编号,购物日期,时间,客户编号,客户姓名,电话,折后金额,提成,产品名称) "
              "values (:n,:d,'10:00:00',:c,:name,:p,:t,:k,'白菜')"),
            { { S("n"), S(number) }, { S("d"), S(date) }, { S("c"), S(customer) }, { S("name"), S(name) },
                { S("p"), S(phone) }, { S("t"), total }, { S("k"), commission } });
    }
    std::unique_ptr<TestDatabase> t;
    // Declared after t, so it is destroyed first, while the database it was built on still exists.
    std::unique_ptr<FollowUpService> svc;
};

TEST_P(FollowUpServiceTest, OrdersAreOneRowEachWithTheirTotalsAndFilters)
{
    line("202601300001", "2026-01-30", "1", "张三", "13800138000", 30, 1);
    line("202601300001", "2026-01-30", "1", "张三", "13800138000", 30, 2); // second line of the same order
    line("202601310001", "2026-01-31", "1", "张三", "13800138000", 15, 0);
    line("202601310002", "2026-01-31", "2", "李四", "13900139000", 10, 0);

    const Rows all = svc->consumption({});
    ASSERT_EQ(all.size(), 3u);
    // The two-line order still pays 30 (300000 units), while its commission is summed: 1 + 2 = 3.
    EXPECT_EQ(all[0].money(S("应付货款")), Money::fromUnits(300000));
    EXPECT_EQ(all[0].money(S("提成")), Money::fromUnits(30000));
    const OrderTotals totals = FollowUpService::totals(all);
    EXPECT_EQ(totals.sum, Money::fromUnits(550000));
    // Three orders paying 30, 15 and 10 sum to 55 (550000 units), so the average is 55 / 3 = 18.33
    // to two places.
    EXPECT_EQ(totals.average.toString(2), S("18.33"));

    ConsumptionFilter f;
    f.dates = DateRange { S("2026-01-31"), S("2026-01-31") };
    // Of the two orders on 2026-01-31, only 13800138000 contains 0138; 13900139000 does not, so
    // the phone matches a part of the number.
    f.phone = S("0138");
    ASSERT_EQ(svc->consumption(f).size(), 1u);
    f.phone.reset();
    f.name = S("李");
    EXPECT_EQ(svc->consumption(f).size(), 1u);
    f.dates = DateRange { S("2026-02-01"), S("2026-01-01") };
    EXPECT_TRUE(svc->consumption(f).empty()) << "an end before the start is empty, not an error";

    EXPECT_EQ(svc->customerOrders(1, std::nullopt).size(), 2u);
    EXPECT_EQ(svc->customerOrders(1, DateRange { S("2026-01-31"), S("2026-01-31") }).size(), 1u);
    // Customer 3 has no orders; totals of an empty list must give zero, not divide by zero.
    const Rows none = svc->customerOrders(3, std::nullopt);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(FollowUpService::totals(none).sum.isZero());
    EXPECT_TRUE(FollowUpService::totals(none).average.isZero());

    t->db().exec(S("insert into 充值记录 (客户编号,充值时间,充值金额) values ('1','2026-01-31 23:00:00',50),"
                   "('1','2026-01-30 08:00:00',20),('2','2026-01-31 09:00:00',5)"));
    EXPECT_EQ(svc->customerRecharges(1, std::nullopt).size(), 2u);
    // The 23:00 recharge on 2026-01-31 still counts, so the range's end date covers that whole
    // day.
    EXPECT_EQ(svc->customerRecharges(1, DateRange { S("2026-01-31"), S("2026-01-31") }).size(), 1u);
}

TEST_P(FollowUpServiceTest, OverdueCountsOnlyLastOrdersStrictlyBeforeTheCutoff)
{
    t->db().exec(S("insert into 客户资料 (客户姓名,最后订菜时间) values ('年前','2025-12-31'),('元旦','2026-01-01'),"
                   "('昨天','2026-01-30'),('从未订货',null)"));
    const QDate today(2026, 1, 31);
    // 30 days before 2026-01-31 is 2026-01-01; 元旦, whose last order falls on the cutoff itself, is
    // therefore left out.
    EXPECT_EQ(FollowUpService::overdueCutoff(today, 30), S("2026-01-01"));
    const Rows rows = svc->overdue(today, 30);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text(S("客户姓名")), S("年前"));
    EXPECT_TRUE(svc->anyOverdue(today, 30));
    // With 0 days the cutoff is today, so all three customers with an order date count.
    EXPECT_EQ(svc->overdue(today, 0).size(), 3u) << "never-ordered customers never appear";
    // 31 days moves the cutoff to 2025-12-31, and no last order lies strictly before it.
    EXPECT_FALSE(svc->anyOverdue(today, 31));
}

INSTANTIATE_TEST_SUITE_P(
    Backends, FollowUpServiceTest, testing::ValuesIn(verdalo::test::allBackends()), verdalo::test::backendName);
