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
{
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
    m_device = device;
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
    // The wait for an answer starts with the command, not with the first answer: a modem that says nothing at
    // all (or a port with nothing on it) moves on through the other commands to the log and the message too.
    if (!m_timeout->isActive())
        m_timeout->start();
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
    m_send->stop();
    m_gaveUp = true;
    QFile f(logFilePath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)
        || f.write((m_log.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0)
        qCWarning(lcTelephony) << "probe log not written:" << f.errorString();
    f.close();
    setState(m_state, m_answered ? QStringLiteral("来电显示设备不支持") : QStringLiteral("来电显示设备无应答"));
    emit message(m_answered ? unsupportedText() : silentText(m_device));
}

void ModemCallerId::received()
{
    // What arrives while a form opens (a message box runs the event loop) raises no second notification; it is
    // read here once the first is handled.
    while (m_port->isOpen() && m_port->bytesAvailable() > 0)
        receivedText(QString::fromLatin1(m_port->readAll()));
}

void ModemCallerId::receivedText(const QString &raw)
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return;
    if (m_state == probingState()) {
        if (m_gaveUp)
            return; // the modem was given up; whatever it says now is not a number
        m_answered = true;
        if (!m_timeout->isActive())
            m_timeout->start();
        m_response += text;
        const Stage &s = kStages[qBound(1, m_stage, 5) - 1];
        // What arrived, once: a modem that chatters must not grow the log with the square of what it says.
        addLog(QString::fromUtf8(s.label) + text);
        if (!m_response.contains(QLatin1String("OK")) && !m_response.contains(QLatin1String(s.marker)))
            return;
        m_timeout->stop();
        m_send->stop();
        m_response.clear();
        m_callerId.clear();
        setState(waitingState());
    }
    // The caller-ID lines keep their line ends: a line is complete when its end has come.
    if (m_state == waitingState())
        handleCallerId(raw);
}

namespace {

// Where the value of a number field starts in a line ("NMBR = …", "DDN_NMBR=…", also after other fields or rings
// on the same line when a modem sends no line ends): the position of its "=", or -1.
qsizetype numberField(const QString &line)
{
    for (qsizetype at = line.indexOf(QLatin1String("NMBR")); at >= 0;
         at = line.indexOf(QLatin1String("NMBR"), at + 1)) {
        qsizetype k = at + 4;
        while (k < line.size() && line.at(k) == QLatin1Char(' '))
            ++k;
        if (k < line.size() && line.at(k) == QLatin1Char('='))
            return k;
    }
    return -1;
}

// How much of the buffer a line ending at `end` takes with its line end ("\r\n" as one).
qsizetype lineEnd(const QString &buffer, qsizetype end)
{
    return end
        + (buffer.at(end) == QLatin1Char('\r') && end + 1 < buffer.size() && buffer.at(end + 1) == QLatin1Char('\n')
                ? 2
                : 1);
}

} // namespace

std::optional<QString> ModemCallerId::takeNumber(QString &buffer)
{
    // The modem's caller-ID report is a few lines between two rings, each a field name, "=" and a value, in
    // the order the exchange sends them:
    //   RING / DATE = 1213 / TIME = 0930 / NAME = WANG LAOBAN / NMBR = 13700000005 / RING
    // The number is the NMBR line's value (DDN_NMBR on some modems); the other fields (DATE, TIME, NAME, MESG)
    // are not used. A line counts once its end has come (or the next RING follows on the same line).
    for (;;) {
        const qsizetype end = [&] {
            const qsizetype cr = buffer.indexOf(QLatin1Char('\r'));
            const qsizetype lf = buffer.indexOf(QLatin1Char('\n'));
            return cr < 0 ? lf : (lf < 0 ? cr : qMin(cr, lf));
        }();
        const QString line = end < 0 ? buffer : buffer.left(end);
        const qsizetype eq = numberField(line);
        if (eq >= 0) {
            QString value = line.mid(eq + 1);
            const qsizetype ring = value.indexOf(QLatin1String("RING"));
            if (ring >= 0)
                value.truncate(ring);
            if (end >= 0 || ring >= 0) {
                buffer.remove(0, end >= 0 ? lineEnd(buffer, end) : eq + 1 + ring);
                value.remove(QLatin1Char(' '));
                return value.trimmed();
            }
        }
        if (end < 0)
            return std::nullopt; // the rest of a line yet to come
        buffer.remove(0, lineEnd(buffer, end));
    }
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
        const auto number = takeNumber(m_callerId);
        if (!number) {
            if (m_callerId.size() > kMaxCallerIdBuffer)
                m_callerId = m_callerId.right(kKeepCallerIdTail);
            return;
        }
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
                CallSource::Modem);
        } catch (const DbError &e) {
            m_forms.showError(e.message());
            continue;
        }
        if (r.outcome == CallDesk::Outcome::Refused)
            setState(waitingState(), QStringLiteral("无效号码：") + printableReport(*number));
        else
            setState(waitingState(), QStringLiteral("来电：") + r.caller());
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
    // The system's reason is in English; the operator is told in the program's words, the debug log keeps it.
    qCWarning(lcTelephony).noquote() << "modem port lost:" << m_port->errorString();
    m_port->close();
    m_send->stop();
    m_timeout->stop();
    addLog(QStringLiteral("来电显示设备断开"));
    setState(m_state, QStringLiteral("来电显示设备已断开"));
    emit message(lostText());
}

} // namespace verdalo
