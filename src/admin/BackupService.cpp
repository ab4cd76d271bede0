#include "admin/BackupService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace verdalo {
namespace {

// Every database of this program has it; a file without it is not one of our backups.
const QString kMarkerTable = QStringLiteral("登陆");

// A dump of a shop's database takes seconds; a server that does not answer must not hang the program forever.
constexpr int kProgramTimeoutMs = 30 * 60 * 1000;

struct ProgramRun
{
    bool started = false;
    int exitCode = -1;
    QString output;
    QString errors;
};

ProgramRun runProgram(const QString &program, const QStringList &arguments, const QString &password)
{
    ProgramRun r;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Never on the command line: other users of the machine can read a process's arguments.
    if (password.isEmpty())
        env.remove(QStringLiteral("PGPASSWORD"));
    else
        env.insert(QStringLiteral("PGPASSWORD"), password);
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("5"));
    env.insert(QStringLiteral("PGCLIENTENCODING"), QStringLiteral("UTF8"));
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    if (!p.waitForStarted())
        return r;
    r.started = true;
    if (!p.waitForFinished(kProgramTimeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromUtf8(p.readAllStandardOutput());
    r.errors = QString::fromUtf8(p.readAllStandardError()).trimmed();
    return r;
}

QStringList connectionArguments(const PgSettings &s)
{
    return { QStringLiteral("--host=") + s.host, QStringLiteral("--port=") + QString::number(s.port),
        QStringLiteral("--username=") + s.user, QStringLiteral("--no-password") };
}

// A temporary file in the target's folder, so the final rename stays on one file system.
std::unique_ptr<QTemporaryFile> partFile(const QString &target, QString *error)
{
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir()) {
        *error = QStringLiteral("备份失败：文件夹 %1 不存在。").arg(QDir::toNativeSeparators(folder));
        return nullptr;
    }
    auto tmp = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/.verdalo-backup-XXXXXX.part"));
    if (!tmp->open()) {
        *error = QStringLiteral("备份失败：无法在文件夹 %1 中写入（%2）。")
                     .arg(QDir::toNativeSeparators(folder), tmp->errorString());
        return nullptr;
    }
    tmp->close();
    return tmp;
}

// Puts the checked temporary file under the chosen name, replacing an older file of that name.
BackupOutcome finish(QTemporaryFile &tmp, const QString &target)
{
    const QString path = QFileInfo(target).absoluteFilePath();
    if (QFileInfo::exists(path) && !QFile::remove(path))
        return { false, QStringLiteral("备份失败：无法替换已有的文件 %1。").arg(QDir::toNativeSeparators(path)), {} };
    if (!tmp.rename(path))
        return { false,
            QStringLiteral("备份失败：无法写入 %1（%2）。").arg(QDir::toNativeSeparators(path), tmp.errorString()),
            {} };
    tmp.setAutoRemove(false);
    return { true, BackupService::kSuccess, path };
}

} // namespace

QString BackupService::clientProgram(const QString &name)
{
    const QString dir = qEnvironmentVariable("VERDALO_PG_BIN");
    if (!dir.isEmpty())
        return QDir(dir).filePath(name);
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? name : found;
}

BackupOutcome BackupService::backupSqlite(Db &db, const QString &target)
{
    if (target.trimmed().isEmpty())
        return { false, QStringLiteral("备份失败：没有文件名。"), {} };
    QString error;
    auto tmp = partFile(target, &error);
    if (!tmp)
        return { false, error, {} };
    try {
        // A read transaction of its own: other connections go on writing and the copy is one moment's state.
        db.exec(QStringLiteral("vacuum into :file"), { { QStringLiteral("file"), tmp->fileName() } });
    } catch (const DbError &e) {
        return { false, QStringLiteral("备份失败：%1").arg(e.message()), {} };
    }
    const BackupOutcome checked = checkSqliteFile(tmp->fileName());
    if (!checked.ok)
        return { false, QStringLiteral("备份失败：写出的文件无法读回。%1").arg(checked.message), {} };
    return finish(*tmp, target);
}

BackupOutcome BackupService::backupPostgres(const PgSettings &settings, const QString &target)
{
    if (target.trimmed().isEmpty())
        return { false, QStringLiteral("备份失败：没有文件名。"), {} };
    QString error;
    auto tmp = partFile(target, &error);
    if (!tmp)
        return { false, error, {} };
    QStringList args = connectionArguments(settings);
    args << QStringLiteral("--format=custom") << QStringLiteral("--file=") + tmp->fileName()
         << QStringLiteral("--dbname=") + settings.database;
    const ProgramRun run = runProgram(clientProgram(QStringLiteral("pg_dump")), args, settings.password);
    if (!run.started)
        return { false, QStringLiteral("备份失败：找不到 pg_dump，请安装 PostgreSQL 客户端。"), {} };
    if (run.exitCode != 0)
        return { false,
            QStringLiteral("备份失败：%1").arg(run.errors.isEmpty() ? QStringLiteral("pg_dump 出错。") : run.errors),
            {} };
    const BackupOutcome checked = checkPostgresFile(tmp->fileName());
    if (!checked.ok)
        return { false, QStringLiteral("备份失败：写出的文件无法读回。%1").arg(checked.message), {} };
    return finish(*tmp, target);
}

