// The budget of a derived operation, its leases, the limits of capture and
// pinning, and the release of everything a scope held.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "scan/derived_scope_test_support.h"

namespace mvengine::derived_scope {
namespace {

using namespace testing;

// A tree deep enough to put a node `depth` levels below its root; answers
// the path of the deepest folder.
std::string deep_tree(const TempDir& temp, std::size_t depth) {
    std::string relative = "d";
    temp.folder(relative);
    // The first folder counts as level 1, so the loop adds depth minus one more: a depth of 3
    // gives "d/d/d". Every level is created after its parent.
    for (std::size_t level = 1; level < depth; ++level) {
        relative += "/d";
        temp.folder(relative);
    }
    return temp / relative;
}

// One limit tried on a fresh budget. No expected error means that the run must succeed. Runs use
// NotReady for a failed preparation, so that it is not mistaken for the ResourceLimit under test.
struct LimitCase {
    const char* name;
    std::function<EngineResult<void>(const BudgetRef&)> run;
    std::optional<EngineError> expected;
};

EngineResult<void> capture_counts(std::size_t roots, std::size_t exclusions) {
    // The entries are identical copies with a path that is not expected to exist, because the
    // number of entries is what is being tested.
    std::vector<scan_scope::RootGrant> grants(roots, scan_scope::RootGrant{"id", "/nowhere", {}});
    std::vector<scan_scope::Exclusion> excluded(exclusions, scan_scope::Exclusion("/nowhere/x", {}, true));
    auto captured = DerivedScope::capture(grants, excluded);
    if (!captured) return std::unexpected(captured.error());
    return {};
}

TEST(DerivedScopeBudget, LimitsHoldAtTheirEdges) {
    TempDir temp;
    temp.folder("root");
    const std::string root = temp / "root";
    const std::string deep = deep_tree(temp, 258);
    // Cutting the last "/d", two characters, gives 257 folders below the root instead of 258.
    // Without the folder itself that leaves 256 ancestors, against 257 for the full path.
    const std::string justDeepEnough = deep.substr(0, deep.size() - 2);

    // Re-validating a pinned root needs 2 descriptors at once; the pinned
    // root itself holds 1.
    const auto hold_fds_then_validate = [&](std::uint64_t held) {
        // The count is captured by value because the parameter is gone by the time the case runs.
        // The root is captured by reference and outlives the cases, which run in this same test.
        return [&, held](const BudgetRef& budget) -> EngineResult<void> {
            auto scope = pinned_or_throw({root}, budget);
            // The pinned root's descriptor is part of the held count, hence the minus one. For 510
            // this is 1 + 509, and the 2 of the validation reach 512 exactly; for 511 they would
            // need 513. The lease must stay alive until the validation returns.
            auto holding = budget->reserve_fds(held - 1);
            if (!holding) return std::unexpected(EngineError::NotReady);
            return scope->validate_roots_with_partition(nullptr, nullptr);
        };
    };
    const auto resolve_in_temp = [&](const std::string& path) {
        return [&, path](const BudgetRef& budget) -> EngineResult<void> {
            auto scope = pinned_or_throw({temp.path()}, budget);
            auto resolved = scope->resolve(path, nullptr);
            if (!resolved) return std::unexpected(resolved.error());
            // Resolving can succeed with an answer other than Found. Turning that into an error
            // keeps the case of 256 ancestors from passing without having reached the folder.
            if (!std::holds_alternative<resolution::Found>(*resolved)) return std::unexpected(EngineError::NotReady);
            return {};
        };
    };

    const std::vector<LimitCase> cases = {
        {"32 roots", [](const BudgetRef&) { return capture_counts(32, 0); }, std::nullopt},
        {"33 roots", [](const BudgetRef&) { return capture_counts(33, 0); }, EngineError::ResourceLimit},
        {"128 exclusions", [](const BudgetRef&) { return capture_counts(1, 128); }, std::nullopt},
        {"129 exclusions", [](const BudgetRef&) { return capture_counts(1, 129); }, EngineError::ResourceLimit},
        {"510 descriptors held, 2 more admitted", hold_fds_then_validate(510), std::nullopt},
        {"511 descriptors held, 2 more refused", hold_fds_then_validate(511), EngineError::ResourceLimit},
        {"512 descriptors", [](const BudgetRef& budget) -> EngineResult<void> {
             // The first lease is still held when one more descriptor is asked for, so the refusal
             // comes from the full budget.
             auto all = budget->reserve_fds(512);
             if (!all) return std::unexpected(all.error());
             auto one = budget->reserve_fds(1);
             if (!one) return std::unexpected(one.error());
             return {};
         },
         EngineError::ResourceLimit},
        {"plist debit of 0", [](const BudgetRef& budget) { return budget->debit_plist_read_work(0); },
         EngineError::ResourceLimit},
        {"plist debit of 32,768", [](const BudgetRef& budget) { return budget->debit_plist_read_work(32'768); },
         std::nullopt},
        {"plist debit of 32,769", [](const BudgetRef& budget) { return budget->debit_plist_read_work(32'769); },
         EngineError::ResourceLimit},
        {"plist work past 64 MiB", [](const BudgetRef& budget) -> EngineResult<void> {
             // 2,048 debits of 32,768 bytes are 67,108,864 bytes, exactly 64 MiB, so the next
             // single byte is the first one past the limit.
             for (int step = 0; step < 2048; ++step) {
                 if (auto debited = budget->debit_plist_read_work(32'768); !debited) return debited;
             }
             return budget->debit_plist_read_work(1);
         },
         EngineError::ResourceLimit},
        {"128 roots admitted, the 129th refused", [](const BudgetRef& budget) -> EngineResult<void> {
             // The vector keeps a copy of each lease. Without it the root would be returned at the
             // end of each pass, and the count would not build up to 128.
             std::vector<RootAdmissionLease> admitted;
             for (int i = 0; i < 128; ++i) {
                 auto lease = budget->reserve_root();
                 if (!lease) return std::unexpected(EngineError::NotReady);
                 admitted.push_back(*lease);
             }
             auto extra = budget->reserve_root();
             if (!extra) return std::unexpected(extra.error());
             return {};
         },
         EngineError::ResourceLimit},
        {"32 MiB retained, one byte more refused", [](const BudgetRef& budget) -> EngineResult<void> {
             auto all = budget->reserve_retained_bytes(maxRetainedBytes);
             // Taking the full amount must succeed first. NotReady marks a failure here, apart
             // from the refusal expected for the extra byte.
             if (!all) return std::unexpected(EngineError::NotReady);
             auto more = budget->reserve_retained_bytes(1);
             if (!more) return std::unexpected(more.error());
             return {};
         },
         EngineError::ResourceLimit},
        {"256 ancestors", resolve_in_temp(justDeepEnough), std::nullopt},
        {"257 ancestors", resolve_in_temp(deep), EngineError::ResourceLimit},
    };

    for (const LimitCase& limit : cases) {
        SCOPED_TRACE(limit.name);
        const std::size_t descriptorsBefore = open_descriptor_count();
        // Each case gets its own budget, because property-list work stays spent and would
        // otherwise carry over into the next case.
        const BudgetRef budget = ScopeBudget::create();
        const EngineResult<void> outcome = limit.run(budget);
        if (limit.expected) {
            ASSERT_FALSE(outcome.has_value());
            EXPECT_EQ(outcome.error(), *limit.expected);
        } else {
            EXPECT_TRUE(outcome.has_value()) << caseName(outcome.error());
        }
        // Everything but the property-list work, which stays spent.
        const Counters after = counters_of(*budget);
        // The run has returned, so its scopes and leases are gone while the budget still lives.
        // The first four counters must be back at 0 after refused runs as well as after successful
        // ones.
        EXPECT_EQ(after[0], 0u);
        EXPECT_EQ(after[1], 0u);
        EXPECT_EQ(after[2], 0u);
        EXPECT_EQ(after[3], 0u);
        // The counters are bookkeeping; this compares them with the descriptors the process really
        // has open.
        EXPECT_EQ(open_descriptor_count(), descriptorsBefore);
    }
}

TEST(DerivedScopeBudget, LeasesReturnExactlyWhatTheyHold) {
    const BudgetRef budget = ScopeBudget::create();
    {
        auto fds = budget->reserve_fds(3);
        auto bytes = budget->reserve_retained_bytes(100);
        auto node = budget->reserve_node(NodeKind::PathNode);
        auto root = budget->reserve_root();
        // The leases are dereferenced from here on, so a refused reservation has to end the test
        // at this point.
        ASSERT_TRUE(fds && bytes && node && root);
        EXPECT_EQ(counters_of(*budget), (Counters{3, 100, 1, 1, 0}));

        {
            // Copying a root lease adds a second holder of the same admission and does not admit
            // another root. Clearing the first holder therefore leaves the count at 1 until this
            // copy goes at the end of the block.
            const RootAdmissionLease second = *root;
            *root = RootAdmissionLease();
            EXPECT_EQ(budget->value(Counter::Roots), 1u) << "the second holder keeps the root admitted";
        }
        EXPECT_EQ(budget->value(Counter::Roots), 0u) << "the last holder returns it";

        auto more = budget->reserve_retained_bytes(20);
        ASSERT_TRUE(more);
        // Absorbing moves the 20 bytes into the first lease without charging them again: 100 + 20
        // = 120, and giving back 50 leaves 70 in the budget.
        bytes->absorb(std::move(*more));
        EXPECT_EQ(bytes->amount(), 120u);
        bytes->give_back(50);
        EXPECT_EQ(budget->value(Counter::RetainedBytes), 70u);

        // A move hands over the descriptors and leaves the source at 0. The budget still counts 3,
        // so they are neither returned nor counted twice.
        FdLease moved = std::move(*fds);
        EXPECT_EQ(fds->amount(), 0u);
        EXPECT_EQ(budget->value(Counter::Fds), 3u);
    }
    // The leases returned what they still held at the end of the block: 70 bytes, not the 120 they
    // had at one time, and the 3 descriptors once.
    EXPECT_EQ(counters_of(*budget), (Counters{0, 0, 0, 0, 0}));

    ASSERT_TRUE(budget->debit_plist_read_work(10));
    EXPECT_EQ(budget->value(Counter::PlistReadWork), 10u) << "property-list work is never returned";
}

TEST(DerivedScopeBudget, ReleasingAPinnedScopeRestoresEveryCounterAndDescriptor) {
    TempDir temp;
    temp.folder("a");
    temp.folder("a/b");
    temp.file("a/b/file", "bytes");
    temp.folder("other");
    const BudgetRef budget = ScopeBudget::create();
    const Counters before = counters_of(*budget);
    const std::size_t descriptorsBefore = open_descriptor_count();
    {
        // The excluded folder is also one of the two roots. It is pinned like the other, so the
        // budget and the process each show two more descriptors.
        auto scope = pinned_or_throw({temp / "a", temp / "other"}, budget, {exclusion_for(temp / "other")});
        EXPECT_EQ(budget->value(Counter::Fds), 2u);
        EXPECT_EQ(budget->value(Counter::Roots), 2u);
        EXPECT_EQ(open_descriptor_count(), descriptorsBefore + 2);

        const ScopedEntry file = found(scope->resolve(temp / "a/b/file", nullptr));
        auto read = file.path.open_read(nullptr);
        ASSERT_TRUE(read);
        // The open file holds a third descriptor for as long as the read object lives, which is
        // until the end of the block.
        EXPECT_EQ(budget->value(Counter::Fds), 3u);
        // A missing path is an answer and not an error, so the result has a value here. The block
        // covers lookups that succeed, lookups that find nothing and a census, so that whatever
        // they keep is part of the release checked below.
        ASSERT_TRUE(scope->resolve(temp / "a/b/missing", nullptr));
        ASSERT_TRUE(run_census(found(scope->resolve(temp / "a/b", nullptr)), budget));
        EXPECT_GT(budget->value(Counter::Nodes), 0u);
        ASSERT_TRUE(scope->validate_observed_with_partition(nullptr, nullptr));
    }
    // The comparison takes in the property-list counter as well, so nothing in the block may have
    // debited it.
    EXPECT_EQ(counters_of(*budget), before);
    EXPECT_EQ(open_descriptor_count(), descriptorsBefore);
}

TEST(DerivedScopeBudget, CountersStayExactUnderContention) {
    const BudgetRef budget = ScopeBudget::create();
    std::vector<std::thread> threads;
    std::atomic<bool> overdrawn{false};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // Four threads asking for 200 each want 800 of the 512 available, so at most two
                // leases fit at once and refusals are expected. The lease lives until the end of
                // the pass, which keeps it counted during the check below.
                auto lease = budget->reserve_fds(200);
                // Checking the limit and adding to the counter must be one step. If they were
                // separate, two threads could both pass the check and push the counter over the
                // limit, even for a moment.
                if (budget->value(Counter::Fds) > maxScopeFds) overdrawn = true;
            }
        });
    }
    // The threads capture the budget and the flag by reference, so they must be finished before
    // either is read for the last time or destroyed.
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(overdrawn.load());
    // A lost update between reserving and returning would leave a remainder here after the up to
    // 8,000 leases.
    EXPECT_EQ(budget->value(Counter::Fds), 0u);
}

}  // namespace
}  // namespace mvengine::derived_scope
