// Waits for a condition while the event loop turns, as the pages' tests
// need it: the server's events are answered as soon as they come (QTest's
// waits sleep between their turns, which would hold the server at every
// event). Every wait has its deadline.
#pragma once

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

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

}  // namespace kestrel::test
