/*
 * Carries out an order's life on 产品销售开票, where one order number spans several rows: dispatch,
 * collection, signing on credit, return of goods, refund and deletion, singly or in batches. Each
 * single action goes through perform, which opens a transaction, locks the order's rows, asks
 * guard whether the order's state allows the action and lets the action's writer change rows and
 * customer records. It then refreshes the order summary and commits. Refusals and DbError come
 * back as a FulfilmentResult message. The batch methods repeat that path with one transaction per
 * order, record skipped orders and go on.
 */
#include "fulfilment/FulfilmentService.h"

#include "core/BusinessDate.h"
#include "orders/OrderSummary.h"

#include <algorithm>

namespace verdalo {
namespace {

const QString kAccount = QStringLiteral("帐户支付");
const QString kCredit = QStringLiteral("签单");
const QString kChooseOrder = QStringLiteral("请先选择订货单据！！");
const QString kShortBalance = QStringLiteral("帐户余额不足！！");

// Every per-order query binds the number as :单据编号, so this one parameter list serves them all.
Params orderParam(const QString &number)
{
    return { { QStringLiteral("单据编号"), number } };
}

// A stored amount, or nullopt when the column holds something that is not a number (a file database takes
// any text into a numeric column). Null reads as zero, as everywhere else.
std::optional<Money> storedAmount(const Row &row, const QString &column)
{
    const QVariant v = row.value(column);
    if (v.isNull())
        return Money();
    // Text is parsed after trimming: " 12.5 " gives 12.5, while "abc" gives nullopt, so the caller
    // refuses with kBadTotal instead of charging zero.
    if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) {
        Money m;
        if (!Money::parse(v.toString().trimmed(), &m))
            return std::nullopt;
        return m;
    }
    return Money::fromVariant(v);
}

const QString kBadTotal = QStringLiteral("该订单的折后金额不是有效的数字，不能收款！！");

// A refusal has done left false and carries only the message; this is how every failed action
// reaches the caller.
FulfilmentResult refused(const QString &message)
{
    FulfilmentResult r;
    r.message = message;
    return r;
}

// Marks a refusal caused by the caller's own input, such as an empty worker or signer. These are
// found before any transaction is opened.
FulfilmentResult badInput(const QString &message)
{
    FulfilmentResult r = refused(message);
    r.badInput = true;
    return r;
}

} // namespace

QString FulfilmentService::goneMessage(const QString &number)
{
    return QStringLiteral("订单%1已不存在！").arg(number);
}

QString FulfilmentService::batchStatistics(int orders, Money total)
{
    return QStringLiteral("共") + QString::number(orders) + QStringLiteral("份订单，总金额：") + shortMoney(total)
        + QStringLiteral("元");
}

// On Postgres, for update keeps the order's rows locked until the enclosing transaction ends, so a
// second transaction locking the same order waits. Other databases get a plain select.
Rows FulfilmentService::lockOrder(const QString &number)
{
    return m_db.rows(QStringLiteral("select * from 产品销售开票 where 单据编号=:单据编号 order by id")
            + (m_db.isPostgres() ? QStringLiteral(" for update") : QString()),
        orderParam(number));
}

