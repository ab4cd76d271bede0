#pragma once

#include "core/Rows.h"
#include "widgets/DataGrid.h"

namespace verdalo {

// Puts query rows into a grid under the given keys (the columns pick theirs by key).
inline void showRows(DataGrid *grid, const QStringList &keys, const Rows &rows)
{
    std::vector<QVariantList> values;
    values.reserve(rows.size());
    for (const Row &r : rows) {
        QVariantList v;
        for (const QString &k : keys)
            v.append(r.value(k));
        values.push_back(v);
    }
    grid->setRows(keys, std::move(values));
}

// Puts query rows into a grid with every column of the result as its key.
inline void showRows(DataGrid *grid, const Rows &rows)
{
    showRows(grid, rows.empty() ? QStringList() : rows.front().columns(), rows);
}

} // namespace verdalo
