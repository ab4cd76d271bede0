/*
 * Drives the order board through a seeded database to check what a dispatcher sees and does. It
 * covers refresh and query filters, footers and counters, row colours and the colour switch stored
 * per workstation. It also checks that the amount column fits at shop screen widths, spreadsheet
 * export by order and by item, and how a refresh picks up another workstation's changes. Date
 * ranges and the branch lock close the first test. A second test kills the PostgreSQL session to
 * check silent reconnection and the reconnect question, and a third checks an empty day. Each test
 * builds its own fixture and data.
 */
#include "board/Board.h"

#include "spreadsheet/Spreadsheet.h"
#include "support/OrderFixture.h"
#include "support/TestDatabase.h"
#include "ui/UiFixture.h"
#include "widgets/DataGrid.h"
#include "widgets/FileDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QRadioButton>
#include <QTableView>
#include <QtTest>

using namespace verdalo;
using verdalo::test::OrderRow;
using verdalo::test::UiFixture;

namespace {

// A realistic morning: orders for three stores in every state.
void seedDay(Db &db, const QString &date)
{
    const char *names[] = { "王先生", "李女士", "张阿姨", "刘老板", "陈小姐", "赵先生", "周太太", "吴经理" };
    const char *items[] = { "西红柿", "土豆", "大白菜", "鸡蛋", "五花肉", "可乐2升", "米饭套餐" };
    const char *stores[] = { "总部", "东门店", "西门店" };
    // Every field is derived from i (1 to 24), so the tests can predict rows. i%3 gives 2, 3, 1
    // lines in turn, 48 lines a day. Odd i is paid, and i%4 of 2 or 3 is dispatched, so i=1 is
    // paid only, i=2 dispatched only, i=3 both and i=4 neither. Only i=7 is signed (签单).
    for (int i = 1; i <= 24; ++i) {
        // The date's digits followed by i padded to four: 2026-12-11 with i=2 gives 202612110002.
        const QString number
            = date.left(4) + date.mid(5, 2) + date.mid(8, 2) + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
        const int lines = 1 + i % 3;
        for (int l = 0; l < lines; ++l) {
            OrderRow r { number, date };
            // Hour 8+i/3 and minute (i*7)%60, so i=2 is 08:14:00 and i=24 is 16:48:00; the times
            // rise with i through the day.
            r.time = QStringLiteral("%1:%2:00")
                         .arg(8 + i / 3, 2, 10, QLatin1Char('0'))
                         .arg((i * 7) % 60, 2, 10, QLatin1Char('0'));
            r.item = QString::fromUtf8(items[(i + l) % 7]);
            // Quantities 1, 2, 3 at price 6.5: order 2's three lines come to 6.5 × 6 = 39.00, the
            // footer checked below. The stored total is a fixed 26 or 13 by parity of i, not the
            // sum of the lines.
            r.quantity = 1 + l;
            r.price = "6.5";
            r.total = i % 2 ? "26" : "13";
            r.commission = "2";
            // i%3 picks the store, so each store gets 8 orders a day; i%3==1 gives 东门店.
            r.branch = QString::fromUtf8(stores[i % 3]);
            r.customer = QString::fromUtf8(names[i % 8]);
            r.phone = QStringLiteral("1380013%1").arg(i, 4, 10, QLatin1Char('0'));
            r.paid = i % 4 == 1 || i % 4 == 3;
            r.dispatched = i % 4 >= 2;
            r.payment = i == 7 ? QStringLiteral("签单") : QStringLiteral("现金");
            test::addOrderRow(db, r);
        }
    }
}

} // namespace