std::optional<QString> FulfilmentService::guard(
    FulfilmentAction action, const QString &number, const Rows &rows, const QString &role)
{
    using A = FulfilmentAction;
    // The role check comes first, so a non-administrator is refused deletion even when the number
    // is empty or unknown.
    if (action == A::Delete && role != QStringLiteral("管理员"))
        return QStringLiteral("只有管理员才可以删除订单！！");
    // An empty number is refused with kChooseOrder, except for ReturnGoods. That case returns an
    // empty string, which is still a refusal because the optional is set.
    if (number.trimmed().isEmpty())
        return action == A::ReturnGoods ? QString() : kChooseOrder;
    // No rows means the order was deleted after it was listed.
    if (rows.empty())
        return goneMessage(number);
    // Both flags come from the first row only; the rows passed in are ordered by id.
    const bool dispatched = rows.front().toBool(QStringLiteral("发货完毕"));
    const bool paid = rows.front().toBool(QStringLiteral("交款完毕"));
    // Example: Collect on a dispatched but unpaid order passes both of its checks and returns
    // nullopt; the same order under Dispatch is refused as already dispatched.
    switch (action) {
    case A::Dispatch:
        if (dispatched)
            return QStringLiteral("已经发货完毕了");
        break;
    case A::Collect:
        if (paid)
            return QStringLiteral("已经收款完毕，不能再收款了");
        if (!dispatched)
            return QStringLiteral("没有发货，不能收款");
        break;
    case A::Sign:
        if (paid)
            return QStringLiteral("此单已经收取已经完毕！！");
        break;
    case A::ReturnGoods:
        if (!dispatched)
            return QStringLiteral("此单还没有发货，所以不能退货！！");
        break;
    case A::Refund:
        if (!paid)
            return QStringLiteral("此单还未交款！！");
        break;
    case A::Delete:
        if (dispatched)
            return QStringLiteral("此项定单已经发货完毕，不能退单，请退货后再退单！！");
        if (paid)
            return QStringLiteral("此项定单已经收款完毕，不能退单，请退款后再退单！！");
        break;
    }
    return std::nullopt;
}

std::optional<QString> FulfilmentService::refusal(FulfilmentAction action, const QString &number, const QString &role)
{
    // An unlocked pre-check. An empty number skips the query and guard decides on role and number
    // alone; perform checks the state again under the lock.
    const Rows rows = number.trimmed().isEmpty()
        ? Rows()
        : m_db.rows(
            QStringLiteral("select 发货完毕,交款完毕 from 产品销售开票 where 单据编号=:单据编号 order by id limit 1"),
            orderParam(number));
    return guard(action, number, rows, role);
}

OrderState FulfilmentService::state(const QString &number)
{
    OrderState s;
    // A missing order leaves exists, dispatched and paid all false.
    if (const auto r = m_db.first(
            QStringLiteral("select 发货完毕,交款完毕 from 产品销售开票 where 单据编号=:单据编号 order by id limit 1"),
            orderParam(number))) {
        s.exists = true;
        s.dispatched = r->toBool(QStringLiteral("发货完毕"));
        s.paid = r->toBool(QStringLiteral("交款完毕"));
    }
    return s;
}

Rows FulfilmentService::rowsFor(FulfilmentAction action, const QString &number)
{
    using A = FulfilmentAction;
    // Each action keeps only the rows whose flag it changes: Dispatch keeps undispatched rows and
    // ReturnGoods dispatched ones. Collect and Sign keep unpaid rows, Refund paid ones, and Delete
    // takes every row.
    const QString base
        = QStringLiteral("select id,产品名称,数量,已发数量,单价,应付货款,实付货款,客户编号,配送工,小区域,"
                         "交款完毕,发货完毕,欠款,发货时间 from 产品销售开票 where 单据编号=:单据编号");
    Params p = orderParam(number);
    QString condition;
    switch (action) {
    case A::Dispatch:
        condition = QStringLiteral(" and 发货完毕=:状态");
        p.set(QStringLiteral("状态"), false);
        break;
    case A::ReturnGoods:
        condition = QStringLiteral(" and 发货完毕=:状态");
        p.set(QStringLiteral("状态"), true);
        break;
    case A::Collect:
    case A::Sign:
        condition = QStringLiteral(" and 交款完毕=:状态");
        p.set(QStringLiteral("状态"), false);
        break;
    case A::Refund:
        condition = QStringLiteral(" and 交款完毕=:状态");
        p.set(QStringLiteral("状态"), true);
        break;
    case A::Delete:
        break;
    }
    return m_db.rows(base + condition + QStringLiteral(" order by id"), p);
}

