// The charged vector's accounting, and the probes of the rules' scoped view
// over a pinned temporary home.
#include "rules/scoped_contract.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "rules/dev_rules.h"
#include "scan/derived_walk_test_support.h"

namespace mvengine::rules::scoped_contract {
namespace {

using derived_scope::Counter;
using derived_scope::PinnedScopeRef;
using derived_scope::ScopeBudget;
using derived_scope::testing::exclusion_for;
using derived_scope::testing::found;
using derived_scope::testing::pinned_or_throw;
using derived_scope::testing::TempDir;

// Three 64-bit fields make a slot of 24 bytes, so 8 slots charge 192 bytes and 16 slots charge
// 384. The tests compute with sizeof instead of these numbers.
struct Element {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::uint64_t c = 0;
};

// Reads the live counter, so a test sees a charge as soon as a growth has made it and a return as
// soon as a lease has gone.
std::uint64_t retained(const derived_scope::BudgetRef& budget) { return budget->value(Counter::RetainedBytes); }

TEST(ChargedVec, TheNinthPushChargesSixteenSlotsAndReleasesTheEarlierEight) {
    auto budget = ScopeBudget::create();
    {
        // The list lives in an inner block so that its destructor runs before the last check,
        // which expects the counter back at 0.
        ChargedVec<Element> list(budget);
        EXPECT_EQ(retained(budget), 0u) << "nothing is charged before the first growth";
        for (std::uint64_t i = 0; i < 8; ++i) ASSERT_TRUE(list.push({i, 0, 0}));
        EXPECT_EQ(list.capacity(), 8u);
        EXPECT_EQ(retained(budget), 8 * sizeof(Element));
        ASSERT_TRUE(list.push({8, 0, 0}));
        EXPECT_EQ(list.capacity(), 16u);
        // Sixteen slots and not 24: the charge for the first eight has to be gone once the
        // elements have moved.
        EXPECT_EQ(retained(budget), 16 * sizeof(Element));
        EXPECT_EQ(list[8].a, 8u);
        EXPECT_EQ(list[0].a, 0u) << "elements move to the new storage";
    }
    EXPECT_EQ(retained(budget), 0u) << "dropping the list returns its lease";
}

TEST(ChargedVec, TheNewCapacityIsChargedBeforeTheOldChargeIsReturned) {
    // Room for 8 + 10 slots: swapping the charges would need only 8 more
    // slots, charging first needs 16.
    const std::uint64_t slot = sizeof(Element);
    auto budget = ScopeBudget::create();
    // Leaves exactly 18 slots, or 432 bytes, below the limit. The first growth takes 8 of them, so
    // 10 are free when the ninth push asks for 16.
    auto filler = budget->reserve_retained_bytes(derived_scope::maxRetainedBytes - 18 * slot);
    ASSERT_TRUE(filler);
    ChargedVec<Element> list(budget);
    for (std::uint64_t i = 0; i < 8; ++i) ASSERT_TRUE(list.push({i, 0, 0}));
    // Covers the filler and the list's 8 slots. The refused push must leave this figure, the size
    // and the capacity as they were, so that the caller still holds a usable list.
    const std::uint64_t before = retained(budget);

    const auto refused = list.push({8, 0, 0});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), EngineError::ResourceLimit);
    EXPECT_EQ(list.size(), 8u);
    EXPECT_EQ(list.capacity(), 8u);
    EXPECT_EQ(list.charged(), 8 * slot) << "the lease is unchanged";
    EXPECT_EQ(retained(budget), before);

    // The 10 free slots plus these 6 are exactly the 16 that the growth charges up front. The same
    // push now succeeds, and the lease ends at 16 slots because the older 8 are returned
    // afterwards.
    filler->give_back(6 * slot);
    EXPECT_TRUE(list.push({8, 0, 0}));
    EXPECT_EQ(list.charged(), 16 * slot);
}

