// What the shell asks of the store beyond reading it: the Escape steps of
// the cleanup and uninstall flows, loading the installed applications,
// dismissing the interrupted-operations notice and clearing the history.
// `of` gives the store's own operations; a test gives its own.
#pragma once

#include <functional>
#include <optional>

#include "MVFeatures/sheets/LiveCleanupSheets.h"
#include "MVFeatures/sheets/LiveUninstallSheets.h"
#include "MVFeatures/sheets/LiveTrashSheets.h"

namespace mvcore {
class LiveAppStore;
}

namespace mvfeatures {

struct ShellStoreCalls {
    // Each answers whether the flow used the key.
    std::function<bool()> escapeCleanup;
    std::function<bool()> escapeUninstall;
    std::function<void()> loadApps;
    std::function<void()> dismissInterrupted;
    // The history could be cleared now (the history model's answer).
    std::function<bool()> canClearHistory;
    // Started, not awaited.
    std::function<void()> clearHistory;
    // The cleanup sheets' calls; absent: the store's own.
    std::optional<CleanupSheetCalls> cleanupSheet;
    // The uninstall sheets' calls; absent: the store's own.
    std::optional<UninstallSheetCalls> uninstallSheet;
    // The Empty Trash sheets' calls; absent: the store's own.
    std::optional<TrashSheetCalls> trashSheet;

    static ShellStoreCalls of(mvcore::LiveAppStore& store);
};

}  // namespace mvfeatures
