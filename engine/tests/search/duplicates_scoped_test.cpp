// The scoped duplicate search inside a pinned scope and its publication:
// groups and their contributors, inodes with names outside the scope,
// files that change or cannot be read, the budget, clone ids that differ
// between the passes, a stop through the check, and a contributor that
// turned protected before publication.
#include "search/duplicates_scoped.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "platform/fault_injection.h"
#include "scan/derived_scope_test_support.h"
#include "search/duplicates_bridge.h"

namespace mvengine::duplicates {
namespace {

using derived_scope::Counter;
using derived_scope::ScopeBudget;
using derived_scope::testing::counters_of;
using derived_scope::testing::open_descriptor_count;
using derived_scope::testing::pinned_or_throw;
using derived_scope::testing::TempDir;

// Equal size and seed give equal bytes, and different seeds differ from the first byte on. With
// seed 'a', index 1 gives 'd' and index 20 gives 60 % 59 = 1, hence 'b'.
std::string scoped_pattern(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        bytes[index] = static_cast<char>(seed + static_cast<char>((index * 3) % 59));
    }
    return bytes;
}

class OnFirstRead final : public Observer {
public:
    // The action must not be empty: it is called without a check, and calling an empty
    // std::function throws.
    explicit OnFirstRead(std::function<void()> action) : action_(std::move(action)) {}
    void chunk_read(std::uint64_t) override {
        // Setting the flag and testing it are one atomic step, so the action runs once even when
        // several workers report reads at the same time.
        if (!done_.exchange(true)) action_();
    }
    void dir_visited() override {}

private:
    std::function<void()> action_;
    std::atomic<bool> done_{false};
};

// A clone id that changes with every read of it, as for a file cloned
// between the passes.
class ShiftingCloneIds final : public CloneIds {
public:
    std::optional<std::uint64_t> clone_id(const std::string&) const override { return std::nullopt; }
    // Answers 1, 2, 3 and so on, so two reads of the same file can't agree. Lookups by path report
    // no id at all.
    std::optional<std::uint64_t> clone_id_for_file(int) const override { return ++next_; }

private:
    // Mutable because the lookup is const, and atomic because lookups may come from more than one
    // worker.
    mutable std::atomic<std::uint64_t> next_{0};
};

class ScopedSearchTest : public ::testing::Test {
public:
    // The members are public because the case tables below reach them through a ScopedSearchTest
    // reference, which protected access would not allow from inside a test body.
    TempDir temp;
    std::string root;
    std::string home;
    // Shared by the scopes a test pins, so its counters show what is still held after a search and
    // its report are gone.
    derived_scope::BudgetRef budget = ScopeBudget::create();
    Config config;
    NoCloneIds noClones;
    NoObserver quiet;

    ScopedSearchTest() {
        temp.folder("home");
        temp.folder("data");
        root = temp / "data";
        home = temp / "home";
        // With one worker the files are read one after another, which keeps the moment of the
        // first read and what follows it from depending on thread timing.
        config.workers = 1;
    }

    void write(const std::string& name, const std::string& contents) { temp.file("data/" + name, contents); }

