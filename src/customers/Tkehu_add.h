#pragma once

#include "customers/CustomerService.h"
#include "data/AppContext.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace verdalo {

// The customer edit window ("客户管理"): a new customer or an existing one, with its further addresses on
// the second page once it is saved.
class Tkehu_add : public QDialog
{
    Q_OBJECT
public:
    Tkehu_add(AppContext &ctx, QWidget *parent = nullptr);

    void startNew();
    // False (with the message shown) when the customer cannot be read.
    bool startEdit(qlonglong id);
    qlonglong savedId() const { return m_id; }

    QTabWidget *PageControl1 = nullptr;
    QComboBox *typeBox = nullptr, *areaBox = nullptr, *storeBox = nullptr, *creditBox = nullptr;
    QLineEdit *nameEdit = nullptr, *companyEdit = nullptr, *cardEdit = nullptr, *householdEdit = nullptr,
              *addressEdit = nullptr, *phoneEdit = nullptr, *pointsEdit = nullptr, *noteEdit = nullptr,
              *birthdayEdit = nullptr, *idNumberEdit = nullptr;
    QLabel *balanceLabel = nullptr;
    QPushButton *okButton = nullptr, *cancelButton = nullptr;
    // Page "多个地址".
    QListWidget *addressList = nullptr;
    QLineEdit *newAddressEdit = nullptr;
    QPushButton *addAddressButton = nullptr, *removeAddressButton = nullptr;

    // "确定": the checks in order, the duplicate-phone question for a new customer, the save.
    void confirm();
    void addAddress();
    void removeAddress();

private:
    void loadStores(const QString &keep = {});
    void loadAddresses();
    void pageChanged(int page);

    AppContext &m_ctx;
    qlonglong m_id = 0;
    double m_originalPoints = 0;
    Customer m_loaded;
};

} // namespace verdalo
