#pragma once

#include "core/Db.h"
#include "core/Money.h"
#include "orders/Cart.h"
#include "orders/OrderSaver.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace verdalo {

// A stored order as the modification form opens it.
struct StoredOrder
{
    QString number;
    QString customerNumber;
    QString businessDate; // 购物日期
    QString timeTaken; // 时间
    QString firstPayment; // 收款方式 as first saved
    QString area;
    QStringList stores; // of the area, "总部" when it has none; the form takes the first
    QString address, phone, name, deliveryNote, worker, cardNumber, company;
    QString deliveryDate; // yyyy-MM-dd
    QString deliveryTime; // hh:mm:ss
    QString discountText = QStringLiteral("10");
    QString roundingText = QStringLiteral("0");
    Money storedDiscounted; // 折后金额 as stored (the form shows the recomputed one)
    QString customerType; // for special prices
    Money balance;
    bool locked = false; // dispatched or paid: read only
};

// What the modification form hands to the save.
struct ModifiedOrder
{
    QString number;
    QString area, store, address, phone, name, deliveryNote, worker, cardNumber;
    QString payment = QStringLiteral("现金");
    QString deliveryDate; // yyyy-MM-dd
    QString deliveryTime; // hh:mm:ss
    QString discountedText = QStringLiteral("0");
    QString discountText = QStringLiteral("10");
    QString roundingText = QStringLiteral("0");
};

// "订单修改": an undispatched, unpaid order's rows replaced under the same number, business date and time of
// taking. The save gives the old rows' stock back, replaces the rows, takes the new rows' stock and moves the
// customer's figures by the difference, all in one transaction that first re-reads the order's state: another
// workstation may have dispatched or collected it since the board showed it.
class OrderModification
{
public:
    OrderModification(Db &main, Db &local, const SaveSettings &settings)
        : m_main(main)
        , m_local(local)
        , m_settings(settings)
    { }

    static QString lockedMessage();

    // Reads the order and copies its rows into the modification cart (emptied first). nullopt with `error`
    // when the order is gone.
    std::optional<StoredOrder> open(const QString &number, QString *error);
    // The rows the cart of this order holds.
    Cart cart(const QString &number);

    // The save; `saved` false with the reason in `message` when refused (nothing written then).
    SaveResult save(const ModifiedOrder &f, const std::vector<CartLine> &lines);

private:
    Db &m_main;
    Db &m_local;
    SaveSettings m_settings;
};

} // namespace verdalo
