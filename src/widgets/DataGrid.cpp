/*
 * GridModel stores rows as QVariantLists indexed by a key list, and maps each shown column to a
 * key index through m_columnKeys. It is filled in one of three ways: all at once, page by page
 * through a PageSource callback that gets the last loaded row as its cursor, or by merging the
 * rows of named groups into a sorted list. DataGrid places it behind a sorting proxy and a
 * QTableView, with a one-row footer table whose widths and scrolling follow the view. Cell edits
 * mark one dirty row, which is announced as rowEdited when the current row moves, when
 * commitPendingRow runs, or just after each edit when m_postEachEdit is set. Every row number
 * DataGrid takes or returns is a model row, not a position in the sorted view.
 */
#include "widgets/DataGrid.h"

#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace verdalo {
namespace {

// A null value shows as empty. When decimals ≥ 0, any value that converts to a number shows in
// fixed point: 3.14159 with 2 gives "3.14", and the text "7" with 1 gives "7.0". Other doubles use
// up to 15 significant digits, and bools show as 是 or 否.
QString display(const QVariant &v, int decimals)
{
    if (v.isNull())
        return {};
    if (decimals >= 0) {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (ok)
            return QString::number(d, 'f', decimals);
    }
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("是") : QStringLiteral("否");
    return v.toString();
}

// Sorting by the value itself, numbers as numbers.
class GridSortProxy : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    // Raw EditRole values are compared as numbers when both convert and the left one is not a
    // QString; 9 then sorts before 10. Otherwise the comparison is by text under the locale, so
    // the strings "10" and "9" sort by their characters.
    bool lessThan(const QModelIndex &a, const QModelIndex &b) const override
    {
        const QVariant va = sourceModel()->data(a, Qt::EditRole);
        const QVariant vb = sourceModel()->data(b, Qt::EditRole);
        bool oka = false;
        bool okb = false;
        const double da = va.toDouble(&oka);
        const double db = vb.toDouble(&okb);
        if (oka && okb && va.typeId() != QMetaType::QString)
            return da < db;
        return QString::localeAwareCompare(va.toString(), vb.toString()) < 0;
    }
};

// A line editor holding the cell's text as shown; the typed text goes back unconverted.
class PlainTextDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *e = new QLineEdit(parent);
        e->setFrame(false);
        return e;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // The editor starts from the shown text, so a two-decimal cell holding 3.1 opens as
        // "3.10".
        static_cast<QLineEdit *>(editor)->setText(index.data(Qt::DisplayRole).toString());
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        model->setData(index, static_cast<QLineEdit *>(editor)->text(), Qt::EditRole);
    }
};

} // namespace

GridModel::GridModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

// Each column's entry in m_columnKeys is its key's position in m_keys, or -1 when that key is
// absent, in which case data() shows an empty cell. The map is rebuilt wherever columns or keys
// change.
void GridModel::setColumns(const QList<GridColumn> &columns)
{
    beginResetModel();
    m_columns = columns;
    m_columnKeys.clear();
    for (const GridColumn &c : m_columns)
        m_columnKeys.push_back(static_cast<int>(m_keys.indexOf(c.key)));
    endResetModel();
}

// Clearing m_source and m_more stops any earlier paged loading, so fetchMore cannot append rows
// from an old query.
void GridModel::setRows(const QStringList &keys, std::vector<QVariantList> rows)
{
    beginResetModel();
    m_source = {};
    m_more = false;
    m_keys = keys;
    m_rows = std::move(rows);
    m_columnKeys.clear();
    for (const GridColumn &c : m_columns)
        m_columnKeys.push_back(static_cast<int>(m_keys.indexOf(c.key)));
    endResetModel();
}

