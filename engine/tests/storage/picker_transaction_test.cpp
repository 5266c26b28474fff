// The folder-picker transaction: the generation captured before the panel
// opens, and the commit that counts only for the situation in which the
// panel was opened (the same domain, generation and revision), waits for
// nothing, refuses before it touches any chosen path, and stops at the next
// claim when the domain drains under it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "lifecycle/lifecycle.h"
#include "platform/fault_injection.h"
#include "storage/locations.h"
#include "storage/preferences_document.h"
#include "storage/preferences_store.h"
#include "storage/preferences_test_support.h"

namespace mvengine {
namespace {

using lifecycle_testing::HeldElsewhere;
using platform::FaultRules;
using platform::ScopedFaultInjector;
using platform::SystemCall;
using preferences_testing::awaitByte;
using preferences_testing::sendByte;
using preferences_testing::StoreFolder;

// Returns the names as a sorted set, so a test can compare a whole folder with an exact list
// whatever order the system reports. Hidden files are included, and a folder that cannot be opened
// throws instead of looking empty.
std::set<std::string> entriesOf(const std::string& directory) {
    std::set<std::string> names;
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) throw std::runtime_error("cannot list " + directory);
    while (const struct dirent* entry = ::readdir(listing)) {
        // Copied into a string because the next readdir call may overwrite the entry it came from.
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(listing);
    return names;
}

// Gives each test its own folder, domain and store, with Music and Projects ready to be chosen.
// The store is declared last, so it is destroyed before the domain and the folder it was opened
// on.
class PickerTransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = LocalPreferencesStore::withLifecycle(folder.directory(), domain);
        ASSERT_TRUE(opened.has_value());
        store.emplace(*opened);
        folder.temp().folder("Music", 0755);
        folder.temp().folder("Projects", 0755);
    }

    // value() throws when the domain refuses, so this suits tests whose admission is open. Tests
    // that expect a refusal call pickerSelectionGeneration themselves and read its error.
    std::uint64_t generation() { return store->pickerSelectionGeneration(domain).value(); }
    // Builds the path without creating anything, which lets tests also name folders that do not
    // exist.
    std::string chosen(const std::string& name) const { return folder.temp() / name; }

    StoreFolder folder;
    LifecycleDomain domain;
    std::optional<LocalPreferencesStore> store;
};

TEST_F(PickerTransactionTest, TheGenerationIsTheDomainsAndAnotherDomainIsRefused) {
    EXPECT_EQ(store->pickerSelectionGeneration(domain).value(), 1u);
    // Another domain, even at the same generation, is not the store's.
    const LifecycleDomain other;
    EXPECT_EQ(store->pickerSelectionGeneration(other).error(), PersistenceError::Invalid);
    // Generation 1 and revision 0 would both be right for this store, so the domain's identity is
    // the one thing left to refuse.
    EXPECT_EQ(store->saveSelectedRootsForOriginalRevision(other, 1, 0, {chosen("Music")}).error(),
              PersistenceError::Invalid);
    EXPECT_FALSE(folder.exists("preferences.json"));
}

TEST_F(PickerTransactionTest, ACommitStoresExactlyTheChosenFoldersOnceEachAndKeepsEverythingElse) {
    Preferences stored;
    stored.theme = "dark";
    stored.scopeExternal = true;
    stored.roots = {preferences_testing::location("/old/root")};
    // The exclusion lies inside a folder that is about to be chosen, to show that replacing the
    // roots does not prune exclusions beneath them.
    stored.exclusions = {preferences_testing::location(chosen("Music") + "/Cache")};
    ASSERT_EQ(store->save(0, stored)->revision, 1u);
    OldFilesSettings filters;
    filters.ageDays = 7;
    // Filter settings advance the same revision counter as the preferences, so the commit below
    // has to quote 2 and produces 3.
    ASSERT_EQ(store->saveOldFilesSettings(1, filters)->revision, 2u);
    folder.temp().link(chosen("Projects"), "projects-link");

    const std::uint64_t captured = generation();
    // Four paths become two roots: Projects, then Music. The link resolves to Projects and the
    // last entry repeats it, so both are dropped, and the first appearance decides the order.
    auto committed = store->saveSelectedRootsForOriginalRevision(
        domain, captured, 2,
        {chosen("Projects"), chosen("Music"), chosen("projects-link"), chosen("Projects")});
    ASSERT_TRUE(committed.has_value()) << caseName(committed.error());

    // Starting from the stored preferences makes the comparison cover what must survive: the
    // theme, the external scope and the exclusions. The scan mode and the roots change, and
    // /old/root is replaced, not added to.
    Preferences expected = stored;
    expected.scanMode = "custom_folders";
    expected.roots = {rememberSelectedLocation(chosen("Projects")).value(),
                      rememberSelectedLocation(chosen("Music")).value()};
    EXPECT_EQ(*committed, (PreferencesSnapshot{
                              .revision = 3, .preferences = expected, .origin = PreferencesOrigin::Loaded}));
    EXPECT_EQ(store->load().value(), *committed);
    EXPECT_EQ(store->loadOldFilesSettings()->settings, filters);

    // The same capture cannot commit twice.
    EXPECT_EQ(store->saveSelectedRootsForOriginalRevision(domain, captured, 2, {chosen("Music")}).error(),
              PersistenceError::Conflict);
}

