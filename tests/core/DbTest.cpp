/*
 * Runs the same Db tests against every back end from allBackends, each on a fresh TestDatabase
 * with a 客户 table whose column types come from that back end's Dialect. The tests cover
 * named-parameter binding, null versus empty text, RETURNING ids and error text. They also cover
 * nested transactions that roll back unless committed, quiet reconnection, and prepared statements
 * that outlive schema changes and rollbacks. Others check that rows() and each() agree, and that a
 * Batch costs the round trips its Traffic counters report. The DbOpen tests open SQLite files and
 * PostgreSQL servers directly.
 */
#include "core/Db.h"

#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace verdalo;
using verdalo::test::TestDatabase;

// Parameterised by Backend. SetUp runs before each test, so every test starts from a new database
// with an empty 客户 table.
class DbTest : public testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        t = std::make_unique<TestDatabase>(GetParam());
        VERDALO_REQUIRE_BACKEND(*t);
        Db &db = t->db();
        const Dialect &d = db.dialect();
        // The id, balance and birthday types come from the dialect, so one statement creates an
        // equivalent table on either back end. The name, phone and member columns use types both
        // accept as written.
        db.exec(QStringLiteral("create table 客户 (id %1, 姓名 text, 电话 text, 余额 %2, 生日 %3, 会员 boolean)")
                    .arg(d.columnType(ColumnKind::AutoId), d.columnType(ColumnKind::Money),
                        d.columnType(ColumnKind::Date)));
    }
    // Owns the database for the current test and is replaced in each SetUp.
    std::unique_ptr<TestDatabase> t;
};

TEST_P(DbTest, BindsChineseNamesAndLeavesLiteralsAlone)
{
    Db &db = t->db();
    // Operator text full of quotes, colons and SQL never becomes part of the statement.
    const QString evil = QStringLiteral("王'五\"; drop table 客户; -- :电话");
    db.exec(
        QStringLiteral("insert into 客户 (姓名, 电话, 余额, 生日, 会员) values (:姓名, :电话, :余额, :生日, :会员)"),
        { { QStringLiteral("姓名"), evil }, { QStringLiteral("电话"), QStringLiteral("13800138000") },
            { QStringLiteral("余额"), Money::fromUnits(125000).toVariant() },
            { QStringLiteral("生日"), QStringLiteral("1990-05-04") }, { QStringLiteral("会员"), true } });

    // The quoted ':电话' and the doubled quote in 'it''s' must pass through untouched. Only the two
    // bare names are bound, and the hostile name text is used as the match value.
    const auto row = db.first(QStringLiteral("select 姓名, 电话, 余额, 生日, 会员, ':电话' as 字面, 'it''s' as 引号 "
                                             "from 客户 where 电话 = :电话 and 姓名 = :姓名"),
        { { QStringLiteral("电话"), QStringLiteral("13800138000") }, { QStringLiteral("姓名"), evil } });
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text(QStringLiteral("姓名")), evil);
    // Money is stored as units, so 125000 units is 12.5, and it reads back without loss.
    EXPECT_EQ(row->money(QStringLiteral("余额")).units(), 125000);
    // Dates read as yyyy-mm-dd text on both back ends.
    EXPECT_EQ(row->text(QStringLiteral("生日")), QStringLiteral("1990-05-04"));
    EXPECT_TRUE(row->toBool(QStringLiteral("会员")));
    EXPECT_EQ(row->text(QStringLiteral("字面")), QStringLiteral(":电话"));
    EXPECT_EQ(row->text(QStringLiteral("引号")), QStringLiteral("it's"));
    EXPECT_TRUE(db.tableExists(QStringLiteral("客户")));

    // A date column compares with a bound date text; null binds as null.
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 客户 where 生日 between :rq1 and :rq2"),
                    { { QStringLiteral("rq1"), QStringLiteral("1990-05-04") },
                        { QStringLiteral("rq2"), QStringLiteral("1990-05-04") } })
                  .toInt(),
        1);
    // An invalid QVariant binds as SQL null. exec returns the number of rows changed, here the
    // single customer.
    EXPECT_EQ(db.exec(QStringLiteral("update 客户 set 电话 = :电话"), { { QStringLiteral("电话"), QVariant() } }), 1);
    EXPECT_TRUE(db.first(QStringLiteral("select 电话 from 客户"))->isNull(QStringLiteral("电话")));
}

