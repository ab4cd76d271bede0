/*
 * Reads and writes the menu catalogue in 菜单表 and its side tables: categories, subcategories,
 * customer types, special prices per customer type, set-menu components and their substitutes, and
 * per-branch stock rows. Changes of more than one statement run inside a Transaction committed
 * only as its last step, so what they wrote before a failure or an early return is not committed.
 * Text headed for a sized column is checked with schema::requireFits before writing. Lists follow
 * 排序编号 with nulls first and id breaking ties, which move swaps between neighbours; spreadsheet
 * export writes rows in the order given, and import keeps all rows or none.
 */
#include "catalogue/CatalogueService.h"

#include "catalogue/PinyinInitials.h"
#include "catalogue/ReferenceLists.h"
#include "data/Schema.h"
#include "spreadsheet/Spreadsheet.h"

#include <QHash>

#include <algorithm>

namespace verdalo {
namespace {

// One name-to-value map serves both the insert and the update in saveItem; the update's statement
// names fewer of them.
Params itemParams(const Item &i)
{
    return { { QStringLiteral("食物总类"), i.category }, { QStringLiteral("菜品小类"), i.subcategory },
        { QStringLiteral("编号"), i.code }, { QStringLiteral("名称"), i.name },
        { QStringLiteral("单价"), i.price.toVariant() }, { QStringLiteral("备注"), i.remark },
        { QStringLiteral("拼音"), i.initials }, { QStringLiteral("排序编号"), i.sortNumber },
        { QStringLiteral("业务员提成"), i.commission.toVariant() }, { QStringLiteral("当前库存"), i.stock },
        { QStringLiteral("风味"), i.flavour } };
}

// Runs before saveItem opens its transaction, so a value too long for its column is caught before
// any statement is sent.
void checkItemWidths(const Item &i)
{
    schema::requireFits(QStringLiteral("菜单表"),
        { { QStringLiteral("食物总类"), QStringLiteral("种类"), i.category },
            { QStringLiteral("菜品小类"), QStringLiteral("小类"), i.subcategory },
            { QStringLiteral("编号"), QStringLiteral("编号"), i.code },
            { QStringLiteral("名称"), QStringLiteral("名称"), i.name },
            { QStringLiteral("拼音"), QStringLiteral("拼音"), i.initials },
            { QStringLiteral("风味"), QStringLiteral("风味"), i.flavour } });
}

// Null becomes an empty cell, doubles go through shortDecimal, booleans become True/False,
// anything else its string form.
QString cellText(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::Double)
        return shortDecimal(v.toDouble()); // money and quantities: no binary noise, no needless zeros
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return v.toString();
}

} // namespace

// Columns are read by name, so the order of select * does not matter here.
Item Item::fromRow(const Row &r)
{
    Item i;
    i.id = r.toLongLong(QStringLiteral("id"));
    i.category = r.text(QStringLiteral("食物总类"));
    i.subcategory = r.text(QStringLiteral("菜品小类"));
    i.code = r.text(QStringLiteral("编号"));
    i.name = r.text(QStringLiteral("名称"));
    i.price = r.money(QStringLiteral("单价"));
    i.remark = r.text(QStringLiteral("备注"));
    i.initials = r.text(QStringLiteral("拼音"));
    i.sortNumber = r.toInt(QStringLiteral("排序编号"));
    i.commission = r.money(QStringLiteral("业务员提成"));
    i.stock = r.toDouble(QStringLiteral("当前库存"));
    i.flavour = r.text(QStringLiteral("风味"));
    return i;
}

// "where 1=1" lets the optional filter be appended with "and". An empty category lists every item.
std::vector<Item> CatalogueService::items(const QString &category)
{
    QString sql = QStringLiteral("select * from 菜单表 where 1=1");
    Params p;
    if (!category.isEmpty()) {
        sql += QStringLiteral(" and 食物总类=:食物总类");
        p.set(QStringLiteral("食物总类"), category);
    }
    sql += QStringLiteral(" order by 排序编号 nulls first, id");
    std::vector<Item> out;
    m_db.each(sql, p, [&out](const Row &r) { out.push_back(Item::fromRow(r)); });
    return out;
}

