#pragma once

#include "data/AppContext.h"
#include "reports/ReportService.h"

#include <QWidget>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace verdalo {

class DataGrid;

// "查询": the delivery workers' commission over a period, by the shop's commission mode; a double click on a
// worker opens the worker's lines.
class Tchaxun : public QWidget
{
    Q_OBJECT
public:
    Tchaxun(AppContext &ctx, QWidget *parent = nullptr);

    QDateEdit *dp1 = nullptr, *dp2 = nullptr;
    QPushButton *Button1 = nullptr;
    QStackedWidget *pages = nullptr;
    DataGrid *DBGridEh1 = nullptr; // per item
    DataGrid *DBGridEh2 = nullptr; // per trip
    QLabel *Label1 = nullptr;

    void Button1Click();
    // Opens the detail of the grid's row (the window is its own, independent of this one afterwards).
    class Tticheng_mingxi *openDetail(int row);

private:
    CommissionMode mode() const;
    DataGrid *grid() const;
    AppContext &m_ctx;
};

// "提成明细": one worker's lines of the period with the commission total.
class Tticheng_mingxi : public QWidget
{
    Q_OBJECT
public:
    Tticheng_mingxi(
        AppContext &ctx, const QString &worker, const QDate &from, const QDate &to, QWidget *parent = nullptr);

    QLineEdit *Edit1 = nullptr; // 配送员
    QLabel *Label1 = nullptr; // the period
    DataGrid *DBGridEh1 = nullptr;

private:
    AppContext &m_ctx;
};

} // namespace verdalo
