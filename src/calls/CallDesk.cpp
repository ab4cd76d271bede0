/*
 * Turns what a device reports or an operator types into a normalised caller number, or a report
 * for a caller without one, and keeps this workstation's list of open call forms with their
 * call-history rows. receive and receiveClaimed look the caller's key up in the list before
 * calling the Opener, so a repeat of an open caller gets back the form already open. Only receive
 * writes a history row. Entries hold QPointers, and prune drops those whose form is gone before
 * any lookup. closed and customerFound find an entry by its form pointer, and takenElsewhere must
 * come before closed for the outcome to be left to the other workstation.
 */
#include "calls/CallDesk.h"

namespace verdalo {

// The input is trimmed and every character checked as an ASCII digit before the zero is dropped.
// So " 0311 " gives "311" and "0011" gives "011". "0" becomes empty and gets the same refusal as
// an empty entry.
std::optional<QString> normaliseCallerNumber(const QString &raw, QString *error, bool dropLeadingZero)
{
    QString n = raw.trimmed();
    // `error` is set only when the caller passed one, so a caller that just wants the value may
    // pass nullptr.
    const auto refuse = [&](const QString &why) -> std::optional<QString> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (n.isEmpty())
        return refuse(QStringLiteral("请输入来电号码！"));
    for (const QChar c : n) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return refuse(QStringLiteral("来电号码“%1”只能由数字组成！").arg(n));
    }
    if (dropLeadingZero && n.startsWith(QLatin1Char('0')))
        n.remove(0, 1);
    if (n.isEmpty())
        return refuse(QStringLiteral("请输入来电号码！"));
    return n;
}

namespace {

// Unlike the loop in normaliseCallerNumber, an empty view is not all digits, so a lone "+" is not
// taken as a number from abroad.
bool allDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// ASCII control codes: below 0x20, plus 0x7f (DEL).
bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

// A report longer than any number is kept to this length on the form and in the history.
constexpr qsizetype kMaxReport = 30;

} // namespace

// Steps in order: any control character refuses the report, the operator's entry must pass
// normaliseCallerNumber, and a device's all-digit report is a number (Box drops one leading zero,
// Modem keeps it). "+" followed by digits is kept whole, and anything else is kept as a report
// without a number, cut to kMaxReport characters.
std::optional<ReportedCall> readCallerReport(const QString &raw, CallSource from, QString *error)
{
    const auto refuse = [&](const QString &why) -> std::optional<ReportedCall> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString t = raw.trimmed();
    if (t.isEmpty())
        return refuse(QStringLiteral("请输入来电号码！"));
    for (const QChar c : t) {
        if (isControl(c))
            return refuse(QStringLiteral("来电号码“%1”含有无效字符！").arg(printableReport(t)));
    }
    if (from == CallSource::Operator) {
        // `error` is passed on, so a refusal here carries normaliseCallerNumber's own message.
        const auto n = normaliseCallerNumber(t, error);
        if (!n)
            return std::nullopt;
        return ReportedCall { *n, {} };
    }
    if (allDigits(t)) {
        const QString n = from == CallSource::Box && t.startsWith(QLatin1Char('0')) ? t.mid(1) : t;
        // A Box report of just "0" leaves n empty. It falls through and is kept as the report "0"
        // rather than refused.
        if (!n.isEmpty())
            return ReportedCall { n, {} };
    }
    // From abroad: the number as the device gave it.
    if (t.startsWith(QLatin1Char('+')) && allDigits(QStringView(t).mid(1)))
        return ReportedCall { t, {} };
    // The truncated text is also the key, so two long reports that differ only after the 30th
    // character share one form.
    return ReportedCall { {}, t.left(kMaxReport) };
}

QString printableReport(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (isControl(c))
            c = QLatin1Char('?');
    }
    return out;
}

QString withheldCallerText(const QString &reported)
{
    return QStringLiteral("号码未显示（%1）").arg(printableReport(reported));
}

