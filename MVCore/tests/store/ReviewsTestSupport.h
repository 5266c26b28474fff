// The fixture of the tests of the store's reviews and confirmations: a store
// over the scripted engine whose scan session "s1" has completed, with its
// cleanup, large files, duplicates and claims results set as a test needs
// them, and an engine that plans, runs and gives back cleanups and Empty
// Trash on the manual clock.
#pragma once

#include <QString>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MVCore/consent/UsageDataConsentModel.h"
#include "MVCore/consent/UsageDataGate.h"
#include "StoreTestSupport.h"

namespace mvcore::testing::reviews {

using mvengine::EngineError;
using mvengine::EngineResult;

// The session every fixture has scanned to its end.
inline QString completedSession() {
    return QStringLiteral("s1");
}

// One plan the engine was asked to prepare.
struct PlanRequest {
    // These fields hold the arguments as the engine received them; the defaulted equality lets a
    // test compare a whole request, or the whole list of them, at once.
    std::string session;
    std::vector<std::string> ids;
    // Absent for a review of the cleanup candidates themselves.
    std::optional<mvengine::SelectionSource> source;
    // Empty for a review of the cleanup candidates, which is prepared without keepers.
    std::vector<std::string> keepers;
    bool operator==(const PlanRequest&) const = default;
};

// Counts how often the capacity is read; reports none.
class CountingVolume final : public VolumeCapacityProvider {
public:
    int reads = 0;
    std::optional<VolumeCapacity> capacity() override {
        ++reads;
        return std::nullopt;
    }
};

// The names of the usage events that passed the gate.
class DeliveredUsage final : public UsageEventSink {
public:
    void deliver(const UsageEvent& event) override {
        // Both deliver and names take this mutex, and names returns a copy, so a test can go
        // through the names while further events arrive.
        const std::lock_guard lock(mutex_);
        names_.push_back(event.name);
    }
    // Nothing waits here to be discarded: deliver records an event at once, and names already
    // recorded stay.
    void discardPending() override {}
    std::vector<QString> names() const {
        const std::lock_guard lock(mutex_);
        return names_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<QString> names_;
};

// The running applications as a test sets them; none known by default.
class ScriptedRunningApps final : public RunningAppsSnapshotting {
public:
    // An absent answer and an empty list are different: the first means the running applications
    // are unknown, the second that none run. It is read anew at each snapshot, so a test may
    // change it midway.
    std::optional<std::vector<mvengine::RunningAppInput>> answer;
    std::optional<std::vector<mvengine::RunningAppInput>> snapshot() override { return answer; }
};

inline mvengine::LargeOldRow largeRow(const std::string& id, const std::string& path) {
    mvengine::LargeOldRow row;
    row.selectionId = id;
    row.displayPath = path;
    row.allocatedBytes = 60'000'000;
    return row;
}

inline mvengine::DuplicateCopyRow copyRow(const std::string& id, std::vector<std::string> paths) {
    mvengine::DuplicateCopyRow row;
    row.id = id;
    row.displayPaths = std::move(paths);
    row.allocatedBytes = 2'000'000;
    row.linkCount = 1;
    return row;
}

// A group whose first copy the engine suggests keeping.
inline mvengine::DuplicateSet duplicateGroup(const std::string& id,
                                             std::vector<mvengine::DuplicateCopyRow> copies) {
    mvengine::DuplicateSet group;
    group.id = id;
    // The flag and both sums have to be set before copies is moved into the group below, as they
    // read it.
    if (!copies.empty()) copies.front().isKept = true;
    group.allocatedBytes = 2'000'000 * copies.size();
    // One copy stays, so only the others count as redundant: three copies give 6,000,000 allocated
    // and 4,000,000 redundant bytes. The empty case is handled apart because size() - 1 would wrap
    // around on an unsigned zero.
    group.redundantAllocatedBytes = 2'000'000 * (copies.empty() ? 0 : copies.size() - 1);
    group.copies = std::move(copies);
    return group;
}

struct ReviewsRig {
    struct Setup {
        bool trash = true;
        bool permanentDelete = true;
    };

