#include "telephony/SipCallerId.h"

#include "core/DbError.h"

#include <QHostInfo>
#include <QMetaObject>
#include <QPointer>
#include <QScopedValueRollback>

#include <future>
#include <mutex>
#include <netinet/in.h>
#include <sofia-sip/msg_addr.h>
#include <sofia-sip/msg_header.h>
#include <sofia-sip/nta_tag.h>
#include <sofia-sip/nua.h>
#include <sofia-sip/sip_extra.h>
#include <sofia-sip/sip_header.h>
#include <sofia-sip/sip_status.h>
#include <sofia-sip/su_wait.h>
#include <vector>

namespace verdalo {

namespace {

// Limits of what is taken from a message before anything else looks at it.
constexpr qsizetype kMaxUserPart = 64;
constexpr qsizetype kMaxNumberDigits = 20;
constexpr qsizetype kMaxName = 30;
constexpr qsizetype kMaxRealm = 128;

bool isNameChar(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') || c == QLatin1Char('.')
        || c == QLatin1Char('-') || c == QLatin1Char('~');
}

// A text of the account for the stack's own strings: printable ASCII without the characters that separate the
// parts of a SIP address or of the credentials.
bool plainAscii(const QString &s, const char *forbidden)
{
    for (const QChar c : s) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || std::strchr(forbidden, char(c.unicode())))
            return false;
    }
    return true;
}

} // namespace

QString SipAccount::check() const
{
    if (host.trimmed().isEmpty())
        return QStringLiteral("请输入SIP服务器地址！");
    if (!plainAscii(host.trimmed(), "@:;?<>\"/[]") || host.trimmed().size() > 253)
        return QStringLiteral("SIP服务器地址无效！");
    if (port < 1 || port > 65535)
        return QStringLiteral("SIP服务器端口应为1-65535！");
    if (!transports().contains(transport))
        return QStringLiteral("SIP传输方式应为UDP、TCP或TLS！");
    if (user.trimmed().isEmpty())
        return QStringLiteral("请输入SIP用户名！");
    if (!plainAscii(user.trimmed(), "@:;?<>\"/%") || user.trimmed().size() > kMaxUserPart)
        return QStringLiteral("SIP用户名无效！");
    if (!plainAscii(authUser.trimmed(), "@:;?<>\"/%") || authUser.trimmed().size() > kMaxUserPart)
        return QStringLiteral("SIP认证用户名无效！");
    for (const QChar c : password) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('"'))
            return QStringLiteral("SIP密码含有无效字符！");
    }
    if (lines < 1 || lines > 16)
        return QStringLiteral("SIP线路数应为1-16！");
    return {};
}

std::optional<QString> SipCallerId::reportFor(const QString &userPart)
{
    const QString u = userPart;
    if (u.isEmpty())
        return QStringLiteral("anonymous");
    if (u.size() > kMaxUserPart)
        return std::nullopt;
    // A number, perhaps written with the separators a telephone number may have ("+86-138-0013-8000").
    QString digits;
    bool number = true;
    for (qsizetype i = 0; i < u.size() && number; ++i) {
        const QChar c = u.at(i);
        if (c.isDigit() && c.unicode() < 0x80)
            digits.append(c);
        else if (c == QLatin1Char('+') && i == 0)
            digits.append(c);
        else if (c != QLatin1Char('-') && c != QLatin1Char('.') && c != QLatin1Char('(') && c != QLatin1Char(')'))
            number = false;
    }
    const bool plus = digits.startsWith(QLatin1Char('+'));
    if (number && digits.size() > (plus ? 1 : 0)) {
        QString domestic;
        if (digits.startsWith(QLatin1String("+86")))
            domestic = digits.mid(3);
        else if (digits.startsWith(QLatin1String("0086")))
            domestic = digits.mid(4);
        else if (plus)
            return digits.size() - 1 <= kMaxNumberDigits ? std::optional<QString>(digits) : std::nullopt;
        else
            return digits.size() <= kMaxNumberDigits ? std::optional<QString>(digits) : std::nullopt;
        if (domestic.isEmpty() || domestic.size() > kMaxNumberDigits)
            return std::nullopt;
        // A mobile number is dialled as it is; a fixed line with the trunk "0" before its area code, as a modem on
        // an analogue line reports it.
        const bool mobile = domestic.size() == 11 && domestic.startsWith(QLatin1Char('1'));
        if (mobile || domestic.startsWith(QLatin1Char('0')))
            return domestic;
        return QStringLiteral("0") + domestic;
    }
    static const QStringList withheld { QStringLiteral("anonymous"), QStringLiteral("unknown"),
        QStringLiteral("restricted"), QStringLiteral("private"), QStringLiteral("unavailable"),
        QStringLiteral("withheld") };
    if (withheld.contains(u.toLower()))
        return u.toLower();
    // An extension's name on an office PBX ("kitchen"): shown as a caller without a number.
    if (u.size() <= kMaxName && std::all_of(u.begin(), u.end(), isNameChar))
        return u;
    return std::nullopt;
}

