// Application dates through the metadata helper: batches of at most 1000
// paths, values read in pairs, a bad batch costing only its own dates, a
// relative path ending the reading, a stale lookup starting nothing, and our
// program answering every date as absent.
#include "search/app_dates.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "search/large_old_test_support.h"

namespace mvengine::app_dates {
namespace {

using large_old_testing::exists;
using large_old_testing::LargeOldFixture;
using large_old_testing::no_child_left;
using large_old_testing::ourProgram;

// Base classes are built before members, so the fixture's domain and temp are ready when the
// fields below are initialised from them. The stop flag is shared, which lets a test raise it for
// the lookups it makes.
class AppDatesTest : public ::testing::Test, public LargeOldFixture {
public:
    LifecycleReservation operation = *domain.reserve(LifecycleOperationKind::ScopePreparation);
    lifecycle::StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    std::string log = temp / "runs.log";

    AppDatesLookup lookup(const std::string& program) {
        return app_dates_lookup(domain.impl(), operation, stop, program);
    }

    // Our program behind a wrapper that logs how many paths each run got.
    std::string counted_program() {
        // Every run passes five arguments besides the paths, so the argument count less 5 is the
        // batch size. Appending keeps one line per run in order, and exec lets the program take
        // over the shell's process, leaving no extra child.
        return script("counted", "echo $(($# - 5)) >> '" + log + "'\nexec '" + ourProgram + "' \"$@\"");
    }

