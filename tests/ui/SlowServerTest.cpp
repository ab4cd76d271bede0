// A branch on a slow link (a 200 ms round trip): the board's automatic refresh, a caller's lookup and an order's
// save go across it while the operator types, and every key is handled at once, because the waiting is done on
// threads of their own.
#include "app/Tmain.h"
#include "board/Board.h"
#include "core/DbWorker.h"
#include "orders/Txiaoshou2.h"
#include "support/DelayRelay.h"
#include "support/OrderFixture.h"
#include "support/TestDatabase.h"
#include "ui/UiFixture.h"
#include "widgets/DataGrid.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include <functional>
#include <memory>
#include <thread>

using namespace verdalo;

namespace {

void writeKf(const QString &folder, const PgSettings &s, int port)
{
    QFile ini(folder + QStringLiteral("/kf.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write(QStringLiteral("[运行模式]\n值=网络版\n[服务器]\n值=%1:%2\n[用户名]\n值=%3\n[数据库名]\n值=%4\n")
                  .arg(QStringLiteral("127.0.0.1"))
                  .arg(port)
                  .arg(s.user, s.database)
                  .toUtf8());
}

// A branch workstation 100 ms each way from the server: the shop's tables made on the server directly (with
// `seed` run there), then the workstation's data folder pointed at the server through the delay.
struct SlowBranch
{
    test::ServerDatabase server;
    QTemporaryDir dir;
    std::unique_ptr<test::DelayRelay> relay;
    std::unique_ptr<DataModule> data;
    std::unique_ptr<AppContext> ctx;

    bool start(const std::function<void(Db &)> &seed = {})
    {
        const PgSettings s = server.settings();
        {
            writeKf(dir.path(), s, s.port);
            DataModule direct { AppPaths(dir.path()) };
            if (!direct.start().ok())
                return false;
            if (seed)
                seed(direct.main());
        }
        relay = std::make_unique<test::DelayRelay>(s.port, std::chrono::milliseconds(100));
        writeKf(dir.path(), s, relay->port());
        data = std::make_unique<DataModule>(AppPaths(dir.path()));
        if (!data->start().ok())
            return false;
        ctx = std::make_unique<AppContext>(AppContext { *data, {} });
        ctx->session.userName = QStringLiteral("admin");
        ctx->session.role = Session::kAdministrator;
        ctx->session.branch = Session::kHeadOffice;
        return true;
    }
};

} // namespace

#define REQUIRE_SERVER(branch)                                                                                         \
    if (!(branch).server.available()) {                                                                                \
        if (!qEnvironmentVariableIsEmpty("VERDALO_TEST_PG_REQUIRED"))                                                  \
            QFAIL("VERDALO_TEST_PG is required");                                                                      \
        QSKIP("no PostgreSQL server (set VERDALO_TEST_PG)");                                                           \
    }

class SlowServerTest : public QObject
{
    Q_OBJECT

private slots:
    void typingIsNeverHeldUpByTheBoardsReads()
    {
        SlowBranch branch;
        REQUIRE_SERVER(branch);
        QVERIFY(branch.start());
        const PgSettings s = branch.server.settings();
        auto writer = Db::openPostgres(s);
        test::OrderRow o { QStringLiteral("202701050001"),
            QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) };
        test::addOrderRow(*writer, o);
        AppContext &ctx = *branch.ctx;
        ctx.session.settings.commissionMode = QStringLiteral("菜品");
        MessageBox::setTestMode(true);
        Tmain main(ctx, nullptr);
        auto *form = qobject_cast<Txiaoshou2 *>(main.receiveCall(QStringLiteral("13912345678")));
        QVERIFY(form);
        Board *board = main.board();
        board->timerTick();
        QTRY_VERIFY_WITH_TIMEOUT(board->DBGridEh3->rowCount() == 1, 15000);

