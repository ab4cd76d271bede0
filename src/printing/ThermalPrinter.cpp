/*
 * Sends byte streams to receipt printers, either over TCP to host:port or through a device path
 * such as a serial line. sendToThermalPrinter takes the lock for the printer's address, opens the
 * socket or device, optionally asks for the paper status, then writes every byte; one clock
 * started on entry bounds the lock wait, the connect, the status reply and the write together.
 * ThermalSpool gathers one byte batch per address, start runs one asynchronous send per batch, and
 * finish waits for them and stores each result in its batch.
 */
#include "printing/ThermalPrinter.h"

#include "core/Session.h"
#include "printing/EscPosReceipt.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace verdalo {

int ThermalPrinter::columns() const
{
    return escpos::columnsFor(paperMm);
}

QString ThermalPrinter::label() const
{
    return address.isEmpty() ? role : role + QStringLiteral("（") + address + QStringLiteral("）");
}

// Accepts host, host:port, [v6] and [v6]:port; a port outside 1 to 65535 or a non-number after the
// colon fails, with the reason put in error when one is given.
bool ThermalPrinter::parseAddress(const QString &address, QString *host, quint16 *port, QString *error)
{
    const QString a = address.trimmed();
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (a.isEmpty())
        return fail(QStringLiteral("没有填写打印机地址"));
    if (a.startsWith(QLatin1Char('/')))
        return fail(QStringLiteral("这是设备路径，不是网络地址"));
    QString h = a;
    int p = kDefaultPort;
    // host:port; a bracketed IPv6 address keeps its own colons.
    const qsizetype colon = a.lastIndexOf(QLatin1Char(':'));
    // Splits at the last colon only when it closes a bracketed host ('[fe80::1]:4000') or is the
    // only colon ('printer:4000'); a bare 'fe80::1' has several colons, stays whole and gets
    // kDefaultPort.
    if (colon > 0
        && (a.startsWith(QLatin1Char('[')) ? a.at(colon - 1) == QLatin1Char(']') : a.count(QLatin1Char(':')) == 1)) {
        bool ok = false;
        p = a.mid(colon + 1).toInt(&ok);
        if (!ok || p < 1 || p > 65535)
            return fail(QStringLiteral("端口“%1”不对（1到65535）").arg(a.mid(colon + 1)));
        h = a.left(colon);
    }
    // Brackets come off whether or not a port followed, so '[::1]' yields host '::1'.
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    if (h.isEmpty() || h.contains(QLatin1Char(' ')))
        return fail(QStringLiteral("地址“%1”不对").arg(a));
    if (host)
        *host = h;
    if (port)
        *port = static_cast<quint16>(p);
    return true;
}

// Device paths pass without any check that the device exists; that only shows when openDevice
// runs.
bool ThermalPrinter::validAddress(const QString &address, QString *error)
{
    const QString a = address.trimmed();
    if (a.startsWith(QLatin1Char('/')))
        return true;
    return parseAddress(a, nullptr, nullptr, error);
}

std::optional<ThermalPrinter> ThermalPrinter::fromSettings(const Settings &s, const QString &role)
{
    if (s.value(key(role, QStringLiteral("种类"))) != kKind)
        return std::nullopt;
    ThermalPrinter p;
    p.role = role;
    p.address = s.value(key(role, QStringLiteral("地址"))).trimmed();
    bool ok = false;
    const int baud = s.value(key(role, QStringLiteral("波特率"))).toInt(&ok);
    // A missing, non-numeric or non-positive baud rate becomes 9600.
    p.baud = ok && baud > 0 ? baud : 9600;
    // Any paper width of 80 or more counts as 80 and anything else, unset included, as 58: 76
    // gives 58.
    p.paperMm = s.value(key(role, QStringLiteral("纸宽"))).toInt() >= 80 ? 80 : 58;
    p.askStatus = s.isYes(key(role, QStringLiteral("查询状态")));
    return p;
}

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Rates not listed, 9600 itself included, map to B9600, so 14400 runs at 9600.
speed_t speedOf(int baud)
{
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B9600;
    }
}