OrderCustomer FulfilmentService::customerOf(const QString &number)
{
    OrderCustomer c;
    const auto first = m_db.first(
        QStringLiteral(
            "select 客户编号,客户姓名,电话,地址,区域 from 产品销售开票 where 单据编号=:单据编号 order by id limit 1"),
        orderParam(number));
    // An unknown order gives an empty OrderCustomer.
    if (!first)
        return c;
    // The order's own copy first; the customer record where it has the value.
    c.number = first->text(QStringLiteral("客户编号"));
    c.name = first->text(QStringLiteral("客户姓名"));
    c.phone = first->text(QStringLiteral("电话"));
    c.address = first->text(QStringLiteral("地址"));
    c.area = first->text(QStringLiteral("区域"));
    // Only a customer number that parses as an integer names a 客户资料 id; any other text keeps the
    // order's own copy.
    bool numeric = false;
    const qlonglong id = c.number.toLongLong(&numeric);
    if (numeric) {
        if (const auto r = m_db.first(QStringLiteral("select 客户姓名,客户地区 from 客户资料 where id=:id"),
                { { QStringLiteral("id"), id } })) {
            // Only name and area come from the record; phone and address stay as stored on the
            // order.
            c.name = r->text(QStringLiteral("客户姓名"));
            c.area = r->text(QStringLiteral("客户地区"));
        }
    }
    return c;
}

QString FulfilmentService::branchOf(const QString &number)
{
    return m_db
        .scalar(QStringLiteral("select 小区域 from 产品销售开票 where 单据编号=:单据编号 order by id limit 1"),
            orderParam(number))
        .toString();
}

Money FulfilmentService::totalOf(const QString &number)
{
    // The first row's 折后金额 stands for the whole order's total.
    return Money::fromVariant(
        m_db.scalar(QStringLiteral("select 折后金额 from 产品销售开票 where 单据编号=:单据编号 order by id limit 1"),
            orderParam(number)));
}

Money FulfilmentService::paidSumOf(const QString &number)
{
    // Unlike the first-row reads around it, this sums 实付货款 over every row of the order.
    return Money::fromVariant(m_db.scalar(
        QStringLiteral("select sum(实付货款) as cc from 产品销售开票 where 单据编号=:单据编号"), orderParam(number)));
}

QString FulfilmentService::dispatchTimeOf(const QString &number)
{
    return m_db
        .scalar(QStringLiteral("select 发货时间 from 产品销售开票 where 单据编号=:单据编号 order by id limit 1"),
            orderParam(number))
        .toString();
}

QString FulfilmentService::workerOf(const QString &number)
{
    return m_db
        .scalar(QStringLiteral("select 配送工 from 产品销售开票 where 单据编号=:单据编号 order by id limit 1"),
            orderParam(number))
        .toString();
}

QStringList FulfilmentService::workersOf(const QString &branch)
{
    return m_db.column(QStringLiteral("select 姓名 from 员工列表 where 所属门店=:所属门店 order by id"),
        { { QStringLiteral("所属门店"), branch } });
}

QStringList FulfilmentService::allWorkers()
{
    return m_db.column(QStringLiteral("select 姓名 from 员工列表 order by id"));
}

QStringList FulfilmentService::areas()
{
    return m_db.column(QStringLiteral("select 区域 from 区域 order by id"));
}

QString FulfilmentService::previousWorkers(const QString &customerNumber)
{
    // Grouping lists each worker who has dispatched to this customer once, sorted by name.
    // Example: orders by A, A and B give "A  B  ", with two spaces after every name, the last one
    // included.
    const QStringList names = m_db.column(QStringLiteral("select 配送工 from 产品销售开票 where 客户编号=:bh and "
                                                         "发货完毕=:发货完毕 group by 配送工 order by 配送工"),
        { { QStringLiteral("bh"), customerNumber }, { QStringLiteral("发货完毕"), true } });
    QString text;
    for (const QString &n : names)
        text += n + QStringLiteral("  ");
    return text;
}

std::optional<double> FulfilmentService::deliveryMinutes(const QString &dispatchTime, const QDateTime &collected) const
{
    // An order marked dispatched when it was taken has no dispatch time: its trip is unknown, not zero.
    const QDateTime sent = QDateTime::fromString(dispatchTime.trimmed(), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!sent.isValid())
        return std::nullopt;
    // Half the minutes between dispatch and collection: the rider's trip one way.
    return static_cast<double>(sent.secsTo(collected)) / 60.0 / 2.0;
}

