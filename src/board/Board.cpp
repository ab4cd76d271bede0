/*
 * Builds the order board and keeps it up to date: a filter panel (area, order state, time), three
 * tabs (orders beside the current order's lines, the item list, today's sales chart), a colour
 * legend and today's counters. The 查询 button reads filtered lists through BoardService and stops
 * the refresh from tracking them. The timer's refresh keeps today's lists current: on PostgreSQL
 * through a BoardFeed that reads in the background and answers in feedAnswered, elsewhere through
 * BoardRefresh run in place by shuaxinmain. m_view is bumped whenever the view is replaced, so an
 * answer asked for an older view is dropped. m_opened is false while the order grid's rows are
 * being replaced, so loadLines skips that time, and m_linesOf names the order whose lines are
 * shown.
 */
#include "board/Board.h"

#include "core/BusinessDate.h"
#include "customers/GridRows.h"
#include "orders/TFdingdan_xiugai.h"
#include "printing/ListReport.h"
#include "settings/ShellService.h"
#include "spreadsheet/Spreadsheet.h"
#include "widgets/BarChart.h"
#include "widgets/DataGrid.h"
#include "widgets/DateBox.h"
#include "widgets/Desktop.h"
#include "widgets/FileDialog.h"
#include "widgets/MessageBox.h"

#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

