/*
 * Builds the item editor: a tab of basic details filled from the copy of the item, and a tab that
 * lists the customer types next to this item's special prices. The constructor loads categories,
 * customer types, subcategories and special prices from the main database through short-lived
 * CatalogueService objects, and shows each database error as a message instead of passing it on.
 * Special prices are saved or deleted at once, looked up by the name as typed in 名称, and the grid
 * reloads after every attempt. Button1Click checks the numbers, confirms any new category, saves,
 * emits saved with the id and accepts; any failure returns early with the dialog still open.
 */
#include "catalogue/Tmenu_add.h"

#include "catalogue/PinyinInitials.h"
#include "widgets/ColumnLimit.h"
#include "widgets/DataGrid.h"
#include "widgets/MessageBox.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace verdalo {

Tmenu_add::Tmenu_add(AppContext &ctx, const Item &item, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_item(item)
{
    setWindowTitle(QStringLiteral("菜品添加"));
    PageControl1 = new QTabWidget(this);

    auto *basic = new QWidget;
    ComboBox1 = new QComboBox(basic);
    ComboBox1->setEditable(true);
    ComboBox2 = new QComboBox(basic);
    ComboBox2->setEditable(true);
    DBEdit1 = new QLineEdit(basic);
    DBEdit2 = new QLineEdit(basic);
    DBEdit3 = new QLineEdit(basic);
    DBEdit4 = new QLineEdit(basic);
    DBEdit5 = new QLineEdit(basic);
    DBMemo1 = new QPlainTextEdit(basic);
    DBMemo1->setMaximumHeight(90);
    auto *form = new QFormLayout(basic);
    form->addRow(QStringLiteral("种类"), ComboBox1);
    form->addRow(QStringLiteral("小类"), ComboBox2);
    form->addRow(QStringLiteral("编号"), DBEdit1);
    form->addRow(QStringLiteral("名称"), DBEdit2);
    form->addRow(QStringLiteral("单价"), DBEdit3);
    form->addRow(QStringLiteral("配送提成"), DBEdit4);
    form->addRow(QStringLiteral("拼音"), DBEdit5);
    form->addRow(QStringLiteral("备注"), DBMemo1);
    PageControl1->addTab(basic, QStringLiteral("基本信息"));

    auto *special = new QWidget;
    typesGrid = new DataGrid(special);
    typesGrid->setColumns({ GridColumn(QStringLiteral("客户类型"), QStringLiteral("客户类型")) });
    // Only the type and price columns are defined for display, but loadSpecialPrices also stores
    // an id in each row, and deleteSpecialPrice reads that id back.
    pricesGrid = new DataGrid(special);
    pricesGrid->setColumns({ GridColumn(QStringLiteral("客户类型"), QStringLiteral("客户类型")),
        GridColumn(QStringLiteral("特价"), QStringLiteral("特价")).fixed(2) });
    typeEdit = new QLineEdit(special);
    specialPriceEdit = new QLineEdit(special);
    auto *add = new QPushButton(QStringLiteral("新增"), special);
    auto *remove = new QPushButton(QStringLiteral("删除"), special);
    auto *fields = new QHBoxLayout;
    fields->addWidget(new QLabel(QStringLiteral("客户类型"), special));
    fields->addWidget(typeEdit);
    fields->addWidget(new QLabel(QStringLiteral("单价"), special));
    fields->addWidget(specialPriceEdit);
    fields->addWidget(add);
    fields->addWidget(remove);
    auto *grids = new QHBoxLayout;
    grids->addWidget(typesGrid, 1);
    grids->addWidget(pricesGrid, 1);
    auto *sl = new QVBoxLayout(special);
    sl->addLayout(grids, 1);
    sl->addLayout(fields);
    PageControl1->addTab(special, QStringLiteral("特价信息"));

    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button2 = new QPushButton(QStringLiteral("取消"), this);
    // From the keyboard: Enter in any field presses "确定"; Tab leaves the note instead of typing a tab; the
    // drop-downs take typed names without adding them to their lists.
    Button1->setDefault(true);
    Button2->setAutoDefault(false);
    add->setAutoDefault(false);
    remove->setAutoDefault(false);
    DBMemo1->setTabChangesFocus(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox2->setInsertPolicy(QComboBox::NoInsert);
    // The drop-downs and name fields are tied to the item table's columns of the same names, and
    // typeEdit to the special-price table's customer-type column.
    const QString items = QStringLiteral("菜单表");
    limitToColumn(ComboBox1, items, QStringLiteral("食物总类"));
    limitToColumn(ComboBox2, items, QStringLiteral("菜品小类"));
    limitToColumn(DBEdit1, items, QStringLiteral("编号"));
    limitToColumn(DBEdit2, items, QStringLiteral("名称"));
    limitToColumn(DBEdit5, items, QStringLiteral("拼音"));
    limitToColumn(typeEdit, QStringLiteral("特价表"), QStringLiteral("客户类型"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *l = new QVBoxLayout(this);
    l->addWidget(PageControl1, 1);
    l->addLayout(buttons);
    resize(520, 460);

    // If the category query throws, the customer types are not loaded either and the types grid
    // stays empty; in both cases the dialog still opens.
    CatalogueService svc(m_ctx.main());
    try {
        ComboBox1->addItems(svc.categoriesBySortNumber());
        QStringList types;
        std::vector<QVariantList> rows;
        for (const QString &t : svc.customerTypes())
            rows.push_back({ t });
        typesGrid->setRows({ QStringLiteral("客户类型") }, std::move(rows));
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    // The category is set before the currentTextChanged handler is connected further down, so
    // nothing reloads the subcategories automatically here; loadSubcategories is called by hand,
    // and only then can the item's subcategory be shown.
    ComboBox1->setCurrentText(m_item.category);
    loadSubcategories();
    ComboBox2->setCurrentText(m_item.subcategory);
    DBEdit1->setText(m_item.code);
    DBEdit2->setText(m_item.name);
    // A new item (id 0) with a zero price shows a blank field, but an existing item priced at zero
    // shows "0.00". The commission is blank whenever it is zero.
    DBEdit3->setText(m_item.id == 0 && m_item.price.isZero() ? QString() : m_item.price.toString(2));
    DBEdit4->setText(m_item.commission.isZero() ? QString() : m_item.commission.toString(2));
    DBEdit5->setText(m_item.initials);
    DBMemo1->setPlainText(m_item.remark);
    loadSpecialPrices();
    PageControl1->setCurrentIndex(0);
    ComboBox1->setFocus();

    // A change of category reloads the subcategory list; loadSubcategories keeps the typed
    // subcategory only if the new category has subcategories.
    connect(ComboBox1, &QComboBox::currentTextChanged, this, [this] {
        loadSubcategories();
        if (ComboBox2->count() == 0)
            ComboBox2->setCurrentText(QString());
    });
    // The initials follow the name at every keystroke.
    connect(
        DBEdit2, &QLineEdit::textChanged, this, [this](const QString &name) { DBEdit5->setText(itemInitials(name)); });
    // Choosing a customer type copies its name into typeEdit, ready for a special price to be
    // typed; no selection (row -1) leaves the field alone.
    connect(typesGrid, &DataGrid::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            typeEdit->setText(typesGrid->value(row, QStringLiteral("客户类型")).toString());
    });
    connect(add, &QPushButton::clicked, this, &Tmenu_add::addSpecialPrice);
    connect(remove, &QPushButton::clicked, this, &Tmenu_add::deleteSpecialPrice);
    connect(Button1, &QPushButton::clicked, this, &Tmenu_add::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

// True only when the 库存显示 setting is exactly "分店"; any other value gives false. The result is
// passed to saveItem.
bool Tmenu_add::branchStock() const
{
    return m_ctx.session.settings.value(QStringLiteral("库存显示")) == QStringLiteral("分店");
}

void Tmenu_add::loadSubcategories()
{
    // The typed subcategory is kept across the reload even if it is not in the new list. If the
    // new category has none, or the query fails and leaves the list empty, the text is cleared.
    const QString keep = ComboBox2->currentText();
    ComboBox2->clear();
    try {
        ComboBox2->addItems(CatalogueService(m_ctx.main()).subcategories(ComboBox1->currentText()));
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    ComboBox2->setCurrentText(ComboBox2->count() > 0 ? keep : QString());
}

void Tmenu_add::loadSpecialPrices()
{
    std::vector<QVariantList> rows;
    try {
        // Prices are looked up by the name field's current text, not by the item id. A query
        // failure leaves the grid empty.
        for (const Row &r : CatalogueService(m_ctx.main()).specialPrices(DBEdit2->text()))
            rows.push_back({ r.value(QStringLiteral("id")), r.text(QStringLiteral("客户类型")),
                r.money(QStringLiteral("特价")).toDouble() });
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    pricesGrid->setRows({ QStringLiteral("id"), QStringLiteral("客户类型"), QStringLiteral("特价") }, std::move(rows));
}

void Tmenu_add::addSpecialPrice()
{
    Money price;
    // A price that does not parse stops here and nothing is sent. The grid reloads after any save
    // attempt, so it always shows what the database holds.
    if (!Money::parse(specialPriceEdit->text(), &price)) {
        MessageBox::information(this, QStringLiteral("特价必须是数字！！"));
        return;
    }
    try {
        CatalogueService(m_ctx.main()).setSpecialPrice(typeEdit->text(), DBEdit2->text(), price);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    loadSpecialPrices();
}

void Tmenu_add::deleteSpecialPrice()
{
    // With no row selected nothing happens; otherwise the row's stored id decides what is deleted.
    const int row = pricesGrid->currentRow();
    if (row < 0)
        return;
    try {
        CatalogueService(m_ctx.main()).deleteSpecialPrice(pricesGrid->value(row, QStringLiteral("id")).toLongLong());
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    loadSpecialPrices();
}

void Tmenu_add::Button1Click()
{
    Money price;
    // A blank or whitespace-only price or commission is accepted and leaves the
    // default-constructed Money; only text that fails to parse is refused, with focus sent back to
    // that field.
    if (!DBEdit3->text().trimmed().isEmpty() && !Money::parse(DBEdit3->text(), &price)) {
        MessageBox::information(this, QStringLiteral("单价必须是数字！！"));
        DBEdit3->setFocus();
        return;
    }
    Money commission;
    if (!DBEdit4->text().trimmed().isEmpty() && !Money::parse(DBEdit4->text(), &commission)) {
        MessageBox::information(this, QStringLiteral("配送提成必须是数字！！"));
        DBEdit4->setFocus();
        return;
    }
    // A category is one of the list, or becomes one: an item under a name that is no category would be missing
    // from the order forms' category panel.
    const QString category = ComboBox1->currentText().trimmed();
    bool newCategory = false;
    // The check uses the trimmed text with QComboBox's exact, case-sensitive match. For example, "
    // 热菜 " matches a listed "热菜" with no prompt, while "热菜2" asks first. Declining returns focus
    // to the field with its text selected, and nothing is saved. An empty category skips the
    // check.
    if (!category.isEmpty() && ComboBox1->findText(category) < 0) {
        if (!MessageBox::confirm(
                this, QStringLiteral("种类“%1”还不是一个种类，要把它添加为新的种类吗？").arg(category))) {
            ComboBox1->setFocus();
            ComboBox1->lineEdit()->selectAll();
            return;
        }
        newCategory = true;
    }
    // Starting from the stored copy carries over fields the form does not show, such as the id.
    Item item = m_item;
    item.category = category;
    item.subcategory = ComboBox2->currentText();
    item.code = DBEdit1->text();
    item.name = DBEdit2->text();
    item.price = price;
    item.commission = commission;
    item.initials = DBEdit5->text();
    item.remark = DBMemo1->toPlainText();
    // A refused save keeps the editor open with everything typed, so nothing is lost to a message.
    qlonglong id = 0;
    try {
        id = CatalogueService(m_ctx.main()).saveItem(item, branchStock(), 0, newCategory);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    // The id and the new category entry are recorded only after the save succeeds; the signal goes
    // out before the dialog closes.
    m_item.id = id;
    if (newCategory && ComboBox1->findText(category) < 0)
        ComboBox1->addItem(category);
    emit saved(id);
    accept();
}

} // namespace verdalo
