// The customer list on a busy shop's 200,000 customers: opening it, searching by a phone fragment, a name fragment
// and a card number, and sorting by a column. Each step is what the list runs: the first page of the search, one
// row more than a page to know whether more follow. Usage: customer_bench [--pg "host=... dbname=..."] [--rows N]
// (default: a SQLite file in a temporary folder) Each figure is also measured for the same statements run by sqlite3 /
// psql, and the ratio printed.
#include "BusyShop.h"
#include "customers/CustomerService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <ctime>

using namespace verdalo;

namespace {

// Wall-clock milliseconds of one run (mean of five), and the processor time this process spent on it: on a
// machine shared with other work the second shows what the embedded engine itself costs.
template<typename F> double millis(F &&f, double *cpu, int runs = 5)
{
    f(); // warm up
    QElapsedTimer t;
    const std::clock_t c0 = std::clock();
    t.start();
    for (int i = 0; i < runs; ++i)
        f();
    *cpu = static_cast<double>(std::clock() - c0) * 1000.0 / CLOCKS_PER_SEC / runs;
    return static_cast<double>(t.nsecsElapsed()) / 1e6 / runs;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    bench::BenchSetup setup = bench::BenchSetup::parse(app.arguments(), dir.path());
    // The customers are what matters here; a light order history keeps the set-up short unless --rows says more.
    if (!app.arguments().contains(QStringLiteral("--rows")))
        setup.rows = 200000;
    const QDate today = QDate::currentDate();
    QElapsedTimer gen;
    gen.start();
    const auto db = setup.open(today);
    // The generated shop has no member cards; give every customer one.
    db->exec(QStringLiteral("update 客户资料 set 手工编码='VIP' || id where 手工编码 is null"));
    out << "data: " << db->scalar(QStringLiteral("select count(*) from 客户资料")).toLongLong()
        << " customers, ready in " << gen.elapsed() << " ms" << Qt::endl;

    CustomerService svc(*db);
    const int page = 200;
    auto step = [&](const CustomerFilter &f, const CustomerSort &s) {
        svc.page(f, s, 0, page + 1);
    };
    CustomerFilter phone;
    phone.any = QStringLiteral("1012345");
    CustomerFilter name;
    name.any = QStringLiteral("客户19999");
    CustomerFilter card;
    card.any = QStringLiteral("VIP123456");
    const CustomerSort byName { QStringLiteral("客户姓名"), false };

    struct Case
    {
        const char *what;
        std::function<void()> run;
        QString raw;
    };
    const QString any
        = QStringLiteral(" where 1=1 and (联系电话 like '%%1%' or 客户姓名 like '%%1%' or 联系地址 like '%%1%' "
                         "or 手工编码 like '%%1%')");
    const QString pageSql = QStringLiteral(" order by id limit 201 offset 0;");
    auto rawSearch = [&](const QString &fragment) {
        const QString w = any.arg(fragment);
        return QStringLiteral("select * from 客户资料") + w + pageSql;
    };
    const std::vector<Case> cases = {
        { "open (repair, first page)",
            [&] {
                svc.repairNullBalances();
                step({}, {});
            },
            QStringLiteral("update 客户资料 set 帐户余额=0 where 帐户余额 is null; select * from 客户资料 where 1=1")
                + pageSql },
        { "search by phone fragment", [&] { step(phone, {}); }, rawSearch(phone.any) },
        { "search by name fragment", [&] { step(name, {}); }, rawSearch(name.any) },
        { "search by card number", [&] { step(card, {}); }, rawSearch(card.any) },
        { "sort by name", [&] { step({}, byName); },
            QStringLiteral("select * from 客户资料 where 1=1 order by 客户姓名 asc, id asc limit 201 offset 0;") },
    };
    for (const Case &c : cases) {
        double cpu = 0;
        const double ours = millis(c.run, &cpu);
        const double raw = bench::clientMillis(setup.client(), c.raw);
        out << c.what << ": " << ours << " ms (this process's processor time " << cpu << " ms); client " << raw
            << " ms; ratio " << ours / raw << Qt::endl;
    }
    return 0;
}
