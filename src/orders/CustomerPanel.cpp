/*
 * Builds the customer panel's widgets once, then places them in one of two grid arrangements,
 * counter or call, by emptying and refilling the same QGridLayout each time `arrange` runs.
 * Captions are made once per text and kept in a hash, so a rearrangement hides the ones it does
 * not use instead of deleting them. The form resets the panel with `clear`, fills it from a
 * customer row with `fill`, and gives it the stores and addresses. The address box checks typed
 * text against the stored address list and raises the change-or-add question only for an address
 * that is none of them.
 */
#include "orders/CustomerPanel.h"

#include "calls/CallDesk.h"
#include "core/Money.h"
#include "orders/TxiaoshouParts.h"
#include "widgets/DataGrid.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace verdalo {

using order_form::label;

namespace {

// A date or time box that Tab leaves at once instead of stepping through its sections (the operator types
// the figures; Tab goes on to the next field, in reading order).
template<typename Edit> class WholeFieldTab : public Edit
{
public:
    using Edit::Edit;

protected:
    // Calling QWidget's version skips the date or time edit's own override, which on Tab steps
    // between its sections; QWidget's moves the focus on to the next widget in the chain.
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

// A field the operator reads but does not type in (balance, purchase count, amount spent), tinted
// to set it apart from the typed fields.
QLineEdit *readOnly(QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setReadOnly(true);
    e->setStyleSheet(QStringLiteral("background:#ffffc0;"));
    return e;
}

} // namespace

CustomerPanel::CustomerPanel(QWidget *parent)
    : QGroupBox(QStringLiteral("客户信息"), parent)
{
    phone = new QLineEdit(this);
    phone->setObjectName(QStringLiteral("phone"));
    findButton = new QPushButton(QStringLiteral("查询"), this);
    customerNumber = new QLabel(QStringLiteral("无"), this);
    resetButton = new QPushButton(QStringLiteral("重置成新客户"), this);
    saveCustomerButton = new QPushButton(QStringLiteral("保存新客户信息"), this);
    customerType = new QComboBox(this);
    customerType->setEditable(true);
    name = new QLineEdit(this);
    // The credit mark stays hidden until `fill` finds a mark that is to be shown.
    credit = new QLabel(QStringLiteral("●"), this);
    credit->hide();
    balance = readOnly(this);
    purchases = readOnly(this);
    spent = readOnly(this);
    area = new QComboBox(this);
    area->setEditable(true);
    store = new QComboBox(this);
    store->setEditable(true);
    company = new QLineEdit(this);
    address = new QComboBox(this);
    address->setEditable(true);
    addressChanged = new QWidget(this);
    auto *al = new QHBoxLayout(addressChanged);
    al->setContentsMargins(0, 0, 0, 0);
    al->addWidget(label("收货地址发生变化：", addressChanged));
    changeDefault = new QRadioButton(QStringLiteral("修改默认地址"), addressChanged);
    addAddress = new QRadioButton(QStringLiteral("增加多地址"), addressChanged);
    al->addWidget(changeDefault);
    al->addWidget(addAddress);
    customerNote = new QLineEdit(this);
    cardNumber = new QLineEdit(this);
    household = new QLineEdit(this);
    deliveryNote = new QLineEdit(this);
    deliveryDate = new WholeFieldTab<QDateEdit>(this);
    deliveryDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    deliveryDate->setCalendarPopup(true);
    deliveryTime = new WholeFieldTab<QTimeEdit>(this);
    deliveryTime->setDisplayFormat(QStringLiteral("hh:mm:ss"));
    payment = new QComboBox(this);
    // Index 0, cash, is what `clear` returns to.
    payment->addItems({ QStringLiteral("现金"), QStringLiteral("签单"), QStringLiteral("帐户支付") });
    worker = new QComboBox(this);

    // The date and time share one wrapper, so that one grid cell holds both and `leadDeliveryWhen`
    // can put widgets ahead of them.
    m_deliveryWhen = new QWidget(this);
    auto *when = new QHBoxLayout(m_deliveryWhen);
    when->setContentsMargins(0, 0, 0, 0);
    when->addWidget(deliveryDate);
    when->addWidget(deliveryTime);

    auto *last = lastOrderBox = new QGroupBox(QStringLiteral("前次点单记录"), this);
    lastOrderGrid = new DataGrid(last);
    lastOrderGrid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    using C = GridColumn;
    lastOrderGrid->setColumns({ C(QStringLiteral("购物日期"), QStringLiteral("购物日期")).wide(85),
        C(QStringLiteral("产品名称"), QStringLiteral("产品名称")).wide(90),
        C(QStringLiteral("数量"), QStringLiteral("数量")).wide(45),
        C(QStringLiteral("口味"), QStringLiteral("特殊要求")).wide(70),
        C(QStringLiteral("单价"), QStringLiteral("单价")).fixed(2).wide(55),
        C(QStringLiteral("配送工"), QStringLiteral("配送工")).wide(55),
        C(QStringLiteral("收款方式"), QStringLiteral("收款方式")).wide(60) });
    (new QVBoxLayout(last))->addWidget(lastOrderGrid);
    // The layout is made empty with this panel as parent, so `layout()` returns it from here on;
    // `arrange` fills it, first in counter order with the last order box as the side column.
    new QGridLayout(this);
    arrange(Order::Counter, last);
    // This runs on every change of the edit text, including changes made by code, which is why
    // `setAddresses` and `clear` block the box's signals while they refill it.
    connect(address, &QComboBox::editTextChanged, this, &CustomerPanel::addressEdited);
}

QLabel *CustomerPanel::caption(const QString &text)
{
    // A reference into the hash: `operator[]` adds a null entry for a new text, and assigning
    // through the reference stores the new label, so each caption text gets one QLabel for the
    // panel's life.
    QLabel *&l = m_captions[text];
    if (!l)
        l = new QLabel(text, this);
    return l;
}

void CustomerPanel::arrange(Order order, QWidget *side)
{
    auto *g = static_cast<QGridLayout *>(layout());
    // The cells are emptied (the widgets stay where they are owned) and filled again in this order; captions
    // the order does not use are hidden.
    while (QLayoutItem *item = g->takeAt(0))
        delete item;
    // Stretches from the previous arrangement are reset, since taking items out does not shrink
    // the grid; otherwise the call order's stretch on columns 5, 7 and 9 and row 9 would carry
    // over into the counter order.
    for (int c = 0; c < g->columnCount(); ++c)
        g->setColumnStretch(c, 0);
    for (int r = 0; r < g->rowCount(); ++r)
        g->setRowStretch(r, 0);
    for (QLabel *l : std::as_const(m_captions))
        l->hide();
    const auto put = [g](QWidget *w, int row, int column, int rowSpan = 1, int columnSpan = 1) {
        g->addWidget(w, row, column, rowSpan, columnSpan);
    };
    const auto text = [this](const char *t) {
        QLabel *l = caption(QString::fromUtf8(t));
        l->show();
        return l;
    };
    if (order == Order::Counter) {
        // -1 goes back to the style's default spacing, undoing the 3 pixels the call order sets.
        g->setVerticalSpacing(-1);
        int r = 0;
        put(text("电    话"), r, 0);
        put(phone, r, 1);
        put(findButton, r, 2);
        put(text("客户编号："), r, 3);
        put(customerNumber, r, 4);
        put(resetButton, r, 5);
        put(saveCustomerButton, r, 6);
        ++r;
        put(text("客户类型"), r, 0);
        put(customerType, r, 1);
        put(text("客户姓名"), r, 2);
        put(name, r, 3);
        put(credit, r, 4);
        put(text("帐户余额"), r, 5);
        put(balance, r, 6);
        ++r;
        put(text("客户区域"), r, 0);
        put(area, r, 1);
        put(text("门店名称"), r, 2);
        put(store, r, 3);
        put(text("总购物次数"), r, 5);
        put(purchases, r, 6);
        ++r;
        put(text("客户单位"), r, 0);
        put(company, r, 1);
        put(text("地    址"), r, 2);
        put(address, r, 3, 1, 2);
        put(text("总购物金额"), r, 5);
        put(spent, r, 6);
        ++r;
        put(addressChanged, r, 3, 1, 2);
        ++r;
        put(text("客户备注"), r, 0);
        put(customerNote, r, 1);
        put(text("会员卡号"), r, 2);
        put(cardNumber, r, 3);
        put(text("家庭人数"), r, 5);
        put(household, r, 6);
        ++r;
        put(text("发货备注"), r, 0);
        put(deliveryNote, r, 1, 1, 3);
        ++r;
        put(text("送货时间"), r, 0);
        put(m_deliveryWhen, r, 1);
        put(text("收款方式"), r, 2);
        put(payment, r, 3);
        put(text("送货员"), r, 5);
        put(worker, r, 6);
        // The side widget spans every field row in column 7, the only column that stretches. Rows
        // run 0 to 7 here, so `r` ends at 7 and the span is 8.
        put(side, 0, 7, r + 1, 1);
        g->setColumnStretch(7, 1);
        return;
    }
    // A call: who is calling and what the shop knows of them across the top rows; the rest of the order in a
    // narrower block, with the matching customers and the last order beside it. Columns: caption and field
    // pairs, the first two pairs the left block.
    const auto pair = [this](QWidget *a, QWidget *b, QWidget *parent) {
        auto *w = new QWidget(parent);
        auto *h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(a, a == name ? 1 : 0);
        h->addWidget(b, a == name ? 0 : 1);
        return w;
    };
    // The phone box holds the whole stored text, often two numbers.
    phone->setMinimumWidth(phone->fontMetrics().horizontalAdvance(QStringLiteral("88880001,13912345678")) + 12);
    put(text("电话"), 0, 0);
    put(phone, 0, 1);
    put(findButton, 0, 2);
    put(pair(text("客户编号"), customerNumber, this), 0, 3);
    auto *buttons = new QWidget(this);
    auto *bl = new QHBoxLayout(buttons);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->addWidget(resetButton);
    bl->addWidget(saveCustomerButton);
    bl->addStretch();
    // The two customer buttons fill columns 4 to 9 of the top row, pushed left by the stretch.
    put(buttons, 0, 4, 1, 6);
    put(text("客户类型"), 1, 0);
    put(customerType, 1, 1);
    put(text("客户姓名"), 1, 2);
    put(pair(name, credit, this), 1, 3);
    put(text("总购物次数"), 1, 4);
    put(purchases, 1, 5);
    put(text("总购物金额"), 1, 6);
    put(spent, 1, 7);
    put(text("帐户余额"), 1, 8);
    put(balance, 1, 9);
    put(text("客户区域"), 2, 0);
    put(area, 2, 1);
    put(text("门店名称"), 2, 2);
    put(store, 2, 3);
    put(text("客户单位"), 2, 4);
    put(company, 2, 5, 1, 5);
    put(text("地址"), 3, 0);
    put(address, 3, 1, 1, 3);
    put(addressChanged, 3, 4, 1, 6);
    put(text("客户备注"), 4, 0);
    put(customerNote, 4, 1, 1, 3);
    put(text("会员卡号"), 5, 0);
    put(cardNumber, 5, 1);
    put(text("家庭人数"), 5, 2);
    put(household, 5, 3);
    put(text("发货备注"), 6, 0);
    put(deliveryNote, 6, 1, 1, 3);
    put(text("收款方式"), 7, 0);
    put(payment, 7, 1);
    put(text("送货员"), 7, 2);
    put(worker, 7, 3);
    put(text("送货时间"), 8, 0);
    put(m_deliveryWhen, 8, 1, 1, 3);
    // The grids reach down past the last row of fields (an empty row takes what they need beyond them), and the
    // width the fields do not need goes to the right-hand columns and with them to the grids.
    // Nine rows of fields above the cart: set a little closer than the counter's, so that the form with its
    // tabs still fits a 768-high screen with a desktop panel.
    g->setVerticalSpacing(3);
    // Grids at row 4, column 4, over 6 rows and 6 columns (rows 4 to 9, columns 4 to 9). Row 9 has
    // no fields, so its stretch gives the grids the height they need below the last field row, row
    // 8.
    put(side, 4, 4, 6, 6);
    g->setRowStretch(9, 1);
    for (int c : { 5, 7, 9 })
        g->setColumnStretch(c, 1);
}

void CustomerPanel::leadDeliveryWhen(const QList<QWidget *> &widgets)
{
    auto *when = static_cast<QHBoxLayout *>(m_deliveryWhen->layout());
    // Inserting at index `i` keeps `widgets` in the order given, all ahead of the date and time
    // boxes; the stretch added after them keeps the whole row to the left.
    for (int i = 0; i < widgets.size(); ++i)
        when->insertWidget(i, widgets[i]);
    when->addStretch();
}

void CustomerPanel::clear()
{
    customerNumber->setText(QStringLiteral("无"));
    // The read-only figures are emptied too, so the last customer's balance and totals do not show
    // for the new one.
    for (QLineEdit *e :
        { phone, name, company, customerNote, deliveryNote, balance, purchases, spent, cardNumber, household })
        e->clear();
    // clear() empties a drop-down's list but not its edit text: the next order would keep the last address.
    m_addresses.clear();
    for (QComboBox *box : { area, store, customerType, address }) {
        // Blocking keeps the address box's text change from reaching `addressEdited` while it is
        // emptied, and keeps the other boxes' changes from being signalled.
        const QSignalBlocker quiet(box);
        // Area and customer type keep their lists; only their selection and text are cleared.
        if (box == store || box == address)
            box->clear(); // their lists belong to the last customer
        box->setCurrentIndex(-1);
        box->clearEditText();
    }
    addressChanged->hide();
    credit->hide();
    payment->setCurrentIndex(0);
    lastOrderGrid->setRows({}, {});
}

void CustomerPanel::fill(const Row &r)
{
    customerType->setCurrentText(r.text(QStringLiteral("客户类型")));
    // The area is set from the record with its signals blocked, so filling it emits no change for
    // the area box.
    area->blockSignals(true);
    area->setCurrentText(r.text(QStringLiteral("客户地区")));
    area->blockSignals(false);
    name->setText(r.text(QStringLiteral("客户姓名")));
    company->setText(r.text(QStringLiteral("客户单位")));
    customerNote->setText(r.text(QStringLiteral("客户备注")));
    cardNumber->setText(r.text(QStringLiteral("手工编码")));
    // A null household count shows as empty; any other value is shown as a number, for example 3.0
    // as "3".
    household->setText(
        r.isNull(QStringLiteral("家庭人数")) ? QString() : QString::number(r.toDouble(QStringLiteral("家庭人数"))));
    const Money b = r.money(QStringLiteral("帐户余额"));
    balance->setText(b.toString(2));
    // The payment switches to account payment only when `paymentForBalance` gives that for this
    // balance; otherwise the payment chosen before stays.
    if (paymentForBalance(b) == QStringLiteral("帐户支付"))
        payment->setCurrentText(QStringLiteral("帐户支付"));
    customerNumber->setText(r.text(QStringLiteral("id")));
    phone->setText(r.text(QStringLiteral("联系电话")));
    purchases->setText(QString::number(r.toInt(QStringLiteral("购物次数"))));
    spent->setText(r.money(QStringLiteral("购物金额")).toString(2));
    // The mark's visibility, colour and tip all come from the stored credit grade through
    // `creditMarkOf`.
    const CreditMark mark = creditMarkOf(r.text(QStringLiteral("信用等级")));
    credit->setVisible(mark.visible);
    credit->setStyleSheet(QStringLiteral("color:%1; font-size:18px;").arg(mark.colour));
    credit->setToolTip(mark.hint);
}

void CustomerPanel::setStores(const QStringList &stores)
{
    store->clear();
    store->addItems(stores);
    store->setCurrentIndex(0);
}

void CustomerPanel::setAddresses(const QStringList &addresses)
{
    // The list is stored first, and the box is refilled with its signals blocked, so that choosing
    // the first address is not checked by `addressEdited` against the list being replaced.
    m_addresses = addresses;
    address->blockSignals(true);
    address->clear();
    address->addItems(addresses);
    address->setCurrentIndex(0);
    address->blockSignals(false);
    // A fresh address list starts with no question, even if it was showing for the customer
    // before.
    addressChanged->hide();
}

void CustomerPanel::addressEdited(const QString &text)
{
    // With no stored addresses (a new customer, or after `clear`), any typed address is taken
    // without the question.
    if (m_addresses.isEmpty())
        return;
    const bool known = m_addresses.contains(text);
    addressChanged->setVisible(!known);
    // Changing the default address is preselected whenever an unknown address is typed; the
    // operator picks adding one instead.
    if (!known)
        changeDefault->setChecked(true);
}

void CustomerPanel::setDeliveryAt(const QDateTime &at)
{
    // The date and the time are set separately from one QDateTime, one into each box.
    deliveryDate->setDate(at.date());
    deliveryTime->setTime(at.time());
}

} // namespace verdalo