// The stack's side, on its own thread: everything here runs there, and reaches the object only through queued
// calls (which Qt drops once the object is gone).
struct SipCallerId::Engine
{
    QPointer<SipCallerId> owner;
    SipAccount account;
    int retryFirstMs = 2000;
    int retryLongestMs = 300000;
    int requestTimeoutMs = 0;
    std::atomic<bool> stopping { false };

    su_root_t *root = nullptr;
    nua_t *nua = nullptr;
    nua_handle_t *reg = nullptr;
    su_timer_t *retry = nullptr;
    int nextRetryMs = 0;
    bool challengeAnswered = false;
    bool shutDown = false;
    struct Line
    {
        nua_handle_t *nh = nullptr;
        bool reported = false;
    };
    std::vector<Line> lines;
    // The addresses the registrar's name stands for, kept up to date from the object's thread.
    std::mutex peersMutex;
    QList<QHostAddress> registrarAddresses;

    template<typename F> void post(F f)
    {
        // QPointer: read here only to hand the object to Qt, which checks it is alive when the call runs.
        SipCallerId *o = owner.data();
        if (o)
            QMetaObject::invokeMethod(
                o, [o, f = std::move(f)] { f(o); }, Qt::QueuedConnection);
    }

    QByteArray aor() const { return "sip:" + account.user.trimmed().toUtf8() + '@' + account.host.trimmed().toUtf8(); }
    QByteArray registrar() const
    {
        const QByteArray hostPort = account.host.trimmed().toUtf8() + ':' + QByteArray::number(account.port);
        if (account.transport == QLatin1String("TLS"))
            return "sips:" + hostPort;
        if (account.transport == QLatin1String("TCP"))
            return "sip:" + hostPort + ";transport=tcp";
        return "sip:" + hostPort + ";transport=udp";
    }
    QByteArray bindUrl() const
    {
        const QByteArray host = account.localHost.isEmpty() ? QByteArray("*") : account.localHost.toUtf8();
        const QByteArray port = account.localPort > 0 ? QByteArray::number(account.localPort) : QByteArray("*");
        return (account.transport == QLatin1String("TLS") ? "sips:" : "sip:") + host + ':' + port;
    }

    QString run(std::promise<QString> &started);
    void startRegistration();
    void registrationFailed(const QString &why);
    void onRegister(int status, const sip_t *sip);
    bool fromRegistrar(msg_t *request);
    void onInvite(nua_handle_t *nh, const sip_t *sip, msg_t *request);
    void onTerminated(nua_handle_t *nh);

    static void event(nua_event_t event, int status, char const *phrase, nua_t *nua, nua_magic_t *magic,
        nua_handle_t *nh, nua_hmagic_t *hmagic, sip_t const *sip, tagi_t tags[]);
    static void retryFired(su_root_magic_t *, su_timer_t *, su_timer_arg_t *arg)
    {
        static_cast<Engine *>(arg)->startRegistration();
    }
};

namespace {

// The user part of an identity's address: a tel: address keeps its number where a sip: address keeps its host.
QString userOf(const url_t *url)
{
    if (!url)
        return {};
    const char *part = url->url_type == url_tel ? (url->url_user ? url->url_user : url->url_host) : url->url_user;
    if (!part)
        return {};
    const qsizetype n = qsizetype(::strnlen(part, size_t(kMaxUserPart) + 1));
    // Longer than any number or name: reported as such, never copied whole.
    if (n > kMaxUserPart)
        return QString(kMaxUserPart + 1, QLatin1Char('x'));
    return QString::fromLatin1(part, n);
}

} // namespace

