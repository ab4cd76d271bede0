#pragma once

#include "core/DbError.h"
#include "core/Dialect.h"
#include "core/Rows.h"
#include "core/SqlParams.h"

#include <QSqlDatabase>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace verdalo {

// Where the network edition's database server is.
struct PgSettings
{
    QString host = QStringLiteral("127.0.0.1");
    int port = 5432;
    QString user;
    QString password;
    QString database;
    // Encryption of the connection: empty (the client library's default, as before these settings existed),
    // "disable", "require" (encrypted, the server's certificate not checked) or "verify-full" (the certificate
    // must be signed by the CA in `sslRootCert` and name the host connected to).
    QString sslMode;
    QString sslRootCert;

    static bool isKnownSslMode(const QString &mode);

    // "host=127.0.0.1 port=5433 user=postgres dbname=x password=y" (libpq's key=value form).
    static PgSettings fromConnectionString(const QString &text);
    // "host" or "host:port", as kf.ini's 服务器 holds it.
    void setServer(const QString &server);
};

// One database connection. All statements of the program go through here: every value is bound, never
// spliced into the statement text. Errors are thrown as DbError carrying the database's own text.
class Db
{
public:
    enum class OpenMode {
        ReadWrite, // the file must exist
        CreateIfMissing, // a missing file is created empty
        ReadOnly // the file must exist; nothing is written
    };

    // `wal`: write-ahead logging, for files that several connections write at once.
    static std::unique_ptr<Db> openSqlite(const QString &path, OpenMode mode, bool wal = true);
    static std::unique_ptr<Db> openPostgres(const PgSettings &settings);

    ~Db();
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;

    Backend backend() const { return m_dialect.backend(); }
    bool isPostgres() const { return m_dialect.isPostgres(); }
    const Dialect &dialect() const { return m_dialect; }
    // The file path or the server's database, for messages.
    QString description() const { return m_description; }

    // Runs a statement; returns the number of rows it changed (-1 when the driver does not know).
    int exec(const QString &sql, const Params &params = {});
    // Runs a statement exactly as written, placeholders and all (the patch statements of a release).
    int execRaw(const QString &sql);
    Rows rows(const QString &sql, const Params &params = {});
    std::optional<Row> first(const QString &sql, const Params &params = {});
    // First column of the first row; a null QVariant when there is no row.
    QVariant scalar(const QString &sql, const Params &params = {});
    // Calls `fn` for each row without keeping them all.
    void each(const QString &sql, const Params &params, const std::function<void(const Row &)> &fn);
    // The first column of every row as text (name lists for the windows' choices).
    QStringList column(const QString &sql, const Params &params = {});

    // The column names a statement returns, even when it returns no row.
    QStringList columnsOf(const QString &sql, const Params &params = {});
    bool tableExists(const QString &table);
    // Names of the tables of this database (the current schema on the server).
    QStringList tableNames();
    // Names of the indexes of this database (the current schema on the server).
    QStringList indexNames();
    bool columnExists(const QString &table, const QString &column);

    // "select 1" on the connection; false when the server is gone.
    bool isAlive();
    // Closes and opens the connection again; false with the reason when that fails.
    bool reconnect(QString *error = nullptr);

    int transactionDepth() const { return m_txDepth; }

    // The longest one statement waits for the server's answer before the connection is given up as lost (network
    // edition; zero: no limit).
    void setStatementLimit(std::chrono::milliseconds limit);
    std::chrono::milliseconds statementLimit() const { return m_statementLimit; }

    // Lifts this connection's time limits while long work runs (schema changes and fills over years of orders,
    // initialisation); they are back when it ends.
    class LongWork
    {
    public:
        explicit LongWork(Db &db);
        ~LongWork();
        LongWork(const LongWork &) = delete;
        LongWork &operator=(const LongWork &) = delete;

    private:
        Db &m_db;
        std::chrono::milliseconds m_limit;
    };
    // The server's connection is known to be gone (the client library saw it fail); never for the file database.
    bool connectionBroken() const;

    // Server only: listens on `channel` on this connection (false on the file). A connection made again no
    // longer listens: reconnects() tells.
    bool listen(const QString &channel);
    // Waits at most `timeout` for a notification on a channel this connection listens on, or until `wakeFd`
    // (when not -1) can be read; returns how many notifications came (0: the time passed, or woken), and appends
    // them to `received` when given. A lost connection throws DbError of kind ConnectionLost.
    struct Notification
    {
        QString channel;
        QString payload;
    };
    int waitForNotifications(
        std::chrono::milliseconds timeout, int wakeFd = -1, std::vector<Notification> *received = nullptr);
    // How many times this connection was made again.
    int reconnects() const { return m_reconnects; }

