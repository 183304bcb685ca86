// Waiting in a test for another thread to reach a point, without processing events: the deadline only turns a
// hang into a failure with a message, long before ctest's timeout, and never decides a passing run.
#pragma once

#include <QDeadlineTimer>
#include <functional>
#include <thread>

// Yields until Done holds; false when it still did not after a minute.
inline bool SpinUntil(const std::function<bool()>& Done) {
    const QDeadlineTimer guard(60000);
    while (!Done()) {
        if (guard.hasExpired())
            return false;
        std::this_thread::yield();
    }
    return true;
}
