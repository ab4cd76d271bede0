#pragma once

#include "core/Clock.h"
#include "core/Db.h"
#include "core/Money.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace verdalo {

// What can be done to a saved order from the board.
enum class FulfilmentAction { Dispatch, Collect, Sign, ReturnGoods, Refund, Delete };

// The outcome of one action. A refused action wrote nothing; `message` says why (empty when the action is
// refused without a word: returning goods with no order chosen). A done action's `message` is the notice the
// operator sees; `notices` are further things worth telling (an item whose stock had nowhere to go back to).
struct FulfilmentResult
{
    bool done = false;
    // Refused for what the operator typed (an empty worker or signer): the dialog stays open to mend it.
    bool badInput = false;
    QString message;
    QStringList notices;
    // A collection in which money came in at the counter (not from the customer's account): the drawer opens.
    bool cashTaken = false;
};

// The stored state of an order, read from its first row.
struct OrderState
{
    bool exists = false;
    bool dispatched = false;
    bool paid = false;
};

// The customer an order names, as the dialogs show them.
struct OrderCustomer
{
    QString number;
    QString name;
    QString area;
    QString phone;
    QString address;
};

// What the batch windows search for. An empty area means every area; unset dates or an empty address fragment
// leave that filter out.
struct BatchSearch
{
    QString area;
    std::optional<QDate> from;
    std::optional<QDate> to;
    QString addressFragment;
    std::optional<QString> worker; // collection search only
};

// One order a batch action passed over, and why.
struct SkippedOrder
{
    QString number;
    QString reason;
};

struct BatchResult
{
    QStringList done;
    std::vector<SkippedOrder> skipped;
    QString error; // a database failure; the orders before it are done, the failing one is not
};

// Dispatch, collection, signing, returns, refunds and deletion of saved orders, one at a time or in batches.
//
// Each action runs in one transaction that first re-reads the order's rows and holds them (row locks on the
// server, the write lock on the file): the board the operator acted from may be seconds old and another
// workstation may have acted on the same order meanwhile. A guard that no longer holds refuses the action with
// its message and nothing is written. Every action keeps the board's order summary in step.
class FulfilmentService
{
public:
    FulfilmentService(Db &main, const Clock &clock, bool branchStock)
        : m_db(main)
        , m_clock(clock)
        , m_branchStock(branchStock)
    { }

    // 删除类型 of a deleted order's row in 删除记录表.
    static inline const QString kDeletedOrder = QStringLiteral("删除订单");

    static QString goneMessage(const QString &number);
    // 删除记录表 of the days from..to, newest first.
    static Rows deletionLog(Db &db, const QDate &from, const QDate &to);
    // "共2份订单，总金额：42.5元".
    static QString batchStatistics(int orders, Money total);

    // Why the action may not start on this order now (the dialog is then not opened); nullopt when it may. An
    // empty text refuses without a word (returning goods with no order chosen). `role` matters for deletion only.
    std::optional<QString> refusal(FulfilmentAction action, const QString &number, const QString &role = {});
    OrderState state(const QString &number);

    // The rows a dialog lists: dispatch the undispatched ones, collection and signing the unpaid ones, a return
    // the dispatched ones, a refund the paid ones, deletion all of them.
    Rows rowsFor(FulfilmentAction action, const QString &number);
    OrderCustomer customerOf(const QString &number);
    QString branchOf(const QString &number);
    Money totalOf(const QString &number); // 折后金额 of the first row
    Money paidSumOf(const QString &number); // the rows' 实付货款 added up
    QString dispatchTimeOf(const QString &number);
    QString workerOf(const QString &number);
    QStringList workersOf(const QString &branch);
    QStringList allWorkers();
    QStringList areas();
    // The workers who brought this customer's earlier orders, each followed by two blanks.
    QString previousWorkers(const QString &customerNumber);

    FulfilmentResult dispatch(const QString &number, const QString &worker, const QString &note);
    FulfilmentResult collect(const QString &number, const QString &feedback);
    FulfilmentResult sign(const QString &number, const QString &signer);
    FulfilmentResult returnGoods(const QString &number);
    FulfilmentResult refund(const QString &number);
    // Deletes the order: its stock goes back, it leaves the customer's purchases, and 删除记录表 keeps what it was.
    FulfilmentResult remove(const QString &number, const QString &role, const QString &operatorName = {});

    // Batch windows: their lists, and the actions over the ticked orders. Each order is its own transaction: a
    // skipped order leaves the others done.
    Rows searchUndispatched(const BatchSearch &s);
    Rows searchCollectable(const BatchSearch &s);
    // The list line of one order (for the board's selection); nullopt when the order is gone.
    std::optional<Row> batchLine(const QString &number);
    BatchResult dispatchBatch(const QStringList &numbers, const QString &worker);
    BatchResult collectBatch(const QStringList &numbers);

private:
    // Reads and holds the order's rows inside the caller's transaction.
    Rows lockOrder(const QString &number);
    // One action on one order, in one transaction: the rows read and held, the guards checked on them, then
    // `write` (which returns a refusal, or nothing when done), the order summary refreshed. A refusal or a
    // database error writes nothing; done, the result carries `doneMessage`.
    FulfilmentResult perform(FulfilmentAction action, const QString &number, const QString &role,
        const QString &doneMessage,
        const std::function<std::optional<QString>(const Rows &, FulfilmentResult &)> &write);
    std::optional<QString> guard(FulfilmentAction action, const QString &number, const Rows &rows, const QString &role);
    Rows search(const BatchSearch &s, bool collection);
    // Moves the customer's points by `amount` (negative gives back); with `fromAccount` also the balance; with
    // `purchases` +1 or -1 also the purchase count, and the purchase total by `amount`. Returns the refusal when the
    // account does not cover a payment, else empty.
    QString chargeCustomer(const QString &customer, Money amount, bool fromAccount, int purchases);
    // A refund took the order off the customer's purchases and it has not been collected since.
    static bool refunded(const Row &first);
    void giveStockBack(const Row &row, QStringList *notices);
    std::optional<double> deliveryMinutes(const QString &dispatchTime, const QDateTime &collected) const;

    Db &m_db;
    const Clock &m_clock;
    bool m_branchStock;
};

} // namespace verdalo