TEST_F(PickerTransactionTest, PathListsAreRefusedBeforeAnyLockOrFileSystemCall) {
    struct Case {
        std::string name;
        std::vector<std::string> paths;
    };
    // The 257 entries are all the same folder, so the limit of 256 must apply to the list as
    // given, before duplicates are merged. The relative path follows a valid one, so a good first
    // entry must not start any work. The NUL case passes its length of 8 because a plain C string
    // would end at the NUL and become the acceptable-looking /tmp/a.
    const std::vector<Case> cases = {
        {"no path", {}},
        {"257 paths", std::vector<std::string>(257, chosen("Music"))},
        {"a relative path", {chosen("Music"), "Music"}},
        {"a NUL byte", {std::string("/tmp/a\0b", 8)}},
        {"a trailing separator", {chosen("Music") + "/"}},
        {"a parent component", {chosen("Music") + "/../Projects"}},
    };
    const std::uint64_t captured = generation();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh rules for each case start the call counts at zero, so one case cannot hide behind
        // another.
        FaultRules rules;
        {
            ScopedFaultInjector installed(rules);
            EXPECT_EQ(store->saveSelectedRootsForOriginalRevision(domain, captured, 0, c.paths).error(),
                      PersistenceError::Invalid);
        }
        // The error alone would not show when the list was refused. Zero opens, status calls and
        // locks show that it was judged from its text.
        EXPECT_EQ(rules.calls(SystemCall::Open), 0u);
        EXPECT_EQ(rules.calls(SystemCall::Status), 0u);
        EXPECT_EQ(rules.calls(SystemCall::Lock), 0u);
    }
    EXPECT_FALSE(folder.exists("preferences.json"));
}

// The accepted side of the limit. The folders are all different, so merging duplicates cannot
// bring the count down, and checking the last root shows that the tail of the list was not cut
// off.
TEST_F(PickerTransactionTest, TwoHundredFiftySixFoldersAreAccepted) {
    std::vector<std::string> paths;
    for (int index = 0; index < 256; ++index) {
        const std::string name = "folder-" + std::to_string(index);
        folder.temp().folder(name, 0755);
        paths.push_back(chosen(name));
    }
    auto committed = store->saveSelectedRootsForOriginalRevision(domain, generation(), 0, paths);
    ASSERT_TRUE(committed.has_value()) << caseName(committed.error());
    EXPECT_EQ(committed->preferences.roots.size(), 256u);
    EXPECT_EQ(committed->preferences.roots.back().path, paths.back());
}

// Each chosen path that a scan could not enter is the choice's fault, told
// apart from a closed domain, which stays `Unavailable` (below): a file, a
// folder gone by the time of the commit, links in a loop, a folder this
// account cannot open. Nothing is written for any of them.
TEST_F(PickerTransactionTest, AChosenPathNoScanCouldEnterEndsTheCommitWithNothingWritten) {
    folder.temp().file("notes.txt", "x");
    // The two links point at each other, so resolving either one never reaches a folder.
    folder.temp().link(chosen("loop-b"), "loop-a");
    folder.temp().link(chosen("loop-a"), "loop-b");
    const std::uint64_t captured = generation();
    struct Case {
        const char* name;
        std::string path;
        PersistenceError expected;
        bool closed = false;  // the folder refuses to be opened, as to an ordinary user
    };
    const Case cases[] = {
        {"a file", chosen("notes.txt"), PersistenceError::LocationNotAFolder},
        {"a folder gone", chosen("absent"), PersistenceError::LocationUnavailable},
        {"links in a loop", chosen("loop-a"), PersistenceError::LocationUnresolvable},
        {"a folder that cannot be read", chosen("Projects"), PersistenceError::LocationUnreadable, true},
    };
    for (const Case& c : cases) {
        FaultRules rules;
        // The refusal is injected because permission bits would not stop a test running as root.
        // The other cases run with no rule and fail on the real state of the disk.
        if (c.closed) rules.fail(SystemCall::Open, EACCES, "Projects", 1);
        ScopedFaultInjector installed(rules);
        // Music comes first in each list, so this also shows that a good folder is not committed
        // on its own when a later one fails.
        EXPECT_EQ(store->saveSelectedRootsForOriginalRevision(domain, captured, 0, {chosen("Music"), c.path}),
                  std::unexpected(c.expected))
            << c.name;
    }
    EXPECT_FALSE(folder.exists("preferences.json"));
    // The same capture and revision 0 still work, because none of the refusals wrote or used up
    // anything. Projects opens normally once the injector is gone.
    EXPECT_EQ(
        store
            ->saveSelectedRootsForOriginalRevision(domain, captured, 0, {chosen("Music"), chosen("Projects")})
            ->revision,
        1u);
}

