// The Apps section's listings through the engine over fixture application
// folders and a fixture home, and the observations they run under.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "apps/app_fixtures.h"
#include "apps/apps_bridge.h"
#include "engine_object/lib.h"
#include "platform/fault_injection.h"

namespace mvengine {
namespace {

using apps::testing::bundle;
using apps::testing::folders;
using leftovers::AppLocation;
using leftovers::AppRoot;
using platform::ScopedFaultInjector;
using platform::SystemCall;
using platform::testing::TempDir;

// Runs `action` once, at the first system call of a kind.
class AtFirstCall final : public platform::FaultInjector {
public:
    AtFirstCall(SystemCall call, std::function<void()> action) : call_(call), action_(std::move(action)) {}
    int before_call(const platform::CallSite& site) override {
        // The flag is set before the action runs, so an action that makes calls of the same kind
        // itself, such as a whole listing, does not start itself again. Calls of other kinds do
        // not use up the one run, because the kind is tested first.
        if (site.call == call_ && !done_.exchange(true)) action_();
        return 0;
    }

private:
    SystemCall call_;
    // The tests' actions capture their locals by reference, so what they name must outlive the
    // time the injector is installed.
    std::function<void()> action_;
    // Atomic, so that the action runs once even if calls arrive from several threads.
    std::atomic<bool> done_{false};
};

// Pads to four digits, 7 to "0007" and 1000 to "1000", so that byte order is number order. The
// index must lie between 0 and 9999: with five digits the unsigned subtraction wraps and the
// string constructor throws.
std::string numbered(int index) {
    std::string digits = std::to_string(index);
    return std::string(4 - digits.size(), '0') + digits;
}

// Gives each test its own engine over a temporary home and application folders. The tests arrange
// bundles and leftover folders on disk, run a listing or a search, and compare its rows and the
// recorded history document; some act in the middle of a run through an injector.
class AppsEngine : public ::testing::Test {
protected:
    void SetUp() override {
        ::chmod(temp.path().c_str(), 0755);
        folders(temp, "Applications");
        folders(temp, "home/Library/Application Support");
        // Moves the engine to the fixture's home, where document() then looks for the recorded
        // history.
        engine.impl()->cleanup->home = home();
        // The second folder is not created here. With its flag false its absence still leaves a
        // listing complete; a missing folder with the flag true makes the history read-only, as
        // StatusReportsThePublishedHistory shows.
        engine.impl()->app_roots =
            std::vector<AppRoot>{{temp / "Applications", true, AppLocation::Applications},
                                 {temp / "home/Applications", false, AppLocation::UserApplications}};
    }

    std::string home() const { return temp / "home"; }
    // Gives "<missing>" when no document has been written, which the tests compare with to show
    // that nothing was recorded.
    std::string document() const { return temp.read("home/.local/share/Morvane/apps/known-apps.json"); }

    // The running applications are given as an explicit empty list. By default no removed
    // application is passed in, so a confirmed leftover must then come from the engine's own
    // history.
    static LeftoversQuery query(std::uint32_t maxResults, std::vector<RemovedAppRecord> removed = {},
                                std::string level = "balanced") {
        return LeftoversQuery{std::vector<RunningAppInput>{}, std::move(removed), std::move(level),
                              maxResults};
    }

    // A leftover folder of `bytes` bytes in Application Support.
    void leftover(const std::string& id, std::size_t bytes) {
        // The folder's name is the identifier under which the search reports the leftover.
        folders(temp, "home/Library/Application Support/" + id);
        temp.file("home/Library/Application Support/" + id + "/data", std::string(bytes, 'x'));
    }

    // Throws if the engine refuses the handle, so it suits a handle of this engine that has not
    // been released.
    AppHistoryPersistenceFact history(const AppObservationHandle& handle) {
        return engine.appObservationStatus(handle).value().history;
    }

