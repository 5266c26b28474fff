// Walks stopped at random places (by the caller's control or the sparse
// walk's stop hook) leave no descriptor open and no budget taken.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "scan/derived_walk_test_support.h"

namespace mvengine::derived_scope {
namespace {

using namespace testing;

TEST(WalkStops, AThousandWalksWithRandomStopsLeaveNothingBehind) {
    TempDir temp;
    temp.folder("root");
    temp.folder("root/a");
    temp.file("root/a/x", "x");
    temp.file("root/a/y", "y");
    temp.folder("root/b");
    temp.folder("root/b/c");
    temp.file("root/b/c/z", "z");
    temp.folder("root/skipped");
    temp.file("root/f", "f");
    const std::size_t descriptorsBefore = open_descriptor_count();

    // Seeded: the same stops on every run.
    std::mt19937 random(20'240'601);
    std::map<std::string, int> outcomes;
    for (int round = 0; round < 1000; ++round) {
        auto budget = ScopeBudget::create();
        {
            auto scope = pinned_or_throw({temp / "root"}, budget, {exclusion_for(temp / "root/skipped")});
            // Checks allowed before the control answers `Cancelled`; beyond
            // what any walk here needs, the walk finishes.
            const int allowed = std::uniform_int_distribution<int>(0, 120)(random);
            int calls = 0;
            const Check control = make_check([&]() -> EngineResult<void> {
                if (++calls > allowed) return std::unexpected(EngineError::Cancelled);
                return {};
            });
            WalkLog log;
            const VisitHook visit = logging_visit(temp, log);
            const PruneHook prune = logging_prune(temp, log);
            std::string result;
            switch (std::uniform_int_distribution<int>(0, 3)(random)) {
                case 0: result = outcome(scope->walk(control, visit)); break;
                case 1: result = outcome(scope->walk_with_pruned(control, visit, prune)); break;
                case 2: {
                    auto unit = scope->resolve(temp / "root/b", nullptr);
                    result = outcome(scope->walk_at_with_pruned(found(unit), control, visit, prune));
                    break;
                }
                default: {
                    const int entries = std::uniform_int_distribution<int>(0, 10)(random);
                    const StopHook stop = [&log, entries] { return static_cast<int>(log.visited.size()) >= entries; };
                    auto walked = scope->walk_sparse(control, {}, stop, logging_entry(temp, log), prune);
                    result = walked && walked->stopped ? "stopped" : outcome(walked);
                    break;
                }
            }
            ++outcomes[result];
        }
        const Counters left = counters_of(*budget);
        EXPECT_EQ(left, (Counters{0, 0, 0, 0, 0})) << "round " << round;
        ASSERT_EQ(open_descriptor_count(), descriptorsBefore) << "round " << round;
    }
    // The rounds ended in every way a walk can end here.
    EXPECT_GT(outcomes["Cancelled"], 0);
    EXPECT_GT(outcomes["stopped"], 0);
    EXPECT_GT(outcomes["true"], 0);
    EXPECT_GT(outcomes["ok"] + outcomes["false"], 0);
}

}  // namespace
}  // namespace mvengine::derived_scope
