// The order form's body: its panels (customer, items and cart, delivery and payment, the buttons), built once
// and assembled by the manual form, the call form and the modification form.
#include "orders/Txiaoshou.h"

#include "admin/Rights.h"
#include "calls/CallDesk.h"
#include "core/BusinessDate.h"
#include "core/IniFile.h"
#include "customers/GridRows.h"
#include "orders/CartPanel.h"
#include "orders/ItemPicker.h"
#include "orders/MergeQuestion.h"
#include "orders/OrderBottomBar.h"
#include "orders/TxiaoshouParts.h"
#include "printing/ReceiptPrinter.h"
#include "settings/WorkstationSettings.h"
#include "widgets/DataGrid.h"
#include "widgets/MessageBox.h"
#include "widgets/PickListDelegate.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QEventLoop>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUuid>
#include <QVBoxLayout>

#include <atomic>

namespace verdalo {

using namespace order_form;

namespace {

// A date or time box that Tab leaves at once instead of stepping through its sections (the operator types
// the figures; Tab goes on to the next field, in reading order).
template<typename Edit> class WholeFieldTab : public Edit
{
public:
    using Edit::Edit;

protected:
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

// The item icons' cells, all the size of the view's grid: the view then lays out a whole catalogue without
// measuring each caption (the largest part of opening a call form on a thousand items), and a long name wraps
// within its cell as before.
class GridCellDelegate : public QStyledItemDelegate
{
public:
    explicit GridCellDelegate(QListView *view)
        : QStyledItemDelegate(view)
        , m_view(view)
    { }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return m_view->gridSize() - QSize(2, 2);
    }

private:
    QListView *m_view;
};

QLineEdit *readOnly(QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setReadOnly(true);
    e->setStyleSheet(QStringLiteral("background:#ffffc0;"));
    return e;
}

} // namespace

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
    m_bottomBar = new OrderBottomBar(this);
    l->addWidget(m_bottomBar);
    printStyle = m_bottomBar->printStyle;
    copies = m_bottomBar->copies;
    printButton = m_bottomBar->printButton;
    dispatchNow = m_bottomBar->dispatchNow;
    collectNow = m_bottomBar->collectNow;
    smsWorker = m_bottomBar->smsWorker;
    closeAfterSave = m_bottomBar->closeAfterSave;
    saveButton = m_bottomBar->saveButton;
    connect(printButton, &QPushButton::clicked, this, &Txiaoshou::print);
    connect(saveButton, &QPushButton::clicked, this, &Txiaoshou::save);
    connect(m_bottomBar->copyButton, &QPushButton::clicked, this, &Txiaoshou::copyToClipboard);
    connect(m_bottomBar->quitButton, &QPushButton::clicked, this, &QDialog::reject);
    // Tab walks the form in reading order; read-only figures are skipped.
    for (QWidget *w : std::initializer_list<QWidget *> { balance, purchases, spent, lastOrderGrid->view() })
        w->setFocusPolicy(Qt::ClickFocus);
    QWidget *const chain[]
        = { phone, m_findButton, m_resetButton, m_saveCustomerButton, customerType, name, area, store, company, address,
              changeDefault, addAddress, customerNote, cardNumber, household, deliveryNote, deliveryDate, deliveryTime,
              payment, worker, pinyin, categories, categoryPinyin, subcategories, itemIcons, itemList, cartGrid->view(),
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
    if (m_cart) {
        try {
            m_cart->clear();
        } catch (const DbError &) { }
    }
}

QWidget *Txiaoshou::customerPanel()
{
    auto *box = new QGroupBox(QStringLiteral("客户信息"), this);
    m_customerBox = box;
    phone = new QLineEdit(box);
    phone->setObjectName(QStringLiteral("phone"));
    auto *find = m_findButton = new QPushButton(QStringLiteral("查询"), box);
    customerNumber = new QLabel(QStringLiteral("无"), box);
    auto *reset = m_resetButton = new QPushButton(QStringLiteral("重置成新客户"), box);
    auto *saveCustomer = m_saveCustomerButton = new QPushButton(QStringLiteral("保存新客户信息"), box);
    customerType = new QComboBox(box);
    customerType->setEditable(true);
    name = new QLineEdit(box);
    credit = new QLabel(QStringLiteral("●"), box);
    credit->hide();
    balance = readOnly(box);
    purchases = readOnly(box);
    spent = readOnly(box);
    area = new QComboBox(box);
    area->setEditable(true);
    store = new QComboBox(box);
    store->setEditable(true);
    company = new QLineEdit(box);
    address = new QComboBox(box);
    address->setEditable(true);
    addressChanged = new QWidget(box);
    auto *al = new QHBoxLayout(addressChanged);
    al->setContentsMargins(0, 0, 0, 0);
    al->addWidget(label("收货地址发生变化：", addressChanged));
    changeDefault = new QRadioButton(QStringLiteral("修改默认地址"), addressChanged);
    addAddress = new QRadioButton(QStringLiteral("增加多地址"), addressChanged);
    al->addWidget(changeDefault);
    al->addWidget(addAddress);
    customerNote = new QLineEdit(box);
    cardNumber = new QLineEdit(box);
    household = new QLineEdit(box);
    deliveryNote = new QLineEdit(box);
    deliveryDate = new WholeFieldTab<QDateEdit>(box);
    deliveryDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    deliveryDate->setCalendarPopup(true);
    deliveryTime = new WholeFieldTab<QTimeEdit>(box);
    deliveryTime->setDisplayFormat(QStringLiteral("hh:mm:ss"));
    payment = new QComboBox(box);
    payment->addItems({ QStringLiteral("现金"), QStringLiteral("签单"), QStringLiteral("帐户支付") });
    worker = new QComboBox(box);

    m_deliveryWhen = new QWidget(box);
    auto *when = new QHBoxLayout(m_deliveryWhen);
    when->setContentsMargins(0, 0, 0, 0);
    when->addWidget(deliveryDate);
    when->addWidget(deliveryTime);

    auto *last = new QGroupBox(QStringLiteral("前次点单记录"), box);
    m_lastOrderBox = last;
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
    new QGridLayout(box);
    arrangeCustomerPanel(PanelOrder::Counter, last);

    connect(find, &QPushButton::clicked, this, &Txiaoshou::lookup);
    connect(reset, &QPushButton::clicked, this, &Txiaoshou::resetCustomer);
    connect(saveCustomer, &QPushButton::clicked, this, &Txiaoshou::saveNewCustomer);
    connect(area, &QComboBox::currentTextChanged, this, [this] { loadStores(); });
    connect(store, &QComboBox::activated, this, [this] { reloadItems(QStringLiteral("全部"), {}, {}); });
    connect(address, &QComboBox::editTextChanged, this, &Txiaoshou::addressEdited);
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
    return box;
}

QLabel *Txiaoshou::caption(const QString &text)
{
    QLabel *&l = m_captions[text];
    if (!l)
        l = new QLabel(text, m_customerBox);
    return l;
}

void Txiaoshou::arrangeCustomerPanel(PanelOrder order, QWidget *side)
{
    auto *g = static_cast<QGridLayout *>(m_customerBox->layout());
    // The cells are emptied (the widgets stay where they are owned) and filled again in this order; captions
    // the order does not use are hidden.
    while (QLayoutItem *item = g->takeAt(0))
        delete item;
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
    if (order == PanelOrder::Counter) {
        g->setVerticalSpacing(-1);
        int r = 0;
        put(text("电    话"), r, 0);
        put(phone, r, 1);
        put(m_findButton, r, 2);
        put(text("客户编号："), r, 3);
        put(customerNumber, r, 4);
        put(m_resetButton, r, 5);
        put(m_saveCustomerButton, r, 6);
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
    put(m_findButton, 0, 2);
    put(pair(text("客户编号"), customerNumber, m_customerBox), 0, 3);
    auto *buttons = new QWidget(m_customerBox);
    auto *bl = new QHBoxLayout(buttons);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->addWidget(m_resetButton);
    bl->addWidget(m_saveCustomerButton);
    bl->addStretch();
    put(buttons, 0, 4, 1, 6);
    put(text("客户类型"), 1, 0);
    put(customerType, 1, 1);
    put(text("客户姓名"), 1, 2);
    put(pair(name, credit, m_customerBox), 1, 3);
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
    put(side, 4, 4, 6, 6);
    g->setRowStretch(9, 1);
    for (int c : { 5, 7, 9 })
        g->setColumnStretch(c, 1);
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

} // namespace verdalo
