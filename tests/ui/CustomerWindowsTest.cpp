/*
 * Qt Test cases that drive the customer windows against a fresh fixture database. Each slot builds
 * its own UiFixture, seeds rows with SQL, opens a window, works it through its widgets or through
 * mouse and key events, and then checks both the widgets and the database. Modal pickers are
 * handled by onNextModal, which must be called before the action that opens the modal, so that its
 * zero-delay timer runs inside the modal's own event loop. Message boxes, file dialogs and desktop
 * opening are answered and recorded through MessageBox, FileDialog and Desktop, so no step waits
 * on a person. clearShown comes before each action whose messages are compared, and setNextAnswer
 * comes before the click that asks.
 */
#include "app/Tmain.h"
#include "core/TextHelpers.h"
#include "customers/AccountWindows.h"
#include "customers/CustomerListModel.h"
#include "customers/FollowUpWindows.h"
#include "customers/Tkehu_add.h"
#include "customers/Tkehu_list.h"
#include "orders/Txiaoshou.h"
#include "spreadsheet/Spreadsheet.h"
#include "ui/UiFixture.h"
#include "widgets/DataGrid.h"
#include "widgets/Desktop.h"
#include "widgets/FileDialog.h"
#include "widgets/MessageBox.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QtTest>

using namespace verdalo;
using verdalo::test::UiFixture;

