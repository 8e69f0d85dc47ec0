#pragma once
// Waits for a condition while the event loop runs without pause. QTest::qWaitFor sleeps 10 ms
// between its rounds of event processing: a program part or a peer served by this thread (the
// engines of the host, a simulator on a pseudo-terminal) then takes one step per 10 ms, and a run
// of thousands of requests takes minutes instead of seconds.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

namespace VelkorTest {

// True when `condition` held within `timeoutMs` (checked every millisecond).
template <typename Condition>
bool waitWithoutPause(Condition condition, int timeoutMs)
{
    if (!condition()) {
        QEventLoop loop;
        QTimer check;
        check.setInterval(1);
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (condition() || clock.elapsed() >= timeoutMs)
                loop.quit();
        });
        check.start();
        loop.exec();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return condition();
}

} // namespace VelkorTest
