#pragma once

#include "calls/CallDesk.h"
#include "orders/Txiaoshou.h"

#include <QElapsedTimer>
#include <QPointer>

class QTabWidget;
class QTimer;

namespace verdalo {

// The call-order form ("来电订餐"): the order form body of the manual form, opened for one calling number
// and filled from what is known about the caller. Each is its own top-level window; it deletes itself when
// closed and then tells the call desk the call's outcome.
class Txiaoshou2 : public Txiaoshou
{
    Q_OBJECT
public:
    // `reported`: for a caller without a number, what the device reported instead (the phone box stays empty).
    Txiaoshou2(AppContext &ctx, CallDesk &desk, const QString &number, const QString &reported = {});
    ~Txiaoshou2() override;

    // Shows the form for its call (the call time is taken now), looks the caller up and reports what the
    // history row needs. The form comes up on top and takes the keys, unless the operator is typing in another
    // call's form: then it opens beside it without taking them, and the other forms say it has come.
    CallRecord start();
    // Brings the form back for its number ringing again, by the same rule.
    void bringBack();
    // The call form the operator is working in (the active window, or a window opened from it), if any.
    static Txiaoshou2 *activeCallForm();
    // A line in the bottom panel about another call, for a while.
    void announce(const QString &text);
    QLabel *notice = nullptr;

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
    bool event(QEvent *e) override;
    void completeForm(OrderForm &f) override;
    void afterSave(const SaveResult &r) override;
    void done(int result) override;

private:
    void loadHistory();
    void deliverIn(int hoursFromNow, int minutesFromNow);
    // Shows and raises the form with the keys, or (another call being typed in) beside it without them.
    void present();

    CallDesk &m_desk;
    QString m_callTime;
    QString m_caller; // the number, or how a caller without one is named
    QString m_recordingFile;
    bool m_saved = false;
    bool m_closed = false;
    QTimer *m_noticeTimer = nullptr;
    // Shown beside the form being typed in: which one, and where its keys went.
    struct QuietShow
    {
        QPointer<Txiaoshou2> busy;
        QPointer<QWidget> focus;
        QElapsedTimer since;
    } m_quietShow;
    QPointer<QObject> m_quietKeys; // sends the keys back to the busy form meanwhile
    Rows m_matches;
};

} // namespace verdalo
