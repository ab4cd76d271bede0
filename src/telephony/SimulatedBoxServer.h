#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace verdalo {

class SimulatedBox;

// Lets `verdalo-phone` drive the simulated box of a running program: a local socket in the data folder, one
// command line per request ("ring 13800138000 0", "offhook 1", "onhook 1", "dtmf 123 1", "fault 0"), answered
// "ok" or "error" followed by the reason. Only this machine's users who may read the data folder reach it.
class SimulatedBoxServer : public QObject
{
    Q_OBJECT
public:
    SimulatedBoxServer(SimulatedBox &box, QObject *parent = nullptr);
    ~SimulatedBoxServer() override;

    // The socket's path for a data folder.
    static QString socketPath(const QString &dataDir);
    // False with the reason when the socket cannot be made (another program on the same data folder, say).
    bool listen(const QString &dataDir, QString *error = nullptr);

    // Runs one command line; the answer without its line break.
    QString handle(const QByteArray &line);

signals:
    // A command changed the box (the main window polls it at once rather than at the next tick).
    void commanded();

private:
    void accept();
    void read(QLocalSocket *socket);

    SimulatedBox &m_box;
    QLocalServer *m_server;
};

} // namespace verdalo