    // Declared before the engine, so the engine is destroyed first, while its home still exists.
    TempDir temp;
    Engine engine;
};

TEST_F(AppsEngine, AThousandAndOneApplicationsGiveAThousandRows) {
    // Indexes 0 to 1000 make 1001 applications, one more than the rows a listing returns.
    for (int index = 0; index < 1001; ++index) {
        bundle(temp, "Applications/App" + numbered(index) + ".app", "com.example.app" + numbered(index));
    }
    const InstalledAppsResult result = engine.listInstalledApps().value();
    EXPECT_EQ(result.apps.size(), 1000u);
    EXPECT_EQ(result.matched, 1001u);
    // Rows beyond the cap are counted as omitted and do not make the listing incomplete: 1001
    // matched is 1000 shown and 1 left out.
    EXPECT_EQ(result.omitted, 1u);
    EXPECT_TRUE(result.complete);
    for (const InstalledAppRow& row : result.apps) {
        EXPECT_FALSE(row.lastOpenedUnix.has_value());
        EXPECT_FALSE(row.installedUnix.has_value());
    }
    // Where sizes tie, rows go by identifier, which puts app1000 last and beyond the cap, yet the
    // history must still hold it.
    EXPECT_NE(document().find("com.example.app1000"), std::string::npos) << "every application is recorded";
}

TEST_F(AppsEngine, RowsAreOrderedBySizeThenIdentifierBytesUnmeasuredLast) {
    bundle(temp, "Applications/Locked.app", "com.example.locked");
    // Opening this folder is made to fail below, so the size of its application cannot be
    // measured.
    folders(temp, "Applications/Locked.app/Contents/Unmeasured");
    bundle(temp, "Applications/Ab.app", "com.example.ab");
    bundle(temp, "Applications/A.app", "com.example.a");
    bundle(temp, "Applications/Big.app", "com.example.big");
    // 256 KiB of payload puts this one ahead of the otherwise small bundles.
    temp.file("Applications/Big.app/Contents/payload", std::string(256 * 1024, 'x'));
    // The same identifier in a second folder must stay a row of its own.
    bundle(temp, "home/Applications/A.app", "com.example.a");

    platform::FaultRules rules;
    rules.fail(SystemCall::Open, EACCES, "Unmeasured");
    ScopedFaultInjector installed(rules);
    const InstalledAppsResult result = engine.listInstalledApps().value();

    std::vector<std::string> order;
    for (const InstalledAppRow& row : result.apps) order.push_back(row.bundleId + "@" + row.displayPath);
    // Big leads by size. The identifier com.example.a is a prefix of com.example.ab and so sorts
    // before it, and its two copies follow the order of their locations. Locked comes last because
    // its size is unknown, not because it is small.
    EXPECT_EQ(order, (std::vector<std::string>{"com.example.big@" + temp / "Applications/Big.app",
                                               "com.example.a@" + temp / "Applications/A.app",
                                               "com.example.a@" + temp / "home/Applications/A.app",
                                               "com.example.ab@" + temp / "Applications/Ab.app",
                                               "com.example.locked@" + temp / "Applications/Locked.app"}));
    EXPECT_FALSE(result.apps.back().allocatedBytes.has_value());
    EXPECT_EQ(result.apps[1].id, apps_bridge::app_row_id("com.example.a", AppLocation::Applications));
    EXPECT_NE(result.apps[1].id, result.apps[2].id) << "another folder, another id";
    EXPECT_EQ(result.apps[2].location, AppsInstallLocation::UserApplications);
    EXPECT_EQ(engine.listInstalledApps().value().apps[1].id, result.apps[1].id) << "stable across listings";
}

TEST(AppRowId, FoldsTheIdentifierAndNamesTheLocation) {
    // The bytes C3 A9 are a single accented letter. The same letter as a plain e followed by the
    // combining accent CC 81, and its capital C3 89, must fold to the same id, so that spelling
    // does not change a row's identity.
    const std::string id = apps_bridge::app_row_id("com.example.Caf\xC3\xA9", AppLocation::Applications);
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(apps_bridge::app_row_id("com.example.cafe\xCC\x81", AppLocation::Applications), id);
    EXPECT_EQ(apps_bridge::app_row_id("COM.EXAMPLE.CAF\xC3\x89", AppLocation::Applications), id);
    EXPECT_NE(apps_bridge::app_row_id("com.example.caf\xC3\xA9", AppLocation::System), id);
    // Simply joined, both lists would read "abc" and give one digest.
    EXPECT_NE(apps_bridge::digest({"ab", "c"}), apps_bridge::digest({"a", "bc"}))
        << "parts are length-prefixed";
}

TEST_F(AppsEngine, DatesComeOnlyFromALookupAnsweringEveryRow) {
    bundle(temp, "Applications/A.app", "com.example.a");
    bundle(temp, "Applications/B.app", "com.example.b");
    struct Case {
        const char* name;
        std::size_t answered;
        bool dated;
    };
    // With two rows and a single answer, nothing tells which row the answer belongs to, so even
    // the first row stays undated.
    for (const Case& lookup : {Case{"one entry a row", 2, true}, Case{"fewer entries", 1, false}}) {
        SCOPED_TRACE(lookup.name);
        std::vector<std::vector<std::string>> calls;
        // The lookup refers to variables that end with this pass of the loop, so each pass
        // installs its own and no listing may follow the loop.
        engine.impl()->app_dates_lookup = [&](const std::vector<std::string>& paths) {
            calls.push_back(paths);
            return std::vector<apps_bridge::AppDates>(lookup.answered, apps_bridge::AppDates{100, 50});
        };
        const InstalledAppsResult result = engine.listInstalledApps().value();
        // One call asks for the whole listing, with the paths in row order, so answers can be
        // matched to rows by position.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0],
                  (std::vector<std::string>{temp / "Applications/A.app", temp / "Applications/B.app"}));
        EXPECT_EQ(result.apps[0].lastOpenedUnix,
                  lookup.dated ? std::optional<std::int64_t>(100) : std::nullopt);
        EXPECT_EQ(result.apps[0].installedUnix,
                  lookup.dated ? std::optional<std::int64_t>(50) : std::nullopt);
    }
}

// Without a test's lookup the dates come from our metadata program, which
// knows no last-use or added dates: the rows are listed, every date absent.
TEST_F(AppsEngine, WithoutALookupOurMetadataProgramLeavesEveryDateAbsent) {
    bundle(temp, "Applications/A.app", "com.example.a");
    bundle(temp, "Applications/B.app", "com.example.b");
    engine.impl()->metadata_helper = MORVANE_METADATA_PROGRAM;
    const InstalledAppsResult result = engine.listInstalledApps().value();
    ASSERT_EQ(result.apps.size(), 2u);
    for (const auto& app : result.apps) {
        EXPECT_EQ(app.lastOpenedUnix, std::nullopt);
        EXPECT_EQ(app.installedUnix, std::nullopt);
    }
    // A program that cannot start leaves the dates absent too, never the listing failed.
    engine.impl()->metadata_helper = temp / "no-such-program";
    EXPECT_EQ(engine.listInstalledApps().value().apps.size(), 2u);
}

TEST_F(AppsEngine, CancellingTheAppsScanCancelsTheListing) {
    bundle(temp, "Applications/A.app", "com.example.a");
    // Cancelling from the first directory read makes sure that the listing is already under way
    // when the request arrives.
    AtFirstCall cancelling(SystemCall::ReadDirectory, [&] { engine.cancelAppsScan(); });
    ScopedFaultInjector installed(cancelling);
    const auto result = engine.listInstalledApps();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), EngineError::Cancelled);
    EXPECT_EQ(message(result.error()), "The operation was cancelled");
    EXPECT_EQ(document(), "<missing>") << "nothing recorded";
}

