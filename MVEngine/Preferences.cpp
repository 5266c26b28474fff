/*
 * Turns the preferences enumerations into text through two constant tables, one row per
 * enumerator. The languages table carries a code only, while the errors table pairs each case name
 * with an English sentence. The public functions are lookups in these tables, and the qualified
 * name is built on top of the bare case name, so a name is spelled in one place.
 */
#include "MVEngine/Preferences.h"

#include "MVEngine/EnumText.h"

namespace mvengine {

namespace {

// The second column is the stored code itself, so changing a string here changes what storedCode
// answers for preferences.
constexpr enum_text::Table<SavedAppLanguage, 4> languages = {{
    {SavedAppLanguage::En, "en"},
    {SavedAppLanguage::De, "de"},
    {SavedAppLanguage::Fr, "fr"},
    {SavedAppLanguage::Es, "es"},
}};
// Checked while compiling: a row out of step with the enumeration stops the build.
static_assert(enum_text::in_declaration_order(languages));

// A new PersistenceError case needs a row at its declared position, a larger count than 14, and an
// entry in allPersistenceErrors.
constexpr enum_text::Table<PersistenceError, 14> persistenceErrors = {{
    {PersistenceError::Unavailable, "Unavailable", "Local settings are unavailable; no change was confirmed"},
    {PersistenceError::LifecycleBusy, "LifecycleBusy",
     "Queued settings admission is busy; no native work entered"},
    {PersistenceError::UnsafeStorage, "UnsafeStorage",
     "Local settings have unsafe ownership, permissions or file type"},
    {PersistenceError::Corrupt, "Corrupt", "Local settings are damaged; existing data was preserved"},
    {PersistenceError::UnsupportedVersion, "UnsupportedVersion",
     "Local settings were written by an unsupported version"},
    {PersistenceError::Conflict, "Conflict", "Settings changed elsewhere; reload before trying again"},
    {PersistenceError::Invalid, "Invalid", "Invalid settings or scope candidate"},
    {PersistenceError::WriteUncertain, "WriteUncertain",
     "Write durability is uncertain; reload before making another change"},
    {PersistenceError::CleanupUncertain, "CleanupUncertain",
     "Owned settings entry cleanup is uncertain; no further write is permitted"},
    {PersistenceError::LocationUnavailable, "LocationUnavailable",
     "The location is not there or cannot be read; nothing was remembered"},
    {PersistenceError::LocationUnreadable, "LocationUnreadable",
     "The chosen folder cannot be opened and listed; nothing was remembered"},
    {PersistenceError::LocationUnresolvable, "LocationUnresolvable",
     "The location's path loops through links or is too long; nothing was remembered"},
    {PersistenceError::LocationNotAFolder, "LocationNotAFolder",
     "The chosen scan folder is not a folder; nothing was remembered"},
    {PersistenceError::LocationNotAFolderOrFile, "LocationNotAFolderOrFile",
     "The location is neither a folder nor a file; nothing was remembered"},
}};
static_assert(enum_text::in_declaration_order(persistenceErrors));

}  // namespace

std::string_view storedCode(SavedAppLanguage language) noexcept {
    return enum_text::name_of(languages, language);
}

std::string_view message(PersistenceError error) noexcept {
    return enum_text::text_of(persistenceErrors, error);
}

std::string_view caseName(PersistenceError error) noexcept {
    return enum_text::name_of(persistenceErrors, error);
}

// Conflict, for example, first becomes "Conflict" through caseName, then gains its prefix in
// detail::qualify. The result is an owned string, unlike the views returned above.
std::string qualifiedName(PersistenceError error) {
    return detail::qualify("PersistenceError", caseName(error));
}

}  // namespace mvengine
