/*
 * Books, queries and deletes numbered stock-in and stock-out documents and keeps item stock and
 * per-branch stock figures in the database. save() is the central path: it checks the role,
 * number, date and lines (each line through checkLine()), then, in one transaction, draws or
 * checks the document number with nextSerial(), writes the head row and one detail row per line,
 * and moves each item's stock. Both kinds share the head table and are told apart by typeText();
 * their detail rows go to separate tables. Deletions and line removals are logged through log()
 * inside the same transaction as the delete.
 */
#include "stock/StockService.h"

#include "catalogue/PinyinInitials.h"
#include "core/BusinessDate.h"
#include "core/TextHelpers.h"

#include <algorithm>

namespace verdalo {

namespace {

// The serials of one day are "yyyymmdd" and a counter of at least two digits; counters beyond 99 simply grow, so
// the hundredth document of a day stays on its day instead of carrying into the date.
constexpr int kSerialDigits = 9;

// Accepts only a number above zero and at most kMaxQuantity whole units, comparing in Money's
// scaled units, and hands the caller a double.
bool parseQuantity(const QString &text, double *out, QString *error)
{
    Money q;
    if (!Money::parse(text, &q)) {
        *error = S("数量必须是数字！！");
        return false;
    }
    if (q <= Money() || q > Money::fromUnits(static_cast<std::int64_t>(StockService::kMaxQuantity) * Money::kScale)) {
        *error = S("数量必须大于0且不超过%1！！").arg(StockService::kMaxQuantity);
        return false;
    }
    *out = q.toDouble();
    return true;
}

// Zero is a valid cost; negatives and anything above kMaxCost are refused with a message naming
// the limit.
bool parseCost(const QString &text, Money *out, QString *error)
{
    Money c;
    if (!Money::parse(text, &c)) {
        *error = S("单位成本必须是数字！！");
        return false;
    }
    if (c < Money() || c > StockService::kMaxCost) {
        *error = S("单位成本必须在0到%1之间！！").arg(StockService::kMaxCost.toString(2));
        return false;
    }
    *out = c;
    return true;
}

} // namespace

// Its result is stored in each head row's 单据类型 column, which every query and delete below filters
// on to keep the two kinds apart.
QString StockService::typeText(StockKind kind)
{
    return kind == StockKind::In ? S("入库") : S("退货");
}

// Every document number is one of these two-character prefixes and the serial; save() strips two
// characters to get the serial back.
QString StockService::prefix(StockKind kind)
{
    return kind == StockKind::In ? QStringLiteral("JH") : QStringLiteral("TH");
}

// A substring match, so any role text that contains either title passes.
bool StockService::mayBookOut(const QString &role)
{
    return role.contains(S("管理员")) || role.contains(S("库管员"));
}

// Cost is checked before quantity, so only the first failing field is reported, prefixed with the
// trimmed item name. The amount is cost times quantity; for example cost 2.50 and quantity 4 give
// 10.00.
std::optional<StockLineValues> StockService::checkLine(const StockLine &line, QString *error)
{
    const QString name = line.name.trimmed();
    if (name.isEmpty()) {
        *error = S("产品名称不能空！！");
        return std::nullopt;
    }
    if (name.size() > kNameWidth) {
        *error = S("产品名称不能超过%1个字！！").arg(kNameWidth);
        return std::nullopt;
    }
    StockLineValues v;
    QString why;
    if (!parseCost(line.costText, &v.cost, &why) || !parseQuantity(line.quantityText, &v.quantity, &why)) {
        *error = S("%1：%2").arg(name, why);
        return std::nullopt;
    }
    v.amount = v.cost.times(v.quantity);
    return v;
}

// Parses both texts without any range checks and returns nothing when either is not a number or
// the product overflows Money.
std::optional<Money> StockService::lineAmount(const QString &costText, const QString &quantityText)
{
    Money cost;
    Money quantity;
    if (!Money::parse(costText, &cost) || !Money::parse(quantityText, &quantity))
        return std::nullopt;
    try {
        return cost.times(quantity);
    } catch (const MoneyOverflow &) {
        return std::nullopt;
    }
}

// Finds the highest counter used today and returns the next one. For example, if today's serials
// end in 07 and 12, the counter becomes 12 and the result ends in 13; a counter of 100 prints as
// three digits with no padding.
QString StockService::nextSerial(StockKind kind, const QDate &day)
{
    const QString date = compactDateText(day);
    // The range keeps the read on the serial's index; the pattern and the digit check below leave out anything
    // else an operator may have typed as a number.
    Params p { { QStringLiteral("lo"), date },
        { QStringLiteral("hi"), date + QString(kSerialDigits, QLatin1Char('9')) },
        { QStringLiteral("pattern"), date + QLatin1Char('%') } };
    QString sql = QStringLiteral("select 货单辅助编号 from 采购进货主表 where 货单辅助编号>=:lo and 货单辅助编号<=:hi "
                                 "and 货单辅助编号 like :pattern");
    // A stock-in counts after every document of the day, a stock-out after the stock-outs only.
    if (kind == StockKind::Out) {
        sql += QStringLiteral(" and 单据类型=:单据类型");
        p.set(QStringLiteral("单据类型"), typeText(kind));
    }
    qlonglong counter = 0;
    // Only the part after the date text is read; a serial whose tail holds a non-digit or more
    // than nine characters is skipped rather than parsed.
    for (const QString &serial : m_db.column(sql, p)) {
        const QString digits = serial.mid(date.size());
        const bool wellFormed = !digits.isEmpty() && digits.size() <= kSerialDigits
            && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (wellFormed)
            counter = std::max(counter, digits.toLongLong());
    }
    // A number typed on a document of the other kind may already hold the next serial: skip past it, so the
    // program never offers a number that is taken.
    for (;;) {
        // Padded to two digits, so counter 3 gives "03".
        ++counter;
        const QString serial = date + QStringLiteral("%1").arg(counter, 2, 10, QLatin1Char('0'));
        // The check uses the full number including this kind's prefix, so a taken number only
        // blocks its own kind.
        if (m_db.scalar(QStringLiteral("select count(*) from 采购进货主表 where 货单编号=:货单编号"),
                    { { QStringLiteral("货单编号"), prefix(kind) + serial } })
                .toLongLong()
            == 0)
            return serial;
    }
}

// Only a proposal for display: save() draws its number again inside its transaction unless the
// operator typed one.
QString StockService::proposeNumber(StockKind kind)
{
    return prefix(kind) + nextSerial(kind, m_clock.now().date());
}

StockSaveResult StockService::save(const StockDocument &doc)
{
    StockSaveResult r;
    // The checks run in a fixed order and the first failure is the only message returned; saved
    // and failed both stay false, which lets a caller tell a refusal apart from a database error.
    if (doc.kind == StockKind::Out && !mayBookOut(doc.role)) {
        r.message = S("只有管理员或者库管员才可以进行此项操作！！");
        return r;
    }
    if (doc.numberTyped && doc.number.trimmed().isEmpty()) {
        r.message = S("货单编号不能空！！");
        return r;
    }
    // The date must be exactly in yyyy-MM-dd form; any other layout is refused even when it names
    // a real day.
    if (!QDate::fromString(doc.date, QStringLiteral("yyyy-MM-dd")).isValid()) {
        r.message = S("填表日期不正确！！");
        return r;
    }
    if (doc.lines.empty()) {
        r.message = S("请先添加产品！！");
        return r;
    }
    std::vector<StockLineValues> values;
    values.reserve(doc.lines.size());
    // Every line is checked before anything is written, so one bad line stops the whole document.
    for (const StockLine &line : doc.lines) {
        const auto v = checkLine(line, &r.message);
        if (!v)
            return r;
        values.push_back(*v);
    }
    Money due;
    Money received;
    // For a stock-out a blank due or received field is allowed and leaves that amount at the
    // default Money value; only non-numeric text is refused.
    if (doc.kind == StockKind::Out) {
        const auto amount = [](const QString &text, Money *out) {
            return text.trimmed().isEmpty() || Money::parse(text, out);
        };
        if (!amount(doc.dueText, &due)) {
            r.message = S("应收帐款必须是数字！！");
            return r;
        }
        if (!amount(doc.receivedText, &received)) {
            r.message = S("实收帐款必须是数字！！");
            return r;
        }
    }

    const QString type = typeText(doc.kind);
    try {
        Transaction tx(m_db);
        // One number draw at a time among workstations, held until this transaction ends (SQLite's immediate
        // transaction already serialises writers).
        if (m_db.isPostgres())
            m_db.exec(QStringLiteral("select pg_advisory_xact_lock(7301, 2)"));
        // A typed number must not exist in the head table under either kind; a blank number with
        // numberTyped false is replaced by a freshly drawn serial while the lock is held.
        QString number = doc.number.trimmed();
        if (doc.numberTyped) {
            if (m_db.first(QStringLiteral("select id from 采购进货主表 where 货单编号=:货单编号"),
                    { { QStringLiteral("货单编号"), number } })) {
                r.message = S("货单编号已经重复");
                return r;
            }
        } else {
            number = prefix(doc.kind) + nextSerial(doc.kind, m_clock.now().date());
        }

        // 货单辅助编号 is the number minus its first two characters, which for drawn numbers is the date
        // and counter that nextSerial() scans.
        Params head { { QStringLiteral("货单编号"), number }, { QStringLiteral("填表日期"), doc.date },
            { QStringLiteral("经手员工"), doc.employee }, { QStringLiteral("采购备注"), doc.remark },
            { QStringLiteral("货单辅助编号"), number.mid(2) }, { QStringLiteral("单据类型"), type } };
        if (doc.kind == StockKind::In) {
            head.set(QStringLiteral("供货商"), doc.supplier);
            m_db.exec(QStringLiteral(
                          "insert into 采购进货主表 (货单编号,填表日期,经手员工,采购备注,货单辅助编号,供货商,单据类型) "
                          "values (:货单编号,:填表日期,:经手员工,:采购备注,:货单辅助编号,:供货商,:单据类型)"),
                head);
        } else {
            head.set(QStringLiteral("应收帐款"), due.toVariant());
            head.set(QStringLiteral("实收帐款"), received.toVariant());
            // Stock-outs store an empty supplier instead of leaving the column out.
            head.set(QStringLiteral("供货商"), QString());
            m_db.exec(
                QStringLiteral(
                    "insert into 采购进货主表 (货单编号,填表日期,应收帐款,实收帐款,经手员工,采购备注,货单辅助编号,"
                    "单据类型,供货商) values (:货单编号,:填表日期,:应收帐款,:实收帐款,:经手员工,:采购备注,"
                    ":货单辅助编号,:单据类型,:供货商)"),
                head);
        }

        for (size_t i = 0; i < doc.lines.size(); ++i) {
            const QString name = doc.lines[i].name.trimmed();
            const StockLineValues &v = values[i];
            Params line { { QStringLiteral("货单编号"), number }, { QStringLiteral("项目名称"), name },
                { QStringLiteral("单位成本"), v.cost.toVariant() }, { QStringLiteral("数量"), v.quantity },
                { QStringLiteral("金额"), v.amount.toVariant() }, { QStringLiteral("填表日期"), doc.date } };
            // Stock-in detail rows carry the type column; the stock-out detail table is written
            // without it.
            if (doc.kind == StockKind::In) {
                line.set(QStringLiteral("单据类型"), type);
                m_db.exec(QStringLiteral(
                              "insert into 采购进货明细表 (货单编号,项目名称,单位成本,数量,金额,填表日期,单据类型) "
                              "values (:货单编号,:项目名称,:单位成本,:数量,:金额,:填表日期,:单据类型)"),
                    line);
            } else {
                m_db.exec(QStringLiteral("insert into 采购退货明细表 (货单编号,项目名称,单位成本,数量,金额,填表日期) "
                                         "values (:货单编号,:项目名称,:单位成本,:数量,:金额,:填表日期)"),
                    line);
            }
            // The stock moves by the line's quantity in the statement itself, so sales saved meanwhile on other
            // workstations are not overwritten.
            const double change = doc.kind == StockKind::In ? v.quantity : -v.quantity;
            const Params move { { QStringLiteral("变化"), change }, { QStringLiteral("名称"), name } };
            // The update reports how many rows it changed; zero means the item is not yet in 菜单表.
            if (m_db.exec(
                    QStringLiteral("update 菜单表 set 当前库存=coalesce(当前库存,0)+:变化 where 名称=:名称"), move)
                == 0) {
                // An unknown item is added at the end of the sort order, with pinyin initials from
                // its name and the change as its opening stock, which is negative for a stock-out.
                const int sortNumber
                    = m_db.scalar(QStringLiteral("select coalesce(max(排序编号),0)+1 from 菜单表")).toInt();
                m_db.exec(QStringLiteral(
                              "insert into 菜单表 (名称,拼音,排序编号,当前库存) values (:名称,:拼音,:排序编号,:变化)"),
                    { { QStringLiteral("名称"), name }, { QStringLiteral("拼音"), itemInitials(name) },
                        { QStringLiteral("排序编号"), sortNumber }, { QStringLiteral("变化"), change } });
            }
        }
        // The result reports saved and the number actually used only after the commit succeeds.
        tx.commit();
        r.saved = true;
        r.number = number;
    } catch (const DbError &e) {
        // A database error is reported with failed set, so callers can tell it apart from a
        // validation message.
        r.failed = true;
        r.message = e.message();
    }
    return r;
}

// from and to are compared as date text and both ends are included; rows come in date order, then
// by insertion id.
Rows StockService::documents(StockKind kind, const QString &from, const QString &to)
{
    return m_db.rows(
        QStringLiteral("select * from 采购进货主表 where 填表日期 between :sj1 and :sj2 and 单据类型=:单据类型 "
                       "order by 填表日期, id"),
        { { QStringLiteral("sj1"), from }, { QStringLiteral("sj2"), to },
            { QStringLiteral("单据类型"), typeText(kind) } });
}

Rows StockService::documentLines(StockKind kind, const QString &number)
{
    // The table name is set into the SQL text by arg(), but only ever from these two fixed names.
    const QString table = kind == StockKind::In ? QStringLiteral("采购进货明细表") : QStringLiteral("采购退货明细表");
    return m_db.rows(QStringLiteral("select * from %1 where 货单编号=:货单编号 order by id").arg(table),
        { { QStringLiteral("货单编号"), number } });
}

// The item filter only narrows stock-in lines; stock-out lines for the range are returned
// unfiltered.
Rows StockService::lines(StockKind kind, const QString &from, const QString &to, const std::optional<QString> &item)
{
    Params p { { QStringLiteral("sj1"), from }, { QStringLiteral("sj2"), to } };
    if (kind == StockKind::Out) {
        return m_db.rows(
            QStringLiteral("select * from 采购退货明细表 where 填表日期 between :sj1 and :sj2 order by 填表日期, id"),
            p);
    }
    QString sql
        = QStringLiteral("select * from 采购进货明细表 where 填表日期 between :sj1 and :sj2 and 单据类型=:单据类型");
    p.set(QStringLiteral("单据类型"), typeText(kind));
    if (item) {
        sql += QStringLiteral(" and 项目名称=:项目名称");
        p.set(QStringLiteral("项目名称"), *item);
    }
    return m_db.rows(sql + QStringLiteral(" order by 填表日期, id"), p);
}

// Stock-in only: quantities and amounts are totalled per item name over the date range and sorted
// by name.
Rows StockService::summary(const QString &from, const QString &to, const std::optional<QString> &item)
{
    Params p { { QStringLiteral("sj1"), from }, { QStringLiteral("sj2"), to },
        { QStringLiteral("单据类型"), typeText(StockKind::In) } };
    QString sql = QStringLiteral("select 项目名称,sum(数量) as 总数量,sum(金额) as 总金额 from 采购进货明细表 "
                                 "where 填表日期 between :sj1 and :sj2 and 单据类型=:单据类型");
    if (item) {
        sql += QStringLiteral(" and 项目名称=:项目名称");
        p.set(QStringLiteral("项目名称"), *item);
    }
    return m_db.rows(sql + QStringLiteral(" group by 项目名称 order by 项目名称"), p);
}

QStringList StockService::filterNames()
{
    // No window keeps 采购商品管理, so the names booked in so far are offered beside its own.
    return m_db.column(QStringLiteral("select 名称 from 采购商品管理 where 名称<>'' union "
                                      "select 项目名称 from 采购进货明细表 where 项目名称<>'' order by 1"));
}

// User names come back in insertion order.
QStringList StockService::employees()
{
    return m_db.column(QStringLiteral("select 用户 from 登陆 order by id"));
}

// Writes one row to the deletion log stamped with the service clock's current time and the
// operator's name.
void StockService::log(const QString &type, const QString &content, const QString &operatorName)
{
    m_db.exec(QStringLiteral("insert into 删除记录表 (删除类型,删除内容,删除时间,删除人) values "
                             "(:删除类型,:删除内容,:删除时间,:删除人)"),
        { { QStringLiteral("删除类型"), type }, { QStringLiteral("删除内容"), content },
            { QStringLiteral("删除时间"), dateTimeText(m_clock.now()) }, { QStringLiteral("删除人"), operatorName } });
}

// Only stock-in documents are deleted here; the type condition keeps a stock-out with the same
// number untouched.
void StockService::deleteDocument(const QString &number, const QString &operatorName)
{
    Transaction tx(m_db);
    const Params p { { QStringLiteral("货单编号"), number }, { QStringLiteral("单据类型"), typeText(StockKind::In) } };
    // Gone already (another workstation deleted it): nothing to log.
    if (!m_db.first(QStringLiteral("select id from 采购进货主表 where 货单编号=:货单编号 and 单据类型=:单据类型"), p))
        return;
    // The log row, the detail rows and then the head row are all written inside the same
    // transaction.
    log(S("删除入库单"), S("单号：") + number, operatorName);
    m_db.exec(QStringLiteral("delete from 采购进货明细表 where 货单编号=:货单编号 and 单据类型=:单据类型"), p);
    m_db.exec(QStringLiteral("delete from 采购进货主表 where 货单编号=:货单编号 and 单据类型=:单据类型"), p);
    tx.commit();
}

// Deletes one stock-in detail row by id and logs its item name; a missing id writes nothing. The
// item's stock figure is not changed here.
void StockService::deleteLine(qlonglong lineId, const QString &operatorName)
{
    Transaction tx(m_db);
    const Params p { { QStringLiteral("id"), lineId } };
    const auto line = m_db.first(QStringLiteral("select 项目名称 from 采购进货明细表 where id=:id"), p);
    if (!line)
        return;
    log(S("删除入库某项纪录"), S("品名：") + line->text(QStringLiteral("项目名称")), operatorName);
    m_db.exec(QStringLiteral("delete from 采购进货明细表 where id=:id"), p);
    tx.commit();
}

// Rebuilds the branch stock table from scratch with a zero stock for every pair of branch and
// distinct item name; for example, three branches and four names give twelve rows.
int StockService::initialiseBranchStock()
{
    Transaction tx(m_db);
    m_db.exec(QStringLiteral("delete from 分店库存明细表"));
    // A store standing under several areas is one branch, and an item name listed twice is one item: the rows
    // go in branch by branch, items in catalogue order.
    const int made = m_db.exec(QStringLiteral(
        "insert into 分店库存明细表 (网点名称,项目名称,当前库存) "
        "select s.小区域, m.名称, 0 from (select 小区域 from 小区域 where 小区域<>'' group by 小区域) s, "
        "(select 名称, min(id) as k from 菜单表 where 名称<>'' group by 名称) m order by s.小区域, m.k"));
    tx.commit();
    // When exec() reports a negative count, the rows are counted instead so the caller still gets
    // a number.
    return made >= 0 ? made : m_db.scalar(QStringLiteral("select count(*) from 分店库存明细表")).toInt();
}

std::vector<BranchStockRow> StockService::branchStock(
    const std::optional<QString> &branch, const std::optional<QString> &item)
{
    // "1=1" lets each optional filter be appended with "and"; with neither filter every row is
    // returned in id order.
    QString sql = QStringLiteral("select id,网点名称,项目名称,当前库存 from 分店库存明细表 where 1=1");
    Params p;
    if (branch) {
        sql += QStringLiteral(" and 网点名称=:网点名称");
        p.set(QStringLiteral("网点名称"), *branch);
    }
    if (item) {
        sql += QStringLiteral(" and 项目名称=:项目名称");
        p.set(QStringLiteral("项目名称"), *item);
    }
    std::vector<BranchStockRow> out;
    m_db.each(sql + QStringLiteral(" order by id"), p, [&out](const Row &r) {
        out.push_back({ r.toLongLong(QStringLiteral("id")), r.text(QStringLiteral("网点名称")),
            r.text(QStringLiteral("项目名称")), r.toDouble(QStringLiteral("当前库存")) });
    });
    return out;
}

QStringList StockService::branches()
{
    // Grouping drops duplicate branch names, and blank names are left out.
    return m_db.column(QStringLiteral("select 小区域 from 小区域 where 小区域<>'' group by 小区域 order by 小区域"));
}

QStringList StockService::itemNames()
{
    return m_db.column(QStringLiteral("select 名称 from 菜单表 order by id"));
}

// Applies the difference between the typed figure and the figure shown as an increment, so changes
// written since the grid was loaded are kept: shown 10 and typed 7 subtract 3. Text that is not a
// number throws InputRefused, and an unchanged figure writes nothing.
void StockService::setBranchStock(qlonglong id, double shown, const QString &typed)
{
    Money figure;
    if (!Money::parse(typed, &figure))
        throw InputRefused(S("当前库存必须是数字！！"));
    const double change = figure.toDouble() - shown;
    if (change == 0)
        return;
    m_db.exec(QStringLiteral("update 分店库存明细表 set 当前库存=coalesce(当前库存,0)+:变化 where id=:id"),
        { { QStringLiteral("变化"), change }, { QStringLiteral("id"), id } });
}

} // namespace verdalo
