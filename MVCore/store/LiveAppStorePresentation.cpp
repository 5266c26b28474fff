// The store's reading of its results for the screens: the restored last
// scan, the age of the live results and the confirmation preference.
#include <QLocale>
#include <QTimeZone>

#include "MVCore/store/LiveAppStore.h"

namespace mvcore {

std::optional<RestoredScanPresentation> LiveAppStore::restoredPresentation() const {
    return restoredPresentation(QTimeZone::systemTimeZone(), QLocale::system());
}

std::optional<RestoredScanPresentation> LiveAppStore::restoredPresentation(const QTimeZone& zone,
                                                                           const QLocale& locale) const {
    const auto* shown = std::get_if<RestoredScanState::Restored>(&restored_->phase());
    if (shown == nullptr) return std::nullopt;
    // Live results always take precedence.
    if (state_->sessionID().has_value() || isScanning()) return std::nullopt;
    // Through the filter the live sections are given: what the user
    // excluded is left out of the restored results as well.
    return RestoredScanPresentation(shown->record, shown->scopeChanged, clock_(), staleDays(), zone, locale,
                                    savedExclusions());
}

std::uint32_t LiveAppStore::staleDays() const {
    const std::optional<mvengine::PreferencesSnapshot>& snapshot = observedPreferences();
    return snapshot ? snapshot->preferences.staleDays : 7;
}

mvengine::ScanStaleness LiveAppStore::staleness() const {
    return state_->staleness(staleDays());
}

bool LiveAppStore::resultsOutOfDate() const {
    const mvengine::ScanStaleness verdict = staleness();
    return std::holds_alternative<mvengine::ScanStalenessStale>(verdict) ||
           std::holds_alternative<mvengine::ScanStalenessClockBehind>(verdict);
}

bool LiveAppStore::confirmExpanded() const {
    const std::optional<mvengine::PreferencesSnapshot>& snapshot = observedPreferences();
    return snapshot && snapshot->preferences.confirmExpanded;
}

}  // namespace mvcore
