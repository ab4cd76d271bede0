/*
 * The program's main window: it builds the menus, the toolbar and a central area holding the order
 * board and a strip for typed calls, recordings and reprints, and it enables each action by the
 * session's rights. Calls, whether typed here or reported by the Telephone, go through the
 * CallDesk, which refuses them, returns a form already open for the number, or has openCallForm
 * create a new Txiaoshou2. The status bar has three panels; the third is shared by the device
 * state, SMS send failures and SMS sender problems, and each writer clears only what it put there
 * itself. FormShow runs once, on the first show, and starts the telephone, the shared-call list,
 * the refresh timer and the SMS timer. On destruction the shared calls go first, then every call
 * form, before the window's own children.
 */
#include "app/Tmain.h"

#include "admin/OperatorService.h"
#include "admin/TFshujv_chushihua.h"
#include "admin/Tcaozuoyuan_list.h"
#include "admin/Txiugai_mima.h"
#include "app/Tgongneng_tishi.h"
#include "board/Board.h"
#include "calls/CallDesk.h"
#include "catalogue/ListWindows.h"
#include "catalogue/Tcaidan_guanli.h"
#include "customers/AccountWindows.h"
#include "customers/FollowUpService.h"
#include "customers/FollowUpWindows.h"
#include "customers/Tkehu_list.h"
#include "fulfilment/BatchWindows.h"
#include "fulfilment/DeletionLogWindow.h"
#include "fulfilment/FulfilmentWindows.h"
#include "orders/Txiaoshou.h"
#include "orders/Txiaoshou2.h"
#include "printing/CashDrawer.h"
#include "printing/ReceiptPrinter.h"
#include "reports/CommissionWindows.h"
#include "reports/SalesWindows.h"
#include "reports/TimeSlotWindows.h"
#include "settings/ShellService.h"
#include "settings/TFdianming_shezhi.h"
#include "settings/TFshuaxin_shezhi.h"
#include "settings/WorkstationSettings.h"
#include "sms/SmsSender.h"
#include "sms/SmsWindows.h"
#include "stock/TFcaigou_jinhuo.h"
#include "stock/TFcaigou_tuihuo.h"
#include "stock/TFfendian_kucun.h"
#include "telephony/SharedCalls.h"
#include "telephony/Telephone.h"
#include "telephony/Tlaidian_jilu.h"
#include "telephony/WavePlayer.h"
#include "widgets/DataGrid.h"
#include "widgets/Desktop.h"
#include "widgets/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace verdalo {

using R = Right;

