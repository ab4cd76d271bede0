#pragma once

// What the workbook readers share: the sheet they fill, how a refusal and a cell are named, and the readers of
// each kind of file. Used by the spreadsheet files only.
#include "spreadsheet/Spreadsheet.h"
#include "spreadsheet/ZipReader.h"

#include <QByteArray>
#include <QString>

namespace verdalo {

class SheetBuilder
{
public:
    explicit SheetBuilder(SheetData *out)
        : m_out(out)
    {
        m_out->m_cells.clear();
        m_out->m_text.clear();
    }

    // A text kept once and referred to by many cells (the shared strings of an .xlsx).
    struct Span
    {
        quint32 offset;
        quint32 length;
    };
    bool keep(QStringView text, Span *span, QString *error)
    {
        if (m_out->m_text.size() + text.size() > SheetLimits::kMaxTextChars) {
            *error = QStringLiteral("文字总量超过%1个字").arg(SheetLimits::kMaxTextChars);
            return false;
        }
        span->offset = static_cast<quint32>(m_out->m_text.size());
        span->length = static_cast<quint32>(text.size());
        m_out->m_text.append(text);
        return true;
    }
    bool add(quint32 row, quint32 column, Span span, QString *error)
    {
        if (span.length == 0)
            return true;
        if (m_out->m_cells.size() >= SheetLimits::kMaxCells) {
            *error = QStringLiteral("单元格超过%1个").arg(SheetLimits::kMaxCells);
            return false;
        }
        if (!m_out->m_cells.empty()) {
            const SheetData::Cell &last = m_out->m_cells.back();
            m_ordered = m_ordered && (last.row < row || (last.row == row && last.column < column));
        }
        m_out->m_cells.push_back({ row, column, span.offset, span.length });
        return true;
    }
    bool add(quint32 row, quint32 column, QStringView text, QString *error)
    {
        if (text.isEmpty())
            return true;
        Span span {};
        return keep(text, &span, error) && add(row, column, span, error);
    }
    void finish()
    {
        std::vector<SheetData::Cell> &cells = m_out->m_cells;
        if (!m_ordered) {
            // A cell written twice keeps its last value, as the application that wrote it would show.
            std::stable_sort(cells.begin(), cells.end(), [](const SheetData::Cell &a, const SheetData::Cell &b) {
                return a.row != b.row ? a.row < b.row : a.column < b.column;
            });
            std::vector<SheetData::Cell> unique;
            unique.reserve(cells.size());
            for (const SheetData::Cell &c : cells) {
                if (!unique.empty() && unique.back().row == c.row && unique.back().column == c.column)
                    unique.back() = c;
                else
                    unique.push_back(c);
            }
            cells.swap(unique);
        }
        cells.shrink_to_fit();
    }

private:
    SheetData *m_out;
    bool m_ordered = true;
};

namespace sheet_reading {

extern const QString kNotAWorkbook;
QString refusal(const QString &fileName, const QString &reason);
// "第R行第C列（A1）" for a zero-based row and column.
QString cellName(quint32 row, quint32 column);
// A refused file leaves no cells behind: nothing half-read can be taken for the sheet.
bool keepOnlyIfRead(bool ok, SheetData *out);
// The first sheet of an .xlsx (its zip, opened with `opened`).
bool readXlsx(ZipReader &zip, ZipReader::Status opened, const QString &fileName, SheetData *out, QString *error);
// An .xls, read by the helper process; and the helper's cell stream.
bool readXls(const QString &path, const QString &fileName, SheetData *out, QString *error);
bool readCellStream(const QByteArray &stream, SheetData *out, QString *error);

} // namespace sheet_reading
} // namespace verdalo
