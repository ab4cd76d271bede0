#pragma once

#include <QString>

#include <array>

namespace verdalo {

// The 17-byte buffer the boxes write a caller number or dialled digits into: NUL-terminated, or all 17 bytes
// used when the number is that long.
using BoxBuffer = std::array<char, 17>;

// How often reception asks a box for news (milliseconds). A caller waits for the form from the ring on: at a
// tenth of a second the wait for the next question is never longer than the form takes to fill, and the
// questions themselves (a line count and a buffer per line, no database) cost nothing worth counting.
constexpr int kBoxPollMs = 100;

// The caller-ID box as reception sees it: the operations and results a box's device library offers. Reception
// talks to nothing else, so a driver for real hardware only has to implement this.
// Lines are numbered from 0 to SW_GetCount() - 1.
class CallerIdBox
{
public:
    virtual ~CallerIdBox() = default;

    // Non-zero: device open; 0: failure.
    virtual int SW_Init() = 0;
    // The box type (serial boxes: 3 × (port − 1) + 1, 2 or 3 for one, two or four lines); the result is ignored.
    virtual int SW_SetType(int type) = 0;
    // Number of lines; 0 or less: nothing to poll.
    virtual int SW_GetCount() = 0;
    // −1: device fault; 0: no new call; other: a new caller number stands in `buffer`.
    virtual int SW_ReceiveCID(int line, BoxBuffer &buffer) = 0;
    // Releases the device.
    virtual int SW_Free() = 0;
};

// The recording box: caller ID as above (SW_SetType takes the line count 1, 2, 4, 8 or 16), plus hook state,
// dialled digits and WAV recording per line.
class RecordingBox : public CallerIdBox
{
public:
    // −1 fault; 1 handset lifted; 0 on hook.
    virtual int SW_CheckOffHook(int line) = 0;
    // −1 fault; 0 none; other: dialled digits in `buffer`.
    virtual int SW_ReceiveDTMF(int line, BoxBuffer &buffer) = 0;
    // Starts recording the line into a WAV file at `path`, at most `maxBytes` of sound. −1: not started.
    // (A driver whose library takes a GBK path converts it itself.)
    virtual int SW_StartFileRecord(int line, const QString &path, int maxBytes) = 0;
    // −1 fault; 0: the recording has reached its end and the caller stops it; other: recording goes on.
    virtual int SW_CheckFileRecordEnd(int line) = 0;
    // −1 fault.
    virtual int SW_StopFileRecord(int line) = 0;
};

// The text a box left in a buffer: at most 17 characters, the NULs after it dropped. (A NUL inside is kept: a
// number cut there would open a form for someone else.)
QString boxText(const BoxBuffer &buffer);

} // namespace verdalo
