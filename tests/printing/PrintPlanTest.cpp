/*
 * Tests the print planner, the receipt template parser and variable filler, and the loading of a
 * stored order for reprint. planPrint turns PrintOptions, a line count and a template-height
 * lookup into an ordered list of PrintJob. The planner tests compare these lists through describe,
 * which reduces each job to one string. The template tests parse a small text format into bands
 * and items, then fill bracketed variables from a ReceiptOrder. The stored-order tests run once
 * per database backend, creating the main schema fresh in each fixture before inserting rows and
 * reading them back.
 */
#include "data/Schema.h"
#include "printing/ReceiptOrder.h"
#include "printing/ReceiptTemplate.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace verdalo;
using verdalo::test::TestDatabase;

namespace {
// Renders each job as layout name, '@' and printer, showing an empty printer as 默认. Jobs keep
// their order, so the tests check the sequence of passes as well as their content.
QStringList describe(const std::vector<PrintJob> &jobs)
{
    QStringList out;
    for (const PrintJob &j : jobs)
        out.append(
            layoutName(j.layout) + QLatin1Char('@') + (j.printer.isEmpty() ? QStringLiteral("默认") : j.printer));
    return out;
}
// Builds options from UTF-8 literals. customStyle is always 样式一, so custom-template tests set
// their own style. The default after-save action 打印预览 leaves jobs previewed.
PrintOptions options(const char *style, const char *kitchen = "", const char *after = "打印预览")
{
    PrintOptions o;
    o.style = QString::fromUtf8(style);
    o.kitchenPrinter = QString::fromUtf8(kitchen);
    o.afterSave = QString::fromUtf8(after);
    o.customStyle = QStringLiteral("样式一");
    return o;
}
} // namespace

TEST(PrintPlan, PassSequences)
{
    // Every template lookup reports 0 here, so the ordinary and 三联单 layouts are expected to plan
    // without any template height.
    const auto none = [](const QString &) {
        return 0;
    };
    EXPECT_EQ(describe(planPrint(options("普通样式"), 3, none)), QStringList { QStringLiteral("普通小票@默认") });
    EXPECT_EQ(describe(planPrint(options("普通样式", "厨房"), 3, none)),
        (QStringList { QStringLiteral("普通小票@默认"), QStringLiteral("后厨小票@厨房") }));
    // Without a kitchen printer the third part prints first on the default printer. With one (next
    // case) the order is first, second, third, and the third goes to the kitchen.
    EXPECT_EQ(describe(planPrint(options("反馈三联单"), 3, none)),
        (QStringList { QStringLiteral("三联单第三联@默认"), QStringLiteral("三联单第一联@默认"),
            QStringLiteral("三联单第二联@默认") }));
    EXPECT_EQ(describe(planPrint(options("反馈三联单", "厨房"), 3, none)),
        (QStringList { QStringLiteral("三联单第一联@默认"), QStringLiteral("三联单第二联@默认"),
            QStringLiteral("三联单第三联@厨房") }));
    EXPECT_TRUE(planPrint(options("普通样式", "", "不打印"), 3, none).empty());
    // Page heights by line count.
    const auto ordinary = planPrint(options("普通样式", "厨房", "直接打印"), 5, none);
    EXPECT_EQ(ordinary[0].pageHeight, 24 * 5 + 389);
    EXPECT_EQ(ordinary[1].pageHeight, 32 * 5 + 118);
    EXPECT_FALSE(ordinary[0].preview);
    // The reprint previews the receipt whatever the setting says, and has its own height.
    PrintOptions reprint = options("普通样式", "", "直接打印");
    reprint.reprint = true;
    const auto again = planPrint(reprint, 2, none);
    EXPECT_TRUE(again[0].preview);
    // Two lines give 24*2+391 = 439, two more than an ordinary receipt of the same length (437).
    EXPECT_EQ(again[0].pageHeight, 24 * 2 + 391);
}

