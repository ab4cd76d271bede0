// The order form's body: its panels (the customer, the merge question, the item picker and the cart, the bottom
// bar) assembled into one form, and the keys that walk the form across them.
#include "orders/Txiaoshou.h"

#include "orders/CartPanel.h"
#include "orders/CustomerPanel.h"
#include "orders/ItemPicker.h"
#include "orders/MergeQuestion.h"
#include "orders/OrderBottomBar.h"
#include "widgets/DataGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTableView>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace verdalo {

Txiaoshou::Txiaoshou(AppContext &ctx, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
{
    setWindowTitle(QStringLiteral("手工开票"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    auto *l = new QVBoxLayout(this);
    l->addWidget(customerPanel());
    mergePanel = m_mergeQuestion = new MergeQuestion(this);
    l->addWidget(mergePanel);
    l->addWidget(itemsAndCart(), 1);
    l->addWidget(bottomBar());
    // Tab walks the form in reading order; read-only figures are skipped.
    for (QWidget *w : std::initializer_list<QWidget *> { balance, purchases, spent, lastOrderGrid->view() })
        w->setFocusPolicy(Qt::ClickFocus);
    QWidget *const chain[] = { phone, m_customerPanel->findButton, m_customerPanel->resetButton,
        m_customerPanel->saveCustomerButton, customerType, name, area, store, company, address, changeDefault,
        addAddress, customerNote, cardNumber, household, deliveryNote, deliveryDate, deliveryTime, payment, worker,
        pinyin, categories, categoryPinyin, subcategories, itemIcons, itemList, cartGrid->view(),
        m_cartPanel->removeButton, discount, rounding, printStyle, copies, printButton, dispatchNow, collectNow,
        smsWorker, closeAfterSave, saveButton, m_bottomBar->copyButton, m_bottomBar->quitButton };
    for (size_t i = 0; i + 1 < std::size(chain); ++i)
        setTabOrder(chain[i], chain[i + 1]);
    // From the last field of the customer panel on to the items (made after the customer panel).
    worker->installEventFilter(this);
    worker->setProperty("enterTo", QVariant::fromValue(static_cast<QObject *>(pinyin)));
    // A shortcut, not a key handler: it reaches the pinyin box from the cart and the lists as well, which take
    // the keys they are given.
    auto *toPinyin = new QShortcut(QKeySequence(Qt::Key_F2), this);
    connect(toPinyin, &QShortcut::activated, this, [this] {
        pinyin->setFocus(Qt::ShortcutFocusReason);
        pinyin->selectAll();
    });
    // A returning caller's order in a key or two, from anywhere in the form. F3 is free in every field of the
    // form; Alt with a figure never types into a field, where a figure alone would be a quantity or a phone.
    auto *repeatKey = new QShortcut(QKeySequence(Qt::Key_F3), this);
    connect(repeatKey, &QShortcut::activated, this, &Txiaoshou::repeatLastOrder);
    m_repeatKeys << repeatKey;
    for (int i = 0; i < OrderFormService::kUsualItems; ++i) {
        auto *key = new QShortcut(QKeySequence(Qt::ALT | Qt::Key(Qt::Key_1 + i)), this);
        connect(key, &QShortcut::activated, this, [this, i] { addUsualItem(i); });
        m_repeatKeys << key;
    }
    prepare();
}

Txiaoshou::~Txiaoshou()
{
    // The widgets go after this body, a form still on the screen being hidden first: a field losing the focus
    // then (a customer type typed in is chosen, a figure is finished) must not reach the form's handlers, whose
    // cart and lists are gone by then.
    const QList<QObject *> children = findChildren<QObject *>();
    for (QObject *child : children)
        child->disconnect(this);
    if (m_cart) {
        try {
            m_cart->clear();
        } catch (const DbError &) { }
    }
}

QWidget *Txiaoshou::customerPanel()
{
    auto *panel = m_customerPanel = new CustomerPanel(this);
    phone = panel->phone;
    customerNumber = panel->customerNumber;
    customerType = panel->customerType;
    name = panel->name;
    credit = panel->credit;
    balance = panel->balance;
    purchases = panel->purchases;
    spent = panel->spent;
    area = panel->area;
    store = panel->store;
    company = panel->company;
    address = panel->address;
    addressChanged = panel->addressChanged;
    changeDefault = panel->changeDefault;
    addAddress = panel->addAddress;
    customerNote = panel->customerNote;
    cardNumber = panel->cardNumber;
    household = panel->household;
    deliveryNote = panel->deliveryNote;
    deliveryDate = panel->deliveryDate;
    deliveryTime = panel->deliveryTime;
    payment = panel->payment;
    worker = panel->worker;
    lastOrderGrid = panel->lastOrderGrid;

    connect(m_customerPanel->findButton, &QPushButton::clicked, this, &Txiaoshou::lookup);
    connect(m_customerPanel->resetButton, &QPushButton::clicked, this, &Txiaoshou::resetCustomer);
    connect(m_customerPanel->saveCustomerButton, &QPushButton::clicked, this, &Txiaoshou::saveNewCustomer);
    connect(area, &QComboBox::currentTextChanged, this, [this] { loadStores(); });
    connect(store, &QComboBox::activated, this, [this] { reloadItems(QStringLiteral("全部"), {}, {}); });
    connect(customerType, &QComboBox::activated, this, [this] {
        try {
            discount->setText(OrderFormService(m_ctx.main()).discountOf(customerType->currentText()));
        } catch (const DbError &) { }
        recomputeTotals(false);
    });

    // Enter moves on the way the shop's operators are used to.
    const std::pair<QWidget *, QWidget *> order[] = {
        { area, name },
        { store, name },
        { name, company },
        { cardNumber, company },
        { household, company },
        { company, address },
        { customerNote, deliveryNote },
        { deliveryNote, payment },
        { customerType, area },
    };
    for (const auto &[from, to] : order) {
        from->installEventFilter(this);
        from->setProperty("enterTo", QVariant::fromValue(static_cast<QObject *>(to)));
    }
    // On from the address to the rest of the order.
    for (const auto &[from, to] : { std::pair<QWidget *, QWidget *> { address, customerNote }, { payment, worker } }) {
        from->installEventFilter(this);
        from->setProperty("enterTo", QVariant::fromValue(static_cast<QObject *>(to)));
    }
    phone->installEventFilter(this);
    return panel;
}

QWidget *Txiaoshou::itemsAndCart()
{
    auto *box = new QGroupBox(QStringLiteral("当前购物信息"), this);
    m_cartBox = box;
    m_itemPicker = new ItemPicker(box);
    pinyin = m_itemPicker->pinyin;
    categories = m_itemPicker->categories;
    chosenCategory = m_itemPicker->chosenCategory;
    categoryPinyin = m_itemPicker->categoryPinyin;
    subcategories = m_itemPicker->subcategories;
    itemViews = m_itemPicker->itemViews;
    itemIcons = m_itemPicker->itemIcons;
    itemList = m_itemPicker->itemList;
    stockTotal = m_itemPicker->stockTotal;
    repeatButton = m_itemPicker->repeatButton;
    usualButtons = m_itemPicker->usualButtons;
    usualNote = m_itemPicker->usualNote;
    for (QWidget *w : std::initializer_list<QWidget *> { itemIcons, itemList })
        w->installEventFilter(this);

    m_cartPanel = new CartPanel(box);
    cartGrid = m_cartPanel->cartGrid;
    discount = m_cartPanel->discount;
    rounding = m_cartPanel->rounding;
    discounted = m_cartPanel->discounted;
    m_cartPanel->substitutes = [this](qlonglong line) {
        if (!m_cart)
            return QStringList();
        try {
            return m_cart->substitutes(line);
        } catch (const DbError &) {
            return QStringList();
        }
    };
    // A figure confirmed with Enter in its editor goes on as Enter on the cell does.
    connect(m_cartPanel, &CartPanel::figureEntered, this, &Txiaoshou::cartEnter);
    cartGrid->view()->installEventFilter(this);
    m_itemPicker->setBeside(m_cartPanel);
    (new QVBoxLayout(box))->addWidget(m_itemPicker);

    connect(m_itemPicker, &ItemPicker::itemsWanted, this, &Txiaoshou::reloadItems);
    connect(m_itemPicker, &ItemPicker::categoryChosen, this, [this](const QString &category) {
        Rows rows;
        try {
            rows = OrderFormService(m_ctx.main()).subcategories(category);
        } catch (const DbError &) { }
        m_itemPicker->setSubcategories(rows);
        reloadItems(category, {}, {});
    });
    connect(m_itemPicker, &ItemPicker::itemPicked, this, &Txiaoshou::addCatalogueItem);
    connect(m_itemPicker, &ItemPicker::viewChosen, this, &Txiaoshou::setItemView);
    connect(repeatButton, &QPushButton::clicked, this, &Txiaoshou::repeatLastOrder);
    connect(m_itemPicker, &ItemPicker::usualItemAsked, this, &Txiaoshou::addUsualItem);
    connect(cartGrid, &DataGrid::rowEdited, this, &Txiaoshou::cartRowEdited);
    connect(m_cartPanel->removeButton, &QPushButton::clicked, this, &Txiaoshou::removeLine);
    connect(discount, &QLineEdit::textEdited, this, [this] { recomputeTotals(false); });
    connect(rounding, &QLineEdit::textEdited, this, [this] { recomputeTotals(false); });
    connect(discount, &QLineEdit::editingFinished, this, [this] { recomputeTotals(true); });
    connect(rounding, &QLineEdit::editingFinished, this, [this] { recomputeTotals(true); });
    return box;
}

QWidget *Txiaoshou::bottomBar()
{
    auto *bar = m_bottomBar = new OrderBottomBar(this);
    printStyle = bar->printStyle;
    copies = bar->copies;
    printButton = bar->printButton;
    dispatchNow = bar->dispatchNow;
    collectNow = bar->collectNow;
    smsWorker = bar->smsWorker;
    closeAfterSave = bar->closeAfterSave;
    saveButton = bar->saveButton;
    connect(printButton, &QPushButton::clicked, this, &Txiaoshou::print);
    connect(saveButton, &QPushButton::clicked, this, &Txiaoshou::save);
    connect(bar->copyButton, &QPushButton::clicked, this, &Txiaoshou::copyToClipboard);
    connect(bar->quitButton, &QPushButton::clicked, this, &QDialog::reject);
    return bar;
}

} // namespace verdalo
