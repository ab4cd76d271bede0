/*
 * Draws a table report onto A4 portrait pages with 15 mm margins. Page one carries the title and
 * caption, every page repeats the column heads and gets a numbered footer, and a closing line
 * shows the row count and the optional summary. Both preview and writePdf go through paint.
 */
#include "printing/ListReport.h"

#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace verdalo {

void ListReport::paint(QPrinter *printer) const
{
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageOrientation(QPageLayout::Portrait);
    printer->setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    QPainter p(printer);
    // When the painter cannot start on the printer's output, nothing is drawn.
    if (!p.isActive())
        return;
    const QRect page = printer->pageLayout().paintRectPixels(printer->resolution());
    const int w = page.width();
    const int h = page.height();

    QFont titleFont(QStringLiteral("Noto Sans CJK SC"), 16, QFont::Bold);
    QFont bodyFont(QStringLiteral("Noto Sans CJK SC"), 9);
    QFont headFont = bodyFont;
    headFont.setBold(true);
    p.setFont(bodyFont);
    // Each row and heading takes one and a half body-font heights.
    const int line = p.fontMetrics().height() * 3 / 2;

    // Widths are relative weights, trimmed or padded with 1 to match the column count. For
    // example, three columns with widths {2} over w=1000 give weights {2,1,1}, total 4, and edges
    // 0, 500, 750, 1000.
    std::vector<int> rel = widths;
    rel.resize(static_cast<size_t>(columns.size()), 1);
    int relTotal = 0;
    for (int r : rel)
        relTotal += r;
    std::vector<int> x;
    int acc = 0;
    for (int r : rel) {
        x.push_back(acc * w / std::max(1, relTotal));
        acc += r;
    }
    x.push_back(w);

    int pageNo = 1;
    int y = 0;
    // Also resets y for each page; only page one gets the title and caption above the heads.
    auto header = [&] {
        y = 0;
        if (pageNo == 1) {
            p.setFont(titleFont);
            const int th = p.fontMetrics().height() * 3 / 2;
            p.drawText(QRect(0, y, w, th), Qt::AlignCenter, title);
            y += th;
            p.setFont(bodyFont);
            p.drawText(QRect(0, y, w, line), Qt::AlignLeft | Qt::AlignVCenter, caption);
            y += line;
        }
        p.setFont(headFont);
        for (qsizetype c = 0; c < columns.size(); ++c)
            p.drawText(QRect(x[c] + 2, y, x[c + 1] - x[c] - 4, line), Qt::AlignLeft | Qt::AlignVCenter, columns[c]);
        y += line;
        p.drawLine(0, y, w, y);
        p.setFont(bodyFont);
    };
    auto footer = [&] {
        p.drawText(QRect(0, h - line, w, line), Qt::AlignCenter, QStringLiteral("第 %1 页").arg(pageNo));
    };
    header();
    for (const QStringList &row : rows) {
        // Keeps the bottom line free for the page-number footer.
        if (y + line > h - line) {
            footer();
            printer->newPage();
            ++pageNo;
            header();
        }
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const QRect cell(x[c] + 2, y, x[c + 1] - x[c] - 4, line);
            // Missing cells in a short row print empty, and long text is cut with an ellipsis to
            // fit its cell.
            p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                p.fontMetrics().elidedText(row.value(c), Qt::ElideRight, cell.width()));
        }
        y += line;
    }
    p.drawLine(0, y, w, y);
    // The count is right-aligned and the summary left-aligned on the same line below the closing
    // rule.
    p.drawText(QRect(0, y, w, line), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("共 %1 条").arg(rows.size()));
    if (!summary.isEmpty())
        p.drawText(QRect(0, y, w, line), Qt::AlignLeft | Qt::AlignVCenter, summary);
    footer();
}

void ListReport::preview(QWidget *parent) const
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(title);
    // The dialog calls this whenever it needs the pages again, for example after a page-setup
    // change.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [this](QPrinter *pr) { paint(pr); });
    dialog.resize(900, 1000);
    dialog.exec();
}

bool ListReport::writePdf(const QString &path) const
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    paint(&printer);
    return true;
}

} // namespace verdalo
