/*
 * Tests for the stock windows, each run against a fresh UiFixture: stock-in, stock-out, the branch
 * stock window, and the main menu entries that open them. The helpers log in with every right,
 * seed a small catalogue and read stock back from 菜单表. typeIntoCell edits grid cells through the
 * view's in-place editor, the way an operator would, so each figure passes the window's own check
 * when it is committed. A fixed clock keeps the proposed document numbers predictable.
 */
#include "admin/Rights.h"
#include "app/Tmain.h"
#include "catalogue/CatalogueService.h"
#include "core/TextHelpers.h"
#include "stock/TFcaigou_jinhuo.h"
#include "stock/TFcaigou_tuihuo.h"
#include "stock/TFfendian_kucun.h"
#include "ui/UiFixture.h"
#include "widgets/DataGrid.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QtTest>

using namespace verdalo;
using verdalo::test::UiFixture;

namespace {

// The fixed time for the clock, so the proposed document numbers always end in 01 for the first
// document.
const QDateTime kNoon(QDate(2026, 12, 13), QTime(12, 0));

// An operator with every right, as the login leaves an administrator.
void logInAsAdministrator(AppContext &ctx)
{
    ctx.session.userName = QStringLiteral("admin");
    ctx.session.role = S("管理员");
    // Sets every entry of the rights list to full rights; a later test narrows two entries after
    // calling this.
    ctx.session.rights.fill(Rights::kAll);
}

// Two categories, then three items saved twice each: the first save creates the item and the
// second saves it again with its starting stock.
void seedCatalogue(Db &db)
{
    db.exec(S("insert into 种类 (种类, 排序编号) values ('蔬菜', 1), ('饮料', 2)"));
    CatalogueService svc(db);
    const struct
    {
        const char *name;
        const char *category;
        double stock;
    } items[] = { { "白菜", "蔬菜", 4 }, { "萝卜", "蔬菜", 0 }, { "可乐", "饮料", 10 } };
    for (const auto &i : items) {
        Item item;
        item.name = S(i.name);
        item.category = S(i.category);
        // Each item takes the next free sort number, so the items sort in the order they are
        // listed.
        item.sortNumber = svc.nextSortNumber();
        const qlonglong id = svc.saveItem(item, false);
        svc.saveItem(*svc.item(id), false, i.stock);
    }
}

double stockOf(Db &db, const char *name)
{
    // Reads an item's current stock from 菜单表 by its name.
    return db.scalar(S("select 当前库存 from 菜单表 where 名称=:n"), { { S("n"), S(name) } }).toDouble();
}

// Types into a grid cell's in-place editor as the operator would and confirms with Enter.
void typeIntoCell(DataGrid *grid, int row, int column, const QString &text)
{
    QTableView *view = grid->view();
    const QModelIndex at = view->model()->index(row, column);
    view->setFocus();
    view->setCurrentIndex(at);
    // edit() needs the index made current first, or the view may not open its in-place editor on
    // that cell.
    view->edit(at);
    auto *editor = qobject_cast<QLineEdit *>(view->indexWidget(at));
    QVERIFY(editor);
    // Selecting all makes the typed text replace the cell's figure instead of adding to it.
    editor->selectAll();
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        QTest::keyClicks(editor, text);
    else
        editor->insert(text); // Chinese comes whole from the input method
    QTest::keyClick(editor, Qt::Key_Return);
    // The grid hands the confirmed line over once the editor has closed, which is itself a posted event.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

QString cell(DataGrid *grid, int row, int column)
{
    // Reads the cell's display text, which is what the operator sees.
    return grid->view()->model()->index(row, column).data().toString();
}

void addItem(StockDocumentForm &w, const char *category, const char *item)
{
    // The category is set first, because the item box lists the items of the chosen category.
    w.categoryBox->setCurrentText(S(category));
    w.itemBox->setCurrentText(S(item));
    w.addButton->click();
}

} // namespace

class StockWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    void stockInOfTwoItemsMovesTheCatalogueStock()
    {
        UiFixture f;
        FixedClock clock(kNoon);
        f.ctx->clock = &clock;
        logInAsAdministrator(*f.ctx);
        seedCatalogue(f.main());

