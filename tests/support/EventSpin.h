// Waits for a condition while the event loop turns, as the pages' tests
// need it: the server's events are answered as soon as they come (QTest's
// waits sleep between their turns, which would hold the server at every
// event). Every wait has its deadline.
#pragma once

#include "platform/clock/Ticker.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <memory>

namespace kestrel::test {

// True once the condition holds; false when the deadline passed first.
inline bool Spin(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// True once the timer of that name (a Ticker or a QTimer of the owner) has
// ticked `ticks` times from now: a wait proving that something does not
// happen within a number of the page's own ticks. False when the deadline
// passed first or there is no such timer.
inline bool SpinTicks(QObject* owner, const QString& timerName, int ticks, int timeoutMs) {
    QObject* timer = owner ? owner->findChild<QObject*>(timerName) : nullptr;
    if (!timer) return false;
    auto seen = std::make_shared<int>(0);
    QMetaObject::Connection c;
    if (auto* t = qobject_cast<Ticker*>(timer)) c = QObject::connect(t, &Ticker::Tick, [seen] { ++*seen; });
    else if (auto* q = qobject_cast<QTimer*>(timer)) c = QObject::connect(q, &QTimer::timeout, [seen] { ++*seen; });
    else return false;
    const bool done = Spin([seen, ticks] { return *seen >= ticks; }, timeoutMs);
    QObject::disconnect(c);
    return done;
}

}  // namespace kestrel::test
