#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace verdalo::test {

// The modem's side of a pseudo-terminal: the program opens the other side as its serial port.
class FakeModem
{
public:
    FakeModem()
    {
        m_fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0 || grantpt(m_fd) != 0 || unlockpt(m_fd) != 0)
            return;
        termios raw {};
        tcgetattr(m_fd, &raw);
        cfmakeraw(&raw);
        tcsetattr(m_fd, TCSANOW, &raw);
        m_path = QString::fromLocal8Bit(ptsname(m_fd));
    }
    ~FakeModem() { closeLine(); }
    QString path() const { return m_path; }
    // The modem unplugged.
    void closeLine()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // What the program sent, up to the carriage return of a command; events run meanwhile.
    QByteArray command()
    {
        QDeadlineTimer deadline(5000);
        while (!m_in.contains('\r') && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            char buf[256];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0)
                m_in.append(buf, n);
        }
        const qsizetype cr = m_in.indexOf('\r');
        const QByteArray out = m_in.left(cr);
        m_in.remove(0, cr + 1);
        return out;
    }
    // False when the line did not take it all.
    bool say(const QByteArray &bytes) { return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size(); }

private:
    int m_fd = -1;
    QString m_path;
    QByteArray m_in;
};

// Runs events until `done` holds (the program reads the pseudo-terminal in its event loop).
template<typename F> bool until(F done, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

} // namespace verdalo::test
