// The customer list on a busy shop's 200,000 customers: opening it, searching by a fragment of a phone, a name
// and a card number (long fragments through the search index, short ones by reading the table), sorting by a
// column. Each step is what the list runs: the first page of the search (one row more than a page, to know
// whether more follow; the list counts nothing). The raw side runs the identical statement with the same values
// through the engine's own interface, in this process.
// Usage: customer_bench [--pg "host=... dbname=..."] [--rows N]   (default: a SQLite file in a temporary folder)
#include "BusyShop.h"
#include "RawEngine.h"
#include "customers/CustomerService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

using namespace verdalo;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    bench::BenchSetup setup = bench::BenchSetup::parse(app.arguments());
    // The customers are what matters here; a light order history keeps the set-up short unless --rows says more.
    if (!app.arguments().contains(QStringLiteral("--rows")))
        setup.rows = 200000;
    const QDate today = QDate::currentDate();
    QElapsedTimer gen;
    gen.start();
    const auto db = setup.open(today);
    // The generated shop has no member cards; give every customer one.
    db->exec(QStringLiteral("update 客户资料 set 手工编码='VIP' || id where 手工编码 is null"));
    out << (db->isPostgres() ? "PostgreSQL" : "SQLite") << ": "
        << db->scalar(QStringLiteral("select count(*) from 客户资料")).toLongLong() << " customers, ready in "
        << gen.elapsed() << " ms" << Qt::endl;
    const auto raw = bench::RawEngine::open(setup.pg, setup.sqlitePath());

    CustomerService svc(*db);
    const int page = 201;
    auto filter = [](const char *any) {
        CustomerFilter f;
        f.any = QString::fromUtf8(any);
        return f;
    };
    struct Case
    {
        const char *what;
        CustomerFilter filter;
        CustomerSort sort;
    };
    const std::vector<Case> cases = {
        { "open (first page)", {}, {} },
        { "phone fragment 1012345", filter("1012345"), {} },
        { "name fragment 客户19999", filter("客户19999"), {} },
        { "card number VIP123456", filter("VIP123456"), {} },
        { "two-character fragment matching nobody", filter("查无"), {} },
        { "two letters matching nobody", filter("zz"), {} },
        { "sort by name", {}, { QStringLiteral("客户姓名"), false } },
    };
    for (const Case &c : cases) {
        Params pageParams;
        const QString pageSql = svc.pageStatement(c.filter, c.sort, 0, page, &pageParams);
        const bench::Timing program = bench::timeIt([&] { svc.page(c.filter, c.sort, 0, page); });
        const bench::Timing direct = bench::timeIt([&] { raw->query(pageSql, pageParams); });
        out << bench::comparison(QString::fromUtf8(c.what), program, direct) << Qt::endl;
    }
    return 0;
}
