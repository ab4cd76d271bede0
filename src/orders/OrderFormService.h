#pragma once

#include "core/Clock.h"
#include "core/Db.h"
#include "core/Money.h"
#include "data/FormLists.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace verdalo {

// One of a caller's usual items: a catalogue item the customer put on many separate orders lately.
struct UsualItem
{
    qlonglong id = 0; // in the catalogue (菜单表)
    QString name;
    Money price; // the catalogue's price (the cart gives the caller's class its special price)
    double stock = 0; // the catalogue's stock (当前库存)
    int orders = 0; // on how many orders of the period it was
};

// What the customer lookup found for a phone number.
struct CustomerLookup
{
    Rows matches; // every customer whose phone text contains the number
    std::optional<Row> chosen; // the first of them
    QStringList stores; // stores of the customer's area ("总部" when it has none)
    QString discount; // of the customer's class, "10" when not set
    Rows lastOrder; // the rows of the customer's latest order
    QStringList addresses; // main address, then the further ones
    std::vector<UsualItem> usualItems; // the customer's most ordered items, most orders first
};

// The database side of the order forms: lookups, pick lists and the item list.
class OrderFormService
{
public:
    // `clock` gives today for the period of the usual items.
    OrderFormService(Db &main, const Clock &clock = Clock::system())
        : m_db(main)
        , m_clock(clock)
    { }

    // The usual items: at most this many, from the orders of this many days up to today.
    static constexpr int kUsualItems = 9;
    static constexpr int kUsualDays = 90;

    CustomerLookup lookup(const QString &phone);
    // The statements of one lookup, sent together: the customers, then of the first of them its area's stores,
    // its class's discount, its latest order and its further addresses. `scanPhones`: the phone texts are
    // searched themselves, not the number table.
    std::vector<std::pair<QString, Params>> lookupStatements(const QString &phone, bool scanPhones);
    QStringList storesOf(const QString &area);
    QString discountOf(const QString &customerType);
    Rows lastOrder(const QString &customerNumber);
    // The items customer `customerNumber` put on the most orders over the last kUsualDays days (set menus by
    // their name, never their components), still in the catalogue; ties go to the one ordered last.
    std::vector<UsualItem> usualItems(const QString &customerNumber);
    // The entries of the form lists' catalogue that items() would list for a category (empty or "全部": any),
    // a subcategory (empty: any) and typed initials (found anywhere in 拼音, letters of either case).
    static std::vector<ItemEntry> pick(const std::vector<ItemEntry> &catalogue, const QString &category,
        const QString &subcategory, const QString &pinyin);
    // The branch stock mode's list from the kept catalogue: what pick() gives, only items store stock `stock` (by
    // item name, storeStock()) has a row for, with that stock.
    static std::vector<ItemEntry> pickAtStore(const std::vector<ItemEntry> &catalogue,
        const std::map<QString, double> &stock, const QString &category, const QString &subcategory,
        const QString &pinyin);
    // The stock rows of `store` (分店库存明细表), by item name; the first of a name.
    std::map<QString, double> storeStock(const QString &store);
    // Their statement for the customer number `customer` (a bound value or an expression), with usualPeriod()'s
    // values; and the items its rows give.
    static QString usualStatement(const QString &customer);
    Params usualPeriod() const;
    static std::vector<UsualItem> usualItemsOf(const Rows &rows);
    Rows history(const QString &customerNumber);
    QStringList addressesOf(const Row &customer);

    QStringList customerTypes();
    QStringList areas();
    QStringList workers();
    QStringList tastes();
    QStringList categories(); // in their order
    Rows subcategories(const QString &category);

    // The item list. With the branch stock mode only items with a stock row for `store` are listed, with that
    // stock. `category` "全部" or empty means every category.
    std::vector<ItemEntry> items(bool branchStock, const QString &store, const QString &category = {},
        const QString &subcategory = {}, const QString &pinyin = {});

    // "保存新客户信息": the new customer's number.
    qlonglong saveNewCustomer(const QString &name, const QString &phone, const QString &address, const QString &type,
        const QString &company, const QString &area, const QString &store, const QString &note, const QString &card,
        double household);

private:
    Db &m_db;
    const Clock &m_clock;
};

} // namespace verdalo
