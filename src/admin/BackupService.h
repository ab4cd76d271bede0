#pragma once

#include "core/Db.h"

#include <QDateTime>
#include <QString>

namespace verdalo {

// What a backup, a check or a restore came to: ok with the file it wrote, or the reason in the operator's words.
struct BackupOutcome
{
    bool ok = false;
    QString message;
    QString file;
};

// Backups of the main database for both editions, and their checks. A backup is written beside its target
// under a temporary name and only takes the chosen name once it has been read back, so a failed or
// interrupted backup never leaves a file that looks like a good one (nor destroys an older file of that name).
class BackupService
{
public:
    static inline const QString kSuccess = QStringLiteral("备份成功！！");

    // Stand-alone edition: a consistent copy of the open database while the program (and any other
    // connection) keeps working. The file name goes to the database as a bound value, never into the statement.
    static BackupOutcome backupSqlite(Db &db, const QString &target);
    // Network edition: a custom-format dump by pg_dump. The password goes through the environment only, so
    // it never shows in a process list.
    static BackupOutcome backupPostgres(const PgSettings &settings, const QString &target);
    // The one of the two that fits `db`; `server` (the settings `db` was opened with) is needed for the network
    // edition only. A target that is one of the program's own database files (`ownFiles`, and whatever file `db`
    // itself has open), or a file SQLite keeps beside one, is refused: the copy would replace the live data.
    static BackupOutcome backup(
        Db &db, const PgSettings *server, const QString &target, const QStringList &ownFiles = {});
    // The refusal for such a target, or empty.
    static QString ownFileRefusal(const QString &target, const QStringList &ownFiles);

    // Reads a backup back: a stand-alone backup must open as a database holding the operator table and pass
    // SQLite's integrity check; a network backup must be listed by pg_restore and hold the operator table.
    static BackupOutcome checkSqliteFile(const QString &file);
    static BackupOutcome checkPostgresFile(const QString &file);

    // A file name for an automatic backup, sortable by time: "备份-20261212-224500.db" (".dump" for the server).
    static QString timestampedName(const QDateTime &when, Backend backend);
    // The name of the backup taken before data initialisation: "初始化前备份-20261212-224500.db". The daily
    // backups' pruning never matches it, and it is not taken for the day's automatic backup.
    static QString initialisationName(const QDateTime &when, Backend backend);

    // Restores a network backup into a new database `database` on the server of `settings`, which must not
    // exist yet; a failed restore drops what it created.
    static BackupOutcome restorePostgresInto(const QString &file, const PgSettings &settings, const QString &database);

    static inline const QString kRestored = QStringLiteral("数据恢复完毕，请退出系统后重新启动程序！！");

    // Stand-alone edition: puts a checked copy of `file` in place of `liveFile`, which is kept beside it as
    // "<name>.恢复前-<date>-<time>.db". Nothing may have the live file open (the program restores at start-up,
    // or the settings tool while the program is closed); a locked file is refused with the live data untouched.
    static BackupOutcome restoreSqlite(const QString &file, const QString &liveFile, const QDateTime &now);
    // Network edition: restores `file` into a new database on the server and, only once that has succeeded,
    // renames the current database to "<name>_before_<date>_<time>" and the new one to the current name.
    // Refused with the current database untouched while other workstations are connected to it.
    static BackupOutcome restorePostgres(const QString &file, const PgSettings &live, const QDateTime &now);

    // Network edition: empty when the role `db` is connected as may restore (a superuser, or a role that may
    // create databases and owns the current one, which the restore renames); otherwise what to say, naming the
    // settings tool's command that restores `file` with an administrator's account instead.
    static QString restoreRightsRefusal(Db &db, const QString &dataDir, const QString &file);

    // Where the PostgreSQL client programs are looked for besides PATH (VERDALO_PG_BIN overrides).
    static QString clientProgram(const QString &name);
};

} // namespace verdalo
