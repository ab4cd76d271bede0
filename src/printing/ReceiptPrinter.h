#pragma once

#include "core/AppPaths.h"
#include "printing/ReceiptOrder.h"

#include <QString>

#include <functional>

class QPrinter;
class QWidget;

namespace verdalo {

// Where the documents of a print go. The program's target sends them to the installed printers (or a preview);
// tests record them and write PDFs.
class PrintTarget
{
public:
    virtual ~PrintTarget() = default;
    // Produces one document: `paint` draws it on the printer it is given, already set to the job's page.
    virtual void output(const PrintJob &job, const std::function<void(QPrinter *)> &paint) = 0;
};

// The installed printers: a name that is not installed selects the default printer; preview opens the preview
// window, otherwise the job is printed without a dialog. With no printer at all, only the preview shows anything.
class DevicePrintTarget : public PrintTarget
{
public:
    explicit DevicePrintTarget(QWidget *parent)
        : m_parent(parent)
    { }
    void output(const PrintJob &job, const std::function<void(QPrinter *)> &paint) override;

private:
    QWidget *m_parent;
};

// What a print produced, and what the operator must be told about it (each thing once).
struct PrintResult
{
    std::vector<PrintJob> jobs;
    std::vector<ThermalBatch> thermal; // what went to ESC/POS printers, sent or not
    QStringList problems;
    QString message() const { return problems.join(QLatin1Char('\n')); }
};

// Prints an order: the receipt and kitchen passes of the shop's style, then its own templates with the B and C
// tickets. Templates are read from the data folder at every print; a missing one prints nothing of its own and is
// named in the result, as is a printer that could not start. Pages grow to hold texts that wrap.
class ReceiptPrinter
{
public:
    ReceiptPrinter(const AppPaths &paths, PrintTarget &target)
        : m_paths(paths)
        , m_target(target)
    { }
    // `printTime` is the "订餐时间：" text of the receipts.
    PrintResult print(const ReceiptOrder &order, const PrintOptions &options, const QString &printTime);

    // What went to ESC/POS printers is then not waited for: `report` is called on `context`'s thread once every
    // such printer has taken its bytes or failed, with the problems (none when all printed). Without it, print()
    // waits for them, each at most its time-out, and names their problems in its result.
    using ThermalReport = std::function<void(const QStringList &problems, const std::vector<ThermalBatch> &batches)>;
    void reportThermalLater(QObject *context, ThermalReport report)
    {
        m_context = context;
        m_report = std::move(report);
    }

private:
    AppPaths m_paths;
    PrintTarget &m_target;
    QObject *m_context = nullptr;
    ThermalReport m_report;
};

// Writes the shop's default templates into the data folder where they are missing.
void installDefaultTemplates(const AppPaths &paths);
// The default text of a template file ("自定义报表.frf", "B小票.frf", …).
QString defaultTemplateText(const QString &file);
// Every template file name the program knows.
QStringList templateFiles();

} // namespace verdalo
