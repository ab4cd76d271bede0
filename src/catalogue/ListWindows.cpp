/*
 * Dialogs for editing reference lists: item categories and subcategories, special requests,
 * customer areas and stores, customer types, and delivery workers. Every database action opens a
 * fresh ReferenceLists on the main database, runs inside attempt so a DbError becomes a message,
 * and reloads the affected grid afterwards. The category, subcategory and special-request lists
 * are built by editedList, which ties a DataGrid, one line edit and add/save/delete buttons to a
 * RowEditor through the callbacks in ListRows. The other windows wire their own buttons to slots.
 * Any refusal text returned by ReferenceLists is shown and the grid is left unreloaded.
 */
#include "catalogue/ListWindows.h"

#include "catalogue/ReferenceLists.h"
#include "widgets/ColumnLimit.h"
#include "widgets/DataGrid.h"
#include "widgets/MessageBox.h"
#include "widgets/RowEditor.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <functional>

namespace verdalo {
namespace {

// Enter belongs to the fields (it saves the row being edited), so no button takes it as the dialog's default.
QPushButton *button(const char *caption, QWidget *parent)
{
    auto *b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setAutoDefault(false);
    return b;
}

// With `stretchFirst` a stretch goes in before the widgets, so they sit at the right edge of the
// row, as the button rows do.
QHBoxLayout *row(std::initializer_list<QWidget *> widgets, bool stretchFirst = false)
{
    auto *l = new QHBoxLayout;
    if (stretchFirst)
        l->addStretch();
    for (QWidget *w : widgets)
        l->addWidget(w);
    return l;
}

// Turns database rows into grid values: one list per row, with the values in the order of `keys`,
// so the result lines up with the keys passed to DataGrid::setRows.
std::vector<QVariantList> valuesOf(const Rows &rows, const QStringList &keys)
{
    std::vector<QVariantList> out;
    for (const Row &r : rows) {
        QVariantList v;
        for (const QString &k : keys)
            v.append(r.value(k));
        out.push_back(v);
    }
    return out;
}

// Runs a database action and shows its error; false when it failed.
template<typename F> bool attempt(QWidget *w, F &&f)
{
    // Only DbError is caught; any other exception goes on to the caller.
    try {
        f();
        return true;
    } catch (const DbError &e) {
        MessageBox::information(w, e.message());
        return false;
    }
}

// What an edited list does with its rows, and which grid columns hold a row's id and the field's text.
struct ListRows
{
    QString idKey;
    QString textKey;
    // Returns the new row's id. The editor takes 0 as a refused save.
    std::function<qlonglong(ReferenceLists &, const QString &text)> add;
    std::function<void(ReferenceLists &, qlonglong id, const QString &text)> update;
    std::function<void(ReferenceLists &, qlonglong id)> remove;
    // Called by the editor to re-read the list after a change.
    std::function<void()> reload;
};

// Makes an edited list's widgets on `page` (the caller lays them out and sets the grid's columns) and its editor:
// "保存" adds or updates the row from the field, "删除" deletes the current row after asking, each refusal shown.
EditedList editedList(QDialog *dialog, QWidget *page, AppContext &ctx, const ListRows &rows)
{
    EditedList l;
    l.grid = new DataGrid(page);
    l.edit = new QLineEdit(page);
    l.addButton = button("添加", page);
    l.saveButton = button("保存", page);
    l.deleteButton = button("删除", page);
    // Every callback below captures `l` and `rows` by value; `l` holds only widget pointers, so
    // the copies reach the same widgets that this function returns.
    l.editor = new RowEditor(l.grid, l.addButton, l.saveButton, dialog);
    l.editor->idKey = rows.idKey;
    l.editor->showRow = [l, rows](int r) {
        l.edit->setText(r >= 0 ? l.grid->value(r, rows.textKey).toString() : QString());
    };
    // When attempt catches an error, `id` stays 0, and the editor treats the save as refused. The
    // message has already been shown by then.
    l.editor->store = [dialog, &ctx, l, rows](bool adding, int r) -> qlonglong {
        qlonglong id = 0;
        attempt(dialog, [&] {
            ReferenceLists lists(ctx.main());
            // The id only once the row is stored: 0 tells the editor the save was refused.
            if (adding) {
                id = rows.add(lists, l.edit->text());
            } else {
                // The id is read from the grid row being edited, not from the text. Renaming
                // therefore keeps the row's identity.
                const qlonglong row = l.grid->value(r, rows.idKey).toLongLong();
                rows.update(lists, row, l.edit->text());
                id = row;
            }
        });
        return id;
    };
    l.editor->reload = rows.reload;
    l.editor->addField(l.edit, rows.textKey);
    QObject::connect(l.deleteButton, &QPushButton::clicked, dialog, [dialog, &ctx, l, rows] {
        const int r = l.grid->currentRow();
        // The question is asked even when no row is current; nothing is deleted then. Cancelled
        // deletions return before the editor is touched.
        if (!MessageBox::confirmDestructive(dialog, QStringLiteral("确实要进行删除吗？？")) || r < 0)
            return;
        attempt(dialog, [&] {
            ReferenceLists lists(ctx.main());
            rows.remove(lists, l.grid->value(r, rows.idKey).toLongLong());
        });
        // The editor's cancel runs whether or not the deletion succeeded, so a half-typed edit is
        // dropped either way.
        l.editor->cancel();
    });
    return l;
}

// Reads a list into its grid (the columns `keys`), its first row current.
void showList(QWidget *w, AppContext &ctx, DataGrid *grid, const QStringList &keys,
    const std::function<Rows(ReferenceLists &)> &read)
{
    attempt(w, [&] {
        ReferenceLists lists(ctx.main());
        grid->setRows(keys, valuesOf(read(lists), keys));
    });
    // Runs even when reading failed, on whatever rows the grid holds then. An empty grid gets no
    // current row (-1), which the editor's showRow turns into an empty field.
    grid->setCurrentRow(grid->rowCount() > 0 ? 0 : -1);
}

} // namespace

// ---- categories -------------------------------------------------------------------------------------------------

TFzhonglei_shezhi::TFzhonglei_shezhi(AppContext &ctx, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
{
    setWindowTitle(QStringLiteral("种类设置"));
    PageControl1 = new QTabWidget(this);

    auto *big = new QWidget;
    // Categories are keyed by 编号. The grid shows only 种类, but it also loads 排序编号 (see
    // loadCategories).
    categories = editedList(this, big, ctx,
        { QStringLiteral("编号"), QStringLiteral("种类"),
            [](ReferenceLists &l, const QString &text) { return l.addCategory(text); },
            [](ReferenceLists &l, qlonglong id, const QString &text) { l.renameCategory(id, text); },
            [](ReferenceLists &l, qlonglong id) { l.deleteCategory(id); },
            [this] {
                // The lambdas capture `this`, so they call this dialog's loaders when the editor
                // asks for a reload.
                loadCategories();
            } });
    categories.grid->setColumns({ GridColumn(QStringLiteral("种类"), QStringLiteral("种类")).wide(220) });
    limitToColumn(categories.edit, QStringLiteral("种类"), QStringLiteral("种类"));
    // Like the other buttons, no default: Enter in the category box saves, and nothing moves besides.
    auto *up = button("", big);
    up->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    up->setObjectName(QStringLiteral("up"));
    auto *down = button("", big);
    down->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    down->setObjectName(QStringLiteral("down"));
    auto *arrows = new QVBoxLayout;
    arrows->addWidget(up);
    arrows->addWidget(down);
    arrows->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(categories.grid, 1);
    top->addLayout(arrows);
    auto *bl = new QVBoxLayout(big);
    bl->addLayout(top, 1);
    bl->addLayout(row({ new QLabel(QStringLiteral("种类"), big), categories.edit }));
    bl->addLayout(row({ categories.addButton, categories.saveButton, categories.deleteButton }, true));
    PageControl1->addTab(big, QStringLiteral("大类设置"));
    connect(up, &QPushButton::clicked, this, [this] { move(true); });
    connect(down, &QPushButton::clicked, this, [this] { move(false); });

    auto *small = new QWidget;
    // The add and update callbacks read subCategory only when they run, so the combo box can be
    // created after this call.
    subcategories = editedList(this, small, ctx,
        { QStringLiteral("id"), QStringLiteral("小类名称"),
            [this](
                ReferenceLists &l, const QString &text) { return l.addSubcategory(subCategory->currentText(), text); },
            [this](ReferenceLists &l, qlonglong id, const QString &text) {
                l.updateSubcategory(id, subCategory->currentText(), text);
            },
            [](ReferenceLists &l, qlonglong id) { l.deleteSubcategory(id); },
            [this] {
                loadSubcategories();
            } });
    // The subcategory's category: Tab comes to it from the grid and goes on to the name.
    subCategory = new QComboBox(small);
    setTabOrder(subcategories.grid, subCategory);
    subcategories.grid->setColumns({ GridColumn(QStringLiteral("种类"), QStringLiteral("种类")).wide(150),
        GridColumn(QStringLiteral("小类名称"), QStringLiteral("小类名称")).wide(180) });
    // Replaces the showRow set by editedList, so that moving between rows also sets the category
    // combo. Without a row, both fields clear.
    subcategories.editor->showRow = [this](int r) {
        const DataGrid *g = subcategories.grid;
        subCategory->setCurrentText(r >= 0 ? g->value(r, QStringLiteral("种类")).toString() : QString());
        subcategories.edit->setText(r >= 0 ? g->value(r, QStringLiteral("小类名称")).toString() : QString());
    };
    limitToColumn(subcategories.edit, QStringLiteral("菜品小类"), QStringLiteral("小类名称"));
    // Choosing a category counts as an edit of the row, so 保存 can store a subcategory moved to
    // another category without its name changing.
    connect(subCategory, &QComboBox::activated, subcategories.editor, &RowEditor::fieldEdited);
    auto *sl = new QVBoxLayout(small);
    sl->addWidget(subcategories.grid, 1);
    sl->addLayout(row({ new QLabel(QStringLiteral("种类"), small), subCategory,
        new QLabel(QStringLiteral("小类"), small), subcategories.edit }));
    sl->addLayout(row({ subcategories.addButton, subcategories.saveButton, subcategories.deleteButton }, true));
    PageControl1->addTab(small, QStringLiteral("小类设置"));

    auto *l = new QVBoxLayout(this);
    l->addWidget(PageControl1);
    resize(460, 480);

    // The combo box is filled each time the subcategory page (index 1) is shown, so categories
    // added or renamed on the first page are offered at once.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int page) {
        if (page != 1)
            return;
        // The categories in their order, each once.
        QStringList names;
        // For example, a grid showing 热菜, 凉菜, 热菜 in that order fills the combo box with 热菜 and 凉菜.
        for (int r : categories.grid->visibleOrder()) {
            const QString n = categories.grid->value(r, QStringLiteral("种类")).toString();
            if (!names.contains(n))
                names.append(n);
        }
        // The chosen text is restored after refilling. If that category no longer exists,
        // setCurrentText finds no match in the non-editable combo box and the choice does not
        // carry over.
        const QString keep = subCategory->currentText();
        subCategory->clear();
        subCategory->addItems(names);
        subCategory->setCurrentText(keep);
    });

