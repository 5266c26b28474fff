/*
 * Tells the first-run routes from the others, and toggles a goal by whether `erase` removed one.
 */
#include "MVCore/foundation/Routes.h"

namespace mvcore {

bool isOnboarding(Route route) {
    return route == Route::welcome || route == Route::setup || route == Route::access;
}

void SetupAnswers::toggle(SetupGoal goal) {
    if (goals.erase(goal) == 0) goals.insert(goal);
}

}  // namespace mvcore