TEST_P(DbTest, ReturningGivesTheNewId)
{
    Db &db = t->db();
    // With RETURNING, scalar gives the first column of the result, which is the new id.
    const auto insert = QStringLiteral("insert into 客户 (姓名) values (:姓名) returning id");
    const qlonglong first = db.scalar(insert, { { QStringLiteral("姓名"), QStringLiteral("甲") } }).toLongLong();
    const qlonglong second = db.scalar(insert, { { QStringLiteral("姓名"), QStringLiteral("乙") } }).toLongLong();
    EXPECT_GT(first, 0);
    // The two ids are consecutive on both back ends.
    EXPECT_EQ(second, first + 1);
}

TEST_P(DbTest, ErrorsCarryTheDatabaseTextAndMissingParametersAreCaught)
{
    Db &db = t->db();
    try {
        db.exec(QStringLiteral("select * from 不存在的表"));
        FAIL() << "expected an error";
    } catch (const DbError &e) {
        // The DbError carries the database's own message, which names the missing table.
        EXPECT_TRUE(e.message().contains(QStringLiteral("不存在的表"))) << e.what();
    }
    // A statement that uses :姓名 but gets no value for it is refused with a DbError rather than
    // run.
    EXPECT_THROW(db.exec(QStringLiteral("update 客户 set 姓名 = :姓名")), DbError);
}

TEST_P(DbTest, TransactionsRollBackUnlessCommitted)
{
    Db &db = t->db();
    const auto insert = QStringLiteral("insert into 客户 (姓名) values (:姓名)");
    const auto count = [&db] {
        return db.scalar(QStringLiteral("select count(*) from 客户")).toInt();
    };
    try {
        // The failing insert throws before commit, so tx is destroyed during unwinding and also
        // undoes the first insert.
        Transaction tx(db);
        db.exec(insert, { { QStringLiteral("姓名"), QStringLiteral("甲") } });
        db.exec(QStringLiteral("insert into 没有这个表 values (1)"));
        tx.commit();
    } catch (const DbError &) { }
    EXPECT_EQ(count(), 0) << "a failed statement must undo the whole unit";

    {
        // The inner Transaction ends uncommitted and undoes only 丙, while the outer commit keeps
        // 乙. That leaves one row, and the depth is back at zero.
        Transaction outer(db);
        db.exec(insert, { { QStringLiteral("姓名"), QStringLiteral("乙") } });
        {
            Transaction inner(db);
            db.exec(insert, { { QStringLiteral("姓名"), QStringLiteral("丙") } });
            // not committed: only the inner part goes
        }
        outer.commit();
    }
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(db.transactionDepth(), 0);

    // Another connection sees nothing of an open transaction.
    auto other = t->openAnother();
    {
        Transaction tx(db);
        db.exec(insert, { { QStringLiteral("姓名"), QStringLiteral("丁") } });
        // other is a second connection to the same database. On PostgreSQL it still counts only
        // the committed 乙 while 丁 is uncommitted; on SQLite this check is not made.
        if (db.isPostgres()) {
            EXPECT_EQ(other->scalar(QStringLiteral("select count(*) from 客户")).toInt(), 1);
        }
        tx.commit();
    }
    // After the commit the other connection sees both rows.
    EXPECT_EQ(other->scalar(QStringLiteral("select count(*) from 客户")).toInt(), 2);
}

TEST_P(DbTest, ConnectionCheckAndReconnect)
{
    Db &db = t->db();
    EXPECT_TRUE(db.isAlive());
    if (db.isPostgres()) {
        // The server ends this workstation's session, as a restart of the server would.
        const QVariant pid = db.scalar(QStringLiteral("select pg_backend_pid()"));
        // The admin connection ends this connection's server process, found by its id.
        auto admin = t->openAnother();
        admin->exec(QStringLiteral("select pg_terminate_backend(:pid)"), { { QStringLiteral("pid"), pid } });
        // The next statement finds the session gone and makes it again, quietly.
        EXPECT_TRUE(db.isAlive());
        // A different server process id shows that a new session was made.
        EXPECT_NE(db.scalar(QStringLiteral("select pg_backend_pid()")), pid);
    }
    QString error;
    // An explicit reconnect reports failure through the error text. Afterwards it reaches the same
    // 客户 table, which is still empty.
    ASSERT_TRUE(db.reconnect(&error)) << error.toStdString();
    EXPECT_TRUE(db.isAlive());
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 客户")).toInt(), 0);
}

