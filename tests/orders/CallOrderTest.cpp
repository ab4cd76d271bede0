#include "calls/CallDesk.h"
#include "customers/CustomerPhones.h"
#include "data/Schema.h"
#include "orders/OrderFormService.h"
#include "support/OrderFixture.h"
#include "support/TestDatabase.h"

#include <functional>
#include <gtest/gtest.h>

using namespace verdalo;
using verdalo::test::TestDatabase;

namespace {

qlonglong addCustomer(Db &db, const QString &name, const QString &phone, const QString &area, const char *balance,
    const QString &type = QStringLiteral("普通"), const QString &credit = {},
    const QString &store = QStringLiteral("自己的店"))
{
    db.exec(
        QStringLiteral("insert into 客户资料 (客户姓名,联系电话,联系地址,客户类型,客户地区,小区域,帐户余额,信用等级,"
                       "购物次数,购物金额) values (:n,:p,:a,:t,:area,:store,:b,:c,3,120)"),
        { { QStringLiteral("n"), name }, { QStringLiteral("p"), phone },
            { QStringLiteral("a"), name + QStringLiteral("家") }, { QStringLiteral("t"), type },
            { QStringLiteral("area"), area }, { QStringLiteral("store"), store },
            { QStringLiteral("b"), Money::fromVariant(QString::fromLatin1(balance)).toVariant() },
            { QStringLiteral("c"), credit } });
    return db.scalar(QStringLiteral("select max(id) from 客户资料")).toLongLong();
}

} // namespace

class CallOrderTest : public testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        t = std::make_unique<TestDatabase>(GetParam());
        VERDALO_REQUIRE_BACKEND(*t);
        schema::create(t->db(), DbRole::Main);
        schema::create(t->db(), DbRole::Local);
    }
    QStringList history()
    {
        QStringList out;
        for (const Row &r : t->db().rows(QStringLiteral("select * from 来电历史记录表 order by 编号")))
            out << r.text(QStringLiteral("电话号码")) + QLatin1Char('|') + r.text(QStringLiteral("客户编号"))
                    + QLatin1Char('|') + r.text(QStringLiteral("处理结果")) + QLatin1Char('|')
                    + r.text(QStringLiteral("录音文件"));
        return out;
    }
    std::unique_ptr<TestDatabase> t;
};

