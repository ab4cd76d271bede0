/*
 * Does exact decimal arithmetic on amounts held as 64-bit counts of units with four decimal
 * places. Products and quotients are formed in 128 bits, rounded half away from zero, and narrowed
 * through one check that throws MoneyOverflow beyond ±kMaxUnits; parse returns false instead.
 * Doubles, text and QVariants all end in the same unit count.
 */
#include "core/Money.h"

#include <cmath>

namespace verdalo {
namespace {

std::int64_t pow10(int n)
{
    std::int64_t p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// Divides rounding half away from zero, in 128 bits.
__int128 divRoundWide(__int128 value, __int128 divisor)
{
    // Division truncates toward zero, so a remainder of half or more steps away from zero: -25/10
    // gives q -2, r -5, 10 >= 10, so -3; 24/10 stays 2.
    const __int128 q = value / divisor;
    const __int128 r = value % divisor;
    const __int128 absDivisor = divisor < 0 ? -divisor : divisor;
    if (2 * (r < 0 ? -r : r) >= absDivisor)
        return (value < 0) != (divisor < 0) ? q - 1 : q + 1;
    return q;
}

// A result back to 64 bits, refused when it does not fit the range.
std::int64_t narrow(__int128 units)
{
    if (units > Money::kMaxUnits || units < -Money::kMaxUnits)
        throw MoneyOverflow();
    return static_cast<std::int64_t>(units);
}

std::int64_t divRound(__int128 value, std::int64_t divisor)
{
    return narrow(divRoundWide(value, divisor));
}

} // namespace

Money Money::fromDouble(double yuan)
{
    const double units = std::round(yuan * kScale);
    // 2^63 is exactly representable; anything at or past it (or NaN) has no 64-bit value.
    if (!(std::fabs(units) < 9223372036854775808.0))
        throw MoneyOverflow();
    return Money(narrow(static_cast<std::int64_t>(units)));
}

bool Money::parse(const QString &text, Money *out)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    qsizetype i = 0;
    bool negative = false;
    if (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+')) {
        negative = t[0] == QLatin1Char('-');
        ++i;
    }
    __int128 whole = 0;
    int digits = 0;
    // Only ASCII digits count: isDigit accepts other scripts' digits, for which unicode() - '0' is
    // not the digit's value.
    for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 0x80; ++i, ++digits) {
        whole = whole * 10 + (t[i].unicode() - '0');
        // Checked at each digit, so a long run of digits never outgrows 128 bits.
        if (whole > static_cast<__int128>(kMaxUnits / kScale))
            return false;
    }
    __int128 frac = 0;
    int fracDigits = 0;
    if (i < t.size() && t[i] == QLatin1Char('.')) {
        ++i;
        for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 0x80; ++i) {
            // Digits past the eighteenth are read but dropped; they cannot move the rounding to
            // four places.
            if (fracDigits < 18) {
                frac = frac * 10 + (t[i].unicode() - '0');
                ++fracDigits;
            }
            ++digits;
        }
    }
    // Anything after the number, or no digit at all ("-", "."), refuses the text; "5." and ".5"
    // pass.
    if (i != t.size() || digits == 0)
        return false;
    // "12.345678": 12 gives 120000, the six decimals 345678 round by 100 to 3457, total 123457.
    __int128 units = whole * kScale;
    if (fracDigits <= 4)
        units += frac * pow10(4 - fracDigits);
    else
        units += divRoundWide(frac, pow10(fracDigits - 4));
    // The whole part alone fits; with the decimals (and their rounding) it may not.
    if (units > kMaxUnits)
        return false;
    *out = Money(static_cast<std::int64_t>(negative ? -units : units));
    return true;
}

Money Money::fromVariant(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return {};
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        const qlonglong whole = v.toLongLong();
        // A ULongLong above the range is refused here, before its signed conversion is used.
        if (v.typeId() == QMetaType::ULongLong && v.toULongLong() > static_cast<qulonglong>(kMaxUnits))
            throw MoneyOverflow();
        return Money(narrow(static_cast<__int128>(whole) * kScale));
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        Money m;
        return parse(v.toString(), &m) ? m : Money();
    }
    default:
        return fromDouble(v.toDouble());
    }
}

QString Money::toString(int decimals) const
{
    decimals = std::clamp(decimals, 0, 4);
    // Rounded in 128 bits: near the end of the range rounding up passes it, yet the text is still writable.
    const std::int64_t step = pow10(4 - decimals);
    // 12.3456 (123456 units) at two decimals: step 100, rounded to 1235, times 100 gives 123500,
    // printed as "12.35".
    const __int128 r = divRoundWide(m_units, step) * step;
    const __int128 absUnits = r < 0 ? -r : r;
    QString s = QString::number(static_cast<qulonglong>(absUnits / kScale));
    if (decimals > 0) {
        const auto frac = static_cast<qlonglong>((absUnits % kScale) / step);
        s += QLatin1Char('.') + QStringLiteral("%1").arg(frac, decimals, 10, QLatin1Char('0'));
    }
    // The sign comes from the rounded value, so -0.00004 at two decimals prints "0.00".
    return r < 0 ? QLatin1Char('-') + s : s;
}

Money Money::rounded(int decimals) const
{
    decimals = std::clamp(decimals, 0, 4);
    const std::int64_t step = pow10(4 - decimals);
    return Money(narrow(divRoundWide(m_units, step) * step));
}

Money Money::times(Money factor) const
{
    // The product of two unit counts carries the scale twice; one division takes it off: 2.5 ×
    // 0.3333 is 83325000 / 10000 = 8332.5, rounded to 8333.
    return Money(divRound(static_cast<__int128>(m_units) * factor.m_units, kScale));
}

Money Money::dividedBy(std::int64_t divisor) const
{
    return divisor == 0 ? Money() : Money(divRound(m_units, divisor));
}

Money Money::scaled(Money factor, std::int64_t divisor) const
{
    if (divisor == 0)
        return {};
    return Money(
        narrow(divRoundWide(static_cast<__int128>(m_units) * factor.m_units, static_cast<__int128>(kScale) * divisor)));
}

Money Money::times(double factor) const
{
    return times(fromDouble(factor));
}

namespace {
QString trimZeros(QString s)
{
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    // QString::number gives "-0.0000" for tiny negatives, which trims to "-0".
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}
} // namespace

QString shortDecimal(double value)
{
    return trimZeros(QString::number(value, 'f', 4));
}

QString shortMoney(Money m)
{
    return trimZeros(m.toString(4));
}

} // namespace verdalo