TEST_P(DbTest, KeptStatementsSurviveSchemaChangesAndNesting)
{
    Db &db = t->db();
    const auto insert = QStringLiteral("insert into 客户 (姓名) values (:姓名)");
    // Two rows, 甲 and 乙, so the select with x set to '-' matches both.
    for (const char *n : { "甲", "乙" })
        db.exec(insert, { { QStringLiteral("姓名"), QString::fromUtf8(n) } });
    const auto select = QStringLiteral("select * from 客户 where 姓名 <> :x order by id");
    EXPECT_EQ(db.rows(select, { { QStringLiteral("x"), QStringLiteral("-") } }).size(), 2u);
    // The table changes shape under a statement that is kept prepared.
    db.exec(QStringLiteral("alter table 客户 add column 备注 text"));
    const Rows after = db.rows(select, { { QStringLiteral("x"), QStringLiteral("-") } });
    ASSERT_EQ(after.size(), 2u);
    // The kept select's result now includes the column added after the statement was first run.
    EXPECT_TRUE(after[0].has(QStringLiteral("备注")));
    // The same statement run again while its result is being read.
    int inner = 0;
    // For each of the 2 outer rows the same statement runs again with x set to 甲, which matches
    // only 乙. inner therefore adds up to 1 + 1 = 2 while the outer result is still being read.
    db.each(select, { { QStringLiteral("x"), QStringLiteral("-") } }, [&](const Row &) {
        inner += static_cast<int>(db.rows(select, { { QStringLiteral("x"), QStringLiteral("甲") } }).size());
    });
    EXPECT_EQ(inner, 2);
    // A statement first prepared inside a transaction that is rolled back still runs afterwards.
    const auto count = QStringLiteral("select count(*) from 客户 where 姓名 = :n");
    {
        // This transaction is destroyed without commit, so it rolls back after the count statement
        // was first prepared inside it.
        Transaction rolledBack(db);
        EXPECT_EQ(db.scalar(count, { { QStringLiteral("n"), QStringLiteral("甲") } }).toInt(), 1);
    }
    EXPECT_EQ(db.scalar(count, { { QStringLiteral("n"), QStringLiteral("乙") } }).toInt(), 1);
    // And after a failed statement aborted the transaction.
    try {
        Transaction failing(db);
        // RETURNING an unknown column fails and aborts the transaction; the count statement must
        // still work after the rollback.
        db.exec(QStringLiteral("insert into 客户 (姓名) values (:姓名) returning 不存在"),
            { { QStringLiteral("姓名"), QStringLiteral("x") } });
        failing.commit();
    } catch (const DbError &) { }
    EXPECT_EQ(db.scalar(count, { { QStringLiteral("n"), QStringLiteral("甲") } }).toInt(), 1);
    // A transaction commits with kept statements around.
    Transaction tx(db);
    db.exec(insert, { { QStringLiteral("姓名"), QStringLiteral("丙") } });
    // Inside the open transaction the kept select sees the uncommitted 丙, giving 3.
    EXPECT_EQ(db.rows(select, { { QStringLiteral("x"), QStringLiteral("-") } }).size(), 3u);
    tx.commit();
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 客户")).toInt(), 3);
}

