/*
 * Runs a data initialisation as backup first, then delete: the backup folder is created, a
 * whole-database backup is written into it under a dated initialisation name, and only if that
 * succeeds are the chosen tables emptied inside one transaction. Any failure before the commit
 * returns ok false with the reason, and the deletes are not committed.
 */
#include "admin/DataInitialisation.h"

#include "orders/OrderSummary.h"

#include <QDir>

namespace verdalo {

BackupOutcome DataInitialisation::run(Db &db, const PgSettings *server, const QString &backupFolder,
    const QDateTime &now, const InitialisationChoice &choice)
{
    // Nothing chosen, nothing deleted: no backup is needed either.
    if (!choice.any())
        return { true, kDone, {} };
    // mkpath also succeeds when the folder already exists; failing here stops before any backup or
    // delete.
    if (!QDir().mkpath(backupFolder))
        return { false,
            QStringLiteral("无法创建备份文件夹 %1，数据未作任何改动。").arg(QDir::toNativeSeparators(backupFolder)),
            {} };
    const QString target = QDir(backupFolder).filePath(BackupService::initialisationName(now, db.backend()));
    const BackupOutcome backup = BackupService::backup(db, server, target);
    if (!backup.ok)
        return { false, backup.message + QStringLiteral("\n数据未作任何改动。"), {} };
    try {
        const Db::LongWork longWork(db); // deleting years of orders may outlast a statement's usual limit
        Transaction tx(db);
        if (choice.customers) {
            db.exec(QStringLiteral("delete from 客户资料"));
            db.exec(QStringLiteral("delete from 客户电话"));
        }
        if (choice.catalogue)
            db.exec(QStringLiteral("delete from 菜单表"));
        if (choice.orders) {
            db.exec(QStringLiteral("delete from 产品销售开票"));
            // This runs before the commit, so a DbError here returns before the order delete is
            // committed.
            OrderSummary::rebuild(db);
        }
        tx.commit();
    } catch (const DbError &e) {
        // The backup file already exists at this point, so its path is still returned even though
        // ok is false.
        return { false, QStringLiteral("%1\n数据未作任何改动。").arg(e.message()), backup.file };
    }
    return { true, QStringLiteral("%1\n初始化前的数据已备份到：%2").arg(kDone, QDir::toNativeSeparators(backup.file)),
        backup.file };
}

} // namespace verdalo
