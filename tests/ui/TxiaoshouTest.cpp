#include "orders/Txiaoshou.h"

#include "catalogue/CatalogueService.h"
#include "core/BusinessDate.h"
#include "printing/ReceiptPrinter.h"
#include "support/OrderFixture.h"
#include "ui/UiFixture.h"
#include "widgets/DataGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>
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
        i.name = QString::fromUtf8(item.first);
        i.category = QStringLiteral("蔬菜");
        Money::parse(QString::fromLatin1(item.second), &i.price);
        i.initials
            = QString::fromUtf8(item.first) == QStringLiteral("可乐") ? QStringLiteral("kl") : QStringLiteral("bc");
        i.stock = 10;
        i.sortNumber = n++;
        svc.saveItem(i, false);
    }
    db.exec(QStringLiteral("insert into 客户资料 (客户姓名, 联系电话, 联系地址, 客户类型, 客户地区, 购物次数, "
                           "购物金额, 可用积分, 帐户余额, 信用等级) "
                           "values ('王先生', '0571,13800138000', '人民路1号', '普通', '城东', 0, 0, 0, 0, '好')"));
}

// Puts the first item matching `initials` into the cart by keyboard, as an operator does.
void addByPinyin(Txiaoshou &w, const QString &initials)
{
    w.pinyin->clear();
    QTest::keyClicks(w.pinyin, initials);
    QTest::keyClick(w.pinyin, Qt::Key_Return);
    QTest::keyClick(w.itemViews->currentWidget(), Qt::Key_Return);
}

// Opens the in-place editor of a cart cell and types into it as the operator would; returns the editor.
QLineEdit *typeIntoCell(Txiaoshou &w, int row, int column, const QString &text)
{
    QTableView *view = w.cartGrid->view();
    const QModelIndex at = view->model()->index(row, column);
    view->setFocus();
    view->setCurrentIndex(at);
    view->edit(at);
    auto *editor = qobject_cast<QLineEdit *>(view->indexWidget(at));
    if (!editor)
        return nullptr;
    editor->selectAll();
    // Keystrokes for plain figures; Chinese comes whole from the input method.
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        QTest::keyClicks(editor, text);
    else
        editor->insert(text);
    return editor;
}

QString cell(Txiaoshou &w, int row, int column)
{
    return w.cartGrid->view()->model()->index(row, column).data().toString();
}

// The focus is on `w` or inside it (an editable drop-down's line editor).
bool focusIn(QWidget *w)
{
    QWidget *focus = QApplication::focusWidget();
    return focus && (focus == w || w->isAncestorOf(focus));
}

// Lets the queued hand-over of an edit run.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}
} // namespace

// Records what would have been printed.
class RecordingTarget : public PrintTarget
{
public:
    void output(const PrintJob &job, const std::function<void(QPrinter *)> &) override { jobs.push_back(job); }
    std::vector<PrintJob> jobs;
};

