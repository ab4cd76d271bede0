/*
 * Three follow-up dialogs: a consumption query over all orders, one customer's orders and
 * recharges on two tabs, and the customers who have not ordered for some days. Each dialog reads
 * through a fresh FollowUpService or CustomerService on the context's main database and shows any
 * DbError's message in a box instead of its rows. The order grids are filled only through
 * setOrderRows(), which rebuilds the columns each time so that the totals in their texts match the
 * rows shown.
 */
#include "customers/FollowUpWindows.h"

#include "core/TextHelpers.h"
#include "customers/CustomerService.h"
#include "customers/GridRows.h"
#include "customers/Tkehu_list.h"
#include "widgets/DataGrid.h"
#include "widgets/DateBox.h"
#include "widgets/MessageBox.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace verdalo {

namespace {
// "#.##元": up to two decimals, none when whole.
QString yuan(Money m)
{
    // Rounding to two places comes before shortMoney, so at most two decimals reach the text.
    return shortMoney(m.rounded(2)) + S("元");
}
// These keys are in the same order as the columns built by orderColumns(); a column added to one
// list has to be added to the other at the same place.
const QStringList &orderKeys()
{
    static const QStringList keys = { S("单据编号"), S("购物日期"), S("应付货款"), S("客户编号"), S("客户姓名"),
        S("区域"), S("地址"), S("电话"), S("时间"), S("用户反馈") };
    return keys;
}
// The sum and average are put into the text of the 应付货款 and 客户编号 columns, so the columns depend on
// the rows and are built again for every result.
QList<GridColumn> orderColumns(const OrderTotals &t)
{
    using C = GridColumn;
    return { C(S("单据编号"), S("单据编号")).wide(110), C(S("购物日期"), S("购物日期")).wide(90),
        C(S("应付货款"), S("应付货款")).fixed(2).text(S("应付款合计:") + yuan(t.sum)).wide(150),
        C(S("客户编号"), S("客户编号")).text(S("平均每单消费:") + yuan(t.average)).wide(150),
        C(S("客户姓名"), S("客户姓名")), C(S("区域"), S("区域")), C(S("地址"), S("地址")).wide(200),
        C(S("电话"), S("电话")).wide(110), C(S("时间"), S("时间")), C(S("用户反馈"), S("用户反馈")).wide(150) };
}
} // namespace

// Columns are set before the rows so that the grid shows the totals of exactly these orders. With
// an empty list the sum is zero and the average keeps its default.
void setOrderRows(DataGrid *grid, const Rows &orders)
{
    grid->setColumns(orderColumns(FollowUpService::totals(orders)));
    showRows(grid, orderKeys(), orders);
}

// ---- consumption query

