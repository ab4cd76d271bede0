#include "orders/Txiaoshou2.h"

#include "customers/GridRows.h"
#include "orders/CartPanel.h"
#include "orders/CustomerPanel.h"
#include "orders/OrderBottomBar.h"
#include "widgets/DataGrid.h"
#include "widgets/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace verdalo {

Txiaoshou2::Txiaoshou2(AppContext &ctx, CallDesk &desk, const QString &number, const QString &reported)
    : Txiaoshou(ctx, nullptr)
    , m_desk(desk)
{
    // A window of its own with its own taskbar button: several calls are served side by side. Having no owner it
    // is never held up by a modal window of the main window (see WindowRules).
    setAttribute(Qt::WA_DeleteOnClose);
    m_manualForm = false;
    setWindowFlag(Qt::Window, true);
    setModal(false);
    m_caller = number.isEmpty() ? withheldCallerText(reported) : number;
    setObjectName(CallDesk::keyOf(number.isEmpty() ? reported : number));
    setWindowTitle(QStringLiteral("订货：") + m_caller);

    // The manual form's one-page body goes under "基本信息"; the customer's order history is the second tab.
    auto *outer = static_cast<QVBoxLayout *>(layout());
    tabs = new QTabWidget(this);
    auto *basic = new QWidget(tabs);
    auto *bl = new QVBoxLayout(basic);
    bl->setContentsMargins(2, 2, 2, 2);
    for (QWidget *w : std::initializer_list<QWidget *> { m_customerPanel, mergePanel, m_cartBox }) {
        outer->removeWidget(w);
        bl->addWidget(w, w == m_cartBox ? 1 : 0);
    }
    tabs->addTab(basic, QStringLiteral("基本信息"));
    historyGrid = new DataGrid(tabs);
    historyGrid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    using C = GridColumn;
    historyGrid->setColumns({ C(QStringLiteral("单据编号"), QStringLiteral("单据编号")).wide(110),
        C(QStringLiteral("购物日期"), QStringLiteral("购物日期")).wide(85),
        C(QStringLiteral("产品名称"), QStringLiteral("产品名称")).wide(110),
        C(QStringLiteral("数量"), QStringLiteral("数量")).wide(45),
        C(QStringLiteral("单价"), QStringLiteral("单价")).fixed(2).wide(60),
        C(QStringLiteral("实付货款"), QStringLiteral("实付货款")).fixed(2).wide(70),
        C(QStringLiteral("配送工"), QStringLiteral("配送工")).wide(60),
        C(QStringLiteral("时间"), QStringLiteral("时间")).wide(70),
        C(QStringLiteral("收款方式"), QStringLiteral("收款方式")).wide(70),
        C(QStringLiteral("送餐日期"), QStringLiteral("送餐日期")).wide(85),
        C(QStringLiteral("送餐时间"), QStringLiteral("送餐时间")).wide(70),
        C(QStringLiteral("发货备注"), QStringLiteral("发货备注")).wide(120),
        C(QStringLiteral("口味"), QStringLiteral("口味")).wide(80) });
    tabs->addTab(historyGrid, QStringLiteral("历史信息"));
    outer->insertWidget(0, tabs, 1);
    connect(tabs, &QTabWidget::currentChanged, this, [this](int i) {
        if (i == 1)
            loadHistory();
    });

    // Beside the customer rows: the customers this number matches, and the last order.
    sideTabs = new QTabWidget(m_customerPanel);
    matchesGrid = new DataGrid(sideTabs);
    matchesGrid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    matchesGrid->setColumns({ C(QStringLiteral("客户类型"), QStringLiteral("客户类型")).wide(70),
        C(QStringLiteral("客户姓名"), QStringLiteral("客户姓名")).wide(80),
        C(QStringLiteral("联系地址"), QStringLiteral("联系地址")).wide(160),
        C(QStringLiteral("客户备注"), QStringLiteral("客户备注")).wide(120) });
    sideTabs->addTab(matchesGrid, QStringLiteral("此来电是否对应多个客户"));
    lastOrderGrid->setParent(sideTabs);
    // The call's last order says when and how it went as well: its time, paid amount, delivery date and time
    // and note. Each column as wide as its title or a typical value, the note taking what is left, so that all
    // twelve are read without scrolling on a 1280-wide screen.
    const QFontMetrics fm(lastOrderGrid->view()->font());
    const auto fit = [&fm](const char *title, const char *sample) {
        return qMax(fm.horizontalAdvance(QString::fromUtf8(title)), fm.horizontalAdvance(QString::fromUtf8(sample)))
            + 10;
    };
    lastOrderGrid->setColumns(
        { C(QStringLiteral("购物日期"), QStringLiteral("购物日期")).wide(fit("购物日期", "2026-12-10")),
            C(QStringLiteral("时间"), QStringLiteral("时间")).wide(fit("时间", "11:32:00")),
            C(QStringLiteral("产品名称"), QStringLiteral("产品名称")).wide(fit("产品名称", "红烧牛肉面")),
            C(QStringLiteral("数量"), QStringLiteral("数量")).wide(fit("数量", "10")),
            C(QStringLiteral("口味"), QStringLiteral("特殊要求")).wide(fit("特殊要求", "少辣")),
            C(QStringLiteral("单价"), QStringLiteral("单价")).fixed(2).wide(fit("单价", "100.00")),
            C(QStringLiteral("实付货款"), QStringLiteral("实付货款")).fixed(2).wide(fit("实付货款", "100.00")),
            C(QStringLiteral("配送工"), QStringLiteral("配送工")).wide(fit("配送工", "张三")),
            C(QStringLiteral("收款方式"), QStringLiteral("收款方式")).wide(fit("收款方式", "帐户支付")),
            C(QStringLiteral("送餐日期"), QStringLiteral("送货日期")).wide(fit("送货日期", "2026-12-10")),
            C(QStringLiteral("送餐时间"), QStringLiteral("送货时间")).wide(fit("送货时间", "11:32:00")),
            C(QStringLiteral("发货备注"), QStringLiteral("发货备注")).wide(fit("发货备注", "")) });
    lastOrderGrid->view()->horizontalHeader()->setStretchLastSection(true);
    sideTabs->addTab(lastOrderGrid, QStringLiteral("该客户上次点单记录"));
    m_customerPanel->lastOrderBox->hide();
    connect(matchesGrid->view(), &QTableView::clicked, this, [this](const QModelIndex &at) { pickMatch(at.row()); });

    // The delivery time as the operator says it on the phone: in so many hours and minutes.
    hours = new QComboBox(m_customerPanel);
    for (int h = 0; h <= 12; ++h)
        hours->addItem(QString::number(h));
    minutes = new QComboBox(m_customerPanel);
    for (int m = 0; m <= 55; m += 5)
        minutes->addItem(QString::number(m));
    // Two figures each: the row stays narrow enough to leave the last order its width.
    hours->setMaximumWidth(46);
    minutes->setMaximumWidth(50);
    m_customerPanel->leadDeliveryWhen({ hours, new QLabel(QStringLiteral("小时"), m_customerPanel), minutes,
        new QLabel(QStringLiteral("分钟后，为"), m_customerPanel) });
    m_customerPanel->resetButton->setText(QStringLiteral("重置为新客户"));
    m_customerPanel->arrange(CustomerPanel::Order::Call, sideTabs);
    // The grids take the height of the rows beside them and no more than four lines of an order beyond that: the
    // rest of the screen belongs to the categories and items the operator picks from while on the phone.
    QTableView *lastView = lastOrderGrid->view();
    sideTabs->setMaximumHeight(sideTabs->tabBar()->sizeHint().height()
        + lastView->horizontalHeader()->sizeHint().height() + 4 * lastView->verticalHeader()->defaultSectionSize()
        + 4 * lastView->frameWidth() + 8);
    const auto changed = [this] {
        deliverIn(hours->currentText().toInt(), minutes->currentText().toInt());
    };
    connect(hours, &QComboBox::activated, this, changed);
    connect(minutes, &QComboBox::activated, this, changed);
    // Tab in reading order: the payment row, then the delivery time row below it.
    QWidget *const chain[] = { deliveryNote, payment, worker, hours, minutes, deliveryDate, deliveryTime, pinyin };
    for (size_t i = 0; i + 1 < std::size(chain); ++i)
        setTabOrder(chain[i], chain[i + 1]);
    // Enter goes on from the payment through the delivery time the caller asks for to the delivery worker.
    const std::pair<QWidget *, QWidget *> enterChain[] = { { payment, hours }, { hours, minutes },
        { minutes, deliveryTime }, { deliveryDate, worker }, { deliveryTime, worker } };
    for (const auto &[from, to] : enterChain) {
        from->installEventFilter(this);
        from->setProperty("enterTo", QVariant::fromValue(static_cast<QObject *>(to)));
    }

    // What only the manual form offers.
    for (QWidget *w :
        std::initializer_list<QWidget *> { dispatchNow, collectNow, closeAfterSave, m_bottomBar->copyButton })
        w->hide();
    phone->setText(number);
    // A caller without a number: the operator asks for it and types it here.
    if (number.isEmpty() && !reported.isEmpty())
        phone->setPlaceholderText(withheldCallerText(reported));

    // Other calls coming in while this one is being taken are said here, in the operator's sight.
    notice = new QLabel(this);
    notice->setStyleSheet(QStringLiteral("color:#c00000; font-weight:bold;"));
    notice->hide();
    m_bottomBar->insertBeforeSave(notice);
    m_noticeTimer = new QTimer(this);
    m_noticeTimer->setSingleShot(true);
    m_noticeTimer->setInterval(60 * 1000);
    connect(m_noticeTimer, &QTimer::timeout, notice, &QLabel::hide);
}

