#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <future>
#include <optional>
#include <vector>

namespace verdalo {

struct Settings;

// A receipt printer spoken to directly, in ESC/POS: on a device (/dev/usb/lp0, /dev/ttyUSB0 at a serial speed)
// or on the network (host, port 9100 unless given).
struct ThermalPrinter
{
    static inline const QString kKind = QStringLiteral("热敏打印机（ESC/POS）");
    static inline const QString kSystemKind = QStringLiteral("系统打印机");
    static inline const QString kReceipt = QStringLiteral("小票打印机");
    static inline const QString kKitchen = QStringLiteral("后厨打印机");
    static constexpr int kDefaultPort = 9100;
    static constexpr int kTimeoutMs = 3000;

    QString role; // 小票打印机 or 后厨打印机: the settings it comes from and the name in messages
    QString address; // a device path, or "host" / "host:port"
    int baud = 9600; // serial devices
    int paperMm = 58; // 58 or 80
    bool askStatus = false; // the printer answers DLE EOT: a roll that ran out is reported

    int columns() const;
    bool isDevice() const { return address.startsWith(QLatin1Char('/')); }
    // The printer as the operator knows it: "后厨打印机（192.168.1.60:9100）".
    QString label() const;

    // Host and port of a network address; false with the reason when it is neither a device nor host[:port].
    static bool parseAddress(const QString &address, QString *host, quint16 *port, QString *error);
    // A device path or a network address that `parseAddress` takes; false with the reason.
    static bool validAddress(const QString &address, QString *error);
    // The settings keys of a role: "小票打印机种类", "小票打印机地址", …
    static QString key(const QString &role, const QString &what) { return role + what; }
    // The printer configured for `role`, when its kind is ESC/POS; nothing when the role prints through the
    // system's printers.
    static std::optional<ThermalPrinter> fromSettings(const Settings &settings, const QString &role);
};

// What sending one batch of bytes came to.
struct ThermalSendResult
{
    QString reason; // empty when every byte was handed over
    qint64 bytes = 0; // bytes handed over
    qint64 elapsedUs = 0; // from the start of the send to the last byte handed over (or the failure)
    bool ok() const { return reason.isEmpty(); }
};

// Sends `bytes` to the printer, waiting at most `timeoutMs` for a connection, for room to write and for the
// status answer. Blocks the calling thread for that long at most; never creates a device file. The reason of a
// failure is written for the operator: "设备不存在", "没有写入权限…", "3秒内没有应答", "缺纸", …
ThermalSendResult sendToThermalPrinter(
    const ThermalPrinter &printer, const QByteArray &bytes, int timeoutMs = ThermalPrinter::kTimeoutMs);

// The documents of one print that go to one ESC/POS printer, sent as one stream.
struct ThermalBatch
{
    ThermalPrinter printer;
    QStringList documents; // the layouts' names, for the messages
    QByteArray bytes;
    ThermalSendResult sent;
};

// Sends batches to their printers, each on a thread of its own, so that a printer that does not answer holds up
// neither the others nor, for longer than its time-out, the caller.
class ThermalSpool
{
public:
    ~ThermalSpool();
    // The batch of `printer`'s address, made on first use.
    ThermalBatch &batch(const ThermalPrinter &printer);
    bool isEmpty() const { return m_batches.empty(); }
    void start(int timeoutMs = ThermalPrinter::kTimeoutMs);
    // Waits for every send started; the batches with their results.
    const std::vector<ThermalBatch> &finish();

private:
    std::vector<ThermalBatch> m_batches;
    std::vector<std::future<ThermalSendResult>> m_sending;
};

} // namespace verdalo
