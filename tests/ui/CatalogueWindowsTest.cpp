/*
 * Exercises the catalogue windows through their widgets and checks the results in the main
 * database. The item editor is checked for initials, number checks, length limits and the
 * new-category question. The catalogue grid is checked for moving, in-place editing and set-menu
 * entry by completer. The list windows are checked for add/save states, Enter handling and refused
 * saves, and the area, customer type and delivery worker windows for their input checks. Key
 * presses go through QTest so each window's own key handling runs, and each test builds a fresh
 * UiFixture.
 */
#include "catalogue/CatalogueService.h"
#include "catalogue/ListWindows.h"
#include "catalogue/Tcaidan_guanli.h"
#include "catalogue/Tmenu_add.h"
#include "ui/UiFixture.h"
#include "widgets/DataGrid.h"
#include "widgets/FileDialog.h"
#include "widgets/RowEditor.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

using namespace verdalo;
using verdalo::test::UiFixture;

namespace {
// Each character reaches the widget as a separate key event carrying Key_unknown and the character
// as its text, so a handler that reacts per keystroke sees every step, unlike setText.
void typeText(QWidget *w, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Three items with prices of 10000, 20000 and 30000 units (2.5 is stored as 25000 below) and sort
// numbers 1 to 3. 可乐 goes into 饮料 and the others into 蔬菜.
void seedItems(Db &db)
{
    CatalogueService svc(db);
    int n = 1;
    for (const char *name : { "白菜", "萝卜", "可乐" }) {
        Item i;
        i.name = QString::fromUtf8(name);
        i.category = n == 3 ? QStringLiteral("饮料") : QStringLiteral("蔬菜");
        i.price = Money::fromUnits(10000 * n);
        i.sortNumber = n++;
        svc.saveItem(i, false);
    }
}
} // namespace

class CatalogueWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    void initialsFollowEveryKeystroke()
    {
        UiFixture f;
        Tmenu_add editor(*f.ctx, Item {});
        editor.show();
        // Each keystroke in DBEdit2 rewrites DBEdit5 with the initials of its text: 西 gives x, 西红柿
        // gives xhs, and a backspace drops the last one.
        typeText(editor.DBEdit2, QStringLiteral("西"));
        QCOMPARE(editor.DBEdit5->text(), QStringLiteral("x"));
        typeText(editor.DBEdit2, QStringLiteral("红柿"));
        QCOMPARE(editor.DBEdit5->text(), QStringLiteral("xhs"));
        QTest::keyClick(editor.DBEdit2, Qt::Key_Backspace);
        QCOMPARE(editor.DBEdit5->text(), QStringLiteral("xh"));

        // A price that is not a number is refused and nothing is handed back.
        bool saved = false;
        connect(&editor, &Tmenu_add::saved, this, [&saved] { saved = true; });
        // A non-numeric price shows the message and saved never fires; the same save with 5 emits
        // it.
        editor.DBEdit3->setText(QStringLiteral("五元"));
        editor.Button1Click();
        QVERIFY(!saved);
        QCOMPARE(MessageBox::shownTexts().last(), QStringLiteral("单价必须是数字！！"));
        editor.DBEdit3->setText(QStringLiteral("5"));
        editor.Button1Click();
        QVERIFY(saved);
    }

