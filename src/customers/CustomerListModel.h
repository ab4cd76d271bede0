#pragma once

#include "customers/CustomerService.h"

#include <QAbstractTableModel>
#include <QHash>

namespace verdalo {

// The customer list over its search: the count comes from the database, rows are fetched a page at a time when
// the view first shows them, and sorting is a new search. Two hundred thousand customers cost one count and one
// page, not two hundred thousand rows of widgets.
class CustomerListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kPageSize = 200;

    explicit CustomerListModel(Db &main, QObject *parent = nullptr);

    // Runs the search again (counts and forgets the fetched pages); the database error is thrown as DbError.
    void search(const CustomerFilter &filter);
    void setSort(const CustomerSort &sort);
    const CustomerFilter &filter() const { return m_filter; }
    const CustomerSort &sort() const { return m_sort; }
    // The list's column keys in display order (`id` first).
    QString columnKey(int column) const;
    int columnOf(const QString &key) const;
    // The row's values, fetched if needed; an empty Row past the end.
    Row rowAt(int row) const;
    qlonglong idAt(int row) const;
    // The row showing this customer among the fetched pages, or -1.
    int rowOfId(qlonglong id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void reload();
    const Rows &pageOf(int row) const;

    Db &m_db;
    CustomerFilter m_filter;
    CustomerSort m_sort;
    int m_count = 0;
    mutable QHash<int, Rows> m_pages;
    mutable Rows m_empty;
};

} // namespace verdalo
