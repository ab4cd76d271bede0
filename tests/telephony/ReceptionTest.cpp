/*
 * Tests caller-ID reception, the recording box and the simulated box's text command server against
 * every database backend. Each test queues events on a SimulatedBox (rings, faults, handset
 * changes, dialled digits) and then runs one polling pass per Timer1Timer call, with no real timer
 * involved. FakeCallForms stands in for the windows and collects opened forms, captions, raised
 * forms, recording paths and errors. A FixedClock keeps timestamps predictable, so the tests can
 * compare the trace, status texts and history rows exactly.
 */
#include "FakeCallForms.h"
#include "core/TextHelpers.h"
#include "data/Schema.h"
#include "support/TestDatabase.h"
#include "telephony/SimulatedBox.h"
#include "telephony/SimulatedBoxServer.h"
#include "telephony/TFlaidian_jieshou.h"
#include "telephony/TFlaidian_luyin.h"
#include "telephony/WavWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace verdalo;
using verdalo::test::FakeCallForms;
using verdalo::test::TestDatabase;

namespace {

// A box that answers what the test says and counts what it was asked.
struct ScriptedBox : CallerIdBox
{
    // This is the line count the box reports; left at 0, a started receiver has no line to poll.
    int count = 0;
    // Counts SW_ReceiveCID calls, so a test can show that a box with no lines is never asked for a
    // number.
    int polled = 0;
    int SW_Init() override { return 1; }
    int SW_SetType(int) override { return 1; }
    int SW_GetCount() override { return count; }
    // Always reports nothing waiting and never fills the buffer.
    int SW_ReceiveCID(int, BoxBuffer &) override
    {
        ++polled;
        return 0;
    }
    int SW_Free() override { return 1; }
};

} // namespace

// Every test gets a fresh database with the local schema and a CallDesk that tracks which form
// belongs to which number.
class ReceptionTest : public testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        t = std::make_unique<TestDatabase>(GetParam());
        VERDALO_REQUIRE_BACKEND(*t);
        schema::create(t->db(), DbRole::Local);
        desk = std::make_unique<CallDesk>(t->db());
    }
    // Joins five columns of each row with '|' in id order, so a whole row can be compared as one
    // string; with no recording file the string ends in '|'.
    QStringList history()
    {
        QStringList out;
        for (const Row &r : t->db().rows(S("select * from 来电历史记录表 order by 编号")))
            out << r.text(S("电话号码")) + QLatin1Char('|') + r.text(S("来电时间")) + QLatin1Char('|')
                    + r.text(S("客户编号")) + QLatin1Char('|') + r.text(S("处理结果")) + QLatin1Char('|')
                    + r.text(S("录音文件"));
        return out;
    }

    // Reception stamps this time, 11:30:00, on history rows and the trace; advanceSeconds moves it
    // forward.
    FixedClock clock { QDateTime(QDate(2026, 12, 12), QTime(11, 30, 0)) };
    std::unique_ptr<TestDatabase> t;
    std::unique_ptr<CallDesk> desk;
    FakeCallForms forms { clock };
};

