/*
 * Builds the order form's bottom row in one horizontal layout, left to right: print style, copies,
 * the print button (disabled from the start) and the four checkboxes, then a stretch, then save,
 * copy and quit. The form reaches the widgets through the public pointers and does its own wiring.
 */
#include "orders/OrderBottomBar.h"

#include "orders/TxiaoshouParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>

namespace verdalo {

using order_form::label;

OrderBottomBar::OrderBottomBar(QWidget *parent)
    : QWidget(parent)
{
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(label("打印样式", this));
    printStyle = new QComboBox(this);
    printStyle->addItems({ QStringLiteral("普通样式"), QStringLiteral("反馈三联单"), QStringLiteral("自定义报表") });
    h->addWidget(printStyle);
    h->addWidget(label("打印份数", this));
    copies = new QSpinBox(this);
    // One to nine copies; the spin box starts at 1.
    copies->setRange(1, 9);
    h->addWidget(copies);
    printButton = new QPushButton(QStringLiteral("打印"), this);
    printButton->setEnabled(false);
    h->addWidget(printButton);
    dispatchNow = new QCheckBox(QStringLiteral("直接发货"), this);
    collectNow = new QCheckBox(QStringLiteral("直接收款"), this);
    smsWorker = new QCheckBox(QStringLiteral("短信通知配送工"), this);
    closeAfterSave = new QCheckBox(QStringLiteral("保存后关闭"), this);
    for (QCheckBox *c : { dispatchNow, collectNow, smsWorker, closeAfterSave })
        h->addWidget(c);
    h->addStretch();
    saveButton = new QPushButton(QStringLiteral("保存(F1)"), this);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    copyButton = new QPushButton(QStringLiteral("复制到剪贴板"), this);
    quitButton = new QPushButton(QStringLiteral("退出"), this);
    for (QPushButton *b : { saveButton, copyButton, quitButton }) {
        // If the form sits in a QDialog, this keeps Enter in a field from pressing one of these
        // buttons.
        b->setAutoDefault(false);
        h->addWidget(b);
    }
}

void OrderBottomBar::insertBeforeSave(QWidget *w)
{
    // The static_cast depends on the constructor having installed a QHBoxLayout. Each widget goes
    // in at the save button's current index, so several insertions line up in call order just left
    // of save.
    auto *h = static_cast<QHBoxLayout *>(layout());
    h->insertWidget(h->indexOf(saveButton), w);
}

void OrderBottomBar::showSaving(bool on)
{
    saveButton->setText(on ? QStringLiteral("正在保存…") : QStringLiteral("保存(F1)"));
    // While saving, the button is disabled, so it cannot be clicked again until showSaving(false).
    saveButton->setEnabled(!on);
}

} // namespace verdalo
