/*
 * Runs the catalogue dialog. Page 0 lists the items of a chosen category and saves inline grid
 * edits; page 1 edits set menus, their components and each component's substitutes. Every read and
 * write goes through m_svc. A DbError is shown in a message box, after which most handlers reload
 * from the database. Item rows keep the stock last shown in m_shownStock, so a save sends only the
 * change in stock. On page 1, ComboBox2 picks the set menu, DBGridEh2 shows its components and
 * DBGridEh3 the current component's substitutes, while m_itemNames backs the name completers and
 * the check that a name is an item.
 */
#include "catalogue/Tcaidan_guanli.h"

#include "catalogue/Tmenu_add.h"
#include "widgets/ColumnLimit.h"
#include "widgets/DataGrid.h"
#include "widgets/Desktop.h"
#include "widgets/FileDialog.h"
#include "widgets/ItemCompleter.h"
#include "widgets/MessageBox.h"
#include "widgets/WorkbookExport.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>
#include <QStandardItemModel>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

namespace verdalo {
namespace {

// These are the grid's row keys, in the order itemRow fills them. id and 排序编号 travel in each row
// without a column, so selection and listedIds can read them.
const QStringList kItemKeys { QStringLiteral("id"), QStringLiteral("食物总类"), QStringLiteral("菜品小类"),
    QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("单价"), QStringLiteral("业务员提成"),
    QStringLiteral("拼音"), QStringLiteral("当前库存"), QStringLiteral("排序编号") };

QVariantList itemRow(const Item &i)
{
    // Money values go to the grid as doubles, which the fixed(2) columns show with two decimals.
    return { i.id, i.category, i.subcategory, i.code, i.name, i.price.toDouble(), i.commission.toDouble(), i.initials,
        i.stock, i.sortNumber };
}

} // namespace

Tcaidan_guanli::Tcaidan_guanli(AppContext &ctx, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_svc(ctx.main())
{
    setWindowTitle(QStringLiteral("商品管理"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    PageControl1 = new QTabWidget(this);

    // Items.
    auto *items = new QWidget;
    ComboBox1 = new QComboBox(items);
    ComboBox1->setMinimumWidth(160);
    auto *queryButton = new QPushButton(QStringLiteral("查询"), items);
    auto *exportButton = new QPushButton(QStringLiteral("将菜单导出到excel"), items);
    auto *importButton = new QPushButton(QStringLiteral("从EXCEL导入菜单"), items);
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("商品种类"), items));
    top->addWidget(ComboBox1);
    top->addWidget(queryButton);
    top->addStretch();
    top->addWidget(exportButton);
    top->addWidget(importButton);

    DBGridEh1 = new DataGrid(items);
    using C = GridColumn;
    DBGridEh1->setColumns({
        C(QStringLiteral("食物总类"), QStringLiteral("商品种类")).edit().text(QStringLiteral("合计")).wide(90),
        C(QStringLiteral("菜品小类"), QStringLiteral("商品小类")).edit().wide(90),
        C(QStringLiteral("编号"), QStringLiteral("编号")).edit().wide(80),
        C(QStringLiteral("名称"), QStringLiteral("名称")).edit().count(QStringLiteral("共")).wide(200),
        C(QStringLiteral("单价"), QStringLiteral("单价")).edit().fixed(2).wide(80),
        C(QStringLiteral("业务员提成"), QStringLiteral("业务员提成")).edit().fixed(2).wide(90),
        C(QStringLiteral("拼音"), QStringLiteral("拼音")).edit().wide(100),
        C(QStringLiteral("当前库存"), QStringLiteral("当前库存")).edit().sum().fixed(2).wide(90),
    });
    // The arrow buttons move the current item within the shown order through moveItem.
    auto *up = new QPushButton(style()->standardIcon(QStyle::SP_ArrowUp), QString(), items);
    auto *down = new QPushButton(style()->standardIcon(QStyle::SP_ArrowDown), QString(), items);
    up->setObjectName(QStringLiteral("SpeedButton1"));
    down->setObjectName(QStringLiteral("SpeedButton2"));
    for (QPushButton *b : { up, down }) {
        b->setFixedWidth(36);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        b->setIconSize(QSize(24, 24));
    }
    auto *arrows = new QVBoxLayout;
    arrows->addWidget(up);
    arrows->addWidget(down);
    auto *middle = new QHBoxLayout;
    middle->addWidget(DBGridEh1, 1);
    middle->addLayout(arrows);

    auto *add = new QPushButton(QStringLiteral("新增"), items);
    auto *edit = new QPushButton(QStringLiteral("修改"), items);
    auto *remove = new QPushButton(QStringLiteral("删除"), items);
    auto *initials = new QPushButton(QStringLiteral("自动补充拼音"), items);
    auto *quit = new QPushButton(QStringLiteral("退出"), items);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    for (QPushButton *b : { add, edit, remove, initials, quit })
        bottom->addWidget(b);
    auto *il = new QVBoxLayout(items);
    il->addLayout(top);
    il->addLayout(middle, 1);
    il->addLayout(bottom);
    PageControl1->addTab(items, QStringLiteral("商品设置"));

    // Set menus.
    auto *sets = new QWidget;
    ComboBox2 = new QComboBox(sets);
    ComboBox2->setMinimumWidth(200);
    auto *note = new QLabel(QStringLiteral("***必须把菜品的种类设置为【套餐】才可以在这里显示出来"), sets);
    note->setStyleSheet(QStringLiteral("color:red;"));
    auto *choose = new QHBoxLayout;
    choose->addWidget(new QLabel(QStringLiteral("套餐名称"), sets));
    choose->addWidget(ComboBox2);
    choose->addWidget(note);
    choose->addStretch();
    auto *entry = new QGroupBox(QStringLiteral("内含菜品录入"), sets);
    componentName = new QLineEdit(entry);
    componentQuantity = new QLineEdit(QStringLiteral("1"), entry);
    componentQuantity->setMaximumWidth(80);
    auto *addComponentButton = new QPushButton(QStringLiteral("录入"), entry);
    auto *el = new QHBoxLayout(entry);
    el->addWidget(new QLabel(QStringLiteral("默认菜品"), entry));
    el->addWidget(componentName);
    el->addWidget(new QLabel(QStringLiteral("数量"), entry));
    el->addWidget(componentQuantity);
    el->addWidget(addComponentButton);
    DBGridEh2 = new DataGrid(sets);
    DBGridEh2->setColumns({ GridColumn(QStringLiteral("菜品名称"), QStringLiteral("默认菜品")).edit().wide(200),
        GridColumn(QStringLiteral("数量"), QStringLiteral("数量")).edit().wide(80) });
    substituteGroup = new QGroupBox(QStringLiteral("备选菜品"), sets);
    substituteName = new QLineEdit(substituteGroup);
    auto *addSub = new QPushButton(QStringLiteral("录入"), substituteGroup);
    auto *deleteSub = new QPushButton(QStringLiteral("删除"), substituteGroup);
    DBGridEh3 = new DataGrid(substituteGroup);
    DBGridEh3->setColumns({ GridColumn(QStringLiteral("备选菜品"), QStringLiteral("备选菜品")).wide(200) });
    auto *subRow = new QHBoxLayout;
    subRow->addWidget(substituteName);
    subRow->addWidget(addSub);
    subRow->addWidget(deleteSub);
    auto *gl = new QVBoxLayout(substituteGroup);
    gl->addLayout(subRow);
    gl->addWidget(DBGridEh3, 1);
    auto *grids = new QHBoxLayout;
    grids->addWidget(DBGridEh2, 1);
    grids->addWidget(substituteGroup, 1);
    auto *sl = new QVBoxLayout(sets);
    sl->addLayout(choose);
    sl->addWidget(entry);
    sl->addLayout(grids, 1);
    PageControl1->addTab(sets, QStringLiteral("套餐管理"));

    auto *l = new QVBoxLayout(this);
    l->addWidget(PageControl1);
    resize(1000, 640);

    // Enter belongs to the field it is pressed in (录入 for the set-menu entries), never to a stray button.
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(false);
    // m_itemNames stays empty until the set-menu page is opened, because only loadSetMenus fills
    // it.
    m_itemNames = new QStandardItemModel(this);
    for (QLineEdit *field : { componentName, substituteName }) {
        field->setCompleter(new ItemCompleter(m_itemNames, field));
    }
    limitToColumn(componentName, QStringLiteral("套餐内容"), QStringLiteral("菜品名称"));
    limitToColumn(substituteName, QStringLiteral("备选菜品"), QStringLiteral("备选菜品"));
    // Enter in the list chooses the item; the next Enter enters the row. An empty field is no entry.
    const auto ready = [](QLineEdit *field) {
        return !field->text().trimmed().isEmpty() && !(field->completer() && field->completer()->popup()->isVisible());
    };
    const auto enterComponent = [this, ready] {
        if (ready(componentName))
            addComponent();
    };
    connect(componentName, &QLineEdit::returnPressed, this, enterComponent);
    // Enter in the quantity field also enters the component, so a name can be chosen, a quantity
    // typed and the row entered from the keyboard.
    connect(componentQuantity, &QLineEdit::returnPressed, this, enterComponent);
    connect(substituteName, &QLineEdit::returnPressed, this, [this, ready] {
        if (ready(substituteName))
            addSubstitute();
    });

    connect(queryButton, &QPushButton::clicked, this, &Tcaidan_guanli::query);
    connect(exportButton, &QPushButton::clicked, this, &Tcaidan_guanli::exportItems);
    connect(importButton, &QPushButton::clicked, this, &Tcaidan_guanli::importItems);
    connect(up, &QPushButton::clicked, this, [this] { moveItem(true); });
    connect(down, &QPushButton::clicked, this, [this] { moveItem(false); });
    connect(add, &QPushButton::clicked, this, &Tcaidan_guanli::addItem);
    connect(edit, &QPushButton::clicked, this, &Tcaidan_guanli::editItem);
    connect(remove, &QPushButton::clicked, this, &Tcaidan_guanli::deleteItem);
    connect(initials, &QPushButton::clicked, this, &Tcaidan_guanli::fillInitials);
    connect(quit, &QPushButton::clicked, this, &QDialog::close);
    connect(DBGridEh1, &DataGrid::rowEdited, this, &Tcaidan_guanli::saveEditedRow);
    // Enter in a cell saves its row at once; leaving the row still saves it too.
    connect(DBGridEh1->view()->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
        [this](QWidget *, QAbstractItemDelegate::EndEditHint hint) {
            // Only SubmitModelCache commits here. Tab to the next cell keeps the row pending until
            // the row is left.
            if (hint == QAbstractItemDelegate::SubmitModelCache)
                DBGridEh1->commitPendingRow();
        });
    // Page 1 is reloaded each time it is shown, so items and set menus added on page 0 appear in
    // its lists.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == 1)
            loadSetMenus();
    });
    connect(ComboBox2, &QComboBox::currentTextChanged, this, &Tcaidan_guanli::loadComponents);
    connect(addComponentButton, &QPushButton::clicked, this, &Tcaidan_guanli::addComponent);
    connect(DBGridEh2, &DataGrid::currentRowChanged, this, &Tcaidan_guanli::loadSubstitutes);
    connect(DBGridEh2, &DataGrid::rowEdited, this, &Tcaidan_guanli::saveComponentRow);
    connect(addSub, &QPushButton::clicked, this, &Tcaidan_guanli::addSubstitute);
    connect(deleteSub, &QPushButton::clicked, this, &Tcaidan_guanli::deleteSubstitute);
    // WidgetShortcut makes Ctrl+Delete act only while the component grid has focus, and it is the
    // only way to delete a component.
    auto *deleteRow = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete), DBGridEh2->view());
    deleteRow->setContext(Qt::WidgetShortcut);
    connect(deleteRow, &QShortcut::activated, this, &Tcaidan_guanli::deleteComponent);

    try {
        // The empty first entry stands for all categories: reload receives an empty text to list
        // the whole catalogue, and moveItem selects this entry.
        ComboBox1->addItem(QString());
        ComboBox1->addItems(m_svc.categoriesInTableOrder());
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    // In branch mode the stock column is hidden, and saveEditedRow then sends no stock change.
    DBGridEh1->setColumnHidden(QStringLiteral("当前库存"), branchMode());
    reload(QString());
}