namespace verdalo {
namespace {

// Row colours of the order grid; the legend below shows the same values.
const QColor kOpen(0xA6, 0xCA, 0xF0);
const QColor kPaid(0xC0, 0xDC, 0xC0);
const QColor kDispatched(0xFF, 0x95, 0x95);
const QColor kDone(0xFF, 0xFF, 0xAA);
// Signed for: settled without money taken, so a rider must neither collect it nor take it for paid.
const QColor kSigned(0xDC, 0xC8, 0xF0);
const QColor kSignedDispatched(0xE6, 0xDC, 0xC8);

// A string is true only as "1" or "true" (so "0" or "是" are false); every other type goes through
// QVariant::toBool, e.g. int 1 is true.
bool truthy(const QVariant &v)
{
    if (v.typeId() == QMetaType::QString)
        return v.toString() == QLatin1String("1") || v.toString() == QLatin1String("true");
    return v.toBool();
}

// Turns a cell into text for export and printing: the two flags become 是/否, doubles go through
// shortDecimal, and anything else becomes plain text.
QString cellText(const QVariant &v, const QString &key)
{
    if (key == QStringLiteral("交款完毕") || key == QStringLiteral("发货完毕"))
        return truthy(v) ? QStringLiteral("是") : QStringLiteral("否");
    if (v.typeId() == QMetaType::Double)
        return shortDecimal(v.toDouble());
    return v.toString();
}

QGroupBox *group(const char *title, QWidget *parent)
{
    return new QGroupBox(QString::fromUtf8(title), parent);
}

// The filter panel's rows sit close together, so that the panel fits a 1280×800 screen beside the board.
QGridLayout *tightGrid(QWidget *box)
{
    auto *g = new QGridLayout(box);
    g->setContentsMargins(6, 4, 6, 4);
    g->setVerticalSpacing(2);
    return g;
}

} // namespace

Board::Board(AppContext &ctx, QWidget *parent)
    : QWidget(parent)
    , m_ctx(ctx)
{
    // Filter panel.
    auto *panel = new QWidget(this);
    // Fixed width; the grids take all the remaining room.
    panel->setFixedWidth(200);
    auto *pl = new QVBoxLayout(panel);
    pl->setContentsMargins(0, 0, 0, 0);
    auto *area = group("区域信息", panel);
    rb1 = new QRadioButton(QStringLiteral("所有区域"), area);
    rb2 = new QRadioButton(QStringLiteral("指定门店"), area);
    ComboBox1 = new QComboBox(area);
    auto *al = tightGrid(area);
    al->addWidget(rb1, 0, 0);
    al->addWidget(rb2, 0, 1);
    al->addWidget(ComboBox1, 1, 0, 1, 2);
    // Start state: all areas, every order state, today's business only.
    rb1->setChecked(true);
    auto *state = group("物流状态", panel);
    rb3 = new QRadioButton(QStringLiteral("全部"), state);
    rb4 = new QRadioButton(QStringLiteral("未发货并且未交款"), state);
    rb6 = new QRadioButton(QStringLiteral("已发货未收款"), state);
    rb7 = new QRadioButton(QStringLiteral("已发货已收款"), state);
    rb5 = new QRadioButton(QStringLiteral("未发货已收款"), state);
    auto *sl = tightGrid(state);
    int stateRow = 0;
    // Laid out in the order rb3, rb4, rb6, rb7, rb5, which differs from the order the buttons were
    // made in.
    for (QRadioButton *b : { rb3, rb4, rb6, rb7, rb5 })
        sl->addWidget(b, stateRow++, 0);
    rb3->setChecked(true);
    auto *time = group("时间设置", panel);
    rb8 = new QRadioButton(QStringLiteral("今日业务"), time);
    rb9 = new QRadioButton(QStringLiteral("任意时间段业务从"), time);
    // Both dates stay disabled while 今日业务 is chosen; the toggled connection further down keeps
    // them in step with it.
    dp1 = dateBox(time);
    dp2 = dateBox(time);
    dp1->setEnabled(false);
    dp2->setEnabled(false);
    auto *tl = tightGrid(time);
    tl->addWidget(rb8, 0, 0, 1, 2);
    tl->addWidget(rb9, 1, 0, 1, 2);
    tl->addWidget(dp1, 2, 1);
    tl->addWidget(new QLabel(QStringLiteral("到"), time), 3, 0, Qt::AlignRight);
    tl->addWidget(dp2, 3, 1);
    tl->setColumnStretch(1, 1);
    rb8->setChecked(true);
    // Each box's radio buttons get their own group, so a choice in one box never clears another
    // box's.
    auto *groupArea = new QButtonGroup(this);
    groupArea->addButton(rb1);
    groupArea->addButton(rb2);
    auto *groupState = new QButtonGroup(this);
    for (QRadioButton *b : { rb3, rb4, rb5, rb6, rb7 })
        groupState->addButton(b);
    auto *groupTime = new QButtonGroup(this);
    groupTime->addButton(rb8);
    groupTime->addButton(rb9);
    auto *queryButton = new QPushButton(QStringLiteral("查询"), panel);
    queryButton->setObjectName(QStringLiteral("Button1"));
    colours = new QCheckBox(QStringLiteral("需要颜色显示"), panel);
    ComboBox2 = new QComboBox(panel);
    ComboBox2->addItems({ QStringLiteral("按菜品"), QStringLiteral("按订单") });
    auto *exportButton = new QPushButton(QStringLiteral("导出到EXCEL"), panel);
    auto *printButton = new QPushButton(QStringLiteral("成批打印"), panel);
    pl->addWidget(area);
    pl->addWidget(state);
    pl->addWidget(time);
    auto *actions = new QGridLayout;
    actions->setVerticalSpacing(4);
    actions->addWidget(queryButton, 0, 0);
    actions->addWidget(printButton, 0, 1);
    actions->addWidget(colours, 1, 0, 1, 2);
    actions->addWidget(ComboBox2, 2, 0);
    actions->addWidget(exportButton, 2, 1);
    pl->addLayout(actions);
    pl->addStretch();

    // Pages.
    PageControl1 = new QTabWidget(this);
    auto *byOrder = new QSplitter(Qt::Horizontal);
    auto *all = group("全部订单", byOrder);
    DBGridEh3 = new DataGrid(all);
    // Only the order grid allows several rows to be selected.
    DBGridEh3->setMultiSelection(true);
    DBGridEh3->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    using C = GridColumn;
    // The first argument is the row key and the second the header title, e.g. key 小区域 shows as
    // 所属门店; batchPrint and setCustomerInfoVisible use the keys.
    DBGridEh3->setColumns({
        C(QStringLiteral("单据编号"), QStringLiteral("单据编号")).text(QStringLiteral("总订单数：")).wide(110),
        C(QStringLiteral("时间"), QStringLiteral("订货时间")).count({}, QStringLiteral("张")).wide(70),
        C(QStringLiteral("客户姓名"), QStringLiteral("客户姓名")).wide(80),
        // The amount beside the customer: on a screen 1280 or 1366 wide it must show without scrolling.
        C(QStringLiteral("应付货款"), QStringLiteral("应付货款")).sum().fixed(2).wide(80),
        C(QStringLiteral("手工编码"), QStringLiteral("会员卡号")).wide(70),
        C(QStringLiteral("电话"), QStringLiteral("电话")).wide(100),
        C(QStringLiteral("区域"), QStringLiteral("区域")).wide(60),
        C(QStringLiteral("小区域"), QStringLiteral("所属门店")).wide(70),
        C(QStringLiteral("地址"), QStringLiteral("地址")).wide(160),
        C(QStringLiteral("配送工"), QStringLiteral("配送工")).wide(60),
        C(QStringLiteral("送餐时间"), QStringLiteral("送货时间")).wide(70),
        C(QStringLiteral("发货备注"), QStringLiteral("发货备注")).wide(100),
        C(QStringLiteral("提成"), QStringLiteral("提成")).sum().fixed(2).wide(60),
    });
    (new QVBoxLayout(all))->addWidget(DBGridEh3);
    auto *lines = group("订单详细内容", byOrder);
    DBGridEh1 = new DataGrid(lines);
    DBGridEh1->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridEh1->setColumns({
        C(QStringLiteral("产品名称"), QStringLiteral("产品名称")).text(QStringLiteral("应收合计：")).wide(110),
        C(QStringLiteral("数量"), QStringLiteral("数量")).wide(50),
        C(QStringLiteral("单价"), QStringLiteral("单价")).fixed(2).wide(60),
        C(QStringLiteral("应付货款"), QStringLiteral("应付货款")).sum().fixed(2).wide(70),
    });
    (new QVBoxLayout(lines))->addWidget(DBGridEh1);
    byOrder->addWidget(all);
    byOrder->addWidget(lines);
    // The lines side keeps at least 330 pixels and the two sides share new room 3 to 1.
    lines->setMinimumWidth(330);
    byOrder->setStretchFactor(0, 3);
    byOrder->setStretchFactor(1, 1);
    PageControl1->addTab(byOrder, QStringLiteral("按订单显示"));

    DBGridEh2 = new DataGrid;
    DBGridEh2->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridEh2->setColumns({
        C(QStringLiteral("单据编号"), QStringLiteral("单据编号")).wide(110),
        C(QStringLiteral("时间"), QStringLiteral("订货时间")).wide(70),
        C(QStringLiteral("客户编号"), QStringLiteral("客户编号")).wide(60),
        C(QStringLiteral("手工编码"), QStringLiteral("会员卡号")).wide(70),
        C(QStringLiteral("客户姓名"), QStringLiteral("客户姓名")).wide(80),
        C(QStringLiteral("产品名称"), QStringLiteral("产品名称")).wide(100),
        C(QStringLiteral("数量"), QStringLiteral("数量")).wide(50),
        C(QStringLiteral("单价"), QStringLiteral("单价")).fixed(2).wide(60),
        C(QStringLiteral("应付货款"), QStringLiteral("应付货款")).sum().fixed(2).wide(80),
        C(QStringLiteral("送餐日期"), QStringLiteral("送货日期")).wide(90),
        C(QStringLiteral("送餐时间"), QStringLiteral("送货时间")).wide(70),
        C(QStringLiteral("配送工"), QStringLiteral("配送工")).wide(60),
        C(QStringLiteral("区域"), QStringLiteral("区域")).wide(60),
        C(QStringLiteral("地址"), QStringLiteral("地址")).wide(160),
        C(QStringLiteral("电话"), QStringLiteral("电话")).wide(100),
        C(QStringLiteral("发货备注"), QStringLiteral("发货备注")).wide(100),
    });
    PageControl1->addTab(DBGridEh2, QStringLiteral("按菜品显示"));
    // Built on both lists, so a refresh updates orders and items together.
    m_refresh = BoardRefresh(DBGridEh3, DBGridEh2);
    m_chart = new QWidget;
    // The chart page has only an empty layout here; drawChart fills it each time the page is
    // opened.
    new QVBoxLayout(m_chart);
    PageControl1->addTab(m_chart, QStringLiteral("今日销售树状图"));

    // Legend.
    auto *legend = new QHBoxLayout;
    // Same captions and colours as rowColor below; a change of colour must be made in both.
    const std::pair<const char *, QColor> entries[]
        = { { "未发货并且未交款：", kOpen }, { "未发货，已收款：", kPaid }, { "已发货未交款：", kDispatched },
              { "已交款已发货：", kDone }, { "签单未发货：", kSigned }, { "签单已发货：", kSignedDispatched } };
    for (const auto &[text, colour] : entries) {
        legend->addWidget(new QLabel(QString::fromUtf8(text), this));
        auto *swatch = new QLabel(this);
        swatch->setFixedSize(40, 14);
        swatch->setStyleSheet(QStringLiteral("background:%1; border:1px solid #888;").arg(colour.name()));
        legend->addWidget(swatch);
        legend->addSpacing(12);
    }
    legend->addStretch();

    // Today's counters.
    auto *countersBox = new QGroupBox(QStringLiteral("今日统计"), this);
    counters = countersBox;
    auto *cl = new QHBoxLayout(countersBox);
    const char *titles[] = { "今日订单：", "今日送单：", "今日收款：", "未送订单：", "今日签单：" };
    // Five counters; showCounters fills them by the same index (0 orders, 1 dispatched, 2
    // collected, 3 not dispatched, 4 signed).
    for (int i = 0; i < 5; ++i) {
        cl->addWidget(new QLabel(QString::fromUtf8(titles[i]), counters));
        counterLabels[i] = new QLabel(counters);
        counterLabels[i]->setMinimumWidth(60);
        counterLabels[i]->setStyleSheet(QStringLiteral("color:#1f5f99; font-weight:bold;"));
        cl->addWidget(counterLabels[i]);
    }
    auto *manual = new QPushButton(QStringLiteral("手工刷新"), counters);
    manual->setObjectName(QStringLiteral("Button10"));
    cl->addWidget(manual);

    auto *centre = new QVBoxLayout;
    centre->addWidget(PageControl1, 1);
    centre->addLayout(legend);
    centre->addWidget(countersBox);
    auto *l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(panel);
    l->addLayout(centre, 1);

    // An invalid QColor leaves the row's normal colour, so unticking the box clears the colours.
    // Signed bills are checked only when paid, e.g. paid, sent, 签单 gives kSignedDispatched, while
    // paid, not sent, cash gives kPaid.
    DBGridEh3->model()->rowColor = [this](int row) {
        if (!colours->isChecked())
            return QColor();
        const bool paid = truthy(DBGridEh3->value(row, QStringLiteral("交款完毕")));
        const bool sent = truthy(DBGridEh3->value(row, QStringLiteral("发货完毕")));
        if (paid && DBGridEh3->value(row, QStringLiteral("收款方式")).toString() == QStringLiteral("签单"))
            return sent ? kSignedDispatched : kSigned;
        return sent ? (paid ? kDone : kDispatched) : (paid ? kPaid : kOpen);
    };
    // Selected rows keep black text over their selection colour.
    DBGridEh3->view()->setStyleSheet(QStringLiteral("QTableView { selection-color: black; }"));

    connect(rb8, &QRadioButton::toggled, this, [this](bool today) {
        dp1->setEnabled(!today);
        dp2->setEnabled(!today);
    });
    connect(queryButton, &QPushButton::clicked, this, &Board::Button1Click);
    connect(manual, &QPushButton::clicked, this, &Board::Button10Click);
    connect(colours, &QCheckBox::clicked, this, &Board::colourToggled);
    connect(exportButton, &QPushButton::clicked, this, &Board::exportToSpreadsheet);
    connect(printButton, &QPushButton::clicked, this, &Board::batchPrint);
    connect(DBGridEh3, &DataGrid::currentRowChanged, this, &Board::loadLines);
    // The pressed order's number is kept, so showCurrentLines can select it again after a whole
    // reload.
    connect(DBGridEh3->view(), &QTableView::pressed, this, [this](const QModelIndex &) {
        const int row = DBGridEh3->currentRow();
        if (row >= 0)
            m_remembered = DBGridEh3->value(row, QStringLiteral("单据编号")).toString();
    });
    connect(DBGridEh3->view(), &QTableView::doubleClicked, this, [this] { doubleClicked(DBGridEh3->currentRow()); });
    // Page 2 is the chart, read again from the database each time the page is chosen.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == 2)
            drawChart();
    });
}

