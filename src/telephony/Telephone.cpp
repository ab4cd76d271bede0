/*
 * Picks and runs the caller-ID device for the login, and is the CallForms those devices report to.
 * start() runs once and chooses by login mode and box type: a SIP account, a USB modem, a
 * simulated caller-ID box polled by TFlaidian_jieshou, a simulated recording box polled by
 * TFlaidian_luyin, or no device. Every device's state passes through setState, which appends any
 * problem of the simulated box's command server.
 */
#include "telephony/Telephone.h"

#include "core/DbError.h"
#include "orders/Txiaoshou2.h"
#include "settings/WorkstationSettings.h"
#include "telephony/ModemCallerId.h"
#include "telephony/SimulatedBox.h"
#include "telephony/SimulatedBoxServer.h"
#include "telephony/SipCallerId.h"
#include "telephony/TFlaidian_jieshou.h"
#include "telephony/TFlaidian_luyin.h"
#include "telephony/WavePlayer.h"
#include "widgets/MessageBox.h"

#include <QWidget>

namespace verdalo {

Telephone::Telephone(AppContext &ctx, CallDesk &desk, FormOpener open, QWidget *window)
    : QObject(window)
    , m_ctx(ctx)
    , m_desk(desk)
    , m_open(std::move(open))
    , m_window(window)
    , m_player(new WavePlayer(ctx.paths().dataDir(), this))
{ }

Telephone::~Telephone()
{
    // The components poll the box; they go before it.
    delete m_reception;
    delete m_recording;
    delete m_server;
    delete m_sip; // unregisters while the desk and the forms it reports to are still there
}

void Telephone::setState(const QString &s)
{
    // The server problem stays on every later state. For example, 等待来电 becomes 等待来电（模拟来电盒无法接收命令）.
    m_state = m_serverProblem.isEmpty() ? s : s + QStringLiteral("（") + m_serverProblem + QStringLiteral("）");
    emit stateChanged(m_state);
}

SimulatedBox &Telephone::simulated(bool recording)
{
    m_box = std::make_unique<SimulatedBox>(recording ? SimulatedBox::Kind::Recording : SimulatedBox::Kind::CallerId);
    m_server = new SimulatedBoxServer(*m_box, this);
    QString why;
    // A server that can't listen doesn't stop the box. The box is still returned and polled; only
    // the warning and the status suffix show that no commands reach it.
    if (!m_server->listen(m_ctx.paths().dataDir(), &why)) {
        qCWarning(lcTelephony).noquote() << "simulated box not reachable:" << why;
        m_serverProblem = QStringLiteral("模拟来电盒无法接收命令");
    }
    return *m_box;
}

void Telephone::start()
{
    if (m_started)
        return;
    m_started = true;
    const Session &s = m_ctx.session;
    const QString mode = s.loginMode;
    // The SIP and USB modem box types are tested before the plain 来电登陆 branch, which takes every
    // other box type.
    if (mode == QStringLiteral("来电登陆") && s.callerIdBoxType == Session::kSipBoxType) {
        m_sip = new SipCallerId(m_desk, *this, this);
        connect(m_sip, &SipCallerId::stateChanged, this, &Telephone::setState);
        connect(m_sip, &SipCallerId::ended, this, &Telephone::lineEnded);
        connect(m_sip, &SipCallerId::ringing, this, [this](int line, const QString &report) {
            // A report that begins with a digit or '+' is shown as the number. Anything else,
            // including an empty report, goes through withheldCallerText.
            const bool number = !report.isEmpty() && (report.at(0).isDigit() || report.at(0) == QLatin1Char('+'));
            setState(QStringLiteral("%1　线路%2来电：%3")
                         .arg(m_sip->display())
                         .arg(line)
                         .arg(number ? report : withheldCallerText(report)));
        });
        SipAccount account;
        try {
            account = readSipAccount(m_ctx.local());
        } catch (const DbError &) { }
        // A fixed port of this machine for the program (a firewall that opens only that one), also for scripts.
        account.localPort = qEnvironmentVariableIntValue("VERDALO_SIP_PORT");
        QString why;
        if (!m_sip->start(account, &why))
            MessageBox::information(m_window, SipCallerId::failedText(why));
    } else if (mode == QStringLiteral("来电登陆") && s.callerIdBoxType == QStringLiteral("usb来电宝")) {
        m_modem = new ModemCallerId(m_desk, *this, *m_ctx.clock, m_ctx.paths().dataDir(), this);
        connect(m_modem, &ModemCallerId::stateChanged, this, &Telephone::setState);
        connect(m_modem, &ModemCallerId::message, this,
            [this](const QString &text) { MessageBox::information(m_window, text); });
        QString setting;
        try {
            // If the read fails, the setting stays empty and deviceFor chooses from that.
            setting = ModemCallerId::portSetting(m_ctx.local());
        } catch (const DbError &) { }
        if (!m_modem->start(ModemCallerId::deviceFor(setting)))
            MessageBox::information(m_window, ModemCallerId::notFoundText());
    } else if (mode == QStringLiteral("来电登陆")) {
        SimulatedBox &box = simulated(false);
        m_reception = new TFlaidian_jieshou(box, m_desk, *this, *m_ctx.clock);
        connect(m_reception, &TFlaidian_jieshou::stateChanged, this, &Telephone::setState);
        if (!m_reception->start(TFlaidian_jieshou::boxType(s.callerIdBoxType, s.callerIdPort)))
            MessageBox::informationWithCaption(m_window, QStringLiteral("信息"), TFlaidian_jieshou::startFailureText());
    } else if (mode.startsWith(QStringLiteral("录音登陆"))) {
        SimulatedBox &box = simulated(true);
        m_recording
            = new TFlaidian_luyin(box, m_desk, *this, *m_ctx.clock, m_ctx.paths().file(QStringLiteral("录音文件")));
        // Only the exact mode 录音登陆H型无录音 turns recording off. Every other mode that starts with
        // 录音登陆 records.
        m_recording->setRecordingEnabled(mode != QStringLiteral("录音登陆H型无录音"));
        connect(m_recording, &TFlaidian_luyin::stateChanged, this, &Telephone::setState);
        // A line count of zero or less starts the box with one line.
        if (!m_recording->start(s.recordingLines > 0 ? s.recordingLines : 1))
            MessageBox::informationWithCaption(m_window, QStringLiteral("信息"), TFlaidian_luyin::startFailureText());
    } else {
        setState(QStringLiteral("无来电显示"));
    }
}

QObject *Telephone::openCallForm(const QString &number, const QString &caption, CallRecord *record)
{
    // A caller without a number is named by what the device reported.
    const QString title = number.isEmpty() ? caption + withheldCallerText(record->reported) : caption;
    QWidget *form = m_open(number, record);
    // If the opener returns no form, nothing is titled and null is returned.
    if (form)
        form->setWindowTitle(title);
    return form;
}

void Telephone::bringToFront(QObject *form)
{
    // Order forms use their own bringBack. Other widgets are restored from minimized, raised and
    // activated. Objects that aren't widgets are left alone.
    if (auto *f = qobject_cast<Txiaoshou2 *>(form)) {
        f->bringBack();
    } else if (auto *w = qobject_cast<QWidget *>(form)) {
        w->showNormal();
        w->raise();
        w->activateWindow();
    }
}

void Telephone::setRecordingFile(QObject *form, const QString &path)
{
    if (auto *f = qobject_cast<Txiaoshou2 *>(form))
        f->setRecordingFile(path);
    // The signal is emitted for any form, including one that isn't an order form and so didn't
    // store the path.
    emit recordingStarted(form, path);
}

void Telephone::showError(const QString &text)
{
    MessageBox::information(m_window, text);
}

} // namespace verdalo
