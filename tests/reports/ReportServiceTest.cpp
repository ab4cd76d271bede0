/*
 * Exercises ReportService's sales, summary, commission, signed-bill and export queries, and
 * TimeSlotStats, on every backend against a freshly created main schema. Each parameterized test
 * builds its own rows, through the helper add or raw SQL, then checks counts, Money units and
 * percentage text traced from those rows. The sales tests check one query against another: line
 * lists against totals, order lists against satisfaction counts, and keyset pages against the
 * unpaged lists. For the same SalesFilter, every one of these results has to agree. Time-slot
 * counting also uses a separate SQLite database in the local role, which holds the slot
 * definitions and receives the stored counts.
 */
#include "reports/ReportService.h"

#include "core/BusinessDate.h"
#include "core/TextHelpers.h"
#include "data/Schema.h"
#include "orders/OrderSummary.h"
#include "reports/TimeSlotStats.h"
#include "spreadsheet/Spreadsheet.h"
#include "support/ReportLines.h"
#include "support/TestDatabase.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace verdalo;
using verdalo::test::add;
using verdalo::test::Line;
using verdalo::test::TestDatabase;

namespace {

// Collects one column's text from each row, in the rows' order, so that a list's contents and
// order can be compared in a single assertion.
QStringList texts(const Rows &rows, const char *column)
{
    QStringList out;
    for (const Row &r : rows)
        out.append(r.text(S(column)));
    return out;
}

} // namespace

