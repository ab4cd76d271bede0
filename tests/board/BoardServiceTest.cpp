/*
 * Checks the board's queries on every back end against one seeded day. The tests cover the order
 * list with one row per order and the commission of its mode, and the filters by store, status and
 * date range. They also cover the business day that runs past midnight, the day's counters and
 * chart, orders whose rows disagree, and a branch signal taken by one workstation. Each test gets
 * a fresh database with the main schema and the seed, and a BoardService on that connection.
 */
#include "board/BoardService.h"

#include "core/BusinessDate.h"
#include "data/Schema.h"
#include "support/OrderFixture.h"
#include "support/TestDatabase.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace verdalo;
using verdalo::test::OrderRow;
using verdalo::test::TestDatabase;

namespace {
const QDate kDay(2027, 1, 5);

// Two days, three stores, all four statuses, cash and credit.
void seed(Db &db)
{
    using test::addOrderRow;
    // Order 0001 has three item rows, each with total 30 and commission 2, so its commission is 2
    // per order but 6 summed over its items.
    for (const char *item : { "白菜", "萝卜", "土豆" }) {
        OrderRow r { QStringLiteral("202701050001"), QStringLiteral("2027-01-05") };
        r.item = QString::fromUtf8(item);
        r.time = QStringLiteral("09:00:00");
        r.total = "30";
        r.commission = "2";
        r.branch = QStringLiteral("东门店");
        addOrderRow(db, r);
    }
    // Order 0002 is earlier in the day than 0001, yet the order list puts it second while the item
    // list starts with it.
    OrderRow two { QStringLiteral("202701050002"), QStringLiteral("2027-01-05") };
    two.time = QStringLiteral("08:00:00");
    two.total = "12.5";
    two.branch = QStringLiteral("西门店");
    two.paid = two.dispatched = true;
    addOrderRow(db, two);
    // Two identical rows of order 0003; the counters must still count its 20 once.
    for (int i = 0; i < 2; ++i) {
        OrderRow three { QStringLiteral("202701050003"), QStringLiteral("2027-01-05") };
        three.total = "20";
        three.paid = true;
        addOrderRow(db, three);
    }
    // Order 0004 is dispatched but unpaid, on credit; order 0005 is paid and dispatched but on
    // credit, so it is done yet adds nothing to the cash collected.
    OrderRow four { QStringLiteral("202701050004"), QStringLiteral("2027-01-05") };
    four.total = "8";
    four.branch = QStringLiteral("东门店");
    four.dispatched = true;
    four.payment = QStringLiteral("签单");
    addOrderRow(db, four);
    OrderRow five { QStringLiteral("202701050005"), QStringLiteral("2027-01-05") };
    five.total = "100";
    five.paid = five.dispatched = true;
    five.payment = QStringLiteral("签单");
    addOrderRow(db, five);
    // The only order of the 6th, reached only through a range or a business day that has moved on.
    addOrderRow(db, OrderRow { QStringLiteral("202701060001"), QStringLiteral("2027-01-06") });
}

// The order numbers in the rows' own order, so a comparison checks both which orders appear and
// their order.
QStringList numbers(const Rows &rows)
{
    QStringList out;
    for (const Row &r : rows)
        out.append(r.text(QStringLiteral("单据编号")));
    return out;
}
} // namespace

class BoardServiceTest : public testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        t = std::make_unique<TestDatabase>(GetParam());
        VERDALO_REQUIRE_BACKEND(*t);
        schema::create(t->db(), DbRole::Main);
        seed(t->db());
        board = std::make_unique<BoardService>(t->db());
    }
    std::unique_ptr<TestDatabase> t;
    std::unique_ptr<BoardService> board;
};