    // If no run was logged the file does not exist, the stream fails to open and the list is
    // empty.
    std::vector<std::string> runs() const {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    static std::vector<std::string> bundles(std::size_t count, const std::string& prefix = "/Applications/App") {
        std::vector<std::string> paths;
        for (std::size_t index = 0; index < count; ++index) paths.push_back(prefix + std::to_string(index) + ".app");
        return paths;
    }
};

// 2500 paths split into 1000, 1000 and 500. The answer still has one entry per path, even though
// every date is absent.
TEST_F(AppDatesTest, ManyBundlesAreAskedInRunsOfAThousandAndOurProgramKnowsNoDate) {
    const auto dates = lookup(counted_program())(bundles(2500));
    ASSERT_EQ(dates.size(), 2500u);
    for (const AppDates& date : dates) EXPECT_EQ(date, AppDates{});
    EXPECT_EQ(runs(), (std::vector<std::string>{"1000", "1000", "500"}));
    EXPECT_TRUE(no_child_left());
}

TEST_F(AppDatesTest, ValuesAreReadInPairsDateAddedFirst) {
    // Two bundles: the first with both dates, the second without a last use.
    const std::string program = script(
        "dates", "printf '2024-03-01 10:00:00 +0000\\0002024-03-02 10:00:00 +0000\\000"
                 "2024-03-01 12:00:00 +0200\\000(null)'");
    // The helper's output is a flat list split by NUL bytes, with none at the end: date added,
    // then last use, for each bundle in turn. An octal escape takes at most three digits, so the
    // year right after it stays whole. In the second bundle, 12:00 at +0200 is 10:00 UTC, which
    // gives the same 1,709,287,200 as the first.
    const auto dates = lookup(program)({"/Applications/A.app", "/Applications/B.app"});
    ASSERT_EQ(dates.size(), 2u);
    EXPECT_EQ(dates[0], (AppDates{.last_used_secs = 1'709'373'600, .date_added_secs = 1'709'287'200}));
    EXPECT_EQ(dates[1], (AppDates{.last_used_secs = std::nullopt, .date_added_secs = 1'709'287'200}));
}

TEST_F(AppDatesTest, ABadBatchLeavesOnlyItsOwnDatesAbsent) {
    // The second run answers an unreadable date; the first and third are fine.
    const std::string counter = temp / "count";
    // The count file is missing at first, so n is 0 in the first run and 1 in the second, the one
    // that prints text that is no date. The separator goes before every pair but the first, which
    // avoids a trailing empty value.
    const std::string program = script("alternating",
                                       "n=$(cat '" + counter + "' 2>/dev/null || echo 0); echo $((n + 1)) > '" +
                                           counter + "'\n"
                                           "i=0; for p in \"$@\"; do i=$((i + 1)); done\n"
                                           "files=$((i - 5)); out=''; k=0\n"
                                           "while [ $k -lt $files ]; do\n"
                                           "  if [ $n -eq 1 ]; then v='not a date'; else v='2024-03-01 10:00:00 +0000'; fi\n"
                                           "  if [ $k -gt 0 ]; then printf '\\000'; fi\n"
                                           "  printf '%s\\000(null)' \"$v\"; k=$((k + 1))\n"
                                           "done");
    const auto dates = lookup(program)(bundles(2500));
    ASSERT_EQ(dates.size(), 2500u);
    EXPECT_EQ(dates[0].date_added_secs, 1'709'287'200);
    // Indexes 1000 to 1999 form the second batch. Its failure must not shift or stop the third, so
    // index 2000 still gets its date.
    EXPECT_EQ(dates[1000].date_added_secs, std::nullopt);
    EXPECT_EQ(dates[1999].date_added_secs, std::nullopt);
    EXPECT_EQ(dates[2000].date_added_secs, 1'709'287'200);
}

TEST_F(AppDatesTest, ARelativePathEndsTheReadingWithWhatWasRead) {
    std::vector<std::string> paths = bundles(2500);
    // Index 1500 lies in the second batch. That whole batch stays absent, including index 1000
    // ahead of the relative path, and the third is never read, unlike after a batch with a bad
    // answer.
    paths[1500] = "Applications/Relative.app";
    // Skips the options and attribute names and prints a date for each path left, relative or not.
    // A missing date therefore comes from the lookup and not from this script.
    const std::string program = script(
        "dated", "first=1; for p in \"$@\"; do case \"$p\" in -*|kMD*) continue;; esac\n"
                 "  if [ $first -eq 0 ]; then printf '\\000'; fi; first=0\n"
                 "  printf '2024-03-01 10:00:00 +0000\\000(null)'; done");
    const auto dates = lookup(program)(paths);
    ASSERT_EQ(dates.size(), 2500u);
    EXPECT_EQ(dates[999].date_added_secs, 1'709'287'200);
    EXPECT_EQ(dates[1000].date_added_secs, std::nullopt);
    EXPECT_EQ(dates[2499].date_added_secs, std::nullopt);
}

TEST_F(AppDatesTest, AStaleOrStoppedLookupStartsNothing) {
    const std::string marker = temp / "started";
    const std::string program = script("marker", "touch '" + marker + "'");
    // The context is built by hand to give it a time one second in the past. The stop flag is
    // still down at this point, so the first expectation rests on the time alone.
    auto context = std::make_shared<AppsChildContext>(domain.impl(), operation, stop,
                                                      std::chrono::steady_clock::now() - std::chrono::seconds(1));
    EXPECT_EQ(read(context, program, bundles(3)), std::vector<AppDates>(3));
    stop->store(true);
    EXPECT_EQ(lookup(program)(bundles(3)), std::vector<AppDates>(3));
    // Any start of the script would have created the marker, so its absence covers both attempts.
    EXPECT_FALSE(exists(marker));
}

// The result has two layers: an empty outer value means the text could not be read, while an empty
// inner one means the helper plainly said there is no date. Mixing them up would let a bundle that
// was never used spoil its whole batch.
TEST_F(AppDatesTest, ValuesAreDatesOrAbsent) {
    const auto absent = parse_value(" (null)\n");
    ASSERT_TRUE(absent.has_value());
    EXPECT_EQ(*absent, std::nullopt);
    EXPECT_EQ(parse_value("2024-03-01 10:00:00 +0000"), std::optional<std::optional<std::int64_t>>(1'709'287'200));
    EXPECT_EQ(parse_value("yesterday"), std::nullopt);
}

}  // namespace
}  // namespace mvengine::app_dates
