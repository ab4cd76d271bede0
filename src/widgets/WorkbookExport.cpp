/*
 * Runs the caller's workbook writer under a wait cursor, reports a false result or a thrown
 * DbError in a message box, and opens the written file only on success.
 */
#include "widgets/WorkbookExport.h"

#include "core/DbError.h"
#include "widgets/Desktop.h"
#include "widgets/MessageBox.h"

#include <QApplication>

namespace verdalo {

bool writeWorkbookAndOpen(QWidget *parent, const QString &path, const std::function<bool(QString *error)> &write)
{
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool ok = false;
    try {
        ok = write(&error);
    } catch (const DbError &e) {
        error = e.message();
    }
    // Restored before the message box appears, so the box is not shown under the wait cursor.
    QApplication::restoreOverrideCursor();
    if (!ok) {
        MessageBox::information(parent, QStringLiteral("导出失败！！"), error);
        return false;
    }
    Desktop::open(path);
    return true;
}

} // namespace verdalo