Txiaoshou2 *Txiaoshou2::activeCallForm()
{
    for (QWidget *w = QApplication::activeWindow(); w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
        if (auto *form = qobject_cast<Txiaoshou2 *>(w))
            return form;
    }
    return nullptr;
}

void Txiaoshou2::announce(const QString &text)
{
    notice->setText(text);
    notice->show();
    m_noticeTimer->start();
}

namespace {

// While a quietly shown form may still be activated by the window system, the keys the operator types on reach
// the form they were typing in, not the new one: a window system that activates the new window for a moment
// would otherwise take the keys typed in that moment (and the new form's lookup would overwrite them).
class QuietKeys : public QObject
{
public:
    // The references are the shown form's own, which the form keeps up to date (and outlives this, its child).
    QuietKeys(
        QWidget *shown, const QPointer<Txiaoshou2> &busy, const QPointer<QWidget> &focus, const QElapsedTimer &since)
        : QObject(shown)
        , m_shown(shown)
        , m_busy(busy)
        , m_focus(focus)
        , m_since(since)
    {
        qApp->installEventFilter(this);
    }
    ~QuietKeys() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
            return false;
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w || w->window() != m_shown || !m_busy || !m_since.isValid() || m_since.elapsed() >= 1500)
            return false;
        QWidget *to = m_focus && m_focus->window() == m_busy.data() ? m_focus.data() : m_busy.data();
        const auto *k = static_cast<QKeyEvent *>(e);
        QKeyEvent copy(k->type(), k->key(), k->modifiers(), k->text(), k->isAutoRepeat(), k->count());
        QCoreApplication::sendEvent(to, &copy);
        return true;
    }