bool Tcaidan_guanli::branchMode() const
{
    // Branch mode is on only when the 库存显示 setting equals 分店. It hides the stock column, zeroes
    // stock changes on save and is passed to deleteItem.
    return m_ctx.session.settings.value(QStringLiteral("库存显示")) == QStringLiteral("分店");
}

std::vector<qlonglong> Tcaidan_guanli::listedIds() const
{
    std::vector<qlonglong> out;
    // visibleOrder gives the rows as shown, so moves, initials and export follow what the user
    // sees rather than the table order.
    for (const int row : DBGridEh1->visibleOrder())
        out.push_back(DBGridEh1->value(row, QStringLiteral("id")).toLongLong());
    return out;
}

void Tcaidan_guanli::reload(const QString &category, qlonglong select)
{
    std::vector<QVariantList> rows;
    // m_shownStock is rebuilt on every load so each id maps to the stock now on screen. A failed
    // query leaves both it and the grid empty.
    m_shownStock.clear();
    try {
        for (const Item &i : m_svc.items(category)) {
            rows.push_back(itemRow(i));
            m_shownStock.insert(i.id, i.stock);
        }
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    DBGridEh1->setRows(kItemKeys, std::move(rows));
    // A select of 0, or an id no longer listed, falls back to the first row, or to no row when the
    // grid is empty.
    if (select == 0 || !DBGridEh1->selectWhere(QStringLiteral("id"), select))
        DBGridEh1->setCurrentRow(DBGridEh1->rowCount() > 0 ? 0 : -1);
}

void Tcaidan_guanli::query()
{
    reload(ComboBox1->currentText());
}

void Tcaidan_guanli::openEditor(const Item &item)
{
    auto *editor = new Tmenu_add(m_ctx, item, this);
    // WA_DeleteOnClose lets the non-modal editor free itself. Several editors may be open at once,
    // each reloading the grid when it saves.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    connect(editor, &Tmenu_add::saved, this, [this, editor](qlonglong id) {
        m_lastCategory = editor->ComboBox1->currentText().trimmed();
        // A category the editor added is one of the filter's choices from now on.
        if (!m_lastCategory.isEmpty() && ComboBox1->findText(m_lastCategory) < 0)
            ComboBox1->addItem(m_lastCategory);
        // The filter is kept and the saved item is selected in the reloaded grid.
        reload(ComboBox1->currentText(), id);
    });
    editor->show();
}

