// The board's automatic refresh reads only the orders written since its last run and merges them into the grids:
// after every kind of write, the grids must show exactly what reading the whole day shows, on both back ends.
#include "board/BoardRefresh.h"

#include "data/Schema.h"
#include "support/OrderFixture.h"
#include "support/TestDatabase.h"
#include "widgets/DataGrid.h"

#include <QApplication>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace verdalo;
using verdalo::test::OrderRow;
using verdalo::test::TestDatabase;

namespace {

const QDate kDay(2027, 1, 5);

QString numberOf(int n)
{
    return QStringLiteral("20270105%1").arg(n, 4, 10, QLatin1Char('0'));
}

OrderRow line(int n, const char *time, const char *item)
{
    OrderRow r { numberOf(n), QStringLiteral("2027-01-05") };
    r.time = QString::fromLatin1(time);
    r.item = QString::fromUtf8(item);
    r.commission = "2";
    r.branch = n % 2 ? QStringLiteral("东门店") : QStringLiteral("总部");
    return r;
}

// What a grid shows, every value as text, row by row in the order shown; only neighbouring rows of one order
// and one time (the commission rows of an order whose lines disagree) are put in a fixed order, as the
// statements leave their order open.
QStringList contents(const DataGrid &grid)
{
    QStringList out;
    const QStringList keys = grid.model()->keys();
    QString groupOf;
    qsizetype groupStart = 0;
    for (int r = 0; r < grid.rowCount(); ++r) {
        QStringList values;
        for (const QString &k : keys)
            values.append(k + QLatin1Char('=') + grid.value(r, k).toString());
        const QString group
            = grid.value(r, QStringLiteral("单据编号")).toString() + grid.value(r, QStringLiteral("时间")).toString();
        if (group != groupOf) {
            std::sort(out.begin() + groupStart, out.end());
            groupStart = out.size();
            groupOf = group;
        }
        out.append(values.join(QLatin1Char('|')));
    }
    std::sort(out.begin() + groupStart, out.end());
    return out;
}

void setUpGrid(DataGrid &orders)
{
    orders.setColumns({ GridColumn(QStringLiteral("单据编号"), QStringLiteral("单据编号")),
        GridColumn(QStringLiteral("应付货款"), QStringLiteral("应付货款")).sum() });
}

class BoardRefreshTest : public testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        t = std::make_unique<TestDatabase>(GetParam());
        VERDALO_REQUIRE_BACKEND(*t);
        schema::create(t->db(), DbRole::Main);
        for (int n = 1; n <= 6; ++n) {
            test::addOrderRow(t->db(), line(n, n % 2 ? "09:00:00" : "10:30:00", "白菜"));
            test::addOrderRow(t->db(), line(n, n % 2 ? "09:00:00" : "10:30:00", "萝卜"));
        }
        test::addOrderRow(t->db(), OrderRow { QStringLiteral("202701040001"), QStringLiteral("2027-01-04") });
    }

    // The grids of a board refreshed a moment ago against a board that reads the whole day now.
    void expectSameAsWholeDay(const BoardFilter &f, const QString &mode, const char *what)
    {
        DataGrid wholeOrders, wholeItems;
        setUpGrid(wholeOrders);
        BoardRefresh whole(&wholeOrders, &wholeItems);
        whole.run(t->db(), f, kDay, mode);
        EXPECT_EQ(contents(*m_orders), contents(wholeOrders)) << what;
        EXPECT_EQ(contents(*m_items), contents(wholeItems)) << what;
        EXPECT_EQ(m_orders->footerText(QStringLiteral("应付货款")), wholeOrders.footerText(QStringLiteral("应付货款")))
            << what;
    }

    void exec(const QString &sql, const Params &p, const QStringList &numbers)
    {
        Transaction tx(t->db());
        t->db().exec(sql, p);
        OrderSummary::refresh(t->db(), numbers);
        tx.commit();
    }

    std::unique_ptr<TestDatabase> t;
    DataGrid *m_orders = nullptr;
    DataGrid *m_items = nullptr;
};

} // namespace

