#include "core/BusinessDate.h"
#include "core/Db.h"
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
#include <libpq-fe.h>
#include <poll.h>
#include <string>

namespace verdalo {
namespace db_detail {

// The positional form of a statement with the server's numbered placeholders ($1, $2, …) for the '?' marks
// outside quoted text and comments.
QByteArray numberedPlaceholders(const QString &positionalSql)
{
    static thread_local QHash<QString, QByteArray> cache;
    const auto found = cache.constFind(positionalSql);
    if (found != cache.constEnd())
        return *found;
    QString out;
    out.reserve(positionalSql.size() + 16);
    const qsizetype n = positionalSql.size();
    int number = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = positionalSql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            while (j < n && positionalSql[j] != c)
                ++j;
            out += positionalSql.mid(i, j - i + 1);
            i = j;
        } else if (c == QLatin1Char('-') && i + 1 < n && positionalSql[i + 1] == QLatin1Char('-')) {
            const qsizetype end = positionalSql.indexOf(QLatin1Char('\n'), i);
            const qsizetype stop = end < 0 ? n : end;
            out += positionalSql.mid(i, stop - i);
            i = stop - 1;
        } else if (c == QLatin1Char('/') && i + 1 < n && positionalSql[i + 1] == QLatin1Char('*')) {
            const qsizetype end = positionalSql.indexOf(QLatin1String("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            out += positionalSql.mid(i, stop - i);
            i = stop - 1;
        } else if (c == QLatin1Char('?')) {
            out += QLatin1Char('$') + QString::number(++number);
        } else {
            out += c;
        }
    }
    if (cache.size() > 4096)
        cache.clear();
    return *cache.insert(positionalSql, out.toUtf8());
}

// A bound value as the server reads it in text form; false for kinds only the driver knows how to send.
bool serverText(const QVariant &v, QByteArray *text, bool *isNull)
{
    *isNull = !v.isValid() || v.isNull();
    if (*isNull)
        return true;
    switch (v.typeId()) {
    case QMetaType::Bool:
        *text = v.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
        return true;
    case QMetaType::Int:
    case QMetaType::LongLong:
        *text = QByteArray::number(v.toLongLong());
        return true;
    case QMetaType::Double:
        *text = QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        return true;
    case QMetaType::QString:
        // A null text is sent as null, as the driver sends it (an empty one as empty text).
        *isNull = v.toString().isNull();
        if (!*isNull)
            *text = v.toString().toUtf8();
        return true;
    default:
        return false;
    }
}

// The server's column kinds this reader turns into values itself, as the driver would.
enum class PgKind { Bool, Int, LongLong, Double, Date, Text, Other };

PgKind pgKind(Oid type)
{
    switch (type) {
    case 16:
        return PgKind::Bool; // bool
    case 21:
    case 23:
    case 26:
        return PgKind::Int; // int2, int4, oid
    case 20:
        return PgKind::LongLong; // int8
    case 700:
    case 701:
    case 1700:
        return PgKind::Double; // float4, float8, numeric
    case 1082:
        return PgKind::Date; // date
    case 19:
    case 25:
    case 1042:
    case 1043:
        return PgKind::Text; // name, text, bpchar, varchar
    default:
        return PgKind::Other;
    }
}

QHash<QString, PgPrepared> &pgPrepared()
{
    // A connection is used by the thread that opened it.
    static thread_local QHash<QString, PgPrepared> kept;
    return kept;
}

PGconn *pgConnection(const QSqlDatabase &database)
{
    const QVariant handle = database.driver()->handle();
    // The driver names the client library's connection by its struct's name.
    if (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0)
        return nullptr;
    return *static_cast<PGconn *const *>(handle.constData());
}

void forgetPrepared(const QSqlDatabase &database, const QString &connectionName, bool deallocate)
{
    const auto kept = pgPrepared().find(connectionName);
    if (kept == pgPrepared().end())
        return;
    PGconn *conn = deallocate && database.isOpen() ? pgConnection(database) : nullptr;
    if (conn && conn == kept->conn && PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) != PQTRANS_ACTIVE) {
        for (const QByteArray &name : std::as_const(kept->names))
            PQclear(PQexec(conn, QByteArray("deallocate " + name).constData()));
    }
    // The count goes on: a statement whose deallocation failed keeps its name on the server.
    kept->names.clear();
}

// Runs a statement of the kinds `allowed` names straight through the client library over the driver's own
// connection, kept prepared, every value bound as text. A null result when the statement or a bound value is of
// a kind the driver should handle (it then runs the statement itself); a failure is thrown as DbError.
PgResult pgExecute(const QSqlDatabase &database, const QString &connectionName, const QString &sql,
    const Params &params, const QRegularExpression &allowed)
{
    PgResult none(nullptr, PQclear);
    if (!allowed.match(sql).hasMatch())
        return none;
    PGconn *conn = pgConnection(database);
    // Only between the driver's own statements: never while one of them is still being read.
    if (!conn || PQstatus(conn) != CONNECTION_OK || PQtransactionStatus(conn) == PQTRANS_ACTIVE)
        return none;
    const PositionalSql &p = positional(sql);
    std::vector<QByteArray> texts(static_cast<size_t>(p.names.size()));
    std::vector<const char *> values(static_cast<size_t>(p.names.size()), nullptr);
    for (qsizetype i = 0; i < p.names.size(); ++i) {
        const QVariant *v = params.find(p.names[i]);
        if (!v)
            throw DbError(QStringLiteral("语句缺少参数 :%1").arg(p.names[i]), sql);
        refuseNul(*v, sql);
        bool isNull = false;
        if (!serverText(*v, &texts[static_cast<size_t>(i)], &isNull))
            return none;
        if (!isNull)
            values[static_cast<size_t>(i)] = texts[static_cast<size_t>(i)].constData();
    }
    const auto fail = [&](PGresult *r) {
        const QString message = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(conn)).trimmed();
        const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        return classified(message.isEmpty() ? QStringLiteral("数据库操作失败") : message, sql,
            QString::fromLatin1(state ? state : ""), PQstatus(conn) != CONNECTION_OK);
    };
    PgPrepared &kept = pgPrepared()[connectionName];
    if (kept.conn != conn) {
        kept.conn = conn;
        kept.names.clear();
    }
    auto name = kept.names.constFind(sql);
    if (name == kept.names.cend()) {
        const QByteArray newName = "verdalo_" + QByteArray::number(++kept.next);
        const PgResult prepared(PQprepare(conn, newName.constData(), numberedPlaceholders(p.sql).constData(),
                                    static_cast<int>(values.size()), nullptr),
            PQclear);
        if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
            throw fail(prepared.get());
        name = kept.names.insert(sql, newName);
    }
    PgResult result(
        PQexecPrepared(conn, name->constData(), static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0),
        PQclear);
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        throw fail(result.get());
    return result;
}

