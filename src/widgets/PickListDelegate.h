#pragma once

#include <QStyledItemDelegate>

#include <functional>

namespace verdalo {

// An in-place editor with a drop-down of choices for one grid column; the operator may also type, unless the
// column takes only its choices. The choices come from a function asked each time the cell is edited (they
// depend on the row).
class PickListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum class Typing { Allowed, ChoicesOnly };
    PickListDelegate(
        std::function<QStringList(const QModelIndex &)> choices, QObject *parent, Typing typing = Typing::Allowed);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    std::function<QStringList(const QModelIndex &)> m_choices;
    Typing m_typing;
};

} // namespace verdalo
