#pragma once

#include "printing/ReceiptPrinter.h"

#include <QDir>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <functional>
#include <utility>
#include <vector>

namespace verdalo::test {

// Writes every print job to a PDF of its own and remembers the jobs. A printer named in `broken` cannot start: its
// jobs go to a folder that does not exist, so the painter's begin fails as it does on a printer that is gone.
class PdfTarget : public PrintTarget
{
public:
    explicit PdfTarget(QString folder)
        : m_folder(std::move(folder))
    { }
    void output(const PrintJob &job, const std::function<void(QPrinter *)> &paint) override
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const bool fails = !broken.isEmpty() && job.printer == broken;
        const QString file = (fails ? m_folder + QStringLiteral("/没有这个文件夹") : m_folder)
            + QStringLiteral("/%1-%2.pdf").arg(files.size() + failed.size()).arg(layoutName(job.layout));
        printer.setOutputFileName(file);
        paint(&printer);
        if (fails) {
            failed.push_back(job);
            return;
        }
        files.append(file);
        jobs.push_back(job);
    }
    // The PDF of the last job of `layout`, or "".
    QString fileOf(Layout layout) const
    {
        for (size_t i = jobs.size(); i-- > 0;) {
            if (jobs[i].layout == layout)
                return files[static_cast<qsizetype>(i)];
        }
        return {};
    }
    QString broken;
    QStringList files;
    std::vector<PrintJob> jobs;
    std::vector<PrintJob> failed;

private:
    QString m_folder;
};

// pdftotext hands back some ideographs as their radical forms: compare in a folded form on both sides.
inline QString plain(const QString &text)
{
    static const std::pair<char16_t, char16_t> radicals[] = {
        { 0x2ED4, 0x95E8 },
        { 0x2EDA, 0x9875 },
        { 0x2ED3, 0x957F },
        { 0x2EC5, 0x89C1 },
        { 0x2ECB, 0x8F66 },
        { 0x2EDB, 0x98CE },
        { 0x2EE2, 0x9A6C },
        { 0x2EDD, 0x98DF },
        { 0x2EE9, 0x9EC4 },
        { 0x2ED8, 0x9752 },
        { 0x2EEC, 0x9F50 },
        { 0x2EEE, 0x9F7F },
        { 0x2EDC, 0x98DE },
        { 0x2EE8, 0x9EA6 },
        { 0x2ECA, 0x8DB3 },
    };
    QString folded = text;
    folded.replace(QChar(0x2F3E), QChar(0x6237)); // the radical "door" would fold to the traditional form
    QString out = folded.normalized(QString::NormalizationForm_KC);
    for (const auto &[from, to] : radicals)
        out.replace(QChar(from), QChar(to));
    return out;
}

inline bool havePdfTools()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty();
}

inline QString runTool(const QString &tool, const QStringList &args)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable(tool), args);
    p.waitForFinished(30000);
    return plain(QString::fromUtf8(p.readAllStandardOutput()));
}

// The text of a PDF in drawing order.
inline QString pdfText(const QString &pdf)
{
    return runTool(QStringLiteral("pdftotext"), { QStringLiteral("-raw"), pdf, QStringLiteral("-") });
}

inline double pageHeightPts(const QString &pdf)
{
    const QString info = runTool(QStringLiteral("pdfinfo"), { pdf });
    const auto m = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info);
    return m.hasMatch() ? m.captured(2).toDouble() : -1;
}

inline double unitsToPts(int units)
{
    return units * 58.0 / 182.0 * 72.0 / 25.4;
}

} // namespace verdalo::test
