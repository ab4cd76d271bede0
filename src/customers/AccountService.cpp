/*
 * Books customer account balance changes and point redemptions, each as a guarded update plus a
 * log row inside one transaction. It also builds the history and gift-list queries. Each method
 * runs its statements directly on the shared Db. change() and redeem() check the typed input first
 * and return an AccountResult whose message the window shows, while database failures leave as
 * DbError for the caller to catch. Log timestamps come from the injected Clock.
 */
#include "customers/AccountService.h"

#include "core/TextHelpers.h"

#include <QDate>

namespace verdalo {
namespace {

// The day after a "yyyy-mm-dd" date: ranges end before it, so their last day counts to its last second.
QString dayAfter(const QString &date)
{
    // A range ending on the last day of a month ends before the first of the next, so a time late
    // on that last day still compares below the bound as text.
    return QDate::fromString(date, QStringLiteral("yyyy-MM-dd")).addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
}

bool parsePoints(const QString &text, double *out)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok)
        return false;
    *out = v;
    return true;
}

} // namespace

QString AccountService::modeCaption(AccountMode mode)
{
    return mode == AccountMode::Recharge ? S("帐户充值") : S("帐户管理");
}

QString AccountService::checkAmount(const QString &amountText, AccountMode mode, Money *amount)
{
    // Checks run in order: unreadable or out-of-range text, then zero, then sign. A negative
    // amount such as -5 is refused only in Recharge; in Adjust it is a valid deduction.
    if (amountText.trimmed().isEmpty() || !Money::parse(amountText.trimmed(), amount))
        return S("请输入正确的金额！！");
    if (amount->isZero())
        return S("金额不能为0！！");
    if (mode == AccountMode::Recharge && *amount < Money())
        return S("充值金额必须大于0，减少余额请使用帐户管理！！");
    return {};
}

QString AccountService::question(AccountMode mode, Money amount)
{
    // The amount is shown rounded to two decimals while the booking keeps four: 0.0050 reads 0.01
    // here.
    return mode == AccountMode::Recharge ? S("确实要充值吗？\n充值金额：%1 元").arg(amount.toString(2))
                                         : S("确实要变更帐户余额吗？\n费用变更：%1 元").arg(amount.toString(2));
}

AccountResult AccountService::change(qlonglong customerId, const QString &amountText, AccountMode mode)
{
    AccountResult result;
    Money amount;
    result.message = checkAmount(amountText, mode, &amount);
    if (!result.message.isEmpty())
        return result;
    // Every return below that comes before tx.commit() leaves without committing the update.
    Transaction tx(m_db);
    const Params id { { S("id"), customerId } };
    // The affected-row count is the existence test: 0 means no row has that id. coalesce lets a
    // null balance start from 0 instead of staying null.
    if (m_db.exec(S("update 客户资料 set 帐户余额=coalesce(帐户余额,0)+:充值 where id=:id"),
            { { S("充值"), amount.toVariant() }, { S("id"), customerId } })
        == 0) {
        result.message = S("没有找到该客户，可能已被删除！！");
        return result;
    }
    // Read after the update: the row is ours until the commit, so before + amount = after holds even when
    // another workstation charged the account a moment earlier.
    const auto c = m_db.first(S("select * from 客户资料 where id=:id"), id);
    result.after = c->money(S("帐户余额"));
    // Derived, not read: with 120 on file after adding 20, the log records 100 before.
    result.before = result.after - amount;
    // The log keeps a copy of the customer's name, type, area and phone as they are at this
    // moment.
    m_db.exec(
        S("insert into 充值记录 (客户编号,客户姓名,客户类型,客户地区,联系电话,充值前余额,充值金额,充值后余额,充值时间) "
          "values (:客户编号,:客户姓名,:客户类型,:客户地区,:联系电话,:充值前余额,:充值金额,:充值后余额,:充值时间)"),
        { { S("客户编号"), QString::number(customerId) }, { S("客户姓名"), c->text(S("客户姓名")) },
            { S("客户类型"), c->text(S("客户类型")) }, { S("客户地区"), c->text(S("客户地区")) },
            { S("联系电话"), c->text(S("联系电话")) }, { S("充值前余额"), result.before.toVariant() },
            { S("充值金额"), amount.toVariant() }, { S("充值后余额"), result.after.toVariant() },
            { S("充值时间"), m_clock.now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) } });
    tx.commit();
    result.ok = true;
    result.message = S("充值完毕");
    return result;
}

Rows AccountService::rechargeHistory(const std::optional<DateRange> &range, const std::optional<qlonglong> &customerId)
{
    // "1=1" lets each optional filter be appended with " and", whichever filters are present.
    QString sql = S("select * from 充值记录 where 1=1");
    Params p;
    if (range) {
        sql += S(" and 充值时间>=:sj1 and 充值时间<:sj2");
        p.set(S("sj1"), range->from);
        p.set(S("sj2"), dayAfter(range->to));
    }
    if (customerId) {
        sql += S(" and 客户编号=:客户编号");
        p.set(S("客户编号"), QString::number(*customerId));
    }
    return m_db.rows(sql + S(" order by 充值时间,id"), p);
}

Rows AccountService::gifts()
{
    return m_db.rows(S("select * from 积分兑换商品 order by 兑换积分,id"));
}