TEST_F(PickerTransactionTest, AChangeElsewhereIsAConflictFoundBeforeAnyChosenPathIsRead) {
    const std::uint64_t captured = generation();
    const std::uint64_t revision = store->load()->revision;
    // A second store on the same folder and domain leaves the generation unchanged, so the
    // conflict below can come from the revision alone.
    auto otherWindow = LocalPreferencesStore::withLifecycle(folder.directory(), domain).value();
    ASSERT_EQ(otherWindow.save(revision, Preferences{})->revision, 1u);
    const std::string saved = folder.document();

    // Resolving the missing folder would have answered LocationUnavailable.
    EXPECT_EQ(
        store->saveSelectedRootsForOriginalRevision(domain, captured, revision, {chosen("absent")}).error(),
        PersistenceError::Conflict);
    EXPECT_EQ(folder.document(), saved);
}

TEST_F(PickerTransactionTest, ADamagedDocumentIsNeverReplacedByAPickerCommit) {
    // This is well-formed JSON whose revision equals the 0 passed below, so the refusal has to
    // come from the document's content and not from a revision mismatch.
    const std::string damaged = R"({"schema_version":3,"revision":0})";
    folder.storeDocument(damaged);
    EXPECT_EQ(store->saveSelectedRootsForOriginalRevision(domain, generation(), 0, {chosen("Music")}).error(),
              PersistenceError::Corrupt);
    EXPECT_EQ(folder.document(), damaged);
}

TEST_F(PickerTransactionTest, ADrainAndResumeWhileThePanelIsOpenMakesTheCaptureStale) {
    const std::uint64_t captured = generation();
    // The returned drain is kept because resumeAdmission needs it to open the domain again.
    auto drain = domain.beginDrain().value();
    // While admission is closed there is no generation to capture.
    EXPECT_EQ(store->pickerSelectionGeneration(domain).error(), PersistenceError::Unavailable);
    EXPECT_EQ(store->saveSelectedRootsForOriginalRevision(domain, captured, 0, {chosen("Music")}).error(),
              PersistenceError::Unavailable);
    ASSERT_TRUE(domain.resumeAdmission(drain).has_value());

    // Admission is open again, yet the old capture is still refused: the generation went from 1 to
    // 2 across the drain and resume. The answer is Unavailable, not Conflict, since the revision
    // never moved.
    EXPECT_EQ(store->saveSelectedRootsForOriginalRevision(domain, captured, 0, {chosen("Music")}).error(),
              PersistenceError::Unavailable);
    EXPECT_FALSE(folder.exists("preferences.json"));
    EXPECT_EQ(generation(), captured + 1);
    EXPECT_EQ(
        store->saveSelectedRootsForOriginalRevision(domain, captured + 1, 0, {chosen("Music")})->revision,
        1u);
}