std::optional<Item> CatalogueService::item(qlonglong id)
{
    const auto r = m_db.first(QStringLiteral("select * from 菜单表 where id=:id"), { { QStringLiteral("id"), id } });
    return r ? std::optional(Item::fromRow(*r)) : std::nullopt;
}

QStringList CatalogueService::categoriesInTableOrder()
{
    return m_db.column(QStringLiteral("select 种类 from 种类 order by 编号"));
}

// Unlike categoriesInTableOrder, this follows the sort number, with 编号 breaking ties and
// unnumbered categories first.
QStringList CatalogueService::categoriesBySortNumber()
{
    return m_db.column(QStringLiteral("select 种类 from 种类 order by 排序编号 nulls first, 编号"));
}

QStringList CatalogueService::subcategories(const QString &category)
{
    return m_db.column(QStringLiteral("select 小类名称 from 菜品小类 where 种类=:种类 order by id"),
        { { QStringLiteral("种类"), category } });
}

QStringList CatalogueService::customerTypes()
{
    return m_db.column(QStringLiteral("select 客户类型 from 客户类型 order by id"));
}

// max over no rows, or over only null numbers, is null, so numbering starts at 1; otherwise a max
// of 7 gives 8.
int CatalogueService::nextSortNumber()
{
    const QVariant cc = m_db.scalar(QStringLiteral("select max(排序编号) as cc from 菜单表"));
    return cc.isNull() ? 1 : cc.toInt() + 1;
}

// An id of 0 inserts and returns the new id; any other id updates that row and returns it. The
// category is added to 种类 first, only when asked and when it is neither blank nor already listed.
qlonglong CatalogueService::saveItem(const Item &item, bool branchStock, double stockChange, bool addCategory)
{
    checkItemWidths(item);
    Transaction tx(m_db);
    if (addCategory && !item.category.trimmed().isEmpty()
        && !m_db.first(
            QStringLiteral("select 编号 from 种类 where 种类=:种类"), { { QStringLiteral("种类"), item.category } }))
        ReferenceLists(m_db).addCategory(item.category);
    qlonglong id = item.id;
    if (id == 0) {
        // For a new item, each distinct branch in 小区域 gets a stock row of 0. A conflicting row is
        // skipped, and all of it stays in the item's transaction.
        if (branchStock) {
            const QStringList branches = m_db.column(QStringLiteral("select 小区域 from 小区域 group by 小区域"));
            for (const QString &branch : branches) {
                m_db.exec(QStringLiteral("insert into 分店库存明细表 (网点名称,项目名称,当前库存) values "
                                         "(:网点名称,:项目名称,:当前库存) on conflict do nothing"),
                    { { QStringLiteral("网点名称"), branch }, { QStringLiteral("项目名称"), item.name },
                        { QStringLiteral("当前库存"), 0 } });
            }
        }
        id = m_db.scalar(QStringLiteral(
                             "insert into 菜单表 (食物总类,菜品小类,编号,名称,单价,备注,拼音,排序编号,业务员提成,"
                             "当前库存,风味) values (:食物总类,:菜品小类,:编号,:名称,:单价,:备注,:拼音,"
                             ":排序编号,:业务员提成,:当前库存,:风味) returning id"),
                     itemParams(item))
                 .toLongLong();
    } else {
        // Only what the editor shows goes back. Stock is moved by sales and stock documents meanwhile and the sort
        // number by moves, so writing the values loaded with the window would undo them.
        Params p = itemParams(item);
        p.set(QStringLiteral("id"), id);
        m_db.exec(QStringLiteral("update 菜单表 set 食物总类=:食物总类, 菜品小类=:菜品小类, 编号=:编号, 名称=:名称, "
                                 "单价=:单价, 备注=:备注, 拼音=:拼音, 业务员提成=:业务员提成 where id=:id"),
            p);
        // Applied as a change to the stored value, with null read as 0: stored 5 with a change of
        // -2 gives 3, so sales made while the editor was open are kept.
        if (stockChange != 0) {
            m_db.exec(QStringLiteral("update 菜单表 set 当前库存=coalesce(当前库存,0)+:变化 where id=:id"),
                { { QStringLiteral("变化"), stockChange }, { QStringLiteral("id"), id } });
        }
    }
    tx.commit();
    return id;
}

