// From a ring to a filled call-order form on a busy shop's data: the simulated box reports a known customer's
// number, and one tick of caller-ID reception opens the form, looks the caller up (customer, addresses, last
// order, usual items) and writes the history row. The ring itself waits for the next tick of the box's poll
// (kBoxPollMs); what follows the tick is what this measures (target ≤ 30 ms), and the worst case adds a whole
// tick to it. On the server the program hands the lookup to its background connection, as here: the form is on
// the screen when the tick ends and filled when the answer comes; both times are given, and the round trips the
// window's own connection made. With --sip the ring is an INVITE of the shop's SIP service instead (a registrar
// on loopback that answers the program's registration and sends the calls), to the SIP device the main window
// starts as after the login, timed from the INVITE sent to the filled form shown (and to the ring signal, the
// stack's part).
// Usage: ring_bench [--pg "host=... dbname=..."] [--data DIR] [--rows N] [--rings N] [--latency MS] [--sip]. The shop's
// main database is the SQLite file of the other benchmarks (generated on first use), or the server database --pg names;
// the workstation's own database is a file either way.
#include "BusyShop.h"
#include "RawEngine.h"
#include "app/LoginService.h"
#include "app/Tmain.h"
#include "core/Clock.h"
#include "core/DbWorker.h"
#include "customers/CustomerService.h"
#include "data/AppContext.h"
#include "data/ConnectionSettings.h"
#include "data/DataModule.h"
#include "orders/OrderFormService.h"
#include "orders/Txiaoshou2.h"
#include "settings/WorkstationSettings.h"
#include "support/RegistrarStandIn.h"
#include "telephony/SimulatedBox.h"
#include "telephony/SipCallerId.h"
#include "telephony/TFlaidian_jieshou.h"
#include "telephony/Telephone.h"
#include "widgets/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QUdpSocket>

using namespace verdalo;