    void catalogueMovesEditsInPlaceAndCleansUpSetMenus()
    {
        UiFixture f;
        seedItems(f.main());
        // A component of a set menu that does not exist; once the window is destroyed it must be
        // gone.
        CatalogueService(f.main()).addComponent(QStringLiteral("不存在的套餐"), QStringLiteral("米饭"), 1);
        {
            Tcaidan_guanli w(*f.ctx);
            w.show();
            test::shot(&w, QStringLiteral("catalogue"));
            QCOMPARE(w.DBGridEh1->rowCount(), 3);
            QCOMPARE(w.DBGridEh1->footerText(QStringLiteral("名称")), QStringLiteral("共3"));
            w.DBGridEh1->setCurrentRow(0);
            // Moving the first row up only shows a message. Moving it down swaps it with 萝卜, and
            // the cursor follows it to row 1.
            w.moveItem(true);
            QCOMPARE(MessageBox::shownTexts().last(), QStringLiteral("已经是最上层了"));
            w.moveItem(false);
            QCOMPARE(w.DBGridEh1->value(1, QStringLiteral("名称")).toString(), QStringLiteral("白菜"));
            QCOMPARE(w.DBGridEh1->value(w.DBGridEh1->currentRow(), QStringLiteral("名称")).toString(),
                QStringLiteral("白菜"));

            // In-place edit: saved when the cursor leaves the row.
            const int row = w.DBGridEh1->currentRow();
            // Column 4 is the price. Setting it through the model stores nothing yet; the write
            // happens when row 0 becomes current, and 2.5 is stored as 25000 units.
            const QModelIndex price = w.DBGridEh1->view()->model()->index(row, 4);
            w.DBGridEh1->view()->model()->setData(price, QStringLiteral("2.5"));
            w.DBGridEh1->setCurrentRow(0);
            const auto items = CatalogueService(f.main()).items();
            QCOMPARE(items[1].name, QStringLiteral("白菜"));
            QCOMPARE(items[1].price.units(), 25000);

            // Enter in a cell saves the row without leaving it.
            QTableView *view = w.DBGridEh1->view();
            const QModelIndex code = view->model()->index(0, 2);
            view->setCurrentIndex(code);
            view->edit(code);
            // The open cell editor is taken as the index widget if there is one, otherwise as the
            // focused widget.
            QWidget *cell = view->indexWidget(code) ? view->indexWidget(code) : QApplication::focusWidget();
            auto *cellEdit = qobject_cast<QLineEdit *>(cell);
            QVERIFY(cellEdit);
            cellEdit->setText(QStringLiteral("A01"));
            QTest::keyClick(cellEdit, Qt::Key_Return);
            const int codeRow = w.DBGridEh1->currentRow();
            // Polls until the code is stored, while the cursor has not left the row.
            QTRY_COMPARE(
                CatalogueService(f.main()).item(w.DBGridEh1->value(codeRow, QStringLiteral("id")).toLongLong())->code,
                QStringLiteral("A01"));

            // Filling initials.
            w.fillInitials();
            // Row 0 is now 萝卜, which gets the initials lb.
            QCOMPARE(MessageBox::shownTexts().last(), QStringLiteral("拼音补充完毕"));
            QCOMPARE(CatalogueService(f.main()).items()[0].initials, QStringLiteral("lb"));
            w.close();
        }
        // Leaving the scope destroyed the window; the component added for the missing set menu is
        // no longer stored.
        QVERIFY(CatalogueService(f.main()).components(QStringLiteral("不存在的套餐")).empty());
    }