// With the same number reported twice one second apart, the first ring opens a form and a row
// (trace "弹出了"), and the second only raises that form (trace "提前了").
TEST_P(ReceptionTest, ARepeatedReportOpensOneFormAndOneRowAndBringsTheFormForward)
{
    SimulatedBox box(SimulatedBox::Kind::CallerId);
    TFlaidian_jieshou rx(box, *desk, forms, clock);
    // The "二路" box type gives two lines, numbered 0 and 1.
    ASSERT_TRUE(rx.start(TFlaidian_jieshou::boxType(S("二路"), 1)));
    EXPECT_EQ(rx.lineCount(), 2);
    EXPECT_EQ(rx.state(), S("等待来电"));

    // "013912345678" is shown and stored as "13912345678": one leading zero is dropped.
    box.ring(1, "013912345678");
    rx.Timer1Timer();
    clock.advanceSeconds(1);
    box.ring(1, "013912345678");
    rx.Timer1Timer();

    ASSERT_EQ(forms.numbers(), QStringList { S("13912345678") });
    EXPECT_EQ(forms.captions, QStringList { S("订货：13912345678") });
    EXPECT_EQ(forms.raised, QList<QObject *> { forms.form(S("13912345678")) });
    EXPECT_EQ(history(), QStringList { S("13912345678|2026-12-12 11:30:00|无|直接关闭|") });
    EXPECT_EQ(rx.trace(),
        (QStringList { S("设置类型----2026-12-12 11:30:00"), S("电话013912345678----2026-12-12 11:30:00"),
            S("电话13912345678弹出了----2026-12-12 11:30:00"), S("电话013912345678----2026-12-12 11:30:01"),
            S("电话13912345678提前了----2026-12-12 11:30:01") }));

    // Once the form is closed the same number is a new call.
    desk->closed(forms.form(S("13912345678")), false, {});
    // The desk has already been told the form closed, so deleting the forms leaves no dangling
    // entry for that number.
    forms.forms.clear();
    box.ring(0, "13912345678");
    rx.Timer1Timer();
    EXPECT_EQ(history().size(), 2);
}

TEST_P(ReceptionTest, ReportedNumbersAreNormalisedOrRefused)
{
    SimulatedBox box(SimulatedBox::Kind::CallerId);
    TFlaidian_jieshou rx(box, *desk, forms, clock);
    ASSERT_TRUE(rx.start(TFlaidian_jieshou::boxType(S("一路"), 3)));
    struct Case
    {
        QByteArray reported;
        std::optional<QString> opened; // the form's number (empty for a caller without one); nullopt: nothing
        QString listedAs; // the open-call list's name for it
        QString state;
    };
    // Worked cases: "057188880001" loses one zero, but "0013800138000" keeps its second; a
    // 21-character report is cut to the box's 17; "P", "O" and anything that is not a plain number
    // opens a form with an empty name, listed under the report as given.
    const Case cases[] = {
        { "057188880001", S("57188880001"), S("57188880001"), S("线0来电：57188880001") }, // one leading zero dropped
        { "0013800138000", S("013800138000"), S("013800138000"), {} }, // only one
        { "88880002", S("88880002"), S("88880002"), {} },
        { "12345678901234567", S("12345678901234567"), S("12345678901234567"), {} }, // all 17 bytes, no NUL
        { "987654321098765432109", S("98765432109876543"), S("98765432109876543"), {} }, // the box's 17
        { "+8613800138000", S("+8613800138000"), S("+8613800138000"), {} }, // from abroad: as reported
        // A caller the box cannot name is a call all the same: a form without a number.
        { "P", S(""), S("P"), S("线0来电：号码未显示（P）") },
        { "O", S(""), S("O"), {} },
        { "1380A13800", S(""), S("1380A13800"), {} },
        { "139 1234 5678", S(""), S("139 1234 5678"), {} }, // not joined into some other number
        // Nothing, or a number with a NUL in it (cut there it would be someone else's): refused.
        { "   ", std::nullopt, {}, {} },
        { QByteArray("138") + '\0' + QByteArray("00138000"), std::nullopt, {}, S("线0收到无效号码：138?00138000") },
        { QByteArray("139\r\n1234"), std::nullopt, {}, S("线0收到无效号码：139??1234") },
    };
    // The cases run in order and share one database, so the history check below depends on this
    // sequence.
    for (const Case &c : cases) {
        SCOPED_TRACE(printableReport(QString::fromLatin1(c.reported)).toStdString());
        const auto before = forms.forms.size();
        box.ring(0, c.reported);
        rx.Timer1Timer();
        // A refused report opens no form and leaves "无效号码" in the status text.
        if (!c.opened) {
            EXPECT_EQ(forms.forms.size(), before);
            EXPECT_TRUE(rx.state().contains(S("无效号码"))) << rx.state().toStdString();
        } else {
            ASSERT_EQ(forms.forms.size(), before + 1);
            EXPECT_EQ(forms.forms.back()->objectName(), *c.opened);
            // The desk finds the new form by the listed name, which for a withheld caller is the
            // raw report, not the empty form name.
            EXPECT_EQ(desk->formFor(c.listedAs), forms.forms.back().get());
        }
        // Cases without an expected status skip that check.
        if (!c.state.isEmpty()) {
            EXPECT_EQ(rx.state(), c.state);
        }
    }
    QStringList numbers;
    for (const Row &r : t->db().rows(S("select 电话号码 from 来电历史记录表 order by 编号")))
        numbers << r.text(S("电话号码"));
    // Ten rows, one for each accepted case; the three refused reports store nothing.
    EXPECT_EQ(numbers,
        (QStringList { S("57188880001"), S("013800138000"), S("88880002"), S("12345678901234567"),
            S("98765432109876543"), S("+8613800138000"), S("P"), S("O"), S("1380A13800"), S("139 1234 5678") }));
    // The same withheld report again while its form is open: that form, no second row.
    box.ring(0, "P");
    // The repeated withheld report raises the form listed under "P" and adds no eleventh row.
    rx.Timer1Timer();
    EXPECT_EQ(forms.raised.last(), desk->formFor(S("P")));
    EXPECT_EQ(t->db().scalar(S("select count(*) from 来电历史记录表")).toInt(), 10);
}

