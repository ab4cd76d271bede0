#pragma once

#include "core/Db.h"

#include <QString>
#include <QStringList>

namespace verdalo {

// The number table 客户电话 beside 客户资料: for every run of digits in a customer's phone text, each tail of
// at least kShortest digits (cut to kLongest), one row each. A called number is found anywhere in the stored text
// (the second of a comma list, after an area code) by one range of an ordinary index: a digit string occurs in the
// text exactly when it begins one of these tails. The scan of every phone text that a substring search needs costs
// a server several milliseconds on a busy shop's customers; the range costs a few hundredths.
//
// Every writer of 客户资料.联系电话 calls store() (or remove()) in the transaction of its write, so the table never
// says anything the customer rows do not.
class CustomerPhones
{
public:
    static constexpr int kShortest = 7; // the shortest number a telephone reports (a local line)
    static constexpr int kLongest = 32;

    // The rows one phone text gives.
    static QStringList keysOf(const QString &phoneText);
    // Whether the table can answer a search for `number` (digits only, kShortest to kLongest of them); any other
    // text is searched in the phone texts themselves.
    static bool answers(const QString &number);
    // The condition on 客户资料.id for a number the table answers, with its two values set in `params`.
    static QString condition(const QString &number, const QString &param, Params *params);

    // The customer's rows replaced by those of `phoneText`.
    static void store(Db &db, qlonglong customerId, const QString &phoneText);
    // The same, as statements of a batch.
    static void store(Db::Batch &batch, qlonglong customerId, const QString &phoneText);
    static void remove(Db &db, qlonglong customerId);
    // Every customer's rows made again from 客户资料 (a table made for a database that already has customers).
    static void rebuild(Db &db);
};

} // namespace verdalo
