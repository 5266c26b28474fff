// Capturing a finished scan or fresh folders, and pinning the capture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "scan/derived_scope_test_support.h"

namespace mvengine::derived_scope {
namespace {

using namespace testing;

// Exercises how a scope is captured, from a finished scan, from grants or from fresh path
// spellings, and how a capture becomes a pinned scope. A typical test builds a temporary folder
// tree, takes a capture and moves it into DerivedScope::pin together with a budget. Some tests
// change the tree or the reported status in between, so that pin has to notice the difference.
// Budget counters and the open descriptor count show that a refused capture or pin gives back what
// it took. The last test leaves the file system alone and checks the error mappings directly.
void rename_path(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) throw std::runtime_error("rename failed: " + from);
}

TEST(DerivedScopePin, PinsTheRootsAndExclusionsOfAFinishedScan) {
    TempDir temp;
    temp.folder("root");
    temp.folder("root/skip");
    temp.file("root/kept", "x");
    auto walk = scanner::testing::make_scanner({temp / "root"}, {exclusion_for(temp / "root/skip")});
    scanner::testing::run_to_end(walk);
    ASSERT_TRUE(walk.completed());

    auto captured = walk.derived_scope();
    ASSERT_TRUE(captured);
    ASSERT_EQ(captured->roots.size(), 1u);
    EXPECT_EQ(*captured->roots[0].path, temp / "root");
    // A root taken from a scan carries no caller's spelling, so input is unset here; the fresh
    // captures further down do keep the text they were given.
    EXPECT_FALSE(captured->roots[0].input);
    EXPECT_FALSE(captured->lease);

    const BudgetRef budget = ScopeBudget::create();
    // The capture is moved into the pin, so its fields have to be checked before this line and not
    // after it.
    auto pinned = DerivedScope::pin(std::move(*captured), nullptr, budget);
    ASSERT_TRUE(pinned);
    const PinnedDerivedScope& scope = **pinned;
    ASSERT_EQ(scope.roots.size(), 1u);
    // Both sides are pointers to the path, so this compares addresses: equal text held in two
    // separate strings would fail.
    EXPECT_EQ(scope.roots[0]->path, scope.roots[0]->root.path) << "one shared path";
    EXPECT_EQ(scope.exclusions.size(), 1u);
    EXPECT_TRUE(scope.origin);
    // The root's text is charged once although two members refer to it, and the exclusion adds its
    // own length. If the root's path has 20 characters, root/skip has 25 and the counter reads 45.
    EXPECT_EQ(budget->value(Counter::RetainedBytes), (temp / "root").size() + (temp / "root/skip").size());

    // The scan hands out its scope a second time, so taking a capture does not use it up.
    auto again = DerivedScope::pin(*walk.derived_scope(), nullptr, budget);
    ASSERT_TRUE(again);
    EXPECT_NE((*again)->origin, scope.origin) << "each pin makes its own origin";
}

TEST(DerivedScopePin, AChangedRootOrExclusionIsStale) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> change;
    };
    const std::vector<Case> cases = {
        {"root replaced by a new folder of the same name",
         [](const TempDir& temp) {
             // Moving the folder aside instead of deleting it keeps its inode in use, so the new
             // folder cannot be given the same one and must have another identity.
             rename_path(temp / "root", temp / "old");
             temp.folder("root");
         }},
        {"root deleted", [](const TempDir& temp) { ::rmdir((temp / "root/skip").c_str()), ::rmdir((temp / "root").c_str()); }},
        {"root replaced by a link to itself",
         [](const TempDir& temp) {
             // The path still leads to the captured folder, now through a link. Following the link
             // would find the right identity, so the pin has to refuse the link itself.
             rename_path(temp / "root", temp / "old");
             temp.link(temp / "old", "root");
         }},
        {"exclusion replaced",
         [](const TempDir& temp) {
             // The root stays the same folder here, so the failure has to come from the check of
             // the exclusion.
             rename_path(temp / "root/skip", temp / "old");
             temp.folder("root/skip");
         }},
    };
    for (const Case& change : cases) {
        SCOPED_TRACE(change.name);
        TempDir temp;
        temp.folder("root");
        temp.folder("root/skip");
        std::vector<scan_scope::RootGrant> grants{grant_for(temp / "root")};
        std::vector<scan_scope::Exclusion> exclusions{exclusion_for(temp / "root/skip")};
        auto captured = DerivedScope::capture(grants, exclusions);
        ASSERT_TRUE(captured);
        change.change(temp);

        const BudgetRef budget = ScopeBudget::create();
        // Counted after the capture, so the comparison at the end covers only what the failed pin
        // opened.
        const std::size_t descriptors = open_descriptor_count();
        auto pinned = DerivedScope::pin(std::move(*captured), nullptr, budget);
        ASSERT_FALSE(pinned);
        EXPECT_EQ(pinned.error(), EngineError::StaleScan);
        EXPECT_EQ(counters_of(*budget), (Counters{0, 0, 0, 0, 0}));
        EXPECT_EQ(open_descriptor_count(), descriptors);
    }
}