TEST_P(CallOrderTest, LookupFillsTheCallFormFromTheCustomerRecord)
{
    Db &db = t->db();
    db.exec(QStringLiteral("insert into 客户类型 (客户类型,折扣率) values ('会员',9.5)"));
    db.exec(QStringLiteral("insert into 小区域 (区域,小区域) values ('城东','东一店')"));
    db.exec(QStringLiteral("insert into 小区域 (区域,小区域) values ('城东','东二店')"));
    const qlonglong wang = addCustomer(db, QStringLiteral("王先生"), QStringLiteral("88880001,13912345678"),
        QStringLiteral("城东"), "0.01", QStringLiteral("会员"), QStringLiteral("好"), QStringLiteral("东二店"));
    const qlonglong li
        = addCustomer(db, QStringLiteral("李女士"), QStringLiteral("13800000000"), QStringLiteral("城西"), "0.00");
    db.exec(QStringLiteral("insert into 多个地址 (客户编号,客户地址) values (:n,'公司')"),
        { { QStringLiteral("n"), QString::number(wang) } });
    test::OrderRow o;
    o.number = QStringLiteral("0001");
    o.date = QStringLiteral("2026-12-01");
    test::addOrderRow(db, o);
    o.number = QStringLiteral("0002");
    o.item = QStringLiteral("土豆");
    test::addOrderRow(db, o);
    o.item = QStringLiteral("番茄");
    test::addOrderRow(db, o);
    db.exec(QStringLiteral("update 产品销售开票 set 客户编号=:n"), { { QStringLiteral("n"), QString::number(wang) } });

    OrderFormService forms(db);
    // The number stored second in a comma list; the phone field then carries the whole stored text.
    CustomerLookup found = forms.lookup(QStringLiteral("13912345678"));
    ASSERT_TRUE(found.chosen);
    EXPECT_EQ(found.matches.size(), 1u);
    EXPECT_EQ(found.chosen->text(QStringLiteral("联系电话")), QStringLiteral("88880001,13912345678"));
    // The area's first store replaces the customer's own.
    EXPECT_EQ(found.stores, (QStringList { QStringLiteral("东一店"), QStringLiteral("东二店") }));
    EXPECT_EQ(found.discount, QStringLiteral("9.5"));
    EXPECT_EQ(found.addresses, (QStringList { QStringLiteral("王先生家"), QStringLiteral("公司") }));
    ASSERT_EQ(found.lastOrder.size(), 2u);
    EXPECT_EQ(found.lastOrder[0].text(QStringLiteral("单据编号")), QStringLiteral("0002"));
    EXPECT_EQ(paymentForBalance(found.chosen->money(QStringLiteral("帐户余额"))), QStringLiteral("帐户支付"));
    EXPECT_EQ(creditMarkOf(found.chosen->text(QStringLiteral("信用等级"))).hint, QStringLiteral("客户信用等级：好"));

    // An area without stores: "总部"; balance 0.00 keeps cash; a class without a rate: "10"; no order yet.
    found = forms.lookup(QStringLiteral("13800000000"));
    ASSERT_TRUE(found.chosen);
    EXPECT_EQ(found.chosen->text(QStringLiteral("id")), QString::number(li));
    EXPECT_EQ(found.stores, QStringList { QStringLiteral("总部") });
    EXPECT_EQ(paymentForBalance(found.chosen->money(QStringLiteral("帐户余额"))), QStringLiteral("现金"));
    EXPECT_EQ(found.discount, QStringLiteral("10"));
    EXPECT_TRUE(found.lastOrder.empty());
    EXPECT_FALSE(creditMarkOf(found.chosen->text(QStringLiteral("信用等级"))).visible);

    // A number both records contain: both are offered, the first is used. Nobody: nothing found.
    found = forms.lookup(QStringLiteral("1380"));
    EXPECT_EQ(found.matches.size(), 1u);
    addCustomer(db, QStringLiteral("赵先生"), QStringLiteral("0571-13800000000"), QStringLiteral("城西"), "5");
    found = forms.lookup(QStringLiteral("13800000000"));
    ASSERT_EQ(found.matches.size(), 2u);
    EXPECT_EQ(found.chosen->text(QStringLiteral("客户姓名")), QStringLiteral("李女士"));
    EXPECT_FALSE(forms.lookup(QStringLiteral("99999")).chosen);

    // On the server everything the form shows of a caller in the number table comes in one round trip (the
    // customers above were written without it, as an older release writes them: looked for twice).
    CustomerPhones::rebuild(db);
    const Db::Traffic before = db.traffic();
    found = forms.lookup(QStringLiteral("13912345678"));
    ASSERT_TRUE(found.chosen);
    EXPECT_EQ(found.addresses.size(), 2);
    if (db.isPostgres()) {
        EXPECT_EQ(db.traffic().roundTrips - before.roundTrips, 1);
    }
}

TEST(CallNumbers, NormalisedOrRefused)
{
    struct Case
    {
        const char *raw;
        const char *number; // nullptr: refused
    } cases[] = {
        { "013912345678", "13912345678" }, // one leading zero dropped
        { "0013912345678", "013912345678" }, // only one
        { "13912345678", "13912345678" },
        { " 88880001 ", "88880001" },
        { "12345678901234567", "12345678901234567" },
        { "", nullptr },
        { "0", nullptr },
        { "1391234abcd", nullptr },
        { "139 1234 5678", nullptr },
        { "%", nullptr },
        { "138_", nullptr },
    };
    for (const Case &c : cases) {
        QString error;
        const auto n = normaliseCallerNumber(QString::fromUtf8(c.raw), &error);
        if (c.number) {
            ASSERT_TRUE(n) << c.raw;
            EXPECT_EQ(*n, QString::fromUtf8(c.number)) << c.raw;
        } else {
            EXPECT_FALSE(n) << c.raw;
            EXPECT_FALSE(error.isEmpty()) << c.raw;
        }
    }
    EXPECT_EQ(creditMarkOf(QStringLiteral("差")).colour, QStringLiteral("#ff0000"));
    EXPECT_EQ(creditMarkOf(QStringLiteral("一般")).hint, QStringLiteral("信用等级：中"));
}