class TxiaoshouTest : public QObject
{
    Q_OBJECT

private slots:
    // The manual form: once the phone finds a customer, F3 takes the last order and Alt with a figure a usual
    // item; the next order starts without them.
    void aFoundCustomersLastOrderAndUsualItemsByKey()
    {
        UiFixture f;
        seed(f.main());
        auto &v = f.ctx->session.settings.values;
        v.insert(QStringLiteral("计算精度"), QStringLiteral("角分"));
        v.insert(QStringLiteral("营业延长时间"), QStringLiteral("0"));
        v.insert(QStringLiteral("开单后打印"), QStringLiteral("不打印"));
        f.ctx->session.rights[1] = QString(13, QLatin1Char('1'));
        const QDate today = QDate::currentDate();
        for (const auto &[number, item, daysAgo] : { std::tuple { "M0", "白菜", 3 }, { "M1", "可乐", 2 } }) {
            test::OrderRow o;
            o.number = QString::fromLatin1(number);
            o.date = dateText(today.addDays(-daysAgo));
            o.item = QString::fromUtf8(item);
            o.quantity = 2;
            test::addOrderRow(f.main(), o);
        }
        Txiaoshou w(*f.ctx);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QVERIFY(!w.repeatButton->isEnabled());
        QTest::keyClicks(w.phone, QStringLiteral("13800138000"));
        QTest::keyClick(w.phone, Qt::Key_Return);
        QVERIFY(w.repeatButton->isEnabled());
        QCOMPARE(w.usualButtons.at(0)->text(), QStringLiteral("1 可乐"));
        QCOMPARE(w.usualButtons.at(1)->text(), QStringLiteral("2 白菜"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
        QCOMPARE(w.cartGrid->rowCount(), 1);
        QCOMPARE(cell(w, 0, 0), QStringLiteral("可乐"));
        QCOMPARE(cell(w, 0, 2), QStringLiteral("2"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_2, Qt::AltModifier);
        QCOMPARE(w.cartGrid->rowCount(), 2);
        QCOMPARE(cell(w, 1, 0), QStringLiteral("白菜"));
        MessageBox::clearShown();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        QCOMPARE(MessageBox::shownTexts(), QStringList { QStringLiteral("订单录入完毕！！") });
        QCOMPARE(f.main()
                     .scalar(QStringLiteral("select count(*) from 产品销售开票 where 单据编号 not in ('M0','M1')"))
                     .toInt(),
            2);
        QVERIFY(!w.repeatButton->isEnabled());
        QVERIFY(!w.usualButtons.at(0)->isVisible());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
        QCOMPARE(w.cartGrid->rowCount(), 0);
    }

    void takesOrdersOneAfterAnother()
    {
        UiFixture f;
        seed(f.main());
        f.ctx->session.settings.values.insert(QStringLiteral("计算精度"), QStringLiteral("角分"));
        f.ctx->session.settings.values.insert(QStringLiteral("营业延长时间"), QStringLiteral("0"));
        f.ctx->session.settings.commissionMode = QStringLiteral("菜品");
        f.ctx->session.rights[1] = QString(13, QLatin1Char('1'));
        f.ctx->session.settings.values.insert(QStringLiteral("开单后打印"), QStringLiteral("直接打印"));
        RecordingTarget printed;
        f.ctx->printTarget = &printed;
        Txiaoshou w(*f.ctx);
        w.show();
        QStringList numbers;
        connect(&w, &Txiaoshou::orderSaved, this, [&numbers](const QString &n) { numbers.append(n); });

        for (int order = 0; order < 3; ++order) {
            QVERIFY(w.cartGrid->rowCount() == 0);
            QTest::keyClicks(w.phone, QStringLiteral("13800138000"));
            QTest::keyClick(w.phone, Qt::Key_Return);
            QCOMPARE(w.name->text(), QStringLiteral("王先生"));
            QCOMPARE(w.phone->text(), QStringLiteral("0571,13800138000"));
            QCOMPARE(w.store->currentText(), QStringLiteral("总部"));

            // Pick by pinyin: two items match "bc"; Enter takes the first into the cart.
            w.pinyin->clear();
            QTest::keyClicks(w.pinyin, QStringLiteral("bc"));
            QCOMPARE(w.itemIcons->count(), 2);
            // The list view shows the same items once the operator switches to it.
            w.setItemView(false);
            QCOMPARE(w.itemList->topLevelItemCount(), 2);
            w.setItemView(true);
            QTest::keyClick(w.pinyin, Qt::Key_Return);
            QTest::keyClick(w.itemIcons, Qt::Key_Return);
            QCOMPARE(w.cartGrid->rowCount(), 1);
            // Quantity 3 typed in the grid.
            w.cartGrid->view()->model()->setData(w.cartGrid->view()->model()->index(0, 2), QStringLiteral("3"));
            w.cartGrid->commitPendingRow();
            QTest::qWait(20);
            QCOMPARE(w.discounted->text(), QStringLiteral("9.00"));
            if (order == 0)
                test::shot(&w, QStringLiteral("txiaoshou"));
            QTest::keyClick(&w, Qt::Key_F1);
            QCOMPARE(MessageBox::shownTexts().last(), QStringLiteral("订单录入完毕！！"));
        }
        QCOMPARE(printed.jobs.size(), size_t(3)); // one receipt per order, straight to the printer
        QCOMPARE(printed.jobs[0].layout, Layout::Ordinary);
        QVERIFY(!printed.jobs[0].preview);
        const QString day = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
        const QDate business = businessDate(QDateTime::currentDateTime(), QStringLiteral("0"));
        const QString prefix = business.toString(QStringLiteral("yyyyMMdd"));
        Q_UNUSED(day)
        QCOMPARE(numbers,
            (QStringList {
                prefix + QStringLiteral("0001"), prefix + QStringLiteral("0002"), prefix + QStringLiteral("0003") }));
        QCOMPARE(f.main().scalar(QStringLiteral("select count(*) from 产品销售开票")).toInt(), 3);
        QCOMPARE(f.main().scalar(QStringLiteral("select 电话 from 产品销售开票 order by id limit 1")).toString(),
            QStringLiteral("0571,13800138000"));
        QCOMPARE(f.main().scalar(QStringLiteral("select 购物次数 from 客户资料")).toInt(), 3);
        QCOMPARE(f.main().scalar(QStringLiteral("select 当前库存 from 菜单表 where 名称='白菜'")).toDouble(), 1.0);
        QCOMPARE(f.local().scalar(QStringLiteral("select count(*) from 销售临时表")).toInt(), 0);
    }

    void mergeQuestionWaitsForItsAnswer()
    {
        UiFixture f;
        seed(f.main());
        Txiaoshou w(*f.ctx);
        w.show();
        // A new phone, but the name and address of a known customer.
        w.phone->setText(QStringLiteral("13911112222"));
        w.name->setText(QStringLiteral("王先生"));
        w.address->setEditText(QStringLiteral("人民路1号"));
        QTest::keyClicks(w.pinyin, QStringLiteral("kl"));
        QTest::keyClick(w.pinyin, Qt::Key_Return);
        QTest::keyClick(w.itemIcons, Qt::Key_Return);
        QPushButton *merge = nullptr;
        for (QPushButton *b : w.mergePanel->findChildren<QPushButton *>()) {
            if (b->text() == QStringLiteral("合并客户资料"))
                merge = b;
        }
        QVERIFY(merge);
        bool panelShown = false;
        QTimer::singleShot(100, merge, [&] {
            panelShown = w.mergePanel->isVisible() && !w.saveButton->isEnabled();
            merge->click();
        });
        w.save();
        QVERIFY(panelShown);
        QVERIFY(!w.mergePanel->isVisible());
        QCOMPARE(MessageBox::shownTexts().last(), QStringLiteral("订单录入完毕！！"));
        QCOMPARE(f.main().scalar(QStringLiteral("select count(*) from 客户资料")).toInt(), 1);
        QCOMPARE(f.main().scalar(QStringLiteral("select 联系电话 from 客户资料")).toString(),
            QStringLiteral("0571,13800138000,13911112222"));
    }

    void refusesBadInputAndCopiesTheUndiscountedTotal()
    {
        UiFixture f;
        seed(f.main());
        f.ctx->session.settings.values.insert(QStringLiteral("计算精度"), QStringLiteral("角分"));
        f.ctx->session.rights[1] = QString(13, QLatin1Char('1'));
        Txiaoshou w(*f.ctx);
        w.show();
        QTest::keyClick(&w, Qt::Key_F1);
        QCOMPARE(MessageBox::shownTexts().last(), QStringLiteral("购物车不能空！！"));
        QTest::keyClicks(w.pinyin, QStringLiteral("kl"));
        QTest::keyClick(w.pinyin, Qt::Key_Return);
        QTest::keyClick(w.itemIcons, Qt::Key_Return);
        QTest::keyClick(&w, Qt::Key_F1);
        QCOMPARE(MessageBox::shownTexts().last(), QStringLiteral("客户电话不能空！！"));

        // A discount that is not a number: the previous total stays and nothing is saved.
        w.phone->setText(QStringLiteral("139"));
        w.discount->clear();
        QTest::keyClicks(w.discount, QStringLiteral("8"));
        QCOMPARE(w.discounted->text(), QStringLiteral("4.00"));
        w.discount->setText(QStringLiteral("八折"));
        w.save();
        QVERIFY(MessageBox::shownTexts().last().contains(QStringLiteral("折扣")));
        QCOMPARE(w.discounted->text(), QStringLiteral("4.00"));
        QCOMPARE(f.main().scalar(QStringLiteral("select count(*) from 产品销售开票")).toInt(), 0);
        QVERIFY(w.saveButton->isEnabled());

        // Text typed as a quantity is refused.
        w.cartGrid->view()->model()->setData(w.cartGrid->view()->model()->index(0, 2), QStringLiteral("三"));
        w.cartGrid->commitPendingRow();
        QCOMPARE(MessageBox::shownTexts().last(), QStringLiteral("数量必须是数字！！"));

        w.discount->setText(QStringLiteral("8"));
        w.name->setText(QStringLiteral("李四"));
        w.copyToClipboard();
        QCOMPARE(MessageBox::shownTexts().last(), QStringLiteral("复制成功"));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("李四/139/[可乐1份]总计:5元"));

        // The item list view is remembered in cysz.ini.
        w.setItemView(false);
        QCOMPARE(w.itemViews->currentIndex(), 1);
        QCOMPARE(f.ctx->session.settings.value(QStringLiteral("图标显示")), QStringLiteral("列表"));
    }

    // After a save that keeps the form open, and after closing and reopening it, nothing of the last customer is
    // left, the address drop-down's own text included; the delivery time starts from now each time.
    void aNewOrderInheritsNothingFromTheLastOne()
    {
        UiFixture f;
        seed(f.main());
        FixedClock clock(QDateTime(QDate(2027, 1, 6), QTime(12, 0)));
        f.ctx->clock = &clock;
        Txiaoshou w(*f.ctx);
        w.show();
        const auto expectEmpty = [&w](const QTime &deliveryTime) {
            for (QLineEdit *e : { w.phone, w.name, w.company, w.customerNote, w.deliveryNote, w.cardNumber, w.household,
                     w.balance, w.purchases, w.spent })
                QVERIFY2(e->text().isEmpty(), qPrintable(e->text()));
            for (QComboBox *c : { w.address, w.area, w.store, w.customerType }) {
                QVERIFY2(c->currentText().isEmpty(), qPrintable(c->currentText()));
                QVERIFY2(c->lineEdit()->text().isEmpty(), qPrintable(c->lineEdit()->text()));
            }
            QCOMPARE(w.address->count(), 0);
            QCOMPARE(w.customerNumber->text(), QStringLiteral("无"));
            QCOMPARE(w.discount->text(), QStringLiteral("10"));
            QCOMPARE(w.discounted->text(), QStringLiteral("0"));
            QCOMPARE(w.cartGrid->rowCount(), 0);
            QCOMPARE(w.deliveryDate->date(), QDate(2027, 1, 6));
            QCOMPARE(w.deliveryTime->time(), deliveryTime);
        };

        QTest::keyClicks(w.phone, QStringLiteral("13800138000"));
        QTest::keyClick(w.phone, Qt::Key_Return);
        QCOMPARE(w.address->currentText(), QStringLiteral("人民路1号"));
        w.customerNote->setText(QStringLiteral("老客户"));
        w.deliveryNote->setText(QStringLiteral("放门口"));
        w.cardNumber->setText(QStringLiteral("A8"));
        addByPinyin(w, QStringLiteral("kl"));
        clock.set(QDateTime(QDate(2027, 1, 6), QTime(12, 30)));
        QTest::keyClick(&w, Qt::Key_F1);
        QCOMPARE(MessageBox::shownTexts().last(), QStringLiteral("订单录入完毕！！"));
        expectEmpty(QTime(12, 30));

        // The next caller is new: the order goes out with the address typed for it, or none.
        QTest::keyClicks(w.phone, QStringLiteral("13912345678"));
        addByPinyin(w, QStringLiteral("kl"));
        QTest::keyClick(&w, Qt::Key_F1);
        QCOMPARE(MessageBox::shownTexts().last(), QStringLiteral("订单录入完毕！！"));
        QCOMPARE(f.main().scalar(QStringLiteral("select 地址 from 产品销售开票 where 电话='13912345678'")).toString(),
            QString());
        QCOMPARE(f.main().scalar(QStringLiteral("select 小区域 from 产品销售开票 where 电话='13912345678'")).toString(),
            QString());

        // Closed with a typed address and opened again an hour later.
        w.address->setEditText(QStringLiteral("解放路2号"));
        w.name->setText(QStringLiteral("赵"));
        w.reject();
        QVERIFY(!w.isVisible());
        clock.set(QDateTime(QDate(2027, 1, 6), QTime(13, 30)));
        w.prepare();
        w.show();
        expectEmpty(QTime(13, 30));
    }

    // A figure typed in the cart and confirmed (Enter, Tab, F1) is posted at once: the line amount and the
    // discounted total on screen follow, and the save stores what the screen shows.
    void typedFiguresArePostedAtOnce()
    {
        UiFixture f;
        seed(f.main());
        f.ctx->session.settings.values.insert(QStringLiteral("计算精度"), QStringLiteral("角分"));
        f.ctx->session.rights[1] = QString(13, QLatin1Char('1'));
        Txiaoshou w(*f.ctx);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.discount->setText(QStringLiteral("8"));
        addByPinyin(w, QStringLiteral("bc")); // 白菜, 3 yuan
        QCOMPARE(w.cartGrid->view()->currentIndex().column(), 2);
        QTableView *view = w.cartGrid->view();

        // Quantity 4 and Enter: amount 12, total 12 × 0.8; back to the pinyin box for the next item (the next
        // item's initials must not land in the price).
        QLineEdit *editor = typeIntoCell(w, 0, 2, QStringLiteral("4"));
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_Return);
        settle();
        QCOMPARE(cell(w, 0, 4), QStringLiteral("12.00"));
        QCOMPARE(w.discounted->text(), QStringLiteral("9.60"));
        QCOMPARE(w.cartGrid->footerText(QStringLiteral("应付货款")), QStringLiteral("12.00"));
        QVERIFY(w.pinyin->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("kl"));
        settle();
        QCOMPARE(w.pinyin->text(), QStringLiteral("kl"));
        QCOMPARE(cell(w, 0, 3), QStringLiteral("3.00"));
        w.pinyin->clear();

        // Price 2.5 and Enter: amount 10, total 8; the focus goes on to the pinyin box.
        editor = typeIntoCell(w, 0, 3, QStringLiteral("2.5"));
        QTest::keyClick(editor, Qt::Key_Return);
        settle();
        QCOMPARE(cell(w, 0, 4), QStringLiteral("10.00"));
        QCOMPARE(w.discounted->text(), QStringLiteral("8.00"));
        QVERIFY(w.pinyin->hasFocus());

        // Tab posts as well, and the cursor stays where Tab took it.
        editor = typeIntoCell(w, 0, 2, QStringLiteral("2"));
        QTest::keyClick(editor, Qt::Key_Tab);
        settle();
        QCOMPARE(cell(w, 0, 4), QStringLiteral("5.00"));
        QCOMPARE(w.discounted->text(), QStringLiteral("4.00"));
        QCOMPARE(view->currentIndex().column(), 3);

        // So does leaving the cell for another field of the form.
        typeIntoCell(w, 0, 2, QStringLiteral("3"));
        QTest::mouseClick(w.rounding, Qt::LeftButton);
        settle();
        QCOMPARE(cell(w, 0, 4), QStringLiteral("7.50"));
        QCOMPARE(w.discounted->text(), QStringLiteral("6.00"));
        QVERIFY(w.rounding->hasFocus());

        // F1 with the editor still open saves the figure in it.
        w.phone->setText(QStringLiteral("139"));
        editor = typeIntoCell(w, 0, 2, QStringLiteral("6"));
        QTest::keyClick(editor, Qt::Key_F1);
        QCOMPARE(MessageBox::shownTexts().last(), QStringLiteral("订单录入完毕！！"));
        const auto row = f.main().first(QStringLiteral("select * from 产品销售开票"));
        QVERIFY(row);
        QCOMPARE(row->toDouble(QStringLiteral("数量")), 6.0);
        QCOMPARE(row->money(QStringLiteral("应付货款")).units(), 150000);
        QCOMPARE(row->money(QStringLiteral("折后金额")).units(), 120000);
    }

    // Letters or figures out of bounds typed in the grid: a clear message, the line keeps its values, the
    // cursor stays on the figure, and F1 saves nothing.
    void refusesBadFiguresInTheGrid()
    {
        UiFixture f;
        seed(f.main());
        f.ctx->session.settings.values.insert(QStringLiteral("计算精度"), QStringLiteral("角分"));
        Txiaoshou w(*f.ctx);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.phone->setText(QStringLiteral("139"));
        addByPinyin(w, QStringLiteral("kl")); // 可乐, 5 yuan
        struct Case
        {
            int column;
            const char *typed;
            const char *message;
        };
        const Case cases[] = {
            { 2, "abc", "数量必须是数字！！" },
            { 2, "99999999999", "数量必须大于0且不超过9999！！" },
            { 2, "1e5", "数量必须是数字！！" },
            { 2, "0", "数量必须大于0且不超过9999！！" },
            { 3, "十元", "单价必须是数字！！" },
            { 3, "100000", "单价必须在0到99999.99之间！！" },
        };
        for (const Case &c : cases) {
            MessageBox::clearShown();
            QLineEdit *editor = typeIntoCell(w, 0, c.column, QString::fromUtf8(c.typed));
            QVERIFY(editor);
            QTest::keyClick(editor, Qt::Key_Return);
            settle();
            QCOMPARE(MessageBox::shownTexts(), QStringList { QString::fromUtf8(c.message) });
            QCOMPARE(cell(w, 0, 2), QStringLiteral("1"));
            QCOMPARE(cell(w, 0, 3), QStringLiteral("5.00"));
            QCOMPARE(cell(w, 0, 4), QStringLiteral("5.00"));
            QCOMPARE(w.discounted->text(), QStringLiteral("5.00"));
            QCOMPARE(w.cartGrid->view()->currentIndex().column(), c.column);
            // Typed again and saved with F1 from the open editor: refused, nothing stored.
            editor = typeIntoCell(w, 0, c.column, QString::fromUtf8(c.typed));
            QTest::keyClick(editor, Qt::Key_F1);
            settle();
            QCOMPARE(MessageBox::shownTexts().last(), QString::fromUtf8(c.message));
            QCOMPARE(f.main().scalar(QStringLiteral("select count(*) from 产品销售开票")).toInt(), 0);
            QVERIFY(w.saveButton->isEnabled());
        }
        // The largest figures allowed are taken and shown without exponents.
        QLineEdit *editor = typeIntoCell(w, 0, 2, QStringLiteral("9999"));
        QTest::keyClick(editor, Qt::Key_Tab);
        settle();
        editor = qobject_cast<QLineEdit *>(w.cartGrid->view()->indexWidget(w.cartGrid->view()->currentIndex()));
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("99999.99"));
        QTest::keyClick(editor, Qt::Key_Return);
        settle();
        QCOMPARE(cell(w, 0, 4), QStringLiteral("999899900.01"));
        QCOMPARE(w.discounted->text(), QStringLiteral("999899900.01"));
    }

