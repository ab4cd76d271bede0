/*
 * Tests the schema upgrade that runs statements from the workstation's patch database against the
 * main database on each back end, and the installing of a release's statements into that patch
 * database. upgradeSchema picks the statements filed under the main database's dialect key whose
 * version is above the stored one, runs them in patch-table order and then writes the highest such
 * version. Most tests drive it through addPatch, check the 口味 marker rows each statement inserts
 * and read back the version row. The last fixture test runs four upgrades at once on separate
 * connections and requires each statement to take effect once.
 */
#include "data/ReleasePatches.h"
#include "data/Schema.h"
#include "data/SchemaUpgrade.h"
#include "support/TestDatabase.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace verdalo;
using verdalo::test::TestDatabase;

// The main database on each back end; the patch database is always the workstation's file.
class UpgradeTest : public testing::TestWithParam<Backend>
{
protected:
    // The main database is created at its base version, which these tests read as "1". The patch
    // database is a fresh file in a temporary directory. key is the dialect's patch key and other
    // is whichever of "sql" and "access" it is not, so a row can be filed under a back end the
    // upgrade must ignore.
    void SetUp() override
    {
        t = std::make_unique<TestDatabase>(GetParam());
        VERDALO_REQUIRE_BACKEND(*t);
        schema::create(t->db(), DbRole::Main);
        patch = Db::openSqlite(patchDir.filePath(QStringLiteral("buding.db")), Db::OpenMode::CreateIfMissing, false);
        schema::create(*patch, DbRole::Patch);
        key = t->db().dialect().patchKey();
        other = key == QLatin1String("sql") ? QStringLiteral("access") : QStringLiteral("sql");
    }
    // Rows go in as called, and that insertion order is the order the upgrade runs them, whatever
    // their versions.
    void addPatch(int version, const QString &backend, const QString &sql)
    {
        patch->exec(QStringLiteral("insert into 命令表 (版本号, 数据库, sql语句) values (:v, :b, :s)"),
            { { QStringLiteral("v"), version }, { QStringLiteral("b"), backend }, { QStringLiteral("s"), sql } });
    }
    void setVersion(const QString &v)
    {
        t->db().exec(QStringLiteral("update 版本号 set 版本号 = :v"), { { QStringLiteral("v"), v } });
    }
    QString version() { return t->db().scalar(QStringLiteral("select 版本号 from 版本号")).toString(); }
    // The marker rows in id order, which is the order the statements took effect.
    QStringList marks()
    {
        QStringList out;
        for (const Row &r : t->db().rows(QStringLiteral("select 口味 from 口味 order by id")))
            out.append(r.text(QStringLiteral("口味")));
        return out;
    }
    // A statement that inserts the given text into 口味, so every run statement leaves a visible
    // trace. The text is put straight into the SQL, so it must contain no quote.
    static QString mark(const QString &m) { return QStringLiteral("insert into 口味 (口味) values ('%1')").arg(m); }

    std::unique_ptr<TestDatabase> t;
    QTemporaryDir patchDir;
    std::unique_ptr<Db> patch;
    QString key;
    QString other;
};

TEST_P(UpgradeTest, RunsOnlyThisBackEndsNewerStatementsInTableOrder)
{
    // Inserted out of version order on purpose: the run order must follow the table, not the
    // versions.
    addPatch(2, key, mark(QStringLiteral("v2")));
    addPatch(1, key, mark(QStringLiteral("v1-already-applied")));
    addPatch(4, key, mark(QStringLiteral("v4")));
    addPatch(3, key, mark(QStringLiteral("v3")));
    addPatch(9, other, mark(QStringLiteral("other-backend")));

    const UpgradeResult r = upgradeSchema(t->db(), *patch);
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.fromVersion, QStringLiteral("1"));
    EXPECT_EQ(r.toVersion, QStringLiteral("4")) << "the target is the maximum over this back end's rows only";
    // v1 is skipped because it equals the stored version 1, and the version 9 row is skipped
    // because it belongs to the other back end. That also keeps the target at 4, not 9.
    EXPECT_EQ(marks(), (QStringList { QStringLiteral("v2"), QStringLiteral("v4"), QStringLiteral("v3") }));
    EXPECT_EQ(version(), QStringLiteral("4"));
}

