#pragma once

#include "data/AppContext.h"
#include "printing/ListReport.h"
#include "reports/ReportService.h"

#include <QDialog>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QChartView;

namespace verdalo {

class DataGrid;

// "销售查询": order lines and orders over the ticked filters, the satisfaction rates, export of the lines.
class Tdangri_yeji : public QWidget
{
    Q_OBJECT
public:
    Tdangri_yeji(AppContext &ctx, QWidget *parent = nullptr);

    QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr, *CheckBox3 = nullptr, *CheckBox4 = nullptr;
    QDateEdit *dp1 = nullptr, *dp2 = nullptr;
    QComboBox *ComboBox1 = nullptr, *ComboBox2 = nullptr, *ComboBox3 = nullptr; // worker, area, satisfaction
    QPushButton *Button1 = nullptr, *Button2 = nullptr; // 查询, 导出到EXCEL
    QTabWidget *PageControl1 = nullptr;
    DataGrid *DBGridEh1 = nullptr; // 按菜品
    DataGrid *DBGridEh2 = nullptr; // 按订单
    QLabel *Label1 = nullptr; // satisfaction

    SalesFilter filter() const;
    void Button1Click();
    void Button2Click();
    // Fills the worker and area choices again (the lists may have changed since the window was made).
    void loadChoices();
    // Lines (and orders) fetched at a time as a page scrolls.
    static inline int pageSize = 200;

private:
    // The order page of the last query, read when it is first shown.
    void loadOrders();

    AppContext &m_ctx;
    SalesFilter m_last;
    SalesTotals m_totals;
    bool m_queried = false;
    bool m_ordersStale = false;
};

// The item and category summaries: two dates, a grid of quantities and its bar chart.
class QuantitySummaryWindow : public QDialog
{
    Q_OBJECT
public:
    QDateEdit *dp1 = nullptr, *dp2 = nullptr;
    QPushButton *Button1 = nullptr;
    DataGrid *DBGrid1 = nullptr;
    QChartView *Chart1 = nullptr;

    void Button1Click();

protected:
    QuantitySummaryWindow(AppContext &ctx, const QString &caption, const QString &labelColumn,
        const QString &chartTitle, QWidget *parent);
    virtual Rows query(ReportService &svc) = 0;
    AppContext &m_ctx;

private:
    QString m_label;
    QString m_chartTitle;
};

// "销售汇总查询": quantity per item.
class TFxiaoshou_huizong : public QuantitySummaryWindow
{
    Q_OBJECT
public:
    TFxiaoshou_huizong(AppContext &ctx, QWidget *parent = nullptr);

protected:
    Rows query(ReportService &svc) override;
};

// "菜品种类销售汇总": quantity per category.
class TFzhonglei_huizong : public QuantitySummaryWindow
{
    Q_OBJECT
public:
    TFzhonglei_huizong(AppContext &ctx, QWidget *parent = nullptr);

protected:
    Rows query(ReportService &svc) override;
};

// "签单查询": the signed bills, the lines of the current one, and the printed list.
class Tqiandan_chaxun : public QWidget
{
    Q_OBJECT
public:
    Tqiandan_chaxun(AppContext &ctx, QWidget *parent = nullptr);

    QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr; // 日期从, 客户姓名
    QDateEdit *dp1 = nullptr, *dp2 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr; // 查询, 打印
    DataGrid *DBGridEh1 = nullptr; // 全部签单账单
    DataGrid *DBGridEh2 = nullptr; // 账单详细内容

    void Button1Click();
    void Button2Click();
    // The printed list of what is listed now.
    ListReport report() const;

private:
    void loadLines(int row);
    AppContext &m_ctx;
};

} // namespace verdalo
