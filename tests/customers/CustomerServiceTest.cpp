#include "customers/CustomerService.h"

#include "core/TextHelpers.h"
#include "customers/CustomerPhones.h"
#include "data/Schema.h"
#include "orders/OrderFormService.h"
#include "spreadsheet/Spreadsheet.h"
#include "spreadsheet/ZipReader.h"
#include "support/PhoneTable.h"
#include "support/TestDatabase.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace verdalo;
using verdalo::test::TestDatabase;

namespace {
QString fixture(const char *name)
{
    return QStringLiteral(VERDALO_CUSTOMER_FIXTURES "/") + QString::fromUtf8(name);
}
} // namespace

class CustomerServiceTest : public testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        t = std::make_unique<TestDatabase>(GetParam());
        VERDALO_REQUIRE_BACKEND(*t);
        schema::create(t->db(), DbRole::Main);
        svc = std::make_unique<CustomerService>(t->db());
    }
    Customer customer(const char *name, const char *phone, const char *address = "东门路1号")
    {
        Customer c;
        c.name = S(name);
        c.phone = S(phone);
        c.address = S(address);
        c.area = S("城东");
        c.type = S("普通");
        c.credit = S("中");
        return c;
    }
    qlonglong add(const char *name, const char *phone, const char *address = "东门路1号", const char *card = "")
    {
        Customer c = customer(name, phone, address);
        c.card = S(card);
        const CustomerSaveResult r = svc->save(c, true);
        EXPECT_EQ(r.status, CustomerSaveResult::Status::Saved) << r.message.toStdString();
        return r.id;
    }
    // Makes the database refuse a customer of this name (a row that cannot be stored), or accept all again.
    void refuseName(const char *name)
    {
        Db &admin = t->administrator();
        if (t->backend() == Backend::Postgres)
            admin.exec(S("alter table 客户资料 add constraint 拒收 check (客户姓名 <> '%1') not valid").arg(S(name)));
        else
            admin.exec(S("create trigger 拒收 before insert on 客户资料 when new.客户姓名='%1' "
                         "begin select raise(abort, '不接受此行'); end")
                           .arg(S(name)));
    }
    void acceptAll()
    {
        if (t->backend() == Backend::Postgres)
            t->administrator().exec(S("alter table 客户资料 drop constraint 拒收"));
        else
            t->administrator().exec(S("drop trigger 拒收"));
    }
    QStringList names(const CustomerFilter &f, const CustomerSort &s = {}, int offset = 0, int limit = 100)
    {
        QStringList out;
        for (const Row &r : svc->page(f, s, offset, limit))
            out.append(r.text(S("客户姓名")));
        return out;
    }
    std::unique_ptr<TestDatabase> t;
    std::unique_ptr<CustomerService> svc;
    QTemporaryDir dir;
};

