/*
 * Reads the follow-up views from the database. Every order query goes through orders(), which
 * turns the invoice lines of 产品销售开票 into one row per order; consumption() and customerOrders()
 * only build the " and …" conditions and values that orders() appends after "where 1=1". Recharges
 * and overdue customers are separate queries, and totals() sums rows that orders() returned.
 */
#include "customers/FollowUpService.h"

#include "core/TextHelpers.h"

namespace verdalo {
namespace {

QString like(const QString &text)
{
    // Wraps the text, as typed, in "%" on both sides for a substring match.
    return QLatin1Char('%') + text + QLatin1Char('%');
}

} // namespace

// Grouping by every selected column except 提成 makes each order's lines one row, with 提成 summed
// across them. Conditions must begin with " and" because they follow "where 1=1", and their
// placeholders must match the keys in params.
Rows FollowUpService::orders(const QString &conditions, const Params &params)
{
    return m_db.rows(S("select 客户编号,用户反馈,单据编号,购物日期,时间,客户姓名,区域,地址,电话,折后金额 as 应付货款,"
                       "sum(提成) as 提成 from 产品销售开票 where 1=1")
            + conditions
            + S(" group by 单据编号,购物日期,时间,客户姓名,区域,地址,电话,用户反馈,客户编号,折后金额"
                " order by 购物日期,时间,单据编号"),
        params);
}

Rows FollowUpService::consumption(const ConsumptionFilter &filter)
{
    QString sql;
    Params p;
    if (filter.dates) {
        sql += S(" and 购物日期 between :rq1 and :rq2");
        p.set(S("rq1"), filter.dates->from);
        p.set(S("rq2"), filter.dates->to);
    }
    if (filter.name) {
        sql += S(" and 客户姓名 like :客户姓名");
        p.set(S("客户姓名"), like(*filter.name));
    }
    if (filter.phone) {
        sql += S(" and 电话 like :电话");
        p.set(S("电话"), like(*filter.phone));
    }
    return orders(sql, p);
}

Rows FollowUpService::customerOrders(qlonglong customerId, const std::optional<DateRange> &range)
{
    QString sql = S(" and 客户编号=:客户编号");
    Params p { { S("客户编号"), QString::number(customerId) } };
    if (range) {
        sql += S(" and 购物日期 between :rq1 and :rq2");
        p.set(S("rq1"), range->from);
        p.set(S("rq2"), range->to);
    }
    return orders(sql, p);
}

Rows FollowUpService::customerRecharges(qlonglong customerId, const std::optional<DateRange> &range)
{
    // The whole last day counts: recharge times carry the time of day.
    QString sql = S("select * from 充值记录 where 客户编号=:客户编号");
    Params p { { S("客户编号"), QString::number(customerId) } };
    if (range) {
        // With `to` on day D, sj2 is day D+1 and the test is strictly below it, so any time of day
        // on D falls inside.
        sql += S(" and 充值时间>=:sj1 and 充值时间<:sj2");
        p.set(S("sj1"), range->from);
        p.set(S("sj2"),
            QDate::fromString(range->to, QStringLiteral("yyyy-MM-dd"))
                .addDays(1)
                .toString(QStringLiteral("yyyy-MM-dd")));
    }
    return m_db.rows(sql + S(" order by 充值时间,id"), p);
}

OrderTotals FollowUpService::totals(const Rows &orders)
{
    OrderTotals t;
    for (const Row &r : orders)
        t.sum += r.money(S("应付货款"));
    t.orders = static_cast<int>(orders.size());
    // With no orders the division is skipped and average keeps its default. Three orders of 10, 20
    // and 30 give sum 60 and average 20.
    if (t.orders > 0)
        t.average = t.sum.dividedBy(t.orders);
    return t;
}

QString FollowUpService::overdueCutoff(const QDate &today, int days)
{
    // With days 30 this is the day 30 days before today, formatted as yyyy-MM-dd for the
    // comparison in overdue() and anyOverdue().
    return today.addDays(-days).toString(QStringLiteral("yyyy-MM-dd"));
}

Rows FollowUpService::overdue(const QDate &today, int days)
{
    return m_db.rows(S("select * from 客户资料 where 最后订菜时间<:最后订菜时间 order by 最后订菜时间,id"),
        { { S("最后订菜时间"), overdueCutoff(today, days) } });
}

bool FollowUpService::anyOverdue(const QDate &today, int days)
{
    // Uses the same condition as overdue(), but limit 1 stops at the first match.
    return m_db
        .first(S("select id from 客户资料 where 最后订菜时间<:最后订菜时间 limit 1"),
            { { S("最后订菜时间"), overdueCutoff(today, days) } })
        .has_value();
}

} // namespace verdalo