// Covers a box with no lines and a line whose read fails.
TEST_P(ReceptionTest, NoLinesNoPollingAndAFaultLeavesTheRestForTheNextTick)
{
    // This box reports zero lines, so a tick after start never asks it for a number.
    ScriptedBox none;
    TFlaidian_jieshou idle(none, *desk, forms, clock);
    ASSERT_TRUE(idle.start(1));
    idle.Timer1Timer();
    EXPECT_EQ(none.polled, 0);

    SimulatedBox box(SimulatedBox::Kind::CallerId);
    TFlaidian_jieshou rx(box, *desk, forms, clock);
    ASSERT_TRUE(rx.start(TFlaidian_jieshou::boxType(S("二路"), 1)));
    box.fault(0);
    box.ring(1, "88880001");
    rx.Timer1Timer();
    EXPECT_TRUE(forms.forms.empty());
    EXPECT_TRUE(rx.trace().last().startsWith(S("i值等于-1----")));
    EXPECT_TRUE(rx.state().contains(S("出错")));
    rx.Timer1Timer();
    EXPECT_EQ(forms.numbers(), QStringList { S("88880001") });
    EXPECT_EQ(rx.state(), S("线1来电：88880001"));

    // A line that keeps failing does not starve the one after it.
    box.fault(0);
    box.fault(0);
    box.ring(1, "88880002");
    rx.Timer1Timer();
    rx.Timer1Timer();
    EXPECT_EQ(forms.numbers(), (QStringList { S("88880001"), S("88880002") }));
}

// A tick that starts inside openCallForm, as a message box's event loop allows, must not open a
// second form for the same number.
TEST_P(ReceptionTest, ATickWhileAFormOpensWaitsForTheNext)
{
    SimulatedBox box(SimulatedBox::Kind::CallerId);
    TFlaidian_jieshou rx(box, *desk, forms, clock);
    ASSERT_TRUE(rx.start(1));
    // The same number reported again while its first form is still being opened.
    forms.whileOpening = [&] {
        // Queues a repeat of the number and ticks again while the first form is still being
        // opened.
        box.ring(0, "88880001");
        rx.Timer1Timer();
    };
    box.ring(0, "88880001");
    rx.Timer1Timer();
    forms.whileOpening = nullptr;
    // This tick finds the first form open, so the repeat adds neither a form nor a row.
    rx.Timer1Timer();
    EXPECT_EQ(forms.numbers(), QStringList { S("88880001") });
    EXPECT_EQ(history().size(), 1);
}

