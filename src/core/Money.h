#pragma once

#include "core/DbError.h"

#include <QString>
#include <QVariant>

#include <compare>
#include <cstdint>

namespace verdalo {

// An amount that does not fit. It is a DbError so that every action which already rolls back and shows a failed
// statement does the same for a total or a price out of range, instead of storing a wrapped-around amount.
class MoneyOverflow : public DbError
{
public:
    MoneyOverflow()
        : DbError(QStringLiteral("金额超出范围！！"))
    { }
};

// An amount in yuan held exactly as ten-thousandths (four decimals, like the database columns). Rounding is
// always half away from zero and happens only where a rule asks for it. The range is symmetric (±kMaxUnits), so
// negating never overflows; arithmetic that would leave it throws MoneyOverflow rather than wrapping.
class Money
{
public:
    static constexpr std::int64_t kScale = 10000;
    static constexpr std::int64_t kMaxUnits = INT64_MAX; // 922337203685477.5807

    constexpr Money() = default;
    static constexpr Money fromUnits(std::int64_t tenThousandths)
    {
        if (tenThousandths < -kMaxUnits)
            throw MoneyOverflow();
        return Money(tenThousandths);
    }
    // Throws MoneyOverflow for a value out of range or not a number.
    static Money fromDouble(double yuan);
    // Parses "12", "-3.5", "0.0001"; more than four decimals are rounded. Returns false on anything else, and on
    // an amount outside the range.
    static bool parse(const QString &text, Money *out);
    // A value read from the database: numbers, numeric texts, null (zero).
    static Money fromVariant(const QVariant &v);

    constexpr std::int64_t units() const { return m_units; }
    double toDouble() const { return static_cast<double>(m_units) / kScale; }
    QVariant toVariant() const { return toDouble(); }
    // Fixed number of decimals (0 to 4), rounded half away from zero.
    QString toString(int decimals = 2) const;

    // Throws MoneyOverflow when rounding up passes the range.
    Money rounded(int decimals) const;
    // Quantity times price, rounded to four decimals. These throw MoneyOverflow when the result does not fit.
    Money times(Money factor) const;
    Money times(double factor) const;
    // Divided by a whole number, rounded to four decimals.
    Money dividedBy(std::int64_t divisor) const;
    // this × factor ÷ divisor with a single rounding to four decimals (a discount in tenths: scaled(rate, 10)).
    Money scaled(Money factor, std::int64_t divisor) const;

    constexpr Money operator+(Money o) const
    {
        std::int64_t sum = 0;
        if (__builtin_add_overflow(m_units, o.m_units, &sum) || sum < -kMaxUnits)
            throw MoneyOverflow();
        return Money(sum);
    }
    constexpr Money operator-(Money o) const
    {
        std::int64_t difference = 0;
        if (__builtin_sub_overflow(m_units, o.m_units, &difference) || difference < -kMaxUnits)
            throw MoneyOverflow();
        return Money(difference);
    }
    constexpr Money operator-() const { return Money(-m_units); }
    Money &operator+=(Money o) { return *this = *this + o; }
    Money &operator-=(Money o) { return *this = *this - o; }
    constexpr auto operator<=>(const Money &) const = default;
    constexpr bool isZero() const { return m_units == 0; }

private:
    constexpr explicit Money(std::int64_t u)
        : m_units(u)
    { }
    std::int64_t m_units = 0;
};

// A number in its shortest decimal form with up to four decimals: 12.5, 3, 0.0001.
QString shortDecimal(double value);
// An amount the way the shop writes it: the shortest decimal form (38, 9.5, 0.01).
QString shortMoney(Money m);

} // namespace verdalo
