#pragma once

#include "core/Rows.h"
#include "widgets/DataGrid.h"

namespace verdalo {

// Query rows as a grid holds them: each row's values under the given keys.
inline std::vector<QVariantList> rowValues(const QStringList &keys, const Rows &rows)
{
    // The rows of one result share their columns: each key's place is looked up once, not once a cell (a month
    // of order lines is a hundred thousand rows).
    std::vector<qsizetype> at;
    at.reserve(static_cast<size_t>(keys.size()));
    if (!rows.empty()) {
        for (const QString &k : keys)
            at.push_back(rows.front().indexOf(k));
    }
    // Under the result's own column list the rows go in as they are: shared, not copied a value at a time.
    const bool asTheyCome = !rows.empty() && keys == rows.front().columns();
    std::vector<QVariantList> values;
    values.reserve(rows.size());
    for (const Row &r : rows) {
        if (asTheyCome && r.sharesColumnsWith(rows.front())) {
            values.push_back(r.values());
            continue;
        }
        QVariantList v;
        v.reserve(keys.size());
        if (r.sharesColumnsWith(rows.front())) {
            for (const qsizetype i : at)
                v.append(r.value(i));
        } else {
            for (const QString &k : keys)
                v.append(r.value(k));
        }
        values.push_back(std::move(v));
    }
    return values;
}

// Puts query rows into a grid under the given keys (the columns pick theirs by key).
inline void showRows(DataGrid *grid, const QStringList &keys, const Rows &rows)
{
    grid->setRows(keys, rowValues(keys, rows));
}

// Puts query rows into a grid with every column of the result as its key.
inline void showRows(DataGrid *grid, const Rows &rows)
{
    showRows(grid, rows.empty() ? QStringList() : rows.front().columns(), rows);
}

} // namespace verdalo
