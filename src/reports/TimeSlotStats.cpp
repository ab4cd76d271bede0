#include "reports/TimeSlotStats.h"

#include "core/BusinessDate.h"

#include <algorithm>

namespace verdalo {
namespace {

// Slots counted by one statement; a table of minute slots takes a few statements instead of one with thousands
// of values.
constexpr int kSlotsPerStatement = 100;

} // namespace

QString TimeSlotStats::slotTable(Kind kind)
{
    return kind == Kind::OrderTime ? QStringLiteral("点餐时间统计临时表") : QStringLiteral("送餐时间统计临时表");
}

QString TimeSlotStats::countStatement(Kind kind, const Filter &f, int slotCount, Params *params)
{
    const QString column = kind == Kind::OrderTime ? QStringLiteral("时间") : QStringLiteral("送餐时间");
    // Every slot in one pass over the lines; "between" keeps both bounds, so a line on the boundary of two
    // slots counts in each, as the statement per slot always counted it.
    QStringList sums;
    for (int i = 0; i < slotCount; ++i) {
        sums.append(
            QStringLiteral("sum(case when %1 between :a%2 and :b%2 then 1 else 0 end) as c%2").arg(column).arg(i));
    }
    QString sql
        = QStringLiteral("select ") + sums.join(QLatin1Char(',')) + QStringLiteral(" from 产品销售开票 where 1=1");
    if (f.byArea) {
        sql += QStringLiteral(" and 区域=:区域");
        params->set(QStringLiteral("区域"), f.area);
    }
    if (f.byDate) {
        sql += QStringLiteral(" and 购物日期 between :rq1 and :rq2");
        params->set(QStringLiteral("rq1"), dateText(f.from));
        params->set(QStringLiteral("rq2"), dateText(f.to));
    }
    if (kind == Kind::DeliveryTime && f.byWorker) {
        // No worker chosen: the lines that have none, whether stored empty or never filled.
        if (f.worker.isEmpty()) {
            sql += QStringLiteral(" and coalesce(配送工,'')=''");
        } else {
            sql += QStringLiteral(" and 配送工=:配送工");
            params->set(QStringLiteral("配送工"), f.worker);
        }
    }
    return sql;
}

std::vector<TimeSlotStats::Slot> TimeSlotStats::stored()
{
    std::vector<Slot> out;
    for (const Row &r : m_local.rows(
             QStringLiteral("select id,时间段1,时间段2,数量 from %1 order by 时间段1,id").arg(slotTable(m_kind)))) {
        out.push_back({ r.text(QStringLiteral("时间段1")), r.text(QStringLiteral("时间段2")),
            r.toLongLong(QStringLiteral("数量")) });
    }
    return out;
}

std::vector<TimeSlotStats::Slot> TimeSlotStats::count(const Filter &f)
{
    const Rows rows
        = m_local.rows(QStringLiteral("select id,时间段1,时间段2 from %1 order by 时间段1,id").arg(slotTable(m_kind)));
    std::vector<Slot> out;
    std::vector<qlonglong> ids;
    for (const Row &r : rows) {
        out.push_back({ r.text(QStringLiteral("时间段1")), r.text(QStringLiteral("时间段2")), 0 });
        ids.push_back(r.toLongLong(QStringLiteral("id")));
    }
    const int total = static_cast<int>(out.size());
    for (int start = 0; start < total; start += kSlotsPerStatement) {
        const int n = std::min(kSlotsPerStatement, total - start);
        Params p;
        const QString sql = countStatement(m_kind, f, n, &p);
        for (int i = 0; i < n; ++i) {
            p.set(QStringLiteral("a%1").arg(i), out[static_cast<size_t>(start + i)].start);
            p.set(QStringLiteral("b%1").arg(i), out[static_cast<size_t>(start + i)].end);
        }
        const std::optional<Row> row = m_main.first(sql, p);
        for (int i = 0; i < n && row; ++i)
            out[static_cast<size_t>(start + i)].count = row->toLongLong(QStringLiteral("c%1").arg(i));
    }
    // The counts are kept with the slots, all or none.
    Transaction tx(m_local);
    for (size_t i = 0; i < out.size(); ++i) {
        m_local.exec(QStringLiteral("update %1 set 数量=:数量 where id=:id").arg(slotTable(m_kind)),
            { { QStringLiteral("数量"), out[i].count }, { QStringLiteral("id"), ids[i] } });
    }
    tx.commit();
    return out;
}

} // namespace verdalo
