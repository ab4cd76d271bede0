// Backups of both editions are complete, consistent and read back before they are called good; initialisation
// takes one before it deletes anything and deletes all or nothing.
#include "admin/BackupService.h"

#include "BusyShop.h"
#include "admin/BackupSchedule.h"
#include "admin/DataInitialisation.h"
#include "customers/CustomerPhones.h"
#include "data/Schema.h"
#include "support/OrderFixture.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace verdalo;
using verdalo::test::OrderRow;
using verdalo::test::TestDatabase;

namespace {

// Returns the single value of a count query as a number; the tests use it on the live database and
// on backups alike.
qlonglong countOf(Db &db, const QString &sql)
{
    return db.scalar(sql).toLongLong();
}

// Each order of the writer has exactly two rows, written in one transaction; a copy taken in the middle of a
// transaction would show an order with one row.
void writeOrders(std::unique_ptr<Db> db, std::atomic<bool> *stop, std::atomic<int> *written)
{
    // Keeps writing until told to stop, but never before order 19 is committed: with stop already
    // set, the condition still holds while n is below 20. The writer therefore makes at least 19
    // orders, and the backup always overlaps real traffic.
    for (int n = 1; !stop->load() || n < 20; ++n) {
        // Both rows of an order go in one transaction, so a consistent copy holds either none or
        // both of them.
        Transaction tx(*db);
        for (const char *item : { "白菜", "豆腐" }) {
            OrderRow row;
            row.number = QStringLiteral("W%1").arg(n, 6, 10, QLatin1Char('0'));
            row.date = QStringLiteral("2026-12-12");
            row.item = QString::fromUtf8(item);
            test::addOrderRow(*db, row);
        }
        tx.commit();
        // Stored only after the commit, so the main thread's count never includes an order still
        // in flight.
        written->store(n);
    }
}

} // namespace

// Runs each case once per backend. SetUp writes three one-row orders, A1 to A3, one customer whose
// name holds a quote, and one catalogue item; the tests count against these afterwards.
class BackupTest : public testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        t = std::make_unique<TestDatabase>(GetParam());
        VERDALO_REQUIRE_BACKEND(*t);
        schema::create(t->db(), DbRole::Main);
        for (int i = 1; i <= 3; ++i) {
            OrderRow row;
            row.number = QStringLiteral("A%1").arg(i);
            row.date = QStringLiteral("2026-12-01");
            test::addOrderRow(t->db(), row);
        }
        // The doubled quote stores a single quote, so the round trip checks that 李'四 survives.
        t->db().exec(QStringLiteral("insert into 客户资料 (客户姓名, 联系电话) values ('李''四', '13900000000')"));
        t->db().exec(QStringLiteral("insert into 菜单表 (名称) values ('白菜')"));
    }
    void TearDown() override
    {
        // Each server database restored during the test is dropped with force, even while
        // connections remain. Errors are ignored so that one leftover cannot fail the case.
        for (const QString &name : restored) {
            try {
                auto admin = Db::openPostgres(t->settings());
                admin->exec(QStringLiteral("drop database if exists \"%1\" with (force)").arg(name));
            } catch (const DbError &) { }
        }
    }

    bool server() const { return GetParam() == Backend::Postgres; }
    BackupOutcome backup(const QString &target)
    {
        const PgSettings s = t->settings();
        // The server edition needs the connection settings for its dump. The stand-alone edition
        // gets null and works from the open connection.
        return BackupService::backup(t->db(), server() ? &s : nullptr, target);
    }
    BackupOutcome check(const QString &file)
    {
        return server() ? BackupService::checkPostgresFile(file) : BackupService::checkSqliteFile(file);
    }
    // Opens what a backup holds: the file itself, or a new server database restored from it.
    std::unique_ptr<Db> openBackup(const QString &file)
    {
        if (!server())
            return Db::openSqlite(file, Db::OpenMode::ReadOnly);
        // The suffix counts earlier restores, so a second restore in the same test gets _r1 and
        // does not collide with _r0.
        const QString name = t->settings().database + QStringLiteral("_r%1").arg(restored.size());
        const BackupOutcome r = BackupService::restorePostgresInto(file, t->settings(), name);
        EXPECT_TRUE(r.ok) << r.message.toStdString();
        // Recorded so that TearDown drops it.
        restored << name;
        PgSettings s = t->settings();
        s.database = name;
        return Db::openPostgres(s);
    }

    std::unique_ptr<TestDatabase> t;
    QTemporaryDir dir;
    QStringList restored;
};

