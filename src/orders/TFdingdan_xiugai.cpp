#include "orders/TFdingdan_xiugai.h"

#include "admin/Rights.h"
#include "orders/CartPanel.h"
#include "orders/CustomerPanel.h"
#include "orders/ItemPicker.h"
#include "orders/OrderBottomBar.h"
#include "widgets/DataGrid.h"
#include "widgets/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace verdalo {

TFdingdan_xiugai::TFdingdan_xiugai(AppContext &ctx, QWidget *parent)
    : Txiaoshou(ctx, parent)
{
    setWindowTitle(QStringLiteral("订单修改"));
    // The order's own facts, which a modification keeps.
    auto *facts = new QGroupBox(this);
    auto *fl = new QHBoxLayout(facts);
    fl->addWidget(new QLabel(QStringLiteral("订单编号"), facts));
    orderNumber = new QLabel(facts);
    orderNumber->setStyleSheet(QStringLiteral("font-size:16px; font-weight:bold; color:#a00000;"));
    fl->addWidget(orderNumber);
    fl->addSpacing(24);
    takenAt = new QLabel(facts);
    fl->addWidget(takenAt);
    fl->addSpacing(24);
    fl->addWidget(new QLabel(QStringLiteral("原定支付方式："), facts));
    firstPayment = new QLabel(facts);
    fl->addWidget(firstPayment);
    fl->addStretch(1);
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, facts);
    // What belongs to taking a new order only.
    for (QWidget *w : std::initializer_list<QWidget *> { m_customerPanel->findButton, m_customerPanel->resetButton,
             m_customerPanel->saveCustomerButton, m_customerPanel->lastOrderBox, dispatchNow, collectNow,
             closeAfterSave, m_bottomBar->copyButton, smsWorker })
        w->hide();
    // A modification has no in-category pinyin box and never asks about stock when an item is added.
    m_itemPicker->offerCategoryPinyin(false);
    m_asksStockQuestion = false;
    offerRepeats(false);
    // The designed page and copies of the custom template, as the call form prints it.
    m_manualForm = false;
    // The phone stays editable (a mistyped number is corrected here); Enter in it moves on instead of looking
    // up another customer.
}

bool TFdingdan_xiugai::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == phone && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            name->setFocus();
            return true;
        }
    }
    return Txiaoshou::eventFilter(watched, event);
}

SaveSettings TFdingdan_xiugai::settings() const
{
    SaveSettings s;
    s.extensionHours = m_ctx.session.settings.value(QStringLiteral("营业延长时间"));
    s.commissionMode = m_ctx.session.settings.commissionMode;
    s.commissionPerOrder = m_ctx.session.settings.commissionPerOrder;
    s.branchStock = branchStock();
    return s;
}

std::unique_ptr<Cart> TFdingdan_xiugai::makeCart()
{
    if (m_number.isEmpty())
        return Txiaoshou::makeCart();
    return std::make_unique<Cart>(m_ctx.local(), m_ctx.main(), m_number, Cart::Table::Modification);
}

bool TFdingdan_xiugai::openOrder(const QString &number)
{
    std::optional<StoredOrder> o;
    QString error;
    try {
        o = OrderModification(m_ctx.main(), m_ctx.local(), settings()).open(number, &error);
    } catch (const DbError &e) {
        error = e.message();
    }
    if (!o) {
        MessageBox::information(this, error);
        return false;
    }
    if (m_cart) {
        try {
            m_cart->clear();
        } catch (const DbError &) { }
    }
    m_number = number;
    m_cart = makeCart();
    orderNumber->setText(number);
    takenAt->setText(QStringLiteral("来电日期 %1    来电时间 %2").arg(o->businessDate, o->timeTaken));
    firstPayment->setText(o->firstPayment);
    customerNumber->setText(o->customerNumber);
    phone->setText(o->phone);
    name->setText(o->name);
    customerType->setCurrentText(o->customerType);
    {
        const QSignalBlocker quiet(area);
        area->setCurrentText(o->area);
    }
    m_customerPanel->setStores(o->stores);
    // The items the store can sell: with branch stock the list depends on the store just set.
    if (branchStock())
        reloadItems(QStringLiteral("全部"), {}, {});
    company->setText(o->company);
    address->setEditText(o->address);
    deliveryNote->setText(o->deliveryNote);
    cardNumber->setText(o->cardNumber);
    payment->setCurrentText(o->firstPayment);
    // A worker since removed from the staff list is still the order's worker: kept, not blanked.
    if (!o->worker.isEmpty() && worker->findText(o->worker) < 0)
        worker->addItem(o->worker);
    worker->setCurrentIndex(worker->findText(o->worker));
    balance->setText(o->balance.toString(2));
    deliveryDate->setDate(QDate::fromString(o->deliveryDate, QStringLiteral("yyyy-MM-dd")));
    deliveryTime->setTime(QTime::fromString(o->deliveryTime, QStringLiteral("hh:mm:ss")));
    discount->setText(o->discountText);
    rounding->setText(o->roundingText);
    reloadCart();
    // The total shown is the one the cart gives, whatever was stored.
    recomputeTotals(false);
    m_readOnly = o->locked;
    if (m_readOnly) {
        for (QWidget *w :
            std::initializer_list<QWidget *> { saveButton, m_cartPanel->removeButton, m_cartBox, m_customerPanel })
            w->setEnabled(false);
        printButton->setEnabled(true);
        MessageBox::information(this, OrderModification::lockedMessage());
    }
    return true;
}

SaveResult TFdingdan_xiugai::storeOrder(const OrderForm &f, const SaveSettings &s)
{
    SaveResult r;
    if (!Rights(m_ctx.session.rights).granted(Right::ModifyOrder)) {
        r.message = QStringLiteral("您没有修改订单的权限");
        return r;
    }
    ModifiedOrder m;
    m.number = m_number;
    m.area = f.area;
    m.store = f.store;
    m.address = f.address;
    m.phone = f.phone;
    m.name = f.name;
    m.deliveryNote = f.deliveryNote;
    m.worker = f.worker;
    m.cardNumber = f.cardNumber;
    m.payment = f.payment;
    m.deliveryDate = f.deliveryDate;
    m.deliveryTime = f.deliveryTime;
    m.discountedText = f.discountedText;
    m.discountText = f.discountText;
    m.roundingText = f.roundingText;
    return OrderModification(m_ctx.main(), m_ctx.local(), s).save(m, m_cart->lines());
}

void TFdingdan_xiugai::reject()
{
    QDialog::reject();
}

void TFdingdan_xiugai::afterSave(const SaveResult &)
{
    // Printed as a new order is (the base's print after saving): the kitchen works from the changed ticket.
    printButton->setEnabled(true);
    for (QWidget *w : std::initializer_list<QWidget *> { m_cartPanel->removeButton, m_cartBox, m_customerPanel })
        w->setEnabled(false);
    MessageBox::information(this, QStringLiteral("订单修改完毕！！"));
    accept();
}

} // namespace verdalo