QDate Board::businessDay() const
{
    // The business day comes from the clock and the 营业延长时间 setting, so it can differ from the
    // calendar date near midnight.
    return businessDate(m_ctx.clock->now(), m_ctx.session.settings.value(QStringLiteral("营业延长时间")));
}

void Board::prepare(const QStringList &branches)
{
    // The date pickers start at the calendar date, not at the business day.
    const QDate today = m_ctx.clock->now().date();
    dp1->setDate(today);
    dp2->setDate(today);
    setBranchList(branches);
    try {
        // When the preference cannot be read, the box keeps its current state.
        colours->setChecked(ShellService(m_ctx.main(), m_ctx.local()).wantsColours());
    } catch (const DbError &) { }
}

void Board::setBranchList(const QStringList &branches)
{
    ComboBox1->clear();
    ComboBox1->addItems(branches);
    // Index -1 leaves no branch chosen after each new list.
    ComboBox1->setCurrentIndex(-1);
}

void Board::fixToBranch(const QString &branch)
{
    rb2->setChecked(true);
    // All three area controls are then disabled, so the operator cannot move the board off this
    // branch.
    ComboBox1->setCurrentText(branch);
    const int i = ComboBox1->findText(branch);
    if (i >= 0)
        ComboBox1->setCurrentIndex(i);
    for (QWidget *w : std::initializer_list<QWidget *> { rb1, rb2, ComboBox1 })
        w->setEnabled(false);
}