// A statement that changes rows, on the direct path: the number of rows it changed, or nullopt when the driver
// should run it.
std::optional<int> pgExec(
    const QSqlDatabase &database, const QString &connectionName, const QString &sql, const Params &params)
{
    static const QRegularExpression changes(
        QStringLiteral("^\\s*(insert|update|delete|select)\\b"), QRegularExpression::CaseInsensitiveOption);
    const PgResult result = pgExecute(database, connectionName, sql, params, changes);
    if (!result)
        return std::nullopt;
    return QByteArray(PQcmdTuples(result.get())).toInt();
}

// The rows of a result as the driver gives them; nullopt for a column of a kind this reader does not turn into
// values itself, unless `otherAsText` reads those as text.
std::optional<Rows> rowsOfResult(PGresult *res, bool otherAsText)
{
    if (PQresultStatus(res) != PGRES_TUPLES_OK && PQresultStatus(res) != PGRES_SINGLE_TUPLE)
        return Rows();
    const int columnCount = PQnfields(res);
    std::vector<PgKind> kinds(static_cast<size_t>(columnCount));
    QStringList names;
    names.reserve(columnCount);
    for (int c = 0; c < columnCount; ++c) {
        kinds[static_cast<size_t>(c)] = pgKind(PQftype(res, c));
        if (kinds[static_cast<size_t>(c)] == PgKind::Other) {
            if (!otherAsText)
                return std::nullopt; // read again through the driver
            kinds[static_cast<size_t>(c)] = PgKind::Text;
        }
        names.append(QString::fromUtf8(PQfname(res, c)));
    }
    const auto columns = std::make_shared<const QStringList>(std::move(names));
    const int rowCount = PQntuples(res);
    Rows out;
    out.reserve(static_cast<size_t>(rowCount));
    // A value whose text equals the one above it in its column (the lines of one order share their customer,
    // address, dates and often prices) is the same value again: shared, not converted and stored once more.
    std::vector<QVariant> lastValue(static_cast<size_t>(columnCount));
    std::vector<QByteArray> lastBytes(static_cast<size_t>(columnCount));
    std::vector<bool> hasLast(static_cast<size_t>(columnCount), false);
    for (int r = 0; r < rowCount; ++r) {
        QVariantList row;
        row.reserve(columnCount);
        for (int c = 0; c < columnCount; ++c) {
            const auto at = static_cast<size_t>(c);
            const PgKind kind = kinds[at];
            if (PQgetisnull(res, r, c)) {
                switch (kind) {
                case PgKind::Bool:
                    row.append(QVariant(QMetaType::fromType<bool>()));
                    break;
                case PgKind::Int:
                    row.append(QVariant(QMetaType::fromType<int>()));
                    break;
                case PgKind::LongLong:
                    row.append(QVariant(QMetaType::fromType<qlonglong>()));
                    break;
                case PgKind::Double:
                    row.append(QVariant(QMetaType::fromType<double>()));
                    break;
                case PgKind::Date:
                    row.append(QVariant());
                    break;
                default:
                    row.append(QVariant(QMetaType::fromType<QString>()));
                    break;
                }
                continue;
            }
            const char *v = PQgetvalue(res, r, c);
            const int length = PQgetlength(res, r, c);
            if (hasLast[at] && lastBytes[at].size() == length
                && std::memcmp(lastBytes[at].constData(), v, static_cast<size_t>(length)) == 0) {
                row.append(lastValue[at]);
                continue;
            }
            QVariant value;
            switch (kind) {
            case PgKind::Bool:
                value = QVariant(v[0] == 't');
                break;
            case PgKind::Int:
                value = QVariant(QByteArray::fromRawData(v, length).toInt());
                break;
            case PgKind::LongLong:
                // As the driver gives them: unsigned unless negative.
                if (v[0] == '-')
                    value = QVariant(QByteArray::fromRawData(v, length).toLongLong());
                else
                    value = QVariant(QByteArray::fromRawData(v, length).toULongLong());
                break;
            case PgKind::Double:
                value = QVariant(QByteArray::fromRawData(v, length).toDouble());
                break;
            case PgKind::Date: {
                const QDate d = QDate::fromString(QString::fromLatin1(v, length), Qt::ISODate);
                if (!d.isValid())
                    return std::nullopt; // infinity and the like: as the driver reads them
                value = QVariant(dateText(d));
                break;
            }
            default:
                value = QVariant(QString::fromUtf8(v, length));
            }
            lastBytes[at] = QByteArray(v, length);
            lastValue[at] = value;
            hasLast[at] = true;
            row.append(std::move(value));
        }
        out.emplace_back(columns, std::move(row));
    }
    return out;
}

