/*
 * Runs the verdalo-xls helper on an .xls path, collects its standard output under a time limit and
 * a size cap, maps its exit code to a message, and only after a clean exit decodes the binary cell
 * stream into SheetData through a SheetBuilder. The stream is the magic bytes, then records, each
 * a kind byte, a little-endian 32-bit row and 16-bit column, then a payload: 'I' a 32-bit integer,
 * 'D' the 64 bits of a double with the low word first, and 'T', 'd', 'm', 'h' or 'X' a 32-bit
 * length and that many UTF-8 bytes. A lone 'E' must be the last byte. The helper's path comes from
 * setXlsHelperPath, else an environment variable, else a location derived from the program's own
 * directory.
 */
#include "spreadsheet/SheetReading.h"
#include "spreadsheet/XlsCellStream.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QProcess>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace verdalo {

using namespace sheet_reading;

namespace {

// Set by setXlsHelperPath; when non-empty it takes precedence over the environment variable and
// both default locations.
QString g_xlsHelperPath;

// The cell stream of verdalo-xls, checked as strictly as a file: the helper read a file from outside.
class StreamReader
{
public:
    // Holds a reference, not a copy, so the QByteArray must outlive the reader. The read methods
    // do no bounds checks of their own: each read must be preceded by a has() for its size.
    explicit StreamReader(const QByteArray &bytes)
        : m_bytes(bytes)
    { }
    // For example, with 16 bytes at offset 10, has(6) is true and has(7) false; a negative n is
    // never satisfied.
    bool has(qsizetype n) const { return n >= 0 && m_at + n <= m_bytes.size(); }
    quint8 u8() { return static_cast<quint8>(m_bytes[m_at++]); }
    quint16 u16()
    {
        // The first byte is read into its own statement so it is always the low byte: bytes 0x34
        // 0x12 give 0x1234. Two u8() calls in one expression could run in either order.
        const quint16 v = u8();
        return static_cast<quint16>(v | (u8() << 8));
    }
    quint32 u32()
    {
        quint32 v = 0;
        for (int i = 0; i < 4; ++i)
            v |= quint32(u8()) << (8 * i);
        return v;
    }
    // The view points into m_bytes without copying and is valid only as long as that array is.
    QByteArrayView take(qsizetype n)
    {
        const QByteArrayView v(m_bytes.constData() + m_at, n);
        m_at += n;
        return v;
    }
    qsizetype left() const { return m_bytes.size() - m_at; }

private:
    const QByteArray &m_bytes;
    qsizetype m_at = 0;
};

QString numberText(double v)
{
    // 'f' with the shortest precision gives the fewest digits that read back as the same double,
    // never in exponent form: 1e20 becomes "100000000000000000000", 0.1 becomes "0.1".
    return QString::number(v, 'f', QLocale::FloatingPointShortest);
}

} // namespace

namespace sheet_reading {

// True only when the magic matches, every record is complete and in range, and 'E' is the very
// last byte. Any malformed record breaks out of the loop to the incomplete-output refusal.
bool readCellStream(const QByteArray &stream, SheetData *out, QString *error)
{
    using namespace xlsstream;
    SheetBuilder builder(out);
    StreamReader in(stream);
    if (!in.has(kMagicLength) || in.take(kMagicLength) != QByteArrayView(kMagic, kMagicLength)) {
        *error = QStringLiteral("读取程序的输出无法识别");
        return false;
    }
    while (in.has(1)) {
        const char kind = static_cast<char>(in.u8());
        if (kind == 'E') {
            // Bytes after 'E' make the stream malformed rather than being ignored.
            if (in.left() != 0)
                break;
            builder.finish();
            return true;
        }
        // Four bytes of row and two of column.
        if (!in.has(6))
            break;
        const quint32 row = in.u32();
        const quint16 column = in.u16();
        // Checked before the payload is read, so an out-of-range cell rejects the whole stream.
        if (row >= SheetLimits::kMaxRows || column >= SheetLimits::kMaxColumns)
            break;
        QString text;
        if (kind == 'I') {
            if (!in.has(4))
                break;
            // Read back as signed, so 0xFFFFFFFF gives -1; the helper writes the library's integer
            // cast to 32 unsigned bits.
            text = QString::number(static_cast<qint32>(in.u32()));
        } else if (kind == 'D') {
            if (!in.has(8))
                break;
            const quint64 low = in.u32();
            const quint64 bits = low | (quint64(in.u32()) << 32);
            double v = 0;
            std::memcpy(&v, &bits, sizeof v);
            // NaN and infinities are refused with the cell's name instead of as a malformed
            // stream.
            if (!std::isfinite(v)) {
                *error = cellName(row, column) + QStringLiteral("无法读取：不是有效数字");
                return false;
            }
            text = numberText(v);
        } else if (kind == 'T' || kind == 'd' || kind == 'm' || kind == 'h' || kind == 'X') {
            if (!in.has(4))
                break;
            // Checked before has() so an absurd length is reported as too long rather than as
            // truncated output.
            const quint32 length = in.u32();
            // UTF-8 takes at most three bytes for one UTF-16 unit.
            if (length > 3 * quint32(SheetLimits::kMaxCellChars)) {
                *error
                    = cellName(row, column) + QStringLiteral("内容过长（超过%1个字）").arg(SheetLimits::kMaxCellChars);
                return false;
            }
            if (!in.has(length))
                break;
            text = QString::fromUtf8(in.take(length));
            // Checked again after decoding, since the byte limit allows up to three times as many
            // characters when the text is ASCII.
            if (text.size() > SheetLimits::kMaxCellChars) {
                *error
                    = cellName(row, column) + QStringLiteral("内容过长（超过%1个字）").arg(SheetLimits::kMaxCellChars);
                return false;
            }
        } else {
            break;
        }
        // An 'X' record carries the helper's reason as its text: exactly "formula error" selects
        // the formula-error message, any other text the message for a result that was never saved.
        if (kind == 'X') {
            *error = cellName(row, column) + QStringLiteral("无法读取：")
                + (text == u"formula error" ? QStringLiteral("公式出错")
                                            : QStringLiteral("公式的计算结果没有保存在文件中"));
            return false;
        }
        if (!builder.add(row, column, text, error))
            return false;
    }
    // Reached after any break, or when the bytes run out before an 'E'.
    SheetBuilder clear(out);
    *error = QStringLiteral("读取程序的输出不完整");
    return false;
}

} // namespace sheet_reading