TEST_P(CustomerServiceTest, SearchMatchesFragmentsAndSortsAndPagesInTheDatabase)
{
    add("张三", "13800138000", "东门路1号", "A001");
    add("李四", "13900139000,02155501234", "西门路2号", "B002");
    add("王五", "13700137000", "南门路3号", "C003");
    t->db().exec(S("update 客户资料 set 客户地区='城西' where 客户姓名='李四'"));

    struct Case
    {
        const char *what;
        CustomerFilter filter;
        QStringList expected;
    };
    CustomerFilter area;
    area.area = S("城西");
    CustomerFilter phone;
    phone.phone = S("5550");
    CustomerFilter emptyPhone;
    emptyPhone.phone = QString(); // ticked with nothing typed: "%%" matches everybody
    CustomerFilter address;
    address.address = S("南门");
    CustomerFilter anyName;
    anyName.any = S("张");
    CustomerFilter anyCard;
    anyCard.any = S("C003");
    CustomerFilter anyPhone;
    anyPhone.any = S("0139");
    CustomerFilter quote;
    quote.any = S("' or '1'='1");
    const std::vector<Case> cases = {
        { "nothing ticked", {}, { S("张三"), S("李四"), S("王五") } },
        { "area", area, { S("李四") } },
        { "phone fragment of a second number", phone, { S("李四") } },
        { "phone ticked but empty", emptyPhone, { S("张三"), S("李四"), S("王五") } },
        { "address", address, { S("王五") } },
        { "name fragment", anyName, { S("张三") } },
        { "card number", anyCard, { S("王五") } },
        { "phone through the free box", anyPhone, { S("李四") } },
        { "typed quotes are data", quote, {} },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(names(c.filter), c.expected) << c.what;
        EXPECT_EQ(svc->count(c.filter), c.expected.size()) << c.what;
    }

    // Names sort by the database's text order (code points on both back ends).
    EXPECT_EQ(names({}, { S("客户姓名"), true }), (QStringList { S("王五"), S("李四"), S("张三") }));
    EXPECT_EQ(names({}, { S("联系电话"), true }), (QStringList { S("李四"), S("张三"), S("王五") }));
    // A column that is not one of the list's never reaches the statement.
    EXPECT_EQ(names({}, { S("id; drop table 客户资料"), false }), (QStringList { S("张三"), S("李四"), S("王五") }));
    // Pages follow each other without overlap, ties broken by number.
    t->db().exec(S("update 客户资料 set 客户类型='同类'"));
    EXPECT_EQ(names({}, { S("客户类型"), false }, 0, 2), (QStringList { S("张三"), S("李四") }));
    EXPECT_EQ(names({}, { S("客户类型"), false }, 2, 2), (QStringList { S("王五") }));
}

// Fragments of three characters or more go through the search index: it follows every insert, edit and
// delete, and what is typed is matched as text (quotes, "%", "_" included), as short fragments are.
TEST_P(CustomerServiceTest, TheSearchIndexFollowsEditsAndDeletes)
{
    const qlonglong zhang = add("张三", "13800138000", "东门路1号", "A001");
    add("李四", "13900139000", "西门路2号\"后院\"", "B_02");
    auto any = [this](const char *text) {
        CustomerFilter f;
        f.any = S(text);
        return names(f);
    };
    EXPECT_EQ(any("门路1"), QStringList { S("张三") });
    EXPECT_EQ(any("139001"), QStringList { S("李四") });
    EXPECT_EQ(any("\"后院\""), QStringList { S("李四") });
    EXPECT_EQ(any("b_02"), QStringList { S("李四") }); // letters in either case, as LIKE matches them
    EXPECT_TRUE(any("1%3").isEmpty());
    EXPECT_TRUE(any("B%2").isEmpty());

    Customer c = customer("张三丰", "13800138000", "北门路9号");
    c.id = zhang;
    ASSERT_EQ(svc->save(c).status, CustomerSaveResult::Status::Saved);
    EXPECT_TRUE(any("东门路").isEmpty());
    EXPECT_EQ(any("北门路"), QStringList { S("张三丰") });
    CustomerFilter phone;
    phone.phone = S("8001");
    EXPECT_EQ(names(phone), QStringList { S("张三丰") });
    EXPECT_EQ(svc->count(phone), 1);
    svc->remove(zhang);
    EXPECT_TRUE(any("北门路").isEmpty());
    EXPECT_EQ(svc->count(phone), 0);
}

