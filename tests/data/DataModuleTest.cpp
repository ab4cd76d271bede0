/*
 * Drives DataModule::start, ConnectionSettings and createDatabases through an application folder
 * in a temporary directory. A start reads kf.ini for the run mode and opens the local, main and
 * patch databases. These are SQLite files under the folder, or a PostgreSQL server database for
 * the exact network run mode. A start creates them only on a first run, and it returns the
 * outcome, message, detail and notices in a StartupReport. The tests check what a start may
 * create, what it must leave untouched when a file or server is wrong, and that making missing
 * databases later is the job of createDatabases.
 */
#include "data/DataModule.h"

#include "core/Gbk.h"
#include "core/TextHelpers.h"
#include "data/Schema.h"
#include "support/TestDatabase.h"
#include "support/TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace verdalo;
using verdalo::test::readFile;
using verdalo::test::writeFile;

namespace {

// A missing or unreadable file hashes to an empty array, which never equals the SHA-256 of a file
// that was read, so a start that removes the file fails the comparison.
QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Builds kf.ini text as UTF-8 with CRLF lines, one 值 key per section, the server as host:port, and
// the password already scrambled by the caller. The port goes through its own arg call because it
// is an int; each call fills the lowest placeholders still left, so %3 gets the port and %4 to %6
// get the rest.
QByteArray kfIni(const QString &mode, const PgSettings &s, const QString &scrambledPassword)
{
    return QStringLiteral("[运行模式]\r\n值=%1\r\n[服务器]\r\n值=%2:%3\r\n[用户名]\r\n值=%4\r\n[密码]\r\n值=%5\r\n"
                          "[数据库名]\r\n值=%6\r\n")
        .arg(mode, s.host)
        .arg(s.port)
        .arg(s.user, scrambledPassword, s.database)
        .toUtf8();
}

} // namespace

TEST(DataModule, FirstRunCreatesTheStandaloneDatabases)
{
    QTemporaryDir dir;
    // A folder two levels below the temporary directory that does not exist yet, so the start has
    // to make the whole path.
    const AppPaths paths(dir.filePath(QStringLiteral("new/folder")));
    DataModule dm(paths);
    const StartupReport r = dm.start();
    ASSERT_TRUE(r.ok()) << r.message.toStdString() << r.detail.toStdString();
    // A clean first run gives no notices, not even for the patch database it had to create.
    EXPECT_TRUE(r.notices.isEmpty());
    EXPECT_TRUE(r.createdMain && r.createdLocal && r.createdPatch);
    for (const QString &f : { paths.mainDb(), paths.localDb(), paths.patchDb() })
        EXPECT_TRUE(QFile::exists(f)) << f.toStdString();
    // No kf.ini: the run mode reads "default", which is the stand-alone edition.
    EXPECT_FALSE(QFile::exists(paths.kfIni()));
    EXPECT_EQ(dm.runMode(), QStringLiteral("default"));
    EXPECT_FALSE(dm.isNetwork());
    EXPECT_EQ(dm.main().backend(), Backend::Sqlite);
    EXPECT_TRUE(schema::isCreated(dm.main(), DbRole::Main));
    EXPECT_TRUE(schema::isCreated(dm.local(), DbRole::Local));
    // A newly created main database holds exactly one row in 登陆.
    EXPECT_EQ(dm.main().scalar(QStringLiteral("select count(*) from 登陆")).toInt(), 1);

    // The second start opens what is there and creates nothing.
    DataModule again(paths);
    const StartupReport r2 = again.start();
    ASSERT_TRUE(r2.ok());
    EXPECT_FALSE(r2.createdMain || r2.createdLocal || r2.createdPatch);

    // A database from a release before an index gets the index at the next start, its rows kept.
    const QStringList before = again.main().indexNames();
    again.main().exec(QStringLiteral("drop index ix_订单汇总_购物日期_单据编号"));
    EXPECT_EQ(schema::missingIndexes(again.main(), DbRole::Main),
        QStringList { QStringLiteral("ix_订单汇总_购物日期_单据编号") });
    DataModule third(paths);
    ASSERT_TRUE(third.start().ok());
    EXPECT_TRUE(schema::missingIndexes(third.main(), DbRole::Main).isEmpty());
    // The same number of indexes as before the drop, and the 登陆 row survives: the start added the
    // index without rebuilding the table.
    EXPECT_EQ(third.main().indexNames().size(), before.size());
    EXPECT_EQ(third.main().scalar(QStringLiteral("select count(*) from 登陆")).toInt(), 1);
}