// Nothing on disk changes in this test. The capture and the resolved entry are taken with the true
// status, and a rewriter then alters one field of what is reported for the two folders.
TEST(DerivedScopePin, IdentitiesCompareInFull) {
    // The same device and inode with another birth time, or a device that
    // differs only above its low 32 bits, is another object.
    const std::vector<std::pair<const char*, std::function<void(platform::Stat&)>>> changes = {
        {"birth time", [](platform::Stat& status) { status.creation_nanoseconds += 1; }},
        {"high device bits", [](platform::Stat& status) { status.device += std::uint64_t{1} << 40; }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        TempDir temp;
        temp.folder("root");
        temp.folder("root/sub");
        const BudgetRef budget = ScopeBudget::create();
        auto scope = pinned_or_throw({temp / "root"}, budget);
        const ScopedEntry sub = found(scope->resolve(temp / "root/sub", nullptr));

        std::vector<scan_scope::RootGrant> grants{grant_for(temp / "root")};
        auto captured = DerivedScope::capture(grants, {});
        ASSERT_TRUE(captured);
        scanner::testing::StatusRewriter rewriter;
        rewriter.rewrite({std::nullopt, platform::testing::inode_of(temp / "root"), change});
        rewriter.rewrite({std::nullopt, platform::testing::inode_of(temp / "root/sub"), change});
        // Installed last and destroyed first, so the rewriter it refers to outlives it and the
        // next round starts with the true status again.
        platform::ScopedFaultInjector installed(rewriter);
        // The first check covers a capture pinned after the change, the second an entry resolved
        // before it. They need a rewrite rule each, one for the root and one for sub.
        EXPECT_EQ(DerivedScope::pin(std::move(*captured), nullptr, budget).error(), EngineError::StaleScan);
        EXPECT_EQ(sub.path.validate_observation_current(nullptr).error(), EngineError::StaleScan);
    }
}

TEST(DerivedScopePin, FreshCapturesRefuseWhatIsNotADirectory) {
    TempDir temp;
    temp.folder("folder");
    temp.file("file");
    temp.link(temp / "folder", "link");
    struct Case {
        std::string path;
        EngineError expected;
    };
    // Something that exists but is not a folder gives InvalidRoot, even a link that leads to a
    // folder, while a path that cannot be reached gives RootUnavailable. The explicit length 9
    // keeps the NUL byte and what follows it in the string; without it the text would end at
    // "/bad".
    const std::vector<Case> cases = {
        {temp / "link", EngineError::InvalidRoot},
        {temp / "file", EngineError::InvalidRoot},
        {temp / "missing", EngineError::RootUnavailable},
        {temp / "file/below", EngineError::RootUnavailable},
        {std::string("/bad\0path", 9), EngineError::InvalidRoot},
    };
    for (const Case& refused : cases) {
        SCOPED_TRACE(refused.path);
        const BudgetRef budget = ScopeBudget::create();
        // A good folder comes before the refused path, so the zero counters also show that one bad
        // path refuses the whole list and leaves nothing charged for the good one.
        const std::vector<std::string> paths{temp / "folder", refused.path};
        auto captured = DerivedScope::capture_fresh(paths, nullptr, budget);
        ASSERT_FALSE(captured);
        EXPECT_EQ(captured.error(), refused.expected);
        EXPECT_EQ(counters_of(*budget), (Counters{0, 0, 0, 0, 0}));
    }

    const BudgetRef budget = ScopeBudget::create();
    // The folder itself is valid, as the cases above use it too, so the refusal comes from the
    // number of paths.
    const std::vector<std::string> tooMany(33, temp / "folder");
    auto captured = DerivedScope::capture_fresh(tooMany, nullptr, budget);
    ASSERT_FALSE(captured);
    EXPECT_EQ(captured.error(), EngineError::ResourceLimit);
}

// Runs a test inside another working folder, and goes back afterwards.
class InWorkingFolder {
public:
    explicit InWorkingFolder(const std::string& folder) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    // Also runs when a failed ASSERT returns early from the test, so later tests in the same
    // process do not inherit the folder.
    ~InWorkingFolder() { std::filesystem::current_path(saved_); }
    // A copy would switch the working folder back a second time when it is destroyed.
    InWorkingFolder(const InWorkingFolder&) = delete;
    InWorkingFolder& operator=(const InWorkingFolder&) = delete;

private:
    std::filesystem::path saved_;
};

// A relative spelling is made absolute against the working folder; the
// empty spelling names the working folder itself.
TEST(DerivedScopePin, RelativeSpellingsAreTakenFromTheWorkingFolder) {
    TempDir temp;
    temp.folder("work");
    temp.folder("work/sub");
    temp.file("work/file", "f");
    const std::string work = temp / "work";
    // Declared after temp and so destroyed before it: the process has left the folder by the time
    // temp goes.
    InWorkingFolder inside(work);

    const BudgetRef budget = ScopeBudget::create();
    const std::vector<std::string> paths{"", "sub"};
    auto captured = DerivedScope::capture_fresh(paths, nullptr, budget);
    ASSERT_TRUE(captured) << caseName(captured.error());
    ASSERT_EQ(captured->roots.size(), 2u);
    const ScopeRoot& empty = captured->roots[0];
    EXPECT_EQ(*empty.path, work);
    EXPECT_EQ(empty.identity, scanner::testing::identity_of(work));
    // input keeps the caller's text and absolute_input the form joined to the working folder, so
    // neither can stand in for the other.
    EXPECT_EQ(*empty.input, "");
    EXPECT_EQ(*empty.absolute_input, work);
    EXPECT_EQ(*captured->roots[1].path, work + "/sub");
    EXPECT_EQ(*captured->roots[1].absolute_input, work + "/sub");

    auto pinned = DerivedScope::pin(std::move(*captured), nullptr, budget);
    ASSERT_TRUE(pinned) << caseName(pinned.error());
    // The lookup uses the absolute path. The file lies outside sub, so it belongs to the first
    // root and takes its coordinate path from that root's spelling.
    const ScopedEntry file = found((*pinned)->resolve(work + "/file", nullptr));
    // Spelled as the caller spelled its root: relative to the working folder.
    EXPECT_EQ(*file.coordinate_path, "file");
    EXPECT_TRUE((*pinned)->validate_roots_with_partition(nullptr, nullptr));
}

TEST(DerivedScopePin, AFreshRootKeepsItsSpellingAndIsPinnedThroughIt) {
    TempDir temp;
    temp.folder("real");
    temp.folder("elsewhere");
    temp.folder("via");
    temp.link(temp / "real", "via/spelled");
    const std::string spelled = temp / "via/spelled";

    const BudgetRef budget = ScopeBudget::create();
    const std::vector<std::string> paths{temp / "via"};
    auto captured = DerivedScope::capture_fresh(paths, nullptr, budget);
    ASSERT_TRUE(captured);
    ASSERT_EQ(captured->roots.size(), 1u);
    EXPECT_EQ(*captured->roots[0].input, temp / "via");
    EXPECT_EQ(*captured->roots[0].absolute_input, temp / "via");
    EXPECT_TRUE(captured->roots[0].admission);
    // A capture counts its root against the budget at once but keeps no descriptor open.
    EXPECT_EQ(budget->value(Counter::Roots), 1u);
    EXPECT_EQ(budget->value(Counter::Fds), 0u);

    // The root's spelling is the parent of the link: a capture through a link
    // inside the spelling keeps both forms.
    {
        // The trailing "/." turns the link into a middle component, so the path names the folder
        // behind it. The bare link as last component would be refused with InvalidRoot.
        const std::vector<std::string> throughLink{temp / "via/spelled/."};
        auto refused = DerivedScope::capture_fresh(throughLink, nullptr, budget);
        ASSERT_TRUE(refused) << "a spelling that passes through a link is canonicalized";
        EXPECT_EQ(*refused->roots[0].path, temp / "real");
        EXPECT_EQ(*refused->roots[0].input, temp / "via/spelled/.");

        auto pinned = DerivedScope::pin(std::move(*refused), nullptr, budget);
        ASSERT_TRUE(pinned);
        // The spelling now leads elsewhere: the root changed.
        ::unlink(spelled.c_str());
        // Only the spelling is redirected; the folder at the root's canonical path is untouched. A
        // check of that path alone would still pass, so the change shows only when the spelling is
        // followed again.
        temp.link(temp / "elsewhere", "via/spelled");
        auto observed = ScopeRoot::observation_open((*pinned)->roots[0]->root, budget);
        ASSERT_FALSE(observed);
        // The spelling can still be opened but leads to another folder, so this is Changed and not
        // Inaccessible.
        EXPECT_TRUE(std::holds_alternative<root_observation::Changed>(observed.error()));
        auto validated = (*pinned)->validate_roots_with_partition(nullptr, nullptr);
        ASSERT_FALSE(validated);
        EXPECT_EQ(validated.error(), EngineError::StaleScan);
    }

    auto pinned = DerivedScope::pin(std::move(*captured), nullptr, budget);
    ASSERT_TRUE(pinned);
    // The root pinned in the block above has been released by now, so a value of 2 would mean that
    // the pin had admitted this root again.
    EXPECT_EQ(budget->value(Counter::Roots), 1u) << "the capture's admission is kept, not taken again";
}

TEST(DerivedScopePin, ACaptureDrawnOnAnotherBudgetIsRefused) {
    TempDir temp;
    temp.folder("folder");
    const BudgetRef first = ScopeBudget::create();
    const BudgetRef second = ScopeBudget::create();
    const std::vector<std::string> paths{temp / "folder"};
    auto captured = DerivedScope::capture_fresh(paths, nullptr, first);
    ASSERT_TRUE(captured);
    // The capture already holds an admission drawn on the first budget; pinning it with the second
    // would spread one scope's account over both.
    auto pinned = DerivedScope::pin(std::move(*captured), nullptr, second);
    ASSERT_FALSE(pinned);
    EXPECT_EQ(pinned.error(), EngineError::InvalidQuery);
    // The refused capture was moved into the pin, so its admission has to be returned to the first
    // budget even though the pin was given the second.
    EXPECT_EQ(counters_of(*first), (Counters{0, 0, 0, 0, 0}));
    EXPECT_EQ(counters_of(*second), (Counters{0, 0, 0, 0, 0}));
}

TEST(DerivedScopePin, ACancelledPinStopsBetweenRootsAndLeavesNothing) {
    TempDir temp;
    temp.folder("a");
    temp.folder("b");
    const BudgetRef budget = ScopeBudget::create();
    // Shared, so that copies of the lambda add to one count and the test can still read it
    // afterwards.
    const auto calls = std::make_shared<int>(0);
    // The pin of two roots runs the checkpoint once before the exclusions,
    // then twice per root; cancel once the first root is pinned.
    const Check checkpoint = make_check([calls]() -> EngineResult<void> {
        // Two full roots would take 1 + 2 * 2 = 5 calls. Calls 1 to 3 reach the end of the first
        // root, and call 4, the first one for the second root, is refused.
        if (++*calls > 3) return std::unexpected(EngineError::Cancelled);
        return {};
    });
    const std::size_t descriptors = open_descriptor_count();
    auto pinned = pin_paths({temp / "a", temp / "b"}, budget, checkpoint);
    ASSERT_FALSE(pinned);
    EXPECT_EQ(pinned.error(), EngineError::Cancelled);
    // Exactly 4 also shows that the checkpoint is not asked again once it has refused.
    EXPECT_EQ(*calls, 4);
    EXPECT_EQ(counters_of(*budget), (Counters{0, 0, 0, 0, 0}));
    EXPECT_EQ(open_descriptor_count(), descriptors);
}

// The same errno means different things at different stages: ENOENT is StaleScan while working in
// a scope, RootUnavailable during a capture and Inaccessible when a root is observed.
TEST(DerivedScopePin, ErrorMapsFollowTheKindOfFailure) {
    using platform::PlatformError;
    EXPECT_EQ(io_error(PlatformError::unsupported()), EngineError::Unsupported);
    EXPECT_EQ(io_error(PlatformError::from_errno(ENOSYS)), EngineError::Unsupported);
    // EMFILE and ENFILE say that the process or the system ran out of descriptors, which tells
    // nothing about the tree, so they must not be taken for a stale scan.
    EXPECT_EQ(io_error(PlatformError::from_errno(EMFILE)), EngineError::ResourceLimit);
    EXPECT_EQ(io_error(PlatformError::from_errno(ENFILE)), EngineError::ResourceLimit);
    EXPECT_EQ(io_error(PlatformError::from_errno(ENOENT)), EngineError::StaleScan);
    EXPECT_EQ(io_error(PlatformError::invalid_data()), EngineError::StaleScan);

    EXPECT_EQ(capture_error(PlatformError::from_errno(ENOENT)), EngineError::RootUnavailable);
    EXPECT_EQ(capture_error(PlatformError::from_errno(EACCES)), EngineError::RootUnavailable);
    EXPECT_EQ(capture_error(PlatformError::from_errno(ENOTDIR)), EngineError::RootUnavailable);
    EXPECT_EQ(capture_error(PlatformError::invalid_input()), EngineError::InvalidRoot);
    EXPECT_EQ(capture_error(PlatformError::from_errno(EMFILE)), EngineError::ResourceLimit);

    EXPECT_EQ(observation_error(PlatformError::from_errno(ENOENT)),
              RootObservationError(root_observation::Inaccessible{platform::PlatformErrorKind::NotFound}));
    EXPECT_EQ(observation_error(PlatformError::from_errno(EPERM)),
              RootObservationError(root_observation::Inaccessible{platform::PlatformErrorKind::PermissionDenied}));
    // EIO proves neither that the root is missing nor that access is denied, so it becomes Failed
    // and carries an engine error instead of a platform error kind.
    EXPECT_EQ(observation_error(PlatformError::from_errno(EIO)),
              RootObservationError(root_observation::Failed{EngineError::StaleScan}));
}

}  // namespace
}  // namespace mvengine::derived_scope
