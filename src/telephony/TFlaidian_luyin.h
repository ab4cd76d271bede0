#pragma once

#include "telephony/CallForms.h"
#include "telephony/PhoneBox.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <vector>

class QTimer;

namespace verdalo {

class Clock;

// The USB recording box: caller ID on every line as reception does it, and, with recording on, every call
// recorded from the moment the handset is lifted until it is put down. The recording's path goes to the
// call-order form of the number last received on that line, which stores it with the history row and the order.
class TFlaidian_luyin : public QObject
{
    Q_OBJECT
public:
    // `recordingFolder` is "录音文件" in the data folder; it is created when missing.
    TFlaidian_luyin(RecordingBox &box, CallDesk &desk, CallForms &forms, const Clock &clock, QString recordingFolder,
        QObject *parent = nullptr);

    static QString startFailureText() { return QStringLiteral("发生错误，检查USB电话录音盒是否安装!"); }
    // The size the box may record at most (the device's own limit).
    static constexpr int kMaxRecordBytes = 6553600;

    // False when recording is off ("H型无录音"): caller ID only.
    void setRecordingEnabled(bool on) { m_recordingEnabled = on; }
    // Where recording names come from: the millisecond tick counter (tests pin it).
    void setTickSource(std::function<quint32()> ticks) { m_ticks = std::move(ticks); }

    // Starts the box with `lines` lines and the polling timer (kBoxPollMs); polling starts even when the box failed
    // (then false: the caller shows startFailureText()).
    bool start(int lines);
    void Timer1Timer();

    QTimer *timer() const { return m_timer; }
    int lineCount() const { return m_count; }
    bool isRecording(int line) const;
    QString lastNumber(int line) const;
    QString hookStatus() const { return m_hook; }
    QString callerStatus() const { return m_caller; }
    QString digitsStatus() const { return m_digits; }
    QStringList numbers() const { return m_numbers; }
    QString countText() const { return QStringLiteral("共%1线").arg(m_count); }
    QString recordingName() const { return m_name; }
    QString recordingPath() const { return m_path; }
    // What the main window's status bar shows: the line count and the latest hook status.
    QString state() const { return countText() + QStringLiteral("  ") + m_hook; }
    QStringList trace() const { return m_trace.lines(); }

signals:
    void stateChanged(const QString &state);

private:
    struct Line
    {
        bool recording = false;
        QString lastNumber;
    };
    enum class Step { Next, EndTick };
    Step hookAndCallerId(int line);
    Step recording(int line);
    // A fresh name for the next recording: the tick count, moved on while that name is taken.
    bool newRecording(QString *error);
    void setHook(const QString &s);
    QString stamp() const;

    RecordingBox &m_box;
    CallDesk &m_desk;
    CallForms &m_forms;
    const Clock &m_clock;
    QString m_folder;
    QTimer *m_timer;
    std::function<quint32()> m_ticks;
    bool m_recordingEnabled = true;
    int m_count = 0;
    std::vector<Line> m_lines;
    QString m_hook = QStringLiteral("挂机");
    QString m_caller, m_digits, m_name, m_path;
    QStringList m_numbers;
    CallTrace m_trace;
    LineRotation m_rotation;
    bool m_inTick = false;
};

} // namespace verdalo