bool AccountService::saveGift(qlonglong id, const QString &name, const QString &pointsText, QString *error)
{
    double points = 0;
    if (name.trimmed().isEmpty()) {
        *error = S("请填写商品名称！！");
        return false;
    }
    // Points must be read and above 0: "0", "-3" and "abc" all fail here.
    if (!parsePoints(pointsText, &points) || points <= 0) {
        *error = S("兑换积分必须是大于0的数字！！");
        return false;
    }
    const Params p { { S("商品名称"), name.trimmed() }, { S("兑换积分"), points }, { S("id"), id } };
    if (id == 0)
        m_db.exec(S("insert into 积分兑换商品 (商品名称,兑换积分) values (:商品名称,:兑换积分)"), p);
    else
        m_db.exec(S("update 积分兑换商品 set 商品名称=:商品名称,兑换积分=:兑换积分 where id=:id"), p);
    return true;
}

void AccountService::removeGift(qlonglong id)
{
    m_db.exec(S("delete from 积分兑换商品 where id=:id"), { { S("id"), id } });
}

std::optional<double> AccountService::giftPoints(const QString &name)
{
    // With several gifts of one name, the earliest id wins. A null result gives nullopt, so the
    // caller keeps the points it already shows.
    const QVariant v = m_db.scalar(
        S("select 兑换积分 from 积分兑换商品 where 商品名称=:商品名称 order by id"), { { S("商品名称"), name } });
    if (v.isNull())
        return std::nullopt;
    return v.toDouble();
}

Rows AccountService::customersByPhone(const QString &phoneFragment)
{
    // The fragment is wrapped in %, so "138" finds any phone containing 138. A % or _ typed in it
    // acts as a LIKE wildcard, and an empty fragment matches every non-null phone.
    return m_db.rows(S("select * from 客户资料 where 联系电话 like :联系电话 order by id"),
        { { S("联系电话"), QLatin1Char('%') + phoneFragment + QLatin1Char('%') } });
}

AccountResult AccountService::redeem(const QString &customerNumber, const QString &date, const QString &gift,
    const QString &pointsText, const QString &note)
{
    AccountResult result;
    bool numeric = false;
    // A number text that does not parse is refused here, such as the window's placeholder when no
    // customer is chosen.
    const qlonglong id = customerNumber.trimmed().toLongLong(&numeric);
    if (!numeric) {
        result.message = S("请先查询并选择客户！！");
        return result;
    }
    if (gift.trimmed().isEmpty()) {
        result.message = S("请选择兑换礼品！！");
        return result;
    }
    double points = 0;
    if (!parsePoints(pointsText, &points) || points <= 0) {
        result.message = S("等价积分必须是大于0的数字！！");
        return result;
    }
    if (!QDate::fromString(date, QStringLiteral("yyyy-MM-dd")).isValid()) {
        result.message = S("请选择兑换日期！！");
        return result;
    }
    Transaction tx(m_db);
    // The points are checked where they are taken: a customer who spent points on another workstation since
    // the window looked cannot go below zero.
    const auto c = m_db.first(S("select 客户姓名,可用积分 from 客户资料 where id=:id"), { { S("id"), id } });
    if (!c) {
        result.message = S("没有找到该客户，可能已被删除！！");
        return result;
    }
    // Check and deduction happen in one statement. With 30 available and 50 asked, the where
    // clause matches nothing, 0 rows come back and the answer is 积分不足. A null 可用积分 also matches
    // nothing.
    if (m_db.exec(S("update 客户资料 set 可用积分=可用积分-:可用积分 where id=:id and 可用积分>=:可用积分"),
            { { S("可用积分"), points }, { S("id"), id } })
        == 0) {
        result.message = S("积分不足");
        return result;
    }
    m_db.exec(S("insert into 积分兑换记录 (客户编号,客户姓名,兑换日期,兑换礼品,兑换积分,备注) values "
                "(:客户编号,:客户姓名,:兑换日期,:兑换礼品,:兑换积分,:备注)"),
        { { S("客户编号"), QString::number(id) }, { S("客户姓名"), c->text(S("客户姓名")) }, { S("兑换日期"), date },
            { S("兑换礼品"), gift }, { S("兑换积分"), points }, { S("备注"), note } });
    tx.commit();
    result.ok = true;
    result.message = S("录入完毕");
    return result;
}

Rows AccountService::redemptions(const std::optional<DateRange> &range, const std::optional<QString> &customerName,
    const std::optional<QString> &gift)
{
    QString sql = S("select * from 积分兑换记录 where 1=1");
    Params p;
    if (range) {
        // between includes both ends because 兑换日期 holds a plain date, which redeem() checks as
        // yyyy-MM-dd.
        sql += S(" and 兑换日期 between :sj1 and :sj2");
        p.set(S("sj1"), range->from);
        p.set(S("sj2"), range->to);
    }
    if (customerName) {
        sql += S(" and 客户姓名=:客户姓名");
        p.set(S("客户姓名"), *customerName);
    }
    if (gift) {
        sql += S(" and 兑换礼品=:兑换礼品");
        p.set(S("兑换礼品"), *gift);
    }
    return m_db.rows(sql + S(" order by 兑换日期,id"), p);
}

bool AccountService::removeRedemption(qlonglong redemptionId)
{
    Transaction tx(m_db);
    const auto r
        = m_db.first(S("select 客户编号,兑换积分 from 积分兑换记录 where id=:id"), { { S("id"), redemptionId } });
    if (!r)
        return false;
    bool numeric = false;
    // When the stored customer number is not numeric, no points are returned but the row is still
    // deleted.
    const qlonglong customer = r->text(S("客户编号")).toLongLong(&numeric);
    if (numeric)
        m_db.exec(S("update 客户资料 set 可用积分=coalesce(可用积分,0)+:可用积分 where id=:id"),
            { { S("可用积分"), r->toDouble(S("兑换积分")) }, { S("id"), customer } });
    m_db.exec(S("delete from 积分兑换记录 where id=:id"), { { S("id"), redemptionId } });
    tx.commit();
    return true;
}

} // namespace verdalo
