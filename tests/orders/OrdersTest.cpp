/*
 * Runs the order path from end to end against each database backend. Items go into the catalogue
 * and are picked into a Cart, priced through Cart::discounted, and written by OrderSaver; the
 * tests then read back the invoice rows, stock, customer, summary and signal tables. The fixture
 * builds a fresh test database with both schema roles and a cart bound to it. saveAt saves under a
 * fixed clock, so order numbers are predictable. The two tests after the suite's instantiation run
 * only on Postgres, with one connection per thread, and check that numbers, stock and balances
 * stay exact under saves made at the same time.
 */
#include "catalogue/CatalogueService.h"
#include "customers/CustomerService.h"
#include "data/Schema.h"
#include "orders/Cart.h"
#include "orders/OrderSaver.h"
#include "support/OrderFixture.h"
#include "support/PhoneTable.h"
#include "support/TestDatabase.h"

#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <thread>

using namespace verdalo;
using verdalo::test::TestDatabase;

namespace {

// Saves one catalogue item and returns its id. The results of Money::parse are ignored, so every
// literal passed here must parse. The sort number is read from the catalogue just before each
// save.
qlonglong addItem(Db &db, const QString &name, const char *price, double stock = 10, const char *commission = "0.5",
    const QString &category = QStringLiteral("蔬菜"))
{
    Item i;
    i.name = name;
    i.category = category;
    Money::parse(QString::fromLatin1(price), &i.price);
    Money::parse(QString::fromLatin1(commission), &i.commission);
    i.stock = stock;
    i.sortNumber = CatalogueService(db).nextSortNumber();
    return CatalogueService(db).saveItem(i, false);
}

double stockOf(Db &db, const QString &name)
{
    return db.scalar(QStringLiteral("select 当前库存 from 菜单表 where 名称=:n"), { { QStringLiteral("n"), name } })
        .toDouble();
}

} // namespace

// Each test runs once for every backend that allBackends lists.
class OrdersTest : public testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        t = std::make_unique<TestDatabase>(GetParam());
        VERDALO_REQUIRE_BACKEND(*t);
        // Both the Main and Local schemas go into the one database, and the cart gets that same Db
        // for both of its Db arguments.
        schema::create(t->db(), DbRole::Main);
        schema::create(t->db(), DbRole::Local);
        cart = std::make_unique<Cart>(t->db(), t->db(), QStringLiteral("12345"));
    }
    // The form is taken by value, so the default phone and name filled in here never reach the
    // caller's copy. That is why one form such as `same` can be saved several times with different
    // answers to the merge question.
    SaveResult saveAt(const QDateTime &when, OrderForm form, const QString &extension = QStringLiteral("0"),
        const std::function<MergeAnswer()> &ask = {})
    {
        FixedClock clock(when);
        SaveSettings s;
        s.extensionHours = extension;
        if (form.phone.isEmpty())
            form.phone = QStringLiteral("13800138000");
        if (form.name.isEmpty())
            form.name = QStringLiteral("王先生");
        // The discounted text is recomputed from the cart's current total at two-decimal
        // precision. For example, a total of 25 with empty discount and rounding texts gives
        // "25.00", as in the pricing table further down.
        const Discounted d
            = Cart::discounted(cart->total(), form.discountText, form.roundingText, QStringLiteral("角分"));
        form.discountedText = d.text;
        return OrderSaver(t->db(), s, clock).save(form, cart->lines(), ask);
    }
    std::unique_ptr<TestDatabase> t;
    std::unique_ptr<Cart> cart;
};

TEST_P(OrdersTest, SetMenusAddOneHeadAndTheirComponentsAndGoAsAWhole)
{
    Db &db = t->db();
    // The set costs 25, has a stock of 5 and a commission of 1; each of its components costs 5.
    const qlonglong set = addItem(db, QStringLiteral("午餐A"), "25", 5, "1", QStringLiteral("套餐"));
    for (const char *c : { "米饭", "青菜", "鸡腿" }) {
        addItem(db, QString::fromUtf8(c), "5");
        CatalogueService(db).addComponent(QStringLiteral("午餐A"), QString::fromUtf8(c), 1);
    }
    // The substitute is not a catalogue item. It gets a stock row of its own only when an order
    // takes it.
    CatalogueService(db).addSubstitute(QStringLiteral("午餐A"), QStringLiteral("鸡腿"), QStringLiteral("鸭腿"));
    cart->addItem(set, QString(), true, 5, {});
    auto lines = cart->lines();
    // One head line plus three component lines, one per addComponent call.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].setName, QStringLiteral("午餐A"));
    // 250000 units is 25, the head's price alone: the three components at 5 each add nothing to
    // the cart's total.
    EXPECT_EQ(cart->total().units(), 250000);
    EXPECT_TRUE(lines[3].isComponent());
    // Only a component of the set offers substitutes, and the set head offers none.
    EXPECT_EQ(cart->substitutes(lines[3].id), QStringList { QStringLiteral("鸭腿") });
    EXPECT_TRUE(cart->substitutes(lines[0].id).isEmpty());
    cart->exchange(lines[3].id, QStringLiteral("鸭腿"));
    // After an exchange the line keeps the item it replaced as its defaultItem. That is how the
    // saved order still knows which component was chosen.
    EXPECT_EQ(cart->lines()[3].defaultItem, QStringLiteral("鸡腿"));

    // Saved: four rows and four stock deductions.
    const SaveResult r = saveAt(QDateTime(QDate(2027, 1, 6), QTime(12, 0)), {});
    ASSERT_TRUE(r.saved) << r.message.toStdString();
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 产品销售开票 where 单据编号=:n"),
                    { { QStringLiteral("n"), r.orderNumber } })
                  .toInt(),
        4);
    // Each item is taken down by its quantity of 1: the set from 5 to 4 and the rice from 10 to 9.
    EXPECT_DOUBLE_EQ(stockOf(db, QStringLiteral("午餐A")), 4);
    EXPECT_DOUBLE_EQ(stockOf(db, QStringLiteral("米饭")), 9);
    EXPECT_DOUBLE_EQ(stockOf(db, QStringLiteral("鸭腿")), -1)
        << "a missing stock row is made with 0 minus the quantity";
    // The summary names the exchanged duck, not the chicken, and shows the head's price as the
    // total.
    EXPECT_TRUE(r.summary.startsWith(QStringLiteral("王先生/13800138000/[午餐A1份米饭1份青菜1份鸭腿1份]总计:25元")))
        << r.summary.toStdString();

    // The same set twice: removing any component removes both.
    cart->addItem(set, QString(), false, 5, {});
    // A second copy of the set adds another head and three components: 4 + 4 = 8 lines.
    ASSERT_EQ(cart->lines().size(), 8u);
    cart->remove(cart->lines()[5].id);
    EXPECT_TRUE(cart->isEmpty());
}

