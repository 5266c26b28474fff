// Tests of the reclaimable estimate: the presentation label, the refiner's
// arithmetic over exclusive sizes and links, and the exclusive-size pass with
// a faked private-size query.
#include "scan/estimator.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mvengine {
namespace {

using namespace estimator;

// Labels are compared as whole strings, parentheses included, so a change of wording fails here.
TEST(ReclaimableLabelTest, LabelOfEveryConfidence) {
    struct Case {
        ReclaimConfidence confidence;
        std::string_view label;
    };
    constexpr Case cases[] = {
        {ReclaimConfidence::Unknown, "unknown"},
        {ReclaimConfidence::Preliminary, "(not yet estimated)"},
        {ReclaimConfidence::LowerBound, "(estimate)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(reclaimableLabel(c.confidence), c.label);
    }
}


// A file with one link. An empty `exclusive` stands for a private size that could not be read. Two
// different files in one case need different inodes, hence the 2 passed for the second.
SizeObservation single(std::uint64_t allocated, std::optional<std::uint64_t> exclusive, std::uint64_t inode = 1) {
    return SizeObservation{true, allocated, exclusive, 1, inode, 1, true};
}

// One name of a file with `links` names. Repeating the inode stands for further names of the same
// file; `fullyLinked` false means that some name lies outside the scan.
SizeObservation linked(std::uint64_t inode, std::uint64_t links, bool fullyLinked, std::uint64_t allocated = 4096,
                       std::uint64_t exclusive = 4096) {
    return SizeObservation{true, allocated, exclusive, 1, inode, links, fullyLinked};
}

TEST(RefinerTest, FiguresOfResolvedCandidates) {
    struct Case {
        std::string what;
        std::vector<SizeObservation> observations;
        RefinerResult expected;
    };
    const auto lowerBound = [](std::uint64_t reclaimable, std::uint64_t shared) {
        return RefinerResult{reclaimable, shared, ReclaimConfidence::LowerBound};
    };
    // Unknown carries no figures at all, not even the sum of the candidates that could be
    // measured.
    const RefinerResult unknown{std::nullopt, std::nullopt, ReclaimConfidence::Unknown};
    // The reclaimable part is the exclusive size capped at the allocated size, and the rest is
    // shared: 1024 of 4096 plus 512 of 512 gives 1536 and 3072. A file with several links counts
    // only when every link is a candidate, and then once, with the sizes seen first: 1024 of 2048
    // gives 1024 and 1024, whatever the later links report. An unreadable size or an overflowing
    // sum makes the whole result unknown, even when the unreadable size is next to a file that
    // adds nothing.
    const Case cases[] = {
        {"no candidates", {}, lowerBound(0, 0)},
        {"private and shared parts", {single(4096, 1024), single(512, 512, 2)}, lowerBound(1536, 3072)},
        {"exclusive above allocated is capped", {single(1024, 8192)}, lowerBound(1024, 0)},
        {"two links, both candidates, count once",
         {linked(7, 2, true), linked(7, 2, true)},
         lowerBound(4096, 0)},
        {"two links, one candidate", {linked(7, 2, true)}, lowerBound(0, 0)},
        {"a link outside the scan", {linked(7, 2, false), linked(7, 2, false)}, lowerBound(0, 0)},
        {"three links, all candidates, the first sizes kept",
         {linked(8, 3, true, 2048, 1024), linked(8, 3, true, 9999, 9999), linked(8, 3, true, 9999, 9999)},
         lowerBound(1024, 1024)},
        {"unreadable exclusive size", {single(4096, 1024), single(512, std::nullopt, 2)}, unknown},
        {"unreadable exclusive size of an outside link", {linked(7, 2, false, 4096, 0), single(1, std::nullopt)},
         unknown},
        {"allocated bytes beyond 64 bits", {SizeObservation{false, 0, 0, 1, 1, 1, true}}, unknown},
        {"the reclaimable sum overflows", {single(UINT64_MAX, UINT64_MAX), single(512, 512, 2)}, unknown},
        {"the shared sum overflows", {single(UINT64_MAX, 0), single(512, 0, 2)}, unknown},
        {"a linked sum overflows at the end",
         {single(UINT64_MAX, UINT64_MAX), linked(9, 2, true), linked(9, 2, true)},
         unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // finish consumes the refiner, and its sums and link records must not carry over, so each
        // case gets a new one.
        Refiner refiner;
        for (const SizeObservation& o : c.observations) refiner.observe(o);
        EXPECT_EQ(std::move(refiner).finish(), c.expected);
    }
}

TEST(AllocatedBytesTest, BlocksBelowTwoToThe55Fit) {
    EXPECT_EQ(allocated_bytes(0), 0u);
    EXPECT_EQ(allocated_bytes(8), 4096u);
    // Blocks are 512 bytes, or 2^9, so 2^55 blocks would be 2^64 bytes, the first count that does
    // not fit. One block fewer gives 2^64 - 512. The limit case must answer nothing, because the
    // wrapped product would be 0.
    EXPECT_EQ(allocated_bytes((1ull << 55) - 1), ((1ull << 55) - 1) * 512);
    EXPECT_EQ(allocated_bytes(1ull << 55), std::nullopt);
}

TEST(DistinctCandidatesTest, RepeatsDroppedAndTheLimitCountsEveryId) {
    // The first appearance of each id fixes its place, so the result is b, a, c and not sorted.
    const auto distinct = distinct_candidates({"b", "a", "b", "c", "a"});
    ASSERT_TRUE(distinct.has_value());
    EXPECT_EQ(*distinct, (std::vector<std::string>{"b", "a", "c"}));

    // The limit is applied to the list as given: 512 copies pass and shrink to one id, while 513
    // copies are refused although they too would shrink to one.
    const std::vector<std::string> repeated(512, "same");
    EXPECT_EQ(distinct_candidates(repeated)->size(), 1u);
    const std::vector<std::string> tooMany(513, "same");
    EXPECT_EQ(distinct_candidates(tooMany).error(), EngineError::ResourceLimit);
}

// The platform's answer for each name, recorded with the descriptor it was
// asked against.
class FakePrivateSizes {
public:
    // The transparent comparison lets the query look up a string_view without building a string. A
    // name that is absent and a name stored without a value give the same answer, no size.
    std::map<std::string, std::optional<std::uint64_t>, std::less<>> sizes;
    std::vector<std::pair<int, std::string>> asked;

    PrivateSizeQuery query() {
        // The returned query points back at this object, so the fake must outlive the pass that
        // holds it.
        return [this](int fd, std::string_view name) -> std::optional<std::uint64_t> {
            asked.emplace_back(fd, std::string(name));
            const auto found = sizes.find(name);
            return found == sizes.end() ? std::nullopt : found->second;
        };
    }
};

TEST(RefinementPassTest, FileWithTwoLinksBothCandidatesCountsOnce) {
    accounting::LinkTracker links;
    // The tracker is told of both names of inode 40 on device 3 before the pass runs. With two of
    // two links seen, the file has no name outside the scan and its bytes can count.
    links.observe(3, 40, 2);
    links.observe(3, 40, 2);
    FakePrivateSizes fake;
    fake.sizes = {{"first", 3072}, {"second", 3072}, {"plain", 512}};

    RefinementPass pass(links, fake.query());
    // Eight blocks are 4096 allocated bytes, of which 3072 are private, leaving 1024 shared. The
    // second name repeats the same file and adds nothing to either sum.
    pass.resolved(ResolvedCandidate{5, "first", 8, 3, 40, 2});
    pass.resolved(ResolvedCandidate{6, "second", 8, 3, 40, 2});
    pass.resolved(ResolvedCandidate{6, "plain", 1, 3, 41, 1});
    const ReclaimRefinement result = std::move(pass).finish("s");

    // The plain file's single block is fully private and adds 512, for 3584 reclaimable bytes. The
    // examined count is 3 because it counts candidates, not files.
    EXPECT_EQ(result, (ReclaimRefinement{"s", 3072 + 512, 1024, ReclaimConfidence::LowerBound, 3, 0}));
    // The size is asked for under each name, in the order resolved and against that candidate's
    // own descriptor, even for the second link that adds no bytes.
    EXPECT_EQ(fake.asked, (std::vector<std::pair<int, std::string>>{{5, "first"}, {6, "second"}, {6, "plain"}}));
}

// A candidate that cannot be found again is left out of the figures, but
// the resolved ones still count.
TEST(RefinementPassTest, AnUnresolvedCandidateLeavesTheOthersMeasured) {
    // The tracker can stay empty because the candidate has a single link, so no other name has to
    // be accounted for.
    accounting::LinkTracker links;
    FakePrivateSizes fake;
    fake.sizes = {{"a", 512}};
    RefinementPass pass(links, fake.query());
    pass.resolved(ResolvedCandidate{3, "a", 1, 1, 1, 1});
    pass.unresolved();
    // The unresolved candidate raises both the examined and the unresolved count, but the
    // confidence stays at the lower bound.
    EXPECT_EQ(std::move(pass).finish("s"), (ReclaimRefinement{"s", 512, 0, ReclaimConfidence::LowerBound, 2, 1}));
}

TEST(RefinementPassTest, NothingResolvedOrAnUnmeasurableCandidateLeavesNoFigures) {
    accounting::LinkTracker links;
    FakePrivateSizes fake;
    fake.sizes = {{"a", 512}};
    struct Case {
        std::string what;
        std::vector<ResolvedCandidate> resolved;
        std::uint64_t unresolved;
    };
    // Having nothing resolved gives no figures, unlike a bare refiner without observations, which
    // answers zero. One resolved candidate without a private size also discards the 512 bytes
    // measured for "a". In the last case 2^55 blocks overflow although the private size is known.
    const Case cases[] = {
        {"nothing resolved", {}, 2},
        {"no private size", {{3, "a", 1, 1, 1, 1}, {3, "unmeasured", 1, 1, 2, 1}}, 0},
        {"a block count beyond 64-bit bytes", {{3, "a", 1ull << 55, 1, 1, 1}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefinementPass pass(links, fake.query());
        for (const auto& candidate : c.resolved) pass.resolved(candidate);
        for (std::uint64_t i = 0; i < c.unresolved; ++i) pass.unresolved();
        const ReclaimRefinement result = std::move(pass).finish("s");
        EXPECT_FALSE(result.reclaimableBytes.has_value());
        EXPECT_FALSE(result.sharedBytes.has_value());
        EXPECT_EQ(result.confidence, ReclaimConfidence::Unknown);
        // The counts survive when the figures do not, so a caller can still tell how many
        // candidates were looked at and how many were not found.
        EXPECT_EQ(result.examinedItems, c.resolved.size() + c.unresolved);
        EXPECT_EQ(result.unresolvedItems, c.unresolved);
    }
}

TEST(RefinementPassTest, WithoutAQueryNothingIsMeasured) {
    accounting::LinkTracker links;
    // An empty query offers nothing to call. The candidate then counts as unmeasured, which makes
    // the result unknown and not zero.
    RefinementPass pass(links, PrivateSizeQuery{});
    pass.resolved(ResolvedCandidate{3, "a", 1, 1, 1, 1});
    EXPECT_EQ(std::move(pass).finish("s").confidence, ReclaimConfidence::Unknown);
}

}  // namespace
}  // namespace mvengine
