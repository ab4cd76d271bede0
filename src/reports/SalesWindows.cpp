/*
 * Builds the sales query window, the item and category quantity summaries, and the signed-bill
 * window, all over ReportService statements. In the sales window, 查询 reads the filters, fetches
 * the whole period's totals in one statement, and hands each grid a page source from pagesOf that
 * fetches a page at a time with the saved filter as the operator scrolls. The order tab is loaded
 * only when it is shown after a query, and export always uses the filter of the last query, held
 * in m_last. The summary windows share one base that runs a subclass's query() and redraws the
 * grid and bar chart. The signed-bill window reloads its lines grid whenever the current bill
 * changes, and prints what the bill grid lists.
 */
#include "reports/SalesWindows.h"

#include "core/BusinessDate.h"
#include "core/TextHelpers.h"
#include "customers/GridRows.h"
#include "widgets/BarChart.h"
#include "widgets/DataGrid.h"
#include "widgets/DateBox.h"
#include "widgets/FileDialog.h"
#include "widgets/MessageBox.h"
#include "widgets/WorkbookExport.h"

#include <QAbstractBarSeries>
#include <QApplication>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace verdalo {
namespace {

// A wait cursor for the length of a query, so a long period does not look like a frozen window.
class BusyCursor
{
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore; the destructor
    // supplies it on every way out of the scope, a thrown DbError included.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    // Copying is refused because a copy would restore the cursor a second time.
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// The columns' keys in column order, used as the row keys the grids fill.
QStringList keysOf(const QList<GridColumn> &columns)
{
    QStringList keys;
    for (const GridColumn &c : columns)
        keys.append(c.key);
    return keys;
}

// "#.##": at most two decimals, none when whole.
QString shortAmount(double v)
{
    // Trailing zeros are trimmed only while a '.' remains, so the integer part is never touched:
    // "12.50" becomes "12.5", and "100.00" becomes "100." and then "100".
    QString t = QString::number(v, 'f', 2);
    while (t.contains(QLatin1Char('.')) && (t.endsWith(QLatin1Char('0')) || t.endsWith(QLatin1Char('.'))))
        t.chop(1);
    return t;
}

// `orders` only sets the 购物日期 footer text; the keys do not depend on it, so lineColumns(0) yields
// the same keys as the real call.
QList<GridColumn> lineColumns(int orders)
{
    using C = GridColumn;
    return {
        C(S("单据编号"), S("单据编号")).text(S("订单合计：")).wide(120),
        C(S("购物日期"), S("购物日期")).text(QString::number(orders)),
        C(S("时间"), S("时间")),
        C(S("客户姓名"), S("客户姓名")),
        C(S("区域"), S("区域")),
        C(S("送货时间"), S("送餐时间")),
        C(S("产品名称"), S("产品名称")),
        C(S("数量"), S("数量")).sum(S("点菜合计：")).wide(150),
        C(S("单价"), S("单价")).fixed(2),
        C(S("应付货款"), S("应付货款")).sum(S("应收合计：")).fixed(2).wide(160),
        C(S("配送工"), S("配送工")),
        C(S("提成"), S("提成")).sum(S("提成合计：")).fixed(2).wide(150),
        C(S("地址"), S("地址")).wide(160),
        C(S("电话"), S("电话")),
        C(S("用户反馈"), S("用户反馈")),
    };
}

// The 应付货款 footer is fixed text rather than a column sum, because the caller passes in the orders'
// total from its own statement.
QList<GridColumn> orderColumns(const QString &totalText)
{
    using C = GridColumn;
    return {
        C(S("单据编号"), S("单据编号")).count(S("定单合计：")).wide(120),
        C(S("购物日期"), S("购物日期")),
        C(S("时间"), S("时间")),
        C(S("客户姓名"), S("客户姓名")),
        C(S("区域"), S("区域")),
        C(S("送货时间"), S("送餐时间")),
        C(S("应付货款"), S("应付货款")).text(totalText).fixed(2).wide(160),
        C(S("配送工"), S("配送工")),
        C(S("提成"), S("提成")).sum(S("提成合计：")).fixed(2).wide(150),
        C(S("地址"), S("地址")).wide(160),
        C(S("电话"), S("电话")),
        C(S("用户反馈"), S("用户反馈")),
    };
}

// A grid's pages from a service's page statement: each page continues after the keys of the last row shown.
GridModel::PageSource pagesOf(
    const QStringList &keys, const QStringList &pageKeys, std::function<Rows(const QVariantList &, int)> fetch)
{
    // Each page key's position among the row keys, found once here and not on every page.
    std::vector<qsizetype> keyAt;
    for (const QString &k : pageKeys)
        keyAt.push_back(keys.indexOf(k));
    // The delivery time is stored in minutes as a real number; it is shown as minutes and seconds.
    const qsizetype duration = keys.indexOf(QStringLiteral("送货时间"));
    // Everything is captured by value, so the source stays valid after this call returns.
    return [keys, keyAt, duration, fetch = std::move(fetch)](const QVariantList *last, int limit) {
        QVariantList after;
        // With no last row (the first page), `after` stays empty and the service starts from the
        // first line.
        if (last) {
            for (const qsizetype i : keyAt)
                after.append(last->value(i));
        }
        // The durations are rewritten after the fetch, so the service always receives the stored
        // minutes.
        std::vector<QVariantList> rows = rowValues(keys, fetch(after, limit));
        if (duration >= 0) {
            for (QVariantList &row : rows) {
                // Short rows are skipped rather than indexed past their end.
                if (duration < row.size())
                    row[duration] = ReportService::durationText(row[duration]);
            }
        }
        return rows;
    };
}

// The label passes through S() like every other caption in this file.
QCheckBox *checkWith(const char *text, QWidget *parent)
{
    return new QCheckBox(S(text), parent);
}

} // namespace

// ---- 销售查询

Tdangri_yeji::Tdangri_yeji(AppContext &ctx, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_ctx(ctx)
{
    setWindowTitle(S("销售查询"));
    resize(1200, 700);
    auto *top = new QVBoxLayout(this);
    auto *box = new QGroupBox(S("查询条件"), this);
    auto *bar = new QHBoxLayout(box);
    // Both pickers start at the clock's date, not at the last period used.
    const QDate today = ctx.clock->now().date();
    CheckBox1 = checkWith("时间从", box);
    dp1 = dateBox(box, today);
    dp2 = dateBox(box, today);
    CheckBox2 = checkWith("配送工", box);
    ComboBox1 = new QComboBox(box);
    CheckBox3 = checkWith("区域", box);
    ComboBox2 = new QComboBox(box);
    CheckBox4 = checkWith("满意程度", box);
    ComboBox3 = new QComboBox(box);
    for (const QString &level : SatisfactionRates::levels())
        ComboBox3->addItem(level);
    for (QComboBox *c : { ComboBox1, ComboBox2 })
        c->setMinimumContentsLength(6);
    Button1 = new QPushButton(S("查询"), box);
    Button2 = new QPushButton(S("导出到EXCEL"), box);
    bar->addWidget(CheckBox1);
    bar->addWidget(dp1);
    bar->addWidget(new QLabel(S("到"), box));
    bar->addWidget(dp2);
    bar->addSpacing(8);
    bar->addWidget(CheckBox2);
    bar->addWidget(ComboBox1);
    bar->addWidget(CheckBox3);
    bar->addWidget(ComboBox2);
    bar->addWidget(CheckBox4);
    bar->addWidget(ComboBox3);
    bar->addStretch();
    bar->addWidget(Button1);
    bar->addWidget(Button2);
    top->addWidget(box);

    PageControl1 = new QTabWidget(this);
    DBGridEh1 = new DataGrid(PageControl1);
    // Until the first query the footer shows an order count of 0.
    DBGridEh1->setColumns(lineColumns(0));
    DBGridEh2 = new DataGrid(PageControl1);
    DBGridEh2->setColumns(orderColumns(S("应收合计：")));
    PageControl1->addTab(DBGridEh1, S("按菜品"));
    PageControl1->addTab(DBGridEh2, S("按订单"));
    top->addWidget(PageControl1, 1);
    Label1 = new QLabel(this);
    top->addWidget(Label1);

    connect(Button1, &QPushButton::clicked, this, &Tdangri_yeji::Button1Click);
    Button1->setFocus();
    connect(Button2, &QPushButton::clicked, this, &Tdangri_yeji::Button2Click);
    // Export writes what the page shown lists (the lines, or the orders), so it waits for a first query.
    Button2->setEnabled(false);
    // Switching to the order tab loads it only when a query has marked it stale, so going back and
    // forth between tabs does not re-run the statement.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == 1 && m_ordersStale)
            loadOrders();
    });
    // Shown maximised, the window has no title bar button in reach: Esc closes it.
    auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    // A page that cannot be read ends the list there; said once, not on every scroll.
    for (DataGrid *grid : { DBGridEh1, DBGridEh2 }) {
        connect(grid->model(), &GridModel::fetchFailed, this,
            [this](const QString &error) { MessageBox::information(this, error); });
    }
    // A failure here only shows a message; the window still opens with empty choices.
    loadChoices();
}

