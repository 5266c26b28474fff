// The duplicates section model: its search over a scripted finder on a
// manual clock, the keeper choices, the selection, the review batches and
// the bookkeeping after copies were moved to the Trash.
#include <gtest/gtest.h>

#include <QObject>

#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MVCore/sections/LiveDuplicatesModel.h"
#include "QtPrinting.h"
#include "preferences/PreferencesTestSupport.h"

namespace mvcore::duplicates_model_test {
namespace {

using mvengine::CleanupCandidate;
using mvengine::DuplicateCopyRow;
using mvengine::DuplicateSet;
using mvengine::DuplicatesQuery;
using mvengine::DuplicatesResult;
using mvengine::EngineError;
using mvengine::EngineResult;
using testing::FinishingEngineCalls;
using testing::HeldEngineCalls;
using testing::settle;
using Phases = LiveDuplicatesModel::Phases;
using CopyIDs = LiveDuplicatesModel::CopyIDs;

// An aggregate, so a call names only the fact that differs, as in `{.kept = true}`. Left at its
// defaults it describes an ordinary extra copy, neither suggested as keeper nor sharing data with
// one.
struct CopyFacts {
    bool kept = false;
    bool clone = false;  // shares its data with the kept copy
};

DuplicateCopyRow copyRow(const std::string& id, std::uint64_t bytes = 1000, CopyFacts facts = {}) {
    DuplicateCopyRow row;
    row.id = id;
    // Two paths for each copy, so that a test can tell which one a candidate shows: for copy b the
    // tests expect "~/b", the first, and not "~/link-to-b".
    row.displayPaths = {"~/" + id, "~/link-to-" + id};
    row.allocatedBytes = bytes;
    row.linkCount = 1;
    row.isKept = facts.kept;
    row.sharesDataWithKept = facts.clone;
    return row;
}

DuplicateSet groupOf(const std::string& id, std::vector<DuplicateCopyRow> copies,
                     std::uint64_t redundant = 0) {
    // The 5000 is the same for every group, whatever its copies add up to. The expected groups in
    // the removal test come from this helper too, so they also require that moving a copy leaves
    // this field alone.
    return DuplicateSet{
        .id = id, .allocatedBytes = 5000, .copies = std::move(copies), .redundantAllocatedBytes = redundant};
}

DuplicatesResult resultOf(std::vector<DuplicateSet> groups, std::uint64_t redundant = 0) {
    DuplicatesResult result;
    // Counted before the groups are moved into the result, because the vector must not be relied
    // on for its size after the move.
    result.matchedGroups = groups.size();
    result.groups = std::move(groups);
    result.redundantAllocatedBytes = redundant;
    result.proof = "blake3-full-file";
    // These fixed values play no part in the choices under test. They differ from zero so that
    // comparing whole results also shows that they come through the model unchanged.
    result.omittedGroups = 3;
    result.examined = 77;
    result.complete = true;
    return result;
}

// g1: a (suggested keeper), b, c (a clone of a); g2: x, y (no suggestion);
// g3: p, q (q suggested).
DuplicatesResult threeGroups() {
    // With no choice by the user the keepers are a, x and q: two suggestions and, for g2, the
    // first copy. Selecting the extra copies therefore gives b, y and p, while c is passed over as
    // a clone. Many expectations below start from these sets.
    return resultOf({groupOf("g1", {copyRow("a", 1000, {.kept = true}), copyRow("b"),
                                    copyRow("c", 1000, {.clone = true})}),
                     groupOf("g2", {copyRow("x"), copyRow("y")}),
                     groupOf("g3", {copyRow("p"), copyRow("q", 1000, {.kept = true})})});
}

// Keeps the order of the candidates, so a comparison with the result checks their order as well as
// their membership.
std::vector<std::string> idsOf(const std::vector<CleanupCandidate>& candidates) {
    std::vector<std::string> ids;
    for (const CleanupCandidate& candidate : candidates) ids.push_back(candidate.itemId);
    return ids;
}

// What the finders were asked, in order: "a.find s1", "a.cancel s1".
struct DuplicateFinderLog {
    // Guards the events, because finds are recorded on search threads while the test reads the log
    // on its own thread.
    std::mutex mutex;
    std::vector<std::string> events;

    void add(std::string event) {
        const std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    std::vector<std::string> taken() {
        // Swapping in an empty list under the lock makes reading and clearing one step: no event
        // is lost between them, and the next check sees only what came after this one.
        const std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }
};

// Answers busy `busyFirst` times, then `outcome`; throws instead when told.
// Searches run on other threads, so its counts are kept under a lock.
class ScriptedDuplicateFinder final : public DuplicateFinding {
public:
    ScriptedDuplicateFinder(std::string name, std::shared_ptr<DuplicateFinderLog> log,
                            EngineResult<DuplicatesResult> outcome, int busyFirst = 0, bool throws = false)
        : name_(std::move(name)),
          log_(std::move(log)),
          outcome_(std::move(outcome)),
          busy_(busyFirst),
          throws_(throws) {}