void SipCallerId::Engine::event(nua_event_t event, int status, char const *, nua_t *nua, nua_magic_t *magic,
    nua_handle_t *nh, nua_hmagic_t *, sip_t const *sip, tagi_t tags[])
{
    auto *e = static_cast<Engine *>(magic);
    switch (event) {
    case nua_r_register:
        if (nh == e->reg)
            e->onRegister(status, sip);
        break;
    case nua_i_invite:
        e->onInvite(nh, sip, nua_current_request(nua));
        break;
    case nua_i_state: {
        int state = nua_callstate_init;
        tl_gets(tags, NUTAG_CALLSTATE_REF(state), TAG_END());
        if (state == nua_callstate_terminated)
            e->onTerminated(nh);
        break;
    }
    case nua_r_shutdown:
        if (status >= 200)
            e->shutDown = true;
        break;
    case nua_i_options:
    case nua_i_message:
    case nua_i_subscribe:
    case nua_i_notify:
    case nua_i_publish:
    case nua_i_refer:
    case nua_i_info:
        // A request the program does not take gets the stack's own answer; the handle the stack made for it is
        // the program's to free.
        if (nh && nh != e->reg
            && std::none_of(e->lines.begin(), e->lines.end(), [nh](const Line &l) { return l.nh == nh; }))
            nua_handle_destroy(nh);
        break;
    default:
        break;
    }
}

QString SipCallerId::Engine::run(std::promise<QString> &started)
{
    su_init();
    // The identity headers (P-Asserted-Identity, Remote-Party-ID) are parsed only when the parser knows them.
    sip_update_default_mclass(sip_extend_mclass(nullptr));
    root = su_root_create(nullptr);
    if (!root) {
        started.set_value(QStringLiteral("SIP协议栈无法启动"));
        su_deinit();
        return {};
    }
    const QByteArray bind = bindUrl();
    const QByteArray proxy = registrar();
    nua = nua_create(root, &Engine::event, this, NUTAG_URL(bind.constData()), NUTAG_PROXY(proxy.constData()),
        NUTAG_MEDIA_ENABLE(0), NUTAG_AUTOALERT(0), NUTAG_AUTOANSWER(0),
        // The validating OPTIONS request to itself is of no use here; NAT keep-alives are kept.
        NUTAG_OUTBOUND("no-validate"), NUTAG_USER_AGENT("Verdalo"),
        TAG_IF(requestTimeoutMs > 0, NTATAG_SIP_T1X64(unsigned(requestTimeoutMs))), TAG_END());
    if (!nua) {
        su_root_destroy(root);
        su_deinit();
        started.set_value(QStringLiteral("无法在本机打开SIP端口"));
        return {};
    }
    retry = su_timer_create(su_root_task(root), 0);
    lines.resize(size_t(account.lines));
    nextRetryMs = retryFirstMs;
    started.set_value(QString());
    startRegistration();
    while (!stopping.load())
        su_root_step(root, 50);

    su_timer_destroy(retry);
    retry = nullptr;
    // Unregisters and ends the calls still ringing; a silent server is not waited for long.
    nua_shutdown(nua);
    for (int waited = 0; !shutDown && waited < 2000; waited += 20)
        su_root_step(root, 20);
    nua_destroy(nua);
    su_root_destroy(root);
    su_deinit();
    return {};
}

void SipCallerId::Engine::startRegistration()
{
    if (reg)
        nua_handle_destroy(reg);
    challengeAnswered = false;
    const QByteArray to = aor();
    reg = nua_handle(nua, nullptr, SIPTAG_TO_STR(to.constData()), SIPTAG_FROM_STR(to.constData()), TAG_END());
    const QByteArray user = account.user.trimmed().toUtf8();
    const QByteArray registrarUrl = registrar();
    nua_register(reg, NUTAG_M_USERNAME(user.constData()), NUTAG_REGISTRAR(registrarUrl.constData()), TAG_END());
    post([](SipCallerId *o) { o->deliverAttempt(); });
}

void SipCallerId::Engine::registrationFailed(const QString &why)
{
    if (reg) {
        nua_handle_destroy(reg);
        reg = nullptr;
    }
    post([why](SipCallerId *o) { o->deliverState(false, failedText(why)); });
    // Tried again later and later, so a server refusing the account is not asked in a loop.
    su_timer_set_interval(retry, &Engine::retryFired, this, nextRetryMs);
    nextRetryMs = std::min(retryLongestMs, nextRetryMs * 2);
}

