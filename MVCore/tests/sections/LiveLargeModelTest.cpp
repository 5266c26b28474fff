/*
 * Drives the model's large-file searches one step at a time on the test's own thread. A finder
 * call started by the model is queued by an executor installed for the test; the test runs it, may
 * change the model, and then hands the answer back, while a manual clock decides when a busy
 * answer is followed by another request. A scripted finder supplies the answers and records the
 * requests. The fixture ties these together and counts change notifications, so a test can check
 * phase, selection, requests and notifications after any step.
 */
#include <gtest/gtest.h>

#include <QObject>

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MVCore/foundation/Async.h"
#include "MVCore/sections/LiveLargeModel.h"
#include "QtPrinting.h"

namespace mvcore {
namespace live_large_model_test {

using mvengine::EngineError;
using mvengine::EngineResult;
using mvengine::LargeOldResult;
using mvengine::LargeOldRow;
using Phases = LiveLargeModel::Phases;
using Ids = LiveLargeModel::Selection;

const QString first = QStringLiteral("session-1");
const QString second = QStringLiteral("session-2");

// Engine calls that wait until the test lets them run (`answerNext`) and
// then until it hands their answers back (`deliver`), so a test can change
// the model between a call's answer and its delivery. Calls still waiting at
// the end run then and are delivered. The finders here are the test's own,
// so a call runs on the test's thread: a window of busy answers takes
// hundreds of them.
class SteppedEngineCalls final : public EngineCallExecutor {
public:
    SteppedEngineCalls() : installed_(*this) {}
    SteppedEngineCalls(const SteppedEngineCalls&) = delete;
    SteppedEngineCalls& operator=(const SteppedEngineCalls&) = delete;
    // The body runs while the queues still exist, so leftover calls are finished before the
    // members are destroyed.
    ~SteppedEngineCalls() override { answerAll(); }

    // Grows with each submitted call and is not shortened when calls run, so a test can check the
    // kinds of all calls afterwards.
    std::vector<EngineCallKind> kinds;

    // Only queues the job. `find` therefore returns with its call still waiting, and a test can
    // look at the model in between.
    void submit(EngineCallKind kind, std::function<void()> job, ResumeOnce waiting) override {
        kinds.push_back(kind);
        waiting_.push_back({std::move(job), waiting});
    }

    std::size_t waitingCalls() const { return waiting_.size(); }

    // Runs the oldest waiting call; its caller waits for `deliver`.
    void answerNext() {
        // The call is moved out and popped before it runs, so a job that submits another call
        // cannot disturb it. At least one call must be waiting, because `front` on an empty deque
        // is undefined.
        Call call = std::move(waiting_.front());
        waiting_.pop_front();
        call.job();
        answered_.push_back(call.waiting);
    }

    // Resumes the callers in the order their calls ran. A resumed caller may submit a new call;
    // that one lands in `waiting_` and is not run here.
    void deliver() {
        while (!answered_.empty()) {
            const ResumeOnce waiting = answered_.front();
            answered_.pop_front();
            waiting.resume();
        }
    }

    // A delivered answer can make its caller submit another call, so both queues are looked at
    // again until they are empty. A search that sleeps after a busy answer submits nothing until
    // the clock moves, which is why endless busy answers do not keep this loop going.
    void answerAll() {
        while (!waiting_.empty() || !answered_.empty()) {
            while (!waiting_.empty()) answerNext();
            deliver();
        }
    }

private:
    struct Call {
        std::function<void()> job;
        ResumeOnce waiting;
    };

    ScopedEngineCallExecutor installed_;
    std::deque<Call> waiting_;
    std::deque<ResumeOnce> answered_;
};

// Answers the scripted answers in order, then `afterwards`; records what it
// was asked. Its calls run on the test's thread (see above).
class ScriptedLargeFinder final : public LargeFileFinding {
public:
    struct Request {
        std::string sessionId;
        mvengine::LargeOldQuery query;
    };

