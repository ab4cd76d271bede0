#include "reports/ReportService.h"

#include "core/BusinessDate.h"
#include "core/KeysetPage.h"
#include "core/TextHelpers.h"
#include "spreadsheet/Spreadsheet.h"

#include <cmath>

namespace verdalo {
namespace {

void addDates(QString &sql, Params &p, const QDate &from, const QDate &to)
{
    sql += QStringLiteral(" and 购物日期 between :rq1 and :rq2");
    p.set(QStringLiteral("rq1"), dateText(from));
    p.set(QStringLiteral("rq2"), dateText(to));
}

// The order sales query's clauses in their fixed order; the satisfaction level only when asked for.
void addSalesFilters(QString &sql, Params &p, const SalesFilter &f, bool withSatisfaction)
{
    if (f.byDate)
        addDates(sql, p, f.from, f.to);
    if (f.byWorker) {
        // Within a period the worker is checked in the period's index, which holds the worker and every other
        // column the query reads: as a plain comparison the engine would take the worker's own index instead and
        // then read each of the worker's order rows (a year of a shop with one rider is a million rows).
        sql += f.byDate ? QStringLiteral(" and 配送工||''=:配送工") : QStringLiteral(" and 配送工=:配送工");
        p.set(QStringLiteral("配送工"), f.worker);
    }
    if (f.byArea) {
        sql += QStringLiteral(" and 区域=:区域");
        p.set(QStringLiteral("区域"), f.area);
    }
    if (withSatisfaction && f.bySatisfaction) {
        sql += QStringLiteral(" and 用户反馈=:用户反馈");
        p.set(QStringLiteral("用户反馈"), f.satisfaction);
    }
}

ReportStatement summaryStatement(const QString &column, const QDate &from, const QDate &to)
{
    ReportStatement st;
    st.sql = QStringLiteral("select %1,sum(数量) as 数量 from 产品销售开票 where 购物日期 between :sj1 and :sj2 "
                            "group by %1 order by 数量 desc,%1")
                 .arg(column);
    st.params = { { QStringLiteral("sj1"), dateText(from) }, { QStringLiteral("sj2"), dateText(to) } };
    return st;
}

QString cellText(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? S("是") : S("否");
    if (v.typeId() == QMetaType::Double)
        return shortDecimal(v.toDouble());
    return v.toString();
}

} // namespace

const std::array<QString, 3> &SatisfactionRates::levels()
{
    static const std::array<QString, 3> l { S("非常满意"), S("基本满意"), S("不满意") };
    return l;
}

QString SatisfactionRates::text() const
{
    if (orders <= 0)
        return S("没有符合条件的数据！！");
    QString out = S("满意程度：");
    for (size_t i = 0; i < counts.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(' ');
        out += levels()[i] + S("：") + QString::number(100.0 * counts[i] / orders, 'f', 2) + QLatin1Char('%');
    }
    return out;
}

CommissionMode commissionModeOf(const QString &setting)
{
    if (setting == S("菜品"))
        return CommissionMode::PerItem;
    if (setting == S("次数"))
        return CommissionMode::PerTrip;
    return CommissionMode::None;
}

QStringList ReportService::workers()
{
    return m_db.column(
        QStringLiteral("select 姓名 from 员工列表 where 姓名 is not null group by 姓名 order by min(id)"));
}

QStringList ReportService::areas()
{
    return m_db.column(QStringLiteral("select 区域 from 区域 where 区域 is not null group by 区域 order by 区域"));
}

ReportStatement ReportService::salesLinesStatement(const SalesFilter &f, bool allColumns)
{
    // The window lists the columns it shows; a year of lines is a million rows, and every further column is a
    // million more values to read and hold. The export streams every column instead.
    ReportStatement st;
    st.sql = allColumns ? QStringLiteral("select * from 产品销售开票 where 1=1")
                        : QStringLiteral("select id,单据编号,购物日期,时间,客户姓名,区域,送货时间,产品名称,数量,单价,"
                                         "应付货款,配送工,提成,地址,电话,用户反馈 from 产品销售开票 where 1=1");
    addSalesFilters(st.sql, st.params, f, true);
    return st;
}

Rows ReportService::salesLines(const SalesFilter &f)
{
    const ReportStatement st = salesLinesStatement(f);
    return m_db.rows(st.sql, st.params);
}

qint64 ReportService::countSalesLines(const SalesFilter &f)
{
    QString sql = QStringLiteral("select count(*) from 产品销售开票 where 1=1");
    Params p;
    addSalesFilters(sql, p, f, true);
    return m_db.scalar(sql, p).toLongLong();
}

QStringList ReportService::salesLinesKeys(const SalesFilter &f)
{
    // Within a period: by day, a day's orders by number, an order's lines as they were written; one index serves
    // the range and the order at once. Without a period: by line alone, so that a line missing its date or its
    // number is listed too.
    if (f.byDate)
        return { QStringLiteral("购物日期"), QStringLiteral("单据编号"), QStringLiteral("id") };
    return { QStringLiteral("id") };
}

ReportStatement ReportService::salesLinesPageStatement(const SalesFilter &f, const QVariantList &after, int limit)
{
    ReportStatement st = salesLinesStatement(f);
    appendKeysetPage(st.sql, st.params, salesLinesKeys(f), after, limit);
    return st;
}

Rows ReportService::salesLinesPage(const SalesFilter &f, const QVariantList &after, int limit)
{
    const ReportStatement st = salesLinesPageStatement(f, after, limit);
    return m_db.rows(st.sql, st.params);
}

// Both statements read one index over the period (it holds every column they read), so a year is a range of one
// index and never the rows themselves. They are two because together they cost more than apart: the server sums
// a million lines in parallel, but not while it also groups them by order.
ReportStatement ReportService::salesTotalsStatement(const SalesFilter &f)
{
    ReportStatement st;
    st.sql = QStringLiteral("select count(*) as 行数,sum(数量) as 数量,sum(应付货款) as 应付货款,sum(提成) as 提成 "
                            "from 产品销售开票 where 1=1");
    addSalesFilters(st.sql, st.params, f, true);
    return st;
}

ReportStatement ReportService::salesOrderCountsStatement(const SalesFilter &f)
{
    // An order is what the order page shows as one row: the order page groups by the values an order's lines
    // share, the day and the number among them. A level counts the orders with a line of it; with the
    // satisfaction filter ticked only that level's lines are left, so the other two count nothing.
    ReportStatement st;
    QString levels;
    QString perOrder;
    for (size_t i = 0; i < SatisfactionRates::levels().size(); ++i) {
        levels += QStringLiteral(",sum(l%1) as cc%1").arg(i + 1);
        perOrder += QStringLiteral(",max(case when 用户反馈=:L%1 then 1 else 0 end) as l%1").arg(i + 1);
        st.params.set(QStringLiteral("L%1").arg(i + 1), SatisfactionRates::levels()[i]);
    }
    st.sql = QStringLiteral("select count(*) as 订单数%1 from (select 单据编号%2 from 产品销售开票 where 1=1")
                 .arg(levels, perOrder);
    addSalesFilters(st.sql, st.params, f, true);
    st.sql += QStringLiteral(" group by 购物日期,单据编号) a");
    return st;
}

SalesTotals ReportService::salesTotals(const SalesFilter &f)
{
    SalesTotals t;
    const ReportStatement sums = salesTotalsStatement(f);
    if (const std::optional<Row> r = m_db.first(sums.sql, sums.params)) {
        t.lines = r->toLongLong(QStringLiteral("行数"));
        t.quantity = r->money(QStringLiteral("数量"));
        t.amount = r->money(QStringLiteral("应付货款"));
        t.commission = r->money(QStringLiteral("提成"));
    }
    const ReportStatement orders = salesOrderCountsStatement(f);
    if (const std::optional<Row> r = m_db.first(orders.sql, orders.params)) {
        t.rates.orders = r->toInt(QStringLiteral("订单数"));
        for (size_t i = 0; i < t.rates.counts.size(); ++i)
            t.rates.counts[i] = r->toInt(QStringLiteral("cc%1").arg(i + 1));
    }
    return t;
}

ReportStatement ReportService::salesOrdersStatement(const SalesFilter &f)
{
    ReportStatement st;
    st.sql = QStringLiteral("select 用户反馈,单据编号,购物日期,时间,客户姓名,区域,配送工,地址,送货时间,电话,"
                            "折后金额 as 应付货款,sum(提成) as 提成 from 产品销售开票 where 1=1");
    addSalesFilters(st.sql, st.params, f, true);
    st.sql
        += QStringLiteral(" group by 单据编号,购物日期,时间,客户姓名,区域,配送工,地址,电话,用户反馈,送货时间,折后金额 "
                          "order by 单据编号");
    return st;
}

Rows ReportService::salesOrders(const SalesFilter &f)
{
    const ReportStatement st = salesOrdersStatement(f);
    return m_db.rows(st.sql, st.params);
}

QStringList ReportService::salesOrdersKeys(const SalesFilter &f)
{
    // As the lines: by day and number within a period (the same index), by number alone without one.
    if (f.byDate)
        return { QStringLiteral("购物日期"), QStringLiteral("单据编号") };
    return { QStringLiteral("单据编号") };
}

ReportStatement ReportService::salesOrdersPageStatement(const SalesFilter &f, const QVariantList &after, int limit)
{
    // The page's orders first, as a range of the index that stops after `limit` of them; then their rows grouped
    // as the order page groups them (an order whose lines disagree on a shared value shows twice, in one page).
    const QStringList keys = salesOrdersKeys(f);
    ReportStatement st;
    st.sql = QStringLiteral("select 用户反馈,单据编号,购物日期,时间,客户姓名,区域,配送工,地址,送货时间,电话,"
                            "折后金额 as 应付货款,sum(提成) as 提成 from 产品销售开票 where 1=1");
    addSalesFilters(st.sql, st.params, f, true);
    QString orders = QStringLiteral("select 单据编号 from 产品销售开票 where 1=1");
    addSalesFilters(orders, st.params, f, true);
    appendKeysetPage(orders, st.params, keys, after, limit, true);
    st.sql += QStringLiteral(" and 单据编号 in (%1)").arg(orders);
    st.sql
        += QStringLiteral(" group by 单据编号,购物日期,时间,客户姓名,区域,配送工,地址,电话,用户反馈,送货时间,折后金额 "
                          "order by %1")
               .arg(keys.join(QLatin1Char(',')));
    return st;
}

Rows ReportService::salesOrdersPage(const SalesFilter &f, const QVariantList &after, int limit)
{
    const ReportStatement st = salesOrdersPageStatement(f, after, limit);
    return m_db.rows(st.sql, st.params);
}

ReportStatement ReportService::salesOrdersAmountStatement(const SalesFilter &f)
{
    // Every line repeats its order's total: one per order, as the order page shows it.
    ReportStatement st;
    st.sql = QStringLiteral("select sum(t) from (select max(折后金额) as t from 产品销售开票 where 1=1");
    addSalesFilters(st.sql, st.params, f, true);
    st.sql += QStringLiteral(" group by 购物日期,单据编号) a");
    return st;
}

Money ReportService::salesOrdersAmount(const SalesFilter &f)
{
    const ReportStatement st = salesOrdersAmountStatement(f);
    return Money::fromVariant(m_db.scalar(st.sql, st.params));
}

ReportStatement ReportService::satisfactionStatement(const SalesFilter &f)
{
    // One pass for the three levels: the orders whose rows carry each level. A chosen level narrows the rows to
    // that level, so the other two count nothing.
    ReportStatement st;
    st.sql = QStringLiteral("select 用户反馈,count(distinct 单据编号) as cc from 产品销售开票 where 1=1");
    addSalesFilters(st.sql, st.params, f, false);
    if (f.bySatisfaction) {
        st.sql += QStringLiteral(" and 用户反馈=:用户反馈1");
        st.params.set(QStringLiteral("用户反馈1"), f.satisfaction);
    }
    st.sql += QStringLiteral(" and 用户反馈 in (:L1,:L2,:L3) group by 用户反馈");
    for (size_t i = 0; i < SatisfactionRates::levels().size(); ++i)
        st.params.set(QStringLiteral("L%1").arg(i + 1), SatisfactionRates::levels()[i]);
    return st;
}

SatisfactionRates ReportService::satisfaction(const SalesFilter &f, int orders)
{
    SatisfactionRates r;
    r.orders = orders;
    const ReportStatement st = satisfactionStatement(f);
    for (const Row &row : m_db.rows(st.sql, st.params)) {
        const QString level = row.text(QStringLiteral("用户反馈"));
        for (size_t i = 0; i < r.counts.size(); ++i) {
            if (SatisfactionRates::levels()[i] == level)
                r.counts[i] = row.toInt(QStringLiteral("cc"));
        }
    }
    return r;
}

bool ReportService::exportSalesLines(const QString &path, const SalesFilter &f, QString *error)
{
    const ReportStatement st = salesLinesStatement(f, true);
    QStringList columns = m_db.columnsOf(st.sql + QStringLiteral(" and 1=0"), st.params);
    if (!columns.isEmpty())
        columns.removeLast();
    XlsxWriter out;
    if (!out.open(path, S("菜品统计"), error))
        return false;
    out.addRow(columns);
    try {
        // Row by row: a year of lines never sits in memory twice.
        m_db.each(st.sql, st.params, [&](const Row &r) {
            QStringList cells;
            cells.reserve(columns.size());
            for (qsizetype i = 0; i < columns.size(); ++i)
                cells.append(cellText(r.value(i)));
            out.addRow(cells);
        });
    } catch (const DbError &e) {
        QString ignored;
        out.close(&ignored);
        *error = e.message();
        return false;
    }
    return out.close(error);
}

bool ReportService::exportSalesOrders(const QString &path, const SalesFilter &f, QString *error)
{
    const ReportStatement st = salesOrdersStatement(f);
    const QStringList columns = m_db.columnsOf(S("select * from (%1) a where 1=0").arg(st.sql), st.params);
    XlsxWriter out;
    if (!out.open(path, S("订单统计"), error))
        return false;
    out.addRow(columns);
    const QStringList figures { S("应付货款"), S("提成"), S("送货时间") };
    try {
        m_db.each(st.sql, st.params, [&](const Row &r) {
            QVariantList cells;
            cells.reserve(columns.size());
            for (qsizetype i = 0; i < columns.size(); ++i) {
                const QVariant v = r.value(i);
                if (figures.contains(columns.at(i)))
                    cells.append(v.isNull() ? QVariant() : QVariant(v.toDouble()));
                else
                    cells.append(cellText(v));
            }
            out.addCells(cells);
        });
    } catch (const DbError &e) {
        QString ignored;
        out.close(&ignored);
        *error = e.message();
        return false;
    }
    return out.close(error);
}

QString ReportService::durationText(const QVariant &minutes)
{
    if (minutes.isNull() || minutes.toString().trimmed().isEmpty())
        return {};
    bool ok = false;
    const double value = minutes.toDouble(&ok);
    if (!ok)
        return minutes.toString();
    const qint64 all = qRound64(std::abs(value) * 60);
    const qint64 hours = all / 3600;
    const qint64 mins = all % 3600 / 60;
    const qint64 secs = all % 60;
    const QString sign = value < 0 && all > 0 ? S("-") : QString();
    const auto two = [](qint64 n) {
        return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
    };
    if (hours > 0)
        return sign + S("%1小时%2分%3秒").arg(hours).arg(two(mins), two(secs));
    return sign + S("%1分%2秒").arg(mins).arg(two(secs));
}

ReportStatement ReportService::itemSummaryStatement(const QDate &from, const QDate &to)
{
    return summaryStatement(QStringLiteral("产品名称"), from, to);
}

Rows ReportService::itemSummary(const QDate &from, const QDate &to)
{
    const ReportStatement st = itemSummaryStatement(from, to);
    return m_db.rows(st.sql, st.params);
}

ReportStatement ReportService::categorySummaryStatement(const QDate &from, const QDate &to)
{
    return summaryStatement(QStringLiteral("菜品种类"), from, to);
}

Rows ReportService::categorySummary(const QDate &from, const QDate &to)
{
    const ReportStatement st = categorySummaryStatement(from, to);
    return m_db.rows(st.sql, st.params);
}

ReportStatement ReportService::signedBillsStatement(const SignedBillFilter &f)
{
    ReportStatement st;
    // One row per order: the commission is a value of each line, so it is summed like the portions, never grouped
    // by (lines of different commission would each carry the whole order's total).
    st.sql = QStringLiteral("select 单据编号,配送工,客户编号,客户姓名,区域,地址,交款完毕,发货完毕,时间,电话,"
                            "折后金额 as 应付货款,送餐日期,送餐时间,购物日期,小区域,发货备注,录音文件,"
                            "sum(提成) as 提成,sum(数量) as 份数 from 产品销售开票 where 收款方式=:收款方式");
    st.params.set(QStringLiteral("收款方式"), S("签单"));
    if (f.byDate)
        addDates(st.sql, st.params, f.from, f.to);
    if (f.byName) {
        st.sql += QStringLiteral(" and 客户姓名 like :客户姓名");
        st.params.set(QStringLiteral("客户姓名"), QLatin1Char('%') + f.name + QLatin1Char('%'));
    }
    st.sql
        += QStringLiteral(" group by 单据编号,配送工,客户编号,客户姓名,区域,地址,交款完毕,发货完毕,时间,电话,送餐日期,"
                          "送餐时间,购物日期,小区域,发货备注,录音文件,折后金额 order by 单据编号");
    return st;
}

Rows ReportService::signedBills(const SignedBillFilter &f)
{
    const ReportStatement st = signedBillsStatement(f);
    return m_db.rows(st.sql, st.params);
}

Rows ReportService::orderLines(const QString &orderNumber)
{
    return m_db.rows(QStringLiteral("select * from 产品销售开票 where 单据编号=:单据编号 order by id"),
        { { QStringLiteral("单据编号"), orderNumber } });
}

ReportStatement ReportService::commissionStatement(CommissionMode mode, const QDate &from, const QDate &to)
{
    ReportStatement st;
    st.params = { { QStringLiteral("rq1"), dateText(from) }, { QStringLiteral("rq2"), dateText(to) } };
    if (mode == CommissionMode::PerItem) {
        st.sql = QStringLiteral("select 配送工,sum(数量) as 总数量,sum(提成) as 总提成 from 产品销售开票 "
                                "where 购物日期 between :rq1 and :rq2 group by 配送工 order by 配送工");
    } else if (mode == CommissionMode::PerTrip) {
        // A trip is an order: its five lines are one delivery.
        // Counted over the order summary, one row per order instead of one per line: the same distinct
        // orders per worker, a third of the rows to read.
        st.sql = QStringLiteral("select 配送工,count(distinct 单据编号) as cc from 订单汇总 "
                                "where 购物日期 between :rq1 and :rq2 group by 配送工 order by 配送工");
    }
    return st;
}

Rows ReportService::commission(CommissionMode mode, const QDate &from, const QDate &to, Money perTrip)
{
    const ReportStatement st = commissionStatement(mode, from, to);
    if (st.sql.isEmpty())
        return {};
    Rows rows = m_db.rows(st.sql, st.params);
    if (mode != CommissionMode::PerTrip)
        return rows;
    // The amount per trip is multiplied here, exactly, rather than written into the statement's text.
    Rows out;
    out.reserve(rows.size());
    const auto columns = std::make_shared<const QStringList>(
        QStringList { QStringLiteral("配送工"), QStringLiteral("cc"), QStringLiteral("dd") });
    for (const Row &r : rows) {
        const int trips = r.toInt(QStringLiteral("cc"));
        out.emplace_back(columns,
            QVariantList { r.value(QStringLiteral("配送工")), trips,
                perTrip.times(Money::fromUnits(trips * Money::kScale)).toVariant() });
    }
    return out;
}

CommissionDetail ReportService::commissionDetail(
    const QString &worker, const QDate &from, const QDate &to, Money perTrip)
{
    const Params p { { QStringLiteral("rq1"), dateText(from) }, { QStringLiteral("rq2"), dateText(to) },
        { QStringLiteral("psg"), worker } };
    CommissionDetail d;
    // The columns the detail shows: a worker's year is tens of thousands of lines.
    d.lines = m_db.rows(
        QStringLiteral("select id,单据编号,购物日期,产品名称,数量,单价,应付货款,客户姓名,提成 from 产品销售开票 "
                       "where 购物日期 between :rq1 and :rq2 and 配送工=:psg order by 单据编号,id"),
        p);
    d.trips = m_db.scalar(QStringLiteral("select count(distinct 单据编号) from 订单汇总 "
                                         "where 购物日期 between :rq1 and :rq2 and 配送工=:psg"),
                      p)
                  .toInt();
    d.tripCommission = perTrip.times(Money::fromUnits(static_cast<std::int64_t>(d.trips) * Money::kScale));
    return d;
}

} // namespace verdalo
