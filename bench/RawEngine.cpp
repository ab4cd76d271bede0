/*
 * Runs SQL straight through the SQLite and libpq C interfaces, with the same statement texts and
 * named values the program's own layer takes. RawEngine::open picks one engine per call, and each
 * engine holds one connection. Every call first turns the named statement into a positional one
 * with toPositional, and valuesFor lines up the values in placeholder order. SQLite caches the
 * parsed form per SQL text, while PostgreSQL prepares each text once on the server, except in
 * batch, which sends unnamed statements. Every value read is added into m_sink, and batch runs its
 * statements in one transaction, returning each one's first value.
 */
#include "RawEngine.h"

#include "core/DbError.h"

#include <QHash>
#include <QList>

#include <libpq-fe.h>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace verdalo::bench {
namespace {

// Walks p.names in placeholder order, so the nth value binds to the nth placeholder; a name absent
// from params throws before anything reaches the database.
QVariantList valuesFor(const PositionalSql &p, const Params &params)
{
    QVariantList values;
    for (const QString &name : p.names) {
        const QVariant *v = params.find(name);
        if (!v)
            throw DbError(QStringLiteral("missing value :%1").arg(name));
        values.append(*v);
    }
    return values;
}

class SqliteEngine final : public RawEngine
{
public:
    explicit SqliteEngine(const QString &path)
    {
        // Opens read-write without SQLITE_OPEN_CREATE, so a missing file fails here instead of
        // yielding an empty database.
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw DbError(QString::fromUtf8(sqlite3_errmsg(m_db)));
        // Lets a connection wait up to 10 s for another connection's write lock instead of failing
        // at once with SQLITE_BUSY, as the concurrent workstations each write through a connection
        // of their own.
        sqlite3_busy_timeout(m_db, 10000);
        // The program's pragmas (Db::configureSqlite).
        exec(QStringLiteral("pragma journal_mode=wal"));
        exec(QStringLiteral("pragma synchronous=full"));
        exec(QStringLiteral("pragma foreign_keys=off"));
    }
    ~SqliteEngine() override { sqlite3_close_v2(m_db); }

    long long query(const QString &sql, const Params &params = {}) override
    {
        long long rows = 0;
        // Integers and floats add their value, text and blobs their byte count plus one when text
        // is present, and NULLs nothing, so every column is actually fetched.
        run(sql, params, [&](sqlite3_stmt *st) {
            const int n = sqlite3_column_count(st);
            for (int c = 0; c < n; ++c) {
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER:
                    m_sink += sqlite3_column_int64(st, c);
                    break;
                case SQLITE_FLOAT:
                    m_sink += static_cast<long long>(sqlite3_column_double(st, c));
                    break;
                case SQLITE_TEXT:
                case SQLITE_BLOB:
                    m_sink += sqlite3_column_bytes(st, c);
                    m_sink += sqlite3_column_text(st, c) != nullptr;
                    break;
                default:
                    break;
                }
            }
            ++rows;
        });
        return rows;
    }

    QString scalar(const QString &sql, const Params &params = {}) override
    {
        QString out;
        bool first = true;
        // Keeps only the first row's first column but still steps through every row; with no rows
        // or no columns it returns an empty QString.
        run(sql, params, [&](sqlite3_stmt *st) {
            if (first && sqlite3_column_count(st) > 0)
                out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
            first = false;
        });
        return out;
    }