    // Mutable, like `requests`, because the finder is asked through a const method that uses up
    // the script and records the request.
    mutable std::deque<EngineResult<LargeOldResult>> answers;
    // A finder without a script stays busy for good, which is what the tests of the window and of
    // sleeping searches rely on.
    EngineResult<LargeOldResult> afterwards = std::unexpected(EngineError::Busy);
    mutable std::vector<Request> requests;

    EngineResult<LargeOldResult> findLargeOld(const std::string& sessionId,
                                              const mvengine::LargeOldQuery& query) const override {
        requests.push_back({sessionId, query});
        if (answers.empty()) return afterwards;
        // Copied before `pop_front`, which destroys the element that `front` refers to.
        EngineResult<LargeOldResult> answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// The path follows from the identifier, so "c" becomes "/home/a/c", the path the candidates test
// expects.
LargeOldRow row(const std::string& id, std::uint64_t bytes = 100) {
    LargeOldRow made;
    made.selectionId = id;
    made.displayPath = "/home/a/" + id;
    made.allocatedBytes = bytes;
    return made;
}

// `matched` is given separately because a result can match more or fewer files than it lists rows.
// The fixed `examined` makes two results built from the same arguments compare equal.
LargeOldResult resultOf(std::vector<LargeOldRow> rows, std::uint64_t matched) {
    LargeOldResult result;
    result.items = std::move(rows);
    result.matched = matched;
    result.examined = 42;
    return result;
}

class LiveLargeModelTest : public ::testing::Test {
protected:
    LiveLargeModelTest() {
        // Connected without a context object, so the counter goes up at once, during the model's
        // own call, and needs no event loop.
        QObject::connect(&model, &PhasedModelSignals::changed, [this] { ++notifications; });
    }

    void find(const QString& session, double window = 30) {
        model.find(session, finder, largeOldSectionQuery(), window);
    }

    // Answers and delivers every call, moving the clock one wait at a time
    // while the model is still finding, for at most `seconds`.
    void runFor(double seconds) {
        // The clock advances in steps of 0.025, whose sum is not exact. The tolerance of 1e-9 in
        // the loop keeps a sum just short of `end` from causing one step too many.
        const double end = scheduler->now() + seconds;
        // Runs the calls due at the present time before the clock moves, so the first request of a
        // search is made at its very start.
        calls.answerAll();
        while (model.isFinding() && scheduler->now() < end - 1e-9) {
            scheduler->advance(0.025);
            calls.answerAll();
        }
    }

    // A ready result of the first session with rows a, b and c.
    void showRows(std::vector<LargeOldRow> rows = {row("a"), row("b"), row("c")}, std::uint64_t matched = 3) {
        // Sets the result directly, without a finder call. The counter is cleared afterwards, so a
        // test counts only what it does itself.
        model.setPhase(Phases::Ready{first, resultOf(std::move(rows), matched)});
        notifications = 0;
    }

    // Declared before the model, so the executor is in place when the model is made and is
    // destroyed after it. Calls still queued at the end therefore run when the model is already
    // gone.
    SteppedEngineCalls calls;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<ScriptedLargeFinder> finder = std::make_shared<ScriptedLargeFinder>();
    LiveLargeModel model{scheduler};
    int notifications = 0;
};

// Every case gets its own clock, finder and model, while the calls of all cases pass through the
// fixture's one executor.
TEST_F(LiveLargeModelTest, BusyAnswersAreAskedAgainEveryWaitUntilTheWindowCloses) {
    const LargeOldResult found = resultOf({row("a")}, 1);
    struct Case {
        const char* name;
        std::vector<EngineResult<LargeOldResult>> answers;
        EngineResult<LargeOldResult> afterwards;
        double window;
        Phases::Phase phase;
        std::size_t requests;
        // Clock time at which the search ends. Each further request costs one wait of 0.025, so
        // three busy answers before the result give 4 requests and 0.075, and a search settled by
        // its first answer ends at 0.
        double finishedAt;
    };
    const std::vector<Case> cases{
        {"three busy answers, then a result",
         {std::unexpected(EngineError::Busy), std::unexpected(EngineError::Busy),
          std::unexpected(EngineError::Busy)},
         found,
         30,
         Phases::Ready{first, found},
         4,
         0.075},
        {"busy with no window", {}, std::unexpected(EngineError::Busy), 0, Phases::Failed{first}, 1, 0},
        {"another error",
         {std::unexpected(EngineError::Busy)},
         std::unexpected(EngineError::StaleScan),
         30,
         Phases::Failed{first},
         2,
         0.025},
        {"the engine's cancellation",
         {},
         std::unexpected(EngineError::Cancelled),
         30,
         Phases::Failed{first},
         1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clock = std::make_shared<ManualScheduler>();
        const auto scripted = std::make_shared<ScriptedLargeFinder>();
        scripted->answers.assign(c.answers.begin(), c.answers.end());
        scripted->afterwards = c.afterwards;
        LiveLargeModel searching{clock};
        searching.find(first, scripted, largeOldSectionQuery(), c.window);
        calls.answerAll();
        // The limit of one second keeps a search that never ends from hanging the test; the phase
        // check below then fails instead.
        while (searching.isFinding() && clock->now() < 1) {
            clock->advance(0.025);
            calls.answerAll();
        }
        EXPECT_EQ(searching.phase(), c.phase);
        EXPECT_EQ(scripted->requests.size(), c.requests);
        EXPECT_NEAR(clock->now(), c.finishedAt, 1e-9);
        for (const auto& request : scripted->requests) {
            EXPECT_EQ(request.sessionId, "session-1");
            EXPECT_EQ(request.query, largeOldSectionQuery());
        }
    }
    // Compared with as many `search` entries as were recorded, so this checks the kind alone; the
    // number of calls is checked in each case.
    EXPECT_EQ(calls.kinds, std::vector<EngineCallKind>(calls.kinds.size(), EngineCallKind::search))
        << "every search call runs on the lane of long searches";
}

TEST_F(LiveLargeModelTest, AnEngineThatStaysBusyFailsTheSectionWhenTheWindowHasPassed) {
    find(first);
    // 29.9 seconds are 1196 waits of 0.025, which leaves the search just short of its window of
    // 30.
    runFor(29.9);
    EXPECT_TRUE(model.isFinding()) << "still within the window";
    // A second is more than is needed: `runFor` stops as soon as the model is no longer finding,
    // so the clock shows when the search failed.
    runFor(1);
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Failed{first}));
    EXPECT_GE(scheduler->now(), 30.0 - 1e-6);
    EXPECT_LE(scheduler->now(), 30.025 + 1e-6) << "it fails at the first busy answer past the window";
    const std::size_t requests = finder->requests.size();
    // The window holds 30 / 0.025 = 1200 waits, and the first request comes before any of them,
    // which makes 1201. One more or less is allowed because the clock's sum is rounded.
    EXPECT_GE(requests, 1200u);
    EXPECT_LE(requests, 1202u);
}

TEST_F(LiveLargeModelTest, FindOnAReadyResultEmptiesTheSelectionAndFindsAgain) {
    showRows();
    model.toggle("a");
    ASSERT_EQ(model.selection(), Ids{"a"});
    notifications = 0;
    finder->answers.push_back(resultOf({row("d")}, 1));

    find(first);
    // The finder call is still queued, so the model can be seen between the start of the search
    // and its answer.
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Finding{first}));
    EXPECT_TRUE(model.selection().empty());
    EXPECT_EQ(notifications, 1) << "one operation, one notification";
    EXPECT_TRUE(model.items().empty());