    // What this connection has asked of its database since it was opened: statements, and the waits for an
    // answer (round trips; statements sent together in a Batch wait once). The benchmarks report them.
    struct Traffic
    {
        long long statements = 0;
        long long roundTrips = 0;
    };
    Traffic traffic() const { return m_traffic; }

    // Statements sent together and answered together: on the server all of them in one round trip (the client
    // library's pipeline), on the file one after another. Inside a transaction they run in it (a transaction
    // whose start is still waiting to be sent starts with them). The first failure is thrown; the statements
    // after it do not run, and the caller's transaction undoes those before it.
    class Batch
    {
    public:
        explicit Batch(Db &db)
            : m_db(db)
        { }
        // Adds a statement; returns its place among the answers.
        int add(const QString &sql, const Params &params = {});
        // A write that must change at least one row: when it changes none, the batch stops there with a DbError
        // of kind NothingChanged, and failedAt() names it.
        int addChanging(const QString &sql, const Params &params = {});
        void run();
        // Runs the batch and commits `tx` (the outermost transaction) with it: on the server the commit goes in
        // the same round trip, so the locks the statements take are held for no wait on the network.
        void runAndCommit(class Transaction &tx);
        const Rows &rows(int at) const { return m_rows.at(static_cast<size_t>(at)); }
        int changed(int at) const { return m_changed.at(static_cast<size_t>(at)); }
        int failedAt() const { return m_failedAt; }
        int size() const { return static_cast<int>(m_statements.size()); }

    private:
        struct Statement
        {
            QString sql;
            Params params;
            bool mustChange = false;
        };
        void execute(bool commit);
        void executeOnServer(bool commit);
        Db &m_db;
        std::vector<Statement> m_statements;
        std::vector<Rows> m_rows;
        std::vector<int> m_changed;
        int m_failedAt = -1;
    };

private:
    friend class Transaction;
    friend class Batch;
    // A prepared statement kept for reuse; `busy` while a caller is reading its result.
    struct Cached;
    // The query a statement runs on: a cached prepared one, or one of its own. Finishes it when done.
    class Lease
    {
    public:
        Lease(Cached *cached, std::unique_ptr<class QSqlQuery> own);
        Lease(Lease &&) noexcept;
        ~Lease();
        class QSqlQuery &query();

    private:
        Cached *m_cached;
        std::unique_ptr<class QSqlQuery> m_own;
    };
    Db(QSqlDatabase db, Backend backend, QString description);
    // rows() on the file database read straight from the engine; nullopt when the statement or a value is not
    // one it takes (the driver then runs it).
    std::optional<Rows> sqliteRows(const QString &sql, const Params &params);
    // `buffered`: the whole result is fetched at once, so other statements may run while it is read.
    Lease run(const QString &sql, const Params &params, bool buffered = false);
    // Runs `run` for the statement `sql`, making a broken connection again first, and once more after a lost
    // connection when the statement is a read outside a transaction.
    template<class F> auto resilient(const QString &sql, F &&run) -> decltype(run());
    // Runs `run` under the statement limit; past it, the lost connection is reported as such.
    template<class F> auto limited(const QString &sql, F &&run) -> decltype(run());
    int watchedSocket() const;
    DbError failure(const class QSqlError &error, const QString &sql);
    void dropCache();
    void configureSqlite(bool readOnly, bool wal);
    void beginTransaction();
    void commitTransaction();
    void rollbackTransaction() noexcept;
    // Sends the start of a transaction that was put off until its first statement.
    void sendPendingBegin();

    QString m_name;
    QSqlDatabase m_db;
    Dialect m_dialect;
    QString m_description;
    int m_txDepth = 0;
    // On the server a transaction's start goes with its first statement, not in a round trip of its own.
    bool m_beginPending = false;
    int m_reconnects = 0;
    Traffic m_traffic;
    std::chrono::milliseconds m_statementLimit { 15000 };
    std::unordered_map<QString, std::unique_ptr<Cached>> m_cache;
};

// Runs the statements between its creation and commit() as one unit; anything not committed is rolled back
// when it goes out of scope. Nested transactions become savepoints of the outer one.
class Transaction
{
public:
    explicit Transaction(Db &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    friend class Db::Batch;
    Db &m_db;
    bool m_done = false;
};

} // namespace verdalo
