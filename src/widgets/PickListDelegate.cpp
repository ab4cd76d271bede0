/*
 * Gives a grid column a combo-box editor whose entries are asked from the choices function each
 * time a cell is edited. With typing allowed, the box is editable and any text goes back.
 * Otherwise only a picked entry reaches the model.
 */
#include "widgets/PickListDelegate.h"

#include <QComboBox>

namespace verdalo {

PickListDelegate::PickListDelegate(
    std::function<QStringList(const QModelIndex &)> choices, QObject *parent, Typing typing)
    : QStyledItemDelegate(parent)
    , m_choices(std::move(choices))
    , m_typing(typing)
{ }

QWidget *PickListDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    auto *box = new QComboBox(parent);
    box->setEditable(m_typing == Typing::Allowed);
    // NoInsert keeps typed text out of the list, so the entries stay those the function returned.
    box->setInsertPolicy(QComboBox::NoInsert);
    // An unset function leaves the list empty. With ChoicesOnly, nothing can then be saved.
    box->addItems(m_choices ? m_choices(index) : QStringList());
    return box;
}

void PickListDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *box = static_cast<QComboBox *>(editor);
    const QString current = index.data(Qt::EditRole).toString();
    if (m_typing == Typing::Allowed)
        box->setCurrentText(current);
    else
        box->setCurrentIndex(box->findText(current)); // -1 when the cell holds none of the choices
}

void PickListDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    const auto *box = static_cast<QComboBox *>(editor);
    // A list without free text hands back only a chosen entry.
    if (m_typing == Typing::ChoicesOnly && box->currentIndex() < 0)
        return;
    model->setData(index, box->currentText(), Qt::EditRole);
}

} // namespace verdalo
