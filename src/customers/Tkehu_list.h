#pragma once

#include "customers/CustomerService.h"
#include "data/AppContext.h"

#include <QDialog>

#include <optional>

class QChartView;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableView;
class QTimer;

namespace verdalo {

class CustomerListModel;
class Txiaoshou;

// The customer list ("客户资料"): search, edit, accounts, spreadsheet export and import, the purchase chart;
// opened for browsing from the main window, or as a picker by the forms that need a customer.
class Tkehu_list : public QDialog
{
    Q_OBJECT
public:
    // The picker modes, as the callers name them.
    static inline const QString kSales = QStringLiteral("销售");
    static inline const QString kSales2 = QStringLiteral("销售2");
    static inline const QString kConsumption = QStringLiteral("客户消费查询");
    static inline const QString kRechargeQuery = QStringLiteral("帐户充值查询");
    static inline const QString kPoints = QStringLiteral("积分兑换");

    Tkehu_list(AppContext &ctx, QWidget *parent = nullptr);
    ~Tkehu_list() override;

    // Opens the list modally in a picker mode, the phone box filled with `phone` and searched; the picked
    // customer's number, or nothing when the operator closed the list.
    static std::optional<qlonglong> pick(
        AppContext &ctx, QWidget *parent, const QString &mode, const QString &phone = {});

    void setPickMode(const QString &mode) { m_mode = mode; }
    QString pickMode() const { return m_mode; }
    std::optional<qlonglong> picked() const { return m_picked; }

    // Search panel.
    QCheckBox *areaCheck = nullptr, *phoneCheck = nullptr, *addressCheck = nullptr;
    QComboBox *areaBox = nullptr;
    QLineEdit *phoneEdit = nullptr, *addressEdit = nullptr, *anyEdit = nullptr;
    QPushButton *searchButton = nullptr;
    // Buttons.
    QPushButton *newButton = nullptr, *editButton = nullptr, *deleteButton = nullptr, *exportButton = nullptr,
                *importButton = nullptr, *hintButton = nullptr, *rechargeButton = nullptr, *manageButton = nullptr,
                *chartButton = nullptr, *quitButton = nullptr;
    QTableView *DBGridEh1 = nullptr;
    CustomerListModel *model = nullptr;
    QLabel *countLabel = nullptr;
    QListWidget *otherAddresses = nullptr;
    // Purchase chart.
    QGroupBox *chartGroup = nullptr;
    QCheckBox *chartDateCheck = nullptr;
    QDateEdit *chartFrom = nullptr, *chartTo = nullptr;
    QChartView *chartView = nullptr;

    // The current customer's number, 0 without one.
    qlonglong currentId() const;
    int currentRow() const;
    void setCurrentRow(int row);

    void search();
    void newCustomer();
    void editCustomer();
    void deleteCustomer();
    void exportCustomers();
    void importCustomers();
    void openAccount(bool recharge);
    void showChart();
    void runChart(const QString &from, const QString &to);
    void trackCustomer();
    // A double-click: the picker hands the customer over and closes; browsing edits it.
    void rowActivated(int row);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void headerClicked(int section);
    void currentChanged();
    void applyRole();

    AppContext &m_ctx;
    QString m_mode;
    std::optional<qlonglong> m_picked;
    QTimer *m_typeAhead = nullptr;
};

// Wires the manual order form's "查询" without a phone to the customer list in mode "销售".
void connectCustomerPicker(Txiaoshou &form, AppContext &ctx);

} // namespace verdalo
