// The lifecycle domain's batches, tickets, settlement edges and storage lanes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "lifecycle/lifecycle.h"
#include "lifecycle/lifecycle_test_support.h"

namespace mvengine::lifecycle {
namespace {

using Kind = LifecycleOperationKind;

using lifecycle_testing::id_of;
using lifecycle_testing::registered;
using lifecycle_testing::status_of;

// --- Last-scan settlement edge ---------------------------------------------

TEST(LastScanEdgeTest, RegistrationNeedsAQueuedScanAndHappensOnce) {
    const LifecycleDomain domain;
    // A LargeSearch is refused for its kind alone: it is freshly reserved and has no edge yet, so
    // neither of the other refusals could apply.
    const auto search = domain.reserve(Kind::LargeSearch).value();
    EXPECT_EQ(domain.registerLastScanEdge(search).error(), LifecycleError::WrongKind);

    const auto scan = domain.reserve(Kind::Scan).value();
    ASSERT_TRUE(domain.registerLastScanEdge(scan).has_value());
    // The scan is still queued here, so AlreadyEntered also stands for an edge that is already
    // registered, not just for work that has begun.
    EXPECT_EQ(domain.registerLastScanEdge(scan).error(), LifecycleError::AlreadyEntered);
    EXPECT_TRUE(status_of(domain, scan).phase != LifecyclePhase::Settled);

    // A fresh scan without an edge, so that the refusal below can come only from its entry. The
    // lease lives to the end of the test, which keeps the scan entered while registration is
    // tried.
    const auto entered = domain.reserve(Kind::Scan).value();
    auto lease = enter(domain.impl(), entered, Kind::Scan).value();
    EXPECT_EQ(domain.registerLastScanEdge(entered).error(), LifecycleError::AlreadyEntered);
}

// Takes one edge through its whole life: refused while the scan runs, refused for a reason that
// contradicts the outcome, claimed once as a write, then released.
TEST(LastScanEdgeTest, ClaimsFollowTheScanOutcomeAndSucceedOnce) {
    const LifecycleDomain domain;
    const auto scan = domain.reserve(Kind::Scan).value();
    const auto edge = domain.registerLastScanEdge(scan).value();
    {
        auto lease = enter(domain.impl(), scan, Kind::Scan).value();
        EXPECT_EQ(edge.claimWrite().error(), LifecycleError::InvalidContext);  // not completed yet
        // The outcome is recorded while the lease is still held; the end of the block then ends
        // the lease. Claims after this point are judged against a completed scan.
        completed_scan(scan);
    }
    // FailedOrCancelled contradicts a scan that completed. The refusal does not use up the edge,
    // since claimWrite still succeeds below.
    EXPECT_EQ(edge.claimNoop(LastScanNoop::FailedOrCancelled).error(), LifecycleError::InvalidContext);
    // Registering the edge already reserved the child for the write, so the registry holds two
    // records, the scan and that child, before anything is claimed.
    EXPECT_TRUE(domain.snapshot().value().operations.size() == 2u);
    EXPECT_EQ(domain.releaseSettled(scan).error(), LifecycleError::StillActive);  // edge undecided

    // Claiming the write hands out the reservation of the child, which is entered as a
    // LastScanWrite below.
    const auto child = edge.claimWrite().value();
    EXPECT_EQ(edge.claimWrite().error(), LifecycleError::AlreadyEntered);
    // EqualTimestamp would suit a completed scan, as the next test shows, so this refusal is due
    // to the earlier claim and not to the reason given.
    EXPECT_EQ(edge.claimNoop(LastScanNoop::EqualTimestamp).error(), LifecycleError::AlreadyEntered);

    // A claimed write is entered even while the domain drains.
    (void)domain.beginDrain();
    { auto write = enter(domain.impl(), child, Kind::LastScanWrite).value(); }
    // Release still works while the domain drains. The child goes first and then the scan, which
    // takes the registry from two records to none.
    ASSERT_TRUE(domain.releaseSettled(child).has_value());
    ASSERT_TRUE(domain.releaseSettled(scan).has_value());
    EXPECT_EQ(registered(domain), 0u);
}

// The other way to decide an edge: no write follows, and the child reserved for it needs no
// release of its own.
TEST(LastScanEdgeTest, NoopSettlesTheScanSubtree) {
    const LifecycleDomain domain;
    const auto scan = domain.reserve(Kind::Scan).value();
    const auto edge = domain.registerLastScanEdge(scan).value();
    { auto lease = enter(domain.impl(), scan, Kind::Scan).value(); }
    completed_scan(scan);
    EXPECT_TRUE(status_of(domain, scan).settlementEdgePending == false);
    // The scan completed, so EqualTimestamp is an accepted reason. Claiming it also disposes of
    // the child, which is why releasing the scan alone empties the registry.
    ASSERT_TRUE(edge.claimNoop(LastScanNoop::EqualTimestamp).has_value());
    ASSERT_TRUE(domain.releaseSettled(scan).has_value());
    EXPECT_EQ(registered(domain), 0u);
}

TEST(LastScanEdgeTest, AScanThatDidNotCompleteCancelsItsPendingEdge) {
    const LifecycleDomain domain;
    const auto scan = domain.reserve(Kind::Scan).value();
    const auto edge = domain.registerLastScanEdge(scan).value();
    // The scan is turned away without ever being entered, so no write can follow from it. The edge
    // handle is still held by the test and is tried again below.
    rejected_scan_entry(*domain.impl(), scan);
    // The next acquisition settles the edge as a no-op and forgets the child.
    const auto snapshot = domain.snapshot().value();
    // The one record left is the scan's own, already settled; the child that registration had
    // added is gone.
    ASSERT_EQ(snapshot.operations.size(), 1u);
    EXPECT_EQ(snapshot.operations.front().phase, LifecyclePhase::Settled);
    // FailedOrCancelled would fit this outcome, but the edge has already been settled on the
    // scan's behalf, so a late claim is told that the decision was made.
    EXPECT_EQ(edge.claimNoop(LastScanNoop::FailedOrCancelled).error(), LifecycleError::AlreadyEntered);
    ASSERT_TRUE(domain.releaseSettled(scan).has_value());
}

// --- Batches -----------------------------------------------------------------

TEST(LifecycleBatchTest, AllOrNothingAtTheCapacityEdge) {
    const LifecycleDomain domain;
    // 255 records leave room for exactly one more, which is too little for a batch that needs more
    // than one record.
    for (int i = 0; i < 255; ++i) ASSERT_TRUE(domain.reserve(Kind::Scan).has_value());
    EXPECT_EQ(issue_app_observation(domain.impl(), Kind::AppsInventory, nullptr).error(),
              LifecycleError::CapacityExceeded);
    // The failed batch left no partial record behind: the count is still 255, and the single
    // reservation below can take the 256th place.
    EXPECT_EQ(registered(domain), 255u);
    EXPECT_TRUE(domain.reserve(Kind::Scan).has_value());
}

// Draining and resuming moves the domain to a new generation, after which requests tied to the old
// one are refused, while ids go on rising.
TEST(LifecycleBatchTest, IdsOfAFailedBatchAreNeverReused) {
    const LifecycleDomain domain;
    const auto first = domain.reserve(Kind::Scan).value();
    const auto child = domain.reserveChild(first, Kind::ScopePreparation).value();
    (void)domain.resumeAdmission(domain.beginDrain().value());
    // The child request is checked against a parent of the old generation.
    EXPECT_EQ(allocate_batch_for_generation(domain.impl(),
                                         ChildRequest{.parent = first, .kind = Kind::ScopePreparation}, std::nullopt)
                  .error(),
              LifecycleError::StaleGeneration);
    // A new domain starts at generation 1 and the drain and resume above made it 2, so a root
    // request that expects generation 1 is stale.
    EXPECT_EQ(allocate_batch_for_generation(domain.impl(), RootRequest{Kind::Scan}, 1).error(),
              LifecycleError::StaleGeneration);
    const auto next = domain.reserve(Kind::Scan).value();
    // The child held the highest id handed out before the drain. A larger id afterwards shows that
    // numbering does not restart with the generation.
    EXPECT_GT(id_of(next), id_of(child));
}

TEST(LifecycleBatchTest, ClaimsGraphUnderAQueuedSearchIsIssuedOnce) {
    const LifecycleDomain domain;
    const auto search = domain.reserve(Kind::LargeSearch).value();
    // The queued search becomes the root of the graph instead of a new record being made for it.
    // The last argument, true, asks for the history child as well.
    const auto graph = issue_claims_graph(domain.impl(), search, nullptr, true).value();
    EXPECT_EQ(graph.root, search);
    ASSERT_TRUE(graph.historyChild.has_value());
    // The records form a chain, not siblings: the search is the parent of the claims record, which
    // is the parent of the history child. That gives the three records counted below.
    EXPECT_EQ(graph.claims.impl()->slot->parentId, id_of(search));
    EXPECT_EQ(graph.historyChild->impl()->slot->parentId, id_of(graph.claims));
    EXPECT_EQ(registered(domain), 3u);

    // Asking for a graph without history makes no difference: a search that has a ticket takes no
    // second one, whether a claims graph or a standalone ticket.
    EXPECT_EQ(issue_claims_graph(domain.impl(), search, nullptr, false).error(), LifecycleError::AlreadyEntered);
    EXPECT_EQ(issue_standalone_large(domain.impl(), search).error(), LifecycleError::AlreadyEntered);
    // A ticketed search is entered only through its dispatch.
    EXPECT_EQ(enter(domain.impl(), search, Kind::LargeSearch).error(), LifecycleError::InvalidContext);
}

// --- Tickets -----------------------------------------------------------------

TEST(LifecycleTicketTest, ClaimsPublicationHappensOnceAndNotAfterAStop) {
    const LifecycleDomain domain;
    const auto& impl = domain.impl();
    const auto graph = issue_claims_graph(impl, std::nullopt, nullptr, false).value();
    // Both leases are held to the end of the test, so the refusals below come from the publication
    // state and the stops, not from work that has ended.
    auto rootLease = enter_claims_root(impl, graph).value();
    auto claimsLease = enter(impl, graph.claims, Kind::ClaimsQuery).value();
    // Null entries do not count as stops: the first claim succeeds with three of them. The one
    // real flag is shared, so the test can flip it through the const array.
    const std::array<StopFlag, 4> flags{std::make_shared<std::atomic<bool>>(false), nullptr, nullptr, nullptr};

    std::atomic<bool> published{false};
    EXPECT_TRUE(claim_claims_scalar_publication(*impl, graph, flags, published).has_value());
    EXPECT_EQ(claim_claims_scalar_publication(*impl, graph, flags, published).error(), LifecycleError::AlreadyEntered);

    // A fresh marker, because `published` is already taken and would be refused with
    // AlreadyEntered whatever the flags say.
    std::atomic<bool> secondRun{false};
    flags[0]->store(true);
    EXPECT_EQ(claim_claims_scalar_publication(*impl, graph, flags, secondRun).error(), LifecycleError::ParentStopped);
    // The flag is cleared so that the next refusal can come only from the stop requested on the
    // claims record itself.
    flags[0]->store(false);
    ASSERT_TRUE(domain.requestStop(graph.claims).has_value());
    EXPECT_EQ(claim_claims_scalar_publication(*impl, graph, flags, secondRun).error(), LifecycleError::ParentStopped);
}

TEST(LifecycleTicketTest, StandaloneTicketSettlesOnlyWhenItsOwnerEndedCleanly) {
    const LifecycleDomain domain;
    const auto& impl = domain.impl();
    // Without a parent search the ticket gets a root of its own, and that root is reported as
    // physically pending until its owners are retired.
    const auto clean = issue_standalone_large(impl, std::nullopt).value();
    EXPECT_TRUE(status_of(domain, clean.root).physicalPending);
    retire_undispatched_standalone(*impl, clean);
    // A clean end removes the record altogether; no releaseSettled call is needed to bring the
    // registry back to zero.
    retire_standalone_owners(*impl, clean, RetiredOutcome::Clean);
    EXPECT_EQ(registered(domain), 0u);

    const auto doubtful = issue_standalone_large(impl, std::nullopt).value();
    retire_undispatched_standalone(*impl, doubtful);
    // The same two steps with an uncertain outcome keep the record, in phase Uncertain, so the
    // doubt stays visible in snapshots instead of vanishing with the ticket.
    retire_standalone_owners(*impl, doubtful, RetiredOutcome::Uncertain);
    EXPECT_EQ(status_of(domain, doubtful.root).phase, LifecyclePhase::Uncertain);
    EXPECT_EQ(registered(domain), 1u);
}

TEST(LifecycleTicketTest, StandalonePublicationNeedsTheEnteredTicket) {
    const LifecycleDomain domain;
    const auto& impl = domain.impl();
    const auto ticket = issue_standalone_large(impl, std::nullopt).value();
    const std::array<StopFlag, 2> flags{nullptr, nullptr};
    std::atomic<bool> published{false};
    // The ticket has not been entered, so the claim is refused. The refusal leaves `published`
    // usable: the same marker is claimed successfully once the lease exists.
    EXPECT_EQ(claim_standalone_large_publication(*impl, ticket, flags, published).error(), LifecycleError::InvalidContext);
    auto lease = enter_standalone_large(impl, ticket).value();
    EXPECT_TRUE(claim_standalone_large_publication(*impl, ticket, flags, published).has_value());
    EXPECT_EQ(claim_standalone_large_publication(*impl, ticket, flags, published).error(), LifecycleError::AlreadyEntered);
}

// Rejection and entry exclude each other. Losing to an entry is reported as the value false, while
// a receipt that does not belong to the ticket is an error.
TEST(LifecycleTicketTest, ObservationIsRejectedOnlyBeforeItEnters) {
    const LifecycleDomain domain;
    const auto& impl = domain.impl();
    auto receipt = std::make_shared<ObservationReceipt>();
    const auto started = issue_app_observation(impl, Kind::AppsInventory, receipt).value();
    {
        auto lease = enter(impl, started.root, Kind::AppsInventory).value();
        // The call itself succeeds but answers false, because the root has been entered. The
        // receipt therefore gets no rejection code, and the observation cannot be released while
        // its lease lives.
        EXPECT_FALSE(reject_unentered_app_observation(*impl, started, receipt, 7).value());
        EXPECT_FALSE(receipt->rejectionCode.has_value());
        EXPECT_EQ(release_app_observation(*impl, started).error(), LifecycleError::StillActive);
    }
    EXPECT_EQ(issue_app_observation(impl, Kind::Scan, receipt).error(), LifecycleError::WrongKind);

    auto other = std::make_shared<ObservationReceipt>();
    const auto unstarted = issue_app_observation(impl, Kind::ClaimsQuery, other).value();
    // `receipt` belongs to the first observation. A mismatched receipt is refused without retiring
    // the ticket, so the right one still works on the next line.
    EXPECT_EQ(reject_unentered_app_observation(*impl, unstarted, receipt, 3).error(), LifecycleError::InvalidContext);
    EXPECT_TRUE(reject_unentered_app_observation(*impl, unstarted, other, 3).value());
    EXPECT_FALSE(reject_unentered_app_observation(*impl, unstarted, other, 4).value());  // already retired
    // The code from the first rejection, 3, stays; the second call with 4 returned false and did
    // not overwrite it.
    EXPECT_EQ(other->rejectionCode, 3);
    // Rejection covers the whole ticket: the root and its history child are both proven never to
    // have been entered.
    EXPECT_TRUE(proven_no_entry(unstarted.root));
    EXPECT_TRUE(proven_no_entry(unstarted.historyChild));
}

TEST(LifecycleTicketTest, MutationClaimTakesOnlyAQueuedMutationReservation) {
    const LifecycleDomain domain;
    const auto& impl = domain.impl();
    // Stands for a plan check that passes. claim_mutation takes the check as a callable and
    // reports refusals as EngineError rather than LifecycleError.
    auto ok = [] { return EngineResult<void>{}; };
    const StopFlag flag = std::make_shared<std::atomic<bool>>(false);

    const auto preferences = domain.reserve(Kind::Preferences).value();
    EXPECT_EQ(claim_mutation(impl, preferences, flag, ok).error(), EngineError::InvalidSession);

    // The kind is right this time, but the stop arrives before the claim, so the run never starts.
    const auto stopped = domain.reserve(Kind::MutationExecution).value();
    (void)domain.requestStop(stopped);
    EXPECT_EQ(claim_mutation(impl, stopped, flag, ok).error(), EngineError::InvalidSession);

    const auto refusedByPlan = domain.reserve(Kind::MutationExecution).value();
    auto notConfirmed = [] { return EngineResult<void>(std::unexpected(EngineError::NotConfirmed)); };
    // The error from the plan check reaches the caller unchanged, which tells a refused plan apart
    // from an unusable reservation.
    EXPECT_EQ(claim_mutation(impl, refusedByPlan, flag, notConfirmed).error(), EngineError::NotConfirmed);
    // The flag stays installed; a retry with another flag is refused.
    EXPECT_EQ(claim_mutation(impl, refusedByPlan, std::make_shared<std::atomic<bool>>(false), ok).error(),
              EngineError::InvalidSession);

    // A new reservation and a new flag, since the previous reservation is tied to the flag of its
    // refused claim.
    const auto mutation = domain.reserve(Kind::MutationExecution).value();
    const StopFlag runFlag = std::make_shared<std::atomic<bool>>(false);
    auto lease = claim_mutation(impl, mutation, runFlag, ok);
    ASSERT_TRUE(lease.has_value());
    // Even the same flag does not permit a second claim once the mutation has its lease.
    EXPECT_EQ(claim_mutation(impl, mutation, runFlag, ok).error(), EngineError::InvalidSession);
    ASSERT_TRUE(domain.requestStop(mutation).has_value());
    EXPECT_TRUE(runFlag->load());  // the reservation's stop is the run's stop

    (void)domain.beginDrain();
    const auto late = LifecycleReservation(mutation);
    EXPECT_EQ(claim_mutation(impl, late, runFlag, ok).error(), EngineError::InvalidSession);
}

// A worker is admitted only if the generation read when the selection was made is still current,
// so work prepared before a drain cannot run after it.
TEST(LifecycleTicketTest, PreferencesWorkerIsBoundToTheSelectionGeneration) {
    const LifecycleDomain domain;
    const auto& impl = domain.impl();
    const std::uint64_t generation = selection_generation(*impl).value();
    { auto lease = preferences_worker_for_original_generation(impl, generation).value(); }
    // The end of the lease also removed the record: this worker needs no separate release, unlike
    // a plain reservation.
    EXPECT_EQ(registered(domain), 0u);

    (void)domain.resumeAdmission(domain.beginDrain().value());
    // The domain accepts work again after the resume, so the refusal is due to the old generation
    // alone. It leaves no record behind.
    EXPECT_EQ(preferences_worker_for_original_generation(impl, generation).error(), LifecycleError::StaleGeneration);
    EXPECT_EQ(registered(domain), 0u);

    (void)domain.beginDrain();
    // While the domain drains there is no generation to select under, so even reading it fails.
    EXPECT_EQ(selection_generation(*impl).error(), LifecycleError::DrainClosed);
}

// --- Storage lanes -----------------------------------------------------------

std::shared_ptr<const StorageWriteWitness> witness(WitnessStep step, std::optional<DeviceInode> directory,
                                                   std::optional<DeviceInode> entry, std::string name) {
    // Builds a witness with a fixed anchor path, revision and digest; the callers vary the step,
    // the identities and the entry name. Only the first two digest bytes are set, and the other 30
    // are zero.
    auto made = std::make_shared<StorageWriteWitness>();
    made->anchorPath = "/home/someone/.local/share/Morvane";
    made->directory = directory;
    made->entry = entry;
    made->entryName = std::move(name);
    made->targetRevision = 4;
    made->targetDigest = std::array<std::uint8_t, 32>{0xab, 0x01};
    made->step = step;
    return made;
}

TEST(StorageLaneTest, TwoPathsToOneDirectoryShareTheDoubt) {
    LifecycleDomain domain;
    auto& impl = *domain.impl();
    const DeviceInode directory{.device = 2049, .inode = 77};
    // A lane is first opened by path, then bound to the directory's device and inode. Binding may
    // answer with a different lane, so the returned pointer has to replace the old one.
    auto first = storage_lane(impl, "/home/a/store").value();
    first = bind_storage_directory(impl, "/home/a/store", directory.device, directory.inode).value();
    first->retain_uncertainty(witness(WitnessStep::DocumentWrite, directory, DeviceInode{2049, 80}, "preferences.json"));
    first->retain_uncertainty(witness(WitnessStep::TempRemoval, directory, std::nullopt, "later.tmp"));

    // Before it is bound, the second path has a lane of its own that knows nothing of the doubt.
    // Only the matching device and inode show that both paths lead to one directory.
    auto second = storage_lane(impl, "/home/b/link-to-store").value();
    EXPECT_FALSE(second->uncertain());
    second = bind_storage_directory(impl, "/home/b/link-to-store", directory.device, directory.inode).value();
    EXPECT_TRUE(second->uncertain());
    // Binding returns the very same lane object, so doubt recorded through either path is seen
    // through both.
    EXPECT_EQ(second, first);

    // One witness is listed although two were recorded and two paths lead to the lane.
    const auto listed = domain.durabilityWitnesses().value();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].entryName, "preferences.json");  // the first witness stays
    EXPECT_EQ(listed[0].directoryInode, 77u);
    EXPECT_EQ(listed[0].entryInode, 80u);
    EXPECT_EQ(listed[0].targetRevision, 4u);
    // The 32 digest bytes are listed as hex, two characters each, which makes 64; the bytes 0xab
    // and 0x01 give the leading \"ab01\".
    EXPECT_EQ(listed[0].targetDigest.size(), 64u);
    EXPECT_EQ(listed[0].targetDigest.substr(0, 4), "ab01");
    EXPECT_FALSE(listed[0].cleanupUncertain);
    EXPECT_EQ(second->namespace_uncertain().value(), false);
}

