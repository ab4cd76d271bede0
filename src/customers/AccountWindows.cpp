/*
 * Qt dialogs for the customer account and points features. They book a recharge or balance
 * adjustment, list recharges, keep the gift list, redeem points, and list or undo redemptions.
 * None of them holds a service: each action builds an AccountService or CustomerService over the
 * context's main database, runs one call and shows its message. Any DbError thrown is caught and
 * shown in a message box instead of leaving the slot. The rules on amounts and points live in
 * AccountService, so the windows pass typed text through unchanged.
 */
#include "customers/AccountWindows.h"

#include "core/TextHelpers.h"
#include "customers/CustomerService.h"
#include "customers/FindCustomer.h"
#include "customers/GridRows.h"
#include "customers/Tkehu_list.h"
#include "widgets/DataGrid.h"
#include "widgets/DateBox.h"
#include "widgets/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace verdalo {

// ---- account window

TFzhanghu_chongzhi::TFzhanghu_chongzhi(AppContext &ctx, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
{
    auto *top = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    // Value labels are selectable so the operator can copy a phone or address out of them.
    auto label = [this] {
        auto *l = new QLabel(this);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    typeLabel = label();
    areaLabel = label();
    nameLabel = label();
    phoneLabel = label();
    addressLabel = label();
    balanceLabel = label();
    cardLabel = label();
    // Its caption is set by setCustomer() for the current mode.
    amountLabel = new QLabel(this);
    amountEdit = new QLineEdit(S("0"), this);
    form->addRow(S("客户类型"), typeLabel);
    form->addRow(S("客户地区"), areaLabel);
    form->addRow(S("客户姓名"), nameLabel);
    form->addRow(S("联系电话"), phoneLabel);
    form->addRow(S("联系地址"), addressLabel);
    form->addRow(S("会员卡号"), cardLabel);
    form->addRow(S("帐户余额"), balanceLabel);
    form->addRow(amountLabel, amountEdit);
    top->addLayout(form);
    auto *bar = new QHBoxLayout;
    bar->addStretch();
    confirmButton = new QPushButton(this);
    auto *cancel = new QPushButton(S("取消"), this);
    // Cancel never becomes the default button, even when it has focus, so Enter keeps pressing
    // confirm.
    cancel->setAutoDefault(false);
    bar->addWidget(confirmButton);
    bar->addWidget(cancel);
    top->addLayout(bar);
    // Enter in the amount box presses the confirm button: one path, so one question and one booking.
    confirmButton->setDefault(true);
    connect(confirmButton, &QPushButton::clicked, this, &TFzhanghu_chongzhi::confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Id 0 sets the Recharge captions and returns before any lookup.
    setCustomer(0, AccountMode::Recharge);
}

bool TFzhanghu_chongzhi::setCustomer(qlonglong id, AccountMode mode)
{
    // Captions and the amount are reset on each call, so a window reused for another customer or
    // mode starts from 0.
    m_id = id;
    m_mode = mode;
    const bool recharge = mode == AccountMode::Recharge;
    setWindowTitle(AccountService::modeCaption(mode));
    amountLabel->setText(recharge ? S("帐户充值") : S("费用变更"));
    confirmButton->setText(recharge ? S("充值") : S("确定"));
    amountEdit->setText(S("0"));
    cardLabel->setVisible(recharge);
    // Returns false for id 0 and for a customer that is not found.
    if (id == 0)
        return false;
    const std::optional<Customer> c = findCustomerOrSay(this, m_ctx.main(), id);
    if (!c)
        return false;
    typeLabel->setText(c->type);
    areaLabel->setText(c->area);
    nameLabel->setText(c->name);
    phoneLabel->setText(c->phone);
    addressLabel->setText(c->address);
    // Shown to two decimals. The booking uses the balance on file at commit, not this text.
    balanceLabel->setText(c->balance.toString(2));
    cardLabel->setText(recharge ? c->card : QString());
    amountEdit->selectAll();
    amountEdit->setFocus();
    return true;
}

void TFzhanghu_chongzhi::confirm()
{
    // Puts focus back in the box with its text selected so the operator can type over it.
    const auto retype = [this] {
        amountEdit->setFocus();
        amountEdit->selectAll();
    };
    Money amount;
    // Checked before asking so the question carries the amount as it will be booked; change()
    // checks the same text again.
    const QString bad = AccountService::checkAmount(amountEdit->text(), m_mode, &amount);
    if (!bad.isEmpty()) {
        MessageBox::information(this, bad);
        retype();
        return;
    }
    // Money moves once it is answered: asked once, with the amount as it will be booked.
    if (!MessageBox::confirm(this, AccountService::question(m_mode, amount))) {
        retype();
        return;
    }
    AccountResult r;
    try {
        // The text re-read here is the one just checked, because the confirm box was modal.
        // DbError includes MoneyOverflow, so an amount out of range lands in the same message box.
        r = AccountService(m_ctx.main(), *m_ctx.clock).change(m_id, amountEdit->text(), m_mode);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    // Shown in both cases: either the success text or the reason change() refused.
    MessageBox::information(this, r.message);
    if (!r.ok) {
        amountEdit->setFocus();
        amountEdit->selectAll();
        return;
    }
    // Reset before accept so a reopened window does not show the booked amount.
    amountEdit->setText(S("0"));
    accept();
}

// ---- recharge history

TFchongzhi_jilu::TFchongzhi_jilu(AppContext &ctx, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
{
    setWindowTitle(S("充值记录查询"));
    resize(1000, 560);
    auto *top = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    // Both date boxes start at today and filter only when the date check box is ticked.
    const QDate today = ctx.clock->now().date();
    dateCheck = new QCheckBox(S("充值时间"), this);
    fromDate = dateBox(this, today);
    toDate = dateBox(this, today);
    customerCheck = new QCheckBox(S("选择客户"), this);
    customerLabel = new QLabel(this);
    customerLabel->setMinimumWidth(100);
    chooseButton = new QPushButton(S("请选择"), this);
    searchButton = new QPushButton(S("查询"), this);
    bar->addWidget(dateCheck);
    bar->addWidget(fromDate);
    bar->addWidget(new QLabel(S("到"), this));
    bar->addWidget(toDate);
    bar->addSpacing(20);
    bar->addWidget(customerCheck);
    bar->addWidget(customerLabel);
    bar->addWidget(chooseButton);
    bar->addStretch();
    bar->addWidget(searchButton);
    top->addLayout(bar);
    grid = new DataGrid(this);
    using C = GridColumn;
    // The three amounts show two decimals, and only 充值金额 is summed.
    grid->setColumns({ C(S("客户编号"), S("客户编号")), C(S("客户姓名"), S("客户姓名")),
        C(S("客户类型"), S("客户类型")), C(S("客户地区"), S("客户地区")), C(S("联系电话"), S("联系电话")),
        C(S("充值时间"), S("充值时间")).wide(150), C(S("充值前余额"), S("充值前余额")).fixed(2),
        C(S("充值金额"), S("充值金额")).fixed(2).sum(), C(S("充值后余额"), S("充值后余额")).fixed(2) });
    top->addWidget(grid, 1);
    connect(searchButton, &QPushButton::clicked, this, &TFchongzhi_jilu::search);
    connect(chooseButton, &QPushButton::clicked, this, &TFchongzhi_jilu::chooseCustomer);
}

void TFchongzhi_jilu::setCustomer(qlonglong id, const QString &name)
{
    // Ticks the customer filter too, so the next search is limited to this customer.
    m_customer = id;
    customerLabel->setText(name);
    customerCheck->setChecked(true);
}

void TFchongzhi_jilu::chooseCustomer()
{
    const auto id = Tkehu_list::pick(m_ctx, this, Tkehu_list::kRechargeQuery);
    if (!id)
        return;
    try {
        // If the customer was deleted after the list was shown, the previous choice stays as it
        // was.
        if (const auto c = CustomerService(m_ctx.main()).find(*id))
            setCustomer(*id, c->name);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

void TFchongzhi_jilu::search()
{
    std::optional<DateRange> range;
    if (dateCheck->isChecked())
        range = DateRange { dateBoxText(fromDate), dateBoxText(toDate) };
    std::optional<qlonglong> customer;
    if (customerCheck->isChecked()) {
        // m_customer 0 means no customer has been chosen yet. A ticked filter without a customer
        // is refused rather than searching for id 0.
        if (!m_customer) {
            MessageBox::information(this, S("请先选择客户！！"));
            return;
        }
        customer = m_customer;
    }
    try {
        showRows(grid,
            { S("客户编号"), S("客户姓名"), S("客户类型"), S("客户地区"), S("联系电话"), S("充值时间"), S("充值前余额"),
                S("充值金额"), S("充值后余额") },
            AccountService(m_ctx.main()).rechargeHistory(range, customer));
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

// ---- gifts

TFjifen_duihuan_shangpin::TFjifen_duihuan_shangpin(AppContext &ctx, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
{
    setWindowTitle(S("积分兑换商品设置"));
    resize(480, 460);
    auto *top = new QVBoxLayout(this);
    grid = new DataGrid(this);
    using C = GridColumn;
    grid->setColumns({ C(S("商品名称"), S("商品名称")).wide(220), C(S("兑换积分"), S("兑换积分")) });
    top->addWidget(grid, 1);
    auto *form = new QFormLayout;
    nameEdit = new QLineEdit(this);
    nameEdit->setMaxLength(50);
    pointsEdit = new QLineEdit(this);
    form->addRow(S("商品名称"), nameEdit);
    form->addRow(S("兑换积分"), pointsEdit);
    top->addLayout(form);
    auto *bar = new QHBoxLayout;
    addButton = new QPushButton(S("添加"), this);
    saveButton = new QPushButton(S("保存"), this);
    deleteButton = new QPushButton(S("删除"), this);
    bar->addWidget(addButton);
    bar->addWidget(saveButton);
    bar->addWidget(deleteButton);
    top->addLayout(bar);
    connect(addButton, &QPushButton::clicked, this, &TFjifen_duihuan_shangpin::add);
    connect(saveButton, &QPushButton::clicked, this, &TFjifen_duihuan_shangpin::save);
    connect(deleteButton, &QPushButton::clicked, this, &TFjifen_duihuan_shangpin::remove);
    // Moving the grid selection copies that row into the edit boxes.
    connect(grid, &DataGrid::currentRowChanged, this, &TFjifen_duihuan_shangpin::showCurrent);
    load();
}

void TFjifen_duihuan_shangpin::load(qlonglong select)
{
    // Cleared first so that showCurrent() at the end fills the boxes from the grid.
    m_adding = false;
    try {
        showRows(grid, { S("id"), S("商品名称"), S("兑换积分") }, AccountService(m_ctx.main()).gifts());
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    // A select of 0, as after adding a gift, or an id no longer listed falls back to the first
    // row, or to none when the list is empty.
    if (select == 0 || !grid->selectWhere(S("id"), select))
        grid->setCurrentRow(grid->rowCount() > 0 ? 0 : -1);
    showCurrent();
}

void TFjifen_duihuan_shangpin::showCurrent()
{
    // While a new gift is being typed, selection changes must not overwrite the boxes.
    if (m_adding)
        return;
    const int r = grid->currentRow();
    nameEdit->setText(r >= 0 ? grid->value(r, S("商品名称")).toString() : QString());
    // shortDecimal shows 50 rather than 50.0000.
    pointsEdit->setText(r >= 0 ? shortDecimal(grid->value(r, S("兑换积分")).toDouble()) : QString());
}

void TFjifen_duihuan_shangpin::add()
{
    m_adding = true;
    nameEdit->clear();
    pointsEdit->clear();
    nameEdit->setFocus();
}

void TFjifen_duihuan_shangpin::save()
{
    const int r = grid->currentRow();
    // Saving needs either a new gift in progress or a selected row to change.
    if (!m_adding && r < 0)
        return;
    // 0 makes saveGift insert; otherwise the selected row's id is updated.
    const qlonglong id = m_adding ? 0 : grid->value(r, S("id")).toLongLong();
    QString error;
    try {
        if (!AccountService(m_ctx.main()).saveGift(id, nameEdit->text(), pointsEdit->text(), &error)) {
            MessageBox::information(this, error);
            return;
        }
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    MessageBox::information(this, S("保存成功"));
    // A changed gift is selected again by its id. A new gift has id 0 here, so the first row is
    // selected instead.
    load(id);
}

void TFjifen_duihuan_shangpin::remove()
{
    const int r = grid->currentRow();
    if (grid->rowCount() == 0 || r < 0)
        return;
    if (!MessageBox::confirmDestructive(this, S("确实要删除吗？")))
        return;
    try {
        AccountService(m_ctx.main()).removeGift(grid->value(r, S("id")).toLongLong());
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    // load() without an id selects the first row again.
    load();
}

// ---- redemption

TFjifen_duihuan::TFjifen_duihuan(AppContext &ctx, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
{
    setWindowTitle(S("积分兑换"));
    auto *top = new QVBoxLayout(this);
    auto *find = new QHBoxLayout;
    phoneEdit = new QLineEdit(this);
    searchButton = new QPushButton(S("查询"), this);
    // No button of this window is a default, so Enter in the phone box runs only the search
    // connected to returnPressed.
    searchButton->setAutoDefault(false);
    find->addWidget(new QLabel(S("联系电话"), this));
    find->addWidget(phoneEdit, 1);
    find->addWidget(searchButton);
    top->addLayout(find);
    auto *form = new QFormLayout;
    numberLabel = new QLabel(this);
    levelLabel = new QLabel(this);
    nameLabel = new QLabel(this);
    companyLabel = new QLabel(this);
    addressLabel = new QLabel(this);
    pointsLabel = new QLabel(this);
    giftBox = new QComboBox(this);
    giftPointsEdit = new QLineEdit(this);
    dateEdit = dateBox(this, ctx.clock->now().date());
    noteEdit = new QLineEdit(this);
    form->addRow(S("客户编号"), numberLabel);
    form->addRow(S("会员级别"), levelLabel);
    form->addRow(S("客户姓名"), nameLabel);
    form->addRow(S("客户单位"), companyLabel);
    form->addRow(S("联系地址"), addressLabel);
    form->addRow(S("当前积分"), pointsLabel);
    form->addRow(S("兑换礼品"), giftBox);
    form->addRow(S("等价积分"), giftPointsEdit);
    form->addRow(S("兑换日期"), dateEdit);
    form->addRow(S("备注"), noteEdit);
    top->addLayout(form);
    auto *note = new QLabel(S("积分是在使用帐户订餐、收款和退款时发生变化"), this);
    note->setStyleSheet(QStringLiteral("color:#a00;"));
    top->addWidget(note);
    auto *bar = new QHBoxLayout;
    bar->addStretch();
    redeemButton = new QPushButton(S("兑换"), this);
    redeemButton->setAutoDefault(false);
    auto *close = new QPushButton(S("关闭"), this);
    close->setAutoDefault(false);
    bar->addWidget(redeemButton);
    bar->addWidget(close);
    top->addLayout(bar);
    connect(searchButton, &QPushButton::clicked, this, &TFjifen_duihuan::search);
    connect(phoneEdit, &QLineEdit::returnPressed, this, &TFjifen_duihuan::search);
    connect(redeemButton, &QPushButton::clicked, this, &TFjifen_duihuan::redeem);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Choosing a gift copies its points into the editable field. A failed lookup or unknown name
    // leaves the field as it was, and the typed value is what redeem() books.
    connect(giftBox, &QComboBox::currentTextChanged, this, [this](const QString &gift) {
        try {
            if (const auto points = AccountService(m_ctx.main()).giftPoints(gift))
                giftPointsEdit->setText(shortDecimal(*points));
        } catch (const DbError &) { }
    });
    prepare();
}

void TFjifen_duihuan::prepare()
{
    // The customer labels are cleared and the number reads 无, which redeem() cannot parse, so
    // redeeming is refused until a customer is shown.
    for (QLabel *l : { levelLabel, nameLabel, companyLabel, addressLabel, pointsLabel })
        l->clear();
    phoneEdit->clear();
    noteEdit->clear();
    giftPointsEdit->clear();
    numberLabel->setText(S("无"));
    dateEdit->setDate(m_ctx.clock->now().date());
    // Signals are held while the box is refilled, so clearing and adding items do not run the
    // points lookup.
    giftBox->blockSignals(true);
    giftBox->clear();
    try {
        for (const Row &r : AccountService(m_ctx.main()).gifts())
            giftBox->addItem(r.text(S("商品名称")));
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    // No gift is selected at the start, so its text is empty and redeem() asks for a gift.
    giftBox->setCurrentIndex(-1);
    giftBox->blockSignals(false);
}

void TFjifen_duihuan::showCustomer(const Row &r)
{
    levelLabel->setText(r.text(S("客户类型")));
    nameLabel->setText(r.text(S("客户姓名")));
    companyLabel->setText(r.text(S("客户单位")));
    addressLabel->setText(r.text(S("联系地址")));
    // The id goes into the number label, which is what redeem() parses as the customer.
    numberLabel->setText(r.text(S("id")));
    // The phone box is replaced by the customer's full phone.
    phoneEdit->setText(r.text(S("联系电话")));
    pointsLabel->setText(shortDecimal(r.toDouble(S("可用积分"))));
}

void TFjifen_duihuan::pick(const QString &phone)
{
    const auto id = Tkehu_list::pick(m_ctx, this, Tkehu_list::kPoints, phone);
    // Brings this dialog back to the front after the list window.
    raise();
    activateWindow();
    if (!id)
        return;
    try {
        if (const auto r = CustomerService(m_ctx.main()).row(*id))
            showCustomer(*r);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

void TFjifen_duihuan::search()
{
    const QString phone = phoneEdit->text().trimmed();
    // With no phone typed, the whole customer list opens. One match is shown directly, and several
    // open the list filtered by the same phone.
    if (phone.isEmpty()) {
        pick({});
        return;
    }
    Rows found;
    try {
        found = AccountService(m_ctx.main()).customersByPhone(phone);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    if (found.empty()) {
        // No match resets the number to 无, so redeem() will refuse until a customer is chosen; the
        // other labels keep what they showed.
        numberLabel->setText(S("无"));
        MessageBox::information(this, S("没有找到该客户信息，自动识别为新客户，如果您认为是老客户，请重新选择"));
    } else if (found.size() == 1) {
        showCustomer(found.front());
    } else {
        MessageBox::information(
            this, S("对不起，您设置的搜索条件太简单，找到的客户数量不唯一，无法进行准确的客户定位！！"));
        pick(phone);
    }
}

void TFjifen_duihuan::redeem()
{
    AccountResult r;
    try {
        // All values go through as typed; AccountService checks them and decides whether the
        // points suffice.
        r = AccountService(m_ctx.main())
                .redeem(numberLabel->text(), dateBoxText(dateEdit), giftBox->currentText(), giftPointsEdit->text(),
                    noteEdit->text());
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    MessageBox::information(this, r.message);
    // Closes only after a booked redemption; a refusal leaves the input in place for correction.
    if (r.ok)
        accept();
}

// ---- redemption history

TFjifen_duihuan_chaxun::TFjifen_duihuan_chaxun(AppContext &ctx, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
{
    setWindowTitle(S("积分兑换查询"));
    resize(900, 520);
    auto *top = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    const QDate today = ctx.clock->now().date();
    dateCheck = new QCheckBox(S("日期"), this);
    fromDate = dateBox(this, today);
    toDate = dateBox(this, today);
    nameCheck = new QCheckBox(S("客户姓名"), this);
    nameEdit = new QLineEdit(this);
    giftCheck = new QCheckBox(S("兑换商品"), this);
    giftBox = new QComboBox(this);
    searchButton = new QPushButton(S("查询"), this);
    deleteButton = new QPushButton(S("删除"), this);
    bar->addWidget(dateCheck);
    bar->addWidget(fromDate);
    bar->addWidget(new QLabel(S("到"), this));
    bar->addWidget(toDate);
    bar->addWidget(nameCheck);
    bar->addWidget(nameEdit);
    bar->addWidget(giftCheck);
    bar->addWidget(giftBox);
    bar->addStretch();
    bar->addWidget(searchButton);
    bar->addWidget(deleteButton);
    top->addLayout(bar);
    grid = new DataGrid(this);
    using C = GridColumn;
    grid->setColumns({ C(S("客户编号"), S("客户编号")), C(S("客户姓名"), S("客户姓名")),
        C(S("兑换日期"), S("兑换日期")), C(S("兑换礼品"), S("兑换礼品")).wide(160),
        C(S("兑换积分"), S("兑换积分")).sum(), C(S("备注"), S("备注")).wide(200) });
    top->addWidget(grid, 1);
    // The gift list is read once here; a database error leaves the box empty without a message.
    try {
        for (const Row &r : AccountService(ctx.main()).gifts())
            giftBox->addItem(r.text(S("商品名称")));
    } catch (const DbError &) { }
    connect(searchButton, &QPushButton::clicked, this, &TFjifen_duihuan_chaxun::search);
    connect(deleteButton, &QPushButton::clicked, this, &TFjifen_duihuan_chaxun::remove);
}

void TFjifen_duihuan_chaxun::search()
{
    std::optional<DateRange> range;
    if (dateCheck->isChecked())
        range = DateRange { dateBoxText(fromDate), dateBoxText(toDate) };
    std::optional<QString> name;
    if (nameCheck->isChecked())
        name = nameEdit->text().trimmed();
    std::optional<QString> gift;
    if (giftCheck->isChecked())
        gift = giftBox->currentText();
    try {
        showRows(grid,
            { S("id"), S("客户编号"), S("客户姓名"), S("兑换日期"), S("兑换礼品"), S("兑换积分"), S("备注") },
            AccountService(m_ctx.main()).redemptions(range, name, gift));
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

void TFjifen_duihuan_chaxun::remove()
{
    const int r = grid->currentRow();
    if (r < 0)
        return;
    try {
        // False means the row was already gone; the list is refreshed to show that, without a
        // message.
        if (!AccountService(m_ctx.main()).removeRedemption(grid->value(r, S("id")).toLongLong())) {
            search();
            return;
        }
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    MessageBox::information(this, S("删除完毕，客户积分恢复完毕"));
    // Searching again with the same filters drops the deleted row from the grid.
    search();
}

} // namespace verdalo
