/*
 * Runs the single-order fulfilment dialogs and the main window's entry into them.
 * runFulfilmentAction reads the board's current order number and asks the service for a refusal on
 * the stored order. It then builds the dialog subclass for the action; openOrder fills the grid
 * from rowsFor, calls the subclass's fill, then focusInput. On confirm, askFirst may stop the
 * action; run calls the matching service action, and the result decides whether the dialog stays
 * open, rejects or accepts. Each step builds a fresh FulfilmentService from the context, and a
 * done or refused action refreshes the board.
 */
#include "fulfilment/FulfilmentWindows.h"

#include "board/Board.h"
#include "core/TextHelpers.h"
#include "customers/GridRows.h"
#include "printing/CashDrawer.h"
#include "widgets/DataGrid.h"
#include "widgets/MessageBox.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace verdalo {
namespace {

// The row fields showRows copies into every dialog's grid; each subclass's setColumns chooses
// which of them are shown.
const QStringList kLineKeys { S("id"), S("产品名称"), S("数量"), S("已发数量"), S("单价"), S("应付货款"),
    S("实付货款") };

} // namespace

bool countsBranchStock(const Session &session)
{
    // True only when the 库存显示 setting is exactly 分店; any other value counts the other stock mode.
    return session.settings.value(S("库存显示")) == S("分店");
}

// ---- the shared body

FulfilmentDialog::FulfilmentDialog(
    AppContext &ctx, FulfilmentAction action, const QString &caption, const QString &confirmText, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_action(action)
{
    setWindowTitle(caption);
    resize(560, 420);
    auto *top = new QVBoxLayout(this);
    grid = new DataGrid(this);
    // The rows are only looked at here; every change goes through the service on confirm.
    grid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    top->addWidget(grid, 1);
    // The form sits between the grid and the buttons; subclasses add their rows to it through
    // addFact and addField in their own constructors.
    m_form = new QFormLayout;
    top->addLayout(m_form);
    auto *bar = new QHBoxLayout;
    bar->addStretch();
    confirmButton = new QPushButton(confirmText, this);
    // Enter in a field with no handler of its own confirms.
    confirmButton->setDefault(true);
    auto *cancel = new QPushButton(S("取消"), this);
    // Focus passing over cancel does not make it the default button, so Enter keeps going to
    // confirm.
    cancel->setAutoDefault(false);
    bar->addWidget(confirmButton);
    bar->addWidget(cancel);
    top->addLayout(bar);
    connect(confirmButton, &QPushButton::clicked, this, &FulfilmentDialog::confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

FulfilmentService FulfilmentDialog::service()
{
    // Built anew on each call, so the stock mode is read from the session's settings at that
    // moment.
    return FulfilmentService(m_ctx.main(), *m_ctx.clock, countsBranchStock(m_ctx.session));
}

QLabel *FulfilmentDialog::addFact(const QString &title)
{
    // A selectable label the subclass keeps and fills in its fill.
    auto *l = new QLabel(this);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_form->addRow(title, l);
    return l;
}

void FulfilmentDialog::addField(const QString &title, QWidget *field)
{
    m_form->addRow(title, field);
}

bool FulfilmentDialog::openOrder(const QString &number)
{
    // Set before reading, because fill and run read the order by m_number.
    m_number = number;
    try {
        FulfilmentService s = service();
        // The grid is filled before fill runs: Tqiandan::fill reads the product names back out of
        // it.
        showRows(grid, kLineKeys, s.rowsFor(m_action, number));
        fill(s);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return false;
    }
    focusInput();
    return true;
}

void FulfilmentDialog::focusInput()
{
    confirmButton->setFocus();
}

void FulfilmentDialog::confirm()
{
    if (!askFirst())
        return;
    // A fresh service reads the order as stored now, not as it was when the dialog opened.
    FulfilmentService s = service();
    // Kept so runFulfilmentAction can read the message and cashTaken after exec returns.
    m_result = run(s);
    if (!m_result.done) {
        // A refusal with an empty message closes or refocuses without a box.
        if (!m_result.message.isEmpty())
            MessageBox::information(this, m_result.message);
        // The operator mends what was typed; an order that changed meanwhile is closed for a fresh look.
        if (m_result.badInput)
            focusInput();
        else
            reject();
        return;
    }
    // The done message first, then every notice in one box, one per line.
    MessageBox::information(this, m_result.message);
    if (!m_result.notices.isEmpty())
        MessageBox::information(this, m_result.notices.join(QLatin1Char('\n')));
    accept();
}

// ---- 发货

Tfahuo::Tfahuo(AppContext &ctx, QWidget *parent)
    : FulfilmentDialog(ctx, FulfilmentAction::Dispatch, S("发货"), S("确定"), parent)
{
    grid->setColumns({ GridColumn(S("产品名称"), S("产品名称")).wide(200), GridColumn(S("数量"), S("数量")).wide(80) });
    customerName = addFact(S("客户姓名"));
    customerArea = addFact(S("客户地区"));
    branch = addFact(S("所属门店"));
    worker = new QComboBox(this);
    // Typed as well as chosen: the list holds the store's workers, the order may name another one.
    worker->setEditable(true);
    // A name typed for one order is not added to the list of the shop's workers.
    worker->setInsertPolicy(QComboBox::NoInsert);
    addField(S("送餐员"), worker);
    previousWorkers = addFact(S("曾送货的送餐员"));
    note = new QLineEdit(this);
    addField(S("发货备注"), note);
    // Enter moves on from the worker to the note, whatever the drop-down would make of the key; Enter there
    // confirms.
    worker->lineEdit()->installEventFilter(this);
    // Filtered on both the combo box and its line edit, since a key press can reach either one
    // depending on where the focus is.
    worker->installEventFilter(this);
}

bool Tfahuo::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == worker || watched == worker->lineEdit()) && event->type() == QEvent::KeyPress) {
        // The cast holds because the event type was checked as KeyPress just above.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            note->setFocus();
            return true;
        }
        // With no worker of the list chosen (none on the order, or a name not on the list), the arrows start
        // from the list's ends.
        const bool listed
            = worker->currentIndex() >= 0 && worker->itemText(worker->currentIndex()) == worker->currentText();
        if (!listed && worker->count() > 0 && (key == Qt::Key_Down || key == Qt::Key_Up)) {
            // Down goes to the first worker and Up to the last.
            worker->setCurrentIndex(key == Qt::Key_Down ? 0 : worker->count() - 1);
            return true;
        }
    }
    // Every other key, and every other object, goes through the base filter.
    return FulfilmentDialog::eventFilter(watched, event);
}

