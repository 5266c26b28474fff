// The treemap navigation model: the load of one directory (tile counts,
// busy answers on a manual clock, failures, cancellation and stale
// outcomes) and the trail of crumbs with the selection.
#include <gtest/gtest.h>

#include <QObject>
#include <QStringList>
#include <QtGlobal>

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "AsyncTestSupport.h"
#include "MVCore/old_files_treemap/LiveTreemapModel.h"
#include "QtPrinting.h"

namespace mvcore {
namespace live_treemap_model_test {

using mvengine::EngineError;
using mvengine::EngineResult;
using mvengine::Treemap;
using Phases = LiveTreemapModel::Phases;
using Failure = LiveTreemapModel::Failure;

const QString session = QStringLiteral("session-1");

// Engine calls held until the test runs them (`answerNext`) and then hands
// their answers back (`deliver`), so that a test can act between the two.
// The query is the test's own, so a call runs on the test's thread.
class HeldTreemapCalls final : public EngineCallExecutor {
public:
    HeldTreemapCalls() : installed_(*this) {}
    HeldTreemapCalls(const HeldTreemapCalls&) = delete;
    HeldTreemapCalls& operator=(const HeldTreemapCalls&) = delete;
    // Answers whatever is left, so that no caller stays suspended for want of an answer when the
    // queues are destroyed.
    ~HeldTreemapCalls() override { answerAll(); }

    std::vector<EngineCallKind> kinds;

    void submit(EngineCallKind kind, std::function<void()> job, ResumeOnce waiting) override {
        // Noted when the call is submitted, so a call that is cancelled before it runs is counted
        // here although the query never sees it.
        kinds.push_back(kind);
        waiting_.push_back({std::move(job), waiting});
    }

    std::size_t waitingCalls() const { return waiting_.size(); }

    // Runs the oldest call but doesn't resume its caller, which leaves a gap where a test can
    // reset the model or change its phase. There must be a waiting call, because front() on an
    // empty deque is undefined.
    void answerNext() {
        Call call = std::move(waiting_.front());
        waiting_.pop_front();
        call.job();
        answered_.push_back(call.waiting);
    }

    void deliver() {
        while (!answered_.empty()) {
            const ResumeOnce waiting = answered_.front();
            // Taken off the queue before it is resumed, since the resumed code may come back into
            // this object and submit another call.
            answered_.pop_front();
            waiting.resume();
        }
    }

    void answerAll() {
        // A resumed load can submit again, so the two queues are emptied in turn until both stay
        // empty. A load told Busy first waits on the manual clock, so it can't keep this loop
        // going.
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

    // The model is given a scheduler but no executor, so its calls reach this object through the
    // installation made here.
    ScopedEngineCallExecutor installed_;
    std::deque<Call> waiting_;
    std::deque<ResumeOnce> answered_;
};

// Answers its scripted answers in order, then `afterwards`; records what it
// was asked. `throws` makes every call throw instead.
class ScriptedTreemapQuery final : public TreemapQuerying {
public:
    struct Request {
        std::string sessionId;
        std::optional<std::string> directoryId;
        std::uint32_t maxTiles = 0;
        bool operator==(const Request&) const = default;
    };

    // Mutable because treemap() is const in the interface, yet it uses up answers and records
    // requests.
    mutable std::deque<EngineResult<Treemap>> answers;
    // Busy unless a test says otherwise, so a test that scripts nothing gets an engine that never
    // comes free.
    EngineResult<Treemap> afterwards = std::unexpected(EngineError::Busy);
    bool throws = false;
    mutable std::vector<Request> requests;