TEST(DataModule, AMainDatabaseDeletedAfterTheFirstRunIsReportedNotReplaced)
{
    QTemporaryDir dir;
    const AppPaths paths(dir.path());
    ASSERT_TRUE(DataModule(paths).start().ok());
    // Removes the SQLite write-ahead and shared-memory companions too, so nothing of the old
    // database can be reopened.
    for (const char *suffix : { "", "-wal", "-shm" })
        QFile::remove(paths.mainDb() + QString::fromLatin1(suffix));

    DataModule dm(paths);
    const StartupReport r = dm.start();
    EXPECT_EQ(r.outcome, StartupReport::Outcome::MainFailed);
    EXPECT_EQ(r.message, QStringLiteral("连接失败！！"));
    EXPECT_TRUE(r.detail.contains(paths.mainDb())) << r.detail.toStdString();
    EXPECT_FALSE(QFile::exists(paths.mainDb())) << "no empty shop with the delivered password";
    EXPECT_FALSE(dm.hasMain());

    // Creating a new one is the settings tool's act.
    const CreateReport created = createDatabases(paths);
    ASSERT_TRUE(created.ok()) << created.error.toStdString();
    EXPECT_EQ(created.created, QStringList { paths.mainDb() });
    DataModule again(paths);
    ASSERT_TRUE(again.start().ok());
    EXPECT_EQ(again.main().scalar(QStringLiteral("select count(*) from 登陆")).toInt(), 1);
}

TEST(DataModule, OnlyTheExactNetworkTextSelectsTheServer)
{
    // Each case pairs the text written after 值= with the run mode read back. A trailing space or a
    // shortened word is kept as written and does not select the server, and an empty value reads
    // as 单机版, unlike the "default" of a missing file.
    const struct
    {
        QString written;
        QString runMode;
    } cases[] = {
        { QStringLiteral("网络版 "), QStringLiteral("网络版 ") },
        { QStringLiteral("网络"), QStringLiteral("网络") },
        { QStringLiteral("网络版"), QStringLiteral("网络版") },
        { QString(), QStringLiteral("单机版") },
        { QStringLiteral("单机版"), QStringLiteral("单机版") },
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const AppPaths paths(dir.path());
        // Written in GBK, which the reader has to decode.
        writeFile(paths.kfIni(), gbk::encode(QStringLiteral("[运行模式]\r\n值=%1\r\n").arg(c.written)));
        ConnectionSettings s;
        QString error;
        ASSERT_TRUE(ConnectionSettings::read(paths.kfIni(), &s, &error));
        EXPECT_EQ(s.runMode, c.runMode) << c.written.toStdString();
        // Only the exact text 网络版 makes isNetwork true.
        EXPECT_EQ(s.isNetwork(), c.runMode == QStringLiteral("网络版"));
    }
}

TEST(DataModule, SettingsCommandRoundTripsTheScrambledPassword)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kf.ini"));
    // An existing GBK file keeps its encoding and its other lines.
    writeFile(path, gbk::encode(QStringLiteral("; 外卖店\r\n[运行模式]\r\n值=单机版\r\n")));
    ConnectionSettings s;
    s.runMode = QStringLiteral("网络版");
    s.server = QStringLiteral("10.0.0.5:5433");
    s.user = QStringLiteral("shop");
    s.password = QStringLiteral("口令p@ss");
    s.database = QStringLiteral("外卖");
    QString error;
    ASSERT_TRUE(ConnectionSettings::write(path, s, &error)) << error.toStdString();

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = gbk::decode(f.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("; 外卖店\r\n")));
    EXPECT_FALSE(text.contains(s.password)) << "the password is stored scrambled";
    EXPECT_TRUE(text.contains(ScrambleText(s.password)));

    ConnectionSettings back;
    ASSERT_TRUE(ConnectionSettings::read(path, &back, &error));
    EXPECT_TRUE(back.isNetwork());
    EXPECT_EQ(back.password, s.password);
    EXPECT_EQ(back.pgSettings().host, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(back.pgSettings().port, 5433);
    EXPECT_EQ(back.pgSettings().database, QStringLiteral("外卖"));
    // Older copies read the file as they know it: no encryption keys unless set; and only its owner reads it.
    EXPECT_FALSE(text.contains(QStringLiteral("加密方式")));
    EXPECT_EQ(
        QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
        QFile::Permissions());
    // The SSL settings are written only now, and they must come back through pgSettings as sslMode
    // and sslRootCert, even for a path with a space and non-ASCII characters.
    s.sslMode = QStringLiteral("verify-full");
    s.caFile = QStringLiteral("/etc/ssl/外卖 ca.crt");
    ASSERT_TRUE(ConnectionSettings::write(path, s, &error)) << error.toStdString();
    ASSERT_TRUE(ConnectionSettings::read(path, &back, &error));
    EXPECT_EQ(back.pgSettings().sslMode, s.sslMode);
    EXPECT_EQ(back.pgSettings().sslRootCert, s.caFile);
}