Tmain::Tmain(AppContext &ctx, QWidget *loginWindow)
    : QMainWindow(nullptr)
    , m_ctx(ctx)
    , m_login(loginWindow)
    , m_calls(std::make_unique<CallDesk>(ctx.local()))
{
    setObjectName(QStringLiteral("Tmain"));
    // The order matters: buildCentre looks up toolbar actions by caption, so buildToolbar must run
    // first or the context-menu entries would be wired to null actions; m_board, created in
    // buildCentre, must also exist before the timer and form connections below.
    buildMenus();
    buildToolbar();
    buildCentre();

    // Panel 0 shows the operator, panel 1 the drawer hint, and panel 2 the device state and SMS
    // messages.
    for (int i = 0; i < 3; ++i) {
        auto *panel = new QLabel(this);
        panel->setFixedWidth(200);
        statusBar()->addWidget(panel);
        m_status.push_back(panel);
    }
    m_status[1]->setText(QStringLiteral("打开钱箱：空格"));
    // The Telephone gets the same form factory as receiveCall, so rung calls and typed calls
    // produce identical forms.
    m_telephone = new Telephone(
        ctx, *m_calls, [this](const QString &number, CallRecord *record) { return openCallForm(number, record); },
        this);
    // The device's state ("共4线  线3: 电话挂机,停止录音!") may need more room than the other panels.
    m_status[2]->setMaximumWidth(QWIDGETSIZE_MAX);
    connect(m_telephone, &Telephone::stateChanged, m_status[2], [this](const QString &state) {
        m_status[2]->setText(state);
        m_status[2]->setToolTip(state);
    });
    // Started only in FormShow, and only when the session asks for a refresh interval.
    m_refresh = new QTimer(this);
    connect(m_refresh, &QTimer::timeout, m_board, &Board::timerTick);
    // The gateway address is computed from the session each time the sender asks for it, not once
    // here.
    m_smsSender = new SmsSender(
        ctx.main(), ctx.local(), *ctx.clock, [this] { return smsGatewayAddress(m_ctx.session); }, this);
    // A message the gateway did not take is said where the operator looks, not only in the outbox.
    connect(m_smsSender, &SmsSender::finished, this, [this](qint64 zdid, const QString &outcome) {
        // An empty failure text means the message went out.
        const QString failure = SmsSender::failureText(zdid, outcome);
        if (!failure.isEmpty()) {
            m_status[2]->setText(failure);
            m_status[2]->setToolTip(failure);
            // The flag lets a later success clear the panel only when it still holds an SMS
            // failure, leaving any device state shown since untouched.
            m_smsFailureShown = true;
        } else if (m_smsFailureShown) {
            m_status[2]->clear();
            m_status[2]->setToolTip({});
            m_smsFailureShown = false;
        }
    });
    // Ticks once a second, but only after FormShow has found a gateway account.
    m_smsTimer = new QTimer(this);
    m_smsTimer->setInterval(1000);
    connect(m_smsTimer, &QTimer::timeout, this, &Tmain::smsTick);
    resize(1280, 800);
    // The window sees every key before its controls (the space bar opens the drawer).
    qApp->installEventFilter(this);
}