QString FulfilmentService::chargeCustomer(const QString &customer, Money amount, bool fromAccount, int purchases)
{
    // Returns an empty string on success, or the refusal text. A customer number that is not an
    // integer touches no record and is refused only when money would come from the account.
    bool numeric = false;
    const qlonglong id = customer.toLongLong(&numeric);
    // Spending needs a positive amount. A refund passes a negative one, so it credits the account
    // without the balance condition.
    const bool spends = fromAccount && amount > Money();
    if (!numeric)
        return spends ? QStringLiteral("未注册用户不能使用帐户支付") : QString();
    QString sql = QStringLiteral("update 客户资料 set 可用积分=可用积分+:积分");
    // purchases is 1 for a collection after a refund, -1 for a refund and 0 otherwise; only a
    // non-zero value moves the count and the purchase amount.
    if (purchases != 0)
        sql += QStringLiteral(",购物次数=购物次数+:次数,购物金额=购物金额+:金额");
    if (fromAccount)
        sql += QStringLiteral(",帐户余额=帐户余额-:本次消费");
    sql += QStringLiteral(" where id=:id");
    // A payment from the account is checked where it is spent, under the row's lock: the balance the window
    // showed may already have gone on another order.
    if (spends)
        sql += QStringLiteral(" and 帐户余额>=:本次消费");
    // Points equal the amount in yuan, as a double, so a negative amount takes points back.
    Params p { { QStringLiteral("积分"), amount.toDouble() }, { QStringLiteral("id"), id } };
    if (purchases != 0) {
        p.set(QStringLiteral("次数"), purchases);
        p.set(QStringLiteral("金额"), amount.toVariant());
    }
    if (fromAccount)
        p.set(QStringLiteral("本次消费"), amount.toVariant());
    const int changed = m_db.exec(sql, p);
    // Zero rows under the balance condition means the balance was short. Without spending, zero
    // rows (no such record) still counts as done.
    if (spends && changed == 0)
        return kShortBalance;
    return {};
}

Rows FulfilmentService::deletionLog(Db &db, const QDate &from, const QDate &to)
{
    // 删除时间 is "yyyy-mm-dd hh:mm:ss" text: a day's entries sort between its date and the next day's.
    return db.rows(QStringLiteral("select 删除时间,删除类型,删除内容,删除人 from 删除记录表 where 删除时间>=:从 and "
                                  "删除时间<:到 order by 删除时间 desc,id desc"),
        { { QStringLiteral("从"), dateText(from) }, { QStringLiteral("到"), dateText(to.addDays(1)) } });
}

bool FulfilmentService::refunded(const Row &first)
{
    // Only a refund writes 实付票数 (0); an order collected again after it is paid once more.
    // Null, or empty on the file database: never refunded (a null number's text would read as "0").
    const QVariant tickets = first.value(QStringLiteral("实付票数"));
    // Example: an unpaid row with 实付票数 0 is refunded. A paid one with 0 (collected again) is not,
    // and neither is an unpaid one with null.
    return !first.toBool(QStringLiteral("交款完毕")) && !tickets.isNull() && tickets.toString() != QString()
        && tickets.toDouble() == 0.0;
}

void FulfilmentService::giveStockBack(const Row &row, QStringList *notices)
{
    const QString item = row.text(QStringLiteral("产品名称"));
    const double quantity = row.toDouble(QStringLiteral("数量"));
    // With branch stock, the quantity goes back to the order's 小区域 line; if the update finds no
    // line for that item there, one is inserted holding the quantity.
    if (m_branchStock) {
        const Params p { { QStringLiteral("数量"), quantity }, { QStringLiteral("项目名称"), item },
            { QStringLiteral("网点名称"), row.text(QStringLiteral("小区域")) } };
        if (m_db.exec(QStringLiteral("update 分店库存明细表 set 当前库存=当前库存+:数量 where 项目名称=:项目名称 and "
                                     "网点名称=:网点名称"),
                p)
            == 0)
            m_db.exec(QStringLiteral(
                          "insert into 分店库存明细表 (网点名称,项目名称,当前库存) values (:网点名称,:项目名称,:数量)"),
                p);
        return;
    }
    // Without branch stock, the quantity goes back to the catalogue item of the same name.
    if (m_db.exec(QStringLiteral("update 菜单表 set 当前库存=当前库存+:数量 where 名称=:名称"),
            { { QStringLiteral("数量"), quantity }, { QStringLiteral("名称"), item } })
        == 0) {
        // The item left the catalogue since the order was taken: there is no stock left to give the quantity to.
        notices->append(QStringLiteral("“%1”已不在菜品中，其数量%2没有退回库存").arg(item, shortDecimal(quantity)));
    }
}

