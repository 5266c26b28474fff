#include "MVEngine/Preferences.h"

namespace mvengine {

std::string_view storedCode(SavedAppLanguage language) noexcept {
    switch (language) {
    case SavedAppLanguage::En: return "en";
    case SavedAppLanguage::De: return "de";
    case SavedAppLanguage::Fr: return "fr";
    case SavedAppLanguage::Es: return "es";
    }
    return {};
}

std::string_view message(PersistenceError error) noexcept {
    switch (error) {
    case PersistenceError::Unavailable: return "Local settings are unavailable; no change was confirmed";
    case PersistenceError::LifecycleBusy: return "Queued settings admission is busy; no native work entered";
    case PersistenceError::UnsafeStorage: return "Local settings have unsafe ownership, permissions or file type";
    case PersistenceError::Corrupt: return "Local settings are damaged; existing data was preserved";
    case PersistenceError::UnsupportedVersion: return "Local settings were written by an unsupported version";
    case PersistenceError::Conflict: return "Settings changed elsewhere; reload before trying again";
    case PersistenceError::Invalid: return "Invalid settings or scope candidate";
    case PersistenceError::WriteUncertain:
        return "Write durability is uncertain; reload before making another change";
    case PersistenceError::CleanupUncertain:
        return "Owned settings entry cleanup is uncertain; no further write is permitted";
    }
    return {};
}

std::string_view caseName(PersistenceError error) noexcept {
    switch (error) {
    case PersistenceError::Unavailable: return "Unavailable";
    case PersistenceError::LifecycleBusy: return "LifecycleBusy";
    case PersistenceError::UnsafeStorage: return "UnsafeStorage";
    case PersistenceError::Corrupt: return "Corrupt";
    case PersistenceError::UnsupportedVersion: return "UnsupportedVersion";
    case PersistenceError::Conflict: return "Conflict";
    case PersistenceError::Invalid: return "Invalid";
    case PersistenceError::WriteUncertain: return "WriteUncertain";
    case PersistenceError::CleanupUncertain: return "CleanupUncertain";
    }
    return {};
}

std::string qualifiedName(PersistenceError error) {
    return detail::qualify("PersistenceError", caseName(error));
}

}  // namespace mvengine
