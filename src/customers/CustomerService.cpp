#include "customers/CustomerService.h"

#include "core/TextHelpers.h"
#include "customers/CustomerPhones.h"
#include "data/Schema.h"
#include "spreadsheet/Spreadsheet.h"

#include <QScopedValueRollback>

namespace verdalo {
namespace {

// "%" and "_" typed into the search are text to find, not wildcards: escaped with "!" (the statements say so).
QString likeFragment(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('!'), QLatin1String("!!"))
        .replace(QLatin1Char('%'), QLatin1String("!%"))
        .replace(QLatin1Char('_'), QLatin1String("!_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// A cell as the export writes it: the figures as numbers the spreadsheet can add, everything else as stored
// text (the phone above all, whose leading zero must stay).
QVariant cellValue(const Row &r, const QString &column)
{
    const QVariant v = r.value(column);
    if (v.isNull())
        return {};
    static const QStringList figures { QStringLiteral("家庭人数"), QStringLiteral("购物次数"),
        QStringLiteral("购物金额"), QStringLiteral("可用积分"), QStringLiteral("帐户余额") };
    if (figures.contains(column)) {
        bool ok = false;
        const double number = v.toDouble(&ok);
        if (ok)
            return number;
    }
    return v.toString();
}

bool parseNumber(const QString &text, double *out)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (ok)
        *out = v;
    return ok;
}

// The edit window's checks, in the order the operator meets them; empty when the customer may be saved.
QString validate(const Customer &c, double *points, double *household)
{
    if (c.address.trimmed().isEmpty())
        return S("请填写客户地址！！");
    if (c.area.trimmed().isEmpty())
        return S("请选择区域！！");
    if (c.phone.trimmed().isEmpty())
        return S("请填写电话号码！！");
    // Points may stand below zero: a refund takes off what the order gave, whether or not it was spent since.
    const QString pointsText = c.points.trimmed().isEmpty() ? QStringLiteral("0") : c.points;
    if (!parseNumber(pointsText, points))
        return S("可用积分必须是数字！！");
    const QString householdText = c.household.trimmed().isEmpty() ? QStringLiteral("0") : c.household;
    if (!parseNumber(householdText, household) || *household < 0)
        return S("家庭人数必须是不小于0的数字！！");
    // The customer's texts have no width of their own: a phone list merged by order saving may be long, and is
    // kept whole.
    return {};
}

} // namespace

Customer Customer::fromRow(const Row &r)
{
    Customer c;
    c.id = r.toLongLong(S("id"));
    c.type = r.text(S("客户类型"));
    c.area = r.text(S("客户地区"));
    c.store = r.text(S("小区域"));
    c.credit = r.text(S("信用等级"));
    c.name = r.text(S("客户姓名"));
    c.company = r.text(S("客户单位"));
    c.card = r.text(S("手工编码"));
    c.household = r.isNull(S("家庭人数")) ? QString() : shortDecimal(r.toDouble(S("家庭人数")));
    c.phone = r.text(S("联系电话"));
    c.address = r.text(S("联系地址"));
    c.note = r.text(S("客户备注"));
    c.points = shortDecimal(r.toDouble(S("可用积分")));
    c.birthday = r.text(S("生日"));
    c.idNumber = r.text(S("身份证号"));
    c.balance = r.money(S("帐户余额"));
    c.purchases = r.toInt(S("购物次数"));
    c.spent = r.money(S("购物金额"));
    c.lastOrder = r.text(S("最后订菜时间"));
    return c;
}

const QList<QPair<QString, QString>> &CustomerService::listColumns()
{
    static const QList<QPair<QString, QString>> columns = {
        { S("id"), S("客户编号") },
        { S("客户姓名"), S("客户姓名") },
        { S("联系电话"), S("电话") },
        { S("联系地址"), S("地址") },
        { S("客户类型"), S("客户类型") },
        { S("客户单位"), S("客户单位") },
        { S("客户地区"), S("客户地区") },
        { S("小区域"), S("所属门店") },
        { S("客户备注"), S("客户备注") },
        { S("手工编码"), S("会员卡号") },
        { S("家庭人数"), S("家庭人数") },
        { S("购物次数"), S("购物次数") },
        { S("购物金额"), S("购物金额") },
        { S("可用积分"), S("可用积分") },
        { S("帐户余额"), S("帐户余额") },
        { S("最后订菜时间"), S("最后订菜时间") },
        { S("信用等级"), S("信用等级") },
        { S("身份证号"), S("身份证号") },
        { S("生日"), S("生日") },
    };
    return columns;
}

QString CustomerService::duplicatePhoneQuestion()
{
    return S("此电话已经存在，如果继续将出现一个电话对应多人的情况，确实要继续吗？？");
}

int CustomerService::repairNullBalances()
{
    return m_db.exec(S("update 客户资料 set 帐户余额=0 where 帐户余额 is null"));
}

QString CustomerService::fragment(const QString &column, const QString &text, const QString &param, Params *params)
{
    // A whole number in the phones (a caller's, or typed): a range of the number table, found anywhere in the
    // stored text just as the substring search below finds it.
    if (column == S("联系电话") && !m_scanPhones && CustomerPhones::answers(text))
        return CustomerPhones::condition(text, param, params);
    if (!m_searchTable)
        m_searchTable = schema::hasCustomerSearchTable(m_db);
    // On a file, fragments of three characters or more are looked up in the piece table instead of reading
    // every customer; the text is matched as it stands (quotes doubled), as LIKE matches it. Shorter ones, and
    // the server (whose trigram indexes serve LIKE itself), keep LIKE.
    if (*m_searchTable && text.size() >= 3) {
        QString quoted = text;
        quoted.replace(QLatin1Char('"'), S("\"\""));
        quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
        params->set(param, column.isEmpty() ? quoted : column + S(" : ") + quoted);
        return S(" and id in (select rowid from 客户检索 where 客户检索 match :") + param + QLatin1Char(')');
    }
    // Letters in either case, on the server as on a file (whose LIKE ignores case). The server's ilike reads a
    // table several times slower than like, so it is asked for only when the text has letters that have a case.
    params->set(param, likeFragment(text));
    const bool hasCase = text.toLower() != text.toUpper();
    const QString like = m_db.isPostgres() && hasCase ? S(" ilike :") : S(" like :");
    const QString one = S("%1") + like + param + S(" escape '!'");
    if (!column.isEmpty())
        return S(" and ") + one.arg(column);
    return S(" and (%1 or %2 or %3 or %4)")
        .arg(one.arg(S("联系电话")), one.arg(S("客户姓名")), one.arg(S("联系地址")), one.arg(S("手工编码")));
}

QString CustomerService::where(const CustomerFilter &filter, Params *params)
{
    QString sql = S(" where 1=1");
    if (filter.area) {
        sql += S(" and 客户地区=:客户地区");
        params->set(S("客户地区"), *filter.area);
    }
    if (filter.phone)
        sql += fragment(S("联系电话"), *filter.phone, S("联系电话"), params);
    if (filter.address)
        sql += fragment(S("联系地址"), *filter.address, S("联系地址"), params);
    if (!filter.any.isEmpty())
        sql += fragment(QString(), filter.any, S("任意"), params);
    return sql;
}

QString CustomerService::orderBy(const CustomerSort &sort) const
{
    // Only a column of the list is ever named here; anything else sorts by number.
    bool known = false;
    for (const auto &c : listColumns())
        known = known || c.first == sort.column;
    if (!known || sort.column == S("id"))
        return sort.descending && known ? S(" order by id desc") : S(" order by id");
    const QString dir = sort.descending ? S(" desc") : S(" asc");
    return S(" order by ") + sort.column + dir + S(", id") + dir;
}

QString CustomerService::pageStatement(
    const CustomerFilter &filter, const CustomerSort &sort, int offset, int limit, Params *params)
{
    const QString sql = S("select * from 客户资料") + where(filter, params) + orderBy(sort) + S(" limit :n offset :o");
    params->set(S("n"), limit);
    params->set(S("o"), offset);
    return sql;
}

QString CustomerService::condition(const CustomerFilter &filter, bool scanPhones, Params *params)
{
    const QScopedValueRollback scan(m_scanPhones, scanPhones);
    return where(filter, params);
}

bool CustomerService::byNumberTable(const CustomerFilter &filter) const
{
    return filter.phone && !m_scanPhones && CustomerPhones::answers(*filter.phone);
}

Rows CustomerService::page(const CustomerFilter &filter, const CustomerSort &sort, int offset, int limit)
{
    Params p;
    const QString sql = pageStatement(filter, sort, offset, limit, &p);
    Rows rows = m_db.rows(sql, p);
    // Nobody under the number in the table: the phone texts themselves are read, so that a customer written by
    // something that does not keep the table (an older release on another workstation, a hand edit) is still
    // found. Only a new caller pays for the scan.
    if (rows.empty() && offset == 0 && byNumberTable(filter)) {
        const QScopedValueRollback scan(m_scanPhones, true);
        return page(filter, sort, offset, limit);
    }
    return rows;
}

int CustomerService::count(const CustomerFilter &filter)
{
    Params p;
    const QString sql = S("select count(*) from 客户资料") + where(filter, &p);
    const int n = m_db.scalar(sql, p).toInt();
    // As page(): the pages of a count the table gave come from the table too.
    if (n == 0 && byNumberTable(filter)) {
        const QScopedValueRollback scan(m_scanPhones, true);
        return count(filter);
    }
    return n;
}

void CustomerService::each(
    const CustomerFilter &filter, const CustomerSort &sort, const std::function<void(const Row &)> &fn)
{
    // The export reads the phone texts themselves: every customer they hold, however the row was written.
    const QScopedValueRollback scan(m_scanPhones, true);
    Params p;
    const QString sql = S("select * from 客户资料") + where(filter, &p) + orderBy(sort);
    m_db.each(sql, p, fn);
}

std::optional<Row> CustomerService::row(qlonglong id)
{
    return m_db.first(S("select * from 客户资料 where id=:id"), { { S("id"), id } });
}

std::optional<Customer> CustomerService::find(qlonglong id)
{
    if (const auto r = row(id))
        return Customer::fromRow(*r);
    return std::nullopt;
}

CustomerLookup CustomerService::orderFill(qlonglong id)
{
    CustomerLookup r;
    r.chosen = row(id);
    if (!r.chosen)
        return r;
    r.matches = { *r.chosen };
    OrderFormService orders(m_db);
    r.stores = orders.storesOf(r.chosen->text(S("客户地区")));
    r.discount = orders.discountOf(r.chosen->text(S("客户类型")));
    r.lastOrder = orders.lastOrder(QString::number(id));
    r.usualItems = orders.usualItems(QString::number(id));
    r.addresses = orders.addressesOf(*r.chosen);
    return r;
}

CustomerSaveResult CustomerService::save(const Customer &c, bool duplicateConfirmed, double originalPoints)
{
    CustomerSaveResult result;
    double points = 0;
    double household = 0;
    result.message = validate(c, &points, &household);
    if (!result.message.isEmpty()) {
        result.status = CustomerSaveResult::Status::Invalid;
        return result;
    }
    Params p { { S("客户类型"), c.type }, { S("客户地区"), c.area }, { S("小区域"), c.store },
        { S("信用等级"), c.credit }, { S("客户姓名"), c.name }, { S("客户单位"), c.company }, { S("手工编码"), c.card },
        { S("家庭人数"), household }, { S("联系电话"), c.phone }, { S("联系地址"), c.address },
        { S("客户备注"), c.note }, { S("生日"), c.birthday }, { S("身份证号"), c.idNumber } };
    if (c.id == 0) {
        if (!duplicateConfirmed
            && m_db.first(S("select id from 客户资料 where 联系电话=:联系电话"), { { S("联系电话"), c.phone } })) {
            result.status = CustomerSaveResult::Status::DuplicatePhone;
            result.message = duplicatePhoneQuestion();
            return result;
        }
        p.set(S("可用积分"), points);
        Transaction tx(m_db);
        result.id
            = m_db.scalar(
                      S("insert into 客户资料 (客户类型,客户地区,小区域,信用等级,客户姓名,客户单位,手工编码,家庭人数,"
                        "联系电话,联系地址,客户备注,生日,身份证号,可用积分,购物次数,购物金额,帐户余额) values "
                        "(:客户类型,:客户地区,:小区域,:信用等级,:客户姓名,:客户单位,:手工编码,:家庭人数,:联系电话,"
                        ":联系地址,:客户备注,:生日,:身份证号,:可用积分,0,0,0) returning id"),
                      p)
                  .toLongLong();
        CustomerPhones::store(m_db, result.id, c.phone);
        tx.commit();
        return result;
    }
    p.set(S("积分变化"), points - originalPoints);
    p.set(S("id"), c.id);
    Transaction tx(m_db);
    m_db.exec(S("update 客户资料 set 客户类型=:客户类型,客户地区=:客户地区,小区域=:小区域,信用等级=:信用等级,"
                "客户姓名=:客户姓名,客户单位=:客户单位,手工编码=:手工编码,家庭人数=:家庭人数,联系电话=:联系电话,"
                "联系地址=:联系地址,客户备注=:客户备注,生日=:生日,身份证号=:身份证号,"
                "可用积分=coalesce(可用积分,0)+:积分变化 where id=:id"),
        p);
    CustomerPhones::store(m_db, c.id, c.phone);
    tx.commit();
    result.id = c.id;
    return result;
}

void CustomerService::remove(qlonglong id)
{
    Transaction tx(m_db);
    m_db.exec(S("delete from 客户资料 where id=:id"), { { S("id"), id } });
    CustomerPhones::remove(m_db, id);
    tx.commit();
}

Rows CustomerService::addresses(qlonglong customerId)
{
    return m_db.rows(S("select * from 多个地址 where 客户编号=:客户编号 order by id"),
        { { S("客户编号"), QString::number(customerId) } });
}

bool CustomerService::addAddress(qlonglong customerId, const QString &address, QString *error)
{
    if (address.trimmed().isEmpty()) {
        *error = S("请填写客户地址！！");
        return false;
    }
    m_db.exec(S("insert into 多个地址 (客户编号,客户地址) values (:客户编号,:客户地址)"),
        { { S("客户编号"), QString::number(customerId) }, { S("客户地址"), address } });
    return true;
}

void CustomerService::removeAddress(qlonglong addressId)
{
    m_db.exec(S("delete from 多个地址 where id=:id"), { { S("id"), addressId } });
}

QStringList CustomerService::customerTypes()
{
    return m_db.column(S("select 客户类型 from 客户类型 order by id"));
}

QStringList CustomerService::areas()
{
    return m_db.column(S("select 区域 from 区域 order by id"));
}

QStringList CustomerService::storesOf(const QString &area)
{
    return m_db.column(S("select 小区域 from 小区域 where 区域=:区域 order by id"), { { S("区域"), area } });
}

Rows CustomerService::purchases(qlonglong customerId, const QString &from, const QString &to)
{
    QString sql = S("select 产品名称,sum(数量) as 总数量 from 产品销售开票 where 客户编号=:客户编号");
    Params p { { S("客户编号"), QString::number(customerId) } };
    if (!from.isEmpty()) {
        sql += S(" and 购物日期 between :sj1 and :sj2");
        p.set(S("sj1"), from);
        p.set(S("sj2"), to);
    }
    return m_db.rows(sql + S(" group by 产品名称 order by 产品名称"), p);
}

bool CustomerService::exportCustomers(
    const QString &path, const CustomerFilter &filter, const CustomerSort &sort, QString *error)
{
    XlsxWriter out;
    if (!out.open(path, S("客户资料"), error))
        return false;
    QStringList header;
    for (qsizetype i = 1; i < listColumns().size(); ++i)
        header.append(listColumns().at(i).second);
    out.addRow(header);
    try {
        each(filter, sort, [&out](const Row &r) {
            QVariantList cells;
            for (qsizetype i = 1; i < listColumns().size(); ++i)
                cells.append(cellValue(r, listColumns().at(i).first));
            out.addCells(cells);
        });
    } catch (const DbError &e) {
        QString ignored;
        out.close(&ignored);
        *error = e.message();
        return false;
    }
    return out.close(error);
}

QStringList CustomerService::importColumns()
{
    return { S("客户类型"), S("客户地区"), S("联系电话"), S("客户姓名"), S("客户单位"), S("身份证号"), S("生日"),
        S("联系地址"), S("客户备注") };
}

CustomerImportResult CustomerService::importCustomers(
    const QString &path, const std::function<void(int, int)> &progress)
{
    CustomerImportResult result;
    SheetData sheet;
    if (!readFirstSheet(path, &sheet, &result.error))
        return result;
    const QStringList columns = importColumns();
    // The first row is the file's own headings, whatever they say. Only a heading of ours standing in another
    // column shows columns moved, which would put phones into names: such a file is refused.
    for (qsizetype c = 0; c < columns.size(); ++c) {
        const qsizetype belongs = columns.indexOf(sheet.cell(0, c).trimmed());
        if (belongs >= 0 && belongs != c) {
            result.error = S("导入文件第1行第%1列是“%2”，这一列应为“%3”（列的顺序为：%4），没有导入任何数据。")
                               .arg(c + 1)
                               .arg(columns.at(belongs), columns.at(c), columns.join(QLatin1Char(',')));
            return result;
        }
    }
    // The rows to take: from the second to the first whose address is blank.
    size_t last = 1;
    while (last < sheet.rowCount() && !sheet.cell(last, 7).trimmed().isEmpty())
        ++last;
    const int total = static_cast<int>(last - 1);
    size_t r = 1;
    try {
        Transaction tx(m_db);
        for (; r < last; ++r) {
            Params p;
            for (qsizetype c = 0; c < columns.size(); ++c)
                p.set(columns.at(c), sheet.cell(r, c).trimmed());
            const qlonglong id
                = m_db.scalar(
                          S("insert into 客户资料 (客户类型,客户地区,联系电话,客户姓名,客户单位,身份证号,生日,联系地址,"
                            "客户备注,购物次数,购物金额,可用积分,帐户余额,家庭人数,信用等级) values (:客户类型,"
                            ":客户地区,:联系电话,:客户姓名,:客户单位,:身份证号,:生日,:联系地址,:客户备注,0,0,0,0,0,"
                            "'中') returning id"),
                          p)
                      .toLongLong();
            CustomerPhones::store(m_db, id, p.find(S("联系电话"))->toString());
            ++result.imported;
            if (progress && (result.imported % 100 == 0 || result.imported == total))
                progress(result.imported, total);
        }
        tx.commit();
    } catch (const DbError &e) {
        result.error = S("第%1行：%2\n导入已取消，没有导入任何数据。").arg(r + 1).arg(e.message());
        result.imported = 0;
    }
    return result;
}

} // namespace verdalo
