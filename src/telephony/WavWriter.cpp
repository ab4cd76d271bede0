/*
 * Writes 16-bit mono PCM WAV files that stay playable at every step, and checks such files
 * afterwards. open lays down a 44-byte header with zero sizes and then calls writeSizes. Each
 * append writes its samples little-endian just past the header and the data so far, then calls
 * writeSizes to patch the two size fields and flush. inspect reads a header back and accepts it
 * only when it is PCM and both sizes agree with the file's real length.
 */
#include "telephony/WavWriter.h"

#include <QtEndian>

namespace verdalo {

namespace {

constexpr qint64 kHeaderBytes = 44;

void put32(char *at, quint32 v)
{
    qToLittleEndian(v, at);
}

void put16(char *at, quint16 v)
{
    qToLittleEndian(v, at);
}

} // namespace

WavWriter::WavWriter(int sampleRate)
    : m_rate(sampleRate)
{ }

WavWriter::~WavWriter()
{
    close();
}

bool WavWriter::open(const QString &path, QString *error)
{
    close();
    m_file.setFileName(path);
    m_dataBytes = 0;
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        if (error)
            *error = m_file.errorString();
        return false;
    }
    // The header starts as zeros, so both size fields are 0 until writeSizes fills them. The
    // layout is RIFF at 0, WAVE and "fmt " at 8, the format block at 16–35, and "data" at 36.
    char h[kHeaderBytes] = {};
    memcpy(h, "RIFF", 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1); // PCM
    put16(h + 22, 1); // mono
    put32(h + 24, static_cast<quint32>(m_rate));
    // Byte rate is rate × 2 because each mono sample takes 2 bytes; 8000 Hz gives 16000 bytes per
    // second.
    put32(h + 28, static_cast<quint32>(m_rate * 2));
    put16(h + 32, 2);
    put16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    if (m_file.write(h, kHeaderBytes) != kHeaderBytes || !writeSizes()) {
        if (error)
            *error = m_file.errorString();
        m_file.close();
        return false;
    }
    return true;
}

bool WavWriter::append(const qint16 *samples, qint64 count)
{
    if (!m_file.isOpen() || count <= 0)
        return m_file.isOpen();
    QByteArray bytes(count * 2, Qt::Uninitialized);
    for (qint64 i = 0; i < count; ++i)
        qToLittleEndian(samples[i], bytes.data() + i * 2);
    // On a failed seek or a short write, the file is cut back to its last accepted length and
    // m_dataBytes is left unchanged, so the header still matches the body.
    if (!m_file.seek(kHeaderBytes + m_dataBytes) || m_file.write(bytes) != bytes.size()) {
        m_file.resize(kHeaderBytes + m_dataBytes);
        return false;
    }
    m_dataBytes += bytes.size();
    return writeSizes();
}

bool WavWriter::writeSizes()
{
    char v[4];
    // The RIFF size counts everything after its own 8 bytes: 36 more header bytes plus the data.
    // For 1000 data bytes it stores 1036.
    put32(v, static_cast<quint32>(36 + m_dataBytes));
    if (!m_file.seek(4) || m_file.write(v, 4) != 4)
        return false;
    put32(v, static_cast<quint32>(m_dataBytes));
    if (!m_file.seek(40) || m_file.write(v, 4) != 4)
        return false;
    return m_file.flush();
}

void WavWriter::close()
{
    if (m_file.isOpen())
        m_file.close();
}

bool WavWriter::inspect(const QString &path, Info *info)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray h = f.read(kHeaderBytes);
    if (h.size() != kHeaderBytes || !h.startsWith("RIFF") || h.mid(8, 8) != "WAVEfmt " || h.mid(36, 4) != "data")
        return false;
    const auto u32 = [&](int at) {
        return qFromLittleEndian<quint32>(h.constData() + at);
    };
    const auto u16 = [&](int at) {
        return qFromLittleEndian<quint16>(h.constData() + at);
    };
    // These checks tie the file together: with 1000 data bytes, offset 4 must hold 1036 and the
    // file must be 1044 bytes long. Channels and bit depth are only reported, not required.
    if (u16(20) != 1 || u32(4) != 36 + u32(40) || f.size() != kHeaderBytes + qint64(u32(40)))
        return false;
    if (info) {
        info->channels = u16(22);
        info->sampleRate = static_cast<int>(u32(24));
        info->bitsPerSample = u16(34);
        info->dataBytes = u32(40);
    }
    return true;
}

} // namespace verdalo