private:
    QWidget *m_shown;
    const QPointer<Txiaoshou2> &m_busy;
    const QPointer<QWidget> &m_focus;
    const QElapsedTimer &m_since;
};

} // namespace

void Txiaoshou2::present()
{
    Txiaoshou2 *busy = activeCallForm();
    if (busy == this)
        return;
    if (!busy) {
        // On top of whatever is open (a dialog of the main window included) and ready for typing.
        show();
        if (isMinimized())
            showNormal();
        raise();
        activateWindow();
        return;
    }
    // The operator is typing in another call's form: this one opens without taking the keys. A window system
    // that activates a new window regardless hands them back (see event()).
    m_quietShow.busy = busy;
    m_quietShow.focus = QApplication::focusWidget();
    m_quietShow.since.start();
    if (!m_quietKeys) {
        m_quietKeys = new QuietKeys(this, m_quietShow.busy, m_quietShow.focus, m_quietShow.since);
        QTimer::singleShot(3000, m_quietKeys, [keys = m_quietKeys] { keys->deleteLater(); });
    }
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    show();
    if (isMinimized())
        showNormal();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    for (QObject *o : m_desk.forms()) {
        if (auto *other = qobject_cast<Txiaoshou2 *>(o); other && other != this)
            other->announce(QStringLiteral("新来电：%1，已在另一订货窗口打开").arg(m_caller));
    }
}

Txiaoshou2::~Txiaoshou2()
{
    delete m_quietKeys; // it reads this form's members
}

void Txiaoshou2::bringBack()
{
    present();
}

bool Txiaoshou2::event(QEvent *e)
{
    // Activated by the window system straight after a quiet show (as often as it does), not by the operator: the
    // keys go back.
    if (e->type() == QEvent::WindowActivate && m_quietShow.busy && m_quietShow.since.isValid()
        && m_quietShow.since.elapsed() < 1500) {
        const QPointer<Txiaoshou2> busy = m_quietShow.busy;
        const QPointer<QWidget> focus = m_quietShow.focus;
        QTimer::singleShot(0, busy, [busy, focus] {
            busy->activateWindow();
            if (focus && focus->window() == busy)
                focus->setFocus();
        });
    }
    return Txiaoshou::event(e);
}

void Txiaoshou2::deliverIn(int hoursFromNow, int minutesFromNow)
{
    m_customerPanel->setDeliveryAt(m_ctx.clock->now().addSecs(hoursFromNow * 3600LL + minutesFromNow * 60LL));
}

