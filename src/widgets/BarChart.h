#pragma once

#include "core/Rows.h"

#include <QColor>
#include <QString>

class QChart;

namespace verdalo {

// A bar chart of one series over query rows: one bar per row, labelled by `labelColumn`, as high as
// `valueColumn`; the value axis starts at 0 and leaves a tenth above the highest bar. Sales charts, customer
// purchases and the reports all draw this one picture.
QChart *barChart(const QString &title, const Rows &rows, const QString &labelColumn, const QString &valueColumn,
    const QColor &colour = {});

} // namespace verdalo
