#pragma once

#include "core/Db.h"
#include "core/Money.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace verdalo {

// What a call-order form reports about its call for the history row.
struct CallRecord
{
    QString number; // the normalised caller number
    QString callTime; // the form's call time, "yyyy-MM-dd hh:mm:ss"
    QString customerName; // empty when the lookup found nobody
    QString customerNumber; // "无" when the lookup found nobody
    QString address;
};

// A caller number as a device reports it or an operator types it: surrounding blanks dropped, then one leading
// "0" (only one: "00…" keeps the second). Anything but digits is refused, so a line fault or a slip of the
// keyboard never opens a form or reaches the lookup's pattern. nullopt with `error` set when refused.
// The modem's reports keep their leading "0" (`dropLeadingZero` false).
std::optional<QString> normaliseCallerNumber(const QString &raw, QString *error = nullptr, bool dropLeadingZero = true);

// The payment method a found customer starts with: the account when it holds anything.
QString paymentForBalance(const Money &balance);

// How the credit level shows: hidden for no level; the three known levels in their colours; any other text
// with the default colour and hint.
struct CreditMark
{
    bool visible = false;
    QString colour;
    QString hint;
};
CreditMark creditMarkOf(const QString &level);

// The open-call list and the call history of this workstation. Every source of calls (caller-ID box, modem,
// the main window's manual entry) goes through `receive`, so one number has at most one open form and one
// history row per call. Forms are plain QObjects here; the windows bring them to the front themselves.
class CallDesk
{
public:
    explicit CallDesk(Db &local)
        : m_local(local)
    { }

    enum class Outcome {
        Refused, // not a number: `message` says why, nothing opened or written
        Existing, // that number's form is still open: `form` is it, nothing written
        Opened // a new form was opened and its history row written
    };
    struct Result
    {
        Outcome outcome = Outcome::Refused;
        QString number;
        QString message;
        QObject *form = nullptr;
    };

    // Opens the form for a new number: creates, fills, shows and looks the caller up, then reports what the
    // history row needs. Returns nullptr when no form could be opened.
    using Opener = std::function<QObject *(const QString &number, CallRecord *record)>;
    Result receive(const QString &raw, const Opener &open, bool dropLeadingZero = true);

    // The form's call has ended: its history row gets the outcome ("订货" or "直接关闭") and the recording, and
    // the form leaves the list. The row is the one written when the form opened, found by its own key: call
    // times are whole seconds, and two lines ringing in the same second must not share an outcome.
    void closed(QObject *form, bool ordered, const QString &recordingFile);

    // "a" followed by the number, lower-cased: how the list names a form.
    static QString keyOf(const QString &number) { return (QStringLiteral("a") + number).toLower(); }
    QObject *formFor(const QString &number) const;
    QList<QObject *> forms() const;

    // Writes the history row of a call with "直接关闭"; returns its 编号.
    qlonglong insertHistory(const CallRecord &r);

private:
    struct Entry
    {
        QString key;
        QPointer<QObject> form;
        qlonglong historyRow = 0;
    };
    void prune() const;

    Db &m_local;
    mutable QList<Entry> m_open;
};

} // namespace verdalo
