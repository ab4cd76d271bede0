/*
 * Plays call recordings through a single QMediaPlayer that is created the first time a playable
 * file is requested on a machine with an audio output. Every play begins with stop, so at most one
 * recording sounds at a time, and stop counts each call in m_stops.
 */
#include "telephony/WavePlayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QDir>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

namespace verdalo {

WavePlayer::WavePlayer(QString dataDir, QObject *parent)
    : QObject(parent)
    , m_dataDir(std::move(dataDir))
{ }

WavePlayer::~WavePlayer()
{
    if (m_player)
        m_player->stop();
}

QString WavePlayer::resolve(const QString &stored) const
{
    QString path = stored.trimmed();
    // Backslashes become forward slashes so paths stored in either style resolve here. A relative
    // result is joined onto the data directory, and blank input yields "".
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.isEmpty())
        return {};
    return QFileInfo(path).isAbsolute() ? path : QDir(m_dataDir).filePath(path);
}

void WavePlayer::stop()
{
    // Counted even when no player exists yet, so stops() reflects every call, including the one
    // made by play().
    ++m_stops;
    m_current.clear();
    if (m_player) {
        m_player->stop();
        m_player->setSource(QUrl());
    }
}

void WavePlayer::play(const QString &path)
{
    stop();
    const QString file = resolve(path);
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return;
    // Set before the audio-device check, so current() names the file even on a machine where
    // nothing can sound.
    m_current = file;
    if (QMediaDevices::audioOutputs().isEmpty())
        return;
    if (!m_player) {
        // Made on first use: the media back end loads its plugins then, not at the program's start.
        m_player = new QMediaPlayer(this);
        m_output = new QAudioOutput(this);
        m_player->setAudioOutput(m_output);
    }
    m_player->setSource(QUrl::fromLocalFile(file));
    m_player->play();
}

} // namespace verdalo
