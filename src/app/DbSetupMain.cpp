// verdalo-dbsetup: the database settings tool of a workstation. Writes kf.ini (the password scrambled),
// creates the databases of a data folder, and checks that the configured database can be reached.

#include "admin/BackupService.h"
#include "calls/CallBroadcast.h"
#include "core/AppPaths.h"
#include "data/ApplicationRole.h"
#include "data/ConnectionSettings.h"
#include "data/DataModule.h"
#include "data/Schema.h"
#include "data/SchemaUpgrade.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>

using namespace verdalo;

namespace {

// One stdout stream is built on first use and kept for the process, so every command writes
// through the same buffer. Qt::endl flushes it after each line.
QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

// The stderr counterpart of out(). Settings and usage errors exit with 2, and failed database work
// mostly exits with 1.
QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

// The server settings of kf.ini, with --admin-user (and its password) in place of the workstations' role.
PgSettings administrator(const ConnectionSettings &s, const QCommandLineParser &p)
{
    // This starts from kf.ini's own host, database and encryption settings, so only the account
    // changes. Without --admin-user, kf.ini's account is returned unchanged.
    PgSettings admin = s.pgSettings();
    if (p.isSet(QStringLiteral("admin-user"))) {
        admin.user = p.value(QStringLiteral("admin-user"));
        // --admin-password wins over the environment variable. If neither is set,
        // qEnvironmentVariable gives an empty string and the connection is tried with no password.
        admin.password = p.isSet(QStringLiteral("admin-password")) ? p.value(QStringLiteral("admin-password"))
                                                                   : qEnvironmentVariable("VERDALO_ADMIN_PASSWORD");
    }
    return admin;
}

int config(const AppPaths &paths, const QCommandLineParser &p)
{
    ConnectionSettings s;
    QString error;
    // kf.ini is read first, so any option not given keeps its stored value. A kf.ini that cannot
    // be read stops the command with 2.
    if (!ConnectionSettings::read(paths.kfIni(), &s, &error)) {
        err() << QStringLiteral("无法读取 kf.ini：") << error << Qt::endl;
        return 2;
    }
    // A field stored as the literal "default" is emptied before the options are applied, so it is
    // never written back. Example: server "default" with no --server becomes empty, and the
    // network-edition check below then refuses it.
    auto keep = [](const QString &v) {
        return v == QLatin1String("default") ? QString() : v;
    };
    s.server = keep(s.server);
    s.user = keep(s.user);
    s.database = keep(s.database);
    // Each option replaces only its own field. For example, `config --mode 单机版` changes the run
    // mode and keeps the server, user and database that were read.
    if (p.isSet(QStringLiteral("mode")))
        s.runMode = p.value(QStringLiteral("mode"));
    if (p.isSet(QStringLiteral("server")))
        s.server = p.value(QStringLiteral("server"));
    if (p.isSet(QStringLiteral("user")))
        s.user = p.value(QStringLiteral("user"));
    if (p.isSet(QStringLiteral("password")))
        s.password = p.value(QStringLiteral("password"));
    if (p.isSet(QStringLiteral("database")))
        s.database = p.value(QStringLiteral("database"));
    if (p.isSet(QStringLiteral("sslmode")))
        s.sslMode = p.value(QStringLiteral("sslmode"));
    if (p.isSet(QStringLiteral("ca")))
        s.caFile = p.value(QStringLiteral("ca"));
    // The checks run after the overrides, so they judge the merged result. A bad value already in
    // kf.ini is refused even when its option was not given.
    if (!PgSettings::isKnownSslMode(s.sslMode)) {
        err() << QStringLiteral("加密方式只能是 disable、require 或 verify-full。") << Qt::endl;
        return 2;
    }
    // verify-full checks the server certificate against a CA file, so an empty caFile is refused
    // here and nothing is written.
    if (s.sslMode == QLatin1String("verify-full") && s.caFile.isEmpty()) {
        err() << QStringLiteral("加密方式 verify-full 需要 --ca CA证书文件。") << Qt::endl;
        return 2;
    }
    // The run mode must be exactly one of the two ConnectionSettings constants. Any other text,
    // including an empty one, exits with 2.
    if (s.runMode != ConnectionSettings::kNetworkMode && s.runMode != ConnectionSettings::kStandaloneMode) {
        err() << QStringLiteral("运行模式只能是“网络版”或“单机版”。") << Qt::endl;
        return 2;
    }
    // The stand-alone edition needs none of the three network fields, so they may stay empty
    // there.
    if (s.isNetwork() && (s.server.isEmpty() || s.user.isEmpty() || s.database.isEmpty())) {
        err() << QStringLiteral("网络版需要 --server、--user 和 --database。") << Qt::endl;
        return 2;
    }
    // The data folder is made first if needed. If that fails, the short-circuit skips the write
    // and the folder's own error is printed.
    if (!paths.ensureExists(&error) || !ConnectionSettings::write(paths.kfIni(), s, &error)) {
        err() << QStringLiteral("无法写入 kf.ini：") << error << Qt::endl;
        return 2;
    }
    out() << QStringLiteral("已写入 ") << paths.kfIni() << Qt::endl;
    return 0;
}

// This only prints kf.ini's settings and opens no database. The stored password is not among the
// lines printed.
int show(const AppPaths &paths)
{
    ConnectionSettings s;
    QString error;
    if (!ConnectionSettings::read(paths.kfIni(), &s, &error)) {
        err() << QStringLiteral("无法读取 kf.ini：") << error << Qt::endl;
        return 2;
    }
    out() << QStringLiteral("运行模式：") << s.runMode << Qt::endl;
    if (s.isNetwork()) {
        out() << QStringLiteral("服务器：") << s.server << Qt::endl
              << QStringLiteral("用户名：") << s.user << Qt::endl
              << QStringLiteral("数据库名：") << s.database << Qt::endl
              << QStringLiteral("加密方式：") << (s.sslMode.isEmpty() ? QStringLiteral("（未设置）") : s.sslMode)
              << Qt::endl;
        if (!s.caFile.isEmpty())
            out() << QStringLiteral("CA证书文件：") << s.caFile << Qt::endl;
    } else {
        // The stand-alone edition keeps its data in a file of the data folder, so that path is
        // shown instead of server details.
        out() << QStringLiteral("数据库文件：") << paths.mainDb() << Qt::endl;
    }
    return 0;
}

// Opening a connection is the whole test. The stand-alone file is opened read-only so a check
// never changes it. A DbError becomes exit code 1, with DataModule's failure text for the edition
// followed by the error's own message.
int check(const AppPaths &paths)
{
    ConnectionSettings s;
    QString error;
    if (!ConnectionSettings::read(paths.kfIni(), &s, &error)) {
        err() << QStringLiteral("无法读取 kf.ini：") << error << Qt::endl;
        return 2;
    }
    try {
        auto db
            = s.isNetwork() ? Db::openPostgres(s.pgSettings()) : Db::openSqlite(paths.mainDb(), Db::OpenMode::ReadOnly);
        out() << QStringLiteral("连接成功：") << db->description() << Qt::endl;
        return 0;
    } catch (const DbError &e) {
        err() << (s.isNetwork() ? DataModule::kNetworkFailed : DataModule::kStandaloneFailed) << Qt::endl
              << e.message() << Qt::endl;
        return 1;
    }
}

// The shared calls' table on the server, made with the account kf.ini names (the administrator's at creation):
// the workstations' own role only uses it. Nothing on the stand-alone edition; a failure leaves the calls unshared.
void ensureSharedCalls(const AppPaths &paths)
{
    ConnectionSettings s;
    QString error;
    // A kf.ini that cannot be read, or the stand-alone edition, returns silently, and the caller
    // cannot tell the two apart.
    if (!ConnectionSettings::read(paths.kfIni(), &s, &error) || !s.isNetwork())
        return;
    try {
        auto db = Db::openPostgres(s.pgSettings());
        // This runs with kf.ini's current account. create calls it before --app-user swaps kf.ini
        // to the workstations' role, while that account is still the administrator.
        CallBroadcast::ensure(*db);
    } catch (const DbError &) { }
}

// With --app-user (network edition, kf.ini naming an administrator): after the tables, the role the
// workstations run with is made and written into kf.ini in place of the administrator.
int create(const AppPaths &paths, const QCommandLineParser &p)
{
    const CreateReport r = createDatabases(paths);
    // The report lists what createDatabases made. An error stops the command before the shared
    // calls' table or any role is touched.
    if (!r.ok()) {
        err() << QStringLiteral("创建数据库失败：") << r.error << Qt::endl;
        return 1;
    }
    ensureSharedCalls(paths);
    // Nothing created is not an error. Existing databases are left alone, and the command still
    // goes on to the --app-user step.
    if (r.created.isEmpty())
        out() << QStringLiteral("数据库都已存在，未做改动。") << Qt::endl;
    for (const QString &c : r.created)
        out() << QStringLiteral("已创建 ") << c << Qt::endl;
    if (!p.isSet(QStringLiteral("app-user")))
        return 0;

    ConnectionSettings s;
    QString error;
    // kf.ini is read again after the databases are made. The account it names now is the one that
    // creates the role.
    if (!ConnectionSettings::read(paths.kfIni(), &s, &error)) {
        err() << QStringLiteral("无法读取 kf.ini：") << error << Qt::endl;
        return 2;
    }
    if (!s.isNetwork()) {
        err() << QStringLiteral("--app-user 只用于网络版。") << Qt::endl;
        return 2;
    }
    const QString role = p.value(QStringLiteral("app-user"));
    // --app-password wins over VERDALO_APP_PASSWORD. If both are unset the role is created with an
    // empty password.
    const QString password = p.isSet(QStringLiteral("app-password")) ? p.value(QStringLiteral("app-password"))
                                                                     : qEnvironmentVariable("VERDALO_APP_PASSWORD");
    try {
        auto admin = Db::openPostgres(s.pgSettings());
        // If creating the role fails, kf.ini still names the administrator, because the settings
        // are rewritten only below.
        approle::create(*admin, role, password);
    } catch (const DbError &e) {
        err() << QStringLiteral("创建程序帐户失败：") << e.message() << Qt::endl;
        return 1;
    }
    // Only user and password are replaced. Every other setting is written back exactly as it was
    // read.
    s.user = role;
    s.password = password;
    if (!ConnectionSettings::write(paths.kfIni(), s, &error)) {
        err() << QStringLiteral("无法写入 kf.ini：") << error << Qt::endl;
        return 2;
    }
    out() << QStringLiteral("已创建程序帐户 ") << role << QStringLiteral("，kf.ini 已改用它。") << Qt::endl;
    return 0;
}

// Changes the tables for this release with an administrator's connection (the workstations' role may not),
// then grants the workstations' role whatever the change added.
int upgrade(const AppPaths &paths, const QCommandLineParser &p)
{
    ConnectionSettings s;
    QString error;
    if (!ConnectionSettings::read(paths.kfIni(), &s, &error)) {
        err() << QStringLiteral("无法读取 kf.ini：") << error << Qt::endl;
        return 2;
    }
    // In the network edition an explicit administrator is required, with no fallback to kf.ini's
    // account. The stand-alone file needs none, and administrator() is then not used for the
    // connection.
    if (s.isNetwork() && !p.isSet(QStringLiteral("admin-user"))) {
        err() << QStringLiteral("网络版升级需要 --admin-user（数据库管理员帐户）。") << Qt::endl;
        return 2;
    }
    const PgSettings admin = administrator(s, p);
    try {
        auto db = s.isNetwork() ? Db::openPostgres(admin) : Db::openSqlite(paths.mainDb(), Db::OpenMode::ReadWrite);
        // A database without this system's tables is refused and pointed to create, instead of
        // having every table built here.
        if (!schema::isCreated(*db, DbRole::Main)) {
            err() << QStringLiteral("数据库中没有本系统的数据表；新建请用 verdalo-dbsetup create。") << Qt::endl;
            return 1;
        }
        // Tables missing from an existing schema are made first. The number made is the first
        // figure in the summary line.
        const QStringList missing = schema::missingTables(*db, DbRole::Main);
        if (!missing.isEmpty())
            schema::create(*db, DbRole::Main);
        // The upgrade statements come from the patch database in the data folder, opened
        // read-only. upgradeSchema runs them against the connection that was just opened.
        auto patch = Db::openSqlite(paths.patchDb(), Db::OpenMode::ReadOnly);
        const UpgradeResult u = upgradeSchema(*db, *patch);
        // A failed upgrade stops before the notifications, the shared calls' table and the grant.
        if (!u.ok) {
            err() << QStringLiteral("升级失败：") << u.error << Qt::endl;
            return 1;
        }
        // The writers' notifications and the shared calls' table, which the workstations' role may not make.
        schema::ensureOrderNotifications(*db);
        CallBroadcast::ensure(*db);
        // No grant is made in the stand-alone edition, when kf.ini's account is the administrator
        // used here, or when the stored name fails approle's name check.
        if (s.isNetwork() && s.user != admin.user && approle::isValidName(s.user))
            approle::grant(*db, s.user);
        // The version shown is toVersion, or fromVersion when toVersion is empty. Example output:
        // 2 tables made, 12 statements run of which 1 failed.
        out() << QStringLiteral("已补建数据表 %1 个，执行升级语句 %2 条（失败 %3 条），版本 %4。")
                     .arg(missing.size())
                     .arg(u.ran)
                     .arg(u.failed)
                     .arg(u.toVersion.isEmpty() ? u.fromVersion : u.toVersion)
              << Qt::endl;
        return 0;
    } catch (const DbError &e) {
        err() << QStringLiteral("升级失败：") << e.message() << Qt::endl;
        return 1;
    }
}

// Puts a backup in place of the configured database; the program must not be running.
int restore(const AppPaths &paths, const QString &file, const QCommandLineParser &p)
{
    ConnectionSettings s;
    QString error;
    if (!ConnectionSettings::read(paths.kfIni(), &s, &error)) {
        err() << QStringLiteral("无法读取 kf.ini：") << error << Qt::endl;
        return 2;
    }
    // One timestamp is taken here and passed to whichever restore runs.
    const QDateTime now = QDateTime::currentDateTime();
    // Restoring makes and renames databases: the workstations' own role may not, an administrator may.
    const PgSettings server = administrator(s, p);
    // The network edition restores on the server with the administrator's settings. The
    // stand-alone edition replaces the main file in the data folder.
    const BackupOutcome r = s.isNetwork() ? BackupService::restorePostgres(file, server, now)
                                          : BackupService::restoreSqlite(file, paths.mainDb(), now);
    (r.ok ? out() : err()) << r.message << Qt::endl;
    return r.ok ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // A console application with no GUI, so the tool runs without a display.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("verdalo-dbsetup"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("数据库设置：写入 kf.ini、创建数据库、检查连接。\n"
                                               "命令：config | show | check | create | upgrade | restore 备份文件"));
    p.addHelpOption();
    p.addOption({ QStringLiteral("data"), QStringLiteral("数据文件夹"), QStringLiteral("DIR") });
    p.addOption({ QStringLiteral("mode"), QStringLiteral("运行模式：网络版 或 单机版"), QStringLiteral("MODE") });
    p.addOption({ QStringLiteral("server"), QStringLiteral("数据库服务器，主机或主机:端口"), QStringLiteral("HOST") });
    p.addOption({ QStringLiteral("user"), QStringLiteral("用户名"), QStringLiteral("USER") });
    p.addOption({ QStringLiteral("password"), QStringLiteral("密码"), QStringLiteral("PASSWORD") });
    p.addOption({ QStringLiteral("database"), QStringLiteral("数据库名"), QStringLiteral("NAME") });
    p.addOption({ QStringLiteral("sslmode"), QStringLiteral("加密方式：disable、require 或 verify-full"),
        QStringLiteral("MODE") });
    p.addOption({ QStringLiteral("ca"), QStringLiteral("CA 证书文件（verify-full 用它核对服务器证书）"),
        QStringLiteral("FILE") });
    p.addOption({ QStringLiteral("app-user"), QStringLiteral("create：新建的程序帐户（只能读写本系统的表）"),
        QStringLiteral("ROLE") });
    p.addOption({ QStringLiteral("app-password"),
        QStringLiteral("create：程序帐户的密码（也可用环境变量 VERDALO_APP_PASSWORD）"), QStringLiteral("PASSWORD") });
    p.addOption(
        { QStringLiteral("admin-user"), QStringLiteral("upgrade、restore：数据库管理员帐户"), QStringLiteral("USER") });
    p.addOption({ QStringLiteral("admin-password"),
        QStringLiteral("upgrade、restore：管理员密码（也可用环境变量 VERDALO_ADMIN_PASSWORD）"),
        QStringLiteral("PASSWORD") });
    p.addPositionalArgument(
        QStringLiteral("command"), QStringLiteral("config | show | check | create | upgrade | restore"));
    // process() handles --help itself and exits on unknown options before any command runs.
    p.process(app);

    // The data folder is resolved by AppPaths from the raw argument list, not from the parser's
    // options.
    const AppPaths paths(AppPaths::resolveDataDir(QCoreApplication::arguments()));
    const QStringList args = p.positionalArguments();
    // With no command the tool runs show, so a bare run only prints kf.ini.
    const QString command = args.isEmpty() ? QStringLiteral("show") : args.first();
    if (command == QLatin1String("config"))
        return config(paths, p);
    if (command == QLatin1String("show"))
        return show(paths);
    if (command == QLatin1String("check"))
        return check(paths);
    if (command == QLatin1String("create"))
        return create(paths, p);
    if (command == QLatin1String("upgrade"))
        return upgrade(paths, p);
    if (command == QLatin1String("restore")) {
        // restore takes exactly one backup file. For example, `restore a.bak b.bak` gives three
        // positional arguments and is refused with 2.
        if (args.size() != 2) {
            err() << QStringLiteral("用法：verdalo-dbsetup restore 备份文件") << Qt::endl;
            return 2;
        }
        return restore(paths, args.at(1), p);
    }
    err() << QStringLiteral("未知命令：") << command << Qt::endl;
    // showHelp prints the help and exits the process with code 2, so control never reaches the end
    // of main.
    p.showHelp(2);
}
