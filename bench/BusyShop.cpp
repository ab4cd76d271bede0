#include "BusyShop.h"

#include "core/BusinessDate.h"
#include "customers/CustomerPhones.h"
#include "data/Schema.h"
#include "orders/OrderSummary.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace verdalo::bench {
namespace {

// Numbers 1..n as a row source, in each back end's dialect.
QString series(const Db &db, int n)
{
    return db.isPostgres()
        ? QStringLiteral("select generate_series(1, %1) as i").arg(n)
        : QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                         "select i from n")
              .arg(n);
}

QString dayExpr(const Db &db, const QString &daysBack)
{
    return db.isPostgres() ? QStringLiteral("(cast(:today as date) - (%1)::int)").arg(daysBack)
                           : QStringLiteral("date(:today, '-' || (%1) || ' days')").arg(daysBack);
}

QString compact(const Db &db, const QString &date)
{
    return db.isPostgres() ? QStringLiteral("to_char(%1, 'YYYYMMDD')").arg(date)
                           : QStringLiteral("replace(%1, '-', '')").arg(date);
}

// The sequence part of an order number: at least four digits, more past 9999 (as the program numbers them).
QString sequence(const Db &db, const QString &n)
{
    return db.isPostgres()
        ? QStringLiteral("lpad((%1)::text, greatest(4, length((%1)::text)), '0')").arg(n)
        : QStringLiteral("(case when (%1) < 10000 then substr('0000' || (%1), -4, 4) else cast((%1) as text) end)")
              .arg(n);
}

// Inserts three rows for each of `orders` orders; `o` is the order's index (from 0) and every order-level value
// depends on it alone, so the rows of one order agree as the program writes them.
void insertOrders(Db &db, const BusyShop &shop, int orders, const QString &day, const QString &number,
    const QString &time, const QString &dispatched, const QString &paid, const QString &owed)
{
    const QString o = QStringLiteral("((i - 1) / 3)");
    QString sql
        = QStringLiteral("insert into 产品销售开票 (单据编号, 购物日期, 时间, 产品名称, 数量, 单价, 应付货款, "
                         "折后金额, 欠款, 提成, 配送工, 客户编号, "
                         "客户姓名, 电话, 区域, 地址, 小区域, 收款方式, 发货完毕, 交款完毕, 录音文件, 菜品种类, "
                         "送餐时间, 用户反馈) "
                         "select %1, %2, %3, '商品' || (1 + i % %4), 1, 5, 5, 15, %5, 1, "
                         "'配送员' || (1 + %6 % 20), cast(1 + %6 % "
                         "%7 as text), '客户', '13900000000', "
                         "'城东', '人民路', case %6 % 3 when 0 then '总部' when 1 then '东门店' else '西门店' "
                         "end, case when %6 % 10 = 0 then '签单' else '现金' end, %8, %9, '', "
                         // What the reports group by: 20 categories and 20 workers, the delivery time
                         // asked for, a customer's feedback on three orders in five, a signed bill in ten.
                         "'类别' || (1 + (i % %4) % 20), %3, "
                         "case %6 % 5 when 0 then '非常满意' when 1 then '基本满意' when 2 then '不满意' end "
                         "from (%10) s");
    sql = sql.arg(number, day, time, QString::number(shop.items), owed, o, QString::number(shop.customers), dispatched,
                 paid)
              .arg(series(db, orders * 3));
    db.exec(sql, { { QStringLiteral("today"), dateText(shop.today) } });
}

void insertToday(Db &db, const BusyShop &shop)
{
    const QString o = QStringLiteral("((i - 1) / 3)");
    const QString day = dayExpr(db, QStringLiteral("0"));
    // Spread over the day from 08:00, one order every few seconds.
    const QString seconds = QStringLiteral("(28800 + %1 * 50400 / %2)").arg(o).arg(std::max(1, shop.ordersToday));
    const QString time = db.isPostgres()
        ? QStringLiteral("to_char(make_interval(secs => %1), 'HH24:MI:SS')").arg(seconds)
        : QStringLiteral("time(%1, 'unixepoch')").arg(seconds);
    insertOrders(db, shop, shop.ordersToday, day,
        compact(db, day) + QStringLiteral(" || ") + sequence(db, o + QStringLiteral(" + 1")), time,
        QStringLiteral("%1 % 2 = 0").arg(o), QStringLiteral("%1 % 4 = 0").arg(o), QStringLiteral("5"));
}

} // namespace

