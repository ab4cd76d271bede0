#pragma once

#include "board/BoardFeed.h"
#include "board/BoardService.h"

#include <vector>

namespace verdalo {

class DataGrid;

// The board's automatic refresh of the current day into its order and item grids: the whole day the first
// time, after anything else was shown (a query, another branch or commission mode) and after many changes;
// otherwise only the orders written since the last refresh are read and merged into the grids where they
// stand, so a refresh costs what changed, and the operator's current row and scroll position stay.
class BoardRefresh
{
public:
    BoardRefresh(DataGrid *orders, DataGrid *items)
        : m_orders(orders)
        , m_items(items)
    { }

    struct Outcome
    {
        bool reloaded = false;
        QStringList numbers; // the orders read again when not reloaded
    };
    // `f` carries the board's branch choice; its period and status are not used. Throws DbError.
    Outcome run(Db &db, const BoardFilter &f, const QDate &businessDay, const QString &commissionMode);
    // Whether the grids show the day for this branch choice and commission mode (a read for them may be merged
    // into them; otherwise it must read the whole day).
    bool shows(const BoardFilter &f, const QString &commissionMode) const;
    // Shows a read done elsewhere (the board's feed). `merged` false: the grids could not take the changed rows
    // where they stand, and the next read must be whole.
    Outcome apply(BoardRead read, const BoardFilter &f, const QString &commissionMode, bool *merged = nullptr);
    // The grids show something else now: the next run reads the whole day.
    void forget();
    // The statements the last run executed, values and all (the benchmark runs them raw).
    const std::vector<BoardStatement> &lastStatements() const { return m_last; }

private:
    static QString view(const BoardFilter &f, const QString &commissionMode);

    DataGrid *m_orders;
    DataGrid *m_items;
    BoardChanges m_changes;
    QString m_shown; // the branch and commission mode the grids were filled for
    std::vector<BoardStatement> m_last;
};

} // namespace verdalo
