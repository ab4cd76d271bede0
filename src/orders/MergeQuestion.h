#pragma once

#include "orders/OrderSaver.h"

#include <QFrame>

namespace verdalo {

// The question a save asks when a caller not on record has the name and address of a customer on record: merge
// the number into that customer, make a new customer, or leave the save for now. It is a band in the form, not a
// dialog: the form stays usable while the question waits.
class MergeQuestion : public QFrame
{
    Q_OBJECT
public:
    explicit MergeQuestion(QWidget *parent);

    // Shows the question and waits for one of its buttons; closing the window meanwhile leaves the save.
    MergeAnswer ask();

private:
    int m_answer = -1; // the button pressed: 0 merge, 1 new customer, 2 leave
};

} // namespace verdalo
