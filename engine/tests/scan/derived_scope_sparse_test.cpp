// The sparse walk of the strict large-file search: its size pre-filter,
// claimed roots, stop hook, refusals and limits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>

#include "scan/derived_walk_test_support.h"

namespace mvengine::derived_scope {
namespace {

using namespace testing;
using platform::FaultRules;
using platform::ScopedFaultInjector;
using platform::SystemCall;

// Counts the status queries the platform layer makes, per name.
class StatusCounter final : public platform::FaultInjector {
public:
    // Answers 0 for each call it is told about, so the counter watches the walk without choosing
    // any call to fail. The lock covers the map because the layer may report from more than one
    // thread.
    int before_call(const platform::CallSite& site) override {
        if (site.call == SystemCall::Status) {
            std::lock_guard lock(mutex_);
            ++counts_[std::string(site.name)];
        }
        return 0;
    }
    // Looks the name up instead of indexing the map, so asking about a name without a status query
    // gives 0 and adds no entry.
    unsigned count(const std::string& name) const {
        std::lock_guard lock(mutex_);
        const auto found = counts_.find(name);
        return found == counts_.end() ? 0 : found->second;
    }
    void reset() {
        std::lock_guard lock(mutex_);
        counts_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, unsigned> counts_;
};

class SparseWalks : public ::testing::Test {
protected:
    PinnedScopeRef pin(const std::vector<std::string>& relativeRoots,
                       std::vector<scan_scope::Exclusion> exclusions = {}) {
        return pin_below(temp, relativeRoots, budget, std::move(exclusions));
    }

    // Passes a null control, so a walk started here can be ended early by the stop hook but not by
    // a cancelled check. The defaults give no size minimum and no stop.
    EngineResult<SparseWalkResult> walk(const PinnedScopeRef& scope, WalkLog& log, SizePrefilter prefilter = {},
                                        const StopHook& stop = nullptr) {
        return scope->walk_sparse(nullptr, prefilter, stop, logging_entry(temp, log), logging_prune(temp, log));
    }