TEST_F(AppsEngine, LeftoverRowsAreCappedAndCountedInFull) {
    bundle(temp, "Applications/Kept.app", "com.example.kept");
    std::uint64_t total = 0;
    for (int index = 0; index < 30; ++index) {
        // The files hold 1000 to 30000 bytes, so the sizes grow with the index.
        leftover("com.gone.app" + numbered(index), 1000 * static_cast<std::size_t>(index + 1));
        // Adds the space allocated on disk for the folder and for its file, which is not the same
        // as the bytes written.
        total += platform::testing::allocated_of(
                     temp / ("home/Library/Application Support/com.gone.app" + numbered(index))) +
                 platform::testing::allocated_of(
                     temp / ("home/Library/Application Support/com.gone.app" + numbered(index) + "/data"));
    }
    const LeftoversResult ten = engine.findLeftovers(query(10)).value();
    EXPECT_EQ(ten.status, AppsLeftoverStatus::Complete);
    EXPECT_EQ(ten.items.size(), 10u);
    EXPECT_EQ(ten.matched, 30u);
    EXPECT_EQ(ten.omitted, 20u);
    // The total covers all 30 matches, the 20 omitted ones included.
    EXPECT_EQ(ten.totalAllocatedBytes, total);
    // A limit of 0 still gives one row, and one above the number of matches gives them all.
    EXPECT_EQ(engine.findLeftovers(query(0)).value().items.size(), 1u);
    EXPECT_EQ(engine.findLeftovers(query(5000)).value().items.size(), 30u);
}