void SipCallerId::Engine::onRegister(int status, const sip_t *sip)
{
    if (status < 200)
        return;
    if (status < 300) {
        challengeAnswered = false;
        nextRetryMs = retryFirstMs;
        post([](SipCallerId *o) { o->deliverState(true, registeredText()); });
        return;
    }
    if ((status == 401 || status == 407) && !challengeAnswered && sip) {
        const msg_auth_t *au = status == 401 ? sip->sip_www_authenticate : sip->sip_proxy_authenticate;
        const char *realm = au ? msg_params_find(au->au_params, "realm=") : nullptr;
        const qsizetype realmSize = realm ? qsizetype(::strnlen(realm, size_t(kMaxRealm) + 1)) : 0;
        const QByteArray realmText = realm && realmSize <= kMaxRealm ? QByteArray(realm, realmSize) : QByteArray();
        // The realm goes into the credentials as a quoted string: one without its quotes, or with a quote or a
        // control character inside, is not answered.
        const bool quoted = realmText.size() >= 2 && realmText.startsWith('"') && realmText.endsWith('"')
            && std::none_of(realmText.begin() + 1, realmText.end() - 1,
                [](char c) { return c == '"' || static_cast<unsigned char>(c) < 0x20; });
        if (au && au->au_scheme && QByteArray(au->au_scheme) == "Digest" && quoted) {
            challengeAnswered = true;
            const QString authUser
                = account.authUser.trimmed().isEmpty() ? account.user.trimmed() : account.authUser.trimmed();
            const QByteArray credentials
                = "Digest:" + realmText + ':' + authUser.toUtf8() + ':' + account.password.toUtf8();
            nua_authenticate(reg, NUTAG_AUTH(credentials.constData()), TAG_END());
            return;
        }
    }
    QString why;
    if (status == 401 || status == 407 || status == 403)
        why = wrongPasswordText();
    else if (status == 408 || status == 503)
        why = noAnswerText();
    else
        why = QStringLiteral("服务器拒绝（%1）").arg(status);
    registrationFailed(why);
}

// A call is what the service the program registered with sends: the request comes from one of the registrar's
// addresses and, over UDP, from its port (a service reaches a device behind NAT only that way, so every service
// does). Anything else is somebody sending straight to the program's port.
bool SipCallerId::Engine::fromRegistrar(msg_t *request)
{
    const su_addrinfo_t *ai = request ? msg_addrinfo(request) : nullptr;
    if (!ai || !ai->ai_addr)
        return false;
    const QHostAddress source(ai->ai_addr);
    const auto *su = reinterpret_cast<const su_sockaddr_t *>(ai->ai_addr);
    const int port = ntohs(su->su_port);
    const bool udp = ai->ai_protocol == IPPROTO_UDP;
    std::lock_guard lock(peersMutex);
    return std::any_of(registrarAddresses.begin(), registrarAddresses.end(), [&](const QHostAddress &a) {
        return a.isEqual(source, QHostAddress::ConvertV4MappedToIPv4) && (!udp || port == account.port);
    });
}

void SipCallerId::Engine::onInvite(nua_handle_t *nh, const sip_t *sip, msg_t *request)
{
    if (!fromRegistrar(request)) {
        qCDebug(lcTelephony) << "SIP INVITE not from the registrar refused";
        nua_respond(nh, SIP_403_FORBIDDEN, TAG_END());
        return;
    }
    const auto free = std::find_if(lines.begin(), lines.end(), [](const Line &l) { return !l.nh; });
    if (free == lines.end()) {
        // Over the lines to show: this device steps aside, the other devices keep ringing.
        nua_respond(nh, SIP_486_BUSY_HERE, TAG_END());
        return;
    }
    free->nh = nh;
    free->reported = false;
    nua_respond(nh, SIP_180_RINGING, TAG_END());
    // Who calls: the identity the service asserts, else the one it names, else the From.
    QString user;
    if (sip) {
        if (const auto *paid = sip_p_asserted_identity(sip))
            user = userOf(paid->paid_url);
        else if (const auto *rpid = sip_remote_party_id(sip))
            user = userOf(rpid->rpid_url);
        else if (sip->sip_from)
            user = userOf(sip->sip_from->a_url);
    }
    const std::optional<QString> report = reportFor(user);
    if (!report) {
        qCWarning(lcTelephony) << "SIP caller not usable as a number or a name, no form";
        return;
    }
    free->reported = true;
    const int line = int(free - lines.begin()) + 1;
    post([line, r = *report](SipCallerId *o) { o->deliverRing(line, r); });
}

