// The scoped large-and-old search over a pinned folder, with our metadata
// program or a stub: criteria and kinds, the control marker, a cancel during
// the walk, hard links, exclusions, malformed helper answers retried file by
// file, the time the look-ups need, the first failure kept for the whole run,
// and the publication check.
#include "search/strict_large.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "platform/fault_injection.h"
#include "search/large_old_test_support.h"

namespace mvengine::strict_large {
namespace {

using large_old_testing::DrivenClock;
using large_old_testing::LargeOldFixture;
using large_old_testing::no_child_left;
using large_old_testing::ourProgram;
using large_old_testing::query_of;

// The tests run the search through detect_with_scope with two things in hand: the sources, which
// hold the issued query and the helper program, and a request converted from a query. Most go
// through detect. A test that runs the same sources twice, changes them between steps or lets the
// two queries differ calls sources() and request_for() itself.
class StrictLargeTest : public ::testing::Test, public LargeOldFixture {
public:
    // One object is shared by the request, the stop checks and the test body, so a check can react
    // to the walk while it runs. Nothing in the fixture resets it between two runs of the same
    // test.
    std::shared_ptr<large_old::SearchProgress> progress = std::make_shared<large_old::SearchProgress>();

    // The request takes the real current time and the largest 64-bit number as its last argument.
    // A test that wants a small cap sets result_cap on the returned request.
    large_old::Query request_for(const LargeOldQuery& query) {
        large_old::Query request =
            large_old::to_request(query, large_old::Query::now_secs_real(), std::numeric_limits<std::uint64_t>::max());
        request.progress = progress;
        return request;
    }

    // Sources and request are built from the same query, because a request that differs from the
    // issued query is refused with InvalidQuery. The sources are local to this call, so a failure
    // kept in them does not reach the next detect.
    EngineResult<ScopedLargeReport> detect(const LargeOldQuery& query, const std::string& program = ourProgram,
                                           derived_scope::Check stop = nullptr) {
        auto made = sources(query, program, std::move(stop));
        return detect_with_scope(made, request_for(query));
    }

    // Keeps the order of the report, which the ordering test relies on. For a path without a
    // slash, rfind gives npos, npos + 1 wraps to 0 and the whole path is taken.
    static std::vector<std::string> names_of(const ScopedLargeReport& report) {
        std::vector<std::string> names;
        for (const auto& item : report.items) names.push_back(item.path.substr(item.path.rfind('/') + 1));
        return names;
    }

    // Each stub start appends one line to its log, so this counts helper runs. A missing file
    // gives 0 because the first getline fails, which is what the case without a helper run needs
    // after its unlink.
    std::size_t lines_of(const std::string& path) const {
        std::ifstream in(path);
        std::size_t count = 0;
        for (std::string line; std::getline(in, line);) ++count;
        return count;
    }
};

TEST_F(StrictLargeTest, AQueryWithoutCriterionIsRefusedBeforeTheWalk) {
    write("a");
    LargeOldQuery none;
    // A limit on the number of results is no criterion, so this query still counts as empty.
    none.maxResults = 10;
    const auto report = detect(none);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error(), EngineError::InvalidQuery);
    EXPECT_EQ(message(report.error()), "The query needs at least one criterion");
    // The refusal alone would not show when it happened; a count of zero shows that no file had
    // been examined by then.
    EXPECT_EQ(progress->examined.load(), 0u);

