// The store of proven folders: a folder lent to a later access is proven
// again where it lies, the opens that saves, and how few folders the store
// keeps and gives back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "platform/fault_injection.h"
#include "scan/derived_scope_folders.h"
#include "scan/derived_scope_test_support.h"

namespace mvengine::derived_scope {
namespace {

using namespace testing;

// A small scope for one case to change at will. The members are destroyed in reverse order, so the
// scope goes before the budget and the folder it was pinned on.
struct Tree {
    TempDir temp;
    BudgetRef budget = ScopeBudget::create();
    PinnedScopeRef scope;

    Tree() {
        temp.folder("root");
        temp.folder("root/a");
        temp.folder("root/a/b");
        temp.file("root/a/b/one", "one");
        temp.file("root/a/b/two", "two");
        scope = pinned_or_throw({temp / "root"}, budget);
    }

    // Resolves at the moment of the call, so an entry taken before a change keeps the facts from
    // before it.
    ScopedEntry entry(std::string_view relative) const {
        return found(scope->resolve(temp / std::string(relative), nullptr));
    }
    // Throws when the rename fails, since a change that did not happen would leave the case
    // testing an untouched tree.
    void rename(std::string_view from, std::string_view to) const {
        if (::rename((temp / std::string(from)).c_str(), (temp / std::string(to)).c_str()) != 0) {
            throw std::runtime_error("rename failed");
        }
    }
};

TEST(ProvenFolders, AFolderLentAgainIsProvenWhereItLies) {
    struct Case {
        const char* name;
        std::function<void(const Tree&, platform::FaultRules&)> change;
        std::optional<EngineError> expected;  // none: the second file is read
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](const Tree&, platform::FaultRules&) {}, std::nullopt},
        {"the folder renamed away and another put in its place",
         [](const Tree& tree, platform::FaultRules&) {
             // The held folder still holds "two" under its new name; the
             // path now leads to another file of the same name.
             tree.rename("root/a/b", "root/a/old");
             tree.temp.folder("root/a/b");
             // Same name and same bytes as the file it stands in for, so neither the path nor the
             // contents give the swap away.
             tree.temp.file("root/a/b/two", "two");
         },
         EngineError::StaleScan},
        {"a folder above it replaced by a link to it",
         [](const Tree& tree, platform::FaultRules&) {
             tree.rename("root/a", "root/moved");
             // The link leads to the very same folders and files, so what must be refused is the
             // link on the chain, not what lies behind it.
             tree.temp.link(tree.temp / "root/moved", "root/a");
         },
         EngineError::StaleScan},
        {"the folder itself replaced by a link to it",
         [](const Tree& tree, platform::FaultRules&) {
             tree.rename("root/a/b", "root/a/real");
             tree.temp.link("real", "root/a/b");
         },
         EngineError::StaleScan},
        {"the folder turned dataless",
         [](const Tree&, platform::FaultRules& rules) { rules.add_flags("b", platform::flagDataless); },
         EngineError::Unsupported},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const Tree tree;
        const ScopedEntry one = tree.entry("root/a/b/one");
        // Resolved before the change, so both reads below are held against the tree as it was
        // first seen.
        const ScopedEntry two = tree.entry("root/a/b/two");
        // Counted with the root already pinned, so its descriptor is part of the baseline.
        const std::size_t descriptors = open_descriptor_count();
        {
            ProvenFolders store;
            // No call below is handed the store; it takes part in the opens because this object is
            // alive.
            const ProvenFolders::Use use(store);
            // Reading "one" walks through "a" and "b" and leaves both in the store for "two",
            // which lies in the same folder.
            ASSERT_TRUE(one.path.open_read(nullptr));
            EXPECT_EQ(store.held(), 2u) << "\"a\" and \"b\" are kept";

            platform::FaultRules rules;
            each.change(tree, rules);
            const platform::ScopedFaultInjector installed(rules);
            auto read = two.path.open_read(nullptr);
            auto current = two.path.validate_current(nullptr);
            if (each.expected) {
                ASSERT_FALSE(read);
                EXPECT_EQ(read.error(), *each.expected);
                ASSERT_FALSE(current);
                EXPECT_EQ(current.error(), *each.expected);
            } else {
                ASSERT_TRUE(read) << caseName(read.error());
                EXPECT_TRUE(current);
                // Counted after both calls: with "a" and "b" lent, open_read opens "two" and
                // validate_current adds no open of its own.
                EXPECT_EQ(rules.calls(platform::SystemCall::Open), 1u) << "the file alone is opened";
            }
        }
        // Checked outside the block, once the store and the read are gone and their units are due
        // back.
        EXPECT_EQ(tree.budget->value(Counter::Fds), 1u) << "only the pinned root stays open";
        EXPECT_EQ(open_descriptor_count(), descriptors);
    }
}

TEST(ProvenFolders, TheStoreKeepsFewFoldersAndOnlyWithinItsShareOfTheBudget) {
    Tree tree;
    tree.temp.folder("root/a/b/c");
    tree.temp.file("root/a/b/c/three", "three");
    const ScopedEntry three = tree.entry("root/a/b/c/three");
    {
        // Room for two, while the chain to "three" passes through "a", "b" and "c", so one must
        // leave.
        ProvenFolders store(2);
        const ProvenFolders::Use use(store);
        ASSERT_TRUE(three.path.validate_current(nullptr));
        EXPECT_EQ(store.held(), 2u) << "the least recently used of three folders left";
        // One for the pinned root and two for the kept folders; the walk itself holds nothing once
        // it has answered.
        EXPECT_EQ(tree.budget->value(Counter::Fds), 3u);
    }
    EXPECT_EQ(tree.budget->value(Counter::Fds), 1u);

    // A budget whose descriptors are mostly taken keeps none: the walks and
    // opens that hold them must not be refused for the store's sake.
    auto taken = tree.budget->reserve_fds(ProvenFolders::keepWithinFds);
    ASSERT_TRUE(taken);
    // Made without a limit of two, so that it ends up empty comes from the budget and not from its
    // size.
    ProvenFolders store;
    const ProvenFolders::Use use(store);
    ASSERT_TRUE(three.path.validate_current(nullptr));
    EXPECT_EQ(store.held(), 0u);
    EXPECT_EQ(tree.budget->value(Counter::Fds), 1u + ProvenFolders::keepWithinFds);
}

}  // namespace
}  // namespace mvengine::derived_scope