TEST_P(BackupTest, NameWithQuoteInChineseFolderHoldsTheData)
{
    const QString folder = dir.filePath(QStringLiteral("店里的 备份"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // A folder with a space and Chinese characters, and a file name with both kinds of quote,
    // check that the path reaches the backup unmangled.
    const QString target = folder + QStringLiteral("/王's \"备份\".bak");
    // An older file of the same name is replaced only by a good backup.
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    // The file holding "old" must be replaced by the good backup.
    const BackupOutcome r = backup(target);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.message, BackupService::kSuccess);
    EXPECT_EQ(r.file, QFileInfo(target).absoluteFilePath());
    EXPECT_TRUE(check(target).ok);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // Deleting customers from the live database after the backup shows that the copy is
    // independent: 李'四 must still be in it.
    t->db().exec(QStringLiteral("delete from 客户资料"));
    auto copy = openBackup(target);
    EXPECT_EQ(countOf(*copy, QStringLiteral("select count(*) from 产品销售开票")), 3);
    EXPECT_EQ(countOf(*copy, QStringLiteral("select count(*) from 订单汇总")), 3);
    EXPECT_EQ(copy->scalar(QStringLiteral("select 客户姓名 from 客户资料")).toString(), QStringLiteral("李'四"));
}

TEST_P(BackupTest, UnwritableTargetsFailWithTheReason)
{
    // A plain file used as a folder gives a target whose parent can never be created.
    QFile blocker(dir.filePath(QStringLiteral("一个文件")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The targets are a missing folder, a path beneath a plain file, and an empty name. Each must
    // fail with a message starting 备份失败.
    for (const QString &target : { dir.filePath(QStringLiteral("没有的文件夹/备份.bak")),
             blocker.fileName() + QStringLiteral("/备份.bak"), QString() }) {
        SCOPED_TRACE(target.toStdString());
        const BackupOutcome r = backup(target);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message, BackupService::kSuccess);
        EXPECT_TRUE(r.message.startsWith(QStringLiteral("备份失败"))) << r.message.toStdString();
    }
    // A dump of a database that does not exist must name that database and leave no partial dump
    // file.
    if (GetParam() == Backend::Postgres) {
        PgSettings wrong = t->settings();
        wrong.database += QStringLiteral("_none");
        const BackupOutcome r = BackupService::backupPostgres(wrong, dir.filePath(QStringLiteral("x.dump")));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.contains(wrong.database)) << r.message.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("x.dump"))));
    }
}

TEST_P(BackupTest, BadFilesAreRefusedByTheCheck)
{
    // Returns the path, so the written files can go straight into the list of bad files.
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QString good = dir.filePath(QStringLiteral("good.bak"));
    ASSERT_TRUE(backup(good).ok);
    QFile g(good);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    const QByteArray bytes = g.readAll();
    // An empty file, random text, the first half of a good backup, and a path with no file: each
    // must be refused with a non-empty reason.
    const QStringList bad = { write(QStringLiteral("empty.bak"), {}), write(QStringLiteral("text.bak"), "hello"),
        write(QStringLiteral("truncated.bak"), bytes.left(bytes.size() / 2)),
        dir.filePath(QStringLiteral("missing.bak")) };
    for (const QString &file : bad) {
        SCOPED_TRACE(file.toStdString());
        const BackupOutcome r = check(file);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.message.isEmpty());
    }
    // A backup of the other edition says so.
    const QByteArray other
        = server() ? QByteArrayLiteral("SQLite format 3\0xxxxxxxx") : QByteArrayLiteral("PGDMP\x01\x0f");
    // A file that starts with the other edition's file signature is refused with a message naming
    // that edition, 单机版 or 网络版.
    const BackupOutcome r = check(write(QStringLiteral("other.bak"), other));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains(server() ? QStringLiteral("单机版") : QStringLiteral("网络版")))
        << r.message.toStdString();
}

