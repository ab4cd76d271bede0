/*
 * Stores order lines the way the reports read them: each call inserts one row into the sales table
 * and refreshes that order's summary inside one transaction. The order-level values repeat on
 * every line of an order, so lines sharing a number should agree on them. Columns the reports
 * never vary get fixed values.
 */
#pragma once

#include "core/Db.h"
#include "orders/OrderSummary.h"

namespace verdalo::test {

// One stored order line with the values the reports read; the order-level values repeat on each line.
struct Line
{
    QString number;
    QString date;
    QString item = QStringLiteral("白菜");
    double quantity = 1;
    double commission = 0;
    QString worker = QStringLiteral("张三");
    QString area = QStringLiteral("城东");
    QString category = QStringLiteral("蔬菜");
    QString feedback = {};
    QString payment = QStringLiteral("现金");
    QString customer = QStringLiteral("王先生");
    QString time = QStringLiteral("10:00:00");
    QString deliveryTime = QStringLiteral("11:00:00");
    double total = 10;
};

inline void add(Db &db, const Line &l)
{
    Transaction tx(db);
    // The unit price is always 5, so the amount is 5 × quantity (quantity 3 gives 15). The total
    // is stored as given, so a test can set a discounted total apart from the amount. An empty
    // feedback is bound as a typed null string, which stores NULL rather than empty text. The one
    // `:f` binding fills both the paid and the dispatched flags with false.
    db.exec(QStringLiteral(
                "insert into 产品销售开票 (单据编号,购物日期,时间,产品名称,数量,单价,应付货款,折后金额,提成,配送工,"
                "区域,菜品种类,用户反馈,收款方式,客户姓名,送餐时间,电话,地址,小区域,交款完毕,发货完毕) values "
                "(:no,:rq,:sj,:item,:qty,5,:amount,:total,:tc,:worker,:area,:cat,:fb,:pay,:name,:ssj,"
                "'13800138000','人民路1号','总部',:f,:f)"),
        { { QStringLiteral("no"), l.number }, { QStringLiteral("rq"), l.date }, { QStringLiteral("sj"), l.time },
            { QStringLiteral("item"), l.item }, { QStringLiteral("qty"), l.quantity },
            { QStringLiteral("amount"), 5 * l.quantity }, { QStringLiteral("total"), l.total },
            { QStringLiteral("tc"), l.commission }, { QStringLiteral("worker"), l.worker },
            { QStringLiteral("area"), l.area }, { QStringLiteral("cat"), l.category },
            { QStringLiteral("fb"), l.feedback.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : l.feedback },
            { QStringLiteral("pay"), l.payment }, { QStringLiteral("name"), l.customer },
            { QStringLiteral("ssj"), l.deliveryTime }, { QStringLiteral("f"), false } });
    // Refreshed before the commit, so the summary row lands in the same transaction as the line it
    // counts.
    OrderSummary::refresh(db, { l.number });
    tx.commit();
}

} // namespace verdalo::test