    auto claims = sources(std::nullopt, ourProgram);
    EXPECT_EQ(detect_with_scope(claims, request_for(query_of(1))).error(), EngineError::InvalidQuery)
        << "a claims run without a large-and-old query";
    auto other = sources(query_of(2), ourProgram);
    EXPECT_EQ(detect_with_scope(other, request_for(query_of(1))).error(), EngineError::InvalidQuery)
        << "a request that asks something else than the issued query";
}

TEST_F(StrictLargeTest, KindsAreResolvedThroughOurProgram) {
    write("clip.mp4", std::string(16384, 'm'));
    write("notes.txt", std::string(16384, 'n'));
    write("small.mp4", "x");
    // Only clip.mp4 meets both conditions: notes.txt is large enough but of another kind, and
    // small.mp4 has a fitting name but lies below 8192 bytes.
    const auto report = detect(query_of(8192, std::nullopt, {"public.movie"}));
    ASSERT_TRUE(report.has_value()) << caseName(report.error());
    EXPECT_EQ(names_of(*report), std::vector<std::string>{"clip.mp4"});
    EXPECT_EQ(report->items[0].uti, "public.mpeg-4");
    EXPECT_EQ(report->items[0].last_used_secs, std::nullopt);
    EXPECT_EQ(report->items[0].date_source, std::nullopt) << "no date rule";
    EXPECT_EQ(report->counters.examined, 3u) << "the small file counts though the walker skipped it";
    // Both 16384-byte files need a look-up, since the type of notes.txt must be known before it
    // can be dropped. The small file needs none, hence 2 here against 3 examined.
    EXPECT_EQ(report->counters.metadata_expected, 2u);
    EXPECT_EQ(report->counters.metadata_examined, 2u);
    EXPECT_TRUE(report->complete);
    EXPECT_FALSE(report->scan_state.has_value()) << "no rule and no marker";
    EXPECT_EQ(report->items.size(), report->entries.size());
    EXPECT_TRUE(report->validate_physical_for_publication().has_value());
    EXPECT_TRUE(no_child_left());
}

TEST_F(StrictLargeTest, AnUnmetControlMarkerIsBlind) {
    write("big", std::string(16384, 'b'));
    write(".marker", "m");  // below the minimum size: the walker never names it
    const auto report =
        detect(query_of(8192, OldDateRule::Mtime, {}, ".marker"));
    ASSERT_TRUE(report.has_value()) << caseName(report.error());
    EXPECT_EQ(names_of(*report), std::vector<std::string>{"big"});
    EXPECT_EQ(report->marker, MarkerState::NotSeen);
    // The result is Blind although a file was found and listed: the state speaks about the marker,
    // not about an empty list.
    EXPECT_EQ(report->scan_state, OldScanState::Blind);

    // At 16384 bytes the marker now passes the 8192-byte minimum, so the same query can meet it.
    write(".marker", std::string(16384, 'm'));
    const auto seen =
        detect(query_of(8192, OldDateRule::Mtime, {}, ".marker"));
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->marker, MarkerState::Seen);
    EXPECT_EQ(seen->scan_state, OldScanState::Complete);
}

TEST_F(StrictLargeTest, ACancelDuringTheWalkKeepsWhatWasFound) {
    for (const char* name : {"a", "b", "c", "d"}) write(name);
    // Cancel as soon as the first file has been examined.
    const auto cancelling = derived_scope::make_check([progress = progress]() -> EngineResult<void> {
        // The check asks for the cancel through the shared flag and still returns success. The run
        // therefore ends with a report in state Cancelled and not with an error.
        if (progress->examined.load() >= 1) progress->cancelled.store(true);
        return {};
    });
    const auto report = detect(query_of(1, OldDateRule::Mtime), ourProgram, cancelling);
    ASSERT_TRUE(report.has_value()) << caseName(report.error());
    EXPECT_EQ(report->scan_state, OldScanState::Cancelled);
    EXPECT_FALSE(report->complete);
    // Only bounds are checked: one file had been examined before the flag was set, and the walk
    // must stop before all four are listed.
    EXPECT_GE(report->items.size(), 1u);
    EXPECT_LT(report->items.size(), 4u);
}