Tmain::~Tmain()
{
    // Removed first, so no key event reaches the window while it is half destroyed.
    qApp->removeEventFilter(this);
    delete m_shared; // it reports to the call desk, which goes before the window's children
    // Call forms are windows of their own; none may outlive the desk they report to, nor the databases their carts
    // are kept in: the open ones go now, and so do those closed but not yet deleted.
    for (QObject *form : m_calls->forms())
        delete form;
    // Flushes forms scheduled with deleteLater now, while the desk and databases still exist;
    // otherwise they would be deleted later, after both are gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QWidget *Tmain::receiveCall(const QString &raw)
{
    CallDesk::Result r;
    try {
        // The factory is only called when the desk decides a new form is needed.
        r = m_calls->receive(raw,
            [this](const QString &number, CallRecord *record) -> QObject * { return openCallForm(number, record); });
    } catch (const DbError &e) {
        // On a database error the operator still gets any form already open for the number; a
        // number that does not normalise gives nullptr.
        MessageBox::information(this, e.message());
        const auto number = normaliseCallerNumber(raw);
        return number ? qobject_cast<QWidget *>(m_calls->formFor(*number)) : nullptr;
    }
    // A refused call opens nothing; the desk's message says why.
    if (r.outcome == CallDesk::Outcome::Refused) {
        MessageBox::information(this, r.message);
        return nullptr;
    }
    // qobject_cast yields null when the desk returns no form or an object that is not a widget.
    auto *form = qobject_cast<QWidget *>(r.form);
    // Only an existing form is brought forward here; a new one is left as the factory and start()
    // made it.
    if (r.outcome == CallDesk::Outcome::Existing && form) {
        // Typed by the operator in this window: the form comes to the front with the keys.
        form->show();
        // show() alone does not restore a minimised window.
        if (form->isMinimized())
            form->showNormal();
        form->raise();
        form->activateWindow();
    }
    return form;
}

QWidget *Tmain::openCallForm(const QString &number, CallRecord *record)
{
    // Copied before start(), because start() returns a whole new record that replaces *record,
    // which would lose this field.
    const QString reported = record->reported;
    auto *form = new Txiaoshou2(m_ctx, *m_calls, number, reported);
    connectCustomerPicker(*form, m_ctx);
    connect(form, &Txiaoshou::orderSaved, m_board, [this] { m_board->showChanges(); });
    *record = form->start();
    record->number = number;
    record->reported = reported;
    return form;
}

// The caption is the key for later lookups in m_menuActions, so two entries with one caption would
// leave only the later one reachable. With no right given, applyRights never touches the entry.
QAction *Tmain::addEntry(QMenu *menu, const QString &caption, void (Tmain::*slot)(), std::optional<Right> right)
{
    QAction *a = menu->addAction(caption);
    connect(a, &QAction::triggered, this, slot);
    m_menuActions.insert(caption, a);
    if (right)
        m_governed.push_back({ a, *right });
    return a;
}

// Toolbar actions go into their own map, so a toolbar caption may repeat a menu caption (as "提成查询"
// does) without either one being lost.
QAction *Tmain::addTool(const QString &caption, int icon, void (Tmain::*slot)(), std::optional<Right> right)
{
    auto *a = new QAction(style()->standardIcon(static_cast<QStyle::StandardPixmap>(icon)), caption, this);
    connect(a, &QAction::triggered, this, slot);
    m_toolActions.insert(caption, a);
    if (right)
        m_governed.push_back({ a, *right });
    return a;
}

// Every menu is kept by title in m_menus for later lookups such as the help menu's visibility.
void Tmain::buildMenus()
{
    auto menuOf = [this](const QString &title) {
        QMenu *m = menuBar()->addMenu(title);
        m_menus.insert(title, m);
        return m;
    };

    QMenu *base = menuOf(QStringLiteral("基础数据"));
    addEntry(base, QStringLiteral("菜品种类设置"), &Tmain::openCategories, R::ItemCategories);
    addEntry(base, QStringLiteral("菜品管理"), &Tmain::openCatalogue, R::ItemManagement);
    addEntry(base, QStringLiteral("客户管理"), &Tmain::openCustomerList, R::CustomerManagement);
    addEntry(base, QStringLiteral("配送员管理"), &Tmain::openWorkers, R::StaffManagement);
    addEntry(base, QStringLiteral("客户类型设置"), &Tmain::openCustomerTypes, R::CustomerTypes);
    addEntry(base, QStringLiteral("客户区域管理"), &Tmain::openAreas, R::CustomerAreas);
    addEntry(base, QStringLiteral("特殊要求设置"), &Tmain::openRequests, R::SpecialRequests);

    QMenu *business = menuOf(QStringLiteral("业务管理"));
    addEntry(business, QStringLiteral("销售开单"), &Tmain::openSalesForm, R::TakeOrders);
    business->addSeparator();
    addEntry(business, QStringLiteral("发货"), &Tmain::openDispatch, R::Dispatch);
    addEntry(business, QStringLiteral("收款"), &Tmain::openCollect, R::Collect);
    addEntry(business, QStringLiteral("签单"), &Tmain::openSign, R::SignForCredit);
    addEntry(business, QStringLiteral("退货"), &Tmain::openReturn, R::ReturnGoods);
    addEntry(business, QStringLiteral("退款"), &Tmain::openRefund, R::Refund);
    addEntry(business, QStringLiteral("删除订单"), &Tmain::openDeleteOrder, R::DeleteOrder);

    QMenu *stock = menuOf(QStringLiteral("库存管理"));
    addEntry(stock, QStringLiteral("商品入库"), &Tmain::openStockIn);
    addEntry(stock, QStringLiteral("商品出库"), &Tmain::openStockOut);

    QMenu *query = menuOf(QStringLiteral("查询"));
    addEntry(query, QStringLiteral("订单销售查询"), &Tmain::openSalesQuery, R::OrderSalesQuery);
    addEntry(query, QStringLiteral("菜品销售汇总查询"), &Tmain::openItemSummary, R::ItemSalesSummary);
    addEntry(query, QStringLiteral("菜品种类销售汇总"), &Tmain::openCategorySummary);
    addEntry(query, QStringLiteral("签单查询"), &Tmain::openSignedBills, R::CreditQuery);
    addEntry(query, QStringLiteral("提成查询"), &Tmain::openCommission, R::CommissionQuery);
    addEntry(query, QStringLiteral("客户消费查询"), &Tmain::openConsumption, R::CustomerSpending);
    addEntry(query, QStringLiteral("点单时间统计"), &Tmain::openOrderTimeStats, R::OrderTimeStats);
    addEntry(query, QStringLiteral("送货时间统计"), &Tmain::openDeliveryTimeStats, R::DeliveryTimeStats);
    addEntry(query, QStringLiteral("帐户充值查询"), &Tmain::openRechargeHistory, R::TopUpQuery);
    addEntry(query, QStringLiteral("分店库存查询及修改"), &Tmain::openBranchStock);
    addEntry(query, QStringLiteral("超时未订货客户提醒"), &Tmain::openOverdue);
    addEntry(query, QStringLiteral("删除记录查询"), &Tmain::openDeletionLog, R::DeleteOrder);

    QMenu *points = menuOf(QStringLiteral("积分管理"));
    addEntry(points, QStringLiteral("积分兑换"), &Tmain::openRedeem);
    addEntry(points, QStringLiteral("积分兑换查询"), &Tmain::openRedemptions);
    addEntry(points, QStringLiteral("积分兑换商品设置"), &Tmain::openGifts);
    // The whole points menu is governed through its menu action; its entries carry no right of
    // their own.
    m_governed.push_back({ points->menuAction(), R::Points });

    QMenu *sms = menuOf(QStringLiteral("手机短信"));
    addEntry(sms, QStringLiteral("发送短信"), &Tmain::openSmsCompose);
    addEntry(sms, QStringLiteral("短信设置"), &Tmain::openSmsAccount);
    addEntry(sms, QStringLiteral("短信发送情况"), &Tmain::openSmsOutbox);
    // Likewise the SMS menu depends on the SendSms right as a whole.
    m_governed.push_back({ sms->menuAction(), R::SendSms });

    QMenu *system = menuOf(QStringLiteral("系统"));
    addEntry(system, QStringLiteral("系统设置"), &Tmain::openSettings, R::SystemSettings);
    addEntry(system, QStringLiteral("权限管理"), &Tmain::openOperators, R::OperatorRights);
    addEntry(system, QStringLiteral("修改密码"), &Tmain::openChangePassword, R::ChangePassword);
    system->addSeparator();
    addEntry(system, QStringLiteral("数据备份"), &Tmain::backupDatabase, R::Backup);
    addEntry(system, QStringLiteral("数据恢复"), &Tmain::restoreDatabase, R::Restore);
    addEntry(system, QStringLiteral("刷新频率"), &Tmain::openRefreshSettings);
    addEntry(system, QStringLiteral("数据初始化"), &Tmain::openInitialisation, R::Initialise);

    QMenu *help = menuOf(QStringLiteral("帮助"));
    addEntry(help, QStringLiteral("使用说明"), &Tmain::openManual);
    addEntry(help, QStringLiteral("关于"), &Tmain::openAbout);
}

void Tmain::buildToolbar()
{
    QToolBar *bar = addToolBar(QStringLiteral("工具栏"));
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(32, 32));
    // The toolbar actions are separate from the menu entries calling the same slots, so each is
    // governed on its own, by the same right.
    bar->addAction(
        addTool(QStringLiteral("外卖开单"), QStyle::SP_FileDialogNewFolder, &Tmain::openSalesForm, R::TakeOrders));
    bar->addAction(addTool(QStringLiteral("客户资料"), QStyle::SP_FileDialogContentsView, &Tmain::openCustomerList,
        R::CustomerManagement));
    bar->addAction(
        addTool(QStringLiteral("提成查询"), QStyle::SP_FileDialogInfoView, &Tmain::openCommission, R::CommissionQuery));
    bar->addSeparator();
    bar->addAction(addTool(QStringLiteral("单一发货"), QStyle::SP_ArrowForward, &Tmain::openDispatch, R::Dispatch));
    bar->addAction(
        addTool(QStringLiteral("成批发货"), QStyle::SP_MediaSeekForward, &Tmain::openBatchDispatch, R::Dispatch));
    bar->addAction(addTool(QStringLiteral("单一收款"), QStyle::SP_DialogApplyButton, &Tmain::openCollect, R::Collect));
    bar->addAction(
        addTool(QStringLiteral("成批收款"), QStyle::SP_DialogYesButton, &Tmain::openBatchCollect, R::Collect));
    bar->addAction(
        addTool(QStringLiteral("签单"), QStyle::SP_FileDialogDetailedView, &Tmain::openSign, R::SignForCredit));
    bar->addAction(
        addTool(QStringLiteral("删除订货单"), QStyle::SP_TrashIcon, &Tmain::openDeleteOrder, R::DeleteOrder));
    bar->addAction(addTool(QStringLiteral("退货"), QStyle::SP_ArrowBack, &Tmain::openReturn, R::ReturnGoods));
    bar->addAction(addTool(QStringLiteral("退款"), QStyle::SP_DialogResetButton, &Tmain::openRefund, R::Refund));
    bar->addSeparator();
    // Reconnect and quit carry no right, so applyRights never disables them.
    bar->addAction(addTool(QStringLiteral("重连服务器"), QStyle::SP_BrowserReload, &Tmain::reconnect));
    bar->addAction(addTool(QStringLiteral("退出"), QStyle::SP_DialogCloseButton, &Tmain::quitProgram));
}