void GridModel::setPagedRows(const QStringList &keys, PageSource source, int pageSize)
{
    // Clamped to at least 1 so the full-page test below means something; a page size of 0 becomes
    // 1.
    pageSize = std::max(1, pageSize);
    // A full page says another may follow. The first page's error goes to the caller, before anything shown
    // changes.
    std::vector<QVariantList> rows = source(nullptr, pageSize);
    // With a page size of 50, 50 rows set more to true and 49 set it to false. A result of exactly
    // 50 rows therefore costs one extra fetch that returns nothing.
    const bool more = rows.size() >= static_cast<size_t>(pageSize);
    // The source is called before anything changes, so an exception from it leaves the grid as it
    // was. The source and page size are stored only after setRows, because setRows clears
    // m_source.
    setRows(keys, std::move(rows));
    m_source = std::move(source);
    m_pageSize = pageSize;
    m_more = more;
}

// Passes the last loaded row as the cursor (null when no rows are loaded) and asks for up to
// `limit` rows. Returns true when there is nothing more to load.
bool GridModel::fetchPage(int limit)
{
    if (!m_more || !m_source)
        return true;
    std::vector<QVariantList> rows;
    try {
        rows = m_source(m_rows.empty() ? nullptr : &m_rows.back(), limit);
    } catch (const std::exception &e) {
        // A lost connection ends the list where it is; scrolling must not raise a message on every move.
        m_more = false;
        emit fetchFailed(QString::fromStdString(e.what()));
        return false;
    }
    m_more = rows.size() >= static_cast<size_t>(limit);
    if (!rows.empty()) {
        // New rows go at the end: with 100 loaded and 50 fetched, rows 100–149 are announced.
        const int first = rowCountAll();
        beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
        for (QVariantList &r : rows)
            m_rows.push_back(std::move(r));
        endInsertRows();
    }
    return true;
}

// Views call this pair as the user scrolls near the end. Only the top level has rows.
bool GridModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_more;
}

void GridModel::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid())
        fetchPage(m_pageSize);
}

bool GridModel::fetchAll()
{
    // The rest in one statement rather than page after page: one pass of the index, one insertion.
    return fetchPage(std::numeric_limits<int>::max());
}

// Adds a blank row with one null per key and returns its index; the row is not marked as edited.
int GridModel::appendRow()
{
    const int row = rowCountAll();
    beginInsertRows({}, row, row);
    m_rows.emplace_back(QVariantList(m_keys.size()));
    endInsertRows();
    return row;
}

// Replaces the rows of the listed groups with the incoming rows while keeping m_rows ordered by
// how.before. The insertion step depends on m_rows already being in that order. If the keys
// differ, or the group or identity key is missing, it returns false and the rows are left as they
// were.
bool GridModel::mergeRows(
    const QStringList &keys, const QSet<QString> &groups, std::vector<QVariantList> rows, const RowMerge &how)
{
    if (m_keys.isEmpty() && m_rows.empty() && !keys.isEmpty()) {
        // Nothing shown yet: any layout will do.
        m_keys = keys;
        m_columnKeys.clear();
        for (const GridColumn &c : m_columns)
            m_columnKeys.push_back(static_cast<int>(m_keys.indexOf(c.key)));
    }
    if (rows.empty() && groups.isEmpty())
        return true;
    if (!rows.empty() && keys != m_keys)
        return false;
    const qsizetype group = m_keys.indexOf(how.groupKey);
    const qsizetype identity = m_keys.indexOf(how.identityKey);
    if (group < 0 || identity < 0)
        return false;
    QHash<QString, size_t> incoming;
    // For duplicate identities the later incoming row wins the hash entry. The earlier one is
    // never matched and is inserted as a new row below.
    for (size_t i = 0; i < rows.size(); ++i)
        incoming.insert(rows[i].value(identity).toString(), i);
    std::vector<bool> placed(rows.size(), false);
    // From the end, so that a removal never moves a row still to be visited.
    for (int r = rowCountAll() - 1; r >= 0; --r) {
        const QVariantList &current = m_rows[static_cast<size_t>(r)];
        if (!groups.contains(current.value(group).toString()))
            continue;
        const auto found = incoming.constFind(current.value(identity).toString());
        // An existing row is overwritten in place only when the match sorts equal to it (neither
        // comes before the other), so the order holds. Otherwise it is removed and the incoming
        // row is inserted at its sorted place. The placed flag stops one incoming row from filling
        // two existing rows that share an identity.
        if (found != incoming.cend() && !placed[*found] && !how.before(rows[*found], current)
            && !how.before(current, rows[*found])) {
            m_rows[static_cast<size_t>(r)] = rows[*found];
            placed[*found] = true;
            emit dataChanged(index(r, 0), index(r, std::max(0, columnCount() - 1)));
        } else {
            beginRemoveRows({}, r, r);
            m_rows.erase(m_rows.begin() + r);
            endRemoveRows();
        }
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        if (placed[i])
            continue;
        // upper_bound puts the row after any rows that sort equal to it, so rows added together
        // keep their incoming order among equals.
        const auto at = std::upper_bound(m_rows.begin(), m_rows.end(), rows[i], how.before);
        const int r = static_cast<int>(at - m_rows.begin());
        beginInsertRows({}, r, r);
        m_rows.insert(at, std::move(rows[i]));
        endInsertRows();
    }
    return true;
}