    EngineResult<DuplicatesResult> findDuplicates(const std::string& sessionId,
                                                  const DuplicatesQuery& query) const override {
        // The log takes and gives back its own lock here, before this finder's lock is taken, so
        // the two are never held together and cannot be locked in opposite orders.
        log_->add(name_ + ".find " + sessionId);
        const std::lock_guard lock(mutex_);
        // Counted before the outcome is chosen, so busy and throwing calls count too. A finder
        // that is busy 39 times and then succeeds reports 40 calls and 40 recorded queries.
        ++calls_;
        queries_.push_back(query);
        // Busy answers come before a throw: a finder told to do both is busy first and throws only
        // once the count has run down to zero.
        if (busy_ > 0) {
            --busy_;
            return std::unexpected(EngineError::Busy);
        }
        if (throws_) throw std::runtime_error("engine fault");
        return outcome_;
    }
    void cancelDuplicates(const std::string& sessionId) const override {
        // Only recorded. A cancel does not alter what the finder answers next, so when a search
        // ends it is the model that ended it, not this script.
        log_->add(name_ + ".cancel " + sessionId);
    }

    int calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<DuplicatesQuery> queries() const {
        const std::lock_guard lock(mutex_);
        return queries_;
    }

private:
    std::string name_;
    std::shared_ptr<DuplicateFinderLog> log_;
    EngineResult<DuplicatesResult> outcome_;
    // Mutable, like the counts it guards, because the interface's find and cancel are const and
    // the script still has to count its calls.
    mutable std::mutex mutex_;
    mutable int busy_ = 0;
    bool throws_ = false;
    mutable int calls_ = 0;
    mutable std::vector<DuplicatesQuery> queries_;
};

// Its values matter only for being recognizable: the retry test compares every recorded query with
// this one, so a retry that altered the query would show.
const DuplicatesQuery anyQuery{.minBytes = 4096, .maxGroups = 7};

// A duplicates model on a manual clock whose searches run off the main
// thread and are answered when the event loop turns.
class LiveDuplicatesModelTest : public ::testing::Test {
public:
    LiveDuplicatesModelTest() {
        // Counts announcements of the fixture's own model. Tests set `changes` to zero just before
        // the step they judge, since preparing the model can announce changes as well.
        QObject::connect(&model, &PhasedModelSignals::changed, [this] { ++changes; });
    }

    // A search still under way ends before its finders and clock go.
    ~LiveDuplicatesModelTest() override {
        // This runs in the destructor's body, while all the members still exist. The loop is then
        // turned once more so that work stopped by the reset can finish before the members are
        // destroyed.
        model.reset();
        settle();
    }

    std::shared_ptr<ScriptedDuplicateFinder> finder(const std::string& name,
                                                    EngineResult<DuplicatesResult> outcome, int busyFirst = 0,
                                                    bool throws = false) {
        return std::make_shared<ScriptedDuplicateFinder>(name, log, std::move(outcome), busyFirst, throws);
    }

    // Turns the loop and the clock until the search has ended (or plainly
    // never will); answers how many 25 ms waits it took.
    int finishSearch() {
        // The first turn lets the first call run and answer before any time passes, so a search
        // answered at once costs 0 waits and one that is busy once costs 1. The cap of 60 lies
        // above the 40 waits a search may take: a search that retries too long gives a wrong count
        // instead of hanging the test.
        settle();
        int waits = 0;
        for (; waits < 60 && model.isFinding(); ++waits) {
            scheduler->advance(0.025);
            settle();
        }
        return waits;
    }

    void ready(DuplicatesResult result) {
        // Puts the result in place without a search, so no finder is involved and the log stays
        // empty. The count is cleared afterwards so that this step is not taken for part of the
        // one under test.
        model.setPhase(Phases::Ready{"s1", std::move(result)});
        changes = 0;
    }

