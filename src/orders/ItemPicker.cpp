#include "orders/ItemPicker.h"

#include "orders/TxiaoshouParts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace verdalo {

using order_form::label;

namespace {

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

} // namespace

ItemPicker::ItemPicker(QWidget *parent)
    : QWidget(parent)
{
    // Three columns: what to pick from, the items, the cart. The returning caller's row runs across the top of the
    // items and the cart, level with the pinyin box, so that it costs the form no height.
    auto *h = new QGridLayout(this);
    h->setContentsMargins(0, 0, 0, 0);

    auto *pickers = new QVBoxLayout;
    auto *quick = new QHBoxLayout;
    // The box the operator comes back to for every item has a key of its own, from anywhere in the form.
    quick->addWidget(label("拼音快点(F2)", this));
    pinyin = new QLineEdit(this);
    pinyin->setObjectName(QStringLiteral("pinyin"));
    pinyin->setAttribute(Qt::WA_InputMethodEnabled, false);
    quick->addWidget(pinyin);
    h->addLayout(quick, 0, 0);
    h->addWidget(makeRepeatRow(), 0, 1, 1, 2);
    pickers->addWidget(label("商品大类", this));
    categories = new QListWidget(this);
    categories->setViewMode(QListView::IconMode);
    categories->setResizeMode(QListView::Adjust);
    categories->setGridSize(QSize(76, 54));
    pickers->addWidget(categories, 1);
    auto *inCategory = new QHBoxLayout;
    inCategory->addWidget(label("已选中大类：", this));
    chosenCategory = new QLabel(QStringLiteral("全部"), this);
    inCategory->addWidget(chosenCategory);
    m_categoryPinyinCaptions.append(label("拼音快点：", this));
    inCategory->addWidget(m_categoryPinyinCaptions.last());
    categoryPinyin = new QLineEdit(this);
    categoryPinyin->setAttribute(Qt::WA_InputMethodEnabled, false);
    inCategory->addWidget(categoryPinyin);
    m_categoryPinyinCaptions.append(label("大类下拼音快点：", this));
    pickers->addWidget(m_categoryPinyinCaptions.last());
    pickers->addLayout(inCategory);
    pickers->addWidget(label("商品小类", this));
    subcategories = new QListWidget(this);
    subcategories->setFlow(QListView::LeftToRight);
    subcategories->setWrapping(true);
    subcategories->setMaximumHeight(70);
    pickers->addWidget(subcategories);

    auto *itemsColumn = new QVBoxLayout;
    itemViews = new QStackedWidget(this);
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
    stockTotal = new QLabel(this);
    itemsColumn->addWidget(stockTotal);
    for (QWidget *w : std::initializer_list<QWidget *> { itemIcons, itemList }) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint &at) {
            QMenu menu(this);
            menu.addAction(QStringLiteral("大图标显示"), this, [this] { emit viewChosen(true); });
            menu.addAction(QStringLiteral("列表显示"), this, [this] { emit viewChosen(false); });
            menu.exec(w->mapToGlobal(at));
        });
    }

    h->addLayout(pickers, 1, 0);
    h->addLayout(itemsColumn, 1, 1);
    h->setColumnStretch(0, 2);
    h->setColumnStretch(1, 3);
    h->setColumnStretch(2, 4);
    h->setRowStretch(1, 1);

    connect(pinyin, &QLineEdit::textChanged, this,
        [this](const QString &t) { emit itemsWanted(QStringLiteral("全部"), {}, t); });
    connect(categoryPinyin, &QLineEdit::textChanged, this,
        [this](const QString &t) { emit itemsWanted(m_category, {}, t); });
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
        emit categoryChosen(m_category);
    });
    connect(subcategories, &QListWidget::itemClicked, this,
        [this](QListWidgetItem *item) { emit itemsWanted(item->data(Qt::UserRole).toString(), item->text(), {}); });
    connect(itemIcons, &QListWidget::itemDoubleClicked, this, &ItemPicker::pickCurrent);
    connect(itemList, &QTreeWidget::itemDoubleClicked, this, &ItemPicker::pickCurrent);
}

