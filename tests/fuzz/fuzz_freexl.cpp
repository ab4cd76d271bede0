// FreeXL in-process, reading the first sheet as verdalo-xls does. Run by hand (see CMakeLists.txt).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <freexl.h>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The path is built once per process from its id, so parallel fuzzing processes write separate
    // files, and every run in one process overwrites the same file.
    static const std::string path = "/tmp/verdalo-fuzz-freexl-" + std::to_string(getpid()) + ".xls";
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    // freexl_open reads from a path, so the input must reach disk first; closing before opening
    // flushes every byte.
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    const void *handle = nullptr;
    if (freexl_open(path.c_str(), &handle) == FREEXL_OK) {
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_select_active_worksheet(handle, 0) == FREEXL_OK
            && freexl_worksheet_dimensions(handle, &rows, &columns) == FREEXL_OK) {
            // The 100-row and 50-column caps keep runs short on inputs that claim huge dimensions;
            // each cell value is fetched and discarded.
            for (unsigned int r = 0; r < rows && r < 100; ++r) {
                for (unsigned short c = 0; c < columns && c < 50; ++c) {
                    FreeXL_CellValue v;
                    freexl_get_cell_value(handle, r, c, &v);
                }
            }
        }
    }
    if (handle)
        freexl_close(handle);
    return 0;
}