// An id no longer in the table returns without deleting anything. Branch stock rows are matched by
// the item's current name, read inside the transaction before its row is deleted.
void CatalogueService::deleteItem(qlonglong id, bool branchStock)
{
    Transaction tx(m_db);
    const auto current = item(id);
    if (!current)
        return;
    if (branchStock) {
        m_db.exec(QStringLiteral("delete from 分店库存明细表 where 项目名称=:项目名称"),
            { { QStringLiteral("项目名称"), current->name } });
    }
    m_db.exec(QStringLiteral("delete from 菜单表 where id=:id"), { { QStringLiteral("id"), id } });
    tx.commit();
}

// Swaps 排序编号 with the neighbour in `listed`, the order the user sees, not the neighbour by number:
// with {4, 9, 2}, moving 9 up swaps with 4. An id not in the list, or already at that end, returns
// the message and writes nothing. An empty result means it moved.
QString CatalogueService::move(qlonglong id, const std::vector<qlonglong> &listed, MoveDirection direction)
{
    const auto at = std::find(listed.begin(), listed.end(), id);
    const bool up = direction == MoveDirection::Up;
    if (at == listed.end() || (up && at == listed.begin()) || (!up && at + 1 == listed.end()))
        return up ? QStringLiteral("已经是最上层了") : QStringLiteral("已经是最底层了");
    const qlonglong neighbour = up ? *(at - 1) : *(at + 1);
    Transaction tx(m_db);
    // Both numbers are read before either write, so the swap needs no temporary value.
    const QVariant mine
        = m_db.scalar(QStringLiteral("select 排序编号 from 菜单表 where id=:id"), { { QStringLiteral("id"), id } });
    const QVariant theirs = m_db.scalar(
        QStringLiteral("select 排序编号 from 菜单表 where id=:id"), { { QStringLiteral("id"), neighbour } });
    const auto set = QStringLiteral("update 菜单表 set 排序编号=:排序编号 where id=:id");
    m_db.exec(set, { { QStringLiteral("排序编号"), theirs }, { QStringLiteral("id"), id } });
    m_db.exec(set, { { QStringLiteral("排序编号"), mine }, { QStringLiteral("id"), neighbour } });
    tx.commit();
    return {};
}

// Only listed items whose 拼音 reads empty get initials made from their 名称. Ids no longer in the
// table are skipped, and the count of filled items is returned.
int CatalogueService::fillMissingInitials(const std::vector<qlonglong> &listed)
{
    int filled = 0;
    Transaction tx(m_db);
    for (const qlonglong id : listed) {
        const auto r = m_db.first(
            QStringLiteral("select 名称, 拼音 from 菜单表 where id=:id"), { { QStringLiteral("id"), id } });
        if (!r || !r->text(QStringLiteral("拼音")).isEmpty())
            continue;
        m_db.exec(QStringLiteral("update 菜单表 set 拼音=:拼音 where id=:id"),
            { { QStringLiteral("拼音"), itemInitials(r->text(QStringLiteral("名称"))) },
                { QStringLiteral("id"), id } });
        ++filled;
    }
    tx.commit();
    return filled;
}

Rows CatalogueService::specialPrices(const QString &itemName)
{
    return m_db.rows(QStringLiteral("select * from 特价表 where 产品名称=:产品名称 order by id"),
        { { QStringLiteral("产品名称"), itemName } });
}

