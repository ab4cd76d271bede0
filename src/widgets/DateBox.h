#pragma once

#include <QDate>
#include <QString>

class QBoxLayout;
class QDateEdit;
class QWidget;

namespace verdalo {

// The date field of the query windows: yyyy-MM-dd with a calendar to pick from, starting at `date`.
QDateEdit *dateBox(QWidget *parent, const QDate &date = {});
// Its date as the database takes it ("yyyy-mm-dd").
QString dateBoxText(const QDateEdit *box);

// A period's fields added to `bar`: "开始日期" [from] "结束日期" [to], both starting at `date`.
void addPeriodFields(QBoxLayout *bar, QWidget *parent, const QDate &date, QDateEdit **from, QDateEdit **to);

} // namespace verdalo
