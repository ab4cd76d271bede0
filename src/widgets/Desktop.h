#pragma once

#include <QString>
#include <QUrl>

namespace verdalo {

// Opens a document with the desktop's application for it (a workbook, the manual). Tests switch the opening
// off and read what would have been opened.
class Desktop
{
public:
    static void open(const QString &path);
    // A web page in the desktop's browser; false when there is no browser to open it.
    [[nodiscard]] static bool openUrl(const QUrl &url);
    static void setRecordOnly(bool on);
    // What a recorded opening answers (a desktop without a browser answers false).
    static void setRecordedResult(bool ok);
    static QString lastOpened();
};

} // namespace verdalo
