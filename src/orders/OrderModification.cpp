/*
 * Loads a stored order for editing and writes the edited order back. open() reads the order's rows
 * from the main database into a StoredOrder and copies its lines into the local 订单修改临时表, which
 * cart() wraps as a Modification cart. save() checks the form first. Then, in one main-database
 * transaction, it re-checks the lock flags, moves the customer's figures and the stock, replaces
 * every row of the order with the cart's lines and refreshes the order summary. An order with 发货完毕
 * or 交款完毕 set on any row opens as locked, and save() refuses it.
 */
#include "orders/OrderModification.h"

#include "core/BusinessDate.h"
#include "orders/OrderFormService.h"
#include "orders/OrderSummary.h"

#include <QDate>
#include <QTime>

#include <map>

namespace verdalo {
namespace {

// A customer number of 无 makes save() treat the order as having no registered customer.
const QString kNoCustomer = QStringLiteral("无");

// A null flag counts as false; anything else goes through QVariant::toBool.
bool isTrue(const Row &r, const QString &column)
{
    const QVariant v = r.value(column);
    return !v.isNull() && v.toBool();
}

// Blank or whitespace-only text gives the fallback; other text comes back trimmed.
QString textOr(const QString &text, const QString &fallback)
{
    return text.trimmed().isEmpty() ? fallback : text.trimmed();
}

} // namespace

QString OrderModification::lockedMessage()
{
    return QStringLiteral("该定单已经发货完毕，无法修改该定单内容，如果想修改内容，请另外开单！！");
}

Cart OrderModification::cart(const QString &number)
{
    // The cart works on the local lines open() copied for this number, so open() must run first
    // for them to be there.
    return Cart(m_local, m_main, number, Cart::Table::Modification);
}

std::optional<StoredOrder> OrderModification::open(const QString &number, QString *error)
{
    const Rows rows = m_main.rows(QStringLiteral("select * from 产品销售开票 where 单据编号=:单据编号 order by id"),
        { { QStringLiteral("单据编号"), number } });
    if (rows.empty()) {
        // The error text is written only when a pointer was given; the caller always gets nullopt.
        if (error)
            *error = QStringLiteral("订单%1已不存在！").arg(number);
        return std::nullopt;
    }
    // Header fields come from the first row and the totals from the last. save() writes the same
    // 折后金额, 抹零金额 and 打折 on every row, so either row would do for those.
    const Row &first = rows.front();
    const Row &last = rows.back();
    StoredOrder o;
    o.number = number;
    o.customerNumber = first.text(QStringLiteral("客户编号"));
    // A date column may come back as a date or as text. A valid date is normalised with dateText;
    // otherwise the stored text is kept.
    o.businessDate = first.value(QStringLiteral("购物日期")).toDate().isValid()
        ? dateText(first.value(QStringLiteral("购物日期")).toDate())
        : first.text(QStringLiteral("购物日期"));
    o.timeTaken = first.text(QStringLiteral("时间"));
    o.firstPayment = first.text(QStringLiteral("收款方式"));
    o.area = first.text(QStringLiteral("区域"));
    OrderFormService forms(m_main);
    o.stores = forms.storesOf(o.area);
    o.address = first.text(QStringLiteral("地址"));
    o.phone = first.text(QStringLiteral("电话"));
    o.name = first.text(QStringLiteral("客户姓名"));
    o.deliveryNote = first.text(QStringLiteral("发货备注"));
    o.worker = first.text(QStringLiteral("配送工"));
    o.cardNumber = first.text(QStringLiteral("手工编码"));
    const QVariant dd = first.value(QStringLiteral("送餐日期"));
    o.deliveryDate = dd.toDate().isValid() ? dateText(dd.toDate()) : dd.toString();
    o.deliveryTime = first.text(QStringLiteral("送餐时间"));
    o.storedDiscounted = last.money(QStringLiteral("折后金额"));
    // A null rounding shows "0" and a null discount "10", the same defaults save() uses for blank
    // fields.
    o.roundingText = last.isNull(QStringLiteral("抹零金额")) ? QStringLiteral("0")
                                                             : shortMoney(last.money(QStringLiteral("抹零金额")));
    o.discountText = last.isNull(QStringLiteral("打折")) ? QStringLiteral("10")
                                                         : QString::number(last.toDouble(QStringLiteral("打折")));
    // One flagged row is enough to lock the whole order.
    for (const Row &r : rows) {
        if (isTrue(r, QStringLiteral("发货完毕")) || isTrue(r, QStringLiteral("交款完毕")))
            o.locked = true;
    }
    bool numeric = false;
    const qlonglong id = o.customerNumber.toLongLong(&numeric);
    // The customer's figures are read only when the number parses as an integer. 无 or other text
    // leaves type, balance and company at their defaults.
    if (numeric) {
        if (const auto c = m_main.first(QStringLiteral("select 客户类型,帐户余额,客户单位 from 客户资料 where id=:id"),
                { { QStringLiteral("id"), id } })) {
            o.customerType = c->text(QStringLiteral("客户类型"));
            o.balance = c->money(QStringLiteral("帐户余额"));
            o.company = c->text(QStringLiteral("客户单位"));
        }
    }

    // In per-order mode every line takes the configured per-order commission instead of its stored
    // figure.
    const bool perItem = m_settings.commissionMode == QStringLiteral("菜品");
    Transaction tx(m_local);
    // The local copy is cleared before it is refilled, so opening the same number again does not
    // double its lines.
    m_local.exec(QStringLiteral("delete from 订单修改临时表 where 单据编号=:单据编号"),
        { { QStringLiteral("单据编号"), number } });
    for (const Row &r : rows) {
        m_local.exec(
            QStringLiteral(
                "insert into 订单修改临时表 "
                "(单据编号,产品名称,数量,单价,应付货款,提成,口味,套餐名称,默认菜品,菜品种类) "
                "values (:单据编号,:产品名称,:数量,:单价,:应付货款,:提成,:口味,:套餐名称,:默认菜品,:菜品种类)"),
            { { QStringLiteral("单据编号"), number },
                { QStringLiteral("产品名称"), r.value(QStringLiteral("产品名称")) },
                { QStringLiteral("数量"), r.value(QStringLiteral("数量")) },
                { QStringLiteral("单价"), r.money(QStringLiteral("单价")).toVariant() },
                { QStringLiteral("应付货款"), r.money(QStringLiteral("应付货款")).toVariant() },
                { QStringLiteral("提成"),
                    perItem ? r.money(QStringLiteral("提成")).toVariant() : m_settings.commissionPerOrder.toVariant() },
                { QStringLiteral("口味"), r.text(QStringLiteral("口味")) },
                { QStringLiteral("套餐名称"), r.text(QStringLiteral("套餐名称")) },
                { QStringLiteral("默认菜品"), r.text(QStringLiteral("默认菜品")) },
                { QStringLiteral("菜品种类"), r.text(QStringLiteral("菜品种类")) } });
    }
    tx.commit();
    return o;
}

SaveResult OrderModification::save(const ModifiedOrder &f, const std::vector<CartLine> &lines)
{
    SaveResult r;
    r.orderNumber = f.number;
    Money je;
    // The form alone is checked before any database work. Delivery date must be yyyy-MM-dd; the
    // time may be hh:mm:ss or hh:mm, so "18:30" passes on the second try.
    if (!Money::parse(f.discountedText, &je)) {
        r.message = QStringLiteral("折后金额不是有效的数字！！");
        return r;
    }
    if (lines.empty()) {
        r.message = QStringLiteral("购物车不能空！！");
        return r;
    }
    const QDate deliveryDate = QDate::fromString(f.deliveryDate.trimmed(), QStringLiteral("yyyy-MM-dd"));
    QTime deliveryTime = QTime::fromString(f.deliveryTime.trimmed(), QStringLiteral("hh:mm:ss"));
    if (!deliveryTime.isValid())
        deliveryTime = QTime::fromString(f.deliveryTime.trimmed(), QStringLiteral("hh:mm"));
    if (!deliveryDate.isValid() || !deliveryTime.isValid()) {
        r.message = QStringLiteral("送货时间格式不对，请按“年-月-日 时:分”输入！！");
        return r;
    }
    Money rounding;
    // A rounding text that does not parse leaves `rounding` at its default Money. A discount such
    // as "9.5" gives 9.5, and text that is not a number gives 0.
    Money::parse(textOr(f.roundingText, QStringLiteral("0")), &rounding);
    const double discount = textOr(f.discountText, QStringLiteral("10")).toDouble();
    const bool fromAccount = f.payment == QStringLiteral("帐户支付");

    try {
        // Every return inside the try leaves without commit. The order's rows are read with for
        // update only on Postgres.
        Transaction tx(m_main);
        // The order as it is now, locked against a dispatch or collection running at the same moment.
        const Rows old = m_main.rows(QStringLiteral("select * from 产品销售开票 where 单据编号=:单据编号 order by id")
                + (m_main.isPostgres() ? QStringLiteral(" for update") : QString()),
            { { QStringLiteral("单据编号"), f.number } });
        if (old.empty()) {
            r.message = QStringLiteral("订单%1已不存在！").arg(f.number);
            return r;
        }
        // Checked again inside the transaction, because a dispatch or collection may have set a
        // flag since open().
        for (const Row &o : old) {
            if (isTrue(o, QStringLiteral("发货完毕")) || isTrue(o, QStringLiteral("交款完毕"))) {
                r.message = lockedMessage();
                return r;
            }
        }
        // Corrected, not emptied: the rider calls that number.
        if (f.phone.trimmed().isEmpty()) {
            r.message = QStringLiteral("客户电话不能空！！");
            return r;
        }
        const Row &first = old.front();
        const QString customer = first.text(QStringLiteral("客户编号"));
        bool numeric = false;
        // Blank numbers, 无 and numbers that do not parse as integers all count as unregistered.
        const qlonglong customerId = customer.toLongLong(&numeric);
        // A customer deleted since the order was taken leaves the order as it is: it is changed all the same, only
        // the customer's figures (which are gone) are not moved.
        const bool registered = !customer.isEmpty() && customer != kNoCustomer && numeric
            && m_main
                    .scalar(QStringLiteral("select count(*) from 客户资料 where id=:id"),
                        { { QStringLiteral("id"), customerId } })
                    .toLongLong()
                > 0;
        if (fromAccount && !registered) {
            r.message = QStringLiteral("未注册用户不能使用帐户支付");
            return r;
        }
        // The old total comes from the last row, the same figure open() showed.
        const Money oldTotal = old.back().money(QStringLiteral("折后金额"));

        // The customer's figures follow the change; an account payment is checked where it is spent.
        if (registered) {
            // 购物金额 moves by the difference: old 100 and new 120 add 20. With an account payment
            // the whole new total je leaves the balance and is added as points. The extra where
            // clause then matches no row when the balance is short, which is reported as 帐户余额不足.
            const int changed = m_main.exec(
                QStringLiteral(
                    "update 客户资料 set 购物金额=购物金额+:差额,帐户余额=帐户余额-:本次消费,可用积分=可用积分+:积分 "
                    "where id=:id")
                    + (fromAccount ? QStringLiteral(" and 帐户余额>=:本次消费") : QString()),
                { { QStringLiteral("差额"), (je - oldTotal).toVariant() },
                    { QStringLiteral("本次消费"), (fromAccount ? je : Money()).toVariant() },
                    { QStringLiteral("积分"), fromAccount ? je.toDouble() : 0.0 },
                    { QStringLiteral("id"), customerId } });
            if (fromAccount && changed == 0) {
                r.message = QStringLiteral("帐户余额不足！！");
                return r;
            }
        }

        // The old rows' stock goes back where it was taken from and the new lines' is taken: netted per store
        // and item, and moved in store and name order (as every writer of stock takes the rows), so a
        // modification and a save of the same items wait for each other instead of deadlocking.
        std::map<QString, std::map<QString, double>> stockMoves;
        const auto storeOf = [this](const QString &store) {
            // Without branch stock, every move goes under the empty store name.
            return m_settings.branchStock ? store : QString();
        };
        // Old quantities go in negative (given back under their stored 小区域) and new ones positive
        // (taken at f.store). Old 2 rice and new 3 rice at the same store net to +1.
        for (const Row &o : old)
            stockMoves[storeOf(o.text(QStringLiteral("小区域")))][o.text(QStringLiteral("产品名称"))]
                -= o.toDouble(QStringLiteral("数量"));
        for (const CartLine &l : lines)
            stockMoves[storeOf(f.store)][l.name] += l.quantity;
        for (auto &[store, items] : stockMoves) {
            // Items that net to zero are dropped before takeStock. std::map iterates stores and
            // names in sorted order, which gives the locking order described above.
            std::erase_if(items, [](const auto &item) { return item.second == 0.0; });
            OrderSaver::takeStock(m_main, items, store, m_settings.branchStock);
        }
        // All old rows go. The new rows take 购物日期, 时间 and 录音文件 from the old first row.
        m_main.exec(QStringLiteral("delete from 产品销售开票 where 单据编号=:单据编号"),
            { { QStringLiteral("单据编号"), f.number } });

        const bool perItem = m_settings.commissionMode == QStringLiteral("菜品");
        for (const CartLine &l : lines) {
            // Every line repeats the order's 折后金额, 抹零金额 and 打折. 欠款 equals the line amount, 读取完毕 is
            // set to 修改, 发货完毕 is false, and 交款完毕 is true only for an account payment.
            m_main.exec(
                QStringLiteral(
                    "insert into 产品销售开票 (单据编号,购物日期,产品名称,数量,应付货款,配送工,客户编号,提成,欠款,区域,"
                    "地址,电话,时间,收款方式,客户姓名,送餐日期,送餐时间,发货备注,单价,口味,套餐名称,默认菜品,小区域,"
                    "读取完毕,菜品种类,折后金额,抹零金额,打折,手工编码,发货完毕,交款完毕,录音文件) values (:djbh,"
                    ":gwrq,:cpmc,:sl,:je,:psg,:kebh,:提成,:qk,:区域,:地址,:电话,:时间,:收款方式,:客户姓名,"
                    ":送餐日期,:送餐时间,:发货备注,:单价,:口味,:套餐名称,:默认菜品,:小区域,:读取完毕,:菜品种类,"
                    ":折后金额,:抹零金额,:打折,:手工编码,:发货完毕,:交款完毕,:录音文件)"),
                { { QStringLiteral("djbh"), f.number },
                    { QStringLiteral("gwrq"), first.value(QStringLiteral("购物日期")) },
                    { QStringLiteral("cpmc"), l.name }, { QStringLiteral("sl"), l.quantity },
                    { QStringLiteral("je"), l.amount.toVariant() }, { QStringLiteral("psg"), f.worker },
                    { QStringLiteral("kebh"), customer },
                    { QStringLiteral("提成"),
                        perItem ? QVariant(l.commission) : m_settings.commissionPerOrder.toVariant() },
                    { QStringLiteral("qk"), l.amount.toVariant() }, { QStringLiteral("区域"), f.area },
                    { QStringLiteral("地址"), f.address }, { QStringLiteral("电话"), f.phone },
                    { QStringLiteral("时间"), first.value(QStringLiteral("时间")) },
                    { QStringLiteral("收款方式"), f.payment }, { QStringLiteral("客户姓名"), f.name },
                    { QStringLiteral("送餐日期"), dateText(deliveryDate) },
                    { QStringLiteral("送餐时间"), timeText(deliveryTime) },
                    { QStringLiteral("发货备注"), f.deliveryNote }, { QStringLiteral("单价"), l.price.toVariant() },
                    { QStringLiteral("口味"), l.taste }, { QStringLiteral("套餐名称"), l.setName },
                    { QStringLiteral("默认菜品"), l.defaultItem }, { QStringLiteral("小区域"), f.store },
                    { QStringLiteral("读取完毕"), QStringLiteral("修改") }, { QStringLiteral("菜品种类"), l.category },
                    { QStringLiteral("折后金额"), je.toVariant() },
                    { QStringLiteral("抹零金额"), rounding.toVariant() }, { QStringLiteral("打折"), discount },
                    { QStringLiteral("手工编码"), f.cardNumber }, { QStringLiteral("发货完毕"), false },
                    { QStringLiteral("交款完毕"), fromAccount },
                    // A call order keeps the link to its recording.
                    { QStringLiteral("录音文件"), first.text(QStringLiteral("录音文件")) } });
        }
        // The store is recorded in 小区域订单, and a store already listed is left as it is.
        m_main.exec(QStringLiteral("insert into 小区域订单 (小区域) values (:小区域) on conflict do nothing"),
            { { QStringLiteral("小区域"), f.store } });
        // Refreshed inside the transaction, so the summary commits with the rows.
        OrderSummary::refresh(m_main, { f.number });
        tx.commit();
        r.saved = true;
        r.customerNumber = customer;
    } catch (const DbError &e) {
        r.saved = false;
        r.message = e.message();
    }
    return r;
}

} // namespace verdalo
