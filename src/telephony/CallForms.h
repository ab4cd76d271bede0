#pragma once

#include "calls/CallDesk.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>

namespace verdalo {

Q_DECLARE_LOGGING_CATEGORY(lcTelephony)

// What the call sources (boxes, modem) need of the windows: the call-order forms live there, the rules here.
class CallForms
{
public:
    virtual ~CallForms() = default;
    // Creates a call-order form for `number` with the window caption `caption`, keys it, fills it, shows it,
    // runs its customer lookup and reports what the history row needs. nullptr when no form could be opened.
    virtual QObject *openCallForm(const QString &number, const QString &caption, CallRecord *record) = 0;
    virtual void bringToFront(QObject *form) = 0;
    // The call's recording, stored with the history row and the order when the form closes or saves.
    virtual void setRecordingFile(QObject *form, const QString &path) = 0;
    // A database error while writing the history row, shown with the database's own text.
    virtual void showError(const QString &text) = 0;
};

// The in-memory diagnostic trace of a call source: event text directly followed by the date-time. The newest
// lines are kept (a program runs for days); each line also goes to the debug log, category
// "verdalo.telephony" (QT_LOGGING_RULES="verdalo.telephony.debug=true").
class CallTrace
{
public:
    static constexpr qsizetype kKeep = 500;
    void add(const QString &line);
    QStringList lines() const { return m_lines; }

private:
    QStringList m_lines;
};

// Which line a tick starts with. A tick ends at a line's fault and leaves the lines after it to the next tick;
// the next tick starts with those, so a line that keeps failing never starves the others.
class LineRotation
{
public:
    // The order of this tick's lines.
    QList<int> order(int count) const;
    void faultAt(int line, int count) { m_start = count > 0 ? (line + 1) % count : 0; }
    void completed() { m_start = 0; }

private:
    int m_start = 0;
};

} // namespace verdalo
