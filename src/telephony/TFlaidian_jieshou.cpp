#include "telephony/TFlaidian_jieshou.h"

#include "core/Clock.h"
#include "core/DbError.h"

#include <QScopedValueRollback>
#include <QTimer>

namespace verdalo {

TFlaidian_jieshou::TFlaidian_jieshou(
    CallerIdBox &box, CallDesk &desk, CallForms &forms, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_box(box)
    , m_desk(desk)
    , m_forms(forms)
    , m_clock(clock)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(kBoxPollMs);
    connect(m_timer, &QTimer::timeout, this, &TFlaidian_jieshou::Timer1Timer);
}

int TFlaidian_jieshou::boxType(const QString &lines, int port)
{
    int k = 0;
    if (lines == QStringLiteral("一路"))
        k = 1;
    else if (lines == QStringLiteral("二路"))
        k = 2;
    else if (lines == QStringLiteral("四路"))
        k = 3;
    return k == 0 || port < 1 ? 0 : 3 * (port - 1) + k;
}

QString TFlaidian_jieshou::stamp() const
{
    return m_clock.now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

void TFlaidian_jieshou::setState(const QString &s)
{
    if (s == m_state)
        return;
    m_state = s;
    emit stateChanged(s);
}

bool TFlaidian_jieshou::start(int boxType)
{
    if (m_box.SW_Init() == 0) {
        m_trace.add(QStringLiteral("发生错误，检查2路串口号码来电盒是否安装----") + stamp());
        setState(QStringLiteral("来电盒未安装"));
        return false;
    }
    // Without a known box type (an empty choice at login) the box keeps its own.
    if (boxType > 0)
        m_box.SW_SetType(boxType);
    m_trace.add(QStringLiteral("设置类型----") + stamp());
    m_count = m_box.SW_GetCount();
    m_timer->start();
    setState(QStringLiteral("等待来电"));
    return true;
}

void TFlaidian_jieshou::Timer1Timer()
{
    // A message box shown while a form opens runs the event loop, and with it this timer: that tick waits
    // for the next, so no line is read twice at once and no number opens two forms.
    if (m_inTick)
        return;
    const QScopedValueRollback busy(m_inTick, true);
    m_count = m_box.SW_GetCount();
    for (const int line : m_rotation.order(qMax(m_count, 0))) {
        BoxBuffer buffer {};
        const int got = m_box.SW_ReceiveCID(line, buffer);
        if (got == -1) {
            m_trace.add(QStringLiteral("i值等于-1----") + stamp());
            setState(QStringLiteral("来电盒出错（线%1）").arg(line));
            m_rotation.faultAt(line, m_count);
            return;
        }
        if (got == 0)
            continue;
        const QString received = boxText(buffer);
        m_trace.add(QStringLiteral("电话") + received + QStringLiteral("----") + stamp());
        CallDesk::Result r;
        try {
            r = m_desk.receive(
                received,
                [this](const QString &number, CallRecord *record) {
                    return m_forms.openCallForm(number, QStringLiteral("订货：") + number, record);
                },
                CallSource::Box, line);
        } catch (const DbError &e) {
            // The form stays open; the operator sees why its row is missing.
            m_forms.showError(e.message());
            m_rotation.faultAt(line, m_count);
            return;
        }
        switch (r.outcome) {
        case CallDesk::Outcome::Refused:
            // An empty report or a line fault's control characters open nothing; the state says what came.
            setState(QStringLiteral("线%1收到无效号码：%2").arg(line).arg(printableReport(received)));
            continue;
        case CallDesk::Outcome::Existing:
            m_forms.bringToFront(r.form);
            m_trace.add(QStringLiteral("电话") + r.key() + QStringLiteral("提前了----") + stamp());
            break;
        case CallDesk::Outcome::Opened:
            m_trace.add(QStringLiteral("电话") + r.key() + QStringLiteral("弹出了----") + stamp());
            break;
        }
        // The last call, not "waiting": the operator looking at the status bar sees that a form is open for it.
        setState(QStringLiteral("线%1来电：%2").arg(line).arg(r.caller()));
    }
    m_rotation.completed();
    if (m_state.startsWith(QStringLiteral("来电盒出错")))
        setState(QStringLiteral("等待来电"));
}

} // namespace verdalo