    void exec(const QString &sql, const Params &params = {}) override
    {
        run(sql, params, [](sqlite3_stmt *) {});
    }
    // "begin immediate" takes the write lock at the start, so a batch waits under the busy timeout
    // before its first statement rather than failing partway through.
    void begin() override { exec(QStringLiteral("begin immediate")); }
    void commit() override { exec(QStringLiteral("commit")); }
    void rollback() override { exec(QStringLiteral("rollback")); }
    // Each statement goes through scalar inside one transaction; any exception rolls the whole
    // batch back and is rethrown, so either all statements are kept or none. Three statements give
    // three entries in firsts.
    std::vector<QString> batch(const std::vector<std::pair<QString, Params>> &statements) override
    {
        std::vector<QString> firsts;
        begin();
        try {
            for (const auto &[sql, params] : statements)
                firsts.push_back(scalar(sql, params));
            commit();
        } catch (...) {
            rollback();
            throw;
        }
        return firsts;
    }

private:
    template<typename F> void run(const QString &sql, const Params &params, F &&onRow)
    {
        // The parse is cached, but the sqlite3_stmt is prepared and finalized anew on each call.
        const PositionalSql &p = positional(sql);
        const QVariantList values = valuesFor(p, params);
        const QByteArray text = p.sql.toUtf8();
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(m_db, text.constData(), static_cast<int>(text.size()), &st, nullptr) != SQLITE_OK)
            throw DbError(QString::fromUtf8(sqlite3_errmsg(m_db)), sql);
        // SQLITE_STATIC means SQLite does not copy bound text, so the UTF-8 bytes live in keep
        // until the statement is finalized below.
        std::vector<QByteArray> keep;
        keep.reserve(static_cast<size_t>(values.size()));
        for (qsizetype i = 0; i < values.size(); ++i) {
            const QVariant &v = values[i];
            const int at = static_cast<int>(i + 1);
            // Bool binds as 0 or 1, Int and LongLong as int64, Double as double; any other type
            // binds NULL when null and otherwise its toString text.
            switch (v.typeId()) {
            case QMetaType::Bool:
                sqlite3_bind_int(st, at, v.toBool() ? 1 : 0);
                break;
            case QMetaType::Int:
            case QMetaType::LongLong:
                sqlite3_bind_int64(st, at, v.toLongLong());
                break;
            case QMetaType::Double:
                sqlite3_bind_double(st, at, v.toDouble());
                break;
            default:
                if (v.isNull()) {
                    sqlite3_bind_null(st, at);
                } else {
                    keep.push_back(v.toString().toUtf8());
                    sqlite3_bind_text(
                        st, at, keep.back().constData(), static_cast<int>(keep.back().size()), SQLITE_STATIC);
                }
            }
        }
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            onRow(st);
        // Finalized before the check, so the statement is freed on both the success and the error
        // path.
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            throw DbError(QString::fromUtf8(sqlite3_errmsg(m_db)), sql);
    }

    const PositionalSql &positional(const QString &sql)
    {
        // QHash::insert returns the new element's iterator; the reference returned stays valid
        // until the next insert, and run finishes with it before calling positional again.
        auto it = m_parsed.constFind(sql);
        if (it == m_parsed.constEnd())
            it = m_parsed.insert(sql, toPositional(sql));
        return *it;
    }

    sqlite3 *m_db = nullptr;
    QHash<QString, PositionalSql> m_parsed;
    // Only accumulates what query and batch read.
    long long m_sink = 0;
};

class PgEngine final : public RawEngine
{
public:
    explicit PgEngine(const QString &conninfo)
    {
        m_conn = PQconnectdb(conninfo.toUtf8().constData());
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw DbError(QString::fromUtf8(PQerrorMessage(m_conn)));
        // Keeps notice-level server messages from being sent to this client.
        exec(QStringLiteral("set client_min_messages to warning"));
    }
    ~PgEngine() override { PQfinish(m_conn); }

    long long query(const QString &sql, const Params &params = {}) override
    {
        PGresult *r = run(sql, params);
        const int rows = PQntuples(r);
        const int cols = PQnfields(r);
        for (int i = 0; i < rows; ++i) {
            for (int c = 0; c < cols; ++c) {
                if (!PQgetisnull(r, i, c))
                    m_sink += PQgetlength(r, i, c) + (PQgetvalue(r, i, c)[0] != 0);
            }
        }
        PQclear(r);
        return rows;
    }

    QString scalar(const QString &sql, const Params &params = {}) override
    {
        PGresult *r = run(sql, params);
        const QString out = PQntuples(r) > 0 && PQnfields(r) > 0 ? QString::fromUtf8(PQgetvalue(r, 0, 0)) : QString();
        PQclear(r);
        return out;
    }

    void exec(const QString &sql, const Params &params = {}) override { PQclear(run(sql, params)); }
    void begin() override { exec(QStringLiteral("begin")); }
    void commit() override { exec(QStringLiteral("commit")); }
    void rollback() override { exec(QStringLiteral("rollback")); }
    // In pipeline mode it queues begin, every statement and commit, then one sync, so the whole
    // batch costs one round trip.
    std::vector<QString> batch(const std::vector<std::pair<QString, Params>> &statements) override
    {
        // As the program's batch sends them: unnamed statements, values as text, one sync at the end.
        std::vector<std::vector<QByteArray>> texts(statements.size());
        std::vector<std::vector<const char *>> pointers(statements.size());
        std::vector<QByteArray> sqls;
        PQenterPipelineMode(m_conn);
        PQsendQueryParams(m_conn, "begin", 0, nullptr, nullptr, nullptr, nullptr, 0);
        for (size_t i = 0; i < statements.size(); ++i) {
            // Parsed anew on each batch with no server-side prepare.
            const PositionalSql p = toPositional(statements[i].first);
            const QVariantList values = valuesFor(p, statements[i].second);
            for (const QVariant &v : values)
                texts[i].push_back(v.isNull()           ? QByteArray()
                        : v.typeId() == QMetaType::Bool ? QByteArray(v.toBool() ? "true" : "false")
                                                        : v.toString().toUtf8());
            for (qsizetype k = 0; k < values.size(); ++k)
                pointers[i].push_back(values[k].isNull() ? nullptr : texts[i][static_cast<size_t>(k)].constData());
            sqls.push_back(numbered(p.sql).toUtf8());
            PQsendQueryParams(m_conn, sqls.back().constData(), static_cast<int>(pointers[i].size()), nullptr,
                pointers[i].data(), nullptr, nullptr, 0);
        }
        PQsendQueryParams(m_conn, "commit", 0, nullptr, nullptr, nullptr, nullptr, 0);
        PQpipelineSync(m_conn);
        std::vector<QString> firsts;
        QString failure;
        // Results come back in send order: index 0 is begin, 1 to N the statements, N+1 commit;
        // with 12 statements that is 14 results and 12 entries in firsts. After an error, later
        // queries come back aborted, and only the first error message is kept.
        for (size_t i = 0; i < statements.size() + 2; ++i) {
            PGresult *r = PQgetResult(m_conn);
            const ExecStatusType s = PQresultStatus(r);
            if (s == PGRES_FATAL_ERROR && failure.isEmpty())
                failure = QString::fromUtf8(PQresultErrorMessage(r));
            if (i > 0 && i <= statements.size()) {
                const int rows = PQntuples(r);
                const int cols = PQnfields(r);
                for (int row = 0; row < rows; ++row)
                    for (int c = 0; c < cols; ++c)
                        if (!PQgetisnull(r, row, c))
                            m_sink += PQgetlength(r, row, c) + (PQgetvalue(r, row, c)[0] != 0);
                firsts.push_back(rows > 0 && cols > 0 ? QString::fromUtf8(PQgetvalue(r, 0, 0)) : QString());
            }
            PQclear(r);
            // Each query's results end with a null from PQgetResult, which must be read before the
            // next query's results appear.
            while (PGresult *more = PQgetResult(m_conn))
                PQclear(more);
        }
        // The sync's own result has to be read before pipeline mode can be left.
        PQclear(PQgetResult(m_conn)); // the sync
        PQexitPipelineMode(m_conn);
        if (!failure.isEmpty()) {
            // A failed pipeline can leave the session inside an aborted transaction; rolling back
            // returns it to idle before the first error is thrown.
            if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
                PQclear(PQexec(m_conn, "rollback"));
            throw DbError(failure);
        }
        return firsts;
    }

private:
    // Server-side statement name and the parameter names in placeholder order.
    struct Prepared
    {
        std::string name;
        QStringList names;
    };

