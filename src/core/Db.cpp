#include "core/Db.h"

#include "core/BusinessDate.h"
#include "core/StatementDeadline.h"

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
#include <libpq-fe.h>
#include <sqlite3.h>
#include <string>

namespace verdalo {
namespace {

QString nextConnectionName()
{
    static QAtomicInteger<int> counter = 0;
    return QStringLiteral("verdalo_db_%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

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
    static thread_local QHash<QString, PositionalSql> cache;
    auto it = cache.constFind(sql);
    if (it != cache.constEnd())
        return *it;
    if (cache.size() > 4096)
        cache.clear();
    return *cache.insert(sql, toPositional(sql));
}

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

Row makeRow(const std::shared_ptr<const QStringList> &columns, const QSqlQuery &q)
{
    QVariantList values;
    values.reserve(columns->size());
    for (qsizetype i = 0; i < columns->size(); ++i)
        values.append(normalised(q.value(static_cast<int>(i))));
    return Row(columns, std::move(values));
}

std::shared_ptr<const QStringList> recordColumns(const QSqlQuery &q)
{
    const QSqlRecord rec = q.record();
    QStringList names;
    names.reserve(rec.count());
    for (int i = 0; i < rec.count(); ++i)
        names.append(rec.fieldName(i));
    return std::make_shared<const QStringList>(std::move(names));
}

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

// The server's text columns cannot hold a NUL character: a text with one is refused before it is sent, as bad
// input, instead of failing as an encoding error half way through a save.
void refuseNul(const QVariant &v, const QString &sql)
{
    if (v.typeId() == QMetaType::QString && v.toString().contains(QChar(u'\0')))
        throw InputRefused(QStringLiteral("输入的文字中含有空字符（\\0），无法保存，请删去后重试。"), sql);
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
    case 16: return PgKind::Bool;                                 // bool
    case 21: case 23: case 26: return PgKind::Int;                // int2, int4, oid
    case 20: return PgKind::LongLong;                             // int8
    case 700: case 701: case 1700: return PgKind::Double;         // float4, float8, numeric
    case 1082: return PgKind::Date;                               // date
    case 19: case 25: case 1042: case 1043: return PgKind::Text;  // name, text, bpchar, varchar
    default: return PgKind::Other;
    }
}

// The statements the server keeps prepared for the direct path, per connection (a Db's own name): their names by
// statement text. A connection's statements go when it is closed or opened again, and after a change of the
// tables (a kept statement could otherwise still describe the old columns).
struct PgPrepared
{
    PGconn *conn = nullptr;
    QHash<QString, QByteArray> names;
    int next = 0;
};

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
    if (conn && conn == kept->conn && PQstatus(conn) == CONNECTION_OK
        && PQtransactionStatus(conn) != PQTRANS_ACTIVE) {
        for (const QByteArray &name : std::as_const(kept->names))
            PQclear(PQexec(conn, QByteArray("deallocate " + name).constData()));
    }
    // The count goes on: a statement whose deallocation failed keeps its name on the server.
    kept->names.clear();
}

using PgResult = std::unique_ptr<PGresult, void (*)(PGresult *)>;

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
    PgResult result(PQexecPrepared(conn, name->constData(), static_cast<int>(values.size()), values.data(), nullptr,
                        nullptr, 0),
        PQclear);
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        throw fail(result.get());
    return result;
}

// A statement that changes rows, on the direct path: the number of rows it changed, or nullopt when the driver
// should run it.
std::optional<int> pgExec(const QSqlDatabase &database, const QString &connectionName, const QString &sql,
    const Params &params)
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
                case PgKind::Bool: row.append(QVariant(QMetaType::fromType<bool>())); break;
                case PgKind::Int: row.append(QVariant(QMetaType::fromType<int>())); break;
                case PgKind::LongLong: row.append(QVariant(QMetaType::fromType<qlonglong>())); break;
                case PgKind::Double: row.append(QVariant(QMetaType::fromType<double>())); break;
                case PgKind::Date: row.append(QVariant()); break;
                default: row.append(QVariant(QMetaType::fromType<QString>())); break;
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
std::optional<Rows> pgRows(const QSqlDatabase &database, const QString &connectionName, const QString &sql,
    const Params &params)
{
    static const QRegularExpression query(QStringLiteral("^\\s*(select|with)\\b"), QRegularExpression::CaseInsensitiveOption);
    const PgResult result = pgExecute(database, connectionName, sql, params, query);
    if (!result)
        return std::nullopt;
    return rowsOfResult(result.get(), false);
}

} // namespace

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