TEST_F(AppsEngine, ARemovedRecordWithANameConfirmsAndOnlyTheExactLevelPreselects) {
    bundle(temp, "Applications/Kept.app", "com.example.kept");
    leftover("com.gone.named", 100);
    // The unnamed leftover is much the larger, so finding it second shows that confidence goes
    // before size.
    leftover("com.gone.unnamed", 50000);
    const std::vector<RemovedAppRecord> removed{{"com.gone.named", "Named"}};
    struct Case {
        const char* level;
        bool preselected;
    };
    // The level is compared exactly: "Balanced" differs from "balanced" by one capital and
    // preselects nothing. The level does not change which leftover is confirmed.
    for (const Case& level :
         {Case{"balanced", true}, Case{"all", true}, Case{"Balanced", false}, Case{"safe", false}}) {
        SCOPED_TRACE(level.level);
        const LeftoversResult result = engine.findLeftovers(query(10, removed, level.level)).value();
        ASSERT_EQ(result.items.size(), 2u);
        EXPECT_EQ(result.items[0].matchedBundleId, "com.gone.named") << "confirmed before any possible one";
        EXPECT_EQ(result.items[0].confidence, AppsLeftoverConfidence::Confirmed);
        EXPECT_EQ(result.items[0].appName, "Named");
        EXPECT_EQ(result.items[0].preselected, level.preselected);
        EXPECT_EQ(result.items[1].confidence, AppsLeftoverConfidence::Possible);
        EXPECT_FALSE(result.items[1].preselected);
    }
}

TEST_F(AppsEngine, TheStoresRemovedListFeedsTheNextSearch) {
    bundle(temp, "Applications/Kept.app", "com.example.kept");
    bundle(temp, "Applications/Later.app", "com.example.later");
    leftover("com.example.later", 100);
    // While Later is installed its folder is skipped and counted. This search also records the
    // application, which the next one depends on.
    const LeftoversResult installed = engine.findLeftovers(query(10)).value();
    EXPECT_TRUE(installed.items.empty());
    EXPECT_EQ(installed.skippedInstalled, 1u);

    // Moves the bundle out of the folders the engine lists, which to the engine is a removal.
    ASSERT_EQ(::rename((temp / "Applications/Later.app").c_str(), (temp / "Later.app").c_str()), 0);
    // No removed record is passed, so both the confirmation and the name "Later" come from what
    // the first search stored.
    const LeftoversResult gone = engine.findLeftovers(query(10)).value();
    ASSERT_EQ(gone.items.size(), 1u);
    EXPECT_EQ(gone.items[0].confidence, AppsLeftoverConfidence::Confirmed);
    EXPECT_EQ(gone.items[0].appName, "Later");
    EXPECT_EQ(gone.items[0].location, "Application Support");
    EXPECT_EQ(engine.findLeftovers(query(10)).value().items[0].id, gone.items[0].id)
        << "stable for the same item";
}

