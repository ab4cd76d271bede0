/*
 * Database queries behind the order forms: the customer lookup by phone, the pick lists, the usual
 * items, the catalogue item list, and the insert of a new customer. lookup() gets its six
 * statements from lookupStatements(), sends them as one Db::Batch and reads the results back by
 * position. lookup() and usualItems() share usualStatement() and usualPeriod(), so both paths give
 * the same usual items. pick() and pickAtStore() filter a catalogue already in memory with the
 * same rules items() applies in SQL. Every query runs on the Db given at construction, and the
 * clock only sets the usual items' period.
 */
#include "orders/OrderFormService.h"

#include "core/BusinessDate.h"
#include "customers/CustomerPhones.h"
#include "customers/CustomerService.h"
#include "orders/Cart.h"

#include <QHash>

namespace verdalo {
// CustomerService turns the phone into a where clause and puts its bound values in p. That same
// clause is spliced into every statement, so all six share one set of placeholders.
std::vector<std::pair<QString, Params>> OrderFormService::lookupStatements(const QString &phone, bool scanPhones)
{
    CustomerFilter byPhone;
    byPhone.phone = phone.trimmed();
    Params p;
    const QString where = CustomerService(m_db).condition(byPhone, scanPhones, &p);
    // The first customer is chosen again on the server as the lowest matching id. Statement 0 also
    // orders by id ascending, so rows 1 to 5 describe matches.front().
    const QString chosen = QStringLiteral("(select min(id) from 客户资料%1)").arg(where);
    // The order and address tables compare 客户编号 with the id cast to text; 客户资料.id and the region
    // lookups use it uncast.
    const QString chosenText = QStringLiteral("cast(%1 as text)").arg(chosen);
    Params usual = p;
    const Params period = usualPeriod();
    // Only the usual-items statement needs the period's :起始日期 and :条数, so only it gets them on top
    // of the filter's values.
    for (const auto &[name, value] : period.values())
        usual.set(name, value);
    // lookup() reads the results by this position: 0 customers (at most 1000), 1 stores, 2
    // discount, 3 latest order, 4 further addresses, 5 usual items.
    return {
        { QStringLiteral("select * from 客户资料%1 order by id limit 1000").arg(where), p },
        { QStringLiteral("select 小区域 from 小区域 where 区域=(select 客户地区 from 客户资料 where id=%1) order by id")
                .arg(chosen),
            p },
        { QStringLiteral("select 折扣率 from 客户类型 where 客户类型=(select 客户类型 from 客户资料 where id=%1) order "
                         "by id limit 1")
                .arg(chosen),
            p },
        { QStringLiteral(
              "select * from 产品销售开票 where 单据编号=(select 单据编号 from 产品销售开票 where 客户编号=%1 order by "
              "id desc limit 1) order by id")
                .arg(chosenText),
            p },
        { QStringLiteral("select 客户地址 from 多个地址 where 客户编号=%1 order by id").arg(chosenText), p },
        { usualStatement(chosenText), usual },
    };
}

CustomerLookup OrderFormService::lookup(const QString &phone)
{
    CustomerLookup r;
    // A blank or whitespace-only number returns the empty lookup without touching the database.
    if (phone.trimmed().isEmpty())
        return r;
    // Every customer whose phones hold the number, oldest first (the customer list's own search), and of the
    // first of them, its stores, discount, latest order and further addresses: one batch, one round trip on the
    // server. A number nobody has in the number table is looked for again in the phone texts themselves.
    CustomerFilter byPhone;
    byPhone.phone = phone.trimmed();
    // The first pass searches the number table. The second pass, a scan of the phone texts, is
    // reached only when the first found nobody, and only if CustomerService says a scan applies to
    // this filter.
    for (const bool scan : { false, true }) {
        if (scan && !CustomerService(m_db).looksAgainInPhoneTexts(byPhone))
            break;
        Db::Batch b(m_db);
        for (const auto &[sql, params] : lookupStatements(phone, scan))
            b.add(sql, params);
        b.run();
        // With no customer found, results 1 to 5 are not read. The loop goes on to the scan pass,
        // or ends with the empty result.
        if (b.rows(0).empty())
            continue;
        r.matches = b.rows(0);
        r.chosen = r.matches.front();
        for (const Row &s : b.rows(1))
            r.stores.append(s.value(0).toString());
        // A customer whose area has no stores gets the single store 总部, the same fallback
        // storesOf() uses.
        if (r.stores.isEmpty())
            r.stores = QStringList { QStringLiteral("总部") };
        // No class row or a null rate gives "10", as in discountOf(). Otherwise the rate is
        // formatted through Money and shortMoney.
        r.discount = b.rows(2).empty() || b.rows(2).front().isNull(QStringLiteral("折扣率"))
            ? QStringLiteral("10")
            : shortMoney(Money::fromVariant(b.rows(2).front().value(QStringLiteral("折扣率"))));
        r.lastOrder = b.rows(3);
        // The main address comes first even when empty, then the 多个地址 rows by id, the same order
        // addressesOf() gives.
        r.addresses = QStringList { r.chosen->text(QStringLiteral("联系地址")) };
        for (const Row &a : b.rows(4))
            r.addresses.append(a.value(0).toString());
        r.usualItems = usualItemsOf(b.rows(5));
        return r;
    }
    // Reached when the first pass found nobody and the scan was skipped, or found nobody too.
    return r;
}

QStringList OrderFormService::storesOf(const QString &area)
{
    const QStringList stores = m_db.column(
        QStringLiteral("select 小区域 from 小区域 where 区域=:区域 order by id"), { { QStringLiteral("区域"), area } });
    // An area with no store rows, including an unknown area, gives 总部 alone.
    return stores.isEmpty() ? QStringList { QStringLiteral("总部") } : stores;
}

QString OrderFormService::discountOf(const QString &customerType)
{
    // Only 折扣率 is read. There is no order by here, so if several rows share the class, the
    // database decides which one comes back.
    const auto r = m_db.first(QStringLiteral("select * from 客户类型 where 客户类型=:客户类型"),
        { { QStringLiteral("客户类型"), customerType } });
    if (!r || r->isNull(QStringLiteral("折扣率")))
        return QStringLiteral("10");
    return shortMoney(Money::fromVariant(r->value(QStringLiteral("折扣率"))));
}

Rows OrderFormService::lastOrder(const QString &customerNumber)
{
    // Two round trips. The first finds the order number on the customer's highest-id row; the
    // second reads all rows of that order. With no orders the scalar is null and the result is
    // empty.
    const QVariant number = m_db.scalar(
        QStringLiteral("select 单据编号 from 产品销售开票 where 客户编号=:客户编号 order by id desc limit 1"),
        { { QStringLiteral("客户编号"), customerNumber } });
    if (number.isNull())
        return {};
    return m_db.rows(QStringLiteral("select * from 产品销售开票 where 单据编号=:单据编号 order by id"),
        { { QStringLiteral("单据编号"), number } });
}

// The customer is spliced into the text as given. It must be a placeholder bound in the params
// (usualItems passes :客户编号) or an SQL expression (lookupStatements passes the cast subquery). The
// filter coalesce(默认菜品,'')='' drops every row with a 默认菜品 value. Each name joins only its
// lowest-id menu row, so duplicate menu names count once, and names gone from 菜单表 fall out in the
// join. Worked example: rice on 5 orders and thirty colas on 1 order give rice 5 and cola 1. Equal
// counts go to the larger max(id), the row written last.
QString OrderFormService::usualStatement(const QString &customer)
{
    // Counted by orders, not by quantity: a caller who once ordered thirty cans of cola for a party does not
    // usually want cola; one who has rice on every order does. Ninety days is recent enough to follow a changed
    // habit (a dish the caller has gone off drops out within a season) and long enough for a weekly regular to
    // have a dozen orders to count. Set menus count by their name; their components are the set's business.
    // An item no longer in the catalogue cannot be picked, so it takes no place in the nine.
    return QStringLiteral("select m.id,m.名称,m.单价,m.当前库存,u.单数 from "
                          "(select 产品名称,count(distinct 单据编号) as 单数,max(id) as 最近 from 产品销售开票 "
                          "where 客户编号=%1 and 购物日期>=:起始日期 and coalesce(默认菜品,'')='' "
                          "group by 产品名称) u "
                          "join 菜单表 m on m.id=(select min(id) from 菜单表 where 名称=u.产品名称) "
                          "order by u.单数 desc,u.最近 desc limit :条数")
        .arg(customer);
}

// Reads the columns usualStatement selects, by name, and keeps the statement's row order.
std::vector<UsualItem> OrderFormService::usualItemsOf(const Rows &rows)
{
    std::vector<UsualItem> out;
    for (const Row &r : rows)
        out.push_back({ r.toLongLong(QStringLiteral("id")), r.text(QStringLiteral("名称")),
            r.money(QStringLiteral("单价")), r.toDouble(QStringLiteral("当前库存")), r.toInt(QStringLiteral("单数")) });
    return out;
}

// 起始日期 is today minus kUsualDays as date text; the statement's >= includes that day. 条数 binds the
// limit of kUsualItems.
Params OrderFormService::usualPeriod() const
{
    return { { QStringLiteral("起始日期"), dateText(m_clock.now().date().addDays(-kUsualDays)) },
        { QStringLiteral("条数"), kUsualItems } };
}

std::vector<UsualItem> OrderFormService::usualItems(const QString &customerNumber)
{
    Params p = usualPeriod();
    p.set(QStringLiteral("客户编号"), customerNumber);
    // The same statement as in the lookup batch, with the customer bound as :客户编号 instead of the
    // subquery.
    return usualItemsOf(m_db.rows(usualStatement(QStringLiteral(":客户编号")), p));
}

Rows OrderFormService::history(const QString &customerNumber)
{
    // Every row the customer ever ordered, order lines included, in insertion order with no date
    // limit.
    return m_db.rows(QStringLiteral("select * from 产品销售开票 where 客户编号=:bh order by id"),
        { { QStringLiteral("bh"), customerNumber } });
}

QStringList OrderFormService::addressesOf(const Row &customer)
{
    // The main address is always first, even when empty. Further addresses are matched on the
    // customer's id as text.
    QStringList out { customer.text(QStringLiteral("联系地址")) };
    out += m_db.column(QStringLiteral("select 客户地址 from 多个地址 where 客户编号=:客户编号 order by id"),
        { { QStringLiteral("客户编号"), customer.text(QStringLiteral("id")) } });
    return out;
}

QStringList OrderFormService::customerTypes()
{
    return m_db.column(QStringLiteral("select 客户类型 from 客户类型 order by 客户类型"));
}

QStringList OrderFormService::areas()
{
    return m_db.column(QStringLiteral("select 区域 from 区域 order by 区域"));
}

QStringList OrderFormService::workers()
{
    return m_db.column(QStringLiteral("select 姓名 from 员工列表 order by id"));
}

QStringList OrderFormService::tastes()
{
    return m_db.column(QStringLiteral("select 口味 from 口味 order by id"));
}

QStringList OrderFormService::categories()
{
    // Categories without a sort number come first, then by 排序编号, with 编号 breaking ties.
    return m_db.column(QStringLiteral("select 种类 from 种类 order by 排序编号 nulls first, 编号"));
}

Rows OrderFormService::subcategories(const QString &category)
{
    return m_db.rows(QStringLiteral("select * from 菜品小类 where 种类=:种类 order by id"),
        { { QStringLiteral("种类"), category } });
}

std::vector<ItemEntry> OrderFormService::pick(
    const std::vector<ItemEntry> &catalogue, const QString &category, const QString &subcategory, const QString &pinyin)
{
    // 全部 is treated like an empty category, the same way items() treats it.
    const bool anyCategory = category.isEmpty() || category == QStringLiteral("全部");
    std::vector<ItemEntry> out;
    for (const ItemEntry &e : catalogue) {
        // The initials match anywhere in the entry, the in-memory counterpart of items()'s like
        // '%…%'. Entries keep the catalogue's order.
        if ((anyCategory || e.category == category) && (subcategory.isEmpty() || e.subcategory == subcategory)
            && (pinyin.isEmpty() || e.initials.contains(pinyin, Qt::CaseInsensitive)))
            out.push_back(e);
    }
    return out;
}

std::vector<ItemEntry> OrderFormService::pickAtStore(const std::vector<ItemEntry> &catalogue,
    const std::map<QString, double> &stock, const QString &category, const QString &subcategory, const QString &pinyin)
{
    std::vector<ItemEntry> out;
    // Each entry is a copy, so the kept catalogue is not changed. An item is dropped only when the
    // store has no row for its name; a row with 0 keeps it, with stock 0.
    for (ItemEntry e : pick(catalogue, category, subcategory, pinyin)) {
        const auto at = stock.find(e.name);
        if (at == stock.end())
            continue;
        e.stock = at->second;
        out.push_back(std::move(e));
    }
    return out;
}

std::map<QString, double> OrderFormService::storeStock(const QString &store)
{
    std::map<QString, double> out;
    m_db.each(QStringLiteral("select 项目名称,当前库存 from 分店库存明细表 where 网点名称=:网点名称 order by id"),
        { { QStringLiteral("网点名称"), store } }, [&out](const Row &r) {
            // try_emplace keeps the first row by id for a name, so later rows with the same item
            // name are ignored.
            out.try_emplace(r.text(QStringLiteral("项目名称")), r.toDouble(QStringLiteral("当前库存")));
        });
    return out;
}

std::vector<ItemEntry> OrderFormService::items(
    bool branchStock, const QString &store, const QString &category, const QString &subcategory, const QString &pinyin)
{
    QString sql;
    Params p;
    // The two branches add the same optional filters to different base statements. Each filter's
    // SQL is added only when the filter is set, and its value is bound by name.
    const bool anyCategory = category.isEmpty() || category == QStringLiteral("全部");
    // The join with 分店库存明细表 keeps only items with a row for `store`, and stock comes from that row
    // instead of 菜单表.
    if (branchStock) {
        sql = QStringLiteral(
            "select a.名称,a.单价,a.id,b.当前库存 from 菜单表 a,分店库存明细表 b where a.名称=b.项目名称 and "
            "b.网点名称=:网点名称");
        p.set(QStringLiteral("网点名称"), store);
        if (!anyCategory) {
            sql += QStringLiteral(" and a.食物总类=:食物总类");
            p.set(QStringLiteral("食物总类"), category);
        }
        if (!subcategory.isEmpty()) {
            sql += QStringLiteral(" and a.菜品小类=:菜品小类");
            p.set(QStringLiteral("菜品小类"), subcategory);
        }
        if (!pinyin.isEmpty()) {
            sql += QStringLiteral(" and a.拼音 like :拼音");
            // Wrapped for a substring match: typed "hs" binds as "%hs%".
            p.set(QStringLiteral("拼音"), QLatin1Char('%') + pinyin + QLatin1Char('%'));
        }
        // The catalogue's own order on both engines (the server would put items without a number last).
        sql += QStringLiteral(" order by a.排序编号 nulls first, a.id");
    } else {
        // Only what an entry shows: every call form lists the whole catalogue as it opens.
        sql = QStringLiteral("select id,名称,单价,当前库存 from 菜单表 where 1=1");
        if (!anyCategory) {
            sql += QStringLiteral(" and 食物总类=:食物总类");
            p.set(QStringLiteral("食物总类"), category);
        }
        if (!subcategory.isEmpty()) {
            sql += QStringLiteral(" and 菜品小类=:菜品小类");
            p.set(QStringLiteral("菜品小类"), subcategory);
        }
        if (!pinyin.isEmpty()) {
            sql += QStringLiteral(" and 拼音 like :拼音");
            p.set(QStringLiteral("拼音"), QLatin1Char('%') + pinyin + QLatin1Char('%'));
        }
        sql += kCatalogueOrder;
    }
    std::vector<ItemEntry> out;
    // Only id, name, price and stock are taken from each row.
    m_db.each(sql, p, [&out](const Row &r) {
        out.push_back({ r.toLongLong(QStringLiteral("id")), r.text(QStringLiteral("名称")),
            r.money(QStringLiteral("单价")), r.toDouble(QStringLiteral("当前库存")) });
    });
    return out;
}

qlonglong OrderFormService::saveNewCustomer(const QString &name, const QString &phone, const QString &address,
    const QString &type, const QString &company, const QString &area, const QString &store, const QString &note,
    const QString &card, double household)
{
    // Insert and phone storage run in one transaction. If either throws, commit is never reached.
    Transaction tx(m_db);
    const qlonglong id
        = m_db.scalar(QStringLiteral(
                          "insert into 客户资料 "
                          "(客户姓名,联系电话,联系地址,客户类型,客户单位,客户地区,小区域,客户备注,购物次数,"
                          "购物金额,可用积分,帐户余额,手工编码,家庭人数,信用等级) values "
                          "(:客户姓名,:联系电话,:联系地址,:客户类型,"
                          ":客户单位,:客户地区,:小区域,:客户备注,0,0,0,0,:手工编码,:家庭人数,'中') returning id"),
                  { { QStringLiteral("客户姓名"), name }, { QStringLiteral("联系电话"), phone },
                      { QStringLiteral("联系地址"), address }, { QStringLiteral("客户类型"), type },
                      { QStringLiteral("客户单位"), company }, { QStringLiteral("客户地区"), area },
                      { QStringLiteral("小区域"), store }, { QStringLiteral("客户备注"), note },
                      { QStringLiteral("手工编码"), card }, { QStringLiteral("家庭人数"), household } })
              .toLongLong();
    // Needs the id from the insert, so it must come after it.
    CustomerPhones::store(m_db, id, phone);
    tx.commit();
    return id;
}

} // namespace verdalo