// A device's report is a ring: every one but an empty or damaged one opens a form, with or without a number.
TEST(CallNumbers, EveryDeviceReportIsACall)
{
    struct Case
    {
        QString raw;
        CallSource from;
        const char *number; // nullptr: refused
        const char *reported;
    } cases[] = {
        { QStringLiteral("013912345678"), CallSource::Box, "13912345678", "" },
        { QStringLiteral("013912345678"), CallSource::Modem, "013912345678", "" },
        { QStringLiteral("+8613912345678"), CallSource::Box, "+8613912345678", "" }, // from abroad: as reported
        { QStringLiteral("P"), CallSource::Modem, "", "P" }, // withheld
        { QStringLiteral(" O "), CallSource::Box, "", "O" }, // out of area
        { QStringLiteral("1380A13800"), CallSource::Box, "", "1380A13800" }, // garbled: still a call
        { QStringLiteral("0"), CallSource::Box, "", "0" },
        { QStringLiteral("  "), CallSource::Box, nullptr, "" },
        { QStringLiteral("138") + QChar(0) + QStringLiteral("12345678"), CallSource::Box, nullptr, "" }, // NUL
        { QStringLiteral("138\r5"), CallSource::Modem, nullptr, "" },
        { QStringLiteral("P"), CallSource::Operator, nullptr, "" }, // typed: a number or nothing
        { QStringLiteral("+8613912345678"), CallSource::Operator, nullptr, "" },
    };
    for (const Case &c : cases) {
        QString error;
        const auto call = readCallerReport(c.raw, c.from, &error);
        SCOPED_TRACE(printableReport(c.raw).toStdString());
        if (!c.number) {
            EXPECT_FALSE(call);
            EXPECT_FALSE(error.isEmpty());
            EXPECT_FALSE(error.contains(QChar(0)) || error.contains(QLatin1Char('\r')));
            continue;
        }
        ASSERT_TRUE(call);
        EXPECT_EQ(call->number, QString::fromUtf8(c.number));
        EXPECT_EQ(call->reported, QString::fromUtf8(c.reported));
    }
    EXPECT_EQ(withheldCallerText(QStringLiteral("P")), QStringLiteral("号码未显示（P）"));
}

