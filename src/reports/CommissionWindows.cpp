/*
 * Builds two separate windows for the delivery workers' commission. Tchaxun reads the commission
 * mode from the session settings each time it needs it and keeps one grid per mode on a stacked
 * widget. Its button asks ReportService for the chosen period and fills the grid of the current
 * mode. Activating a row opens a Tticheng_mingxi for that worker, which loads the worker's lines
 * and trip count once, in its constructor, and shows them in a single grid.
 */
#include "reports/CommissionWindows.h"

#include "core/BusinessDate.h"
#include "core/TextHelpers.h"
#include "customers/GridRows.h"
#include "widgets/DataGrid.h"
#include "widgets/DateBox.h"
#include "widgets/MessageBox.h"

#include <QApplication>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace verdalo {
Tchaxun::Tchaxun(AppContext &ctx, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_ctx(ctx)
{
    setWindowTitle(S("查询"));
    // A window of its own, not a dialog: Esc closes it as it closes the dialogs.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    resize(700, 520);
    auto *top = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    const QDate today = ctx.clock->now().date();
    addPeriodFields(bar, this, today, &dp1, &dp2);
    Button1 = new QPushButton(S("查询"), this);
    bar->addWidget(Button1);
    bar->addStretch();
    top->addLayout(bar);

    using C = GridColumn;
    pages = new QStackedWidget(this);
    DBGridEh1 = new DataGrid(pages);
    DBGridEh1->setColumns({ C(S("配送工"), S("配送工")).count(S("共"), S("人")).wide(140),
        C(S("总数量"), S("总数量")).sum(), C(S("总提成"), S("总提成")).sum().fixed(2) });
    DBGridEh2 = new DataGrid(pages);
    // The per-trip grid reads the fields cc and dd, the column names the per-trip rows are built
    // with; the keys passed in Button1Click must name the same fields.
    DBGridEh2->setColumns({ C(QStringLiteral("配送工"), S("配送工")).count(S("共"), S("人")).wide(140),
        C(QStringLiteral("cc"), S("次数")).sum().fixed(0), C(QStringLiteral("dd"), S("提成总金额")).sum().fixed(2) });
    pages->addWidget(DBGridEh1);
    pages->addWidget(DBGridEh2);
    // A mode of None falls to the per-item grid, which then stays empty because the query is never
    // run.
    pages->setCurrentWidget(mode() == CommissionMode::PerTrip ? DBGridEh2 : DBGridEh1);
    top->addWidget(pages, 1);
    Label1 = new QLabel(S("双击配送工可进入详细资料"), this);
    top->addWidget(Label1);

    connect(Button1, &QPushButton::clicked, this, &Tchaxun::Button1Click);
    // The dates start at today: Enter or Space on the button runs the query at once.
    Button1->setFocus();
    for (DataGrid *g : { DBGridEh1, DBGridEh2 })
        connect(g, &DataGrid::rowActivated, this, [this](int row) { openDetail(row); });
}

CommissionMode Tchaxun::mode() const
{
    return commissionModeOf(m_ctx.session.settings.commissionMode);
}

DataGrid *Tchaxun::grid() const
{
    return mode() == CommissionMode::PerTrip ? DBGridEh2 : DBGridEh1;
}

void Tchaxun::Button1Click()
{
    const CommissionMode m = mode();
    // Another mode may have been chosen in the settings since the window opened.
    pages->setCurrentWidget(grid());
    // With no commission mode the grid is switched but not refilled, so it keeps whatever rows it
    // last showed.
    if (m == CommissionMode::None)
        return;
    Rows rows;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        rows = ReportService(m_ctx.main())
                   .commission(m, dp1->date(), dp2->date(), m_ctx.session.settings.commissionPerOrder);
        QApplication::restoreOverrideCursor();
    } catch (const DbError &e) {
        // The cursor is restored before the message box opens, so the box does not appear under a
        // wait cursor.
        QApplication::restoreOverrideCursor();
        MessageBox::information(this, e.message());
        return;
    }
    // The keys must follow the grid picked by grid() for the same mode, or showRows fills fields
    // the columns do not read.
    const QStringList keys = m == CommissionMode::PerTrip
        ? QStringList { QStringLiteral("配送工"), QStringLiteral("cc"), QStringLiteral("dd") }
        : QStringList { S("配送工"), S("总数量"), S("总提成") };
    showRows(grid(), keys, rows);
}

Tticheng_mingxi *Tchaxun::openDetail(int row)
{
    DataGrid *g = grid();
    // Guards against a row of -1 or one past the end, for example when the grid is empty.
    if (row < 0 || row >= g->rowCount())
        return nullptr;
    // The dates are read from the fields when the row is activated, not from the last query, so
    // changing them without querying again gives a detail for another period. With no parent and
    // WA_DeleteOnClose, the detail window outlives this one and deletes itself when closed.
    auto *w = new Tticheng_mingxi(m_ctx, g->value(row, S("配送工")).toString(), dp1->date(), dp2->date(), nullptr);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    return w;
}

Tticheng_mingxi::Tticheng_mingxi(
    AppContext &ctx, const QString &worker, const QDate &from, const QDate &to, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_ctx(ctx)
{
    setWindowTitle(S("提成明细"));
    // A window of its own, not a dialog: Esc closes it as it closes the dialogs.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    resize(1000, 560);
    auto *top = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    Edit1 = new QLineEdit(worker, this);
    Edit1->setEnabled(false);
    Label1 = new QLabel(dateText(from) + S(" 至 ") + dateText(to), this);
    bar->addWidget(new QLabel(S("配送员："), this));
    bar->addWidget(Edit1);
    bar->addWidget(Label1);
    bar->addStretch();
    top->addLayout(bar);
    DBGridEh1 = new DataGrid(this);
    top->addWidget(DBGridEh1, 1);

    // The mode is read again here, so the detail follows the settings as they are when it opens.
    const CommissionMode mode = commissionModeOf(ctx.session.settings.commissionMode);
    CommissionDetail d;
    try {
        d = ReportService(ctx.main()).commissionDetail(worker, from, to, ctx.session.settings.commissionPerOrder);
    } catch (const DbError &e) {
        // After a database error the window still opens, showing a default-constructed detail.
        MessageBox::information(this, e.message());
    }
    using C = GridColumn;
    C dateColumn(S("购物日期"), S("购物日期"));
    C itemColumn(S("产品名称"), S("产品名称"));
    if (mode == CommissionMode::PerTrip) {
        // For example, with 12 trips the date column reads 送餐12次, and the item column shows the
        // trip commission in 元.
        dateColumn.text(S("送餐") + QString::number(d.trips) + S("次"));
        itemColumn.text(S("提成") + shortDecimal(d.tripCommission.toDouble()) + S("元"));
    }
    DBGridEh1->setColumns({ C(S("单据编号"), S("单据编号")).text(S("合计：")).wide(120), dateColumn,
        itemColumn.wide(140), C(S("数量"), S("数量")).sum(), C(S("单价"), S("单价")).fixed(2),
        C(S("应付货款"), S("应付货款")).sum().fixed(2), C(S("客户姓名"), S("客户姓名")),
        C(S("提成"), S("提成")).sum().fixed(2) });
    showRows(DBGridEh1,
        { S("单据编号"), S("购物日期"), S("产品名称"), S("数量"), S("单价"), S("应付货款"), S("客户姓名"), S("提成") },
        d.lines);
    // Per trip, a line's own commission is not what the worker earns.
    DBGridEh1->setColumnHidden(S("提成"), mode == CommissionMode::PerTrip);
}

} // namespace verdalo