// rows() on the server on the direct path, the values turned into exactly what the driver gives; nullopt when
// the driver should run it (a result column of a kind this reader does not turn into values itself).
std::optional<Rows> pgRows(
    const QSqlDatabase &database, const QString &connectionName, const QString &sql, const Params &params)
{
    static const QRegularExpression query(
        QStringLiteral("^\\s*(select|with)\\b"), QRegularExpression::CaseInsensitiveOption);
    const PgResult result = pgExecute(database, connectionName, sql, params, query);
    if (!result)
        return std::nullopt;
    return rowsOfResult(result.get(), false);
}

} // namespace db_detail

using namespace db_detail;

namespace {

// The client library's options for the encryption settings, after checking what can be checked here: an unknown
// mode, verify-full without a CA, a CA file that is not there or cannot be read.
QString sslOptions(const PgSettings &s)
{
    if (!PgSettings::isKnownSslMode(s.sslMode))
        throw DbError(QStringLiteral("加密方式只能是 disable、require 或 verify-full，不能是“%1”。").arg(s.sslMode));
    if (s.sslMode == QLatin1String("verify-full") && s.sslRootCert.isEmpty())
        throw DbError(QStringLiteral("加密方式 verify-full 需要 CA 证书文件，用来核对服务器的证书。"));
    QString options;
    if (!s.sslMode.isEmpty())
        options += QStringLiteral(";sslmode=") + s.sslMode;
    if (!s.sslRootCert.isEmpty() && s.sslMode != QLatin1String("disable")) {
        QFile ca(s.sslRootCert);
        if (!ca.open(QIODevice::ReadOnly))
            throw DbError(QStringLiteral("CA 证书文件不存在或无法读取：%1（%2）").arg(s.sslRootCert, ca.errorString()));
        // The driver turns every ";" of the options into a blank, so a path holding one cannot be passed on.
        if (s.sslRootCert.contains(QLatin1Char(';')))
            throw DbError(QStringLiteral("CA 证书文件的路径不能含分号：%1").arg(s.sslRootCert));
        QString quoted = s.sslRootCert;
        quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
        options += QStringLiteral(";sslrootcert='%1'").arg(quoted);
    }
    return options;
}

// The client library's reason, preceded by what it means for the shop when it is about encryption.
QString explainConnectFailure(const QString &text, const PgSettings &s)
{
    QString why;
    if (text.contains(QLatin1String("does not match host name")))
        why = QStringLiteral("服务器证书上的名字与服务器地址 %1 不符，连接被拒绝。").arg(s.host);
    else if (text.contains(QLatin1String("certificate verify failed"))
        || text.contains(QLatin1String("certificate has expired")))
        why = QStringLiteral("服务器证书无法用设置的 CA 证书验证（不是这个 CA 签发的，或已过期），连接被拒绝。");
    else if (text.contains(QLatin1String("server does not support SSL")))
        why = QStringLiteral("服务器没有开启加密连接（TLS），而本机设置要求加密。");
    else if (text.contains(QLatin1String("no encryption")) && text.contains(QLatin1String("pg_hba.conf")))
        why = QStringLiteral("服务器只接受加密连接：请把加密方式设为 require 或 verify-full。");
    else if (text.contains(QLatin1String("root certificate file")))
        why = QStringLiteral("CA 证书文件无法使用：%1").arg(s.sslRootCert);
    return why.isEmpty() ? text : why + QLatin1Char('\n') + text;
}

} // namespace

