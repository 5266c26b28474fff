// The validated home and the scoped protection: resolving the home through
// links, its re-validation, how often a judgement pays the full home
// validation, bundle evidence from inside the scope, and the publication
// wrappers.
#include "protection/scoped_protection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "scan/derived_walk_test_support.h"

namespace mvengine::scoped_protection {
namespace {

using derived_scope::PinnedScopeRef;
using derived_scope::ScopeBudget;
using derived_scope::testing::found;
using derived_scope::testing::outcome;
using derived_scope::testing::pinned_or_throw;
using derived_scope::testing::TempDir;
using protect::PolicyAllowed;
using protect::PolicyProtected;
using protect::PolicyUndecided;
using protect::ProtectedClass;

// Flattens a verdict or an error into one string, so the table tests can compare each outcome with
// a single EXPECT_EQ. The error is tested first because only a result that holds a verdict may be
// dereferenced. An enum appears as its integer value, so reordering the enumerators changes the
// expected texts.
std::string verdict_text(const EngineResult<PolicyVerdict>& verdict) {
    if (!verdict) return std::string(caseName(verdict.error()));
    if (std::holds_alternative<PolicyAllowed>(*verdict)) return "allowed";
    if (const auto* refused = std::get_if<PolicyProtected>(&*verdict)) {
        return "protected " + std::to_string(static_cast<int>(refused->protectedClass));
    }
    // Both other alternatives have returned by now. std::get throws on a mismatch, so a fourth
    // alternative would fail loudly here instead of being printed as undecided.
    return "undecided " + std::to_string(static_cast<int>(std::get<PolicyUndecided>(*verdict).reason));
}

// Spells the same text as the protected branch of verdict_text, so expectations can name an
// enumerator instead of its number. The two formats must change together.
std::string protected_as(ProtectedClass protectedClass) {
    return "protected " + std::to_string(static_cast<int>(protectedClass));
}

TEST(ValidatedHome, AHomeReachedThroughALinkIsRecordedAndRetargetingItIsStale) {
    TempDir temp;
    temp.folder("real");
    temp.folder("real/home");
    temp.folder("other");
    temp.folder("other/home");
    temp.link("real", "via");
    auto budget = ScopeBudget::create();

    // The capture goes through "via", which keeps two paths apart: the given one with the link in
    // it, and the resolved one with "real" in its place.
    auto home = ValidatedHome::capture(temp / "via/home", budget, nullptr);
    ASSERT_TRUE(home) << outcome(home);
    EXPECT_EQ(*home->resolved_path, temp / "real/home");
    EXPECT_EQ(*home->given_path, temp / "via/home");
    // There is a record for the link itself, found by its name. Its target is the text stored in
    // the link, the relative "real", and not the resolved path. A plain folder such as the final
    // "home" has a record without a target.
    const auto link = std::find_if(home->records.begin(), home->records.end(),
                                   [](const HomeRecord& record) { return record.name == "via"; });
    ASSERT_NE(link, home->records.end());
    EXPECT_EQ(link->target, std::optional<std::string>("real"));
    EXPECT_EQ(home->records.back().name, "home");
    EXPECT_FALSE(home->records.back().target.has_value());
    EXPECT_TRUE(home->validate());
    EXPECT_EQ(budget->value(derived_scope::Counter::Roots), 2u) << "the home and \"/\"";
    EXPECT_EQ(budget->value(derived_scope::Counter::Fds), 2u) << "the home and \"/\" stay open";

    // The new link leads to "other/home", which exists, so the given path still reaches a folder.
    // Comparing the recorded link target is what exposes the change; a check of the already opened
    // home sees nothing.
    ASSERT_EQ(::unlink((temp / "via").c_str()), 0);
    temp.link("other", "via");
    EXPECT_EQ(outcome(home->validate()), "StaleScan");
    EXPECT_TRUE(home->validate_identities()) << "the open home itself did not change";
}

TEST(ValidatedHome, RefusesWhatIsNoHome) {
    TempDir temp;
    temp.folder("dir");
    temp.file("file", "x");
    // Chains of links: "l1" -> "l2" -> ... -> "lN" -> "dir".
    const auto chain = [&temp](const std::string& prefix, int links) {
        // With prefix "a" and three links this makes a1 -> a2, a2 -> a3 and a3 -> dir. Each link
        // is made before the one it names, which works because a symbolic link may dangle.
        for (int i = 1; i <= links; ++i) {
            const std::string target = i == links ? "dir" : prefix + std::to_string(i + 1);
            temp.link(target, prefix + std::to_string(i));
        }
        // Starting at the first link makes resolution follow exactly the requested number of
        // links, which places the limit between 40 and 41.
        return temp / (prefix + "1");
    };
    struct Case {
        std::string path;
        const char* expected;
    };
    // A path that exists but is no folder, or runs through a file, is InvalidRoot, as are relative
    // and overlong paths. A missing path is StaleScan instead, so callers can tell a home that is
    // gone from one that could never be valid. The last case shows that "." and ".." steps are
    // resolved and do not cause a refusal.
    const std::vector<Case> cases = {
        {chain("a", 40), "ok"},
        {chain("b", 41), "InvalidRoot"},
        {temp / "file", "InvalidRoot"},
        {temp / "file/below", "InvalidRoot"},
        {"relative/home", "InvalidRoot"},
        {"/" + std::string(5000, 'x'), "InvalidRoot"},
        {temp / "missing", "StaleScan"},
        {temp / "dir/../dir/./", "ok"},
    };
    for (const Case& home : cases) {
        // The trace is cut because one of the paths has more than 5000 characters.
        SCOPED_TRACE(home.path.substr(0, 200));
        auto budget = ScopeBudget::create();
        auto captured = ValidatedHome::capture(home.path, budget, nullptr);
        EXPECT_EQ(outcome(captured), home.expected);
        // Both kinds of accepted path, the chain of 40 links and the one with parent steps, end at
        // the same folder, so one expectation serves for each.
        if (captured) {
            EXPECT_EQ(*captured->resolved_path, temp / "dir");
        }
    }
}

TEST(ValidatedHome, ComponentsKeepNamesAndParentSteps) {
    // Empty names from repeated slashes and "." are dropped, but ".." stays. Cancelling "b/.." in
    // the text would be wrong if "b" were a link, since the parent is then that of the link's
    // target.
    EXPECT_EQ(ValidatedHome::components("/a/./b//../c/"), (std::vector<std::string_view>{"a", "b", "..", "c"}));
    EXPECT_TRUE(ValidatedHome::components("/").empty());
}

class Protection : public ::testing::Test {
protected:
    void SetUp() override {
        // The tree must be complete before the scope pins "home" below. Later tests add to it or
        // change it on purpose.
        temp.folder("home");
        for (const char* folder : {"home/Documents", "home/Downloads", "home/.ssh", "home/Tool.app",
                                   "home/Tool.app/Contents", "home/Tool.app/Contents/MacOS", "home/Fake.app",
                                   "home/Linked.app", "home/elsewhere"}) {
            temp.folder(folder);
        }
        temp.file("home/Documents/doc", "x");
        temp.file("home/Downloads/x", "x");
        temp.file("home/.ssh/key", "x");
        temp.file("home/Tool.app/Contents/MacOS/tool", "x");
        temp.file("home/Fake.app/file", "x");
        temp.file("home/Linked.app/file", "x");
        // The target is relative to the folder holding the link, so it leads to "home/elsewhere".
        // Linked.app therefore has something named "Contents", but not a real folder of its own.
        temp.link("../elsewhere", "home/Linked.app/Contents");
        temp.link("Downloads", "home/shortcut");
        // The scope's single root is the home itself, and it charges the fixture's budget. The
        // budget test at the end relies on that one root when it counts what remains.
        scope = pinned_or_throw({temp / "home"}, budget);
        auto made = ScopedProtection::create(scope, temp / "home", nullptr);
        // An exception in SetUp is a fatal failure for GoogleTest, so the test body does not run
        // with a null protection.
        if (!made) throw std::runtime_error("protection: " + std::string(caseName(made.error())));
        protection = *made;
    }

