#pragma once

#include "core/SqlParams.h"

#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace verdalo::bench {

// The database engine driven through its own C interface (sqlite3, libpq), for the "raw" side of a benchmark:
// the program's statement text and values, bound the way the program binds them, every value of every row
// read. Pragmas and statement keeping follow the program's database layer: the file is opened with the same
// pragmas and prepares each statement afresh; the server keeps each statement prepared.
class RawEngine
{
public:
    virtual ~RawEngine() = default;
    // `pg` empty: the SQLite file at `sqlitePath`.
    static std::unique_ptr<RawEngine> open(const QString &pg, const QString &sqlitePath);

    // Runs the statement and reads every value; returns the number of rows.
    virtual long long query(const QString &sql, const Params &params = {}) = 0;
    // The first value of the first row as text (empty when none).
    virtual QString scalar(const QString &sql, const Params &params = {}) = 0;
    // Runs a statement that returns nothing to read.
    virtual void exec(const QString &sql, const Params &params = {}) = 0;
    // The program's transaction boundaries ("begin immediate" on the file).
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // The statements in one transaction, sent together: on the server the start, the statements and the commit
    // in one pipeline (one round trip), every value of every answer read; on the file one after another.
    // Returns the first value of the first row of each statement's answer (empty when none).
    virtual std::vector<QString> batch(const std::vector<std::pair<QString, Params>> &statements) = 0;
};

} // namespace verdalo::bench
