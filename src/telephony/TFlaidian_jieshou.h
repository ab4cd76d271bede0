#pragma once

#include "telephony/CallForms.h"
#include "telephony/PhoneBox.h"

#include <QObject>
#include <QStringList>

class QTimer;

namespace verdalo {

class Clock;

// Caller-ID reception from a serial caller-ID box: every tenth of a second (kBoxPollMs) every line is asked for a
// new number; each new number opens a filled call-order form and writes a history row, a number whose form is
// still open only brings that form to the front. It has no window; what it does is in `state()` (the main window's
// status bar) and in its trace.
class TFlaidian_jieshou : public QObject
{
    Q_OBJECT
public:
    TFlaidian_jieshou(
        CallerIdBox &box, CallDesk &desk, CallForms &forms, const Clock &clock, QObject *parent = nullptr);

    // The box type for the login's choice: 3 × (port − 1) + 1, 2 or 3 for "一路", "二路", "四路"; 0 (none) for
    // any other choice.
    static int boxType(const QString &lines, int port);
    static QString startFailureText() { return QStringLiteral("发生错误，检查2路串口号码来电盒是否安装!"); }

    // Starts the box and the polling timer. False when the box did not open: nothing is polled in this run
    // and the caller shows startFailureText().
    bool start(int boxType);
    // One tick of the timer (tests call it directly).
    void Timer1Timer();

    QTimer *timer() const { return m_timer; }
    int lineCount() const { return m_count; }
    QString state() const { return m_state; }
    QStringList trace() const { return m_trace.lines(); }

signals:
    void stateChanged(const QString &state);

private:
    void setState(const QString &s);
    QString stamp() const;

    CallerIdBox &m_box;
    CallDesk &m_desk;
    CallForms &m_forms;
    const Clock &m_clock;
    QTimer *m_timer;
    int m_count = 0;
    QString m_state;
    CallTrace m_trace;
    LineRotation m_rotation;
    bool m_inTick = false;
};

} // namespace verdalo
