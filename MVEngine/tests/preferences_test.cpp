/*
 * Pins what the settings layer shows and stores: the texts and order of its errors, the saved
 * language codes and the defaults of a new profile. The errors go through the shared table helper,
 * the codes through a small table of pairs, and the defaults through a snapshot built with no
 * arguments. Changing an expected value here means changing a text users may see, a stored code or
 * the state a new profile starts in.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "MVEngine/Preferences.h"
#include "error_cases_test_support.h"

namespace mvengine {
namespace {

using interface_testing::expectCasesInDeclarationOrder;

// Field names are fixed by the shared helper, which reads error, message and qualified from each
// row.
struct PersistenceCase {
    PersistenceError error;
    const char* message;
    const char* qualified;
};

// Fourteen rows in enum order, from Unavailable at 0 to LocationNotAFolderOrFile at 13. Several
// messages also state what happened to the data, such as that nothing was remembered, so a change
// of wording can change what the user is told about their settings.
const PersistenceCase persistenceCases[] = {
    {PersistenceError::Unavailable, "Local settings are unavailable; no change was confirmed",
     "MVEngine.PersistenceError.Unavailable"},
    {PersistenceError::LifecycleBusy, "Queued settings admission is busy; no native work entered",
     "MVEngine.PersistenceError.LifecycleBusy"},
    {PersistenceError::UnsafeStorage, "Local settings have unsafe ownership, permissions or file type",
     "MVEngine.PersistenceError.UnsafeStorage"},
    {PersistenceError::Corrupt, "Local settings are damaged; existing data was preserved",
     "MVEngine.PersistenceError.Corrupt"},
    {PersistenceError::UnsupportedVersion, "Local settings were written by an unsupported version",
     "MVEngine.PersistenceError.UnsupportedVersion"},
    {PersistenceError::Conflict, "Settings changed elsewhere; reload before trying again",
     "MVEngine.PersistenceError.Conflict"},
    {PersistenceError::Invalid, "Invalid settings or scope candidate", "MVEngine.PersistenceError.Invalid"},
    {PersistenceError::WriteUncertain, "Write durability is uncertain; reload before making another change",
     "MVEngine.PersistenceError.WriteUncertain"},
    {PersistenceError::CleanupUncertain,
     "Owned settings entry cleanup is uncertain; no further write is permitted",
     "MVEngine.PersistenceError.CleanupUncertain"},
    {PersistenceError::LocationUnavailable,
     "The location is not there or cannot be read; nothing was remembered",
     "MVEngine.PersistenceError.LocationUnavailable"},
    {PersistenceError::LocationUnreadable,
     "The chosen folder cannot be opened and listed; nothing was remembered",
     "MVEngine.PersistenceError.LocationUnreadable"},
    {PersistenceError::LocationUnresolvable,
     "The location's path loops through links or is too long; nothing was remembered",
     "MVEngine.PersistenceError.LocationUnresolvable"},
    {PersistenceError::LocationNotAFolder, "The chosen scan folder is not a folder; nothing was remembered",
     "MVEngine.PersistenceError.LocationNotAFolder"},
    {PersistenceError::LocationNotAFolderOrFile,
     "The location is neither a folder nor a file; nothing was remembered",
     "MVEngine.PersistenceError.LocationNotAFolderOrFile"},
};

TEST(PersistenceErrorTest, EveryCaseHasItsMessageAndQualifiedNameInDeclarationOrder) {
    // Equal lengths are a precondition of the helper; going on after a mismatch could index past
    // the declared list or leave cases unchecked.
    ASSERT_EQ(std::size(persistenceCases), std::size(allPersistenceErrors));
    const auto names = expectCasesInDeclarationOrder(persistenceCases, allPersistenceErrors);
    // The helper returns the distinct qualified names, so an equal count shows that none is used
    // twice.
    EXPECT_EQ(names.size(), std::size(allPersistenceErrors));
}

// These codes are what a saved profile holds, so changing one would affect profiles already
// written with the old code.
TEST(SavedAppLanguageTest, StoresTheTwoLetterCodes) {
    const std::pair<SavedAppLanguage, const char*> cases[] = {
        {SavedAppLanguage::En, "en"},
        {SavedAppLanguage::De, "de"},
        {SavedAppLanguage::Fr, "fr"},
        {SavedAppLanguage::Es, "es"},
    };
    for (const auto& [language, code] : cases) EXPECT_EQ(storedCode(language), code);
}

// A load with no stored document answers a default-constructed snapshot, so
// the record's defaults are the settings a new profile starts with.
TEST(PreferencesTest, DefaultConstructedSnapshotIsTheNewProfile) {
    // Unless the type has a constructor of its own, a const object declared without an initializer
    // compiles only when its plain number, flag and enum fields have default values. A new field
    // of that kind without a default would then stop the build here.
    const PreferencesSnapshot snapshot;
    EXPECT_EQ(snapshot.revision, 0u);
    // Revision 0 and this origin mark a snapshot that came from the defaults and not from a stored
    // document.
    EXPECT_EQ(snapshot.origin, PreferencesOrigin::Defaults);

    const Preferences& p = snapshot.preferences;
    // No language has been chosen yet, which is kept apart from a saved choice of English.
    EXPECT_FALSE(p.appLanguage.has_value());
    // These choices are plain strings, so the compiler cannot catch a misspelt value; the exact
    // spelling is checked here.
    EXPECT_EQ(p.scanMode, "startup_disk");
    EXPECT_EQ(p.theme, "light");
    EXPECT_TRUE(p.setupGoals.empty());
    EXPECT_EQ(p.cleanupLevel, "balanced");
    EXPECT_EQ(p.reminder, "monthly");
    EXPECT_EQ(p.backgroundScanChoice, "not_asked");
    EXPECT_EQ(p.backgroundScanIntervalHours, 2u);
    EXPECT_FALSE(p.skippedSetup);
    EXPECT_FALSE(p.onboardingCompleted);
    EXPECT_EQ(p.staleDays, 7u);
    EXPECT_TRUE(p.roots.empty());
    EXPECT_TRUE(p.exclusions.empty());
    // Home, applications and library on; external volumes off.
    EXPECT_TRUE(p.scopeHome);
    // Each scope flag is checked separately, so flipping the default of one shows up by name.
    EXPECT_TRUE(p.scopeApps);
    EXPECT_TRUE(p.scopeLibrary);
    EXPECT_FALSE(p.scopeExternal);
    EXPECT_FALSE(p.confirmExpanded);
    // Empty means that no scan time is known, which differs from a recorded time of 0.
    EXPECT_FALSE(p.lastScanSecs.has_value());
}

}  // namespace
}  // namespace mvengine
