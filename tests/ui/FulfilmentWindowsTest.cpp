#include "fulfilment/FulfilmentWindows.h"

#include "app/Tmain.h"
#include "board/Board.h"
#include "core/TextHelpers.h"
#include "fulfilment/BatchWindows.h"
#include "support/OrderFixture.h"
#include "ui/UiFixture.h"
#include "widgets/DataGrid.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QtTest>

using namespace verdalo;
using verdalo::test::OrderRow;
using verdalo::test::UiFixture;

namespace {

// Runs `fn` on the next modal window that opens (the dialog the action under test is about to show).
template<typename W> void onNextModal(std::function<void(W *)> fn)
{
    QTimer::singleShot(0, [fn] {
        W *w = qobject_cast<W *>(QApplication::activeModalWidget());
        QVERIFY2(w, "the expected window did not open");
        fn(w);
        // A failed check leaves the window open: close it so the test ends instead of waiting for a person.
        if (w->isVisible())
            w->reject();
    });
}

// A shop at 11:00 with two workers, one customer and orders of 12.5 (two rows), 30 (three rows) and 7 (already
// out with a rider).
struct Shop
{
    UiFixture f;
    FixedClock clock { QDateTime(QDate(2026, 12, 12), QTime(11, 0)) };
    QString drawer;

    Shop()
    {
        f.ctx->clock = &clock;
        f.ctx->session.userName = S("admin");
        f.ctx->session.role = S("管理员");
        f.ctx->session.branch = S("总部");
        f.ctx->session.settings.commissionMode = S("次数");
        f.ctx->session.settings.values.insert(S("营业延长时间"), S("0"));
        // The drawer is a device the program writes to and never creates: a file standing in for it.
        drawer = f.dir.filePath(S("drawer"));
        QFile device(drawer);
        device.open(QIODevice::WriteOnly);
        device.close();
        f.ctx->session.settings.values.insert(S("开启钱箱"), S("是"));
        f.ctx->session.settings.values.insert(S("钱箱端口"), drawer);
        Db &db = f.main();
        db.exec(S("insert into 客户资料 (客户姓名,客户地区,购物次数,购物金额,可用积分,帐户余额) values "
                  "('王先生','城东',1,0,0,0)"));
        db.exec(S("insert into 员工列表 (姓名,所属门店) values ('张三','总部'),('李四','总部')"));
        const struct
        {
            const char *number, *item, *price, *total;
            bool dispatched;
        } rows[] = { { "202612120001", "白菜", "5", "12.5", false }, { "202612120001", "土豆", "7.5", "12.5", false },
            { "202612120002", "白菜", "10", "30", false }, { "202612120002", "土豆", "10", "30", false },
            { "202612120002", "鸡蛋", "10", "30", false }, { "202612120003", "可乐", "7", "7", true } };
        for (const auto &r : rows) {
            OrderRow o;
            o.number = S(r.number);
            o.date = S("2026-12-12");
            o.item = S(r.item);
            o.price = r.price;
            o.total = r.total;
            o.dispatched = r.dispatched;
            test::addOrderRow(db, o);
        }
    }
    QVariant stored(const char *number, const char *column)
    {
        return f.main().scalar(S("select %1 from 产品销售开票 where 单据编号=:no order by id limit 1").arg(S(column)),
            { { S("no"), S(number) } });
    }
    QAction *contextEntry(Board *board, const char *caption)
    {
        for (QAction *a : board->DBGridEh3->view()->actions()) {
            if (a->text() == S(caption))
                return a;
        }
        return nullptr;
    }
};

void tick(BatchWindow *w, int row, bool on)
{
    QAbstractItemModel *m = w->grid->view()->model();
    m->setData(m->index(row, 0), static_cast<int>(on ? Qt::Checked : Qt::Unchecked), Qt::CheckStateRole);
}

} // namespace

class FulfilmentWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    // The evening on the board: collection refused before dispatch, dispatch from the toolbar (a blank worker
    // refused first), collection five minutes later from the order list's right-click menu, the drawer kicked.
    void dispatchAndCollectFromTheBoard()
    {
        Shop shop;
        Tmain main(*shop.f.ctx, nullptr);
        main.show();
        Board *board = main.board();
        QCOMPARE(board->DBGridEh3->rowCount(), 3);
        board->DBGridEh3->setCurrentRow(0);
        QCOMPARE(board->DBGridEh3->value(0, S("单据编号")).toString(), S("202612120001"));

        MessageBox::clearShown();
        main.toolAction(S("单一收款"))->trigger();
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("没有发货，不能收款") });
        QVERIFY(!QApplication::activeModalWidget());

        MessageBox::clearShown();
        bool seen = false;
        onNextModal<Tfahuo>([&](Tfahuo *w) {
            seen = true;
            QCOMPARE(w->windowTitle(), S("发货"));
            QCOMPARE(w->grid->rowCount(), 2);
            QCOMPARE(w->customerName->text(), S("王先生"));
            QCOMPARE(w->branch->text(), S("总部"));
            QCOMPARE(w->worker->currentText(), S("张三")); // the worker the order was taken with
            QCOMPARE(w->worker->count(), 2);
            w->worker->setEditText(QString());
            w->confirmButton->click();
            QVERIFY(w->isVisible());
            QVERIFY(!shop.stored("202612120001", "发货完毕").toBool());
            // By keyboard: the refusal puts the cursor back on the worker; Enter to the note, Enter confirms.
            w->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(w));
            QCOMPARE(QApplication::focusWidget(), w->worker);
            QTest::sendKeyEvent(QTest::Click, w->worker, Qt::Key_unknown, S("李四"), Qt::NoModifier);
            QTest::keyClick(w->worker, Qt::Key_Return);
            QCOMPARE(QApplication::focusWidget(), w->note);
            QTest::sendKeyEvent(QTest::Click, w->note, Qt::Key_unknown, S("带零钱"), Qt::NoModifier);
            test::shot(w, S("tfahuo"));
            QTest::keyClick(w->note, Qt::Key_Return);
        });
        main.toolAction(S("单一发货"))->trigger();
        QVERIFY(seen);
        QCOMPARE(MessageBox::shownTexts(), QStringList({ S("送餐员不能为空"), S("发货登记完毕！！") }));
        QVERIFY(shop.stored("202612120001", "发货完毕").toBool());
        QCOMPARE(shop.stored("202612120001", "发货时间").toString(), S("2026-12-12 11:00:00"));
        QCOMPARE(shop.stored("202612120001", "配送工").toString(), S("李四"));
        QCOMPARE(shop.stored("202612120001", "发货备注").toString(), S("带零钱"));
        // The board shows the new worker without waiting for its timer.
        QCOMPARE(board->DBGridEh3->value(0, S("配送工")).toString(), S("李四"));

        shop.clock.advanceSeconds(5 * 60);
        MessageBox::clearShown();
        seen = false;
        onNextModal<Tshoukuan>([&](Tshoukuan *w) {
            seen = true;
            QCOMPARE(w->amountDue->text(), S("12.5"));
            QCOMPARE(w->dispatchTime->text(), S("2026-12-12 11:00:00"));
            QCOMPARE(w->feedback->currentText(), S("非常满意"));
            w->feedback->setCurrentText(S("基本满意"));
            test::shot(w, S("tshoukuan"));
            w->confirmButton->click();
        });
        board->DBGridEh3->setCurrentRow(0);
        QAction *collect = shop.contextEntry(board, "收款");
        QVERIFY(collect && collect->isEnabled());
        collect->trigger();
        QVERIFY(seen);
        QCOMPARE(MessageBox::shownTexts(),
            QStringList({ S("确实要收款吗？\n应收金额：12.50 元"), S("收取完毕！！"), S("刷新完毕！！") }));
        QVERIFY(shop.stored("202612120001", "交款完毕").toBool());
        QCOMPARE(shop.stored("202612120001", "用户反馈").toString(), S("基本满意"));
        QCOMPARE(shop.stored("202612120001", "送货时间").toDouble(), 2.5);
        QCOMPARE(shop.f.main().scalar(S("select 可用积分 from 客户资料 where id=1")).toDouble(), 12.5);
        QFile device(shop.drawer);
        QVERIFY(device.open(QIODevice::ReadOnly));
        QCOMPARE(device.readAll(), QByteArray("\x1B\x70\x00\x3C\xFF", 5));

        // Collecting it again from a board that still shows it unpaid: refused on the stored order.
        MessageBox::clearShown();
        board->DBGridEh3->setCurrentRow(0);
        main.menuAction(S("收款"))->trigger();
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("已经收款完毕，不能再收款了") });
    }

    // An order taken without a worker (or with one no longer on the list): Down in the worker box picks the first
    // worker of the list, Up the last, as in any drop-down.
    void downPicksAWorkerInAnEmptyWorkerBox()
    {
        Shop shop;
        const struct
        {
            const char *stored;
            Qt::Key key;
            const char *picked;
        } cases[] = { { "", Qt::Key_Down, "张三" }, { "王五", Qt::Key_Down, "张三" }, { "", Qt::Key_Up, "李四" } };
        for (const auto &c : cases) {
            shop.f.main().exec(
                S("update 产品销售开票 set 配送工=:w where 单据编号='202612120002'"), { { S("w"), S(c.stored) } });
            Tfahuo w(*shop.f.ctx);
            QVERIFY(w.openOrder(S("202612120002")));
            w.show();
            w.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&w));
            QCOMPARE(QApplication::focusWidget(), w.worker);
            QCOMPARE(w.worker->currentText(), S(c.stored));
            QTest::keyClick(QApplication::focusWidget(), c.key);
            QCOMPARE(w.worker->currentText(), S(c.picked));
        }
    }

    // The other four dialogs from menu, toolbar and right-click menu: a blank signer refused, a return, a refund,
    // deletion refused to a non-administrator without a dialog, then cancelled once and confirmed.
    void signReturnRefundAndDelete()
    {
        Shop shop;
        shop.f.main().exec(S("insert into 菜单表 (名称,当前库存) values ('白菜',5)"));
        Tmain main(*shop.f.ctx, nullptr);
        main.show();
        Board *board = main.board();

        MessageBox::clearShown();
        bool seen = false;
        onNextModal<Tqiandan>([&](Tqiandan *w) {
            seen = true;
            QCOMPARE(w->items->text(), S("白菜、土豆"));
            QCOMPARE(w->amountDue->text(), S("12.5"));
            w->confirmButton->click();
            QVERIFY(w->isVisible());
            w->signer->setText(S("王太太"));
            QTest::keyClick(w->signer, Qt::Key_Return);
        });
        board->DBGridEh3->setCurrentRow(0);
        main.menuAction(S("签单"))->trigger();
        QVERIFY(seen);
        QCOMPARE(MessageBox::shownTexts(), QStringList({ S("请填写签单人姓名"), S("收取完毕！！") }));
        QCOMPARE(shop.stored("202612120001", "收款方式").toString(), S("签单"));
        QCOMPARE(shop.stored("202612120001", "签单人姓名").toString(), S("王太太"));

        MessageBox::clearShown();
        seen = false;
        onNextModal<Ttuihuo>([&](Ttuihuo *w) {
            seen = true;
            QCOMPARE(w->grid->rowCount(), 1);
            QCOMPARE(w->customerName->text(), S("王先生"));
            w->confirmButton->click();
        });
        board->DBGridEh3->setCurrentRow(2);
        main.toolAction(S("退货"))->trigger();
        QVERIFY(seen);
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("退货登记完毕！！") });
        QVERIFY(!shop.stored("202612120003", "发货完毕").toBool());

        MessageBox::clearShown();
        seen = false;
        onNextModal<Ttuikuan>([&](Ttuikuan *w) {
            seen = true;
            QCOMPARE(w->grid->rowCount(), 2);
            // Money goes back only once asked, with the amount; a stray Enter on the question keeps the payment.
            MessageBox::setNextAnswerByEnter();
            w->confirmButton->click();
            QVERIFY(w->isVisible());
            QVERIFY(shop.stored("202612120001", "交款完毕").toBool());
            w->confirmButton->click();
        });
        board->DBGridEh3->setCurrentRow(0);
        shop.contextEntry(board, "退款")->trigger();
        QVERIFY(seen);
        QCOMPARE(MessageBox::shownTexts(),
            QStringList({ S("确实要退款吗？\n退款金额：12.50 元"), S("确实要退款吗？\n退款金额：12.50 元"),
                S("退款登记完毕！！") }));
        QVERIFY(!shop.stored("202612120001", "交款完毕").toBool());

        shop.f.ctx->session.role = S("操作员");
        MessageBox::clearShown();
        board->DBGridEh3->setCurrentRow(0);
        main.toolAction(S("删除订货单"))->trigger();
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("只有管理员才可以删除订单！！") });
        QVERIFY(!QApplication::activeModalWidget());

        shop.f.ctx->session.role = S("管理员");
        MessageBox::clearShown();
        seen = false;
        onNextModal<Ttuidan>([&](Ttuidan *w) {
            seen = true;
            QCOMPARE(w->grid->rowCount(), 2);
            QCOMPARE(w->branch->text(), S("总部"));
            MessageBox::setNextAnswer(false);
            w->confirmButton->click();
            QVERIFY(w->isVisible());
            QVERIFY(shop.stored("202612120001", "单据编号").isValid());
            w->confirmButton->click();
        });
        board->DBGridEh3->setCurrentRow(0);
        main.menuAction(S("删除订单"))->trigger();
        QVERIFY(seen);
        QCOMPARE(MessageBox::shownTexts(),
            QStringList({ S("确实要删除此订货单吗？"), S("确实要删除此订货单吗？"), S("定单删除完毕！！"),
                S("“土豆”已不在菜品中，其数量1没有退回库存") }));
        QVERIFY(shop.stored("202612120001", "单据编号").isNull());
        QCOMPARE(shop.f.main().scalar(S("select 当前库存 from 菜单表 where 名称='白菜'")).toDouble(), 6.0);
        QCOMPARE(board->DBGridEh3->rowCount(), 2);
    }

    // The board's selection copied into the batch windows: the dispatched order named and left out, the ticks and
    // their figures, one worker for all, then the batch collection writing the order's total on every row.
    void batchDispatchAndCollectionFromTheSelection()
    {
        Shop shop;
        Tmain main(*shop.f.ctx, nullptr);
        main.show();
        Board *board = main.board();
        QCOMPARE(board->DBGridEh3->rowCount(), 3);
        board->DBGridEh3->view()->selectAll();

        MessageBox::clearShown();
        bool seen = false;
        onNextModal<TFfahuo_chengpi>([&](TFfahuo_chengpi *w) {
            seen = true;
            QCOMPARE(w->windowTitle(), S("成批发货"));
            QCOMPARE(w->grid->rowCount(), 2);
            QCOMPARE(w->statistics->text(), S("共0份订单，总金额：0元"));
            QVERIFY(!w->allTicked->isChecked());
            w->allTicked->click();
            QCOMPARE(w->statistics->text(), S("共2份订单，总金额：42.5元"));
            tick(w, 1, false);
            QCOMPARE(w->statistics->text(), S("共1份订单，总金额：12.5元"));
            tick(w, 1, true);
            QCOMPARE(w->tickedOrders(), QStringList({ S("202612120001"), S("202612120002") }));
            w->worker->setCurrentText(S("张三"));
            test::shot(w, S("tffahuo_chengpi"));
            w->actionButton->click();
            // The search runs again: nothing undispatched is left for today's delivery date.
            QCOMPARE(w->statistics->text(), S("共0份订单，总金额：0元"));
        });
        main.toolAction(S("成批发货"))->trigger();
        QVERIFY(seen);
        QCOMPARE(MessageBox::shownTexts(),
            QStringList({ S("202612120003已经发货，不能添加到成批发货内"), S("成批发货完毕") }));
        QVERIFY(shop.stored("202612120002", "发货完毕").toBool());
        QCOMPARE(shop.stored("202612120002", "配送工").toString(), S("张三"));

        // 0001 is paid elsewhere while the collection window is open: the batch passes over it and says so.
        board->DBGridEh3->view()->selectAll();
        MessageBox::clearShown();
        seen = false;
        onNextModal<TFshoukuan_chengpi>([&](TFshoukuan_chengpi *w) {
            seen = true;
            QCOMPARE(w->grid->rowCount(), 3);
            // Ticked with the mouse, as an operator does.
            w->show();
            QTableView *view = w->grid->view();
            for (int row = 0; row < 3; ++row) {
                const QRect cell = view->visualRect(view->model()->index(row, 0));
                const QPoint box(
                    cell.left() + view->style()->pixelMetric(QStyle::PM_IndicatorWidth) / 2 + 4, cell.center().y());
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box);
            }
            QCOMPARE(w->tickedOrders().size(), 3);
            QCOMPARE(w->statistics->text(), S("共3份订单，总金额：49.5元"));
            shop.f.main().exec(
                S("update 产品销售开票 set 交款完毕=:t where 单据编号='202612120001'"), { { S("t"), true } });
            w->actionButton->click();
        });
        main.toolAction(S("成批收款"))->trigger();
        QVERIFY(seen);
        QCOMPARE(MessageBox::shownTexts(),
            QStringList({ S("成批收款完毕"), S("以下订单没有收款：\n202612120001：已经收款完毕，不能再收款了") }));
        const Rows rows = shop.f.main().rows(S("select 实付货款 from 产品销售开票 where 单据编号='202612120002'"));
        QCOMPARE(rows.size(), size_t(3));
        for (const Row &r : rows)
            QCOMPARE(r.money(S("实付货款")), Money::fromUnits(300000));
        QVERIFY(shop.stored("202612120003", "交款完毕").toBool());
        const auto customer = shop.f.main().first(S("select 购物次数,可用积分 from 客户资料 where id=1"));
        // Collections leave the purchase count as the saves left it.
        QCOMPARE(customer->toInt(S("购物次数")), 1);
        QCOMPARE(customer->toDouble(S("可用积分")), 37.0);
        // No drawer for a batch.
        QFile device(shop.drawer);
        QVERIFY(device.open(QIODevice::ReadOnly));
        QVERIFY(device.readAll().isEmpty());
    }
};

QTEST_MAIN(FulfilmentWindowsTest)
#include "FulfilmentWindowsTest.moc"
