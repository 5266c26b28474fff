/*
 * Wraps store operations in callbacks that hold a guarded pointer to the store, so they can
 * outlive it: the ones that answer then return false and the others do nothing.
 */
#include "MVFeatures/shell/ShellStoreCalls.h"

#include <QPointer>

#include "MVCore/store/LiveAppStore.h"

namespace mvfeatures {

ShellStoreCalls ShellStoreCalls::of(mvcore::LiveAppStore& store) {
    const QPointer<mvcore::LiveAppStore> held(&store);
    // Designated initialisers have to follow the order in which the struct declares its fields.
    return ShellStoreCalls{
        .escapeCleanup = [held] { return held && held->escapeCleanup(); },
        .escapeUninstall = [held] { return held && held->escapeUninstall(); },
        .loadApps =
            [held] {
                if (held) held->loadApps();
            },
        .dismissInterrupted =
            [held] {
                if (held) held->dismissInterrupted();
            },
        .canClearHistory = [held] { return held && held->canClearHistory(); },
        // Started, not awaited: the history model reports how it went.
        .clearHistory =
            [held] {
                if (held) static_cast<void>(held->clearHistory());
            },
        .cleanupSheet = std::nullopt,
        .uninstallSheet = std::nullopt,
        .trashSheet = std::nullopt,
    };
}

}  // namespace mvfeatures
