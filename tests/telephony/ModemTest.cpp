#include "FakeCallForms.h"
#include "core/TextHelpers.h"
#include "data/Schema.h"
#include "support/FakeModem.h"
#include "support/TestDatabase.h"
#include "telephony/ModemCallerId.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

using namespace verdalo;
using verdalo::test::FakeCallForms;
using verdalo::test::FakeModem;
using verdalo::test::TestDatabase;
using verdalo::test::until;

class ModemTest : public testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        t = std::make_unique<TestDatabase>(GetParam());
        VERDALO_REQUIRE_BACKEND(*t);
        schema::create(t->db(), DbRole::Local);
        desk = std::make_unique<CallDesk>(t->db());
        ASSERT_FALSE(fake.path().isEmpty()) << "no pseudo-terminal";
        modem = std::make_unique<ModemCallerId>(*desk, forms, clock, dir.path());
        // The test plays the timers itself.
        modem->setIntervals(3600 * 1000, 3600 * 1000);
        messages = std::make_shared<QStringList>();
        QObject::connect(modem.get(), &ModemCallerId::message, modem.get(),
            [m = messages](const QString &text) { m->append(text); });
    }
    // Starts the probe and accepts the first command.
    void probeAccepted()
    {
        ASSERT_TRUE(modem->start(fake.path()));
        modem->sendTimerFired();
        EXPECT_EQ(fake.command(), QByteArray("at+vcid=1"));
        EXPECT_TRUE(fake.say("\r\nOK\r\n"));
        ASSERT_TRUE(until([&] { return modem->state() == ModemCallerId::waitingState(); }));
    }

    FixedClock clock { QDateTime(QDate(2026, 12, 12), QTime(9, 0, 0)) };
    QTemporaryDir dir;
    std::unique_ptr<TestDatabase> t;
    std::unique_ptr<CallDesk> desk;
    FakeCallForms forms { clock };
    FakeModem fake;
    std::unique_ptr<ModemCallerId> modem;
    std::shared_ptr<QStringList> messages;
};