TEST_P(DbTest, ListsReadTheSameValuesAsTheDriverGives)
{
    // rows() reads straight from the engine's own interface (the file, or the server over the driver's
    // connection); each() always goes through the driver. Every kind of value and every kind of bound value
    // must come out the same, type and all.
    Db &db = t->db();
    db.exec(QStringLiteral(
        "create table 值 (id integer, 整数 integer, 小数 numeric(19,4), 实数 real, 文字 text, 是否 boolean, "
        "日期 text, 空 text, 真日期 date, 大数 bigint, 短文 varchar(20))"));
    // The rows mix nulls, empty texts, a date held in a text column and a real date column.
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so reading it as anything
    // but an integer would change it.
    db.exec(QStringLiteral(
        "insert into 值 values (1, 42, 12.5, 0.1, '白菜 \"甲\"', true, '2027-01-05', null, '2027-01-05', "
        "9007199254740993, '甲'), (2, -7, 3, 1e30, '', false, null, null, null, -1, ''), "
        "(3, null, null, null, null, null, null, null, null, null, null), "
        "(4, 1, 0.0001, -0.5, '白菜 \"甲\"', false, '', '', '1999-12-31', 0, '乙')"));
    // Computed, window and bound columns are read too. With id 1, text 'x' and flag false the
    // where clause keeps all four rows, since no 文字 equals 'x' and nulls pass the is null test.
    const QString sql
        = QStringLiteral("select id, 整数, 小数, 实数, 文字, 是否, 日期, 空, 真日期, 大数, 短文, 整数 + 1 as \"加一\", "
                         "count(*) over () as 行数, sum(小数) over () as 合计, :p as 参数 from 值 "
                         "where id >= :id and (文字 <> :text or 文字 is null or :flag) order by id");
    // The value bound to :p comes back as the 参数 column. Each kind is echoed: untyped null, int,
    // long long, double, bool, text, and a null of text type.
    const QVariant bound[] = { QVariant(), QVariant(5), QVariant(7LL), QVariant(2.5), QVariant(true),
        QVariant(QStringLiteral("萝卜")), QVariant(QMetaType::fromType<QString>()) };
    for (const QVariant &v : bound) {
        const Params p { { QStringLiteral("p"), v }, { QStringLiteral("id"), 1 },
            { QStringLiteral("text"), QStringLiteral("x") }, { QStringLiteral("flag"), false } };
        const Rows fast = db.rows(sql, p);
        Rows driver;
        // each() hands over one Row at a time; collecting them gives a list to compare with the
        // result of rows().
        db.each(sql, p, [&](const Row &r) { driver.push_back(r); });
        ASSERT_EQ(fast.size(), driver.size());
        ASSERT_EQ(fast.size(), 4u);
        for (size_t i = 0; i < fast.size(); ++i) {
            EXPECT_EQ(fast[i].columns(), driver[i].columns());
            for (qsizetype c = 0; c < fast[i].size(); ++c) {
                const QVariant a = fast[i].value(c);
                const QVariant b = driver[i].value(c);
                // Type ids are compared as well as values, because QVariant equality can hold
                // between different numeric types.
                EXPECT_EQ(a.typeId(), b.typeId()) << i << " " << fast[i].columns()[c].toStdString();
                EXPECT_EQ(a.isNull(), b.isNull()) << i << " " << fast[i].columns()[c].toStdString();
                EXPECT_EQ(a, b) << i << " " << fast[i].columns()[c].toStdString();
            }
        }
    }
    // rows() reports a bad statement as a DbError, just as exec does.
    EXPECT_THROW(db.rows(QStringLiteral("select nosuchcolumn from 值")), DbError);
}

TEST_P(DbTest, NullAndEmptyTextStayApartAndCountsOfChangedRowsAreRight)
{
    // Every way of writing and reading (the engine's own interface or the driver) keeps a null text null and an
    // empty one empty, and says how many rows a statement changed.
    Db &db = t->db();
    db.exec(QStringLiteral("create table 文本 (id integer, 内容 text)"));
    // Binds a null QString, an empty QString and an invalid QVariant; exec reports all 3 inserted
    // rows.
    EXPECT_EQ(db.exec(QStringLiteral("insert into 文本 values (1, :a), (2, :b), (3, :c)"),
                  { { QStringLiteral("a"), QString() }, { QStringLiteral("b"), QStringLiteral("") },
                      { QStringLiteral("c"), QVariant() } }),
        3);
    // Only ids 1 and 3 are null, so a null QString binds as null while an empty one stays empty
    // text. column returns the first column of every row as text.
    EXPECT_EQ(db.column(QStringLiteral("select id from 文本 where 内容 is null order by id")),
        (QStringList { QStringLiteral("1"), QStringLiteral("3") }));
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 文本 where 内容 = :e"),
                    { { QStringLiteral("e"), QStringLiteral("") } })
                  .toInt(),
        1);
    // Through coalesce a null :n becomes 'x', which matches the two null rows.
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 文本 where coalesce(内容, 'x') = coalesce(:n, 'x')"),
                    { { QStringLiteral("n"), QString() } })
                  .toInt(),
        2);
    // Rows 2 and 3 change, so the count is 2. A delete that matches nothing reports 0.
    EXPECT_EQ(db.exec(QStringLiteral("update 文本 set 内容=:v where id >= :id"),
                  { { QStringLiteral("v"), QStringLiteral("甲") }, { QStringLiteral("id"), 2 } }),
        2);
    EXPECT_EQ(
        db.exec(QStringLiteral("delete from 文本 where 内容=:v"), { { QStringLiteral("v"), QStringLiteral("无") } }),
        0);
    const std::optional<Row> first
        = db.first(QStringLiteral("select * from 文本 where id=:id"), { { QStringLiteral("id"), 1 } });
    ASSERT_TRUE(first.has_value());
    // Row 1 holds null, which read as text gives an empty string.
    EXPECT_TRUE(first->value(QStringLiteral("内容")).toString().isEmpty());
    // There is no row with id 9, so first gives an empty optional and scalar an invalid QVariant.
    EXPECT_FALSE(
        db.first(QStringLiteral("select * from 文本 where id=:id"), { { QStringLiteral("id"), 9 } }).has_value());
    EXPECT_FALSE(
        db.scalar(QStringLiteral("select 内容 from 文本 where id=:id"), { { QStringLiteral("id"), 9 } }).isValid());
}

