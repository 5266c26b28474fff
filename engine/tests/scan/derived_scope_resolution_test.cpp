// Resolution inside a pinned scope, the census of listings, the validations
// before publication, the root observation partition and prune witnesses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "scan/derived_scope_test_support.h"

namespace mvengine::derived_scope {
namespace {

using namespace testing;

// Drives a pinned scope through lookups, directory listings and the validations that run before
// results are published. The fixture gives its tests a fresh tree and a scope with two nested
// roots. A typical test resolves paths through that scope, changes the tree or injects a fault,
// and then asks a validation whether the earlier observations still hold. Recorded absences,
// finished listings and prune witnesses are among the things checked again. The partition tests
// build their own scopes because they need roots that disappear, and the claim test works on
// strings alone.
class Resolution : public ::testing::Test {
protected:
    void SetUp() override {
        temp.folder("root");
        temp.folder("root/sub");
        temp.folder("root/sub/deeper");
        temp.folder("root/skip");
        temp.file("root/file", "x");
        temp.file("root/sub/deeper/leaf", "y");
        // The target is relative to the link's own folder, so root/link leads to root/sub. It
        // stays inside the scope, so a refusal to pass through it is not about leaving the roots.
        temp.link("sub", "root/link");
        budget = ScopeBudget::create();
        // The order matters to the tests: roots[0] is the outer folder and roots[1] the one nested
        // in it.
        scope = pinned_or_throw({temp / "root", temp / "root/sub"}, budget, {exclusion_for(temp / "root/skip")});
    }

    EngineResult<ScopedResolution> resolve(std::string_view relative) {
        return scope->resolve(temp / std::string(relative), nullptr);
    }

    EngineError observed_failure() {
        auto valid = scope->validate_observed_with_partition(nullptr, nullptr);
        // A validation that passes is reported as NotReady, so a comparison with StaleScan fails
        // normally instead of reading an error that is not there.
        return valid ? EngineError::NotReady : valid.error();
    }

    // Members are destroyed in reverse order, so the scope goes first, then the budget, and the
    // folders outlive both.
    TempDir temp;
    BudgetRef budget;
    PinnedScopeRef scope;
};

TEST_F(Resolution, AnswersEveryKindOfPath) {
    struct Case {
        std::string path;
        const char* expected;
    };
    // A link is Found as the last component but Unavailable in the middle, and so is a regular
    // file in the middle. Trailing slashes, doubled slashes and ".." are OutsideScope even where
    // the system would end up inside the root, since paths are not normalized first. "rootless"
    // shows that a root matches whole components and not just a prefix.
    const std::vector<Case> cases = {
        {temp / "root", "Found"},
        {temp / "root/file", "Found"},
        {temp / "root/link", "Found"},
        {temp / "root/link/deeper", "Unavailable"},
        {temp / "root/file/below", "Unavailable"},
        {temp / "root/missing/leaf", "Absent"},
        {temp / "root/skip", "Excluded"},
        {temp / "root/skip/inside", "Excluded"},
        {temp / "root/sub/", "OutsideScope"},
        {temp / "root//sub", "OutsideScope"},
        {temp / "root/sub/../file", "OutsideScope"},
        {temp / "rootless", "OutsideScope"},
        {"relative/path", "OutsideScope"},
        {"/", "OutsideScope"},
    };
    for (const Case& path : cases) {
        SCOPED_TRACE(path.path);
        // root/skip/inside was not created, yet the answer is Excluded and not Absent: the
        // exclusion decides before a missing entry can.
        EXPECT_EQ(answer_of(scope->resolve(path.path, nullptr)), path.expected);
    }
    // The entry describes the link itself and not the folder it leads to.
    EXPECT_EQ(found(resolve("root/link")).kind, ScopedKind::Symlink);
    EXPECT_TRUE(found(resolve("root")).path.lineage->is_root());
}

TEST_F(Resolution, TheDeeperOfTwoNestedRootsWins) {
    const ScopedEntry leaf = found(resolve("root/sub/deeper/leaf"));
    EXPECT_EQ(leaf.path.root, scope->roots[1]);
    EXPECT_EQ(found(resolve("root/sub")).path.root, scope->roots[1]);
    // root/sub also lies below roots[0], but its lineage begins at the nested root, so it counts
    // as a root and not as a child of the outer one.
    EXPECT_TRUE(found(resolve("root/sub")).path.lineage->is_root());
    EXPECT_EQ(found(resolve("root/file")).path.root, scope->roots[0]);
}

TEST_F(Resolution, AMissingMiddleComponentLeavesOneWitness) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_EQ(answer_of(resolve("root/sub/gone/leaf")), "Absent");
    }
    // The walk ends at the first missing component, so the witness stands for root/sub/gone and
    // not for the leaf. That is why asking for gone itself adds no second one.
    EXPECT_EQ(scope->recorded_absences(), 1u);
    EXPECT_EQ(answer_of(resolve("root/sub/gone")), "Absent");
    EXPECT_EQ(scope->recorded_absences(), 1u) << "the same path, the same witness";
    EXPECT_TRUE(scope->validate_observed_with_partition(nullptr, nullptr));