TEST(CustomerPhonesTest, EveryTailOfEveryRunOfDigitsFromTheShortestCallerNumber)
{
    struct Case
    {
        const char *text;
        QStringList keys;
    };
    const Case cases[] = {
        { "13800138000", { S("13800138000"), S("3800138000"), S("800138000"), S("00138000"), S("0138000") } },
        { "88880001,0571-1234567",
            { S("88880001"), S("8880001"), S("1234567") } }, // "0571" is shorter than any caller's number
        { "1234567 转 1234567", { S("1234567") } }, // each key once per customer
        { "", {} },
        { "电话待补", {} },
    };
    for (const Case &c : cases)
        EXPECT_EQ(CustomerPhones::keysOf(S(c.text)), c.keys) << c.text;
    // A run longer than any number searched this way gives its tails cut to that length.
    const QStringList long40 = CustomerPhones::keysOf(QString(40, QLatin1Char('5')));
    EXPECT_EQ(long40.size(), CustomerPhones::kLongest - CustomerPhones::kShortest + 1) << "equal tails kept once";
    EXPECT_EQ(long40.front().size(), CustomerPhones::kLongest);
    for (const char *probe : { "1234567", "13800138000" })
        EXPECT_TRUE(CustomerPhones::answers(S(probe))) << probe;
    for (const char *probe : { "123456", "138-0013", "1380013800a", " 13800138000" })
        EXPECT_FALSE(CustomerPhones::answers(S(probe))) << probe;
}

// Every writer of a customer's phones keeps the number table in step, in the same transaction; a number is then
// found wherever it stands in the phone text, exactly as the substring search finds it.
TEST_P(CustomerServiceTest, TheNumberTableFollowsEveryWriterAndFindsNumbersAnywhere)
{
    Db &db = t->db();
    const auto inStep = [&db] {
        EXPECT_EQ(test::storedPhoneKeys(db), test::expectedPhoneKeys(db));
    };
    const qlonglong zhang = add("张三", "13800138000");
    add("李四", "88880001,13912345678");
    add("王五", "0571-88776655");
    add("赵六", "1381234567801"); // a number with an extension written after it
    inStep();
    const auto found = [this](const char *number) {
        CustomerFilter f;
        f.phone = S(number);
        QStringList out = names(f);
        EXPECT_EQ(svc->count(f), out.size()) << number;
        return out;
    };
    struct Case
    {
        const char *number;
        QStringList expected;
    };
    const Case cases[] = {
        { "13912345678", { S("李四") } }, // the second of a comma list
        { "88776655", { S("王五") } }, // after an area code
        { "057188776655", {} }, // the dash is in the text
        { "12345678", { S("李四"), S("赵六") } }, // inside a longer run of digits
        { "1234567801", { S("赵六") } }, { "8001", { S("张三") } }, // short: the phone texts themselves
    };
    for (const Case &c : cases)
        EXPECT_EQ(found(c.number), c.expected) << c.number;

    // An edit that changes the phone, a deletion, the call forms' own new customer, an import.
    Customer c = customer("张三", "13600136000");
    c.id = zhang;
    ASSERT_EQ(svc->save(c).status, CustomerSaveResult::Status::Saved);
    EXPECT_TRUE(found("13800138000").isEmpty());
    EXPECT_EQ(found("13600136000"), QStringList { S("张三") });
    inStep();
    svc->remove(zhang);
    EXPECT_TRUE(found("13600136000").isEmpty());
    inStep();
    OrderFormService(db).saveNewCustomer(
        S("钱七"), S("13500135000,021-5550123"), S("北门路5号"), S("普通"), {}, S("城东"), {}, {}, {}, 0);
    EXPECT_EQ(found("5550123"), QStringList { S("钱七") });
    inStep();
    const CustomerImportResult imported = svc->importCustomers(fixture("customers.xlsx"));
    ASSERT_TRUE(imported.error.isEmpty()) << imported.error.toStdString();
    inStep();
    // An import that fails keeps none of its numbers either.
    refuseName("李四");
    EXPECT_EQ(svc->importCustomers(fixture("customers_bad_row.xlsx")).imported, 0);
    acceptAll();
    inStep();

    // A customer written by something that does not keep the table (an older release on another workstation) is
    // still found when the table knows nobody under the number.
    db.exec(S("insert into 客户资料 (客户姓名,联系电话,联系地址) values ('孙八','13312341234','西门路1号')"));
    EXPECT_EQ(found("13312341234"), QStringList { S("孙八") });

    // A database from before the table gets it filled at its next start, from every customer (by whoever may
    // change the tables).
    t->administrator().exec(S("drop table 客户电话"));
    schema::create(t->administrator(), DbRole::Main);
    inStep();
    EXPECT_EQ(test::storedPhoneKeys(db).filter(S("|13312341234")).size(), 1);
}

