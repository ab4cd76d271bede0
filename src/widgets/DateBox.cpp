/*
 * Builds the date fields of the query windows. Each is a calendar-popup editor shown as
 * yyyy-MM-dd, and dateText turns its date into database text. addPeriodFields adds a labelled
 * from/to pair to a bar.
 */
#include "widgets/DateBox.h"

#include "core/BusinessDate.h"

#include <QBoxLayout>
#include <QDateEdit>
#include <QLabel>

namespace verdalo {

QDateEdit *dateBox(QWidget *parent, const QDate &date)
{
    auto *d = new QDateEdit(parent);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    d->setCalendarPopup(true);
    // An invalid or default date skips setDate, so the editor keeps its own starting date.
    if (date.isValid())
        d->setDate(date);
    return d;
}

QString dateBoxText(const QDateEdit *box)
{
    return dateText(box->date());
}

void addPeriodFields(QBoxLayout *bar, QWidget *parent, const QDate &date, QDateEdit **from, QDateEdit **to)
{
    *from = dateBox(parent, date);
    *to = dateBox(parent, date);
    bar->addWidget(new QLabel(QStringLiteral("开始日期"), parent));
    bar->addWidget(*from);
    bar->addWidget(new QLabel(QStringLiteral("结束日期"), parent));
    bar->addWidget(*to);
}

} // namespace verdalo
