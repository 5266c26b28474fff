// The lifecycle domain: reservation, entry, stop, release, drain and the
// registry's capacity, as the host and the engine's own operations use them.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "lifecycle/lifecycle.h"
#include "lifecycle/lifecycle_test_support.h"

namespace mvengine::lifecycle {
namespace {

using Kind = LifecycleOperationKind;

using lifecycle_testing::HeldElsewhere;
using lifecycle_testing::registered;
using lifecycle_testing::status_of;

// The kind is passed apart from the reservation, so a test can enter a reservation under the wrong
// kind on purpose.
std::expected<WorkerLease, LifecycleError> enterAs(const LifecycleDomain& domain,
                                                   const LifecycleReservation& reservation, Kind kind) {
    return enter(domain.impl(), reservation, kind);
}

TEST(LifecycleDomainTest, NewDomainIsEmptyOpenAndNeverClaimsCoverage) {
    const LifecycleDomain first;
    const LifecycleDomain second;
    // Ids are handed out in sequence, so this holds only while no other domain is created between
    // the two declarations above.
    EXPECT_EQ(second.impl()->domain_id, first.impl()->domain_id + 1);
    // Generations start at 1, and the drain tests below count from there: one drain followed by a
    // resume gives 2.
    EXPECT_EQ(first.snapshot(), (LifecycleSnapshot{.generation = 1, .admissionClosed = false, .operations = {},
                                                   .coverageComplete = false}));
    EXPECT_TRUE(first.durabilityWitnesses().value().empty());
}

TEST(LifecycleDomainTest, OnlyHostKindsCanBeReserved) {
    const LifecycleDomain domain;
    // Stays queued for the whole loop as the parent for reserveChild, so that a child's refusal is
    // down to its kind and not to the parent's state.
    const auto scan = domain.reserve(Kind::Scan).value();
    int refused = 0;
    // Relies on the kinds being numbered without gaps from 0 and on AccessMemoryWrite being the
    // last. The 21 refused and 7 reservable kinds make 28 values, 0 to 27. A kind added before the
    // last one changes a count below; one added after it would go untested.
    for (int raw = 0; raw <= static_cast<int>(Kind::AccessMemoryWrite); ++raw) {
        const auto kind = static_cast<Kind>(raw);
        if (reservable(kind)) {
            EXPECT_TRUE(domain.reserve(kind).has_value()) << raw;
            continue;
        }
        ++refused;
        EXPECT_EQ(domain.reserve(kind).error(), LifecycleError::Unsupported) << raw;
        EXPECT_EQ(domain.reserveChild(scan, kind).error(), LifecycleError::Unsupported) << raw;
    }
    EXPECT_EQ(refused, 21);
    // The loop drops its reservation handles at once, yet their records still count: letting go of
    // a handle does not unregister it, only abandoning or releasing does.
    EXPECT_EQ(registered(domain), 8u);  // the scan and the seven reservable kinds
}

TEST(LifecycleDomainTest, TwoHundredFiftySeventhLiveReservationIsRefused) {
    const LifecycleDomain domain;
    std::vector<LifecycleReservation> live;
    // The 256 reservations fill the registry exactly. The next is refused until one is abandoned,
    // which brings the count to 255 and makes room for one more.
    for (int i = 0; i < 256; ++i) live.push_back(domain.reserve(Kind::Scan).value());
    EXPECT_EQ(domain.reserve(Kind::Scan).error(), LifecycleError::CapacityExceeded);

    ASSERT_TRUE(domain.abandonReserved(live.front()).has_value());
    EXPECT_TRUE(domain.reserve(Kind::Scan).has_value());
}

// Entering checks its conditions in a fixed order; each row sets up two or
// more failing conditions where that shows which one is checked first.
TEST(LifecycleDomainTest, EntryChecksInOrder) {
    // Each name gives the check expected to win and, where there is one, the other condition that
    // fails as well. The attempt is a function, so a row builds its domain when it runs and shares
    // no drain or stop with other rows.
    struct Case {
        const char* name;
        std::function<std::expected<WorkerLease, LifecycleError>()> attempt;
        LifecycleError expected;
    };
    const LifecycleDomain other;
    // The rows prove the order in pairs: Busy before ForeignDomain; ForeignDomain and
    // InvalidContext before WrongKind; WrongKind and an ancestor's stop before DrainClosed; then
    // StaleGeneration, the record's own stop and AlreadyEntered. They leave open how ForeignDomain
    // ranks against InvalidContext, and WrongKind against an ancestor's stop.
    std::vector<Case> cases;

    cases.push_back({"Busy, although of another domain",
                     [&] {
                         const LifecycleDomain domain;
                         const auto foreign = other.reserve(Kind::Scan).value();
                         // Holds only the registry of the domain being entered. The foreign
                         // reservation comes from the other domain's registry, which stays free.
                         const HeldElsewhere holder(domain.impl()->registryMutex);
                         return enterAs(domain, foreign, Kind::Scan);
                     },
                     LifecycleError::Busy});
    cases.push_back({"ForeignDomain, although of the wrong kind",
                     [&] {
                         const LifecycleDomain domain;
                         return enterAs(domain, other.reserve(Kind::Scan).value(), Kind::Preferences);
                     },
                     LifecycleError::ForeignDomain});
    cases.push_back({"InvalidContext for a released record, although of the wrong kind",
                     [&] {
                         const LifecycleDomain domain;
                         const auto gone = domain.reserve(Kind::Scan).value();
                         (void)domain.abandonReserved(gone);
                         return enterAs(domain, gone, Kind::Preferences);
                     },
                     LifecycleError::InvalidContext});
    cases.push_back({"WrongKind, although draining",
                     [&] {
                         const LifecycleDomain domain;
                         const auto scan = domain.reserve(Kind::Scan).value();
                         (void)domain.beginDrain();
                         return enterAs(domain, scan, Kind::LargeSearch);
                     },
                     LifecycleError::WrongKind});
    cases.push_back({"ParentStopped by an ancestor, although draining",
                     [&] {
                         const LifecycleDomain domain;
                         const auto scan = domain.reserve(Kind::Scan).value();
                         // The child has to be reserved before the stop and the drain, as either
                         // of them would already refuse the reservation.
                         const auto child = domain.reserveChild(scan, Kind::ScopePreparation).value();
                         // A public requestStop would reach the child too, and the row could then
                         // no longer tell the ancestor's stop from the child's own, which is
                         // checked later.
                         stop_private(*domain.impl(), scan);  // the parent alone
                         (void)domain.beginDrain();
                         return enterAs(domain, child, Kind::ScopePreparation);
                     },
                     LifecycleError::ParentStopped});
    cases.push_back({"DrainClosed, although of an old generation",
                     [&] {
                         const LifecycleDomain domain;
                         // Reserved in generation 1. The first drain and resume move the domain to
                         // generation 2, and the second drain closes admission again, so the entry
                         // is both stale and shut out; the drain is reported.
                         const auto old = domain.reserve(Kind::Scan).value();
                         (void)domain.resumeAdmission(domain.beginDrain().value());
                         (void)domain.beginDrain();
                         return enterAs(domain, old, Kind::Scan);
                     },
                     LifecycleError::DrainClosed});
    cases.push_back({"StaleGeneration, although stopped",
                     [&] {
                         const LifecycleDomain domain;
                         // The record is stopped and then left behind in generation 1 while the
                         // domain moves to 2. Its own stop ranks below the generation check,
                         // unlike an ancestor's stop, which is reported even before the drain.
                         const auto old = domain.reserve(Kind::Scan).value();
                         (void)domain.requestStop(old);
                         (void)domain.resumeAdmission(domain.beginDrain().value());
                         return enterAs(domain, old, Kind::Scan);
                     },
                     LifecycleError::StaleGeneration});
    cases.push_back({"ParentStopped by its own stop, although entered before",
                     [&] {
                         const LifecycleDomain domain;
                         const auto scan = domain.reserve(Kind::Scan).value();
                         // The lease looks unused but must stay alive through the second entry:
                         // dropping it would settle the record, and the row would no longer test
                         // an entered one.
                         auto first = enterAs(domain, scan, Kind::Scan);
                         (void)domain.requestStop(scan);
                         return enterAs(domain, scan, Kind::Scan);
                     },
                     LifecycleError::ParentStopped});
    cases.push_back({"AlreadyEntered",
                     [&] {
                         const LifecycleDomain domain;
                         const auto scan = domain.reserve(Kind::Scan).value();
                         // Kept alive for the same reason: the record has to be still entered when
                         // the second entry is tried.
                         auto first = enterAs(domain, scan, Kind::Scan);
                         return enterAs(domain, scan, Kind::Scan);
                     },
                     LifecycleError::AlreadyEntered});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = c.attempt();
        // Has to end the test on failure, because reading error() from a result that holds a lease
        // is undefined behaviour.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.expected);
    }
}

TEST(LifecycleDomainTest, EnteringLeavesTheRecordEnteredAndDroppingTheLeaseSettlesIt) {
    const LifecycleDomain domain;
    const auto scan = domain.reserve(Kind::Scan).value();
    EXPECT_EQ(status_of(domain, scan).phase, LifecyclePhase::Queued);
    {
        // The inner block bounds the lease's life. While it lives, the record counts as physically
        // pending and can be neither released nor abandoned.
        auto lease = enterAs(domain, scan, Kind::Scan).value();
        EXPECT_TRUE(lease.matches_entered(*domain.impl(), scan));
        EXPECT_EQ(status_of(domain, scan).phase, LifecyclePhase::Entered);
        EXPECT_TRUE(status_of(domain, scan).physicalPending);
        EXPECT_EQ(domain.releaseSettled(scan).error(), LifecycleError::StillActive);
        EXPECT_EQ(domain.abandonReserved(scan).error(), LifecycleError::StillActive);
    }
    // No call settled the record; the end of the lease did. It still occupies the registry until
    // releaseSettled takes it out.
    EXPECT_EQ(status_of(domain, scan).phase, LifecyclePhase::Settled);
    EXPECT_FALSE(status_of(domain, scan).physicalPending);
    ASSERT_TRUE(domain.releaseSettled(scan).has_value());
    EXPECT_EQ(registered(domain), 0u);
    // The record is gone after the first release, so a repeat is an error and not a silent
    // success.
    EXPECT_EQ(domain.releaseSettled(scan).error(), LifecycleError::InvalidContext);
}

// The host abandons a reservation it never dispatched instead of releasing
// it, so abandoning alone must hand the record back.
TEST(LifecycleDomainTest, AbandonedReservationLeavesTheRegistry) {
    const LifecycleDomain domain;
    const auto scan = domain.reserve(Kind::Scan).value();
    EXPECT_EQ(domain.releaseSettled(scan).error(), LifecycleError::StillActive);  // queued is not settled
    ASSERT_TRUE(domain.abandonReserved(scan).has_value());
    // The proof is read from the reservation itself and still holds after the record has left the
    // registry.
    EXPECT_TRUE(proven_no_entry(scan));
    EXPECT_EQ(registered(domain), 0u);
    EXPECT_EQ(enterAs(domain, scan, Kind::Scan).error(), LifecycleError::InvalidContext);

    struct Case {
        const char* name;
        std::function<std::expected<void, LifecycleError>()> call;
        LifecycleError expected;
    };
    const Case cases[] = {
        {"abandon again", [&] { return domain.abandonReserved(scan); }, LifecycleError::InvalidContext},
        {"release after abandon", [&] { return domain.releaseSettled(scan); }, LifecycleError::InvalidContext},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call().error(), c.expected) << c.name;

    // 1000 rounds are well over the capacity of 256. If abandoning leaked its record, rounds 0 to
    // 255 would fill the registry and the reservation of round 256 would be refused.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(domain.abandonReserved(domain.reserve(Kind::Scan).value()).has_value()) << i;
    }
    EXPECT_EQ(registered(domain), 0u);
    EXPECT_TRUE(domain.reserve(Kind::Scan).has_value());
}

