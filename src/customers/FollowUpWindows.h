#pragma once

#include "customers/FollowUpService.h"
#include "data/AppContext.h"

#include <QDialog>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace verdalo {

class DataGrid;

// The order grid of the follow-up windows: one line per order, the sum and the average in the footer.
void setOrderRows(DataGrid *grid, const Rows &orders);

// "客户消费查询": orders over a period, by name or phone.
class TFkehu_xiaofei_chaxun : public QDialog
{
    Q_OBJECT
public:
    TFkehu_xiaofei_chaxun(AppContext &ctx, QWidget *parent = nullptr);

    QCheckBox *dateCheck = nullptr, *nameCheck = nullptr, *phoneCheck = nullptr;
    QDateEdit *fromDate = nullptr, *toDate = nullptr;
    QLineEdit *nameEdit = nullptr, *phoneEdit = nullptr;
    QPushButton *pickButton = nullptr, *searchButton = nullptr;
    DataGrid *grid = nullptr;

    void search();
    void pickCustomer();

private:
    AppContext &m_ctx;
};

// "客户追踪": one customer's orders and recharges.
class TFkehu_zhuizong : public QDialog
{
    Q_OBJECT
public:
    TFkehu_zhuizong(AppContext &ctx, qlonglong customerId, QWidget *parent = nullptr);

    QLabel *nameLabel = nullptr, *phoneLabel = nullptr, *addressLabel = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QRadioButton *ordersAll = nullptr, *ordersRange = nullptr, *rechargesAll = nullptr, *rechargesRange = nullptr;
    QDateEdit *ordersFrom = nullptr, *ordersTo = nullptr, *rechargesFrom = nullptr, *rechargesTo = nullptr;
    DataGrid *ordersGrid = nullptr, *rechargesGrid = nullptr;

    void searchOrders();
    void searchRecharges();

private:
    AppContext &m_ctx;
    qlonglong m_id;
};

// The customers who have not ordered for some days.
class TFweidingshi_chaoshi_kehu : public QDialog
{
    Q_OBJECT
public:
    TFweidingshi_chaoshi_kehu(AppContext &ctx, int days, QWidget *parent = nullptr);

    QSpinBox *daysBox = nullptr;
    QPushButton *searchButton = nullptr;
    DataGrid *grid = nullptr;

    void search();
    // The days of the setting 未订货提醒天数 (30 when not set).
    static int reminderDays(const Session &session);

private:
    AppContext &m_ctx;
};

} // namespace verdalo
