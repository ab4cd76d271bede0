#include "board/BoardService.h"

#include "core/BusinessDate.h"
#include "core/Money.h"

#include <algorithm>
#include <cmath>

namespace verdalo {
namespace {

// The period and filter conditions shared by the board's statements.
void addPeriod(QString &sql, Params &p, const BoardFilter &f, const QDate &businessDay)
{
    if (f.today) {
        sql += QStringLiteral(" where 购物日期=:rq");
        p.set(QStringLiteral("rq"), dateText(businessDay));
    } else {
        sql += QStringLiteral(" where 购物日期 between :rq1 and :rq2");
        p.set(QStringLiteral("rq1"), dateText(f.from));
        p.set(QStringLiteral("rq2"), dateText(f.to));
    }
}

void addFilters(QString &sql, Params &p, const BoardFilter &f, bool branch, bool status)
{
    if (branch && f.oneBranch) {
        sql += QStringLiteral(" and 小区域=:小区域");
        p.set(QStringLiteral("小区域"), f.branch);
    }
    if (status && f.status != OrderStatus::All) {
        const bool paid = f.status == OrderStatus::PaidNotDispatched || f.status == OrderStatus::Done;
        const bool dispatched = f.status == OrderStatus::DispatchedNotPaid || f.status == OrderStatus::Done;
        sql += QStringLiteral(" and 交款完毕=:wb1 and 发货完毕=:wb2");
        p.set(QStringLiteral("wb1"), paid);
        p.set(QStringLiteral("wb2"), dispatched);
    }
}

// Only these orders (the automatic refresh reading what changed); every number bound.
void addNumbers(QString &sql, Params &p, const QStringList *numbers)
{
    if (!numbers)
        return;
    QStringList marks;
    for (qsizetype i = 0; i < numbers->size(); ++i) {
        const QString name = QStringLiteral("dh%1").arg(i);
        marks.append(QLatin1Char(':') + name);
        p.set(name, numbers->at(i));
    }
    sql += marks.isEmpty() ? QStringLiteral(" and 1=0")
                           : QStringLiteral(" and 单据编号 in (%1)").arg(marks.join(QLatin1Char(',')));
}

} // namespace

BoardChanges::Result BoardChanges::look(Db &db, const QDate &businessDay)
{
    const BoardStatement st = BoardService::stampsStatement(businessDay);
    QHash<QString, qint64> ids;
    ids.reserve(m_ids.size() + 64);
    for (const Row &r : db.rows(st.sql, st.params)) {
        // An order whose rows disagree on the commission has a summary row per commission: the largest id
        // stands for all of them, as a refresh gives every one of them a new, larger id.
        qint64 &id = ids[r.value(0).toString()];
        id = std::max(id, r.value(1).toLongLong());
    }
    Result out;
    if (m_day != businessDay) {
        out.reload = true;
    } else {
        for (auto i = ids.cbegin(); i != ids.cend() && out.numbers.size() <= kMaxChanged; ++i) {
            const auto was = m_ids.constFind(i.key());
            if (was == m_ids.cend() || was.value() != i.value())
                out.numbers.append(i.key());
        }
        for (auto i = m_ids.cbegin(); i != m_ids.cend() && out.numbers.size() <= kMaxChanged; ++i) {
            if (!ids.contains(i.key()))
                out.numbers.append(i.key());
        }
        out.reload = out.numbers.size() > kMaxChanged;
    }
    if (out.reload)
        out.numbers.clear();
    m_day = businessDay;
    m_ids = std::move(ids);
    return out;
}

BoardStatement BoardService::stampsStatement(const QDate &businessDay)
{
    BoardStatement st;
    st.sql = QStringLiteral("select 单据编号,id from 订单汇总 where 购物日期=:rq");
    st.params.set(QStringLiteral("rq"), dateText(businessDay));
    return st;
}

BoardStatement BoardService::orderListStatement(const BoardFilter &f, const QDate &businessDay,
    const QString &commissionMode, bool withStatus, const QStringList *numbers)
{
    // Read from the order summary: one row per order instead of grouping every order row of the period. Its
    // rows are the groups this list has always shown (the order-level values), with the commission summed.
    static const QString kColumns
        = QStringLiteral("单据编号,配送工,客户编号,客户姓名,区域,地址,交款完毕,发货完毕,时间,电话,"
                         "折后金额 as 应付货款,送餐日期,送餐时间,购物日期,小区域,发货备注,录音文件,%1,"
                         "收款方式,手工编码");
    BoardStatement st;
    if (commissionMode == QStringLiteral("菜品")) {
        st.sql = QStringLiteral("select ") + kColumns.arg(QStringLiteral("提成合计 as 提成"))
            + QStringLiteral(" from 订单汇总");
        addPeriod(st.sql, st.params, f, businessDay);
        addFilters(st.sql, st.params, f, true, withStatus);
        addNumbers(st.sql, st.params, numbers);
        st.sql += QStringLiteral(" order by 单据编号");
        return st;
    }
    // "次数" shows one row's commission, so an order whose rows disagree on it shows one row per commission:
    // those few orders are grouped from their rows as before, all others come from the summary.
    QString mixed = QStringLiteral("select 单据编号 from 订单汇总");
    addPeriod(mixed, st.params, f, businessDay);
    mixed += QStringLiteral(" and not 提成统一");
    QString fromSummary
        = QStringLiteral("select ") + kColumns.arg(QStringLiteral("提成")) + QStringLiteral(" from 订单汇总");
    addPeriod(fromSummary, st.params, f, businessDay);
    addFilters(fromSummary, st.params, f, true, withStatus);
    addNumbers(fromSummary, st.params, numbers);
    QString fromRows
        = QStringLiteral("select ") + kColumns.arg(QStringLiteral("提成")) + QStringLiteral(" from 产品销售开票");
    addPeriod(fromRows, st.params, f, businessDay);
    addFilters(fromRows, st.params, f, true, withStatus);
    addNumbers(fromRows, st.params, numbers);
    st.sql = fromSummary + QStringLiteral(" and 单据编号 not in (") + mixed + QStringLiteral(") union all ") + fromRows
        + QStringLiteral(" and 单据编号 in (") + mixed
        + QStringLiteral(
            ") group by 单据编号,配送工,客户编号,客户姓名,区域,地址,交款完毕,发货完毕,时间,电话,送餐日期,送餐时间,"
            "购物日期,小区域,发货备注,录音文件,提成,折后金额,收款方式,手工编码 order by 单据编号");
    return st;
}

Rows BoardService::orderList(
    const BoardFilter &f, const QDate &businessDay, const QString &commissionMode, bool withStatus)
{
    const BoardStatement st = orderListStatement(f, businessDay, commissionMode, withStatus);
    return m_db.rows(st.sql, st.params);
}

Rows BoardService::orderLines(const QString &orderNumber)
{
    return m_db.rows(QStringLiteral("select * from 产品销售开票 where 单据编号=:单据编号 order by id"),
        { { QStringLiteral("单据编号"), orderNumber } });
}

BoardStatement BoardService::itemListStatement(
    const BoardFilter &f, const QDate &businessDay, bool withFilters, bool allColumns, const QStringList *numbers)
{
    BoardStatement st;
    st.sql = allColumns
        ? QStringLiteral("select * from 产品销售开票")
        : QStringLiteral("select id,单据编号,时间,客户编号,手工编码,客户姓名,产品名称,数量,单价,应付货款,送餐日期,"
                         "送餐时间,配送工,区域,地址,电话,发货备注 from 产品销售开票");
    BoardFilter period = f;
    if (!withFilters)
        period.today = true;
    addPeriod(st.sql, st.params, period, businessDay);
    addFilters(st.sql, st.params, f, withFilters, withFilters);
    addNumbers(st.sql, st.params, numbers);
    st.sql += QStringLiteral(" order by 时间, id");
    return st;
}

Rows BoardService::itemList(const BoardFilter &f, const QDate &businessDay, bool withFilters, bool allColumns)
{
    const BoardStatement st = itemListStatement(f, businessDay, withFilters, allColumns);
    return m_db.rows(st.sql, st.params);
}

BoardStatement BoardService::countersStatement(const QDate &businessDay, const QString &branch)
{
    // Counted over the order summary, whose rows carry every value these counts filter on: the same numbers
    // as counting the distinct orders among the day's rows, in one statement.
    BoardStatement st;
    const QString branchFilter = branch.isEmpty() ? QString() : QStringLiteral(" and 小区域=:小区域");
    // The orders are grouped in the order of the (day, number) index, each counted once for what any of its
    // rows says, instead of sorting the day's numbers once for every count.
    st.sql = QStringLiteral(
        "select count(*) as 单数,coalesce(sum(已发),0) as 已发货,coalesce(sum(未发),0) as 未发货,"
        "coalesce(sum(签),0) as 签单,"
        "(select sum(折后金额) from (select distinct 单据编号,折后金额 from 订单汇总 where 购物日期=:rq "
        "and 交款完毕=:是 and 收款方式<>:签单%1) a) as 收款 from (select 单据编号,"
        "max(case when 发货完毕=:是 then 1 else 0 end) as 已发,max(case when 发货完毕=:否 then 1 else 0 end) as 未发,"
        "max(case when 收款方式=:签单 then 1 else 0 end) as 签 from 订单汇总 where 购物日期=:rq%1 group by 单据编号) o")
                 .arg(branchFilter);
    st.params = Params { { QStringLiteral("rq"), dateText(businessDay) }, { QStringLiteral("是"), true },
        { QStringLiteral("否"), false }, { QStringLiteral("签单"), QStringLiteral("签单") } };
    if (!branch.isEmpty())
        st.params.set(QStringLiteral("小区域"), branch);
    return st;
}

TodayCounters BoardService::counters(const QDate &businessDay, const QString &branch)
{
    const BoardStatement st = countersStatement(businessDay, branch);
    return countersOf(m_db.first(st.sql, st.params));
}

TodayCounters BoardService::countersOf(const std::optional<Row> &row)
{
    TodayCounters c;
    if (!row)
        return c;
    c.orders = row->toInt(QStringLiteral("单数"));
    c.dispatched = row->toInt(QStringLiteral("已发货"));
    c.notDispatched = row->toInt(QStringLiteral("未发货"));
    c.credit = row->toInt(QStringLiteral("签单"));
    // Whole yuan, halves to the even number.
    const Money total = Money::fromVariant(row->value(QStringLiteral("收款")));
    const std::int64_t units = total.units();
    std::int64_t yuan = units / Money::kScale;
    const std::int64_t rest = units % Money::kScale;
    if (rest * 2 > Money::kScale || (rest * 2 == Money::kScale && yuan % 2 != 0))
        ++yuan;
    else if (rest * 2 < -Money::kScale || (rest * 2 == -Money::kScale && yuan % 2 != 0))
        --yuan;
    c.collected = yuan;
    return c;
}

Rows BoardService::salesChart(const QDate &day)
{
    return m_db.rows(
        QStringLiteral("select 产品名称,sum(数量) as 数量 from 产品销售开票 where 购物日期>=:sj1 and 购物日期<:sj2 "
                       "group by 产品名称 order by 产品名称"),
        { { QStringLiteral("sj1"), dateText(day) }, { QStringLiteral("sj2"), dateText(day.addDays(1)) } });
}

bool BoardService::consumeBranchSignal(const QString &branch)
{
    // One statement: of two workstations polling at once, only the one whose delete removed the row reloads.
    return m_db.exec(
               QStringLiteral("delete from 小区域订单 where 小区域=:小区域"), { { QStringLiteral("小区域"), branch } })
        > 0;
}

QString BoardService::countersText(int n, const char *unit)
{
    return QString::number(n) + QStringLiteral("  ") + QString::fromUtf8(unit);
}

} // namespace verdalo
