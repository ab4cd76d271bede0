#pragma once

#include "board/BoardRefresh.h"
#include "board/BoardService.h"
#include "data/AppContext.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace verdalo {

class DataGrid;

// The order board in the middle of the main window.
class Board : public QWidget
{
    Q_OBJECT
public:
    Board(AppContext &ctx, QWidget *parent = nullptr);
    ~Board() override;

    // Filter panel.
    QRadioButton *rb1 = nullptr, *rb2 = nullptr; // 所有区域, 指定门店
    QComboBox *ComboBox1 = nullptr; // branch list
    QRadioButton *rb3 = nullptr, *rb4 = nullptr, *rb5 = nullptr, *rb6 = nullptr, *rb7 = nullptr; // status
    QRadioButton *rb8 = nullptr, *rb9 = nullptr; // 今日业务, 任意时间段业务从
    QDateEdit *dp1 = nullptr, *dp2 = nullptr;
    QCheckBox *colours = nullptr; // 需要颜色显示
    QComboBox *ComboBox2 = nullptr; // 按菜品 / 按订单
    QTabWidget *PageControl1 = nullptr;
    DataGrid *DBGridEh3 = nullptr; // order list
    DataGrid *DBGridEh1 = nullptr; // order lines
    DataGrid *DBGridEh2 = nullptr; // item list
    QWidget *counters = nullptr; // today's counters, placed by the main window
    QLabel *counterLabels[5] = {};

    // The first show of the main window: dates, branch list, the colouring switch.
    void prepare(const QStringList &branches);
    void setBranchList(const QStringList &branches);
    // A branch operator works on their own branch only.
    void fixToBranch(const QString &branch);
    void setCustomerInfoVisible(bool visible, bool fromOperatorWindow);

    // The automatic refresh; false when it did not run (connection refused, not reconnected).
    bool shuaxinmain();
    // Orders were written on this workstation: the board shows them. On the server the board's feed reads what
    // changed, off the window's thread (the writes' own notification wakes it too); the file is read at once.
    void showChanges();
    void Button1Click(); // 查询
    void Button10Click(); // 手工刷新
    // One tick of the refresh timer. On the server the reading is done by the board's feed, on a thread and a
    // connection of its own, and shown when its answer comes.
    void timerTick();
    // The feed's reads so far (none while no feed runs).
    int feedReads() const;
    void exportToSpreadsheet();
    void batchPrint();
    QString rememberedOrder() const { return m_remembered; }
    QDate businessDay() const;

signals:
    void recordingAvailable(bool available);

private:
    // After a refresh: the remembered order selected again, and the current order's lines read when they changed.
    void showCurrentLines(const BoardRefresh::Outcome &outcome);
    BoardFilter filter() const;
    OrderStatus status() const;
    bool checkConnection();
    void showOrders(const Rows &rows);
    void showItems(const Rows &rows);
    void loadLines(int row);
    // Reads today's counters into their labels; throws DbError.
    void showCounters();
    void showCounters(const TodayCounters &c);
    void feedTick();
    void feedAnswered(BoardRead read);
    void doubleClicked(int row);
    void drawChart();
    void colourToggled(bool on);

    AppContext &m_ctx;
    QString m_remembered;
    BoardFilter m_lastFilter; // what the item list shows, for its export
    bool m_lastWithFilters = false;
    bool m_opened = false;
    QWidget *m_chart = nullptr;
    bool m_askingReconnect = false; // the reconnect question is open
    BoardRefresh m_refresh { nullptr, nullptr }; // set up with the grids
    QString m_linesOf; // the order whose lines the lines grid shows
    std::unique_ptr<BoardFeed> m_feed;
    int m_view = 0; // moves on whenever the grids show something other than the day's refresh
    int m_feedAskedView = -1; // the view the feed's read in flight was asked for
    bool m_feedFailing = false;
};

} // namespace verdalo