FulfilmentResult FulfilmentService::perform(FulfilmentAction action, const QString &number, const QString &role,
    const QString &doneMessage, const std::function<std::optional<QString>(const Rows &, FulfilmentResult &)> &write)
{
    FulfilmentResult r;
    try {
        Transaction tx(m_db);
        const Rows rows = lockOrder(number);
        // Returning here skips the commit, so nothing the writer might have done is committed.
        if (const auto no = guard(action, number, rows, role))
            return refused(*no);
        // The writer's own refusal, such as a short balance, also leaves the transaction
        // uncommitted.
        if (const auto no = write(rows, r))
            return refused(*no);
        // The summary is refreshed inside the same transaction, so it commits together with the
        // order's changes.
        OrderSummary::refresh(m_db, { number });
        tx.commit();
    } catch (const DbError &e) {
        return refused(e.message());
    }
    // cashTaken and notices set by the writer reach the caller only on success; every refusal
    // returns a fresh result.
    r.done = true;
    r.message = doneMessage;
    return r;
}

FulfilmentResult FulfilmentService::dispatch(const QString &number, const QString &worker, const QString &note)
{
    // An empty worker is refused before any transaction or lock.
    if (worker.trimmed().isEmpty())
        return badInput(QStringLiteral("送餐员不能为空"));
    return perform(FulfilmentAction::Dispatch, number, {}, QStringLiteral("发货登记完毕！！"),
        [&](const Rows &, FulfilmentResult &) -> std::optional<QString> {
            // Every row of the order is marked dispatched in full: 已发数量 takes each row's own 数量.
            m_db.exec(
                QStringLiteral("update 产品销售开票 set 已发数量=数量,发货完毕=:wb,配送工=:配送工,发货时间=:发货时间,"
                               "发货备注=:发货备注 where 单据编号=:单据编号"),
                { { QStringLiteral("wb"), true }, { QStringLiteral("配送工"), worker },
                    { QStringLiteral("发货时间"), dateTimeText(m_clock.now()) }, { QStringLiteral("发货备注"), note },
                    { QStringLiteral("单据编号"), number } });
            return std::nullopt;
        });
}

FulfilmentResult FulfilmentService::collect(const QString &number, const QString &feedback)
{
    return perform(FulfilmentAction::Collect, number, {}, QStringLiteral("收取完毕！！"),
        [&](const Rows &rows, FulfilmentResult &r) -> std::optional<QString> {
            const Row &first = rows.front();
            const auto total = storedAmount(first, QStringLiteral("折后金额"));
            // A non-numeric total refuses the collection before any customer record is touched.
            if (!total)
                return kBadTotal;
            // Only 帐户支付 draws on the account; any other way of payment counts as cash taken,
            // reported through cashTaken.
            const bool fromAccount = first.text(QStringLiteral("收款方式")) == kAccount;
            // One point per yuan. The purchase was counted when the order was saved; only an order refunded since
            // counts again.
            const QString no
                = chargeCustomer(first.text(QStringLiteral("客户编号")), *total, fromAccount, refunded(first) ? 1 : 0);
            if (!no.isEmpty())
                return no;
            const QDateTime now = m_clock.now();
            const auto minutes = deliveryMinutes(first.text(QStringLiteral("发货时间")), now);
            // 实付货款 takes each row's own 应付货款. 送货时间 is null when the dispatch time cannot be read.
            m_db.exec(QStringLiteral("update 产品销售开票 set 交款完毕=:交款完毕,实付货款=应付货款,用户反馈=:用户反馈,"
                                     "收款时间=:收款时间,送货时间=:送货时间 where 单据编号=:单据编号"),
                { { QStringLiteral("交款完毕"), true }, { QStringLiteral("用户反馈"), feedback },
                    { QStringLiteral("收款时间"), dateTimeText(now) },
                    { QStringLiteral("送货时间"), minutes ? QVariant(*minutes) : QVariant() },
                    { QStringLiteral("单据编号"), number } });
            r.cashTaken = !fromAccount;
            return std::nullopt;
        });
}