    void listWindowsFollowTheAddSaveStates()
    {
        UiFixture f;
        Tfkouwei_shezhi w(*f.ctx);
        // Add and Save take turns: Add is enabled only outside editing and Save only within it,
        // which each click below checks.
        QVERIFY(w.requests.addButton->isEnabled() && !w.requests.saveButton->isEnabled());
        QTest::mouseClick(w.requests.addButton, Qt::LeftButton);
        QVERIFY(!w.requests.addButton->isEnabled() && w.requests.saveButton->isEnabled());
        QTest::keyClicks(w.requests.edit, QStringLiteral("no spicy"));
        QVERIFY(!w.requests.addButton->isEnabled());
        QTest::mouseClick(w.requests.saveButton, Qt::LeftButton);
        QVERIFY(w.requests.addButton->isEnabled() && !w.requests.saveButton->isEnabled());
        QCOMPARE(w.requests.grid->rowCount(), 1);
        // Typing into the field edits the current row.
        QTest::keyClicks(w.requests.edit, QStringLiteral("!"));
        QVERIFY(w.requests.saveButton->isEnabled());
        QTest::mouseClick(w.requests.saveButton, Qt::LeftButton);
        QCOMPARE(f.main().scalar(QStringLiteral("select 口味 from 口味")).toString(), QStringLiteral("no spicy!"));
        QCOMPARE(f.main().scalar(QStringLiteral("select count(*) from 口味")).toInt(), 1);

        TFzhonglei_shezhi c(*f.ctx);
        for (const char *name : { "veg", "fruit" }) {
            QTest::mouseClick(c.categories.addButton, Qt::LeftButton);
            QTest::keyClicks(c.categories.edit, QString::fromLatin1(name));
            QTest::mouseClick(c.categories.saveButton, Qt::LeftButton);
        }
        QCOMPARE(c.categories.grid->rowCount(), 2);
        // Showing the subcategory page twice does not repeat the names.
        c.PageControl1->setCurrentIndex(1);
        c.PageControl1->setCurrentIndex(0);
        c.PageControl1->setCurrentIndex(1);
        QCOMPARE(c.subCategory->count(), 2);
    }

    void anEditStaysWithItsRowAndARefusedSaveStaysInEditing()
    {
        UiFixture f;
        Tfkouwei_shezhi w(*f.ctx);
        w.show();
        for (const char *text : { "少辣", "不要葱" }) {
            QTest::mouseClick(w.requests.addButton, Qt::LeftButton);
            typeText(w.requests.edit, QString::fromUtf8(text));
            QTest::keyClick(w.requests.edit, Qt::Key_Return); // Enter saves the row
        }
        QCOMPARE(w.requests.grid->rowCount(), 2);
        QVERIFY(w.requests.addButton->isEnabled() && !w.requests.saveButton->isEnabled());

        // Edit row A, click row B, press "保存": A gets the text, B keeps its own.
        w.requests.grid->selectWhere(QStringLiteral("口味"), QStringLiteral("少辣"));
        typeText(w.requests.edit, QStringLiteral("一点"));
        const int rowB = w.requests.grid->currentRow() == 0 ? 1 : 0;
        const QModelIndex b = w.requests.grid->view()->model()->index(rowB, 0);
        QTest::mouseClick(
            w.requests.grid->view()->viewport(), Qt::LeftButton, {}, w.requests.grid->view()->visualRect(b).center());
        // Clicking B while A is being edited keeps A's text in the field, and Save writes it to A.
        QCOMPARE(w.requests.edit->text(), QStringLiteral("少辣一点"));
        QTest::mouseClick(w.requests.saveButton, Qt::LeftButton);
        QCOMPARE(f.main().column(QStringLiteral("select 口味 from 口味 order by id")),
            (QStringList { QStringLiteral("少辣一点"), QStringLiteral("不要葱") }));

        // A save the database refuses keeps the row in editing, with the message and the typing.
        f.main().exec(QStringLiteral("create unique index 口味唯一 on 口味 (口味)"));
        w.requests.grid->selectWhere(QStringLiteral("口味"), QStringLiteral("不要葱"));
        w.requests.edit->selectAll();
        typeText(w.requests.edit, QStringLiteral("少辣一点"));
        QTest::mouseClick(w.requests.saveButton, Qt::LeftButton);
        // Still editing, with Save enabled, the typed text kept, a message shown and the stored
        // row unchanged.
        QVERIFY(w.requests.editor->isEditing());
        QVERIFY(w.requests.saveButton->isEnabled());
        QCOMPARE(w.requests.edit->text(), QStringLiteral("少辣一点"));
        QVERIFY(!MessageBox::shownTexts().isEmpty());
        QCOMPARE(f.main().scalar(QStringLiteral("select count(*) from 口味 where 口味='不要葱'")).toInt(), 1);

        // A text longer than the column is cut at the column's width as it is typed.
        QTest::keyClick(&w, Qt::Key_Escape);
        const int rows = w.requests.grid->rowCount();
        QTest::mouseClick(w.requests.addButton, Qt::LeftButton);
        QCOMPARE(w.focusWidget(), w.requests.edit);
        // The new row is there to see, current, and shows what is typed.
        QCOMPARE(w.requests.grid->rowCount(), rows + 1);
        QCOMPARE(w.requests.grid->currentRow(), rows);
        // 60 characters typed, 50 kept: the field is limited to the column width, and the grid row
        // mirrors the field as it is typed.
        QTest::keyClicks(w.requests.edit, QString(60, QLatin1Char('x')));
        QCOMPARE(w.requests.edit->text().size(), 50);
        QCOMPARE(w.requests.grid->value(rows, QStringLiteral("口味")).toString(), QString(50, QLatin1Char('x')));
        // A click on another row leaves the new one where it is; Esc takes it away.
        w.requests.grid->setCurrentRow(0);
        QCOMPARE(w.requests.grid->currentRow(), rows);
        QTest::keyClick(&w, Qt::Key_Escape);
        QCOMPARE(w.requests.grid->rowCount(), rows);
    }

