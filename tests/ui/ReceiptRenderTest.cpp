/*
 * Prints a fixed sample order through ReceiptPrinter into PDFs, one per job, and reads each PDF
 * back with poppler's pdftotext and pdfinfo to check its texts and page height. order() builds the
 * same ReceiptOrder each time with a chosen number of lines. Each test prints it under one or more
 * styles and finds a layout's PDF through the jobs that PdfTarget recorded beside its files. Page
 * heights are given in layout units and converted to points by unitsToPts before comparing, within
 * 1.5 pt. Read-back text is folded by plain, so expected texts are folded too. The whole class is
 * skipped when the tools are absent.
 */
#include "printing/ReceiptPrinter.h"
#include "printing/ReceiptTemplate.h"
#include "printing/TReportDesigner.h"
#include "ui/PdfPrints.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace verdalo;

namespace {

using test::pageHeightPts;
using test::PdfTarget;
using test::plain;
using test::unitsToPts;

// The output has already been folded by plain inside runTool, so every expected string must go
// through plain before contains().
QString run(const QString &tool, const QStringList &args)
{
    return test::runTool(tool, args);
}

// Line i is named 菜品i+1, with quantity 1 and price and amount Money::fromUnits(50000). total is a
// fixed string, not a sum of the lines, so it reads 38.00 whatever the line count.
ReceiptOrder order(int lines)
{
    ReceiptOrder o;
    o.shop.title = QStringLiteral("鲜到家蔬菜");
    o.shop.phone = QStringLiteral("0571-88886666");
    o.shop.website = QStringLiteral("www.xdj.example");
    o.shop.phrase = QStringLiteral("谢谢惠顾");
    o.orderNumber = QStringLiteral("202612110007");
    o.deliveryTime = QStringLiteral("2026-12-11 12:30:00");
    o.store = QStringLiteral("东门店");
    o.worker = QStringLiteral("张三");
    o.deliveryNote = QStringLiteral("放门口");
    o.name = QStringLiteral("王先生");
    o.phone = QStringLiteral("13800138000");
    o.address = QString(25, QChar(0x5730)); // 25 characters of 地
    o.company = QStringLiteral("东方公司");
    o.total = QStringLiteral("38.00");
    o.payment = QStringLiteral("帐户支付");
    o.operatorName = QStringLiteral("admin");
    o.orderTime = QStringLiteral("11:58:00");
    for (int i = 0; i < lines; ++i)
        o.lines.push_back({ QStringLiteral("菜品%1").arg(i + 1), QStringLiteral("少辣"), 1, Money::fromUnits(50000),
            Money::fromUnits(50000) });
    return o;
}

} // namespace

class ReceiptRenderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!test::havePdfTools())
            QSKIP("poppler-utils are not installed");
    }

    // Two line counts check both the fixed part and the per-line growth of each height formula.
    void everyLayoutPrintsItsTextsAtItsHeight_data()
    {
        QTest::addColumn<int>("lines");
        QTest::newRow("one line") << 1;
        QTest::newRow("five lines") << 5;
    }

    void everyLayoutPrintsItsTextsAtItsHeight()
    {
        QFETCH(int, lines);
        QTemporaryDir dir;
        PdfTarget target(dir.path());
        ReceiptPrinter printer(AppPaths(dir.path()), target);
        PrintOptions o;
        o.afterSave = QStringLiteral("直接打印");
        o.kitchenPrinter = QStringLiteral("厨房");
        o.style = QStringLiteral("普通样式");
        // Together the two styles give five PDFs, one for each layout in expected, which the count
        // on the next line confirms.
        printer.print(order(lines), o, QStringLiteral("2026-12-11 11:58:00"));
        o.style = QStringLiteral("反馈三联单");
        printer.print(order(lines), o, QStringLiteral("2026-12-11 11:58:00"));
        QCOMPARE(target.files.size(), 5);

        // Heights are in layout units, 182 of them to 58 mm of paper. With one line, Ordinary
        // expects 24 + 389 = 413 units. unitsToPts gives 413 × 58 / 182 ≈ 131.6 mm, which is about
        // 373 pt.
        const struct
        {
            Layout layout;
            int height;
            QStringList texts;
        } expected[] = {
            { Layout::Ordinary, 24 * lines + 389,
                { QStringLiteral("鲜到家蔬菜"), QStringLiteral("送餐时间：2026-12-11 12:30:00"),
                    QStringLiteral("订单号码：202612110007"), QStringLiteral("二级区域：东门店"),
                    QStringLiteral("送餐员：张三"), QStringLiteral("发货备注：放门口"), QStringLiteral("姓名：王先生"),
                    QStringLiteral("电话：13800138000"), QStringLiteral("单位：东方公司"),
                    QStringLiteral("合计：38.00"), QStringLiteral("收款方式：帐户支付"), QStringLiteral("订餐明细"),
                    QStringLiteral("菜品名称"), QStringLiteral("订餐时间：2026-12-11 11:58:00"),
                    QStringLiteral("0571-88886666"), QStringLiteral("www.xdj.example"), QStringLiteral("谢谢惠顾"),
                    QStringLiteral("菜品%1").arg(lines) } },
            { Layout::Kitchen, 32 * lines + 118,
                { QStringLiteral("订餐：11:58:00"), QStringLiteral("订单号码：202612110007"),
                    QStringLiteral("收款方式：帐户支付") } },
            { Layout::ThreePart1, 24 * lines + 475,
                { QStringLiteral("请评价我们的服务,非常感谢"), QStringLiteral("非常满意"),
                    QStringLiteral("客户签名") } },
            { Layout::ThreePart2, 24 * lines + 412, { QStringLiteral("感谢您的支持，祝您用餐愉快") } },
            { Layout::ThreePart3, 24 * lines + 287,
                { QStringLiteral("实际出餐时间："), QStringLiteral("收款方式：帐户支付") } },
        };
        for (const auto &e : expected) {
            qsizetype index = -1;
            // The loop keeps the last job of the layout, and here each layout prints once. The
            // index also works for files, because PdfTarget appends a file and a job together for
            // every job that succeeds.
            for (size_t i = 0; i < target.jobs.size(); ++i) {
                if (target.jobs[i].layout == e.layout)
                    index = static_cast<qsizetype>(i);
            }
            QVERIFY2(index >= 0, qPrintable(layoutName(e.layout)));
            const QString pdf = target.files[index];
            QVERIFY2(qAbs(pageHeightPts(pdf) - unitsToPts(e.height)) < 1.5, qPrintable(layoutName(e.layout)));
            const QString text = run(QStringLiteral("pdftotext"), { QStringLiteral("-raw"), pdf, QStringLiteral("-") });
            for (const QString &t : e.texts)
                QVERIFY2(text.contains(plain(t)),
                    qPrintable(layoutName(e.layout) + QStringLiteral(" lacks ") + t + QLatin1Char('\n') + text));
        }
        // When VERDALO_SHOTS names a folder, the five-line PDFs are copied there for looking at.
        // When it is unset nothing is copied.
        const QString shots = qEnvironmentVariable("VERDALO_SHOTS");
        if (!shots.isEmpty() && lines == 5) {
            for (qsizetype i = 0; i < target.files.size(); ++i)
                QFile::copy(target.files[i], shots + QStringLiteral("/receipt-%1.pdf").arg(i));
        }
        // The address wraps at 20 bytes: 10, 10 and 5 characters.
        const QString receipt
            = run(QStringLiteral("pdftotext"), { QStringLiteral("-raw"), target.files[0], QStringLiteral("-") });
        // files[0] is the first job of the 普通样式 print. The first 10 characters follow the 地址：
        // label on its line, and the next two lines hold 10 and then 5.
        QVERIFY(receipt.contains(plain(QStringLiteral("地址：")) + QString(10, QChar(0x5730)) + QLatin1Char('\n')));
        QVERIFY(receipt.contains(QString(10, QChar(0x5730)) + QLatin1Char('\n')));
        QVERIFY(receipt.contains(QString(5, QChar(0x5730)) + QLatin1Char('\n')));
    }

    // The custom style with ticketB prints a custom page and a B ticket. Template variables must
    // all be filled in, and a missing template is reported without stopping the other ticket.
    void templatesResolveTheirVariablesAndReportMissingFiles()
    {
        QTemporaryDir dir;
        installDefaultTemplates(AppPaths(dir.path()));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("自定义报表.frf"))));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("C小票.frf"))));
        PdfTarget target(dir.path());
        ReceiptPrinter printer(AppPaths(dir.path()), target);
        PrintOptions o;
        o.style = QStringLiteral("自定义报表");
        o.afterSave = QStringLiteral("直接打印");
        o.customStyle = QStringLiteral("样式一");
        o.ticketB = true;
        o.manualForm = true;
        printer.print(order(5), o, QStringLiteral("11:58:00"));
        QCOMPARE(target.jobs.size(), size_t(2));
        // The B ticket page is 246 units taller than the custom page. 246 × 58 / 182 ≈ 78.4 mm,
        // which is about 222 pt.
        QVERIFY(qAbs(pageHeightPts(target.files[1]) - pageHeightPts(target.files[0]) - unitsToPts(246)) < 1.5);
        const QString text
            = run(QStringLiteral("pdftotext"), { QStringLiteral("-raw"), target.files[0], QStringLiteral("-") });
        for (const char *t : { "鲜到家蔬菜", "订单号码：202612110007", "姓名：王先生", "合计：38.00元", "菜品5",
                 "合计份数：5", "制单员：admin", "收款方式：帐户支付" })
            QVERIFY2(text.contains(plain(QString::fromUtf8(t))), t);
        // No '[' is left in the text, so every bracketed variable in the template was replaced.
        QVERIFY(!text.contains(QLatin1Char('[')));

        // Without the custom template the B ticket still prints, from its own page, and the missing file is
        // reported once.
        QFile::remove(dir.filePath(QStringLiteral("自定义报表.frf")));
        PdfTarget without(dir.path());
        ReceiptTemplate b;
        // The B template is loaded only to read its own height. Without the custom page, the B
        // page is expected to be b.height + 246 units.
        QVERIFY(ReceiptTemplate::load(dir.filePath(QStringLiteral("B小票.frf")), &b));
        const PrintResult r
            = ReceiptPrinter(AppPaths(dir.path()), without).print(order(5), o, QStringLiteral("11:58:00"));
        QCOMPARE(without.jobs.size(), size_t(1));
        QCOMPARE(without.jobs[0].layout, Layout::TicketB);
        QVERIFY(qAbs(pageHeightPts(without.files[0]) - unitsToPts(b.height + 246)) < 1.5);
        const QString ticketB
            = run(QStringLiteral("pdftotext"), { QStringLiteral("-raw"), without.files[0], QStringLiteral("-") });
        QVERIFY(ticketB.contains(plain(QStringLiteral("订单号码：202612110007"))));
        QVERIFY2(ticketB.contains(plain(QStringLiteral("收款方式：帐户支付"))), qPrintable(ticketB));
        QCOMPARE(r.problems.size(), 1);
        QVERIFY2(r.problems[0].contains(QStringLiteral("模板文件不存在"))
                && r.problems[0].contains(QStringLiteral("自定义报表.frf")),
            qPrintable(r.message()));

        // A B ticket whose file is gone as well: nothing prints, and each missing file is named.
        QFile::remove(dir.filePath(QStringLiteral("B小票.frf")));
        PdfTarget none(dir.path());
        const PrintResult r2
            = ReceiptPrinter(AppPaths(dir.path()), none).print(order(1), o, QStringLiteral("11:58:00"));
        QVERIFY(none.jobs.empty());
        // With both template files gone, no job runs and each missing file is a separate problem,
        // two in all.
        QCOMPARE(r2.problems.size(), 2);
        QVERIFY(r2.message().contains(QStringLiteral("B小票.frf")));
    }

    // A name and a request too long for their columns wrap inside them: every character is printed, in order, and
    // the page grows to hold the extra lines. Receipts, kitchen tickets and templates alike.
    void longNamesAndRequestsArePrintedWhole()
    {
        QTemporaryDir dir;
        installDefaultTemplates(AppPaths(dir.path()));
        // 30 and 50 characters, with a run of Latin letters that has no break of its own. (Not digits: a digit
        // right after letters prints, but pdftotext does not read it back from Qt's PDF.)
        const QString longName = QStringLiteral("农家小炒肉配干锅花菜和手撕包菜加红烧豆腐ABCDEFGHJK");
        const QString longRequest = QStringLiteral(
            "不要放辣椒少盐少油多放葱花和香菜米饭要软一点汤另外打包筷子三双谢谢师傅辛苦了今天是老人过生日请早点送");
        // The lengths are fixed here so that the column wrapping these strings go through stays
        // the same.
        QCOMPARE(longName.size(), 30);
        QCOMPARE(longRequest.size(), 50);
        ReceiptOrder shortOrder = order(2);
        ReceiptOrder longOrder = order(2);
        longOrder.lines[0].name = longName;
        longOrder.lines[0].taste = longRequest;
        // A figure wider than its column: the column widens, the figure stays on one line.
        longOrder.lines[1].quantity = 1250;
        // The test expects 123456780000 units to print as 12345678.00, wider than the amount
        // column normally is.
        longOrder.lines[1].amount = Money::fromUnits(123456780000);

        // Each order prints into its own subfolder. PdfTarget names files by its own job count and
        // the layout name, so two targets in one folder would overwrite each other's PDFs. The
        // three styles give 2 + 3 + 2 = 7 jobs. The target is returned by pointer so its recorded
        // jobs outlive the printer.
        const auto printAll = [&dir](const ReceiptOrder &o, const QString &sub) {
            QDir(dir.path()).mkpath(sub);
            auto target = std::make_unique<PdfTarget>(dir.filePath(sub));
            ReceiptPrinter printer(AppPaths(dir.path()), *target);
            PrintOptions opt;
            opt.afterSave = QStringLiteral("直接打印");
            opt.kitchenPrinter = QStringLiteral("厨房");
            opt.style = QStringLiteral("普通样式");
            printer.print(o, opt, QStringLiteral("2026-12-11 11:58:00"));
            opt.style = QStringLiteral("反馈三联单");
            printer.print(o, opt, QStringLiteral("2026-12-11 11:58:00"));
            opt.style = QStringLiteral("自定义报表");
            opt.customStyle = QStringLiteral("样式一");
            opt.ticketB = true;
            printer.print(o, opt, QStringLiteral("2026-12-11 11:58:00"));
            return target;
        };
        const auto shortPrints = printAll(shortOrder, QStringLiteral("short"));
        const auto longPrints = printAll(longOrder, QStringLiteral("long"));
        QCOMPARE(longPrints->jobs.size(), size_t(7));
        const QString shots = qEnvironmentVariable("VERDALO_SHOTS");
        if (!shots.isEmpty()) {
            QFile::copy(longPrints->fileOf(Layout::Ordinary), shots + QStringLiteral("/receipt-long.pdf"));
            QFile::copy(longPrints->fileOf(Layout::Kitchen), shots + QStringLiteral("/kitchen-long.pdf"));
            QFile::copy(longPrints->fileOf(Layout::Custom), shots + QStringLiteral("/custom-long.pdf"));
        }
        // Spaces and line breaks are removed so that a name wrapped over several lines reads back
        // as one unbroken run.
        const auto squeeze = [](QString t) {
            return t.remove(QLatin1Char('\n')).remove(QLatin1Char(' '));
        };
        for (const Layout l : { Layout::Ordinary, Layout::Kitchen, Layout::ThreePart1, Layout::ThreePart2,
                 Layout::ThreePart3, Layout::Custom, Layout::TicketB }) {
            const QString what = layoutName(l);
            const QString text = squeeze(test::pdfText(longPrints->fileOf(l)));
            QVERIFY2(text.contains(plain(longName)), qPrintable(what + QLatin1Char('\n') + text));
            QVERIFY2(text.contains(plain(longRequest)), qPrintable(what + QLatin1Char('\n') + text));
            QVERIFY2(text.contains(plain(QStringLiteral("菜品2"))), qPrintable(what));
            // The template layouts are left out of the figure checks. The kitchen ticket is
            // checked for the quantity only, since the amount is not looked for there.
            if (l != Layout::Custom && l != Layout::TicketB) {
                const QString lines = test::pdfText(longPrints->fileOf(l));
                QVERIFY2(lines.contains(QStringLiteral("1250")), qPrintable(what + QLatin1Char('\n') + lines));
                if (l != Layout::Kitchen)
                    QVERIFY2(
                        lines.contains(QStringLiteral("12345678.00")), qPrintable(what + QLatin1Char('\n') + lines));
            }
            // The B ticket's page is the custom page and more: the long line fits in what it already has.
            if (l != Layout::TicketB)
                QVERIFY2(pageHeightPts(longPrints->fileOf(l)) > pageHeightPts(shortPrints->fileOf(l)) + 20,
                    qPrintable(what));
        }
    }

    // The designer opens on a path that has no file yet and starts from the default template, with
    // a rendered preview and no problems. A line it cannot read is named in the problems label,
    // yet save still succeeds, and the saved file loads with its 订单号码 variable.
    void designerStartsFromTheDefaultAndSaves()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("B小票.frf"));
        TReportDesigner designer(path);
        QVERIFY(designer.editor->toPlainText().contains(QStringLiteral("band line")));
        QVERIFY(!designer.preview->pixmap().isNull());
        QVERIFY(designer.problems->text().isEmpty());
        designer.editor->appendPlainText(QStringLiteral("text 0 0 10 10 [订单号码]\nwrong"));
        QVERIFY(designer.problems->text().contains(QStringLiteral("wrong")));
        QVERIFY(designer.save());
        ReceiptTemplate t;
        QVERIFY(ReceiptTemplate::load(path, &t));
        QVERIFY(t.variables().contains(QStringLiteral("订单号码")));
    }
};

QTEST_MAIN(ReceiptRenderTest)
#include "ReceiptRenderTest.moc"