    // "?" to "$n" outside quotes, as the driver sends the statement to the server.
    static QString numbered(const QString &sql)
    {
        // Every single quote flips quoted, so an escaped '' flips twice and stays inside the
        // literal. Example: "a=? and b='?' and c=?" becomes "a=$1 and b='?' and c=$2".
        QString out;
        int n = 0;
        bool quoted = false;
        for (const QChar ch : sql) {
            if (ch == QLatin1Char('\''))
                quoted = !quoted;
            if (ch == QLatin1Char('?') && !quoted)
                out += QStringLiteral("$%1").arg(++n);
            else
                out += ch;
        }
        return out;
    }

    PGresult *run(const QString &sql, const Params &params)
    {
        auto it = m_prepared.find(sql);
        // Prepared once per SQL text, named raw_1, raw_2 and so on in order of first use; a failed
        // prepare throws and nothing is cached.
        if (it == m_prepared.end()) {
            const PositionalSql p = toPositional(sql);
            Prepared prep { "raw_" + std::to_string(m_prepared.size() + 1), p.names };
            PGresult *r = PQprepare(m_conn, prep.name.c_str(), numbered(p.sql).toUtf8().constData(), 0, nullptr);
            check(r, sql);
            PQclear(r);
            it = m_prepared.insert(sql, prep);
        }
        // valuesFor needs only the names, so the SQL text is left empty.
        PositionalSql p { QString(), it->names };
        const QVariantList values = valuesFor(p, params);
        std::vector<QByteArray> texts;
        std::vector<const char *> pointers;
        texts.reserve(static_cast<size_t>(values.size()));
        for (const QVariant &v : values) {
            if (v.isNull()) {
                texts.emplace_back();
                pointers.push_back(nullptr);
                continue;
            }
            texts.push_back(
                v.typeId() == QMetaType::Bool ? QByteArray(v.toBool() ? "true" : "false") : v.toString().toUtf8());
            pointers.push_back(texts.back().constData());
        }
        PGresult *r = PQexecPrepared(
            m_conn, it->name.c_str(), static_cast<int>(pointers.size()), pointers.data(), nullptr, nullptr, 0);
        check(r, sql);
        return r;
    }

    // Any status other than COMMAND_OK or TUPLES_OK frees the result and throws with the server's
    // message and the statement's SQL.
    void check(PGresult *r, const QString &sql)
    {
        const ExecStatusType s = PQresultStatus(r);
        if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) {
            const QString message = QString::fromUtf8(PQresultErrorMessage(r));
            PQclear(r);
            throw DbError(message, sql);
        }
    }

    PGconn *m_conn = nullptr;
    QHash<QString, Prepared> m_prepared;
    long long m_sink = 0;
};

} // namespace

std::unique_ptr<RawEngine> RawEngine::open(const QString &pg, const QString &sqlitePath)
{
    // An empty connection string selects SQLite at sqlitePath; any other string connects to
    // PostgreSQL.
    if (pg.isEmpty())
        return std::make_unique<SqliteEngine>(sqlitePath);
    return std::make_unique<PgEngine>(pg);
}

} // namespace verdalo::bench