TEST_F(StrictLargeTest, AFileWithTwoLinksIsListedOnceAndExclusionsApply) {
    write("a", std::string(8192, 'a'));
    // Both names now lead to one inode, so a search that listed by name would report the same 8192
    // bytes twice.
    ASSERT_EQ(::link((root + "/a").c_str(), (root + "/b").c_str()), 0);
    temp.folder("data/Tool.app");
    write("Tool.app/inside", std::string(8192, 'i'));
    temp.folder("data/.git");
    write(".git/pack", std::string(8192, 'p'));
    const auto report = detect(query_of(1, OldDateRule::Mtime));
    ASSERT_TRUE(report.has_value()) << caseName(report.error());
    ASSERT_EQ(report->items.size(), 1u) << "whichever name the walk met first";
    // The inode is compared and not the name, because either a or b may be the one listed.
    EXPECT_EQ(report->items[0].inode, static_cast<std::uint64_t>(platform::testing::inode_of(root + "/a")));
    EXPECT_EQ(report->counters.excluded, 2u) << "the default exclusions: *.app and .git";
    EXPECT_EQ(report->scan_state, OldScanState::Complete);
}

TEST_F(StrictLargeTest, AMalformedBatchIsRetriedFileByFileAndLeavesFactsUnknown) {
    for (const char* name : {"a", "b", "c"}) write(name);
    // The log is kept out of the searched folder, where it would turn up as a fourth item.
    const std::string log = temp / "runs.log";
    // The stub starts and exits normally but prints something that is no answer, so the retry is
    // caused by the content of the output.
    const std::string stub = script("garbage", "echo run >> '" + log + "'; printf 'no answer here'");
    const auto report = detect(query_of(1), stub);
    ASSERT_TRUE(report.has_value()) << caseName(report.error());
    EXPECT_EQ(lines_of(log), 4u) << "the batch, then each file alone";
    EXPECT_EQ(report->items.size(), 3u) << "without kinds, unknown facts still list the file";
    EXPECT_EQ(report->counters.metadata_unknown, 3u);
    EXPECT_FALSE(report->complete);

    // This run appends to the same log, so the count of 4 above has to be taken before it.
    const auto kinds = detect(query_of(1, std::nullopt, {"public.data"}), stub);
    ASSERT_TRUE(kinds.has_value());
    EXPECT_TRUE(kinds->items.empty()) << "with kinds, an unknown type is dropped";
}

// The metadata look-ups need five whole seconds of the run's time. The
// run's clock moves once the walk has examined every file: with five
// seconds left the helper answers for them; a moment short of that it is
// never started, and the files are listed with their facts unknown.
TEST_F(StrictLargeTest, TheLookupsStartOnlyWithFiveWholeSecondsLeft) {
    for (const char* name : {"a", "b", "c"}) write(name);
    const std::string log = temp / "runs.log";
    // The wrapper logs its start and then hands over to our program with the same arguments, so
    // the answers are real and the runs can still be counted.
    const std::string counted = script("counted", "echo run >> '" + log + "'; exec '" + ourProgram + "' \"$@\"");
    struct Case {
        const char* name;
        std::chrono::nanoseconds left;
        std::size_t runs;
        std::uint64_t known;
    };
    const std::vector<Case> cases = {
        {"five seconds left", std::chrono::seconds(5), 1, 3},
        {"a moment short of five seconds left", std::chrono::seconds(5) - std::chrono::nanoseconds(1), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(log.c_str());
        // The previous case left the clock late in its run, so each case has to start from the
        // same moment.
        clock->at.store(DrivenClock::hourBeforeStart);
        // The sum assumes a run of thirty seconds. With 5 s left the clock goes to 25 s after the
        // start; with one nanosecond less left it goes to 25 s and 1 ns.
        const std::int64_t walked = DrivenClock::hourBeforeStart + (std::chrono::seconds(30) - c.left).count();
        const auto moving = derived_scope::make_check([progress = progress, clock = clock,
                                                       walked]() -> EngineResult<void> {
            // The stored value is absolute, so further calls of the check after the third file do
            // not push the clock on.
            if (progress->examined.load() >= 3) clock->at.store(walked);
            return {};
        });
        // A count of 3 left over from the first case would make the check move the clock before
        // the second walk had examined its files.
        progress->examined.store(0);
        const auto report = detect(query_of(1), counted, moving);
        ASSERT_TRUE(report.has_value()) << caseName(report.error());
        // Without this, a clock that never moved could go unnoticed, since the first case expects
        // a helper run anyway.
        EXPECT_EQ(clock->at.load(), walked) << "the clock moved after the walk";
        EXPECT_EQ(lines_of(log), c.runs);
        EXPECT_EQ(report->items.size(), 3u) << "without kinds, unknown facts still list the file";
        EXPECT_EQ(report->counters.metadata_examined, c.known);
        EXPECT_EQ(report->counters.metadata_unknown, 3u - c.known);
    }
}

TEST_F(StrictLargeTest, AHelperFailureIsKeptForTheWholeRun) {
    write("a");
    // The stub writes 2 MiB plus one byte (2097152 + 1). The sources stay in a variable because
    // the second run must use the same object.
    auto made = sources(query_of(1), script("huge", "head -c 2097153 /dev/zero"));
    const auto first = detect_with_scope(made, request_for(query_of(1)));
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error(), EngineError::ResourceLimit);
    EXPECT_EQ(made->check_metadata_acquisition(), EngineError::ResourceLimit);
    // With a working program in place, a second ResourceLimit can only come from the failure kept
    // in the sources.
    made->set_helper_program(ourProgram);
    EXPECT_EQ(detect_with_scope(made, request_for(query_of(1))).error(), EngineError::ResourceLimit)
        << "the first failure wins";
}