    loadCategories();
    loadSubcategories();
}

void TFzhonglei_shezhi::loadCategories()
{
    showList(this, m_ctx, categories.grid,
        { QStringLiteral("编号"), QStringLiteral("种类"), QStringLiteral("排序编号") },
        [](ReferenceLists &l) { return l.categories(); });
}

void TFzhonglei_shezhi::loadSubcategories()
{
    showList(this, m_ctx, subcategories.grid,
        { QStringLiteral("id"), QStringLiteral("种类"), QStringLiteral("小类名称") },
        [](ReferenceLists &l) { return l.subcategories(); });
}

// `up` picks the neighbour above or below in the grid's visible order. The id list passed along is
// that order, so moveCategory swaps with the row the user sees next to this one, even when the
// grid is sorted or filtered.
void TFzhonglei_shezhi::move(bool up)
{
    DataGrid *grid = categories.grid;
    const int r = grid->currentRow();
    if (r < 0)
        return;
    const qlonglong number = grid->value(r, QStringLiteral("编号")).toLongLong();
    std::vector<qlonglong> listed;
    for (int i : grid->visibleOrder())
        listed.push_back(grid->value(i, QStringLiteral("编号")).toLongLong());
    QString refusal;
    // A thrown error has already been shown by attempt; a returned refusal (already at the top or
    // bottom) is shown below. In both cases nothing is reloaded.
    if (!attempt(this, [&] { refusal = ReferenceLists(m_ctx.main()).moveCategory(number, listed, up); }))
        return;
    if (!refusal.isEmpty()) {
        MessageBox::information(this, refusal);
        return;
    }
    // Reloading rereads the order, and selecting by 编号 keeps the moved category current at its new
    // place, so repeated clicks keep moving it.
    loadCategories();
    grid->selectWhere(QStringLiteral("编号"), number);
}

