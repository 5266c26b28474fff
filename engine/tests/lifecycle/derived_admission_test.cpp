// The one-run-per-key admissions of the derived searches: a second run of a
// key is refused while the first is registered, release removes only its own
// registration and says how it closed, contention and a failed registry are
// refused without registering anything, and the cancel calls reach the
// registered run (also through a copy of the engine) and nothing else.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "MVEngine/MVEngine.h"
#include "engine_object/lib.h"
#include "lifecycle/derived_admission.h"

namespace mvengine::derived_admission {
namespace {

// The ack is shared and outlives the admission that handed it out, so a test can destroy the
// admission first and then read here how its release ended.
DeriveCloseAck state(const CloseAck& ack) {
    return ack->load(std::memory_order_acquire);
}

TEST(DerivedAdmissionTest, OneRunPerSessionKey) {
    auto registry = std::make_shared<RunMap>();
    // Held in an optional so that reset() runs the release at a chosen point in the middle of the
    // test.
    std::optional<OwnedDeriveAdmission> first(OwnedDeriveAdmission::map(registry, "session-a").value());
    EXPECT_EQ(state(first->close_ack()), DeriveCloseAck::Open);

    EXPECT_EQ(OwnedDeriveAdmission::map(registry, "session-a").error(), EngineError::Busy);
    auto other = OwnedDeriveAdmission::map(registry, "session-b");
    EXPECT_TRUE(other.has_value());

    // The ack has to be copied out before reset(), because afterwards there is no admission left
    // to ask.
    const CloseAck ack = first->close_ack();
    first.reset();
    EXPECT_EQ(state(ack), DeriveCloseAck::Removed);
    EXPECT_FALSE(registry->runs.contains("session-a"));
    EXPECT_TRUE(OwnedDeriveAdmission::map(registry, "session-a").has_value());
}

// The slot has no key, so one registered run refuses any second one. Its empty state is a null run
// pointer, where the map drops the whole entry.
TEST(DerivedAdmissionTest, OneRunPerEngineSlot) {
    auto registry = std::make_shared<RunSlot>();
    std::optional<OwnedDeriveAdmission> first(OwnedDeriveAdmission::slot(registry).value());
    EXPECT_EQ(OwnedDeriveAdmission::slot(registry).error(), EngineError::Busy);
    const CloseAck ack = first->close_ack();
    first.reset();
    EXPECT_EQ(state(ack), DeriveCloseAck::Removed);
    EXPECT_EQ(registry->run, nullptr);
    EXPECT_TRUE(OwnedDeriveAdmission::slot(registry).has_value());
}

TEST(DerivedAdmissionTest, AContendedOrFailedRegistryIsBusyAndNothingIsRegistered) {
    auto map = std::make_shared<RunMap>();
    auto slot = std::make_shared<RunSlot>();

    // Held by another thread.
    std::atomic<bool> holding{false};
    // The two flags make the overlap certain: the holder raises the first only once it has both
    // locks, and keeps them until this one is set. Without that wait the main thread could ask
    // first and be admitted.
    std::atomic<bool> done{false};
    std::thread holder([&] {
        auto mapGuard = map->mutex.lock();
        auto slotGuard = slot->mutex.lock();
        holding.store(true);
        while (!done.load()) std::this_thread::yield();
    });
    while (!holding.load()) std::this_thread::yield();
    // The refusal must come at once. The holder lets go only after done is stored below, so an
    // admission that waited for the lock would hang the test.
    EXPECT_EQ(OwnedDeriveAdmission::map(map, "s").error(), EngineError::Busy);
    EXPECT_EQ(OwnedDeriveAdmission::slot(slot).error(), EngineError::Busy);
    done.store(true);
    holder.join();

    // Left failed by a holder.
    map->mutex.mark_failed();
    // The holder has been joined and both locks are free again, so the Busy answers that follow
    // can come only from the failed mark.
    slot->mutex.mark_failed();
    EXPECT_EQ(OwnedDeriveAdmission::map(map, "s").error(), EngineError::Busy);
    EXPECT_EQ(OwnedDeriveAdmission::slot(slot).error(), EngineError::Busy);
    EXPECT_TRUE(map->runs.empty());
    EXPECT_EQ(slot->run, nullptr);
}

TEST(DerivedAdmissionTest, ReleaseLeavesAnotherAdmissionsRegistrationAlone) {
    auto map = std::make_shared<RunMap>();
    auto slot = std::make_shared<RunSlot>();
    std::optional<OwnedDeriveAdmission> onMap(OwnedDeriveAdmission::map(map, "s").value());
    std::optional<OwnedDeriveAdmission> onSlot(OwnedDeriveAdmission::slot(slot).value());
    // Plays a later run that took over the same key and slot. Its flag holds false like the ones
    // it replaces, so only the pointer's identity tells the registrations apart.
    const auto laterRun = std::make_shared<std::atomic<bool>>(false);
    map->runs["s"] = laterRun;
    slot->run = laterRun;

    const CloseAck mapAck = onMap->close_ack();
    const CloseAck slotAck = onSlot->close_ack();
    onMap.reset();
    onSlot.reset();
    EXPECT_EQ(state(mapAck), DeriveCloseAck::NotFound);
    EXPECT_EQ(state(slotAck), DeriveCloseAck::NotFound);
    EXPECT_EQ(map->runs.at("s"), laterRun);
    EXPECT_EQ(slot->run, laterRun);
}

TEST(DerivedAdmissionTest, ReleaseStillRemovesItsRegistrationWhenAHolderFailed) {
    auto map = std::make_shared<RunMap>();
    std::optional<OwnedDeriveAdmission> admission(OwnedDeriveAdmission::map(map, "s").value());
    // The mark has to come after the admission, since a failed registry admits nobody. Release is
    // more lenient than admission here: refusing too would leave the key registered after its run
    // had ended.
    map->mutex.mark_failed();
    const CloseAck ack = admission->close_ack();
    admission.reset();
    EXPECT_EQ(state(ack), DeriveCloseAck::Removed);
    EXPECT_TRUE(map->runs.empty());
}

TEST(DerivedAdmissionTest, AMovedAdmissionReleasesOnce) {
    auto map = std::make_shared<RunMap>();
    auto taken = OwnedDeriveAdmission::map(map, "s").value();
    const CloseAck ack = taken.close_ack();
    // The move carries the registration along and leaves the source with nothing to release, so
    // the ack stays Open and the key stays registered.
    std::optional<OwnedDeriveAdmission> moved(std::move(taken));
    EXPECT_EQ(state(ack), DeriveCloseAck::Open);
    EXPECT_TRUE(map->runs.contains("s"));

    // Assigning over an open admission releases the one it held.
    auto replacement = OwnedDeriveAdmission::map(map, "t").value();
    const CloseAck replacementAck = replacement.close_ack();
    *moved = std::move(replacement);
    // The assignment closed only the overwritten admission: "s" is gone while "t" is still open
    // under its new owner, until the reset below.
    EXPECT_EQ(state(ack), DeriveCloseAck::Removed);
    EXPECT_FALSE(map->runs.contains("s"));
    EXPECT_EQ(state(replacementAck), DeriveCloseAck::Open);
    moved.reset();
    EXPECT_EQ(state(replacementAck), DeriveCloseAck::Removed);
    EXPECT_TRUE(map->runs.empty());
}

TEST(DerivedAdmissionTest, CancelRaisesOnlyTheRegisteredRunsFlag) {
    auto map = std::make_shared<RunMap>();
    auto slot = std::make_shared<RunSlot>();
    auto mine = OwnedDeriveAdmission::map(map, "mine").value();
    auto other = OwnedDeriveAdmission::map(map, "other").value();

    cancel(*map, "mine");
    // Cancelling an unknown key must not create an entry for it, as indexing the map with
    // operator[] would; the contains check below watches for that.
    cancel(*map, "nobody");
    EXPECT_TRUE(mine.cancel_flag()->load());
    EXPECT_FALSE(other.cancel_flag()->load());
    EXPECT_FALSE(map->runs.contains("nobody"));

    cancel(*slot);  // nothing registered: nothing happens
    EXPECT_EQ(slot->run, nullptr);
    auto listing = OwnedDeriveAdmission::slot(slot).value();
    cancel(*slot);
    EXPECT_TRUE(listing.cancel_flag()->load());
}

TEST(DerivedAdmissionTest, CancelIgnoresARegistryLeftFailed) {
    auto map = std::make_shared<RunMap>();
    auto slot = std::make_shared<RunSlot>();
    auto onMap = OwnedDeriveAdmission::map(map, "s").value();
    auto onSlot = OwnedDeriveAdmission::slot(slot).value();
    map->mutex.mark_failed();
    slot->mutex.mark_failed();
    // Cancel reports nothing back, so the untouched flags below are the only evidence that both
    // calls left the runs alone.
    cancel(*map, "s");
    cancel(*slot);
    EXPECT_FALSE(onMap.cancel_flag()->load());
    EXPECT_FALSE(onSlot.cancel_flag()->load());
}

TEST(DerivedAdmissionTest, TheEnginesCancelCallsReachRunsAdmittedThroughACopy) {
    const Engine engine;
    const Engine copy = engine;  // NOLINT(performance-unnecessary-copy-initialization)
    // These admissions go in through the copy's impl while the cancel calls below go through the
    // original engine; they meet because both share one impl. The key "session" is used in two
    // registries at once without a clash.
    auto duplicates = OwnedDeriveAdmission::map(copy.impl()->duplicate_runs, "session").value();
    auto developer = OwnedDeriveAdmission::slot(copy.impl()->developer_run).value();
    auto apps = OwnedDeriveAdmission::slot(copy.impl()->apps_run).value();
    auto claims = OwnedDeriveAdmission::map(copy.impl()->claims_runs, "session").value();

    EXPECT_EQ(OwnedDeriveAdmission::map(engine.impl()->duplicate_runs, "session").error(), EngineError::Busy);

    engine.cancelDuplicates("another session");
    EXPECT_FALSE(duplicates.cancel_flag()->load());
    engine.cancelDuplicates("session");
    EXPECT_TRUE(duplicates.cancel_flag()->load());
    // The claims run has the same key in a different registry, so this shows that cancelling
    // duplicates stays within its own registry.
    EXPECT_FALSE(claims.cancel_flag()->load());

    engine.cancelDeveloperScan();
    EXPECT_TRUE(developer.cancel_flag()->load());
    EXPECT_FALSE(apps.cancel_flag()->load());
    engine.cancelAppsScan();
    EXPECT_TRUE(apps.cancel_flag()->load());
}

TEST(DerivedAdmissionTest, EnginesDoNotShareRunRegistries) {
    const Engine first;
    // Sharing a lifecycle domain does not make two engines one instance: the same key is admitted
    // in both at once.
    const Engine second = Engine::withLifecycle(first.lifecycleDomain());
    auto run = OwnedDeriveAdmission::map(first.impl()->duplicate_runs, "session").value();
    EXPECT_TRUE(OwnedDeriveAdmission::map(second.impl()->duplicate_runs, "session").has_value());
    // The second engine's admission was a temporary and is already released, so this call could
    // raise the first engine's flag only if the registries were shared.
    second.cancelDuplicates("session");
    EXPECT_FALSE(run.cancel_flag()->load());
}

}  // namespace
}  // namespace mvengine::derived_admission
