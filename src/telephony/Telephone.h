#pragma once

#include "data/AppContext.h"
#include "telephony/CallForms.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QWidget;

namespace verdalo {

class ModemCallerId;
class SipCallerId;
class RecordingBox;
class SimulatedBox;
class SimulatedBoxServer;
class TFlaidian_jieshou;
class TFlaidian_luyin;
class WavePlayer;

// The main window's telephone: starts the device chosen at login (a caller-ID box, a recording box, a modem,
// or none), opens call-order forms for it, reports its state for the status bar, and holds the program's one
// recording player; or a SIP account of internet telephony. Without hardware drivers the boxes are the simulated box,
// driven by `verdalo-phone`.
class Telephone : public QObject, public CallForms
{
    Q_OBJECT
public:
    // `open` creates, fills and shows a call-order form (the main window's way of doing it).
    using FormOpener = std::function<QWidget *(const QString &number, CallRecord *record)>;
    Telephone(AppContext &ctx, CallDesk &desk, FormOpener open, QWidget *window);
    ~Telephone() override;

    // Starts the login's device; once per run.
    void start();

    WavePlayer &player() { return *m_player; }
    QString state() const { return m_state; }
    TFlaidian_jieshou *reception() const { return m_reception; }
    TFlaidian_luyin *recording() const { return m_recording; }
    ModemCallerId *modem() const { return m_modem; }
    SipCallerId *sip() const { return m_sip; }
    SimulatedBox *simulatedBox() const { return m_box.get(); }

    QObject *openCallForm(const QString &number, const QString &caption, CallRecord *record) override;
    void bringToFront(QObject *form) override;
    void setRecordingFile(QObject *form, const QString &path) override;
    void showError(const QString &text) override;

signals:
    void stateChanged(const QString &state);
    // The recording of a call form's call started (a recording box, when the line was lifted).
    void recordingStarted(QObject *form, const QString &path);
    // The device says the call on `line` ended before anyone answered it here (a SIP service's CANCEL).
    void lineEnded(int line);

private:
    void setState(const QString &s);
    SimulatedBox &simulated(bool recording);

    AppContext &m_ctx;
    CallDesk &m_desk;
    FormOpener m_open;
    QPointer<QWidget> m_window;
    WavePlayer *m_player;
    std::unique_ptr<SimulatedBox> m_box;
    SimulatedBoxServer *m_server = nullptr;
    TFlaidian_jieshou *m_reception = nullptr;
    TFlaidian_luyin *m_recording = nullptr;
    ModemCallerId *m_modem = nullptr;
    SipCallerId *m_sip = nullptr;
    bool m_started = false;
    QString m_state;
    QString m_serverProblem;
};

} // namespace verdalo
