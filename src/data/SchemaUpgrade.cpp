#include "data/SchemaUpgrade.h"

#include "core/Money.h"
#include "data/ApplicationRole.h"

namespace verdalo {
namespace {

QString withoutDots(const QVariant &v)
{
    // A numeric column may hand back 3.0 for 3.
    QString s = v.typeId() == QMetaType::Double ? shortDecimal(v.toDouble()) : v.toString();
    return s.remove(QLatin1Char('.')).trimmed();
}

// Versions are compared as numbers. A version that is not a number is passed on as text; an empty current
// version (a database that never went through an upgrade) is below every release.
QVariant asVersion(const QString &text)
{
    if (text.isEmpty())
        return 0LL;
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    return ok ? QVariant(n) : QVariant(text);
}

// Whether version `a` is below `b`: as numbers when both are, else as texts.
bool below(const QString &a, const QString &b)
{
    bool aNumber = false;
    bool bNumber = false;
    const qlonglong x = a.isEmpty() ? (aNumber = true, 0LL) : a.toLongLong(&aNumber);
    const qlonglong y = b.toLongLong(&bNumber);
    return aNumber && bNumber ? x < y : a < b;
}

} // namespace

UpgradeResult upgradeSchema(Db &main, Db &patch)
{
    UpgradeResult r;
    const Params backend { { QStringLiteral("数据库"), main.dialect().patchKey() } };
    try {
        r.toVersion = withoutDots(
            patch.scalar(QStringLiteral("select max(版本号) as cc from 命令表 where 1=1 and 数据库=:数据库"), backend));
    } catch (const DbError &e) {
        r.ok = false;
        r.error = e.message();
        return r;
    }

    try {
        // Workstations starting at the same moment upgrade one after the other: the server's advisory lock, or
        // SQLite's write lock taken by "begin immediate". The version is read under the lock, so the second one
        // finds the work done and runs nothing twice.
        Transaction tx(main);
        if (main.isPostgres())
            main.exec(QStringLiteral("select pg_advisory_xact_lock(7301, 2)"));
        const auto current = main.first(QStringLiteral("select * from 版本号"));
        r.fromVersion = current ? withoutDots(current->value(QStringLiteral("版本号"))) : QString();
        // No statement for this back end at all, or a database beyond this program's release (an older program
        // on a newer database): nothing to run, and the version never goes back.
        if (r.toVersion.isEmpty() || below(r.toVersion, r.fromVersion)) {
            tx.commit();
            return r;
        }
        const Rows statements
            = patch.rows(QStringLiteral("select * from 命令表 where 版本号>:版本号1 and 版本号<=:版本号2 "
                                        "and 数据库=:数据库"),
                { { QStringLiteral("版本号1"), asVersion(r.fromVersion) },
                    { QStringLiteral("版本号2"), asVersion(r.toVersion) },
                    { QStringLiteral("数据库"), main.dialect().patchKey() } });
        // A role that may only read and write (the network edition's) would fail on every statement and still
        // write the new version: say who can do it and change nothing.
        if (!statements.empty() && !approle::canChangeSchema(main)) {
            r.ok = false;
            r.error = approle::upgradeNeedsAdministrator(main.scalar(QStringLiteral("select current_user")).toString());
            return r;
        }
        for (const Row &row : statements) {
            // Each statement in a savepoint of its own: one that fails is undone and skipped, the rest go on.
            try {
                Transaction one(main);
                main.execRaw(row.text(QStringLiteral("sql语句")));
                one.commit();
                ++r.ran;
            } catch (const DbError &) {
                ++r.failed;
            }
        }
        main.exec(QStringLiteral("delete from 版本号"));
        main.exec(QStringLiteral("insert into 版本号 (版本号) values (:版本号)"),
            { { QStringLiteral("版本号"), r.toVersion } });
        tx.commit();
        r.versionWritten = true;
    } catch (const DbError &e) {
        r.ok = false;
        r.error = e.message();
    }
    return r;
}

} // namespace verdalo
