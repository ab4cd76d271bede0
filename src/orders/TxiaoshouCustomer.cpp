// The order form's opening for a new order, its lists, and its customer: lookup, picked customer, addresses,
// a new customer saved from the form.
#include "admin/Rights.h"
#include "orders/CartPanel.h"
#include "orders/CustomerPanel.h"
#include "orders/ItemPicker.h"
#include "orders/MergeQuestion.h"
#include "orders/Txiaoshou.h"
#include "widgets/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QUuid>

#include <atomic>

namespace verdalo {

namespace {

QString nextCartKey()
{
    // Unique among the forms of this workstation: milliseconds plus a running count.
    static std::atomic<int> counter { 0 };
    return QString::number(QDateTime::currentMSecsSinceEpoch() % 100000000000LL) + QString::number(++counter % 100);
}

} // namespace

bool Txiaoshou::branchStock() const
{
    return m_ctx.session.settings.value(QStringLiteral("库存显示")) == QStringLiteral("分店");
}

void Txiaoshou::fitToScreen()
{
    // 1280×800 where the screen has room for it and the title bar; on a smaller screen (a 1280×800 laptop with
    // a desktop panel) the form opens maximised, so that its bottom row with "保存(F1)" is never off the screen.
    constexpr QSize kPreferred(1280, 800);
    constexpr int kTitleBar = 40;
    const QScreen *s = screen();
    const QSize room = s ? s->availableGeometry().size() : kPreferred;
    if (room.width() < kPreferred.width() || room.height() < kPreferred.height() + kTitleBar) {
        setWindowState(windowState() | Qt::WindowMaximized);
    } else {
        setWindowState(windowState() & ~Qt::WindowMaximized);
        resize(kPreferred);
    }
}

void Txiaoshou::prepare()
{
    fitToScreen();
    const Rights rights(m_ctx.session.rights);
    discount->setEnabled(rights.granted(Right::OrderDiscount));
    mergePanel->hide();
    clearCustomer();
    resetDeliveryTime();
    m_cartPanel->resetFigures();
    m_lastTotal = QStringLiteral("0");
    saveButton->setEnabled(true);
    printButton->setEnabled(false);
    m_lists.reset();
    m_storeStock.reset(); // a new order sees the stores' stock as it is now
    if (m_ctx.background && m_ctx.formLists.last()) {
        // The network edition: the form opens with the lists read last, at once; the background connection asks
        // whether they changed (stock moves with every order) and the form takes the new ones when they come.
        applyLists(m_ctx.formLists.last(), false);
        auto fresh = std::make_shared<std::shared_ptr<const FormLists>>();
        m_ctx.background->post(
            this, [fresh, cache = &m_ctx.formLists](Db &db) { *fresh = cache->current(db); },
            [this, fresh](const std::optional<DbError> &e) {
                if (!e && *fresh && *fresh != m_lists)
                    applyLists(*fresh, true);
            });
    } else {
        std::shared_ptr<const FormLists> lists;
        try {
            // Kept between forms: one round trip while nothing of them changed.
            lists = m_ctx.formLists.current(m_ctx.main());
        } catch (const DbError &e) {
            MessageBox::information(this, e.message());
        }
        applyLists(lists, false);
    }
    newCart();
    const QString view = m_ctx.session.settings.value(QStringLiteral("图标显示"));
    if (view == QStringLiteral("大图标") || view == QStringLiteral("列表"))
        itemViews->setCurrentIndex(view == QStringLiteral("大图标") ? 0 : 1);
    m_listsFresh = true;
    reloadItems(QStringLiteral("全部"), {}, {});
    m_listsFresh = false;
    phone->setFocus();
}

void Txiaoshou::applyLists(const std::shared_ptr<const FormLists> &given, bool keepChoices)
{
    m_lists = given;
    const FormLists none;
    const FormLists &lists = m_lists ? *m_lists : none;
    const QString chosenWorker = worker->currentText();
    const QString chosenArea = area->currentText();
    const QString chosenType = customerType->currentText();
    const QString chosenStyle = printStyle->currentText();
    // Lists that come while the form is in use change no choice: their boxes say nothing while refilled.
    const QSignalBlocker quietWorker(keepChoices ? worker : nullptr);
    const QSignalBlocker quietType(keepChoices ? customerType : nullptr);
    const QSignalBlocker quietStyle(keepChoices ? printStyle : nullptr);
    worker->clear();
    worker->addItem(QString());
    worker->addItems(lists.workers);
    area->blockSignals(true);
    area->clear();
    area->addItems(lists.areas);
    area->setCurrentIndex(-1);
    area->blockSignals(false);
    customerType->clear();
    customerType->addItems(lists.customerTypes);
    customerType->setCurrentIndex(-1);
    m_cartPanel->setTastes(lists.tastes);
    const QString shownCategory = m_itemPicker->category();
    m_itemPicker->setCategories(lists.categories, keepChoices);
    printStyle->setCurrentText(lists.printStyle);
    if (!keepChoices)
        return;
    // What was chosen stays chosen, and the item list shows the new stock where it shows the whole catalogue.
    worker->setCurrentText(chosenWorker);
    area->blockSignals(true);
    area->setCurrentText(chosenArea);
    area->blockSignals(false);
    customerType->setCurrentText(chosenType);
    printStyle->setCurrentText(chosenStyle);
    if (shownCategory == QStringLiteral("全部") && pinyin->text().isEmpty() && !branchStock()) {
        m_listsFresh = true;
        reloadItems(QStringLiteral("全部"), {}, {});
        m_listsFresh = false;
    }
}

void Txiaoshou::newCart()
{
    if (m_cart) {
        try {
            m_cart->clear();
        } catch (const DbError &) { }
    }
    m_cart = makeCart();
    m_repeated = false;
    reloadCart();
    // A new order: a new token for its save.
    m_saveToken = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_tokenSent = false;
}

std::unique_ptr<Cart> Txiaoshou::makeCart()
{
    return std::make_unique<Cart>(m_ctx.local(), m_ctx.main(), nextCartKey());
}

SaveResult Txiaoshou::storeOrder(const OrderForm &f, const SaveSettings &s)
{
    return OrderSaver(m_ctx.main(), s, *m_ctx.clock).save(f, m_cart->lines(), [this] {
        return m_mergeQuestion->ask();
    });
}

void Txiaoshou::clearCustomer()
{
    m_customerPanel->clear();
    smsWorker->setChecked(false);
    m_lastOrder.clear();
    m_usualItems.clear();
    m_repeated = false;
    m_itemPicker->showRepeats(!m_lastOrder.empty(), m_usualItems);
}

void Txiaoshou::resetDeliveryTime()
{
    // A new order is delivered from now on, not from whenever the form was first opened.
    m_customerPanel->setDeliveryAt(m_ctx.clock->now());
}

void Txiaoshou::resetCustomer()
{
    clearCustomer();
}

void Txiaoshou::lookup()
{
    if (phone->text().trimmed().isEmpty()) {
        if (pickCustomer)
            pickCustomer();
        else
            MessageBox::information(this, QStringLiteral("请输入客户电话！！"));
        return;
    }
    const quint64 asked = ++m_lookups;
    if (m_ctx.background) {
        // The network edition: the form is on the screen and takes keys while the customer is looked up; the
        // answer of the last lookup asked fills it.
        auto found = std::make_shared<CustomerLookup>();
        m_ctx.background->post(
            this,
            [found, number = phone->text(), clock = m_ctx.clock](
                Db &db) { *found = OrderFormService(db, *clock).lookup(number); },
            [this, found, asked](const std::optional<DbError> &e) {
                if (asked != m_lookups)
                    return;
                if (e) {
                    MessageBox::information(this, e->message());
                    return;
                }
                showCustomer(*found);
            });
        return;
    }
    CustomerLookup found;
    try {
        found = OrderFormService(m_ctx.main(), *m_ctx.clock).lookup(phone->text());
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    showCustomer(found);
}

void Txiaoshou::showCustomer(const CustomerLookup &found)
{
    if (!found.chosen) {
        customerType->setFocus();
        return;
    }
    m_customerPanel->fill(*found.chosen);
    m_customerPanel->setStores(found.stores);
    discount->setText(found.discount);
    m_customerPanel->setAddresses(found.addresses);
    showLastOrder(found.lastOrder, found.usualItems);
    if (branchStock())
        reloadItems(QStringLiteral("全部"), {}, {});
    recomputeTotals(false);
    customerType->setFocus();
}

void Txiaoshou::loadStores()
{
    QStringList stores;
    try {
        stores = OrderFormService(m_ctx.main()).storesOf(area->currentText());
    } catch (const DbError &) { }
    m_customerPanel->setStores(stores);
}

void Txiaoshou::saveNewCustomer()
{
    bool ok = false;
    const double people = household->text().trimmed().isEmpty() ? 0 : household->text().trimmed().toDouble(&ok);
    if (!household->text().trimmed().isEmpty() && !ok) {
        MessageBox::information(this, QStringLiteral("家庭人数必须是数字！！"));
        return;
    }
    try {
        const qlonglong id = OrderFormService(m_ctx.main())
                                 .saveNewCustomer(name->text(), phone->text(), address->currentText(),
                                     customerType->currentText(), company->text(), area->currentText(),
                                     store->currentText(), customerNote->text(), cardNumber->text(), people);
        customerNumber->setText(QString::number(id));
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    MessageBox::information(this, QStringLiteral("保存完毕"));
}

} // namespace verdalo
