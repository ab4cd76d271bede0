/*
 * Lists, deletes and clears the local call history, newest first by 编号. The typed number fragment
 * is matched literally anywhere in 电话号码.
 */
#include "telephony/CallHistoryService.h"

#include "core/Session.h"

namespace verdalo {

Rows CallHistoryService::list(const QString &fragment)
{
    if (fragment.isEmpty())
        return m_local.rows(QStringLiteral("select * from 来电历史记录表 order by 编号 desc"));
    // The typed text is a value: a "%" or "_" in it matches itself, not any character.
    QString escaped = fragment;
    // Backslashes are doubled first, so the escapes added next for "%" and "_" are not doubled
    // too. For example, "5%_" becomes "5\%\_" and is searched as "%5\%\_%".
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('%'), QStringLiteral("\\%"))
        .replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return m_local.rows(QStringLiteral("select * from 来电历史记录表 where 电话号码 like :电话号码 escape '\\' "
                                       "order by 编号 desc"),
        { { QStringLiteral("电话号码"), QLatin1Char('%') + escaped + QLatin1Char('%') } });
}

bool CallHistoryService::mayDelete(const QString &role)
{
    // Any other role is refused, an empty one included.
    return role == Session::kAdministrator;
}

void CallHistoryService::remove(qlonglong id)
{
    m_local.exec(QStringLiteral("delete from 来电历史记录表 where 编号=:编号"), { { QStringLiteral("编号"), id } });
}

void CallHistoryService::clearAll()
{
    m_local.exec(QStringLiteral("delete from 来电历史记录表"));
}

} // namespace verdalo
