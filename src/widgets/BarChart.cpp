/*
 * Builds a chart with a single bar set whose bars follow the rows in order, labelled by one column
 * and sized by another, and attaches a category axis and a value axis to it. The caller receives a
 * new QChart holding the series and both axes.
 */
#include "widgets/BarChart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QValueAxis>

#include <algorithm>

namespace verdalo {

QChart *barChart(const QString &title, const Rows &rows, const QString &labelColumn, const QString &valueColumn,
    const QColor &colour)
{
    auto *set = new QBarSet(QStringLiteral("数量"));
    if (colour.isValid())
        set->setColor(colour);
    QStringList names;
    double top = 0;
    for (const Row &r : rows) {
        names.append(r.text(labelColumn));
        const double q = r.toDouble(valueColumn);
        *set << q;
        top = std::max(top, q);
    }
    auto *series = new QBarSeries;
    series->append(set);
    auto *chart = new QChart;
    chart->setTitle(title);
    chart->addSeries(series);
    chart->legend()->hide();
    auto *x = new QBarCategoryAxis;
    x->append(names);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto *y = new QValueAxis;
    // The axis runs from 0 to 110% of the highest bar: a top of 50 gives 0–55. With no rows, or
    // none above 0, it runs from 0 to 1 so the axis still has a span.
    y->setRange(0, top > 0 ? top * 1.1 : 1);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    return chart;
}

} // namespace verdalo