TEST_P(BoardServiceTest, OneRowPerOrderWithTheCommissionOfItsMode)
{
    BoardFilter f;
    const Rows byOrder = board->orderList(f, kDay, QStringLiteral("次数"), true);
    EXPECT_EQ(numbers(byOrder),
        (QStringList { QStringLiteral("202701050001"), QStringLiteral("202701050002"), QStringLiteral("202701050003"),
            QStringLiteral("202701050004"), QStringLiteral("202701050005") }));
    // Money units here are ten-thousandths: 20000 is the one-row commission 2 in 次数 mode and
    // 300000 the 30 due; in 菜品 mode the three rows add to 6, that is 60000.
    EXPECT_EQ(byOrder[0].money(QStringLiteral("提成")).units(), 20000);
    EXPECT_EQ(byOrder[0].money(QStringLiteral("应付货款")).units(), 300000);
    const Rows byItem = board->orderList(f, kDay, QStringLiteral("菜品"), true);
    EXPECT_EQ(byItem[0].money(QStringLiteral("提成")).units(), 60000);
    EXPECT_EQ(board->orderLines(QStringLiteral("202701050001")).size(), 3u);
}

TEST_P(BoardServiceTest, FiltersAndTheBusinessDay)
{
    // At 02:30 with the day extended to 03:00 the board still shows the 5th.
    const QDate at0230 = businessDate(QDateTime(QDate(2027, 1, 6), QTime(2, 30)), QStringLiteral("3"));
    // One second past 03:00 the business day is the 6th, which holds only 202701060001.
    const QDate at0300 = businessDate(QDateTime(QDate(2027, 1, 6), QTime(3, 0, 1)), QStringLiteral("3"));
    BoardFilter f;
    EXPECT_EQ(board->orderList(f, at0230, QStringLiteral("次数"), true).size(), 5u);
    EXPECT_EQ(numbers(board->orderList(f, at0300, QStringLiteral("次数"), true)),
        QStringList { QStringLiteral("202701060001") });

    // Orders 0003 and 0005 were seeded without a store, and they are the only ones this filter
    // returns.
    f.oneBranch = true;
    f.branch = QStringLiteral("总部");
    EXPECT_EQ(numbers(board->orderList(f, kDay, QStringLiteral("次数"), true)),
        (QStringList { QStringLiteral("202701050003"), QStringLiteral("202701050005") }));
    f.oneBranch = false;

    // Each status matches one seeded order: 0001 is neither paid nor dispatched, 0003 is paid
    // only, and 0004 is dispatched only.
    const std::pair<OrderStatus, const char *> statuses[] = {
        { OrderStatus::Open, "202701050001" },
        { OrderStatus::PaidNotDispatched, "202701050003" },
        { OrderStatus::DispatchedNotPaid, "202701050004" },
    };
    for (const auto &[status, number] : statuses) {
        f.status = status;
        EXPECT_EQ(numbers(board->orderList(f, kDay, QStringLiteral("次数"), true)),
            QStringList { QString::fromLatin1(number) });
        // The automatic refresh ignores the status filter.
        EXPECT_EQ(board->orderList(f, kDay, QStringLiteral("次数"), false).size(), 5u);
    }
    // Done matches 0002 and 0005, one row each, so the item list with the status filter also has
    // 2, and without it has all 8 rows of the 5th.
    f.status = OrderStatus::Done;
    EXPECT_EQ(board->orderList(f, kDay, QStringLiteral("次数"), true).size(), 2u);
    EXPECT_EQ(board->itemList(f, kDay, true).size(), 2u);
    EXPECT_EQ(board->itemList(f, kDay, false).size(), 8u);
    // The item list starts with 0002's 08:00 row, ahead of 0001's 09:00 rows.
    EXPECT_EQ(board->itemList(f, kDay, false).front().text(QStringLiteral("时间")), QStringLiteral("08:00:00"));

    // A range, and a range whose end is before its start.
    BoardFilter range;
    range.today = false;
    range.from = kDay;
    range.to = kDay.addDays(1);
    // The five orders of the 5th plus the one of the 6th.
    EXPECT_EQ(board->orderList(range, kDay, QStringLiteral("次数"), true).size(), 6u);
    range.from = kDay.addDays(1);
    range.to = kDay;
    // A reversed range is not swapped round; it yields nothing.
    EXPECT_TRUE(board->orderList(range, kDay, QStringLiteral("次数"), true).empty());
}

