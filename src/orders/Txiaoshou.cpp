#include "orders/Txiaoshou.h"

#include "admin/Rights.h"
#include "calls/CallDesk.h"
#include "core/BusinessDate.h"
#include "core/IniFile.h"
#include "customers/GridRows.h"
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
namespace {

constexpr int kQuantityColumn = 2;
constexpr int kPriceColumn = 3;

const QStringList kCartKeys { QStringLiteral("id"),   QStringLiteral("产品名称"), QStringLiteral("口味"),
                              QStringLiteral("数量"), QStringLiteral("单价"),     QStringLiteral("应付货款"),
                              QStringLiteral("提成"), QStringLiteral("套餐名称"), QStringLiteral("默认菜品") };

QString nextCartKey()
{
    // Unique among the forms of this workstation: milliseconds plus a running count.
    static std::atomic<int> counter { 0 };
    return QString::number(QDateTime::currentMSecsSinceEpoch() % 100000000000LL) + QString::number(++counter % 100);
}

QLabel *label(const char *text, QWidget *parent)
{
    return new QLabel(QString::fromUtf8(text), parent);
}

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
    mergePanel = new QFrame(this);
    mergePanel->setFrameShape(QFrame::StyledPanel);
    mergePanel->setStyleSheet(QStringLiteral("QFrame { background:#fff3c0; }"));
    auto *ml = new QHBoxLayout(mergePanel);
    ml->addWidget(label("客户姓名和联系地址同时存在，讲此电话合并到老客户资料并继续吗？", mergePanel), 1);
    const char *answers[] = { "合并客户资料", "新建客户资料", "暂时退出" };
    for (int i = 0; i < 3; ++i) {
        auto *b = new QPushButton(QString::fromUtf8(answers[i]), mergePanel);
        connect(b, &QPushButton::clicked, this, [this, i] { m_mergeAnswer = i; });
        ml->addWidget(b);
    }
    mergePanel->hide();
    l->addWidget(mergePanel);
    l->addWidget(itemsAndCart(), 1);
    l->addWidget(bottomPanel());
    // Tab walks the form in reading order; read-only figures are skipped.
    for (QWidget *w : std::initializer_list<QWidget *> { balance, purchases, spent, lastOrderGrid->view() })
        w->setFocusPolicy(Qt::ClickFocus);
    QWidget *const chain[] = { phone, m_findButton, m_resetButton, m_saveCustomerButton, customerType, name, area,
        store, company, address, changeDefault, addAddress, customerNote, cardNumber, household, deliveryNote,
        deliveryDate, deliveryTime, payment, worker, pinyin, categories, categoryPinyin, subcategories, itemIcons,
        itemList, cartGrid->view(), m_removeButton, discount, rounding, printStyle, copies, printButton, dispatchNow,
        collectNow, smsWorker, closeAfterSave, saveButton, m_copyButton, m_quitButton };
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
        } catch (const DbError &) {
        }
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
        } catch (const DbError &) {
        }
        recomputeTotals(false);
    });

    // Enter moves on the way the shop's operators are used to.
    const std::pair<QWidget *, QWidget *> order[] = {
        { area, name },         { store, name },        { name, company },         { cardNumber, company },
        { household, company }, { company, address },   { customerNote, deliveryNote }, { deliveryNote, payment },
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
    // Three columns: what to pick from, the items, the cart. The returning caller's row runs across the top of the
    // items and the cart, level with the pinyin box, so that it costs the form no height.
    auto *h = new QGridLayout(box);

    auto *pickers = new QVBoxLayout;
    auto *quick = new QHBoxLayout;
    // The box the operator comes back to for every item has a key of its own, from anywhere in the form.
    quick->addWidget(label("拼音快点(F2)", box));
    pinyin = new QLineEdit(box);
    pinyin->setObjectName(QStringLiteral("pinyin"));
    pinyin->setAttribute(Qt::WA_InputMethodEnabled, false);
    quick->addWidget(pinyin);
    h->addLayout(quick, 0, 0);
    h->addWidget(repeatRow(box), 0, 1, 1, 2);
    pickers->addWidget(label("商品大类", box));
    categories = new QListWidget(box);
    categories->setViewMode(QListView::IconMode);
    categories->setResizeMode(QListView::Adjust);
    categories->setGridSize(QSize(76, 54));
    pickers->addWidget(categories, 1);
    auto *inCategory = new QHBoxLayout;
    inCategory->addWidget(label("已选中大类：", box));
    chosenCategory = new QLabel(QStringLiteral("全部"), box);
    inCategory->addWidget(chosenCategory);
    m_categoryPinyinCaptions.append(label("拼音快点：", box));
    inCategory->addWidget(m_categoryPinyinCaptions.last());
    categoryPinyin = new QLineEdit(box);
    categoryPinyin->setAttribute(Qt::WA_InputMethodEnabled, false);
    inCategory->addWidget(categoryPinyin);
    m_categoryPinyinCaptions.append(label("大类下拼音快点：", box));
    pickers->addWidget(m_categoryPinyinCaptions.last());
    pickers->addLayout(inCategory);
    pickers->addWidget(label("商品小类", box));
    subcategories = new QListWidget(box);
    subcategories->setFlow(QListView::LeftToRight);
    subcategories->setWrapping(true);
    subcategories->setMaximumHeight(70);
    pickers->addWidget(subcategories);

    auto *itemsColumn = new QVBoxLayout;
    itemViews = new QStackedWidget(box);
    itemIcons = new QListWidget(itemViews);
    itemIcons->setViewMode(QListView::IconMode);
    itemIcons->setResizeMode(QListView::Adjust);
    itemIcons->setGridSize(QSize(120, 60));
    itemIcons->setWordWrap(true);
    itemIcons->setItemDelegate(new GridCellDelegate(itemIcons));
    itemIcons->setUniformItemSizes(true);
    itemList = new QTreeWidget(itemViews);
    itemList->setRootIsDecorated(false);
    itemList->setHeaderLabels({ QStringLiteral("商品名称"), QStringLiteral("单价"), QStringLiteral("当前库存") });
    itemList->setColumnWidth(0, 200);
    itemList->setColumnWidth(1, 100);
    itemList->setColumnWidth(2, 80);
    itemViews->addWidget(itemIcons);
    itemViews->addWidget(itemList);
    connect(itemViews, &QStackedWidget::currentChanged, this, [this] { fillItemView(); });
    itemsColumn->addWidget(itemViews, 1);
    stockTotal = new QLabel(box);
    itemsColumn->addWidget(stockTotal);
    for (QWidget *w : std::initializer_list<QWidget *> { itemIcons, itemList }) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint &at) {
            QMenu menu(this);
            menu.addAction(QStringLiteral("大图标显示"), this, [this] { setItemView(true); });
            menu.addAction(QStringLiteral("列表显示"), this, [this] { setItemView(false); });
            menu.exec(w->mapToGlobal(at));
        });
        w->installEventFilter(this);
    }

    auto *cartColumn = new QVBoxLayout;
    cartColumn->addWidget(label("已点菜单", box));
    cartGrid = new DataGrid(box);
    using C = GridColumn;
    cartGrid->setColumns({ C(QStringLiteral("产品名称"), QStringLiteral("产品名称")).edit().wide(100),
                           C(QStringLiteral("口味"), QStringLiteral("特殊要求")).edit().wide(100),
                           C(QStringLiteral("数量"), QStringLiteral("数量")).typed().sum().wide(60),
                           C(QStringLiteral("单价"), QStringLiteral("单价")).typed().fixed(2).wide(60),
                           C(QStringLiteral("应付货款"), QStringLiteral("应付货款")).sum().fixed(2).wide(60),
                           C(QStringLiteral("提成"), QStringLiteral("提成")).wide(50) });
    // The operator sees the new amount and total as soon as a figure is confirmed, not when leaving the row.
    cartGrid->setPostEachEdit(true);
    // A name is changed only on a set component, and only to one of its substitutes.
    cartGrid->model()->cellEditable = [this](int row, const QString &key) {
        return key != QStringLiteral("产品名称")
            || !cartGrid->value(row, QStringLiteral("默认菜品")).toString().isEmpty();
    };
    cartGrid->view()->setItemDelegateForColumn(0,
        new PickListDelegate(
            [this](const QModelIndex &) {
                const int row = cartGrid->currentRow();
                if (row < 0 || !m_cart)
                    return QStringList();
                try {
                    return m_cart->substitutes(cartGrid->value(row, QStringLiteral("id")).toLongLong());
                } catch (const DbError &) {
                    return QStringList();
                }
            },
            cartGrid, PickListDelegate::Typing::ChoicesOnly));
    // Enter on a quantity moves to the price, Enter on a price to the pinyin box; with an editor open the
    // delegate reports it as a submitted edit, without one the view sees the key.
    for (const int column : { kQuantityColumn, kPriceColumn }) {
        connect(cartGrid->view()->itemDelegateForColumn(column), &QAbstractItemDelegate::closeEditor, this,
            [this, column](QWidget *, QAbstractItemDelegate::EndEditHint hint) {
                if (hint == QAbstractItemDelegate::SubmitModelCache)
                    QMetaObject::invokeMethod(
                        this, [this, column] { cartEnter(column); }, Qt::QueuedConnection);
            });
    }
    cartGrid->view()->installEventFilter(this);
    cartGrid->view()->setItemDelegateForColumn(1, new PickListDelegate([this](const QModelIndex &) { return m_tastes; },
                                                                       cartGrid));
    cartColumn->addWidget(cartGrid, 1);
    auto *totals = new QHBoxLayout;
    auto *removeButton = m_removeButton = new QPushButton(QStringLiteral("删除"), box);
    removeButton->setObjectName(QStringLiteral("deleteLine"));
    totals->addWidget(removeButton);
    totals->addWidget(label("打折：", box));
    discount = new QLineEdit(QStringLiteral("10"), box);
    discount->setMaximumWidth(50);
    totals->addWidget(discount);
    totals->addWidget(label("抹零：", box));
    rounding = new QLineEdit(QStringLiteral("0"), box);
    rounding->setMaximumWidth(50);
    totals->addWidget(rounding);
    totals->addWidget(label("元", box));
    totals->addWidget(label("折后金额：", box));
    discounted = new QLabel(QStringLiteral("0"), box);
    QFont f = discounted->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 4);
    discounted->setFont(f);
    discounted->setStyleSheet(QStringLiteral("color:#c00000;"));
    totals->addWidget(discounted);
    totals->addStretch();
    cartColumn->addLayout(totals);

    h->addLayout(pickers, 1, 0);
    h->addLayout(itemsColumn, 1, 1);
    h->addLayout(cartColumn, 1, 2);
    h->setColumnStretch(0, 2);
    h->setColumnStretch(1, 3);
    h->setColumnStretch(2, 4);
    h->setRowStretch(1, 1);

    connect(pinyin, &QLineEdit::textChanged, this, [this](const QString &t) { reloadItems(QStringLiteral("全部"), {}, t); });
    connect(categoryPinyin, &QLineEdit::textChanged, this, [this](const QString &t) { reloadItems(m_category, {}, t); });
    connect(pinyin, &QLineEdit::returnPressed, this, [this] {
        itemIcons->setCurrentRow(0);
        itemList->setCurrentItem(itemList->topLevelItem(0));
        // The view on screen, icons or list, takes the focus.
        itemViews->currentWidget()->setFocus();
    });
    connect(categoryPinyin, &QLineEdit::returnPressed, pinyin, &QLineEdit::returnPressed);
    connect(categories, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        m_category = item->text();
        chosenCategory->setText(m_category);
        subcategories->clear();
        try {
            for (const Row &r : OrderFormService(m_ctx.main()).subcategories(m_category)) {
                auto *sub = new QListWidgetItem(r.text(QStringLiteral("小类名称")), subcategories);
                sub->setData(Qt::UserRole, r.text(QStringLiteral("种类")));
            }
        } catch (const DbError &) {
        }
        reloadItems(m_category, {}, {});
    });
    connect(subcategories, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        reloadItems(item->data(Qt::UserRole).toString(), item->text(), {});
    });
    connect(itemIcons, &QListWidget::itemDoubleClicked, this, &Txiaoshou::addSelectedItem);
    connect(itemList, &QTreeWidget::itemDoubleClicked, this, &Txiaoshou::addSelectedItem);
    connect(cartGrid, &DataGrid::rowEdited, this, &Txiaoshou::cartRowEdited);
    connect(removeButton, &QPushButton::clicked, this, &Txiaoshou::removeLine);
    connect(discount, &QLineEdit::textEdited, this, [this] { recomputeTotals(false); });
    connect(rounding, &QLineEdit::textEdited, this, [this] { recomputeTotals(false); });
    connect(discount, &QLineEdit::editingFinished, this, [this] { recomputeTotals(true); });
    connect(rounding, &QLineEdit::editingFinished, this, [this] { recomputeTotals(true); });
    return box;
}

