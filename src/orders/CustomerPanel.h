#pragma once

#include "core/Rows.h"

#include <QGroupBox>
#include <QHash>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;

namespace verdalo {

class DataGrid;

// The order form's customer panel ("客户信息"): who the order is for and what the shop knows of them, where and
// when it is delivered and how it is paid, with the customer's last order beside the fields. The form looks the
// customer up and fills the panel; the panel keeps its own rows, captions and address question.
class CustomerPanel : public QGroupBox
{
    Q_OBJECT
public:
    explicit CustomerPanel(QWidget *parent);

    // The panel's rows. The counter keeps its own order with the last order beside every row; a call puts the
    // caller's figures in the rows above and `side` (the call's grids) beside the lower rows.
    enum class Order { Counter, Call };
    void arrange(Order order, QWidget *side);
    // `widgets` before the delivery date and time boxes, which then keep their width on the left (the call form's
    // hours and minutes from now).
    void leadDeliveryWhen(const QList<QWidget *> &widgets);

    // Empty for a new customer: no number, no addresses or stores of the last one, no last order, cash.
    void clear();
    // The fields from customer row `r` (the customer record as stored).
    void fill(const Row &r);
    // The stores to choose from, the first one chosen.
    void setStores(const QStringList &stores);
    // The customer's addresses, the first one chosen; an address typed that is none of them asks whether it
    // changes the default address or adds one.
    void setAddresses(const QStringList &addresses);
    void setDeliveryAt(const QDateTime &at);

    QLineEdit *phone = nullptr;
    QPushButton *findButton = nullptr;
    QLabel *customerNumber = nullptr;
    QPushButton *resetButton = nullptr, *saveCustomerButton = nullptr;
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
    QGroupBox *lastOrderBox = nullptr;
    DataGrid *lastOrderGrid = nullptr;

private:
    // The caption with this text, made on first use.
    QLabel *caption(const QString &text);
    void addressEdited(const QString &text);

    // The delivery date and time boxes side by side.
    QWidget *m_deliveryWhen = nullptr;
    QHash<QString, QLabel *> m_captions;
    QStringList m_addresses;
};

} // namespace verdalo
