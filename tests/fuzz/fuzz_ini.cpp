// The INI reader over any bytes (GBK or UTF-8, any line ends), and a value written back.
#include "core/IniFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    verdalo::IniFile ini;
    ini.loadBytes(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    (void)ini.value(QStringLiteral("数据库"), QStringLiteral("服务器"));
    ini.setValue(QStringLiteral("数据库"), QStringLiteral("服务器"), QStringLiteral("127.0.0.1"));
    if (ini.value(QStringLiteral("数据库"), QStringLiteral("服务器")) != QStringLiteral("127.0.0.1"))
        __builtin_trap();
    return 0;
}
