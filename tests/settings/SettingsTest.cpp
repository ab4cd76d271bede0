/*
 * Tests the workstation settings: loading the ini file with its defaults, saving the settings
 * window to both the database and the ini file, writing the cash-drawer pulse to a port, and
 * keeping the SIP account in the local database. Each test uses its own temporary folder and,
 * where it needs a database, a fresh SQLite one.
 */
#include "core/IniFile.h"
#include "data/Schema.h"
#include "printing/CashDrawer.h"
#include "settings/WorkstationSettings.h"
#include "support/TestDatabase.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace verdalo;
using verdalo::test::readFile;
using verdalo::test::writeFile;

TEST(Cysz, MissingKeysTakeDefaultsAndEmptyValuesStayEmpty)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cysz.ini"));
    // One section has no key at all, and two keys are present with empty values.
    writeFile(
        path, QStringLiteral("[开单后打印]\n[后厨打印机]\n类型=\n[计算精度]\n类型=角\n[钱箱端口]\n类型=\n").toUtf8());
    Settings s;
    QString error;
    ASSERT_TRUE(cysz::load(path, s, &error));
    EXPECT_EQ(s.value(QStringLiteral("开单后打印")), QStringLiteral("打印预览")); // section without the key
    EXPECT_EQ(s.value(QStringLiteral("后厨打印机")), QString());
    EXPECT_EQ(s.value(QStringLiteral("钱箱端口")), QString()); // an existing empty value stays empty
    EXPECT_EQ(s.value(QStringLiteral("计算精度")), QStringLiteral("角"));
    // Apart from the keyed values, some settings are also copied into fields; rounding follows
    // 计算精度.
    EXPECT_EQ(s.rounding, QStringLiteral("角"));
    EXPECT_EQ(s.value(QStringLiteral("营业延长时间")), QStringLiteral("0"));
    EXPECT_EQ(s.value(QStringLiteral("默认送餐分钟")), QStringLiteral("30"));
    EXPECT_EQ(s.value(QStringLiteral("库存显示")), QStringLiteral("统一"));
    EXPECT_EQ(s.value(QStringLiteral("公司简称")), vendor::kShortName);
    EXPECT_EQ(s.pointsDivisor, QStringLiteral("1"));
    EXPECT_EQ(s.addressWithArea, QStringLiteral("不包含"));
    EXPECT_EQ(s.customLineHeight, 22);

    // No file at all: every default.
    Settings none;
    ASSERT_TRUE(cysz::load(dir.filePath(QStringLiteral("none.ini")), none, &error));
    EXPECT_EQ(none.value(QStringLiteral("开启钱箱")), QStringLiteral("否"));
    EXPECT_EQ(none.value(QStringLiteral("钱箱端口")), QStringLiteral("LPT1"));
    // With no file every key takes its default, so values holds exactly one entry per key in
    // keys().
    EXPECT_EQ(none.values.size(), cysz::keys().size());
}

TEST(Cysz, UnwritableFileIsReportedAndShopRowRolledBack)
{
    // A folder where the file should be cannot be written, even by root.
    verdalo::test::TestDatabase t(Backend::Sqlite);
    schema::create(t.db(), DbRole::Main);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cysz.ini"));
    QDir().mkpath(path);
    ShopSettings shop = ShopSettings::load(t.db());
    shop.name = QStringLiteral("新店名");
    shop.commissionPerOrder = Money::fromUnits(25000);
    // A non-empty return is the error text. The shop change made in the same save is undone, so
    // the name reads back as 本店.
    EXPECT_FALSE(
        saveSettingsWindow(t.db(), shop, path, { { QStringLiteral("计算精度"), QStringLiteral("元") } }).isEmpty());
    EXPECT_EQ(ShopSettings::load(t.db()).name, QStringLiteral("本店"));

    // Once the directory is gone the same save succeeds, and both stores hold the new values: the
    // shop row in the database and 计算精度 under 类型 in the ini file.
    QDir(path).removeRecursively();
    EXPECT_TRUE(
        saveSettingsWindow(t.db(), shop, path, { { QStringLiteral("计算精度"), QStringLiteral("元") } }).isEmpty());
    const ShopSettings back = ShopSettings::load(t.db());
    EXPECT_EQ(back.name, QStringLiteral("新店名"));
    EXPECT_EQ(back.commissionPerOrder.units(), 25000);
    IniFile ini(path);
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.value(QStringLiteral("计算精度"), QStringLiteral("类型")), QStringLiteral("元"));
}