    EngineResult<Treemap> treemap(const std::string& sessionId, const std::optional<std::string>& directoryId,
                                  std::uint32_t maxTiles) const override {
        // Recorded before the throw, so a call that throws still counts as one request.
        requests.push_back({sessionId, directoryId, maxTiles});
        if (throws) throw std::runtime_error("not the engine's error");
        if (answers.empty()) return afterwards;
        EngineResult<Treemap> answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

Treemap treemapOf(const std::string& directoryId, const std::string& displayPath) {
    Treemap made;
    made.sessionId = session.toStdString();
    made.directory.id = directoryId;
    made.directory.name = "folder";
    made.directory.displayPath = displayPath;
    return made;
}

// The name and path are derived from the id, so a test can foretell the crumb: d1 gives "name of
// d1".
mvengine::TreeEntry entryOf(const std::string& id,
                            mvengine::EntryKind kind = mvengine::EntryKind::Directory) {
    mvengine::TreeEntry made;
    made.id = id;
    made.name = "name of " + id;
    made.displayPath = "/data/" + id;
    made.kind = kind;
    return made;
}

class LiveTreemapModelTest : public ::testing::Test {
protected:
    LiveTreemapModelTest() {
        // Counts every change since the fixture was built. Tests that check the count set it to 0
        // after their own set-up, so that only the step under test is counted.
        QObject::connect(&model, &PhasedModelSignals::changed, [this] { ++notifications; });
    }

    void load(const std::optional<QString>& directory, std::uint32_t tiles = 0) {
        model.load(session, directory, tiles, query);
    }

    // Answers every call and lets the clock run one wait at a time, at most
    // `waits` waits.
    void runWaits(int waits) {
        // The first attempt is answered before any time passes, so n waits allow n + 1 requests:
        // runWaits(2) on a busy engine makes three.
        calls.answerAll();
        for (int wait = 0; wait < waits; ++wait) {
            // One step is the pause between two attempts, 0.025 s. The events are drained before
            // the calls are answered, so that whatever the clock has set off can submit its next
            // call first.
            scheduler->advance(0.025);
            testing::drainEvents();
            calls.answerAll();
        }
    }

    // Opens crumbs "d1" … "dN".
    void openCrumbs(int count) {
        for (int index = 1; index <= count; ++index) model.open(entryOf("d" + std::to_string(index)));
    }

    // Declared first and so destroyed last: the model is gone before the destructor answers the
    // calls still held. The scheduler has to stand before the model, which is built from it.
    HeldTreemapCalls calls;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<ScriptedTreemapQuery> query = std::make_shared<ScriptedTreemapQuery>();
    LiveTreemapModel model{scheduler};
    int notifications = 0;
};

// --- the load ---

TEST_F(LiveTreemapModelTest, TheTilesWantedAreAskedAsTheDefaultOrCappedAtTheMaximum) {
    const Treemap found = treemapOf("d", "/data/d");
    // Pairs of tiles wanted and tiles asked for: 0 stands for the default of 64, 1 and 256 pass
    // unchanged, and 1000 is cut to 256.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases{
        {0, 64}, {1, 1}, {256, 256}, {1000, 256}};
    for (const auto& [wanted, asked] : cases) {
        SCOPED_TRACE(wanted);
        query->requests.clear();
        query->answers = {found};
        load(QStringLiteral("d"), wanted);
        calls.answerAll();
        ASSERT_EQ(query->requests.size(), 1u);
        EXPECT_EQ(query->requests.front(), (ScriptedTreemapQuery::Request{"session-1", "d", asked}));
        EXPECT_EQ(LiveTreemapModel::tileCount(wanted), asked);
    }
    EXPECT_EQ(LiveTreemapModel::maxTiles, 256u);
    EXPECT_EQ(LiveTreemapModel::defaultTiles, 64u);
}

TEST_F(LiveTreemapModelTest, ALoadIsLoadingUntilTheEngineAnswersOnTheListingLane) {
    const Treemap found = treemapOf("top", "/");
    query->answers = {found};
    load(std::nullopt);
    // The call is still held at this point, so load() itself must have set the loading phase
    // before it returned.
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Loading{session, std::nullopt}));
    EXPECT_TRUE(model.isLoading());
    EXPECT_EQ(model.session(), session);
    calls.answerAll();
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Ready{session, std::nullopt, found}));
    EXPECT_EQ(query->requests.front().directoryId, std::nullopt);
    EXPECT_EQ(calls.kinds, std::vector<EngineCallKind>{EngineCallKind::listing});
}

