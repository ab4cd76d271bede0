#pragma once

#include "core/Rows.h"
#include "widgets/DataGrid.h"

namespace verdalo::bench {

// What a window does with a result: every value into the grid's rows, then the grid's model reset. The columns
// are set from the result's names when the grid has none yet.
inline void fill(DataGrid &grid, const Rows &rows)
{
    std::vector<QVariantList> values;
    QStringList keys;
    if (!rows.empty()) {
        keys = rows.front().columns();
        values.reserve(rows.size());
        for (const Row &r : rows) {
            QVariantList v;
            v.reserve(r.size());
            for (qsizetype i = 0; i < r.size(); ++i)
                v.append(r.value(i));
            values.push_back(v);
        }
        if (grid.model()->columns().isEmpty()) {
            QList<GridColumn> columns;
            for (const QString &k : keys)
                columns.append(GridColumn(k, k));
            grid.setColumns(columns);
        }
    }
    grid.setRows(keys, std::move(values));
}

} // namespace verdalo::bench
