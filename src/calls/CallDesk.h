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
    // A caller whose number the device did not give (withheld "P", out of area "O", anything that is not a
    // number): what it reported instead, shown on the form; `number` is then empty.
    QString reported;
};

// A caller number as a device reports it or an operator types it: surrounding blanks dropped, then one leading
// "0" (only one: "00…" keeps the second). Anything but digits is refused, so a line fault or a slip of the
// keyboard never opens a form or reaches the lookup's pattern. nullopt with `error` set when refused.
// The modem's reports keep their leading "0" (`dropLeadingZero` false).
std::optional<QString> normaliseCallerNumber(const QString &raw, QString *error = nullptr, bool dropLeadingZero = true);

// Where a caller number comes from. A device's report is a ring: every one that is not empty is a call, with
// its number (digits, or "+" and digits from abroad, as reported) or, for a caller the device could not name
// ("P", "O", a garbled text), without one. What the operator types must be a number.
enum class CallSource {
    Operator, // the manual entry: digits only, one leading "0" dropped
    Box, // a caller-ID or recording box: one leading "0" dropped
    Modem // a modem's report keeps its leading "0"
};

// A device's report read as a call: the number, or empty with `reported` for a caller without one. nullopt
// with `error` set for an empty report or one with control characters in it (a line fault, not a caller).
struct ReportedCall
{
    QString number;
    QString reported; // the report as it came (trimmed), for a caller without a number
    QString key() const { return number.isEmpty() ? reported : number; }
};
std::optional<ReportedCall> readCallerReport(const QString &raw, CallSource from, QString *error = nullptr);

// What the operator sees of a report: control characters (a raw carriage return makes the status bar two lines
// high) shown as "?".
QString printableReport(const QString &text);

// How a form and the status bar name a caller without a number.
QString withheldCallerText(const QString &reported);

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
        QString number; // empty for a caller without a number
        QString reported; // the report for a caller without a number
        QString message;
        QObject *form = nullptr;
        // What the list knows the form by (the number, or the report of a caller without one).
        QString key() const { return number.isEmpty() ? reported : number; }
        // How the status bar names the caller.
        QString caller() const { return number.isEmpty() ? withheldCallerText(reported) : number; }
    };

    // Opens the form for a new number: creates, fills, shows and looks the caller up, then reports what the
    // history row needs (`record->reported` is set beforehand for a caller without a number). Returns nullptr
    // when no form could be opened.
    using Opener = std::function<QObject *(const QString &number, CallRecord *record)>;
    // `line`: the device's line the call came on, as the device numbers them (-1 when it has none).
    Result receive(const QString &raw, const Opener &open, CallSource from = CallSource::Operator, int line = -1);

    // A device's ring that opened a form here (not the operator's manual entry): what the other workstations of
    // the network edition are told.
    struct Ring
    {
        int line = -1;
        QString number;
        QString reported;
        CallRecord record;
        qlonglong historyRow = 0;
        QObject *form = nullptr;
    };
    void setRingObserver(std::function<void(const Ring &)> observer) { m_ringObserver = std::move(observer); }

    // A call rung on another workstation and taken here: its form opens as a ring's does, but the call's history
    // row is the ringing workstation's, so none is written here; when the form closes `claimedClosed` gets the
    // outcome for it. `number`/`reported` as in a ring.
    Result receiveClaimed(const QString &number, const QString &reported, qlonglong claim, const Opener &open);
    void setClaimedClosed(std::function<void(qlonglong claim, bool ordered)> observer)
    {
        m_claimedClosed = std::move(observer);
    }
    // The call of history row `historyRow` was taken on another workstation: its outcome comes from there
    // (recordOutcome), and this form's closing writes only the recording.
    void takenElsewhere(qlonglong historyRow);
    void recordOutcome(qlonglong historyRow, bool ordered);

    // The form's call has ended: its history row gets the outcome ("订货" or "直接关闭") and the recording, and
    // the form leaves the list. The row is the one written when the form opened, found by its own key: call
    // times are whole seconds, and two lines ringing in the same second must not share an outcome.
    void closed(QObject *form, bool ordered, const QString &recordingFile);
    // The caller a form's lookup found after its history row was written (on the network edition the lookup
    // answers once the form is open): the row names the customer as a lookup before it would have.
    void customerFound(QObject *form, const CallRecord &r);

    // "a" followed by the number, lower-cased: how the list names a form. A caller without a number is listed
    // under the report (its repeats while the form is open find that form).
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
        qlonglong claim = 0; // a call taken from another workstation
    };
    void prune() const;

    Db &m_local;
    mutable QList<Entry> m_open;
    std::function<void(const Ring &)> m_ringObserver;
    std::function<void(qlonglong, bool)> m_claimedClosed;
    QList<qlonglong> m_takenElsewhere; // history rows whose outcome another workstation gives
};

} // namespace verdalo
