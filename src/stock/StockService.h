#pragma once

#include "core/Clock.h"
#include "core/Db.h"
#include "core/Money.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace verdalo {

// Goods booked into stock ("成品入库", numbers "JH…", 单据类型 "入库") or out of it ("成品出库", numbers "TH…",
// 单据类型 "退货").
enum class StockKind { In, Out };

// One line of a document as the operator typed it; the texts are checked before anything is written.
struct StockLine
{
    QString name; // 项目名称: a catalogue item's name
    QString costText; // 单位成本
    QString quantityText; // 数量
};

struct StockDocument
{
    StockKind kind = StockKind::In;
    QString number; // as shown: the proposed number or one the operator typed
    bool numberTyped = false; // the operator changed the proposed number
    QString date; // 填表日期, yyyy-mm-dd
    QString employee; // 经手员工
    QString remark; // 采购备注
    QString supplier; // 供货商 (stock-in only)
    QString dueText; // 应收帐款 (stock-out only), as entered
    QString receivedText; // 实收帐款 (stock-out only), as entered
    QString role; // the operator's 权限 (a stock-out needs 管理员 or 库管员)
    std::vector<StockLine> lines;
};

struct StockSaveResult
{
    bool saved = false;
    bool failed = false; // a statement failed (message: the database's text); otherwise a refusal
    QString message;
    QString number; // the number the document was stored under
};

// A line checked and priced.
struct StockLineValues
{
    Money cost;
    double quantity = 0;
    Money amount; // cost × quantity, four decimals
};

// One row of the branch stock table.
struct BranchStockRow
{
    qlonglong id = 0;
    QString branch; // 网点名称
    QString item; // 项目名称
    double stock = 0;
};

// Stock-in and stock-out documents and the branch stock table. Saving a document writes its header, its lines and
// the catalogue's stock movement in one transaction, after every typed figure has been checked; its number is
// drawn under a lock inside that transaction, so two workstations saving at once never get the same number.
class StockService
{
public:
    static constexpr int kNameWidth = 50;
    // A typed unit cost runs from 0 to this; a quantity is above 0 and at most kMaxQuantity. Anything beyond is a
    // slip of the keyboard, and the bounds keep every amount and sum exact.
    static constexpr Money kMaxCost = Money::fromUnits(999999900); // 99,999.99
    static constexpr double kMaxQuantity = 999999;

    StockService(Db &main, const Clock &clock)
        : m_db(main)
        , m_clock(clock)
    { }

    static QString typeText(StockKind kind); // "入库" / "退货"
    static QString prefix(StockKind kind); // "JH" / "TH"

    // The number the window proposes: the prefix and the day's next serial (today's "yyyymmdd" and a counter from
    // "01"). Stock-in counts after the documents of both kinds, stock-out after the stock-outs only. Another
    // workstation may take it first; an untyped number is drawn again when the document is saved.
    QString proposeNumber(StockKind kind);

    // Checks one line; on refusal `error` holds the operator's message.
    static std::optional<StockLineValues> checkLine(const StockLine &line, QString *error);
    // The amount shown for typed figures; nullopt while either is not a number.
    static std::optional<Money> lineAmount(const QString &costText, const QString &quantityText);
    // Whether an operator of this role may book goods out.
    static bool mayBookOut(const QString &role);

    // Stores the document, its lines and the stock movement in one transaction. An item missing from the
    // catalogue is created with the quantity moved as its stock. Nothing is written on refusal or failure.
    StockSaveResult save(const StockDocument &doc);

    // The query pages. Dates are "yyyy-mm-dd", both ends included.
    Rows documents(StockKind kind, const QString &from, const QString &to);
    Rows documentLines(StockKind kind, const QString &number);
    // Lines of the period; a stock-in's optionally of one item only.
    Rows lines(StockKind kind, const QString &from, const QString &to, const std::optional<QString> &item = {});
    // Stock-in totals per item: 项目名称, 总数量, 总金额.
    Rows summary(const QString &from, const QString &to, const std::optional<QString> &item = {});
    // The names the stock-in query's item filter offers.
    QStringList filterNames();
    // Every operator's name (the employee choices).
    QStringList employees();

    // Deleting a stock-in document or one of its lines writes a row of 删除记录表 first; the stock stays as it is.
    void deleteDocument(const QString &number, const QString &operatorName);
    void deleteLine(qlonglong lineId, const QString &operatorName);

    // Branch stock: every distinct store × every distinct item once, with stock 0 (all earlier figures go).
    // Returns the number of rows made.
    int initialiseBranchStock();
    std::vector<BranchStockRow> branchStock(const std::optional<QString> &branch, const std::optional<QString> &item);
    QStringList branches();
    QStringList itemNames();
    // A figure typed over the one shown: the row moves by the difference, so what orders took meanwhile stays
    // taken. A text that is not a number is refused (InputRefused) and nothing is written.
    void setBranchStock(qlonglong id, double shown, const QString &typed);

private:
    // The day's next serial, read inside the saving transaction (under the lock).
    QString nextSerial(StockKind kind, const QDate &day);
    void log(const QString &type, const QString &content, const QString &operatorName);

    Db &m_db;
    const Clock &m_clock;
};

} // namespace verdalo
