// The order form's items and cart: the items the picker shows, picks, the caller's last order and usual items, the
// cart's lines and totals.
#include "customers/GridRows.h"
#include "orders/CartPanel.h"
#include "orders/ItemPicker.h"
#include "orders/Txiaoshou.h"
#include "orders/TxiaoshouParts.h"
#include "settings/WorkstationSettings.h"
#include "widgets/DataGrid.h"
#include "widgets/MessageBox.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTableView>

namespace verdalo {

using namespace order_form;

void Txiaoshou::offerRepeats(bool on)
{
    m_itemPicker->repeatRow->setVisible(on);
    for (QShortcut *key : std::as_const(m_repeatKeys))
        key->setEnabled(on);
}

void Txiaoshou::showLastOrder(const Rows &lastOrder, std::vector<UsualItem> usualItems)
{
    showRows(lastOrderGrid, lastOrder);
    m_lastOrder = lastOrder;
    m_usualItems = std::move(usualItems);
    m_repeated = false;
    m_itemPicker->showRepeats(!m_lastOrder.empty(), m_usualItems);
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
    if (m_itemPicker->repeatRow->isHidden() || !repeatButton->isEnabled())
        return;
    cartGrid->commitPendingRow();
    // A second press would double the order: only on purpose.
    if (m_repeated
        && !MessageBox::confirmDestructive(this, QStringLiteral("上次订单已经加入购物车，确实要再加一次吗？")))
        return;
    if (m_ctx.background) {
        repeatInBackground();
        return;
    }
    RepeatResult r;
    try {
        r = m_cart->repeat(m_lastOrder, customerType->currentText(), stockRule());
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    showRepeated(r);
}

void Txiaoshou::repeatInBackground()
{
    auto plan = std::make_shared<Cart::RepeatPlan>();
    const QString key = m_cart->key();
    const Rows past = m_lastOrder;
    const StockRule rule = stockRule();
    m_repeating = true;
    setWaiting(true);
    m_ctx.background->post(
        this,
        [plan, past, type = customerType->currentText(), rule](
            Db &main) { *plan = Cart::readRepeat(main, past, type, rule); },
        [this, plan, past, rule, key](const std::optional<DbError> &error) {
            m_repeating = false;
            setWaiting(false);
            if (error) {
                MessageBox::information(this, error->message());
                return;
            }
            if (!m_cart || m_cart->key() != key)
                return;
            RepeatResult r;
            try {
                r = m_cart->applyRepeat(past, *plan, rule);
            } catch (const DbError &e) {
                MessageBox::information(this, e.message());
                return;
            }
            showRepeated(r);
        });
}

void Txiaoshou::showRepeated(const RepeatResult &r)
{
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
    if (busy() || m_itemPicker->repeatRow->isHidden() || index < 0 || size_t(index) >= m_usualItems.size())
        return;
    const UsualItem &u = m_usualItems[size_t(index)];
    double stock = u.stock;
    if (branchStock() && m_ctx.background && m_storeStock && m_storeStockOf == store->currentText()) {
        // The store's stock rows as the item list has them.
        const auto at = m_storeStock->find(u.name);
        if (at == m_storeStock->end()) {
            MessageBox::information(this, QStringLiteral("门店%1没有%2！").arg(store->currentText(), u.name));
            return;
        }
        stock = at->second;
    } else if (branchStock()) {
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

void Txiaoshou::reloadItems(const QString &category, const QString &subcategory, const QString &search)
{
    std::vector<ItemEntry> entries;
    const bool whole
        = (category.isEmpty() || category == QStringLiteral("全部")) && subcategory.isEmpty() && search.isEmpty();
    if (whole && !branchStock() && m_lists && m_listsFresh) {
        entries = m_lists->catalogue; // read with the form's lists, a moment ago
    } else if (m_ctx.background && !branchStock() && m_lists) {
        // The network edition picks from the catalogue the form holds (its stock as of the form's last list check):
        // typing initials never waits on the network.
        entries = OrderFormService::pick(m_lists->catalogue, category, subcategory, search);
    } else if (m_ctx.background && m_lists) {
        // Likewise with branch stock, with the store's stock rows read once for the order (on the background
        // connection: the list shows when they come).
        if (!m_storeStock || m_storeStockOf != store->currentText()) {
            readStoreStock(category, subcategory, search);
            return;
        }
        entries = OrderFormService::pickAtStore(m_lists->catalogue, *m_storeStock, category, subcategory, search);
    } else {
        try {
            entries = OrderFormService(m_ctx.main())
                          .items(branchStock(), store->currentText(), category, subcategory, search);
        } catch (const DbError &e) {
            MessageBox::information(this, e.message());
        }
    }
    m_itemPicker->showItems(std::move(entries));
}

void Txiaoshou::readStoreStock(const QString &category, const QString &subcategory, const QString &search)
{
    m_itemsWanted = { category, subcategory, search };
    const QString shop = store->currentText();
    if (m_storeStockAsked == shop)
        return; // asked already: the list follows the last wish when the answer comes
    m_storeStockAsked = shop;
    auto stock = std::make_shared<std::map<QString, double>>();
    m_ctx.background->post(
        this, [stock, shop](Db &db) { *stock = OrderFormService(db).storeStock(shop); },
        [this, stock, shop](const std::optional<DbError> &e) {
            m_storeStockAsked.reset();
            if (e) {
                MessageBox::information(this, e->message());
                return;
            }
            m_storeStock = stock;
            m_storeStockOf = shop;
            const auto [category, subcategory, search] = m_itemsWanted;
            reloadItems(category, subcategory, search);
        });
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
    m_itemPicker->pickCurrent();
}

void Txiaoshou::addCatalogueItem(qlonglong id, double stock)
{
    cartGrid->commitPendingRow();
    const bool askStock = m_asksStockQuestion && m_ctx.session.settings.isYes(QStringLiteral("负库存开单提示"));
    const auto confirm = [this] {
        return MessageBox::confirm(this, QStringLiteral("库存已经小于等于0，确实要继续吗？"));
    };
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
    std::vector<CartLine> lines;
    try {
        lines = m_cart->lines();
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    m_cartPanel->showLines(lines, select);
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
                m_cartPanel->showLine(row, l);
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
    } catch (const DbError &) { }
    const Discounted d = Cart::discounted(
        total, discount->text(), rounding->text(), m_ctx.session.settings.value(QStringLiteral("计算精度")));
    if (!d.ok) {
        // The total keeps its previous text.
        if (complain)
            MessageBox::information(this, d.error);
        return;
    }
    discounted->setText(d.text);
    m_lastTotal = d.text;
}

} // namespace verdalo
