// A whole .xlsx workbook as the program reads it.
#include "spreadsheet/Spreadsheet.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    verdalo::SheetData sheet;
    QString error;
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (verdalo::readXlsxData(bytes, QStringLiteral("fuzz.xlsx"), &sheet, &error)) {
        // Rows are read only when the workbook loads, and at most 50 of them; the error text is
        // never checked.
        for (size_t r = 0; r < sheet.rowCount() && r < 50; ++r)
            (void)sheet.row(r);
    }
    return 0;
}