// An out-of-range row or an unknown key gives an invalid QVariant, as does a row shorter than the
// key's position.
QVariant GridModel::value(int row, const QString &key) const
{
    const qsizetype k = m_keys.indexOf(key);
    if (row < 0 || row >= rowCountAll() || k < 0)
        return {};
    return m_rows[static_cast<size_t>(row)].value(k);
}

void GridModel::setValue(int row, const QString &key, const QVariant &v)
{
    const qsizetype k = m_keys.indexOf(key);
    if (row < 0 || row >= rowCountAll() || k < 0)
        return;
    QVariantList &r = m_rows[static_cast<size_t>(row)];
    // Pads a short row with nulls so the key's slot exists. Every column mapped to that key is
    // then repainted, and there may be more than one.
    while (r.size() <= k)
        r.append(QVariant());
    r[k] = v;
    for (int c = 0; c < static_cast<int>(m_columnKeys.size()); ++c) {
        if (m_columnKeys[static_cast<size_t>(c)] == k)
            emit dataChanged(index(row, c), index(row, c));
    }
}

int GridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rowCountAll();
}

int GridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const int k = m_columnKeys[static_cast<size_t>(index.column())];
    const QVariant v = k >= 0 ? m_rows[static_cast<size_t>(index.row())].value(k) : QVariant();
    const GridColumn &c = m_columns[index.column()];
    // A tick column shows only its checkbox: its text and edit value are empty, and the stored
    // value drives CheckStateRole.
    if (c.tick && (role == Qt::DisplayRole || role == Qt::EditRole))
        return {};
    switch (role) {
    case Qt::CheckStateRole:
        return c.tick ? QVariant(static_cast<int>(v.toBool() ? Qt::Checked : Qt::Unchecked)) : QVariant();
    case Qt::DisplayRole:
        return display(v, c.decimals);
    case Qt::EditRole:
        return v;
    case Qt::BackgroundRole: {
        if (!rowColor)
            return {};
        const QColor c = rowColor(index.row());
        return c.isValid() ? QVariant(c) : QVariant();
    }
    case Qt::TextAlignmentRole:
        // Numbers, and columns with a fixed number of decimals, are right-aligned; everything else
        // is left-aligned.
        return QVariant::fromValue(v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int
                    || v.typeId() == QMetaType::LongLong || c.decimals >= 0
                ? Qt::AlignRight | Qt::AlignVCenter
                : Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

bool GridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // A checkbox toggle stores a bool without emitting edited, so it never marks the row dirty.
    if (index.isValid() && role == Qt::CheckStateRole && m_columns[index.column()].tick) {
        setValue(index.row(), m_columns[index.column()].key, value.toInt() == Qt::Checked);
        return true;
    }
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    const GridColumn &c = m_columns[index.column()];
    // An edit that leaves the stored value equal returns true without emitting edited, so the row
    // is not posted for nothing.
    if (value == this->value(index.row(), c.key))
        return true;
    setValue(index.row(), c.key, value);
    emit edited(index.row());
    return true;
}

QVariant GridModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section < m_columns.size())
        return m_columns[section].title;
    return QAbstractTableModel::headerData(section, o, role);
}

