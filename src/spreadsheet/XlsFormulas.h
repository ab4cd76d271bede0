#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace verdalo::xlsformulas {

// The last computed value of a formula cell of an .xls workbook's first sheet, which FreeXL does not read.
struct Result
{
    enum Kind { Number, Text, Boolean, Unreadable } kind = Number;
    std::uint32_t row = 0;
    std::uint16_t column = 0;
    double number = 0;
    std::string text; // UTF-8; for Unreadable, why
};

// What the first sheet's DIMENSIONS record claims: one past its last row and column.
struct Dimensions
{
    std::uint32_t rows = 0;
    std::uint32_t columns = 0;
};

// Walks the compound file and the BIFF8 records of `file` (the whole .xls). False when the file's structure cannot
// be followed: the caller then cannot vouch for the formula cells and must refuse the file.
bool read(const std::string &file, std::vector<Result> *out, Dimensions *dimensions = nullptr);

} // namespace verdalo::xlsformulas
