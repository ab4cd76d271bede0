#pragma once

#include <QString>

#include <stdexcept>

namespace verdalo {

// A failed statement or connection. message() is the database's own text, which the windows show as it is
// (preceded by what it means for the shop when the connection was lost or a lock could not be had).
class DbError : public std::runtime_error
{
public:
    enum class Kind {
        Other,
        ConnectionLost, // the link or the server went away: whether a commit in flight happened is unknown
        Conflict, // deadlock or serialization failure: nothing was written, the whole transaction may run again
        LockTimeout, // a row another workstation holds was not released in time: nothing was written
        Duplicate, // a unique key already taken
        NothingChanged, // a write of a batch that had to change a row changed none: nothing was written
    };

    explicit DbError(const QString &message, QString sql = {}, Kind kind = Kind::Other, QString sqlState = {})
        : std::runtime_error(message.toStdString())
        , m_message(message)
        , m_sql(std::move(sql))
        , m_kind(kind)
        , m_sqlState(std::move(sqlState))
    { }
    QString message() const { return m_message; }
    QString sql() const { return m_sql; }
    Kind kind() const { return m_kind; }
    // The server's five-character error code (PostgreSQL), or the engine's result code (SQLite); may be empty.
    QString sqlState() const { return m_sqlState; }

private:
    QString m_message;
    QString m_sql;
    Kind m_kind;
    QString m_sqlState;
};

// Input refused before it reached the database (a text longer than its column). A DbError, so every window
// that reports a failed save shows its message and keeps the operator's typing.
class InputRefused : public DbError
{
public:
    using DbError::DbError;
};

} // namespace verdalo