TEST_F(AppsEngine, AListingWhileLeftoversRunIsBusyThenRuns) {
    bundle(temp, "Applications/Kept.app", "com.example.kept");
    // Stays empty if the injected action never runs, which the assertion below tells apart from a
    // refusal.
    std::optional<EngineResult<InstalledAppsResult>> during;
    // The listing starts inside the running search, which cannot go on until it returns. It must
    // therefore answer Busy at once: waiting for the search would never end.
    AtFirstCall listing(SystemCall::ReadDirectory, [&] { during = engine.listInstalledApps(); });
    {
        ScopedFaultInjector installed(listing);
        ASSERT_TRUE(engine.findLeftovers(query(10)).has_value());
    }
    ASSERT_TRUE(during.has_value());
    EXPECT_EQ(during->error(), EngineError::Busy);
    EXPECT_EQ(engine.listInstalledApps().value().matched, 1u);
}

TEST_F(AppsEngine, AnOwnedRunChecksItsHandle) {
    bundle(temp, "Applications/Kept.app", "com.example.kept");
    // A handle begun for leftovers does not fit a listing of applications, although it belongs to
    // this engine.
    const AppObservationHandle leftoversHandle =
        engine.beginAppObservation(AppObservationKind::Leftovers).value();
    EXPECT_EQ(engine.listInstalledAppsOwned(leftoversHandle).error(), EngineError::InvalidSession);
    // The refusal comes without taking the slot for a run, so a later run is not blocked.
    EXPECT_EQ(engine.impl()->apps_run->run, nullptr) << "the slot stays free";

    Engine other;
    const AppObservationHandle foreign = other.beginAppObservation(AppObservationKind::InstalledApps).value();
    // The lifecycle calls name the foreign engine as the reason, while the listing itself answers
    // InvalidSession, as it does for a handle of the wrong kind.
    EXPECT_EQ(engine.appObservationStatus(foreign).error(), LifecycleError::ForeignDomain);
    EXPECT_EQ(engine.stopAppObservation(foreign).error(), LifecycleError::ForeignDomain);
    EXPECT_EQ(engine.abandonAppObservation(foreign).error(), LifecycleError::ForeignDomain);
    EXPECT_EQ(engine.releaseAppObservation(foreign).error(), LifecycleError::ForeignDomain);
    EXPECT_EQ(engine.listInstalledAppsOwned(foreign).error(), EngineError::InvalidSession);
}

TEST_F(AppsEngine, AnAbandonedObservationCanBeReleasedAndRefusesALaterRun) {
    bundle(temp, "Applications/Kept.app", "com.example.kept");
    const AppObservationHandle handle = engine.beginAppObservation(AppObservationKind::InstalledApps).value();
    EXPECT_EQ(history(handle), AppHistoryPersistenceFact::Pending);
    EXPECT_EQ(engine.abandonAppObservation(handle), true);
    // The status has to be read before the release, which ends the use of the handle.
    const AppObservationStatus status = engine.appObservationStatus(handle).value();
    EXPECT_EQ(status.history, AppHistoryPersistenceFact::NotWritten);
    EXPECT_EQ(status.parentError, EngineError::Cancelled);
    EXPECT_TRUE(engine.releaseAppObservation(handle).has_value());
    EXPECT_FALSE(engine.listInstalledAppsOwned(handle).has_value());
    EXPECT_EQ(document(), "<missing>");
}

