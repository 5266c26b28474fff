// The resolution of offered items into section owners: priority, hard
// links, nesting in both directions, the skip-row cap, lossy display paths,
// saturation and the budget.
#include "rules/claims_scoped.h"

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <string>
#include <vector>

namespace mvengine::claims_scoped {
namespace {

using derived_scope::Counter;
using derived_scope::ScopeBudget;

// Items share device 7 unless told otherwise, so two with the same inode are hard links of one
// file, whatever their paths. The modification time is fixed at zero and cannot make identities
// differ.
Item file_item(std::string path, std::uint64_t inode, std::uint64_t bytes, std::uint64_t device = 7) {
    Item item;
    item.path = std::move(path);
    item.identity = {.device = device, .inode = inode, .modifiedSecs = 0, .modifiedNanos = 0};
    item.allocatedBytes = bytes;
    item.logicalSize = bytes;
    return item;
}

// Items kept at stable addresses, with the entries that offer them.
struct Offers {
    // The entries point into this container. Growing a deque at its end leaves existing elements
    // in place, whereas a vector could move them and leave the pointers dangling. A copied Offers
    // would still point at the items of the original.
    std::deque<Item> items;
    std::vector<std::pair<Section, const Item*>> entries;

    const Item& add(Section section, Item item) {
        items.push_back(std::move(item));
        entries.emplace_back(section, &items.back());
        return items.back();
    }

