/*
 * Turns a shop's drawer port name into a device path and sends the drawer pulse either straight to
 * that device file or through the receipt printer when the drawer hangs on it. The settings
 * overload picks the route. The printer route is the one that can wait, so openCashDrawerLater
 * runs only that route on a worker thread and hands the message back through `done`.
 */
#include "printing/CashDrawer.h"

#include "core/Session.h"
#include "printing/EscPosReceipt.h"
#include "printing/ThermalPrinter.h"

#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace verdalo {
namespace {

const QString kDrawerFailed = QStringLiteral("开钱箱出错！请检查连接，没有钱箱请将系统设置的“钱箱接口”选择成空的。");

} // namespace

QString cashDrawerDevice(const QString &port)
{
    const QString p = port.trimmed();
    static const QRegularExpression lpt(QStringLiteral("^LPT([1-9])$"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression com(
        QStringLiteral("^COM([1-9][0-9]?)$"), QRegularExpression::CaseInsensitiveOption);
    if (const auto m = lpt.match(p); m.hasMatch())
        return QStringLiteral("/dev/lp%1").arg(m.captured(1).toInt() - 1);
    if (const auto m = com.match(p); m.hasMatch())
        return QStringLiteral("/dev/ttyS%1").arg(m.captured(1).toInt() - 1);
    return p;
}

bool openCashDrawer(const QString &port, QString *error)
{
    static const unsigned char pulse[] = { 0x1B, 0x70, 0x00, 0x3C, 0xFF };
    const QString device = cashDrawerDevice(port);
    // An empty port is how a shop without a drawer switches it off (the error text says so).
    if (device.isEmpty())
        return true;
    // Stays empty on success and holds the first failure met, so later steps must not overwrite
    // it.
    QString reason;
    {
        const QByteArray path = device.toLocal8Bit();
        // Non-blocking: a pipe with nobody reading, or a printer port that is gone, fails at once instead of
        // freezing the window.
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            reason = QString::fromLocal8Bit(std::strerror(errno));
        } else {
            const ssize_t n = ::write(fd, pulse, sizeof pulse);
            // Saved before close(), which may change errno.
            const int writeErrno = errno;
            // A short write is a failure too, even though no errno describes it.
            if (n != static_cast<ssize_t>(sizeof pulse))
                reason = n < 0 ? QString::fromLocal8Bit(std::strerror(writeErrno)) : QStringLiteral("写入不完整");
            // A close failure is only reported when the write itself went through.
            if (::close(fd) != 0 && reason.isEmpty())
                reason = QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    if (reason.isEmpty())
        return true;
    if (error) {
        *error = kDrawerFailed + QLatin1Char('\r') + device + QStringLiteral("：") + reason;
    }
    return false;
}

bool openCashDrawer(const Settings &settings, QString *error)
{
    const auto printer = ThermalPrinter::fromSettings(settings, ThermalPrinter::kReceipt);
    // Falls back to the drawer's own port when there is no receipt printer or the drawer is not
    // set as hanging on it.
    if (!printer || !settings.isYes(QStringLiteral("钱箱接在打印机上")))
        return openCashDrawer(settings.value(QStringLiteral("钱箱端口")), error);
    // The drawer opens whatever the paper does.
    ThermalPrinter drawerOnly = *printer;
    drawerOnly.askStatus = false;
    const ThermalSendResult sent = sendToThermalPrinter(drawerOnly, escpos::drawerPulse());
    if (sent.ok())
        return true;
    if (error)
        *error = kDrawerFailed + QLatin1Char('\r') + printer->label() + QStringLiteral("：") + sent.reason;
    return false;
}

void openCashDrawerLater(const Settings &settings, QObject *context, std::function<void(const QString &error)> done)
{
    // Mirrors the route test in openCashDrawer(Settings), so the port route runs here
    // synchronously and `done` fires before this returns.
    const bool throughPrinter = settings.isYes(QStringLiteral("钱箱接在打印机上"))
        && ThermalPrinter::fromSettings(settings, ThermalPrinter::kReceipt);
    if (!throughPrinter) {
        QString error;
        openCashDrawer(settings, &error);
        done(error);
        return;
    }
    // Shared so the message outlives both the thread lambda and the finished slot, whichever ends
    // last.
    auto error = std::make_shared<QString>();
    QThread *worker = QThread::create([settings, error] { openCashDrawer(settings, error.get()); });
    // With `context` as receiver, Qt queues the slot to that object's thread and drops it if
    // `context` is destroyed first, in which case `done` is never called.
    QObject::connect(worker, &QThread::finished, context, [error, done = std::move(done)] { done(*error); });
    // The thread object deletes itself once it has finished, so the caller keeps no handle to it.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

} // namespace verdalo
