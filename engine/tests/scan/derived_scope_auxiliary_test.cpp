// The auxiliary scope of the application folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include "scan/derived_scope_test_support.h"

namespace mvengine::derived_scope {
namespace {

using namespace testing;

// The fixture keeps one pinned main scope beside a separate "system" tree. The auxiliary scopes
// are pinned from that tree and charged to the main scope's budget.
class AuxiliaryRoots : public ::testing::Test {
protected:
    void SetUp() override {
        temp.folder("main");
        temp.folder("system");
        temp.folder("system/Applications");
        temp.folder("system/Applications/Tool.app");
        temp.folder("system/Utilities");
        // The file and the link both exist but are not real folders, so they must be told apart
        // from a folder that is missing.
        temp.file("system/Stray", "not a folder");
        temp.link(temp / "system/Applications", "system/Linked");
        budget = ScopeBudget::create();
        // Pinning the main folder takes one root and one descriptor from the budget. Later checks
        // that expect a count of 1 refer to this scope.
        main = pinned_or_throw({temp / "main"}, budget);
    }

    template <class State>
    static bool is(const AuxiliaryRootState& state) {
        // std::get throws for the wrong alternative, so tests assert this first wherever they go
        // on to read the contents of the state.
        return std::holds_alternative<State>(state);
    }

