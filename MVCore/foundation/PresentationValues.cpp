/*
 * Gives each section its display label through a switch without a default, so compilers that warn
 * about unhandled enumerators can point out a missing one.
 */
#include "MVCore/foundation/PresentationValues.h"

namespace mvcore {

QLatin1StringView label(Module module) {
    switch (module) {
        case Module::cleanup: return QLatin1StringView("Cleanup");
        case Module::large: return QLatin1StringView("Large & Old Files");
        case Module::dups: return QLatin1StringView("Duplicates");
        case Module::leftovers: return QLatin1StringView("Leftovers");
        case Module::dev: return QLatin1StringView("Developer Files");
        case Module::apps: return QLatin1StringView("Applications");
    }
    // Reached only by a value that matches no enumerator.
    return {};
}

}  // namespace mvcore