FulfilmentResult FulfilmentService::sign(const QString &number, const QString &signer)
{
    if (signer.trimmed().isEmpty())
        return badInput(QStringLiteral("请填写签单人姓名"));
    return perform(FulfilmentAction::Sign, number, {}, QStringLiteral("收取完毕！！"),
        [&](const Rows &, FulfilmentResult &) -> std::optional<QString> {
            // Signing marks the order paid on credit: the debt is cleared and the signer and 签单
            // are recorded. No customer record is charged and no points are given.
            m_db.exec(QStringLiteral("update 产品销售开票 set 交款完毕=:交款完毕,欠款=:欠款,签单人姓名=:签单人姓名,"
                                     "收款方式=:收款方式 where 单据编号=:单据编号"),
                { { QStringLiteral("交款完毕"), true }, { QStringLiteral("欠款"), 0 },
                    { QStringLiteral("签单人姓名"), signer }, { QStringLiteral("收款方式"), kCredit },
                    { QStringLiteral("单据编号"), number } });
            return std::nullopt;
        });
}

FulfilmentResult FulfilmentService::returnGoods(const QString &number)
{
    return perform(FulfilmentAction::ReturnGoods, number, {}, QStringLiteral("退货登记完毕！！"),
        [&](const Rows &, FulfilmentResult &) -> std::optional<QString> {
            // Worker, dispatch time and stock stay as they are: the goods come back to the shop, not to the shelf.
            m_db.exec(QStringLiteral("update 产品销售开票 set 已发数量=:sl,发货完毕=:wb where 单据编号=:单据编号"),
                { { QStringLiteral("sl"), 0 }, { QStringLiteral("wb"), false },
                    { QStringLiteral("单据编号"), number } });
            return std::nullopt;
        });
}

FulfilmentResult FulfilmentService::refund(const QString &number)
{
    return perform(FulfilmentAction::Refund, number, {}, QStringLiteral("退款登记完毕！！"),
        [&](const Rows &rows, FulfilmentResult &) -> std::optional<QString> {
            const Row &first = rows.front();
            const auto total = storedAmount(first, QStringLiteral("折后金额"));
            if (!total)
                return kBadTotal;
            // The total goes back off points and purchases whatever the payment was; into the account only when
            // it came from there.
            const bool fromAccount = first.text(QStringLiteral("收款方式")) == kAccount;
            // Passing -1 takes the order off the purchase count; a later collection counts it
            // again, as refunded detects.
            chargeCustomer(first.text(QStringLiteral("客户编号")), -*total, fromAccount, -1);
            // 实付票数 0 is the mark that refunded looks for.
            m_db.exec(QStringLiteral("update 产品销售开票 set 实付货款=:hk,交款完毕=:wb,实付票数=:实付票数 "
                                     "where 单据编号=:单据编号"),
                { { QStringLiteral("hk"), 0 }, { QStringLiteral("wb"), false }, { QStringLiteral("实付票数"), 0 },
                    { QStringLiteral("单据编号"), number } });
            return std::nullopt;
        });
}