namespace {

QString xlsHelperPath()
{
    if (!g_xlsHelperPath.isEmpty())
        return g_xlsHelperPath;
    // Consulted only when no path has been set explicitly.
    const QString fromEnvironment = qEnvironmentVariable("VERDALO_XLS_HELPER");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // Beside the program in a build tree; under libexec when installed (/usr/bin/verdalo, /usr/libexec/verdalo/).
    const QString dir = QCoreApplication::applicationDirPath();
    const QString beside = dir + QStringLiteral("/verdalo-xls");
    if (QFileInfo::exists(beside))
        return beside;
    // Returned even when nothing is there; the start failure is then reported by readXls.
    return QDir::cleanPath(dir + QStringLiteral("/../libexec/verdalo/verdalo-xls"));
}

} // namespace

namespace sheet_reading {

bool readXls(const QString &path, const QString &fileName, SheetData *out, QString *error)
{
    using namespace xlsstream;
    const QString helper = xlsHelperPath();
    QProcess process;
    process.setProgram(helper);
    process.setArguments({ path });
    // Its exit status says why it refused; whatever the library prints must not fill a pipe nobody reads.
    process.setStandardErrorFile(QProcess::nullDevice());
    // Only stdout is read; nothing is written to the helper.
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(10000)) {
        *error = refusal(fileName, QStringLiteral("找不到读取.xls文件的程序%1").arg(helper));
        return false;
    }
    // The stream is read while it arrives and the helper stopped once it says more than any sheet may hold.
    constexpr qint64 kMaxStream = 2 * SheetLimits::kMaxTextChars + qint64(SheetLimits::kMaxCells) * 16;
    constexpr int kTimeoutMs = 30000;
    QByteArray stream;
    QElapsedTimer clock;
    clock.start();
    bool tooLong = false;
    bool timedOut = false;
    while (process.state() != QProcess::NotRunning) {
        if (clock.elapsed() > kTimeoutMs) {
            timedOut = true;
            break;
        }
        // Waiting at most 200 ms keeps the timeout check running even while the helper prints
        // nothing.
        process.waitForReadyRead(200);
        stream += process.readAllStandardOutput();
        // Checked after every read, so the helper is stopped as soon as it exceeds the cap instead
        // of when it exits.
        if (stream.size() > kMaxStream) {
            tooLong = true;
            break;
        }
    }
    // Still running only after a timeout or overflow; killing and waiting reaps the child before
    // the QProcess is destroyed.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
    // Output written between the last read and the exit would otherwise be lost.
    stream += process.readAllStandardOutput();
    if (timedOut) {
        *error = refusal(fileName, QStringLiteral("读取超时（%1秒）").arg(kTimeoutMs / 1000));
        return false;
    }
    // The final read above may be the one that crosses the cap.
    if (tooLong || stream.size() > kMaxStream) {
        *error = refusal(fileName, QStringLiteral("内容超过%1个字").arg(SheetLimits::kMaxTextChars));
        return false;
    }
    // A crash or a signal, such as the CPU-time limit the helper puts on itself, ends the helper
    // abnormally; its exit code then says nothing.
    if (process.exitStatus() != QProcess::NormalExit) {
        *error = refusal(fileName, QStringLiteral("文件已损坏或过大，读取程序中途停止"));
        return false;
    }
    switch (process.exitCode()) {
    case kOk:
        break;
    case kNotWorkbook:
        *error = kNotAWorkbook;
        return false;
    case kTooLarge:
        *error = refusal(fileName,
            QStringLiteral("工作表过大（超过%1行、%2列或%3个单元格）")
                .arg(kMaxRows)
                .arg(kMaxColumns)
                .arg(kMaxCellSlots));
        return false;
    case kNoMemory:
        *error = refusal(fileName, QStringLiteral("文件过大，内存不够读取"));
        return false;
    // The helper returns this after writing all FreeXL cells when the formula records could not be
    // followed, so the stream it wrote is discarded.
    case kStructure:
        *error = refusal(fileName, QStringLiteral("文件已损坏，公式单元格无法读取"));
        return false;
    default:
        *error = refusal(fileName, QStringLiteral("读取程序出错（%1）").arg(process.exitCode()));
        return false;
    }
    QString reason;
    // Decoded only after the exit code is kOk, since on any other code the stream may be partial.
    if (!readCellStream(stream, out, &reason)) {
        *error = refusal(fileName, reason);
        return false;
    }
    return true;
}

} // namespace sheet_reading

// Takes precedence over the environment variable and the default locations in xlsHelperPath.
void setXlsHelperPath(const QString &path)
{
    g_xlsHelperPath = path;
}

} // namespace verdalo