TEST_P(OrdersTest, StockGoesDownOncePerItemInTheCatalogueOrTheStore)
{
    // An item on two lines goes down by both; an item without a stock row gets one; per-store stock leaves the
    // catalogue alone and another store's row too.
    Db &db = t->db();
    // The catalogue holds 白菜 at 10, and both stores hold 10 of it in their per-store rows.
    addItem(db, QStringLiteral("白菜"), "3", 10);
    db.exec(QStringLiteral(
        "insert into 分店库存明细表 (网点名称,项目名称,当前库存) values ('东门店','白菜',10),('西门店','白菜',10)"));
    // The lines are built by hand rather than through a cart. 白菜 appears on two lines, 1.5 and 2,
    // so it must go down by 3.5, and 萝卜 has no catalogue row at all.
    std::vector<CartLine> lines(3);
    lines[0].name = lines[1].name = QStringLiteral("白菜");
    lines[0].quantity = 1.5;
    lines[1].quantity = 2;
    lines[2].name = QStringLiteral("萝卜");
    lines[2].quantity = 1;
    for (CartLine &l : lines)
        l.price = l.amount = Money::fromUnits(30000);
    const auto storeStock = [&](const char *store, const char *item) {
        return db
            .scalar(QStringLiteral("select 当前库存 from 分店库存明细表 where 网点名称=:s and 项目名称=:i"),
                { { QStringLiteral("s"), QString::fromUtf8(store) }, { QStringLiteral("i"), QString::fromUtf8(item) } })
            .toDouble();
    };
    FixedClock clock(QDateTime(QDate(2027, 1, 6), QTime(12, 0)));
    OrderForm f;
    f.phone = QStringLiteral("13800138000");
    f.name = QStringLiteral("王先生");
    f.store = QStringLiteral("东门店");
    // With no cart, the discounted text must be set by hand; saveAt would otherwise compute it.
    f.discountedText = QStringLiteral("10.5");
    SaveSettings perStore;
    perStore.branchStock = true;
    ASSERT_TRUE(OrderSaver(db, perStore, clock).save(f, lines, {}).saved);
    // With per-store stock, only 东门店's row moves: 10 - 1.5 - 2 = 6.5. A row for 萝卜 is created at 0
    // - 1 = -1.
    EXPECT_DOUBLE_EQ(storeStock("东门店", "白菜"), 6.5);
    EXPECT_DOUBLE_EQ(storeStock("东门店", "萝卜"), -1);
    EXPECT_DOUBLE_EQ(storeStock("西门店", "白菜"), 10);
    EXPECT_DOUBLE_EQ(stockOf(db, QStringLiteral("白菜")), 10);
    // The second save names customer 1. This relies on the first save having registered this phone
    // and name under that number, because a number with no customer row is refused, as the
    // vanished-customer test shows.
    f.customerNumber = QStringLiteral("1");
    ASSERT_TRUE(OrderSaver(db, SaveSettings {}, clock).save(f, lines, {}).saved);
    // With default settings the catalogue takes the same 3.5 off, and the store row left at 6.5
    // stays where the first save put it.
    EXPECT_DOUBLE_EQ(stockOf(db, QStringLiteral("白菜")), 6.5);
    EXPECT_DOUBLE_EQ(stockOf(db, QStringLiteral("萝卜")), -1);
    EXPECT_DOUBLE_EQ(storeStock("东门店", "白菜"), 6.5);
    EXPECT_EQ(db.scalar(QStringLiteral("select 最后订菜时间 from 客户资料 where id=1")).toString(),
        QStringLiteral("2027-01-06"));
}

