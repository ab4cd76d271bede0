/*
 * Implements the gateway helpers and SmsService. The helpers check the address, build
 * percent-encoded GBK request URLs, decode and classify answer pages and compute retry pauses.
 * SmsService keeps the outbox table fasongneirong in the main database and the account row in the
 * local one. A message enters through queue() after checkDraft(), is picked by nextDue(), and is
 * reserved by claim() as a compare-and-set update on its zt and fssj. It is then closed by
 * recordAnswer() or set waiting again by recordFailure(). Column zt carries the state text; fssj
 * holds the schedule time, the end of a claim or the next retry time, depending on that state.
 */
#include "sms/SmsService.h"

#include "core/Gbk.h"
#include "core/TextHelpers.h"

#include <QRegularExpression>

#include <algorithm>

namespace verdalo {
namespace {

// parseTime's first format reads this form back, so every stored time round-trips.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QByteArray encodeValue(const QString &value)
{
    // Only letters, digits and "-._~" stay as they are: everything else, the GBK bytes of Chinese included,
    // travels as %XX.
    return gbk::encode(value).toPercentEncoding();
}

// The address without a trailing "/", to which the fixed paths are appended.
QByteArray baseOf(const QUrl &gateway)
{
    QByteArray base = gateway.toEncoded();
    while (base.endsWith('/'))
        base.chop(1);
    return base;
}

// Characters that GBK cannot carry would arrive as "?".
QString firstUnsendable(const QString &text)
{
    // Works on code points, so a character outside the BMP is tested whole instead of as two
    // surrogate halves. A literal "?" is skipped because it encodes to "?" itself.
    for (const char32_t c : text.toUcs4()) {
        if (c == U'?')
            continue;
        const QString one = QString::fromUcs4(&c, 1);
        // Encoding one character at a time isolates the one that GBK replaces, so the refusal can
        // quote it.
        if (gbk::encode(one) == "?")
            return one;
    }
    return {};
}

} // namespace

namespace smsgateway {

std::optional<QUrl> parseAddress(const QString &text, QString *error)
{
    const QString trimmed = text.trimmed();
    // StrictMode leaves a URL with malformed escapes or disallowed characters invalid instead of
    // repairing it, so such input is refused here.
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    QString problem;
    // The empty case is tested first so that it gets its own message rather than the format
    // message.
    if (trimmed.isEmpty())
        problem = S("短信网关地址不能为空！！");
    else if (!url.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))
        || url.host().isEmpty())
        problem = S("短信网关地址不正确，应为“http://主机:端口”或“https://主机:端口”的形式！！");
    else if (url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        problem = S("短信网关地址只写协议、主机、端口（和路径），不要带“?”、“#”或用户名！！");
    // `error` may be null, in which case the caller learns only that the address was refused.
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return std::nullopt;
    }
    // Returned as parsed, with any path, which baseOf keeps when the requests are built.
    return url;
}

QUrl sendUrl(const QUrl &gateway, const SmsAccount &account, const QString &numbers, const QString &text)
{
    // The values are already percent-encoded, so the string is built as bytes and read with
    // fromEncoded, which keeps the escapes instead of encoding "%" again. For example, user "a&b"
    // becomes "user=a%26b" rather than a second parameter, and numbers "138,139" become
    // "138%2C139".
    const QByteArray url = baseOf(gateway) + "/?user=" + encodeValue(account.user)
        + "&password=" + encodeValue(account.password) + "&phonenumber=" + encodeValue(numbers)
        + "&text=" + encodeValue(text) + "&charset=gb2312";
    return QUrl::fromEncoded(url, QUrl::StrictMode);
}

QUrl balanceUrl(const QUrl &gateway, const SmsAccount &account)
{
    // The balance page is the fixed path ye.htm under the same base as the send request.
    const QByteArray url
        = baseOf(gateway) + "/ye.htm?user=" + encodeValue(account.user) + "&password=" + encodeValue(account.password);
    return QUrl::fromEncoded(url, QUrl::StrictMode);
}

QString decodePage(const QByteArray &body)
{
    // Pure ASCII also passes the UTF-8 test, and it reads the same in either encoding.
    return gbk::isValidUtf8(body) ? QString::fromUtf8(body) : gbk::decode(body);
}

