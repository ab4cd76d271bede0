#pragma once

#include "admin/BackupService.h"
#include "core/Db.h"

#include <QDateTime>
#include <QString>

namespace verdalo {

// The data the operator chose to empty before a fresh start.
struct InitialisationChoice
{
    bool customers = false; // "客户数据": 客户资料
    bool catalogue = false; // "菜品数据": 菜单表
    bool orders = false; // "业务数据": 产品销售开票 and its summary
    bool any() const { return customers || catalogue || orders; }
};

// Empties customer, catalogue and order data behind an access code. Everything chosen goes in one transaction
// (all of it or none of it), and only after a backup of the whole database has been written and read back:
// the deletes cannot be undone any other way.
class DataInitialisation
{
public:
    static inline const QString kAccessCode = QStringLiteral("462815");
    static inline const QString kWrongCode = QStringLiteral("初始化密码错误！！");
    static inline const QString kQuestion
        = QStringLiteral("确实要进行数据初始化吗？如果进行的话，所有数据将恢复到原始状态");
    static inline const QString kDone = QStringLiteral("数据初始化完毕,请退出系统后重新登陆！！");

    static bool codeMatches(const QString &code) { return code == kAccessCode; }

    // Backs the database up into `backupFolder` under a name of its own with the date and time (one the daily
    // backups' pruning never removes), then deletes. `server`:
    // the connection settings in the network edition (pg_dump needs them), null in the stand-alone one.
    // ok: the message names the backup; otherwise the reason, and nothing was deleted.
    static BackupOutcome run(Db &db, const PgSettings *server, const QString &backupFolder, const QDateTime &now,
        const InitialisationChoice &choice);
};

} // namespace verdalo
