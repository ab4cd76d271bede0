/*
 * Keeps an order being built or edited as rows in a local table, keyed by the call time or by the
 * order number, while the catalogue, special prices and set contents come from the main database.
 * Adding an item reads its catalogue row, special price and set contents in one batch, then
 * inserts the head and its components in one local transaction. Repeating a past order runs in two
 * phases: readRepeat gathers all it needs from the main database first, then applyRepeat replays
 * the stored picks in one local transaction. Line edits keep 应付货款 equal to price times quantity;
 * discounted turns a total into the amount charged.
 */
#include "orders/Cart.h"

namespace verdalo {
namespace {

// A stored order's rows regrouped as they were picked: an item or a set's head, with the set's components after it.
struct PastPick
{
    // Points into the rows given to pastPicks, so a pick is valid only while those rows live.
    const Row *head;
    std::vector<const Row *> components;
};

std::vector<PastPick> pastPicks(const Rows &pastOrder)
{
    std::vector<PastPick> picks;
    for (const Row &r : pastOrder) {
        // A non-empty 默认菜品 marks a set's component; a head or a plain item has none.
        if (!r.text(QStringLiteral("默认菜品")).isEmpty()) {
            // A component belongs to the set whose head came before it; one without its head is no pick of its own.
            if (!picks.empty()
                && picks.back().head->text(QStringLiteral("套餐名称")) == r.text(QStringLiteral("套餐名称"))
                && !r.text(QStringLiteral("套餐名称")).isEmpty())
                picks.back().components.push_back(&r);
            // A stray component is dropped. Rows [set S, S part, S part, item X, S part] give S
            // with two parts and X with none; the last part is lost because X's 套餐名称 differs.
            continue;
        }
        picks.push_back({ &r, {} });
    }
    return picks;
}

void once(QStringList &list, const QString &name)
{
    // First occurrence wins; the order of first appearance is kept.
    if (!list.contains(name))
        list << name;
}

// ":n0,:n1,…" for the names, each bound in `p`.
QString bindNames(const QStringList &names, Params &p)
{
    QStringList marks;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // [A, B] yields ":n0,:n1" with n0 = A and n1 = B. An empty list yields an empty text, so
        // every caller checks for names first.
        p.set(QStringLiteral("n%1").arg(i), names[i]);
        marks << QStringLiteral(":n%1").arg(i);
    }
    return marks.join(QLatin1Char(','));
}

CartLine fromRow(const Row &r)
{
    CartLine l;
    // The line's own id in the local table, which the line-level calls take.
    l.id = r.toLongLong(QStringLiteral("id"));
    l.name = r.text(QStringLiteral("产品名称"));
    l.category = r.text(QStringLiteral("菜品种类"));
    l.taste = r.text(QStringLiteral("口味"));
    l.setName = r.text(QStringLiteral("套餐名称"));
    l.defaultItem = r.text(QStringLiteral("默认菜品"));
    l.quantity = r.toDouble(QStringLiteral("数量"));
    l.price = r.money(QStringLiteral("单价"));
    l.amount = r.money(QStringLiteral("应付货款"));
    l.commission = r.toDouble(QStringLiteral("提成"));
    return l;
}

} // namespace

bool Cart::parseQuantity(const QString &text, double *out, QString *error)
{
    Money q;
    // Parsed as Money for exact decimals, and turned into a double only once it is in range.
    if (!Money::parse(text, &q)) {
        *error = QStringLiteral("数量必须是数字！！");
        return false;
    }
    // Zero and negatives are refused, and so is anything above kMaxQuantity; the bound is built in
    // Money units as kMaxQuantity × kScale.
    if (q <= Money() || q > Money::fromUnits(static_cast<std::int64_t>(kMaxQuantity) * Money::kScale)) {
        *error = QStringLiteral("数量必须大于0且不超过%1！！").arg(kMaxQuantity);
        return false;
    }
    *out = q.toDouble();
    return true;
}