TEST_F(PickerTransactionTest, ContentionIsAnsweredAtOnceAndTheSameCaptureMayRetry) {
    const std::uint64_t captured = generation();
    {
        const HeldElsewhere registry(domain.impl()->registryMutex);
        // If the mutex had not been taken, the busy answers below would prove nothing, so the test
        // stops here.
        ASSERT_TRUE(registry.acquired());
        EXPECT_EQ(store->pickerSelectionGeneration(domain).error(), PersistenceError::LifecycleBusy);
        EXPECT_EQ(store->saveSelectedRootsForOriginalRevision(domain, captured, 0, {chosen("Music")}).error(),
                  PersistenceError::LifecycleBusy);
    }
    {
        // The registry is free again at this point, which isolates the store's own mutex as the
        // cause of the busy answer.
        const HeldElsewhere storeMutex(store->impl()->storeMutex);
        ASSERT_TRUE(storeMutex.acquired());
        EXPECT_EQ(store->saveSelectedRootsForOriginalRevision(domain, captured, 0, {chosen("Music")}).error(),
                  PersistenceError::LifecycleBusy);
    }
    EXPECT_FALSE(folder.exists("preferences.json"));
    EXPECT_EQ(store->saveSelectedRootsForOriginalRevision(domain, captured, 0, {chosen("Music")})->revision,
              1u);
}

TEST_F(PickerTransactionTest, TheLockHeldByAnotherProcessIsBusyAtOnce) {
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(::pipe2(toParent, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
    // The child opens this path without O_CREAT, so the test relies on the lock file existing once
    // the store has been opened.
    const std::string lockPath = folder.path("preferences.lock");
    const ::pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // An flock belongs to the open file description, so the child opens the file itself to get
        // a lock that conflicts with the store's. It leaves through _exit, which skips the
        // fixture's destructors and so leaves the shared folder alone.
        const int lock = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
        if (lock < 0 || ::flock(lock, LOCK_EX) != 0) ::_exit(10);
        sendByte(toParent[1], 'L');
        awaitByte(toChild[0]);
        ::_exit(0);  // exiting releases the lock
    }
    // Waits for the child's byte, sent after flock succeeded. Without it the commit could run
    // before the lock was held and succeed.
    ASSERT_EQ(awaitByte(toParent[0]), 'L');
    const std::uint64_t captured = generation();
    EXPECT_EQ(store->saveSelectedRootsForOriginalRevision(domain, captured, 0, {chosen("Music")}).error(),
              PersistenceError::LifecycleBusy);
    EXPECT_FALSE(folder.exists("preferences.json"));

    sendByte(toChild[1], 'G');
    int status = 0;
    // Once the child has been reaped its descriptors are closed and the lock is gone, so the retry
    // below cannot race with its exit.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);

    EXPECT_EQ(store->saveSelectedRootsForOriginalRevision(domain, captured, 0, {chosen("Music")})->revision,
              1u);
}

// Closes admission the moment the commit creates its temporary file, as a quit
// request arriving during the write would.
class DrainAtTemporaryFile final : public platform::FaultInjector {
public:
    // Takes the domain by value. Draining this copy must close the store's domain too, and the
    // test below depends on that shared state.
    explicit DrainAtTemporaryFile(LifecycleDomain domain) : domain_(std::move(domain)) {}
    int before_call(const platform::CallSite& site) override {
        // The flag limits the drain to the first matching open. It stays false if beginDrain
        // fails, so drained() reports a drain that really began.
        if (site.call == SystemCall::Open && site.name.starts_with(".preferences-") && !drained_) {
            drained_ = domain_.beginDrain().has_value();
        }
        // Zero injects no error, so the temporary file is really created and the commit has
        // something to clean up.
        return 0;
    }
    bool drained() const { return drained_; }

private:
    LifecycleDomain domain_;
    bool drained_ = false;
};

TEST_F(PickerTransactionTest, ADrainDuringTheWriteStopsItAtTheNextClaimAndRemovesItsTemporaryFile) {
    ASSERT_EQ(store->save(0, Preferences{})->revision, 1u);
    const std::string before = folder.document();
    DrainAtTemporaryFile drain(domain);
    {
        ScopedFaultInjector installed(drain);
        // generation() is evaluated before the commit starts, while admission is still open, so
        // the capture is valid and the drain arrives in the middle of the write.
        EXPECT_EQ(
            store->saveSelectedRootsForOriginalRevision(domain, generation(), 1, {chosen("Music")}).error(),
            PersistenceError::Unavailable);
    }
    // Shows that the commit got as far as its temporary file. An earlier refusal would give the
    // same error and leave the same folder contents.
    EXPECT_TRUE(drain.drained());
    EXPECT_EQ(folder.document(), before);
    // The exact listing would reveal a leftover temporary file under any name, which checking the
    // document alone would miss.
    EXPECT_EQ(entriesOf(folder.directory()), (std::set<std::string>{"preferences.json", "preferences.lock"}));
    EXPECT_TRUE(domain.durabilityWitnesses()->empty());
}

}  // namespace
}  // namespace mvengine