TEST_P(BackupTest, BackupWhileAnotherConnectionWritesIsConsistent)
{
    std::atomic<bool> stop { false };
    std::atomic<int> written { 0 };
    // Copied before the thread starts, so the writer does not reach into the fixture from its own
    // thread.
    const bool isServer = server();
    const PgSettings s = t->settings();
    const QString path = t->db().description();
    std::thread writer([&] {
        // A connection belongs to the thread that opens it.
        writeOrders(isServer ? Db::openPostgres(s) : Db::openSqlite(path, Db::OpenMode::ReadWrite), &stop, &written);
    });
    // The backup starts only after five orders are committed, so it runs while the writer is
    // mid-stream.
    while (written.load() < 5)
        std::this_thread::yield();
    const QString target = dir.filePath(QStringLiteral("busy.bak"));
    const BackupOutcome r = backup(target);
    // Set after the backup returns. The writer still runs up to order 19 before join returns.
    stop = true;
    writer.join();
    ASSERT_TRUE(r.ok) << r.message.toStdString();

    auto copy = openBackup(target);
    // Every order in the copy must be whole. For example, if the copy holds 12 order numbers, 3 of
    // them are the one-row setup orders and 9 are two-row writer orders, so it must hold 3 + 2 × 9
    // = 21 rows. A copy taken mid-transaction would show a lone row.
    const qlonglong orders = countOf(*copy, QStringLiteral("select count(distinct 单据编号) from 产品销售开票"));
    // The copy must hold at least the five orders committed before the backup began.
    EXPECT_GE(orders, 3 + 5);
    EXPECT_EQ(countOf(*copy, QStringLiteral("select count(*) from 产品销售开票")), 3 + 2 * (orders - 3));
    // The test expects one 订单汇总 row for each order number, setup orders and writer orders alike.
    EXPECT_EQ(countOf(*copy, QStringLiteral("select count(*) from 订单汇总")), orders);
}