TEST(CashDrawer, WritesThePulseOrExplainsWhyNot)
{
    QTemporaryDir dir;
    const QString port = dir.filePath(QStringLiteral("lp0"));
    // An empty regular file at the port path takes the written bytes so they can be read back.
    writeFile(port, {});
    QString error;
    ASSERT_TRUE(openCashDrawer(port, &error)) << error.toStdString();
    QFile f(port);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The written bytes are compared as one exact five-byte sequence, embedded zero byte included.
    EXPECT_EQ(f.readAll(), QByteArray("\x1b\x70\x00\x3c\xff", 5));

    // A missing device is an error and nothing is created.
    const QString missing = dir.filePath(QStringLiteral("nothing"));
    EXPECT_FALSE(openCashDrawer(missing, &error));
    EXPECT_TRUE(
        error.startsWith(QStringLiteral("开钱箱出错！请检查连接，没有钱箱请将系统设置的“钱箱接口”选择成空的。\r")));
    EXPECT_FALSE(QFile::exists(missing));

    // A pipe nobody reads fails at once instead of hanging.
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    EXPECT_FALSE(openCashDrawer(fifo, &error));

    // No port: the shop has no drawer.
    EXPECT_TRUE(openCashDrawer(QString(), &error));
    // A lower-case name is accepted; com2 maps to ttyS1, one number lower.
    EXPECT_EQ(cashDrawerDevice(QStringLiteral("LPT1")), QStringLiteral("/dev/lp0"));
    EXPECT_EQ(cashDrawerDevice(QStringLiteral("com2")), QStringLiteral("/dev/ttyS1"));
}

TEST(SipSettings, StoredInTheWorkstationDatabaseWithThePasswordScrambled)
{
    verdalo::test::TestDatabase t(Backend::Sqlite);
    schema::create(t.db(), DbRole::Local);
    // Nothing stored yet: the defaults, which the device refuses until a server is given.
    EXPECT_FALSE(readSipAccount(t.db()).check().isEmpty());
    SipAccount a;
    a.host = QStringLiteral("pbx.example.net");
    a.port = 5080;
    a.transport = QStringLiteral("TCP");
    a.user = QStringLiteral("8001");
    a.authUser = QStringLiteral("auth8001");
    a.password = QStringLiteral("s3cret:密码");
    a.lines = 4;
    writeSipAccount(t.db(), a);
    writeSipAccount(t.db(), a); // replaces the row, never adds one
    EXPECT_EQ(t.db().scalar(QStringLiteral("select count(*) from 网络电话设置")).toInt(), 1);
    const QString stored = t.db().scalar(QStringLiteral("select 密码 from 网络电话设置")).toString();
    // The stored password column must not contain the plain text, yet reading the account back
    // returns it exactly, including the colon and the Chinese characters.
    EXPECT_FALSE(stored.contains(QStringLiteral("s3cret")));
    const SipAccount back = readSipAccount(t.db());
    EXPECT_EQ(back.host, a.host);
    EXPECT_EQ(back.port, a.port);
    EXPECT_EQ(back.transport, a.transport);
    EXPECT_EQ(back.user, a.user);
    EXPECT_EQ(back.authUser, a.authUser);
    EXPECT_EQ(back.password, a.password);
    EXPECT_EQ(back.lines, a.lines);
}