TEST_F(StrictLargeTest, APoisonedMetadataSlotIsBusy) {
    write("a");
    auto made = sources(query_of(1), ourProgram);
    made->poison_metadata_slot();
    EXPECT_EQ(detect_with_scope(made, request_for(query_of(1))).error(), EngineError::Busy);
}

TEST_F(StrictLargeTest, AnEntryTurnedProtectedFailsThePublicationCheck) {
    write("a");
    write("b");
    const auto report = detect(query_of(1, OldDateRule::Mtime));
    ASSERT_TRUE(report.has_value()) << caseName(report.error());
    ASSERT_EQ(report->items.size(), 2u);
    // The check passes before the fault is installed, so the later failure is due to the flag
    // alone.
    ASSERT_TRUE(report->validate_physical_for_publication().has_value());
    platform::FaultRules rules;
    // The rule makes b appear system-immutable while the injector is in scope; the test sets no
    // flag on the file itself. One such entry is enough to refuse the whole report.
    rules.add_flags("b", platform::flagSystemImmutable);
    platform::ScopedFaultInjector installed(rules);
    EXPECT_EQ(report->validate_physical_for_publication().error(), EngineError::StaleScan);
}

TEST_F(StrictLargeTest, ItemsAreOrderedLargestFirstAndTheCapCountsTheRest) {
    // The files are created neither in rising nor in falling order of size, so a list in creation
    // order would not pass.
    write("small", std::string(4096, 's'));
    write("large", std::string(65536, 'l'));
    write("middle", std::string(16384, 'm'));
    auto made = sources(query_of(1, OldDateRule::Mtime), ourProgram);
    large_old::Query request = request_for(query_of(1, OldDateRule::Mtime));
    // Three files match and two fit, which leaves 1 omitted. The smallest is the one left out, so
    // the cap has to take effect on the ordered list.
    request.result_cap = 2;
    const auto report = detect_with_scope(made, request);
    ASSERT_TRUE(report.has_value()) << caseName(report.error());
    EXPECT_EQ(names_of(*report), (std::vector<std::string>{"large", "middle"}));
    EXPECT_EQ(report->counters.omitted, 1u);
    EXPECT_EQ(report->items[0].date_source, OldDateSource::Mtime);
    EXPECT_TRUE(report->items[0].date_secs.has_value());
}

}  // namespace
}  // namespace mvengine::strict_large
