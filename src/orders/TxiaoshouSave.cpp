// The order form's save (on the window's thread, or handed to the background connection on the server), its
// printing, and the keys and closing that wait for a save.
#include "core/BusinessDate.h"
#include "orders/CartPanel.h"
#include "orders/MergeQuestion.h"
#include "orders/OrderBottomBar.h"
#include "orders/Txiaoshou.h"
#include "printing/ReceiptPrinter.h"
#include "settings/WorkstationSettings.h"
#include "widgets/DataGrid.h"
#include "widgets/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimeEdit>
#include <QTreeWidget>

namespace verdalo {

void Txiaoshou::save()
{
    if (!saveButton->isEnabled())
        return;
    // What is on the screen is what is saved: an open cell editor is committed first, and a refused figure
    // stops the save.
    m_editRefused = false;
    cartGrid->commitPendingRow();
    if (m_editRefused)
        return;
    // The discounted total as shown must come from valid boxes.
    Money total;
    try {
        total = m_cart->total();
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    const Discounted d = Cart::discounted(
        total, discount->text(), rounding->text(), m_ctx.session.settings.value(QStringLiteral("计算精度")));
    if (!d.ok) {
        MessageBox::information(this, d.error);
        (d.error.contains(QStringLiteral("折扣")) ? discount : rounding)->setFocus();
        return;
    }
    discounted->setText(d.text);
    QString iniError;
    // The choice belongs to the manual form; the other forms built on this body hide it.
    if (!closeAfterSave->isHidden())
        cysz::write(m_ctx.paths().cyszIni(),
            { { QStringLiteral("开单后关闭"),
                closeAfterSave->isChecked() ? QStringLiteral("关闭") : QStringLiteral("不关闭") } },
            &iniError);

    OrderForm f;
    f.customerNumber = customerNumber->text();
    f.phone = phone->text().trimmed();
    f.name = name->text().trimmed();
    f.customerType = customerType->currentText();
    f.area = area->currentText();
    f.store = store->currentText();
    f.company = company->text();
    f.address = address->currentText();
    f.customerNote = customerNote->text();
    f.deliveryNote = deliveryNote->text();
    f.cardNumber = cardNumber->text();
    f.household = household->text();
    f.payment = payment->currentText();
    f.worker = worker->currentText();
    Money::parse(balance->text().isEmpty() ? QStringLiteral("0") : balance->text(), &f.balance);
    f.discountedText = d.text;
    f.discountText = discount->text();
    f.roundingText = rounding->text();
    f.deliveryDate = dateText(deliveryDate->date());
    f.deliveryTime = timeText(deliveryTime->time());
    f.smsWorker = smsWorker->isChecked();
    completeForm(f);
    f.saveToken = m_saveToken;
    f.resend = m_tokenSent;
    // Asked of the indicator itself, not of the screen: it is shown on its tab even while another tab is in front.
    if (!addressChanged->isHidden())
        f.addressChange
            = addAddress->isChecked() ? OrderForm::AddressChange::AddAddress : OrderForm::AddressChange::ChangeDefault;

    SaveSettings s;
    s.extensionHours = m_ctx.session.settings.value(QStringLiteral("营业延长时间"));
    s.commissionMode = m_ctx.session.settings.commissionMode;
    s.commissionPerOrder = m_ctx.session.settings.commissionPerOrder;
    s.branchStock = branchStock();
    if (m_ctx.background && savesInBackground()) {
        saveInBackground(f, s);
        return;
    }
    saveButton->setEnabled(false);
    SaveResult r;
    try {
        r = storeOrder(f, s);
    } catch (const DbError &e) {
        r.message = e.message();
    }
    saveAnswered(std::move(r), f);
}

void Txiaoshou::saveAnswered(SaveResult r, const OrderForm &f)
{
    if (!r.saved) {
        saveButton->setEnabled(true);
        // The order may be stored with its answer lost: the next save looks for it first, so pressing save again
        // never stores it twice.
        if (r.outcomeUnknown) {
            m_tokenSent = true;
            r.message += QStringLiteral("\n订单可能已经保存。连接恢复后请再按一次保存：已保存的不会重复保存。");
        }
        if (!r.message.isEmpty()) {
            MessageBox::information(this, r.message);
            focusFieldAtFault(r.message);
        }
        return;
    }
    if (r.alreadySaved)
        MessageBox::information(this, r.message);
    m_savedNumber = r.orderNumber;
    printSaved(r, f);
    m_savedReceipt.reset();
    emit orderSaved(r.orderNumber);
    afterSave(r);
}

void Txiaoshou::setSaving(bool on)
{
    m_saving = on;
    m_bottomBar->showSaving(on);
    setWaiting(on);
}

void Txiaoshou::setWaiting(bool on)
{
    if (on) {
        // Nothing of the order changes while the database works on it: the panels wait with the form, the rest of
        // the program stays live.
        m_focusBeforeSave = QApplication::focusWidget();
        m_disabledForSave.clear();
        for (QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (w->isEnabled() && !w->isWindow()) {
                m_disabledForSave.append(w);
                w->setEnabled(false);
            }
        }
        return;
    }
    for (const QPointer<QWidget> &w : std::exchange(m_disabledForSave, {}))
        if (w)
            w->setEnabled(true);
    if (m_focusBeforeSave && m_focusBeforeSave->isEnabled())
        m_focusBeforeSave->setFocus();
}

void Txiaoshou::saveInBackground(const OrderForm &f, const SaveSettings &s)
{
    std::vector<CartLine> lines;
    try {
        lines = m_cart->lines();
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    setSaving(true);
    if (f.customerNumber != QStringLiteral("无") && !f.customerNumber.isEmpty()) {
        writeInBackground(f, s, lines, std::nullopt, MergeAnswer::CreateNew);
        return;
    }
    // A caller not on record: a customer of the same name and address is looked for first, so that the merge
    // question is asked here, with nothing written yet and no transaction waiting on the operator.
    auto same = std::make_shared<std::optional<Row>>();
    m_ctx.background->post(
        this, [same, f](Db &db) { *same = OrderSaver::sameCustomer(db, f); },
        [this, same, f, s, lines](const std::optional<DbError> &e) {
            if (e) {
                setSaving(false);
                SaveResult failed;
                failed.message = e->message();
                saveAnswered(std::move(failed), f);
                return;
            }
            MergeAnswer answer = MergeAnswer::CreateNew;
            if (*same) {
                answer = m_mergeQuestion->ask();
                if (answer == MergeAnswer::Cancel) {
                    setSaving(false);
                    return;
                }
            }
            writeInBackground(f, s, lines, *same, answer);
        });
}

void Txiaoshou::writeInBackground(const OrderForm &f, const SaveSettings &s, const std::vector<CartLine> &lines,
    std::optional<std::optional<Row>> sameCustomer, MergeAnswer answer)
{
    PrintOptions options = printOptions(m_ctx.session.settings, printStyle->currentText(), copies->value());
    options.afterSaving = true;
    const bool readReceipt = printsAfterSaving(options);
    auto result = std::make_shared<SaveResult>();
    auto receipt = std::make_shared<std::optional<ReceiptOrder>>();
    m_ctx.background->post(
        this,
        [=, clock = m_ctx.clock, user = m_ctx.session.userName](Db &db) {
            OrderSaver saver(db, s, *clock);
            if (sameCustomer)
                saver.assumeSameCustomer(*sameCustomer);
            try {
                *result = saver.save(f, lines, [answer] { return answer; });
            } catch (const DbError &e) {
                result->message = e.message();
                return;
            }
            // The receipt read in the same visit, so that printing asks the database nothing more.
            if (result->saved && readReceipt) {
                try {
                    *receipt = ReceiptOrder::fromStoredOrder(db, result->orderNumber, user);
                } catch (const DbError &) {
                    // Printing reads it again and says what went wrong.
                }
            }
        },
        [this, result, receipt, f](const std::optional<DbError> &e) {
            setSaving(false);
            if (e && result->message.isEmpty())
                result->message = e->message();
            m_savedReceipt = *receipt;
            saveAnswered(std::move(*result), f);
        });
}

void Txiaoshou::completeForm(OrderForm &f)
{
    f.manual = true;
    f.dispatched = dispatchNow->isChecked();
    f.paid = collectNow->isChecked();
}

void Txiaoshou::afterSave(const SaveResult &)
{
    if (closeAfterSave->isChecked()) {
        MessageBox::information(this, QStringLiteral("订单录入完毕！！"));
        accept();
        return;
    }
    // Ready for the next order.
    newCart();
    clearCustomer();
    resetDeliveryTime();
    m_cartPanel->resetFigures();
    printButton->setEnabled(false);
    saveButton->setEnabled(true);
    mergePanel->hide();
    MessageBox::information(this, QStringLiteral("订单录入完毕！！"));
    phone->setFocus();
}

void Txiaoshou::focusFieldAtFault(const QString &message)
{
    // The next keystroke belongs to the field the message is about, never to the cell that had the focus.
    QWidget *field = nullptr;
    if (message == QStringLiteral("客户电话不能空！！"))
        field = phone;
    else if (message == QStringLiteral("购物车不能空！！"))
        field = pinyin;
    else if (message == QStringLiteral("未注册用户不能使用帐户支付") || message == QStringLiteral("帐户余额不足！！"))
        field = payment;
    else if (message.startsWith(QStringLiteral("家庭人数")))
        field = household;
    if (field)
        field->setFocus();
}

void Txiaoshou::printSaved(const SaveResult &r, const OrderForm &)
{
    printOrder(r.orderNumber, true);
}

void Txiaoshou::print()
{
    const QString number = printableOrder();
    if (!number.isEmpty())
        printOrder(number, false);
}

void Txiaoshou::printOrder(const QString &number, bool afterSaving)
{
    // The order is printed as it was stored, read back from the database: never from the form or the cart, which
    // the operator may already be changing for the next call.
    PrintOptions options = printOptions(m_ctx.session.settings, printStyle->currentText(), copies->value());
    options.manualForm = m_manualForm;
    options.afterSaving = afterSaving;
    const QString saved
        = afterSaving ? QStringLiteral("订单%1已保存，但").arg(number) : QStringLiteral("订单%1").arg(number);
    // After a save "不打印" prints nothing: the order is not read back for it.
    if (afterSaving && !printsAfterSaving(options))
        return;
    ReceiptOrder o;
    if (afterSaving && m_savedReceipt && m_savedReceipt->orderNumber == number) {
        o = *m_savedReceipt;
    } else {
        try {
            o = ReceiptOrder::fromStoredOrder(m_ctx.main(), number, m_ctx.session.userName);
        } catch (const DbError &e) {
            MessageBox::information(this, saved + QStringLiteral("没有读出来打印：%1").arg(e.message()));
            return;
        }
    }
    if (o.lines.empty()) {
        MessageBox::information(this, QStringLiteral("订单%1已不存在！").arg(number));
        return;
    }
    o.reprint = false;
    DevicePrintTarget device(this);
    PrintTarget &target = m_ctx.printTarget ? *m_ctx.printTarget : device;
    ReceiptPrinter printer(m_ctx.paths(), target);
    // Thermal printers answer later; the form may be closed by then, and their problems are told all the same.
    const auto problem = [window = QPointer<QWidget>(this), saved](const QStringList &problems) {
        if (!problems.isEmpty())
            MessageBox::information(
                window, saved + QStringLiteral("打印出了问题：\n%1").arg(problems.join(QLatin1Char('\n'))));
    };
    printer.reportThermalLater(qApp, [problem](const QStringList &problems, const auto &) { problem(problems); });
    problem(printer.print(o, options, dateTimeText(m_ctx.clock->now())).problems);
}

void Txiaoshou::copyToClipboard()
{
    cartGrid->commitPendingRow();
    try {
        const QString text
            = m_cart->summary(name->text(), phone->text(), address->currentText(), shortMoney(m_cart->total()));
        QApplication::clipboard()->setText(text);
    } catch (const DbError &e) {
        MessageBox::information(this, e.message());
        return;
    }
    MessageBox::information(this, QStringLiteral("复制成功"));
}

bool Txiaoshou::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        m_typed = true;
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && watched == phone) {
            lookup();
            return true;
        }
        if (enter && (watched == itemIcons || watched == itemList)) {
            addSelectedItem();
            return true;
        }
        if (enter && watched == cartGrid->view()) {
            QTableView *view = cartGrid->view();
            // With an editor open the delegate has the key; its submitted edit moves on.
            if (!view->indexWidget(view->currentIndex())) {
                cartGrid->commitPendingRow();
                cartEnter(view->currentIndex().column());
            }
            return true;
        }
        if (enter) {
            if (auto *to = qobject_cast<QWidget *>(watched->property("enterTo").value<QObject *>())) {
                to->setFocus();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Txiaoshou::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1) {
        save();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return; // Enter never closes the form
    QDialog::keyPressEvent(event);
}

void Txiaoshou::reject()
{
    // An order on its way is answered first: the form closes after its answer, never under it.
    if (busy())
        return;
    // One stray Esc must not throw away an order taken on the phone; an empty form still closes at once.
    bool holdsLines = false;
    try {
        holdsLines = m_cart && !m_cart->isEmpty();
    } catch (const DbError &) { }
    if (holdsLines && !MessageBox::confirmDestructive(this, QStringLiteral("购物车中的商品尚未保存，确实要退出吗？")))
        return;
    QDialog::reject();
}

void Txiaoshou::done(int result)
{
    if (busy())
        return;
    if (m_cart) {
        try {
            m_cart->clear();
        } catch (const DbError &) { }
    }
    QDialog::done(result);
}

} // namespace verdalo