namespace {
// Inserts a customer with a fixed type, store, purchase counts, points and credit, and binds an
// empty QVariant to the balance so that it is stored as null. Returns the id from the statement's
// `returning id`. The null balance is what the list test later expects to be gone once the list
// has opened.
qlonglong addCustomer(Db &db, const char *name, const char *phone, const char *address, const char *area)
{
    return db
        .scalar(S("insert into 客户资料 "
                  "(客户姓名,联系电话,联系地址,客户类型,客户地区,小区域,购物次数,购物金额,可用积分,帐户余额,"
                  "信用等级) values (:n,:p,:a,'会员',:area,'东门店',2,50,10,:b,'好') returning id"),
            { { S("n"), S(name) }, { S("p"), S(phone) }, { S("a"), S(address) }, { S("area"), S(area) },
                { S("b"), QVariant() } })
        .toLongLong();
}

// Runs `fn` on the next modal window that opens (the picker the action under test is about to show).
template<typename W> void onNextModal(std::function<void(W *)> fn)
{
    // The timer fires only when events are next processed; a modal's exec runs a nested loop, so
    // fn sees the window while it is open. If nothing modal opens, the callback finds no window
    // and fails.
    QTimer::singleShot(0, [fn] {
        W *w = qobject_cast<W *>(QApplication::activeModalWidget());
        // QVERIFY2 and the checks inside fn return only from this lambda, so a failure is recorded
        // but the outer test goes on; callers use a flag or captured values to notice that fn did
        // not finish.
        QVERIFY2(w, "the expected window did not open");
        fn(w);
        // A failed check leaves the window open: close it so the test ends instead of waiting for a person.
        if (w->isVisible())
            w->reject();
    });
}

void doubleClickRow(QTableView *view, int row)
{
    // The point is the centre of the row's cell in column 1, in viewport coordinates, which is
    // what mouse events sent to the viewport expect.
    const QPoint at = view->visualRect(view->model()->index(row, 1)).center();
    // The view only takes a double-click on a cell it has seen pressed first, as with a real mouse.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}
} // namespace

// Each private slot is one test case run by QTEST_MAIN, and each builds its own fixture, so no
// state carries over between cases.
class CustomerWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    // Two customers share a phone, so a lookup with an empty phone goes through the picker. The
    // wife has an extra address and a balance of 25, and the discount of 9 comes from the customer
    // type row seeded here.
    void pickerFillsTheManualFormWithTheChosenCustomer()
    {
        UiFixture f;
        f.main().exec(S("insert into 区域 (区域) values ('城东')"));
        f.main().exec(S("insert into 小区域 (区域, 小区域) values ('城东', '东门店')"));
        f.main().exec(S("insert into 客户类型 (客户类型, 折扣率) values ('会员', 9)"));
        // Husband and wife share the home phone: only the list can tell them apart.
        addCustomer(f.main(), "王先生", "13800138000", "人民路1号", "城东");
        const qlonglong wife = addCustomer(f.main(), "李女士", "13800138000", "人民路1号", "城东");
        f.main().exec(S("insert into 多个地址 (客户编号, 客户地址) values (:n, '公司：中山路8号')"),
            { { S("n"), QString::number(wife) } });
        f.main().exec(S("update 客户资料 set 帐户余额=25 where id=:id"), { { S("id"), wife } });

        Txiaoshou form(*f.ctx);
        // The picker is connected before any lookup; every later lookup in this test is expected
        // to open a Tkehu_list.
        connectCustomerPicker(form, *f.ctx);
        form.show();
        QVERIFY(form.phone->text().isEmpty());
        bool picked = false;
        // picked is set only after every check and the double-click have run, so a failure inside
        // the callback also fails the QVERIFY that follows the lookup.
        onNextModal<Tkehu_list>([&picked](Tkehu_list *list) {
            QCOMPARE(list->pickMode(), Tkehu_list::kSales);
            // Before filtering, both customers are listed, because the lookup was made with no
            // phone.
            QCOMPARE(list->model->rowCount(), 2);
            list->anyEdit->setText(S("李")); // typed Chinese comes through the input method
            QTest::keyClick(list->anyEdit, Qt::Key_Return);
            // Only 李女士 matches the typed filter, so row 0 is the wife.
            QCOMPARE(list->model->rowCount(), 1);
            verdalo::test::shot(list, S("customer_picker"));
            doubleClickRow(list->DBGridEh1, 0);
            picked = true;
        });
        form.lookup(); // "查询" with an empty phone
        QVERIFY(picked);
        QCOMPARE(form.name->text(), S("李女士"));
        QCOMPARE(form.customerNumber->text(), QString::number(wife));
        QCOMPARE(form.phone->text(), S("13800138000"));
        QCOMPARE(form.store->currentText(), S("东门店"));
        QCOMPARE(form.discount->text(), S("9"));
        QCOMPARE(form.payment->currentText(), S("帐户支付"));
        // The main address plus the one row added for the wife in the extra-address table.
        QCOMPARE(form.address->count(), 2);
        QCOMPARE(form.address->itemText(1), S("公司：中山路8号"));

        // Closing the picker without a choice leaves the form as it was.
        onNextModal<Tkehu_list>([](Tkehu_list *list) { list->reject(); });
        // The phone is cleared so that this lookup takes the same empty-phone path as the first
        // one.
        form.phone->clear();
        form.lookup();
        QCOMPARE(form.name->text(), S("李女士"));

        // By keyboard: type, Down into the list, Down to the second customer, Enter.
        onNextModal<Tkehu_list>([](Tkehu_list *list) {
            // Key events go to the focused widget of the active window, so the picker must be
            // active before typing.
            list->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(list));
            QVERIFY(list->anyEdit->hasFocus());
            QTest::keyClicks(list->anyEdit, S("13800"));
            // "13800" matches both customers, so two rows are listed when Down moves into the
            // grid.
            QTest::keyClick(list->anyEdit, Qt::Key_Return);
            QTest::keyClick(list->anyEdit, Qt::Key_Down);
            QVERIFY(list->DBGridEh1->hasFocus());
            // Up leaves row 0 current, the customer inserted first, which is why the form ends up
            // showing 王先生.
            QTest::keyClick(list->DBGridEh1, Qt::Key_Up);
            QCOMPARE(list->currentRow(), 0);
            QTest::keyClick(list->DBGridEh1, Qt::Key_Return);
        });
        form.phone->clear();
        form.lookup();
        QCOMPARE(form.name->text(), S("王先生"));
    }

    // An administrator sees import enabled; three customers across two areas, each with the null
    // balance left by addCustomer.
    void listSearchesSortsInTheDatabaseAndRepairsBalances()
    {
        UiFixture f;
        f.ctx->session.role = Session::kAdministrator;
        const qlonglong a = addCustomer(f.main(), "张三", "13900000001", "东门路1号", "城东");
        addCustomer(f.main(), "李四", "13900000002", "西门路2号", "城西");
        addCustomer(f.main(), "王五", "13900000003", "南门路3号", "城东");
        Tkehu_list list(*f.ctx);
        // The tester checks the model's invariants on every change and reports them as QtTest
        // failures.
        QAbstractItemModelTester tester(list.model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        list.show();
        // The balances were null when inserted; by the time the list has shown, none are null.
        QCOMPARE(f.main().scalar(S("select count(*) from 客户资料 where 帐户余额 is null")).toInt(), 0);
        QCOMPARE(list.model->rowCount(), 3);
        QCOMPARE(list.countLabel->text(), S("共3个客户"));
        QVERIFY(list.importButton->isEnabled());

        // Title clicks: ascending, descending, back to the number order; the current customer stays current.
        const int nameColumn = list.model->columnOf(S("客户姓名"));
        list.setCurrentRow(0);
        QHeaderView *header = list.DBGridEh1->horizontalHeader();
        const auto click = [header, nameColumn] {
            // 5 pixels right of the section's left edge, at half the header's height, so the click
            // lands inside the name title.
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                QPoint(header->sectionViewportPosition(nameColumn) + 5, header->height() / 2));
        };
        // Three clicks cycle the name column through ascending, descending and back to the number
        // order. 张三 (id a) is current from the start and is followed through each order: row 0,
        // then row 2, then row 0.
        click();
        QCOMPARE(list.model->rowAt(0).text(S("客户姓名")), S("张三"));
        click();
        QCOMPARE(list.model->rowAt(0).text(S("客户姓名")), S("王五"));
        QCOMPARE(list.currentId(), a);
        QCOMPARE(list.currentRow(), 2);
        click();
        QCOMPARE(list.model->rowAt(0).toLongLong(S("id")), a);

        // With the phone filter on, "0002" matches only 13900000002, so 李四 is the one row listed.
        list.phoneCheck->setChecked(true);
        list.phoneEdit->setText(S("0002"));
        list.searchButton->click();
        QCOMPARE(list.model->rowCount(), 1);
        QCOMPARE(list.model->rowAt(0).text(S("客户姓名")), S("李四"));

        // Export: the listed customers go to the workbook, which is opened; a folder that is not there is
        // "导出失败！！" with the reason, and nothing is opened.
        const QString workbook = f.dir.filePath(S("客户.xlsx"));
        // The next save dialog returns this path without showing itself, and the export then
        // writes there.
        FileDialog::setNextFileName(workbook);
        list.exportButton->click();
        QCOMPARE(Desktop::lastOpened(), workbook);
        SheetData sheet;
        QString error;
        QVERIFY(readFirstSheet(workbook, &sheet, &error));
        // The filter is still on, so the sheet holds one customer row besides row 0, with the name
        // in column 0.
        QCOMPARE(sheet.rowCount(), size_t(2));
        QCOMPARE(sheet.cell(1, 0), S("李四"));
        FileDialog::setNextFileName(f.dir.filePath(S("无此文件夹/客户.xlsx")));
        list.exportButton->click();
        // Only the fixed prefix is compared, because the failure reason follows it.
        QCOMPARE(MessageBox::shownTexts().last().left(6), S("导出失败！！"));
        // lastOpened still names the first workbook, so the failed export opened nothing.
        QCOMPARE(Desktop::lastOpened(), workbook);

        // A clerk sees the import and export buttons off.
        f.ctx->session.role = S("操作员");
        // A new list is built after the role changes, and it is the new one whose buttons are
        // checked.
        Tkehu_list clerk(*f.ctx);
        clerk.show();
        QVERIFY(!clerk.importButton->isEnabled());
        QVERIFY(!clerk.exportButton->isEnabled());
    }

    void listFetchesFurtherPagesAsTheOperatorScrolls()
    {
        UiFixture f;
        {
            // All 450 inserts go into one transaction. Names are 客户001 to 客户450, zero-padded to
            // three digits, and every phone is distinct.
            Transaction tx(f.main());
            for (int i = 1; i <= 450; ++i)
                f.main().exec(
                    S("insert into 客户资料 (客户姓名,联系电话,联系地址,帐户余额) values (:n,:p,'同一条街',0)"),
                    { { S("n"), S("客户%1").arg(i, 3, 10, QLatin1Char('0')) },
                        { S("p"), QString::number(13900000000LL + i) } });
            tx.commit();
        }
        Tkehu_list list(*f.ctx);
        // No model tester here: it fetches every page itself, which is what this test must not do.
        list.show();
        // Only the first page is loaded at first; the label's "200" has to agree with kPageSize
        // for the comparison to hold.
        QCOMPARE(list.model->rowCount(), CustomerListModel::kPageSize);
        QVERIFY(list.model->hasMore());
        QCOMPARE(list.countLabel->text(), S("已列出前200个客户，向下滚动列出更多"));
        // Scrolling to the end of what is shown brings the next page.
        list.DBGridEh1->scrollToBottom();
        // QTRY_COMPARE keeps processing events until the fetch triggered by the scroll has added
        // the second page.
        QTRY_COMPARE(list.model->rowCount(), 2 * CustomerListModel::kPageSize);
        // Loads the remaining 50 rows (450 less two pages of 200).
        list.model->fetchAll();
        QCOMPARE(list.model->rowCount(), 450);
        QVERIFY(!list.model->hasMore());
        QCOMPARE(list.countLabel->text(), S("共450个客户"));
        QSet<qlonglong> ids;
        for (int r = 0; r < list.model->rowCount(); ++r)
            ids.insert(list.model->idAt(r));
        // 450 distinct ids show that the pages neither overlap nor repeat a customer.
        QCOMPARE(ids.size(), 450);
        // A new search starts again from its first page.
        list.anyEdit->setText(S("客户44"));
        // 客户044 does not contain "客户44", so only the ten names from 440 up match; ten is less than
        // a page, so the label shows the total.
        list.search();
        QCOMPARE(list.model->rowCount(), 10); // 客户440 to 客户449
        QCOMPARE(list.countLabel->text(), S("共10个客户"));
    }

    // A new customer who reuses a known phone is asked about first. The test also checks the order
    // of the confirmation checks, that the second page is refused before a save, and that editing
    // keeps values that are no longer offered as choices.
    void newCustomerWithAKnownPhoneAsksFirst()
    {
        UiFixture f;
        f.main().exec(S("insert into 区域 (区域) values ('城东')"));
        f.main().exec(S("insert into 小区域 (区域, 小区域) values ('城东', '东门店')"));
        addCustomer(f.main(), "王先生", "13800138000", "人民路1号", "城东");
        Tkehu_add w(*f.ctx);
        w.startNew();
        w.show();
        QCOMPARE(w.creditBox->currentText(), S("中"));
        // Picking the area fills the store box with that area's only store.
        w.areaBox->setCurrentText(S("城东"));
        QCOMPARE(w.storeBox->currentText(), S("东门店"));
        w.nameEdit->setText(S("王太太"));
        QTest::keyClicks(w.phoneEdit, S("13800138000"));
        // Points are left empty; the saved row is later expected to hold 0 points.
        w.pointsEdit->clear();

        // The checks come in their order: the address first.
        MessageBox::clearShown();
        w.okButton->click();
        // The address check comes first: no phone question is asked while the address is empty.
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("请填写客户地址！！") });
        w.addressEdit->setText(S("人民路1号"));

        MessageBox::clearShown();
        // Declining the duplicate-phone question keeps the window open and adds no row; the count
        // of 1 is the seeded 王先生.
        MessageBox::setNextAnswer(false);
        w.okButton->click();
        QCOMPARE(MessageBox::shownTexts(), QStringList { CustomerService::duplicatePhoneQuestion() });
        QVERIFY(w.isVisible());
        QCOMPARE(f.main().scalar(S("select count(*) from 客户资料")).toInt(), 1);
        verdalo::test::shot(&w, S("customer_edit"));

        // The second page waits for a saved customer.
        MessageBox::clearShown();
        // Moving to the second tab before a save shows a message and sends the tab back to index
        // 0.
        w.PageControl1->setCurrentIndex(1);
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("请先保存客户信息，才能编辑该客户的其他地址") });
        QCOMPARE(w.PageControl1->currentIndex(), 0);

        MessageBox::setNextAnswer(true);
        w.okButton->click();
        QCOMPARE(w.result(), int(QDialog::Accepted));
        const Row saved = *f.main().first(S("select * from 客户资料 where id=:id"), { { S("id"), w.savedId() } });
        // No customer types existed when it was saved, so the type is empty.
        QCOMPARE(saved.text(S("客户类型")), QString()); // no types set up yet

        // Editing keeps values that are no longer among the choices: only the note changes here.
        f.main().exec(S("insert into 客户类型 (客户类型) values ('普通')"));
        // The stored type is not among the offered types and the credit is empty; opening and
        // confirming must write both back unchanged.
        f.main().exec(
            S("update 客户资料 set 客户类型='已停用', 信用等级='' where id=:id"), { { S("id"), w.savedId() } });
        Tkehu_add edit(*f.ctx);
        QVERIFY(edit.startEdit(w.savedId()));
        edit.noteEdit->setText(S("只改备注"));
        edit.okButton->click();
        const Row edited = *f.main().first(S("select * from 客户资料 where id=:id"), { { S("id"), w.savedId() } });
        QCOMPARE(edited.text(S("客户类型")), S("已停用"));
        QCOMPARE(edited.text(S("信用等级")), QString());
        QCOMPARE(edited.text(S("小区域")), S("东门店"));
        QCOMPARE(edited.text(S("客户备注")), S("只改备注"));
        // These checks are on the row saved as new, read before the edit; the cleared points field
        // was stored as 0.
        QCOMPARE(saved.text(S("客户姓名")), S("王太太"));
        QCOMPARE(saved.text(S("小区域")), S("东门店"));
        QCOMPARE(saved.toDouble(S("可用积分")), 0.0);
        QCOMPARE(saved.toInt(S("购物次数")), 0);
    }

    // Opening a customer and confirming it writes back what it holds: a phone list order saving made longer than
    // any field, points below zero after a refund.
    void editingKeepsALongPhoneListAndNegativePoints()
    {
        // A customer whose phone field lists several numbers and whose points are below zero must
        // survive an open-and-confirm unchanged.
        UiFixture f;
        f.main().exec(S("insert into 区域 (区域) values ('城东')"));
        const qlonglong id = addCustomer(f.main(), "王先生", "13800138000", "人民路1号", "城东");
        QStringList phones;
        for (int i = 0; i < 6; ++i)
            phones << QStringLiteral("1390013%1").arg(i, 4, 10, QLatin1Char('0'));
        const QString phone = phones.join(QLatin1Char(','));
        f.main().exec(
            S("update 客户资料 set 联系电话=:p, 可用积分=-8 where id=:id"), { { S("p"), phone }, { S("id"), id } });
        Tkehu_add w(*f.ctx);
        QVERIFY(w.startEdit(id));
        w.show();
        QCOMPARE(w.phoneEdit->text(), phone);
        QCOMPARE(w.pointsEdit->text(), S("-8"));
        w.noteEdit->setFocus();
        // Sends the whole text as one key event with no key code, the way composed input arrives.
        QTest::sendKeyEvent(QTest::Click, w.noteEdit, Qt::Key_unknown, S("老客户"), Qt::NoModifier);
        MessageBox::clearShown();
        w.okButton->click();
        // An empty list means that no check refused the long phone list or the negative points.
        QCOMPARE(MessageBox::shownTexts(), QStringList());
        QCOMPARE(w.result(), int(QDialog::Accepted));
        const Row saved = *f.main().first(S("select * from 客户资料 where id=:id"), { { S("id"), id } });
        QCOMPARE(saved.text(S("联系电话")), phone);
        QCOMPARE(saved.toDouble(S("可用积分")), -8.0);
        QCOMPARE(saved.text(S("客户备注")), S("老客户"));
    }

    // A balance of 20 plus a recharge of 50 should come to 70. A later adjustment of -15 should
    // leave 55, with the amounts shown to two decimals.
    void accountWindowRechargesAndRefusesBadAmounts()
    {
        UiFixture f;
        const qlonglong id = addCustomer(f.main(), "张三", "13900000001", "东门路1号", "城东");
        f.main().exec(S("update 客户资料 set 帐户余额=20 where id=:id"), { { S("id"), id } });
        TFzhanghu_chongzhi w(*f.ctx);
        QVERIFY(w.setCustomer(id, AccountMode::Recharge));
        QCOMPARE(w.windowTitle(), S("帐户充值"));
        QCOMPARE(w.amountEdit->text(), S("0"));
        w.show();
        MessageBox::clearShown();
        w.amountEdit->setText(S("五十"));
        // "五十" does not parse as a number, so it is refused and nothing is booked.
        w.confirmButton->click();
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("请输入正确的金额！！") });
        QCOMPARE(f.main().scalar(S("select count(*) from 充值记录")).toInt(), 0);
        w.amountEdit->setText(S("50"));
        verdalo::test::shot(&w, S("account_recharge"));
        // Enter in the amount box asks once, with the amount; declined, nothing is booked.
        MessageBox::clearShown();
        MessageBox::setNextAnswer(false);
        QTest::keyClick(w.amountEdit, Qt::Key_Return);
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("确实要充值吗？\n充值金额：50.00 元") });
        QCOMPARE(f.main().scalar(S("select count(*) from 充值记录")).toInt(), 0);
        QVERIFY(w.isVisible());
        // Accepted: booked once.
        MessageBox::clearShown();
        // No answer is set before this Enter; the test expects the confirmation to be accepted and
        // the recharge booked.
        QTest::keyClick(w.amountEdit, Qt::Key_Return);
        QCOMPARE(MessageBox::shownTexts(), QStringList({ S("确实要充值吗？\n充值金额：50.00 元"), S("充值完毕") }));
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QCOMPARE(f.main().scalar(S("select count(*) from 充值记录")).toInt(), 1);
        QCOMPARE(
            f.main().scalar(S("select 帐户余额 from 客户资料 where id=:id"), { { S("id"), id } }).toDouble(), 70.0);

        TFzhanghu_chongzhi manage(*f.ctx);
        // The same window in Adjust mode changes its title, label and button, and it accepts a
        // negative amount.
        QVERIFY(manage.setCustomer(id, AccountMode::Adjust));
        QCOMPARE(manage.windowTitle(), S("帐户管理"));
        QCOMPARE(manage.amountLabel->text(), S("费用变更"));
        QCOMPARE(manage.confirmButton->text(), S("确定"));
        manage.show();
        manage.amountEdit->setText(S("-15"));
        MessageBox::clearShown();
        manage.confirmButton->click();
        QCOMPARE(
            MessageBox::shownTexts(), QStringList({ S("确实要变更帐户余额吗？\n费用变更：-15.00 元"), S("充值完毕") }));
        QCOMPARE(
            f.main().scalar(S("select 帐户余额 from 客户资料 where id=:id"), { { S("id"), id } }).toDouble(), 55.0);
    }

    // The overdue reminder appears when the main window first shows, and it depends on the
    // configured number of days. With the clock at 31 January and 30 days set, 31 December is 31
    // days back and is reminded, while 1 January is 30 days back and is not.
    void mainWindowRemindsOfOverdueCustomersWhenFirstShown()
    {
        // 30 days on 31 January: a last order on 31 December is overdue, one on 1 January is not.
        struct Case
        {
            const char *lastOrder;
            bool reminded;
        };
        for (const Case &c : { Case { "2025-12-31", true }, Case { "2026-01-01", false } }) {
            // A fresh fixture for each case, so the first case's reminder and rows do not reach
            // the second.
            UiFixture f;
            FixedClock clock(QDateTime(QDate(2026, 1, 31), QTime(9, 0)));
            f.ctx->clock = &clock;
            f.ctx->session.userName = S("admin");
            f.ctx->session.settings.values.insert(S("未订货提醒天数"), S("30"));
            // The customer who never ordered has a null date and is not counted: the reminded
            // title ends with 1.
            f.main().exec(S("insert into 客户资料 (客户姓名,最后订菜时间) values ('老客户',:d),('从未订货',null)"),
                { { S("d"), S(c.lastOrder) } });
            Tmain w(*f.ctx, nullptr);
            QString shown;
            w.show();
            // Runs inside the reminder's own loop when there is one.
            QTimer::singleShot(0, &w, [&shown] {
                if (auto *r = qobject_cast<TFweidingshi_chaoshi_kehu *>(QApplication::activeModalWidget())) {
                    // The title and the row count are joined into one string, so a single
                    // comparison checks both.
                    shown = r->windowTitle() + QString::number(r->grid->rowCount());
                    r->reject();
                }
            });
            // Processes events long enough for the zero timer to run even when no reminder opens;
            // shown then stays empty.
            QTest::qWait(50);
            QCOMPARE(!shown.isEmpty(), c.reminded);
            if (c.reminded)
                QCOMPARE(shown, S("未订菜超时客户查看---未订菜超过30天以上的客户1"));
        }
    }

    // Both customers' phones contain the partial "138001", so the search opens the picker. With 30
    // points the wife cannot afford the 300-point gift but exactly affords the 30-point one.
    // Deleting the redemption from the history restores her 30 points.
    void redemptionPicksAmongSharedPhonesAndHistoryGivesPointsBack()
    {
        UiFixture f;
        addCustomer(f.main(), "王先生", "13800138000", "人民路1号", "城东");
        const qlonglong wife = addCustomer(f.main(), "李女士", "13800138000,0571", "人民路1号", "城东");
        f.main().exec(S("update 客户资料 set 可用积分=30 where id=:id"), { { S("id"), wife } });
        f.main().exec(S("insert into 积分兑换商品 (商品名称, 兑换积分) values ('雨伞', 30), ('电饭煲', 300)"));

        TFjifen_duihuan w(*f.ctx);
        w.show();
        // No customer has been chosen yet, so redeeming is refused until a search picks one.
        QCOMPARE(w.numberLabel->text(), S("无"));
        MessageBox::clearShown();
        w.redeemButton->click();
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("请先查询并选择客户！！") });

        // Two customers share the phone: the list opens with the phone typed in, and the pick fills the window.
        w.phoneEdit->setText(S("138001"));
        QString mode;
        QString phoneBox;
        onNextModal<Tkehu_list>([&](Tkehu_list *list) {
            mode = list->pickMode();
            phoneBox = list->phoneEdit->text();
            QCOMPARE(list->model->rowCount(), 2);
            // Picks by id rather than by row position, so the test does not depend on the listed
            // order.
            doubleClickRow(list->DBGridEh1, list->model->rowOfId(wife));
        });
        w.searchButton->click();
        QCOMPARE(mode, Tkehu_list::kPoints);
        // The picker was opened in points mode with the window's partial phone already typed in.
        QCOMPARE(phoneBox, S("138001"));
        QCOMPARE(w.numberLabel->text(), QString::number(wife));
        QCOMPARE(w.nameLabel->text(), S("李女士"));
        QCOMPARE(w.pointsLabel->text(), S("30"));

        verdalo::test::shot(&w, S("points_redeem"));
        w.giftBox->setCurrentText(S("电饭煲"));
        QCOMPARE(w.giftPointsEdit->text(), S("300"));
        MessageBox::clearShown();
        w.redeemButton->click();
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("积分不足") });
        w.giftBox->setCurrentText(S("雨伞"));
        w.redeemButton->click();
        // last() skips the confirmation shown before it; 30 points minus the 30-point gift leaves
        // 0.
        QCOMPARE(MessageBox::shownTexts().last(), S("录入完毕"));
        QCOMPARE(w.result(), int(QDialog::Accepted));
        const auto points = [&f, wife] {
            return f.main().scalar(S("select 可用积分 from 客户资料 where id=:id"), { { S("id"), wife } }).toDouble();
        };
        QCOMPARE(points(), 0.0);

        TFjifen_duihuan_chaxun history(*f.ctx);
        history.nameCheck->setChecked(true);
        history.nameEdit->setText(S("李女士"));
        history.searchButton->click();
        QCOMPARE(history.grid->rowCount(), 1);
        history.grid->setCurrentRow(0);
        history.deleteButton->click();
        // Deleting the only record also puts its points back on the customer.
        QCOMPARE(MessageBox::shownTexts().last(), S("删除完毕，客户积分恢复完毕"));
        QCOMPARE(history.grid->rowCount(), 0);
        QCOMPARE(points(), 30.0);
    }

    // With the clock at noon on 31 January, 年前 is 31 days overdue and 元旦 30 days. A limit of 30
    // lists only the first, and 29 lists both. The title keeps the 30 it was built with, even
    // after the search.
    void overdueWindowAndFollowUpFooters()
    {
        UiFixture f;
        FixedClock clock(QDateTime(QDate(2026, 1, 31), QTime(12, 0)));
        f.ctx->clock = &clock;
        f.main().exec(
            S("insert into 客户资料 (客户姓名,最后订菜时间) values ('年前','2025-12-31'),('元旦','2026-01-01'),"
              "('从未订货',null)"));
        TFweidingshi_chaoshi_kehu w(*f.ctx, 30);
        QCOMPARE(w.windowTitle(), S("未订菜超时客户查看---未订菜超过30天以上的客户"));
        // The never-ordered customer, whose date is null, is not listed with either limit.
        QCOMPARE(w.grid->rowCount(), 1);
        w.daysBox->setValue(29);
        w.searchButton->click();
        QCOMPARE(w.grid->rowCount(), 2);
        QCOMPARE(w.windowTitle(), S("未订菜超时客户查看---未订菜超过30天以上的客户"));
        w.show();
        verdalo::test::shot(&w, S("overdue"));

        const qlonglong id = f.main().scalar(S("select id from 客户资料 where 客户姓名='年前'")).toLongLong();
        TFkehu_zhuizong track(*f.ctx, id);
        QCOMPARE(track.nameLabel->text(), S("年前"));
        // 年前 has no orders, so the footer total of the amount column is 0.
        QCOMPARE(track.ordersGrid->rowCount(), 0);
        QCOMPARE(track.ordersGrid->footerText(S("应付货款")), S("应付款合计:0元"));
    }
};

QTEST_MAIN(CustomerWindowsTest)
#include "CustomerWindowsTest.moc"