    // Members are built in this order and destroyed in reverse. The engine calls, the clock and
    // the log therefore exist before the model, which is built from the clock, and outlast it.
    FinishingEngineCalls engineCalls;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<DuplicateFinderLog> log = std::make_shared<DuplicateFinderLog>();
    LiveDuplicatesModel model{scheduler};
    int changes = 0;
};

// --- the search ---

TEST_F(LiveDuplicatesModelTest, RetriesABusyEngine40TimesAndFailsOnAnyOtherError) {
    // `calls` counts the questions put to the finder and `waits` the 25 ms steps of the clock. The
    // two differ by one when the last call ends the search, and are equal when the search gives up
    // on busy answers.
    struct Case {
        const char* name;
        int busy;
        EngineResult<DuplicatesResult> outcome;
        bool throws;
        int calls;
        int waits;
        bool ready;
    };
    // Each busy answer is followed by a wait. After 39 of them the 40th call brings the result: 40
    // calls, 39 waits. With 40 busy answers the last is still waited out before the search fails:
    // 40 calls, 40 waits. A finder with a 41st busy answer is never asked for it, so both limits
    // show the same numbers.
    const std::vector<Case> cases = {
        {"a result at once", 0, threeGroups(), false, 1, 0, true},
        {"busy once, then a result", 1, threeGroups(), false, 2, 1, true},
        {"busy 39 times, then a result", 39, threeGroups(), false, 40, 39, true},
        {"busy 40 times: 40 calls and 40 waits", 40, threeGroups(), false, 40, 40, false},
        {"busy 41 times", 41, threeGroups(), false, 40, 40, false},
        {"another error", 0, std::unexpected(EngineError::InvalidSession), false, 1, 0, false},
        {"busy, then another error", 3, std::unexpected(EngineError::Unsupported), false, 4, 3, false},
        {"a finder that throws", 0, threeGroups(), true, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto engine = finder("a", c.outcome, c.busy, c.throws);
        // The model is not reset between cases, so each find also has to replace the Ready or
        // Failed phase that the case before left behind.
        model.find("s1", engine, anyQuery);
        const int waits = finishSearch();
        EXPECT_EQ(engine->calls(), c.calls);
        EXPECT_EQ(waits, c.waits);
        const Phases::Phase expected =
            c.ready ? Phases::Phase(Phases::Ready{"s1", threeGroups()}) : Phases::Phase(Phases::Failed{"s1"});
        EXPECT_EQ(model.phase(), expected);
        EXPECT_EQ(model.session(), QString("s1"));
        EXPECT_EQ(engine->queries(), std::vector<DuplicatesQuery>(c.calls, anyQuery));
        // One second is forty waits of 25 ms, enough for a leftover retry to come due and raise
        // the count.
        scheduler->advance(1);
        settle();
        EXPECT_EQ(engine->calls(), c.calls) << "nothing is asked after the outcome";
    }
}

// Runs every engine call at once, off the main thread, but resumes its
// caller only on `deliver`: an answer that arrives late.
class AnsweredLaterEngineCalls final : public EngineCallExecutor {
public:
    AnsweredLaterEngineCalls() : installed_(*this) {}
    // Not copyable, because `installed_` is built from a reference to this very object and a copy
    // would still refer to the first one.
    AnsweredLaterEngineCalls(const AnsweredLaterEngineCalls&) = delete;
    AnsweredLaterEngineCalls& operator=(const AnsweredLaterEngineCalls&) = delete;
    // Callers not yet resumed are resumed here, while `installed_` and the list still exist, so no
    // caller is left suspended when the object goes.
    ~AnsweredLaterEngineCalls() override { deliver(); }

    void submit(EngineCallKind, std::function<void()> job, ResumeOnce waiting) override {
        // Joining at once means the finder has been asked and has answered before submit returns.
        // The order of the log is then fixed by the order of the calls, and only the return to the
        // caller is held back.
        std::thread worker(std::move(job));
        worker.join();
        // Added after the join, outside the worker thread, so the job itself never touches this
        // list.
        answered_.push_back(waiting);
    }

    // Resumes the callers in the order their calls were made.
    void deliver() {
        // The list is emptied before anyone is resumed. A resumed caller that submits another call
        // adds to a fresh list instead of the one being walked, and a second deliver resumes
        // nobody twice.
        for (const ResumeOnce& waiting : std::exchange(answered_, {})) waiting.resume();
    }

private:
    ScopedEngineCallExecutor installed_;
    std::vector<ResumeOnce> answered_;
};

// The engine has answered the search of s1; before the answer reaches the
// main thread, the world changes.
TEST_F(LiveDuplicatesModelTest, AnOutcomeThatArrivesAfterTheSearchWasReplacedIsDropped) {
    struct Case {
        const char* name;
        // Runs between the finder's answer and its delivery. It takes the whole fixture because
        // some cases need a second finder as well as the model.
        std::function<void(LiveDuplicatesModelTest&)> meanwhile;
        Phases::Phase phase;
        std::vector<std::string> asked;  // after "a.find s1"
    };
    // Its identifiers occur nowhere in `threeGroups`, so even when both searches are for s1 the
    // phase tells whose result was published.
    const DuplicatesResult other = resultOf({groupOf("g9", {copyRow("m"), copyRow("n")})});
    const std::vector<Case> cases = {
        {"a find of another session",
         [other](LiveDuplicatesModelTest& t) { t.model.find("s2", t.finder("b", other), anyQuery); },
         Phases::Ready{"s2", other},
         {"a.cancel s1", "b.find s2"}},
        {"a find of the same session",
         [other](LiveDuplicatesModelTest& t) { t.model.find("s1", t.finder("b", other), anyQuery); },
         Phases::Ready{"s1", other},
         {"a.cancel s1", "b.find s1"}},
        {"a reset", [](LiveDuplicatesModelTest& t) { t.model.reset(); }, Phases::Idle{}, {"a.cancel s1"}},
        {"a queue of another session",
         [](LiveDuplicatesModelTest& t) { t.model.queue("s2"); },
         Phases::Finding{"s2"},
         {}},
        {"a queue of the same session: still awaited",
         [](LiveDuplicatesModelTest& t) { t.model.queue("s1"); },
         Phases::Ready{"s1", threeGroups()},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A reset can itself ask a finder to cancel what an earlier case left awaited. The log is
        // therefore emptied after it, or that event would be counted with this case.
        model.reset();
        log->taken();
        {
            AnsweredLaterEngineCalls later;
            model.find("s1", finder("a", threeGroups()), anyQuery);
            // A find made here goes through the same held executor, so both answers are waiting
            // when deliver runs. The replaced search is resumed first and the new one second: the
            // stale outcome gets its chance to publish and has to be dropped.
            c.meanwhile(*this);
            later.deliver();
        }
        // After a queue of another session no search is left to end the Finding phase. That case
        // is why the loop in finishSearch needs its cap.
        finishSearch();
        std::vector<std::string> asked = {"a.find s1"};
        asked.insert(asked.end(), c.asked.begin(), c.asked.end());
        EXPECT_EQ(log->taken(), asked);
        EXPECT_EQ(model.phase(), c.phase);
    }
}

TEST_F(LiveDuplicatesModelTest, AStoppedSearchMakesNoFurtherCall) {
    {
        // Stopped before its first call ran.
        HeldEngineCalls held;
        const auto engine = finder("a", threeGroups());
        model.find("s1", engine, anyQuery);
        // The reset falls after the call was submitted and before it ran. For the count to stay at
        // 0 once the calls are released, the stop has to be noticed before the finder is asked.
        model.reset();
        held.release();
        settle();
        EXPECT_EQ(engine->calls(), 0);
    }
    // Stopped while waiting out a busy answer.
    const auto engine = finder("b", threeGroups(), 5);
    model.find("s1", engine, anyQuery);
    // Lets the first call come back busy. The clock has not moved, so the search is now waiting to
    // retry, which is the moment the reset has to catch.
    settle();
    model.reset();
    scheduler->advance(1);
    settle();
    EXPECT_EQ(engine->calls(), 1);
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Idle{}));
}

TEST_F(LiveDuplicatesModelTest, AReleasedModelLeavesTheLateOutcomeUndelivered) {
    // A model of its own, since this test destroys it in the middle of a search while the
    // fixture's clock and log live on to show what happens afterwards.
    auto released = std::make_unique<LiveDuplicatesModel>(scheduler);
    const auto engine = finder("a", threeGroups(), 2);
    released->find("s1", engine, anyQuery);
    settle();
    // This is the reset of the unique_ptr: it destroys the model and does not call the model's own
    // reset. That difference shows in the log, where the model's reset would have left a cancel.
    released.reset();
    scheduler->advance(1);
    settle();
    EXPECT_EQ(engine->calls(), 1);
    EXPECT_EQ(log->taken(), std::vector<std::string>{"a.find s1"}) << "releasing asks the finder nothing";
}

TEST_F(LiveDuplicatesModelTest, ResetAsksTheEngineToStopOnlyASearchStillAwaitedAndForgetsTheChoices) {
    // A queued session with no finder yet: nothing to ask.
    model.queue("s0");
    model.reset();
    EXPECT_TRUE(log->taken().empty());

    model.find("s1", finder("a", threeGroups()), anyQuery);
    finishSearch();
    ASSERT_TRUE(model.is<Phases::Ready>());
    // Leaves a chosen keeper, a selected copy and a started review pass behind, so that the reset
    // below has something to forget.
    model.keep("b", "g1");
    model.toggle("c");
    model.markReviewed(model.nextReviewCandidates({}), {});
    log->taken();

    model.reset();
    EXPECT_TRUE(log->taken().empty()) << "the search has published";
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Idle{}));
    EXPECT_FALSE(model.session().has_value());
    EXPECT_TRUE(model.keepers().empty());
    EXPECT_TRUE(model.selection().empty());

