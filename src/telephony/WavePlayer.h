#pragma once

#include <QObject>
#include <QString>

class QAudioOutput;
class QMediaPlayer;

namespace verdalo {

// The program's one player of call recordings: starting a playback anywhere stops the one playing. A missing
// file, a file that is no sound, or a machine without an audio device plays nothing and says nothing; nothing
// here waits for the sound system.
class WavePlayer : public QObject
{
    Q_OBJECT
public:
    // A relative path ("录音文件\123.wav", with either slash) is taken from `dataDir`.
    explicit WavePlayer(QString dataDir, QObject *parent = nullptr);
    ~WavePlayer() override;

    void play(const QString &path);
    void stop();

    // The recording the last play() was asked for, when its file exists ("" after stop()), and how many times
    // playback was stopped.
    QString current() const { return m_current; }
    int stops() const { return m_stops; }
    // The file a stored recording path names on this machine.
    QString resolve(const QString &stored) const;

private:
    QString m_dataDir;
    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_output = nullptr;
    QString m_current;
    int m_stops = 0;
};

} // namespace verdalo
