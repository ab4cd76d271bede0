/*
 * Turns a planned print into documents on printers and reports what failed. ReceiptPrinter::print
 * asks planPrint for the jobs, measuring templates by loading them from the data folder. Jobs for
 * ESC/POS printers are rendered to bytes and handed to a shared ThermalSpool, which starts sending
 * before the rest is drawn through the PrintTarget. Spool results are gathered at once, or, when
 * reportThermalLater was set, by a worker thread whose end calls the report on the context's
 * thread. The helpers at the end list the known template files and write defaults for absent ones.
 */
#include "printing/ReceiptPrinter.h"

#include "printing/EscPosReceipt.h"
#include "printing/ReceiptRenderer.h"
#include "printing/ReceiptTemplate.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QThread>

#include <map>

namespace verdalo {

// Uses the job's printer only when it is named and installed; otherwise the system default, and
// with no printer at all the name stays empty.
void DevicePrintTarget::output(const PrintJob &job, const std::function<void(QPrinter *)> &paint)
{
    QPrinter printer(QPrinter::HighResolution);
    const QPrinterInfo named = QPrinterInfo::printerInfo(job.printer);
    if (!job.printer.isEmpty() && !named.isNull())
        printer.setPrinterName(job.printer);
    else if (!QPrinterInfo::defaultPrinter().isNull())
        printer.setPrinterName(QPrinterInfo::defaultPrinter().printerName());
    printer.setCopyCount(std::max(1, job.copies));
    printer.setDocName(layoutName(job.layout));
    ReceiptRenderer::preparePage(&printer, job.pageHeight);
    // An empty printer name forces the preview, as there is nothing to print to; paint then runs
    // whenever the dialog asks for its pages.
    if (job.preview || printer.printerName().isEmpty()) {
        QPrintPreviewDialog dialog(&printer, m_parent);
        dialog.setWindowTitle(layoutName(job.layout));
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&paint](QPrinter *pr) { paint(pr); });
        dialog.exec();
        return;
    }
    paint(&printer);
}

namespace {

// The printer a failed job was meant for, as the operator knows it.
QString printerLabel(const QPrinter *printer, const PrintJob &job)
{
    // Prefers the name the printer really had, then the one the job asked for, then a PDF file
    // name, and last a generic label.
    if (!printer->printerName().isEmpty())
        return printer->printerName();
    if (!job.printer.isEmpty())
        return job.printer;
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty())
        return printer->outputFileName();
    return QStringLiteral("默认打印机");
}

// The shop's logo as the printer's picture: at most as wide as the paper, black where the picture is dark.
QByteArray logoRaster(const QString &file, int columns)
{
    // A missing or unreadable file gives empty bytes.
    QImage image(file);
    if (image.isNull())
        return {};
    const int dots = escpos::dotsFor(columns);
    // Only shrinks; a narrower picture keeps its size.
    if (image.width() > dots)
        image = image.scaledToWidth(dots, Qt::SmoothTransformation);
    image = image.convertToFormat(QImage::Format_Grayscale8);
    // Each row packs 8 pixels per byte, first pixel in the top bit: a 200-pixel row takes 25
    // bytes, and pixel 10 sets bit 0x20 of byte 1.
    const int widthBytes = (image.width() + 7) / 8;
    QByteArray rows(qsizetype(widthBytes) * image.height(), '\0');
    for (int y = 0; y < image.height(); ++y) {
        const uchar *line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            // Grey below 128 counts as dark and is printed; lighter pixels stay blank.
            if (line[x] < 128)
                rows[qsizetype(y) * widthBytes + x / 8]
                    = char(rows[qsizetype(y) * widthBytes + x / 8] | (0x80 >> (x % 8)));
        }
    }
    return escpos::rasterImage(rows, widthBytes, image.height());
}

// One line for each ESC/POS printer that did not take its documents.
QStringList thermalProblems(const std::vector<ThermalBatch> &batches)
{
    QStringList out;
    for (const ThermalBatch &batch : batches) {
        if (!batch.sent.ok())
            out.append(QStringLiteral("打印机“%1”：%2，%3没有打印出来。")
                           .arg(batch.printer.label(), batch.sent.reason, batch.documents.join(QStringLiteral("、"))));
    }
    return out;
}

} // namespace

