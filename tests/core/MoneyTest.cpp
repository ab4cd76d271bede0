/*
 * Tests Money, a fixed-point amount counted in units of 0.0001 in a signed 64-bit integer. It
 * parses decimal text, rounds half away from zero when formatting, and does arithmetic. It also
 * converts values handed back by drivers. Anything outside ±922337203685477.5807 is refused with a
 * MoneyOverflow, which can be caught as a DbError.
 */
#include "core/Money.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace verdalo;

TEST(Money, ParsesAndRejects)
{
    struct Case
    {
        const char *text;
        bool ok;
        // Expected value in units of 0.0001, so 12 is 120000.
        std::int64_t units;
    };
    // Digits past the fourth decimal round half away from zero, so 0.00005 gives 1 and -0.00005
    // gives -1. Surrounding spaces, a leading dot and a plus sign are accepted. Exponents,
    // full-width digits, a lone sign and values beyond the range are refused.
    const Case cases[] = {
        { "12", true, 120000 },
        { "12.5", true, 125000 },
        { "-3.25", true, -32500 },
        { "0.0001", true, 1 },
        { "0.00005", true, 1 },
        { "-0.00005", true, -1 },
        { " 7.10 ", true, 71000 },
        { ".5", true, 5000 },
        { "+2", true, 20000 },
        { "", false, 0 },
        { "abc", false, 0 },
        { "1.2.3", false, 0 },
        { "1e3", false, 0 },
        { "１２", false, 0 },
        { "-", false, 0 },
        { "99999999999999999", false, 0 },
    };
    for (const Case &c : cases) {
        Money m;
        EXPECT_EQ(Money::parse(QString::fromUtf8(c.text), &m), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(m.units(), c.units) << c.text;
        }
    }
}

TEST(Money, RoundsHalfAwayFromZero)
{
    struct Case
    {
        const char *value;
        int decimals;
        const char *expected;
    };
    // Halves round away from zero for both signs: 2.25 at one decimal gives 2.3 and -2.25 gives
    // -2.3, where round-half-even would give 2.2.
    const Case cases[] = {
        { "2.345", 2, "2.35" },
        { "-2.345", 2, "-2.35" },
        { "2.344", 2, "2.34" },
        { "2.25", 1, "2.3" },
        { "-2.25", 1, "-2.3" },
        { "2.5", 0, "3" },
        { "-2.5", 0, "-3" },
        { "0.4999", 0, "0" },
        { "12.3456", 4, "12.3456" },
    };
    for (const Case &c : cases) {
        Money m;
        ASSERT_TRUE(Money::parse(QString::fromUtf8(c.value), &m));
        EXPECT_EQ(m.toString(c.decimals), QString::fromUtf8(c.expected)) << c.value << " @" << c.decimals;
    }
}

TEST(Money, ArithmeticAndDatabaseValues)
{
    Money price;
    ASSERT_TRUE(Money::parse(QStringLiteral("3.35"), &price));
    // 3.35 × 1.5 is exactly 5.025, kept to four decimals, and 3.35 × 3.0 gives 10.05.
    EXPECT_EQ(price.times(Money::fromDouble(1.5)).toString(4), QStringLiteral("5.0250"));
    EXPECT_EQ(price.times(3.0).toString(2), QStringLiteral("10.05"));
    // 33500 + 33500 - 1 = 66999 units.
    EXPECT_EQ((price + price - Money::fromUnits(1)).units(), 66999);
    // What the drivers hand back: doubles, integers, numeric texts, null.
    EXPECT_EQ(Money::fromVariant(QVariant(0.1 + 0.2)).toString(4), QStringLiteral("0.3000"));
    EXPECT_EQ(Money::fromVariant(QVariant(qlonglong(12))).units(), 120000);
    // A numeric text from the driver reads as the same amount, and a null variant gives zero.
    EXPECT_EQ(Money::fromVariant(QVariant(QStringLiteral("12.3400"))).units(), 123400);
    EXPECT_TRUE(Money::fromVariant(QVariant()).isZero());
}

