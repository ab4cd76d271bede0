#include "data/Schema.h"

#include "core/PasswordHash.h"
#include "data/ReleasePatches.h"

namespace verdalo::schema {
namespace {

using K = ColumnKind;

ColumnDef col(const char *name, K kind, int width = 0)
{
    return { QString::fromUtf8(name), kind, width };
}
ColumnDef text(const char *name, int width = 0)
{
    return col(name, K::Text, width);
}
ColumnDef id(const char *name = "id")
{
    return col(name, K::AutoId);
}

TableDef tbl(const char *name, DbRole role, std::vector<ColumnDef> columns)
{
    return { QString::fromUtf8(name), role, std::move(columns) };
}

std::vector<TableDef> buildTables()
{
    const DbRole M = DbRole::Main;
    const DbRole L = DbRole::Local;
    const DbRole P = DbRole::Patch;
    std::vector<TableDef> t;

    // Orders: one row per ordered item; order-level values repeat on every row.
    t.push_back(tbl("产品销售开票", M,
        { id(), text("单据编号"), col("购物日期", K::Date), col("时间", K::TimeText), text("产品名称"),
            col("数量", K::Money), col("单价", K::Money), col("应付货款", K::Money), col("实付货款", K::Money),
            col("折后金额", K::Money), col("抹零金额", K::Money), col("打折", K::Number), col("欠款", K::Money),
            col("提成", K::Money), text("配送工"), text("客户编号"), text("客户姓名"), text("电话"), text("区域"),
            text("地址"), text("小区域"), text("手工编码"), text("收款方式"), col("送餐日期", K::Date),
            col("送餐时间", K::TimeText), text("发货备注"), text("口味"), text("套餐名称"), text("默认菜品"),
            text("菜品种类"), text("录音文件"), text("读取完毕"), col("发货完毕", K::Boolean),
            col("交款完毕", K::Boolean), col("已发数量", K::Number), col("发货时间", K::DateTimeText),
            col("收款时间", K::DateTimeText), col("送货时间", K::Number), text("用户反馈"), text("签单人姓名"),
            col("签单数", K::Number), col("实付票数", K::Number) }));
    // The board's order list kept ready by every writer of the order rows (see OrderSummary): the values one
    // order's rows share, the commission summed, and the one-row commission when all rows agree on it. Each
    // refresh of an order writes its rows anew under ids never used before: a board that remembers the ids it
    // showed reads again only the orders whose ids changed.
    t.push_back(tbl("订单汇总", M,
        { id(), text("单据编号"), text("配送工"), text("客户编号"), text("客户姓名"), text("区域"), text("地址"),
            col("交款完毕", K::Boolean), col("发货完毕", K::Boolean), col("时间", K::TimeText), text("电话"),
            col("送餐日期", K::Date), col("送餐时间", K::TimeText), col("购物日期", K::Date), text("小区域"),
            text("发货备注"), text("录音文件"), col("折后金额", K::Money), text("收款方式"), text("手工编码"),
            col("提成", K::Money), col("提成合计", K::Money), col("提成统一", K::Boolean) }));
    t.push_back(tbl("客户资料", M,
        { id(), text("客户姓名"), text("联系电话"), text("联系地址"), text("客户类型"), text("客户单位"),
            text("客户地区"), text("小区域"), text("客户备注"), text("手工编码"), col("家庭人数", K::Number),
            col("购物次数", K::Integer), col("购物金额", K::Money), col("可用积分", K::Number),
            col("帐户余额", K::Money), col("最后订菜时间", K::Date), text("信用等级"), text("身份证号"),
            text("生日") }));
    t.push_back(tbl("多个地址", M, { id(), text("客户编号"), text("客户地址") }));
    // The numbers in the customers' phone texts, kept by every writer of 联系电话 (CustomerPhones).
    t.push_back(tbl("客户电话", M, { col("客户编号", K::Integer), text("号码", 32) }));
    t.push_back(tbl("客户类型", M, { id(), text("客户类型", 50), col("折扣率", K::Number) }));
    t.push_back(tbl("充值记录", M,
        { id(), text("客户编号"), text("客户姓名"), text("客户类型"), text("客户地区"), text("联系电话"),
            col("充值前余额", K::Money), col("充值金额", K::Money), col("充值后余额", K::Money),
            col("充值时间", K::DateTimeText) }));
    t.push_back(tbl("积分兑换商品", M, { id(), text("商品名称"), col("兑换积分", K::Number) }));
    t.push_back(tbl("积分兑换记录", M,
        { id(), text("客户编号"), text("客户姓名"), col("兑换日期", K::Date), text("兑换礼品"),
            col("兑换积分", K::Number), text("备注") }));
    t.push_back(tbl("小区域订单", M, { text("小区域") }));
    // The last order number given on each business day: a number once given (printed on a receipt, sent to the
    // kitchen) is never given again, not even after the order was deleted.
    t.push_back(tbl("单号计数", M, { id(), col("购物日期", K::Date), col("序号", K::Integer) }));
    // One row per saved order form: a save whose answer was lost and is sent again finds its order here.
    t.push_back(tbl("订单令牌", M,
        { id(), text("令牌", 64), text("单据编号"), col("购物日期", K::Date), col("保存时间", K::DateTimeText) }));
    t.push_back(tbl("删除记录表", M,
        { id(), text("删除类型"), text("删除内容"), col("删除时间", K::DateTimeText), text("删除人") }));
    {
        // 密码 holds a hash, far longer than anything typed.
        std::vector<ColumnDef> c { id(), text("用户", 50), text("密码"), text("部门", 50), text("权限", 50) };
        for (int i = 1; i <= 9; ++i)
            c.push_back({ QStringLiteral("right%1").arg(i), K::Text, 0 });
        t.push_back(tbl("登陆", M, std::move(c)));
    }
    t.push_back(tbl("店名", M,
        { text("店名", 50), text("电话", 50), text("网址", 100), text("服务用语"), text("打印样式"),
            text("堂食打印样式"), col("打印图片", K::Boolean), col("左边距", K::Integer), col("右边距", K::Integer),
            col("上边距", K::Integer), text("提成设置"), col("次提成金额", K::Money) }));
    t.push_back(tbl("版本号", M, { text("版本号") }));

    // Catalogue.
    t.push_back(tbl("菜单表", M,
        { id(), text("食物总类", 50), text("菜品小类", 50), text("编号", 50), text("名称", 50), col("单价", K::Money),
            col("备注", K::Memo), text("拼音", 20), col("排序编号", K::Integer), col("业务员提成", K::Money),
            col("当前库存", K::Number), text("风味", 50) }));
    t.push_back(tbl("种类", M, { id("编号"), text("种类", 50), col("排序编号", K::Integer) }));
    t.push_back(tbl("菜品小类", M, { id(), text("种类", 50), text("小类名称", 50) }));
    t.push_back(tbl("套餐内容", M, { id(), text("套餐名称", 50), text("菜品名称", 50), col("数量", K::Number) }));
    t.push_back(tbl("备选菜品", M, { id(), text("套餐名称", 50), text("默认菜品", 50), text("备选菜品", 50) }));
    t.push_back(tbl("特价表", M, { id(), text("客户类型", 50), text("产品名称", 50), col("特价", K::Money) }));
    t.push_back(tbl("口味", M, { id(), text("口味", 50) }));
    t.push_back(tbl("风味", M, { id(), text("风味", 50) }));

    // Areas, branches, staff, branch stock.
    t.push_back(tbl("区域", M, { id(), text("区域", 50) }));
    t.push_back(tbl("小区域", M, { id(), text("区域", 50), text("小区域", 50) }));
    t.push_back(
        tbl("员工列表", M, { id(), text("姓名", 50), text("电话", 50), text("所用车辆", 50), text("所属门店", 50) }));
    t.push_back(tbl("分店库存明细表", M, { id(), text("网点名称"), text("项目名称"), col("当前库存", K::Number) }));

    // Purchasing.
    t.push_back(tbl("采购进货主表", M,
        { id(), text("货单编号"), text("货单辅助编号"), text("单据类型"), col("填表日期", K::Date),
            col("应收帐款", K::Money), col("实收帐款", K::Money), text("经手员工"), text("供货商"),
            text("采购备注") }));
    t.push_back(tbl("采购进货明细表", M,
        { id(), text("货单编号"), text("项目名称"), col("单位成本", K::Money), col("数量", K::Number),
            col("金额", K::Money), col("填表日期", K::Date), text("单据类型") }));
    t.push_back(tbl("采购退货明细表", M,
        { id(), text("货单编号"), text("项目名称"), col("单位成本", K::Money), col("数量", K::Number),
            col("金额", K::Money), col("填表日期", K::Date) }));
    t.push_back(tbl("采购商品管理", M,
        { id(), text("名称"), text("类别"), text("单位"), col("单位成本", K::Number), col("当前库存", K::Number),
            col("库存总额", K::Number) }));
    t.push_back(tbl("采购商品类别", M, { id(), text("类别") }));

    // SMS outbox.
    t.push_back(tbl("fasongneirong", M,
        { id("zdid"), col("neirong", K::Memo), text("shouji"), text("xingming"), text("fssj"),
            col("fasongwanbi", K::Boolean), text("zt") }));

    // This workstation's own tables.
    t.push_back(tbl("来电历史记录表", L,
        { id("编号"), text("电话号码"), col("来电时间", K::DateTimeText), text("客户名称"), text("客户编号"),
            text("联系地址"), text("处理结果"), text("录音文件") }));
    t.push_back(tbl("刷新频率", L, { col("刷新频率", K::Integer) }));
    t.push_back(tbl("颜色显示", L, { col("需要颜色", K::Boolean) }));
    t.push_back(tbl("串口编号", L, { col("编号", K::Integer) }));
    t.push_back(tbl("来电路数", L, { text("路数") }));
    t.push_back(tbl("录音设备", L, { text("录音设备"), col("路数", K::Integer) }));
    t.push_back(tbl("短信帐户", L, { text("用户名"), text("密码") }));
    // The SIP account this workstation registers with as one more device (the password scrambled).
    t.push_back(tbl("网络电话设置", L,
        { text("服务器"), col("端口", K::Integer), text("传输"), text("用户名"), text("认证用户"), text("密码"),
            col("线路数", K::Integer) }));
    t.push_back(tbl("销售临时表", L,
        { id(), text("产品名称", 50), text("产品编号", 50), col("数量", K::Number), col("单价", K::Money),
            col("应付货款", K::Money), col("提成", K::Number), text("口味", 50), text("套餐名称", 50),
            text("默认菜品", 50), text("菜品种类", 50), text("来电时间", 50) }));
    t.push_back(tbl("订单修改临时表", L,
        { id(), text("单据编号", 50), text("产品名称", 50), col("数量", K::Number), col("单价", K::Money),
            col("应付货款", K::Money), col("提成", K::Money), text("口味", 50), text("套餐名称", 50),
            text("默认菜品", 50), text("菜品种类", 50) }));
    for (const char *name : { "采购进货临时表", "采购退货临时表" }) {
        t.push_back(tbl(name, L,
            { id("编号"), text("货单编号", 50), text("项目编码", 50), text("项目名称", 50), col("单位成本", K::Number),
                col("数量", K::Number), col("金额", K::Number) }));
    }
    for (const char *name : { "点餐时间统计临时表", "送餐时间统计临时表" })
        t.push_back(tbl(name, L, { id(), text("时间段1"), text("时间段2"), col("数量", K::Integer) }));

    // Schema statements shipped with each release.
    t.push_back(tbl("命令表", P, { id(), col("版本号", K::Integer), text("数据库"), col("sql语句", K::Memo) }));
    return t;
}

IndexDef ix(const char *table, std::initializer_list<const char *> columns, bool unique = false)
{
    IndexDef d { QString::fromUtf8(table), {}, unique, {} };
    for (const char *c : columns)
        d.columns.append(QString::fromUtf8(c));
    return d;
}

std::vector<IndexDef> buildIndexes()
{
    return {
        // Order lookups: by number, by business day (board, reports), a customer's latest order, by store.
        ix("产品销售开票", { "单据编号" }),
        ix("产品销售开票", { "购物日期", "小区域" }),
        ix("产品销售开票", { "客户编号", "id" }),
        ix("产品销售开票", { "电话" }),
        // The day's next order number: the day's largest number is the last entry of this index (longer numbers
        // come after 9999), so the draw reads one entry instead of the whole day.
        IndexDef { QStringLiteral("产品销售开票"),
            { QStringLiteral("购物日期"), QStringLiteral("length(单据编号)"), QStringLiteral("单据编号") }, false,
            QStringLiteral("ix_产品销售开票_日期_编号长度_编号") },
        // The reports over a period read only these columns, so a month or a year is a range of one index and
        // never the rows themselves: quantities per item and per category, order and delivery times per slot
        // (each slot a range), signed bills.
        ix("产品销售开票", { "购物日期", "产品名称", "数量" }),
        ix("产品销售开票", { "购物日期", "菜品种类", "数量" }),
        ix("产品销售开票", { "时间", "购物日期", "区域" }),
        ix("产品销售开票", { "送餐时间", "购物日期", "区域", "配送工" }),
        ix("产品销售开票", { "收款方式", "购物日期" }),
        // A worker first: one worker's lines, and the commission per worker as one short range per worker.
        ix("产品销售开票", { "配送工", "购物日期", "数量", "提成" }),
        // The order sales query: its pages of lines walk this index in order (day, order, line) and read only the
        // page's rows; its totals (sums, orders, satisfaction, the orders' amount) over a month or a year read the
        // index alone, the orders grouped as the index runs.
        IndexDef { QStringLiteral("产品销售开票"),
            { QStringLiteral("购物日期"), QStringLiteral("单据编号"), QStringLiteral("id"), QStringLiteral("配送工"),
                QStringLiteral("区域"), QStringLiteral("用户反馈"), QStringLiteral("数量"), QStringLiteral("应付货款"),
                QStringLiteral("提成"), QStringLiteral("折后金额") },
            false, QStringLiteral("ix_产品销售开票_销售查询") },
        // The board reads a day's orders in number order; writers replace an order's summary by number.
        ix("订单汇总", { "购物日期", "单据编号" }),
        ix("订单汇总", { "单据编号" }),
        // Trips per worker: the distinct orders of a period, read from this index alone.
        ix("订单汇总", { "购物日期", "配送工", "单据编号" }),
        // Customers: caller lookup by phone, card number.
        ix("客户资料", { "联系电话" }),
        ix("客户资料", { "手工编码" }),
        ix("客户资料", { "客户姓名" }),
        ix("多个地址", { "客户编号" }),
        // A called number is a range of the first; the second removes a customer's numbers.
        ix("客户电话", { "号码", "客户编号" }),
        ix("客户电话", { "客户编号" }),
        ix("客户类型", { "客户类型" }, true),
        ix("菜单表", { "名称" }),
        ix("菜单表", { "排序编号" }),
        ix("菜单表", { "食物总类", "菜品小类" }),
        ix("套餐内容", { "套餐名称" }),
        ix("备选菜品", { "套餐名称", "默认菜品" }),
        ix("特价表", { "客户类型", "产品名称" }, true),
        ix("小区域", { "区域", "小区域" }, true),
        // At most one pending refresh signal per store; one stock row per store and item.
        ix("小区域订单", { "小区域" }, true),
        ix("单号计数", { "购物日期" }, true),
        ix("订单令牌", { "令牌" }, true),
        ix("订单令牌", { "购物日期" }),
        ix("分店库存明细表", { "网点名称", "项目名称" }, true),
        ix("采购进货主表", { "货单编号" }),
        // The day's next document number reads the day's serials.
        ix("采购进货主表", { "货单辅助编号" }),
        ix("采购进货明细表", { "货单编号" }),
        ix("采购退货明细表", { "货单编号" }),
        ix("fasongneirong", { "fasongwanbi" }),
        ix("来电历史记录表", { "来电时间" }),
        ix("销售临时表", { "来电时间" }),
        ix("订单修改临时表", { "单据编号" }),
    };
}

// The table whose presence says a database of that role has been set up.
QString keyTable(DbRole role)
{
    switch (role) {
    case DbRole::Main:
        return QStringLiteral("版本号");
    case DbRole::Local:
        return QStringLiteral("刷新频率");
    case DbRole::Patch:
        return QStringLiteral("命令表");
    }
    return {};
}

QString indexName(const IndexDef &d)
{
    if (!d.name.isEmpty())
        return d.name;
    return QStringLiteral("ix_%1_%2").arg(d.table, d.columns.join(QLatin1Char('_')));
}

// The name as the database keeps it: the server cuts identifiers at 63 bytes, on a character boundary.
QString storedName(Db &db, const QString &name)
{
    if (!db.isPostgres())
        return name;
    QByteArray utf8 = name.toUtf8();
    if (utf8.size() <= 63)
        return name;
    qsizetype cut = 63;
    while (cut > 0 && (static_cast<unsigned char>(utf8.at(cut)) & 0xC0) == 0x80)
        --cut;
    utf8.truncate(cut);
    return QString::fromUtf8(utf8);
}

bool isEmpty(Db &db, const QString &table)
{
    return db.scalar(QStringLiteral("select count(*) from %1").arg(table)).toLongLong() == 0;
}

// `fresh`: the database is being created now. Only then does it get the delivered administrator and the
// base version; an existing database that lost them must not gain a known password or jump its version.
void seedMain(Db &db, bool fresh)
{
    if (isEmpty(db, QStringLiteral("店名"))) {
        db.exec(QStringLiteral("insert into 店名 (店名, 电话, 网址, 服务用语, 打印样式, 堂食打印样式, 打印图片, "
                               "左边距, 右边距, 上边距, 提成设置, 次提成金额) values (:店名, '', '', :服务用语, "
                               "'普通样式', '普通样式', :打印图片, 0, 0, 0, '菜品', 0)"),
            { { QStringLiteral("店名"), QStringLiteral("本店") },
                { QStringLiteral("服务用语"), QStringLiteral("谢谢惠顾，欢迎再次订购！") },
                { QStringLiteral("打印图片"), false } });
    }
    if (!fresh)
        return;
    if (isEmpty(db, QStringLiteral("版本号"))) {
        db.exec(QStringLiteral("insert into 版本号 (版本号) values (:版本号)"),
            { { QStringLiteral("版本号"), kBaseVersion } });
    }
    const QVariant admins = db.scalar(
        QStringLiteral("select count(*) from 登陆 where 权限 = :权限"), { { QStringLiteral("权限"), kAdminRole } });
    if (admins.toLongLong() == 0) {
        Params p { { QStringLiteral("用户"), kAdminName }, { QStringLiteral("密码"), password::hash(kAdminPassword) },
            { QStringLiteral("部门"), kHeadOffice }, { QStringLiteral("权限"), kAdminRole } };
        QString names;
        QString values;
        for (int i = 1; i <= 9; ++i) {
            names += QStringLiteral(", right%1").arg(i);
            values += QStringLiteral(", :r%1").arg(i);
            p.set(QStringLiteral("r%1").arg(i), kAllRights);
        }
        db.exec(QStringLiteral("insert into 登陆 (用户, 密码, 部门, 权限%1) values (:用户, :密码, :部门, :权限%2)")
                    .arg(names, values),
            p);
    }
}

void seedLocal(Db &db)
{
    if (isEmpty(db, QStringLiteral("刷新频率")))
        db.exec(QStringLiteral("insert into 刷新频率 (刷新频率) values (30)"));
    if (isEmpty(db, QStringLiteral("颜色显示")))
        db.exec(QStringLiteral("insert into 颜色显示 (需要颜色) values (:需要颜色)"),
            { { QStringLiteral("需要颜色"), true } });
    if (isEmpty(db, QStringLiteral("串口编号")))
        db.exec(QStringLiteral("insert into 串口编号 (编号) values (0)"));
    if (isEmpty(db, QStringLiteral("来电路数")))
        db.exec(QStringLiteral("insert into 来电路数 (路数) values ('一路')"));
    if (isEmpty(db, QStringLiteral("录音设备")))
        db.exec(QStringLiteral("insert into 录音设备 (录音设备, 路数) values ('', 1)"));
    // One slot per hour of the day, in the time format of the order rows.
    for (const char *table : { "点餐时间统计临时表", "送餐时间统计临时表" }) {
        const QString name = QString::fromUtf8(table);
        if (!isEmpty(db, name))
            continue;
        for (int h = 0; h < 24; ++h) {
            db.exec(QStringLiteral("insert into %1 (时间段1, 时间段2, 数量) values (:起, :止, 0)").arg(name),
                { { QStringLiteral("起"), QStringLiteral("%1:00:00").arg(h, 2, 10, QLatin1Char('0')) },
                    { QStringLiteral("止"), QStringLiteral("%1:59:59").arg(h, 2, 10, QLatin1Char('0')) } });
        }
    }
}

void seedPatch(Db &db)
{
    installReleasePatches(db);
}

} // namespace

const std::vector<TableDef> &tables()
{
    static const std::vector<TableDef> all = buildTables();
    return all;
}

const std::vector<IndexDef> &indexes()
{
    static const std::vector<IndexDef> all = buildIndexes();
    return all;
}

const TableDef *table(const QString &name)
{
    for (const TableDef &t : tables()) {
        if (t.name == name)
            return &t;
    }
    return nullptr;
}

QString createTableSql(const TableDef &t, const Dialect &d)
{
    QStringList cols;
    for (const ColumnDef &c : t.columns)
        cols.append(c.name + QLatin1Char(' ') + d.columnType(c.kind, c.width));
    return QStringLiteral("create table if not exists %1 (%2)").arg(t.name, cols.join(QStringLiteral(", ")));
}

int columnWidth(const QString &tableName, const QString &column)
{
    if (const TableDef *t = table(tableName)) {
        for (const ColumnDef &c : t->columns) {
            if (c.name == column)
                return c.kind == ColumnKind::Text ? c.width : 0;
        }
    }
    return 0;
}

QString tooLong(const QString &tableName, const std::vector<FieldText> &fields)
{
    for (const FieldText &f : fields) {
        const int width = columnWidth(tableName, f.column);
        if (width > 0 && f.value.size() > width)
            return QStringLiteral("%1不能超过%2个字！！").arg(f.label).arg(width);
    }
    return {};
}

void requireFits(const QString &tableName, const std::vector<FieldText> &fields)
{
    const QString refusal = tooLong(tableName, fields);
    if (!refusal.isEmpty())
        throw InputRefused(refusal);
}

bool isCreated(Db &db, DbRole role)
{
    return db.tableExists(keyTable(role));
}

namespace {
// The order summary holds nothing of its own: one made before its rows had ids is dropped and derived again.
bool summaryOutdated(Db &db, DbRole role)
{
    return role == DbRole::Main && db.tableExists(QStringLiteral("订单汇总"))
        && !db.columnExists(QStringLiteral("订单汇总"), QStringLiteral("id"));
}
} // namespace

QStringList missingTables(Db &db, DbRole role)
{
    const QStringList present = db.tableNames();
    QStringList missing;
    for (const TableDef &t : tables()) {
        if (t.role == role && !present.contains(t.name))
            missing.append(t.name);
    }
    if (summaryOutdated(db, role))
        missing.append(QStringLiteral("订单汇总"));
    return missing;
}

QStringList missingIndexes(Db &db, DbRole role)
{
    const QStringList present = db.indexNames();
    QStringList missing;
    for (const IndexDef &i : indexes()) {
        const TableDef *t = table(i.table);
        if (t && t->role == role && !present.contains(storedName(db, indexName(i)), Qt::CaseInsensitive))
            missing.append(indexName(i));
    }
    return missing;
}

namespace {
std::vector<DerivedTable> &registeredDerivedTables()
{
    static std::vector<DerivedTable> tables;
    return tables;
}
} // namespace

bool registerDerivedTable(DerivedTable t)
{
    registeredDerivedTables().push_back(std::move(t));
    return true;
}

const std::vector<DerivedTable> &derivedTables()
{
    return registeredDerivedTables();
}

void create(Db &db, DbRole role)
{
    // Indexes and fills over years of orders may take longer than the limit a workstation's statements have.
    const Db::LongWork longWork(db);
    Transaction tx(db);
    const bool fresh = !isCreated(db, role);
    // A database from before the order summary existed gets it filled from its order rows, once.
    if (summaryOutdated(db, role))
        db.exec(QStringLiteral("drop table 订单汇总"));
    // A table a feature keeps derived from others is filled once, when it is made in a database that has
    // what it derives from (an older database, or one whose summary was dropped above as outdated).
    std::vector<void (*)(Db &)> fills;
    if (role == DbRole::Main) {
        for (const DerivedTable &d : derivedTables()) {
            if (db.tableExists(d.source) && !db.tableExists(d.table))
                fills.push_back(d.fill);
        }
    }
    // Only what is missing is made: a role that may read and write but not create (the network edition's)
    // passes through here at every start, and "if not exists" would still need the right to create.
    const QStringList presentTables = db.tableNames();
    const QStringList presentIndexes = db.indexNames();
    for (const TableDef &t : tables()) {
        if (t.role == role && !presentTables.contains(t.name))
            db.exec(createTableSql(t, db.dialect()));
    }
    for (const IndexDef &i : indexes()) {
        const TableDef *t = table(i.table);
        if (!t || t->role != role || presentIndexes.contains(storedName(db, indexName(i)), Qt::CaseInsensitive))
            continue;
        db.exec(QStringLiteral("create %1index if not exists %2 on %3 (%4)")
                    .arg(i.unique ? QStringLiteral("unique ") : QString(), indexName(i), i.table,
                        i.columns.join(QStringLiteral(", "))));
    }
    switch (role) {
    case DbRole::Main:
        ensureCustomerSearch(db);
        seedMain(db, fresh);
        for (auto fill : fills)
            fill(db);
        break;
    case DbRole::Local:
        seedLocal(db);
        break;
    case DbRole::Patch:
        seedPatch(db);
        break;
    }
    tx.commit();
}

namespace {
const QString kSearchTable = QStringLiteral("客户检索");
const QStringList kSearchColumns = { QStringLiteral("联系电话"), QStringLiteral("客户姓名"), QStringLiteral("联系地址"),
    QStringLiteral("手工编码") };
} // namespace

bool hasCustomerSearchTable(Db &db)
{
    return !db.isPostgres() && db.tableExists(kSearchTable);
}

bool ensureCustomerSearch(Db &db)
{
    if (!db.tableExists(QStringLiteral("客户资料")))
        return false;
    const QString cols = kSearchColumns.join(QStringLiteral(", "));
    if (db.isPostgres()) {
        const QStringList present = db.indexNames();
        QStringList missing;
        for (const QString &c : kSearchColumns) {
            if (!present.contains(storedName(db, QStringLiteral("ix_客户资料_%1_trgm").arg(c))))
                missing.append(c);
        }
        if (missing.isEmpty())
            return true;
        try {
            Transaction tx(db);
            db.execRaw(QStringLiteral("create extension if not exists pg_trgm"));
            for (const QString &c : missing)
                db.execRaw(QStringLiteral(
                    "create index if not exists ix_客户资料_%1_trgm on 客户资料 using gin (%1 gin_trgm_ops)")
                               .arg(c));
            tx.commit();
            return true;
        } catch (const DbError &) {
            return false; // the extension is not installed, or this connection may not create indexes
        }
    }
    if (db.tableExists(kSearchTable))
        return true;
    QStringList oldValues, newValues;
    for (const QString &c : kSearchColumns) {
        oldValues.append(QStringLiteral("old.") + c);
        newValues.append(QStringLiteral("new.") + c);
    }
    const QString insertNew = QStringLiteral("insert into 客户检索 (rowid, %1) values (new.id, %2);")
                                  .arg(cols, newValues.join(QStringLiteral(", ")));
    const QString deleteOld
        = QStringLiteral("insert into 客户检索 (客户检索, rowid, %1) values ('delete', old.id, %2);")
              .arg(cols, oldValues.join(QStringLiteral(", ")));
    try {
        Transaction tx(db);
        db.execRaw(
            QStringLiteral("create virtual table 客户检索 using fts5(%1, content='客户资料', content_rowid='id', "
                           "tokenize='trigram')")
                .arg(cols));
        db.execRaw(QStringLiteral("create trigger 客户检索_新增 after insert on 客户资料 begin %1 end").arg(insertNew));
        db.execRaw(QStringLiteral("create trigger 客户检索_删除 after delete on 客户资料 begin %1 end").arg(deleteOld));
        db.execRaw(QStringLiteral("create trigger 客户检索_修改 after update of %1 on 客户资料 begin %2 %3 end")
                       .arg(cols, deleteOld, insertNew));
        db.execRaw(QStringLiteral("insert into 客户检索 (客户检索) values ('rebuild')"));
        tx.commit();
        return true;
    } catch (const DbError &) {
        return false; // an engine built without the full-text module
    }
}

const QStringList &versionedListTables()
{
    static const QStringList tables { QStringLiteral("菜单表"), QStringLiteral("种类"), QStringLiteral("菜品小类"),
        QStringLiteral("员工列表"), QStringLiteral("区域"), QStringLiteral("小区域"), QStringLiteral("客户类型"),
        QStringLiteral("口味"), QStringLiteral("店名") };
    return tables;
}

bool ensureListVersion(Db &db)
{
    // The catalogue's stock changes with every order: only the columns an order form lists move the version.
    const auto changes = [](const QString &table) {
        return table == QStringLiteral("菜单表")
            ? QStringLiteral("insert or delete or update of 名称,单价,食物总类,菜品小类,拼音,排序编号")
            : QStringLiteral("insert or delete or update");
    };
    const auto triggerName = [](const QString &table) {
        return QStringLiteral("清单版本_") + table;
    };
    try {
        if (db.isPostgres()) {
            const bool present = db.scalar(QStringLiteral("select count(*) from pg_trigger where tgname=:n"),
                                       { { QStringLiteral("n"), triggerName(versionedListTables().last()) } })
                                     .toInt()
                > 0;
            if (present && db.tableExists(QStringLiteral("数据版本")))
                return true;
            Transaction tx(db);
            // Workstations starting together: one makes them, the others wait and find them made.
            db.exec(QStringLiteral("select pg_advisory_xact_lock(7301, 3)"));
            db.execRaw(QStringLiteral(
                "create table if not exists 数据版本 (名称 varchar(50) primary key, 版本 bigint not null)"));
            db.execRaw(QStringLiteral("insert into 数据版本 (名称,版本) values ('清单',1) on conflict do nothing"));
            // Every workstation reads it, whatever role it connects as; the triggers move it with their owner's
            // rights, so a role that may write the catalogue need not be allowed to write the version itself.
            db.execRaw(QStringLiteral("grant select on 数据版本 to public"));
            db.execRaw(QStringLiteral(
                "create or replace function verdalo_清单版本() returns trigger language plpgsql security definer "
                "set search_path from current as $$ begin update 数据版本 set 版本=版本+1 where 名称='清单'; "
                "return null; end $$"));
            for (const QString &table : versionedListTables()) {
                db.execRaw(QStringLiteral("drop trigger if exists %1 on %2").arg(triggerName(table), table));
                db.execRaw(QStringLiteral("create trigger %1 after %2 on %3 for each row execute function "
                                          "verdalo_清单版本()")
                               .arg(triggerName(table), changes(table), table));
            }
            tx.commit();
            return true;
        }
        if (db.scalar(QStringLiteral("select count(*) from sqlite_master where type='trigger' and name=:n"),
                  { { QStringLiteral("n"), triggerName(versionedListTables().last()) } })
                .toInt()
            > 0)
            return true;
        Transaction tx(db);
        db.execRaw(
            QStringLiteral("create table if not exists 数据版本 (名称 text primary key, 版本 integer not null)"));
        db.execRaw(QStringLiteral("insert or ignore into 数据版本 (名称,版本) values ('清单',1)"));
        for (const QString &table : versionedListTables()) {
            const QString bump = QStringLiteral("update 数据版本 set 版本=版本+1 where 名称='清单';");
            // The file knows no "insert or delete or update" in one trigger: one each.
            const QStringList kinds = table == QStringLiteral("菜单表")
                ? QStringList { QStringLiteral("insert"), QStringLiteral("delete"),
                      QStringLiteral("update of 名称,单价,食物总类,菜品小类,拼音,排序编号") }
                : QStringList { QStringLiteral("insert"), QStringLiteral("delete"), QStringLiteral("update") };
            for (int i = 0; i < kinds.size(); ++i) {
                const QString name
                    = i == kinds.size() - 1 ? triggerName(table) : triggerName(table) + QString::number(i);
                db.execRaw(QStringLiteral("create trigger if not exists %1 after %2 on %3 begin %4 end")
                               .arg(name, kinds[i], table, bump));
            }
        }
        tx.commit();
        return true;
    } catch (const DbError &) {
        return false; // a connection that may not create them: the lists are then read for every form
    }
}

bool ensureOrderNotifications(Db &db)
{
    if (!db.isPostgres())
        return false;
    // The function's body names its version: a database made by an older release (one trigger, no payload) is
    // brought up to this one by the first workstation of this release that starts.
    const QString version = QStringLiteral("通知版本 2");
    const QString current
        = QStringLiteral("select count(*) from pg_proc where proname='verdalo_订单通知' and prosrc like "
                         "'%' || :v || '%'");
    try {
        if (db.scalar(current, { { QStringLiteral("v"), version } }).toInt() > 0)
            return true;
        Transaction tx(db);
        db.exec(QStringLiteral("select pg_advisory_xact_lock(7301, 3)"));
        if (db.scalar(current, { { QStringLiteral("v"), version } }).toInt() > 0) {
            tx.commit();
            return true;
        }
        // Once per statement: the business days and stores of the rows it wrote, one "day<TAB>store" a line
        // (see parseOrderNotification), or empty ("anything") when they would not fit in a notification. The
        // server sends one notification per transaction for equal ones, so an order's save (its rows deleted
        // and written again, same day and store) wakes each board once.
        db.execRaw(QStringLiteral(
            "create or replace function verdalo_订单通知() returns trigger language plpgsql as $$ "
            "declare p text; "
            "begin "
            "  -- %2\n"
            "  if tg_op = 'INSERT' then "
            "    select string_agg(k, chr(10)) into p from (select distinct coalesce(to_char(购物日期, 'YYYY-MM-DD'), "
            "'') "
            "      || chr(9) || coalesce(小区域, '') as k from 新行) s; "
            "  elsif tg_op = 'DELETE' then "
            "    select string_agg(k, chr(10)) into p from (select distinct coalesce(to_char(购物日期, 'YYYY-MM-DD'), "
            "'') "
            "      || chr(9) || coalesce(小区域, '') as k from 旧行) s; "
            "  elsif tg_op = 'UPDATE' then "
            "    select string_agg(k, chr(10)) into p from (select coalesce(to_char(购物日期, 'YYYY-MM-DD'), '') "
            "      || chr(9) || coalesce(小区域, '') as k from 新行 union select coalesce(to_char(购物日期, "
            "'YYYY-MM-DD'), '') "
            "      || chr(9) || coalesce(小区域, '') from 旧行) s; "
            "  else "
            "    p := ''; "
            "  end if; "
            "  if p is null then return null; end if; " // no row written: nothing to tell
            "  if octet_length(p) > 7000 then p := ''; end if; " // the server takes 8000 bytes at most
            "  perform pg_notify('%1', p); "
            "  return null; "
            "end $$")
                       .arg(QLatin1String(kOrdersChannel), version));
        // A trigger with transition tables takes one kind of statement.
        for (const char *name :
            { "订单汇总_通知", "订单汇总_通知增", "订单汇总_通知改", "订单汇总_通知删", "订单汇总_通知清" })
            db.execRaw(QStringLiteral("drop trigger if exists %1 on 订单汇总").arg(QString::fromUtf8(name)));
        db.execRaw(
            QStringLiteral("create trigger 订单汇总_通知增 after insert on 订单汇总 referencing new table as 新行 "
                           "for each statement execute function verdalo_订单通知()"));
        db.execRaw(
            QStringLiteral("create trigger 订单汇总_通知改 after update on 订单汇总 referencing new table as 新行 "
                           "old table as 旧行 for each statement execute function verdalo_订单通知()"));
        db.execRaw(
            QStringLiteral("create trigger 订单汇总_通知删 after delete on 订单汇总 referencing old table as 旧行 "
                           "for each statement execute function verdalo_订单通知()"));
        db.execRaw(QStringLiteral("create trigger 订单汇总_通知清 after truncate on 订单汇总 "
                                  "for each statement execute function verdalo_订单通知()"));
        tx.commit();
        return true;
    } catch (const DbError &) {
        return false;
    }
}

std::optional<std::vector<OrderNotice>> parseOrderNotification(const QString &payload)
{
    if (payload.isEmpty())
        return std::nullopt;
    std::vector<OrderNotice> out;
    for (const QString &line : payload.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        OrderNotice n;
        n.day = QDate::fromString(tab < 0 ? line : line.left(tab), Qt::ISODate);
        if (tab >= 0)
            n.store = line.mid(tab + 1);
        out.push_back(n);
    }
    return out;
}

bool orderNotificationConcerns(const QString &payload, const QDate &day, const QString &store)
{
    const auto notices = parseOrderNotification(payload);
    if (!notices)
        return true;
    for (const OrderNotice &n : *notices) {
        // A row without a day (or with one the board cannot read) is taken as possibly its own.
        if ((!n.day.isValid() || n.day == day) && (store.isEmpty() || n.store == store))
            return true;
    }
    return false;
}

} // namespace verdalo::schema
