// The main window's menu and toolbar actions: the windows they open, the cash drawer, backup and restore.
#include "admin/OperatorService.h"
#include "admin/TFshujv_chushihua.h"
#include "admin/Tcaozuoyuan_list.h"
#include "admin/Txiugai_mima.h"
#include "app/Tgongneng_tishi.h"
#include "app/Tmain.h"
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

// Opens the modal call log with the telephone's recording player, so recordings can be played from
// that window.
void Tmain::openCallHistory()
{
    Tlaidian_jilu w(m_ctx, m_telephone->player(), this);
    w.exec();
}

void Tmain::replayRecording()
{
    // With no current row the file name stays empty and the operator gets the "not recorded"
    // message instead of a playback attempt.
    const int row = m_board->DBGridEh3->currentRow();
    const QString file = row < 0 ? QString() : m_board->DBGridEh3->value(row, QStringLiteral("录音文件")).toString();
    // Trimmed, so a file name made only of spaces also counts as no recording.
    if (file.trimmed().isEmpty()) {
        MessageBox::information(this, QStringLiteral("该通话没有被录音"));
        return;
    }
    m_telephone->player().play(file);
}

void Tmain::stopPlayback()
{
    m_telephone->player().stop();
}

void Tmain::openOverdue()
{
    // The reminder period is read from the session by the window's own reminderDays before the
    // window is built.
    TFweidingshi_chaoshi_kehu w(m_ctx, TFweidingshi_chaoshi_kehu::reminderDays(m_ctx.session), this);
    w.exec();
}

