// The SIP caller-ID device against real parts on loopback: kamailio as the shop's service (registrar with digest
// authentication, forking every call to all registered devices), sipp as the shop's own telephone (registered to
// the same account, answering or not) and as the callers. Hostile messages go straight to the program's port.
#include "telephony/SipCallerId.h"

#include "FakeCallForms.h"
#include "core/TextHelpers.h"
#include "data/Schema.h"
#include "support/FakeModem.h"
#include "support/RegistrarStandIn.h"
#include "support/TestDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <algorithm>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

using namespace verdalo;
using verdalo::test::FakeCallForms;
using verdalo::test::TestDatabase;
using verdalo::test::until;

namespace {

// Generous: CI machines are small and shared.
constexpr int kWait = 20000;
constexpr int kExpires = 6; // what the registrar grants, so refreshes come within seconds

// A port below the kernel's range for outgoing connections that UDP and TCP can both bind now (as
// scripts/ports.sh picks them): a client socket may hold any port inside that range at any moment.
int freePort()
{
    int low = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        const int v = QString::fromLatin1(range.readAll()).split(QLatin1Char('\t')).value(0).trimmed().toInt();
        if (v > 11000)
            low = v;
    }
    for (int i = 0; i < 500; ++i) {
        const int port = 10000 + int(QRandomGenerator::global()->bounded(low - 10000));
        QUdpSocket u;
        QTcpServer t;
        if (u.bind(QHostAddress::LocalHost, quint16(port)) && t.listen(QHostAddress::LocalHost, quint16(port)))
            return port;
    }
    return 0;
}

const char *kKamailioCfg = R"cfg(#!KAMAILIO
debug=1
log_stderror=yes
children=1
tcp_children=1
auto_aliases=no
listen=udp:127.0.0.1:%1
listen=tcp:127.0.0.1:%1
%3
mpath="/usr/lib/x86_64-linux-gnu/kamailio/modules/"
loadmodule "tm.so"
loadmodule "sl.so"
loadmodule "pv.so"
loadmodule "maxfwd.so"
loadmodule "textops.so"
loadmodule "siputils.so"
loadmodule "usrloc.so"
loadmodule "registrar.so"
loadmodule "auth.so"
loadmodule "rr.so"
loadmodule "nathelper.so"
%4
modparam("usrloc", "db_mode", 0)
modparam("nathelper", "received_avp", "$avp(RECEIVED)")
modparam("registrar", "received_avp", "$avp(RECEIVED)")
modparam("registrar", "max_expires", %2)
modparam("registrar", "default_expires", %2)
modparam("registrar", "min_expires", 1)
modparam("tm", "fr_inv_timer", 60000)

request_route {
    if (!mf_process_maxfwd_header("10")) { sl_send_reply("483", "Too Many Hops"); exit; }
    if (is_method("CANCEL")) { if (t_check_trans()) t_relay(); exit; }
    if (has_totag()) {
        if (loose_route()) { t_relay(); exit; }
        if (is_method("ACK")) { if (t_check_trans()) t_relay(); exit; }
        sl_send_reply("404", "Not here");
        exit;
    }
    t_check_trans();
    if (is_method("OPTIONS") && uri == myself && $rU == $null) { sl_send_reply("200", "OK"); exit; }
    if (is_method("REGISTER")) {
        $var(pw) = "secret";
        if (!pv_www_authenticate("$td", "$var(pw)", "0")) { www_challenge("$td", "0"); exit; }
        consume_credentials();
        # A device on TCP or TLS is reached over the connection it registered on, as services reach devices
        # behind NAT.
        if (proto == TCP || proto == TLS) fix_nated_register();
        if (!save("location")) sl_reply_error();
        exit;
    }
    if (is_method("INVITE")) record_route();
    if (!lookup("location")) { sl_send_reply("404", "Not Found"); exit; }
    t_relay();
}
)cfg";

// The shop's telephone registering its contact (the port of the phone's own sipp) to the shop's account.
const char *kPhoneRegister = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="phone registers">
  <send retrans="500"><![CDATA[
REGISTER sip:[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:shop@[remote_ip]>;tag=[pid]reg[call_number]
To: <sip:shop@[remote_ip]>
Call-ID: [call_id]
CSeq: 1 REGISTER
Contact: <sip:shop@127.0.0.1:[phone_port]>
Max-Forwards: 70
Expires: 3600
Content-Length: 0

]]></send>
  <recv response="401" auth="true"/>
  <send retrans="500"><![CDATA[
REGISTER sip:[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:shop@[remote_ip]>;tag=[pid]reg[call_number]
To: <sip:shop@[remote_ip]>
Call-ID: [call_id]
CSeq: 2 REGISTER
Contact: <sip:shop@127.0.0.1:[phone_port]>
[authentication username=shop password=secret]
Max-Forwards: 70
Expires: 3600
Content-Length: 0

]]></send>
  <recv response="200"/>
</scenario>
)";

// The shop's telephone: rings, and answers after %1 ms unless the call is cancelled before.
const char *kPhone = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="phone">
  <recv request="INVITE"/>
  <send><![CDATA[
SIP/2.0 180 Ringing
[last_Via:]
[last_From:]
[last_To:];tag=[pid]phone[call_number]
[last_Call-ID:]
[last_CSeq:]
[last_Record-Route:]
Contact: <sip:shop@[local_ip]:[local_port]>
Content-Length: 0

]]></send>
  <recv request="CANCEL" timeout="%1" ontimeout="answer"/>
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:];tag=[pid]phone[call_number]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
  <send><![CDATA[
SIP/2.0 487 Request Terminated
[last_Via:]
[last_From:]
[last_To:];tag=[pid]phone[call_number]
[last_Call-ID:]
CSeq: [last_cseq_number] INVITE
Content-Length: 0

]]></send>
  <recv request="ACK" next="done"/>
  <label id="answer"/>
  <send retrans="500"><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:];tag=[pid]phone[call_number]
