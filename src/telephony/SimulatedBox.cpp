/*
 * Implements the box operations in memory for up to 16 lines. Each line queues the numbers rung
 * and the digits dialled, and the receive calls hand them out one per call, oldest first. A fault
 * counter makes the line's next operations answer −1. Recording writes a 440 Hz sine through a
 * WavWriter, produced by pump() from the milliseconds since its last run whenever the line is
 * queried or its hook changes, so the file grows with the time spent off hook. Time comes from a
 * QElapsedTimer unless a test sets its own source.
 */
#include "telephony/SimulatedBox.h"

#include <QElapsedTimer>

#include <cmath>
#include <numbers>

namespace verdalo {

QString boxText(const BoxBuffer &buffer)
{
    // Up to the last byte written: a NUL with digits after it is a damaged report, and stays in the text for
    // reception to refuse, instead of passing for a shorter number.
    qsizetype n = qsizetype(buffer.size());
    // Only trailing NULs are dropped. For example, "123" followed by 14 NULs gives "123"; "12",
    // NUL, "34" keeps its inner NUL and length 5; a buffer with all 17 bytes used gives 17
    // characters.
    while (n > 0 && buffer[size_t(n - 1)] == '\0')
        --n;
    return QString::fromLatin1(buffer.data(), n);
}

namespace {

void fill(BoxBuffer &buffer, const QByteArray &text)
{
    // Zeroing first gives a shorter number its terminator; text of 17 bytes or more is cut to 17,
    // with no terminator.
    buffer.fill('\0');
    memcpy(buffer.data(), text.constData(), size_t(qMin<qsizetype>(text.size(), qsizetype(buffer.size()))));
}

} // namespace

SimulatedBox::SimulatedBox(Kind kind)
    : m_kind(kind)
    , m_lines(kMaxLines)
{
    // The shared pointer keeps the timer alive inside every copy of the lambda.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    m_now = [clock] {
        return clock->elapsed();
    };
}

SimulatedBox::~SimulatedBox() = default;

int SimulatedBox::SW_Init()
{
    return m_initFails ? 0 : 1;
}

int SimulatedBox::SW_SetType(int type)
{
    if (m_kind == Kind::CallerId) {
        // 3 × (port − 1) + k: k = 1, 2, 3 for one, two and four lines.
        static constexpr int kLines[] = { 1, 2, 4 };
        // For example, type 5 gives kLines[4 % 3] = 2 lines and type 6 gives 4; a type of 0 or
        // less gives one line.
        m_count = type > 0 ? kLines[(type - 1) % 3] : 1;
    } else {
        // Clamped to 1..16; any count in between is accepted.
        m_count = qBound(1, type, kMaxLines);
    }
    return 1;
}

int SimulatedBox::SW_GetCount()
{
    return m_initFails ? 0 : m_count;
}

SimulatedBox::Line *SimulatedBox::lineAt(int line, QString *error)
{
    // The bound is the count set by SW_SetType, not the 16 lines held. The error text is written
    // only when a pointer is given.
    if (line < 0 || line >= m_count) {
        if (error)
            *error = QStringLiteral("线路%1不存在（共%2线，从0起编号）").arg(line).arg(m_count);
        return nullptr;
    }
    return &m_lines[size_t(line)];
}

bool SimulatedBox::takeFault(Line &l)
{
    // Each fault() call makes exactly one later operation fail.
    if (l.faults == 0)
        return false;
    --l.faults;
    return true;
}

int SimulatedBox::SW_ReceiveCID(int line, BoxBuffer &buffer)
{
    Line *l = lineAt(line, nullptr);
    // A pending fault is used up by whichever operation on the line comes next, once the line is
    // valid and the box started.
    if (!l || m_initFails || takeFault(*l))
        return -1;
    if (l->calls.isEmpty())
        return 0;
    fill(buffer, l->calls.takeFirst());
    return 1;
}

int SimulatedBox::SW_Free()
{
    for (Line &l : m_lines)
        l.wav.reset();
    return 1;
}

int SimulatedBox::SW_CheckOffHook(int line)
{
    Line *l = lineAt(line, nullptr);
    if (!l || m_initFails || takeFault(*l))
        return -1;
    // Pumps first, so the sound up to now goes into the file before the state is reported.
    pump(*l);
    return l->offHook ? 1 : 0;
}

