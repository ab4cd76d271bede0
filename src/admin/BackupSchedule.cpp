/*
 * Handles two jobs, both kept as files in the data folder: the daily automatic backup and a
 * restore that waits for the next start. AutomaticBackup finds earlier backups by file name alone.
 * It writes a new one through BackupService when the business day has none, records or clears a
 * failure file, and then prunes the oldest by name order. takeFailure reads that failure file
 * once. PendingRestore::schedule checks a chosen file and writes its absolute path to a marker
 * file, and apply later reads and deletes the marker and restores according to the edition named
 * in kf.ini.
 */
#include "admin/BackupSchedule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace verdalo {
namespace {

// Returns empty both when the file is missing and when it cannot be opened, so a caller cannot
// tell those cases from an empty file.
QString readText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// QSaveFile writes to a temporary file and replaces the target only at commit(), so a reader never
// sees half a file; false when opening or committing fails.
bool writeText(const QString &path, const QString &text)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(text.toUtf8());
    return f.commit();
}

// The automatic backups' own names: "备份-yyyyMMdd-HHmmss.db" or ".dump"; nothing else in the folder is touched.
QStringList automaticBackups(const QString &folder)
{
    // Each '?' wildcard matches exactly one character, so only eight date and six time characters
    // fit. Names with any other prefix, such as the backup taken before initialisation, never
    // match.
    const QString date(8, QLatin1Char('?')), time(6, QLatin1Char('?'));
    const QString pattern = QStringLiteral("备份-%1-%2").arg(date, time);
    // Sorting by name puts these names oldest first, across both extensions.
    return QDir(folder).entryList(
        { pattern + QStringLiteral(".db"), pattern + QStringLiteral(".dump") }, QDir::Files, QDir::Name);
}

} // namespace

AutomaticBackup::AutomaticBackup(const AppPaths &paths, const QString &folderSetting, const QString &keepSetting)
    : m_paths(paths)
{
    // A blank setting falls back to the default folder name. A relative setting is resolved inside
    // the data folder, an absolute one is kept as it is, and cleanPath collapses any '..'.
    const QString folder = folderSetting.trimmed().isEmpty() ? QStringLiteral("备份") : folderSetting.trimmed();
    m_folder = QDir::cleanPath(QDir(paths.dataDir()).absoluteFilePath(folder));
    bool ok = false;
    // For example " 7 " gives 7, while "0", "-3" or "abc" all give 14.
    const int keep = keepSetting.trimmed().toInt(&ok);
    // Fewer than one would delete the backup just written.
    m_keep = ok && keep >= 1 ? keep : 14;
}

QString AutomaticBackup::failureFile(const AppPaths &paths)
{
    return paths.file(QStringLiteral("自动备份失败.txt"));
}

bool AutomaticBackup::hasBackupOf(const QDate &day) const
{
    const QString prefix = QStringLiteral("备份-") + day.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('-');
    for (const QString &name : automaticBackups(m_folder)) {
        if (name.startsWith(prefix))
            return true;
    }
    return false;
}

std::optional<BackupOutcome> AutomaticBackup::runIfDue(
    Db &db, const PgSettings *server, const QDate &day, const QDateTime &now)
{
    if (hasBackupOf(day))
        return std::nullopt;
    BackupOutcome r;
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(m_folder)) {
        r.message = QStringLiteral("备份失败：无法创建文件夹 %1。").arg(QDir::toNativeSeparators(m_folder));
    } else {
        // Named by the business day, so a day running past midnight gets one backup, not two.
        const QDateTime stamp(day, now.time());
        r = BackupService::backup(
            db, server, QDir(m_folder).filePath(BackupService::timestampedName(stamp, db.backend())));
    }
    // The failure text carries the wall-clock time of the attempt, and the failed outcome is still
    // returned to the caller.
    if (!r.ok) {
        writeText(failureFile(m_paths),
            QStringLiteral("%1 的自动备份没有成功：\n%2")
                .arg(now.toString(QStringLiteral("yyyy-MM-dd HH:mm")), r.message));
        return r;
    }
    // A success clears any earlier failure, so it is not shown at the next start.
    QFile::remove(failureFile(m_paths));
    const QStringList all = automaticBackups(m_folder);
    // Removes from the front of the oldest-first list until keep files remain: with keep 14 and 16
    // files, i takes 0 and 1 and the two oldest go. The list already includes the backup just
    // written.
    for (qsizetype i = 0; i + m_keep < all.size(); ++i)
        QFile::remove(QDir(m_folder).filePath(all.at(i)));
    return r;
}

QString AutomaticBackup::takeFailure(const AppPaths &paths)
{
    // Read, then deleted, so each failure is reported once; empty when no failure file exists.
    const QString text = readText(failureFile(paths));
    QFile::remove(failureFile(paths));
    return text;
}

QString PendingRestore::markerFile(const AppPaths &paths)
{
    return paths.file(QStringLiteral("待恢复的备份.txt"));
}

BackupOutcome PendingRestore::schedule(const AppPaths &paths, Db &main, const QString &file)
{
    const bool network = main.isPostgres();
    // Stored as an absolute path so the next start finds the same file whatever its working
    // folder.
    const QString absolute = QFileInfo(file).absoluteFilePath();
    const BackupOutcome checked
        = network ? BackupService::checkPostgresFile(absolute) : BackupService::checkSqliteFile(absolute);
    if (!checked.ok)
        return { false, QStringLiteral("不能恢复：%1").arg(checked.message), {} };
    if (network) {
        const QString refusal = BackupService::restoreRightsRefusal(main, paths.dataDir(), absolute);
        if (!refusal.isEmpty())
            return { false, refusal, {} };
    }
    // The marker is written only after every check passes; a refused file leaves any earlier
    // marker as it was.
    if (!writeText(markerFile(paths), absolute))
        return { false, QStringLiteral("不能恢复：无法写入 %1。").arg(markerFile(paths)), {} };
    return { true,
        network ? QStringLiteral(
            "备份文件检查无误。请在所有工作站退出系统，然后重新启动本程序：启动时将恢复数据，现有数据另行保存。")
                : QStringLiteral("备份文件检查无误。请退出系统后重新启动程序：启动时将恢复数据，现有数据另行保存。"),
        absolute };
}

std::optional<BackupOutcome> PendingRestore::apply(const AppPaths &paths, const QDateTime &now)
{
    if (!QFileInfo::exists(markerFile(paths)))
        return std::nullopt;
    const QString file = readText(markerFile(paths)).trimmed();
    // Asked for once: a restore that failed is not tried again at every start.
    QFile::remove(markerFile(paths));
    // The edition comes from kf.ini rather than from an open database, because nothing has opened
    // the database yet at this point.
    ConnectionSettings s;
    QString error;
    if (!ConnectionSettings::read(paths.kfIni(), &s, &error))
        return BackupOutcome { false, QStringLiteral("恢复失败：无法读取 kf.ini：%1").arg(error), {} };
    return s.isNetwork() ? BackupService::restorePostgres(file, s.pgSettings(), now)
                         : BackupService::restoreSqlite(file, paths.mainDb(), now);
}

} // namespace verdalo
