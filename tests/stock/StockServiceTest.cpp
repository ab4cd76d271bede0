/*
 * Tests StockService once per backend. Each case gets a fresh database with the main schema, a
 * service driven by a fixed clock, and a few catalogue items. It then saves stock-in or stock-out
 * documents and checks numbering, catalogue stock, listings, refusals, deletions and branch stock,
 * partly by querying the tables directly. The fixture's clock can be moved between saves, so
 * numbering by day is controlled from the test. The last case gives each of two threads its own
 * connection and service, and checks that concurrent saves get distinct numbers.
 */
#include "stock/StockService.h"

#include "core/TextHelpers.h"
#include "data/Schema.h"
#include "support/TestDatabase.h"

#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <thread>

using namespace verdalo;
using verdalo::test::TestDatabase;

namespace {

// Every expected number embeds this date as 20261213 unless a test moves the clock.
const QDateTime kNoon(QDate(2026, 12, 13), QTime(12, 0));

// Builds a document dated the same day as kNoon, entered by admin with the administrator role,
// which stock-outs accept. The number fields keep their defaults, so save assigns the number
// itself.
StockDocument document(StockKind kind, std::vector<StockLine> lines)
{
    StockDocument d;
    d.kind = kind;
    d.date = QStringLiteral("2026-12-13");
    d.employee = QStringLiteral("admin");
    d.role = S("管理员");
    d.lines = std::move(lines);
    return d;
}

} // namespace

class StockTest : public testing::TestWithParam<Backend>
{
protected:
    // Order matters: the schema is built only after the backend check, and the service is built on
    // that schema. The service holds the fixture's clock, so clock.set in a test changes what it
    // sees.
    void SetUp() override
    {
        t = std::make_unique<TestDatabase>(GetParam());
        VERDALO_REQUIRE_BACKEND(*t);
        schema::create(db(), DbRole::Main);
        svc = std::make_unique<StockService>(db(), clock);
    }
    Db &db() { return t->db(); }
    // Inserts only a name and a stock figure; the same name added twice gives two catalogue rows.
    void addItem(const QString &name, double stock)
    {
        db().exec(QStringLiteral("insert into 菜单表 (名称, 当前库存) values (:n, :s)"),
            { { QStringLiteral("n"), name }, { QStringLiteral("s"), stock } });
    }
    double stockOf(const QString &name)
    {
        return db()
            .scalar(QStringLiteral("select 当前库存 from 菜单表 where 名称=:n"), { { QStringLiteral("n"), name } })
            .toDouble();
    }
    // The table name is spliced into the SQL text, not bound, so pass only fixed table names.
    int count(const QString &table)
    {
        return db().scalar(QStringLiteral("select count(*) from %1").arg(table)).toInt();
    }
    // Saves one line with cost 1 and the given quantity. A refusal counts as a non-fatal failure,
    // and the number the service assigned is returned.
    QString saveUntyped(StockKind kind, const char *item = "白菜", const char *quantity = "1")
    {
        const StockSaveResult r = svc->save(document(kind, { { S(item), QStringLiteral("1"), S(quantity) } }));
        EXPECT_TRUE(r.saved) << r.message.toStdString();
        return r.number;
    }

    // Declared before svc, so it is destroyed after the service that refers to it.
    FixedClock clock { kNoon };
    std::unique_ptr<TestDatabase> t;
    std::unique_ptr<StockService> svc;
};

