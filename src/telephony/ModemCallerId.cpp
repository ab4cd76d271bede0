#include "telephony/ModemCallerId.h"

#include "core/Clock.h"
#include "core/DbError.h"

#include <QDir>
#include <QFile>
#include <QScopedValueRollback>
#include <QSerialPort>
#include <QTimer>

namespace verdalo {

namespace {

struct Stage
{
    const char *command;
    const char *marker; // accepted besides "OK": some modems only echo the command
    const char *label;
};
const Stage kStages[5] = {
    { "at+vcid=1", "at+vcid=1", "以第一种方式接收到信息：" },
    { "at#cid=1", "at#cid=1", "以第二种方式接收到信息：" },
    { "at%ccid=1", "at%ccid=1", "以第3种方式接收到信息：" },
    { "at#cc1", "at#cc1", "以第4种方式接收到信息：" },
    { "at*id1", "*id1", "以第5种方式接收到信息：" },
};
const char *const kNextStage[4] = {
    "第一种请求未收到合适的返回，开始第2种请求",
    "第2种请求未收到合适的返回，开始第3种请求",
    "第3种请求未收到合适的返回，开始第4种请求",
    "第4种请求未收到合适的返回，开始第5种请求",
};

// A modem that chatters without ever sending a number must not grow the buffer for the whole day; a report
// is far shorter than this.
constexpr qsizetype kMaxCallerIdBuffer = 4096;
constexpr qsizetype kKeepCallerIdTail = 256;

} // namespace

ModemCallerId::ModemCallerId(CallDesk &desk, CallForms &forms, const Clock &clock, QString dataDir, QObject *parent)
    : QObject(parent)
    , m_desk(desk)
    , m_forms(forms)
    , m_clock(clock)
    , m_dataDir(std::move(dataDir))
    , m_port(new QSerialPort(this))
    , m_send(new QTimer(this))
    , m_timeout(new QTimer(this))
    , m_silence(new QTimer(this))
{
    m_silence->setSingleShot(true);
    m_silence->setInterval(3000);
    connect(m_silence, &QTimer::timeout, this, &ModemCallerId::silenceTimerFired);
    m_send->setSingleShot(true);
    m_send->setInterval(1000);
    m_timeout->setInterval(3000);
    connect(m_send, &QTimer::timeout, this, &ModemCallerId::sendTimerFired);
    connect(m_timeout, &QTimer::timeout, this, &ModemCallerId::timeoutTimerFired);
    connect(m_port, &QSerialPort::readyRead, this, &ModemCallerId::received);
    connect(m_port, &QSerialPort::errorOccurred, this, &ModemCallerId::portError);
}

ModemCallerId::~ModemCallerId() = default;

QString ModemCallerId::deviceFor(const QString &setting)
{
    const QString chosen = qEnvironmentVariableIsEmpty("VERDALO_MODEM_PORT")
        ? setting.trimmed()
        : qEnvironmentVariable("VERDALO_MODEM_PORT").trimmed();
    if (chosen.startsWith(QLatin1Char('/')))
        return chosen;
    bool ok = false;
    const int n = chosen.toInt(&ok);
    if (!ok || n < 1 || n > 8)
        return {};
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
}

QString ModemCallerId::portSetting(Db &local)
{
    return local.scalar(QStringLiteral("select 编号 from 串口编号")).toString();
}

QString ModemCallerId::logFilePath() const
{
    return QDir(m_dataDir).filePath(logFileName());
}

void ModemCallerId::setIntervals(int sendMs, int timeoutMs)
{
    m_send->setInterval(sendMs);
    m_timeout->setInterval(timeoutMs);
    m_silence->setInterval(timeoutMs);
}

void ModemCallerId::addLog(const QString &text, bool withTime)
{
    const QString line = withTime ? text + m_clock.now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : text;
    qCDebug(lcTelephony).noquote() << line;
    m_log.append(line);
}

void ModemCallerId::setState(const QString &internal, const QString &display)
{
    m_state = internal;
    m_display = display.isEmpty() ? internal : display;
    emit stateChanged(m_display);
}

bool ModemCallerId::start(const QString &device)
{
    m_port->setPortName(device);
    m_port->setBaudRate(QSerialPort::Baud9600);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (device.isEmpty() || !m_port->open(QIODevice::ReadWrite)) {
        setState({}, QStringLiteral("未找到来电显示设备"));
        return false;
    }
    // Some devices (and pseudo-terminals) have no modem control lines; only a port that does not open is "no
    // device".
    m_port->setDataTerminalReady(true);
    m_port->setRequestToSend(true);
    m_port->clear(QSerialPort::Input);
    addLog(QStringLiteral("版本号：2011.07.01.00.00开始检测来电显示设备"));
    m_stage = 1;
    setState(probingState());
    m_send->start();
    return true;
}

void ModemCallerId::sendTimerFired()
{
    m_send->stop();
    if (!m_port->isOpen() || m_stage < 1 || m_stage > 5)
        return;
    setState(probingState());
    m_response.clear();
    const Stage &s = kStages[m_stage - 1];
    addLog(QStringLiteral("发送") + QLatin1String(s.command) + QStringLiteral("来进行测试"));
    m_port->write(QByteArray(s.command) + '\r');
    if (!m_timeout->isActive())
        m_silence->start();
}

void ModemCallerId::silenceTimerFired()
{
    m_silence->stop();
    if (m_state == probingState() && !m_gaveUp && m_port->isOpen())
        setState(m_state, QStringLiteral("请求猫：来电显示设备无应答"));
}

void ModemCallerId::timeoutTimerFired()
{
    if (m_stage >= 1 && m_stage <= 4) {
        addLog(QString::fromUtf8(kNextStage[m_stage - 1]), false);
        ++m_stage;
        m_send->start();
        return;
    }
    addLog(QStringLiteral("第5种命令仍然无效"), false);
    m_timeout->stop();
    m_gaveUp = true;
    QFile f(logFilePath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)
        || f.write((m_log.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0)
        qCWarning(lcTelephony) << "probe log not written:" << f.errorString();
    f.close();
    setState(m_state, QStringLiteral("来电显示设备不支持"));
    emit message(unsupportedText());
}

void ModemCallerId::received()
{
    // What arrives while a form opens (a message box runs the event loop) raises no second notification; it is
    // read here once the first is handled.
    while (m_port->isOpen() && m_port->bytesAvailable() > 0)
        receivedText(QString::fromLatin1(m_port->readAll()).trimmed());
}

void ModemCallerId::receivedText(const QString &text)
{
    if (text.isEmpty())
        return;
    m_silence->stop();
    if (m_state == probingState()) {
        if (m_gaveUp)
            return; // the modem was given up; whatever it says now is not a number
        if (!m_timeout->isActive())
            m_timeout->start();
        m_response += text;
        const Stage &s = kStages[qBound(1, m_stage, 5) - 1];
        addLog(QString::fromUtf8(s.label) + m_response);
        if (!m_response.contains(QLatin1String("OK")) && !m_response.contains(QLatin1String(s.marker)))
            return;
        m_timeout->stop();
        m_send->stop();
        m_response.clear();
        m_callerId.clear();
        setState(waitingState());
    }
    if (m_state == waitingState())
        handleCallerId(text);
}

std::optional<QString> ModemCallerId::parseReport(const QString &buffer)
{
    const qsizetype b = buffer.indexOf(QLatin1Char('B'));
    if (b < 0 || buffer.size() - b - 1 < 18)
        return std::nullopt;
    QString rest = buffer.mid(b + 2).trimmed();
    rest.remove(QLatin1Char('='));
    rest.remove(QLatin1Char(' '));
    rest = rest.trimmed();
    const qsizetype r = rest.indexOf(QLatin1Char('R'));
    return (r >= 0 ? rest.left(r) : rest).trimmed();
}

void ModemCallerId::handleCallerId(const QString &text)
{
    m_callerId += text;
    // A message box shown while a form opens runs the event loop, and the modem may speak meanwhile: what it
    // says waits in the buffer until the form being opened is in the open-call list.
    if (m_opening)
        return;
    const QScopedValueRollback busy(m_opening, true);
    for (;;) {
        const auto number = parseReport(m_callerId);
        if (!number) {
            if (m_callerId.size() > kMaxCallerIdBuffer)
                m_callerId = m_callerId.right(kKeepCallerIdTail);
            return;
        }
        m_callerId.clear();
        if (number->isEmpty())
            continue;
        CallDesk::Result r;
        try {
            // The modem's number keeps its leading "0".
            r = m_desk.receive(
                *number,
                [this](const QString &n, CallRecord *record) {
                    return m_forms.openCallForm(n, QStringLiteral("订货：") + n, record);
                },
                false);
        } catch (const DbError &e) {
            m_forms.showError(e.message());
            continue;
        }
        if (r.outcome == CallDesk::Outcome::Refused)
            setState(waitingState(), waitingState() + QStringLiteral("  无效号码：") + *number);
        else
            setState(waitingState(), waitingState() + QStringLiteral("  来电：") + r.number);
    }
}

void ModemCallerId::portError()
{
    const QSerialPort::SerialPortError e = m_port->error();
    if (e == QSerialPort::NoError || !m_port->isOpen())
        return;
    // Errors of the modem control lines are not fatal (see start); a vanished device is.
    if (e != QSerialPort::ResourceError && e != QSerialPort::ReadError && e != QSerialPort::WriteError)
        return;
    const QString why = m_port->errorString();
    m_port->close();
    m_send->stop();
    m_timeout->stop();
    m_silence->stop();
    addLog(QStringLiteral("来电显示设备断开：") + why);
    setState(m_state, QStringLiteral("来电显示设备已断开"));
    emit message(QStringLiteral("来电显示设备已断开，来电将不再弹出：") + why);
}

} // namespace verdalo