Qt::ItemFlags GridModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // A cell is editable only when its column is, and the cellEditable callback, if one is set,
    // also allows that row and key.
    if (index.isValid() && m_columns[index.column()].editable
        && (!cellEditable || cellEditable(index.row(), m_columns[index.column()].key)))
        f |= Qt::ItemIsEditable;
    if (index.isValid() && m_columns[index.column()].tick)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

DataGrid::DataGrid(QWidget *parent)
    : QWidget(parent)
    , m_model(new GridModel(this))
    , m_proxy(new GridSortProxy(this))
    , m_view(new QTableView(this))
    , m_footer(new QTableWidget(1, 0, this))
{
    m_proxy->setSourceModel(m_model);
    m_view->setModel(m_proxy);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setAlternatingRowColors(true);
    m_view->verticalHeader()->setDefaultSectionSize(24);
    m_view->verticalHeader()->setVisible(false);
    m_view->horizontalHeader()->setSectionsClickable(true);
    m_view->horizontalHeader()->setHighlightSections(false);
    m_view->setEditTriggers(
        QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);

    m_footer->horizontalHeader()->setVisible(false);
    m_footer->verticalHeader()->setVisible(false);
    m_footer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_footer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_footer->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_footer->setSelectionMode(QAbstractItemView::NoSelection);
    m_footer->setFocusPolicy(Qt::NoFocus);
    m_footer->setFixedHeight(26);
    m_footer->setStyleSheet(QStringLiteral("QTableWidget { background: #f3f3e6; font-weight: bold; }"));
    m_footer->hide();

    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(m_view, 1);
    l->addWidget(m_footer);

    connect(m_view->horizontalHeader(), &QHeaderView::sectionClicked, this, &DataGrid::titleClicked);
    connect(m_view->horizontalHeader(), &QHeaderView::sectionResized, this, &DataGrid::syncFooterWidths);
    // The footer has no scroll bar of its own: it mirrors the view's horizontal position so totals
    // stay under their columns.
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, m_footer->horizontalScrollBar(),
        &QScrollBar::setValue);
    connect(m_model, &GridModel::edited, this, [this](int row) {
        m_dirtyRow = row;
        updateFooter();
        // After the editor has closed, so that a refusal's message never interrupts the editor's own commit.
        if (m_postEachEdit)
            QMetaObject::invokeMethod(this, &DataGrid::postPendingRow, Qt::QueuedConnection);
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, &DataGrid::updateFooter);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &DataGrid::updateFooter);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &DataGrid::updateFooter);
    // Leaving a row posts its pending edit before the new row is announced, and the new row is
    // given as a model row.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex &current, const QModelIndex &) {
            postPendingRow();
            emit currentRowChanged(current.isValid() ? m_proxy->mapToSource(current).row() : -1);
        });
    connect(m_view, &QTableView::activated, this,
        [this](const QModelIndex &i) { emit rowActivated(m_proxy->mapToSource(i).row()); });
}

void DataGrid::setColumns(const QList<GridColumn> &columns)
{
    m_model->setColumns(columns);
    // Sort state per column is 0 for unsorted, 1 for ascending and 2 for descending; all columns
    // reset to unsorted.
    m_sortState.assign(static_cast<size_t>(columns.size()), 0);
    m_hasFooter = false;
    for (const GridColumn &c : columns)
        m_hasFooter = m_hasFooter || c.footer != GridColumn::Footer::None;
    m_footer->setColumnCount(static_cast<int>(columns.size()));
    m_footer->setVisible(m_hasFooter);
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i].width > 0)
            m_view->setColumnWidth(i, columns[i].width);
        if (columns[i].plainText)
            m_view->setItemDelegateForColumn(i, new PlainTextDelegate(m_view));
    }
    syncFooterWidths();
    updateFooter();
}

