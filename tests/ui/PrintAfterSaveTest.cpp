#include "catalogue/CatalogueService.h"
#include "core/BusinessDate.h"
#include "orders/TFdingdan_xiugai.h"
#include "orders/Txiaoshou.h"
#include "printing/ReceiptPrinter.h"
#include "ui/PdfPrints.h"
#include "ui/UiFixture.h"
#include "widgets/DataGrid.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace verdalo;
using verdalo::test::PdfTarget;
using verdalo::test::UiFixture;

namespace {

// Sets the print settings of the workstation as the settings window would.
void setPrinting(UiFixture &f, const QString &afterSave, const QString &kitchen = {})
{
    auto &v = f.ctx->session.settings.values;
    v.insert(QStringLiteral("开单后打印"), afterSave);
    v.insert(QStringLiteral("后厨打印机"), kitchen);
    v.insert(QStringLiteral("默认自定义打印报表样式"), QStringLiteral("样式一"));
    v.insert(QStringLiteral("B小票是否打印"), QStringLiteral("是"));
    v.insert(QStringLiteral("C小票是否打印"), QStringLiteral("是"));
    v.insert(QStringLiteral("营业延长时间"), QStringLiteral("0"));
    v.insert(QStringLiteral("计算精度"), QStringLiteral("角分"));
}

// A customer and an item; the order is taken on the telephone: phone, Enter, pinyin, Enter, F1.
void takeOrder(Txiaoshou &w)
{
    QTest::keyClicks(w.phone, QStringLiteral("13800138000"));
    QTest::keyClick(w.phone, Qt::Key_Return);
    w.pinyin->clear();
    QTest::keyClicks(w.pinyin, QStringLiteral("bc"));
    w.itemIcons->setCurrentRow(0);
    w.addSelectedItem();
    QCOMPARE(w.cartGrid->rowCount(), 1);
    QTest::keyClick(&w, Qt::Key_F1);
}

void seed(UiFixture &f)
{
    Item i;
    i.name = QStringLiteral("白菜");
    i.category = QStringLiteral("蔬菜");
    i.price = Money::fromUnits(30000);
    i.initials = QStringLiteral("bc");
    i.stock = 10;
    i.sortNumber = 1;
    CatalogueService(f.main()).saveItem(i, false);
    f.main().exec(QStringLiteral(
        "insert into 客户资料 (客户姓名, 联系电话, 联系地址, 客户类型, 客户地区, 客户单位, 购物次数, 购物金额, "
        "可用积分, 帐户余额, 信用等级) values ('王先生', '13800138000', '人民路1号', '普通', '城东', "
        "'东方公司', 0, 0, 0, 0, '好')"));
    installDefaultTemplates(f.ctx->paths());
}

int orderCount(UiFixture &f)
{
    return f.main().scalar(QStringLiteral("select count(distinct 单据编号) from 产品销售开票")).toInt();
}

} // namespace

class PrintAfterSaveTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!test::havePdfTools())
            QSKIP("poppler-utils are not installed");
    }

    // "不打印" after a save prints nothing, whatever the style: no receipt, no kitchen ticket, no template, no B
    // or C ticket.
    void noPrintMeansNothingInEveryStyle_data()
    {
        QTest::addColumn<QString>("style");
        QTest::newRow("普通样式") << QStringLiteral("普通样式");
        QTest::newRow("反馈三联单") << QStringLiteral("反馈三联单");
        QTest::newRow("自定义报表") << QStringLiteral("自定义报表");
    }
    void noPrintMeansNothingInEveryStyle()
    {
        QFETCH(QString, style);
        UiFixture f;
        seed(f);
        setPrinting(f, QStringLiteral("不打印"), QStringLiteral("厨房"));
        PdfTarget printed(f.dir.path());
        f.ctx->printTarget = &printed;
        Txiaoshou w(*f.ctx);
        w.show();
        w.printStyle->setCurrentText(style);
        takeOrder(w);
        QCOMPARE(orderCount(f), 1);
        QVERIFY(printed.jobs.empty());
        QVERIFY(printed.failed.empty());
        QCOMPARE(MessageBox::shownTexts().last(), QStringLiteral("订单录入完毕！！"));
    }

    // What prints after a save is the stored order, and the board's reprint of it prints the same texts: times,
    // delivery date, company, money with two decimals.
    void firstPrintAndReprintShowTheStoredOrder()
    {
        UiFixture f;
        seed(f);
        setPrinting(f, QStringLiteral("直接打印"), QStringLiteral("厨房"));
        FixedClock clock(QDateTime(QDate(2026, 12, 11), QTime(11, 58, 7)));
        f.ctx->clock = &clock;
        PdfTarget first(f.dir.path());
        f.ctx->printTarget = &first;
        Txiaoshou w(*f.ctx);
        w.show();
        w.printStyle->setCurrentText(QStringLiteral("普通样式"));
        w.deliveryDate->setDate(QDate(2026, 12, 11));
        w.deliveryTime->setTime(QTime(12, 30));
        takeOrder(w);
        QCOMPARE(orderCount(f), 1);
        QCOMPARE(first.jobs.size(), size_t(2));
        const QString receipt = test::pdfText(first.fileOf(Layout::Ordinary));
        const QString kitchen = test::pdfText(first.fileOf(Layout::Kitchen));
        for (const QString &t :
            { QStringLiteral("订单号码：202612110001"), QStringLiteral("送餐时间：2026-12-11 12:30:00"),
                QStringLiteral("合计：3.00"), QStringLiteral("订餐时间：2026-12-11 11:58:07"),
                QStringLiteral("单位：东方公司"), QStringLiteral("白菜") })
            QVERIFY2(receipt.contains(test::plain(t)), qPrintable(t + QLatin1Char('\n') + receipt));
        QVERIFY2(kitchen.contains(test::plain(QStringLiteral("订餐：11:58:07"))), qPrintable(kitchen));

        // The board's reprint, as "单个打印" does it.
        QTemporaryDir again;
        PdfTarget reprinted(again.path());
        const ReceiptOrder stored
            = ReceiptOrder::fromStoredOrder(f.main(), QStringLiteral("202612110001"), f.ctx->session.userName);
        PrintOptions o = printOptions(f.ctx->session.settings, QStringLiteral("普通样式"), 1);
        o.reprint = true;
        const PrintResult r = ReceiptPrinter(f.ctx->paths(), reprinted).print(stored, o, stored.storedOrderDateTime());
        QVERIFY(r.problems.isEmpty());
        QCOMPARE(test::pdfText(reprinted.fileOf(Layout::Ordinary)), receipt);
        QCOMPARE(test::pdfText(reprinted.fileOf(Layout::Kitchen)), kitchen);
    }

    // A saved modification prints as a new order does (the kitchen gets the changed ticket) and says it was saved;
    // "打印" on an order opened read only, once dispatched, prints it.
    void modificationPrintsAfterSavingAndReadOnlyOrdersPrint()
    {
        UiFixture f;
        seed(f);
        setPrinting(f, QStringLiteral("不打印"));
        for (QString &r : f.ctx->session.rights)
            r = QString(20, QLatin1Char('1'));
        PdfTarget printed(f.dir.path());
        f.ctx->printTarget = &printed;
        {
            Txiaoshou w(*f.ctx);
            w.show();
            takeOrder(w);
        }
        QCOMPARE(orderCount(f), 1);
        QVERIFY(printed.jobs.empty());
        const QString number = f.main().scalar(QStringLiteral("select max(单据编号) from 产品销售开票")).toString();
        f.ctx->session.settings.values.insert(QStringLiteral("开单后打印"), QStringLiteral("直接打印"));
        {
            TFdingdan_xiugai m(*f.ctx);
            QVERIFY(m.openOrder(number));
            m.show();
            m.printStyle->setCurrentText(QStringLiteral("普通样式"));
            m.deliveryNote->setText(QStringLiteral("改送下午"));
            MessageBox::clearShown();
            QTest::keyClick(&m, Qt::Key_F1);
            QCOMPARE(MessageBox::shownTexts(), QStringList { QStringLiteral("订单修改完毕！！") });
            QCOMPARE(m.result(), int(QDialog::Accepted));
        }
        QCOMPARE(printed.jobs.size(), size_t(1));
        const QString receipt = test::pdfText(printed.fileOf(Layout::Ordinary));
        QVERIFY2(receipt.contains(test::plain(QStringLiteral("发货备注：改送下午"))), qPrintable(receipt));

        f.main().exec(QStringLiteral("update 产品销售开票 set 发货完毕=:t"), { { QStringLiteral("t"), true } });
        QTemporaryDir again;
        PdfTarget reprinted(again.path());
        f.ctx->printTarget = &reprinted;
        TFdingdan_xiugai r(*f.ctx);
        QVERIFY(r.openOrder(number));
        QVERIFY(r.readOnly());
        r.show();
        r.printStyle->setCurrentText(QStringLiteral("普通样式"));
        QVERIFY(r.printButton->isEnabled());
        QTest::mouseClick(r.printButton, Qt::LeftButton);
        QCOMPARE(reprinted.jobs.size(), size_t(1));
        QCOMPARE(reprinted.jobs[0].layout, Layout::Ordinary);
        QVERIFY(test::pdfText(reprinted.files[0]).contains(test::plain(QStringLiteral("订单号码：") + number)));
    }

    // Without the custom template the B and C tickets still print; the missing file is named once.
    void missingCustomTemplateStillPrintsTheTickets()
    {
        UiFixture f;
        seed(f);
        setPrinting(f, QStringLiteral("直接打印"));
        QVERIFY(QFile::remove(f.ctx->paths().file(QStringLiteral("自定义报表.frf"))));
        PdfTarget printed(f.dir.path());
        f.ctx->printTarget = &printed;
        Txiaoshou w(*f.ctx);
        w.show();
        w.printStyle->setCurrentText(QStringLiteral("自定义报表"));
        MessageBox::clearShown();
        takeOrder(w);
        QCOMPARE(orderCount(f), 1);
        QCOMPARE(printed.jobs.size(), size_t(2));
        QCOMPARE(printed.jobs[0].layout, Layout::TicketB);
        QCOMPARE(printed.jobs[1].layout, Layout::TicketC);
        QVERIFY(test::pdfText(printed.files[1]).contains(test::plain(QStringLiteral("白菜"))));
        const QStringList shown = MessageBox::shownTexts();
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown[0].contains(QStringLiteral("模板文件不存在")) && shown[0].contains(QStringLiteral("自定义报表.frf"))
                     && shown[0].count(QStringLiteral("不存在")) == 1,
                 qPrintable(shown[0]));
    }

    // A printer that will not start is named in one message; the order is saved all the same and the other
    // printer's receipt prints.
    void printerThatCannotStartIsNamedAndTheOrderStaysSaved()
    {
        UiFixture f;
        seed(f);
        setPrinting(f, QStringLiteral("直接打印"), QStringLiteral("厨房"));
        PdfTarget printed(f.dir.path());
        printed.broken = QStringLiteral("厨房");
        f.ctx->printTarget = &printed;
        Txiaoshou w(*f.ctx);
        w.show();
        w.printStyle->setCurrentText(QStringLiteral("普通样式"));
        MessageBox::clearShown();
        takeOrder(w);
        QCOMPARE(orderCount(f), 1);
        QCOMPARE(printed.jobs.size(), size_t(1));
        QCOMPARE(printed.jobs[0].layout, Layout::Ordinary);
        QCOMPARE(printed.failed.size(), size_t(1));
        const QStringList shown = MessageBox::shownTexts();
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown[0].contains(QStringLiteral("“厨房”")) && shown[0].contains(QStringLiteral("后厨小票"))
                && shown[0].contains(QStringLiteral("已保存")),
            qPrintable(shown[0]));
        QCOMPARE(shown[1], QStringLiteral("订单录入完毕！！"));
    }
};

QTEST_MAIN(PrintAfterSaveTest)
#include "PrintAfterSaveTest.moc"