// Milliseconds left until `deadline` on `clock`, never negative.
int left(const QElapsedTimer &clock, int timeoutMs)
{
    // The clamp matters: poll treats a negative timeout as waiting forever, while 0 returns at
    // once.
    return static_cast<int>(std::max<qint64>(0, timeoutMs - clock.elapsed()));
}

// Waits for `events` on `fd` until the deadline: 1 ready, 0 timed out, -1 error (errno set).
int waitFor(int fd, short events, const QElapsedTimer &clock, int timeoutMs)
{
    // EINTR retries with the remaining time recomputed, so a signal never stretches the deadline.
    for (;;) {
        pollfd p { fd, events, 0 };
        const int n = ::poll(&p, 1, left(clock, timeoutMs));
        if (n < 0 && errno == EINTR)
            continue;
        // An error or invalid-descriptor flag counts as failure only when none of the awaited
        // events came with it; SO_ERROR gives the reason, and EIO is used when there is none or
        // the descriptor is not a socket.
        if (n > 0 && (p.revents & (POLLERR | POLLNVAL)) && !(p.revents & events)) {
            int error = 0;
            socklen_t len = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error == 0)
                error = EIO;
            errno = error;
            return -1;
        }
        return n;
    }
}

QString noAnswer(int timeoutMs)
{
    // Seconds to three significant digits: 5000 gives 5 and 2500 gives 2.5.
    return QStringLiteral("%1秒内没有应答").arg(QString::number(timeoutMs / 1000.0, 'g', 3));
}

// Opens a TCP connection within the time left; -1 with the reason.
int connectTo(const QString &host, quint16 port, const QElapsedTimer &clock, int timeoutMs, QString *reason)
{
    // Tries each IPv4 or IPv6 address the name resolves to, in turn; reason keeps the last
    // failure, and the loop stops once the deadline has passed.
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const QByteArray service = QByteArray::number(port);
    if (const int rc = ::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &found); rc != 0) {
        *reason = QStringLiteral("找不到主机“%1”：%2").arg(host, QString::fromLocal8Bit(::gai_strerror(rc)));
        return -1;
    }
    int fd = -1;
    for (addrinfo *ai = found; ai; ai = ai->ai_next) {
        // Non-blocking, so connect returns at once and waitFor bounds it; the socket handed back
        // stays non-blocking, which writeAll relies on for its EAGAIN path.
        fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            *reason = systemReason(errno);
            continue;
        }
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0)
            break;
        if (errno == EINPROGRESS) {
            const int ready = waitFor(fd, POLLOUT, clock, timeoutMs);
            int error = 0;
            socklen_t len = sizeof error;
            // Being writable does not by itself mean connected; SO_ERROR must also be 0.
            if (ready > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0)
                break;
            if (ready == 0)
                *reason = noAnswer(timeoutMs);
            else
                *reason = error == ECONNREFUSED || errno == ECONNREFUSED
                    ? QStringLiteral("连接被拒绝（这个地址和端口上没有打印机在听）")
                    : systemReason(error ? error : errno);
        } else {
            *reason = errno == ECONNREFUSED ? QStringLiteral("连接被拒绝（这个地址和端口上没有打印机在听）")
                                            : systemReason(errno);
        }
        ::close(fd);
        // fd is the return value, so it must be -1 when every address fails.
        fd = -1;
        if (left(clock, timeoutMs) == 0)
            break;
    }
    ::freeaddrinfo(found);
    return fd;
}

