/*
 * Reads and writes the settings a login needs: the per-key values of the workstation's cysz.ini,
 * the single 店名 row of the main database, and the SIP account and refresh period rows of the local
 * database. loadSettings fills a Settings from the 店名 row first and then from cysz.ini.
 * saveSettingsWindow writes the 店名 row and the ini keys as one unit, committing the row only after
 * the file was saved. Each single-row table is kept to one row inside a Transaction, either by
 * update-then-insert or by delete-then-insert.
 */
#include "settings/WorkstationSettings.h"

#include "core/IniFile.h"
#include "core/TextHelpers.h"
#include "data/Schema.h"
#include "sms/SmsService.h"

namespace verdalo {
namespace cysz {
namespace {
// Every setting lives in its own section under this one key, so a section name alone identifies a
// setting.
const QString kKey = QStringLiteral("类型");
}

// Built once on the first call. Keys are loaded in this list's order, and builtIn is used whenever
// the file has no entry for a section.
const QList<Key> &keys()
{
    static const QList<Key> all = {
        { QStringLiteral("开单后打印"), QStringLiteral("打印预览") },
        { QStringLiteral("图标显示"), QStringLiteral("大图标") },
        { QStringLiteral("开启钱箱"), QStringLiteral("否") },
        { QStringLiteral("钱箱端口"), QStringLiteral("LPT1") },
        { QStringLiteral("默认自定义打印报表样式"), QStringLiteral("样式一") },
        { QStringLiteral("默认自定义堂食打印报表样式"), QStringLiteral("样式一") },
        { QStringLiteral("后厨打印机"), QString() },
        { QStringLiteral("B小票是否打印"), QStringLiteral("否") },
        { QStringLiteral("C小票是否打印"), QStringLiteral("否") },
        { QStringLiteral("B小票打印机"), QString() },
        { QStringLiteral("C小票打印机"), QString() },
        { QStringLiteral("营业延长时间"), QStringLiteral("0") },
        { QStringLiteral("计算精度"), QStringLiteral("角分") },
        { QStringLiteral("默认送餐分钟"), QStringLiteral("30") },
        { QStringLiteral("负库存开单提示"), QStringLiteral("是") },
        { QStringLiteral("库存显示"), QStringLiteral("统一") },
        { QStringLiteral("未订货提醒天数"), QStringLiteral("30") },
        // The daily backup at the first exit of a business day: its folder (inside the data folder unless
        // absolute) and how many of them are kept.
        { QStringLiteral("自动备份文件夹"), QStringLiteral("备份") },
        { QStringLiteral("自动备份份数"), QStringLiteral("14") },
        // The SMS gateway: scheme, host and port (and a path, if the provider has one).
        { QStringLiteral("短信网关地址"), smsgateway::kDefaultAddress },
        // Receipt and kitchen printers spoken to directly (ESC/POS) instead of through the system's printers.
        { QStringLiteral("小票打印机种类"), QStringLiteral("系统打印机") },
        { QStringLiteral("小票打印机地址"), QString() },
        { QStringLiteral("小票打印机波特率"), QStringLiteral("9600") },
        { QStringLiteral("小票打印机纸宽"), QStringLiteral("58") },
        { QStringLiteral("小票打印机查询状态"), QStringLiteral("否") },
        { QStringLiteral("后厨打印机种类"), QStringLiteral("系统打印机") },
        { QStringLiteral("后厨打印机地址"), QString() },
        { QStringLiteral("后厨打印机波特率"), QStringLiteral("9600") },
        { QStringLiteral("后厨打印机纸宽"), QStringLiteral("58") },
        { QStringLiteral("后厨打印机查询状态"), QStringLiteral("否") },
        { QStringLiteral("钱箱接在打印机上"), QStringLiteral("否") },
        { QStringLiteral("公司简称"), vendor::kShortName },
        { QStringLiteral("QQ"), vendor::kQq },
        { QStringLiteral("EMAIL"), vendor::kEmail },
        { QStringLiteral("网站"), vendor::kWebsite },
        { QStringLiteral("电话"), vendor::kPhone },
        { QStringLiteral("公司全称"), vendor::kFullName },
    };
    return all;
}

bool load(const QString &path, Settings &settings, QString *error)
{
    IniFile ini(path);
    const bool ok = ini.load();
    if (!ok && error)
        *error = ini.errorString();
    // The loop runs even when load failed, so settings.values receives an entry for every key in
    // keys(). Only an absent key (IniFile::kMissing) falls back to builtIn; an empty value stays
    // empty.
    for (const Key &k : keys()) {
        const QString v = ini.value(k.section, kKey);
        settings.values.insert(k.section, v == IniFile::kMissing ? k.builtIn : v);
    }
    // The rounding starts as "角分" at each login and takes the setting's value.
    settings.rounding = settings.values.value(QStringLiteral("计算精度"));
    // The return value reports only whether the file could be read; the caller still gets a full
    // set of values.
    return ok;
}

bool write(const QString &path, const QList<QPair<QString, QString>> &values, QString *error)
{
    IniFile ini(path);
    // The file is loaded before any value is set, so sections not listed in values survive the
    // save. Unlike cysz::load, a load failure here aborts without writing.
    if (!ini.load()) {
        if (error)
            *error = ini.errorString();
        return false;
    }
    for (const auto &[section, value] : values)
        ini.setValue(section, kKey, value);
    if (!ini.save()) {
        if (error)
            *error = ini.errorString();
        return false;
    }
    return true;
}

} // namespace cysz

ShopSettings ShopSettings::load(Db &main)
{
    ShopSettings s;
    // Only the first row is read. With no row at all, the struct keeps its member defaults.
    const auto r = main.first(QStringLiteral("select * from 店名"));
    if (!r)
        return s;
    s.name = r->text(QStringLiteral("店名"));
    s.phone = r->text(QStringLiteral("电话"));
    s.website = r->text(QStringLiteral("网址"));
    s.courtesyLine = r->text(QStringLiteral("服务用语"));
    s.printStyle = r->text(QStringLiteral("打印样式"));
    s.dineInPrintStyle = r->text(QStringLiteral("堂食打印样式"));
    s.printLogo = r->toBool(QStringLiteral("打印图片"));
    s.leftMargin = r->toInt(QStringLiteral("左边距"));
    s.rightMargin = r->toInt(QStringLiteral("右边距"));
    s.topMargin = r->toInt(QStringLiteral("上边距"));
    s.commissionMode = r->text(QStringLiteral("提成设置"));
    s.commissionPerOrder = r->money(QStringLiteral("次提成金额"));
    return s;
}

void ShopSettings::save(Db &main) const
{
    const Params p { { QStringLiteral("店名"), name }, { QStringLiteral("电话"), phone },
        { QStringLiteral("网址"), website }, { QStringLiteral("服务用语"), courtesyLine },
        { QStringLiteral("打印样式"), printStyle }, { QStringLiteral("堂食打印样式"), dineInPrintStyle },
        { QStringLiteral("打印图片"), printLogo }, { QStringLiteral("左边距"), leftMargin },
        { QStringLiteral("右边距"), rightMargin }, { QStringLiteral("上边距"), topMargin },
        { QStringLiteral("提成设置"), commissionMode },
        { QStringLiteral("次提成金额"), commissionPerOrder.toVariant() } };
    Transaction tx(main);
    const int changed
        = main.exec(QStringLiteral("update 店名 set 店名=:店名, 电话=:电话, 网址=:网址, 服务用语=:服务用语, "
                                   "打印样式=:打印样式, 堂食打印样式=:堂食打印样式, 打印图片=:打印图片, "
                                   "左边距=:左边距, 右边距=:右边距, 上边距=:上边距, 提成设置=:提成设置, "
                                   "次提成金额=:次提成金额"),
            p);
    // Zero updated rows means the table is empty, so the same parameters insert the single row.
    // Otherwise the update, having no where clause, has already changed every existing row.
    if (changed == 0) {
        main.exec(
            QStringLiteral("insert into 店名 (店名, 电话, 网址, 服务用语, 打印样式, 堂食打印样式, 打印图片, 左边距, "
                           "右边距, 上边距, 提成设置, 次提成金额) values (:店名, :电话, :网址, :服务用语, :打印样式, "
                           ":堂食打印样式, :打印图片, :左边距, :右边距, :上边距, :提成设置, :次提成金额)"),
            p);
    }
    tx.commit();
}

SipAccount readSipAccount(Db &local)
{
    SipAccount a;
    const auto r = local.first(QStringLiteral("select * from 网络电话设置"));
    if (!r)
        return a;
    a.host = r->text(QStringLiteral("服务器"));
    // Port and line count are stored as text and parsed with QString::toInt, so a non-numeric
    // value reads as 0.
    a.port = r->text(QStringLiteral("端口")).toInt();
    a.transport = r->text(QStringLiteral("传输"));
    a.user = r->text(QStringLiteral("用户名"));
    a.authUser = r->text(QStringLiteral("认证用户"));
    // The password is unscrambled on read, matching the ScrambleText call in writeSipAccount.
    a.password = UnscrambleText(r->text(QStringLiteral("密码")));
    a.lines = r->text(QStringLiteral("线路数")).toInt();
    return a;
}

void writeSipAccount(Db &local, const SipAccount &a)
{
    Transaction tx(local);
    // Deleting before inserting keeps the table to exactly one row, and both statements run in the
    // one transaction.
    local.exec(QStringLiteral("delete from 网络电话设置"));
    local.exec(QStringLiteral("insert into 网络电话设置 (服务器,端口,传输,用户名,认证用户,密码,线路数) "
                              "values (:服务器,:端口,:传输,:用户名,:认证用户,:密码,:线路数)"),
        { { QStringLiteral("服务器"), a.host.trimmed() }, { QStringLiteral("端口"), a.port },
            { QStringLiteral("传输"), a.transport }, { QStringLiteral("用户名"), a.user.trimmed() },
            { QStringLiteral("认证用户"), a.authUser.trimmed() }, { QStringLiteral("密码"), ScrambleText(a.password) },
            { QStringLiteral("线路数"), a.lines } });
    tx.commit();
}

int readRefreshSeconds(Db &local)
{
    const auto r = local.first(QStringLiteral("select * from 刷新频率"));
    // A missing row reads as 0.
    return r ? r->toInt(QStringLiteral("刷新频率")) : 0;
}

void writeRefreshSeconds(Db &local, int seconds)
{
    Transaction tx(local);
    // Update-then-insert, as in ShopSettings::save: the insert runs only when the update touched
    // no row.
    if (local.exec(
            QStringLiteral("update 刷新频率 set 刷新频率=:刷新频率"), { { QStringLiteral("刷新频率"), seconds } })
        == 0)
        local.exec(QStringLiteral("insert into 刷新频率 (刷新频率) values (:刷新频率)"),
            { { QStringLiteral("刷新频率"), seconds } });
    tx.commit();
}

QString saveSettingsWindow(
    Db &main, const ShopSettings &shop, const QString &cyszPath, const QList<QPair<QString, QString>> &values)
{
    // Field lengths are checked against the 店名 columns before anything is written, so an overlong
    // name, phone or website returns a message with nothing changed.
    const QString tooLong = schema::tooLong(QStringLiteral("店名"),
        { { QStringLiteral("店名"), QStringLiteral("店名"), shop.name },
            { QStringLiteral("电话"), QStringLiteral("电话"), shop.phone },
            { QStringLiteral("网址"), QStringLiteral("网址"), shop.website } });
    if (!tooLong.isEmpty())
        return tooLong;
    try {
        Transaction tx(main);
        shop.save(main);
        QString error;
        // The ini file is written after the row update but before the commit. Returning here
        // leaves tx uncommitted, which keeps the row unchanged when the file write fails.
        if (!cysz::write(cyszPath, values, &error))
            return QStringLiteral("无法保存设置文件 cysz.ini：%1").arg(error);
        tx.commit();
    } catch (const DbError &e) {
        // Database errors from the update or the commit become the returned message instead of
        // propagating.
        return e.message();
    }
    return {};
}

void loadSettings(Db &main, const QString &cyszPath, Settings &settings, QString *iniError)
{
    // Only the commission fields are taken from the 店名 row. Everything else in Settings comes from
    // cysz.ini, whose read error goes to iniError.
    const ShopSettings shop = ShopSettings::load(main);
    settings.commissionMode = shop.commissionMode;
    settings.commissionPerOrder = shop.commissionPerOrder;
    cysz::load(cyszPath, settings, iniError);
}

} // namespace verdalo