    TempDir temp;
    // Each scope pinned in a test draws on this one budget, so the descriptor counts expected
    // below cover the scopes alive at that moment.
    BudgetRef budget = ScopeBudget::create();
};

TEST_F(SparseWalks, ThePreFilterSkipsASmallFileWithoutAStatusQuery) {
    temp.folder("root");
    temp.file("root/small", "x");
    temp.file("root/large", std::string(256 * 1024, 'x'));
    // Guards the premise of the test: the large file must really occupy its 256 KiB, twice the 128
    // KiB minimum used below. A file system that stored it in less space would fail here instead
    // of confusing the later expectations.
    ASSERT_GE(platform::testing::allocated_of(temp / "root/large"), 256u * 1024);
    auto scope = pin({"root"});

    // Installed after the pin, so the status queries made while pinning the root are not counted.
    StatusCounter counter;
    ScopedFaultInjector installed(counter);
    // What the bulk directory read alone costs for each name.
    {
        // Listing a folder may itself query the status of its names, depending on the platform.
        // The test measures that cost rather than assuming it is zero.
        auto fd = platform::open_directory(temp / "root");
        ASSERT_TRUE(fd);
        auto listing = platform::Directory::create(std::move(*fd));
        ASSERT_TRUE(listing);
        while (true) {
            auto entry = listing->next_entry();
            ASSERT_TRUE(entry);
            if (!entry->has_value()) break;
        }
    }
    const unsigned smallByRead = counter.count("small");
    const unsigned largeByRead = counter.count("large");
    // Clears the baseline so that the counts read after the walk belong to the walk alone.
    counter.reset();

    WalkLog log;
    auto walked = walk(scope, log, SizePrefilter{128 * 1024});
    ASSERT_TRUE(walked) << outcome(walked);
    // One file skipped and no stop: the one-byte file falls below the minimum of 131072 bytes, and
    // the 256 KiB file passes it.
    EXPECT_EQ(*walked, (SparseWalkResult{1, false}));
    EXPECT_EQ(log.visited, (std::vector<std::string>{"root", "root/large"}));
    EXPECT_EQ(counter.count("small"), smallByRead) << "nothing beyond the directory read";
    // The large file passes the pre-filter, and the walk then pays exactly one status query of its
    // own for it.
    EXPECT_EQ(counter.count("large"), largeByRead + 1);
    EXPECT_EQ(scope->indexed_paths(), 1u) << "children are not indexed";

    // Without a minimum nothing is skipped.
    WalkLog all;
    // The same scope is walked again with the default pre-filter, so the skipped count falls from
    // 1 to 0 and the small file reaches the entry hook.
    EXPECT_EQ(walk(scope, all), (SparseWalkResult{0, false}));
    EXPECT_TRUE(all.saw("root/small"));
}

TEST_F(SparseWalks, NestedPinnedRootsAreWalkedOnce) {
    temp.folder("root");
    temp.folder("root/inner");
    temp.file("root/inner/file", "x");
    temp.file("root/file", "x");
    const std::vector<std::vector<std::string>> orders = {
        {"root", "root/inner"},  // the inner root is walked as part of the outer one
        {"root", "root"},        // both claimed by the first
        {"root/inner", "root"},  // walked on its own first, then dropped without a witness
    };
    // Each order gets a freshly pinned scope and an empty log, so nothing claimed in one round can
    // hide a second visit in the next.
    for (const auto& roots : orders) {
        SCOPED_TRACE(roots[0] + " then " + roots[1]);
        auto scope = pin(roots);
        WalkLog log;
        EXPECT_EQ(walk(scope, log), (SparseWalkResult{0, false}));
        for (const char* path : {"root", "root/inner", "root/inner/file", "root/file"}) {
            EXPECT_EQ(log.times_visited(path), 1u) << path;
        }
        // A root dropped because another one covers it is not a refused place, so the prune hook
        // must stay silent about it.
        EXPECT_TRUE(log.pruned.empty());
    }
}

TEST_F(SparseWalks, AStopEndsTheWalkAndIsReportedAfterTheClosingValidation) {
    for (const char* root : {"r1", "r2", "r3"}) {
        temp.folder(root);
        temp.file(std::string(root) + "/small", "x");
        temp.file(std::string(root) + "/other", "x");
    }
    // A minimum of 2^40 bytes, far above the one-byte files here, so each file the walk reaches is
    // skipped and just the roots are offered to the entry hook.
    const SizePrefilter everything{std::uint64_t{1} << 40};
    struct Case {
        const char* name;
        bool replaceFirstRoot;
        const char* expected;
    };
    // Both cases share one tree, so the replacing case has to come last: it leaves r1 empty, and a
    // later run would skip 0 files there instead of 2.
    for (const Case& stop : {Case{"roots unchanged", false, "stopped"}, Case{"a root replaced", true, "StaleScan"}}) {
        SCOPED_TRACE(stop.name);
        auto scope = pin({"r1", "r2", "r3"});
        WalkLog log;
        const StopHook hook = [&] {
            // Stop right after the second root's own entry.
            if (!log.saw("r2")) return false;
            // The old folder survives under another name while a new one takes its place, so the
            // path r1 now leads to a different identity than the one pinned.
            if (stop.replaceFirstRoot) {
                std::rename((temp / "r1").c_str(), (temp / "r1-old").c_str());
                temp.folder("r1");
            }
            return true;
        };
        auto walked = walk(scope, log, everything, hook);
        // An error takes precedence over the stop: with r1 replaced, the caller must get StaleScan
        // and not a result marked as stopped.
        EXPECT_EQ(walked ? std::string(walked->stopped ? "stopped" : "finished") : outcome(walked), stop.expected);
        if (walked) {
            // Both files of r1 were passed over before r2 was offered. The stop came before the
            // files of r2 were counted, which would have made it 4.
            EXPECT_EQ(walked->skipped, 2u) << "the files of the first root";
        }
        EXPECT_EQ(log.visited, (std::vector<std::string>{"r1", "r2"}));
        EXPECT_EQ(budget->value(Counter::Fds), 3u) << "only the pinned roots stay open";
    }
}

TEST_F(SparseWalks, RefusedPlacesLeaveWitnesses) {
    temp.folder("root");
    temp.folder("root/locked");
    temp.file("root/locked/secret", "x");
    temp.folder("root/mnt");
    temp.file("root/mnt/inside", "x");
    temp.folder("root/skipped");
    temp.folder("root/real");
    temp.file("root/real/file", "x");
    temp.link("real", "root/link");
    temp.file("root/after", "x");
    // Pinned before the injectors are installed, so the scope is captured from an ordinary tree
    // and the faults apply to the walk alone.
    auto scope = pin({"root"}, {exclusion_for(temp / "root/skipped")});

    platform::testing::OtherVolume otherVolume("mnt");
    FaultRules rules;
    rules.fail(SystemCall::Open, EACCES, "locked");
    BothInjectors both(otherVolume, rules);
    ScopedFaultInjector installed(both);

    WalkLog log;
    ASSERT_EQ(outcome(walk(scope, log)), "ok");
    // Keyed by path because the order in which a directory lists its names is not fixed.
    std::map<std::string, PruneReason> reasons(log.pruned.begin(), log.pruned.end());
    EXPECT_EQ(reasons, (std::map<std::string, PruneReason>{{"root/locked", PruneReason::AccessDenied},
                                                           {"root/mnt", PruneReason::OtherDevice},
                                                           {"root/skipped", PruneReason::Excluded}}));
    EXPECT_TRUE(log.saw("root/locked")) << "offered before it is opened";
    EXPECT_FALSE(log.saw("root/locked/secret"));
    // Unlike the locked folder, the other volume is recognised before the entry hook is called, so
    // the mount point itself is not offered.
    EXPECT_FALSE(log.saw("root/mnt"));
    EXPECT_TRUE(log.saw("root/link"));
    // The link points at root/real, so following it would have shown the same file a second time
    // under this path.
    EXPECT_FALSE(log.saw("root/link/file"));
    EXPECT_TRUE(log.saw("root/after"));

    // The denied folder's witness holds a duplicate of its parent's
    // descriptor.
    const auto denied = std::find_if(log.kept.begin(), log.kept.end(), [](const RetainedPruneWitness& kept) {
        return kept.witness.reason == PruneReason::AccessDenied;
    });
    ASSERT_NE(denied, log.kept.end());
    ASSERT_NE(denied->witness.parent, nullptr);
    auto parentStatus = platform::metadata(denied->witness.parent->parent.get());
    ASSERT_TRUE(parentStatus);
    // Together these two checks tell a duplicate from a borrowed descriptor: the identity is that
    // of the root folder, but the descriptor number is different.
    EXPECT_EQ(parentStatus->identity(), scope->roots[0]->root.identity);
    EXPECT_NE(denied->witness.parent->parent.get(), scope->roots[0]->descriptor.get());

    // A second walk refuses the folder it could not open by its identity.
    WalkLog again;
    ASSERT_EQ(outcome(walk(scope, again)), "ok");
    std::map<std::string, PruneReason> second(again.pruned.begin(), again.pruned.end());
    // The injected failure is still in place, yet the reason is no longer AccessDenied: the first
    // walk left the folder's identity on record in the scope.
    EXPECT_EQ(second, (std::map<std::string, PruneReason>{{"root/locked", PruneReason::IdentityDenied},
                                                          {"root/mnt", PruneReason::OtherDevice},
                                                          {"root/skipped", PruneReason::Excluded}}));
}

TEST_F(SparseWalks, ChainsOf255FoldersAreEnteredAndTheNextLevelIsRefused) {
    struct Case {
        std::size_t depth;
        const char* expected;
    };
    // The pair brackets the limit: a chain of 255 folders completes, and one more level ends the
    // whole walk with an error instead of a witness.
    for (const Case& chain : {Case{255, "ok"}, Case{256, "ResourceLimit"}}) {
        SCOPED_TRACE(chain.depth);
        TempDir tree;
        tree.folder("root");
        const std::string deepest = nested_chain(tree, "root", chain.depth);
        auto scope = pinned_or_throw({tree / "root"}, budget);
        WalkLog log;
        auto walked = scope->walk_sparse(nullptr, {}, nullptr, logging_entry(tree, log), nullptr);
        EXPECT_EQ(outcome(walked), chain.expected);
        // Holds in both cases, so the limit applies to entering a folder and not to offering it to
        // the hook.
        EXPECT_TRUE(log.saw(deepest));
        // The budget is shared by both rounds. A count of 1 after the failed walk shows that the
        // descriptors opened on the way down were given back.
        EXPECT_EQ(budget->value(Counter::Fds), 1u);
    }
}

TEST_F(SparseWalks, AnEntryThatVanishesMidWalkIsStale) {
    temp.folder("root");
    for (const char* name : {"a", "b", "c"}) temp.file(std::string("root/") + name, "x");
    auto scope = pin({"root"});
    bool removed = false;
    const SparseEntryHook hook = [&](const ScopedEntry& entry) -> EngineResult<SparseAnswer> {
        if (!removed && relative_to(temp, *entry.physical_path) != "root") {
            removed = true;
            // Which name is listed first is not known, so all three are removed; whichever was
            // offered, the other two are gone before the walk reaches them.
            for (const char* name : {"a", "b", "c"}) ::unlink((temp / (std::string("root/") + name)).c_str());
        }
        return SparseAnswer::Descend;
    };
    EXPECT_EQ(outcome(scope->walk_sparse(nullptr, {}, nullptr, hook, nullptr)), "StaleScan");
    EXPECT_EQ(budget->value(Counter::Fds), 1u);
}

}  // namespace
}  // namespace mvengine::derived_scope