namespace {

// The shop's SIP service on loopback, as far as the program needs one: it answers every REGISTER with "200" and
// sends the calls from the same socket.
struct Registrar
{
    QUdpSocket udp;
    bool start() { return test::answerRegisters(udp); }
    void invite(int target, const QByteArray &id, const QByteArray &number)
    {
        const QByteArray port = QByteArray::number(udp.localPort());
        udp.writeDatagram("INVITE sip:shop@127.0.0.1:" + QByteArray::number(target)
                + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + port + ";branch=z9hG4bK-" + id
                + "\r\nMax-Forwards: 70\r\nFrom: <sip:" + number + "@127.0.0.1>;tag=t" + id
                + "\r\nTo: <sip:shop@127.0.0.1>\r\nCall-ID: " + id
                + "\r\nCSeq: 1 INVITE\r\nContact: <sip:caller@127.0.0.1:" + port + ">\r\nContent-Length: 0\r\n\r\n",
            QHostAddress::LocalHost, quint16(target));
    }
    void cancel(int target, const QByteArray &id, const QByteArray &number)
    {
        udp.writeDatagram("CANCEL sip:shop@127.0.0.1:" + QByteArray::number(target)
                + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + QByteArray::number(udp.localPort()) + ";branch=z9hG4bK-"
                + id + "\r\nMax-Forwards: 70\r\nFrom: <sip:" + number + "@127.0.0.1>;tag=t" + id
                + "\r\nTo: <sip:shop@127.0.0.1>\r\nCall-ID: " + id + "\r\nCSeq: 1 CANCEL\r\nContent-Length: 0\r\n\r\n",
            QHostAddress::LocalHost, quint16(target));
    }
};

int sipRings(AppContext &ctx, Tmain &main, const QStringList &phones, int rings, QTextStream &out)
{
    Registrar registrar;
    QUdpSocket probe; // a port free a moment ago, for the program
    if (!registrar.start() || !probe.bind(QHostAddress::LocalHost, 0)) {
        out << "no loopback port" << Qt::endl;
        return 1;
    }
    const int port = probe.localPort();
    probe.close();
    SipAccount a;
    a.host = QStringLiteral("127.0.0.1");
    a.port = registrar.udp.localPort();
    a.user = QStringLiteral("shop");
    a.password = QStringLiteral("secret");
    writeSipAccount(ctx.local(), a);
    ctx.session.loginMode = QStringLiteral("来电登陆");
    ctx.session.callerIdBoxType = LoginService::sipType();
    qputenv("VERDALO_SIP_PORT", QByteArray::number(port));
    // As after the login: the main window on the screen with the day's board, its telephone started.
    // The busy shop has overdue customers: the reminder the login shows is closed as the operator closes it.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &closer, [] {
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    });
    closer.start(200);
    main.show();
    SipCallerId *sip = main.telephone().sip();
    QElapsedTimer wait;
    wait.start();
    while (sip && !sip->isRegistered() && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (!sip || !sip->isRegistered()) {
        out << "the SIP device did not register" << Qt::endl;
        return 1;
    }
    // The form is on the screen once its first paint is done: the window system's update request for it handled.
    struct Painted : QObject
    {
        bool painted = false;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::UpdateRequest && qobject_cast<Txiaoshou2 *>(o))
                painted = true;
            return false;
        }
    } paint;
    qApp->installEventFilter(&paint);
    while (QApplication::activeModalWidget() || wait.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    closer.stop();
    std::vector<double> shownMs, paintedMs, ringMs, cpuMs;
    QRandomGenerator rnd(17);
    for (int i = 0; i < rings + 1; ++i) {
        const QString phone = phones.at(rnd.bounded(int(phones.size())));
        const QByteArray id = "bench-" + QByteArray::number(i);
        QElapsedTimer t;
        qint64 rang = 0;
        const auto timing = QObject::connect(sip, &SipCallerId::ringing, sip, [&] { rang = t.nsecsElapsed(); });
        paint.painted = false;
        const double cpuStart = bench::threadCpuMillis();
        t.start();
        registrar.invite(port, id, phone.toLatin1());
        // Woken by each event, not by a polling step: the time is the program's.
        Txiaoshou2 *form = nullptr;
        while (t.elapsed() < 10000) {
            form = qobject_cast<Txiaoshou2 *>(main.calls().formFor(phone));
            if (form && form->isVisible() && !form->name->text().isEmpty())
                break;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        const double elapsed = double(t.nsecsElapsed()) / 1e6;
        QObject::disconnect(timing);
        if (!form || form->name->text().isEmpty()) {
            out << "no filled form for " << phone << Qt::endl;
            return 1;
        }
        while (!paint.painted && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double painted = double(t.nsecsElapsed()) / 1e6;
        const double cpuSpent = bench::threadCpuMillis() - cpuStart;
        if (i == 0)
            out << "SIP first ring after the start: filled form shown " << elapsed << " ms, first paint done "
                << painted << " ms" << Qt::endl;
        if (i > 0) { // the first warms the caches
            shownMs.push_back(elapsed);
            paintedMs.push_back(painted);
            cpuMs.push_back(cpuSpent);
            ringMs.push_back(double(rang) / 1e6);
        }
        registrar.cancel(port, id, phone.toLatin1());
        form->close();
        QElapsedTimer settle;
        settle.start();
        while (sip->activeLines() > 0 && settle.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    qApp->removeEventFilter(&paint);
    const bench::Timing shown = bench::summarise(shownMs);
    const bench::Timing drawn = bench::summarise(paintedMs, cpuMs);
    const bench::Timing ring = bench::summarise(ringMs);
    out << "SIP INVITE sent to the ring signal (" << rings << " rings): min " << ring.min << " ms, median "
        << ring.median << " ms, max " << ring.max << " ms" << Qt::endl;
    out << "SIP INVITE sent to filled form shown (" << rings << " rings): min " << shown.min << " ms, median "
        << shown.median << " ms, max " << shown.max << " ms" << Qt::endl;
    out << "SIP INVITE sent to the form's first paint done (" << rings << " rings): min " << drawn.min << " ms, median "
        << drawn.median << " ms, max " << drawn.max << " ms (processor time of the windows' thread, median "
        << drawn.cpu << " ms)" << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    bench::BenchSetup setup = bench::BenchSetup::parse(args);
    const qsizetype at = args.indexOf(QStringLiteral("--rings"));
    const int rings = at > 0 && at + 1 < args.size() ? args[at + 1].toInt() : 50;
    const QDate today = QDate::currentDate();
    {
        QElapsedTimer gen;
        gen.start();
        const auto db = setup.open(today);
        out << "data: " << db->scalar(QStringLiteral("select count(*) from 客户资料")).toLongLong() << " customers, "
            << db->scalar(QStringLiteral("select count(*) from 产品销售开票")).toLongLong() << " order rows, ready in "
            << gen.elapsed() << " ms" << Qt::endl;
    }

    // A workstation whose main database is the busy shop: the file, or the server database named by --pg (the
    // network edition's kf.ini written as the settings tool writes it).
    QTemporaryDir dir;
    if (setup.pg.isEmpty()) {
        QFile::link(setup.sqlitePath(), dir.filePath(QStringLiteral("data.db")));
    } else {
        const PgSettings pg = PgSettings::fromConnectionString(setup.pg);
        ConnectionSettings kf;
        kf.runMode = ConnectionSettings::kNetworkMode;
        kf.server = QStringLiteral("%1:%2").arg(pg.host).arg(pg.port);
        kf.user = pg.user;
        kf.password = pg.password;
        kf.database = pg.database;
        QString error;
        if (!ConnectionSettings::write(AppPaths(dir.path()).kfIni(), kf, &error)) {
            out << "cannot write kf.ini: " << error << Qt::endl;
            return 1;
        }
    }
    DataModule data { AppPaths(dir.path()) };
    const StartupReport started = data.start();
    if (!started.ok()) {
        out << "the workstation cannot start: " << started.message << " " << started.detail << Qt::endl;
        return 1;
    }
    AppContext ctx { data, {} };
    ctx.session.userName = QStringLiteral("admin");
    ctx.session.role = Session::kAdministrator;
    ctx.session.branch = Session::kHeadOffice;
    ctx.session.settings.values.insert(QStringLiteral("计算精度"), QStringLiteral("角分"));
    if (data.isNetwork())
        ctx.background = std::make_unique<DbWorker>([&data] { return data.openMainAgain(); });
    MessageBox::setTestMode(true);
    Tmain main(ctx, nullptr);

    QStringList phones;
    for (const Row &r : data.main().rows(QStringLiteral("select 联系电话 from 客户资料 where id % 997 = 0 limit 500")))
        phones << r.text(QStringLiteral("联系电话"));
    if (args.contains(QStringLiteral("--sip")))
        return sipRings(ctx, main, phones, rings, out);
    SimulatedBox box(SimulatedBox::Kind::CallerId);
    TFlaidian_jieshou rx(box, main.calls(), main.telephone(), Clock::system());
    rx.start(1);

    std::vector<double> ms, cpu, shownMs;
    QRandomGenerator rnd(16);
    for (int i = 0; i < rings + 1; ++i) {
        const QString phone = phones.at(rnd.bounded(int(phones.size())));
        box.ring(0, phone.toLatin1());
        QElapsedTimer t;
        const double cpuStart = bench::threadCpuMillis();
        t.start();
        const Db::Traffic before = data.main().traffic();
        rx.Timer1Timer();
        const double shown = double(t.nsecsElapsed()) / 1e6;
        const Db::Traffic after = data.main().traffic();
        if (i == rings)
            out << "one ring: " << (after.statements - before.statements) << " statements, "
                << (after.roundTrips - before.roundTrips) << " round trips on the window's connection" << Qt::endl;
        auto *form = qobject_cast<Txiaoshou2 *>(main.calls().formFor(phone));
        // The lookup's answer, when it went to the background connection.
        while (form && form->name->text().isEmpty() && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        const double elapsed = double(t.nsecsElapsed()) / 1e6;
        const double cpuSpent = bench::threadCpuMillis() - cpuStart;
        if (!form || form->name->text().isEmpty()) {
            out << "no filled form for " << phone << Qt::endl;
            return 1;
        }
        if (i > 0) { // the first warms the caches
            ms.push_back(elapsed);
            cpu.push_back(cpuSpent);
            shownMs.push_back(shown);
        }
        form->close();
        QCoreApplication::processEvents();
    }
    const bench::Timing tm = bench::summarise(ms, cpu);
    // The parts: the customer lookup alone (service), and the empty form alone (window).
    std::vector<double> lookupMs, formMs;
    for (int i = 0; i < 20; ++i) {
        const QString phone = phones.at(rnd.bounded(int(phones.size())));
        QElapsedTimer t;
        t.start();
        OrderFormService(data.main()).lookup(phone);
        lookupMs.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        {
            Txiaoshou2 form(ctx, main.calls(), phone);
        }
        formMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // The lookup's statements through the engine's own interface, for the ratio.
    const auto raw = bench::RawEngine::open(setup.pg, setup.sqlitePath());
    std::vector<double> rawMs;
    for (int i = 0; i < 20; ++i) {
        const QString phone = phones.at(rnd.bounded(int(phones.size())));
        // The lookup's own statements, sent together as the lookup sends them.
        const auto statements = OrderFormService(data.main()).lookupStatements(phone, false);
        QElapsedTimer t;
        t.start();
        raw->batch(statements);
        rawMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    const bench::Timing rw = bench::summarise(rawMs);
    const bench::Timing lk = bench::summarise(lookupMs);
    const bench::Timing fm = bench::summarise(formMs);
    out << "  customer lookup: min " << lk.min << " ms, median " << lk.median << " ms, max " << lk.max << " ms"
        << Qt::endl;
    out << "  the same statements through the engine's own interface: median " << rw.median << " ms (ratio "
        << lk.median / rw.median << ")" << Qt::endl;
    out << "  form built (no data): min " << fm.min << " ms, median " << fm.median << " ms, max " << fm.max << " ms"
        << Qt::endl;
    const bench::Timing sh = bench::summarise(shownMs);
    out << "ring to form on the screen, after the tick (the window's part): min " << sh.min << " ms, median "
        << sh.median << " ms, max " << sh.max << " ms" << Qt::endl;
    out << "ring to filled form, after the tick (" << rings << " rings): min " << tm.min << " ms, median " << tm.median
        << " ms, max " << tm.max << " ms (processor time, median " << tm.cpu << " ms)" << Qt::endl;
    const int tick = rx.timer()->interval();
    out << "ring to filled form, worst case with the " << tick << " ms tick: min " << tick + tm.min << " ms, median "
        << tick + tm.median << " ms, max " << tick + tm.max << " ms" << Qt::endl;
    return 0;
}
