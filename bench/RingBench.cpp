// From a ring to a filled call-order form on a busy shop's data: the simulated box reports a known customer's
// number, and one tick of caller-ID reception opens the form, looks the caller up (customer, addresses, last
// order, usual items) and writes the history row. The ring itself waits for the next tick of the box's poll
// (kBoxPollMs); what follows the tick is what this measures (target ≤ 30 ms), and the worst case adds a whole
// tick to it. On the server the program hands the lookup to its background connection, as here: the form is on
// the screen when the tick ends and filled when the answer comes; both times are given, and the round trips the
// window's own connection made. Usage: ring_bench [--pg "host=... dbname=..."] [--data DIR] [--rows N]
// [--rings N] [--latency MS]. The shop's main database is the SQLite file of the other benchmarks (generated on first use), or
// the server database --pg names; the workstation's own database is a file either way.
#include "BusyShop.h"
#include "RawEngine.h"
#include "app/AppContext.h"
#include "app/Tmain.h"
#include "core/DbWorker.h"
#include "core/Clock.h"
#include "customers/CustomerService.h"
#include "data/ConnectionSettings.h"
#include "data/DataModule.h"
#include "orders/OrderFormService.h"
#include "orders/Txiaoshou2.h"
#include "telephony/SimulatedBox.h"
#include "telephony/TFlaidian_jieshou.h"
#include "telephony/Telephone.h"
#include "widgets/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QTextStream>

using namespace verdalo;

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
