// Helpers for tests of asynchronous core code: the work is driven by a manual
// clock, and what the event loop carries (a woken sleeper, the next turn of a
// queue) is delivered by turning the loop until nothing is left.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>

namespace mvcore::testing {

// Delivers everything posted to the main event loop, including what the
// delivered events post in turn (a few rounds cover every chain the core
// builds). Never waits for time.
inline void drainEvents() {
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

}  // namespace mvcore::testing