[last_Call-ID:]
[last_CSeq:]
[last_Record-Route:]
Contact: <sip:shop@[local_ip]:[local_port]>
Content-Type: application/sdp
Content-Length: [len]

v=0
o=phone 1 1 IN IP4 127.0.0.1
s=-
c=IN IP4 127.0.0.1
t=0 0
m=audio 6000 RTP/AVP 0

]]></send>
  <recv request="ACK"/>
  <recv request="BYE"/>
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
  <label id="done"/>
</scenario>
)";

const char *kInviteHead = R"(
INVITE sip:shop@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK-inv-[pid]-[call_number]
From: "Caller" <sip:[from_user]@127.0.0.1>;tag=[pid]caller[call_number]
To: <sip:shop@[remote_ip]>
Call-ID: [call_id]
CSeq: 1 INVITE
Contact: <sip:caller@[local_ip]:[local_port]>
[identity]
Max-Forwards: 70
Content-Type: application/sdp
Content-Length: [len]

v=0
o=caller 1 1 IN IP4 127.0.0.1
s=-
c=IN IP4 127.0.0.1
t=0 0
m=audio 6002 RTP/AVP 0

)";

// A caller who waits until the shop's telephone answers, talks briefly and hangs up.
QString callerWaits()
{
    return S(R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="caller waits">
  <send retrans="500"><![CDATA[)")
        + S(kInviteHead) + S(R"(]]></send>
  <recv response="100" optional="true"/>
  <recv response="180" optional="true"/>
  <recv response="200" rrs="true"/>
  <send><![CDATA[
ACK [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: "Caller" <sip:[from_user]@127.0.0.1>;tag=[pid]caller[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 1 ACK
[routes]
Max-Forwards: 70
Content-Length: 0

]]></send>
  <pause milliseconds="200"/>
  <send retrans="500"><![CDATA[
BYE [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: "Caller" <sip:[from_user]@127.0.0.1>;tag=[pid]caller[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 2 BYE
[routes]
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="200"/>
</scenario>
)");
}

// A caller who hangs up after %1 ms of ringing (the CANCEL and the ACK of the "487" share the INVITE's branch).
QString callerHangsUp(int afterMs)
{
    return S(R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="caller hangs up">
  <send retrans="500"><![CDATA[)")
        + S(kInviteHead)
        + S(R"(]]></send>
  <recv response="100" optional="true"/>
  <recv response="180"/>
  <pause milliseconds="%1"/>
  <send retrans="500"><![CDATA[
CANCEL sip:shop@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK-inv-[pid]-[call_number]
From: "Caller" <sip:[from_user]@127.0.0.1>;tag=[pid]caller[call_number]
To: <sip:shop@[remote_ip]>
Call-ID: [call_id]
CSeq: 1 CANCEL
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="180" optional="true"/>
  <recv response="200"/>
  <recv response="487"/>
  <send><![CDATA[
ACK sip:shop@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK-inv-[pid]-[call_number]
From: "Caller" <sip:[from_user]@127.0.0.1>;tag=[pid]caller[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 1 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>
</scenario>
)")
              .arg(afterMs);
}

// Somebody calling the program's port straight, not through the service: refused, the ACK of the refusal sent.
QString callerStraightToTheProgram()
{
    return S(R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="caller straight to the program">
  <send retrans="500"><![CDATA[)")
        + S(kInviteHead) + S(R"(]]></send>
  <recv response="100" optional="true"/>
  <recv response="403"/>
  <send><![CDATA[
ACK sip:shop@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK-inv-[pid]-[call_number]
From: "Caller" <sip:[from_user]@127.0.0.1>;tag=[pid]caller[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 1 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>
</scenario>
)");
}

bool waitFor(const std::function<bool()> &done, int ms = kWait)
{
    return until(done, ms);
}

// The shop's SIP service and telephone on loopback.
class SipService
{
public:
    explicit SipService(const QString &dir)
        : m_dir(dir)
    { }
    ~SipService()
    {
        for (QProcess *p : m_processes) {
            p->kill();
            p->waitForFinished(5000);
            delete p;
        }
        stopServer();
    }

    bool startServer(int port = 0)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = port > 0 ? port : freePort();
            const QString cfg = QDir(m_dir).filePath(QStringLiteral("kamailio.cfg"));
            QFile f(cfg);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return false;
            QString tlsGlobal, tlsModule;
            if (m_tls) {
                m_tlsPort = freePort();
                tlsGlobal = QStringLiteral("enable_tls=yes\nlisten=tls:127.0.0.1:%1").arg(m_tlsPort);
                tlsModule = QStringLiteral("loadmodule \"tls.so\"\nmodparam(\"tls\", \"certificate\", \"%1\")\n"
                                           "modparam(\"tls\", \"private_key\", \"%2\")\n"
                                           "modparam(\"tls\", \"tls_method\", \"TLSv1.2+\")")
                                .arg(QDir(m_dir).filePath(QStringLiteral("cert.pem")),
                                    QDir(m_dir).filePath(QStringLiteral("key.pem")));
            }
            f.write(S(kKamailioCfg).arg(m_port).arg(kExpires).arg(tlsGlobal, tlsModule).toUtf8());
            f.close();
            QDir(m_dir).mkpath(QStringLiteral("run"));
            m_server = std::make_unique<QProcess>();
            // A group of its own: kamailio forks workers, and none may outlive the test when the main process is
            // killed.
            m_server->setChildProcessModifier([] { ::setpgid(0, 0); });
            m_server->setProcessChannelMode(QProcess::MergedChannels);
            m_server->setStandardOutputFile(QDir(m_dir).filePath(QStringLiteral("kamailio.log")), QIODevice::Append);
            m_server->start(QStringLiteral("/usr/sbin/kamailio"),
                { QStringLiteral("-f"), cfg, QStringLiteral("-DD"), QStringLiteral("-E"), QStringLiteral("-m"),
                    QStringLiteral("32"), QStringLiteral("-M"), QStringLiteral("8"), QStringLiteral("-Y"),
                    QDir(m_dir).filePath(QStringLiteral("run")) });
            if (m_server->waitForStarted(10000) && answers())
                return true;
            stopServer();
            if (port > 0)
                QThread::msleep(500); // the same port once more: the old one may still hold it a moment
        }
        return false;
    }
    void stopServer()
    {
        if (!m_server)
            return;
        const qint64 group = m_server->processId();
        m_server->terminate();
        if (!m_server->waitForFinished(10000))
            m_server->kill();
        m_server->waitForFinished(5000);
        if (group > 0)
            ::kill(-pid_t(group), SIGKILL); // workers left behind, if any
        m_server.reset();
    }
    int port() const { return m_port; }
    int tlsPort() const { return m_tlsPort; }
    // Whether kamailio can take TLS here (its module is a package of its own); with it, a throwaway certificate
    // for loopback, and the next start listens on TLS too.
    static bool tlsAvailable()
    {
        return QFile::exists(QStringLiteral("/usr/lib/x86_64-linux-gnu/kamailio/modules/tls.so"))
            && !QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty();
    }
    bool enableTls()
    {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
            { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"),
                QDir(m_dir).filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
                QDir(m_dir).filePath(QStringLiteral("cert.pem")) });
        m_tls = openssl.waitForFinished(kWait) && openssl.exitCode() == 0;
        return m_tls;
    }
    // What the sipp runs said (for a failing test).
    void dump()
    {
        for (QProcess *p : m_processes)
            std::cerr << "---- sipp " << p->arguments().join(QLatin1Char(' ')).toStdString() << "\n"
                      << p->readAll().right(2500).toStdString() << std::endl;
    }

    // Whether the server answers an OPTIONS request.
    bool answers()
    {
        QUdpSocket s;
        if (!s.bind(QHostAddress::LocalHost, 0))
            return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < kWait) {
            if (!m_server || m_server->state() != QProcess::Running)
                return false;
            const QByteArray msg = "OPTIONS sip:127.0.0.1:" + QByteArray::number(m_port)
                + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + QByteArray::number(s.localPort()) + ";branch=z9hG4bKprobe"
                + QByteArray::number(t.elapsed())
                + "\r\nFrom: <sip:probe@127.0.0.1>;tag=1\r\nTo: <sip:127.0.0.1>\r\nCall-ID: probe"
                + QByteArray::number(t.elapsed())
                + "\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
            s.writeDatagram(msg, QHostAddress::LocalHost, quint16(m_port));
            if (s.waitForReadyRead(300))
                return true;
        }
        return false;
    }

    QString write(const QString &name, const QString &text)
    {
        const QString path = QDir(m_dir).filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text.toUtf8());
        return path;
    }

    // Runs sipp against the server with a scenario; the process is the test's to wait for.
    QProcess *sipp(const QString &scenario, const QStringList &extra, int localPort = 0)
    {
        return sippTo(
            QStringLiteral("127.0.0.1:%1").arg(m_port), QStringLiteral("127.0.0.1"), scenario, extra, localPort);
    }
    // Runs sipp from `localIp` against `remote` (host:port) instead.
    QProcess *sippTo(const QString &remote, const QString &localIp, const QString &scenario, const QStringList &extra,
        int localPort = 0)
    {
        auto *p = new QProcess;
        m_processes.append(p);
        p->setProcessChannelMode(QProcess::MergedChannels);
        QStringList args { remote, QStringLiteral("-sf"), scenario, QStringLiteral("-i"), localIp, QStringLiteral("-p"),
            QString::number(localPort > 0 ? localPort : freePort()), QStringLiteral("-m"), QStringLiteral("1"),
            QStringLiteral("-timeout"), QStringLiteral("60s"), QStringLiteral("-nostdin"),
            QStringLiteral("-timeout_error"), QStringLiteral("-trace_msg"), QStringLiteral("-message_file"),
            QDir(m_dir).filePath(QFileInfo(scenario).baseName() + QStringLiteral(".messages")) };
        p->start(QStringLiteral("sipp"), args + extra);
        p->waitForStarted(10000);
        return p;
    }

    // The shop's telephone: its own sipp answering after `answerMs`, registered to the account.
    bool startPhone(int answerMs)
    {
        m_phonePort = freePort();
        const QString scenario = write(QStringLiteral("phone.xml"), S(kPhone).arg(answerMs));
        // Without a remote host sipp waits for calls, answering each with the scenario.
        auto *p = new QProcess;
        m_processes.append(p);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(QStringLiteral("sipp"),
            { QStringLiteral("-sf"), scenario, QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                QString::number(m_phonePort), QStringLiteral("-nostdin"), QStringLiteral("-timeout"),
                QStringLiteral("120s") });
        if (!p->waitForStarted(10000))
            return false;
        return registerPhone();
    }
    bool registerPhone()
    {
        const QString scenario = write(QStringLiteral("phone-register.xml"), S(kPhoneRegister));
        QProcess *r = sipp(scenario,
            { QStringLiteral("-key"), QStringLiteral("phone_port"), QString::number(m_phonePort), QStringLiteral("-au"),
                QStringLiteral("shop"), QStringLiteral("-ap"), QStringLiteral("secret") });
        return r->waitForFinished(kWait) && r->exitCode() == 0;
    }

    // A caller; `identity` is a header line naming the caller (or a harmless one).
    QProcess *call(const QString &scenarioText, const QString &fromUser, const QString &identity)
    {
        static int n = 0;
        const QString scenario = write(QStringLiteral("caller%1.xml").arg(++n), scenarioText);
        return sipp(scenario,
            // The second device's "180" may come while the caller waits: not a reason to give up the call.
            { QStringLiteral("-default_behaviors"), QStringLiteral("all,-abortunexp"), QStringLiteral("-key"),
                QStringLiteral("from_user"), fromUser, QStringLiteral("-key"), QStringLiteral("identity"),
                identity.isEmpty() ? QStringLiteral("Subject: order") : identity });
    }

private:
    QString m_dir;
    int m_port = 0;
    int m_tlsPort = 0;
    bool m_tls = false;
    int m_phonePort = 0;
    std::unique_ptr<QProcess> m_server;
    QList<QProcess *> m_processes;
};

bool finishedWell(QProcess *p)
{
    // waitForFinished answers false for a process already seen to end.
    const bool ok = (p->state() == QProcess::NotRunning || p->waitForFinished(kWait + 60000))
        && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
    if (!ok)
        ADD_FAILURE() << "sipp, exit code " << p->exitCode() << ": " << p->readAll().right(3000).toStdString();
    return ok;
}

} // namespace

TEST(SipCallerReportTest, NumbersNamesAndWithheldCallers)
{
    struct Case
    {
        const char *user;
        std::optional<QString> report;
    };
    const Case cases[] = {
        { "13800138000", S("13800138000") },
        { "+8613800138000", S("13800138000") }, // a mobile: as dialled at home
        { "+861062345678", S("01062345678") }, // a fixed line: with the trunk "0", as a modem reports it
        { "008602162345678", S("02162345678") },
        { "01062345678", S("01062345678") }, // the leading "0" stays, as on the modem
        { "+86-138-0013-8000", S("13800138000") },
        { "(010)6234.5678", S("01062345678") },
        { "+4930123456", S("+4930123456") }, // from abroad: as it came
        { "", S("anonymous") },
        { "anonymous", S("anonymous") },
        { "Anonymous", S("anonymous") },
        { "restricted", S("restricted") },
        { "kitchen", S("kitchen") }, // an extension of an office PBX
        { "+86", std::nullopt },
        { "+", std::nullopt },
        { "123456789012345678901", std::nullopt }, // longer than any number
        { "a%01b", std::nullopt }, // escaped control characters
        { "x;y=1", std::nullopt },
        { "\x01\x02\x03", std::nullopt },
        { "abcdefghijklmnopqrstuvwxyz0123456789", std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(SipCallerId::reportFor(S(c.user)), c.report) << c.user;
    EXPECT_EQ(SipCallerId::reportFor(QString(5000, QLatin1Char('1'))), std::nullopt);
}

TEST(SipAccountTest, RefusesSettingsTheStackCannotUse)
{
    SipAccount good;
    good.host = S("sip.example.net");
    good.user = S("8001");
    good.password = S("p:w@d");
    EXPECT_EQ(good.check(), QString());
    const std::vector<std::function<void(SipAccount &)>> bad = {
        [](SipAccount &a) { a.host.clear(); },
        [](SipAccount &a) { a.host = S("evil.net>;x"); },
        [](SipAccount &a) { a.port = 0; },
        [](SipAccount &a) { a.transport = S("SCTP"); },
        [](SipAccount &a) { a.user = S("80 01"); },
        [](SipAccount &a) { a.user = S("a@b"); },
        [](SipAccount &a) { a.authUser = S("x:y"); },
        [](SipAccount &a) { a.password = S("a\"b"); },
        [](SipAccount &a) { a.lines = 0; },
    };
    for (const auto &spoil : bad) {
        SipAccount a = good;
        spoil(a);
        EXPECT_NE(a.check(), QString());
    }
}

class SipCallerIdTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("sipp")).isEmpty()
            || !QFile::exists(QStringLiteral("/usr/sbin/kamailio")))
            GTEST_SKIP() << "sipp or kamailio not installed (scripts/install-deps.sh)";
        t = std::make_unique<TestDatabase>(Backend::Sqlite);
        schema::create(t->db(), DbRole::Local);
        desk = std::make_unique<CallDesk>(t->db());
        service = std::make_unique<SipService>(dir.path());
        ASSERT_TRUE(service->startServer()) << "kamailio did not start";
        sip = std::make_unique<SipCallerId>(*desk, forms);
        sip->setRetryIntervals(300, 2400);
        sip->setRequestTimeout(2000);
        QObject::connect(sip.get(), &SipCallerId::ringing, sip.get(), [this](int line, const QString &report) {
            rings.append({ line, report });
        });
        QObject::connect(sip.get(), &SipCallerId::ended, sip.get(), [this](int line) { ends.append(line); });
        QObject::connect(
            sip.get(), &SipCallerId::registering, sip.get(), [this](int) { attemptAt.append(clock.elapsed()); });
        clock.start();
    }
    void TearDown() override
    {
        if (sip)
            sip->stop();
        if (HasFailure()) {
            dir.setAutoRemove(false);
            if (service)
                service->dump();
            std::cerr << "logs kept in " << dir.path().toStdString() << std::endl;
        }
    }
    SipAccount account(const QString &password = QStringLiteral("secret"), const QString &transport = S("UDP"))
    {
        SipAccount a;
        a.host = QStringLiteral("127.0.0.1");
        a.port = transport == S("TLS") ? service->tlsPort() : service->port();
        a.transport = transport;
        a.user = QStringLiteral("shop");
        a.password = password;
        a.lines = 2;
        a.localHost = QStringLiteral("127.0.0.1");
        a.localPort = freePort();
        return a;
    }
    void startRegistered(const QString &transport = S("UDP"))
    {
        used = account(S("secret"), transport);
        ASSERT_TRUE(sip->start(used));
        ASSERT_TRUE(waitFor([&] { return sip->isRegistered(); })) << sip->display().toStdString();
        EXPECT_EQ(sip->display(), SipCallerId::registeredText());
    }

    QTemporaryDir dir;
    std::unique_ptr<TestDatabase> t;
    std::unique_ptr<CallDesk> desk;
    FixedClock fixed { QDateTime(QDate(2026, 12, 13), QTime(11, 0, 0)) };
    FakeCallForms forms { fixed };
    std::unique_ptr<SipService> service;
    std::unique_ptr<SipCallerId> sip;
    SipAccount used; // by startRegistered
    QList<QPair<int, QString>> rings;
    QList<int> ends;
    QElapsedTimer clock;
    QList<qint64> attemptAt;
};

TEST_F(SipCallerIdTest, RegistersAnsweringTheChallenge)
{
    startRegistered();
    // One registration: the challenge was answered within it.
    EXPECT_EQ(sip->registrationAttempts(), 1);
    // Refreshed before the granted time runs out: still registered a full period later, and never failed.
    QStringList states;
    QObject::connect(sip.get(), &SipCallerId::stateChanged, sip.get(), [&](const QString &s) { states << s; });
    until([] { return false; }, kExpires * 1000 + 1500);
    EXPECT_TRUE(sip->isRegistered());
    for (const QString &s : states)
        EXPECT_EQ(s, SipCallerId::registeredText());
}

TEST_F(SipCallerIdTest, CallOpensTheFormAndThePhoneAnswering)
{
    startRegistered();
    ASSERT_TRUE(service->startPhone(1500));
    QProcess *caller
        = service->call(callerWaits(), S("9999"), S("P-Asserted-Identity: <sip:+8613800138000@127.0.0.1>"));
    ASSERT_TRUE(waitFor([&] { return !rings.isEmpty(); }));
    EXPECT_EQ(rings.value(0), qMakePair(1, S("13800138000")));
    EXPECT_EQ(forms.numbers(), QStringList { S("13800138000") });
    EXPECT_EQ(forms.captions, QStringList { S("订货：13800138000") });
    EXPECT_EQ(desk->forms().size(), 1);
    // The telephone answers: the service cancels the program's ring.
    ASSERT_TRUE(waitFor([&] { return !ends.isEmpty(); }));
    EXPECT_EQ(ends, QList<int> { 1 });
    EXPECT_EQ(sip->activeLines(), 0);
    EXPECT_TRUE(finishedWell(caller));
    EXPECT_EQ(forms.forms.size(), 1u);
}

TEST_F(SipCallerIdTest, CallerHangsUpWhileRinging)
{
    startRegistered();
    ASSERT_TRUE(service->startPhone(60000));
    // No asserted identity: the From names the caller; the trunk's "0" stays.
    QProcess *caller = service->call(callerHangsUp(2500), S("01062345678"), {});
    ASSERT_TRUE(waitFor([&] { return !rings.isEmpty(); }));
    EXPECT_EQ(rings.value(0).second, S("01062345678"));
    ASSERT_TRUE(waitFor([&] { return !ends.isEmpty(); }));
    EXPECT_EQ(sip->activeLines(), 0);
    EXPECT_TRUE(finishedWell(caller));
    EXPECT_EQ(forms.numbers(), QStringList { S("01062345678") });
}

// A call is what the service sends. The same INVITE sent straight to the program's port from another host, from
// the registrar's host but another port, or over TCP from another host is refused ("403") and opens nothing.
TEST_F(SipCallerIdTest, OnlyTheRegistrarsInvitesAreCalls)
{
    startRegistered();
    const QString program = S("127.0.0.1:%1").arg(used.localPort);
    const QString scenario = service->write(S("straight.xml"), callerStraightToTheProgram());
    struct Case
    {
        const char *from;
        const char *transport;
    };
    const Case cases[] = { { "127.0.0.2", "u1" }, { "127.0.0.1", "u1" }, { "127.0.0.2", "t1" } };
    for (const Case &c : cases) {
        QProcess *p = service->sippTo(program, S(c.from), scenario,
            { S("-t"), S(c.transport), S("-key"), S("from_user"), S("13811110000"), S("-key"), S("identity"),
                S("Subject: order") });
        EXPECT_TRUE(finishedWell(p)) << c.from << " " << c.transport;
    }
    EXPECT_TRUE(rings.isEmpty());
    EXPECT_TRUE(forms.forms.empty());
    EXPECT_EQ(desk->forms().size(), 0);
    EXPECT_EQ(sip->activeLines(), 0);
    // Through the service the same caller rings.
    QProcess *caller = service->call(callerHangsUp(1500), S("13811110000"), {});
    ASSERT_TRUE(waitFor([&] { return !rings.isEmpty(); }));
    EXPECT_EQ(forms.numbers(), QStringList { S("13811110000") });
    ASSERT_TRUE(waitFor([&] { return !ends.isEmpty(); }));
    EXPECT_TRUE(finishedWell(caller));
    EXPECT_EQ(sip->activeLines(), 0);
}

// The program on TCP, and on TLS with the service's throwaway certificate: registered through the challenge, a
// call rings it over the connection it registered on, and the caller's CANCEL frees the line.
TEST_F(SipCallerIdTest, TcpAndTlsRegisterAndRing)
{
    QStringList transports { S("TCP") };
    if (SipService::tlsAvailable()) {
        ASSERT_TRUE(service->enableTls());
        service->stopServer();
        ASSERT_TRUE(service->startServer());
        transports << S("TLS");
    } else {
        std::cout << "TLS not tried: kamailio's tls module (kamailio-tls-modules) or openssl missing" << std::endl;
    }
    int number = 0;
    for (const QString &transport : transports) {
        SCOPED_TRACE(transport.toStdString());
        rings.clear();
        ends.clear();
        forms.forms.clear();
        const int attemptsBefore = sip->registrationAttempts();
        startRegistered(transport);
        EXPECT_EQ(sip->registrationAttempts(), attemptsBefore + 1);
        const QString from = S("1380013800%1").arg(++number);
        QProcess *caller = service->call(callerHangsUp(1500), from, {});
        ASSERT_TRUE(waitFor([&] { return !rings.isEmpty(); }));
        EXPECT_EQ(rings.value(0), qMakePair(1, from));
        EXPECT_EQ(forms.numbers(), QStringList { from });
        ASSERT_TRUE(waitFor([&] { return !ends.isEmpty(); }));
        EXPECT_EQ(sip->activeLines(), 0);
        EXPECT_TRUE(finishedWell(caller));
        sip->stop();
    }
}

TEST_F(SipCallerIdTest, TwoCallsAtOnceTakeTwoLines)
{
    startRegistered();
    ASSERT_TRUE(service->startPhone(60000));
    QProcess *a = service->call(callerHangsUp(4000), S("13700000001"), {});
    QProcess *b = service->call(
        callerHangsUp(4000), S("7777"), S("Remote-Party-ID: <sip:13700000002@127.0.0.1>;party=calling;screen=yes"));
    ASSERT_TRUE(waitFor([&] { return rings.size() == 2; }));
    QStringList numbers = forms.numbers();
    numbers.sort();
    EXPECT_EQ(numbers, (QStringList { S("13700000001"), S("13700000002") }));
    QList<int> lines { rings.value(0).first, rings.value(1).first };
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (QList<int> { 1, 2 }));
    EXPECT_EQ(sip->activeLines(), 2);
    ASSERT_TRUE(waitFor([&] { return ends.size() == 2; }));
    EXPECT_EQ(sip->activeLines(), 0);
    EXPECT_TRUE(finishedWell(a));
    EXPECT_TRUE(finishedWell(b));
}

TEST_F(SipCallerIdTest, WithheldCallerOpensAFormWithoutANumber)
{
    startRegistered();
    ASSERT_TRUE(service->startPhone(60000));
    QProcess *caller = service->call(callerHangsUp(2000), S("anonymous"), S("Privacy: id"));
    ASSERT_TRUE(waitFor([&] { return !rings.isEmpty(); }));
    EXPECT_EQ(rings.value(0).second, S("anonymous"));
    // As the modem's withheld callers: a form without a number, listed under what was reported.
    EXPECT_EQ(forms.numbers(), QStringList { QString() });
    EXPECT_EQ(desk->forms().size(), 1);
    EXPECT_TRUE(waitFor([&] { return !ends.isEmpty(); }));
    EXPECT_TRUE(finishedWell(caller));
}

TEST_F(SipCallerIdTest, WrongPasswordIsToldAndRetriedLaterAndLater)
{
    ASSERT_TRUE(sip->start(account(S("wrong"))));
    ASSERT_TRUE(waitFor([&] { return sip->display() == SipCallerId::failedText(SipCallerId::wrongPasswordText()); }))
        << sip->display().toStdString();
    // Retries at 0.3, 0.6, 1.2, 2.4, 2.4 s …: at least four more within a few seconds, each gap no shorter than the
    // one before (allowing for a timer's slack), none at the pace of a loop.
    ASSERT_TRUE(waitFor([&] { return attemptAt.size() >= 5; }, 30000));
    EXPECT_FALSE(sip->isRegistered());
    QList<qint64> gaps;
    for (qsizetype i = 1; i < attemptAt.size(); ++i)
        gaps << attemptAt[i] - attemptAt[i - 1];
    for (qsizetype i = 0; i < gaps.size(); ++i)
        EXPECT_GE(gaps[i], std::min<qint64>(300 << i, 2400) - 50) << "gap " << i;
    EXPECT_TRUE(forms.forms.empty());
}

TEST_F(SipCallerIdTest, ReregistersAfterTheServerRestarts)
{
    startRegistered();
    const int port = service->port();
    service->stopServer();
    // The server forgot every registration: the program is back in it once the server is (its refresh, or its
    // retries after a refresh nobody answered), and calls ring it again.
    ASSERT_TRUE(service->startServer(port));
    ASSERT_TRUE(service->startPhone(60000));
    QProcess *caller = nullptr;
    // A call made before the program is back gets "404": the caller tries again, as callers do.
    ASSERT_TRUE(waitFor(
        [&] {
            if (!rings.isEmpty())
                return true;
            if (!caller || caller->state() == QProcess::NotRunning)
                caller = service->call(callerHangsUp(1500), S("13900000003"), {});
            return false;
        },
        40000));
    EXPECT_EQ(rings.value(0).second, S("13900000003"));
    EXPECT_TRUE(sip->isRegistered());
}

namespace {

// A request written by hand, straight to the program's port. The socket it is sent from plays the registrar (it
// answers every REGISTER with "200"), so what it sends is taken as the service's and reaches the program's own
// checks of a caller's identity: what a spoofed, broken or hostile service could send.
struct RawCaller
{
    QUdpSocket udp;
    int target = 0;
    int n = 0;

    bool startRegistrar() { return test::answerRegisters(udp); }

    QByteArray invite(const QByteArray &from, const QByteArray &extra = {}, const QByteArray &callId = {})
    {
        ++n;
        const QByteArray id = callId.isEmpty() ? "raw-" + QByteArray::number(n) : callId;
        return "INVITE sip:shop@127.0.0.1:" + QByteArray::number(target) + " SIP/2.0\r\n"
            + "Via: SIP/2.0/UDP 127.0.0.1:" + QByteArray::number(udp.localPort()) + ";branch=z9hG4bK-" + id + "\r\n"
            + "Max-Forwards: 70\r\nFrom: " + from + ";tag=t" + id + "\r\nTo: <sip:shop@127.0.0.1>\r\nCall-ID: " + id
            + "\r\nCSeq: 1 INVITE\r\nContact: <sip:caller@127.0.0.1:" + QByteArray::number(udp.localPort()) + ">\r\n"
            + extra + "Content-Length: 0\r\n\r\n";
    }
    QByteArray cancel(const QByteArray &from, const QByteArray &id)
    {
        return "CANCEL sip:shop@127.0.0.1:" + QByteArray::number(target) + " SIP/2.0\r\n"
            + "Via: SIP/2.0/UDP 127.0.0.1:" + QByteArray::number(udp.localPort()) + ";branch=z9hG4bK-" + id + "\r\n"
            + "Max-Forwards: 70\r\nFrom: " + from + ";tag=t" + id + "\r\nTo: <sip:shop@127.0.0.1>\r\nCall-ID: " + id
            + "\r\nCSeq: 1 CANCEL\r\nContent-Length: 0\r\n\r\n";
    }
    void send(const QByteArray &message) { udp.writeDatagram(message, QHostAddress::LocalHost, quint16(target)); }
};

} // namespace

TEST_F(SipCallerIdTest, HostileMessagesNeitherCrashNorOpenForms)
{
    RawCaller raw;
    ASSERT_TRUE(raw.startRegistrar());
    SipAccount a = account();
    a.port = raw.udp.localPort();
    a.lines = 16;
    ASSERT_TRUE(sip->start(a));
    ASSERT_TRUE(waitFor([&] { return sip->isRegistered(); }));
    raw.target = a.localPort;
    const QByteArray longHeader = "X-Filler: " + QByteArray(64 * 1024, 'a') + "\r\n";
    const QList<QByteArray> hostile = {
        raw.invite("<sip:13800000001@127.0.0.1"), // never closed
        raw.invite("\x01\x02\x03 <sip:\x01\x02\x03@127.0.0.1>"), // control characters
        raw.invite("<sip:%01%02%0d%0a@127.0.0.1>"), // the same, escaped: parses, but is no number
        raw.invite("<sip:" + QByteArray(5000, '1') + "@127.0.0.1>"), // longer than any number
        raw.invite("<sip:13800000002@127.0.0.1>", "P-Asserted-Identity: <sip:\x7f\x7f@127.0.0.1>\r\n"),
        raw.invite("<sip:13800000003@127.0.0.1>", "P-Asserted-Identity: <sip:13800000004@127.0.0.1;x=\r\n"),
        raw.invite("<sip:1;2;3@127.0.0.1>"),
        "INVITE sip:shop@127.0.0.1 SIP/2.0\r\nContent-Length: 0\r\n\r\n", // no Via, From, Call-ID
        QByteArray("\x00\xff\xfe garbage \r\n\r\n", 18),
    };
    for (const QByteArray &m : hostile)
        raw.send(m);
    // 64 KB of header, over TCP (no datagram is that large).
    QTcpSocket tcp;
    tcp.connectToHost(QHostAddress::LocalHost, quint16(a.localPort));
    ASSERT_TRUE(tcp.waitForConnected(kWait));
    tcp.write(raw.invite("<sip:13800000005@127.0.0.1>", longHeader));
    tcp.flush();
    // A well-formed call after them all is still taken, and is the only one with a form.
    until([] { return false; }, 1500);
    raw.send(raw.invite("<sip:13800000009@127.0.0.1>"));
    ASSERT_TRUE(waitFor([&] {
        return std::any_of(rings.begin(), rings.end(), [](const auto &r) { return r.second == S("13800000009"); });
    }));
    until([] { return false; }, 500);
    // Those that parse with a caller of digits are calls like any other; nothing else reaches the desk.
    for (const auto &r : rings) {
        const bool wellFormed = r.second.size() == 11
            && std::all_of(r.second.begin(), r.second.end(), [](QChar c) { return c.isDigit(); });
        EXPECT_TRUE(wellFormed) << r.second.toStdString();
    }
    for (const QString &n : forms.numbers())
        EXPECT_TRUE(n.size() == 11) << n.toStdString();
    EXPECT_TRUE(forms.numbers().contains(S("13800000009")));
    EXPECT_TRUE(sip->isRegistered());
}

// Not a test of speed (tests do not assert on time): prints how long a ring takes from the INVITE leaving the
// caller to the ring signal reaching this thread.
TEST_F(SipCallerIdTest, RingLatency)
{
    RawCaller raw;
    ASSERT_TRUE(raw.startRegistrar());
    SipAccount a = account();
    a.port = raw.udp.localPort();
    ASSERT_TRUE(sip->start(a));
    ASSERT_TRUE(waitFor([&] { return sip->isRegistered(); }));
    raw.target = a.localPort;
    QElapsedTimer clock;
    qint64 rangAt = 0;
    QObject::connect(sip.get(), &SipCallerId::ringing, sip.get(), [&] { rangAt = clock.nsecsElapsed(); });
    QList<double> ms;
    for (int i = 0; i < 30; ++i) {
        const QByteArray from = "<sip:1390000" + QByteArray::number(1000 + i) + "@127.0.0.1>";
        const QByteArray id = "lat-" + QByteArray::number(i);
        const QByteArray invite = raw.invite(from, {}, id);
        rangAt = 0;
        const int endsBefore = int(ends.size());
        clock.start();
        raw.send(invite);
        ASSERT_TRUE(waitFor([&] { return rangAt != 0; }));
        ms << double(rangAt) / 1e6;
        raw.send(raw.cancel(from, id));
        ASSERT_TRUE(waitFor([&] { return ends.size() > endsBefore; }));
    }
    std::sort(ms.begin(), ms.end());
    std::cout << "INVITE sent -> ring signal (ms): min " << ms.first() << ", median " << ms.at(ms.size() / 2)
              << ", max " << ms.last() << " over " << ms.size() << " calls" << std::endl;
    EXPECT_EQ(forms.forms.size(), 30u);
}