TEST(LifecycleDomainTest, AbandonedParentStaysUntilItsChildSettles) {
    const LifecycleDomain domain;
    const auto scan = domain.reserve(Kind::Scan).value();
    const auto child = domain.reserveChild(scan, Kind::LargeSearch).value();
    ASSERT_TRUE(domain.abandonReserved(scan).has_value());
    // The parent is abandoned but keeps its place while its child is registered, so both still
    // count. Abandoning the child below then removes the two together, from 2 to 0.
    EXPECT_EQ(registered(domain), 2u);
    // Still being registered does not make the parent abandonable again: the first call already
    // used that up.
    EXPECT_EQ(domain.abandonReserved(scan).error(), LifecycleError::InvalidContext);
    ASSERT_TRUE(domain.abandonReserved(child).has_value());
    EXPECT_EQ(registered(domain), 0u);
}

TEST(LifecycleDomainTest, UncertainWorkNeverSettles) {
    const LifecycleDomain domain;
    const auto scan = domain.reserve(Kind::Scan).value();
    {
        auto lease = enterAs(domain, scan, Kind::Scan).value();
        // Marked while the lease is alive, so that its end records the work as Uncertain and not
        // as Settled.
        lease.mark_uncertain();
    }
    const auto status = status_of(domain, scan);
    EXPECT_EQ(status.phase, LifecyclePhase::Uncertain);
    EXPECT_TRUE(status.durableUnknown);
    // Asked twice on purpose: a refused release must not change the record in a way that lets the
    // next one through.
    EXPECT_EQ(domain.releaseSettled(scan).error(), LifecycleError::StillActive);
    EXPECT_EQ(domain.releaseSettled(scan).error(), LifecycleError::StillActive);
}