// Here the doubt sits on the lane that arrives later, so it has to be carried over when that path
// is moved onto the lane bound first.
TEST(StorageLaneTest, AnchorBindMovesLaterPathsOntoTheFirstLaneWithTheirDoubt) {
    LifecycleDomain domain;
    auto& impl = *domain.impl();
    auto anchored = storage_lane(impl, "/first").value();
    anchored = bind_storage_anchor(impl, "/first", 1, 2, "apps").value();

    auto doubtful = storage_lane(impl, "/second").value();
    // Recorded before the bind, while \"/second\" still has a separate lane. The DirectoryCreation
    // step also makes the namespace uncertain, which the DocumentWrite in the previous test did
    // not.
    doubtful->retain_uncertainty(witness(WitnessStep::DirectoryCreation, DeviceInode{1, 1}, DeviceInode{1, 2}, "apps"));
    auto moved = bind_storage_anchor(impl, "/second", 1, 2, "apps").value();
    EXPECT_EQ(moved, anchored);
    EXPECT_TRUE(anchored->uncertain());
    EXPECT_TRUE(anchored->namespace_uncertain().value());
    // The witness moved with the path and was not duplicated: it is listed once, now with its
    // cleanup marked uncertain.
    ASSERT_EQ(domain.durabilityWitnesses().value().size(), 1u);
    EXPECT_TRUE(domain.durabilityWitnesses().value()[0].cleanupUncertain);

    // Binding does not open a lane. A path that never went through storage_lane is refused by both
    // bind functions.
    EXPECT_EQ(bind_storage_anchor(impl, "/never-opened", 1, 2, "apps").error(), LifecycleError::InvalidContext);
    EXPECT_EQ(bind_storage_directory(impl, "/never-opened", 9, 9).error(), LifecycleError::InvalidContext);
}