void Tmain::buildCentre()
{
    auto *centre = new QWidget(this);
    auto *layout = new QVBoxLayout(centre);

    m_board = new Board(m_ctx, centre);
    layout->addWidget(m_board, 1);
    // The order list's context menu repeats the toolbar's fulfilment actions.
    QTableView *orders = m_board->DBGridEh3->view();
    orders->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Each pair maps a context-menu caption to the toolbar caption it repeats.
    const std::pair<const char *, const char *> entries[] = { { "发货", "单一发货" }, { "收款", "单一收款" },
        { "签单", "签单" }, { "退货", "退货" }, { "退款", "退款" }, { "删除订货单", "删除订货单" } };
    for (const auto &[caption, button] : entries) {
        QAction *tool = m_toolActions.value(QString::fromUtf8(button));
        auto *a = new QAction(QString::fromUtf8(caption), orders);
        // Triggering the entry triggers the toolbar action, which runs its slot.
        connect(a, &QAction::triggered, tool, &QAction::trigger);
        // Keeps the entry's enabled state equal to the tool's whenever applyRights changes it.
        connect(tool, &QAction::enabledChanged, a, &QAction::setEnabled);
        orders->addAction(a);
    }

    auto *today = new QGroupBox(QStringLiteral("来电与打印"), centre);
    auto *tl = new QHBoxLayout(today);
    tl->addWidget(new QLabel(QStringLiteral("手工输入来电："), today));
    m_manualCaller = new QLineEdit(today);
    m_manualCaller->setObjectName(QStringLiteral("Edit1"));
    m_manualCaller->setMaximumWidth(160);
    tl->addWidget(m_manualCaller);
    auto *enter = new QPushButton(QStringLiteral("确定"), today);
    // The box is rewritten with the normalised number, but receiveCall is given the text as typed
    // and normalises it itself.
    connect(enter, &QPushButton::clicked, this, [this] {
        // The box shows the number as the call desk keys it (one leading "0" dropped).
        const QString typed = m_manualCaller->text();
        if (const auto number = normaliseCallerNumber(typed))
            m_manualCaller->setText(*number);
        receiveCall(typed);
    });
    // Enter in the box acts like the button.
    connect(m_manualCaller, &QLineEdit::returnPressed, enter, &QPushButton::click);
    tl->addWidget(enter);
    tl->addSpacing(20);
    m_callHistory = new QPushButton(QStringLiteral("历史来电记录"), today);
    connect(m_callHistory, &QPushButton::clicked, this, &Tmain::openCallHistory);
    // A placeholder with no action: applyRights skips it in its loop and sets the button directly
    // instead.
    m_governed.push_back({ nullptr, R::CallHistory });
    tl->addWidget(m_callHistory);
    auto *replay = new QPushButton(QStringLiteral("录音重放"), today);
    replay->setEnabled(false);
    // Stays disabled until the board reports that a recording is available.
    connect(m_board, &Board::recordingAvailable, replay, &QPushButton::setEnabled);
    connect(replay, &QPushButton::clicked, this, &Tmain::replayRecording);
    tl->addWidget(replay);
    auto *stop = new QPushButton(QStringLiteral("停止播放"), today);
    connect(stop, &QPushButton::clicked, this, &Tmain::stopPlayback);
    tl->addWidget(stop);
    tl->addStretch();
    auto *print = new QPushButton(QStringLiteral("单个打印"), today);
    connect(print, &QPushButton::clicked, this, &Tmain::reprintSelected);
    tl->addWidget(print);
    m_printStyle = new QComboBox(today);
    m_printStyle->addItems({ QStringLiteral("普通样式"), QStringLiteral("反馈三联单"), QStringLiteral("自定义报表") });
    tl->addWidget(m_printStyle);
    layout->addWidget(today);

    setCentralWidget(centre);
}

