// Freed-space accounting: the free-space samples of the touched volumes and
// the arithmetic that turns them and the moved allocation into the freed
// figure, never negative, never above what the run can have moved, and
// marked as an estimate with its reasons.
#include "scan/freed_space.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/platform_test_support.h"
#include "platform/profile.h"

namespace mvengine::accounting {
namespace {

// A sampler over a table of paths; a path not in the table cannot be sampled.
class TableSampler final : public FreeSpaceSampler {
public:
    // Keyed by path, so two paths can name the same volume id with different figures, which lets a
    // test see whose sample was kept.
    std::map<std::string, VolumeSample> samples;
    std::vector<std::string> asked;
    std::optional<VolumeSample> sample(std::string_view path) override {
        asked.emplace_back(path);
        auto found = samples.find(std::string(path));
        if (found == samples.end()) return std::nullopt;
        return found->second;
    }
};

TEST(FreedSpaceTest, SamplesOneVolumeOnceAndNothingWhenAnyPathFails) {
    TableSampler sampler;
    // "/a" and "/b" are both on volume 1 but report 100 and 999 free bytes, so the expected 100
    // shows that the first path met decides a volume's sample.
    sampler.samples = {{"/a", {1, 100, false}}, {"/b", {1, 999, false}}, {"/c", {2, 50, true}}};
    const std::vector<std::string> paths = {"/a", "/b", "/c"};
    EXPECT_EQ(sample_volumes(sampler, paths), (std::vector<VolumeSample>{{1, 100, false}, {2, 50, true}}));
    // The path that fails stands between two that work, so nullopt here means that no partial list
    // is handed back.
    const std::vector<std::string> withMissing = {"/a", "/missing", "/c"};
    EXPECT_EQ(sample_volumes(sampler, withMissing), std::nullopt);
    // No paths is a success with an empty list, which must stay distinct from the nullopt of a
    // failed sampling.
    EXPECT_EQ(sample_volumes(sampler, std::vector<std::string>{}), std::vector<VolumeSample>{});

    platform::testing::TempDir dir;
    StatfsSampler statfs;
    const std::optional<VolumeSample> real = statfs.sample(dir.path());
    ASSERT_TRUE(real.has_value());
    // The real figure depends on the machine, so the test asks only that it is above zero.
    EXPECT_GT(real->available_bytes, 0u);
    EXPECT_EQ(statfs.sample(dir / "missing"), std::nullopt);
}

struct Case {
    const char* name;
    // Allocated bytes of each item paired with what became of it. The bytes of a timed-out item
    // count towards the bound on the freed figure, although they are not part of `moved`.
    std::vector<std::pair<std::uint64_t, ItemOutcome>> items;
    AllocationAmount moved;
    // nullopt stands for a sampling that gave nothing, as opposed to a list of volumes.
    std::optional<std::vector<VolumeSample>> before;
    std::optional<std::vector<VolumeSample>> after;
    // Filled by position in the table: moved allocation, freed bytes, free space before, free
    // space after, the estimate flag and the reasons. The reasons are compared as an ordered list.
    CleanupAccounting expected;
};

CleanupAccounting accounted(const Case& c) {
    std::vector<AccountItem> items;
    // Each AccountItem points at its outcome, so the binding must be a reference into `c.items`,
    // which outlives the call. Binding to a copy would leave the pointers dangling once the loop
    // step ends.
    for (const auto& [bytes, outcome] : c.items) items.push_back({bytes, &outcome});
    return account(items, c.moved, c.before, c.after);
}

TEST(FreedSpaceTest, AccountsTheFreedSpaceOfARun) {
    using Samples = std::vector<VolumeSample>;
    const ItemOutcome trashed = ItemOutcomeTrashed{"/t"};
    const ItemOutcome skipped = ItemOutcomeSkipped{SkipReason::UserExcluded};
    const ItemOutcome timedOut = ItemOutcomeTimedOut{};
    const ItemOutcome changed = ItemOutcomeChangedDuringClean{"/t"};
    const Samples before = {{1, 10'000, false}};
    // Keeps volume 1 and its flag as in `before`, so that between the two samplings only the free
    // space differs.
    const auto after = [](std::uint64_t available) { return Samples{{1, available, false}}; };
    // Fills the 64-bit range, so one byte more overflows it: once as timed-out bytes added to 1
    // moved byte, once as the sum of two volumes. Both rows expect an absent figure and not a
    // wrapped one.
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

    // The freed figure is the growth of the summed free space, held between 0 and the moved plus
    // timed-out bytes. From 10,000 to 11,000 gives 1,000; from 10,000 to 6,000 gives 0; from
    // 10,000 to 90,000 with 4,096 moved and 1,000 timed out gives 5,096. When the two samplings
    // cover different volumes the sums are still shown (20,000 + 5 = 20,005), but no freed figure
    // is given.
    const Case cases[] = {
        {"all skipped, nothing sampled: nothing freed, no reason",
         {{4096, skipped}}, AllocationAmountMeasured{0}, std::nullopt, std::nullopt,
         {AllocationAmountMeasured{0}, 0, std::nullopt, std::nullopt, false, {}}},
        {"one moved, nothing sampled",
         {{4096, trashed}}, AllocationAmountMeasured{4096}, std::nullopt, std::nullopt,
         {AllocationAmountMeasured{4096}, std::nullopt, std::nullopt, std::nullopt, true,
          {EstimateReason::FreeSpaceUnavailable}}},
        {"free space shrank: 0, never negative",
         {{4096, trashed}}, AllocationAmountMeasured{4096}, before, after(6'000),
         {AllocationAmountMeasured{4096}, 0, 10'000, 6'000, false, {}}},
        {"free space grew by more than moved: capped at moved plus timed-out bytes",
         {{4096, trashed}, {1000, timedOut}}, AllocationAmountMeasured{4096}, before, after(90'000),
         {AllocationAmountMeasured{4096}, 5096, 10'000, 90'000, true, {EstimateReason::MoveOutcomeUncertain}}},
        {"free space grew by less than moved",
         {{4096, trashed}}, AllocationAmountMeasured{4096}, before, after(11'000),
         {AllocationAmountMeasured{4096}, 1000, 10'000, 11'000, false, {}}},
        {"a volume sampled after but not before",
         {{4096, trashed}}, AllocationAmountMeasured{4096}, before, Samples{{1, 20'000, false}, {2, 5, false}},
         {AllocationAmountMeasured{4096}, std::nullopt, 10'000, 20'005, true, {EstimateReason::FreeSpaceUnavailable}}},
        {"sharing file system: measured becomes estimated",
         {{4096, trashed}}, AllocationAmountMeasured{4096}, Samples{{1, 10'000, true}}, Samples{{1, 10'000, true}},
         {AllocationAmountEstimated{4096}, 0, 10'000, 10'000, true,
          {EstimateReason::ApfsSharedExtents}}},
        {"sharing file system: measured 0 stays",
         {{4096, skipped}}, AllocationAmountMeasured{0}, Samples{{1, 10'000, true}}, Samples{{1, 10'000, true}},
         {AllocationAmountMeasured{0}, 0, 10'000, 10'000, true,
          {EstimateReason::ApfsSharedExtents}}},
        {"a move that cannot be vouched for is uncertain",
         {{4096, changed}}, AllocationAmountMeasured{4096}, before, after(14'096),
         {AllocationAmountMeasured{4096}, 4096, 10'000, 14'096, true, {EstimateReason::MoveOutcomeUncertain}}},
        {"an estimated move is uncertain",
         {{4096, trashed}}, AllocationAmountEstimated{4096}, before, after(14'096),
         {AllocationAmountEstimated{4096}, 4096, 10'000, 14'096, true, {EstimateReason::MoveOutcomeUncertain}}},
        {"nothing moved but a timed-out item: uncertain, freed from the samples",
         {{0, timedOut}}, AllocationAmountUnavailable{}, before, after(12'000),
         {AllocationAmountUnavailable{}, std::nullopt, 10'000, 12'000, true,
          {EstimateReason::FreeSpaceUnavailable, EstimateReason::MoveOutcomeUncertain}}},
        {"timed-out bytes that overflow the bound",
         {{largest, timedOut}}, AllocationAmountMeasured{1}, before, after(12'000),
         {AllocationAmountMeasured{1}, std::nullopt, 10'000, 12'000, true,
          {EstimateReason::FreeSpaceUnavailable, EstimateReason::MoveOutcomeUncertain}}},
        {"samples whose sum overflows",
         {{4096, trashed}}, AllocationAmountMeasured{4096}, Samples{{1, largest, false}, {2, 1, false}},
         Samples{{1, largest, false}, {2, 1, false}},
         {AllocationAmountMeasured{4096}, std::nullopt, std::nullopt, std::nullopt, true,
          {EstimateReason::FreeSpaceUnavailable}}},
    };
    // EXPECT lets the loop go on after a mismatch, so one run names every row that fails.
    for (const Case& c : cases) EXPECT_EQ(accounted(c), c.expected) << c.name;
}

// The reasons a volume gives, by the kind of its file system, as the
// production sampler flags it: shared extents where files can share blocks
// (reflinks), and never purgeable space, which no file system here has.
TEST(FreedSpaceTest, TheFileSystemKindDecidesTheVolumeReasons) {
    struct KindCase {
        std::string_view kind;
        std::vector<EstimateReason> reasons;
        // What the moved allocation becomes after `account`, which is given a measured 4,096 in
        // each row.
        AllocationAmount moved;
    };
    const std::vector<EstimateReason> shared = {EstimateReason::ApfsSharedExtents};
    const KindCase cases[] = {
        {"btrfs", shared, AllocationAmountEstimated{4096}},
        {"xfs", shared, AllocationAmountEstimated{4096}},
        {"bcachefs", shared, AllocationAmountEstimated{4096}},
        {"apfs", shared, AllocationAmountEstimated{4096}},
        {"ext4", {}, AllocationAmountMeasured{4096}},
        {"tmpfs", {}, AllocationAmountMeasured{4096}},
        {"f2fs", {}, AllocationAmountMeasured{4096}},
        {"fuse.sshfs", {}, AllocationAmountMeasured{4096}},
    };
    const ItemOutcome trashed = ItemOutcomeTrashed{"/t"};
    // Holds a pointer to `trashed`, which therefore has to be declared first and outlive the loop.
    const std::vector<AccountItem> items = {{4096, &trashed}};
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.kind);
        // The flag comes from the platform's own rule and not from the table, so a row fails if
        // either that rule or the accounting changes.
        const bool sharing = platform::shares_extents(c.kind);
        // 14,096 − 10,000 is exactly the 4,096 bytes moved. Neither the floor nor the cap comes
        // into play, and sharing is the only thing left that can give a reason.
        const std::vector<VolumeSample> before = {{1, 10'000, sharing}};
        const std::vector<VolumeSample> after = {{1, 14'096, sharing}};
        const CleanupAccounting accounting = account(items, AllocationAmountMeasured{4096}, before, after);
        EXPECT_EQ(accounting.estimateReasons, c.reasons);
        EXPECT_EQ(accounting.movedAllocation, c.moved);
        EXPECT_EQ(accounting.freedBytes, 4096u);
        // The flag and the list must agree: a figure is an estimate exactly when there is a reason
        // for it.
        EXPECT_EQ(accounting.freedIsEstimate, !c.reasons.empty());
    }
}

}  // namespace
}  // namespace mvengine::accounting
