#include "MVFeatures/shell/ShellStoreCalls.h"

#include <QPointer>

#include "MVCore/store/LiveAppStore.h"

namespace mvfeatures {

ShellStoreCalls ShellStoreCalls::of(mvcore::LiveAppStore& store) {
    const QPointer<mvcore::LiveAppStore> held(&store);
    return ShellStoreCalls{
        .escapeCleanup = [] { return false; },
        .escapeUninstall = [] { return false; },
        .loadApps = [] {},
        .dismissInterrupted = [] {},
        .canClearHistory = [held] { return held && held->history().canClear(); },
        .clearHistory = [] {},
    };
}

}  // namespace mvfeatures