TEST(LifecycleDomainTest, StoppingReachesEveryDescendant) {
    const LifecycleDomain domain;
    const auto scan = domain.reserve(Kind::Scan).value();
    // Both children are reserved before the scan is entered, because a host child is refused once
    // its parent scan runs.
    const auto queuedChild = domain.reserveChild(scan, Kind::ScopePreparation).value();
    const auto runningChild = domain.reserveChild(scan, Kind::ScopePreparation).value();
    auto scanLease = enterAs(domain, scan, Kind::Scan).value();
    auto childLease = enterAs(domain, runningChild, Kind::ScopePreparation).value();
    const StopFlag runFlag = std::make_shared<std::atomic<bool>>(false);
    // Installed so that a stop can reach the running work directly: requestStop on the parent must
    // raise this flag in the child's slot.
    ASSERT_TRUE(runningChild.impl()->slot->stopFlag.install(runFlag));

    ASSERT_TRUE(domain.requestStop(scan).has_value());
    ASSERT_TRUE(domain.requestStop(scan).has_value());  // again: still fine

    // The stop shows differently by state: the queued child can no longer enter, while the running
    // child keeps its lease but is refused further claims and sees its flag raised.
    EXPECT_EQ(enterAs(domain, queuedChild, Kind::ScopePreparation).error(), LifecycleError::ParentStopped);
    EXPECT_EQ(claim_ordinary(childLease).error(), LifecycleError::ParentStopped);
    EXPECT_TRUE(runFlag->load());
    EXPECT_TRUE(childLease.stop_requested());
    // The scan's lease is still alive, so a stop request only moves it to Stopping; the end of the
    // lease would be needed to finish it.
    EXPECT_EQ(status_of(domain, scan).phase, LifecyclePhase::Stopping);
}

