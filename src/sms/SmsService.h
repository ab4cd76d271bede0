#pragma once

#include "core/Clock.h"
#include "core/Db.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace verdalo {

// The outcome texts of the outbox column `zt`. The first three are the gateway's answers; the others mark a
// message that is still pending, so the outbox window can show what is waiting and why.
namespace smsstate {
inline const QString kSent = QStringLiteral("发送成功");
inline const QString kBadNumber = QStringLiteral("发送的号码存在错误");
inline const QString kNoQuota = QStringLiteral("余额不足");
// A workstation has handed the message to the gateway and waits for its answer; `fssj` holds the moment after
// which another sender may take the message again (the first one died meanwhile).
inline const QString kSending = QStringLiteral("正在发送");
// "等待重试（已失败2次）：无法连接短信网关"; `fssj` holds the time of the next try.
inline const QString kRetryPrefix = QStringLiteral("等待重试");
} // namespace smsstate

// The gateway account of this workstation, password in clear (it is stored scrambled).
struct SmsAccount
{
    QString user;
    QString password;
};

// What the compose window hands in.
struct SmsDraft
{
    QString text;
    QString numbers; // one mobile number or several separated by commas
    QString recipientName; // `xingming`
    bool scheduled = false;
    QString sendTime; // with `scheduled`: "yyyy-mm-dd hh:mm:ss" (seconds may be left out)
};

struct SmsQueueResult
{
    bool queued = false;
    QString message; // what to tell the operator when nothing was queued
    qint64 zdid = 0;
};

// One outbox row as the sender sees it.
struct SmsMessage
{
    qint64 zdid = 0;
    QString text;
    QString numbers;
    QString sendTime; // `fssj`
    QString state; // `zt`
};

enum class SmsAnswer { Sent, BadNumber, NoQuota, Unrecognised };

// The longest message the compose window takes: 110 GBK bytes (55 Chinese characters or 110 Latin ones), what
// the gateway delivers as one text.
inline constexpr int kSmsMaxBytes = 110;
// Failed tries wait a minute, then twice as long each time, never more than half an hour.
inline constexpr int kSmsFirstPauseSeconds = 60;
inline constexpr int kSmsMaxPauseSeconds = 30 * 60;

namespace smsgateway {
// The default gateway address of a new workstation (the shop enters its provider's in the settings window).
inline const QString kDefaultAddress = QStringLiteral("http://127.0.0.1:8860");

// Reads a gateway address: http or https, a host, an optional port and path; no query, fragment or user.
// nullopt with the reason when it is none.
std::optional<QUrl> parseAddress(const QString &text, QString *error);

// The send and balance requests. Every value is percent-encoded from its GBK bytes, the character set the
// request declares, so "&", "#", "%", "+" and blanks arrive as typed and cannot start another parameter.
QUrl sendUrl(const QUrl &gateway, const SmsAccount &account, const QString &numbers, const QString &text);
QUrl balanceUrl(const QUrl &gateway, const SmsAccount &account);

// The page's text: UTF-8 when it is valid UTF-8, else GBK (what such gateways answer in).
QString decodePage(const QByteArray &body);
SmsAnswer classifySendPage(const QString &html);
bool isBalancePage(const QString &html);

// The pause before the next try after `failures` failed tries (1 or more).
int retryPauseSeconds(int failures);
} // namespace smsgateway

// The outbox (main database) and the gateway account (this workstation's database): queueing, the choice of the
// next due message, recording the gateway's answers and the retries.
class SmsService
{
public:
    SmsService(Db &main, Db &local, const Clock &clock)
        : m_main(main)
        , m_local(local)
        , m_clock(clock)
    { }

    // The stored account, password unscrambled; nullopt when there is none or its name is empty.
    std::optional<SmsAccount> account();
    // Replaces the one account row.
    void saveAccount(const SmsAccount &account);
    void deleteAccount();

    // Checks a draft: the message that refuses it, empty when it may be queued. `normalisedNumbers` and
    // `normalisedTime` receive what would be stored.
    static QString checkDraft(
        const SmsDraft &draft, QString *normalisedNumbers = nullptr, QString *normalisedTime = nullptr);
    // The number list alone: digits, separated by commas (blanks and empty places dropped).
    static QString checkNumbers(const QString &numbers, QString *normalised = nullptr);
    SmsQueueResult queue(const SmsDraft &draft);

    // The next message to hand to the gateway: the earliest scheduled one whose time has come, else the oldest
    // one to send at once, else one whose pause after a failure is over. Messages already answered or waiting
    // in another sender's hands are left alone.
    std::optional<SmsMessage> nextDue();
    // Marks the message as being sent, for at most `leaseSeconds`. False when another sender took or answered
    // it meanwhile (it is then not sent from here).
    bool claim(const SmsMessage &message, int leaseSeconds);
    // Writes the gateway's recognised answer (time of the answer in `fssj`).
    void recordAnswer(qint64 zdid, SmsAnswer answer);
    // The try failed without a usable answer: the message waits for the growing pause; returns the pause.
    int recordFailure(qint64 zdid, const QString &reason);

    // The outbox for its window, oldest first, with a column 状态 saying what is pending and why.
    Rows outbox();
    void remove(qint64 zdid);
    void removeAll();

    // The compose window's customer list: `field` "客户姓名" or "联系地址" filters on a fragment of that column;
    // anything else lists every customer. At most `limit` rows.
    Rows customers(const QString &field, const QString &fragment, int limit = 1000);

    // How many tries have failed so far, read from an outcome text written by recordFailure().
    static int failuresIn(const QString &state);
    // "2026-12-13 08:30:00", the form of every time the outbox holds.
    static QString timeText(const QDateTime &at);
    static std::optional<QDateTime> parseTime(const QString &text);

private:
    Db &m_main;
    Db &m_local;
    const Clock &m_clock;
};

} // namespace verdalo