TEST(DataModule, BadFilesGiveAClearMessageAndTouchNothing)
{
    // A main database file that is not a database.
    {
        QTemporaryDir dir;
        const AppPaths paths(dir.path());
        ASSERT_TRUE(DataModule(paths).start().ok());
        // Overwrites the created main file with 8192 identical bytes, so it no longer opens as a
        // database; the hash taken next proves that the failed start wrote nothing to it.
        writeFile(paths.mainDb(), QByteArray(8192, '\x5a'));
        const QByteArray before = fileHash(paths.mainDb());
        DataModule dm(paths);
        const StartupReport r = dm.start();
        EXPECT_EQ(r.outcome, StartupReport::Outcome::MainFailed);
        EXPECT_EQ(r.message, QStringLiteral("连接失败！！"));
        EXPECT_FALSE(r.detail.isEmpty());
        EXPECT_EQ(fileHash(paths.mainDb()), before);
        EXPECT_FALSE(dm.hasMain());
    }
    // A local database that is not a database: the program does not start; the file stays as it was.
    {
        QTemporaryDir dir;
        const AppPaths paths(dir.path());
        // No first run happened here: only the bad local file exists, and the start stops before
        // it creates main.
        writeFile(paths.localDb(), QByteArray("not a database at all, just text"));
        const QByteArray before = fileHash(paths.localDb());
        const StartupReport r = DataModule(paths).start();
        EXPECT_EQ(r.outcome, StartupReport::Outcome::LocalFailed);
        EXPECT_FALSE(r.message.isEmpty());
        EXPECT_EQ(fileHash(paths.localDb()), before);
        EXPECT_FALSE(QFile::exists(paths.mainDb()));
    }
    // kf.ini that cannot be read at all (here a folder of that name).
    {
        QTemporaryDir dir;
        const AppPaths paths(dir.path());
        // A directory at the kf.ini path makes the settings unreadable, which fails the start
        // before any database is made.
        QDir().mkpath(paths.kfIni());
        const StartupReport r = DataModule(paths).start();
        EXPECT_EQ(r.outcome, StartupReport::Outcome::SettingsFailed);
        EXPECT_FALSE(QFile::exists(paths.mainDb()));
    }
    // kf.ini full of noise: nothing in it selects the server, so the stand-alone edition starts.
    {
        QTemporaryDir dir;
        const AppPaths paths(dir.path());
        // Twelve bytes given with an explicit length, so the embedded zero byte does not cut the
        // array short.
        writeFile(paths.kfIni(), QByteArray("\x00\xff\xfe[[[==\n\x81\x82", 12));
        DataModule dm(paths);
        EXPECT_TRUE(dm.start().ok());
        EXPECT_FALSE(dm.isNetwork());
    }
}