void Board::setCustomerInfoVisible(bool visible, bool fromOperatorWindow)
{
    // All four customer columns of the order list follow visible.
    for (const char *key : { "客户姓名", "手工编码", "电话", "地址" })
        DBGridEh3->setColumnHidden(QString::fromUtf8(key), !visible);
    if (!visible) {
        for (const char *key : { "客户姓名", "地址", "电话" })
            DBGridEh2->setColumnHidden(QString::fromUtf8(key), true);
    } else if (fromOperatorWindow) {
        // The operator window brings back the name only; address and phone stay as they were.
        DBGridEh2->setColumnHidden(QStringLiteral("客户姓名"), false);
    }
}

OrderStatus Board::status() const
{
    // rb3 (全部) and any state not listed here give All.
    if (rb4->isChecked())
        return OrderStatus::Open;
    if (rb5->isChecked())
        return OrderStatus::PaidNotDispatched;
    if (rb6->isChecked())
        return OrderStatus::DispatchedNotPaid;
    if (rb7->isChecked())
        return OrderStatus::Done;
    return OrderStatus::All;
}

BoardFilter Board::filter() const
{
    BoardFilter f;
    f.today = rb8->isChecked();
    f.from = dp1->date();
    f.to = dp2->date();
    f.oneBranch = rb2->isChecked();
    f.branch = ComboBox1->currentText();
    f.status = status();
    return f;
}