TEST(ChargedVec, ReserveGrowsToExactlyTheAskedCapacityAndSortsInPlace) {
    auto budget = ScopeBudget::create();
    ChargedVec<std::size_t> positions(budget);
    ASSERT_TRUE(positions.reserve(30));
    EXPECT_EQ(positions.capacity(), 30u);
    EXPECT_EQ(retained(budget), 30 * sizeof(std::size_t));
    // As 7 and 30 share no factor, this pushes each value from 0 to 29 once, in the mixed order 0,
    // 7, 14, 21, 28, 5 and so on, which gives the sort real work.
    for (std::size_t i = 0; i < 30; ++i) ASSERT_TRUE(positions.push((i * 7) % 30));
    EXPECT_EQ(retained(budget), 30 * sizeof(std::size_t)) << "sorting and pushing within capacity charge nothing";
    // The key is the remainder by 3, then the value. The ten multiples of 3 (0, 3, ... 27) fill
    // positions 0 to 9, and position 10 holds 1, the first value with remainder 1.
    positions.sort_by_key([](std::size_t value) { return std::pair<std::uint64_t, std::uint64_t>(value % 3, value); });
    EXPECT_EQ(positions[0], 0u);
    EXPECT_EQ(positions[1], 3u);
    EXPECT_EQ(positions[10], 1u);
    EXPECT_EQ(retained(budget), 30 * sizeof(std::size_t));
    // With 8-byte elements this asks for nearly 2^66 bytes, more than a 64-bit size can express.
    // The call has to answer with an error and not work from an overflowed product.
    const auto tooMany = positions.reserve(SIZE_MAX / 2);
    ASSERT_FALSE(tooMany);
    EXPECT_EQ(tooMany.error(), EngineError::ResourceLimit);
}

// A home with a scope pinned over it, its protection and partition.
class ScopedRuleFsTest : public ::testing::Test {
protected:
    // Builds the chain that the probes need: scope, then protection and partition from that scope,
    // then the view from all three. Tests create their files first and call this last. It throws
    // on failure because an ASSERT in a helper would only return to the test, which would go on
    // with empty members.
    void pin(std::vector<scan_scope::Exclusion> exclusions = {}) {
        scope = pinned_or_throw({temp.path()}, budget, std::move(exclusions));
        auto made = ScopedProtection::create(scope, temp.path(), nullptr);
        if (!made) throw std::runtime_error("protection: " + std::string(caseName(made.error())));
        protection = *made;
        auto observed = RootObservationPartition::observe(scope, nullptr);
        if (!observed) throw std::runtime_error("partition");
        partition = std::move(*observed);
        // Built last and from the members, not from the local results, which end with this
        // function. As `fs` is also the last member declared, it is destroyed before the objects
        // it was made from.
        fs.emplace(*scope, *protection, partition, nullptr);
    }

    // Needs `pin` to have run, since `scope` is empty until then. The path is given relative to
    // the temporary folder and resolved through the pinned scope.
    ScopedEntry entry(const std::string& relative) { return found(scope->resolve(temp / relative, nullptr)); }

    // Sets the access time along with the modification time, and on a link sets the link's own
    // times.
    void set_time(const std::string& relative, std::int64_t seconds) {
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        if (::utimensat(AT_FDCWD, (temp / relative).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
            throw std::runtime_error("utimensat");
        }
    }

    TempDir temp;
    derived_scope::BudgetRef budget = ScopeBudget::create();
    PinnedScopeRef scope;
    std::shared_ptr<ScopedProtection> protection;
    RootObservationPartition partition;
    std::optional<ScopedRuleFs> fs;
};

TEST_F(ScopedRuleFsTest, AChildThatWouldLiftRetainedBytesPastTheLimitIsRefusedAndLeavesTheCounter) {
    temp.folder("project");
    pin();
    // Reserved after `pin`, so that whatever pinning has charged is part of the sum and exactly 10
    // bytes stay free, too few for the child asked for below.
    auto filler = budget->reserve_retained_bytes(derived_scope::maxRetainedBytes - retained(budget) - 10);
    ASSERT_TRUE(filler);
    const std::uint64_t before = retained(budget);
    const std::string directory = temp / "project";
    const auto refused = fs->child(directory, "Cargo.toml");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), EngineError::ResourceLimit);
    EXPECT_EQ(retained(budget), before);
}

