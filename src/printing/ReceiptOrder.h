#pragma once

#include "core/Db.h"
#include "core/Money.h"
#include "printing/ThermalPrinter.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace verdalo {

// Everything a receipt or template prints about one order: from an order form's fields and cart, or from the
// stored rows when the board reprints.
struct ReceiptOrder
{
    struct Line
    {
        QString name;
        QString taste;
        double quantity = 0;
        Money price;
        Money amount;
        QString setName {}; // 套餐名称: on a set menu's head line and on each of its components
    };
    struct Shop
    {
        QString title;
        QString phone;
        QString website;
        QString phrase;
        int leftMargin = 0;
        int rightMargin = 0;
        int topMargin = 0;
        bool printLogo = false; // 打印图片: the shop's logo heads the receipts
    };

    bool reprint = false;
    Shop shop;
    QString orderNumber;
    QString orderDate; // 购物日期 (reprint)
    QString orderTime; // the time of day the order was taken, "hh:mm:ss": [订餐时间] and the kitchen's "订餐："
    QString operatorName;
    QString worker;
    QString deliveryTime;
    QString name;
    QString phone;
    QString area;
    QString store;
    QString address;
    QString company;
    QString total; // the discounted total as text
    QString payment;
    QString deliveryNote;
    QString customerNote;
    std::vector<Line> lines;

    double totalQuantity() const;
    // The value of a template variable ("公司名称", "订单号码", …); `ticketBC` for the B and C tickets.
    QString variable(const QString &name, bool ticketBC) const;

    // The stored order `number`, as the board reprints it and as a form prints it after saving (then with `reprint`
    // cleared); the shop's texts from 店名. Money with two decimals, the delivery time with its date.
    static ReceiptOrder fromStoredOrder(Db &main, const QString &number, const QString &operatorName);
    // "购物日期 时间" of a stored order: the reprint's "订餐时间：".
    QString storedOrderDateTime() const;
    static Shop shopFrom(Db &main);
};

// The layouts the printing knows.
enum class Layout { Ordinary, Kitchen, ThreePart1, ThreePart2, ThreePart3, Custom, TicketB, TicketC };

QString layoutName(Layout l);

// One document to produce: which layout, on which printer ("" is the system default), previewed or printed, how
// many copies, and the page height in layout units (58 mm = 182 units).
struct PrintJob
{
    Layout layout;
    QString printer;
    bool preview = false;
    int copies = 1;
    int pageHeight = 0;
    QString templateFile; // custom, B and C: the template's file name
};

// What decides the jobs of one print.
struct PrintOptions
{
    QString style; // 普通样式, 反馈三联单, 自定义报表
    QString afterSave; // 开单后打印: 不打印, 打印预览, 直接打印
    QString kitchenPrinter;
    QString customStyle; // 样式一 … 样式六
    bool ticketB = false;
    QString printerB;
    bool ticketC = false;
    QString printerC;
    int copies = 1;
    bool manualForm = false; // lengthens the custom page and sets its copies
    bool reprint = false; // the board's 单个打印
    bool afterSaving = false; // the print that follows a save: 不打印 then means nothing at all, templates included
    // The receipt and kitchen printers when they are ESC/POS printers: the built-in layouts go to them as text,
    // at once (such a printer has no preview); the templates stay with the system's printers.
    std::optional<ThermalPrinter> receiptThermal;
    std::optional<ThermalPrinter> kitchenThermal;
};

// The ESC/POS printer a job goes to, or null when it goes to the system's printers.
const ThermalPrinter *thermalPrinterFor(const PrintJob &job, const PrintOptions &o);

// Whether the print that follows a save prints anything: only "打印预览" and "直接打印" do.
bool printsAfterSaving(const PrintOptions &o);

// The print sequence: receipt pass, kitchen pass, then the custom template with its B and C tickets. Template page
// heights are known only from the files; `templateHeight` gives a file's designed height, 0 when it is missing.
// A missing template prints nothing of its own and is named in `missing`; the B and C tickets print without the
// custom template, from their own designed height.
std::vector<PrintJob> planPrint(const PrintOptions &o, int lines,
    const std::function<int(const QString &file)> &templateHeight, QStringList *missing = nullptr);

struct Settings;
// The print options of the workstation's settings, for a form's style and copies.
PrintOptions printOptions(const Settings &settings, const QString &style, int copies);

// "自定义报表.frf" for 样式一, "自定义报表2.frf" … for 样式二 to 样式六; empty for anything else.
QString customTemplateFile(const QString &style);

} // namespace verdalo
