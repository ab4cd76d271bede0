#pragma once

#include "telephony/CallForms.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace verdalo {

class Clock;

// The SIP account this workstation registers as one more device of (stored in its own database).
struct SipAccount
{
    QString host; // registrar and proxy of the telephony service or the office PBX
    int port = 5060;
    QString transport = QStringLiteral("UDP"); // "UDP", "TCP", "TLS"
    QString user; // the account or extension
    QString authUser; // empty: the same as `user`
    QString password;
    int lines = 2; // calls shown at once; a further call rings on the other devices only
    // Where the program listens: 0 takes any free port (tests choose one, as they must know it).
    int localPort = 0;
    QString localHost; // empty: every address of this machine

    static QStringList transports() { return { QStringLiteral("UDP"), QStringLiteral("TCP"), QStringLiteral("TLS") }; }
    // The refusal for settings that cannot be used (empty when fine).
    QString check() const;
};

// Caller ID from internet telephony: the program registers with the shop's SIP service as one more device of its
// account, so the service rings it with every other device. An incoming call is never answered: the program
// replies "180 Ringing", opens the call-order form (the same way as the modem's numbers), and lets the real phone
// take the call; the caller hanging up or another device answering (CANCEL), or a BYE, frees the line. Only an
// INVITE the registrar sends is a call (from its address, over UDP also from its port): one sent to the program's
// port from anywhere else is refused with "403" and opens nothing.
//
// The SIP stack (sofia-sip's user agent) runs on a thread of its own; what it learns reaches this object, on the
// thread that created it, as queued calls. Every message is parsed by the library; what is read from one (the
// caller's user part, the realm of a challenge) is checked for length and characters before it is used.
class SipCallerId : public QObject
{
    Q_OBJECT
public:
    SipCallerId(CallDesk &desk, CallForms &forms, QObject *parent = nullptr);
    ~SipCallerId() override;

    static QString registeringText() { return QStringLiteral("SIP正在注册"); }
    static QString registeredText() { return QStringLiteral("SIP已注册"); }
    static QString failedText(const QString &why) { return QStringLiteral("SIP注册失败：") + why; }
    static QString wrongPasswordText() { return QStringLiteral("用户名或密码错误"); }
    static QString noAnswerText() { return QStringLiteral("服务器无应答"); }

    // The report a caller's identity gives the call desk: a number as the modem reports one ("+86" becomes the
    // domestic form: a mobile number as it is, any other number with its trunk "0"; a leading "0" is kept),
    // "+" and digits from abroad, the word for a withheld caller ("anonymous" for none at all), or nullopt for
    // a user part that is neither (too long, characters no number or name has): no form then.
    static std::optional<QString> reportFor(const QString &userPart);

    // Starts the stack and the registration; false with the reason when the settings cannot be used or the
    // stack does not start.
    bool start(const SipAccount &account, QString *error = nullptr);
    // Unregisters (briefly waiting for the answer) and stops the stack.
    void stop();

    // The waits between failed registrations: the first, doubling up to the longest.
    void setRetryIntervals(int firstMs, int longestMs);
    // How long a request waits for an answer before the server counts as silent (SIP's 32 s by default).
    void setRequestTimeout(int ms);

    QString display() const { return m_display; }
    bool isRegistered() const { return m_registered; }
    int activeLines() const { return m_active; }
    // Registrations sent (each challenge answered counts with its first request).
    int registrationAttempts() const { return m_attempts; }

signals:
    void stateChanged(const QString &display);
    // A call rings on `line` (1 …): `report` is what went to the call desk.
    void ringing(int line, const QString &report);
    // The call on `line` ended (answered elsewhere, given up by the caller, or refused as over the lines).
    void ended(int line);
    // A registration went out (the number of attempts so far).
    void registering(int attempt);

private:
    struct Engine;
    friend struct Engine;
    void deliverRing(int line, const QString &report);
    void deliverEnd(int line);
    void deliverState(bool registered, const QString &display);
    void deliverAttempt();
    void lookUpRegistrar();

    CallDesk &m_desk;
    CallForms &m_forms;
    std::unique_ptr<Engine> m_engine;
    std::thread m_thread;
    int m_retryFirstMs = 2000;
    int m_retryLongestMs = 5 * 60 * 1000;
    int m_requestTimeoutMs = 0;
    QString m_display;
    bool m_registered = false;
    int m_active = 0;
    int m_attempts = 0;
    int m_lookup = -1;
};

} // namespace verdalo