    // Pins the root, builds the publication on that scope and hands it over to the search. On
    // success the publication comes back inside the report and goes on holding its resources until
    // the report is destroyed. An empty check means that nothing can stop the search.
    EngineResult<ScopedReport> search(Observer& observer, const CloneIds& clones,
                                      derived_scope::Check check = nullptr) {
        auto scope = pinned_or_throw({root}, budget);
        auto publication = ScopePublication::create(scope, home, std::move(check));
        if (!publication) return std::unexpected(publication.error());
        return find_with_publication(std::move(*publication), config, clones, observer);
    }
    EngineResult<ScopedReport> search() { return search(quiet, noClones); }
};

TEST_F(ScopedSearchTest, TwinsAreGroupedWithTheirContributorsAndEveryGroupIsKept) {
    write("a", scoped_pattern(5000, 'a'));
    write("b", scoped_pattern(5000, 'a'));
    write("c", scoped_pattern(40'000, 'c'));
    write("d", scoped_pattern(40'000, 'c'));
    // Equal in size to c and d but different in content, so it is read in the first pass and then
    // drops out.
    write("e", scoped_pattern(40'000, 'e'));
    auto scope = pinned_or_throw({root}, budget);
    auto publication = ScopePublication::create(scope, home, nullptr);
    ASSERT_TRUE(publication.has_value());
    auto report = duplicates_bridge::find_all_with_publication_provisional(std::move(*publication), 1, noClones);
    ASSERT_TRUE(report.has_value()) << caseName(report.error());
    ASSERT_EQ(report->report.groups.size(), 2u) << "no group limit applies here";
    // The pair of 40,000 bytes comes before the pair of 5,000, although a and b sort first by
    // name.
    EXPECT_EQ(report->report.groups[0].copies[0].names[0], root + "/c");
    EXPECT_EQ(report->report.groups[1].copies[0].names[0], root + "/a");
    // A group id is the first 16 bytes of the BLAKE3 digest of the whole contents, written in hex.
    EXPECT_EQ(report->report.groups[1].id,
              hex(std::span(blake3_hash::digest(scoped_pattern(5000, 'a')).data(), 16)));
    // Small twins end with their first pass; the large twins are then read
    // in full (no sample pass), their differing neighbour is not.
    EXPECT_EQ(report->report.bytes_read, 2 * 5000u + 3 * 8192u + 2 * 40'000u);
    EXPECT_EQ(report->report.examined, 5u);
    EXPECT_TRUE(report->report.complete);
    // The contributors are a, b, c and d; e belongs to no group and is not counted.
    EXPECT_EQ(report->publication.contributor_count(), 4u);
    EXPECT_TRUE(report->publication.validate_publication().has_value());
}

TEST_F(ScopedSearchTest, AnInodeLinkedFromOutsideTheRootsIsNoCandidate) {
    temp.folder("elsewhere");
    write("a", scoped_pattern(6000, 'o'));
    write("b", scoped_pattern(6000, 'o'));
    // The inode of b now has two links, of which the scope contains one. That rules b out, leaves
    // a without a twin, and makes the report incomplete instead of failing the search.
    ASSERT_EQ(::link((root + "/b").c_str(), (temp / "elsewhere/b").c_str()), 0);
    const auto report = search();
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(report->report.groups.empty());
    EXPECT_FALSE(report->report.complete);
}

TEST_F(ScopedSearchTest, FailuresEndTheSearchWithTheirError) {
    struct Case {
        const char* name;
        std::function<EngineResult<ScopedReport>(ScopedSearchTest&)> run;
        EngineError expected;
    };
    const std::vector<Case> cases = {
        {"a file shrinks before its read",
         [](ScopedSearchTest& t) {
             // The file b drops from 20,000 to 100 bytes while the search is running, so the size
             // found by the walk no longer holds.
             OnFirstRead shrink([&] { ASSERT_EQ(::truncate((t.root + "/b").c_str(), 100), 0); });
             return t.search(shrink, t.noClones);
         },
         EngineError::StaleScan},
        {"a read fails",
         [](ScopedSearchTest& t) {
             // The injector lasts until the lambda returns, so the failing reads affect this
             // search and not the cases after it.
             platform::FaultRules rules;
             rules.fail(platform::SystemCall::Read, EIO);
             platform::ScopedFaultInjector installed(rules);
             return t.search();
         },
         EngineError::RootUnavailable},
        {"clone ids differ between the passes",
         [](ScopedSearchTest& t) {
             ShiftingCloneIds shifting;
             return t.search(t.quiet, shifting);
         },
         EngineError::StaleScan},
        {"a stop through the check",
         [](ScopedSearchTest& t) {
             // Shared between the observer, which sets the flag at the first read, and the check,
             // which then reports the stop to the search.
             auto stopped = std::make_shared<bool>(false);
             OnFirstRead stop([stopped] { *stopped = true; });
             return t.search(stop, t.noClones, derived_scope::testing::cancellable(stopped));
         },
         EngineError::Cancelled},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Each case starts from two fresh twins, as an earlier one may have truncated b. Nothing
        // exists to unlink in the first round, so that result is ignored.
        for (const char* name : {"a", "b"}) {
            ::unlink((root + "/" + name).c_str());
            write(name, scoped_pattern(20'000, 'f'));
        }
        const auto report = each.run(*this);
        ASSERT_FALSE(report.has_value());
        EXPECT_EQ(report.error(), each.expected);
    }
}

TEST_F(ScopedSearchTest, ASmallBudgetIsAResourceLimitAndEverythingIsGivenBack) {
    for (int index = 0; index < 4; ++index) write("f" + std::to_string(index), scoped_pattern(300'000, 'r'));
    // Taken before anything is pinned, as the baseline for the comparison after the block.
    const std::size_t descriptors = open_descriptor_count();
    ASSERT_EQ(counters_of(*budget), (derived_scope::testing::Counters{0, 0, 0, 0, 0}));
    {
        auto scope = pinned_or_throw({root}, budget);
        auto publication = ScopePublication::create(scope, home, nullptr);
        ASSERT_TRUE(publication.has_value());
        // Reserves everything up to the limit except 3,000 bytes, so the search begins normally
        // and runs out while it works on the four files. The reservation must stay alive during
        // the search, or the room would be free again.
        auto squeeze = budget->reserve_retained_bytes(derived_scope::maxRetainedBytes -
                                                      budget->value(Counter::RetainedBytes) - 3000);
        ASSERT_TRUE(squeeze.has_value());
        const auto report = find_with_publication(std::move(*publication), config, noClones, quiet);
        ASSERT_FALSE(report.has_value());
        EXPECT_EQ(report.error(), EngineError::ResourceLimit);
    }
    // By now the block has released the scope, the reservation and the publication, so the
    // counters must be back at zero even though the search failed.
    EXPECT_EQ(counters_of(*budget), (derived_scope::testing::Counters{0, 0, 0, 0, 0}));
    EXPECT_EQ(open_descriptor_count(), descriptors);
}

// Every entry walked, hashed or accepted is judged and opened on its way
// from the pinned root; that way must not be opened again for each file.
TEST_F(ScopedSearchTest, TheFoldersOnTheWayAreNotReopenedForEveryFile) {
    constexpr int files = 100;
    temp.folder("data/d1");
    temp.folder("data/d1/d2");
    temp.folder("data/d1/d2/d3");
    temp.folder("data/d1/d2/d3/d4");
    for (int index = 0; index < files; ++index) {
        // Two neighbouring files share a seed, 0 and 1 the first, 2 and 3 the next, so 100 files
        // form 50 pairs.
        write("d1/d2/d3/d4/f" + std::to_string(index),
              scoped_pattern(5000, static_cast<char>('a' + index / 2)));
    }
    auto scope = pinned_or_throw({root}, budget);
    auto publication = ScopePublication::create(scope, home, nullptr);
    ASSERT_TRUE(publication.has_value());
    // No fault is set: the rules serve here to count the system calls.
    platform::FaultRules rules;
    EngineResult<ScopedReport> report = std::unexpected(EngineError::InvalidQuery);
    {
        // Installed after the scope is pinned and removed before the checks, so the count covers
        // the search alone.
        const platform::ScopedFaultInjector installed(rules);
        report = find_with_publication(std::move(*publication), config, noClones, quiet);
    }
    ASSERT_TRUE(report.has_value()) << caseName(report.error());
    EXPECT_EQ(report->report.groups.size(), static_cast<std::size_t>(files / 2));
    // Each file is opened once for its hash; the folders, the home and its
    // checks cost a number of opens that does not grow with the files (some
    // 240 opens in all here). Opening the way from the root for every
    // judgement of a file costs five opens each, over fifty per file.
    EXPECT_LT(rules.calls(platform::SystemCall::Open), 5u * files);
}

TEST_F(ScopedSearchTest, EveryDescriptorIsGivenBackWhateverTheSearchAnswers) {
    struct Case {
        const char* name;
        std::function<EngineResult<ScopedReport>(ScopedSearchTest&)> run;
        // Empty for a case that must succeed.
        std::optional<EngineError> expected;
    };
    const std::vector<Case> cases = {
        {"a search that finishes", [](ScopedSearchTest& t) { return t.search(); }, std::nullopt},
        {"a search stopped while it hashes",
         [](ScopedSearchTest& t) {
             auto stopped = std::make_shared<bool>(false);
             OnFirstRead stop([stopped] { *stopped = true; });
             return t.search(stop, t.noClones, derived_scope::testing::cancellable(stopped));
         },
         EngineError::Cancelled},
        {"a search whose file changed under it",
         [](ScopedSearchTest& t) {
             OnFirstRead shrink([&] { ASSERT_EQ(::truncate((t.root + "/d1/d2/b").c_str(), 10), 0); });
             return t.search(shrink, t.noClones);
         },
         EngineError::StaleScan},
    };
    temp.folder("data/d1");
    temp.folder("data/d1/d2");
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // The three files have the same contents but lie in two folders, so a finished search
        // yields one group of three and has to go through both folders.
        for (const char* name : {"d1/d2/a", "d1/d2/b", "d1/c"}) {
            ::unlink((root + "/" + name).c_str());
            write(name, scoped_pattern(20'000, 'g'));
        }
        const std::size_t descriptors = open_descriptor_count();
        {
            // A successful report holds its publication, so it must be destroyed at the end of
            // this block before the counters and descriptors are compared.
            const auto report = each.run(*this);
            if (each.expected) {
                ASSERT_FALSE(report.has_value());
                EXPECT_EQ(report.error(), *each.expected);
            } else {
                ASSERT_TRUE(report.has_value()) << caseName(report.error());
                EXPECT_EQ(report->report.groups.size(), 1u);
            }
        }
        EXPECT_EQ(counters_of(*budget), (derived_scope::testing::Counters{0, 0, 0, 0, 0}));
        EXPECT_EQ(open_descriptor_count(), descriptors);
    }
}

TEST_F(ScopedSearchTest, AContributorTurnedProtectedFailsThePublication) {
    write("a", scoped_pattern(5000, 'p'));
    write("b", scoped_pattern(5000, 'p'));
    auto report = search();
    ASSERT_TRUE(report.has_value());
    ASSERT_EQ(report->report.groups.size(), 1u);
    // Shows that the publication is valid before the flag appears, so the later failure can be put
    // down to the flag alone.
    ASSERT_TRUE(report->publication.validate_publication().has_value());
    platform::FaultRules rules;
    // The flag is reported for b by the injected rules; the file on disk is not touched.
    rules.add_flags("b", platform::flagSystemImmutable);
    platform::ScopedFaultInjector installed(rules);
    EXPECT_EQ(report->publication.validate_publication().error(), EngineError::StaleScan);
}

TEST_F(ScopedSearchTest, OutputIsChargedInWholeUnits) {
    auto scope = pinned_or_throw({root}, budget);
    // The baseline includes the pinned scope, which outlives the inner block and so remains
    // charged at the end.
    const std::uint64_t pinned = budget->value(Counter::RetainedBytes);
    {
        auto publication = ScopePublication::create(scope, home, nullptr);
        ASSERT_TRUE(publication.has_value());
        const std::uint64_t before = budget->value(Counter::RetainedBytes);
        ASSERT_TRUE(publication->reserve_output_bytes(10).has_value());
        EXPECT_EQ(budget->value(Counter::RetainedBytes), before + outputUnit);
        // 10 and outputUnit - 10 fill the first unit exactly, so this costs nothing more. The
        // single byte requested next no longer fits and brings a second whole unit.
        ASSERT_TRUE(publication->reserve_output_bytes(outputUnit - 10).has_value());
        EXPECT_EQ(budget->value(Counter::RetainedBytes), before + outputUnit) << "the rest of the unit is used first";
        ASSERT_TRUE(publication->reserve_output_bytes(1).has_value());
        EXPECT_EQ(budget->value(Counter::RetainedBytes), before + 2 * outputUnit);
    }
    EXPECT_EQ(budget->value(Counter::RetainedBytes), pinned) << "the charges and the protection are given back";
}

}  // namespace
}  // namespace mvengine::duplicates
