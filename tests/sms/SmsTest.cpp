/*
 * Tests the SMS outbox. SmsService checks and queues drafts in the main database and keeps the
 * account in a local SQLite database. On each tick, SmsSender picks a due row, claims it, sends
 * one request to a fake gateway and writes the answer back to the row. The fixture fixes the clock
 * so that send and retry times can be compared exactly, and reads the gateway address through a
 * lambda so a test can change it between ticks. A message handler collects every log line, and
 * TearDown checks that none contains the account password.
 */
#include "core/TextHelpers.h"
#include "data/Schema.h"
#include "sms/SmsSender.h"
#include "sms/SmsService.h"
#include "support/FakeSmsGateway.h"
#include "support/TestDatabase.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace verdalo;
using verdalo::test::FakeSmsGateway;
using verdalo::test::TestDatabase;

namespace {
// Everything Qt and the program print while a test runs, to prove the password is never among it.
QStringList &logged()
{
    // A function-local static, so the list exists before the handler first runs; it is shared by
    // all tests and cleared in SetUp and TearDown.
    static QStringList lines;
    return lines;
}
void keepLog(QtMsgType, const QMessageLogContext &, const QString &text)
{
    // Only the message text is kept; the type and context are ignored.
    logged() << text;
}

// Both values hold non-ASCII characters, and the password holds characters that are special in a
// URL query, so the gateway receives them intact only if each is percent-encoded.
const QString kUser = S("鲜到家01");
const QString kPassword = S("p&ss=1 #%+秘");
} // namespace

class SmsTest : public testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        t = std::make_unique<TestDatabase>(GetParam());
        VERDALO_REQUIRE_BACKEND(*t);
        schema::create(t->db(), DbRole::Main);
        local = std::make_unique<TestDatabase>(Backend::Sqlite);
        schema::create(local->db(), DbRole::Local);
        // The account is saved before the sender is built, so the sender's first tick finds one.
        service().saveAccount({ kUser, kPassword });
        address = gateway.address();
        // The lambda reads address on every call, so assigning the member changes the address the
        // next tick uses.
        sender = std::make_unique<SmsSender>(t->db(), local->db(), clock, [this] { return address; });
        // A short timeout lets the Slow case reach its no-answer result quickly.
        sender->gateway().setTimeoutMs(400);
        logged().clear();
        // Installed last, after setup's own logging; the previous handler is kept for TearDown to
        // restore.
        previousHandler = qInstallMessageHandler(keepLog);
    }
    void TearDown() override
    {
        qInstallMessageHandler(previousHandler);
        for (const QString &line : logged())
            EXPECT_FALSE(line.contains(kPassword)) << line.toStdString();
        logged().clear();
    }

    SmsService service() { return SmsService(t->db(), local->db(), clock); }
    qint64 queue(const QString &text, const QString &numbers, const QString &at = {})
    {
        // The message is scheduled exactly when a time is given; a refused draft fails the calling
        // test here.
        const auto r = service().queue({ text, numbers, S("客户姓名"), !at.isEmpty(), at });
        EXPECT_TRUE(r.queued) << r.message.toStdString();
        return r.zdid;
    }
    Row row(qint64 zdid)
    {
        // A missing row gives an empty Row rather than an error, so checks on a removed zdid read
        // empty values.
        return t->db()
            .first(S("select * from fasongneirong where zdid=:zdid"), { { S("zdid"), zdid } })
            .value_or(Row());
    }
    int rowCount() { return t->db().scalar(S("select count(*) from fasongneirong")).toInt(); }
    // One tick that starts a request, then its answer.
    QString sendOne()
    {
        // The spy is attached before the tick because the answer may arrive during tick() itself,
        // in which case no wait is needed.
        QSignalSpy done(sender.get(), &SmsSender::finished);
        EXPECT_EQ(sender->tick(), SmsSender::Tick::Requested);
        if (done.isEmpty()) {
            EXPECT_TRUE(done.wait(5000));
        }
        // The second argument of finished is the status written to the row; the first, used
        // elsewhere, is the zdid.
        return done.isEmpty() ? QString() : done.first().at(1).toString();
    }

    // Every test starts at 08:00:00; advanceSeconds and set move the clock, and every send and
    // retry time is derived from it.
    FixedClock clock { QDateTime(QDate(2026, 12, 13), QTime(8, 0, 0)) };
    std::unique_ptr<TestDatabase> t;
    std::unique_ptr<TestDatabase> local;
    FakeSmsGateway gateway;
    QString address;
    std::unique_ptr<SmsSender> sender;
    QtMessageHandler previousHandler = nullptr;
};

