// Sessions begun from the saved settings: the revision, the scope switches,
// the identity of every saved folder, and the scan reservation's fate.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "MVEngine/MVEngine.h"
#include "engine_object/saved_scan.h"
#include "lifecycle/lifecycle.h"
#include "platform/platform_test_support.h"
#include "storage/preferences_test_support.h"

namespace mvengine {
namespace {

using lifecycle_testing::HeldElsewhere;
using preferences_testing::StoreFolder;

// A real store in a temporary folder, bound to the lifecycle domain of the engine under test.
// Tests save settings through the store, then begin a session by naming the revision that save
// returned.
class SavedSessionTest : public ::testing::Test {
protected:
    // The initializer reads folder and engine, so both must be constructed first. They are,
    // because members initialize in declaration order.
    SavedSessionTest()
        : store(LocalPreferencesStore::withLifecycle(folder.directory(), engine.lifecycleDomain()).value()) {}

    // The checks do not stop the test, so the path comes back even when mkdir fails.
    std::string folderAt(const std::string& name) {
        const std::string path = folder.temp() / name;
        EXPECT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
        return path;
    }

    // Identity is taken from the disk at the moment of the call, so tests that swap a folder must
    // call this before the swap.
    RememberedLocation remembered(const std::string& path) { return rememberLocation(path).value(); }

    // Saves custom-folder settings and answers the new revision.
    std::uint64_t saveFolders(std::vector<RememberedLocation> roots, std::vector<RememberedLocation> exclusions = {},
                              bool scopeHome = true) {
        // Starting from the loaded settings keeps every field not assigned below at its stored
        // value.
        Preferences preferences = store.load().value().preferences;
        preferences.scanMode = "custom_folders";
        preferences.roots = std::move(roots);
        preferences.exclusions = std::move(exclusions);
        preferences.scopeHome = scopeHome;
        // A save has to name the revision it replaces, hence the second load just before it.
        return store.save(store.load().value().revision, preferences).value().revision;
    }

    // Keep this order: store is built from folder and engine, and is destroyed before them.
    StoreFolder folder;
    Engine engine;
    LocalPreferencesStore store;
};

// The music folder is both root and exclusion. It still gets its handle, in saved order, while the
// count of 1 comes from the one picture in photos.
TEST_F(SavedSessionTest, BeginsOverTheSavedFoldersAtTheSavedRevision) {
    const std::string photos = folderAt("photos");
    const std::string music = folderAt("music");
    std::ofstream(photos + "/a.jpg") << "picture";
    const std::uint64_t revision = saveFolders({remembered(photos), remembered(music)}, {remembered(music)});

    const auto roots = engine.beginSavedSession(store, revision, "saved").value();
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0].displayPath, photos);
    EXPECT_EQ(roots[1].displayPath, music);

    std::optional<ScanTerminal> terminal;
    // The loop stops at the terminal because a further poll would answer an error and value()
    // would throw. The bound of 1000 turns an endless session into a failed assertion instead of a
    // hang.
    for (int i = 0; i < 1000 && !terminal; ++i) terminal = engine.pollScan("saved").value().terminal;
    ASSERT_TRUE(terminal && std::holds_alternative<ScanTerminalCompleted>(*terminal));
    EXPECT_EQ(std::get<ScanTerminalCompleted>(*terminal).snapshot.fileCount, 1u);
    EXPECT_TRUE(engine.lifecycleDomain().snapshot().value().operations.empty());
}

// ext4 keeps no birth time for "/": as a saved folder or exclusion it is
// identified by device and inode.
TEST_F(SavedSessionTest, TheRootFolderServesAsASavedFolderAndAsAnExclusion) {
    // Declared before the guard that installs it, so it outlives the installation. Both
    // remembering and beginning below run under it.
    platform::testing::NoBirthTimes noBirthTimes;
    platform::ScopedFaultInjector installed(noBirthTimes);
    const std::string photos = folderAt("photos");
    std::ofstream(photos + "/a.jpg") << "picture";

    std::uint64_t revision = saveFolders({remembered(photos)}, {remembered("/")});
    ASSERT_TRUE(engine.beginSavedSession(store, revision, "excluded").has_value());
    std::optional<ScanTerminal> terminal;
    for (int i = 0; i < 1000 && !terminal; ++i) terminal = engine.pollScan("excluded").value().terminal;
    // Everything lies below "/": the walk counts nothing, so it has no figure to give.
    ASSERT_TRUE(terminal.has_value());
    EXPECT_TRUE(std::holds_alternative<ScanTerminalFailed>(*terminal));

    // The omitted exclusions argument is an empty list, which overwrites the "/" exclusion of the
    // first half. Otherwise this session would exclude its own root.
    revision = saveFolders({remembered("/")});
    const auto roots = engine.beginSavedSession(store, revision, "root");
    ASSERT_TRUE(roots.has_value());
    ASSERT_EQ(roots->size(), 1u);
    EXPECT_EQ(roots->front().displayPath, "/");
    // Cancelled without a single poll, so the test does not walk the machine's real file system.
    EXPECT_TRUE(engine.cancelSession("root").has_value());
}

