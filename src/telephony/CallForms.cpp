/*
 * Keeps a call trace capped at its newest lines, and orders each tick's lines so they begin at the
 * rotation's start.
 */
#include "telephony/CallForms.h"

namespace verdalo {

Q_LOGGING_CATEGORY(lcTelephony, "verdalo.telephony", QtInfoMsg)

void CallTrace::add(const QString &line)
{
    qCDebug(lcTelephony).noquote() << line;
    m_lines.append(line);
    if (m_lines.size() > kKeep)
        m_lines.remove(0, m_lines.size() - kKeep);
}

QList<int> LineRotation::order(int count) const
{
    QList<int> out;
    // A start at or past `count` falls back to 0. For example, start 2 with count 4 gives 2, 3, 0,
    // 1; a count of 0 gives an empty list.
    const int start = m_start < count ? m_start : 0;
    for (int i = 0; i < count; ++i)
        out.append((start + i) % count);
    return out;
}

} // namespace verdalo