void Tmain::applyRights(bool fromOperatorWindow)
{
    // Actions without a recorded right keep whatever state they already have.
    const Rights rights(m_ctx.session.rights);
    for (const Governed &g : m_governed) {
        if (g.action)
            g.action->setEnabled(rights.granted(g.right));
    }
    // The button is not a QAction, so it is handled outside the loop.
    m_callHistory->setEnabled(rights.granted(R::CallHistory));
    // Customer details on the board and the overdue reminder need "查看客户信息".
    const bool customers = rights.granted(R::ViewCustomerInfo);
    m_customerInfoVisible = customers;
    m_board->setCustomerInfoVisible(customers, fromOperatorWindow);
    // This entry has no right in m_governed; it follows the customer-info right instead.
    m_menuActions.value(QStringLiteral("超时未订货客户提醒"))->setEnabled(customers);
    // A branch works only on its own orders and does not take orders by hand, whatever its rights say; the
    // rule holds again whenever the rights are applied anew (after the operator window).
    if (!m_ctx.session.isHeadOffice()) {
        m_toolActions.value(QStringLiteral("外卖开单"))->setEnabled(false);
        m_menuActions.value(QStringLiteral("销售开单"))->setEnabled(false);
    }
}

// Disables six menu entries by caption; each caption must match one given in buildMenus, since
// value() returns null for an unknown caption. All six are also governed, so a later applyRights
// re-enables those the rights grant.
void Tmain::applyRoleRestrictions()
{
    for (const char *caption : { "系统设置", "菜品管理", "数据初始化", "提成查询", "权限管理", "数据恢复" })
        m_menuActions.value(QString::fromUtf8(caption))->setEnabled(false);
}