TEST_P(OrdersTest, PricingDiscountPrecisionAndSpecialPrices)
{
    // Each case holds a total, a discount rate out of 10, a rounding-off subtracted after the
    // rate, a precision name, and the expected text.
    struct Case
    {
        const char *total, *discount, *rounding, *precision, *text;
    };
    // Worked examples: 50 at rate 8 is 40, less 2 gives "38.00". A total of 10 less a rounding of
    // 12 gives "-2.00". Empty rate and rounding texts leave 10 as "10.00". At 元 precision 9.5
    // becomes "10", and at 角 9.45 becomes 9.5 and -9.45 becomes -9.5, so halves move away from
    // zero. "其他" keeps every digit.
    const Case cases[] = {
        { "9.5", "10", "0", "元", "10" },
        { "9.5", "10", "0", "角", "9.5" },
        { "9.5", "10", "0", "角分", "9.50" },
        { "50", "8", "2", "角分", "38.00" },
        { "10", "", "", "角分", "10.00" },
        { "10", "10", "12", "角分", "-2.00" },
        { "3.333", "10", "0", "其他", "3.333" },
        { "9.45", "10", "0", "角", "9.5" },
        { "-9.45", "10", "0", "角", "-9.5" },
    };
    for (const Case &c : cases) {
        Money total;
        ASSERT_TRUE(Money::parse(QString::fromLatin1(c.total), &total));
        const Discounted d = Cart::discounted(
            total, QString::fromLatin1(c.discount), QString::fromLatin1(c.rounding), QString::fromUtf8(c.precision));
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.text, QString::fromUtf8(c.text)) << c.total << " " << c.precision;
    }
    // Text that is not a number, in either the rate or the rounding, makes the result not ok.
    EXPECT_FALSE(Cart::discounted(Money(), QStringLiteral("八折"), {}, QStringLiteral("角分")).ok);
    EXPECT_FALSE(Cart::discounted(Money(), {}, QStringLiteral("two"), QStringLiteral("角分")).ok);
    // Bounds that keep the total exact: a rate of 0 to 10, a rounding-off up to 99,999,999.99 either way.
    EXPECT_TRUE(
        Cart::discounted(Money(), QStringLiteral("0"), QStringLiteral("-99999999.99"), QStringLiteral("角分")).ok);
    // A rate above 10 or below 0 is refused, and so is a rounding-off past 99,999,999.99.
    EXPECT_FALSE(Cart::discounted(Money(), QStringLiteral("10.01"), {}, QStringLiteral("角分")).ok);
    EXPECT_FALSE(Cart::discounted(Money(), QStringLiteral("-1"), {}, QStringLiteral("角分")).ok);
    EXPECT_FALSE(Cart::discounted(Money(), QStringLiteral("99999999999"), {}, QStringLiteral("角分")).ok);
    EXPECT_FALSE(Cart::discounted(Money(), {}, QStringLiteral("100000000"), QStringLiteral("角分")).ok);
    // A total near the limit that the rounding-off would take out of range is refused, not wrapped.
    const Discounted huge = Cart::discounted(
        Money::fromUnits(INT64_MAX - 10), QStringLiteral("10"), QStringLiteral("-99999999.99"), QStringLiteral("角分"));
    EXPECT_FALSE(huge.ok);
    EXPECT_EQ(huge.error, QStringLiteral("金额超出范围！！"));

    Db &db = t->db();
    const qlonglong id = addItem(db, QStringLiteral("牛奶"), "6", 10, "0.5");
    // 牛奶 costs 6 normally and 5 for the 会员 class.
    CatalogueService(db).setSpecialPrice(QStringLiteral("会员"), QStringLiteral("牛奶"), Money::fromUnits(50000));
    // The price is picked by the class given to addItem: 50000 units for 会员 and 60000 for 普通.
    const qlonglong line = cart->addItem(id, QStringLiteral("会员"), true, 10, {});
    cart->addItem(id, QStringLiteral("普通"), true, 10, {});
    const auto lines = cart->lines();
    EXPECT_EQ(lines[0].price.units(), 50000);
    EXPECT_EQ(lines[1].price.units(), 60000);
    // At quantity 3 the amount is 3 × 5 = 15, and the commission is 3 × 0.5 = 1.5.
    cart->setQuantity(line, 3);
    EXPECT_EQ(cart->lines()[0].amount.units(), 150000);
    EXPECT_DOUBLE_EQ(cart->lines()[0].commission, 1.5);
    // A new price recomputes the amount at the current quantity: 3 × 4 = 12, shown as 120000
    // units.
    cart->setPrice(line, Money::fromUnits(40000));
    EXPECT_EQ(cart->lines()[0].amount.units(), 120000);
    // A request of 51 characters is refused and one of 50 is accepted, so 50 is the limit.
    EXPECT_FALSE(cart->setTaste(line, QString(51, QChar(0x8FA3))));
    EXPECT_TRUE(cart->setTaste(line, QString(50, QChar(0x8FA3))));

    // The stock question: a refusal adds nothing.
    const qlonglong empty = addItem(db, QStringLiteral("缺货"), "1", 0);
    // An item with no stock calls the callback. An answer of false returns id 0 and adds no line;
    // true adds the line.
    EXPECT_EQ(cart->addItem(empty, QString(), true, 0, [] { return false; }), 0);
    EXPECT_NE(cart->addItem(empty, QString(), true, 0, [] { return true; }), 0);
}

