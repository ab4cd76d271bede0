/*
 * Converts text between UTF-8 and GBK through iconv, and tells whether bytes are well-formed
 * UTF-8. Both directions go through one conversion that puts '?' in place of each sequence it
 * cannot convert and carries on, so one bad character costs one mark instead of the whole text.
 * charWidth counts ASCII as one column and every other code point as two.
 */
#include "core/Gbk.h"

#include <cerrno>
#include <iconv.h>
#include <vector>

namespace verdalo::gbk {
namespace {

// One conversion through iconv; an unconvertible input sequence is replaced by '?' and skipped.
QByteArray convert(const char *to, const char *from, const QByteArray &in, int skipOnError)
{
    if (in.isEmpty())
        return {};
    iconv_t cd = iconv_open(to, from);
    // When iconv cannot open the pair, the input comes back unchanged.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return in;
    // A GBK pair becomes at most three UTF-8 bytes and UTF-8 never grows into GBK, so four bytes
    // per input byte leave room.
    std::vector<char> out(static_cast<size_t>(in.size()) * 4 + 16);
    char *inPtr = const_cast<char *>(in.constData());
    size_t inLeft = static_cast<size_t>(in.size());
    char *outPtr = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno == EILSEQ || errno == EINVAL) {
            // Skip the offending input sequence: one UTF-8 character, or one GBK byte.
            size_t skip = 1;
            // The input is UTF-8: its lead byte gives the length, e.g. 0xE4 skips three bytes,
            // clamped so a cut-off tail skips only what remains. GBK input skips one byte.
            if (skipOnError == 0) {
                const auto lead = static_cast<unsigned char>(*inPtr);
                skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
                skip = std::min(skip, inLeft);
            }
            inPtr += skip;
            inLeft -= skip;
            if (outLeft > 0) {
                *outPtr++ = '?';
                --outLeft;
            }
        } else {
            // Any other error, a full output buffer among them, ends the loop with what was
            // written so far.
            break;
        }
    }
    iconv_close(cd);
    return QByteArray(out.data(), static_cast<qsizetype>(out.size() - outLeft));
}

} // namespace

QByteArray encode(const QString &text)
{
    return convert("GBK", "UTF-8", text.toUtf8(), 0);
}

QString decode(const QByteArray &bytes)
{
    return QString::fromUtf8(convert("UTF-8", "GBK", bytes, 1));
}

int charWidth(char32_t codePoint)
{
    return codePoint < 0x80 ? 1 : 2;
}

bool isValidUtf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = p[i];
        int follow = 0;
        if (c < 0x80)
            follow = 0;
        else if ((c & 0xE0) == 0xC0 && c >= 0xC2)
            follow = 1;
        else if ((c & 0xF0) == 0xE0)
            follow = 2;
        else if ((c & 0xF8) == 0xF0 && c <= 0xF4)
            follow = 3;
        else
            return false;
        for (int k = 1; k <= follow; ++k) {
            // A sequence cut off by the end fails, so truncated text is read as GBK.
            if (i + k >= n || (p[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += follow + 1;
    }
    return true;
}

} // namespace verdalo::gbk
