#pragma once

#include <QCompleter>
#include <QStandardItem>

namespace verdalo {

// Offers catalogue items by a fragment of their name or initials and puts the chosen item's name in the field.
// Each entry of its model shows the name and is matched on "initials name" ("xhs 西红柿"), so either may be typed.
class ItemCompleter : public QCompleter
{
public:
    static constexpr int kMatchRole = Qt::UserRole + 1;

    explicit ItemCompleter(QAbstractItemModel *model, QObject *parent = nullptr)
        : QCompleter(model, parent)
    {
        setCompletionRole(kMatchRole);
        setFilterMode(Qt::MatchContains);
        setCaseSensitivity(Qt::CaseInsensitive);
    }
    QString pathFromIndex(const QModelIndex &index) const override { return index.data(Qt::DisplayRole).toString(); }

    static QStandardItem *entry(const QString &name, const QString &initials)
    {
        auto *e = new QStandardItem(name);
        e->setData(initials + QLatin1Char(' ') + name, kMatchRole);
        return e;
    }
};

} // namespace verdalo