    // The absence appears before publication.
    temp.folder("root/sub/gone");
    // The leaf that was asked for is still missing; the appearance of its parent is enough to make
    // the earlier answer stale.
    EXPECT_EQ(observed_failure(), EngineError::StaleScan);
}

TEST_F(Resolution, AComponentOnAnotherVolumeIsUnavailable) {
    // No second volume is mounted; the injector only makes the folder named deeper look like one.
    platform::testing::OtherVolume otherVolume("deeper");
    platform::ScopedFaultInjector installed(otherVolume);
    EXPECT_EQ(answer_of(resolve("root/sub/deeper")), "Unavailable");
}

TEST_F(Resolution, AFileCreatedAfterTheWalkFailsTheObservedValidation) {
    const ScopedEntry sub = found(resolve("root/sub/deeper"));
    // The listing has to be finished before the scope is validated, because one that was begun and
    // left open makes the validation fail.
    ASSERT_TRUE(run_census(sub, budget));
    EXPECT_TRUE(scope->validate_observed_with_partition(nullptr, nullptr));
    EXPECT_TRUE(scope->validate_publication_with_partition(nullptr, std::vector<ScopedPath>{sub.path}, nullptr));

    temp.file("root/sub/deeper/new", "z");
    EXPECT_EQ(observed_failure(), EngineError::StaleScan);
}

TEST_F(Resolution, ASecondListingMustMatchTheFirstCensus) {
    const ScopedEntry deeper = found(resolve("root/sub/deeper"));
    ASSERT_TRUE(run_census(deeper, budget));
    EXPECT_TRUE(run_census(deeper, budget)) << "the same listing again";

    // A name replaced between the two listings: same count, other identity.
    ::unlink((temp / "root/sub/deeper/leaf").c_str());
    temp.file("root/sub/deeper/leaf", "y");
    EXPECT_EQ(run_census(deeper, budget).error(), EngineError::StaleScan);
}

TEST_F(Resolution, AnAbandonedListingMakesEveryLaterValidationStale) {
    const ScopedEntry deeper = found(resolve("root/sub/deeper"));
    // Success with a null census means that the folder has no earlier listing to compare with. The
    // call also marks a listing as begun, which is why the second call fails.
    auto first = PinnedDerivedScope::begin_directory_census(*deeper.path.lineage);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, nullptr);
    // Listed twice at once in one scope.
    EXPECT_EQ(PinnedDerivedScope::begin_directory_census(*deeper.path.lineage).error(), EngineError::StaleScan);
    EXPECT_EQ(observed_failure(), EngineError::StaleScan);
}

TEST_F(Resolution, ARepeatedNameInOneListingIsStale) {
    const ScopedEntry deeper = found(resolve("root/sub/deeper"));
    ASSERT_TRUE(PinnedDerivedScope::begin_directory_census(*deeper.path.lineage));
    CensusStorage storage(budget);
    for (int i = 0; i < 2; ++i) {
        // A ticket is used up by the push it is moved into, so each name needs one of its own, and
        // preparing it can fail before anything is stored.
        auto ticket = storage.prepare_next();
        ASSERT_TRUE(ticket);
        ASSERT_TRUE(storage.push_named("leaf", deeper.facts.identity, std::move(*ticket)));
    }
    // Two names fit the first capacity of 4 slots: 4 * 64 = 256 bytes, plus 4 letters for each
    // "leaf", makes 264. The repeated name is stored and charged like another; finishing the
    // census is what rejects it.
    EXPECT_EQ(storage.charged(), 4 * 64 + 8u);
    EXPECT_EQ(
        PinnedDerivedScope::finish_directory_census(std::move(storage), deeper, nullptr).error(),
        EngineError::StaleScan);
}