bool Board::checkConnection()
{
    // The refresh timer keeps ticking while the question is open (its box runs an event loop): those ticks wait
    // for the operator's answer instead of stacking more questions.
    if (m_askingReconnect)
        return false;
    // A live connection returns at once, without a question.
    if (m_ctx.main().isAlive())
        return true;
    m_askingReconnect = true;
    // The flag is set only while the box is open and is cleared before the answer is acted on.
    const bool reconnect = MessageBox::confirm(this, QStringLiteral("连接已经断开，要重新连接吗吗？"));
    m_askingReconnect = false;
    if (!reconnect)
        return false;
    QString error;
    if (!m_ctx.main().reconnect(&error)) {
        // An empty error falls back to the generic "reconnect failed" text.
        MessageBox::information(this, error.isEmpty() ? QStringLiteral("重新连接失败") : error);
        return false;
    }
    return true;
}

void Board::showOrders(const Rows &rows)
{
    // While the rows are replaced, currentRowChanged must not read lines for each passing row;
    // loadLines checks this flag.
    m_opened = false;
    showRows(DBGridEh3, rows);
    m_opened = true;
}

void Board::showItems(const Rows &rows)
{
    showRows(DBGridEh2, rows);
}

// The timer's refresh: it keeps the area and state filters but always shows today, whatever the
// time box says.
bool Board::shuaxinmain()
{
    if (!checkConnection())
        return false;
    try {
        const QDate day = businessDay();
        BoardFilter f = filter();
        f.today = true;
        m_opened = false;
        // The outcome says whether the lists were read whole (reloaded) and which order numbers
        // changed.
        const BoardRefresh::Outcome outcome
            = m_refresh.run(m_ctx.main(), f, day, m_ctx.session.settings.commissionMode);
        m_opened = true;
        // The filter is kept so an item export reads the same list that is shown.
        m_lastFilter = f;
        m_lastWithFilters = false;
        // Today's counters follow the board: read again whenever the refresh found something changed.
        if (outcome.reloaded || !outcome.numbers.isEmpty())
            showCounters();
        showCurrentLines(outcome);
    } catch (const DbError &e) {
        // On failure the refresh forgets what it showed, so the next run reads whole, and ++m_view
        // drops any feed answer already on its way.
        m_opened = true;
        m_refresh.forget();
        ++m_view;
        MessageBox::information(this, e.message());
        return false;
    }
    return true;
}

void Board::showCurrentLines(const BoardRefresh::Outcome &outcome)
{
    // After a whole reload the order the operator last pressed is selected again.
    if (outcome.reloaded && !m_remembered.isEmpty())
        DBGridEh3->selectWhere(QStringLiteral("单据编号"), m_remembered);
    // The current row's lines are read again when its order was among the changed ones or the row now shows
    // another order (its own was removed).
    const int row = DBGridEh3->currentRow();
    const QString current = row >= 0 ? DBGridEh3->value(row, QStringLiteral("单据编号")).toString() : QString();
    // E.g. with order A current and its lines shown (m_linesOf is A), a refresh that changed only
    // B reads nothing; one that changed A reads A's lines again.
    if (current != m_linesOf || outcome.numbers.contains(current))
        loadLines(row);
}

