#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace verdalo::test {

// Runs the event loop until `done` or `ms` pass (for service tests without QtTest); whether it was done.
template<typename F> bool waitFor(F &&done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return done();
}

} // namespace verdalo::test
