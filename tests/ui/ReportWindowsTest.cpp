/*
 * Drives the report windows through their widgets against a seeded database and checks what their
 * grids, footers, labels, charts, exported sheets and PDFs show. Before each slot, init builds a
 * fresh UiFixture, points its context at a fixed clock so the date edits start on kToday, seeds
 * the same six lines and clears the recorded message texts; cleanup drops the fixture afterwards.
 * Slots construct windows directly or through the main window, click them with QTest and read
 * results back through the grids' rowCount, value and footerText. File names come from
 * FileDialog::setNextFileName, and shown messages are read from MessageBox::shownTexts.
 */
#include "app/Tmain.h"
#include "core/TextHelpers.h"
#include "reports/CommissionWindows.h"
#include "reports/SalesWindows.h"
#include "reports/TimeSlotWindows.h"
#include "spreadsheet/Spreadsheet.h"
#include "support/ReportLines.h"
#include "ui/PdfPrints.h"
#include "ui/UiFixture.h"
#include "widgets/DataGrid.h"
#include "widgets/FileDialog.h"
#include "widgets/MessageBox.h"

#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

using namespace verdalo;
using verdalo::test::Line;
using verdalo::test::UiFixture;

namespace {
// Fixed "today" for the clock; the March orders fall on this day, so a date edit left at its
// default already covers them.
const QDate kToday(2027, 3, 5);

// March: four orders of 张三 and 李四, one signed; April: one order that the March reports leave out.
void seed(Db &db)
{
    // Two workers and two areas; 城西 later serves as an area that no order matches.
    db.exec(S("insert into 员工列表 (姓名) values ('张三'),('李四')"));
    db.exec(S("insert into 区域 (区域) values ('城东'),('城西')"));
    // Each entry is one order line, and lines sharing a number form one order, so 202703050001
    // gives one order of two lines; March quantities sum to 2+1+5+1+3 = 12.
    const struct
    {
        const char *number;
        const char *date;
        const char *item;
        double quantity;
        const char *worker;
        const char *feedback;
        const char *payment;
        const char *time;
        const char *category;
    } lines[] = {
        { "202703050001", "2027-03-05", "白菜", 2, "张三", "非常满意", "现金", "09:00:00", "蔬菜" },
        { "202703050001", "2027-03-05", "萝卜", 1, "张三", "非常满意", "现金", "09:00:00", "根茎" },
        { "202703050002", "2027-03-05", "土豆", 5, "李四", "基本满意", "签单", "10:15:00", "根茎" },
        { "202703050003", "2027-03-05", "白菜", 1, "张三", "", "现金", "11:30:00", "蔬菜" },
        { "202703050004", "2027-03-05", "鸡蛋", 3, "张三", "非常满意", "现金", "18:05:00", "禽蛋" },
        { "202704010001", "2027-04-01", "白菜", 9, "张三", "", "现金", "09:10:00", "蔬菜" },
    };
    for (const auto &l : lines) {
        // Every line carries 1.5 in the fifth field, and the commission totals later expected add
        // up from it: five March lines make 7.50, the four of 张三 make 6.00.
        Line line { S(l.number), S(l.date), S(l.item), l.quantity, 1.5, S(l.worker) };
        line.feedback = S(l.feedback);
        line.payment = S(l.payment);
        // Both times share one value, so the order-time and delivery-time counts fall in the same
        // hours.
        line.time = line.deliveryTime = S(l.time);
        line.category = S(l.category);
        // Only the signed order gets 王大成, so a customer search for 大成 finds it and one for 李 does
        // not, even though the cash customer's name contains 李.
        line.customer = S(l.payment) == S("签单") ? S("王大成") : S("李小红");
        test::add(db, line);
    }
}

// Covers all of March 2027: the four orders of 2027-03-05 fall inside it and the April order does
// not.
void setMarch(QDateEdit *from, QDateEdit *to)
{
    from->setDate(QDate(2027, 3, 1));
    to->setDate(QDate(2027, 3, 31));
}

} // namespace

class ReportWindowsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiFixture> f;
    // Reports noon on kToday; init hands its address to each fixture's context.
    FixedClock clock { QDateTime(kToday, QTime(12, 0)) };

