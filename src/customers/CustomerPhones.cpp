#include "customers/CustomerPhones.h"

#include "data/Schema.h"

#include <QSet>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace verdalo {
namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool allDigits(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isDigit);
}

// Rows written per statement when the whole table is made: few round trips, well below either engine's limit on
// the number of values in one statement.
constexpr int kRowsPerInsert = 200;

void insertRows(const std::function<void(const QString &, const Params &)> &run,
    const std::vector<std::pair<qlonglong, QString>> &rows)
{
    for (size_t from = 0; from < rows.size(); from += kRowsPerInsert) {
        const size_t to = std::min(rows.size(), from + kRowsPerInsert);
        QString sql = QStringLiteral("insert into 客户电话 (客户编号,号码) values ");
        Params p;
        for (size_t i = from; i < to; ++i) {
            const QString n = QString::number(i - from);
            if (i > from)
                sql += QLatin1Char(',');
            sql += QStringLiteral("(:c%1,:n%1)").arg(n);
            p.set(QStringLiteral("c") + n, rows[i].first);
            p.set(QStringLiteral("n") + n, rows[i].second);
        }
        run(sql, p);
    }
}

void insertRows(Db &db, const std::vector<std::pair<qlonglong, QString>> &rows)
{
    insertRows([&db](const QString &sql, const Params &p) { db.exec(sql, p); }, rows);
}

} // namespace

QStringList CustomerPhones::keysOf(const QString &phoneText)
{
    QStringList keys;
    QSet<QString> seen;
    qsizetype i = 0;
    while (i < phoneText.size()) {
        if (!isDigit(phoneText[i])) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < phoneText.size() && isDigit(phoneText[end]))
            ++end;
        // Each tail of the run that a number could begin, cut to the longest number searched this way: a number
        // inside the run is the beginning of exactly one of them.
        for (qsizetype at = i; end - at >= kShortest; ++at) {
            const QString key = phoneText.mid(at, qMin<qsizetype>(kLongest, end - at));
            if (!seen.contains(key)) {
                seen.insert(key);
                keys.append(key);
            }
        }
        i = end;
    }
    return keys;
}

bool CustomerPhones::answers(const QString &number)
{
    return number.size() >= kShortest && number.size() <= kLongest && allDigits(number);
}

QString CustomerPhones::condition(const QString &number, const QString &param, Params *params)
{
    // The keys that begin with the number, as one range: digit strings sort digit by digit, so those lie from the
    // number itself to the number followed by nines.
    params->set(param + QStringLiteral("_从"), number);
    params->set(param + QStringLiteral("_到"), number + QString(kLongest - number.size(), QLatin1Char('9')));
    return QStringLiteral(" and id in (select 客户编号 from 客户电话 where 号码 between :%1_从 and :%1_到)").arg(param);
}

void CustomerPhones::store(Db &db, qlonglong customerId, const QString &phoneText)
{
    Transaction tx(db);
    remove(db, customerId);
    std::vector<std::pair<qlonglong, QString>> rows;
    for (const QString &key : keysOf(phoneText))
        rows.emplace_back(customerId, key);
    insertRows(db, rows);
    tx.commit();
}

void CustomerPhones::store(Db::Batch &batch, qlonglong customerId, const QString &phoneText)
{
    batch.add(QStringLiteral("delete from 客户电话 where 客户编号=:客户编号"),
        { { QStringLiteral("客户编号"), customerId } });
    std::vector<std::pair<qlonglong, QString>> rows;
    for (const QString &key : keysOf(phoneText))
        rows.emplace_back(customerId, key);
    insertRows([&batch](const QString &sql, const Params &p) { batch.add(sql, p); }, rows);
}

void CustomerPhones::remove(Db &db, qlonglong customerId)
{
    db.exec(QStringLiteral("delete from 客户电话 where 客户编号=:客户编号"),
        { { QStringLiteral("客户编号"), customerId } });
}

void CustomerPhones::rebuild(Db &db)
{
    Transaction tx(db);
    db.exec(QStringLiteral("delete from 客户电话"));
    std::vector<std::pair<qlonglong, QString>> rows;
    db.each(QStringLiteral("select id,联系电话 from 客户资料 where 联系电话 is not null"), {}, [&rows](const Row &r) {
        const qlonglong id = r.toLongLong(QStringLiteral("id"));
        for (const QString &key : keysOf(r.text(QStringLiteral("联系电话"))))
            rows.emplace_back(id, key);
    });
    insertRows(db, rows);
    tx.commit();
}

// A database from before the number table existed gets it filled from its customers when the schema makes it.
namespace {
[[maybe_unused]] const bool kFilledBySchema = schema::registerDerivedTable(
    { QStringLiteral("客户电话"), QStringLiteral("客户资料"), &CustomerPhones::rebuild });
} // namespace

} // namespace verdalo