TEST_P(BackupTest, InitialisationBacksUpFirstAndDeletesOnlyWhatWasChosen)
{
    // A fixed clock makes the backup's file name carry 20261212-224507.
    const QDateTime now(QDate(2026, 12, 12), QTime(22, 45, 7));
    const PgSettings s = t->settings();
    const QString folder = dir.filePath(QStringLiteral("数据/备份"));

    // Nothing chosen: nothing deleted, no backup needed.
    BackupOutcome r = DataInitialisation::run(t->db(), server() ? &s : nullptr, folder, now, {});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, DataInitialisation::kDone);
    EXPECT_EQ(countOf(t->db(), QStringLiteral("select count(*) from 客户资料")), 1);

    InitialisationChoice orders;
    orders.orders = true;
    r = DataInitialisation::run(t->db(), server() ? &s : nullptr, folder, now, orders);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_TRUE(r.message.startsWith(DataInitialisation::kDone));
    // The message names the backup file in native separators, so the operator can find it.
    EXPECT_TRUE(r.message.contains(QDir::toNativeSeparators(r.file)));
    EXPECT_TRUE(r.file.contains(QStringLiteral("20261212-224507")));
    EXPECT_EQ(countOf(t->db(), QStringLiteral("select count(*) from 产品销售开票")), 0);
    EXPECT_EQ(countOf(t->db(), QStringLiteral("select count(*) from 订单汇总")), 0);
    EXPECT_EQ(countOf(t->db(), QStringLiteral("select count(*) from 客户资料")), 1);
    EXPECT_EQ(countOf(t->db(), QStringLiteral("select count(*) from 菜单表")), 1);
    // The backup holds the orders as they were before.
    auto copy = openBackup(r.file);
    EXPECT_EQ(countOf(*copy, QStringLiteral("select count(*) from 产品销售开票")), 3);

    // No backup possible: nothing is deleted.
    QFile blocker(dir.filePath(QStringLiteral("文件")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    InitialisationChoice all;
    all.customers = all.catalogue = all.orders = true;
    r = DataInitialisation::run(t->db(), server() ? &s : nullptr, blocker.fileName(), now, all);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(countOf(t->db(), QStringLiteral("select count(*) from 客户资料")), 1);

    // The customers chosen: the numbers a call finds them by go with them.
    CustomerPhones::rebuild(t->db());
    ASSERT_GT(countOf(t->db(), QStringLiteral("select count(*) from 客户电话")), 0);
    InitialisationChoice customers;
    customers.customers = true;
    // Two seconds later gives a file name distinct from the first backup's.
    r = DataInitialisation::run(t->db(), server() ? &s : nullptr, folder, now.addSecs(2), customers);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(countOf(t->db(), QStringLiteral("select count(*) from 客户资料")), 0);
    EXPECT_EQ(countOf(t->db(), QStringLiteral("select count(*) from 客户电话")), 0);
    // A fresh customer gives the next run something that must be rolled back.
    t->db().exec(QStringLiteral("insert into 客户资料 (客户姓名, 联系电话) values ('王五', '13700000000')"));

    // A failing delete leaves the earlier ones undone.
    t->db().exec(QStringLiteral("drop table 菜单表"));
    r = DataInitialisation::run(t->db(), server() ? &s : nullptr, folder, now.addSecs(1), all);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(countOf(t->db(), QStringLiteral("select count(*) from 客户资料")), 1);
}

// The program's own database files are never the target of a backup, however the name reaches them: the copy
// would take the live file's place and everything written after it would be gone at the next start.
TEST_P(BackupTest, TheProgramsOwnFilesAreRefusedAsTargets)
{
    const QString data = dir.filePath(QStringLiteral("数据"));
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/子")));
    // These two files are passed to backup as the program's own database files, and both must
    // still hold "live" afterwards.
    const QString live = data + QStringLiteral("/data.db");
    const QString local = data + QStringLiteral("/db1.db");
    for (const QString &file : { live, local }) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("live");
    }
    ASSERT_TRUE(QFile::link(live, data + QStringLiteral("/链接.db")));
    const PgSettings s = t->settings();
    const auto backupTo = [&](const QString &target) {
        return BackupService::backup(t->db(), server() ? &s : nullptr, target, { live, local });
    };
    // Each route to a protected file is refused: the file itself, its -wal and -shm companions, a
    // path through 子/.. that resolves to it, and a symbolic link to it.
    for (const QString &target : { live, local, live + QStringLiteral("-wal"), local + QStringLiteral("-shm"),
             data + QStringLiteral("/子/../data.db"), data + QStringLiteral("/链接.db") }) {
        SCOPED_TRACE(target.toStdString());
        const BackupOutcome r = backupTo(target);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.contains(QStringLiteral("正在使用的数据库文件"))) << r.message.toStdString();
    }
    for (const QString &file : { live, local }) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("live")) << file.toStdString();
    }
    // A file of the same name elsewhere is an ordinary target.
    EXPECT_TRUE(backupTo(data + QStringLiteral("/子/data.db")).ok);
    // The stand-alone database's own file is known without being named.
    if (!server()) {
        const QString open = t->db().first(QStringLiteral("pragma database_list"))->text(QStringLiteral("file"));
        const BackupOutcome r = BackupService::backup(t->db(), nullptr, open);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(countOf(t->db(), QStringLiteral("select count(*) from 产品销售开票")), 3);
    }
}

