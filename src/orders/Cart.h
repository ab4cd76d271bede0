#pragma once

#include "core/Db.h"
#include "core/Money.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace verdalo {

// One line of an order being taken: an ordinary item, the head of a set menu, or one of its components.
struct CartLine
{
    qlonglong id = 0;
    QString name; // 产品名称
    QString category; // 菜品种类
    QString taste; // 口味 ("特殊要求")
    QString setName; // 套餐名称
    QString defaultItem; // 默认菜品
    double quantity = 0;
    Money price;
    Money amount;
    double commission = 0;

    bool isComponent() const { return !defaultItem.isEmpty(); }
};

// The discounted total as the form shows and stores it.
struct Discounted
{
    bool ok = true;
    QString error; // a discount or rounding-off that is not a number
    Money value; // total × discount ÷ 10 − rounding-off, four decimals
    QString text; // shown at the precision 计算精度
};

// How the items of a repeated order are checked against today's catalogue, as the item list shows them.
struct StockRule
{
    bool branchStock = false; // only the items with a stock row for `store`, with that stock (库存显示 "分店")
    QString store;
    bool leaveOutEmpty = false; // an item whose stock is not above 0 is left out (负库存开单提示 "是")
};

// What repeating a past order put into the cart and what it could not.
struct RepeatResult
{
    qlonglong firstLine = 0; // the first line added; 0 when none was
    QStringList gone; // no longer in the catalogue (or, with branch stock, not sold by the store)
    QStringList outOfStock; // left out for their stock
    QStringList choicesLost; // "套餐·菜品": a set's choice no longer offered; the set's own item went in instead
    QStringList badQuantity; // a stored quantity no cart line may hold
    // One text for the operator naming everything above; empty when the whole order went in.
    QString message() const;
};

// The cart of one order form, kept in this workstation's database under the form's key. A new order's cart is
// 销售临时表 keyed by 来电时间; an order under modification is 订单修改临时表 keyed by 单据编号.
class Cart
{
public:
    enum class Table { NewOrder, Modification };
    static constexpr int kTextWidth = 50;

    // What an operator may type into a cart line. A delivery shop never sells more than 9,999 of one thing on
    // one order nor anything dearer than 99,999.99 yuan: a figure beyond that is a slip of the keyboard (a
    // quantity of 99999999999 once saved a 2.2-trillion-yuan order). The bounds also keep every line amount
    // below 10^9 yuan, so sums stay exact in Money and fit the receipt's columns.
    static constexpr double kMaxQuantity = 9999;
    static constexpr Money kMaxPrice = Money::fromUnits(999999900); // 99,999.99
    // The rounding-off amount, either way; the discount rate is 0 to 10 (tenths).
    static constexpr Money kMaxRounding = Money::fromUnits(999999999900); // 99,999,999.99
    // A typed quantity: a plain decimal number, above 0 and at most kMaxQuantity (four decimals kept). On
    // refusal `error` holds the operator's message.
    static bool parseQuantity(const QString &text, double *out, QString *error);
    // A typed unit price: a plain decimal number from 0 to kMaxPrice.
    static bool parsePrice(const QString &text, Money *out, QString *error);

    Cart(Db &local, Db &main, QString key, Table table = Table::NewOrder);

    const QString &key() const { return m_key; }
    std::vector<CartLine> lines();
    bool isEmpty();

    // Adds a catalogue item (a set menu with its components). `customerType` picks a special price. With
    // `askBeforeNegative`, an item whose `listedStock` is not above 0 is added only when `confirm` says yes.
    // Returns the id of the first line added, or 0 when nothing was added.
    qlonglong addItem(qlonglong itemId, const QString &customerType, bool askBeforeNegative, double listedStock,
        const std::function<bool()> &confirm);
    // addItem in two halves, for a form that reads on another thread: what the catalogue says of the item for
    // the caller's class (nothing when the item is gone), read from `main` in one round trip; then its lines into
    // the cart, returning the first line's id.
    struct Pick
    {
        CartLine head;
        std::vector<CartLine> components;
    };
    static std::optional<Pick> readPick(Db &main, qlonglong itemId, const QString &customerType);
    qlonglong addPick(const Pick &pick);
    // Adds the lines of a stored order (its rows, as 产品销售开票 holds them) as they would be picked today: each
    // item or set menu through addItem (today's price, the class's special price, today's set contents), then the
    // stored quantity, special request and set choices applied as an operator edits them. Items that `rule` does
    // not find, or finds out of stock, are left out and named. All or nothing: on a database error the cart is as
    // it was.
    RepeatResult repeat(const Rows &pastOrder, const QString &customerType, const StockRule &rule);
    // Today's catalogue id and stock of the named items under `rule` (first item of a name); a name it does not
    // find is missing from the answer.
    struct Offered
    {
        qlonglong id = 0;
        double stock = 0;
    };
    std::map<QString, Offered> offered(const QStringList &names, const StockRule &rule);
    static std::map<QString, Offered> offeredIn(Db &main, const QStringList &names, const StockRule &rule);
    // repeat in two halves, for a form that reads on another thread: what today's catalogue says of a stored order
    // (the items `rule` finds, each as it is picked for the caller's class, the commission rates of every name a
    // line may carry, the sets' choices), read from `main`; then the lines into the cart from that alone, with no
    // round trip while this workstation's cart file is being written.
    struct RepeatPlan
    {
        std::map<QString, Offered> catalogue;
        std::map<qlonglong, Pick> picks; // by catalogue id; none for an item gone meanwhile
        std::map<QString, Money> commissionRates; // 业务员提成 by name
        std::map<std::pair<QString, QString>, QStringList> substitutes; // by set and the set's own item
    };
    static RepeatPlan readRepeat(Db &main, const Rows &pastOrder, const QString &customerType, const StockRule &rule);
    RepeatResult applyRepeat(const Rows &pastOrder, const RepeatPlan &plan, const StockRule &rule);
    // Both refuse (false, nothing written) a value outside the bounds above.
    bool setQuantity(qlonglong lineId, double quantity);
    bool setPrice(qlonglong lineId, Money price);
    // The special request; false when it is longer than the cart column holds.
    bool setTaste(qlonglong lineId, const QString &taste);
    // The names a set component may be exchanged for; empty for any other line.
    QStringList substitutes(qlonglong lineId);
    // Only a set component is exchanged, and only for one of its substitutes: false, nothing written, for
    // anything else (a retyped name would become an order row and a new catalogue item with negative stock).
    bool exchange(qlonglong lineId, const QString &name);
    // Removes the line; any line of a set removes every instance of that set.
    void remove(qlonglong lineId);
    void clear();

    Money total();
    static Discounted discounted(
        Money total, const QString &discount, const QString &rounding, const QString &precision);
    // name/phone/address[item quantity份…]总计:total元
    QString summary(const QString &name, const QString &phone, const QString &address, const QString &totalText);

private:
    // setQuantity with the commission rate from `rates` (by the line's name) instead of the catalogue.
    bool setQuantityWith(qlonglong lineId, double quantity, const std::map<QString, Money> *rates);
    // exchange among the names `allowed` for the line.
    bool exchangeAmong(qlonglong lineId, const QString &name, const QStringList &allowed);
    QString table() const;
    QString keyColumn() const;
    void insertLine(const CartLine &l);
    std::optional<CartLine> line(qlonglong id);

    Db &m_local;
    Db &m_main;
    QString m_key;
    Table m_table;
};

} // namespace verdalo