        // Ticks every 100 ms while another workstation saves orders; keys every 20 ms into the caller's name.
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, board, &Board::timerTick);
        ticks.start(100);
        // Another workstation saves an order every 150 ms meanwhile (a thread and a connection of its own).
        const int written = 5;
        std::thread other([&s, o]() mutable {
            auto w = Db::openPostgres(s);
            for (int n = 2; n <= written; ++n) {
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                o.number = QStringLiteral("20270105%1").arg(n, 4, 10, QLatin1Char('0'));
                test::addOrderRow(*w, o);
            }
        });
        QElapsedTimer clock;
        clock.start();
        std::vector<qint64> late;
        for (int k = 0; k < 40; ++k) {
            const qint64 due = 20LL * k;
            QTimer::singleShot(std::max<qint64>(0, due - clock.elapsed()), form, [&, due] {
                late.push_back(clock.elapsed() - due);
                QTest::keyClick(form->name, Qt::Key_A);
            });
        }
        QTRY_VERIFY_WITH_TIMEOUT(late.size() == 40, 10000);
        other.join();
        const qint64 worst = *std::max_element(late.begin(), late.end());
        qInfo() << "keys handled late by at most" << worst << "ms; board reads" << board->feedReads();
        QVERIFY2(worst <= 50, qPrintable(QStringLiteral("a key waited %1 ms").arg(worst)));
        QVERIFY(form->name->text().count(QLatin1Char('a')) >= 20);
        // And the orders saved meanwhile reached the board.
        QTRY_VERIFY_WITH_TIMEOUT(board->DBGridEh3->rowCount() == written, 15000);
        ticks.stop();
        form->close();
        MessageBox::setTestMode(false);
    }

    // A ring shows its form at once and the caller fills it when the lookup answers; initials pick items from
    // the form's own catalogue; F1 shows the save on its way, cannot be pressed twice, and the form cannot be
    // closed under it. Meanwhile the window never waits on the server, and one order is stored.
    void aCallAndItsSaveNeverHoldTheWindow()
    {
        SlowBranch branch;
        REQUIRE_SERVER(branch);
        QVERIFY(branch.start([](Db &db) {
            db.exec(QStringLiteral("insert into 菜单表 (名称,单价,当前库存,排序编号,拼音,食物总类) values "
                                   "('白菜',3,10,1,'bc','蔬菜'),('土豆',2,10,2,'td','蔬菜')"));
            db.exec(QStringLiteral("insert into 客户资料 (客户姓名,联系电话,联系地址,客户类型,购物次数,购物金额,"
                                   "可用积分,帐户余额,信用等级) values "
                                   "('王先生','13912345678','人民路1号','',0,0,0,0,'好')"));
            // His last order: two cabbages and a potato.
            db.exec(
                QStringLiteral("insert into 产品销售开票 (单据编号,购物日期,产品名称,数量,单价,应付货款,客户编号,"
                               "客户姓名,电话) select '202701010001','2027-01-01',v.n,v.q,v.p,v.q*v.p,id::text,"
                               "'王先生','13912345678' from 客户资料, (values ('白菜',2,3),('土豆',1,2)) v(n,q,p)"));
        }));
        const PgSettings s = branch.server.settings();
        DataModule &data = *branch.data;
        AppContext &ctx = *branch.ctx;
        ctx.session.rights[1] = QString(13, QLatin1Char('1'));
        ctx.session.settings.values.insert(QStringLiteral("开单后打印"), QStringLiteral("不打印"));
        ctx.background = std::make_unique<DbWorker>([&data] { return data.openMainAgain(); });
        MessageBox::setTestMode(true);
        Tmain main(ctx, nullptr);
        // The day's first form has read the lists; later ones open with them at once.
        ctx.formLists.current(data.main());

        // Keys every 20 ms for the whole of the call.
        QElapsedTimer clock;
        clock.start();
        std::vector<qint64> late;
        QTimer keys;
        qint64 due = 0;
        QObject::connect(&keys, &QTimer::timeout, [&] {
            late.push_back(std::max<qint64>(0, clock.elapsed() - due));
            due = clock.elapsed() + 20;
        });
        keys.start(20);
        due = clock.elapsed() + 20;

        QElapsedTimer opening;
        opening.start();
        auto *form = qobject_cast<Txiaoshou2 *>(main.receiveCall(QStringLiteral("13912345678")));
        const qint64 opened = opening.elapsed();
        QVERIFY(form);
        QVERIFY2(opened < 150, qPrintable(QStringLiteral("the form took %1 ms to open").arg(opened)));
        QVERIFY(form->name->text().isEmpty()); // the server has not answered yet
        QTRY_COMPARE_WITH_TIMEOUT(form->name->text(), QStringLiteral("王先生"), 5000);
        // The call's history row names the caller the lookup found.
        QTRY_COMPARE_WITH_TIMEOUT(
            data.local()
                .scalar(QStringLiteral("select 客户名称 from 来电历史记录表 where 电话号码='13912345678'"))
                .toString(),
            QStringLiteral("王先生"), 2000);

        // Initials pick from the catalogue the form holds, without a round trip.
        QElapsedTimer typing;
        typing.start();
        QTest::keyClicks(form->pinyin, QStringLiteral("td"));
        QVERIFY2(typing.elapsed() <= 50, qPrintable(QStringLiteral("two initials took %1 ms").arg(typing.elapsed())));
        QCOMPARE(form->itemIcons->count(), 1);
        QVERIFY(form->itemIcons->item(0)->text().startsWith(QStringLiteral("土豆")));
        form->itemIcons->setCurrentRow(0);
        form->addSelectedItem();
        QTRY_COMPARE(form->cartGrid->rowCount(), 1);

        // The last order again (F3): today's catalogue for it is read on the background connection, while the
        // form waits for it and cannot be saved; then its lines are in the cart.
        QTRY_VERIFY_WITH_TIMEOUT(form->repeatButton->isEnabled(), 5000);
        QElapsedTimer repeating;
        repeating.start();
        form->repeatLastOrder();
        QVERIFY2(repeating.elapsed() <= 50, qPrintable(QStringLiteral("F3 took %1 ms").arg(repeating.elapsed())));
        QVERIFY(form->busy());
        form->save(); // F1 meanwhile: nothing
        QVERIFY(!form->saving());
        QTRY_VERIFY_WITH_TIMEOUT(!form->busy(), 5000);
        QCOMPARE(form->cartGrid->rowCount(), 3);

        QTest::keyClick(form, Qt::Key_F1);
        QVERIFY(form->saving());
        QCOMPARE(form->saveButton->text(), QStringLiteral("正在保存…"));
        QVERIFY(!form->saveButton->isEnabled());
        QTest::keyClick(form, Qt::Key_F1); // pressed again while the first is on its way: nothing
        form->reject(); // and Esc does not close the form under it
        QVERIFY(form->isVisible());
        const QPointer<Txiaoshou2> watched(form);
        // The call form closes once its order is saved.
        QTRY_VERIFY_WITH_TIMEOUT(!watched || !watched->isVisible(), 5000);
        keys.stop();
        auto direct = Db::openPostgres(s);
        QCOMPARE(direct->scalar(QStringLiteral("select count(*) from 订单汇总 where 电话='13912345678'")).toInt(), 1);
        QCOMPARE(direct->scalar(QStringLiteral("select sum(数量) from 产品销售开票 where 单据编号<>'202701010001'"))
                     .toDouble(),
            4.0);
        QCOMPARE(direct->scalar(QStringLiteral("select 购物次数 from 客户资料 where 客户姓名='王先生'")).toInt(), 1);
        const qint64 worst = *std::max_element(late.begin(), late.end());
        qInfo() << "ring to open form" << opened << "ms; timer ticks late by at most" << worst << "ms over"
                << late.size() << "ticks";
        // Opening a form is work of the window's own (20-40 ms, more on a loaded machine); a round trip of this
        // link is 200 ms. Less than one round trip late: the window waited on no answer of the server.
        QVERIFY2(worst < 150, qPrintable(QStringLiteral("the window waited %1 ms").arg(worst)));
        MessageBox::setTestMode(false);
    }

    // With branch stock the item list is the store's: its stock rows are read once an order on the background
    // connection, and typing initials then picks from the kept catalogue with them, never waiting on the server.
    void branchStockListsNeverHoldTheWindow()
    {
        SlowBranch branch;
        REQUIRE_SERVER(branch);
        QVERIFY(branch.start([](Db &db) {
            db.exec(QStringLiteral("insert into 菜单表 (名称,单价,当前库存,排序编号,拼音,食物总类) values "
                                   "('白菜',3,10,1,'bc','蔬菜'),('土豆',2,10,2,'td','蔬菜')"));
            db.exec(QStringLiteral("insert into 分店库存明细表 (网点名称,项目名称,当前库存) values ('总部','土豆',4)"));
            db.exec(QStringLiteral("insert into 客户资料 (客户姓名,联系电话,联系地址,客户类型,购物次数,购物金额,"
                                   "可用积分,帐户余额,信用等级) values "
                                   "('王先生','13912345678','人民路1号','',0,0,0,0,'好')"));
        }));
        DataModule &data = *branch.data;
        AppContext &ctx = *branch.ctx;
        ctx.session.settings.values.insert(QStringLiteral("库存显示"), QStringLiteral("分店"));
        ctx.background = std::make_unique<DbWorker>([&data] { return data.openMainAgain(); });
        ctx.formLists.current(data.main());
        MessageBox::setTestMode(true);
        Tmain main(ctx, nullptr);
        auto *form = qobject_cast<Txiaoshou2 *>(main.receiveCall(QStringLiteral("13912345678")));
        QVERIFY(form);
        // The caller's store comes with the lookup.
        QTRY_COMPARE_WITH_TIMEOUT(form->store->currentText(), QStringLiteral("总部"), 5000);
        // The store's list: the potato with the store's stock, no cabbage.
        QTRY_COMPARE_WITH_TIMEOUT(form->itemIcons->count(), 1, 5000);
        QVERIFY(form->itemIcons->item(0)->text().startsWith(QStringLiteral("土豆")));
        QCOMPARE(form->stockTotal->text(), QStringLiteral("库存合计：4"));
        for (const char *typed : { "bc", "td" }) {
            form->pinyin->clear();
            QElapsedTimer typing;
            typing.start();
            QTest::keyClicks(form->pinyin, QString::fromLatin1(typed));
            QVERIFY2(typing.elapsed() <= 50,
                qPrintable(QStringLiteral("%1 took %2 ms").arg(QString::fromLatin1(typed)).arg(typing.elapsed())));
            QCOMPARE(form->itemIcons->count(), typed[0] == 'b' ? 0 : 1);
        }
        form->close();
        MessageBox::setTestMode(false);
    }
};

QTEST_MAIN(SlowServerTest)
#include "SlowServerTest.moc"
