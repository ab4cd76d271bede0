#pragma once

#include "telephony/PhoneBox.h"
#include "telephony/WavWriter.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace verdalo {

// A telephone box without hardware, for shops trying the program and for tests: numbers ring, handsets go up
// and down, digits are dialled and faults happen when it is told so (by `verdalo-phone` through
// SimulatedBoxServer, or by a test directly). As a recording box it writes a real WAV file (8 kHz, 16-bit
// mono, a quiet tone) that grows with the call while the line is off hook.
class SimulatedBox final : public RecordingBox
{
public:
    enum class Kind {
        CallerId, // the serial caller-ID box: SW_SetType takes the box type
        Recording // the USB recording box: SW_SetType takes the line count
    };
    static constexpr int kMaxLines = 16;

    explicit SimulatedBox(Kind kind);
    ~SimulatedBox() override;

    int SW_Init() override;
    int SW_SetType(int type) override;
    int SW_GetCount() override;
    int SW_ReceiveCID(int line, BoxBuffer &buffer) override;
    int SW_Free() override;
    int SW_CheckOffHook(int line) override;
    int SW_ReceiveDTMF(int line, BoxBuffer &buffer) override;
    int SW_StartFileRecord(int line, const QString &path, int maxBytes) override;
    int SW_CheckFileRecordEnd(int line) override;
    int SW_StopFileRecord(int line) override;

    // What the outside does to the lines. False with a reason for a line the box does not have.
    bool ring(int line, const QByteArray &number, QString *error = nullptr);
    bool setOffHook(int line, bool offHook, QString *error = nullptr);
    bool dial(int line, const QByteArray &digits, QString *error = nullptr);
    // The line's next operation answers −1 (a cable pulled for a moment).
    bool fault(int line, QString *error = nullptr);

    // Test seams: a start that fails, and the clock the recordings grow by (milliseconds).
    void setInitFails(bool fails) { m_initFails = fails; }
    void setMillisecondSource(std::function<qint64()> now) { m_now = std::move(now); }
    int lineCount() const { return m_count; }
    bool isRecording(int line) const;
    QString recordingPath(int line) const;

private:
    struct Line
    {
        QList<QByteArray> calls;
        QList<QByteArray> digits;
        bool offHook = false;
        int faults = 0;
        std::unique_ptr<WavWriter> wav;
        qint64 maxBytes = 0;
        qint64 lastPump = 0;
        double phase = 0;
        bool full = false; // reached its size, or the disk refused more
    };
    Line *lineAt(int line, QString *error);
    bool takeFault(Line &l);
    // Writes the sound of the time since the last pump.
    void pump(Line &l);

    Kind m_kind;
    int m_count = 1;
    bool m_initFails = false;
    std::function<qint64()> m_now;
    std::vector<Line> m_lines;
};

} // namespace verdalo