TEST(LifecycleDomainTest, HostChildrenHangOnlyUnderAQueuedScan) {
    const LifecycleDomain domain;
    const auto search = domain.reserve(Kind::LargeSearch).value();
    EXPECT_EQ(domain.reserveChild(search, Kind::SpotlightChild).error(), LifecycleError::WrongKind);

    const auto scan = domain.reserve(Kind::Scan).value();
    EXPECT_TRUE(domain.reserveChild(scan, Kind::ScopePreparation).has_value());
    auto lease = enterAs(domain, scan, Kind::Scan).value();
    EXPECT_EQ(domain.reserveChild(scan, Kind::ScopePreparation).error(), LifecycleError::AlreadyEntered);

    // The engine's own children of a running search have no such rule.
    auto searchLease = enterAs(domain, search, Kind::LargeSearch).value();
    // The search is not a scan and has already entered, the two things refused above for a host
    // child. Clearing hostChild lifts both rules.
    auto engineChild = allocate_batch_for_generation(
        domain.impl(), ChildRequest{.parent = search, .kind = Kind::SpotlightChild, .hostChild = false},
        std::nullopt);
    EXPECT_TRUE(engineChild.has_value());
}

// Reserving a child checks the parent's stop before the drain, and the
// drain before the parent's kind and entry state.
TEST(LifecycleDomainTest, ReserveChildChecksInOrder) {
    struct Case {
        const char* name;
        bool stopParent;
        Kind parentKind;
        bool enterParent;
        LifecycleError expected;
    };
    const Case cases[] = {
        {"ParentStopped, although draining", true, Kind::Scan, false, LifecycleError::ParentStopped},
        {"DrainClosed, although the parent is of the wrong kind", false, Kind::LargeSearch, false,
         LifecycleError::DrainClosed},
        {"DrainClosed, although the parent has entered", false, Kind::Scan, true, LifecycleError::DrainClosed},
    };
    for (const Case& c : cases) {
        const LifecycleDomain domain;
        const auto parent = domain.reserve(c.parentKind).value();
        std::optional<WorkerLease> lease;
        // Entry and stop both have to come before the drain: a draining domain would refuse the
        // entry and spoil the setup.
        if (c.enterParent) lease = enterAs(domain, parent, c.parentKind).value();
        if (c.stopParent) {
            ASSERT_TRUE(domain.requestStop(parent).has_value());
        }
        ASSERT_TRUE(domain.beginDrain().has_value());
        // Without the drain, the LargeSearch parent would give WrongKind and the entered scan
        // AlreadyEntered, so getting DrainClosed for them shows that the drain is checked first.
        EXPECT_EQ(domain.reserveChild(parent, Kind::ScopePreparation).error(), c.expected) << c.name;
    }
}