QWidget *Txiaoshou::repeatRow(QWidget *parent)
{
    // Above the items, where the operator's eyes are when a regular calls: the last order again, and the items
    // this caller orders most, each under its own key. Mouse clicks work too; the keys are the way in, so the
    // buttons stay out of the Tab order.
    auto *row = m_repeatRow = new QWidget(parent);
    auto *l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    repeatButton = new QPushButton(QStringLiteral("重复上次订单(F3)"), row);
    repeatButton->setObjectName(QStringLiteral("repeatLastOrder"));
    repeatButton->setToolTip(QStringLiteral("把该客户上次点单的商品按今天的价格加入购物车"));
    l->addWidget(repeatButton);
    connect(repeatButton, &QPushButton::clicked, this, &Txiaoshou::repeatLastOrder);
    l->addSpacing(12);
    // "常点 Alt+" reads on into each button's figure: Alt+1, Alt+2 …
    l->addWidget(label("常点 Alt+", row));
    for (int i = 0; i < OrderFormService::kUsualItems; ++i) {
        // Tool buttons are as wide as their text: nine fit beside the repeat button.
        auto *b = new QToolButton(row);
        b->setObjectName(QStringLiteral("usual%1").arg(i + 1));
        connect(b, &QToolButton::clicked, this, [this, i] { addUsualItem(i); });
        usualButtons << b;
        l->addWidget(b);
    }
    usualNote = new QLabel(row);
    usualNote->setStyleSheet(QStringLiteral("color:#808080;"));
    l->addWidget(usualNote);
    l->addStretch(1);
    for (QAbstractButton *b : std::as_const(usualButtons) + QList<QAbstractButton *> { repeatButton })
        b->setFocusPolicy(Qt::NoFocus);
    repeatButton->setAutoDefault(false);
    fillRepeatRow();
    return row;
}

