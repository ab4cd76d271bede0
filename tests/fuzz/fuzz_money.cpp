// Money::parse and what follows from a parsed amount: its text parses back to it, and arithmetic either gives the
// right answer or refuses; it never wraps (UndefinedBehaviorSanitizer watches for signed overflow).
#include "core/Money.h"

#include <cstddef>
#include <cstdint>

using verdalo::Money;
using verdalo::MoneyOverflow;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    Money m;
    if (!Money::parse(text, &m))
        return 0;
    Money back;
    if (!Money::parse(m.toString(4), &back) || back != m)
        __builtin_trap();
    for (int decimals = 0; decimals <= 4; ++decimals) {
        (void)m.toString(decimals);
        try {
            (void)m.rounded(decimals);
        } catch (const MoneyOverflow &) { }
    }
    try {
        const Money sum = m + m;
        if (sum - m != m)
            __builtin_trap();
    } catch (const MoneyOverflow &) { }
    try {
        (void)m.times(m);
        (void)m.times(m.toDouble());
        (void)m.scaled(m, 10);
        (void)m.dividedBy(-3);
    } catch (const MoneyOverflow &) { }
    return 0;
}
