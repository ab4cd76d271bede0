/*
 * Builds the dialog used by both time-slot windows: a filter box, a grid of slots with their
 * counts, and a printable page. On opening it fills the area and worker lists from the main
 * database and shows the counts last stored on this workstation. The query button hands the filter
 * to TimeSlotStats, which counts against the main database and stores the counts locally, and the
 * grid then shows the result. The print button builds its page from the grid's rows, so it prints
 * whatever was last shown. The two subclasses only fix the kind.
 */
#include "reports/TimeSlotWindows.h"

#include "core/BusinessDate.h"
#include "core/TextHelpers.h"
#include "reports/ReportService.h"
#include "widgets/DataGrid.h"
#include "widgets/DateBox.h"
#include "widgets/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace verdalo {
namespace {

bool isDelivery(TimeSlotStats::Kind kind)
{
    return kind == TimeSlotStats::Kind::DeliveryTime;
}

} // namespace

TimeSlotWindow::TimeSlotWindow(AppContext &ctx, TimeSlotStats::Kind kind, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_kind(kind)
{
    setWindowTitle(isDelivery(kind) ? S("送餐时间统计") : S("点单时间统计"));
    resize(560, 640);
    auto *top = new QVBoxLayout(this);
    auto *box = new QGroupBox(S("查询条件"), this);
    auto *g = new QGridLayout(box);
    // The context's clock, not the system time, gives both date boxes their starting day.
    const QDate today = ctx.clock->now().date();
    CheckBox1 = new QCheckBox(S("区域"), box);
    ComboBox1 = new QComboBox(box);
    CheckBox2 = new QCheckBox(S("日期从"), box);
    dp1 = dateBox(box, today);
    dp2 = dateBox(box, today);
    g->addWidget(CheckBox1, 0, 0);
    g->addWidget(ComboBox1, 0, 1, 1, 3);
    g->addWidget(CheckBox2, 1, 0);
    g->addWidget(dp1, 1, 1);
    g->addWidget(new QLabel(S("到"), box), 1, 2);
    g->addWidget(dp2, 1, 3);
    int row = 2;
    // The worker row exists only for delivery slots; for order slots CheckBox3 and ComboBox2 stay
    // null, and filter() and the list filling below test for that before using them.
    if (isDelivery(kind)) {
        CheckBox3 = new QCheckBox(S("送餐员"), box);
        ComboBox2 = new QComboBox(box);
        g->addWidget(CheckBox3, row, 0);
        g->addWidget(ComboBox2, row, 1, 1, 3);
        ++row;
    }
    Button1 = new QPushButton(S("查询"), box);
    Button2 = new QPushButton(S("打印"), box);
    g->addWidget(Button1, row, 1);
    g->addWidget(Button2, row, 3);
    top->addWidget(box);

    DBGridEh1 = new DataGrid(this);
    DBGridEh1->setColumns({ GridColumn(QStringLiteral("时间段"), S("时间段")).text(S("数量合计：")).wide(200),
        GridColumn(S("数量"), S("数量")).sum().fixed(0) });
    top->addWidget(DBGridEh1, 1);

    connect(Button1, &QPushButton::clicked, this, &TimeSlotWindow::Button1Click);
    Button1->setDefault(true);
    connect(Button2, &QPushButton::clicked, this, &TimeSlotWindow::Button2Click);

    // A database error here shows a message but still opens the window, with whatever lists and
    // rows were filled before the error.
    try {
        ReportService svc(ctx.main());
        ComboBox1->addItems(svc.areas());
        if (ComboBox2) {
            ComboBox2->addItems(svc.workers());
            // No worker until one is chosen: ticked so, it counts the lines nobody was given.
            ComboBox2->setCurrentIndex(-1);
        }
        // What the last count on this workstation found, until the next one.
        showSlots(TimeSlotStats(ctx.main(), ctx.local(), kind).stored());
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

// Copies every control as it stands, ticked or not; countStatement uses a value only when its tick
// is set.
TimeSlotStats::Filter TimeSlotWindow::filter() const
{
    TimeSlotStats::Filter f;
    f.byArea = CheckBox1->isChecked();
    f.area = ComboBox1->currentText();
    f.byDate = CheckBox2->isChecked();
    f.from = dp1->date();
    f.to = dp2->date();
    if (CheckBox3) {
        f.byWorker = CheckBox3->isChecked();
        // With no worker picked (index -1) currentText is empty, so a ticked worker box counts the
        // lines that have no worker.
        f.worker = ComboBox2->currentText();
    }
    return f;
}

// Each slot becomes a row of its label and its count; a slot from A to B shows as A-B.
void TimeSlotWindow::showSlots(const std::vector<TimeSlotStats::Slot> &slotList)
{
    std::vector<QVariantList> rows;
    for (const TimeSlotStats::Slot &s : slotList)
        rows.push_back({ s.label(), s.count });
    DBGridEh1->setRows({ QStringLiteral("时间段"), S("数量") }, std::move(rows));
}

// Counting runs one statement per slot on the main database and then rewrites the local slot rows.
// The catch restores the cursor too, because an exception skips the restore on the normal path.
void TimeSlotWindow::Button1Click()
{
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto slotList = TimeSlotStats(m_ctx.main(), m_ctx.local(), m_kind).count(filter());
        QApplication::restoreOverrideCursor();
        showSlots(slotList);
    } catch (const DbError &e) {
        QApplication::restoreOverrideCursor();
        MessageBox::information(this, e.message());
    }
}

// The page is built from the grid, not from a new count, so it holds what the window shows; the
// caption reads the area and date ticks as they are now.
ListReport TimeSlotWindow::report() const
{
    ListReport r;
    r.title = isDelivery(m_kind) ? S("送餐时间统计") : S("点餐时间统计");
    const QString area = CheckBox1->isChecked() ? S("区域：") + ComboBox1->currentText() : S("区域：全部区域");
    const QString period = CheckBox2->isChecked()
        ? S("时间：从") + dateText(dp1->date()) + S("到") + dateText(dp2->date())
        : S("时间：全部时间");
    r.caption = area + QStringLiteral("    ") + period;
    r.columns = { S("时间段"), S("数量") };
    r.widths = { 3, 2 };
    qint64 total = 0;
    // The total is summed here from the grid's rows, e.g. counts 3, 0 and 5 give 合计：8.
    for (int i = 0; i < DBGridEh1->rowCount(); ++i) {
        const qint64 n = DBGridEh1->value(i, S("数量")).toLongLong();
        total += n;
        r.rows.push_back({ DBGridEh1->value(i, QStringLiteral("时间段")).toString(), QString::number(n) });
    }
    r.summary = S("合计：") + QString::number(total);
    return r;
}

void TimeSlotWindow::Button2Click()
{
    report().preview(this);
}

// The order-time window: the kind alone sets its title and statements, and it has no worker
// filter.
TFdiandan_shijian_tongji::TFdiandan_shijian_tongji(AppContext &ctx, QWidget *parent)
    : TimeSlotWindow(ctx, TimeSlotStats::Kind::OrderTime, parent)
{ }

// The delivery-time window, which also gets the worker filter row.
TFsongcan_shijian_tongji::TFsongcan_shijian_tongji(AppContext &ctx, QWidget *parent)
    : TimeSlotWindow(ctx, TimeSlotStats::Kind::DeliveryTime, parent)
{ }

} // namespace verdalo
