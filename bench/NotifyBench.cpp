// Workstations sharing a server: each runs the board's feed (its own thread and connection, listening for the
// writers' notification) and the shared calls' watcher, as the main window does, and its window's refresh tick
// asks the feed every --tick seconds. One of them saves orders, one at a
// time; for each, the time from its commit to the moment every other board has it. Then nothing is written for a
// while, and the statements each idle workstation sent are counted (the board's safety-net read only).
// Usage: notify_bench --pg "..." [--rows N] [--today N] [--orders N (50)] [--workstations N (8)] [--idle S (120)]
//        [--tick S (10)] [--latency MS]
#include "BusyShop.h"
#include "board/BoardFeed.h"
#include "calls/CallBroadcast.h"
#include "core/Clock.h"
#include "orders/OrderSaver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <map>

using namespace verdalo;

namespace {

using Steady = std::chrono::steady_clock;

double msSince(Steady::time_point t0, Steady::time_point t1)
{
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// One workstation: its board's feed and its calls' watcher, answering on the main thread.
struct Workstation
{
    QObject receiver;
    std::unique_ptr<BoardFeed> feed;
    std::unique_ptr<CallWatcher> calls;
    std::map<QString, Steady::time_point> arrived; // order number → when its board had it
    bool firstRead = false;
    QString error;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    bench::BenchSetup setup = bench::BenchSetup::parse(args);
    if (setup.pg.isEmpty()) {
        out << "usage: notify_bench --pg CONNINFO [--orders N] [--workstations N] [--idle S] [--latency MS]\n";
        return 2;
    }
    if (!args.contains(QStringLiteral("--orders")))
        setup.orders = 50;
    const qsizetype idleAt = args.indexOf(QStringLiteral("--idle"));
    const int idleSeconds = idleAt > 0 ? args.value(idleAt + 1).toInt() : 120;
    const qsizetype tickAt = args.indexOf(QStringLiteral("--tick"));
    const int tickSeconds = tickAt > 0 ? args.value(tickAt + 1).toInt() : 10;
    const QDate today = QDate::currentDate();
    std::unique_ptr<Db> db;
    try {
        db = setup.open(today);
        CallBroadcast::ensure(*db);
    } catch (const DbError &e) {
        out << "cannot start: " << e.message() << "\n";
        return 1;
    }
    const qlonglong firstCustomer = db->scalar(QStringLiteral("select min(id) from 客户资料")).toLongLong();

    const int n = std::max(2, setup.workstations);
    std::vector<std::unique_ptr<Workstation>> stations;
    for (int i = 0; i < n; ++i) {
        auto w = std::make_unique<Workstation>();
        Workstation *ws = w.get();
        w->feed = std::make_unique<BoardFeed>([&setup] { return setup.connect(); }, &w->receiver,
            [ws](BoardRead r) {
                const auto now = Steady::now();
                if (!r.error.isEmpty()) {
                    ws->error = r.error;
                    return;
                }
                ws->firstRead = true;
                for (const QString &number : r.numbers)
                    ws->arrived.emplace(number, now);
                if (r.whole)
                    for (const Row &row : r.orders)
                        ws->arrived.emplace(row.text(QStringLiteral("单据编号")), now);
            });
        w->calls = std::make_unique<CallWatcher>([&setup] { return setup.connect(); }, &w->receiver,
            [ws](const std::vector<BroadcastCall> &, const QString &error) {
                if (!error.isEmpty())
                    ws->error = error;
            });
        BoardFeed::Request r;
        r.day = today;
        r.commissionMode = QStringLiteral("菜品");
        r.whole = true;
        w->feed->request(r);
        stations.push_back(std::move(w));
    }
    // The windows' refresh ticks: a request that reads only when notified, or when the safety-net read is due.
    QElapsedTimer sinceTick;
    sinceTick.start();
    const auto pump = [&](int ms) {
        QElapsedTimer clock;
        clock.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(500);
            if (sinceTick.elapsed() >= tickSeconds * 1000) {
                sinceTick.restart();
                for (const auto &w : stations) {
                    BoardFeed::Request r;
                    r.day = today;
                    r.commissionMode = QStringLiteral("菜品");
                    if (!w->feed->busy())
                        w->feed->request(r);
                }
            }
        } while (clock.elapsed() < ms);
    };
    const auto allRead = [&] {
        return std::all_of(stations.begin(), stations.end(), [](const auto &w) { return w->firstRead; });
    };
    for (int waited = 0; !allRead() && waited < 120000; waited += 50)
        pump(50);
    for (const auto &w : stations)
        if (!w->error.isEmpty()) {
            out << "a workstation failed: " << w->error << "\n";
            return 1;
        }
    out << "PostgreSQL, " << n << " workstations, " << setup.orders << " orders saved by the first one" << Qt::endl;

    // Orders saved by workstation 0, one at a time, a moment apart.
    FixedClock clock(QDateTime(today, QTime(12, 0)));
    OrderSaver saver(*db, SaveSettings {}, clock);
    std::vector<CartLine> lines(3);
    for (int i = 0; i < 3; ++i) {
        lines[size_t(i)].name = QStringLiteral("商品%1").arg(1 + i * 7);
        lines[size_t(i)].quantity = 1;
        lines[size_t(i)].price = lines[size_t(i)].amount = Money::fromUnits(50000);
    }
    std::vector<double> everyBoard; // per order: commit → the last of the other boards has it
    std::vector<double> eachBoard; // per order and board
    int missed = 0;
    for (int i = 0; i < setup.orders; ++i) {
        OrderForm f;
        f.customerNumber = QString::number(firstCustomer + i);
        f.phone = QStringLiteral("139%1").arg(10000000 + i);
        f.name = QStringLiteral("客户%1").arg(i);
        f.store = QStringLiteral("总部");
        f.discountedText = QStringLiteral("15");
        f.saveToken = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const SaveResult saved = saver.save(f, lines, [] { return MergeAnswer::Merge; });
        const auto committed = Steady::now();
        if (!saved.saved) {
            out << "save failed: " << saved.message << "\n";
            return 1;
        }
        const QString number = saved.orderNumber;
        const auto haveIt = [&] {
            for (int s = 1; s < n; ++s)
                if (!stations[size_t(s)]->arrived.count(number))
                    return false;
            return true;
        };
        for (int waited = 0; !haveIt() && waited < 10000; waited += 1)
            pump(1);
        if (!haveIt()) {
            ++missed;
            continue;
        }
        double last = 0;
        for (int s = 1; s < n; ++s) {
            const double ms = msSince(committed, stations[size_t(s)]->arrived[number]);
            eachBoard.push_back(ms);
            last = std::max(last, ms);
        }
        everyBoard.push_back(last);
        pump(200);
    }
    const bench::Timing all = bench::summarise(everyBoard);
    const bench::Timing each = bench::summarise(eachBoard);
    out << QStringLiteral("commit → every other board has the order: median %1 ms, min %2, max %3 (%4 orders, %5 "
                          "missed)\n")
               .arg(all.median, 0, 'f', 1)
               .arg(all.min, 0, 'f', 1)
               .arg(all.max, 0, 'f', 1)
               .arg(everyBoard.size())
               .arg(missed);
    out << QStringLiteral("commit → one board has it: median %1 ms, max %2\n")
               .arg(each.median, 0, 'f', 1)
               .arg(each.max, 0, 'f', 1)
        << Qt::flush;

    // Nothing written: what each workstation sends.
    std::vector<long long> before;
    for (const auto &w : stations)
        before.push_back(w->feed->statements() + w->calls->statements());
    pump(idleSeconds * 1000);
    std::vector<double> perMinute;
    for (size_t s = 0; s < stations.size(); ++s)
        perMinute.push_back(double(stations[s]->feed->statements() + stations[s]->calls->statements() - before[s])
            * 60.0 / idleSeconds);
    const bench::Timing idle = bench::summarise(perMinute);
    out << QStringLiteral(
        "idle workstation, %1 s with nothing written: %2 statements a minute (median; min %3, max %4; "
        "the board's safety-net read once a minute; a refresh tick every %5 s)\n")
               .arg(idleSeconds)
               .arg(idle.median, 0, 'f', 2)
               .arg(idle.min, 0, 'f', 2)
               .arg(idle.max, 0, 'f', 2)
               .arg(tickSeconds);
    return 0;
}