TEST_P(OrdersTest, NumbersFollowTheBusinessDay)
{
    Db &db = t->db();
    const qlonglong id = addItem(db, QStringLiteral("白菜"), "3");
    cart->addItem(id, QString(), false, 10, {});
    struct Case
    {
        QTime time;
        const char *extension;
        const char *expected;
    };
    // A number is the business day as yyyyMMdd plus a four-digit serial. With a 3-hour extension,
    // 02:59:59 and exactly 03:00:00 still count as the 5th, and 03:00:01 starts the 6th. With no
    // extension, midnight itself still belongs to the 5th. So each serial follows the earlier
    // saves on the same business day: 0003 on the 5th, 0002 on the 6th.
    const Case cases[] = {
        { QTime(2, 59, 59), "3", "202701050001" },
        { QTime(3, 0, 0), "3", "202701050002" },
        { QTime(3, 0, 1), "3", "202701060001" },
        { QTime(0, 0, 0), "0", "202701050003" },
        { QTime(0, 0, 1), "0", "202701060002" },
    };
    for (const Case &c : cases) {
        const SaveResult r = saveAt(QDateTime(QDate(2027, 1, 6), c.time), {}, QString::fromLatin1(c.extension));
        ASSERT_TRUE(r.saved) << r.message.toStdString();
        EXPECT_EQ(r.orderNumber, QString::fromLatin1(c.expected)) << c.time.toString().toStdString();
    }
    // Past the 9999th order of a day the numbers keep increasing.
    db.exec(QStringLiteral("update 产品销售开票 set 单据编号='202701069999' where 单据编号='202701060002'"));
    EXPECT_EQ(saveAt(QDateTime(QDate(2027, 1, 6), QTime(12, 0)), {}).orderNumber, QStringLiteral("2027010610000"));
    EXPECT_EQ(saveAt(QDateTime(QDate(2027, 1, 6), QTime(12, 1)), {}).orderNumber, QStringLiteral("2027010610001"));
}

TEST_P(OrdersTest, CustomersAccountsAndTheMergeQuestion)
{
    Db &db = t->db();
    const qlonglong id = addItem(db, QStringLiteral("白菜"), "20");
    // The cart totals 20, which is what the balance checks below are measured against.
    cart->addItem(id, QString(), false, 10, {});
    const QDateTime noon(QDate(2027, 1, 6), QTime(12, 0));
    // The customer starts with 2 purchases, 100 spent, 5 points and a stored balance of 20.
    const qlonglong customer
        = db.scalar(
                QStringLiteral("insert into 客户资料 (客户姓名, 联系电话, 联系地址, 购物次数, 购物金额, "
                               "可用积分, 帐户余额) values ('老李', '139', '人民路1号', 2, 100, 5, 20) returning id"))
              .toLongLong();
    OrderForm f;
    f.customerNumber = QString::number(customer);
    f.payment = QStringLiteral("帐户支付");
    f.balance = Money::fromUnits(199900);
    // The stored balance of 20 would cover the order, yet a shown balance of 19.99 is still
    // refused. The balance the form shows is checked as well.
    EXPECT_EQ(saveAt(noon, f).message, QStringLiteral("帐户余额不足！！"));
    f.balance = Money::fromUnits(200000);
    ASSERT_TRUE(saveAt(noon, f).saved);
    auto row = db.first(QStringLiteral("select * from 客户资料 where id=:id"), { { QStringLiteral("id"), customer } });
    // After the save: purchases 2 → 3, spent 100 + 20 = 120 (1200000 units), balance 20 - 20 = 0,
    // and points 5 + 20 = 25 for this order of 20.
    EXPECT_EQ(row->toInt(QStringLiteral("购物次数")), 3);
    EXPECT_EQ(row->money(QStringLiteral("购物金额")).units(), 1200000);
    EXPECT_TRUE(row->money(QStringLiteral("帐户余额")).isZero());
    EXPECT_DOUBLE_EQ(row->toDouble(QStringLiteral("可用积分")), 25);
    EXPECT_EQ(row->text(QStringLiteral("最后订菜时间")), QStringLiteral("2027-01-06"));

    OrderForm stranger;
    stranger.payment = QStringLiteral("帐户支付");
    // Account payment needs a registered customer number; a form without one is refused.
    EXPECT_EQ(saveAt(noon, stranger).message, QStringLiteral("未注册用户不能使用帐户支付"));

    // Same name and address as 老李: the three answers.
    OrderForm same;
    same.name = QStringLiteral("老李");
    same.address = QStringLiteral("人民路1号");
    same.phone = QStringLiteral("138");
    const int before = db.scalar(QStringLiteral("select count(*) from 产品销售开票")).toInt();
    // Cancel is reported as cancelled, not saved, and the number of invoice rows does not change.
    const SaveResult cancelled = saveAt(noon, same, QStringLiteral("0"), [] { return MergeAnswer::Cancel; });
    EXPECT_TRUE(cancelled.cancelled && !cancelled.saved);
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 产品销售开票")).toInt(), before);
    const SaveResult merged = saveAt(noon, same, QStringLiteral("0"), [] { return MergeAnswer::Merge; });
    ASSERT_TRUE(merged.saved);
    EXPECT_EQ(merged.customerNumber, QString::number(customer));
    // Merging appends the caller's phone to the existing list, separated by a comma.
    EXPECT_EQ(
        db.scalar(QStringLiteral("select 联系电话 from 客户资料 where id=:id"), { { QStringLiteral("id"), customer } })
            .toString(),
        QStringLiteral("139,138"));
    const SaveResult created = saveAt(noon, same, QStringLiteral("0"), [] { return MergeAnswer::CreateNew; });
    ASSERT_TRUE(created.saved);
    EXPECT_NE(created.customerNumber, QString::number(customer));
    // The new customer's purchases are this order, whichever way the form got there.
    EXPECT_EQ(db.scalar(QStringLiteral("select 购物次数 from 客户资料 where id=:id"),
                    { { QStringLiteral("id"), created.customerNumber.toLongLong() } })
                  .toInt(),
        1);

    // Validation order and a second signal row never inserted.
    cart->clear();
    // An empty cart is refused first, and no signal row is written for it.
    EXPECT_EQ(saveAt(noon, {}).message, QStringLiteral("购物车不能空！！"));
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 小区域订单 where 小区域='总部'")).toInt(), 0);
    cart->addItem(id, QString(), false, 10, {});
    OrderForm east;
    east.store = QStringLiteral("东门店");
    // Two saves for the same store leave a single signal row for that store, so the row is
    // inserted only when it is missing.
    ASSERT_TRUE(saveAt(noon, east).saved);
    ASSERT_TRUE(saveAt(noon, east).saved);
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 小区域订单 where 小区域='东门店'")).toInt(), 1);
}