TEST(LifecycleDomainTest, DrainClosesAdmissionAndResumeStartsANewGeneration) {
    const LifecycleDomain domain;
    const auto before = domain.reserve(Kind::Scan).value();
    auto running = domain.reserve(Kind::Preferences).value();
    auto runningLease = enterAs(domain, running, Kind::Preferences).value();

    const auto receipt = domain.beginDrain().value();
    // A repeated drain joins the one in progress: it answers a receipt for the same generation,
    // and so a single resume below makes both receipts stale.
    const auto again = domain.beginDrain().value();
    EXPECT_EQ(again.impl()->generation, receipt.impl()->generation);
    EXPECT_EQ(domain.reserve(Kind::Scan).error(), LifecycleError::DrainClosed);
    EXPECT_EQ(enterAs(domain, before, Kind::Scan).error(), LifecycleError::DrainClosed);
    // The drain also holds back work that is already running: the lease stays valid, but no new
    // claim is granted on it.
    EXPECT_EQ(claim_ordinary(runningLease).error(), LifecycleError::DrainClosed);
    const auto status = domain.drainStatus(receipt).value();
    EXPECT_TRUE(status.admissionClosed);
    // Closing admission leaves the generation at 1; it is the resume that advances it.
    EXPECT_EQ(status.generation, 1u);

    ASSERT_TRUE(domain.resumeAdmission(receipt).has_value());
    EXPECT_EQ(domain.resumeAdmission(receipt).error(), LifecycleError::StaleGeneration);
    EXPECT_EQ(domain.resumeAdmission(again).error(), LifecycleError::StaleGeneration);
    EXPECT_EQ(domain.drainStatus(receipt).error(), LifecycleError::StaleGeneration);
    // Reopening does not revive what was reserved before the drain. The old reservation and the
    // old lease stay refused in generation 2, and a caller has to reserve again.
    EXPECT_EQ(enterAs(domain, before, Kind::Scan).error(), LifecycleError::StaleGeneration);
    EXPECT_EQ(claim_ordinary(runningLease).error(), LifecycleError::StaleGeneration);
    const auto fresh = domain.reserve(Kind::Scan).value();
    EXPECT_TRUE(enterAs(domain, fresh, Kind::Scan).has_value());
    EXPECT_EQ(domain.snapshot().value().generation, 2u);

}