    // Resolves the path anew on each call. An entry taken before a change on disk still describes
    // the earlier state, which the publication test uses to provoke StaleScan.
    derived_scope::ScopedEntry entry(const std::string& relative) {
        return found(scope->resolve(temp / relative, nullptr));
    }

    // Members are destroyed in reverse order: the protection and the scope go first, then the
    // budget reference, and the temporary folder last, when nothing pinned inside it is left.
    TempDir temp;
    derived_scope::BudgetRef budget = ScopeBudget::create();
    PinnedScopeRef scope;
    std::shared_ptr<ScopedProtection> protection;
};

TEST_F(Protection, JudgesEntriesWithTheRulesOfTheValidatedHome) {
    struct Case {
        const char* path;
        std::string expected;
    };
    // Fake.app has no "Contents", so its name alone does not protect the file. Linked.app and the
    // plain link give the same undecided reason, whose enum value is 2.
    const std::vector<Case> cases = {
        {"home/Downloads/x", "allowed"},
        {"home/Documents/doc", protected_as(ProtectedClass::UserData)},
        {"home/.ssh/key", protected_as(ProtectedClass::Keychains)},
        {"home/Tool.app/Contents/MacOS/tool", protected_as(ProtectedClass::ApplicationBundle)},
        {"home/Fake.app/file", "allowed"},
        // A "Contents" link could lead anywhere.
        {"home/Linked.app/file", "undecided 2"},
        {"home/shortcut", "undecided 2"},
    };
    for (const Case& judged : cases) {
        SCOPED_TRACE(judged.path);
        EXPECT_EQ(verdict_text(protection->classify(entry(judged.path))), judged.expected);
    }
}

TEST_F(Protection, BundleEvidenceComesFromContentsFoldersInsideTheScope) {
    const std::string root = temp / "home";
    struct Case {
        const char* path;
        BundleEvidence expected;
    };
    // A real "Contents" folder makes a bundle, its absence means none, and a link in its place
    // leaves the question open. The ".app" folder counts as inside its own bundle, so it cannot be
    // judged apart from its content.
    for (const Case& bundle : {Case{"home/Tool.app/Contents/MacOS/tool", BundleEvidence::InsideBundle},
                               Case{"home/Tool.app", BundleEvidence::InsideBundle},
                               Case{"home/Fake.app/file", BundleEvidence::NoBundle},
                               Case{"home/Linked.app/file", BundleEvidence::UnverifiableBundle},
                               Case{"home/Downloads/x", BundleEvidence::NoBundle}}) {
        SCOPED_TRACE(bundle.path);
        auto evidence = protection->bundle_marker(temp / bundle.path, root, root, nullptr);
        ASSERT_TRUE(evidence);
        EXPECT_EQ(*evidence, bundle.expected);
    }
    // A ".app" folder above the prefix cannot be looked at inside the scope.
    auto above = protection->bundle_marker("/Other.app/x", root, root, nullptr);
    // The call succeeds with an unverifiable answer. Reporting no bundle would claim knowledge
    // about a folder that the scope cannot reach.
    ASSERT_TRUE(above);
    EXPECT_EQ(*above, BundleEvidence::UnverifiableBundle);
}

TEST_F(Protection, ALinkIsUndecidedWithoutLookingAtTheDisk) {
    // The entry is resolved before the fault injector is installed, because resolving may itself
    // make the system calls counted below.
    const derived_scope::ScopedEntry link = entry("home/shortcut");
    platform::FaultRules rules;
    platform::ScopedFaultInjector installed(rules);
    EXPECT_EQ(verdict_text(protection->classify(link)), "undecided 2");
    // The kind stored in the entry settles the verdict. Zero calls also show that such a judgement
    // does not look at the home on disk.
    EXPECT_EQ(rules.calls(platform::SystemCall::Status), 0u);
    EXPECT_EQ(rules.calls(platform::SystemCall::Open), 0u);
}

TEST_F(Protection, OneFolderPaysTheFullHomeValidationEvery1025Judgements) {
    temp.folder("home/many");
    for (int i = 0; i < 2000; ++i) temp.file("home/many/f" + std::to_string(i));
    std::vector<derived_scope::ScopedEntry> entries;
    const derived_scope::VisitHook collect = [&](const derived_scope::ScopedEntry& visited) -> EngineResult<bool> {
        if (visited.kind == derived_scope::ScopedKind::File) entries.push_back(visited);
        return true;
    };
    // The hook answers true for each entry, and the walk then ends with the value false. Comparing
    // the text also tells that value from an error.
    ASSERT_EQ(outcome(scope->walk_at_with_pruned(entry("home/many"), nullptr, collect, nullptr)), "false");
    ASSERT_EQ(entries.size(), 2000u);

    std::vector<std::size_t> full;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Comparing the counter around each judgement yields the indices that paid. Index 0 pays
        // because no folder is remembered yet, 1 to 1024 go free, and 1025 pays again. The next
        // payment would come at 2050, past the 2000 entries.
        const std::uint64_t before = protection->full_validations();
        ASSERT_EQ(verdict_text(protection->classify(entries[i])), "allowed") << i;
        if (protection->full_validations() != before) full.push_back(i);
    }
    EXPECT_EQ(full, (std::vector<std::size_t>{0, 1025}));

