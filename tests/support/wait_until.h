#pragma once

#include <QDeadlineTimer>
#include <QTest>

namespace kestrava::testing {

// Polls `condition` every `intervalMs` until it holds or `timeoutMs` have
// passed; the Qt event loop keeps running meanwhile. True if it held.
template <class Condition>
bool waitUntil(Condition condition, int timeoutMs, int intervalMs = 20)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(intervalMs);
    }
}

} // namespace kestrava::testing