TEST_P(CallOrderTest, OneFormAndOneHistoryRowPerCallAndTheOutcomeAtClose)
{
    Db &db = t->db();
    CallDesk desk(db);
    int opened = 0;
    std::vector<std::unique_ptr<QObject>> forms;
    const auto open = [&](const QString &number, CallRecord *r) -> QObject * {
        ++opened;
        // Two lines ringing in the same second share the call time.
        r->callTime = QStringLiteral("2026-12-12 10:00:01");
        r->customerNumber = number == QStringLiteral("13912345678") ? QStringLiteral("7") : QStringLiteral("无");
        forms.push_back(std::make_unique<QObject>());
        return forms.back().get();
    };
    auto r = desk.receive(QStringLiteral("013912345678"), open);
    ASSERT_EQ(r.outcome, CallDesk::Outcome::Opened);
    EXPECT_EQ(r.number, QStringLiteral("13912345678"));
    QObject *first = r.form;
    // The same number again (with or without its zero): the same form, no second row.
    r = desk.receive(QStringLiteral("13912345678"), open);
    EXPECT_EQ(r.outcome, CallDesk::Outcome::Existing);
    EXPECT_EQ(r.form, first);
    r = desk.receive(QStringLiteral("88880001"), open);
    ASSERT_EQ(r.outcome, CallDesk::Outcome::Opened);
    QObject *second = r.form;
    r = desk.receive(QStringLiteral("8888 0001"), open);
    EXPECT_EQ(r.outcome, CallDesk::Outcome::Refused);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(desk.forms().size(), 2);
    EXPECT_EQ(history(),
        (QStringList { QStringLiteral("13912345678|7|直接关闭|"), QStringLiteral("88880001|无|直接关闭|") }));

    // An order was saved from the first: only its own row says so, though the other call came in the same second.
    desk.closed(first, true, QStringLiteral("/rec/1.wav"));
    EXPECT_EQ(history(),
        (QStringList { QStringLiteral("13912345678|7|订货|/rec/1.wav"), QStringLiteral("88880001|无|直接关闭|") }));
    // The second closed unsaved, with a recording.
    desk.closed(second, false, QStringLiteral("/rec/2.wav"));
    EXPECT_EQ(history(),
        (QStringList {
            QStringLiteral("13912345678|7|订货|/rec/1.wav"), QStringLiteral("88880001|无|直接关闭|/rec/2.wav") }));
    EXPECT_TRUE(desk.forms().isEmpty());
    // Closed: the number opens a new form and a new row.
    EXPECT_EQ(desk.receive(QStringLiteral("13912345678"), open).outcome, CallDesk::Outcome::Opened);
    // A form destroyed without telling the desk drops out of the list by itself.
    forms.back().reset();
    EXPECT_EQ(desk.receive(QStringLiteral("13912345678"), open).outcome, CallDesk::Outcome::Opened);
    EXPECT_EQ(history().size(), 4);

    // A withheld caller from a box: a form without a number, told the report; its history row keeps what came.
    // The same report while that form is open finds it.
    QString toldReported;
    const auto openWithheld = [&](const QString &number, CallRecord *rec) -> QObject * {
        toldReported = rec->reported;
        return open(number, rec);
    };
    r = desk.receive(QStringLiteral("P"), openWithheld, CallSource::Box);
    ASSERT_EQ(r.outcome, CallDesk::Outcome::Opened);
    EXPECT_TRUE(r.number.isEmpty());
    EXPECT_EQ(toldReported, QStringLiteral("P"));
    EXPECT_EQ(r.caller(), QStringLiteral("号码未显示（P）"));
    EXPECT_EQ(desk.receive(QStringLiteral("P"), openWithheld, CallSource::Box).outcome, CallDesk::Outcome::Existing);
    EXPECT_EQ(history().size(), 5);
    EXPECT_EQ(history().last(), QStringLiteral("P|无|直接关闭|"));
}

TEST_P(CallOrderTest, FormListsAreKeptUntilTheyChange)
{
    Db &db = t->db();
    // Made by whoever may change the tables; used by the program's own role as well.
    ASSERT_TRUE(schema::ensureListVersion(t->administrator()));
    ASSERT_TRUE(schema::ensureListVersion(t->administrator())); // made once
    db.exec(QStringLiteral("insert into 菜单表 (名称,单价,当前库存,排序编号) values ('土豆',3,10,2),('番茄',5,10,1)"));
    db.exec(QStringLiteral("insert into 员工列表 (姓名) values ('小张')"));
    FormListCache cache;
    const auto first = cache.current(db);
    ASSERT_EQ(first->catalogue.size(), 2u);
    EXPECT_EQ(first->catalogue[0].name, QStringLiteral("番茄"));
    EXPECT_EQ(first->workers, QStringList { QStringLiteral("小张") });

    // Orders change the stock only: the lists stay, read again only as far as the stock goes (one round trip on
    // the server), and a form still holding the first ones keeps them as they were.
    db.exec(QStringLiteral("update 菜单表 set 当前库存=当前库存-4 where 名称='土豆'"));
    const Db::Traffic before = db.traffic();
    const auto second = cache.current(db);
    if (db.isPostgres()) {
        EXPECT_EQ(db.traffic().roundTrips - before.roundTrips, 1);
    }
    EXPECT_EQ(second->version, first->version);
    EXPECT_EQ(second->catalogue[1].stock, 6.0);
    EXPECT_EQ(first->catalogue[1].stock, 10.0);

    // A price, a new worker, a removed item: whoever wrote them, the next form reads the lists again.
    const struct
    {
        const char *change;
        std::function<void(const FormLists &)> check;
    } cases[] = {
        { "update 菜单表 set 单价=4 where 名称='土豆'",
            [](const FormLists &l) {
                EXPECT_EQ(l.catalogue[1].price, Money::fromUnits(40000));
            } },
        { "insert into 员工列表 (姓名) values ('小李')",
            [](const FormLists &l) {
                EXPECT_EQ(l.workers.size(), 2);
            } },
        { "delete from 菜单表 where 名称='番茄'",
            [](const FormLists &l) {
                EXPECT_EQ(l.catalogue.size(), 1u);
            } },
        { "insert into 种类 (种类) values ('蔬菜')",
            [](const FormLists &l) {
                EXPECT_EQ(l.categories, QStringList { QStringLiteral("蔬菜") });
            } },
    };
    qlonglong version = second->version;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        db.exec(QString::fromUtf8(c.change));
        const auto now = cache.current(db);
        EXPECT_NE(now->version, version);
        c.check(*now);
        version = now->version;
    }
}

