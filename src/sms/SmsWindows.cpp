/*
 * Builds the three SMS windows and the lookup of the gateway address setting. The compose window
 * searches customers, collects their phone numbers and queues a draft. The account dialog checks a
 * user and password against the gateway's balance page before storing them. The outbox dialog
 * lists and deletes messages and opens the balance page in a browser. Each action builds a
 * short-lived SmsService on the context's databases and clock and shows any DbError in a message
 * box. Sending itself is left to SmsSender, which picks queued messages from the outbox.
 */
#include "sms/SmsWindows.h"

#include "core/Gbk.h"
#include "core/TextHelpers.h"
#include "customers/GridRows.h"
#include "sms/SmsGateway.h"
#include "sms/SmsService.h"
#include "widgets/DataGrid.h"
#include "widgets/Desktop.h"
#include "widgets/MessageBox.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

namespace verdalo {
namespace {
const QString kQueued = QStringLiteral("录入完毕！！短信已放入待发送队列，发送结果请在“短信发送情况”中查看。");
const QString kNoBrowser = QStringLiteral("没有找到可以打开网页的浏览器，无法查询余额！！");

// A function-local static built once, listing the columns in the order customers() selects them.
const QStringList &customerKeys()
{
    static const QStringList keys = { S("id"), S("客户类型"), S("客户地区"), S("联系电话"), S("客户姓名"),
        S("客户单位"), S("联系地址"), S("小区域"), S("手工编码") };
    return keys;
}
} // namespace

QString smsGatewayAddress(const Session &session)
{
    // An empty setting falls back to the default address. A setting of only blanks is passed on,
    // and parseAddress then reports it as empty.
    const QString v = session.settings.value(QStringLiteral("短信网关地址"));
    return v.isEmpty() ? smsgateway::kDefaultAddress : v;
}

// ---- compose

TFduanxin_fasong::TFduanxin_fasong(AppContext &ctx, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_ctx(ctx)
{
    setWindowTitle(S("短信发送"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->addItems({ S("手工编号"), S("客户姓名"), S("联系地址") });
    // Index 1 is 客户姓名, so searches filter by name until the operator changes it.
    ComboBox1->setCurrentIndex(1);
    Edit1 = new QLineEdit(this);
    Button1 = new QPushButton(S("查询"), this);
    auto *search = new QHBoxLayout;
    search->addWidget(ComboBox1);
    search->addWidget(Edit1, 1);
    search->addWidget(Button1);

    DBGridEh1 = new DataGrid(this);
    using C = GridColumn;
    DBGridEh1->setColumns({ C(S("客户类型"), S("客户类型")), C(S("客户地区"), S("客户地区")),
        C(S("联系电话"), S("联系电话")).wide(110), C(S("客户姓名"), S("客户姓名")), C(S("客户单位"), S("客户单位")),
        C(S("联系地址"), S("联系地址")).wide(200), C(S("小区域"), S("小区域")), C(S("手工编码"), S("会员卡号")) });
    auto *left = new QVBoxLayout;
    left->addLayout(search);
    left->addWidget(DBGridEh1, 1);

    Button2 = new QPushButton(S(">>"), this);
    Button2->setToolTip(S("把选中客户的电话加到手机号里"));

    Edit2 = new QLineEdit(this);
    Memo1 = new QPlainTextEdit(this);
    // Tab moves the focus instead of inserting a tab character.
    Memo1->setTabChangesFocus(true);
    lengthLabel = new QLabel(this);
    RadioButton1 = new QRadioButton(S("立即发送"), this);
    RadioButton2 = new QRadioButton(S("定时发送"), this);
    RadioButton1->setChecked(true);
    Edit3 = new QLineEdit(this);
    Edit3->setPlaceholderText(S("例如 2026-12-13 08:30:00"));
    // Shown only while 定时发送 is checked, through the toggled handler below.
    Edit3->setVisible(false);
    Button3 = new QPushButton(S("发送"), this);
    Button4 = new QPushButton(S("清空"), this);
    Button5 = new QPushButton(S("关闭"), this);

    auto *right = new QVBoxLayout;
    right->addWidget(new QLabel(S("手机号以逗号分开"), this));
    right->addWidget(Edit2);
    right->addWidget(new QLabel(S("汉字不允许超过55个，英文不允许超过110个"), this));
    right->addWidget(Memo1, 1);
    right->addWidget(lengthLabel);
    auto *when = new QHBoxLayout;
    when->addWidget(RadioButton1);
    when->addWidget(RadioButton2);
    when->addWidget(Edit3, 2);
    when->addStretch(1);
    right->addLayout(when);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button3);
    buttons->addWidget(Button4);
    buttons->addWidget(Button5);
    right->addLayout(buttons);

    auto *l = new QHBoxLayout(this);
    l->addLayout(left, 3);
    l->addWidget(Button2, 0, Qt::AlignVCenter);
    l->addLayout(right, 2);
    resize(1100, 600);

    connect(Button1, &QPushButton::clicked, this, &TFduanxin_fasong::Button1Click);
    connect(Edit1, &QLineEdit::returnPressed, this, &TFduanxin_fasong::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFduanxin_fasong::Button2Click);
    connect(DBGridEh1->view(), &QTableView::doubleClicked, this, &TFduanxin_fasong::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TFduanxin_fasong::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TFduanxin_fasong::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &QWidget::close);
    // toggled also fires with false when 立即发送 is picked, which hides the box again; its text is
    // kept.
    connect(RadioButton2, &QRadioButton::toggled, this, [this](bool on) {
        Edit3->setVisible(on);
        // The box starts with the current time, in the form it must be typed in.
        if (on && Edit3->text().trimmed().isEmpty())
            Edit3->setText(SmsService::timeText(m_ctx.clock->now()));
        if (on)
            Edit3->setFocus();
    });
    connect(Memo1, &QPlainTextEdit::textChanged, this, &TFduanxin_fasong::updateLength);
    // Run once so that the label is filled before any typing.
    updateLength();
    // Fills the grid at opening; with an empty fragment, customers() lists every customer up to
    // its limit.
    Button1Click();
    // The operator starts by looking for the customers to text.
    Edit1->setFocus();
}

void TFduanxin_fasong::updateLength()
{
    // Counts GBK bytes as checkDraft does, so the label and the refusal agree. The label turns red
    // above 110 bytes, but typing is not blocked.
    const auto bytes = gbk::encode(Memo1->toPlainText()).size();
    lengthLabel->setText(S("已输入%1字节，最多%2字节").arg(bytes).arg(kSmsMaxBytes));
    lengthLabel->setStyleSheet(bytes > kSmsMaxBytes ? QStringLiteral("color:#c00;") : QString());
}

void TFduanxin_fasong::Button1Click()
{
    try {
        const Rows rows = SmsService(m_ctx.main(), m_ctx.local(), *m_ctx.clock)
                              .customers(ComboBox1->currentText(), Edit1->text().trimmed());
        showRows(DBGridEh1, customerKeys(), rows);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

void TFduanxin_fasong::Button2Click()
{
    const int row = DBGridEh1->currentRow();
    // With no current row, nothing is added.
    if (row < 0)
        return;
    // The number is taken from the grid as it stands; a malformed one is refused by checkNumbers
    // when the message is sent.
    const QString phone = DBGridEh1->value(row, S("联系电话")).toString().trimmed();
    if (phone.isEmpty())
        return;
    // Picked twice, listed twice: the operator may mean it.
    Edit2->setText(Edit2->text().isEmpty() ? phone : Edit2->text() + QLatin1Char(',') + phone);
    // The phone is remembered with its customer name so that the names can be matched to the
    // numbers still in the box when the message is sent.
    m_picked.push_back({ phone, DBGridEh1->value(row, S("客户姓名")).toString() });
}

void TFduanxin_fasong::Button3Click()
{
    // Aggregate order: text, numbers, recipient name (filled in below), whether it is scheduled,
    // and the time.
    SmsDraft draft { Memo1->toPlainText(), Edit2->text(), {}, RadioButton2->isChecked(), Edit3->text() };
    // The recipients' names of the customers picked whose numbers are still in the box.
    QStringList normalised;
    QString numbers;
    // If the numbers are refused, `normalised` stays empty and no names are collected; queue()
    // below then reports the number problem.
    if (SmsService::checkNumbers(draft.numbers, &numbers).isEmpty())
        normalised = numbers.split(QLatin1Char(','));
    QStringList names;
    for (const auto &[phone, name] : m_picked) {
        // Each name appears once, even when it was picked several times, and names whose number
        // was deleted from the box are dropped.
        if (normalised.contains(phone) && !name.isEmpty() && !names.contains(name))
            names << name;
    }
    draft.recipientName = names.join(QLatin1Char(','));
    SmsQueueResult r;
    try {
        r = SmsService(m_ctx.main(), m_ctx.local(), *m_ctx.clock).queue(draft);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    if (!r.queued) {
        MessageBox::information(this, r.message);
        // The focus goes where the refusal points, chosen by words in its text: numbers to the
        // number box, time to the time box, anything else to the text box.
        if (r.message.contains(S("手机号")) || r.message.contains(S("号码")))
            Edit2->setFocus();
        else if (r.message.contains(S("发送时间")))
            Edit3->setFocus();
        else
            Memo1->setFocus();
        return;
    }
    // The message waits in the outbox until a workstation with an account sends it; the outcome shows there and in
    // the main window's status bar, not here.
    QString said = kQueued;
    try {
        // This check only adds a hint, so a database error here is ignored: the message is already
        // queued.
        if (!SmsService(m_ctx.main(), m_ctx.local(), *m_ctx.clock).account())
            said += S("\n本机还没有设置短信帐户：短信要由设置了短信帐户的工作站发出。");
    } catch (const DbError &) { }
    MessageBox::information(this, said);
    // Clears the numbers, the text and the picks, but keeps the schedule choice and its time.
    Button4Click();
    emit queued();
}

void TFduanxin_fasong::Button4Click()
{
    Edit2->clear();
    Memo1->clear();
    m_picked.clear();
}

// ---- account

TFduanxin_zhanghu::TFduanxin_zhanghu(AppContext &ctx, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_gateway(new SmsGateway(this))
{
    setWindowTitle(S("短信帐户设置"));
    Edit1 = new QLineEdit(this);
    Edit2 = new QLineEdit(this);
    Edit2->setEchoMode(QLineEdit::Password);
    stateLabel = new QLabel(this);
    Button1 = new QPushButton(S("设置帐户"), this);
    Button2 = new QPushButton(S("删除帐户"), this);
    Button3 = new QPushButton(S("查询余额"), this);
    Button4 = new QPushButton(S("关闭"), this);

    auto *form = new QGridLayout;
    form->addWidget(new QLabel(S("帐户："), this), 0, 0);
    form->addWidget(Edit1, 0, 1);
    form->addWidget(new QLabel(S("密码："), this), 1, 0);
    form->addWidget(Edit2, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    buttons->addWidget(Button4);
    auto *l = new QVBoxLayout(this);
    l->addLayout(form);
    // The address is shown as it was at opening; Button1Click and Button3Click read the setting
    // again.
    l->addWidget(new QLabel(S("短信网关：") + smsGatewayAddress(ctx.session), this));
    l->addWidget(stateLabel);
    l->addLayout(buttons);
    resize(420, 180);

    connect(Button1, &QPushButton::clicked, this, &TFduanxin_zhanghu::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFduanxin_zhanghu::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TFduanxin_zhanghu::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &QDialog::reject);

    try {
        // Fills the boxes with the stored account, password in clear.
        if (const auto a = SmsService(m_ctx.main(), m_ctx.local(), *m_ctx.clock).account()) {
            Edit1->setText(a->user);
            Edit2->setText(a->password);
        }
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

TFduanxin_zhanghu::~TFduanxin_zhanghu() = default;

bool TFduanxin_zhanghu::checking() const
{
    return m_checking;
}

void TFduanxin_zhanghu::Button1Click()
{
    // Ignores a second check while one is still out.
    if (m_checking)
        return;
    // The user is trimmed, but the password is taken exactly as typed.
    const SmsAccount account { Edit1->text().trimmed(), Edit2->text() };
    if (account.user.isEmpty() || account.password.isEmpty()) {
        MessageBox::information(this, S("请输入短信帐户和密码！！"));
        return;
    }
    QString error;
    const auto gateway = smsgateway::parseAddress(smsGatewayAddress(m_ctx.session), &error);
    if (!gateway) {
        MessageBox::information(this, error);
        return;
    }
    // The window stays usable while the gateway answers; only a second check waits for the first.
    m_checking = true;
    Button1->setEnabled(false);
    stateLabel->setText(S("正在向短信网关核对帐户……"));
    // The account is captured by value, so what gets saved is what was checked, even if the boxes
    // change meanwhile. m_gateway is a child of this dialog, so the callback never runs after the
    // dialog is gone.
    m_gateway->get(smsgateway::balanceUrl(*gateway, account), [this, account](const GatewayReply &reply) {
        m_checking = false;
        Button1->setEnabled(true);
        stateLabel->clear();
        // A network or HTTP problem leaves the stored account unchanged.
        if (!reply.answered) {
            MessageBox::information(this, S("无法核对短信帐户：") + reply.problem + S("！！"));
        } else if (!smsgateway::isBalancePage(reply.page)) {
            MessageBox::information(this, S("短信帐户和密码错误！！"));
        } else {
            try {
                SmsService(m_ctx.main(), m_ctx.local(), *m_ctx.clock).saveAccount(account);
                MessageBox::information(this, S("短信帐户设置完毕！！"));
                emit accountSet();
            } catch (const DbError &e) {
                MessageBox::information(this, e.message());
            }
        }
        // Emitted after every outcome, once the button and the label are restored.
        emit checked();
    });
}

void TFduanxin_zhanghu::Button2Click()
{
    try {
        // Deletes the account without asking. The boxes are cleared only when the delete
        // succeeded.
        SmsService(m_ctx.main(), m_ctx.local(), *m_ctx.clock).deleteAccount();
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    Edit1->clear();
    Edit2->clear();
    emit accountDeleted();
}

void TFduanxin_zhanghu::Button3Click()
{
    QString error;
    const auto gateway = smsgateway::parseAddress(smsGatewayAddress(m_ctx.session), &error);
    if (!gateway) {
        MessageBox::information(this, error);
        return;
    }
    if (Edit1->text().trimmed().isEmpty()) {
        MessageBox::information(this, S("请输入短信帐户和密码！！"));
        return;
    }
    // Uses the typed values, not the stored account, so an account can be looked at before it is
    // set. Only the user name is required above.
    if (!Desktop::openUrl(smsgateway::balanceUrl(*gateway, { Edit1->text().trimmed(), Edit2->text() })))
        MessageBox::information(this, kNoBrowser);
}

// ---- outbox

TFduanxin_fasong_xiangxi::TFduanxin_fasong_xiangxi(AppContext &ctx, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
{
    setWindowTitle(S("短信平台发送详细情况"));
    DBGridEh1 = new DataGrid(this);
    using C = GridColumn;
    // The 状态 column is computed by outbox() rather than read from the table.
    DBGridEh1->setColumns(
        { C(S("zdid"), S("编号")).count(), C(S("shouji"), S("手机")).wide(120), C(S("xingming"), S("接收人姓名")),
            C(S("neirong"), S("发送内容")).wide(260), C(S("zt"), S("发送完毕")).wide(120),
            C(S("fssj"), S("发送时间")).wide(140), C(S("状态"), S("状态")).wide(260) });
    Button1 = new QPushButton(S("删除"), this);
    Button2 = new QPushButton(S("全部删除"), this);
    Button3 = new QPushButton(S("帐户余额查询"), this);
    Button4 = new QPushButton(S("刷新"), this);
    Button5 = new QPushButton(S("关闭"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    buttons->addStretch();
    buttons->addWidget(Button4);
    buttons->addWidget(Button5);
    auto *l = new QVBoxLayout(this);
    l->addWidget(DBGridEh1, 1);
    l->addLayout(buttons);
    resize(1150, 560);

    connect(Button1, &QPushButton::clicked, this, &TFduanxin_fasong_xiangxi::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFduanxin_fasong_xiangxi::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TFduanxin_fasong_xiangxi::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TFduanxin_fasong_xiangxi::load);
    connect(Button5, &QPushButton::clicked, this, &QDialog::reject);
    load();
}

void TFduanxin_fasong_xiangxi::load()
{
    try {
        const Rows rows = SmsService(m_ctx.main(), m_ctx.local(), *m_ctx.clock).outbox();
        // The key list leaves out fasongwanbi, which outbox() returns but the grid does not show.
        showRows(
            DBGridEh1, { S("zdid"), S("shouji"), S("xingming"), S("neirong"), S("zt"), S("fssj"), S("状态") }, rows);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

void TFduanxin_fasong_xiangxi::Button1Click()
{
    const int row = DBGridEh1->currentRow();
    // An empty grid and a missing selection get the same message.
    if (DBGridEh1->rowCount() == 0 || row < 0) {
        MessageBox::information(this, S("没有符合条件的数据，无法删除！！"));
        return;
    }
    try {
        // A message being sent at that moment can be removed too; recordFailure then finds no row
        // and returns 0.
        SmsService(m_ctx.main(), m_ctx.local(), *m_ctx.clock).remove(DBGridEh1->value(row, S("zdid")).toLongLong());
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    // Reloaded so that the grid matches the table before the confirmation shows.
    load();
    MessageBox::information(this, S("删除完毕！！"));
}

void TFduanxin_fasong_xiangxi::Button2Click()
{
    if (DBGridEh1->rowCount() == 0) {
        MessageBox::information(this, S("没有符合条件的数据，无法删除！！"));
        return;
    }
    // Messages not yet sent go with the rest: one slip of the mouse must not cost them without a question.
    if (!MessageBox::confirmDestructive(this, S("确实要删除全部短信（包括尚未发送的）吗？")))
        return;
    try {
        SmsService(m_ctx.main(), m_ctx.local(), *m_ctx.clock).removeAll();
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    load();
    MessageBox::information(this, S("清空完毕！！"));
}

void TFduanxin_fasong_xiangxi::Button3Click()
{
    QString error;
    const auto gateway = smsgateway::parseAddress(smsGatewayAddress(m_ctx.session), &error);
    if (!gateway) {
        MessageBox::information(this, error);
        return;
    }
    std::optional<SmsAccount> account;
    try {
        account = SmsService(m_ctx.main(), m_ctx.local(), *m_ctx.clock).account();
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    if (!account) {
        MessageBox::information(this, S("还没有设置短信帐户！！"));
        return;
    }
    // Uses the stored account, unlike the account dialog's button, which uses the typed values.
    if (!Desktop::openUrl(smsgateway::balanceUrl(*gateway, *account)))
        MessageBox::information(this, kNoBrowser);
}

} // namespace verdalo
