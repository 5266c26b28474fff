// The developer-files listing through the engine: what is listed and how
// it is measured and sorted, the row cap, one run per engine, cancelling,
// and the record kept with the last scan.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "MVEngine/MVEngine.h"
#include "engine_object/lib.h"
#include "platform/fault_injection.h"
#include "platform/platform_test_support.h"
#include "rules/dev_bridge.h"
#include "rules/dev_rules.h"
#include "scan/scanner_test_support.h"

namespace mvengine {
namespace {

using platform::testing::TempDir;
using scanner::testing::ManualClock;

// Relative to the home folder, with no slash at either end: tests append "/" and a unit name, and
// `folders` can split it into parts.
constexpr std::string_view derivedData = "Library/Developer/Xcode/DerivedData";

// Counts the entry itself, never what lies below it, so a test adds up one call per folder and
// file to get a unit's size. `lstat` measures a symbolic link rather than its target, and a
// missing path throws instead of counting as zero.
std::uint64_t allocated(const std::string& path) {
    struct ::stat status {};
    if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("lstat " + path);
    // `st_blocks` is in units of 512 bytes whatever the file system's own block size: a
    // 40,000-byte file held in ten 4,096-byte blocks reports 80, which gives 40,960.
    return static_cast<std::uint64_t>(status.st_blocks) * 512;
}

// Calls `act` at the `nth` open of a directory named `name` (counting from
// 1); the measurement opens a folder after the rule's contents check did.
class OnOpen final : public platform::FaultInjector {
public:
    // `act` returns the errno the open should fail with, or 0 to let the call go through.
    OnOpen(std::string name, int nth, std::function<int()> act)
        : name_(std::move(name)), nth_(nth), act_(std::move(act)) {}
    int before_call(const platform::CallSite& site) override {
        if (site.call != platform::SystemCall::Open || site.name != name_) return 0;
        // Only matching opens are counted, and `act` runs at the nth and again at every later one.
        // With `nth` 2 the first open passes untouched, while the second and third both reach
        // `act`.
        return ++seen_ >= nth_ ? act_() : 0;
    }
    int seen() const { return seen_; }

private:
    std::string name_;
    int nth_;
    std::function<int()> act_;
    int seen_ = 0;
};

class DeveloperFilesTest : public ::testing::Test {
protected:
    // Swaps the engine's clock, home folder, pause and random source before any test body runs.
    // The empty pause takes real waiting out of the last-scan code, and the fixed 77 makes its
    // generation the same in every run.
    DeveloperFilesTest() {
        engine.impl()->scan_clock = clock;
        engine.impl()->cleanup->home = temp.path();
        engine.impl()->last_scan->pause = [](std::chrono::milliseconds) {};
        engine.impl()->last_scan->random_generation = [] { return std::optional<std::uint64_t>(77); };
    }

