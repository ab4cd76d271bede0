#include "orders/OrderSummary.h"

#include "core/BusinessDate.h"
#include "data/Schema.h"

#include <QSet>

#include <optional>

namespace verdalo {
namespace {

const QString kTable = QStringLiteral("订单汇总");

// The order-level values as the summary stores them. Older server databases may still keep dates as text in
// the order rows; the summary holds real dates either way.
QString selectList(const Db &db)
{
    QStringList out;
    for (const QString &c : OrderSummary::orderColumns()) {
        if (db.isPostgres() && (c == QStringLiteral("购物日期") || c == QStringLiteral("送餐日期")))
            out.append(QStringLiteral("cast(nullif(trim(cast(%1 as text)), '') as date)").arg(c));
        else
            out.append(c);
    }
    return out.join(QLatin1Char(','));
}

// The statement that writes the summary rows of the order rows matching `where`.
QString insertStatement(const Db &db, const QString &where)
{
    const QString columns = OrderSummary::orderColumns().join(QLatin1Char(','));
    // 提成统一: every row of the group has the same commission, so the one-row commission (提成) says it all.
    return QStringLiteral("insert into %1 (%2,提成,提成合计,提成统一) select %3,min(提成),sum(提成),"
                          "(count(提成)=0 or (count(提成)=count(*) and min(提成)=max(提成))) from 产品销售开票%4 "
                          "group by %2")
        .arg(kTable, columns, selectList(db), where);
}

void insertFrom(Db &db, const QString &where, const Params &p)
{
    db.exec(insertStatement(db, where), p);
}

} // namespace

const QStringList &OrderSummary::orderColumns()
{
    static const QStringList columns {
        QStringLiteral("单据编号"),
        QStringLiteral("配送工"),
        QStringLiteral("客户编号"),
        QStringLiteral("客户姓名"),
        QStringLiteral("区域"),
        QStringLiteral("地址"),
        QStringLiteral("交款完毕"),
        QStringLiteral("发货完毕"),
        QStringLiteral("时间"),
        QStringLiteral("电话"),
        QStringLiteral("送餐日期"),
        QStringLiteral("送餐时间"),
        QStringLiteral("购物日期"),
        QStringLiteral("小区域"),
        QStringLiteral("发货备注"),
        QStringLiteral("录音文件"),
        QStringLiteral("折后金额"),
        QStringLiteral("收款方式"),
        QStringLiteral("手工编码"),
    };
    return columns;
}

void OrderSummary::refresh(Db &db, const QStringList &orderNumbers)
{
    QStringList numbers;
    QSet<QString> seen;
    for (const QString &n : orderNumbers) {
        if (!n.isEmpty() && !seen.contains(n)) {
            seen.insert(n);
            numbers.append(n);
        }
    }
    // Inside the writer's transaction as the contract asks; alone, it is its own (no savepoint on the hot path).
    std::optional<Transaction> tx;
    if (db.transactionDepth() == 0)
        tx.emplace(db);
    // The usual call names one order: one kept statement pair. Longer lists go in bounded chunks.
    if (numbers.size() == 1) {
        const Params p { { QStringLiteral("单据编号"), numbers.front() } };
        db.exec(QStringLiteral("delete from %1 where 单据编号=:单据编号").arg(kTable), p);
        insertFrom(db, QStringLiteral(" where 单据编号=:单据编号"), p);
    } else {
        constexpr qsizetype kChunk = 200;
        for (qsizetype start = 0; start < numbers.size(); start += kChunk) {
            Params p;
            QStringList marks;
            for (qsizetype i = start; i < std::min(numbers.size(), start + kChunk); ++i) {
                const QString name = QStringLiteral("n%1").arg(i - start);
                marks.append(QLatin1Char(':') + name);
                p.set(name, numbers[i]);
            }
            const QString where = QStringLiteral(" where 单据编号 in (%1)").arg(marks.join(QLatin1Char(',')));
            db.exec(QStringLiteral("delete from %1%2").arg(kTable, where), p);
            insertFrom(db, where, p);
        }
    }
    if (tx)
        tx->commit();
}

void OrderSummary::refresh(Db::Batch &batch, const Db &db, const QString &where, const Params &p)
{
    batch.add(QStringLiteral("delete from %1%2").arg(kTable, where), p);
    batch.add(insertStatement(db, where), p);
}

void OrderSummary::refreshDays(Db &db, const QDate &from, const QDate &to)
{
    const Params p { { QStringLiteral("rq1"), dateText(from) }, { QStringLiteral("rq2"), dateText(to) } };
    Transaction tx(db);
    // Orders are found by number (in the rows and in the summary, so that deleted orders lose theirs), and an
    // order whose rows also lie outside the days is derived whole.
    const QStringList numbers
        = db.column(QStringLiteral("select 单据编号 from 产品销售开票 where 购物日期 between :rq1 and :rq2 "
                                   "union select 单据编号 from %1 where 购物日期 between :rq1 and :rq2")
                        .arg(kTable),
            p);
    refresh(db, numbers);
    tx.commit();
}

void OrderSummary::rebuild(Db &db)
{
    Transaction tx(db);
    db.exec(QStringLiteral("delete from %1").arg(kTable));
    insertFrom(db, QString(), {});
    tx.commit();
}

// A database from before the summary existed (or with an outdated one) gets it filled from its order rows when
// the schema makes it.
namespace {
[[maybe_unused]] const bool kFilledBySchema = schema::registerDerivedTable(
    { QStringLiteral("订单汇总"), QStringLiteral("产品销售开票"), &OrderSummary::rebuild });
} // namespace

} // namespace verdalo
