#include "orders/Txiaoshou2.h"

#include "app/Tmain.h"
#include "board/Board.h"
#include "calls/CallDesk.h"
#include "catalogue/CatalogueService.h"
#include "core/BusinessDate.h"
#include "core/TextHelpers.h"
#include "orders/OrderSaver.h"
#include "orders/TFdingdan_xiugai.h"
#include "support/OrderFixture.h"
#include "telephony/SimulatedBox.h"
#include "telephony/Telephone.h"
#include "ui/UiFixture.h"
#include "widgets/DataGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QtTest>

using namespace verdalo;
using verdalo::test::UiFixture;

namespace {

void seed(Db &db)
{
    CatalogueService svc(db);
    int n = 1;
    for (const auto &item : { std::pair { "白菜", "3" }, { "菠菜", "4" }, { "可乐", "5" } }) {
        Item i;
        i.name = S(item.first);
        i.category = S("蔬菜");
        Money::parse(QString::fromLatin1(item.second), &i.price);
        i.initials = S(item.first) == S("可乐") ? S("kl") : S("bc");
        i.stock = 10;
        i.sortNumber = n++;
        svc.saveItem(i, false);
    }
    db.exec(S("insert into 客户类型 (客户类型,折扣率) values ('会员',9.5),('普通',null)"));
    db.exec(S("insert into 区域 (区域) values ('城东'),('城西')"));
    db.exec(S("insert into 小区域 (区域,小区域) values ('城东','东门店')"));
    db.exec(
        S("insert into 客户资料 (客户姓名,联系电话,联系地址,客户类型,客户单位,客户地区,客户备注,购物次数,购物金额,"
          "可用积分,帐户余额,信用等级) values ('王先生','88880001,13912345678','人民路1号','会员','远航贸易','城东',"
          "'不要辣',12,356.5,0,20,'好'),('李女士','13700000000','解放路8号','普通','','城西','',0,0,0,0,''),"
          "('赵先生','0571-13700000000','解放路10号','普通','','城西','',1,8,0,5,'')"));
    db.exec(S("insert into 多个地址 (客户编号,客户地址) values ('1','远航贸易三楼')"));
    test::OrderRow o;
    o.number = S("202612100003");
    o.date = S("2026-12-10");
    o.time = S("11:32:00");
    o.item = S("白菜");
    o.quantity = 2;
    o.price = "3";
    o.total = "9";
    o.customer = S("王先生");
    o.phone = S("88880001,13912345678");
    test::addOrderRow(db, o);
    o.item = S("可乐");
    o.quantity = 1;
    o.price = "5";
    test::addOrderRow(db, o);
}

Txiaoshou2 *formOf(QWidget *w)
{
    return qobject_cast<Txiaoshou2 *>(w);
}

// A workstation logged in with the caller-ID box, its main window up and the box's lines polled.
void callerIdLogin(UiFixture &f)
{
    Session &s = f.ctx->session;
    s.loginMode = S("来电登陆");
    s.callerIdBoxType = S("二路");
    s.callerIdPort = 1;
    s.rights[1] = QString(13, QLatin1Char('1'));
    s.userName = S("admin");
    s.branch = Session::kHeadOffice;
    s.settings.values.insert(S("营业延长时间"), S("0"));
    s.settings.values.insert(S("计算精度"), S("角分"));
    s.settings.values.insert(S("开单后打印"), S("不打印"));
}

// The number rings on the box: the form that opens for it, once it has the keys.
Txiaoshou2 *ring(Tmain &main, const char *number)
{
    SimulatedBox *box = main.telephone().simulatedBox();
    if (!box || !box->ring(0, QByteArray(number)))
        return nullptr;
    QObject *opened = nullptr;
    if (!QTest::qWaitFor([&] { return (opened = main.calls().formFor(S(number))) != nullptr; }, 5000))
        return nullptr;
    auto *form = qobject_cast<Txiaoshou2 *>(opened);
    if (form && !QTest::qWaitForWindowActive(form))
        return nullptr;
    return form;
}

// Keys as the operator presses them, through the window system to whatever has the focus; the queued
// hand-overs between fields run after each.
void press(QWidget *window, const QList<QKeyCombination> &keys)
{
    for (const QKeyCombination k : keys) {
        QTest::keyClick(window->windowHandle(), k.key(), k.keyboardModifiers());
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
}

// The lines of the orders other than the seeded one: name|quantity|price|request, in their order.
QStringList newOrderLines(Db &db)
{
    QStringList out;
    for (const Row &r : db.rows(S("select * from 产品销售开票 where 单据编号<>'202612100003' order by id")))
        out << r.text(S("产品名称")) + QLatin1Char('|') + QString::number(r.toDouble(S("数量"))) + QLatin1Char('|')
                + shortMoney(r.money(S("单价"))) + QLatin1Char('|') + r.text(S("口味"));
    return out;
}

QStringList history(Db &local)
{
    QStringList out;
    for (const Row &r : local.rows(S("select * from 来电历史记录表 order by 编号")))
        out << r.text(S("电话号码")) + QLatin1Char('|') + r.text(S("客户编号")) + QLatin1Char('|')
                + r.text(S("处理结果"));
    return out;
}

} // namespace

class Txiaoshou2Test : public QObject
{
    Q_OBJECT

private slots:
    void callsOpenOneFormPerNumberAndRecordTheirOutcome()
    {
        UiFixture f;
        seed(f.main());
        f.ctx->session.userName = S("admin");
        f.ctx->session.settings.values.insert(S("计算精度"), S("角分"));
        f.ctx->session.settings.values.insert(S("营业延长时间"), S("0"));
        f.ctx->session.settings.commissionMode = S("菜品");
        f.ctx->session.settings.values.insert(S("默认送餐分钟"), S("45"));
        f.ctx->session.rights[1] = QString(13, QLatin1Char('1'));
        Tmain main(*f.ctx, nullptr);

        // Typed in the manual entry with a leading zero: the box and the form drop it.
        main.manualCaller()->setText(S("013912345678"));
        QTest::keyClick(main.manualCaller(), Qt::Key_Return);
        QCOMPARE(main.manualCaller()->text(), S("13912345678"));
        QCOMPARE(main.calls().forms().size(), 1);
        Txiaoshou2 *wang = formOf(qobject_cast<QWidget *>(main.calls().forms().at(0)));
        QVERIFY(wang);
        QVERIFY(wang->isWindow() && wang->isVisible() && !wang->isModal());
        QCOMPARE(wang->objectName(), S("a13912345678"));
        QCOMPARE(wang->windowTitle(), S("订货：13912345678"));
        // Filled from the record: the whole stored phone text, class discount, area's store, balance → account.
        QCOMPARE(wang->phone->text(), S("88880001,13912345678"));
        QCOMPARE(wang->name->text(), S("王先生"));
        QCOMPARE(wang->discount->text(), S("9.5"));
        QCOMPARE(wang->store->currentText(), S("东门店"));
        QCOMPARE(wang->payment->currentText(), S("帐户支付"));
        QCOMPARE(wang->address->count(), 2);
        QCOMPARE(wang->lastOrderGrid->rowCount(), 2);
        QCOMPARE(wang->sideTabs->currentIndex(), 1);
        QVERIFY(wang->credit->isVisibleTo(wang));
        // Delivery: the shop's usual 45 minutes from the call, then "1 小时 15 分钟后".
        const QDateTime usual = QDateTime(wang->deliveryDate->date(), wang->deliveryTime->time());
        QVERIFY(qAbs(QDateTime::currentDateTime().secsTo(usual) - 45 * 60) < 5);
        QCOMPARE(wang->minutes->currentText(), S("45"));
        wang->hours->setCurrentText(S("1"));
        wang->minutes->setCurrentText(S("15"));
        emit wang->minutes->activated(wang->minutes->currentIndex());
        QVERIFY(
            qAbs(QDateTime::currentDateTime().secsTo(QDateTime(wang->deliveryDate->date(), wang->deliveryTime->time()))
                - 75 * 60)
            < 5);
        // Enter from the payment through the delivery time to the worker.
        QWidget *at = wang->payment;
        for (QWidget *next :
            std::initializer_list<QWidget *> { wang->hours, wang->minutes, wang->deliveryTime, wang->worker }) {
            QTest::keyClick(at, Qt::Key_Return);
            QCOMPARE(wang->focusWidget(), next);
            at = next;
        }

        // A second number: a second, independent form with a cart of its own.
        QVERIFY(main.receiveCall(S("13700000000")));
        QCOMPARE(main.calls().forms().size(), 2);
        auto *li = formOf(main.calls().formFor(S("13700000000"))
                ? qobject_cast<QWidget *>(main.calls().formFor(S("13700000000")))
                : nullptr);
        QVERIFY(li && li != wang);
        QVERIFY(li->cartKey() != wang->cartKey());
        QCOMPARE(li->payment->currentText(), S("现金"));
        QCOMPARE(li->store->currentText(), S("总部"));
        // Two records hold that number: both are offered, the first is shown; picking the other fills its figures.
        QCOMPARE(li->matchesGrid->rowCount(), 2);
        QCOMPARE(li->sideTabs->currentIndex(), 0);
        li->pickMatch(1);
        QCOMPARE(li->name->text(), S("赵先生"));
        QCOMPARE(li->customerNumber->text(), S("3"));
        QCOMPARE(li->payment->currentText(), S("帐户支付"));
        li->pickMatch(0);
        QCOMPARE(li->payment->currentText(), S("现金"));
        QCOMPARE(history(f.local()), (QStringList { S("13912345678|1|直接关闭"), S("13700000000|2|直接关闭") }));

        // The first number again: its form, no new row. A number with letters: refused, nothing opened.
        MessageBox::clearShown();
        QCOMPARE(formOf(main.receiveCall(S("13912345678"))), wang);
        QVERIFY(!main.receiveCall(S("1391234abcd")));
        QCOMPARE(MessageBox::shownTexts().size(), 1);
        QCOMPARE(history(f.local()).size(), 2);

        // Each form's cart is its own.
        wang->pinyin->setText(S("kl"));
        QTest::keyClick(wang->pinyin, Qt::Key_Return);
        QTest::keyClick(wang->itemViews->currentWidget(), Qt::Key_Return);
        QCOMPARE(wang->cartGrid->rowCount(), 1);
        QCOMPARE(li->cartGrid->rowCount(), 0);
        wang->resize(1280, 800);
        QTest::qWait(20);
        test::shot(wang, S("txiaoshou2"));
        wang->tabs->setCurrentIndex(1);
        QCOMPARE(wang->historyGrid->rowCount(), 2);
        wang->tabs->setCurrentIndex(0);

        // F1 saves, the form closes itself and the row reads "订货"; the other closes unsaved.
        QPointer<Txiaoshou2> saved(wang);
        QTest::keyClick(wang, Qt::Key_F1);
        QCOMPARE(MessageBox::shownTexts().last(), S("订单录入完毕！！"));
        QTest::qWait(20);
        QVERIFY(saved.isNull());
        QCOMPARE(f.main()
                     .scalar(S("select count(*) from 产品销售开票 where 产品名称='可乐' and 交款完毕=:t"),
                         { { S("t"), true } })
                     .toInt(),
            1);
        QPointer<Txiaoshou2> other(li);
        QTest::keyClick(li, Qt::Key_Escape);
        QTest::qWait(20);
        QVERIFY(other.isNull());
        QCOMPARE(history(f.local()), (QStringList { S("13912345678|1|订货"), S("13700000000|2|直接关闭") }));
        QVERIFY(main.calls().forms().isEmpty());
        QCOMPARE(f.local().scalar(S("select count(*) from 销售临时表")).toInt(), 0);

        // Closed: the number opens a new form and writes a new row.
        QVERIFY(main.receiveCall(S("13700000000")));
        QCOMPARE(history(f.local()).size(), 3);
    }