TEST_P(BoardRefreshTest, EveryKindOfWriteMergesAsTheWholeDayReads)
{
    for (const QString &mode : { QStringLiteral("菜品"), QStringLiteral("次数") }) {
        SCOPED_TRACE(mode.toStdString());
        SetUp();
        DataGrid orders, items;
        setUpGrid(orders);
        m_orders = &orders;
        m_items = &items;
        BoardRefresh refresh(&orders, &items);
        BoardFilter f;
        EXPECT_TRUE(refresh.run(t->db(), f, kDay, mode).reloaded);
        ASSERT_EQ(orders.rowCount(), 6);
        ASSERT_EQ(items.rowCount(), 12);
        // The operator is on the fourth order; nothing written: nothing read.
        orders.setCurrentRow(3);
        BoardRefresh::Outcome o = refresh.run(t->db(), f, kDay, mode);
        EXPECT_FALSE(o.reloaded);
        EXPECT_TRUE(o.numbers.isEmpty());

        std::unique_ptr<Db> other = t->openAnother();
        struct Write
        {
            const char *what;
            std::function<void()> write;
            int changed;
        };
        const Params yes { { QStringLiteral("是"), true } };
        const Write writes[] = {
            { "a new order from another workstation, placed among the earlier ones",
                [&] { test::addOrderRow(*other, line(7, "09:30:00", "土豆")); }, 1 },
            { "an order dispatched",
                [&] {
                    exec(QStringLiteral("update 产品销售开票 set 发货完毕=:是 where 单据编号='202701050002'"), yes,
                        { numberOf(2) });
                },
                1 },
            { "an order modified: its rows replaced, one line fewer, at another time",
                [&] {
                    Transaction tx(t->db());
                    t->db().exec(QStringLiteral("delete from 产品销售开票 where 单据编号='202701050003'"));
                    test::addOrderRow(t->db(), line(3, "11:00:00", "鸡蛋"));
                    tx.commit();
                },
                1 },
            { "a commission changed on one line only (its rows now disagree)",
                [&] {
                    exec(QStringLiteral(
                             "update 产品销售开票 set 提成=5 where 单据编号='202701050005' and 产品名称='白菜'"),
                        {}, { numberOf(5) });
                },
                1 },
            { "an order deleted and another moved to the next day",
                [&] {
                    exec(QStringLiteral("delete from 产品销售开票 where 单据编号='202701050001'"), {}, { numberOf(1) });
                    exec(QStringLiteral("update 产品销售开票 set 购物日期='2027-01-06' where 单据编号='202701050006'"),
                        {}, { numberOf(6) });
                },
                2 },
        };
        for (const Write &w : writes) {
            w.write();
            o = refresh.run(t->db(), f, kDay, mode);
            EXPECT_FALSE(o.reloaded) << w.what;
            EXPECT_EQ(o.numbers.size(), w.changed) << w.what;
            expectSameAsWholeDay(f, mode, w.what);
            // The current row stays on its order (the fourth) however the rows around it moved.
            EXPECT_EQ(orders.value(orders.currentRow(), QStringLiteral("单据编号")).toString(), numberOf(4)) << w.what;
        }

        // One store only: an order moved to another store leaves the list; many changes read the whole day.
        f.oneBranch = true;
        f.branch = QStringLiteral("总部");
        EXPECT_TRUE(refresh.run(t->db(), f, kDay, mode).reloaded);
        exec(QStringLiteral("update 产品销售开票 set 小区域='东门店' where 单据编号='202701050004'"), {},
            { numberOf(4) });
        o = refresh.run(t->db(), f, kDay, mode);
        EXPECT_FALSE(o.reloaded);
        expectSameAsWholeDay(f, mode, "moved to another store");
        for (int n = 100; n < 100 + BoardChanges::kMaxChanged + 1; ++n)
            test::addOrderRow(t->db(), line(n, "12:00:00", "白菜"));
        EXPECT_TRUE(refresh.run(t->db(), f, kDay, mode).reloaded);
        expectSameAsWholeDay(f, mode, "many new orders");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Backends, BoardRefreshTest, testing::ValuesIn(verdalo::test::allBackends()), verdalo::test::backendName);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