TFkehu_xiaofei_chaxun::TFkehu_xiaofei_chaxun(AppContext &ctx, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
{
    setWindowTitle(S("客户消费查询"));
    resize(1100, 600);
    auto *top = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    const QDate today = ctx.clock->now().date();
    // Each filter applies only while its box is ticked; both dates start at today's date from the
    // context's clock.
    dateCheck = new QCheckBox(S("开始日期"), this);
    fromDate = dateBox(this, today);
    toDate = dateBox(this, today);
    nameCheck = new QCheckBox(S("客户姓名"), this);
    nameEdit = new QLineEdit(this);
    phoneCheck = new QCheckBox(S("联系电话"), this);
    phoneEdit = new QLineEdit(this);
    pickButton = new QPushButton(S("..."), this);
    pickButton->setMaximumWidth(40);
    searchButton = new QPushButton(S("查询"), this);
    bar->addWidget(dateCheck);
    bar->addWidget(fromDate);
    bar->addWidget(new QLabel(S("结束日期"), this));
    bar->addWidget(toDate);
    bar->addWidget(nameCheck);
    bar->addWidget(nameEdit);
    bar->addWidget(phoneCheck);
    bar->addWidget(phoneEdit);
    bar->addWidget(pickButton);
    bar->addStretch();
    bar->addWidget(searchButton);
    top->addLayout(bar);
    grid = new DataGrid(this);
    // Shows the empty grid with its captions and zero totals until the first search.
    setOrderRows(grid, {});
    top->addWidget(grid, 1);
    connect(searchButton, &QPushButton::clicked, this, &TFkehu_xiaofei_chaxun::search);
    connect(pickButton, &QPushButton::clicked, this, &TFkehu_xiaofei_chaxun::pickCustomer);
}

// The picked customer's name and phone go into the edits without ticking their boxes. If the
// customer is gone by then, the edits stay as they were and nothing is said.
void TFkehu_xiaofei_chaxun::pickCustomer()
{
    const auto id = Tkehu_list::pick(m_ctx, this, Tkehu_list::kConsumption);
    if (!id)
        return;
    try {
        if (const auto c = CustomerService(m_ctx.main()).find(*id)) {
            nameEdit->setText(c->name);
            phoneEdit->setText(c->phone);
        }
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

// Text is trimmed before searching. A ticked but empty name or phone becomes "%%", which matches
// every row whose column is not null.
void TFkehu_xiaofei_chaxun::search()
{
    ConsumptionFilter f;
    if (dateCheck->isChecked())
        f.dates = DateRange { dateBoxText(fromDate), dateBoxText(toDate) };
    if (nameCheck->isChecked())
        f.name = nameEdit->text().trimmed();
    if (phoneCheck->isChecked())
        f.phone = phoneEdit->text().trimmed();
    try {
        setOrderRows(grid, FollowUpService(m_ctx.main()).consumption(f));
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

// ---- one customer's follow-up

TFkehu_zhuizong::TFkehu_zhuizong(AppContext &ctx, qlonglong customerId, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_id(customerId)
{
    setWindowTitle(S("客户追踪"));
    resize(1100, 600);
    auto *top = new QVBoxLayout(this);
    auto *who = new QHBoxLayout;
    nameLabel = new QLabel(this);
    phoneLabel = new QLabel(this);
    addressLabel = new QLabel(this);
    who->addWidget(new QLabel(S("客户姓名："), this));
    who->addWidget(nameLabel);
    who->addSpacing(20);
    who->addWidget(new QLabel(S("联系电话："), this));
    who->addWidget(phoneLabel);
    who->addSpacing(20);
    who->addWidget(new QLabel(S("联系地址："), this));
    who->addWidget(addressLabel, 1);
    top->addLayout(who);
    PageControl1 = new QTabWidget(this);
    top->addWidget(PageControl1, 1);
    const QDate today = ctx.clock->now().date();

    // Builds one tab and hands back its widgets through the pointer arguments. "全部记录" starts
    // checked, so the dates are ignored until "任意时间段" is chosen; the button group keeps the two
    // choices exclusive.
    auto page = [&](const char *title, QRadioButton **all, QRadioButton **range, QDateEdit **from, QDateEdit **to,
                    DataGrid **grid, void (TFkehu_zhuizong::*run)()) {
        auto *w = new QWidget(PageControl1);
        auto *l = new QVBoxLayout(w);
        auto *bar = new QHBoxLayout;
        *all = new QRadioButton(S("全部记录"), w);
        *range = new QRadioButton(S("任意时间段"), w);
        (*all)->setChecked(true);
        auto *group = new QButtonGroup(w);
        group->addButton(*all);
        group->addButton(*range);
        *from = dateBox(w, today);
        *to = dateBox(w, today);
        auto *go = new QPushButton(S("查询"), w);
        bar->addWidget(*all);
        bar->addWidget(*range);
        bar->addWidget(*from);
        bar->addWidget(new QLabel(S("到"), w));
        bar->addWidget(*to);
        bar->addWidget(go);
        bar->addStretch();
        l->addLayout(bar);
        *grid = new DataGrid(w);
        l->addWidget(*grid, 1);
        PageControl1->addTab(w, S(title));
        connect(go, &QPushButton::clicked, this, run);
    };
    // The orders tab is added first and the recharges tab second; the currentChanged handler below
    // depends on the recharges tab being index 1.
    page("订餐记录", &ordersAll, &ordersRange, &ordersFrom, &ordersTo, &ordersGrid, &TFkehu_zhuizong::searchOrders);
    page("充值记录", &rechargesAll, &rechargesRange, &rechargesFrom, &rechargesTo, &rechargesGrid,
        &TFkehu_zhuizong::searchRecharges);
    using C = GridColumn;
    // The recharge grid's columns are fixed, so they are set once here, unlike the order grid,
    // which setOrderRows() rebuilds on each search.
    rechargesGrid->setColumns({ C(S("客户编号"), S("客户编号")), C(S("客户姓名"), S("客户姓名")),
        C(S("客户类型"), S("客户类型")), C(S("客户地区"), S("客户地区")), C(S("联系电话"), S("联系电话")),
        C(S("充值前余额"), S("充值前余额")).fixed(2), C(S("充值金额"), S("充值金额")).fixed(2).sum(),
        C(S("充值后余额"), S("充值后余额")).fixed(2), C(S("充值时间"), S("充值时间")).wide(150) });
    // Recharges are read again every time their tab is shown, and otherwise only when their 查询
    // button is pressed.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int i) {
        if (i == 1)
            searchRecharges();
    });

    // If the customer is not found, the three labels stay empty and no message is shown; only a
    // database error is reported.
    try {
        if (const auto c = CustomerService(ctx.main()).find(customerId)) {
            nameLabel->setText(c->name);
            phoneLabel->setText(c->phone);
            addressLabel->setText(c->address);
        }
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    PageControl1->setCurrentIndex(0);
    // Orders load when the window opens; recharges wait until their tab is shown or their button
    // is pressed.
    searchOrders();
}

void TFkehu_zhuizong::searchOrders()
{
    std::optional<DateRange> range;
    if (ordersRange->isChecked())
        range = DateRange { dateBoxText(ordersFrom), dateBoxText(ordersTo) };
    try {
        setOrderRows(ordersGrid, FollowUpService(m_ctx.main()).customerOrders(m_id, range));
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

void TFkehu_zhuizong::searchRecharges()
{
    std::optional<DateRange> range;
    if (rechargesRange->isChecked())
        range = DateRange { dateBoxText(rechargesFrom), dateBoxText(rechargesTo) };
    try {
        // These keys follow the order of the columns set in the constructor.
        showRows(rechargesGrid,
            { S("客户编号"), S("客户姓名"), S("客户类型"), S("客户地区"), S("联系电话"), S("充值前余额"), S("充值金额"),
                S("充值后余额"), S("充值时间") },
            FollowUpService(m_ctx.main()).customerRecharges(m_id, range));
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

// ---- overdue customers

int TFweidingshi_chaoshi_kehu::reminderDays(const Session &session)
{
    // The setting is read trimmed. For example, " 7 " gives 7, while a missing value, "abc" or
    // "-5" gives 30.
    bool ok = false;
    const int days = session.settings.value(S("未订货提醒天数")).trimmed().toInt(&ok);
    return ok && days >= 0 ? days : 30;
}

TFweidingshi_chaoshi_kehu::TFweidingshi_chaoshi_kehu(AppContext &ctx, int days, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
{
    // The title keeps the days the window was opened with; changing the spin box later does not
    // update it.
    setWindowTitle(S("未订菜超时客户查看---未订菜超过") + QString::number(days) + S("天以上的客户"));
    resize(1100, 560);
    auto *top = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    daysBox = new QSpinBox(this);
    // With 0, the cutoff is today, so the list holds customers whose last order is before today.
    daysBox->setRange(0, 36500);
    daysBox->setValue(days);
    searchButton = new QPushButton(S("查询"), this);
    bar->addWidget(new QLabel(S("超过"), this));
    bar->addWidget(daysBox);
    bar->addWidget(new QLabel(S("天未订货的客户"), this));
    bar->addWidget(searchButton);
    bar->addStretch();
    top->addLayout(bar);
    grid = new DataGrid(this);
    using C = GridColumn;
    grid->setColumns({ C(S("id"), S("Id")).count(), C(S("手工编码"), S("手工编码")), C(S("客户类型"), S("客户类型")),
        C(S("客户地区"), S("一级区域")), C(S("小区域"), S("二级区域")), C(S("客户姓名"), S("客户姓名")),
        C(S("联系电话"), S("联系电话")).wide(110), C(S("联系地址"), S("联系地址")).wide(200),
        C(S("最后订菜时间"), S("最后订菜时间")).wide(100), C(S("客户单位"), S("客户单位")),
        C(S("身份证号"), S("身份证号")), C(S("生日"), S("生日")) });
    top->addWidget(grid, 1);
    connect(searchButton, &QPushButton::clicked, this, &TFweidingshi_chaoshi_kehu::search);
    // The list is filled once when the window opens.
    search();
}

void TFweidingshi_chaoshi_kehu::search()
{
    try {
        showRows(grid,
            { S("id"), S("手工编码"), S("客户类型"), S("客户地区"), S("小区域"), S("客户姓名"), S("联系电话"),
                S("联系地址"), S("最后订菜时间"), S("客户单位"), S("身份证号"), S("生日") },
            FollowUpService(m_ctx.main()).overdue(m_ctx.clock->now().date(), daysBox->value()));
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

} // namespace verdalo