class ReportServiceTest : public testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        t = std::make_unique<TestDatabase>(GetParam());
        VERDALO_REQUIRE_BACKEND(*t);
        schema::create(t->db(), DbRole::Main);
        // The service is built only after the schema exists, on the same connection the tests
        // fill.
        svc = std::make_unique<ReportService>(t->db());
    }
    Db &db() { return t->db(); }

    // Ten orders of 5 March, one line each: six "非常满意", three "基本满意", one without feedback.
    void tenRatedOrders()
    {
        for (int i = 1; i <= 10; ++i) {
            // arg(i, 2, 10, '0') pads the counter to two digits, so i = 7 gives 202703050007; all
            // ten numbers have the same length and sort by their counter.
            Line l { QStringLiteral("2027030500%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("2027-03-05") };
            l.feedback = i <= 6 ? S("非常满意") : i <= 9 ? S("基本满意") : QString();
            // Odd counters (1, 3, 5, 7, 9) go to 张三 and even ones to 李四; later counts by worker
            // rely on this split.
            l.worker = i % 2 ? S("张三") : S("李四");
            add(db(), l);
        }
    }

    std::unique_ptr<TestDatabase> t;
    std::unique_ptr<ReportService> svc;
};

TEST_P(ReportServiceTest, SalesQueryWithoutFiltersListsEveryLineAndRatesSatisfaction)
{
    tenRatedOrders();
    // A second line for one order and a line of another year: both listed when nothing is ticked.
    Line second { QStringLiteral("202703050001"), QStringLiteral("2027-03-05"), S("萝卜") };
    second.feedback = S("非常满意");
    add(db(), second);
    add(db(), Line { QStringLiteral("201901010001"), QStringLiteral("2019-01-01") });
    SalesFilter none;
    // 12 lines: the ten, the second line of order 0001, and the line from another year.
    EXPECT_EQ(svc->salesLines(none).size(), 12u);
    const Rows orders = svc->salesOrders(none);
    // 11 orders: the two lines of order 0001 fold into one, and the other year's order is added.
    EXPECT_EQ(orders.size(), 11u);
    // The order's total once, not once per line.
    EXPECT_EQ(orders.front().money(S("应付货款")).units(), 10 * Money::kScale);

    SalesFilter march;
    march.byDate = true;
    march.from = QDate(2027, 3, 1);
    march.to = QDate(2027, 3, 31);
    const int n = static_cast<int>(svc->salesOrders(march).size());
    ASSERT_EQ(n, 10);
    // The rates divide by n, the order count the caller passes in, so 6 of 10 reads 60.00% and 3
    // of 10 reads 30.00%.
    const SatisfactionRates r = svc->satisfaction(march, n);
    EXPECT_EQ(r.counts, (std::array<int, 3> { 6, 3, 0 }));
    // The three need not add up to 100: the order without feedback counts in none.
    EXPECT_EQ(r.text(), S("满意程度：非常满意：60.00% 基本满意：30.00% 不满意：0.00%"));

    SalesFilter nothing = march;
    nothing.byArea = true;
    nothing.area = S("没有这个区域");
    EXPECT_TRUE(svc->salesLines(nothing).empty());
    // With no matching order the count passed is 0, and the text is the no-data message rather
    // than percentages.
    EXPECT_EQ(svc->satisfaction(nothing, 0).text(), S("没有符合条件的数据！！"));
    // An end before the start is an empty period, not an error.
    SalesFilter backwards = march;
    backwards.from = QDate(2027, 3, 31);
    backwards.to = QDate(2027, 3, 1);
    EXPECT_TRUE(svc->salesOrders(backwards).empty());
}

TEST_P(ReportServiceTest, SatisfactionFilterLeavesTheOtherLevelsAtNought)
{
    tenRatedOrders();
    // One extra order on the 6th rated 不满意, so that level has one order to find.
    add(db(),
        Line { QStringLiteral("202703060001"), QStringLiteral("2027-03-06"), S("白菜"), 1, 0, S("张三"), S("城东"),
            S("蔬菜"), S("不满意") });
    const struct
    {
        const char *level;
        int orders;
        std::array<int, 3> counts;
        const char *text;
    } cases[] = {
        { "不满意", 1, { 0, 0, 1 }, "满意程度：非常满意：0.00% 基本满意：0.00% 不满意：100.00%" },
        { "基本满意", 3, { 0, 3, 0 }, "满意程度：非常满意：0.00% 基本满意：100.00% 不满意：0.00%" },
    };
    for (const auto &c : cases) {
        SalesFilter f;
        f.bySatisfaction = true;
        f.satisfaction = S(c.level);
        // n comes from the filtered order list, so the chosen level is counted over itself: 1 of 1
        // and 3 of 3 both give 100.00%, and the other levels give 0.
        const int n = static_cast<int>(svc->salesOrders(f).size());
        EXPECT_EQ(n, c.orders) << c.level;
        const SatisfactionRates r = svc->satisfaction(f, n);
        EXPECT_EQ(r.counts, c.counts) << c.level;
        EXPECT_EQ(r.text(), S(c.text));
    }
    // Worker and satisfaction together: 张三 has the odd orders, three of them rated "非常满意".
    SalesFilter f;
    f.byWorker = true;
    f.worker = S("张三");
    f.bySatisfaction = true;
    f.satisfaction = S("非常满意");
    // Orders 1, 3 and 5 are 张三's and rated 非常满意; each has one line, so lines and orders agree at
    // 3.
    EXPECT_EQ(svc->salesOrders(f).size(), 3u);
    EXPECT_EQ(svc->salesLines(f).size(), 3u);
}

TEST_P(ReportServiceTest, SalesTotalsAndPagesCoverEveryListedLineOnce)
{
    tenRatedOrders();
    // Written out of date order, so that a day's order and the order of writing differ; one order of two lines,
    // one line of April, and a line without a date that only the unfiltered query lists.
    Line late { QStringLiteral("202703090001"), QStringLiteral("2027-03-09"), S("萝卜"), 2, 1.5, S("李四") };
    late.feedback = S("基本满意");
    add(db(), late);
    for (const char *item : { "土豆", "鸡蛋" }) {
        Line early { QStringLiteral("202703010001"), QStringLiteral("2027-03-01"), S(item), 3, 0.5 };
        early.feedback = S("不满意");
        add(db(), early);
    }
    add(db(), Line { QStringLiteral("202704010001"), QStringLiteral("2027-04-01"), S("白菜"), 4, 2 });
    // Inserted by raw SQL with no date, worker or feedback, so only a filter that ticks nothing
    // lists it. In all that makes 15 lines: the ten, one late line, two early lines, the April
    // line and this one.
    db().exec(S("insert into 产品销售开票 (单据编号,产品名称,数量,应付货款,提成) values ('X1','散装',1,5,0)"));

    const auto march = [] {
        SalesFilter f;
        f.byDate = true;
        f.from = QDate(2027, 3, 1);
        f.to = QDate(2027, 3, 31);
        return f;
    };
    SalesFilter worker = march();
    worker.byWorker = true;
    worker.worker = S("张三");
    SalesFilter content = march();
    content.bySatisfaction = true;
    content.satisfaction = S("非常满意");
    SalesFilter backwards = march();
    std::swap(backwards.from, backwards.to);
    // March drops the April and undated lines (13). 张三 in March has his five of the ten plus the
    // two lines of 1 March (7), because the 9 March line is 李四's. 非常满意 in March is the first six
    // of the ten (6).
    const struct
    {
        const char *name;
        SalesFilter filter;
        size_t lines;
    } cases[] = {
        { "none", SalesFilter {}, 15 },
        { "march", march(), 13 },
        { "worker", worker, 7 },
        { "content", content, 6 },
        { "backwards", backwards, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Rows all = svc->salesLines(c.filter);
        // Everything below is compared with this listing, so a wrong count stops the case at once.
        ASSERT_EQ(all.size(), c.lines);
        // The totals are every listed line's, summed by the one statement.
        Money quantity, amount, commission;
        QSet<QString> orders;
        for (const Row &r : all) {
            quantity = quantity + r.money(S("数量"));
            amount = amount + r.money(S("应付货款"));
            commission = commission + r.money(S("提成"));
            // The distinct order numbers among the listed lines: the order count salesTotals must
            // report.
            orders.insert(r.text(S("单据编号")));
        }
        const SalesTotals t = svc->salesTotals(c.filter);
        EXPECT_EQ(t.lines, static_cast<qint64>(all.size()));
        EXPECT_EQ(t.quantity.units(), quantity.units());
        EXPECT_EQ(t.amount.units(), amount.units());
        EXPECT_EQ(t.commission.units(), commission.units());
        EXPECT_EQ(t.rates.orders, orders.size());
        // The orders and their satisfaction as the order page counts them.
        const int n = static_cast<int>(svc->salesOrders(c.filter).size());
        EXPECT_EQ(t.rates.orders, n);
        EXPECT_EQ(t.rates.counts, svc->satisfaction(c.filter, n).counts);

        // Pages of one (every order split between pages) and of three: every line once, in the order of the keys.
        const QStringList keys = ReportService::salesLinesKeys(c.filter);
        // True when key tuple a comes strictly after b. Keys are compared in turn and the first
        // that differs decides: id as a number, every other key as text. Equal tuples give false,
        // so a row served twice fails the check.
        const auto ascending = [&](const QVariantList &a, const QVariantList &b) {
            for (qsizetype i = 0; i < keys.size(); ++i) {
                if (a[i] == b[i])
                    continue;
                return keys[i] == QStringLiteral("id") ? a[i].toLongLong() > b[i].toLongLong()
                                                       : a[i].toString() > b[i].toString();
            }
            return false;
        };
        // The listed lines' ids, sorted, to be matched by the paged ids; the match fails on any
        // missing or repeated line.
        std::vector<qint64> expected;
        for (const Row &r : all)
            expected.push_back(r.toLongLong(S("id")));
        std::sort(expected.begin(), expected.end());
        for (const int pageSize : { 1, 3 }) {
            std::vector<qint64> paged;
            QVariantList previous;
            // Capped at 20 pages. The largest case, 15 lines at one per page, needs 15 pages plus
            // an empty 16th that ends the loop.
            for (int page = 0; page < 20; ++page) {
                // Each call continues after the key values in previous, the last row already seen;
                // an empty list asks for the first page.
                const Rows rows = svc->salesLinesPage(c.filter, previous, pageSize);
                ASSERT_LE(rows.size(), static_cast<size_t>(pageSize));
                if (rows.empty())
                    break;
                for (const Row &r : rows) {
                    paged.push_back(r.toLongLong(S("id")));
                    QVariantList current;
                    for (const QString &k : keys)
                        current.append(r.value(k));
                    // previous carries over between pages, so each page's first row is checked
                    // against the last row of the page before.
                    if (!previous.isEmpty()) {
                        EXPECT_TRUE(ascending(current, previous)) << pageSize << " " << paged.back();
                    }
                    previous = current;
                }
            }
            // Sorting before the comparison makes this a check that each line appears exactly
            // once; the comparator above has already checked the order.
            std::sort(paged.begin(), paged.end());
            EXPECT_EQ(paged, expected) << pageSize;
        }

        // The order page the same way: every order once, and its footer's amount each order's total once.
        const Rows orderRows = svc->salesOrders(c.filter);
        QStringList expectedOrders;
        Money orderAmount;
        for (const Row &r : orderRows) {
            expectedOrders.append(r.text(S("单据编号")));
            orderAmount = orderAmount + r.money(S("应付货款"));
        }
        expectedOrders.sort();
        // salesOrdersAmount comes from its own query. Comparing units catches an order whose total
        // is added once per line, such as the two-line order of 1 March.
        EXPECT_EQ(svc->salesOrdersAmount(c.filter).units(), orderAmount.units());
        const QStringList orderKeys = ReportService::salesOrdersKeys(c.filter);
        for (const int pageSize : { 1, 3 }) {
            QStringList pagedOrders;
            QVariantList after;
            for (int page = 0; page < 20; ++page) {
                const Rows rows = svc->salesOrdersPage(c.filter, after, pageSize);
                if (rows.empty())
                    break;
                for (const Row &r : rows)
                    pagedOrders.append(r.text(S("单据编号")));
                // The cursor is rebuilt from the page's last row only, using the order keys rather
                // than the line keys.
                after.clear();
                for (const QString &k : orderKeys)
                    after.append(rows.back().value(k));
            }
            QStringList sortedOrders = pagedOrders;
            sortedOrders.sort();
            EXPECT_EQ(sortedOrders, expectedOrders) << pageSize;
            // In the keys' order (a number starts with its day here, so by number).
            EXPECT_EQ(pagedOrders, sortedOrders) << pageSize;
        }
    }
}

TEST(ReportDurationTest, DeliveryMinutesReadAsMinutesAndSeconds)
{
    // 64/60 minutes is 64 seconds, so 1分04秒. 75.5 minutes passes the hour and becomes 1 hour, 15
    // minutes, 30 seconds. The text form also rounds to 64 seconds. A negative value keeps its
    // sign before the minutes. A null QVariant and a null QString both give empty text.
    const struct
    {
        QVariant minutes;
        const char *text;
    } cases[] = {
        { 64.0 / 60.0, "1分04秒" },
        { 2.5, "2分30秒" },
        { 0.0, "0分00秒" },
        { 75.5, "1小时15分30秒" },
        { QStringLiteral("1.06666666666667"), "1分04秒" }, // as the text a server may hand back
        { -0.5, "-0分30秒" },
        { QVariant(), "" },
        { QString(), "" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReportService::durationText(c.minutes), QString::fromUtf8(c.text))
            << c.minutes.toString().toStdString();
}

TEST_P(ReportServiceTest, ItemAndCategoryTotalsStopAtTheEndDate)
{
    // 白菜 has 2 on the 1st and 0.5 on the 31st, 萝卜 has 3 on the 31st; the 100 of 萝卜 in April must
    // be left out.
    add(db(), Line { QStringLiteral("202703010001"), QStringLiteral("2027-03-01"), S("白菜"), 2 });
    add(db(),
        Line { QStringLiteral("202703310001"), QStringLiteral("2027-03-31"), S("萝卜"), 3, 0, S("张三"), S("城东"),
            S("根茎") });
    add(db(), Line { QStringLiteral("202703310001"), QStringLiteral("2027-03-31"), S("白菜"), 0.5 });
    add(db(),
        Line { QStringLiteral("202704010001"), QStringLiteral("2027-04-01"), S("萝卜"), 100, 0, S("张三"), S("城东"),
            S("根茎") });
    const QDate from(2027, 3, 1), to(2027, 3, 31);
    const Rows items = svc->itemSummary(from, to);
    // 萝卜 with 3, then 白菜 with 2 + 0.5 = 2.5: lines on the end date count, and one item's lines are
    // summed.
    EXPECT_EQ(texts(items, "产品名称"), (QStringList { S("萝卜"), S("白菜") }));
    EXPECT_DOUBLE_EQ(items[0].toDouble(S("数量")), 3);
    EXPECT_DOUBLE_EQ(items[1].toDouble(S("数量")), 2.5);
    const Rows categories = svc->categorySummary(from, to);
    // 根茎 comes from the 萝卜 line and 蔬菜 from the 白菜 lines.
    EXPECT_EQ(texts(categories, "菜品种类"), (QStringList { S("根茎"), S("蔬菜") }));
    // Swapped bounds give an empty summary, not the reversed period.
    EXPECT_TRUE(svc->itemSummary(to, from).empty());
}

TEST_P(ReportServiceTest, CommissionOfMarchCountsMarchOnlyInBothModes)
{
    // 张三: an order of five lines on 1 March, one on 31 March, one on 1 April; 李四 only in April.
    for (int i = 0; i < 5; ++i) {
        // Five lines of one order, each with quantity 1 and commission 1.5.
        add(db(), Line { QStringLiteral("202703010001"), QStringLiteral("2027-03-01"), S("白菜"), 1, 1.5 });
    }
    add(db(), Line { QStringLiteral("202703310001"), QStringLiteral("2027-03-31"), S("白菜"), 2, 1.5 });
    add(db(), Line { QStringLiteral("202704010001"), QStringLiteral("2027-04-01"), S("白菜"), 1, 1.5 });
    add(db(), Line { QStringLiteral("202704010002"), QStringLiteral("2027-04-01"), S("白菜"), 1, 1.5, S("李四") });
    const QDate from(2027, 3, 1), to(2027, 3, 31);
    Money perTrip;
    ASSERT_TRUE(Money::parse(QStringLiteral("3.5"), &perTrip));

    const Rows byItem = svc->commission(CommissionMode::PerItem, from, to, perTrip);
    ASSERT_EQ(texts(byItem, "配送工"), QStringList { S("张三") });
    // Only March is summed: quantity 5 × 1 + 2 = 7 and commission 6 × 1.5 = 9. Both workers' April
    // lines are dropped, so 李四 gets no row.
    EXPECT_DOUBLE_EQ(byItem[0].toDouble(S("总数量")), 7);
    EXPECT_EQ(byItem[0].money(S("总提成")).units(), 9 * Money::kScale);

    // Five lines of one order are one trip.
    const Rows byTrip = svc->commission(CommissionMode::PerTrip, from, to, perTrip);
    ASSERT_EQ(texts(byTrip, "配送工"), QStringList { S("张三") });
    // Each distinct order is one trip: two March orders, paid 2 × 3.5 = 7 at the rate parsed
    // above.
    EXPECT_EQ(byTrip[0].toInt(QStringLiteral("cc")), 2);
    EXPECT_EQ(byTrip[0].money(QStringLiteral("dd")).units(), 7 * Money::kScale);
    // CommissionMode::None lists nobody.
    EXPECT_TRUE(svc->commission(CommissionMode::None, from, to, perTrip).empty());

    const CommissionDetail d = svc->commissionDetail(S("张三"), from, to, perTrip);
    // The detail lists all six March lines but counts only the two trips.
    EXPECT_EQ(d.lines.size(), 6u);
    EXPECT_EQ(d.trips, 2);
    EXPECT_EQ(d.tripCommission.units(), 7 * Money::kScale);
    // A worker without orders in the period: nothing listed, no trip, no commission.
    const CommissionDetail none = svc->commissionDetail(S("李四"), from, to, perTrip);
    EXPECT_TRUE(none.lines.empty());
    EXPECT_EQ(none.trips, 0);
    EXPECT_TRUE(none.tripCommission.isZero());
}

TEST_P(ReportServiceTest, SignedBillsOnlyAndTheirLines)
{
    // Orders 1 and 4 are signed bills (王大成 and 李小红), 2 and 3 paid otherwise; two lines each.
    const char *payments[] = { "签单", "现金", "帐户", "签单" };
    for (int i = 0; i < 4; ++i) {
        // arg(i + 1) appends one digit, so the numbers run from 202703050001 to 202703050004.
        Line l { QStringLiteral("20270305000%1").arg(i + 1), QStringLiteral("2027-03-05") };
        l.payment = S(payments[i]);
        l.customer = i == 0 ? S("王大成") : S("李小红");
        add(db(), l);
        l.item = S("萝卜");
        l.quantity = 2;
        // The same Line is added again as a 萝卜 line with quantity 2, giving each order two lines.
        add(db(), l);
    }
    // A signed order whose three lines carry different commissions is still one bill, with its total once.
    for (const double commission : { 0.5, 1.0, 1.5 }) {
        Line l { QStringLiteral("202703050005"), QStringLiteral("2027-03-05") };
        l.payment = S("签单");
        l.customer = S("赵六");
        l.commission = commission;
        l.total = 30;
        add(db(), l);
    }
    SignedBillFilter all;
    const Rows bills = svc->signedBills(all);
    // Three bills: orders 1 and 4 paid 签单, and order 5; orders 2 and 3 are dropped by their
    // payment.
    ASSERT_EQ(bills.size(), 3u);
    for (const Row &r : bills) {
        const bool threeLines = r.text(S("单据编号")) == S("202703050005");
        // 份数 sums quantity over the bill's lines; it is 3 both for the two-line bills and for the
        // three-line one.
        EXPECT_DOUBLE_EQ(r.toDouble(S("份数")), 3);
        EXPECT_EQ(svc->orderLines(r.text(S("单据编号"))).size(), threeLines ? 3u : 2u);
        // The order total counts once per bill even though every line carries it: 10.00 for the
        // two-line bills and 30.00 for order 5. Commissions differ per line and are summed: 0.5 +
        // 1.0 + 1.5 = 3.00.
        EXPECT_EQ(r.money(S("应付货款")).toString(2), threeLines ? S("30.00") : S("10.00"));
        if (threeLines) {
            EXPECT_EQ(r.money(S("提成")).toString(2), S("3.00"));
        }
    }
    SignedBillFilter byName;
    byName.byName = true;
    // One character matches inside a name: 大 finds 王大成 but not 李小红 or 赵六.
    byName.name = S("大");
    EXPECT_EQ(svc->signedBills(byName).size(), 1u);
    // A name with the pattern's own characters is matched as typed, not as a pattern.
    byName.name = QStringLiteral("%' or '1'='1");
    // The quote and percent characters are compared as literal text, so no bill matches.
    EXPECT_TRUE(svc->signedBills(byName).empty());
    SignedBillFilter otherDay;
    otherDay.byDate = true;
    otherDay.from = otherDay.to = QDate(2027, 3, 6);
    EXPECT_TRUE(svc->signedBills(otherDay).empty());
}

TEST_P(ReportServiceTest, ExportWritesTheListedLinesWithoutTheLastColumn)
{
    tenRatedOrders();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("菜品统计.xlsx"));
    SalesFilter f;
    f.byWorker = true;
    f.worker = S("李四");
    QString error;
    ASSERT_TRUE(svc->exportSalesLines(path, f, &error)) << error.toStdString();
    SheetData sheet;
    ASSERT_TRUE(readFirstSheet(path, &sheet, &error)) << error.toStdString();
    // 李四 has orders 2, 4, 6, 8 and 10, so the sheet holds a header and five rows.
    ASSERT_EQ(sheet.rowCount(), 6u);
    const QStringList header = sheet.row(0);
    const QStringList all = db().columnsOf(QStringLiteral("select * from 产品销售开票"));
    // columnsOf gives the names of select * in table order; the header must match them, without
    // the final column.
    EXPECT_EQ(header, all.mid(0, all.size() - 1));
    EXPECT_EQ(sheet.cell(1, header.indexOf(S("配送工"))), S("李四"));
    // A path through folders that do not exist makes the export fail and fills in the error text.
    EXPECT_FALSE(svc->exportSalesLines(dir.filePath(QStringLiteral("没有/这个/目录.xlsx")), f, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_P(ReportServiceTest, TimeSlotsCountBoundaryLinesInBothSlotsAndKeepTheCounts)
{
    // Slot definitions live in a separate SQLite database in the local role; the lines stay in the
    // backend under test.
    TestDatabase local(Backend::Sqlite);
    schema::create(local.db(), DbRole::Local);
    // Existing slots are cleared and two hour-long slots written with a count of 7, which the
    // counting must replace.
    local.db().exec(QStringLiteral("delete from 送餐时间统计临时表"));
    for (const auto &[a, b] : { std::pair { "08:00:00", "09:00:00" }, std::pair { "09:00:00", "10:00:00" } }) {
        local.db().exec(QStringLiteral("insert into 送餐时间统计临时表 (时间段1,时间段2,数量) values (:a,:b,7)"),
            { { QStringLiteral("a"), QString::fromLatin1(a) }, { QStringLiteral("b"), QString::fromLatin1(b) } });
    }
    struct L
    {
        const char *delivery;
        const char *worker;
        const char *date;
    };
    int n = 0;
    for (const L &l : { L { "08:30:00", "张三", "2027-03-05" }, L { "09:00:00", "张三", "2027-03-05" },
             L { "09:30:00", "", "2027-03-05" }, L { "09:45:00", nullptr, "2027-03-05" },
             L { "10:00:01", "张三", "2027-03-05" }, L { "08:10:00", "张三", "2027-04-01" } }) {
        Line line { QStringLiteral("2027030500%1").arg(++n), QString::fromLatin1(l.date) };
        line.deliveryTime = QString::fromLatin1(l.delivery);
        // The order time is set to the delivery time, so the order-time counts below see the same
        // six times.
        line.time = QString::fromLatin1(l.delivery);
        add(db(), line);
        // An empty worker is written as an empty string and a null pointer as a NULL string,
        // giving the no-worker filter one line of each.
        if (!l.worker || !*l.worker) {
            db().exec(QStringLiteral("update 产品销售开票 set 配送工=:w where 单据编号=:no"),
                { { QStringLiteral("w"), l.worker ? QVariant(QString()) : QVariant(QMetaType(QMetaType::QString)) },
                    { QStringLiteral("no"), line.number } });
        }
    }
    TimeSlotStats stats(db(), local.db(), TimeSlotStats::Kind::DeliveryTime);
    const auto counts = [](const std::vector<TimeSlotStats::Slot> &slotList) {
        std::vector<qint64> out;
        for (const auto &s : slotList)
            out.push_back(s.count);
        return out;
    };
    // Nothing ticked: every line in a slot; 09:00:00 in both.
    TimeSlotStats::Filter none;
    // Slot one takes 08:30, 09:00 and the April 08:10. Slot two takes 09:00, 09:30 and 09:45.
    // 10:00:01 falls in neither.
    EXPECT_EQ(counts(stats.count(none)), (std::vector<qint64> { 3, 3 }));
    // The slots read back carry 3 and 3, not the 7s written above, so count() has written its
    // result into the local table.
    const std::vector<TimeSlotStats::Slot> kept = stats.stored();
    EXPECT_EQ(counts(kept), (std::vector<qint64> { 3, 3 }));
    EXPECT_EQ(kept[0].label(), QStringLiteral("08:00:00-09:00:00"));

    TimeSlotStats::Filter f;
    f.byDate = true;
    f.from = f.to = QDate(2027, 3, 5);
    f.byWorker = true; // ticked without a worker: the lines without one, empty or never set
    // Only the 09:30 and 09:45 lines lack a worker, and both are in slot two: 0 and 2.
    EXPECT_EQ(counts(stats.count(f)), (std::vector<qint64> { 0, 2 }));
    f.worker = S("张三");
    // 张三's lines that day: 08:30 and 09:00 in slot one, 09:00 again in slot two; 10:00:01 falls
    // outside both.
    EXPECT_EQ(counts(stats.count(f)), (std::vector<qint64> { 2, 1 }));
    f.byArea = true;
    f.area = S("城西");
    // No line is in 城西, so every slot reads 0, yet the slots are still returned.
    EXPECT_EQ(counts(stats.count(f)), (std::vector<qint64> { 0, 0 }));

    // The order-time window reads its own slots (one per hour on a new workstation) and the order time.
    TimeSlotStats orderTimes(db(), local.db(), TimeSlotStats::Kind::OrderTime);
    const auto hours = orderTimes.count({});
    ASSERT_EQ(hours.size(), 24u);
    // With no date ticked, hour 8 holds 08:30 and the April 08:10, and hour 9 the three lines from
    // 09:00 to 09:45.
    EXPECT_EQ(hours[8].count, 2);
    EXPECT_EQ(hours[9].count, 3);
    // No slot rows: nothing counted, nothing to show.
    local.db().exec(QStringLiteral("delete from 点餐时间统计临时表"));
    // With no slot rows the result is an empty list, not a list of zero counts.
    EXPECT_TRUE(orderTimes.count({}).empty());
}

// Every TEST_P above runs once for each backend in allBackends, named by backendName.
INSTANTIATE_TEST_SUITE_P(
    Backends, ReportServiceTest, testing::ValuesIn(verdalo::test::allBackends()), verdalo::test::backendName);