class BoardTest : public QObject
{
    Q_OBJECT

private slots:
    void dispatcherSeesTheDayFiltersAndColours()
    {
        UiFixture f;
        // Pins the current time to 2026-12-11 11:30, so the first seeded day is today's; the 12-10
        // orders come into play in the date-range query further down.
        FixedClock clock(QDateTime(QDate(2026, 12, 11), QTime(11, 30)));
        f.ctx->clock = &clock;
        f.ctx->session.settings.commissionMode = QStringLiteral("菜品");
        f.ctx->session.settings.values.insert(QStringLiteral("营业延长时间"), QStringLiteral("0"));
        seedDay(f.main(), QStringLiteral("2026-12-11"));
        seedDay(f.main(), QStringLiteral("2026-12-10"));

        Board board(*f.ctx);
        board.resize(1280, 640);
        board.prepare({ QStringLiteral("总部"), QStringLiteral("东门店"), QStringLiteral("西门店") });
        // shuaxinmain reports whether the refresh succeeded; Button10Click then shows 24 orders
        // although 48 are stored over the two days.
        QVERIFY(board.shuaxinmain());
        board.Button10Click();
        QCOMPARE(board.DBGridEh3->rowCount(), 24);
        QCOMPARE(board.DBGridEh3->footerText(QStringLiteral("时间")), QStringLiteral("24张"));
        // counterLabels[4] reads 1 because order 7 is the only signed order of the day.
        QCOMPARE(board.counterLabels[0]->text(), QStringLiteral("24  份"));
        QCOMPARE(board.counterLabels[4]->text(), QStringLiteral("1  张"));

        // Clicking an order shows its lines with their total.
        const QModelIndex second = board.DBGridEh3->view()->model()->index(1, 0);
        // A real mouse click on the second row, not setCurrentRow, so the board's own selection
        // handling runs and remembers the order.
        QTest::mouseClick(board.DBGridEh3->view()->viewport(), Qt::LeftButton, {},
            board.DBGridEh3->view()->visualRect(second).center());
        QCOMPARE(board.rememberedOrder(), QStringLiteral("202612110002"));
        // Order 2 has 1 + 2%3 = 3 lines.
        QCOMPARE(board.DBGridEh1->rowCount(), 3);
        QCOMPARE(board.DBGridEh1->footerText(QStringLiteral("应付货款")), QStringLiteral("39.00"));

        // The colouring switch comes from this workstation's table and is stored there when toggled.
        QVERIFY(board.colours->isChecked());
        // Each toggle is read back from the local database, not the main one.
        board.colours->click();
        QCOMPARE(f.local().scalar(QStringLiteral("select 需要颜色 from 颜色显示")).toBool(), false);
        // With colouring off, a row carries no colour at all.
        QVERIFY(!board.DBGridEh3->model()->rowColor(0).isValid());
        board.colours->click();
        QCOMPARE(f.local().scalar(QStringLiteral("select 需要颜色 from 颜色显示")).toBool(), true);
        QCOMPARE(board.DBGridEh3->model()->rowColor(0), QColor(0xC0, 0xDC, 0xC0)); // paid, not dispatched
        // A signed order has a colour of its own, shown in the legend.
        QCOMPARE(board.DBGridEh3->value(6, QStringLiteral("单据编号")).toString(), QStringLiteral("202612110007"));
        QCOMPARE(board.DBGridEh3->model()->rowColor(6), QColor(0xE6, 0xDC, 0xC8)); // signed and dispatched
        QStringList legend;
        for (QLabel *l : board.findChildren<QLabel *>())
            legend << l->text();
        QVERIFY(legend.contains(QStringLiteral("签单未发货：")));
        QVERIFY(legend.contains(QStringLiteral("签单已发货：")));
        // Order 2 is made current before showing, so the screenshot and the later refresh start
        // from it.
        board.DBGridEh3->setCurrentRow(1);
        board.show();
        QVERIFY(QTest::qWaitForWindowExposed(&board));
        // The amount due is in sight beside the customer on the screens shops use, without scrolling.
        qsizetype amount = -1;
        // The column is found by key rather than by position, so a change in column order still
        // finds it.
        for (qsizetype c = 0; c < board.DBGridEh3->model()->columns().size(); ++c) {
            if (board.DBGridEh3->model()->columns().at(c).key == QStringLiteral("应付货款"))
                amount = c;
        }
        QVERIFY(amount >= 0);
        // At both widths the whole amount column must lie inside the viewport with no horizontal
        // scroll; the failure message prints the width, the column's right edge and the viewport
        // width.
        for (const int width : { 1280, 1366 }) {
            board.resize(width, 640);
            QTest::qWait(0);
            QTableView *view = board.DBGridEh3->view();
            const int right = view->columnViewportPosition(int(amount)) + view->columnWidth(int(amount));
            QVERIFY2(view->columnViewportPosition(int(amount)) >= 0 && right <= view->viewport()->width(),
                qPrintable(QStringLiteral("%1: %2 > %3").arg(width).arg(right).arg(view->viewport()->width())));
        }
        board.resize(1280, 640);
        test::shot(&board, QStringLiteral("board"));

        // The export writes every column of the list, the statuses as 是/否, and opens the workbook.
        const QString workbook = f.dir.filePath(QStringLiteral("订单.xlsx"));
        // The combo's mode decides what the export writes; 按订单 writes one row per order.
        board.ComboBox2->setCurrentText(QStringLiteral("按订单"));
        // The file dialog is given this path in advance; Desktop::lastOpened then tells which file
        // the export opened.
        FileDialog::setNextFileName(workbook);
        board.exportToSpreadsheet();
        QCOMPARE(Desktop::lastOpened(), workbook);
        SheetData sheet;
        QString error;
        QVERIFY(readFirstSheet(workbook, &sheet, &error));
        // One header row plus 24 orders. Row 1 is order 1 (paid, 是) and row 2 is order 2 (unpaid,
        // 否).
        QCOMPARE(sheet.rowCount(), size_t(25));
        const qsizetype paidColumn = sheet.row(0).indexOf(QStringLiteral("交款完毕"));
        QVERIFY(paidColumn >= 0);
        QVERIFY(sheet.row(0).contains(QStringLiteral("订货时间")));
        QCOMPARE(sheet.cell(1, paidColumn), QStringLiteral("是"));
        QCOMPARE(sheet.cell(2, paidColumn), QStringLiteral("否"));
        QCOMPARE(sheet.cell(2, sheet.row(0).indexOf(QStringLiteral("单据编号"))), QStringLiteral("202612110002"));

        // 按菜品: every column of the order rows but the last, the board's titles where it has them.
        const QString items = f.dir.filePath(QStringLiteral("菜品.xlsx"));
        board.ComboBox2->setCurrentText(QStringLiteral("按菜品"));
        FileDialog::setNextFileName(items);
        board.exportToSpreadsheet();
        SheetData itemSheet;
        QVERIFY(readFirstSheet(items, &itemSheet, &error));
        // One header row plus one row per row of DBGridEh2, whatever that count is.
        QCOMPARE(itemSheet.rowCount(), size_t(1 + board.DBGridEh2->rowCount()));
        QVERIFY(itemSheet.row(0).contains(QStringLiteral("签单数")));
        QVERIFY(itemSheet.row(0).contains(QStringLiteral("订货时间")));
        // 实付票数 is the column left out of the item export.
        QVERIFY(!itemSheet.row(0).contains(QStringLiteral("实付票数")));
        QCOMPARE(itemSheet.cell(1, itemSheet.row(0).indexOf(QStringLiteral("发货完毕"))).isEmpty(), false);

        // A status filter applies to "查询" only; the refresh shows every order again and finds the remembered one.
        board.rb4->setChecked(true);
        // The query applies the checked status filter, so fewer than 24 rows remain. The refresh
        // that follows ignores it, shows 24 again and keeps order 2 current because the board
        // remembers it.
        board.Button1Click();
        QVERIFY(board.DBGridEh3->rowCount() < 24);
        QVERIFY(board.shuaxinmain());
        QCOMPARE(board.DBGridEh3->rowCount(), 24);
        QCOMPARE(board.DBGridEh3->value(board.DBGridEh3->currentRow(), QStringLiteral("单据编号")).toString(),
            QStringLiteral("202612110002"));

        // Another workstation saves an earlier order and dispatches the current one: the next refresh reads
        // those two only; the operator stays on their order, whose lines and colour follow the dispatch.
        OrderRow early { QStringLiteral("202612110025"), QStringLiteral("2026-12-11") };
        // 07:00:00 is earlier than every seeded order, so order 25 comes first in DBGridEh2
        // although it was added last.
        early.time = QStringLiteral("07:00:00");
        early.payment = QStringLiteral("签单");
        early.paid = true;
        test::addOrderRow(f.main(), early);
        {
            // The status update and OrderSummary::refresh for order 2 commit together, as another
            // workstation would write them.
            Transaction tx(f.main());
            f.main().exec(QStringLiteral("update 产品销售开票 set 发货完毕=:是 where 单据编号='202612110002'"),
                { { QStringLiteral("是"), true } });
            OrderSummary::refresh(f.main(), { QStringLiteral("202612110002") });
            tx.commit();
        }
        QVERIFY(board.shuaxinmain());
        // The new order joins: 25 rows, and the counters follow to 25 orders and 2 signed ones.
        QCOMPARE(board.DBGridEh3->rowCount(), 25);
        QCOMPARE(board.DBGridEh3->footerText(QStringLiteral("时间")), QStringLiteral("25张"));
        // Today's counters followed the refresh, without "手工刷新".
        QCOMPARE(board.counterLabels[0]->text(), QStringLiteral("25  份"));
        QCOMPARE(board.counterLabels[4]->text(), QStringLiteral("2  张"));
        for (int r = 0; r < board.DBGridEh3->rowCount(); ++r) {
            if (board.DBGridEh3->value(r, QStringLiteral("单据编号")).toString() == QStringLiteral("202612110025"))
                QCOMPARE(board.DBGridEh3->model()->rowColor(r), QColor(0xDC, 0xC8, 0xF0)); // signed, not dispatched
        }
        QCOMPARE(board.DBGridEh2->value(0, QStringLiteral("单据编号")).toString(), QStringLiteral("202612110025"));
        const int current = board.DBGridEh3->currentRow();
        QCOMPARE(
            board.DBGridEh3->value(current, QStringLiteral("单据编号")).toString(), QStringLiteral("202612110002"));
        // The current row is still order 2; its colour follows the dispatch flag and stays unpaid,
        // since i=2 is even.
        QCOMPARE(board.DBGridEh3->model()->rowColor(current), QColor(0xFF, 0x95, 0x95)); // dispatched, not paid
        QCOMPARE(board.DBGridEh1->rowCount(), 3);

        // A range whose end is before its start: nothing.
        board.rb3->setChecked(true);
        board.rb9->setChecked(true);
        QVERIFY(board.dp1->isEnabled());
        board.dp1->setDate(QDate(2026, 12, 11));
        board.dp2->setDate(QDate(2026, 12, 10));
        board.Button1Click();
        // A start date after the end date yields no rows rather than an error.
        QCOMPARE(board.DBGridEh3->rowCount(), 0);
        board.dp1->setDate(QDate(2026, 12, 10));
        board.dp2->setDate(QDate(2026, 12, 11));
        board.Button1Click();
        // 12-10 to 12-11 inclusive: 24 + 24 seeded orders plus order 25 gives 49.
        QCOMPARE(board.DBGridEh3->rowCount(), 49);

        // A branch operator is fixed to their store.
        board.fixToBranch(QStringLiteral("东门店"));
        // Fixing the branch disables the branch choice and leaves rb2 checked.
        QVERIFY(!board.ComboBox1->isEnabled() && board.rb2->isChecked());
        board.rb8->setChecked(true);
        board.Button1Click();
        QCOMPARE(board.DBGridEh3->rowCount(), 8);
    }