TEST_F(SavedSessionTest, EachRefusalHasItsCase) {
    const std::string kept = folderAt("kept");
    const std::string replaced = folderAt("replaced");
    // The order remember, remove, recreate leaves the path equal but the folder a different one,
    // so a check by path alone would miss it.
    const RememberedLocation replacedBefore = remembered(replaced);
    ASSERT_EQ(::rmdir(replaced.c_str()), 0);
    ASSERT_EQ(::mkdir(replaced.c_str(), 0755), 0);
    const std::string linked = folderAt("linked");
    const RememberedLocation linkedBefore = remembered(linked);
    ASSERT_EQ(::rmdir(linked.c_str()), 0);
    // The link leads to an existing folder. Following it would find a usable directory, yet the
    // case expects LocationChanged.
    ASSERT_EQ(::symlink(kept.c_str(), linked.c_str()), 0);
    const std::string missing = folderAt("missing");
    const RememberedLocation missingBefore = remembered(missing);
    ASSERT_EQ(::rmdir(missing.c_str()), 0);
    // The folder itself is intact and only the remembered record lacks its birth time. Unlike "/",
    // an ordinary folder is refused without one.
    RememberedLocation noBirthTime = remembered(kept);
    noBirthTime.createdSeconds = 0;
    // All 33 folders exist, so their number is the one thing wrong with them.
    std::vector<RememberedLocation> thirtyThree;
    for (int i = 0; i < 33; ++i) thirtyThree.push_back(remembered(folderAt("many" + std::to_string(i))));

    struct Case {
        const char* name;
        std::vector<RememberedLocation> roots;
        bool scopeHome;
        SavedScanError expected;
    };
    // The last case breaks two rules at once: scopeHome is false, which alone gives ScopeOff, but
    // the count is reported, so it is checked first.
    const std::vector<Case> cases = {
        {"a folder replaced at the same path", {replacedBefore}, true, SavedScanError::LocationChanged},
        {"a folder replaced by a symbolic link", {linkedBefore}, true, SavedScanError::LocationChanged},
        {"a folder that is gone", {missingBefore}, true, SavedScanError::LocationUnavailable},
        {"no birth time", {noBirthTime}, true, SavedScanError::IdentityUnavailable},
        {"no saved roots", {}, true, SavedScanError::InvalidScope},
        {"every area turned off", {remembered(kept)}, false, SavedScanError::ScopeOff},
        {"33 saved roots, even when switched off", thirtyThree, false, SavedScanError::ResourceLimit},
    };
    // Every case saves again and begins at the fresh revision; a stale one would give
    // SettingsChanged and hide the refusal being tested.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t revision = saveFolders(c.roots, {}, c.scopeHome);
        EXPECT_EQ(engine.beginSavedSession(store, revision, "s").error(), c.expected);
    }
    EXPECT_EQ(std::string(message(SavedScanError::LocationChanged)), "A saved location was replaced; choose it again");

    const std::uint64_t revision = saveFolders({remembered(kept)});
    // The settings are valid here, so the refusal comes from the empty session id.
    EXPECT_EQ(engine.beginSavedSession(store, revision, "").error(), SavedScanError::InvalidScope);
    // The revision must match exactly: one too high is refused just like one too low.
    EXPECT_EQ(engine.beginSavedSession(store, revision + 1, "s").error(), SavedScanError::SettingsChanged);
    EXPECT_EQ(engine.beginSavedSession(store, revision - 1, "s").error(), SavedScanError::SettingsChanged);
    // Nothing was written and nothing is left registered.
    EXPECT_EQ(store.load().value().revision, revision);
    EXPECT_TRUE(engine.lifecycleDomain().snapshot().value().operations.empty());
}