TEST(LifecycleDomainTest, ResumeAtTheLastGenerationIsRefused) {
    const LifecycleDomain domain;
    // At the largest 64-bit value one more step would wrap to 0, and generation numbers already
    // handed out could come round again. It is set before the drain so that the receipt carries
    // this generation and is not refused as stale.
    domain.impl()->registry.generation = std::numeric_limits<std::uint64_t>::max();
    const auto receipt = domain.beginDrain().value();
    EXPECT_EQ(domain.resumeAdmission(receipt).error(), LifecycleError::CapacityExceeded);
    // The refused resume changes nothing: the domain stays closed.
    EXPECT_TRUE(domain.snapshot().value().admissionClosed);
}

TEST(LifecycleDomainTest, ReceiptsAndReservationsOfAnotherDomainAreForeign) {
    const LifecycleDomain domain;
    const LifecycleDomain other;
    // Both domains are in generation 1, so the receipt's number would match here; only the domain
    // id gives it away.
    const auto receipt = other.beginDrain().value();
    EXPECT_EQ(domain.drainStatus(receipt).error(), LifecycleError::ForeignDomain);
    EXPECT_EQ(domain.resumeAdmission(receipt).error(), LifecycleError::ForeignDomain);
    // The issuing domain is a temporary and is destroyed at the end of this statement, while the
    // reservation is still used below.
    const auto foreign = LifecycleDomain().reserve(Kind::Scan).value();
    EXPECT_EQ(domain.requestStop(foreign).error(), LifecycleError::ForeignDomain);
    EXPECT_EQ(domain.releaseSettled(foreign).error(), LifecycleError::ForeignDomain);
    EXPECT_EQ(domain.abandonReserved(foreign).error(), LifecycleError::ForeignDomain);
    EXPECT_EQ(domain.reserveChild(foreign, Kind::ScopePreparation).error(), LifecycleError::ForeignDomain);
}

TEST(LifecycleDomainTest, EveryOperationAnswersBusyWhileTheRegistryIsHeld) {
    const LifecycleDomain domain;
    const auto scan = domain.reserve(Kind::Scan).value();
    // Built by hand with the current generation, 1, since taking a receipt from beginDrain would
    // close admission as a side effect.
    const auto receipt = LifecycleDrainReceipt(
        std::make_shared<LifecycleDrainReceipt::Impl>(LifecycleDrainReceipt::Impl{domain.impl()->domain_id, 1}));
    // The scan and the receipt have to exist before this line, because from here on the domain's
    // registry is held to the end of the test.
    const HeldElsewhere holder(domain.impl()->registryMutex);
    EXPECT_EQ(domain.snapshot().error(), LifecycleError::Busy);
    EXPECT_EQ(domain.reserve(Kind::Scan).error(), LifecycleError::Busy);
    EXPECT_EQ(domain.reserveChild(scan, Kind::ScopePreparation).error(), LifecycleError::Busy);
    EXPECT_EQ(domain.requestStop(scan).error(), LifecycleError::Busy);
    EXPECT_EQ(domain.abandonReserved(scan).error(), LifecycleError::Busy);
    EXPECT_EQ(domain.releaseSettled(scan).error(), LifecycleError::Busy);
    EXPECT_EQ(domain.beginDrain().error(), LifecycleError::Busy);
    EXPECT_EQ(domain.resumeAdmission(receipt).error(), LifecycleError::Busy);
    EXPECT_EQ(domain.registerLastScanEdge(scan).error(), LifecycleError::Busy);
    EXPECT_EQ(std::string(message(LifecycleError::Busy)), "Lifecycle registry is busy");
}

