/*
 * Publishes each ring of this workstation's device to a call list shared through the main
 * database, and shows the other workstations' ringing calls as buttons in a status panel.
 * CallDesk's ring observer feeds rang(), which publishes the call and keeps it in m_mine; the
 * CallWatcher hands each read of the shared list to answered(), which sorts every row into an own
 * call (mineChanged), a call taken here (m_taken) or another workstation's ringing call
 * (m_ringing). take() claims a call through CallBroadcast, and only a claim it won opens a form,
 * through CallDesk::receiveClaimed and Telephone. expire() runs every two seconds, ageing ringing
 * calls by local time and forgetting own calls after four hours; showList() rebuilds the buttons.
 */
#include "telephony/SharedCalls.h"

#include "core/DbError.h"
#include "orders/Txiaoshou2.h"
#include "telephony/CallForms.h"
#include "telephony/Telephone.h"
#include "widgets/DataGrid.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSysInfo>
#include <QTimer>

namespace verdalo {

namespace {

// Counts the SharedCalls objects made in this process. It only ever goes up, so each one gets its
// own number in its workstation name.
int s_windows = 0;

QString lineText(const BroadcastCall &c)
{
    QString text = c.line >= 0 ? QStringLiteral("线%1 ").arg(c.line) : QString();
    text += c.caller();
    if (!c.customerName.isEmpty())
        text += QLatin1Char(' ') + c.customerName;
    return text;
}

} // namespace

bool SharedCalls::available(AppContext &ctx)
{
    // Because of the short-circuit, CallBroadcast::ensure is called only for a network session on
    // PostgreSQL.
    return ctx.session.isNetwork() && ctx.main().isPostgres() && CallBroadcast::ensure(ctx.main());
}

SharedCalls::SharedCalls(AppContext &ctx, CallDesk &desk, Telephone &phone, QWidget *window)
    : QObject(window)
    , m_ctx(ctx)
    , m_desk(desk)
    , m_phone(phone)
    , m_window(window)
    // Two programs may run on one machine (one per data folder): the process tells them apart, and a count the
    // main windows of one process.
    , m_workstation(QSysInfo::machineHostName() + QLatin1Char('/') + QString::number(QCoreApplication::applicationPid())
          + QLatin1Char('/') + QString::number(++s_windows))
    , m_calls(std::make_unique<CallBroadcast>(ctx.main()))
{
    m_panel = new QWidget(window);
    m_panel->setObjectName(QStringLiteral("ringingCalls"));
    auto *layout = new QHBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(QStringLiteral("来电（F9 接听）："), m_panel);
    layout->addWidget(title);
    m_buttons = new QHBoxLayout;
    layout->addLayout(m_buttons);
    m_notice = new QLabel(m_panel);
    m_notice->setObjectName(QStringLiteral("ringingNotice"));
    m_notice->setStyleSheet(QStringLiteral("color: #0000ff"));
    layout->addWidget(m_notice);
    m_panel->hide();

    // Each say() restarts this single-shot timer, so a notice stays for 8 seconds after the latest
    // message. After that it is cleared, and showList hides the panel if nothing rings.
    m_noticeTimer = new QTimer(this);
    m_noticeTimer->setSingleShot(true);
    m_noticeTimer->setInterval(8000);
    connect(m_noticeTimer, &QTimer::timeout, this, [this] {
        m_notice->clear();
        showList();
    });
    // Calls age out here, by the time read with them: no statement for it.
    m_expiry = new QTimer(this);
    m_expiry->setInterval(2000);
    connect(m_expiry, &QTimer::timeout, this, &SharedCalls::expire);
    m_expiry->start();

    // Both desk callbacks capture this; the destructor resets them, so the desk does not call into
    // a destroyed object.
    m_desk.setRingObserver([this](const CallDesk::Ring &r) { rang(r); });
    // A database error is only logged, so the outcome of a claimed call can be lost, but closing
    // the form goes on.
    m_desk.setClaimedClosed([this](qlonglong id, bool ordered) {
        m_taken.erase(id);
        try {
            m_calls->finish(id, ordered);
        } catch (const DbError &e) {
            qCWarning(lcTelephony).noquote() << "shared call outcome not written:" << e.message();
        }
    });
    connect(&m_phone, &Telephone::recordingStarted, this, [this](QObject *form, const QString &path) {
        // Stores the recording path on every own call whose form started the recording, so that
        // the workstation that takes the call can attach it to its form (see answered()).
        for (auto &[id, mine] : m_mine) {
            if (mine.form == form) {
                try {
                    m_calls->setRecording(id, path);
                } catch (const DbError &e) {
                    qCWarning(lcTelephony).noquote() << "shared call recording not written:" << e.message();
                }
            }
        }
    });
    // The map is ordered by id, so reverse iteration visits the highest id first. Only that one
    // call is marked ended, and a failure to write it is ignored.
    connect(&m_phone, &Telephone::lineEnded, this, [this](int line) {
        // The newest call of the line not taken yet.
        for (auto it = m_mine.rbegin(); it != m_mine.rend(); ++it) {
            if (it->second.line == line && !it->second.takenElsewhere) {
                try {
                    m_calls->end(it->first);
                } catch (const DbError &) { }
                break;
            }
        }
    });
    DataModule &data = ctx.data;
    // The watcher gets a function that opens a main connection of its own, separate from the one
    // m_calls uses; whatever it reads arrives in answered().
    m_watcher = std::make_unique<CallWatcher>([&data] { return data.openMainAgain(); }, this,
        [this](std::vector<BroadcastCall> calls, const QString &error) { answered(std::move(calls), error); });
}

SharedCalls::~SharedCalls()
{
    // Clears the callbacks set in the constructor, which capture this.
    m_desk.setRingObserver({});
    m_desk.setClaimedClosed({});
}

void SharedCalls::rang(const CallDesk::Ring &ring)
{
    BroadcastCall c;
    c.line = ring.line;
    c.number = ring.number;
    c.reported = ring.reported;
    c.customerNumber = ring.record.customerNumber;
    c.customerName = ring.record.customerName;
    c.workstation = m_workstation;
    c.historyRow = ring.historyRow;
    qlonglong id = 0;
    try {
        id = m_calls->publish(c);
    } catch (const DbError &e) {
        // The call is taken here as before; the others do not see it.
        qCWarning(lcTelephony).noquote() << "ring not shared:" << e.message();
        // The call is returned before it goes into m_mine, so it is neither followed nor expired
        // and stays this workstation's alone.
        return;
    }
    Mine &mine = m_mine[id];
    mine.historyRow = ring.historyRow;
    mine.line = ring.line;
    mine.form = ring.form;
    // Starts the clock for expire()'s four-hour limit.
    mine.since.start();
    // Taken here: the others' lists drop it once the order is saved.
    if (auto *form = qobject_cast<Txiaoshou *>(ring.form)) {
        // When the order is saved on this workstation, the call is claimed here, unless another
        // workstation already has it or the entry has expired from m_mine. Errors are ignored.
        connect(form, &Txiaoshou::orderSaved, this, [this, id] {
            const auto it = m_mine.find(id);
            if (it == m_mine.end() || it->second.takenElsewhere)
                return;
            try {
                m_calls->claim(id, m_ctx.session.userName, m_workstation);
            } catch (const DbError &) { }
        });
    }
}

void SharedCalls::answered(std::vector<BroadcastCall> calls, const QString &error)
{
    if (!error.isEmpty()) {
        // The server is away: the board says so; the list waits for the watcher's next connection.
        qCWarning(lcTelephony).noquote() << "shared calls not read:" << error;
        return;
    }
    // The order of the tests matters: own calls first, then calls taken here, then this
    // workstation's rows from an earlier run, and only then the others' calls.
    for (BroadcastCall &c : calls) {
        if (m_mine.count(c.id)) {
            mineChanged(c.id, c);
            continue;
        }
        if (const auto taken = m_taken.find(c.id); taken != m_taken.end()) {
            // Taken here: the recording the ringing workstation started goes with the order saved here.
            if (auto *form = qobject_cast<Txiaoshou2 *>(taken->second.data());
                form && !c.recordingFile.isEmpty() && form->recordingFile() != c.recordingFile)
                form->setRecordingFile(c.recordingFile);
            continue;
        }
        if (c.workstation == m_workstation)
            continue; // a call of this workstation from before this run
        const auto it = m_ringing.find(c.id);
        if (c.ringing()) {
            // A call seen for the first time beeps once. Later reads only replace the row and
            // restart since, so expire() measures from the latest read.
            const bool fresh = it == m_ringing.end();
            Shown &s = m_ringing[c.id];
            s.call = c;
            s.since.start();
            if (fresh)
                QApplication::beep(); // nothing where the machine has no sound
        } else if (it != m_ringing.end()) {
            m_ringing.erase(it);
            // No notice when this workstation made the claim: take() has already erased such a
            // call from m_ringing.
            if (c.claimed() && c.claimerWorkstation != m_workstation)
                say(QStringLiteral("%1 已由 %2 接听").arg(lineText(c), c.claimer));
        }
    }
    showList();
}

void SharedCalls::mineChanged(qlonglong id, const BroadcastCall &c)
{
    Mine &mine = m_mine[id];
    // takenElsewhere makes this run once per call, although every read reports the claim again.
    if (c.claimed() && c.claimerWorkstation != m_workstation && !mine.takenElsewhere) {
        mine.takenElsewhere = true;
        m_desk.takenElsewhere(mine.historyRow);
        if (auto *form = qobject_cast<Txiaoshou2 *>(mine.form.data())) {
            const QString text = QStringLiteral("已由 %1 接听").arg(c.claimer);
            // Nothing entered yet (no line in the cart, nothing typed), and no recording to come for it here: the
            // form goes. Otherwise it stays, with what the operator typed, and says who has the call.
            if (!form->saved() && form->cartGrid->rowCount() == 0 && !form->typedInto() && !m_phone.recording()) {
                form->close();
            } else {
                form->setWindowTitle(form->windowTitle() + QStringLiteral("（") + text + QStringLiteral("）"));
                form->announce(text);
            }
        }
        say(QStringLiteral("%1 已由 %2 接听").arg(lineText(c), c.claimer));
    }
    // The outcome is written once, and only for a call taken elsewhere. "订货" counts as ordered;
    // any other non-empty outcome does not.
    if (mine.takenElsewhere && !c.outcome.isEmpty() && !mine.outcomeWritten) {
        mine.outcomeWritten = true;
        try {
            m_desk.recordOutcome(mine.historyRow, c.outcome == QStringLiteral("订货"));
        } catch (const DbError &e) {
            qCWarning(lcTelephony).noquote() << "call history outcome not written:" << e.message();
        }
    }
}

void SharedCalls::expire()
{
    bool dropped = false;
    for (auto it = m_ringing.begin(); it != m_ringing.end();) {
        BroadcastCall now = it->second.call;
        // The row's ages grow by the local time since it was read. For example, a row read with
        // ageSeconds 10 is judged 3 seconds later as 13, and an ended call's endedSeconds advances
        // the same way.
        const double passed = double(it->second.since.elapsed()) / 1000;
        now.ageSeconds += passed;
        if (now.ended)
            now.endedSeconds += passed;
        if (!now.ringing()) {
            it = m_ringing.erase(it);
            dropped = true;
        } else {
            ++it;
        }
    }
    // A call of this workstation is followed for as long as its outcome may come.
    for (auto it = m_mine.begin(); it != m_mine.end();)
        it = it->second.since.elapsed() > 4 * 3600 * 1000 ? m_mine.erase(it) : std::next(it);
    // Only a change to m_ringing needs new buttons; dropping own calls does not touch the panel.
    if (dropped)
        showList();
}

void SharedCalls::showList()
{
    // Empties the layout, deleting each button along with its item, so the list is always rebuilt
    // in full from m_ringing.
    while (QLayoutItem *item = m_buttons->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto &[id, shown] : m_ringing) {
        auto *b = new QPushButton(lineText(shown.call), m_panel);
        b->setObjectName(QStringLiteral("ringing%1").arg(id));
        b->setToolTip(QStringLiteral("点击或按 F9 接听（%1）").arg(shown.call.caller()));
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(QStringLiteral("color: #ff0000"));
        // The init-capture copies the map key into the button's handler.
        connect(b, &QPushButton::clicked, this, [this, id = id] { take(id); });
        m_buttons->addWidget(b);
    }
    // The panel shows while a call rings or a notice is up.
    m_panel->setVisible(!m_ringing.empty() || !m_notice->text().isEmpty());
    emit changed();
}

void SharedCalls::say(const QString &text)
{
    m_notice->setText(text);
    m_noticeTimer->start();
}

std::vector<BroadcastCall> SharedCalls::ringing() const
{
    std::vector<BroadcastCall> out;
    for (const auto &[id, shown] : m_ringing)
        out.push_back(shown.call);
    return out;
}

QString SharedCalls::notice() const
{
    return m_notice->text();
}

bool SharedCalls::takeOldest()
{
    if (m_ringing.empty())
        return false;
    // The first map entry has the smallest id.
    take(m_ringing.begin()->first);
    return true;
}

QWidget *SharedCalls::take(qlonglong id)
{
    CallBroadcast::Claim claim;
    try {
        // When the claim cannot be written, the error is shown and the call stays in the list.
        claim = m_calls->claim(id, m_ctx.session.userName, m_workstation);
    } catch (const DbError &e) {
        m_phone.showError(e.message());
        return nullptr;
    }
    // The call leaves the list whether the claim was won or lost.
    m_ringing.erase(id);
    const BroadcastCall &c = claim.call;
    if (!claim.won) {
        // A lost claim means either another operator claimed the call or the call ended first.
        say(c.claimed() ? QStringLiteral("%1 已由 %2 接听").arg(lineText(c), c.claimer)
                        : QStringLiteral("%1 的来电已结束").arg(c.caller()));
        showList();
        return nullptr;
    }
    showList();
    // The form opens as a ring of this workstation's device opens it, without a history row of its own.
    CallDesk::Result r;
    try {
        // The desk gets an opener that opens the form through Telephone, titled "订货：" and the
        // number.
        r = m_desk.receiveClaimed(c.number, c.reported, id, [this](const QString &number, CallRecord *record) {
            return m_phone.openCallForm(number, QStringLiteral("订货：") + number, record);
        });
    } catch (const DbError &e) {
        m_phone.showError(e.message());
        return nullptr;
    }
    // Existing only brings the open form forward. Opened is remembered in m_taken, so later reads
    // can pass on a recording, and the closed callback removes the entry again. Any other result
    // with a message shows that message.
    if (r.outcome == CallDesk::Outcome::Existing && r.form) {
        m_phone.bringToFront(r.form);
    } else if (r.outcome == CallDesk::Outcome::Opened) {
        m_taken[id] = r.form;
        if (auto *form = qobject_cast<Txiaoshou2 *>(r.form); form && !c.recordingFile.isEmpty())
            form->setRecordingFile(c.recordingFile);
    } else if (!r.message.isEmpty()) {
        m_phone.showError(r.message);
    }
    // Null when no form came back or the form is not a widget.
    return qobject_cast<QWidget *>(r.form);
}

} // namespace verdalo
