#pragma once

#include "customers/CustomerService.h"

#include <QAbstractTableModel>
#include <QHash>

namespace verdalo {

// The customer list over its search: rows are fetched a page at a time, the first page with the search and the
// next ones as the operator scrolls down, and sorting is a new search. A search of two hundred thousand customers
// costs one pass of the database that stops at the first page's worth of matches, not a count of all of them and
// not two hundred thousand rows of widgets.
class CustomerListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kPageSize = 200;

    explicit CustomerListModel(Db &main, QObject *parent = nullptr);

    // Runs the search again from its first page; the database error is thrown as DbError.
    void search(const CustomerFilter &filter);
    void setSort(const CustomerSort &sort);
    const CustomerFilter &filter() const { return m_filter; }
    const CustomerSort &sort() const { return m_sort; }
    // True while further matches wait to be fetched.
    bool hasMore() const { return m_more; }
    // Fetches the remaining matches (before an action that needs them all).
    void fetchAll();
    // The list's column keys in display order (`id` first).
    QString columnKey(int column) const;
    int columnOf(const QString &key) const;
    // The row's values; an empty Row past the end.
    Row rowAt(int row) const;
    qlonglong idAt(int row) const;
    // The row showing this customer among the fetched ones, or -1.
    int rowOfId(qlonglong id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

signals:
    // The number of rows shown changed (a search, a fetch).
    void rowsShownChanged();

private:
    void reload();
    // One page from `offset`, one row more than a page so the next page is known to exist.
    Rows fetch(int offset) const;

    Db &m_db;
    CustomerFilter m_filter;
    CustomerSort m_sort;
    Rows m_rows;
    bool m_more = false;
};

} // namespace verdalo
