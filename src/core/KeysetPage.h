#pragma once

#include "core/SqlParams.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace verdalo {

// Reads a statement a page at a time in a stable order: each page continues after the last row of the one before
// (keyset paging), so the thousandth page costs what the first does, and a row written meanwhile never makes a
// row repeat or vanish at a page boundary as an offset would.
//
// `sql` is a "select ... where ..." without order or limit; `keys` are columns of its select list that together
// identify a row (the last one unique, e.g. {"购物日期", "id"}), never null; `after` holds their values in the
// last row read, empty for the first page. The keys are compared as a range on the first, so an index that starts
// with the keys serves the page without reading what comes before. Every value is bound. `grouped`: the statement
// is grouped by the keys (a page of distinct keys).
void appendKeysetPage(
    QString &sql, Params &params, const QStringList &keys, const QVariantList &after, int limit, bool grouped = false);

} // namespace verdalo
