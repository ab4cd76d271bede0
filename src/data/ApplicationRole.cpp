/*
 * Manages the server role the workstations connect with. create() checks the edition, name and
 * password, then creates the role or sets its password inside one transaction and hands it to
 * grant(), which gives it connect, table and sequence rights on the current database. Role and
 * database names go through runFormatted(), because statements such as create role cannot take
 * bound parameters. canChangeSchema() decides whether the connection in use may alter the tables,
 * and upgradeNeedsAdministrator() words the refusal when it may not.
 */
#include "data/ApplicationRole.h"

#include <QRegularExpression>

namespace verdalo::approle {
namespace {

// Statements that name a role or a database cannot bind them: the server quotes them itself through format(),
// and the text it returns is run as it stands.
void runFormatted(Db &db, const QString &pattern, const QString &a, const QString &b = QString())
{
    const QString sql
        = db.scalar(QStringLiteral("select format(cast(:pattern as text), cast(:a as text), cast(:b as text))"),
                { { QStringLiteral("pattern"), pattern }, { QStringLiteral("a"), a }, { QStringLiteral("b"), b } })
              .toString();
    db.execRaw(sql);
}

} // namespace

bool isValidName(const QString &name)
{
    // One letter followed by up to 62 more, so at most 63 characters: "shop_1" passes, while
    // "Shop" and "1shop" do not.
    static const QRegularExpression re(QStringLiteral("^[a-z][a-z0-9_]{0,62}$"));
    return re.match(name).hasMatch();
}

void create(Db &admin, const QString &role, const QString &password)
{
    if (!admin.isPostgres())
        throw DbError(QStringLiteral("数据库帐户只用于网络版。"));
    if (!isValidName(role))
        throw DbError(QStringLiteral("帐户名只能由小写字母、数字和下划线组成，以字母开头：%1").arg(role));
    if (password.isEmpty())
        throw DbError(QStringLiteral("请给帐户 %1 设一个密码。").arg(role));
    Transaction tx(admin);
    const bool exists = admin
                            .scalar(QStringLiteral("select count(*) from pg_roles where rolname = :r"),
                                { { QStringLiteral("r"), role } })
                            .toInt()
        > 0;
    if (exists) {
        const auto super = admin.scalar(
            QStringLiteral("select rolsuper from pg_roles where rolname = :r"), { { QStringLiteral("r"), role } });
        // An existing superuser is refused rather than stripped by the alter below, which would
        // demote an administrator's account.
        if (super.toBool())
            throw DbError(QStringLiteral("帐户 %1 是超级用户，不能作为程序的帐户。").arg(role));
        runFormatted(admin,
            QStringLiteral("alter role %I login nosuperuser nocreatedb nocreaterole noreplication password %L"), role,
            password);
    } else {
        runFormatted(admin,
            QStringLiteral("create role %I login nosuperuser nocreatedb nocreaterole noreplication password %L"), role,
            password);
    }
    grant(admin, role);
    tx.commit();
}

void grant(Db &admin, const QString &role)
{
    if (!isValidName(role))
        throw DbError(QStringLiteral("帐户名只能由小写字母、数字和下划线组成，以字母开头：%1").arg(role));
    Transaction tx(admin);
    const QString database = admin.scalar(QStringLiteral("select current_database()")).toString();
    // Older servers let everyone create in the public schema; nobody but the owner should.
    admin.execRaw(QStringLiteral("revoke create on schema public from public"));
    runFormatted(admin, QStringLiteral("grant connect on database %I to %I"), database, role);
    // Connect is granted but database-level create is withdrawn, so the role cannot make schemas
    // in this database.
    runFormatted(admin, QStringLiteral("revoke create on database %I from %I"), database, role);
    runFormatted(admin, QStringLiteral("grant usage on schema public to %I"), role);
    runFormatted(
        admin, QStringLiteral("grant select, insert, update, delete on all tables in schema public to %I"), role);
    // Usage and update on the sequences let the role's inserts draw new key values.
    runFormatted(admin, QStringLiteral("grant usage, select, update on all sequences in schema public to %I"), role);
    // Without FOR ROLE these defaults apply to objects made by the current user, so they cover
    // later tables only when this same administrator account creates them.
    runFormatted(admin,
        QStringLiteral(
            "alter default privileges in schema public grant select, insert, update, delete on tables to %I"),
        role);
    runFormatted(admin,
        QStringLiteral("alter default privileges in schema public grant usage, select, update on sequences to %I"),
        role);
    tx.commit();
}

bool canChangeSchema(Db &db)
{
    if (!db.isPostgres())
        return true;
    // Membership of the owner of 版本号 stands in for ownership of the tables; when that table does
    // not exist yet, the coalesce yields true and only CREATE on public counts.
    return db
        .scalar(QStringLiteral(
            "select (select rolsuper from pg_roles where rolname = current_user) "
            "or (has_schema_privilege('public', 'CREATE') and coalesce((select pg_has_role(current_user, c.relowner, "
            "'USAGE') from pg_class c join pg_namespace n on n.oid = c.relnamespace "
            "where n.nspname = 'public' and c.relname = '版本号'), true))"))
        .toBool();
}

QString upgradeNeedsAdministrator(const QString &role)
{
    return QStringLiteral("数据库需要按新版本修改表结构，而本程序使用的数据库帐户 %1 没有这个权限，未做任何改动。"
                          "请在一台工作站上用数据库管理员的帐户运行：verdalo-dbsetup upgrade --admin-user 管理员帐户")
        .arg(role);
}

} // namespace verdalo::approle