QString paymentForBalance(const Money &balance)
{
    // Only a balance above a default-constructed Money starts with the account; an equal or lower
    // one starts with cash.
    return balance > Money() ? QStringLiteral("帐户支付") : QStringLiteral("现金");
}

CreditMark creditMarkOf(const QString &level)
{
    // An empty level hides the mark. A non-empty level that is none of the three still shows, with
    // the fallback colour and hint.
    if (level.isEmpty())
        return {};
    if (level == QStringLiteral("中"))
        return { true, QStringLiteral("#0000ff"), QStringLiteral("客户信用等级：中") };
    if (level == QStringLiteral("好"))
        return { true, QStringLiteral("#008000"), QStringLiteral("客户信用等级：好") };
    if (level == QStringLiteral("差"))
        return { true, QStringLiteral("#ff0000"), QStringLiteral("客户信用等级：差") };
    return { true, QStringLiteral("#00ff00"), QStringLiteral("信用等级：中") };
}

// Const because m_open is mutable, so the const lookups can drop the entries of destroyed forms
// first.
void CallDesk::prune() const
{
    m_open.removeIf([](const Entry &e) { return e.form.isNull(); });
}

QObject *CallDesk::formFor(const QString &number) const
{
    prune();
    // keyOf lower-cases, so reports that differ only in letter case find the same form.
    const QString key = keyOf(number);
    for (const Entry &e : m_open) {
        if (e.key == key)
            return e.form.data();
    }
    return nullptr;
}

QList<QObject *> CallDesk::forms() const
{
    prune();
    QList<QObject *> out;
    for (const Entry &e : m_open)
        out.append(e.form.data());
    return out;
}

// A refusal leaves outcome Refused with the reason in `message`. An open form for the same key
// comes back as Existing, without calling the Opener or writing a row.
CallDesk::Result CallDesk::receive(const QString &raw, const Opener &open, CallSource from, int line)
{
    Result r;
    const auto call = readCallerReport(raw, from, &r.message);
    if (!call)
        return r;
    r.number = call->number;
    r.reported = call->reported;
    if (QObject *f = formFor(call->key())) {
        r.outcome = Outcome::Existing;
        r.form = f;
        return r;
    }
    CallRecord record;
    record.number = call->number;
    record.reported = call->reported;
    QObject *form = open(call->number, &record);
    if (!form) {
        r.message = QStringLiteral("来电窗口未能打开。");
        return r;
    }
    // The history keeps what came for a caller without a number: the call is on record all the same.
    record.number = call->number.isEmpty() ? call->reported : call->number;
    // In the list before the row is written: a failing insert leaves the open form reachable by its number.
    m_open.append({ keyOf(call->key()), form, 0, 0 });
    // The 编号 returned by the insert stays on the entry; closed and customerFound find the row by
    // it.
    m_open.last().historyRow = insertHistory(record);
    r.outcome = Outcome::Opened;
    r.form = form;
    // Only device rings are passed on. The record passed has the report in `number` for a caller
    // without one.
    if (m_ringObserver && from != CallSource::Operator)
        m_ringObserver({ line, call->number, call->reported, record, m_open.last().historyRow, form });
    return r;
}

// Works like receive but reads no raw text, writes no row (historyRow stays 0) and tells no ring
// observer. The claim id is kept so closed can hand the outcome back.
CallDesk::Result CallDesk::receiveClaimed(
    const QString &number, const QString &reported, qlonglong claim, const Opener &open)
{
    Result r;
    r.number = number;
    r.reported = reported;
    if (QObject *f = formFor(r.key())) {
        r.outcome = Outcome::Existing;
        r.form = f;
        return r;
    }
    CallRecord record;
    record.number = number;
    record.reported = reported;
    QObject *form = open(number, &record);
    if (!form) {
        r.message = QStringLiteral("来电窗口未能打开。");
        return r;
    }
    m_open.append({ keyOf(r.key()), form, 0, claim });
    r.outcome = Outcome::Opened;
    r.form = form;
    return r;
}