void TFzhonglei_shezhi::keyPressEvent(QKeyEvent *event)
{
    // While either list is being edited, Escape only cancels the edits. Both editors are
    // cancelled, whichever one was active. Otherwise it goes to QDialog, which closes the dialog.
    if (event->key() == Qt::Key_Escape && (categories.editor->isEditing() || subcategories.editor->isEditing())) {
        categories.editor->cancel();
        subcategories.editor->cancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- special requests -------------------------------------------------------------------------------------------

Tfkouwei_shezhi::Tfkouwei_shezhi(AppContext &ctx, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
{
    setWindowTitle(QStringLiteral("特殊要求设置"));
    // The list sits directly on the dialog, which is therefore both the page and the editor's
    // parent.
    requests = editedList(this, this, ctx,
        { QStringLiteral("id"), QStringLiteral("口味"),
            [](ReferenceLists &l, const QString &text) { return l.addTaste(text); },
            [](ReferenceLists &l, qlonglong id, const QString &text) { l.updateTaste(id, text); },
            [](ReferenceLists &l, qlonglong id) { l.deleteTaste(id); },
            [this] {
                load();
            } });
    // The grid shows the 口味 value under the heading 特殊要求.
    requests.grid->setColumns({ GridColumn(QStringLiteral("口味"), QStringLiteral("特殊要求")).wide(260) });
    limitToColumn(requests.edit, QStringLiteral("口味"), QStringLiteral("口味"));
    auto *l = new QVBoxLayout(this);
    l->addWidget(requests.grid, 1);
    l->addLayout(row({ new QLabel(QStringLiteral("特殊要求"), this), requests.edit }));
    l->addLayout(row({ requests.addButton, requests.saveButton, requests.deleteButton }, true));
    resize(360, 420);
    load();
}

void Tfkouwei_shezhi::load()
{
    showList(this, m_ctx, requests.grid, { QStringLiteral("id"), QStringLiteral("口味") },
        [](ReferenceLists &l) { return l.tastes(); });
}

// Escape first ends an edit in progress; only a second Escape reaches QDialog and closes the
// window.
void Tfkouwei_shezhi::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && requests.editor->isEditing()) {
        requests.editor->cancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- areas and stores -------------------------------------------------------------------------------------------

Tqvyu_shezhi::Tqvyu_shezhi(AppContext &ctx, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
{
    setWindowTitle(QStringLiteral("客户区域设置"));
    auto *tabs = new QTabWidget(this);

    auto *areas = new QWidget;
    areaGrid = new DataGrid(areas);
    areaGrid->setColumns({ GridColumn(QStringLiteral("区域"), QStringLiteral("大区名称")).wide(240) });
    areaEdit = new QLineEdit(areas);
    auto *addA = button("添加", areas);
    auto *delA = button("删除", areas);
    auto *al = new QVBoxLayout(areas);
    al->addWidget(areaGrid, 1);
    al->addLayout(row({ new QLabel(QStringLiteral("大区名称"), areas), areaEdit, addA, delA }));
    tabs->addTab(areas, QStringLiteral("大区域"));

    auto *stores = new QWidget;
    areaChoice = new QComboBox(stores);
    storeEdit = new QLineEdit(stores);
    storeGrid = new DataGrid(stores);
    storeGrid->setColumns({ GridColumn(QStringLiteral("区域"), QStringLiteral("区域")).wide(150),
        GridColumn(QStringLiteral("小区域"), QStringLiteral("门店名称")).wide(180) });
    auto *addS = button("添加", stores);
    auto *delS = button("删除", stores);
    auto *note = new QLabel(QStringLiteral("如果不设置门店，系统默认门店为【总部】"), stores);
    note->setStyleSheet(QStringLiteral("color:#b00;"));
    auto *stl = new QVBoxLayout(stores);
    stl->addLayout(row({ new QLabel(QStringLiteral("大区域"), stores), areaChoice,
        new QLabel(QStringLiteral("门店名称"), stores), storeEdit, addS, delS }));
    stl->addWidget(storeGrid, 1);
    stl->addWidget(note);
    tabs->addTab(stores, QStringLiteral("门店管理"));

    auto *l = new QVBoxLayout(this);
    l->addWidget(tabs);
    resize(560, 460);

    // Enter in either field adds, like the 添加 buttons; neither page uses a RowEditor, so there is
    // no editing of existing rows.
    limitToColumn(areaEdit, QStringLiteral("区域"), QStringLiteral("区域"));
    limitToColumn(storeEdit, QStringLiteral("小区域"), QStringLiteral("小区域"));
    connect(areaEdit, &QLineEdit::returnPressed, this, &Tqvyu_shezhi::addArea);
    connect(storeEdit, &QLineEdit::returnPressed, this, &Tqvyu_shezhi::addStore);
    connect(addA, &QPushButton::clicked, this, &Tqvyu_shezhi::addArea);
    connect(delA, &QPushButton::clicked, this, &Tqvyu_shezhi::deleteArea);
    connect(addS, &QPushButton::clicked, this, &Tqvyu_shezhi::addStore);
    connect(delS, &QPushButton::clicked, this, &Tqvyu_shezhi::deleteStore);

    // loadAreas fills the area combo box as well. No area is chosen at first, and stores are first
    // read with `byArea` true. Later reloads pass false.
    loadAreas();
    areaChoice->setCurrentIndex(-1);
    loadStores(true);
}

void Tqvyu_shezhi::loadAreas()
{
    attempt(this, [&] {
        areaGrid->setRows({ QStringLiteral("id"), QStringLiteral("区域") },
            valuesOf(ReferenceLists(m_ctx.main()).areas(), { QStringLiteral("id"), QStringLiteral("区域") }));
    });
    // The store page chooses among the same areas: an area added or deleted here is there at once, and the
    // area chosen there stays chosen.
    const QString chosen = areaChoice->currentIndex() >= 0 ? areaChoice->currentText() : QString();
    areaChoice->clear();
    for (int r = 0; r < areaGrid->rowCount(); ++r) {
        const QString a = areaGrid->value(r, QStringLiteral("区域")).toString();
        // Each area name appears once in the combo box, even when the grid has it more than once.
        if (areaChoice->findText(a) < 0)
            areaChoice->addItem(a);
    }
    areaChoice->setCurrentIndex(chosen.isEmpty() ? -1 : areaChoice->findText(chosen));
}

void Tqvyu_shezhi::loadStores(bool byArea)
{
    const QStringList keys { QStringLiteral("id"), QStringLiteral("区域"), QStringLiteral("小区域") };
    attempt(this, [&] { storeGrid->setRows(keys, valuesOf(ReferenceLists(m_ctx.main()).stores(byArea), keys)); });
}

void Tqvyu_shezhi::addArea()
{
    QString refusal;
    // The name is trimmed before it is checked and stored; a refusal comes back as text, not as an
    // exception.
    if (!attempt(this, [&] { refusal = ReferenceLists(m_ctx.main()).addArea(areaEdit->text().trimmed()); }))
        return;
    if (!refusal.isEmpty()) {
        MessageBox::information(this, refusal);
        return;
    }
    // Only the areas are reloaded. The store grid keeps its rows, and the area combo box gets the
    // new area through loadAreas.
    loadAreas();
}

void Tqvyu_shezhi::deleteArea()
{
    // The question comes before the current row is checked; with no area selected it is asked and
    // then nothing happens.
    if (!MessageBox::confirmDestructive(this, QStringLiteral("确实要删除吗？")))
        return;
    const int r = areaGrid->currentRow();
    if (r < 0)
        return;
    attempt(
        this, [&] { ReferenceLists(m_ctx.main()).deleteArea(areaGrid->value(r, QStringLiteral("id")).toLongLong()); });
    // Reloads even after a failed deletion, so the grid always matches the database.
    loadAreas();
}

void Tqvyu_shezhi::addStore()
{
    QString refusal;
    if (!attempt(this, [&] {
            // The store goes under the area text shown in the combo box, which is empty when no
            // area is chosen; ReferenceLists decides whether to refuse that.
            refusal = ReferenceLists(m_ctx.main()).addStore(areaChoice->currentText(), storeEdit->text().trimmed());
        }))
        return;
    if (!refusal.isEmpty()) {
        MessageBox::information(this, refusal);
        return;
    }
    loadStores(false);
}

void Tqvyu_shezhi::deleteStore()
{
    // This window's deletion question carries its own caption suffix.
    const QString previous = MessageBox::confirmationSuffix();
    // The suffix is shared by every MessageBox question. It is swapped only around this one call
    // and put back at once, so other windows keep their own suffix.
    MessageBox::setConfirmationSuffix(QStringLiteral("Ostrevo"));
    const bool ok = MessageBox::confirmDestructive(this, QStringLiteral("确实要删除吗？"));
    MessageBox::setConfirmationSuffix(previous);
    if (!ok)
        return;
    const int r = storeGrid->currentRow();
    if (r < 0)
        return;
    attempt(this,
        [&] { ReferenceLists(m_ctx.main()).deleteStore(storeGrid->value(r, QStringLiteral("id")).toLongLong()); });
    loadStores(false);
}

// ---- customer types ---------------------------------------------------------------------------------------------

TFkehu_leixing::TFkehu_leixing(AppContext &ctx, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
{
    setWindowTitle(QStringLiteral("客户类型设置"));
    typeEdit = new QLineEdit(this);
    rateEdit = new QLineEdit(this);
    rateEdit->setMaximumWidth(80);
    grid = new DataGrid(this);
    grid->setColumns({ GridColumn(QStringLiteral("客户类型"), QStringLiteral("客户类型")).wide(200),
        GridColumn(QStringLiteral("折扣率"), QStringLiteral("折扣率")).wide(80) });
    auto *add = button("添加", this);
    auto *del = button("删除", this);
    auto *note = new QLabel(QStringLiteral("注意：折扣率为10就是不打折，9就是打9折。"), this);
    note->setStyleSheet(QStringLiteral("color:#b00;"));
    auto *l = new QVBoxLayout(this);
    l->addLayout(row({ new QLabel(QStringLiteral("客户类型"), this), typeEdit,
        new QLabel(QStringLiteral("折扣率"), this), rateEdit }));
    l->addWidget(note);
    l->addWidget(grid, 1);
    l->addLayout(row({ add, del }, true));
    resize(420, 420);
    limitToColumn(typeEdit, QStringLiteral("客户类型"), QStringLiteral("客户类型"));
    // Enter in the rate field adds the type; the type field has no such link, so Enter there does
    // nothing of its own.
    connect(rateEdit, &QLineEdit::returnPressed, this, &TFkehu_leixing::add);
    connect(add, &QPushButton::clicked, this, &TFkehu_leixing::add);
    connect(del, &QPushButton::clicked, this, &TFkehu_leixing::remove);
    load();
}

void TFkehu_leixing::load()
{
    const QStringList keys { QStringLiteral("id"), QStringLiteral("客户类型"), QStringLiteral("折扣率") };
    attempt(this, [&] { grid->setRows(keys, valuesOf(ReferenceLists(m_ctx.main()).customerTypes(), keys)); });
}

void TFkehu_leixing::add()
{
    QString refusal;
    if (!attempt(this, [&] {
            // The rate goes in untrimmed as typed; checking and converting it is left to
            // addCustomerType, whose refusal is shown below.
            refusal = ReferenceLists(m_ctx.main()).addCustomerType(typeEdit->text().trimmed(), rateEdit->text());
        }))
        return;
    if (!refusal.isEmpty()) {
        MessageBox::information(this, refusal);
        return;
    }
    load();
}

void TFkehu_leixing::remove()
{
    const int r = grid->currentRow();
    // The type's name is read before the question so it can appear in it. With no current row the
    // question names an empty type, and nothing is deleted afterwards.
    const QString type = r >= 0 ? grid->value(r, QStringLiteral("客户类型")).toString() : QString();
    const QString previous = MessageBox::confirmationSuffix();
    // As in the store window, this question's caption suffix is set only for the call and the
    // previous one is restored right after.
    MessageBox::setConfirmationSuffix(QStringLiteral("Telvane"));
    const bool ok
        = MessageBox::confirmDestructive(this, QStringLiteral("确实要删除[") + type + QStringLiteral("]吗？"));
    MessageBox::setConfirmationSuffix(previous);
    if (!ok || r < 0)
        return;
    attempt(this,
        [&] { ReferenceLists(m_ctx.main()).deleteCustomerType(grid->value(r, QStringLiteral("id")).toLongLong()); });
    load();
}

// ---- delivery workers -------------------------------------------------------------------------------------------

Tpeisongyuan_list::Tpeisongyuan_list(AppContext &ctx, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
{
    setWindowTitle(QStringLiteral("配送员列表"));
    grid = new DataGrid(this);
    // The name column also shows a count labelled 共.
    grid->setColumns({ GridColumn(QStringLiteral("姓名"), QStringLiteral("姓名")).count(QStringLiteral("共")).wide(120),
        GridColumn(QStringLiteral("电话"), QStringLiteral("电话")).wide(130),
        GridColumn(QStringLiteral("所用车辆"), QStringLiteral("所用车辆")).wide(110),
        GridColumn(QStringLiteral("所属门店"), QStringLiteral("所属门店")).wide(120) });
    auto *create = button("新建", this);
    auto *modify = button("修改", this);
    auto *del = button("删除", this);
    auto *quit = button("退出", this);
    auto *l = new QVBoxLayout(this);
    l->addWidget(grid, 1);
    l->addLayout(row({ create, modify, del, quit }, true));
    resize(560, 420);
    connect(create, &QPushButton::clicked, this, &Tpeisongyuan_list::create);
    connect(modify, &QPushButton::clicked, this, &Tpeisongyuan_list::modify);
    connect(del, &QPushButton::clicked, this, &Tpeisongyuan_list::remove);
    connect(quit, &QPushButton::clicked, this, &QDialog::close);
    // Activating a row opens it for editing, like 修改.
    connect(grid, &DataGrid::rowActivated, this, &Tpeisongyuan_list::modify);
    load();
}

void Tpeisongyuan_list::load()
{
    const QStringList keys { QStringLiteral("id"), QStringLiteral("姓名"), QStringLiteral("电话"),
        QStringLiteral("所用车辆"), QStringLiteral("所属门店") };
    attempt(this, [&] { grid->setRows(keys, valuesOf(ReferenceLists(m_ctx.main()).workers(), keys)); });
}

void Tpeisongyuan_list::openEditor(qlonglong id)
{
    // The editor is not modal: several can be open at once. Each one deletes itself when closed.
    auto *editor = new Tpeisongyuan_add(m_ctx, id, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    // `finished` fires on accept and on reject alike, so the list is reread however the editor is
    // closed.
    connect(editor, &QDialog::finished, this, &Tpeisongyuan_list::load);
    editor->show();
}

void Tpeisongyuan_list::create()
{
    // Id 0 tells Tpeisongyuan_add to start empty and saveWorker to create a new worker.
    openEditor(0);
}

void Tpeisongyuan_list::modify()
{
    const int r = grid->currentRow();
    // Without a current row nothing opens.
    if (r >= 0)
        openEditor(grid->value(r, QStringLiteral("id")).toLongLong());
}

void Tpeisongyuan_list::remove()
{
    const int r = grid->currentRow();
    if (!MessageBox::confirmDestructive(this, QStringLiteral("确实要删除吗？")) || r < 0)
        return;
    attempt(
        this, [&] { ReferenceLists(m_ctx.main()).deleteWorker(grid->value(r, QStringLiteral("id")).toLongLong()); });
    load();
}

Tpeisongyuan_add::Tpeisongyuan_add(AppContext &ctx, qlonglong id, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_id(id)
{
    setWindowTitle(QStringLiteral("配送员管理"));
    nameEdit = new QLineEdit(this);
    phoneEdit = new QLineEdit(this);
    vehicleEdit = new QLineEdit(this);
    storeChoice = new QComboBox(this);
    // The store box is editable: a store name not in the list can be typed, and the text typed is
    // what gets saved.
    storeChoice->setEditable(true);
    okButton = button("确定", this);
    auto *cancel = button("取消", this);
    auto *g = new QGridLayout;
    g->addWidget(new QLabel(QStringLiteral("员工姓名"), this), 0, 0);
    g->addWidget(nameEdit, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("联系电话"), this), 1, 0);
    g->addWidget(phoneEdit, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("所用车辆"), this), 2, 0);
    g->addWidget(vehicleEdit, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("所属门店"), this), 3, 0);
    g->addWidget(storeChoice, 3, 1);
    auto *l = new QVBoxLayout(this);
    l->addLayout(g);
    l->addLayout(row({ okButton, cancel }, true));
    okButton->setAutoDefault(false);
    cancel->setAutoDefault(false);

    const QString workers = QStringLiteral("员工列表");
    limitToColumn(nameEdit, workers, QStringLiteral("姓名"));
    limitToColumn(phoneEdit, workers, QStringLiteral("电话"));
    limitToColumn(vehicleEdit, workers, QStringLiteral("所用车辆"));
    limitToColumn(storeChoice, workers, QStringLiteral("所属门店"));
    // Enter walks the fields in turn, from name to phone to vehicle and then to 确定. The focused
    // button is not auto-default, so Enter there does not press it.
    connect(nameEdit, &QLineEdit::returnPressed, phoneEdit, qOverload<>(&QWidget::setFocus));
    connect(phoneEdit, &QLineEdit::returnPressed, vehicleEdit, qOverload<>(&QWidget::setFocus));
    connect(vehicleEdit, &QLineEdit::returnPressed, okButton, qOverload<>(&QWidget::setFocus));
    connect(okButton, &QPushButton::clicked, this, &Tpeisongyuan_add::save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    attempt(this, [&] {
        ReferenceLists lists(m_ctx.main());
        // Store names come from branchNames. No index is set, so a new worker starts with no store
        // until one is chosen or typed.
        storeChoice->addItems(lists.branchNames());
        storeChoice->setCurrentIndex(-1);
        if (m_id != 0) {
            // The worker is found by scanning the whole list for its id. If no row matches, the
            // fields stay empty and saving will go in under the same id.
            for (const Row &r : lists.workers()) {
                if (r.toLongLong(QStringLiteral("id")) != m_id)
                    continue;
                nameEdit->setText(r.text(QStringLiteral("姓名")));
                phoneEdit->setText(r.text(QStringLiteral("电话")));
                vehicleEdit->setText(r.text(QStringLiteral("所用车辆")));
                storeChoice->setCurrentText(r.text(QStringLiteral("所属门店")));
            }
        }
    });
}

void Tpeisongyuan_add::save()
{
    // The dialog closes only when saveWorker did not throw. After an error the message is shown
    // and the typed values stay for another try.
    if (attempt(this, [&] {
            ReferenceLists(m_ctx.main())
                .saveWorker(m_id, nameEdit->text().trimmed(), phoneEdit->text().trimmed(),
                    vehicleEdit->text().trimmed(), storeChoice->currentText());
        }))
        accept();
}

} // namespace verdalo
