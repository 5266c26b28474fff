/*
 * Turns a failed store or scan-start call into the text the user reads, in two steps. First an
 * engine error, held in a variant, is reduced to one PreferencesFailure by the overload of
 * failureOf for its type; then that failure selects a fixed English sentence. Several engine
 * errors may share one failure, so the engine's exact cause can't be recovered from the result.
 * Nothing here keeps state, so the two steps may be called in any order and as often as needed.
 */
#include "MVCore/preferences/PreferencesFailure.h"

#include "MVCore/foundation/Overloaded.h"

namespace mvcore {

namespace {

// A chosen location's own failures refuse that choice alone where a choice
// is kept; any other caller meets them as the answers they refine: a
// location that cannot be reached as unavailable settings, a scan folder
// that is not a folder, or a location neither a folder nor a file, as an
// invalid one.
PreferencesFailure failureOf(mvengine::PersistenceError error) {
    using mvengine::PersistenceError;
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // here when the engine gains an error.
    switch (error) {
    case PersistenceError::Unavailable:
    case PersistenceError::LifecycleBusy:
    case PersistenceError::CleanupUncertain:
    case PersistenceError::LocationUnavailable:
    case PersistenceError::LocationUnreadable:
    case PersistenceError::LocationUnresolvable:
        return PreferencesFailure::unavailable;
    case PersistenceError::UnsafeStorage:
        return PreferencesFailure::unsafeStorage;
    case PersistenceError::Corrupt:
        return PreferencesFailure::corrupt;
    case PersistenceError::UnsupportedVersion:
        return PreferencesFailure::unsupportedVersion;
    case PersistenceError::Conflict:
        return PreferencesFailure::conflict;
    case PersistenceError::Invalid:
    case PersistenceError::LocationNotAFolder:
    case PersistenceError::LocationNotAFolderOrFile:
        return PreferencesFailure::invalid;
    // Kept apart from unavailable because the advice differs: that text says no change was
    // confirmed, while here the write may have landed and repeating the old change is discouraged.
    case PersistenceError::WriteUncertain:
        return PreferencesFailure::writeUncertain;
    }
    // Reached only by a value outside the listed enumerators; without it control would run off the
    // end of a non-void function, which is undefined behaviour.
    return PreferencesFailure::unavailable;
}

// Enumerators with the same name can map differently in the two overloads: LocationUnavailable
// stays locationUnavailable here, so the text can speak of a saved location, but becomes plain
// unavailable when it is a PersistenceError.
PreferencesFailure failureOf(mvengine::SavedScanError error) {
    using mvengine::SavedScanError;
    switch (error) {
    case SavedScanError::LifecycleBusy:
    case SavedScanError::SettingsUnavailable:
        return PreferencesFailure::unavailable;
    // Meets the store's Conflict in the same failure, so both lead to the advice to reload before
    // making another change.
    case SavedScanError::SettingsChanged:
        return PreferencesFailure::conflict;
    case SavedScanError::LocationUnavailable:
        return PreferencesFailure::locationUnavailable;
    case SavedScanError::LocationChanged:
        return PreferencesFailure::locationChanged;
    case SavedScanError::IdentityUnavailable:
        return PreferencesFailure::identityUnavailable;
    case SavedScanError::InvalidScope:
        return PreferencesFailure::invalid;
    case SavedScanError::ScopeOff:
        return PreferencesFailure::scopeOff;
    case SavedScanError::ResourceLimit:
        return PreferencesFailure::scopeLimit;
    case SavedScanError::SessionRejected:
        return PreferencesFailure::sessionRejected;
    }
    return PreferencesFailure::unavailable;
}

}  // namespace

PreferencesFailure preferencesFailure(const PreferencesError& error) {
    // std::visit needs a handler for every alternative, so one added to PreferencesError without a
    // match here does not compile. For example, SavedScanError::ScopeOff takes the second lambda
    // and comes out as scopeOff.
    return std::visit(Overloaded{
                          [](mvengine::PersistenceError persistence) { return failureOf(persistence); },
                          [](mvengine::SavedScanError savedScan) { return failureOf(savedScan); },
                          [](OtherPreferencesError) { return PreferencesFailure::unavailable; },
                      },
                      error);
}

QString message(PreferencesFailure failure) {
    switch (failure) {
    case PreferencesFailure::unavailable:
        return QStringLiteral("Settings are unavailable. Check access, then reload. No change was confirmed.");
    case PreferencesFailure::unsafeStorage:
        return QStringLiteral("Settings storage could not be verified. Existing data was not replaced.");
    case PreferencesFailure::corrupt:
        return QStringLiteral(
            "Settings could not be read. Existing data was preserved; no exclusions were silently removed.");
    case PreferencesFailure::unsupportedVersion:
        return QStringLiteral("These settings need a compatible version of Morvane. Existing data was preserved.");
    case PreferencesFailure::conflict:
        return QStringLiteral("Settings changed elsewhere. Reload before making another change.");
    case PreferencesFailure::invalid:
        return QStringLiteral(
            "Settings or saved locations could not be validated. Review the selection before continuing.");
    case PreferencesFailure::writeUncertain:
        return QStringLiteral(
            "The settings write may have completed. Reload to check its state; do not retry the old change.");
    case PreferencesFailure::locationUnavailable:
        return QStringLiteral(
            "A saved location is unavailable. Restore access, then reload settings. No exclusion was removed.");
    case PreferencesFailure::locationChanged:
        return QStringLiteral("A saved location was replaced. Reload settings and choose it again before scanning.");
    case PreferencesFailure::identityUnavailable:
        return QStringLiteral("A saved identity cannot be proven. Reload settings and choose that location again.");
    case PreferencesFailure::scopeLimit:
        // The limits are plain text, so they must be edited by hand if the scan limits change. The
        // two literals join into one string, which is why the first ends with a space.
        return QStringLiteral(
            "Saved scope exceeds the scan limit of 32 folders or 128 exclusions. Reload settings and remove some "
            "locations; existing settings were preserved.");
    case PreferencesFailure::sessionRejected:
        return QStringLiteral(
            "The scan session could not start. Stop other scans or reopen Morvane, then reload settings.");
    case PreferencesFailure::scopeOff:
        return QStringLiteral(
            "Every saved scan folder is in a scan area that is turned off. Turn an area on in Settings, or choose "
            "another folder.");
    }
    // A value outside the enumerators gives a null QString, for which isEmpty() is true.
    return {};
}

}  // namespace mvcore
