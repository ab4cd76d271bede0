#include "sms/SmsSender.h"

#include "sms/SmsService.h"

namespace verdalo {

SmsSender::SmsSender(Db &main, Db &local, const Clock &clock, std::function<QString()> address, QObject *parent)
    : QObject(parent)
    , m_main(main)
    , m_local(local)
    , m_clock(clock)
    , m_address(std::move(address))
    , m_gateway(this)
{ }

SmsSender::Tick SmsSender::tick()
{
    if (busy())
        return Tick::Busy;
    try {
        SmsService service(m_main, m_local, m_clock);
        const auto account = service.account();
        if (!account) {
            m_problem.clear();
            return Tick::NoAccount;
        }
        QString error;
        const auto gateway = smsgateway::parseAddress(m_address(), &error);
        if (!gateway) {
            m_problem = error;
            return Tick::BadAddress;
        }
        m_problem.clear();
        const auto message = service.nextDue();
        if (!message)
            return Tick::Idle;
        // The claim outlasts the request's time limit, so a message is only taken over from a workstation
        // that stopped while sending it.
        const int lease = m_gateway.timeoutMs() / 1000 + 60;
        if (!service.claim(*message, lease))
            return Tick::Idle; // another workstation took it a moment ago
        QString numbers;
        if (!SmsService::checkNumbers(message->numbers, &numbers).isEmpty()) {
            // A number list the gateway would misread (a rider without a mobile number, say) is answered here,
            // as the gateway answers a wrong number.
            service.recordAnswer(message->zdid, SmsAnswer::BadNumber);
            emit finished(message->zdid, smsstate::kBadNumber);
            return Tick::Requested;
        }
        m_inFlight = message->zdid;
        const qint64 zdid = message->zdid;
        m_gateway.get(smsgateway::sendUrl(*gateway, *account, numbers, message->text),
            [this, zdid](const GatewayReply &reply) { answered(zdid, reply); });
        return Tick::Requested;
    } catch (const DbError &e) {
        m_problem = e.message();
        return Tick::Failed;
    }
}

QString SmsSender::failureText(qint64 zdid, const QString &outcome)
{
    if (outcome == smsstate::kSent)
        return {};
    return QStringLiteral("短信发送失败（第%1条）：%2").arg(zdid).arg(outcome);
}

void SmsSender::answered(qint64 zdid, const GatewayReply &reply)
{
    m_inFlight = 0;
    QString outcome;
    try {
        SmsService service(m_main, m_local, m_clock);
        if (!reply.answered) {
            service.recordFailure(zdid, reply.problem);
            outcome = reply.problem;
        } else {
            const SmsAnswer answer = smsgateway::classifySendPage(reply.page);
            service.recordAnswer(zdid, answer);
            switch (answer) {
            case SmsAnswer::Sent:
                outcome = smsstate::kSent;
                break;
            case SmsAnswer::BadNumber:
                outcome = smsstate::kBadNumber;
                break;
            case SmsAnswer::NoQuota:
                outcome = smsstate::kNoQuota;
                break;
            case SmsAnswer::Unrecognised:
                outcome = QStringLiteral("短信网关的应答无法识别");
                break;
            }
        }
        m_problem.clear();
    } catch (const DbError &e) {
        // The claim runs out and the message is tried again; the problem shows meanwhile.
        m_problem = e.message();
        outcome = m_problem;
    }
    emit finished(zdid, outcome);
}

} // namespace verdalo
