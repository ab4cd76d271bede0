#include "catalogue/CatalogueService.h"
#include "core/BusinessDate.h"
#include "core/TextHelpers.h"
#include "data/Schema.h"
#include "orders/Cart.h"
#include "orders/OrderFormService.h"
#include "orders/OrderSaver.h"
#include "support/OrderFixture.h"
#include "support/TestDatabase.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace verdalo;
using verdalo::test::TestDatabase;

namespace {

qlonglong addItem(Db &db, const char *name, const char *price, double stock = 10)
{
    Item i;
    i.name = S(name);
    i.category = S("菜");
    Money::parse(QString::fromLatin1(price), &i.price);
    i.stock = stock;
    i.sortNumber = CatalogueService(db).nextSortNumber();
    return CatalogueService(db).saveItem(i, false);
}

// A line as the tests compare them: name, quantity, price, request, and what a component stands for.
QStringList describe(const std::vector<CartLine> &lines)
{
    QStringList out;
    for (const CartLine &l : lines)
        out << QStringLiteral("%1×%2@%3%4%5")
                   .arg(l.name)
                   .arg(l.quantity)
                   .arg(shortMoney(l.price))
                   .arg(l.taste.isEmpty() ? QString() : QLatin1Char('/') + l.taste)
                   .arg(l.isComponent() ? QStringLiteral("<") + l.defaultItem : QString());
    return out;
}

const QDate kToday(2026, 12, 13);

} // namespace

class RepeatOrderTest : public testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        t = std::make_unique<TestDatabase>(GetParam());
        VERDALO_REQUIRE_BACKEND(*t);
        schema::create(t->db(), DbRole::Main);
        schema::create(t->db(), DbRole::Local);
    }
    // One order of customer `customer` on `daysAgo`, one row per item (set heads and components as given).
    void order(const QString &customer, int daysAgo, std::initializer_list<std::pair<const char *, double>> items,
        const char *component = nullptr)
    {
        const QString number = QStringLiteral("T%1").arg(++m_orders, 4, 10, QLatin1Char('0'));
        for (const auto &[item, quantity] : items) {
            test::OrderRow o;
            o.number = number;
            o.date = dateText(kToday.addDays(-daysAgo));
            o.item = S(item);
            o.quantity = quantity;
            test::addOrderRow(t->db(), o);
        }
        if (component) {
            test::OrderRow o;
            o.number = number;
            o.date = dateText(kToday.addDays(-daysAgo));
            o.item = S(component);
            test::addOrderRow(t->db(), o);
            t->db().exec(S("update 产品销售开票 set 默认菜品=产品名称, 套餐名称='午餐A' where id=(select max(id) from "
                           "产品销售开票)"));
        }
        t->db().exec(
            S("update 产品销售开票 set 客户编号=:c where 单据编号=:n"), { { S("c"), customer }, { S("n"), number } });
    }
    std::unique_ptr<TestDatabase> t;
    int m_orders = 0;
};

