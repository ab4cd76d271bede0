#include "catalogue/CatalogueService.h"
#include "core/BusinessDate.h"
#include "orders/TFdingdan_xiugai.h"
#include "orders/Txiaoshou.h"
#include "printing/ReceiptPrinter.h"
#include "printing/ThermalPrinter.h"
#include "settings/WorkstationSettings.h"
#include "support/EscPosReader.h"
#include "support/LoopbackPrinter.h"
#include "ui/PdfPrints.h"
#include "ui/UiFixture.h"
#include "widgets/DataGrid.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>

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

// A printing target of the settings as an ESC/POS printer at `address`.
void setThermal(UiFixture &f, const QString &role, const QString &address, int paperMm = 58)
{
    auto &v = f.ctx->session.settings.values;
    v.insert(ThermalPrinter::key(role, QStringLiteral("种类")), ThermalPrinter::kKind);
    v.insert(ThermalPrinter::key(role, QStringLiteral("地址")), address);
    v.insert(ThermalPrinter::key(role, QStringLiteral("纸宽")), QString::number(paperMm));
}

QString emptyFile(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    return path;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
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
        QVERIFY2(shown[0].contains(QStringLiteral("模板文件不存在"))
                && shown[0].contains(QStringLiteral("自定义报表.frf")) && shown[0].count(QStringLiteral("不存在")) == 1,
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

    // The receipt and kitchen printers spoken to directly: F1 saves, the receipt goes to the network printer and
    // the kitchen ticket to the device (a file stands for it), as text; nothing goes through the system's printers,
    // not even with the preview setting (a thermal printer has none). The bytes and the time from F1 to the last
    // byte the printer got are printed beside those of the page the system's printer would get for that receipt.
    void thermalPrintersGetTheReceiptAsText()
    {
        UiFixture f;
        seed(f);
        setPrinting(f, QStringLiteral("打印预览"), QStringLiteral("厨房"));
        test::LoopbackPrinter receiptPrinter;
        const QString device = emptyFile(f.dir.filePath(QStringLiteral("lp0")));
        setThermal(f, ThermalPrinter::kReceipt, receiptPrinter.address());
        setThermal(f, ThermalPrinter::kKitchen, device, 80);
        // The shop prints its logo (430×60, the left half black): 384 dots across on 58 mm.
        QImage logo(430, 60, QImage::Format_RGB32);
        logo.fill(Qt::white);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 215; ++x)
                logo.setPixel(x, y, qRgb(0, 0, 0));
        QVERIFY(logo.save(f.ctx->paths().file(QStringLiteral("店标.bmp")), "BMP"));
        ShopSettings shop = ShopSettings::load(f.main());
        shop.printLogo = true;
        shop.save(f.main());
        FixedClock clock(QDateTime(QDate(2026, 12, 11), QTime(11, 58, 7)));
        f.ctx->clock = &clock;
        PdfTarget pages(f.dir.path());
        f.ctx->printTarget = &pages;
        Txiaoshou w(*f.ctx);
        w.show();
        w.printStyle->setCurrentText(QStringLiteral("普通样式"));
        w.deliveryDate->setDate(QDate(2026, 12, 11));
        w.deliveryTime->setTime(QTime(12, 30));
        MessageBox::clearShown();
        const auto pressed = std::chrono::steady_clock::now();
        takeOrder(w);
        const QByteArray receiptBytes = receiptPrinter.received();
        const auto handedOver = receiptPrinter.lastByteAt() - pressed;
        QCOMPARE(orderCount(f), 1);
        QVERIFY(pages.jobs.empty());
        QTRY_VERIFY(!fileBytes(device).isEmpty());
        QTest::qWait(50); // a report of problems would have come by now
        QCOMPARE(MessageBox::shownTexts(), QStringList { QStringLiteral("订单录入完毕！！") });

        const auto receipt = test::readEscPos(receiptBytes);
        QVERIFY(receipt.unknown.isEmpty());
        QVERIFY(receipt.widest <= 32);
        for (const QString &t : { QStringLiteral("订单号码：202612110001"),
                 QStringLiteral("送餐时间：2026-12-11 12:30:00"), QStringLiteral("{粗 倍高}合计：3.00"),
                 QStringLiteral("收款方式：现金"), QStringLiteral("单位：东方公司"),
                 QStringLiteral("订餐时间：2026-12-11 11:58:07"), QStringLiteral("[切纸]") })
            QVERIFY2(receipt.items.contains(t), qPrintable(t + QLatin1Char('\n') + receipt.text()));
        const QStringList pictures = receipt.items.filter(QStringLiteral("[图片 "));
        QCOMPARE(pictures.size(), 1);
        QVERIFY2(pictures[0].startsWith(QStringLiteral("[图片 384×54 黑点")), qPrintable(pictures[0]));
        const int black = pictures[0].section(QStringLiteral("黑点"), 1).chopped(1).toInt();
        QVERIFY2(black > 384 * 54 * 45 / 100 && black < 384 * 54 * 55 / 100, qPrintable(pictures[0]));
        const auto ticket = test::readEscPos(fileBytes(device));
        QVERIFY(ticket.items.filter(QStringLiteral("[图片 ")).isEmpty());
        QVERIFY2(ticket.items.contains(QStringLiteral("订餐：11:58:07")), qPrintable(ticket.text()));
        QVERIFY(ticket.widest <= 48 && ticket.widest > 32);

        // The same receipt through the system's printer: a page drawn and handed over as a document.
        setPrinting(f, QStringLiteral("直接打印"));
        f.ctx->session.settings.values.insert(
            ThermalPrinter::key(ThermalPrinter::kReceipt, QStringLiteral("种类")), ThermalPrinter::kSystemKind);
        QElapsedTimer pageClock;
        pageClock.start();
        takeOrder(w);
        const qint64 pageUs = pageClock.nsecsElapsed() / 1000;
        QCOMPARE(pages.jobs.size(), size_t(1));
        const PrintJob &page = pages.jobs.front();
        // What a driver would send such a printer for that page: 203 dpi, 384 dots across, one bit a dot.
        const qint64 rasterBytes = qint64(page.pageHeight * 58.0 / 182 * 8) * 48;
        const double thermalMs = std::chrono::duration<double, std::milli>(handedOver).count();
        qInfo().noquote() << QStringLiteral("ESC/POS：小票 %1 字节，F1 到打印机收到最后一个字节 %2 毫秒（含保存）")
                                 .arg(receiptBytes.size())
                                 .arg(thermalMs, 0, 'f', 1);
        qInfo().noquote() << QStringLiteral(
            "系统打印机：同一小票 PDF %1 字节（驱动再转成约 %2 字节的点阵），F1 到交出 %3 毫秒（含保存）")
                                 .arg(QFileInfo(pages.files.front()).size())
                                 .arg(rasterBytes)
                                 .arg(pageUs / 1000.0, 0, 'f', 1);
    }

    // A kitchen printer that takes the connection and never answers its paper query: F1 does not wait for it (the
    // form is ready for the next call at once), the receipt prints, the order is saved, and when the 3 s are up the
    // message names the printer, the reason and what did not print.
    void thermalPrinterThatDoesNotAnswerIsNamedLater()
    {
        UiFixture f;
        seed(f);
        setPrinting(f, QStringLiteral("直接打印"), QStringLiteral("厨房"));
        const QString device = emptyFile(f.dir.filePath(QStringLiteral("lp0")));
        test::LoopbackPrinter deaf(test::LoopbackPrinter::Deaf);
        setThermal(f, ThermalPrinter::kReceipt, device);
        setThermal(f, ThermalPrinter::kKitchen, deaf.address());
        f.ctx->session.settings.values.insert(QStringLiteral("后厨打印机查询状态"), QStringLiteral("是"));
        PdfTarget pages(f.dir.path());
        f.ctx->printTarget = &pages;
        Txiaoshou w(*f.ctx);
        w.show();
        w.printStyle->setCurrentText(QStringLiteral("普通样式"));
        MessageBox::clearShown();
        takeOrder(w);
        QCOMPARE(orderCount(f), 1);
        QCOMPARE(MessageBox::shownTexts(), QStringList { QStringLiteral("订单录入完毕！！") });
        QVERIFY(w.phone->text().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(MessageBox::shownTexts().size(), 2, 6000);
        const QString problem = MessageBox::shownTexts()[1];
        QVERIFY2(problem.contains(QStringLiteral("已保存"))
                && problem.contains(QStringLiteral("“后厨打印机（%1）”：3秒内没有应答").arg(deaf.address()))
                && problem.contains(QStringLiteral("后厨小票没有打印出来")),
            qPrintable(problem));
        const QString number = f.main().scalar(QStringLiteral("select max(单据编号) from 产品销售开票")).toString();
        QVERIFY(problem.contains(number));
        QVERIFY(test::readEscPos(fileBytes(device)).items.contains(QStringLiteral("订单号码：") + number));
        QVERIFY(pages.jobs.empty());
    }
};

QTEST_MAIN(PrintAfterSaveTest)
#include "PrintAfterSaveTest.moc"
