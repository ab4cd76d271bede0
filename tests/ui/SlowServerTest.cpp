// A branch on a slow link: while the board's automatic refresh reads across a 200 ms round trip, the operator
// types into a call form and every key is handled at once, because the reading is done on a thread of its own.
#include "app/Tmain.h"
#include "board/Board.h"
#include "orders/Txiaoshou2.h"
#include "support/DelayRelay.h"
#include "support/OrderFixture.h"
#include "support/TestDatabase.h"
#include "ui/UiFixture.h"
#include "widgets/DataGrid.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QtTest>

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

} // namespace

class SlowServerTest : public QObject
{
    Q_OBJECT

private slots:
    void typingIsNeverHeldUpByTheBoardsReads()
    {
        test::ServerDatabase server;
        if (!server.available()) {
            if (!qEnvironmentVariableIsEmpty("VERDALO_TEST_PG_REQUIRED"))
                QFAIL("VERDALO_TEST_PG is required");
            QSKIP("no PostgreSQL server (set VERDALO_TEST_PG)");
        }
        const PgSettings s = server.settings();
        QTemporaryDir dir;
        {
            // The shop's tables, made on the server directly.
            writeKf(dir.path(), s, s.port);
            DataModule direct { AppPaths(dir.path()) };
            QVERIFY(direct.start().ok());
        }
        auto writer = Db::openPostgres(s);
        test::OrderRow o { QStringLiteral("202701050001"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) };
        test::addOrderRow(*writer, o);

        // The workstation itself sits 100 ms each way from the server.
        test::DelayRelay relay(s.port, std::chrono::milliseconds(100));
        writeKf(dir.path(), s, relay.port());
        DataModule data { AppPaths(dir.path()) };
        QVERIFY(data.start().ok());
        AppContext ctx { data, {} };
        ctx.session.userName = QStringLiteral("admin");
        ctx.session.role = Session::kAdministrator;
        ctx.session.branch = Session::kHeadOffice;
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
};

QTEST_MAIN(SlowServerTest)
#include "SlowServerTest.moc"