bool PgSettings::isKnownSslMode(const QString &mode)
{
    return mode.isEmpty() || mode == QLatin1String("disable") || mode == QLatin1String("require")
        || mode == QLatin1String("verify-full");
}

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
{
}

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

std::unique_ptr<Db> Db::openSqlite(const QString &path, OpenMode mode, bool wal)
{
    if (mode != OpenMode::CreateIfMissing && !QFileInfo::exists(path))
        throw DbError(QStringLiteral("找不到数据库文件 %1").arg(path));
    if (QFileInfo(path).isDir())
        throw DbError(QStringLiteral("%1 是一个文件夹，不是数据库文件").arg(path));
    const QString name = nextConnectionName();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000");
        if (mode == OpenMode::ReadOnly)
            options += QStringLiteral(";QSQLITE_OPEN_READONLY");
        db.setConnectOptions(options);
        if (!db.open()) {
            const QString text = errorText(db.lastError());
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw DbError(QStringLiteral("%1：%2").arg(path, text));
        }
    }
    std::unique_ptr<Db> result(new Db(QSqlDatabase::database(name, false), Backend::Sqlite, path));
    result->configureSqlite(mode == OpenMode::ReadOnly, wal);
    return result;
}

void Db::configureSqlite(bool readOnly, bool wal)
{
    // A file that is not a database opens without complaint; the first read tells.
    try {
        scalar(QStringLiteral("select count(*) from sqlite_master"));
    } catch (const DbError &e) {
        throw DbError(QStringLiteral("%1：%2").arg(m_description, e.message()));
    }
    if (readOnly)
        return;
    if (wal)
        exec(QStringLiteral("pragma journal_mode=wal"));
    // Full: a commit is on the disk before it is reported. With "normal" the last commits can roll back after a
    // power cut or a crash of the system, and an order whose receipt is printed would vanish and its number be
    // given again. It costs about half a millisecond a save.
    exec(QStringLiteral("pragma synchronous=full"));
    exec(QStringLiteral("pragma foreign_keys=off"));
}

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

struct Db::Cached
{
    QSqlQuery query;
    bool busy = false;
    bool stale = false; // to be prepared again before its next use
};

Db::Lease::Lease(Cached *cached, std::unique_ptr<QSqlQuery> own)
    : m_cached(cached)
    , m_own(std::move(own))
{
}

Db::Lease::Lease(Lease &&other) noexcept
    : m_cached(std::exchange(other.m_cached, nullptr))
    , m_own(std::move(other.m_own))
{
}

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

Db::Lease Db::run(const QString &sql, const Params &params, bool buffered)
{
    const PositionalSql &p = positional(sql);
    if (p.names.isEmpty()) {
        auto q = std::make_unique<QSqlQuery>(m_db);
        q->setForwardOnly(!buffered);
        if (!q->exec(sql))
            throw failure(q->lastError(), sql);
        // A change of the schema: kept statements are prepared again.
        static const QRegularExpression ddl(QStringLiteral("^\\s*(alter|create|drop|truncate)\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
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
    if (it != m_cache.end() && it->second->stale && !it->second->busy) {
        m_cache.erase(it);
        it = m_cache.end();
    }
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
        if (execute(c->query))
            return lease;
        const QString text = errorText(c->query.lastError());
        // The table behind a kept statement changed (another workstation altered it): the kept statement goes
        // and this run prepares its own.
        c->stale = true;
        if (!text.contains(QLatin1String("cached plan")))
            throw failure(c->query.lastError(), sql);
    }
    auto q = std::make_unique<QSqlQuery>(m_db);
    prepared(*q);
    if (!execute(*q))
        throw failure(q->lastError(), sql);
    return Lease(nullptr, std::move(q));
}

namespace {

// Statements that change nothing when they run twice: a read, or the start of a transaction.
bool repeatable(const QString &sql)
{
    static const QRegularExpression reads(
        QStringLiteral("^\\s*(select|begin|set|show)\\b"), QRegularExpression::CaseInsensitiveOption);
    return reads.match(sql).hasMatch();
}

} // namespace

namespace {
// Set by Db::limited when the statement it ran passed its limit; read right after by Db::resilient on the same
// thread (a connection is used by one thread at a time).
thread_local bool lastStatementSilent = false;
} // namespace

int Db::watchedSocket() const
{
    if (!isPostgres() || m_statementLimit.count() <= 0 || !m_db.isOpen())
        return -1;
    PGconn *conn = pgConnection(m_db);
    return conn ? PQsocket(conn) : -1;
}

template<class F> auto Db::limited(const QString &sql, F &&run) -> decltype(run())
{
    const StatementDeadline deadline(watchedSocket(), m_statementLimit);
    try {
        return run();
    } catch (const DbError &e) {
        if (!deadline.expired())
            throw;
        lastStatementSilent = true;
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
    lastStatementSilent = false;
    try {
        return limited(sql, run);
    } catch (const DbError &e) {
        // A path that went silent is not tried again at once: that would only wait as long once more.
        if (lastStatementSilent)
            throw;
        // A connection the server ended while it sat idle (a restart, a link that came back) shows only at the
        // next statement. Outside a transaction a read, or the start of a transaction, runs once more on a new
        // connection; a write is never sent twice, as whether it happened is not known.
        if (e.kind() != DbError::Kind::ConnectionLost || m_txDepth != 0 || !repeatable(sql) || !reconnect())
            throw;
        return limited(sql, run);
    }
}

void Db::setStatementLimit(std::chrono::milliseconds limit)
{
    m_statementLimit = limit;
}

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
            if (const std::optional<int> changed = pgExec(m_db, m_name, sql, params))
                return *changed;
        }
        Lease lease = run(sql, params);
        return lease.query().numRowsAffected();
    });
}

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

