#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <vector>

class QSortFilterProxyModel;
class QTableView;
class QTableWidget;

namespace verdalo {

// One column of a grid: the key it shows from each row, its title, whether it can be edited in place, and what
// its footer cell shows.
struct GridColumn
{
    enum class Footer { None, Sum, Count, Text };

    GridColumn(QString key, QString title)
        : key(std::move(key))
        , title(std::move(title))
    { }
    GridColumn &edit(bool on = true)
    {
        editable = on;
        return *this;
    }
    GridColumn &sum(QString prefix = {})
    {
        footer = Footer::Sum;
        footerText = std::move(prefix);
        return *this;
    }
    GridColumn &count(QString prefix = {}, QString suffix = {})
    {
        footer = Footer::Count;
        footerText = std::move(prefix);
        footerSuffix = std::move(suffix);
        return *this;
    }
    GridColumn &text(QString t)
    {
        footer = Footer::Text;
        footerText = std::move(t);
        return *this;
    }
    GridColumn &fixed(int places)
    {
        decimals = places;
        return *this;
    }
    GridColumn &wide(int px)
    {
        width = px;
        return *this;
    }
    // Edited as typed text in a plain line editor (numbers too), so that the window checks what was typed
    // instead of a spin box silently dropping letters and decimals.
    GridColumn &typed()
    {
        editable = true;
        plainText = true;
        return *this;
    }
    // A tick box the operator sets and clears with a click or the space bar; the row's value is a bool.
    GridColumn &tickBox()
    {
        tick = true;
        return *this;
    }

    QString key;
    QString title;
    bool editable = false;
    Footer footer = Footer::None;
    QString footerText; // Text: the text; Sum/Count: a prefix
    QString footerSuffix; // Count: after the number
    bool plainText = false;
    bool tick = false;
    int decimals = -1; // numbers shown with this many decimals; -1 as they come
    int width = 0;
};

// How some of a grid's rows are replaced while the rest stay (a refresh that read only what changed).
struct RowMerge
{
    QString groupKey; // rows are replaced a group at a time (say, the rows of one order)
    QString identityKey; // a row of the group that keeps its identity and its place is changed where it stands
    // The list's order, as the statement that read it sorts; new rows go where it places them.
    std::function<bool(const QVariantList &a, const QVariantList &b)> before;
};

// The rows a grid shows; each row a list of values in the order of the columns' keys, plus any further values
// (ids) that the window needs but does not show.
class GridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit GridModel(QObject *parent = nullptr);

    void setColumns(const QList<GridColumn> &columns);
    const QList<GridColumn> &columns() const { return m_columns; }
    // `keys` names the values of each row; columns pick theirs by key.
    void setRows(const QStringList &keys, std::vector<QVariantList> rows);
    // The rows that follow `last` (null: the first rows) in a stable order: `limit` of them while that many remain
    // (or a few more, to finish rows that belong together, such as an order's), fewer only at the end. May throw.
    using PageSource = std::function<std::vector<QVariantList>(const QVariantList *last, int limit)>;
    // Rows that arrive a page at a time: the first page now (its error thrown to the caller), the next ones as the
    // view scrolls to the end (canFetchMore/fetchMore), all of them with fetchAll(). A result of a million rows
    // then costs one page, not a million rows of values held and laid out.
    void setPagedRows(const QStringList &keys, PageSource source, int pageSize = 200);
    // True while rows wait to be fetched.
    bool hasMore() const { return m_more; }
    // Fetches the remaining rows (before sorting, or an action that needs all of them); false when a page failed.
    bool fetchAll();
    const QStringList &keys() const { return m_keys; }
    int keyIndex(const QString &key) const { return static_cast<int>(m_keys.indexOf(key)); }
    QVariant value(int row, const QString &key) const;
    // The value at a key's index (keyIndex), for loops over every row.
    QVariant valueAt(int row, int keyIndex) const
    {
        return row >= 0 && row < rowCountAll() ? m_rows[static_cast<size_t>(row)].value(keyIndex) : QVariant();
    }
    void setValue(int row, const QString &key, const QVariant &v);
    // Adds an empty row at the end; returns its number.
    int appendRow();
    // Replaces the rows of `groups` by `rows` (under `keys`), one row signal at a time, so that a view keeps its
    // current row and scroll position. False, with nothing changed, when `keys` are not the model's.
    bool mergeRows(
        const QStringList &keys, const QSet<QString> &groups, std::vector<QVariantList> rows, const RowMerge &how);
    int rowCountAll() const { return static_cast<int>(m_rows.size()); }
    // A background per row (empty colour: the grid's own).
    std::function<QColor(int row)> rowColor;
    // Narrows an editable column to some of its rows (unset: every row of an editable column).
    std::function<bool(int row, const QString &key)> cellEditable;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

signals:
    void edited(int row);
    // A page could not be read: the rows stop there (the next query reports the error).
    void fetchFailed(const QString &error);

private:
    bool fetchPage(int limit);

