#pragma once

#include "core/Db.h"
#include "core/Money.h"
#include "orders/OrderSummary.h"

#include <string>

namespace verdalo::test {

// One stored order row with the values the board and the reports read.
struct OrderRow
{
    QString number;
    QString date;
    QString time = QStringLiteral("10:00:00");
    QString item = QStringLiteral("白菜");
    double quantity = 1;
    const char *price = "10";
    const char *total = "10"; // 折后金额, the order's total
    const char *commission = "0";
    QString branch = QStringLiteral("总部");
    bool paid = false;
    bool dispatched = false;
    QString payment = QStringLiteral("现金");
    QString customer = QStringLiteral("王先生");
    QString phone = QStringLiteral("13800138000");
};

// Stores one row as an order writer does: the row and, in the same transaction, its order's summary.
inline void addOrderRow(Db &db, const OrderRow &o)
{
    Transaction tx(db);
    Money price, total, commission;
    Money::parse(QString::fromLatin1(o.price), &price);
    Money::parse(QString::fromLatin1(o.total), &total);
    Money::parse(QString::fromLatin1(o.commission), &commission);
    db.exec(QStringLiteral(
                "insert into 产品销售开票 (单据编号, 购物日期, 时间, 产品名称, 数量, 单价, 应付货款, 折后金额, 提成, "
                "小区域, 交款完毕, 发货完毕, 收款方式, 客户姓名, 电话, 地址, 区域, 配送工, 客户编号, 录音文件, 欠款) "
                "values (:no, :rq, :sj, :item, :qty, :price, :amount, :total, :tc, :branch, :paid, :sent, :pay, "
                ":name, :phone, '人民路1号', '城东', '张三', '1', '', :amount)"),
        { { QStringLiteral("no"), o.number }, { QStringLiteral("rq"), o.date }, { QStringLiteral("sj"), o.time },
            { QStringLiteral("item"), o.item }, { QStringLiteral("qty"), o.quantity },
            { QStringLiteral("price"), price.toVariant() },
            { QStringLiteral("amount"), price.times(o.quantity).toVariant() },
            { QStringLiteral("total"), total.toVariant() }, { QStringLiteral("tc"), commission.toVariant() },
            { QStringLiteral("branch"), o.branch }, { QStringLiteral("paid"), o.paid },
            { QStringLiteral("sent"), o.dispatched }, { QStringLiteral("pay"), o.payment },
            { QStringLiteral("name"), o.customer }, { QStringLiteral("phone"), o.phone } });
    OrderSummary::refresh(db, { o.number });
    tx.commit();
}

// How the order summary differs from what the order rows say: empty when it is in step. The rows are grouped
// by the order-level values here, independently of the summary's own statements.
inline std::string summaryDifferences(Db &db)
{
    const QString columns = OrderSummary::orderColumns().join(QLatin1Char(','));
    const QString fromRows
        = QStringLiteral("select %1,sum(提成) as 提成合计,count(distinct coalesce(提成, -1)) as 提成种数 "
                         "from 产品销售开票 group by %1")
              .arg(columns);
    const QString fromSummary
        = QStringLiteral("select %1,提成合计,case when 提成统一 then 1 else 2 end as 提成种数 from 订单汇总")
              .arg(columns);
    const auto count = [&](const QString &sql) {
        return db.scalar(QStringLiteral("select count(*) from (%1) a").arg(sql)).toLongLong();
    };
    const qlonglong groups = count(fromRows);
    const qlonglong summaryRows = count(fromSummary);
    // A group whose rows disagree on the commission counts as 2 on both sides (more kinds never matter).
    const QString rowsCapped
        = QStringLiteral("select %1,提成合计,case when 提成种数 > 1 then 2 else 1 end as 提成种数 from (%2) r")
              .arg(columns, fromRows);
    const qlonglong onlyRows = count(rowsCapped + QStringLiteral(" except ") + fromSummary);
    const qlonglong onlySummary = count(fromSummary + QStringLiteral(" except ") + rowsCapped);
    if (groups == summaryRows && onlyRows == 0 && onlySummary == 0)
        return {};
    return QStringLiteral("order groups %1, summary rows %2, only in the rows %3, only in the summary %4")
        .arg(groups)
        .arg(summaryRows)
        .arg(onlyRows)
        .arg(onlySummary)
        .toStdString();
}

} // namespace verdalo::test
