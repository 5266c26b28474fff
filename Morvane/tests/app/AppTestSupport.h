// Helpers shared by the application's window tests.
#pragma once

#include <QCoreApplication>

namespace morvane::testing {

// A few turns of the event loop, so that what the last step posted has
// arrived.
inline void turnEventLoop() {
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
}

}  // namespace morvane::testing