bool Cart::parsePrice(const QString &text, Money *out, QString *error)
{
    Money p;
    if (!Money::parse(text, &p)) {
        *error = QStringLiteral("单价必须是数字！！");
        return false;
    }
    // Zero is allowed; the bounds are inclusive.
    if (p < Money() || p > kMaxPrice) {
        *error = QStringLiteral("单价必须在0到%1之间！！").arg(kMaxPrice.toString(2));
        return false;
    }
    *out = p;
    return true;
}

Cart::Cart(Db &local, Db &main, QString key, Table table)
    : m_local(local)
    , m_main(main)
    , m_key(std::move(key))
    , m_table(table)
{ }

QString Cart::table() const
{
    // A new order lives in 销售临时表 and an order being edited in 订单修改临时表; keyColumn names the column
    // that tells one cart from another in the same table.
    return m_table == Table::NewOrder ? QStringLiteral("销售临时表") : QStringLiteral("订单修改临时表");
}

QString Cart::keyColumn() const
{
    return m_table == Table::NewOrder ? QStringLiteral("来电时间") : QStringLiteral("单据编号");
}

std::vector<CartLine> Cart::lines()
{
    std::vector<CartLine> out;
    // Ordered by id, which is the order of insertion, so a set's head comes before its components.
    m_local.each(QStringLiteral("select * from %1 where %2=:key order by id").arg(table(), keyColumn()),
        { { QStringLiteral("key"), m_key } }, [&out](const Row &r) { out.push_back(fromRow(r)); });
    return out;
}

bool Cart::isEmpty()
{
    return m_local
               .scalar(QStringLiteral("select count(*) from %1 where %2=:key").arg(table(), keyColumn()),
                   { { QStringLiteral("key"), m_key } })
               .toInt()
        == 0;
}

std::optional<CartLine> Cart::line(qlonglong id)
{
    // Both the id and the key must match, so a line from another cart reads as absent.
    const auto r = m_local.first(QStringLiteral("select * from %1 where id=:id and %2=:key").arg(table(), keyColumn()),
        { { QStringLiteral("id"), id }, { QStringLiteral("key"), m_key } });
    return r ? std::optional(fromRow(*r)) : std::nullopt;
}

void Cart::insertLine(const CartLine &l)
{
    // Names and set fields are cut to kTextWidth; the taste is stored uncut, and setTaste refuses
    // a long one instead. The id is left to the table.
    m_local.exec(QStringLiteral(
                     "insert into %1 (%2, 产品名称, 菜品种类, 单价, 数量, 应付货款, 提成, 口味, 套餐名称, 默认菜品) "
                     "values (:key, :产品名称, :菜品种类, :单价, :数量, :应付货款, :提成, :口味, :套餐名称, :默认菜品)")
                     .arg(table(), keyColumn()),
        { { QStringLiteral("key"), m_key }, { QStringLiteral("产品名称"), l.name.left(kTextWidth) },
            { QStringLiteral("菜品种类"), l.category.left(kTextWidth) },
            { QStringLiteral("单价"), l.price.toVariant() }, { QStringLiteral("数量"), l.quantity },
            { QStringLiteral("应付货款"), l.amount.toVariant() }, { QStringLiteral("提成"), l.commission },
            { QStringLiteral("口味"), l.taste }, { QStringLiteral("套餐名称"), l.setName.left(kTextWidth) },
            { QStringLiteral("默认菜品"), l.defaultItem.left(kTextWidth) } });
}

qlonglong Cart::addItem(qlonglong itemId, const QString &customerType, bool askBeforeNegative, double listedStock,
    const std::function<bool()> &confirm)
{
    // The question is asked only when asking is on, the listed stock is zero or below, and a
    // confirm callback was given; declining returns 0 and adds nothing.
    if (askBeforeNegative && listedStock <= 0 && confirm && !confirm())
        return 0;
    const std::optional<Pick> pick = readPick(m_main, itemId, customerType);
    // An item gone from the catalogue adds nothing and returns 0; otherwise the head line's id.
    return pick ? addPick(*pick) : 0;
}