PrintResult ReceiptPrinter::print(const ReceiptOrder &order, const PrintOptions &options, const QString &printTime)
{
    PrintResult result;
    // Loads the template only to measure it, so the missing list reflects the files as they are at
    // this print.
    const auto heightOf = [this](const QString &file) {
        ReceiptTemplate t;
        return ReceiptTemplate::load(m_paths.file(file), &t) ? t.height : 0;
    };
    QStringList missing;
    const std::vector<PrintJob> jobs = planPrint(options, static_cast<int>(order.lines.size()), heightOf, &missing);
    // Names ending in .frf are template files and are reported by full path; anything else is a
    // style name that had no file.
    for (const QString &file : missing) {
        if (file.endsWith(QStringLiteral(".frf")))
            result.problems.append(QStringLiteral("模板文件不存在：%1").arg(m_paths.file(file)));
        else
            result.problems.append(QStringLiteral("自定义打印报表样式“%1”没有对应的模板文件").arg(file));
    }
    // Printers that would not start, each with the documents that did not print on it.
    QStringList failedPrinters;
    std::vector<QStringList> failedDocuments;
    // The layouts for ESC/POS printers leave first, one stream per printer, while the rest is drawn.
    const auto spool = std::make_shared<ThermalSpool>();
    std::map<QString, std::vector<PrintJob>> thermalJobs;
    // First loop: only jobs for ESC/POS printers, each rendered and appended once per copy to its
    // printer's batch. The jobs are also kept by printer label, so they count as printed only if
    // that printer took them.
    for (const PrintJob &job : jobs) {
        const ThermalPrinter *thermal = thermalPrinterFor(job, options);
        if (!thermal)
            continue;
        ThermalBatch &batch = spool->batch(*thermal);
        const QByteArray logo = order.shop.printLogo
            ? logoRaster(m_paths.file(QStringLiteral("店标.bmp")), thermal->columns())
            : QByteArray();
        const QByteArray document = EscPosReceipt::render(job.layout, order, printTime, thermal->columns(), logo);
        for (int copy = 0; copy < std::max(1, job.copies); ++copy)
            batch.bytes += document;
        batch.documents.append(layoutName(job.layout));
        thermalJobs[thermal->label()].push_back(job);
    }
    // Sending begins before the system printers are drawn, so both proceed together.
    spool->start();
    // The job is a copy, so the page height raised below changes only what this print reports.
    for (PrintJob job : jobs) {
        if (thermalPrinterFor(job, options))
            continue;
        ReceiptTemplate t;
        const bool fromTemplate = !job.templateFile.isEmpty();
        const bool ticket = job.layout == Layout::TicketB || job.layout == Layout::TicketC;
        if (fromTemplate) {
            // The template is loaded again; a file removed since planning is reported and skipped.
            if (!ReceiptTemplate::load(m_paths.file(job.templateFile), &t)) {
                result.problems.append(QStringLiteral("模板文件不存在：%1").arg(m_paths.file(job.templateFile)));
                continue;
            }
            // The page is never shorter than planned, but grows when wrapped text needs more.
            job.pageHeight = std::max(job.pageHeight, ReceiptRenderer::templateHeight(t, order, ticket));
        } else {
            job.pageHeight = std::max(job.pageHeight, ReceiptRenderer::contentHeight(job.layout, order, printTime));
        }
        QString failedOn;
        m_target.output(job, [&](QPrinter *printer) {
            // Prepared again here so the page is set whatever the target did before calling paint.
            ReceiptRenderer::preparePage(printer, job.pageHeight);
            QPainter p;
            // A painter that cannot begin means the printer would not start; its label is recorded
            // and nothing is drawn.
            if (!p.begin(printer)) {
                failedOn = printerLabel(printer, job);
                return;
            }
            const QRectF page = printer->pageRect(QPrinter::DevicePixel);
            if (fromTemplate)
                ReceiptRenderer::paintTemplate(p, page, t, order, ticket);
            else
                ReceiptRenderer::paint(p, page, job.layout, order, printTime);
        });
        // Failures are grouped by printer: failedPrinters and failedDocuments stay in step, index
        // for index, so one message per printer lists all its documents. A failed job is left out
        // of result.jobs.
        if (!failedOn.isEmpty()) {
            qsizetype i = failedPrinters.indexOf(failedOn);
            if (i < 0) {
                failedPrinters.append(failedOn);
                failedDocuments.emplace_back();
                i = failedPrinters.size() - 1;
            }
            failedDocuments[static_cast<size_t>(i)].append(layoutName(job.layout));
            continue;
        }
        result.jobs.push_back(job);
    }
    // The spool is shared with the waiting thread and the report lambda, so it outlives this call.
    // In this branch the result carries no thermal batches or their jobs; they reach the report
    // instead.
    if (m_report && m_context && !spool->isEmpty()) {
        // A printer that does not answer holds up nothing: the window carries on and hears of it later.
        QThread *waiter = QThread::create([spool] { spool->finish(); });
        QObject::connect(waiter, &QThread::finished, m_context,
            [spool, report = m_report] { report(thermalProblems(spool->finish()), spool->finish()); });
        QObject::connect(waiter, &QThread::finished, waiter, &QObject::deleteLater);
        waiter->start();
    } else {
        // Here finish waits for every ESC/POS printer; only batches that were sent add their jobs,
        // after the system printers' jobs.
        for (const ThermalBatch &batch : spool->finish()) {
            result.thermal.push_back(batch);
            if (batch.sent.ok()) {
                const std::vector<PrintJob> &sent = thermalJobs[batch.printer.label()];
                result.jobs.insert(result.jobs.end(), sent.begin(), sent.end());
            }
        }
        result.problems.append(thermalProblems(result.thermal));
    }
    for (qsizetype i = 0; i < failedPrinters.size(); ++i)
        result.problems.append(
            QStringLiteral("打印机“%1”无法开始打印，%2没有打印出来。请检查打印机是否连接、开机。")
                .arg(failedPrinters[i], failedDocuments[static_cast<size_t>(i)].join(QStringLiteral("、"))));
    return result;
}

