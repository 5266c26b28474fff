// The preferences store: opening a private directory (and the one under the
// account's home), revisions and the stale-revision refusal, documents it must
// not read or overwrite, the checks that the directory and lock file are still
// the ones opened, tracked admission, writes whose durability is uncertain,
// another process holding the lock, the language merge, the engine's
// revision-checked read, and the Old Files operations on the same document.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "MVEngine/RememberedLocations.h"
#include "common/blake3_hash.h"
#include "lifecycle/lifecycle.h"
#include "platform/fault_injection.h"
#include "storage/old_files_settings.h"
#include "storage/preferences_document.h"
#include "storage/preferences_store.h"
#include "storage/preferences_test_support.h"

namespace mvengine {
namespace {

using platform::FaultRules;
using platform::ScopedFaultInjector;
using platform::SystemCall;
using platform::testing::FailFlushAfterRename;
using preferences_testing::awaitByte;
using preferences_testing::newProfileDocument;
using preferences_testing::sendByte;
using preferences_testing::StoreFolder;

// The tests run the preferences store against real files in a temporary folder and check both the
// answer of each call and what is then on disk. Most follow one path: arrange a directory or
// document, open a store, call it with the revision the caller believes is current, then compare
// the bytes. A successful write adds one to the revision on disk, so the numbers passed in a test
// depend on the writes before it. Failures come from injected system call faults, from changed
// modes, links and names, or from a forked process. Stores opened over one shared lifecycle domain
// also share its admission state and its record of uncertain writes.
constexpr ::uid_t nobody = 65534;

::mode_t modeOf(const std::string& path) {
    struct ::stat status {};
    // Reads the entry itself and does not follow a symbolic link, so a link put in place of a file
    // cannot pass with its target's mode.
    if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("lstat failed: " + path);
    // Drops the file type but keeps the set-id and sticky bits along with the nine permission
    // bits, so comparing with 0700 also fails when a special bit is set.
    return status.st_mode & 07777;
}

// Unwraps an opening that the test needs to succeed. A refusal becomes an exception carrying the
// name of the error, which ends the test there; reading the value of a failed result would be
// undefined. Tests that expect a refusal call the opening functions directly instead.
LocalPreferencesStore opened(std::expected<LocalPreferencesStore, PersistenceError> store) {
    if (!store)
        throw std::runtime_error(std::string("store did not open: ") + std::string(caseName(store.error())));
    return *store;
}

// Everything but the theme keeps its default, which gives the tests a payload they can recognise
// when it is read back or when a refused write must not have landed.
Preferences darkTheme() {
    Preferences preferences;
    preferences.theme = "dark";
    return preferences;
}

// Builds a stored document through the real encoder, then optionally splices in an old_files
// member. The member is raw JSON text inserted as given, so a test can store values that a save
// through the store would not produce, such as unknown keys or nesting past the limit.
std::string versionThreeDocument(std::uint64_t revision, const std::string& oldFilesMember = "") {
    auto bytes = preferences_document::encode(Preferences{}, revision, std::nullopt);
    if (!bytes) throw std::runtime_error("encode failed");
    if (oldFilesMember.empty()) return *bytes;
    // The splice removes the closing brace, adds a comma and the member, and closes the object
    // again: {"a":1} with the member "x" becomes {"a":1,"old_files":"x"}. It relies on the encoder
    // ending with the brace, with no newline after it, and on the object having a member already.
    bytes->pop_back();
    return *bytes + ",\"old_files\":" + oldFilesMember + "}";
}

class PreferencesStoreTest : public ::testing::Test {
protected:
    // Opens without passing a lifecycle domain. Two stores from here are used as separate windows
    // that meet at the files on disk; tests that need a common domain call withLifecycle
    // themselves.
    LocalPreferencesStore openStore() { return opened(LocalPreferencesStore::init(folder.directory())); }