TEST_P(ModemTest, TheProbeFallsBackStageByStageAndLogsAFailure)
{
    ASSERT_TRUE(modem->start(fake.path()));
    EXPECT_EQ(modem->state(), S("请求猫"));
    EXPECT_TRUE(modem->sendTimer()->isActive());
    const QByteArray commands[] = { "at+vcid=1", "at#cid=1", "at%ccid=1", "at#cc1", "at*id1" };
    for (int stage = 1; stage <= 5; ++stage) {
        modem->sendTimerFired();
        EXPECT_EQ(fake.command(), commands[stage - 1]);
        EXPECT_TRUE(fake.say("\r\nERROR\r\n"));
        ASSERT_TRUE(until([&] { return modem->log().last().contains(S("ERROR")); }));
        // The first answer starts the timeout, which then runs until the probe ends.
        EXPECT_TRUE(modem->timeoutTimer()->isActive());
        clock.advanceSeconds(1);
        modem->timeoutTimerFired();
        if (stage < 5) {
            EXPECT_TRUE(modem->sendTimer()->isActive());
        }
    }
    EXPECT_TRUE(modem->gaveUp());
    EXPECT_FALSE(modem->timeoutTimer()->isActive());
    EXPECT_EQ(*messages, QStringList { ModemCallerId::unsupportedText() });
    const QStringList expected {
        S("版本号：2011.07.01.00.00开始检测来电显示设备2026-12-12 09:00:00"),
        S("发送at+vcid=1来进行测试2026-12-12 09:00:00"),
        S("以第一种方式接收到信息：ERROR2026-12-12 09:00:00"),
        S("第一种请求未收到合适的返回，开始第2种请求"),
        S("发送at#cid=1来进行测试2026-12-12 09:00:01"),
        S("以第二种方式接收到信息：ERROR2026-12-12 09:00:01"),
        S("第2种请求未收到合适的返回，开始第3种请求"),
        S("发送at%ccid=1来进行测试2026-12-12 09:00:02"),
        S("以第3种方式接收到信息：ERROR2026-12-12 09:00:02"),
        S("第3种请求未收到合适的返回，开始第4种请求"),
        S("发送at#cc1来进行测试2026-12-12 09:00:03"),
        S("以第4种方式接收到信息：ERROR2026-12-12 09:00:03"),
        S("第4种请求未收到合适的返回，开始第5种请求"),
        S("发送at*id1来进行测试2026-12-12 09:00:04"),
        S("以第5种方式接收到信息：ERROR2026-12-12 09:00:04"),
        S("第5种命令仍然无效"),
    };
    EXPECT_EQ(modem->log(), expected);
    QFile log(dir.filePath(ModemCallerId::logFileName()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()), expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

TEST_P(ModemTest, AnEchoAloneAcceptsAStageAndAnswersMayComeInPieces)
{
    ASSERT_TRUE(modem->start(fake.path()));
    modem->sendTimerFired();
    EXPECT_EQ(fake.command(), QByteArray("at+vcid=1"));
    // The wait for an answer runs from the command on.
    EXPECT_TRUE(modem->timeoutTimer()->isActive());
    modem->timeoutTimerFired(); // no fitting answer: stage 2
    modem->sendTimerFired();
    EXPECT_EQ(fake.command(), QByteArray("at#cid=1"));
    EXPECT_TRUE(fake.say("at#c"));
    ASSERT_TRUE(until([&] { return modem->log().last().contains(S("at#c")); }));
    EXPECT_EQ(modem->state(), S("请求猫"));
    EXPECT_TRUE(fake.say("id=1\r\nERROR\r\n"));
    ASSERT_TRUE(until([&] { return modem->state() == ModemCallerId::waitingState(); }));
    EXPECT_EQ(modem->display(), S("等待来电"));
    EXPECT_EQ(modem->stage(), 2);
    EXPECT_FALSE(modem->timeoutTimer()->isActive());
    EXPECT_FALSE(QFile::exists(dir.filePath(ModemCallerId::logFileName())));
    // What came is logged once per arrival, not the whole answer again each time.
    EXPECT_EQ(modem->log().filter(S("接收到信息：at#c")).size(), 1);
}

TEST_P(ModemTest, ASilentModemIsGivenUpAfterTheFiveCommandsWithTheLog)
{
    // Nothing on the line ever answers (no modem, or one switched off): every command gets its time and the
    // probe ends with the log and a message, by its timers alone.
    modem->setIntervals(20, 60);
    ASSERT_TRUE(modem->start(fake.path()));
    QByteArrayList sent;
    for (int i = 0; i < 5; ++i)
        sent << fake.command();
    EXPECT_EQ(sent, (QByteArrayList { "at+vcid=1", "at#cid=1", "at%ccid=1", "at#cc1", "at*id1" }));
    ASSERT_TRUE(until([&] { return modem->gaveUp(); }));
    EXPECT_EQ(*messages, QStringList { ModemCallerId::silentText(fake.path()) });
    EXPECT_EQ(modem->display(), S("来电显示设备无应答"));
    QFile log(dir.filePath(ModemCallerId::logFileName()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(log.readAll());
    for (const char *line : { "发送at+vcid=1来进行测试", "第一种请求未收到合适的返回，开始第2种请求",
             "发送at*id1来进行测试", "第5种命令仍然无效" })
        EXPECT_TRUE(written.contains(S(line))) << line;
    EXPECT_FALSE(modem->timeoutTimer()->isActive());
    EXPECT_FALSE(modem->sendTimer()->isActive());
}

TEST_P(ModemTest, TheNumberIsReadFromItsOwnLineWhateverComesAroundIt)
{
    struct Case
    {
        const char *buffer;
        std::optional<const char *> number;
        const char *left; // what stays in the buffer
    };
    const Case cases[] = {
        // Caller-ID lines commonly carry a name (here with a "B" in it) and a message field: not used.
        { "RING\r\n\r\nDATE=1213\r\nTIME=0930\r\nNAME=WANG LAOBAN\r\nNMBR=13700000005\r\n\r\nRING\r\n", "13700000005",
            "\r\nRING\r\n" },
        { "NMBR = 13912345678\r\nNAME = LI\r\n", "13912345678", "NAME = LI\r\n" }, // any order, blanks around
        { "MESG=030832\r\nDDN_NMBR=057188880001\r\n", "057188880001", "" },
        { "NMBR=1234567", std::nullopt, "NMBR=1234567" }, // the line's end has not come yet
        { "DATE=1212\r\nTIME=0900\r\nNAME=BOB", std::nullopt, "NAME=BOB" },
        { "NMBR=1234567RING", "1234567", "RING" }, // the next ring on the same line ends it
        { "DATE=1212TIME=0900NMBR=057188880001RING", "057188880001", "RING" }, // no line ends at all
        { "NMBR=P\r\n", "P", "" }, // withheld: the call opens a form without a number
        { "NMBR=\r\n", "", "" },
        { "RING\r\nRING\r\n", std::nullopt, "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.buffer);
        QString buffer = QString::fromLatin1(c.buffer);
        const auto got = ModemCallerId::takeNumber(buffer);
        EXPECT_EQ(got.has_value(), c.number.has_value());
        if (got && c.number) {
            EXPECT_EQ(*got, QString::fromLatin1(*c.number));
        }
        EXPECT_EQ(buffer, QString::fromLatin1(c.left));
    }
}

TEST_P(ModemTest, EachNumberOpensOneFormAndKeepsItsLeadingZero)
{
    probeAccepted();
    // A report split across reads; the following RING completes it.
    EXPECT_TRUE(fake.say("\r\nDATE=1212\r\n"));
    EXPECT_TRUE(fake.say("TIME=0900\r\nNMBR=05718888"));
    ASSERT_TRUE(until([&] { return modem->callerIdBuffer().contains(S("NMBR")); }));
    EXPECT_TRUE(fake.say("0001"));
    ASSERT_TRUE(until([&] { return modem->callerIdBuffer().contains(S("0001")); }));
    EXPECT_TRUE(forms.forms.empty());
    // The end of the number's line completes it.
    EXPECT_TRUE(fake.say("\r\n\r\nRING\r\n"));
    ASSERT_TRUE(until([&] { return !forms.forms.empty(); }));
    EXPECT_EQ(forms.numbers(), QStringList { S("057188880001") });
    EXPECT_EQ(forms.captions, QStringList { S("订货：057188880001") });
    EXPECT_FALSE(modem->callerIdBuffer().contains(S("NMBR")));

    // The same number again: no second form, no second row.
    auto states = std::make_shared<QStringList>();
    QObject::connect(
        modem.get(), &ModemCallerId::stateChanged, modem.get(), [states](const QString &s) { states->append(s); });
    EXPECT_TRUE(fake.say("NMBR=057188880001\r\nRING\r\n"));
    ASSERT_TRUE(until([&] { return states->contains(S("来电：057188880001")); }));
    // Reports arriving while a form is being opened (a message box runs the event loop) are read afterwards.
    forms.whileOpening = [&] {
        forms.whileOpening = nullptr;
        EXPECT_TRUE(fake.say("NMBR=88880001\r\nRINGRINGRING"));
        until([] { return false; }, 200);
        EXPECT_TRUE(fake.say("NMBR=88880001\r\nRINGRINGRING"));
        until([] { return false; }, 200);
    };
    EXPECT_TRUE(fake.say("NMBR=66660000\r\nRINGRINGRINGRING"));
    ASSERT_TRUE(until([&] { return states->contains(S("来电：88880001")); }));
    EXPECT_EQ(forms.numbers(), (QStringList { S("057188880001"), S("66660000"), S("88880001") }));
    // A withheld caller is a call: a form without a number, named by the report, and its history row.
    EXPECT_TRUE(fake.say("NMBR=P\r\nRINGRINGRINGRING"));
    ASSERT_TRUE(until([&] { return states->contains(S("来电：号码未显示（P）")); }));
    EXPECT_EQ(forms.numbers(), (QStringList { S("057188880001"), S("66660000"), S("88880001"), S("") }));
    EXPECT_EQ(forms.captions.last(), S("订货："));
    EXPECT_EQ(t->db().scalar(S("select 电话号码 from 来电历史记录表 order by 编号 desc")).toString(), S("P"));
    // A name field with a "B" in it, before the number: the number is read all the same.
    EXPECT_TRUE(fake.say("RING\r\nDATE=1213\r\nTIME=0930\r\nNAME=WANG LAOBAN\r\nNMBR=13700000005\r\nRING\r\n"));
    ASSERT_TRUE(until([&] { return states->contains(S("来电：13700000005")); }));
    // A NUL in a number: refused, and the status shows what came on one line.
    EXPECT_TRUE(fake.say(QByteArray("NMBR=137") + '\0' + QByteArray("00000006\r\n")));
    ASSERT_TRUE(until([&] { return states->contains(S("无效号码：137?00000006")); }));
    EXPECT_EQ(forms.forms.size(), 5u);
    EXPECT_EQ(t->db().scalar(S("select count(*) from 来电历史记录表")).toInt(), 5);
    for (const QString &state : *states)
        EXPECT_FALSE(state.contains(QLatin1Char('\r')) || state.contains(QLatin1Char('\n'))) << state.toStdString();
    // A modem that chatters forever, without line ends even, keeps the buffer small.
    QByteArray chunk;
    for (int i = 0; i < 100; ++i)
        chunk += "RING";
    qsizetype most = 0;
    for (int i = 0; i < 12; ++i) {
        const QString before = modem->callerIdBuffer();
        EXPECT_TRUE(fake.say(chunk));
        ASSERT_TRUE(until([&] { return modem->callerIdBuffer() != before; }));
        most = qMax(most, modem->callerIdBuffer().size());
    }
    EXPECT_LE(most, 4096 + chunk.size());
    EXPECT_LT(modem->callerIdBuffer().size(), 12 * 400);
}

TEST_P(ModemTest, APortThatDoesNotOpenOrVanishesIsReported)
{
    EXPECT_FALSE(modem->start(dir.filePath(S("ttyNone"))));
    EXPECT_EQ(ModemCallerId::deviceFor(S("3")), S("/dev/ttyS2"));
    EXPECT_EQ(ModemCallerId::deviceFor(S("/dev/ttyUSB0")), S("/dev/ttyUSB0"));
    EXPECT_EQ(ModemCallerId::deviceFor(S("9")), QString());
    EXPECT_EQ(ModemCallerId::deviceFor(S("0")), QString());

    probeAccepted();
    fake.closeLine();
    // The modem's side gone: the port reports it, nothing crashes and the operator is told once.
    ASSERT_TRUE(until([&] { return !messages->isEmpty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(messages->size(), 1);
    // In the program's words only (the system's reason is in English).
    EXPECT_EQ(messages->at(0), ModemCallerId::lostText());
}

INSTANTIATE_TEST_SUITE_P(
    Backends, ModemTest, testing::ValuesIn(verdalo::test::allBackends()), verdalo::test::backendName);
