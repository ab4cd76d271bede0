#include "widgets/DateBox.h"

#include "core/BusinessDate.h"

#include <QDateEdit>

namespace verdalo {

QDateEdit *dateBox(QWidget *parent, const QDate &date)
{
    auto *d = new QDateEdit(parent);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    d->setCalendarPopup(true);
    if (date.isValid())
        d->setDate(date);
    return d;
}

QString dateBoxText(const QDateEdit *box)
{
    return dateText(box->date());
}

} // namespace verdalo
