#include "orders/OrderSaver.h"

#include "core/BusinessDate.h"
#include "customers/CustomerPhones.h"
#include "orders/OrderSummary.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <map>

namespace verdalo {
namespace {

const QString kNoCustomer = QStringLiteral("无");

} // namespace

// The statement that draws the day's next number: one past the last the day's counter gave, and never below one
// past the day's largest well-formed number (orders written by a release without the counter, or typed in
// elsewhere). A deleted order's number is thus never given again. It answers with the sequence drawn; the
// counter's row stays locked to the end of the transaction, so the order's rows read their number from it.
QString OrderSaver::drawStatement(const Db &db, qsizetype prefixLength)
{
    const QString suffix = QStringLiteral("substr(单据编号,%1)").arg(prefixLength + 1);
    // The day's largest is its longest, and among equally long ones the greatest text (10000 follows 9999): one
    // entry of the (购物日期, length, number) index, passing over numbers that are not the prefix and digits.
    const QString digitsOnly = db.isPostgres() ? suffix + QStringLiteral(" ~ '^[0-9]+$'")
                                               : QStringLiteral("%1<>'' and %1 not glob '*[^0-9]*'").arg(suffix);
    const QString largest
        = QStringLiteral("(select cast(%1 as %2) from 产品销售开票 where 购物日期=:gwrq and 单据编号 like "
                         ":前缀匹配 and %3 order by length(单据编号) desc, 单据编号 desc limit 1)")
              .arg(suffix, db.isPostgres() ? QStringLiteral("bigint") : QStringLiteral("integer"), digitsOnly);
    return QStringLiteral("insert into 单号计数 (购物日期,序号) values (:gwrq,coalesce(%1,0)+1) on conflict (购物日期) "
                          "do update set 序号=%2(单号计数.序号+1,excluded.序号) returning 序号")
        .arg(largest, db.isPostgres() ? QStringLiteral("greatest") : QStringLiteral("max"));
}

// The order number the transaction drew, read on the server: the prefix and at least four digits.
QString OrderSaver::drawnNumber(const Db &db)
{
    const QString text = db.isPostgres()
        ? QStringLiteral("case when 序号<10000 then lpad(cast(序号 as text),4,'0') else cast(序号 as text) end")
        : QStringLiteral("printf('%04d',序号)");
    return QStringLiteral("(select :前缀||%1 from 单号计数 where 购物日期=:gwrq)").arg(text);
}

std::vector<std::pair<QString, Params>> OrderSaver::stockStatements(
    const Db &db, const std::map<QString, double> &taken, const QString &store, bool branchStock)
{
    if (taken.empty())
        return {};
    const bool branch = branchStock;
    const QString table = branch ? QStringLiteral("分店库存明细表") : QStringLiteral("菜单表");
    const QString nameColumn = branch ? QStringLiteral("项目名称") : QStringLiteral("名称");
    Params p;
    QStringList cases;
    QStringList names;
    QStringList missing;
    int i = 0;
    for (const auto &[name, quantity] : taken) {
        const QString n = QString::number(i++);
        p.set(QStringLiteral("m") + n, name);
        p.set(QStringLiteral("q") + n, quantity);
        cases.append(QStringLiteral(" when :m%1 then :q%1").arg(n));
        names.append(QStringLiteral(":m") + n);
        missing.append(QStringLiteral("select :m%1 as 名称,0.0-:q%1 as 余量").arg(n));
    }
    QString where = QStringLiteral("%1 in (%2)").arg(nameColumn, names.join(QLatin1Char(',')));
    if (branch) {
        where += QStringLiteral(" and 网点名称=:网点名称");
        p.set(QStringLiteral("网点名称"), store);
    }
    // On the server the rows are locked in name order first (the same order for every workstation and every
    // writer of stock), so two saves of overlapping items wait for each other instead of deadlocking: an update
    // alone locks them in whatever order the server happens to read them. The file database locks itself whole.
    QString update = QStringLiteral("update %1 set 当前库存=当前库存-case %2%3 else 0.0 end where %4")
                         .arg(table, nameColumn, cases.join(QString()), where);
    if (db.isPostgres())
        update
            = QStringLiteral("with 锁定 as materialized (select id from %1 where %2 order by %3 for update) "
                             "update %1 set 当前库存=当前库存-case %3%4 else 0.0 end where id in (select id from 锁定)")
                  .arg(table, where, nameColumn, cases.join(QString()));
    // An item without a stock row gets one, holding what was taken as a negative stock.
    const QString rows = missing.join(QStringLiteral(" union all "));
    const QString insert = branch
        ? QStringLiteral(
            "insert into 分店库存明细表 (网点名称,项目名称,当前库存) select :网点名称,n.名称,n.余量 from (%1) n "
            "where not exists (select 1 from 分店库存明细表 t where t.项目名称=n.名称 and t.网点名称=:网点名称)")
              .arg(rows)
        : QStringLiteral("insert into 菜单表 (名称,当前库存) select n.名称,n.余量 from (%1) n where not exists "
                         "(select 1 from 菜单表 t where t.名称=n.名称)")
              .arg(rows);
    return { { update, p }, { insert, p } };
}

void OrderSaver::takeStock(Db &db, const std::map<QString, double> &taken, const QString &store, bool branchStock)
{
    for (const auto &[sql, params] : stockStatements(db, taken, store, branchStock))
        db.exec(sql, params);
}

std::optional<Row> OrderSaver::sameCustomer(Db &db, const OrderForm &f)
{
    return db.first(
        QStringLiteral("select * from 客户资料 where 客户姓名=:客户姓名 and 联系地址=:联系地址 order by id"),
        { { QStringLiteral("客户姓名"), f.name }, { QStringLiteral("联系地址"), f.address } });
}

SaveResult OrderSaver::save(
    const OrderForm &f, const std::vector<CartLine> &lines, const std::function<MergeAnswer()> &askMerge)
{
    SaveResult r;
    Money je;
    if (!Money::parse(f.discountedText, &je)) {
        r.message = QStringLiteral("折后金额不是有效的数字！！");
        return r;
    }
    Money accountPayment;
    if (f.payment == QStringLiteral("帐户支付")) {
        if (f.customerNumber == kNoCustomer || f.customerNumber.isEmpty()) {
            r.message = QStringLiteral("未注册用户不能使用帐户支付");
            return r;
        }
        if (f.balance < je) {
            r.message = QStringLiteral("帐户余额不足！！");
            return r;
        }
        accountPayment = je;
    }
    if (lines.empty()) {
        r.message = QStringLiteral("购物车不能空！！");
        return r;
    }
    if (f.phone.trimmed().isEmpty()) {
        r.message = QStringLiteral("客户电话不能空！！");
        return r;
    }
    // The delivery time goes into a date column and a time text: anything but a real date and time of day would
    // be refused by the server half way through the save, or kept as garbage by the file. As the modification
    // reads it: the seconds may be left out.
    const QDate deliveryDate = QDate::fromString(f.deliveryDate.trimmed(), QStringLiteral("yyyy-MM-dd"));
    QTime deliveryTime = QTime::fromString(f.deliveryTime.trimmed(), QStringLiteral("hh:mm:ss"));
    if (!deliveryTime.isValid())
        deliveryTime = QTime::fromString(f.deliveryTime.trimmed(), QStringLiteral("hh:mm"));
    if ((!f.deliveryDate.trimmed().isEmpty() && !deliveryDate.isValid())
        || (!f.deliveryTime.trimmed().isEmpty() && !deliveryTime.isValid())) {
        r.message = QStringLiteral("送货时间格式不对，请按“年-月-日 时:分”输入！！");
        return r;
    }
    const QString household = f.household.trimmed().isEmpty() ? QStringLiteral("0") : f.household.trimmed();
    bool householdOk = false;
    const double householdValue = household.toDouble(&householdOk);
    if (!householdOk) {
        r.message = QStringLiteral("家庭人数必须是数字！！");
        return r;
    }

    const QDateTime now = m_clock.now();
    const QDate day = businessDate(now, m_settings.extensionHours);
    r.businessDate = dateText(day);
    const Params amounts { { QStringLiteral("je"), je.toVariant() },
        { QStringLiteral("本次消费"), accountPayment.toVariant() },
        { QStringLiteral("可用积分"), accountPayment.toDouble() } };
    try {
        // The merge question comes before anything is written, so the answer never waits on an open transaction.
        std::optional<Row> sameCustomer;
        MergeAnswer answer = MergeAnswer::CreateNew;
        if (f.customerNumber == kNoCustomer || f.customerNumber.isEmpty()) {
            sameCustomer = m_sameCustomerKnown ? m_sameCustomer : OrderSaver::sameCustomer(m_db, f);
            if (sameCustomer) {
                answer = askMerge ? askMerge() : MergeAnswer::Cancel;
                if (answer == MergeAnswer::Cancel) {
                    r.cancelled = true;
                    return r;
                }
            }
        }

        // One attempt writes the whole order in one transaction. A deadlock or a serialization failure wrote
        // nothing: the attempt runs again. A lost connection may have lost only the answer: with the form's token
        // the order is looked for first, and written again only when it is not there.
        const auto write = [&]() -> SaveResult {
            SaveResult r;
            r.businessDate = dateText(day);
            const QString prefix = compactDateText(day);
            // The whole order goes to the server as one batch with its transaction's start and its commit: one
            // round trip, so the locks it takes (the day's counter, the items' stock, the customer) are held for
            // the server's own work only, never for a wait on the network. What needs the order's number reads
            // it on the server from the counter row this transaction drew and still holds.
            bool customerGone = false;
            {
                Transaction tx(m_db);
                Db::Batch b(m_db);
                const QString lastOrderDate = dateText(now.date());
                QString customer = f.customerNumber;
                int customerUpdate = -1;
                if (customer != kNoCustomer && !customer.isEmpty()) {
                    Params p = amounts;
                    p.set(QStringLiteral("客户备注"), f.customerNote);
                    p.set(QStringLiteral("家庭人数"), householdValue);
                    p.set(QStringLiteral("id"), customer.toLongLong());
                    p.set(QStringLiteral("最后订菜时间"), lastOrderDate);
                    // An account payment is checked again where it is spent: the balance the form showed may
                    // already have been spent by another workstation, and the row lock makes a second payer see
                    // the lowered balance. No row changed stops the batch: nothing of the order is written.
                    const bool fromAccount = f.payment == QStringLiteral("帐户支付");
                    customerUpdate = b.addChanging(
                        QStringLiteral(
                            "update 客户资料 set 购物次数=购物次数+1,购物金额=购物金额+:je,帐户余额=帐户余额-:本次消费,"
                            "可用积分=可用积分+:可用积分,客户备注=:客户备注,家庭人数=:家庭人数,最后订菜时间=:"
                            "最后订菜时间 "
                            "where id=:id")
                            + (fromAccount ? QStringLiteral(" and 帐户余额>=:本次消费") : QString()),
                        p);
                    if (f.addressChange == OrderForm::AddressChange::ChangeDefault) {
                        b.add(QStringLiteral("update 客户资料 set 联系地址=:联系地址 where id=:id"),
                            { { QStringLiteral("联系地址"), f.address },
                                { QStringLiteral("id"), customer.toLongLong() } });
                    } else if (f.addressChange == OrderForm::AddressChange::AddAddress) {
                        b.add(QStringLiteral("insert into 多个地址 (客户编号,客户地址) values (:客户编号,:客户地址)"),
                            { { QStringLiteral("客户编号"), customer }, { QStringLiteral("客户地址"), f.address } });
                    }
                } else if (sameCustomer && answer == MergeAnswer::Merge) {
                    customer = QString::number(sameCustomer->toLongLong(QStringLiteral("id")));
                    Params p = amounts;
                    p.set(QStringLiteral("联系电话"),
                        sameCustomer->text(QStringLiteral("联系电话")) + QLatin1Char(',') + f.phone);
                    p.set(QStringLiteral("联系地址"), f.address);
                    p.set(QStringLiteral("id"), customer.toLongLong());
                    p.set(QStringLiteral("最后订菜时间"), lastOrderDate);
                    b.add(QStringLiteral(
                              "update 客户资料 set "
                              "联系电话=:联系电话,联系地址=:联系地址,购物次数=购物次数+1,购物金额=购物金额+:je,"
                              "帐户余额=帐户余额-:本次消费,可用积分=可用积分+:可用积分,最后订菜时间=:最后订菜时间 "
                              "where id=:id"),
                        p);
                    CustomerPhones::store(b, customer.toLongLong(), p.find(QStringLiteral("联系电话"))->toString());
                } else {
                    // A new customer; the number comes from the insert itself, sent ahead with the transaction's
                    // start. The order is the new customer's first purchase, whichever form took it.
                    Params p { { QStringLiteral("客户姓名"), f.name }, { QStringLiteral("联系电话"), f.phone },
                        { QStringLiteral("联系地址"), f.address }, { QStringLiteral("客户类型"), f.customerType },
                        { QStringLiteral("客户单位"), f.company }, { QStringLiteral("客户地区"), f.area },
                        { QStringLiteral("小区域"), f.store }, { QStringLiteral("客户备注"), f.customerNote },
                        { QStringLiteral("购物次数"), 1 }, { QStringLiteral("购物金额"), je.toVariant() },
                        { QStringLiteral("可用积分"), accountPayment.toDouble() }, { QStringLiteral("帐户余额"), 0 },
                        { QStringLiteral("手工编码"), f.cardNumber }, { QStringLiteral("家庭人数"), householdValue },
                        { QStringLiteral("信用等级"), QStringLiteral("中") },
                        { QStringLiteral("最后订菜时间"), lastOrderDate } };
                    Db::Batch created(m_db);
                    created.add(
                        QStringLiteral(
                            "insert into 客户资料 "
                            "(客户姓名,联系电话,联系地址,客户类型,客户单位,客户地区,小区域,客户备注,"
                            "购物次数,购物金额,可用积分,帐户余额,手工编码,家庭人数,信用等级,最后订菜时间) values "
                            "(:客户姓名,:联系电话,:联系地址,:客户类型,:客户单位,:客户地区,:小区域,:客户备注,"
                            ":购物次数,:购物金额,:可用积分,:帐户余额,:手工编码,:家庭人数,:信用等级,:最后订菜时间) "
                            "returning id"),
                        p);
                    created.run();
                    customer = QString::number(created.rows(0).front().toLongLong(QStringLiteral("id")));
                    CustomerPhones::store(b, customer.toLongLong(), f.phone);
                }
                r.customerNumber = customer;

                // Stock goes down by each item's quantity (no lost decrement) in one statement for the whole
                // order; items with no stock row yet get one. The rows are locked in name order, the same for every
                // workstation, so two saves of the same items wait instead of deadlocking.
                std::map<QString, double> taken;
                for (const CartLine &l : lines)
                    taken[l.name] += l.quantity;
                for (const auto &[sql, params] : stockStatements(m_db, taken, f.store, m_settings.branchStock))
                    b.add(sql, params);
                QString summary = f.name + QLatin1Char('/') + f.phone + QLatin1Char('/') + f.address + QLatin1Char('[');
                for (const CartLine &l : lines)
                    summary += l.name + QString::number(l.quantity) + QStringLiteral("份");
                summary += QStringLiteral("]总计:") + shortMoney(je) + QStringLiteral("元");
                r.summary = summary;

                if (f.smsWorker) {
                    // The rider's message, to the phone of the first worker of that name (none when there is none).
                    b.add(
                        QStringLiteral("insert into fasongneirong (neirong,shouji,xingming,fssj,fasongwanbi) select "
                                       ":neirong,电话,:xingming,:fssj,:fasongwanbi from 员工列表 where 姓名=:xingming "
                                       "order by id limit 1"),
                        { { QStringLiteral("neirong"), summary }, { QStringLiteral("xingming"), f.worker },
                            { QStringLiteral("fssj"), QString() }, { QStringLiteral("fasongwanbi"), false } });
                }

                // The number, then the order's rows under it: one row per cart line, a statement per chunk of lines.
                // Workstations of the release before the day's counter draw under the advisory lock: it is taken
                // too, held like the counter's row to the end of the transaction.
                if (m_db.isPostgres())
                    b.add(QStringLiteral("select pg_advisory_xact_lock(7301, 1)"));
                const Params numberValues { { QStringLiteral("gwrq"), r.businessDate },
                    { QStringLiteral("前缀"), prefix }, { QStringLiteral("前缀匹配"), prefix + QLatin1Char('%') } };
                const int draw = b.add(drawStatement(m_db, prefix.size()), numberValues);
                const QString number = drawnNumber(m_db);
                const QString time = timeText(now.time());
                const bool perItem = m_settings.commissionMode == QStringLiteral("菜品");
                const bool paid = f.payment == QStringLiteral("帐户支付") || (f.manual && f.paid);
                Params orderValues { { QStringLiteral("psg"), f.worker }, { QStringLiteral("kebh"), customer },
                    { QStringLiteral("区域"), f.area }, { QStringLiteral("地址"), f.address },
                    { QStringLiteral("电话"), f.phone }, { QStringLiteral("时间"), time },
                    { QStringLiteral("收款方式"), f.payment }, { QStringLiteral("客户姓名"), f.name },
                    { QStringLiteral("送餐日期"),
                        deliveryDate.isValid() ? QVariant(dateText(deliveryDate)) : QVariant() },
                    { QStringLiteral("送餐时间"), deliveryTime.isValid() ? timeText(deliveryTime) : f.deliveryTime },
                    { QStringLiteral("发货备注"), f.deliveryNote },
                    { QStringLiteral("发货完毕"), f.manual && f.dispatched }, { QStringLiteral("交款完毕"), paid },
                    { QStringLiteral("小区域"), f.store },
                    { QStringLiteral("录音文件"), f.manual ? QString() : f.recordingFile },
                    { QStringLiteral("读取完毕"), QStringLiteral("新增") },
                    { QStringLiteral("折后金额"), je.toVariant() },
                    { QStringLiteral("抹零金额"),
                        Money::fromVariant(
                            f.roundingText.trimmed().isEmpty() ? QStringLiteral("0") : f.roundingText.trimmed())
                            .toVariant() },
                    { QStringLiteral("打折"),
                        (f.discountText.trimmed().isEmpty() ? QStringLiteral("10") : f.discountText.trimmed())
                            .toDouble() },
                    { QStringLiteral("手工编码"), f.cardNumber } };
                for (const auto &[name, value] : numberValues.values())
                    orderValues.set(name, value);
                constexpr size_t kLinesPerStatement = 50;
                for (size_t start = 0; start < lines.size(); start += kLinesPerStatement) {
                    const size_t end = std::min(lines.size(), start + kLinesPerStatement);
                    Params p = orderValues;
                    QStringList tuples;
                    for (size_t i = start; i < end; ++i) {
                        const CartLine &l = lines[i];
                        const QString n = QString::number(i - start);
                        p.set(QStringLiteral("cpmc") + n, l.name);
                        p.set(QStringLiteral("sl") + n, l.quantity);
                        p.set(QStringLiteral("je") + n, l.amount.toVariant());
                        p.set(QStringLiteral("tc") + n,
                            perItem ? QVariant(l.commission) : m_settings.commissionPerOrder.toVariant());
                        p.set(QStringLiteral("dj") + n, l.price.toVariant());
                        p.set(QStringLiteral("kw") + n, l.taste);
                        p.set(QStringLiteral("tcmc") + n, l.setName);
                        p.set(QStringLiteral("mrcp") + n, l.defaultItem);
                        p.set(QStringLiteral("cpzl") + n, l.category);
                        tuples.append(QStringLiteral(
                            "(%2,:gwrq,:cpmc%1,:sl%1,:je%1,:psg,:kebh,:tc%1,:je%1,:区域,:地址,:电话,:时间,"
                            ":收款方式,:客户姓名,:送餐日期,:送餐时间,:发货备注,:dj%1,:kw%1,:发货完毕,:交款完毕,"
                            ":小区域,:tcmc%1,:mrcp%1,:录音文件,:读取完毕,:cpzl%1,:折后金额,:抹零金额,:打折,"
                            ":手工编码)")
                                          .arg(n, number));
                    }
                    b.add(QStringLiteral(
                              "insert into 产品销售开票 "
                              "(单据编号,购物日期,产品名称,数量,应付货款,配送工,客户编号,提成,欠款,区域,"
                              "地址,电话,时间,收款方式,客户姓名,送餐日期,送餐时间,发货备注,单价,口味,发货完毕,交款完毕,"
                              "小区域,"
                              "套餐名称,默认菜品,录音文件,读取完毕,菜品种类,折后金额,抹零金额,打折,手工编码) values ")
                            + tuples.join(QLatin1Char(',')),
                        p);
                }
                // One pending refresh signal per store.
                b.add(QStringLiteral("insert into 小区域订单 (小区域) values (:小区域) on conflict do nothing"),
                    { { QStringLiteral("小区域"), f.store } });
                // The board's order list, kept in the same transaction as the rows it sums up.
                OrderSummary::refresh(b, m_db, QStringLiteral(" where 单据编号=") + number, numberValues);
                if (!f.saveToken.isEmpty()) {
                    Params p = numberValues;
                    p.set(QStringLiteral("令牌"), f.saveToken);
                    p.set(QStringLiteral("保存时间"), dateTimeText(now));
                    b.add(QStringLiteral("insert into 订单令牌 (令牌,单据编号,购物日期,保存时间) values "
                                         "(:令牌,%1,:gwrq,:保存时间)")
                              .arg(number),
                        p);
                }
                try {
                    b.runAndCommit(tx);
                } catch (const DbError &e) {
                    if (e.kind() != DbError::Kind::NothingChanged || b.failedAt() != customerUpdate)
                        throw;
                    customerGone = true;
                }
                if (!customerGone) {
                    r.orderNumber = prefix
                        + QStringLiteral("%1").arg(
                            b.rows(draw).front().toLongLong(QStringLiteral("序号")), 4, 10, QLatin1Char('0'));
                    r.saved = true;
                    return r;
                }
            }
            // No row changed: the balance is short, or the customer the form found has since been deleted
            // (elsewhere, or by this workstation's list). Either way nothing of the order was written.
            const bool exists = m_db.scalar(QStringLiteral("select count(*) from 客户资料 where id=:id"),
                                        { { QStringLiteral("id"), f.customerNumber.toLongLong() } })
                                    .toLongLong()
                > 0;
            r.customerNumber = f.customerNumber;
            r.message = exists
                ? QStringLiteral("帐户余额不足！！")
                : QStringLiteral("客户（编号%1）已不存在，请重新查询客户后再保存！！").arg(f.customerNumber);
            return r;
        };
        constexpr int kAttempts = 4;
        for (int attempt = 1;; ++attempt) {
            try {
                if (!f.saveToken.isEmpty() && (f.resend || attempt > 1)) {
                    if (std::optional<SaveResult> before = savedBefore(f.saveToken))
                        return *before;
                }
                return write();
            } catch (const DbError &e) {
                // The same form's save committed meanwhile on another connection (its answer lost).
                if (e.kind() == DbError::Kind::Duplicate && !f.saveToken.isEmpty()) {
                    if (std::optional<SaveResult> before = savedBefore(f.saveToken))
                        return *before;
                }
                // A lost connection is tried again only once it could be made again: with the server still away
                // the operator hears so now, not after every attempt has waited for it.
                // A wait for rows other saves hold that ran out of time (a queue of saves across a slow link) wrote
                // nothing either, and gave its own rows back to the queue: it joins the queue again.
                const bool waitedTooLong
                    = e.kind() == DbError::Kind::LockTimeout || e.sqlState() == QLatin1String("57014");
                const bool again = attempt < kAttempts
                    && (e.kind() == DbError::Kind::Conflict || waitedTooLong
                        || (e.kind() == DbError::Kind::ConnectionLost && !f.saveToken.isEmpty() && m_db.reconnect()));
                if (!again)
                    throw;
            }
        }
    } catch (const DbError &e) {
        r.saved = false;
        r.message = e.message();
        r.orderNumber.clear();
        r.outcomeUnknown = e.kind() == DbError::Kind::ConnectionLost;
    }
    return r;
}

std::optional<SaveResult> OrderSaver::savedBefore(const QString &token)
{
    const std::optional<Row> row = m_db.first(
        QStringLiteral("select t.单据编号,t.购物日期,o.客户编号 from 订单令牌 t left join 产品销售开票 o on "
                       "o.单据编号=t.单据编号 and o.购物日期=t.购物日期 where t.令牌=:令牌 order by o.id limit 1"),
        { { QStringLiteral("令牌"), token } });
    if (!row)
        return std::nullopt;
    SaveResult r;
    r.saved = true;
    r.alreadySaved = true;
    r.orderNumber = row->text(QStringLiteral("单据编号"));
    r.businessDate = dateText(row->value(QStringLiteral("购物日期")).toDate());
    r.customerNumber = row->text(QStringLiteral("客户编号"));
    r.message = QStringLiteral("已保存：这张订单先前已经保存，单号 %1，没有再保存一次。").arg(r.orderNumber);
    return r;
}

} // namespace verdalo