// Counted by orders over the last ninety days, set menus by their name and never their components, only what
// the catalogue still sells, nine at most; the ring's lookup carries them.
TEST_P(RepeatOrderTest, UsualItemsAreTheMostOrderedOfTheLastNinetyDays)
{
    Db &db = t->db();
    for (const char *name : { "米饭", "青菜", "可乐", "午餐A", "鸡腿" })
        addItem(db, name, "5");
    db.exec(S("insert into 客户资料 (客户姓名,联系电话,联系地址,客户类型,购物次数,购物金额,帐户余额) values "
              "('王先生','13912345678','人民路1号','普通',0,0,0)"));
    // Oldest first, as they were saved.
    order(S("1"), 91, { { "可乐", 1 } }); // a day too old
    order(S("1"), 91, { { "可乐", 1 } });
    order(S("1"), 90, { { "青菜", 1 }, { "旧菜", 1 } }); // the first day that counts
    order(S("1"), 30, { { "米饭", 1 }, { "午餐A", 1 } }, "鸡腿");
    order(S("1"), 20, { { "米饭", 1 }, { "青菜", 1 }, { "旧菜", 1 } });
    order(S("1"), 10, { { "米饭", 5 }, { "可乐", 30 }, { "旧菜", 1 } }); // thirty colas for a party: one order
    order(S("2"), 5, { { "鸡腿", 1 } });
    order(S("2"), 4, { { "鸡腿", 1 } });

    FixedClock clock(QDateTime(kToday, QTime(11, 0)));
    OrderFormService forms(db, clock);
    QStringList got;
    for (const UsualItem &u : forms.usualItems(S("1")))
        got << QStringLiteral("%1:%2@%3").arg(u.name).arg(u.orders).arg(shortMoney(u.price));
    // 旧菜 is off the catalogue; 鸡腿 was only a set's component for this customer; ties go to the latest order.
    EXPECT_EQ(got, (QStringList { S("米饭:3@5"), S("青菜:2@5"), S("可乐:1@5"), S("午餐A:1@5") }));
    const CustomerLookup found = forms.lookup(S("13912345678"));
    ASSERT_EQ(found.usualItems.size(), 4u);
    EXPECT_EQ(found.usualItems[0].name, S("米饭"));
    EXPECT_EQ(found.usualItems[0].id, db.scalar(S("select id from 菜单表 where 名称='米饭'")).toLongLong());
    EXPECT_DOUBLE_EQ(found.usualItems[0].stock, 10);

    // Nine at most; a customer without orders, and a number that is no customer's, have none.
    order(S("3"), 1, { { "米饭", 1 }, { "青菜", 1 }, { "可乐", 1 }, { "午餐A", 1 }, { "鸡腿", 1 } });
    for (int i = 0; i < 6; ++i) {
        const QByteArray name = QStringLiteral("菜%1").arg(i).toUtf8();
        addItem(db, name.constData(), "1");
        test::OrderRow o;
        o.number = S("T0100");
        o.date = dateText(kToday);
        o.item = QString::fromUtf8(name);
        test::addOrderRow(db, o);
    }
    db.exec(S("update 产品销售开票 set 客户编号='3' where 单据编号='T0100'"));
    EXPECT_EQ(forms.usualItems(S("3")).size(), size_t(OrderFormService::kUsualItems));
    EXPECT_TRUE(forms.usualItems(S("4")).empty());
    EXPECT_TRUE(forms.usualItems(S("1' or '1'='1")).empty());
}