TEST_F(Resolution, CensusStorageIsChargedForItsSlotsAndNames) {
    // The fixture's scope has already charged its paths to this budget, so the storage is measured
    // as a difference from here.
    const std::uint64_t bytesBefore = budget->value(Counter::RetainedBytes);
    {
        CensusStorage storage(budget);
        for (int i = 0; i < 5; ++i) {
            auto ticket = storage.prepare_next();
            ASSERT_TRUE(ticket);
            ASSERT_TRUE(storage.push_named("n" + std::to_string(i), {}, std::move(*ticket)));
        }
        // The fifth name no longer fits 4 slots. With 8 slots and five names of two letters the
        // charge is 512 + 10 = 522 bytes.
        EXPECT_EQ(storage.charged(), 8 * 64 + 10u) << "capacity grew from 4 to 8";
        EXPECT_EQ(budget->value(Counter::RetainedBytes), bytesBefore + storage.charged());
    }
    // The storage was destroyed at the end of the block and gave back its whole charge.
    EXPECT_EQ(budget->value(Counter::RetainedBytes), bytesBefore);
}

TEST_F(Resolution, PublishedPathsMustComeFromTheScope) {
    const ScopedEntry file = found(resolve("root/file"));
    // This scope covers the same folder on the same budget and finds the same file, so the refusal
    // below can only be about which scope the path came from.
    auto other = pinned_or_throw({temp / "root"}, budget);
    const ScopedEntry foreign = found(other->resolve(temp / "root/file", nullptr));
    EXPECT_EQ(scope->validate_publication_with_partition(nullptr, std::vector<ScopedPath>{foreign.path}, nullptr).error(),
              EngineError::InvalidQuery);
    EXPECT_TRUE(scope->validate_publication_with_partition(nullptr, std::vector<ScopedPath>{file.path}, nullptr));
    temp.file("root/file", "changed");
    // The same path passed a moment ago, so the validation must look at the file again and not
    // rely on its earlier result.
    EXPECT_EQ(scope->validate_publication_with_partition(nullptr, std::vector<ScopedPath>{file.path}, nullptr).error(),
              EngineError::StaleScan);
}

TEST_F(Resolution, ResolvingAcrossThreadsSharesNodes) {
    std::vector<std::thread> threads;
    // Sized before the threads start and written by each thread only at its own index, so the
    // vector needs no lock.
    std::vector<EngineResult<ScopedResolution>> answers(4, std::unexpected(EngineError::NotReady));
    for (std::size_t t = 0; t < answers.size(); ++t) {
        // The index is captured by value because the loop goes on changing its own variable while
        // the thread runs.
        threads.emplace_back([&, t] { answers[t] = resolve("root/sub/deeper/leaf"); });
    }
    for (std::thread& thread : threads) thread.join();
    const LineageRef node = found(answers[0]).path.lineage;
    // The answers must share one node and not just hold equal ones: threads that race to add the
    // same component have to end up with the same object.
    for (const auto& answer : answers) EXPECT_EQ(found(answer).path.lineage, node);
}

