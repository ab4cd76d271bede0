// The cell stream the .xls helper writes, as the program reads it back.
#include "spreadsheet/Spreadsheet.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    verdalo::SheetData sheet;
    QString error;
    verdalo::readXlsCellStream(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)),
        QStringLiteral("fuzz.xls"), &sheet, &error);
    return 0;
}