// A saved order writes a new customer's phones, or adds the caller's number to a merged customer's: the number
// table follows, so the next call from that number finds the customer.
TEST_P(OrdersTest, TheCustomersAnOrderWritesAreFoundByTheirNumbers)
{
    Db &db = t->db();
    cart->addItem(addItem(db, QStringLiteral("白菜"), "20"), QString(), false, 1, {});
    const QDateTime noon(QDate(2027, 1, 6), QTime(12, 0));
    Customer li;
    li.name = QStringLiteral("老李");
    li.phone = QStringLiteral("13900001111");
    li.address = QStringLiteral("人民路1号");
    li.area = QStringLiteral("城东");
    const qlonglong liId = CustomerService(db).save(li).id;
    const auto callers = [&db](const char *number) {
        CustomerFilter f;
        f.phone = QString::fromLatin1(number);
        QStringList out;
        for (const Row &r : CustomerService(db).page(f, {}, 0, 10))
            out << r.text(QStringLiteral("客户姓名"));
        return out;
    };

    OrderForm same;
    same.name = li.name;
    same.address = li.address;
    same.phone = QStringLiteral("13800002222");
    ASSERT_TRUE(saveAt(noon, same, QStringLiteral("0"), [] { return MergeAnswer::Merge; }).saved);
    // After the merge, both the old and the new number lead to 老李 through the customer search.
    EXPECT_EQ(callers("13800002222"), QStringList { QStringLiteral("老李") });
    EXPECT_EQ(callers("13900001111"), QStringList { QStringLiteral("老李") });
    OrderForm stranger;
    stranger.name = QStringLiteral("小王");
    stranger.phone = QStringLiteral("0571-88776655");
    const SaveResult created = saveAt(noon, stranger);
    ASSERT_TRUE(created.saved);
    EXPECT_NE(created.customerNumber, QString::number(liId));
    // The number was saved with an area code and a dash. Searching by the digits after the dash
    // still finds the customer.
    EXPECT_EQ(callers("88776655"), QStringList { QStringLiteral("小王") });
    // The stored phone keys must equal those the helper derives from the customer table, so the
    // save keeps the number table in step.
    EXPECT_EQ(test::storedPhoneKeys(db), test::expectedPhoneKeys(db));
}

