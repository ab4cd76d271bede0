/*
 * Checks how IniFile loads and saves. A missing file loads as empty and gives the text "default"
 * for absent keys. A GBK file is detected and rewritten in GBK, with its comment, order and CRLF
 * line ends kept. A new file is written as UTF-8 with LF line ends, and loading fails with an
 * error text when the path is not a readable file.
 */
#include "core/IniFile.h"

#include "core/Gbk.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace verdalo;
using verdalo::test::readFile;
using verdalo::test::writeFile;

TEST(IniFile, MissingFileAndKeysReadAsDefault)
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("none.ini")));
    // A missing file is not an error: load succeeds and existed reports false.
    ASSERT_TRUE(ini.load());
    EXPECT_FALSE(ini.existed());
    // An absent key gives the text "default", not an empty string.
    EXPECT_EQ(ini.value(QStringLiteral("运行模式"), QStringLiteral("值")), QStringLiteral("default"));
}

TEST(IniFile, ReadsGbkAndKeepsItWhenRewriting)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kf.ini"));
    // CRLF line ends, a comment line, a section with no keys and a key with an empty value.
    const QString text
        = QStringLiteral("; 数据库设置\r\n[运行模式]\r\n值=网络版\r\n[开单后打印]\r\n[后厨打印机]\r\n类型=\r\n");
    writeFile(path, gbk::encode(text));

    IniFile ini(path);
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.encoding(), IniFile::Encoding::Gbk);
    EXPECT_EQ(ini.value(QStringLiteral("运行模式"), QStringLiteral("值")), QStringLiteral("网络版"));
    // A section without the key reads as default; an existing empty value stays empty.
    EXPECT_EQ(ini.value(QStringLiteral("开单后打印"), QStringLiteral("类型")), QStringLiteral("default"));
    // A key present with an empty value gives an empty string, unlike the absent key above.
    EXPECT_EQ(ini.value(QStringLiteral("后厨打印机"), QStringLiteral("类型")), QString());

    ini.setValue(QStringLiteral("运行模式"), QStringLiteral("值"), QStringLiteral("单机版"));
    ini.setValue(QStringLiteral("开单后打印"), QStringLiteral("类型"), QStringLiteral("直接打印"));
    // This section is not in the file yet.
    ini.setValue(QStringLiteral("数据库名"), QStringLiteral("值"), QStringLiteral("外卖"));
    ASSERT_TRUE(ini.save());

    const QByteArray bytes = readFile(path);
    EXPECT_FALSE(gbk::isValidUtf8(bytes)) << "the file must stay GBK";
    const QString back = gbk::decode(bytes);
    // Changed values are replaced in place, and the missing key goes right after its section
    // header. The new section is appended at the end, and the comment and CRLF endings stay.
    EXPECT_EQ(back,
        QStringLiteral("; 数据库设置\r\n[运行模式]\r\n值=单机版\r\n[开单后打印]\r\n类型=直接打印\r\n[后厨打印机]\r\n"
                       "类型=\r\n[数据库名]\r\n值=外卖\r\n"));
}

TEST(IniFile, NewFileIsUtf8AndUnreadableFileIsAnError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cysz.ini"));
    IniFile ini(path);
    ASSERT_TRUE(ini.load());
    ini.setValue(QStringLiteral("计算精度"), QStringLiteral("类型"), QStringLiteral("角"));
    ASSERT_TRUE(ini.save());
    // With no file to copy from, the output is UTF-8 with bare LF line ends.
    EXPECT_EQ(readFile(path), QStringLiteral("[计算精度]\n类型=角\n").toUtf8());

    IniFile folder(dir.path());
    // A folder path cannot be loaded, so load returns false and leaves a reason in errorString.
    EXPECT_FALSE(folder.load());
    EXPECT_FALSE(folder.errorString().isEmpty());
}