    // A name is changed only on a set component, and only to one of its substitutes.
    void onlySetComponentsAreExchanged()
    {
        UiFixture f;
        seed(f.main());
        CatalogueService svc(f.main());
        Item set;
        set.name = QStringLiteral("午餐A");
        set.category = QStringLiteral("套餐");
        set.price = Money::fromUnits(250000);
        set.initials = QStringLiteral("wca");
        set.stock = 10;
        svc.saveItem(set, false);
        svc.addComponent(QStringLiteral("午餐A"), QStringLiteral("白菜"), 1);
        svc.addComponent(QStringLiteral("午餐A"), QStringLiteral("可乐"), 1);
        svc.addSubstitute(QStringLiteral("午餐A"), QStringLiteral("可乐"), QStringLiteral("雪碧"));
        svc.addSubstitute(QStringLiteral("午餐A"), QStringLiteral("可乐"), QStringLiteral("橙汁"));
        Txiaoshou w(*f.ctx);
        w.show();
        addByPinyin(w, QStringLiteral("wca"));
        QCOMPARE(w.cartGrid->rowCount(), 3);
        QTableView *view = w.cartGrid->view();
        // The head line's name cannot be opened for typing.
        view->setFocus();
        view->setCurrentIndex(view->model()->index(0, 0));
        view->edit(view->model()->index(0, 0));
        QVERIFY(!view->indexWidget(view->model()->index(0, 0)));
        QTest::keyClicks(view, QStringLiteral("139"));
        QCOMPARE(cell(w, 0, 0), QStringLiteral("午餐A"));
        // The component 可乐 offers exactly its two substitutes, and no free text.
        const QModelIndex cola = view->model()->index(2, 0);
        view->setCurrentIndex(cola);
        view->edit(cola);
        auto *box = qobject_cast<QComboBox *>(view->indexWidget(cola));
        QVERIFY(box);
        QVERIFY(!box->isEditable());
        QCOMPARE(box->count(), 2);
        QCOMPARE(box->itemText(0), QStringLiteral("雪碧"));
        QCOMPARE(box->itemText(1), QStringLiteral("橙汁"));
        box->setCurrentIndex(1);
        QTest::keyClick(box, Qt::Key_Return);
        settle();
        QCOMPARE(cell(w, 2, 0), QStringLiteral("橙汁"));
        // 白菜 has no substitutes: nothing to choose, the name stays.
        const QModelIndex cabbage = view->model()->index(1, 0);
        view->setCurrentIndex(cabbage);
        view->edit(cabbage);
        box = qobject_cast<QComboBox *>(view->indexWidget(cabbage));
        QVERIFY(box);
        QCOMPARE(box->count(), 0);
        QTest::keyClick(box, Qt::Key_Return);
        settle();
        QCOMPARE(cell(w, 1, 0), QStringLiteral("白菜"));
        QVERIFY(MessageBox::shownTexts().isEmpty());
    }

