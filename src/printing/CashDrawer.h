#pragma once

#include <QString>

#include <functional>

class QObject;

namespace verdalo {

// Sends the drawer-kick pulse (ESC p 0, 120 ms on, 510 ms off) to the receipt printer's port. The port is a
// device path ("/dev/usb/lp0"); the names of the shop's PCs map to the devices ("LPT1" -> /dev/lp0,
// "COM1" -> /dev/ttyS0); an empty port means the shop has no drawer. Nothing is ever created: a port that does
// not exist is an error. False with the
// operator's message (the fixed text, a line break, the system's reason) when the pulse could not be sent.
bool openCashDrawer(const QString &port, QString *error);

QString cashDrawerDevice(const QString &port);

struct Settings;
// The drawer of this workstation: through the receipt printer when it hangs on an ESC/POS printer (钱箱接在打印机上
// is "是" and the receipt printer is of that kind), waiting for it at most the printer's time-out; otherwise the
// pulse on 钱箱端口 as above. The same message on failure, naming the printer and its reason.
bool openCashDrawer(const Settings &settings, QString *error);
// The same without holding up the caller while a printer that carries the drawer is waited for: `done` is called on
// `context`'s thread with the message, empty when the drawer opened (at once when the drawer has a port of its own).
void openCashDrawerLater(const Settings &settings, QObject *context, std::function<void(const QString &error)> done);

} // namespace verdalo
