// The known-applications store of a fixture account: the document it writes,
// how observations advance it, what it refuses to read or replace, and the
// writer's behaviour when a step fails, is stopped or meets another writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "apps/app_history.h"
#include "platform/platform_test_support.h"

namespace mvengine::app_history {
namespace {

using platform::FaultInjector;
using platform::ScopedFaultInjector;
using platform::SystemCall;
using platform::testing::FailFlushAfterRename;
using platform::testing::TempDir;

// Drives the known-applications store from an inventory to the document on disk and back to the
// list of removed applications. The fixture issues an observation, enters its root and passes a
// context to the writer, which enters the history child, compares the inventory with the stored
// document and reports an outcome. Fault injectors step in before chosen system calls to fail a
// flush, stop the writer, replace the document or announce a lock attempt. The HistoryAdvance
// tests call the merging step alone, without files. Tests that observe more than once rely on the
// order, since each write becomes the stored state of the next.
leftovers::AppInventory inventory_of(const std::vector<std::pair<std::string, std::string>>& apps,
                                     std::uint32_t unreadable = 0) {
    leftovers::AppInventory inventory;
    for (const auto& [id, name] : apps) {
        inventory.apps.push_back(
            {id, name, "/Applications/" + name + ".app", leftovers::AppLocation::Applications});
    }
    inventory.unreadable = unreadable;
    return inventory;
}

// Shared by most of the store tests as the ordinary complete inventory. Its text form is spelled
// out just below, so a change to one must be made in the other.
const leftovers::AppInventory three =
    inventory_of({{"com.example.a", "A"}, {"com.example.b", "B"}, {"com.example.c", "C"}});

// The exact bytes expected for `three`: no white space, the keys in this order, and the
// applications in the order of the inventory.
const std::string threeDocument =
    R"({"version":1,"installed":[{"bundle_id":"com.example.a","name":"A"},)"
    R"({"bundle_id":"com.example.b","name":"B"},{"bundle_id":"com.example.c","name":"C"}],"removed":[]})";

// Keeps the order of the records, so a comparison checks the sequence of removals as well as their
// membership.
std::vector<std::string> ids_of(const std::vector<RemovedAppRecord>& removed) {
    std::vector<std::string> ids;
    for (const RemovedAppRecord& record : removed) ids.push_back(record.bundleId);
    return ids;
}

::mode_t mode_of(const std::string& path) {
    // Looks at the entry itself and not at a link's target. The mask drops the file type and keeps
    // the permission bits along with set-user, set-group and sticky. A path that cannot be
    // examined gives 0, which matches none of the modes expected here.
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

// Counts hidden names too, so a leftover temporary file is noticed whatever its name. A folder
// that cannot be opened gives 0, so a count of 0 does not prove that the folder exists.
std::size_t entries_in(const std::string& folder) {
    std::size_t count = 0;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..") ++count;
    }
    ::closedir(listing);
    return count;
}

// A fixture account and a lifecycle domain whose observations run the way
// the engine runs them: the observation entered, its known-apps write a
// child that the writer enters.
class HistoryStore : public ::testing::Test {
protected:
    // Holds the entered root lease for as long as the write may run. The graph is kept beside it
    // so that a test can look at the history child's slot after the write.
    struct Run {
        lifecycle::ObservationOutput graph;
        lifecycle::WorkerLease root;
        OwnedHistoryContext context;
    };

    // Enters the root but leaves the history child for the writer to enter, which it can do once
    // per run. The stop flag and the status record are new for each run, so neither a stop nor a
    // publication reaches a later one.
    Run begin(HistoryPurpose purpose = Ordinary{}) {
        auto graph = lifecycle::issue_app_observation(domain.impl(), LifecycleOperationKind::AppsInventory,
                                                      std::make_shared<lifecycle::ObservationReceipt>())
                         .value();
        auto root =
            lifecycle::enter(domain.impl(), graph.root, LifecycleOperationKind::AppsInventory).value();
        OwnedHistoryContext context{purpose, domain.impl(), graph.historyChild,
                                    std::make_shared<std::atomic<bool>>(false),
                                    std::make_shared<HistoryStatusRecord>()};
        return Run{graph, std::move(root), std::move(context)};
    }