TEST(DataModule, MissingPatchDatabaseIsReportedAndStartGoesOn)
{
    QTemporaryDir dir;
    const AppPaths paths(dir.path());
    ASSERT_TRUE(DataModule(paths).start().ok());
    ASSERT_TRUE(QFile::remove(paths.patchDb()));

    DataModule dm(paths);
    const StartupReport r = dm.start();
    // A missing patch database is a notice, not a failure, and the single notice names the file.
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.notices.size(), 1);
    EXPECT_TRUE(r.notices.first().contains(QStringLiteral("buding.db"))) << r.notices.first().toStdString();
    EXPECT_FALSE(QFile::exists(paths.patchDb())) << "a missing patch database is not made up";
    // Nothing was applied, so the version in 版本号 still equals schema::kBaseVersion.
    EXPECT_EQ(dm.main().scalar(QStringLiteral("select 版本号 from 版本号")).toString(), schema::kBaseVersion);
}

TEST(DataModule, UnreachableServerAsksForTheDatabaseSettings)
{
    QTemporaryDir dir;
    const AppPaths paths(dir.path());
    PgSettings nowhere;
    nowhere.host = QStringLiteral("127.0.0.1");
    // A server address the test expects no database server to answer on.
    nowhere.port = 1;
    nowhere.user = QStringLiteral("shop");
    nowhere.database = QStringLiteral("shop");
    writeFile(paths.kfIni(), kfIni(QStringLiteral("网络版"), nowhere, ScrambleText(QStringLiteral("pw"))));
    DataModule dm(paths);
    const StartupReport r = dm.start();
    EXPECT_EQ(r.outcome, StartupReport::Outcome::MainFailed);
    // The network edition's message is the one asking for the database settings, not the plain
    // 连接失败！！ of the stand-alone failures.
    EXPECT_EQ(r.message, QStringLiteral("连接失败，请您先进行数据库设置！！"));
    EXPECT_FALSE(QFile::exists(paths.mainDb())) << "the network edition never falls back to a local file";
}

TEST(DataModule, NetworkEditionCreatesTheSchemaOnAnEmptyServerDatabase)
{
    verdalo::test::ServerDatabase server;
    VERDALO_REQUIRE_BACKEND(server);
    QTemporaryDir dir;
    const AppPaths paths(dir.path());
    PgSettings s = server.settings();
    // The test server trusts local connections, so the password is not checked; it still travels scrambled.
    writeFile(paths.kfIni(), kfIni(QStringLiteral("网络版"), s, ScrambleText(QStringLiteral("秘密"))));

    DataModule dm(paths);
    const StartupReport r = dm.start();
    ASSERT_TRUE(r.ok()) << r.message.toStdString() << " " << r.detail.toStdString();
    EXPECT_TRUE(dm.isNetwork());
    // The start turns the scrambled password back into the plain text it was scrambled from.
    EXPECT_EQ(dm.connection().password, QStringLiteral("秘密"));
    EXPECT_EQ(dm.databaseName(), s.database);
    EXPECT_EQ(dm.main().backend(), Backend::Postgres);
    EXPECT_TRUE(r.createdMain);
    EXPECT_TRUE(schema::isCreated(dm.main(), DbRole::Main));
    // Main lives on the server, yet the local database is still a file in the folder.
    EXPECT_FALSE(QFile::exists(paths.mainDb()));
    EXPECT_TRUE(QFile::exists(paths.localDb()));

    // A second workstation finds the schema there and creates nothing.
    QTemporaryDir dir2;
    const AppPaths paths2(dir2.path());
    writeFile(paths2.kfIni(), kfIni(QStringLiteral("网络版"), s, ScrambleText(QStringLiteral("秘密"))));
    DataModule second(paths2);
    const StartupReport r2 = second.start();
    ASSERT_TRUE(r2.ok());
    EXPECT_FALSE(r2.createdMain);
    // The second workstation sees the single 登陆 row that the first one created.
    EXPECT_EQ(second.main().scalar(QStringLiteral("select count(*) from 登陆")).toInt(), 1);

    // An index a newer release added is made at the start by a connection allowed to.
    second.main().exec(QStringLiteral("drop index ix_订单汇总_购物日期_单据编号"));
    EXPECT_FALSE(schema::missingIndexes(second.main(), DbRole::Main).isEmpty());
    {
        DataModule again(paths2);
        const StartupReport ra = again.start();
        ASSERT_TRUE(ra.ok());
        // Restoring the index gives the user no notice.
        EXPECT_TRUE(ra.notices.isEmpty());
        EXPECT_TRUE(schema::missingIndexes(again.main(), DbRole::Main).isEmpty());
    }

    // A workstation that has run before finds the server's tables gone: reported, not rebuilt with the
    // delivered administrator.
    for (const QString &table : second.main().tableNames())
        second.main().exec(QStringLiteral("drop table %1").arg(table));
    // paths2 has already started twice, so this start must treat the empty server database as lost
    // rather than as a first run, and point to the create command.
    DataModule third(paths2);
    const StartupReport r3 = third.start();
    EXPECT_EQ(r3.outcome, StartupReport::Outcome::MainFailed);
    EXPECT_EQ(r3.message, QStringLiteral("连接失败，请您先进行数据库设置！！"));
    EXPECT_TRUE(r3.detail.contains(QStringLiteral("verdalo-dbsetup create"))) << r3.detail.toStdString();
    // Checked through the earlier connection: the failed start did not rebuild the tables.
    EXPECT_TRUE(second.main().tableNames().isEmpty());
}