TEST_P(SmsTest, BadDraftsAreRefusedWithAReasonAndNothingIsQueued)
{
    struct Case
    {
        const char *what;
        QString text;
        QString numbers;
        bool scheduled;
        QString time;
        const char *messageStart;
    };
    // The smuggled-parameter case shows that a number may hold digits only, so an & in it cannot
    // open a new gateway parameter.
    const Case cases[] = {
        { "empty text", S("  "), S("13800138000"), false, {}, "请输入短信内容" },
        { "no number", S("你好"), S(" , ，"), false, {}, "请输入手机号码" },
        { "letters in a number", S("你好"), S("13800138000,1380013800a"), false, {}, "手机号码“1380013800a”不正确" },
        { "extra parameter smuggled in", S("你好"), S("13800138000&text=x"), false, {}, "手机号码" },
        { "500 characters", QString(500, QChar(0x4F60)), S("13800138000"), false, {}, "短信内容太长" },
        { "56 Chinese characters", QString(56, QChar(0x4F60)), S("13800138000"), false, {}, "短信内容太长" },
        { "character GBK cannot carry", S("好😀"), S("13800138000"), false, {}, "短信内容里的“😀”无法发送" },
        { "time in another format", S("你好"), S("13800138000"), true, S("13/12/2026 8:30"),
            "发送时间“13/12/2026 8:30”无法识别" },
        { "impossible time", S("你好"), S("13800138000"), true, S("2026-02-30 08:00:00"), "发送时间" },
        { "no time at all", S("你好"), S("13800138000"), true, S(""), "发送时间" },
    };
    // Each refusal is recognised by the start of its message, and none may leave a row behind.
    for (const Case &c : cases) {
        const auto r = service().queue({ c.text, c.numbers, {}, c.scheduled, c.time });
        EXPECT_FALSE(r.queued) << c.what;
        EXPECT_TRUE(r.message.startsWith(S(c.messageStart))) << c.what << ": " << r.message.toStdString();
    }
    EXPECT_EQ(rowCount(), 0);

    // What is stored: the number list tidied, the time in the outbox's one form; 55 Chinese or 110 Latin fit.
    const qint64 a
        = queue(QString(55, QChar(0x4F60)), S(" 13800138000，13900139000 ,13800138000"), S("2026-12-13 8:30"));
    // Spaces are dropped, the full-width comma becomes a plain one, and the repeated number is
    // kept.
    EXPECT_EQ(row(a).text(S("shouji")), S("13800138000,13900139000,13800138000"))
        << "a customer picked twice stays twice";
    // A time without seconds or a leading zero is stored as HH:MM:SS with a zero-padded hour.
    EXPECT_EQ(row(a).text(S("fssj")), S("2026-12-13 08:30:00"));
    EXPECT_FALSE(row(a).toBool(S("fasongwanbi")));
    const qint64 b = queue(QString(110, QLatin1Char('a')), S("13800138000"));
    // An unscheduled message gets an empty send time and is due at once.
    EXPECT_EQ(row(b).text(S("fssj")), QString());
}