TEST_P(UpgradeTest, AFailingStatementIsSkippedAndTheVersionStillMoves)
{
    addPatch(2, key, mark(QStringLiteral("first")));
    // Two statements share version 2, and this one fails because the table does not exist. ran
    // counts it with the first, failed counts it alone, and the version still moves past it.
    addPatch(2, key, QStringLiteral("alter table 没有这个表 add 新列 text"));
    addPatch(3, key, mark(QStringLiteral("third")));
    const UpgradeResult r = upgradeSchema(t->db(), *patch);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.ran, 2);
    EXPECT_EQ(r.failed, 1);
    EXPECT_EQ(marks(), (QStringList { QStringLiteral("first"), QStringLiteral("third") }));
    EXPECT_EQ(version(), QStringLiteral("3"));

    // At the target nothing runs again, and the version row is written again with the same value.
    t->db().exec(QStringLiteral("insert into 版本号 (版本号) values ('3')"));
    const UpgradeResult again = upgradeSchema(t->db(), *patch);
    // Nothing at or below the stored version 3 runs again.
    EXPECT_EQ(again.ran + again.failed, 0);
    EXPECT_TRUE(again.versionWritten);
    EXPECT_EQ(t->db().scalar(QStringLiteral("select count(*) from 版本号")).toInt(), 1);
    EXPECT_EQ(marks().size(), 2);
}

TEST_P(UpgradeTest, VersionsAreComparedAsNumbersWithoutDots)
{
    // "1.0" stands for 10; with the database at "1.0" only the statements above 10 run.
    setVersion(QStringLiteral("1.0"));
    // With dots removed the stored "1.0" compares as 10, so 9 and 10 are not newer and only 11
    // runs.
    addPatch(9, key, mark(QStringLiteral("nine")));
    addPatch(10, key, mark(QStringLiteral("ten")));
    addPatch(11, key, mark(QStringLiteral("eleven")));
    const UpgradeResult r = upgradeSchema(t->db(), *patch);
    // fromVersion reports the number after the dots are removed, not the stored text.
    EXPECT_EQ(r.fromVersion, QStringLiteral("10"));
    EXPECT_EQ(marks(), (QStringList { QStringLiteral("eleven") }));
    EXPECT_EQ(version(), QStringLiteral("11"));
}

TEST_P(UpgradeTest, AnEmptyVersionTableTakesEveryStatement)
{
    t->db().exec(QStringLiteral("delete from 版本号"));
    addPatch(1, key, mark(QStringLiteral("one")));
    addPatch(2, key, mark(QStringLiteral("two")));
    const UpgradeResult r = upgradeSchema(t->db(), *patch);
    // With no version row the starting version is empty and every statement for this back end
    // counts as newer.
    EXPECT_TRUE(r.fromVersion.isEmpty());
    EXPECT_EQ(marks().size(), 2);
    EXPECT_EQ(version(), QStringLiteral("2"));
}

TEST_P(UpgradeTest, NothingForThisBackEndLeavesTheVersionAlone)
{
    // Only the other back end has a statement, so there is no target: versionWritten stays false
    // and the version stays "1".
    addPatch(5, other, mark(QStringLiteral("other")));
    const UpgradeResult r = upgradeSchema(t->db(), *patch);
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.versionWritten);
    EXPECT_EQ(version(), QStringLiteral("1"));
    EXPECT_TRUE(marks().isEmpty());
}

TEST_P(UpgradeTest, AnUnreadablePatchTableReportsAndTouchesNothing)
{
    addPatch(2, key, mark(QStringLiteral("x")));
    // Dropping 命令表 makes the patch read fail before anything runs.
    patch->exec(QStringLiteral("drop table 命令表"));
    const UpgradeResult r = upgradeSchema(t->db(), *patch);
    EXPECT_FALSE(r.ok);
    // The error names the table that could not be read, and the version stays where it was.
    EXPECT_TRUE(r.error.contains(QStringLiteral("命令表"))) << r.error.toStdString();
    EXPECT_EQ(version(), QStringLiteral("1"));
}