void Tmain::applyHelpMenuRules()
{
    // An empty short name hides the whole help menu; the manual entry shows only when the name
    // equals vendor::kShortName.
    const QString shortName = m_ctx.session.settings.value(QStringLiteral("公司简称"));
    m_menus.value(QStringLiteral("帮助"))->menuAction()->setVisible(!shortName.isEmpty());
    m_menuActions.value(QStringLiteral("使用说明"))->setVisible(shortName == vendor::kShortName);
}

void Tmain::setCaption()
{
    const Session &s = m_ctx.session;
    const QString shortName = s.settings.value(QStringLiteral("公司简称"));
    // For example, short name "X" in a networked branch "B" gives "X来电显示Verdalo网络版-----分店：B" as
    // the caption.
    const QString edition = s.isNetwork() ? QStringLiteral("网络版") : QStringLiteral("单机版");
    MessageBox::setApplicationTitle(shortName + QStringLiteral("Verdalo") + edition);
    QString caption = shortName + QStringLiteral("来电显示Verdalo") + edition;
    if (!s.isHeadOffice())
        caption += QStringLiteral("-----分店：") + s.branch;
    setWindowTitle(caption);
}

void Tmain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The flag keeps FormShow to the first show; hiding and showing the window again does not
    // rerun it.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void Tmain::FormShow()
{
    const Session &s = m_ctx.session;
    m_status[0]->setText(s.userName);
    // The same rule as in applyRights, holding even before the rights are first applied.
    if (!s.isHeadOffice()) {
        // A branch works only on its own orders and does not take orders by hand.
        m_toolActions.value(QStringLiteral("外卖开单"))->setEnabled(false);
        m_menuActions.value(QStringLiteral("销售开单"))->setEnabled(false);
    }
    setCaption();
    reloadBranches();
    // The board is prepared with the branch list before a branch fixes it to its own orders.
    m_board->prepare(m_branches);
    if (!s.isHeadOffice())
        m_board->fixToBranch(s.branch);
    // The login window is hidden, not closed.
    if (m_login)
        m_login->hide();
    m_board->PageControl1->setCurrentIndex(0);
    m_telephone->start();
    // The network edition: the other workstations' rings in a list at the right of the status bar (once the login
    // has said which edition this is).
    if (!m_shared && SharedCalls::available(m_ctx)) {
        m_shared = new SharedCalls(m_ctx, *m_calls, *m_telephone, this);
        statusBar()->addPermanentWidget(m_shared->panel());
    }
    // The entry is visible only when the stock setting is exactly "分店".
    m_menuActions.value(QStringLiteral("分店库存查询及修改"))
        ->setVisible(s.settings.value(QStringLiteral("库存显示")) == QStringLiteral("分店"));
    m_board->shuaxinmain();
    m_board->Button10Click();
    // A value of zero or less leaves the timer stopped; 30 gives a 30000 ms interval.
    if (s.refreshSeconds > 0) {
        m_refresh->setInterval(s.refreshSeconds * 1000);
        m_refresh->start();
    }
    // The SMS sender runs while this workstation has a gateway account.
    try {
        // A database error here is shown once and leaves the SMS timer stopped.
        if (ShellService(m_ctx.main(), m_ctx.local()).hasSmsAccount())
            m_smsTimer->start();
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    remindOverdueCustomers();
}

void Tmain::remindOverdueCustomers()
{
    // Only operators who may see customers are shown them.
    if (!m_customerInfoVisible)
        return;
    // The look-back in days comes from the session through the reminder window's own rule.
    const int days = TFweidingshi_chaoshi_kehu::reminderDays(m_ctx.session);
    try {
        if (!FollowUpService(m_ctx.main()).anyOverdue(m_ctx.clock->now().date(), days))
            return;
    } catch (const DbError &) {
        return; // the board's own check reports a lost connection
    }
    // After the window is on screen, so the reminder sits in front of it.
    QTimer::singleShot(0, this, [this, days] {
        TFweidingshi_chaoshi_kehu w(m_ctx, days, this);
        w.exec();
    });
}

void Tmain::smsTick()
{
    // With no account the timer stops, so the sender is not polled again every second.
    if (m_smsSender->tick() == SmsSender::Tick::NoAccount)
        m_smsTimer->stop();
    // A database error or an unusable gateway address shows in the status bar rather than a box every second.
    const QString problem = m_smsSender->problem();
    // As with send failures, the flag ensures the panel is cleared only when it still holds this
    // problem.
    if (!problem.isEmpty()) {
        m_status[2]->setText(QStringLiteral("短信暂停：") + problem);
        m_status[2]->setToolTip(problem);
        m_smsProblemShown = true;
    } else if (m_smsProblemShown) {
        m_status[2]->clear();
        m_status[2]->setToolTip({});
        m_smsProblemShown = false;
    }
}

// Runs on every activation, so changes made in the settings windows show when the operator comes
// back.
void Tmain::FormActivate()
{
    try {
        const ShopSettings shop = ShopSettings::load(m_ctx.main());
        m_shopName = shop.name;
        // findText gives -1 for a style not in the list, and the current choice then stays.
        const int i = m_printStyle->findText(shop.printStyle);
        if (i >= 0)
            m_printStyle->setCurrentIndex(i);
    } catch (const DbError &) {
        // The connection may be gone; the board's own check offers the reconnect.
    }
}

bool Tmain::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return QMainWindow::event(e);
}