TEST_F(LiveTreemapModelTest, ThreeBusyAnswersThenATreemapAreReadyAfterThreeWaits) {
    const Treemap found = treemapOf("d", "/data/d");
    query->answers = {std::unexpected(EngineError::Busy), std::unexpected(EngineError::Busy),
                      std::unexpected(EngineError::Busy), found};
    load(QStringLiteral("d"));
    // The first request costs no wait, so two waits bring the three busy answers and the third
    // wait brings the treemap.
    runWaits(2);
    EXPECT_TRUE(model.isLoading());
    EXPECT_EQ(query->requests.size(), 3u);
    runWaits(1);
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Ready{session, QStringLiteral("d"), found}));
    EXPECT_EQ(query->requests.size(), 4u);
    EXPECT_DOUBLE_EQ(scheduler->now(), 0.075);
}

TEST_F(LiveTreemapModelTest, AnEngineBusyEveryTimeIsAskedExactlyFortyTimes) {
    load(QStringLiteral("d"));
    // Forty requests need 39 waits; the rest of the sixty show that no forty-first request
    // follows.
    runWaits(60);
    EXPECT_EQ(query->requests.size(), 40u);
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Failed{session, Failure::unavailable}));
}

// The warnings written while it lives.
class CapturedWarnings {
public:
    // The handler is installed before current() is set, and removed before it is cleared, which is
    // why handle() checks for null. Only one object may live at a time, since a second would take
    // over current() and clear it when it goes.
    CapturedWarnings() : previous_(qInstallMessageHandler(&CapturedWarnings::handle)) { current() = this; }
    CapturedWarnings(const CapturedWarnings&) = delete;
    CapturedWarnings& operator=(const CapturedWarnings&) = delete;
    ~CapturedWarnings() {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }

    QStringList warnings;

private:
    // A Qt message handler is a plain function pointer and can't carry an object, so the static
    // handler finds the living instance through this pointer.
    static CapturedWarnings*& current() {
        static CapturedWarnings* installed = nullptr;
        return installed;
    }
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
        // Messages of other kinds are dropped, and nothing is passed on to the previous handler
        // while this one is installed.
        if (type == QtWarningMsg && current() != nullptr) current()->warnings << message;
    }

    QtMessageHandler previous_;
};

