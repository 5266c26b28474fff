// The claims computation through the engine object on a scanned fixture
// home: a query without sections, the five totals, ownership between the sections
// and its skip rows, completeness, a file replaced before publication, the
// one-run-per-session rule, the issued handle (stop, dispatch, drop,
// deadline), the leftovers share measured inside the scope, and the run's
// budget: what it charges, and that a stopped run gives everything back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "MVEngine/MVEngine.h"
#include "apps/app_fixtures.h"
#include "apps/claims_history.h"
#include "engine_object/claims_operation.h"
#include "engine_object/engine_object_test_support.h"
#include "engine_object/lib.h"
#include "engine_object/sessions.h"
#include "platform/fault_injection.h"
#include "platform/platform_test_support.h"
#include "scan/scanner_test_support.h"

namespace mvengine {
namespace {

using engine_object_testing::clock_jumping_after_first_reading;
using engine_object_testing::MovedOperationClock;
using engine_object_testing::standing_operation_clock;
using platform::testing::TempDir;
using scanner::testing::ManualClock;

std::uint64_t allocated_of(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("lstat failed: " + path);
    return static_cast<std::uint64_t>(status.st_blocks) * 512;
}

const SectionClaimTotal& total_of(const ClaimsResult& result, Section section) {
    for (const SectionClaimTotal& total : result.totals) {
        if (total.section == section) return total;
    }
    throw std::runtime_error("no total for the section");
}

LargeOldQuery large_query(std::uint64_t minBytes, std::optional<OldDateRule> rule = OldDateRule::Mtime) {
    LargeOldQuery query;
    query.minBytes = minBytes;
    query.dateRule = rule;
    query.maxResults = 10;
    return query;
}

ClaimsQuery caches_only() {
    ClaimsQuery query;
    query.caches = true;
    return query;
}

LeftoversQuery leftovers_query(std::uint32_t maxResults = 10) {
    LeftoversQuery query;
    query.running = std::vector<RunningAppInput>{};
    query.cleanupLevel = "all";
    query.maxResults = maxResults;
    return query;
}

class ClaimsEngineTest : public ::testing::Test {
protected:
    TempDir temp;
    std::string home;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Engine engine;

    ClaimsEngineTest() {
        temp.folder("home");
        char* canonical = ::realpath((temp / "home").c_str(), nullptr);
        home = canonical;
        std::free(canonical);
        apps::testing::bundle(temp, "apps/Installed.app", "com.example.installed");
        clock->wall = 1'700'000'000;
        engine.impl()->scan_clock = clock;
        // Runs of many measurements take long under the sanitizers and
        // longer on a busy machine: the operations' clock stands still, so
        // that no deadline passes however long they take.
        engine.impl()->operation_clock = standing_operation_clock();
        engine.impl()->cleanup->home = home;
        engine.impl()->metadata_helper = MORVANE_METADATA_PROGRAM;
        engine.impl()->app_roots =
            std::vector<leftovers::AppRoot>{{temp / "apps", true, leftovers::AppLocation::Applications}};
    }

    // A file below the home, its folders made as needed.
    std::string write(const std::string& relative, std::size_t size, char fill = 'x') {
        const std::size_t slash = relative.rfind('/');
        if (slash != std::string::npos) apps::testing::folders(temp, "home/" + relative.substr(0, slash));
        temp.file("home/" + relative, std::string(size, fill));
        return home + "/" + relative;
    }

    void scan(Engine& on, const std::string& sessionId = "s1") {
        const auto granted = on.authorizeRoot(home);
        ASSERT_TRUE(granted.has_value());
        ASSERT_TRUE(
            on.beginSession(ScanRequest{.sessionId = sessionId, .rootIds = {granted->id}, .exclusions = {}})
                .has_value());
        for (int polls = 0; polls < 100'000; ++polls) {
            auto batch = on.pollScan(sessionId);
            ASSERT_TRUE(batch.has_value());
            if (batch->terminal) return;
        }
        FAIL() << "the session did not end";
    }
    void scan() { scan(engine); }

    // The known-applications folder as an earlier run left it: the claims'
    // first record then changes nothing the scope has seen.
    void history_folder() {
        std::string built = "home";
        for (const char* part : {".local", "share", "Morvane", "apps"}) {
            built += std::string("/") + part;
            temp.folder(built);
            if (::chmod((temp / built).c_str(), 0700) != 0) throw std::runtime_error("chmod failed");
        }
    }

