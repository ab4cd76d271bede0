#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace verdalo {

// Writes an .xlsx workbook of one sheet, row by row. addRow writes text cells, so codes with leading zeros and
// dates arrive exactly as the program shows them; addCells writes numbers as numbers, which the spreadsheet can add.
class XlsxWriter
{
public:
    XlsxWriter();
    ~XlsxWriter();
    // Starts a workbook at `path` with a sheet named `sheetName`; false with the reason when it cannot.
    bool open(const QString &path, const QString &sheetName, QString *error);
    void addRow(const QStringList &cells);
    // A row of values: integers and decimals become number cells, anything else a text cell; null stays empty.
    void addCells(const QVariantList &cells);
    // Finishes and writes the file; false with the reason when it cannot be written.
    bool close(QString *error);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// What a workbook may hold before the reader refuses it. A shop's catalogue or customer list is far inside these;
// a file past them is damaged or hostile, and reading it anyway could take the program's memory.
struct SheetLimits
{
    static constexpr quint32 kMaxRows = 1048576;
    static constexpr quint32 kMaxColumns = 16384; // A to XFD
    static constexpr qsizetype kMaxCellChars = 32767;
    static constexpr size_t kMaxCells = 2'000'000;
    static constexpr qsizetype kMaxTextChars = 32 * 1024 * 1024; // all cell texts together
};

// The cells of the first sheet of a workbook: row 0 is the sheet's first row; a missing cell is an empty text;
// numbers come as the text the file stores ("12.5"), dates as "yyyy-MM-dd", "yyyy-MM-dd hh:mm:ss" or "hh:mm:ss".
// Only the cells that hold something are kept, so a sheet with one cell far to the right costs one cell.
class SheetData
{
public:
    // The last row holding a cell, plus one.
    size_t rowCount() const { return m_cells.empty() ? 0 : size_t(m_cells.back().row) + 1; }
    size_t cellCount() const { return m_cells.size(); }
    QString cell(size_t row, qsizetype column) const;
    // A row's texts from column 0 to its last cell.
    QStringList row(size_t row) const;

private:
    friend class SheetBuilder;
    struct Cell
    {
        quint32 row;
        quint32 column;
        quint32 offset; // into m_text
        quint32 length;
    };
    std::vector<Cell> m_cells; // ordered by row, then column
    QString m_text;
};

// Reads .xlsx and .xls by their content, whatever the file is called. False with a message for the operator naming
// the file when it is not a workbook, is damaged, holds a cell that cannot be read (the message names the cell) or
// is past SheetLimits. .xls files are read by the verdalo-xls helper beside the program, in a process of its own.
bool readFirstSheet(const QString &path, SheetData *out, QString *error);

// The reader's parts over bytes in memory, for the fuzzing harnesses: an .xlsx archive, and the cell stream the
// .xls helper writes. Messages name `fileName`.
bool readXlsxData(const QByteArray &bytes, const QString &fileName, SheetData *out, QString *error);
bool readXlsCellStream(const QByteArray &stream, const QString &fileName, SheetData *out, QString *error);

// Where readFirstSheet looks for verdalo-xls: beside the running program unless set here (the tests, which run
// from the build tree) or in the VERDALO_XLS_HELPER environment variable.
void setXlsHelperPath(const QString &path);

} // namespace verdalo
