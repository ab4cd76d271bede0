#pragma once

#include "calls/CallDesk.h"
#include "orders/Txiaoshou.h"

class QTabWidget;

namespace verdalo {

// The call-order form ("来电订餐"): the order form body of the manual form, opened for one calling number
// and filled from what is known about the caller. Each is its own top-level window; it deletes itself when
// closed and then tells the call desk the call's outcome.
class Txiaoshou2 : public Txiaoshou
{
    Q_OBJECT
public:
    Txiaoshou2(AppContext &ctx, CallDesk &desk, const QString &number);

    // Shows the form for its call (the call time is taken now), looks the caller up and reports what the
    // history row needs.
    CallRecord start();

    QString callTime() const { return m_callTime; }
    bool saved() const { return m_saved; }
    // Set by call recording while the form is open.
    void setRecordingFile(const QString &path) { m_recordingFile = path; }
    QString recordingFile() const { return m_recordingFile; }

    void showCustomer(const CustomerLookup &found) override;
    // A row of the several-customers grid chosen.
    void pickMatch(int row);

    QTabWidget *tabs = nullptr; // "基本信息", "历史信息"
    QTabWidget *sideTabs = nullptr; // several customers, last order
    DataGrid *matchesGrid = nullptr;
    DataGrid *historyGrid = nullptr;
    // "送货时间": in so many hours and minutes from now.
    QComboBox *hours = nullptr, *minutes = nullptr;

protected:
    void completeForm(OrderForm &f) override;
    void afterSave(const SaveResult &r) override;
    void done(int result) override;

private:
    void loadHistory();
    void deliverIn(int hoursFromNow, int minutesFromNow);

    CallDesk &m_desk;
    QString m_callTime;
    QString m_recordingFile;
    bool m_saved = false;
    bool m_closed = false;
    Rows m_matches;
};

} // namespace verdalo
