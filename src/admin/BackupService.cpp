/*
 * Writes, checks and restores backups of the main database for the SQLite and PostgreSQL editions.
 * A backup is written to a temporary part file in the target's folder and read back by the
 * matching check; only then does finish rename it to the chosen name. The PostgreSQL paths run
 * pg_dump and pg_restore through runProgram, which passes the password and TLS settings in the
 * environment and limits how long a run may take. Each restore first checks the backup and builds
 * a complete new copy. Only after that is the live data moved aside and the copy put under the
 * live name, so any earlier failure leaves the live data as it was.
 */
#include "admin/BackupService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <optional>

namespace verdalo {
namespace {

// Every database of this program has it; a file without it is not one of our backups.
const QString kMarkerTable = QStringLiteral("登陆");

// A dump of a shop's database takes seconds; a server that does not answer must not hang the program forever.
constexpr int kProgramTimeoutMs = 30 * 60 * 1000;

// started is false when the program could not be launched; exitCode stays -1 unless the program
// ended normally, so a crash or a kill reads as failure.
struct ProgramRun
{
    bool started = false;
    int exitCode = -1;
    QString output;
    QString errors;
};

// `server` carries the password and the connection's encryption; default for a program that reads only a file.
ProgramRun runProgram(
    const QString &program, const QStringList &arguments, const PgSettings &server, bool discardOutput = false)
{
    ProgramRun r;
    QProcess p;
    // Used when standard output would carry a whole database as SQL text, so that text is not
    // gathered in memory.
    if (discardOutput)
        p.setStandardOutputFile(QProcess::nullDevice());
    // Starts from the caller's environment, so PATH and similar variables still apply. An
    // inherited PGPASSWORD is removed when the settings have none, so the client never logs in
    // with a password taken from outside the settings.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Never on the command line: other users of the machine can read a process's arguments.
    if (server.password.isEmpty())
        env.remove(QStringLiteral("PGPASSWORD"));
    else
        env.insert(QStringLiteral("PGPASSWORD"), server.password);
    // The client programs connect as encrypted as the workstation does.
    if (!server.sslMode.isEmpty())
        env.insert(QStringLiteral("PGSSLMODE"), server.sslMode);
    if (!server.sslRootCert.isEmpty())
        env.insert(QStringLiteral("PGSSLROOTCERT"), server.sslRootCert);
    // The five-second connect limit bounds each connection attempt, well inside the overall run
    // limit. UTF8 client encoding matches the fromUtf8 decoding of the output below.
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("5"));
    env.insert(QStringLiteral("PGCLIENTENCODING"), QStringLiteral("UTF8"));
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    // Fails when the program cannot be found or run, and callers turn that into a message that the
    // client is missing.
    if (!p.waitForStarted())
        return r;
    r.started = true;
    // After the time limit the process is killed; a killed process has no normal exit, so exitCode
    // becomes -1.
    if (!p.waitForFinished(kProgramTimeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromUtf8(p.readAllStandardOutput());
    r.errors = QString::fromUtf8(p.readAllStandardError()).trimmed();
    return r;
}

// With --no-password the client fails instead of waiting for a password typed at a console that
// nobody watches.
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
    // QTemporaryFile replaces XXXXXX with random characters, so concurrent backups into one folder
    // get distinct part files.
    auto tmp = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/.verdalo-backup-XXXXXX.part"));
    if (!tmp->open()) {
        *error = QStringLiteral("备份失败：无法在文件夹 %1 中写入（%2）。")
                     .arg(QDir::toNativeSeparators(folder), tmp->errorString());
        return nullptr;
    }
    // Closed but kept on disk so that SQLite or pg_dump can write it by name. Because auto-removal
    // is on, the part file disappears when the pointer is released, unless finish has turned
    // auto-removal off.
    tmp->close();
    return tmp;
}

// Puts the checked temporary file under the chosen name, replacing an older file of that name.
BackupOutcome finish(QTemporaryFile &tmp, const QString &target)
{
    const QString path = QFileInfo(target).absoluteFilePath();
    // Any existing file is removed first, because QFile rename does not overwrite an existing
    // destination.
    if (QFileInfo::exists(path) && !QFile::remove(path))
        return { false, QStringLiteral("备份失败：无法替换已有的文件 %1。").arg(QDir::toNativeSeparators(path)), {} };
    if (!tmp.rename(path))
        return { false,
            QStringLiteral("备份失败：无法写入 %1（%2）。").arg(QDir::toNativeSeparators(path), tmp.errorString()),
            {} };
    // Only after a successful rename; otherwise the destructor would delete the finished backup
    // under its new name.
    tmp.setAutoRemove(false);
    return { true, BackupService::kSuccess, path };
}

} // namespace

QString BackupService::clientProgram(const QString &name)
{
    // A set VERDALO_PG_BIN wins even if the program is absent there. If PATH has no match, the
    // bare name is returned, and starting it then fails with the "not found" message.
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
    // The part file is read back before it takes the target's name, so a copy that cannot be read
    // back never replaces an older backup.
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
    // The custom format is the one pg_restore can list and read back in checkPostgresFile.
    args << QStringLiteral("--format=custom") << QStringLiteral("--file=") + tmp->fileName()
         << QStringLiteral("--dbname=") + settings.database;
    const ProgramRun run = runProgram(clientProgram(QStringLiteral("pg_dump")), args, settings);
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

// Compares every spelling of the target with every spelling of each own file and its -wal, -shm
// and -journal companions. For example, a target of "data/main.db-wal" against own "data/main.db"
// matches name + "-wal" and is refused. A blank target yields no refusal here.
QString BackupService::ownFileRefusal(const QString &target, const QStringList &ownFiles)
{
    if (target.trimmed().isEmpty())
        return {};
    // The target as written and as it resolves (a link, a folder reached another way).
    const QFileInfo t(target);
    QStringList targetNames { QDir::cleanPath(t.absoluteFilePath()) };
    // The canonical folder plus the file name catches a target that does not exist yet but lies in
    // a folder reached through a link.
    const QString folder = QFileInfo(t.absolutePath()).canonicalFilePath();
    if (!folder.isEmpty())
        targetNames << folder + QLatin1Char('/') + t.fileName();
    // canonicalFilePath returns empty for a missing file, so it is added only when the target
    // exists.
    if (t.exists())
        targetNames << t.canonicalFilePath();
    for (const QString &own : ownFiles) {
        if (own.trimmed().isEmpty())
            continue;
        const QFileInfo o(own);
        QStringList ownNames { QDir::cleanPath(o.absoluteFilePath()) };
        if (o.exists())
            ownNames << o.canonicalFilePath();
        for (const QString &name : std::as_const(ownNames)) {
            for (const char *beside : { "", "-wal", "-shm", "-journal" }) {
                if (targetNames.contains(name + QLatin1String(beside)))
                    return QStringLiteral("备份失败：%1 是本系统正在使用的数据库文件，不能用作备份文件，请另选文件名。")
                        .arg(QDir::toNativeSeparators(t.absoluteFilePath()));
            }
        }
    }
    return {};
}

BackupOutcome BackupService::backup(
    Db &db, const PgSettings *server, const QString &target, const QStringList &ownFiles)
{
    QStringList own = ownFiles;
    if (!db.isPostgres()) {
        try {
            // database_list names the main file and any attached files. Entries with an empty file
            // name are skipped by ownFileRefusal's blank check. If the query fails, only the
            // caller's ownFiles are compared.
            for (const Row &r : db.rows(QStringLiteral("pragma database_list")))
                own << r.text(QStringLiteral("file"));
        } catch (const DbError &) { }
    }
    const QString refusal = ownFileRefusal(target, own);
    if (!refusal.isEmpty())
        return { false, refusal, {} };
    if (!db.isPostgres())
        return backupSqlite(db, target);
    // A network database without its settings cannot be dumped, because pg_dump needs the host,
    // user and password.
    if (!server)
        return { false, QStringLiteral("备份失败：没有数据库服务器的连接设置。"), {} };
    return backupPostgres(*server, target);
}

namespace {

// A backup file that is not there, or holds nothing, whatever its kind.
std::optional<BackupOutcome> missingOrEmpty(const QString &file)
{
    const QFileInfo info(file);
    if (!info.isFile())
        return BackupOutcome { false, QStringLiteral("找不到备份文件 %1。").arg(QDir::toNativeSeparators(file)), {} };
    if (info.size() == 0)
        return BackupOutcome { false, QStringLiteral("备份文件 %1 是空的。").arg(QDir::toNativeSeparators(file)), {} };
    return std::nullopt;
}

} // namespace

BackupOutcome BackupService::checkSqliteFile(const QString &file)
{
    if (const auto missing = missingOrEmpty(file))
        return *missing;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return { false,
            QStringLiteral("无法读取备份文件 %1（%2）。").arg(QDir::toNativeSeparators(file), f.errorString()), {} };
    // A SQLite file begins with exactly this 16-byte header, including its final NUL byte. A
    // custom-format dump begins with "PGDMP", so a backup from the other edition gets its own
    // message. A file shorter than 16 bytes fails the comparison.
    const QByteArray head = f.read(16);
    f.close();
    if (head.startsWith("PGDMP"))
        return { false, QStringLiteral("这是网络版的备份文件，单机版不能使用。"), {} };
    if (head != QByteArrayLiteral("SQLite format 3\0"))
        return { false, QStringLiteral("%1 不是本系统的备份文件。").arg(QDir::toNativeSeparators(file)), {} };
    try {
        // Opened read-only so that checking never changes the backup.
        auto copy = Db::openSqlite(file, Db::OpenMode::ReadOnly);
        // integrity_check yields the single value "ok" when the file is sound; otherwise the first
        // value describes a problem and is shown in the message.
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
    if (const auto missing = missingOrEmpty(file))
        return *missing;
    QFile f(file);
    // If the file cannot be opened here, pg_restore below reports the failure.
    if (f.open(QIODevice::ReadOnly) && f.read(16).startsWith("SQLite format 3"))
        return { false, QStringLiteral("这是单机版的备份文件，网络版不能使用。"), {} };
    f.close();
    const ProgramRun run
        = runProgram(clientProgram(QStringLiteral("pg_restore")), { QStringLiteral("--list"), file }, PgSettings());
    if (!run.started)
        return { false, QStringLiteral("找不到 pg_restore，请安装 PostgreSQL 客户端。"), {} };
    if (run.exitCode != 0)
        return { false, QStringLiteral("备份文件无法读取：%1").arg(run.errors), {} };
    // The table of contents names every table once for its definition and once for its rows.
    if (!run.output.contains(QStringLiteral(" TABLE DATA public ") + kMarkerTable + QLatin1Char(' ')))
        return { false, QStringLiteral("%1 不是本系统的备份文件。").arg(QDir::toNativeSeparators(file)), {} };
    // The table of contents sits at the start of the file; only reading all of it shows a file cut short.
    const ProgramRun all = runProgram(
        clientProgram(QStringLiteral("pg_restore")), { QStringLiteral("--file=-"), file }, PgSettings(), true);
    if (all.exitCode != 0)
        return { false, QStringLiteral("备份文件不完整或已损坏：%1").arg(all.errors), {} };
    return { true, QString(), file };
}

QString BackupService::timestampedName(const QDateTime &when, Backend backend)
{
    // Any backend other than Sqlite gets ".dump". The fixed-width stamp makes name order equal
    // time order, which the automatic backup's pruning relies on.
    return QStringLiteral("备份-%1%2")
        .arg(when.toString(QStringLiteral("yyyyMMdd-HHmmss")),
            backend == Backend::Sqlite ? QStringLiteral(".db") : QStringLiteral(".dump"));
}

QString BackupService::initialisationName(const QDateTime &when, Backend backend)
{
    return QStringLiteral("初始化前备份-%1%2")
        .arg(when.toString(QStringLiteral("yyyyMMdd-HHmmss")),
            backend == Backend::Sqlite ? QStringLiteral(".db") : QStringLiteral(".dump"));
}

BackupOutcome BackupService::restorePostgresInto(
    const QString &file, const PgSettings &settings, const QString &database)
{
    // Checked before anything is created on the server, so a bad file leaves no database behind.
    const BackupOutcome checked = checkPostgresFile(file);
    if (!checked.ok)
        return checked;
    PgSettings admin = settings;
    try {
        auto db = Db::openPostgres(admin);
        // A database name cannot be bound; quote it as an identifier instead.
        QString quoted = database;
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        // template0 is required to choose an encoding other than template1's, and it carries no
        // added objects that could clash with the dump's. The statement fails if the database
        // already exists.
        db->exec(QStringLiteral("create database \"%1\" template template0 encoding 'UTF8'").arg(quoted));
    } catch (const DbError &e) {
        return { false, QStringLiteral("恢复失败：无法创建数据库 %1：%2").arg(database, e.message()), {} };
    }
    QStringList args = connectionArguments(settings);
    // --no-owner gives every object to the restoring role instead of the roles named in the dump.
    // With --exit-on-error and --single-transaction, the first error rolls back the whole load.
    args << QStringLiteral("--no-owner") << QStringLiteral("--exit-on-error") << QStringLiteral("--single-transaction")
         << QStringLiteral("--dbname=") + database << file;
    const ProgramRun run = runProgram(clientProgram(QStringLiteral("pg_restore")), args, settings);
    // The half-created database is dropped again. A failure to drop is ignored, so the message
    // still reports the restore's own error.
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

namespace {

QString quotedName(QString name)
{
    // Doubles any quote inside the name and encloses it in quotes: a"b becomes "a""b".
    name.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + name + QLatin1Char('"');
}

} // namespace

BackupOutcome BackupService::restoreSqlite(const QString &file, const QString &liveFile, const QDateTime &now)
{
    // The source is checked before anything beside the live file is created.
    const BackupOutcome checked = checkSqliteFile(file);
    if (!checked.ok)
        return { false, QStringLiteral("恢复失败：%1\n现有数据未作任何改动。").arg(checked.message), {} };
    const QFileInfo live(liveFile);
    const QString untouched = QStringLiteral("\n现有数据未作任何改动。");

    // A copy beside the live file first, checked again: the backup may sit on a stick that goes away.
    auto tmp = std::make_unique<QTemporaryFile>(live.absolutePath() + QStringLiteral("/.verdalo-restore-XXXXXX.part"));
    QFile source(file);
    if (!tmp->open() || !source.open(QIODevice::ReadOnly))
        return { false, QStringLiteral("恢复失败：无法复制备份文件（%1）。").arg(tmp->errorString()) + untouched, {} };
    while (!source.atEnd()) {
        // Copies in 1 MiB chunks (1 << 20 bytes). An empty chunk before the end, or a short write,
        // counts as a failure, and the auto-removed part file vanishes.
        const QByteArray chunk = source.read(1 << 20);
        if (chunk.isEmpty() || tmp->write(chunk) != chunk.size())
            return { false, QStringLiteral("恢复失败：无法复制备份文件（%1）。").arg(tmp->errorString()) + untouched,
                {} };
    }
    tmp->close();
    // A second check of the copy catches a source that changed or broke off while it was being
    // copied.
    const BackupOutcome copied = checkSqliteFile(tmp->fileName());
    if (!copied.ok)
        return { false, QStringLiteral("恢复失败：%1").arg(copied.message) + untouched, {} };

    // completeBaseName drops only the last suffix, so "shop.data.db" is kept as
    // "shop.data.恢复前-<date>-<time>.db".
    const QString aside = live.absolutePath() + QLatin1Char('/') + live.completeBaseName()
        + QStringLiteral(".恢复前-%1.db").arg(now.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    if (live.exists()) {
        // Everything of the live database must be in its main file before that file is moved: a write-ahead
        // log left behind would be applied to the restored file at the next start.
        try {
            auto db = Db::openSqlite(live.absoluteFilePath(), Db::OpenMode::ReadWrite);
            // Waits up to 1000 ms for other locks before failing. Exclusive locking mode makes the
            // lock taken by begin exclusive outlast the commit, so no other connection can write
            // from here on.
            db->exec(QStringLiteral("pragma busy_timeout=1000"));
            db->exec(QStringLiteral("pragma locking_mode=exclusive"));
            db->exec(QStringLiteral("begin exclusive"));
            db->exec(QStringLiteral("commit"));
            // The checkpoint's first column is nonzero when it was blocked, and that is reported
            // as a locked database. Switching to the delete journal then leaves the main file
            // complete on its own.
            const Rows r = db->rows(QStringLiteral("pragma wal_checkpoint(truncate)"));
            if (!r.empty() && r.front().value(qsizetype { 0 }).toInt() != 0)
                throw DbError(QStringLiteral("database is locked"));
            db->exec(QStringLiteral("pragma journal_mode=delete"));
        } catch (const DbError &e) {
            return { false,
                QStringLiteral("恢复失败：数据库文件正在使用中，请先退出所有使用它的程序。（%1）").arg(e.message())
                    + untouched,
                {} };
        }
        // Leftover -wal and -shm files are removed so they cannot attach to the restored file
        // under the same name.
        for (const char *suffix : { "-wal", "-shm" }) {
            const QString extra = live.absoluteFilePath() + QLatin1String(suffix);
            if (QFileInfo::exists(extra) && !QFile::remove(extra))
                return { false, QStringLiteral("恢复失败：无法删除 %1。").arg(extra) + untouched, {} };
        }
        if (!QFile::rename(live.absoluteFilePath(), aside))
            return { false, QStringLiteral("恢复失败：无法把现有数据库改名为 %1。").arg(aside) + untouched, {} };
    }
    if (!tmp->rename(live.absoluteFilePath())) {
        // Moves the original back under the live name before reporting the failure.
        if (live.exists() || QFileInfo::exists(aside))
            QFile::rename(aside, live.absoluteFilePath());
        return { false,
            QStringLiteral("恢复失败：无法写入 %1（%2）。").arg(live.absoluteFilePath(), tmp->errorString())
                + untouched,
            {} };
    }
    tmp->setAutoRemove(false);
    QString message = kRestored;
    // Names the set-aside file only when a live file existed and was moved.
    if (QFileInfo::exists(aside))
        message += QStringLiteral("\n原有数据已保存为：%1").arg(QDir::toNativeSeparators(aside));
    return { true, message, live.absoluteFilePath() };
}

QString BackupService::restoreRightsRefusal(Db &db, const QString &dataDir, const QString &file)
{
    QString role;
    bool allowed = false;
    try {
        // Allowed for a superuser, or for a role that may create databases and owns the current
        // database. No row leaves allowed false and role empty.
        const auto r = db.first(QStringLiteral(
            "select current_user as 帐户, (r.rolsuper or (r.rolcreatedb and d.datdba = r.oid)) as 可以 "
            "from pg_roles r, pg_database d where r.rolname = current_user and d.datname = current_database()"));
        if (r) {
            role = r->text(QStringLiteral("帐户"));
            allowed = r->toBool(QStringLiteral("可以"));
        }
    } catch (const DbError &e) {
        return QStringLiteral("不能恢复：无法查询数据库帐户的权限：%1").arg(e.message());
    }
    if (allowed)
        return {};
    // Quoting keeps a path with spaces as one argument in the command the operator is shown.
    const auto quoted = [](const QString &path) {
        return QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"');
    };
    return QStringLiteral("不能恢复：本工作站连接数据库所用的帐户 %1 没有新建和改名数据库的权限，"
                          "在本程序中恢复不会成功，现有数据未作任何改动。\n"
                          "请在所有工作站退出系统后，在一台工作站上用数据库管理员的帐户运行：\n"
                          "verdalo-dbsetup --data %2 restore %3 --admin-user 管理员帐户")
        .arg(role, quoted(dataDir), quoted(file));
}

BackupOutcome BackupService::restorePostgres(const QString &file, const PgSettings &live, const QDateTime &now)
{
    const QString untouched = QStringLiteral("\n现有数据未作任何改动。");
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    // For a live database "shop", the new copy is "shop_restore_<stamp>" and the old one becomes
    // "shop_before_<stamp>". The stamp uses underscores, so the names need no other characters.
    const QString fresh = live.database + QStringLiteral("_restore_") + stamp;
    const QString aside = live.database + QStringLiteral("_before_") + stamp;
    const BackupOutcome restored = restorePostgresInto(file, live, fresh);
    if (!restored.ok)
        return { false, restored.message + untouched, {} };

    // Renaming needs a connection to another database of the server.
    std::unique_ptr<Db> admin;
    // PostgreSQL cannot rename the database a session is connected to, so "postgres" is tried
    // first, then "template1".
    for (const char *maintenance : { "postgres", "template1" }) {
        PgSettings s = live;
        s.database = QString::fromLatin1(maintenance);
        try {
            admin = Db::openPostgres(s);
            break;
        } catch (const DbError &) { }
    }
    const auto dropFresh = [&] {
        try {
            admin->exec(QStringLiteral("drop database if exists %1").arg(quotedName(fresh)));
        } catch (const DbError &) { }
    };
    if (!admin)
        return { false, QStringLiteral("恢复失败：无法连接数据库服务器的维护数据库。") + untouched, {} };
    try {
        // PostgreSQL refuses to rename a database that other sessions are connected to. In that
        // case the restored copy is dropped and the live database keeps its name.
        admin->exec(QStringLiteral("alter database %1 rename to %2").arg(quotedName(live.database), quotedName(aside)));
    } catch (const DbError &e) {
        dropFresh();
        return { false,
            QStringLiteral("恢复失败：数据库 %1 仍有连接，请先退出所有工作站的程序。（%2）")
                    .arg(live.database, e.message())
                + untouched,
            {} };
    }
    try {
        admin->exec(QStringLiteral("alter database %1 rename to %2").arg(quotedName(fresh), quotedName(live.database)));
    } catch (const DbError &e) {
        // Tries to give the original database its name back before the restored copy is dropped; a
        // failure of that rename is ignored.
        try {
            admin->exec(
                QStringLiteral("alter database %1 rename to %2").arg(quotedName(aside), quotedName(live.database)));
        } catch (const DbError &) { }
        dropFresh();
        return { false, QStringLiteral("恢复失败：%1").arg(e.message()) + untouched, {} };
    }
    // On success, the outcome's file field holds the live database name, which now refers to the
    // restored data.
    return { true, kRestored + QStringLiteral("\n原有数据已保存为数据库 %1。").arg(aside), live.database };
}

} // namespace verdalo
