/*
 * Wraps the Qt file choosers with a one-shot name. When a test has set one, the next open or save
 * call returns it without showing a dialog.
 */
#include "widgets/FileDialog.h"

#include <QFileDialog>

#include <optional>

namespace verdalo {
namespace {
std::optional<QString> &next()
{
    static std::optional<QString> n;
    return n;
}
std::optional<QString> takeNext()
{
    // The name is copied before the reset, so exactly one call consumes it. An empty name still
    // counts as set and reads as a cancel.
    auto n = next();
    next().reset();
    return n;
}
} // namespace

QString FileDialog::getOpenFileName(QWidget *parent, const QString &caption, const QString &filter)
{
    if (auto n = takeNext())
        return *n;
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

QString FileDialog::getSaveFileName(
    QWidget *parent, const QString &caption, const QString &fileName, const QString &filter)
{
    if (auto n = takeNext())
        return *n;
    return QFileDialog::getSaveFileName(parent, caption, fileName, filter);
}

void FileDialog::setNextFileName(const QString &name)
{
    next() = name;
}

} // namespace verdalo
