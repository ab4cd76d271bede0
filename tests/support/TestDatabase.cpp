/*
 * Gives each test its own database: a SQLite file in a temporary folder, or a new PostgreSQL
 * database made through the server settings in VERDALO_TEST_PG and dropped in the destructor. When
 * VERDALO_TEST_PG_APP_ROLE names a role, the tables are made and granted with the administrator's
 * settings, and the test's connection then switches to that role. A database that cannot be made
 * leaves the connection null, which available() reports.
 */
#include "support/TestDatabase.h"

#include "data/ApplicationRole.h"
#include "data/Schema.h"

#include <QCoreApplication>

#include <atomic>

namespace verdalo::test {
namespace {

QString uniqueDatabaseName()
{
    // The counter is shared by every caller in the process and the pid tells test processes apart,
    // so the third name made in process 4242 is "vt_4242_3".
    static std::atomic<int> counter { 0 };
    return QStringLiteral("vt_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

bool createServerDatabase(PgSettings *settings)
{
    const auto base = serverSettings();
    if (!base)
        return false;
    try {
        auto admin = Db::openPostgres(*base);
        const QString name = uniqueDatabaseName();
        admin->exec(QStringLiteral("create database %1 template template0 encoding 'UTF8'").arg(name));
        *settings = *base;
        settings->database = name;
        return true;
    } catch (const DbError &e) {
        // A non-fatal failure: the test goes on, and the caller sees false.
        ADD_FAILURE() << "cannot create a test database: " << e.what();
        return false;
    }
}

void dropServerDatabase(const PgSettings &settings)
{
    const auto base = serverSettings();
    if (!base)
        return;
    try {
        auto admin = Db::openPostgres(*base);
        // `with (force)` ends sessions still open on it, so a leftover connection does not keep
        // the database from being dropped.
        admin->exec(QStringLiteral("drop database if exists %1 with (force)").arg(settings.database));
    } catch (const DbError &) { }
}

} // namespace

std::vector<Backend> allBackends()
{
    return { Backend::Sqlite, Backend::Postgres };
}

std::string backendName(const testing::TestParamInfo<Backend> &info)
{
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

std::optional<PgSettings> serverSettings()
{
    const QString conn = qEnvironmentVariable("VERDALO_TEST_PG");
    if (conn.isEmpty())
        return std::nullopt;
    // Empty or unset gives nullopt, and the server cases then skip or fail through
    // VERDALO_REQUIRE_BACKEND.
    return PgSettings::fromConnectionString(conn);
}

TestDatabase::TestDatabase(Backend backend)
    : m_backend(backend)
{
    if (backend == Backend::Sqlite) {
        m_path = m_dir.filePath(QStringLiteral("test.db"));
        m_db = Db::openSqlite(m_path, Db::OpenMode::CreateIfMissing);
        return;
    }
    if (!createServerDatabase(&m_settings))
        return;
    // VERDALO_TEST_PG_APP_ROLE names a role (made beforehand, with the password "verdalo"): the tables are made
    // with the administrator's connection and the test runs as the role, as a network workstation does.
    const QString role = qEnvironmentVariable("VERDALO_TEST_PG_APP_ROLE");
    if (!role.isEmpty()) {
        try {
            auto admin = Db::openPostgres(m_settings);
            // Some tests keep a workstation's own tables in the same database.
            for (DbRole r : { DbRole::Main, DbRole::Local, DbRole::Patch })
                schema::create(*admin, r);
            approle::grant(*admin, role);
        } catch (const DbError &e) {
            ADD_FAILURE() << "cannot prepare the database for " << role.toStdString() << ": " << e.what();
            return;
        }
        // Set only in the role case; administrator() tells the two cases apart by whether its
        // database name is empty.
        m_adminSettings = m_settings;
        m_settings.user = role;
        m_settings.password = QStringLiteral("verdalo");
    }
    m_db = Db::openPostgres(m_settings);
}

TestDatabase::~TestDatabase()
{
    // Both connections close before the drop.
    m_admin.reset();
    m_db.reset();
    if (m_backend == Backend::Postgres && !m_settings.database.isEmpty())
        dropServerDatabase(m_settings);
}

std::unique_ptr<Db> TestDatabase::openAnother() const
{
    if (m_backend == Backend::Sqlite)
        return Db::openSqlite(m_path, Db::OpenMode::ReadWrite);
    return Db::openPostgres(m_settings);
}

Db &TestDatabase::administrator()
{
    if (m_adminSettings.database.isEmpty())
        return *m_db;
    // Opened on first use.
    if (!m_admin)
        m_admin = Db::openPostgres(m_adminSettings);
    return *m_admin;
}

ServerDatabase::ServerDatabase()
{
    m_ok = createServerDatabase(&m_settings);
}

ServerDatabase::~ServerDatabase()
{
    if (m_ok)
        dropServerDatabase(m_settings);
}

} // namespace verdalo::test