// What reaches a save from outside the form's own boxes: a delivery time that is no date and time of day, the
// number of a customer deleted since the form found him (or no number at all). A clear message, and nothing
// written: no rows, no summary, no stock taken, no order number drawn.
TEST_P(OrdersTest, BadDeliveryTimesAndVanishedCustomersSaveNothing)
{
    Db &db = t->db();
    cart->addItem(addItem(db, QStringLiteral("白菜"), "20"), QString(), false, 2, {});
    const QDateTime noon(QDate(2027, 1, 6), QTime(12, 0));
    // The customer is inserted and then deleted, so `gone` is a real number that no row has any
    // more.
    const qlonglong gone = db.scalar(QStringLiteral("insert into 客户资料 (客户姓名, 联系电话, 联系地址, 购物次数, "
                                                    "购物金额, 可用积分, 帐户余额) values ('老张', '13900001111', "
                                                    "'人民路1号', 0, 0, 0, 50) returning id"))
                               .toLongLong();
    db.exec(QStringLiteral("delete from 客户资料 where id=:id"), { { QStringLiteral("id"), gone } });
    const QString badTime = QStringLiteral("送货时间格式不对，请按“年-月-日 时:分”输入！！");
    const QString goneCustomer = QStringLiteral("客户（编号%1）已不存在，请重新查询客户后再保存！！");
    struct Case
    {
        const char *what;
        std::function<void(OrderForm &)> change;
        QString message;
    };
    // Each case changes one thing in a form that is otherwise valid: the date, the time, or the
    // customer number. A customer number that is not numeric gets the same vanished-customer
    // message, with the text put in place of the number.
    const Case cases[] = {
        { "month 13", [](OrderForm &f) { f.deliveryDate = QStringLiteral("2027-13-01"); }, badTime },
        { "slashes", [](OrderForm &f) { f.deliveryDate = QStringLiteral("2027/01/06"); }, badTime },
        { "words", [](OrderForm &f) { f.deliveryDate = QStringLiteral("明天"); }, badTime },
        { "hour 25", [](OrderForm &f) { f.deliveryTime = QStringLiteral("25:00:00"); }, badTime },
        { "words for the time", [](OrderForm &f) { f.deliveryTime = QStringLiteral("12点半"); }, badTime },
        { "deleted customer, cash", [gone](OrderForm &f) { f.customerNumber = QString::number(gone); },
            goneCustomer.arg(gone) },
        { "deleted customer, account",
            [gone](OrderForm &f) {
                f.customerNumber = QString::number(gone);
                f.payment = QStringLiteral("帐户支付");
                f.balance = Money::fromUnits(500000);
            },
            goneCustomer.arg(gone) },
        { "no number", [](OrderForm &f) { f.customerNumber = QStringLiteral("abc"); },
            goneCustomer.arg(QStringLiteral("abc")) },
    };
    for (const Case &c : cases) {
        OrderForm f;
        f.deliveryDate = QStringLiteral("2027-01-06");
        f.deliveryTime = QStringLiteral("12:45:00");
        c.change(f);
        const SaveResult r = saveAt(noon, f);
        EXPECT_FALSE(r.saved) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
        // Besides the invoice rows, the checks cover the summary, the customer table (the default
        // name and phone were not registered either) and the stock, still at 10.
        EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 产品销售开票")).toInt(), 0) << c.what;
        EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 订单汇总")).toInt(), 0) << c.what;
        EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 客户资料")).toInt(), 0) << c.what;
        EXPECT_DOUBLE_EQ(stockOf(db, QStringLiteral("白菜")), 10) << c.what;
    }
    // Seconds left out are read as the modification reads them; the first good save takes the day's first number.
    OrderForm good;
    good.deliveryDate = QStringLiteral("2027-01-06");
    // The time is typed without seconds and stored as 12:45:00. The number 0001 shows that none of
    // the refused saves drew a number.
    good.deliveryTime = QStringLiteral("12:45");
    const SaveResult r = saveAt(noon, good);
    ASSERT_TRUE(r.saved) << r.message.toStdString();
    EXPECT_EQ(r.orderNumber, QStringLiteral("202701060001"));
    EXPECT_EQ(db.scalar(QStringLiteral("select 送餐时间 from 产品销售开票")).toString(), QStringLiteral("12:45:00"));
}

TEST_P(OrdersTest, AFailingSaveLeavesNothing)
{
    Db &db = t->db();
    const qlonglong id = addItem(db, QStringLiteral("白菜"), "20");
    cart->addItem(id, QString(), false, 10, {});
    // The signal table gone: the last statement of the save fails.
    t->administrator().exec(QStringLiteral("drop table 小区域订单"));
    const SaveResult r = saveAt(QDateTime(QDate(2027, 1, 6), QTime(12, 0)), {});
    EXPECT_FALSE(r.saved);
    EXPECT_FALSE(r.message.isEmpty());
    // Rows, customer, stock and summary are all as before, so every statement of the save was
    // undone together.
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 产品销售开票")).toInt(), 0);
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 客户资料")).toInt(), 0);
    EXPECT_DOUBLE_EQ(stockOf(db, QStringLiteral("白菜")), 10);
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 订单汇总")).toInt(), 0);
}

TEST_P(OrdersTest, TypedFiguresHaveBoundsAndOnlyComponentsAreExchanged)
{
    struct Case
    {
        const char *text;
        bool quantityOk, priceOk;
    };
    // Quantities must be above 0 and at most 9999. Prices may be 0 and go up to 99999.99. Negative
    // numbers, words, exponent notation and empty text fail both.
    const Case cases[] = {
        { "1", true, true },
        { "0.5", true, true },
        { "9999", true, true },
        { "10000", false, true },
        { "99999.99", false, true },
        { "100000", false, false },
        { "99999999999", false, false },
        { "0", false, true },
        { "-1", false, false },
        { "abc", false, false },
        { "1e5", false, false },
        { "", false, false },
    };
    for (const Case &c : cases) {
        double q = 0;
        Money p;
        QString error;
        EXPECT_EQ(Cart::parseQuantity(QString::fromLatin1(c.text), &q, &error), c.quantityOk) << c.text;
        EXPECT_EQ(Cart::parsePrice(QString::fromLatin1(c.text), &p, &error), c.priceOk) << c.text;
        // Both parsers write to the one `error` string, so this asserts that a failure in either
        // one leaves a message.
        EXPECT_FALSE(error.isEmpty() && !(c.quantityOk && c.priceOk)) << c.text;
    }

    Db &db = t->db();
    const qlonglong set = addItem(db, QStringLiteral("午餐A"), "25", 5, "1", QStringLiteral("套餐"));
    addItem(db, QStringLiteral("米饭"), "2");
    CatalogueService(db).addComponent(QStringLiteral("午餐A"), QStringLiteral("米饭"), 1);
    CatalogueService(db).addSubstitute(QStringLiteral("午餐A"), QStringLiteral("米饭"), QStringLiteral("面条"));
    const qlonglong cabbage = addItem(db, QStringLiteral("白菜"), "3");
    cart->addItem(set, QString(), false, 5, {});
    cart->addItem(cabbage, QString(), false, 10, {});
    const auto lines = cart->lines();
    // The set head, its single rice component, and the cabbage.
    ASSERT_EQ(lines.size(), 3u);
    // The service refuses what the window would: out-of-bounds figures and names that are no substitute.
    EXPECT_FALSE(cart->setQuantity(lines[2].id, 99999999999.0));
    EXPECT_FALSE(cart->setPrice(lines[2].id, Money::fromUnits(1000000000)));
    // Exchanging fails on a plain item, on a set head, and with a name that is not a listed
    // substitute; it succeeds only for a listed substitute of a component.
    EXPECT_FALSE(cart->exchange(lines[2].id, QStringLiteral("鱼香肉丝139")));
    EXPECT_FALSE(cart->exchange(lines[0].id, QStringLiteral("面条")));
    EXPECT_FALSE(cart->exchange(lines[1].id, QStringLiteral("鱼香肉丝")));
    EXPECT_TRUE(cart->exchange(lines[1].id, QStringLiteral("面条")));
    const auto after = cart->lines();
    EXPECT_EQ(after[0].name, QStringLiteral("午餐A"));
    EXPECT_EQ(after[1].name, QStringLiteral("面条"));
    EXPECT_EQ(after[2].name, QStringLiteral("白菜"));
    // The cabbage line keeps quantity 1 and amount 3 (30000 units), so the refused calls changed
    // nothing.
    EXPECT_DOUBLE_EQ(after[2].quantity, 1);
    EXPECT_EQ(after[2].amount.units(), 30000);
}

