#include "core/Session.h"
#include "printing/CashDrawer.h"
#include "printing/EscPosReceipt.h"
#include "printing/ThermalPrinter.h"
#include "support/EscPosReader.h"
#include "support/LoopbackPrinter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace verdalo;
using verdalo::test::LoopbackPrinter;
using verdalo::test::readEscPos;

namespace {

ReceiptOrder::Line line(const char *name, const char *taste, double quantity, const char *amount, const char *set = "")
{
    ReceiptOrder::Line l;
    l.name = QString::fromUtf8(name);
    l.taste = QString::fromUtf8(taste);
    l.quantity = quantity;
    Money::parse(QString::fromUtf8(amount), &l.amount);
    l.price = l.amount;
    l.setName = QString::fromUtf8(set);
    return l;
}

// An order with everything that makes a receipt hard: Chinese and ASCII mixed, a name longer than its column, a
// long request, a set menu with its components, a fractional quantity, and a total rounded to the yuan (the lines
// come to 23.40).
ReceiptOrder sampleOrder()
{
    ReceiptOrder o;
    o.shop.title = QStringLiteral("鲜到家生鲜配送");
    o.shop.phone = QStringLiteral("0571-88886666");
    o.shop.website = QStringLiteral("www.xdj.example");
    o.shop.phrase = QStringLiteral("新鲜到家，满意为止");
    o.orderNumber = QStringLiteral("202612110007");
    o.orderTime = QStringLiteral("11:58:07");
    o.deliveryTime = QStringLiteral("2026-12-11 12:30:00");
    o.store = QStringLiteral("城东店");
    o.worker = QStringLiteral("小李");
    o.deliveryNote = QStringLiteral("放门卫室，到了打13900001111");
    o.name = QStringLiteral("王先生");
    o.phone = QStringLiteral("13800138000");
    o.address = QStringLiteral("西湖区文三路100号东方通信大厦B座1203室");
    o.company = QStringLiteral("东方公司");
    o.total = QStringLiteral("23.00");
    o.payment = QStringLiteral("现金");
    o.operatorName = QStringLiteral("管理员");
    o.lines = {
        line("有机小白菜 Organic Bok Choy 500g", "少辣", 2, "6.00"),
        line("家庭套餐A", "", 1, "12.80", "家庭套餐A"),
        line("土鸡蛋", "", 6, "0.00", "家庭套餐A"),
        line("五常大米5kg", "", 1, "0.00", "家庭套餐A"),
        line("山东红富士苹果（特级大果）", "挑个大的，不要有疤", 1.5, "4.60"),
    };
    return o;
}

const QString kPrintTime = QStringLiteral("2026-12-11 11:58:07");

// A file that stands for the printer's device.
QString deviceFile(const QTemporaryDir &dir, const char *name = "lp0")
{
    const QString path = dir.filePath(QString::fromUtf8(name));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    return path;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

ThermalPrinter printerAt(const QString &address, int paperMm = 58, bool status = false)
{
    ThermalPrinter p;
    p.role = ThermalPrinter::kKitchen;
    p.address = address;
    p.paperMm = paperMm;
    p.askStatus = status;
    return p;
}

} // namespace

// The receipt as a 58 mm printer prints it, sent through a file standing for /dev/usb/lp0 and read back.
TEST(EscPosReceipt, OrdinaryReceiptOn58mmPaper)
{
    QTemporaryDir dir;
    const ThermalPrinter printer = printerAt(deviceFile(dir));
    const QByteArray bytes = EscPosReceipt::render(Layout::Ordinary, sampleOrder(), kPrintTime, printer.columns());
    const ThermalSendResult sent = sendToThermalPrinter(printer, bytes);
    ASSERT_TRUE(sent.ok()) << qPrintable(sent.reason);
    EXPECT_EQ(sent.bytes, bytes.size());
    const auto capture = readEscPos(readAll(printer.address));
    const QStringList expected {
        QStringLiteral("[初始化]"),
        QStringLiteral("[汉字模式]"),
        QStringLiteral("{居中 粗 倍宽倍高}鲜到家生鲜配送"),
        QStringLiteral("送餐时间：2026-12-11 12:30:00"),
        QStringLiteral("订单号码：202612110007"),
        QStringLiteral("二级区域：城东店"),
        QStringLiteral("送餐员：小李"),
        QStringLiteral("发货备注：放门卫室，到了打"),
        QStringLiteral("          13900001111"),
        QStringLiteral("--------------------------------"),
        QStringLiteral("姓名：王先生"),
        QStringLiteral("电话：13800138000"),
        QStringLiteral("地址：西湖区文三路100号东方通信"),
        QStringLiteral("      大厦B座1203室"),
        QStringLiteral("单位：东方公司"),
        QStringLiteral("{粗 倍高}合计：23.00"),
        QStringLiteral("收款方式：现金"),
        QStringLiteral("--------------------------------"),
        QStringLiteral("{粗}订餐明细"),
        QStringLiteral("{粗}菜品名称      口味      份  合计"),
        QStringLiteral("--------------------------------"),
        QStringLiteral("有机小白菜    少辣       2  6.00"),
        QStringLiteral("Organic Bok"),
        QStringLiteral("Choy 500g"),
        QStringLiteral("家庭套餐A                1 12.80"),
        QStringLiteral("  土鸡蛋                 6  0.00"),
        QStringLiteral("  五常大米5kg            1  0.00"),
        QStringLiteral("山东红富士苹  挑个大   1.5  4.60"),
        QStringLiteral("果（特级大    的，不要"),
        QStringLiteral("果）          有疤"),
        QStringLiteral("--------------------------------"),
        QStringLiteral("订餐时间：2026-12-11 11:58:07"),
        QStringLiteral("制 单 人：管理员"),
        QStringLiteral("电    话：  0571-88886666"),
        QStringLiteral("网    址：  www.xdj.example"),
        QStringLiteral("新鲜到家，满意为止"),
        QStringLiteral("[走纸 4]"),
        QStringLiteral("[切纸]"),
    };
    EXPECT_EQ(capture.items, expected) << qPrintable(capture.text());
    EXPECT_TRUE(capture.unknown.isEmpty());
}

// Every built-in layout on both papers: no line wider than the paper, every field and every figure whole on some
// line, every name and request there in full (wrapped pieces joined again), then feed and cut.
TEST(EscPosReceipt, EveryLayoutFitsItsPaperAndKeepsEverything)
{
    const ReceiptOrder o = sampleOrder();
    const Layout layouts[]
        = { Layout::Ordinary, Layout::Kitchen, Layout::ThreePart1, Layout::ThreePart2, Layout::ThreePart3 };
    for (const int mm : { 58, 80 }) {
        const int columns = escpos::columnsFor(mm);
        for (const Layout layout : layouts) {
            SCOPED_TRACE(qPrintable(layoutName(layout) + QStringLiteral(" %1mm").arg(mm)));
            const auto c = readEscPos(EscPosReceipt::render(layout, o, kPrintTime, columns));
            EXPECT_TRUE(c.unknown.isEmpty()) << qPrintable(c.text());
            EXPECT_LE(c.widest, columns) << qPrintable(c.text());
            ASSERT_GE(c.items.size(), 4);
            EXPECT_EQ(c.items.mid(c.items.size() - 2),
                (QStringList { QStringLiteral("[走纸 4]"), QStringLiteral("[切纸]") }));
            const QStringList lines = c.lines();
            QString joined;
            for (const QString &l : lines)
                joined += QString(l).remove(QLatin1Char(' '));
            // A name wraps inside its column, so its pieces stand between other columns' texts, in order.
            const auto inOrder = [&joined](const QString &text) {
                qsizetype from = 0;
                for (const QChar ch : QString(text).remove(QLatin1Char(' '))) {
                    from = joined.indexOf(ch, from);
                    if (from < 0)
                        return false;
                    ++from;
                }
                return true;
            };
            const bool amounts = layout != Layout::Kitchen;
            for (const ReceiptOrder::Line &l : o.lines) {
                EXPECT_TRUE(inOrder(l.name)) << qPrintable(l.name);
                EXPECT_TRUE(inOrder(l.taste)) << qPrintable(l.taste);
                // Figures are never broken: each stands whole on the line of its item.
                const QString quantity = l.quantity == 1.5 ? QStringLiteral("1.5") : QString::number(l.quantity);
                const QString first = EscPosReceipt::wrap(l.name, 4).first();
                bool found = false;
                for (const QString &printed : lines) {
                    const QStringList cells = printed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                    if (cells.contains(quantity) && (!amounts || cells.contains(l.amount.toString(2))))
                        found = true;
                }
                EXPECT_TRUE(found) << qPrintable(l.name + QLatin1Char(' ') + first);
            }
            EXPECT_TRUE(c.items.contains(QStringLiteral("{居中 粗 倍宽倍高}") + o.shop.title));
            EXPECT_TRUE(joined.contains(o.orderNumber));
            if (layout == Layout::Kitchen) {
                EXPECT_TRUE(lines.contains(QStringLiteral("订餐：11:58:07")));
                continue;
            }
            EXPECT_TRUE(joined.contains(QStringLiteral("订餐时间：") + QString(kPrintTime).remove(QLatin1Char(' '))));
            EXPECT_TRUE(joined.contains(QString(o.deliveryNote).remove(QLatin1Char(' '))));
            if (layout == Layout::ThreePart3)
                continue;
            EXPECT_TRUE(joined.contains(QString(o.address).remove(QLatin1Char(' '))));
            EXPECT_TRUE(c.items.contains(QStringLiteral("{粗 倍高}合计：23.00")));
            EXPECT_TRUE(lines.contains(QStringLiteral("收款方式：现金")));
        }
    }
}

// 80 mm gives the name column room: the long name stays on one line and the columns line up under their heads.
TEST(EscPosReceipt, KitchenTicketOn80mmPaper)
{
    const auto c = readEscPos(EscPosReceipt::render(Layout::Kitchen, sampleOrder(), kPrintTime, 48));
    const QStringList expected {
        QStringLiteral("[初始化]"),
        QStringLiteral("[汉字模式]"),
        QStringLiteral("{居中 粗 倍宽倍高}鲜到家生鲜配送"),
        QStringLiteral("订餐：11:58:07"),
        QStringLiteral("订单号码：202612110007"),
        QStringLiteral("{粗}菜品名称                  口味                份"),
        QStringLiteral("------------------------------------------------"),
        QStringLiteral("有机小白菜 Organic Bok    少辣                 2"),
        QStringLiteral("Choy 500g"),
        QStringLiteral("家庭套餐A                                      1"),
        QStringLiteral("  土鸡蛋                                       6"),
        QStringLiteral("  五常大米5kg                                  1"),
        QStringLiteral("山东红富士苹果（特级大    挑个大的，不要有疤 1.5"),
        QStringLiteral("果）"),
        QStringLiteral("------------------------------------------------"),
        QStringLiteral("[走纸 4]"),
        QStringLiteral("[切纸]"),
    };
    EXPECT_EQ(c.items, expected) << qPrintable(c.text());
}

// The shop's logo heads what the customer gets, centred; the kitchen's copies go without it.
TEST(EscPosReceipt, LogoOnTheCustomersReceipts)
{
    const QByteArray logo = escpos::rasterImage(QByteArray(2 * 3, '\xff'), 2, 3);
    ASSERT_EQ(logo.size(), 8 + 6);
    for (const Layout layout :
        { Layout::Ordinary, Layout::ThreePart1, Layout::ThreePart2, Layout::Kitchen, Layout::ThreePart3 }) {
        const auto c = readEscPos(EscPosReceipt::render(layout, sampleOrder(), kPrintTime, 32, logo));
        EXPECT_TRUE(c.unknown.isEmpty());
        const bool customers = layout != Layout::Kitchen && layout != Layout::ThreePart3;
        EXPECT_EQ(c.items.value(2),
            customers ? QStringLiteral("[图片 16×3 黑点48]") : QStringLiteral("{居中 粗 倍宽倍高}鲜到家生鲜配送"))
            << qPrintable(layoutName(layout));
    }
    EXPECT_TRUE(escpos::rasterImage(QByteArray(5, '\0'), 2, 3).isEmpty());
}

TEST(EscPosReceipt, Wrapping)
{
    struct Case
    {
        const char *text;
        int columns;
        QStringList lines;
    };
    const Case cases[] = {
        // Chinese breaks between any two characters; a character never straddles the edge.
        { "一二三四五六七", 6, { QStringLiteral("一二三"), QStringLiteral("四五六"), QStringLiteral("七") } },
        { "一二三四", 5, { QStringLiteral("一二"), QStringLiteral("三四") } },
        // A figure or a word goes whole to the next line; the blank that broke the line is not printed.
        { "文三路100号", 8, { QStringLiteral("文三路"), QStringLiteral("100号") } },
        { "Bok Choy 500g", 9, { QStringLiteral("Bok Choy"), QStringLiteral("500g") } },
        // Longer than a line: split, as nothing else can be done.
        { "13900001111", 6, { QStringLiteral("139000"), QStringLiteral("01111") } },
        // Control characters would be printer commands: they print as blanks. A character GBK lacks is "?".
        { "A\x1b@B\x1dV\n\xe2\x82\xac\xf0\x9f\x8d\x8e", 32, { QStringLiteral("A @B V ??") } },
        { "", 10, { QString() } },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(EscPosReceipt::wrap(QString::fromUtf8(c.text), c.columns), c.lines) << c.text;
    }
    // And nothing of a name reaches the printer as a command.
    ReceiptOrder o = sampleOrder();
    o.lines[0].name = QString::fromUtf8("白菜\x1b\x70\x00\x3c\xff");
    o.name = QString::fromUtf8("王\x1d\x56\x01");
    const auto printed = readEscPos(EscPosReceipt::render(Layout::Ordinary, o, kPrintTime, 32));
    EXPECT_TRUE(printed.unknown.isEmpty()) << qPrintable(printed.text());
    EXPECT_EQ(printed.items.filter(QStringLiteral("[钱箱")).size(), 0);
    EXPECT_EQ(printed.items.filter(QStringLiteral("[切纸]")).size(), 1);
}

// A network printer gets exactly the bytes; copies and documents of one print go in one connection.
TEST(ThermalPrinter, NetworkPrinterGetsTheBytes)
{
    LoopbackPrinter listener;
    const ThermalPrinter printer = printerAt(listener.address());
    const QByteArray bytes = EscPosReceipt::render(Layout::Ordinary, sampleOrder(), kPrintTime, 32);
    const ThermalSendResult sent = sendToThermalPrinter(printer, bytes);
    ASSERT_TRUE(sent.ok()) << qPrintable(sent.reason);
    EXPECT_EQ(listener.received(), bytes);
    EXPECT_EQ(listener.connections(), 1);
}

// One printer at the counter serving as receipt and kitchen printer gets both documents in one stream, one after the
// other; another printer gets its own at the same time.
TEST(ThermalPrinter, OneStreamPerPrinter)
{
    QTemporaryDir dir;
    const QString device = deviceFile(dir);
    LoopbackPrinter other;
    ThermalPrinter receipt = printerAt(device);
    receipt.role = ThermalPrinter::kReceipt;
    const ThermalPrinter kitchen = printerAt(device);
    const ReceiptOrder o = sampleOrder();
    const QByteArray first = EscPosReceipt::render(Layout::Ordinary, o, kPrintTime, 32);
    const QByteArray second = EscPosReceipt::render(Layout::Kitchen, o, kPrintTime, 32);
    ThermalSpool spool;
    spool.batch(receipt).bytes += first;
    spool.batch(kitchen).bytes += second;
    spool.batch(printerAt(other.address())).bytes += second;
    spool.start();
    const auto &batches = spool.finish();
    ASSERT_EQ(batches.size(), size_t(2));
    EXPECT_TRUE(batches[0].sent.ok() && batches[1].sent.ok());
    EXPECT_EQ(readAll(device), first + second);
    EXPECT_EQ(other.received(), second);
}

// Two prints close together on one device (a pipe standing for a slow printer, read a piece at a time) come out one
// after the other, never mixed.
TEST(ThermalPrinter, TwoPrintsToOneDeviceDoNotMix)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("ttyUSB0"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // Opened for reading and writing, the pipe has its reader before the printers open it and never reads as ended.
    const int fd = ::open(fifo.toLocal8Bit().constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    QByteArray out;
    std::thread reader([&] {
        char piece[4096];
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (out.size() < 600 * 1024 && std::chrono::steady_clock::now() < until) {
            const ssize_t n = ::read(fd, piece, sizeof piece);
            if (n > 0)
                out.append(piece, n);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const QByteArray a(300 * 1024, 'a');
    const QByteArray b(300 * 1024, 'b');
    ThermalSendResult ra, rb;
    std::thread first([&] { ra = sendToThermalPrinter(printerAt(fifo), a); });
    std::thread second([&] { rb = sendToThermalPrinter(printerAt(fifo), b); });
    first.join();
    second.join();
    reader.join();
    ::close(fd);
    EXPECT_TRUE(ra.ok()) << qPrintable(ra.reason);
    EXPECT_TRUE(rb.ok()) << qPrintable(rb.reason);
    EXPECT_TRUE(out == a + b || out == b + a) << "mixed: " << out.size() << " bytes";
}

// Where the printer reports its paper, a roll that ran out stops the print before any of it is sent; a printer
// with paper gets the query first and then the receipt.
TEST(ThermalPrinter, PaperStatus)
{
    const QByteArray bytes = EscPosReceipt::render(Layout::Kitchen, sampleOrder(), kPrintTime, 32);
    {
        LoopbackPrinter fine(LoopbackPrinter::Reads, 0x12);
        const ThermalSendResult sent = sendToThermalPrinter(printerAt(fine.address(), 58, true), bytes);
        ASSERT_TRUE(sent.ok()) << qPrintable(sent.reason);
        EXPECT_EQ(fine.received(), escpos::paperStatusQuery() + bytes);
    }
    {
        LoopbackPrinter empty(LoopbackPrinter::Reads, 0x72);
        const ThermalSendResult sent = sendToThermalPrinter(printerAt(empty.address(), 58, true), bytes);
        EXPECT_EQ(sent.reason, QStringLiteral("缺纸（请装上打印纸）"));
        EXPECT_EQ(empty.received(), escpos::paperStatusQuery());
    }
}

// Failures name their reason, and none waits longer than the time-out.
TEST(ThermalPrinter, FailuresAreNamed)
{
    const QByteArray receipt = EscPosReceipt::render(Layout::Ordinary, sampleOrder(), kPrintTime, 32);
    QTemporaryDir dir;

    LoopbackPrinter nobody(LoopbackPrinter::Closed);
    const ThermalSendResult refused = sendToThermalPrinter(printerAt(nobody.address()), receipt);
    EXPECT_TRUE(refused.reason.startsWith(QStringLiteral("连接被拒绝"))) << qPrintable(refused.reason);

    const ThermalSendResult missing = sendToThermalPrinter(printerAt(dir.filePath(QStringLiteral("usb/lp9"))), receipt);
    EXPECT_TRUE(missing.reason.startsWith(QStringLiteral("设备不存在"))) << qPrintable(missing.reason);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("usb/lp9"))));

    // A device this user may not write to (the test drops the superuser's rights for its file checks).
    const QString locked = deviceFile(dir, "locked");
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    ThermalSendResult denied;
    std::thread([&] {
        if (::geteuid() == 0)
            ::setfsuid(65534);
        denied = sendToThermalPrinter(printerAt(locked), receipt);
    }).join();
    EXPECT_TRUE(denied.reason.startsWith(QStringLiteral("没有写入权限"))) << qPrintable(denied.reason);
    EXPECT_TRUE(denied.reason.contains(QStringLiteral("lp 组")));

    // A printer that takes the connection and never reads: the query for its paper goes unanswered.
    LoopbackPrinter deaf(LoopbackPrinter::Deaf);
    const ThermalSendResult silent = sendToThermalPrinter(printerAt(deaf.address(), 58, true), receipt);
    EXPECT_EQ(silent.reason, QStringLiteral("3秒内没有应答（没有回报状态）"));
    EXPECT_LT(silent.elapsedUs, 4'000'000);

    // Without the query, a stream too long for the buffers between: the send gives up when the time is up.
    QByteArray huge;
    while (huge.size() < 16 * 1024 * 1024)
        huge += receipt;
    const ThermalSendResult stuck = sendToThermalPrinter(printerAt(deaf.address()), huge, 300);
    EXPECT_TRUE(stuck.reason.startsWith(QStringLiteral("0.3秒内没有应答，只收下了"))) << qPrintable(stuck.reason);
    EXPECT_LT(stuck.bytes, huge.size());
}

TEST(ThermalPrinter, AddressesAndSettings)
{
    struct Case
    {
        const char *address;
        bool ok;
        const char *host;
        int port;
    };
    const Case cases[] = {
        { "192.168.1.60", true, "192.168.1.60", 9100 },
        { "192.168.1.60:4000", true, "192.168.1.60", 4000 },
        { "printer.local:9100", true, "printer.local", 9100 },
        { "[::1]:9100", true, "::1", 9100 },
        { "192.168.1.60:0", false, "", 0 },
        { "192.168.1.60:abc", false, "", 0 },
        { "", false, "", 0 },
        { "/dev/usb/lp0", false, "", 0 },
    };
    for (const Case &c : cases) {
        QString host;
        quint16 port = 0;
        QString error;
        EXPECT_EQ(ThermalPrinter::parseAddress(QString::fromUtf8(c.address), &host, &port, &error), c.ok) << c.address;
        if (c.ok) {
            EXPECT_EQ(host, QString::fromUtf8(c.host));
            EXPECT_EQ(port, c.port);
        } else {
            EXPECT_FALSE(error.isEmpty());
        }
    }

    Settings s;
    EXPECT_FALSE(ThermalPrinter::fromSettings(s, ThermalPrinter::kReceipt));
    s.values.insert(QStringLiteral("后厨打印机种类"), ThermalPrinter::kKind);
    s.values.insert(QStringLiteral("后厨打印机地址"), QStringLiteral(" /dev/ttyUSB0 "));
    s.values.insert(QStringLiteral("后厨打印机波特率"), QStringLiteral("19200"));
    s.values.insert(QStringLiteral("后厨打印机纸宽"), QStringLiteral("80"));
    s.values.insert(QStringLiteral("后厨打印机查询状态"), QStringLiteral("是"));
    const auto kitchen = ThermalPrinter::fromSettings(s, ThermalPrinter::kKitchen);
    ASSERT_TRUE(kitchen);
    EXPECT_EQ(kitchen->address, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(kitchen->baud, 19200);
    EXPECT_EQ(kitchen->columns(), 48);
    EXPECT_TRUE(kitchen->askStatus);
    EXPECT_EQ(kitchen->label(), QStringLiteral("后厨打印机（/dev/ttyUSB0）"));
    EXPECT_FALSE(ThermalPrinter::fromSettings(s, ThermalPrinter::kReceipt));
}

// The drawer on the receipt printer opens through it (ESC p), even when the printer reports no paper; otherwise
// the drawer's own port is used; a printer that is not there is named in the drawer's message.
TEST(CashDrawer, PulseThroughThePrinter)
{
    QTemporaryDir dir;
    LoopbackPrinter printer(LoopbackPrinter::Reads, 0x72);
    const QString port = deviceFile(dir, "drawer");
    Settings s;
    s.values.insert(QStringLiteral("钱箱端口"), port);
    s.values.insert(QStringLiteral("小票打印机种类"), ThermalPrinter::kKind);
    s.values.insert(QStringLiteral("小票打印机地址"), printer.address());
    s.values.insert(QStringLiteral("小票打印机查询状态"), QStringLiteral("是"));
    s.values.insert(QStringLiteral("钱箱接在打印机上"), QStringLiteral("是"));
    QString error;
    ASSERT_TRUE(openCashDrawer(s, &error)) << qPrintable(error);
    const auto capture = readEscPos(printer.received());
    EXPECT_EQ(capture.items, QStringList { QStringLiteral("[钱箱 0 60 255]") });
    EXPECT_TRUE(readAll(port).isEmpty());

    s.values.insert(QStringLiteral("钱箱接在打印机上"), QStringLiteral("否"));
    ASSERT_TRUE(openCashDrawer(s, &error)) << qPrintable(error);
    EXPECT_EQ(readAll(port), escpos::drawerPulse());

    // Without waiting: the port's drawer answers at once, the printer's when it has been reached.
    std::optional<QString> later;
    openCashDrawerLater(s, QCoreApplication::instance(), [&later](const QString &e) { later = e; });
    ASSERT_TRUE(later && later->isEmpty());
    EXPECT_EQ(readAll(port), escpos::drawerPulse() + escpos::drawerPulse());
    LoopbackPrinter deaf(LoopbackPrinter::Deaf);
    s.values.insert(QStringLiteral("钱箱接在打印机上"), QStringLiteral("是"));
    s.values.insert(QStringLiteral("小票打印机地址"), deaf.address());
    later.reset();
    openCashDrawerLater(s, QCoreApplication::instance(), [&later](const QString &e) { later = e; });
    EXPECT_FALSE(later); // the answer comes from the printer's thread, through the event loop
    for (int i = 0; i < 500 && !later; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->isEmpty()) << qPrintable(*later); // five bytes fit in the buffers though nobody reads them

    LoopbackPrinter nobody(LoopbackPrinter::Closed);
    s.values.insert(QStringLiteral("小票打印机地址"), nobody.address());
    EXPECT_FALSE(openCashDrawer(s, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("开钱箱出错！"))) << qPrintable(error);
    EXPECT_TRUE(error.contains(QStringLiteral("小票打印机（%1）：连接被拒绝").arg(nobody.address())))
        << qPrintable(error);
}
