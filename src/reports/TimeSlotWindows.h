#pragma once

#include "data/AppContext.h"
#include "printing/ListReport.h"
#include "reports/TimeSlotStats.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QPushButton;

namespace verdalo {

class DataGrid;

// The two time-slot windows: the filters, the slotList with their last counts, and the printed page.
class TimeSlotWindow : public QDialog
{
    Q_OBJECT
public:
    QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr, *CheckBox3 = nullptr; // 区域, 日期从, 送餐员
    QComboBox *ComboBox1 = nullptr, *ComboBox2 = nullptr; // area, worker
    QDateEdit *dp1 = nullptr, *dp2 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr; // 查询, 打印
    DataGrid *DBGridEh1 = nullptr;

    TimeSlotStats::Filter filter() const;
    void Button1Click();
    void Button2Click();
    ListReport report() const;

protected:
    TimeSlotWindow(AppContext &ctx, TimeSlotStats::Kind kind, QWidget *parent);

private:
    void showSlots(const std::vector<TimeSlotStats::Slot> &slotList);
    AppContext &m_ctx;
    TimeSlotStats::Kind m_kind;
};

// "点单时间统计": order lines by the time the order was taken.
class TFdiandan_shijian_tongji : public TimeSlotWindow
{
    Q_OBJECT
public:
    TFdiandan_shijian_tongji(AppContext &ctx, QWidget *parent = nullptr);
};

// "送餐时间统计": order lines by the delivery time asked for, optionally of one worker.
class TFsongcan_shijian_tongji : public TimeSlotWindow
{
    Q_OBJECT
public:
    TFsongcan_shijian_tongji(AppContext &ctx, QWidget *parent = nullptr);
};

} // namespace verdalo
