#pragma once

#include "calls/CallBroadcast.h"
#include "calls/CallDesk.h"
#include "data/AppContext.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <map>
#include <memory>

class QHBoxLayout;
class QLabel;
class QTimer;
class QWidget;

namespace verdalo {

class Telephone;

// The network edition's calls seen by every workstation. A ring of this workstation's device is published (its
// form opens here as always); the rings of the other workstations show in a list in the status area, with the
// customer's name when their lookup found one, and the first operator to take one (a click, or kTakeKey for the
// oldest) gets its call form here, filled as a ring fills it; the others see who took it and it leaves their list.
// The device's workstation closes its own form of a call taken elsewhere while nothing was entered in it (or says
// who took it), and its history row gets the outcome of the order taken there.
class SharedCalls : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTakeKey = Qt::Key_F9;

    // Whether this session shares its calls: the network edition on a server where the shared list can be made.
    static bool available(AppContext &ctx);
    SharedCalls(AppContext &ctx, CallDesk &desk, Telephone &phone, QWidget *window);
    ~SharedCalls() override;

    // The list of ringing calls, for the status bar.
    QWidget *panel() const { return m_panel; }
    // How this workstation is named in the shared list.
    QString workstation() const { return m_workstation; }

    // The calls of the other workstations ringing now, oldest first.
    std::vector<BroadcastCall> ringing() const;
    // Takes the oldest ringing call; false when none rings.
    bool takeOldest();
    // Takes the call `id`: its form opens here when this operator was first. Returns the form (null otherwise).
    QWidget *take(qlonglong id);
    // The line the panel shows about calls taken elsewhere ("已由 X 接听"), empty when none.
    QString notice() const;

signals:
    void changed();

private:
    void answered(std::vector<BroadcastCall> calls, const QString &error);
    void rang(const CallDesk::Ring &ring);
    void mineChanged(qlonglong id, const BroadcastCall &call);
    void expire();
    void showList();
    void say(const QString &text);

    AppContext &m_ctx;
    CallDesk &m_desk;
    Telephone &m_phone;
    QPointer<QWidget> m_window;
    QString m_workstation;
    std::unique_ptr<CallBroadcast> m_calls; // over the main connection, on the window's thread
    std::unique_ptr<CallWatcher> m_watcher;
    struct Shown
    {
        BroadcastCall call;
        QElapsedTimer since; // since it was read
    };
    std::map<qlonglong, Shown> m_ringing;
    // The calls this workstation's device rang.
    struct Mine
    {
        qlonglong historyRow = 0;
        int line = -1;
        QPointer<QObject> form;
        QElapsedTimer since;
        bool takenElsewhere = false;
        bool outcomeWritten = false;
    };
    std::map<qlonglong, Mine> m_mine;
    std::map<qlonglong, QPointer<QObject>> m_taken; // calls taken here from others: their forms
    QWidget *m_panel = nullptr;
    QHBoxLayout *m_buttons = nullptr;
    QLabel *m_notice = nullptr;
    QTimer *m_expiry = nullptr;
    QTimer *m_noticeTimer = nullptr;
};

} // namespace verdalo