SmsAnswer classifySendPage(const QString &html)
{
    // The first text found decides, in this order.
    if (html.contains(S("您所发送的信息已经成功提交")))
        return SmsAnswer::Sent;
    if (html.contains(QStringLiteral("Invalid Parameter")))
        return SmsAnswer::BadNumber;
    if (html.contains(QStringLiteral("Message Quota Exceeded")))
        return SmsAnswer::NoQuota;
    return SmsAnswer::Unrecognised;
}

bool isBalancePage(const QString &html)
{
    // The account window takes a page without this title as a wrong user or password.
    return html.contains(S("余额查询"));
}

int retryPauseSeconds(int failures)
{
    // Worked values: 1 failure gives 60, 2 give 120, 3 give 240, 4 give 480 and 5 give 960. Six
    // failures double once more to 1920, which is capped to 1800. Doubling stops once the cap is
    // reached, so a large count cannot overflow, and 0 or fewer failures give 60.
    qint64 pause = kSmsFirstPauseSeconds;
    for (int i = 1; i < failures && pause < kSmsMaxPauseSeconds; ++i)
        pause *= 2;
    return static_cast<int>(std::min<qint64>(pause, kSmsMaxPauseSeconds));
}

} // namespace smsgateway

std::optional<SmsAccount> SmsService::account()
{
    // Only the first row is read; saveAccount keeps the table to one row. A row with an empty user
    // name counts as no account.
    const auto r = m_local.first(QStringLiteral("select * from 短信帐户"));
    if (!r || r->text(S("用户名")).isEmpty())
        return std::nullopt;
    // The password is stored through ScrambleText in saveAccount and read back here through
    // UnscrambleText.
    return SmsAccount { r->text(S("用户名")), UnscrambleText(r->text(S("密码"))) };
}

void SmsService::saveAccount(const SmsAccount &account)
{
    // The delete and the insert share one transaction, which is committed only after both have
    // run.
    Transaction tx(m_local);
    m_local.exec(QStringLiteral("delete from 短信帐户"));
    m_local.exec(QStringLiteral("insert into 短信帐户 (用户名,密码) values (:用户名,:密码)"),
        { { S("用户名"), account.user }, { S("密码"), ScrambleText(account.password) } });
    tx.commit();
}

void SmsService::deleteAccount()
{
    m_local.exec(QStringLiteral("delete from 短信帐户"));
}

QString SmsService::timeText(const QDateTime &at)
{
    return at.toString(kTimeFormat);
}

std::optional<QDateTime> SmsService::parseTime(const QString &text)
{
    const QString t = text.trimmed();
    // Leading zeros may be left out, and so may the seconds.
    for (const QString &format : { QStringLiteral("yyyy-M-d H:m:s"), QStringLiteral("yyyy-M-d H:m") }) {
        // fromString returns an invalid date-time for out-of-range fields such as month 13, so
        // such input ends in nullopt. The format "yyyy-M-d" also accepts two-digit fields, so
        // "2026-12-13 08:30:00" and "2026-1-5 8:30" both parse.
        const QDateTime at = QDateTime::fromString(t, format);
        if (at.isValid())
            return at;
    }
    return std::nullopt;
}

