#pragma once

#include "core/Clock.h"
#include "core/DbWorker.h"
#include "core/Session.h"
#include "data/DataModule.h"
#include "data/FormLists.h"

namespace verdalo {

class PrintTarget;

// What every window of a running program shares: the databases, the data folder, the session and the clock.
// Windows receive it from whoever creates them; nothing reaches it through a global.
struct AppContext
{
    DataModule &data;
    Session session;
    Clock *clock = &Clock::system();
    // Where receipts go; null: the installed printers (tests put a recorder here).
    PrintTarget *printTarget = nullptr;
    // The order forms' seldom-changing lists, kept between forms.
    FormListCache formLists {};
    // Where the windows hand their waits on the network (the network edition's lookups and saves): a thread with
    // a connection of its own. Null: the windows ask the database themselves, as the embedded file answers at
    // once.
    std::unique_ptr<DbWorker> background {};

    Db &main() { return data.main(); }
    Db &local() { return data.local(); }
    const AppPaths &paths() const { return data.paths(); }
};

} // namespace verdalo