    calls.answerAll();
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Ready{first, resultOf({row("d")}, 1)}));
    EXPECT_TRUE(model.selection().empty());
}

TEST_F(LiveLargeModelTest, AnOutcomeThatNoLongerBelongsToTheModelChangesNothing) {
    const LargeOldResult found = resultOf({row("a")}, 1);
    struct Case {
        const char* name;
        // Runs after the engine has answered and before the answer reaches the model.
        std::function<void(LiveLargeModel&)> meanwhile;
        Phases::Phase phase;
    };
    const std::vector<Case> cases{
        {"reset", [](LiveLargeModel& model) { model.reset(); }, Phases::Idle{}},
        {"queued for another session", [](LiveLargeModel& model) { model.queue(second); },
         Phases::Finding{second}},
        {"marked failed", [](LiveLargeModel& model) { model.setPhase(Phases::Failed{first}); },
         Phases::Failed{first}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        finder->answers.push_back(found);
        find(first);
        calls.answerNext();  // the engine has answered; the answer is on its way
        c.meanwhile(model);
        // Taken after the change, which may notify by itself, so that only the late delivery is
        // measured.
        const int before = notifications;
        calls.deliver();
        EXPECT_EQ(model.phase(), c.phase);
        EXPECT_EQ(notifications, before);
        // Drains whatever is left and returns the model to idle, so that the next case starts from
        // the same state.
        calls.answerAll();
        model.reset();
    }

    // A new find, for this session or another: the first search's answer is
    // dropped, the new one's shown.
    for (const QString& next : {first, second}) {
        SCOPED_TRACE(next.toStdString());
        finder->answers = {found, resultOf({row("b")}, 1)};
        find(first);
        // Uses up `found`, the first scripted answer; the call of the next find will get the row
        // "b".
        calls.answerNext();
        find(next);
        calls.deliver();
        // The late answer arrives while the new call still waits. When `next` is the same session,
        // the session cannot tell the two searches apart, so the model must know an outdated
        // search by something else.
        EXPECT_EQ(model.phase(), Phases::Phase(Phases::Finding{next}));
        calls.answerAll();
        EXPECT_EQ(model.phase(), Phases::Phase(Phases::Ready{next, resultOf({row("b")}, 1)}));
    }
}

TEST_F(LiveLargeModelTest, ASearchCancelledBeforeItsCallRanNeverAsksTheEngine) {
    find(first);
    find(second);
    // The second find does not take the first call out of the queue. Both jobs run below, and the
    // first must notice its cancellation before it reaches the finder.
    ASSERT_EQ(calls.waitingCalls(), 2u);
    finder->afterwards = resultOf({}, 0);
    calls.answerAll();
    ASSERT_EQ(finder->requests.size(), 1u) << "the first call was dropped on its lane";
    EXPECT_EQ(finder->requests.front().sessionId, "session-2");
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Ready{second, resultOf({}, 0)}));
}

