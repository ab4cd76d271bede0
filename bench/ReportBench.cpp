// The reports on a busy shop's data: every sales query, summary, commission and time-slot count over the last
// month and the last year, as the windows run them (service call, grid filled), each beside the very same
// statements run by the engine's own C interface in this process (every value read), with the ratio.
// Usage: report_bench [--pg "host=... dbname=..."] [--rows N] [--data DIR] [--only NAME] [--runs N] [--keep-schema]
#include "BusyShop.h"
#include "GridFill.h"
#include "RawEngine.h"
#include "core/BusinessDate.h"
#include "customers/GridRows.h"
#include "data/Schema.h"
#include "reports/ReportService.h"
#include "reports/TimeSlotStats.h"
#include "widgets/DataGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <functional>

using namespace verdalo;
using verdalo::bench::Timing;

namespace {

struct Case
{
    QString name;
    std::function<void()> program;
    std::vector<ReportStatement> raw;
};

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    const bench::BenchSetup setup = bench::BenchSetup::parse(args);
    QString only;
    int runs = 3;
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--only"))
            only = args[i + 1];
        else if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
    }
    const QDate today = QDate::currentDate();
    QElapsedTimer gen;
    gen.start();
    const auto db = setup.open(today);
    out << (db->isPostgres() ? "PostgreSQL" : "SQLite") << ": "
        << db->scalar(QStringLiteral("select count(*) from 产品销售开票")).toLongLong() << " order rows, ready in "
        << gen.elapsed() << " ms" << Qt::endl;
    // The program's schema as a start of the program leaves it (indexes a newer release added included), unless
    // the figures of a database as it stands are wanted (--keep-schema: "before" an index).
    if (!args.contains(QStringLiteral("--keep-schema"))) {
        gen.restart();
        schema::create(*db, DbRole::Main);
        db->exec(QStringLiteral("analyze"));
        out << "schema brought up to date in " << gen.elapsed() << " ms" << Qt::endl;
    }
    const auto raw = bench::RawEngine::open(setup.pg, setup.sqlitePath());
    // This workstation's slot table: one slot per hour, as a new installation has it.
    QTemporaryDir dir;
    const auto local = Db::openSqlite(dir.filePath(QStringLiteral("db1.db")), Db::OpenMode::CreateIfMissing);
    schema::create(*local, DbRole::Local);

    ReportService svc(*db);
    DataGrid gridA;
    DataGrid gridB;
    Money perTrip;
    Money::parse(QStringLiteral("3"), &perTrip);
    const QString worker = QStringLiteral("配送员1");
    // The order sales query's line grid, as the window sets it up.
    constexpr int kLinePage = 200;
    DataGrid gridLines;
    const QStringList lineKeys = db->columnsOf(ReportService::salesLinesStatement({}).sql + QStringLiteral(" and 1=0"));
    {
        QList<GridColumn> columns;
        for (const QString &k : lineKeys) {
            GridColumn c(k, k);
            if (k == QStringLiteral("数量") || k == QStringLiteral("应付货款") || k == QStringLiteral("提成"))
                c.sum();
            columns.append(c);
        }
        gridLines.setColumns(columns);
    }
    DataGrid gridOrders;
    const QStringList orderKeys = db->columnsOf(ReportService::salesOrdersStatement({}).sql.replace(
        QStringLiteral(" group by"), QStringLiteral(" and 1=0 group by")));
    {
        QList<GridColumn> columns;
        for (const QString &k : orderKeys)
            columns.append(GridColumn(k, k));
        gridOrders.setColumns(columns);
    }
    const auto orderPages = [&](const SalesFilter &f) {
        return [&, f](const QVariantList *last, int limit) {
            QVariantList after;
            if (last) {
                for (const QString &k : ReportService::salesOrdersKeys(f))
                    after.append(last->value(orderKeys.indexOf(k)));
            }
            return rowValues(orderKeys, svc.salesOrdersPage(f, after, limit));
        };
    };
    const auto linePages = [&](const SalesFilter &f) {
        return [&, f](const QVariantList *last, int limit) {
            QVariantList after;
            if (last) {
                for (const QString &k : ReportService::salesLinesKeys(f))
                    after.append(last->value(lineKeys.indexOf(k)));
            }
            return rowValues(lineKeys, svc.salesLinesPage(f, after, limit));
        };
    };

    for (const auto &[label, days] :
        { std::pair { QStringLiteral("month"), 30 }, std::pair { QStringLiteral("year"), 365 } }) {
        const QDate from = today.addDays(-days + 1);
        SalesFilter sales;
        sales.byDate = true;
        sales.from = from;
        sales.to = today;
        SignedBillFilter bills;
        bills.byDate = true;
        bills.from = from;
        bills.to = today;
        TimeSlotStats::Filter slotFilter;
        slotFilter.byDate = true;
        slotFilter.from = from;
        slotFilter.to = today;
        // The slot statements as the count runs them, one per slot with its bounds.
        const auto slotStatements = [&](TimeSlotStats::Kind kind) {
            std::vector<ReportStatement> out;
            Params filter;
            const QString sql = TimeSlotStats::countStatement(kind, slotFilter, &filter);
            for (const TimeSlotStats::Slot &slot : TimeSlotStats(*db, *local, kind).stored()) {
                Params p = filter;
                p.set(QStringLiteral("sj1"), slot.start);
                p.set(QStringLiteral("sj2"), slot.end);
                out.push_back({ sql, p });
            }
            return out;
        };
        const ReportStatement detailLines { QStringLiteral(
                                                "select id,单据编号,购物日期,产品名称,数量,单价,应付货款,客户姓名,"
                                                "提成 from 产品销售开票 where 购物日期 between :rq1 and "
                                                ":rq2 and 配送工=:psg order by 单据编号,id"),
            { { QStringLiteral("rq1"), dateText(from) }, { QStringLiteral("rq2"), dateText(today) },
                { QStringLiteral("psg"), worker } } };
        const ReportStatement detailTrips { QStringLiteral("select count(distinct 单据编号) from 订单汇总 "
                                                           "where 购物日期 between :rq1 and :rq2 and 配送工=:psg"),
            detailLines.params };

        std::vector<Case> cases {
            // What "查询" runs: the period's totals (footer, orders, satisfaction) and the first page of lines
            // into the grid; the rest comes as the grid scrolls.
            { QStringLiteral("订单销售查询"),
                [&] {
                    const SalesTotals t = svc.salesTotals(sales);
                    gridLines.setPagedRows(lineKeys, linePages(sales), kLinePage);
                    gridLines.setTotals({ { QStringLiteral("数量"), t.quantity.toDouble() },
                        { QStringLiteral("应付货款"), t.amount.toDouble() },
                        { QStringLiteral("提成"), t.commission.toDouble() } });
                },
                { ReportService::salesTotalsStatement(sales), ReportService::salesOrderCountsStatement(sales),
                    ReportService::salesLinesPageStatement(sales, {}, kLinePage) } },
            // The order page when the operator opens it: its amount, and its first page of orders into the grid.
            { QStringLiteral("订单销售查询(按订单)"),
                [&] {
                    svc.salesOrdersAmount(sales);
                    gridOrders.setPagedRows(orderKeys, orderPages(sales), kLinePage);
                },
                { ReportService::salesOrdersAmountStatement(sales),
                    ReportService::salesOrdersPageStatement(sales, {}, kLinePage) } },
            { QStringLiteral("菜品销售汇总"), [&] { bench::fill(gridA, svc.itemSummary(from, today)); },
                { ReportService::itemSummaryStatement(from, today) } },
            { QStringLiteral("菜品种类销售汇总"), [&] { bench::fill(gridA, svc.categorySummary(from, today)); },
                { ReportService::categorySummaryStatement(from, today) } },
            { QStringLiteral("签单查询"), [&] { bench::fill(gridA, svc.signedBills(bills)); },
                { ReportService::signedBillsStatement(bills) } },
            { QStringLiteral("提成查询(菜品)"),
                [&] { bench::fill(gridA, svc.commission(CommissionMode::PerItem, from, today, perTrip)); },
                { ReportService::commissionStatement(CommissionMode::PerItem, from, today) } },
            { QStringLiteral("提成查询(次数)"),
                [&] { bench::fill(gridA, svc.commission(CommissionMode::PerTrip, from, today, perTrip)); },
                { ReportService::commissionStatement(CommissionMode::PerTrip, from, today) } },
            { QStringLiteral("提成明细"),
                [&] { bench::fill(gridA, svc.commissionDetail(worker, from, today, perTrip).lines); },
                { detailLines, detailTrips } },
            { QStringLiteral("点单时间统计"),
                [&] { TimeSlotStats(*db, *local, TimeSlotStats::Kind::OrderTime).count(slotFilter); },
                slotStatements(TimeSlotStats::Kind::OrderTime) },
            { QStringLiteral("送餐时间统计"),
                [&] { TimeSlotStats(*db, *local, TimeSlotStats::Kind::DeliveryTime).count(slotFilter); },
                slotStatements(TimeSlotStats::Kind::DeliveryTime) },
        };
        for (const Case &c : cases) {
            if (!only.isEmpty() && !c.name.contains(only))
                continue;
            const Timing p = bench::timeIt(c.program, runs);
            const Timing r = bench::timeIt(
                [&] {
                    for (const ReportStatement &st : c.raw)
                        raw->query(st.sql, st.params);
                },
                runs);
            out << bench::comparison(QStringLiteral("%1 %2").arg(c.name, label), p, r) << Qt::endl;
        }
    }
    return 0;
}