    // Declared first and so destroyed last, after the engine and every other member of the rig.
    FinishingEngineCalls engineCalls;
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    // The store's clock, which dates the scan and judges its age.
    Date now = Date(std::chrono::seconds(1'700'000'000));
    std::shared_ptr<CountingVolume> volume = std::make_shared<CountingVolume>();
    std::shared_ptr<DeliveredUsage> usage = std::make_shared<DeliveredUsage>();
    std::shared_ptr<UsageDataGate> gate = std::make_shared<UsageDataGate>(usage);
    std::shared_ptr<ScriptedRunningApps> running = std::make_shared<ScriptedRunningApps>();
    // The engine's callbacks use members declared below, which are destroyed before this one. The
    // destructor therefore resets the store itself, while those members still exist.
    std::unique_ptr<LiveAppStore> app;

    // What the engine was asked: the plans, then every other call of the
    // flows in order ("confirmCleanup", "setRunningApps:a,b", "startCleanup",
    // "releaseCleanup:<plan>", "planEmptyTrash", "confirmEmptyTrash",
    // "startEmptyTrash", "releaseEmptyTrash:<plan>", "release:<operation>",
    // "history").
    std::vector<PlanRequest> plans;
    std::vector<std::string> asked;
    // The next preparation answers this instead of a plan.
    std::optional<EngineError> planError;
    // The runs' polls answer pending until these are set.
    std::optional<mvengine::CleanupResult> cleanupFinal;
    std::optional<mvengine::EmptyTrashResult> trashFinal;
    // Read when a plan is made, so a change affects the next plan only. The default of 2 gives a
    // plan of 8192 bytes.
    std::uint32_t trashItems = 2;
    std::vector<mvengine::HistoryOperation> history;
    // Every operation still followed ends: its polls are rejected.
    bool ending = false;

    // The polls tell the two kinds of run apart by this operation id, which the plans from
    // scriptCleanup carry too.
    const mvengine::MutationReceipt cleanupReceipt{"cleanup-op", mvengine::MutationKind::Cleanup};
    // One id serves as both plan and operation for Empty Trash, so its two release entries in
    // asked differ only in their prefix.
    const mvengine::MutationReceipt trashReceipt{"trash-plan", mvengine::MutationKind::EmptyTrash};

    ReviewsRig() : ReviewsRig(Setup{}) {}
    explicit ReviewsRig(Setup setup) {
        // The capabilities and all scripts are set before the store is built, so that a call it
        // makes from its constructor on already finds its answer.
        engine->capabilitiesAnswer.trash = setup.trash;
        engine->capabilitiesAnswer.permanentDelete = setup.permanentDelete;
        scriptCleanup();
        scriptTrash();
        scriptMutations();
        engine->onHistory = [this]() -> EngineResult<std::vector<mvengine::HistoryOperation>> {
            asked.push_back("history");
            return history;
        };
        LiveAppStore::Options options = quietOptions(nullptr, std::make_shared<ScriptedActivity>());
        options.scheduler = clock;
        // Reads the member at each call, so a test ages the scan by moving now forward. The
        // scheduler's time is separate and moves through cycle.
        options.clock = [this] { return now; };
        options.volumeProvider = volume;
        options.runningSnapshot = running;
        // The consent model shares the gate that feeds usage. Its time is the system's, not the
        // rig's now.
        options.consent = std::make_shared<UsageDataConsentModel>(
            std::make_shared<InMemoryUsageDataConsentStore>(), gate, nullptr, nullptr, nullptr,
            [] { return std::chrono::system_clock::now(); });
        app = std::make_unique<LiveAppStore>(engine, std::move(options));
        // Opened before the scan completes, so that usage events from the completion on meet an
        // open gate.
        gate->openForPolicy(1);
        completeScan();
    }
    // The callbacks hold this rig's address; a copy would share an engine that still writes to the
    // original.
    ReviewsRig(const ReviewsRig&) = delete;
    ReviewsRig& operator=(const ReviewsRig&) = delete;

    ~ReviewsRig() {
        // Set before the clock moves, so that the cycles below meet rejected polls and refused
        // Empty Trash plans instead of runs that stay pending for good.
        ending = true;
        // Five poll intervals, half a second of manual time, let the runs still followed see their
        // rejection before the store goes.
        for (int step = 0; step < 5; ++step) cycle();
        app.reset();
        settle();
    }

    void completeScan(const QString& session = completedSession()) {
        // The session has to begin before its terminal event arrives, and the snapshot carries the
        // same id. Passing another id gives the store a later scan, for tests of results that
        // belong to an older session.
        app->state().begin(session);
        mvengine::ScanSnapshot snapshot;
        snapshot.sessionId = session.toStdString();
        app->state().receive(mvengine::ScanTerminal{mvengine::ScanTerminalCompleted{snapshot}});
    }

    // One poll interval of the runs.
    void cycle() {
        // Advancing the clock makes the timers due; settling afterwards lets the work they started
        // come to rest before the test looks.
        clock->advance(0.1);
        settle();
    }

    // --- results of the sections ---

    // One candidate, "cache-1", listed and selected.
    void listCleanup() {
        mvengine::CleanupCandidates candidates;
        candidates.sessionId = completedSession().toStdString();
        candidates.items.push_back(mvengine::CleanupCandidate{.itemId = "cache-1",
                                                              .ruleId = "user_caches",
                                                              .displayPath = "/home/someone/.cache/pip",
                                                              .allocatedBytes = 4096,
                                                              .review = false,
                                                              .preselected = true});
        app->cleanup().setListingPhase(LiveCleanupModel::Flows::Ready{completedSession(), candidates});
        // Selected explicitly, after the listing is in place, so the reviews do not depend on how
        // the model treats preselected.
        app->cleanup().setSelected({"cache-1"}, true);
    }
    // The rows, every one selected.
    void showLarge(std::vector<mvengine::LargeOldRow> rows, const QString& session = completedSession()) {
        std::vector<std::string> ids;
        // The ids are collected first because the rows are moved into the result below.
        for (const mvengine::LargeOldRow& row : rows) ids.push_back(row.selectionId);
        mvengine::LargeOldResult result;
        result.items = std::move(rows);
        // Counted from the result, since rows has been moved from by now.
        result.matched = result.items.size();
        result.complete = true;
        app->large().setPhase(LiveLargeModel::Phases::Ready{session, std::move(result)});
        app->large().setSelected(ids, true);
    }
    void showDuplicates(std::vector<mvengine::DuplicateSet> groups,
                        const QString& session = completedSession()) {
        mvengine::DuplicatesResult result;
        // Taken before the move on the next line, which leaves groups without a dependable size.
        result.matchedGroups = groups.size();
        result.groups = std::move(groups);
        result.complete = true;
        app->duplicates().setPhase(LiveDuplicatesModel::Phases::Ready{session, std::move(result)});
    }
    // The claims of `session` give these paths, offered by `offeredBy`, to
    // the caches.
    void claimForCaches(const std::vector<std::string>& paths, mvengine::Section offeredBy,
                        const QString& session = completedSession()) {
        mvengine::ClaimsResult result;
        for (const std::string& path : paths) {
            // Each path becomes a skip: the section that offered it loses it to the caches, which
            // own it.
            result.skipped.push_back(mvengine::ClaimSkip{
                .displayPath = path, .offeredBy = offeredBy, .owner = mvengine::Section::Caches});
        }
        app->claims().setPhase(LiveClaimsModel::Phases::Ready{session, std::move(result)});
    }

    // --- flows ---

    template <class Flow>
    bool cleanupIs() const {
        return std::holds_alternative<Flow>(app->cleanup().flow());
    }
    template <class Flow>
    bool trashIs() const {
        return std::holds_alternative<Flow>(app->trash().flow());
    }
    int count(const std::string& call) const {
        // Matches whole entries, so calls recorded with an argument must be named in full:
        // "release:cleanup-op" is found, "release" alone counts 0.
        return static_cast<int>(std::count(asked.begin(), asked.end(), call));
    }

    // The cleanup candidate reviewed and waiting for confirmation.
    void reachCleanupConfirm() {
        listCleanup();
        app->reviewCleanup();
        settle();
        // A failed assertion here leaves only this helper, not the test that called it; the test
        // goes on unless it checks for fatal failures itself.
        ASSERT_TRUE(cleanupIs<LiveCleanupModel::Flows::Confirm>());
    }
    // The engine's answer to the run of the reviewed cleanup: every planned
    // item moved to the Trash.
    mvengine::CleanupResult cleanupMoved(const std::vector<std::string>& ids) const {
        // Only builds the result. The run ends once a test stores it in cleanupFinal and the next
        // poll picks it up. The plan and operation ids are those the scripted plan and receipt
        // use.
        mvengine::CleanupResult result;
        result.planId = "cleanup-plan";
        result.operationId = cleanupReceipt.operationId;
        result.sessionId = completedSession().toStdString();
        for (const std::string& id : ids) {
            result.items.push_back(
                mvengine::ItemResult{.itemId = id, .outcome = mvengine::ItemOutcomeTrashed{"~/.Trash"}});
        }
        return result;
    }
    mvengine::EmptyTrashResult trashEnded(std::vector<mvengine::EmptyTrashOutcome> outcomes) const {
        mvengine::EmptyTrashResult result;
        result.planId = trashReceipt.operationId;
        result.operationId = trashReceipt.operationId;
        for (std::size_t index = 0; index < outcomes.size(); ++index) {
            // Items are numbered by position, so two outcomes become "t0" and "t1". The number of
            // outcomes is the caller's choice and is not tied to trashItems.
            result.items.push_back(mvengine::EmptyTrashItemResult{.itemId = "t" + std::to_string(index),
                                                                  .outcome = outcomes[index]});
        }
        return result;
    }
    // Asked through the store and planned.
    void reachTrashConfirm() {
        app->askEmptyTrash();
        // The plan is answered by the engine's script, so the confirmation can be expected only
        // after settling.
        settle();
        ASSERT_TRUE(trashIs<LiveTrashModel::Flows::Confirm>());
    }
    // Confirmed, started and followed.
    void reachTrashRunning() {
        reachTrashConfirm();
        app->confirmEmptyTrash();
        settle();
        ASSERT_TRUE(trashIs<LiveTrashModel::Flows::Running>());
        // Shows that the store follows the very run the engine started, whose operation id the
        // polls will ask about.
        ASSERT_EQ(app->trash().mutation().receipt.get(), trashReceipt);
    }

private:
    void scriptCleanup() {
        // Shared by both preparations, at 4096 bytes an item: two ids give 8192. The callbacks
        // capture it by value because this local is gone once scriptCleanup returns.
        const auto planOf = [](const std::string& session, const std::vector<std::string>& ids) {
            mvengine::CleanupPlan plan;
            plan.id = "cleanup-plan";
            plan.operationId = "cleanup-op";
            plan.sessionId = session;
            plan.itemIds = ids;
            plan.totalBytes = 4096 * ids.size();
            return plan;
        };
        engine->onPrepareCleanup =
            [this, planOf](const std::string& session,
                           const std::vector<std::string>& ids) -> EngineResult<mvengine::CleanupPlan> {
            // Recorded before the error is looked at, so a refused preparation shows up in plans
            // as well.
            plans.push_back({session, ids, std::nullopt, {}});
            // The exchange clears planError as it reads it: one preparation fails and a retry gets
            // its plan.
            if (const std::optional<EngineError> error = std::exchange(planError, std::nullopt))
                return std::unexpected(*error);
            return planOf(session, ids);
        };
        engine->onPrepareSelectedCleanup =
            [this, planOf](const std::string& session, const std::vector<std::string>& ids,
                           mvengine::SelectionSource source,
                           const std::vector<std::string>& keepers) -> EngineResult<mvengine::CleanupPlan> {
            // Source and keepers are only recorded for the test to check; the plan returned
            // depends on the session and ids alone.
            plans.push_back({session, ids, source, keepers});
            if (const std::optional<EngineError> error = std::exchange(planError, std::nullopt))
                return std::unexpected(*error);
            return planOf(session, ids);
        };
        engine->onReleaseCleanup = [this](const std::string& planId) -> EngineResult<void> {
            asked.push_back("releaseCleanup:" + planId);
            return {};
        };
        engine->onConfirmCleanup =
            [this](const std::string& planId) -> EngineResult<mvengine::CleanupConfirmation> {
            asked.push_back("confirmCleanup");
            // The figures are those of a one-item plan, such as the one for the candidate from
            // listCleanup.
            return mvengine::CleanupConfirmation{
                .planId = planId, .token = "token", .itemCount = 1, .totalBytes = 4096};
        };
        engine->onSetRunningApps = [this](const std::vector<std::string>& bundleIds) -> EngineResult<void> {
            std::string told = "setRunningApps:";
            // A comma goes before every id but the first, which follows the colon: "a" and "b"
            // give "setRunningApps:a,b", and an empty list leaves "setRunningApps:".
            for (const std::string& id : bundleIds) told += (told.back() == ':' ? "" : ",") + id;
            asked.push_back(told);
            return {};
        };
        // The arguments are ignored, so a test learns from asked that the run started and in what
        // order, not which token was passed.
        engine->onStartCleanup = [this](const std::string&,
                                        const std::string&) -> EngineResult<mvengine::MutationReceipt> {
            asked.push_back("startCleanup");
            return cleanupReceipt;
        };
    }

    void scriptTrash() {
        engine->onPlanEmptyTrash = [this]() -> EngineResult<mvengine::EmptyTrashPlan> {
            asked.push_back("planEmptyTrash");
            // With the rig ending, no new plan may be handed out, or the store could enter another
            // flow during the teardown. The request is still recorded.
            if (ending) return std::unexpected(EngineError::Unsupported);
            mvengine::EmptyTrashPlan plan;
            plan.planId = trashReceipt.operationId;
            plan.itemCount = trashItems;
            plan.totalBytes = 4096 * trashItems;
            return plan;
        };
        engine->onConfirmEmptyTrash =
            [this](const mvengine::EmptyTrashAck& ack) -> EngineResult<mvengine::EmptyTrashConfirmation> {
            asked.push_back("confirmEmptyTrash");
            // Echoes the figures acknowledged by the store, so the confirmation agrees with what
            // was shown even if trashItems has changed since the plan.
            return mvengine::EmptyTrashConfirmation{.planId = ack.planId,
                                                    .token = "token",
                                                    .itemCount = ack.itemCount,
                                                    .totalBytes = ack.totalBytes};
        };
        engine->onStartEmptyTrash = [this](const std::string&,
                                           const std::string&) -> EngineResult<mvengine::MutationReceipt> {
            asked.push_back("startEmptyTrash");
            return trashReceipt;
        };
        engine->onReleaseEmptyTrash = [this](const std::string& planId) -> EngineResult<void> {
            asked.push_back("releaseEmptyTrash:" + planId);
            return {};
        };
    }

    void scriptMutations() {
        engine->onPollMutation =
            [this](const std::string& operationId) -> EngineResult<mvengine::MutationPoll> {
            // Checked first, so during the teardown a run is rejected even when its final result
            // has been set.
            if (ending)
                return mvengine::MutationPollRejected{mvengine::MutationStartFailure::WorkerUnavailable};
            // Any id other than the cleanup's is taken for the Empty Trash run.
            const bool cleanup = operationId == cleanupReceipt.operationId;
            // The result is copied, not used up: later polls of the same run get the same answer
            // until the test resets it.
            if (cleanup && cleanupFinal)
                return mvengine::MutationPollFinal{mvengine::MutationFinalResultCleanup{*cleanupFinal}};
            if (!cleanup && trashFinal)
                return mvengine::MutationPollFinal{mvengine::MutationFinalResultEmptyTrash{*trashFinal}};
            return mvengine::MutationPollPending{
                mvengine::MutationStatus{.receipt = cleanup ? cleanupReceipt : trashReceipt}};
        };
        engine->onReleaseMutationResult = [this](const std::string& operationId) -> EngineResult<void> {
            // Only records the release; the final results stay set, and polls would still return
            // them.
            asked.push_back("release:" + operationId);
            return {};
        };
        engine->onRequestMutationStop =
            [this](const std::string& operationId) -> EngineResult<mvengine::MutationStatus> {
            // A stop is recorded in asked too, but ends nothing by itself: polls stay pending
            // until the test sets the final result, as with a run that finishes its current item
            // first.
            asked.push_back("stop:" + operationId);
            const bool cleanup = operationId == cleanupReceipt.operationId;
            return mvengine::MutationStatus{.receipt = cleanup ? cleanupReceipt : trashReceipt,
                                            .stopRequested = true};
        };
    }
};

}  // namespace mvcore::testing::reviews
