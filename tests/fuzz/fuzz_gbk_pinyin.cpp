// GBK decoding and encoding, and the pinyin initials over any bytes.
#include "catalogue/PinyinInitials.h"
#include "core/Gbk.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const qint32 options = data[0] & 0x7;
    const int maxLength = static_cast<int>(data[0] >> 3) - 2;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    const QString text = verdalo::gbk::decode(bytes);
    const QByteArray again = verdalo::gbk::encode(text);
    (void)verdalo::gbk::isValidUtf8(bytes);
    (void)verdalo::PinyinInitials(bytes, options, maxLength);
    (void)verdalo::itemInitials(QString::fromUtf8(bytes));
    const std::string terminated(bytes.constData(), strnlen(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (char *c = verdalo::PinyinInitialsBuffer(terminated.c_str(), options, maxLength))
        std::free(c);
    // Whatever GBK text decodes to encodes back to text that decodes the same.
    if (verdalo::gbk::decode(again) != verdalo::gbk::decode(verdalo::gbk::encode(verdalo::gbk::decode(again))))
        __builtin_trap();
    return 0;
}
