/*
 * Builds and runs the customer edit dialog: a form page with the customer's fields and a second
 * page listing the saved customer's further addresses. A caller runs startNew or startEdit before
 * exec. startEdit copies a Customer into the widgets and keeps it in m_loaded, so confirm starts
 * from it and overwrites only the fields the form shows. confirm hands the record and the points
 * it was read with to CustomerService::save, asks once about a duplicate phone, and leaves the
 * saved id in m_id for savedId. The address page works against the database by m_id, so it stays
 * shut until m_id is nonzero, and every DbError is shown in a message box instead of being passed
 * on.
 */
#include "customers/Tkehu_add.h"

#include "core/TextHelpers.h"
#include "customers/FindCustomer.h"
#include "widgets/MessageBox.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <limits>

namespace verdalo {

namespace {
// Shows a stored value even when it is no longer one of the choices (a renamed type, an empty grade), so that
// saving other changes does not quietly replace it with the first choice.
void choose(QComboBox *box, const QString &value)
{
    // findText needs an exact match. A missing value is appended as an extra last item and then
    // selected, so confirm reads it back unchanged.
    int i = box->findText(value);
    if (i < 0) {
        box->addItem(value);
        i = box->count() - 1;
    }
    box->setCurrentIndex(i);
}
} // namespace

Tkehu_add::Tkehu_add(AppContext &ctx, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
{
    setWindowTitle(S("客户管理"));
    setMinimumWidth(460);
    auto *top = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    top->addWidget(PageControl1, 1);

    auto *basic = new QWidget(PageControl1);
    auto *form = new QFormLayout(basic);
    // No field is cut: the columns hold texts of any length (order saving merges a caller's phones into one
    // list), and what the window shows is what it writes back.
    auto edit = [basic] {
        auto *e = new QLineEdit(basic);
        // The int maximum lifts QLineEdit's default limit of 32767 characters, which would
        // otherwise cut a long stored text when it is shown.
        e->setMaxLength(std::numeric_limits<int>::max());
        return e;
    };
    typeBox = new QComboBox(basic);
    areaBox = new QComboBox(basic);
    storeBox = new QComboBox(basic);
    creditBox = new QComboBox(basic);
    // Only these three grades are offered. startNew picks "中", and choose adds any other stored
    // grade as an extra item.
    creditBox->addItems({ S("好"), S("中"), S("差") });
    nameEdit = edit();
    companyEdit = edit();
    cardEdit = edit();
    householdEdit = edit();
    addressEdit = edit();
    phoneEdit = edit();
    pointsEdit = edit();
    noteEdit = edit();
    birthdayEdit = edit();
    idNumberEdit = edit();
    balanceLabel = new QLabel(basic);
    form->addRow(S("客户类型"), typeBox);
    form->addRow(S("大区域"), areaBox);
    form->addRow(S("所属门店"), storeBox);
    form->addRow(S("信用等级"), creditBox);
    form->addRow(S("客户姓名"), nameEdit);
    form->addRow(S("客户单位"), companyEdit);
    form->addRow(S("电话"), phoneEdit);
    form->addRow(S("地址"), addressEdit);
    form->addRow(S("会员卡号"), cardEdit);
    form->addRow(S("家庭人数"), householdEdit);
    form->addRow(S("可用积分"), pointsEdit);
    form->addRow(S("帐户余额"), balanceLabel);
    form->addRow(S("生日"), birthdayEdit);
    form->addRow(S("身份证号"), idNumberEdit);
    form->addRow(S("客户备注"), noteEdit);
    PageControl1->addTab(basic, S("客户信息"));

    auto *more = new QWidget(PageControl1);
    auto *moreLayout = new QVBoxLayout(more);
    addressList = new QListWidget(more);
    moreLayout->addWidget(addressList, 1);
    auto *moreBar = new QHBoxLayout;
    newAddressEdit = new QLineEdit(more);
    addAddressButton = new QPushButton(S("新增"), more);
    removeAddressButton = new QPushButton(S("删除"), more);
    moreBar->addWidget(newAddressEdit, 1);
    moreBar->addWidget(addAddressButton);
    moreBar->addWidget(removeAddressButton);
    moreLayout->addLayout(moreBar);
    PageControl1->addTab(more, S("多个地址"));

    auto *bar = new QHBoxLayout;
    bar->addStretch();
    okButton = new QPushButton(S("确定"), this);
    cancelButton = new QPushButton(S("取消"), this);
    // With autoDefault off, Enter in a line edit such as newAddressEdit, whose returnPressed adds
    // an address, does not also press 确定 and close the dialog.
    okButton->setAutoDefault(false);
    cancelButton->setAutoDefault(false);
    bar->addWidget(okButton);
    bar->addWidget(cancelButton);
    top->addLayout(bar);

    // The type and area lists are read once, here. On a database error the message is shown, the
    // boxes may stay empty, and the dialog still opens.
    try {
        CustomerService svc(ctx.main());
        typeBox->addItems(svc.customerTypes());
        areaBox->addItems(svc.areas());
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    // Choosing an area reloads its stores with nothing kept, so the first store of the new area is
    // selected. startEdit blocks this signal while it sets the stored area.
    connect(areaBox, &QComboBox::currentTextChanged, this, [this] { loadStores(); });
    connect(okButton, &QPushButton::clicked, this, &Tkehu_add::confirm);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(addAddressButton, &QPushButton::clicked, this, &Tkehu_add::addAddress);
    connect(newAddressEdit, &QLineEdit::returnPressed, this, &Tkehu_add::addAddress);
    connect(removeAddressButton, &QPushButton::clicked, this, &Tkehu_add::removeAddress);
    connect(PageControl1, &QTabWidget::currentChanged, this, &Tkehu_add::pageChanged);
}

void Tkehu_add::loadStores(const QString &keep)
{
    // Rebuilds the list from the current area. A database error is swallowed and leaves the list
    // empty. keep is then selected if present, otherwise the first store, otherwise nothing: a
    // keep of "" with three stores gives index 0, and with no stores gives -1.
    storeBox->clear();
    try {
        storeBox->addItems(CustomerService(m_ctx.main()).storesOf(areaBox->currentText()));
    } catch (const DbError &) { }
    const int i = storeBox->findText(keep);
    storeBox->setCurrentIndex(i >= 0 ? i : (storeBox->count() > 0 ? 0 : -1));
}

void Tkehu_add::startNew()
{
    // m_id 0 means no saved customer: pageChanged and addAddress refuse while it holds. Resetting
    // m_loaded keeps fields of a customer edited earlier in the same dialog out of the next save.
    m_id = 0;
    m_originalPoints = 0;
    m_loaded = Customer();
    typeBox->setCurrentIndex(typeBox->count() > 0 ? 0 : -1);
    // Index -1 leaves no area chosen and fires currentTextChanged, which runs loadStores for an
    // empty area. The store list is then cleared in any case.
    areaBox->setCurrentIndex(-1);
    storeBox->clear();
    creditBox->setCurrentText(S("中"));
    for (QLineEdit *e :
        { nameEdit, companyEdit, cardEdit, addressEdit, phoneEdit, noteEdit, birthdayEdit, idNumberEdit })
        e->clear();
    householdEdit->setText(S("0"));
    pointsEdit->setText(S("0"));
    balanceLabel->setText(S("0.00"));
    addressList->clear();
    PageControl1->setCurrentIndex(0);
}

bool Tkehu_add::startEdit(qlonglong id)
{
    // findCustomerOrSay shows its own message when the customer cannot be read, so this only
    // returns false.
    const std::optional<Customer> c = findCustomerOrSay(this, m_ctx.main(), id);
    if (!c)
        return false;
    m_loaded = *c;
    m_id = id;
    m_originalPoints = c->points.toDouble();
    choose(typeBox, c->type);
    // Without the block, choose would fire loadStores with an empty keep and select the first
    // store. loadStores runs once instead, keeping the stored store.
    areaBox->blockSignals(true);
    choose(areaBox, c->area);
    areaBox->blockSignals(false);
    loadStores(c->store);
    // The stored store is not among the area's stores, or the store list failed to load. It is
    // added as an extra item so saving keeps it.
    if (storeBox->currentText() != c->store)
        choose(storeBox, c->store);
    choose(creditBox, c->credit);
    nameEdit->setText(c->name);
    companyEdit->setText(c->company);
    cardEdit->setText(c->card);
    householdEdit->setText(c->household);
    addressEdit->setText(c->address);
    phoneEdit->setText(c->phone);
    pointsEdit->setText(c->points);
    noteEdit->setText(c->note);
    birthdayEdit->setText(c->birthday);
    idNumberEdit->setText(c->idNumber);
    // The balance is only displayed. confirm never writes it, so the value in m_loaded goes back
    // as it was read.
    balanceLabel->setText(c->balance.toString(2));
    PageControl1->setCurrentIndex(0);
    // The address page is filled now, although page 0 is the one shown.
    loadAddresses();
    return true;
}

void Tkehu_add::confirm()
{
    // Starting from m_loaded keeps the read values of fields the form lacks, such as the balance.
    // A new customer starts from a default Customer.
    Customer c = m_loaded;
    c.id = m_id;
    c.type = typeBox->currentText();
    c.area = areaBox->currentText();
    c.store = storeBox->currentText();
    c.credit = creditBox->currentText();
    c.name = nameEdit->text();
    c.company = companyEdit->text();
    c.card = cardEdit->text();
    c.household = householdEdit->text();
    c.address = addressEdit->text();
    c.phone = phoneEdit->text();
    c.points = pointsEdit->text();
    c.note = noteEdit->text();
    c.birthday = birthdayEdit->text();
    c.idNumber = idNumberEdit->text();
    try {
        CustomerService svc(m_ctx.main());
        // The first save passes false. Only when it reports DuplicatePhone and the operator
        // confirms its message is the save repeated with true.
        CustomerSaveResult r = svc.save(c, false, m_originalPoints);
        if (r.status == CustomerSaveResult::Status::DuplicatePhone) {
            if (!MessageBox::confirm(this, r.message))
                return;
            r = svc.save(c, true, m_originalPoints);
        }
        if (r.status == CustomerSaveResult::Status::Invalid) {
            MessageBox::information(this, r.message);
            return;
        }
        m_id = r.id;
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    // After a successful save, an empty points box is shown as 0 before the dialog closes.
    if (pointsEdit->text().trimmed().isEmpty())
        pointsEdit->setText(S("0"));
    accept();
}

void Tkehu_add::pageChanged(int page)
{
    // Page 1 is "多个地址". Moving back to page 0 fires currentChanged again, and that call returns at
    // this check.
    if (page != 1)
        return;
    if (m_id == 0) {
        MessageBox::information(this, S("请先保存客户信息，才能编辑该客户的其他地址"));
        PageControl1->setCurrentIndex(0);
        return;
    }
    loadAddresses();
}

void Tkehu_add::loadAddresses()
{
    // Clearing first means a zero id or a failed read leaves an empty list, not the previous
    // customer's addresses.
    addressList->clear();
    if (m_id == 0)
        return;
    try {
        for (const Row &r : CustomerService(m_ctx.main()).addresses(m_id)) {
            auto *item = new QListWidgetItem(r.text(S("客户地址")), addressList);
            // The row id is kept in UserRole so removeAddress deletes by id instead of matching
            // text.
            item->setData(Qt::UserRole, r.toLongLong(S("id")));
        }
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

void Tkehu_add::addAddress()
{
    // An unsaved customer gets no message here. pageChanged already keeps the page closed until
    // the customer is saved.
    if (m_id == 0)
        return;
    QString error;
    try {
        // The trimmed text goes to the service, which decides whether to reject it and fills error
        // with the reason shown.
        if (!CustomerService(m_ctx.main()).addAddress(m_id, newAddressEdit->text().trimmed(), &error)) {
            MessageBox::information(this, error);
            return;
        }
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    // The input is cleared only on success, so a rejected address stays in the box for correction.
    newAddressEdit->clear();
    loadAddresses();
}

void Tkehu_add::removeAddress()
{
    QListWidgetItem *item = addressList->currentItem();
    // With no selected address, nothing happens.
    if (!item)
        return;
    try {
        CustomerService(m_ctx.main()).removeAddress(item->data(Qt::UserRole).toLongLong());
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    loadAddresses();
}

} // namespace verdalo
