#pragma once

#include "core/Clock.h"
#include "core/Db.h"
#include "core/Money.h"

#include <QString>

#include <optional>

namespace verdalo {

// The account window's two modes: the same change, different words and rules on the sign.
enum class AccountMode {
    Recharge, // "帐户充值": money paid in, so only a positive amount
    Adjust // "帐户管理": a correction either way
};

struct AccountResult
{
    bool ok = false;
    QString message; // what to tell the operator when not ok
    Money before;
    Money after;
};

// An optional date range of the history queries, both ends "yyyy-mm-dd" and included.
struct DateRange
{
    QString from;
    QString to;
};

// Customer accounts and points: balance changes with their log, the gift list, redemptions and their log.
class AccountService
{
public:
    AccountService(Db &main, Clock &clock = Clock::system())
        : m_db(main)
        , m_clock(clock)
    { }

    static QString modeCaption(AccountMode mode);
    // The typed amount checked as change() checks it: empty when it may be booked (`amount` then holds it),
    // otherwise the message for the operator.
    static QString checkAmount(const QString &amountText, AccountMode mode, Money *amount);
    // The question asked once before the balance moves, with the amount in it.
    static QString question(AccountMode mode, Money amount);

    // Checks the typed amount, then moves the balance and writes the log row in one transaction. The balance
    // before is the one on file at that moment, not the one the window showed.
    AccountResult change(qlonglong customerId, const QString &amountText, AccountMode mode);

    // Recharges and adjustments, oldest first; the whole last day of the range is included.
    Rows rechargeHistory(const std::optional<DateRange> &range, const std::optional<qlonglong> &customerId);

    // Gifts, by the points they take.
    Rows gifts();
    // Adds (id 0) or changes a gift; false with a message when the name is empty or the points not a number.
    bool saveGift(qlonglong id, const QString &name, const QString &pointsText, QString *error);
    void removeGift(qlonglong id);
    std::optional<double> giftPoints(const QString &name);

    // Customers whose phone contains the text (the redemption window's search).
    Rows customersByPhone(const QString &phoneFragment);

    // Takes the points off the customer and logs the redemption, in one transaction; refuses without a known
    // customer, with an unreadable number of points, and when the customer holds fewer points than the gift
    // takes at that moment ("积分不足").
    AccountResult redeem(const QString &customerNumber, const QString &date, const QString &gift,
        const QString &pointsText, const QString &note);
    Rows redemptions(const std::optional<DateRange> &range, const std::optional<QString> &customerName,
        const std::optional<QString> &gift);
    // Gives the row's points back to its customer and deletes the row, in one transaction. False when the row
    // is gone already.
    bool removeRedemption(qlonglong redemptionId);

private:
    Db &m_db;
    Clock &m_clock;
};

} // namespace verdalo