void Tfahuo::fill(FulfilmentService &s)
{
    const OrderCustomer c = s.customerOf(m_number);
    customerName->setText(c.name);
    customerArea->setText(c.area);
    const QString store = s.branchOf(m_number);
    branch->setText(store);
    worker->clear();
    // The list holds the workers of the order's own store.
    worker->addItems(s.workersOf(store));
    const QString current = s.workerOf(m_number);
    // An exact match of the name the order carries selects it in the list.
    const int i = worker->findText(current);
    if (i >= 0) {
        worker->setCurrentIndex(i);
    } else {
        // No worker of the list chosen yet: Down picks the first, not the one after an unseen choice.
        worker->setCurrentIndex(-1);
        // Written after the index is cleared, so the order's unlisted name stays in the edit.
        worker->setEditText(current);
    }
    // Looked up by the customer's number, not by the order.
    previousWorkers->setText(s.previousWorkers(c.number));
    note->clear();
}

FulfilmentResult Tfahuo::run(FulfilmentService &s)
{
    // The name is trimmed, so a name of blanks reaches the service as empty.
    return s.dispatch(m_number, worker->currentText().trimmed(), note->text());
}

void Tfahuo::focusInput()
{
    worker->setFocus();
    // All selected, so typing replaces the proposed worker at once.
    worker->lineEdit()->selectAll();
}

// ---- 收款

Tshoukuan::Tshoukuan(AppContext &ctx, QWidget *parent)
    : FulfilmentDialog(ctx, FulfilmentAction::Collect, S("收款"), S("收款"), parent)
{
    grid->setColumns({ GridColumn(S("产品名称"), S("产品名称")).wide(200),
        GridColumn(S("应付货款"), S("应付货款")).sum().fixed(2).wide(90),
        GridColumn(S("实付货款"), S("实付货款")).fixed(2).wide(90) });
    customerName = addFact(S("客户姓名"));
    amountDue = addFact(S("应收金额"));
    dispatchTime = addFact(S("发货时间"));
    feedback = new QComboBox(this);
    // The feedback text is passed to collect as shown.
    feedback->addItems({ S("非常满意"), S("基本满意"), S("不满意") });
    addField(S("用户反馈"), feedback);
}

void Tshoukuan::fill(FulfilmentService &s)
{
    customerName->setText(s.customerOf(m_number).name);
    // Kept for askFirst, which repeats the amount in its question.
    m_amount = s.totalOf(m_number);
    amountDue->setText(shortMoney(m_amount));
    dispatchTime->setText(s.dispatchTimeOf(m_number));
    // Each opening starts from the first answer.
    feedback->setCurrentIndex(0);
}