void Txiaoshou::fillRepeatRow()
{
    repeatButton->setEnabled(!m_lastOrder.empty());
    // Each name fits its button: the strip stays one row on a 1280-wide screen with all nine (the whole name is in
    // the button's tip).
    const QFontMetrics fm(repeatButton->font());
    const int nameWidth = fm.horizontalAdvance(QStringLiteral("宫保鸡丁")) + fm.horizontalAdvance(QChar(0x2026));
    for (int i = 0; i < usualButtons.size(); ++i) {
        QAbstractButton *b = usualButtons[i];
        if (size_t(i) >= m_usualItems.size()) {
            b->hide();
            continue;
        }
        const UsualItem &u = m_usualItems[size_t(i)];
        b->setText(QStringLiteral("%1 %2").arg(i + 1).arg(fm.elidedText(u.name, Qt::ElideRight, nameWidth)));
        b->setToolTip(QStringLiteral("Alt+%1：%2（近%3天点过%4次）")
                          .arg(i + 1)
                          .arg(u.name)
                          .arg(OrderFormService::kUsualDays)
                          .arg(u.orders));
        b->show();
    }
    usualNote->setText(m_usualItems.empty() ? QStringLiteral("无") : QString());
    usualNote->setVisible(m_usualItems.empty());
}

void Txiaoshou::offerRepeats(bool on)
{
    m_repeatRow->setVisible(on);
    for (QShortcut *key : std::as_const(m_repeatKeys))
        key->setEnabled(on);
}

void Txiaoshou::showLastOrder(const Rows &lastOrder, std::vector<UsualItem> usualItems)
{
    showRows(lastOrderGrid, lastOrder);
    m_lastOrder = lastOrder;
    m_usualItems = std::move(usualItems);
    m_repeated = false;
    fillRepeatRow();
}

StockRule Txiaoshou::stockRule() const
{
    StockRule rule;
    rule.branchStock = branchStock();
    rule.store = store->currentText();
    rule.leaveOutEmpty = m_asksStockQuestion && m_ctx.session.settings.isYes(QStringLiteral("负库存开单提示"));
    return rule;
}

