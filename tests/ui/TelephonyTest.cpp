#include "app/LoginService.h"
#include "app/Tlogin.h"
#include "app/Tmain.h"
#include "board/Board.h"
#include "calls/CallDesk.h"
#include "catalogue/CatalogueService.h"
#include "core/TextHelpers.h"
#include "orders/Txiaoshou2.h"
#include "settings/WorkstationSettings.h"
#include "support/FakeModem.h"
#include "support/TestDatabase.h"
#include "telephony/ModemCallerId.h"
#include "telephony/SharedCalls.h"
#include "telephony/SimulatedBox.h"
#include "telephony/SipCallerId.h"
#include "telephony/TFlaidian_luyin.h"
#include "telephony/Telephone.h"
#include "telephony/Tlaidian_jilu.h"
#include "telephony/WavWriter.h"
#include "telephony/WavePlayer.h"
#include "ui/UiFixture.h"
#include "widgets/DataGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QUdpSocket>
#include <QtTest>

using namespace verdalo;
using verdalo::test::UiFixture;

namespace {

// `verdalo-phone` run as the shop's other program would: its own process, the same data folder.
void phone(const QString &dataDir, const QStringList &words)
{
    QProcess p;
    p.start(QStringLiteral(VERDALO_PHONE), QStringList { QStringLiteral("--data"), dataDir } + words);
    // The program answers from its event loop: keep it running while the command waits.
    QTRY_VERIFY_WITH_TIMEOUT(p.state() == QProcess::NotRunning, 10000);
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAllStandardError().constData());
}

void seed(Db &db)
{
    Item i;
    i.name = S("可乐");
    i.category = S("饮料");
    Money::parse(QStringLiteral("5"), &i.price);
    i.initials = S("kl");
    i.stock = 10;
    i.sortNumber = 1;
    CatalogueService(db).saveItem(i, false);
    db.exec(S("insert into 客户资料 (客户姓名,联系电话,联系地址,客户类型,购物次数,购物金额,可用积分,帐户余额) "
              "values ('王先生','13912345678','人民路1号','普通',0,0,0,0)"));
}