    std::string stub(const std::string& name, const std::string& body) {
        temp.file(name, "#!/bin/sh\n" + body + "\n");
        const std::string path = temp / name;
        if (::chmod(path.c_str(), 0755) != 0) throw std::runtime_error("chmod failed");
        return path;
    }
};

// Every section left out claims nothing: five zero totals, complete, and
// nothing is walked; the session's own checks and a stop still apply.
TEST_F(ClaimsEngineTest, AQueryWithoutSectionsAnswersFiveZeroTotalsWithoutAnyWalk) {
    write("Library/Caches/pip/blob", 8192);
    EXPECT_EQ(engine.findClaims("s1", ClaimsQuery{}).error(), EngineError::InvalidSession)
        << "no session yet";
    scan();

    ClaimsResult expected;
    for (Section section : allSections) expected.totals.push_back(SectionClaimTotal{section, 0, 0});
    expected.complete = true;
    platform::FaultRules counting;
    {
        platform::ScopedFaultInjector installed(counting);
        const auto oneShot = engine.findClaims("s1", ClaimsQuery{});
        ASSERT_TRUE(oneShot.has_value()) << caseName(oneShot.error());
        EXPECT_EQ(*oneShot, expected);

        const ClaimsOperationHandle handle = engine.beginClaimsOperation("s1", ClaimsQuery{}).value();
        const auto preissued = engine.findClaimsPreissued(handle);
        ASSERT_TRUE(preissued.has_value()) << caseName(preissued.error());
        EXPECT_EQ(*preissued, expected);
        EXPECT_EQ(engine.findClaimsPreissued(handle).error(), EngineError::InvalidSession)
            << "a handle runs once";
    }
    EXPECT_EQ(counting.calls(platform::SystemCall::ReadDirectory), 0u) << "nothing was walked";

    const ClaimsOperationHandle stopped = engine.beginClaimsOperation("s1", ClaimsQuery{}).value();
    ASSERT_TRUE(engine.stopClaimsOperation(stopped).has_value());
    EXPECT_FALSE(engine.findClaimsPreissued(stopped).has_value())
        << "a stopped computation publishes nothing";
}

TEST_F(ClaimsEngineTest, CachesAloneGiveFiveTotalsWithOnlyCachesFilled) {
    const std::string blob = write("Library/Caches/pip/blob", 65'536);
    write("Stuff/report", 65'536);
    scan();
    const ClaimsResult result = engine.findClaims("s1", caches_only()).value();
    ASSERT_EQ(result.totals.size(), 5u);
    for (std::size_t index = 0; index < 5; ++index)
        EXPECT_EQ(result.totals[index].section, allSections[index]);
    const SectionClaimTotal& caches = total_of(result, Section::Caches);
    EXPECT_GE(caches.allocatedBytes, allocated_of(blob));
    std::uint64_t sum = 0;
    for (const SectionClaimTotal& total : result.totals) {
        if (total.section != Section::Caches) {
            EXPECT_EQ(total.allocatedBytes, 0u);
        }
        sum += total.allocatedBytes;
    }
    EXPECT_EQ(result.overviewBytes, sum);
    EXPECT_EQ(result.largeOldMetadata, std::nullopt);
}

TEST_F(ClaimsEngineTest, AFileBothLargeAndDuplicatedBelongsToLargeAndOld) {
    const std::string first = write("Stuff/a", 65'536, 'd');
    const std::string second = write("Stuff/b", 65'536, 'd');
    scan();
    ClaimsQuery query;
    query.largeOld = large_query(32'768);
    query.duplicates = DuplicatesQuery{.minBytes = 1, .maxGroups = 1};
    const ClaimsResult result = engine.findClaims("s1", query).value();
    EXPECT_EQ(total_of(result, Section::LargeOld).items, 2u);
    EXPECT_EQ(total_of(result, Section::Duplicates).items, 0u);
    ASSERT_EQ(result.skipped.size(), 2u);
    for (const ClaimSkip& skip : result.skipped) {
        EXPECT_EQ(skip.offeredBy, Section::Duplicates);
        EXPECT_EQ(skip.owner, Section::LargeOld);
    }
    EXPECT_EQ(result.overviewBytes, allocated_of(first) + allocated_of(second)) << "each file counts once";
    ASSERT_TRUE(result.largeOldMetadata.has_value());
    EXPECT_TRUE(result.largeOldMetadata->complete);
    EXPECT_TRUE(result.complete);
}

TEST_F(ClaimsEngineTest, ALargeFileInAClaimedCacheFolderBelongsToCaches) {
    const std::string big = write("Library/Caches/pip/big", 65'536);
    scan();
    ClaimsQuery query;
    query.caches = true;
    query.largeOld = large_query(32'768);
    const ClaimsResult result = engine.findClaims("s1", query).value();
    EXPECT_EQ(total_of(result, Section::LargeOld).items, 0u);
    EXPECT_GT(total_of(result, Section::Caches).items, 0u);
    ASSERT_EQ(result.skipped.size(), 1u);
    EXPECT_EQ(result.skipped[0].displayPath, big);
    EXPECT_EQ(result.skipped[0].offeredBy, Section::LargeOld);
    EXPECT_EQ(result.skipped[0].owner, Section::Caches);
}

TEST_F(ClaimsEngineTest, UnknownMetadataLeavesTheClaimsIncomplete) {
    write("Stuff/big", 65'536);
    scan();
    engine.impl()->metadata_helper = stub("garbage", "printf 'no answer here'");
    ClaimsQuery query;
    // Without a date rule the last-use dates come from the metadata program.
    query.largeOld = large_query(32'768, std::nullopt);
    const ClaimsResult result = engine.findClaims("s1", query).value();
    EXPECT_FALSE(result.complete) << "the totals are a lower bound";
    ASSERT_TRUE(result.largeOldMetadata.has_value());
    EXPECT_FALSE(result.largeOldMetadata->complete);
    EXPECT_GT(result.largeOldMetadata->unknown, 0u);
}

TEST_F(ClaimsEngineTest, AFileReplacedBeforePublicationFailsTheRun) {
    const std::string big = write("Stuff/big", 65'536);
    scan();
    // The helper runs between the search and the publication: it replaces
    // the file with another of the same size, then answers.
    engine.impl()->metadata_helper =
        stub("replacing", "cp '" + big + "' '" + big + ".new' && mv '" + big + ".new' '" + big + "'\nexec '" +
                              std::string(MORVANE_METADATA_PROGRAM) + "' \"$@\"");
    ClaimsQuery query;
    query.largeOld = large_query(32'768, std::nullopt);
    const auto result = engine.findClaims("s1", query);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), EngineError::StaleScan);
}

TEST_F(ClaimsEngineTest, ClaimsBesideADuplicatesSearchOfTheSessionAreBusy) {
    write("Library/Caches/pip/blob", 8192);
    scan();
    {
        auto running = derived_admission::OwnedDeriveAdmission::map(engine.impl()->duplicate_runs, "s1");
        ASSERT_TRUE(running.has_value());
        EXPECT_EQ(engine.findClaims("s1", caches_only()).error(), EngineError::Busy);
        EXPECT_EQ(engine.beginClaimsOperation("s1", caches_only()).error(), EngineError::Busy);
    }
    EXPECT_TRUE(engine.findClaims("s1", caches_only()).has_value());
}

TEST_F(ClaimsEngineTest, AHandleStopsOnlyOnItsOwnEngineAndRunsOnce) {
    write("Library/Caches/pip/blob", 8192);
    scan();
    const ClaimsOperationHandle handle = engine.beginClaimsOperation("s1", caches_only()).value();
    Engine other;
    EXPECT_EQ(other.stopClaimsOperation(handle).error(), EngineError::InvalidSession);
    EXPECT_EQ(other.findClaimsPreissued(handle).error(), EngineError::InvalidQuery);

    {
        auto held = engine.impl()->lifecycle.impl()->registryMutex.lock();
        EXPECT_EQ(engine.findClaimsPreissued(handle).error(), EngineError::Busy);
    }
    const auto first = engine.findClaimsPreissued(handle);
    ASSERT_TRUE(first.has_value()) << caseName(first.error());
    EXPECT_GT(total_of(*first, Section::Caches).items, 0u);
    EXPECT_EQ(engine.findClaimsPreissued(handle).error(), EngineError::InvalidSession);
}

TEST_F(ClaimsEngineTest, AStoppedHandleRunsNoClaims) {
    write("Library/Caches/pip/blob", 8192);
    scan();
    const ClaimsOperationHandle handle = engine.beginClaimsOperation("s1", caches_only()).value();
    ASSERT_TRUE(engine.stopClaimsOperation(handle).has_value());
    const auto stopped = engine.findClaimsPreissued(handle);
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(claims_operation::kept_error(handle), stopped.error());
}

TEST_F(ClaimsEngineTest, ADroppedUndispatchedHandleStopsItsGraphAndFreesItsAdmissions) {
    write("Library/Caches/pip/blob", 8192);
    scan();
    std::shared_ptr<lifecycle::Slot> root;
    {
        const ClaimsOperationHandle handle = engine.beginClaimsOperation("s1", caches_only()).value();
        root = handle.impl()->graph.root.impl()->slot;
        EXPECT_FALSE(
            derived_admission::OwnedDeriveAdmission::map(engine.impl()->duplicate_runs, "s1").has_value());
    }
    EXPECT_TRUE(root->stopRequested.load());
    EXPECT_TRUE(
        derived_admission::OwnedDeriveAdmission::map(engine.impl()->duplicate_runs, "s1").has_value());
    EXPECT_TRUE(derived_admission::OwnedDeriveAdmission::map(engine.impl()->claims_runs, "s1").has_value());
    const auto snapshot = engine.lifecycleDomain().snapshot().value();
    for (const LifecycleOperationStatus& operation : snapshot.operations) {
        EXPECT_NE(operation.kind, LifecycleOperationKind::ClaimsQuery) << "the graph left the registry";
    }
}

// The operation's clock, not the real one, judges its deadline: once it reads
// past it, the run stops there, at the walk's first look, and publishes
// nothing.
TEST_F(ClaimsEngineTest, ARunPastTheDeadlineOfItsClockIsRefused) {
    write("Library/Caches/pip/blob", 8192);
    scan();
    engine.impl()->operation_clock = clock_jumping_after_first_reading(std::chrono::seconds(31));
    platform::FaultRules counting;
    std::optional<EngineResult<ClaimsResult>> late;
    {
        platform::ScopedFaultInjector installed(counting);
        late = engine.findClaims("s1", caches_only());
    }
    ASSERT_FALSE(late->has_value());
    EXPECT_EQ(late->error(), EngineError::DeadlineExceeded);
    EXPECT_EQ(counting.calls(platform::SystemCall::ReadDirectory), 0u) << "the walk read no folder";
}

// A result that is ready after the deadline is not published: the clock
// stands while the run walks and judges its files, and reads past the
// deadline only once the totals are ready to be published; a moment short of
// it, they are.
TEST_F(ClaimsEngineTest, AResultReadyAfterTheDeadlineIsNotPublished) {
    write("Library/Caches/pip/blob", 8192);
    scan();
    MovedOperationClock clock;
    engine.impl()->operation_clock = clock.reading();
    struct Case {
        const char* name;
        ClaimsQuery query;
        std::chrono::nanoseconds readyAt;
        bool published;
    };
    const std::vector<Case> cases = {
        {"caches, a moment before the deadline", caches_only(), std::chrono::seconds(30) - std::chrono::nanoseconds(1),
         true},
        {"caches, at the deadline", caches_only(), std::chrono::seconds(30), false},
        {"no section, a moment before the deadline", ClaimsQuery{},
         std::chrono::seconds(30) - std::chrono::nanoseconds(1), true},
        // With no section nothing is walked or validated after the
        // publication's own check: it alone refuses a run at the deadline.
        {"no section, at the deadline", ClaimsQuery{}, std::chrono::seconds(30), false},
        {"no section, past the deadline", ClaimsQuery{}, std::chrono::seconds(31), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock.standAt(std::chrono::nanoseconds(0));
        int ready = 0;
        engine.impl()->before_publication = [&] {
            ++ready;
            clock.standAt(c.readyAt);
        };
        const auto claimed = engine.findClaims("s1", c.query);
        EXPECT_EQ(ready, 1) << "the run reached its publication";
        ASSERT_EQ(claimed.has_value(), c.published);
        if (!c.published) {
            EXPECT_EQ(claimed.error(), EngineError::DeadlineExceeded);
        }
    }
}

// --- Leftovers ---------------------------------------------------------------

TEST_F(ClaimsEngineTest, EveryMatchingLeftoverIsClaimedWhateverTheRowLimit) {
    // More than the listing's own limit of 1000 rows, and far more than the
    // query's 10.
    for (int index = 0; index < 1200; ++index) {
        apps::testing::folders(temp,
                               "home/Library/Application Support/com.example.gone" + std::to_string(index));
    }
    history_folder();
    scan();
    ClaimsQuery query;
    query.leftovers = leftovers_query(10);
    const auto claimed = engine.findClaims("s1", query);
    ASSERT_TRUE(claimed.has_value()) << caseName(claimed.error());
    const ClaimsResult& result = *claimed;
    EXPECT_EQ(total_of(result, Section::Leftovers).items, 1200u);
    EXPECT_TRUE(result.complete);
}

TEST_F(ClaimsEngineTest, LinksDecideWhetherALeftoverCanBeMeasured) {
    // Two links inside one unit count once; a link to a file outside the
    // unit leaves it unmeasured.
    const std::string twice = write("Library/Application Support/com.example.twice/a", 8192);
    ASSERT_EQ(::link(twice.c_str(), (home + "/Library/Application Support/com.example.twice/b").c_str()), 0);
    const std::string inside = write("Library/Application Support/com.example.linked/data", 8192);
    ASSERT_EQ(::link(inside.c_str(), (home + "/outside").c_str()), 0);
    history_folder();
    scan();
    ClaimsQuery query;
    query.leftovers = leftovers_query();
    const ClaimsResult result = engine.findClaims("s1", query).value();
    const SectionClaimTotal& leftovers = total_of(result, Section::Leftovers);
    EXPECT_EQ(leftovers.items, 1u);
    EXPECT_EQ(leftovers.allocatedBytes,
              allocated_of(home + "/Library/Application Support/com.example.twice") + allocated_of(twice));
    EXPECT_FALSE(result.complete) << "the linked unit could not be measured";
}

// One installed application whose Info.plist (under the size limit) is too
// large to parse within any run's budget leaves the inventory incomplete:
// the run succeeds, claims no leftover and says it is not complete.
TEST_F(ClaimsEngineTest, AnInfoPlistTooLargeToParseLeavesTheRunIncompleteNotFailed) {
    apps::testing::folders(temp, "apps/Big.app/Contents");
    temp.file("apps/Big.app/Contents/Info.plist",
              apps::testing::large_library_binary("com.example.big", 4'000'000));
    write("Library/Application Support/com.example.gone/data", 8192);
    history_folder();
    scan();
    ClaimsQuery query;
    query.leftovers = leftovers_query();
    const auto claimed = engine.findClaims("s1", query);
    ASSERT_TRUE(claimed.has_value()) << caseName(claimed.error());
    EXPECT_EQ(total_of(*claimed, Section::Leftovers).items, 0u)
        << "an incomplete inventory reports no leftover";
    EXPECT_FALSE(claimed->complete);
}

// The parts of one entered claims run, for the steps below the engine's
// operations.
struct EnteredRun {
    ClaimsOperationHandle handle;
    std::shared_ptr<claims_operation::EnteredClaimsContext> context;
    producer_sources::SourcesRef sources;
};

EnteredRun enter_run(Engine& engine, const ClaimsQuery& query) {
    auto handle = engine.beginClaimsOperation("s1", query);
    if (!handle) throw std::runtime_error("issue failed");
    auto frame = claims_operation::ClaimsDispatchFrame::enter(*handle, *engine.impl());
    if (!frame) throw std::runtime_error("enter failed");
    auto context = std::move(*frame).into_large_context();
    if (!context) throw std::runtime_error("context refused");
    auto sources = (*context)->prepare_producer_sources((*context)->stop_check());
    if (!sources) throw std::runtime_error("sources refused");
    return EnteredRun{*handle, *context, *sources};
}

TEST_F(ClaimsEngineTest, TheLeftoversQueryMustBeTheOneTheRunWasEnteredWith) {
    apps::testing::folders(temp, "home/Library/Application Support/com.example.gone");
    scan();
    ClaimsQuery query;
    query.leftovers = leftovers_query(10);
    EnteredRun run = enter_run(engine, query);
    auto proof = run.context->pending_history(run.sources).value();
    auto history = app_history::from_issued_pending_claims(proof).value();
    const std::vector<leftovers::AppRoot> roots = *engine.impl()->app_roots;
    const auto refused =
        apps_bridge::claim_items_scoped(run.sources->scope(), run.sources->protection(), history,
                                        leftovers_query(11), run.sources, roots, home);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), EngineError::InvalidQuery);

    app_history::OwnedHistoryContext ordinary = history;
    ordinary.purpose = app_history::Ordinary{};
    EXPECT_EQ(apps_bridge::claim_items_scoped(run.sources->scope(), run.sources->protection(), ordinary,
                                              leftovers_query(10), run.sources, roots, home)
                  .error(),
              EngineError::InvalidQuery)
        << "a context of another purpose";
}

TEST_F(ClaimsEngineTest, APendingContextObservesNothing) {
    scan();
    ClaimsQuery query;
    query.leftovers = leftovers_query();
    EnteredRun run = enter_run(engine, query);
    auto history =
        app_history::from_issued_pending_claims(run.context->pending_history(run.sources).value()).value();
    leftovers::AppInventory inventory;
    inventory.apps.push_back(leftovers::InstalledApp{.bundle_id = "com.example.installed",
                                                     .name = "Installed",
                                                     .path = temp / "apps/Installed.app",
                                                     .location = leftovers::AppLocation::Applications});
    const app_history::SharedObservation observation = app_history::observe_owned(home, inventory, history);
    ASSERT_TRUE(observation);
    EXPECT_EQ(observation->outcome, app_history::HistoryOutcome::NotWritten);
    EXPECT_TRUE(observation->removed.empty());
    EXPECT_NE(::access((home + "/.local").c_str(), F_OK), 0) << "no file was touched";
}

// The work of a claims run grows with the entries of the tree, not with the
// entries times the number of rules or the depth of each entry: every check
// that re-reads the whole scope is made a fixed number of times per run,
// and reads a folder's names through the folder opened once. Counted in
// opens and status queries, so a slow machine cannot hide it.
TEST_F(ClaimsEngineTest, AClaimsRunCostsAFewSystemCallsPerEntry) {
    write("Library/Caches/pip/blob", 8192);
    std::size_t entries = 4;  // the home, "Library", "Caches", "pip"
    for (int folder = 0; folder < 20; ++folder) {
        const std::string base = "Work/projects/p" + std::to_string(folder) + "/";
        for (int file = 0; file < 20; ++file) write(base + "f" + std::to_string(file), 16);
    }
    entries += 2 + 20 + 400 + 1;  // "Work", "projects", the folders, the files, the blob
    scan();
    ClaimsQuery query;
    query.caches = true;
    query.devFiles = true;
    platform::FaultRules counting;
    std::optional<EngineResult<ClaimsResult>> claimed;
    {
        platform::ScopedFaultInjector installed(counting);
        claimed = engine.findClaims("s1", query);
    }
    ASSERT_TRUE(claimed->has_value()) << caseName(claimed->error());
    EXPECT_GT(total_of(**claimed, Section::Caches).items, 0u);
    const std::size_t calls =
        counting.calls(platform::SystemCall::Open) + counting.calls(platform::SystemCall::Status);
    // About 30 a entry now; a check of the whole scope per rule made it
    // several hundred.
    EXPECT_LT(calls, 80 * entries) << calls << " opens and status queries for " << entries << " entries";
}

// A claims run over a home that holds no known-applications store yet
// leaves the home as it was scanned: making the store's folders inside it
// would change what the run observed, and the run (and every later one of
// the session) would end stale.
TEST_F(ClaimsEngineTest, ClaimsNeverMakeTheKnownApplicationsFoldersInTheScannedHome) {
    struct Case {
        const char* name;
        bool shareFolder;
    };
    for (const Case& each : {Case{"no .local at all", false}, Case{"an existing .local/share", true}}) {
        SCOPED_TRACE(each.name);
        Engine fresh;
        fresh.impl()->scan_clock = clock;
        fresh.impl()->operation_clock = standing_operation_clock();
        fresh.impl()->cleanup->home = home;
        fresh.impl()->metadata_helper = MORVANE_METADATA_PROGRAM;
        fresh.impl()->app_roots = engine.impl()->app_roots;
        if (each.shareFolder) apps::testing::folders(temp, "home/.local/share");
        write("notes/today", 64);
        scan(fresh, std::string("s-") + (each.shareFolder ? "share" : "bare"));
        ClaimsQuery query;
        query.leftovers = leftovers_query();
        for (int run = 0; run < 2; ++run) {
            const auto claimed =
                fresh.findClaims(std::string("s-") + (each.shareFolder ? "share" : "bare"), query);
            ASSERT_TRUE(claimed.has_value()) << "run " << run << ": " << caseName(claimed.error());
        }
        EXPECT_NE(::access((home + "/.local/share/Morvane").c_str(), F_OK), 0) << "nothing was made";
    }
}

TEST_F(ClaimsEngineTest, APropertyListChangedAfterTheCaptureFailsTheBindingForGood) {
    scan();
    ClaimsQuery query;
    query.leftovers = leftovers_query();
    EnteredRun run = enter_run(engine, query);
    auto proof = run.context->pending_history(run.sources).value();
    auto history = app_history::from_issued_pending_claims(proof).value();

    std::vector<std::string> folders{temp / "apps"};
    auto pinned = derived_scope::pin_auxiliary_app_roots(*run.sources->scope(), folders, nullptr);
    ASSERT_TRUE(pinned.has_value());
    auto inventoryScope = std::make_shared<const derived_scope::PinnedAppInventoryScope>(std::move(*pinned));
    auto fs = apps_bridge::ScopedInventoryFs::create(run.sources->scope(), inventoryScope, std::nullopt,
                                                     proof->state->validator);
    ASSERT_TRUE(fs.has_value());
    const leftovers::AppInventory inventory = leftovers::build_inventory(*fs, *engine.impl()->app_roots);
    ASSERT_EQ(inventory.apps.size(), 1u);
    auto evidence = apps_bridge::freeze(std::move(*fs));
    ASSERT_TRUE(evidence.has_value());
    auto bound = app_history::BoundClaimsHistoryContext::bind(history, run.sources->scope(), inventoryScope,
                                                              run.sources->protection(), *evidence);
    ASSERT_TRUE(bound.has_value()) << caseName(bound.error());

    // The same size, other content.
    const std::string plist = temp / "apps/Installed.app/Contents/Info.plist";
    std::string bytes;
    {
        FILE* file = std::fopen(plist.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        char buffer[4096];
        for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            bytes.append(buffer, read);
        std::fclose(file);
    }
    std::string changed = bytes;
    changed.back() = static_cast<char>(changed.back() ^ 1);
    temp.file("apps/Installed.app/Contents/Info.plist", changed);

    EXPECT_EQ(app_history::observe_claims_owned(home, inventory, *bound).error(), EngineError::StaleScan);
    temp.file("apps/Installed.app/Contents/Info.plist", bytes);
    EXPECT_EQ(bound->binding->validate().error(), EngineError::StaleScan) << "a failed binding stays failed";
    EXPECT_NE(::access((home + "/.local").c_str(), F_OK), 0) << "nothing was recorded";
}

// A home of the shape the claims meet: a cache, an npm cache, a duplicate
// pair and folders of files with long names.
class ClaimsBudgetTest : public ClaimsEngineTest {
protected:
    void home_of(int folders, int files) {
        write(".cache/pip/http/blob", 8192);
        write(".npm/_cacache/content-v2/sha512/ab/blob", 4096);
        write("Downloads/a/copy", 20000, 'd');
        write("Downloads/b/copy", 20000, 'd');
        const std::string longName(120, 'n');
        for (int folder = 0; folder < folders; ++folder) {
            const std::string base = "Work/data/folder" + std::to_string(folder) + "/";
            for (int file = 0; file < files; ++file) write(base + longName + std::to_string(file), 64);
        }
    }

    // The budget of each run the engine starts, held past the run.
    void watch_budget(std::function<void(const derived_scope::BudgetRef&)> also = {}) {
        auto held = std::make_shared<derived_scope::BudgetRef>();
        engine.impl()->claims_budget_observer = [held, also](const derived_scope::BudgetRef& budget) {
            *held = budget;
            if (also) also(budget);
        };
        budgetHolder = held;
    }
    derived_scope::BudgetRef last_budget() const { return budgetHolder ? *budgetHolder : nullptr; }

    std::shared_ptr<derived_scope::BudgetRef> budgetHolder;
};

void expect_all_given_back(const derived_scope::ScopeBudget& budget) {
    using derived_scope::Counter;
    using derived_scope::NodeKind;
    EXPECT_EQ(budget.value(Counter::Fds), 0u);
    EXPECT_EQ(budget.value(Counter::RetainedBytes), 0u);
    EXPECT_EQ(budget.value(Counter::Nodes), 0u);
    for (NodeKind kind :
         {NodeKind::PathNode, NodeKind::CensusMember, NodeKind::AbsenceWitness, NodeKind::PruneWitness}) {
        EXPECT_EQ(budget.live_nodes(kind), 0u) << static_cast<int>(kind);
    }
}

// The census charges what it keeps: a budget left exactly the run's peak
// answers as before, one byte less answers `ResourceLimit`, and either way
// every byte, node and descriptor is given back.
TEST_F(ClaimsBudgetTest, ABudgetOneByteShortOfTheCensusAnswersResourceLimit) {
    home_of(8, 30);
    scan();
    ClaimsQuery query;
    query.caches = true;
    query.devFiles = true;
    watch_budget();
    const auto first = engine.findClaims("s1", query);
    ASSERT_TRUE(first.has_value()) << caseName(first.error());
    EXPECT_GT(total_of(*first, Section::Caches).items, 0u);
    EXPECT_GT(total_of(*first, Section::DevFiles).items, 0u);
    ASSERT_NE(last_budget(), nullptr);
    const derived_scope::BudgetPeaks peaks = last_budget()->peaks();
    // The nodes at the peak: the path nodes and the census of every folder.
    EXPECT_GT(peaks.nodesByKind[static_cast<std::size_t>(derived_scope::NodeKind::PathNode)], 240u);
    EXPECT_GT(peaks.nodesByKind[static_cast<std::size_t>(derived_scope::NodeKind::CensusMember)], 240u);
    EXPECT_GE(peaks.nodes, peaks.nodesByKind[0] + peaks.nodesByKind[1]);
    expect_all_given_back(*last_budget());

    for (const std::uint64_t spare : {peaks.retainedBytes, peaks.retainedBytes - 1}) {
        std::optional<derived_scope::RetainedBytesLease> filler;
        watch_budget([&filler, spare](const derived_scope::BudgetRef& budget) {
            filler.emplace(budget->reserve_retained_bytes(derived_scope::maxRetainedBytes - spare).value());
        });
        const auto again = engine.findClaims("s1", query);
        if (spare == peaks.retainedBytes) {
            ASSERT_TRUE(again.has_value()) << caseName(again.error());
            EXPECT_EQ(*again, *first);
        } else {
            ASSERT_FALSE(again.has_value());
            EXPECT_EQ(again.error(), EngineError::ResourceLimit);
        }
        ASSERT_TRUE(filler.has_value());
        EXPECT_EQ(last_budget()->value(derived_scope::Counter::RetainedBytes),
                  derived_scope::maxRetainedBytes - spare);
        filler.reset();
        expect_all_given_back(*last_budget());
    }
}

// Stops the run when the walk first reads the status of `name`.
class StopAtName final : public platform::FaultInjector {
public:
    StopAtName(std::string name, std::function<void()> stop)
        : name_(std::move(name)), stop_(std::move(stop)) {}
    int before_call(const platform::CallSite& site) override {
        if (site.call == platform::SystemCall::Status && site.name == name_ && !stopped_.exchange(true))
            stop_();
        return 0;
    }
    bool stopped() const { return stopped_.load(); }

private:
    std::string name_;
    std::function<void()> stop_;
    std::atomic<bool> stopped_{false};
};

// A run stopped while it walks ends with an error and keeps nothing: every
// descriptor, byte and node of its budget is back.
TEST_F(ClaimsBudgetTest, ARunStoppedInTheMiddleGivesEveryDescriptorAndNodeBack) {
    home_of(6, 20);
    write("Work/data/folder3/stop-here", 16);
    scan();
    ClaimsQuery query;
    query.caches = true;
    query.devFiles = true;
    query.largeOld = large_query(10'000, std::nullopt);
    query.duplicates = DuplicatesQuery{.minBytes = 1, .maxGroups = 10};
    const ClaimsOperationHandle handle = engine.beginClaimsOperation("s1", query).value();
    watch_budget();
    StopAtName stopping("stop-here", [&] { EXPECT_TRUE(engine.stopClaimsOperation(handle).has_value()); });
    std::optional<EngineResult<ClaimsResult>> claimed;
    {
        platform::ScopedFaultInjector installed(stopping);
        claimed = engine.findClaimsPreissued(handle);
    }
    EXPECT_TRUE(stopping.stopped());
    ASSERT_FALSE(claimed->has_value());
    EXPECT_EQ(claims_operation::kept_error(handle), claimed->error());
    ASSERT_NE(last_budget(), nullptr);
    EXPECT_GT(last_budget()->peaks().nodes, 0u) << "the run had begun to walk";
    expect_all_given_back(*last_budget());
}

}  // namespace
}  // namespace mvengine