namespace {

// The statements of one item's pick (the item, its special price for the caller's class, its set menu's contents),
// added to `b`; returns the index of the first.
int addPickStatements(Db::Batch &b, qlonglong itemId, const QString &customerType)
{
    const Params p { { QStringLiteral("id"), itemId }, { QStringLiteral("客户类型"), customerType } };
    // The three statements go in a fixed order, so pickFrom reads the item at first, the special
    // price at first + 1 and the set's contents at first + 2.
    const int first = b.add(QStringLiteral("select * from 菜单表 where id=:id"), p);
    b.add(QStringLiteral(
              "select * from 特价表 where 产品名称=(select 名称 from 菜单表 where id=:id) and 客户类型=:客户类型 "
              "order by id limit 1"),
        p);
    b.add(
        QStringLiteral("select * from 套餐内容 where 套餐名称=(select 名称 from 菜单表 where id=:id) order by id"), p);
    return first;
}

// The pick those statements read, from index `first` of the run batch.
std::optional<Cart::Pick> pickFrom(const Db::Batch &b, int first)
{
    // No catalogue row means no pick.
    if (b.rows(first).empty())
        return std::nullopt;
    const Row &item = b.rows(first).front();
    const QString name = item.text(QStringLiteral("名称"));
    Money price = item.money(QStringLiteral("单价"));
    if (!b.rows(first + 1).empty())
        price = b.rows(first + 1).front().money(QStringLiteral("特价"));
    Cart::Pick pick;
    CartLine &head = pick.head;
    head.name = name;
    head.category = item.text(QStringLiteral("食物总类"));
    head.price = price;
    head.quantity = 1;
    // One unit, so the amount is the price itself.
    head.amount = price;
    head.commission = item.money(QStringLiteral("业务员提成")).toDouble();
    // The head carries the set name only when the set has contents, which is what makes it a set's
    // head.
    if (!b.rows(first + 2).empty())
        head.setName = name;
    for (const Row &c : b.rows(first + 2)) {
        CartLine part;
        part.name = c.text(QStringLiteral("菜品名称"));
        part.quantity = c.toDouble(QStringLiteral("数量"));
        part.setName = name;
        // Each component stands for itself until it is exchanged, and it keeps price and amount at
        // their defaults; pastPicks tells components apart by this field.
        part.defaultItem = part.name;
        pick.components.push_back(part);
    }
    return pick;
}

} // namespace

std::optional<Cart::Pick> Cart::readPick(Db &main, qlonglong itemId, const QString &customerType)
{
    // One round trip on the server.
    Db::Batch b(main);
    const int first = addPickStatements(b, itemId, customerType);
    b.run();
    return pickFrom(b, first);
}

qlonglong Cart::addPick(const Pick &pick)
{
    Transaction tx(m_local);
    insertLine(pick.head);
    // The head's id is read as the highest id of this cart inside the same transaction, before the
    // components go in; the components therefore get higher ids, and applyRepeat relies on that.
    const qlonglong first
        = m_local
              .scalar(QStringLiteral("select max(id) from %1 where %2=:key").arg(table(), keyColumn()),
                  { { QStringLiteral("key"), m_key } })
              .toLongLong();
    for (const CartLine &part : pick.components)
        insertLine(part);
    tx.commit();
    return first;
}

QString RepeatResult::message() const
{
    QStringList parts;
    const auto named = [&parts](const QStringList &names, const QString &what) {
        if (!names.isEmpty())
            parts << what + names.join(QStringLiteral("、"));
    };
    // Groups appear in this fixed order, each only when it names something. gone = [A, B] alone
    // gives "上次订单中：" then a line "已不在菜单中，未加入：A、B".
    named(gone, QStringLiteral("已不在菜单中，未加入："));
    named(outOfStock, QStringLiteral("库存已经小于等于0，未加入："));
    named(badQuantity, QStringLiteral("数量不对，未加入："));
    named(choicesLost, QStringLiteral("套餐的所选菜品已不能选，按默认菜品加入："));
    if (parts.isEmpty())
        return {};
    return QStringLiteral("上次订单中：\n") + parts.join(QLatin1Char('\n'));
}

std::map<QString, Cart::Offered> Cart::offered(const QStringList &names, const StockRule &rule)
{
    return offeredIn(m_main, names, rule);
}