// Installed on the application, so this sees key presses for widgets in every window of the
// program.
bool Tmain::eventFilter(QObject *watched, QEvent *e)
{
    // The oldest call ringing on another workstation, taken from any window of the program.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == SharedCalls::kTakeKey && m_shared
        && qobject_cast<QWidget *>(watched) && !m_shared->ringing().empty()) {
        // Consumed only when something is ringing; otherwise the key goes on to the widget.
        m_shared->takeOldest();
        return true;
    }
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Space) {
        auto *w = qobject_cast<QWidget *>(watched);
        // The space bar opens the drawer only for widgets in this window, so typing in call forms,
        // which are separate windows, is unaffected; inside this window, including the manual
        // caller box, space never reaches the widget.
        if (w && w->window() == this && isVisible()) {
            openDrawer();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

void Tmain::closeEvent(QCloseEvent *event)
{
    // Declining keeps the window open and the program running.
    if (!MessageBox::confirmDestructive(this, QStringLiteral("确实要退出吗？"))) {
        event->ignore();
        return;
    }
    // A database error during clean-up keeps the window open, so the operator can retry the exit.
    try {
        ShellService(m_ctx.main(), m_ctx.local()).cleanUpOnExit();
        // A failure is recorded and shown at the next start; it does not keep the operator from leaving.
        backupOnExit(m_ctx);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        event->ignore();
        return;
    }
    event->accept();
    // Quits outright, because call forms are separate windows that would otherwise keep the
    // program alive.
    QApplication::quit();
}

void Tmain::reprintSelected()
{
    // A negative row means no order is selected.
    const int row = m_board->DBGridEh3->currentRow();
    if (row < 0) {
        MessageBox::information(this, QStringLiteral("请选择一个订单"));
        return;
    }
    // The stored order is found by the value in its "单据编号" column.
    const QString number = m_board->DBGridEh3->value(row, QStringLiteral("单据编号")).toString();
    ReceiptOrder order;
    try {
        order = ReceiptOrder::fromStoredOrder(m_ctx.main(), number, m_ctx.session.userName);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    PrintOptions options = printOptions(m_ctx.session.settings, m_printStyle->currentText(), 1);
    options.reprint = true;
    DevicePrintTarget device(this);
    // A print target in the context takes the place of the device target.
    PrintTarget &target = m_ctx.printTarget ? *m_ctx.printTarget : device;
    ReceiptPrinter printer(m_ctx.paths(), target);
    // Thermal printer problems arrive later through this callback, separately from the result
    // returned by print().
    printer.reportThermalLater(this, [this](const QStringList &problems, const auto &) {
        if (!problems.isEmpty())
            MessageBox::information(this, problems.join(QLatin1Char('\n')));
    });
    // Printed with the order's stored date and time rather than the current time.
    const PrintResult printed = printer.print(order, options, order.storedOrderDateTime());
    if (!printed.problems.isEmpty())
        MessageBox::information(this, printed.message());
}

void Tmain::quitProgram()
{
    // Goes through closeEvent, so the exit confirmation and clean-up still apply.
    close();
}

void Tmain::reconnect()
{
    QString error;
    // On failure the error text filled in by reconnect() goes with the message.
    if (m_ctx.main().reconnect(&error))
        MessageBox::information(this, QStringLiteral("重连服务器成功！！"));
    else
        MessageBox::information(this, QStringLiteral("重连服务器失败！！"), error);
}

} // namespace verdalo
