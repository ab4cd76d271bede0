// The order board on a busy shop's data, each figure beside the very same statements run by the engine's own C
// interface in this process (every value read, no models), with the ratio: the parts of a whole day's reading,
// the board's first refresh (the whole day into the grids, with today's counters), its automatic refresh when
// nothing changed and when 30 orders were written since the last one (dispatched, as another workstation would),
// and a 30-day query.
// Usage: board_bench [--pg "host=... dbname=..."] [--rows N] [--today N] [--data DIR]
#include "BusyShop.h"
#include "GridFill.h"
#include "RawEngine.h"
#include "board/BoardRefresh.h"
#include "board/BoardService.h"
#include "core/BusinessDate.h"
#include "core/Db.h"
#include "orders/OrderSummary.h"
#include "widgets/DataGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <functional>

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
    // The board's own refresh as its feed does it: the day's stamps, then the lists (of the whole day, or of the
    // orders written since) with the counters in one batch, shown in the grids. The raw side sends the same
    // statements the same way: the stamps, then the rest together.
    const auto runRaw = [&](const std::vector<BoardStatement> &statements) {
        if (statements.empty())
            return;
        raw->query(statements.front().sql, statements.front().params);
        std::vector<std::pair<QString, Params>> rest;
        for (size_t i = 1; i < statements.size(); ++i)
            rest.push_back({ statements[i].sql, statements[i].params });
        if (!rest.empty())
            raw->batch(rest);
    };
    const auto feedRefresh
        = [&](BoardRefresh &refresh, BoardChanges &changes, bool whole, std::vector<BoardStatement> *statements) {
              statements->clear();
              BoardRead read = readBoard(*db, changes, day, today, mode, whole, QString(), statements);
              if (statements->size() > 1)
                  statements->push_back(countSt);
              return refresh.apply(std::move(read), day, mode);
          };
    const auto roundTrips = [&](const std::function<void()> &f) {
        const Db::Traffic before = db->traffic();
        f();
        return db->traffic().roundTrips - before.roundTrips;
    };
    std::vector<BoardStatement> firstStatements;
    long long firstTrips = 0;
    const Timing pFirst = bench::timeIt([&] {
        BoardRefresh refresh(&orders, &items);
        BoardChanges changes;
        firstTrips = roundTrips([&] { feedRefresh(refresh, changes, true, &firstStatements); });
    });
    const Timing rFirst = bench::timeIt([&] { runRaw(firstStatements); });

    // The automatic refresh afterwards: nothing written since, then 30 orders dispatched since (written outside
    // the timing as a workstation's dispatch writes them, summary and all). On the server a board that listens
    // for the writers' notification does not read at all while nothing was written; this is the read a board
    // does when it cannot listen (or at its safety-net tick).
    BoardRefresh refresh(&orders, &items);
    BoardChanges changes;
    std::vector<BoardStatement> quietStatements;
    feedRefresh(refresh, changes, true, &quietStatements);
    long long quietTrips = 0;
    const Timing pQuiet = bench::timeIt(
        [&] { quietTrips = roundTrips([&] { feedRefresh(refresh, changes, false, &quietStatements); }); });
    const Timing rQuiet = bench::timeIt([&] { runRaw(quietStatements); });
    const QStringList numbers
        = db->column(QStringLiteral("select 单据编号 from 订单汇总 where 购物日期=:rq order by 单据编号"),
            { { QStringLiteral("rq"), dateText(today) } });
    int round = 0;
    const auto writeThirty = [&] {
        QStringList some;
        for (int i = 0; i < 30 && !numbers.isEmpty(); ++i)
            some.append(numbers[(round * 30 + i * 97) % numbers.size()]);
        ++round;
        Params p { { QStringLiteral("bz"), QStringLiteral("第%1轮").arg(round) }, { QStringLiteral("是"), true } };
        QStringList marks;
        for (int i = 0; i < some.size(); ++i) {
            p.set(QStringLiteral("n%1").arg(i), some[i]);
            marks.append(QStringLiteral(":n%1").arg(i));
        }
        Transaction tx(*db);
        db->exec(QStringLiteral("update 产品销售开票 set 发货完毕=:是,发货备注=:bz where 单据编号 in (%1)")
                     .arg(marks.join(QLatin1Char(','))),
            p);
        OrderSummary::refresh(*db, some);
        tx.commit();
    };
    std::vector<double> changedMs, changedCpu, changedRawMs, changedRawCpu;
    int changedCount = 0;
    long long changedTrips = 0;
    for (int i = 0; i < 8; ++i) {
        writeThirty();
        const double cpu0 = bench::threadCpuMillis();
        QElapsedTimer t;
        t.start();
        std::vector<BoardStatement> statements;
        BoardRefresh::Outcome o;
        changedTrips = roundTrips([&] { o = feedRefresh(refresh, changes, false, &statements); });
        const double ms = t.nsecsElapsed() / 1e6;
        const double cpu = bench::threadCpuMillis() - cpu0;
        const double rcpu0 = bench::threadCpuMillis();
        t.restart();
        runRaw(statements);
        const double rms = t.nsecsElapsed() / 1e6;
        const double rcpu = bench::threadCpuMillis() - rcpu0;
        if (i == 0)
            continue; // warming up
        changedCount = static_cast<int>(o.numbers.size());
        changedMs.push_back(ms);
        changedCpu.push_back(cpu);
        changedRawMs.push_back(rms);
        changedRawCpu.push_back(rcpu);
    }
    const Timing pChanged = bench::summarise(changedMs, changedCpu);
    const Timing rChanged = bench::summarise(changedRawMs, changedRawCpu);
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
    out << bench::comparison(
        QStringLiteral("first refresh (whole day, models filled, counters; %1 round trips)").arg(firstTrips), pFirst,
        rFirst)
        << Qt::endl;
    out << bench::comparison(
        QStringLiteral("automatic refresh, nothing new, not listening (%1 round trips)").arg(quietTrips), pQuiet,
        rQuiet)
        << Qt::endl;
    out << bench::comparison(
        QStringLiteral("automatic refresh, %1 orders written since (models merged, counters; %2 round trips)")
            .arg(changedCount)
            .arg(changedTrips),
        pChanged, rChanged)
        << Qt::endl;
    if (!quick)
        out << bench::comparison(QStringLiteral("30-day query (models filled)"), pMonth, rMonth) << Qt::endl;
    return 0;
}
