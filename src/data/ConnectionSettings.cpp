/*
 * Reads and writes the workstation's connection settings in kf.ini, each setting a section with
 * the key "值", and turns them into the PostgreSQL connection settings. The password is unscrambled
 * on read and scrambled on write. write() loads the existing file first and changes only these
 * keys before saving.
 */
#include "data/ConnectionSettings.h"

#include "core/IniFile.h"
#include "core/TextHelpers.h"

namespace verdalo {
namespace {
const QString kKey = QStringLiteral("值");
const QString kRunMode = QStringLiteral("运行模式");
const QString kServer = QStringLiteral("服务器");
const QString kUser = QStringLiteral("用户名");
const QString kPassword = QStringLiteral("密码");
const QString kDatabase = QStringLiteral("数据库名");
const QString kSslMode = QStringLiteral("加密方式");
const QString kCaFile = QStringLiteral("CA证书文件");

// A missing key and a blank one both give an empty string, and spaces around a value are dropped.
QString orEmpty(const std::optional<QString> &v)
{
    return v ? v->trimmed() : QString();
}
} // namespace

PgSettings ConnectionSettings::pgSettings() const
{
    PgSettings s;
    s.setServer(server);
    s.user = user;
    s.password = password;
    s.database = database;
    s.sslMode = sslMode;
    s.sslRootCert = caFile;
    return s;
}

bool ConnectionSettings::read(const QString &path, ConnectionSettings *out, QString *error)
{
    IniFile ini(path);
    if (!ini.load()) {
        if (error)
            *error = ini.errorString();
        return false;
    }
    ConnectionSettings s;
    s.runMode = ini.value(kRunMode, kKey);
    // An empty run mode falls back to "单机版", so only an explicit "网络版" selects the server.
    if (s.runMode.isEmpty())
        s.runMode = kStandaloneMode;
    s.server = ini.value(kServer, kKey);
    s.user = ini.value(kUser, kKey);
    s.password = UnscrambleText(ini.value(kPassword, kKey));
    s.database = ini.value(kDatabase, kKey);
    s.sslMode = orEmpty(ini.find(kSslMode, kKey));
    s.caFile = orEmpty(ini.find(kCaFile, kKey));
    *out = s;
    return true;
}

bool ConnectionSettings::write(const QString &path, const ConnectionSettings &s, QString *error)
{
    IniFile ini(path);
    // Loading first keeps every other section of the file; a file that cannot be loaded is left
    // untouched.
    if (!ini.load()) {
        if (error)
            *error = ini.errorString();
        return false;
    }
    ini.setValue(kRunMode, kKey, s.runMode);
    ini.setValue(kServer, kKey, s.server);
    ini.setValue(kUser, kKey, s.user);
    ini.setValue(kPassword, kKey, ScrambleText(s.password));
    ini.setValue(kDatabase, kKey, s.database);
    // An empty mode is written only to blank out a key the file already has, so a file without
    // that key stays without it.
    if (!s.sslMode.isEmpty() || ini.find(kSslMode, kKey))
        ini.setValue(kSslMode, kKey, s.sslMode);
    if (!s.caFile.isEmpty() || ini.find(kCaFile, kKey))
        ini.setValue(kCaFile, kKey, s.caFile);
    ini.setOwnerOnly(true);
    if (!ini.save()) {
        if (error)
            *error = ini.errorString();
        return false;
    }
    return true;
}

} // namespace verdalo
