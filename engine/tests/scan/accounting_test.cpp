// Tests of the hard-link tracker: which multiply linked files had every link
// met by the scan.
#include "scan/accounting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mvengine::accounting {
namespace {

struct Observation {
    std::uint64_t device, inode, links;
};

TEST(LinkTrackerTest, FullyLinkedOnlyWhenEveryLinkWasMetWithTheSameCount) {
    struct Case {
        std::string what;
        std::vector<Observation> walk;
        Observation asked;
        bool fullyLinked;
    };
    const Case cases[] = {
        {"a single link needs nothing", {}, {1, 1, 1}, true},
        {"a link count of 0 is below 2", {}, {1, 1, 0}, true},
        {"never met", {}, {1, 1, 2}, false},
        {"both links met", {{1, 1, 2}, {1, 1, 2}}, {1, 1, 2}, true},
        {"one link outside the scan", {{1, 1, 2}}, {1, 1, 2}, false},
        {"a link was added since", {{1, 1, 2}, {1, 1, 2}}, {1, 1, 3}, false},
        {"a link was removed since", {{1, 1, 3}, {1, 1, 3}}, {1, 1, 2}, false},
        {"the first count stays", {{1, 1, 2}, {1, 1, 3}}, {1, 1, 2}, true},
        {"another device is another file", {{1, 1, 2}, {2, 1, 2}}, {1, 1, 2}, false},
        {"more links met than counted", {{1, 1, 2}, {1, 1, 2}, {1, 1, 2}}, {1, 1, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkTracker tracker;
        for (const Observation& o : c.walk) tracker.observe(o.device, o.inode, o.links);
        EXPECT_EQ(tracker.fully_linked(c.asked.device, c.asked.inode, c.asked.links), c.fullyLinked);
    }
}

TEST(LinkTrackerTest, SingleLinkFilesAreNotRemembered) {
    LinkTracker tracker;
    for (std::uint64_t inode = 0; inode < 100; ++inode) tracker.observe(1, inode, 1);
    tracker.observe(1, 500, 2);
    EXPECT_EQ(tracker.tracked_files(), 1u);
}

// The identity set of the walk: every identity is new exactly once, across
// the table's growth, and the one identity that marks free slots is kept too.
TEST(IdentitySetTest, EachIdentityIsNewExactlyOnce) {
    IdentitySet set;
    const FileIdentity unusual{~std::uint64_t{0}, ~std::uint64_t{0}};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const bool first = round == 0;
        for (std::uint64_t inode = 0; inode < 5'000; ++inode) {
            ASSERT_EQ(set.insert({7, inode}), first);
            ASSERT_EQ(set.insert({8, inode}), first);
        }
        EXPECT_EQ(set.insert({0, 0}), first);
        EXPECT_EQ(set.insert(unusual), first);
    }
    EXPECT_EQ(set.size(), 10'002u);
    set.release();
    EXPECT_EQ(set.size(), 0u);
    EXPECT_TRUE(set.insert(unusual));
    EXPECT_TRUE(set.insert({7, 1}));
}

// A scan of a million folders puts a million identities in the set: it
// must never hold its old and new arrays at once for the whole set while it
// grows (a doubling table peaked at one and a half times its final size),
// and it keeps an inode in about 8 bytes at three quarters load at most.
TEST(IdentitySetTest, GrowingHoldsOneSegmentTwiceAtMost) {
    IdentitySet set;
    constexpr std::uint64_t count = 400'000;
    for (std::uint64_t inode = 1; inode <= count; ++inode) ASSERT_TRUE(set.insert({42, inode}));
    EXPECT_FALSE(set.insert({42, count / 2}));
    EXPECT_EQ(set.size(), count);
    EXPECT_GE(set.held_bytes(), count * 8 * 4 / 3);
    EXPECT_LE(set.held_bytes(), count * 8 * 3);
    EXPECT_LE(set.peak_bytes(), set.held_bytes() + set.held_bytes() / 32);
    set.release();
    EXPECT_EQ(set.held_bytes(), 0u);
}

}  // namespace
}  // namespace mvengine::accounting
