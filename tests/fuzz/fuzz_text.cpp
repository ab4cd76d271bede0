// Password scrambling (which must give back what it was given) and receipt wrapping.
#include "core/TextHelpers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte sets the wrap width, from -8 to 247, so zero and negative widths are tried as
    // well.
    const int width = static_cast<int>(data[0]) - 8;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    // Scrambling and then unscrambling must give back exactly the original bytes; any difference
    // stops the run.
    if (verdalo::UnscrambleText(verdalo::ScrambleText(bytes)) != bytes)
        __builtin_trap();
    (void)verdalo::UnscrambleText(bytes);
    // Invalid UTF-8 turns into replacement characters here, so the QString overloads see different
    // text from the byte overloads.
    const QString text = QString::fromUtf8(bytes);
    (void)verdalo::UnscrambleText(text);
    (void)verdalo::ScrambleText(text);
    (void)verdalo::WrapReceiptText(width, text);
    return 0;
}