// The board's lists are thousands of rows of twenty values, and the driver's own reading costs several times what
// the engine needs (measured: 16 ms against 3 ms for a day's 3,000 orders). This reads the same statement with the
// same bound values straight from the engine, into the same values the driver would give: integers as qlonglong,
// reals as double, text as QString, null as a null QString. The driver and this program share the system's one
// SQLite library, so the driver's connection handle is used as it is.
std::optional<Rows> Db::sqliteRows(const QString &sql, const Params &params)
{
    static const QRegularExpression query(QStringLiteral("^\\s*(select|with)\\b"), QRegularExpression::CaseInsensitiveOption);
    if (!query.match(sql).hasMatch())
        return std::nullopt;
    const QVariant handle = m_db.driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return std::nullopt;
    sqlite3 *db = *static_cast<sqlite3 *const *>(handle.constData());
    if (!db)
        return std::nullopt;
    const PositionalSql &p = positional(sql);
    QVariantList values;
    values.reserve(p.names.size());
    for (const QString &name : p.names) {
        const QVariant *v = params.find(name);
        if (!v)
            throw DbError(QStringLiteral("语句缺少参数 :%1").arg(name), sql);
        switch (v->typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Double:
        case QMetaType::QString:
            break;
        default:
            if (v->isValid() && !v->isNull())
                return std::nullopt; // dates and the like: bound as the driver converts them
        }
        values.append(*v);
    }
    const auto fail = [&]() {
        return classified(QString::fromUtf16(static_cast<const char16_t *>(sqlite3_errmsg16(db))), sql,
            QString::number(sqlite3_extended_errcode(db)), false);
    };
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare16_v2(db, p.sql.utf16(), static_cast<int>(p.sql.size() * 2), &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        throw fail();
    }
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> guard(st, sqlite3_finalize);
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant &v = values[i];
        const int at = static_cast<int>(i + 1);
        int rc = SQLITE_OK;
        if (v.isNull()) {
            rc = sqlite3_bind_null(st, at);
        } else if (v.typeId() == QMetaType::Bool || v.typeId() == QMetaType::Int) {
            rc = sqlite3_bind_int(st, at, v.toInt());
        } else if (v.typeId() == QMetaType::LongLong) {
            rc = sqlite3_bind_int64(st, at, v.toLongLong());
        } else if (v.typeId() == QMetaType::Double) {
            rc = sqlite3_bind_double(st, at, v.toDouble());
        } else {
            const QString text = v.toString();
            rc = sqlite3_bind_text16(st, at, text.utf16(), static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            throw fail();
    }
    const int n = sqlite3_column_count(st);
    QStringList names;
    names.reserve(n);
    for (int c = 0; c < n; ++c)
        names.append(QString::fromUtf16(static_cast<const char16_t *>(sqlite3_column_name16(st, c))).remove(QLatin1Char('"')));
    const auto columns = std::make_shared<const QStringList>(std::move(names));
    // A text equal to the one above it in its column (the lines of one order share their customer, address,
    // times, area and worker) is the same string again, shared rather than decoded and stored once more.
    std::vector<std::string> lastBytes(static_cast<size_t>(n));
    std::vector<QString> lastText(static_cast<size_t>(n));
    std::vector<bool> hasLast(static_cast<size_t>(n), false);
    Rows out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        QVariantList row;
        row.reserve(n);
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                row.append(QVariant(static_cast<qlonglong>(sqlite3_column_int64(st, c))));
                break;
            case SQLITE_FLOAT:
                row.append(QVariant(sqlite3_column_double(st, c)));
                break;
            case SQLITE_NULL:
                row.append(QVariant(QMetaType::fromType<QString>()));
                break;
            case SQLITE_BLOB:
                row.append(QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(st, c)), sqlite3_column_bytes(st, c))));
                break;
            default: {
                const char *text = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
                const auto bytes = static_cast<size_t>(sqlite3_column_bytes(st, c));
                const auto at = static_cast<size_t>(c);
                std::string &last = lastBytes[at];
                if (!hasLast[at] || last.size() != bytes || std::memcmp(last.data(), text, bytes) != 0) {
                    last.assign(text, bytes);
                    lastText[at] = QString::fromUtf8(text, static_cast<qsizetype>(bytes));
                    hasLast[at] = true;
                }
                row.append(QVariant(lastText[at]));
            }
            }
        }
        out.emplace_back(columns, std::move(row));
    }
    if (rc != SQLITE_DONE)
        throw fail();
    return out;
}

