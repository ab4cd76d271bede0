#pragma once

#include "core/Db.h"
#include "core/Money.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <array>

namespace verdalo {

// A statement with its values, as a report runs it (the benchmarks run the very same one through the engines'
// own interfaces).
struct ReportStatement
{
    QString sql;
    Params params;
};

// The order sales query's filters; each applies only when ticked.
struct SalesFilter
{
    bool byDate = false;
    QDate from;
    QDate to;
    bool byWorker = false;
    QString worker;
    bool byArea = false;
    QString area;
    bool bySatisfaction = false;
    QString satisfaction;
};

// Orders per satisfaction level among the listed orders.
struct SatisfactionRates
{
    static const std::array<QString, 3> &levels(); // 非常满意, 基本满意, 不满意
    std::array<int, 3> counts {};
    int orders = 0; // rows of the order page

    // "满意程度：非常满意：60.00% 基本满意：30.00% 不满意：0.00%", or "没有符合条件的数据！！" without orders.
    QString text() const;
};

// The order sales query's figures over the whole period, from one statement: what the line page's footer and the
// satisfaction line show while the lines themselves arrive a page at a time.
struct SalesTotals
{
    qint64 lines = 0;
    Money quantity;
    Money amount; // 应付货款
    Money commission; // 提成
    SatisfactionRates rates; // rates.orders: the orders the lines belong to
};

struct SignedBillFilter
{
    bool byDate = false;
    QDate from;
    QDate to;
    bool byName = false;
    QString name; // a fragment of the customer's name
};

// The commission summary's modes, as the shop's setting 提成设置 names them.
enum class CommissionMode { PerItem, PerTrip, None };
CommissionMode commissionModeOf(const QString &setting);

// One worker's lines of a period with what they earned.
struct CommissionDetail
{
    Rows lines;
    int trips = 0; // distinct orders delivered
    Money tripCommission; // trips × the amount per trip
};

// Every sales query and summary over the stored order rows: the order sales query with its satisfaction rates
// and export, item and category totals, signed bills, and the delivery workers' commission. Nothing here writes.
//
// Periods are inclusive at both ends and end at the chosen end date, the commission's too: counting the day
// after the end date as well would pay the first day of the next month in two monthly statements.
class ReportService
{
public:
    explicit ReportService(Db &main)
        : m_db(main)
    { }

    // The workers and areas the filters offer.
    QStringList workers();
    QStringList areas();

    // Order sales query: every order line the filters let through, unsorted; the columns the window shows, or
    // all of them.
    static ReportStatement salesLinesStatement(const SalesFilter &f, bool allColumns = false);
    Rows salesLines(const SalesFilter &f);
    // How many lines the filters let through (asked before listing a long period).
    qint64 countSalesLines(const SalesFilter &f);
    // The same lines a page at a time: `limit` lines after the line whose salesLinesKeys() values are `after`
    // (empty: from the first), in the order of those keys.
    static QStringList salesLinesKeys(const SalesFilter &f);
    static ReportStatement salesLinesPageStatement(const SalesFilter &f, const QVariantList &after, int limit);
    Rows salesLinesPage(const SalesFilter &f, const QVariantList &after, int limit);
    // Line count, sums, orders and their satisfaction over every line the filters let through: the sums, then the
    // orders with their satisfaction.
    static ReportStatement salesTotalsStatement(const SalesFilter &f);
    static ReportStatement salesOrderCountsStatement(const SalesFilter &f);
    SalesTotals salesTotals(const SalesFilter &f);
    // One row per order (its order-level values, the order's total as 应付货款 and the summed commission).
    static ReportStatement salesOrdersStatement(const SalesFilter &f);
    Rows salesOrders(const SalesFilter &f);
    // The same rows a page at a time: the rows of the next `limit` orders after the order whose salesOrdersKeys()
    // values are `after` (empty: from the first), in the order of those keys; all rows of an order in one page.
    static QStringList salesOrdersKeys(const SalesFilter &f);
    static ReportStatement salesOrdersPageStatement(const SalesFilter &f, const QVariantList &after, int limit);
    Rows salesOrdersPage(const SalesFilter &f, const QVariantList &after, int limit);
    // The order page's 应收合计: every order's total once.
    static ReportStatement salesOrdersAmountStatement(const SalesFilter &f);
    Money salesOrdersAmount(const SalesFilter &f);
    // The orders of each satisfaction level, with `orders` the number of rows of the order page.
    static ReportStatement satisfactionStatement(const SalesFilter &f);
    SatisfactionRates satisfaction(const SalesFilter &f, int orders);
    // Writes the listed order lines (every column of the order rows but the last, as text) to a workbook.
    bool exportSalesLines(const QString &path, const SalesFilter &f, QString *error);
    // The order page's rows to a workbook, as the page lists them (its statement's columns, every order); the
    // figures as numbers. False with the reason when it cannot be written.
    bool exportSalesOrders(const QString &path, const SalesFilter &f, QString *error);
    // A delivery time (`送货时间`, minutes as a real number) as the operator reads it: "1分04秒",
    // "1小时05分00秒"; empty when there is none.
    static QString durationText(const QVariant &minutes);

    // Quantity per item and per category over from..to, largest first.
    static ReportStatement itemSummaryStatement(const QDate &from, const QDate &to);
    Rows itemSummary(const QDate &from, const QDate &to);
    static ReportStatement categorySummaryStatement(const QDate &from, const QDate &to);
    Rows categorySummary(const QDate &from, const QDate &to);

    // Orders paid by signing ("签单"), one row per order in number order, with the number of portions (份数).
    static ReportStatement signedBillsStatement(const SignedBillFilter &f);
    Rows signedBills(const SignedBillFilter &f);
    Rows orderLines(const QString &orderNumber);

    // Per worker: 总数量 and 总提成 (per item), or 次数 (distinct orders) and 提成总金额 (per trip).
    static ReportStatement commissionStatement(CommissionMode mode, const QDate &from, const QDate &to);
    Rows commission(CommissionMode mode, const QDate &from, const QDate &to, Money perTrip);
    CommissionDetail commissionDetail(const QString &worker, const QDate &from, const QDate &to, Money perTrip);

private:
    Db &m_db;
};

} // namespace verdalo
