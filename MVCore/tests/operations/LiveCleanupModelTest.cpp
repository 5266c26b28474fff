/*
 * Drives the cleanup model through listing, review, confirmation, run and release against a
 * scripted engine and a clock that moves only when a test advances it. The fixture's engine
 * callbacks read its plain fields at the moment of each call and log most calls by name, so a test
 * scripts the engine by setting fields and afterwards counts log entries. The usual path is list,
 * review, confirm, then polls until a final or rejected answer, with the model's flow variant
 * showing the current stage. Work is let through by settling, so state read before a settle shows
 * what a call did at once.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "MVCore/operations/LiveCleanupModel.h"
#include "MVCore/store/EngineCapabilities.h"
#include "ScriptedEngine.h"
#include "preferences/PreferencesTestSupport.h"

namespace mvcore {
namespace {

using mvengine::CleanupCandidate;
using mvengine::EngineError;
using mvengine::EngineResult;
using mvengine::MutationPoll;
using mvengine::MutationReceipt;
using testing::FinishingEngineCalls;
using testing::ScriptedEngine;
using testing::settle;
using Flows = LiveCleanupModel::Flows;
using Failure = LiveCleanupModel::Failure;
using Ids = std::set<std::string>;

const QString session = QStringLiteral("session-1");

CleanupCandidate candidate(const std::string& id, bool preselected) {
    return CleanupCandidate{.itemId = id,
                            .ruleId = "rule",
                            .displayPath = "~/" + id,
                            .allocatedBytes = 10,
                            .preselected = preselected};
}

// A cleanup model on the scripted engine and a manual clock, with the
// candidates a, b and c (a and b preselected). The engine plans whatever
// it is asked for unless `plannedIds` says otherwise, and a run's polls
// answer from `polls`, then `pending`.
class LiveCleanupModelTest : public ::testing::Test {
protected:
    // The callbacks capture the fixture and look at its fields on each call, so a test may change
    // an answer after construction, even between two steps of one flow.
    LiveCleanupModelTest() {
        engine->onCleanupCandidates =
            [this](const std::string& id, const std::string&) -> EngineResult<mvengine::CleanupCandidates> {
            calls.push_back("candidates");
            // The call is logged before this check, so refused attempts count too. A value of 39
            // means 39 Busy answers and candidates on the 40th call.
            if (busyListings > 0) {
                --busyListings;
                return std::unexpected(EngineError::Busy);
            }
            return mvengine::CleanupCandidates{.sessionId = id, .items = candidates};
        };
        engine->onPrepareCleanup =
            [this](const std::string& id,
                   const std::vector<std::string>& itemIds) -> EngineResult<mvengine::CleanupPlan> {
            if (prepareError) return std::unexpected(*prepareError);
            // The ids "plan-1" and "op-1" must match the receipt, the final result and the release
            // entries the tests count.
            return mvengine::CleanupPlan{.id = "plan-1",
                                         .operationId = "op-1",
                                         .sessionId = id,
                                         .itemIds = plannedIds.value_or(itemIds),
                                         .totalBytes = 0,
                                         .rejected = {}};
        };
        engine->onConfirmCleanup =
            [this](const std::string& planId) -> EngineResult<mvengine::CleanupConfirmation> {
            calls.push_back("confirm");
            if (confirmError) return std::unexpected(*confirmError);
            return mvengine::CleanupConfirmation{.planId = planId, .token = "token"};
        };
        engine->onSetRunningApps = [this](const std::vector<std::string>& bundleIds) -> EngineResult<void> {
            // Only the number of applications is logged, so an empty list still leaves "running:0"
            // while no call leaves nothing.
            calls.push_back("running:" + std::to_string(bundleIds.size()));
            if (runningAppsRefused) return std::unexpected(EngineError::Unsupported);
            return {};
        };
        engine->onRevalidateCleanup =
            [this](const std::string&) -> EngineResult<mvengine::CleanupRevalidation> {
            calls.push_back("revalidate");
            return revalidation;
        };
        engine->onStartCleanup = [this](const std::string&,
                                        const std::string& token) -> EngineResult<MutationReceipt> {
            // The token handed out by the confirmation has to arrive here unchanged, in whichever
            // test gets as far as a start.
            EXPECT_EQ(token, "token");
            calls.push_back("start");
            return receipt;
        };
        engine->onReleaseCleanup = [this](const std::string& planId) -> EngineResult<void> {
            calls.push_back("releasePlan:" + planId);
            return {};
        };
        engine->onPollMutation = [this](const std::string&) -> EngineResult<MutationPoll> {
            calls.push_back("poll");
            // Checked before the scripted answers, so any left over in the queue cannot keep a run
            // going during tear-down.
            if (ending)
                return mvengine::MutationPollRejected{mvengine::MutationStartFailure::WorkerUnavailable};
            // With the script used up the operation stays pending, which keeps a run open until a
            // test queues an ending.
            if (polls.empty())
                return mvengine::MutationPollPending{mvengine::MutationStatus{.receipt = receipt}};
            auto answer = polls.front();
            polls.pop_front();
            return answer;
        };
        engine->onRequestMutationStop = [this](const std::string&) -> EngineResult<mvengine::MutationStatus> {
            calls.push_back("stop");
            return mvengine::MutationStatus{.receipt = receipt, .stopRequested = true};
        };
        engine->onReleaseMutationResult = [this](const std::string& id) -> EngineResult<void> {
            calls.push_back("release:" + id);
            return {};
        };
    }

    // Every operation still followed ends, so no run outlives the test.
    void TearDown() override {
        ending = true;
        cycle(2);
    }

    // Lists, then moves the clock in steps of 0.025 for as long as the model still reports a
    // listing. The cap of 45 rounds lies above the 40 attempts the model makes, so a listing has
    // time to succeed or give up.
    void listAndSettle() {
        model.list(session, QStringLiteral("safe"), runner);
        settle();
        for (int round = 0; round < 45 && model.isListing(); ++round) {
            scheduler->advance(0.025);
            settle();
        }
    }

    // Leaves the shared model with a plan waiting for confirmation. The assertion returns from
    // this helper only, so a calling test goes on after a failure here.
    void reachConfirm() {
        listAndSettle();
        model.review(runner);
        settle();
        ASSERT_TRUE(std::holds_alternative<Flows::Confirm>(model.flow()));
    }

    void cycle(int count = 1) {
        for (int index = 0; index < count; ++index) {
            // Settling after each step lets the work due at one point in time finish before the
            // clock moves again.
            scheduler->advance(0.1);
            settle();
        }
    }

    int count(const std::string& call) const {
        // Entries are compared whole, so "release:op-1" (the operation's result) and
        // "releasePlan:plan-1" (the unused plan) are counted apart.
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }

    // Wraps the item outcomes as the final answer of a cleanup poll, carrying the same plan,
    // operation and session ids as the fixture's plan and receipt.
    MutationPoll finalWith(std::vector<mvengine::ItemResult> items) const {
        mvengine::CleanupResult result{.planId = "plan-1",
                                       .operationId = "op-1",
                                       .sessionId = session.toStdString(),
                                       .items = std::move(items),
                                       .accounting = {}};
        return mvengine::MutationPollFinal{mvengine::MutationFinalResultCleanup{result}};
    }

    // Declared first and so destroyed last, after the model, the runner, the engine and the clock.
    FinishingEngineCalls engineCalls;
    // Models that tests create for themselves share this clock, so one advance moves them and the
    // fixture's model together.
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::shared_ptr<CleanupRunning> runner = std::make_shared<EngineCapabilities>(engine);
    // Its initialiser uses the scheduler, which therefore has to be declared above it, just as the
    // runner needs the engine.
    LiveCleanupModel model{LiveMutationTiming::manual(scheduler)};

    std::vector<CleanupCandidate> candidates{candidate("a", true), candidate("b", true),
                                             candidate("c", false)};
    int busyListings = 0;
    std::optional<std::vector<std::string>> plannedIds;
    std::optional<EngineError> prepareError;
    std::optional<EngineError> confirmError;
    bool runningAppsRefused = false;
    mvengine::CleanupRevalidation revalidation;
    // Returned by the start and repeated in each pending poll and stop answer, so changing it
    // before a run changes the operation's identity in all of them.
    MutationReceipt receipt{"op-1", mvengine::MutationKind::Cleanup};
    std::deque<EngineResult<MutationPoll>> polls;
    std::vector<std::string> calls;
    bool ending = false;
};

TEST_F(LiveCleanupModelTest, AListingRetriesABusyEngineUpToFortyTimes) {
    // 39 refusals leave exactly one attempt, the 40th, which succeeds.
    busyListings = 39;
    listAndSettle();
    EXPECT_EQ(model.listingPhase(),
              Flows::Phase(Flows::Ready{session, {.sessionId = "session-1", .items = candidates}}));
    EXPECT_EQ(model.selection(), (Ids{"a", "b"})) << "the preselected candidates are selected";

    // A model of its own starts with a fresh number of attempts, on the same engine and clock.
    LiveCleanupModel failing{LiveMutationTiming::manual(scheduler)};
    // One refusal more than above uses up the last attempt, so the listing fails although the
    // engine would answer a 41st call.
    busyListings = 40;
    calls.clear();
    failing.list(session, QStringLiteral("safe"), runner);
    settle();
    // These rounds run on whether or not the listing has ended, so the count of 40 below also
    // shows that no further attempt follows the failure.
    for (int round = 0; round < 45; ++round) {
        scheduler->advance(0.025);
        settle();
    }
    EXPECT_EQ(failing.listingPhase(), Flows::Phase(Flows::ListingFailed{session}));
    EXPECT_EQ(count("candidates"), 40);
}

TEST_F(LiveCleanupModelTest, AReviewSplitsTheChosenItemsByThePlan) {
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> planned;
        std::optional<EngineError> error;
        Flows::Flow expected;
    };
    // The id "x" belongs to no listed candidate, so none of the chosen items is in the plan and
    // nothing is left to confirm. The other cases fail at planning, and a stale scan found there
    // is reported as not started, unlike one reported by a rejected run.
    const std::vector<Case> cases{
        {"none planned", std::vector<std::string>{"x"}, std::nullopt,
         Flows::Failed{Failure::nothingCleanable}},
        {"resource limit", std::nullopt, EngineError::ResourceLimit,
         Flows::Failed{Failure::preparationLimit}},
        {"stale scan", std::nullopt, EngineError::StaleScan, Flows::Failed{Failure::notStarted}},
        {"exclusions unreadable", std::nullopt, EngineError::ExclusionsUnreadable,
         Flows::Failed{Failure::exclusionsUnreadable}},
    };
    for (const Case& example : cases) {
        SCOPED_TRACE(example.name);
        // A new model for each case, so that the failed flow of the case before cannot affect the
        // next review.
        LiveCleanupModel reviewing{LiveMutationTiming::manual(scheduler)};
        plannedIds = example.planned;
        prepareError = example.error;
        reviewing.list(session, QStringLiteral("safe"), runner);
        settle();
        reviewing.review(runner);
        settle();
        EXPECT_EQ(reviewing.flow(), example.expected);
    }

    // The preselected a and b are sent, but only b is planned, so b becomes the item and a the
    // refused one. The unselected c appears in neither list.
    plannedIds = std::vector<std::string>{"b"};
    prepareError.reset();
    reachConfirm();
    const auto& confirming = std::get<Flows::Confirm>(model.flow());
    EXPECT_EQ(confirming.plan.items, std::vector<CleanupCandidate>{candidates[1]});
    EXPECT_EQ(confirming.plan.refused, std::vector<CleanupCandidate>{candidates[0]});
}

// A candidate inside an exclusion, or holding one, leaves the listing and
// the selection while the exclusion stands; a review refuses it whoever
// chose it, and never asks the engine to plan it.
TEST_F(LiveCleanupModelTest, ExcludedCandidatesLeaveTheListingAndEveryReviewRefusesThem) {
    // Only the path differs from the ordinary candidate, because the exclusion is matched against
    // paths.
    const auto at = [](const std::string& id, const std::string& path, bool preselected) {
        CleanupCandidate made = candidate(id, preselected);
        made.displayPath = path;
        return made;
    };
    // With /home/u/Movies excluded, the first path lies inside it, the second is unrelated, and
    // the third is a parent directory that contains it.
    candidates = {at("inside", "/home/u/Movies/.thumbs", true), at("outside", "/home/u/.cache/pip", true),
                  at("holder", "/home/u", false)};
    std::vector<std::vector<std::string>> planned;
    // A review of items chosen elsewhere plans through this callback rather than the fixture's,
    // and the recorded ids show exactly what the engine was asked for.
    engine->onPrepareSelectedCleanup =
        [&](const std::string& id, const std::vector<std::string>& itemIds, mvengine::SelectionSource,
            const std::vector<std::string>&) -> EngineResult<mvengine::CleanupPlan> {
        planned.push_back(itemIds);
        return mvengine::CleanupPlan{
            .id = "plan-1", .operationId = "op-1", .sessionId = id, .itemIds = itemIds, .totalBytes = 0, .rejected = {}};
    };
    const ExclusionFilter movies({mvengine::RememberedLocation{.path = "/home/u/Movies", .directory = true}});

    // Set before the listing, so the filter is already in force when preselected candidates enter
    // the selection.
    model.setExclusions(movies);
    listAndSettle();
    EXPECT_EQ(model.candidates(), std::vector<CleanupCandidate>{candidates[1]});
    EXPECT_EQ(model.selection(), Ids{"outside"}) << "a hidden candidate is not preselected";
    // Toggling a hidden candidate has no effect, just like toggling an unknown one.
    model.toggle("holder");
    EXPECT_EQ(model.selection(), Ids{"outside"});

    // An empty filter excludes nothing. No new listing is requested, so the model has to keep the
    // hidden candidates to show them again.
    model.setExclusions(ExclusionFilter());
    EXPECT_EQ(model.candidates(), candidates) << "taken back, the exclusion shows them again";
    // Both can be selected while no exclusion stands; setting the exclusion again must then remove
    // them from a selection they had already entered.
    model.setSelected({"inside", "holder"}, true);
    model.setExclusions(movies);
    EXPECT_EQ(model.selection(), Ids{"outside"});

    // Chosen elsewhere, excluded candidates are refused without the engine.
    model.reviewSelected(candidates, session, mvengine::SelectionSource::LargeOld, {}, runner);
    settle();
    EXPECT_EQ(planned, std::vector<std::vector<std::string>>{{"outside"}});
    const auto* confirming = std::get_if<Flows::Confirm>(&model.flow());
    ASSERT_NE(confirming, nullptr);
    EXPECT_EQ(confirming->plan.items, std::vector<CleanupCandidate>{candidates[1]});
    // The refused list follows the input order and holds the items filtered out before planning,
    // as the engine itself rejected none.
    EXPECT_EQ(confirming->plan.refused, (std::vector<CleanupCandidate>{candidates[0], candidates[2]}));
    // Closes the open confirmation, so that the next review starts with no flow in the way.
    model.cancelReview(runner);
    settle();

    // Filtering leaves no item at all, so the review fails at once and the number of recorded
    // plans stays at 1.
    model.reviewSelected({candidates[0]}, session, mvengine::SelectionSource::LargeOld, {}, runner);
    settle();
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::Failed{Failure::nothingCleanable}));
    EXPECT_EQ(planned.size(), 1u) << "nothing left to ask the engine";
}

TEST_F(LiveCleanupModelTest, RunningApplicationsAreSentOnlyWhenGiven) {
    // No list means the engine is not told about running applications, while an empty list is
    // still sent, as "running:0". The start goes ahead in both cases.
    const std::vector<std::pair<std::optional<std::vector<std::string>>, int>> cases{
        {std::nullopt, 0}, {std::vector<std::string>{}, 1}};
    for (const auto& [running, expected] : cases) {
        LiveCleanupModel confirming{LiveMutationTiming::manual(scheduler)};
        calls.clear();
        confirming.list(session, QStringLiteral("safe"), runner);
        settle();
        confirming.review(runner);
        settle();
        confirming.confirm(runner, running, {}, {});
        settle();
        EXPECT_EQ(count("running:0"), expected);
        EXPECT_EQ(count("start"), 1);
    }
}

TEST_F(LiveCleanupModelTest, RefusedRunningApplicationsEndTheRunUnstartedWithoutAGiveBack) {
    runningAppsRefused = true;
    reachConfirm();
    model.confirm(runner, std::vector<std::string>{"org.example.App"}, {}, {});
    settle();
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::Failed{Failure::notStarted}));
    EXPECT_EQ(count("start"), 0);
    // This ending does not hand the plan back, whereas a stop before admission releases it once.
    EXPECT_EQ(count("releasePlan:plan-1"), 0);
    EXPECT_FALSE(model.holdsMutationControl());
}

TEST_F(LiveCleanupModelTest, APlanChangedBeforeTheStartReturnsToConfirmWithTheChangedItems) {
    confirmError = EngineError::PlanChanged;
    // The engine's refusal says only that the plan changed; which items changed comes from this
    // revalidation answer.
    revalidation.changed = {{"a", mvengine::PlanRejection{}}, {"b", mvengine::PlanRejection{}}};
    // A third preselected candidate makes the plan a, b and d, so marking only a and b shows that
    // the ids come from the revalidation and not from the whole plan.
    candidates.push_back(candidate("d", true));
    reachConfirm();
    model.confirm(runner, std::nullopt, {}, {});
    settle();
    const auto* confirming = std::get_if<Flows::Confirm>(&model.flow());
    ASSERT_NE(confirming, nullptr);
    EXPECT_EQ(confirming->plan.changedIds, (Ids{"a", "b"}));
    EXPECT_FALSE(model.holdsMutationControl());
    EXPECT_EQ(count("start"), 0);
}

TEST_F(LiveCleanupModelTest, AStopBeforeAdmissionGivesThePlanBackAndStartsNothing) {
    reachConfirm();
    model.confirm(runner, std::nullopt, {}, {});
    model.stop();  // the confirmation is under way
    settle();
    EXPECT_EQ(count("start"), 0);
    // No operation exists yet, so it is the plan that has to be given back, and exactly once.
    EXPECT_EQ(count("releasePlan:plan-1"), 1);
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::Failed{Failure::notStarted}));
    EXPECT_FALSE(model.holdsMutationControl());
}

TEST_F(LiveCleanupModelTest, AReceiptOfAnotherKindIsQuarantined) {
    // The start then answers with an operation that is not a cleanup, which the model must not
    // treat as its own.
    receipt.kind = mvengine::MutationKind::Uninstall;
    reachConfirm();
    model.confirm(runner, std::nullopt, {}, {});
    settle();
    // Moves the clock well past the start, so that the missing polls below are not just polls that
    // were not yet due.
    cycle(3);
    // The outcome is unknown, so the flow neither ends nor fails: it stays running with its
    // observation marked as failed, and quitting sees it as not quiescent.
    EXPECT_TRUE(std::holds_alternative<Flows::Running>(model.flow()));
    EXPECT_EQ(model.mutation().receipt.get(), receipt);
    EXPECT_TRUE(model.mutation().observationFailed.get());
    EXPECT_FALSE(model.quitQuiescent());
    EXPECT_EQ(model.quitHealth(), QuitStopHealth::uncertain);
    EXPECT_EQ(count("poll"), 0) << "nothing of the unknown operation is polled, stopped or released";
    EXPECT_EQ(count("release:op-1"), 0);
}

TEST_F(LiveCleanupModelTest, TheOwnFinalResultEndsTheFlowAndCallsBackInOneStepBeforeTheRelease) {
    reachConfirm();
    const MutationPoll final = finalWith({{"a", mvengine::ItemOutcomeTrashed{"Trash"}}});
    polls = {final};
    std::vector<std::string> seen;
    // The result callback is passed last but called first. By then the flow already holds the
    // result, and control of the mutation is kept until both callbacks have returned and the
    // operation is released.
    model.confirm(
        runner, std::nullopt,
        [&] {
            seen.push_back("finished");
            EXPECT_TRUE(model.holdsMutationControl()) << "before the release";
        },
        [&](const mvengine::CleanupResult&) {
            seen.push_back(std::holds_alternative<Flows::Result>(model.flow()) ? "result in flow"
                                                                               : "result early");
        });
    // Read before settling: the run has been asked for but not started, which counts as preparing
    // and not as active.
    EXPECT_EQ(model.quitPhase(), QuitWorkPhase::preparing);
    settle();
    EXPECT_EQ(seen, (std::vector<std::string>{"result in flow", "finished"}));
    EXPECT_EQ(count("release:op-1"), 1);
    EXPECT_FALSE(model.holdsMutationControl()) << "retired after the release";
    const auto& result = std::get<Flows::Result>(model.flow());
    EXPECT_EQ(result.outcome.kind, mvengine::ResultKind::Success);
    // The final answer names only a, yet the outcome lists a and b: its items come from the plan,
    // not from the engine's item results.
    EXPECT_EQ(result.outcome.items, (std::vector<CleanupCandidate>{candidates[0], candidates[1]}));
}

TEST_F(LiveCleanupModelTest, AResetRunCallsNoCallbackButStillReleasesItsOperation) {
    reachConfirm();
    int callbacks = 0;
    model.confirm(
        runner, std::nullopt, [&] { ++callbacks; }, [&](const mvengine::CleanupResult&) { ++callbacks; });
    settle();
    EXPECT_EQ(model.quitPhase(), QuitWorkPhase::active);
    // The operation has already started, so the reset cannot simply drop the flow. It gives up the
    // callbacks and asks for a stop, and the model follows the run to its end.
    model.reset();
    EXPECT_TRUE(std::holds_alternative<Flows::Running>(model.flow())) << "the run ends first";
    // A final result is waiting for the next poll, so the missing callbacks and the empty flow
    // below are due to the reset and not to a run without a result.
    polls = {finalWith({})};
    cycle();
    EXPECT_EQ(count("stop"), 1) << "the reset latched a stop";
    EXPECT_EQ(callbacks, 0);
    // Without the reset a final result would leave the result flow open; here it goes straight
    // back to none, and the operation is still released.
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::None{}));
    EXPECT_EQ(count("release:op-1"), 1);
    EXPECT_FALSE(model.holdsMutationControl());
}

TEST_F(LiveCleanupModelTest, FinishGivesTheMovedItemsAndDropsThemFromCandidatesAndSelection) {
    // All five are preselected, so each outcome below belongs to an item that was planned.
    candidates = {candidate("a", true), candidate("b", true), candidate("c", true), candidate("d", true),
                  candidate("e", true)};
    reachConfirm();
    // Trashed, changed during the clean and gone count as no longer there; skipped and in use mean
    // the item stays and remains selected.
    polls = {finalWith({{"a", mvengine::ItemOutcomeTrashed{"Trash"}},
                        {"b", mvengine::ItemOutcomeChangedDuringClean{"Trash"}},
                        {"c", mvengine::ItemOutcomeGone{}},
                        {"d", mvengine::ItemOutcomeSkipped{mvengine::SkipReason::OtherVolume}},
                        {"e", mvengine::ItemOutcomeInUse{}}})};
    model.confirm(runner, std::nullopt, {}, {});
    // Called too early, it returns an empty set and leaves the run alone, which the full result
    // after settling confirms.
    EXPECT_EQ(model.finish(), Ids{}) << "nothing is finished while running";
    settle();
    EXPECT_EQ(model.finish(), (Ids{"a", "b", "c"}));
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::None{}));
    // Compared with the fixture's own list, whose entries 3 and 4 are d and e; the model has
    // removed a, b and c from its copy.
    EXPECT_EQ(model.candidates(), (std::vector<CleanupCandidate>{candidates[3], candidates[4]}));
    EXPECT_EQ(model.selection(), (Ids{"d", "e"}));
}

TEST_F(LiveCleanupModelTest, TheSelectionOnlyTakesKnownCandidatesAndOnlyWhileNothingIsOpen) {
    listAndSettle();
    model.toggle("unknown");
    // Known ids in a mixed set are still taken: a and b were preselected, c is added and "unknown"
    // is ignored.
    model.setSelected({"c", "unknown"}, true);
    EXPECT_EQ(model.selection(), (Ids{"a", "b", "c"}));
    model.toggle("a");
    EXPECT_EQ(model.selection(), (Ids{"b", "c"}));

    model.review(runner);
    settle();
    ASSERT_TRUE(std::holds_alternative<Flows::Confirm>(model.flow()));
    model.toggle("b");
    model.setSelected({"a"}, true);
    EXPECT_EQ(model.selection(), (Ids{"b", "c"})) << "a plan waiting for confirmation freezes the selection";
}

TEST_F(LiveCleanupModelTest, AListingOfAnEarlierSessionIsDropped) {
    // One refusal is enough: the first session's call takes it and waits for a retry, while the
    // second session's call is answered.
    busyListings = 1;
    model.list(QStringLiteral("session-0"), QStringLiteral("safe"), runner);
    settle();
    model.list(session, QStringLiteral("safe"), runner);
    settle();
    // Long enough for the first listing's retry to fall due, since retries come in steps of 0.025,
    // so a late answer would show up here.
    scheduler->advance(0.1);
    settle();
    EXPECT_EQ(model.session(), session);
    EXPECT_TRUE(std::holds_alternative<Flows::Ready>(model.listingPhase()));
}

TEST_F(LiveCleanupModelTest, ARecheckMarksTheChangedItemsOnce) {
    // In place before the review, yet only the recheck asks for it: the single logged revalidation
    // below covers listing and review as well.
    revalidation.changed = {{"b", mvengine::PlanRejection{}}};
    reachConfirm();
    model.recheck(runner);
    settle();
    EXPECT_EQ(std::get<Flows::Confirm>(model.flow()).plan.changedIds, Ids{"b"});
    model.recheck(runner);
    settle();
    EXPECT_EQ(count("revalidate"), 1) << "a plan already marked is not checked again";

    const std::size_t before = calls.size();
    model.confirm(runner, std::nullopt, {}, {});
    EXPECT_EQ(calls.size(), before) << "a plan with changed items is not confirmed";
}

TEST_F(LiveCleanupModelTest, AQuitLatchClosesAPreparationAndStopsARun) {
    listAndSettle();
    // Replaces the fixture's callback with one that is busy on each call, which holds the model in
    // its preparing stage while it waits to try again.
    engine->onPrepareCleanup = [](const std::string&,
                                  const std::vector<std::string>&) -> EngineResult<mvengine::CleanupPlan> {
        return std::unexpected(EngineError::Busy);
    };
    model.review(runner);
    settle();
    ASSERT_EQ(model.flow(), Flows::Flow(Flows::Preparing{}));
    EXPECT_EQ(model.quitPhase(), QuitWorkPhase::preparing);
    model.latchQuitStop();
    // No settle comes before this check, so the latch closes the preparation at once.
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::None{}));
    // Lets a retry that was still scheduled come due; it must neither reopen the flow nor deliver
    // a failure.
    scheduler->advance(2);
    settle();
    EXPECT_EQ(model.flow(), Flows::Flow(Flows::None{})) << "the cancelled preparation delivers nothing";
    // Nothing remains that a quit would have to wait for, so there is no phase to report.
    EXPECT_EQ(model.quitPhase(), std::nullopt);
}

TEST_F(LiveCleanupModelTest, AStopTurnsTheRunIntoItsStoppingFormOnceTheEngineReportsIt) {
    reachConfirm();
    model.confirm(runner, std::nullopt, {}, {});
    settle();
    // Two stops before the next clock step are merged into one request to the engine.
    model.stop();
    model.stop();
    cycle();
    EXPECT_EQ(count("stop"), 1);
    const auto* running = std::get_if<Flows::Running>(&model.flow());
    ASSERT_NE(running, nullptr);
    EXPECT_TRUE(running->stopping);
    model.stop();
    cycle();
    EXPECT_EQ(count("stop"), 1) << "stopping: a further stop does nothing";
}

TEST_F(LiveCleanupModelTest, ARejectedRunEndsByItsReasonAndIsReleased) {
    struct Case {
        mvengine::MutationStartFailure reason;
        Flows::Flow expected;
    };
    // Here a stale scan has a failure of its own, while the same condition met during planning is
    // reported as not started.
    const std::vector<Case> cases{
        {mvengine::MutationStartFailure::StaleScan, Flows::Failed{Failure::staleScan}},
        {mvengine::MutationStartFailure::WorkerUnavailable, Flows::Failed{Failure::notStarted}},
    };
    for (const Case& example : cases) {
        LiveCleanupModel rejected{LiveMutationTiming::manual(scheduler)};
        // The log is shared by both cases, so it is cleared to make the single release below count
        // for one run.
        calls.clear();
        polls = {mvengine::MutationPollRejected{example.reason}};
        rejected.list(session, QStringLiteral("safe"), runner);
        settle();
        rejected.review(runner);
        settle();
        rejected.confirm(runner, std::nullopt, {}, {});
        // The rejection is taken in without moving the clock, so the first poll does not wait for
        // a time step.
        settle();
        EXPECT_EQ(rejected.flow(), example.expected);
        EXPECT_EQ(count("release:op-1"), 1);
        EXPECT_FALSE(rejected.holdsMutationControl());
    }

    // The revalidation answer still has no changed items, so the marks on a and b come from the
    // plan itself. A change found only after the start cannot be narrowed down, unlike one
    // reported at confirmation.
    polls = {mvengine::MutationPollRejected{mvengine::MutationStartFailure::PlanChanged}};
    reachConfirm();
    model.confirm(runner, std::nullopt, {}, {});
    settle();
    const auto* confirming = std::get_if<Flows::Confirm>(&model.flow());
    ASSERT_NE(confirming, nullptr);
    EXPECT_EQ(confirming->plan.changedIds, (Ids{"a", "b"})) << "every planned item";
}

}  // namespace
}  // namespace mvcore