// The network edition's forms pick from the catalogue they hold: for every category, subcategory and typed
// initials the same items, in the same order, as the database's own list.
TEST_P(CallOrderTest, PickingFromTheKeptCatalogueListsWhatTheDatabaseWould)
{
    Db &db = t->db();
    db.exec(QStringLiteral("insert into 菜单表 (名称,单价,当前库存,排序编号,拼音,食物总类,菜品小类) values "
                           "('白菜',3,10,3,'bc','蔬菜','叶菜'),('菠菜',4,0,1,'bc','蔬菜','叶菜'),"
                           "('土豆',2,5,2,'td','蔬菜','根茎'),('可乐',5,9,null,'kl','饮料',''),"
                           "('白菜心',6,1,4,'bcx','蔬菜',null)"));
    db.exec(QStringLiteral("insert into 分店库存明细表 (网点名称,项目名称,当前库存) values "
                           "('东门店','白菜',7),('东门店','可乐',0),('东门店','白菜心',2),('西门店','土豆',4)"));
    FormListCache cache;
    const auto lists = cache.current(db);
    const std::map<QString, double> stock = OrderFormService(db).storeStock(QStringLiteral("东门店"));
    ASSERT_EQ(stock.size(), 3u);
    const struct
    {
        const char *category, *subcategory, *pinyin;
    } cases[] = { { "全部", "", "" }, { "", "", "bc" }, { "蔬菜", "", "" }, { "蔬菜", "叶菜", "" },
        { "蔬菜", "叶菜", "c" }, { "饮料", "", "b" }, { "全部", "", "x" }, { "全部", "", "zz" }, { "水果", "", "" } };
    const auto names = [](const std::vector<ItemEntry> &items) {
        QStringList out;
        for (const ItemEntry &e : items)
            out << e.name + QLatin1Char('/') + e.price.toString(2) + QLatin1Char('/') + QString::number(e.stock);
        return out;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.category) + "|" + c.subcategory + "|" + c.pinyin);
        const QString category = QString::fromUtf8(c.category), sub = QString::fromUtf8(c.subcategory),
                      typed = QString::fromUtf8(c.pinyin);
        EXPECT_EQ(names(OrderFormService::pick(lists->catalogue, category, sub, typed)),
            names(OrderFormService(db).items(false, {}, category, sub, typed)));
        // With branch stock: only what the store has a stock row for, with that stock.
        EXPECT_EQ(names(OrderFormService::pickAtStore(lists->catalogue, stock, category, sub, typed)),
            names(OrderFormService(db).items(true, QStringLiteral("东门店"), category, sub, typed)));
    }
    // Initials typed with the Shift key held find the item all the same.
    EXPECT_EQ(OrderFormService::pick(lists->catalogue, {}, {}, QStringLiteral("TD")).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Backends, CallOrderTest, testing::ValuesIn(test::allBackends()), test::backendName);