    // Googletest builds a new fixture object for each test, so no document or mode change carries
    // over from one test to the next.
    StoreFolder folder;
};

// ---------------------------------------------------------------------------
// Opening

TEST_F(PreferencesStoreTest, OpeningCreatesAnOwnerOnlyDirectoryAndLockFileButNoDocument) {
    auto store = openStore();
    EXPECT_EQ(modeOf(folder.directory()), 0700u);
    EXPECT_EQ(modeOf(folder.path("preferences.lock")), 0600u);

    auto snapshot = store.load();
    ASSERT_TRUE(snapshot.has_value());
    // With no document, a load gives the defaults at revision 0. That zero is what the first save
    // has to name, so the absence of a file takes part in the same revision check as a stored one.
    EXPECT_EQ(*snapshot,
              (PreferencesSnapshot{.revision = 0, .preferences = {}, .origin = PreferencesOrigin::Defaults}));
    // Neither opening nor loading may leave a document behind; it first appears with a successful
    // write.
    EXPECT_FALSE(folder.exists("preferences.json"));
}

TEST_F(PreferencesStoreTest, ADirectoryThatExistsWithTheRightModeIsOpenedAsItIs) {
    folder.ensureDirectory();
    // Stored before the store is opened. Reading back revision 4 and not 0 shows that opening kept
    // what the directory held.
    folder.storeDocument(newProfileDocument(4));
    auto store = openStore();
    EXPECT_EQ(store.load()->revision, 4u);
}

// One refused opening. The arrange step runs before the directory function is asked for the path
// to open, and both work on a folder made for that case alone.
struct UnsafeOpening {
    std::string name;
    std::function<void(StoreFolder&)> arrange;
    std::function<std::string(StoreFolder&)> directory;
    PersistenceError expected;
};

// The expected errors fall into three groups: something present with the wrong type, mode or links
// is UnsafeStorage, a path of the wrong form is Invalid whatever is on disk, and a missing parent
// is Unavailable.
TEST(PreferencesStoreOpeningTest, UnsafeOrMalformedLocationsAreRefused) {
    const auto storeDirectory = [](StoreFolder& f) { return f.directory(); };
    // The directory mode must be equal to 0700, not merely no wider: 0755 is refused, and so is
    // 0500, which gives away nothing but lacks the owner's write bit. Each row has a single flaw,
    // so its error can have one cause.
    const std::vector<UnsafeOpening> cases = {
        {"directory readable by others", [](StoreFolder& f) { f.temp().folder("store", 0755); },
         storeDirectory, PersistenceError::UnsafeStorage},
        {"directory stricter than owner-only", [](StoreFolder& f) { f.temp().folder("store", 0500); },
         storeDirectory, PersistenceError::UnsafeStorage},
        {"directory is a link to a private one",
         [](StoreFolder& f) {
             // The link's target has the required mode, so the refusal can come only from the link
             // itself.
             f.temp().folder("real", 0700);
             f.temp().link(f.temp() / "real", "store");
         },
         storeDirectory, PersistenceError::UnsafeStorage},
        {"directory is a file", [](StoreFolder& f) { f.temp().file("store"); }, storeDirectory,
         PersistenceError::UnsafeStorage},
        {"lock file readable by others",
         [](StoreFolder& f) {
             // The directory is right here, which leaves the 0644 mode of the lock file as the one
             // reason to refuse. The mode is set with chmod because the umask does not affect that
             // call.
             f.ensureDirectory();
             f.temp().file("store/preferences.lock");
             ::chmod(f.path("preferences.lock").c_str(), 0644);
         },
         storeDirectory, PersistenceError::UnsafeStorage},
        {"lock file is a link",
         [](StoreFolder& f) {
             f.ensureDirectory();
             f.temp().file("elsewhere");
             ::chmod((f.temp() / "elsewhere").c_str(), 0600);
             // The target is an ordinary 0600 file. Following the link would find nothing wrong,
             // so the check has to see the link.
             f.temp().link(f.temp() / "elsewhere", "store/preferences.lock");
         },
         storeDirectory, PersistenceError::UnsafeStorage},
        {"lock file with a second link",
         [](StoreFolder& f) {
             // Mode and type are as required; the flaw is a link count of 2. A second name would
             // let the same lock file be reached from outside the private directory.
             f.ensureDirectory();
             f.temp().file("store/preferences.lock");
             ::chmod(f.path("preferences.lock").c_str(), 0600);
             ::link(f.path("preferences.lock").c_str(), (f.temp() / "second").c_str());
         },
         storeDirectory, PersistenceError::UnsafeStorage},
        {"relative path", [](StoreFolder&) {}, [](StoreFolder&) { return std::string("store"); },
         PersistenceError::Invalid},
        {"trailing separator", [](StoreFolder&) {}, [](StoreFolder& f) { return f.directory() + "/"; },
         PersistenceError::Invalid},
        {"the root folder", [](StoreFolder&) {}, [](StoreFolder&) { return std::string("/"); },
         PersistenceError::Invalid},
        {"missing parent", [](StoreFolder&) {}, [](StoreFolder& f) { return f.temp() / "absent/store"; },
         PersistenceError::Unavailable},
    };
    for (const UnsafeOpening& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that each case starts with an empty folder and the links and
        // modes of the last one are gone.
        StoreFolder folder;
        c.arrange(folder);
        auto store = LocalPreferencesStore::init(c.directory(folder));
        ASSERT_FALSE(store.has_value());
        EXPECT_EQ(store.error(), c.expected);
    }
}

TEST(PreferencesStoreOpeningTest, ADirectoryOwnedByAnotherUserIsRefused) {
    // Giving a directory to another user needs root. It also sharpens the test: root is not
    // stopped by the 0700 mode, so the refusal has to come from comparing the owner and not from a
    // denied call.
    if (::geteuid() != 0) GTEST_SKIP() << "needs to give the directory away (runs as root in CI)";
    StoreFolder folder;
    folder.temp().folder("store", 0700);
    ASSERT_EQ(::chown(folder.directory().c_str(), nobody, nobody), 0);
    EXPECT_EQ(LocalPreferencesStore::init(folder.directory()).error(), PersistenceError::UnsafeStorage);
}

TEST(PreferencesStoreOpeningTest, TheAccountHomeGetsItsEngineDirectoryCreatedOwnerOnly) {
    StoreFolder folder;
    // The home itself may be readable by others, as 0755 is here. What the next test refuses is a
    // home, or a folder below it, that others can write into.
    folder.temp().folder("home", 0755);
    const std::string home = folder.temp() / "home";
    auto store = preferences_store::in_account_home(home);
    ASSERT_TRUE(store.has_value()) << caseName(store.error());
    EXPECT_EQ(store->impl()->directory, home + "/.local/share/Morvane");
    // None of the three levels existed, so the mode is checked on each. Looking at the last one
    // alone would miss a parent created with a wider mode.
    for (const char* created : {"/.local", "/.local/share", "/.local/share/Morvane"}) {
        EXPECT_EQ(modeOf(home + created), 0700u) << created;
    }
    EXPECT_EQ(store->save(0, darkTheme())->revision, 1u);
    // The first 33 bytes are exactly the expected text, from the opening brace to the comma after
    // the revision: 20 for the version part and 13 for the revision part. The rest of the document
    // is left to other tests.
    EXPECT_EQ(folder.temp().read("home/.local/share/Morvane/preferences.json").substr(0, 33),
              R"({"schema_version":3,"revision":1,)");
}

TEST(PreferencesStoreOpeningTest, AnAccountHomeOthersCanWriteIntoIsRefused) {
    struct Case {
        std::string name;
        std::function<void(const platform::testing::TempDir&)> arrange;
    };
    // The write bits are what counts: 0775 lets the group write, 0757 lets others write while the
    // group cannot. The second and third rows have a valid home, so the walk must check each
    // folder on the way and not just its start.
    const std::vector<Case> cases = {
        {"group-writable home", [](const auto& t) { t.folder("home", 0775); }},
        {"other-writable .local",
         [](const auto& t) {
             t.folder("home", 0755);
             t.folder("home/.local", 0757);
         }},
        {".local/share is a link",
         [](const auto& t) {
             t.folder("home", 0755);
             t.folder("home/.local", 0700);
             // The linked folder is private too, so it is refused for being reached through a link
             // and not for its mode.
             t.folder("shared", 0700);
             t.link(t / "shared", "home/.local/share");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFolder folder;
        c.arrange(folder.temp());
        auto store = preferences_store::in_account_home(folder.temp() / "home");
        ASSERT_FALSE(store.has_value());
        EXPECT_EQ(store.error(), PersistenceError::UnsafeStorage);
    }
}

// The guards' read of the saved exclusions: only what does not exist means
// that there are none. A folder on the way that is a link or a file, or that
// the store itself would refuse, leaves the exclusions unknown, never empty.
TEST(PreferencesStoreOpeningTest, SavedExclusionsAreNoneOnlyWhereNothingWasSaved) {
    using Answer = std::expected<std::vector<std::string>, PersistenceError>;
    // Relative to the temporary folder, as the arrange steps need it; the same path below the home
    // is the one in_account_home uses.
    const std::string engine = "home/.local/share/Morvane";
    struct Case {
        std::string name;
        std::function<void(const platform::testing::TempDir&)> arrange;
        Answer expected;
    };
    const auto none = Answer(std::vector<std::string>{});
    const auto unsafe = Answer(std::unexpected(PersistenceError::UnsafeStorage));
    // The table splits on what the read meets. A missing entry at any level is an empty list,
    // since nothing can have been saved there; a link, a wrong type or a wrong mode is an error.
    // Treating an error as an empty list would drop exclusions the user had saved.
    const std::vector<Case> cases = {
        {"as saved", [](const auto&) {}, Answer(std::vector<std::string>{"/excluded"})},
        {"no home", [](const auto& t) { std::filesystem::remove_all(t / "home"); }, none},
        {"no .local", [](const auto& t) { std::filesystem::remove_all(t / "home/.local"); }, none},
        {"no engine folder", [&](const auto& t) { std::filesystem::remove_all(t / engine); }, none},
        {"no document", [&](const auto& t) { std::filesystem::remove(t / (engine + "/preferences.json")); }, none},
        {"engine folder is a link to the moved folder",
         [&](const auto& t) {
             // The folder is moved and not recreated, so the saved document stays readable through
             // the link. Following it would return the right exclusions, and the answer must still
             // be UnsafeStorage.
             std::filesystem::rename(t / engine, t / "moved");
             t.link(t / "moved", engine);
         },
         unsafe},
        {".local is a link to the moved folder",
         [](const auto& t) {
             std::filesystem::rename(t / "home/.local", t / "moved");
             t.link(t / "moved", "home/.local");
         },
         unsafe},
        {"a file in place of share",
         [](const auto& t) {
             // The real folder is moved aside and a plain file takes its name. The engine folder
             // below can no longer be reached, but this must not be taken for the case where it
             // does not exist.
             std::filesystem::rename(t / "home/.local/share", t / "moved");
             t.file("home/.local/share");
         },
         unsafe},
        {"engine folder readable by others",
         [&](const auto& t) { ASSERT_EQ(::chmod((t / engine).c_str(), 0755), 0); }, unsafe},
        {"home others can write into", [](const auto& t) { ASSERT_EQ(::chmod((t / "home").c_str(), 0777), 0); },
         unsafe},
        {"document not JSON", [&](const auto& t) { t.file(engine + "/preferences.json", "{ not json"); },
         Answer(std::unexpected(PersistenceError::Corrupt))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFolder folder;
        folder.temp().folder("home", 0755);
        folder.temp().folder("excluded", 0755);
        const std::string home = folder.temp() / "home";
        {
            // Each case starts with one saved exclusion, so an empty answer is a result of the
            // arrange step. The store goes out of scope before the folders are changed, and the
            // read below works from the home path alone.
            auto store = opened(preferences_store::in_account_home(home));
            Preferences preferences;
            preferences.exclusions = {rememberLocation(folder.temp() / "excluded").value()};
            ASSERT_TRUE(store.save(0, preferences).has_value());
        }
        c.arrange(folder.temp());
        const auto read = preferences_store::saved_exclusions_now(home);
        // Reduces the answer to the paths or the error, so one comparison covers both outcomes and
        // the other fields of a location stay out of it.
        Answer paths = read ? Answer(std::vector<std::string>{}) : Answer(std::unexpected(read.error()));
        if (read) {
            for (const RememberedLocation& location : *read) paths->push_back(location.path);
        }
        // The path in the first row is a marker: the temporary folder's name is not known when the
        // table is built. A non-empty expectation is replaced by the real path, while empty lists
        // and errors are compared as they stand.
        Answer expected = c.expected;
        if (expected && !expected->empty()) expected = std::vector<std::string>{folder.temp() / "excluded"};
        EXPECT_EQ(paths, expected);
    }
}

// ---------------------------------------------------------------------------
// Revisions

TEST_F(PreferencesStoreTest, TheFirstSaveWritesTheNewProfileDocumentAtRevisionOne) {
    auto store = openStore();
    // With no document the current revision is 0, so naming 3 is stale. The check applies to the
    // first save too, and the refusal must not create the file.
    EXPECT_EQ(store.save(3, Preferences{}).error(), PersistenceError::Conflict);
    EXPECT_FALSE(folder.exists("preferences.json"));

    auto saved = store.save(0, Preferences{});
    ASSERT_TRUE(saved.has_value());
    // The snapshot a save returns has the origin Loaded, although no file existed before it. It
    // equals what the next load gives, so a caller can go on from it without reading again.
    EXPECT_EQ(*saved,
              (PreferencesSnapshot{.revision = 1, .preferences = {}, .origin = PreferencesOrigin::Loaded}));
    // Compares the whole document byte for byte, which fixes the member order and spacing as well
    // as the values.
    EXPECT_EQ(folder.document(), newProfileDocument(1));
    EXPECT_EQ(modeOf(folder.path("preferences.json")), 0600u);
    EXPECT_EQ(store.load().value(), *saved);
}

TEST_F(PreferencesStoreTest, ASecondSaveAtTheSameRevisionIsAConflictAndChangesNothing) {
    auto store = openStore();
    auto other = openStore();  // another window's store over the same directory
    ASSERT_EQ(store.save(0, darkTheme())->revision, 1u);
    const std::string afterFirst = folder.document();

    Preferences system;
    system.theme = "system";
    // This store has made no write of its own, so the conflict can be found only by looking at the
    // revision on disk. A revision remembered in each store would let the second window overwrite
    // the first.
    EXPECT_EQ(other.save(0, system).error(), PersistenceError::Conflict);
    EXPECT_EQ(folder.document(), afterFirst);

    // The same settings succeed once the caller names revision 1, giving 2. The first store then
    // reads the new theme, so loads do not answer from what that store last wrote.
    auto next = other.save(1, system);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->revision, 2u);
    EXPECT_EQ(store.load()->preferences.theme, "system");
}

TEST_F(PreferencesStoreTest, TheLargestRevisionLoadsButNoWriteCanFollowIt) {
    // The next revision would be 18446744073709551615 plus one, which wraps to 0 in an unsigned
    // 64-bit number and would look like a profile that was never saved.
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    folder.storeDocument(newProfileDocument(largest));
    auto store = openStore();
    EXPECT_EQ(store.load()->revision, largest);
    // The expected revision matches the stored one, so this is no conflict. All three kinds of
    // write have to refuse the step past the maximum, and the document keeps its bytes.
    EXPECT_EQ(store.save(largest, Preferences{}).error(), PersistenceError::Invalid);
    EXPECT_EQ(store.setAppLanguage(largest, SavedAppLanguage::De).error(), PersistenceError::Invalid);
    EXPECT_EQ(store.saveOldFilesSettings(largest, OldFilesSettings{}).error(), PersistenceError::Invalid);
    EXPECT_EQ(folder.document(), newProfileDocument(largest));
}

TEST_F(PreferencesStoreTest, OlderVersionsStayOnDiskUntilTheNextSaveWritesVersionThree) {
    // Version 1 keeps its settings flat beside the revision. The load maps skipped_setup to
    // onboardingCompleted and marks the result Migrated, so callers can tell it from a current
    // document.
    const std::string legacy =
        R"({"schema_version":1,"revision":7,"theme":"dark","skipped_setup":true,"stale_days":14})";
    folder.storeDocument(legacy);
    auto store = openStore();
    auto loaded = store.load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->origin, PreferencesOrigin::Migrated);
    EXPECT_EQ(loaded->revision, 7u);
    EXPECT_TRUE(loaded->preferences.onboardingCompleted);
    // Migration happens in memory. Until a save follows, the file stays as the older version wrote
    // it, and its revision 7 is the one that save must name.
    EXPECT_EQ(folder.document(), legacy);

    auto saved = store.save(7, loaded->preferences);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->origin, PreferencesOrigin::Loaded);
    EXPECT_EQ(folder.document(), preferences_document::encode(loaded->preferences, 8, std::nullopt).value());
}

TEST_F(PreferencesStoreTest, ASaveCarriesTheStoredOldFilesValueOverUnchanged) {
    // The keys are not in alphabetical order and are not Old Files settings. Parsing the value and
    // writing it again could sort, repair or drop them; a save of the preferences has to hand the
    // value on as stored.
    folder.storeDocument(versionThreeDocument(2, R"({"zeta":[1,2],"alpha":"kept"})"));
    auto store = openStore();
    ASSERT_TRUE(store.save(2, darkTheme()).has_value());
    // The last brace closes the document and the one before it closes the value, so the match also
    // shows that old_files is the final member.
    EXPECT_TRUE(folder.document().ends_with(R"(,"old_files":{"zeta":[1,2],"alpha":"kept"}})"))
        << folder.document();
}

// ---------------------------------------------------------------------------
// Documents the store must not read or overwrite

TEST_F(PreferencesStoreTest, UnsafeDocumentsAreRefusedWithoutFollowingOrChangingThem) {
    struct Case {
        std::string name;
        std::function<void(StoreFolder&)> arrange;
    };
    const std::string valid = newProfileDocument(1);
    // Each document but the folder has valid content at revision 1, and the saves below name
    // revision 1. Neither damage nor a conflict can explain the refusal, which leaves the kind of
    // entry, its mode or its link count.
    const std::vector<Case> cases = {
        {"a link to a valid document",
         [&valid](StoreFolder& f) {
             f.temp().file("target.json", valid);
             ::chmod((f.temp() / "target.json").c_str(), 0600);
             f.temp().link(f.temp() / "target.json", "store/preferences.json");
         }},
        {"readable by others",
         [&valid](StoreFolder& f) {
             f.storeDocument(valid);
             ::chmod(f.path("preferences.json").c_str(), 0644);
         }},
        {"a second hard link",
         [&valid](StoreFolder& f) {
             f.storeDocument(valid);
             ::link(f.path("preferences.json").c_str(), (f.temp() / "target.json").c_str());
         }},
        {"a folder", [](StoreFolder& f) { f.temp().folder("store/preferences.json", 0700); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFolder caseFolder;
        // The store is opened before the entry is put in place. The document therefore has to be
        // checked in each operation, since at opening there was nothing to find.
        auto store = opened(LocalPreferencesStore::init(caseFolder.directory()));
        c.arrange(caseFolder);
        EXPECT_EQ(store.load().error(), PersistenceError::UnsafeStorage);
        EXPECT_EQ(store.save(1, darkTheme()).error(), PersistenceError::UnsafeStorage);
        EXPECT_EQ(store.loadOldFilesSettings().error(), PersistenceError::UnsafeStorage);
        // The read helper gives this text when there is no file, and just the two link cases make
        // a target. For the hard link the target is the same file as the document, so a write in
        // place would show up here.
        if (caseFolder.temp().read("target.json") != "<missing>") {
            EXPECT_EQ(caseFolder.temp().read("target.json"), valid);
        }
    }
}

TEST_F(PreferencesStoreTest, UnreadableDocumentsFailEveryOperationAndKeepTheirBytes) {
    struct Case {
        std::string name;
        std::string bytes;
        PersistenceError expected;
    };
    const std::string settings = std::string(preferences_testing::newProfileSettings);
    // The rows use one settings object throughout. It is valid under version 3, yet the same
    // object under version 2 is damage. The broken rule is made by replacing the 14 characters
    // "stale_days":7 with a value of 5, so a single digit differs. The truncated row keeps 40
    // bytes, seven past the 33 that hold the version and revision, so both can be seen but the
    // object is not closed.
    const std::vector<Case> cases = {
        {"version 4", R"({"schema_version":4,"revision":1,"preferences":)" + settings + "}",
         PersistenceError::UnsupportedVersion},
        {"version as a string", R"({"schema_version":"3","revision":1,"preferences":)" + settings + "}",
         PersistenceError::Corrupt},
        {"no version", R"({"revision":1,"preferences":)" + settings + "}", PersistenceError::Corrupt},
        {"negative version", R"({"schema_version":-3,"revision":1,"preferences":)" + settings + "}",
         PersistenceError::Corrupt},
        {"version 2 with a language", R"({"schema_version":2,"revision":1,"preferences":)" + settings + "}",
         PersistenceError::Corrupt},
        {"stored settings breaking a rule",
         R"({"schema_version":3,"revision":1,"preferences":)" +
             settings.substr(0, settings.find("\"stale_days\":7")) + "\"stale_days\":5" +
             settings.substr(settings.find("\"stale_days\":7") + 14) + "}",
         PersistenceError::Corrupt},
        {"truncated", newProfileDocument(1).substr(0, 40), PersistenceError::Corrupt},
        // The JSON lexer ends its input at a NUL byte; what follows must not
        // be mistaken for the end of the document.
        {"a NUL byte after the document", newProfileDocument(1) + std::string(1, '\0'), PersistenceError::Corrupt},
        {"a NUL byte and more after the document", newProfileDocument(1) + std::string(1, '\0') + "{\"x\":1}",
         PersistenceError::Corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFolder caseFolder;
        caseFolder.storeDocument(c.bytes);
        // Opening succeeds over a document that cannot be read. The error belongs to the
        // operations, so a damaged file does not prevent a store from existing.
        auto store = opened(LocalPreferencesStore::init(caseFolder.directory()));
        EXPECT_EQ(store.load().error(), c.expected);
        // Revision 1 is the one written in the documents, so a save that trusted the number
        // without decoding the rest would go through and destroy the bytes.
        EXPECT_EQ(store.save(1, darkTheme()).error(), c.expected);
        EXPECT_EQ(store.setAppLanguage(1, SavedAppLanguage::Es).error(), c.expected);
        EXPECT_EQ(store.saveOldFilesSettings(1, OldFilesSettings{}).error(), c.expected);
        EXPECT_EQ(caseFolder.document(), c.bytes);
    }
}

// A later schema is recognised by its version whatever else it holds, so
// every operation answers that it is unsupported (the Old Files load too,
// which would otherwise show defaults over it) and no save replaces it.
// Bytes after a document, or nesting this version never writes, stay damage.
TEST_F(PreferencesStoreTest, ALaterVersionIsUnsupportedWhateverItsShapeAndIsNeverOverwritten) {
    struct Case {
        std::string name;
        std::string bytes;
        PersistenceError expected;
    };
    // Ten levels past the limit. The same nesting appears under version 4 and version 3 below, so
    // the version alone decides between unsupported and corrupt.
    const std::string deep = preferences_testing::nestedArrays(preferences_document::maxNestingDepth + 10);
    const std::string laterFields =
        R"(,"revision":1,"preferences":)" + std::string(preferences_testing::newProfileSettings);
    const std::vector<Case> cases = {
        {"version 4 nested past the limit",
         R"({"schema_version":4)" + laterFields + R"(,"later":)" + deep + "}",
         PersistenceError::UnsupportedVersion},
        {"version 4 repeating a key", R"({"schema_version":4)" + laterFields + R"(,"later":{"a":1,"a":2}})",
         PersistenceError::UnsupportedVersion},
        {"version 4 with bytes after it", R"({"schema_version":4)" + laterFields + "}{}",
         PersistenceError::Corrupt},
        {"version 3 nested past the limit", versionThreeDocument(1, deep), PersistenceError::Corrupt},
        {"version 3 with bytes after it", versionThreeDocument(1) + "{}", PersistenceError::Corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFolder caseFolder;
        caseFolder.storeDocument(c.bytes);
        auto store = opened(LocalPreferencesStore::init(caseFolder.directory()));
        EXPECT_EQ(store.load().error(), c.expected);
        // The Old Files load differs from the others on damage: it succeeds with defaults,
        // revision 0 and a Corrupted report, so its view can still open. For a later version it
        // fails, as defaults would hide settings that are intact.
        auto oldFiles = store.loadOldFilesSettings();
        if (c.expected == PersistenceError::Corrupt) {
            EXPECT_EQ(oldFiles.value(),
                      (OldFilesSettingsLoad{
                          .revision = 0, .settings = {}, .report = OldFilesLoadReportCorrupted{}}));
        } else {
            EXPECT_EQ(oldFiles.error(), c.expected);
        }
        // Zero is the revision the Old Files load reports for a damaged document, and one is the
        // revision in the text. A caller sending back either of them must be refused; zero must
        // not be read as there being no document.
        for (std::uint64_t revision : {0u, 1u}) {
            EXPECT_EQ(store.save(revision, darkTheme()).error(), c.expected);
            EXPECT_EQ(store.setAppLanguage(revision, SavedAppLanguage::Es).error(), c.expected);
            EXPECT_EQ(store.saveOldFilesSettings(revision, OldFilesSettings{}).error(), c.expected);
        }
        EXPECT_EQ(caseFolder.document(), c.bytes);
    }
}

TEST_F(PreferencesStoreTest, TheDocumentIsBoundedAtOneMebibyteOnReadAndOnWrite) {
    // The base already counts the two quotes of an empty old_files string. Adding as many
    // characters as are left up to the limit therefore lands on 1,048,576 bytes exactly, and one
    // more character gives 1,048,577.
    const std::string base = versionThreeDocument(5, R"("")");
    const std::size_t padding = preferences_document::maxDocumentBytes - base.size();
    const std::string exact = versionThreeDocument(5, "\"" + std::string(padding, 'x') + "\"");
    ASSERT_EQ(exact.size(), 1'048'576u);

    folder.storeDocument(exact);
    auto store = openStore();
    EXPECT_EQ(store.load()->revision, 5u);

    const std::string oneMore = versionThreeDocument(5, "\"" + std::string(padding + 1, 'x') + "\"");
    folder.storeDocument(oneMore);
    EXPECT_EQ(store.load().error(), PersistenceError::Corrupt);
    // The revision is the right one, but the stored document is over the limit and cannot be read,
    // so it cannot be replaced either.
    EXPECT_EQ(store.save(5, Preferences{}).error(), PersistenceError::Corrupt);
    EXPECT_EQ(folder.document(), oneMore);

    // A document that would be too large is refused before anything is written.
    folder.storeDocument(newProfileDocument(5));
    Preferences large;
    // Each path is over 200 characters and made distinct by its index, and their number is the
    // maximum allowed. The list breaks no rule of its own, which the validation below confirms;
    // what is too large is the encoded whole.
    for (std::size_t index = 0; index < preferences_document::maxExclusions; ++index) {
        large.exclusions.push_back(preferences_testing::location(
            "/excluded/" + std::string(200, 'e') + std::to_string(index), false));
    }
    ASSERT_TRUE(preferences_document::validate_preferences(large).has_value());
    // Invalid and not Corrupt: here the fault lies in the settings handed in, while the document
    // on disk is still good and stays as it was.
    EXPECT_EQ(store.save(5, large).error(), PersistenceError::Invalid);
    EXPECT_EQ(folder.document(), newProfileDocument(5));
}

TEST_F(PreferencesStoreTest, SettingsBreakingARuleAreRefusedBeforeAnyLockIsTaken) {
    auto store = openStore();
    Preferences invalid;
    invalid.staleDays = 5;
    // No failure is set up; the rules serve as a counter of system calls. They are installed after
    // the store is open, so the calls made by opening it do not count.
    FaultRules rules;
    {
        ScopedFaultInjector installed(rules);
        EXPECT_EQ(store.save(0, invalid).error(), PersistenceError::Invalid);
        OldFilesSettings inverted;
        // A minimum of 11 above a maximum of 10 leaves no size that could match. It gives the Old
        // Files save a rule to break, as the stale days do for the preferences.
        inverted.minBytes = 11;
        inverted.maxBytes = 10;
        EXPECT_EQ(store.saveOldFilesSettings(0, inverted).error(), PersistenceError::Invalid);
    }
    // Checking the settings first means that a bad request does not wait for another process and
    // does not touch a file.
    EXPECT_EQ(rules.calls(SystemCall::Lock), 0u);
    EXPECT_EQ(rules.calls(SystemCall::Open), 0u);
    EXPECT_FALSE(folder.exists("preferences.json"));
}

// ---------------------------------------------------------------------------
// The directory and lock file must stay the ones opened

TEST_F(PreferencesStoreTest, ChangesToTheDirectoryOrLockFileAfterOpeningStopEveryOperation) {
    struct Case {
        std::string name;
        std::function<void(StoreFolder&)> change;
        PersistenceError expected;
    };
    // The replacements have the required type and mode, so looking at attributes alone would
    // accept them. They are refused because they are not the entries the store opened. A directory
    // that is simply gone is Unavailable, as there is nothing at the path to judge.
    const std::vector<Case> cases = {
        {"directory mode widened", [](StoreFolder& f) { ::chmod(f.directory().c_str(), 0755); },
         PersistenceError::UnsafeStorage},
        {"directory replaced by another of the same name",
         [](StoreFolder& f) {
             ::rename(f.directory().c_str(), (f.temp() / "moved").c_str());
             f.temp().folder("store", 0700);
             f.temp().file("store/preferences.lock");
             ::chmod(f.path("preferences.lock").c_str(), 0600);
         },
         PersistenceError::UnsafeStorage},
        {"directory moved away",
         [](StoreFolder& f) { ::rename(f.directory().c_str(), (f.temp() / "moved").c_str()); },
         PersistenceError::Unavailable},
        {"lock file replaced",
         [](StoreFolder& f) {
             ::unlink(f.path("preferences.lock").c_str());
             // A lock belongs to the file and not to its name. With a new file under the old name,
             // one process could hold the old lock and another the new one, and both would write.
             f.temp().file("store/preferences.lock");
             ::chmod(f.path("preferences.lock").c_str(), 0600);
         },
         PersistenceError::UnsafeStorage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFolder caseFolder;
        auto store = opened(LocalPreferencesStore::init(caseFolder.directory()));
        // Gives each case a document at revision 1 to protect. The later save names that revision,
        // so its refusal is not a conflict.
        ASSERT_TRUE(store.save(0, Preferences{}).has_value());
        const std::string before = caseFolder.temp().read("store/preferences.json");
        c.change(caseFolder);
        EXPECT_EQ(store.load().error(), c.expected);
        EXPECT_EQ(store.save(1, darkTheme()).error(), c.expected);
        EXPECT_EQ(store.setAppLanguage(1, SavedAppLanguage::Fr).error(), c.expected);
        const std::string moved = caseFolder.temp().read("moved/preferences.json");
        // The document goes along when the directory is renamed, so it is looked for under the new
        // name first and otherwise in its usual place. In the replaced case this checks the
        // original and not the empty replacement.
        EXPECT_EQ(moved == "<missing>" ? caseFolder.temp().read("store/preferences.json") : moved, before);
    }
}

TEST_F(PreferencesStoreTest, AStoreRecoversWhenItsDirectoryIsPutRight) {
    auto store = openStore();
    ::chmod(folder.directory().c_str(), 0750);
    // The refusal is not remembered. The mode is looked at again in the next call, so restoring
    // 0700 is enough and the same store object goes on working, unlike after a write of uncertain
    // durability.
    EXPECT_EQ(store.load().error(), PersistenceError::UnsafeStorage);
    ::chmod(folder.directory().c_str(), 0700);
    EXPECT_EQ(store.save(0, darkTheme())->revision, 1u);
}

// ---------------------------------------------------------------------------
// Tracked admission

bool stillQueued(const LifecycleDomain& domain, const LifecycleReservation& reservation) {
    // The reservation is matched to the domain's own list by its operation id, so the answer shows
    // what the domain records and not what the caller's handle says.
    const std::uint64_t id = reservation.impl()->slot->operationId;
    const LifecycleSnapshot snapshot = domain.snapshot().value();
    for (const LifecycleOperationStatus& operation : snapshot.operations) {
        if (operation.operationId == id) return operation.phase == LifecyclePhase::Queued;
    }
    // An operation that is no longer listed counts as not queued, the same as one that has moved
    // to another phase.
    return false;
}

TEST_F(PreferencesStoreTest, TrackedCallsRunInTheCallersReservation) {
    LifecycleDomain domain;
    // The store is opened over the domain that hands out the reservations. One from another domain
    // is refused, as a later test shows.
    auto store = opened(LocalPreferencesStore::withLifecycle(folder.directory(), domain));

    auto reservation = domain.reserve(LifecycleOperationKind::Preferences).value();
    auto saved = store.saveTracked(0, darkTheme(), reservation);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->revision, 1u);
    // Used once: a reservation is entered only once.
    EXPECT_EQ(store.loadTracked(reservation).error(), PersistenceError::Unavailable);

    // Each tracked call gets a reservation of its own, because the first one was used up by the
    // save. This holds for reads as well as writes.
    auto reading = domain.reserve(LifecycleOperationKind::Preferences).value();
    EXPECT_EQ(store.loadTracked(reading)->preferences.theme, "dark");
    auto oldFiles = domain.reserve(LifecycleOperationKind::Preferences).value();
    EXPECT_EQ(store.saveOldFilesSettingsTracked(1, OldFilesSettings{}, oldFiles)->revision, 2u);
    auto oldFilesRead = domain.reserve(LifecycleOperationKind::Preferences).value();
    EXPECT_EQ(store.loadOldFilesSettingsTracked(oldFilesRead)->report,
              OldFilesLoadReport(OldFilesLoadReportLoaded{}));
}

TEST_F(PreferencesStoreTest, AClaimedLastScanWriteRecordsTheScanTime) {
    LifecycleDomain domain;
    auto store = opened(LocalPreferencesStore::withLifecycle(folder.directory(), domain));
    // A scan's reservation cannot be used for a save. The steps here lead from one to the other:
    // an edge is registered on the scan, the scan is completed, and the edge then yields the claim
    // that saveTracked accepts.
    auto scan = domain.reserve(LifecycleOperationKind::Scan).value();
    auto edge = domain.registerLastScanEdge(scan).value();
    lifecycle::completed_scan(scan);
    auto write = edge.claimWrite().value();

    Preferences scanned;
    scanned.lastScanSecs = 1'700'000'000;
    auto saved = store.saveTracked(0, scanned, write);
    ASSERT_TRUE(saved.has_value()) << caseName(saved.error());
    EXPECT_EQ(store.load()->preferences.lastScanSecs, std::optional<std::uint64_t>(1'700'000'000));
}

TEST_F(PreferencesStoreTest, TrackedCallsRefuseReservationsTheyMayNotUse) {
    LifecycleDomain domain;
    auto store = opened(LocalPreferencesStore::withLifecycle(folder.directory(), domain));

    // Another kind: refused, and left queued for its owner.
    auto scan = domain.reserve(LifecycleOperationKind::Scan).value();
    // The wrong kind is a mistake of the caller, so it is Invalid. The three refusals use the same
    // reservation in turn and it is still queued afterwards, so none of them entered or retired
    // it.
    EXPECT_EQ(store.loadTracked(scan).error(), PersistenceError::Invalid);
    EXPECT_EQ(store.saveTracked(0, Preferences{}, scan).error(), PersistenceError::Invalid);
    EXPECT_EQ(store.loadOldFilesSettingsTracked(scan).error(), PersistenceError::Invalid);
    EXPECT_TRUE(stillQueued(domain, scan));

    // Of another domain: refused, and not the store's to retire.
    LifecycleDomain foreign;
    auto foreignReservation = foreign.reserve(LifecycleOperationKind::Preferences).value();
    // The kind is right, but the store's domain did not issue it. It stays queued in the foreign
    // domain, which alone may decide its end.
    EXPECT_EQ(store.loadTracked(foreignReservation).error(), PersistenceError::Unavailable);
    EXPECT_TRUE(stillQueued(foreign, foreignReservation));

    // Of an earlier generation: refused and retired, so it does not stay
    // queued for ever.
    auto stale = domain.reserve(LifecycleOperationKind::Preferences).value();
    // Draining and then resuming starts a new generation. The reservation made before it is out of
    // date although the domain admits work again.
    auto drain = domain.beginDrain().value();
    ASSERT_TRUE(domain.resumeAdmission(drain).has_value());
    EXPECT_EQ(store.saveTracked(0, darkTheme(), stale).error(), PersistenceError::Unavailable);
    EXPECT_TRUE(lifecycle::proven_no_entry(stale));
    EXPECT_FALSE(stillQueued(domain, stale));

    // A busy registry: the caller may retry with the same reservation.
    auto later = domain.reserve(LifecycleOperationKind::Preferences).value();
    {
        const lifecycle_testing::HeldElsewhere busy(domain.impl()->registryMutex);
        ASSERT_TRUE(busy.acquired());
        // LifecycleBusy, unlike Unavailable, means that the reservation was not used. The same one
        // succeeds once the registry is free.
        EXPECT_EQ(store.loadTracked(later).error(), PersistenceError::LifecycleBusy);
    }
    EXPECT_TRUE(store.loadTracked(later).has_value());
    EXPECT_FALSE(folder.exists("preferences.json"));
}

// A registry held for a moment by other work is not a reason to report the
// settings unavailable; one that stays held is.
TEST_F(PreferencesStoreTest, AnUntrackedCallWaitsOutAMomentOfContentionForTheRegistry) {
    LifecycleDomain domain;
    auto store = opened(LocalPreferencesStore::withLifecycle(folder.directory(), domain));
    // Held in an optional so that the pause hook can release the registry from inside the call
    // that is waiting for it.
    std::optional<lifecycle_testing::HeldElsewhere> busy(std::in_place, domain.impl()->registryMutex);
    ASSERT_TRUE(busy->acquired());
    unsigned pauses = 0;
    // The hook runs between attempts to get the registry. It lets go at the second pause, so the
    // next attempt succeeds; a count of exactly 2 shows that the save did not go on pausing after
    // that.
    domain.impl()->busy_pause = [&](unsigned) {
        if (++pauses == 2) busy.reset();
    };
    const auto saved = store.save(0, darkTheme());
    ASSERT_TRUE(saved.has_value()) << static_cast<int>(saved.error());
    EXPECT_EQ(pauses, 2u);

    busy.emplace(domain.impl()->registryMutex);
    // This pause releases nothing, so the load returns only because its attempts are limited. It
    // answers Unavailable and not LifecycleBusy, as an untracked caller has no reservation to try
    // again with.
    domain.impl()->busy_pause = [](unsigned) {};
    EXPECT_EQ(store.load().error(), PersistenceError::Unavailable);
    busy.reset();
    EXPECT_EQ(store.load().value().revision, saved->revision);
}

TEST_F(PreferencesStoreTest, ADrainedDomainAdmitsNoUntrackedCall) {
    LifecycleDomain domain;
    auto store = opened(LocalPreferencesStore::withLifecycle(folder.directory(), domain));
    // The drain is not resumed, so the domain stays closed. Reads are refused as well as writes,
    // and so is opening another store over it.
    ASSERT_TRUE(domain.beginDrain().has_value());
    EXPECT_EQ(store.load().error(), PersistenceError::Unavailable);
    EXPECT_EQ(store.save(0, darkTheme()).error(), PersistenceError::Unavailable);
    EXPECT_EQ(store.loadOldFilesSettings().error(), PersistenceError::Unavailable);
    EXPECT_EQ(LocalPreferencesStore::withLifecycle(folder.directory(), domain).error(),
              PersistenceError::Unavailable);
    EXPECT_FALSE(folder.exists("preferences.json"));
}

// ---------------------------------------------------------------------------
// Durability

TEST_F(PreferencesStoreTest, AnUnconfirmedDirectoryFlushLeavesAWitnessAndRefusesLaterWrites) {
    LifecycleDomain domain;
    auto store = opened(LocalPreferencesStore::withLifecycle(folder.directory(), domain));
    ASSERT_EQ(store.save(0, Preferences{})->revision, 1u);
    {
        // The failure strikes after the rename, when the new document already has its final name.
        // The save can report neither success nor an unchanged file, hence an error of its own.
        FailFlushAfterRename failing;
        ScopedFaultInjector installed(failing);
        EXPECT_EQ(store.save(1, darkTheme()).error(), PersistenceError::WriteUncertain);
    }
    // The new document is in place; only its durability is unknown.
    auto loaded = store.load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->revision, 2u);
    EXPECT_EQ(loaded->preferences.theme, "dark");

    const std::string written = folder.document();
    // The writes name revision 2, which is what the file now holds. They are refused because of
    // the open doubt and not because of a conflict.
    EXPECT_EQ(store.save(2, Preferences{}).error(), PersistenceError::WriteUncertain);
    EXPECT_EQ(store.setAppLanguage(2, SavedAppLanguage::De).error(), PersistenceError::WriteUncertain);
    EXPECT_EQ(store.saveOldFilesSettings(2, OldFilesSettings{}).error(), PersistenceError::WriteUncertain);
    EXPECT_EQ(store.pickerSelectionGeneration(domain).error(), PersistenceError::WriteUncertain);
    // Opened after the failure over the same domain. It opens but cannot write, so the doubt is
    // kept in the domain and not in the store that met it.
    auto sibling = opened(LocalPreferencesStore::withLifecycle(folder.directory(), domain));
    EXPECT_EQ(sibling.save(2, Preferences{}).error(), PersistenceError::WriteUncertain);
    EXPECT_EQ(folder.document(), written);
    EXPECT_TRUE(store.loadOldFilesSettings().has_value());

    auto witnesses = domain.durabilityWitnesses();
    ASSERT_TRUE(witnesses.has_value());
    ASSERT_EQ(witnesses->size(), 1u);
    // The witness describes the document meant to be on disk: its folder, its name, the revision
    // the save was to reach and the hash of its full bytes. Cleanup is not in doubt, because the
    // rename left no temporary file.
    const LifecycleDurabilityWitness& witness = witnesses->front();
    EXPECT_EQ(witness.anchorPath, folder.directory());
    EXPECT_EQ(witness.entryName, "preferences.json");
    EXPECT_EQ(witness.targetRevision, std::optional<std::uint64_t>(2));
    EXPECT_EQ(witness.targetDigest, blake3_hash::hex_digest(written));
    EXPECT_FALSE(witness.cleanupUncertain);

    // A new domain (a restarted engine) starts without the doubt.
    auto restarted = opened(LocalPreferencesStore::init(folder.directory()));
    EXPECT_EQ(restarted.save(2, Preferences{})->revision, 3u);
}

TEST_F(PreferencesStoreTest, ATemporaryFileThatCannotBeRemovedIsCleanupUncertain) {
    LifecycleDomain domain;
    auto store = opened(LocalPreferencesStore::withLifecycle(folder.directory(), domain));
    FaultRules rules;
    rules.fail(SystemCall::Sync, EIO, std::nullopt, 1);  // the document's own flush
    // Set without a count, unlike the rule above, so each attempt to remove the temporary file
    // fails while the rules are installed. The flush fails before the rename, so the document
    // itself does not appear.
    rules.fail(SystemCall::Unlink, EIO);
    {
        ScopedFaultInjector installed(rules);
        EXPECT_EQ(store.save(0, darkTheme()).error(), PersistenceError::CleanupUncertain);
    }
    EXPECT_FALSE(folder.exists("preferences.json"));
    auto witnesses = domain.durabilityWitnesses().value();
    ASSERT_EQ(witnesses.size(), 1u);
    const std::string& name = witnesses.front().entryName;
    EXPECT_TRUE(name.starts_with(".preferences-") && name.ends_with(".tmp")) << name;
    // The prefix has 13 characters, the UUID 36 and the ending 4, which makes 53. Within the UUID
    // the version digit is at index 14, after groups of 8 and 4 and their two hyphens, so it is at
    // 13 + 14 = 27 in the name.
    EXPECT_EQ(name.size(), std::string(".preferences-").size() + 36 + 4);
    EXPECT_EQ(name[13 + 14], '4') << "a version-4 UUID";
    EXPECT_TRUE(witnesses.front().cleanupUncertain);
    EXPECT_TRUE(folder.exists(name));
    // The faults are gone by now, but the leftover file is on record in the domain, and that stops
    // later writes just as an unconfirmed flush does.
    EXPECT_EQ(store.save(0, darkTheme()).error(), PersistenceError::WriteUncertain);
}

TEST_F(PreferencesStoreTest, AFailedWriteRemovesItsTemporaryFileAndKeepsTheDocument) {
    auto store = openStore();
    ASSERT_TRUE(store.save(0, Preferences{}).has_value());
    const std::string before = folder.document();
    FaultRules rules;
    rules.fail(SystemCall::Rename, EIO, std::nullopt, 1);
    {
        ScopedFaultInjector installed(rules);
        // The rename itself failed, so the old document is surely still in place. That is an
        // ordinary failure with no witness, and the same save at revision 1 can be tried again.
        EXPECT_EQ(store.save(1, darkTheme()).error(), PersistenceError::Unavailable);
    }
    EXPECT_EQ(folder.document(), before);
    EXPECT_EQ(store.save(1, darkTheme())->revision, 2u) << "an ordinary failure does not block later writes";
}

TEST_F(PreferencesStoreTest, AnUnconfirmedCreationIsWitnessedAndLaterOpeningsCreateNothing) {
    LifecycleDomain domain;
    FaultRules rules;
    rules.fail(SystemCall::Sync, EIO, std::nullopt, 1);  // the parent's flush after creating "store"
    {
        ScopedFaultInjector installed(rules);
        // The directory has been created but its entry in the parent is not confirmed. Opening
        // stops there, before the lock file is made.
        EXPECT_EQ(LocalPreferencesStore::withLifecycle(folder.directory(), domain).error(),
                  PersistenceError::WriteUncertain);
    }
    auto witnesses = domain.durabilityWitnesses().value();
    ASSERT_EQ(witnesses.size(), 1u);
    // The witness names the directory that was created. There is no document behind it, so it
    // carries no revision and its digest is that of empty input.
    EXPECT_EQ(witnesses.front().entryName, "store");
    EXPECT_EQ(witnesses.front().targetRevision, std::nullopt);
    EXPECT_EQ(witnesses.front().targetDigest, blake3_hash::hex_digest(""));
    EXPECT_TRUE(witnesses.front().cleanupUncertain);

    // In the same domain nothing more is created: the lock file never was.
    EXPECT_EQ(LocalPreferencesStore::withLifecycle(folder.directory(), domain).error(),
              PersistenceError::Unavailable);
    EXPECT_FALSE(folder.exists("preferences.lock"));
    // Without that domain the opening has no doubt to respect. It accepts the directory that is
    // already there and adds the missing lock file.
    EXPECT_TRUE(LocalPreferencesStore::init(folder.directory()).has_value());
}

TEST_F(PreferencesStoreTest, AnInterruptedLockWaitIsRetried) {
    auto store = openStore();
    FaultRules rules;
    // One interruption, as a signal arriving during the wait would cause. The count of 2 below is
    // the interrupted call and the one that took the lock.
    rules.fail(SystemCall::Lock, EINTR, std::nullopt, 1);
    ScopedFaultInjector installed(rules);
    EXPECT_EQ(store.save(0, darkTheme())->revision, 1u);
    EXPECT_EQ(rules.calls(SystemCall::Lock), 2u);
}

TEST_F(PreferencesStoreTest, AStoreWhoseMutexHolderFailedIsUnavailable) {
    auto store = openStore();
    // Marks the mutex as it would be after a holder failed while inside. What that holder left
    // half done is unknown, so later calls give up and do not go on with it.
    store.impl()->storeMutex.mark_failed();
    EXPECT_EQ(store.load().error(), PersistenceError::Unavailable);
    EXPECT_EQ(store.save(0, darkTheme()).error(), PersistenceError::Unavailable);
    EXPECT_EQ(store.loadOldFilesSettings().error(), PersistenceError::Unavailable);
    // The picker's save reports the same condition as LifecycleBusy, where the other operations
    // say Unavailable.
    EXPECT_EQ(
        store.saveSelectedRootsForOriginalRevision(store.lifecycleDomain(), 1, 0, {folder.temp().path()})
            .error(),
        PersistenceError::LifecycleBusy);
    EXPECT_FALSE(folder.exists("preferences.json"));
}

// ---------------------------------------------------------------------------
// Another process

// Stops the first rename (the save holds the file lock by then, with its new
// document written beside the old one) until the other process says go.
class PauseBeforeRename final : public platform::FaultInjector {
public:
    PauseBeforeRename(int toOther, int fromOther) : toOther_(toOther), fromOther_(fromOther) {}
    int before_call(const platform::CallSite& site) override {
        // The exchange makes just the first rename stop. A later one would wait for a second byte
        // that the parent does not send.
        if (site.call == SystemCall::Rename && !paused_.exchange(true)) {
            sendByte(toOther_, 'H');
            awaitByte(fromOther_);
        }
        // Zero injects no failure, so the real rename goes ahead after the pause.
        return 0;
    }

private:
    int toOther_;
    int fromOther_;
    std::atomic<bool> paused_{false};
};

TEST_F(PreferencesStoreTest, WhileAnotherProcessHoldsTheLockSavesWaitThePickerIsBusyAndNothingIsCorrupted) {
    auto store = openStore();
    ASSERT_EQ(store.save(0, darkTheme())->revision, 1u);
    const std::string firstDocument = folder.document();

    // One pipe for each direction: the child reports that it holds the lock, and the parent later
    // tells it to go on. No step depends on sleeping for a guessed time.
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(::pipe2(toParent, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
    // Forked before this test starts its own thread, since a forked child has just the thread that
    // called fork.
    const ::pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(toParent[0]);
        ::close(toChild[1]);
        // The work is in a lambda so that the store and the injector are destroyed when it
        // returns; _exit runs no destructors and keeps the child out of the test runner's own
        // shutdown. Code 10 means the store did not open, 11 that the save did not reach revision
        // 2.
        const int code = [&] {
            // The child opens a store of its own and does not use the copy it got from the fork,
            // so the two processes meet at the files as unrelated ones would.
            auto own = LocalPreferencesStore::init(folder.directory());
            if (!own) return 10;
            PauseBeforeRename pause(toParent[1], toChild[0]);
            ScopedFaultInjector installed(pause);
            Preferences system;
            system.theme = "system";
            auto saved = own->save(1, system);
            return saved && saved->revision == 2 ? 0 : 11;
        }();
        ::_exit(code);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);

    ASSERT_EQ(awaitByte(toParent[0]), 'H');
    // The other process is half-way through its save, holding the lock.
    const LifecycleDomain domain = store.lifecycleDomain();
    // This works while the other process holds the file lock, so reading the generation does not
    // wait for it.
    const std::uint64_t generation = store.pickerSelectionGeneration(domain).value();
    // The picker's save must answer at once. If it waited here the test would hang, because the
    // byte that lets the child finish is sent further down.
    EXPECT_EQ(
        store.saveSelectedRootsForOriginalRevision(domain, generation, 1, {folder.temp().path()}).error(),
        PersistenceError::LifecycleBusy);
    EXPECT_EQ(folder.document(), firstDocument);

    std::optional<std::expected<PreferencesSnapshot, PersistenceError>> waited;
    // The thread starts before the child is released, though it may not have reached the lock by
    // then. Either way it gets the lock after the child's rename and finds revision 2 where it
    // expected 1, so the result does not depend on timing. The join makes its answer readable
    // here.
    std::thread saver([&] { waited = store.save(1, Preferences{}); });
    sendByte(toChild[1], 'G');
    saver.join();
    // The wait ended only after the other process's save, which it must not
    // have overwritten.
    ASSERT_TRUE(waited.has_value());
    EXPECT_EQ(waited->error(), PersistenceError::Conflict);

    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Failed expectations inside the child would not reach this test, so the exit code carries its
    // result back.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(toParent[0]);
    ::close(toChild[1]);

    auto after = store.load();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->revision, 2u);
    EXPECT_EQ(after->preferences.theme, "system");
}

// ---------------------------------------------------------------------------
// Language

TEST_F(PreferencesStoreTest, TheLanguageIsMergedAloneIntoTheStoredDocument) {
    auto store = openStore();
    Preferences stored = darkTheme();
    stored.staleDays = 30;
    stored.exclusions = {preferences_testing::location("/srv/cache", false)};
    ASSERT_EQ(store.save(0, stored)->revision, 1u);
    // Puts the other kind of settings into the same document, so that the language change has both
    // to preserve. This write takes the revision from 1 to 2.
    OldFilesSettings filters;
    filters.ageDays = 30;
    ASSERT_EQ(store.saveOldFilesSettings(1, filters)->revision, 2u);

    // The call passes a revision and a language and nothing else. The rest of the result has to
    // come from the document on disk, which the comparisons after it check for both kinds of
    // settings.
    auto german = store.setAppLanguage(2, SavedAppLanguage::De);
    ASSERT_TRUE(german.has_value());
    EXPECT_EQ(german->revision, 3u);
    EXPECT_EQ(german->origin, PreferencesOrigin::Loaded);
    Preferences expected = stored;
    expected.appLanguage = SavedAppLanguage::De;
    EXPECT_EQ(german->preferences, expected);
    EXPECT_EQ(store.load()->preferences, expected);
    EXPECT_EQ(store.loadOldFilesSettings()->settings, filters);

    EXPECT_EQ(store.setAppLanguage(2, SavedAppLanguage::Fr).error(), PersistenceError::Conflict);
    EXPECT_EQ(store.load()->preferences.appLanguage, std::optional(SavedAppLanguage::De));

    // No value clears the language. The document then equals the first one saved, and the member
    // is written as null and not left out.
    auto none = store.setAppLanguage(3, std::nullopt);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->revision, 4u);
    EXPECT_EQ(store.load()->preferences, stored);
    EXPECT_NE(folder.document().find(R"("app_language":null)"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The engine's revision-checked read

TEST_F(PreferencesStoreTest, WithRevisionRunsOnlyAtTheExpectedRevisionAndUnderTheLock) {
    auto store = openStore();
    Preferences saved = darkTheme();
    saved.scopeExternal = true;
    ASSERT_EQ(store.save(0, saved)->revision, 1u);

    auto& impl = *store.impl();
    bool ran = false;
    // The callback would run on settings newer than the caller assumed, so a stale revision is
    // reported without calling it. The flag tells that apart from running it and dropping its
    // result.
    auto stale = preferences_store::with_revision(impl, 0, [&ran](const Preferences&) {
        ran = true;
        return 1;
    });
    EXPECT_EQ(stale.error(), PersistenceError::Conflict);
    EXPECT_FALSE(ran);

    // What the callback returns comes back inside the result, so the caller can take a decision
    // from settings that are known to match the revision.
    auto scope = preferences_store::with_revision(impl, 1, [&impl](const Preferences& preferences) {
        // Still inside the store's transaction: another thread finds the
        // mutex held.
        bool locked = false;
        // The attempt is made from a second thread because the callback's own thread is the one
        // inside the transaction. It does not block, so a held mutex gives an answer and not a
        // deadlock.
        std::thread([&impl, &locked] {
            locked = impl.storeMutex.try_lock().first != PoisonableMutex::TryResult::Acquired;
        }).join();
        return std::pair(preferences.scopeExternal, locked);
    });
    ASSERT_TRUE(scope.has_value());
    EXPECT_EQ(*scope, std::pair(true, true));
    EXPECT_TRUE(store.load().has_value()) << "the locks are released afterwards";
}

// ---------------------------------------------------------------------------
// Old Files in the same document

TEST_F(PreferencesStoreTest, OldFilesStartMissingAndASaveStoresThemBesideTheDefaults) {
    auto store = openStore();
    EXPECT_EQ(store.loadOldFilesSettings().value(),
              (OldFilesSettingsLoad{.revision = 0, .settings = {}, .report = OldFilesLoadReportMissing{}}));
    EXPECT_FALSE(folder.exists("preferences.json"));

    OldFilesSettings filters;
    filters.minBytes = 1'000'000;
    filters.group = OldFilesGroup::Folder;
    auto saved = store.saveOldFilesSettings(0, filters);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, (OldFilesSettingsLoad{
                          .revision = 1, .settings = filters, .report = OldFilesLoadReportLoaded{}}));
    // Saving Old Files settings with no document present writes a complete one, with default
    // preferences and the shared revision 1. The preferences then count as loaded, although nobody
    // saved them.
    EXPECT_EQ(store.load().value(),
              (PreferencesSnapshot{.revision = 1, .preferences = {}, .origin = PreferencesOrigin::Loaded}));
    EXPECT_EQ(store.loadOldFilesSettings().value(), *saved);
    EXPECT_EQ(folder.document(), versionThreeDocument(1, old_files_settings::to_value(filters).dump()));
}

TEST_F(PreferencesStoreTest, ADocumentWrittenBeforeOldFilesExistedGainsThemAndKeepsItsSettings) {
    Preferences stored = darkTheme();
    stored.setupGoals = {"media"};
    // Encoded without an old_files value, at revision 6. The Old Files load reports the member as
    // Missing but still gives revision 6, which is the number its first save has to name.
    folder.storeDocument(preferences_document::encode(stored, 6, std::nullopt).value());
    auto store = openStore();
    EXPECT_EQ(store.loadOldFilesSettings().value(),
              (OldFilesSettingsLoad{.revision = 6, .settings = {}, .report = OldFilesLoadReportMissing{}}));
    EXPECT_EQ(store.saveOldFilesSettings(5, OldFilesSettings{}).error(), PersistenceError::Conflict);
    ASSERT_EQ(store.saveOldFilesSettings(6, OldFilesSettings{})->revision, 7u);
    EXPECT_EQ(store.load()->preferences, stored);
}

TEST_F(PreferencesStoreTest, DamagedDocumentsGiveOldFilesDefaultsButAreNeverOverwritten) {
    // The inner object is closed but the outer one is not. The version and revision can be read by
    // eye, yet the load reports revision 0 and not the 2 in the text.
    const std::string damaged = R"({"schema_version":3,"revision":2,"preferences":{})";
    folder.storeDocument(damaged);
    auto store = openStore();
    EXPECT_EQ(store.loadOldFilesSettings().value(),
              (OldFilesSettingsLoad{.revision = 0, .settings = {}, .report = OldFilesLoadReportCorrupted{}}));
    // Sends back the revision that the load has just given. It must not pass for a first save, or
    // the defaults would replace a file that might still be recovered.
    EXPECT_EQ(store.saveOldFilesSettings(0, OldFilesSettings{}).error(), PersistenceError::Corrupt);
    EXPECT_EQ(folder.document(), damaged);

    // It has neither a revision nor preferences, which would be damage in version 3. The version
    // is judged first, so it is unsupported and gets no defaults.
    folder.storeDocument(R"({"schema_version":9})");
    EXPECT_EQ(store.loadOldFilesSettings().error(), PersistenceError::UnsupportedVersion);
}

TEST_F(PreferencesStoreTest, AStoredOldFilesValueIsRepairedOnLoadWithoutBeingRewritten) {
    // The minimum of 5,000,000,000 is above the maximum of 10, one key is unknown, and the other
    // six settings are absent.
    const std::string stored =
        versionThreeDocument(3, R"({"min_bytes":5000000000,"max_bytes":10,"legacy":1})");
    folder.storeDocument(stored);
    auto store = openStore();
    auto loaded = store.loadOldFilesSettings();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->revision, 3u);
    EXPECT_EQ(loaded->settings, OldFilesSettings{});
    ASSERT_TRUE(std::holds_alternative<OldFilesLoadReportRepaired>(loaded->report));
    // The nine keys are the six absent ones, the two sizes that contradict each other and the
    // unknown one, in alphabetical order. Both sizes return to their defaults, as neither can be
    // said to be the wrong one.
    EXPECT_EQ(std::get<OldFilesLoadReportRepaired>(loaded->report).keys,
              (std::vector<std::string>{"age_days", "date_rule", "exclusions", "group", "legacy", "max_bytes",
                                        "min_bytes", "roots", "sort"}));
    EXPECT_EQ(folder.document(), stored);
}

TEST_F(PreferencesStoreTest, EveryKindOfWriteAdvancesTheOneRevision) {
    auto store = openStore();
    ASSERT_EQ(store.save(0, darkTheme())->revision, 1u);
    ASSERT_EQ(store.saveOldFilesSettings(1, OldFilesSettings{})->revision, 2u);
    ASSERT_EQ(store.setAppLanguage(2, SavedAppLanguage::Es)->revision, 3u);
    // The last save of preferences gave revision 1, but the Old Files save and the language change
    // have moved the document on to 3. A writer of one part is therefore stale as soon as another
    // part changes.
    EXPECT_EQ(store.save(2, darkTheme()).error(), PersistenceError::Conflict);
    EXPECT_EQ(store.saveOldFilesSettings(1, OldFilesSettings{}).error(), PersistenceError::Conflict);
    EXPECT_EQ(store.load()->revision, 3u);
}

TEST_F(PreferencesStoreTest, DevelopmentFixturesDoNotExistInTheApplication) {
    auto store = openStore();
    const LifecycleDomain domain = store.lifecycleDomain();
    // These entry points can be called here but answer Unavailable, so code that relies on the
    // fixtures has to handle a refusal.
    EXPECT_EQ(store.armOriginalPickerTransactionTestHold().error(), PersistenceError::Unavailable);
    EXPECT_EQ(openPreferencesTestFixture(folder.directory()).error(), PersistenceError::Unavailable);
    EXPECT_EQ(openPreferencesTestFixtureWithLifecycle(folder.directory(), domain).error(),
              PersistenceError::Unavailable);
    EXPECT_EQ(openOriginalPickerTransactionTestFixture(folder.temp() / "fixture", domain).error(),
              PersistenceError::Unavailable);
    EXPECT_FALSE(folder.exists("preferences.json"));
    // The refusal must come before anything is created: the folder named for the picker fixture
    // does not exist afterwards.
    EXPECT_NE(::access((folder.temp() / "fixture").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace mvengine