TEST_P(CustomerServiceTest, SaveChecksInOrderAndAsksAboutADuplicatePhone)
{
    struct Case
    {
        const char *what;
        std::function<void(Customer &)> change;
        const char *message;
    };
    const std::vector<Case> cases = {
        { "everything empty", [](Customer &c) { c = Customer(); }, "请填写客户地址！！" },
        { "no area",
            [](Customer &c) {
                c.area.clear();
                c.phone.clear();
            },
            "请选择区域！！" },
        { "no phone", [](Customer &c) { c.phone = S("  "); }, "请填写电话号码！！" },
        { "letters as points", [](Customer &c) { c.points = S("十"); }, "可用积分必须是数字！！" },
        { "household", [](Customer &c) { c.household = S("abc"); }, "家庭人数必须是不小于0的数字！！" },
    };
    for (const Case &c : cases) {
        Customer x = customer("张三", "13800138000");
        c.change(x);
        const CustomerSaveResult r = svc->save(x);
        EXPECT_EQ(r.status, CustomerSaveResult::Status::Invalid) << c.what;
        EXPECT_EQ(r.message, S(c.message)) << c.what;
    }
    EXPECT_EQ(svc->count({}), 0) << "nothing written";

    // Empty points are 0; a new customer starts with empty totals and its number comes from the insert.
    const qlonglong first = add("张三", "13800138000");
    const Customer stored = *svc->find(first);
    EXPECT_EQ(stored.points, S("0"));
    EXPECT_EQ(stored.purchases, 0);
    EXPECT_TRUE(stored.balance.isZero());
    EXPECT_FALSE(
        t->db().first(S("select * from 客户资料 where id=:id"), { { S("id"), first } })->isNull(S("购物金额")));

    // The same phone again: a question, nothing saved; confirmed: a second customer.
    const CustomerSaveResult asked = svc->save(customer("张三丈夫", "13800138000"));
    EXPECT_EQ(asked.status, CustomerSaveResult::Status::DuplicatePhone);
    EXPECT_EQ(asked.message, CustomerService::duplicatePhoneQuestion());
    EXPECT_EQ(svc->count({}), 1);
    const CustomerSaveResult confirmed = svc->save(customer("张三丈夫", "13800138000"), true);
    EXPECT_EQ(confirmed.status, CustomerSaveResult::Status::Saved);
    EXPECT_GT(confirmed.id, first);
    EXPECT_EQ(svc->count({}), 2);
    // An edit keeps its own phone without asking.
    Customer edit = *svc->find(first);
    edit.note = S("改过");
    EXPECT_EQ(svc->save(edit, false, edit.points.toDouble()).status, CustomerSaveResult::Status::Saved);
}

TEST_P(CustomerServiceTest, EditLeavesBalanceAndTotalsAloneAndMovesPointsByTheDifference)
{
    const qlonglong id = add("张三", "13800138000");
    Customer c = *svc->find(id); // the window opens with 0 points and 0 balance
    // Meanwhile an order is collected on another workstation.
    t->db().exec(S("update 客户资料 set 帐户余额=80, 购物次数=3, 购物金额=120, 可用积分=可用积分+12 where id=:id"),
        { { S("id"), id } });
    c.name = S("张三丰");
    c.points = S("5"); // the operator gives five points
    ASSERT_EQ(svc->save(c, false, 0).status, CustomerSaveResult::Status::Saved);
    const Customer after = *svc->find(id);
    EXPECT_EQ(after.name, S("张三丰"));
    EXPECT_EQ(after.balance, Money::fromUnits(800000));
    EXPECT_EQ(after.purchases, 3);
    EXPECT_EQ(after.points, S("17"));
}

