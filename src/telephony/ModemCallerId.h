#pragma once

#include "telephony/CallForms.h"

#include <QObject>
#include <QStringList>

class QSerialPort;
class QTimer;

namespace verdalo {

class Clock;

// Caller ID from a voice modem (or a USB caller-ID device that shows itself as one) on a serial port: the port
// is opened at 9600 8N1 with DTR and RTS raised, five caller-ID commands are tried in turn until the modem
// accepts one, and then every number the modem reports opens a call-order form and writes a history row.
// A probe that fails leaves its log in the data folder.
class ModemCallerId : public QObject
{
    Q_OBJECT
public:
    ModemCallerId(CallDesk &desk, CallForms &forms, const Clock &clock, QString dataDir, QObject *parent = nullptr);
    ~ModemCallerId() override;

    static QString notFoundText() { return QStringLiteral("未找到来电显示设备！！"); }
    static QString unsupportedText()
    {
        return QStringLiteral("该设置不支持来电显示或者软件不支持，如有疑问，请联系软件开发商。");
    }
    // Not a word back to any of the five commands: most likely nothing is on that port.
    static QString silentText(const QString &device)
    {
        return QStringLiteral("来电显示设备（%1）没有应答，请检查设备是否接好、串口选择是否正确。").arg(device);
    }
    static QString lostText() { return QStringLiteral("来电显示设备已断开，来电将不再弹出。请检查设备后重新登录。"); }
    static QString logFileName() { return QStringLiteral("来电接收猫运行日志.txt"); }
    static QString probingState() { return QStringLiteral("请求猫"); }
    static QString waitingState() { return QStringLiteral("等待来电"); }

    // The device for the port setting: 1 to 8 are this machine's serial ports /dev/ttyS0 to /dev/ttyS7; a full
    // device path ("/dev/ttyUSB0") is taken as it is. VERDALO_MODEM_PORT, when set, replaces the setting.
    static QString deviceFor(const QString &setting);
    // The port chosen at login (串口编号 of the local database).
    static QString portSetting(Db &local);

    // Opens the port and starts the probe; false with notFoundText() to show when the port does not open.
    bool start(const QString &device);
    // The timers' work (tests call them directly): send the stage's command; a stage without a fitting answer
    // (none at all included) moves on to the next command, after the fifth the probe gives up.
    void sendTimerFired();
    void timeoutTimerFired();
    void setIntervals(int sendMs, int timeoutMs);

    QString state() const { return m_state; }
    // What the status bar shows.
    QString display() const { return m_display; }
    int stage() const { return m_stage; }
    bool gaveUp() const { return m_gaveUp; }
    QStringList log() const { return m_log; }
    QString logFilePath() const;
    QString callerIdBuffer() const { return m_callerId; }
    QTimer *sendTimer() const { return m_send; }
    QTimer *timeoutTimer() const { return m_timeout; }

    // Takes the next number from the caller-ID text received so far: the value of the first complete number
    // line, blanks removed (possibly empty), with everything up to it consumed; nullopt when no number line is
    // complete yet (the lines before an incomplete one are consumed).
    static std::optional<QString> takeNumber(QString &buffer);

signals:
    // For the status bar: "请求猫", "等待来电", or what went wrong.
    void stateChanged(const QString &display);
    // A message for the operator (the probe failed, the device went away).
    void message(const QString &text);

private:
    void received();
    void receivedText(const QString &raw);
    void portError();
    void handleCallerId(const QString &text);
    void addLog(const QString &text, bool withTime = true);
    void setState(const QString &internal, const QString &display = {});

    CallDesk &m_desk;
    CallForms &m_forms;
    const Clock &m_clock;
    QString m_dataDir;
    QString m_device;
    QSerialPort *m_port;
    QTimer *m_send;
    QTimer *m_timeout;
    QString m_state;
    QString m_display;
    int m_stage = 0;
    bool m_gaveUp = false;
    bool m_answered = false; // anything at all came back during the probe
    bool m_opening = false; // a reported number's form is being opened
    QString m_response;
    QString m_callerId;
    QStringList m_log;
};

} // namespace verdalo
