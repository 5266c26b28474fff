#include "MVCore/view_models/SectionViewModels.h"

#include <algorithm>
#include <limits>
#include <variant>

#include "MVCore/foundation/MVFormat.h"
#include "MVCore/foundation/TableSortKeys.h"
#include "MVCore/store/LiveAppStore.h"

namespace mvcore::SectionViewModels {

std::optional<LiveSectionPhase> scanPhase(const LiveAppStore& store) {
    const LiveScanState& state = store.state();
    if (!state.sessionID()) return LiveSectionPhase::notScanned;
    if (store.isScanning() || !state.terminal()) return LiveSectionPhase::scanning;
    if (!std::holds_alternative<mvengine::ScanTerminalCompleted>(*state.terminal())) {
        return LiveSectionPhase::incomplete;
    }
    return std::nullopt;
}

QString badge(LiveSectionPhase phase, std::uint64_t shown) {
    switch (phase) {
        case LiveSectionPhase::scanning: return QStringLiteral("Scanning\u2026");
        case LiveSectionPhase::finding: return QStringLiteral("Finding\u2026");
        case LiveSectionPhase::empty:
        case LiveSectionPhase::results: return shown > 0 ? count(shown) : QString();
        case LiveSectionPhase::notScanned:
        case LiveSectionPhase::incomplete:
        case LiveSectionPhase::failed: return {};
    }
    return {};
}

QString scanButtonLabel(bool isStartupDisk) {
    return isStartupDisk ? QStringLiteral("Scan Disk") : QStringLiteral("Scan Selected Folders");
}

QString tilde(QStringView path, QStringView home) {
    return TableSortKeys::tilde(path, home);
}

QString location(QStringView displayPath, QStringView home) {
    return TableSortKeys::cleanupLocation(displayPath, home);
}

QString name(QStringView displayPath) {
    return TableSortKeys::lastPathComponent(displayPath);
}

QString count(std::uint64_t n) {
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return MVFormat::number(static_cast<std::int64_t>(std::min(n, largest)));
}

QString counted(std::uint64_t n, const QString& singular, const QString& plural) {
    return count(n) + (n == 1 ? singular : plural);
}

}  // namespace mvcore::SectionViewModels