void Txiaoshou::repeatLastOrder()
{
    if (m_repeatRow->isHidden() || !repeatButton->isEnabled())
        return;
    cartGrid->commitPendingRow();
    // A second press would double the order: only on purpose.
    if (m_repeated
        && !MessageBox::confirmDestructive(this, QStringLiteral("上次订单已经加入购物车，确实要再加一次吗？")))
        return;
    RepeatResult r;
    try {
        r = m_cart->repeat(m_lastOrder, customerType->currentText(), stockRule());
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    m_repeated = m_repeated || r.firstLine != 0;
    reloadCart(r.firstLine);
    recomputeTotals(false);
    if (const QString left = r.message(); !left.isEmpty())
        MessageBox::information(this, left);
    // The order as it came is on the screen: F1 saves it, or the cursor is on the first line's quantity to change.
    if (r.firstLine != 0) {
        cartGrid->view()->setFocus();
        cartGrid->view()->setCurrentIndex(
            cartGrid->view()->model()->index(cartGrid->view()->currentIndex().row(), kQuantityColumn));
    }
}

void Txiaoshou::addUsualItem(int index)
{
    if (m_repeatRow->isHidden() || index < 0 || size_t(index) >= m_usualItems.size())
        return;
    const UsualItem &u = m_usualItems[size_t(index)];
    double stock = u.stock;
    if (branchStock()) {
        // The store's stock, as its item list would show it; an item the store does not sell is not picked.
        try {
            const auto offered = m_cart->offered({ u.name }, stockRule());
            if (offered.empty()) {
                MessageBox::information(this, QStringLiteral("门店%1没有%2！").arg(store->currentText(), u.name));
                return;
            }
            stock = offered.begin()->second.stock;
        } catch (const DbError &e) {
            MessageBox::information(this, e.message());
            return;
        }
    }
    addCatalogueItem(u.id, stock);
}

QWidget *Txiaoshou::bottomPanel()
{
    auto *panel = new QWidget(this);
    auto *h = new QHBoxLayout(panel);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(label("打印样式", panel));
    printStyle = new QComboBox(panel);
    printStyle->addItems({ QStringLiteral("普通样式"), QStringLiteral("反馈三联单"), QStringLiteral("自定义报表") });
    h->addWidget(printStyle);
    h->addWidget(label("打印份数", panel));
    copies = new QSpinBox(panel);
    copies->setRange(1, 9);
    h->addWidget(copies);
    printButton = new QPushButton(QStringLiteral("打印"), panel);
    printButton->setEnabled(false);
    connect(printButton, &QPushButton::clicked, this, &Txiaoshou::print);
    h->addWidget(printButton);
    dispatchNow = new QCheckBox(QStringLiteral("直接发货"), panel);
    collectNow = new QCheckBox(QStringLiteral("直接收款"), panel);
    smsWorker = new QCheckBox(QStringLiteral("短信通知配送工"), panel);
    closeAfterSave = new QCheckBox(QStringLiteral("保存后关闭"), panel);
    for (QCheckBox *c : { dispatchNow, collectNow, smsWorker, closeAfterSave })
        h->addWidget(c);
    h->addStretch();
    saveButton = new QPushButton(QStringLiteral("保存(F1)"), panel);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    auto *copy = m_copyButton = new QPushButton(QStringLiteral("复制到剪贴板"), panel);
    auto *quit = m_quitButton = new QPushButton(QStringLiteral("退出"), panel);
    for (QPushButton *b : { saveButton, copy, quit }) {
        b->setAutoDefault(false);
        h->addWidget(b);
    }
    connect(saveButton, &QPushButton::clicked, this, &Txiaoshou::save);
    connect(copy, &QPushButton::clicked, this, &Txiaoshou::copyToClipboard);
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
    return panel;
}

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
    discount->setText(QStringLiteral("10"));
    rounding->setText(QStringLiteral("0"));
    discounted->setText(QStringLiteral("0"));
    m_lastTotal = QStringLiteral("0");
    saveButton->setEnabled(true);
    printButton->setEnabled(false);
    m_lists.reset();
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
    m_tastes = lists.tastes;
    const QString shownCategory = m_category;
    categories->clear();
    categories->addItem(QStringLiteral("全部"));
    categories->addItems(lists.categories);
    for (int i = 0; i < categories->count(); ++i)
        categories->item(i)->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
    printStyle->setCurrentText(lists.printStyle);
    if (!keepChoices) {
        m_category = QStringLiteral("全部");
        chosenCategory->setText(m_category);
        return;
    }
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
        } catch (const DbError &) {
        }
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
    return OrderSaver(m_ctx.main(), s, *m_ctx.clock).save(f, m_cart->lines(), [this] { return askMerge(); });
}

void Txiaoshou::clearCustomer()
{
    customerNumber->setText(QStringLiteral("无"));
    for (QLineEdit *e : { phone, name, company, customerNote, deliveryNote, balance, purchases, spent, cardNumber, household })
        e->clear();
    // clear() empties a drop-down's list but not its edit text: the next order would keep the last address.
    m_addresses.clear();
    for (QComboBox *box : { area, store, customerType, address }) {
        const QSignalBlocker quiet(box);
        if (box == store || box == address)
            box->clear(); // their lists belong to the last customer
        box->setCurrentIndex(-1);
        box->clearEditText();
    }
    addressChanged->hide();
    credit->hide();
    payment->setCurrentIndex(0);
    smsWorker->setChecked(false);
    lastOrderGrid->setRows({}, {});
    m_lastOrder.clear();
    m_usualItems.clear();
    m_repeated = false;
    fillRepeatRow();
}

void Txiaoshou::resetDeliveryTime()
{
    // A new order is delivered from now on, not from whenever the form was first opened.
    const QDateTime now = m_ctx.clock->now();
    deliveryDate->setDate(now.date());
    deliveryTime->setTime(now.time());
}

void Txiaoshou::resetCustomer()
{
    clearCustomer();
}

void Txiaoshou::fillFromCustomer(const Row &r)
{
    customerType->setCurrentText(r.text(QStringLiteral("客户类型")));
    area->blockSignals(true);
    area->setCurrentText(r.text(QStringLiteral("客户地区")));
    area->blockSignals(false);
    name->setText(r.text(QStringLiteral("客户姓名")));
    company->setText(r.text(QStringLiteral("客户单位")));
    customerNote->setText(r.text(QStringLiteral("客户备注")));
    cardNumber->setText(r.text(QStringLiteral("手工编码")));
    household->setText(r.isNull(QStringLiteral("家庭人数")) ? QString() : QString::number(r.toDouble(QStringLiteral("家庭人数"))));
    const Money b = r.money(QStringLiteral("帐户余额"));
    balance->setText(b.toString(2));
    if (paymentForBalance(b) == QStringLiteral("帐户支付"))
        payment->setCurrentText(QStringLiteral("帐户支付"));
    customerNumber->setText(r.text(QStringLiteral("id")));
    phone->setText(r.text(QStringLiteral("联系电话")));
    purchases->setText(QString::number(r.toInt(QStringLiteral("购物次数"))));
    spent->setText(r.money(QStringLiteral("购物金额")).toString(2));
    const CreditMark mark = creditMarkOf(r.text(QStringLiteral("信用等级")));
    credit->setVisible(mark.visible);
    credit->setStyleSheet(QStringLiteral("color:%1; font-size:18px;").arg(mark.colour));
    credit->setToolTip(mark.hint);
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
            [found, number = phone->text(), clock = m_ctx.clock](Db &db) {
                *found = OrderFormService(db, *clock).lookup(number);
            },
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
    fillFromCustomer(*found.chosen);
    store->clear();
    store->addItems(found.stores);
    store->setCurrentIndex(0);
    discount->setText(found.discount);
    m_addresses = found.addresses;
    address->blockSignals(true);
    address->clear();
    address->addItems(found.addresses);
    address->setCurrentIndex(0);
    address->blockSignals(false);
    addressChanged->hide();
    showLastOrder(found.lastOrder, found.usualItems);
    if (branchStock())
        reloadItems(QStringLiteral("全部"), {}, {});
    recomputeTotals(false);
    customerType->setFocus();
}