    std::string at(std::string_view relative) const { return temp / relative; }
    // Creates every missing level in turn: "a/b/c" makes "a", "a/b" and "a/b/c". Levels that exist
    // are skipped, so units sharing a parent can be made by separate calls.
    void folders(std::string_view relative) const {
        std::string path;
        std::size_t start = 0;
        while (start <= relative.size()) {
            const std::size_t slash = relative.find('/', start);
            // Takes the prefix from the start of the whole path, not just the current part. On the
            // last part `slash` is npos, and the substring is then the full path.
            path = std::string(relative.substr(0, slash));
            struct ::stat status {};
            if (::lstat(at(path).c_str(), &status) != 0) temp.folder(path);
            // Must come before `start` moves on: npos + 1 wraps to 0, and the loop would begin
            // again without end.
            if (slash == std::string_view::npos) break;
            start = slash + 1;
        }
    }
    // A finished session over the home-relative `roots` and `exclusions`.
    void scan(const std::vector<std::string>& roots, const std::vector<std::string>& exclusions = {}) {
        std::vector<std::string> rootIds;
        for (const std::string& root : roots) {
            // An empty root stands for the temporary home itself, so `scan({""})` covers
            // everything a test has created.
            const auto granted = engine.authorizeRoot(root.empty() ? temp.path() : at(root));
            ASSERT_TRUE(granted.has_value());
            rootIds.push_back(granted->id);
        }
        std::vector<std::string> excluded;
        for (const std::string& exclusion : exclusions) excluded.push_back(at(exclusion));
        ASSERT_TRUE(
            engine.beginSession(ScanRequest{.sessionId = session, .rootIds = rootIds, .exclusions = excluded})
                .has_value());
        // Polls until the terminal batch, because the listing is asked for on a finished session.
        // The cap turns a session that never ends into a failure instead of a hang. An assertion
        // that fails in here leaves only this helper; the test body carries on.
        for (int polls = 0; polls < 100'000; ++polls) {
            auto batch = engine.pollScan(session);
            ASSERT_TRUE(batch.has_value());
            if (batch->terminal) return;
        }
        FAIL() << "the session did not end";
    }
    // Strips the home folder and the slash after it, then sorts by path, so a comparison doesn't
    // depend on the sizes that order the rows. Tests that check the row order read `items`
    // directly.
    std::vector<std::string> listed(const DeveloperFilesResult& result) const {
        std::vector<std::string> paths;
        for (const DeveloperRow& row : result.items)
            paths.push_back(row.displayPath.substr(temp.path().size() + 1));
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // Members are destroyed in reverse order, so the engine goes before the clock and the folder
    // it works on.
    TempDir temp;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Built with recording on, since some tests read the finished listing back through
    // `lastScanLoad`.
    Engine engine = Engine::withLastScanRecording();
    std::string session = "dev-session";
};

TEST_F(DeveloperFilesTest, ListsUnitsInsideTheRootsAndOutsideEveryExclusion) {
    for (const char* unit : {"App-1", "App-2", "App-3"}) folders(std::string(derivedData) + "/" + unit);
    temp.file(std::string(derivedData) + "/App-1/index", "x");
    folders(std::string(derivedData) + "/App-2/Build/excluded");
    folders(".gradle/caches");
    folders(".npm/_cacache");
    // Roots: the Library and the gradle folder; the npm cache lies outside
    // both. "App-2" contains an exclusion, "App-3" lies inside one.
    scan({"Library", ".gradle"},
         {std::string(derivedData) + "/App-2/Build/excluded", std::string(derivedData) + "/App-3"});

    const auto result = engine.findDeveloperFiles(session);
    ASSERT_TRUE(result.has_value()) << caseName(result.error());
    EXPECT_EQ(listed(*result),
              (std::vector<std::string>{".gradle/caches", std::string(derivedData) + "/App-1"}));
    // Units left out by the roots or the exclusions don't count as matches either: five are on
    // disk, two remain.
    EXPECT_EQ(result->matched, 2u);
    EXPECT_FALSE(result->preselected);
    for (const DeveloperRow& row : result->items) {
        EXPECT_EQ(row.id.size(), 32u);
        EXPECT_EQ(row.id.find_first_not_of("0123456789abcdef"), std::string::npos);
        // Looks the kind up again from the row's rule id, so the two fields can't disagree.
        EXPECT_EQ(row.kind, developerKindForRuleId(row.ruleId).value());
    }
}

TEST_F(DeveloperFilesTest, MeasuresAHardLinkOnceAndDatesByTheRulesJudgement) {
    folders(".npm/_cacache/content");
    temp.file(".npm/_cacache/content/blob", std::string(40'000, 'b'));
    // A second name for the same inode, in another folder of the same unit. The size expected
    // below adds the two folders and the blob once; counting `again` too would make it too large
    // by the blob's blocks.
    ASSERT_EQ(::link(at(".npm/_cacache/content/blob").c_str(), at(".npm/_cacache/again").c_str()), 0);
    folders(std::string(derivedData) + "/App-1");
    temp.file(std::string(derivedData) + "/App-1/log", "fresh");
    scan({""});

    const auto result = engine.findDeveloperFiles(session);
    ASSERT_TRUE(result.has_value()) << caseName(result.error());
    ASSERT_EQ(result->items.size(), 2u);
    // Rows come sorted by size, which depends on the file system's blocks, so the npm row is found
    // by its kind and the other row is taken as the derived data.
    const DeveloperRow& npm =
        result->items[0].kind == DeveloperKind::NpmCache ? result->items[0] : result->items[1];
    const DeveloperRow& derived = &npm == &result->items[0] ? result->items[1] : result->items[0];
    EXPECT_EQ(npm.allocatedBytes, allocated(at(".npm/_cacache")) + allocated(at(".npm/_cacache/content")) +
                                      allocated(at(".npm/_cacache/content/blob")));
    EXPECT_FALSE(npm.recentlyUsed) << "an npm cache has no stale window";
    EXPECT_FALSE(npm.review);
    EXPECT_EQ(derived.kind, DeveloperKind::XcodeDerivedData);
    EXPECT_TRUE(derived.recentlyUsed) << "used just now";
    EXPECT_TRUE(derived.lastUsedSecs.has_value());
    EXPECT_EQ(result->totalAllocatedBytes, *npm.allocatedBytes + *derived.allocatedBytes);
}

// One unit more than the 1,000-row cap, so exactly one row is dropped while the match count and
// the total still cover all 1,001.
TEST_F(DeveloperFilesTest, KeepsAThousandRowsAndCountsEveryMatch) {
    for (int i = 0; i < 1001; ++i) {
        // Adding 1000 keeps every number at four digits, App-1000 to App-2000, so the text order
        // of the paths is also their numeric order.
        const std::string unit = std::string(derivedData) + "/App-" + std::to_string(1000 + i);
        folders(unit);
        // Two file sizes only, 9,000 bytes for every third unit and 10 for the rest, so many rows
        // tie on size and the order by path is put to use.
        temp.file(unit + "/f", std::string(static_cast<std::size_t>(i) % 3 == 0 ? 9000 : 10, 'x'));
    }
    scan({""});
    const auto result = engine.findDeveloperFiles(session);
    ASSERT_TRUE(result.has_value()) << caseName(result.error());
    EXPECT_EQ(result->items.size(), 1000u);
    EXPECT_EQ(result->matched, 1001u);
    EXPECT_EQ(result->omitted, 1u);
    std::uint64_t listedBytes = 0;
    for (const DeveloperRow& row : result->items) listedBytes += row.allocatedBytes.value();
    std::uint64_t everyUnit = 0;
    for (int i = 0; i < 1001; ++i) {
        const std::string unit = at(std::string(derivedData) + "/App-" + std::to_string(1000 + i));
        everyUnit += allocated(unit) + allocated(unit + "/f");
    }
    EXPECT_EQ(result->totalAllocatedBytes, everyUnit) << "the dropped row still counts";
    EXPECT_GE(result->totalAllocatedBytes, listedBytes);
    // Checks neighbours only, which is enough for the whole list: larger sizes first, equal sizes
    // by rising path. Both comparisons are strict, so a path listed twice would fail as well.
    for (std::size_t i = 1; i < result->items.size(); ++i) {
        const DeveloperRow& before = result->items[i - 1];
        const DeveloperRow& after = result->items[i];
        EXPECT_TRUE(
            *before.allocatedBytes > *after.allocatedBytes ||
            (*before.allocatedBytes == *after.allocatedBytes && before.displayPath < after.displayPath));
    }
}

TEST_F(DeveloperFilesTest, AUnitWithAFolderThatCannotBeListedHasNoSizeAndSortsLast) {
    folders(std::string(derivedData) + "/App-1/locked-sub");
    temp.file(std::string(derivedData) + "/App-1/locked-sub/f", "x");
    folders(std::string(derivedData) + "/App-2");
    scan({""});
    // The rule's contents check lists the folder first; the measurement's
    // listing is refused, as an unprivileged user's would be.
    OnOpen refuse("locked-sub", 2, [] { return EACCES; });
    // Installed after the scan, so the opens made by the scan don't use up the count of two.
    platform::ScopedFaultInjector installed(refuse);
    const auto result = engine.findDeveloperFiles(session);
    ASSERT_TRUE(result.has_value()) << caseName(result.error());
    ASSERT_EQ(result->items.size(), 2u);
    // An empty folder still has a size, its own blocks, and so sorts ahead of a unit whose size is
    // unknown.
    EXPECT_TRUE(result->items[0].allocatedBytes.has_value());
    EXPECT_EQ(result->items[1].displayPath, at(std::string(derivedData) + "/App-1"));
    EXPECT_FALSE(result->items[1].allocatedBytes.has_value());
    EXPECT_EQ(result->unmeasured, 1u);
    EXPECT_EQ(result->totalAllocatedBytes, *result->items[0].allocatedBytes);
}

// A Cargo project below "Projects" whose build output carries the cache tag
// and a build folder `locked` that the test then refuses to list.
void cargo_project(const TempDir& home, std::string_view project) {
    // `project` is created but its parent is not, so the caller must make "Projects" first.
    const std::string target = std::string(project) + "/target";
    home.folder(project);
    home.file(std::string(project) + "/Cargo.toml", "[package]\n");
    home.folder(target);
    home.file(target + "/CACHEDIR.TAG", std::string(dev_rules::cacheDirectorySignature) + "\n");
    home.folder(target + "/debug");
    // Large and readable, so a size that left out only the refused folder would be far from empty
    // and easy to notice.
    home.file(target + "/debug/app", std::string(900'000, 'o'));
    home.folder(target + "/locked");
    home.file(target + "/locked/deps", "x");
}

TEST_F(DeveloperFilesTest, ABuildOutputWithAnUnreadableFolderIsListedWithoutASize) {
    folders("Projects");
    cargo_project(temp, "Projects/app");
    folders(std::string(derivedData) + "/App-1");
    scan({""});
    // Every listing of the folder is refused, as for a folder its owner
    // closed to everyone else: the contents check meets it as well as the
    // measurement.
    platform::FaultRules refuse;
    // Matches by name with no count, unlike `OnOpen`: the first open of "locked" is refused too.
    refuse.fail(platform::SystemCall::Open, EACCES, "locked");
    platform::ScopedFaultInjector installed(refuse);
    const auto result = engine.findDeveloperFiles(session);
    ASSERT_TRUE(result.has_value()) << caseName(result.error());
    ASSERT_EQ(listed(*result),
              (std::vector<std::string>{std::string(derivedData) + "/App-1", "Projects/app/target"}));
    // Last in spite of its 900,000-byte file, because rows without a size follow the measured
    // ones.
    const DeveloperRow& target = result->items[1];
    EXPECT_EQ(target.displayPath, at("Projects/app/target"));
    EXPECT_EQ(target.kind, DeveloperKind::CargoTarget);
    EXPECT_FALSE(target.allocatedBytes.has_value()) << "never counted as zero or as what could be read";
    EXPECT_TRUE(target.review);
    EXPECT_EQ(result->matched, 2u);
    EXPECT_EQ(result->unmeasured, 1u);
    EXPECT_EQ(result->totalAllocatedBytes, result->items[0].allocatedBytes.value());

    // The listing kept with the scan shows it the same way.
    const auto record = engine.lastScanLoad();
    // Two layers are checked: the outer value says that loading worked, the inner one that a
    // record was there.
    ASSERT_TRUE(record.has_value());
    ASSERT_TRUE(record->has_value());
    ASSERT_TRUE((*record)->developerFiles.has_value());
    EXPECT_EQ((*record)->developerFiles->totalCount, 2u);
}

TEST_F(DeveloperFilesTest, AUnitHoldingSomethingProtectedStaysUnlisted) {
    // Only a contents check that could not finish lets a unit through; one
    // that found something protected inside still keeps it out.
    folders(".npm/_cacache/Tool.app/Contents");
    folders(std::string(derivedData) + "/App-1");
    scan({""});
    const auto result = engine.findDeveloperFiles(session);
    ASSERT_TRUE(result.has_value()) << caseName(result.error());
    EXPECT_EQ(listed(*result), (std::vector<std::string>{std::string(derivedData) + "/App-1"}));
    // A unit that is kept out is not an unmeasured one; that count covers listed rows only.
    EXPECT_EQ(result->unmeasured, 0u);
}

TEST_F(DeveloperFilesTest, ASecondCallWhileOneRunsIsBusyAndCancellingStopsTheMeasurement) {
    folders(std::string(derivedData) + "/App-1/sub");
    scan({""});
    std::optional<EngineResult<DeveloperFilesResult>> second;
    // Makes the second call from inside the first, in the middle of its measurement, so the
    // overlap needs no threads or timing. The `second` check keeps later opens of "sub" from
    // calling again. Returning 0 lets the open succeed, so the first call ends through the cancel
    // and not through a failed open.
    OnOpen during("sub", 2, [&]() -> int {
        if (!second) {
            second = engine.findDeveloperFiles(session);
            engine.cancelDeveloperScan();
        }
        return 0;
    });
    {
        platform::ScopedFaultInjector installed(during);
        const auto first = engine.findDeveloperFiles(session);
        ASSERT_FALSE(first.has_value());
        EXPECT_EQ(first.error(), EngineError::Cancelled);
    }
    // The outer optional shows that the nested call took place at all; the next check looks at its
    // result.
    ASSERT_TRUE(second.has_value());
    ASSERT_FALSE(second->has_value());
    EXPECT_EQ(second->error(), EngineError::Busy);
    EXPECT_EQ(message(second->error()), "A previous metadata operation is still finishing");

    // The slot is free again, and a finished listing is kept with the scan.
    const auto third = engine.findDeveloperFiles(session);
    // Same session as the cancelled call: a cancel ends the run in progress and doesn't carry over
    // to the next.
    ASSERT_TRUE(third.has_value());
    const auto record = engine.lastScanLoad();
    ASSERT_TRUE(record.has_value());
    ASSERT_TRUE(record->has_value());
    ASSERT_TRUE((*record)->developerFiles.has_value());
    EXPECT_EQ((*record)->developerFiles->totalCount, 1u);
    ASSERT_EQ((*record)->developerFiles->rows.size(), 1u);
    EXPECT_EQ((*record)->developerFiles->rows[0].kind, DeveloperKind::XcodeDerivedData);
}

TEST(DeveloperBridge, APathTwoRulesFindIsListedOnceWithTheFirstRulesKind) {
    TempDir temp;
    temp.folder(".npm");
    temp.folder(".npm/_cacache");
    static constexpr std::array<std::string_view, 1> paths = {".npm/_cacache"};
    // The two rules share one path but differ in id and level, so both the kind and the review
    // flag of the single row show which rule won.
    const dev_rules::DevPathRule first("dev.pnpm.store", paths, 0, std::nullopt, rules::RuleLevel::Review,
                                       std::nullopt, false, false);
    const dev_rules::DevPathRule second("dev.npm.cache", paths, 0, std::nullopt, rules::RuleLevel::Standard,
                                        std::nullopt, false, false);
    const std::vector<const rules::CleaningRule*> both = {&first, &second};
    const std::vector<std::string> roots = {temp.path()};
    const auto result = dev_bridge::run_rules(both, temp.path(), roots, {}, nullptr, {1'700'000'000, 0});
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->items.size(), 1u);
    EXPECT_EQ(result->items[0].kind, DeveloperKind::PnpmStore);
    EXPECT_TRUE(result->items[0].review);
}

TEST(DeveloperBridge, AFolderClosedToTheUserLeavesItsUnitListedWithoutASize) {
    TempDir home;
    // Opens the home folder to other users, since the listing below runs as one and has to pass
    // through it.
    ASSERT_EQ(::chmod(home.path().c_str(), 0755), 0);
    home.folder("Projects");
    cargo_project(home, "Projects/app");
    // Closed only after `cargo_project` has put a file inside, which an ordinary user couldn't do
    // afterwards.
    ASSERT_EQ(::chmod((home / "Projects/app/target/locked").c_str(), 0), 0);
    // Root lists every folder: the listing runs as an ordinary user.
    const int outcome = platform::testing::run_as_unprivileged([&] {
        const std::vector<std::string> roots = {home.path()};
        const auto result = dev_bridge::run(home.path(), roots, {}, nullptr, {1'700'000'000, 0});
        if (!result) return 1;
        if (result->items.size() != 1 || result->matched != 1) return 2;
        if (result->items[0].displayPath != home / "Projects/app/target") return 3;
        if (result->items[0].allocatedBytes.has_value()) return 4;
        if (result->unmeasured != 1 || result->totalAllocatedBytes != 0) return 5;
        return 0;
    });
    EXPECT_EQ(outcome, 0) << "1: failed; 2: not listed once; 3: another path; 4: measured; 5: counted; "
                             "100: could not drop privileges";
}

// Exit codes of the unprivileged listing below: 0 when every check held.
enum ClosedUnitCheck : int {
    ClosedUnitsHeld = 0,
    ClosedRunFailed = 1,
    ClosedRowsDiffer = 2,    // not exactly the expected units
    EnterableMeasured = 3,   // a unit with a folder that cannot be entered has a size
    WholeUnitMismatch = 4,   // the whole unit lost its size or has another
    ClosedUnitMeasured = 5,  // the unit closed whole has a size
    ClosedTotalsDiffer = 6,  // unmeasured or the total
};

// As an ordinary user: a folder that can be listed but not entered (mode
// 400) hides the sizes of its entries, so its unit is listed without a size,
// never with what could be read; a unit closed whole (mode 000) is listed
// without a size as before, and a unit beside them is measured.
TEST(DeveloperBridge, AFolderThatCanBeListedButNotEnteredLeavesItsUnitWithoutASize) {
    TempDir home;
    ASSERT_EQ(::chmod(home.path().c_str(), 0755), 0);
    std::string folder;
    // Each part brings its own slash, so `folder` grows by one level per pass and every level is
    // created before the next. It ends up equal to `derivedData`.
    for (std::string_view part : {"Library", "/Developer", "/Xcode", "/DerivedData"}) {
        folder += part;
        home.folder(folder);
    }
    // All three units get the same contents, so any difference between their rows comes from the
    // modes set below.
    for (const char* unit : {"App-listed", "App-whole", "App-closed"}) {
        home.folder(folder + "/" + unit);
        home.folder(folder + "/" + unit + "/Index");
        home.file(folder + "/" + unit + "/Index/store", std::string(50'000, 'i'));
        home.file(folder + "/" + unit + "/info", std::string(9'000, 'n'));
    }
    home.folder("Projects");
    cargo_project(home, "Projects/app");
    const std::string listed = home / (folder + "/App-listed");
    const std::string whole = home / (folder + "/App-whole");
    const std::string closed = home / (folder + "/App-closed");
    const std::string target = home / "Projects/app/target";
    const std::uint64_t wholeBytes = allocated(whole) + allocated(whole + "/Index") +
                                     allocated(whole + "/Index/store") + allocated(whole + "/info");
    // The user's own folders, readable by the user alone and not searchable.
    for (const std::string& closedIn : {listed + "/Index", target + "/locked"}) {
        // Mode 0400 gives read to the owner alone, so the folder must belong to the user the
        // listing runs as; otherwise it couldn't even be listed. Without the search bit the names
        // can be read, but a stat of an entry fails.
        ASSERT_EQ(::chown(closedIn.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(closedIn.c_str(), 0400), 0);
    }
    ASSERT_EQ(::chmod(closed.c_str(), 0), 0);

    const int outcome = platform::testing::run_as_unprivileged([&]() -> int {
        const std::vector<std::string> roots = {home.path()};
        const auto result = dev_bridge::run(home.path(), roots, {}, nullptr, {1'700'000'000, 0});
        if (!result) return ClosedRunFailed;
        std::vector<std::string> paths;
        for (const DeveloperRow& row : result->items) paths.push_back(row.displayPath);
        std::sort(paths.begin(), paths.end());
        // The expected paths are written in sorted order: "App-closed", "App-listed", "App-whole",
        // and then "Projects" after "Library".
        if (paths != std::vector<std::string>{closed, listed, whole, target}) return ClosedRowsDiffer;
        for (const DeveloperRow& row : result->items) {
            if (row.displayPath == listed || row.displayPath == target) {
                if (row.allocatedBytes.has_value()) return EnterableMeasured;
            } else if (row.displayPath == whole) {
                // Compares an optional with a number: an empty one is unequal to any number, so a
                // lost size and a wrong size both end here.
                if (row.allocatedBytes != wholeBytes) return WholeUnitMismatch;
            } else if (row.allocatedBytes.has_value()) {
                return ClosedUnitMeasured;
            }
        }
        // The three unmeasured units are `listed`, `closed` and `target`; they add nothing to the
        // total, which is the whole unit's bytes alone.
        if (result->unmeasured != 3 || result->totalAllocatedBytes != wholeBytes) return ClosedTotalsDiffer;
        return ClosedUnitsHeld;
    });
    EXPECT_EQ(outcome, ClosedUnitsHeld) << "see ClosedUnitCheck; 100: could not drop privileges";
}

TEST(DeveloperBridge, AnUnknownLastUseCountsAsRecentOnlyForARuleWithAStaleWindow) {
    const rules::Timestamp now{1'700'000'000, 0};
    // Rules are picked by position, so this test depends on the table's order: the first must have
    // a stale window and the third none.
    const rules::CleaningRule& derived = dev_rules::dev_path_rules()[0];
    const rules::CleaningRule& npm = dev_rules::dev_path_rules()[2];
    EXPECT_TRUE(dev_bridge::recently_used(derived, std::nullopt, now));
    EXPECT_FALSE(dev_bridge::recently_used(npm, std::nullopt, now));
    EXPECT_TRUE(dev_bridge::recently_used(derived, rules::Timestamp{now.seconds + 1, 0}, now))
        << "a future use";
    // The window is 2,592,000 seconds, 30 days of 86,400. An age one second short of it is still
    // recent; an age of exactly 30 days no longer is.
    EXPECT_TRUE(dev_bridge::recently_used(derived, rules::Timestamp{now.seconds - 2'591'999, 0}, now));
    EXPECT_FALSE(dev_bridge::recently_used(derived, rules::Timestamp{now.seconds - 2'592'000, 0}, now));
}

}  // namespace
}  // namespace mvengine