// What the customer holds comes back as it was from an edit of something else: a phone list longer than any
// field width (order saving merges the caller's numbers into it), a long name, points below zero after a refund.
TEST_P(CustomerServiceTest, AnEditKeepsLongTextsAndNegativePoints)
{
    const qlonglong id = add("张三", "13800138000");
    QStringList phones;
    for (int i = 0; i < 8; ++i)
        phones << QStringLiteral("1390013%1").arg(i, 4, 10, QLatin1Char('0'));
    const QString phone = phones.join(QLatin1Char(','));
    const QString name = QString(60, QChar(0x5F20));
    t->db().exec(S("update 客户资料 set 联系电话=:p, 客户姓名=:n, 可用积分=-12 where id=:id"),
        { { S("p"), phone }, { S("n"), name }, { S("id"), id } });
    Customer c = *svc->find(id);
    EXPECT_EQ(c.points, S("-12"));
    c.note = S("改过");
    const CustomerSaveResult r = svc->save(c, false, c.points.toDouble());
    ASSERT_EQ(r.status, CustomerSaveResult::Status::Saved) << r.message.toStdString();
    const Customer after = *svc->find(id);
    EXPECT_EQ(after.phone, phone);
    EXPECT_EQ(after.name, name);
    EXPECT_EQ(after.points, S("-12"));
    CustomerFilter last;
    last.phone = phones.last();
    EXPECT_EQ(names(last), QStringList { name }) << "a call from the last number still finds the customer";
    // Negative points typed on purpose are kept as typed.
    c.points = S("-3");
    ASSERT_EQ(svc->save(c, false, -12).status, CustomerSaveResult::Status::Saved);
    EXPECT_EQ(svc->find(id)->points, S("-3"));
}

TEST_P(CustomerServiceTest, DeleteKeepsOrdersAddressesAndLogsAndBalanceRepairAndAddresses)
{
    const qlonglong id = add("张三", "13800138000");
    QString error;
    EXPECT_FALSE(svc->addAddress(id, S("  "), &error));
    EXPECT_EQ(error, S("请填写客户地址！！"));
    ASSERT_TRUE(svc->addAddress(id, S("公司：北门路9号"), &error));
    ASSERT_TRUE(svc->addAddress(id, S("父母家"), &error));
    const Rows addrs = svc->addresses(id);
    ASSERT_EQ(addrs.size(), 2u);
    svc->removeAddress(addrs[1].toLongLong(S("id")));
    ASSERT_EQ(svc->addresses(id).size(), 1u);

    const Params n { { S("n"), QString::number(id) } };
    t->db().exec(S("insert into 产品销售开票 (单据编号,客户编号) values ('202601010001', :n)"), n);
    t->db().exec(S("insert into 充值记录 (客户编号) values (:n)"), n);
    t->db().exec(S("insert into 积分兑换记录 (客户编号) values (:n)"), n);
    svc->remove(id);
    EXPECT_FALSE(svc->find(id));
    for (const char *table : { "产品销售开票", "充值记录", "积分兑换记录", "多个地址" })
        EXPECT_EQ(t->db().scalar(S("select count(*) from %1 where 客户编号=:n").arg(S(table)), n).toInt(), 1) << table;

    t->db().exec(S("insert into 客户资料 (客户姓名, 帐户余额) values ('无余额', null), ('有余额', 5)"));
    EXPECT_EQ(svc->repairNullBalances(), 1);
    EXPECT_EQ(t->db().scalar(S("select count(*) from 客户资料 where 帐户余额 is null")).toInt(), 0);
    EXPECT_EQ(t->db().scalar(S("select 帐户余额 from 客户资料 where 客户姓名='有余额'")).toDouble(), 5.0);
}

