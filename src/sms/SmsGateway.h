#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

namespace verdalo {

// What became of one request to the gateway.
struct GatewayReply
{
    bool answered = false; // a page came back with a success status
    QString page; // its text, decoded
    QString problem; // without `answered`: why, in the operator's words (never the address: it holds the
                     // password)
};

// Asks the SMS gateway for a page, asynchronously, with a time limit. One request at a time is what the
// program needs; a new one while another runs is refused by the callers.
class SmsGateway : public QObject
{
    Q_OBJECT
public:
    explicit SmsGateway(QObject *parent = nullptr);
    ~SmsGateway() override;

    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    int timeoutMs() const { return m_timeoutMs; }

    // Calls `done` from the event loop once the page came, the request failed or the time ran out. `done` is
    // not called after the gateway object is gone.
    void get(const QUrl &url, std::function<void(const GatewayReply &)> done);

private:
    QNetworkAccessManager *m_manager;
    int m_timeoutMs = 15000;
};

} // namespace verdalo
