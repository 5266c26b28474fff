/*
 * Maps a setup goal to its section; goals may share one, as media and downloads do.
 */
#include "MVCore/view_models/SetupFocus.h"

namespace mvcore::SetupFocus {

Route route(SetupGoal goal) {
    switch (goal) {
        case SetupGoal::media:
        case SetupGoal::downloads: return Route::large;
        case SetupGoal::caches: return Route::cleanup;
        case SetupGoal::dups: return Route::dups;
        case SetupGoal::apps: return Route::apps;
        case SetupGoal::dev: return Route::dev;
    }
    // Reached only by a value outside the listed goals.
    return Route::large;
}

}  // namespace mvcore::SetupFocus