// Update, and insert when the update touched no row: one special price per customer type and item
// name, both steps in one transaction.
void CatalogueService::setSpecialPrice(const QString &customerType, const QString &itemName, Money price)
{
    const Params p { { QStringLiteral("客户类型"), customerType }, { QStringLiteral("产品名称"), itemName },
        { QStringLiteral("特价"), price.toVariant() } };
    schema::requireFits(
        QStringLiteral("特价表"), { { QStringLiteral("客户类型"), QStringLiteral("客户类型"), customerType } });
    Transaction tx(m_db);
    if (m_db.exec(QStringLiteral("update 特价表 set 特价=:特价 where 客户类型=:客户类型 and 产品名称=:产品名称"), p)
        == 0)
        m_db.exec(QStringLiteral("insert into 特价表 (客户类型,产品名称,特价) values (:客户类型,:产品名称,:特价)"), p);
    tx.commit();
}

void CatalogueService::deleteSpecialPrice(qlonglong id)
{
    m_db.exec(QStringLiteral("delete from 特价表 where id=:id"), { { QStringLiteral("id"), id } });
}

QStringList CatalogueService::setMenus()
{
    // Set menus are the items whose category is kSetMenu, in list order.
    return m_db.column(
        QStringLiteral("select 名称 from 菜单表 where 食物总类=:食物总类 order by 排序编号 nulls first, id"),
        { { QStringLiteral("食物总类"), kSetMenu } });
}

Rows CatalogueService::components(const QString &setMenu)
{
    return m_db.rows(QStringLiteral("select * from 套餐内容 where 套餐名称=:套餐名称 order by id"),
        { { QStringLiteral("套餐名称"), setMenu } });
}

void CatalogueService::addComponent(const QString &setMenu, const QString &itemName, double quantity)
{
    schema::requireFits(
        QStringLiteral("套餐内容"), { { QStringLiteral("菜品名称"), QStringLiteral("默认菜品"), itemName } });
    m_db.exec(QStringLiteral("insert into 套餐内容 (套餐名称,菜品名称,数量) values (:套餐名称,:菜品名称,:数量)"),
        { { QStringLiteral("套餐名称"), setMenu }, { QStringLiteral("菜品名称"), itemName },
            { QStringLiteral("数量"), quantity } });
}

void CatalogueService::updateComponent(qlonglong id, const QString &itemName, double quantity)
{
    schema::requireFits(
        QStringLiteral("套餐内容"), { { QStringLiteral("菜品名称"), QStringLiteral("默认菜品"), itemName } });
    m_db.exec(QStringLiteral("update 套餐内容 set 菜品名称=:菜品名称, 数量=:数量 where id=:id"),
        { { QStringLiteral("菜品名称"), itemName }, { QStringLiteral("数量"), quantity },
            { QStringLiteral("id"), id } });
}

void CatalogueService::deleteComponent(qlonglong id)
{
    m_db.exec(QStringLiteral("delete from 套餐内容 where id=:id"), { { QStringLiteral("id"), id } });
}

Rows CatalogueService::substitutes(const QString &setMenu, const QString &defaultItem)
{
    return m_db.rows(
        QStringLiteral("select * from 备选菜品 where 套餐名称=:套餐名称 and 默认菜品=:默认菜品 order by id"),
        { { QStringLiteral("套餐名称"), setMenu }, { QStringLiteral("默认菜品"), defaultItem } });
}

void CatalogueService::addSubstitute(const QString &setMenu, const QString &defaultItem, const QString &substitute)
{
    schema::requireFits(
        QStringLiteral("备选菜品"), { { QStringLiteral("备选菜品"), QStringLiteral("备选菜品"), substitute } });
    m_db.exec(
        QStringLiteral("insert into 备选菜品 (套餐名称,默认菜品,备选菜品) values (:套餐名称,:默认菜品,:备选菜品)"),
        { { QStringLiteral("套餐名称"), setMenu }, { QStringLiteral("默认菜品"), defaultItem },
            { QStringLiteral("备选菜品"), substitute } });
}

void CatalogueService::deleteSubstitute(qlonglong id)
{
    m_db.exec(QStringLiteral("delete from 备选菜品 where id=:id"), { { QStringLiteral("id"), id } });
}

