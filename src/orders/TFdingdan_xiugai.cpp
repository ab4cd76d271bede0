#include "orders/TFdingdan_xiugai.h"

#include "admin/Rights.h"
#include "widgets/DataGrid.h"
#include "widgets/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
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
    for (QWidget *w : std::initializer_list<QWidget *> { m_findButton, m_resetButton, m_saveCustomerButton, dispatchNow,
             collectNow, closeAfterSave, m_copyButton, smsWorker, m_lastOrderBox })
        w->hide();
    // A modification has no in-category pinyin box and never asks about stock when an item is added.
    categoryPinyin->hide();
    for (QLabel *l : m_categoryPinyinCaptions)
        l->hide();
    m_asksStockQuestion = false;
    phone->setReadOnly(true);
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
    store->clear();
    store->addItems(o->stores);
    store->setCurrentIndex(0);
    company->setText(o->company);
    address->setEditText(o->address);
    deliveryNote->setText(o->deliveryNote);
    cardNumber->setText(o->cardNumber);
    payment->setCurrentText(o->firstPayment);
    worker->setCurrentText(o->worker);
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
        for (QWidget *w : std::initializer_list<QWidget *> { saveButton, m_removeButton, m_cartBox, m_customerBox })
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

void TFdingdan_xiugai::printSaved(const SaveResult &, const OrderForm &)
{
    // A modification prints only when asked ("打印").
}

void TFdingdan_xiugai::afterSave(const SaveResult &)
{
    printButton->setEnabled(true);
    for (QWidget *w : std::initializer_list<QWidget *> { m_removeButton, m_cartBox, m_customerBox })
        w->setEnabled(false);
    accept();
}

} // namespace verdalo
