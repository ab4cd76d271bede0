#pragma once

#include <QDate>
#include <QString>

class QDateEdit;
class QWidget;

namespace verdalo {

// The date field of the query windows: yyyy-MM-dd with a calendar to pick from, starting at `date`.
QDateEdit *dateBox(QWidget *parent, const QDate &date = {});
// Its date as the database takes it ("yyyy-mm-dd").
QString dateBoxText(const QDateEdit *box);

} // namespace verdalo