TEST(RootPartition, AMissingRootStaysAcceptedUntilItReappears) {
    TempDir temp;
    temp.folder("present");
    temp.folder("gone");
    temp.file("present/file", "x");
    const BudgetRef budget = ScopeBudget::create();
    // Both folders must exist at this point, since a pin needs the roots as they were captured;
    // one is removed only afterwards.
    auto scope = pinned_or_throw({temp / "present", temp / "gone"}, budget);
    ::rmdir((temp / "gone").c_str());

    auto partition = RootObservationPartition::observe(scope, nullptr);
    ASSERT_TRUE(partition);
    // An entry pairs the index of a root that could not be opened with the kind of error. The root
    // "present" opens normally, so only index 1 is listed.
    ASSERT_EQ(partition->entries.size(), 1u);
    EXPECT_EQ(partition->entries[0].first, 1u);
    EXPECT_EQ(partition->entries[0].second, platform::PlatformErrorKind::NotFound);

    auto file = scope->resolve_with_partition(&*partition, temp / "present/file", nullptr);
    const ScopedEntry entry = found(file);
    // A root listed in the partition answers Unavailable and not Absent, although its folder is
    // missing.
    EXPECT_EQ(answer_of(scope->resolve_with_partition(&*partition, temp / "gone", nullptr)), "Unavailable");
    EXPECT_TRUE(scope->validate_publication_with_partition(&*partition, std::vector<ScopedPath>{entry.path}, nullptr));

    // Without the partition the missing root fails every validation.
    EXPECT_EQ(scope->validate_roots_with_partition(nullptr, nullptr).error(), EngineError::StaleScan);

    // A partition made for another scope.
    auto other = pinned_or_throw({temp / "present"}, budget);
    // This partition comes from a scope whose only root is present, so it has no missing root to
    // list. It is still refused, because it belongs to that other scope.
    auto foreign = RootObservationPartition::observe(other, nullptr);
    ASSERT_TRUE(foreign);
    EXPECT_EQ(scope->validate_roots_with_partition(&*foreign, nullptr).error(), EngineError::InvalidQuery);

    // The root reappears (a new folder of the same name).
    temp.folder("gone");
    // The published file under the other root has not changed. The accepted state said that this
    // root is missing, and that alone no longer holds.
    EXPECT_EQ(scope->validate_publication_with_partition(&*partition, std::vector<ScopedPath>{entry.path}, nullptr)
                  .error(),
              EngineError::StaleScan);
}

TEST(RootPartition, AMissingRootThatBecomesDeniedIsStale) {
    TempDir temp;
    temp.folder("root");
    const BudgetRef budget = ScopeBudget::create();
    auto scope = pinned_or_throw({temp / "root"}, budget);
    ::rmdir((temp / "root").c_str());
    auto partition = RootObservationPartition::observe(scope, nullptr);
    ASSERT_TRUE(partition);
    ASSERT_TRUE(partition->validate(nullptr));

    temp.folder("root");
    platform::FaultRules rules;
    // The folder exists again but cannot be opened, so the root is still inaccessible, only for
    // another reason: PermissionDenied where the partition recorded NotFound.
    rules.fail(platform::SystemCall::Open, EACCES, std::string("root"));
    platform::ScopedFaultInjector installed(rules);
    EXPECT_EQ(partition->validate(nullptr).error(), EngineError::StaleScan);
}

class PruneWitnesses : public Resolution {
protected:
    // Builds a witness by hand, so a test can claim a reason that does not fit the folder. It
    // carries the scope's own origin, which another scope will not accept. A failed retain throws,
    // because gtest's ASSERT macros cannot be used in a function that returns a value.
    RetainedPruneWitness witness_for(const ScopedEntry& entry, PruneReason reason,
                                     std::shared_ptr<DeniedDirectoryParent> parent = nullptr) {
        ScopedPruneWitness witness{entry.path.root, entry.path.lineage, budget, scope->origin, std::move(parent),
                                   reason};
        auto retained = witness.retain();
        if (!retained) throw std::runtime_error("retain failed");
        return std::move(*retained);
    }
};