TEST_P(StockTest, NumbersCountPerDayAndKind)
{
    addItem(S("白菜"), 0);
    // Format: prefix, yyyyMMdd of the clock, then a two-digit day counter.
    EXPECT_EQ(svc->proposeNumber(StockKind::In), QStringLiteral("JH2026121301"));
    EXPECT_EQ(saveUntyped(StockKind::In), QStringLiteral("JH2026121301"));
    // The first stock-out of the day starts at 01 whatever stock-in numbers exist.
    EXPECT_EQ(svc->proposeNumber(StockKind::Out), QStringLiteral("TH2026121301"));
    EXPECT_EQ(saveUntyped(StockKind::Out), QStringLiteral("TH2026121301"));
    // A stock-out in between with no higher counter: the stock-in goes on at 02.
    EXPECT_EQ(saveUntyped(StockKind::In), QStringLiteral("JH2026121302"));
    // Stock-outs overtaking it: the stock-in counter continues after theirs.
    EXPECT_EQ(saveUntyped(StockKind::Out), QStringLiteral("TH2026121302"));
    EXPECT_EQ(saveUntyped(StockKind::Out), QStringLiteral("TH2026121303"));
    // The stock-in counter takes the highest counter of either kind: after TH2026121303 comes
    // JH2026121304.
    EXPECT_EQ(saveUntyped(StockKind::In), QStringLiteral("JH2026121304"));
    // The auxiliary number is the document number without its two-letter prefix.
    EXPECT_EQ(
        db().scalar(QStringLiteral("select 货单辅助编号 from 采购进货主表 where 货单编号='JH2026121304'")).toString(),
        QStringLiteral("2026121304"));

    // A number typed on a stock-in that looks like the next stock-out's is skipped, not offered again.
    StockDocument typed = document(StockKind::In, { { S("白菜"), QStringLiteral("1"), QStringLiteral("1") } });
    typed.number = QStringLiteral("TH2026121304");
    typed.numberTyped = true;
    ASSERT_TRUE(svc->save(typed).saved);
    // The typed TH2026121304 on a stock-in counts for the stock-out sequence, so the next
    // stock-out is 05.
    EXPECT_EQ(saveUntyped(StockKind::Out), QStringLiteral("TH2026121305"));
    // Typed junk does not disturb the count.
    typed.number = QStringLiteral("JH20261213abc");
    ASSERT_TRUE(svc->save(typed).saved);
    // The counter ignores the unparsable number; the highest so far is TH2026121305, giving 06.
    EXPECT_EQ(svc->proposeNumber(StockKind::In), QStringLiteral("JH2026121306"));

    // The hundredth document of a day stays on its day instead of carrying into the date, and the next day
    // starts again at 01.
    typed.number = QStringLiteral("JH2026121399");
    ASSERT_TRUE(svc->save(typed).saved);
    // After 99 the counter grows to three digits (100) rather than turning 20261213 into 20261214.
    EXPECT_EQ(saveUntyped(StockKind::In), QStringLiteral("JH20261213100"));
    EXPECT_EQ(saveUntyped(StockKind::In), QStringLiteral("JH20261213101"));
    clock.set(kNoon.addDays(1));
    // A new date restarts both sequences at 01.
    EXPECT_EQ(saveUntyped(StockKind::In), QStringLiteral("JH2026121401"));
    EXPECT_EQ(saveUntyped(StockKind::Out), QStringLiteral("TH2026121401"));
}