QWidget *ItemPicker::makeRepeatRow()
{
    // Above the items, where the operator's eyes are when a regular calls: the last order again, and the items
    // this caller orders most, each under its own key. Mouse clicks work too; the keys are the way in, so the
    // buttons stay out of the Tab order.
    auto *row = repeatRow = new QWidget(this);
    auto *l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    repeatButton = new QPushButton(QStringLiteral("重复上次订单(F3)"), row);
    repeatButton->setObjectName(QStringLiteral("repeatLastOrder"));
    repeatButton->setToolTip(QStringLiteral("把该客户上次点单的商品按今天的价格加入购物车"));
    l->addWidget(repeatButton);
    l->addSpacing(12);
    // "常点 Alt+" reads on into each button's figure: Alt+1, Alt+2 …
    l->addWidget(label("常点 Alt+", row));
    for (int i = 0; i < OrderFormService::kUsualItems; ++i) {
        // Tool buttons are as wide as their text: nine fit beside the repeat button.
        auto *b = new QToolButton(row);
        b->setObjectName(QStringLiteral("usual%1").arg(i + 1));
        connect(b, &QToolButton::clicked, this, [this, i] { emit usualItemAsked(i); });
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
    showRepeats(false, {});
    return row;
}

void ItemPicker::setBeside(QWidget *w)
{
    static_cast<QGridLayout *>(layout())->addWidget(w, 1, 2);
}

void ItemPicker::setCategories(const QStringList &names, bool keepChosen)
{
    categories->clear();
    categories->addItem(QStringLiteral("全部"));
    categories->addItems(names);
    for (int i = 0; i < categories->count(); ++i)
        categories->item(i)->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
    if (keepChosen)
        return;
    m_category = QStringLiteral("全部");
    chosenCategory->setText(m_category);
}

void ItemPicker::setSubcategories(const Rows &rows)
{
    subcategories->clear();
    for (const Row &r : rows) {
        auto *sub = new QListWidgetItem(r.text(QStringLiteral("小类名称")), subcategories);
        sub->setData(Qt::UserRole, r.text(QStringLiteral("种类")));
    }
}

void ItemPicker::showItems(std::vector<ItemEntry> items)
{
    double total = 0;
    for (const ItemEntry &e : items)
        total += e.stock;
    stockTotal->setText(QStringLiteral("库存合计：") + shortDecimal(total));
    m_items = std::move(items);
    m_filledViews = 0;
    fillItemView();
}

void ItemPicker::fillItemView()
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

void ItemPicker::showRepeats(bool lastOrder, const std::vector<UsualItem> &usualItems)
{
    repeatButton->setEnabled(lastOrder);
    // Each name fits its button: the strip stays one row on a 1280-wide screen with all nine (the whole name is in
    // the button's tip).
    const QFontMetrics fm(repeatButton->font());
    const int nameWidth = fm.horizontalAdvance(QStringLiteral("宫保鸡丁")) + fm.horizontalAdvance(QChar(0x2026));
    for (int i = 0; i < usualButtons.size(); ++i) {
        QAbstractButton *b = usualButtons[i];
        if (size_t(i) >= usualItems.size()) {
            b->hide();
            continue;
        }
        const UsualItem &u = usualItems[size_t(i)];
        b->setText(QStringLiteral("%1 %2").arg(i + 1).arg(fm.elidedText(u.name, Qt::ElideRight, nameWidth)));
        b->setToolTip(QStringLiteral("Alt+%1：%2（近%3天点过%4次）")
                          .arg(i + 1)
                          .arg(u.name)
                          .arg(OrderFormService::kUsualDays)
                          .arg(u.orders));
        b->show();
    }
    usualNote->setText(usualItems.empty() ? QStringLiteral("无") : QString());
    usualNote->setVisible(usualItems.empty());
}

void ItemPicker::offerCategoryPinyin(bool on)
{
    categoryPinyin->setVisible(on);
    for (QLabel *l : std::as_const(m_categoryPinyinCaptions))
        l->setVisible(on);
}

void ItemPicker::pickCurrent()
{
    if (itemViews->currentIndex() == 0) {
        if (QListWidgetItem *item = itemIcons->currentItem())
            emit itemPicked(item->data(Qt::UserRole).toLongLong(), item->data(Qt::UserRole + 1).toDouble());
        return;
    }
    if (QTreeWidgetItem *item = itemList->currentItem())
        emit itemPicked(item->data(0, Qt::UserRole).toLongLong(), item->data(0, Qt::UserRole + 1).toDouble());
}

} // namespace verdalo