FulfilmentResult FulfilmentService::remove(const QString &number, const QString &role, const QString &operatorName)
{
    return perform(FulfilmentAction::Delete, number, role, QStringLiteral("定单删除完毕！！"),
        [&](const Rows &rows, FulfilmentResult &r) -> std::optional<QString> {
            // Stock rows in name order, as every writer of stock takes them, so two writers wait for each other
            // instead of deadlocking.
            std::vector<const Row *> byItem;
            // Pointers keep rows in place. stable_sort keeps id order among rows for the same
            // item.
            for (const Row &row : rows)
                byItem.push_back(&row);
            std::stable_sort(byItem.begin(), byItem.end(), [](const Row *a, const Row *b) {
                return a->text(QStringLiteral("产品名称")) < b->text(QStringLiteral("产品名称"));
            });
            for (const Row *row : byItem)
                giveStockBack(*row, &r.notices);
            const Row &first = rows.front();
            // One total from the first row serves both the purchase correction and the log text.
            const Money total = first.money(QStringLiteral("折后金额"));
            // The order leaves the customer's purchases, unless a refund already took it off.
            bool numeric = false;
            const qlonglong customer = first.text(QStringLiteral("客户编号")).toLongLong(&numeric);
            // An unregistered customer (a non-numeric number) has no record to correct.
            if (numeric && !refunded(first))
                m_db.exec(
                    QStringLiteral("update 客户资料 set 购物次数=购物次数-1,购物金额=购物金额-:金额 where id=:id"),
                    { { QStringLiteral("金额"), total.toVariant() }, { QStringLiteral("id"), customer } });
            // The number stays given (the day's counter never goes back); what it was is kept in the log.
            m_db.exec(QStringLiteral("insert into 删除记录表 (删除类型,删除内容,删除时间,删除人) values "
                                     "(:删除类型,:删除内容,:删除时间,:删除人)"),
                { { QStringLiteral("删除类型"), kDeletedOrder },
                    { QStringLiteral("删除内容"),
                        QStringLiteral("单号：%1，金额：%2元，客户：%3（编号%4），电话：%5，购物日期：%6")
                            .arg(number, total.toString(2), first.text(QStringLiteral("客户姓名")),
                                first.text(QStringLiteral("客户编号")), first.text(QStringLiteral("电话")),
                                first.text(QStringLiteral("购物日期"))) },
                    { QStringLiteral("删除时间"), dateTimeText(m_clock.now()) },
                    { QStringLiteral("删除人"), operatorName } });
            // This delete removes every row of the order at once, after all values needed above
            // were read.
            m_db.exec(
                QStringLiteral("delete from 产品销售开票 where 单据编号=:bh"), { { QStringLiteral("bh"), number } });
            return std::nullopt;
        });
}

Rows FulfilmentService::search(const BatchSearch &s, bool collection)
{
    // Grouping on every selected column gives one line per order. 折后金额 is shown as 应付货款, so both
    // batch windows read one column name.
    QString sql = QStringLiteral(
        "select 单据编号,配送工,客户编号,客户姓名,区域,地址,交款完毕,发货完毕,时间,电话,折后金额 as 应付货款,"
        "送餐日期,送餐时间,购物日期,发货备注,录音文件 from 产品销售开票 where 1=1");
    Params p;
    // A set worker, even an empty name, filters only collection; an area filters only dispatch.
    if (collection && s.worker) {
        sql += QStringLiteral(" and 配送工=:配送工");
        p.set(QStringLiteral("配送工"), *s.worker);
    }
    if (!collection && !s.area.isEmpty()) {
        sql += QStringLiteral(" and 区域=:区域");
        p.set(QStringLiteral("区域"), s.area);
    }
    // Dates filter only when both ends are given, and between includes both ends.
    if (s.from && s.to) {
        sql += QStringLiteral(" and 送餐日期 between :sj1 and :sj2");
        p.set(QStringLiteral("sj1"), dateText(*s.from));
        p.set(QStringLiteral("sj2"), dateText(*s.to));
    }
    if (!s.addressFragment.isEmpty()) {
        sql += QStringLiteral(" and 地址 like :地址");
        // Example: the fragment "north" binds "%north%", which matches it anywhere in the address.
        p.set(QStringLiteral("地址"), QLatin1Char('%') + s.addressFragment + QLatin1Char('%'));
    }
    if (collection) {
        // Account-paid orders are settled when taken; the search never offers them.
        sql += QStringLiteral(" and 交款完毕=:wb2 and 发货完毕=:发货完毕 and 收款方式<>'帐户支付'");
        p.set(QStringLiteral("wb2"), false);
        p.set(QStringLiteral("发货完毕"), true);
    } else {
        sql += QStringLiteral(" and 发货完毕=:wb2");
        p.set(QStringLiteral("wb2"), false);
    }
    sql += QStringLiteral(
        " group by 单据编号,配送工,客户编号,客户姓名,区域,地址,交款完毕,发货完毕,时间,电话,送餐日期,送餐时间,"
        "购物日期,发货备注,录音文件,折后金额 order by 时间,单据编号");
    return m_db.rows(sql, p);
}

Rows FulfilmentService::searchUndispatched(const BatchSearch &s)
{
    return search(s, false);
}

Rows FulfilmentService::searchCollectable(const BatchSearch &s)
{
    return search(s, true);
}

