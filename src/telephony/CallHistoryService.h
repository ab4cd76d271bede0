#pragma once

#include "core/Db.h"

namespace verdalo {

// The call history of this workstation (来电历史记录表 in the local database), as the history window lists,
// deletes and clears it.
class CallHistoryService
{
public:
    explicit CallHistoryService(Db &local)
        : m_local(local)
    { }

    // Newest first; with `fragment` only the numbers that contain it anywhere (an empty fragment lists all).
    Rows list(const QString &fragment = {});
    // Only administrators delete single calls; false when the role may not.
    static bool mayDelete(const QString &role);
    void remove(qlonglong id);
    void clearAll();

private:
    Db &m_local;
};

} // namespace verdalo