    // A new address typed for a known caller, then a look at the history tab before F1: the customer's record
    // takes the new address all the same.
    void addressChangeKeptWhenSavedFromTheHistoryTab()
    {
        UiFixture f;
        seed(f.main());
        f.ctx->session.settings.values.insert(S("营业延长时间"), S("0"));
        Tmain main(*f.ctx, nullptr);
        Txiaoshou2 *wang = formOf(main.receiveCall(S("13912345678")));
        QVERIFY(wang);
        wang->address->lineEdit()->selectAll();
        wang->address->lineEdit()->insert(S("和平路5号"));
        QVERIFY(wang->addressChanged->isVisibleTo(wang));
        QVERIFY(wang->changeDefault->isChecked());
        wang->pinyin->setText(S("kl"));
        QTest::keyClick(wang->pinyin, Qt::Key_Return);
        QTest::keyClick(wang->itemViews->currentWidget(), Qt::Key_Return);
        QCOMPARE(wang->cartGrid->rowCount(), 1);
        wang->tabs->setCurrentIndex(1);
        QTest::keyClick(wang, Qt::Key_F1);
        QCOMPARE(MessageBox::shownTexts().last(), S("订单录入完毕！！"));
        QCOMPARE(f.main().scalar(S("select 联系地址 from 客户资料 where id=1")).toString(), S("和平路5号"));
        QCOMPARE(f.main()
                     .scalar(S("select 地址 from 产品销售开票 where 产品名称='可乐' and 单据编号<>'202612100003'"))
                     .toString(),
            S("和平路5号"));
    }