TEST_P(UpgradeTest, AnOlderProgramNeverMovesTheVersionBack)
{
    // A newer program brought the database to 7; this one only knows patches up to 3.
    setVersion(QStringLiteral("7"));
    // Both statements are below the stored 7, so nothing runs and the version is not written down
    // to 3.
    addPatch(2, key, mark(QStringLiteral("two")));
    addPatch(3, key, mark(QStringLiteral("three")));
    const UpgradeResult r = upgradeSchema(t->db(), *patch);
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_FALSE(r.versionWritten);
    EXPECT_EQ(version(), QStringLiteral("7"));
    EXPECT_TRUE(marks().isEmpty());
}

TEST_P(UpgradeTest, WorkstationsStartingTogetherRunEachStatementOnce)
{
    addPatch(2, key, mark(QStringLiteral("two")));
    // A slow statement keeps the first upgrade busy while the others arrive.
    addPatch(3, key,
        t->db().isPostgres() ? QStringLiteral("select pg_sleep(0.3)")
                             : QStringLiteral("with recursive n(i) as (select 1 union all select i+1 from n "
                                              "where i<3000000) select count(*) from n"));
    // Shares version 3 with the slow statement and comes after it in the table, so it runs only
    // once that one is done.
    addPatch(3, key, mark(QStringLiteral("three")));
    const QString patchPath = patchDir.filePath(QStringLiteral("buding.db"));
    std::vector<std::thread> starts;
    std::atomic<int> failures { 0 };
    // Four threads stand in for four workstations, each opening its own main connection and a
    // read-only patch connection, and all capture the fixture by reference.
    for (int w = 0; w < 4; ++w) {
        starts.emplace_back([&] {
            try {
                // Each workstation has its own connections (as separate processes would).
                auto main = t->openAnother();
                auto ownPatch = Db::openSqlite(patchPath, Db::OpenMode::ReadOnly);
                // A run that returns not ok and one that throws DbError both count as a failure.
                if (!upgradeSchema(*main, *ownPatch).ok)
                    ++failures;
            } catch (const DbError &) {
                ++failures;
            }
        });
    }
    for (std::thread &s : starts)
        s.join();
    EXPECT_EQ(failures.load(), 0);
    // Each marker appears once and in table order, so concurrent upgrades must not repeat or
    // interleave the statements, and the final version is 3.
    EXPECT_EQ(marks(), (QStringList { QStringLiteral("two"), QStringLiteral("three") }));
    EXPECT_EQ(version(), QStringLiteral("3"));
}

INSTANTIATE_TEST_SUITE_P(
    Backends, UpgradeTest, testing::ValuesIn(verdalo::test::allBackends()), verdalo::test::backendName);

// Tests installReleasePatches on an existing patch database.
TEST(ReleasePatches, AnExistingPatchDatabaseReceivesANewReleasesStatementsOnce)
{
    QTemporaryDir dir;
    auto patch = Db::openSqlite(dir.filePath(QStringLiteral("buding.db")), Db::OpenMode::CreateIfMissing, false);
    schema::create(*patch, DbRole::Patch);
    // The version 2 row for "sql" already exists, so of the three release rows only the two at
    // version 3, which differ only in back end, are new.
    patch->exec(QStringLiteral("insert into 命令表 (版本号, 数据库, sql语句) values (2, 'sql', 'select 2')"));
    const std::vector<PatchStatement> release { { 2, QStringLiteral("sql"), QStringLiteral("select 2") },
        { 3, QStringLiteral("sql"), QStringLiteral("select 3") },
        { 3, QStringLiteral("access"), QStringLiteral("select 3") } };
    EXPECT_EQ(installReleasePatches(*patch, release), 2);
    // A second install adds nothing, leaving three rows in all.
    EXPECT_EQ(installReleasePatches(*patch, release), 0);
    EXPECT_EQ(patch->scalar(QStringLiteral("select count(*) from 命令表")).toInt(), 3);
}
