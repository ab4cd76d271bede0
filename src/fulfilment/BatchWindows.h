#pragma once

#include "data/AppContext.h"
#include "fulfilment/FulfilmentService.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace verdalo {

class DataGrid;

// The body of the two batch windows: a search bar, a list of orders one line each with a tick box, "全部选中",
// the statistics of the ticked lines, the action and "退出".
class BatchWindow : public QDialog
{
    Q_OBJECT
public:
    // Empties the list and copies these orders in (the board's selection, in the board's order). Orders in the
    // wrong state are named in a message each and left out.
    void copyOrders(const QStringList &numbers);
    // The ticked orders in list order.
    QStringList tickedOrders() const;
    void tickAll(bool on);
    void updateStatistics();
    void search();
    void act();

    QComboBox *areaOrWorker = nullptr; // dispatch: the area choice; collection: the worker filter
    QCheckBox *workerFilter = nullptr; // collection only
    QCheckBox *dateFilter = nullptr;
    QDateEdit *from = nullptr, *to = nullptr;
    QCheckBox *addressFilter = nullptr;
    QLineEdit *address = nullptr;
    QPushButton *searchButton = nullptr;
    DataGrid *grid = nullptr;
    QCheckBox *allTicked = nullptr;
    QLabel *statistics = nullptr;
    QComboBox *worker = nullptr; // dispatch only: who takes the orders
    QPushButton *actionButton = nullptr;

signals:
    // Orders were changed: the board reloads.
    void ordersChanged();

protected:
    BatchWindow(AppContext &ctx, bool collection, QWidget *parent);

private:
    FulfilmentService service();
    void showLines(const Rows &rows);

    AppContext &m_ctx;
    bool m_collection;
};

// "成批发货": many undispatched orders to one worker.
class TFfahuo_chengpi : public BatchWindow
{
    Q_OBJECT
public:
    explicit TFfahuo_chengpi(AppContext &ctx, QWidget *parent = nullptr)
        : BatchWindow(ctx, false, parent)
    { }
};

// "成批收款": many dispatched, unpaid orders collected at once.
class TFshoukuan_chengpi : public BatchWindow
{
    Q_OBJECT
public:
    explicit TFshoukuan_chengpi(AppContext &ctx, QWidget *parent = nullptr)
        : BatchWindow(ctx, true, parent)
    { }
};

class Board;

// The main window's "成批发货" / "成批收款": the board's selected orders copied in, the window opened modally, the
// board reloaded after each batch.
void openBatchWindow(AppContext &ctx, Board &board, bool collection, QWidget *parent);

} // namespace verdalo
