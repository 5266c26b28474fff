#include "MVEngine/ScanSessions.h"

namespace mvengine {

std::string_view storedName(Accounting accounting) noexcept {
    switch (accounting) {
    case Accounting::Unknown: return "Unknown";
    case Accounting::AllocatedUpperBound: return "AllocatedUpperBound";
    case Accounting::Exact: return "Exact";
    }
    return {};
}

std::string_view storedName(Coverage coverage) noexcept {
    switch (coverage) {
    case Coverage::Unavailable: return "Unavailable";
    case Coverage::Partial: return "Partial";
    case Coverage::Complete: return "Complete";
    }
    return {};
}

std::string_view message(SavedScanError error) noexcept {
    switch (error) {
    case SavedScanError::LifecycleBusy:
        return "The scan reservation is queued; retry after lifecycle contention";
    case SavedScanError::SettingsChanged: return "Saved settings changed; reload before scanning";
    case SavedScanError::SettingsUnavailable:
        return "Saved settings are unavailable; preserve them and reload";
    case SavedScanError::LocationUnavailable:
        return "A saved location is unavailable; restore access or review settings";
    case SavedScanError::LocationChanged: return "A saved location was replaced; choose it again";
    case SavedScanError::IdentityUnavailable:
        return "Saved identity cannot be proven; choose the location again";
    case SavedScanError::InvalidScope: return "Choose a valid scan scope in settings";
    case SavedScanError::ScopeOff:
        return "Every saved scan folder is in a turned-off scan area; turn one on in Settings";
    case SavedScanError::ResourceLimit:
        return "Reduce saved scan scope to at most 32 roots and 128 exclusions";
    case SavedScanError::SessionRejected: return "The scan session could not be started";
    }
    return {};
}

std::string_view caseName(SavedScanError error) noexcept {
    switch (error) {
    case SavedScanError::LifecycleBusy: return "LifecycleBusy";
    case SavedScanError::SettingsChanged: return "SettingsChanged";
    case SavedScanError::SettingsUnavailable: return "SettingsUnavailable";
    case SavedScanError::LocationUnavailable: return "LocationUnavailable";
    case SavedScanError::LocationChanged: return "LocationChanged";
    case SavedScanError::IdentityUnavailable: return "IdentityUnavailable";
    case SavedScanError::InvalidScope: return "InvalidScope";
    case SavedScanError::ScopeOff: return "ScopeOff";
    case SavedScanError::ResourceLimit: return "ResourceLimit";
    case SavedScanError::SessionRejected: return "SessionRejected";
    }
    return {};
}

std::string qualifiedName(SavedScanError error) {
    return detail::qualify("SavedScanError", caseName(error));
}

std::string_view storedName(FullDiskAccessStatus status) noexcept {
    switch (status) {
    case FullDiskAccessStatus::Granted: return "Granted";
    case FullDiskAccessStatus::Denied: return "Denied";
    case FullDiskAccessStatus::Unknown: return "Unknown";
    }
    return {};
}

}  // namespace mvengine
