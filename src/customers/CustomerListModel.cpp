#include "customers/CustomerListModel.h"

#include "core/Money.h"

namespace verdalo {

namespace {
// Pages kept at once; scrolling far away fetches again rather than holding the whole table.
constexpr int kPagesKept = 50;
} // namespace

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

void CustomerListModel::reload()
{
    beginResetModel();
    m_pages.clear();
    m_count = 0;
    try {
        m_count = CustomerService(m_db).count(m_filter);
    } catch (...) {
        endResetModel();
        throw;
    }
    endResetModel();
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

const Rows &CustomerListModel::pageOf(int row) const
{
    const int page = row / kPageSize;
    auto it = m_pages.constFind(page);
    if (it != m_pages.constEnd())
        return *it;
    if (m_pages.size() >= kPagesKept)
        m_pages.clear();
    try {
        return *m_pages.insert(page, CustomerService(m_db).page(m_filter, m_sort, page * kPageSize, kPageSize));
    } catch (const DbError &) {
        // A lost connection shows empty cells; the next search reports it.
        return m_empty;
    }
}

Row CustomerListModel::rowAt(int row) const
{
    if (row < 0 || row >= m_count)
        return {};
    const Rows &page = pageOf(row);
    const size_t at = static_cast<size_t>(row % kPageSize);
    return at < page.size() ? page[at] : Row();
}

qlonglong CustomerListModel::idAt(int row) const
{
    return rowAt(row).toLongLong(QStringLiteral("id"));
}

int CustomerListModel::rowOfId(qlonglong id) const
{
    for (auto it = m_pages.constBegin(); it != m_pages.constEnd(); ++it) {
        for (size_t i = 0; i < it->size(); ++i) {
            if ((*it)[i].toLongLong(QStringLiteral("id")) == id)
                return it.key() * kPageSize + static_cast<int>(i);
        }
    }
    return -1;
}

int CustomerListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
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
    if (orientation == Qt::Vertical)
        return section + 1;
    const auto &cols = CustomerService::listColumns();
    if (section < 0 || section >= cols.size())
        return {};
    QString title = cols.at(section).second;
    if (cols.at(section).first == m_sort.column)
        title += m_sort.descending ? QStringLiteral(" ▼") : QStringLiteral(" ▲");
    return title;
}

} // namespace verdalo