TEST(PrintPlan, CustomTemplatesAndTickets)
{
    // afterSaving is left unset here; the later no-print test sets it, and there 不打印 yields no
    // jobs.
    PrintOptions o = options("自定义报表", "", "不打印");
    o.customStyle = QStringLiteral("样式三");
    o.ticketB = true;
    o.printerB = QStringLiteral("打包台");
    o.ticketC = true;
    o.manualForm = true;
    o.copies = 2;
    QString asked;
    // The lookup records only the first file asked for and reports 300 for every file.
    const auto jobs = planPrint(o, 5, [&asked](const QString &file) {
        if (asked.isEmpty())
            asked = file; // the custom template is looked up first, the tickets after it
        return 300;
    });
    EXPECT_EQ(asked, QStringLiteral("自定义报表3.frf"));
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0].layout, Layout::Custom);
    EXPECT_FALSE(jobs[0].preview) << "templates print at once even with 不打印";
    EXPECT_EQ(jobs[0].copies, 2);
    // manualForm adds 246 to the looked-up height: 300+246 = 546, and the B ticket reaches 792.
    EXPECT_EQ(jobs[0].pageHeight, 300 + 246);
    EXPECT_EQ(jobs[1].pageHeight, 300 + 246 + 246) << "B is 61.6 units a line longer than the custom page";
    EXPECT_EQ(jobs[1].printer, QStringLiteral("打包台"));
    EXPECT_EQ(jobs[2].templateFile, QStringLiteral("C小票.frf"));
    // The call form keeps the designed length; a missing template prints nothing.
    o.manualForm = false;
    EXPECT_EQ(planPrint(o, 5, [](const QString &) { return 300; })[0].pageHeight, 300);
    EXPECT_TRUE(planPrint(o, 5, [](const QString &) { return 0; }).empty());
    // 样式一 maps to the bare file name, 样式三 to the name with suffix 3, and an unknown style to an
    // empty name.
    EXPECT_EQ(customTemplateFile(QStringLiteral("样式一")), QStringLiteral("自定义报表.frf"));
    EXPECT_TRUE(customTemplateFile(QStringLiteral("样式七")).isEmpty());
}

TEST(ReceiptTemplate, ParsesBandsAndFillsVariables)
{
    QStringList errors;
    // Lines starting with # are skipped, page sets the height, band opens a band that owns the
    // items after it, and the unknown directive is reported as one error without stopping the
    // parse.
    const ReceiptTemplate t
        = ReceiptTemplate::parse(QStringLiteral("# 注释\npage 182 280\nband title 40\n"
                                                "text 0 0 182 20 bold size=14 align=center [公司名称] 欢迎\n"
                                                "line 0 22 182 22\nband line 18\ntext 0 0 100 18 [产品名称]×[数量]\n"
                                                "nonsense here\n"),
            &errors);
    EXPECT_EQ(t.height, 280);
    ASSERT_EQ(t.bands.size(), 2u);
    EXPECT_EQ(t.bands[0].items.size(), 2u);
    const TemplateItem &title = t.bands[0].items[0];
    EXPECT_TRUE(title.bold);
    EXPECT_EQ(title.size, 14);
    // align=center is stored as 1.
    EXPECT_EQ(title.align, 1);
    EXPECT_EQ(title.text, QStringLiteral("[公司名称] 欢迎"));
    EXPECT_EQ(errors.size(), 1);
    // Variables are the bracket contents in order of first appearance across all bands.
    EXPECT_EQ(t.variables(),
        (QStringList { QStringLiteral("公司名称"), QStringLiteral("产品名称"), QStringLiteral("数量") }));

    ReceiptOrder o;
    o.shop.title = QStringLiteral("鲜到家");
    o.area = QStringLiteral("城东");
    o.store = QStringLiteral("东门店");
    o.address = QStringLiteral("人民路1号");
    o.payment = QStringLiteral("现金");
    // Quantities 2 and 1.5 make 合计份数 3.5.
    o.lines = { { QStringLiteral("白菜"), {}, 2, {}, {} }, { QStringLiteral("萝卜"), {}, 1.5, {}, {} } };
    // resolve(ticket) builds a resolver that passes the ticket flag on to ReceiptOrder::variable.
    const auto resolve = [&o](bool ticket) {
        return [&o, ticket](const QString &n) {
            return o.variable(n, ticket);
        };
    };
    // Outside ticket mode 地址 joins area, store and address. The ticket reprint below shows only
    // the address, and leaves 餐台号 and unknown names empty.
    EXPECT_EQ(fillVariables(QStringLiteral("[公司名称]：[地址] [合计份数]份 [支付方式]"), resolve(false)),
        QStringLiteral("鲜到家：城东东门店人民路1号 3.5份 现金"));
    o.reprint = true;
    // The reprinted B and C tickets name the payment as well: they may be what the rider carries.
    EXPECT_EQ(fillVariables(QStringLiteral("[地址]|[支付方式]|[餐台号]|[未知]"), resolve(true)),
        QStringLiteral("人民路1号|现金||"));
}