// Startup mode tolerates 40 saved roots, although 33 are refused in custom-folder mode. The 129
// exclusions are still counted, and cutting them to one makes the same roots acceptable.
TEST_F(SavedSessionTest, StartupModeIgnoresSavedRootsButNotTooManyExclusions) {
    std::vector<RememberedLocation> many;
    for (int i = 0; i < 129; ++i) many.push_back(remembered(folderAt("f" + std::to_string(i))));
    Preferences preferences = store.load().value().preferences;
    preferences.scanMode = "startup_disk";
    preferences.roots.assign(many.begin(), many.begin() + 40);
    preferences.exclusions = many;
    // Nothing has been saved in this store yet, so the revision to replace is 0.
    const std::uint64_t tooMany = store.save(0, preferences).value().revision;
    EXPECT_EQ(engine.beginSavedSession(store, tooMany, "s").error(), SavedScanError::ResourceLimit);

    preferences.exclusions = {many.front()};
    const std::uint64_t revision = store.save(tooMany, preferences).value().revision;
    const auto roots = engine.beginSavedSession(store, revision, "startup").value();
    EXPECT_EQ(roots.front().displayPath, "/");
    ASSERT_TRUE(engine.cancelSession("startup").has_value());
    // Release is accepted because the session was cancelled first.
    ASSERT_TRUE(engine.releaseCancelledSession("startup").has_value());
}

// Settings the store would never write are still refused when met.
TEST_F(SavedSessionTest, CheckedRootRefusesWhatCannotBeASavedFolder) {
    // Calls checked_root directly, without the store. This line also creates the "kept" folder
    // that the later lines remember again.
    RememberedLocation notAFolder = remembered(folderAt("kept"));
    notAFolder.directory = false;
    RememberedLocation notStrict = remembered(folder.temp() / "kept");
    // The slash is added after remembering, so the identity is right and just the spelling of the
    // path is wrong.
    notStrict.path += "/";
    EXPECT_EQ(saved_scan::checked_root(notAFolder).error(), SavedScanError::InvalidScope);
    EXPECT_EQ(saved_scan::checked_root(notStrict).error(), SavedScanError::InvalidScope);
    EXPECT_EQ(saved_scan::checked_root(remembered(folder.temp() / "kept")).value().path, folder.temp() / "kept");
}

// A busy registry is a passing condition: the begin fails without using up the host's reservation,
// and the same context succeeds once the lock is free.
TEST_F(SavedSessionTest, TrackedBeginKeepsABusyReservationForARetry) {
    const std::uint64_t revision = saveFolders({remembered(folderAt("kept"))});
    const LifecycleDomain domain = engine.lifecycleDomain();
    const auto context = domain.reserve(LifecycleOperationKind::Scan).value();
    {
        // The inner block ends the hold before the retry. Without the acquired() check, a hold
        // that failed would make the begin succeed and blur the cause.
        HeldElsewhere held(domain.impl()->registryMutex);
        ASSERT_TRUE(held.acquired());
        EXPECT_EQ(engine.beginSavedSessionTracked(store, revision, "t", context).error(),
                  SavedScanError::LifecycleBusy);
    }
    // False means the reservation has not been written off, so it can still be entered.
    EXPECT_FALSE(lifecycle::proven_no_entry(context));
    EXPECT_TRUE(engine.beginSavedSessionTracked(store, revision, "t", context).has_value());
}

// In contrast to the busy case, a stop requested before the begin is final: the scan is settled as
// NotCompleted and the context is proven never entered.
TEST_F(SavedSessionTest, TrackedBeginOfAStoppedReservationIsRejectedAndSettled) {
    const std::uint64_t revision = saveFolders({remembered(folderAt("kept"))});
    const LifecycleDomain domain = engine.lifecycleDomain();
    const auto stopped = domain.reserve(LifecycleOperationKind::Scan).value();
    ASSERT_TRUE(domain.requestStop(stopped).has_value());
    EXPECT_EQ(engine.beginSavedSessionTracked(store, revision, "t", stopped).error(), SavedScanError::SessionRejected);
    EXPECT_EQ(stopped.impl()->slot->scanOutcome.load(), lifecycle::ScanOutcome::NotCompleted);
    EXPECT_TRUE(lifecycle::proven_no_entry(stopped));

    // A store of another domain is refused the same way.
    StoreFolder otherFolder;
    // Built with init instead of withLifecycle, so this store does not share the engine's domain.
    // The reservation is fresh and from the right domain, leaving the store as the cause of the
    // refusal.
    const auto foreignStore = LocalPreferencesStore::init(otherFolder.directory()).value();
    const auto context = domain.reserve(LifecycleOperationKind::Scan).value();
    EXPECT_EQ(engine.beginSavedSessionTracked(foreignStore, 0, "t", context).error(),
              SavedScanError::SessionRejected);
}

}  // namespace
}  // namespace mvengine
