#pragma once

#include "admin/BackupService.h"
#include "core/AppPaths.h"
#include "data/ConnectionSettings.h"

#include <QDate>

#include <optional>

namespace verdalo {

// The daily automatic backup. At the first exit of each business day the program writes one into a folder of
// the data folder and keeps the newest `keep`; a failure is written down and shown at the next start, so it is
// never silent.
class AutomaticBackup
{
public:
    // `folderSetting`: 自动备份文件夹 (relative: inside the data folder); `keepSetting`: 自动备份份数.
    AutomaticBackup(const AppPaths &paths, const QString &folderSetting, const QString &keepSetting);

    QString folder() const { return m_folder; }
    int keep() const { return m_keep; }

    // Whether a backup of business day `day` already exists in the folder.
    bool hasBackupOf(const QDate &day) const;
    // Writes today's backup unless there is one, then removes the oldest beyond `keep`. Null when nothing was
    // due. A failure is also recorded for takeFailure().
    std::optional<BackupOutcome> runIfDue(Db &db, const PgSettings *server, const QDate &day, const QDateTime &now);

    // The reason the last automatic backup of this data folder failed, once; empty when it did not.
    static QString takeFailure(const AppPaths &paths);

private:
    static QString failureFile(const AppPaths &paths);
    const AppPaths &m_paths;
    QString m_folder;
    int m_keep = 14;
};

// A restore chosen in the running program: the program has the database open, so the restore itself is done at
// the next start, before anything opens it.
class PendingRestore
{
public:
    // Checks the file now (it must be a good backup of the edition of `main`) and records it. On the network
    // edition the restore makes and renames databases as the workstation's own role: a role that may not is told
    // so now, with the command to run instead, and nothing is recorded.
    static BackupOutcome schedule(const AppPaths &paths, Db &main, const QString &file);
    // Runs a recorded restore and forgets it; null when none was recorded.
    static std::optional<BackupOutcome> apply(const AppPaths &paths, const QDateTime &now);

    static QString markerFile(const AppPaths &paths);
};

} // namespace verdalo