        TFcaigou_jinhuo w(*f.ctx);
        w.show();
        // The proposed number is JH, the clock's day and a two-digit sequence starting at 01.
        QCOMPARE(w.numberEdit->text(), QStringLiteral("JH2026121301"));
        QCOMPARE(w.employeeBox->currentText(), QStringLiteral("admin"));
        QCOMPARE(w.pages->currentWidget(), w.entryPage);
        w.categoryBox->setCurrentText(S("蔬菜"));
        // Choosing 蔬菜 lists only its two items.
        QCOMPARE(w.itemBox->count(), 2);

        addItem(w, "蔬菜", "白菜");
        // Items of any category are offered by their initials; Enter in the item field adds what it holds.
        QCompleter *completer = w.itemBox->completer();
        // The completer matches items by their initials across categories: "kl" finds the one
        // beverage item.
        completer->setCompletionPrefix(QStringLiteral("kl"));
        QCOMPARE(completer->completionCount(), 1);
        QCOMPARE(completer->completionModel()->index(0, 0).data().toString(), S("可乐"));
        // The first Enter takes the first item offered, the next adds it (keys reach the combo box, which hands
        // them to its field).
        w.itemBox->setCurrentText(QString());
        QTest::keyClicks(w.itemBox, QStringLiteral("lb"));
        QVERIFY(completer->popup()->isVisible());
        QTest::keyClick(completer->popup(), Qt::Key_Return);
        QVERIFY(!completer->popup()->isVisible());
        QCOMPARE(w.itemBox->currentText(), S("萝卜"));
        QTest::keyClick(w.itemBox, Qt::Key_Return);
        QCOMPARE(w.lineGrid->rowCount(), 2);
        // A new line starts with 0 in column 1 and 1 in column 2.
        QCOMPARE(cell(w.lineGrid, 0, 1), QStringLiteral("0"));
        QCOMPARE(cell(w.lineGrid, 0, 2), QStringLiteral("1"));

        typeIntoCell(w.lineGrid, 0, 1, QStringLiteral("2.5"));
        typeIntoCell(w.lineGrid, 0, 2, QStringLiteral("3"));
        // Column 3 is column 1 times column 2: 2.5 × 3 = 7.5.
        QCOMPARE(cell(w.lineGrid, 0, 3), QStringLiteral("7.5"));
        typeIntoCell(w.lineGrid, 1, 1, QStringLiteral("1.2"));
        typeIntoCell(w.lineGrid, 1, 2, QStringLiteral("10"));
        // The second line gives 1.2 × 10 = 12, so the total due is 7.5 + 12 = 19.5; the paid
        // amount follows it, and the footer shows two decimals.
        QCOMPARE(w.dueEdit->text(), QStringLiteral("19.5"));
        QCOMPARE(w.paidEdit->text(), QStringLiteral("19.5"));
        QCOMPARE(w.lineGrid->footerText(S("金额")), QStringLiteral("19.50"));

