// The named-parameter parser: every statement text, Chinese names, quotes, comments and casts.
#include "core/SqlParams.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString sql = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const verdalo::PositionalSql p = verdalo::toPositional(sql);
    // Each name leaves one "?" behind, and the text never grows.
    if (p.sql.size() > sql.size())
        __builtin_trap();
    return 0;
}
