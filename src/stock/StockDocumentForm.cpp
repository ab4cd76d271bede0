/*
 * A dialog for booking finished goods in or out, set by StockKind, with an entry tab and a query
 * tab. On the entry tab the operator builds lines in m_lines, which showLines mirrors into
 * lineGrid. Each confirmed cell goes through lineEdited, which uses StockService::checkLine either
 * to update that line's figures or to restore the old ones. save commits any pending edit and
 * hands a StockDocument built from the fields and lines to m_svc. The query tab lists stored
 * documents, lines or a per-item summary through m_svc, and refreshes after a delete. Database
 * errors arrive as DbError and are shown in a message box, and the dialog stays usable.
 */
#include "stock/StockDocumentForm.h"

#include "admin/Rights.h"
#include "catalogue/CatalogueService.h"
#include "catalogue/PinyinInitials.h"
#include "core/TextHelpers.h"
#include "customers/GridRows.h"
#include "widgets/DataGrid.h"
#include "widgets/DateBox.h"
#include "widgets/ItemCompleter.h"
#include "widgets/MessageBox.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace verdalo {

namespace {

// These view names are both the texts offered in viewBox and the values viewChanged, query,
// showDocumentLines and removeStored compare its current text against.
const QString kDocuments = QStringLiteral("单据表");
const QString kDetails = QStringLiteral("明细表");
const QString kSummary = QStringLiteral("汇总表");

// Keys of the entry grid's rows, in the order showLines builds each row: name, cost, quantity,
// amount.
const QStringList kLineKeys { QStringLiteral("名称"), QStringLiteral("单价"), QStringLiteral("数量"),
    QStringLiteral("金额") };
// Keys of stored line rows. storedLineColumns gives "id" no column, but removeStored reads it from
// the selected row to delete that one line.
const QStringList kStoredLineKeys { QStringLiteral("id"), QStringLiteral("货单编号"), QStringLiteral("项目名称"),
    QStringLiteral("单位成本"), QStringLiteral("数量"), QStringLiteral("金额"), QStringLiteral("填表日期") };

QList<GridColumn> storedLineColumns()
{
    using C = GridColumn;
    return { C(S("货单编号"), S("货单编号")).wide(130), C(S("项目名称"), S("项目名称")).wide(160),
        C(S("单位成本"), S("单位成本")).fixed(2), C(S("数量"), S("数量")).sum(), C(S("金额"), S("金额")).fixed(2).sum(),
        C(S("填表日期"), S("填表日期")).wide(100) };
}

} // namespace