TEST_P(StockTest, DocumentsMoveTheCatalogueStock)
{
    addItem(S("白菜"), 4);
    addItem(S("萝卜"), 0);
    StockDocument in = document(StockKind::In,
        { { S("白菜"), QStringLiteral("2.5"), QStringLiteral("10") },
            { S("萝卜"), QStringLiteral("2.5"), QStringLiteral("3") },
            { S("新品"), QStringLiteral("0"), QStringLiteral("5") } });
    in.supplier = S("东郊农场");
    in.remark = S("早班");
    const StockSaveResult r = svc->save(in);
    ASSERT_TRUE(r.saved) << r.message.toStdString();
    // 4 in stock plus 10 booked.
    EXPECT_DOUBLE_EQ(stockOf(S("白菜")), 14);
    EXPECT_DOUBLE_EQ(stockOf(S("萝卜")), 3);
    // An item missing from the catalogue comes in with what was booked, findable by its initials.
    EXPECT_DOUBLE_EQ(stockOf(S("新品")), 5);
    EXPECT_EQ(
        db().scalar(QStringLiteral("select 拼音 from 菜单表 where 名称=:n"), { { QStringLiteral("n"), S("新品") } })
            .toString(),
        QStringLiteral("xp"));

    const Rows lines = svc->documentLines(StockKind::In, r.number);
    ASSERT_EQ(lines.size(), 3u);
    // Money units are ten-thousandths: 7.5 is 75000.
    EXPECT_EQ(lines[1].money(S("金额")), Money::fromUnits(75000)) << "2.5 × 3";
    // 2.5 × 10 = 25, i.e. 250000 units.
    EXPECT_EQ(lines[0].money(S("金额")), Money::fromUnits(250000));
    EXPECT_EQ(lines[0].text(S("单据类型")), S("入库"));
    EXPECT_EQ(lines[0].text(S("填表日期")), QStringLiteral("2026-12-13"));
    EXPECT_EQ(StockService::lineAmount(QStringLiteral("2.5"), QStringLiteral("3")), Money::fromUnits(75000));
    // A non-numeric cost yields an empty result instead of an amount.
    EXPECT_FALSE(StockService::lineAmount(S("两元"), QStringLiteral("3")));

    StockDocument out = document(StockKind::Out, { { S("白菜"), QStringLiteral("1"), QStringLiteral("20") } });
    out.dueText = QStringLiteral("20");
    out.receivedText = QStringLiteral("18.5");
    // The store-keeper role is accepted for stock-outs as well as the administrator.
    out.role = S("库管员");
    const StockSaveResult o = svc->save(out);
    ASSERT_TRUE(o.saved) << o.message.toStdString();
    // Stock may go below zero.
    EXPECT_DOUBLE_EQ(stockOf(S("白菜")), -6);

    const Rows docsIn = svc->documents(StockKind::In, QStringLiteral("2026-12-01"), QStringLiteral("2026-12-31"));
    ASSERT_EQ(docsIn.size(), 1u);
    EXPECT_EQ(docsIn[0].text(S("供货商")), S("东郊农场"));
    EXPECT_EQ(docsIn[0].text(S("采购备注")), S("早班"));
    const Rows docsOut = svc->documents(StockKind::Out, QStringLiteral("2026-12-13"), QStringLiteral("2026-12-13"));
    ASSERT_EQ(docsOut.size(), 1u);
    EXPECT_EQ(docsOut[0].money(S("应收帐款")), Money::fromUnits(200000));
    EXPECT_EQ(docsOut[0].money(S("实收帐款")), Money::fromUnits(185000));
    EXPECT_EQ(docsOut[0].text(S("单据类型")), S("退货"));
    EXPECT_TRUE(svc->documents(StockKind::In, QStringLiteral("2026-12-14"), QStringLiteral("2026-12-31")).empty());
    EXPECT_EQ(svc->lines(StockKind::Out, QStringLiteral("2026-12-13"), QStringLiteral("2026-12-13")).size(), 1u);
    // The optional last argument filters the lines by item name.
    EXPECT_EQ(
        svc->lines(StockKind::In, QStringLiteral("2026-12-13"), QStringLiteral("2026-12-13"), S("萝卜")).size(), 1u);

    // The same lines booked again under the next number: the summary adds them up per item.
    ASSERT_TRUE(svc->save(in).saved);
    const Rows sum = svc->summary(QStringLiteral("2026-12-13"), QStringLiteral("2026-12-13"), S("萝卜"));
    ASSERT_EQ(sum.size(), 1u);
    // 萝卜 was booked twice at 3, so 6; 2.5 × 6 = 15, i.e. 150000 units.
    EXPECT_DOUBLE_EQ(sum[0].toDouble(S("总数量")), 6);
    EXPECT_EQ(sum[0].money(S("总金额")), Money::fromUnits(150000));
    // Three rows, one per distinct item: 白菜 gets no second row for appearing on both kinds.
    EXPECT_EQ(svc->summary(QStringLiteral("2026-12-13"), QStringLiteral("2026-12-13")).size(), 3u);
    EXPECT_TRUE(svc->filterNames().contains(S("萝卜")));
}

