/*
 * Exercises how the preferences controller turns chosen locations into saved roots and exclusions,
 * and those into a scope that a scan may use. The controller works through a recording repository
 * wrapped around a temporary store, so calls can be counted while real documents are written.
 * Choices are remembered and then saved; asking for a scope candidate checks the stored locations
 * again and yields either a candidate or nothing, with a message explaining why. The tests compare
 * the controller's view with the stored document, because a refusal must leave both unchanged. The
 * last two groups cover the area switches, which decide which roots take part.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <string>
#include <vector>

#include "MVCore/preferences/LivePreferencesController.h"
#include "PreferencesTestSupport.h"

namespace mvcore {
namespace {

using mvengine::RememberedLocation;
using testing::finish;
using testing::FinishingEngineCalls;
using testing::RecordingRepository;
using testing::TemporaryStore;

// Member order matters: the repository is made from the store and the controller from the
// repository, and destruction runs the other way, so the controller goes before what it uses.
struct ScopeFixture {
    FinishingEngineCalls calls;
    TemporaryStore store;
    std::shared_ptr<RecordingRepository> repository = std::make_shared<RecordingRepository>(store.repository());
    LivePreferencesController controller{repository};

    // Loads once so that every test starts with a ready controller and a snapshot. A controller
    // that was never loaded behaves differently, as the area switch test shows at its end.
    ScopeFixture() { finish(controller.reload()); }

    // Reads the document in the store and not the controller's snapshot, so a change that stayed
    // in memory does not pass for a saved one. True selects the roots, false the exclusions, in
    // stored order.
    std::vector<std::string> storedPaths(bool roots) const {
        const mvengine::Preferences stored = store.stored().preferences;
        std::vector<std::string> paths;
        for (const RememberedLocation& location : roots ? stored.roots : stored.exclusions) paths.push_back(location.path);
        return paths;
    }
    // Resolves links the way the stored texts are expected to be. Qt returns an empty string for a
    // path that does not exist, so call this while something stands at the path.
    std::string canonical(const QString& path) const { return QFileInfo(path).canonicalFilePath().toStdString(); }
};

// A file cannot be a scan folder: the whole choice is refused, saying so,
// and the settings stay ready as they were.
TEST(PreferencesScopeTest, AFileAmongTheRootsRefusesTheChoiceAndSavesNothing) {
    ScopeFixture fixture;
    const QString folder = fixture.store.folder(QStringLiteral("photos"));
    const QString file = fixture.store.file(QStringLiteral("notes.txt"));
    const std::optional<mvengine::PreferencesSnapshot> before = fixture.controller.snapshot();
    // The folder comes first and would be accepted alone, so this also shows that no part of a
    // choice is kept when a later entry is refused.
    EXPECT_EQ(finish(fixture.controller.rememberRoots({folder, file})), std::nullopt);
    EXPECT_EQ(fixture.controller.phase(), PreferencesPhase(PreferencesReady{}));
    EXPECT_EQ(fixture.controller.snapshot(), before);
    EXPECT_EQ(fixture.controller.locationRefusal(), FolderPickerPolicy::notAFolderMessage());
    EXPECT_EQ(fixture.repository->saves, 0);
    // The marker stands for a document that was never written: neither the fixture's reload nor
    // the refused choice has created one.
    EXPECT_EQ(fixture.store.documentBytes(), QByteArrayLiteral("<missing>"));
}

TEST(PreferencesScopeTest, AnEmptyChoiceChangesNothing) {
    ScopeFixture fixture;
    // Taken after the fixture's reload, so the comparison below covers the two empty choices
    // alone.
    const std::uint64_t epoch = fixture.controller.pickerEpoch();
    finish(fixture.controller.rememberRoots({}));
    finish(fixture.controller.addExclusions({}));
    EXPECT_EQ(fixture.controller.pickerEpoch(), epoch);
    EXPECT_EQ(fixture.repository->remembers, 0);
}

// Paths are compared as the engine's canonical texts, so the same folder
// reached through a link is one root.
TEST(PreferencesScopeTest, AFolderAndALinkToItAreRememberedOnceAndReplaceEveryEarlierRoot) {
    ScopeFixture fixture;
    const QString a = fixture.store.folder(QStringLiteral("a"));
    const QString b = fixture.store.folder(QStringLiteral("b"));
    const QString c = fixture.store.folder(QStringLiteral("c"));
    // Three roots are stored first, so that replacing can be told from appending: the next choice
    // must bring the list from three down to one.
    finish(fixture.controller.rememberRoots({a, b, c}));
    ASSERT_EQ(fixture.storedPaths(true).size(), 3u);

    const QString photos = fixture.store.folder(QStringLiteral("photos"));
    const QString link = fixture.store.path(QStringLiteral("photos-link"));
    ASSERT_TRUE(QFile::link(photos, link));
    // The folder, a link to it and the folder again are three entries with one canonical path, so
    // a single root remains.
    finish(fixture.controller.rememberRoots({photos, link, photos}));
    EXPECT_EQ(fixture.storedPaths(true), std::vector<std::string>{fixture.canonical(photos)});
    // The mode is stored together with the roots; it decides whether a scope check uses them at
    // all.
    EXPECT_EQ(fixture.store.stored().preferences.scanMode, "custom_folders");
    EXPECT_EQ(fixture.controller.phase(), PreferencesPhase(PreferencesReady{}));
}

TEST(PreferencesScopeTest, AReaddedExclusionMovesLastWithItsFreshIdentityAndFilesAreAccepted) {
    ScopeFixture fixture;
    const QString cache = fixture.store.folder(QStringLiteral("cache"));
    const QString log = fixture.store.file(QStringLiteral("big.log"));
    finish(fixture.controller.addExclusions({cache, log}));
    EXPECT_EQ(fixture.storedPaths(false), (std::vector{fixture.canonical(cache), fixture.canonical(log)}));

    // The stored list is cache, log. Adding cache again drops its old entry and appends the new
    // one, giving log, cache. Unlike rememberRoots, addExclusions keeps the entries that were not
    // chosen again.
    finish(fixture.controller.addExclusions({cache}));
    EXPECT_EQ(fixture.storedPaths(false), (std::vector{fixture.canonical(log), fixture.canonical(cache)}));
}

// A check never removes what it cannot confirm: the scope is withheld and
// the exclusion stays stored for the user to review.
TEST(PreferencesScopeTest, OneReplacedExclusionWithholdsTheScopeAndIsKept) {
    ScopeFixture fixture;
    const QString root = fixture.store.folder(QStringLiteral("root"));
    const QString cache = fixture.store.folder(QStringLiteral("cache"));
    finish(fixture.controller.rememberRoots({root}));
    finish(fixture.controller.addExclusions({cache}));
    // Another folder now stands at the excluded path; the first one is kept
    // aside so its inode cannot be reused.
    ASSERT_TRUE(QDir().rename(cache, fixture.store.path(QStringLiteral("cache-old"))));
    // The path text is now the same as before while the folder behind it is a different one, so
    // only a comparison of identities can tell them apart.
    fixture.store.folder(QStringLiteral("cache"));

    const std::optional<LiveScopeCandidate> candidate = finish(fixture.controller.scopeCandidate());
    EXPECT_EQ(candidate, std::nullopt);
    EXPECT_EQ(fixture.controller.scopeMessage(),
              QStringLiteral("Saved locations need review. No exclusion was removed and scanning must stay blocked."));
    // Roots are listed before exclusions, here one of each. The size is asserted first because the
    // two lines below index into the list.
    ASSERT_EQ(fixture.controller.scopeChecks().size(), 2u);
    const LiveLocationCheck& rootCheck = fixture.controller.scopeChecks()[0];
    const LiveLocationCheck& exclusionCheck = fixture.controller.scopeChecks()[1];
    EXPECT_EQ(rootCheck.kind, LiveLocationCheck::Kind::root);
    // Unchanged; without birth times on the test's file system it could only
    // be unproven, never replaced.
    EXPECT_TRUE(rootCheck.validity == mvengine::LocationValidity::UnchangedCandidate ||
                rootCheck.validity == mvengine::LocationValidity::RevalidationRequired)
        << rootCheck.message().toStdString();
    // The id is built from the kind and the stored path, so it stays the same although the folder
    // was replaced.
    EXPECT_EQ(exclusionCheck.id(), QStringLiteral("exclusion:") + QString::fromStdString(fixture.canonical(cache)));
    EXPECT_EQ(exclusionCheck.validity, mvengine::LocationValidity::Replaced);
    EXPECT_EQ(exclusionCheck.message(), QStringLiteral("This location changed. Choose it again before scanning."));
    // A withheld scope is not a failure of the settings: the controller stays ready and its
    // message carries the reason.
    EXPECT_EQ(fixture.controller.phase(), PreferencesPhase(PreferencesReady{}));
    EXPECT_EQ(fixture.storedPaths(false), std::vector<std::string>{fixture.canonical(cache)});
}

// A saved scan folder this account can no longer open and list is checked
// as the scan would enter it: its row says it can't be read and the scope
// stays withheld, while a folder as closed that is only excluded stays
// acceptable; with access back the scope may be used again, nothing having
// been forgotten. Root opens every folder, so the checks run without that
// power.
TEST(PreferencesScopeTest, ASavedScanFolderThatCannotBeReadWithholdsTheScopeUntilAccessIsBack) {
    ScopeFixture fixture;
    const QString photos = fixture.store.folder(QStringLiteral("photos"));
    const QString music = fixture.store.folder(QStringLiteral("music"));
    const QString cache = fixture.store.folder(QStringLiteral("cache"));
    finish(fixture.controller.rememberRoots({photos, music}));
    finish(fixture.controller.addExclusions({cache}));
    // ASSERT_TRUE needs a function returning void, which this lambda is. A failure leaves only the
    // lambda, so the test goes on and is still marked as failed.
    const auto permit = [](const QString& folder, QFileDevice::Permissions permissions) {
        ASSERT_TRUE(QFile::setPermissions(folder, permissions));
    };
    // Listing a folder needs the read right and entering it the execute right, so both have to
    // come back for photos to count as readable.
    const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    permit(photos, {});
    permit(cache, {});
    // The guard lives for one check and the result is computed while it is still in force.
    // Changing the rights happens outside it.
    const auto check = [&] {
        const testing::WithoutPermissionOverride withoutOverride;
        EXPECT_TRUE(withoutOverride.holds());
        return finish(fixture.controller.scopeCandidate());
    };
    // Gives the verdicts in the order of the checks: photos, music, then the exclusion cache.
    const auto validities = [&] {
        std::vector<mvengine::LocationValidity> found;
        for (const LiveLocationCheck& each : fixture.controller.scopeChecks()) found.push_back(each.validity);
        return found;
    };
    using mvengine::LocationValidity;

    EXPECT_EQ(check(), std::nullopt);
    // Photos and cache were closed in the same way, yet only photos is Unreadable: it would be
    // entered by the scan, while cache would be skipped. Music shows that one closed root does not
    // affect the verdict on another.
    EXPECT_EQ(validities(), (std::vector{LocationValidity::Unreadable, LocationValidity::UnchangedCandidate,
                                         LocationValidity::UnchangedCandidate}));
    ASSERT_FALSE(fixture.controller.scopeChecks().empty());
    // Held by reference, so it is used up before the next check, which fills the list anew.
    const LiveLocationCheck& closed = fixture.controller.scopeChecks().front();
    EXPECT_EQ(closed.id(), QStringLiteral("root:") + QString::fromStdString(fixture.canonical(photos)));
    EXPECT_TRUE(closed.needsReview());
    EXPECT_EQ(closed.message(), QStringLiteral("This folder can't be read. Restore access to it or forget it."));
    EXPECT_EQ(fixture.controller.scopeMessage(),
              QStringLiteral("Saved locations need review. No exclusion was removed and scanning must stay blocked."));
    EXPECT_EQ(fixture.controller.phase(), PreferencesPhase(PreferencesReady{}));

    // Only photos is opened again. Cache remains closed during the second check, and the scope is
    // granted all the same.
    permit(photos, open);
    const std::optional<LiveScopeCandidate> candidate = check();
    ASSERT_TRUE(candidate.has_value());
    EXPECT_EQ(candidate->roots.size(), 2u);
    EXPECT_EQ(validities(), std::vector<LocationValidity>(3, LocationValidity::UnchangedCandidate));
    EXPECT_EQ(fixture.controller.scopeMessage(), std::nullopt);
    permit(cache, open);
}

// Without a birth time the engine cannot prove an identity, and the row
// says so instead of guessing.
TEST(PreferencesScopeTest, AnIdentityWithoutBirthTimeNeedsToBeChosenAgain) {
    // The identity is put together by hand without a birth time, and the path need not exist: the
    // verdict is handed to the check below, which only derives its text and id from it.
    RememberedLocation location{.path = "/x", .device = 1, .inode = 2, .directory = true};
    const LiveLocationCheck check{LiveLocationCheck::Kind::root, location,
                                  mvengine::LocationValidity::RevalidationRequired};
    EXPECT_TRUE(check.needsReview());
    EXPECT_EQ(check.message(), QStringLiteral("Identity cannot be proven. Choose this location again."));
    EXPECT_EQ(check.id(), QStringLiteral("root:/x"));
}

TEST(PreferencesScopeTest, CustomFoldersWithoutRootsAskForAFolder) {
    ScopeFixture fixture;
    const QString root = fixture.store.folder(QStringLiteral("root"));
    finish(fixture.controller.rememberRoots({root}));
    // Removal goes by the stored canonical text, so the path as it was chosen is converted first.
    finish(fixture.controller.removeRoot(QString::fromStdString(fixture.canonical(root))));
    ASSERT_TRUE(fixture.storedPaths(true).empty());
    // Removing the last root does not switch the mode back. Otherwise an emptied list would
    // silently widen the scan from chosen folders to the whole startup disk.
    EXPECT_EQ(fixture.store.stored().preferences.scanMode, "custom_folders");

    EXPECT_EQ(finish(fixture.controller.scopeCandidate()), std::nullopt);
    EXPECT_EQ(fixture.controller.scopeMessage(),
              QStringLiteral("Choose at least one scan folder. Restored settings never grant access by themselves."));
}

TEST(PreferencesScopeTest, TheStartupDiskKeepsTheRootsDormantAndChecksOnlyTheExclusions) {
    ScopeFixture fixture;
    const QString root = fixture.store.folder(QStringLiteral("root"));
    const QString cache = fixture.store.folder(QStringLiteral("cache"));
    finish(fixture.controller.rememberRoots({root}));
    finish(fixture.controller.addExclusions({cache}));
    finish(fixture.controller.useStartupDisk());
    // Switching the mode leaves the saved root in the document, so it is there when custom folders
    // are chosen again.
    EXPECT_EQ(fixture.storedPaths(true).size(), 1u);

    const std::optional<LiveScopeCandidate> candidate = finish(fixture.controller.scopeCandidate());
    ASSERT_TRUE(candidate.has_value());
    // An empty root list is a valid candidate in this mode, whereas with custom folders it
    // withholds the scope.
    EXPECT_TRUE(candidate->roots.empty());
    EXPECT_EQ(candidate->exclusions.size(), 1u);
    // The candidate names the revision it was made from, which ties it to the settings that were
    // checked.
    EXPECT_EQ(candidate->revision, fixture.controller.snapshot()->revision);
    ASSERT_EQ(fixture.controller.scopeChecks().size(), 1u);
    EXPECT_EQ(fixture.controller.scopeChecks()[0].kind, LiveLocationCheck::Kind::exclusion);
    EXPECT_EQ(fixture.controller.scopeMessage(), std::nullopt);
}

TEST(PreferencesScopeTest, AnExclusionSpelledOtherwiseMatchesNothingAndTheDocumentIsStillSaved) {
    ScopeFixture fixture;
    const QString cache = fixture.store.folder(QStringLiteral("cache"));
    finish(fixture.controller.addExclusions({cache}));
    const std::uint64_t revision = fixture.controller.snapshot()->revision;
    // Exclusions are matched by exact text, so the added slash is enough to miss the stored entry.
    // The save still happens and moves the revision by one, while the list keeps its single entry.
    finish(fixture.controller.removeExclusion(QString::fromStdString(fixture.canonical(cache)) + QLatin1Char('/')));
    EXPECT_EQ(fixture.controller.snapshot()->revision, revision + 1);
    EXPECT_EQ(fixture.storedPaths(false).size(), 1u);
    finish(fixture.controller.removeExclusions({QString::fromStdString(fixture.canonical(cache))}));
    EXPECT_TRUE(fixture.storedPaths(false).empty());
}

TEST(PreferencesScopeTest, AreaSwitchesAreSavedAndReadBack) {
    ScopeFixture fixture;
    // The two switches are set in opposite directions, so mixing up the keys or ignoring the value
    // would show in the stored fields.
    finish(fixture.controller.setScope(ScopeKey::ext, true));
    finish(fixture.controller.setScope(ScopeKey::lib, false));
    EXPECT_TRUE(fixture.store.stored().preferences.scopeExternal);
    EXPECT_FALSE(fixture.store.stored().preferences.scopeLibrary);
    EXPECT_TRUE(fixture.controller.isScopeOn(ScopeKey::ext));
    EXPECT_FALSE(fixture.controller.isScopeOn(ScopeKey::lib));

    // The store already has the external area on, but this controller has not loaded it. Until a
    // reload it reports every area as off instead of assuming defaults.
    LivePreferencesController unloaded(fixture.repository);
    for (const ScopeKey key : allCases<ScopeKey>()) EXPECT_FALSE(unloaded.isScopeOn(key));
}

// On Linux "/media", "/run/media" and "/mnt" hold external volumes beside
// "/Volumes"; their roots wait while the external area is off.
TEST(PreferencesScopeTest, RootsOfASwitchedOffAreaAreLeftOut) {
    // Built in memory only: enabledRoots is called without a controller and judges the path texts,
    // so none of these folders has to exist.
    mvengine::Preferences preferences;
    for (const char* path : {"/home/ana/Photos", "/media/ana/usb", "/run/media/ana/disk", "/mnt/backup",
                             "/Volumes/Stick", "/Applications/Tool.app", "/Library/Caches/x"}) {
        preferences.roots.push_back(RememberedLocation{.path = path, .directory = true});
    }
    const auto paths = [](const std::vector<RememberedLocation>& roots) {
        std::vector<std::string> result;
        for (const RememberedLocation& root : roots) result.push_back(root.path);
        return result;
    };
    // Of the seven roots the four on external volumes drop out. The three that remain belong to
    // the home, application and library areas and keep their order.
    preferences.scopeExternal = false;
    EXPECT_EQ(paths(LivePreferencesController::enabledRoots(preferences)),
              (std::vector<std::string>{"/home/ana/Photos", "/Applications/Tool.app", "/Library/Caches/x"}));
    preferences.scopeExternal = true;
    // The reverse case: with only the external area on, exactly the four roots left out above come
    // back, so no path counts for two areas.
    preferences.scopeHome = false;
    preferences.scopeApps = false;
    preferences.scopeLibrary = false;
    EXPECT_EQ(paths(LivePreferencesController::enabledRoots(preferences)),
              (std::vector<std::string>{"/media/ana/usb", "/run/media/ana/disk", "/mnt/backup", "/Volumes/Stick"}));
    // No roots give an empty result whatever the switches say.
    preferences.roots.clear();
    EXPECT_TRUE(LivePreferencesController::enabledRoots(preferences).empty());
}

}  // namespace
}  // namespace mvcore