TEST_P(OrdersTest, AccountPaymentIsCheckedAgainstTheStoredBalance)
{
    Db &db = t->db();
    const qlonglong id = addItem(db, QStringLiteral("白菜"), "80");
    cart->addItem(id, QString(), false, 10, {});
    const qlonglong customer
        = db.scalar(QStringLiteral("insert into 客户资料 (客户姓名, 联系电话, 购物次数, 购物金额, 可用积分, "
                                   "帐户余额) values ('老李', '139', 0, 0, 0, 100) returning id"))
              .toLongLong();
    // Two forms opened while the balance was 100 both show 100; the second payment finds 20 left.
    OrderForm f;
    f.customerNumber = QString::number(customer);
    f.payment = QStringLiteral("帐户支付");
    f.balance = Money::fromUnits(1000000);
    const QDateTime noon(QDate(2027, 1, 6), QTime(12, 0));
    ASSERT_TRUE(saveAt(noon, f).saved);
    // After the first payment 20 is left, so the second is refused against the stored 20 even
    // though the form still shows 100.
    const SaveResult second = saveAt(noon, f);
    EXPECT_FALSE(second.saved);
    EXPECT_EQ(second.message, QStringLiteral("帐户余额不足！！"));
    EXPECT_EQ(db.scalar(QStringLiteral("select count(distinct 单据编号) from 产品销售开票")).toInt(), 1);
    const auto row
        = db.first(QStringLiteral("select * from 客户资料 where id=:id"), { { QStringLiteral("id"), customer } });
    // Balance 100 - 80 = 20, one purchase, and stock 10 - 1 = 9: only the first save was written.
    EXPECT_EQ(row->money(QStringLiteral("帐户余额")).units(), 200000);
    EXPECT_EQ(row->toInt(QStringLiteral("购物次数")), 1);
    EXPECT_DOUBLE_EQ(stockOf(db, QStringLiteral("白菜")), 9);
    // Cash is not held to the balance.
    f.payment = QStringLiteral("现金");
    // The same form paid in cash is saved although the stored 20 is below 80.
    EXPECT_TRUE(saveAt(noon, f).saved);
}

// The suite is instantiated over every backend, and each instance is named by backendName.
INSTANTIATE_TEST_SUITE_P(
    Backends, OrdersTest, testing::ValuesIn(verdalo::test::allBackends()), verdalo::test::backendName);