TEST(StorageLaneTest, NamespaceCreationIsExclusiveWhileItsLeaseLives) {
    LifecycleDomain domain;
    auto lane = storage_lane(*domain.impl(), "/store").value();
    {
        auto lease = lane->begin_namespace_creation().value();
        EXPECT_EQ(lane->begin_namespace_creation().error(), LifecycleError::Busy);
        // An unfinished creation counts as namespace uncertainty. It ends with the lease, as the
        // check after the block shows, because no witness was retained.
        EXPECT_TRUE(lane->namespace_uncertain().value());
    }
    EXPECT_FALSE(lane->namespace_uncertain().value());
    EXPECT_TRUE(lane->begin_namespace_creation().has_value());
}

TEST(StorageLaneTest, MapHoldsAtMost256Keys) {
    LifecycleDomain domain;
    // Fills the map with the keys /k0 to /k255, each a new path with a lane of its own.
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(storage_lane(*domain.impl(), "/k" + std::to_string(i)).has_value());
    EXPECT_EQ(storage_lane(*domain.impl(), "/one-more").error(), LifecycleError::CapacityExceeded);
    // The limit applies to new keys only; a path that already has a lane is still found when the
    // map is full.
    EXPECT_TRUE(storage_lane(*domain.impl(), "/k0").has_value());
}

