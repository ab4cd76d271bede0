// The order board on a busy shop's data: the automatic refresh of the current day (order list, item list,
// today's counters, the grids' models filled) and a 30-day query, each beside the very same statements run by the
// engine's own C interface in this process (every value read, no models), with the ratio.
// Usage: board_bench [--pg "host=... dbname=..."] [--rows N] [--today N] [--data DIR]
#include "BusyShop.h"
#include "GridFill.h"
#include "RawEngine.h"
#include "board/BoardService.h"
#include "core/BusinessDate.h"
#include "widgets/DataGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

using namespace verdalo;
using verdalo::bench::Timing;

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const bench::BenchSetup setup = bench::BenchSetup::parse(app.arguments());
    const QDate today = QDate::currentDate();
    QElapsedTimer gen;
    gen.start();
    const auto db = setup.open(today);
    out << (db->isPostgres() ? "PostgreSQL" : "SQLite") << ": "
        << db->scalar(QStringLiteral("select count(*) from 产品销售开票")).toLongLong() << " order rows, "
        << db->scalar(QStringLiteral("select count(*) from 订单汇总 where 购物日期=:rq"),
                 { { QStringLiteral("rq"), dateText(today) } })
               .toLongLong()
        << " orders today, ready in " << gen.elapsed() << " ms" << Qt::endl;
    const auto raw = bench::RawEngine::open(setup.pg, setup.sqlitePath());

    BoardService board(*db);
    DataGrid orders;
    DataGrid items;
    BoardFilter day;
    BoardFilter month;
    month.today = false;
    month.from = today.addDays(-30);
    month.to = today;
    const QString mode = QStringLiteral("菜品");
    const BoardStatement orderSt = BoardService::orderListStatement(day, today, mode, false);
    const BoardStatement itemSt = BoardService::itemListStatement(day, today, false);
    const BoardStatement countSt = BoardService::countersStatement(today, QString());
    const BoardStatement monthOrderSt = BoardService::orderListStatement(month, today, mode, true);
    const BoardStatement monthItemSt = BoardService::itemListStatement(month, today, true);

    // The parts first, then the whole refresh as the board runs it.
    const Timing pOrders = bench::timeIt([&] { board.orderList(day, today, mode, false); });
    const Timing rOrders = bench::timeIt([&] { raw->query(orderSt.sql, orderSt.params); });
    const Timing pItems = bench::timeIt([&] { board.itemList(day, today, false); });
    const Timing rItems = bench::timeIt([&] { raw->query(itemSt.sql, itemSt.params); });
    const Timing pCounters = bench::timeIt([&] { board.counters(today, QString()); });
    const Timing rCounters = bench::timeIt([&] { raw->query(countSt.sql, countSt.params); });
    const Rows orderRows = board.orderList(day, today, mode, false);
    const Rows itemRows = board.itemList(day, today, false);
    const Timing pModels = bench::timeIt([&] {
        bench::fill(orders, orderRows);
        bench::fill(items, itemRows);
    });
    const Timing pRefresh = bench::timeIt([&] {
        bench::fill(orders, board.orderList(day, today, mode, false));
        bench::fill(items, board.itemList(day, today, false));
        board.counters(today, QString());
    });
    const Timing rRefresh = bench::timeIt([&] {
        raw->query(orderSt.sql, orderSt.params);
        raw->query(itemSt.sql, itemSt.params);
        raw->query(countSt.sql, countSt.params);
    });
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    Timing pMonth;
    Timing rMonth;
    if (!quick) {
        pMonth = bench::timeIt(
            [&] {
                bench::fill(orders, board.orderList(month, today, mode, true));
                bench::fill(items, board.itemList(month, today, true));
            },
            3);
        rMonth = bench::timeIt(
            [&] {
                raw->query(monthOrderSt.sql, monthOrderSt.params);
                raw->query(monthItemSt.sql, monthItemSt.params);
            },
            3);
    }

    out << bench::comparison(QStringLiteral("  order list"), pOrders, rOrders) << Qt::endl;
    out << bench::comparison(QStringLiteral("  item list"), pItems, rItems) << Qt::endl;
    out << bench::comparison(QStringLiteral("  counters"), pCounters, rCounters) << Qt::endl;
    out << QStringLiteral("  models filled: program %1 ms; processor time %2 ms")
               .arg(pModels.median, 0, 'f', 2)
               .arg(pModels.cpu, 0, 'f', 2)
        << Qt::endl;
    out << bench::comparison(QStringLiteral("board refresh (models filled)"), pRefresh, rRefresh) << Qt::endl;
    if (!quick)
        out << bench::comparison(QStringLiteral("30-day query (models filled)"), pMonth, rMonth) << Qt::endl;
    return 0;
}