TEST_P(SmsTest, EachGatewayAnswerLeavesTheOutboxRowAsTheTableSays)
{
    using M = FakeSmsGateway::Mode;
    struct Case
    {
        M mode;
        bool refused;
        QString zt;
        bool sent;
        int pause; // seconds until the next try; 0: answered for good, `fssj` is the time of the answer
    };
    const Case cases[] = {
        { M::Success, false, S("发送成功"), true, 0 },
        { M::InvalidNumber, false, S("发送的号码存在错误"), false, 0 },
        { M::Quota, false, S("余额不足"), false, 0 },
        { M::Garbage, false, S("等待重试（已失败1次）：短信网关的应答无法识别"), false, 60 },
        { M::ServerError, false, S("等待重试（已失败1次）：短信网关返回错误（HTTP 500）"), false, 60 },
        { M::Slow, false, S("等待重试（已失败1次）：短信网关在规定时间内没有应答"), false, 60 },
        { M::Success, true, S("等待重试（已失败1次）：无法连接短信网关"), false, 60 },
    };
    for (const Case &c : cases) {
        gateway.setMode(c.mode);
        // A refusing address fails at connection even though the gateway's mode is Success.
        address = c.refused ? FakeSmsGateway::refusingAddress() : gateway.address();
        // An hour's advance takes each case past any earlier pause, and each case's row is removed
        // at the end, so every tick sees only its own message.
        clock.advanceSeconds(3600);
        const qint64 zdid = queue(S("订单已送出"), S("13800138000"));
        sendOne();
        const Row r = row(zdid);
        EXPECT_TRUE(r.text(S("zt")).startsWith(c.zt)) << r.text(S("zt")).toStdString();
        EXPECT_EQ(r.toBool(S("fasongwanbi")), c.sent);
        // A final answer writes the answer's time; a first failure writes the time 60 seconds
        // later, when the next try is due.
        EXPECT_EQ(r.text(S("fssj")), SmsService::timeText(clock.now().addSecs(c.pause))) << c.zt.toStdString();
        EXPECT_FALSE(r.text(S("zt")).contains(kPassword));
        // Nothing else is due: an answered message is never sent again, a failed one waits for its pause.
        EXPECT_EQ(sender->tick(), SmsSender::Tick::Idle) << c.zt.toStdString();
        service().remove(zdid);
    }
}

TEST_P(SmsTest, TheGatewayReceivesEveryValuePercentEncodedInGbk)
{
    const QString text = S("张先生 A&B#C%D+E=F?订单已送");
    const qint64 zdid = queue(text, S("13800138000, 13900139000"));
    ASSERT_EQ(sendOne(), S("发送成功"));
    ASSERT_EQ(gateway.targets.size(), 1);
    // Byte for byte: GBK bytes as %XX, letters and digits as they are; nothing else can open a parameter.
    const QByteArray expected = "/?user=%CF%CA%B5%BD%BC%D201"
                                "&password=p%26ss%3D1%20%23%25%2B%C3%D8"
                                "&phonenumber=13800138000%2C13900139000"
                                "&text=%D5%C5%CF%C8%C9%FA%20A%26B%23C%25D%2BE%3DF%3F%B6%A9%B5%A5%D2%D1%CB%CD"
                                "&charset=gb2312";
    EXPECT_EQ(gateway.targets.first(), expected);
    // Exactly four & means five parameters, so no & inside a value opened a new one.
    EXPECT_EQ(gateway.targets.first().count('&'), 4);
    // value() decodes a parameter back, which must give the original text and password.
    EXPECT_EQ(FakeSmsGateway::value(gateway.targets.first(), "text"), text);
    EXPECT_EQ(FakeSmsGateway::value(gateway.targets.first(), "password"), kPassword);
    EXPECT_TRUE(row(zdid).toBool(S("fasongwanbi")));

    // The balance page the same way; a gateway under a path keeps it.
    address = gateway.address() + S("/sms/");
    const QUrl balance = smsgateway::balanceUrl(*smsgateway::parseAddress(address, nullptr), { kUser, kPassword });
    // The balance URL keeps the address's /sms/ path, appends ye.htm, and encodes user and
    // password as the send request does.
    EXPECT_EQ(balance.toEncoded(),
        gateway.address().toUtf8() + "/sms/ye.htm?user=%CF%CA%B5%BD%BC%D201&password=p%26ss%3D1%20%23%25%2B%C3%D8");
}

TEST_P(SmsTest, QueuedMessagesGoOneAfterAnotherAndScheduledOnesOnceTheirTimeHasPassed)
{
    // Queued first but scheduled for 08:30, so at 08:00 it is not due, and the first unscheduled
    // message goes ahead of it.
    const qint64 later = queue(S("定时"), S("13700137000"), S("2026-12-13 08:30:00"));
    const qint64 first = queue(S("第一条"), S("13800138000"));
    const qint64 second = queue(S("第二条"), S("13900139000"));

    QSignalSpy done(sender.get(), &SmsSender::finished);
    EXPECT_EQ(sender->tick(), SmsSender::Tick::Requested);
    // While the first request is open, a second tick starts nothing and reports Busy.
    EXPECT_EQ(sender->tick(), SmsSender::Tick::Busy) << "one request at a time";
    ASSERT_TRUE(done.wait(5000));
    // The first finished signal carries the zdid of the earliest unscheduled message.
    EXPECT_EQ(done.first().at(0).toLongLong(), first);
    EXPECT_EQ(sendOne(), S("发送成功"));
    EXPECT_TRUE(row(second).toBool(S("fasongwanbi")));
    EXPECT_EQ(gateway.targets.size(), 2);
    EXPECT_EQ(sender->tick(), SmsSender::Tick::Idle);

    // The tick at 08:29:59 is too early; the next one comes late (a skipped second) and still sends it.
    clock.set(QDateTime(QDate(2026, 12, 13), QTime(8, 29, 59)));
    EXPECT_EQ(sender->tick(), SmsSender::Tick::Idle);
    clock.set(QDateTime(QDate(2026, 12, 13), QTime(8, 30, 2)));
    EXPECT_EQ(sendOne(), S("发送成功"));
    EXPECT_EQ(row(later).text(S("fssj")), S("2026-12-13 08:30:02")) << "the time of the answer";
    clock.advanceSeconds(3600);
    EXPECT_EQ(sender->tick(), SmsSender::Tick::Idle) << "sent once";
    // Three requests in all: one per message, none repeated.
    EXPECT_EQ(gateway.targets.size(), 3);
}