    QList<GridColumn> m_columns;
    QStringList m_keys;
    std::vector<QVariantList> m_rows;
    std::vector<int> m_columnKeys;
    PageSource m_source;
    int m_pageSize = 0;
    bool m_more = false;
};

// The program's grid: a table with a footer row (sums, counts, texts), title clicks that cycle ascending,
// descending and unsorted, multi-row selection, columns hidden by key, and in-place editing whose changed row is
// handed back when the cursor leaves it.
class DataGrid : public QWidget
{
    Q_OBJECT
public:
    explicit DataGrid(QWidget *parent = nullptr);

    void setColumns(const QList<GridColumn> &columns);
    void setRows(const QStringList &keys, std::vector<QVariantList> rows);
    // GridModel::mergeRows, with the footer worked out once at the end.
    bool mergeRows(
        const QStringList &keys, const QSet<QString> &groups, std::vector<QVariantList> rows, const RowMerge &how);
    // Rows a page at a time (GridModel::setPagedRows). The footer's sums and counts then come from setTotals:
    // the fetched rows are only the start of the result.
    void setPagedRows(const QStringList &keys, GridModel::PageSource source, int pageSize = 200);
    // Footer figures of the whole result by column key (sum and count columns), instead of the rows' own; kept
    // until the next setRows/setPagedRows.
    void setTotals(const QHash<QString, QVariant> &totals);
    // Fetches every row still waiting (before printing or sorting what is listed).
    bool fetchAll();
    void setColumnHidden(const QString &key, bool hidden);
    bool isColumnHidden(const QString &key) const;
    void setMultiSelection(bool on);

    GridModel *model() const { return m_model; }
    QTableView *view() const { return m_view; }
    int rowCount() const { return m_model->rowCountAll(); }
    // Rows are numbered as the model holds them, whatever the sort on screen.
    int currentRow() const;
    void setCurrentRow(int row, int column = 0);
    // The row whose `key` value equals `value`, made current; false when there is none.
    bool selectWhere(const QString &key, const QVariant &value);
    std::vector<int> selectedRows() const;
    // The rows in the order the operator sees them.
    std::vector<int> visibleOrder() const;
    QVariant value(int row, const QString &key) const { return m_model->value(row, key); }
    QString footerText(const QString &key) const;
    // Saves the pending edit of the current row, an editor still open included (the window calls this before
    // acting on the grid, so that it acts on what the operator sees).
    void commitPendingRow();
    // Hands every confirmed cell edit back at once (Enter, Tab, a click elsewhere) instead of when the cursor
    // leaves the row: for grids whose edits change figures shown elsewhere (an order's total).
    void setPostEachEdit(bool on) { m_postEachEdit = on; }

signals:
    void currentRowChanged(int row);
    void rowEdited(int row);
    void rowActivated(int row);

private:
    void updateFooter();
    void postPendingRow();
    void syncFooterWidths();
    void titleClicked(int section);

    GridModel *m_model;
    QSortFilterProxyModel *m_proxy;
    QTableView *m_view;
    QTableWidget *m_footer;
    std::vector<int> m_sortState; // per column: 0 none, 1 ascending, 2 descending
    QHash<QString, QVariant> m_totals;
    int m_dirtyRow = -1;
    bool m_hasFooter = false;
    bool m_merging = false; // the footer waits for the end of a merge
    bool m_postEachEdit = false;
};

} // namespace verdalo