TEST_P(StockTest, BadInputIsRefusedAndNothingWritten)
{
    addItem(S("白菜"), 4);
    // This first save takes JH2026121301, so the typed-number cases below collide with it.
    ASSERT_EQ(saveUntyped(StockKind::In, "白菜", "1"), QStringLiteral("JH2026121301"));
    const auto line = [](const char *cost, const char *quantity) {
        return StockLine { S("白菜"), S(cost), S(quantity) };
    };
    struct Case
    {
        const char *what;
        StockDocument doc;
        const char *message;
    };
    std::vector<Case> cases;
    // The good first line is not applied either: the whole document is refused.
    cases.push_back({ "letters as cost", document(StockKind::In, { line("1", "1"), line("两元", "1") }),
        "白菜：单位成本必须是数字！！" });
    cases.push_back({ "empty cost", document(StockKind::In, { line("", "1") }), "白菜：单位成本必须是数字！！" });
    cases.push_back(
        { "negative cost", document(StockKind::Out, { line("-1", "1") }), "白菜：单位成本必须在0到99999.99之间！！" });
    cases.push_back(
        { "letters as quantity", document(StockKind::Out, { line("1", "三") }), "白菜：数量必须是数字！！" });
    // A quantity of only a space counts as empty.
    cases.push_back({ "empty quantity", document(StockKind::In, { line("1", " ") }), "白菜：数量必须是数字！！" });
    cases.push_back(
        { "zero quantity", document(StockKind::In, { line("1", "0") }), "白菜：数量必须大于0且不超过999999！！" });
    cases.push_back({ "no name", document(StockKind::In, { { QString(), S("1"), S("1") } }), "产品名称不能空！！" });
    cases.push_back({ "no lines", document(StockKind::In, {}), "请先添加产品！！" });
    cases.push_back({ "no lines either way", document(StockKind::Out, {}), "请先添加产品！！" });
    {
        StockDocument d = document(StockKind::In, { line("1", "1") });
        d.number = QStringLiteral("JH2026121301");
        d.numberTyped = true;
        cases.push_back({ "typed number that exists", d, "货单编号已经重复" });
        d.kind = StockKind::Out;
        cases.push_back({ "typed number that exists, stock-out", d, "货单编号已经重复" });
    }
    {
        StockDocument d = document(StockKind::Out, { line("1", "1") });
        d.role = S("收银员");
        cases.push_back({ "stock-out by a cashier", d, "只有管理员或者库管员才可以进行此项操作！！" });
        d.role = S("管理员");
        d.receivedText = S("十元");
        cases.push_back({ "received amount in words", d, "实收帐款必须是数字！！" });
    }
    // A refusal sets neither saved nor failed; failed is reserved for a database error.
    for (const Case &c : cases) {
        const StockSaveResult r = svc->save(c.doc);
        EXPECT_FALSE(r.saved) << c.what;
        EXPECT_FALSE(r.failed) << c.what;
        EXPECT_EQ(r.message, S(c.message)) << c.what;
    }
    EXPECT_EQ(count(S("采购进货主表")), 1);
    EXPECT_EQ(count(S("采购进货明细表")), 1);
    EXPECT_EQ(count(S("采购退货明细表")), 0);
    // Only the first save moved the stock: 4 + 1.
    EXPECT_DOUBLE_EQ(stockOf(S("白菜")), 5);
}

TEST_P(StockTest, AFailedStatementLeavesNoHalfWrittenDocument)
{
    addItem(S("白菜"), 4);
    // The lines cannot be written: the header and the stock of the lines before must not stay either.
    db().exec(QStringLiteral("drop table 采购进货明细表"));
    const StockSaveResult r
        = svc->save(document(StockKind::In, { { S("白菜"), QStringLiteral("1"), QStringLiteral("10") } }));
    EXPECT_FALSE(r.saved);
    EXPECT_TRUE(r.failed);
    EXPECT_FALSE(r.message.isEmpty());
    // No header row and the original stock 4 show that the whole save was undone.
    EXPECT_EQ(count(S("采购进货主表")), 0);
    EXPECT_DOUBLE_EQ(stockOf(S("白菜")), 4);
    // The connection is usable afterwards.
    EXPECT_EQ(saveUntyped(StockKind::Out), QStringLiteral("TH2026121301"));
}