TEST_F(PruneWitnesses, HoldWhileTheirReasonHolds) {
    const ScopedEntry deeper = found(resolve("root/sub/deeper"));
    // Read after the lookup, so that the nodes it created are not mistaken for those of the
    // witnesses.
    const std::uint64_t nodes = budget->value(Counter::Nodes);
    {
        ASSERT_TRUE(scope->record_denied(deeper));
        const RetainedPruneWitness denied = witness_for(deeper, PruneReason::IdentityDenied);
        EXPECT_EQ(budget->value(Counter::Nodes), nodes + 1);
        EXPECT_TRUE(scope->validate_prune_witness(denied, nullptr));

        // The folder is an ordinary one on its root's volume and outside the exclusion, so these
        // reasons do not hold. The value cast from 9 must end as stale too and not pass by
        // default.
        const RetainedPruneWitness dataless = witness_for(deeper, PruneReason::Dataless);
        EXPECT_EQ(scope->validate_prune_witness(dataless, nullptr).error(), EngineError::StaleScan);
        const RetainedPruneWitness device = witness_for(deeper, PruneReason::OtherDevice);
        EXPECT_EQ(scope->validate_prune_witness(device, nullptr).error(), EngineError::StaleScan);
        const RetainedPruneWitness excluded = witness_for(deeper, PruneReason::Excluded);
        EXPECT_EQ(scope->validate_prune_witness(excluded, nullptr).error(), EngineError::StaleScan);
        const RetainedPruneWitness unknown = witness_for(deeper, static_cast<PruneReason>(9));
        EXPECT_EQ(scope->validate_prune_witness(unknown, nullptr).error(), EngineError::StaleScan);

        auto other = pinned_or_throw({temp / "root"}, budget);
        // The witness is good in its own scope, so the mismatch is reported as a wrong query and
        // not as a stale scan.
        EXPECT_EQ(other->validate_prune_witness(denied, nullptr).error(), EngineError::InvalidQuery);
    }
    EXPECT_EQ(budget->value(Counter::Nodes), nodes);
}

TEST_F(PruneWitnesses, APermissionDeniedFolderMustStayDenied) {
    const ScopedEntry deeper = found(resolve("root/sub/deeper"));
    auto rules = std::make_unique<platform::FaultRules>();
    rules->fail(platform::SystemCall::Open, EACCES, std::string("deeper"));
    // The optional allows the fault to be removed halfway through the test. The rules are declared
    // before it, so they outlive the injector that refers to them.
    std::optional<platform::ScopedFaultInjector> installed(std::in_place, *rules);
    auto admitted = deeper.path.directory_admission(nullptr);
    ASSERT_TRUE(admitted);
    // Denied permission is not an error of the call: the admission succeeds and holds Denied as
    // its answer, with the parent that the witness needs for its later check.
    auto* denied = std::get_if<admission::Denied>(&*admitted);
    ASSERT_NE(denied, nullptr);
    const RetainedPruneWitness witness = witness_for(deeper, PruneReason::AccessDenied, denied->parent);
    EXPECT_TRUE(scope->validate_prune_witness(witness, nullptr));

    // Its permissions were opened since.
    installed.reset();
    // The folder can be opened now, so a result that left out its contents on the ground of denied
    // access no longer matches the tree.
    EXPECT_EQ(scope->validate_prune_witness(witness, nullptr).error(), EngineError::StaleScan);

    const RetainedPruneWitness withoutParent = witness_for(deeper, PruneReason::AccessDenied);
    // The folder is open again, yet the answer is InvalidQuery and not StaleScan, so the missing
    // parent is noticed before the state of the folder counts.
    EXPECT_EQ(scope->validate_prune_witness(withoutParent, nullptr).error(), EngineError::InvalidQuery);
}

TEST(RootClaims, ARootIsClaimedOnce) {
    // The flag beside each path tells whether the root has been claimed; a first claim sets it,
    // and a repeated one finds it set.
    RootClaims claims{{std::make_shared<const std::string>("/a/b"), false},
                      {std::make_shared<const std::string>("/c"), false}};
    EXPECT_EQ(claim_root(claims, "/a/b"), RootClaim::NewlyClaimed);
    EXPECT_EQ(claim_root(claims, "/a/b"), RootClaim::AlreadyClaimed);
    // Only the exact path claims a root. A parent, a path below it or a longer name with the same
    // beginning gives NoRoot and leaves the flags as they were.
    EXPECT_EQ(claim_root(claims, "/a"), RootClaim::NoRoot);
    EXPECT_EQ(claim_root(claims, "/a/b/c"), RootClaim::NoRoot);
    EXPECT_EQ(claim_root(claims, "/cc"), RootClaim::NoRoot);
    EXPECT_TRUE(claims[0].second);
    EXPECT_FALSE(claims[1].second);
}

}  // namespace
}  // namespace mvengine::derived_scope