// An entry of the engine's own waits out a registry held for a moment, gives
// up after its last try when the registry stays held, and never waits for a
// registry that failed or that the calling thread holds itself.
TEST(LifecycleDomainTest, AnEntryOfTheEnginesOwnWaitsOutAMomentOfContention) {
    const LifecycleDomain domain;
    const auto& impl = domain.impl();
    std::vector<unsigned> pauses;
    std::optional<HeldElsewhere> holder(std::in_place, impl->registryMutex);
    ASSERT_TRUE(holder->acquired());
    // The hook runs between tries with the number of the try that has just failed. It frees the
    // registry after the third, so the fourth try succeeds and the pauses are 1, 2, 3.
    impl->busy_pause = [&](unsigned tries) {
        pauses.push_back(tries);
        if (tries == 3) holder.reset();
    };
    EXPECT_TRUE(scoped(impl, Kind::Preferences).has_value());
    EXPECT_EQ(pauses, (std::vector<unsigned>{1, 2, 3}));

    pauses.clear();
    holder.emplace(impl->registryMutex);
    impl->busy_pause = [&](unsigned tries) { pauses.push_back(tries); };
    EXPECT_EQ(scoped(impl, Kind::Preferences).error(), LifecycleError::Busy);
    // Pauses fall only between tries, with none after the last, so there is one fewer than the
    // number of tries.
    EXPECT_EQ(pauses.size(), lifecycle::scopedBusyTries - 1);
    holder.reset();
    EXPECT_EQ(registered(domain), 0u) << "no try left a record behind";

    pauses.clear();
    {
        // The calling thread now holds the registry itself, so pausing could never help: the only
        // one able to let go is the one waiting.
        auto [result, guard] = impl->registryMutex.try_lock();
        ASSERT_EQ(result, PoisonableMutex::TryResult::Acquired);
        EXPECT_EQ(scoped(impl, Kind::Preferences).error(), LifecycleError::Busy);
    }
    // The guard above has already let go, so this Busy comes from the failed mark alone. The empty
    // list below covers this case and the one before it.
    impl->registryMutex.mark_failed();
    EXPECT_EQ(scoped(impl, Kind::Preferences).error(), LifecycleError::Busy);
    EXPECT_TRUE(pauses.empty());
}

TEST(LifecycleDomainTest, FailedRegistryHolderLeavesTheDomainBusyForEver) {
    const LifecycleDomain domain;
    // Nobody holds the lock here; the mark by itself is enough to refuse the calls below.
    domain.impl()->registryMutex.mark_failed();
    EXPECT_EQ(domain.snapshot().error(), LifecycleError::Busy);
    EXPECT_EQ(domain.reserve(Kind::Scan).error(), LifecycleError::Busy);
}

// Reservations that ended without doubt must leave the registry, or a few
// hundred cancelled or failed operations would refuse every later admission.
TEST(LifecycleDomainTest, RepeatedCyclesNeverExhaustTheRegistry) {
    const LifecycleDomain domain;
    const auto& impl = domain.impl();
    // With room for 256 records, a single one leaked per round would already refuse an operation
    // in round 256, and several per round sooner.
    for (int i = 0; i < 1000; ++i) {
        // Host: reserve, dispatch, finish, release.
        const auto scan = domain.reserve(Kind::Scan).value();
        { auto lease = enterAs(domain, scan, Kind::Scan).value(); }
        ASSERT_TRUE(domain.releaseSettled(scan).has_value());

        // Host: reserve, never dispatch.
        const auto unused = domain.reserve(Kind::LargeSearch).value();
        ASSERT_TRUE(domain.abandonReserved(unused).has_value());

        // Engine: one-shot work that ends, and one whose entry is refused.
        { auto lease = scoped(impl, Kind::Preferences).value(); }

        // Engine: a standalone search that runs and is cancelled (a clean
        // end), one that is never dispatched, and a claims computation.
        const auto ticket = issue_standalone_large(impl, std::nullopt).value();
        { auto lease = enter_standalone_large(impl, ticket).value(); }
        // Comes after the block above has ended the lease, so the owners are retired when the
        // search is over.
        retire_standalone_owners(*impl, ticket, RetiredOutcome::Clean);

        const auto undispatched = issue_standalone_large(impl, std::nullopt).value();
        // A ticket that was never entered has no lease whose end could settle it, so it is first
        // retired as undispatched and only then are its owners retired like those of a finished
        // search.
        retire_undispatched_standalone(*impl, undispatched);
        retire_standalone_owners(*impl, undispatched, RetiredOutcome::Clean);

        const auto claims = issue_claims_graph(impl, std::nullopt, nullptr, true).value();
        {
            // Declared before the claims lease and therefore destroyed after it: the claims work
            // ends before its root does, and both have ended when the graph is retired.
            auto rootLease = enter_claims_root(impl, claims).value();
            auto claimsLease = enterAs(domain, claims.claims, Kind::ClaimsQuery).value();
        }
        retire_claims_graph(*impl, claims, RetiredOutcome::Clean);

        // The application observation: begun, rejected unentered, released.
        const auto observation = issue_app_observation(impl, Kind::AppsInventory, nullptr).value();
        // The observation was never entered, so it is rejected first, and the release that follows
        // takes it out of the registry.
        ASSERT_TRUE(reject_unentered_app_observation(*impl, observation, nullptr, 1).value());
        ASSERT_TRUE(release_app_observation(*impl, observation).has_value());
    }
    EXPECT_EQ(registered(domain), 0u);

    // Only a truly uncertain end keeps its record.
    const auto doubtful = issue_standalone_large(impl, std::nullopt).value();
    { auto lease = enter_standalone_large(impl, doubtful).value(); }
    // The lease ended normally above, yet the outcome given here decides: the root becomes
    // Uncertain and its record stays as the only one.
    retire_standalone_owners(*impl, doubtful, RetiredOutcome::Uncertain);
    EXPECT_EQ(status_of(domain, doubtful.root).phase, LifecyclePhase::Uncertain);
    EXPECT_EQ(registered(domain), 1u);
}