    // From the phone to a saved order by keyboard alone: Enter moves on, Tab walks in reading order, Esc asks
    // before throwing a cart away.
    void keyboardWalkFromPhoneToSavedOrder()
    {
        UiFixture f;
        seed(f.main());
        f.ctx->session.settings.values.insert(QStringLiteral("计算精度"), QStringLiteral("角分"));
        Txiaoshou w(*f.ctx);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(QApplication::focusWidget(), w.phone);
        QTest::keyClicks(w.phone, QStringLiteral("13700001111"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // lookup: a new caller
        QVERIFY(focusIn(w.customerType));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(focusIn(w.area));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), w.name);
        w.name->insert(QStringLiteral("钱女士")); // what the input method hands over
        QTest::keyClick(w.name, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), w.company);
        QTest::keyClick(w.company, Qt::Key_Return);
        QVERIFY(focusIn(w.address));
        w.address->lineEdit()->insert(QStringLiteral("和平路9号"));

        // Tab in reading order from the address to the pinyin box.
        const QList<QWidget *> reading { w.customerNote, w.cardNumber, w.household, w.deliveryNote, w.deliveryDate,
            w.deliveryTime, w.payment, w.worker, w.pinyin };
        for (QWidget *next : reading) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY2(focusIn(next), QApplication::focusWidget()->metaObject()->className());
        }

        // Pick, type the quantity, Enter back to the pinyin box, F1.
        QTest::keyClicks(w.pinyin, QStringLiteral("kl"));
        QTest::keyClick(w.pinyin, Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(w.cartGrid->rowCount(), 1);
        QCOMPARE(QApplication::focusWidget(), w.cartGrid->view());
        QTest::keyClicks(w.cartGrid->view(), QStringLiteral("3"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        settle();
        QCOMPARE(w.discounted->text(), QStringLiteral("15.00"));
        QCOMPARE(QApplication::focusWidget(), w.pinyin);

        // A stray Esc asks first; Cancel keeps the order.
        MessageBox::setNextAnswer(false);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(w.isVisible());
        QCOMPARE(MessageBox::shownTexts().last(), QStringLiteral("购物车中的商品尚未保存，确实要退出吗？"));
        QCOMPARE(w.cartGrid->rowCount(), 1);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        QCOMPARE(MessageBox::shownTexts().last(), QStringLiteral("订单录入完毕！！"));
        const auto row = f.main().first(QStringLiteral("select * from 产品销售开票"));
        QVERIFY(row);
        QCOMPARE(row->text(QStringLiteral("客户姓名")), QStringLiteral("钱女士"));
        QCOMPARE(row->text(QStringLiteral("地址")), QStringLiteral("和平路9号"));
        QCOMPARE(row->toDouble(QStringLiteral("数量")), 3.0);
        QCOMPARE(QApplication::focusWidget(), w.phone);

        // A validation message puts the focus on the field at fault.
        addByPinyin(w, QStringLiteral("kl"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        QCOMPARE(MessageBox::shownTexts().last(), QStringLiteral("客户电话不能空！！"));
        QCOMPARE(QApplication::focusWidget(), w.phone);

        // An empty form closes on Esc without a question.
        w.removeLine();
        MessageBox::clearShown();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!w.isVisible());
        QVERIFY(MessageBox::shownTexts().isEmpty());
    }

    // Esc, then Enter on the question: the question's default is 取消, so the order taken on the phone stays.
    void escThenEnterKeepsTheOrder()
    {
        UiFixture f;
        seed(f.main());
        Txiaoshou w(*f.ctx);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        addByPinyin(w, QStringLiteral("kl"));
        QCOMPARE(w.cartGrid->rowCount(), 1);
        w.pinyin->setFocus();
        MessageBox::clearShown();
        MessageBox::setNextAnswerByEnter();
        QTest::keyClick(w.pinyin, Qt::Key_Escape);
        QCOMPARE(MessageBox::shownTexts(), QStringList { QStringLiteral("购物车中的商品尚未保存，确实要退出吗？") });
        QVERIFY(w.isVisible());
        QCOMPARE(w.cartGrid->rowCount(), 1);
    }

    // A form still on the screen goes (the program closing with it open) while a field being typed in holds the
    // focus: the field losing it as it goes must not reach the form's handlers, whose cart is gone by then.
    void aFormGoesWhileAFieldIsBeingTypedIn()
    {
        UiFixture f;
        seed(f.main());
        f.main().exec(QStringLiteral("insert into 客户类型 (客户类型, 折扣率) values ('vip', 9)"));
        for (int field = 0; field < 2; ++field) {
            auto *w = new Txiaoshou(*f.ctx);
            w->show();
            QVERIFY(QTest::qWaitForWindowActive(w));
            addByPinyin(*w, QStringLiteral("kl"));
            QWidget *typed = field == 0 ? static_cast<QWidget *>(w->customerType) : w->discount;
            typed->setFocus();
            // A customer type the box knows (its leaving chooses it) or a discount the form would refuse.
            QTest::keyClicks(QApplication::focusWidget(), field == 0 ? QStringLiteral("vip") : QStringLiteral("x"));
            QCOMPARE(QApplication::focusWidget()->window(), w);
            MessageBox::clearShown();
            delete w;
            QCOMPARE(MessageBox::shownTexts(), QStringList());
        }
        // The carts the forms held went with them.
        QCOMPARE(f.local().scalar(QStringLiteral("select count(*) from 销售临时表")).toInt(), 0);
    }

    // Enter in the pinyin box reaches the item list in list view too; an unknown credit grade reads "中".
    void listViewAndCreditHint()
    {
        UiFixture f;
        seed(f.main());
        f.main().exec(QStringLiteral("update 客户资料 set 信用等级='一般'"));
        Txiaoshou w(*f.ctx);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.setItemView(false);
        QTest::keyClicks(w.pinyin, QStringLiteral("kl"));
        QTest::keyClick(w.pinyin, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), w.itemList);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(w.cartGrid->rowCount(), 1);
        QTest::keyClicks(w.phone, QStringLiteral("13800138000"));
        QTest::keyClick(w.phone, Qt::Key_Return);
        QVERIFY(w.credit->isVisibleTo(&w));
        QCOMPARE(w.credit->toolTip(), QStringLiteral("信用等级：中"));
    }
};

QTEST_MAIN(TxiaoshouTest)
#include "TxiaoshouTest.moc"
