// The derived walks: admission order, witnesses of every refused place,
// censuses of the folders read, limits, and what a walk releases when it
// stops.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <set>

#include "scan/derived_walk_test_support.h"

namespace mvengine::derived_scope {
namespace {

using namespace testing;
using platform::FaultRules;
using platform::ScopedFaultInjector;
using platform::SystemCall;

class Walks : public ::testing::Test {
protected:
    PinnedScopeRef pin(const std::vector<std::string>& relativeRoots,
                       std::vector<scan_scope::Exclusion> exclusions = {}) {
        return pin_below(temp, relativeRoots, budget, std::move(exclusions));
    }

    // Resolves the path at the time of the call, so the entry records the state of that moment. A
    // path that is not found throws, which fails the test.
    ScopedEntry entry_of(const PinnedScopeRef& scope, const std::string& relative) {
        return found(scope->resolve(temp / relative, nullptr));
    }

    // The bool in the result tells whether some place was left out: the tests expect "false" for a
    // complete walk and "true" once something was refused.
    EngineResult<bool> walk_logged(const PinnedScopeRef& scope, WalkLog& log, const Check& control = nullptr) {
        return scope->walk_with_pruned(control, logging_visit(temp, log), logging_prune(temp, log));
    }

    TempDir temp;
    BudgetRef budget = ScopeBudget::create();
};

TEST_F(Walks, AScopeWithoutRootsCallsNoHook) {
    auto scope = pinned_or_throw({}, budget);
    bool called = false;
    const VisitHook visit = [&](const ScopedEntry&) -> EngineResult<bool> {
        called = true;
        return true;
    };
    const PruneHook prune = [&](const ScopedPruneWitness&) -> EngineResult<void> {
        called = true;
        return {};
    };
    // Success with "false": having nothing to walk is neither an error nor a pruned place.
    EXPECT_EQ(outcome(scope->walk(nullptr, visit)), "false");
    EXPECT_EQ(outcome(scope->walk_with_pruned(nullptr, visit, prune)), "false");
    EXPECT_FALSE(called);
}

TEST_F(Walks, VisitsDepthFirstBeforeContentsAndRecordsEveryListing) {
    temp.folder("root");
    temp.folder("root/a");
    temp.folder("root/a/inner");
    temp.file("root/a/inner/leaf", "x");
    temp.file("root/a/file", "x");
    temp.folder("root/b");
    temp.file("root/b/other", "x");
    auto scope = pin({"root"});

    WalkLog log;
    ASSERT_EQ(outcome(walk_logged(scope, log)), "false");
    const std::vector<std::string> expected = {"root",      "root/a",      "root/a/inner", "root/a/inner/leaf",
                                               "root/a/file", "root/b", "root/b/other"};
    // Siblings may be listed in any order, so the paths are compared as sets. The size check after
    // it catches a path visited twice, which a set would hide.
    EXPECT_EQ(std::set<std::string>(log.visited.begin(), log.visited.end()),
              std::set<std::string>(expected.begin(), expected.end()));
    EXPECT_EQ(log.visited.size(), expected.size());
    // Pre-order, a folder's contents right after it: everything between a
    // folder and the next entry outside it lies inside it.
    for (std::size_t i = 0; i < log.visited.size(); ++i) {
        const std::string& folder = log.visited[i];
        // Finds the end of the run of paths inside this folder. If root/a is at index 1 and its
        // three descendants follow, end becomes 5, and no path from there on may start with
        // "root/a/". The slash keeps a sibling with a longer name from matching.
        std::size_t end = i + 1;
        while (end < log.visited.size() && log.visited[end].starts_with(folder + "/")) ++end;
        for (std::size_t later = end; later < log.visited.size(); ++later) {
            EXPECT_FALSE(log.visited[later].starts_with(folder + "/")) << log.visited[later] << " after " << folder;
        }
    }
    // A census holds the direct children of one folder: inner belongs to root/a and does not
    // appear in the census of root.
    EXPECT_EQ(census_names(entry_of(scope, "root")), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(census_names(entry_of(scope, "root/a")), (std::vector<std::string>{"file", "inner"}));
    // Nothing has changed since the walk, so the recorded listings must still hold before the test
    // starts to alter the tree.
    EXPECT_TRUE(scope->validate_observed_with_partition(nullptr, nullptr));
    EXPECT_EQ(budget->value(Counter::Fds), 1u) << "only the pinned root stays open";

    // A second walk confirms the censuses; a folder that gained an entry
    // since does not.
    WalkLog again;
    EXPECT_EQ(outcome(walk_logged(scope, again)), "false");
    // The file is added after two walks agreed on root/b, so the next listing has one name more
    // than the recorded census.
    temp.file("root/b/new", "x");
    WalkLog changed;
    EXPECT_EQ(outcome(walk_logged(scope, changed)), "StaleScan");
}

// The pass before publication lists each walked folder again and reads the
// status of every name in it; that one read must prove the name's node as
// recorded (a file rewritten in place keeps its identity), not only the
// census.
TEST_F(Walks, AnythingChangedInAWalkedFolderFailsTheValidationOfTheScope) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> change;
        const char* expected;
    };
    // Each change takes place after a complete walk. The rewrites grow a file from 1 to 6 bytes
    // under the same name, so a comparison of names alone would miss them.
    const std::vector<Case> cases = {
        {"nothing changed", [](const TempDir&) {}, "ok"},
        {"a file rewritten in place", [](const TempDir& tree) { tree.file("root/a/file", "longer"); }, "StaleScan"},
        {"a file removed", [](const TempDir& tree) { ::unlink((tree / "root/a/file").c_str()); }, "StaleScan"},
        {"a file added", [](const TempDir& tree) { tree.file("root/a/new", "x"); }, "StaleScan"},
        {"a folder rewritten below", [](const TempDir& tree) { tree.file("root/a/inner/leaf", "longer"); },
         "StaleScan"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        TempDir tree;
        tree.folder("root");
        tree.folder("root/a");
        tree.folder("root/a/inner");
        tree.file("root/a/inner/leaf", "x");
        tree.file("root/a/file", "x");
        // A budget of its own for each case, so the descriptor count at the end is that of this
        // one scope.
        const BudgetRef own = ScopeBudget::create();
        auto scope = pin_below(tree, {"root"}, own);
        const VisitHook every = [](const ScopedEntry&) -> EngineResult<bool> { return true; };
        // The walk has to finish, because it is what records the listings and nodes that the
        // validation compares with the changed tree.
        ASSERT_EQ(outcome(scope->walk(nullptr, every)), "false");
        each.change(tree);
        // The last case alters a file two levels below root/a, so the proof has to reach each
        // walked folder and not just the topmost ones.
        EXPECT_EQ(outcome(scope->validate_observed_with_partition(nullptr, nullptr)), each.expected);
        EXPECT_EQ(own->value(Counter::Fds), 1u);
    }
}

// While the whole-scope proof is deferred to a full check that follows,
// a check still proves the roots and its own published paths; the full
// check after it sees every change the deferral let pass.
TEST_F(Walks, ADeferredProofStillChecksThePublishedPathsAndTheFullCheckAfterSeesAll) {
    temp.folder("root");
    temp.folder("root/a");
    temp.file("root/a/file", "x");
    temp.file("root/a/kept", "x");
    auto scope = pin({"root"});
    std::vector<ScopedPath> published;
    const VisitHook every = [&](const ScopedEntry& entry) -> EngineResult<bool> {
        // Keeps the path of root/a/file alone. Its sibling kept is walked but not published, so a
        // deferred check has no need to prove it.
        if (entry.physical_path->ends_with("/file")) published.push_back(entry.path);
        return true;
    };
    ASSERT_EQ(outcome(scope->walk(nullptr, every)), "false");
    ASSERT_EQ(published.size(), 1u);
    // Changes the listing of root/a but none of the published paths, which is the kind of change a
    // deferral lets pass.
    temp.file("root/a/new", "x");
    {
        // The deferral lasts as long as this object, so the closing brace of the block restores
        // the full proof for the check that follows.
        const PinnedDerivedScope::DeferredObservation deferred(*scope);
        EXPECT_EQ(outcome(scope->validate_observed_with_partition(nullptr, nullptr)), "ok");
        // The added file makes the census of root/a out of date, but the published file itself is
        // as it was recorded, so publication still succeeds.
        EXPECT_EQ(outcome(scope->validate_publication_with_partition(nullptr, published, nullptr)), "ok");
        temp.file("root/a/file", "longer");
        EXPECT_EQ(outcome(scope->validate_publication_with_partition(nullptr, published, nullptr)),
                  "StaleScan")
            << "a published path is proven whatever is deferred";
    }
    EXPECT_EQ(outcome(scope->validate_observed_with_partition(nullptr, nullptr)), "StaleScan");
}

TEST_F(Walks, AnExcludedRootGivesOneWitnessAndNoVisit) {
    temp.folder("root");
    temp.file("root/file", "x");
    // The exclusion names the root itself and not something below it, so the scope still pins but
    // the walk has nothing it may enter.
    auto scope = pin({"root"}, {exclusion_for(temp / "root")});
    WalkLog log;
    EXPECT_EQ(outcome(walk_logged(scope, log)), "true");
    EXPECT_TRUE(log.visited.empty());
    // An assertion and not an expectation, because the lines below index the first element of the
    // lists.
    ASSERT_EQ(log.pruned.size(), 1u);
    EXPECT_EQ(log.pruned[0], std::make_pair(std::string("root"), PruneReason::Excluded));
    // A witness can be checked again later: the root is still there and still excluded, so its
    // reason holds.
    EXPECT_TRUE(scope->validate_prune_witness(log.kept[0], nullptr));
    // Without a prune hook the walk still reports that it pruned.
    EXPECT_EQ(outcome(scope->walk(nullptr, logging_visit(temp, log))), "true");
}

TEST_F(Walks, RefusedPlacesAreWitnessedAndNeverEntered) {
    temp.folder("root");
    temp.folder("root/real");
    temp.file("root/real/file", "x");
    temp.link("real", "root/link");
    temp.folder("root/mnt");
    temp.file("root/mnt/inside", "x");
    temp.folder("root/cloud");
    temp.file("root/cloud/inside", "x");
    temp.folder("root/skipped");
    temp.file("root/skipped/inside", "x");
    // Pinned on the plain tree. The foreign volume and the dataless flag are simulated afterwards
    // and are first met by the walk.
    auto scope = pin({"root"}, {exclusion_for(temp / "root/skipped")});

    platform::testing::OtherVolume otherVolume("mnt");
    FaultRules rules;
    // The folder on disk is an ordinary one with its file present; the flag is added to what the
    // platform layer reports for this name.
    rules.add_flags("cloud", platform::flagDataless);
    BothInjectors both(otherVolume, rules);
    ScopedFaultInjector installed(both);

    WalkLog log;
    ASSERT_EQ(outcome(walk_logged(scope, log)), "true");
    // The link is offered (the hook answers descend) but never followed.
    EXPECT_TRUE(log.saw("root/link"));
    EXPECT_FALSE(log.saw("root/link/file"));
    // One visit through the real folder. A second would mean that the link had been followed and
    // its target walked again.
    EXPECT_EQ(log.times_visited("root/real/file"), 1u);
    // For all three folders both the folder and its contents stay unseen, so these refusals are
    // decided before the visit hook is asked.
    for (const char* refused : {"root/mnt", "root/mnt/inside", "root/cloud", "root/cloud/inside", "root/skipped",
                                "root/skipped/inside"}) {
        EXPECT_FALSE(log.saw(refused)) << refused;
    }
    std::map<std::string, PruneReason> reasons(log.pruned.begin(), log.pruned.end());
    EXPECT_EQ(reasons, (std::map<std::string, PruneReason>{{"root/mnt", PruneReason::OtherDevice},
                                                           {"root/cloud", PruneReason::Dataless},
                                                           {"root/skipped", PruneReason::Excluded}}));
    // The mount point is in its parent's census all the same.
    const std::vector<std::string> names = census_names(entry_of(scope, "root"));
    // The census records what the parent lists, not what the walk entered. Leaving out refused
    // names would make the folder look changed when it is listed again.
    EXPECT_NE(std::find(names.begin(), names.end(), "mnt"), names.end());
    for (const RetainedPruneWitness& kept : log.kept) {
        // The injectors must still be installed here, because the reasons for mnt and cloud exist
        // only through them.
        EXPECT_TRUE(scope->validate_prune_witness(kept, nullptr)) << kept.witness.lineage->physical_path;
    }
}

TEST_F(Walks, AnEntryThatVanishesOrAppearsWhileItsFolderIsReadIsStale) {
    struct Case {
        const char* name;
        bool remove;
    };
    for (const Case& change : {Case{"vanishes", true}, Case{"appears", false}}) {
        SCOPED_TRACE(change.name);
        TempDir tree;
        tree.folder("root");
        tree.folder("root/d");
        for (const char* name : {"a", "b", "c"}) tree.file(std::string("root/d/") + name, "x");
        age_folder(tree, "root/d");
        auto scope = pinned_or_throw({tree / "root"}, budget);
        // Counted after the pin, so the descriptor of the root is part of both numbers and any
        // difference comes from the walk.
        const std::size_t descriptorsBefore = open_descriptor_count();

        bool changed = false;
        const VisitHook visit = [&](const ScopedEntry& entry) -> EngineResult<bool> {
            const std::string path = relative_to(tree, *entry.physical_path);
            // The change is made at the first entry offered from inside root/d, when the walk has
            // begun with that folder but not finished it. The flag makes it happen once.
            if (!changed && path.starts_with("root/d/")) {
                changed = true;
                if (change.remove) {
                    // All three names go because the listing order is unknown; at least two of
                    // them have not been offered yet.
                    for (const char* name : {"a", "b", "c"}) ::unlink((tree / (std::string("root/d/") + name)).c_str());
                } else {
                    tree.file("root/d/new", "x");
                }
            }
            return true;
        };
        EXPECT_EQ(outcome(scope->walk(nullptr, visit)), "StaleScan");
        // Proves that the hook really made the change, so that StaleScan cannot come from some
        // other cause unnoticed.
        EXPECT_TRUE(changed);
        EXPECT_EQ(open_descriptor_count(), descriptorsBefore);
        EXPECT_EQ(budget->value(Counter::Fds), 1u);
    }
}

TEST_F(Walks, AFolderUnderTwoRootsIsVisitedOnce) {
    temp.folder("root");
    temp.folder("root/sub");
    temp.file("root/sub/file", "x");
    // The second root lies inside the first, so its folder can be reached in two ways: from its
    // parent and as a root.
    auto scope = pin({"root", "root/sub"});
    WalkLog log;
    EXPECT_EQ(outcome(walk_logged(scope, log)), "false");
    EXPECT_EQ(log.times_visited("root/sub"), 1u);
    EXPECT_EQ(log.times_visited("root/sub/file"), 1u);
    EXPECT_TRUE(log.pruned.empty());
}

// Nested or repeated roots share their nodes through the scope's path index,
// so a place met under one root may be asked for under the other: its
// children are made under the pinned root its own node belongs to.
TEST_F(Walks, NestedOrRepeatedRootsStillResolveAfterAWalk) {
    for (const char* folder : {"r", "r/x", "r/x/y", "r/x/y/z"}) temp.folder(folder);
    temp.file("r/x/y/z/f", "x");
    // Outer first, inner first, and each root given twice. The order matters because it decides
    // under which root the shared nodes are created.
    const std::vector<std::vector<std::string>> orders = {
        {"r/x", "r/x/y"}, {"r/x/y", "r/x"}, {"r/x", "r/x"}, {"r/x/y", "r/x/y"}};
    for (const auto& roots : orders) {
        SCOPED_TRACE(roots[0] + " then " + roots[1]);
        auto scope = pin(roots);
        WalkLog log;
        ASSERT_EQ(outcome(walk_logged(scope, log)), "false");
        EXPECT_EQ(log.times_visited("r/x/y/z/f"), 1u);
        for (const char* path : {"r/x/y", "r/x/y/z", "r/x/y/z/f", "r/x/y/missing"}) {
            SCOPED_TRACE(path);
            auto resolved = scope->resolve(temp / path, nullptr);
            // An error is answered by its own name and fails this assertion, so the dereference
            // below is reached with a value present. The missing name must be Absent, not outside
            // the scope, although its folder belongs to two roots.
            ASSERT_EQ(answer_of(resolved), std::string(path).ends_with("missing") ? "Absent" : "Found");
            if (const auto* hit = std::get_if<resolution::Found>(&*resolved)) {
                // Publishing the resolved path proves more than finding it: the node must also
                // validate under the root it was attached to.
                const std::vector<ScopedPath> published{hit->entry.path};
                EXPECT_EQ(outcome(scope->validate_publication_with_partition(nullptr, published, nullptr)),
                          "ok");
            }
        }
        // A second walk over the same scope confirms every listing.
        WalkLog again;
        EXPECT_EQ(outcome(walk_logged(scope, again)), "false");
        EXPECT_EQ(again.times_visited("r/x/y/z/f"), 1u);
    }
}

TEST_F(Walks, AFolderThatMayNotBeOpenedIsWitnessedThenDeniedByIdentity) {
    temp.folder("root");
    temp.folder("root/locked");
    temp.file("root/locked/secret", "x");
    temp.file("root/after", "x");
    auto scope = pin({"root"});
    WalkLog first;
    {
        // The rules live in this block, so the open is refused for the walk and the first check of
        // the witness, and works again after the brace.
        FaultRules rules;
        rules.fail(SystemCall::Open, EACCES, "locked");
        ScopedFaultInjector installed(rules);
        EXPECT_EQ(outcome(walk_logged(scope, first)), "true");
        ASSERT_EQ(first.kept.size(), 1u);
        EXPECT_TRUE(scope->validate_prune_witness(first.kept[0], nullptr)) << "still denied";
    }
    EXPECT_TRUE(first.saw("root/locked")) << "offered before it is opened";
    EXPECT_FALSE(first.saw("root/locked/secret"));
    EXPECT_TRUE(first.saw("root/after")) << "the walk goes on";
    ASSERT_EQ(first.pruned.size(), 1u);
    EXPECT_EQ(first.pruned[0].second, PruneReason::AccessDenied);
    const ScopedPruneWitness& witness = first.kept[0].witness;
    // The witness carries its parent folder, which is what allows the refused name to be tried
    // again later.
    ASSERT_NE(witness.parent, nullptr);
    auto parentStatus = platform::metadata(witness.parent->parent.get());
    ASSERT_TRUE(parentStatus);
    EXPECT_EQ(parentStatus->identity(), scope->roots[0]->root.identity);
    // Once it may be opened, the witness no longer holds.
    EXPECT_EQ(outcome(scope->validate_prune_witness(first.kept[0], nullptr)), "StaleScan");

    // Reached again by a later walk of the scope: refused by its identity.
    WalkLog second;
    // The folder could be opened now, but the scope remembers the identity it was denied, so one
    // refusal lasts for the life of the scope.
    EXPECT_EQ(outcome(walk_logged(scope, second)), "true");
    ASSERT_EQ(second.pruned.size(), 1u);
    EXPECT_EQ(second.pruned[0], std::make_pair(std::string("root/locked"), PruneReason::IdentityDenied));
}

TEST_F(Walks, AVisitHookThatDeniesItsEntryStillDescends) {
    temp.folder("root");
    temp.folder("root/d");
    temp.file("root/d/file", "x");
    auto scope = pin({"root"});
    WalkLog log;
    const VisitHook visit = [&](const ScopedEntry& entry) -> EngineResult<bool> {
        log.visited.push_back(relative_to(temp, *entry.physical_path));
        if (log.visited.back() == "root/d") {
            // Denies the folder from within its own visit, before the walk opens it. The answer is
            // still true, and the walk follows that answer for this visit.
            if (auto denied = scope->record_denied(entry); !denied) return std::unexpected(denied.error());
        }
        return true;
    };
    // The result is "true" although no witness was delivered, so a caller cannot take "true" to
    // mean that the prune hook was called.
    EXPECT_EQ(outcome(scope->walk_with_pruned(nullptr, visit, logging_prune(temp, log))), "true");
    EXPECT_TRUE(log.saw("root/d/file"));
    EXPECT_TRUE(log.pruned.empty());
}

TEST_F(Walks, ChainsOf255FoldersAreEnteredAndTheNextLevelIsRefused) {
    struct Case {
        std::size_t depth;
        bool succeeds;
    };
    for (const Case& chain : {Case{255, true}, Case{256, false}}) {
        SCOPED_TRACE(chain.depth);
        TempDir tree;
        tree.folder("root");
        const std::string deepest = nested_chain(tree, "root", chain.depth);
        // Cuts the last two characters, a slash and a one-letter name, to place a file next to the
        // deepest folder: a path ending in "p/q" gives "p/beside".
        tree.file(deepest.substr(0, deepest.size() - 2) + "/beside", "x");
        auto scope = pinned_or_throw({tree / "root"}, budget);
        WalkLog log;
        auto walked = scope->walk(nullptr, logging_visit(tree, log));
        EXPECT_TRUE(log.saw(deepest)) << "the deepest level is still offered";
        // The sibling is seen in both cases and in either listing order, so a folder that is too
        // deep does not cut short the listing it was found in.
        EXPECT_TRUE(log.saw(deepest.substr(0, deepest.size() - 2) + "/beside"));
        EXPECT_EQ(outcome(walked), chain.succeeds ? "false" : "ResourceLimit");
        EXPECT_EQ(budget->value(Counter::Fds), 1u);
    }
}

TEST_F(Walks, AControlErrorEndsTheWalkAndReturnsEverything) {
    temp.folder("root");
    temp.folder("root/a");
    temp.folder("root/a/b");
    temp.file("root/a/b/file", "x");
    auto scope = pin({"root"});
    // Every entry is indexed by a first complete walk, so that what remains
    // after the stopped walk is only what that walk took.
    WalkLog log;
    // Nodes stay in the scope's index after a walk and count against the budget; without this
    // first pass the stopped walks would seem to leak them.
    ASSERT_EQ(outcome(walk_logged(scope, log)), "false");
    const Counters before = counters_of(*budget);
    const std::size_t descriptorsBefore = open_descriptor_count();

    // Nine rounds, with 0, 7, 14 and so on up to 56 checks allowed, so the walk is cut off at
    // different stages. Each must be fewer than a full walk needs, or the result would not be
    // Cancelled.
    for (int allowed = 0; allowed < 60; allowed += 7) {
        SCOPED_TRACE(allowed);
        int calls = 0;
        const Check control = make_check([&]() -> EngineResult<void> {
            if (++calls > allowed) return std::unexpected(EngineError::Cancelled);
            return {};
        });
        auto walked = scope->walk(control, logging_visit(temp, log));
        EXPECT_EQ(outcome(walked), "Cancelled");
        // With 7 allowed, the eighth call fails and the count must stay at 8: cleaning up after
        // the error may not consult the control again.
        EXPECT_EQ(calls, allowed + 1) << "no check after the one that failed";
        EXPECT_EQ(counters_of(*budget), before);
        EXPECT_EQ(open_descriptor_count(), descriptorsBefore);
    }
}

TEST_F(Walks, AWalkFromOneEntryCoversItsSubtreeOnly) {
    temp.folder("root");
    temp.folder("root/unit");
    temp.file("root/unit/part", "x");
    temp.file("root/outside", "x");
    temp.folder("other");
    auto scope = pin({"root"});
    WalkLog log;
    EXPECT_EQ(outcome(scope->walk_at_with_pruned(entry_of(scope, "root/unit"), nullptr, logging_visit(temp, log),
                                                 logging_prune(temp, log))),
              "false");
    // The unit has a single child, so this order is certain and can be compared exactly. The file
    // beside the unit must not appear.
    EXPECT_EQ(log.visited, (std::vector<std::string>{"root/unit", "root/unit/part"}));

    // The caller's visited set is shared across calls.
    VisitedPaths visited;
    bool pruned = false;
    WalkLog twice;
    ASSERT_TRUE(scope->walk_entry(entry_of(scope, "root/unit"), nullptr, logging_visit(temp, twice), nullptr,
                                  visited, pruned));
    // The second call finds the entry in the shared set and succeeds without visiting it again.
    // That is not a refusal, so the pruned flag stays false.
    ASSERT_TRUE(scope->walk_entry(entry_of(scope, "root/unit"), nullptr, logging_visit(temp, twice), nullptr,
                                  visited, pruned));
    EXPECT_EQ(twice.times_visited("root/unit"), 1u);
    EXPECT_FALSE(pruned);

    // Uses the same tree and budget but another scope. An entry is valid for the scope that
    // resolved it, so handing it to the first scope is a query error and not a stale scan.
    auto foreign = pin({"other"});
    EXPECT_EQ(outcome(scope->walk_at_with_pruned(entry_of(foreign, "other"), nullptr, logging_visit(temp, log),
                                                 nullptr)),
              "InvalidQuery");

    // The entry changed since it was recorded.
    const ScopedEntry part = entry_of(scope, "root/unit/part");
    // Grows the file from 1 to 6 bytes after its entry was taken, so the walk must notice at its
    // starting point that the entry is out of date.
    temp.file("root/unit/part", "longer");
    EXPECT_EQ(outcome(scope->walk_at_with_pruned(part, nullptr, logging_visit(temp, log), nullptr)), "StaleScan");
}

TEST_F(Walks, TheInventoryWalkCoversTheFoundLocations) {
    temp.folder("main");
    temp.folder("apps");
    temp.folder("apps/Tool.app");
    temp.file("apps/Tool.app/file", "x");
    temp.folder("elsewhere");
    auto main = pin({"main"});
    // The second location does not exist although its parent does. It is left out without an
    // error, so the inventory pins apps alone.
    auto inventory = pin_auxiliary_app_roots(*main, std::vector<std::string>{temp / "apps", temp / "elsewhere/none"},
                                             nullptr);
    ASSERT_TRUE(inventory);
    WalkLog log;
    EXPECT_EQ(outcome(inventory->walk(nullptr, logging_visit(temp, log))), "false");
    // Each folder has one child, so the order is fixed. Neither main nor elsewhere appears, as the
    // inventory walks its own roots and not those of the scope it was made from.
    EXPECT_EQ(log.visited, (std::vector<std::string>{"apps", "apps/Tool.app", "apps/Tool.app/file"}));
}

}  // namespace
}  // namespace mvengine::derived_scope
