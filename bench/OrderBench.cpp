// Saving a 10-line order on a busy shop's data, one workstation and then several at once (each for callers of its
// own, the orders sharing some items), each beside the very same statements sent by the engine's own C interface
// in this process, with the ratio. The concurrent part checks that no order number was given twice.
// Usage: order_bench [--pg "..."] [--rows N] [--today N] [--orders N] [--workstations N] [--data DIR]
#include "BusyShop.h"
#include "RawEngine.h"
#include "core/BusinessDate.h"
#include "orders/OrderSaver.h"
#include "orders/OrderSummary.h"

#include <QCoreApplication>
#include <QUuid>
#include <QTextStream>
#include <atomic>
#include <map>
#include <thread>

using namespace verdalo;

namespace {

// A 10-line order of the shop's hundred most ordered items; `variant` picks which (orders of different
// workstations share some items, as they do in a shop).
std::vector<CartLine> cart(int variant = 0)
{
    std::vector<CartLine> lines(10);
    for (int i = 0; i < 10; ++i) {
        CartLine &l = lines[static_cast<size_t>(i)];
        l.name = QStringLiteral("商品%1").arg(1 + (variant * 13 + i * 7) % 100);
        l.quantity = 1;
        l.price = l.amount = Money::fromUnits(50000);
    }
    return lines;
}

// Each workstation takes the orders of its own callers.
OrderForm form(int customer = 1)
{
    OrderForm f;
    f.customerNumber = QString::number(customer);
    f.phone = QStringLiteral("139%1").arg(10000000 + customer);
    f.name = QStringLiteral("客户%1").arg(customer);
    f.store = QStringLiteral("总部");
    f.discountedText = QStringLiteral("50");
    // As an order form does: a token of its own, stored with the order.
    f.saveToken = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return f;
}

// The statements OrderSaver runs for form(customer) and the cart, word for word, with the values it binds.
bool rawSave(bench::RawEngine &e, bool pg, const QDate &day, int customer, const std::vector<CartLine> &lines)
{
    const QString rq = dateText(day);
    const QString prefix = compactDateText(day);
    const OrderForm f = form(customer);
    e.begin();
    try {
        e.exec(
            QStringLiteral("update 客户资料 set 购物次数=购物次数+1,购物金额=购物金额+:je,帐户余额=帐户余额-:本次消费,"
                           "可用积分=可用积分+:可用积分,客户备注=:客户备注,家庭人数=:家庭人数 where id=:id"),
            { { QStringLiteral("je"), 50.0 }, { QStringLiteral("本次消费"), 0.0 }, { QStringLiteral("可用积分"), 0.0 },
                { QStringLiteral("客户备注"), QString() }, { QStringLiteral("家庭人数"), 0.0 },
                { QStringLiteral("id"), static_cast<qlonglong>(customer) } });
        std::map<QString, double> taken;
        for (const CartLine &l : lines)
            taken[l.name] += l.quantity;
        Params stock;
        QStringList cases;
        QStringList names;
        int k = 0;
        for (const auto &[name, quantity] : taken) {
            const QString n = QString::number(k++);
            stock.set(QStringLiteral("m") + n, name);
            stock.set(QStringLiteral("q") + n, quantity);
            cases.append(QStringLiteral(" when :m%1 then :q%1").arg(n));
            names.append(QStringLiteral(":m") + n);
        }
        e.query(pg ? QStringLiteral("with 锁定 as materialized (select id from 菜单表 where 名称 in (%2) order by 名称 for "
                                    "update) update 菜单表 set 当前库存=当前库存-case 名称%1 else 0.0 end where id in "
                                    "(select id from 锁定) returning 名称")
                         .arg(cases.join(QString()), names.join(QLatin1Char(',')))
                   : QStringLiteral("update 菜单表 set 当前库存=当前库存-case 名称%1 else 0.0 end where 名称 in (%2) "
                                    "returning 名称")
                         .arg(cases.join(QString()), names.join(QLatin1Char(','))),
            stock);
        e.exec(QStringLiteral("update 客户资料 set 最后订菜时间=:最后订菜时间 where id=:id"),
            { { QStringLiteral("最后订菜时间"), rq }, { QStringLiteral("id"), static_cast<qlonglong>(customer) } });
        if (pg)
            e.query(QStringLiteral("select pg_advisory_xact_lock(7301, 1)"));
        const Params draw { { QStringLiteral("gwrq"), rq }, { QStringLiteral("prefix"), prefix + QLatin1Char('%') } };
        const QString last = e.scalar(
            QStringLiteral("select 单据编号 from 产品销售开票 where 购物日期=:gwrq and 单据编号 like :prefix "
                           "order by length(单据编号) desc, 单据编号 desc limit 1"),
            draw);
        const QString drawn = e.scalar(
            QStringLiteral("insert into 单号计数 (购物日期,序号) values (:gwrq,:序号) on conflict (购物日期) do update "
                           "set 序号=%1(单号计数.序号+1,excluded.序号) returning 序号")
                .arg(pg ? QStringLiteral("greatest") : QStringLiteral("max")),
            { { QStringLiteral("gwrq"), rq }, { QStringLiteral("序号"), last.mid(prefix.size()).toLongLong() + 1 } });
        const QString number = prefix + QStringLiteral("%1").arg(drawn.toLongLong(), 4, 10, QLatin1Char('0'));
        Params p { { QStringLiteral("djbh"), number }, { QStringLiteral("gwrq"), rq },
            { QStringLiteral("psg"), QString() }, { QStringLiteral("kebh"), f.customerNumber },
            { QStringLiteral("区域"), QString() }, { QStringLiteral("地址"), QString() },
            { QStringLiteral("电话"), f.phone }, { QStringLiteral("时间"), QStringLiteral("12:00:00") },
            { QStringLiteral("收款方式"), QStringLiteral("现金") }, { QStringLiteral("客户姓名"), f.name },
            { QStringLiteral("送餐日期"), QVariant() }, { QStringLiteral("送餐时间"), QString() },
            { QStringLiteral("发货备注"), QString() }, { QStringLiteral("发货完毕"), false },
            { QStringLiteral("交款完毕"), false }, { QStringLiteral("小区域"), QStringLiteral("总部") },
            { QStringLiteral("录音文件"), QString() }, { QStringLiteral("读取完毕"), QStringLiteral("新增") },
            { QStringLiteral("折后金额"), 50.0 }, { QStringLiteral("抹零金额"), 0.0 }, { QStringLiteral("打折"), 10.0 },
            { QStringLiteral("手工编码"), QString() } };
        QStringList tuples;
        for (size_t i = 0; i < lines.size(); ++i) {
            const CartLine &l = lines[i];
            const QString n = QString::number(i);
            p.set(QStringLiteral("cpmc") + n, l.name);
            p.set(QStringLiteral("sl") + n, l.quantity);
            p.set(QStringLiteral("je") + n, l.amount.toVariant());
            p.set(QStringLiteral("tc") + n, QVariant(l.commission));
            p.set(QStringLiteral("dj") + n, l.price.toVariant());
            p.set(QStringLiteral("kw") + n, QString());
            p.set(QStringLiteral("tcmc") + n, QString());
            p.set(QStringLiteral("mrcp") + n, QString());
            p.set(QStringLiteral("cpzl") + n, QString());
            tuples.append(QStringLiteral("(:djbh,:gwrq,:cpmc%1,:sl%1,:je%1,:psg,:kebh,:tc%1,:je%1,:区域,:地址,:电话,:时间,"
                                         ":收款方式,:客户姓名,:送餐日期,:送餐时间,:发货备注,:dj%1,:kw%1,:发货完毕,:交款完毕,"
                                         ":小区域,:tcmc%1,:mrcp%1,:录音文件,:读取完毕,:cpzl%1,:折后金额,:抹零金额,:打折,"
                                         ":手工编码)")
                              .arg(n));
        }
        e.exec(QStringLiteral("insert into 产品销售开票 (单据编号,购物日期,产品名称,数量,应付货款,配送工,客户编号,提成,欠款,区域,"
                              "地址,电话,时间,收款方式,客户姓名,送餐日期,送餐时间,发货备注,单价,口味,发货完毕,交款完毕,小区域,"
                              "套餐名称,默认菜品,录音文件,读取完毕,菜品种类,折后金额,抹零金额,打折,手工编码) values ")
                + tuples.join(QLatin1Char(',')),
            p);
        e.exec(QStringLiteral("insert into 小区域订单 (小区域) values (:小区域) on conflict do nothing"),
            { { QStringLiteral("小区域"), QStringLiteral("总部") } });
        e.exec(QStringLiteral("insert into 订单令牌 (令牌,单据编号,购物日期,保存时间) values "
                              "(:令牌,:单据编号,:购物日期,:保存时间)"),
            { { QStringLiteral("令牌"), f.saveToken }, { QStringLiteral("单据编号"), number },
                { QStringLiteral("购物日期"), rq }, { QStringLiteral("保存时间"), rq + QStringLiteral(" 12:00:00") } });
        // The order summary's refresh for one order.
        const Params one { { QStringLiteral("单据编号"), number } };
        const QString columns = OrderSummary::orderColumns().join(QLatin1Char(','));
        QStringList selected;
        for (const QString &c : OrderSummary::orderColumns())
            selected.append(pg && (c == QStringLiteral("购物日期") || c == QStringLiteral("送餐日期"))
                    ? QStringLiteral("cast(nullif(trim(cast(%1 as text)), '') as date)").arg(c)
                    : c);
        e.exec(QStringLiteral("delete from 订单汇总 where 单据编号=:单据编号"), one);
        e.exec(QStringLiteral("insert into 订单汇总 (%1,提成,提成合计,提成统一) select %2,min(提成),sum(提成),"
                              "(count(提成)=0 or (count(提成)=count(*) and min(提成)=max(提成))) from 产品销售开票 "
                              "where 单据编号=:单据编号 group by %1")
                   .arg(columns, selected.join(QLatin1Char(','))),
            one);
        e.commit();
        return true;
    } catch (const DbError &) {
        e.rollback();
        return false;
    }
}

// Orders of the day that more than one save wrote into (a save writes ten rows; the generated ones three).
long long duplicates(Db &db, const QDate &day)
{
    return db
        .scalar(QStringLiteral(
                    "select count(*) from (select 单据编号 from 产品销售开票 where 购物日期=:rq group by 单据编号 "
                    "having count(*) > 10) a"),
            { { QStringLiteral("rq"), dateText(day) } })
        .toLongLong();
}

long long ordersOf(Db &db, const QDate &day)
{
    return db
        .scalar(QStringLiteral("select count(distinct 单据编号) from 产品销售开票 where 购物日期=:rq"),
            { { QStringLiteral("rq"), dateText(day) } })
        .toLongLong();
}

// `workstations` threads saving `orders` orders each, on connections of their own; orders per second.
template<typename Save> double concurrent(int workstations, int orders, std::atomic<int> &failures, Save &&save)
{
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    for (int w = 0; w < workstations; ++w)
        threads.emplace_back([&] { save(orders, failures); });
    for (auto &t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return workstations * orders / seconds;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const bench::BenchSetup setup = bench::BenchSetup::parse(app.arguments());
    const QDate today = QDate::currentDate();
    const auto db = setup.open(today);
    const bool pg = db->isPostgres();
    const auto raw = bench::RawEngine::open(setup.pg, setup.sqlitePath());
    out << (pg ? "PostgreSQL" : "SQLite") << ": " << ordersOf(*db, today) << " orders today" << Qt::endl;

    FixedClock clock(QDateTime(today, QTime(12, 0)));
    OrderSaver saver(*db, SaveSettings {}, clock);
    const std::vector<CartLine> lines = cart();
    const int n = setup.orders;
    const bench::Timing program = bench::timeIt(
        [&] {
            for (int i = 0; i < n; ++i)
                saver.save(form(), lines, {}); // each order a form, and a token, of its own
        },
        3);
    const bench::Timing rawTime = bench::timeIt(
        [&] {
            for (int i = 0; i < n; ++i)
                rawSave(*raw, pg, today, 1, lines);
        },
        3);
    out << QStringLiteral("save of a 10-line order: program %1 ms (%2..%3); raw %4 ms (%5..%6); ratio %7")
               .arg(program.median / n, 0, 'f', 3)
               .arg(program.min / n, 0, 'f', 3)
               .arg(program.max / n, 0, 'f', 3)
               .arg(rawTime.median / n, 0, 'f', 3)
               .arg(rawTime.min / n, 0, 'f', 3)
               .arg(rawTime.max / n, 0, 'f', 3)
               .arg(program.median / rawTime.median, 0, 'f', 2)
        << Qt::endl;

    if (setup.workstations > 1) {
        const int w = setup.workstations;
        const long long before = ordersOf(*db, today);
        std::atomic<int> failures { 0 };
        std::atomic<int> next { 0 };
        const double programRate = concurrent(w, n, failures, [&](int count, std::atomic<int> &failed) {
            const int station = next++;
            auto own = setup.connect();
            FixedClock c(QDateTime(today, QTime(12, 0)));
            OrderSaver s(*own, SaveSettings {}, c);
            for (int i = 0; i < count; ++i) {
                const SaveResult r = s.save(form(station + 1), cart(station * 1000 + i), {});
                if (!r.saved) {
                    // A failed save is a fault to read: its reason is printed.
                    ++failed;
                    QTextStream(stderr) << "failed save: " << r.message << Qt::endl;
                }
            }
        });
        const long long programOrders = ordersOf(*db, today) - before;
        const int programFailures = failures.exchange(0);
        next = 0;
        const double rawRate = concurrent(w, n, failures, [&](int count, std::atomic<int> &failed) {
            const int station = next++;
            const auto own = bench::RawEngine::open(setup.pg, setup.sqlitePath());
            for (int i = 0; i < count; ++i) {
                if (!rawSave(*own, pg, today, station + 1, cart(station * 1000 + i)))
                    ++failed;
            }
        });
        out << QStringLiteral(
            "%1 workstations saving: program %2 orders/s (%3 orders, %4 failed); raw %5 orders/s (%6 failed); "
            "ratio %7; orders saved twice under one number: %8")
                   .arg(w)
                   .arg(programRate, 0, 'f', 0)
                   .arg(programOrders)
                   .arg(programFailures)
                   .arg(rawRate, 0, 'f', 0)
                   .arg(failures.load())
                   .arg(rawRate / programRate, 0, 'f', 2)
                   .arg(duplicates(*db, today))
            << Qt::endl;
    }
    return 0;
}
