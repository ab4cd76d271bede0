#pragma once

#include "core/Clock.h"
#include "core/Db.h"
#include "core/Money.h"
#include "orders/Cart.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace verdalo {

// What an order form hands to the save.
struct OrderForm
{
    enum class AddressChange { None, ChangeDefault, AddAddress };

    bool manual = true; // the manual take-out form; false: the call-order form
    QString customerNumber = QStringLiteral("无");
    QString phone;
    QString name;
    QString customerType;
    QString area;
    QString store; // 门店名称, stored in 小区域
    QString company;
    QString address;
    QString customerNote;
    QString deliveryNote;
    QString cardNumber;
    QString household;
    QString payment = QStringLiteral("现金");
    QString worker;
    Money balance;
    QString discountedText = QStringLiteral("0");
    QString discountText = QStringLiteral("10");
    QString roundingText = QStringLiteral("0");
    QString deliveryDate; // yyyy-mm-dd
    QString deliveryTime; // hh:mm:ss
    bool smsWorker = false;
    bool dispatched = false; // manual form: 直接发货
    bool paid = false; // manual form: 直接收款
    QString recordingFile; // call form
    AddressChange addressChange = AddressChange::None;
    // Made when the form opens and kept until its order is saved: stored with the order, so a save sent again
    // after its answer was lost finds the order instead of storing it twice.
    QString saveToken;
    bool resend = false; // this token went out before without an answer: look for its order first
};

// The shop's settings a save depends on.
struct SaveSettings
{
    QString extensionHours = QStringLiteral("0"); // 营业延长时间
    QString commissionMode = QStringLiteral("菜品");
    Money commissionPerOrder;
    bool branchStock = false; // 库存显示 "分店"
};

// The answer to "客户姓名和联系地址同时存在…".
enum class MergeAnswer { Merge, CreateNew, Cancel };

struct SaveResult
{
    bool saved = false;
    bool cancelled = false; // the merge question was answered "暂时退出"
    QString message; // a refusal or the database's text
    QString orderNumber;
    QString businessDate;
    QString customerNumber;
    QString summary;
    bool alreadySaved = false; // the form's token found its order, saved by an earlier attempt
    bool outcomeUnknown = false; // the connection went while saving: the order may or may not be stored
};

// Turns a cart into a stored order: checks, the day's next number, the customer, one row per cart line, stock,
// the rider's SMS and the branch signal — all in one transaction, so a failure leaves nothing behind and two
// workstations saving at the same moment get different numbers and exact stock.
class OrderSaver
{
public:
    OrderSaver(Db &main, const SaveSettings &settings, const Clock &clock)
        : m_db(main)
        , m_settings(settings)
        , m_clock(clock)
    { }

    SaveResult save(
        const OrderForm &form, const std::vector<CartLine> &lines, const std::function<MergeAnswer()> &askMerge);

    // The customer on record with the name and address of a form without a customer number (the one a save
    // offers to merge with), if any.
    static std::optional<Row> sameCustomer(Db &db, const OrderForm &form);
    // The save takes this as what sameCustomer() answers, without asking the database again: the window looked
    // it up, and asked the operator, before handing the save over.
    void assumeSameCustomer(std::optional<Row> row)
    {
        m_sameCustomer = std::move(row);
        m_sameCustomerKnown = true;
    }

    // Takes each item's quantity out of the stock (the store's when stock is kept per store; a negative quantity
    // gives back), locking the rows in name order; an item without a stock row gets one.
    static void takeStock(Db &db, const std::map<QString, double> &taken, const QString &store, bool branchStock);
    // The statement that draws the day's next number (values :gwrq, :前缀匹配 = the prefix and "%"), answering
    // with the sequence drawn; and the drawn number as the transaction's later statements read it (:前缀, :gwrq).
    static QString drawStatement(const Db &db, qsizetype prefixLength);
    static QString drawnNumber(const Db &db);
    // The statements that do it, for a batch.
    static std::vector<std::pair<QString, Params>> stockStatements(
        const Db &db, const std::map<QString, double> &taken, const QString &store, bool branchStock);

private:
    // The order a save with this token stored, as a save result; nothing when no save with it was committed.
    std::optional<SaveResult> savedBefore(const QString &token);

    Db &m_db;
    SaveSettings m_settings;
    const Clock &m_clock;
    std::optional<Row> m_sameCustomer;
    bool m_sameCustomerKnown = false;
};

} // namespace verdalo