void SipCallerId::Engine::onTerminated(nua_handle_t *nh)
{
    for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
        Line &l = lines[size_t(i)];
        if (l.nh != nh)
            continue;
        const bool reported = l.reported;
        l = Line {};
        if (reported)
            post([line = int(i) + 1](SipCallerId *o) { o->deliverEnd(line); });
        break;
    }
    nua_handle_destroy(nh);
}

SipCallerId::SipCallerId(CallDesk &desk, CallForms &forms, QObject *parent)
    : QObject(parent)
    , m_desk(desk)
    , m_forms(forms)
{ }

SipCallerId::~SipCallerId()
{
    stop();
}

void SipCallerId::setRetryIntervals(int firstMs, int longestMs)
{
    m_retryFirstMs = std::max(1, firstMs);
    m_retryLongestMs = std::max(m_retryFirstMs, longestMs);
}

void SipCallerId::setRequestTimeout(int ms)
{
    m_requestTimeoutMs = ms;
}

bool SipCallerId::start(const SipAccount &account, QString *error)
{
    stop();
    const QString problem = account.check();
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        deliverState(false, failedText(problem));
        return false;
    }
    m_engine = std::make_unique<Engine>();
    m_engine->owner = this;
    m_engine->account = account;
    m_engine->retryFirstMs = m_retryFirstMs;
    m_engine->retryLongestMs = m_retryLongestMs;
    m_engine->requestTimeoutMs = m_requestTimeoutMs;
    // A registrar given by its address is known at once; a name is looked up now and again with every
    // registration.
    const QHostAddress literal(account.host.trimmed());
    if (!literal.isNull())
        m_engine->registrarAddresses = { literal };
    else
        lookUpRegistrar();
    std::promise<QString> started;
    std::future<QString> result = started.get_future();
    Engine *engine = m_engine.get();
    deliverState(false, registeringText());
    m_thread = std::thread([engine, &started] { engine->run(started); });
    const QString why = result.get();
    if (!why.isEmpty()) {
        m_thread.join();
        m_engine.reset();
        if (error)
            *error = why;
        deliverState(false, failedText(why));
        return false;
    }
    return true;
}

void SipCallerId::lookUpRegistrar()
{
    if (!m_engine || !QHostAddress(m_engine->account.host.trimmed()).isNull())
        return;
    if (m_lookup >= 0)
        QHostInfo::abortHostLookup(m_lookup);
    const QString host = m_engine->account.host.trimmed();
    m_lookup = QHostInfo::lookupHost(host, this, [this, host](const QHostInfo &info) {
        m_lookup = -1;
        // A failed lookup keeps what the last one found: a moment without DNS refuses no calls.
        if (!m_engine || m_engine->account.host.trimmed() != host || info.addresses().isEmpty())
            return;
        std::lock_guard lock(m_engine->peersMutex);
        m_engine->registrarAddresses = info.addresses();
    });
}

void SipCallerId::stop()
{
    if (m_lookup >= 0) {
        QHostInfo::abortHostLookup(m_lookup);
        m_lookup = -1;
    }
    if (!m_engine)
        return;
    m_engine->stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    m_engine.reset();
    m_registered = false;
    m_active = 0;
}

void SipCallerId::deliverState(bool registered, const QString &display)
{
    m_registered = registered;
    m_display = display;
    emit stateChanged(display);
}

void SipCallerId::deliverAttempt()
{
    lookUpRegistrar();
    ++m_attempts;
    emit registering(m_attempts);
}

void SipCallerId::deliverRing(int line, const QString &report)
{
    ++m_active;
    emit ringing(line, report);
    // From here the call goes the way every device's call goes: the open-call list, the history row, the form.
    try {
        m_desk.receive(
            report,
            [this](const QString &n, CallRecord *record) {
                return m_forms.openCallForm(n, QStringLiteral("订货：") + n, record);
            },
            // Like the modem's numbers, a number from the service keeps its leading "0".
            CallSource::Modem, line);
    } catch (const DbError &e) {
        m_forms.showError(e.message());
    }
}

void SipCallerId::deliverEnd(int line)
{
    m_active = std::max(0, m_active - 1);
    emit ended(line);
}

} // namespace verdalo