    // Takes a new run for each call because a history child cannot be entered twice. Tests that
    // need the stop flag, the status or the slot call `begin` themselves.
    HistoryObservation observe(const leftovers::AppInventory& inventory) {
        Run run = begin();
        return *observe_owned(home(), inventory, run.context);
    }

    std::string home() const { return temp.path(); }
    std::string apps() const { return temp / ".local/share/Morvane/apps"; }
    std::string document() const { return apps() + "/known-apps.json"; }

    // A document put in place by hand, as another program would.
    void place(const std::string& contents, ::mode_t mode = 0600) {
        // An ordinary observation comes first so that the folders exist with the modes the store
        // accepts. It must end as Durable, so a document already holding `three` would make this
        // fail as Unchanged. The tests that call this in a loop therefore remove the document at
        // the end of each round.
        ASSERT_EQ(observe(three).outcome, HistoryOutcome::Durable);
        temp.file(".local/share/Morvane/apps/known-apps.json", contents);
        ::chmod(document().c_str(), mode);
    }

    TempDir temp;
    LifecycleDomain domain;
};

TEST_F(HistoryStore, AFirstCompleteInventoryIsWrittenByteForByteThenUnchanged) {
    const HistoryObservation first = observe(three);
    EXPECT_EQ(first.outcome, HistoryOutcome::Durable);
    EXPECT_TRUE(first.removed.empty());
    EXPECT_EQ(temp.read(".local/share/Morvane/apps/known-apps.json"), threeDocument);
    EXPECT_EQ(mode_of(document()), 0600u);
    EXPECT_EQ(mode_of(temp / ".local/share/Morvane"), 0700u);
    EXPECT_EQ(mode_of(apps()), 0700u);
    EXPECT_EQ(mode_of(temp / ".local"), 0700u);
    EXPECT_EQ(entries_in(apps()), 1u) << "no temporary file is left";

    // The merged content equals the stored document, so there is nothing to write.
    EXPECT_EQ(observe(three).outcome, HistoryOutcome::Unchanged);
}

TEST_F(HistoryStore, AGoneApplicationMovesToTheEndOfRemovedAndLeavesWhenBack) {
    // Step by step: the first observation installs `old`, the second moves it to removed, and the
    // third leaves `b` alone, so `a` and `c` are appended behind `old`.
    ASSERT_EQ(observe(inventory_of({{"com.example.old", "Old"}})).outcome, HistoryOutcome::Durable);
    ASSERT_EQ(observe(three).outcome, HistoryOutcome::Durable);
    const HistoryObservation gone = observe(inventory_of({{"com.example.b", "B"}}));
    EXPECT_EQ(gone.outcome, HistoryOutcome::Durable);
    EXPECT_EQ(ids_of(gone.removed),
              (std::vector<std::string>{"com.example.old", "com.example.a", "com.example.c"}));

    // The identifier returns in another letter case and still matches the removed record, which
    // therefore goes. The installed list takes the spelling just seen, com.example.OLD, not the
    // one stored earlier.
    const HistoryObservation back =
        observe(inventory_of({{"com.example.b", "B"}, {"com.example.OLD", "Old"}}));
    EXPECT_EQ(ids_of(back.removed), (std::vector<std::string>{"com.example.a", "com.example.c"}));
    EXPECT_EQ(
        temp.read(".local/share/Morvane/apps/known-apps.json"),
        R"({"version":1,"installed":[{"bundle_id":"com.example.b","name":"B"},)"
        R"({"bundle_id":"com.example.OLD","name":"Old"}],"removed":[{"bundle_id":"com.example.a","name":"A"},)"
        R"({"bundle_id":"com.example.c","name":"C"}]})");
}

TEST(HistoryAdvance, CaseAndNormalisationVariantsCountOnceTheFirstKept) {
    // Both spell the same accented letter: one as the single code point U+00E9, the other as a
    // plain e followed by U+0301. Their bytes differ, so a plain comparison would record the
    // application twice.
    const std::string composed = "com.example.caf\xC3\xA9";
    const std::string decomposed = "com.example.cafe\xCC\x81";
    const Store next = app_history::advance(std::nullopt, inventory_of({{composed, "One"},
                                                                        {decomposed, "Two"},
                                                                        {"com.example.App", "Three"},
                                                                        {"COM.EXAMPLE.APP", "Four"}}));
    // Four entries give two records, and each keeps the identifier and the name of its first
    // appearance.
    EXPECT_EQ(next.installed, (std::vector<Record>{{composed, "One"}, {"com.example.App", "Three"}}));
}

TEST(HistoryAdvance, NamesWithASlashAndLongIdentifiersAreNotRecorded) {
    // One byte above the longest identifier that is kept. Of the four entries, two fall out for a
    // slash or a backslash in the name and one for its length, which leaves the identifier of
    // exactly 512 bytes.
    const std::string longId(513, 'a');
    const Store next = app_history::advance(std::nullopt, inventory_of({{"com.example.slash", "A/B"},
                                                                        {longId, "Long"},
                                                                        {std::string(512, 'b'), "Exact"},
                                                                        {"com.example.back", "A\\B"}}));
    EXPECT_EQ(next.installed, (std::vector<Record>{{std::string(512, 'b'), "Exact"}}));
}

TEST(HistoryAdvance, ListsKeepTwoThousandRecords) {
    // The removed list is already full, and `last` is missing from the new inventory, so 2,001
    // records compete for 2,000 places. The front one, com.removed.0, gives way and the newest
    // removal stands at the end.
    Store previous;
    for (int index = 0; index < 2000; ++index)
        previous.removed.push_back({"com.removed." + std::to_string(index), "R"});
    previous.installed.push_back({"com.example.last", "Last"});
    const Store next = app_history::advance(previous, inventory_of({{"com.example.other", "Other"}}));
    ASSERT_EQ(next.removed.size(), 2000u);
    EXPECT_EQ(next.removed.front().bundle_id, "com.removed.1") << "the oldest is dropped";
    EXPECT_EQ(next.removed.back().bundle_id, "com.example.last");

    std::vector<std::pair<std::string, std::string>> many;
    for (int index = 0; index < 2001; ++index)
        many.emplace_back("com.installed." + std::to_string(index), "I");
    // The installed list is cut at its other end: of the entries 0 to 2000, the last one is left
    // out and the earlier ones stay.
    const Store installed = app_history::advance(std::nullopt, inventory_of(many));
    ASSERT_EQ(installed.installed.size(), 2000u);
    EXPECT_EQ(installed.installed.back().bundle_id, "com.installed.1999");
}

TEST_F(HistoryStore, AnUnsafeDocumentIsNeverReadNorReplaced) {
    // Holds a removed record on purpose. If the document were read, com.example.gone would appear
    // in the observation, so an empty list shows that it was not.
    const std::string stored =
        R"({"version":1,"installed":[],"removed":[{"bundle_id":"com.example.gone","name":"Gone"}]})";
    struct Case {
        const char* name;
        ::mode_t mode;
        bool secondLink;
    };
    // The contents are valid in both rounds. One differs from an accepted document by its
    // permission bits, the other by a second name for the same file.
    for (const Case& unsafe : {Case{"mode 0644", 0644, false}, Case{"two links", 0600, true}}) {
        SCOPED_TRACE(unsafe.name);
        place(stored, unsafe.mode);
        if (unsafe.secondLink) {
            ASSERT_EQ(::link(document().c_str(), (temp / "second-link").c_str()), 0);
        }

        const HistoryObservation writing = observe(three);
        EXPECT_EQ(writing.outcome, HistoryOutcome::NotWritten);
        EXPECT_TRUE(writing.removed.empty());
        // One unreadable application makes the inventory incomplete, which takes the path that
        // reads without writing. That path must turn the document down as well, not just the one
        // that would replace it.
        const HistoryObservation reading = observe(inventory_of({{"com.example.a", "A"}}, 1));
        EXPECT_EQ(reading.outcome, HistoryOutcome::ReadOnly);
        EXPECT_TRUE(reading.removed.empty());
        EXPECT_EQ(temp.read(".local/share/Morvane/apps/known-apps.json"), stored);
        ::unlink((temp / "second-link").c_str());
        ::unlink(document().c_str());
    }
}

TEST_F(HistoryStore, AnInvalidDocumentIsReplacedAndItsHistoryLost) {
    // These files have acceptable permissions and a single name, but their contents break the
    // format: an extra key, another version, a slash in a name, a repeated key, and text that is
    // no JSON. Such a document is replaced, unlike one refused for its mode or its links.
    for (
        const char* invalid :
        {R"({"version":1,"installed":[],"removed":[{"bundle_id":"com.example.gone","name":"Gone"}],"extra":0})",
         R"({"version":2,"installed":[],"removed":[{"bundle_id":"com.example.gone","name":"Gone"}]})",
         R"({"version":1,"installed":[],"removed":[{"bundle_id":"com.example.gone","name":"Go/ne"}]})",
         R"({"version":1,"version":1,"installed":[],"removed":[]})", "not json"}) {
        SCOPED_TRACE(invalid);
        place(invalid);
        // The history starts again from the inventory alone, so com.example.gone, which the first
        // three documents name, must not come back.
        const HistoryObservation replaced = observe(three);
        EXPECT_EQ(replaced.outcome, HistoryOutcome::Durable);
        EXPECT_TRUE(replaced.removed.empty());
        EXPECT_EQ(temp.read(".local/share/Morvane/apps/known-apps.json"), threeDocument);
        ::unlink(document().c_str());
    }
}

TEST_F(HistoryStore, IncompleteOrEmptyInventoriesOnlyRead) {
    EXPECT_EQ(observe(inventory_of({{"com.example.a", "A"}}, 1)).outcome, HistoryOutcome::ReadOnly);
    EXPECT_EQ(entries_in(temp.path()), 0u) << "a read-only observation creates nothing";

    ASSERT_EQ(observe(three).outcome, HistoryOutcome::Durable);
    // Leaves `b` and `c` in the removed list, so the read-only observations below have something
    // to return.
    ASSERT_EQ(observe(inventory_of({{"com.example.a", "A"}})).outcome, HistoryOutcome::Durable);
    const std::string stored = temp.read(".local/share/Morvane/apps/known-apps.json");
    const HistoryObservation incomplete = observe(inventory_of({}, 1));
    EXPECT_EQ(incomplete.outcome, HistoryOutcome::ReadOnly);
    EXPECT_EQ(ids_of(incomplete.removed), (std::vector<std::string>{"com.example.b", "com.example.c"}));
    // An inventory with no applications is not taken as proof that all are gone, even with nothing
    // reported unreadable. Writing it would move com.example.a to the removed list.
    EXPECT_EQ(observe(inventory_of({})).outcome, HistoryOutcome::ReadOnly);
    EXPECT_EQ(temp.read(".local/share/Morvane/apps/known-apps.json"), stored);
}

TEST_F(HistoryStore, AContextOfAnotherPurposeTouchesNothing) {
    // The run is issued and entered as usual, so the purpose in the context is the one thing that
    // differs from an ordinary write.
    Run run = begin(PendingClaims{});
    const SharedObservation observed = observe_owned(home(), three, run.context);
    EXPECT_EQ(observed->outcome, HistoryOutcome::NotWritten);
    EXPECT_EQ(entries_in(temp.path()), 0u);
    // The refusal is published like any other result, and the status hands out the very object
    // that the call returned.
    EXPECT_EQ(run.context.status->snapshot().value(), observed);
    EXPECT_EQ(run.context.ordinary().error(), AdmissionRefusal::PermissionDenied);
}

TEST_F(HistoryStore, TheFirstPublicationStays) {
    Run run = begin();
    const SharedObservation first = observe_owned(home(), three, run.context);
    // Uses the same run again, which the tests otherwise avoid. The second call gets its own
    // result, but the status keeps the first, so a late caller cannot overwrite what was already
    // published.
    const SharedObservation second = observe_owned(home(), three, run.context);
    EXPECT_EQ(second->outcome, HistoryOutcome::NotWritten) << "the write child enters once";
    EXPECT_EQ(run.context.status->snapshot().value(), first);
    // A failure mark hides even an observation that was published before it.
    run.context.status->mark_failed();
    EXPECT_EQ(run.context.status->snapshot().error(), EngineError::Busy);
}

TEST_F(HistoryStore, AnAppsFolderThatIsALinkOrSharedIsRefused) {
    temp.folder(".local", 0700);
    temp.folder(".local/share", 0700);
    temp.folder(".local/share/Morvane", 0700);
    temp.folder("elsewhere", 0700);
    // The target has the mode the store asks for, so it is the link that causes the refusal.
    temp.link(temp / "elsewhere", ".local/share/Morvane/apps");
    EXPECT_EQ(observe(three).outcome, HistoryOutcome::NotWritten);
    EXPECT_EQ(entries_in(temp / "elsewhere"), 0u);

    ::unlink(apps().c_str());
    // A real folder now stands in place of the link, but with permissions for other users.
    temp.folder(".local/share/Morvane/apps", 0755);
    EXPECT_EQ(observe(three).outcome, HistoryOutcome::NotWritten);
    EXPECT_EQ(entries_in(apps()), 0u);

    ::chmod(apps().c_str(), 0700);
    ::chmod((temp / ".local/share/Morvane").c_str(), 0750);
    // The apps folder is back at 0700, so the refusal now comes from the 0750 of the folder above
    // it.
    EXPECT_EQ(observe(three).outcome, HistoryOutcome::NotWritten);
}

TEST_F(HistoryStore, AnotherUsersFolderIsRefused) {
    ASSERT_EQ(observe(three).outcome, HistoryOutcome::Durable);
    // The mode stays as the store made it and the owner alone changes. Giving a folder to another
    // user needs a privileged test account.
    ASSERT_EQ(::chown(apps().c_str(), 65534, 65534), 0);
    EXPECT_EQ(observe(inventory_of({{"com.example.a", "A"}})).outcome, HistoryOutcome::NotWritten);
}

TEST_F(HistoryStore, AFailedDirectoryFlushAfterTheRenameLeavesTheDirectoryInDoubt) {
    ASSERT_EQ(observe(three).outcome, HistoryOutcome::Durable);
    {
        // The inner block ends the injected failure before the later observations, so what they
        // report comes from the remembered doubt and not from a new fault.
        FailFlushAfterRename failing;
        ScopedFaultInjector installed(failing);
        Run run = begin();
        // The rename has taken place but may not survive a crash. The answer therefore keeps the
        // list from before the write and does not yet name `b` and `c` as removed.
        const HistoryObservation doubtful =
            *observe_owned(home(), inventory_of({{"com.example.a", "A"}}), run.context);
        EXPECT_EQ(doubtful.outcome, HistoryOutcome::WriteUncertain);
        EXPECT_EQ(ids_of(doubtful.removed), std::vector<std::string>{})
            << "the previous list, which was empty";
        EXPECT_TRUE(run.graph.historyChild.impl()->slot->durableUnknown.load())
            << "the write is marked unknown";
    }
    const std::string inPlace = temp.read(".local/share/Morvane/apps/known-apps.json");
    // A complete and an incomplete inventory are both tried: neither the writing nor the reading
    // path may rely on the document while the doubt lasts.
    for (const leftovers::AppInventory& later : {three, inventory_of({{"com.example.a", "A"}}, 1)}) {
        const HistoryObservation blocked = observe(later);
        EXPECT_EQ(blocked.outcome, HistoryOutcome::WriteUncertain);
        EXPECT_TRUE(blocked.removed.empty());
    }
    EXPECT_EQ(temp.read(".local/share/Morvane/apps/known-apps.json"), inPlace);
}

TEST_F(HistoryStore, ACreatedFolderNotFlushedIntoItsParentBlocksTheHistory) {
    {
        platform::FaultRules rules;
        rules.fail(SystemCall::Sync, EIO, std::nullopt, 1);
        ScopedFaultInjector installed(rules);
        Run run = begin();
        // The failed flush belongs to a folder made on the way to the document, which was never
        // reached. The outcome therefore names the namespace and not the write.
        const HistoryObservation doubtful = *observe_owned(home(), three, run.context);
        EXPECT_EQ(doubtful.outcome, HistoryOutcome::NamespaceUncertain);
        EXPECT_TRUE(doubtful.removed.empty());
        EXPECT_TRUE(run.graph.historyChild.impl()->slot->durableUnknown.load());
    }
    // Nothing is created under a folder in doubt.
    EXPECT_EQ(observe(three).outcome, HistoryOutcome::NotWritten);
    // Had the second attempt gone on, `share` would now stand inside .local.
    EXPECT_EQ(entries_in(temp / ".local"), 0u);
}

// Sets a stop flag at the first write of bytes.
class StopAtWrite final : public FaultInjector {
public:
    explicit StopAtWrite(std::shared_ptr<std::atomic<bool>> stop) : stop_(std::move(stop)) {}
    // Returning 0 lets the write go ahead, so the writer has to notice the flag by itself
    // afterwards, when its temporary file already exists.
    int before_call(const platform::CallSite& site) override {
        if (site.call == SystemCall::Write) stop_->store(true);
        return 0;
    }

private:
    std::shared_ptr<std::atomic<bool>> stop_;
};

TEST_F(HistoryStore, AStopAfterTheTemporaryFileWasCreatedLeavesNothing) {
    ASSERT_EQ(observe(three).outcome, HistoryOutcome::Durable);
    const std::string before = temp.read(".local/share/Morvane/apps/known-apps.json");
    Run run = begin();
    // Shares the flag of this run's context, which is why the run must be begun before the
    // injector is made.
    StopAtWrite stopping(run.context.stop);
    ScopedFaultInjector installed(stopping);
    const HistoryObservation stopped =
        *observe_owned(home(), inventory_of({{"com.example.a", "A"}}), run.context);
    EXPECT_EQ(stopped.outcome, HistoryOutcome::NotWritten);
    // The witness records what the writer cleaned up, and the count of entries below confirms it
    // on disk.
    ASSERT_NE(stopped.witness, nullptr);
    EXPECT_TRUE(stopped.witness->temp_removed);
    EXPECT_EQ(entries_in(apps()), 1u) << "the temporary file is gone";
    EXPECT_EQ(temp.read(".local/share/Morvane/apps/known-apps.json"), before);
}

// Replaces the document at the first flush (the temporary file's), as a
// writer that ignores the lock would.
class ReplaceAtFlush final : public FaultInjector {
public:
    ReplaceAtFlush(std::string folder, std::string contents)
        : folder_(std::move(folder)), contents_(std::move(contents)) {}
    int before_call(const platform::CallSite& site) override {
        // The order of the two conditions matters: calls other than a flush leave `done_` alone,
        // and the first flush sets it, so later flushes pass without a second replacement.
        if (site.call != SystemCall::Sync || done_.exchange(true)) return 0;
        // Written under another name and renamed over the document, so that known-apps.json comes
        // to name a different file while the writer is still flushing its own. These are direct
        // system calls, which the injector is not asked about.
        const std::string staged = folder_ + "/theirs";
        const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 ||
            ::write(fd, contents_.data(), contents_.size()) != static_cast<ssize_t>(contents_.size())) {
            return 0;
        }
        ::close(fd);
        ::rename(staged.c_str(), (folder_ + "/known-apps.json").c_str());
        return 0;
    }

private:
    std::string folder_;
    std::string contents_;
    std::atomic<bool> done_{false};
};

TEST_F(HistoryStore, AnotherWritersDocumentStays) {
    ASSERT_EQ(observe(three).outcome, HistoryOutcome::Durable);
    const std::string theirs = R"({"version":1,"installed":[],"removed":[]})";
    ReplaceAtFlush replacing(apps(), theirs);
    ScopedFaultInjector installed(replacing);
    // The writer read the earlier document and prepared its change from it. It must find out that
    // the file was exchanged and give up, or the other writer's contents would be lost.
    const HistoryObservation raced = observe(inventory_of({{"com.example.a", "A"}}));
    EXPECT_EQ(raced.outcome, HistoryOutcome::NotWritten);
    EXPECT_EQ(temp.read(".local/share/Morvane/apps/known-apps.json"), theirs);
    EXPECT_EQ(entries_in(apps()), 1u);
}

// Announces each lock attempt.
class LockWatch final : public FaultInjector {
public:
    // Runs on the writer's thread while the test waits on its own, hence the mutex around the
    // flag. It is called before the lock is requested, so it tells that an attempt is starting,
    // not that the lock was gained.
    int before_call(const platform::CallSite& site) override {
        if (site.call == SystemCall::Lock) {
            std::lock_guard hold(mutex_);
            attempted_ = true;
            changed_.notify_all();
        }
        return 0;
    }
    void wait_for_attempt() {
        std::unique_lock hold(mutex_);
        // The condition also covers an attempt made before the wait began, when the notification
        // has already passed.
        changed_.wait(hold, [&] { return attempted_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool attempted_ = false;
};

TEST_F(HistoryStore, AnotherProcessHoldingTheLockMakesTheWriterWait) {
    ASSERT_EQ(observe(three).outcome, HistoryOutcome::Durable);
    // One pipe tells the parent that the lock is held; closing the other tells the child to let
    // go.
    int locked[2];
    int release[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(release), 0);
    const std::string folder = apps();
    // The fork comes before the writer's thread is started, because a child process keeps only the
    // thread that called fork.
    const ::pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must close its own copy of the release pipe's writing end. With that copy open,
    // its read would never reach the end of the pipe and it would keep the lock for good.
    if (child == 0) {
        ::close(release[1]);
        ::close(locked[0]);
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // The lock is taken on the apps folder itself. The exit codes 1 and 2 tell a failed lock
        // from a failed message when the parent checks the status.
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        char byte = 'l';
        if (::write(locked[1], &byte, 1) != 1) ::_exit(2);
        (void)::read(release[0], &byte, 1);  // until the parent closes its end
        ::_exit(0);
    }
    ::close(locked[1]);
    ::close(release[0]);
    char byte = 0;
    // Returns a byte once the lock is held. If the child ends early, the parent's copy of the
    // writing end is already closed, so the read gives 0 and the test fails instead of hanging.
    ASSERT_EQ(::read(locked[0], &byte, 1), 1);

    // Installed after the first observation has finished, so the attempt it announces is that of
    // the writer started below.
    LockWatch watch;
    ScopedFaultInjector installed(watch);
    auto observed = std::async(std::launch::async, [&] {
        return observe(inventory_of({{"com.example.a", "A"}}));
    });
    watch.wait_for_attempt();
    EXPECT_EQ(observed.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "it waits for the lock";
    ::close(release[1]);
    // Closing the release pipe ends the child's read, and its exit drops the lock, which lets the
    // waiting writer finish normally.
    EXPECT_EQ(observed.get().outcome, HistoryOutcome::Durable);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(locked[0]);
}

}  // namespace
}  // namespace mvengine::app_history