std::map<QString, Cart::Offered> Cart::offeredIn(Db &main, const QStringList &names, const StockRule &rule)
{
    std::map<QString, Offered> out;
    // No names means no query and an empty map.
    if (names.isEmpty())
        return out;
    Params p;
    const QString marks = bindNames(names, p);
    QString sql;
    // With branch stock an item without a stock row for the store is missing from the map, so a
    // repeat reports it as gone.
    if (rule.branchStock) {
        // As the item list: only what the store has a stock row for, with that stock.
        sql = QStringLiteral(
            "select a.id,a.名称,b.当前库存 from 菜单表 a join 分店库存明细表 b on a.名称=b.项目名称 and "
            "b.网点名称=:网点名称 where a.名称 in (%1) order by a.id");
        p.set(QStringLiteral("网点名称"), rule.store);
    } else {
        sql = QStringLiteral("select id,名称,当前库存 from 菜单表 where 名称 in (%1) order by id");
    }
    main.each(sql.arg(marks), p, [&out](const Row &r) {
        // Two catalogue rows of one name: the first, as the usual items take it.
        out.try_emplace(r.text(QStringLiteral("名称")),
            Offered { r.toLongLong(QStringLiteral("id")), r.toDouble(QStringLiteral("当前库存")) });
    });
    return out;
}

RepeatResult Cart::repeat(const Rows &pastOrder, const QString &customerType, const StockRule &rule)
{
    // Reading is kept apart from applying, so the main database is queried before the local
    // transaction starts.
    return applyRepeat(pastOrder, readRepeat(m_main, pastOrder, customerType, rule), rule);
}

Cart::RepeatPlan Cart::readRepeat(Db &main, const Rows &pastOrder, const QString &customerType, const StockRule &rule)
{
    RepeatPlan plan;
    const std::vector<PastPick> picks = pastPicks(pastOrder);
    QStringList names;
    for (const PastPick &pick : picks)
        once(names, pick.head->text(QStringLiteral("产品名称")));
    plan.catalogue = offeredIn(main, names, rule);
    // Every name a line may carry: the items, today's set contents and the choices stored.
    QStringList lineNames = names;
    QStringList sets;
    // Every item's pick in one round trip on the server.
    Db::Batch b(main);
    // Pointers into plan.catalogue stay valid because the map is not changed after it is filled.
    std::vector<std::pair<const std::pair<const QString, Offered> *, int>> asked;
    for (const auto &entry : plan.catalogue)
        asked.emplace_back(&entry, addPickStatements(b, entry.second.id, customerType));
    // The batch runs only when at least one item was found.
    if (!asked.empty())
        b.run();
    for (const auto &[entry, first] : asked) {
        std::optional<Pick> pick = pickFrom(b, first);
        if (!pick)
            continue; // removed from the catalogue a moment ago
        // A set is an item that has components today.
        if (!pick->components.empty())
            once(sets, entry->first);
        for (const CartLine &c : pick->components)
            once(lineNames, c.name);
        // Picks are keyed by catalogue id, which applyRepeat looks up from the catalogue entry.
        plan.picks.emplace(entry->second.id, std::move(*pick));
    }
    for (const PastPick &pick : picks) {
        // The stored components' names, substitutes included, are added so that an exchanged
        // line's commission rate is known too.
        for (const Row *c : pick.components)
            once(lineNames, c->text(QStringLiteral("产品名称")));
    }
    if (!lineNames.isEmpty()) {
        Params p;
        const QString marks = bindNames(lineNames, p);
        main.each(QStringLiteral("select 名称,业务员提成 from 菜单表 where 名称 in (%1) order by id").arg(marks), p,
            [&plan](const Row &r) {
                // The first catalogue row by id gives a name's rate.
                plan.commissionRates.try_emplace(r.text(QStringLiteral("名称")), r.money(QStringLiteral("业务员提成")));
            });
    }
    if (!sets.isEmpty()) {
        Params p;
        const QString marks = bindNames(sets, p);
        main.each(QStringLiteral("select 套餐名称,默认菜品,备选菜品 from 备选菜品 where 套餐名称 in (%1) order by id")
                      .arg(marks),
            p, [&plan](const Row &r) {
                // Substitutes are keyed by set and the default item they replace, listed in id
                // order.
                plan.substitutes[{ r.text(QStringLiteral("套餐名称")), r.text(QStringLiteral("默认菜品")) }]
                    << r.text(QStringLiteral("备选菜品"));
            });
    }
    return plan;
}

