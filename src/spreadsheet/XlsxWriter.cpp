/*
 * Writes rows of cells into one worksheet of a new xlsx workbook through libxlsxwriter, in
 * constant-memory mode. open creates the workbook and its sheet. addRow and addCells each write
 * one row at the current row index and then advance it. close finishes the file and reports the
 * library's error text. Before open or after close the sheet is null, so adds do nothing.
 */
#include "spreadsheet/Spreadsheet.h"

#include <QFile>

#include <xlsxwriter.h>

namespace verdalo {

struct XlsxWriter::Impl
{
    lxw_workbook *workbook = nullptr;
    lxw_worksheet *sheet = nullptr;
    // Index of the row the next addRow or addCells writes; open resets it to 0 and it only grows.
    lxw_row_t row = 0;
};

XlsxWriter::XlsxWriter()
    : d(std::make_unique<Impl>())
{ }

XlsxWriter::~XlsxWriter()
{
    // A workbook that was never closed is still written out here, but any error it meets goes
    // unreported.
    if (d->workbook)
        workbook_close(d->workbook);
}

bool XlsxWriter::open(const QString &path, const QString &sheetName, QString *error)
{
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook_options options {};
    options.constant_memory = LXW_TRUE; // rows go straight to disk: any number of them
    d->workbook = workbook_new_opt(file.constData(), &options);
    if (!d->workbook) {
        if (error)
            *error = QStringLiteral("无法创建文件 %1").arg(path);
        return false;
    }
    // Excel allows sheet names of at most 31 characters; an empty name passes null so the library
    // picks its default name.
    const QByteArray name = sheetName.left(31).toUtf8();
    d->sheet = workbook_add_worksheet(d->workbook, name.isEmpty() ? nullptr : name.constData());
    d->row = 0;
    return d->sheet != nullptr;
}

void XlsxWriter::addRow(const QStringList &cells)
{
    if (!d->sheet)
        return;
    for (qsizetype c = 0; c < cells.size(); ++c) {
        // Column index is the position in the list, so { "a", "", "c" } fills columns A and C and
        // leaves B blank.
        if (cells[c].isEmpty())
            continue;
        const QByteArray text = cells[c].toUtf8();
        worksheet_write_string(d->sheet, d->row, static_cast<lxw_col_t>(c), text.constData(), nullptr);
    }
    // The row advances even when every cell was skipped, so an empty list leaves a blank row.
    ++d->row;
}

void XlsxWriter::addCells(const QVariantList &cells)
{
    if (!d->sheet)
        return;
    for (qsizetype c = 0; c < cells.size(); ++c) {
        const QVariant &v = cells[c];
        if (v.isNull())
            continue;
        const auto column = static_cast<lxw_col_t>(c);
        // Numeric types are written as numbers so the sheet can calculate with them; everything
        // else goes in as text.
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            worksheet_write_number(d->sheet, d->row, column, v.toDouble(), nullptr);
            break;
        default: {
            const QString text = v.toString();
            if (text.isEmpty())
                break;
            const QByteArray utf8 = text.toUtf8();
            worksheet_write_string(d->sheet, d->row, column, utf8.constData(), nullptr);
        }
        }
    }
    ++d->row;
}

bool XlsxWriter::close(QString *error)
{
    if (!d->workbook)
        return false;
    const lxw_error e = workbook_close(d->workbook);
    // Clearing both handles stops the destructor from closing again and turns later adds into
    // no-ops.
    d->workbook = nullptr;
    d->sheet = nullptr;
    if (e != LXW_NO_ERROR) {
        if (error)
            *error = QString::fromUtf8(lxw_strerror(e));
        return false;
    }
    return true;
}

// Collects cells under the limits, then orders them.

} // namespace verdalo
