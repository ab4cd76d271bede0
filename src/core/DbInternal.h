#pragma once

// What the database layer's files share: Db.cpp (the driver's path, the statements every engine runs),
// DbSqlite.cpp (the embedded engine), DbPostgres.cpp (the client library's direct path, notifications) and
// DbBatch.cpp (statements sent together). Nothing outside them includes it.
#include "core/Db.h"
#include "core/SqlParams.h"
#include "core/StatementDeadline.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <libpq-fe.h>
#include <memory>
#include <optional>

namespace verdalo::db_detail {

// A name for a new connection of the driver, unique in the process.
QString nextConnectionName();
QString errorText(const QSqlError &e);
// The error of a failed statement or connection, with its kind read from the server's code or the text.
DbError classified(const QString &text, const QString &sql, const QString &state, bool connectionBad);
// The statement with positional placeholders and its names, made once per text.
const PositionalSql &positional(const QString &sql);
// A value as the driver gives it, whichever path read it.
QVariant normalised(const QVariant &v);
// A text with a NUL for the server is refused as bad input.
void refuseNul(const QVariant &v, const QString &sql);

// The statements the server keeps prepared for the direct path, per connection (a Db's own name): their names by
// statement text. A connection's statements go when it is closed or opened again, and after a change of the
// tables (a kept statement could otherwise still describe the old columns). Kept per thread: a connection is
// used by the thread that opened it.
struct PgPrepared
{
    PGconn *conn = nullptr;
    QHash<QString, QByteArray> names;
    int next = 0;
};
QHash<QString, PgPrepared> &pgPrepared();
// The client library's connection under the driver's, or null when the driver is not the server's.
PGconn *pgConnection(const QSqlDatabase &database);
void forgetPrepared(const QSqlDatabase &database, const QString &connectionName, bool deallocate);
// A statement that changes rows, and a query, on the direct path: nullopt when the driver should run it.
std::optional<int> pgExec(
    const QSqlDatabase &database, const QString &connectionName, const QString &sql, const Params &params);
std::optional<Rows> pgRows(
    const QSqlDatabase &database, const QString &connectionName, const QString &sql, const Params &params);

// The positional statement with the server's numbered placeholders ($1, $2, …).
QByteArray numberedPlaceholders(const QString &positionalSql);
// A bound value as the server reads it in text form; false for kinds only the driver knows how to send.
bool serverText(const QVariant &v, QByteArray *text, bool *isNull);
using PgResult = std::unique_ptr<PGresult, void (*)(PGresult *)>;
// The rows of a result as the driver gives them (nullopt: a column of a kind only the driver reads, unless
// `otherAsText`).
std::optional<Rows> rowsOfResult(PGresult *res, bool otherAsText);
// Statements that change nothing when they run twice: a read, or the start of a transaction.
bool repeatable(const QString &sql);

// Set by Db::limited when the statement it ran passed its limit; read right after by Db::resilient on the same
// thread (a connection is used by one thread at a time).
extern thread_local bool lastStatementSilent;

} // namespace verdalo::db_detail

namespace verdalo {

struct Db::Cached
{
    QSqlQuery query;
    bool busy = false;
    bool stale = false; // to be prepared again before its next use
};

template<class F> auto Db::limited(const QString &sql, F &&run) -> decltype(run())
{
    const StatementDeadline deadline(watchedSocket(), m_statementLimit);
    try {
        return run();
    } catch (const DbError &e) {
        if (!deadline.expired())
            throw;
        db_detail::lastStatementSilent = true;
        throw DbError(QStringLiteral("服务器 %1 秒没有回应，连接已断开（网络中断或服务器无响应），请检查后重试。")
                          .arg(m_statementLimit.count() / 1000),
            sql, DbError::Kind::ConnectionLost, e.sqlState());
    }
}

template<class F> auto Db::resilient(const QString &sql, F &&run) -> decltype(run())
{
    sendPendingBegin();
    // A connection known to be broken is made again before an action's first statement, quietly.
    if (m_txDepth == 0 && connectionBroken())
        reconnect();
    ++m_traffic.statements;
    ++m_traffic.roundTrips;
    db_detail::lastStatementSilent = false;
    try {
        return limited(sql, run);
    } catch (const DbError &e) {
        // A path that went silent is not tried again at once: that would only wait as long once more.
        if (db_detail::lastStatementSilent)
            throw;
        // A connection the server ended while it sat idle (a restart, a link that came back) shows only at the
        // next statement. Outside a transaction a read, or the start of a transaction, runs once more on a new
        // connection; a write is never sent twice, as whether it happened is not known.
        if (e.kind() != DbError::Kind::ConnectionLost || m_txDepth != 0 || !db_detail::repeatable(sql) || !reconnect())
            throw;
        return limited(sql, run);
    }
}

} // namespace verdalo