void Tdangri_yeji::loadChoices()
{
    try {
        ReportService svc(m_ctx.main());
        // The current texts are saved before clearing, so a choice that is still in the new list
        // stays selected.
        const QString worker = ComboBox1->currentText();
        const QString area = ComboBox2->currentText();
        ComboBox1->clear();
        ComboBox1->addItems(svc.workers());
        ComboBox1->setCurrentText(worker);
        ComboBox2->clear();
        ComboBox2->addItems(svc.areas());
        ComboBox2->setCurrentText(area);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

// Every field is read whether or not its box is ticked; the by-flags decide which of them apply.
SalesFilter Tdangri_yeji::filter() const
{
    SalesFilter f;
    f.byDate = CheckBox1->isChecked();
    f.from = dp1->date();
    f.to = dp2->date();
    f.byWorker = CheckBox2->isChecked();
    f.worker = ComboBox1->currentText();
    f.byArea = CheckBox3->isChecked();
    f.area = ComboBox2->currentText();
    f.bySatisfaction = CheckBox4->isChecked();
    f.satisfaction = ComboBox3->currentText();
    return f;
}

void Tdangri_yeji::Button1Click()
{
    const SalesFilter f = filter();
    try {
        BusyCursor busy;
        ReportService svc(m_ctx.main());
        // The footer and the satisfaction line are the whole period's, from one statement; the lines come a page
        // at a time as the grid scrolls, so a year costs what a day costs until the operator reads further.
        const SalesTotals totals = svc.salesTotals(f);
        QStringList keys = keysOf(lineColumns(0));
        // The row keys are the shown columns plus id, so the values pagesOf reads back from the
        // last row can include it.
        keys.append(QStringLiteral("id"));
        DBGridEh1->setColumns(lineColumns(totals.rates.orders));
        DBGridEh1->setPagedRows(keys,
            pagesOf(keys, ReportService::salesLinesKeys(f),
                [this, f](const QVariantList &after, int limit) {
                    return ReportService(m_ctx.main()).salesLinesPage(f, after, limit);
                }),
            pageSize);
        DBGridEh1->setTotals({ { S("数量"), totals.quantity.toDouble() }, { S("应付货款"), totals.amount.toDouble() },
            { S("提成"), totals.commission.toDouble() } });
        Label1->setText(totals.rates.text());
        // Saved only after success; loadOrders and export both read it.
        m_last = f;
        m_totals = totals;
        m_queried = true;
        m_ordersStale = true;
        // On the order tab the orders load now; on the other tab that grid is emptied, so it never
        // shows a previous query's orders beside new lines.
        if (PageControl1->currentIndex() == 1)
            loadOrders();
        else {
            DBGridEh2->setColumns(orderColumns(S("应收合计：")));
            DBGridEh2->setRows({}, {});
        }
        Button2->setEnabled(true);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

void Tdangri_yeji::loadOrders()
{
    // Cleared before the query, so a failing statement is not re-run on each tab switch; the next
    // 查询 marks the orders stale again.
    m_ordersStale = false;
    try {
        BusyCursor busy;
        // Paged as the lines are; the order count and the commission are the totals' already, the orders'
        // amount one more statement.
        const SalesFilter f = m_last;
        const Money amount = ReportService(m_ctx.main()).salesOrdersAmount(f);
        // The orders' total goes into the footer text: an amount of 1234.50 shows as
        // "应收合计：1234.5元".
        DBGridEh2->setColumns(orderColumns(S("应收合计：") + shortAmount(amount.toDouble()) + S("元")));
        // Read after setColumns, so the keys match the columns just set.
        const QStringList keys = keysOf(DBGridEh2->model()->columns());
        DBGridEh2->setPagedRows(keys,
            pagesOf(keys, ReportService::salesOrdersKeys(f),
                [this, f](const QVariantList &after, int limit) {
                    return ReportService(m_ctx.main()).salesOrdersPage(f, after, limit);
                }),
            pageSize);
        // Order count and commission are taken from the totals 查询 already fetched, with no further
        // statement.
        DBGridEh2->setTotals(
            { { S("单据编号"), m_totals.rates.orders }, { S("提成"), m_totals.commission.toDouble() } });
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

void Tdangri_yeji::Button2Click()
{
    // The tab shown decides what is exported and the default file name.
    const bool orders = PageControl1->currentIndex() == 1;
    const QString path = FileDialog::getSaveFileName(this, S("导出到EXCEL"),
        QDir::home().filePath(orders ? S("订单统计.xlsx") : S("菜品统计.xlsx")), S("EXCEL文件 (*.xlsx)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    // What the grid lists: the filters of the last query, not whatever is ticked now.
    const SalesFilter f = m_last;
    writeWorkbookAndOpen(this, path, [&](QString *error) {
        ReportService svc(m_ctx.main());
        // A new service is opened inside the callback; writeWorkbookAndOpen receives the error
        // text through `error`.
        return orders ? svc.exportSalesOrders(path, f, error) : svc.exportSalesLines(path, f, error);
    });
}

// ---- item and category summaries

QuantitySummaryWindow::QuantitySummaryWindow(
    AppContext &ctx, const QString &caption, const QString &labelColumn, const QString &chartTitle, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_label(labelColumn)
    , m_chartTitle(chartTitle)
{
    setWindowTitle(caption);
    resize(1100, 650);
    auto *top = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    const QDate today = ctx.clock->now().date();
    // Both period pickers start at the clock's date.
    addPeriodFields(bar, this, today, &dp1, &dp2);
    Button1 = new QPushButton(S("查询"), this);
    bar->addWidget(Button1);
    bar->addStretch();
    top->addLayout(bar);
    auto *split = new QSplitter(this);
    DBGrid1 = new DataGrid(split);
    DBGrid1->setColumns({ GridColumn(labelColumn, labelColumn).wide(140), GridColumn(S("数量"), S("数量")).sum() });
    // The view starts with an empty chart, so the first query has an old chart to replace.
    Chart1 = new QChartView(barChart(chartTitle, {}, labelColumn, S("数量"), Qt::red), split);
    Chart1->setRenderHint(QPainter::Antialiasing);
    split->addWidget(DBGrid1);
    split->addWidget(Chart1);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    split->setSizes({ 300, 800 });
    top->addWidget(split, 1);
    connect(Button1, &QPushButton::clicked, this, &QuantitySummaryWindow::Button1Click);
    // As the default button, Enter in the dialog runs the query.
    Button1->setDefault(true);
}

void QuantitySummaryWindow::Button1Click()
{
    Rows rows;
    try {
        BusyCursor busy;
        ReportService svc(m_ctx.main());
        // The subclass's query() picks the summary; the base only displays what it returns.
        rows = query(svc);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        // On a failed query the grid and chart keep their previous contents.
        return;
    }
    showRows(DBGrid1, { m_label, S("数量") }, rows);
    QChart *chart = barChart(m_chartTitle, rows, m_label, S("数量"), Qt::red);
    // The value on each bar.
    for (QAbstractSeries *s : chart->series()) {
        if (auto *bars = qobject_cast<QAbstractBarSeries *>(s)) {
            bars->setLabelsVisible(true);
            bars->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
            bars->setLabelsFormat(QStringLiteral("@value"));
            for (QBarSet *set : bars->barSets())
                set->setLabelColor(Qt::black);
        }
    }
    // QChartView releases ownership of the previous chart without deleting it when a new one is
    // set, so the old chart is deleted here after the swap.
    QChart *old = Chart1->chart();
    Chart1->setChart(chart);
    delete old;
}

TFxiaoshou_huizong::TFxiaoshou_huizong(AppContext &ctx, QWidget *parent)
    : QuantitySummaryWindow(ctx, S("销售汇总查询"), S("产品名称"), S("销售量图"), parent)
{ }

// The item quantities over dp1..dp2.
Rows TFxiaoshou_huizong::query(ReportService &svc)
{
    return svc.itemSummary(dp1->date(), dp2->date());
}

TFzhonglei_huizong::TFzhonglei_huizong(AppContext &ctx, QWidget *parent)
    : QuantitySummaryWindow(ctx, S("菜品种类销售汇总"), S("菜品种类"), S("销售柱状图"), parent)
{ }

// The category quantities over dp1..dp2.
Rows TFzhonglei_huizong::query(ReportService &svc)
{
    return svc.categorySummary(dp1->date(), dp2->date());
}

// ---- 签单查询

Tqiandan_chaxun::Tqiandan_chaxun(AppContext &ctx, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_ctx(ctx)
{
    setWindowTitle(S("签单查询"));
    // A window of its own, not a dialog: Esc closes it as it closes the dialogs.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    resize(1100, 700);
    auto *top = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    // The date filter and the name filter each apply only while their box is ticked.
    CheckBox1 = checkWith("日期从", this);
    // The pickers keep whatever they showed last; a new window starts at today.
    const QDate today = ctx.clock->now().date();
    dp1 = dateBox(this, today);
    dp2 = dateBox(this, today);
    CheckBox2 = checkWith("客户姓名", this);
    Edit1 = new QLineEdit(this);
    Button1 = new QPushButton(S("查询"), this);
    Button2 = new QPushButton(S("打印"), this);
    bar->addWidget(CheckBox1);
    bar->addWidget(dp1);
    bar->addWidget(new QLabel(S("到"), this));
    bar->addWidget(dp2);
    bar->addWidget(CheckBox2);
    bar->addWidget(Edit1);
    bar->addWidget(Button1);
    bar->addWidget(Button2);
    bar->addStretch();
    top->addLayout(bar);

    using C = GridColumn;
    auto *bills = new QGroupBox(S("全部签单账单"), this);
    auto *bl = new QVBoxLayout(bills);
    DBGridEh1 = new DataGrid(bills);
    DBGridEh1->setColumns({ C(S("单据编号"), S("单据编号")).wide(120), C(S("区域"), S("区域")),
        C(S("小区域"), S("小区域")), C(S("地址"), S("地址")).wide(160), C(S("客户姓名"), S("客户姓名")),
        C(S("购物日期"), S("购物日期")), C(S("时间"), S("时间")), C(S("电话"), S("电话")),
        C(S("份数"), S("份数")).sum(), C(S("应付货款"), S("应付货款")).sum().fixed(2) });
    bl->addWidget(DBGridEh1);
    auto *lines = new QGroupBox(S("账单详细内容"), this);
    auto *ll = new QVBoxLayout(lines);
    DBGridEh2 = new DataGrid(lines);
    DBGridEh2->setColumns({ C(S("产品名称"), S("产品名称")).wide(140), C(S("数量"), S("数量")),
        C(S("单价"), S("单价")).fixed(2), C(S("应付货款"), S("应付货款")).fixed(2) });
    ll->addWidget(DBGridEh2);
    top->addWidget(bills, 3);
    top->addWidget(lines, 2);

    connect(Button1, &QPushButton::clicked, this, &Tqiandan_chaxun::Button1Click);
    Button1->setFocus();
    connect(Button2, &QPushButton::clicked, this, &Tqiandan_chaxun::Button2Click);
    // The lines grid follows the current bill; Button1Click and row clicks both reach loadLines
    // through this signal.
    connect(DBGridEh1, &DataGrid::currentRowChanged, this, &Tqiandan_chaxun::loadLines);
}

void Tqiandan_chaxun::Button1Click()
{
    SignedBillFilter f;
    f.byDate = CheckBox1->isChecked();
    f.from = dp1->date();
    f.to = dp2->date();
    f.byName = CheckBox2->isChecked();
    f.name = Edit1->text();
    Rows rows;
    try {
        BusyCursor busy;
        rows = ReportService(m_ctx.main()).signedBills(f);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    // 配送工 is carried in the rows without being a column, so report() can print it.
    QStringList keys = keysOf(DBGridEh1->model()->columns());
    keys.append(S("配送工"));
    showRows(DBGridEh1, keys, rows);
    // An empty result clears the lines grid directly; otherwise selecting row 0 emits
    // currentRowChanged, which loads that bill's lines.
    if (rows.empty())
        DBGridEh2->setRows({}, {});
    else
        DBGridEh1->setCurrentRow(0);
}

void Tqiandan_chaxun::loadLines(int row)
{
    Rows lines;
    // A negative row means no current bill, so the lines grid is emptied.
    if (row >= 0) {
        try {
            lines = ReportService(m_ctx.main()).orderLines(DBGridEh1->value(row, S("单据编号")).toString());
        } catch (const DbError &e) {
            MessageBox::information(this, e.message());
        }
    }
    showRows(DBGridEh2, keysOf(DBGridEh2->model()->columns()), lines);
}

ListReport Tqiandan_chaxun::report() const
{
    ListReport r;
    r.title = S("签单报表");
    // The pickers' dates, whether or not the date filter is ticked.
    r.caption = S("时间从") + dateText(dp1->date()) + S("至") + dateText(dp2->date());
    r.columns = { S("客户姓名"), S("联系电话"), S("购物日期"), S("应付货款"), S("配送工") };
    r.widths = { 3, 3, 2, 2, 2 };
    // Rows are printed in the order the grid shows them, not the order they were fetched in.
    for (const int row : DBGridEh1->visibleOrder()) {
        // The 联系电话 column is filled from the grid's 电话 values; amounts are printed with two
        // decimals.
        r.rows.push_back({ DBGridEh1->value(row, S("客户姓名")).toString(), DBGridEh1->value(row, S("电话")).toString(),
            DBGridEh1->value(row, S("购物日期")).toString(),
            Money::fromVariant(DBGridEh1->value(row, S("应付货款"))).toString(2),
            DBGridEh1->value(row, S("配送工")).toString() });
    }
    return r;
}

void Tqiandan_chaxun::Button2Click()
{
    // Previews what the bill grid lists now, whatever the filters have been changed to since.
    report().preview(this);
}

} // namespace verdalo
