/*
 * Supplies this build's release statements, an empty list, and copies into a patch database's 命令表
 * whichever of them it lacks, in one transaction, returning how many were added.
 */
#include "data/ReleasePatches.h"

namespace verdalo {

const std::vector<PatchStatement> &releasePatches()
{
    static const std::vector<PatchStatement> patches;
    return patches;
}

int installReleasePatches(Db &patch, const std::vector<PatchStatement> &patches)
{
    // With nothing to install, it returns before any transaction is opened.
    if (patches.empty())
        return 0;
    int added = 0;
    Transaction tx(patch);
    for (const PatchStatement &p : patches) {
        const Params values { { QStringLiteral("版本号"), p.version }, { QStringLiteral("数据库"), p.backend },
            { QStringLiteral("语句"), p.sql } };
        // A statement is skipped only when version, back end and text all match an existing row.
        if (patch
                .scalar(QStringLiteral("select count(*) from 命令表 where 版本号=:版本号 and 数据库=:数据库 and "
                                       "sql语句=:语句"),
                    values)
                .toLongLong()
            > 0)
            continue;
        patch.exec(
            QStringLiteral("insert into 命令表 (版本号, 数据库, sql语句) values (:版本号, :数据库, :语句)"), values);
        ++added;
    }
    tx.commit();
    return added;
}

} // namespace verdalo