void Txiaoshou::loadStores()
{
    store->clear();
    try {
        store->addItems(OrderFormService(m_ctx.main()).storesOf(area->currentText()));
    } catch (const DbError &) {
    }
    store->setCurrentIndex(0);
}

void Txiaoshou::addressEdited(const QString &text)
{
    if (m_addresses.isEmpty())
        return;
    const bool known = m_addresses.contains(text);
    addressChanged->setVisible(!known);
    if (!known)
        changeDefault->setChecked(true);
}

void Txiaoshou::reloadItems(const QString &category, const QString &subcategory, const QString &search)
{
    std::vector<ItemEntry> entries;
    const bool whole = (category.isEmpty() || category == QStringLiteral("全部")) && subcategory.isEmpty()
        && search.isEmpty();
    if (whole && !branchStock() && m_lists && m_listsFresh) {
        entries = m_lists->catalogue; // read with the form's lists, a moment ago
    } else if (m_ctx.background && !branchStock() && m_lists) {
        // The network edition picks from the catalogue the form holds (its stock as of the form's last list check):
        // typing initials never waits on the network.
        entries = OrderFormService::pick(m_lists->catalogue, category, subcategory, search);
    } else {
        try {
            entries = OrderFormService(m_ctx.main()).items(branchStock(), store->currentText(), category, subcategory, search);
        } catch (const DbError &e) {
            MessageBox::information(this, e.message());
        }
    }
    double total = 0;
    for (const ItemEntry &e : entries)
        total += e.stock;
    stockTotal->setText(QStringLiteral("库存合计：") + shortDecimal(total));
    m_items = std::move(entries);
    m_filledViews = 0;
    fillItemView();
}

// Only the view on screen is filled: a catalogue of a thousand items costs half as much when a call opens the
// form, and the other view fills itself when the operator switches to it.
void Txiaoshou::fillItemView()
{
    const int view = itemViews->currentIndex();
    const unsigned bit = 1u << view;
    if (m_filledViews & bit)
        return;
    m_filledViews |= bit;
    if (view == 0) {
        itemIcons->clear();
        // One icon for all: the style decodes its pictures anew on every call, a third of a second for a catalogue.
        const QIcon itemIcon = style()->standardIcon(QStyle::SP_FileIcon);
        for (const ItemEntry &e : m_items) {
            auto *icon = new QListWidgetItem(itemIcon, e.caption(), itemIcons);
            icon->setToolTip(icon->text()); // a name too long for its cell is cut short there
            icon->setData(Qt::UserRole, e.id);
            icon->setData(Qt::UserRole + 1, e.stock);
        }
    } else {
        itemList->clear();
        for (const ItemEntry &e : m_items) {
            auto *row = new QTreeWidgetItem(itemList, { e.name, shortMoney(e.price), shortDecimal(e.stock) });
            row->setData(0, Qt::UserRole, e.id);
            row->setData(0, Qt::UserRole + 1, e.stock);
        }
    }
}

void Txiaoshou::setItemView(bool icons)
{
    itemViews->setCurrentIndex(icons ? 0 : 1);
    const QString value = icons ? QStringLiteral("大图标") : QStringLiteral("列表");
    QString error;
    if (cysz::write(m_ctx.paths().cyszIni(), { { QStringLiteral("图标显示"), value } }, &error))
        m_ctx.session.settings.values.insert(QStringLiteral("图标显示"), value);
    else
        MessageBox::information(this, QStringLiteral("无法保存设置文件 cysz.ini：%1").arg(error));
}

void Txiaoshou::addSelectedItem()
{
    qlonglong id = 0;
    double stock = 0;
    if (itemViews->currentIndex() == 0) {
        QListWidgetItem *item = itemIcons->currentItem();
        if (!item)
            return;
        id = item->data(Qt::UserRole).toLongLong();
        stock = item->data(Qt::UserRole + 1).toDouble();
    } else {
        QTreeWidgetItem *item = itemList->currentItem();
        if (!item)
            return;
        id = item->data(0, Qt::UserRole).toLongLong();
        stock = item->data(0, Qt::UserRole + 1).toDouble();
    }
    addCatalogueItem(id, stock);
}

