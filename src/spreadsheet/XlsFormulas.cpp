/*
 * Reads a legacy .xls workbook's formula results straight from its compound file. CompoundFile
 * rebuilds the sector tables and directory, then gives back the "Workbook" stream. read() finds
 * the first sheet's offset in the globals, then walks that sheet's records: it takes each
 * formula's stored result and matches a pending text result to the STRING record that follows it.
 * When the stored value cannot be trusted, read() marks the result Unreadable with a reason.
 * yieldsText decides when a numeric result hides a text one.
 */
#include "spreadsheet/XlsFormulas.h"

#include <cstdint>
#include <cstring>

namespace verdalo::xlsformulas {
namespace {

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
// This caps every stream and table read here. It also marks a chain whose true length is not known
// in advance; chain() accepts such a chain when it stops short.
constexpr std::size_t kMaxStream = 256u * 1024 * 1024;

std::uint16_t u16(const std::string &d, std::size_t at)
{
    // Out-of-range reads give 0 instead of failing, so callers that need a field present check the
    // size themselves. The second test catches `at + 2` wrapping around.
    if (at + 2 > d.size() || at + 2 < at)
        return 0;
    return static_cast<std::uint16_t>(static_cast<unsigned char>(d[at]) | (static_cast<unsigned char>(d[at + 1]) << 8));
}

std::uint32_t u32(const std::string &d, std::size_t at)
{
    return static_cast<std::uint32_t>(u16(d, at)) | (static_cast<std::uint32_t>(u16(d, at + 2)) << 16);
}

// Writes a code point as UTF-8 in 1 to 4 bytes. An unpaired surrogate from unicodeText is written
// as a 3-byte sequence like any other value below 0x10000.
void appendUtf8(std::string &out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The compound file's streams: sectors chained through the FAT, small streams through the mini FAT.
class CompoundFile
{
public:
    explicit CompoundFile(const std::string &file)
        : m_file(file)
    { }

    bool open()
    {
        if (m_file.size() < 512 || std::memcmp(m_file.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0)
            return false;
        // The header's sector shift allows only 512-byte or 4096-byte sectors.
        const std::uint16_t shift = u16(m_file, 0x1E);
        if (shift != 9 && shift != 12)
            return false;
        m_sectorSize = std::size_t(1) << shift;
        // No chain can visit more sectors than the file holds, so this count bounds the DIFAT
        // walk.
        m_sectorCount = m_file.size() / m_sectorSize; // an upper bound for every chain
        // The FAT's own sectors: 109 in the header, the rest in a chain of DIFAT sectors.
        const std::uint32_t fatSectors = u32(m_file, 0x2C);
        if (fatSectors > m_sectorCount)
            return false;
        std::vector<std::uint32_t> fatIds;
        // At most 109 FAT sector ids sit in the header; the DIFAT chain holds any more.
        for (std::size_t i = 0; i < 109 && fatIds.size() < fatSectors; ++i)
            fatIds.push_back(u32(m_file, 0x4C + 4 * i));
        std::uint32_t difat = u32(m_file, 0x44);
        for (std::size_t guard = 0; fatIds.size() < fatSectors && difat < kEndOfChain; ++guard) {
            // The guard stops a DIFAT chain that loops back on itself.
            if (guard > m_sectorCount)
                return false;
            const std::size_t at = offsetOf(difat);
            if (at + m_sectorSize > m_file.size())
                return false;
            // The last 4 bytes of each DIFAT sector are not an id but the next DIFAT sector, read
            // just after the loop.
            for (std::size_t i = 0; i + 1 < m_sectorSize / 4 && fatIds.size() < fatSectors; ++i)
                fatIds.push_back(u32(m_file, at + 4 * i));
            difat = u32(m_file, at + m_sectorSize - 4);
        }
        if (fatIds.size() < fatSectors)
            return false;
        for (const std::uint32_t id : fatIds) {
            const std::size_t at = offsetOf(id);
            if (id >= kEndOfChain || at + m_sectorSize > m_file.size())
                return false;
            for (std::size_t i = 0; i < m_sectorSize / 4; ++i)
                m_fat.push_back(u32(m_file, at + 4 * i));
        }
        // The directory's length is not stored, so it is read with kMaxStream and stops at the
        // chain's end.
        if (!chain(m_fat, u32(m_file, 0x30), &m_directory, kMaxStream, false))
            return false;
        // The root entry holds the mini stream; the mini FAT maps it.
        if (m_directory.size() < 128)
            return false;
        const std::uint32_t miniFatStart = u32(m_file, 0x3C);
        if (miniFatStart < kEndOfChain) {
            std::string miniFatBytes;
            if (!chain(m_fat, miniFatStart, &miniFatBytes, kMaxStream, false))
                return false;
            for (std::size_t i = 0; i + 4 <= miniFatBytes.size(); i += 4)
                m_miniFat.push_back(u32(miniFatBytes, i));
            // The mini stream is a normal FAT chain. Small streams are then read from it in
            // 64-byte pieces through the mini FAT.
            if (!chain(m_fat, u32(m_directory, 116), &m_miniStream, u32(m_directory, 120), false))
                return false;
        }
        // Streams smaller than this value are read from the mini stream; see stream().
        m_cutoff = u32(m_file, 0x38);
        return true;
    }

    // The stream of a top-level entry named `name` (ASCII).
    bool stream(const char *name, std::string *out)
    {
        const std::size_t nameLength = std::strlen(name);
        // Each directory entry is 128 bytes: a UTF-16 name, its byte length at 64 counting the
        // terminator, and a type byte at 66 that must be 2. "Workbook" has 8 characters, so the
        // length must be 18.
        for (std::size_t at = 0; at + 128 <= m_directory.size(); at += 128) {
            if (m_directory[at + 66] != 2 || u16(m_directory, at + 64) != 2 * (nameLength + 1))
                continue;
            bool same = true;
            for (std::size_t i = 0; i < nameLength && same; ++i)
                same = u16(m_directory, at + 2 * i) == static_cast<unsigned char>(name[i]);
            if (!same)
                continue;
            const std::uint32_t start = u32(m_directory, at + 116);
            const std::uint32_t size = u32(m_directory, at + 120);
            if (size > kMaxStream)
                return false;
            if (size < m_cutoff)
                return chain(m_miniFat, start, out, size, true);
            return chain(m_fat, start, out, size, false);
        }
        return false;
    }

private:
    // Sector 0 starts one sector size into the file, because the header fills the first block.
    // With 512-byte sectors, sector 3 is at 2048.
    std::size_t offsetOf(std::uint32_t sector) const { return (std::size_t(sector) + 1) * m_sectorSize; }

    // Follows a chain from `start`, at most `size` bytes; a loop or a sector outside the file fails.
    bool chain(
        const std::vector<std::uint32_t> &table, std::uint32_t start, std::string *out, std::size_t size, bool mini)
    {
        out->clear();
        const std::size_t unit = mini ? 64 : m_sectorSize;
        const std::string &source = mini ? m_miniStream : m_file;
        std::uint32_t sector = start;
        for (std::size_t steps = 0; sector < kEndOfChain && out->size() < size; ++steps) {
            // A chain that runs more steps than the table has entries must loop, so it fails. A
            // sector past the table also fails.
            if (steps > table.size() || sector >= table.size())
                return false;
            // Mini sectors are offsets into the mini stream with no header to skip.
            const std::size_t at = mini ? std::size_t(sector) * unit : offsetOf(sector);
            if (at + unit > source.size())
                return false;
            // The last piece is cut so that `out` never holds more than `size` bytes.
            out->append(source, at, std::min(unit, size - out->size()));
            sector = table[sector];
        }
        // A chain that ends before `size` only passes when the size was unknown, that is,
        // kMaxStream.
        return out->size() >= size || size == kMaxStream;
    }

    const std::string &m_file;
    std::size_t m_sectorSize = 512;
    std::size_t m_sectorCount = 0;
    std::uint32_t m_cutoff = 4096;
    std::vector<std::uint32_t> m_fat;
    std::vector<std::uint32_t> m_miniFat;
    std::string m_directory;
    std::string m_miniStream;
};

// An XLUnicodeString body: flags, then Latin-1 or UTF-16LE characters.
bool unicodeText(const std::string &record, std::size_t at, std::size_t count, std::string *out)
{
    if (at >= record.size())
        return false;
    // Bit 0 of the flags byte chooses 2-byte UTF-16LE characters over 1-byte Latin-1 ones. `count`
    // counts characters, not bytes.
    const bool wide = record[at] & 1;
    ++at;
    const std::size_t bytes = wide ? 2 * count : count;
    if (at + bytes > record.size())
        return false;
    out->clear();
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t cp = wide ? u16(record, at + 2 * i) : static_cast<unsigned char>(record[at + i]);
        // A high surrogate followed by a low one becomes one code point. For 0xD83D then 0xDE00:
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate is kept as it is.
        if (wide && cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count) {
            const std::uint32_t low = u16(record, at + 2 * (i + 1));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        appendUtf8(*out, cp);
    }
    return true;
}

// Whether a formula's parsed tokens (RPN) end in an operation that yields text. LibreOffice, for one, saves such a
// formula with a numeric 0 as its result and no text: that 0 must not pass for the cell's value. Unknown tokens
// answer "no", and the stored result stands.
bool yieldsText(const std::string &tokens)
{
    static const std::uint16_t textFunctions[]
        = { 13, 14, 30, 31, 48, 111, 112, 113, 114, 115, 116, 118, 119, 120, 130, 162, 336 };
    const auto isTextFunction = [](std::uint16_t id) {
        for (const std::uint16_t f : textFunctions) {
            if (f == id)
                return true;
        }
        return false;
    };
    // `text` follows the type of the value the last token left. Every sized token that is not
    // handled specially resets it to false.
    bool text = false;
    std::size_t at = 0;
    while (at < tokens.size()) {
        const unsigned ptg = static_cast<unsigned char>(tokens[at++]);
        // Token ids from 0x20 upward have class variants that differ in bits 5 and 6. Folding them
        // makes 0x41 and 0x61 both 0x21, so one case covers each variant.
        const unsigned base = ptg >= 0x20 ? (ptg & 0x1F) | 0x20 : ptg;
        std::size_t size = 0;
        switch (base) {
        case 0x01:
        case 0x02:
            size = 4;
            break;
        case 0x08:
            text = true;
            continue; // &
        case 0x15:
            continue; // parentheses keep the type
        case 0x17: { // a text constant
            if (at + 2 > tokens.size())
                return false;
            const std::size_t count = static_cast<unsigned char>(tokens[at]);
            // The constant's header is a character count and a flags byte whose bit 0 doubles the
            // bytes per character.
            size = 2 + ((tokens[at + 1] & 1) ? 2 * count : count);
            text = true;
            at += size;
            continue;
        }
        case 0x19: { // attributes: keep the type; a CHOOSE jump table is longer
            if (at + 3 > tokens.size())
                return false;
            const unsigned flags = static_cast<unsigned char>(tokens[at]);
            // Three bytes follow normally. With flag 0x04 there is also a table of count + 1
            // two-byte offsets, so a count of 2 adds 6 bytes.
            size = 3 + ((flags & 0x04) ? 2 * (std::size_t(u16(tokens, at + 1)) + 1) : 0);
            at += size;
            continue;
        }
        case 0x1C:
        case 0x1D:
            size = 1;
            break;
        case 0x1E:
            size = 2;
            break;
        case 0x1F:
            size = 8;
            break;
        case 0x20:
            size = 7;
            break;
        case 0x21: {
            if (at + 2 > tokens.size())
                return false;
            // This is a function with a fixed number of arguments: the 16-bit function id follows
            // at once.
            text = isTextFunction(u16(tokens, at));
            at += 2;
            continue;
        }
        case 0x22: {
            if (at + 3 > tokens.size())
                return false;
            // This is a variable-argument function: an argument-count byte comes first. The top
            // bit of the id is masked off before the lookup.
            text = isTextFunction(u16(tokens, at + 1) & 0x7FFF);
            at += 3;
            continue;
        }
        case 0x23:
        case 0x24:
        case 0x2A:
        case 0x2C:
            size = 4;
            break;
        case 0x25:
        case 0x2B:
        case 0x2D:
            size = 8;
            break;
        case 0x26:
        case 0x27:
        case 0x28:
        case 0x39:
        case 0x3A:
        case 0x3C:
            size = 6;
            break;
        case 0x29:
            size = 2;
            break;
        case 0x3B:
        case 0x3D:
            size = 10;
            break;
        default:
            // These operators take operands and give a non-text result, without bytes of their
            // own.
            if (base >= 0x03 && base <= 0x16) {
                text = false; // arithmetic, comparison and the like
                continue;
            }
            return false; // a token this walk does not know
        }
        text = false;
        at += size;
    }
    return text;
}

} // namespace

bool read(const std::string &file, std::vector<Result> *out, Dimensions *dimensions)
{
    out->clear();
    CompoundFile cf(file);
    std::string book;
    if (!cf.open() || !cf.stream("Workbook", &book))
        return false;
    // The globals name the sheets; the first one's records start where its BOUNDSHEET says.
    std::size_t at = 0;
    std::size_t sheetAt = 0;
    bool found = false;
    while (at + 4 <= book.size()) {
        // Records are a 16-bit type and 16-bit length followed by the body. The loop only steps
        // over bodies here, so a length past the end just ends the loop.
        const std::uint16_t type = u16(book, at);
        const std::uint16_t length = u16(book, at + 2);
        if (type == 0x0085 && !found) {
            // Only the first sheet entry counts. Its first 4 body bytes are the offset of the
            // sheet's records within the stream.
            sheetAt = u32(book, at + 4);
            found = true;
        }
        at += 4 + std::size_t(length);
        if (type == 0x000A) // EOF of the globals
            break;
    }
    if (!found)
        return true; // no sheet, no formulas
    if (sheetAt >= book.size())
        return false;
    constexpr std::size_t kNone = SIZE_MAX;
    std::size_t pendingText = kNone; // the formula whose text the next STRING record holds
    for (at = sheetAt; at + 4 <= book.size();) {
        const std::uint16_t type = u16(book, at);
        const std::uint16_t length = u16(book, at + 2);
        // Inside the sheet, a record longer than the stream that is left fails the whole read
        // instead of being cut.
        if (at + 4 + length > book.size())
            return false;
        const std::string record = book.substr(at + 4, length);
        at += 4 + std::size_t(length);
        if (type == 0x000A)
            break;
        // When asked, the sheet's claimed row and column counts are passed out. Records shorter
        // than 12 bytes are ignored.
        if (type == 0x0200 && dimensions && record.size() >= 12) { // DIMENSIONS
            dimensions->rows = u32(record, 4);
            dimensions->columns = u16(record, 10);
            continue;
        }
        if (type == 0x0207 && pendingText != kNone) { // STRING: the text the formula just before produced
            Result &r = (*out)[pendingText];
            const std::size_t count = u16(record, 0);
            // `count` reads as 0 when the record is too short, but the size check still marks such
            // a result unreadable.
            if (record.size() < 3 || !unicodeText(record, 2, count, &r.text)) {
                r.kind = Result::Unreadable;
                r.text = "formula text cut short";
            }
            pendingText = kNone;
            continue;
        }
        // Only records of type 0x0006 with at least a 22-byte body become results. The token
        // length is at 20 and the tokens start at 22.
        if (type != 0x0006 || record.size() < 22)
            continue;
        Result r;
        r.row = u16(record, 0);
        r.column = u16(record, 2);
        // When bytes 12 and 13 are 0xFFFF, the 8-byte result is not a number: byte 6 gives its
        // kind and, for a boolean, byte 8 its value.
        if (u16(record, 12) == 0xFFFF) {
            switch (static_cast<unsigned char>(record[6])) {
            case 0:
                r.kind = Result::Text;
                break;
            case 1:
                r.kind = Result::Boolean;
                r.text = record[8] ? "TRUE" : "FALSE";
                break;
            case 3:
                // Kind 3 also gives a Text result, but its text stays empty and no STRING record
                // is waited for; see textFollows below.
                r.kind = Result::Text;
                break;
            default:
                r.kind = Result::Unreadable;
                r.text = "formula error";
                break;
            }
        } else {
            std::uint64_t bits = u32(record, 6) | (std::uint64_t(u32(record, 10)) << 32);
            std::memcpy(&r.number, &bits, sizeof bits);
            const std::size_t tokenLength = u16(record, 20);
            // substr cuts a token length that runs past the record to what is there.
            if (yieldsText(record.substr(22, tokenLength))) {
                r.kind = Result::Unreadable;
                r.text = "formula text missing";
            }
        }
        // This caps the result count so that a crafted sheet cannot grow `out` without bound.
        if (out->size() >= 4'000'000)
            return false;
        // A new formula arriving while an earlier one still waits for its STRING record means that
        // text never came.
        if (pendingText != kNone) {
            (*out)[pendingText].kind = Result::Unreadable;
            (*out)[pendingText].text = "formula text missing";
        }
        // Only kind 0 waits for a STRING record. That record must come before the next formula to
        // be matched.
        const bool textFollows = r.kind == Result::Text && static_cast<unsigned char>(record[6]) == 0;
        out->push_back(r);
        pendingText = textFollows ? out->size() - 1 : kNone;
    }
    // A formula that promised text without the record carrying it cannot be vouched for.
    if (pendingText != kNone) {
        (*out)[pendingText].kind = Result::Unreadable;
        (*out)[pendingText].text = "formula text missing";
    }
    return true;
}

} // namespace verdalo::xlsformulas