TEST_F(LiveLargeModelTest, ASearchOutlivingItsModelDeliversNothing) {
    // Held by pointer so that the model can be destroyed in the middle of the test, between an
    // answer and its delivery.
    auto doomed = std::make_unique<LiveLargeModel>(scheduler);
    finder->afterwards = resultOf({row("a")}, 1);
    doomed->find(first, finder, largeOldSectionQuery(), 30);
    calls.answerNext();
    doomed.reset();
    calls.deliver();
    // The one request was made before the model went; delivering its answer led to no other.
    EXPECT_EQ(finder->requests.size(), 1u);

    // Asleep between busy answers when the model goes: nothing more is asked.
    finder->afterwards = std::unexpected(EngineError::Busy);
    doomed = std::make_unique<LiveLargeModel>(scheduler);
    doomed->find(first, finder, largeOldSectionQuery(), 30);
    // Runs the first request, whose busy answer leaves the search waiting for the clock.
    calls.answerAll();
    doomed.reset();
    // Far beyond the wait of 0.025, so a search still alive would have woken and submitted a call.
    scheduler->advance(1);
    calls.answerAll();
    // One request from the first half of the test and one from this half.
    EXPECT_EQ(finder->requests.size(), 2u);
}

TEST_F(LiveLargeModelTest, OnlyRowsOfTheResultEnterTheSelection) {
    model.toggle("a");
    model.setSelected({"a"}, true);
    EXPECT_TRUE(model.selection().empty()) << "no result, no rows";

    showRows();
    model.toggle("x");
    EXPECT_TRUE(model.selection().empty());
    EXPECT_EQ(notifications, 0) << "an identifier of no row changes nothing";
    model.toggle("b");
    model.toggle("b");
    EXPECT_TRUE(model.selection().empty());
    EXPECT_EQ(notifications, 2);

    // Identifiers without a row are skipped one by one; they do not make the whole call fail.
    model.setSelected({"c", "x", "a", "y"}, true);
    EXPECT_EQ(model.selection(), (Ids{"a", "c"}));
    model.setSelected({"a", "x"}, false);
    EXPECT_EQ(model.selection(), Ids{"c"});
    notifications = 0;
    model.setSelected({}, true);
    // The selection is {"c"} here and stays so: "a" is a row of the result, but keeping only
    // narrows the selection and never adds to it.
    model.keepSelected(Ids{"c", "a"});
    EXPECT_EQ(notifications, 2) << "in-place changes notify even when nothing changed";
    model.keepSelected(Ids{"a", "b"});
    EXPECT_TRUE(model.selection().empty());
}

