/*
 * Gathers what one order prints and plans the documents of one print. A ReceiptOrder comes from a
 * caller or from fromStoredOrder, and variable() hands its fields to templates by variable name.
 * printOptions turns workstation settings into PrintOptions. planPrint turns those into an ordered
 * list of PrintJobs, measuring templates through a caller's callback. thermalPrinterFor then sends
 * each job either to an ESC/POS printer or to the system's printers.
 */
#include "printing/ReceiptOrder.h"

#include "core/Session.h"

#include <cmath>

namespace verdalo {

// Quantities are doubles, so half portions count: lines of 1.5 and 2 give 3.5.
double ReceiptOrder::totalQuantity() const
{
    double q = 0;
    for (const Line &l : lines)
        q += l.quantity;
    return q;
}

// The parameter shadows the member `name`, hence this->name below. Any variable not listed yields
// an empty string, so it prints as nothing.
QString ReceiptOrder::variable(const QString &name, bool ticketBC) const
{
    if (name == QStringLiteral("公司名称"))
        return shop.title;
    if (name == QStringLiteral("订单号码"))
        return orderNumber;
    if (name == QStringLiteral("订餐日期"))
        return orderDate;
    if (name == QStringLiteral("订餐时间"))
        return orderTime;
    if (name == QStringLiteral("制单员"))
        return operatorName;
    if (name == QStringLiteral("送餐员"))
        return worker;
    if (name == QStringLiteral("送餐时间"))
        return deliveryTime;
    if (name == QStringLiteral("姓名"))
        return this->name;
    if (name == QStringLiteral("电话"))
        return phone;
    // Only a reprinted B or C ticket shows the street address alone; everywhere else area, store
    // and address are joined with no separator.
    if (name == QStringLiteral("地址"))
        return reprint && ticketBC ? address : area + store + address;
    if (name == QStringLiteral("合计"))
        return total;
    if (name == QStringLiteral("合计份数"))
        return QString::number(totalQuantity());
    if (name == QStringLiteral("支付方式"))
        return payment; // the B and C tickets too: whoever carries one must know whether to collect

    if (name == QStringLiteral("二级区域"))
        return store;
    if (name == QStringLiteral("发货备注"))
        return deliveryNote;
    if (name == QStringLiteral("客户备注"))
        return customerNote;
    if (name == QStringLiteral("餐台号"))
        return QString(); // no table numbers in a delivery shop's orders
    return QString();
}

// Only the first row of 店名 counts; without one, the texts stay empty, the margins 0 and the logo
// off.
ReceiptOrder::Shop ReceiptOrder::shopFrom(Db &main)
{
    Shop s;
    if (const auto r = main.first(QStringLiteral("select * from 店名"))) {
        s.title = r->text(QStringLiteral("店名"));
        s.phone = r->text(QStringLiteral("电话"));
        s.website = r->text(QStringLiteral("网址"));
        s.phrase = r->text(QStringLiteral("服务用语"));
        s.leftMargin = r->toInt(QStringLiteral("左边距"));
        s.rightMargin = r->toInt(QStringLiteral("右边距"));
        s.topMargin = r->toInt(QStringLiteral("上边距"));
        s.printLogo = r->toBool(QStringLiteral("打印图片"));
    }
    return s;
}

// Every sale row of the number becomes a line, in id order; the order-wide fields come from the
// first row alone. An unknown number gives an order with no lines and only the shop, number and
// operator filled.
ReceiptOrder ReceiptOrder::fromStoredOrder(Db &main, const QString &number, const QString &operatorName)
{
    ReceiptOrder o;
    o.reprint = true;
    o.shop = shopFrom(main);
    o.orderNumber = number;
    o.operatorName = operatorName;
    const Rows rows = main.rows(QStringLiteral("select * from 产品销售开票 where 单据编号=:单据编号 order by id"),
        { { QStringLiteral("单据编号"), number } });
    for (const Row &r : rows) {
        o.lines.push_back({ r.text(QStringLiteral("产品名称")), r.text(QStringLiteral("口味")),
            r.toDouble(QStringLiteral("数量")), r.money(QStringLiteral("单价")), r.money(QStringLiteral("应付货款")),
            r.text(QStringLiteral("套餐名称")) });
    }
    if (rows.empty())
        return o;
    const Row &r = rows.front();
    o.orderDate = r.text(QStringLiteral("购物日期"));
    o.orderTime = r.text(QStringLiteral("时间"));
    o.worker = r.text(QStringLiteral("配送工"));
    // The rider reads the day as well as the hour, as on the receipt printed when the order was taken.
    o.deliveryTime
        = (r.text(QStringLiteral("送餐日期")) + QLatin1Char(' ') + r.text(QStringLiteral("送餐时间"))).trimmed();
    o.name = r.text(QStringLiteral("客户姓名"));
    o.phone = r.text(QStringLiteral("电话"));
    o.area = r.text(QStringLiteral("区域"));
    o.store = r.text(QStringLiteral("小区域"));
    o.address = r.text(QStringLiteral("地址"));
    o.payment = r.text(QStringLiteral("收款方式"));
    o.deliveryNote = r.text(QStringLiteral("发货备注"));
    o.total = r.money(QStringLiteral("折后金额")).toString(2);
    // The order rows hold no company: it is the customer's, as the form showed it.
    if (const auto c = main.first(QStringLiteral("select 客户类型,客户备注,客户单位 from 客户资料 where id=:id"),
            { { QStringLiteral("id"), r.text(QStringLiteral("客户编号")).toLongLong() } })) {
        // 客户编号 is stored as text and parsed; text that does not parse looks up id 0. Without a
        // match, note and company stay empty.
        o.customerNote = c->text(QStringLiteral("客户备注"));
        o.company = c->text(QStringLiteral("客户单位"));
    }
    return o;
}

QString ReceiptOrder::storedOrderDateTime() const
{
    return orderDate + QLatin1Char(' ') + orderTime;
}

QString layoutName(Layout l)
{
    switch (l) {
    case Layout::Ordinary:
        return QStringLiteral("普通小票");
    case Layout::Kitchen:
        return QStringLiteral("后厨小票");
    case Layout::ThreePart1:
        return QStringLiteral("三联单第一联");
    case Layout::ThreePart2:
        return QStringLiteral("三联单第二联");
    case Layout::ThreePart3:
        return QStringLiteral("三联单第三联");
    case Layout::Custom:
        return QStringLiteral("自定义报表");
    case Layout::TicketB:
        return QStringLiteral("B小票");
    case Layout::TicketC:
        return QStringLiteral("C小票");
    }
    return {};
}

PrintOptions printOptions(const Settings &s, const QString &style, int copies)
{
    PrintOptions o;
    o.style = style;
    o.afterSave = s.value(QStringLiteral("开单后打印"));
    o.kitchenPrinter = s.value(QStringLiteral("后厨打印机"));
    o.customStyle = s.value(QStringLiteral("默认自定义打印报表样式"));
    o.ticketB = s.isYes(QStringLiteral("B小票是否打印"));
    o.printerB = s.value(QStringLiteral("B小票打印机"));
    o.ticketC = s.isYes(QStringLiteral("C小票是否打印"));
    o.printerC = s.value(QStringLiteral("C小票打印机"));
    o.copies = std::max(1, copies);
    o.receiptThermal = ThermalPrinter::fromSettings(s, ThermalPrinter::kReceipt);
    o.kitchenThermal = ThermalPrinter::fromSettings(s, ThermalPrinter::kKitchen);
    return o;
}

// Template jobs never go to ESC/POS. A job on the configured kitchen printer uses the kitchen's
// ESC/POS printer, and a job on the default printer ("") uses the receipt's; each is null when
// that printer is not set up as ESC/POS. A job naming any other printer stays with the system.
const ThermalPrinter *thermalPrinterFor(const PrintJob &job, const PrintOptions &o)
{
    if (!job.templateFile.isEmpty())
        return nullptr;
    if (!o.kitchenPrinter.isEmpty() && job.printer == o.kitchenPrinter)
        return o.kitchenThermal ? &*o.kitchenThermal : nullptr;
    if (job.printer.isEmpty())
        return o.receiptThermal ? &*o.receiptThermal : nullptr;
    return nullptr;
}

// The list position picks the file: 样式一 gives the name without a digit, and 样式三 (index 2) gives
// 自定义报表3.frf. Any other text gives an empty name.
QString customTemplateFile(const QString &style)
{
    static const QStringList styles { QStringLiteral("样式一"), QStringLiteral("样式二"), QStringLiteral("样式三"),
        QStringLiteral("样式四"), QStringLiteral("样式五"), QStringLiteral("样式六") };
    const qsizetype i = styles.indexOf(style);
    if (i < 0)
        return {};
    return i == 0 ? QStringLiteral("自定义报表.frf") : QStringLiteral("自定义报表%1.frf").arg(i + 1);
}

bool printsAfterSaving(const PrintOptions &o)
{
    return o.afterSave == QStringLiteral("打印预览") || o.afterSave == QStringLiteral("直接打印");
}

// For 普通样式, 3 lines, a kitchen printer and 直接打印, the plan is Ordinary on the default printer at
// 24*3+389 = 461 units, then Kitchen on the kitchen printer at 32*3+118 = 214 units, neither
// previewed.
std::vector<PrintJob> planPrint(
    const PrintOptions &o, int lines, const std::function<int(const QString &)> &templateHeight, QStringList *missing)
{
    std::vector<PrintJob> jobs;
    const bool preview = o.afterSave == QStringLiteral("打印预览");
    // After a save "不打印" means what it says, whatever the style.
    if (o.afterSaving && !printsAfterSaving(o))
        return jobs;
    const int extra = std::max(0, lines - 1);
    const bool outputs = preview || o.afterSave == QStringLiteral("直接打印");
    const bool kitchen = !o.kitchenPrinter.isEmpty();
    // Without 打印预览 or 直接打印 a built-in layout is produced only when forced to preview, which is the
    // reprint's case.
    auto add = [&](Layout l, const QString &printer, int height, bool forcePreview) {
        if (!outputs && !forcePreview)
            return;
        jobs.push_back({ l, printer, preview || forcePreview, o.copies, height, {} });
    };
    // The reprint always previews the customer's receipts; the kitchen ticket follows the setting.
    const bool reprintPreview = o.reprint;
    const auto receiptPass = [&](bool kitchenPass) {
        if (o.style == QStringLiteral("普通样式")) {
            if (kitchenPass)
                add(Layout::Kitchen, o.kitchenPrinter, 32 * lines + 118, false);
            else
                add(Layout::Ordinary, QString(), 24 * lines + (o.reprint ? 391 : 389), reprintPreview);
        } else if (o.style == QStringLiteral("反馈三联单")) {
            // Without a kitchen printer the third part joins the receipt pass, ahead of parts one
            // and two, on the default printer since kitchenPrinter is empty; with one it waits for
            // the kitchen pass.
            if (kitchenPass || !kitchen)
                add(Layout::ThreePart3, o.kitchenPrinter, 24 * lines + 287, reprintPreview);
            if (!kitchenPass) {
                add(Layout::ThreePart1, QString(), 24 * lines + 475, reprintPreview);
                add(Layout::ThreePart2, QString(), 24 * lines + 412, reprintPreview);
            }
        }
    };
    receiptPass(false);
    if (kitchen)
        receiptPass(true);

    // Only 自定义报表 reaches this, and receiptPass adds nothing for it. These jobs bypass add, so
    // outside a save they appear even with 不打印.
    if (o.style == QStringLiteral("自定义报表")) {
        const auto heightOf = [&](const QString &file) {
            return file.isEmpty() || !templateHeight ? 0 : templateHeight(file);
        };
        const auto reportMissing = [&](const QString &what) {
            if (missing && !missing->contains(what))
                missing->append(what);
        };
        // Truncated once over all further lines: 3 lines give extra 2 and trunc(123.2) = 123.
        const int perLine = static_cast<int>(std::trunc(22 * 2.8 * extra));
        const QString file = customTemplateFile(o.customStyle);
        const int designed = heightOf(file);
        int custom = 0;
        if (designed > 0) {
            custom = designed + (o.manualForm ? perLine : 0);
            // Templates print at once unless the preview is asked for (even with 不打印, when not after a save).
            jobs.push_back({ Layout::Custom, QString(), preview, o.manualForm ? o.copies : 1, custom, file });
        } else {
            reportMissing(file.isEmpty() ? o.customStyle : file);
        }
        // The tickets are as long as the custom page and 61.6 units for each further line; without the custom
        // template their own designed page stands in for it.
        const auto ticket = [&](Layout l, const QString &printer, const QString &ticketFile) {
            const int own = heightOf(ticketFile);
            if (own <= 0) {
                reportMissing(ticketFile);
                return;
            }
            // Tickets print one copy and always add perLine. They build on the custom page when it
            // exists, else on their own designed height: a 300-unit custom page, no manual form
            // and 3 lines make a 423-unit ticket.
            jobs.push_back({ l, printer, preview, 1, (custom > 0 ? custom : own) + perLine, ticketFile });
        };
        if (o.ticketB)
            ticket(Layout::TicketB, o.printerB, QStringLiteral("B小票.frf"));
        if (o.ticketC)
            ticket(Layout::TicketC, o.printerC, QStringLiteral("C小票.frf"));
    }
    return jobs;
}

} // namespace verdalo
