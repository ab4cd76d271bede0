#pragma once

#include "core/Rows.h"
#include "customers/GridRows.h"
#include "widgets/DataGrid.h"

namespace verdalo::bench {

// What a window does with a result: the rows into the grid as the windows put them (showRows), the grid's
// model reset. The columns are set from the result's names when the grid has none yet.
inline void fill(DataGrid &grid, const Rows &rows)
{
    if (!rows.empty() && grid.model()->columns().isEmpty()) {
        QList<GridColumn> columns;
        for (const QString &k : rows.front().columns())
            columns.append(GridColumn(k, k));
        grid.setColumns(columns);
    }
    showRows(&grid, rows);
}

} // namespace verdalo::bench
