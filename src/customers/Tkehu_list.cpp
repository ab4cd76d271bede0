/*
 * Runs the customer list window, used both for browsing and, through pick, as a modal chooser that
 * returns a customer id. A search builds a CustomerFilter from the checked boxes and the quick box
 * and hands it to CustomerListModel, which the table shows. Header clicks change the model's sort,
 * and edits rerun model->search(model->filter()) and then restore the current row. The current row
 * drives the side panel: its other addresses and, while it is shown, the bar chart of its
 * purchases. Buttons open Tkehu_add, the account window and the tracking window for currentId(),
 * and connectCustomerPicker wires pick mode into the sales form.
 */
#include "customers/Tkehu_list.h"

#include "core/TextHelpers.h"
#include "customers/AccountWindows.h"
#include "customers/CustomerListModel.h"
#include "customers/FollowUpWindows.h"
#include "customers/Tkehu_add.h"
#include "orders/Txiaoshou.h"
#include "widgets/BarChart.h"
#include "widgets/DateBox.h"
#include "widgets/Desktop.h"
#include "widgets/FileDialog.h"
#include "widgets/MessageBox.h"
#include "widgets/WorkbookExport.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace verdalo {

// Only the widgets and connections are built here. The list is first loaded by showEvent.
Tkehu_list::Tkehu_list(AppContext &ctx, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
{
    setWindowTitle(S("客户资料"));
    resize(1100, 680);
    auto *top = new QVBoxLayout(this);

    auto *searchRow = new QHBoxLayout;
    areaCheck = new QCheckBox(S("区域"), this);
    areaBox = new QComboBox(this);
    areaBox->setMinimumWidth(100);
    phoneCheck = new QCheckBox(S("电话号码"), this);
    phoneEdit = new QLineEdit(this);
    addressCheck = new QCheckBox(S("地址"), this);
    addressEdit = new QLineEdit(this);
    anyEdit = new QLineEdit(this);
    anyEdit->setPlaceholderText(S("电话、姓名、地址或会员卡号的任意部分"));
    anyEdit->setMinimumWidth(220);
    searchButton = new QPushButton(S("查询"), this);
    searchRow->addWidget(areaCheck);
    searchRow->addWidget(areaBox);
    searchRow->addWidget(phoneCheck);
    searchRow->addWidget(phoneEdit);
    searchRow->addWidget(addressCheck);
    searchRow->addWidget(addressEdit);
    searchRow->addWidget(new QLabel(S("快速查找："), this));
    searchRow->addWidget(anyEdit, 1);
    searchRow->addWidget(searchButton);
    top->addLayout(searchRow);

    auto *buttons = new QHBoxLayout;
    auto button = [this, buttons](const char *caption) {
        auto *b = new QPushButton(S(caption), this);
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    newButton = button("新建");
    editButton = button("修改");
    deleteButton = button("删除");
    rechargeButton = button("帐户充值");
    manageButton = button("帐户管理");
    chartButton = button("单一客户购买柱状图");
    exportButton = button("导出至excel文件");
    importButton = button("excel文件成批导入");
    hintButton = button("导出的单据编号不能正常显示？？");
    buttons->addStretch();
    quitButton = button("退出");
    top->addLayout(buttons);

    auto *middle = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    DBGridEh1 = new QTableView(this);
    model = new CustomerListModel(ctx.main(), this);
    DBGridEh1->setModel(model);
    DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridEh1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridEh1->verticalHeader()->setDefaultSectionSize(24);
    DBGridEh1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    DBGridEh1->horizontalHeader()->setSectionsClickable(true);
    DBGridEh1->horizontalHeader()->setHighlightSections(false);
    DBGridEh1->setContextMenuPolicy(Qt::CustomContextMenu);
    DBGridEh1->setColumnWidth(0, 70);
    DBGridEh1->setColumnWidth(3, 220);
    left->addWidget(DBGridEh1, 1);
    countLabel = new QLabel(this);
    left->addWidget(countLabel);
    middle->addLayout(left, 4);

    auto *right = new QVBoxLayout;
    right->addWidget(new QLabel(S("该客户的其他地址："), this));
    otherAddresses = new QListWidget(this);
    right->addWidget(otherAddresses, 1);
    chartGroup = new QGroupBox(S("单一客户购买汇总"), this);
    auto *chartLayout = new QVBoxLayout(chartGroup);
    auto *chartBar = new QHBoxLayout;
    chartDateCheck = new QCheckBox(S("购买日期从"), chartGroup);
    // Both chart dates start at today's date, taken from ctx.clock.
    chartFrom = dateBox(chartGroup, ctx.clock->now().date());
    chartTo = dateBox(chartGroup, ctx.clock->now().date());
    auto *chartSearch = new QPushButton(S("查询"), chartGroup);
    auto *chartClose = new QPushButton(S("关闭"), chartGroup);
    chartBar->addWidget(chartDateCheck);
    chartBar->addWidget(chartFrom);
    chartBar->addWidget(new QLabel(S("到"), chartGroup));
    chartBar->addWidget(chartTo);
    chartBar->addWidget(chartSearch);
    chartBar->addWidget(chartClose);
    chartLayout->addLayout(chartBar);
    chartView = new QChartView(chartGroup);
    chartView->setMinimumHeight(260);
    chartLayout->addWidget(chartView, 1);
    chartGroup->hide();
    right->addWidget(chartGroup, 3);
    middle->addLayout(right, 2);
    top->addLayout(middle, 1);

    // Typing in the quick box searches once the operator pauses, so each keystroke does not cost a search.
    m_typeAhead = new QTimer(this);
    m_typeAhead->setSingleShot(true);
    m_typeAhead->setInterval(250);
    connect(m_typeAhead, &QTimer::timeout, this, &Tkehu_list::search);
    // Each edit restarts the single-shot timer, so quick typing gives one search 250 ms after the
    // last key. textEdited ignores text set from code, so pick's prefill and the import's clear
    // start no search.
    connect(anyEdit, &QLineEdit::textEdited, m_typeAhead, qOverload<>(&QTimer::start));
    connect(anyEdit, &QLineEdit::returnPressed, this, &Tkehu_list::search);
    connect(phoneEdit, &QLineEdit::returnPressed, this, &Tkehu_list::search);
    connect(addressEdit, &QLineEdit::returnPressed, this, &Tkehu_list::search);
    connect(searchButton, &QPushButton::clicked, this, &Tkehu_list::search);
    connect(newButton, &QPushButton::clicked, this, &Tkehu_list::newCustomer);
    connect(editButton, &QPushButton::clicked, this, &Tkehu_list::editCustomer);
    connect(deleteButton, &QPushButton::clicked, this, &Tkehu_list::deleteCustomer);
    connect(exportButton, &QPushButton::clicked, this, &Tkehu_list::exportCustomers);
    connect(importButton, &QPushButton::clicked, this, &Tkehu_list::importCustomers);
    connect(hintButton, &QPushButton::clicked, this, [this] {
        MessageBox::information(this, S("请把单据编号此列的单元格格式的数字类型下的分类类型选择为特殊即可！！"));
    });
    connect(rechargeButton, &QPushButton::clicked, this, [this] { openAccount(true); });
    connect(manageButton, &QPushButton::clicked, this, [this] { openAccount(false); });
    connect(chartButton, &QPushButton::clicked, this, &Tkehu_list::showChart);
    connect(chartSearch, &QPushButton::clicked, this, [this] {
        // With the date box unchecked, empty strings go to purchases as both bounds.
        if (chartDateCheck->isChecked())
            runChart(dateBoxText(chartFrom), dateBoxText(chartTo));
        else
            runChart({}, {});
    });
    connect(chartClose, &QPushButton::clicked, chartGroup, &QWidget::hide);
    connect(quitButton, &QPushButton::clicked, this, &QDialog::close);
    connect(DBGridEh1->horizontalHeader(), &QHeaderView::sectionClicked, this, &Tkehu_list::headerClicked);
    connect(
        DBGridEh1, &QTableView::doubleClicked, this, [this](const QModelIndex &index) { rowActivated(index.row()); });
    connect(DBGridEh1, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu(this);
        menu.addAction(S("客户追踪"), this, &Tkehu_list::trackCustomer);
        menu.exec(DBGridEh1->viewport()->mapToGlobal(at));
    });
    connect(DBGridEh1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &Tkehu_list::currentChanged);
    // A reset drops the current row, so its addresses are cleared. currentChanged refills the list
    // when a row becomes current again.
    connect(model, &QAbstractItemModel::modelReset, otherAddresses, &QListWidget::clear);
    connect(model, &CustomerListModel::rowsShownChanged, this, [this] {
        // While the model reports more rows to load, the label gives the count loaded so far;
        // otherwise it gives the total.
        countLabel->setText(model->hasMore() ? S("已列出前%1个客户，向下滚动列出更多").arg(model->rowCount())
                                             : S("共%1个客户").arg(model->rowCount()));
    });

    // Keyboard path of an operator on the phone: type in the quick box, Down into the list, Enter to take the row.
    anyEdit->installEventFilter(this);
    DBGridEh1->installEventFilter(this);

    try {
        areaBox->addItems(CustomerService(ctx.main()).areas());
    } catch (const DbError &) { }
    // showEvent applies the role again on each show.
    applyRole();
}

Tkehu_list::~Tkehu_list() = default;

void Tkehu_list::applyRole()
{
    // Only administrators can export or import. importCustomers checks the role again itself.
    const bool admin = m_ctx.session.isAdministrator();
    exportButton->setEnabled(admin);
    importButton->setEnabled(admin);
    hintButton->setEnabled(admin);
}

void Tkehu_list::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Each show repairs the balances and reruns the search, so a reopened window reads fresh data.
    applyRole();
    // Opening repairs null balances so the account windows and the sums read them as 0.
    try {
        CustomerService(m_ctx.main()).repairNullBalances();
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    search();
    anyEdit->setFocus();
}

bool Tkehu_list::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Down in the quick box moves focus to the table and makes row 0 current when no row is.
        // The key is consumed, so the line edit never sees it.
        if (watched == anyEdit && key == Qt::Key_Down && model->rowCount() > 0) {
            DBGridEh1->setFocus();
            if (currentRow() < 0)
                setCurrentRow(0);
            return true;
        }
        // Enter in the table activates the current row and is consumed, so the table does not also
        // handle it.
        if (watched == DBGridEh1 && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            rowActivated(currentRow());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

std::optional<qlonglong> Tkehu_list::pick(AppContext &ctx, QWidget *parent, const QString &mode, const QString &phone)
{
    // A modal list on the stack. With a phone given, the phone filter is checked and filled before
    // exec, so the search run by showEvent opens filtered to it.
    Tkehu_list list(ctx, parent);
    list.setPickMode(mode);
    if (!phone.isEmpty()) {
        list.phoneCheck->setChecked(true);
        list.phoneEdit->setText(phone);
    }
    list.exec();
    return list.picked();
}

qlonglong Tkehu_list::currentId() const
{
    // With no current row this asks for row -1. Callers treat a returned 0 as no customer.
    return model->idAt(currentRow());
}

int Tkehu_list::currentRow() const
{
    const QModelIndex i = DBGridEh1->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void Tkehu_list::setCurrentRow(int row)
{
    // Out-of-range rows are ignored, so setCurrentRow(0) on an empty list does nothing. Column 1
    // is used for the index.
    if (row < 0 || row >= model->rowCount())
        return;
    DBGridEh1->setCurrentIndex(model->index(row, 1));
    DBGridEh1->scrollTo(model->index(row, 1));
}

void Tkehu_list::search()
{
    // Stopping the timer keeps a pending type-ahead from repeating the search that Enter or the
    // button just ran.
    m_typeAhead->stop();
    CustomerFilter f;
    if (areaCheck->isChecked())
        f.area = areaBox->currentText();
    if (phoneCheck->isChecked())
        f.phone = phoneEdit->text().trimmed();
    if (addressCheck->isChecked())
        f.address = addressEdit->text().trimmed();
    // The quick box has no check box. Its trimmed text always goes into the filter, even when
    // empty.
    f.any = anyEdit->text().trimmed();
    try {
        model->search(f);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    // Making the first row current fires currentChanged, which fills the address list.
    setCurrentRow(0);
}

void Tkehu_list::headerClicked(int section)
{
    // Each click on a title cycles that column: ascending, descending, back to the number order.
    const QString key = model->columnKey(section);
    // Trace for one column: unsorted gives {key, ascending}, a second click gives {key,
    // descending}, and a third leaves s at its default, the number order.
    CustomerSort s;
    if (model->sort().column != key)
        s = { key, false };
    else if (!model->sort().descending)
        s = { key, true };
    // The id is taken before the re-sort so the same customer stays selected. When it is not among
    // the loaded rows, rowOfId gives -1 and row 0 is selected.
    const qlonglong keep = currentId();
    try {
        model->setSort(s);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    const int row = model->rowOfId(keep);
    setCurrentRow(row >= 0 ? row : 0);
}

void Tkehu_list::currentChanged()
{
    // Cleared first, so a zero id or a failed read leaves no stale addresses.
    otherAddresses->clear();
    const qlonglong id = currentId();
    if (id == 0)
        return;
    try {
        for (const Row &r : CustomerService(m_ctx.main()).addresses(id))
            otherAddresses->addItem(r.text(S("客户地址")));
        // While the chart is up it follows the customer, for the first chosen day when the date filter is on.
        if (chartGroup->isVisible()) {
            if (chartDateCheck->isChecked()) {
                // With the date filter on, the chart covers day D to D+1 for the chosen start day
                // D. The box is then unchecked, so the next row change charts all dates.
                const QDate from = chartFrom->date();
                runChart(from.toString(QStringLiteral("yyyy-MM-dd")),
                    from.addDays(1).toString(QStringLiteral("yyyy-MM-dd")));
                chartDateCheck->setChecked(false);
            } else {
                runChart({}, {});
            }
        }
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

void Tkehu_list::rowActivated(int row)
{
    if (row < 0)
        return;
    // In browse mode, activating a row opens it for editing. In pick mode the id is recorded, the
    // mode is cleared so only one pick is taken, and accept ends pick's exec.
    if (m_mode.isEmpty()) {
        setCurrentRow(row);
        editCustomer();
        return;
    }
    m_picked = model->idAt(row);
    m_mode.clear();
    accept();
}

void Tkehu_list::newCustomer()
{
    Tkehu_add w(m_ctx, this);
    w.startNew();
    if (w.exec() == QDialog::Accepted) {
        // After a save, the list is searched again and the new customer is selected when it is
        // among the loaded rows.
        search();
        const int row = model->rowOfId(w.savedId());
        if (row >= 0)
            setCurrentRow(row);
    }
}

void Tkehu_list::editCustomer()
{
    const qlonglong id = currentId();
    if (id == 0)
        return;
    // The row position is kept, not the id, so after the reload the same place in the list is
    // selected.
    const int row = currentRow();
    Tkehu_add w(m_ctx, this);
    if (!w.startEdit(id))
        return;
    if (w.exec() == QDialog::Accepted) {
        try {
            model->search(model->filter());
        } catch (const DbError &e) {
            MessageBox::information(this, e.message());
        }
        setCurrentRow(row);
    }
}

void Tkehu_list::deleteCustomer()
{
    const qlonglong id = currentId();
    // The question comes first. A zero id then returns without deleting anything.
    if (!MessageBox::confirmDestructive(this, S("确实要删除吗？")) || id == 0)
        return;
    const int row = currentRow();
    try {
        CustomerService(m_ctx.main()).remove(id);
        model->search(model->filter());
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    // Keeps the same position, or the new last row: deleting row 4 of 5 leaves 4 rows and selects
    // row 3. An emptied list gives -1, which setCurrentRow ignores.
    setCurrentRow(std::min(row, model->rowCount() - 1));
}

void Tkehu_list::exportCustomers()
{
    const QString path = FileDialog::getSaveFileName(
        this, S("导出至excel文件"), QDir::home().filePath(S("客户资料.xlsx")), S("EXCEL文件 (*.xlsx)"));
    if (path.isEmpty())
        return;
    writeWorkbookAndOpen(this, path, [&](QString *error) {
        // The service gets the list's filter and sort rather than the rows shown, so the file
        // follows the same query and order.
        return CustomerService(m_ctx.main()).exportCustomers(path, model->filter(), model->sort(), error);
    });
}

void Tkehu_list::importCustomers()
{
    // Besides the disabled button, a non-administrator gets no message and nothing happens.
    if (!m_ctx.session.isAdministrator())
        return;
    MessageBox::information(this,
        S("请注册EXCEL文件的列顺序为：客户类型,客户地区,联系电话,客户姓名,客户单位,身份证号,生日,"
          "联系地址,客户备注"));
    const QString path = FileDialog::getOpenFileName(this, S("excel文件成批导入"), S("EXCEL文件 (*.xlsx *.xls)"));
    if (path.isEmpty())
        return;
    // A null cancel text shows no cancel button. The 300 ms minimum hides the progress window for
    // short imports, and each callback sets both the maximum and the count done.
    QProgressDialog progress(S("正在导入客户资料……"), QString(), 0, 100, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    const CustomerImportResult r
        = CustomerService(m_ctx.main()).importCustomers(path, [&progress](int done, int total) {
              progress.setMaximum(total);
              progress.setValue(done);
          });
    // The progress window is closed before the result message appears.
    progress.reset();
    // The list shows every customer again, by number, the imported ones at the end.
    areaCheck->setChecked(false);
    phoneCheck->setChecked(false);
    addressCheck->setChecked(false);
    anyEdit->clear();
    try {
        // A sort error is ignored here because the search that follows reports database errors
        // itself.
        model->setSort({});
    } catch (const DbError &) { }
    search();
    if (!r.error.isEmpty())
        MessageBox::information(this, r.error);
    else
        MessageBox::information(this, S("导入完毕，共导入%1条").arg(r.imported));
}

void Tkehu_list::openAccount(bool recharge)
{
    const qlonglong id = currentId();
    if (id == 0) {
        MessageBox::information(this, S("没有选择任何客户！！"));
        return;
    }
    TFzhanghu_chongzhi w(m_ctx, this);
    // If setCustomer fails, the method returns without reloading. Otherwise the list is reloaded
    // after exec, whatever the dialog's result, keeping the row position.
    if (!w.setCustomer(id, recharge ? AccountMode::Recharge : AccountMode::Adjust))
        return;
    w.exec();
    const int row = currentRow();
    try {
        model->search(model->filter());
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    setCurrentRow(row);
}

void Tkehu_list::showChart()
{
    // Opening the chart turns the date filter off and charts all of the current customer's
    // purchases.
    chartDateCheck->setChecked(false);
    chartGroup->show();
    runChart({}, {});
}

void Tkehu_list::runChart(const QString &from, const QString &to)
{
    Rows rows;
    try {
        rows = CustomerService(m_ctx.main()).purchases(currentId(), from, to);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    // The chart takes its bar labels from 产品名称 and its values from 总数量 in the purchase rows.
    QChart *chart = barChart(S("单一客户购买汇总"), rows, S("产品名称"), S("总数量"));
    QChart *old = chartView->chart();
    chartView->setChart(chart);
    // QChartView::setChart only releases the previous chart, so it is deleted here after the view
    // takes the new one.
    delete old;
}

void Tkehu_list::trackCustomer()
{
    const qlonglong id = currentId();
    if (id == 0) {
        MessageBox::information(this, S("没有选择任何客户！！"));
        return;
    }
    // The tracking window runs modally for the selected customer's id.
    TFkehu_zhuizong w(m_ctx, id, this);
    w.exec();
}

void connectCustomerPicker(Txiaoshou &form, AppContext &ctx)
{
    // The callback holds form and ctx by reference, so both must outlive it. Cancelling the pick
    // leaves the form untouched; a picked id fills it with orderFill data.
    form.pickCustomer = [&form, &ctx] {
        const std::optional<qlonglong> id = Tkehu_list::pick(ctx, &form, Tkehu_list::kSales);
        if (!id)
            return;
        try {
            form.showCustomer(CustomerService(ctx.main()).orderFill(*id));
        } catch (const DbError &e) {
            MessageBox::information(&form, e.message());
        }
    };
}

} // namespace verdalo
