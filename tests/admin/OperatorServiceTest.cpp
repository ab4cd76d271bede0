/*
 * Checks operator accounts on each backend: adding and editing with refusal messages given in a
 * fixed order, password hashing, the one-time rewrite of clear-text passwords, rights strings,
 * removal, and the login device choice stored and read back. A last plain test checks device
 * refusals against a table of cases. Each parameterised case starts from the main and local
 * schemas in one test database, which already holds an admin account.
 */
#include "admin/OperatorService.h"

#include "app/LoginService.h"
#include "core/PasswordHash.h"
#include "data/Schema.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace verdalo;
using verdalo::test::TestDatabase;

class OperatorServiceTest : public testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        t = std::make_unique<TestDatabase>(GetParam());
        VERDALO_REQUIRE_BACKEND(*t);
        schema::create(t->db(), DbRole::Main);
        schema::create(t->db(), DbRole::Local);
    }
    QString stored(const QString &name)
    {
        // Reads the raw 密码 column, so tests can tell a hash from clear text.
        return t->db()
            .scalar(QStringLiteral("select 密码 from 登陆 where 用户=:u"), { { QStringLiteral("u"), name } })
            .toString();
    }
    std::unique_ptr<TestDatabase> t;
};

TEST_P(OperatorServiceTest, AddChecksInOrderAndStoresAHash)
{
    OperatorService s(t->db());
    struct Case
    {
        QString name, pw, repeat, dept, refusal;
    };
    // Each case fills in everything the earlier checks need, so its refusal proves the order. For
    // example, an empty name is refused even with a password, a confirmation and a department
    // present. admin already exists, and only the last case succeeds.
    const Case cases[] = {
        { {}, QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("总部"), QStringLiteral("请输入用户名") },
        { QStringLiteral("a"), {}, {}, {}, QStringLiteral("请输入密码") },
        { QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("2"), {},
            QStringLiteral("两次密码输入的不一致！！") },
        { QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("1"), {}, QStringLiteral("请选择权限！！") },
        { QStringLiteral("admin"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("总部"),
            QStringLiteral("此用户名已经存在！！") },
        { QStringLiteral("小李"), QStringLiteral("密码1"), QStringLiteral("密码1"), QStringLiteral("总部"), {} },
    };
    for (const Case &c : cases)
        EXPECT_EQ(s.add(c.name, c.pw, c.repeat, c.dept), c.refusal) << c.name.toStdString();
    // 小李 is the only row added beside the existing admin.
    EXPECT_EQ(t->db().scalar(QStringLiteral("select count(*) from 登陆")).toInt(), 2);

    const auto op = s.find(QStringLiteral("小李"));
    ASSERT_TRUE(op);
    // A new operator's rights are each 31 '0' characters, and its role is empty.
    for (const QString &r : op->rights)
        EXPECT_EQ(r, QString(31, QLatin1Char('0')));
    EXPECT_TRUE(op->role.isEmpty());
    EXPECT_TRUE(password::isHash(stored(QStringLiteral("小李"))));
    EXPECT_TRUE(s.checkCredentials(QStringLiteral("小李"), QStringLiteral("密码1")));
    EXPECT_FALSE(s.checkCredentials(QStringLiteral("小李"), QStringLiteral("密码2")));
}

TEST_P(OperatorServiceTest, LegacyClearTextIsAcceptedOnceAndRewritten)
{
    t->db().exec(QStringLiteral("insert into 登陆 (用户, 密码, 部门) values ('老王', 'abc', '总部')"));
    OperatorService s(t->db());
    // A wrong password neither logs in nor rewrites the stored text.
    EXPECT_FALSE(s.checkCredentials(QStringLiteral("老王"), QStringLiteral("abd")));
    EXPECT_EQ(stored(QStringLiteral("老王")), QStringLiteral("abc"));
    // The right password logs in and turns the stored value into a hash. The same password still
    // works against the hash.
    EXPECT_TRUE(s.checkCredentials(QStringLiteral("老王"), QStringLiteral("abc")));
    EXPECT_TRUE(password::isHash(stored(QStringLiteral("老王"))));
    EXPECT_TRUE(s.checkCredentials(QStringLiteral("老王"), QStringLiteral("abc")));
    // A stored hash typed as the password does not log in.
    EXPECT_FALSE(s.checkCredentials(QStringLiteral("老王"), stored(QStringLiteral("老王"))));

    // Rows without rights get them all; an empty string is left alone.
    t->db().exec(QStringLiteral("insert into 登陆 (用户, 密码, right1) values ('空', 'x', '')"));
    // 老王's rights were null and are filled with Rights::kAll. 空's right1 was empty text and stays
    // empty.
    s.fillMissingRights();
    EXPECT_EQ(s.find(QStringLiteral("老王"))->rights[8], Rights::kAll);
    EXPECT_TRUE(s.find(QStringLiteral("空"))->rights[0].isEmpty());
}

TEST_P(OperatorServiceTest, PasswordChangeRightsAndRemoval)
{
    OperatorService s(t->db());
    ASSERT_TRUE(
        s.add(QStringLiteral("小李"), QStringLiteral("old"), QStringLiteral("old"), QStringLiteral("总部")).isEmpty());
    // Refusals come in order: empty new password, mismatched confirmation, wrong old password. A
    // refused change leaves the old password working.
    EXPECT_EQ(
        s.changePassword(QStringLiteral("小李"), QStringLiteral("old"), {}, {}), QStringLiteral("新密码不能为空！！"));
    EXPECT_EQ(
        s.changePassword(QStringLiteral("小李"), QStringLiteral("old"), QStringLiteral("n1"), QStringLiteral("n2")),
        QStringLiteral("两次输入的密码不相同！！"));
    EXPECT_EQ(
        s.changePassword(QStringLiteral("小李"), QStringLiteral("bad"), QStringLiteral("n1"), QStringLiteral("n1")),
        QStringLiteral("原密码错误！！"));
    EXPECT_TRUE(s.checkCredentials(QStringLiteral("小李"), QStringLiteral("old")));
    EXPECT_TRUE(
        s.changePassword(QStringLiteral("小李"), QStringLiteral("old"), QStringLiteral("n1"), QStringLiteral("n1"))
            .isEmpty());
    EXPECT_TRUE(s.checkCredentials(QStringLiteral("小李"), QStringLiteral("n1")));
    EXPECT_FALSE(s.checkCredentials(QStringLiteral("小李"), QStringLiteral("old")));

    // Group number 2 writes rights[1], so groups are numbered from one.
    s.setGroupRights(QStringLiteral("小李"), 2, QStringLiteral("1011111111111"));
    EXPECT_EQ(s.find(QStringLiteral("小李"))->rights[1], QStringLiteral("1011111111111"));

    // The editor cannot rename admin; another operator's name may change.
    const qlonglong adminId = s.find(QStringLiteral("admin"))->id;
    // The update on admin returns no refusal, yet the account keeps the name admin.
    EXPECT_TRUE(
        s.update(adminId, QStringLiteral("boss"), QStringLiteral("p"), QStringLiteral("p"), QStringLiteral("总部"))
            .isEmpty());
    EXPECT_TRUE(s.find(QStringLiteral("admin")));
    // Renaming onto a name that exists is refused: rights and deletion go by name and would hit both rows.
    ASSERT_TRUE(
        s.add(QStringLiteral("小王"), QStringLiteral("w"), QStringLiteral("w"), QStringLiteral("总部")).isEmpty());
    const qlonglong wang = s.find(QStringLiteral("小王"))->id;
    EXPECT_EQ(s.update(wang, QStringLiteral("小李"), QStringLiteral("w"), QStringLiteral("w"), QStringLiteral("总部")),
        QStringLiteral("此用户名已经存在！！"));
    // 51 characters exceed the 50-character limit.
    EXPECT_EQ(
        s.update(wang, QString(51, QLatin1Char('w')), QStringLiteral("w"), QStringLiteral("w"), QStringLiteral("总部")),
        QStringLiteral("用户名不能超过50个字！！"));
    EXPECT_TRUE(
        s.update(wang, QStringLiteral("小王"), QStringLiteral("w2"), QStringLiteral("w2"), QStringLiteral("总部"))
            .isEmpty())
        << "keeping its own name is no clash";
    // After all the renames, exactly one row is named 小李.
    EXPECT_EQ(t->db().scalar(QStringLiteral("select count(*) from 登陆 where 用户='小李'")).toInt(), 1);
    EXPECT_TRUE(s.remove(QStringLiteral("小王")).isEmpty());
    // admin cannot be removed and is still found afterwards.
    EXPECT_EQ(s.remove(QStringLiteral("admin")), QStringLiteral("不能将管理员帐户删除！！"));
    EXPECT_TRUE(s.find(QStringLiteral("admin")));
    EXPECT_TRUE(s.remove(QStringLiteral("小李")).isEmpty());
    EXPECT_FALSE(s.find(QStringLiteral("小李")));
    EXPECT_EQ(s.departments().first(), QStringLiteral("总部"));
}

TEST_P(OperatorServiceTest, DeviceChoiceRoundTrip)
{
    // The one test database serves as both connections.
    LoginService login(t->db(), t->db());
    Session s;
    DeviceChoice serial;
    serial.serial = true;
    serial.port = QStringLiteral("3");
    serial.boxType = QStringLiteral("二路");
    // Storing a serial device sets the session's login mode to 来电登陆.
    login.storeDeviceChoice(serial, s);
    EXPECT_EQ(s.loginMode, QStringLiteral("来电登陆"));
    DeviceChoice back = login.lastDeviceChoice();
    EXPECT_TRUE(back.serial);
    EXPECT_EQ(back.port, QStringLiteral("3"));
    EXPECT_EQ(back.boxType, QStringLiteral("二路"));
    EXPECT_FALSE(back.usb);

    // Internet telephony: no port, and the choice comes back as it was made.
    DeviceChoice sip;
    // The SIP type needs no port. It passes both checks and is stored and read back unchanged.
    sip.serial = true;
    sip.boxType = LoginService::sipType();
    EXPECT_EQ(LoginService::checkBoxType(sip), QString());
    EXPECT_EQ(LoginService::checkPort(sip), QString());
    login.storeDeviceChoice(sip, s);
    EXPECT_EQ(s.loginMode, QStringLiteral("来电登陆"));
    EXPECT_EQ(s.callerIdBoxType, LoginService::sipType());
    back = login.lastDeviceChoice();
    EXPECT_TRUE(back.serial);
    EXPECT_EQ(back.boxType, LoginService::sipType());

    // An empty choice means no device: the mode becomes 无来电登陆 and the stored port number is 0.
    login.storeDeviceChoice(DeviceChoice {}, s);
    EXPECT_EQ(s.loginMode, QStringLiteral("无来电登陆"));
    back = login.lastDeviceChoice();
    EXPECT_FALSE(back.serial || back.usb);
    EXPECT_EQ(t->db().scalar(QStringLiteral("select 编号 from 串口编号")).toInt(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Backends, OperatorServiceTest, testing::ValuesIn(verdalo::test::allBackends()), verdalo::test::backendName);

TEST(LoginChecks, DeviceRefusals)
{
    struct Case
    {
        bool serial;
        const char *port;
        const char *type;
        const char *typeRefusal;
        const char *portRefusal;
    };
    // Each row gives the device settings, then the expected type refusal and port refusal, with
    // empty meaning accepted. 四路 on port 5 is refused by the type check, not the port check. The
    // usb type accepts port 6 but not 9 or a non-number. The type is checked even when serial is
    // off.
    const Case cases[] = {
        { true, "3", "二路", "", "" },
        { true, "5", "四路", "一路和二路和四路的来电显示接收盒有效串口编号为1-4，请重新进行设置！！", "" },
        { true, "6", "usb来电宝", "", "" },
        { true, "", "一路", "", "请选择串口编号！！" },
        { true, "9", "usb来电宝", "", "请选择串口编号！！" },
        { true, "x", "usb来电宝", "", "请选择串口编号！！" },
        { true, "1", "八路", "接收设备类型选择错误！！", "" },
        { false, "", "", "", "" },
        { false, "", "乱写", "接收设备类型选择错误！！", "" },
    };
    for (const Case &c : cases) {
        DeviceChoice d;
        d.serial = c.serial;
        d.port = QString::fromUtf8(c.port);
        d.boxType = QString::fromUtf8(c.type);
        EXPECT_EQ(LoginService::checkBoxType(d), QString::fromUtf8(c.typeRefusal)) << c.port << c.type;
        EXPECT_EQ(LoginService::checkPort(d), QString::fromUtf8(c.portRefusal)) << c.port << c.type;
    }
}