    void lostServerConnectionAsksToReconnect()
    {
        verdalo::test::ServerDatabase server;
        // Without a reachable server the test is skipped, unless VERDALO_TEST_PG_REQUIRED is set;
        // then a missing server is a failure.
        if (!server.available()) {
            if (!qEnvironmentVariableIsEmpty("VERDALO_TEST_PG_REQUIRED"))
                QFAIL("VERDALO_TEST_PG is required");
            QSKIP("no PostgreSQL server (set VERDALO_TEST_PG)");
        }
        QTemporaryDir dir;
        const PgSettings s = server.settings();
        QFile ini(dir.filePath(QStringLiteral("kf.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // The ini file points the data module at the test server in network mode; data.start()
        // reads it from the temporary directory.
        ini.write(QStringLiteral("[运行模式]\n值=网络版\n[服务器]\n值=%1:%2\n[用户名]\n值=%3\n[数据库名]\n值=%4\n")
                      .arg(s.host)
                      .arg(s.port)
                      .arg(s.user, s.database)
                      .toUtf8());
        ini.close();
        DataModule data { AppPaths(dir.path()) };
        QVERIFY(data.start().ok());
        AppContext ctx { data, {} };
        ctx.session.settings.commissionMode = QStringLiteral("次数");
        MessageBox::setTestMode(true);
        Board board(ctx);
        QVERIFY(board.shuaxinmain());

        // The server ends the session (a restart): the next refresh makes the connection again without a word.
        PgSettings maintenance = s;
        maintenance.database = QStringLiteral("postgres"); // a database may not lock out the session altering it
        auto admin = Db::openPostgres(maintenance);
        // Terminates the backend serving the board's main connection, as a server restart would.
        // The admin connection is a separate session and survives.
        const auto dropConnection = [&] {
            const QVariant pid = data.main().scalar(QStringLiteral("select pg_backend_pid()"));
            admin->exec(QStringLiteral("select pg_terminate_backend(:pid)"), { { QStringLiteral("pid"), pid } });
        };
        // ... and a server that takes no connection until told again: then the operator is asked.
        const auto allowConnections = [&](bool allow) {
            admin->execRaw(QStringLiteral("alter database \"%1\" allow_connections %2")
                               .arg(s.database, allow ? QStringLiteral("true") : QStringLiteral("false")));
        };
        MessageBox::clearShown();
        // A drop while connections are allowed: the refresh reconnects and succeeds with no
        // message shown.
        dropConnection();
        QVERIFY(board.shuaxinmain());
        QVERIFY(MessageBox::shownTexts().isEmpty());

        allowConnections(false);
        dropConnection();
        MessageBox::setNextAnswer(false);
        // Answering no makes the refresh report failure, with the reconnect text as the last
        // message.
        QVERIFY(!board.shuaxinmain());
        QCOMPARE(MessageBox::shownTexts().last(), QStringLiteral("连接已经断开，要重新连接吗吗？"));
        allowConnections(true);
        MessageBox::setNextAnswer(true);
        // With connections allowed again and the answer yes, the refresh reconnects and the main
        // connection is alive.
        QVERIFY(board.shuaxinmain());
        QVERIFY(data.main().isAlive());
        MessageBox::setTestMode(false);

        // Refresh ticks while the question is open do not stack more questions.
        MessageBox::setTestMode(true);
        MessageBox::clearShown();
        allowConnections(false);
        dropConnection();
        bool tickRefreshed = true;
        // The hook runs a refresh while the question is open, as a timer tick would. It must
        // return false and show nothing, so shownTexts holds exactly one question.
        MessageBox::setWhileAsking([&] { tickRefreshed = board.shuaxinmain(); });
        MessageBox::setNextAnswer(false);
        QVERIFY(!board.shuaxinmain());
        QVERIFY(!tickRefreshed);
        QCOMPARE(MessageBox::shownTexts(), QStringList { QStringLiteral("连接已经断开，要重新连接吗吗？") });
        MessageBox::setTestMode(false);
        // Connections are allowed again before leaving, so the test database stays usable for
        // later runs.
        allowConnections(true);
    }

    void emptyDayAndDoubleClicks()
    {
        UiFixture f;
        f.ctx->session.settings.commissionMode = QStringLiteral("次数");
        Board board(*f.ctx);
        board.prepare({ QStringLiteral("总部") });
        QVERIFY(board.shuaxinmain());
        board.Button10Click();
        QCOMPARE(board.DBGridEh3->rowCount(), 0);
        // With no orders, the amount counter reads 0.
        QCOMPARE(board.counterLabels[2]->text(), QStringLiteral("0  元"));
        // A double-click on an invalid index has no order under it; it must show the prompt
        // instead of acting on a row.
        emit board.DBGridEh3->view()->doubleClicked(QModelIndex());
        QCOMPARE(MessageBox::shownTexts().last(), QStringLiteral("请选择一个订单"));
    }
};

QTEST_MAIN(BoardTest)
#include "BoardTest.moc"