QPushButton *button(QWidget *in, const QString &text)
{
    for (QPushButton *b : in->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

Txiaoshou2 *onlyForm(Tmain &main)
{
    const QList<QObject *> forms = main.calls().forms();
    return forms.size() == 1 ? qobject_cast<Txiaoshou2 *>(forms.at(0)) : nullptr;
}

} // namespace

class TelephonyTest : public QObject
{
    Q_OBJECT

private slots:
    void aRingFromAnotherProgramOpensAFormWhoseOrderKeepsTheRecording()
    {
        UiFixture f;
        seed(f.main());
        // Receipts are not this test's business.
        QFile ini(f.dir.filePath(S("cysz.ini")));
        QVERIFY(ini.open(QIODevice::Append));
        ini.write(S("[开单后打印]\n类型=不打印\n").toUtf8());
        ini.close();
        Tlogin login(*f.ctx);
        login.cb2->setChecked(true);
        login.ComboBox4->setCurrentText(S("H型"));
        login.ComboBox5->setCurrentText(S("2"));
        login.ComboBox1->setCurrentText(S("admin"));
        login.Edit2->setText(S("admin"));
        QTest::mouseClick(login.BitBtn1, Qt::LeftButton);
        Tmain *main = login.mainWindow();
        QVERIFY(main && main->isVisible());
        QCOMPARE(f.ctx->session.loginMode, S("录音登陆H型"));
        QVERIFY(main->telephone().recording());
        QCOMPARE(main->statusPanel(2)->text(), S("共2线  等待来电"));

        phone(f.dir.path(), { S("ring"), S("013912345678"), S("--line"), S("1") });
        QTRY_VERIFY(onlyForm(*main));
        QPointer<Txiaoshou2> form = onlyForm(*main);
        QCOMPARE(form->windowTitle(), S("来电订货：13912345678"));
        QCOMPARE(form->name->text(), S("王先生"));
        QVERIFY(form->isVisible());

        phone(f.dir.path(), { S("offhook"), S("--line"), S("1") });
        QTRY_VERIFY(!form->recordingFile().isEmpty());
        const QString wav = form->recordingFile();
        QCOMPARE(QFileInfo(wav).absolutePath(), QDir(f.dir.filePath(S("录音文件"))).absolutePath());
        QCOMPARE(main->statusPanel(2)->text(), S("共2线  线1:正在录音..."));
        test::shot(main, S("telephony-main"));

        form->pinyin->setText(S("kl"));
        QTest::keyClick(form->pinyin, Qt::Key_Return);
        QTest::keyClick(form->itemViews->currentWidget(), Qt::Key_Return);
        QCOMPARE(form->cartGrid->rowCount(), 1);
        QTest::keyClick(form, Qt::Key_F1);
        QCOMPARE(MessageBox::shownTexts().last(), S("订单录入完毕！！"));
        QTRY_VERIFY(form.isNull());
        QCOMPARE(f.main().scalar(S("select 录音文件 from 产品销售开票 where 产品名称='可乐'")).toString(), wav);
        const auto row = f.local().first(S("select * from 来电历史记录表"));
        QVERIFY(row);
        QCOMPARE(row->text(S("电话号码")), S("13912345678"));
        QCOMPARE(row->text(S("处理结果")), S("订货"));
        QCOMPARE(row->text(S("录音文件")), wav);

        // Put down after the order: the recording ends and is a valid WAV with sound in it.
        phone(f.dir.path(), { S("onhook"), S("--line"), S("1") });
        QTRY_COMPARE(main->statusPanel(2)->text(), S("共2线  线1: 电话挂机,停止录音!"));
        QTRY_VERIFY(main->statusPanel(2)->width() >= main->statusPanel(2)->sizeHint().width());
        test::shot(main, S("telephony-hung-up"));
        WavWriter::Info info;
        QVERIFY(WavWriter::inspect(wav, &info));
        QCOMPARE(info.sampleRate, 8000);
        QVERIFY(info.dataBytes > 0);

        // The board plays the order's recording.
        Board *board = main->board();
        QTRY_VERIFY(board->DBGridEh3->rowCount() == 1);
        board->DBGridEh3->setCurrentRow(0);
        auto *replay = button(main, S("录音重放"));
        QVERIFY(replay);
        QTRY_VERIFY(replay->isEnabled());
        QTest::mouseClick(replay, Qt::LeftButton);
        QCOMPARE(main->telephone().player().current(), wav);
        QTest::mouseClick(button(main, S("停止播放")), Qt::LeftButton);
        QVERIFY(main->telephone().player().current().isEmpty());

        // A line number the box does not have is refused by the command, the program goes on.
        QProcess bad;
        bad.start(QStringLiteral(VERDALO_PHONE), { S("--data"), f.dir.path(), S("ring"), S("1"), S("--line"), S("5") });
        QTRY_VERIFY_WITH_TIMEOUT(bad.state() == QProcess::NotRunning, 10000);
        QCOMPARE(bad.exitCode(), 1);
        QVERIFY(QString::fromUtf8(bad.readAllStandardError()).contains(S("线路5不存在")));
        main->close();
    }

    // A ring while the operator has a modal window open in the main window (收款 here) brings its form on top,
    // active and taking the keys; a second call while the operator types in that form opens beside it without
    // taking them, and the form says it has come.
    void aRingReachesTheOperatorWhateverWindowIsOpen()
    {
        UiFixture f;
        seed(f.main());
        QFile ini(f.dir.filePath(S("cysz.ini")));
        QVERIFY(ini.open(QIODevice::Append));
        ini.write(S("[开单后打印]\n类型=不打印\n").toUtf8());
        ini.close();
        f.ctx->session.loginMode = S("来电登陆");
        f.ctx->session.callerIdBoxType = S("二路");
        f.ctx->session.callerIdPort = 1;
        f.ctx->session.rights[1] = QString(13, QLatin1Char('1'));
        f.ctx->session.userName = S("admin");
        f.ctx->session.branch = Session::kHeadOffice;
        f.ctx->session.settings.values.insert(S("营业延长时间"), S("0"));
        Tmain main(*f.ctx, nullptr);
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        SimulatedBox *box = main.telephone().simulatedBox();
        QVERIFY(box);

        // An order on the board to take the money for.
        Txiaoshou2 *first = qobject_cast<Txiaoshou2 *>(main.receiveCall(S("13912345678")));
        QVERIFY(first);
        first->pinyin->setText(S("kl"));
        QTest::keyClick(first->pinyin, Qt::Key_Return);
        QTest::keyClick(first->itemViews->currentWidget(), Qt::Key_Return);
        QTest::keyClick(first, Qt::Key_F1);
        QTRY_VERIFY(main.calls().forms().isEmpty());
        QTRY_COMPARE(main.board()->DBGridEh3->rowCount(), 1);
        // Delivered: the money is next.
        f.main().exec(S("update 产品销售开票 set 发货完毕=:t"), { { S("t"), true } });
        main.board()->shuaxinmain();
        main.board()->DBGridEh3->setCurrentRow(0);
        main.applyRights(false);
        QVERIFY(main.toolAction(S("单一收款"))->isEnabled());
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main));

        bool checked = false;
        QTimer::singleShot(0, &main, [&] {
            QPointer<QWidget> dialog = QApplication::activeModalWidget();
            // However this goes, the dialog closes at the end.
            const auto closeDialog = qScopeGuard([&] {
                if (dialog)
                    static_cast<QDialog *>(dialog.data())->reject();
            });
            QVERIFY(dialog && dialog != &main);
            box->ring(0, "13600000000");
            QTRY_COMPARE(main.calls().forms().size(), 1);
            auto *form = qobject_cast<Txiaoshou2 *>(main.calls().forms().at(0));
            QVERIFY(form && form->isVisible());
            QTRY_COMPARE(QApplication::activeWindow(), form);
            QCOMPARE(QApplication::focusWidget(), form->name);
            // Typed through the window system, as the operator types.
            for (const Qt::Key k : { Qt::Key_Z, Qt::Key_H, Qt::Key_A, Qt::Key_N, Qt::Key_G })
                QTest::keyClick(form->windowHandle(), k);
            QCOMPARE(form->name->text(), S("zhang"));
            QCOMPARE(main.statusPanel(2)->text(), S("线0来电：13600000000"));

            // The second line rings while the operator types in the first call's form.
            box->ring(1, "13700000000");
            QTRY_COMPARE(main.calls().forms().size(), 2);
            auto *second = qobject_cast<Txiaoshou2 *>(main.calls().formFor(S("13700000000")));
            QVERIFY(second && second->isVisible());
            QTest::qWait(100);
            QTRY_COMPARE(QApplication::activeWindow(), form);
            QCOMPARE(QApplication::focusWidget(), form->name);
            QTest::keyClick(form->windowHandle(), Qt::Key_W);
            QCOMPARE(form->name->text(), S("zhangw"));
            // A window system that hands the new form the keys for a moment: what is typed then still goes on
            // in the first form.
            QTest::keyClick(second->phone, Qt::Key_E);
            QCOMPARE(form->name->text(), S("zhangwe"));
            QCOMPARE(second->phone->text(), S("13700000000"));
            QVERIFY(form->notice->isVisible());
            QCOMPARE(form->notice->text(), S("新来电：13700000000，已在另一订货窗口打开"));
            QCOMPARE(main.statusPanel(2)->text(), S("线1来电：13700000000"));
            test::shot(form, S("ring-during-dialog"));
            checked = true;
        });
        main.toolAction(S("单一收款"))->trigger();
        QVERIFY2(checked, qPrintable(MessageBox::shownTexts().join(QLatin1Char('|'))));
        for (QObject *form : main.calls().forms())
            delete form;
    }

    // The network edition: a ring on the workstation with the caller-ID box shows at once in the list of the
    // other one, with the customer's name; the second operator takes it with F9 and gets the filled call form, the
    // first one's empty form goes and its status says who took it; the order saved on the second reaches the
    // first one's board without a refresh tick, and the first one's history row of the call says it was ordered.
    void aRingOnOneWorkstationIsTakenOnAnother()
    {
        verdalo::test::ServerDatabase server;
        if (!server.available()) {
            if (!qEnvironmentVariableIsEmpty("VERDALO_TEST_PG_REQUIRED"))
                QFAIL("VERDALO_TEST_PG is required");
            QSKIP("no PostgreSQL server (set VERDALO_TEST_PG)");
        }
        UiFixture f; // the program's message boxes and window rules for tests
        struct Station
        {
            QTemporaryDir dir;
            std::unique_ptr<DataModule> data;
            std::unique_ptr<AppContext> ctx;
            std::unique_ptr<Tmain> main;
        };
        Station st[2];
        const PgSettings s = server.settings();
        for (int i = 0; i < 2; ++i) {
            QFile ini(st[i].dir.filePath(S("kf.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(S("[运行模式]\n值=网络版\n[服务器]\n值=%1:%2\n[用户名]\n值=%3\n[数据库名]\n值=%4\n")
                          .arg(s.host)
                          .arg(s.port)
                          .arg(s.user, s.database)
                          .toUtf8());
            ini.close();
            QFile settings(st[i].dir.filePath(S("cysz.ini")));
            QVERIFY(settings.open(QIODevice::WriteOnly));
            settings.write(S("[公司简称]\n类型=鲜到家\n[开单后打印]\n类型=不打印\n").toUtf8());
            settings.close();
            st[i].data = std::make_unique<DataModule>(AppPaths(st[i].dir.path()));
            QVERIFY(st[i].data->start().ok());
            st[i].ctx = std::make_unique<AppContext>(AppContext { *st[i].data, {} });
            // As the program does: the main window is made before the login fills the session.
            st[i].main = std::make_unique<Tmain>(*st[i].ctx, nullptr);
            Session &session = st[i].ctx->session;
            session.runMode = S("网络版");
            session.loginMode = i == 0 ? S("来电登陆") : S("无来电登陆");
            session.callerIdBoxType = S("二路");
            session.callerIdPort = 1;
            session.rights[1] = QString(13, QLatin1Char('1'));
            session.userName = i == 0 ? S("张三") : S("李四");
            session.branch = Session::kHeadOffice;
            session.refreshSeconds = 60;
            session.settings.commissionMode = S("次数");
            session.settings.values.insert(S("营业延长时间"), S("0"));
        }
        seed(st[0].data->main());
        for (Station &w : st) {
            w.main->show();
            QVERIFY(w.main->sharedCalls());
        }
        // The first board's first read; from there on only notifications make it read.
        Board *board = st[0].main->board();
        board->timerTick();
        QTRY_VERIFY(board->feedReads() > 0);
        SimulatedBox *box = st[0].main->telephone().simulatedBox();
        QVERIFY(box);

        box->ring(0, "13912345678");
        QTRY_COMPARE(st[0].main->calls().forms().size(), 1);
        QPointer<QObject> ringForm = st[0].main->calls().forms().at(0);
        SharedCalls &other = *st[1].main->sharedCalls();
        QTRY_COMPARE(other.ringing().size(), size_t(1));
        QCOMPARE(other.ringing().at(0).number, S("13912345678"));
        QCOMPARE(other.ringing().at(0).customerName, S("王先生"));
        QVERIFY(other.panel()->isVisible());
        QVERIFY(button(other.panel(), S("线0 13912345678 王先生")));
        QVERIFY(st[0].main->sharedCalls()->ringing().empty()); // its own form is open there
        test::shot(st[1].main.get(), S("shared-call-ringing"));

        st[1].main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(st[1].main.get()));
        QTest::keyClick(st[1].main.get(), Qt::Key_F9);
        QCOMPARE(st[1].main->calls().forms().size(), 1);
        auto *taken = qobject_cast<Txiaoshou2 *>(st[1].main->calls().forms().at(0));
        QVERIFY(taken);
        QCOMPARE(taken->phone->text(), S("13912345678"));
        QCOMPARE(taken->name->text(), S("王先生"));
        QVERIFY(other.ringing().empty());
        // The ringing workstation's form, still empty, goes; its status bar says who took the call.
        QTRY_VERIFY(!ringForm);
        QCOMPARE(st[0].main->sharedCalls()->notice(), S("线0 13912345678 王先生 已由 李四 接听"));
        // Taken once: a second F9 finds nothing to take.
        QTest::keyClick(st[1].main.get(), Qt::Key_F9);
        QCOMPARE(st[1].main->calls().forms().size(), 1);

        const int readsBefore = board->feedReads();
        taken->pinyin->setText(S("kl"));
        QTest::keyClick(taken->pinyin, Qt::Key_Return);
        QTest::keyClick(taken->itemViews->currentWidget(), Qt::Key_Return);
        QTest::keyClick(taken, Qt::Key_F1);
        QTRY_VERIFY(st[1].main->calls().forms().isEmpty());
        QTRY_COMPARE(board->DBGridEh3->rowCount(), 1);
        QVERIFY(board->feedReads() > readsBefore);
        QTRY_COMPARE(st[0]
                         .data->local()
                         .scalar(S("select 处理结果 from 来电历史记录表 where 电话号码='13912345678'"))
                         .toString(),
            S("订货"));
        // The call's history is the ringing workstation's: none written where it was taken.
        QCOMPARE(st[1].data->local().scalar(S("select count(*) from 来电历史记录表")).toInt(), 0);
        test::shot(st[0].main.get(), S("shared-call-ordered"));

        // A form the ringing workstation's operator has typed into stays when another takes the call: what was
        // typed is kept, and the form says who has the call.
        box->ring(0, "13700000001");
        QTRY_COMPARE(st[0].main->calls().forms().size(), 1);
        const QPointer<Txiaoshou2> typing = qobject_cast<Txiaoshou2 *>(st[0].main->calls().forms().at(0));
        QVERIFY(typing);
        typing->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(typing));
        QTest::keyClicks(typing->name, S("zhao"));
        QTRY_COMPARE(other.ringing().size(), size_t(1));
        st[1].main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(st[1].main.get()));
        QTest::keyClick(st[1].main.get(), Qt::Key_F9);
        QTRY_VERIFY(!typing || typing->notice->isVisible());
        QVERIFY2(typing, "the form the operator was typing in was closed");
        QCOMPARE(typing->notice->text(), S("已由 李四 接听"));
        QVERIFY(typing->isVisible());
        QCOMPARE(typing->name->text(), S("zhao"));
        for (Station &w : st) {
            for (QObject *form : w.main->calls().forms())
                delete form;
            w.main.reset();
        }
    }

    void historyWindowListsPlaysDeletesAndClears()
    {
        UiFixture f;
        f.ctx->session.role = S("操作员");
        QTemporaryDir rec;
        const QString a = rec.filePath(S("1.wav")), b = rec.filePath(S("2.wav"));
        for (const QString &p : { a, b }) {
            WavWriter w;
            QVERIFY(w.open(p));
            const qint16 s[4] = {};
            w.append(s, 4);
        }
        const struct
        {
            const char *number, *file;
        } calls[] = { { "13800001111", "" }, { "88881380", "" }, { "57112345", "" } };
        for (const auto &c : calls)
            f.local().exec(S("insert into 来电历史记录表 (电话号码,来电时间,处理结果,录音文件) values "
                             "(:n,'2026-12-12 10:00:00','直接关闭',:f)"),
                { { S("n"), S(c.number) }, { S("f"), S(c.file) } });
        f.local().exec(S("update 来电历史记录表 set 录音文件=:f where 电话号码='88881380'"), { { S("f"), a } });
        f.local().exec(S("update 来电历史记录表 set 录音文件=:f where 电话号码='57112345'"), { { S("f"), b } });

        WavePlayer player(f.dir.path());
        Tlaidian_jilu w(*f.ctx, player);
        w.show();
        QCOMPARE(w.windowTitle(), S("历史来电记录"));
        QCOMPARE(w.DBGridEh1->rowCount(), 3);
        QCOMPARE(w.DBGridEh1->value(0, S("电话号码")).toString(), S("57112345"));
        w.Edit1->setText(S("138"));
        QTest::keyClick(w.Edit1, Qt::Key_Return);
        QCOMPARE(w.DBGridEh1->rowCount(), 2);
        QCOMPARE(w.DBGridEh1->value(0, S("电话号码")).toString(), S("88881380"));
        test::shot(&w, S("tlaidian_jilu"));

        // Playing: the second stops the first; a call without a recording says so.
        QTest::mouseClick(w.playButton, Qt::LeftButton);
        QCOMPARE(player.current(), a);
        const int stops = player.stops();
        w.Edit1->clear();
        QTest::mouseClick(w.queryButton, Qt::LeftButton);
        w.DBGridEh1->setCurrentRow(0);
        QTest::mouseClick(w.playButton, Qt::LeftButton);
        QCOMPARE(player.current(), b);
        QCOMPARE(player.stops(), stops + 1);
        w.DBGridEh1->setCurrentRow(2);
        MessageBox::clearShown();
        QTest::mouseClick(w.playButton, Qt::LeftButton);
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("该通话没有被录音") });
        // A recording whose file is gone plays nothing and says nothing.
        QFile::remove(a);
        w.DBGridEh1->setCurrentRow(1);
        MessageBox::clearShown();
        QTest::mouseClick(w.playButton, Qt::LeftButton);
        QVERIFY(player.current().isEmpty());
        QVERIFY(MessageBox::shownTexts().isEmpty());

        // Only an administrator deletes a call; anyone clears them all.
        QTest::mouseClick(w.deleteButton, Qt::LeftButton);
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("只有管理员才可以删除来电记录！！") });
        QCOMPARE(w.DBGridEh1->rowCount(), 3);
        f.ctx->session.role = S("管理员");
        MessageBox::setNextAnswer(false);
        QTest::mouseClick(w.deleteButton, Qt::LeftButton);
        QCOMPARE(w.DBGridEh1->rowCount(), 3);
        MessageBox::setNextAnswer(true);
        QTest::mouseClick(w.deleteButton, Qt::LeftButton);
        QCOMPARE(w.DBGridEh1->rowCount(), 2);
        QVERIFY(!f.local().first(S("select * from 来电历史记录表 where 电话号码='88881380'")));
        f.ctx->session.role = S("操作员");
        MessageBox::clearShown();
        MessageBox::setNextAnswer(true);
        QTest::mouseClick(w.clearButton, Qt::LeftButton);
        QCOMPARE(w.DBGridEh1->rowCount(), 0);
        QCOMPARE(MessageBox::shownTexts().last(), S("所有来电数据清除完毕！！"));
        QCOMPARE(f.local().scalar(S("select count(*) from 来电历史记录表")).toInt(), 0);
    }

    void aModemOnTheLoginsPortOpensCallForms()
    {
        UiFixture f;
        seed(f.main());
        test::FakeModem modem;
        QVERIFY(!modem.path().isEmpty());
        // A USB modem is named by its device path, typed in the login's port box.
        DeviceChoice choice;
        choice.serial = true;
        choice.boxType = S("usb来电宝");
        choice.port = modem.path();
        QCOMPARE(LoginService::checkPort(choice), QString());
        LoginService(f.main(), f.local()).storeDeviceChoice(choice, f.ctx->session);
        Tmain main(*f.ctx, nullptr);
        main.show();
        QCOMPARE(main.statusPanel(2)->text(), S("请求猫"));
        // The first command a second after the start; the modem accepts it.
        QCOMPARE(modem.command(), QByteArray("at+vcid=1"));
        QVERIFY(modem.say("at+vcid=1\r\r\nOK\r\n"));
        QTRY_COMPARE(main.statusPanel(2)->text(), S("等待来电"));
        QVERIFY(modem.say("\r\nRING\r\n\r\nDATE=1213\r\nTIME=0930\r\nNMBR=13912345678\r\n\r\nRING\r\n"));
        QTRY_VERIFY(onlyForm(main));
        Txiaoshou2 *form = onlyForm(main);
        QCOMPARE(form->windowTitle(), S("订货：13912345678"));
        QCOMPARE(form->name->text(), S("王先生"));
        QCOMPARE(main.statusPanel(2)->text(), S("来电：13912345678"));
        QCOMPARE(f.local().scalar(S("select count(*) from 来电历史记录表")).toInt(), 1);
        // A report with a name line (a "B" in it) before the number: a second form, and the status bar one line.
        const int height = main.statusBar()->height();
        QVERIFY(modem.say("RING\r\nDATE=1213\r\nTIME=0931\r\nNAME=WANG LAOBAN\r\nNMBR=13700000005\r\nRING\r\n"));
        QTRY_COMPARE(main.calls().forms().size(), 2);
        QCOMPARE(main.statusPanel(2)->text(), S("来电：13700000005"));
        QCOMPARE(main.statusBar()->height(), height);
        // A withheld caller: a form all the same, named by what came, its phone box empty for the number.
        QVERIFY(modem.say("RING\r\nNMBR=P\r\nRING\r\n"));
        QTRY_COMPARE(main.calls().forms().size(), 3);
        auto *withheld = qobject_cast<Txiaoshou2 *>(main.calls().formFor(S("P")));
        QVERIFY(withheld);
        QCOMPARE(withheld->windowTitle(), S("订货：号码未显示（P）"));
        QVERIFY(withheld->phone->text().isEmpty());
        QCOMPARE(withheld->phone->placeholderText(), S("号码未显示（P）"));
        QCOMPARE(f.local().scalar(S("select count(*) from 来电历史记录表")).toInt(), 3);
        for (QObject *form : main.calls().forms())
            delete form;
    }

    // The SIP device from the login to a filled form on the screen: an INVITE written by hand to the program's port
    // (the registration is not this test's business: its server does not answer).
    void aSipRingOpensTheFilledFormWithoutAnswering()
    {
        UiFixture f;
        seed(f.main());
        QUdpSocket server; // a registrar that never answers
        QVERIFY(server.bind(QHostAddress::LocalHost, 0));
        SipAccount a;
        a.host = S("127.0.0.1");
        a.port = server.localPort();
        a.user = S("shop");
        a.password = S("secret");
        a.lines = 16; // the ten calls below ring all at once
        writeSipAccount(f.local(), a);
        QUdpSocket caller;
        QVERIFY(caller.bind(QHostAddress::LocalHost, 0));
        QUdpSocket probe; // a port free a moment ago, for the program
        QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
        const quint16 port = probe.localPort();
        probe.close();
        qputenv("VERDALO_SIP_PORT", QByteArray::number(port));
        Tlogin login(*f.ctx);
        login.cb1->setChecked(true);
        login.ComboBox3->setCurrentText(LoginService::sipType());
        QVERIFY(!login.ComboBox2->isVisibleTo(&login));
        QVERIFY(login.BitBtn3->isVisibleTo(&login));
        login.ComboBox1->setCurrentText(S("admin"));
        login.Edit2->setText(S("admin"));
        QTest::mouseClick(login.BitBtn1, Qt::LeftButton);
        qunsetenv("VERDALO_SIP_PORT");
        Tmain *main = login.mainWindow();
        QVERIFY(main && main->isVisible());
        QVERIFY(main->telephone().sip());
        QCOMPARE(main->statusPanel(2)->text(), SipCallerId::registeringText());
        // What the server received is a registration.
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingDatagrams(), 10000);
        QVERIFY(server.receiveDatagram().data().startsWith("REGISTER sip:127.0.0.1"));

        // Ten calls, each timed from the INVITE sent to its filled form shown.
        QList<double> ms, ringMs;
        QList<QPointer<QWidget>> shown;
        for (int i = 0; i < 10; ++i) {
            const QByteArray number = i == 0 ? QByteArray("+8613912345678") : "1370000" + QByteArray::number(1000 + i);
            const QByteArray id = "win-" + QByteArray::number(i);
            const QByteArray invite = "INVITE sip:shop@127.0.0.1:" + QByteArray::number(port) + " SIP/2.0\r\n"
                + "Via: SIP/2.0/UDP 127.0.0.1:" + QByteArray::number(caller.localPort()) + ";branch=z9hG4bK-" + id
                + "\r\nMax-Forwards: 70\r\nFrom: <sip:9999@127.0.0.1>;tag=t" + id
                + "\r\nTo: <sip:shop@127.0.0.1>\r\nCall-ID: " + id
                + "\r\nCSeq: 1 INVITE\r\nContact: <sip:caller@127.0.0.1:" + QByteArray::number(caller.localPort())
                + ">\r\n" + "P-Asserted-Identity: <sip:" + number + "@127.0.0.1>\r\nContent-Length: 0\r\n\r\n";
            QElapsedTimer clock;
            qint64 rang = 0;
            const auto timing
                = connect(main->telephone().sip(), &SipCallerId::ringing, this, [&] { rang = clock.nsecsElapsed(); });
            clock.start();
            // From the registrar's address and port: the program takes calls only from the service it registers with.
            server.writeDatagram(invite, QHostAddress::LocalHost, port);
            // Woken by each event, not by a polling step: the time is the program's, not the test's.
            while (main->calls().forms().size() < i + 1 && clock.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const qint64 done = clock.nsecsElapsed();
            disconnect(timing);
            QCOMPARE(main->calls().forms().size(), i + 1);
            auto *form = qobject_cast<Txiaoshou2 *>(main->calls().forms().last());
            QVERIFY(form && form->isVisible());
            ms << double(done) / 1e6;
            ringMs << double(rang) / 1e6;
            shown << form;
        }
        auto *first = qobject_cast<Txiaoshou2 *>(shown.first().data());
        QCOMPARE(first->windowTitle(), S("订货：13912345678"));
        QCOMPARE(first->name->text(), S("王先生"));
        // The status bar names the latest call and its line.
        QVERIFY2(main->statusPanel(2)->text().endsWith(S("线路10来电：13700001009")),
            qPrintable(main->statusPanel(2)->text()));
        // The program rang and never answered: "180", never "200".
        QByteArray replies;
        QTRY_VERIFY_WITH_TIMEOUT(caller.hasPendingDatagrams(), 10000);
        while (caller.hasPendingDatagrams())
            replies += caller.receiveDatagram().data();
        QVERIFY(replies.contains("SIP/2.0 180 Ringing"));
        QVERIFY(!replies.contains("SIP/2.0 200"));
        std::sort(ms.begin(), ms.end());
        std::sort(ringMs.begin(), ringMs.end());
        qInfo("INVITE sent -> ring signal (ms): min %.2f, median %.2f, max %.2f; -> filled form shown: min %.2f, "
              "median %.2f, max %.2f over %lld calls",
            ringMs.first(), ringMs.at(ringMs.size() / 2), ringMs.last(), ms.first(), ms.at(ms.size() / 2), ms.last(),
            static_cast<long long>(ms.size()));
        test::shot(main, S("telephony-sip"));
        for (const auto &w : shown) {
            if (w)
                w->close();
        }
    }

    void theStatusBarSaysWhatTheDeviceDoes()
    {
        struct Case
        {
            const char *mode, *box;
            int port;
            const char *status;
            const char *message;
        };
        const Case cases[] = {
            { "来电登陆", "二路", 1, "等待来电", "" },
            { "来电登陆", "usb来电宝", 8, "未找到来电显示设备", "未找到来电显示设备！！" },
            { "录音登陆H型无录音", "", 0, "共1线  等待来电", "" },
            { "无来电登陆", "", 0, "无来电显示", "" },
        };
        for (const Case &c : cases) {
            UiFixture f;
            f.ctx->session.loginMode = S(c.mode);
            f.ctx->session.callerIdBoxType = S(c.box);
            f.ctx->session.callerIdPort = c.port;
            f.ctx->session.recordingLines = 1;
            f.local().exec(S("update 串口编号 set 编号=:n"), { { S("n"), c.port } });
            qputenv("VERDALO_MODEM_PORT", f.dir.filePath(S("no-such-tty")).toLocal8Bit());
            MessageBox::clearShown();
            Tmain main(*f.ctx, nullptr);
            main.show();
            qunsetenv("VERDALO_MODEM_PORT");
            QCOMPARE(main.statusPanel(2)->text(), S(c.status));
            QCOMPARE(MessageBox::shownTexts().contains(S(c.message)), *c.message != '\0');
        }
    }
};

QTEST_MAIN(TelephonyTest)
#include "TelephonyTest.moc"
