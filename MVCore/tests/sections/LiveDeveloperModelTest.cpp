/*
 * Exercises the model that lists developer files for a session, using a finder whose busy answers
 * and final outcome are set in advance. In the model, find starts a listing on a finder, queue
 * awaits a session without one, and reset returns to idle. The tests check the retries, which
 * finder is asked to stop and which late outcomes are dropped. Finders write to a shared log, so
 * calls and stop requests can be compared in order. Answers arrive through the event loop and
 * retries through a manual clock, so a test decides when each takes effect.
 */
#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AsyncTestSupport.h"
#include "MVCore/sections/LiveDeveloperModel.h"
#include "QtPrinting.h"
#include "preferences/PreferencesTestSupport.h"

namespace mvcore::developer_model_test {
namespace {

using mvengine::DeveloperFilesResult;
using mvengine::EngineError;
using mvengine::EngineResult;
using testing::FinishingEngineCalls;
using testing::HeldEngineCalls;
using testing::settle;
using Phases = LiveDeveloperModel::Phases;

// Calls with the same id build equal values, so a test can compare a phase with a fresh listing
// instead of keeping the original.
DeveloperFilesResult listing(const std::string& id) {
    return DeveloperFilesResult{.items = {{.id = id,
                                           .ruleId = "dev.node_modules",
                                           .kind = {},
                                           .displayPath = "~/src/app/node_modules",
                                           .allocatedBytes = 4096,
                                           .lastUsedSecs = std::nullopt,
                                           .recentlyUsed = false,
                                           .review = false}},
                                .matched = 1,
                                .omitted = 0,
                                .totalAllocatedBytes = 4096,
                                .unmeasured = 0,
                                .preselected = false};
}

// What the finders were asked, in order, by name: "a.find", "a.cancel".
struct FinderLog {
    mutable std::mutex mutex;
    std::vector<std::string> events;

    void add(std::string event) {
        const std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    // Reads and empties the log in one step under the lock, so an expectation sees just the events
    // since the previous call.
    std::vector<std::string> taken() {
        const std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }
};

// Answers busy `busyFirst` times, then `outcome`. Listings run on other
// threads, so its counts are kept under a lock.
class ScriptedDeveloperFinder final : public DeveloperFileFinding {
public:
    ScriptedDeveloperFinder(std::string name, std::shared_ptr<FinderLog> log,
                            EngineResult<DeveloperFilesResult> outcome, int busyFirst = 0)
        : name_(std::move(name)), log_(std::move(log)), outcome_(std::move(outcome)), busy_(busyFirst) {}

    EngineResult<DeveloperFilesResult> findDeveloperFiles(const std::string& sessionId) const override {
        // Logged before mutex_ is taken, so the log's lock and this one are never held together.
        log_->add(name_ + ".find " + sessionId);
        const std::lock_guard lock(mutex_);
        ++calls_;
        // With busyFirst at 3, three calls answer busy and the fourth returns the outcome; calls_
        // counts both kinds.
        if (busy_ > 0) {
            --busy_;
            return std::unexpected(EngineError::Busy);
        }
        return outcome_;
    }
    // Only records the request. Later answers do not change, so a listing that ends early was
    // ended by the model, not by this finder.
    void cancelDeveloperScan() const override {
        log_->add(name_ + ".cancel");
        const std::lock_guard lock(mutex_);
        ++cancels_;
    }

    int calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    int cancels() const {
        const std::lock_guard lock(mutex_);
        return cancels_;
    }

private:
    std::string name_;
    std::shared_ptr<FinderLog> log_;
    EngineResult<DeveloperFilesResult> outcome_;
    mutable std::mutex mutex_;
    // The interface's methods are const, yet the script moves on with each call, hence the mutable
    // state.
    mutable int busy_ = 0;
    mutable int calls_ = 0;
    mutable int cancels_ = 0;
};

// A developer files model on a manual clock whose listings run off the main
// thread and are answered when the event loop turns.
class LiveDeveloperModelTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedDeveloperFinder> finder(const std::string& name,
                                                    EngineResult<DeveloperFilesResult> outcome,
                                                    int busyFirst = 0) {
        return std::make_shared<ScriptedDeveloperFinder>(name, log, std::move(outcome), busyFirst);
    }

