#include "data/DataModule.h"

#include "data/ApplicationRole.h"
#include "data/ReleasePatches.h"
#include "data/Schema.h"

#include <QFileInfo>

namespace verdalo {
namespace {

// Opens a database of the given role, creating its tables when they are missing. `created` tells whether the
// tables had to be made.
std::unique_ptr<Db> openWithSchema(const QString &path, DbRole role, bool *created)
{
    auto db = Db::openSqlite(path, Db::OpenMode::CreateIfMissing, role != DbRole::Patch);
    *created = !schema::missingTables(*db, role).isEmpty();
    if (*created)
        schema::create(*db, role);
    return db;
}

} // namespace

DataModule::DataModule(AppPaths paths)
    : m_paths(std::move(paths))
{ }

DataModule::~DataModule() = default;

StartupReport DataModule::start()
{
    StartupReport r;
    QString folderError;
    if (!m_paths.ensureExists(&folderError)) {
        r.outcome = StartupReport::Outcome::LocalFailed;
        r.message = folderError;
        return r;
    }

    // The workstation's own database first; without it nothing can work.
    const bool firstRun = !QFileInfo::exists(m_paths.localDb());
    try {
        m_local = openWithSchema(m_paths.localDb(), DbRole::Local, &r.createdLocal);
    } catch (const DbError &e) {
        m_local.reset();
        r.outcome = StartupReport::Outcome::LocalFailed;
        r.message = e.message();
        return r;
    }
    if (firstRun && !QFileInfo::exists(m_paths.patchDb())) {
        try {
            openWithSchema(m_paths.patchDb(), DbRole::Patch, &r.createdPatch);
        } catch (const DbError &e) {
            r.notices.append(e.message());
        }
    } else if (!releasePatches().empty() && QFileInfo::exists(m_paths.patchDb())) {
        // The patch file of an existing installation learns this release's statements before the upgrade reads it.
        try {
            auto patch = Db::openSqlite(m_paths.patchDb(), Db::OpenMode::ReadWrite, false);
            if (schema::isCreated(*patch, DbRole::Patch))
                installReleasePatches(*patch);
        } catch (const DbError &e) {
            r.notices.append(e.message());
        }
    }

    QString iniError;
    if (!ConnectionSettings::read(m_paths.kfIni(), &m_settings, &iniError)) {
        r.outcome = StartupReport::Outcome::SettingsFailed;
        r.message = QStringLiteral("无法读取数据库设置文件 kf.ini！！");
        r.detail = iniError;
        return r;
    }

    try {
        if (m_settings.isNetwork()) {
            m_main = Db::openPostgres(m_settings.pgSettings());
            // Tables are made on the server only on a first run against an empty database; anything else
            // without our tables is some other database, or ours lost: never paper over it with an empty shop.
            if (!schema::isCreated(*m_main, DbRole::Main) && !(firstRun && m_main->tableNames().isEmpty())) {
                throw DbError(QStringLiteral("数据库 %1 中没有本系统的数据表；新建请用 verdalo-dbsetup create。")
                                  .arg(m_main->description()));
            }
            r.createdMain = !schema::isCreated(*m_main, DbRole::Main);
            if (!schema::missingTables(*m_main, DbRole::Main).isEmpty()) {
                if (!approle::canChangeSchema(*m_main))
                    throw DbError(approle::upgradeNeedsAdministrator(m_settings.user));
                schema::create(*m_main, DbRole::Main);
            } else if (!schema::missingIndexes(*m_main, DbRole::Main).isEmpty()) {
                // Indexes only make reading faster: without the right to make them the program works, slower,
                // and says who can make them.
                if (approle::canChangeSchema(*m_main))
                    schema::create(*m_main, DbRole::Main);
                else
                    r.notices.append(approle::upgradeNeedsAdministrator(m_settings.user));
            }
        } else if (firstRun) {
            m_main = openWithSchema(m_paths.mainDb(), DbRole::Main, &r.createdMain);
        } else {
            // A workstation that has run before had its main database: a missing one was moved or lost, and
            // an empty new one with the delivered administrator password would hide that. Only the first run
            // or the settings tool creates it.
            m_main = Db::openSqlite(m_paths.mainDb(), Db::OpenMode::ReadWrite);
            if (!schema::isCreated(*m_main, DbRole::Main))
                throw DbError(QStringLiteral("%1 不是本系统的数据库").arg(m_paths.mainDb()));
            if (!schema::missingTables(*m_main, DbRole::Main).isEmpty()
                || !schema::missingIndexes(*m_main, DbRole::Main).isEmpty())
                schema::create(*m_main, DbRole::Main); // tables and indexes a newer release added
        }
        // A database from before the customer search had its index gets it now (its rows read once).
        schema::ensureCustomerSearch(*m_main);
        schema::ensureListVersion(*m_main);
        schema::ensureOrderNotifications(*m_main);
    } catch (const DbError &e) {
        m_main.reset();
        r.outcome = StartupReport::Outcome::MainFailed;
        r.message = m_settings.isNetwork() ? kNetworkFailed : kStandaloneFailed;
        r.detail = e.message();
        return r;
    }

    r.upgrade = upgrade();
    if (!r.upgrade.ok)
        r.notices.append(r.upgrade.error);
    return r;
}

Db &DataModule::patch()
{
    if (!m_patch)
        m_patch = Db::openSqlite(m_paths.patchDb(), Db::OpenMode::ReadOnly);
    return *m_patch;
}

UpgradeResult DataModule::upgrade()
{
    try {
        return upgradeSchema(*m_main, patch());
    } catch (const DbError &e) {
        UpgradeResult r;
        r.ok = false;
        r.error = e.message();
        return r;
    }
}

namespace {

// Creates the server database `s` names when the server does not have it; false when it is there already or
// the maintenance database cannot be reached (the caller then reports its own failure).
bool createServerDatabase(const PgSettings &s)
{
    PgSettings maintenance = s;
    maintenance.database = QStringLiteral("postgres");
    std::unique_ptr<Db> db;
    try {
        db = Db::openPostgres(maintenance);
    } catch (const DbError &) {
        return false;
    }
    if (db->scalar(QStringLiteral("select count(*) from pg_database where datname=:名称"),
              { { QStringLiteral("名称"), s.database } })
            .toLongLong()
        > 0)
        return false;
    // A name cannot be bound: it goes in as a quoted identifier, its quotes doubled.
    QString quoted = s.database;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    db->execRaw(QStringLiteral("create database \"%1\"").arg(quoted));
    return true;
}

} // namespace

CreateReport createDatabases(const AppPaths &paths)
{
    CreateReport r;
    QString error;
    if (!paths.ensureExists(&error)) {
        r.error = error;
        return r;
    }
    ConnectionSettings settings;
    if (!ConnectionSettings::read(paths.kfIni(), &settings, &error)) {
        r.error = error;
        return r;
    }
    try {
        bool created = false;
        openWithSchema(paths.localDb(), DbRole::Local, &created);
        if (created)
            r.created.append(paths.localDb());
        openWithSchema(paths.patchDb(), DbRole::Patch, &created);
        if (created)
            r.created.append(paths.patchDb());
        if (settings.isNetwork()) {
            std::unique_ptr<Db> main;
            const PgSettings pg = settings.pgSettings();
            try {
                main = Db::openPostgres(pg);
            } catch (const DbError &) {
                // The database itself may be what is missing: made from the server's maintenance database with
                // the same account, then opened again. Any other failure is the first one, as it was.
                if (!createServerDatabase(pg))
                    throw;
                r.created.append(QStringLiteral("数据库 %1").arg(pg.database));
                main = Db::openPostgres(pg);
            }
            if (!schema::missingTables(*main, DbRole::Main).isEmpty()) {
                schema::create(*main, DbRole::Main);
                r.created.append(main->description());
            }
            // Made here with the account that may: the workstations' own role only uses them. (The settings
            // tool makes the shared calls' table the same way.)
            schema::ensureOrderNotifications(*main);
        } else {
            openWithSchema(paths.mainDb(), DbRole::Main, &created);
            if (created)
                r.created.append(paths.mainDb());
        }
    } catch (const DbError &e) {
        r.error = e.message();
    }
    return r;
}

std::unique_ptr<Db> DataModule::openMainAgain() const
{
    if (m_settings.isNetwork())
        return Db::openPostgres(m_settings.pgSettings());
    return Db::openSqlite(m_paths.mainDb(), Db::OpenMode::ReadWrite);
}

} // namespace verdalo