void Tshoukuan::focusInput()
{
    feedback->setFocus();
}

bool Tshoukuan::askFirst()
{
    // The question shows the total with two decimals; declining ends the confirm without running
    // collect.
    return MessageBox::confirm(this, S("确实要收款吗？\n应收金额：%1 元").arg(m_amount.toString(2)));
}

FulfilmentResult Tshoukuan::run(FulfilmentService &s)
{
    return s.collect(m_number, feedback->currentText());
}

// ---- 签单

Tqiandan::Tqiandan(AppContext &ctx, QWidget *parent)
    : FulfilmentDialog(ctx, FulfilmentAction::Sign, S("签单"), S("签单"), parent)
{
    grid->setColumns({ GridColumn(S("产品名称"), S("产品名称")).wide(200),
        GridColumn(S("应付货款"), S("应付货款")).sum().fixed(2).wide(90),
        GridColumn(S("实付货款"), S("实付货款")).fixed(2).wide(90) });
    customerName = addFact(S("客户姓名"));
    customerNumber = addFact(S("客户编号"));
    items = addFact(S("产品名称"));
    // Wraps so a long list of items stays within the dialog's width.
    items->setWordWrap(true);
    phone = addFact(S("联系电话"));
    address = addFact(S("联系地址"));
    amountDue = addFact(S("应收金额"));
    signer = new QLineEdit(this);
    addField(S("签单人姓名"), signer);
    // Enter in the signer's field confirms; the default askFirst lets it go straight on.
    connect(signer, &QLineEdit::returnPressed, this, &FulfilmentDialog::confirm);
}

void Tqiandan::fill(FulfilmentService &s)
{
    const OrderCustomer c = s.customerOf(m_number);
    customerName->setText(c.name);
    customerNumber->setText(c.number);
    phone->setText(c.phone);
    address->setText(c.address);
    QStringList names;
    // The names come from the grid rows openOrder has just shown, joined with 、.
    for (int r = 0; r < grid->rowCount(); ++r)
        names.append(grid->value(r, S("产品名称")).toString());
    items->setText(names.join(QStringLiteral("、")));
    amountDue->setText(shortMoney(s.totalOf(m_number)));
    signer->clear();
}

FulfilmentResult Tqiandan::run(FulfilmentService &s)
{
    // Trimmed, so blanks alone count as no signer.
    return s.sign(m_number, signer->text().trimmed());
}

void Tqiandan::focusInput()
{
    signer->setFocus();
}

// ---- 退货

Ttuihuo::Ttuihuo(AppContext &ctx, QWidget *parent)
    : FulfilmentDialog(ctx, FulfilmentAction::ReturnGoods, S("退货"), S("确定"), parent)
{
    grid->setColumns({ GridColumn(S("产品名称"), S("产品名称")).wide(200), GridColumn(S("数量"), S("数量")).wide(80),
        GridColumn(S("已发数量"), S("已发数量")).wide(80) });
    customerName = addFact(S("客户姓名"));
    customerArea = addFact(S("客户地区"));
}

void Ttuihuo::fill(FulfilmentService &s)
{
    const OrderCustomer c = s.customerOf(m_number);
    customerName->setText(c.name);
    customerArea->setText(c.area);
}

FulfilmentResult Ttuihuo::run(FulfilmentService &s)
{
    // With no askFirst of its own, the return runs as soon as it is confirmed.
    return s.returnGoods(m_number);
}

// ---- 退款

Ttuikuan::Ttuikuan(AppContext &ctx, QWidget *parent)
    : FulfilmentDialog(ctx, FulfilmentAction::Refund, S("退款"), S("退款"), parent)
{
    grid->setColumns({ GridColumn(S("产品名称"), S("产品名称")).wide(200),
        GridColumn(S("应付货款"), S("应付货款")).fixed(2).wide(90),
        GridColumn(S("实付货款"), S("实付货款")).sum().fixed(2).wide(90) });
    customerName = addFact(S("客户姓名"));
    amountPaid = addFact(S("实付金额"));
}

void Ttuikuan::fill(FulfilmentService &s)
{
    customerName->setText(s.customerOf(m_number).name);
    // The label shows the rows' paid sum, while the question in askFirst uses the order's total.
    amountPaid->setText(shortMoney(s.paidSumOf(m_number)));
    m_amount = s.totalOf(m_number);
}

