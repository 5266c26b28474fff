/*
 * Gives fixed text to the cases of four scan enums. Each enum has a constexpr table that pairs its
 * cases with names, and the public functions are plain lookups in those tables through enum_text,
 * so no state is kept. SavedScanError rows also carry a sentence for people: message returns that
 * sentence, caseName the name, and qualifiedName builds on caseName.
 */
#include "MVEngine/ScanSessions.h"

#include "MVEngine/EnumText.h"

namespace mvengine {

namespace {

// These strings go into the last-scan record, so respelling one leaves records already written
// with the old text.
constexpr enum_text::Table<Accounting, 3> accountings = {{
    {Accounting::Unknown, "Unknown"},
    {Accounting::AllocatedUpperBound, "AllocatedUpperBound"},
    {Accounting::Exact, "Exact"},
}};
// Checked while compiling: a table that fails the order check stops the build, so moving an enum
// case means moving its row.
static_assert(enum_text::in_declaration_order(accountings));

constexpr enum_text::Table<Coverage, 3> coverages = {{
    {Coverage::Unavailable, "Unavailable"},
    {Coverage::Partial, "Partial"},
    {Coverage::Complete, "Complete"},
}};
static_assert(enum_text::in_declaration_order(coverages));

// The limits 32 and 128 in the ResourceLimit sentence are typed by hand and must follow those of
// ScanRequest. A new case needs a row here, a larger row count and an entry in allSavedScanErrors.
constexpr enum_text::Table<SavedScanError, 10> savedScanErrors = {{
    {SavedScanError::LifecycleBusy, "LifecycleBusy",
     "The scan reservation is queued; retry after lifecycle contention"},
    {SavedScanError::SettingsChanged, "SettingsChanged", "Saved settings changed; reload before scanning"},
    {SavedScanError::SettingsUnavailable, "SettingsUnavailable",
     "Saved settings are unavailable; preserve them and reload"},
    {SavedScanError::LocationUnavailable, "LocationUnavailable",
     "A saved location is unavailable; restore access or review settings"},
    {SavedScanError::LocationChanged, "LocationChanged", "A saved location was replaced; choose it again"},
    {SavedScanError::IdentityUnavailable, "IdentityUnavailable",
     "Saved identity cannot be proven; choose the location again"},
    {SavedScanError::InvalidScope, "InvalidScope", "Choose a valid scan scope in settings"},
    {SavedScanError::ScopeOff, "ScopeOff",
     "Every saved scan folder is in a turned-off scan area; turn one on in Settings"},
    {SavedScanError::ResourceLimit, "ResourceLimit",
     "Reduce saved scan scope to at most 32 roots and 128 exclusions"},
    {SavedScanError::SessionRejected, "SessionRejected", "The scan session could not be started"},
}};
static_assert(enum_text::in_declaration_order(savedScanErrors));

constexpr enum_text::Table<FullDiskAccessStatus, 3> accessStatuses = {{
    {FullDiskAccessStatus::Granted, "Granted"},
    {FullDiskAccessStatus::Denied, "Denied"},
    {FullDiskAccessStatus::Unknown, "Unknown"},
}};
static_assert(enum_text::in_declaration_order(accessStatuses));

}  // namespace

std::string_view storedName(Accounting accounting) noexcept {
    return enum_text::name_of(accountings, accounting);
}

std::string_view storedName(Coverage coverage) noexcept {
    return enum_text::name_of(coverages, coverage);
}

std::string_view message(SavedScanError error) noexcept {
    return enum_text::text_of(savedScanErrors, error);
}

std::string_view caseName(SavedScanError error) noexcept {
    return enum_text::name_of(savedScanErrors, error);
}

// For ScopeOff the result is "MVEngine.SavedScanError.ScopeOff". The type name is a literal, so
// renaming the enum would not change it.
std::string qualifiedName(SavedScanError error) {
    return detail::qualify("SavedScanError", caseName(error));
}

std::string_view storedName(FullDiskAccessStatus status) noexcept {
    return enum_text::name_of(accessStatuses, status);
}

}  // namespace mvengine