void CatalogueService::cleanUpSetMenus()
{
    // Removes components whose set name is null or names no 套餐 item. The subquery leaves out null
    // names, because a null in its list would make "not in" match no row.
    m_db.exec(QStringLiteral("delete from 套餐内容 where 套餐名称 is null or 套餐名称 not in "
                             "(select 名称 from 菜单表 where 食物总类='套餐' and 名称 is not null)"));
}

// Every row of 菜单表 is read into cells by id. The header comes from the column names of the same
// select ("where 1=0" returns no rows), so header and cells share one column order. Rows are
// written in the order of `listed`, and ids not in the table are skipped.
bool CatalogueService::exportItems(const QString &path, const std::vector<qlonglong> &listed, QString *error)
{
    const QString all = QStringLiteral("select * from 菜单表");
    QHash<qlonglong, QStringList> byId;
    m_db.each(all, {}, [&byId](const Row &r) {
        QStringList cells;
        for (qsizetype c = 0; c < r.size(); ++c)
            cells.append(cellText(r.value(c)));
        byId.insert(r.toLongLong(QStringLiteral("id")), cells);
    });
    XlsxWriter out;
    if (!out.open(path, QStringLiteral("菜单资料"), error))
        return false;
    out.addRow(m_db.columnsOf(all + QStringLiteral(" where 1=0")));
    for (const qlonglong id : listed) {
        const auto it = byId.constFind(id);
        if (it != byId.constEnd())
            out.addRow(*it);
    }
    return out.close(error);
}

// Row 0 of the first sheet is the header. Columns by position: 0 category, 1 code, 2 name, 3
// price, 4 remark, 5 subcategory, 6 initials. Each row's sheet index becomes its 排序编号.
ImportResult CatalogueService::importItems(const QString &path, const std::function<void(int, int)> &progress)
{
    ImportResult result;
    SheetData sheet;
    if (!readFirstSheet(path, &sheet, &result.error))
        return result;
    // The rows to take: from the second row to the first whose first column is empty.
    size_t last = 1;
    while (last < sheet.rowCount() && !sheet.cell(last, 0).trimmed().isEmpty())
        ++last;
    const int total = static_cast<int>(last - 1);
    try {
        Transaction tx(m_db);
        for (size_t r = 1; r < last; ++r) {
            const QString priceText = sheet.cell(r, 3).trimmed();
            Money price;
            // An empty price is allowed and stored as a default Money. Text that does not parse
            // returns before commit, with imported reset to 0.
            if (!priceText.isEmpty() && !Money::parse(priceText, &price)) {
                result.error = QStringLiteral("第%1行的单价“%2”不是数字，导入已取消，没有导入任何数据。")
                                   .arg(r + 1)
                                   .arg(priceText);
                result.imported = 0;
                return result;
            }
            m_db.exec(QStringLiteral("insert into 菜单表 (食物总类,编号,名称,单价,备注,菜品小类,拼音,排序编号) values "
                                     "(:食物总类,:编号,:名称,:单价,:备注,:菜品小类,:拼音,:排序编号)"),
                { { QStringLiteral("食物总类"), sheet.cell(r, 0) }, { QStringLiteral("编号"), sheet.cell(r, 1) },
                    { QStringLiteral("名称"), sheet.cell(r, 2) }, { QStringLiteral("单价"), price.toVariant() },
                    { QStringLiteral("备注"), sheet.cell(r, 4) }, { QStringLiteral("菜品小类"), sheet.cell(r, 5) },
                    { QStringLiteral("拼音"), sheet.cell(r, 6) },
                    { QStringLiteral("排序编号"), static_cast<int>(r) } });
            ++result.imported;
            // Progress is reported every 50 rows and once more at the last: a total of 120 reports
            // at 50, 100 and 120.
            if (progress && (result.imported % 50 == 0 || result.imported == total))
                progress(result.imported, total);
        }
        tx.commit();
    } catch (const DbError &e) {
        result.error = e.message();
        result.imported = 0;
    }
    return result;
}

} // namespace verdalo