TEST_F(AppsEngine, StatusReportsThePublishedHistory) {
    bundle(temp, "Applications/Kept.app", "com.example.kept");
    // Runs one listing under an observation of its own and returns the status taken after the run
    // and before the release. The listing's result is ignored, since the history fact is what the
    // steps below compare; they build on each other's files and must keep their order.
    const auto owned_listing = [&](const std::function<void()>& before = {}) {
        const AppObservationHandle handle =
            engine.beginAppObservation(AppObservationKind::InstalledApps).value();
        if (before) before();
        (void)engine.listInstalledAppsOwned(handle);
        const AppObservationStatus status = engine.appObservationStatus(handle).value();
        // One whose own write is in doubt never settles, so it may stay.
        const bool released = engine.releaseAppObservation(handle).has_value();
        EXPECT_TRUE(released || status.durableUnknown);
        return status;
    };
    const AppObservationStatus durable = owned_listing();
    EXPECT_EQ(durable.history, AppHistoryPersistenceFact::Durable);
    EXPECT_FALSE(durable.durableUnknown);
    EXPECT_FALSE(durable.physicalPending);
    EXPECT_EQ(durable.kind, AppObservationKind::InstalledApps);
    // The same applications are found again, so there is nothing new to write.
    EXPECT_EQ(owned_listing().history, AppHistoryPersistenceFact::Unchanged);

    ::chmod((temp / "home/.local/share/Morvane/apps").c_str(), 0755);
    // While the folder of the document has mode 0755 the history is not written; mode 0700 is put
    // back before the next step.
    EXPECT_EQ(owned_listing().history, AppHistoryPersistenceFact::NotWritten);
    ::chmod((temp / "home/.local/share/Morvane/apps").c_str(), 0700);

    // A copy, because the engine's list is replaced on the next line and restored afterwards.
    const std::vector<AppRoot> roots = *engine.impl()->app_roots;
    engine.impl()->app_roots =
        std::vector<AppRoot>{roots[0], {temp / "missing", true, AppLocation::Applications}};
    EXPECT_EQ(owned_listing().history, AppHistoryPersistenceFact::ReadOnly);
    engine.impl()->app_roots = roots;

    // A new application makes the history differ. Without one the result would be Unchanged and
    // there would be no write whose flush could fail.
    bundle(temp, "Applications/New.app", "com.example.new");
    // The flush fails after the rename, when the new document is already in place but may not
    // survive a crash, hence uncertain and not unwritten.
    platform::testing::FailFlushAfterRename failing;
    {
        ScopedFaultInjector installed(failing);
        const AppObservationStatus doubtful = owned_listing();
        EXPECT_EQ(doubtful.history, AppHistoryPersistenceFact::WriteUncertain);
        EXPECT_TRUE(doubtful.durableUnknown);
    }
    // The injector is gone, yet the doubt stays with the engine, so this step has to come last.
    const AppObservationStatus later = owned_listing();
    EXPECT_EQ(later.history, AppHistoryPersistenceFact::WriteUncertain);
    EXPECT_TRUE(later.durableUnknown);
}

TEST_F(AppsEngine, AStoppedObservationCancelsItsRun) {
    bundle(temp, "Applications/Kept.app", "com.example.kept");
    const AppObservationHandle handle = engine.beginAppObservation(AppObservationKind::InstalledApps).value();
    // The stop comes from inside the run, at its first directory read, so it reaches a listing
    // that has already started.
    AtFirstCall stopping(SystemCall::ReadDirectory, [&] { (void)engine.stopAppObservation(handle); });
    {
        ScopedFaultInjector installed(stopping);
        EXPECT_EQ(engine.listInstalledAppsOwned(handle).error(), EngineError::Cancelled);
    }
    // The stopped observation has not been released, so its status can still be read, with the
    // same facts as an abandoned one.
    const AppObservationStatus status = engine.appObservationStatus(handle).value();
    EXPECT_EQ(status.parentError, EngineError::Cancelled);
    EXPECT_EQ(status.history, AppHistoryPersistenceFact::NotWritten);
}

}  // namespace
}  // namespace mvengine
