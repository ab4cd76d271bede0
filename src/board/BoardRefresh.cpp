/*
 * Keeps the order and item grids in step with the current day. run asks readBoard, through the
 * remembered BoardChanges, for the whole day unless the grids already show this branch choice and
 * commission mode. apply then either refills both grids or merges the changed orders' rows where
 * they stand. m_shown holds the key of what the grids show: it is cleared before each read and set
 * again only after a refill or merge succeeds, so a throw or a failed merge makes the next run
 * whole.
 */
#include "board/BoardRefresh.h"

#include "customers/GridRows.h"
#include "widgets/DataGrid.h"

namespace verdalo {
namespace {

// An index past the row's end, or -1 for a missing column, yields an empty QVariant and so an
// empty string.
QString text(const QVariantList &row, qsizetype i)
{
    return row.value(i).toString();
}

// The grids' rows under the result's own columns, values shared with the rows read.
std::vector<QVariantList> valuesOf(const Rows &rows)
{
    std::vector<QVariantList> out;
    out.reserve(rows.size());
    for (const Row &r : rows)
        out.push_back(r.values());
    return out;
}

// The first row's columns stand for every row; no rows give an empty list, so a later indexOf
// answers -1.
QStringList keysOf(const Rows &rows)
{
    return rows.empty() ? QStringList() : rows.front().columns();
}

} // namespace

void BoardRefresh::forget()
{
    m_changes.forget();
    m_shown.clear();
}

QString BoardRefresh::view(const BoardFilter &f, const QString &commissionMode)
{
    // The key of a view: mode "菜品" with branch "B" chosen gives "菜品\n1B", all branches give
    // "菜品\n"; the "1" keeps an empty branch name apart from all branches.
    return commissionMode + QLatin1Char('\n') + (f.oneBranch ? QStringLiteral("1") + f.branch : QString());
}

bool BoardRefresh::shows(const BoardFilter &f, const QString &commissionMode) const
{
    // An empty m_shown means nothing known, and a filled key always contains '\n', so it is never
    // empty.
    return !m_shown.isEmpty() && m_shown == view(f, commissionMode);
}

BoardRefresh::Outcome BoardRefresh::run(
    Db &db, const BoardFilter &filter, const QDate &businessDay, const QString &commissionMode)
{
    m_last.clear();
    // The read may be merged only into grids that hold exactly this view.
    const bool whole = !shows(filter, commissionMode);
    m_shown.clear(); // until the grids hold this view again
    bool merged = true;
    Outcome out = apply(readBoard(db, m_changes, filter, businessDay, commissionMode, whole, std::nullopt, &m_last),
        filter, commissionMode, &merged);
    if (!merged) {
        // A grid that cannot take the rows where they stand (its columns differ) shows the whole day again.
        out = apply(readBoard(db, m_changes, filter, businessDay, commissionMode, true, std::nullopt, &m_last), filter,
            commissionMode);
    }
    return out;
}

BoardRefresh::Outcome BoardRefresh::apply(
    BoardRead read, const BoardFilter &f, const QString &commissionMode, bool *merged)
{
    if (merged)
        *merged = true;
    Outcome out;
    // A whole read replaces both grids outright; no numbers are reported.
    if (read.whole) {
        showRows(m_orders, read.orders);
        showRows(m_items, read.items);
        m_shown = view(f, commissionMode);
        out.reloaded = true;
        return out;
    }
    out.numbers = read.numbers;
    // Nothing changed since the last look: the grids already hold this view.
    if (read.numbers.isEmpty()) {
        m_shown = view(f, commissionMode);
        return out;
    }
    const Rows &orderRows = read.orders;
    const Rows &itemRows = read.items;
    const QSet<QString> groups(read.numbers.cbegin(), read.numbers.cend());
    // The two lists' orders as their statements sort: by number; by time, then id.
    const QStringList orderKeys = keysOf(orderRows);
    // -1 when the read has no such column; checked below before the comparator can use it.
    const qsizetype number = orderKeys.indexOf(QStringLiteral("单据编号"));
    const RowMerge byNumber { QStringLiteral("单据编号"), QStringLiteral("单据编号"),
        [number](const QVariantList &a, const QVariantList &b) {
            return text(a, number) < text(b, number);
        } };
    const QStringList itemKeys = keysOf(itemRows);
    const qsizetype time = itemKeys.indexOf(QStringLiteral("时间"));
    const qsizetype id = itemKeys.indexOf(QStringLiteral("id"));
    const RowMerge byTime { QStringLiteral("单据编号"), QStringLiteral("id"),
        [time, id](const QVariantList &a, const QVariantList &b) {
            const int c = text(a, time).compare(text(b, time));
            // Equal times fall back to the numeric id: ids 9 and 10 sort 9 first, where comparing
            // text would put "10" first.
            return c != 0 ? c < 0 : a.value(id).toLongLong() < b.value(id).toLongLong();
        } };
    // An empty list needs no sort column. The items are merged only if the orders merged.
    const bool ok = (orderRows.empty() || number >= 0) && (itemRows.empty() || (time >= 0 && id >= 0))
        && m_orders->mergeRows(orderKeys, groups, valuesOf(orderRows), byNumber)
        && m_items->mergeRows(itemKeys, groups, valuesOf(itemRows), byTime);
    if (!ok) {
        // Forgetting the remembered ids makes the next look reload, and no numbers are reported
        // for a merge that did not happen.
        m_changes.forget();
        m_shown.clear();
        if (merged)
            *merged = false;
        out.numbers.clear();
        return out;
    }
    m_shown = view(f, commissionMode);
    return out;
}

} // namespace verdalo