// --- Concurrency ---------------------------------------------------------------

// Several threads reserve, enter, stop, release and drain at once. Busy
// answers are expected and retried; nothing may be lost or corrupted, and
// once every thread has released its work the registry is empty. A worker
// counts only the rounds that got past admission: a drainer descheduled
// while admission is closed would otherwise let every round of every worker
// be refused, and the test would check nothing.
TEST(LifecycleConcurrencyTest, ThreadsReservingEnteringStoppingAndDrainingAgree) {
    const LifecycleDomain domain;
    const auto& impl = domain.impl();
    std::atomic<bool> go{false};
    std::atomic<int> completed{0};
    constexpr int workers = 4;
    constexpr int rounds = 200;

    // Repeats a call while it answers Busy and returns the first other result, whether success or
    // a different error. Callers must still check what they get.
    auto retry = [](auto&& call) {
        for (;;) {
            auto result = call();
            if (result.has_value() || result.error() != LifecycleError::Busy) return result;
            std::this_thread::yield();
        }
    };

    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        // `w` is copied because the loop changes it while threads run. The rest is captured by
        // reference, which holds because all threads are joined before these locals go away.
        threads.emplace_back([&, w] {
            while (!go.load()) std::this_thread::yield();
            // `i` advances only at the end of a full round, so a refused reservation does not use
            // up one of the 200 rounds.
            for (int i = 0; i < rounds;) {
                // Odd workers reserve scans and even ones preferences, so two threads of each kind
                // compete for the registry.
                auto reserved = retry([&] { return domain.reserve(w % 2 ? Kind::Scan : Kind::Preferences); });
                if (!reserved) {  // draining: admission closed until the drainer resumes it
                    std::this_thread::yield();
                    continue;
                }
                const Kind kind = reserved->impl()->slot->kind;
                // Kept outside the block because the lease must end before the release, yet the
                // choice between release and abandon depends on whether entry succeeded.
                bool entered = false;
                {
                    // Entry can still fail after a successful reservation, since the drainer may
                    // close admission between the two calls.
                    auto lease = retry([&] { return enter(impl, *reserved, kind); });
                    // Every third round asks for a stop, starting with round 0, whether or not
                    // entry succeeded. The answer is ignored because the round must end cleanly
                    // either way.
                    if (i % 3 == 0) (void)retry([&] { return domain.requestStop(*reserved); });
                    entered = lease.has_value();
                    if (lease) (void)claim_ordinary(*lease);
                }
                // Work that ran is released; a reservation that never entered
                // is abandoned in its place.
                auto released = retry([&] {
                    return entered ? domain.releaseSettled(*reserved) : domain.abandonReserved(*reserved);
                });
                EXPECT_TRUE(released.has_value()) << static_cast<int>(released.error());
                completed.fetch_add(1);
                ++i;
            }
        });
    }
    threads.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 30; ++i) {
            // The receipt ties the cycle together: both the status query and the resume need the
            // one that this drain returned.
            auto receipt = retry([&] { return domain.beginDrain(); });
            ASSERT_TRUE(receipt.has_value());
            (void)retry([&] { return domain.drainStatus(*receipt); });
            ASSERT_TRUE(retry([&] { return domain.resumeAdmission(*receipt); }).has_value());
            (void)retry([&] { return domain.snapshot(); });
        }
    });
    // The threads spin on `go` until here, so they start competing together instead of one after
    // another as they are created.
    go.store(true);
    for (auto& thread : threads) thread.join();

    const auto snapshot = retry([&] { return domain.snapshot(); }).value();
    EXPECT_TRUE(snapshot.operations.empty());
    EXPECT_FALSE(snapshot.admissionClosed);
    // The domain starts at generation 1 and each of the 30 drain and resume cycles adds one,
    // giving 31.
    EXPECT_EQ(snapshot.generation, 31u);
    // 4 workers times 200 rounds makes 800 rounds that got past admission; fewer would mean that a
    // worker stopped early.
    EXPECT_EQ(completed.load(), workers * rounds);
}

}  // namespace
}  // namespace mvengine::lifecycle
