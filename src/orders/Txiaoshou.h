#pragma once

#include "data/AppContext.h"
#include "orders/Cart.h"
#include "orders/OrderFormService.h"
#include "orders/OrderSaver.h"
#include "printing/ReceiptOrder.h"

#include <QDialog>
#include <QPointer>

#include <memory>
#include <optional>
#include <tuple>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QShortcut;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;
class QTreeWidget;

namespace verdalo {

class CartPanel;
class CustomerPanel;
class DataGrid;
class ItemPicker;
class MergeQuestion;
class OrderBottomBar;

// The manual take-out order form ("手工开票").
class Txiaoshou : public QDialog
{
    Q_OBJECT
public:
    Txiaoshou(AppContext &ctx, QWidget *parent = nullptr);
    ~Txiaoshou() override;

    // Clears the form for a new order with a new cart (what showing the form does).
    void prepare();

    // The panels' fields and buttons, each owned by its panel, as the program's other windows and the tests reach
    // them. Customer panel.
    QLineEdit *phone = nullptr;
    QLabel *customerNumber = nullptr;
    QComboBox *customerType = nullptr;
    QLineEdit *name = nullptr;
    QLabel *credit = nullptr;
    QLineEdit *balance = nullptr, *purchases = nullptr, *spent = nullptr;
    QComboBox *area = nullptr;
    QComboBox *store = nullptr;
    QLineEdit *company = nullptr;
    QComboBox *address = nullptr;
    QWidget *addressChanged = nullptr;
    QRadioButton *changeDefault = nullptr, *addAddress = nullptr;
    QLineEdit *customerNote = nullptr, *cardNumber = nullptr, *household = nullptr, *deliveryNote = nullptr;
    QDateEdit *deliveryDate = nullptr;
    QTimeEdit *deliveryTime = nullptr;
    QComboBox *payment = nullptr, *worker = nullptr;
    DataGrid *lastOrderGrid = nullptr;
    QFrame *mergePanel = nullptr;
    // Items and cart.
    QLineEdit *pinyin = nullptr;
    QListWidget *categories = nullptr;
    QLabel *chosenCategory = nullptr;
    QLineEdit *categoryPinyin = nullptr;
    QListWidget *subcategories = nullptr;
    QStackedWidget *itemViews = nullptr;
    QListWidget *itemIcons = nullptr;
    QTreeWidget *itemList = nullptr;
    QLabel *stockTotal = nullptr;
    DataGrid *cartGrid = nullptr;
    QLineEdit *discount = nullptr, *rounding = nullptr;
    QLabel *discounted = nullptr;
    // A returning caller's shortcuts above the items: the last order again (F3), and the usual items (Alt+1…9).
    QPushButton *repeatButton = nullptr;
    QList<QAbstractButton *> usualButtons;
    QLabel *usualNote = nullptr;
    // Bottom.
    QComboBox *printStyle = nullptr;
    QSpinBox *copies = nullptr;
    QPushButton *printButton = nullptr;
    QCheckBox *dispatchNow = nullptr, *collectNow = nullptr, *smsWorker = nullptr, *closeAfterSave = nullptr;
    QPushButton *saveButton = nullptr;

    QString cartKey() const { return m_cart ? m_cart->key() : QString(); }
    void lookup();
    // Shows a customer found by the lookup or picked from the customer list.
    virtual void showCustomer(const CustomerLookup &found);
    // "查询" with no phone typed picks the customer from the customer list instead; set by whoever wires the
    // customer list in (without it the form asks for a phone).
    std::function<void()> pickCustomer;
    void addSelectedItem();
    // "重复上次订单": the caller's last order into the cart at today's prices; what cannot go in is named once.
    void repeatLastOrder();
    // Usual item `index` (0 for Alt+1) into the cart, as if picked from the item list.
    void addUsualItem(int index);
    void removeLine();
    void save();
    // An order on its way to the database: the form waits for the answer and cannot be closed or saved again.
    bool saving() const { return m_saving; }
    // The form waits on the database for its order (a save, or the last order going into the cart): it cannot be
    // closed, saved or added to meanwhile.
    bool busy() const { return m_saving || m_repeating; }
    // The operator has typed into the form's fields since it opened.
    bool typedInto() const { return m_typed; }
    // "打印": the order this form saved (or, in a modification, opened), as it is stored, in the form's style
    // and copies.
    void print();
    void copyToClipboard();
    void resetCustomer();
    void saveNewCustomer();
    void setItemView(bool icons);
    void reject() override;

signals:
    // An order was saved: the board refreshes.
    void orderSaved(const QString &orderNumber);

protected:
    // Whether adding an item out of stock asks first (when the shop's setting says so).
    bool m_asksStockQuestion = true;
    // What the call-order form does differently, as small hooks over the one form body.
    // The form-specific columns of the order being saved.
    virtual void completeForm(OrderForm &f);
    // After the rows are written (printing done, board told): the manual form starts the next order.
    virtual void afterSave(const SaveResult &r);
    // The cart a fresh order starts with, and where the save goes.
    virtual std::unique_ptr<Cart> makeCart();
    virtual SaveResult storeOrder(const OrderForm &f, const SaveSettings &s);
    // Whether the save may go to the background connection (the network edition), where it runs as storeOrder()'s
    // base does; a form whose save is of another kind answers false and saves on the window's thread.
    virtual bool savesInBackground() const { return true; }
    // Prints the stored order after a save, as the settings ask.
    virtual void printSaved(const SaveResult &r, const OrderForm &f);
    // The stored order "打印" prints: the one saved last from this form.
    virtual QString printableOrder() const { return m_savedNumber; }
    // Prints stored order `number`; `afterSaving` is the print that follows a save (then "不打印" prints nothing).
    void printOrder(const QString &number, bool afterSaving);
    void reloadCart(qlonglong select = 0);
    // The last order and usual items of the customer on the form (the grid, the repeat button and the strip).
    void showLastOrder(const Rows &lastOrder, std::vector<UsualItem> usualItems);
    // The repeat button and the usual items are for taking a new order; a form that changes a stored one goes
    // without them.
    void offerRepeats(bool on);
    void recomputeTotals(bool complain);
    void keyPressEvent(QKeyEvent *event) override;
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    AppContext &m_ctx;
    std::unique_ptr<Cart> m_cart;
    // The panels the form is assembled from, top to bottom; the item picker and the cart share one box.
    CustomerPanel *m_customerPanel = nullptr;
    MergeQuestion *m_mergeQuestion = nullptr;
    QWidget *m_cartBox = nullptr;
    ItemPicker *m_itemPicker = nullptr;
    CartPanel *m_cartPanel = nullptr;
    OrderBottomBar *m_bottomBar = nullptr;
    bool m_manualForm = true; // the manual take-out form's receipt (a longer custom page, its copies)
    QString m_savedNumber; // the order saved last from this form