QStringList templateFiles()
{
    // Fourteen names: six custom styles, six dine-in styles, then the B and C tickets; the first
    // of each six has no digit, matching customTemplateFile.
    QStringList files { QStringLiteral("自定义报表.frf") };
    for (int i = 2; i <= 6; ++i)
        files << QStringLiteral("自定义报表%1.frf").arg(i);
    files << QStringLiteral("自定义堂食报表.frf");
    for (int i = 2; i <= 6; ++i)
        files << QStringLiteral("自定义堂食报表%1.frf").arg(i);
    files << QStringLiteral("B小票.frf") << QStringLiteral("C小票.frf");
    return files;
}

QString defaultTemplateText(const QString &file)
{
    if (file == QStringLiteral("B小票.frf") || file == QStringLiteral("C小票.frf")) {
        // The ticket's letter is the file name's first character, so B小票.frf is titled B小票.
        const QString title = file.left(1) + QStringLiteral("小票");
        return QStringLiteral("# %1：送货员或打包用的联\n"
                              "page 182 150\n"
                              "band title 86\n"
                              "text 0 0 182 22 bold size=14 align=center [公司名称] %1\n"
                              "text 0 24 182 14 订单号码：[订单号码]\n"
                              "text 0 38 182 14 订餐时间：[订餐日期] [订餐时间]\n"
                              "text 0 52 182 14 姓名：[姓名]  电话：[电话]\n"
                              "text 0 66 182 20 地址：[地址]\n"
                              "band line 18\n"
                              "text 0 0 110 18 [产品名称] [口味]\n"
                              "text 110 0 72 18 align=right ×[数量]\n"
                              "band summary 56\n"
                              "line 0 2 182 2\n"
                              "text 0 6 182 14 合计份数：[合计份数]  合计：[合计]元\n"
                              "text 0 22 182 14 收款方式：[支付方式]\n"
                              "text 0 38 182 14 客户备注：[客户备注]\n")
            .arg(title);
    }
    // Any other name gets the receipt layout, headed as a dine-in or a delivery receipt by the
    // file name's prefix.
    const bool dineIn = file.startsWith(QStringLiteral("自定义堂食"));
    return QStringLiteral("# %1\n"
                          "# 每行一个项目，单位：58毫米=182。变量写在方括号里，例如 [订单号码]。\n"
                          "page 182 300\n"
                          "band title 150\n"
                          "text 0 0 182 24 bold size=14 align=center [公司名称]\n"
                          "text 0 28 182 14 订单号码：[订单号码]\n"
                          "text 0 42 182 14 订餐时间：[订餐时间]\n"
                          "text 0 56 182 14 送餐时间：[送餐时间]\n"
                          "text 0 70 182 14 送餐员：[送餐员]  二级区域：[二级区域]\n"
                          "box 0 86 182 50\n"
                          "text 2 88 178 14 姓名：[姓名]  电话：[电话]\n"
                          "text 2 102 178 32 地址：[地址]\n"
                          "text 0 136 90 14 bold 菜品名称\n"
                          "text 90 136 40 14 bold 口味\n"
                          "text 130 136 20 14 bold align=right 份\n"
                          "text 150 136 32 14 bold align=right 合计\n"
                          "band line 22\n"
                          "text 0 0 90 22 [产品名称]\n"
                          "text 90 0 40 22 [口味]\n"
                          "text 130 0 20 22 align=right [数量]\n"
                          "text 150 0 32 22 align=right [应付货款]\n"
                          "band summary 80\n"
                          "line 0 2 182 2\n"
                          "text 0 6 182 14 合计份数：[合计份数]\n"
                          "text 0 20 182 16 bold 合计：[合计]元  收款方式：[支付方式]\n"
                          "text 0 36 182 14 发货备注：[发货备注]\n"
                          "text 0 50 182 14 制单员：[制单员]\n")
        .arg(dineIn ? QStringLiteral("店内销售小票") : QStringLiteral("外卖小票"));
}

void installDefaultTemplates(const AppPaths &paths)
{
    for (const QString &file : templateFiles()) {
        const QString path = paths.file(file);
        // An existing file is never overwritten, so a shop's edits survive; a file that cannot be
        // opened is skipped without notice.
        if (QFile::exists(path))
            continue;
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(defaultTemplateText(file).toUtf8());
    }
}

} // namespace verdalo