TEST(DataModule, AFirstRunCreatesTablesOnlyInAnEmptyServerDatabase)
{
    verdalo::test::ServerDatabase server;
    VERDALO_REQUIRE_BACKEND(server);
    {
        auto other = Db::openPostgres(server.settings());
        // A table of another program makes the server database non-empty, so a first run must
        // refuse to put the program's tables beside it.
        other->exec(QStringLiteral("create table 别的系统 (x integer)"));
    }
    QTemporaryDir dir;
    const AppPaths paths(dir.path());
    writeFile(paths.kfIni(), kfIni(QStringLiteral("网络版"), server.settings(), ScrambleText(QStringLiteral("pw"))));
    DataModule dm(paths);
    const StartupReport r = dm.start();
    EXPECT_EQ(r.outcome, StartupReport::Outcome::MainFailed);
    auto check = Db::openPostgres(server.settings());
    // Checked on a fresh connection: no 登陆 table was created.
    EXPECT_FALSE(check->tableExists(QStringLiteral("登陆")));
}

TEST(DataModule, CreateCommandMakesOnlyWhatIsMissing)
{
    QTemporaryDir dir;
    const AppPaths paths(dir.filePath(QStringLiteral("shop")));
    const CreateReport first = createDatabases(paths);
    ASSERT_TRUE(first.ok()) << first.error.toStdString();
    // Main, local and patch on the first call, and nothing on the second, since all three then
    // exist.
    EXPECT_EQ(first.created.size(), 3);
    const CreateReport second = createDatabases(paths);
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(second.created.isEmpty());
}

// The create command on a server that does not have the database yet: the database is made (with the account of
// kf.ini), then its tables.
TEST(DataModule, CreateCommandMakesAMissingServerDatabase)
{
    verdalo::test::ServerDatabase server;
    VERDALO_REQUIRE_BACKEND(server);
    PgSettings missing = server.settings();
    // The name adds a non-ASCII character and a double quote, so both creating and dropping it
    // need the name quoted as an identifier.
    missing.database = server.settings().database + QStringLiteral("_新\"店");
    QTemporaryDir dir;
    const AppPaths paths(dir.filePath(QStringLiteral("shop")));
    QDir().mkpath(paths.dataDir());
    writeFile(paths.kfIni(), kfIni(QStringLiteral("网络版"), missing, ScrambleText(missing.password)));
    const CreateReport r = createDatabases(paths);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_TRUE(r.created.contains(QStringLiteral("数据库 %1").arg(missing.database)))
        << r.created.join(u'|').toStdString();
    {
        auto made = Db::openPostgres(missing);
        EXPECT_TRUE(made->tableExists(QStringLiteral("登陆")));
    }
    // A second run finds the database already there and does not list it again.
    EXPECT_FALSE(createDatabases(paths).created.contains(QStringLiteral("数据库 %1").arg(missing.database)));
    PgSettings maintenance = server.settings();
    // A database cannot be dropped over a connection to itself, so cleanup connects to the
    // postgres maintenance database.
    maintenance.database = QStringLiteral("postgres");
    QString quoted = missing.database;
    // Doubles each double quote, the escape inside a double-quoted identifier, so that the right
    // database is dropped.
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    // with (force) ends any other sessions still connected to the database before dropping it.
    Db::openPostgres(maintenance)->execRaw(QStringLiteral("drop database \"%1\" with (force)").arg(quoted));
}