TEST_P(BoardServiceTest, TodaysCounters)
{
    // Of the five orders on the 5th, 0002, 0004 and 0005 are dispatched, 0001 and 0003 are not,
    // and 0004 and 0005 are on credit.
    const TodayCounters c = board->counters(kDay, QString());
    EXPECT_EQ(c.orders, 5);
    EXPECT_EQ(c.dispatched, 3);
    EXPECT_EQ(c.notDispatched, 2);
    EXPECT_EQ(c.credit, 2);
    // 12.5 + 20 paid in cash, each order once; the credit order is left out; 32.5 rounds to the even 32.
    EXPECT_EQ(c.collected, 32);
    // At 东门店 are 0001, unpaid, and 0004, unpaid and on credit, so nothing was collected.
    const TodayCounters east = board->counters(kDay, QStringLiteral("东门店"));
    EXPECT_EQ(east.orders, 2);
    EXPECT_EQ(east.collected, 0);
    const TodayCounters empty = board->counters(kDay.addDays(10), QString());
    EXPECT_EQ(empty.orders + empty.dispatched + empty.notDispatched + empty.credit, 0);
    EXPECT_EQ(empty.collected, 0);
    // The text puts two spaces between the number and the unit.
    EXPECT_EQ(BoardService::countersText(0, "元"), QStringLiteral("0  元"));

    const Rows chart = board->salesChart(kDay);
    ASSERT_FALSE(chart.empty());
    double total = 0;
    for (const Row &r : chart)
        total += r.toDouble(QStringLiteral("数量"));
    EXPECT_DOUBLE_EQ(total, 8);
}

// The order list as grouped straight from the order rows: what the board showed before it read the summary.
Rows groupedFromRows(Db &db, const BoardFilter &f, const QDate &day, bool perItem, bool withStatus)
{
    // In 菜品 mode the commission is summed and left out of the group by. In 次数 mode it is grouped,
    // so rows of one order with different commissions form separate groups.
    QString sql = QStringLiteral(
        "select 单据编号,配送工,客户编号,客户姓名,区域,地址,交款完毕,发货完毕,时间,电话,折后金额 as 应付货款,"
        "送餐日期,送餐时间,购物日期,小区域,发货备注,录音文件,%1,收款方式,手工编码 from 产品销售开票")
                      .arg(perItem ? QStringLiteral("sum(提成) as 提成") : QStringLiteral("提成"));
    Params p;
    if (f.today) {
        sql += QStringLiteral(" where 购物日期=:rq");
        p.set(QStringLiteral("rq"), dateText(day));
    } else {
        sql += QStringLiteral(" where 购物日期 between :rq1 and :rq2");
        p.set(QStringLiteral("rq1"), dateText(f.from));
        p.set(QStringLiteral("rq2"), dateText(f.to));
    }
    if (f.oneBranch) {
        sql += QStringLiteral(" and 小区域=:小区域");
        p.set(QStringLiteral("小区域"), f.branch);
    }
    // Open sets both flags false, PaidNotDispatched only 交款完毕, DispatchedNotPaid only 发货完毕, and
    // Done both. All, or withStatus false, adds no condition.
    if (withStatus && f.status != OrderStatus::All) {
        sql += QStringLiteral(" and 交款完毕=:wb1 and 发货完毕=:wb2");
        p.set(QStringLiteral("wb1"), f.status == OrderStatus::PaidNotDispatched || f.status == OrderStatus::Done);
        p.set(QStringLiteral("wb2"), f.status == OrderStatus::DispatchedNotPaid || f.status == OrderStatus::Done);
    }
    sql += QStringLiteral(
        " group by 单据编号,配送工,客户编号,客户姓名,区域,地址,交款完毕,发货完毕,时间,电话,送餐日期,送餐时间,"
        "购物日期,小区域,发货备注,录音文件,%1折后金额,收款方式,手工编码")
               .arg(perItem ? QString() : QStringLiteral("提成,"));
    return db.rows(sql, p);
}

