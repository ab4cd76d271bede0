/*
 * Builds the order form's cart panel: a grid of the cart's lines, where name, special request,
 * quantity and price can be edited, and beneath it a delete button, the discount and rounding-off
 * fields and the discounted total. showLines rebuilds every row from a list of CartLine. Each row
 * also carries the line's id, set name and default item, which the editors read. showLine
 * refreshes one row in place. The owner's substitutes callback supplies a set component's choices,
 * and figureEntered tells the form that a quantity or price was submitted with Enter.
 */
#include "orders/CartPanel.h"

#include "orders/TxiaoshouParts.h"
#include "widgets/DataGrid.h"
#include "widgets/PickListDelegate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace verdalo {

using namespace order_form;

CartPanel::CartPanel(QWidget *parent)
    : QWidget(parent)
{
    auto *cartColumn = new QVBoxLayout(this);
    cartColumn->setContentsMargins(0, 0, 0, 0);
    cartColumn->addWidget(label("已点菜单", this));
    cartGrid = new DataGrid(this);
    using C = GridColumn;
    cartGrid->setColumns({ C(QStringLiteral("产品名称"), QStringLiteral("产品名称")).edit().wide(100),
        C(QStringLiteral("口味"), QStringLiteral("特殊要求")).edit().wide(100),
        C(QStringLiteral("数量"), QStringLiteral("数量")).typed().sum().wide(60),
        C(QStringLiteral("单价"), QStringLiteral("单价")).typed().fixed(2).wide(60),
        C(QStringLiteral("应付货款"), QStringLiteral("应付货款")).sum().fixed(2).wide(60),
        C(QStringLiteral("提成"), QStringLiteral("提成")).wide(50) });
    // The operator sees the new amount and total as soon as a figure is confirmed, not when leaving the row.
    cartGrid->setPostEachEdit(true);
    // A name is changed only on a set component, and only to one of its substitutes.
    cartGrid->model()->cellEditable = [this](int row, const QString &key) {
        // Only the name cell is restricted: it is editable when the row's 默认菜品 is non-empty, the
        // same test as CartLine::isComponent.
        return key != QStringLiteral("产品名称")
            || !cartGrid->value(row, QStringLiteral("默认菜品")).toString().isEmpty();
    };
    cartGrid->view()->setItemDelegateForColumn(0,
        new PickListDelegate(
            [this](const QModelIndex &) {
                // Choices are taken from the current row, not the index passed in. They are empty
                // when no row is current or no substitutes callback is set.
                const int row = cartGrid->currentRow();
                if (row < 0 || !substitutes)
                    return QStringList();
                return substitutes(cartGrid->value(row, QStringLiteral("id")).toLongLong());
            },
            cartGrid, PickListDelegate::Typing::ChoicesOnly));
    // Enter on a quantity or a price: with an editor open the delegate reports it as a submitted edit, without one
    // the view sees the key (and the form, which watches it, moves on).
    for (const int column : { kQuantityColumn, kPriceColumn }) {
        connect(cartGrid->view()->itemDelegateForColumn(column), &QAbstractItemDelegate::closeEditor, this,
            [this, column](QWidget *, QAbstractItemDelegate::EndEditHint hint) {
                // Only a submitted edit counts. The signal is queued so it fires after the
                // delegate has finished closing the editor.
                if (hint == QAbstractItemDelegate::SubmitModelCache)
                    QMetaObject::invokeMethod(
                        this, [this, column] { emit figureEntered(column); }, Qt::QueuedConnection);
            });
    }
    // The list is read each time an editor opens, so a later change to m_tastes shows without
    // replacing the delegate.
    cartGrid->view()->setItemDelegateForColumn(
        1, new PickListDelegate([this](const QModelIndex &) { return m_tastes; }, cartGrid));
    cartColumn->addWidget(cartGrid, 1);
    auto *totals = new QHBoxLayout;
    removeButton = new QPushButton(QStringLiteral("删除"), this);
    removeButton->setObjectName(QStringLiteral("deleteLine"));
    totals->addWidget(removeButton);
    totals->addWidget(label("打折：", this));
    // A discount of 10 means the full price, since the discounted value is total × discount ÷ 10.
    // For example, 8 on a 50-yuan total gives 40.
    discount = new QLineEdit(QStringLiteral("10"), this);
    discount->setMaximumWidth(50);
    totals->addWidget(discount);
    totals->addWidget(label("抹零：", this));
    rounding = new QLineEdit(QStringLiteral("0"), this);
    rounding->setMaximumWidth(50);
    totals->addWidget(rounding);
    totals->addWidget(label("元", this));
    totals->addWidget(label("折后金额：", this));
    discounted = new QLabel(QStringLiteral("0"), this);
    QFont f = discounted->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 4);
    discounted->setFont(f);
    discounted->setStyleSheet(QStringLiteral("color:#c00000;"));
    totals->addWidget(discounted);
    totals->addStretch();
    cartColumn->addLayout(totals);
}

void CartPanel::showLines(const std::vector<CartLine> &lines, qlonglong select)
{
    std::vector<QVariantList> rows;
    for (const CartLine &l : lines)
        rows.push_back({ l.id, l.name, l.taste, l.quantity, l.price.toDouble(), l.amount.toDouble(), l.commission,
            l.setName, l.defaultItem });
    // Values must follow the order of kCartKeys. Money is shown as double.
    cartGrid->setRows(kCartKeys, std::move(rows));
    // A select of 0 means no line to select, matching addItem's 0 when nothing was added.
    if (select != 0)
        cartGrid->selectWhere(QStringLiteral("id"), select);
}

void CartPanel::showLine(int row, const CartLine &l)
{
    const std::pair<const char *, QVariant> values[] = {
        { "产品名称", l.name },
        { "口味", l.taste },
        { "数量", l.quantity },
        { "单价", l.price.toDouble() },
        { "应付货款", l.amount.toDouble() },
        { "提成", l.commission },
    };
    for (const auto &[key, value] : values) {
        const QString k = QString::fromUtf8(key);
        // Only cells whose value differs are written, so refreshing a row after its own edit
        // leaves unchanged cells untouched.
        if (cartGrid->value(row, k) != value)
            cartGrid->model()->setValue(row, k, value);
    }
}

void CartPanel::resetFigures()
{
    // These are the same starting values the constructor gives, so a fresh order shows no
    // discount.
    discount->setText(QStringLiteral("10"));
    rounding->setText(QStringLiteral("0"));
    discounted->setText(QStringLiteral("0"));
}

} // namespace verdalo