private slots:
    void init()
    {
        f = std::make_unique<UiFixture>();
        f->ctx->clock = &clock;
        seed(f->main());
        // Clears recorded message texts so a slot only sees the messages its own windows raise.
        MessageBox::clearShown();
    }
    void cleanup() { f.reset(); }

    void salesQueryListsLinesOrdersAndRatesAndExports()
    {
        Tdangri_yeji w(*f->ctx);
        w.show();
        QCOMPARE(w.dp1->date(), kToday);
        QCOMPARE(w.ComboBox1->count(), 2);
        // The export button is enabled only once a query has listed something.
        QVERIFY(!w.Button2->isEnabled()); // nothing listed yet, nothing to export
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        QVERIFY(w.Button2->isEnabled());
        // Nothing ticked: every line; the order page is read when it is shown.
        QCOMPARE(w.DBGridEh1->rowCount(), 6);
        w.PageControl1->setCurrentIndex(1);
        // Unticked, the query takes every line: six lines including April, but five orders because
        // 202703050001 has two lines.
        QCOMPARE(w.DBGridEh2->rowCount(), 5);
        w.PageControl1->setCurrentIndex(0);
        w.CheckBox1->setChecked(true);
        setMarch(w.dp1, w.dp2);
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        // March alone: five lines, and the 购物日期 footer counts orders, four of them.
        QCOMPARE(w.DBGridEh1->rowCount(), 5);
        QCOMPARE(w.DBGridEh1->footerText(S("购物日期")), S("4"));
        QCOMPARE(w.DBGridEh1->footerText(S("数量")), S("点菜合计：12.00"));
        // Satisfaction is counted per order: two of four orders are 非常满意 (50%), one is 基本满意 (25%),
        // and 202703050003 gives none.
        QCOMPARE(w.Label1->text(), S("满意程度：非常满意：50.00% 基本满意：25.00% 不满意：0.00%"));
        w.PageControl1->setCurrentIndex(1);
        QCOMPARE(w.DBGridEh2->rowCount(), 4);
        // 40 for four orders is ten apiece, which the 250 for twenty-five orders in the paging
        // slot also bears out.
        QCOMPARE(w.DBGridEh2->footerText(S("应付货款")), S("应收合计：40元"));
        test::shot(&w, S("销售查询"));
        // A query with the order page open fills it at once.
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        QCOMPARE(w.DBGridEh2->rowCount(), 4);

        // An area without orders.
        w.CheckBox3->setChecked(true);
        w.ComboBox2->setCurrentText(S("城西"));
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        // No order has an area of 城西, so the grid is empty and the label shows the no-data text
        // instead of rates.
        QCOMPARE(w.DBGridEh1->rowCount(), 0);
        QCOMPARE(w.Label1->text(), S("没有符合条件的数据！！"));
        w.CheckBox3->setChecked(false);
        QTest::mouseClick(w.Button1, Qt::LeftButton);

        // No period at all lists at once, without asking: the lines come a page at a time.
        w.CheckBox1->setChecked(false);
        MessageBox::clearShown();
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        // An open period is not confirmed in a message box, since the grid only reads a page at a
        // time.
        QVERIFY(MessageBox::shownTexts().isEmpty());
        w.PageControl1->setCurrentIndex(0);
        QCOMPARE(w.DBGridEh1->rowCount(), 6);
        w.CheckBox1->setChecked(true);
        QTest::mouseClick(w.Button1, Qt::LeftButton);

        QTemporaryDir dir;
        const QString path = dir.filePath(S("菜品统计.xlsx"));
        FileDialog::setNextFileName(path);
        w.PageControl1->setCurrentIndex(0);
        QTest::mouseClick(w.Button2, Qt::LeftButton);
        QVERIFY(QFile::exists(path));
        // A path under a folder that does not exist makes the write fail, and the window reports
        // that in a message box.
        FileDialog::setNextFileName(dir.filePath(S("没有/这里.xlsx")));
        QTest::mouseClick(w.Button2, Qt::LeftButton);
        QVERIFY(MessageBox::shownTexts().contains(S("导出失败！！")));
    }

    // The delivery time reads as minutes and seconds on both pages; the order page exports what it lists; the
    // maximised window closes with Esc.
    void salesQueryShowsDeliveryTimesExportsOrdersAndClosesWithEsc()
    {
        // Delivery time is stored in minutes: 64/60 minutes is 64 seconds, shown as 1分04秒 with the
        // seconds in two digits.
        f->main().exec(S("update 产品销售开票 set 送货时间=:t where 单据编号='202703050001'"),
            { { S("t"), 64.0 / 60.0 } }); // 1.0666… minutes
        // 75.5 minutes is 1 h 15 min 30 s, so an hour part appears once the value reaches an hour.
        f->main().exec(S("update 产品销售开票 set 送货时间=75.5 where 单据编号='202703050004'"));
        Tdangri_yeji w(*f->ctx);
        w.showMaximized();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.CheckBox1->setChecked(true);
        setMarch(w.dp1, w.dp2);
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        QCOMPARE(w.DBGridEh1->value(0, S("送货时间")).toString(), S("1分04秒"));
        w.PageControl1->setCurrentIndex(1);
        QCOMPARE(w.DBGridEh2->value(0, S("送货时间")).toString(), S("1分04秒"));
        // Row 3 of the order page is 202703050004, the last of March's four orders.
        QCOMPARE(w.DBGridEh2->value(3, S("送货时间")).toString(), S("1小时15分30秒"));

        QVERIFY(w.Button2->isEnabled());
        const QString path = f->dir.filePath(S("订单统计.xlsx"));
        FileDialog::setNextFileName(path);
        QTest::mouseClick(w.Button2, Qt::LeftButton);
        SheetData sheet;
        QString error;
        QVERIFY2(readFirstSheet(path, &sheet, &error), qPrintable(error));
        // A title row plus the four March orders: the export writes the page on show, here the
        // order page.
        QCOMPARE(sheet.rowCount(), size_t(5));
        const qsizetype number = sheet.row(0).indexOf(S("单据编号"));
        const qsizetype amount = sheet.row(0).indexOf(S("应付货款"));
        QVERIFY(number >= 0 && amount >= 0);
        QCOMPARE(sheet.cell(1, number), S("202703050001"));
        QVERIFY(!sheet.cell(1, amount).isEmpty());

        QVERIFY(w.isVisible());
        // Esc closes the window even while it is maximised and active.
        QTest::keyClick(&w, Qt::Key_Escape);
        QVERIFY(!w.isVisible());
    }

    void salesQueryListsPagesAsTheGridScrollsWithTheWholePeriodInTheFooter()
    {
        // Twenty-one more lines of March, so that pages of four leave most of them to scrolling.
        for (int i = 1; i <= 21; ++i) {
            Line l { QStringLiteral("2027031000%1").arg(i, 2, 10, QLatin1Char('0')), S("2027-03-10"), S("白菜"), 1,
                0.25, S("李四") };
            test::add(f->main(), l);
        }
        // pageSize is static, shared by every sales window, so the old value is kept and put back
        // at the end of the slot.
        const int pageSize = Tdangri_yeji::pageSize;
        Tdangri_yeji::pageSize = 4;
        Tdangri_yeji w(*f->ctx);
        w.resize(1000, 400);
        w.CheckBox1->setChecked(true);
        setMarch(w.dp1, w.dp2);
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        // Only the first page of four lines is read at first; hasMore says more are waiting.
        QCOMPARE(w.DBGridEh1->rowCount(), 4);
        QVERIFY(w.DBGridEh1->model()->hasMore());
        // The footer is March's, not the first page's: 26 lines of 25 orders.
        QCOMPARE(w.DBGridEh1->footerText(S("购物日期")), S("25"));
        QCOMPARE(w.DBGridEh1->footerText(S("数量")), S("点菜合计：33.00"));
        QCOMPARE(w.DBGridEh1->footerText(S("应付货款")), S("应收合计：165.00"));
        // 12.75 is the five seeded March lines at 1.5 (7.50) plus 21 × 0.25 (5.25).
        QCOMPARE(w.DBGridEh1->footerText(S("提成")), S("提成合计：12.75"));
        // Rates over 25 orders: 2 of them 非常满意 is 8.00%, 1 基本满意 is 4.00%.
        QCOMPARE(w.Label1->text(), S("满意程度：非常满意：8.00% 基本满意：4.00% 不满意：0.00%"));

        // Scrolling to the end fetches the rest, each line once, in date order; the footer stays.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Each scroll to the bottom fetches the next page; the loop ends when hasMore is false and
        // stops after twenty passes, so a fetch that never finishes fails the counts below instead
        // of hanging.
        for (int i = 0; i < 20 && w.DBGridEh1->model()->hasMore(); ++i) {
            w.DBGridEh1->view()->scrollToBottom();
            QCoreApplication::processEvents();
        }
        QCOMPARE(w.DBGridEh1->rowCount(), 26);
        QSet<QString> lines;
        QString lastDate;
        for (int r = 0; r < w.DBGridEh1->rowCount(); ++r) {
            // Ids go into a set: 26 distinct ids among 26 rows means no page was read twice or
            // overlapped another.
            lines.insert(w.DBGridEh1->value(r, S("id")).toString());
            const QString date = w.DBGridEh1->value(r, S("购物日期")).toString();
            // Dates are ISO strings, so string order is date order.
            QVERIFY(date >= lastDate);
            lastDate = date;
        }
        QCOMPARE(lines.size(), 26);
        QCOMPARE(w.DBGridEh1->footerText(S("数量")), S("点菜合计：33.00"));

        // The order page alike: its first orders, March's footer, the rest as it scrolls.
        w.PageControl1->setCurrentIndex(1);
        QCOMPARE(w.DBGridEh2->rowCount(), 4);
        QCOMPARE(w.DBGridEh2->footerText(S("单据编号")), S("定单合计：25"));
        // 250 is the 40 of the seeded orders plus ten for each of the 21 new ones.
        QCOMPARE(w.DBGridEh2->footerText(S("应付货款")), S("应收合计：250元"));
        QCOMPARE(w.DBGridEh2->footerText(S("提成")), S("提成合计：12.75"));
        for (int i = 0; i < 20 && w.DBGridEh2->model()->hasMore(); ++i) {
            w.DBGridEh2->view()->scrollToBottom();
            QCoreApplication::processEvents();
        }
        // 25 orders, since the 26 lines include two lines of one order.
        QCOMPARE(w.DBGridEh2->rowCount(), 25);
        test::shot(&w, S("销售查询-按订单"));
        w.PageControl1->setCurrentIndex(0);

        // Sorting by a title sorts every line, not the pages fetched so far.
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        // Querying again starts over from the first page of four.
        QCOMPARE(w.DBGridEh1->rowCount(), 4);
        // Section 7 is the 数量 column; sorting by a title first loads every remaining line, so the
        // count jumps from 4 to 26.
        w.DBGridEh1->view()->horizontalHeader()->sectionClicked(7); // 数量, descending on the second click
        QCOMPARE(w.DBGridEh1->rowCount(), 26);
        w.DBGridEh1->view()->horizontalHeader()->sectionClicked(7);
        // visibleOrder maps the top row on screen to its model row; after the descending click it
        // holds 土豆's 5, the largest quantity.
        QCOMPARE(w.DBGridEh1->value(w.DBGridEh1->visibleOrder().front(), S("数量")).toDouble(), 5.0);
        Tdangri_yeji::pageSize = pageSize;
    }

    void summariesChartTheirQuantities()
    {
        TFxiaoshou_huizong items(*f->ctx);
        items.resize(1100, 650);
        items.show();
        setMarch(items.dp1, items.dp2);
        QTest::mouseClick(items.Button1, Qt::LeftButton);
        // March has four products, 白菜 3, 萝卜 1, 土豆 5 and 鸡蛋 3, and 土豆 with the largest comes first.
        QCOMPARE(items.DBGrid1->rowCount(), 4);
        QCOMPARE(items.DBGrid1->value(0, S("产品名称")).toString(), S("土豆"));
        auto *bars = qobject_cast<QBarSeries *>(items.Chart1->chart()->series().value(0));
        QVERIFY(bars);
        // One bar per product, four in the first bar set.
        QCOMPARE(bars->barSets().value(0)->count(), 4);
        QVERIFY(bars->isLabelsVisible());
        QCOMPARE(items.Chart1->chart()->title(), S("销售量图"));
        QTest::qWait(100); // the chart lays out its labels on the next pass of the event loop
        test::shot(&items, S("销售汇总查询"));

        TFzhonglei_huizong categories(*f->ctx);
        categories.resize(1100, 650);
        categories.show();
        setMarch(categories.dp1, categories.dp2);
        QTest::mouseClick(categories.Button1, Qt::LeftButton);
        // Three categories, 根茎 1+5 = 6, 蔬菜 2+1 = 3 and 禽蛋 3; 根茎 leads and the footer sums them to
        // 12.
        QCOMPARE(categories.DBGrid1->rowCount(), 3);
        QCOMPARE(categories.DBGrid1->value(0, S("菜品种类")).toString(), S("根茎"));
        QCOMPARE(categories.DBGrid1->footerText(S("数量")), S("12.00"));
        QTest::qWait(100);
        test::shot(&categories, S("菜品种类销售汇总"));
    }

    void signedBillsListTheirLinesAndPrint()
    {
        // The signed order gets a second line of another commission: still one bill, its total counted once.
        Line second { S("202703050002"), S("2027-03-05"), S("芹菜"), 1, 0.5, S("李四") };
        second.payment = S("签单");
        second.customer = S("王大成");
        second.time = second.deliveryTime = S("10:15:00");
        test::add(f->main(), second);
        Tqiandan_chaxun w(*f->ctx);
        w.show();
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        QCOMPARE(w.DBGridEh1->rowCount(), 1);
        QCOMPARE(w.DBGridEh1->footerText(S("应付货款")), S("10.00"));
        // 份数 adds both lines of the bill, 5+1 = 6, while the amount stays 10.00.
        QCOMPARE(w.DBGridEh1->footerText(S("份数")), S("6.00"));
        // The print report holds one row per bill, the same as the upper grid.
        QCOMPARE(w.report().rows.size(), size_t(1));
        // The lower grid lists the bill's two lines, 土豆 first.
        QCOMPARE(w.DBGridEh2->rowCount(), 2);
        QCOMPARE(w.DBGridEh2->value(0, S("产品名称")).toString(), S("土豆"));
        // With CheckBox2 ticked, Edit1 filters by customer: 王大成 has no 李, so both grids come up
        // empty.
        w.CheckBox2->setChecked(true);
        w.Edit1->setText(S("李"));
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        QCOMPARE(w.DBGridEh1->rowCount(), 0);
        QCOMPARE(w.DBGridEh2->rowCount(), 0);
        w.Edit1->setText(S("大成"));
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        // Dates are set after the query, yet the PDF caption shows March, so report() reads the
        // period from the date edits when it is called.
        setMarch(w.dp1, w.dp2);
        if (!test::havePdfTools())
            QSKIP("pdftotext is not installed");
        QTemporaryDir dir;
        const QString pdf = dir.filePath(S("签单报表.pdf"));
        QVERIFY(w.report().writePdf(pdf));
        const QString text = test::pdfText(pdf);
        for (const char *expected :
            { "签单报表", "时间从2027-03-01至2027-03-31", "联系电话", "王大成", "10.00", "李四" })
            QVERIFY2(text.contains(S(expected)), expected);
        // Keeps a copy of the PDF when VERDALO_SHOTS names a folder.
        if (!qEnvironmentVariableIsEmpty("VERDALO_SHOTS"))
            QFile::copy(pdf, qEnvironmentVariable("VERDALO_SHOTS") + S("/签单报表.pdf"));
    }

    void commissionPerTripAndTheWorkersDetail()
    {
        // Per-trip mode: each order earns the fixed 2.5, whatever its lines.
        f->ctx->session.settings.commissionMode = S("次数");
        Money perTrip;
        QVERIFY(Money::parse(S("2.5"), &perTrip));
        f->ctx->session.settings.commissionPerOrder = perTrip;
        Tchaxun w(*f->ctx);
        w.show();
        QCOMPARE(w.Label1->text(), S("双击配送工可进入详细资料"));
        setMarch(w.dp1, w.dp2);
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        QCOMPARE(w.DBGridEh2->rowCount(), 2);
        // 张三: three orders in March (the April one stays out), one of them two lines.
        QVERIFY(w.DBGridEh2->selectWhere(QStringLiteral("配送工"), S("张三")));
        // cc holds the trip count: 202703050001, 0003 and 0004.
        QCOMPARE(w.DBGridEh2->value(w.DBGridEh2->currentRow(), QStringLiteral("cc")).toInt(), 3);
        std::unique_ptr<Tticheng_mingxi> d(w.openDetail(w.DBGridEh2->currentRow()));
        QVERIFY(d);
        // The detail window would delete itself on close; turning that off leaves the unique_ptr
        // as its only owner.
        d->setAttribute(Qt::WA_DeleteOnClose, false);
        QCOMPARE(d->Edit1->text(), S("张三"));
        QVERIFY(!d->Edit1->isEnabled());
        // Four lines for three trips; 提成7.5元 is 3 × 2.5, and the per-line 提成 column is hidden
        // since per-trip pay does not use it.
        QCOMPARE(d->DBGridEh1->rowCount(), 4);
        QCOMPARE(d->DBGridEh1->footerText(S("购物日期")), S("送餐3次"));
        QCOMPARE(d->DBGridEh1->footerText(S("产品名称")), S("提成7.5元"));
        QVERIFY(d->DBGridEh1->isColumnHidden(S("提成")));

        // Per item: the lines' own commission, shown.
        f->ctx->session.settings.commissionMode = S("菜品");
        Tchaxun items(*f->ctx);
        setMarch(items.dp1, items.dp2);
        QTest::mouseClick(items.Button1, Qt::LeftButton);
        QVERIFY(items.DBGridEh1->selectWhere(S("配送工"), S("张三")));
        QCOMPARE(Money::fromVariant(items.DBGridEh1->value(items.DBGridEh1->currentRow(), S("总提成"))).toString(2),
            S("6.00"));
        // Per-item mode: 张三's four lines at 1.5 make 6.00, and all five March lines make the 7.50
        // footer.
        QCOMPARE(items.DBGridEh1->footerText(S("总提成")), S("7.50"));
        // A worker without lines in the period opens an empty detail.
        Tticheng_mingxi empty(*f->ctx, S("王五"), QDate(2027, 3, 1), QDate(2027, 3, 31));
        QCOMPARE(empty.DBGridEh1->rowCount(), 0);
        // In per-item mode the 提成 column stays visible even with no lines.
        QVERIFY(!empty.DBGridEh1->isColumnHidden(S("提成")));
    }

    void timeSlotsCountPrintAndKeepTheirCounts()
    {
        {
            TFdiandan_shijian_tongji w(*f->ctx);
            // The 24 hourly rows exist before any count, with a total of zero.
            QCOMPARE(w.DBGridEh1->rowCount(), 24);
            QCOMPARE(w.DBGridEh1->footerText(QStringLiteral("数量")), S("0"));
            QTest::mouseClick(w.Button1, Qt::LeftButton);
            QCOMPARE(w.DBGridEh1->value(9, QStringLiteral("时间段")).toString(), S("09:00:00-09:59:59"));
            // No period is ticked, so all six lines count, line by line: hour 9 holds both lines
            // of 202703050001 and the April line at 09:10.
            QCOMPARE(w.DBGridEh1->value(9, QStringLiteral("数量")).toInt(), 3);
            QCOMPARE(w.DBGridEh1->footerText(QStringLiteral("数量")), S("6"));
            const ListReport r = w.report();
            QCOMPARE(r.title, S("点餐时间统计"));
            // The caption names the filters in effect, here no area and no period.
            QCOMPARE(r.caption, S("区域：全部区域    时间：全部时间"));
            QCOMPARE(r.summary, S("合计：6"));
        }
        // A new window shows what the last count found.
        TFsongcan_shijian_tongji w(*f->ctx);
        // The delivery-time window has a worker filter, CheckBox3, which the order-time window is
        // not required to have.
        QVERIFY(w.CheckBox3);
        QCOMPARE(w.DBGridEh1->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), S("时间段"));
        w.CheckBox2->setChecked(true);
        setMarch(w.dp1, w.dp2);
        w.CheckBox3->setChecked(true);
        // Ticked before a worker is chosen: the lines without one (none here).
        QVERIFY(w.ComboBox2->currentText().isEmpty());
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        QCOMPARE(w.DBGridEh1->footerText(QStringLiteral("数量")), S("0"));
        w.ComboBox2->setCurrentText(S("李四"));
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        // Only 李四's 10:15 line counts, in row 10.
        QCOMPARE(w.DBGridEh1->value(10, QStringLiteral("数量")).toInt(), 1);
        QCOMPARE(w.DBGridEh1->footerText(QStringLiteral("数量")), S("1"));
        // With the period ticked, the caption carries the dates.
        QCOMPARE(w.report().caption, S("区域：全部区域    时间：从2027-03-01到2027-03-31"));
        test::shot(&w, S("送餐时间统计"));
        TFdiandan_shijian_tongji again(*f->ctx);
        // Opened after the delivery count, the order-time window shows its own last total of 6, so
        // the delivery total of 1 did not replace it.
        QCOMPARE(again.DBGridEh1->footerText(QStringLiteral("数量")), S("6"));
        if (!test::havePdfTools())
            QSKIP("pdftotext is not installed");
        QTemporaryDir dir;
        const QString pdf = dir.filePath(S("送餐时间统计.pdf"));
        QVERIFY(w.report().writePdf(pdf));
        const QString text = test::pdfText(pdf);
        for (const char *expected : { "送餐时间统计", "10:00:00-10:59:59", "合计：1" })
            QVERIFY2(text.contains(test::plain(S(expected))), expected);
    }

    void everyReportFitsASmallScreen()
    {
        // 1280×800 less a desktop panel and a title bar.
        const QSize room(1280, 730);
        Tdangri_yeji sales(*f->ctx);
        TFxiaoshou_huizong items(*f->ctx);
        TFzhonglei_huizong categories(*f->ctx);
        Tqiandan_chaxun bills(*f->ctx);
        Tchaxun commission(*f->ctx);
        // The detail window is built for 张三 over a single day.
        Tticheng_mingxi detail(*f->ctx, S("张三"), kToday, kToday);
        TFdiandan_shijian_tongji orderTimes(*f->ctx);
        TFsongcan_shijian_tongji deliveryTimes(*f->ctx);
        for (QWidget *w : std::initializer_list<QWidget *> {
                 &sales, &items, &categories, &bills, &commission, &detail, &orderTimes, &deliveryTimes }) {
            // The larger of minimumSizeHint and minimumSize is what the layout will not shrink
            // below; both it and the opening size must fit the room.
            const QSize minimum = w->minimumSizeHint().expandedTo(w->minimumSize());
            QVERIFY2(minimum.width() <= room.width() && minimum.height() <= room.height(),
                qPrintable(w->windowTitle() + QStringLiteral(" %1x%2").arg(minimum.width()).arg(minimum.height())));
            QVERIFY2(w->width() <= room.width() && w->height() <= room.height(), qPrintable(w->windowTitle()));
        }
    }

    void mainWindowOpensEachReportOnce()
    {
        f->ctx->session.userName = S("admin");
        Tmain main(*f->ctx, nullptr);
        // Counts visible top-level windows by full class name, namespace included, so a second
        // copy of a window would count 2.
        const auto open = [](const char *className) {
            int n = 0;
            for (QWidget *w : QApplication::topLevelWidgets())
                n += w->isVisible() && QByteArray(w->metaObject()->className()) == QByteArray("verdalo::") + className;
            return n;
        };
        // The toolbar button and the menu entry bring up the same commission window.
        main.toolAction(S("提成查询"))->trigger();
        main.menuAction(S("提成查询"))->trigger();
        // Triggering twice still leaves a single commission window.
        QCOMPARE(open("Tchaxun"), 1);
        main.menuAction(S("订单销售查询"))->trigger();
        QCOMPARE(open("Tdangri_yeji"), 1);
        main.menuAction(S("签单查询"))->trigger();
        QCOMPARE(open("Tqiandan_chaxun"), 1);
        // Closed and opened again, the signed-bill window keeps the dates it had.
        auto *bills = main.findChild<Tqiandan_chaxun *>();
        QVERIFY(bills);
        bills->dp1->setDate(QDate(2027, 1, 1));
        bills->close();
        // Once closed, the window no longer counts as visible.
        QCOMPARE(open("Tqiandan_chaxun"), 0);
        main.menuAction(S("签单查询"))->trigger();
        QCOMPARE(open("Tqiandan_chaxun"), 1);
        QCOMPARE(main.findChild<Tqiandan_chaxun *>()->dp1->date(), QDate(2027, 1, 1));
        // The modal ones open and close with their own loop.
        for (const char *entry : { "菜品销售汇总查询", "菜品种类销售汇总", "点单时间统计", "送货时间统计" }) {
            QString seen;
            // Queued before the trigger: the modal dialog's own event loop runs this zero-delay
            // timer while the dialog is up, so it records the title and rejects, and then trigger
            // returns.
            QTimer::singleShot(0, &main, [&seen] {
                if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                    seen = d->windowTitle();
                    d->reject();
                }
            });
            main.menuAction(S(entry))->trigger();
            // If no modal dialog came up, seen stays empty and the check fails.
            QVERIFY2(!seen.isEmpty(), entry);
        }
    }
};

// QTEST_MAIN builds the QApplication and runs every private slot, with init before each one and
// cleanup after it.
QTEST_MAIN(ReportWindowsTest)
#include "ReportWindowsTest.moc"