void Txiaoshou::addCatalogueItem(qlonglong id, double stock)
{
    cartGrid->commitPendingRow();
    const bool askStock = m_asksStockQuestion && m_ctx.session.settings.isYes(QStringLiteral("负库存开单提示"));
    const auto confirm = [this] { return MessageBox::confirm(this, QStringLiteral("库存已经小于等于0，确实要继续吗？")); };
    if (m_ctx.background) {
        // The network edition reads the item's price for the caller on the background connection; the line goes
        // into the cart when it comes, picks made meanwhile after it in the order they were made.
        if (askStock && stock <= 0 && !confirm())
            return;
        auto pick = std::make_shared<std::optional<Cart::Pick>>();
        const QString key = m_cart->key();
        m_ctx.background->post(
            this, [pick, id, type = customerType->currentText()](Db &db) { *pick = Cart::readPick(db, id, type); },
            [this, pick, key](const std::optional<DbError> &e) {
                if (e) {
                    MessageBox::information(this, e->message());
                    return;
                }
                // The form moved on to a new order meanwhile: the pick was for the last one.
                if (!*pick || !m_cart || m_cart->key() != key)
                    return;
                qlonglong line = 0;
                try {
                    line = m_cart->addPick(**pick);
                } catch (const DbError &error) {
                    MessageBox::information(this, error.message());
                    return;
                }
                showAddedLine(line);
            });
        return;
    }
    qlonglong line = 0;
    try {
        line = m_cart->addItem(id, customerType->currentText(), askStock, stock, confirm);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    showAddedLine(line);
}

void Txiaoshou::showAddedLine(qlonglong line)
{
    if (line == 0)
        return;
    reloadCart(line);
    recomputeTotals(false);
    // The new line's quantity is the next thing to type.
    const int row = cartGrid->currentRow();
    if (row >= 0) {
        cartGrid->view()->setFocus();
        cartGrid->view()->setCurrentIndex(cartGrid->view()->model()->index(cartGrid->view()->currentIndex().row(), 2));
    }
}

void Txiaoshou::reloadCart(qlonglong select)
{
    std::vector<QVariantList> rows;
    try {
        for (const CartLine &l : m_cart->lines())
            rows.push_back({ l.id, l.name, l.taste, l.quantity, l.price.toDouble(), l.amount.toDouble(), l.commission, l.setName,
                             l.defaultItem });
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    cartGrid->setRows(kCartKeys, std::move(rows));
    if (select != 0)
        cartGrid->selectWhere(QStringLiteral("id"), select);
}

void Txiaoshou::showLine(int row, const CartLine &l)
{
    // In place, so that the cursor and an editor the operator has moved on to stay where they are.
    const std::pair<const char *, QVariant> values[] = {
        { "产品名称", l.name },
        { "口味", l.taste },
        { "数量", l.quantity },
        { "单价", l.price.toDouble() },
        { "应付货款", l.amount.toDouble() },
        { "提成", l.commission },
    };
    for (const auto &[key, value] : values) {
        const QString k = QString::fromUtf8(key);
        if (cartGrid->value(row, k) != value)
            cartGrid->model()->setValue(row, k, value);
    }
}

void Txiaoshou::cartRowEdited(int row)
{
    const qlonglong id = cartGrid->value(row, QStringLiteral("id")).toLongLong();
    std::optional<CartLine> before;
    try {
        for (const CartLine &l : m_cart->lines()) {
            if (l.id == id)
                before = l;
        }
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    if (!before)
        return;
    // Typed text is read exactly as typed; anything out of bounds leaves the line as it was.
    double quantity = 0;
    Money price;
    QString refusal;
    int faultColumn = -1;
    const QString newName = cartGrid->value(row, QStringLiteral("产品名称")).toString();
    const QString taste = cartGrid->value(row, QStringLiteral("口味")).toString();
    if (!Cart::parseQuantity(cartGrid->value(row, QStringLiteral("数量")).toString(), &quantity, &refusal))
        faultColumn = kQuantityColumn;
    else if (!Cart::parsePrice(cartGrid->value(row, QStringLiteral("单价")).toString(), &price, &refusal))
        faultColumn = kPriceColumn;
    else if (taste.size() > Cart::kTextWidth) {
        refusal = QStringLiteral("特殊要求不能超过%1个字！！").arg(Cart::kTextWidth);
        faultColumn = 1;
    }
    try {
        if (refusal.isEmpty() && newName != before->name && !m_cart->exchange(id, newName)) {
            refusal = QStringLiteral("只能换成该套餐菜品的备选菜品！！");
            faultColumn = 0;
        }
        if (refusal.isEmpty()) {
            if (!qFuzzyCompare(1 + quantity, 1 + before->quantity))
                m_cart->setQuantity(id, quantity);
            if (price != before->price)
                m_cart->setPrice(id, price);
            if (taste != before->taste)
                m_cart->setTaste(id, taste);
        }
        for (const CartLine &l : m_cart->lines()) {
            if (l.id == id)
                showLine(row, l);
        }
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    recomputeTotals(false);
    m_editRefused = !refusal.isEmpty();
    if (m_editRefused) {
        MessageBox::information(this, refusal);
        // Back to the figure at fault, never on to the next field (the Enter that confirmed it is dropped).
        cartGrid->view()->setFocus();
        cartGrid->setCurrentRow(row, faultColumn);
        QMetaObject::invokeMethod(
            this, [this] { m_editRefused = false; }, Qt::QueuedConnection);
    }
}

void Txiaoshou::cartEnter(int column)
{
    if (m_editRefused)
        return;
    // After a quantity the next item is picked: back to the pinyin box, not on to the price, where the next
    // item's initials would start editing the price. A price is changed by moving to it on purpose.
    if (column == kQuantityColumn || column == kPriceColumn) {
        pinyin->setFocus();
        pinyin->selectAll();
    }
}

void Txiaoshou::removeLine()
{
    const int row = cartGrid->currentRow();
    if (row < 0)
        return;
    try {
        m_cart->remove(cartGrid->value(row, QStringLiteral("id")).toLongLong());
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    reloadCart();
    recomputeTotals(false);
}

void Txiaoshou::recomputeTotals(bool complain)
{
    if (discount->text().trimmed().isEmpty() && !discount->hasFocus())
        discount->setText(QStringLiteral("10"));
    if (rounding->text().trimmed().isEmpty() && !rounding->hasFocus())
        rounding->setText(QStringLiteral("0"));
    Money total;
    try {
        total = m_cart->total();
    } catch (const DbError &) {
    }
    const Discounted d = Cart::discounted(total, discount->text(), rounding->text(),
                                          m_ctx.session.settings.value(QStringLiteral("计算精度")));
    if (!d.ok) {
        // The total keeps its previous text.
        if (complain)
            MessageBox::information(this, d.error);
        return;
    }
    discounted->setText(d.text);
    m_lastTotal = d.text;
}

MergeAnswer Txiaoshou::askMerge()
{
    m_mergeAnswer = -1;
    mergePanel->show();
    // The form stays usable while the question waits for one of its three buttons.
    QEventLoop wait;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &wait, [&wait, this] {
        if (m_mergeAnswer >= 0 || !isVisible())
            wait.quit();
    });
    poll.start(30);
    if (m_mergeAnswer < 0)
        wait.exec();
    mergePanel->hide();
    switch (m_mergeAnswer) {
    case 0:
        return MergeAnswer::Merge;
    case 1:
        return MergeAnswer::CreateNew;
    default:
        return MergeAnswer::Cancel;
    }
}

void Txiaoshou::save()
{
    if (!saveButton->isEnabled())
        return;
    // What is on the screen is what is saved: an open cell editor is committed first, and a refused figure
    // stops the save.
    m_editRefused = false;
    cartGrid->commitPendingRow();
    if (m_editRefused)
        return;
    // The discounted total as shown must come from valid boxes.
    Money total;
    try {
        total = m_cart->total();
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    const Discounted d = Cart::discounted(total, discount->text(), rounding->text(),
                                          m_ctx.session.settings.value(QStringLiteral("计算精度")));
    if (!d.ok) {
        MessageBox::information(this, d.error);
        (d.error.contains(QStringLiteral("折扣")) ? discount : rounding)->setFocus();
        return;
    }
    discounted->setText(d.text);
    QString iniError;
    // The choice belongs to the manual form; the other forms built on this body hide it.
    if (!closeAfterSave->isHidden())
        cysz::write(m_ctx.paths().cyszIni(),
                { { QStringLiteral("开单后关闭"), closeAfterSave->isChecked() ? QStringLiteral("关闭") : QStringLiteral("不关闭") } },
                &iniError);

    OrderForm f;
    f.customerNumber = customerNumber->text();
    f.phone = phone->text().trimmed();
    f.name = name->text().trimmed();
    f.customerType = customerType->currentText();
    f.area = area->currentText();
    f.store = store->currentText();
    f.company = company->text();
    f.address = address->currentText();
    f.customerNote = customerNote->text();
    f.deliveryNote = deliveryNote->text();
    f.cardNumber = cardNumber->text();
    f.household = household->text();
    f.payment = payment->currentText();
    f.worker = worker->currentText();
    Money::parse(balance->text().isEmpty() ? QStringLiteral("0") : balance->text(), &f.balance);
    f.discountedText = d.text;
    f.discountText = discount->text();
    f.roundingText = rounding->text();
    f.deliveryDate = dateText(deliveryDate->date());
    f.deliveryTime = timeText(deliveryTime->time());
    f.smsWorker = smsWorker->isChecked();
    completeForm(f);
    f.saveToken = m_saveToken;
    f.resend = m_tokenSent;
    // Asked of the indicator itself, not of the screen: it is shown on its tab even while another tab is in front.
    if (!addressChanged->isHidden())
        f.addressChange = addAddress->isChecked() ? OrderForm::AddressChange::AddAddress : OrderForm::AddressChange::ChangeDefault;

    SaveSettings s;
    s.extensionHours = m_ctx.session.settings.value(QStringLiteral("营业延长时间"));
    s.commissionMode = m_ctx.session.settings.commissionMode;
    s.commissionPerOrder = m_ctx.session.settings.commissionPerOrder;
    s.branchStock = branchStock();
    if (m_ctx.background && savesInBackground()) {
        saveInBackground(f, s);
        return;
    }
    saveButton->setEnabled(false);
    SaveResult r;
    try {
        r = storeOrder(f, s);
    } catch (const DbError &e) {
        r.message = e.message();
    }
    saveAnswered(std::move(r), f);
}

void Txiaoshou::saveAnswered(SaveResult r, const OrderForm &f)
{
    if (!r.saved) {
        saveButton->setEnabled(true);
        // The order may be stored with its answer lost: the next save looks for it first, so pressing save again
        // never stores it twice.
        if (r.outcomeUnknown) {
            m_tokenSent = true;
            r.message += QStringLiteral("\n订单可能已经保存。连接恢复后请再按一次保存：已保存的不会重复保存。");
        }
        if (!r.message.isEmpty()) {
            MessageBox::information(this, r.message);
            focusFieldAtFault(r.message);
        }
        return;
    }
    if (r.alreadySaved)
        MessageBox::information(this, r.message);
    m_savedNumber = r.orderNumber;
    printSaved(r, f);
    m_savedReceipt.reset();
    emit orderSaved(r.orderNumber);
    afterSave(r);
}

void Txiaoshou::setSaving(bool on)
{
    m_saving = on;
    saveButton->setText(on ? QStringLiteral("正在保存…") : QStringLiteral("保存(F1)"));
    saveButton->setEnabled(!on);
    if (on) {
        // Nothing of the order changes while it is on its way: the panels wait with the form, the rest of the
        // program stays live.
        m_focusBeforeSave = QApplication::focusWidget();
        m_disabledForSave.clear();
        for (QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (w->isEnabled() && !w->isWindow()) {
                m_disabledForSave.append(w);
                w->setEnabled(false);
            }
        }
        return;
    }
    for (const QPointer<QWidget> &w : std::exchange(m_disabledForSave, {}))
        if (w)
            w->setEnabled(true);
    if (m_focusBeforeSave && m_focusBeforeSave->isEnabled())
        m_focusBeforeSave->setFocus();
}

void Txiaoshou::saveInBackground(const OrderForm &f, const SaveSettings &s)
{
    std::vector<CartLine> lines;
    try {
        lines = m_cart->lines();
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    setSaving(true);
    if (f.customerNumber != QStringLiteral("无") && !f.customerNumber.isEmpty()) {
        writeInBackground(f, s, lines, std::nullopt, MergeAnswer::CreateNew);
        return;
    }
    // A caller not on record: a customer of the same name and address is looked for first, so that the merge
    // question is asked here, with nothing written yet and no transaction waiting on the operator.
    auto same = std::make_shared<std::optional<Row>>();
    m_ctx.background->post(
        this, [same, f](Db &db) { *same = OrderSaver::sameCustomer(db, f); },
        [this, same, f, s, lines](const std::optional<DbError> &e) {
            if (e) {
                setSaving(false);
                SaveResult failed;
                failed.message = e->message();
                saveAnswered(std::move(failed), f);
                return;
            }
            MergeAnswer answer = MergeAnswer::CreateNew;
            if (*same) {
                answer = askMerge();
                if (answer == MergeAnswer::Cancel) {
                    setSaving(false);
                    return;
                }
            }
            writeInBackground(f, s, lines, *same, answer);
        });
}

void Txiaoshou::writeInBackground(const OrderForm &f, const SaveSettings &s, const std::vector<CartLine> &lines,
    std::optional<std::optional<Row>> sameCustomer, MergeAnswer answer)
{
    PrintOptions options = printOptions(m_ctx.session.settings, printStyle->currentText(), copies->value());
    options.afterSaving = true;
    const bool readReceipt = printsAfterSaving(options);
    auto result = std::make_shared<SaveResult>();
    auto receipt = std::make_shared<std::optional<ReceiptOrder>>();
    m_ctx.background->post(
        this,
        [=, clock = m_ctx.clock, user = m_ctx.session.userName](Db &db) {
            OrderSaver saver(db, s, *clock);
            if (sameCustomer)
                saver.assumeSameCustomer(*sameCustomer);
            try {
                *result = saver.save(f, lines, [answer] { return answer; });
            } catch (const DbError &e) {
                result->message = e.message();
                return;
            }
            // The receipt read in the same visit, so that printing asks the database nothing more.
            if (result->saved && readReceipt) {
                try {
                    *receipt = ReceiptOrder::fromStoredOrder(db, result->orderNumber, user);
                } catch (const DbError &) {
                    // Printing reads it again and says what went wrong.
                }
            }
        },
        [this, result, receipt, f](const std::optional<DbError> &e) {
            setSaving(false);
            if (e && result->message.isEmpty())
                result->message = e->message();
            m_savedReceipt = *receipt;
            saveAnswered(std::move(*result), f);
        });
}

void Txiaoshou::completeForm(OrderForm &f)
{
    f.manual = true;
    f.dispatched = dispatchNow->isChecked();
    f.paid = collectNow->isChecked();
}

void Txiaoshou::afterSave(const SaveResult &)
{
    if (closeAfterSave->isChecked()) {
        MessageBox::information(this, QStringLiteral("订单录入完毕！！"));
        accept();
        return;
    }
    // Ready for the next order.
    newCart();
    clearCustomer();
    resetDeliveryTime();
    discount->setText(QStringLiteral("10"));
    rounding->setText(QStringLiteral("0"));
    discounted->setText(QStringLiteral("0"));
    printButton->setEnabled(false);
    saveButton->setEnabled(true);
    mergePanel->hide();
    MessageBox::information(this, QStringLiteral("订单录入完毕！！"));
    phone->setFocus();
}

void Txiaoshou::focusFieldAtFault(const QString &message)
{
    // The next keystroke belongs to the field the message is about, never to the cell that had the focus.
    QWidget *field = nullptr;
    if (message == QStringLiteral("客户电话不能空！！"))
        field = phone;
    else if (message == QStringLiteral("购物车不能空！！"))
        field = pinyin;
    else if (message == QStringLiteral("未注册用户不能使用帐户支付") || message == QStringLiteral("帐户余额不足！！"))
        field = payment;
    else if (message.startsWith(QStringLiteral("家庭人数")))
        field = household;
    if (field)
        field->setFocus();
}

void Txiaoshou::printSaved(const SaveResult &r, const OrderForm &)
{
    printOrder(r.orderNumber, true);
}

void Txiaoshou::print()
{
    const QString number = printableOrder();
    if (!number.isEmpty())
        printOrder(number, false);
}

void Txiaoshou::printOrder(const QString &number, bool afterSaving)
{
    // The order is printed as it was stored, read back from the database: never from the form or the cart, which
    // the operator may already be changing for the next call.
    PrintOptions options = printOptions(m_ctx.session.settings, printStyle->currentText(), copies->value());
    options.manualForm = m_manualForm;
    options.afterSaving = afterSaving;
    const QString saved
        = afterSaving ? QStringLiteral("订单%1已保存，但").arg(number) : QStringLiteral("订单%1").arg(number);
    // After a save "不打印" prints nothing: the order is not read back for it.
    if (afterSaving && !printsAfterSaving(options))
        return;
    ReceiptOrder o;
    if (afterSaving && m_savedReceipt && m_savedReceipt->orderNumber == number) {
        o = *m_savedReceipt;
    } else {
        try {
            o = ReceiptOrder::fromStoredOrder(m_ctx.main(), number, m_ctx.session.userName);
        } catch (const DbError &e) {
            MessageBox::information(this, saved + QStringLiteral("没有读出来打印：%1").arg(e.message()));
            return;
        }
    }
    if (o.lines.empty()) {
        MessageBox::information(this, QStringLiteral("订单%1已不存在！").arg(number));
        return;
    }
    o.reprint = false;
    DevicePrintTarget device(this);
    PrintTarget &target = m_ctx.printTarget ? *m_ctx.printTarget : device;
    ReceiptPrinter printer(m_ctx.paths(), target);
    // Thermal printers answer later; the form may be closed by then, and their problems are told all the same.
    const auto problem = [window = QPointer<QWidget>(this), saved](const QStringList &problems) {
        if (!problems.isEmpty())
            MessageBox::information(
                window, saved + QStringLiteral("打印出了问题：\n%1").arg(problems.join(QLatin1Char('\n'))));
    };
    printer.reportThermalLater(qApp, [problem](const QStringList &problems, const auto &) { problem(problems); });
    problem(printer.print(o, options, dateTimeText(m_ctx.clock->now())).problems);
}

void Txiaoshou::copyToClipboard()
{
    cartGrid->commitPendingRow();
    try {
        const QString text = m_cart->summary(name->text(), phone->text(), address->currentText(), shortMoney(m_cart->total()));
        QApplication::clipboard()->setText(text);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    MessageBox::information(this, QStringLiteral("复制成功"));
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
                                 .saveNewCustomer(name->text(), phone->text(), address->currentText(), customerType->currentText(),
                                                  company->text(), area->currentText(), store->currentText(),
                                                  customerNote->text(), cardNumber->text(), people);
        customerNumber->setText(QString::number(id));
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    MessageBox::information(this, QStringLiteral("保存完毕"));
}

bool Txiaoshou::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && watched == phone) {
            lookup();
            return true;
        }
        if (enter && (watched == itemIcons || watched == itemList)) {
            addSelectedItem();
            return true;
        }
        if (enter && watched == cartGrid->view()) {
            QTableView *view = cartGrid->view();
            // With an editor open the delegate has the key; its submitted edit moves on.
            if (!view->indexWidget(view->currentIndex())) {
                cartGrid->commitPendingRow();
                cartEnter(view->currentIndex().column());
            }
            return true;
        }
        if (enter) {
            if (auto *to = qobject_cast<QWidget *>(watched->property("enterTo").value<QObject *>())) {
                to->setFocus();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Txiaoshou::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1) {
        save();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return; // Enter never closes the form
    QDialog::keyPressEvent(event);
}

void Txiaoshou::reject()
{
    // An order on its way is answered first: the form closes after its answer, never under it.
    if (m_saving)
        return;
    // One stray Esc must not throw away an order taken on the phone; an empty form still closes at once.
    bool holdsLines = false;
    try {
        holdsLines = m_cart && !m_cart->isEmpty();
    } catch (const DbError &) { }
    if (holdsLines && !MessageBox::confirmDestructive(this, QStringLiteral("购物车中的商品尚未保存，确实要退出吗？")))
        return;
    QDialog::reject();
}

void Txiaoshou::done(int result)
{
    if (m_saving)
        return;
    if (m_cart) {
        try {
            m_cart->clear();
        } catch (const DbError &) {
        }
    }
    QDialog::done(result);
}

} // namespace verdalo