// While the scan's own sections hold it, the engine's busy answers are
// theirs: the load waits for as long as they last, then has its forty
// attempts as ever.
TEST_F(LiveTreemapModelTest, BusyAnswersWhileTheScanIsHeldCostNoAttempt) {
    struct Case {
        const char* name;
        EngineResult<Treemap> afterRelease;
        std::size_t asksAfterRelease;
        bool ready;
    };
    const Treemap found = treemapOf("top", "/");
    const Case cases[] = {
        {"the engine answers once free", found, 1, true},
        {"the engine stays busy", std::unexpected(EngineError::Busy), 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        query->requests.clear();
        // Set again for each case, because the case before left its own answer here.
        query->afterwards = std::unexpected(EngineError::Busy);
        bool held = true;
        // The flag is captured by reference, so clearing it below reaches the load that is already
        // running. It must outlive that load, which has ended in Ready or Failed before the loop
        // body does.
        model.load(session, std::nullopt, 0, query, [&held] { return held; });
        runWaits(100);
        EXPECT_TRUE(model.isLoading()) << "a hundred busy answers and still waiting";
        // One request at once and one after each of the hundred waits. That is far beyond forty,
        // so none of them was charged as an attempt.
        EXPECT_EQ(query->requests.size(), 101u);

        held = false;
        query->afterwards = c.afterRelease;
        runWaits(60);
        // The attempts are counted from the release on. An engine that stays busy gets its full
        // forty more, 141 in all, and one that is free answers the first.
        EXPECT_EQ(query->requests.size(), 101u + c.asksAfterRelease);
        if (c.ready) {
            EXPECT_EQ(model.phase(), Phases::Phase(Phases::Ready{session, std::nullopt, found}));
        } else {
            EXPECT_EQ(model.phase(), Phases::Phase(Phases::Failed{session, Failure::unavailable}));
        }
    }
}

TEST_F(LiveTreemapModelTest, AFailedLoadLogsTheEngineAnswer) {
    struct Case {
        const char* name;
        std::optional<EngineError> answer;  // none: the query throws
        const char* logged;
    };
    const Case cases[] = {
        {"busy after every attempt", EngineError::Busy, "the engine answered MVEngine.EngineError.Busy"},
        {"an unknown session", EngineError::InvalidSession,
         "the engine answered MVEngine.EngineError.InvalidSession"},
        {"not ready", EngineError::NotReady, "the engine answered MVEngine.EngineError.NotReady"},
        {"not the engine's failure", std::nullopt, "the call failed outside the engine's errors"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedWarnings captured;
        // Set in both directions for each case, so that a throw isn't carried over to the next
        // one. While the query throws, its afterwards answer isn't read.
        query->throws = !c.answer.has_value();
        if (c.answer) query->afterwards = std::unexpected(*c.answer);
        load(QStringLiteral("d"));
        // Enough waits for the busy case to use up its forty attempts; the other cases fail on
        // their first request, and the remaining waits change nothing.
        runWaits(60);
        ASSERT_TRUE(std::holds_alternative<Phases::Failed>(model.phase()));
        // One warning per load and not per attempt: the busy case asks forty times and still logs
        // once.
        ASSERT_EQ(captured.warnings.size(), 1);
        EXPECT_EQ(captured.warnings.front(),
                  QStringLiteral("The treemap of folder d in scan session session-1 could not be loaded: ") +
                      QString::fromLatin1(c.logged) + QLatin1Char('.'));
    }
    CapturedWarnings quiet;
    // The last case left the query throwing.
    query->throws = false;
    query->answers = {treemapOf("d", "/data/d")};
    load(QStringLiteral("d"));
    calls.answerAll();
    EXPECT_TRUE(std::holds_alternative<Phases::Ready>(model.phase()));
    EXPECT_TRUE(quiet.warnings.isEmpty()) << "a loaded level logs nothing";
}

TEST_F(LiveTreemapModelTest, EngineErrorsBecomeTheFailureTheyStandFor) {
    // The first three errors have a failure of their own. The others share unavailable, so the
    // phase doesn't tell them apart, although the logged warning names the error.
    const std::vector<std::pair<EngineError, Failure>> cases{
        {EngineError::NotReady, Failure::notReady},
        {EngineError::Cancelled, Failure::cancelled},
        {EngineError::UnknownEntry, Failure::unknownDirectory},
        {EngineError::InvalidCursor, Failure::unavailable},
        {EngineError::InvalidSession, Failure::unavailable},
        {EngineError::InvalidQuery, Failure::unavailable},
    };
    for (const auto& [error, failure] : cases) {
        SCOPED_TRACE(std::string(mvengine::caseName(error)));
        query->requests.clear();
        query->answers = {std::unexpected(error)};
        load(QStringLiteral("d"));
        calls.answerAll();
        EXPECT_EQ(model.phase(), Phases::Phase(Phases::Failed{session, failure}));
        EXPECT_EQ(query->requests.size(), 1u);  // only a busy engine is asked again
    }
    // No engine error at all, as after a query that throws, gives the same failure.
    EXPECT_EQ(LiveTreemapModel::failure(std::nullopt), Failure::unavailable);
}

TEST_F(LiveTreemapModelTest, AQueryThatThrowsFailsAsUnavailable) {
    query->throws = true;
    load(QStringLiteral("d"));
    calls.answerAll();
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Failed{session, Failure::unavailable}));
    EXPECT_EQ(query->requests.size(), 1u);
}

TEST_F(LiveTreemapModelTest, OfTwoQuickLoadsOnlyTheSecondApplies) {
    const Treemap second = treemapOf("b", "/data/b");
    // This answer would go to any call, so the phase alone couldn't show whether directory a was
    // asked for; the recorded requests do.
    query->afterwards = second;
    load(QStringLiteral("a"));
    load(QStringLiteral("b"));
    calls.answerAll();
    // The first call was still waiting for its lane: it never ran.
    ASSERT_EQ(query->requests.size(), 1u);
    EXPECT_EQ(query->requests.front().directoryId, "b");
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Ready{session, QStringLiteral("b"), second}));
}