BackupOutcome BackupService::backup(Db &db, const PgSettings *server, const QString &target)
{
    if (!db.isPostgres())
        return backupSqlite(db, target);
    if (!server)
        return { false, QStringLiteral("备份失败：没有数据库服务器的连接设置。"), {} };
    return backupPostgres(*server, target);
}

BackupOutcome BackupService::checkSqliteFile(const QString &file)
{
    const QFileInfo info(file);
    if (!info.isFile())
        return { false, QStringLiteral("找不到备份文件 %1。").arg(QDir::toNativeSeparators(file)), {} };
    if (info.size() == 0)
        return { false, QStringLiteral("备份文件 %1 是空的。").arg(QDir::toNativeSeparators(file)), {} };
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return { false,
            QStringLiteral("无法读取备份文件 %1（%2）。").arg(QDir::toNativeSeparators(file), f.errorString()), {} };
    const QByteArray head = f.read(16);
    f.close();
    if (head.startsWith("PGDMP"))
        return { false, QStringLiteral("这是网络版的备份文件，单机版不能使用。"), {} };
    if (head != QByteArrayLiteral("SQLite format 3\0"))
        return { false, QStringLiteral("%1 不是本系统的备份文件。").arg(QDir::toNativeSeparators(file)), {} };
    try {
        auto copy = Db::openSqlite(file, Db::OpenMode::ReadOnly);
        const QString integrity = copy->scalar(QStringLiteral("pragma integrity_check")).toString();
        if (integrity != QLatin1String("ok"))
            return { false, QStringLiteral("备份文件已损坏：%1").arg(integrity), {} };
        if (!copy->tableExists(kMarkerTable))
            return { false, QStringLiteral("%1 不是本系统的备份文件。").arg(QDir::toNativeSeparators(file)), {} };
    } catch (const DbError &e) {
        return { false, QStringLiteral("备份文件已损坏：%1").arg(e.message()), {} };
    }
    return { true, QString(), file };
}

BackupOutcome BackupService::checkPostgresFile(const QString &file)
{
    const QFileInfo info(file);
    if (!info.isFile())
        return { false, QStringLiteral("找不到备份文件 %1。").arg(QDir::toNativeSeparators(file)), {} };
    if (info.size() == 0)
        return { false, QStringLiteral("备份文件 %1 是空的。").arg(QDir::toNativeSeparators(file)), {} };
    QFile f(file);
    if (f.open(QIODevice::ReadOnly) && f.read(16).startsWith("SQLite format 3"))
        return { false, QStringLiteral("这是单机版的备份文件，网络版不能使用。"), {} };
    f.close();
    const ProgramRun run
        = runProgram(clientProgram(QStringLiteral("pg_restore")), { QStringLiteral("--list"), file }, QString());
    if (!run.started)
        return { false, QStringLiteral("找不到 pg_restore，请安装 PostgreSQL 客户端。"), {} };
    if (run.exitCode != 0)
        return { false, QStringLiteral("备份文件无法读取：%1").arg(run.errors), {} };
    // The table of contents names every table once for its definition and once for its rows.
    if (!run.output.contains(QStringLiteral(" TABLE DATA public ") + kMarkerTable + QLatin1Char(' ')))
        return { false, QStringLiteral("%1 不是本系统的备份文件。").arg(QDir::toNativeSeparators(file)), {} };
    return { true, QString(), file };
}

QString BackupService::timestampedName(const QDateTime &when, Backend backend)
{
    return QStringLiteral("备份-%1%2")
        .arg(when.toString(QStringLiteral("yyyyMMdd-HHmmss")),
            backend == Backend::Sqlite ? QStringLiteral(".db") : QStringLiteral(".dump"));
}

BackupOutcome BackupService::restorePostgresInto(
    const QString &file, const PgSettings &settings, const QString &database)
{
    const BackupOutcome checked = checkPostgresFile(file);
    if (!checked.ok)
        return checked;
    PgSettings admin = settings;
    try {
        auto db = Db::openPostgres(admin);
        // A database name cannot be bound; quote it as an identifier instead.
        QString quoted = database;
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        db->exec(QStringLiteral("create database \"%1\" template template0 encoding 'UTF8'").arg(quoted));
    } catch (const DbError &e) {
        return { false, QStringLiteral("恢复失败：无法创建数据库 %1：%2").arg(database, e.message()), {} };
    }
    QStringList args = connectionArguments(settings);
    args << QStringLiteral("--no-owner") << QStringLiteral("--exit-on-error") << QStringLiteral("--single-transaction")
         << QStringLiteral("--dbname=") + database << file;
    const ProgramRun run = runProgram(clientProgram(QStringLiteral("pg_restore")), args, settings.password);
    if (!run.started || run.exitCode != 0) {
        try {
            auto db = Db::openPostgres(admin);
            QString quoted = database;
            quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            db->exec(QStringLiteral("drop database if exists \"%1\"").arg(quoted));
        } catch (const DbError &) { }
        return { false,
            QStringLiteral("恢复失败：%1")
                .arg(run.started ? run.errors : QStringLiteral("找不到 pg_restore，请安装 PostgreSQL 客户端。")),
            {} };
    }
    return { true, QString(), file };
}

} // namespace verdalo