QString SmsService::checkDraft(const SmsDraft &draft, QString *normalisedNumbers, QString *normalisedTime)
{
    // Whitespace-only text counts as empty. The checks run in this order: text, control
    // characters, GBK coverage, length, numbers, time. The first one that fails gives the message.
    if (draft.text.trimmed().isEmpty())
        return S("请输入短信内容！！");
    // Control characters (a NUL pasted from elsewhere) neither print on a telephone nor go into a text column.
    for (const QChar c : draft.text) {
        // Newline, carriage return and tab are allowed; any other code below 0x20, such as NUL or
        // ESC, is refused.
        if (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\r') && c != QLatin1Char('\t'))
            return S("短信内容里有无法发送的控制字符，请删去！！");
    }
    if (const QString bad = firstUnsendable(draft.text); !bad.isEmpty())
        return S("短信内容里的“%1”无法发送，请删去！！").arg(bad);
    // The length is counted in GBK bytes, as the gateway receives them. 55 Chinese characters make
    // 110 bytes and pass; 56 make 112 and are refused.
    if (gbk::encode(draft.text).size() > kSmsMaxBytes)
        return S("短信内容太长：汉字不允许超过55个，英文不允许超过110个！！");

    QString numbers;
    if (const QString problem = checkNumbers(draft.numbers, &numbers); !problem.isEmpty())
        return problem;

    QString time;
    // An unscheduled draft keeps an empty time, which nextDue treats as "send at once".
    if (draft.scheduled) {
        const auto at = parseTime(draft.sendTime);
        if (!at)
            return S("发送时间“%1”无法识别，请按“2026-12-13 08:30:00”的格式输入！！").arg(draft.sendTime.trimmed());
        // The parsed time is stored in the fixed form, so "2026-1-5 8:30" is stored as "2026-01-05
        // 08:30:00".
        time = timeText(*at);
    }
    // The outputs are written only when every check has passed.
    if (normalisedNumbers)
        *normalisedNumbers = numbers;
    if (normalisedTime)
        *normalisedTime = time;
    return {};
}

QString SmsService::checkNumbers(const QString &numbers, QString *normalised)
{
    // Numbers are digits only; the full-width comma of a Chinese keyboard separates them as well.
    QString text = numbers;
    text.replace(QChar(0xFF0C), QLatin1Char(','));
    QStringList list;
    // For example, " 138-0000 0000" loses its blanks and hyphens, becomes "13800000000" and
    // matches; "138a" or a two-digit number is refused.
    static const QRegularExpression digits(QStringLiteral("^\\d{3,20}$"));
    for (const QString &part : text.split(QLatin1Char(','))) {
        // Blanks and hyphens inside a number are only there to read it.
        QString n = part.trimmed();
        n.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
        // Empty places are skipped, so "138,,139," normalises to "138,139".
        if (n.isEmpty())
            continue;
        if (!digits.match(n).hasMatch())
            return S("手机号码“%1”不正确：号码只能是数字，多个号码以逗号分开！！").arg(n);
        list << n;
    }
    // Reached when the input held only separators or blanks.
    if (list.isEmpty())
        return S("请输入手机号码！！");
    if (normalised)
        *normalised = list.join(QLatin1Char(','));
    return {};
}

SmsQueueResult SmsService::queue(const SmsDraft &draft)
{
    SmsQueueResult r;
    QString numbers;
    QString time;
    // Nothing is inserted when the draft is refused; the refusal is returned in `message` with
    // `queued` false.
    r.message = checkDraft(draft, &numbers, &time);
    if (!r.message.isEmpty())
        return r;
    // zt is left unset and fasongwanbi false, so nextDue picks the row at once when fssj is empty,
    // or once its time has come. The normalised numbers and time are what get stored.
    r.zdid = m_main
                 .scalar(QStringLiteral("insert into fasongneirong (neirong,shouji,xingming,fssj,fasongwanbi) values "
                                        "(:neirong,:shouji,:xingming,:fssj,:fasongwanbi) returning zdid"),
                     { { S("neirong"), draft.text }, { S("shouji"), numbers }, { S("xingming"), draft.recipientName },
                         { S("fssj"), time }, { S("fasongwanbi"), false } })
                 .toLongLong();
    r.queued = true;
    return r;
}

std::optional<SmsMessage> SmsService::nextDue()
{
    // Only the messages still waiting: never answered, being sent, or pausing after a failure. Their times are
    // compared as date-times here, so a tick that comes a second late still sends a scheduled message.
    const Rows rows = m_main.rows(
        QStringLiteral("select zdid,neirong,shouji,fssj,zt from fasongneirong where fasongwanbi=:fasongwanbi "
                       "and (zt is null or zt='' or zt like :正在发送 or zt like :等待重试) order by zdid"),
        { { S("fasongwanbi"), false }, { S("正在发送"), smsstate::kSending + QLatin1Char('%') },
            { S("等待重试"), smsstate::kRetryPrefix + QLatin1Char('%') } });
    // The clock is read once, so every row is compared with the same instant.
    const QDateTime now = m_clock.now();
    const Row *scheduled = nullptr;
    QDateTime scheduledAt;
    const Row *immediate = nullptr;
    const Row *retry = nullptr;
    QDateTime retryAt;
    // One pass keeps three candidates: the earliest-due unclaimed scheduled row, the first
    // unclaimed immediate row (the lowest zdid, since rows are ordered), and the earliest-due row
    // that is being sent or waiting to retry.
    for (const Row &r : rows) {
        const QString time = r.text(S("fssj")).trimmed();
        const QString state = r.text(S("zt"));
        // A row with an empty time but a state text is never chosen.
        if (time.isEmpty()) {
            if (state.isEmpty() && !immediate)
                immediate = &r;
            continue;
        }
        const auto at = parseTime(time);
        // A row being sent whose claim has not yet run out also stops here; this is how a claim
        // holds off other workstations.
        if (!at || *at > now)
            continue; // not yet (an unreadable time from an older program is shown in the outbox window)
        if (state.isEmpty()) {
            // A strict comparison, so among equal times the lower zdid, which is seen first, wins.
            if (!scheduled || *at < scheduledAt) {
                scheduled = &r;
                scheduledAt = *at;
            }
        } else if (!retry || *at < retryAt) {
            retry = &r;
            retryAt = *at;
        }
    }
    // Example: with a scheduled message due at 08:30, an immediate one and a retry all waiting,
    // the scheduled one goes first. A retry goes only when neither of the other kinds is due.
    const Row *chosen = scheduled ? scheduled : immediate ? immediate : retry;
    if (!chosen)
        return std::nullopt;
    return SmsMessage { chosen->toLongLong(S("zdid")), chosen->text(S("neirong")), chosen->text(S("shouji")),
        chosen->text(S("fssj")), chosen->text(S("zt")) };
}

// Example: two workstations read the same row with an empty zt. The first update sets "正在发送", so
// the second finds zt no longer empty, changes no row and returns false.
bool SmsService::claim(const SmsMessage &m, int leaseSeconds)
{
    // Only if nobody changed the row since it was read: two workstations never send the same message.
    QString sql = QStringLiteral("update fasongneirong set zt=:新状态, fssj=:新时间 where zdid=:zdid and "
                                 "fasongwanbi=:fasongwanbi");
    // The count of failed tries goes along, so the pause keeps growing.
    const int failures = failuresIn(m.state);
    // fssj becomes the end of the claim. The failure count is carried into the sending state so
    // that failuresIn still reads it when another workstation takes the message over.
    Params p { { S("新状态"),
                   failures > 0 ? smsstate::kSending + S("（已失败%1次）").arg(failures) : smsstate::kSending },
        { S("新时间"), timeText(m_clock.now().addSecs(leaseSeconds)) }, { S("zdid"), m.zdid },
        { S("fasongwanbi"), false } };
    // Both null and '' mean "no state", because nextDue accepts both.
    if (m.state.isEmpty()) {
        sql += QStringLiteral(" and (zt is null or zt='')");
    } else {
        sql += QStringLiteral(" and zt=:zt");
        p.set(S("zt"), m.state);
    }
    if (m.sendTime.isEmpty()) {
        sql += QStringLiteral(" and (fssj is null or fssj='')");
    } else {
        sql += QStringLiteral(" and fssj=:fssj");
        p.set(S("fssj"), m.sendTime);
    }
    // Exactly one changed row means this workstation now holds the message.
    return m_main.exec(sql, p) == 1;
}

void SmsService::recordAnswer(qint64 zdid, SmsAnswer answer)
{
    QString state;
    switch (answer) {
    case SmsAnswer::Sent:
        state = smsstate::kSent;
        break;
    case SmsAnswer::BadNumber:
        state = smsstate::kBadNumber;
        break;
    case SmsAnswer::NoQuota:
        state = smsstate::kNoQuota;
        break;
    case SmsAnswer::Unrecognised:
        // An unrecognised page is sent down the retry path instead of closing the message.
        recordFailure(zdid, S("短信网关的应答无法识别"));
        return;
    }
    // Only Sent sets fasongwanbi. The bad-number and no-quota texts fall outside nextDue's zt
    // filter, so those messages are not tried again either.
    m_main.exec(
        QStringLiteral("update fasongneirong set zt=:zt, fssj=:fssj, fasongwanbi=:fasongwanbi where zdid=:zdid"),
        { { S("zt"), state }, { S("fssj"), timeText(m_clock.now()) }, { S("fasongwanbi"), answer == SmsAnswer::Sent },
            { S("zdid"), zdid } });
}

int SmsService::failuresIn(const QString &state)
{
    // Example: "等待重试（已失败2次）：无法连接短信网关" gives 2, and so does "正在发送（已失败2次）"; a text without the
    // pattern gives 0.
    static const QRegularExpression count(QStringLiteral("已失败(\\d+)次"));
    const auto m = count.match(state);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

int SmsService::recordFailure(qint64 zdid, const QString &reason)
{
    // The read and the update share one transaction, so the new count is built on the row that was
    // read.
    Transaction tx(m_main);
    const auto row
        = m_main.first(QStringLiteral("select zt from fasongneirong where zdid=:zdid"), { { S("zdid"), zdid } });
    if (!row)
        return 0; // deleted from the outbox window meanwhile
    // Example: zt "正在发送（已失败2次）" gives 3 failures and a pause of 240. The new zt is "等待重试（已失败3次）："
    // followed by the reason, and fssj becomes now plus 240 seconds.
    const int failures = failuresIn(row->text(S("zt"))) + 1;
    const int pause = smsgateway::retryPauseSeconds(failures);
    // The fasongwanbi condition keeps a message already recorded as sent from being set back to
    // waiting.
    m_main.exec(
        QStringLiteral("update fasongneirong set zt=:zt, fssj=:fssj where zdid=:zdid and fasongwanbi=:fasongwanbi"),
        { { S("zt"), smsstate::kRetryPrefix + S("（已失败%1次）：").arg(failures) + reason },
            { S("fssj"), timeText(m_clock.now().addSecs(pause)) }, { S("zdid"), zdid }, { S("fasongwanbi"), false } });
    tx.commit();
    return pause;
}

Rows SmsService::outbox()
{
    Rows rows = m_main.rows(QStringLiteral("select zdid,shouji,xingming,neirong,zt,fssj,fasongwanbi from fasongneirong "
                                           "order by zdid"));
    const QDateTime now = m_clock.now();
    // One shared column list serves every row; the eighth name, 状态, is the computed status.
    const auto columns = std::make_shared<const QStringList>(QStringList {
        S("zdid"), S("shouji"), S("xingming"), S("neirong"), S("zt"), S("fssj"), S("fasongwanbi"), S("状态") });
    Rows out;
    out.reserve(rows.size());
    for (const Row &r : rows) {
        const QString state = r.text(S("zt"));
        const QString time = r.text(S("fssj")).trimmed();
        QString status;
        // Sent wins over any state text. A sending or retrying state is shown as it stands, and
        // any other state, such as a bad-number or no-quota answer, is shown with a failure
        // prefix.
        if (r.toBool(S("fasongwanbi")))
            status = S("已发送");
        else if (!state.isEmpty())
            status = state.startsWith(smsstate::kSending)  ? state
                : state.startsWith(smsstate::kRetryPrefix) ? state
                                                           : S("发送失败：") + state;
        else if (time.isEmpty())
            status = S("等待发送");
        else if (const auto at = parseTime(time); !at)
            status = S("发送时间无法识别，不会发送");
        else
            status = *at > now ? S("定时发送") : S("等待发送");
        QVariantList values;
        // The first seven values follow the select's column order, which matches the first seven
        // names in `columns`.
        for (int i = 0; i < 7; ++i)
            values << r.value(i);
        values << status;
        out.emplace_back(columns, values);
    }
    return out;
}

void SmsService::remove(qint64 zdid)
{
    m_main.exec(QStringLiteral("delete from fasongneirong where zdid=:zdid"), { { S("zdid"), zdid } });
}

void SmsService::removeAll()
{
    m_main.exec(QStringLiteral("delete from fasongneirong"));
}

Rows SmsService::customers(const QString &field, const QString &fragment, int limit)
{
    QString sql = QStringLiteral(
        "select id,客户类型,客户地区,联系电话,客户姓名,客户单位,联系地址,小区域,手工编码 from 客户资料 where 1=1");
    Params p;
    if (!fragment.isEmpty() && (field == S("客户姓名") || field == S("联系地址"))) {
        // The column name comes from this fixed pair, never from what was typed.
        sql += field == S("客户姓名") ? QStringLiteral(" and 客户姓名 like :片段")
                                      : QStringLiteral(" and 联系地址 like :片段");
        // The fragment is bound as a parameter and wrapped in "%" for a substring match.
        p.set(S("片段"), QLatin1Char('%') + fragment + QLatin1Char('%'));
    }
    sql += QStringLiteral(" order by id limit :限制");
    p.set(S("限制"), limit);
    return m_main.rows(sql, p);
}

} // namespace verdalo