TEST_F(LiveTreemapModelTest, ALoadCancelledWhileWaitingOnABusyEngineAsksNothingMore) {
    query->answers = {std::unexpected(EngineError::Busy)};
    query->afterwards = std::unexpected(EngineError::Busy);
    load(QStringLiteral("a"));
    calls.answerAll();  // busy: the first load now waits
    ASSERT_EQ(query->requests.size(), 1u);
    query->answers = {treemapOf("b", "/data/b")};
    load(QStringLiteral("b"));
    // Five waits go well past the one the first load was in, so a wake-up that survived its
    // cancellation would show as a second request for a.
    runWaits(5);
    std::size_t askedForA = 0;
    for (const auto& request : query->requests) askedForA += request.directoryId == "a" ? 1 : 0;
    EXPECT_EQ(askedForA, 1u);
    EXPECT_TRUE(std::holds_alternative<Phases::Ready>(model.phase()));
}

TEST_F(LiveTreemapModelTest, AnOutcomeAfterResetLeavesTheModelIdle) {
    query->answers = {treemapOf("d", "/data/d")};
    load(QStringLiteral("d"));
    calls.answerNext();  // the engine has answered; the answer is on its way back
    // The query has already run, so the reset can't prevent the answer; it can only keep it from
    // being applied.
    model.reset();
    calls.deliver();
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Idle{}));
    EXPECT_EQ(model.session(), std::nullopt);
}

TEST_F(LiveTreemapModelTest, AnOutcomeIsAppliedOnlyWhileItsOwnLoadIsShown) {
    // An outcome that slips past cancellation is still checked against the
    // phase: here the phase moved on without a new load.
    query->answers = {treemapOf("d", "/data/d")};
    load(QStringLiteral("d"));
    calls.answerNext();
    const Phases::Phase other = Phases::Loading{QStringLiteral("session-2"), QStringLiteral("d")};
    // Changes the phase without cancelling, so the load for session-1 is still alive when its
    // answer arrives. The directory is the same in both, which leaves the session as the only
    // thing that tells them apart.
    model.setPhase(other);
    calls.deliver();
    EXPECT_EQ(model.phase(), other);
}

TEST_F(LiveTreemapModelTest, LoadingLeavesTheTrailAndTheSelection) {
    openCrumbs(1);
    model.select(QStringLiteral("tile"));
    query->answers = {treemapOf("d1", "/data/d1")};
    load(model.currentDirectoryId());
    calls.answerAll();
    EXPECT_EQ(model.trail().size(), 1u);
    EXPECT_EQ(model.selectedKey(), QStringLiteral("tile"));
}

// --- the trail ---

TEST_F(LiveTreemapModelTest, OpeningAFileOrTheDirectoryShownChangesNothing) {
    EXPECT_FALSE(model.open(entryOf("f", mvengine::EntryKind::File)));
    EXPECT_TRUE(model.trail().empty());
    ASSERT_TRUE(model.open(entryOf("d1")));
    model.select(QStringLiteral("tile"));
    // Counts from here on, so that only the repeated open is measured and not the set-up.
    notifications = 0;
    EXPECT_FALSE(model.open(entryOf("d1")));
    EXPECT_EQ(model.trail(),
              (std::vector<LiveTreemapModel::Crumb>{{QStringLiteral("d1"), QStringLiteral("name of d1")}}));
    EXPECT_EQ(model.selectedKey(), QStringLiteral("tile"));
    EXPECT_EQ(notifications, 0);
}

TEST_F(LiveTreemapModelTest, OpeningANewDirectoryAppendsACrumbAndClearsTheSelection) {
    openCrumbs(1);
    model.select(QStringLiteral("tile"));
    notifications = 0;
    EXPECT_TRUE(model.open(entryOf("d2")));
    EXPECT_EQ(model.currentDirectoryId(), QStringLiteral("d2"));
    EXPECT_EQ(model.selectedKey(), std::nullopt);
    // The new crumb and the cleared selection are announced together, by one signal.
    EXPECT_EQ(notifications, 1);
    // Only the last crumb counts: a directory earlier in the trail is opened
    // again.
    EXPECT_TRUE(model.open(entryOf("d1")));
    EXPECT_EQ(model.trail().size(), 3u);
}

