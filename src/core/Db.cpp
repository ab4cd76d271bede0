/*
 * Wraps a Qt SQL connection that is either a PostgreSQL server or an SQLite file. Named parameters
 * are turned into positional ones once per statement text and bound in order; on PostgreSQL the
 * prepared queries are kept in a per-connection cache and lent out through Lease objects, which
 * keep a cached query busy until its result has been read. The query methods go through resilient
 * and try the backend's fast paths before falling back to run. Transactions nest through
 * savepoints, and on PostgreSQL the outermost begin is held back until a statement needs it.
 * Failures become DbError values classified by their error code.
 */
#include "core/Db.h"

#include "core/BusinessDate.h"
#include "core/DbInternal.h"

#include <QAtomicInteger>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTime>

#include <algorithm>
#include <cstring>
#include <poll.h>
#include <string>

namespace verdalo {

namespace db_detail {

// One counter serves all threads, so each Db gets its own name in QSqlDatabase's registry:
// verdalo_db_1, verdalo_db_2, and so on.
QString nextConnectionName()
{
    static QAtomicInteger<int> counter = 0;
    return QStringLiteral("verdalo_db_%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

// The database's own message is preferred, then the driver's, then a generic text.
QString errorText(const QSqlError &e)
{
    const QString db = e.databaseText().trimmed();
    if (!db.isEmpty())
        return db;
    const QString text = e.text().trimmed();
    return text.isEmpty() ? QStringLiteral("数据库操作失败") : text;
}

// A failure as the program handles it: by the server's error code (or the engine's result code) and whether the
// connection is still there, with what it means for the shop before the database's own text.
DbError classified(const QString &text, const QString &sql, const QString &state, bool connectionBad)
{
    using K = DbError::Kind;
    // A broken connection is classified as ConnectionLost whatever the code. Otherwise the codes
    // listed decide; SQLite's "19" counts as Duplicate only when the text mentions UNIQUE. Only
    // ConnectionLost and LockTimeout get an explanatory line added before the database's text.
    K kind = K::Other;
    if (connectionBad || state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P")))
        kind = K::ConnectionLost;
    else if (state == QLatin1String("40P01") || state == QLatin1String("40001"))
        kind = K::Conflict;
    else if (state == QLatin1String("55P03") || state == QLatin1String("5") || state == QLatin1String("6")
        || state == QLatin1String("517"))
        kind = K::LockTimeout;
    else if (state == QLatin1String("23505") || state == QLatin1String("2067") || state == QLatin1String("1555")
        || (state == QLatin1String("19") && text.contains(QLatin1String("UNIQUE"))))
        kind = K::Duplicate;
    QString message = text;
    if (kind == K::ConnectionLost)
        message = QStringLiteral("与数据库服务器的连接已中断（网络或服务器故障），请检查后重试。\n") + text;
    else if (kind == K::LockTimeout)
        message = QStringLiteral("要修改的数据正被其他工作站占用，等待超时，请稍后重试。\n") + text;
    return DbError(message, sql, kind, state);
}

// Parsing a statement's placeholders once is enough; the program runs the same few hundred statements.
const PositionalSql &positional(const QString &sql)
{
    // The cache is per thread, so it needs no lock. Past 4096 entries it is emptied all at once
    // rather than trimmed.
    static thread_local QHash<QString, PositionalSql> cache;
    auto it = cache.constFind(sql);
    if (it != cache.constEnd())
        return *it;
    if (cache.size() > 4096)
        cache.clear();
    return *cache.insert(sql, toPositional(sql));
}

// Dates and times are turned into the same text the database writes, so values read back compare
// equal to values stored. A null date becomes an invalid QVariant.
QVariant normalised(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QDate:
        return v.isNull() ? QVariant() : QVariant(dateText(v.toDate()));
    case QMetaType::QDateTime:
        return v.isNull() ? QVariant() : QVariant(dateTimeText(v.toDateTime()));
    case QMetaType::QTime:
        return v.isNull() ? QVariant() : QVariant(timeText(v.toTime()));
    default:
        return v;
    }
}

// The server's text columns cannot hold a NUL character: a text with one is refused before it is sent, as bad
// input, instead of failing as an encoding error half way through a save.
void refuseNul(const QVariant &v, const QString &sql)
{
    if (v.typeId() == QMetaType::QString && v.toString().contains(QChar(u'\0')))
        throw InputRefused(QStringLiteral("输入的文字中含有空字符（\\0），无法保存，请删去后重试。"), sql);
}

thread_local bool lastStatementSilent = false;

// Matches statements that start with select, begin, set or show, ignoring case and leading space;
// the \b makes "selected" fail.
bool repeatable(const QString &sql)
{
    static const QRegularExpression reads(
        QStringLiteral("^\\s*(select|begin|set|show)\\b"), QRegularExpression::CaseInsensitiveOption);
    return reads.match(sql).hasMatch();
}

} // namespace db_detail

using namespace db_detail;

namespace {

Row makeRow(const std::shared_ptr<const QStringList> &columns, const QSqlQuery &q)
{
    QVariantList values;
    values.reserve(columns->size());
    for (qsizetype i = 0; i < columns->size(); ++i)
        values.append(normalised(q.value(static_cast<int>(i))));
    return Row(columns, std::move(values));
}

// All Rows of one result share this one list of column names through the shared pointer.
std::shared_ptr<const QStringList> recordColumns(const QSqlQuery &q)
{
    const QSqlRecord rec = q.record();
    QStringList names;
    names.reserve(rec.count());
    for (int i = 0; i < rec.count(); ++i)
        names.append(rec.fieldName(i));
    return std::make_shared<const QStringList>(std::move(names));
}

} // namespace

// Reads space-separated key=value pairs. A part with no '=' or a leading '=' is skipped, unknown
// keys are ignored, and a port that is not a number becomes 0.
PgSettings PgSettings::fromConnectionString(const QString &text)
{
    PgSettings s;
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = part.left(eq).trimmed();
        const QString value = part.mid(eq + 1).trimmed();
        if (key == QLatin1String("host") || key == QLatin1String("hostaddr"))
            s.host = value;
        else if (key == QLatin1String("port"))
            s.port = value.toInt();
        else if (key == QLatin1String("user"))
            s.user = value;
        else if (key == QLatin1String("password"))
            s.password = value;
        else if (key == QLatin1String("dbname"))
            s.database = value;
        else if (key == QLatin1String("sslmode"))
            s.sslMode = value;
        else if (key == QLatin1String("sslrootcert"))
            s.sslRootCert = value;
    }
    return s;
}

// An empty mode counts as known, along with the three named ones.
bool PgSettings::isKnownSslMode(const QString &mode)
{
    return mode.isEmpty() || mode == QLatin1String("disable") || mode == QLatin1String("require")
        || mode == QLatin1String("verify-full");
}

// "dbhost:6000" gives host "dbhost" and port 6000. "dbhost", "dbhost:abc" or ":6000" (colon at
// position 0) keep the whole text as the host, with port 5432.
void PgSettings::setServer(const QString &server)
{
    const QString t = server.trimmed();
    const qsizetype colon = t.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const int p = colon > 0 ? t.mid(colon + 1).toInt(&ok) : 0;
    if (colon > 0 && ok && p > 0) {
        host = t.left(colon);
        port = p;
    } else {
        host = t;
        port = 5432;
    }
}

DbError Db::failure(const QSqlError &error, const QString &sql)
{
    return classified(errorText(error), sql, error.nativeErrorCode(), connectionBroken());
}

// Only PostgreSQL is checked. A closed database or a missing handle counts as broken.
bool Db::connectionBroken() const
{
    if (!isPostgres())
        return false;
    PGconn *conn = m_db.isOpen() ? pgConnection(m_db) : nullptr;
    return !conn || PQstatus(conn) != CONNECTION_OK;
}

Db::Db(QSqlDatabase db, Backend backend, QString description)
    : m_name(db.connectionName())
    , m_db(std::move(db))
    , m_dialect(backend)
    , m_description(std::move(description))
{ }

// An open transaction is rolled back first. m_db is reset before removeDatabase so that no
// QSqlDatabase handle still refers to the connection being removed.
Db::~Db()
{
    if (m_txDepth > 0)
        rollbackTransaction();
    pgPrepared().remove(m_name); // the server drops them with the connection
    dropCache();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

Db::Lease::Lease(Cached *cached, std::unique_ptr<QSqlQuery> own)
    : m_cached(cached)
    , m_own(std::move(own))
{ }

Db::Lease::Lease(Lease &&other) noexcept
    : m_cached(std::exchange(other.m_cached, nullptr))
    , m_own(std::move(other.m_own))
{ }

// Finishing and clearing busy frees a cached query for the next run of the same text; an owned
// query is finished and then destroyed with the lease.
Db::Lease::~Lease()
{
    if (m_cached) {
        m_cached->query.finish();
        m_cached->busy = false;
    } else if (m_own) {
        m_own->finish();
    }
}

QSqlQuery &Db::Lease::query()
{
    return m_cached ? m_cached->query : *m_own;
}

// Busy entries are only marked stale here; run erases them once they are free.
void Db::dropCache()
{
    if (isPostgres())
        forgetPrepared(m_db, m_name, true);
    // A statement whose result is being read stays until its reader is done.
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (it->second->busy) {
            it->second->stale = true;
            ++it;
        } else {
            it = m_cache.erase(it);
        }
    }
}

// A statement with no named parameters runs directly and is never cached. A missing parameter
// raises a DbError that names it, before anything is sent. buffered decides whether the query is
// forward-only.
Db::Lease Db::run(const QString &sql, const Params &params, bool buffered)
{
    const PositionalSql &p = positional(sql);
    if (p.names.isEmpty()) {
        auto q = std::make_unique<QSqlQuery>(m_db);
        q->setForwardOnly(!buffered);
        if (!q->exec(sql))
            throw failure(q->lastError(), sql);
        // A change of the schema: kept statements are prepared again.
        static const QRegularExpression ddl(
            QStringLiteral("^\\s*(alter|create|drop|truncate)\\b"), QRegularExpression::CaseInsensitiveOption);
        if (ddl.match(sql).hasMatch())
            dropCache();
        return Lease(nullptr, std::move(q));
    }
    QVariantList values;
    values.reserve(p.names.size());
    for (const QString &name : p.names) {
        const QVariant *v = params.find(name);
        if (!v)
            throw DbError(QStringLiteral("语句缺少参数 :%1").arg(name), sql);
        if (isPostgres())
            refuseNul(*v, sql);
        values.append(*v);
    }
    const auto prepared = [this, &p, &sql, buffered](QSqlQuery &q) {
        q.setForwardOnly(!buffered);
        if (!q.prepare(p.sql))
            throw failure(q.lastError(), sql);
    };
    const auto execute = [&values, buffered](QSqlQuery &q) {
        q.setForwardOnly(!buffered);
        for (qsizetype i = 0; i < values.size(); ++i)
            q.bindValue(static_cast<int>(i), values[i]);
        return q.exec();
    };
    // The statements of the program repeat: on the server keep them prepared (a prepare costs a round trip
    // there; the file database prepares in microseconds, and its driver cannot follow a kept statement through a
    // change of the table). A statement already being read (a nested call of the same text) gets its own query.
    auto it = m_cache.find(sql);
    // A stale entry that is free is dropped, so a fresh one can be prepared under the same text. A
    // stale entry that is still busy falls through to a query of its own.
    if (it != m_cache.end() && it->second->stale && !it->second->busy) {
        m_cache.erase(it);
        it = m_cache.end();
    }
    // At most 256 statements are kept, and only on PostgreSQL.
    if (it == m_cache.end() && m_cache.size() < 256 && isPostgres()) {
        auto cached = std::make_unique<Cached>();
        cached->query = QSqlQuery(m_db);
        prepared(cached->query);
        it = m_cache.emplace(sql, std::move(cached)).first;
    }
    if (it != m_cache.end() && !it->second->busy && !it->second->stale) {
        Cached *c = it->second.get();
        c->busy = true;
        Lease lease(c, nullptr);
        // On success the lease keeps the entry busy until the caller destroys it.
        if (execute(c->query))
            return lease;
        const QString text = errorText(c->query.lastError());
        // The table behind a kept statement changed (another workstation altered it): the kept statement goes
        // and this run prepares its own.
        c->stale = true;
        // Only a "cached plan" error is retried, once, with a freshly prepared query; every other
        // error is thrown. The entry is stale either way, so a later call prepares it again.
        if (!text.contains(QLatin1String("cached plan")))
            throw failure(c->query.lastError(), sql);
    }
    auto q = std::make_unique<QSqlQuery>(m_db);
    prepared(*q);
    if (!execute(*q))
        throw failure(q->lastError(), sql);
    return Lease(nullptr, std::move(q));
}

// -1 means there is nothing to watch: not PostgreSQL, no positive limit, or a closed connection.
int Db::watchedSocket() const
{
    if (!isPostgres() || m_statementLimit.count() <= 0 || !m_db.isOpen())
        return -1;
    PGconn *conn = pgConnection(m_db);
    return conn ? PQsocket(conn) : -1;
}

void Db::setStatementLimit(std::chrono::milliseconds limit)
{
    m_statementLimit = limit;
}

// With a 5000 ms limit, the outer LongWork sets the server timeout to 0 and stores 0. A nested
// LongWork then sees 0 and does nothing, and the outer destructor restores 5000 and resets the
// timeout.
Db::LongWork::LongWork(Db &db)
    : m_db(db)
    , m_limit(db.m_statementLimit)
{
    // Inside other long work the limits are lifted already, and stay so until that ends.
    if (!m_db.isPostgres() || m_limit.count() == 0)
        return;
    m_db.exec(QStringLiteral("set statement_timeout = 0"));
    m_db.m_statementLimit = std::chrono::milliseconds(0);
}

Db::LongWork::~LongWork()
{
    if (!m_db.isPostgres() || m_limit.count() == 0)
        return;
    m_db.m_statementLimit = m_limit;
    try {
        m_db.exec(QStringLiteral("reset statement_timeout"));
    } catch (const DbError &) {
        // A connection lost meanwhile starts again with the limit of its options.
    }
}

int Db::exec(const QString &sql, const Params &params)
{
    return resilient(sql, [&] {
        if (isPostgres()) {
            // The PostgreSQL fast path returns a count only when it handled the statement itself;
            // otherwise the statement goes through run.
            if (const std::optional<int> changed = pgExec(m_db, m_name, sql, params))
                return *changed;
        }
        Lease lease = run(sql, params);
        return lease.query().numRowsAffected();
    });
}

// Bypasses resilient and parameter handling, and counts one statement and one round trip. A
// pending begin is sent first so the SQL runs inside the open transaction, and the cache is
// dropped because arbitrary SQL may change the schema.
int Db::execRaw(const QString &sql)
{
    sendPendingBegin();
    ++m_traffic.statements;
    ++m_traffic.roundTrips;
    dropCache();
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.exec(sql))
        throw failure(q.lastError(), sql);
    return q.numRowsAffected();
}

Rows Db::rows(const QString &sql, const Params &params)
{
    return resilient(sql, [&] {
        if (std::optional<Rows> fast = isPostgres() ? pgRows(m_db, m_name, sql, params) : sqliteRows(sql, params))
            return std::move(*fast);
        Lease lease = run(sql, params);
        QSqlQuery &q = lease.query();
        Rows out;
        // A statement that returns no result set gives an empty list.
        if (!q.isSelect())
            return out;
        const auto columns = recordColumns(q);
        while (q.next())
            out.push_back(makeRow(columns, q));
        return out;
    });
}

void Db::each(const QString &sql, const Params &params, const std::function<void(const Row &)> &fn)
{
    // Buffered: the callback may run statements of its own on this connection. Once the callback has seen a
    // row, a failure is never answered by reading the rows again.
    Lease lease = resilient(sql, [&] { return run(sql, params, isPostgres()); });
    QSqlQuery &q = lease.query();
    if (!q.isSelect())
        return;
    const auto columns = recordColumns(q);
    while (q.next())
        fn(makeRow(columns, q));
}

std::optional<Row> Db::first(const QString &sql, const Params &params)
{
    return resilient(sql, [&]() -> std::optional<Row> {
        if (isPostgres()) {
            if (std::optional<Rows> fast = pgRows(m_db, m_name, sql, params))
                return fast->empty() ? std::nullopt : std::optional<Row>(std::move(fast->front()));
        }
        Lease lease = run(sql, params);
        QSqlQuery &q = lease.query();
        if (!q.isSelect() || !q.next())
            return std::nullopt;
        return makeRow(recordColumns(q), q);
    });
}

QVariant Db::scalar(const QString &sql, const Params &params)
{
    return resilient(sql, [&]() -> QVariant {
        if (isPostgres()) {
            if (std::optional<Rows> fast = pgRows(m_db, m_name, sql, params))
                return fast->empty() ? QVariant() : fast->front().value(0);
        }
        Lease lease = run(sql, params);
        QSqlQuery &q = lease.query();
        if (!q.isSelect() || !q.next())
            return {};
        return normalised(q.value(0));
    });
}

QStringList Db::columnsOf(const QString &sql, const Params &params)
{
    return resilient(sql, [&] {
        Lease lease = run(sql, params);
        return *recordColumns(lease.query());
    });
}

bool Db::tableExists(const QString &table)
{
    const QString sql = isPostgres()
        ? QStringLiteral("select count(*) from information_schema.tables "
                         "where table_schema = current_schema() and table_name = :表名")
        : QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = :表名");
    // On PostgreSQL only the current schema is searched.
    return scalar(sql, { { QStringLiteral("表名"), table } }).toLongLong() > 0;
}

QStringList Db::column(const QString &sql, const Params &params)
{
    QStringList out;
    each(sql, params, [&out](const Row &r) { out.append(r.value(0).toString()); });
    return out;
}

QStringList Db::tableNames()
{
    return column(isPostgres()
            ? QStringLiteral("select table_name from information_schema.tables where table_schema = current_schema()")
            : QStringLiteral("select name from sqlite_master where type = 'table'"));
}

QStringList Db::indexNames()
{
    return column(isPostgres() ? QStringLiteral("select indexname from pg_indexes where schemaname = current_schema()")
                               : QStringLiteral("select name from sqlite_master where type = 'index'"));
}

bool Db::columnExists(const QString &table, const QString &column)
{
    const QString sql = isPostgres()
        ? QStringLiteral("select count(*) from information_schema.columns "
                         "where table_schema = current_schema() and table_name = :表名 and column_name = :字段名")
        : QStringLiteral("select count(*) from pragma_table_info(:表名) where name = :字段名");
    return scalar(sql, { { QStringLiteral("表名"), table }, { QStringLiteral("字段名"), column } }).toLongLong() > 0;
}

bool Db::isAlive()
{
    try {
        // Any DbError counts as a dead connection.
        return scalar(QStringLiteral("select 1")).toInt() == 1;
    } catch (const DbError &) {
        return false;
    }
}

bool Db::reconnect(QString *error)
{
    // The server's transaction is gone with the old connection, so the depth and any pending begin
    // are cleared. An SQLite connection is configured again, read-only if its connect options say
    // so.
    ++m_reconnects;
    m_txDepth = 0;
    m_beginPending = false;
    pgPrepared().remove(m_name); // the server drops them with the connection
    dropCache();
    m_db.close();
    if (!m_db.open()) {
        if (error)
            *error = errorText(m_db.lastError());
        return false;
    }
    try {
        if (!isPostgres())
            configureSqlite(m_db.connectOptions().contains(QLatin1String("QSQLITE_OPEN_READONLY")), false);
    } catch (const DbError &e) {
        if (error)
            *error = e.message();
        return false;
    }
    return true;
}

void Db::beginTransaction()
{
    // On PostgreSQL the outermost begin only sets the flag and counts the depth. Otherwise a
    // nested begin makes a savepoint named after the depth before it: the first nested one is
    // verdalo_sp1.
    if (m_txDepth == 0 && isPostgres()) {
        // Sent with the transaction's first statement (or its first batch): a round trip less for every write.
        m_beginPending = true;
        ++m_txDepth;
        return;
    }
    if (m_txDepth == 0)
        exec(m_dialect.beginStatement());
    else
        exec(QStringLiteral("savepoint verdalo_sp%1").arg(m_txDepth));
    ++m_txDepth;
}

void Db::sendPendingBegin()
{
    if (!m_beginPending)
        return;
    m_beginPending = false;
    // Sent as the first statement outside a transaction, so that a connection lost while idle is made again.
    --m_txDepth;
    try {
        exec(m_dialect.beginStatement());
    } catch (...) {
        ++m_txDepth;
        throw;
    }
    ++m_txDepth;
}

void Db::commitTransaction()
{
    if (m_txDepth <= 0)
        return;
    // The depth is zero or less is a no-op. Depth 1 commits. Depth 2 releases verdalo_sp1, the
    // savepoint made when the depth was 1.
    if (m_txDepth == 1 && m_beginPending) {
        // Nothing ran: nothing to commit.
        m_beginPending = false;
        --m_txDepth;
        return;
    }
    if (m_txDepth == 1)
        exec(QStringLiteral("commit"));
    else
        exec(QStringLiteral("release savepoint verdalo_sp%1").arg(m_txDepth - 1));
    --m_txDepth;
}

void Db::rollbackTransaction() noexcept
{
    if (m_txDepth <= 0)
        return;
    // Going from depth 2 to 1 rolls back to verdalo_sp1 and releases it. A begin that was never
    // sent needs nothing from the server. Results are ignored so nothing can throw, and the
    // StatementDeadline bounds the wait on the watched socket.
    --m_txDepth;
    if (m_txDepth == 0 && m_beginPending) {
        m_beginPending = false;
        return;
    }
    ++m_traffic.statements;
    ++m_traffic.roundTrips;
    const StatementDeadline deadline(watchedSocket(), m_statementLimit);
    QSqlQuery q(m_db);
    if (m_txDepth == 0) {
        q.exec(QStringLiteral("rollback"));
    } else {
        q.exec(QStringLiteral("rollback to savepoint verdalo_sp%1").arg(m_txDepth));
        q.exec(QStringLiteral("release savepoint verdalo_sp%1").arg(m_txDepth));
    }
}

// The destructor rolls back unless commit finished; a commit that throws rolls back and marks the
// transaction done, so the destructor does not undo it a second time.
Transaction::Transaction(Db &db)
    : m_db(db)
{
    m_db.beginTransaction();
}

Transaction::~Transaction()
{
    if (!m_done)
        m_db.rollbackTransaction();
}

void Transaction::commit()
{
    if (m_done)
        return;
    try {
        m_db.commitTransaction();
    } catch (...) {
        // A failed commit leaves the transaction open on the server: undo it so the connection stays usable.
        m_db.rollbackTransaction();
        m_done = true;
        throw;
    }
    m_done = true;
}

} // namespace verdalo