void BusyShop::generate(Db &db) const
{
    schema::create(db, DbRole::Main);
    const Params p { { QStringLiteral("today"), dateText(today) } };
    Transaction tx(db);
    db.exec(QStringLiteral(
        "insert into 菜单表 (食物总类, 名称, 单价, 拼音, 排序编号, 当前库存) select '蔬菜', '商品' || i, "
        "1 + (i % 50), 'sp' || i, i, 1000000000 from (%1) s")
                .arg(series(db, items)));
    db.exec(
        QStringLiteral(
            "insert into 客户资料 (客户姓名, 联系电话, 联系地址, 客户类型, 购物次数, 购物金额, 可用积分, 帐户余额, "
            "最后订菜时间) select '客户' || i, '139' || (10000000 + i), '人民路' || i || '号', '普通', 0, 0, 0, 0, %2 "
            "from (%1) s")
            .arg(series(db, customers), dayExpr(db, QStringLiteral("i % 730"))),
        p);
    // History: order k lies 1 + (k % 730) days back and is the (k / 730 + 1)-th order of its day.
    const QString k = QStringLiteral("((i - 1) / 3)");
    const QString day = dayExpr(db, QStringLiteral("1 + %1 % 730").arg(k));
    insertOrders(db, *this, historyRows / 3, day,
        compact(db, day) + QStringLiteral(" || ") + sequence(db, QStringLiteral("%1 / 730 + 1").arg(k)),
        QStringLiteral("'10:00:00'"), QStringLiteral("true"), QStringLiteral("true"), QStringLiteral("0"));
    insertToday(db, *this);
    // The summary of everything just written, as initialisation leaves it.
    OrderSummary::rebuild(db);
    tx.commit();
    db.exec(QStringLiteral("analyze"));
}

void BusyShop::replaceToday(Db &db) const
{
    const Params day { { QStringLiteral("rq"), dateText(today) } };
    {
        Transaction tx(db);
        db.exec(QStringLiteral("delete from 产品销售开票 where 购物日期=:rq"), day);
        insertToday(db, *this);
        OrderSummary::refreshDays(db, today, today);
        tx.commit();
    }
    db.exec(QStringLiteral("analyze 产品销售开票"));
    db.exec(QStringLiteral("analyze 订单汇总"));
}

BenchSetup BenchSetup::parse(const QStringList &args)
{
    BenchSetup s;
    s.folder = QDir::tempPath() + QStringLiteral("/verdalo-bench");
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--pg"))
            s.pg = args[i + 1];
        else if (args[i] == QLatin1String("--rows"))
            s.rows = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--today"))
            s.today = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--orders"))
            s.orders = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--workstations"))
            s.workstations = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--data"))
            s.folder = args[i + 1];
        else if (args[i] == QLatin1String("--latency"))
            s.latency = args[i + 1].toInt();
    }
    if (s.latency > 0 && !s.pg.isEmpty())
        s.pg = throughDelay(s.pg, s.latency);
    return s;
}

namespace {

// A port nobody listens on now, from the system's own choice.
int unusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

} // namespace

QString BenchSetup::throughDelay(const QString &pg, int oneWayMs)
{
    // The relay that delays every chunk each way; $VERDALO_LATENCY_PROXY, else the one beside the repository.
    QString script = qEnvironmentVariable("VERDALO_LATENCY_PROXY");
#ifdef VERDALO_SOURCE_DIR
    if (script.isEmpty())
        script = QString::fromUtf8(VERDALO_SOURCE_DIR "/../shared/tools/latency_proxy.py");
#endif
    if (!QFileInfo::exists(script))
        throw DbError(QStringLiteral("latency relay not found: %1 (set VERDALO_LATENCY_PROXY)").arg(script));
    PgSettings target = PgSettings::fromConnectionString(pg);
    const int port = unusedPort();
    static std::vector<std::unique_ptr<QProcess>> relays; // for the life of the benchmark
    auto relay = std::make_unique<QProcess>();
    relay->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    relay->start(QStringLiteral("python3"),
        { script, QString::number(port), QString::number(target.port), QString::number(oneWayMs) });
    if (!relay->waitForStarted(5000))
        throw DbError(QStringLiteral("latency relay did not start"));
    // Ready once it accepts a connection.
    for (int tries = 0; tries < 100; ++tries) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        const bool up = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        ::close(fd);
        if (up)
            break;
        QThread::msleep(50);
    }
    relays.push_back(std::move(relay));
    QString out = pg;
    static const QRegularExpression portSetting(QStringLiteral("port=\\d+"));
    if (out.contains(portSetting))
        out.replace(portSetting, QStringLiteral("port=%1").arg(port));
    else
        out += QStringLiteral(" port=%1").arg(port);
    // The relay listens on IPv4 loopback.
    static const QRegularExpression hostSetting(QStringLiteral("host=\\S+"));
    out.replace(hostSetting, QStringLiteral("host=127.0.0.1"));
    QTextStream(stderr) << "through a relay adding " << oneWayMs << " ms each way (round trip " << 2 * oneWayMs
                        << " ms): port " << port << Qt::endl;
    return out;
}

