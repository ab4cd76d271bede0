#pragma once

#include "core/Db.h"

#include <QDate>
#include <QHash>
#include <QString>

namespace verdalo {

// Delivery and payment status of an order, as the board's filter offers it.
enum class OrderStatus { All, Open, PaidNotDispatched, DispatchedNotPaid, Done };

// What the board shows: a day or a range, all branches or one, a status.
struct BoardFilter
{
    bool today = true;
    QDate from;
    QDate to;
    bool oneBranch = false;
    QString branch;
    OrderStatus status = OrderStatus::All;
};

struct TodayCounters
{
    int orders = 0;
    int dispatched = 0;
    qint64 collected = 0; // yuan, rounded half to even
    int credit = 0;
    int notDispatched = 0;
};

// A statement with its values, as the board runs it (the benchmarks run the very same one through the engines'
// own interfaces).
struct BoardStatement
{
    QString sql;
    Params params;
};

// The order board's statements: the order list, its lines, every order line of the period, today's counters, the
// sales chart and the branch refresh signal.
class BoardService
{
public:
    explicit BoardService(Db &main)
        : m_db(main)
    { }

    // One row per order. `commissionMode` "次数" shows one row's commission, "菜品" the sum over its rows. With
    // `withStatus` false the status filter is ignored (the automatic refresh).
    Rows orderList(const BoardFilter &f, const QDate &businessDay, const QString &commissionMode, bool withStatus);
    // `numbers`: only these orders.
    static BoardStatement orderListStatement(const BoardFilter &f, const QDate &businessDay,
        const QString &commissionMode, bool withStatus, const QStringList *numbers = nullptr);
    Rows orderLines(const QString &orderNumber);
    // Every order row of the period in time order; the refresh passes no branch and no status. The board shows
    // a few columns; the export asks for all of them.
    Rows itemList(const BoardFilter &f, const QDate &businessDay, bool withFilters, bool allColumns = false);
    static BoardStatement itemListStatement(const BoardFilter &f, const QDate &businessDay, bool withFilters,
        bool allColumns = false, const QStringList *numbers = nullptr);
    // Each of the day's orders with the id of its summary row(s): a new id means the order was written since.
    static BoardStatement stampsStatement(const QDate &businessDay);
    TodayCounters counters(const QDate &businessDay, const QString &branch);
    // The counters of the row countersStatement() answers with.
    static TodayCounters countersOf(const std::optional<Row> &row);
    static BoardStatement countersStatement(const QDate &businessDay, const QString &branch);
    // Quantity per item from the calendar day `day` up to the next day.
    Rows salesChart(const QDate &day);

    // Takes this branch's pending refresh signal; true only for the one workstation whose delete removed it.
    bool consumeBranchSignal(const QString &branch);

    static QString countersText(int n, const char *unit);

private:
    Db &m_db;
};

// What the automatic refresh remembers of the day it shows: each order with the id of its summary row. Every
// writer of an order derives its summary rows again under ids never used before, inside its own transaction, so
// the orders whose id changed, appeared or vanished are exactly the ones written since the last look, in
// whatever order the workstations' transactions committed.
class BoardChanges
{
public:
    // More changed orders than this are read as a whole day again.
    static constexpr qsizetype kMaxChanged = 200;

    struct Result
    {
        bool reload = false; // read the whole day (first look, another day, many changes)
        QStringList numbers; // otherwise: the orders to read again (new, changed or gone)
    };
    Result look(Db &db, const QDate &businessDay);
    // The board showed something else meanwhile (a query): the next look reloads.
    void forget() { m_day = QDate(); }

private:
    QDate m_day;
    QHash<QString, qint64> m_ids;
};

} // namespace verdalo
