// The helper's own walk of an .xls compound file and its records, for the formula results.
#include "spreadsheet/XlsFormulas.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::vector<verdalo::xlsformulas::Result> results;
    verdalo::xlsformulas::read(std::string(reinterpret_cast<const char *>(data), size), &results);
    return 0;
}