QString BenchSetup::sqlitePath() const
{
    return folder + QStringLiteral("/busy-%1.db").arg(rows);
}

std::unique_ptr<Db> BenchSetup::connect() const
{
    return pg.isEmpty() ? Db::openSqlite(sqlitePath(), Db::OpenMode::ReadWrite)
                        : Db::openPostgres(PgSettings::fromConnectionString(pg));
}

std::unique_ptr<Db> BenchSetup::open(const QDate &day) const
{
    if (pg.isEmpty())
        QDir().mkpath(folder);
    auto db = pg.isEmpty() ? Db::openSqlite(sqlitePath(), Db::OpenMode::CreateIfMissing)
                           : Db::openPostgres(PgSettings::fromConnectionString(pg));
    BusyShop shop;
    shop.historyRows = rows;
    shop.ordersToday = today;
    shop.today = day;
    // Generating millions of rows, or replacing a day, takes longer than a shop's statement may.
    const Db::LongWork generating(*db);
    if (!db->tableExists(QStringLiteral("产品销售开票"))
        || db->scalar(QStringLiteral("select count(*) from 产品销售开票")).toLongLong() == 0) {
        shop.generate(*db);
    } else {
        // A data set kept from an older build gets what this one adds, as the program's start would.
        if (!schema::missingTables(*db, DbRole::Main).isEmpty() || !schema::missingIndexes(*db, DbRole::Main).isEmpty())
            schema::create(*db, DbRole::Main);
        shop.replaceToday(*db);
    }
    // Each run replaces a day of orders: the server's tables are tidied as its own background cleaning would have
    // done by the time a shop's day is that full, so that a run does not measure the last run's dead rows.
    if (db->isPostgres())
        db->execRaw(QStringLiteral("vacuum analyze"));
    // The number table every writer of customers keeps, as the program's upgrade fills it for a database that had
    // customers before it: without it every lookup reads all the phone texts.
    if (db->scalar(QStringLiteral("select count(*) from 客户电话")).toLongLong() == 0) {
        const Db::LongWork filling(*db);
        CustomerPhones::rebuild(*db);
    }
    // The lists' version and the writers' notifications, as a workstation's start makes them.
    schema::ensureListVersion(*db);
    schema::ensureOrderNotifications(*db);
    return db;
}

double threadCpuMillis()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

Timing summarise(std::vector<double> ms, std::vector<double> cpu)
{
    Timing t;
    if (!cpu.empty()) {
        std::sort(cpu.begin(), cpu.end());
        t.cpu = cpu[cpu.size() / 2];
    }
    if (ms.empty())
        return t;
    std::sort(ms.begin(), ms.end());
    t.min = ms.front();
    t.max = ms.back();
    t.median = ms[ms.size() / 2];
    return t;
}

QString comparison(const QString &what, const Timing &program, const Timing &raw)
{
    return QStringLiteral(
        "%1: program %2 ms (%3..%4); raw %5 ms (%6..%7); ratio %8; processor time: program %9 ms, raw %10 ms")
        .arg(what)
        .arg(program.median, 0, 'f', 2)
        .arg(program.min, 0, 'f', 2)
        .arg(program.max, 0, 'f', 2)
        .arg(raw.median, 0, 'f', 2)
        .arg(raw.min, 0, 'f', 2)
        .arg(raw.max, 0, 'f', 2)
        .arg(program.median / raw.median, 0, 'f', 2)
        .arg(program.cpu, 0, 'f', 2)
        .arg(raw.cpu, 0, 'f', 2);
}

} // namespace verdalo::bench