    void theItemEditorWorksFromTheKeyboardAndKeepsTypingWhenRefused()
    {
        UiFixture f;
        seedItems(f.main());
        Tcaidan_guanli w(*f.ctx);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // "新增" opens the editor with the focus in its first field.
        auto *add = w.findChildren<QPushButton *>().at(0);
        for (QPushButton *b : w.findChildren<QPushButton *>()) {
            if (b->text() == QStringLiteral("新增"))
                add = b;
        }
        QTest::mouseClick(add, Qt::LeftButton);
        auto *editor = w.findChild<Tmenu_add *>();
        QVERIFY(editor);
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        // Focus arrives after the dialog is shown, so the check polls.
        QTRY_VERIFY(editor->ComboBox1->hasFocus());
        // Tab leaves the note instead of typing a tab into it.
        editor->DBMemo1->setFocus();
        // Tab in the memo must move focus away rather than insert a tab character.
        QTest::keyClick(editor->DBMemo1, Qt::Key_Tab);
        QVERIFY(!editor->DBMemo1->hasFocus());
        QVERIFY(!editor->DBMemo1->toPlainText().contains(QLatin1Char('\t')));

        // The name field takes at most the column's width.
        editor->DBEdit2->setFocus();
        // 56 copies of U+83DC are cut to 50, the column width.
        typeText(editor->DBEdit2, QString(56, QChar(0x83DC)));
        QCOMPARE(editor->DBEdit2->text().size(), 50);
        editor->DBEdit2->setText(QStringLiteral("菠菜"));
        QTest::keyClicks(editor->DBEdit3, QStringLiteral("4.5"));
        // A save the database refuses keeps the editor open with what was typed.
        f.main().exec(QStringLiteral("create unique index 名称唯一 on 菜单表 (名称)"));
        editor->DBEdit2->setText(QStringLiteral("白菜"));
        // Enter in the price field triggers the save; when it is refused, the dialog stays open
        // and both fields keep their text.
        QTest::keyClick(editor->DBEdit3, Qt::Key_Return);
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->DBEdit2->text(), QStringLiteral("白菜"));
        QCOMPARE(editor->DBEdit3->text(), QStringLiteral("4.5"));
        // Enter presses "确定".
        editor->DBEdit2->setText(QStringLiteral("菠菜"));
        // With a new name the save goes through and the editor goes away. The grid's current row
        // is the new item, and 4.5 is stored as 45000 units.
        QTest::keyClick(editor->DBEdit3, Qt::Key_Return);
        QTRY_VERIFY(!w.findChild<Tmenu_add *>());
        QCOMPARE(
            w.DBGridEh1->value(w.DBGridEh1->currentRow(), QStringLiteral("名称")).toString(), QStringLiteral("菠菜"));
        QCOMPARE(CatalogueService(f.main()).items().back().price.units(), 45000);
    }

    // A category typed in the editor becomes a category only when the operator says so (otherwise the order forms'
    // category panel would never show the item); the next new item starts in the category saved last.
    void aTypedCategoryIsAddedOnPurposeAndTheNextItemStartsInIt()
    {
        UiFixture f;
        // Only 蔬菜 is a stored category, so the 水产 typed below is not one.
        f.main().exec(QStringLiteral("insert into 种类 (种类, 排序编号) values ('蔬菜', 1)"));
        Tcaidan_guanli w(*f.ctx);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QPushButton *add = nullptr;
        for (QPushButton *b : w.findChildren<QPushButton *>()) {
            if (b->text() == QStringLiteral("新增"))
                add = b;
        }
        QVERIFY(add);
        QTest::mouseClick(add, Qt::LeftButton);
        auto *editor = w.findChild<Tmenu_add *>();
        QVERIFY(editor);
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        QTRY_VERIFY(editor->ComboBox1->hasFocus());
        // typeText gives the editable combo a text that is not one of its items.
        typeText(editor->ComboBox1, QStringLiteral("水产"));
        editor->DBEdit2->setText(QStringLiteral("草鱼"));
        QTest::keyClicks(editor->DBEdit3, QStringLiteral("12"));
        const QString question = QStringLiteral("种类“水产”还不是一个种类，要把它添加为新的种类吗？");
        // No: nothing saved, back in the category.
        MessageBox::clearShown();
        MessageBox::setNextAnswer(false);
        // No to the question saves nothing and returns focus to the category combo.
        QTest::keyClick(editor->DBEdit3, Qt::Key_Return);
        QCOMPARE(MessageBox::shownTexts(), QStringList { question });
        QVERIFY(editor->isVisible());
        QTRY_VERIFY(editor->ComboBox1->hasFocus());
        QVERIFY(CatalogueService(f.main()).items().empty());
        // Yes: the category and the item, together.
        MessageBox::setNextAnswer(true);
        // Yes stores the category and the item together; a count of one shows the category was
        // added once.
        QTest::keyClick(editor->DBEdit3, Qt::Key_Return);
        QTRY_VERIFY(!w.findChild<Tmenu_add *>());
        QCOMPARE(CatalogueService(f.main()).categoriesBySortNumber().count(QStringLiteral("水产")), 1);
        QCOMPARE(CatalogueService(f.main()).items().back().category, QStringLiteral("水产"));

        // The next item starts in it; a category of the list is taken without a question.
        QTest::mouseClick(add, Qt::LeftButton);
        editor = w.findChild<Tmenu_add *>();
        QVERIFY(editor);
        // The new editor opens on the category of the item saved last.
        QCOMPARE(editor->ComboBox1->currentText(), QStringLiteral("水产"));
        editor->DBEdit2->setText(QStringLiteral("鲫鱼"));
        MessageBox::clearShown();
        // 水产 is now in the list, so there is no question and no second category row.
        editor->Button1Click();
        QCOMPARE(MessageBox::shownTexts(), QStringList());
        QTRY_VERIFY(!w.findChild<Tmenu_add *>());
        QCOMPARE(CatalogueService(f.main()).categoriesBySortNumber().count(QStringLiteral("水产")), 1);
    }

    void setMenuComponentsAreChosenFromTheCatalogueByKeyboard()
    {
        UiFixture f;
        seedItems(f.main());
        // Only 萝卜 gets initials, so lb has exactly one completion.
        f.main().exec(QStringLiteral("update 菜单表 set 拼音='lb' where 名称='萝卜'"));
        Item set;
        set.name = QStringLiteral("午餐A");
        // An item in the kSetMenu category is what the set-menu page offers in ComboBox2.
        set.category = CatalogueService::kSetMenu;
        set.sortNumber = 9;
        CatalogueService(f.main()).saveItem(set, false);

        Tcaidan_guanli w(*f.ctx);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.PageControl1->setCurrentIndex(1);
        QCOMPARE(w.ComboBox2->currentText(), QStringLiteral("午餐A"));
        w.componentName->setFocus();
        // By initials: "lb" offers 萝卜; Enter chooses it, the next Enter presses "录入".
        QTest::keyClicks(w.componentName, QStringLiteral("lb"));
        QCompleter *c = w.componentName->completer();
        QVERIFY(c);
        QTRY_VERIFY(c->popup()->isVisible());
        QCOMPARE(c->completionCount(), 1);
        // Down selects the popup's entry and Return puts it into the field without entering it.
        // The next Return in the field adds the component and clears the field.
        QTest::keyClick(c->popup(), Qt::Key_Down);
        QTest::keyClick(c->popup(), Qt::Key_Return);
        QCOMPARE(w.componentName->text(), QStringLiteral("萝卜"));
        QCOMPARE(w.DBGridEh2->rowCount(), 0);
        QTest::keyClick(w.componentName, Qt::Key_Return);
        QCOMPARE(w.DBGridEh2->rowCount(), 1);
        QCOMPARE(w.DBGridEh2->value(0, QStringLiteral("菜品名称")).toString(), QStringLiteral("萝卜"));
        QVERIFY(w.componentName->text().isEmpty());
        // By a fragment of the name, for a substitute.
        w.substituteName->setFocus();
        // Substitutes are matched on a fragment of the name: 白 finds 白菜.
        typeText(w.substituteName, QStringLiteral("白"));
        QTRY_VERIFY(w.substituteName->completer()->popup()->isVisible());
        QTest::keyClick(w.substituteName->completer()->popup(), Qt::Key_Down);
        QTest::keyClick(w.substituteName->completer()->popup(), Qt::Key_Return);
        QTest::keyClick(w.substituteName, Qt::Key_Return);
        QCOMPARE(w.DBGridEh3->rowCount(), 1);
        QCOMPARE(w.DBGridEh3->value(0, QStringLiteral("备选菜品")).toString(), QStringLiteral("白菜"));
        // A name typed past the list is no item: refused with a message, nothing entered.
        w.substituteName->setText(QStringLiteral("白菜汤"));
        w.addSubstitute();
        QCOMPARE(w.DBGridEh3->rowCount(), 1);
        QVERIFY(MessageBox::shownTexts().last().contains(QStringLiteral("白菜汤")));
        w.componentName->setText(QStringLiteral("萝"));
        w.addComponent();
        QCOMPARE(w.DBGridEh2->rowCount(), 1);
        test::shot(&w, QStringLiteral("set-menu-keyboard"));
    }

    // Operators press Enter: a focused button takes it, once; Enter in a field does what the field does and
    // presses nothing besides.
    void enterPressesTheFocusedButtonOnce()
    {
        UiFixture f;
        Tpeisongyuan_list list(*f.ctx);
        Tpeisongyuan_add editor(*f.ctx, 0, &list);
        editor.show();
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        QTest::keyClicks(editor.nameEdit, QStringLiteral("wang"));
        // Each Return in a field only moves the focus on, and after three it rests on okButton.
        // Only the Return on okButton saves, so the list holds one worker.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), editor.okButton);
        QTest::keyClick(editor.okButton, Qt::Key_Return);
        list.load();
        QCOMPARE(list.grid->rowCount(), 1);

        f.main().exec(QStringLiteral("insert into 种类 (种类,排序编号) values ('veg',1),('fruit',2)"));
        TFzhonglei_shezhi c(*f.ctx);
        c.show();
        QVERIFY(QTest::qWaitForWindowActive(&c));
        const QString order = QStringLiteral("select 种类 from 种类 order by 排序编号");
        c.categories.grid->selectWhere(QStringLiteral("种类"), QStringLiteral("fruit"));
        QTest::keyClicks(c.categories.edit, QStringLiteral("s"));
        QTest::keyClick(c.categories.edit, Qt::Key_Return); // saves, and moves nothing
        // The sort numbers are unchanged; only veg's partner was renamed to fruits.
        QCOMPARE(f.main().column(order), (QStringList { QStringLiteral("veg"), QStringLiteral("fruits") }));
        auto *up = c.findChild<QPushButton *>(QStringLiteral("up"));
        QVERIFY(up);
        up->setFocus();
        // Return on the focused up button moves fruits above veg, once.
        QTest::keyClick(up, Qt::Key_Return);
        QCOMPARE(f.main().column(order), (QStringList { QStringLiteral("fruits"), QStringLiteral("veg") }));
    }

    void areasTypesAndWorkersCheckTheirInput()
    {
        UiFixture f;
        Tqvyu_shezhi a(*f.ctx);
        a.areaEdit->setText(QStringLiteral("城东"));
        a.addArea();
        // The second add of the same area is refused as a duplicate.
        a.addArea();
        QCOMPARE(MessageBox::shownTexts().last(), QStringLiteral("已有重复记录！！"));
        a.storeEdit->setText(QStringLiteral("东门店"));
        // areaChoice holds 城东 but nothing is selected in it, so the store is refused.
        a.addStore();
        QCOMPARE(MessageBox::shownTexts().last(), QStringLiteral("请选择大区域信息"));
        // Areas added on the first page are choices of the store page at once, without reopening the window.
        QCOMPARE(a.areaChoice->count(), 1);
        a.areaEdit->setText(QStringLiteral("城西"));
        // Enter in the area field adds the area too, and areaChoice gains it at once.
        QTest::keyClick(a.areaEdit, Qt::Key_Return);
        QCOMPARE(a.areaChoice->count(), 2);
        a.areaChoice->setCurrentIndex(a.areaChoice->findText(QStringLiteral("城西")));
        a.addStore();
        QCOMPARE(a.storeGrid->rowCount(), 1);
        QCOMPARE(a.storeGrid->value(0, QStringLiteral("区域")).toString(), QStringLiteral("城西"));
        a.areaEdit->setText(QStringLiteral("城北"));
        a.addArea();
        QCOMPARE(a.areaChoice->currentText(), QStringLiteral("城西")); // the area chosen there stays chosen

        TFkehu_leixing t(*f.ctx);
        t.typeEdit->setText(QStringLiteral("会员"));
        // A non-numeric rate is refused and no row is added; 9 is accepted.
        t.rateEdit->setText(QStringLiteral("abc"));
        t.add();
        QCOMPARE(MessageBox::shownTexts().last(), QStringLiteral("折扣率必须是数字！！"));
        QCOMPARE(t.grid->rowCount(), 0);
        t.rateEdit->setText(QStringLiteral("9"));
        t.add();
        QCOMPARE(t.grid->rowCount(), 1);

        Tpeisongyuan_list list(*f.ctx);
        {
            Tpeisongyuan_add editor(*f.ctx, 0, &list);
            editor.nameEdit->setText(QStringLiteral("张三"));
            // Closing without saving stores nothing; only save() adds the worker, which the list
            // shows after load().
            editor.close(); // not saved
        }
        list.load();
        QCOMPARE(list.grid->rowCount(), 0);
        Tpeisongyuan_add editor(*f.ctx, 0, &list);
        editor.nameEdit->setText(QStringLiteral("李四"));
        editor.save();
        list.load();
        QCOMPARE(list.grid->rowCount(), 1);
    }
};

QTEST_MAIN(CatalogueWindowsTest)
#include "CatalogueWindowsTest.moc"
