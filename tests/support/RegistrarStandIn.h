#pragma once

// The shop's SIP service on loopback, as far as the program needs one to register: every REGISTER that reaches
// the socket is answered "200" (the request's own Via, From, Call-ID, CSeq and Contact, To with a tag, an hour's
// expiry). Whatever the socket then sends the program comes from its registrar. Shared by the SIP tests and the
// ring benchmark.
#include <QByteArray>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QObject>
#include <QUdpSocket>

namespace verdalo::test {

// Binds `udp` to a free loopback port and answers the REGISTERs it receives; false when it cannot bind.
inline bool answerRegisters(QUdpSocket &udp)
{
    if (!udp.bind(QHostAddress::LocalHost, 0))
        return false;
    QObject::connect(&udp, &QUdpSocket::readyRead, &udp, [&udp] {
        while (udp.hasPendingDatagrams()) {
            const QNetworkDatagram d = udp.receiveDatagram();
            if (!d.data().startsWith("REGISTER "))
                continue;
            QByteArray reply = "SIP/2.0 200 OK\r\n";
            for (const QByteArray &line : d.data().split('\n')) {
                const QByteArray l = line.trimmed();
                const QByteArray name = l.left(l.indexOf(':')).toLower();
                if (name == "via" || name == "from" || name == "call-id" || name == "cseq" || name == "contact")
                    reply += l + "\r\n";
                else if (name == "to")
                    reply += l + ";tag=registrar\r\n";
            }
            udp.writeDatagram(reply + "Expires: 3600\r\nContent-Length: 0\r\n\r\n", d.senderAddress(), d.senderPort());
        }
    });
    return true;
}

} // namespace verdalo::test