TEST_P(SmsTest, AFailingGatewayIsTriedAgainAfterAGrowingPause)
{
    gateway.setMode(FakeSmsGateway::Mode::Garbage);
    const qint64 zdid = queue(S("你好"), S("13800138000"));
    sendOne();
    // The first failure, at 08:00:00, puts the next try 60 seconds later, at 08:01:00.
    EXPECT_EQ(row(zdid).text(S("fssj")), S("2026-12-13 08:01:00"));
    clock.advanceSeconds(59);
    EXPECT_EQ(sender->tick(), SmsSender::Tick::Idle) << "not hammered every second";
    clock.advanceSeconds(1);
    sendOne();
    EXPECT_TRUE(row(zdid).text(S("zt")).startsWith(S("等待重试（已失败2次）")));
    // The second failure, at 08:01:00, waits 120 seconds, until 08:03:00. retryPauseSeconds gives
    // 240 after a third failure and stays at 1800 by the fiftieth.
    EXPECT_EQ(row(zdid).text(S("fssj")), S("2026-12-13 08:03:00"));
    EXPECT_EQ(smsgateway::retryPauseSeconds(3), 240);
    EXPECT_EQ(smsgateway::retryPauseSeconds(50), 1800);

    // A message queued meanwhile is not held up by the failing one.
    const qint64 other = queue(S("另一条"), S("13900139000"));
    // The other message, queued at 08:01 while the failing row waits, is due and goes out first.
    gateway.setMode(FakeSmsGateway::Mode::Success);
    EXPECT_EQ(sendOne(), S("发送成功"));
    EXPECT_TRUE(row(other).toBool(S("fasongwanbi")));
    // 120 more seconds reach 08:03:00, the failing row's next try, which now succeeds and replaces
    // the waiting status.
    clock.advanceSeconds(120);
    EXPECT_EQ(sendOne(), S("发送成功"));
    EXPECT_TRUE(row(zdid).toBool(S("fasongwanbi")));
    EXPECT_EQ(row(zdid).text(S("zt")), S("发送成功"));
}

TEST_P(SmsTest, TwoWorkstationsNeverSendTheSameMessage)
{
    const qint64 zdid = queue(S("你好"), S("13800138000"));
    SmsService here = service();
    // Both reads come before any claim and see the same row, as two workstations would.
    const auto seenHere = here.nextDue();
    const auto seenThere = here.nextDue();
    ASSERT_TRUE(seenHere && seenThere);
    // The claim holds the row for 75 seconds, and only the first claim on a row wins.
    EXPECT_TRUE(here.claim(*seenHere, 75));
    EXPECT_FALSE(here.claim(*seenThere, 75)) << "taken meanwhile";
    EXPECT_FALSE(here.nextDue()) << "being sent elsewhere";
    // A workstation that stopped while sending gives the message back once its claim has run out.
    clock.advanceSeconds(76);
    // 76 seconds passes the 75-second claim, so the row is due again.
    const auto again = here.nextDue();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->zdid, zdid);
}

