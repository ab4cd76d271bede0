#pragma once

#include "core/Db.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace verdalo {

// Which database a table lives in: the shared main database, the workstation's own local database, or the
// patch database that carries the schema statements of each release.
enum class DbRole { Main, Local, Patch };

struct ColumnDef
{
    QString name;
    ColumnKind kind;
    int width = 0;
};

struct TableDef
{
    QString name;
    DbRole role;
    std::vector<ColumnDef> columns;
};

struct IndexDef
{
    QString table;
    QStringList columns; // columns or expressions
    bool unique = false;
    QString name; // needed when a column is an expression; else made from the columns
};

namespace schema {

// Version a newly created main database starts at.
inline const QString kBaseVersion = QStringLiteral("1");
// The administrator a new main database is delivered with; the login window's hint names the password.
inline const QString kAdminName = QStringLiteral("admin");
inline const QString kAdminPassword = QStringLiteral("admin");
inline const QString kAdminRole = QStringLiteral("管理员");
inline const QString kHeadOffice = QStringLiteral("总部");
// Rights string that grants everything (39 positions).
inline const QString kAllRights = QString(39, QLatin1Char('1'));

const std::vector<TableDef> &tables();
const std::vector<IndexDef> &indexes();
const TableDef *table(const QString &name);

// The most characters a text column holds (0: no limit). Windows cap their fields with it and services check
// it, so a long text is refused alike on both back ends instead of failing on the server only.
int columnWidth(const QString &table, const QString &column);

// A text about to be written, and the field name the operator knows it by.
struct FieldText
{
    QString column;
    QString label;
    QString value;
};
// The refusal for the first text longer than its column holds ("名称不能超过50个字！！"), or an empty text.
QString tooLong(const QString &table, const std::vector<FieldText> &fields);
// The same refusal thrown as InputRefused.
void requireFits(const QString &table, const std::vector<FieldText> &fields);

// The CREATE TABLE statement of one table for the connection's back end.
QString createTableSql(const TableDef &t, const Dialect &d);

// True when the database already carries this role's tables (its key table exists).
bool isCreated(Db &db, DbRole role);
// Tables of the role that the database lacks.
QStringList missingTables(Db &db, DbRole role);
// Indexes of the role's tables that the database lacks (a newer release's; create() makes them).
QStringList missingIndexes(Db &db, DbRole role);

// A table of the main database that a feature keeps derived from another (its writers keep it in step). When
// create() makes it in a database that already holds `source`, `fill` fills it from there, once, in create()'s
// transaction. Features register theirs as the program loads (a static registration in the feature's own file),
// so the data model does not depend on the features that keep them.
struct DerivedTable
{
    QString table;
    QString source;
    void (*fill)(Db &db);
};
// Registers a derived table; returns true, for a static initialiser's sake.
bool registerDerivedTable(DerivedTable t);
// The derived tables registered, in registration order.
const std::vector<DerivedTable> &derivedTables();

// Creates the role's missing tables and indexes and the rows a new database needs (single settings rows,
// time slots; the administrator and the version only in a database created now, one without the role's key
// table). Existing tables and rows are left alone. One transaction.
void create(Db &db, DbRole role);

// The index behind the customer search by any part of phone, name, address or card: on a file, a table of
// three-character pieces kept by triggers ("客户检索"); on the server, trigram indexes on the four columns that
// the LIKE searches use. Made when missing (filled from the rows there); a connection that may not create it,
// or an engine without it, leaves the search as it was, only slower. Returns whether the index is there.
bool ensureCustomerSearch(Db &db);
// The version of the lists every order form shows (catalogue, categories, workers, areas, stores, customer classes,
// requests, the print style): 数据版本 row "清单", moved on by triggers at every change of those tables, by any
// writer (this release's windows, an older workstation, a hand edit), so a workstation keeps the lists and reads
// them again only when it moved. Stock changes do not move it. Made when missing; returns whether it is there.
bool ensureListVersion(Db &db);
// On the server: every transaction that changes the board's order list (订单汇总, which every writer of orders
// keeps in its own transaction) notifies channel kOrdersChannel at its commit, so boards listening there read
// only when something changed. The payload names the business days and stores of the rows written (empty: too
// many to name, or the table emptied). Made when missing or older; returns whether it is there (never on a file).
bool ensureOrderNotifications(Db &db);
inline constexpr const char *kOrdersChannel = "verdalo_orders";
// One business day and store an order notification names.
struct OrderNotice
{
    QDate day;
    QString store; // 小区域, empty for rows without one
};
// The days and stores of a notification's payload; nullopt for the empty payload, which may concern anything.
std::optional<std::vector<OrderNotice>> parseOrderNotification(const QString &payload);
// Whether a notification may change a board showing `day` (of `store` only, when not empty).
bool orderNotificationConcerns(const QString &payload, const QDate &day, const QString &store);

// The tables whose changes move the list version.
const QStringList &versionedListTables();

// Whether the file's piece table is there (the search then asks it for fragments of three characters or more).
bool hasCustomerSearchTable(Db &db);

} // namespace schema
} // namespace verdalo