// Every wait on the server is bounded. A link that goes silent (a branch's line down) is noticed by the kernel
// within about 15 s: unanswered data gives up after 10 s, an idle connection is probed after 5 s every 2 s three
// times; a path that still takes the data and never answers is cut by the statement limit (StatementDeadline,
// 15 s). On the server, a workstation that went silent inside a transaction loses it (and the rows it locked)
// after 5 s, so the saves of the others, which wait for a locked row at most 8 s, go through after it; no
// statement runs longer than 12 s (the program's statements take milliseconds; long work lifts the limits with
// Db::LongWork). The session's settings travel with the connection request: no round trip of their own.
const char *const kPgConnectOptions
    = "connect_timeout=5;keepalives=1;keepalives_idle=5;keepalives_interval=2;keepalives_count=3;"
      "tcp_user_timeout=10000;options='-c client_min_messages=warning -c idle_in_transaction_session_timeout=5s "
      "-c lock_timeout=8s -c statement_timeout=12s'";

std::unique_ptr<Db> Db::openPostgres(const PgSettings &s)
{
    const QString options = sslOptions(s);
    const QString name = nextConnectionName();
    const QString description = QStringLiteral("%1@%2:%3/%4").arg(s.user, s.host).arg(s.port).arg(s.database);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(s.host);
        db.setPort(s.port);
        db.setUserName(s.user);
        db.setPassword(s.password);
        db.setDatabaseName(s.database);
        db.setConnectOptions(QLatin1String(kPgConnectOptions) + options);
        if (!db.open()) {
            const QString text = explainConnectFailure(errorText(db.lastError()), s);
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw DbError(text);
        }
    }
    return std::unique_ptr<Db>(new Db(QSqlDatabase::database(name, false), Backend::Postgres, description));
}

bool Db::listen(const QString &channel)
{
    if (!isPostgres())
        return false;
    exec(QStringLiteral("listen %1").arg(channel));
    return true;
}

int Db::waitForNotifications(std::chrono::milliseconds timeout, int wakeFd, std::vector<Notification> *received)
{
    PGconn *conn = isPostgres() && m_db.isOpen() ? pgConnection(m_db) : nullptr;
    const auto lostConnection = [&] {
        return DbError(QStringLiteral("与数据库服务器的连接已中断（网络或服务器故障），请检查后重试。\n")
                + QString::fromUtf8(conn ? PQerrorMessage(conn) : "").trimmed(),
            QString(), DbError::Kind::ConnectionLost);
    };
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        throw lostConnection();
    const auto take = [conn, received] {
        int n = 0;
        while (PGnotify *note = PQnotifies(conn)) {
            if (received)
                received->push_back({ QString::fromUtf8(note->relname), QString::fromUtf8(note->extra) });
            PQfreemem(note);
            ++n;
        }
        return n;
    };
    // Notifications that came with the answer of an earlier statement are already here.
    if (const int n = take(); n > 0)
        return n;
    pollfd fds[2] = { { PQsocket(conn), POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
    const int ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, static_cast<int>(timeout.count()));
    if (ready <= 0 || !(fds[0].revents & (POLLIN | POLLERR | POLLHUP)))
        return 0;
    if (PQconsumeInput(conn) != 1 || PQstatus(conn) != CONNECTION_OK)
        throw lostConnection();
    return take();
}

} // namespace verdalo