TEST(LifecycleDomainTest, ScopedEntryThatFailsLeavesNoRecord) {
    const LifecycleDomain domain;
    EXPECT_EQ(scoped(domain.impl(), Kind::TreemapQuery).error(), LifecycleError::Unsupported);
    (void)domain.beginDrain();
    EXPECT_EQ(scoped(domain.impl(), Kind::Preferences).error(), LifecycleError::DrainClosed);
    // Both refusals, one for the kind and one for the drain, must leave nothing behind, since the
    // caller got no lease or reservation with which to clear a record.
    EXPECT_EQ(registered(domain), 0u);
}

TEST(LifecycleDomainTest, WithAdmissionRunsTheStepOnlyWhileAdmitted) {
    const LifecycleDomain domain;
    const auto scan = domain.reserve(Kind::Scan).value();
    int runs = 0;
    // Returns its own run count, so the value 1 below shows that the step's result is passed back,
    // and the final count shows that neither refused call ran it.
    auto step = [&] { return ++runs; };
    EXPECT_EQ(with_admission(*domain.impl(), scan, step).error(), LifecycleError::InvalidContext);  // not entered
    auto lease = enterAs(domain, scan, Kind::Scan).value();
    EXPECT_EQ(with_admission(*domain.impl(), scan, step).value(), 1);
    (void)domain.requestStop(scan);
    EXPECT_EQ(with_admission(*domain.impl(), scan, step).error(), LifecycleError::ParentStopped);
    EXPECT_EQ(runs, 1);
}

// A step that calls back into the domain finds the registry held by its own
// thread and is refused as busy, whichever operation it tries.
TEST(LifecycleDomainTest, CallingBackFromInsideAnAdmittedStepIsBusy) {
    const LifecycleDomain domain;
    const auto scan = domain.reserve(Kind::Scan).value();
    auto lease = enterAs(domain, scan, Kind::Scan).value();
    std::vector<LifecycleError> inner;
    auto step = [&] {
        // The results are collected and compared after the step, when the registry is free again.
        // Each call must return at once, since waiting for a lock its own thread holds would never
        // end.
        inner.push_back(domain.reserve(Kind::Preferences).error());
        inner.push_back(domain.snapshot().error());
        inner.push_back(domain.requestStop(scan).error());
        inner.push_back(with_admission(*domain.impl(), scan, [] {}).error());
    };
    ASSERT_TRUE(with_admission(*domain.impl(), scan, step).has_value());
    EXPECT_EQ(inner, std::vector<LifecycleError>(4, LifecycleError::Busy));
    EXPECT_EQ(status_of(domain, scan).phase, LifecyclePhase::Entered);  // the stop never happened
}

}  // namespace
}  // namespace mvengine::lifecycle
