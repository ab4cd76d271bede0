/*
 * Runs CallHistoryService against every database backend. Each test first seeds five history rows
 * that share one call time, two of them holding the SQL wildcard characters % and _. It then
 * checks listing, filtering, the delete right, removal by id and clearing.
 */
#include "core/TextHelpers.h"
#include "data/Schema.h"
#include "support/TestDatabase.h"
#include "telephony/CallHistoryService.h"

#include <gtest/gtest.h>

using namespace verdalo;
using verdalo::test::TestDatabase;

class CallHistoryTest : public testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        t = std::make_unique<TestDatabase>(GetParam());
        VERDALO_REQUIRE_BACKEND(*t);
        schema::create(t->db(), DbRole::Local);
        // "1%8" and "1_8" exist so that the filter can be shown to treat % and _ as plain
        // characters.
        for (const char *n : { "13800001111", "88881380", "57112345", "1%8", "1_8" })
            t->db().exec(S("insert into 来电历史记录表 (电话号码,来电时间,处理结果) values (:n,'2026-12-12 "
                           "10:00:00','直接关闭')"),
                { { S("n"), S(n) } });
    }
    QStringList numbers(const Rows &rows)
    {
        QStringList out;
        for (const Row &r : rows)
            out << r.text(S("电话号码"));
        return out;
    }
    std::unique_ptr<TestDatabase> t;
};

TEST_P(CallHistoryTest, QueryDeleteAndClear)
{
    CallHistoryService h(t->db());
    // The unfiltered list comes back in the reverse of insertion order.
    EXPECT_EQ(numbers(h.list()), (QStringList { S("1_8"), S("1%8"), S("57112345"), S("88881380"), S("13800001111") }));
    // The filter matches anywhere in the number, so "88881380" is found for "138" as well.
    EXPECT_EQ(numbers(h.list(S("138"))), (QStringList { S("88881380"), S("13800001111") }));
    // What the operator types is matched as typed.
    EXPECT_EQ(numbers(h.list(S("%"))), QStringList { S("1%8") });
    EXPECT_EQ(numbers(h.list(S("1_"))), QStringList { S("1_8") });
    // Quote-and-comment text finds nothing, so it ends up as part of the searched value.
    EXPECT_EQ(numbers(h.list(S("' or 1=1 --"))), QStringList {});

    EXPECT_TRUE(CallHistoryService::mayDelete(S("管理员")));
    EXPECT_FALSE(CallHistoryService::mayDelete(S("操作员")));
    // The row's id is read from its 编号 column, found through a filter that only "57112345"
    // matches.
    const qlonglong id = h.list(S("5711")).at(0).value(S("编号")).toLongLong();
    h.remove(id);
    EXPECT_EQ(numbers(h.list()).size(), 4);
    EXPECT_TRUE(h.list(S("5711")).empty());
    h.clearAll();
    EXPECT_TRUE(h.list().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Backends, CallHistoryTest, testing::ValuesIn(verdalo::test::allBackends()), verdalo::test::backendName);
