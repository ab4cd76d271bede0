#include "data/ApplicationRole.h"

#include "data/Schema.h"
#include "data/SchemaUpgrade.h"
#include "support/TestDatabase.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace verdalo;
using verdalo::test::ServerDatabase;

namespace {

// The role lives in the whole cluster, not in the test's database: dropped at the end, after the database.
struct RoleName
{
    QString name = QStringLiteral("vt_app_%1").arg(QCoreApplication::applicationPid());
    ~RoleName()
    {
        if (auto base = test::serverSettings()) {
            try {
                Db::openPostgres(*base)->execRaw(QStringLiteral("drop role if exists %1").arg(name));
            } catch (const DbError &) { }
        }
    }
};

bool refused(Db &db, const QString &sql)
{
    try {
        db.execRaw(sql);
        return false;
    } catch (const DbError &) {
        return true;
    }
}

} // namespace

// The network edition's role reads and writes the program's tables and can do nothing else; a release that
// needs the tables changed says so instead of half-applying its statements.
TEST(ApplicationRoleTest, ReadsAndWritesTheTablesAndNothingElse)
{
    RoleName role;
    ServerDatabase server;
    VERDALO_REQUIRE_BACKEND(server);
    auto admin = Db::openPostgres(server.settings());
    schema::create(*admin, DbRole::Main);
    EXPECT_THROW(approle::create(*admin, QStringLiteral("Bad-Name"), QStringLiteral("x")), DbError);
    EXPECT_THROW(approle::create(*admin, role.name, QString()), DbError);
    // A password with quotes is quoted by the server, not spliced.
    approle::create(*admin, role.name, QStringLiteral("pa'ss\"word"));
    approle::create(*admin, role.name, QStringLiteral("second run")); // runs again: the password changes

    PgSettings as = server.settings();
    as.user = role.name;
    as.password = QStringLiteral("second run");
    auto app = Db::openPostgres(as);
    EXPECT_TRUE(approle::canChangeSchema(*admin));
    EXPECT_FALSE(approle::canChangeSchema(*app));

    // Every table of the program: read, write, and a start's schema pass changes nothing.
    for (const QString &table : admin->tableNames())
        EXPECT_NO_THROW(app->rows(QStringLiteral("select * from %1 limit 1").arg(table))) << table.toStdString();
    app->exec(
        QStringLiteral("insert into 口味 (口味) values (:k)"), { { QStringLiteral("k"), QStringLiteral("微辣") } });
    EXPECT_EQ(app->exec(QStringLiteral("update 口味 set 口味 = '中辣' where 口味 = '微辣'")), 1);
    EXPECT_EQ(app->exec(QStringLiteral("delete from 口味 where 口味 = '中辣'")), 1);
    EXPECT_NO_THROW(schema::create(*app, DbRole::Main));

    for (const char *sql :
        { "drop table 菜单表", "create table x (a int)", "select * from pg_authid", "create database vt_app_nope",
            "create schema x", "alter table 菜单表 add column x int", "create role vt_app_other" })
        EXPECT_TRUE(refused(*app, QString::fromUtf8(sql))) << sql;

    // A table a later release adds is the role's too.
    admin->execRaw(QStringLiteral("create table 新表 (a int)"));
    EXPECT_NO_THROW(app->exec(QStringLiteral("insert into 新表 (a) values (1)")));

    // A release whose patch needs the administrator: nothing runs, the version stays, and the message says who.
    QTemporaryDir dir;
    auto patch = Db::openSqlite(dir.filePath(QStringLiteral("buding.db")), Db::OpenMode::CreateIfMissing, false);
    schema::create(*patch, DbRole::Patch);
    const QString before = app->scalar(QStringLiteral("select 版本号 from 版本号")).toString();
    patch->exec(QStringLiteral("insert into 命令表 (版本号, 数据库, sql语句) values (99999, :b, :s)"),
        { { QStringLiteral("b"), app->dialect().patchKey() },
            { QStringLiteral("s"), QStringLiteral("alter table 口味 add column 备注2 varchar(10)") } });
    const UpgradeResult r = upgradeSchema(*app, *patch);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QStringLiteral("verdalo-dbsetup upgrade"))) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains(role.name));
    EXPECT_EQ(app->scalar(QStringLiteral("select 版本号 from 版本号")).toString(), before);
    EXPECT_FALSE(admin->columnExists(QStringLiteral("口味"), QStringLiteral("备注2")));
    // The administrator runs it.
    const UpgradeResult byAdmin = upgradeSchema(*admin, *patch);
    EXPECT_TRUE(byAdmin.ok) << byAdmin.error.toStdString();
    EXPECT_TRUE(admin->columnExists(QStringLiteral("口味"), QStringLiteral("备注2")));

    app.reset();
    admin.reset();
}

// A server that drops the connection in the middle of a save: the statement fails, said to be a lost connection,
// and nothing of the save is kept.
TEST(ApplicationRoleTest, AConnectionDroppedMidSaveWritesNothing)
{
    ServerDatabase server;
    VERDALO_REQUIRE_BACKEND(server);
    auto admin = Db::openPostgres(server.settings());
    schema::create(*admin, DbRole::Main);
    auto workstation = Db::openPostgres(server.settings());
    const QVariant pid = workstation->scalar(QStringLiteral("select pg_backend_pid()"));
    const QString insert = QStringLiteral("insert into 口味 (口味) values (:k)");
    bool failed = false;
    try {
        Transaction tx(*workstation);
        workstation->exec(insert, { { QStringLiteral("k"), QStringLiteral("first") } });
        admin->scalar(QStringLiteral("select pg_terminate_backend(:p)"), { { QStringLiteral("p"), pid } });
        workstation->exec(insert, { { QStringLiteral("k"), QStringLiteral("second") } });
        tx.commit();
    } catch (const DbError &e) {
        failed = true;
        EXPECT_EQ(e.kind(), DbError::Kind::ConnectionLost) << e.message().toStdString();
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("与数据库服务器的连接已中断"))) << e.message().toStdString();
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(admin->scalar(QStringLiteral("select count(*) from 口味")).toInt(), 0);
    // The next action finds the connection made again, without a question.
    EXPECT_TRUE(workstation->isAlive());
}