// Opens the device without creating it and without waiting on it; a serial line is set to raw 8N1 at the speed.
int openDevice(const ThermalPrinter &printer, QString *reason)
{
    // stat comes first so that a missing device and a permission problem each get their own
    // message before open is tried.
    const QByteArray path = printer.address.toLocal8Bit();
    struct stat st
    {
    };
    const QString noRight = QStringLiteral("没有写入权限（请把操作系统用户加入 lp 组或 dialout 组，再重新登录）");
    if (::stat(path.constData(), &st) != 0) {
        *reason = errno == ENOENT || errno == ENOTDIR ? QStringLiteral("设备不存在（打印机没有接上或没有开机）")
            : errno == EACCES                         ? noRight
                                                      : systemReason(errno);
        return -1;
    }
    // Reading is needed only for the status answer; O_NOCTTY keeps a serial line from becoming the
    // controlling terminal, O_NONBLOCK keeps open and writes from hanging, and a regular file is
    // appended to so successive prints follow one another.
    const int flags = (printer.askStatus ? O_RDWR : O_WRONLY) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC
        | (S_ISREG(st.st_mode) ? O_APPEND : 0);
    const int fd = ::open(path.constData(), flags);
    if (fd < 0) {
        *reason = errno == EACCES || errno == EPERM ? noRight
            : errno == ENXIO || errno == ENODEV     ? QStringLiteral("设备没有响应（打印机没有开机）")
                                                    : systemReason(errno);
        return -1;
    }
    // Only terminals get line settings: raw mode with 8 data bits, one stop bit, no parity, no
    // hardware flow control, modem lines ignored and reads that return at once.
    if (::isatty(fd)) {
        termios t {};
        if (::tcgetattr(fd, &t) == 0) {
            ::cfmakeraw(&t);
            t.c_cflag |= CLOCAL | CREAD;
            t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
            t.c_cc[VMIN] = 0;
            t.c_cc[VTIME] = 0;
            ::cfsetispeed(&t, speedOf(printer.baud));
            ::cfsetospeed(&t, speedOf(printer.baud));
            ::tcsetattr(fd, TCSANOW, &t);
        }
    }
    return fd;
}

// Writes all of `bytes` within the time left.
bool writeAll(
    int fd, const QByteArray &bytes, const QElapsedTimer &clock, int timeoutMs, qint64 *written, QString *reason)
{
    // MSG_NOSIGNAL turns a peer that hung up into EPIPE instead of SIGPIPE; on a device, send
    // fails with ENOTSOCK and plain write takes over.
    const char *p = bytes.constData();
    qint64 rest = bytes.size();
    while (rest > 0) {
        const ssize_t n = ::send(fd, p, static_cast<size_t>(rest), MSG_NOSIGNAL);
        const ssize_t m = n < 0 && errno == ENOTSOCK ? ::write(fd, p, static_cast<size_t>(rest)) : n;
        // written adds up across partial writes, so a stall after 600 of 1000 bytes reports both
        // numbers.
        if (m > 0) {
            p += m;
            rest -= m;
            *written += m;
            continue;
        }
        if (m < 0 && errno == EINTR)
            continue;
        if (m < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            *reason = errno == EPIPE || errno == ECONNRESET ? QStringLiteral("打印机断开了连接") : systemReason(errno);
            return false;
        }
        // Reached on EAGAIN or a write of zero bytes: waits for room until the deadline.
        const int ready = waitFor(fd, POLLOUT, clock, timeoutMs);
        if (ready == 0) {
            *reason = QStringLiteral("%1，只收下了%2字节中的%3字节（打印机可能卡纸、缺纸或忙）")
                          .arg(noAnswer(timeoutMs))
                          .arg(bytes.size())
                          .arg(*written);
            return false;
        }
        if (ready < 0) {
            *reason = systemReason(errno);
            return false;
        }
    }
    return true;
}

// Asks for the paper sensors and reads the one byte of the answer.
bool paperStatus(int fd, const QElapsedTimer &clock, int timeoutMs, QString *reason)
{
    qint64 written = 0;
    if (!writeAll(fd, escpos::paperStatusQuery(), clock, timeoutMs, &written, reason))
        return false;
    // The answer is one byte; a wake with EAGAIN waits again, a read of 0 means the peer closed,
    // and escpos::paperOut judges the byte.
    for (;;) {
        const int ready = waitFor(fd, POLLIN, clock, timeoutMs);
        if (ready == 0) {
            *reason = noAnswer(timeoutMs) + QStringLiteral("（没有回报状态）");
            return false;
        }
        if (ready < 0) {
            *reason = systemReason(errno);
            return false;
        }
        unsigned char answer = 0;
        const ssize_t n = ::read(fd, &answer, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            *reason = n == 0 ? QStringLiteral("打印机断开了连接") : systemReason(errno);
            return false;
        }
        if (escpos::paperOut(answer)) {
            *reason = QStringLiteral("缺纸（请装上打印纸）");
            return false;
        }
        return true;
    }
}

