#pragma once

#include "core/Db.h"
#include "core/Money.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace verdalo {

// The catalogue's order in the order forms' item lists.
inline const QString kCatalogueOrder = QStringLiteral(" order by 排序编号 nulls first, id");

// One entry of an order form's item list.
struct ItemEntry
{
    qlonglong id = 0;
    QString name;
    Money price;
    double stock = 0;
    QString caption() const; // 名称-单价元
    // Kept with the form lists' catalogue, so that a form picks from it without asking the database.
    QString initials {}; // 拼音
    QString category {}; // 食物总类
    QString subcategory {}; // 菜品小类
};

// The lists an order form shows that change seldom, as a workstation keeps them.
struct FormLists
{
    QStringList workers;
    QStringList areas;
    QStringList customerTypes;
    QStringList tastes;
    QStringList categories; // in their order
    QString printStyle;
    std::vector<ItemEntry> catalogue; // every item in the item list's order, with the stock last read
    qlonglong version = -1; // the database's list version they were read at
};

// Keeps the form lists between forms. A form asks as it opens: while nothing changed that costs one round trip
// (the list version and the catalogue's stock, read together); when the version moved, the lists are read again
// in that same round trip's follow-up. A database without the version reads them every time.
//
// On the network edition the windows' background thread asks (current()), and a form opening takes what was read
// last (last()) at once, without a wait on the network; only one thread at a time calls current().
class FormListCache
{
public:
    std::shared_ptr<const FormLists> current(Db &db);
    // The lists read last; null before the first read.
    std::shared_ptr<const FormLists> last() const
    {
        const std::lock_guard lock(*m_guard);
        return m_lists;
    }
    void forget() { keep(nullptr); }

private:
    void keep(std::shared_ptr<FormLists> lists)
    {
        const std::lock_guard lock(*m_guard);
        m_lists = std::move(lists);
    }

    std::shared_ptr<FormLists> m_lists;
    std::optional<bool> m_versioned;
    std::shared_ptr<std::mutex> m_guard = std::make_shared<std::mutex>();
};

} // namespace verdalo
