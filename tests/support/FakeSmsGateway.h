#pragma once

#include "core/Gbk.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>

namespace verdalo::test {

// A small HTTP server on 127.0.0.1 that plays the SMS gateway: it keeps every request target byte for byte and
// answers the send page as told, and the balance page for one account. Pages go out in GBK, as such gateways
// send them.
class FakeSmsGateway
{
public:
    enum class Mode { Success, InvalidNumber, Quota, Garbage, ServerError, Slow };

    FakeSmsGateway()
    {
        // Port 0: the kernel gives a port nobody holds, so the listen cannot meet a taken port.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection())
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { read(s); });
        });
    }

    // The address of a port where nothing listens: connections are refused. The port stays bound (never listening)
    // by this process until it ends, so no other server can be given it meanwhile, as a closed probe's port could.
    static QString refusingAddress()
    {
        static const int held = [] {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in any {};
            any.sin_family = AF_INET;
            any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&any), sizeof any) == 0)
                return fd;
            return -1;
        }();
        sockaddr_in bound {};
        socklen_t length = sizeof bound;
        if (held < 0 || ::getsockname(held, reinterpret_cast<sockaddr *>(&bound), &length) != 0)
            return QStringLiteral("http://127.0.0.1:1"); // a privileged port nothing here listens on
        return QStringLiteral("http://127.0.0.1:%1").arg(ntohs(bound.sin_port));
    }

    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    void setMode(Mode m) { m_mode = m; }
    void setAccount(const QString &user, const QString &password)
    {
        m_user = user;
        m_password = password;
    }
    // Request targets (path and query) as they arrived.
    QList<QByteArray> targets;

    // A query value as the gateway reads it: percent-decoded, then GBK.
    static QString value(const QByteArray &target, const char *key)
    {
        const QByteArray query = target.mid(target.indexOf('?') + 1);
        for (const QByteArray &pair : query.split('&')) {
            const qsizetype eq = pair.indexOf('=');
            if (pair.left(eq) == key)
                return gbk::decode(QByteArray::fromPercentEncoding(pair.mid(eq + 1)));
        }
        return QStringLiteral("<missing>");
    }

private:
    void read(QTcpSocket *s)
    {
        QByteArray &buffer = m_buffers[s];
        buffer += s->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        const QByteArray target = requestLine.value(1);
        m_buffers.remove(s);
        targets << target;
        if (target.startsWith("/ye.htm?")) {
            const bool ok = value(target, "user") == m_user && value(target, "password") == m_password;
            answer(s, 200,
                ok ? QStringLiteral("<html><body><h1>余额查询</h1>剩余短信：100条</body></html>")
                   : QStringLiteral("<html><body>用户名或密码错误</body></html>"));
            return;
        }
        switch (m_mode) {
        case Mode::Success:
            answer(s, 200, QStringLiteral("<html><body>您所发送的信息已经成功提交！</body></html>"));
            break;
        case Mode::InvalidNumber:
            answer(s, 200, QStringLiteral("<html><body>Error: Invalid Parameter</body></html>"));
            break;
        case Mode::Quota:
            answer(s, 200, QStringLiteral("<html><body>Error: Message Quota Exceeded</body></html>"));
            break;
        case Mode::Garbage:
            answer(s, 200, QStringLiteral("<html><body>系统维护中，请稍后再试</body></html>"));
            break;
        case Mode::ServerError:
            answer(s, 500, QStringLiteral("<html><body>Internal Server Error</body></html>"));
            break;
        case Mode::Slow:
            break; // never answers; the socket goes with the server
        }
    }

    static void answer(QTcpSocket *s, int status, const QString &page)
    {
        const QByteArray body = gbk::encode(page);
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error")
            + "\r\nContent-Type: text/html; charset=gb2312\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\nConnection: close\r\n\r\n";
        s->write(head + body);
        s->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    Mode m_mode = Mode::Success;
    QString m_user;
    QString m_password;
};

} // namespace verdalo::test
