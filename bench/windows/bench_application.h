#pragma once

#include "clock.h"

#include <QApplication>

#include <functional>
#include <utility>

namespace kestrava::bench {

// The application object of the in-process runs. Everything the user
// interface thread does reaches it as an event (timers, input, resizes,
// paints, the web engine's own tasks and frames), so the time spent in the
// outermost notify() calls is the time the interface was busy.
class BenchApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth++ == 0)
            m_started = nowMs();
        const bool result = QApplication::notify(receiver, event);
        if (--m_depth == 0) {
            m_busy += nowMs() - m_started;
            if (m_whenDone)
                std::exchange(m_whenDone, {})();
        }
        return result;
    }

    // Runs `done` once the outermost event being delivered now has been
    // handled: a handler's controls are placed as it returns, after its body.
    void whenThisEventIsDone(std::function<void()> done) { m_whenDone = std::move(done); }

    // Milliseconds spent delivering events so far, the one under way included.
    double busyMs() const { return m_busy + (m_depth > 0 ? nowMs() - m_started : 0.0); }

private:
    int m_depth = 0;
    double m_started = 0;
    double m_busy = 0;
    std::function<void()> m_whenDone;
};

} // namespace kestrava::bench