// A box that fails to start leaves reception without a running timer and puts an error first in
// the trace.
TEST_P(ReceptionTest, ABoxThatDoesNotStartPollsNothingAndAFailedRowIsShown)
{
    SimulatedBox dead(SimulatedBox::Kind::CallerId);
    dead.setInitFails(true);
    TFlaidian_jieshou rx(dead, *desk, forms, clock);
    EXPECT_FALSE(rx.start(1));
    EXPECT_FALSE(rx.timer()->isActive());
    EXPECT_TRUE(rx.trace().value(0).startsWith(S("发生错误，检查2路串口号码来电盒是否安装----")));

    SimulatedBox box(SimulatedBox::Kind::CallerId);
    TFlaidian_jieshou ok(box, *desk, forms, clock);
    ASSERT_TRUE(ok.start(1));
    EXPECT_TRUE(ok.timer()->isActive());
    // Dropping the table makes the history insert fail.
    t->db().exec(S("drop table 来电历史记录表"));
    box.ring(0, "88880001");
    ok.Timer1Timer();
    // The form is open and reachable by its number; the operator sees the database's reason.
    EXPECT_EQ(forms.numbers(), QStringList { S("88880001") });
    // The form still opens and is still linked to its number; the failure reaches the operator
    // through exactly one showError call.
    EXPECT_EQ(desk->formFor(S("88880001")), forms.form(S("88880001")));
    EXPECT_EQ(forms.errors.size(), 1);
}

// Adds a recording box and a recorder on top of the reception fixture, with the box's millisecond
// clock and the recorder's tick counter both in the test's hands.
class RecordingTest : public ReceptionTest
{
protected:
    void SetUp() override
    {
        ReceptionTest::SetUp();
        // When the base setup skipped an unavailable backend, no recorder is built.
        if (IsSkipped())
            return;
        // The box's sample count follows ms: each 1000 ms adds 8000 mono samples, which the 1500
        // ms case below turns into 1500 * 8 * 2 = 24000 bytes.
        box.setMillisecondSource([this] { return ms; });
        rec = std::make_unique<TFlaidian_luyin>(box, *desk, forms, clock, folder());
        // File names come from this tick, so the first recording is "4000000000.wav".
        rec->setTickSource([this] { return tick; });
    }
    QString folder() const { return dir.filePath(S("录音文件")); }

    QTemporaryDir dir;
    qint64 ms = 0;
    quint32 tick = 4000000000u;
    // rec is declared after box and therefore destroyed before the box it refers to.
    SimulatedBox box { SimulatedBox::Kind::Recording };
    std::unique_ptr<TFlaidian_luyin> rec;
};

// The recorder's forms are captioned "来电订货：", and it remembers the last number reported on each
// line.
TEST_P(RecordingTest, AnAnsweredCallIsRecordedForTheNumberLastReceivedOnItsLine)
{
    ASSERT_TRUE(rec->start(4));
    EXPECT_EQ(rec->countText(), S("共4线"));
    box.ring(2, "013912345678");
    rec->Timer1Timer();
    box.ring(0, "88880001");
    rec->Timer1Timer();
    ASSERT_EQ(forms.captions, (QStringList { S("来电订货：13912345678"), S("来电订货：88880001") }));
    EXPECT_EQ(rec->lastNumber(2), S("13912345678"));

    // The folder is missing until the first recording; it is made then.
    EXPECT_FALSE(QFileInfo::exists(folder()));
    box.setOffHook(2, true);
    rec->Timer1Timer();
    const QString path = QDir(folder()).filePath(S("4000000000.wav"));
    EXPECT_TRUE(rec->isRecording(2));
    EXPECT_EQ(rec->hookStatus(), S("线2:正在录音..."));
    QObject *first = forms.form(S("13912345678"));
    EXPECT_EQ(forms.recordings.value(first), path);
    EXPECT_FALSE(forms.recordings.contains(forms.form(S("88880001"))));

    // Digits dialled during the call show up as "线2:8001".
    box.dial(2, "8001");
    ms += 1500;
    rec->Timer1Timer();
    EXPECT_EQ(rec->digitsStatus(), S("线2:8001"));
    WavWriter::Info wav;
    ASSERT_TRUE(WavWriter::inspect(path, &wav));
    EXPECT_EQ(wav.dataBytes, 1500 * 8 * 2); // grows with the call
    // While recording, the line is not asked for numbers; the other lines are.
    box.ring(2, "66660000");
    box.ring(1, "77770000");
    rec->Timer1Timer();
    EXPECT_EQ(forms.form(S("66660000")), nullptr);
    EXPECT_NE(forms.form(S("77770000")), nullptr);

    box.setOffHook(2, false);
    rec->Timer1Timer();
    EXPECT_FALSE(rec->isRecording(2));
    EXPECT_EQ(rec->hookStatus(), S("线2: 电话挂机,停止录音!"));
    ASSERT_TRUE(WavWriter::inspect(path, &wav));
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.sampleRate, 8000);

    // Closing the form as an order with its recording path stores "订货" and that path in the row.
    desk->closed(first, true, forms.recordings.value(first));
    EXPECT_EQ(history().value(0), S("13912345678|2026-12-12 11:30:00|无|订货|") + path);

    // The next lift on that line is a new file with a new name, even in the same millisecond.
    box.setOffHook(2, true);
    rec->Timer1Timer();
    EXPECT_EQ(rec->recordingPath(), QDir(folder()).filePath(S("4000000001.wav")));
}