TEST_P(StockTest, DeletingAStockInKeepsTheStockAndLogsOnce)
{
    addItem(S("白菜"), 4);
    addItem(S("萝卜"), 0);
    const QString first = saveUntyped(StockKind::In, "白菜", "10");
    const StockSaveResult second = svc->save(document(StockKind::In,
        { { S("白菜"), QStringLiteral("1"), QStringLiteral("1") },
            { S("萝卜"), QStringLiteral("1"), QStringLiteral("2") } }));
    ASSERT_TRUE(second.saved);
    // 4 + 10 + 1.
    ASSERT_DOUBLE_EQ(stockOf(S("白菜")), 15);

    clock.set(QDateTime(QDate(2026, 12, 13), QTime(15, 30, 5)));
    svc->deleteDocument(first, QStringLiteral("admin"));
    // Deleting a stock-in does not reverse what it added to the catalogue stock.
    EXPECT_DOUBLE_EQ(stockOf(S("白菜")), 15);
    EXPECT_TRUE(svc->documentLines(StockKind::In, first).empty());
    EXPECT_EQ(count(S("采购进货主表")), 1);
    const Rows log = db().rows(QStringLiteral("select * from 删除记录表"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text(S("删除类型")), S("删除入库单"));
    EXPECT_EQ(log[0].text(S("删除内容")), S("单号：") + first);
    EXPECT_EQ(log[0].text(S("删除时间")), QStringLiteral("2026-12-13 15:30:05"));
    EXPECT_EQ(log[0].text(S("删除人")), QStringLiteral("admin"));
    // Deleting it again (another workstation was first) logs nothing more.
    svc->deleteDocument(first, QStringLiteral("admin"));
    EXPECT_EQ(count(S("删除记录表")), 1);

    // One line of the other document.
    const Rows lines = svc->documentLines(StockKind::In, second.number);
    ASSERT_EQ(lines.size(), 2u);
    // A single line is deleted by its row id; the stock it added, 2, stays.
    svc->deleteLine(lines[1].toLongLong(QStringLiteral("id")), QStringLiteral("admin"));
    EXPECT_EQ(svc->documentLines(StockKind::In, second.number).size(), 1u);
    EXPECT_DOUBLE_EQ(stockOf(S("萝卜")), 2);
    // A line deletion is logged under its own type, with the item name.
    EXPECT_EQ(db().scalar(QStringLiteral("select 删除内容 from 删除记录表 where 删除类型=:t"),
                      { { QStringLiteral("t"), S("删除入库某项纪录") } })
                  .toString(),
        S("品名：萝卜"));
}

TEST_P(StockTest, BranchStockHasEveryStoreAndItemOnce)
{
    // Three stores, one of them under two areas.
    db().exec(S("insert into 小区域 (区域, 小区域) values ('城东', '东门店'), ('城西', '东门店'), ('城西', '西门店'), "
                "('城北', '北门店')"));
    for (int i = 1; i <= 40; ++i)
        addItem(QStringLiteral("品%1").arg(i), 7);
    addItem(QStringLiteral("品1"), 0); // a name listed twice is one item
    // 东门店 counts once despite its two areas, giving 3 stores; 40 distinct names × 3 stores = 120.
    EXPECT_EQ(svc->initialiseBranchStock(), 120);
    EXPECT_EQ(svc->branches().size(), 3);
    auto all = svc->branchStock({}, {});
    ASSERT_EQ(all.size(), 120u);
    for (const BranchStockRow &r : all)
        EXPECT_EQ(r.stock, 0) << r.branch.toStdString() << r.item.toStdString();
    EXPECT_EQ(svc->branchStock(S("东门店"), {}).size(), 40u);
    const auto one = svc->branchStock(S("东门店"), QStringLiteral("品2"));
    ASSERT_EQ(one.size(), 1u);

    // A figure typed over the one shown moves the row by the difference: what an order took meanwhile stays
    // taken. Negative figures are taken; text is refused and nothing is written.
    db().exec(QStringLiteral("update 分店库存明细表 set 当前库存=当前库存-2 where id=:id"),
        { { QStringLiteral("id"), one[0].id } });
    // setBranchStock adds typed minus shown: 30 − 0 on top of −2 gives 28.
    svc->setBranchStock(one[0].id, 0, QStringLiteral("30"));
    EXPECT_EQ(svc->branchStock(S("东门店"), QStringLiteral("品2"))[0].stock, 28);
    // Shown 28, typed −3: the change is −31, so 28 − 31 = −3.
    svc->setBranchStock(one[0].id, 28, QStringLiteral("-3"));
    EXPECT_EQ(svc->branchStock(S("东门店"), QStringLiteral("品2"))[0].stock, -3);
    // Each bad figure, including trailing junk after a number, throws InputRefused and writes
    // nothing.
    for (const char *bad : { "三十", "", "1e3x" }) {
        EXPECT_THROW(svc->setBranchStock(one[0].id, -3, S(bad)), InputRefused) << bad;
    }
    EXPECT_EQ(svc->branchStock(S("东门店"), QStringLiteral("品2"))[0].stock, -3);

    // Rebuilding starts every figure again from 0.
    EXPECT_EQ(svc->initialiseBranchStock(), 120);
    EXPECT_EQ(svc->branchStock(S("东门店"), QStringLiteral("品2"))[0].stock, 0);
}

// Two workstations that both show the same proposed number save stock-ins at the same moment, again and again.
TEST_P(StockTest, TwoWorkstationsGetDistinctNumbersAndExactStock)
{
    addItem(S("白菜"), 0);
    constexpr int kDocuments = 40;
    // Spin barrier: neither thread saves until both services exist, so their proposals clash from
    // the start.
    std::atomic<int> ready { 0 };
    std::atomic<int> saved { 0 };
    std::vector<std::thread> threads;
    std::vector<QStringList> refusals(2);
    for (int w = 0; w < 2; ++w) {
        threads.emplace_back([&, w] {
            // A connection belongs to the thread that opened it.
            auto db = t->openAnother();
            // Each thread has its own clock at the same noon, so both propose numbers from the
            // same day's sequence.
            FixedClock clock(kNoon);
            StockService svc(*db, clock);
            ++ready;
            while (ready.load() < 2) { }
            for (int i = 0; i < kDocuments; ++i) {
                StockDocument d
                    = document(StockKind::In, { { S("白菜"), QStringLiteral("1.5"), QStringLiteral("2") } });
                // The proposed number is set but not marked typed. Losing it to the other
                // workstation must not be refused, since all 80 saves are expected to succeed.
                d.number = svc.proposeNumber(StockKind::In);
                const StockSaveResult r = svc.save(d);
                if (r.saved)
                    ++saved;
                else
                    refusals[static_cast<size_t>(w)].append(r.message);
            }
        });
    }
    for (auto &th : threads)
        th.join();
    // On failure, the refusal messages of both workstations are printed.
    EXPECT_EQ(saved.load(), 2 * kDocuments)
        << refusals[0].join(QLatin1Char('|')).toStdString() << refusals[1].join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(db().scalar(S("select count(distinct 货单编号) from 采购进货主表")).toInt(), 2 * kDocuments);
    // Each document adds 2: 80 × 2 = 160 = 4.0 × 40.
    EXPECT_EQ(db().scalar(S("select 当前库存 from 菜单表 where 名称='白菜'")).toDouble(), 4.0 * kDocuments);
    // 80 documents on one day take counters 01 to 80 with no gaps.
    EXPECT_EQ(db().scalar(S("select max(货单编号) from 采购进货主表")).toString(), QStringLiteral("JH2026121380"));
}

// Instantiates every test once per backend that allBackends lists, named by backendName.
INSTANTIATE_TEST_SUITE_P(
    Backends, StockTest, testing::ValuesIn(verdalo::test::allBackends()), verdalo::test::backendName);