// Eight workstations saving 200 orders each on the same day and items.
TEST(OrdersConcurrency, EightWorkstationsGetUniqueNumbersAndExactStock)
{
    // Only Postgres is used, since every thread opens its own server connection.
    TestDatabase t(Backend::Postgres);
    VERDALO_REQUIRE_BACKEND(t);
    schema::create(t.db(), DbRole::Main);
    addItem(t.db(), QStringLiteral("白菜"), "2", 100000);
    addItem(t.db(), QStringLiteral("萝卜"), "3", 100000);
    const qlonglong customer
        = t.db()
              .scalar(QStringLiteral("insert into 客户资料 (客户姓名, 购物次数, 购物金额, 可用积分, 帐户余额) values "
                                     "('常客', 0, 0, 0, 0) returning id"))
              .toLongLong();
    constexpr int kWorkstations = 8;
    constexpr int kOrders = 200;
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    // Connection settings are copied out so that each thread can open a Db of its own.
    const PgSettings settings = t.settings();
    for (int w = 0; w < kWorkstations; ++w) {
        threads.emplace_back([&, w] {
            try {
                auto db = Db::openPostgres(settings);
                FixedClock clock(QDateTime(QDate(2027, 1, 6), QTime(12, 0)));
                SaveSettings s;
                OrderSaver saver(*db, s, clock);
                // Each order is 白菜 1 × 2 plus 萝卜 2 × 3 = 8, which matches the discounted text "8".
                std::vector<CartLine> lines(2);
                lines[0].name = QStringLiteral("白菜");
                lines[0].quantity = 1;
                lines[0].price = lines[0].amount = Money::fromUnits(20000);
                lines[1].name = QStringLiteral("萝卜");
                lines[1].quantity = 2;
                lines[1].price = Money::fromUnits(30000);
                lines[1].amount = Money::fromUnits(60000);
                OrderForm f;
                f.customerNumber = QString::number(customer);
                f.phone = QStringLiteral("139");
                f.name = QStringLiteral("常客");
                // w % 3 gives the stores 店0, 店1 and 店2, so three signal rows are expected in all.
                f.store = QStringLiteral("店%1").arg(w % 3);
                f.discountedText = QStringLiteral("8");
                for (int i = 0; i < kOrders; ++i) {
                    if (!saver.save(f, lines, {}).saved)
                        ++failures;
                }
            } catch (const DbError &) {
                ++failures;
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    Db &db = t.db();
    const int orders = kWorkstations * kOrders;
    // 8 × 200 = 1600 distinct numbers, each with two rows.
    EXPECT_EQ(db.scalar(QStringLiteral("select count(distinct 单据编号) from 产品销售开票")).toInt(), orders);
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 产品销售开票")).toInt(), orders * 2);
    // Consecutive: 0001 .. 1600 with no gap.
    EXPECT_EQ(db.scalar(QStringLiteral("select max(cast(substr(单据编号, 9) as integer)) from 产品销售开票")).toInt(),
        orders);
    // Stock falls by 1 per order for 白菜 and by 2 for 萝卜: 100000 - 1600 and 100000 - 3200.
    EXPECT_DOUBLE_EQ(stockOf(db, QStringLiteral("白菜")), 100000 - orders);
    EXPECT_DOUBLE_EQ(stockOf(db, QStringLiteral("萝卜")), 100000 - 2 * orders);
    const auto c
        = db.first(QStringLiteral("select * from 客户资料 where id=:id"), { { QStringLiteral("id"), customer } });
    EXPECT_EQ(c->toInt(QStringLiteral("购物次数")), orders);
    // Each order adds 8, that is 80000 units, to the amount the customer has spent.
    EXPECT_EQ(c->money(QStringLiteral("购物金额")).units(), 80000LL * orders);
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 小区域订单")).toInt(), 3);
    // The board's summary has every order once, as its rows say.
    EXPECT_EQ(test::summaryDifferences(db), "");
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 订单汇总")).toInt(), orders);
}

// Two workstations paying 80 from an account of 100 at the same moment, many times over: exactly one order is
// saved each time and the balance never goes below zero.
TEST(OrdersConcurrency, TwoWorkstationsPayingFromOneAccount)
{
    TestDatabase t(Backend::Postgres);
    VERDALO_REQUIRE_BACKEND(t);
    schema::create(t.db(), DbRole::Main);
    addItem(t.db(), QStringLiteral("白菜"), "80", 100000);
    const qlonglong customer
        = t.db()
              .scalar(QStringLiteral("insert into 客户资料 (客户姓名, 购物次数, 购物金额, 可用积分, 帐户余额) "
                                     "values ('常客', 0, 0, 0, 100) returning id"))
              .toLongLong();
    std::vector<CartLine> lines(1);
    lines[0].name = QStringLiteral("白菜");
    lines[0].quantity = 1;
    // One 白菜 at 80, against the balance of 100 that is reset each round.
    lines[0].price = lines[0].amount = Money::fromUnits(800000);
    OrderForm f;
    f.customerNumber = QString::number(customer);
    f.phone = QStringLiteral("139");
    f.name = QStringLiteral("常客");
    f.payment = QStringLiteral("帐户支付");
    f.balance = Money::fromUnits(1000000); // what both forms showed
    f.discountedText = QStringLiteral("80");
    constexpr int kRounds = 10;
    const PgSettings settings = t.settings();
    for (int round = 0; round < kRounds; ++round) {
        // The balance goes back to 100 before every round, so each round starts from the same
        // state.
        t.db().exec(
            QStringLiteral("update 客户资料 set 帐户余额=100 where id=:id"), { { QStringLiteral("id"), customer } });
        std::atomic<int> ready { 0 };
        std::atomic<int> saved { 0 };
        std::atomic<int> refused { 0 };
        std::vector<std::thread> threads;
        for (int w = 0; w < 2; ++w) {
            threads.emplace_back([&] {
                // A connection belongs to the thread that opened it.
                auto db = Db::openPostgres(settings);
                FixedClock clock(QDateTime(QDate(2027, 1, 6), QTime(12, 0)));
                OrderSaver saver(*db, SaveSettings(), clock);
                // Each thread opens its connection first, then spins until both are ready, so the
                // two saves start as close together as possible.
                ++ready;
                while (ready.load() < 2) { }
                const SaveResult r = saver.save(f, lines, {});
                if (r.saved)
                    ++saved;
                else if (r.message == QStringLiteral("帐户余额不足！！"))
                    ++refused;
            });
        }
        for (auto &th : threads)
            th.join();
        EXPECT_EQ(saved.load(), 1) << "round " << round;
        EXPECT_EQ(refused.load(), 1) << "round " << round;
        // Exactly one payment of 80 went through, leaving 20 and never less than zero.
        EXPECT_EQ(t.db()
                      .scalar(QStringLiteral("select 帐户余额 from 客户资料 where id=:id"),
                          { { QStringLiteral("id"), customer } })
                      .toDouble(),
            20.0)
            << "round " << round;
    }
    // One saved order per round, ten in all.
    EXPECT_EQ(t.db().scalar(QStringLiteral("select count(distinct 单据编号) from 产品销售开票")).toInt(), kRounds);
}