TEST_P(DbTest, BatchSendsStatementsTogetherAndStopsAtTheFirstFailure)
{
    Db &db = t->db();
    const bool pg = db.isPostgres();
    const QString evil = QStringLiteral("王'五; drop table 客户; --");
    // Traffic counts statements and round trips; the difference between two readings measures what
    // a block sent.
    const Db::Traffic before = db.traffic();
    {
        // Statements added to a Batch wait until it runs. add returns each statement's index, used
        // afterwards to read its rows or its count of changed rows.
        Db::Batch b(db);
        b.add(QStringLiteral("insert into 客户 (姓名, 电话) values (:姓名, :电话)"),
            { { QStringLiteral("姓名"), evil }, { QStringLiteral("电话"), QStringLiteral("1") } });
        b.add(QStringLiteral("insert into 客户 (姓名, 电话) values (:姓名, :电话)"),
            { { QStringLiteral("姓名"), QStringLiteral("李四") }, { QStringLiteral("电话"), QStringLiteral("2") } });
        // This select runs after the two inserts in the same batch, so it sees both rows.
        const int read = b.add(QStringLiteral("select 姓名 from 客户 where 电话 in (:a, :b) order by 电话"),
            { { QStringLiteral("a"), QStringLiteral("1") }, { QStringLiteral("b"), QStringLiteral("2") } });
        const int update = b.add(QStringLiteral("update 客户 set 余额=1"));
        b.run();
        ASSERT_EQ(b.rows(read).size(), 2u);
        EXPECT_EQ(b.rows(read)[0].text(QStringLiteral("姓名")), evil);
        EXPECT_EQ(b.changed(0), 1);
        // The update has no where clause, so it changes both rows in the table.
        EXPECT_EQ(b.changed(update), 2);
    }
    // On the server the four statements wait for their answers once.
    const Db::Traffic after = db.traffic();
    EXPECT_EQ(after.statements - before.statements, 4);
    // PostgreSQL sends all four statements and waits once; SQLite takes one round trip per
    // statement.
    EXPECT_EQ(after.roundTrips - before.roundTrips, pg ? 1 : 4);

    // In a transaction, a failure undoes what went before it, and the statements after it do not run.
    {
        Transaction tx(db);
        Db::Batch b(db);
        b.add(QStringLiteral("insert into 客户 (姓名) values ('丙')"));
        b.add(QStringLiteral("insert into 没有的表 (姓名) values ('丁')"));
        b.add(QStringLiteral("insert into 客户 (姓名) values ('戊')"));
        // The second statement fails, so runAndCommit throws and 丙 is rolled back with the
        // transaction. 戊 never runs, the count stays at 2, and failedAt gives index 1.
        EXPECT_THROW(b.runAndCommit(tx), DbError);
        EXPECT_EQ(b.failedAt(), 1);
    }
    EXPECT_EQ(db.transactionDepth(), 0);
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 客户")).toInt(), 2);

    // A write that must change a row and changes none stops the batch: nothing of it stays.
    {
        Transaction tx(db);
        Db::Batch b(db);
        b.add(QStringLiteral("insert into 客户 (姓名) values ('己')"));
        // addChanging marks a write that must change a row. No customer is named 无人, so the batch
        // stops there with Kind::NothingChanged and 己 is undone as well.
        const int must = b.addChanging(QStringLiteral("update 客户 set 余额=2 where 姓名=:n"),
            { { QStringLiteral("n"), QStringLiteral("无人") } });
        b.add(QStringLiteral("insert into 客户 (姓名) values ('庚')"));
        try {
            b.runAndCommit(tx);
            ADD_FAILURE() << "a write that changed nothing went through";
        } catch (const DbError &e) {
            EXPECT_EQ(e.kind(), DbError::Kind::NothingChanged);
            EXPECT_EQ(b.failedAt(), must);
        }
    }
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 客户")).toInt(), 2);

    // Committed with the batch: the transaction's start, the statements and the commit in one round trip.
    const Db::Traffic start = db.traffic();
    {
        Transaction tx(db);
        Db::Batch b(db);
        // Matches 李四, the only customer with phone 2.
        const int must = b.addChanging(
            QStringLiteral("update 客户 set 余额=3 where 电话=:p"), { { QStringLiteral("p"), QStringLiteral("2") } });
        b.add(QStringLiteral("insert into 客户 (姓名) values ('辛')"));
        b.runAndCommit(tx);
        EXPECT_EQ(b.changed(must), 1);
    }
    // PostgreSQL needs one round trip for the start, both statements and the commit. SQLite needs
    // four: the two statements plus the start and commit that an empty transaction costs below.
    EXPECT_EQ(db.traffic().roundTrips - start.roundTrips, pg ? 1 : 4);
    EXPECT_EQ(db.transactionDepth(), 0);
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 客户")).toInt(), 3);
    EXPECT_EQ(db.scalar(QStringLiteral("select 余额 from 客户 where 电话='2'")).toInt(), 3);
    // A transaction that ran nothing sends nothing, and the connection goes on as before.
    const Db::Traffic idle = db.traffic();
    {
        Transaction tx(db);
        tx.commit();
    }
    // An empty transaction costs no round trips on PostgreSQL and two on SQLite.
    EXPECT_EQ(db.traffic().roundTrips - idle.roundTrips, pg ? 0 : 2);
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from 客户")).toInt(), 3);
}

