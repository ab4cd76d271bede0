// How long the program waits on a link that goes silent: a workstation reads the board's order list and saves an
// order over and over, through a relay the caller stops (SIGSTOP) and starts again (SIGCONT) while this runs. Each
// call's time and its message are printed when a call takes longer than a second, then the longest call and whether
// the work went on after the link came back.
// Usage: link_bench --pg "host=127.0.0.1 port=RELAY user=... dbname=..." [--seconds N]
#include "core/Clock.h"
#include "data/Schema.h"
#include "orders/OrderSaver.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QUuid>

#include <chrono>
#include <thread>

using namespace verdalo;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype pgAt = args.indexOf(QStringLiteral("--pg"));
    const qsizetype secondsAt = args.indexOf(QStringLiteral("--seconds"));
    QTextStream out(stdout);
    if (pgAt < 0 || pgAt + 1 >= args.size()) {
        out << "usage: link_bench --pg CONNINFO [--seconds N]\n";
        return 2;
    }
    const int seconds = secondsAt > 0 ? args.value(secondsAt + 1).toInt() : 90;
    const PgSettings settings = PgSettings::fromConnectionString(args.at(pgAt + 1));
    using Steady = std::chrono::steady_clock;
    std::unique_ptr<Db> db;
    try {
        db = Db::openPostgres(settings);
        schema::create(*db, DbRole::Main);
    } catch (const DbError &e) {
        out << "cannot start: " << e.message() << "\n";
        return 1;
    }
    OrderSaver saver(*db, SaveSettings(), Clock::system());
    std::vector<CartLine> lines(1);
    lines[0].name = QStringLiteral("白菜");
    lines[0].quantity = 1;
    lines[0].price = lines[0].amount = Money::fromUnits(50000);
    const auto start = Steady::now();
    double longest = 0;
    int calls = 0, failed = 0, afterLastFailure = 0;
    while (Steady::now() - start < std::chrono::seconds(seconds)) {
        for (int kind = 0; kind < 2; ++kind) {
            const auto t0 = Steady::now();
            QString message;
            try {
                if (kind == 0) {
                    db->rows(QStringLiteral("select * from 订单汇总 where 购物日期=:rq order by 单据编号"),
                        { { QStringLiteral("rq"), QDate::currentDate().toString(Qt::ISODate) } });
                } else {
                    OrderForm f;
                    f.phone = QStringLiteral("13900000001");
                    f.name = QStringLiteral("链路");
                    f.address = QStringLiteral("测试路1号");
                    f.discountedText = QStringLiteral("5");
                    f.saveToken = QUuid::createUuid().toString(QUuid::WithoutBraces);
                    const SaveResult r = saver.save(f, lines, [] { return MergeAnswer::Merge; });
                    if (!r.saved)
                        message = r.message;
                }
            } catch (const DbError &e) {
                message = e.message();
            }
            const double ms = std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
            const double at = std::chrono::duration<double>(t0 - start).count();
            ++calls;
            longest = std::max(longest, ms);
            if (!message.isEmpty()) {
                ++failed;
                afterLastFailure = 0;
            } else {
                ++afterLastFailure;
            }
            if (ms > 1000 || !message.isEmpty())
                out << QStringLiteral("%1 s  %2  %3 ms  %4\n")
                           .arg(at, 6, 'f', 1)
                           .arg(kind == 0 ? QStringLiteral("board") : QStringLiteral("save "))
                           .arg(ms, 8, 'f', 0)
                           .arg(message.section(QLatin1Char('\n'), 0, 0))
                    << Qt::flush;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    out << QStringLiteral("calls %1, failed %2, longest %3 ms, calls that worked after the last failure %4\n")
               .arg(calls)
               .arg(failed)
               .arg(longest, 0, 'f', 0)
               .arg(afterLastFailure);
    return 0;
}
