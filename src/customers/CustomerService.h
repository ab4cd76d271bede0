#pragma once

#include "core/Db.h"
#include "core/Money.h"
#include "orders/OrderFormService.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace verdalo {

// The fields of a customer the edit window shows. Balance and purchase totals are read only here: other
// services move them, so an edit never writes them back.
struct Customer
{
    qlonglong id = 0;
    QString type; // 客户类型
    QString area; // 客户地区
    QString store; // 小区域
    QString credit; // 信用等级
    QString name; // 客户姓名
    QString company; // 客户单位
    QString card; // 手工编码
    QString household; // 家庭人数, as typed
    QString phone; // 联系电话
    QString address; // 联系地址
    QString note; // 客户备注
    QString points; // 可用积分, as typed; empty means 0
    QString birthday; // 生日
    QString idNumber; // 身份证号
    Money balance; // 帐户余额
    int purchases = 0; // 购物次数
    Money spent; // 购物金额
    QString lastOrder; // 最后订菜时间

    static Customer fromRow(const Row &r);
};

// What the list's search asks for. The ticked filters of the list window, plus one free fragment matched
// against phone, name, address and card number at once.
struct CustomerFilter
{
    std::optional<QString> area; // exact 客户地区
    std::optional<QString> phone; // fragment of 联系电话
    std::optional<QString> address; // fragment of 联系地址
    QString any; // fragment of phone, name, address or card; empty: no condition
};

// The list's order: a column of 客户资料 (one of CustomerService::listColumns()) or none (by id).
struct CustomerSort
{
    QString column;
    bool descending = false;
};

struct CustomerSaveResult
{
    enum class Status {
        Saved,
        Invalid, // `message` says what to mend; nothing was written
        DuplicatePhone // a new customer's phone is already on file: ask, then save again with the answer
    };
    Status status = Status::Saved;
    QString message;
    qlonglong id = 0;
};

struct CustomerImportResult
{
    int imported = 0;
    QString error; // empty when every row went in; otherwise nothing of the file was kept
};

// The customer records: the list's search in pages, the edit window's checks and save, further addresses,
// deletion, the balance repair and the spreadsheet export and import.
class CustomerService
{
public:
    explicit CustomerService(Db &main)
        : m_db(main)
    { }

    // The columns of the list in the table's order, with their captions; `id` first.
    static const QList<QPair<QString, QString>> &listColumns();
    static QString duplicatePhoneQuestion();

    // A null balance reads as 0 from then on (what opening the list does).
    int repairNullBalances();

    // One page of the search, sorted in the database; `id` breaks ties so pages never overlap.
    Rows page(const CustomerFilter &filter, const CustomerSort &sort, int offset, int limit);
    // The statement page() runs, with its values (for measuring it against the engine run directly).
    QString pageStatement(
        const CustomerFilter &filter, const CustomerSort &sort, int offset, int limit, Params *params);
    // The condition page() reads the customers of `filter` with (" where …"), from the number table or, with
    // `scanPhones`, from the phone texts themselves; and whether page() looks for a miss again in those texts.
    QString condition(const CustomerFilter &filter, bool scanPhones, Params *params);
    bool looksAgainInPhoneTexts(const CustomerFilter &filter) const { return byNumberTable(filter); }
    int count(const CustomerFilter &filter);
    // Every row of the search, one at a time (the export).
    void each(const CustomerFilter &filter, const CustomerSort &sort, const std::function<void(const Row &)> &fn);

    std::optional<Customer> find(qlonglong id);
    // What an order form fills in for a customer picked from the list: the same values as its own phone
    // lookup, for exactly this customer (several may share a phone). No `chosen` when the customer is gone.
    CustomerLookup orderFill(qlonglong id);
    std::optional<Row> row(qlonglong id);

    // The edit window's checks in their order, then the save. A new customer whose phone is already on file
    // is saved only with `duplicateConfirmed`. An edit writes only what the window edits; points move by the
    // difference to `originalPoints` so points earned meanwhile stay.
    CustomerSaveResult save(const Customer &c, bool duplicateConfirmed = false, double originalPoints = 0);
    // Removes the customer's own row only: orders, addresses, recharges and redemptions keep its number.
    void remove(qlonglong id);

    Rows addresses(qlonglong customerId);
    // False with a message when the address is empty.
    bool addAddress(qlonglong customerId, const QString &address, QString *error);
    void removeAddress(qlonglong addressId);

    QStringList customerTypes();
    QStringList areas();
    QStringList storesOf(const QString &area);

    // Items the customer bought with their quantities; between two dates ("yyyy-mm-dd") when given.
    Rows purchases(qlonglong customerId, const QString &from = {}, const QString &to = {});

    // The search's rows to a workbook: the captions of the list's columns after `id`, then one row each.
    bool exportCustomers(const QString &path, const CustomerFilter &filter, const CustomerSort &sort, QString *error);
    // The import's columns, in the file's order.
    static QStringList importColumns();
    // Rows from the second on, until the first whose address is blank; all or nothing. `progress(done, total)`.
    CustomerImportResult importCustomers(const QString &path, const std::function<void(int, int)> &progress = {});

private:
    QString where(const CustomerFilter &filter, Params *params);
    // The condition for a fragment in some of the searched columns (all four when `column` is empty).
    QString fragment(const QString &column, const QString &text, const QString &param, Params *params);
    QString orderBy(const CustomerSort &sort) const;

    // Whether the search's phone is a number the number table answers (and is looked up there).
    bool byNumberTable(const CustomerFilter &filter) const;

    Db &m_db;
    bool m_scanPhones = false; // the phone texts are searched themselves, not the number table
    std::optional<bool> m_searchTable; // whether the file's piece table is there; asked once
};

} // namespace verdalo
