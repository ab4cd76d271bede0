#include "board/BoardRefresh.h"

#include "customers/GridRows.h"
#include "widgets/DataGrid.h"

namespace verdalo {
namespace {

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

void BoardRefresh::reload(Db &db, const BoardFilter &f, const QDate &businessDay, const QString &commissionMode)
{
    const BoardStatement orders = BoardService::orderListStatement(f, businessDay, commissionMode, false);
    const BoardStatement items = BoardService::itemListStatement(f, businessDay, false);
    m_last.push_back(orders);
    m_last.push_back(items);
    showRows(m_orders, db.rows(orders.sql, orders.params));
    showRows(m_items, db.rows(items.sql, items.params));
}

BoardRefresh::Outcome BoardRefresh::run(
    Db &db, const BoardFilter &filter, const QDate &businessDay, const QString &commissionMode)
{
    BoardFilter f = filter;
    f.today = true;
    m_last.clear();
    m_last.push_back(BoardService::stampsStatement(businessDay));
    const QString shown = commissionMode + QLatin1Char('\n') + (f.oneBranch ? QStringLiteral("1") + f.branch : QString());
    const bool sameView = shown == m_shown;
    m_shown.clear(); // until the grids hold this view again
    BoardChanges::Result changes = m_changes.look(db, businessDay);
    Outcome out;
    if (changes.reload || !sameView) {
        reload(db, f, businessDay, commissionMode);
        m_shown = shown;
        out.reloaded = true;
        return out;
    }
    out.numbers = changes.numbers;
    if (changes.numbers.isEmpty()) {
        m_shown = shown;
        return out;
    }
    const BoardStatement orders
        = BoardService::orderListStatement(f, businessDay, commissionMode, false, &changes.numbers);
    const BoardStatement items = BoardService::itemListStatement(f, businessDay, false, false, &changes.numbers);
    m_last.push_back(orders);
    m_last.push_back(items);
    const Rows orderRows = db.rows(orders.sql, orders.params);
    const Rows itemRows = db.rows(items.sql, items.params);
    const QSet<QString> groups(changes.numbers.cbegin(), changes.numbers.cend());
    // The two lists' orders as their statements sort: by number; by time, then id.
    const QStringList orderKeys = keysOf(orderRows);
    const qsizetype number = orderKeys.indexOf(QStringLiteral("单据编号"));
    const RowMerge byNumber { QStringLiteral("单据编号"), QStringLiteral("单据编号"),
        [number](const QVariantList &a, const QVariantList &b) { return text(a, number) < text(b, number); } };
    const QStringList itemKeys = keysOf(itemRows);
    const qsizetype time = itemKeys.indexOf(QStringLiteral("时间"));
    const qsizetype id = itemKeys.indexOf(QStringLiteral("id"));
    const RowMerge byTime { QStringLiteral("单据编号"), QStringLiteral("id"),
        [time, id](const QVariantList &a, const QVariantList &b) {
            const int c = text(a, time).compare(text(b, time));
            return c != 0 ? c < 0 : a.value(id).toLongLong() < b.value(id).toLongLong();
        } };
    // A grid that cannot take the rows where they stand (its columns differ) shows the whole day again.
    const bool merged = (orderRows.empty() || number >= 0) && (itemRows.empty() || (time >= 0 && id >= 0))
        && m_orders->mergeRows(orderKeys, groups, valuesOf(orderRows), byNumber)
        && m_items->mergeRows(itemKeys, groups, valuesOf(itemRows), byTime);
    if (!merged) {
        reload(db, f, businessDay, commissionMode);
        out.reloaded = true;
        out.numbers.clear();
    }
    m_shown = shown;
    return out;
}

} // namespace verdalo