        // Letters as a quantity: refused at once, and the line keeps its figure.
        MessageBox::clearShown();
        typeIntoCell(w.lineGrid, 1, 2, S("十"));
        // The message names the line's item, and the refused figure never reaches the cell.
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("萝卜：数量必须是数字！！") });
        QCOMPARE(cell(w.lineGrid, 1, 2), QStringLiteral("10"));

        w.supplierEdit->setText(S("东郊农场"));
        // Enter in a field does not save the document behind the operator's back.
        MessageBox::clearShown();
        QTest::keyClick(w.supplierEdit, Qt::Key_Return);
        QVERIFY(MessageBox::shownTexts().isEmpty());
        // Return in the supplier field neither saves nor asks anything, and no document row is
        // written.
        QCOMPARE(f.main().scalar(S("select count(*) from 采购进货主表")).toInt(), 0);
        test::shot(&w, QStringLiteral("stock-in"));
        MessageBox::clearShown();
        w.saveButton->click();
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("入库完毕！！") });
        // Saving adds the quantities to the seeded stock: 4 + 3 = 7 and 0 + 10 = 10.
        QCOMPARE(stockOf(f.main(), "白菜"), 7.0);
        QCOMPARE(stockOf(f.main(), "萝卜"), 10.0);
        // The next number is ready and the lines stay for another document.
        QCOMPARE(w.numberEdit->text(), QStringLiteral("JH2026121302"));
        // The sequence moves on to 02, and the lines are kept for another document.
        QCOMPARE(w.lineGrid->rowCount(), 2);

        // A number typed over the proposed one that exists already.
        w.numberEdit->setText(QStringLiteral("JH2026121301"));
        MessageBox::clearShown();
        w.saveButton->click();
        // A number already in use is refused before any stock moves.
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("货单编号已经重复") });
        QCOMPARE(stockOf(f.main(), "白菜"), 7.0);

        // The query page finds the document and its lines; deleting it keeps the stock and logs it.
        w.pages->setCurrentWidget(w.queryPage);
        QVERIFY(w.nameBox->findText(S("萝卜")) >= 0);
        w.queryButton->click();
        QCOMPARE(w.documentGrid->rowCount(), 1);
        QCOMPARE(w.documentGrid->value(0, S("供货商")).toString(), S("东郊农场"));
        QCOMPARE(w.detailGrid->rowCount(), 2);
        test::shot(&w, QStringLiteral("stock-in-query"));
        w.viewBox->setCurrentText(S("汇总表"));
        // The summary view hides the delete button.
        QVERIFY(!w.deleteButton->isVisibleTo(&w));
        w.nameCheck->setChecked(true);
        w.nameBox->setCurrentText(S("萝卜"));
        w.queryButton->click();
        QCOMPARE(w.summaryGrid->rowCount(), 1);
        // Filtered to one item, the summary holds one row whose total is 1.2 × 10 = 12.
        QCOMPARE(w.summaryGrid->footerText(S("总金额")), QStringLiteral("12.00"));
        w.viewBox->setCurrentText(S("单据表"));
        w.queryButton->click();
        w.documentGrid->setCurrentRow(0);
        // Declined, the delete keeps the document; confirmed, it is deleted.
        MessageBox::setNextAnswer(false);
        w.deleteButton->click();
        QCOMPARE(w.documentGrid->rowCount(), 1);
        MessageBox::setNextAnswer(true);
        w.deleteButton->click();
        QCOMPARE(w.documentGrid->rowCount(), 0);
        // Deleting a document does not undo its stock movement; the deletion is logged with the
        // document number.
        QCOMPARE(stockOf(f.main(), "白菜"), 7.0);
        QCOMPARE(f.main().scalar(S("select 删除内容 from 删除记录表")).toString(), S("单号：JH2026121301"));
    }

    void stockOutNeedsTheRoleAndRightsAndClosesWhenBooked()
    {
        UiFixture f;
        FixedClock clock(kNoon);
        f.ctx->clock = &clock;
        logInAsAdministrator(*f.ctx);
        seedCatalogue(f.main());
        // Without the stock-out rights the buttons stay off.
        f.ctx->session.rights[1] = QStringLiteral("1111111111112");
        // With these two entries narrowed, the stock-out window's save and query are off while the
        // stock-in window's buttons stay on.
        f.ctx->session.rights[2] = QStringLiteral("11111111110");
        {
            TFcaigou_tuihuo w(*f.ctx);
            QVERIFY(!w.saveButton->isEnabled());
            QVERIFY(!w.queryButton->isEnabled());
            TFcaigou_jinhuo in(*f.ctx);
            QVERIFY(in.saveButton->isEnabled());
            QVERIFY(in.deleteButton->isEnabled());
            QVERIFY(in.queryButton->isEnabled());
        }
        logInAsAdministrator(*f.ctx);
        // Full rights but a role that is neither administrator nor storekeeper: the window opens,
        // and the role is checked only when saving.
        f.ctx->session.role = S("收银员");
        TFcaigou_tuihuo w(*f.ctx);
        w.show();
        QCOMPARE(w.numberEdit->text(), QStringLiteral("TH2026121301"));
        // The stock-out form has no renumber button, so the pointer is null.
        QVERIFY(!w.renumberButton);
        MessageBox::clearShown();
        w.saveButton->click();
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("只有管理员或者库管员才可以进行此项操作！！") });

        f.ctx->session.role = S("库管员");
        MessageBox::clearShown();
        w.saveButton->click();
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("请先添加产品！！") });
        // A name typed that the catalogue does not know yet.
        w.categoryBox->setCurrentText(S("饮料"));
        w.itemBox->setCurrentText(S("矿泉水"));
        // An item the catalogue does not know can still be added as a line; saving later books it
        // at 0 - 1 = -1.
        w.addButton->click();
        addItem(w, "饮料", "可乐");
        typeIntoCell(w.lineGrid, 1, 2, QStringLiteral("12"));
        // typeIntoCell left row 1 as the current line, so that is the one removed.
        w.removeButton->click(); // the current line: 可乐
        QCOMPARE(w.lineGrid->rowCount(), 1);
        addItem(w, "饮料", "可乐");
        typeIntoCell(w.lineGrid, 1, 1, QStringLiteral("3"));
        typeIntoCell(w.lineGrid, 1, 2, QStringLiteral("12"));
        // 3 × 12 = 36.
        QCOMPARE(w.dueEdit->text(), QStringLiteral("36"));
        w.paidEdit->setText(S("三十"));
        MessageBox::clearShown();
        w.saveButton->click();
        // A non-numeric paid amount is refused and no document row is written.
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("实收帐款必须是数字！！") });
        QCOMPARE(f.main().scalar(S("select count(*) from 采购进货主表")).toInt(), 0);

        w.paidEdit->setText(QStringLiteral("30"));
        // A figure still in its editor when 保存 is pressed: refused, and the document is not saved with the
        // figure it was replacing.
        {
            QTableView *view = w.lineGrid->view();
            const QModelIndex at = view->model()->index(1, 2);
            view->setCurrentIndex(at);
            view->edit(at);
            auto *editor = qobject_cast<QLineEdit *>(view->indexWidget(at));
            QVERIFY(editor);
            // The text stays in the open editor and is not committed; saving has to read it,
            // refuse it, and leave the committed 12.
            editor->setText(QStringLiteral("12x"));
            MessageBox::clearShown();
            w.saveButton->click();
            QCOMPARE(MessageBox::shownTexts(), QStringList { S("可乐：数量必须是数字！！") });
            QCOMPARE(f.main().scalar(S("select count(*) from 采购进货主表")).toInt(), 0);
            QCOMPARE(cell(w.lineGrid, 1, 2), QStringLiteral("12"));
        }
        MessageBox::clearShown();
        w.saveButton->click();
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("退货完毕！！") });
        QCOMPARE(w.result(), int(QDialog::Accepted));
        // A stock-out subtracts: 10 - 12 = -2. The paid amount of 30 is stored as typed even
        // though 36 is due, and a successful save closes the window as accepted.
        QCOMPARE(stockOf(f.main(), "可乐"), -2.0);
        QCOMPARE(stockOf(f.main(), "矿泉水"), -1.0);
        QCOMPARE(f.main().scalar(S("select 实收帐款 from 采购进货主表")).toDouble(), 30.0);
    }

    void branchStockIsRebuiltListedAndEdited()
    {
        UiFixture f;
        logInAsAdministrator(*f.ctx);
        seedCatalogue(f.main());
        // Three district rows but only two distinct branch names, so the branch box lists 2.
        f.main().exec(
            S("insert into 小区域 (区域, 小区域) values ('城东', '东门店'), ('城西', '东门店'), ('城西', '西门店')"));

        TFfendian_kucun w(*f.ctx);
        w.show();
        QCOMPARE(w.grid->rowCount(), 0);
        QCOMPARE(w.branchBox->count(), 2);
        MessageBox::setNextAnswer(false);
        w.initialiseButton->click();
        // A declined confirmation writes nothing.
        QCOMPARE(f.main().scalar(S("select count(*) from 分店库存明细表")).toInt(), 0);
        MessageBox::setNextAnswer(true);
        w.initialiseButton->click();
        // A confirmed rebuild makes one row per branch and item: 2 × 3 = 6.
        QCOMPARE(w.grid->rowCount(), 6);

        w.branchCheck->setChecked(true);
        w.branchBox->setCurrentText(S("西门店"));
        w.itemCheck->setChecked(true);
        w.itemBox->setCurrentText(S("萝卜"));
        w.queryButton->click();
        QCOMPARE(w.grid->rowCount(), 1);
        test::shot(&w, QStringLiteral("branch-stock"));

        // Text as a figure: refused when the row is left, nothing written.
        MessageBox::clearShown();
        typeIntoCell(w.grid, 0, 2, S("五"));
        // The figure is checked when the row is left, which query() brings about here; the refused
        // figure reverts to 0.
        w.query();
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("当前库存必须是数字！！") });
        QCOMPARE(cell(w.grid, 0, 2), QStringLiteral("0"));
        typeIntoCell(w.grid, 0, 2, QStringLiteral("-4"));
        w.query();
        QCOMPARE(cell(w.grid, 0, 2), QStringLiteral("-4"));
        // Only the edited row is non-zero, so the table sums to -4.
        QCOMPARE(f.main().scalar(S("select sum(当前库存) from 分店库存明细表")).toDouble(), -4.0);
        // A figure typed just before closing is saved, not dropped; a refused one keeps the window open.
        typeIntoCell(w.grid, 0, 2, S("五"));
        MessageBox::clearShown();
        w.reject();
        // Closing with a refused figure pending shows the message and keeps the window open.
        QVERIFY(w.isVisible());
        QCOMPARE(MessageBox::shownTexts(), QStringList { S("当前库存必须是数字！！") });
        typeIntoCell(w.grid, 0, 2, QStringLiteral("6"));
        w.reject();
        QVERIFY(!w.isVisible());
        // The valid figure typed just before closing is written on close, so the sum is 6.
        QCOMPARE(f.main().scalar(S("select sum(当前库存) from 分店库存明细表")).toDouble(), 6.0);
    }

    void menuEntriesOpenTheStockWindows()
    {
        UiFixture f;
        logInAsAdministrator(*f.ctx);
        Tmain main(*f.ctx, nullptr);
        const struct
        {
            const char *entry;
            const char *window;
        } entries[] = { { "商品入库", "TFcaigou_jinhuo" }, { "商品出库", "TFcaigou_tuihuo" },
            { "分店库存查询及修改", "TFfendian_kucun" } };
        for (const auto &e : entries) {
            QString opened;
            // Each window opens modally and trigger() blocks, so this zero-delay call runs inside
            // the modal loop, records which window opened and closes it so trigger() can return.
            QTimer::singleShot(0, &main, [&opened] {
                if (QWidget *modal = QApplication::activeModalWidget()) {
                    opened = modal->objectName();
                    modal->close();
                }
            });
            main.menuAction(S(e.entry))->trigger();
            // The opened window's object name matches the expected window's class name.
            QCOMPARE(opened, QString::fromLatin1(e.window));
        }
    }
};

QTEST_MAIN(StockWindowsTest)
#include "StockWindowsTest.moc"
