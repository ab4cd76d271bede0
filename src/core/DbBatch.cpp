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

using namespace db_detail;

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
    static const QRegularExpression rows(
        QStringLiteral("^\\s*(select|with)\\b|\\breturning\\b"), QRegularExpression::CaseInsensitiveOption);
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
        const bool reading
            = std::any_of(m_db.m_cache.begin(), m_db.m_cache.end(), [](const auto &kept) { return kept.second->busy; });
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
        QByteArray name {}; // the statement kept prepared on the server for it
        bool prepare = false; // not prepared yet: prepared in the same round trip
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

} // namespace verdalo