// A restore chosen in the network edition's program runs at the next start as the workstation's role. A role
// that may not make and rename databases hears so when the file is chosen, with the command to run instead.
TEST_P(BackupTest, ARestoreTheRoleCannotDoIsRefusedWhenChosen)
{
    // Roles exist only on the server.
    if (!server())
        GTEST_SKIP() << "the network edition only";
    QTemporaryDir data;
    const AppPaths paths(data.path());
    const QString file = dir.filePath(QStringLiteral("备份.dump"));
    ASSERT_TRUE(backup(file).ok);

    // The role name carries the test database's name, so runs on one server do not clash.
    const QString role = QStringLiteral("norestore_") + t->settings().database;
    // The role may log in but is given no right to create databases.
    t->administrator().exec(QStringLiteral("create role \"%1\" login").arg(role));
    {
        PgSettings s = t->settings();
        s.user = role;
        s.password.clear();
        auto workstation = Db::openPostgres(s);
        // The refusal comes when the restore is scheduled. It names the role, gives the setup
        // command with the data folder and the file in native separators, and writes no marker
        // file.
        const BackupOutcome r = PendingRestore::schedule(paths, *workstation, file);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.contains(role)) << r.message.toStdString();
        EXPECT_TRUE(r.message.contains(QStringLiteral("verdalo-dbsetup --data \"%1\" restore \"%2\" --admin-user")
                                           .arg(QDir::toNativeSeparators(data.path()), QDir::toNativeSeparators(file))))
            << r.message.toStdString();
        EXPECT_FALSE(QFileInfo::exists(PendingRestore::markerFile(paths)));
    }
    // The scoped block has already closed the role's connection, so the role can be dropped here.
    t->administrator().exec(QStringLiteral("drop role \"%1\"").arg(role));

    // A role that may (the server's administrator here) gets the restore recorded for the next start.
    const BackupOutcome ok = PendingRestore::schedule(paths, t->administrator(), file);
    EXPECT_TRUE(ok.ok) << ok.message.toStdString();
    EXPECT_TRUE(QFileInfo::exists(PendingRestore::markerFile(paths)));
}

