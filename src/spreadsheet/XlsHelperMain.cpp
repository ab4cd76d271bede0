// verdalo-xls FILE: writes the cells of the first sheet of an .xls workbook to standard output (XlsCellStream.h).
// The .xls library runs here, in a process of its own with limits on memory and CPU time, so whatever a crafted
// file does to it cannot reach the program's memory or take the program down.
#include "spreadsheet/XlsCellStream.h"
#include "spreadsheet/XlsFormulas.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <freexl.h>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace verdalo::xlsstream;

constexpr rlim_t kAddressSpace = 192ULL * 1024 * 1024;
constexpr rlim_t kCpuSeconds = 20;

void limit(int resource, rlim_t value)
{
    rlimit r { value, value };
    setrlimit(resource, &r);
}

std::string out;

void put32(std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put16(std::uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

bool flush()
{
    const bool ok = std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
    out.clear();
    return ok;
}

int refuse(int code, const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    // A hostile file may make the library allocate or loop; these turn that into a failed allocation or a
    // signal, which the program reports. No core files, no files written.
    limit(RLIMIT_AS, kAddressSpace);
    limit(RLIMIT_CPU, kCpuSeconds);
    limit(RLIMIT_CORE, 0);
    limit(RLIMIT_FSIZE, 0);
    if (argc != 2)
        return refuse(kUsage, "usage: verdalo-xls FILE");

    std::string file;
    {
        std::FILE *f = std::fopen(argv[1], "rb");
        if (!f)
            return refuse(kNotWorkbook, "cannot open");
        char buffer[65536];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && file.size() <= std::size_t(kMaxFileBytes))
            file.append(buffer, n);
        std::fclose(f);
        if (file.size() > std::size_t(kMaxFileBytes))
            return refuse(kTooLarge, "file too large");
    }
    // FreeXL leaves formula cells empty; their last results are read from the records themselves.
    std::vector<verdalo::xlsformulas::Result> formulas;
    verdalo::xlsformulas::Dimensions claimed;
    const bool formulasKnown = verdalo::xlsformulas::read(file, &formulas, &claimed);
    // FreeXL reserves a slot for every cell the sheet claims while it opens the file: refuse a claim past the
    // limits before it does.
    if (claimed.rows > kMaxRows || claimed.columns > kMaxColumns
        || static_cast<unsigned long long>(claimed.rows) * claimed.columns > kMaxCellSlots)
        return refuse(kTooLarge, "sheet too large");

    const void *handle = nullptr;
    const int opened = freexl_open(argv[1], &handle);
    if (opened == FREEXL_INSUFFICIENT_MEMORY)
        return refuse(kNoMemory, "out of memory");
    if (opened != FREEXL_OK)
        return refuse(kNotWorkbook, "not a workbook");
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK
        || freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) {
        freexl_close(handle);
        return refuse(kNotWorkbook, "no sheet");
    }
    if (rows > kMaxRows || columns > kMaxColumns || static_cast<unsigned long long>(rows) * columns > kMaxCellSlots) {
        freexl_close(handle);
        return refuse(kTooLarge, "sheet too large");
    }
    out.append(kMagic, kMagicLength);
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(handle, r, c, &v) != FREEXL_OK)
                continue;
            char kind = 0;
            switch (v.type) {
            case FREEXL_CELL_INT:
                out.push_back('I');
                put32(r);
                put16(c);
                put32(static_cast<std::uint32_t>(v.value.int_value));
                break;
            case FREEXL_CELL_DOUBLE: {
                out.push_back('D');
                put32(r);
                put16(c);
                std::uint64_t bits = 0;
                std::memcpy(&bits, &v.value.double_value, sizeof bits);
                put32(static_cast<std::uint32_t>(bits));
                put32(static_cast<std::uint32_t>(bits >> 32));
                break;
            }
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                kind = 'T';
                break;
            case FREEXL_CELL_DATE:
                kind = 'd';
                break;
            case FREEXL_CELL_DATETIME:
                kind = 'm';
                break;
            case FREEXL_CELL_TIME:
                kind = 'h';
                break;
            default:
                break;
            }
            if (kind && v.value.text_value) {
                const std::size_t length = std::strlen(v.value.text_value);
                out.push_back(kind);
                put32(r);
                put16(c);
                put32(static_cast<std::uint32_t>(length));
                out.append(v.value.text_value, length);
            }
            if (out.size() > 1024 * 1024 && !flush()) {
                freexl_close(handle);
                return refuse(kOutputFailed, "write failed");
            }
        }
    }
    freexl_close(handle);
    if (!formulasKnown)
        return refuse(kStructure, "formula cells unreadable");
    for (const verdalo::xlsformulas::Result &f : formulas) {
        if (f.row >= rows || f.column >= columns)
            continue; // outside the sheet FreeXL read: not part of it
        if (f.kind == verdalo::xlsformulas::Result::Number) {
            out.push_back('D');
            put32(f.row);
            put16(f.column);
            std::uint64_t bits = 0;
            std::memcpy(&bits, &f.number, sizeof bits);
            put32(static_cast<std::uint32_t>(bits));
            put32(static_cast<std::uint32_t>(bits >> 32));
            continue;
        }
        out.push_back(f.kind == verdalo::xlsformulas::Result::Unreadable ? 'X' : 'T');
        put32(f.row);
        put16(f.column);
        put32(static_cast<std::uint32_t>(f.text.size()));
        out.append(f.text);
    }
    out.push_back('E');
    if (!flush() || std::fflush(stdout) != 0)
        return refuse(kOutputFailed, "write failed");
    return kOk;
}
