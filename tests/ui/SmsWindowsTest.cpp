// The SMS windows as the operator uses them, against a small gateway of the test's own on 127.0.0.1.
#include "sms/SmsWindows.h"

#include "app/Tmain.h"
#include "core/TextHelpers.h"
#include "settings/TFdianming_shezhi.h"
#include "sms/SmsSender.h"
#include "sms/SmsService.h"
#include "support/FakeSmsGateway.h"
#include "ui/UiFixture.h"
#include "widgets/DataGrid.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace verdalo;
using verdalo::test::FakeSmsGateway;
using verdalo::test::UiFixture;

namespace {
// Counts every row in the outbox table, sent or not, so a refused send can be told apart from one
// that queued a message.
int outboxCount(UiFixture &f)
{
    return f.main().scalar(S("select count(*) from fasongneirong")).toInt();
}
} // namespace

// Each slot builds its own UiFixture, so databases, settings and windows start fresh. MessageBox's
// record and answer, and Desktop's recorded result, are static and outlive a slot, so the slots
// clear or reset them.
class SmsWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    // Walks the account window through an empty form, a good account, a wrong password, the
    // balance page, an unreachable gateway, an unusable address, deletion and reopening.
    void accountWindowChecksTheAccountAtTheGateway()
    {
        UiFixture f;
        FakeSmsGateway gateway;
        gateway.setAccount(S("鲜到家01"), S("a&b=c 密"));
        // The window reads this setting at each check, not at construction, which the later
        // reassignments in this test rely on.
        f.ctx->session.settings.values.insert(S("短信网关地址"), gateway.address());

        TFduanxin_zhanghu w(*f.ctx);
        w.show();
        QSignalSpy set(&w, &TFduanxin_zhanghu::accountSet);
        // checked fires at the end of every check, failed or not, so waiting on it covers both
        // outcomes; accountSet fires only when a check succeeds and stores the account.
        QSignalSpy checked(&w, &TFduanxin_zhanghu::checked);
        // A second view on the same main and local databases, used only to read back what the
        // window stored.
        SmsService service(f.main(), f.local(), *f.ctx->clock);

        // Nothing typed: refused at once, nothing asked.
        MessageBox::clearShown();
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("请输入短信帐户和密码！！") });
        // No request reached the gateway: the empty boxes are refused before any connection is
        // made.
        QVERIFY(gateway.targets.isEmpty());

        // A valid account: stored, scrambled, and the main window's sender is told to start.
        w.Edit1->setText(S("鲜到家01"));
        w.Edit2->setText(S("a&b=c 密"));
        MessageBox::clearShown();
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        // The check runs asynchronously: right after the click the window reports it is checking
        // and disables Button1, so no second check can start while one is in flight.
        QVERIFY(w.checking());
        QVERIFY(!w.Button1->isEnabled());
        test::shot(&w, S("TFduanxin_zhanghu"));
        QVERIFY(checked.wait(5000));
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("短信帐户设置完毕！！") });
        QCOMPARE(set.size(), 1);
        QCOMPARE(service.account()->user, S("鲜到家01"));
        QCOMPARE(service.account()->password, S("a&b=c 密"));
        // The local table does not hold the typed password, yet service.account() returns it
        // readable, so the service reverses what the window stored.
        QVERIFY(f.local().scalar(S("select 密码 from 短信帐户")).toString() != S("a&b=c 密"));

        // A wrong password: refused, the stored account stays.
        w.Edit2->setText(S("wrong"));
        MessageBox::clearShown();
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        QVERIFY(checked.wait(5000));
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("短信帐户和密码错误！！") });
        // A refused check keeps the earlier account and emits no accountSet, so the count stays at
        // 1.
        QCOMPARE(service.account()->password, S("a&b=c 密"));
        QCOMPARE(set.size(), 1);

        // The balance page opens in the desktop's browser with the typed account, encoded.
        QTest::mouseClick(w.Button3, Qt::LeftButton);
        // The URL carries what is in the boxes, not what is stored: the password is the just-typed
        // "wrong". The non-ASCII account name is percent-encoded, while its ASCII "01" stays as it
        // is.
        QCOMPARE(Desktop::lastOpened(), gateway.address() + S("/ye.htm?user=%CF%CA%B5%BD%BC%D201&password=wrong"));
        // A desktop without a browser: said so instead of nothing.
        Desktop::setRecordedResult(false);
        MessageBox::clearShown();
        QTest::mouseClick(w.Button3, Qt::LeftButton);
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("没有找到可以打开网页的浏览器，无法查询余额！！") });
        Desktop::setRecordedResult(true);

        // A gateway nobody answers at: a clear message that does not reveal the password, nothing stored.
        f.ctx->session.settings.values.insert(S("短信网关地址"), FakeSmsGateway::refusingAddress());
        w.Edit2->setText(S("a&b=c 新"));
        MessageBox::clearShown();
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        QVERIFY(checked.wait(5000));
        QCOMPARE(MessageBox::shownTexts().size(), 1);
        QVERIFY(MessageBox::shownTexts().first().startsWith(S("无法核对短信帐户：无法连接短信网关")));
        // The shown error must not contain the typed password or any part of it.
        QVERIFY(!MessageBox::shownTexts().first().contains(S("a&b=c")));
        QCOMPARE(service.account()->password, S("a&b=c 密"));

        // An address that is not one: said so, nothing asked.
        f.ctx->session.settings.values.insert(S("短信网关地址"), S("网关"));
        MessageBox::clearShown();
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        // The address is refused before any request, so checking() is already false and no checked
        // signal is awaited.
        QVERIFY(MessageBox::shownTexts().value(0).startsWith(S("短信网关地址不正确")));
        QVERIFY(!w.checking());

        // Deleting empties the boxes and the table.
        QSignalSpy deleted(&w, &TFduanxin_zhanghu::accountDeleted);
        QTest::mouseClick(w.Button2, Qt::LeftButton);
        // Button2 emits accountDeleted once, empties both boxes and removes the stored account.
        QCOMPARE(deleted.size(), 1);
        QVERIFY(w.Edit1->text().isEmpty() && w.Edit2->text().isEmpty());
        QVERIFY(!service.account());

        // Opening shows the stored account, password in clear.
        service.saveAccount({ S("店"), S("秘密") });
        // A new window loads the stored account at construction and shows the password in readable
        // form.
        TFduanxin_zhanghu again(*f.ctx);
        QCOMPARE(again.Edit1->text(), S("店"));
        QCOMPARE(again.Edit2->text(), S("秘密"));
    }

    void composeWindowQueuesOnlyWhatCanBeSent()
    {
        UiFixture f;
        // A fixed clock makes the default send time that the window fills in predictable.
        FixedClock clock(QDateTime(QDate(2026, 12, 13), QTime(10, 15)));
        f.ctx->clock = &clock;
        f.main().exec(S("insert into 客户资料 (客户姓名,联系电话,联系地址) values ('王先生','13800138000','人民路1号'),"
                        "('李女士','13900139000','解放路2号')"));
        TFduanxin_fasong w(*f.ctx);
        w.show();
        QCOMPARE(w.DBGridEh1->rowCount(), 2);
        // ComboBox1 picks the column to filter on and Edit1 the text; Return applies the filter,
        // and only one address contains "解放".
        w.ComboBox1->setCurrentText(S("联系地址"));
        w.Edit1->setText(S("解放"));
        QTest::keyClick(w.Edit1, Qt::Key_Return);
        QCOMPARE(w.DBGridEh1->rowCount(), 1);
        w.Edit1->clear();
        // With Edit1 emptied, Button1 lists every customer again.
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        QCOMPARE(w.DBGridEh1->rowCount(), 2);

        // One input that must be refused: the message it has to start with, and an empty outbox
        // afterwards.
        struct Case
        {
            const char *numbers;
            QString text;
            const char *time; // null: send at once
            const char *message;
        };
        // Covers no number; a list whose second number has a letter in it, where the message names
        // that number; 500 characters of text; and a send time that cannot be parsed.
        const Case bad[] = {
            { "", S("你好"), nullptr, "请输入手机号码！！" },
            { "13800138000,13800I38000", S("你好"), nullptr, "手机号码“13800I38000”不正确" },
            { "13800138000", QString(500, QLatin1Char('x')), nullptr, "短信内容太长" },
            { "13800138000", S("你好"), "明天早上8点", "发送时间“明天早上8点”无法识别" },
        };
        for (const Case &c : bad) {
            w.Edit2->setText(S(c.numbers));
            w.Memo1->setPlainText(c.text);
            (c.time ? w.RadioButton2 : w.RadioButton1)->setChecked(true);
            w.Edit3->setText(c.time ? S(c.time) : QString());
            MessageBox::clearShown();
            QTest::mouseClick(w.Button3, Qt::LeftButton);
            QCOMPARE(MessageBox::shownTexts().size(), 1);
            QVERIFY2(MessageBox::shownTexts().first().startsWith(S(c.message)),
                qPrintable(MessageBox::shownTexts().first()));
            QCOMPARE(outboxCount(f), 0);
        }
        // The count of what was typed warns before the send does.
        w.Memo1->setPlainText(QString(500, QLatin1Char('x')));
        // The label updates as the text changes and counts bytes: 500 single-byte x give 500,
        // against a limit of 110.
        QCOMPARE(w.lengthLabel->text(), S("已输入500字节，最多110字节"));

        // Picked twice, listed twice; the names of the picked customers go with the message.
        w.Button4->click();
        w.DBGridEh1->setCurrentRow(0);
        QTest::mouseClick(w.Button2, Qt::LeftButton);
        w.DBGridEh1->setCurrentRow(1);
        QTest::mouseClick(w.Button2, Qt::LeftButton);
        // Button2 appends the current row's number each time, duplicates included. The stored
        // names list each customer only once, as the xingming check below shows.
        QTest::mouseClick(w.Button2, Qt::LeftButton);
        QCOMPARE(w.Edit2->text(), S("13800138000,13900139000,13900139000"));
        w.Memo1->setPlainText(S("今日特价：白菜 1元/斤 & 鸡蛋 5元#"));
        w.Edit3->clear();
        w.RadioButton1->setChecked(true);
        // Switching to a timed send while Edit3 is empty shows the field and fills it with the
        // clock's time, seconds included.
        w.RadioButton2->setChecked(true);
        QVERIFY(w.Edit3->isVisible());
        QCOMPARE(w.Edit3->text(), S("2026-12-13 10:15:00"));
        w.Edit3->clear();
        // Typed without seconds, the time is stored with ":00" added.
        QTest::keyClicks(w.Edit3, S("2026-12-24 09:00"));
        test::shot(&w, S("TFduanxin_fasong"));
        MessageBox::clearShown();
        // There is no account on this workstation, so the message is only queued; the reply adds a
        // second line saying it will go out from a workstation that has an account.
        QTest::mouseClick(w.Button3, Qt::LeftButton);
        // Queued, not sent: said so, and that this workstation has no account to send it with.
        QCOMPARE(MessageBox::shownTexts(),
            QStringList { S("录入完毕！！短信已放入待发送队列，发送结果请在“短信发送情况”中查看。\n"
                            "本机还没有设置短信帐户：短信要由设置了短信帐户的工作站发出。") });
        // Both boxes are emptied once the message is queued.
        QVERIFY(w.Edit2->text().isEmpty() && w.Memo1->toPlainText().isEmpty());
        const auto row = f.main().first(S("select * from fasongneirong"));
        QVERIFY(row);
        QCOMPARE(row->text(S("neirong")), S("今日特价：白菜 1元/斤 & 鸡蛋 5元#"));
        QCOMPARE(row->text(S("shouji")), S("13800138000,13900139000,13900139000"));
        QCOMPARE(row->text(S("xingming")), S("王先生,李女士"));
        QCOMPARE(row->text(S("fssj")), S("2026-12-24 09:00:00"));
        // Queued but not sent: fasongwanbi stays false.
        QVERIFY(!row->toBool(S("fasongwanbi")));
    }

    void outboxWindowListsAndClears()
    {
        UiFixture f;
        SmsService service(f.main(), f.local(), *f.ctx->clock);
        // Built before anything is queued, so its grid starts empty.
        TFduanxin_fasong_xiangxi empty(*f.ctx);
        MessageBox::clearShown();
        QTest::mouseClick(empty.Button1, Qt::LeftButton);
        QTest::mouseClick(empty.Button2, Qt::LeftButton);
        // Delete (Button1) and clear (Button2) both refuse an empty list with the same message.
        QCOMPARE(MessageBox::shownTexts(),
            QStringList({ S("没有符合条件的数据，无法删除！！"), S("没有符合条件的数据，无法删除！！") }));
        MessageBox::clearShown();
        QTest::mouseClick(empty.Button3, Qt::LeftButton);
        // The balance query needs a stored account.
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("还没有设置短信帐户！！") });

        // The fields are content, numbers, names, the timed flag and the send time. Only the
        // second message is timed, and its time lies far ahead, so it stays queued.
        QVERIFY(service.queue({ S("第一条"), S("13800138000"), S("王先生"), false, {} }).queued);
        QVERIFY(service.queue({ S("第二条"), S("13900139000"), {}, true, S("2099-01-01 08:00:00") }).queued);
        QVERIFY(service.queue({ S("第三条"), S("13700137000"), {}, false, {} }).queued);
        TFduanxin_fasong_xiangxi w(*f.ctx);
        w.show();
        QCOMPARE(w.DBGridEh1->rowCount(), 3);
        QCOMPARE(w.DBGridEh1->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), S("编号"));
        // Rows follow the order they were queued in, so row 1 is the timed message.
        QCOMPARE(w.DBGridEh1->value(1, S("状态")).toString(), S("定时发送"));
        test::shot(&w, S("TFduanxin_fasong_xiangxi"));
        w.DBGridEh1->setCurrentRow(0);
        MessageBox::clearShown();
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("删除完毕！！") });
        QCOMPARE(outboxCount(f), 2);
        QCOMPARE(w.DBGridEh1->rowCount(), 2);

        // The declined confirmation leaves all rows in place. The answer covers one confirmation
        // only, so the next click clears.
        MessageBox::setNextAnswer(false);
        QTest::mouseClick(w.Button2, Qt::LeftButton);
        QCOMPARE(outboxCount(f), 2);
        MessageBox::clearShown();
        QTest::mouseClick(w.Button2, Qt::LeftButton);
        QCOMPARE(MessageBox::shownTexts().last(), S("清空完毕！！"));
        QCOMPARE(outboxCount(f), 0);
        QCOMPARE(w.DBGridEh1->rowCount(), 0);

        service.saveAccount({ S("店"), S("x y") });
        QTest::mouseClick(w.Button3, Qt::LeftButton);
        // No address is set in this fixture, so the default gateway address is used, and the space
        // in the password becomes %20.
        QCOMPARE(Desktop::lastOpened(), smsgateway::kDefaultAddress + S("/ye.htm?user=%B5%EA&password=x%20y"));
        Desktop::setRecordedResult(false);
        MessageBox::clearShown();
        QTest::mouseClick(w.Button3, Qt::LeftButton);
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("没有找到可以打开网页的浏览器，无法查询余额！！") });
        Desktop::setRecordedResult(true);
    }

    void settingsWindowKeepsOnlyAUsableGatewayAddress()
    {
        UiFixture f;
        // Loads the stored settings into the session, so the window opens with the default gateway
        // address.
        QVERIFY(cysz::load(f.data->paths().cyszIni(), f.ctx->session.settings, nullptr));
        TFdianming_shezhi w(*f.ctx);
        QCOMPARE(w.smsGateway->text(), smsgateway::kDefaultAddress);
        // Saving is off until the field is edited.
        QVERIFY(!w.saveButton->isEnabled());
        // Each must be refused: no scheme, a scheme other than http(s), an address with a query
        // string, and an empty field.
        for (const char *bad : { "gateway", "ftp://10.0.0.1", "http://sms.example.com/?user=x", "" }) {
            w.smsGateway->clear();
            QTest::keyClicks(w.smsGateway, S(bad));
            // keyClicks with nothing to type fires no textEdited, so it is emitted by hand to turn
            // saving on.
            if (!*bad)
                emit w.smsGateway->textEdited({});
            QVERIFY(w.saveButton->isEnabled());
            MessageBox::clearShown();
            QTest::mouseClick(w.saveButton, Qt::LeftButton);
            QCOMPARE(MessageBox::shownTexts().size(), 1);
            QVERIFY2(MessageBox::shownTexts().first().startsWith(S("短信网关")),
                qPrintable(MessageBox::shownTexts().first()));
            // Every refused save leaves the stored address at the default.
            QCOMPARE(f.ctx->session.settings.value(S("短信网关地址")), smsgateway::kDefaultAddress);
        }
        w.smsGateway->clear();
        // The surrounding spaces are trimmed before saving; https with a port and a path is
        // accepted.
        QTest::keyClicks(w.smsGateway, S(" https://sms.example.com:8443/api "));
        MessageBox::clearShown();
        QTest::mouseClick(w.saveButton, Qt::LeftButton);
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("修改完毕！！") });
        QCOMPARE(f.ctx->session.settings.value(S("短信网关地址")), S("https://sms.example.com:8443/api"));
        // smsGatewayAddress reads the same saved value from the session.
        QCOMPARE(smsGatewayAddress(f.ctx->session), S("https://sms.example.com:8443/api"));
    }

    // A message the gateway does not take is said in the main window's status bar, where the operator is.
    void mainWindowShowsASendFailureInTheStatusBar()
    {
        UiFixture f;
        FakeSmsGateway gateway;
        // In this mode the gateway refuses messages for lack of balance.
        gateway.setMode(FakeSmsGateway::Mode::Quota);
        f.ctx->session.userName = S("admin");
        f.ctx->session.settings.values.insert(S("短信网关地址"), gateway.address());
        SmsService service(f.main(), f.local(), *f.ctx->clock);
        service.saveAccount({ S("店"), S("pw") });
        // The queued message's id, which the status bar is expected to name.
        const qint64 zdid = service.queue({ S("送货通知"), S("13800138000"), {}, false, {} }).zdid;
        Tmain w(*f.ctx, nullptr);
        MessageBox::clearShown();
        // The spy is made before show() because showing the main window is what starts sending.
        QSignalSpy done(w.smsSender(), &SmsSender::finished);
        w.show();
        QVERIFY(done.wait(5000));
        QCOMPARE(w.statusPanel(2)->text(), S("短信发送失败（第%1条）：余额不足").arg(zdid));
        // The failure appears only in the status bar; no message box is raised.
        QVERIFY(MessageBox::shownTexts().isEmpty());
        // The next one that goes out clears it.
        gateway.setMode(FakeSmsGateway::Mode::Success);
        service.queue({ S("第二条"), S("13800138000"), {}, false, {} });
        QVERIFY(done.wait(5000));
        // QTRY is needed because clearing the panel may come after finished has been emitted.
        QTRY_VERIFY_WITH_TIMEOUT(w.statusPanel(2)->text().isEmpty(), 3000);
    }

    void mainWindowSendsWhileAnAccountExists()
    {
        UiFixture f;
        FakeSmsGateway gateway;
        f.ctx->session.userName = S("admin");
        f.ctx->session.settings.values.insert(S("短信网关地址"), gateway.address());
        SmsService service(f.main(), f.local(), *f.ctx->clock);
        service.saveAccount({ S("店"), S("pw") });
        const qint64 zdid = service.queue({ S("送货通知"), S("13800138000"), {}, false, {} }).zdid;

        Tmain w(*f.ctx, nullptr);
        // The send-SMS menu entry exists and has a text.
        QVERIFY(!w.menuAction(S("发送短信"))->text().isEmpty());
        MessageBox::clearShown();
        w.show();
        // With an account stored, showing the window starts a timer that ticks once a second.
        QVERIFY(w.smsTimer()->isActive());
        QCOMPARE(w.smsTimer()->interval(), 1000);
        QSignalSpy done(w.smsSender(), &SmsSender::finished);
        QVERIFY(done.wait(5000));
        // finished carries the sent message's id as its first argument.
        QCOMPARE(done.first().at(0).toLongLong(), zdid);
        QVERIFY(f.main().scalar(S("select fasongwanbi from fasongneirong")).toBool());

        // An unusable address pauses sending and says so in the status bar, not in a box every second.
        f.ctx->session.settings.values.insert(S("短信网关地址"), S("gateway"));
        // With an unusable address the sender pauses and reports it in the status bar on each tick
        // rather than in a box; restoring the address clears the panel.
        QTRY_VERIFY_WITH_TIMEOUT(w.statusPanel(2)->text().startsWith(S("短信暂停：短信网关地址不正确")), 3000);
        QVERIFY(MessageBox::shownTexts().isEmpty());
        f.ctx->session.settings.values.insert(S("短信网关地址"), gateway.address());
        QTRY_VERIFY_WITH_TIMEOUT(w.statusPanel(2)->text().isEmpty(), 3000);

        // "短信设置" → "删除帐户": the timer stops, the queue stays.
        service.queue({ S("第二条"), S("13800138000"), {}, false, {} });
        // The menu entry opens the account window modally, so trigger() blocks. This zero-delay
        // call runs inside that modal loop: it deletes the account and rejects the dialog so
        // trigger() can return.
        QTimer::singleShot(0, &w, [] {
            if (auto *a = qobject_cast<TFduanxin_zhanghu *>(QApplication::activeModalWidget())) {
                a->Button2->click();
                a->reject();
            }
        });
        w.menuAction(S("短信设置"))->trigger();
        QVERIFY(!w.smsTimer()->isActive());
        // Waits more than one 1000 ms tick to show that nothing more is sent.
        QTest::qWait(1300);
        QCOMPARE(f.main()
                     .scalar(S("select count(*) from fasongneirong where fasongwanbi=:f"), { { S("f"), false } })
                     .toInt(),
            1);
        // The gateway received only the first message; the second is still queued and unsent.
        QCOMPARE(gateway.targets.size(), 1);
        MessageBox::setNextAnswer(true);
    }
};

// Creates the application and runs the slots in the order they are declared.
QTEST_MAIN(SmsWindowsTest)
#include "SmsWindowsTest.moc"
