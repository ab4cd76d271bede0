#pragma once

#include "core/Db.h"
#include "customers/CustomerPhones.h"

#include <QStringList>

namespace verdalo::test {

// The number table as it is, and as the customers' phone texts say it must be: "id|number" lines, sorted, so a
// test compares the two with one EXPECT_EQ and sees the difference.
inline QStringList storedPhoneKeys(Db &db)
{
    QStringList out;
    for (const Row &r : db.rows(QStringLiteral("select 客户编号,号码 from 客户电话")))
        out << r.text(QStringLiteral("客户编号")) + QLatin1Char('|') + r.text(QStringLiteral("号码"));
    out.sort();
    return out;
}

inline QStringList expectedPhoneKeys(Db &db)
{
    QStringList out;
    for (const Row &r : db.rows(QStringLiteral("select id,联系电话 from 客户资料"))) {
        for (const QString &key : CustomerPhones::keysOf(r.text(QStringLiteral("联系电话"))))
            out << r.text(QStringLiteral("id")) + QLatin1Char('|') + key;
    }
    out.sort();
    return out;
}

} // namespace verdalo::test
