/*
 * Batch dispatch (assigning a delivery worker) and batch collection of payment share one dialog,
 * chosen by `collection`. openBatchWindow copies the board's selected order numbers into it
 * through copyOrders, which keeps only the orders the mode accepts. search can replace the list
 * from filters. act hands the ticked order numbers to FulfilmentService, reports the orders it
 * skipped, searches again and emits ordersChanged so the board refreshes. The tick column drives
 * both the statistics line and the action.
 */
#include "fulfilment/BatchWindows.h"

#include "board/Board.h"
#include "core/TextHelpers.h"
#include "fulfilment/FulfilmentWindows.h"
#include "widgets/DataGrid.h"
#include "widgets/DateBox.h"
#include "widgets/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <unordered_set>

namespace verdalo {
namespace {

// Key of the tick column. showLines prepends it to every row, and tickedOrders and
// updateStatistics read it back.
const QString kTick = S("选中");
// First entry of the area list. When it is chosen, search sends no area filter at all.
const QString kAllAreas = S("全部区域");
// The fields copied from each order row, in this order, after the tick. setRows pairs them with
// the grid columns by key.
const QStringList kLineKeys { S("单据编号"), S("时间"), S("客户姓名"), S("区域"), S("电话"), S("地址"), S("应付货款"),
    S("送餐日期"), S("送餐时间"), S("发货备注"), S("配送工") };

} // namespace

BatchWindow::BatchWindow(AppContext &ctx, bool collection, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_collection(collection)
{
    setWindowTitle(collection ? S("成批收款") : S("成批发货"));
    resize(1100, 600);
    auto *top = new QVBoxLayout(this);

    auto *bar = new QHBoxLayout;
    areaOrWorker = new QComboBox(this);
    // Collecting: the combo lists workers and filters only while its checkbox is ticked.
    // Dispatching: it lists areas, and a separate worker combo at the bottom picks who the orders
    // are assigned to.
    if (collection) {
        workerFilter = new QCheckBox(S("配送工"), this);
        bar->addWidget(workerFilter);
    } else {
        bar->addWidget(new QLabel(S("区域"), this));
    }
    bar->addWidget(areaOrWorker);
    // The date filter starts ticked and covers today only, by the injected clock.
    const QDate today = ctx.clock->now().date();
    dateFilter = new QCheckBox(S("订餐时间"), this);
    dateFilter->setChecked(true);
    from = dateBox(this, today);
    to = dateBox(this, today);
    bar->addWidget(dateFilter);
    bar->addWidget(from);
    bar->addWidget(new QLabel(S("到"), this));
    bar->addWidget(to);
    addressFilter = new QCheckBox(S("地址模糊查询"), this);
    address = new QLineEdit(this);
    bar->addWidget(addressFilter);
    bar->addWidget(address, 1);
    searchButton = new QPushButton(collection ? S("查询已发货未收款") : S("查询未发货"), this);
    searchButton->setAutoDefault(false);
    bar->addWidget(searchButton);
    top->addLayout(bar);

    grid = new DataGrid(this);
    grid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    using C = GridColumn;
    grid->setColumns({
        C(kTick, S("选择")).tickBox().wide(40),
        C(S("单据编号"), S("单据编号")).wide(110),
        C(S("时间"), S("点餐时间")).wide(70),
        C(S("客户姓名"), S("客户姓名")).wide(80),
        C(S("区域"), S("区域")).wide(60),
        C(S("电话"), S("电话")).wide(100),
        C(S("地址"), S("地址")).wide(180),
        C(S("应付货款"), S("金额")).fixed(2).wide(70),
        C(S("送餐日期"), S("送餐日期")).wide(90),
        C(S("送餐时间"), S("送餐时间")).wide(70),
        C(S("发货备注"), S("发货备注")).wide(100),
        C(S("配送工"), S("配送工")).wide(70),
    });
    top->addWidget(grid, 1);

    auto *bottom = new QHBoxLayout;
    allTicked = new QCheckBox(S("全部选中"), this);
    statistics = new QLabel(this);
    bottom->addWidget(allTicked);
    bottom->addSpacing(20);
    bottom->addWidget(statistics, 1);
    if (!collection) {
        worker = new QComboBox(this);
        worker->setMinimumWidth(100);
        bottom->addWidget(new QLabel(S("配送工"), this));
        bottom->addWidget(worker);
    }
    actionButton = new QPushButton(collection ? S("收款") : S("指派"), this);
    actionButton->setAutoDefault(false);
    auto *quit = new QPushButton(S("退出"), this);
    quit->setAutoDefault(false);
    bottom->addWidget(actionButton);
    bottom->addWidget(quit);
    top->addLayout(bottom);

    // If the lists cannot be loaded, the operator is told, but the dialog still opens with empty
    // combos.
    try {
        FulfilmentService s = service();
        if (collection) {
            areaOrWorker->addItems(s.allWorkers());
        } else {
            areaOrWorker->addItem(kAllAreas);
            areaOrWorker->addItems(s.areas());
            worker->addItems(s.allWorkers());
        }
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    // Starts with an empty grid, so the statistics line already shows zero orders.
    showLines({});

    connect(searchButton, &QPushButton::clicked, this, &BatchWindow::search);
    connect(actionButton, &QPushButton::clicked, this, &BatchWindow::act);
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
    connect(allTicked, &QCheckBox::clicked, this, &BatchWindow::tickAll);
    // Any tick set or cleared, by click or by key, updates the figures.
    connect(grid->model(), &QAbstractItemModel::dataChanged, this, &BatchWindow::updateStatistics);
}

// A new service for each action, built on the main database, the clock, and whether the session
// counts branch stock.
FulfilmentService BatchWindow::service()
{
    return FulfilmentService(m_ctx.main(), *m_ctx.clock, countsBranchStock(m_ctx.session));
}

// Each row becomes a false tick followed by the kLineKeys values; three rows give three grid rows
// of twelve values. Replacing the rows clears every tick, so the "select all" box and the figures
// are reset too.
void BatchWindow::showLines(const Rows &rows)
{
    QStringList keys = kLineKeys;
    keys.prepend(kTick);
    std::vector<QVariantList> values;
    values.reserve(rows.size());
    for (const Row &r : rows) {
        QVariantList v { false };
        for (const QString &k : kLineKeys)
            v.append(r.value(k));
        values.push_back(v);
    }
    grid->setRows(keys, std::move(values));
    allTicked->setChecked(false);
    updateStatistics();
}

// Each number is looked up again. Missing orders, already dispatched ones (when dispatching), and
// undispatched or already paid ones (when collecting) are named and left out. A DbError ends the
// loop, but the lines found before it are still shown.
void BatchWindow::copyOrders(const QStringList &numbers)
{
    Rows lines;
    try {
        FulfilmentService s = service();
        for (const QString &number : numbers) {
            const std::optional<Row> line = s.batchLine(number);
            if (!line) {
                MessageBox::information(this, FulfilmentService::goneMessage(number));
                continue;
            }
            const bool dispatched = line->toBool(S("发货完毕"));
            const bool paid = line->toBool(S("交款完毕"));
            if (!m_collection && dispatched) {
                MessageBox::information(this, number + S("已经发货，不能添加到成批发货内"));
                continue;
            }
            if (m_collection && (!dispatched || paid)) {
                MessageBox::information(this, number + S("已经收款或者未发货，不能添加到成批收款内"));
                continue;
            }
            lines.push_back(*line);
        }
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    showLines(lines);
}

// Order numbers of the ticked rows, in grid row order.
QStringList BatchWindow::tickedOrders() const
{
    QStringList out;
    for (int r = 0; r < grid->rowCount(); ++r) {
        if (grid->value(r, kTick).toBool())
            out.append(grid->value(r, S("单据编号")).toString());
    }
    return out;
}

// Sets every row's tick to the box's new state, then recomputes the figures.
void BatchWindow::tickAll(bool on)
{
    for (int r = 0; r < grid->rowCount(); ++r)
        grid->model()->setValue(r, kTick, on);
    updateStatistics();
}

// Counts the ticked rows and sums their 应付货款. Two ticked orders of 12.50 and 7.50 give a count of
// 2 and a total of 20.00.
void BatchWindow::updateStatistics()
{
    int count = 0;
    Money total;
    for (int r = 0; r < grid->rowCount(); ++r) {
        if (!grid->value(r, kTick).toBool())
            continue;
        ++count;
        total += Money::fromVariant(grid->value(r, S("应付货款")));
    }
    statistics->setText(FulfilmentService::batchStatistics(count, total));
}

// A filter applies only while its checkbox is ticked. The result replaces the grid, including
// orders copied from the board.
void BatchWindow::search()
{
    BatchSearch s;
    if (m_collection) {
        if (workerFilter->isChecked())
            s.worker = areaOrWorker->currentText();
    } else if (areaOrWorker->currentText() != kAllAreas) {
        s.area = areaOrWorker->currentText();
    }
    if (dateFilter->isChecked()) {
        s.from = from->date();
        s.to = to->date();
    }
    if (addressFilter->isChecked())
        s.addressFragment = address->text();
    try {
        FulfilmentService f = service();
        showLines(m_collection ? f.searchCollectable(s) : f.searchUndispatched(s));
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

// The service is called even with no ticked orders. A service error or a DbError is shown in place
// of the completion message.
void BatchWindow::act()
{
    const QStringList ticked = tickedOrders();
    BatchResult r;
    try {
        FulfilmentService f = service();
        r = m_collection ? f.collectBatch(ticked) : f.dispatchBatch(ticked, worker->currentText());
    } catch (const DbError &e) {
        r.error = e.message();
    }
    if (!r.error.isEmpty())
        MessageBox::information(this, r.error);
    else
        MessageBox::information(this, m_collection ? S("成批收款完毕") : S("成批发货完毕"));
    // Each order stands alone: the ones passed over are named with the reason, the others stay done.
    if (!r.skipped.empty()) {
        QString text = m_collection ? S("以下订单没有收款：") : S("以下订单没有发货：");
        for (const SkippedOrder &s : r.skipped)
            text += QLatin1Char('\n') + s.number + S("：") + s.reason;
        MessageBox::information(this, text);
    }
    // Searches again with the current filters, so the grid shows the state after the batch instead
    // of the orders just handled.
    search();
    emit ordersChanged();
}

// Builds the dialog for the board's selection and runs it modally.
void openBatchWindow(AppContext &ctx, Board &board, bool collection, QWidget *parent)
{
    // The selected orders in the order the board shows them.
    const std::vector<int> selected = board.DBGridEh3->selectedRows();
    // A set of the selected rows, so that walking visibleOrder keeps the board's sort order while
    // picking only the chosen rows.
    const std::unordered_set<int> chosen(selected.begin(), selected.end());
    QStringList numbers;
    for (const int row : board.DBGridEh3->visibleOrder()) {
        if (chosen.count(row))
            numbers.append(board.DBGridEh3->value(row, S("单据编号")).toString());
    }
    // The dialog is owned here and destroyed when exec returns, so the lambda's reference to
    // `board` is used only while both exist.
    std::unique_ptr<BatchWindow> w;
    if (collection)
        w = std::make_unique<TFshoukuan_chengpi>(ctx, parent);
    else
        w = std::make_unique<TFfahuo_chengpi>(ctx, parent);
    // Each completed batch makes the board show its changes, even while the dialog stays open.
    QObject::connect(w.get(), &BatchWindow::ordersChanged, &board, [&board] { board.showChanges(); });
    w->copyOrders(numbers);
    w->exec();
}

} // namespace verdalo
