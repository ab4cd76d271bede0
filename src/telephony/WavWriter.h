#pragma once

#include <QFile>
#include <QString>

namespace verdalo {

// A WAV file of 16-bit mono PCM that is valid at every moment: the header's sizes are rewritten after each
// append, so a recording can be played (or survives a crash) while the call still runs.
class WavWriter
{
public:
    explicit WavWriter(int sampleRate = 8000);
    ~WavWriter();
    WavWriter(const WavWriter &) = delete;
    WavWriter &operator=(const WavWriter &) = delete;

    // Creates (or replaces) the file; false with the reason when it cannot be written.
    bool open(const QString &path, QString *error = nullptr);
    bool isOpen() const { return m_file.isOpen(); }
    // Appends samples; false when the disk refused them (the file then stays as it was before).
    bool append(const qint16 *samples, qint64 count);
    void close();

    qint64 dataBytes() const { return m_dataBytes; }
    QString path() const { return m_file.fileName(); }

    // Reads a WAV header: true when the file is a PCM WAV whose sizes agree with its length.
    struct Info
    {
        int channels = 0;
        int sampleRate = 0;
        int bitsPerSample = 0;
        qint64 dataBytes = 0;
    };
    static bool inspect(const QString &path, Info *info);

private:
    bool writeSizes();

    QFile m_file;
    int m_rate;
    qint64 m_dataBytes = 0;
};

} // namespace verdalo