CallRecord Txiaoshou2::start()
{
    m_callTime = m_ctx.clock->now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // Delivered after the shop's usual minutes unless the caller says otherwise.
    const int usual = qBound(0, m_ctx.session.settings.value(QStringLiteral("默认送餐分钟")).toInt(), 12 * 60 + 55);
    const int minuteItem = minutes->findText(QString::number(usual % 60 / 5 * 5));
    hours->setCurrentIndex(qMin(usual / 60, 12));
    minutes->setCurrentIndex(qMax(minuteItem, 0));
    deliverIn(0, usual);
    const QString number = phone->text();
    present();
    phone->setText(number);
    // A caller without a number is looked up once the operator has typed the number the caller gives.
    if (number.isEmpty())
        phone->setFocus();
    else
        lookup();
    // The window system's activation of a quietly shown form comes once the event loop runs again.
    if (m_quietShow.busy)
        m_quietShow.since.restart();
    CallRecord r;
    r.callTime = m_callTime;
    r.customerName = name->text();
    r.customerNumber = customerNumber->text();
    r.address = address->currentText();
    return r;
}

void Txiaoshou2::showCustomer(const CustomerLookup &found)
{
    m_matches = found.matches;
    std::vector<QVariantList> rows;
    QStringList keys;
    for (const Row &r : m_matches) {
        keys = r.columns();
        QVariantList v;
        for (qsizetype i = 0; i < r.size(); ++i)
            v.append(r.value(i));
        rows.push_back(v);
    }
    matchesGrid->setRows(keys, std::move(rows));
    sideTabs->setCurrentIndex(m_matches.size() > 1 ? 0 : 1);
    Txiaoshou::showCustomer(found);
    // Where the operator types first: a known caller's items, a new caller's name.
    (found.chosen ? pinyin : name)->setFocus();
    if (m_ctx.background && found.chosen) {
        CallRecord r;
        r.customerName = name->text();
        r.customerNumber = customerNumber->text();
        r.address = address->currentText();
        try {
            m_desk.customerFound(this, r);
        } catch (const DbError &e) {
            MessageBox::information(this, e.message());
        }
    }
}

void Txiaoshou2::pickMatch(int row)
{
    if (row < 0 || row >= static_cast<int>(m_matches.size()))
        return;
    const Row &r = m_matches[static_cast<size_t>(row)];
    customerType->setCurrentText(r.text(QStringLiteral("客户类型")));
    {
        const QSignalBlocker quiet(area);
        area->setCurrentText(r.text(QStringLiteral("客户地区")));
    }
    name->setText(r.text(QStringLiteral("客户姓名")));
    company->setText(r.text(QStringLiteral("客户单位")));
    address->setEditText(r.text(QStringLiteral("联系地址")));
    store->setEditText(r.text(QStringLiteral("小区域")));
    const int at = store->findText(r.text(QStringLiteral("小区域")));
    if (at >= 0)
        store->setCurrentIndex(at);
    const Money b = r.money(QStringLiteral("帐户余额"));
    balance->setText(b.toString(2));
    payment->setCurrentText(paymentForBalance(b));
    customerNumber->setText(r.text(QStringLiteral("id")));
    phone->setText(r.text(QStringLiteral("联系电话")));
    purchases->setText(QString::number(r.toInt(QStringLiteral("购物次数"))));
    spent->setText(r.money(QStringLiteral("购物金额")).toString(2));
    try {
        OrderFormService svc(m_ctx.main(), *m_ctx.clock);
        const Rows last = svc.lastOrder(customerNumber->text());
        showLastOrder(last, svc.usualItems(customerNumber->text()));
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

void Txiaoshou2::loadHistory()
{
    try {
        const Rows rows = OrderFormService(m_ctx.main()).history(customerNumber->text());
        QStringList keys;
        std::vector<QVariantList> values;
        for (const Row &r : rows) {
            keys = r.columns();
            QVariantList v;
            for (qsizetype i = 0; i < r.size(); ++i)
                v.append(r.value(i));
            values.push_back(v);
        }
        historyGrid->setRows(keys, std::move(values));
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
}

void Txiaoshou2::completeForm(OrderForm &f)
{
    f.manual = false;
    f.recordingFile = m_recordingFile;
    f.dispatched = false;
    f.paid = f.payment == QStringLiteral("帐户支付");
}

void Txiaoshou2::afterSave(const SaveResult &)
{
    printButton->setEnabled(true);
    m_cartPanel->removeButton->setEnabled(false);
    m_cartBox->setEnabled(false);
    m_customerPanel->setEnabled(false);
    m_saved = true;
    MessageBox::information(this, QStringLiteral("订单录入完毕！！"));
    // Saved lines are no unsaved cart: no question on the way out.
    accept();
}

void Txiaoshou2::done(int result)
{
    if (busy())
        return;
    Txiaoshou::done(result);
    if (m_closed)
        return;
    m_closed = true;
    try {
        m_desk.closed(this, m_saved, m_recordingFile);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
    }
    deleteLater();
}

} // namespace verdalo
