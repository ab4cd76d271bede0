#pragma once

// The stream verdalo-xls writes to its standard output for the first sheet of an .xls workbook, read back by the
// program. Little-endian throughout:
//   "VXLS" 0x01                                       once, first
//   'I' row:u32 column:u16 value:i32                  a whole number
//   'D' row:u32 column:u16 value:f64                  a number
//   'T'|'d'|'m'|'h' row:u32 column:u16 length:u32 utf8[length]
//                                                     text, date, date and time, time of day
//   'X' row:u32 column:u16 length:u32 utf8[length]    a cell that cannot be read, and why
//   'E'                                               the end: a stream without it was cut short
// Exit status of the helper when it refuses a file, each with one line on standard error.
namespace verdalo::xlsstream {

constexpr char kMagic[] = "VXLS\x01";
constexpr int kMagicLength = 5;

enum ExitCode {
    kOk = 0,
    kUsage = 1,
    kNotWorkbook = 2, // not an .xls FreeXL reads (damaged, encrypted, another format)
    kTooLarge = 3, // the sheet claims more rows, columns or cells than the limits
    kNoMemory = 4, // the memory limit stopped it
    kOutputFailed = 5,
    kStructure = 6, // FreeXL opened it, but its formula cells could not be found: refused rather than left empty
};

// What the helper itself allows: the format's own limits, and the cell slots FreeXL reserves for a sheet.
constexpr unsigned kMaxRows = 65536;
constexpr unsigned kMaxColumns = 256;
constexpr unsigned long long kMaxCellSlots = 4'000'000;
constexpr long kMaxFileBytes = 64L * 1024 * 1024;

} // namespace verdalo::xlsstream
