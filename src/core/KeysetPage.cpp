#include "core/KeysetPage.h"

namespace verdalo {

void appendKeysetPage(
    QString &sql, Params &params, const QStringList &keys, const QVariantList &after, int limit, bool grouped)
{
    if (!after.isEmpty() && after.size() == keys.size()) {
        // (k1, k2, k3) > (a1, a2, a3) spelt out: k1 > a1 or (k1 = a1 and (k2 > a2 or (k2 = a2 and k3 > a3))), with
        // k1 >= a1 in front so that both engines seek the index to the first key instead of filtering from the start.
        QStringList names;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            names.append(QStringLiteral("keyset%1").arg(i));
            params.set(names.back(), after[i]);
        }
        QString tail = QStringLiteral("%1>:%2").arg(keys.back(), names.back());
        for (qsizetype i = keys.size() - 2; i >= 0; --i)
            tail = QStringLiteral("%1>:%2 or (%1=:%2 and (%3))").arg(keys[i], names[i], tail);
        sql += QStringLiteral(" and %1>=:%2 and (%3)").arg(keys.front(), names.front(), tail);
    }
    if (grouped)
        sql += QStringLiteral(" group by ") + keys.join(QLatin1Char(','));
    sql += QStringLiteral(" order by ") + keys.join(QLatin1Char(','));
    sql += QStringLiteral(" limit :keysetLimit");
    params.set(QStringLiteral("keysetLimit"), limit);
}

} // namespace verdalo
