/*
 * Looks up cells by binary search over the cell list, which SheetBuilder::finish leaves sorted by
 * row and then column without duplicates, and sends a file to the .xlsx or .xls reader by its
 * first bytes. Every reading path goes through keepOnlyIfRead, so a refused file leaves `out`
 * empty.
 */
#include "spreadsheet/Spreadsheet.h"

#include "spreadsheet/SheetReading.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace verdalo {

QString SheetData::cell(size_t row, qsizetype column) const
{
    // Cells store row and column as quint32, so a larger or negative request cannot match a cell
    // and gets the empty text a missing cell gets.
    if (row > UINT32_MAX || column < 0 || column > UINT32_MAX)
        return {};
    const Cell key { static_cast<quint32>(row), static_cast<quint32>(column), 0, 0 };
    // The key's offset and length are ignored by the comparison. The search depends on m_cells
    // being ordered by row, then column.
    const auto it = std::lower_bound(m_cells.begin(), m_cells.end(), key,
        [](const Cell &a, const Cell &b) { return a.row != b.row ? a.row < b.row : a.column < b.column; });
    if (it == m_cells.end() || it->row != key.row || it->column != key.column)
        return {};
    return m_text.mid(it->offset, it->length);
}

QStringList SheetData::row(size_t row) const
{
    QStringList cells;
    if (row > UINT32_MAX)
        return cells;
    const auto r = static_cast<quint32>(row);
    // Finds the row's first cell by row alone. The loop then walks that row's cells, which lie
    // together because of the sort.
    auto it = std::lower_bound(m_cells.begin(), m_cells.end(), r, [](const Cell &a, quint32 v) { return a.row < v; });
    for (; it != m_cells.end() && it->row == r; ++it) {
        // Fills the gaps with empty texts so that a text's index is its column. For cells at
        // columns 0 and 3 the result is ["a", "", "", "d"].
        while (cells.size() < static_cast<qsizetype>(it->column))
            cells.append(QString());
        cells.append(m_text.mid(it->offset, it->length));
    }
    return cells;
}

namespace sheet_reading {

const QString kNotAWorkbook = QStringLiteral("所选文件不是EXCEL文件！！");

QString refusal(const QString &fileName, const QString &reason)
{
    return QStringLiteral("无法读取文件“%1”：%2").arg(fileName, reason);
}

namespace {

// 0 -> "A", 16383 -> "XFD".
QString columnName(quint32 column)
{
    QString name;
    // This is one-based base 26 with no zero digit. For column 26, n = 27 gives 'A' and then n = 1
    // gives another 'A', making "AA".
    quint64 n = quint64(column) + 1;
    while (n > 0) {
        name.prepend(QChar(static_cast<char16_t>(u'A' + (n - 1) % 26)));
        n = (n - 1) / 26;
    }
    return name;
}

} // namespace

QString cellName(quint32 row, quint32 column)
{
    // For row 0 and column 2 the result is "第1行第3列（C1）".
    const QString rowNumber = QString::number(quint64(row) + 1);
    return QStringLiteral("第%1行第%2列（%3）").arg(rowNumber).arg(column + 1).arg(columnName(column) + rowNumber);
}

bool keepOnlyIfRead(bool ok, SheetData *out)
{
    // Constructing a SheetBuilder empties the cells and text of `out`. The builder is thrown away
    // at once.
    if (!ok)
        SheetBuilder clear(out);
    return ok;
}

} // namespace sheet_reading

using namespace sheet_reading;

bool readXlsxData(const QByteArray &bytes, const QString &fileName, SheetData *out, QString *error)
{
    ZipReader zip;
    const ZipReader::Status opened = zip.openData(bytes);
    return keepOnlyIfRead(readXlsx(zip, opened, fileName, out, error), out);
}

bool readXlsCellStream(const QByteArray &stream, const QString &fileName, SheetData *out, QString *error)
{
    QString reason;
    if (!readCellStream(stream, out, &reason)) {
        *error = refusal(fileName, reason);
        return keepOnlyIfRead(false, out);
    }
    return true;
}

bool readFirstSheet(const QString &path, SheetData *out, QString *error)
{
    // `out` is emptied before anything else, so it is also empty when the file cannot be opened.
    SheetBuilder clear(out);
    const QString fileName = QFileInfo(path).fileName();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法打开文件：%1").arg(f.errorString());
        return false;
    }
    // Only the first four of these bytes are compared. A shorter file matches neither prefix and
    // is refused as not a workbook.
    const QByteArray head = f.read(8);
    f.close();
    if (head.startsWith("PK\x03\x04")) {
        ZipReader zip;
        const ZipReader::Status opened = zip.open(path);
        return keepOnlyIfRead(readXlsx(zip, opened, fileName, out, error), out);
    }
    if (head.startsWith("\xD0\xCF\x11\xE0"))
        return keepOnlyIfRead(readXls(path, fileName, out, error), out);
    *error = kNotAWorkbook;
    return false;
}

} // namespace verdalo