TEST_F(LiveTreemapModelTest, UpAndGoToAnswerFalseOutsideTheTrail) {
    EXPECT_FALSE(model.up());
    openCrumbs(3);
    model.select(QStringLiteral("tile"));
    // A position is the number of crumbs to keep. With three crumbs 0 to 2 are accepted; 3 would
    // change nothing and is refused like -1 and 4, with the selection left alone.
    for (const std::int64_t position : {std::int64_t{-1}, std::int64_t{3}, std::int64_t{4}}) {
        SCOPED_TRACE(position);
        EXPECT_FALSE(model.goTo(position));
        EXPECT_EQ(model.trail().size(), 3u);
        EXPECT_EQ(model.selectedKey(), QStringLiteral("tile"));
    }
    // Keeps the first two crumbs, so d2 becomes the current directory.
    EXPECT_TRUE(model.goTo(2));
    EXPECT_EQ(model.currentDirectoryId(), QStringLiteral("d2"));
    EXPECT_EQ(model.selectedKey(), std::nullopt);
    model.select(QStringLiteral("tile"));
    EXPECT_TRUE(model.up());
    EXPECT_EQ(model.currentDirectoryId(), QStringLiteral("d1"));
    EXPECT_EQ(model.selectedKey(), std::nullopt);
    // d1 is already the last crumb, so opening it again adds nothing and only d2 is appended.
    // goTo(0) then keeps no crumb, which leads back to the top.
    openCrumbs(2);
    EXPECT_TRUE(model.goTo(0));
    EXPECT_TRUE(model.trail().empty());
    EXPECT_EQ(model.currentDirectoryId(), std::nullopt);
}

TEST_F(LiveTreemapModelTest, SelectingTheSelectedKeyAgainIsSilent) {
    model.select(QStringLiteral("tile"));
    notifications = 0;
    model.select(QStringLiteral("tile"));
    EXPECT_EQ(notifications, 0);
    // Clearing a selected key is a change and does signal.
    model.select(std::nullopt);
    EXPECT_EQ(notifications, 1);
}

TEST_F(LiveTreemapModelTest, ResetCancelsTheLoadAndEmptiesEverything) {
    openCrumbs(2);
    model.select(QStringLiteral("tile"));
    query->answers = {treemapOf("d2", "/data/d2")};
    load(model.currentDirectoryId());
    model.reset();
    // The call was still held when the reset came, so it is dropped before it runs and the query
    // is never asked. An answer already on its way back is the other case, tested above.
    calls.answerAll();
    EXPECT_TRUE(query->requests.empty());
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Idle{}));
    EXPECT_TRUE(model.trail().empty());
    EXPECT_EQ(model.selectedKey(), std::nullopt);
}

TEST_F(LiveTreemapModelTest, TheFolderPathIsShownOnlyForTheReadyLastCrumbWithAnAbsolutePath) {
    struct Case {
        const char* name;
        int crumbs;
        Phases::Phase phase;
        std::optional<QString> expected;
    };
    // Each of the first five rows misses one condition: a crumb, a finished load, the directory of
    // the last crumb, an absolute path, a load that succeeded. Only the last row meets them all
    // and gives a path.
    const std::vector<Case> cases{
        {"the top", 0, Phases::Ready{session, std::nullopt, treemapOf("top", "/")}, std::nullopt},
        {"loading", 2, Phases::Loading{session, QStringLiteral("d2")}, std::nullopt},
        {"another directory's result", 2,
         Phases::Ready{session, QStringLiteral("d1"), treemapOf("d1", "/data/d1")}, std::nullopt},
        {"a path not starting with a slash", 2,
         Phases::Ready{session, QStringLiteral("d2"), treemapOf("d2", "data/d2")}, std::nullopt},
        {"failed", 2, Phases::Failed{session, Failure::unavailable}, std::nullopt},
        {"the ready last crumb", 2, Phases::Ready{session, QStringLiteral("d2"), treemapOf("d2", "/data/d2")},
         QStringLiteral("/data/d2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: crumbs are appended, so the trail of the case before has to go first,
        // and as reset also makes the phase idle, the phase is set last.
        model.reset();
        openCrumbs(c.crumbs);
        model.setPhase(c.phase);
        EXPECT_EQ(model.currentFolderFinderPath(), c.expected);
    }
}

}  // namespace live_treemap_model_test
}  // namespace mvcore
