/*
 * Checks the states LiveHistoryModel passes through while it loads and clears the history. A
 * scripted provider supplies the engine's answers, and the fixture hands it to the model but keeps
 * a share, so tests can queue answers and read call counts afterwards. Tests that need the state
 * in the middle of a call hold it, look at the model, then release and settle; the others run the
 * call to its end. Answers are used up in order, so they must be queued in the order of the calls.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <QTimeZone>

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

#include "MVCore/operations/LiveHistoryModel.h"
#include "QtPrinting.h"
#include "preferences/PreferencesTestSupport.h"

namespace mvcore {
namespace {

using mvengine::EngineError;
using mvengine::EngineResult;
using mvengine::HistoryOperation;
using mvengine::HistoryOperationStatus;
using testing::FinishingEngineCalls;
using testing::HeldEngineCalls;
using testing::settle;
using Failure = LiveHistoryModel::Failure;
using Operations = std::vector<HistoryOperation>;

// Answers from its queues in order, then refuses; counts its calls. The
// calls come from an engine-call thread while the main thread waits.
class ScriptedHistoryProvider final : public HistoryProviding {
public:
    // Mutable because the provider's methods are const, yet reading an answer uses it up. Tests
    // assign whole queues, which also discards answers left from an earlier step.
    mutable std::deque<EngineResult<Operations>> histories;
    mutable std::deque<EngineResult<std::uint32_t>> clears;
    std::uint32_t limit = 100;
    mutable int historyCalls = 0;
    mutable int clearCalls = 0;
    mutable int limitCalls = 0;

    EngineResult<Operations> history() const override {
        ++historyCalls;
        return next(histories);
    }
    std::uint32_t historyRetentionLimit() const override {
        ++limitCalls;
        return limit;
    }
    EngineResult<std::uint32_t> clearHistory() const override {
        ++clearCalls;
        return next(clears);
    }

private:
    template <class T>
    static EngineResult<T> next(std::deque<EngineResult<T>>& answers) {
        // A call the test did not plan for comes back as a refusal, so it shows up as a failed
        // state instead of reading from an empty queue.
        if (answers.empty()) return std::unexpected(EngineError::Unsupported);
        EngineResult<T> answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
};

// The kind keeps its default, which the first test sees labelled "Cleanup". The start lies 100,000
// seconds, a little over a day, before the fixture's now.
HistoryOperation historyOperation(const char* id,
                                  HistoryOperationStatus status = HistoryOperationStatus::Completed) {
    HistoryOperation made;
    made.operationId = id;
    made.startedSecs = 1'700'000'000;
    made.status = status;
    return made;
}

const EngineResult<Operations> refused = std::unexpected(EngineError::Busy);

// GoogleTest builds a new fixture for each test, so queues and call counts start fresh. Models
// come as unique_ptr so that a test can destroy one in the middle of a call.
class LiveHistoryModelTest : public ::testing::Test {
protected:
    std::unique_ptr<LiveHistoryModel> makeModel() {
        return std::make_unique<LiveHistoryModel>(
            provider, HistoryDateFormatter(QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone(0)));
    }

    // Refreshes to its end.
    void refreshed(LiveHistoryModel& history) {
        FinishingEngineCalls calls;
        (void)history.refresh(now);
        // Settles before the scope of calls ends, so the caller sees the finished state as soon as
        // this returns.
        settle();
    }

    std::vector<QString> ids(const LiveHistoryModel& history) const {
        std::vector<QString> result;
        for (const HistoryEntry& entry : history.entries()) result.push_back(entry.id);
        return result;
    }

    std::shared_ptr<ScriptedHistoryProvider> provider = std::make_shared<ScriptedHistoryProvider>();
    Date now = Date{std::chrono::seconds(1'700'100'000)};
};

TEST_F(LiveHistoryModelTest, ARefreshLoadsTheMappedHistoryAndAFailedOneKeepsIt) {
    const auto history = makeModel();
    EXPECT_EQ(history->phase(), HistoryPhase::idle);
    // No entries does not yet mean empty: before the first load the model cannot know. The same
    // check turns true at the end, once an empty history has really been loaded.
    EXPECT_FALSE(history->isEmpty());
    provider->histories = {Operations{historyOperation("b"), historyOperation("a")}, refused};

    HeldEngineCalls held;
    (void)history->refresh(now);
    EXPECT_EQ(history->phase(), HistoryPhase::loading);
    held.release();
    settle();
    EXPECT_EQ(history->phase(), HistoryPhase::loaded);
    EXPECT_EQ(ids(*history), (std::vector<QString>{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(history->entries().front().type, QStringLiteral("Cleanup"));
    EXPECT_TRUE(history->canClear());

    refreshed(*history);
    EXPECT_EQ(history->phase(), HistoryPhase::failed);
    EXPECT_EQ(history->failure(), Failure::load);
    EXPECT_EQ(LiveHistoryModel::message(Failure::load), QStringLiteral("History couldn\u2019t be loaded."));
    EXPECT_EQ(ids(*history).size(), 2u) << "a failed refresh keeps the entries";
    // The entries are still shown, but after a failed load they may be out of date, so clearing is
    // not offered.
    EXPECT_FALSE(history->canClear());

    provider->histories = {Operations{}};
    refreshed(*history);
    EXPECT_EQ(history->failure(), std::nullopt);
    EXPECT_TRUE(history->isEmpty());
}

// Three late answers are dropped: one after a suspension before anything was loaded, one overtaken
// by a newer refresh, and one after a suspension with entries on show. Suspending returns the
// phase to what it was before the refresh, idle in the first case and loaded in the last.
TEST_F(LiveHistoryModelTest, AnAnswerAfterASuspensionOrANewerRefreshIsDropped) {
    const auto history = makeModel();
    provider->histories = {Operations{historyOperation("stale")}};
    {
        HeldEngineCalls held;
        (void)history->refresh(now);
        history->suspendRefresh();
        EXPECT_EQ(history->phase(), HistoryPhase::idle) << "nothing was loaded yet";
        held.release();
        settle();
    }
    EXPECT_EQ(history->phase(), HistoryPhase::idle);
    EXPECT_TRUE(history->entries().empty());
    // The suspension does not recall the engine call: the provider was still asked, and just its
    // answer was ignored.
    EXPECT_EQ(provider->historyCalls, 1);

    provider->histories = {Operations{historyOperation("first")}};
    refreshed(*history);
    provider->histories = {Operations{historyOperation("older")}, Operations{historyOperation("newer")}};
    {
        HeldEngineCalls held;
        (void)history->refresh(now);
        (void)history->refresh(now);
        held.release();
        settle();
    }
    EXPECT_EQ(ids(*history), std::vector<QString>{QStringLiteral("newer")});

    provider->histories = {Operations{historyOperation("late")}};
    HeldEngineCalls held;
    (void)history->refresh(now);
    history->suspendRefresh();
    EXPECT_EQ(history->phase(), HistoryPhase::loaded) << "the entries shown stay loaded";
    held.release();
    settle();
    EXPECT_EQ(ids(*history), std::vector<QString>{QStringLiteral("newer")});
}

// A clear is followed by a reload, so the queue serves three loads: the reload, a failing refresh
// and a good one. The entries disappear although the reload failed, because the clear itself
// succeeded.
TEST_F(LiveHistoryModelTest, AClearWhoseReloadFailsSaysSoUntilAGoodRefresh) {
    const auto history = makeModel();
    provider->histories = {Operations{historyOperation("a")}};
    refreshed(*history);
    provider->clears = {3u};
    provider->histories = {refused, refused,
                           Operations{historyOperation("kept", HistoryOperationStatus::Interrupted)}};

    {
        HeldEngineCalls held;
        (void)history->clear(now);
        EXPECT_TRUE(history->isClearing());
        EXPECT_FALSE(history->canClear());
        // The generation must stay the same through a refresh, a suspension and a second clear. If
        // one of them got through, the answer of the running clear could be taken for an outdated
        // one.
        const auto generation = history->generation();
        (void)history->refresh(now);
        history->suspendRefresh();
        (void)history->clear(now);
        EXPECT_EQ(history->generation(), generation) << "nothing starts while a clear runs";
        EXPECT_EQ(history->phase(), HistoryPhase::loaded);
        EXPECT_EQ(held.heldCalls(), 1u);
        held.release();
        settle();
    }
    EXPECT_FALSE(history->isClearing());
    EXPECT_EQ(provider->clearCalls, 1);
    // This is the number the engine reported, not the single entry that was on show.
    EXPECT_EQ(history->lastCleared(), 3);
    EXPECT_TRUE(history->entries().empty());
    EXPECT_EQ(history->phase(), HistoryPhase::failed);
    EXPECT_EQ(history->failure(), Failure::reloadAfterClear);
    EXPECT_EQ(LiveHistoryModel::message(Failure::reloadAfterClear),
              QStringLiteral("History was cleared, but the updated list couldn\u2019t be loaded."));

    refreshed(*history);
    EXPECT_EQ(history->failure(), Failure::reloadAfterClear) << "a failed refresh keeps saying so";
    refreshed(*history);
    EXPECT_EQ(history->failure(), std::nullopt);
    EXPECT_EQ(ids(*history), std::vector<QString>{QStringLiteral("kept")});
    EXPECT_FALSE(history->canClear()) << "interrupted operations are kept by a clear";
    EXPECT_FALSE(history->isEmpty());
}

// A failed clear leaves entries and phase as they were and starts no reload. Its message outlasts
// a good refresh, unlike the two load failures, because a fresh list does not mean that the clear
// worked. Starting another clear removes it.
TEST_F(LiveHistoryModelTest, AFailedClearKeepsTheEntriesAndItsMessageThroughAGoodRefresh) {
    const auto history = makeModel();
    provider->histories = {Operations{historyOperation("a")}};
    refreshed(*history);
    provider->clears = {std::unexpected(EngineError::JournalUnavailable)};
    {
        FinishingEngineCalls calls;
        (void)history->clear(now);
        settle();
    }
    EXPECT_EQ(history->failure(), Failure::clear);
    EXPECT_EQ(history->phase(), HistoryPhase::loaded);
    EXPECT_EQ(ids(*history), std::vector<QString>{QStringLiteral("a")});
    EXPECT_EQ(history->lastCleared(), std::nullopt);
    EXPECT_FALSE(history->isClearing());
    EXPECT_EQ(provider->historyCalls, 1) << "no reload after a failed clear";

    provider->histories = {Operations{historyOperation("a"), historyOperation("b")}};
    refreshed(*history);
    EXPECT_EQ(history->failure(), Failure::clear);
    EXPECT_EQ(LiveHistoryModel::message(Failure::clear),
              QStringLiteral("History couldn\u2019t be cleared. Try again."));

    provider->clears = {2u};
    provider->histories = {Operations{}};
    {
        FinishingEngineCalls calls;
        (void)history->clear(now);
        settle();
    }
    EXPECT_EQ(history->failure(), std::nullopt) << "a new clear starts afresh";
    EXPECT_EQ(history->lastCleared(), 2);
    EXPECT_TRUE(history->isEmpty());
}

// A limit of 1 needs its own sentence and 0 gives no note at all. The provider serves all three
// cases, so its counter is reset before each new model.
TEST_F(LiveHistoryModelTest, TheRetentionNoteIsAskedForOnce) {
    struct Case {
        std::uint32_t limit;
        std::optional<QString> note;
    };
    const Case cases[] = {
        {1, QStringLiteral("Keeps your last completed cleanup")},
        {100, QStringLiteral("Keeps your last 100 completed cleanups")},
        {0, std::nullopt},
    };
    for (const Case& c : cases) {
        provider->limit = c.limit;
        provider->limitCalls = 0;
        const auto history = makeModel();
        provider->histories = {Operations{}};
        refreshed(*history);
        EXPECT_EQ(history->retentionNote(), c.note);
        EXPECT_EQ(provider->limitCalls, 1);
    }
}

TEST_F(LiveHistoryModelTest, ObserversHearOnlyRealChangesAndAGoneModelIsLeftAlone) {
    const auto history = makeModel();
    provider->histories = {Operations{historyOperation("a")}, Operations{historyOperation("a")}};
    refreshed(*history);
    int changes = 0;
    // Connected after the first load, so the count covers the second refresh alone: one signal for
    // loading and one for loaded.
    QObject::connect(history.get(), &PhasedModelSignals::changed, [&] { ++changes; });
    refreshed(*history);
    EXPECT_EQ(changes, 2) << "loading, then loaded again; the equal entries are not news";

    auto doomed = makeModel();
    provider->histories = {Operations{historyOperation("b")}};
    HeldEngineCalls held;
    (void)doomed->refresh(now);
    // Destroys the model while its call is held. The call still reaches the provider, making three
    // with the two refreshes above, and its answer must not touch the deleted model.
    doomed.reset();
    held.release();
    settle();
    EXPECT_EQ(provider->historyCalls, 3);
}

}  // namespace
}  // namespace mvcore
