#include "FakeCallForms.h"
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

namespace {

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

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
    // Silence: the probe stays where it is, the status says why.
    modem->silenceTimerFired();
    EXPECT_EQ(modem->stage(), 1);
    EXPECT_EQ(modem->display(), S("请求猫：来电显示设备无应答"));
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
}

TEST_P(ModemTest, ReportsAreParsedAsTheModemSendsThem)
{
    struct Case
    {
        const char *buffer;
        std::optional<const char *> number;
    };
    const Case cases[] = {
        { "NMBR=1234567RING", std::nullopt }, // 12 characters after the "B": wait
        { "NMBR=1234567RINGRING", std::nullopt }, // 17
        { "NMBR=1234567RINGRINGRING", "1234567" }, { "DATE=1212TIME=0900NMBR=057188880001RING", "057188880001" },
        { "NMBR = 13912345678", std::nullopt }, { "NMBR = 13912345678 \r\n", "13912345678" }, // blanks inside go
        { "NMBR = 139123456789012", "139123456789012" }, { "RINGRINGRINGRINGRING", std::nullopt }, // no "B" ever
        { "NMBR=RINGRINGRINGRINGRING", "" },
        { "NMBR=P\r\nRINGRINGRINGRING", "P" }, // withheld: not a number, refused later
    };
    for (const Case &c : cases) {
        const auto got = ModemCallerId::parseReport(QString::fromLatin1(c.buffer));
        EXPECT_EQ(got.has_value(), c.number.has_value()) << c.buffer;
        if (got && c.number) {
            EXPECT_EQ(*got, QString::fromLatin1(*c.number)) << c.buffer;
        }
    }
}

TEST_P(ModemTest, EachNumberOpensOneFormAndKeepsItsLeadingZero)
{
    probeAccepted();
    // A report split across reads; the following RING completes it.
    EXPECT_TRUE(fake.say("\r\nDATE=1212\r\n"));
    ASSERT_TRUE(until([&] { return modem->callerIdBuffer().contains(S("DATE")); }));
    EXPECT_TRUE(fake.say("TIME=0900\r\nNMBR=05718888"));
    ASSERT_TRUE(until([&] { return modem->callerIdBuffer().contains(S("NMBR")); }));
    EXPECT_TRUE(fake.say("0001\r\n"));
    ASSERT_TRUE(until([&] { return modem->callerIdBuffer().contains(S("0001")); }));
    EXPECT_TRUE(forms.forms.empty());
    EXPECT_TRUE(fake.say("\r\nRING\r\n"));
    ASSERT_TRUE(until([&] { return !forms.forms.empty(); }));
    EXPECT_EQ(forms.numbers(), QStringList { S("057188880001") });
    EXPECT_EQ(forms.captions, QStringList { S("订货：057188880001") });
    EXPECT_TRUE(modem->callerIdBuffer().isEmpty());

    // The same number again: no second form, no second row.
    auto states = std::make_shared<QStringList>();
    QObject::connect(
        modem.get(), &ModemCallerId::stateChanged, modem.get(), [states](const QString &s) { states->append(s); });
    EXPECT_TRUE(fake.say("NMBR=057188880001\r\nRING\r\n"));
    ASSERT_TRUE(until([&] { return states->contains(S("等待来电  来电：057188880001")); }));
    // Reports arriving while a form is being opened (a message box runs the event loop) are read afterwards.
    forms.whileOpening = [&] {
        forms.whileOpening = nullptr;
        EXPECT_TRUE(fake.say("NMBR=88880001\r\nRINGRINGRING"));
        until([] { return false; }, 200);
        EXPECT_TRUE(fake.say("NMBR=88880001\r\nRINGRINGRING"));
        until([] { return false; }, 200);
    };
    EXPECT_TRUE(fake.say("NMBR=66660000\r\nRINGRINGRINGRING"));
    ASSERT_TRUE(until([&] { return states->contains(S("等待来电  来电：88880001")); }));
    EXPECT_EQ(forms.numbers(), (QStringList { S("057188880001"), S("66660000"), S("88880001") }));
    // Withheld numbers and garbage open nothing.
    EXPECT_TRUE(fake.say("NMBR=P\r\nRINGRINGRINGRING"));
    ASSERT_TRUE(until([&] { return states->contains(S("等待来电  无效号码：P")); }));
    EXPECT_EQ(forms.forms.size(), 3u);
    EXPECT_EQ(t->db().scalar(S("select count(*) from 来电历史记录表")).toInt(), 3);
    // A modem that chatters forever keeps the buffer small.
    QByteArray chunk;
    for (int i = 0; i < 100; ++i)
        chunk += "RING\r\n";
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
    EXPECT_TRUE(messages->at(0).startsWith(S("来电显示设备已断开"))) << messages->at(0).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Backends, ModemTest, testing::ValuesIn(verdalo::test::allBackends()), verdalo::test::backendName);