    // Alternating between two folders pays it every time.
    const derived_scope::ScopedEntry other = entry("home/Downloads/x");
    const std::uint64_t before = protection->full_validations();
    // Even steps judge the file in Downloads and odd ones a file in "many", so each folder differs
    // from the one before. The first step differs too, since the loop above ended in "many". No
    // free run ever starts, and six judgements pay six times.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(protection->classify(i % 2 == 0 ? other : entries[i]));
    EXPECT_EQ(protection->full_validations() - before, 6u);
}

TEST_F(Protection, ObservedJudgementsCountOutsideAnyFolder) {
    // With no folder remembered, observed judgements count up from the
    // start; a judgement in a folder in between restarts the count.
    std::vector<bool> answers;
    for (int i = 0; i < 3; ++i) answers.push_back(*protection->home_needs_full_validation(std::nullopt));
    // The first sight of "/a" pays. The next line spells it with a trailing slash and goes free,
    // so both spellings count as one folder. Going back to no folder is again a change and pays
    // once.
    answers.push_back(*protection->home_needs_full_validation(std::string_view("/a")));
    answers.push_back(*protection->home_needs_full_validation(std::string_view("/a/")));
    answers.push_back(*protection->home_needs_full_validation(std::nullopt));
    answers.push_back(*protection->home_needs_full_validation(std::nullopt));
    EXPECT_EQ(answers, (std::vector<bool>{false, false, false, true, false, true, false}));
    // The paid answer five lines up restarted the count and the one after it was the first free
    // answer. These 1022 make 1023, the next line is the 1024th, and the last one pays, which is
    // the same period as for a folder.
    for (int i = 0; i < 1022; ++i) ASSERT_FALSE(*protection->home_needs_full_validation(std::nullopt)) << i;
    EXPECT_FALSE(*protection->home_needs_full_validation(std::nullopt));
    EXPECT_TRUE(*protection->home_needs_full_validation(std::nullopt));
}

TEST_F(Protection, AChangedHomeFailsTheNextFullValidation) {
    EXPECT_EQ(verdict_text(protection->classify(entry("home/Downloads/x"))), "allowed");
    // The old home lives on under another name while a new folder takes its path. The path still
    // resolves, so only the recorded identity can tell the two apart. The judgement just before
    // had passed, and the coordinate request must not lean on it.
    ASSERT_EQ(std::rename((temp / "home").c_str(), (temp / "moved").c_str()), 0);
    temp.folder("home");
    EXPECT_EQ(outcome(protection->validated_home_coordinate()), "StaleScan");
}

TEST_F(Protection, PublicationIsValidatedWithTheHomeBeforeAndAfter) {
    // The path is taken while the file holds "x" and is reused unchanged to the end, so the final
    // StaleScan comes from the disk and not from a new query.
    const derived_scope::ScopedEntry published = entry("home/Downloads/x");
    const std::vector<derived_scope::ScopedPath> paths = {published.path};
    EXPECT_EQ(outcome(protection->validate_publication(paths)), "ok");
    auto partition = derived_scope::RootObservationPartition::observe(scope, nullptr);
    ASSERT_TRUE(partition);
    EXPECT_EQ(outcome(protection->validate_publication_with_partition(paths, *partition)), "ok");
    auto coordinate = protection->validated_home_coordinate();
    ASSERT_TRUE(coordinate);
    EXPECT_EQ(*coordinate, temp / "home");

    // A path under a root of another scope.
    TempDir elsewhere;
    elsewhere.folder("root");
    // This scope shares the budget but has a root of its own, and its path exists and is
    // unchanged. InvalidQuery thus means that the path belongs to another scope, which is kept
    // apart from StaleScan.
    auto other = pinned_or_throw({elsewhere / "root"}, budget);
    const std::vector<derived_scope::ScopedPath> foreign = {found(other->resolve(elsewhere / "root", nullptr)).path};
    EXPECT_EQ(outcome(protection->validate_publication(foreign)), "InvalidQuery");
    EXPECT_EQ(outcome(protection->validate_publication_with_partition(foreign, *partition)), "InvalidQuery");
    EXPECT_EQ(outcome(protection->classify_with_partition(found(other->resolve(elsewhere / "root", nullptr)),
                                                          *partition)),
              "InvalidQuery");

    // The published file changed.
    temp.file("home/Downloads/x", "changed");
    EXPECT_EQ(outcome(protection->validate_publication(paths)), "StaleScan");
}

// With nested or repeated roots a walk records a bundle's folders under one
// root while its "Contents" folder is looked up under the other: the bundle
// is recognised all the same, and the judged entry may be published.
TEST(ProtectionWithNestedRoots, ABundleInTheInnerRootIsJudgedAfterAWalk) {
    TempDir temp;
    for (const char* folder : {"home", "home/Apps", "home/Apps/Tool.app", "home/Apps/Tool.app/Contents",
                               "home/Apps/Tool.app/Contents/MacOS"}) {
        temp.folder(folder);
    }
    temp.file("home/Apps/Tool.app/Contents/MacOS/tool", "x");
    const std::string tool = temp / "home/Apps/Tool.app/Contents/MacOS/tool";
    // The outer root first, the inner first, and each one twice. In the last order the home lies
    // above both roots, so the protection must work for a home that the scope does not contain.
    const std::vector<std::vector<std::string>> orders = {
        {"home", "home/Apps"}, {"home/Apps", "home"}, {"home", "home"}, {"home/Apps", "home/Apps"}};
    for (const auto& roots : orders) {
        SCOPED_TRACE(roots[0] + " then " + roots[1]);
        const derived_scope::BudgetRef budget = ScopeBudget::create();
        auto scope = pinned_or_throw({temp / roots[0], temp / roots[1]}, budget);
        auto made = ScopedProtection::create(scope, temp / "home", nullptr);
        ASSERT_TRUE(made) << outcome(made);
        std::optional<derived_scope::ScopedEntry> walked;
        const derived_scope::VisitHook visit =
            [&](const derived_scope::ScopedEntry& entry) -> EngineResult<bool> {
            // Later matches overwrite earlier ones, so if overlapping roots present the file
            // twice, the last entry is judged.
            if (*entry.physical_path == tool) walked = entry;
            return true;
        };
        ASSERT_EQ(outcome(scope->walk(nullptr, visit)), "false");
        ASSERT_TRUE(walked);
        EXPECT_EQ(verdict_text((*made)->classify(*walked)), protected_as(ProtectedClass::ApplicationBundle));
        // Publishes the very path the walk produced, without resolving it again, so the root
        // recorded by the walk has to be accepted.
        const std::vector<derived_scope::ScopedPath> published = {walked->path};
        EXPECT_EQ(outcome((*made)->validate_publication(published)), "ok");
    }
}

TEST_F(Protection, ReleasingTheProtectionReturnsItsBudget) {
    const derived_scope::testing::Counters withProtection = derived_scope::testing::counters_of(*budget);
    // The fixture holds the last reference, since the local result in SetUp is gone, so this
    // destroys the object. The scope stays alive and accounts for the one root that is left.
    protection.reset();
    const derived_scope::testing::Counters without = derived_scope::testing::counters_of(*budget);
    EXPECT_EQ(withProtection[0] - without[0], 2u) << "the home and \"/\"";
    EXPECT_EQ(withProtection[3] - without[3], 2u);
    EXPECT_EQ(without[0], 1u) << "the pinned root";
}

}  // namespace
}  // namespace mvengine::scoped_protection
