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

}  // namespace
}  // namespace mvengine::accounting