TEST(Money, RangeEndsParseAndFormatExactly)
{
    struct Case
    {
        const char *text;
        bool ok;
        std::int64_t units;
    };
    // The range is ±922337203685477.5807; rounding extra decimals may carry a value past it.
    const Case cases[] = {
        { "922337203685477.5807", true, INT64_MAX },
        { "-922337203685477.5807", true, -INT64_MAX },
        { "922337203685477.58069", true, INT64_MAX },
        { "922337203685477.5808", false, 0 },
        { "-922337203685477.5808", false, 0 },
        { "922337203685477.9999", false, 0 },
        { "922337203685477.58075", false, 0 },
        { "922337203685478", false, 0 },
        { "9223372036854775808", false, 0 },
        { "0.000000000000000000000000000001", true, 0 },
        { "1.99999999999999999999999", true, 20000 },
    };
    // In the cases above, ...58069 rounds down to ...5807 and still fits, while ...58075 rounds up
    // to ...5808, one unit past the top.
    for (const Case &c : cases) {
        Money m = Money::fromUnits(-7);
        EXPECT_EQ(Money::parse(QString::fromUtf8(c.text), &m), c.ok) << c.text;
        EXPECT_EQ(m.units(), c.ok ? c.units : -7) << c.text; // a refused text leaves the value alone
    }
    const Money top = Money::fromUnits(INT64_MAX);
    EXPECT_EQ(top.toString(4), QStringLiteral("922337203685477.5807"));
    EXPECT_EQ(top.toString(2), QStringLiteral("922337203685477.58"));
    // Formatting may round past the range: ...477.5807 at no decimals shows as ...478, even though
    // rounded(0) on the same value throws.
    EXPECT_EQ(top.toString(0), QStringLiteral("922337203685478"));
    EXPECT_EQ((-top).toString(0), QStringLiteral("-922337203685478"));
    // shortMoney keeps all four decimals of this value.
    EXPECT_EQ(shortMoney(-top), QStringLiteral("-922337203685477.5807"));
    // INT64_MIN has no positive counterpart, so it is refused; the range stays symmetric and
    // negation stays in range.
    EXPECT_THROW(Money::fromUnits(INT64_MIN), MoneyOverflow);
}

TEST(Money, ArithmeticPastTheRangeIsRefused)
{
    const Money top = Money::fromUnits(INT64_MAX);
    const Money cent = Money::fromUnits(100);
    Money big;
    ASSERT_TRUE(Money::parse(QStringLiteral("1000000000"), &big));
    EXPECT_THROW(top + cent, MoneyOverflow);
    EXPECT_THROW(-top - cent, MoneyOverflow);
    EXPECT_EQ((cent - top - cent).units(), -INT64_MAX); // the far end of the range is reachable
    // One more cent would reach -INT64_MAX - 100, past the far end.
    EXPECT_THROW(cent - top - cent - cent, MoneyOverflow);
    Money sum = top;
    EXPECT_THROW(sum += Money::fromUnits(1), MoneyOverflow);
    EXPECT_EQ(sum, top); // a refused sum leaves the total as it was
    // 1000000000 × 1000000000 is 10^18, far above the top of about 9.2 × 10^14.
    EXPECT_THROW(big.times(big), MoneyOverflow); // quantity × price
    EXPECT_THROW(big.times(1e12), MoneyOverflow);
    EXPECT_THROW(big.times(std::nan("")), MoneyOverflow);
    EXPECT_THROW(Money::fromDouble(1e300), MoneyOverflow);
    EXPECT_THROW(Money::fromDouble(-std::numeric_limits<double>::infinity()), MoneyOverflow);
    EXPECT_THROW(top.rounded(0), MoneyOverflow);
    EXPECT_THROW(top.scaled(big, 1), MoneyOverflow);
    // An integer from the driver is a whole amount, and INT64_MAX / 100 times 10000 units does not
    // fit.
    EXPECT_THROW(Money::fromVariant(QVariant(qlonglong(INT64_MAX / 100))), MoneyOverflow);
    EXPECT_THROW(Money::fromVariant(QVariant(1e20)), MoneyOverflow);
    // Up to the edge everything still works, and an overflow is a DbError that actions already roll back on.
    EXPECT_EQ((top - cent + cent), top);
    EXPECT_EQ(top.dividedBy(-1), -top);
    EXPECT_EQ(Money::fromUnits(15000).dividedBy(-1).units(), -15000);
    // 15 units over -10 is -1.5, which rounds away from zero to -2. With both values negative the
    // result is 1.5, giving 2.
    EXPECT_EQ(Money::fromUnits(15).dividedBy(-10).units(), -2);
    EXPECT_EQ(Money::fromUnits(-15).dividedBy(-10).units(), 2);
    // Rounding ...477.5807 to two decimals gives ...477.5800, which is 7 units less.
    EXPECT_EQ(top.rounded(2).units(), INT64_MAX - 7);
    try {
        (void)(top + top);
        FAIL() << "no overflow";
    } catch (const DbError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("金额超出范围！！"));
    }
}