TEST_P(CustomerServiceTest, ImportsWorkbooksSavedByASpreadsheetApplication)
{
    for (const char *ext : { "xlsx", "xls" }) {
        SCOPED_TRACE(ext);
        t->db().exec(S("delete from 客户资料"));
        std::vector<std::pair<int, int>> steps;
        const CustomerImportResult r = svc->importCustomers(
            fixture("customers.") + S(ext), [&steps](int d, int n) { steps.emplace_back(d, n); });
        ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        // Three rows: the fourth has no address, and what follows it is not read.
        EXPECT_EQ(r.imported, 3);
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.back(), std::make_pair(3, 3));
        const Rows rows = svc->page({}, {}, 0, 10);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].text(S("联系电话")), S("13800138000"))
            << "trimmed, and a phone stored as a number reads back whole";
        EXPECT_EQ(rows[0].text(S("客户单位")), S("东方公司"));
        EXPECT_EQ(rows[0].text(S("身份证号")), S("110101199001011234")) << "kept as text by the sheet";
        EXPECT_EQ(rows[0].text(S("客户备注")), S("老客户"));
        EXPECT_EQ(rows[2].text(S("联系电话")), S("021-5550123"));
        EXPECT_EQ(rows[2].toInt(S("购物次数")), 0);
        EXPECT_FALSE(rows[2].isNull(S("购物金额")));

        // A row the database will not store keeps nothing of the file and names the row; so do columns moved.
        refuseName("李四");
        const CustomerImportResult bad = svc->importCustomers(fixture("customers_bad_row.") + S(ext));
        acceptAll();
        EXPECT_EQ(bad.imported, 0);
        EXPECT_TRUE(bad.error.startsWith(S("第3行："))) << bad.error.toStdString();
        EXPECT_TRUE(bad.error.contains(S("没有导入任何数据"))) << bad.error.toStdString();
        const CustomerImportResult missing = svc->importCustomers(fixture("customers_missing_column.") + S(ext));
        EXPECT_EQ(missing.imported, 0);
        EXPECT_TRUE(missing.error.contains(S("第8列是“客户备注”"))) << missing.error.toStdString();
        EXPECT_EQ(svc->count({}), 3);

        // Headings of the shop's own wording are only the first row; a row without area or phone is a customer
        // as the file has it; the first empty address ends the file.
        t->db().exec(S("delete from 客户资料"));
        const CustomerImportResult own = svc->importCustomers(fixture("customers_own_headings.") + S(ext));
        ASSERT_TRUE(own.error.isEmpty()) << own.error.toStdString();
        EXPECT_EQ(own.imported, 3);
        const Rows ownRows = svc->page({}, {}, 0, 10);
        ASSERT_EQ(ownRows.size(), 3u);
        EXPECT_EQ(ownRows[0].text(S("联系电话")), S("13800138000"));
        EXPECT_EQ(ownRows[1].text(S("客户姓名")), S("没区域没电话"));
        EXPECT_EQ(ownRows[1].text(S("客户地区")), QString());
        EXPECT_EQ(ownRows[1].text(S("联系电话")), QString());
        EXPECT_EQ(ownRows[2].text(S("联系地址")), S("南门路3号"));
        // A file without an area or phone is no longer refused: the customer with no phone came in too.
        t->db().exec(S("delete from 客户资料"));
        const CustomerImportResult noPhone = svc->importCustomers(fixture("customers_bad_row.") + S(ext));
        EXPECT_TRUE(noPhone.error.isEmpty()) << noPhone.error.toStdString();
        EXPECT_EQ(noPhone.imported, 2);
        t->db().exec(S("delete from 客户资料"));
        ASSERT_TRUE(svc->importCustomers(fixture("customers.") + S(ext)).error.isEmpty());
        EXPECT_EQ(svc->count({}), 3);
    }
    // An empty address in the first data row ends the import before it starts.
    const QString stop = dir.filePath(S("空地址.xlsx"));
    XlsxWriter out;
    QString error;
    ASSERT_TRUE(out.open(stop, S("客户"), &error));
    out.addRow(CustomerService::importColumns());
    out.addRow({ S("普通"), S("城东"), S("13500135000"), S("孙八"), {}, {}, {}, S("  "), {} });
    out.addRow({ S("普通"), S("城东"), S("13500135001"), S("周九"), {}, {}, {}, S("北门路5号"), {} });
    ASSERT_TRUE(out.close(&error));
    const CustomerImportResult none = svc->importCustomers(stop);
    EXPECT_TRUE(none.error.isEmpty()) << none.error.toStdString();
    EXPECT_EQ(none.imported, 0);
    EXPECT_EQ(svc->count({}), 3);

    const CustomerImportResult notAWorkbook = svc->importCustomers(fixture("missing.xlsx"));
    EXPECT_FALSE(notAWorkbook.error.isEmpty());
}