    bool branchStock() const;
    // Refills the item list (in branch stock mode with the stock of the store field).
    void reloadItems(const QString &category, const QString &subcategory, const QString &search);

private:
    // Make the panels, take their fields and connect them to the form.
    QWidget *customerPanel();
    QWidget *itemsAndCart();
    QWidget *bottomBar();
    // Adds catalogue item `id` (with the stock the list shows for it) the way a pick from the item list does.
    void addCatalogueItem(qlonglong id, double stock);
    // The cart with its new line `line` (0: nothing was added), the cursor on its quantity.
    void showAddedLine(qlonglong line);
    StockRule stockRule() const;
    void newCart();
    void clearCustomer();
    void resetDeliveryTime();
    void fitToScreen();
    void loadStores();
    void cartRowEdited(int row);
    void cartEnter(int column);
    void focusFieldAtFault(const QString &message);
    // The lists into the form's pick lists and item list; `keepChoices`: what the operator chose stays chosen.
    void applyLists(const std::shared_ptr<const FormLists> &lists, bool keepChoices);
    // The network edition: the save goes to the background connection; a caller not on record is first looked
    // for under the same name and address, with the merge question asked here.
    void saveInBackground(const OrderForm &f, const SaveSettings &s);
    void writeInBackground(const OrderForm &f, const SaveSettings &s, const std::vector<CartLine> &lines,
        std::optional<std::optional<Row>> sameCustomer, MergeAnswer answer);
    // What follows a save's answer, wherever it ran.
    void saveAnswered(SaveResult r, const OrderForm &f);
    void setSaving(bool on);
    // The panels disabled (and given back, with the focus where it was) while the database works for the form.
    void setWaiting(bool on);
    // The network edition: today's catalogue for the last order is read on the background connection (a round
    // trip or two a line on the window's thread), and its lines go into the cart when it answers.
    void repeatInBackground();
    // What follows the last order put into the cart, wherever that ran.
    void showRepeated(const RepeatResult &r);
    // The network edition with branch stock: the store's stock rows on the background connection, then the item
    // list for the filters asked last.
    void readStoreStock(const QString &category, const QString &subcategory, const QString &search);

    std::shared_ptr<const FormLists> m_lists; // the lists the form opened with
    bool m_listsFresh = false; // read for this opening: the item list may show them as they are
    Rows m_lastOrder; // the rows of the customer's last order, as the grid shows them
    std::vector<UsualItem> m_usualItems;
    QList<QShortcut *> m_repeatKeys;
    bool m_repeated = false; // the last order went into this cart already
    bool m_saving = false;
    bool m_repeating = false;
    // The store's stock rows the item list shows with branch stock (the network edition), read once an order.
    std::shared_ptr<const std::map<QString, double>> m_storeStock;
    QString m_storeStockOf; // whose rows they are
    std::optional<QString> m_storeStockAsked; // the store whose rows are being read (none: nothing asked)
    std::tuple<QString, QString, QString> m_itemsWanted; // category, subcategory, initials asked last
    bool m_typed = false;
    QList<QPointer<QWidget>> m_disabledForSave; // the panels the save disabled, given back with its answer
    QPointer<QWidget> m_focusBeforeSave;
    quint64 m_lookups = 0; // lookups asked: only the answer of the last one is shown
    // The saved order read back for its receipt by the save itself (the network edition): printed without
    // asking the database again.
    std::optional<ReceiptOrder> m_savedReceipt;
    QString m_lastTotal = QStringLiteral("0");
    QString m_saveToken; // this order's save token (see OrderForm::saveToken)
    bool m_tokenSent = false; // a save with the token went out and its outcome is not known
    bool m_editRefused = false; // the last cart edit was refused: the cursor stays on the figure at fault
};

} // namespace verdalo
