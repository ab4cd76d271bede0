#pragma once

#include "core/Db.h"

#include <QDate>
#include <QStringList>

#include <chrono>
#include <memory>
#include <vector>

namespace verdalo::bench {

// Fills an empty main database with the data of a busy shop: customers, catalogue items, two years of order rows
// and a full current day. Rows are generated inside the database, so millions take seconds, and the result is
// kept on disk (or on the server) for the next run.
struct BusyShop
{
    int customers = 200000;
    int items = 1000;
    int historyRows = 2000000; // order rows over the last two years, three per order
    int ordersToday = 3000; // orders of the current day, three rows each
    QDate today;

    void generate(Db &db) const;
    // Replaces the current day's orders with `ordersToday` fresh ones (the history stays).
    void replaceToday(Db &db) const;
};

// The benchmarks' common command line: --pg "conninfo" (else a SQLite file in --data DIR), --rows N (history
// rows), --today N (orders today), --orders N (saves), --workstations N, --latency MS (one way).
struct BenchSetup
{
    QString pg;
    int rows = 2000000;
    int today = 3000;
    int orders = 200;
    int workstations = 8;
    QString folder;
    int latency = 0; // --latency MS: one way, through a relay that delays every chunk (the server's connections)

    static BenchSetup parse(const QStringList &args);
    // Starts a relay to the server of `pg` that delays each way by `oneWayMs`; the connection string through it.
    static QString throughDelay(const QString &pg, int oneWayMs);
    QString sqlitePath() const;
    // A new connection to the database, which is filled with a busy shop's data if it is still empty and whose
    // current day then holds `today` orders.
    std::unique_ptr<Db> open(const QDate &today) const;
    // Another connection to the same database, untouched.
    std::unique_ptr<Db> connect() const;
};

// Median, min and max of a few timings, in milliseconds; `cpu` the median of this thread's processor time, which
// a busy machine disturbs less than the clock (the server's share of the work is not in it).
struct Timing
{
    double median = 0;
    double min = 0;
    double max = 0;
    double cpu = 0;
};
Timing summarise(std::vector<double> ms, std::vector<double> cpu = {});
// "what: program … ms (min..max); raw … ms (min..max); ratio …; processor time …", one line of a report.
QString comparison(const QString &what, const Timing &program, const Timing &raw);
double threadCpuMillis();

// Runs `f` once to warm up, then `runs` times; the timings in milliseconds.
template<typename F> Timing timeIt(F &&f, int runs = 7)
{
    f();
    std::vector<double> ms;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        const double cpuStart = threadCpuMillis();
        const auto start = std::chrono::steady_clock::now();
        f();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        cpu.push_back(threadCpuMillis() - cpuStart);
    }
    return summarise(std::move(ms), std::move(cpu));
}

} // namespace verdalo::bench
