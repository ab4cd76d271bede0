#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;

namespace verdalo {

// The order form's bottom row: how the order prints (style, copies, "打印"), what the manual form does with it
// on saving, and save, copy and quit. The form connects the buttons.
class OrderBottomBar : public QWidget
{
    Q_OBJECT
public:
    explicit OrderBottomBar(QWidget *parent);

    // `w` just before the save button (a form's line in the operator's sight).
    void insertBeforeSave(QWidget *w);
    // The save button's face while an order is on its way, and after.
    void showSaving(bool on);

    QComboBox *printStyle = nullptr;
    QSpinBox *copies = nullptr;
    QPushButton *printButton = nullptr;
    QCheckBox *dispatchNow = nullptr, *collectNow = nullptr, *smsWorker = nullptr, *closeAfterSave = nullptr;
    QPushButton *saveButton = nullptr, *copyButton = nullptr, *quitButton = nullptr;
};

} // namespace verdalo