int SimulatedBox::SW_ReceiveDTMF(int line, BoxBuffer &buffer)
{
    Line *l = lineAt(line, nullptr);
    if (!l || m_initFails || takeFault(*l))
        return -1;
    if (l->digits.isEmpty())
        return 0;
    fill(buffer, l->digits.takeFirst());
    return 1;
}

int SimulatedBox::SW_StartFileRecord(int line, const QString &path, int maxBytes)
{
    Line *l = lineAt(line, nullptr);
    if (!l || m_initFails || takeFault(*l))
        return -1;
    auto wav = std::make_unique<WavWriter>(8000);
    if (!wav->open(path))
        return -1;
    l->wav = std::move(wav);
    l->maxBytes = maxBytes;
    // Restarting the pump clock keeps the time before the start out of the file.
    l->lastPump = m_now();
    l->full = false;
    return 1;
}

int SimulatedBox::SW_CheckFileRecordEnd(int line)
{
    Line *l = lineAt(line, nullptr);
    if (!l || m_initFails || takeFault(*l))
        return -1;
    pump(*l);
    // 1 only while a writer exists and has not filled; a line that is not recording answers 0.
    return l->wav && !l->full ? 1 : 0;
}

int SimulatedBox::SW_StopFileRecord(int line)
{
    Line *l = lineAt(line, nullptr);
    if (!l || m_initFails || takeFault(*l))
        return -1;
    pump(*l);
    // Pumps before dropping the writer, so the last stretch is written too.
    l->wav.reset();
    return 1;
}

void SimulatedBox::pump(Line &l)
{
    const qint64 now = m_now();
    const qint64 ms = now - l.lastPump;
    l.lastPump = now;
    // Time spent on hook still moves lastPump on but writes nothing, so the file grows only while
    // the line is off hook.
    if (!l.wav || l.full || !l.offHook || ms <= 0)
        return;
    // Eight samples per millisecond at 8 kHz; for example, 250 ms gives 2000 samples. With
    // maxBytes 10000 and 9000 bytes written, the cap is (10000 − 9000) / 2 = 500 samples of 2
    // bytes each; an overrun makes the count negative, which becomes zero below.
    qint64 count = ms * 8;
    if (l.maxBytes > 0)
        count = qMin(count, (l.maxBytes - l.wav->dataBytes()) / 2);
    std::vector<qint16> samples(size_t(qMax<qint64>(count, 0)));
    for (qint16 &s : samples) {
        // An amplitude of 3000 out of 32767 keeps the tone quiet.
        s = static_cast<qint16>(3000 * std::sin(l.phase));
        // Each sample advances the phase by 2π·440/8000, about 0.3456 radians. fmod keeps the
        // phase within one turn, so long calls do not lose precision in the sine.
        l.phase = std::fmod(l.phase + 2 * std::numbers::pi * 440 / 8000, 2 * std::numbers::pi);
    }
    // A refused append also counts as full, and the line writes nothing more.
    if (!l.wav->append(samples.data(), qint64(samples.size())))
        l.full = true;
    if (l.maxBytes > 0 && l.wav->dataBytes() >= l.maxBytes)
        l.full = true;
}

bool SimulatedBox::ring(int line, const QByteArray &number, QString *error)
{
    Line *l = lineAt(line, error);
    // The pointer converts to the result: false for a line the box lacks.
    if (l)
        l->calls.append(number);
    return l;
}

bool SimulatedBox::setOffHook(int line, bool offHook, QString *error)
{
    Line *l = lineAt(line, error);
    if (!l)
        return false;
    pump(*l); // the sound so far belongs to the state so far
    l->offHook = offHook;
    return true;
}

bool SimulatedBox::dial(int line, const QByteArray &digits, QString *error)
{
    Line *l = lineAt(line, error);
    if (l)
        l->digits.append(digits);
    return l;
}

bool SimulatedBox::fault(int line, QString *error)
{
    Line *l = lineAt(line, error);
    if (l)
        ++l->faults;
    return l;
}

bool SimulatedBox::isRecording(int line) const
{
    // Bounded by the current line count, like lineAt.
    return line >= 0 && line < m_count && m_lines[size_t(line)].wav;
}

QString SimulatedBox::recordingPath(int line) const
{
    return isRecording(line) ? m_lines[size_t(line)].wav->path() : QString();
}

} // namespace verdalo