TEST_P(CustomerServiceTest, ExportWritesTheSearchWithCaptionsAndReadsBack)
{
    add("张三", "013800138000");
    add("李四", "13900139000", "西门路2号");
    CustomerFilter f;
    f.any = S("张");
    const QString path = dir.filePath(S("客户.xlsx"));
    QString error;
    ASSERT_TRUE(svc->exportCustomers(path, f, {}, &error)) << error.toStdString();
    SheetData sheet;
    ASSERT_TRUE(readFirstSheet(path, &sheet, &error)) << error.toStdString();
    ASSERT_EQ(sheet.rowCount(), 2u);
    EXPECT_EQ(sheet.cell(0, 0), S("客户姓名"));
    EXPECT_EQ(sheet.cell(0, 1), S("电话"));
    EXPECT_EQ(sheet.cell(1, 1), S("013800138000")) << "the leading zero survives as text";

    // The figures are number cells a spreadsheet adds up; the phone alone stays a text cell.
    t->db().exec(S("update 客户资料 set 购物次数=3, 购物金额=120.5, 可用积分=-2, 帐户余额=30"));
    ASSERT_TRUE(svc->exportCustomers(path, f, {}, &error)) << error.toStdString();
    ASSERT_TRUE(readFirstSheet(path, &sheet, &error)) << error.toStdString();
    ZipReader zip;
    ASSERT_EQ(zip.open(path), ZipReader::Status::Ok);
    const auto member = zip.member(S("xl/worksheets/sheet1.xml"), &error);
    ASSERT_TRUE(member) << error.toStdString();
    QByteArray xml;
    while (!member->atEnd())
        xml += member->next();
    const auto cellOf = [&](const char *heading) {
        const qsizetype column = sheet.row(0).indexOf(S(heading));
        EXPECT_GE(column, 0) << heading;
        const QString ref = QString(QChar(char16_t(u'A' + column))) + QStringLiteral("2");
        const QRegularExpression cell(S("<c r=\"%1\"([^>]*)>").arg(ref));
        const QRegularExpressionMatch m = cell.match(QString::fromUtf8(xml));
        EXPECT_TRUE(m.hasMatch()) << heading;
        return std::make_pair(m.captured(1).contains(S("t=")), sheet.cell(1, column));
    };
    for (const auto &[heading, value] : { std::pair { "购物次数", "3" }, std::pair { "购物金额", "120.5" },
             std::pair { "可用积分", "-2" }, std::pair { "帐户余额", "30" } }) {
        const auto [isText, shown] = cellOf(heading);
        EXPECT_FALSE(isText) << heading << " is a number cell";
        EXPECT_EQ(shown, S(value)) << heading;
    }
    EXPECT_TRUE(cellOf("电话").first) << "the phone is a text cell";
    EXPECT_TRUE(cellOf("客户姓名").first);
    EXPECT_FALSE(svc->exportCustomers(dir.filePath(S("无此目录/客户.xlsx")), {}, {}, &error));
    EXPECT_FALSE(error.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Backends, CustomerServiceTest, testing::ValuesIn(verdalo::test::allBackends()), verdalo::test::backendName);