StockDocumentForm::StockDocumentForm(AppContext &ctx, StockKind kind, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_kind(kind)
    , m_svc(ctx.main(), *ctx.clock)
{
    setObjectName(isStockIn() ? QStringLiteral("TFcaigou_jinhuo") : QStringLiteral("TFcaigou_tuihuo"));
    setWindowTitle(isStockIn() ? S("成品入库") : S("成品出库"));
    resize(900, 620);
    auto *top = new QVBoxLayout(this);
    pages = new QTabWidget(this);
    top->addWidget(pages);
    buildEntryPage();
    buildQueryPage();
    pages->setCurrentWidget(entryPage);
    // Enter belongs to the field or grid cell being typed in (it adds the typed item, confirms a figure); it must
    // never press "保存" or "删除" as a dialog's default button would.
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(false);
    // Both the combo box and its line edit are watched because an Enter can reach either of them
    // (see eventFilter).
    itemBox->installEventFilter(this);
    itemBox->lineEdit()->installEventFilter(this);
    applyRights();

    // If loading the number, categories, names or employees fails, one message is shown and the
    // dialog opens with whatever had loaded.
    try {
        // m_proposed keeps the proposed number so save can tell whether the operator replaced it.
        numberEdit->setText(m_proposed = m_svc.proposeNumber(m_kind));
        CatalogueService catalogue(ctx.main());
        categoryBox->addItems(catalogue.categoriesInTableOrder());
        // Any catalogue item may be typed by a fragment of its name or initials, whatever category is chosen.
        auto *names = new QStandardItemModel(this);
        for (const Item &i : catalogue.items())
            names->appendRow(ItemCompleter::entry(i.name, i.initials.isEmpty() ? itemInitials(i.name) : i.initials));
        itemBox->setCompleter(new ItemCompleter(names, itemBox));
        itemBox->completer()->popup()->installEventFilter(this);
        employeeBox->addItems(m_svc.employees());
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    // Set outside the try so the current user appears even when the employee list failed to load;
    // the box is editable, so a name not in the list still shows.
    employeeBox->setCurrentText(ctx.session.userName);
    // Fills the item list for the first category; showLines then shows the empty grid and zero
    // totals.
    chooseCategory();
    showLines();
    // The first thing typed is the item to book.
    itemBox->setFocus();
}

void StockDocumentForm::buildEntryPage()
{
    entryPage = new QWidget;
    pages->addTab(entryPage, isStockIn() ? S("填写采购单") : S("填写出库单"));
    auto *page = new QVBoxLayout(entryPage);

    titleLabel = new QLabel(isStockIn() ? S("成品入库") : S("成品出库"), entryPage);
    QFont big = titleLabel->font();
    big.setPointSize(big.pointSize() + 8);
    big.setBold(true);
    titleLabel->setFont(big);
    titleLabel->setAlignment(Qt::AlignCenter);
    page->addWidget(titleLabel);

    auto *head = new QHBoxLayout;
    numberEdit = new QLineEdit(entryPage);
    numberEdit->setMaxLength(40);
    numberEdit->setMinimumWidth(150);
    head->addWidget(new QLabel(S("货单编号："), entryPage));
    head->addWidget(numberEdit);
    // Only stock-in gets the renumber button, supplier field, name filter, summary view and delete
    // button. Later code tests supplierEdit, nameCheck and deleteButton before using them.
    if (isStockIn()) {
        renumberButton = new QPushButton(S("重编"), entryPage);
        head->addWidget(renumberButton);
        connect(renumberButton, &QPushButton::clicked, this, &StockDocumentForm::renumber);
    }
    head->addSpacing(20);
    dateEdit = dateBox(entryPage, m_ctx.clock->now().date());
    head->addWidget(new QLabel(S("填表日期"), entryPage));
    head->addWidget(dateEdit);
    head->addStretch();
    page->addLayout(head);

    auto *pick = new QHBoxLayout;
    categoryBox = new QComboBox(entryPage);
    categoryBox->setMinimumWidth(120);
    itemBox = new QComboBox(entryPage);
    itemBox->setEditable(true);
    itemBox->setInsertPolicy(QComboBox::NoInsert);
    itemBox->setMinimumWidth(180);
    // An item name can be no longer than the service's name width.
    itemBox->lineEdit()->setMaxLength(StockService::kNameWidth);
    addButton = new QPushButton(S("添加产品"), entryPage);
    removeButton = new QPushButton(S("删除产品"), entryPage);
    pick->addWidget(new QLabel(S("选择产品分类"), entryPage));
    pick->addWidget(categoryBox);
    pick->addWidget(new QLabel(S("选择产品"), entryPage));
    pick->addWidget(itemBox);
    pick->addWidget(addButton);
    pick->addWidget(removeButton);
    pick->addStretch();
    page->addLayout(pick);

    lineGrid = new DataGrid(entryPage);
    using C = GridColumn;
    // Only cost and quantity are typed columns; the amount is computed in lineEdited, and the grid
    // sums it.
    lineGrid->setColumns({ C(S("名称"), S("名称")).wide(220), C(S("单价"), S("单价")).typed().wide(100),
        C(S("数量"), S("数量")).typed().wide(100), C(S("金额"), S("金额")).sum().wide(120) });
    // Each confirmed cell is checked and priced at once, so the amount and the totals follow the typing.
    lineGrid->setPostEachEdit(true);
    page->addWidget(lineGrid, 1);

    auto *form = new QGridLayout;
    dueEdit = new QLineEdit(entryPage);
    paidEdit = new QLineEdit(entryPage);
    employeeBox = new QComboBox(entryPage);
    employeeBox->setEditable(true);
    employeeBox->setInsertPolicy(QComboBox::NoInsert);
    remarkEdit = new QLineEdit(entryPage);
    // The labels change with the kind, but both fields are filled with the lines' total by
    // updateTotals.
    form->addWidget(new QLabel(isStockIn() ? S("应付货款") : S("应收帐款"), entryPage), 0, 0);
    form->addWidget(dueEdit, 0, 1);
    form->addWidget(new QLabel(isStockIn() ? S("实付货款") : S("实收帐款"), entryPage), 0, 2);
    form->addWidget(paidEdit, 0, 3);
    form->addWidget(new QLabel(S("经手员工"), entryPage), 1, 0);
    form->addWidget(employeeBox, 1, 1);
    if (isStockIn()) {
        supplierEdit = new QLineEdit(entryPage);
        form->addWidget(new QLabel(S("供货商信息"), entryPage), 1, 2);
        form->addWidget(supplierEdit, 1, 3);
    }
    form->addWidget(new QLabel(S("货单备注"), entryPage), 2, 0);
    form->addWidget(remarkEdit, 2, 1, 1, 3);
    page->addLayout(form);

    auto *buttons = new QHBoxLayout;
    saveButton = new QPushButton(S("保存"), entryPage);
    closeButton = new QPushButton(S("关闭"), entryPage);
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(closeButton);
    page->addLayout(buttons);

    connect(categoryBox, &QComboBox::currentTextChanged, this, &StockDocumentForm::chooseCategory);
    connect(addButton, &QPushButton::clicked, this, &StockDocumentForm::addLine);
    connect(removeButton, &QPushButton::clicked, this, &StockDocumentForm::removeLine);
    connect(lineGrid, &DataGrid::rowEdited, this, &StockDocumentForm::lineEdited);
    connect(saveButton, &QPushButton::clicked, this, &StockDocumentForm::save);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
}

void StockDocumentForm::buildQueryPage()
{
    queryPage = new QWidget;
    pages->addTab(queryPage, isStockIn() ? S("采购单查询") : S("出库单查询"));
    auto *page = new QVBoxLayout(queryPage);
    auto *bar = new QHBoxLayout;
    const QDate today = m_ctx.clock->now().date();
    // addPeriodFields creates the period's date boxes and stores them in fromDate and toDate.
    addPeriodFields(bar, queryPage, today, &fromDate, &toDate);
    viewBox = new QComboBox(queryPage);
    // Stock-out offers no summary view.
    viewBox->addItems(
        isStockIn() ? QStringList { kDocuments, kDetails, kSummary } : QStringList { kDocuments, kDetails });
    bar->addSpacing(12);
    bar->addWidget(viewBox);
    if (isStockIn()) {
        nameCheck = new QCheckBox(S("商品名称"), queryPage);
        nameBox = new QComboBox(queryPage);
        nameBox->setEditable(true);
        nameBox->setInsertPolicy(QComboBox::NoInsert);
        nameBox->setMinimumWidth(150);
        nameBox->setCurrentText(QString());
        bar->addWidget(nameCheck);
        bar->addWidget(nameBox);
    }
    bar->addStretch();
    queryButton = new QPushButton(S("查询"), queryPage);
    bar->addWidget(queryButton);
    if (isStockIn()) {
        deleteButton = new QPushButton(S("删除"), queryPage);
        bar->addWidget(deleteButton);
        connect(deleteButton, &QPushButton::clicked, this, &StockDocumentForm::removeStored);
    }
    page->addLayout(bar);

    using C = GridColumn;
    documentGrid = new DataGrid(queryPage);
    if (isStockIn()) {
        documentGrid->setColumns({ C(S("货单编号"), S("货单编号")).wide(130), C(S("填表日期"), S("填表日期")).wide(100),
            C(S("供货商"), S("供货商")).wide(150), C(S("经手员工"), S("经手员工")),
            C(S("采购备注"), S("采购备注")).wide(200) });
    } else {
        documentGrid->setColumns({ C(S("货单编号"), S("货单编号")).wide(130), C(S("填表日期"), S("填表日期")).wide(100),
            C(S("应收帐款"), S("应收帐款")).fixed(2).sum(), C(S("实收帐款"), S("实收帐款")).fixed(2).sum(),
            C(S("经手员工"), S("经手员工")), C(S("采购备注"), S("备注")).wide(200) });
    }
    detailGrid = new DataGrid(queryPage);
    detailGrid->setColumns(storedLineColumns());
    summaryGrid = new DataGrid(queryPage);
    summaryGrid->setColumns({ C(S("项目名称"), S("项目名称")).wide(200), C(S("总数量"), S("总数量")).sum(),
        C(S("总金额"), S("总金额")).fixed(2).sum() });
    page->addWidget(documentGrid, 1);
    page->addWidget(detailGrid, 1);
    page->addWidget(summaryGrid, 1);

    connect(viewBox, &QComboBox::currentTextChanged, this, &StockDocumentForm::viewChanged);
    if (isStockIn()) {
        // The names offered include what this window has just booked.
        connect(pages, &QTabWidget::currentChanged, this, [this] {
            if (pages->currentWidget() != queryPage)
                return;
            const QString typed = nameBox->currentText();
            nameBox->clear();
            try {
                nameBox->addItems(m_svc.filterNames());
            } catch (const DbError &e) {
                MessageBox::information(this, e.message());
            }
            nameBox->setCurrentText(typed);
        });
    }
    connect(queryButton, &QPushButton::clicked, this, &StockDocumentForm::query);
    connect(documentGrid, &DataGrid::currentRowChanged, this, &StockDocumentForm::showDocumentLines);
    // Sets the grids' starting visibility to match the first view.
    viewChanged();
}

bool StockDocumentForm::eventFilter(QObject *watched, QEvent *event)
{
    // Only Return and Enter key presses are handled here; every other event passes on unchanged.
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return QDialog::eventFilter(watched, event);
    // Enter in the list of offered items takes the highlighted one, or the first, into the field; the next Enter
    // adds it.
    QCompleter *completer = itemBox->completer();
    if (completer && watched == completer->popup()) {
        QModelIndex chosen = completer->popup()->currentIndex();
        if (!chosen.isValid())
            chosen = completer->completionModel()->index(0, 0);
        completer->popup()->hide();
        if (chosen.isValid())
            itemBox->setCurrentText(chosen.data(Qt::DisplayRole).toString());
        // Consuming the key keeps this Enter from also reaching the item field and adding the item
        // at once.
        return true;
    }
    // Enter in the item field adds the item. Keys reach the combo box first (its field's focus goes to it), and
    // a key the field leaves unaccepted comes back to the combo box: taken here, it is taken once.
    if (watched == itemBox || watched == itemBox->lineEdit()) {
        addLine();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void StockDocumentForm::applyRights()
{
    const Rights rights(m_ctx.session.rights);
    saveButton->setEnabled(rights.granted(isStockIn() ? Right::StockIn : Right::StockOut));
    queryButton->setEnabled(rights.granted(isStockIn() ? Right::StockInQuery : Right::StockOutQuery));
    if (deleteButton)
        deleteButton->setEnabled(rights.granted(Right::StockIn));
}

void StockDocumentForm::renumber()
{
    try {
        numberEdit->setText(m_proposed = m_svc.proposeNumber(m_kind));
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

void StockDocumentForm::chooseCategory()
{
    const QString kept = itemBox->currentText();
    // Adding to the emptied box makes the category's first item current. The typed text is
    // restored only when the category has no items. An empty category text leaves the list empty.
    itemBox->clear();
    if (categoryBox->currentText().isEmpty())
        return;
    try {
        for (const Item &i : CatalogueService(m_ctx.main()).items(categoryBox->currentText()))
            itemBox->addItem(i.name);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    if (itemBox->count() == 0)
        itemBox->setCurrentText(kept);
}

void StockDocumentForm::showLines(int current)
{
    // The whole grid is rebuilt from m_lines. current selects that row's cost column (column 1) so
    // typing starts there; -1 or a row out of range selects nothing.
    std::vector<QVariantList> rows;
    rows.reserve(m_lines.size());
    for (const Line &l : m_lines)
        rows.push_back({ l.name, l.cost, l.quantity, l.amount.toDouble() });
    lineGrid->setRows(kLineKeys, std::move(rows));
    if (current >= 0 && current < static_cast<int>(m_lines.size()))
        lineGrid->setCurrentRow(current, 1);
    updateTotals();
}

void StockDocumentForm::addLine()
{
    // Any non-empty text is accepted, even a name not in the catalogue, and the same name can be
    // added twice as two lines.
    const QString name = itemBox->currentText().trimmed();
    if (name.isEmpty()) {
        MessageBox::information(this, S("请选择产品！！"));
        return;
    }
    Line line;
    line.name = name;
    m_lines.push_back(line);
    showLines(static_cast<int>(m_lines.size()) - 1);
    // The new line's cost is what the operator types next (Tab moves on to its quantity).
    lineGrid->view()->setFocus();
}

void StockDocumentForm::removeLine()
{
    // Committing first applies, or refuses, a half-typed figure before the row index is read, so
    // it cannot land on a shifted row.
    lineGrid->commitPendingRow();
    const int row = lineGrid->currentRow();
    if (row < 0 || row >= static_cast<int>(m_lines.size()))
        return;
    m_lines.erase(m_lines.begin() + row);
    // After removing row 2 of 3, row 1 becomes current; removing the only line gives -1, and
    // nothing is selected.
    showLines(std::min(row, static_cast<int>(m_lines.size()) - 1));
}

void StockDocumentForm::lineEdited(int row)
{
    if (row < 0 || row >= static_cast<int>(m_lines.size()))
        return;
    Line &line = m_lines[static_cast<size_t>(row)];
    // Both figures are taken as trimmed text from the grid, together with the line's name, and
    // checked as one.
    const StockLine typed { line.name, lineGrid->value(row, S("单价")).toString().trimmed(),
        lineGrid->value(row, S("数量")).toString().trimmed() };
    QString refusal;
    const auto values = StockService::checkLine(typed, &refusal);
    if (!values) {
        // Raised so that save, which clears the flag before committing the pending row, can tell
        // that this commit was refused.
        m_lineRefused = true;
        // The line keeps its last good figures; the operator sees why.
        lineGrid->model()->setValue(row, S("单价"), line.cost);
        lineGrid->model()->setValue(row, S("数量"), line.quantity);
        MessageBox::information(this, refusal);
        return;
    }
    // The line keeps the typed text rather than parsed values; only the amount comes from the
    // check.
    line.cost = typed.costText;
    line.quantity = typed.quantityText;
    line.amount = values->amount;
    lineGrid->model()->setValue(row, S("金额"), line.amount.toDouble());
    updateTotals();
}

void StockDocumentForm::updateTotals()
{
    Money total;
    for (const Line &l : m_lines)
        total += l.amount;
    // Due and paid are both reset to the lines' total, overwriting anything typed into them after
    // the last edit.
    dueEdit->setText(shortMoney(total));
    paidEdit->setText(shortMoney(total));
}

void StockDocumentForm::save()
{
    // A figure still being typed counts: when it is refused, nothing is saved with the figure it replaced.
    m_lineRefused = false;
    // Committing may call lineEdited, which raises m_lineRefused on a refusal.
    lineGrid->commitPendingRow();
    if (m_lineRefused)
        return;
    StockDocument doc;
    doc.kind = m_kind;
    doc.number = numberEdit->text().trimmed();
    // numberTyped is true only when the operator changed the proposed number.
    doc.numberTyped = doc.number != m_proposed;
    doc.date = dateBoxText(dateEdit);
    doc.employee = employeeBox->currentText().trimmed();
    doc.remark = remarkEdit->text();
    if (supplierEdit)
        doc.supplier = supplierEdit->text().trimmed();
    doc.dueText = dueEdit->text().trimmed();
    doc.receivedText = paidEdit->text().trimmed();
    doc.role = m_ctx.session.role;
    for (const Line &l : m_lines)
        doc.lines.push_back({ l.name, l.cost, l.quantity });

    const StockSaveResult r = m_svc.save(doc);
    if (!r.saved) {
        // A refusal is shown as it is; a failed statement of a stock-out in the words operators know, with the
        // database's own text beneath.
        if (!isStockIn() && r.failed)
            MessageBox::information(this, S("退货数据不正确！！"), r.message);
        else
            MessageBox::information(this, r.message);
        return;
    }
    if (!isStockIn()) {
        MessageBox::information(this, S("退货完毕！！"));
        accept();
        return;
    }
    // A different number comes back when the service booked the document under another number; the
    // message shows both.
    if (r.number == doc.number)
        MessageBox::information(this, S("入库完毕！！"));
    else
        MessageBox::information(this, S("入库完毕！！\n%1已被其他电脑使用，本单编号为：%2").arg(doc.number, r.number));
    // The lines stay for the next document, which takes the next number.
    renumber();
}

void StockDocumentForm::viewChanged()
{
    const QString view = viewBox->currentText();
    // The documents view shows the document list with the chosen document's lines beneath it. The
    // details view shows only the line grid and the summary view only the summary grid. The name
    // filter is hidden in the documents view.
    documentGrid->setVisible(view == kDocuments);
    detailGrid->setVisible(view != kSummary);
    summaryGrid->setVisible(view == kSummary);
    if (nameCheck) {
        nameCheck->setVisible(view != kDocuments);
        nameBox->setVisible(view != kDocuments);
    }
    if (deleteButton)
        deleteButton->setVisible(view != kSummary);
    // Switching view always empties the line grid, so rows from one view never show under another.
    detailGrid->setRows(kStoredLineKeys, {});
}

void StockDocumentForm::query()
{
    const QString from = dateBoxText(fromDate);
    const QString to = dateBoxText(toDate);
    const QString view = viewBox->currentText();
    std::optional<QString> item;
    // A ticked box with an empty field passes an empty name rather than no filter.
    if (nameCheck && nameCheck->isChecked() && view != kDocuments)
        item = nameBox->currentText().trimmed();
    try {
        if (view == kDocuments) {
            showRows(documentGrid,
                { S("货单编号"), S("填表日期"), S("供货商"), S("经手员工"), S("采购备注"), S("应收帐款"),
                    S("实收帐款") },
                m_svc.documents(m_kind, from, to));
            // Shows the first document's lines, or clears the line grid when no document matched.
            showDocumentLines(documentGrid->rowCount() > 0 ? 0 : -1);
            if (documentGrid->rowCount() > 0)
                documentGrid->setCurrentRow(0);
        } else if (view == kDetails) {
            showRows(detailGrid, kStoredLineKeys, m_svc.lines(m_kind, from, to, item));
        } else {
            showRows(summaryGrid, { S("项目名称"), S("总数量"), S("总金额") }, m_svc.summary(from, to, item));
        }
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

void StockDocumentForm::showDocumentLines(int row)
{
    // In the details view the line grid holds query results, which a row change in the hidden
    // document grid must not replace.
    if (viewBox->currentText() != kDocuments)
        return;
    const QString number = row >= 0 ? documentGrid->value(row, S("货单编号")).toString() : QString();
    try {
        // A row of -1 or a row with no number clears the line grid without asking the database.
        showRows(detailGrid, kStoredLineKeys, number.isEmpty() ? Rows() : m_svc.documentLines(m_kind, number));
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

void StockDocumentForm::removeStored()
{
    // The documents view deletes the selected document and any other view deletes the selected
    // line; in the summary view the button is hidden.
    const bool documents = viewBox->currentText() == kDocuments;
    DataGrid *grid = documents ? documentGrid : detailGrid;
    const int row = grid->currentRow();
    if (row < 0)
        return;
    if (!MessageBox::confirmDestructive(this, S("确实要删除吗？")))
        return;
    try {
        if (documents)
            m_svc.deleteDocument(grid->value(row, S("货单编号")).toString(), m_ctx.session.userName);
        else
            m_svc.deleteLine(grid->value(row, S("id")).toLongLong(), m_ctx.session.userName);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    // Re-running the query shows the table without the deleted row; after a failure the grids are
    // left as they were.
    query();
}

} // namespace verdalo
