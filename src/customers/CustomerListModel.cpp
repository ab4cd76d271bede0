/*
 * Serves the customer search to Qt views a page at a time. search() and setSort() store the filter
 * or sort, and reload() swaps in the first page. Views then call canFetchMore and fetchMore to
 * append later pages as they scroll. Each fetch asks CustomerService for one row more than
 * kPageSize; that extra row only sets m_more and is dropped. Cells are looked up by the column
 * keys of listColumns().
 */
#include "customers/CustomerListModel.h"

#include "core/Money.h"

namespace verdalo {

CustomerListModel::CustomerListModel(Db &main, QObject *parent)
    : QAbstractTableModel(parent)
    , m_db(main)
{ }

void CustomerListModel::search(const CustomerFilter &filter)
{
    m_filter = filter;
    reload();
}

void CustomerListModel::setSort(const CustomerSort &sort)
{
    m_sort = sort;
    reload();
}

Rows CustomerListModel::fetch(int offset) const
{
    // With kPageSize 200 this asks for 201 rows: getting 201 back proves another page exists,
    // while 200 or fewer means these are the last matches.
    return CustomerService(m_db).page(m_filter, m_sort, offset, kPageSize + 1);
}

void CustomerListModel::reload()
{
    // Fetched before beginResetModel, so a thrown DbError leaves the old rows and the view as they
    // were.
    Rows rows = fetch(0);
    beginResetModel();
    m_more = rows.size() > static_cast<size_t>(kPageSize);
    if (m_more)
        rows.pop_back();
    m_rows = std::move(rows);
    endResetModel();
    emit rowsShownChanged();
}

bool CustomerListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_more;
}

void CustomerListModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || !m_more)
        return;
    Rows rows;
    try {
        // The offset is the number of rows already shown, so with 200 shown the next page starts
        // at the 201st match.
        rows = fetch(static_cast<int>(m_rows.size()));
    } catch (const DbError &) {
        // A lost connection stops the list here; the next search reports it.
        m_more = false;
        return;
    }
    m_more = rows.size() > static_cast<size_t>(kPageSize);
    if (m_more)
        rows.pop_back();
    // An empty final page inserts nothing, since beginInsertRows needs first <= last.
    if (!rows.empty()) {
        const int first = static_cast<int>(m_rows.size());
        beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
        for (Row &r : rows)
            m_rows.push_back(std::move(r));
        endInsertRows();
    }
    emit rowsShownChanged();
}

void CustomerListModel::fetchAll()
{
    // Each fetchMore appends a page or clears m_more (matches exhausted or a DbError), so the loop
    // stops at the end of the matches or at the first failure.
    while (m_more)
        fetchMore({});
}

QString CustomerListModel::columnKey(int column) const
{
    const auto &cols = CustomerService::listColumns();
    return column >= 0 && column < cols.size() ? cols.at(column).first : QString();
}

int CustomerListModel::columnOf(const QString &key) const
{
    const auto &cols = CustomerService::listColumns();
    for (int i = 0; i < cols.size(); ++i) {
        if (cols.at(i).first == key)
            return i;
    }
    return -1;
}

Row CustomerListModel::rowAt(int row) const
{
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[static_cast<size_t>(row)] : Row();
}

qlonglong CustomerListModel::idAt(int row) const
{
    return rowAt(row).toLongLong(QStringLiteral("id"));
}

int CustomerListModel::rowOfId(qlonglong id) const
{
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].toLongLong(QStringLiteral("id")) == id)
            return static_cast<int>(i);
    }
    return -1;
}

int CustomerListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CustomerListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(CustomerService::listColumns().size());
}

QVariant CustomerListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const QString key = columnKey(index.column());
    const QVariant v = rowAt(index.row()).value(key);
    if (v.isNull())
        return {};
    // Money columns always show two decimals; other doubles go through shortDecimal.
    if (key == QStringLiteral("购物金额") || key == QStringLiteral("帐户余额"))
        return Money::fromVariant(v).toString(2);
    if (v.typeId() == QMetaType::Double)
        return shortDecimal(v.toDouble());
    return v;
}

QVariant CustomerListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Row headers count from 1, not from 0.
    if (orientation == Qt::Vertical)
        return section + 1;
    const auto &cols = CustomerService::listColumns();
    if (section < 0 || section >= cols.size())
        return {};
    QString title = cols.at(section).second;
    // Only the sorted column gets an arrow, e.g. "▼" appended to its title when descending.
    if (cols.at(section).first == m_sort.column)
        title += m_sort.descending ? QStringLiteral(" ▼") : QStringLiteral(" ▲");
    return title;
}

} // namespace verdalo