void Tcaidan_guanli::addItem()
{
    Item item;
    try {
        // The sort number is fetched before the editor opens; if that fails, no editor is shown.
        item.sortNumber = m_svc.nextSortNumber();
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    // Items are mostly added a category at a time: the next starts where the last was saved.
    item.category = m_lastCategory.isEmpty() ? ComboBox1->currentText() : m_lastCategory;
    openEditor(item);
}

void Tcaidan_guanli::editItem()
{
    // Pending inline edits are committed first, so the editor loads the row as saved rather than
    // an older copy.
    DBGridEh1->commitPendingRow();
    const int row = DBGridEh1->currentRow();
    if (row < 0)
        return;
    try {
        if (const auto item = m_svc.item(DBGridEh1->value(row, QStringLiteral("id")).toLongLong()))
            openEditor(*item);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

void Tcaidan_guanli::saveEditedRow(int row)
{
    const qlonglong id = DBGridEh1->value(row, QStringLiteral("id")).toLongLong();
    try {
        // The item is re-read so that fields without a column, such as the sort number, keep their
        // stored values. An id no longer in the table is ignored.
        auto item = m_svc.item(id);
        if (!item)
            return;
        const auto text = [this, row](const char *key) {
            return DBGridEh1->value(row, QString::fromUtf8(key)).toString();
        };
        Money price;
        Money commission;
        bool stockOk = false;
        // An empty stock cell counts as 0 and passes the check even though stockOk stays false; a
        // filled cell must parse.
        const double stock = text("当前库存").trimmed().isEmpty() ? 0 : text("当前库存").toDouble(&stockOk);
        // Empty price or commission cells are read as "0". Any bad number reloads the grid, which
        // throws away the row's edit.
        if (!Money::parse(text("单价").isEmpty() ? QStringLiteral("0") : text("单价"), &price)
            || !Money::parse(text("业务员提成").isEmpty() ? QStringLiteral("0") : text("业务员提成"), &commission)
            || (!text("当前库存").trimmed().isEmpty() && !stockOk)) {
            MessageBox::information(this, QStringLiteral("单价、提成和库存必须是数字！！"));
            reload(ComboBox1->currentText(), id);
            return;
        }
        item->category = text("食物总类");
        item->subcategory = text("菜品小类");
        item->code = text("编号");
        item->name = text("名称");
        item->price = price;
        item->commission = commission;
        item->initials = text("拼音");
        // The stock cell is saved as a change. If 5 was shown and 8 is typed, the save sends +3,
        // and 8 becomes the shown value, so saving the same row again sends 0. In branch mode, or
        // for an id not loaded, the change is 0.
        const bool stockShown = !branchMode() && m_shownStock.contains(id);
        m_svc.saveItem(*item, false, stockShown ? stock - m_shownStock.value(id) : 0);
        if (stockShown)
            m_shownStock.insert(id, stock);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        // After a failed save the row is reloaded to match the database.
        reload(ComboBox1->currentText(), id);
    }
}

void Tcaidan_guanli::deleteItem()
{
    const int row = DBGridEh1->currentRow();
    if (row < 0 || !MessageBox::confirmDestructive(this, QStringLiteral("确实要删除吗？")))
        return;
    try {
        m_svc.deleteItem(DBGridEh1->value(row, QStringLiteral("id")).toLongLong(), branchMode());
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    // The grid is reloaded even after a failure, so it shows what is left.
    reload(ComboBox1->currentText());
}

void Tcaidan_guanli::moveItem(bool up)
{
    DBGridEh1->commitPendingRow();
    const int row = DBGridEh1->currentRow();
    if (row < 0)
        return;
    const qlonglong id = DBGridEh1->value(row, QStringLiteral("id")).toLongLong();
    try {
        // listedIds follows the filtered view, so the neighbour is the item shown above or below,
        // which may not be its neighbour in the full catalogue.
        const QString refusal = m_svc.move(id, listedIds(), up ? MoveDirection::Up : MoveDirection::Down);
        if (!refusal.isEmpty()) {
            MessageBox::information(this, refusal);
            return;
        }
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    // After a move the whole catalogue is shown.
    ComboBox1->setCurrentIndex(0);
    // The moved item stays selected in the full list.
    reload(QString(), id);
}

void Tcaidan_guanli::fillInitials()
{
    DBGridEh1->commitPendingRow();
    // An empty grid returns before any work.
    if (DBGridEh1->rowCount() == 0)
        return;
    const int row = DBGridEh1->currentRow();
    // The current id is kept so the selection survives the reload. Only the listed ids are passed
    // for filling.
    const qlonglong id = row >= 0 ? DBGridEh1->value(row, QStringLiteral("id")).toLongLong() : 0;
    try {
        m_svc.fillMissingInitials(listedIds());
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    reload(ComboBox1->currentText(), id);
    MessageBox::information(this, QStringLiteral("拼音补充完毕"));
}

void Tcaidan_guanli::exportItems()
{
    DBGridEh1->commitPendingRow();
    const QString path = FileDialog::getSaveFileName(this, QStringLiteral("将菜单导出到excel"),
        QDir::home().filePath(QStringLiteral("菜单资料.xlsx")), QStringLiteral("EXCEL文件 (*.xlsx)"));
    if (path.isEmpty())
        return;
    // The lambda runs inside writeWorkbookAndOpen and exports the rows in their shown order.
    writeWorkbookAndOpen(this, path, [&](QString *error) { return m_svc.exportItems(path, listedIds(), error); });
}

void Tcaidan_guanli::importItems()
{
    MessageBox::information(
        this, QStringLiteral("EXCEL文件的列顺序为：【食物总类,编号,名称,单价,备注,菜品小类,拼音】"));
    MessageBox::information(this,
        QStringLiteral("再次提醒：1、项目项目为空，导入数据立即停止。2、价格、提成请添数字或者为0，"
                       "添其他字符会导致导入失败"));
    const QString path = FileDialog::getOpenFileName(
        this, QStringLiteral("从EXCEL导入菜单"), QStringLiteral("EXCEL文件 (*.xlsx *.xls)"));
    if (path.isEmpty())
        return;
    // An empty cancel text gives a progress dialog without a cancel button. The 300 ms minimum
    // duration keeps short imports from flashing it.
    QProgressDialog progress(QStringLiteral("正在导入菜单……"), QString(), 0, 100, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    const ImportResult r = m_svc.importItems(path, [&progress](int done, int total) {
        // The maximum is taken from each callback, so the bar follows whatever total importItems
        // reports.
        progress.setMaximum(total);
        progress.setValue(done);
    });
    progress.reset();
    // The whole catalogue is reloaded, whatever the filter, before the result is shown.
    reload(QString());
    if (!r.error.isEmpty())
        MessageBox::information(this, r.error);
    else
        MessageBox::information(this, QStringLiteral("导入完毕，共导入%1条").arg(r.imported));
}

void Tcaidan_guanli::loadItemChoices()
{
    m_itemNames->clear();
    try {
        // Every item in the catalogue, not only the filtered ones, becomes a completer entry.
        for (const Item &i : m_svc.items())
            m_itemNames->appendRow(ItemCompleter::entry(i.name, i.initials));
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

void Tcaidan_guanli::loadSetMenus()
{
    loadItemChoices();
    const QString keep = ComboBox2->currentText();
    // Signals are blocked so that clearing and refilling does not run loadComponents on each
    // change; it runs once at the end instead.
    ComboBox2->blockSignals(true);
    ComboBox2->clear();
    try {
        ComboBox2->addItems(m_svc.setMenus());
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    // The previous set menu is kept if it still exists. Otherwise findText gives -1, and std::max
    // turns that into the first entry.
    ComboBox2->setCurrentIndex(std::max(0, ComboBox2->findText(keep)));
    ComboBox2->blockSignals(false);
    loadComponents();
}

void Tcaidan_guanli::loadComponents()
{
    std::vector<QVariantList> rows;
    try {
        for (const Row &r : m_svc.components(ComboBox2->currentText()))
            rows.push_back({ r.value(QStringLiteral("id")), r.text(QStringLiteral("菜品名称")),
                r.toDouble(QStringLiteral("数量")) });
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    DBGridEh2->setRows({ QStringLiteral("id"), QStringLiteral("菜品名称"), QStringLiteral("数量") }, std::move(rows));
    // The first component is made current so its substitutes show at once.
    DBGridEh2->setCurrentRow(DBGridEh2->rowCount() > 0 ? 0 : -1);
    loadSubstitutes();
}

void Tcaidan_guanli::loadSubstitutes()
{
    const int row = DBGridEh2->currentRow();
    const QString component = row >= 0 ? DBGridEh2->value(row, QStringLiteral("菜品名称")).toString() : QString();
    substituteGroup->setTitle(QStringLiteral("套餐：") + ComboBox2->currentText() + QStringLiteral(" 默认菜品：")
        + component + QStringLiteral("的备选菜品"));
    std::vector<QVariantList> rows;
    // With no component row, the substitute grid is emptied and the title shows an empty
    // component.
    if (row >= 0) {
        try {
            for (const Row &r : m_svc.substitutes(ComboBox2->currentText(), component))
                rows.push_back({ r.value(QStringLiteral("id")), r.text(QStringLiteral("备选菜品")) });
        } catch (const DbError &e) {
            MessageBox::information(this, e.message());
        }
    }
    DBGridEh3->setRows({ QStringLiteral("id"), QStringLiteral("备选菜品") }, std::move(rows));
}

// Components and substitutes are items of the catalogue: a name typed past the list is no item at all.
bool Tcaidan_guanli::isCatalogueItem(const QString &name)
{
    // The match is exact on the trimmed name, against the names loaded when the set-menu page was
    // last opened.
    if (!m_itemNames->findItems(name.trimmed(), Qt::MatchExactly).isEmpty())
        return true;
    MessageBox::information(this, QStringLiteral("没有这个菜品：%1，请从列表中选择！！").arg(name.trimmed()));
    return false;
}

void Tcaidan_guanli::addComponent()
{
    if (!isCatalogueItem(componentName->text()))
        return;
    bool ok = false;
    // An empty quantity fails the parse; the field starts at "1".
    const double quantity = componentQuantity->text().trimmed().toDouble(&ok);
    if (!ok) {
        MessageBox::information(this, QStringLiteral("数量必须是数字！！"));
        return;
    }
    try {
        m_svc.addComponent(ComboBox2->currentText(), componentName->text(), quantity);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    loadComponents();
    // Ready for the next component.
    componentName->clear();
    componentName->setFocus();
}

void Tcaidan_guanli::saveComponentRow(int row)
{
    // An invalid edited row is not saved; reloading the components puts the stored values back.
    if (!isCatalogueItem(DBGridEh2->value(row, QStringLiteral("菜品名称")).toString())) {
        loadComponents();
        return;
    }
    bool ok = false;
    const double quantity = DBGridEh2->value(row, QStringLiteral("数量")).toString().toDouble(&ok);
    if (!ok) {
        MessageBox::information(this, QStringLiteral("数量必须是数字！！"));
        loadComponents();
        return;
    }
    try {
        m_svc.updateComponent(DBGridEh2->value(row, QStringLiteral("id")).toLongLong(),
            DBGridEh2->value(row, QStringLiteral("菜品名称")).toString(), quantity);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        loadComponents();
    }
}

void Tcaidan_guanli::deleteComponent()
{
    const int row = DBGridEh2->currentRow();
    if (row < 0 || !MessageBox::confirmDestructive(this, QStringLiteral("确实要删除吗？")))
        return;
    try {
        m_svc.deleteComponent(DBGridEh2->value(row, QStringLiteral("id")).toLongLong());
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    loadComponents();
}

void Tcaidan_guanli::addSubstitute()
{
    const int row = DBGridEh2->currentRow();
    // A substitute belongs to the current component, so nothing is added without a component row.
    if (row < 0 || !isCatalogueItem(substituteName->text()))
        return;
    try {
        m_svc.addSubstitute(ComboBox2->currentText(), DBGridEh2->value(row, QStringLiteral("菜品名称")).toString(),
            substituteName->text());
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    loadSubstitutes();
    substituteName->clear();
    substituteName->setFocus();
}

void Tcaidan_guanli::deleteSubstitute()
{
    const int row = DBGridEh3->currentRow();
    if (row < 0 || !MessageBox::confirmDestructive(this, QStringLiteral("确实要删除吗？")))
        return;
    try {
        m_svc.deleteSubstitute(DBGridEh3->value(row, QStringLiteral("id")).toLongLong());
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    loadSubstitutes();
}

void Tcaidan_guanli::done(int result)
{
    // done is reached by close, Escape, accept and reject, so a pending row edit is saved and
    // cleanUpSetMenus runs however the dialog ends. The dialog still closes if the clean-up fails.
    DBGridEh1->commitPendingRow();
    try {
        m_svc.cleanUpSetMenus();
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    QDialog::done(result);
}

} // namespace verdalo