TEST(PrintPlan, NoPrintAfterASavePrintsNothingInAnyStyle)
{
    // Every template exists at height 300, so an empty plan can only come from 不打印.
    const auto everyTemplate = [](const QString &) {
        return 300;
    };
    for (const char *style : { "普通样式", "反馈三联单", "自定义报表" }) {
        for (const char *kitchen : { "", "厨房" }) {
            PrintOptions o = options(style, kitchen, "不打印");
            o.ticketB = true;
            o.ticketC = true;
            o.manualForm = true;
            o.afterSaving = true;
            EXPECT_TRUE(planPrint(o, 3, everyTemplate).empty()) << style << " " << kitchen;
            // The same settings print when asked to.
            o.afterSave = QStringLiteral("直接打印");
            EXPECT_FALSE(planPrint(o, 3, everyTemplate).empty()) << style << " " << kitchen;
        }
    }
}

TEST(PrintPlan, MissingCustomTemplateLeavesTheTicketsAndIsNamed)
{
    PrintOptions o = options("自定义报表", "", "直接打印");
    o.ticketB = true;
    o.printerB = QStringLiteral("打包台");
    o.ticketC = true;
    o.manualForm = true;
    QStringList missing;
    // Only the B and C ticket templates are found. The custom template reports 0, so it drops out
    // while the tickets still print.
    const auto jobs = planPrint(
        o, 5,
        [](const QString &file) {
            return file == QStringLiteral("B小票.frf") ? 150 : file == QStringLiteral("C小票.frf") ? 120 : 0;
        },
        &missing);
    ASSERT_EQ(describe(jobs), (QStringList { QStringLiteral("B小票@打包台"), QStringLiteral("C小票@默认") }));
    EXPECT_EQ(jobs[0].pageHeight, 150 + 246) << "the ticket's own page, 61.6 units a further line";
    EXPECT_EQ(jobs[1].pageHeight, 120 + 246);
    // A missing template is named by its file name; a style with no file mapping is named by the
    // style itself.
    EXPECT_EQ(missing, QStringList { QStringLiteral("自定义报表.frf") });
    // A style with no template at all is named too.
    missing.clear();
    o.customStyle = QStringLiteral("样式七");
    o.ticketB = o.ticketC = false;
    // With the tickets off and the style unmapped nothing is left to print.
    EXPECT_TRUE(planPrint(
        o, 1, [](const QString &) { return 300; }, &missing)
                    .empty());
    EXPECT_EQ(missing, QStringList { QStringLiteral("样式七") });
}

// Each test gets its own TestDatabase for the backend parameter. VERDALO_REQUIRE_BACKEND checks it
// before the main schema is created.
class StoredReceiptTest : public testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        t = std::make_unique<TestDatabase>(GetParam());
        VERDALO_REQUIRE_BACKEND(*t);
        schema::create(t->db(), DbRole::Main);
    }
    std::unique_ptr<TestDatabase> t;
};