    // Members are destroyed in reverse order: the main scope goes first, then this handle to the
    // budget, then the temporary folder.
    TempDir temp;
    BudgetRef budget;
    PinnedScopeRef main;
};

TEST_F(AuxiliaryRoots, FoldersWithOneParentShareOneRoot) {
    const std::vector<std::string> folders{temp / "system/Applications", temp / "system/Utilities",
                                           temp / "system/Absent", temp / "system/Stray", temp / "system/Linked"};
    // The main scope's root is already counted, so the sharing is measured as a difference: five
    // folders with one parent add one root, not five.
    const std::uint64_t rootsBefore = budget->value(Counter::Roots);
    auto inventory = pin_auxiliary_app_roots(*main, folders, nullptr);
    ASSERT_TRUE(inventory) << caseName(inventory.error());
    EXPECT_EQ(inventory->scope->roots.size(), 1u);
    EXPECT_EQ(budget->value(Counter::Roots), rootsBefore + 1);
    EXPECT_EQ(inventory->origin, main->origin);
    EXPECT_EQ(inventory->budget, budget);
    ASSERT_EQ(inventory->roots.size(), 5u);
    // The answers keep the order of the requested folders, which is why the checks below can go by
    // index.
    EXPECT_EQ(*inventory->roots[0].first, folders[0]);
    ASSERT_TRUE(is<auxiliary::Found>(inventory->roots[0].second));
    EXPECT_EQ(std::get<auxiliary::Found>(inventory->roots[0].second).entry.kind, ScopedKind::Directory);
    EXPECT_TRUE(is<auxiliary::Found>(inventory->roots[1].second));
    ASSERT_TRUE(is<auxiliary::Missing>(inventory->roots[2].second));
    // "system" itself exists, so it is the folder that is absent and not its parent.
    EXPECT_FALSE(std::get<auxiliary::Missing>(inventory->roots[2].second).parent_missing);
    EXPECT_TRUE(is<auxiliary::Unavailable>(inventory->roots[3].second)) << "a file";
    EXPECT_TRUE(is<auxiliary::Unavailable>(inventory->roots[4].second)) << "a link";

    EXPECT_EQ(answer_of(inventory->resolve(temp / "system/Applications/Tool.app", nullptr)), "Found");
    // A folder that was not found opens no part of the tree: a path below it is outside the scope,
    // not merely missing.
    EXPECT_EQ(answer_of(inventory->resolve(temp / "system/Absent/Tool.app", nullptr)), "OutsideScope");
    // The auxiliary scope answers for its own folders alone. The main scope's folder is not
    // reachable through it, although both share one budget.
    EXPECT_EQ(answer_of(inventory->resolve(temp / "main", nullptr)), "OutsideScope");
    EXPECT_TRUE(inventory->validate_inventory(nullptr));

    // The missing folder appears before publication.
    temp.folder("system/Absent");
    // An absence is an observation like any other. The same inventory validated just before, so
    // the new folder is what makes it stale.
    EXPECT_EQ(inventory->validate_inventory(nullptr).error(), EngineError::StaleScan);
}

TEST_F(AuxiliaryRoots, AFolderWhoseParentIsMissingIsMissing) {
    // Two levels are missing above the first folder. The second folder has an existing parent and
    // must still be found.
    const std::vector<std::string> folders{temp / "nowhere/deeper/Applications", temp / "system/Applications"};
    auto inventory = pin_auxiliary_app_roots(*main, folders, nullptr);
    ASSERT_TRUE(inventory) << caseName(inventory.error());
    ASSERT_TRUE(is<auxiliary::Missing>(inventory->roots[0].second));
    EXPECT_TRUE(std::get<auxiliary::Missing>(inventory->roots[0].second).parent_missing);
    EXPECT_TRUE(is<auxiliary::Found>(inventory->roots[1].second));
    EXPECT_TRUE(inventory->validate_inventory(nullptr));

    // Its parent appearing later is caught at publication, as any absence.
    temp.folder("nowhere");
    // Just the topmost missing ancestor was created; "deeper" and "Applications" are still absent.
    // That is already enough to make the recorded absence stale.
    EXPECT_EQ(inventory->validate_inventory(nullptr).error(), EngineError::StaleScan);
}

TEST_F(AuxiliaryRoots, TheApplicationFoldersOfThisMachineAreMissingNotFailures) {
    // The folders the application features ask for; on Linux none of them
    // exists, and the home folder is a fresh one here.
    temp.folder("home");
    const std::vector<std::string> folders{"/Applications", temp / "home/Applications", "/System/Applications",
                                           "/System/Cryptexes/App/System/Applications"};
    for (const std::string& folder : {folders[0], folders[2], folders[3]}) {
        // The expectations below hold just where these folders are absent. The home folder needs
        // no such check, being created fresh by this test.
        if (::access(folder.c_str(), F_OK) == 0) GTEST_SKIP() << folder << " exists on this machine";
    }
    // The count is taken before the inner block, so leaving that block shows whether dropping the
    // inventory closes the descriptors it opened.
    const std::size_t descriptors = open_descriptor_count();
    {
        auto inventory = pin_auxiliary_app_roots(*main, folders, nullptr);
        ASSERT_TRUE(inventory) << caseName(inventory.error());
        for (const auto& [folder, state] : inventory->roots) {
            EXPECT_TRUE(is<auxiliary::Missing>(state)) << *folder;
        }
        // The three system paths share "/" as their nearest existing ancestor, and the fourth
        // folder has the new home folder as its parent.
        EXPECT_EQ(inventory->scope->roots.size(), 2u) << "\"/\" and the home folder";
        EXPECT_TRUE(inventory->validate_inventory(nullptr));
    }
    EXPECT_EQ(open_descriptor_count(), descriptors);
    EXPECT_EQ(budget->value(Counter::Roots), 1u) << "only the main scope's root";
}

TEST_F(AuxiliaryRoots, RefusesBadFolderLists) {
    // The 33 entries are one and the same path, so the limit applies to the length of the list and
    // not to the number of distinct folders or parents.
    const std::vector<std::string> tooMany(33, temp / "system/Applications");
    EXPECT_EQ(pin_auxiliary_app_roots(*main, tooMany, nullptr).error(), EngineError::ResourceLimit);
    // In turn: a root without a parent to pin, a relative path, and a path that ends in a slash
    // and so has no last component.
    for (const std::string& bad : {std::string("/"), std::string("relative/Applications"), temp / "system/"}) {
        SCOPED_TRACE(bad);
        const std::vector<std::string> folders{bad};
        EXPECT_EQ(pin_auxiliary_app_roots(*main, folders, nullptr).error(), EngineError::InvalidRoot);
    }
    // A parent that is a link is refused as a fresh capture refuses it.
    temp.link(temp / "system", "linked-parent");
    // The link leads to the real "system" folder, which does contain Applications. The refusal
    // therefore comes from the link and not from a missing target.
    const std::vector<std::string> throughLink{temp / "linked-parent/Applications"};
    EXPECT_EQ(pin_auxiliary_app_roots(*main, throughLink, nullptr).error(), EngineError::InvalidRoot);
    // The refused calls must leave nothing behind: the one root and the one descriptor still
    // counted belong to the main scope.
    EXPECT_EQ(budget->value(Counter::Roots), 1u);
    EXPECT_EQ(budget->value(Counter::Fds), 1u);
}

TEST_F(AuxiliaryRoots, CancellingTheMainOperationStopsTheAuxiliaryScope) {
    const auto cancelled = std::make_shared<bool>(false);
    // The flag is attached to the main scope alone. The auxiliary calls below pass a null argument
    // of their own, so the cancellation they report can come from the main scope's check and
    // nowhere else.
    auto cancellableMain = pin_paths({temp / "main"}, budget, cancellable(cancelled));
    ASSERT_TRUE(cancellableMain);
    const std::vector<std::string> folders{temp / "system/Applications"};
    auto inventory = pin_auxiliary_app_roots(**cancellableMain, folders, nullptr);
    ASSERT_TRUE(inventory);

    *cancelled = true;
    EXPECT_EQ(inventory->resolve(temp / "system/Applications/Tool.app", nullptr).error(), EngineError::Cancelled);
    EXPECT_EQ(inventory->validate_inventory(nullptr).error(), EngineError::Cancelled);
    // Once the flag is set, pinning a new auxiliary scope is refused too, not just the use of an
    // existing one.
    EXPECT_EQ(pin_auxiliary_app_roots(**cancellableMain, folders, nullptr).error(), EngineError::Cancelled);
}

}  // namespace
}  // namespace mvengine::derived_scope