TEST_P(SmsTest, WithoutAnAccountOrAUsableAddressNothingIsSentAndTheQueueStays)
{
    const qint64 zdid = queue(S("你好"), S("13800138000"));
    // Each fails the address check: not a URL, a scheme other than http, no host, a query in the
    // address, and empty.
    for (const char *bad : { "not a url", "ftp://127.0.0.1", "http://", "http://h/?a=1", "" }) {
        address = S(bad);
        EXPECT_EQ(sender->tick(), SmsSender::Tick::BadAddress) << bad;
        EXPECT_FALSE(sender->problem().isEmpty());
    }
    address = gateway.address();
    service().deleteAccount();
    // With a usable address but no account the tick stops at NoAccount; no request is made and the
    // row's status and sent flag stay untouched.
    EXPECT_EQ(sender->tick(), SmsSender::Tick::NoAccount);
    EXPECT_TRUE(gateway.targets.isEmpty());
    EXPECT_EQ(row(zdid).text(S("zt")), QString());
    EXPECT_FALSE(row(zdid).toBool(S("fasongwanbi")));

    // A rider without a usable mobile number is answered here, without asking the gateway.
    service().saveAccount({ kUser, kPassword });
    // A row written straight into the table with an empty number and an empty send time.
    t->db().exec(S("insert into fasongneirong (neirong,shouji,xingming,fssj,fasongwanbi) values ('x','','张三','',:f)"),
        { { S("f"), false } });
    // The message queued earlier goes first. The empty-number row then gets the number-error text
    // without any request, so the gateway still holds one target.
    EXPECT_EQ(sendOne(), S("发送成功"));
    EXPECT_EQ(sendOne(), S("发送的号码存在错误"));
    EXPECT_EQ(gateway.targets.size(), 1);
    // A rider's number written for reading goes out as digits.
    t->db().exec(S("insert into fasongneirong (neirong,shouji,xingming,fssj,fasongwanbi) values ('x',' 138 0013-8000',"
                   "'张三','',:f)"),
        { { S("f"), false } });
    // Spaces and the dash are stripped, so only the digits reach the phonenumber parameter.
    EXPECT_EQ(sendOne(), S("发送成功"));
    EXPECT_EQ(FakeSmsGateway::value(gateway.targets.last(), "phonenumber"), S("13800138000"));

    // A database that refuses is reported at each tick, not thrown at the timer.
    t->db().exec(S("drop table fasongneirong"));
    // With the table gone the tick returns Failed and keeps the reason in problem().
    EXPECT_EQ(sender->tick(), SmsSender::Tick::Failed);
    EXPECT_FALSE(sender->problem().isEmpty());
}

TEST_P(SmsTest, TheAccountIsStoredScrambledAndTheOutboxSaysWhatIsPending)
{
    // The account row lives in the local database, not the main one.
    const auto stored = local->db().first(S("select * from 短信帐户"));
    ASSERT_TRUE(stored);
    // The stored password differs from the plain one, and UnscrambleText restores it.
    EXPECT_NE(stored->text(S("密码")), kPassword);
    EXPECT_EQ(UnscrambleText(stored->text(S("密码"))), kPassword);
    service().saveAccount({ S("新帐户"), S("x") });
    // Saving another account replaces the row instead of adding one.
    EXPECT_EQ(local->db().scalar(S("select count(*) from 短信帐户")).toInt(), 1);
    EXPECT_EQ(service().account()->user, S("新帐户"));

    queue(S("现在"), S("13800138000"));
    queue(S("以后"), S("13800138000"), S("2026-12-14 08:00:00"));
    // A raw row whose send time is free text that cannot be read as a time.
    t->db().exec(S("insert into fasongneirong (neirong,shouji,fssj,fasongwanbi) values ('旧','1','明天早上',:f)"),
        { { S("f"), false } });
    const Rows rows = service().outbox();
    ASSERT_EQ(rows.size(), 3u);
    // Statuses: due now, scheduled for the next day, and an unreadable time that will never be
    // sent.
    EXPECT_EQ(rows[0].text(S("状态")), S("等待发送"));
    EXPECT_EQ(rows[1].text(S("状态")), S("定时发送"));
    EXPECT_EQ(rows[2].text(S("状态")), S("发送时间无法识别，不会发送"));
    // remove deletes the row with the given zdid; removeAll then empties the outbox.
    service().remove(rows[0].toLongLong(S("zdid")));
    EXPECT_EQ(rowCount(), 2);
    service().removeAll();
    EXPECT_EQ(rowCount(), 0);
}

// Each TEST_P runs once per backend, while the local database is always SQLite.
INSTANTIATE_TEST_SUITE_P(
    Backends, SmsTest, testing::ValuesIn(verdalo::test::allBackends()), verdalo::test::backendName);