    // Throws on failure, so the tests that use it can read the result directly. A test that
    // expects a refusal has to call prepare_totals itself. The default budget is new for each
    // call.
    PreparedClaims resolve(const derived_scope::BudgetRef& budget = ScopeBudget::create()) const {
        auto prepared = prepare_totals(entries, budget, true, std::nullopt);
        if (!prepared) throw std::runtime_error("resolution failed: " + std::string(caseName(prepared.error())));
        return std::move(*prepared);
    }
};

SectionClaimTotal total(Section section, std::uint64_t bytes, std::uint64_t items) {
    return SectionClaimTotal{.section = section, .allocatedBytes = bytes, .items = items};
}

TEST(PrepareTotals, NoEntriesGiveFiveZeroTotalsInClaimOrder) {
    const PreparedClaims prepared = Offers{}.resolve();
    const ClaimsResult& result = prepared.result;
    ASSERT_EQ(result.totals.size(), 5u);
    // Sections without claims still have a total, in the order of allSections. That is why later
    // tests may index the totals directly: 0 is Caches and 3 is LargeOld.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(result.totals[i], total(allSections[i], 0, 0));
    EXPECT_EQ(result.overviewBytes, 0u);
    EXPECT_TRUE(result.skipped.empty());
    EXPECT_EQ(result.skippedOmitted, 0u);
    EXPECT_TRUE(result.complete);
}

// Each case: what the sections offer, and who must own what.
TEST(PrepareTotals, ResolvesConflictsByPriorityIdentityAndNesting) {
    // The owned totals must be listed in claim order, not in the order of the offers. A skip row
    // holds the path, the section that lost it and the section that owns what it collided with.
    struct Case {
        const char* name;
        std::function<void(Offers&)> offer;
        std::vector<SectionClaimTotal> owned;  // the non-zero totals
        std::vector<ClaimSkip> skipped;
    };
    // The linked identities are pairs of device and inode. They let a folder collide with an item
    // that lies elsewhere by path.
    const auto dir_item = [](std::string path, std::uint64_t inode, std::uint64_t bytes,
                             std::vector<std::pair<std::uint64_t, std::uint64_t>> linked = {}) {
        Item item = file_item(std::move(path), inode, bytes);
        item.linkedIdentities = std::move(linked);
        return item;
    };
    const std::vector<Case> cases = {
        {"one file offered by large-and-old and duplicates",
         [](Offers& o) {
             // Duplicates offers first and still loses, so the priority of the sections outranks
             // the order of the offers.
             o.add(Section::Duplicates, file_item("/h/big", 10, 100));
             o.add(Section::LargeOld, file_item("/h/big", 10, 100));
         },
         {total(Section::LargeOld, 100, 1)},
         {{"/h/big", Section::Duplicates, Section::LargeOld}}},
        {"two hard links in one section: the second is skipped",
         [](Offers& o) {
             // The paths differ but the inode is the same. Within one section the earlier offer
             // wins, and the 100 bytes count once.
             o.add(Section::LargeOld, file_item("/h/a", 10, 100));
             o.add(Section::LargeOld, file_item("/h/b", 10, 100));
         },
         {total(Section::LargeOld, 100, 1)},
         {{"/h/b", Section::LargeOld, Section::LargeOld}}},
        {"a large file inside a claimed cache folder",
         [&](Offers& o) {
             // The file comes first, but the section of the enclosing folder ranks higher. Only
             // the folder's 600 bytes count; adding the 500 would count the content twice.
             o.add(Section::LargeOld, file_item("/h/.cache/pip/wheel", 11, 500));
             o.add(Section::Caches, dir_item("/h/.cache/pip", 20, 600));
         },
         {total(Section::Caches, 600, 1)},
         {{"/h/.cache/pip/wheel", Section::LargeOld, Section::Caches}}},
        {"a leftover folder holding a developer file is skipped whole",
         [&](Offers& o) {
             // Here the inner item ranks higher. The folder is not reduced to 500 bytes but
             // refused as a whole, because claiming it would also take what DevFiles owns.
             o.add(Section::Leftovers, dir_item("/h/Library/Old", 30, 900));
             o.add(Section::DevFiles, dir_item("/h/Library/Old/target", 31, 400));
         },
         {total(Section::DevFiles, 400, 1)},
         {{"/h/Library/Old", Section::Leftovers, Section::DevFiles}}},
        {"a folder whose linked identity an earlier section owns",
         [&](Offers& o) {
             // Neither path lies below the other. The collision comes from the pair {7, 40} alone,
             // which is the default device and inode of "shared".
             o.add(Section::Caches, file_item("/h/x/shared", 40, 50));
             o.add(Section::Leftovers, dir_item("/h/elsewhere", 41, 700, {{7, 40}}));
         },
         {total(Section::Caches, 50, 1)},
         {{"/h/elsewhere", Section::Leftovers, Section::Caches}}},
        {"inside one section the outer item first claims, the inner is skipped",
         [&](Offers& o) {
             o.add(Section::Caches, dir_item("/h/c", 50, 300));
             o.add(Section::Caches, dir_item("/h/c/d", 51, 100));
         },
         {total(Section::Caches, 300, 1)},
         {{"/h/c/d", Section::Caches, Section::Caches}}},
        {"inside one section the inner item first claims, the outer is skipped",
         [&](Offers& o) {
             // The same two folders as in the case before, offered the other way round. Inside one
             // section the order decides, so the total is 100 instead of 300.
             o.add(Section::Caches, dir_item("/h/c/d", 51, 100));
             o.add(Section::Caches, dir_item("/h/c", 50, 300));
         },
         {total(Section::Caches, 100, 1)},
         {{"/h/c", Section::Caches, Section::Caches}}},
        {"a sibling spelled as a longer name is not nested",
         [&](Offers& o) {
             // In byte order "-" comes before "/", so "b-c" would sort between "b" and "b/c".
             // Neither that order nor a plain prefix test may make the sibling count as nested.
             o.add(Section::Caches, dir_item("/h/a/b", 60, 10));
             o.add(Section::LargeOld, file_item("/h/a/b-c", 61, 20));
             o.add(Section::LargeOld, file_item("/h/a/b/c", 62, 30));
         },
         {total(Section::Caches, 10, 1), total(Section::LargeOld, 20, 1)},
         {{"/h/a/b/c", Section::LargeOld, Section::Caches}}},
        {"a folder holding items of several sections goes to the highest",
         [&](Offers& o) {
             // The skip row names Caches although DevFiles was offered first: of several owners
             // inside the folder, the one with the highest priority is reported.
             o.add(Section::DevFiles, file_item("/h/p/z", 70, 1));
             o.add(Section::Caches, file_item("/h/p/y", 71, 2));
             o.add(Section::Duplicates, dir_item("/h/p", 72, 3));
         },
         {total(Section::Caches, 2, 1), total(Section::DevFiles, 1, 1)},
         {{"/h/p", Section::Duplicates, Section::Caches}}},
    };
    for (const Case& example : cases) {
        SCOPED_TRACE(example.name);
        Offers offers;
        example.offer(offers);
        const PreparedClaims prepared = offers.resolve();
        std::vector<SectionClaimTotal> owned;
        std::uint64_t sum = 0;
        for (const SectionClaimTotal& t : prepared.result.totals) {
            if (t.items > 0) owned.push_back(t);
            sum += t.allocatedBytes;
        }
        EXPECT_EQ(owned, example.owned);
        // The overview equals the sum of the totals as long as nothing saturates; the saturation
        // test covers the other case.
        EXPECT_EQ(prepared.result.overviewBytes, sum);
        EXPECT_EQ(prepared.result.skipped, example.skipped);
    }
}

TEST(PrepareTotals, KeepsAThousandSkipRowsAndCountsTheRest) {
    Offers offers;
    // Both loops use the same inodes, so "/h/d5" and "/h/l5" are one file. LargeOld wins all 1500,
    // and each duplicate yields a skip row: the first 1000 are kept in offer order and the other
    // 500 are only counted.
    for (std::uint64_t i = 0; i < 1500; ++i) offers.add(Section::Duplicates, file_item("/h/d" + std::to_string(i), i, 1));
    for (std::uint64_t i = 0; i < 1500; ++i) offers.add(Section::LargeOld, file_item("/h/l" + std::to_string(i), i, 1));
    const PreparedClaims prepared = offers.resolve();
    EXPECT_EQ(prepared.result.totals[3], total(Section::LargeOld, 1500, 1500));
    ASSERT_EQ(prepared.result.skipped.size(), 1000u);
    EXPECT_EQ(prepared.result.skippedOmitted, 500u);
    EXPECT_EQ(prepared.result.skipped.front().displayPath, "/h/d0");
    EXPECT_EQ(prepared.result.skipped.back().displayPath, "/h/d999");
}

TEST(PrepareTotals, ShowsInvalidUtf8AsReplacementCharacters) {
    Offers offers;
    offers.add(Section::Caches, file_item("/h/bad\xff", 1, 1));
    offers.add(Section::LargeOld, file_item("/h/bad\xff", 1, 1));
    const PreparedClaims prepared = offers.resolve();
    ASSERT_EQ(prepared.result.skipped.size(), 1u);
    // One invalid byte becomes the three bytes of U+FFFD. A displayed path can thus be three times
    // as long as the real one, which the reservation for skip rows allows for.
    EXPECT_EQ(prepared.result.skipped[0].displayPath, "/h/bad\xEF\xBF\xBD");
}

TEST(PrepareTotals, TotalsSaturate) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    Offers offers;
    // Adding 10 to the maximum less 5 would wrap round to 4. The total stops at the maximum
    // instead, while the item count stays exact. The overview saturates on its own when the 10
    // bytes of LargeOld are added.
    offers.add(Section::Caches, file_item("/h/a", 1, most - 5));
    offers.add(Section::Caches, file_item("/h/b", 2, 10));
    offers.add(Section::LargeOld, file_item("/h/c", 3, 10));
    const PreparedClaims prepared = offers.resolve();
    EXPECT_EQ(prepared.result.totals[0], total(Section::Caches, most, 2));
    EXPECT_EQ(prepared.result.totals[3], total(Section::LargeOld, 10, 1));
    EXPECT_EQ(prepared.result.overviewBytes, most);
}

TEST(PrepareTotals, HoldsTheSkipRowReservationAndReleasesEverythingOnFailure) {
    Offers offers;
    offers.add(Section::Caches, file_item("/h/abcd", 1, 1));
    offers.add(Section::LargeOld, file_item("/h/abcd", 1, 1));
    auto budget = ScopeBudget::create();
    {
        const PreparedClaims prepared = offers.resolve(budget);
        // Two rows of three times the longest path, 32 bytes each, and 120.
        EXPECT_EQ(budget->value(Counter::RetainedBytes), 2 * 3 * 7 + 2 * 32 + 120);
    }
    EXPECT_EQ(budget->value(Counter::RetainedBytes), 0u);

    // Leaves 300 bytes free. The 226 that are kept at the end would fit, so the refusal shows that
    // resolving needs more for a while than its result does.
    auto filler = budget->reserve_retained_bytes(derived_scope::maxRetainedBytes - 300);
    ASSERT_TRUE(filler);
    const auto refused = prepare_totals(offers.entries, budget, true, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), EngineError::ResourceLimit);
    // Only the filler remains, so the failed attempt gave back whatever it had reserved before it
    // hit the limit.
    EXPECT_EQ(budget->value(Counter::RetainedBytes), derived_scope::maxRetainedBytes - 300);
}

TEST(ComponentOrder, ComparesComponentByComponent) {
    EXPECT_LT(compare_components("/a/b", "/a/b/c"), 0);
    // The component "b" is a prefix of "b-c" and sorts first, so everything below "/a/b" comes
    // before the sibling. A plain byte comparison gives the opposite order.
    EXPECT_LT(compare_components("/a/b/c", "/a/b-c"), 0);
    EXPECT_EQ(compare_components("/a//b", "/a/b"), 0);
    // The outer path is the first argument. A path is not below itself, and "/" has no components,
    // so it lies above "/a".
    EXPECT_TRUE(strictly_below("/a/b", "/a/b/c"));
    EXPECT_FALSE(strictly_below("/a/b", "/a/b-c"));
    EXPECT_FALSE(strictly_below("/a/b", "/a/b"));
    EXPECT_TRUE(strictly_below("/", "/a"));
}

}  // namespace
}  // namespace mvengine::claims_scoped
