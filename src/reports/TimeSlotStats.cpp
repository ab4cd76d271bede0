#include "reports/TimeSlotStats.h"

#include "core/BusinessDate.h"

namespace verdalo {
QString TimeSlotStats::slotTable(Kind kind)
{
    return kind == Kind::OrderTime ? QStringLiteral("点餐时间统计临时表") : QStringLiteral("送餐时间统计临时表");
}

QString TimeSlotStats::countStatement(Kind kind, const Filter &f, Params *params)
{
    // One statement per slot, each a range of the index on the time column (with the date, area and worker in
    // it too, so the count never reads the rows); "between" keeps both bounds, so a line on the boundary of two
    // slots counts in each.
    QString sql = kind == Kind::OrderTime
        ? QStringLiteral("select count(*) as cc from 产品销售开票 where 时间 between :sj1 and :sj2")
        : QStringLiteral("select count(*) as cc from 产品销售开票 where 送餐时间 between :sj1 and :sj2");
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
    Params p;
    const QString sql = countStatement(m_kind, f, &p);
    for (Slot &slot : out) {
        p.set(QStringLiteral("sj1"), slot.start);
        p.set(QStringLiteral("sj2"), slot.end);
        slot.count = m_main.scalar(sql, p).toLongLong();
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
