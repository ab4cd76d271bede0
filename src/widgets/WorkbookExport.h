#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace verdalo {

// The last step of every "export to a workbook" button: writes with a wait cursor, shows "导出失败！！" with the
// reason when `write` fails or the database refuses, and otherwise opens the workbook. Returns whether it was
// written.
bool writeWorkbookAndOpen(QWidget *parent, const QString &path, const std::function<bool(QString *error)> &write);

} // namespace verdalo