// A reprint prints what the first print printed: the time of day where the first print had it, the delivery time
// with its date, money with two decimals.
TEST_P(StoredReceiptTest, ReadsTheOrderAsTheFirstPrintShowedIt)
{
    Db &db = t->db();
    // The customer row supplies the company and the 客户备注 read back below.
    const qlonglong customer
        = db.scalar(QStringLiteral("insert into 客户资料 (客户姓名,联系电话,客户单位,客户备注) values "
                                   "('王先生','13800138000','东方公司','老客户') returning id"))
              .toLongLong();
    // Columns are product, taste, quantity and amount. Quantities 2 and 1 give 合计份数 3; amounts 6
    // and 95 add to the 101 stored as 折后金额 on each row.
    const char *lines[][4] = { { "白菜", "少辣", "2", "6" }, { "可乐", "", "1", "95" } };
    for (const auto &l : lines) {
        db.exec(
            QStringLiteral(
                "insert into 产品销售开票 (单据编号,购物日期,时间,产品名称,口味,数量,单价,应付货款,折后金额,客户编号,"
                "客户姓名,电话,区域,小区域,地址,配送工,收款方式,送餐日期,送餐时间,发货备注) values ('202612110007',"
                ":gwrq,'11:58:00',:cpmc,:kw,:sl,3,:je,101,:kh,'王先生','13800138000','城东','东门店','人民路1号','张三'"
                ","
                "'现金',:scrq,'12:30:00','放门口')"),
            { { QStringLiteral("gwrq"), QStringLiteral("2026-12-11") },
                { QStringLiteral("cpmc"), QString::fromUtf8(l[0]) }, { QStringLiteral("kw"), QString::fromUtf8(l[1]) },
                { QStringLiteral("sl"), QString::fromUtf8(l[2]).toDouble() },
                { QStringLiteral("je"), QString::fromUtf8(l[3]).toDouble() },
                { QStringLiteral("kh"), QString::number(customer) },
                { QStringLiteral("scrq"), QStringLiteral("2026-12-11") } });
    }
    // An order loaded from stored rows is marked as a reprint.
    const ReceiptOrder o = ReceiptOrder::fromStoredOrder(db, QStringLiteral("202612110007"), QStringLiteral("admin"));
    EXPECT_TRUE(o.reprint);
    EXPECT_EQ(o.total, QStringLiteral("101.00"));
    EXPECT_EQ(o.deliveryTime, QStringLiteral("2026-12-11 12:30:00"));
    EXPECT_EQ(o.orderTime, QStringLiteral("11:58:00"));
    // The stored purchase date and time are joined with a space.
    EXPECT_EQ(o.storedOrderDateTime(), QStringLiteral("2026-12-11 11:58:00"));
    EXPECT_EQ(o.company, QStringLiteral("东方公司"));
    ASSERT_EQ(o.lines.size(), 2u);
    EXPECT_EQ(o.lines[1].amount.toString(2), QStringLiteral("95.00"));
    const auto resolve = [&o](const QString &n) {
        return o.variable(n, true);
    };
    // The B and C tickets print 订餐日期 and 订餐时间 side by side: the date once.
    EXPECT_EQ(fillVariables(QStringLiteral("[订餐日期] [订餐时间]|[合计]|[合计份数]|[客户备注]"), resolve),
        QStringLiteral("2026-12-11 11:58:00|101.00|3|老客户"));
}

// A set menu read back from the stored rows keeps its set name on the head and on each component, so a receipt can
// show the components under their set.
TEST_P(StoredReceiptTest, SetMenuComponentsKeepTheirSet)
{
    Db &db = t->db();
    // Columns are product, set name and price. The head row carries its own name as set name, the
    // component is priced 0 and the plain row has no set.
    const char *rows[][3]
        = { { "家庭套餐A", "家庭套餐A", "12.8" }, { "土鸡蛋", "家庭套餐A", "0" }, { "白菜", "", "3" } };
    for (const auto &r : rows) {
        db.exec(QStringLiteral(
                    "insert into 产品销售开票 (单据编号,购物日期,时间,产品名称,数量,单价,应付货款,折后金额,套餐名称) "
                    "values ('202612110008','2026-12-11','11:58:00',:cpmc,1,:je,:je,15.8,:tc)"),
            { { QStringLiteral("cpmc"), QString::fromUtf8(r[0]) }, { QStringLiteral("tc"), QString::fromUtf8(r[1]) },
                { QStringLiteral("je"), QString::fromUtf8(r[2]).toDouble() } });
    }
    const ReceiptOrder o = ReceiptOrder::fromStoredOrder(db, QStringLiteral("202612110008"), QStringLiteral("admin"));
    ASSERT_EQ(o.lines.size(), 3u);
    EXPECT_EQ(o.lines[0].setName, QStringLiteral("家庭套餐A"));
    EXPECT_EQ(o.lines[1].setName, QStringLiteral("家庭套餐A"));
    EXPECT_EQ(o.lines[2].setName, QString());
}

// Runs the fixture once per backend from allBackends, named by backendName.
INSTANTIATE_TEST_SUITE_P(
    Backends, StoredReceiptTest, testing::ValuesIn(verdalo::test::allBackends()), verdalo::test::backendName);
