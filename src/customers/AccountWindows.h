#pragma once

#include "customers/AccountService.h"
#include "data/AppContext.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace verdalo {

class DataGrid;

// The account window: "帐户充值" (money paid in) or "帐户管理" (a correction either way).
class TFzhanghu_chongzhi : public QDialog
{
    Q_OBJECT
public:
    TFzhanghu_chongzhi(AppContext &ctx, QWidget *parent = nullptr);

    // Shows the customer read-only; false (with the message shown) when it cannot be read.
    bool setCustomer(qlonglong id, AccountMode mode);

    QLabel *typeLabel = nullptr, *areaLabel = nullptr, *nameLabel = nullptr, *phoneLabel = nullptr,
           *addressLabel = nullptr, *balanceLabel = nullptr, *cardLabel = nullptr, *amountLabel = nullptr;
    QLineEdit *amountEdit = nullptr;
    QPushButton *confirmButton = nullptr;

    void confirm();

private:
    AppContext &m_ctx;
    qlonglong m_id = 0;
    AccountMode m_mode = AccountMode::Recharge;
};

// "充值记录查询": recharges and corrections by period and customer.
class TFchongzhi_jilu : public QDialog
{
    Q_OBJECT
public:
    TFchongzhi_jilu(AppContext &ctx, QWidget *parent = nullptr);

    QCheckBox *dateCheck = nullptr, *customerCheck = nullptr;
    QDateEdit *fromDate = nullptr, *toDate = nullptr;
    QLabel *customerLabel = nullptr;
    QPushButton *chooseButton = nullptr, *searchButton = nullptr;
    DataGrid *grid = nullptr;

    void search();
    void chooseCustomer();
    void setCustomer(qlonglong id, const QString &name);

private:
    AppContext &m_ctx;
    std::optional<qlonglong> m_customer;
};

// "积分兑换商品设置": the gifts and the points each takes.
class TFjifen_duihuan_shangpin : public QDialog
{
    Q_OBJECT
public:
    TFjifen_duihuan_shangpin(AppContext &ctx, QWidget *parent = nullptr);

    DataGrid *grid = nullptr;
    QLineEdit *nameEdit = nullptr, *pointsEdit = nullptr;
    QPushButton *addButton = nullptr, *saveButton = nullptr, *deleteButton = nullptr;

    void load(qlonglong select = 0);
    void add();
    void save();
    void remove();

private:
    void showCurrent();
    AppContext &m_ctx;
    bool m_adding = false;
};

// "积分兑换": a customer trades points for a gift.
class TFjifen_duihuan : public QDialog
{
    Q_OBJECT
public:
    TFjifen_duihuan(AppContext &ctx, QWidget *parent = nullptr);

    // Empties the fields for the next redemption (what opening does).
    void prepare();
    void search();
    void showCustomer(const Row &r);
    void redeem();

    QLineEdit *phoneEdit = nullptr;
    QPushButton *searchButton = nullptr, *redeemButton = nullptr;
    QLabel *numberLabel = nullptr, *levelLabel = nullptr, *nameLabel = nullptr, *companyLabel = nullptr,
           *addressLabel = nullptr, *pointsLabel = nullptr;
    QComboBox *giftBox = nullptr;
    QLineEdit *giftPointsEdit = nullptr, *noteEdit = nullptr;
    QDateEdit *dateEdit = nullptr;

private:
    void pick(const QString &phone);
    AppContext &m_ctx;
};

// "积分兑换查询": redemptions by date, customer and gift; deleting one gives its points back.
class TFjifen_duihuan_chaxun : public QDialog
{
    Q_OBJECT
public:
    TFjifen_duihuan_chaxun(AppContext &ctx, QWidget *parent = nullptr);

    QCheckBox *dateCheck = nullptr, *nameCheck = nullptr, *giftCheck = nullptr;
    QDateEdit *fromDate = nullptr, *toDate = nullptr;
    QLineEdit *nameEdit = nullptr;
    QComboBox *giftBox = nullptr;
    QPushButton *searchButton = nullptr, *deleteButton = nullptr;
    DataGrid *grid = nullptr;

    void search();
    void remove();

private:
    AppContext &m_ctx;
};

} // namespace verdalo