    // The queue of a later scan replaces the session the engine is asked
    // to stop, the finder stays the one of the search.
    model.find("s1", finder("b", threeGroups(), 100), anyQuery);
    // The finder is busy 100 times and the clock stands still, so the search is certainly still
    // awaited when the queue and the reset follow.
    settle();
    model.queue("s2");
    model.reset();
    // The second reset must find nothing left to stop: the log below holds a single cancel.
    model.reset();
    EXPECT_EQ(log->taken(), (std::vector<std::string>{"b.find s1", "b.cancel s2"}));
}

TEST_F(LiveDuplicatesModelTest, AFindAnnouncesTheNewSearchOnceWithoutAnIdleStep) {
    ready(threeGroups());
    model.toggle("b");
    changes = 0;
    std::vector<Phases::Phase> seen;
    const QObject listening;  // disconnects before `seen` goes
    QObject::connect(&model, &PhasedModelSignals::phaseChanged, &listening,
                     [&] { seen.push_back(model.phase()); });
    model.find("s2", finder("a", threeGroups(), 100), anyQuery);
    // Checked without turning the event loop, so this covers what find announces before it
    // returns. The model goes from Ready to Finding with no Idle between, and clearing the
    // selection is part of the same single change.
    EXPECT_EQ(seen, std::vector<Phases::Phase>{Phases::Finding{"s2"}});
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(model.selection().empty());
}

// --- keepers and selection ---

TEST_F(LiveDuplicatesModelTest, TheKeeperIsTheUsersChoiceWhileItIsACopyElseTheSuggestionElseTheFirstCopy) {
    struct Case {
        const char* name;
        DuplicateSet group;
        std::optional<std::string> chosen;
        CopyIDs moved;
        std::optional<std::string> keeper;
    };
    // Four copies, so that two can be moved away and two remain. With d and b gone the group still
    // holds a and c, and the keeper falls to a, the first one left.
    const std::vector<DuplicateCopyRow> suggested = {copyRow("a"), copyRow("b", 1000, {.kept = true}),
                                                     copyRow("c"), copyRow("d")};
    const std::vector<DuplicateCopyRow> plain = {copyRow("a"), copyRow("b"), copyRow("c"), copyRow("d")};
    const std::vector<Case> cases = {
        {"the engine's suggestion", groupOf("g", suggested), std::nullopt, {}, "b"},
        {"no suggestion: the first copy", groupOf("g", plain), std::nullopt, {}, "a"},
        {"the user's choice", groupOf("g", suggested), "d", {}, "d"},
        {"the choice moved away: the suggestion", groupOf("g", suggested), "d", {"d"}, "b"},
        {"the choice moved away, no suggestion: the first copy", groupOf("g", plain), "d", {"d"}, "a"},
        {"the choice and the suggestion moved away", groupOf("g", suggested), "d", {"d", "b"}, "a"},
        {"a group without copies", groupOf("g", {}), std::nullopt, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        // A second group stands first, so looking up "g" has to pass one that does not match, and
        // keeperIDs has more than one group to answer for.
        ready(resultOf({groupOf("other", {copyRow("o1"), copyRow("o2")}), c.group}));
        if (c.chosen) model.keep(*c.chosen, "g");
        // The move comes after the choice, because choosing an identifier that is not a copy of
        // the group changes nothing and would leave no stale choice to test.
        model.removeMoved(c.moved);
        EXPECT_EQ(model.keeperID("g"), c.keeper);
        if (c.chosen) {
            EXPECT_EQ(model.keepers().at("g"), *c.chosen) << "a stale choice stays recorded";
        }
        // o2 leads to its group's keeper o1, c leads to the keeper of "g", and zz belongs to no
        // group and adds nothing. In the case without copies c is unknown too, so o1 stands alone.
        std::vector<std::string> keepers = {"o1"};
        if (c.keeper) keepers.push_back(*c.keeper);
        EXPECT_EQ(model.keeperIDs({"o2", "c", "zz"}), keepers) << "one keeper per group named";
    }
    EXPECT_EQ(model.keeperID("nope"), std::nullopt);
    model.queue("s2");
    EXPECT_EQ(model.keeperID("other"), std::nullopt) << "only a ready result has keepers";
    EXPECT_TRUE(model.keeperIDs({"o1"}).empty());
}

// Operations that must leave the model as it was and announce nothing.
TEST_F(LiveDuplicatesModelTest, OperationsOnKeepersAndUnknownIdentifiersChangeNothing) {
    struct Case {
        const char* name;
        std::function<void(LiveDuplicatesModel&)> operation;
    };
    const std::vector<Case> cases = {
        {"toggle the suggested keeper", [](LiveDuplicatesModel& m) { m.toggle("a"); }},
        {"toggle the chosen keeper", [](LiveDuplicatesModel& m) { m.toggle("y"); }},
        {"toggle an unknown copy", [](LiveDuplicatesModel& m) { m.toggle("zz"); }},
        {"keep a copy of another group", [](LiveDuplicatesModel& m) { m.keep("x", "g1"); }},
        {"keep an unknown copy", [](LiveDuplicatesModel& m) { m.keep("zz", "g1"); }},
        {"keep in an unknown group", [](LiveDuplicatesModel& m) { m.keep("a", "g9"); }},
        {"select with everything selected", [](LiveDuplicatesModel& m) { m.selectExtraCopies({}); }},
        {"remove unknown copies", [](LiveDuplicatesModel& m) { m.removeMoved({"zz"}); }},
        {"remove nothing", [](LiveDuplicatesModel& m) { m.removeMoved({}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        ready(threeGroups());
        // Choosing y gives g2 a keeper by choice beside the suggested a and q, so both kinds are
        // covered. The extra copies are then b, x and p.
        model.keep("y", "g2");
        model.selectExtraCopies({});
        ASSERT_EQ(idsOf(model.nextReviewCandidates({})), (std::vector<std::string>{"b", "x", "p"}));
        // Part of a review pass is done: the rest must stay due.
        const std::vector<CleanupCandidate> all = model.nextReviewCandidates({});
        model.markReviewed({all[0], all[1]}, {});
        const std::vector<CleanupCandidate> due = {all[2]};
        const Phases::Phase phase = model.phase();
        const LiveDuplicatesModel::Keepers keepers = model.keepers();
        const CopyIDs selection = model.selection();
        changes = 0;
        c.operation(model);
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(model.phase(), phase);
        EXPECT_EQ(model.keepers(), keepers);
        EXPECT_EQ(model.selection(), selection);
        // Only p is due, as b and x were marked. An operation that wrongly started the pass over
        // would bring back all three here, even if phase, keepers and selection were untouched.
        EXPECT_EQ(model.nextReviewCandidates({}), due);
    }
}

TEST_F(LiveDuplicatesModelTest, OnlyKnownCopiesThatAreNotKeepersAreRemovable) {
    ready(threeGroups());
    model.keep("y", "g2");
    // c is removable although it is a clone: clones are only passed over when extra copies are
    // selected in bulk. x is removable because choosing y took the keeper's place from it.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a", false}, {"b", true}, {"c", true},  {"x", true},
        {"y", false}, {"p", true}, {"q", false}, {"zz", false},
    };
    for (const auto& [copy, removable] : cases) EXPECT_EQ(model.isRemovable(copy), removable) << copy;
    model.setPhase(Phases::Failed{"s1"});
    EXPECT_FALSE(model.isRemovable("b"));
}

TEST_F(LiveDuplicatesModelTest, KeepDeselectsTheNewKeeperAndReturnsItsGroupToTheReview) {
    ready(threeGroups());
    model.selectExtraCopies({});
    model.toggle("c");
    ASSERT_EQ(model.selection(), (CopyIDs{"b", "c", "y", "p"}));
    // All four selected copies are now marked, so nothing is left in the pass and the next
    // question starts again from the first.
    model.markReviewed(model.nextReviewCandidates({}), {});
    ASSERT_EQ(idsOf(model.nextReviewCandidates({})), (std::vector<std::string>{"b", "c", "y", "p"}))
        << "the pass is over";

    model.keep("b", "g1");
    EXPECT_EQ(model.keeperID("g1"), "b");
    EXPECT_EQ(model.selection(), (CopyIDs{"c", "y", "p"})) << "the old keeper stays unselected";
    // b has left the selection and c has lost its mark, while y and p keep theirs. With one
    // unmarked copy the pass is open again, so the answer is c and not the whole selection.
    EXPECT_EQ(idsOf(model.nextReviewCandidates({})), std::vector<std::string>{"c"})
        << "only the group of the new keeper is reviewed again";
    EXPECT_TRUE(model.isRemovable("a"));
    model.toggle("a");
    // The order is that of the groups and their copies, not of the clicks: a was selected last but
    // comes first.
    EXPECT_EQ(idsOf(model.selectedCandidates({})), (std::vector<std::string>{"a", "c", "y", "p"}));
}

TEST_F(LiveDuplicatesModelTest, SelectingTheExtraCopiesSkipsKeepersClonesAndExcludedCopiesAndOnlyAdds) {
    struct Case {
        const char* name;
        std::optional<std::pair<std::string, std::string>> keep;  // copy, group
        CopyIDs toggled;
        CopyIDs excluding;
        CopyIDs selection;
    };
    // Exclusion only keeps a copy from being added. In the last case p was toggled on beforehand,
    // so it stays selected although it is excluded, and so does the clone c, which a bulk
    // selection would not pick.
    const std::vector<Case> cases = {
        {"the engine's keepers, else the first copies", std::nullopt, {}, {}, {"b", "y", "p"}},
        {"excluded copies", std::nullopt, {}, {"y", "p", "zz"}, {"b"}},
        {"a chosen keeper frees the suggested one",
         std::pair<std::string, std::string>{"b", "g1"},
         {},
         {},
         {"a", "y", "p"}},
        {"an earlier choice stays, excluded or a clone",
         std::nullopt,
         {"c", "p"},
         {"p"},
         {"b", "c", "y", "p"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        ready(threeGroups());
        if (c.keep) model.keep(c.keep->first, c.keep->second);
        for (const std::string& copy : c.toggled) model.toggle(copy);
        model.selectExtraCopies(c.excluding);
        EXPECT_EQ(model.selection(), c.selection);
    }
    model.reset();
    model.setPhase(Phases::Finding{"s1"});
    model.selectExtraCopies({});
    EXPECT_TRUE(model.selection().empty());
}

TEST_F(LiveDuplicatesModelTest, SelectedCopiesBecomeCandidatesOfTheDuplicatesRule) {
    DuplicatesResult result = threeGroups();
    // Takes every path from y, the second copy of g2. Such a copy must still become a candidate,
    // with an empty path, rather than be left out.
    result.groups[1].copies[1].displayPaths.clear();
    ready(result);
    model.selectExtraCopies({});
    model.toggle("c");
    const std::vector<CleanupCandidate> candidates = model.selectedCandidates({"p", "zz"});
    const std::vector<CleanupCandidate> expected = {
        {.itemId = "b", .ruleId = "selected.duplicates", .displayPath = "~/b", .allocatedBytes = 1000},
        {.itemId = "c", .ruleId = "selected.duplicates", .displayPath = "~/c", .allocatedBytes = 1000},
        {.itemId = "y", .ruleId = "selected.duplicates", .displayPath = "", .allocatedBytes = 1000},
    };
    EXPECT_EQ(candidates, expected);
    EXPECT_EQ(std::string(LiveDuplicatesModel::selectionRuleId), "selected.duplicates");

    // A selected copy that became the keeper again (the chosen one was
    // moved away) is no candidate.
    model.keep("b", "g1");
    model.toggle("a");
    // The choice b is gone, so g1 falls back to its suggestion and a is the keeper again. It stays
    // in the selection, and the filter on keepers in selectedCandidates is what holds it back.
    model.removeMoved({"b"});
    EXPECT_TRUE(model.selection().contains("a"));
    EXPECT_EQ(idsOf(model.selectedCandidates({})), (std::vector<std::string>{"c", "y", "p"}));
    model.deselectAll();
    EXPECT_TRUE(model.selectedCandidates({}).empty());
    model.setPhase(Phases::Failed{"s1"});
    EXPECT_TRUE(model.selectedCandidates({}).empty());
}

// --- review batches ---

// 1000 groups of six copies: the suggested keeper and five extra copies.
DuplicatesResult thousandGroupsOfSix() {
    // The extra copies number 1000 x 5 = 5000, more than the 4096 of one batch, so a pass takes
    // two batches: 4096 and then the remaining 904.
    std::vector<DuplicateSet> groups;
    for (int group = 0; group < 1000; ++group) {
        std::vector<DuplicateCopyRow> copies;
        for (int copy = 0; copy < 6; ++copy)
            copies.push_back(
                copyRow("g" + std::to_string(group) + "c" + std::to_string(copy), 1000, {.kept = copy == 0}));
        groups.push_back(groupOf("g" + std::to_string(group), std::move(copies)));
    }
    return resultOf(std::move(groups));
}

TEST_F(LiveDuplicatesModelTest, AReviewWalksTheSelectionInBatchesOfOnePlanAndStartsOverWhenDone) {
    ready(thousandGroupsOfSix());
    model.selectExtraCopies({});
    const std::vector<CleanupCandidate> all = model.selectedCandidates({});
    ASSERT_EQ(all.size(), 5000u);
    const std::vector<CleanupCandidate> head(all.begin(), all.begin() + 4096);
    const std::vector<CleanupCandidate> tail(all.begin() + 4096, all.end());

    // Two passes: 4096, 904, then again from the first.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const std::vector<CleanupCandidate> first = model.nextReviewCandidates({});
        EXPECT_EQ(first, head);
        EXPECT_EQ(model.nextReviewCandidates({}), head) << "asking does not advance the pass";
        model.markReviewed(first, {});
        const std::vector<CleanupCandidate> second = model.nextReviewCandidates({});
        EXPECT_EQ(second, tail);
        model.markReviewed(second, {});
    }
    EXPECT_EQ(model.nextReviewCandidates({}), head);

    // A copy toggled off and on again comes back in the pass.
    model.markReviewed(head, {});
    model.toggle(head[5].itemId);
    model.toggle(head[5].itemId);
    std::vector<CleanupCandidate> expected = {head[5]};
    // The copy toggled off and on has lost its mark and comes before the 904 never reviewed, since
    // a batch follows the order of the result. Together they are 905, well within one batch.
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(model.nextReviewCandidates({}), expected);

    model.deselectAll();
    model.selectExtraCopies({});
    EXPECT_EQ(model.nextReviewCandidates({}), head) << "deselecting ends the pass";
}

TEST_F(LiveDuplicatesModelTest, AReviewWithNothingLeftAfterTheExclusionsStopsAndOpensANewPass) {
    ready(thousandGroupsOfSix());
    model.selectExtraCopies({});
    const CopyIDs everything = model.selection();
    EXPECT_TRUE(model.nextReviewCandidates(everything).empty());

    const std::vector<CleanupCandidate> first = model.nextReviewCandidates({});
    model.markReviewed(first, {});
    // Nothing to review under these exclusions: the pass is emptied before
    // the (empty) batch is recorded, so the review starts over.
    model.markReviewed({}, everything);
    // Had the marks of the first batch survived, the 904 copies after it would be due here
    // instead.
    EXPECT_EQ(model.nextReviewCandidates({}), first);

    // Excluded copies are left out of a batch and out of the pass.
    const CopyIDs firstCopyOfEachGroup = [] {
        CopyIDs ids;
        for (int group = 0; group < 1000; ++group) ids.insert("g" + std::to_string(group) + "c1");
        return ids;
    }();
    const std::vector<CleanupCandidate> batch = model.nextReviewCandidates(firstCopyOfEachGroup);
    // Of the 5000 selected copies 1000 are excluded, and the 4000 left fit in one batch. Marking
    // that batch completes the pass under these exclusions, although the excluded copies are
    // selected and were not reviewed.
    EXPECT_EQ(batch.size(), 4000u);
    model.markReviewed(batch, firstCopyOfEachGroup);
    EXPECT_EQ(model.nextReviewCandidates(firstCopyOfEachGroup), batch) << "a new pass from the first";
}

// --- copies moved to the Trash ---

TEST_F(LiveDuplicatesModelTest, MovedCopiesLeaveTheResultAndLowerItsTotalsNeverBelowZero) {
    struct Case {
        const char* name;
        DuplicatesResult before;
        CopyIDs moved;
        DuplicatesResult after;
    };
    const auto pair = [](std::uint64_t redundant) {
        return groupOf("pair", {copyRow("k", 3000, {.kept = true}), copyRow("m", 3000)}, redundant);
    };
    // The callers pass 2000 and not 4000 for an untouched triple: t2 could free its 2000 bytes,
    // while t3 shares its data with the kept t1 and would free nothing.
    const auto triple = [](std::uint64_t redundant) {
        return groupOf(
            "triple",
            {copyRow("t1", 2000, {.kept = true}), copyRow("t2", 2000), copyRow("t3", 2000, {.clone = true})},
            redundant);
    };
    // Sets the two totals by hand, because resultOf always counts the groups it is given and a few
    // cases need totals that disagree with them.
    const auto withCounts = [](DuplicatesResult result, std::uint64_t matched, std::uint64_t redundant) {
        result.matchedGroups = matched;
        result.redundantAllocatedBytes = redundant;
        return result;
    };
    // The totals agree with the groups: 3000 for the pair and 2000 for the triple make 5000.
    // Moving m leaves a single copy, so the pair goes with its 3000, and 2000 and one matched
    // group remain.
    const DuplicatesResult both = resultOf({pair(3000), triple(2000)}, 5000);
    const std::vector<Case> cases = {
        {"one copy of a pair: the group goes", both, {"m"}, withCounts(resultOf({triple(2000)}), 1, 2000)},
        {"the kept copy of a pair", both, {"k"}, withCounts(resultOf({triple(2000)}), 1, 2000)},
        {"a copy of three: the group stays, smaller",
         both,
         {"t2"},
         withCounts(resultOf({pair(3000), groupOf("triple",
                                                  {copyRow("t1", 2000, {.kept = true}),
                                                   copyRow("t3", 2000, {.clone = true})},
                                                  0)}),
                    2, 3000)},
        {"a clone frees nothing",
         both,
         {"t3"},
         withCounts(
             resultOf({pair(3000),
                       groupOf("triple", {copyRow("t1", 2000, {.kept = true}), copyRow("t2", 2000)}, 2000)}),
             2, 5000)},
        // The total is counted again from the groups left; what the
        // listed groups did not explain (900 of 1000) belongs to groups
        // not listed and stays.
        {"a count already at zero stays there, the groups not listed keep their part",
         withCounts(resultOf({pair(100), triple(0)}), 0, 1000),
         {"m", "t2"},
         withCounts(
             resultOf({groupOf(
                 "triple", {copyRow("t1", 2000, {.kept = true}), copyRow("t3", 2000, {.clone = true})}, 0)}),
             0, 900)},
        {"the kept copy of three: its clone no longer shares its data with a kept copy",
         both,
         {"t1"},
         withCounts(resultOf({pair(3000), groupOf("triple",
                                                  {copyRow("t2", 2000, {.kept = true}), copyRow("t3", 2000)},
                                                  2000)}),
                    2, 5000)},
        {"both groups", both, {"m", "t2", "t3", "zz"}, withCounts(resultOf({}), 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        ready(c.before);
        // t1 is already the suggested keeper. Choosing it records an entry, which the last check
        // expects to survive even when t1 is moved or the whole group goes.
        model.keep("t1", "triple");
        model.selectExtraCopies({});
        model.removeMoved(c.moved);
        EXPECT_EQ(model.phase(), Phases::Phase(Phases::Ready{"s1", c.after}));
        for (const std::string& moved : c.moved) EXPECT_FALSE(model.selection().contains(moved)) << moved;
        EXPECT_EQ(model.keepers(), (LiveDuplicatesModel::Keepers{{"triple", "t1"}})) << "keepers stay";
    }
}

TEST_F(LiveDuplicatesModelTest, MovedCopiesChangeNothingUnlessAResultIsReady) {
    const std::vector<Phases::Phase> phases = {Phases::Finding{"s1"}, Phases::Failed{"s1"}, Phases::Idle{}};
    for (const Phases::Phase& phase : phases) {
        model.setPhase(phase);
        // Cleared after setting the phase, so that only an announcement made by removeMoved itself
        // would be counted.
        changes = 0;
        model.removeMoved({"a", "b"});
        EXPECT_EQ(model.phase(), phase);
        EXPECT_EQ(changes, 0);
    }
}

}  // namespace
}  // namespace mvcore::duplicates_model_test