TEST_F(ScopedRuleFsTest, ActivityIsBoundedByEntriesAndDistrustsFutureTimes) {
    temp.folder("full");
    temp.folder("over");
    for (int i = 0; i < 2000; ++i) {
        temp.file("full/f" + std::to_string(i));
        temp.file("over/f" + std::to_string(i));
        // The times run from 1'000'000 to 1'001'999, so the newest one belongs to the last file
        // and is found only if the whole folder is looked at.
        set_time("full/f" + std::to_string(i), 1'000'000 + i);
    }
    temp.file("over/extra");
    temp.folder("future");
    temp.file("future/later");
    // Later than the `now` of 1'900'000'000 used below, so this time can't be believed.
    set_time("future/later", 2'000'000'000);
    // Has to come after the files are created, because creating an entry updates its folder's
    // modification time. At 900'000 the folder is older than its files and can't decide the
    // answer.
    set_time("full", 900'000);
    pin();
    const Timestamp now{1'900'000'000, 0};

    // Exactly 2000 entries still fit a bound of 2000. The folder "over" has 2001, and there the
    // answer is Unknown and not the newest time seen so far.
    const ScopedLastUse full = fs->activity(entry("full"), 1, std::nullopt, 2000, now);
    EXPECT_EQ(full, ScopedLastUse::known({1'001'999, 0}));
    EXPECT_EQ(fs->activity(entry("over"), 1, std::nullopt, 2000, now).value, ScopedLastUse::Value::Unknown);
    EXPECT_EQ(fs->activity(entry("future"), 1, std::nullopt, std::nullopt, now).value,
              ScopedLastUse::Value::Unknown);
    // Leaving the future file out makes the folder's own time count.
    EXPECT_EQ(fs->activity(entry("future"), 1, std::string_view(temp / "future/later"), std::nullopt, now).value,
              ScopedLastUse::Value::Known);
    // A path that isn't there gives no value at all, which keeps it apart from an entry whose last
    // use is Unknown.
    EXPECT_FALSE(fs->optional_activity(temp.path(), "missing", 0, std::nullopt, now).has_value());
}

TEST_F(ScopedRuleFsTest, MarkersAnswerByTypeExclusionAndPresence) {
    temp.folder("gradle");
    temp.folder("gradle/build.gradle");
    temp.folder("cargo");
    temp.file("cargo/Cargo.toml", "[package]");
    temp.folder("hidden");
    temp.file("hidden/Cargo.toml", "[package]");
    // The exclusion names the marker file itself and not its folder. The probe must then say
    // excluded, although a matching regular file is there.
    pin({exclusion_for(temp / "hidden/Cargo.toml")});

    EXPECT_EQ(fs->regular_marker(temp / "gradle", "build.gradle"), ScopedMatch::not_matched())
        << "a marker that is a folder";
    EXPECT_EQ(fs->regular_marker(temp / "gradle", "build.gradle.kts"), ScopedMatch::not_matched());
    EXPECT_EQ(fs->regular_marker(temp / "cargo", "Cargo.toml"), ScopedMatch::matched());
    EXPECT_EQ(fs->regular_marker(temp / "hidden", "Cargo.toml"), ScopedMatch::excluded());
    // A parent step isn't a plain child name, so the answer is ineligible and not the not_matched
    // of an absent marker.
    EXPECT_EQ(fs->regular_marker(temp / "cargo", ".."), ScopedMatch::ineligible(0));
}

// The tag has to begin with all 43 bytes: text after them is allowed, while a file cut to 42 bytes
// or one with other digits doesn't match. A folder without a tag is an ordinary not_matched and
// not a failure.
TEST_F(ScopedRuleFsTest, TheCargoTagMatchesOnlyTheWholeSignature) {
    const std::string signature(dev_rules::cacheDirectorySignature);
    ASSERT_EQ(signature.size(), 43u);
    temp.folder("whole");
    temp.file("whole/CACHEDIR.TAG", signature + "\n# a cache\n");
    temp.folder("exact");
    temp.file("exact/CACHEDIR.TAG", signature);
    temp.folder("prefix");
    temp.file("prefix/CACHEDIR.TAG", signature.substr(0, 42));
    temp.folder("other");
    temp.file("other/CACHEDIR.TAG", "Signature: 0000000000000000000000000000000");
    temp.folder("none");
    pin();

    EXPECT_EQ(fs->cargo_tag(temp / "whole", signature), ScopedMatch::matched());
    EXPECT_EQ(fs->cargo_tag(temp / "exact", signature), ScopedMatch::matched());
    EXPECT_EQ(fs->cargo_tag(temp / "prefix", signature), ScopedMatch::not_matched());
    EXPECT_EQ(fs->cargo_tag(temp / "other", signature), ScopedMatch::not_matched());
    EXPECT_EQ(fs->cargo_tag(temp / "none", signature), ScopedMatch::not_matched());
    // Here the question is at fault and not the file: a signature of 65 bytes gives InvalidQuery,
    // even though the folder holds a good tag.
    EXPECT_EQ(fs->cargo_tag(temp / "whole", std::string(65, 'x')), ScopedMatch::failure(EngineError::InvalidQuery));
}

TEST_F(ScopedRuleFsTest, ADirectoryChainThroughALinkedFolderDoesNotMatch) {
    temp.folder("real");
    temp.folder("real/inner");
    temp.folder("plain");
    temp.folder("plain/inner");
    temp.link("real", "linked");
    pin();
    EXPECT_EQ(fs->directory_chain(temp / "plain/inner"), ScopedMatch::matched());
    // The path does lead to an existing folder, real/inner, but one of its components is a link,
    // and that alone breaks the chain.
    EXPECT_EQ(fs->directory_chain(temp / "linked/inner"), ScopedMatch::not_matched());
    EXPECT_EQ(fs->directory_chain("/elsewhere/inner"), ScopedMatch::not_matched()) << "not below the home";
}

TEST_F(ScopedRuleFsTest, TheSuffixWalkFindsANameAndIsUndecidedPastItsBounds) {
    temp.folder("brew");
    temp.folder("brew/downloads");
    temp.file("brew/downloads/pkg.tar.incomplete");
    temp.folder("clean");
    temp.folder("clean/a");
    temp.file("clean/a/pkg.tar");
    temp.folder("deep");
    temp.folder("deep/a");
    temp.folder("deep/a/b");
    pin();
    EXPECT_EQ(fs->name_suffix_present(entry("brew"), ".incomplete", 8, 200'000).value, SuffixProbe::Value::Present);
    EXPECT_EQ(fs->name_suffix_present(entry("clean"), ".incomplete", 8, 200'000).value, SuffixProbe::Value::Absent);
    // The folder holds two entries, "a" and "a/pkg.tar", so a bound of one entry stops the walk
    // early. Absent may be said only after a complete walk.
    EXPECT_EQ(fs->name_suffix_present(entry("clean"), ".incomplete", 8, 1).value, SuffixProbe::Value::Undecided);
    // "deep/a/b" lies two levels down and the depth bound is 1, so part of the tree stays unseen
    // although the entry bound is far away.
    EXPECT_EQ(fs->name_suffix_present(entry("deep"), ".incomplete", 1, 200'000).value,
              SuffixProbe::Value::Undecided);
}

}  // namespace
}  // namespace mvengine::rules::scoped_contract