RepeatResult Cart::applyRepeat(const Rows &pastOrder, const RepeatPlan &plan, const StockRule &rule)
{
    RepeatResult result;
    const std::map<QString, Offered> &catalogue = plan.catalogue;
    Transaction tx(m_local);
    // The checks run in this order: gone, out of stock (only with leaveOutEmpty), a bad quantity,
    // no pick read. Each name is reported once, however many times it was picked.
    for (const PastPick &pick : pastPicks(pastOrder)) {
        const QString name = pick.head->text(QStringLiteral("产品名称"));
        const auto found = catalogue.find(name);
        if (found == catalogue.end()) {
            once(result.gone, name);
            continue;
        }
        if (rule.leaveOutEmpty && found->second.stock <= 0) {
            once(result.outOfStock, name);
            continue;
        }
        const double quantity = pick.head->toDouble(QStringLiteral("数量"));
        if (!(quantity > 0 && quantity <= kMaxQuantity)) {
            once(result.badQuantity, name);
            continue;
        }
        const auto picked = plan.picks.find(found->second.id);
        // Without a pick from the read phase nothing is inserted and the name counts as gone.
        const qlonglong head = picked == plan.picks.end() ? 0 : addPick(picked->second);
        if (head == 0) {
            once(result.gone, name); // removed from the catalogue a moment ago
            continue;
        }
        if (result.firstLine == 0)
            result.firstLine = head;
        // addPick inserted one unit, so only another quantity is written, with the prefetched
        // rates and no query to the main database.
        if (qAbs(quantity - 1) > 1e-9)
            setQuantityWith(head, quantity, &plan.commissionRates);
        if (const QString taste = pick.head->text(QStringLiteral("口味")); !taste.isEmpty())
            setTaste(head, taste);
        // Today's components of this set, matched to the stored ones by the set's own item they stand for.
        std::vector<CartLine> parts;
        for (const CartLine &l : lines()) {
            // Ids above the head keep out the components of an earlier pick of the same set.
            if (l.id > head && l.isComponent() && l.setName == name)
                parts.push_back(l);
        }
        // Marks taken lines, so two stored components standing for the same default item each
        // claim a different line.
        std::vector<bool> used(parts.size(), false);
        for (const Row *stored : pick.components) {
            const QString standsFor = stored->text(QStringLiteral("默认菜品"));
            const QString chosen = stored->text(QStringLiteral("产品名称"));
            size_t at = 0;
            // Finds the first untaken line standing for the same default item.
            while (at < parts.size() && (used[at] || parts[at].defaultItem != standsFor))
                ++at;
            if (at == parts.size()) {
                // Today's set no longer has that item. Only a choice other than the default is
                // reported; a default that is gone drops silently.
                if (chosen != standsFor)
                    once(result.choicesLost, name + QStringLiteral("·") + chosen);
                continue;
            }
            used[at] = true;
            const CartLine &part = parts[at];
            if (chosen != part.name) {
                const auto allowed = plan.substitutes.find({ part.setName, part.defaultItem });
                // Stored 面条 standing for 米饭: the 米饭 line becomes 面条 only if (set, 米饭) lists 面条;
                // otherwise the line stays 米饭 and "set·面条" is reported.
                if (allowed == plan.substitutes.end() || !exchangeAmong(part.id, chosen, allowed->second))
                    once(result.choicesLost, name + QStringLiteral("·") + chosen);
            }
            const double q = stored->toDouble(QStringLiteral("数量"));
            // The stored quantity applies only within bounds and when it differs; the rate is
            // looked up by the line's current name, the exchanged one included.
            if (q > 0 && q <= kMaxQuantity && qAbs(q - part.quantity) > 1e-9)
                setQuantityWith(part.id, q, &plan.commissionRates);
            if (const QString taste = stored->text(QStringLiteral("口味")); !taste.isEmpty())
                setTaste(part.id, taste);
        }
    }
    // The whole repeat commits at once, after every pick has been replayed.
    tx.commit();
    return result;
}