    // Turns the loop and the clock until the listing has ended (or plainly
    // never will); answers how many waits it took.
    int finishListing() {
        // A first answer that is not busy ends the listing here, with 0 waits. The longest listing
        // makes 400 calls with 399 waits between them, so the bound of 410 is reached only by one
        // that does not end.
        settle();
        int waits = 0;
        for (; waits < 410 && model.isFinding(); ++waits) {
            scheduler->advance(0.025);
            testing::drainEvents();
        }
        return waits;
    }

    // Declared before the model and so destroyed after it: the handling of engine calls outlasts
    // the model that makes them.
    FinishingEngineCalls engineCalls;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<FinderLog> log = std::make_shared<FinderLog>();
    LiveDeveloperModel model{scheduler};
};

TEST_F(LiveDeveloperModelTest, RetriesABusyEngineUpTo400TimesAndFailsOnAnyOtherError) {
    struct Case {
        const char* name;
        int busy;
        EngineResult<DeveloperFilesResult> outcome;
        int calls;
        bool ready;
    };
    // 399 busy answers leave the last permitted call to succeed. At 400 the next call would have
    // succeeded, so it is the limit that ends the listing, not the script.
    const std::vector<Case> cases = {
        {"a result at once", 0, listing("r"), 1, true},
        {"busy 399 times, then a result", 399, listing("r"), 400, true},
        {"busy 400 times", 400, listing("r"), 400, false},
        {"busy 401 times", 401, listing("r"), 400, false},
        {"another error", 0, std::unexpected(EngineError::InvalidSession), 1, false},
        {"busy, then another error", 3, std::unexpected(EngineError::Unsupported), 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto engine = finder("a", c.outcome, c.busy);
        model.find("s1", engine);
        const int waits = finishListing();
        EXPECT_EQ(engine->calls(), c.calls);
        // Each round of the clock allows one retry, so 400 calls give 399 waits. Waiting once more
        // before giving up would make it 400.
        EXPECT_EQ(waits, c.calls - 1) << "a wait between calls, none after the last";
        const Phases::Phase expected =
            c.ready ? Phases::Phase(Phases::Ready{"s1", listing("r")}) : Phases::Phase(Phases::Failed{"s1"});
        EXPECT_EQ(model.phase(), expected);
        EXPECT_EQ(model.session(), QString("s1"));
        scheduler->advance(1);
        settle();
        EXPECT_EQ(engine->calls(), c.calls) << "nothing is asked after the outcome";
    }
}

TEST_F(LiveDeveloperModelTest, ANewListingFirstAsksTheHeldFinderToStop) {
    // Keeps the s1 call from running, so that the second find can stop that listing before the
    // engine is asked.
    HeldEngineCalls held;
    const auto engine = finder("a", listing("r"));
    model.find("s1", engine);
    EXPECT_TRUE(log->taken().empty()) << "nothing to stop before the first listing";
    model.find("s2", engine);
    EXPECT_EQ(log->taken(), std::vector<std::string>{"a.cancel"});
    held.release();
    settle();
    EXPECT_EQ(log->taken(), std::vector<std::string>{"a.find s2"}) << "the stopped listing asks nothing";
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Ready{"s2", listing("r")}));

