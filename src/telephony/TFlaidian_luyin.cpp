#include "telephony/TFlaidian_luyin.h"

#include "core/Clock.h"
#include "core/DbError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QTimer>

namespace verdalo {

namespace {
const QString kFault = QStringLiteral("检查USB电话录音盒是否安装!");
}

TFlaidian_luyin::TFlaidian_luyin(
    RecordingBox &box, CallDesk &desk, CallForms &forms, const Clock &clock, QString recordingFolder, QObject *parent)
    : QObject(parent)
    , m_box(box)
    , m_desk(desk)
    , m_forms(forms)
    , m_clock(clock)
    , m_folder(std::move(recordingFolder))
    , m_timer(new QTimer(this))
    , m_ticks([] {
        // Milliseconds of the monotonic clock, counted from the machine's start.
        QElapsedTimer t;
        t.start();
        return static_cast<quint32>(t.msecsSinceReference());
    })
{
    m_timer->setInterval(kBoxPollMs);
    connect(m_timer, &QTimer::timeout, this, &TFlaidian_luyin::Timer1Timer);
}

QString TFlaidian_luyin::stamp() const
{
    return m_clock.now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

void TFlaidian_luyin::setHook(const QString &s)
{
    m_hook = s;
    emit stateChanged(state());
}

bool TFlaidian_luyin::isRecording(int line) const
{
    return line >= 0 && size_t(line) < m_lines.size() && m_lines[size_t(line)].recording;
}

QString TFlaidian_luyin::lastNumber(int line) const
{
    return line >= 0 && size_t(line) < m_lines.size() ? m_lines[size_t(line)].lastNumber : QString();
}

bool TFlaidian_luyin::start(int lines)
{
    const bool ok = m_box.SW_Init() != 0;
    if (!ok)
        m_trace.add(startFailureText() + stamp());
    m_box.SW_SetType(lines);
    m_count = m_box.SW_GetCount();
    m_lines.assign(size_t(qMax(m_count, 0)), Line {});
    m_timer->start();
    setHook(ok ? QStringLiteral("等待来电") : kFault);
    return ok;
}

void TFlaidian_luyin::Timer1Timer()
{
    // A message box shown while a form opens runs the event loop, and with it this timer: that tick waits
    // for the next, so no line is read twice at once and no number opens two forms.
    if (m_inTick)
        return;
    const QScopedValueRollback busy(m_inTick, true);
    m_count = m_box.SW_GetCount();
    if (m_count > 0 && size_t(m_count) > m_lines.size())
        m_lines.resize(size_t(m_count));
    for (const int line : m_rotation.order(qMax(m_count, 0))) {
        if (!m_lines[size_t(line)].recording && hookAndCallerId(line) == Step::EndTick) {
            m_rotation.faultAt(line, m_count);
            return;
        }
        if (m_recordingEnabled && m_lines[size_t(line)].recording && recording(line) == Step::EndTick) {
            m_rotation.faultAt(line, m_count);
            return;
        }
    }
    m_rotation.completed();
}

bool TFlaidian_luyin::newRecording(QString *error)
{
    if (!QDir().mkpath(m_folder)) {
        *error = QStringLiteral("录音文件夹无法创建：") + m_folder;
        return false;
    }
    // The counter restarts at every boot and two lines may be lifted in the same millisecond: a name already
    // used moves on, so no recording ever overwrites another.
    quint32 tick = m_ticks();
    QString path;
    for (;;) {
        path = QDir(m_folder).filePath(QString::number(tick) + QStringLiteral(".wav"));
        if (QString::number(tick) != m_name && !QFileInfo::exists(path))
            break;
        ++tick;
    }
    m_name = QString::number(tick);
    m_path = path;
    return true;
}

TFlaidian_luyin::Step TFlaidian_luyin::hookAndCallerId(int line)
{
    const QString prefix = QStringLiteral("线") + QString::number(line) + QLatin1Char(':');
    const int hook = m_box.SW_CheckOffHook(line);
    if (hook == -1) {
        setHook(kFault);
        return Step::EndTick;
    }
    Line &l = m_lines[size_t(line)];
    if (hook == 1 && m_recordingEnabled) {
        setHook(prefix + QStringLiteral("电话摘机!"));
        QString why;
        if (!newRecording(&why) || m_box.SW_StartFileRecord(line, m_path, kMaxRecordBytes) == -1) {
            // The line stays idle and tries again next tick; its caller ID and the other lines go on.
            m_trace.add(
                QStringLiteral("线%1录音未能开始：%2----").arg(line).arg(why.isEmpty() ? m_path : why) + stamp());
            setHook(QStringLiteral("文件录音出错!"));
        } else {
            if (QObject *form = m_desk.formFor(l.lastNumber); form && !l.lastNumber.isEmpty())
                m_forms.setRecordingFile(form, m_path);
            l.recording = true;
            setHook(prefix + QStringLiteral("正在录音..."));
        }
    }

    BoxBuffer buffer {};
    const int got = m_box.SW_ReceiveCID(line, buffer);
    if (got == -1) {
        m_caller = kFault;
        emit stateChanged(state());
        return Step::EndTick;
    }
    if (got == 0)
        return Step::Next;
    const QString received = boxText(buffer);
    m_caller = prefix + printableReport(received);
    m_trace.add(QStringLiteral("电话") + received + QStringLiteral("----") + stamp());
    CallDesk::Result r;
    try {
        r = m_desk.receive(
            received,
            [this](const QString &number, CallRecord *record) {
                return m_forms.openCallForm(number, QStringLiteral("来电订货：") + number, record);
            },
            CallSource::Box, line);
    } catch (const DbError &e) {
        m_forms.showError(e.message());
        return Step::EndTick;
    }
    if (r.outcome == CallDesk::Outcome::Refused) {
        m_caller = prefix + QStringLiteral("无效号码 ") + printableReport(received);
        emit stateChanged(state());
        return Step::Next;
    }
    // The call's form is found by its list key (a caller without a number by the report) when recording starts.
    l.lastNumber = r.key();
    m_numbers.append(r.key());
    if (r.number.isEmpty())
        m_caller = prefix + r.caller();
    // Until the handset is lifted the status bar names the call whose form is open instead of "等待来电" (a
    // line's fault or a recording problem stays in sight).
    if (m_hook == QStringLiteral("等待来电") || m_hook.contains(QStringLiteral("来电："))
        || m_hook.endsWith(QStringLiteral("电话挂机,停止录音!")))
        setHook(prefix + QStringLiteral("来电：") + r.caller());
    if (r.outcome == CallDesk::Outcome::Opened)
        m_trace.add(QStringLiteral("电话") + r.key() + QStringLiteral("弹出了----") + stamp());
    else
        m_trace.add(QStringLiteral("电话") + r.key() + QStringLiteral("提前了----") + stamp());
    return Step::Next;
}

TFlaidian_luyin::Step TFlaidian_luyin::recording(int line)
{
    BoxBuffer buffer {};
    const int dtmf = m_box.SW_ReceiveDTMF(line, buffer);
    if (dtmf == -1) {
        m_digits = kFault;
        return Step::EndTick;
    }
    if (dtmf != 0)
        m_digits = QStringLiteral("线") + QString::number(line) + QLatin1Char(':') + printableReport(boxText(buffer));
    const int end = m_box.SW_CheckFileRecordEnd(line);
    if (end == -1) {
        setHook(kFault);
        return Step::EndTick;
    }
    if (end == 0)
        m_box.SW_StopFileRecord(line); // full: the rest of the call goes unrecorded, the line stays busy
    const int hook = m_box.SW_CheckOffHook(line);
    if (hook == -1) {
        setHook(kFault);
        return Step::EndTick;
    }
    if (hook == 0) {
        if (m_box.SW_StopFileRecord(line) == -1) {
            setHook(kFault);
            return Step::EndTick;
        }
        setHook(QStringLiteral("线") + QString::number(line) + QStringLiteral(": 电话挂机,停止录音!"));
        m_lines[size_t(line)].recording = false;
    }
    return Step::Next;
}

} // namespace verdalo