bool Cart::setQuantity(qlonglong lineId, double quantity)
{
    return setQuantityWith(lineId, quantity, nullptr);
}

bool Cart::setQuantityWith(qlonglong lineId, double quantity, const std::map<QString, Money> *rates)
{
    // Out-of-range quantities are refused before the line is read.
    if (!(quantity > 0 && quantity <= kMaxQuantity))
        return false;
    const auto l = line(lineId);
    if (!l)
        return false;
    std::optional<Money> rate;
    // With a rate map, a name missing from it keeps the line's old commission; without a map, the
    // catalogue is asked, and no catalogue row also keeps the old commission.
    if (rates) {
        if (const auto r = rates->find(l->name); r != rates->end())
            rate = r->second;
    } else if (const auto r = m_main.first(QStringLiteral("select 业务员提成 from 菜单表 where 名称=:名称"),
                   { { QStringLiteral("名称"), l->name } })) {
        rate = r->money(QStringLiteral("业务员提成"));
    }
    const double commission = rate ? rate->times(quantity).toDouble() : l->commission;
    // Price 12.5 at quantity 3 gives 应付货款 37.5; a rate of 0.5 gives 提成 1.5.
    m_local.exec(QStringLiteral("update %1 set 数量=:数量, 应付货款=:应付货款, 提成=:提成 where id=:id").arg(table()),
        { { QStringLiteral("数量"), quantity }, { QStringLiteral("应付货款"), l->price.times(quantity).toVariant() },
            { QStringLiteral("提成"), commission }, { QStringLiteral("id"), lineId } });
    return true;
}

bool Cart::setPrice(qlonglong lineId, Money price)
{
    if (price < Money() || price > kMaxPrice)
        return false;
    const auto l = line(lineId);
    if (!l)
        return false;
    // The amount is recomputed from the stored quantity; the commission is left as it was.
    m_local.exec(QStringLiteral("update %1 set 单价=:单价, 应付货款=:应付货款 where id=:id").arg(table()),
        { { QStringLiteral("单价"), price.toVariant() },
            { QStringLiteral("应付货款"), price.times(l->quantity).toVariant() }, { QStringLiteral("id"), lineId } });
    return true;
}

bool Cart::setTaste(qlonglong lineId, const QString &taste)
{
    // A taste that is too long is refused rather than cut.
    if (taste.size() > kTextWidth)
        return false;
    m_local.exec(QStringLiteral("update %1 set 口味=:口味 where id=:id").arg(table()),
        { { QStringLiteral("口味"), taste }, { QStringLiteral("id"), lineId } });
    return true;
}

QStringList Cart::substitutes(qlonglong lineId)
{
    const auto l = line(lineId);
    // Only a component has substitutes; a head, a plain item or a missing line gives an empty
    // list.
    if (!l || !l->isComponent())
        return {};
    return m_main.column(
        QStringLiteral("select 备选菜品 from 备选菜品 where 套餐名称=:套餐名称 and 默认菜品=:默认菜品 order by id"),
        { { QStringLiteral("套餐名称"), l->setName }, { QStringLiteral("默认菜品"), l->defaultItem } });
}

bool Cart::exchange(qlonglong lineId, const QString &name)
{
    return !name.isEmpty() && exchangeAmong(lineId, name, substitutes(lineId));
}

bool Cart::exchangeAmong(qlonglong lineId, const QString &name, const QStringList &allowed)
{
    // Only a listed substitute is taken. The name alone changes, so the line still stands for the
    // same default item, at the same price and quantity.
    if (name.isEmpty() || !allowed.contains(name))
        return false;
    m_local.exec(QStringLiteral("update %1 set 产品名称=:产品名称 where id=:id").arg(table()),
        { { QStringLiteral("产品名称"), name.left(kTextWidth) }, { QStringLiteral("id"), lineId } });
    return true;
}