    // A call form starts where the operator types first, and the keyboard takes the order from there: Enter goes
    // on from the address through the order to the items, F2 is the pinyin box from anywhere, and after a
    // quantity Enter goes back to the pinyin box.
    void theCallFormStartsWhereTheOperatorTypesFirst()
    {
        UiFixture f;
        seed(f.main());
        f.ctx->session.settings.values.insert(S("计算精度"), S("角分"));
        f.ctx->session.rights[1] = QString(13, QLatin1Char('1'));
        Tmain main(*f.ctx, nullptr);
        const auto settle = [] {
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
        };

        // A known caller: the items.
        Txiaoshou2 *wang = formOf(main.receiveCall(S("13912345678")));
        QVERIFY(wang);
        QVERIFY(QTest::qWaitForWindowActive(wang));
        QCOMPARE(QApplication::focusWidget(), wang->pinyin);
        QTest::keyClicks(wang->pinyin, S("kl"));
        QTest::keyClick(wang->pinyin, Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(wang->cartGrid->rowCount(), 1);
        QTest::keyClicks(QApplication::focusWidget(), S("3"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        settle();
        QCOMPARE(QApplication::focusWidget(), wang->pinyin);
        QTest::keyClicks(QApplication::focusWidget(), S("bc"));
        QCOMPARE(wang->pinyin->text(), S("bc"));
        QCOMPARE(wang->cartGrid->view()->model()->index(0, 3).data().toString(), S("5.00"));
        QCOMPARE(wang->cartGrid->view()->model()->index(0, 2).data().toString(), S("3"));
        // F2 from the cart and from a customer field.
        for (QWidget *from : { static_cast<QWidget *>(wang->cartGrid->view()), static_cast<QWidget *>(wang->name) }) {
            from->setFocus();
            QTest::keyClick(from, Qt::Key_F2);
            QCOMPARE(QApplication::focusWidget(), wang->pinyin);
        }
        MessageBox::setNextAnswer(true);
        wang->close();
        settle();

        // A new caller: the name; Enter from there to the items without a Tab.
        Txiaoshou2 *newer = formOf(main.receiveCall(S("13600000000")));
        QVERIFY(newer);
        QVERIFY(QTest::qWaitForWindowActive(newer));
        QCOMPARE(QApplication::focusWidget(), newer->name);
        const QList<QWidget *> path { newer->company, newer->address, newer->customerNote, newer->deliveryNote,
            newer->payment, newer->hours, newer->minutes, newer->deliveryTime, newer->worker, newer->pinyin };
        for (QWidget *next : path) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QWidget *focus = QApplication::focusWidget();
            QVERIFY2(focus == next || next->isAncestorOf(focus),
                qPrintable(QStringLiteral("%1 instead of %2 (step %3)")
                               .arg(QString::fromLatin1(focus ? focus->metaObject()->className() : "none"))
                               .arg(QString::fromLatin1(next->metaObject()->className()))
                               .arg(path.indexOf(next))));
        }
        MessageBox::setNextAnswer(true);
        newer->close();
    }

    // A regular rings: F3 puts the last order in the cart at today's prices and rules, F1 saves it. Since the last
    // order 白菜 became dearer, the caller's class got a special price on 可乐, and 菠菜 left the catalogue: it is
    // named once and left out. The delivery time and payment stay as the form set them.
    void aRegularsLastOrderAgainByTheRepeatKey()
    {
        UiFixture f;
        seed(f.main());
        callerIdLogin(f);
        test::OrderRow o;
        o.number = S("202612100003");
        o.date = S("2026-12-10");
        o.item = S("菠菜");
        o.price = "4";
        o.phone = S("88880001,13912345678");
        test::addOrderRow(f.main(), o);
        f.main().exec(S("update 产品销售开票 set 口味='少辣' where 产品名称='白菜'"));
        CatalogueService catalogue(f.main());
        f.main().exec(S("update 菜单表 set 单价=3.5 where 名称='白菜'"));
        catalogue.setSpecialPrice(S("会员"), S("可乐"), Money::fromUnits(45000));
        catalogue.deleteItem(f.main().scalar(S("select id from 菜单表 where 名称='菠菜'")).toLongLong(), false);
        Tmain main(*f.ctx, nullptr);
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));

        Txiaoshou2 *form = ring(main, "13912345678");
        QVERIFY(form);
        QCOMPARE(QApplication::focusWidget(), form->pinyin);
        QVERIFY(form->repeatButton->isEnabled() && form->repeatButton->isVisible());
        const QString payment = form->payment->currentText();
        const QDateTime delivery(form->deliveryDate->date(), form->deliveryTime->time());
        MessageBox::clearShown();
        press(form, { Qt::Key_F3 });
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("上次订单中：\n已不在菜单中，未加入：菠菜") });
        QCOMPARE(form->cartGrid->rowCount(), 2);
        QCOMPARE(form->discounted->text(), S("10.93")); // (2 × 3.5 + 4.5) × 0.95
        QCOMPARE(form->payment->currentText(), payment);
        QCOMPARE(QDateTime(form->deliveryDate->date(), form->deliveryTime->time()), delivery);
        // The first line's quantity is under the cursor, to change as usual.
        QCOMPARE(QApplication::focusWidget(), form->cartGrid->view());
        QCOMPARE(form->cartGrid->view()->currentIndex().column(), 2);