// The last order again, as an operator would pick it today: today's price and the class's special price, the set
// as it is today with the caller's choice in it, the quantities and requests as they were. What the catalogue no
// longer sells, or the stock rule leaves out, is named and left out.
TEST_P(RepeatOrderTest, RepeatingAnOrderPicksItAgainAtTodaysPrices)
{
    Db &db = t->db();
    CatalogueService catalogue(db);
    addItem(db, "红烧肉", "25");
    const qlonglong lunch = addItem(db, "午餐A", "25");
    addItem(db, "米饭", "2");
    addItem(db, "鸡腿", "6");
    addItem(db, "鸭腿", "7");
    const qlonglong cola = addItem(db, "可乐", "5", 0);
    const qlonglong old = addItem(db, "旧菜", "9");
    catalogue.addComponent(S("午餐A"), S("米饭"), 1);
    catalogue.addComponent(S("午餐A"), S("鸡腿"), 1);
    catalogue.addSubstitute(S("午餐A"), S("鸡腿"), S("鸭腿"));
    catalogue.setSpecialPrice(S("会员"), S("红烧肉"), Money::fromUnits(200000));

    // The last order, taken by hand and saved: 红烧肉×2 less spicy, 午餐A with duck and two rice, a cola, 旧菜.
    Cart past(db, db, S("past"));
    const qlonglong pork = past.addItem(
        db.scalar(S("select id from 菜单表 where 名称='红烧肉'")).toLongLong(), S("普通"), false, 10, {});
    past.setQuantity(pork, 2);
    past.setTaste(pork, S("少辣"));
    const qlonglong set = past.addItem(lunch, S("普通"), false, 10, {});
    for (const CartLine &l : past.lines()) {
        if (l.id > set && l.defaultItem == S("鸡腿"))
            past.exchange(l.id, S("鸭腿"));
        if (l.id > set && l.defaultItem == S("米饭"))
            past.setQuantity(l.id, 2);
    }
    past.addItem(cola, S("普通"), false, 0, {});
    past.addItem(old, S("普通"), false, 10, {});
    OrderForm form;
    form.phone = S("13912345678");
    form.name = S("王先生");
    form.discountedText = S("95");
    const SaveResult saved = OrderSaver(db, SaveSettings {}, FixedClock(QDateTime(kToday.addDays(-7), QTime(12, 0))))
                                 .save(form, past.lines(), [] { return MergeAnswer::CreateNew; });
    ASSERT_TRUE(saved.saved) << saved.message.toStdString();
    const Rows last
        = db.rows(S("select * from 产品销售开票 where 单据编号=:n order by id"), { { S("n"), saved.orderNumber } });
    ASSERT_EQ(last.size(), 6u);

    // Since then: the set dearer, 旧菜 off the catalogue, a commission on the pork and on the set's rice.
    db.exec(S("update 菜单表 set 单价=27 where 名称='午餐A'"));
    db.exec(S("update 菜单表 set 业务员提成=1.5 where 名称 in ('红烧肉','米饭')"));
    catalogue.deleteItem(old, false);

    struct Case
    {
        const char *what;
        StockRule rule;
        const char *customerType;
        QStringList lines;
        QString message;
    };
    const QStringList wholeSet { S("午餐A×1@27"), S("米饭×2@0<米饭"), S("鸭腿×1@0<鸡腿") };
    const Case cases[] = {
        { "a member, stock not minded", { false, {}, false }, "会员",
            QStringList { S("红烧肉×2@20/少辣") } + wholeSet + QStringList { S("可乐×1@5") },
            S("上次订单中：\n已不在菜单中，未加入：旧菜") },
        { "cola out of stock left out", { false, {}, true }, "普通", QStringList { S("红烧肉×2@25/少辣") } + wholeSet,
            S("上次订单中：\n已不在菜单中，未加入：旧菜\n库存已经小于等于0，未加入：可乐") },
        { "a store that sells only the set", { true, S("东门店"), true }, "普通", wholeSet,
            S("上次订单中：\n已不在菜单中，未加入：红烧肉、可乐、旧菜") },
    };
    db.exec(
        S("insert into 分店库存明细表 (网点名称,项目名称,当前库存) values ('东门店','午餐A',3),('西门店','红烧肉',5)"));
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Cart cart(db, db, QStringLiteral("again%1").arg(++n));
        const RepeatResult r = cart.repeat(last, S(c.customerType), c.rule);
        EXPECT_EQ(describe(cart.lines()), c.lines);
        EXPECT_EQ(r.message(), c.message);
        EXPECT_EQ(r.firstLine, cart.lines().front().id);
        for (const CartLine &l : cart.lines()) {
            // The chosen component can still be exchanged as by hand.
            if (l.defaultItem == S("鸡腿")) {
                EXPECT_EQ(cart.substitutes(l.id), QStringList { S("鸭腿") });
            }
            // Today's commission for the stored quantity: two of each.
            if (l.name == S("红烧肉") || l.name == S("米饭")) {
                EXPECT_DOUBLE_EQ(l.commission, 3.0) << l.name.toStdString();
            }
        }
    }

    // Read first, then written from what was read alone (a form reading on another thread): the same lines, and
    // the writing half asks nothing of the catalogue (its cart's catalogue here has no tables at all).
    {
        QTemporaryDir dir;
        auto nothing = Db::openSqlite(dir.filePath(S("empty.db")), Db::OpenMode::CreateIfMissing);
        const Db::Traffic before = db.traffic();
        const Cart::RepeatPlan plan = Cart::readRepeat(db, last, S("会员"), cases[0].rule);
        // On the server four round trips, however long the order: the items, their picks, the commission rates
        // and the sets' choices.
        if (db.isPostgres()) {
            EXPECT_EQ(db.traffic().roundTrips - before.roundTrips, 4);
        }
        Cart split(db, *nothing, S("split"));
        const RepeatResult r = split.applyRepeat(last, plan, cases[0].rule);
        EXPECT_EQ(describe(split.lines()), cases[0].lines);
        EXPECT_EQ(r.message(), cases[0].message);
        double commission = 0;
        for (const CartLine &l : split.lines())
            commission += l.commission;
        EXPECT_DOUBLE_EQ(commission, 6.0);
    }

    // The duck no longer offered with the set: the set's own chicken goes in, and the operator is told.
    db.exec(S("delete from 备选菜品"));
    Cart cart(db, db, S("again"));
    const RepeatResult r = cart.repeat(last, S("普通"), {});
    EXPECT_EQ(describe(cart.lines()),
        (QStringList {
            S("红烧肉×2@25/少辣"), S("午餐A×1@27"), S("米饭×2@0<米饭"), S("鸡腿×1@0<鸡腿"), S("可乐×1@5") }));
    EXPECT_EQ(r.choicesLost, QStringList { S("午餐A·鸭腿") });
    EXPECT_TRUE(r.message().contains(S("按默认菜品加入：午餐A·鸭腿")));

    // Nothing left to add: nothing added, and the message says why.
    Cart none(db, db, S("none"));
    db.exec(S("delete from 菜单表"));
    const RepeatResult nothing = none.repeat(last, S("普通"), {});
    EXPECT_EQ(nothing.firstLine, 0);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(nothing.gone.size(), qsizetype(4));
}

INSTANTIATE_TEST_SUITE_P(Backends, RepeatOrderTest, testing::ValuesIn(test::allBackends()), test::backendName);