// One send at a time to each printer: two prints close together (two orders saved in quick succession, a slow
// serial line) would otherwise mix their bytes on a device.
std::shared_ptr<std::timed_mutex> printerLock(const QString &address)
{
    // Locks are kept per trimmed address and never removed, and the shared_ptr keeps a lock alive
    // while a sender holds it; only identical address text shares a lock.
    static std::mutex guard;
    static std::map<QString, std::shared_ptr<std::timed_mutex>> locks;
    const std::lock_guard lock(guard);
    auto &m = locks[address.trimmed()];
    if (!m)
        m = std::make_shared<std::timed_mutex>();
    return m;
}

} // namespace

ThermalSendResult sendToThermalPrinter(const ThermalPrinter &printer, const QByteArray &bytes, int timeoutMs)
{
    ThermalSendResult r;
    QElapsedTimer clock;
    clock.start();
    // The lock wait runs on the same clock as the rest, so time spent behind an earlier print
    // leaves less for connecting and writing.
    const auto busy = printerLock(printer.address);
    std::unique_lock turn(*busy, std::defer_lock);
    if (!turn.try_lock_for(std::chrono::milliseconds(timeoutMs))) {
        r.reason
            = QStringLiteral("打印机忙，%1秒内前一次打印还没有送完").arg(QString::number(timeoutMs / 1000.0, 'g', 3));
        r.elapsedUs = clock.nsecsElapsed() / 1000;
        return r;
    }
    int fd = -1;
    if (printer.address.trimmed().isEmpty()) {
        r.reason = QStringLiteral("没有设置打印机地址");
    } else if (printer.isDevice()) {
        fd = openDevice(printer, &r.reason);
    } else {
        QString host;
        quint16 port = 0;
        if (ThermalPrinter::parseAddress(printer.address, &host, &port, &r.reason))
            fd = connectTo(host, port, clock, timeoutMs, &r.reason);
    }
    // With askStatus, the paper check must pass before any receipt byte goes out; r.bytes counts
    // what was accepted even when the write stops early.
    if (fd >= 0) {
        if (!printer.askStatus || paperStatus(fd, clock, timeoutMs, &r.reason))
            writeAll(fd, bytes, clock, timeoutMs, &r.bytes, &r.reason);
        ::close(fd);
    }
    r.elapsedUs = clock.nsecsElapsed() / 1000;
    return r;
}

ThermalSpool::~ThermalSpool()
{
    // Blocks until every started send has returned and records the results.
    finish();
}

ThermalBatch &ThermalSpool::batch(const ThermalPrinter &printer)
{
    // One printer serving both targets gets one stream: two at once on a device would interleave their bytes.
    for (ThermalBatch &b : m_batches) {
        // Matching on the trimmed address keeps the first printer's settings for the batch; the
        // returned reference points into m_batches, and a later call that appends can move it, so
        // use it before asking for another.
        if (b.printer.address.trimmed() == printer.address.trimmed())
            return b;
    }
    m_batches.push_back({ printer, {}, {}, {} });
    return m_batches.back();
}

void ThermalSpool::start(int timeoutMs)
{
    // Each task gets its own copy of the printer and the bytes, so the batches can change while
    // sends run; m_sending[i] belongs to m_batches[i] because tasks are pushed in batch order.
    for (const ThermalBatch &b : m_batches)
        m_sending.push_back(std::async(std::launch::async, [printer = b.printer, bytes = b.bytes, timeoutMs] {
            return sendToThermalPrinter(printer, bytes, timeoutMs);
        }));
}

const std::vector<ThermalBatch> &ThermalSpool::finish()
{
    // get blocks until that send is done and can be taken only once; valid turns false after it,
    // so a later call, such as the destructor's, keeps the stored results.
    for (size_t i = 0; i < m_sending.size(); ++i) {
        if (m_sending[i].valid())
            m_batches[i].sent = m_sending[i].get();
    }
    return m_batches;
}

} // namespace verdalo
