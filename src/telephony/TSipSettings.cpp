/*
 * Edits this workstation's SIP account. The constructor fills the fields from the stored account
 * and replaces unset or unknown values with defaults; account() reads the fields back into a
 * SipAccount. OK runs save(), which checks the account, writes it to the local database and only
 * then accepts the dialog. A refusal or a database error is shown, and the dialog stays open with
 * the operator's input.
 */
#include "telephony/TSipSettings.h"

#include "core/DbError.h"
#include "settings/WorkstationSettings.h"
#include "widgets/MessageBox.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace verdalo {

TSipSettings::TSipSettings(Db &local, QWidget *parent)
    : QDialog(parent)
    , m_local(local)
{
    setWindowTitle(QStringLiteral("网络电话（SIP）设置"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    SpinEdit1 = new QSpinBox(this);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    // These ranges bound what account() can return: a port from 1 to 65535 and from 1 to 16 shown
    // lines.
    SpinEdit1->setRange(1, 65535);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItems(SipAccount::transports());
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit3 = new QLineEdit(this);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setPlaceholderText(QStringLiteral("与用户名相同时可不填"));
    Edit4 = new QLineEdit(this);
    Edit4->setObjectName(QStringLiteral("Edit4"));
    Edit4->setEchoMode(QLineEdit::Password);
    SpinEdit2 = new QSpinBox(this);
    SpinEdit2->setObjectName(QStringLiteral("SpinEdit2"));
    SpinEdit2->setRange(1, 16);

    SipAccount a;
    // If the stored account can't be read, the dialog still opens, with a default-constructed
    // SipAccount passed through the fallbacks below.
    try {
        a = readSipAccount(local);
    } catch (const DbError &) { }
    Edit1->setText(a.host);
    // An unset value (zero or less) falls back to port 5060 and 2 lines. A transport that isn't in
    // the list falls back to UDP.
    SpinEdit1->setValue(a.port > 0 ? a.port : 5060);
    ComboBox1->setCurrentText(SipAccount::transports().contains(a.transport) ? a.transport : QStringLiteral("UDP"));
    Edit2->setText(a.user);
    Edit3->setText(a.authUser);
    Edit4->setText(a.password);
    SpinEdit2->setValue(a.lines > 0 ? a.lines : 2);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("服务器"), Edit1);
    form->addRow(QStringLiteral("端口"), SpinEdit1);
    form->addRow(QStringLiteral("传输方式"), ComboBox1);
    form->addRow(QStringLiteral("用户名（分机号）"), Edit2);
    form->addRow(QStringLiteral("认证用户名"), Edit3);
    form->addRow(QStringLiteral("密码"), Edit4);
    form->addRow(QStringLiteral("显示线路数"), SpinEdit2);
    auto *hint = new QLabel(QStringLiteral("本机作为该帐号的又一台话机登记，来电时与话机同时振铃并弹出订货单；"
                                           "本机不接听，由话机接听。"),
        this);
    hint->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(hint);
    layout->addWidget(buttons);
    // Accepted doesn't close the dialog here. save() calls accept() only after storing, so on a
    // refusal the message is shown and the fields can be corrected.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (const QString why = save(); !why.isEmpty())
            MessageBox::information(this, why);
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

SipAccount TSipSettings::account() const
{
    SipAccount a;
    // Host and user names are trimmed. The password is taken as typed, so leading or trailing
    // spaces stay part of it.
    a.host = Edit1->text().trimmed();
    a.port = SpinEdit1->value();
    a.transport = ComboBox1->currentText();
    a.user = Edit2->text().trimmed();
    a.authUser = Edit3->text().trimmed();
    a.password = Edit4->text();
    a.lines = SpinEdit2->value();
    return a;
}

QString TSipSettings::save()
{
    const SipAccount a = account();
    // check() runs before writing, so an invalid account never reaches the database. Its text
    // becomes the message the OK handler shows.
    if (const QString why = a.check(); !why.isEmpty())
        return why;
    try {
        writeSipAccount(m_local, a);
    } catch (const DbError &e) {
        return e.message();
    }
    accept();
    return {};
}

} // namespace verdalo
