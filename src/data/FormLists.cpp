#include "data/FormLists.h"

#include <QHash>

namespace verdalo {

QString ItemEntry::caption() const
{
    return name + QLatin1Char('-') + shortMoney(price) + QStringLiteral("元");
}

std::shared_ptr<const FormLists> FormListCache::current(Db &db)
{
    if (!m_versioned)
        m_versioned = db.tableExists(QStringLiteral("数据版本"));
    const auto addLists = [](Db::Batch &b) {
        b.add(QStringLiteral("select 姓名 from 员工列表 order by id"));
        b.add(QStringLiteral("select 区域 from 区域 order by 区域"));
        b.add(QStringLiteral("select 客户类型 from 客户类型 order by 客户类型"));
        b.add(QStringLiteral("select 口味 from 口味 order by id"));
        b.add(QStringLiteral("select 种类 from 种类 order by 排序编号 nulls first, 编号"));
        b.add(QStringLiteral("select 打印样式 from 店名"));
        return b.add(
            QStringLiteral("select id,名称,单价,当前库存,拼音,食物总类,菜品小类 from 菜单表") + kCatalogueOrder);
    };
    const auto texts = [](const Rows &rows) {
        QStringList out;
        for (const Row &r : rows)
            out.append(r.value(0).toString());
        return out;
    };
    const auto readLists = [&](const Db::Batch &b, int first, qlonglong version) {
        auto lists = std::make_shared<FormLists>();
        lists->workers = texts(b.rows(first));
        lists->areas = texts(b.rows(first + 1));
        lists->customerTypes = texts(b.rows(first + 2));
        lists->tastes = texts(b.rows(first + 3));
        lists->categories = texts(b.rows(first + 4));
        lists->printStyle = b.rows(first + 5).empty() ? QString() : b.rows(first + 5).front().value(0).toString();
        for (const Row &r : b.rows(first + 6))
            lists->catalogue.push_back({ r.toLongLong(QStringLiteral("id")), r.text(QStringLiteral("名称")),
                r.money(QStringLiteral("单价")), r.toDouble(QStringLiteral("当前库存")), r.text(QStringLiteral("拼音")),
                r.text(QStringLiteral("食物总类")), r.text(QStringLiteral("菜品小类")) });
        lists->version = version;
        return lists;
    };

    Db::Batch b(db);
    const int version = *m_versioned ? b.add(QStringLiteral("select 版本 from 数据版本 where 名称='清单'")) : -1;
    // Kept lists: only the stock, which every order changes. None yet: everything in the same round trip.
    const int stock = m_lists ? b.add(QStringLiteral("select id,当前库存 from 菜单表")) : -1;
    const int first = m_lists ? -1 : addLists(b) - 6;
    try {
        b.run();
    } catch (const DbError &) {
        if (!*m_versioned)
            throw;
        // The version cannot be read (gone with a restore of an older copy, or not readable by this role): from
        // now on the lists are read for every form, as without a version.
        m_versioned = false;
        keep(nullptr);
        return current(db);
    }
    const qlonglong now = version >= 0 && !b.rows(version).empty() ? b.rows(version).front().value(0).toLongLong() : -1;
    if (!m_lists) {
        keep(readLists(b, first, now));
        return m_lists;
    }
    if (now < 0 || now != m_lists->version) {
        Db::Batch again(db);
        addLists(again);
        again.run();
        keep(readLists(again, 0, now));
        return m_lists;
    }
    // The same lists with the stock as it is now, in a copy: a form still showing the last ones keeps them.
    auto fresh = std::make_shared<FormLists>(*m_lists);
    QHash<qlonglong, double> current;
    for (const Row &r : b.rows(stock))
        current.insert(r.value(0).toLongLong(), r.value(1).toDouble());
    for (ItemEntry &e : fresh->catalogue)
        e.stock = current.value(e.id, e.stock);
    keep(fresh);
    return m_lists;
}

} // namespace verdalo
