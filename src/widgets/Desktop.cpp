/*
 * Opens files and URLs with the desktop's handlers and keeps the last target in one process-wide
 * state. In record-only mode nothing is opened, and openUrl answers the recorded result instead.
 */
#include "widgets/Desktop.h"

#include <QDesktopServices>
#include <QUrl>

namespace verdalo {
namespace {
struct State
{
    bool recordOnly = false;
    bool recordedResult = true;
    QString last;
};
State &state()
{
    static State s;
    return s;
}
} // namespace

void Desktop::open(const QString &path)
{
    state().last = path;
    if (!state().recordOnly)
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool Desktop::openUrl(const QUrl &url)
{
    // Stored in fully encoded form, so lastOpened gives the same text for the same URL.
    state().last = url.toString(QUrl::FullyEncoded);
    if (state().recordOnly)
        return state().recordedResult;
    return QDesktopServices::openUrl(url);
}

void Desktop::setRecordOnly(bool on)
{
    state().recordOnly = on;
    // Each switch resets the canned answer to true, so a false set earlier does not carry over.
    state().recordedResult = true;
}

void Desktop::setRecordedResult(bool ok)
{
    state().recordedResult = ok;
}

QString Desktop::lastOpened()
{
    return state().last;
}

} // namespace verdalo
