#pragma once

#include "core/Clock.h"
#include "core/Db.h"
#include "sms/SmsGateway.h"

#include <QObject>
#include <QString>

#include <functional>

namespace verdalo {

// Hands queued messages to the gateway one at a time and records each outcome. Driven by the main window's
// one-second timer: each tick() starts at most one request, and nothing new starts while one is out.
class SmsSender : public QObject
{
    Q_OBJECT
public:
    enum class Tick {
        NoAccount, // no gateway account on this workstation: the timer may stop
        Busy, // a request is still out
        Idle, // nothing is due
        Requested, // a message went to the gateway
        BadAddress, // the gateway address setting is not a usable address; nothing is sent
        Failed // the database refused; problem() says why
    };

    // `address` gives the gateway address setting at each tick (the settings window may change it).
    SmsSender(Db &main, Db &local, const Clock &clock, std::function<QString()> address, QObject *parent = nullptr);

    Tick tick();
    bool busy() const { return m_inFlight != 0; }
    // The last problem worth showing (an unusable address, a database error), empty when the last tick went well.
    QString problem() const { return m_problem; }
    SmsGateway &gateway() { return m_gateway; }
    // What the status bar says of a finished request: empty when the message went out, else why it did not.
    static QString failureText(qint64 zdid, const QString &outcome);

signals:
    // A request came back and its outcome is in the outbox (tests and the status bar wait for this).
    void finished(qint64 zdid, const QString &outcome);

private:
    void answered(qint64 zdid, const GatewayReply &reply);

    Db &m_main;
    Db &m_local;
    const Clock &m_clock;
    std::function<QString()> m_address;
    SmsGateway m_gateway;
    qint64 m_inFlight = 0;
    QString m_problem;
};

} // namespace verdalo