void Cart::remove(qlonglong lineId)
{
    const auto l = line(lineId);
    if (!l)
        return;
    Transaction tx(m_local);
    // A line with a set name removes every line of that set in this cart, plus the head named
    // after the set; any other pick of the same set goes with it.
    if (!l->setName.isEmpty()) {
        const Params p { { QStringLiteral("key"), m_key }, { QStringLiteral("name"), l->setName } };
        m_local.exec(QStringLiteral("delete from %1 where %2=:key and 套餐名称=:name").arg(table(), keyColumn()), p);
        m_local.exec(QStringLiteral("delete from %1 where %2=:key and 产品名称=:name").arg(table(), keyColumn()), p);
    } else {
        m_local.exec(QStringLiteral("delete from %1 where id=:id").arg(table()), { { QStringLiteral("id"), lineId } });
    }
    tx.commit();
}

void Cart::clear()
{
    m_local.exec(
        QStringLiteral("delete from %1 where %2=:key").arg(table(), keyColumn()), { { QStringLiteral("key"), m_key } });
}

Money Cart::total()
{
    // Sums only this cart's lines.
    return Money::fromVariant(
        m_local.scalar(QStringLiteral("select sum(应付货款) as cc from %1 where %2=:key").arg(table(), keyColumn()),
            { { QStringLiteral("key"), m_key } }));
}

Discounted Cart::discounted(Money total, const QString &discount, const QString &rounding, const QString &precision)
{
    Discounted d;
    Money rate;
    Money off;
    // An empty discount means 10, the full price, and an empty rounding means 0; the error texts
    // quote what was typed.
    const QString rateText = discount.trimmed().isEmpty() ? QStringLiteral("10") : discount.trimmed();
    const QString offText = rounding.trimmed().isEmpty() ? QStringLiteral("0") : rounding.trimmed();
    if (!Money::parse(rateText, &rate)) {
        d.ok = false;
        d.error = QStringLiteral("“%1”不是有效的折扣！！").arg(discount);
        return d;
    }
    if (!Money::parse(offText, &off)) {
        d.ok = false;
        d.error = QStringLiteral("“%1”不是有效的抹零金额！！").arg(rounding);
        return d;
    }
    // A rate above 10 would charge more than the price, and figures past these bounds are slips of the keyboard
    // that would also overflow the exact sums.
    if (rate < Money() || rate > Money::fromUnits(10 * Money::kScale)) {
        d.ok = false;
        d.error = QStringLiteral("折扣必须在0到10之间！！");
        return d;
    }
    // The rounding may go either way, up to kMaxRounding.
    if (off > kMaxRounding || off < -kMaxRounding) {
        d.ok = false;
        d.error = QStringLiteral("抹零金额不能超过%1元！！").arg(kMaxRounding.toString(2));
        return d;
    }
    // T × (D ÷ 10) − R, kept to four decimals; a total out of range is refused, never wrapped.
    try {
        // A total of 50 at discount 8.5 with 0.5 off gives 50 × 8.5 ÷ 10 − 0.5 = 42.0.
        d.value = total.scaled(rate, 10) - off;
    } catch (const MoneyOverflow &e) {
        d.ok = false;
        d.error = e.message();
        return d;
    }
    // 角分 shows two decimals, 角 one, 元 none; any other precision uses shortMoney. The value itself
    // keeps its full precision.
    if (precision == QStringLiteral("角分"))
        d.text = d.value.toString(2);
    else if (precision == QStringLiteral("角"))
        d.text = d.value.toString(1);
    else if (precision == QStringLiteral("元"))
        d.text = d.value.toString(0);
    else
        d.text = shortMoney(d.value);
    return d;
}

QString Cart::summary(const QString &name, const QString &phone, const QString &address, const QString &totalText)
{
    QString s = name + QLatin1Char('/') + phone + QLatin1Char('/') + address + QLatin1Char('[');
    // Lines A × 2 and B × 1 give "name/phone/address[A2份B1份]总计:" followed by the total text and
    // "元".
    for (const CartLine &l : lines())
        s += l.name + QString::number(l.quantity) + QStringLiteral("份");
    return s + QStringLiteral("]总计:") + totalText + QStringLiteral("元");
}

} // namespace verdalo