void Board::showChanges()
{
    // On PostgreSQL a saved order is shown through the feed like a timer tick; on other databases
    // by a refresh in place.
    if (m_ctx.main().isPostgres())
        feedTick();
    else
        shuaxinmain();
}

void Board::Button1Click()
{
    if (!checkConnection())
        return;
    try {
        BoardService svc(m_ctx.main());
        const QDate day = businessDay();
        const BoardFilter f = filter();
        // The board now shows a query the refresh did not make: forgetting makes the next refresh
        // whole, and ++m_view drops a feed answer still on its way.
        m_refresh.forget();
        ++m_view;
        // The final true marks the read as filtered, matching m_lastWithFilters below.
        showOrders(svc.orderList(f, day, m_ctx.session.settings.commissionMode, true));
        showItems(svc.itemList(f, day, true));
        m_lastFilter = f;
        m_lastWithFilters = true;
        // Clears the lines of the order that was current before the query.
        DBGridEh1->setRows({}, {});
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

void Board::showCounters()
{
    // The counters follow the branch only while 指定门店 is chosen; an empty branch counts all of
    // them.
    const QString branch = rb2->isChecked() ? ComboBox1->currentText() : QString();
    showCounters(BoardService(m_ctx.main()).counters(businessDay(), branch));
}

void Board::showCounters(const TodayCounters &c)
{
    counterLabels[0]->setText(BoardService::countersText(c.orders, "份"));
    counterLabels[1]->setText(BoardService::countersText(c.dispatched, "份"));
    // The collected sum is shown as its plain number followed by 元.
    counterLabels[2]->setText(QString::number(c.collected) + QStringLiteral("  元"));
    counterLabels[3]->setText(BoardService::countersText(c.notDispatched, "份"));
    counterLabels[4]->setText(BoardService::countersText(c.credit, "张"));
}

void Board::Button10Click()
{
    try {
        // Reads the counters from the database; a DbError is shown to the operator.
        showCounters();
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

Board::~Board() = default;

int Board::feedReads() const
{
    // Zero until the first feed tick has created the feed.
    return m_feed ? m_feed->reads() : 0;
}

void Board::feedTick()
{
    // The feed is made on the first tick and reads through its own connection from openMainAgain.
    if (!m_feed) {
        DataModule &data = m_ctx.data;
        m_feed = std::make_unique<BoardFeed>(
            [&data] { return data.openMainAgain(); }, this, [this](BoardRead read) { feedAnswered(std::move(read)); });
        // From now on the lines of the current order come through the feed too.
        m_feed->setLinesAnswer([this](const QString &number, const Rows &lines, const QString &error) {
            if (number != m_linesOf)
                return; // another order is current by now
            // After a failed read m_linesOf is cleared, so the next showCurrentLines sees a
            // different order and asks again.
            if (!error.isEmpty()) {
                m_linesOf.clear();
                return;
            }
            showRows(DBGridEh1, lines);
        });
    }
    // One read at a time; a tick while a read is out is skipped.
    if (m_feed->busy())
        return;
    BoardFeed::Request r;
    r.filter = filter();
    r.filter.today = true;
    r.day = businessDay();
    r.commissionMode = m_ctx.session.settings.commissionMode;
    // A whole read is asked for when the refresh does not already show this filter and commission
    // mode.
    r.whole = !m_refresh.shows(r.filter, r.commissionMode);
    // A branch workstation passes its branch for the change signal; head office passes none.
    r.branchSignal = m_ctx.session.isHeadOffice() ? QString() : m_ctx.session.branch;
    r.counterBranch = rb2->isChecked() ? ComboBox1->currentText() : QString();
    // Remembered with the request, so feedAnswered can tell whether the view changed meanwhile.
    m_feedAskedView = m_view;
    m_feed->request(r);
}

void Board::feedAnswered(BoardRead read)
{
    if (!read.error.isEmpty()) {
        // Once per outage: the feed makes its connection again by itself and the board follows when it is back.
        if (!m_feedFailing) {
            m_feedFailing = true;
            MessageBox::information(this, read.error);
        }
        return;
    }
    m_feedFailing = false;
    // The board was switched to a query (or another view) while the read was on its way: the next read is whole.
    if (m_feedAskedView != m_view)
        return;
    BoardFilter f = filter();
    f.today = true;
    const std::optional<TodayCounters> counters = read.counters;
    // When the refresh cannot merge the read, nothing else is updated.
    bool merged = true;
    m_opened = false;
    const BoardRefresh::Outcome outcome
        = m_refresh.apply(std::move(read), f, m_ctx.session.settings.commissionMode, &merged);
    m_opened = true;
    if (!merged)
        return;
    m_lastFilter = f;
    m_lastWithFilters = false;
    if (counters)
        showCounters(*counters);
    // A database error while reading the current lines is ignored here; the next tick tries again.
    try {
        showCurrentLines(outcome);
    } catch (const DbError &) { }
}

void Board::timerTick()
{
    // On PostgreSQL every workstation, head office or branch, refreshes through the feed.
    if (m_ctx.main().isPostgres()) {
        feedTick();
        return;
    }
    const Session &s = m_ctx.session;
    if (s.isHeadOffice()) {
        shuaxinmain();
        return;
    }
    try {
        // A branch refreshes only when its change signal was waiting; consumeBranchSignal takes
        // it, so each signal causes one refresh.
        if (BoardService(m_ctx.main()).consumeBranchSignal(s.branch))
            shuaxinmain();
    } catch (const DbError &) {
        // The next tick tries again; the refresh itself offers the reconnect.
    }
}

void Board::loadLines(int row)
{
    // Skipped while the order grid's rows are being replaced.
    if (!m_opened)
        return;
    Rows lines;
    bool recording = false;
    // Cleared first, so after a failed read no order counts as shown and the next refresh tries
    // again.
    m_linesOf.clear();
    if (row >= 0) {
        const QString number = DBGridEh3->value(row, QStringLiteral("单据编号")).toString();
        recording = !DBGridEh3->value(row, QStringLiteral("录音文件")).toString().isEmpty();
        // With a feed the lines arrive later through setLinesAnswer; the lines grid keeps its old
        // rows until then.
        if (m_feed) {
            // On the server the lines are read by the board's feed and shown when they come.
            m_linesOf = number;
            m_feed->readLines(number);
            emit recordingAvailable(recording);
            return;
        }
        try {
            lines = BoardService(m_ctx.main()).orderLines(number);
            m_linesOf = number;
        } catch (const DbError &e) {
            MessageBox::information(this, e.message());
        }
    }
    // Empty lines when no row is current or the read failed.
    showRows(DBGridEh1, lines);
    emit recordingAvailable(recording);
}

void Board::doubleClicked(int row)
{
    // Only an order grid with rows and a current row opens the order form.
    if (DBGridEh3->rowCount() == 0 || row < 0) {
        MessageBox::information(this, QStringLiteral("请选择一个订单"));
        return;
    }
    // The form reads the order's state itself (the board may be older than the last dispatch) and opens read
    // only, with the dispatched message, when it can no longer be changed.
    TFdingdan_xiugai form(m_ctx, this);
    if (!form.openOrder(DBGridEh3->value(row, QStringLiteral("单据编号")).toString()))
        return;
    // The board is refreshed only when the form was accepted.
    if (form.exec() == QDialog::Accepted)
        shuaxinmain();
}

void Board::colourToggled(bool on)
{
    try {
        ShellService(m_ctx.main(), m_ctx.local()).setColours(on);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    // The query runs again after the choice is saved, which also repaints the rows with or without
    // colours.
    Button1Click();
}

void Board::drawChart()
{
    Rows rows;
    try {
        rows = BoardService(m_ctx.main()).salesChart(m_ctx.clock->now().date());
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    QChart *chart
        = barChart(QStringLiteral("销售柱状图"), rows, QStringLiteral("产品名称"), QStringLiteral("数量"), Qt::red);
    QLayout *l = m_chart->layout();
    // Removes and deletes the previous chart view before the new one is added.
    while (QLayoutItem *item = l->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto *view = new QChartView(chart, m_chart);
    view->setRenderHint(QPainter::Antialiasing);
    l->addWidget(view);
}

void Board::exportToSpreadsheet()
{
    // The combo's text picks the grid: 按订单 exports the order list, anything else the item list.
    const bool byOrder = ComboBox2->currentText() == QStringLiteral("按订单");
    DataGrid *grid = byOrder ? DBGridEh3 : DBGridEh2;
    const QString path = FileDialog::getSaveFileName(this, QStringLiteral("导出到EXCEL"),
        QDir::home().filePath(byOrder ? QStringLiteral("订单统计.xlsx") : QStringLiteral("菜品统计.xlsx")),
        QStringLiteral("EXCEL文件 (*.xlsx)"));
    if (path.isEmpty())
        return;
    // Every column of the list; the board's titles where it has them. The item list leaves out the last column.
    GridModel full;
    if (!byOrder) {
        try {
            // The item list is read again with the last filter and the flag of how it was read,
            // with the extra true argument, rather than taken from the grid on screen.
            const Rows rows = BoardService(m_ctx.main()).itemList(m_lastFilter, businessDay(), m_lastWithFilters, true);
            std::vector<QVariantList> values;
            values.reserve(rows.size());
            for (const Row &r : rows)
                values.push_back(r.values());
            full.setColumns(DBGridEh2->model()->columns());
            // The column keys come from the first row; an empty result gives a model with no
            // columns.
            full.setRows(rows.empty() ? QStringList() : rows.front().columns(), std::move(values));
        } catch (const DbError &e) {
            MessageBox::information(this, e.message());
            return;
        }
    }
    const GridModel *model = byOrder ? grid->model() : &full;
    QString error;
    XlsxWriter out;
    if (!out.open(path, byOrder ? QStringLiteral("订单统计") : QStringLiteral("菜品统计"), &error)) {
        MessageBox::information(this, QStringLiteral("导出失败！！"), error);
        return;
    }
    QStringList names = model->keys();
    if (!byOrder && !names.isEmpty())
        names.removeLast();
    QStringList header;
    for (const QString &k : names) {
        QString title = k;
        // Keys with no grid column keep the key itself as their header; for a key with several
        // columns the last match gives the title.
        for (const GridColumn &c : model->columns()) {
            if (c.key == k)
                title = c.title;
        }
        header.append(title);
    }
    out.addRow(header);
    // The order export follows the grid's visible row order; the item export writes every row in
    // the order it was read.
    const std::vector<int> order = byOrder ? grid->visibleOrder() : [&full] {
        std::vector<int> all(static_cast<size_t>(full.rowCountAll()));
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = static_cast<int>(i);
        return all;
    }();
    for (const int row : order) {
        QStringList cells;
        for (const QString &k : names)
            cells.append(cellText(model->value(row, k), k));
        out.addRow(cells);
    }
    if (!out.close(&error)) {
        MessageBox::information(this, QStringLiteral("导出失败！！"), error);
        return;
    }
    // The written file is opened in its default program.
    Desktop::open(path);
}

void Board::batchPrint()
{
    const int page = PageControl1->currentIndex();
    // The chart page has no list to print.
    if (page == 2)
        return;
    ListReport report;
    // "Today" prints the calendar date, not the business day used by the lists.
    report.caption = rb8->isChecked()
        ? QStringLiteral("查询时间：") + dateText(m_ctx.clock->now().date())
        : QStringLiteral("查询时间从：") + dateText(dp1->date()) + QStringLiteral("到") + dateText(dp2->date());
    DataGrid *grid = page == 0 ? DBGridEh3 : DBGridEh2;
    QStringList keys;
    if (page == 0) {
        report.title = QStringLiteral("订单配送信息");
        report.columns = { QStringLiteral("单据编号"), QStringLiteral("客户姓名"), QStringLiteral("客户电话"),
            QStringLiteral("所属门店"), QStringLiteral("应收款"), QStringLiteral("会员卡号") };
        // Relative column widths, one for each report column above.
        report.widths = { 3, 2, 3, 2, 2, 2 };
        keys = { QStringLiteral("单据编号"), QStringLiteral("客户姓名"), QStringLiteral("电话"),
            QStringLiteral("小区域"), QStringLiteral("应付货款"), QStringLiteral("手工编码") };
    } else {
        report.title = QStringLiteral("菜品配送信息");
        report.columns = { QStringLiteral("单据编号"), QStringLiteral("客户姓名"), QStringLiteral("客户电话"),
            QStringLiteral("订货数量"), QStringLiteral("应收款"), QStringLiteral("送餐地址"),
            QStringLiteral("菜品名称") };
        report.widths = { 3, 2, 3, 1, 2, 4, 2 };
        keys = { QStringLiteral("单据编号"), QStringLiteral("客户姓名"), QStringLiteral("电话"), QStringLiteral("数量"),
            QStringLiteral("应付货款"), QStringLiteral("地址"), QStringLiteral("产品名称") };
    }
    // Rows are printed in the grid's visible order.
    for (const int row : grid->visibleOrder()) {
        QStringList cells;
        for (const QString &k : keys)
            cells.append(cellText(grid->value(row, k), k));
        report.rows.push_back(cells);
    }
    report.preview(this);
}

} // namespace verdalo