void DataGrid::setRows(const QStringList &keys, std::vector<QVariantList> rows)
{
    // Replacing rows drops a pending edit without emitting rowEdited, and drops server totals,
    // which belonged to the old rows.
    m_dirtyRow = -1;
    m_totals.clear();
    m_model->setRows(keys, std::move(rows));
}

bool DataGrid::mergeRows(
    const QStringList &keys, const QSet<QString> &groups, std::vector<QVariantList> rows, const RowMerge &how)
{
    m_dirtyRow = -1;
    // While merging, each dataChanged would rebuild the footer, so updateFooter skips until the
    // single update after the merge.
    m_merging = true;
    const bool merged = m_model->mergeRows(keys, groups, std::move(rows), how);
    m_merging = false;
    updateFooter();
    return merged;
}

void DataGrid::setPagedRows(const QStringList &keys, GridModel::PageSource source, int pageSize)
{
    m_dirtyRow = -1;
    m_totals.clear();
    m_model->setPagedRows(keys, std::move(source), pageSize);
}

// Totals by column key replace values counted from the loaded rows, for results that are only
// partly loaded.
void DataGrid::setTotals(const QHash<QString, QVariant> &totals)
{
    m_totals = totals;
    updateFooter();
}

bool DataGrid::fetchAll()
{
    if (!m_model->hasMore())
        return true;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = m_model->fetchAll();
    QGuiApplication::restoreOverrideCursor();
    return ok;
}

void DataGrid::setColumnHidden(const QString &key, bool hidden)
{
    for (int i = 0; i < m_model->columns().size(); ++i) {
        if (m_model->columns()[i].key == key) {
            m_view->setColumnHidden(i, hidden);
            m_footer->setColumnHidden(i, hidden);
        }
    }
}

bool DataGrid::isColumnHidden(const QString &key) const
{
    for (int i = 0; i < m_model->columns().size(); ++i) {
        if (m_model->columns()[i].key == key)
            return m_view->isColumnHidden(i);
    }
    // An unknown key counts as hidden.
    return true;
}