TEST_F(LiveLargeModelTest, RemovingMovedFilesDropsTheirRowsAndSelection) {
    // `matched` is deliberately smaller than the number of rows. Two rows are removed below ("x"
    // is none), and 1 - 2 must stop at 0 instead of wrapping round.
    showRows({row("a"), row("b"), row("c")}, 1);
    model.setSelected({"a", "b", "c"}, true);
    model.removeMoved(Ids{"a", "c", "x"});
    LargeOldResult expected = resultOf({row("b")}, 0);
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Ready{first, expected}));
    EXPECT_EQ(model.selection(), Ids{"b"});

    notifications = 0;
    model.removeMoved(Ids{});
    // Changing the phase this way leaves the selection alone, so "b" is still selected when
    // `removeMoved` is called outside a ready result.
    model.setPhase(Phases::Failed{first});
    notifications = 0;
    model.removeMoved(Ids{"b"});
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Failed{first}));
    EXPECT_EQ(model.selection(), Ids{"b"}) << "outside a ready result nothing is touched";
    EXPECT_EQ(notifications, 0);
}

TEST_F(LiveLargeModelTest, CandidatesFollowTheRowsOrderAndLeaveTheExcludedOut) {
    EXPECT_TRUE(model.selectedCandidates({}).empty());
    showRows({row("c", 3), row("a", 1), row("b", 2)});
    // Selected in another order than the rows have, c, a, b. With "a" excluded the candidates must
    // come out as c, b, and the differing sizes show that each takes its own row's bytes.
    model.setSelected({"b", "a", "c"}, true);
    const std::vector<mvengine::CleanupCandidate> candidates = model.selectedCandidates(Ids{"a"});
    const std::vector<mvengine::CleanupCandidate> expected{
        {.itemId = "c", .ruleId = "selected.large_old", .displayPath = "/home/a/c", .allocatedBytes = 3},
        {.itemId = "b", .ruleId = "selected.large_old", .displayPath = "/home/a/b", .allocatedBytes = 2},
    };
    EXPECT_EQ(candidates, expected);
}

TEST_F(LiveLargeModelTest, ResetRestoresTheInitialStateWithoutAskingTheEngine) {
    LiveLargeFilters chosen;
    chosen.size = 0;
    chosen.kind = 3;
    chosen.modified = 2;
    chosen.location = 5;
    model.setFilters(chosen);
    showRows();
    model.toggle("a");
    model.setFilters(chosen);
    // The one notification is the toggle's; the filters set after it equal those already stored.
    EXPECT_EQ(notifications, 1) << "equal filters are stored silently";

    model.reset();
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Idle{}));
    EXPECT_TRUE(model.selection().empty());
    EXPECT_EQ(model.filters(), LiveLargeFilters{});
    // Checked as a number too, because the comparison with a default-made value would hold
    // whatever the default was.
    EXPECT_EQ(model.filters().size, 2);
    EXPECT_EQ(model.session(), std::nullopt);
    EXPECT_EQ(calls.waitingCalls(), 0u);
    EXPECT_TRUE(finder->requests.empty());

    model.queue(first);
    notifications = 0;
    model.queue(first);
    EXPECT_EQ(notifications, 0) << "already finding this session";
    // `queue` gives the model a session and the finding phase by itself, without `find` having
    // been called.
    EXPECT_EQ(model.session(), first);
}

}  // namespace live_large_model_test
}  // namespace mvcore