        // A second F3 would double the order: it asks, and "取消" adds nothing.
        MessageBox::setNextAnswer(false);
        press(form, { Qt::Key_F3 });
        QCOMPARE(form->cartGrid->rowCount(), 2);

        QPointer<Txiaoshou2> open(form);
        MessageBox::clearShown();
        press(form, { Qt::Key_F1 });
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("订单录入完毕！！") });
        QTRY_VERIFY(open.isNull());
        QCOMPARE(newOrderLines(f.main()), (QStringList { S("白菜|2|3.5|少辣"), S("可乐|1|4.5|") }));
        QCOMPARE(
            f.main().scalar(S("select distinct 收款方式 from 产品销售开票 where 单据编号<>'202612100003'")).toString(),
            payment);
    }

    // The keys of a regular's call, ring to saved order, for the same two items as last time: picked by pinyin as
    // before, then by the repeat key. Both save the same order.
    void theSameOrderInFewerKeys()
    {
        UiFixture f;
        seed(f.main());
        callerIdLogin(f);
        // Enough on the account for both orders.
        f.main().exec(S("update 客户资料 set 帐户余额=100 where id=1"));
        Tmain main(*f.ctx, nullptr);
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        // Each journey ends with the Enter that closes "订单录入完毕！！".
        const QList<QKeyCombination> byPinyin { Qt::Key_B, Qt::Key_C, Qt::Key_Return, Qt::Key_Return, Qt::Key_2,
            Qt::Key_Return, Qt::Key_K, Qt::Key_L, Qt::Key_Return, Qt::Key_Return, Qt::Key_F1, Qt::Key_Return };
        const QList<QKeyCombination> byRepeat { Qt::Key_F3, Qt::Key_F1, Qt::Key_Return };
        QStringList saved;
        for (const QList<QKeyCombination> &journey : { byPinyin, byRepeat }) {
            Txiaoshou2 *form = ring(main, "13912345678");
            QVERIFY(form);
            QPointer<Txiaoshou2> open(form);
            // The message box answers by itself here; its Enter is counted, not sent.
            press(form, journey.mid(0, journey.size() - 1));
            QTRY_VERIFY(open.isNull());
            const QStringList lines = newOrderLines(f.main());
            saved << lines.mid(lines.size() - 2).join(QLatin1Char(','));
        }
        QCOMPARE(saved.at(0), S("白菜|2|3|,可乐|1|5|"));
        QCOMPARE(saved.at(1), saved.at(0));
        qInfo("keys from the ring to the saved order: %lld by pinyin, %lld by the repeat key",
            qlonglong(byPinyin.size()), qlonglong(byRepeat.size()));
    }

    // The caller's usual items above the items, each under Alt and its figure: added as a pick from the list is,
    // from wherever the operator is typing, without typing the figure there. A new caller has none, and the
    // repeat key does nothing for them.
    void aUsualItemGoesInByItsNumberKey()
    {
        UiFixture f;
        seed(f.main());
        callerIdLogin(f);
        const QDate today = QDate::currentDate();
        int n = 0;
        for (const auto &[daysAgo, item] :
            { std::pair { 5, "可乐" }, { 4, "可乐" }, { 4, "菠菜" }, { 3, "可乐" }, { 3, "菠菜" } }) {
            test::OrderRow o;
            o.number = QStringLiteral("2026120%1").arg(daysAgo) + QString::number(++n);
            o.date = dateText(today.addDays(-daysAgo));
            o.item = S(item);
            test::addOrderRow(f.main(), o);
        }
        Tmain main(*f.ctx, nullptr);
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));

        Txiaoshou2 *form = ring(main, "13912345678");
        QVERIFY(form);
        QVERIFY(form->usualButtons.at(0)->isVisible());
        QCOMPARE(form->usualButtons.at(0)->text(), S("1 可乐"));
        QCOMPARE(form->usualButtons.at(1)->text(), S("2 菠菜"));
        press(form, { Qt::Key_K, Qt::ALT | Qt::Key_2 });
        QCOMPARE(form->pinyin->text(), S("k"));
        QCOMPARE(form->cartGrid->rowCount(), 1);
        QCOMPARE(form->cartGrid->value(0, S("产品名称")).toString(), S("菠菜"));
        QCOMPARE(form->cartGrid->value(0, S("单价")).toDouble(), 4.0);
        // From the cart as well; a figure with no item behind it adds nothing.
        QCOMPARE(QApplication::focusWidget(), form->cartGrid->view());
        press(form, { Qt::ALT | Qt::Key_1, Qt::ALT | Qt::Key_9 });
        QCOMPARE(form->cartGrid->rowCount(), 2);
        QCOMPARE(form->cartGrid->value(1, S("产品名称")).toString(), S("可乐"));
        MessageBox::setNextAnswer(true);
        form->close();

        Txiaoshou2 *newer = ring(main, "13600000000");
        QVERIFY(newer);
        for (QAbstractButton *b : std::as_const(newer->usualButtons))
            QVERIFY(!b->isVisible());
        QVERIFY(newer->usualNote->isVisible());
        QVERIFY(!newer->repeatButton->isEnabled());
        press(newer, { Qt::Key_F3, Qt::ALT | Qt::Key_1 });
        QCOMPARE(newer->cartGrid->rowCount(), 0);
        QCOMPARE(newer->name->text(), QString());
        newer->resize(1280, 800);
        test::shot(newer, S("txiaoshou2_new_caller"));
        MessageBox::setNextAnswer(true);
        newer->close();
    }

    void modificationReplacesTheOrderOrOpensReadOnly()
    {
        UiFixture f;
        seed(f.main());
        f.ctx->session.settings.values.insert(S("计算精度"), S("角分"));
        f.ctx->session.settings.values.insert(S("营业延长时间"), S("0"));
        // An order of 白菜×2 and 可乐×1 at 11:30, discounted to 9 (the stored total says 10).
        OrderForm o;
        o.customerNumber = S("1");
        o.phone = S("88880001,13912345678");
        o.name = S("王先生");
        o.area = S("城东");
        o.store = S("东门店");
        o.discountText = S("9");
        o.discountedText = S("10");
        o.deliveryDate = S("2026-12-12");
        o.deliveryTime = S("12:00:00");
        std::vector<CartLine> lines(2);
        lines[0].name = S("白菜");
        lines[0].quantity = 2;
        lines[0].price = Money::fromUnits(30000);
        lines[0].amount = Money::fromUnits(60000);
        lines[1].name = S("可乐");
        lines[1].quantity = 1;
        lines[1].price = lines[1].amount = Money::fromUnits(50000);
        FixedClock clock(QDateTime(QDate(2026, 12, 12), QTime(11, 30)));
        const SaveResult saved = OrderSaver(f.main(), SaveSettings {}, clock).save(o, lines, {});
        QVERIFY2(saved.saved, qPrintable(saved.message));
        const auto stock = [&](const char *item) {
            return f.main().scalar(S("select 当前库存 from 菜单表 where 名称=:n"), { { S("n"), S(item) } }).toDouble();
        };
        QCOMPARE(stock("白菜"), 8.0);

        {
            TFdingdan_xiugai w(*f.ctx);
            QVERIFY(w.openOrder(saved.orderNumber));
            QVERIFY(!w.readOnly());
            QCOMPARE(w.orderNumber->text(), saved.orderNumber);
            QCOMPARE(w.cartGrid->rowCount(), 2);
            QCOMPARE(w.discounted->text(), S("9.90")); // recomputed from the cart: 11 × 0.9
            QCOMPARE(w.store->currentText(), S("东门店"));
            // Changing a stored order offers no last order or usual items, and F3 adds nothing.
            QVERIFY(!w.repeatButton->isVisibleTo(&w));
            QTest::keyClick(&w, Qt::Key_F3);
            QCOMPARE(w.cartGrid->rowCount(), 2);
            w.resize(1280, 800);
            w.show();
            test::shot(&w, S("tfdingdan_xiugai"));
            // The 可乐 line removed and saved under the same number: only its stock comes back.
            for (int row = 0; row < w.cartGrid->rowCount(); ++row) {
                if (w.cartGrid->value(row, S("产品名称")).toString() == S("可乐"))
                    w.cartGrid->setCurrentRow(row);
            }
            w.removeLine();
            QCOMPARE(w.cartGrid->rowCount(), 1);
            // No in-category pinyin box here, and an item out of stock is added without the stock question.
            QVERIFY(!w.categoryPinyin->isVisible());
            f.ctx->session.settings.values.insert(S("负库存开单提示"), S("是"));
            MessageBox::clearShown();
            for (int i = 0; i < w.itemIcons->count(); ++i) {
                if (w.itemIcons->item(i)->text().startsWith(S("菠菜")))
                    w.itemIcons->setCurrentRow(i);
            }
            w.itemIcons->item(w.itemIcons->currentRow())->setData(Qt::UserRole + 1, 0.0);
            w.addSelectedItem();
            QCOMPARE(w.cartGrid->rowCount(), 2);
            QVERIFY(MessageBox::shownTexts().isEmpty());
            w.cartGrid->setCurrentRow(1);
            w.removeLine();
            QCOMPARE(w.cartGrid->rowCount(), 1);
            // Without the right nothing changes.
            QTest::keyClick(&w, Qt::Key_F1);
            QCOMPARE(MessageBox::shownTexts().last(), S("您没有修改订单的权限"));
            QCOMPARE(
                f.main()
                    .scalar(S("select count(*) from 产品销售开票 where 单据编号=:n"), { { S("n"), saved.orderNumber } })
                    .toInt(),
                2);
            for (QString &r : f.ctx->session.rights)
                r = QString(20, QLatin1Char('1'));
            QTest::keyClick(&w, Qt::Key_F1);
            QCOMPARE(w.result(), int(QDialog::Accepted));
        }
        QCOMPARE(stock("白菜"), 8.0);
        QCOMPARE(stock("可乐"), 10.0);
        QCOMPARE(f.main()
                     .scalar(S("select count(*) from 产品销售开票 where 单据编号=:n and 时间='11:30:00'"),
                         { { S("n"), saved.orderNumber } })
                     .toInt(),
            1);

        // Dispatched since: the form says so and opens read only.
        f.main().exec(S("update 产品销售开票 set 发货完毕=:t"), { { S("t"), true } });
        MessageBox::clearShown();
        TFdingdan_xiugai w(*f.ctx);
        QVERIFY(w.openOrder(saved.orderNumber));
        QVERIFY(w.readOnly());
        QVERIFY(!w.saveButton->isEnabled());
        QCOMPARE(MessageBox::shownTexts(),
            QStringList { S("该定单已经发货完毕，无法修改该定单内容，如果想修改内容，请另外开单！！") });
    }

    // A worker not (or no longer) in the staff list stays the order's worker; the store's items are listed in
    // branch stock mode; a mistyped phone is corrected, Enter in it moving on without looking anybody up.
    void modificationKeepsTheWorkerListsBranchItemsAndCorrectsThePhone()
    {
        UiFixture f;
        seed(f.main());
        auto &v = f.ctx->session.settings.values;
        v.insert(S("库存显示"), S("分店"));
        v.insert(S("计算精度"), S("角分"));
        v.insert(S("开单后打印"), S("不打印"));
        for (QString &r : f.ctx->session.rights)
            r = QString(20, QLatin1Char('1'));
        f.main().exec(S(
            "insert into 分店库存明细表 (网点名称,项目名称,当前库存) values ('东门店','菠菜',6),('东门店','可乐',4)"));
        test::OrderRow o;
        o.number = S("202612120001");
        o.date = S("2026-12-12");
        o.branch = S("东门店");
        o.phone = S("1391234567"); // a digit short
        test::addOrderRow(f.main(), o); // worker 张三, whom the staff list does not hold
        TFdingdan_xiugai w(*f.ctx);
        QVERIFY(w.openOrder(o.number));
        QCOMPARE(w.worker->currentText(), S("张三"));
        QCOMPARE(w.store->currentText(), S("东门店"));
        QCOMPARE(w.itemIcons->count(), 2);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.phone->setFocus();
        w.phone->selectAll();
        QTest::keyClicks(w.phone, S("13912345678"));
        QTest::keyClick(w.phone, Qt::Key_Return);
        QCOMPARE(w.phone->text(), S("13912345678"));
        QCOMPARE(QApplication::focusWidget(), w.name);
        MessageBox::clearShown();
        QTest::keyClick(&w, Qt::Key_F1);
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("订单修改完毕！！") });
        QCOMPARE(w.result(), int(QDialog::Accepted));
        const auto row = f.main().first(S("select * from 产品销售开票 where 单据编号='202612120001'"));
        QVERIFY(row);
        QCOMPARE(row->text(S("配送工")), S("张三"));
        QCOMPARE(row->text(S("电话")), S("13912345678"));
    }

    void boardDoubleClickOpensTheOrderReadOnlyOnceDispatched()
    {
        UiFixture f;
        seed(f.main());
        f.ctx->session.settings.commissionMode = S("次数");
        test::OrderRow o;
        o.number = S("202612120001");
        o.date = dateText(businessDate(QDateTime::currentDateTime(), S("0")));
        o.dispatched = true;
        test::addOrderRow(f.main(), o);
        Board board(*f.ctx);
        board.prepare({ S("总部") });
        QVERIFY(board.shuaxinmain());
        QCOMPARE(board.DBGridEh3->rowCount(), 1);
        MessageBox::clearShown();
        QString opened;
        QTimer::singleShot(0, [&opened] {
            if (auto *w = qobject_cast<TFdingdan_xiugai *>(QApplication::activeModalWidget())) {
                opened = w->windowTitle() + (w->readOnly() ? S("/只读") : QString()) + w->orderNumber->text();
                w->reject();
            }
        });
        board.DBGridEh3->setCurrentRow(0);
        emit board.DBGridEh3->view()->doubleClicked(board.DBGridEh3->view()->model()->index(0, 0));
        QCOMPARE(opened, S("订单修改/只读202612120001"));
        QCOMPARE(MessageBox::shownTexts(),
            QStringList { S("该定单已经发货完毕，无法修改该定单内容，如果想修改内容，请另外开单！！") });
    }
};

QTEST_MAIN(Txiaoshou2Test)
#include "Txiaoshou2Test.moc"
