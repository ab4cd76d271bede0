#include "core/Db.h"
#include "core/DbInternal.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlQuery>

#include <sqlite3.h>

namespace verdalo {

using namespace db_detail;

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

// The board's lists are thousands of rows of twenty values, and the driver's own reading costs several times what
// the engine needs (measured: 16 ms against 3 ms for a day's 3,000 orders). This reads the same statement with the
// same bound values straight from the engine, into the same values the driver would give: integers as qlonglong,
// reals as double, text as QString, null as a null QString. The driver and this program share the system's one
// SQLite library, so the driver's connection handle is used as it is.
std::optional<Rows> Db::sqliteRows(const QString &sql, const Params &params)
{
    static const QRegularExpression query(
        QStringLiteral("^\\s*(select|with)\\b"), QRegularExpression::CaseInsensitiveOption);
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
        names.append(
            QString::fromUtf16(static_cast<const char16_t *>(sqlite3_column_name16(st, c))).remove(QLatin1Char('"')));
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
                row.append(QVariant(
                    QByteArray(static_cast<const char *>(sqlite3_column_blob(st, c)), sqlite3_column_bytes(st, c))));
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

} // namespace verdalo