    // The finder given last is the one asked to stop.
    const auto other = finder("b", listing("r"));
    // The request goes to a, the finder kept from the previous listing, before b is asked. No
    // settle is needed, because after the release the call has run by the time find returns.
    model.find("s3", other);
    EXPECT_EQ(log->taken(), (std::vector<std::string>{"a.cancel", "b.find s3"}));
}

// A model destroyed while its listing's answer waits for the next turn of
// the event loop (a store destroyed at exit gets no later turn): the listing
// ends inside the destruction and holds its finder no more.
TEST_F(LiveDeveloperModelTest, AModelDestroyedWhileItsAnswerIsOnItsWayEndsTheListing) {
    auto released = std::make_unique<LiveDeveloperModel>(scheduler);
    const auto engine = finder("a", listing("r"));
    released->find("s1", engine);
    ASSERT_EQ(engine->calls(), 1) << "the engine has answered";
    released.reset();
    // Checked before the loop turns: the local pointer has to be the one owner left as soon as the
    // destructor returns.
    EXPECT_EQ(engine.use_count(), 1) << "nothing of the listing holds the finder";
    settle();
}

TEST_F(LiveDeveloperModelTest, EveryResetAfterAListingAsksItsFinderToStop) {
    const auto engine = finder("a", listing("r"));
    model.reset();
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Idle{}));

    model.find("s1", engine);
    finishListing();
    ASSERT_TRUE(model.is<Phases::Ready>());
    // Discards the events of the listing itself, so that the comparison below sees the resets
    // alone.
    log->taken();
    // The model keeps the finder after the listing and after a reset, which is why a second reset
    // while idle asks again.
    model.reset();
    model.reset();
    EXPECT_EQ(log->taken(), (std::vector<std::string>{"a.cancel", "a.cancel"}))
        << "even after the listing finished";
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Idle{}));
    EXPECT_FALSE(model.session().has_value());
}

TEST_F(LiveDeveloperModelTest, AStaleOutcomeChangesNothing) {
    // The engine has answered; the answer arrives after the reset.
    model.find("s1", finder("a", listing("r")));
    model.reset();
    settle();
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Idle{}));

    // After a listing of another session, whose engine stays busy.
    model.find("s1", finder("a", listing("r")));
    // Settling does not move the clock, so s2 stays at its first retry wait and the phase remains
    // finding unless the s1 answer wrongly gets in.
    model.find("s2", finder("b", listing("r"), 1000));
    settle();
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Finding{"s2"}));

    // Not cancelled, but another session is awaited now.
    model.find("s3", finder("c", listing("r")));
    // Moves the awaited session to s4 without stopping the s3 listing, so comparing sessions is
    // what drops the answer.
    model.queue("s4");
    settle();
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Finding{"s4"}));
}

TEST_F(LiveDeveloperModelTest, AStoppedListingMakesNoFurtherCall) {
    {
        // Stopped before its first attempt ran.
        HeldEngineCalls held;
        // The enclosing block ends the hold before the second half, which needs its call to run
        // without a release.
        const auto engine = finder("a", listing("r"));
        model.find("s1", engine);
        model.reset();
        held.release();
        settle();
        EXPECT_EQ(engine->calls(), 0);
    }
    // Stopped while waiting out a busy answer.
    const auto engine = finder("b", listing("r"), 5);
    model.find("s1", engine);
    // Delivers the first of five busy answers. A listing still alive would call again within the
    // second that follows.
    settle();
    model.reset();
    scheduler->advance(1);
    settle();
    EXPECT_EQ(engine->calls(), 1);
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Idle{}));
}

TEST_F(LiveDeveloperModelTest, AReleasedModelLeavesTheLateOutcomeUndelivered) {
    auto released = std::make_unique<LiveDeveloperModel>(scheduler);
    const auto engine = finder("a", listing("r"));
    released->find("s1", engine);
    // Destroying the model differs from a reset: the listing ends, but no stop request is sent.
    released.reset();
    settle();
    EXPECT_EQ(engine->calls(), 1);
    EXPECT_EQ(engine->cancels(), 0) << "releasing the model asks nothing of the finder";
}

// Queueing needs no finder; it sets the awaited session at once. The second s1 gives an equal
// phase and so no signal, while s2 is a real change.
TEST_F(LiveDeveloperModelTest, QueueingTheAwaitedSessionAgainAnnouncesNothing) {
    int changes = 0;
    QObject::connect(&model, &PhasedModelSignals::changed, [&] { ++changes; });
    model.queue("s1");
    model.queue("s1");
    EXPECT_EQ(changes, 1);
    model.queue("s2");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(model.session(), QString("s2"));
}

}  // namespace
}  // namespace mvcore::developer_model_test
