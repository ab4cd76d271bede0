#include "stock/TFfendian_kucun.h"

#include "core/Money.h"
#include "core/TextHelpers.h"
#include "widgets/DataGrid.h"
#include "widgets/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace verdalo {

namespace {

// The figure as the grid holds it, and the one last read or saved (a changed figure moves the row by the
// difference between the two).
const QStringList kKeys { QStringLiteral("id"), QStringLiteral("网点名称"), QStringLiteral("项目名称"),
    QStringLiteral("当前库存"), QStringLiteral("shown") };

} // namespace

TFfendian_kucun::TFfendian_kucun(AppContext &ctx, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_svc(ctx.main(), *ctx.clock)
{
    setObjectName(QStringLiteral("TFfendian_kucun"));
    setWindowTitle(S("分店库存查询及修改"));
    resize(720, 560);
    auto *top = new QVBoxLayout(this);
    auto *group = new QGroupBox(S("操作"), this);
    auto *bar = new QHBoxLayout(group);
    branchCheck = new QCheckBox(S("网点名称"), group);
    branchBox = new QComboBox(group);
    branchBox->setMinimumWidth(120);
    itemCheck = new QCheckBox(S("项目名称"), group);
    itemBox = new QComboBox(group);
    itemBox->setEditable(true);
    itemBox->setInsertPolicy(QComboBox::NoInsert);
    itemBox->setMinimumWidth(160);
    initialiseButton = new QPushButton(S("初始化分店库存"), group);
    queryButton = new QPushButton(S("查询"), group);
    bar->addWidget(branchCheck);
    bar->addWidget(branchBox);
    bar->addWidget(itemCheck);
    bar->addWidget(itemBox);
    bar->addStretch();
    bar->addWidget(initialiseButton);
    bar->addWidget(queryButton);
    top->addWidget(group);

    grid = new DataGrid(this);
    using C = GridColumn;
    grid->setColumns({ C(S("网点名称"), S("网点名称")).wide(160), C(S("项目名称"), S("项目名称")).wide(220),
        C(S("当前库存"), S("当前库存")).typed().wide(120) });
    top->addWidget(grid, 1);

    // Enter confirms a figure in the grid; it must never start the rebuild as a dialog's default button would.
    initialiseButton->setAutoDefault(false);
    queryButton->setAutoDefault(false);
    connect(queryButton, &QPushButton::clicked, this, &TFfendian_kucun::query);
    connect(initialiseButton, &QPushButton::clicked, this, &TFfendian_kucun::initialise);
    // A changed figure is saved when the cursor leaves its row.
    connect(grid, &DataGrid::rowEdited, this, &TFfendian_kucun::rowEdited);

    try {
        branchBox->addItems(m_svc.branches());
        itemBox->addItems(m_svc.itemNames());
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

void TFfendian_kucun::showStock(const std::vector<BranchStockRow> &rows)
{
    std::vector<QVariantList> values;
    values.reserve(rows.size());
    for (const BranchStockRow &r : rows)
        values.push_back({ r.id, r.branch, r.item, shortDecimal(r.stock), r.stock });
    grid->setRows(kKeys, std::move(values));
}

void TFfendian_kucun::query()
{
    grid->commitPendingRow();
    std::optional<QString> branch;
    std::optional<QString> item;
    if (branchCheck->isChecked())
        branch = branchBox->currentText();
    if (itemCheck->isChecked())
        item = itemBox->currentText().trimmed();
    try {
        showStock(m_svc.branchStock(branch, item));
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

void TFfendian_kucun::initialise()
{
    // Every branch's figures start again from 0: not something to do by a slip of the mouse.
    if (!MessageBox::confirmDestructive(this, S("初始化将清除所有分店的库存数量，确实要初始化分店库存吗？")))
        return;
    try {
        m_svc.initialiseBranchStock();
        showStock(m_svc.branchStock({}, {}));
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

void TFfendian_kucun::rowEdited(int row)
{
    const qlonglong id = grid->value(row, QStringLiteral("id")).toLongLong();
    const double shown = grid->value(row, QStringLiteral("shown")).toDouble();
    const QString typed = grid->value(row, S("当前库存")).toString().trimmed();
    try {
        m_svc.setBranchStock(id, shown, typed);
    } catch (const DbError &e) {
        m_refused = true;
        // The figure the row had stays, on screen as in the table.
        grid->model()->setValue(row, S("当前库存"), shortDecimal(shown));
        MessageBox::information(this, e.message());
        return;
    }
    Money figure;
    Money::parse(typed, &figure);
    grid->model()->setValue(row, QStringLiteral("shown"), figure.toDouble());
}

void TFfendian_kucun::done(int result)
{
    // A figure typed in the row last edited is saved before the window goes, not dropped with it; when it is
    // refused the window stays open to correct it.
    m_refused = false;
    grid->commitPendingRow();
    if (m_refused)
        return;
    QDialog::done(result);
}

} // namespace verdalo