bool Ttuikuan::askFirst()
{
    // The order's total is what the refund takes back off the customer (and returns to the account).
    return MessageBox::confirmDestructive(this, S("确实要退款吗？\n退款金额：%1 元").arg(m_amount.toString(2)));
}

FulfilmentResult Ttuikuan::run(FulfilmentService &s)
{
    return s.refund(m_number);
}

// ---- 退单

Ttuidan::Ttuidan(AppContext &ctx, QWidget *parent)
    : FulfilmentDialog(ctx, FulfilmentAction::Delete, S("退单"), S("退单"), parent)
{
    grid->setColumns({ GridColumn(S("产品名称"), S("产品名称")).wide(200), GridColumn(S("数量"), S("数量")).wide(80),
        GridColumn(S("应付货款"), S("应付货款")).sum().fixed(2).wide(90) });
    branch = addFact(S("所属门店"));
}

void Ttuidan::fill(FulfilmentService &s)
{
    branch->setText(s.branchOf(m_number));
}

bool Ttuidan::askFirst()
{
    return MessageBox::confirmDestructive(this, S("确实要删除此订货单吗？"));
}

FulfilmentResult Ttuidan::run(FulfilmentService &s)
{
    // The session's role is what the deletion guard checks; the user name goes with the deleted
    // order.
    return s.remove(m_number, m_ctx.session.role, m_ctx.session.userName);
}

// ---- from the main window

void runFulfilmentAction(AppContext &ctx, Board &board, FulfilmentAction action, QWidget *parent)
{
    const int row = board.DBGridEh3->currentRow();
    // With no current row the number is empty, and the refusal below decides what that means.
    const QString number = row >= 0 ? board.DBGridEh3->value(row, S("单据编号")).toString() : QString();
    // The guards look at the order as stored now, not as the board last showed it.
    try {
        FulfilmentService s(ctx.main(), *ctx.clock, countsBranchStock(ctx.session));
        // nullopt lets the action start; a refusal with an empty text ends it silently.
        if (const auto no = s.refusal(action, number, ctx.session.role)) {
            if (!no->isEmpty())
                MessageBox::information(parent, *no);
            return;
        }
    } catch (const DbError &e) {
        MessageBox::information(parent, e.message());
        return;
    }
    // Every action of the enum has its case, so the dialog is set before it is used.
    std::unique_ptr<FulfilmentDialog> dialog;
    switch (action) {
    case FulfilmentAction::Dispatch:
        dialog = std::make_unique<Tfahuo>(ctx, parent);
        break;
    case FulfilmentAction::Collect:
        dialog = std::make_unique<Tshoukuan>(ctx, parent);
        break;
    case FulfilmentAction::Sign:
        dialog = std::make_unique<Tqiandan>(ctx, parent);
        break;
    case FulfilmentAction::ReturnGoods:
        dialog = std::make_unique<Ttuihuo>(ctx, parent);
        break;
    case FulfilmentAction::Refund:
        dialog = std::make_unique<Ttuikuan>(ctx, parent);
        break;
    case FulfilmentAction::Delete:
        dialog = std::make_unique<Ttuidan>(ctx, parent);
        break;
    }
    // A failed read has already been shown; the board is not refreshed.
    if (!dialog->openOrder(number))
        return;
    const bool done = dialog->exec() == QDialog::Accepted;
    // Refused means no accept but a message. Cancel, or a refusal without a word, leaves the board
    // as it was.
    const bool refused = !done && !dialog->result().message.isEmpty();
    // A refused confirm means the order changed elsewhere: the board catches up with it too.
    if (!done && !refused)
        return;
    // The board is refreshed both after a done action and after a refused one.
    const bool refreshed = board.shuaxinmain();
    // Only a done collection goes on to the notice and the drawer.
    if (action != FulfilmentAction::Collect || !done)
        return;
    if (refreshed)
        MessageBox::information(parent, S("刷新完毕！！"));
    // Money came in at the counter: the drawer opens (an account payment brings none).
    if (dialog->result().cashTaken && ctx.session.settings.isYes(S("开启钱箱"))) {
        // The drawer's callback is tied to the parent window, or to the application when there is
        // none.
        QObject *context = parent ? static_cast<QObject *>(parent) : QCoreApplication::instance();
        // The QPointer reads null once the window has been destroyed before the callback runs.
        openCashDrawerLater(ctx.session.settings, context, [window = QPointer<QWidget>(parent)](const QString &error) {
            if (!error.isEmpty())
                MessageBox::information(window, error);
        });
    }
}

} // namespace verdalo
