/*
 * Keeps the reference lists in the main database through m_db, with one SQL statement per call
 * except for moves and the duplicate-checked adds. Methods that return an id or nothing check text
 * lengths with schema::requireFits. Methods that return a QString check for blank input, length
 * (via schema::tooLong) and duplicates, and hand the first refusal text back for the dialog to
 * show; an empty text means done. In those adds, the duplicate check and the insert run in one
 * Transaction, and a refusal returns before commit.
 */
#include "catalogue/ReferenceLists.h"

#include "data/Schema.h"

#include <algorithm>

namespace verdalo {

Rows ReferenceLists::categories()
{
    // Categories without a sort number come first. 编号 breaks ties, so unnumbered categories list
    // in creation order.
    return m_db.rows(QStringLiteral("select * from 种类 order by 排序编号 nulls first, 编号"));
}

qlonglong ReferenceLists::addCategory(const QString &name)
{
    schema::requireFits(QStringLiteral("种类"), { { QStringLiteral("种类"), QStringLiteral("种类"), name } });
    // A new category has no sort number yet: it lists first until it is moved or the start-up repair numbers it.
    return m_db
        .scalar(QStringLiteral("insert into 种类 (种类) values (:种类) returning 编号"),
            { { QStringLiteral("种类"), name } })
        .toLongLong();
}

void ReferenceLists::renameCategory(qlonglong number, const QString &name)
{
    schema::requireFits(QStringLiteral("种类"), { { QStringLiteral("种类"), QStringLiteral("种类"), name } });
    m_db.exec(QStringLiteral("update 种类 set 种类=:种类 where 编号=:编号"),
        { { QStringLiteral("种类"), name }, { QStringLiteral("编号"), number } });
}

void ReferenceLists::deleteCategory(qlonglong number)
{
    m_db.exec(QStringLiteral("delete from 种类 where 编号=:编号"), { { QStringLiteral("编号"), number } });
}

QString ReferenceLists::moveCategory(qlonglong number, const std::vector<qlonglong> &listed, bool up)
{
    // The neighbour comes from listed, the order the caller shows, not from the table. An id
    // missing from listed gets the same refusal as one already at the edge.
    const auto at = std::find(listed.begin(), listed.end(), number);
    if (at == listed.end() || (up && at == listed.begin()) || (!up && at + 1 == listed.end()))
        return up ? QStringLiteral("已经是最上层了") : QStringLiteral("已经是最底层了");
    // With listed {7, 3, 9}, number 3 and up, this picks 7: 3 takes 7's sort number and 7 takes
    // 3's, all within one transaction.
    const qlonglong neighbour = up ? *(at - 1) : *(at + 1);
    Transaction tx(m_db);
    const auto sortOf = [this](qlonglong n) {
        return m_db.scalar(
            QStringLiteral("select 排序编号 from 种类 where 编号=:编号"), { { QStringLiteral("编号"), n } });
    };
    // Both values are read before either update, because the first update overwrites the number
    // the second one needs.
    const QVariant mine = sortOf(number);
    const QVariant theirs = sortOf(neighbour);
    const auto set = QStringLiteral("update 种类 set 排序编号=:排序编号 where 编号=:编号");
    m_db.exec(set, { { QStringLiteral("排序编号"), theirs }, { QStringLiteral("编号"), number } });
    m_db.exec(set, { { QStringLiteral("排序编号"), mine }, { QStringLiteral("编号"), neighbour } });
    tx.commit();
    return {};
}

Rows ReferenceLists::subcategories()
{
    return m_db.rows(QStringLiteral("select * from 菜品小类 order by id"));
}

qlonglong ReferenceLists::addSubcategory(const QString &category, const QString &name)
{
    // Category and name are each checked against their own column; updateSubcategory repeats the
    // same check.
    schema::requireFits(QStringLiteral("菜品小类"),
        { { QStringLiteral("种类"), QStringLiteral("种类"), category },
            { QStringLiteral("小类名称"), QStringLiteral("小类"), name } });
    return m_db
        .scalar(QStringLiteral("insert into 菜品小类 (种类, 小类名称) values (:种类, :小类名称) returning id"),
            { { QStringLiteral("种类"), category }, { QStringLiteral("小类名称"), name } })
        .toLongLong();
}

void ReferenceLists::updateSubcategory(qlonglong id, const QString &category, const QString &name)
{
    schema::requireFits(QStringLiteral("菜品小类"),
        { { QStringLiteral("种类"), QStringLiteral("种类"), category },
            { QStringLiteral("小类名称"), QStringLiteral("小类"), name } });
    m_db.exec(QStringLiteral("update 菜品小类 set 种类=:种类, 小类名称=:小类名称 where id=:id"),
        { { QStringLiteral("种类"), category }, { QStringLiteral("小类名称"), name }, { QStringLiteral("id"), id } });
}

void ReferenceLists::deleteSubcategory(qlonglong id)
{
    m_db.exec(QStringLiteral("delete from 菜品小类 where id=:id"), { { QStringLiteral("id"), id } });
}

Rows ReferenceLists::tastes()
{
    return m_db.rows(QStringLiteral("select * from 口味 order by id"));
}

qlonglong ReferenceLists::addTaste(const QString &text)
{
    schema::requireFits(QStringLiteral("口味"), { { QStringLiteral("口味"), QStringLiteral("特殊要求"), text } });
    return m_db
        .scalar(
            QStringLiteral("insert into 口味 (口味) values (:口味) returning id"), { { QStringLiteral("口味"), text } })
        .toLongLong();
}

void ReferenceLists::updateTaste(qlonglong id, const QString &text)
{
    schema::requireFits(QStringLiteral("口味"), { { QStringLiteral("口味"), QStringLiteral("特殊要求"), text } });
    m_db.exec(QStringLiteral("update 口味 set 口味=:口味 where id=:id"),
        { { QStringLiteral("口味"), text }, { QStringLiteral("id"), id } });
}

void ReferenceLists::deleteTaste(qlonglong id)
{
    m_db.exec(QStringLiteral("delete from 口味 where id=:id"), { { QStringLiteral("id"), id } });
}

Rows ReferenceLists::areas()
{
    return m_db.rows(QStringLiteral("select * from 区域 order by 区域"));
}

QString ReferenceLists::addArea(const QString &name)
{
    // Checks run in order: blank name, then length, then duplicate, so a blank name never reaches
    // the database.
    if (name.trimmed().isEmpty())
        return QStringLiteral("请输入添加的部门信息");
    if (const QString refusal
        = schema::tooLong(QStringLiteral("区域"), { { QStringLiteral("区域"), QStringLiteral("大区名称"), name } });
        !refusal.isEmpty())
        return refusal;
    Transaction tx(m_db);
    if (m_db.first(QStringLiteral("select * from 区域 where 区域=:区域"), { { QStringLiteral("区域"), name } }))
        return QStringLiteral("已有重复记录！！");
    m_db.exec(QStringLiteral("insert into 区域 (区域) values (:区域)"), { { QStringLiteral("区域"), name } });
    tx.commit();
    return {};
}

void ReferenceLists::deleteArea(qlonglong id)
{
    m_db.exec(QStringLiteral("delete from 区域 where id=:id"), { { QStringLiteral("id"), id } });
}

Rows ReferenceLists::stores(bool byArea)
{
    // With byArea the stores come grouped by area, each group in id order.
    return m_db.rows(byArea ? QStringLiteral("select * from 小区域 order by 区域, id")
                            : QStringLiteral("select * from 小区域 order by id"));
}

QString ReferenceLists::addStore(const QString &area, const QString &store)
{
    if (store.trimmed().isEmpty())
        return QStringLiteral("请输入添加的小区域信息");
    if (area.trimmed().isEmpty())
        return QStringLiteral("请选择大区域信息");
    if (const QString refusal = schema::tooLong(
            QStringLiteral("小区域"), { { QStringLiteral("小区域"), QStringLiteral("门店名称"), store } });
        !refusal.isEmpty())
        return refusal;
    Transaction tx(m_db);
    // A store name must be unique only within its area; the same name may stand under several
    // areas.
    if (m_db.first(QStringLiteral("select * from 小区域 where 区域=:区域 and 小区域=:小区域"),
            { { QStringLiteral("区域"), area }, { QStringLiteral("小区域"), store } }))
        return QStringLiteral("已有重复的小区域设置！！");
    m_db.exec(QStringLiteral("insert into 小区域 (区域,小区域) values (:区域,:小区域)"),
        { { QStringLiteral("区域"), area }, { QStringLiteral("小区域"), store } });
    tx.commit();
    return {};
}

void ReferenceLists::deleteStore(qlonglong id)
{
    m_db.exec(QStringLiteral("delete from 小区域 where id=:id"), { { QStringLiteral("id"), id } });
}

QStringList ReferenceLists::branchNames()
{
    // group by folds a store name that stands under several areas into one entry, sorted by name.
    return m_db.column(QStringLiteral("select 小区域 from 小区域 group by 小区域 order by 小区域"));
}

Rows ReferenceLists::customerTypes()
{
    return m_db.rows(QStringLiteral("select * from 客户类型 order by 客户类型"));
}

QString ReferenceLists::addCustomerType(const QString &name, const QString &rate)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("请输入添加的客户类型");
    if (const QString refusal = schema::tooLong(
            QStringLiteral("客户类型"), { { QStringLiteral("客户类型"), QStringLiteral("客户类型"), name } });
        !refusal.isEmpty())
        return refusal;
    // No rate typed: the full price. The rate is on a scale of 10 and multiplies every order of the type, so a
    // "95" typed for 9.5 would charge nine and a half times the price.
    bool ok = rate.trimmed().isEmpty();
    // An empty rate sets ok before the parse, so value is 10.0. A rate of "9.5" parses to 9.5 and
    // passes, while "abc" fails the parse and is refused.
    const double value = ok ? 10.0 : rate.trimmed().toDouble(&ok);
    if (!ok)
        return QStringLiteral("折扣率必须是数字！！");
    // The range test is written negated so that a NaN from the parse is refused too.
    if (!(value >= 0 && value <= 10))
        return QStringLiteral("折扣率必须在0到10之间（10为不打折，9.5为九五折）！！");
    Transaction tx(m_db);
    if (m_db.first(QStringLiteral("select * from 客户类型 where 客户类型=:客户类型"),
            { { QStringLiteral("客户类型"), name } }))
        return QStringLiteral("已有重复的客户类型！！");
    m_db.exec(QStringLiteral("insert into 客户类型 (客户类型,折扣率) values (:客户类型,:折扣率)"),
        { { QStringLiteral("客户类型"), name }, { QStringLiteral("折扣率"), value } });
    tx.commit();
    return {};
}