// Ticks restart at boot, so a name can already exist on disk.
TEST_P(RecordingTest, RecordingsNeverShareAFileAndWithoutRecordingNothingIsRecorded)
{
    // A file of an earlier day (the counter restarts at boot) keeps its sound.
    QDir().mkpath(folder());
    // This file takes the first candidate name, so the two lines lifted below get 4000000001 and
    // 4000000002, and its content survives.
    QFile old(QDir(folder()).filePath(S("4000000000.wav")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier call");
    old.close();

    ASSERT_TRUE(rec->start(2));
    box.setOffHook(0, true);
    box.setOffHook(1, true);
    rec->Timer1Timer();
    EXPECT_TRUE(rec->isRecording(0) && rec->isRecording(1));
    EXPECT_EQ(box.recordingPath(0), QDir(folder()).filePath(S("4000000001.wav")));
    EXPECT_EQ(box.recordingPath(1), QDir(folder()).filePath(S("4000000002.wav")));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("earlier call"));

    // With recording switched off, lifting the handset starts no recording, creates no folder and
    // opens no form, and the status stays "等待来电".
    SimulatedBox quiet(SimulatedBox::Kind::Recording);
    TFlaidian_luyin callerIdOnly(quiet, *desk, forms, clock, dir.filePath(S("无录音")));
    callerIdOnly.setRecordingEnabled(false);
    ASSERT_TRUE(callerIdOnly.start(1));
    quiet.setOffHook(0, true);
    callerIdOnly.Timer1Timer();
    callerIdOnly.Timer1Timer();
    EXPECT_FALSE(callerIdOnly.isRecording(0));
    EXPECT_FALSE(quiet.isRecording(0));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(S("无录音"))));
    EXPECT_TRUE(forms.forms.empty());
    EXPECT_EQ(callerIdOnly.hookStatus(), S("等待来电"));
    // Caller ID still works.
    quiet.ring(0, "88880001");
    callerIdOnly.Timer1Timer();
    EXPECT_EQ(forms.numbers(), QStringList { S("88880001") });
}