void Tmain::openCustomerList()
{
    // The list deletes itself on close, and the QPointer then turns null, so an opening after a
    // close builds a fresh list while an open one is reused.
    if (!m_customers) {
        m_customers = new Tkehu_list(m_ctx, this);
        m_customers->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Set on every opening, also when the list already existed, before it is shown and brought to
    // the front.
    m_customers->setPickMode({});
    m_customers->show();
    m_customers->raise();
    m_customers->activateWindow();
}

// The query windows that are not modal are made once and live as long as the main window: closing one hides it,
// and it comes back with its filters as they were (the signed-bill dates among them).
template<typename W> static void raiseWindow(QPointer<W> &slot, AppContext &ctx, QWidget *owner, bool maximised)
{
    // Null only before the first call: no delete-on-close is set here, so the window stays alive
    // as a child of owner after it is closed.
    if (!slot)
        slot = new W(ctx, owner);
    if (maximised)
        slot->showMaximized();
    else
        slot->show();
    slot->raise();
    slot->activateWindow();
}

void Tmain::openSalesQuery()
{
    // Taken before raiseWindow, which fills the pointer; only a window that already existed is
    // asked to load its choices again.
    const bool fresh = !m_salesQuery;
    raiseWindow(m_salesQuery, m_ctx, this, true);
    if (!fresh)
        m_salesQuery->loadChoices();
}

void Tmain::openItemSummary()
{
    TFxiaoshou_huizong w(m_ctx, this);
    w.exec();
}

void Tmain::openCategorySummary()
{
    TFzhonglei_huizong w(m_ctx, this);
    // Maximised before exec, so the modal summary opens at full size.
    w.setWindowState(Qt::WindowMaximized);
    w.exec();
}

void Tmain::openSignedBills()
{
    raiseWindow(m_signedBills, m_ctx, this, false);
}

void Tmain::openCommission()
{
    raiseWindow(m_commission, m_ctx, this, false);
}

void Tmain::openOrderTimeStats()
{
    TFdiandan_shijian_tongji w(m_ctx, this);
    w.exec();
}

void Tmain::openDeliveryTimeStats()
{
    TFsongcan_shijian_tongji w(m_ctx, this);
    w.exec();
}

void Tmain::openConsumption()
{
    TFkehu_xiaofei_chaxun w(m_ctx, this);
    w.exec();
}

void Tmain::openDeletionLog()
{
    TFshanchu_jilu w(m_ctx, this);
    w.exec();
}

void Tmain::openRechargeHistory()
{
    TFchongzhi_jilu w(m_ctx, this);
    w.exec();
}

void Tmain::openStockIn()
{
    TFcaigou_jinhuo w(m_ctx, this);
    w.exec();
}

void Tmain::openStockOut()
{
    TFcaigou_tuihuo w(m_ctx, this);
    w.exec();
}

void Tmain::openBranchStock()
{
    TFfendian_kucun w(m_ctx, this);
    w.exec();
}

void Tmain::openRedeem()
{
    TFjifen_duihuan w(m_ctx, this);
    w.exec();
}

void Tmain::openRedemptions()
{
    TFjifen_duihuan_chaxun w(m_ctx, this);
    w.exec();
}

void Tmain::openGifts()
{
    TFjifen_duihuan_shangpin w(m_ctx, this);
    w.exec();
}

void Tmain::openSmsCompose()
{
    // Same pattern as the customer list: one compose form at a time, and a new one after the last
    // was closed.
    if (!m_smsCompose) {
        m_smsCompose = new TFduanxin_fasong(m_ctx, this);
        m_smsCompose->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_smsCompose->show();
    m_smsCompose->raise();
    m_smsCompose->activateWindow();
}

void Tmain::openSmsAccount()
{
    TFduanxin_zhanghu w(m_ctx, this);
    // qOverload<> picks the argument-free start(), so saving an account restarts the send timer
    // with its set interval; deleting the account stops it.
    connect(&w, &TFduanxin_zhanghu::accountSet, m_smsTimer, qOverload<>(&QTimer::start));
    connect(&w, &TFduanxin_zhanghu::accountDeleted, m_smsTimer, &QTimer::stop);
    w.exec();
}

void Tmain::openSmsOutbox()
{
    TFduanxin_fasong_xiangxi w(m_ctx, this);
    w.exec();
}

void Tmain::openDrawer()
{
    // A drawer on a network printer that is off must not freeze the window for the printer's time-out.
    openCashDrawerLater(m_ctx.session.settings, this, [this](const QString &error) {
        // An empty error means the pulse went out; only a failure is shown.
        if (!error.isEmpty())
            MessageBox::information(this, error);
    });
}

void Tmain::openSettings()
{
    TFdianming_shezhi w(m_ctx, this);
    w.exec();
    // The print style chosen there becomes this window's; the branch stock entry follows the stock mode.
    const int i = m_printStyle->findText(w.printStyle());
    if (i >= 0)
        m_printStyle->setCurrentIndex(i);
    // The entry is visible only while the stock display setting is exactly "分店".
    m_menuActions.value(QStringLiteral("分店库存查询及修改"))
        ->setVisible(m_ctx.session.settings.value(QStringLiteral("库存显示")) == QStringLiteral("分店"));
}

void Tmain::openSalesForm()
{
    // Created once and kept for the window's life (no delete-on-close), so the customer picker and
    // the orderSaved connection are made only once.
    if (!m_salesForm) {
        m_salesForm = new Txiaoshou(m_ctx, this);
        connectCustomerPicker(*m_salesForm, m_ctx);
        // m_board is the context object, so the connection ends with the board.
        connect(m_salesForm, &Txiaoshou::orderSaved, m_board, [this] { m_board->showChanges(); });
    }
    // Runs before every exec, also for the reused form.
    m_salesForm->prepare();
    m_salesForm->exec();
}

void Tmain::openCategories()
{
    TFzhonglei_shezhi w(m_ctx, this);
    w.exec();
}

void Tmain::openCatalogue()
{
    if (!m_catalogue) {
        m_catalogue = new Tcaidan_guanli(m_ctx, this);
        m_catalogue->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_catalogue->show();
    m_catalogue->raise();
    m_catalogue->activateWindow();
}

void Tmain::openWorkers()
{
    if (!m_workers) {
        m_workers = new Tpeisongyuan_list(m_ctx, this);
        m_workers->setAttribute(Qt::WA_DeleteOnClose);
    }
    // The worker list is read again on every opening, also when the window already existed.
    m_workers->load();
    m_workers->show();
    m_workers->raise();
}

void Tmain::openCustomerTypes()
{
    TFkehu_leixing w(m_ctx, this);
    w.exec();
}

void Tmain::openAreas()
{
    Tqvyu_shezhi w(m_ctx, this);
    w.exec();
    // The area dialog can change the branches, so the list is read again after it closes.
    reloadBranches();
}

void Tmain::reloadBranches()
{
    try {
        // On a DbError the old m_branches stays and only the message is shown.
        m_branches = ShellService(m_ctx.main(), m_ctx.local()).branchList();
        // Before the window was first shown only m_branches is updated; only a head-office session
        // passes the list on to the board's branch filter.
        if (m_shown && m_ctx.session.isHeadOffice())
            m_board->setBranchList(m_branches);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

void Tmain::openRequests()
{
    Tfkouwei_shezhi w(m_ctx, this);
    w.exec();
}

void Tmain::openRefreshSettings()
{
    TFshuaxin_shezhi w(m_ctx, this);
    w.exec();
}

void Tmain::backupDatabase()
{
    backupFromMenu(m_ctx, this);
}

void Tmain::restoreDatabase()
{
    restoreFromMenu(m_ctx, this);
}

void Tmain::openInitialisation()
{
    TFshujv_chushihua w(m_ctx, this);
    w.exec();
}

void Tmain::openOperators()
{
    Tcaozuoyuan_list w(m_ctx, this);
    w.exec();
    // The logged-in operator's rights may have changed.
    try {
        // When the operator is no longer found, the session keeps its current rights.
        if (const auto op = OperatorService(m_ctx.main()).find(m_ctx.session.userName))
            m_ctx.session.rights = op->rights;
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    // Runs even after a failed read, so the menus follow whatever rights the session holds now.
    applyRights(true);
}

void Tmain::openChangePassword()
{
    // Modeless; the window deletes itself when closed.
    auto *w = new Txiugai_mima(m_ctx, this);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
}

void Tmain::openAbout()
{
    auto *w = new Tabout(m_ctx.session.settings.values, this);
    w->show();
}

void Tmain::openManual()
{
    const QString manual = m_ctx.paths().file(QStringLiteral("使用说明.html"));
    // The manual is copied out of the resources only when no file is there yet, so a copy already
    // on disk is opened as it is.
    if (!QFile::exists(manual))
        QFile::copy(QStringLiteral(":/docs/使用说明.html"), manual);
    Desktop::open(manual);
}

void Tmain::openDispatch()
{
    // The six fulfilment entries differ only in the action passed; each works on the board's
    // orders through runFulfilmentAction.
    runFulfilmentAction(m_ctx, *m_board, FulfilmentAction::Dispatch, this);
}

void Tmain::openCollect()
{
    runFulfilmentAction(m_ctx, *m_board, FulfilmentAction::Collect, this);
}

void Tmain::openSign()
{
    runFulfilmentAction(m_ctx, *m_board, FulfilmentAction::Sign, this);
}

void Tmain::openReturn()
{
    runFulfilmentAction(m_ctx, *m_board, FulfilmentAction::ReturnGoods, this);
}

void Tmain::openRefund()
{
    runFulfilmentAction(m_ctx, *m_board, FulfilmentAction::Refund, this);
}

void Tmain::openDeleteOrder()
{
    runFulfilmentAction(m_ctx, *m_board, FulfilmentAction::Delete, this);
}

void Tmain::openBatchDispatch()
{
    // false opens the batch window for dispatch; openBatchCollect passes true.
    openBatchWindow(m_ctx, *m_board, false, this);
}

void Tmain::openBatchCollect()
{
    openBatchWindow(m_ctx, *m_board, true, this);
}

} // namespace verdalo