void ReferenceLists::deleteCustomerType(qlonglong id)
{
    m_db.exec(QStringLiteral("delete from 客户类型 where id=:id"), { { QStringLiteral("id"), id } });
}

Rows ReferenceLists::workers()
{
    return m_db.rows(QStringLiteral("select * from 员工列表 order by id"));
}

qlonglong ReferenceLists::saveWorker(
    qlonglong id, const QString &name, const QString &phone, const QString &vehicle, const QString &store)
{
    // One parameter set serves both the insert and the update.
    const Params p { { QStringLiteral("姓名"), name }, { QStringLiteral("电话"), phone },
        { QStringLiteral("所用车辆"), vehicle }, { QStringLiteral("所属门店"), store }, { QStringLiteral("id"), id } };
    schema::requireFits(QStringLiteral("员工列表"),
        { { QStringLiteral("姓名"), QStringLiteral("员工姓名"), name },
            { QStringLiteral("电话"), QStringLiteral("联系电话"), phone },
            { QStringLiteral("所用车辆"), QStringLiteral("所用车辆"), vehicle },
            { QStringLiteral("所属门店"), QStringLiteral("所属门店"), store } });
    // An id of 0 means a new worker, and the insert returns the id the table assigns. Any other id
    // updates that row and is returned as it is.
    if (id == 0) {
        return m_db
            .scalar(QStringLiteral(
                        "insert into 员工列表 (姓名,电话,所用车辆,所属门店) values (:姓名,:电话,:所用车辆,:所属门店) "
                        "returning id"),
                p)
            .toLongLong();
    }
    m_db.exec(QStringLiteral(
                  "update 员工列表 set 姓名=:姓名, 电话=:电话, 所用车辆=:所用车辆, 所属门店=:所属门店 where id=:id"),
        p);
    return id;
}

void ReferenceLists::deleteWorker(qlonglong id)
{
    m_db.exec(QStringLiteral("delete from 员工列表 where id=:id"), { { QStringLiteral("id"), id } });
}

} // namespace verdalo
