// Saving a 10-line order on a busy shop's data, one workstation and then several at once (each for callers of its
// own, the orders sharing some items), each beside the very same statements sent by the engine's own C interface
// in this process, with the ratio. The concurrent part checks that no order number was given twice.
// Usage: order_bench [--pg "..."] [--rows N] [--today N] [--orders N] [--workstations N] [--data DIR] [--latency MS]
#include "BusyShop.h"
#include "RawEngine.h"
#include "core/BusinessDate.h"
#include "orders/OrderSaver.h"
#include "orders/OrderSummary.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QUuid>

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

// The first customer of the data set (its numbers need not start at 1).
qlonglong g_firstCustomer = 1;

// Each workstation takes the orders of its own callers.
OrderForm form(int customer = 1)
{
    OrderForm f;
    f.customerNumber = QString::number(g_firstCustomer + customer - 1);
    f.phone = QStringLiteral("139%1").arg(10000000 + customer);
    f.name = QStringLiteral("客户%1").arg(customer);
    f.store = QStringLiteral("总部");
    f.discountedText = QStringLiteral("50");
    // As an order form does: a token of its own, stored with the order.
    f.saveToken = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return f;
}

// The statements OrderSaver sends for form(customer) and the cart, word for word, with the values it binds, in
// one batch with the transaction's start and commit (the program's own builders give the number's and the stock's
// statements).
bool rawSave(bench::RawEngine &e, const Db &db, const QDate &day, int customer, const std::vector<CartLine> &lines)
{
    const bool pg = db.isPostgres();
    const QString rq = dateText(day);
    const QString prefix = compactDateText(day);
    const OrderForm f = form(customer);
    std::vector<std::pair<QString, Params>> st;
    const QString update = QStringLiteral(
        "update 客户资料 set 购物次数=购物次数+1,购物金额=购物金额+:je,帐户余额=帐户余额-:本次消费,"
        "可用积分=可用积分+:可用积分,客户备注=:客户备注,家庭人数=:家庭人数,最后订菜时间=:最后订菜时间 where id=:id");
    st.push_back({ pg ? QStringLiteral("with 改动 as (%1 returning 1) select count(*),1/count(*) from 改动").arg(update)
                      : update,
        { { QStringLiteral("je"), 50.0 }, { QStringLiteral("本次消费"), 0.0 }, { QStringLiteral("可用积分"), 0.0 },
            { QStringLiteral("客户备注"), QString() }, { QStringLiteral("家庭人数"), 0.0 },
            { QStringLiteral("最后订菜时间"), rq }, { QStringLiteral("id"), f.customerNumber.toLongLong() } } });
    std::map<QString, double> taken;
    for (const CartLine &l : lines)
        taken[l.name] += l.quantity;
    for (const auto &s : OrderSaver::stockStatements(db, taken, QStringLiteral("总部"), false))
        st.push_back(s);
    if (pg)
        st.push_back({ QStringLiteral("select pg_advisory_xact_lock(7301, 1)"), {} });
    const Params numberValues { { QStringLiteral("gwrq"), rq }, { QStringLiteral("前缀"), prefix },
        { QStringLiteral("前缀匹配"), prefix + QLatin1Char('%') } };
    st.push_back({ OrderSaver::drawStatement(db, prefix.size()), numberValues });
    const QString number = OrderSaver::drawnNumber(db);
    Params p { { QStringLiteral("psg"), QString() }, { QStringLiteral("kebh"), f.customerNumber },
        { QStringLiteral("区域"), QString() }, { QStringLiteral("地址"), QString() },
        { QStringLiteral("电话"), f.phone }, { QStringLiteral("时间"), QStringLiteral("12:00:00") },
        { QStringLiteral("收款方式"), QStringLiteral("现金") }, { QStringLiteral("客户姓名"), f.name },
        { QStringLiteral("送餐日期"), QVariant() }, { QStringLiteral("送餐时间"), QString() },
        { QStringLiteral("发货备注"), QString() }, { QStringLiteral("发货完毕"), false },
        { QStringLiteral("交款完毕"), false }, { QStringLiteral("小区域"), QStringLiteral("总部") },
        { QStringLiteral("录音文件"), QString() }, { QStringLiteral("读取完毕"), QStringLiteral("新增") },
        { QStringLiteral("折后金额"), 50.0 }, { QStringLiteral("抹零金额"), 0.0 }, { QStringLiteral("打折"), 10.0 },
        { QStringLiteral("手工编码"), QString() } };
    for (const auto &[name, value] : numberValues.values())
        p.set(name, value);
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
        tuples.append(
            QStringLiteral("(%2,:gwrq,:cpmc%1,:sl%1,:je%1,:psg,:kebh,:tc%1,:je%1,:区域,:地址,:电话,:时间,"
                           ":收款方式,:客户姓名,:送餐日期,:送餐时间,:发货备注,:dj%1,:kw%1,:发货完毕,:交款完毕,"
                           ":小区域,:tcmc%1,:mrcp%1,:录音文件,:读取完毕,:cpzl%1,:折后金额,:抹零金额,:打折,"
                           ":手工编码)")
                .arg(n, number));
    }
    st.push_back(
        { QStringLiteral(
              "insert into 产品销售开票 (单据编号,购物日期,产品名称,数量,应付货款,配送工,客户编号,提成,欠款,区域,"
              "地址,电话,时间,收款方式,客户姓名,送餐日期,送餐时间,发货备注,单价,口味,发货完毕,交款完毕,小区域,"
              "套餐名称,默认菜品,录音文件,读取完毕,菜品种类,折后金额,抹零金额,打折,手工编码) values ")
                + tuples.join(QLatin1Char(',')),
            p });
    st.push_back({ QStringLiteral("insert into 小区域订单 (小区域) values (:小区域) on conflict do nothing"),
        { { QStringLiteral("小区域"), QStringLiteral("总部") } } });
    // The order summary's refresh for the order.
    const QString where = QStringLiteral(" where 单据编号=") + number;
    const QString columns = OrderSummary::orderColumns().join(QLatin1Char(','));
    QStringList selected;
    for (const QString &c : OrderSummary::orderColumns())
        selected.append(pg && (c == QStringLiteral("购物日期") || c == QStringLiteral("送餐日期"))
                ? QStringLiteral("cast(nullif(trim(cast(%1 as text)), '') as date)").arg(c)
                : c);
    st.push_back({ QStringLiteral("delete from 订单汇总%1").arg(where), numberValues });
    st.push_back(
        { QStringLiteral("insert into 订单汇总 (%1,提成,提成合计,提成统一) select %2,min(提成),sum(提成),"
                         "(count(提成)=0 or (count(提成)=count(*) and min(提成)=max(提成))) from 产品销售开票%3 "
                         "group by %1")
                .arg(columns, selected.join(QLatin1Char(',')), where),
            numberValues });
    Params token = numberValues;
    token.set(QStringLiteral("令牌"), f.saveToken);
    token.set(QStringLiteral("保存时间"), rq + QStringLiteral(" 12:00:00"));
    st.push_back(
        { QStringLiteral("insert into 订单令牌 (令牌,单据编号,购物日期,保存时间) values (:令牌,%1,:gwrq,:保存时间)")
                .arg(number),
            token });
    try {
        e.batch(st);
        return true;
    } catch (const DbError &) {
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
    g_firstCustomer = db->scalar(QStringLiteral("select min(id) from 客户资料")).toLongLong();
    const auto raw = bench::RawEngine::open(setup.pg, setup.sqlitePath());
    out << (pg ? "PostgreSQL" : "SQLite") << ": " << ordersOf(*db, today) << " orders today" << Qt::endl;

    FixedClock clock(QDateTime(today, QTime(12, 0)));
    OrderSaver saver(*db, SaveSettings {}, clock);
    const std::vector<CartLine> lines = cart();
    const int n = setup.orders;
    {
        // What one save asks of the database: statements, and waits for an answer.
        const Db::Traffic before = db->traffic();
        const SaveResult r = saver.save(form(), lines, {});
        const Db::Traffic after = db->traffic();
        if (!r.saved) {
            out << "the save failed: " << r.message << Qt::endl;
            return 1;
        }
        out << QStringLiteral("one save: %1 statements, %2 round trips")
                   .arg(after.statements - before.statements)
                   .arg(after.roundTrips - before.roundTrips)
            << Qt::endl;
    }
    const bench::Timing program = bench::timeIt(
        [&] {
            for (int i = 0; i < n; ++i)
                saver.save(form(), lines, {}); // each order a form, and a token, of its own
        },
        3);
    const bench::Timing rawTime = bench::timeIt(
        [&] {
            for (int i = 0; i < n; ++i)
                rawSave(*raw, *db, today, 1, lines);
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
                if (!rawSave(*own, *db, today, station + 1, cart(station * 1000 + i)))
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