void DataGrid::setMultiSelection(bool on)
{
    m_view->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

int DataGrid::currentRow() const
{
    const QModelIndex i = m_view->currentIndex();
    return i.isValid() ? m_proxy->mapToSource(i).row() : -1;
}

void DataGrid::setCurrentRow(int row, int column)
{
    // Takes a model row. An out-of-range row clears the current cell instead.
    if (row < 0 || row >= rowCount()) {
        m_view->setCurrentIndex({});
        return;
    }
    const QModelIndex i = m_proxy->mapFromSource(m_model->index(row, column));
    m_view->selectRow(i.row()); // makes the row's first cell current: the chosen cell follows
    m_view->setCurrentIndex(i);
    m_view->scrollTo(i);
}

// Picks the first model row whose value equals `value` by QVariant comparison, in model order
// rather than shown order.
bool DataGrid::selectWhere(const QString &key, const QVariant &value)
{
    for (int r = 0; r < rowCount(); ++r) {
        if (m_model->value(r, key) == value) {
            setCurrentRow(r);
            return true;
        }
    }
    return false;
}

std::vector<int> DataGrid::selectedRows() const
{
    std::vector<int> out;
    // Model row numbers, sorted ascending whatever the view's sort.
    for (const QModelIndex &i : m_view->selectionModel()->selectedRows())
        out.push_back(m_proxy->mapToSource(i).row());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<int> DataGrid::visibleOrder() const
{
    std::vector<int> out;
    // Model row numbers in the order the view shows them.
    for (int r = 0; r < m_proxy->rowCount(); ++r)
        out.push_back(m_proxy->mapToSource(m_proxy->index(r, 0)).row());
    return out;
}

QString DataGrid::footerText(const QString &key) const
{
    for (int i = 0; i < m_model->columns().size(); ++i) {
        if (m_model->columns()[i].key == key && m_footer->item(0, i))
            return m_footer->item(0, i)->text();
    }
    return {};
}

// Use before saving or closing. commitData sends the open editor's text through setData, which
// emits edited and sets m_dirtyRow, and postPendingRow then emits rowEdited at once. Any queued
// post that follows finds no dirty row and does nothing.
void DataGrid::commitPendingRow()
{
    // An editor still open holds what the operator sees: hand it to the model first.
    const QModelIndex current = m_view->currentIndex();
    if (current.isValid()) {
        if (QWidget *editor = m_view->indexWidget(current)) {
            QAbstractItemDelegate *delegate = m_view->itemDelegateForIndex(current);
            emit delegate->commitData(editor);
            emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
    postPendingRow();
}

void DataGrid::postPendingRow()
{
    if (m_dirtyRow < 0)
        return;
    const int row = m_dirtyRow;
    // Cleared before emitting, so a handler that moves the current row or calls back here cannot
    // post the same row twice.
    m_dirtyRow = -1;
    emit rowEdited(row);
}

void DataGrid::updateFooter()
{
    if (!m_hasFooter || m_merging)
        return;
    const auto &cols = m_model->columns();
    for (int i = 0; i < cols.size(); ++i) {
        const GridColumn &c = cols[i];
        QString text;
        switch (c.footer) {
        case GridColumn::Footer::None:
            break;
        case GridColumn::Footer::Text:
            text = c.footerText;
            break;
        case GridColumn::Footer::Count: {
            const auto total = m_totals.constFind(c.key);
            // A Count footer shows the server total for its key when one is set, otherwise the
            // number of loaded rows: footerText, then 120, then footerSuffix.
            text = c.footerText + QString::number(total != m_totals.cend() ? total->toLongLong() : qint64(rowCount()))
                + c.footerSuffix;
            break;
        }
        case GridColumn::Footer::Sum: {
            double sum = 0;
            if (const auto total = m_totals.constFind(c.key); total != m_totals.cend()) {
                sum = total->toDouble();
            } else {
                const int k = m_model->keyIndex(c.key);
                for (int r = 0; k >= 0 && r < rowCount(); ++r)
                    sum += m_model->valueAt(r, k).toDouble();
            }
            // A Sum footer without a server total adds up the loaded rows: 1.5, 2 and 0.25 show as
            // "3.75", using two decimals unless the column sets its own.
            text = c.footerText + display(sum, c.decimals >= 0 ? c.decimals : 2);
            break;
        }
        }
        // Every footer cell is rebuilt on each update, and setItem takes ownership of the new
        // item.
        auto *item = new QTableWidgetItem(text);
        item->setTextAlignment(
            c.footer == GridColumn::Footer::Sum ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
        m_footer->setItem(0, i, item);
    }
}

void DataGrid::syncFooterWidths()
{
    for (int i = 0; i < m_footer->columnCount(); ++i)
        m_footer->setColumnWidth(i, m_view->columnWidth(i));
}

void DataGrid::titleClicked(int section)
{
    if (section < 0 || section >= static_cast<int>(m_sortState.size()))
        return;
    int &state = m_sortState[static_cast<size_t>(section)];
    for (size_t i = 0; i < m_sortState.size(); ++i) {
        if (static_cast<int>(i) != section)
            m_sortState[i] = 0;
    }
    // Clicks cycle the column from unsorted to ascending to descending and back, and any other
    // sorted column returns to unsorted.
    state = (state + 1) % 3;
    QHeaderView *h = m_view->horizontalHeader();
    if (state == 0) {
        // Sorting on column -1 returns the proxy to model order.
        m_proxy->sort(-1);
        h->setSortIndicatorShown(false);
    } else {
        // A sort of the first pages would pass for a sort of the result: the rest comes first.
        fetchAll();
        const Qt::SortOrder order = state == 1 ? Qt::AscendingOrder : Qt::DescendingOrder;
        m_proxy->sort(section, order);
        h->setSortIndicatorShown(true);
        h->setSortIndicator(section, order);
    }
}

} // namespace verdalo
