#pragma once

#include "core/Db.h"
#include "core/Money.h"
#include "customers/AccountService.h"

#include <QDate>
#include <QString>

#include <optional>

namespace verdalo {

// What the consumption query asks for; each filter only when set.
struct ConsumptionFilter
{
    std::optional<DateRange> dates; // 购物日期, both ends included
    std::optional<QString> name; // fragment of 客户姓名
    std::optional<QString> phone; // fragment of 电话
};

// Sum and average of the order totals a follow-up grid shows.
struct OrderTotals
{
    Money sum;
    Money average;
    int orders = 0;
};

// Read-only views that follow customers up: orders over a period, one customer's orders and recharges, and the
// customers who have not ordered for some days.
class FollowUpService
{
public:
    explicit FollowUpService(Db &main)
        : m_db(main)
    { }

    // One row per order: 单据编号, 购物日期, 时间, 客户编号, 客户姓名, 区域, 地址, 电话, 用户反馈, 应付货款 (the
    // order's discounted total), 提成 (summed over its lines).
    Rows consumption(const ConsumptionFilter &filter);
    // The customer's orders, the same columns; only those of the range when given.
    Rows customerOrders(qlonglong customerId, const std::optional<DateRange> &range);
    Rows customerRecharges(qlonglong customerId, const std::optional<DateRange> &range);
    static OrderTotals totals(const Rows &orders);

    // The date before which a last order counts as overdue: `days` before `today`.
    static QString overdueCutoff(const QDate &today, int days);
    // Customers whose last order is strictly before the cutoff; customers who never ordered are not listed.
    Rows overdue(const QDate &today, int days);
    bool anyOverdue(const QDate &today, int days);

private:
    Rows orders(const QString &conditions, const Params &params);

    Db &m_db;
};

} // namespace verdalo