std::optional<Row> FulfilmentService::batchLine(const QString &number)
{
    // The same columns as search, for one order's first row, so an order copied in shows like a
    // searched line.
    return m_db.first(
        QStringLiteral("select 单据编号,配送工,客户编号,客户姓名,区域,地址,交款完毕,发货完毕,时间,电话,"
                       "折后金额 as 应付货款,送餐日期,送餐时间,购物日期,发货备注,录音文件 from 产品销售开票 "
                       "where 单据编号=:单据编号 order by id limit 1"),
        orderParam(number));
}

BatchResult FulfilmentService::dispatchBatch(const QStringList &numbers, const QString &worker)
{
    BatchResult out;
    // One timestamp serves the whole batch, so every order in it gets the same dispatch time.
    const QString now = dateTimeText(m_clock.now());
    for (const QString &number : numbers) {
        try {
            // Each order has its own transaction, so an order done stays done when a later one
            // fails.
            Transaction tx(m_db);
            const Rows rows = lockOrder(number);
            // A refused order is recorded with its reason and the loop moves on without committing
            // its transaction.
            if (const auto no = guard(FulfilmentAction::Dispatch, number, rows, {})) {
                out.skipped.push_back({ number, *no });
                continue;
            }
            // Unlike a single dispatch, the dispatched quantities and the note stay as they are.
            m_db.exec(QStringLiteral("update 产品销售开票 set 配送工=:配送工,发货完毕=:发货完毕,发货时间=:发货时间 "
                                     "where 单据编号=:单据编号"),
                { { QStringLiteral("配送工"), worker }, { QStringLiteral("发货完毕"), true },
                    { QStringLiteral("发货时间"), now }, { QStringLiteral("单据编号"), number } });
            OrderSummary::refresh(m_db, { number });
            tx.commit();
            out.done.append(number);
        } catch (const DbError &e) {
            // A database error ends the batch: later orders are neither done nor skipped, and the
            // caller sees error.
            out.error = e.message();
            break;
        }
    }
    return out;
}

BatchResult FulfilmentService::collectBatch(const QStringList &numbers)
{
    BatchResult out;
    // One collection time for the whole batch, used for both 收款时间 and each order's trip.
    const QDateTime now = m_clock.now();
    for (const QString &number : numbers) {
        try {
            Transaction tx(m_db);
            const Rows rows = lockOrder(number);
            if (const auto no = guard(FulfilmentAction::Collect, number, rows, {})) {
                out.skipped.push_back({ number, *no });
                continue;
            }
            const Row &first = rows.front();
            const auto total = storedAmount(first, QStringLiteral("折后金额"));
            if (!total) {
                out.skipped.push_back({ number, kBadTotal });
                continue;
            }
            // Points at one per yuan; the purchase counted as by a single collection.
            const bool fromAccount = first.text(QStringLiteral("收款方式")) == kAccount;
            const QString no
                = chargeCustomer(first.text(QStringLiteral("客户编号")), *total, fromAccount, refunded(first) ? 1 : 0);
            // A short balance skips just this order; the rest of the batch goes on.
            if (!no.isEmpty()) {
                out.skipped.push_back({ number, no });
                continue;
            }
            const auto minutes = deliveryMinutes(first.text(QStringLiteral("发货时间")), now);
            // Every row records the order's total as paid.
            m_db.exec(QStringLiteral("update 产品销售开票 set 交款完毕=:交款完毕,实付货款=折后金额,用户反馈=:用户反馈,"
                                     "收款时间=:收款时间,送货时间=:送货时间 where 单据编号=:单据编号"),
                { { QStringLiteral("交款完毕"), true }, { QStringLiteral("用户反馈"), QStringLiteral("非常满意") },
                    { QStringLiteral("收款时间"), dateTimeText(now) },
                    { QStringLiteral("送货时间"), minutes ? QVariant(*minutes) : QVariant() },
                    { QStringLiteral("单据编号"), number } });
            OrderSummary::refresh(m_db, { number });
            tx.commit();
            out.done.append(number);
        } catch (const DbError &e) {
            out.error = e.message();
            break;
        }
    }
    return out;
}

} // namespace verdalo
