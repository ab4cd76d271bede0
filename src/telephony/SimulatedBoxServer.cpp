/*
 * Lets local clients drive the shared simulated box: each newline-ended command line becomes one
 * box call and gets one reply line. listen refuses when a live server already answers on the
 * socket, otherwise replaces any stale socket file. accept hooks each new connection to read,
 * which splits buffered input into lines and hands each to handle. handle checks the words, calls
 * the box and emits commanded only on success.
 */
#include "telephony/SimulatedBoxServer.h"

#include "telephony/SimulatedBox.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <algorithm>

namespace verdalo {

namespace {
// A command is one short line; anything longer is not ours.
constexpr qint64 kMaxLine = 256;
} // namespace

SimulatedBoxServer::SimulatedBoxServer(SimulatedBox &box, QObject *parent)
    : QObject(parent)
    , m_box(box)
    , m_server(new QLocalServer(this))
{
    // Only the user running the program may connect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SimulatedBoxServer::accept);
}

SimulatedBoxServer::~SimulatedBoxServer()
{
    m_server->close();
}

QString SimulatedBoxServer::socketPath(const QString &dataDir)
{
    return QDir(dataDir).absoluteFilePath(QStringLiteral("verdalo-phone.socket"));
}

bool SimulatedBoxServer::listen(const QString &dataDir, QString *error)
{
    const QString path = socketPath(dataDir);
    // A socket left by a program that did not end cleanly answers nobody; one that answers belongs to a running
    // program, which keeps it.
    QLocalSocket probe;
    probe.connectToServer(path);
    // Answering within 200 ms means another live program owns the socket, so it is left alone.
    if (probe.waitForConnected(200)) {
        if (error)
            *error = QStringLiteral("另一个程序正在使用模拟来电盒（%1）").arg(path);
        return false;
    }
    // A leftover socket file would otherwise make listen fail.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        if (error)
            *error = m_server->errorString();
        return false;
    }
    return true;
}

void SimulatedBoxServer::accept()
{
    // Drains every pending connection, not just one.
    while (QLocalSocket *s = m_server->nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QLocalSocket::readyRead, this, [this, s] { read(s); });
        // Handles lines that arrived before readyRead was connected.
        read(s);
    }
}

void SimulatedBoxServer::read(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(kMaxLine + 1);
        socket->write(handle(line).toUtf8() + '\n');
    }
    // Over kMaxLine bytes still without a newline cannot become a valid command, so the client is
    // cut off.
    if (socket->bytesAvailable() > kMaxLine) {
        socket->write("error 命令太长\n");
        socket->disconnectFromServer();
    }
}

QString SimulatedBoxServer::handle(const QByteArray &line)
{
    const QList<QByteArray> words = line.simplified().split(' ');
    const QByteArray cmd = words.value(0);
    const auto lineOf = [&](qsizetype at, int *out) {
        if (words.size() <= at) {
            *out = 0;
            return true;
        }
        bool ok = false;
        *out = words[at].toInt(&ok);
        return ok;
    };
    int n = 0;
    QString error;
    bool ok = false;
    const auto printable = [](const QByteArray &w) {
        return std::none_of(w.begin(), w.end(), [](char c) { return uchar(c) < 0x20 || uchar(c) == 0x7f; });
    };
    // Checked first so control characters in a number get their own error.
    if ((cmd == "ring" || cmd == "dtmf") && words.size() >= 2 && !printable(words[1])) {
        return QStringLiteral("error 号码含有无效字符");
    } else if (cmd == "ring" && words.size() >= 2 && words.size() <= 3 && lineOf(2, &n)) {
        ok = m_box.ring(n, words[1], &error);
    } else if (cmd == "dtmf" && words.size() >= 2 && words.size() <= 3 && lineOf(2, &n)) {
        ok = m_box.dial(n, words[1], &error);
    } else if ((cmd == "offhook" || cmd == "onhook") && words.size() <= 2 && lineOf(1, &n)) {
        ok = m_box.setOffHook(n, cmd == "offhook", &error);
    } else if (cmd == "fault" && words.size() <= 2 && lineOf(1, &n)) {
        ok = m_box.fault(n, &error);
    } else {
        return QStringLiteral("error 不认识的命令：") + QString::fromUtf8(line.trimmed());
    }
    if (!ok)
        return QStringLiteral("error ") + error;
    emit commanded();
    return QStringLiteral("ok");
}

} // namespace verdalo