// A plain file where the folder should be makes every recording attempt fail.
TEST_P(RecordingTest, AFolderThatCannotBeWrittenLeavesTheLinesWorking)
{
    // "录音文件" is a file: no recording can start.
    QFile blocker(folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(rec->start(2));
    box.setOffHook(0, true);
    box.ring(0, "88880001");
    box.ring(1, "88880002");
    // The recording failure is shown as "文件录音出错!", yet both lines' numbers are still read on the
    // same tick.
    rec->Timer1Timer();
    EXPECT_EQ(rec->hookStatus(), S("文件录音出错!"));
    EXPECT_FALSE(rec->isRecording(0));
    EXPECT_EQ(forms.numbers(), (QStringList { S("88880001"), S("88880002") }));
    // It tries again while the handset is up, and records once the folder is there.
    blocker.remove();
    // The handset is still up, so this tick tries again and now creates the file.
    rec->Timer1Timer();
    EXPECT_TRUE(rec->isRecording(0));
    EXPECT_TRUE(QFileInfo(rec->recordingPath()).isFile());
}

// Ten minutes of audio exceed kMaxRecordBytes, so the file stops growing at that size.
TEST_P(RecordingTest, ALongCallStopsRecordingAtTheBoxsLimitAndTheLineStaysBusy)
{
    ASSERT_TRUE(rec->start(1));
    box.setOffHook(0, true);
    rec->Timer1Timer();
    const QString path = rec->recordingPath();
    ms += 10 * 60 * 1000; // ten minutes: more than the box records
    rec->Timer1Timer();
    WavWriter::Info wav;
    ASSERT_TRUE(WavWriter::inspect(path, &wav));
    EXPECT_EQ(wav.dataBytes, TFlaidian_luyin::kMaxRecordBytes);
    // The box has stopped recording, but the recorder still treats the line as in a call and makes
    // no new file until the handset goes down.
    EXPECT_FALSE(box.isRecording(0));
    // Still the same call: no new file until the handset goes down and up again.
    EXPECT_TRUE(rec->isRecording(0));
    rec->Timer1Timer();
    EXPECT_EQ(rec->recordingPath(), path);
    box.setOffHook(0, false);
    rec->Timer1Timer();
    EXPECT_FALSE(rec->isRecording(0));
}

// Unlike reception, a recorder whose box fails to start still runs its timer, and each tick shows
// the install hint.
TEST_P(RecordingTest, ABoxThatDoesNotStartIsReportedAndPolledAnyway)
{
    box.setInitFails(true);
    EXPECT_FALSE(rec->start(2));
    EXPECT_TRUE(rec->timer()->isActive());
    rec->Timer1Timer();
    EXPECT_EQ(rec->hookStatus(), S("检查USB电话录音盒是否安装!"));
}

// Feeds text command lines to the server and reads the results back through the box's own calls.
TEST(SimulatedBoxServerTest, CommandsDriveTheBox)
{
    SimulatedBox box(SimulatedBox::Kind::Recording);
    // Type 2 gives the box two lines, 0 and 1, which is why "ring 1 2" is refused.
    box.SW_SetType(2);
    SimulatedBoxServer server(box);
    struct Case
    {
        const char *line;
        const char *answer;
    };
    const Case cases[] = {
        { "ring 13912345678 1\n", "ok" },
        { "ring 88880001\n", "ok" },
        { "offhook 1\n", "ok" },
        { "dtmf 123 1\n", "ok" },
        { "fault\n", "ok" },
        { "ring 1 2\n", "error 线路2不存在（共2线，从0起编号）" },
        { "offhook x\n", "error 不认识的命令：offhook x" },
        { "explode\n", "error 不认识的命令：explode" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(server.handle(c.line), QString::fromUtf8(c.answer)) << c.line;
    // A number with a NUL in it is no number: the command is refused, the box reports nothing.
    EXPECT_EQ(server.handle(QByteArray("ring 138") + '\0' + QByteArray("001 0\n")), S("error 号码含有无效字符"));
    // Zero-initialised so that each receive starts from an empty buffer.
    BoxBuffer b {};
    EXPECT_EQ(box.SW_ReceiveCID(0, b), -1); // the fault first
    EXPECT_EQ(box.SW_ReceiveCID(0, b), 1);
    EXPECT_EQ(boxText(b), S("88880001"));
    EXPECT_EQ(box.SW_ReceiveCID(1, b), 1);
    EXPECT_EQ(boxText(b), S("13912345678"));
    EXPECT_EQ(box.SW_CheckOffHook(1), 1);
    EXPECT_EQ(box.SW_ReceiveDTMF(1, b), 1);
    EXPECT_EQ(boxText(b), S("123"));
}

// Each suite runs once for every backend that allBackends lists, named by backendName.
INSTANTIATE_TEST_SUITE_P(
    Backends, ReceptionTest, testing::ValuesIn(verdalo::test::allBackends()), verdalo::test::backendName);
INSTANTIATE_TEST_SUITE_P(
    Backends, RecordingTest, testing::ValuesIn(verdalo::test::allBackends()), verdalo::test::backendName);