// Each test above runs once for each back end from allBackends, named by backendName.
INSTANTIATE_TEST_SUITE_P(Backends, DbTest, testing::ValuesIn(verdalo::test::allBackends()), verdalo::test::backendName);

TEST(DbOpen, MissingCorruptAndReadOnlyFiles)
{
    // The test's files live in a temporary folder that is removed along with dir.
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.db"));
    // Without CreateIfMissing, a missing file fails to open in both read-write and read-only mode.
    EXPECT_THROW(Db::openSqlite(missing, Db::OpenMode::ReadWrite), DbError);
    EXPECT_THROW(Db::openSqlite(missing, Db::OpenMode::ReadOnly), DbError);
    EXPECT_FALSE(QFile::exists(missing)) << "opening must not create the file";

    const QString corrupt = dir.filePath(QStringLiteral("corrupt.db"));
    {
        QFile f(corrupt);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 4096 bytes of 'x' that SQLite cannot read as a database; the error carries the engine's
        // "not a database" text.
        f.write(QByteArray(4096, 'x'));
    }
    try {
        Db::openSqlite(corrupt, Db::OpenMode::ReadWrite);
        FAIL() << "a file that is not a database must not open";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("not a database"))) << e.what();
    }

    const QString path = dir.filePath(QStringLiteral("ro.db"));
    // CreateIfMissing makes the file, which the read-only open below then finds.
    Db::openSqlite(path, Db::OpenMode::CreateIfMissing)->exec(QStringLiteral("create table t (a integer)"));
    auto ro = Db::openSqlite(path, Db::OpenMode::ReadOnly);
    EXPECT_EQ(ro->scalar(QStringLiteral("select count(*) from t")).toInt(), 0);
    // A read-only connection reads the table but refuses to write.
    EXPECT_THROW(ro->exec(QStringLiteral("insert into t values (1)")), DbError);
}

TEST(DbOpen, UnreachableServerFailsWithTheDriverText)
{
    PgSettings s;
    // setServer takes the host and port together. Nothing listens on port 1, so opening fails with
    // the driver's text.
    s.setServer(QStringLiteral("127.0.0.1:1"));
    s.user = QStringLiteral("nobody");
    s.database = QStringLiteral("nothing");
    try {
        Db::openPostgres(s);
        FAIL() << "port 1 has no server";
    } catch (const DbError &e) {
        EXPECT_FALSE(e.message().isEmpty());
    }
    // Port and database are taken from a key=value connection string.
    PgSettings parsed
        = PgSettings::fromConnectionString(QStringLiteral("host=127.0.0.1 port=5499 user=postgres dbname=x"));
    EXPECT_EQ(parsed.port, 5499);
    EXPECT_EQ(parsed.database, QStringLiteral("x"));
    // A server given without a port sets the host and resets the port to 5432, the PostgreSQL
    // default.
    parsed.setServer(QStringLiteral("db.shop"));
    EXPECT_EQ(parsed.host, QStringLiteral("db.shop"));
    EXPECT_EQ(parsed.port, 5432);
}