// Rows as comparable text, in a fixed order (the list's own order leaves ties between rows of one number open).
std::vector<std::string> asText(const Rows &rows)
{
    std::vector<std::string> out;
    for (const Row &r : rows) {
        QStringList cells;
        for (const QString &c : r.columns()) {
            const QVariant v = r.value(c);
            // The money columns and every numeric value are compared as Money units, so an amount
            // compares equal whatever QVariant type the back end returned for it.
            const bool number = v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int
                || v.typeId() == QMetaType::LongLong || c == QStringLiteral("提成") || c == QStringLiteral("应付货款");
            cells.append(
                c + QLatin1Char('=') + (number ? QString::number(Money::fromVariant(v).units()) : v.toString()));
        }
        out.push_back(cells.join(QLatin1Char('|')).toStdString());
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST_P(BoardServiceTest, OrdersWhoseRowsDisagreeShowAsTheRowsSay)
{
    Db &db = t->db();
    // Rows of one order that disagree on an order-level value (the store), on the commission, or on both.
    const auto add = [&](const char *number, const QString &branch, const char *commission, bool paid) {
        OrderRow r { QString::fromLatin1(number), QStringLiteral("2027-01-05") };
        r.branch = branch;
        r.commission = commission;
        r.paid = paid;
        test::addOrderRow(db, r);
    };
    // Order 0006 disagrees on the store only, 0007 on the commission only (1, 3, 3), and 0008 on
    // both.
    add("202701050006", QStringLiteral("东门店"), "1", false);
    add("202701050006", QStringLiteral("西门店"), "1", false);
    add("202701050007", QStringLiteral("总部"), "1", true);
    add("202701050007", QStringLiteral("总部"), "3", true);
    add("202701050007", QStringLiteral("总部"), "3", true);
    add("202701050008", QStringLiteral("总部"), "2", false);
    add("202701050008", QStringLiteral("东门店"), "4", false);
    ASSERT_EQ(test::summaryDifferences(db), "");

    BoardFilter all;
    BoardFilter east;
    east.oneBranch = true;
    east.branch = QStringLiteral("东门店");
    BoardFilter paid;
    paid.status = OrderStatus::PaidNotDispatched;
    BoardFilter range;
    range.today = false;
    range.from = kDay;
    range.to = kDay.addDays(1);
    const std::pair<const char *, BoardFilter> filters[]
        = { { "all", all }, { "one branch", east }, { "a status", paid }, { "a range", range } };
    // Every filter in both commission modes, with and without the status filter, must give the
    // same rows as grouping 产品销售开票 directly, and the list must stay in order-number order.
    for (const auto &[what, f] : filters) {
        for (const bool perItem : { true, false }) {
            for (const bool withStatus : { true, false }) {
                const Rows shown
                    = board->orderList(f, kDay, perItem ? QStringLiteral("菜品") : QStringLiteral("次数"), withStatus);
                EXPECT_EQ(asText(shown), asText(groupedFromRows(db, f, kDay, perItem, withStatus)))
                    << what << (perItem ? " 菜品" : " 次数") << (withStatus ? " with status" : "");
                // Stable-sorting a copy and comparing it proves the numbers were already in
                // nondecreasing order.
                EXPECT_EQ(numbers(shown), [&] {
                    QStringList sorted = numbers(shown);
                    std::stable_sort(sorted.begin(), sorted.end());
                    return sorted;
                }()) << "in number order";
            }
        }
    }
    // The counters count each order once however many groups it has.
    const TodayCounters c = board->counters(kDay, QString());
    // The five seeded orders plus 0006 to 0008 make 8; at 东门店 there are 0001, 0004, and 0006 and
    // 0008, each of which has a row there.
    EXPECT_EQ(c.orders, 8);
    EXPECT_EQ(board->counters(kDay, QStringLiteral("东门店")).orders, 4);
}

TEST_P(BoardServiceTest, ABranchSignalIsTakenByOneWorkstation)
{
    // One pending signal for 东门店: the first workstation to consume it gets true and the second
    // finds it already taken, while a store with no signal gives false.
    t->db().exec(QStringLiteral("insert into 小区域订单 (小区域) values ('东门店')"));
    auto second = t->openAnother();
    BoardService other(*second);
    const bool first = board->consumeBranchSignal(QStringLiteral("东门店"));
    const bool again = other.consumeBranchSignal(QStringLiteral("东门店"));
    EXPECT_TRUE(first);
    EXPECT_FALSE(again);
    EXPECT_FALSE(board->consumeBranchSignal(QStringLiteral("西门店")));
}

// Runs each test once per back end in allBackends, naming each run by backendName.
INSTANTIATE_TEST_SUITE_P(
    Backends, BoardServiceTest, testing::ValuesIn(verdalo::test::allBackends()), verdalo::test::backendName);