Rows Db::rows(const QString &sql, const Params &params)
{
    return resilient(sql, [&] {
        if (std::optional<Rows> fast = isPostgres() ? pgRows(m_db, m_name, sql, params) : sqliteRows(sql, params))
            return std::move(*fast);
        Lease lease = run(sql, params);
        QSqlQuery &q = lease.query();
        Rows out;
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
        return scalar(QStringLiteral("select 1")).toInt() == 1;
    } catch (const DbError &) {
        return false;
    }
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

bool Db::reconnect(QString *error)
{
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

int Db::Batch::add(const QString &sql, const Params &params)
{
    m_statements.push_back({ sql, params, false });
    return size() - 1;
}

int Db::Batch::addChanging(const QString &sql, const Params &params)
{
    m_statements.push_back({ sql, params, true });
    return size() - 1;
}

void Db::Batch::run()
{
    execute(false);
}

void Db::Batch::runAndCommit(Transaction &tx)
{
    if (&tx.m_db != &m_db || tx.m_done || m_db.m_txDepth != 1) {
        execute(false);
        tx.commit();
        return;
    }
    execute(true);
    tx.m_done = true;
}

namespace {

// Whether a statement answers with rows (a read, or a write that returns what it wrote).
bool answersRows(const QString &sql)
{
    static const QRegularExpression rows(QStringLiteral("^\\s*(select|with)\\b|\\breturning\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return rows.match(sql).hasMatch();
}

} // namespace

void Db::Batch::execute(bool commit)
{
    m_rows.assign(m_statements.size(), Rows());
    m_changed.assign(m_statements.size(), 0);
    m_failedAt = -1;
    if (m_db.isPostgres()) {
        PGconn *conn = m_db.m_db.isOpen() ? pgConnection(m_db.m_db) : nullptr;
        // The driver's last statement may have been read only as far as its caller needed, the rest of its answer
        // still waiting on the connection. Once nobody reads it any more, that rest is taken here; while a caller
        // still reads it, the batch's statements go one after another behind it, through the driver.
        const bool reading = std::any_of(
            m_db.m_cache.begin(), m_db.m_cache.end(), [](const auto &kept) { return kept.second->busy; });
        if (conn && !reading && PQstatus(conn) == CONNECTION_OK) {
            while (PGresult *rest = PQgetResult(conn))
                PQclear(rest);
        }
        if (conn && !reading && PQtransactionStatus(conn) != PQTRANS_ACTIVE) {
            executeOnServer(commit);
            return;
        }
    }
    for (size_t i = 0; i < m_statements.size(); ++i) {
        const Statement &st = m_statements[i];
        try {
            if (answersRows(st.sql)) {
                m_rows[i] = m_db.rows(st.sql, st.params);
                m_changed[i] = static_cast<int>(m_rows[i].size());
            } else {
                m_changed[i] = m_db.exec(st.sql, st.params);
            }
        } catch (const DbError &) {
            m_failedAt = static_cast<int>(i);
            throw;
        }
        if (st.mustChange && m_changed[i] == 0) {
            m_failedAt = static_cast<int>(i);
            throw DbError(QStringLiteral("没有改动任何记录"), st.sql, DbError::Kind::NothingChanged);
        }
    }
    if (commit)
        m_db.commitTransaction();
}

void Db::Batch::executeOnServer(bool commit)
{
    Db &db = m_db;
    // A connection known to be broken is made again first, when no statement of a transaction went out on it.
    if ((db.m_txDepth == 0 || (db.m_txDepth == 1 && db.m_beginPending)) && db.connectionBroken()) {
        const int depth = db.m_txDepth;
        const bool pending = db.m_beginPending;
        db.reconnect();
        db.m_txDepth = depth;
        db.m_beginPending = pending;
    }
    PGconn *conn = pgConnection(db.m_db);
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        throw DbError(QStringLiteral("与数据库服务器的连接已中断（网络或服务器故障），请检查后重试。"), QString(),
            DbError::Kind::ConnectionLost);

    // What goes out: the transaction's start when it is still to be sent, the statements, the commit.
    struct Outgoing
    {
        QByteArray sql;
        std::vector<QByteArray> texts;
        std::vector<const char *> values;
        int statement = -1; // its place in the batch; -1 for the start and the commit
        QByteArray name {};      // the statement kept prepared on the server for it
        bool prepare = false;    // not prepared yet: prepared in the same round trip
        QString key {};
    };
    // The batch's statements are kept prepared like the others: a shop sends the same few again and again, and the
    // server then neither parses nor plans them anew.
    PgPrepared &kept = pgPrepared()[db.m_name];
    if (kept.conn != conn) {
        kept.conn = conn;
        kept.names.clear();
    }
    std::vector<Outgoing> out;
    out.reserve(m_statements.size() + 2);
    const bool begin = db.m_beginPending;
    const auto plain = [](const QString &sql) {
        Outgoing o;
        o.sql = sql.toUtf8();
        return o;
    };
    if (begin)
        out.push_back(plain(db.m_dialect.beginStatement()));
    for (size_t i = 0; i < m_statements.size(); ++i) {
        const Statement &st = m_statements[i];
        QString sql = st.sql;
        // A write that must change a row says so itself: with none changed it divides by zero, which stops the
        // batch and its transaction on the server in the same round trip.
        if (st.mustChange)
            sql = QStringLiteral("with 改动 as (%1 returning 1) select count(*),1/count(*) from 改动").arg(sql);
        const PositionalSql &p = positional(sql);
        Outgoing o;
        o.sql = numberedPlaceholders(p.sql);
        o.statement = static_cast<int>(i);
        o.key = sql;
        const auto known = kept.names.constFind(sql);
        if (known != kept.names.cend()) {
            o.name = *known;
        } else {
            o.name = "verdalo_" + QByteArray::number(++kept.next);
            o.prepare = true;
        }
        o.texts.resize(static_cast<size_t>(p.names.size()));
        o.values.assign(static_cast<size_t>(p.names.size()), nullptr);
        for (qsizetype k = 0; k < p.names.size(); ++k) {
            const QVariant *v = st.params.find(p.names[k]);
            if (!v)
                throw DbError(QStringLiteral("语句缺少参数 :%1").arg(p.names[k]), st.sql);
            refuseNul(*v, st.sql);
            const QVariant value = normalised(*v);
            bool isNull = false;
            if (!serverText(value, &o.texts[static_cast<size_t>(k)], &isNull))
                throw DbError(QStringLiteral("无法发送参数 :%1").arg(p.names[k]), st.sql);
            if (!isNull)
                o.values[static_cast<size_t>(k)] = o.texts[static_cast<size_t>(k)].constData();
        }
        out.push_back(std::move(o));
    }
    if (commit)
        out.push_back(plain(QStringLiteral("commit")));

    db.m_traffic.statements += static_cast<long long>(out.size());
    ++db.m_traffic.roundTrips;
    const QString described = m_statements.empty() ? QString() : m_statements.front().sql;
    const auto lost = [&](const QString &text) {
        return classified(text.isEmpty() ? QStringLiteral("连接中断") : text, described, QString(), true);
    };
    // Sent in one go and answered in one go. The batches are a few kilobytes: sending all before reading any
    // answer never fills the socket's buffers.
    db.limited(described, [&] {
        if (PQenterPipelineMode(conn) != 1)
            throw lost(QString::fromUtf8(PQerrorMessage(conn)).trimmed());
        for (const Outgoing &o : out) {
            const int n = static_cast<int>(o.values.size());
            const bool sent = o.name.isEmpty()
                ? PQsendQueryParams(conn, o.sql.constData(), n, nullptr, o.values.data(), nullptr, nullptr, 0) == 1
                : (!o.prepare || PQsendPrepare(conn, o.name.constData(), o.sql.constData(), n, nullptr) == 1)
                    && PQsendQueryPrepared(conn, o.name.constData(), n, o.values.data(), nullptr, nullptr, 0) == 1;
            if (!sent) {
                const QString text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
                PQexitPipelineMode(conn);
                throw lost(text);
            }
        }
        if (PQpipelineSync(conn) != 1 || PQflush(conn) != 0) {
            const QString text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
            throw lost(text);
        }
        std::optional<DbError> failure;
        for (const Outgoing &o : out) {
            if (o.prepare) {
                // The preparation's answer comes first; a statement the server could not prepare fails below.
                bool prepared = false;
                while (PGresult *part = PQgetResult(conn)) {
                    const ExecStatusType status = PQresultStatus(part);
                    prepared = prepared || status == PGRES_COMMAND_OK;
                    if (status == PGRES_FATAL_ERROR && !failure) {
                        const char *state = PQresultErrorField(part, PG_DIAG_SQLSTATE);
                        m_failedAt = o.statement;
                        failure = classified(QString::fromUtf8(PQresultErrorMessage(part)).trimmed(),
                            o.statement >= 0 ? m_statements[static_cast<size_t>(o.statement)].sql : QString(),
                            QString::fromLatin1(state ? state : ""), PQstatus(conn) != CONNECTION_OK);
                    }
                    PQclear(part);
                }
                if (prepared)
                    kept.names.insert(o.key, o.name);
            }
            // A statement's answer: its result (rows may come one result a row when the connection reads row by
            // row), then an empty one.
            std::vector<PgResult> parts;
            while (PGresult *part = PQgetResult(conn))
                parts.emplace_back(part, PQclear);
            if (parts.empty())
                throw lost(QString::fromUtf8(PQerrorMessage(conn)).trimmed());
            const auto at = static_cast<size_t>(std::max(o.statement, 0));
            for (const PgResult &r : parts) {
                const ExecStatusType status = PQresultStatus(r.get());
                if (status == PGRES_PIPELINE_ABORTED)
                    continue;
                if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && status != PGRES_SINGLE_TUPLE) {
                    if (failure)
                        continue;
                    const char *state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
                    const QString code = QString::fromLatin1(state ? state : "");
                    const QString sql = o.statement >= 0 ? m_statements[at].sql : QString::fromUtf8(o.sql);
                    QString text = QString::fromUtf8(PQresultErrorMessage(r.get())).trimmed();
                    if (text.isEmpty())
                        text = QStringLiteral("数据库操作失败（%1）").arg(QString::fromLatin1(PQresStatus(status)));
                    m_failedAt = o.statement;
                    if (o.statement >= 0 && m_statements[at].mustChange && code == QLatin1String("22012"))
                        failure = DbError(QStringLiteral("没有改动任何记录"), sql, DbError::Kind::NothingChanged, code);
                    else
                        failure = classified(text, sql, code, PQstatus(conn) != CONNECTION_OK);
                    continue;
                }
                if (o.statement < 0)
                    continue;
                if (m_statements[at].mustChange) {
                    if (PQntuples(r.get()) > 0)
                        m_changed[at] = QByteArray(PQgetvalue(r.get(), 0, 0)).toInt();
                } else if (status == PGRES_COMMAND_OK) {
                    m_changed[at] = QByteArray(PQcmdTuples(r.get())).toInt();
                } else {
                    Rows rows = std::move(*rowsOfResult(r.get(), true));
                    for (Row &row : rows)
                        m_rows[at].push_back(std::move(row));
                    m_changed[at] = static_cast<int>(m_rows[at].size());
                }
            }
        }
        PgResult sync(PQgetResult(conn), PQclear);
        if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC)
            throw lost(QString::fromUtf8(PQerrorMessage(conn)).trimmed());
        PQexitPipelineMode(conn);
        if (begin)
            db.m_beginPending = false;
        if (failure)
            throw *failure;
        if (commit) {
            db.m_txDepth = 0;
        }
        return 0;
    });
}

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
