/*
 * Sends one asynchronous GET per call through a network manager that the object owns, with the
 * object's transfer time limit, and turns the reply into a GatewayReply. An HTTP error status, a
 * timeout and the common network failures each get a fixed text for the operator. Only a clean
 * answer has its body decoded. The callback is connected with the gateway as its context object,
 * so Qt drops it once the gateway is destroyed.
 */
#include "sms/SmsGateway.h"

#include "sms/SmsService.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace verdalo {

SmsGateway::SmsGateway(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{ }

SmsGateway::~SmsGateway() = default;

void SmsGateway::get(const QUrl &url, std::function<void(const GatewayReply &)> done)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(m_timeoutMs);
    QNetworkReply *reply = m_manager->get(request);
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        // deleteLater rather than delete, because the reply is still read below; it is freed after
        // control returns to the event loop.
        reply->deleteLater();
        GatewayReply r;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const auto error = reply->error();
        // Qt's own error texts repeat the address, and with it the password: the operator gets ours.
        if (status >= 400) {
            // Checked before the network error, because Qt also sets an error code for an HTTP
            // error status. A reply without a status reads as 0 and falls through to the error
            // checks.
            r.problem = QStringLiteral("短信网关返回错误（HTTP %1）").arg(status);
        } else if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
            r.problem = QStringLiteral("短信网关在规定时间内没有应答");
        } else if (error == QNetworkReply::HostNotFoundError) {
            r.problem = QStringLiteral("找不到短信网关的主机，请检查网关地址");
        } else if (error == QNetworkReply::SslHandshakeFailedError) {
            r.problem = QStringLiteral("与短信网关的加密连接失败");
        } else if (error != QNetworkReply::NoError) {
            r.problem = QStringLiteral("无法连接短信网关");
        } else {
            r.answered = true;
            r.page = smsgateway::decodePage(reply->readAll());
        }
        done(r);
    });
}

} // namespace verdalo
