// How a preferences load, write or saved-scope scan start can fail, as the
// user is told. Every error met on the road to the stored preferences is one
// `PreferencesError`; the controller turns it into one of the thirteen
// `PreferencesFailure` cases, each with one fixed English message. The
// application store also shows that message when a scan start is refused.
#pragma once

#include <QString>

#include <cstdint>
#include <expected>
#include <variant>

#include "MVCore/foundation/RawValues.h"
#include "MVEngine/Preferences.h"
#include "MVEngine/ScanSessions.h"

namespace mvcore {

// Anything that is neither the store's error nor a saved-scope scan start's:
// an engine call dropped at exit, an engine fault. The preferences treat it
// as an unavailable store.
struct OtherPreferencesError {
    bool operator==(const OtherPreferencesError&) const = default;
};

using PreferencesError = std::variant<mvengine::PersistenceError, mvengine::SavedScanError, OtherPreferencesError>;

template <class T>
using PreferencesResult = std::expected<T, PreferencesError>;

enum class PreferencesFailure : std::uint8_t {
    unavailable,
    unsafeStorage,
    corrupt,
    unsupportedVersion,
    conflict,
    invalid,
    writeUncertain,
    locationUnavailable,
    locationChanged,
    identityUnavailable,
    scopeLimit,
    sessionRejected,
    scopeOff,
};

template <>
struct RawValueTable<PreferencesFailure> {
    static constexpr RawValueCase<PreferencesFailure> cases[] = {
        {PreferencesFailure::unavailable, "unavailable"},
        {PreferencesFailure::unsafeStorage, "unsafeStorage"},
        {PreferencesFailure::corrupt, "corrupt"},
        {PreferencesFailure::unsupportedVersion, "unsupportedVersion"},
        {PreferencesFailure::conflict, "conflict"},
        {PreferencesFailure::invalid, "invalid"},
        {PreferencesFailure::writeUncertain, "writeUncertain"},
        {PreferencesFailure::locationUnavailable, "locationUnavailable"},
        {PreferencesFailure::locationChanged, "locationChanged"},
        {PreferencesFailure::identityUnavailable, "identityUnavailable"},
        {PreferencesFailure::scopeLimit, "scopeLimit"},
        {PreferencesFailure::sessionRejected, "sessionRejected"},
        {PreferencesFailure::scopeOff, "scopeOff"},
    };
};

// The failure the user is shown for `error`.
PreferencesFailure preferencesFailure(const PreferencesError& error);

// The fixed English text of the failure.
QString message(PreferencesFailure failure);

}  // namespace mvcore