// Restore into the live database: a bad file or a database in use is refused with the data untouched; a good
// file replaces the data, the old data kept aside.
TEST_P(BackupTest, RestoreReplacesTheDataAndKeepsTheOldAside)
{
    // The time of the restore names the copy kept aside: _before_20261212_230102 on the server,
    // and data.恢复前-20261212-230102.db beside the stand-alone file.
    const QDateTime now(QDate(2026, 12, 12), QTime(23, 1, 2));
    const QString file = dir.filePath(QStringLiteral("备份 'a'.bak"));
    ASSERT_TRUE(backup(file).ok);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    QFile cut(dir.filePath(QStringLiteral("cut.bak")));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Two thirds of a good backup makes a file with the right signature but incomplete contents.
    cut.write(bytes.left(bytes.size() * 2 / 3));
    cut.close();

    // The live database: its own file, or its own server database, with nothing else connected.
    const QString liveFile = dir.filePath(QStringLiteral("数据/data.db"));
    PgSettings live = t->settings();
    live.database += QStringLiteral("_live");
    std::function<std::unique_ptr<Db>()> openLive;
    if (server()) {
        // On the server, the live database is itself a restore of the backup. Both it and the
        // aside database that the later restore makes are listed for TearDown.
        ASSERT_TRUE(BackupService::restorePostgresInto(file, t->settings(), live.database).ok);
        restored << live.database << live.database + QStringLiteral("_before_20261212_230102");
        // Each call opens a new connection, so no connection stays open during a restore except
        // where a test holds one on purpose.
        openLive = [&] {
            return Db::openPostgres(live);
        };
    } else {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(liveFile).absolutePath()));
        ASSERT_TRUE(QFile::copy(file, liveFile));
        openLive = [&] {
            return Db::openSqlite(liveFile, Db::OpenMode::ReadWrite);
        };
    }
    const auto restore = [&](const QString &from) {
        return server() ? BackupService::restorePostgres(from, live, now)
                        : BackupService::restoreSqlite(from, liveFile, now);
    };
    // Emptying customers on the live database makes a later restore visible, since the backup
    // holds one customer.
    openLive()->exec(QStringLiteral("delete from 客户资料"));
    const auto customers = [&] {
        return countOf(*openLive(), QStringLiteral("select count(*) from 客户资料"));
    };

    // A cut file and a missing file must both be refused with the message saying nothing was
    // changed, and the customers stay at zero.
    for (const QString &bad : { cut.fileName(), dir.filePath(QStringLiteral("missing.bak")) }) {
        const BackupOutcome r = restore(bad);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.contains(QStringLiteral("现有数据未作任何改动"))) << r.message.toStdString();
        EXPECT_EQ(customers(), 0);
    }
    {
        // Someone is using the database: connected (a workstation's session never idles inside a transaction for
        // long; the server ends one that does), the file open on the stand-alone edition in the middle of a write.
        auto user = openLive();
        // On SQLite, an open write transaction keeps the file busy. On the server, a plain open
        // connection is enough.
        if (!server())
            user->exec(QStringLiteral("begin"));
        user->exec(QStringLiteral("insert into 菜单表 (名称) values ('豆腐')"));
        const BackupOutcome r = restore(file);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.contains(QStringLiteral("现有数据未作任何改动"))) << r.message.toStdString();
        // Committed so the inserted item stays, which the count of two below relies on.
        if (!server())
            user->exec(QStringLiteral("commit"));
    }
    EXPECT_EQ(customers(), 0);
    // The catalogue now has two rows: the setup item and the one inserted while the restore was
    // refused.
    EXPECT_EQ(countOf(*openLive(), QStringLiteral("select count(*) from 菜单表")), 2);

    // With no other connection open, the restore succeeds and brings back the backup's one
    // customer.
    const BackupOutcome r = restore(file);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_TRUE(r.message.startsWith(BackupService::kRestored));
    EXPECT_EQ(customers(), 1);
    auto db = openLive();
    // Each restored table has as many rows as the fixture database that was backed up.
    for (const char *table : { "产品销售开票", "订单汇总", "菜单表", "登陆" })
        EXPECT_EQ(countOf(*db, QStringLiteral("select count(*) from %1").arg(QString::fromUtf8(table))),
            countOf(t->db(), QStringLiteral("select count(*) from %1").arg(QString::fromUtf8(table))))
            << table;
    // The data before the restore is kept.
    if (server()) {
        // The aside database, listed last in restored, still holds both catalogue rows from before
        // the restore.
        PgSettings aside = live;
        aside.database = restored.last();
        EXPECT_EQ(countOf(*Db::openPostgres(aside), QStringLiteral("select count(*) from 菜单表")), 2);
    } else {
        EXPECT_TRUE(
            BackupService::checkSqliteFile(dir.filePath(QStringLiteral("数据/data.恢复前-20261212-230102.db"))).ok);
    }
}

namespace {

// Every row of every table as text, sorted: two databases with equal snapshots hold the same data.
QMap<QString, QStringList> snapshot(Db &db)
{
    QMap<QString, QStringList> out;
    for (const QString &table : db.tableNames()) {
        QStringList rows;
        for (const Row &row : db.rows(QStringLiteral("select * from %1").arg(table))) {
            QStringList values;
            for (qsizetype i = 0; i < row.size(); ++i)
                values << (row.value(i).isNull() ? QStringLiteral("<null>") : row.value(i).toString());
            // The fields of a row are joined with character 0x1f into one string per row.
            rows << values.join(QChar(0x1f));
        }
        // Sorted because select * gives no guaranteed row order, and the restored copy may return
        // rows in a different order.
        rows.sort();
        out.insert(table, rows);
    }
    return out;
}

} // namespace

class BackupRoundTripTest : public testing::TestWithParam<Backend>
{
};