void CallDesk::takenElsewhere(qlonglong historyRow)
{
    // Rows of 0 or below and duplicates are ignored, so each row is listed once.
    if (historyRow > 0 && !m_takenElsewhere.contains(historyRow))
        m_takenElsewhere.append(historyRow);
}

void CallDesk::recordOutcome(qlonglong historyRow, bool ordered)
{
    m_local.exec(QStringLiteral("update 来电历史记录表 set 处理结果=:处理结果 where 编号=:编号"),
        { { QStringLiteral("处理结果"), ordered ? QStringLiteral("订货") : QStringLiteral("直接关闭") },
            { QStringLiteral("编号"), historyRow } });
}

// The last entry matching the form wins. The form's entries are removed together with any whose
// form is gone. The claim callback runs before the row checks, because a claimed call has no row
// here.
void CallDesk::closed(QObject *form, bool ordered, const QString &recordingFile)
{
    qlonglong row = 0;
    qlonglong claim = 0;
    for (const Entry &e : m_open) {
        if (e.form.data() == form) {
            row = e.historyRow;
            claim = e.claim;
        }
    }
    m_open.removeIf([form](const Entry &e) { return e.form.isNull() || e.form.data() == form; });
    if (claim != 0 && m_claimedClosed)
        m_claimedClosed(claim, ordered);
    if (row == 0)
        return; // not a call form, or a call taken from another workstation (its row is there)
    if (m_takenElsewhere.contains(row)) {
        // The workstation that took the call says how it ended; the recording was made here.
        m_local.exec(QStringLiteral("update 来电历史记录表 set 录音文件=:录音文件 where 编号=:编号"),
            { { QStringLiteral("录音文件"), recordingFile }, { QStringLiteral("编号"), row } });
        return;
    }
    // Overwrites the "直接关闭" that insertHistory wrote when the form opened.
    m_local.exec(QStringLiteral("update 来电历史记录表 set 处理结果=:处理结果,录音文件=:录音文件 where 编号=:编号"),
        { { QStringLiteral("处理结果"), ordered ? QStringLiteral("订货") : QStringLiteral("直接关闭") },
            { QStringLiteral("录音文件"), recordingFile }, { QStringLiteral("编号"), row } });
}

// Entries without a row, such as claimed calls, are skipped. An empty customer number is stored as
// "无", as insertHistory does.
void CallDesk::customerFound(QObject *form, const CallRecord &r)
{
    for (const Entry &e : m_open) {
        if (e.form.data() == form && e.historyRow != 0) {
            m_local.exec(
                QStringLiteral("update 来电历史记录表 set 客户名称=:客户名称,客户编号=:客户编号,联系地址=:联系地址 "
                               "where 编号=:编号"),
                { { QStringLiteral("客户名称"), r.customerName },
                    { QStringLiteral("客户编号"),
                        r.customerNumber.isEmpty() ? QStringLiteral("无") : r.customerNumber },
                    { QStringLiteral("联系地址"), r.address }, { QStringLiteral("编号"), e.historyRow } });
        }
    }
}

// Every row starts as "直接关闭" until closed or recordOutcome overwrites it. The returning clause
// gives the new 编号 in the same statement.
qlonglong CallDesk::insertHistory(const CallRecord &r)
{
    return m_local
        .scalar(QStringLiteral("insert into 来电历史记录表 (电话号码,来电时间,客户名称,客户编号,联系地址,处理结果) "
                               "values (:电话号码,:来电时间,:客户名称,:客户编号,:联系地址,:处理结果) returning 编号"),
            { { QStringLiteral("电话号码"), r.number }, { QStringLiteral("来电时间"), r.callTime },
                { QStringLiteral("客户名称"), r.customerName },
                { QStringLiteral("客户编号"), r.customerNumber.isEmpty() ? QStringLiteral("无") : r.customerNumber },
                { QStringLiteral("联系地址"), r.address }, { QStringLiteral("处理结果"), QStringLiteral("直接关闭") } })
        .toLongLong();
}

} // namespace verdalo