// A small busy shop backed up and restored comes back table by table, whatever changed after the backup.
TEST_P(BackupRoundTripTest, BusyShopComesBackTableByTable)
{
    TestDatabase t(GetParam());
    VERDALO_REQUIRE_BACKEND(t);
    // 300 customers, 40 items, 900 history rows and 30 of today's orders. The assertion below
    // checks that more than the history rows reached 产品销售开票.
    bench::BusyShop shop;
    shop.customers = 300;
    shop.items = 40;
    shop.historyRows = 900;
    shop.ordersToday = 30;
    shop.today = QDate(2026, 12, 12);
    shop.generate(t.db());
    const auto before = snapshot(t.db());
    ASSERT_GT(before.value(QStringLiteral("产品销售开票")).size(), 900);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("店.bak"));
    const bool server = GetParam() == Backend::Postgres;
    const PgSettings s = t.settings();
    const BackupOutcome b = BackupService::backup(t.db(), server ? &s : nullptr, file);
    ASSERT_TRUE(b.ok) << b.message.toStdString();
    // Changes made after the backup: the even-id customers are deleted and every price is zeroed.
    // The restored copy must match the snapshot taken before them.
    t.db().exec(QStringLiteral("delete from 客户资料 where id % 2 = 0"));
    t.db().exec(QStringLiteral("update 菜单表 set 单价 = 0"));

    std::unique_ptr<Db> copy;
    PgSettings restored = s;
    if (server) {
        restored.database += QStringLiteral("_rt");
        const BackupOutcome r = BackupService::restorePostgresInto(file, s, restored.database);
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        copy = Db::openPostgres(restored);
    } else {
        const QString live = dir.filePath(QStringLiteral("data.db"));
        // The stand-alone restore writes data.db into the fresh temporary folder, which held no
        // such file before.
        const BackupOutcome r = BackupService::restoreSqlite(file, live, QDateTime::currentDateTime());
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        copy = Db::openSqlite(live, Db::OpenMode::ReadOnly);
    }
    const auto after = snapshot(*copy);
    EXPECT_EQ(after.keys(), before.keys());
    for (const QString &table : before.keys())
        EXPECT_TRUE(after.value(table) == before.value(table)) << table.toStdString();
    // The live database must now differ from the snapshot, so the copy matching it is not
    // trivially true.
    EXPECT_FALSE(snapshot(t.db()) == before);
    // Closed before the restored server database is dropped.
    copy.reset();
    if (server) {
        try {
            Db::openPostgres(*test::serverSettings())
                ->exec(QStringLiteral("drop database if exists %1 with (force)").arg(restored.database));
        } catch (const DbError &) { }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Backends, BackupRoundTripTest, testing::ValuesIn(verdalo::test::allBackends()), verdalo::test::backendName);

TEST(AutomaticBackupTest, OncePerBusinessDayKeepsTheNewestAndReportsAFailureOnce)
{
    TestDatabase t(Backend::Sqlite);
    schema::create(t.db(), DbRole::Main);
    QTemporaryDir data;
    const AppPaths paths(data.path());
    // The folder is given relative to the data folder, and the number to keep is given as the text
    // "3".
    AutomaticBackup daily(paths, QStringLiteral("自动 备份"), QStringLiteral("3"));
    EXPECT_EQ(daily.folder(), data.filePath(QStringLiteral("自动 备份")));
    ASSERT_TRUE(QDir().mkpath(daily.folder()));
    // A manual file in the same folder, not named by date. Pruning must leave it alone.
    QFile other(daily.folder() + QStringLiteral("/备份-手工.db"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    const QDate first(2026, 12, 1);
    // Five business days with two exits each. Only the 22:00 exit returns an outcome; the 23:59:59
    // exit on the same day returns none.
    for (int d = 0; d < 5; ++d) {
        const QDate day = first.addDays(d);
        // Two exits on the same business day make one backup.
        for (const QTime time : { QTime(22, 0), QTime(23, 59, 59) }) {
            const auto r = daily.runIfDue(t.db(), nullptr, day, QDateTime(day, time));
            EXPECT_EQ(r.has_value(), time == QTime(22, 0)) << d;
            if (r) {
                EXPECT_TRUE(r->ok) << r->message.toStdString();
            }
        }
    }
    // With three kept, the backups of December 1 and 2 are pruned. The list is sorted by name.
    const QStringList kept = QDir(daily.folder()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(kept,
        (QStringList { QStringLiteral("备份-20261203-220000.db"), QStringLiteral("备份-20261204-220000.db"),
            QStringLiteral("备份-20261205-220000.db"), QStringLiteral("备份-手工.db") }));
    // Successful runs record no failure.
    EXPECT_TRUE(AutomaticBackup::takeFailure(paths).isEmpty());

    // A folder that cannot be made: the failure is kept for the next start and told once.
    QFile blocker(data.filePath(QStringLiteral("文件")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The keep text "0" gives a keep of 14, as asserted below.
    AutomaticBackup broken(paths, blocker.fileName() + QStringLiteral("/备份"), QStringLiteral("0"));
    EXPECT_EQ(broken.keep(), 14);
    const auto r = broken.runIfDue(t.db(), nullptr, first, QDateTime(first, QTime(22, 0)));
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->ok);
    // The first takeFailure returns the message and clears it, so the second returns empty.
    const QString failure = AutomaticBackup::takeFailure(paths);
    EXPECT_TRUE(failure.contains(QStringLiteral("自动备份没有成功"))) << failure.toStdString();
    EXPECT_TRUE(AutomaticBackup::takeFailure(paths).isEmpty());
}

// The backup taken before initialisation is the only copy of the erased data: it has a name of its own, the
// daily backups' pruning never removes it, and it does not stand for the day's automatic backup.
TEST(AutomaticBackupTest, TheBackupBeforeInitialisationIsKeptAndNotTheDaysBackup)
{
    TestDatabase t(Backend::Sqlite);
    schema::create(t.db(), DbRole::Main);
    t.db().exec(QStringLiteral("insert into 客户资料 (客户姓名) values ('张三')"));
    QTemporaryDir data;
    const AppPaths paths(data.path());
    // An empty folder text takes the default folder, and the keep is one.
    AutomaticBackup daily(paths, QString(), QStringLiteral("1"));
    const QDate first(2026, 12, 1);
    InitialisationChoice customers;
    customers.customers = true;
    const BackupOutcome init
        = DataInitialisation::run(t.db(), nullptr, daily.folder(), QDateTime(first, QTime(9, 0)), customers);
    ASSERT_TRUE(init.ok) << init.message.toStdString();
    // The initialisation backup has its own 初始化前备份 prefix and the 09:00 time.
    EXPECT_EQ(QFileInfo(init.file).fileName(), QStringLiteral("初始化前备份-20261201-090000.db"));
    // The initialisation backup does not count, so December 1's automatic backup is still due.
    EXPECT_FALSE(daily.hasBackupOf(first));
    for (int d = 0; d < 4; ++d) {
        const QDate day = first.addDays(d);
        const auto r = daily.runIfDue(t.db(), nullptr, day, QDateTime(day, QTime(22, 0)));
        ASSERT_TRUE(r.has_value()) << d;
        EXPECT_TRUE(r->ok) << r->message.toStdString();
    }
    // With one kept, only December 4's daily backup remains, beside the untouched initialisation
    // backup.
    EXPECT_EQ(QDir(daily.folder()).entryList(QDir::Files, QDir::Name),
        (QStringList { QStringLiteral("初始化前备份-20261201-090000.db"), QStringLiteral("备份-20261204-220000.db") }));
    auto copy = Db::openSqlite(init.file, Db::OpenMode::ReadOnly);
    // The initialisation backup still holds the customer that the run deleted.
    EXPECT_EQ(countOf(*copy, QStringLiteral("select count(*) from 客户资料")), 1);
}

TEST(DataInitialisationTest, AccessCode)
{
    // Only the exact code is accepted. An empty text, a different last digit, a leading space and
    // an extra digit are all refused.
    EXPECT_TRUE(DataInitialisation::codeMatches(QStringLiteral("462815")));
    for (const QString &code :
        { QString(), QStringLiteral("462816"), QStringLiteral(" 462815"), QStringLiteral("4628150") })
        EXPECT_FALSE(DataInitialisation::codeMatches(code)) << code.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Backends, BackupTest, testing::ValuesIn(verdalo::test::allBackends()), verdalo::test::backendName);
