/*
 * Exercises LiveScanState by handing it values of a scan session and comparing what it shows
 * before and after. Small builders make a progress, snapshot, terminal, refinement or breakdown
 * for a named session, and a struct of eight optionals captures the state's fields in one
 * comparable value. A session runs from begin() through receive() calls to a terminal, after which
 * late progress and snapshots are dropped and follow-up results are taken. The fixture shares a
 * movable clock with its state and counts signals, so tests can check completion times and that
 * equal writes stay silent. Table-driven tests build a fresh state or begin a session again for
 * each row, so no row depends on the one before.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MVCore/foundation/ListNavigation.h"
#include "MVCore/store/LiveScanState.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using namespace std::chrono_literals;
using mvengine::ScanProgress;
using mvengine::ScanSnapshot;
using mvengine::ScanTerminal;

// The current session in these tests. Its counterpart below differs so that a value can be
// addressed to a session the state is not showing.
const QString session = QStringLiteral("s");
const QString otherSession = QStringLiteral("other");

// The default counters (10, 5, 4096, 0) are the same as those of progressOf. Merging a default
// snapshot into a default progress therefore changes nothing, which EqualWritesNotifyNoOne relies
// on. Change both sets of defaults together.
ScanSnapshot snapshotOf(const QString& sessionID, std::vector<std::string> itemIDs = {},
                        std::uint64_t examined = 10, std::uint64_t files = 5,
                        std::optional<std::uint64_t> bytes = 4096, std::uint64_t skipped = 0) {
    ScanSnapshot snapshot;
    snapshot.sessionId = sessionID.toStdString();
    // The vector is taken by value, so the loop may move each string out of it without touching
    // the caller's data.
    for (std::string& id : itemIDs) {
        // Each item holds 1 byte, while the snapshot's total comes from the separate bytes
        // argument. The two are not meant to add up.
        snapshot.items.push_back(
            {.id = std::move(id), .rootId = "r", .displayPath = "/x", .allocatedBytes = 1});
    }
    snapshot.examinedItems = examined;
    snapshot.fileCount = files;
    snapshot.allocatedBytes = bytes;
    snapshot.skippedCount = skipped;
    return snapshot;
}

// Elapsed time and the top-level folder are what a progress has and a snapshot lacks. Passing 0
// and std::nullopt for them describes a progress made from a snapshot alone.
ScanProgress progressOf(const QString& sessionID, std::uint64_t examined = 10, std::uint64_t files = 5,
                        std::optional<std::uint64_t> bytes = 4096, std::uint64_t skipped = 0,
                        std::uint64_t elapsedMs = 1500,
                        std::optional<std::string> top = std::string("Documents")) {
    return {.sessionId = sessionID.toStdString(),
            .examinedItems = examined,
            .filesCounted = files,
            .allocatedBytes = bytes,
            .skippedCount = skipped,
            .elapsedMs = elapsedMs,
            .currentTopLevel = std::move(top)};
}

// The terminal is built from the snapshot alone, so the session it belongs to is the one named in
// snapshot.sessionId.
ScanTerminal completedWith(ScanSnapshot snapshot) {
    return mvengine::ScanTerminalCompleted{.snapshot = std::move(snapshot)};
}

ScanTerminal cancelledOf(const QString& sessionID) {
    return mvengine::ScanTerminalCancelled{.sessionId = sessionID.toStdString()};
}

// The kind is a parameter so that two failures of one session can be told apart, as deliver()
// needs when the state has already failed.
ScanTerminal failedOf(const QString& sessionID, mvengine::IssueKind kind = mvengine::IssueKind::Io) {
    return mvengine::ScanTerminalFailed{.sessionId = sessionID.toStdString(), .kind = kind};
}

mvengine::ReclaimRefinement refinementOf(const QString& sessionID) {
    return {.sessionId = sessionID.toStdString(),
            .reclaimableBytes = 512,
            .sharedBytes = 0,
            .confidence = mvengine::ReclaimConfidence::LowerBound,
            .examinedItems = 3,
            .unresolvedItems = 0};
}

UsageBreakdown breakdownOf(const QString& sessionID) {
    return {.sessionID = sessionID, .parts = {{.name = QStringLiteral("Home folder"), .bytes = 4096}}};
}

// Every observed field at once, to show that a dropped value left all of
// them as they were.
struct Fields {
    std::optional<LiveScanSelection> selection;
    std::optional<QString> sessionID;
    std::optional<ScanSnapshot> snapshot;
    std::optional<ScanProgress> progress;
    std::optional<ScanTerminal> terminal;
    std::optional<mvengine::ReclaimRefinement> refinement;
    std::optional<UsageBreakdown> breakdown;
    // Whole seconds since the epoch, read from the state's clock when a completed terminal is
    // accepted. It stays empty after a cancelled or failed end.
    std::optional<std::uint64_t> completedAtSecs;

    // Compares member by member, so a field added here is compared without further work, but
    // fieldsOf() must be extended to fill it.
    bool operator==(const Fields&) const = default;
};

// The initialisers are positional and must keep the order of the members of Fields. The result is
// a copy, so it still holds the old values after the state has moved on.
Fields fieldsOf(const LiveScanState& state) {
    return {state.selection(), state.sessionID(),  state.snapshot(),  state.progress(),
            state.terminal(),  state.refinement(), state.breakdown(), state.completedAtSecs()};
}

// A state over a clock the test sets, counting every signal it emits.
class LiveScanStateTest : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so the counters start at zero and the
    // state exists when the slots are connected.
    LiveScanStateTest() {
        // One signal for each member of Fields. A signal left out of this list would let a
        // needless notification pass unnoticed in notifications().
        const std::vector<void (LiveScanState::*)()> fieldSignals = {
            &LiveScanState::selectionChanged, &LiveScanState::sessionIDChanged,
            &LiveScanState::snapshotChanged,  &LiveScanState::progressChanged,
            &LiveScanState::terminalChanged,  &LiveScanState::refinementChanged,
            &LiveScanState::breakdownChanged, &LiveScanState::completedAtSecsChanged,
        };
        for (auto fieldSignal : fieldSignals)
            QObject::connect(&state, fieldSignal, [this] { ++fieldNotifications; });
        QObject::connect(&state, &LiveScanState::changed, [this] { ++changes; });
        // A second slot on progressChanged, so one progress change raises both fieldNotifications
        // and progressNotifications.
        QObject::connect(&state, &LiveScanState::progressChanged, [this] { ++progressNotifications; });
    }

    // Leaves out progressNotifications, since those emissions are already part of
    // fieldNotifications. One operation that changes a single field therefore adds 2: the field's
    // signal and changed().
    int notifications() const { return fieldNotifications + changes; }

    // Must be declared before state, whose initialiser copies this pointer into the clock. Both
    // then share one Date, so assigning through *now moves the time the state reads.
    std::shared_ptr<Date> now = std::make_shared<Date>(Date(1'700'000'000s));
    LiveScanState state{mvengine::Capabilities{.scan = true, .trash = true, .permanentDelete = false},
                        [now = now] { return *now; }};
    int fieldNotifications = 0;
    int changes = 0;
    int progressNotifications = 0;
};

TEST_F(LiveScanStateTest, StartsIdleWithItsCapabilities) {
    // A default Fields has eight empty optionals, so this checks that an idle state shows nothing,
    // not even a session.
    EXPECT_EQ(fieldsOf(state), Fields{});
    EXPECT_EQ(state.capabilities(),
              (mvengine::Capabilities{.scan = true, .trash = true, .permanentDelete = false}));
    EXPECT_EQ(state.counters(), std::nullopt);
}

// The stages a session passes through, each arranged with a snapshot of the
// session that lists item "i1" (but for idle, which has no session).
enum class Stage { idle, running, cancelled, failed, completed };

// Brings a new state to the given stage through its public calls alone, so the tests start from
// situations a real sequence can produce.
void arrange(LiveScanState& state, Stage stage) {
    if (stage == Stage::idle) return;
    state.begin(session);
    // Given before the end because a refinement is only taken when the session has a snapshot.
    // Without it the cancelled and failed rows of the stage table could not accept one.
    state.receive(snapshotOf(session, {"i1"}));
    switch (stage) {
        case Stage::cancelled: state.receive(cancelledOf(session)); break;
        case Stage::failed: state.receive(failedOf(session)); break;
        // The final snapshot counts 20 and 9 where the earlier one had 10 and 5, but still lists
        // "i1", so a selection of that item is possible at this stage too.
        case Stage::completed: state.receive(completedWith(snapshotOf(session, {"i1"}, 20, 9))); break;
        // Only the running stage gets here, since idle has returned above. It needs no further
        // step.
        default: break;
    }
}

enum class Input { progress, snapshot, terminal, refinement, breakdown, selection };

// Hands the state a value of `sessionID` and answers whether it now shows it.
bool deliver(LiveScanState& state, Input input, const QString& sessionID) {
    // The values differ from what arrange() leaves behind. If they were equal, a dropped value
    // would look accepted, because acceptance is judged by comparing the shown value with the
    // delivered one.
    switch (input) {
        case Input::progress: {
            // 999 and 500 are above any counter arrange() sets, so this progress cannot be
            // mistaken for one already there.
            const ScanProgress progress = progressOf(sessionID, 999, 500);
            state.receive(progress);
            return state.progress() == progress;
        }
        case Input::snapshot: {
            const ScanSnapshot snapshot = snapshotOf(sessionID, {"i1", "i2"}, 500, 250);
            state.receive(snapshot);
            return state.snapshot() == snapshot;
        }
        case Input::terminal: {
            // arrange() fails a session with the kind Io. Using Unavailable here makes a second
            // failure distinguishable, so the row for a failed session can show that the first one
            // stands.
            const ScanTerminal terminal = failedOf(sessionID, mvengine::IssueKind::Unavailable);
            state.receive(terminal);
            return state.terminal() == terminal;
        }
        case Input::refinement: {
            const mvengine::ReclaimRefinement refinement = refinementOf(sessionID);
            state.receive(refinement);
            return state.refinement() == refinement;
        }
        case Input::breakdown: {
            const UsageBreakdown breakdown = breakdownOf(sessionID);
            state.receive(breakdown);
            return state.breakdown() == breakdown;
        }
        case Input::selection:
            // "i1" is listed in each arranged snapshot, so a refusal comes from the stage or the
            // session and not from an unknown item.
            state.select(QStringLiteral("i1"), sessionID);
            return state.selection() == LiveScanSelection{sessionID, QStringLiteral("i1")};
    }
    // Each enumerator returns inside the switch. This line only gives the function a result on the
    // path after it.
    return false;
}

TEST(LiveScanStateStageTest, EachKindOfValueIsAcceptedOnlyAtItsStageOfTheCurrentSession) {
    struct Case {
        Stage stage;
        Input input;
        bool accepted;
    };
    // Five stages by six inputs, 30 rows. A running session takes progress, snapshots and a
    // terminal, any end opens the way for a refinement, only a completed one for a breakdown, and
    // a selection is possible at every stage but idle.
    const std::vector<Case> cases = {
        {Stage::idle, Input::progress, false},       {Stage::idle, Input::snapshot, false},
        {Stage::idle, Input::terminal, false},       {Stage::idle, Input::refinement, false},
        {Stage::idle, Input::breakdown, false},      {Stage::idle, Input::selection, false},
        {Stage::running, Input::progress, true},     {Stage::running, Input::snapshot, true},
        {Stage::running, Input::terminal, true},     {Stage::running, Input::refinement, false},
        {Stage::running, Input::breakdown, false},   {Stage::running, Input::selection, true},
        {Stage::cancelled, Input::progress, false},  {Stage::cancelled, Input::snapshot, false},
        {Stage::cancelled, Input::terminal, false},  {Stage::cancelled, Input::refinement, true},
        {Stage::cancelled, Input::breakdown, false}, {Stage::cancelled, Input::selection, true},
        {Stage::failed, Input::progress, false},     {Stage::failed, Input::snapshot, false},
        {Stage::failed, Input::terminal, false},     {Stage::failed, Input::refinement, true},
        {Stage::failed, Input::breakdown, false},    {Stage::failed, Input::selection, true},
        {Stage::completed, Input::progress, false},  {Stage::completed, Input::snapshot, false},
        {Stage::completed, Input::terminal, false},  {Stage::completed, Input::refinement, true},
        {Stage::completed, Input::breakdown, true},  {Stage::completed, Input::selection, true},
    };
    for (const Case& c : cases) {
        // The enums are printed as numbers in declaration order from 0, so "stage 2, input 4" is a
        // breakdown handed to a cancelled session.
        const std::string label = "stage " + std::to_string(static_cast<int>(c.stage)) + ", input " +
                                  std::to_string(static_cast<int>(c.input));
        {
            // A new state for each half of each row, so nothing accepted in one check can
            // influence the next.
            LiveScanState state({}, [] { return Date(1'700'000'000s); });
            arrange(state, c.stage);
            const Fields before = fieldsOf(state);
            int notified = 0;
            // Connected after arrange(), so only signals caused by the delivered value are
            // counted.
            QObject::connect(&state, &LiveScanState::changed, [&notified] { ++notified; });
            EXPECT_EQ(deliver(state, c.input, session), c.accepted) << label;
            if (!c.accepted) {
                EXPECT_EQ(fieldsOf(state), before) << label << ": a dropped value changes nothing";
                EXPECT_EQ(notified, 0) << label;
            }
        }
        {
            // The same value for another session is dropped at every stage.
            LiveScanState state({}, [] { return Date(1'700'000'000s); });
            arrange(state, c.stage);
            const Fields before = fieldsOf(state);
            int notified = 0;
            QObject::connect(&state, &LiveScanState::changed, [&notified] { ++notified; });
            // The table's accepted column plays no part here: a foreign session is refused even
            // where the same kind of value was taken a moment ago.
            EXPECT_FALSE(deliver(state, c.input, otherSession)) << label << ", other session";
            EXPECT_EQ(fieldsOf(state), before) << label << ", other session";
            EXPECT_EQ(notified, 0) << label << ", other session";
        }
    }
}

TEST_F(LiveScanStateTest, ValuesOfAReplacedSessionChangeNothing) {
    // The other session is begun and given a progress first, so the late values below come from a
    // session the state once knew, not from one it never saw.
    state.begin(otherSession);
    state.receive(progressOf(otherSession));
    state.begin(session);
    EXPECT_EQ(state.progress(), std::nullopt) << "beginning clears the previous session's values";
    // At this point only the session identifier is set. Anything the late values left behind would
    // show as a difference from this copy.
    const Fields fresh = fieldsOf(state);

    state.receive(progressOf(otherSession, 50));
    state.receive(snapshotOf(otherSession, {"i1"}));
    // A foreign completion is the most far-reaching of these values: if taken it would set the
    // terminal, the snapshot and the completion time at once.
    state.receive(completedWith(snapshotOf(otherSession)));
    state.receive(cancelledOf(otherSession));
    EXPECT_EQ(fieldsOf(state), fresh);
    EXPECT_EQ(state.sessionID(), session);
}

TEST_F(LiveScanStateTest, ALaggingSnapshotNeverLowersTheCounters) {
    state.begin(session);
    // The starting point for the two snapshots below, one lower and one higher in all four
    // counters.
    state.receive(progressOf(session, 100, 50, 10'000, 3, 1500, "Documents"));

    // Behind the progress: the progress's counters stand.
    state.receive(snapshotOf(session, {}, 80, 40, 9'000, 2));
    // Each counter is the larger of the two sources: max(100, 80) = 100 examined, max(50, 40) = 50
    // files, and likewise for bytes and skipped.
    EXPECT_EQ(state.counters(), (LiveScanState::Counters{.examined = 100,
                                                         .files = 50,
                                                         .allocatedBytes = 10'000,
                                                         .skipped = 3,
                                                         .elapsed = 1500ms,
                                                         .currentLocation = QStringLiteral("Documents")}));

    // Ahead of it: raised, with the elapsed time and folder of the progress.
    state.receive(snapshotOf(session, {}, 120, 60, 20'000, 5));
    EXPECT_EQ(state.counters(), (LiveScanState::Counters{.examined = 120,
                                                         .files = 60,
                                                         .allocatedBytes = 20'000,
                                                         .skipped = 5,
                                                         .elapsed = 1500ms,
                                                         .currentLocation = QStringLiteral("Documents")}));

    // A progress replaces the previous one whole.
    state.receive(progressOf(session, 130, 61, 21'000, 5, 2000, std::nullopt));
    // The empty folder replaces "Documents" as well. Merging applies only to snapshots, so a
    // progress without a folder is not filled in from the one before.
    EXPECT_EQ(state.progress(), progressOf(session, 130, 61, 21'000, 5, 2000, std::nullopt));
}

TEST_F(LiveScanStateTest, MergedAllocatedBytesAreTheLargerOfThosePresent) {
    struct Case {
        std::optional<std::uint64_t> progress;
        std::optional<std::uint64_t> snapshot;
        std::optional<std::uint64_t> merged;
    };
    // An absent size is not treated as zero: with neither side present the result stays empty, and
    // with one present it is that one. With 900 and 700 the larger stands whichever side it came
    // from.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, std::nullopt},
        {700, std::nullopt, 700},
        {std::nullopt, 900, 900},
        {700, 900, 900},
        {900, 700, 900},
    };
    for (const Case& c : cases) {
        // Beginning the same session again clears the previous row's progress and snapshot.
        state.begin(session);
        // The other counters are 1 on both sides, so the size is the only thing the merge can
        // change.
        state.receive(progressOf(session, 1, 1, c.progress));
        state.receive(snapshotOf(session, {}, 1, 1, c.snapshot));
        ASSERT_TRUE(state.progress().has_value());
        EXPECT_EQ(state.progress()->allocatedBytes, c.merged);
    }
}

TEST_F(LiveScanStateTest, ASnapshotAloneGivesCountersWithoutElapsedTimeOrFolder) {
    state.begin(session);
    EXPECT_EQ(state.counters(), std::nullopt) << "no progress of the session yet";
    state.receive(snapshotOf(session, {}, 12, 7, 8192, 1));
    // The snapshot's counters become a progress with 0 ms elapsed and no folder, so readers of
    // progress() need not look at the snapshot as well.
    EXPECT_EQ(state.progress(), progressOf(session, 12, 7, 8192, 1, 0, std::nullopt));
    EXPECT_EQ(state.counters(),
              (LiveScanState::Counters{.examined = 12, .files = 7, .allocatedBytes = 8192, .skipped = 1}));
}

TEST_F(LiveScanStateTest, TheFirstTerminalStateStands) {
    state.begin(session);
    state.receive(snapshotOf(session, {"i1"}));
    // The first end of this session. The failure, completion and cancel() that follow each try to
    // replace it and are dropped.
    state.receive(cancelledOf(session));
    state.receive(failedOf(session));
    state.receive(completedWith(snapshotOf(session, {"i1"}, 99)));
    state.cancel();
    EXPECT_EQ(state.terminal(), cancelledOf(session));
    EXPECT_EQ(state.snapshot(), snapshotOf(session, {"i1"})) << "a later completion's snapshot is not taken";
    // The completion was refused as a whole, so its time was not recorded either.
    EXPECT_EQ(state.completedAtSecs(), std::nullopt);

    // Beginning again removes the old terminal, which allows the opposite order to be checked: a
    // completion is not turned into a cancelled end by cancel().
    state.begin(session);
    state.receive(completedWith(snapshotOf(session)));
    state.cancel();
    EXPECT_EQ(state.terminal(), completedWith(snapshotOf(session)));
}

TEST_F(LiveScanStateTest, CancelEndsTheCurrentSessionOnly) {
    state.cancel();
    EXPECT_EQ(fieldsOf(state), Fields{}) << "no session, nothing to cancel";
    state.begin(session);
    state.receive(progressOf(session));
    state.cancel();
    // cancel() makes the terminal itself, naming the current session, so the result equals one
    // received from outside.
    EXPECT_EQ(state.terminal(), cancelledOf(session));
    EXPECT_TRUE(state.counters().has_value()) << "counters stay readable after the end";
    state.receive(progressOf(session, 999));
    EXPECT_EQ(state.progress(), progressOf(session)) << "no progress after the end";
}

TEST_F(LiveScanStateTest, TheCompletedStateTakesItsFinalSnapshotWithoutMergingTheProgress) {
    state.begin(session);
    state.receive(progressOf(session, 100, 50));
    // Lower than the progress on purpose, 90 against 100 and 45 against 50. Merging in either
    // direction would change one of the two values compared below.
    const ScanSnapshot final = snapshotOf(session, {"i1"}, 90, 45, 4096);
    state.receive(completedWith(final));
    EXPECT_EQ(state.snapshot(), final);
    EXPECT_EQ(state.progress(), progressOf(session, 100, 50)) << "the progress stays as it was";
    // The fixture's clock has not been moved, so this is exactly its starting value.
    EXPECT_EQ(state.completedAtSecs(), 1'700'000'000u);

    state.receive(snapshotOf(session, {"i1", "i2"}, 200, 100));
    EXPECT_EQ(state.snapshot(), final) << "a snapshot after the end is ignored";
}

TEST_F(LiveScanStateTest, RefinementOnlyAfterTheEndAndWithASnapshotOfTheSession) {
    state.begin(session);
    state.receive(refinementOf(session));
    EXPECT_EQ(state.refinement(), std::nullopt) << "dropped while the scan runs";
    // A snapshot is needed besides the end. This session has both when its refinement arrives for
    // the second time.
    state.receive(snapshotOf(session));
    state.receive(cancelledOf(session));
    state.receive(refinementOf(session));
    EXPECT_EQ(state.refinement(), refinementOf(session)) << "accepted after a cancelled end";

    // Ended before any snapshot arrived: nothing to refine.
    state.begin(session);
    state.receive(failedOf(session));
    state.receive(refinementOf(session));
    EXPECT_EQ(state.refinement(), std::nullopt);

    // A later refinement replaces an earlier one.
    state.begin(session);
    // No separate snapshot is sent, because the completed terminal brings its own and that one is
    // enough for a refinement.
    state.receive(completedWith(snapshotOf(session)));
    state.receive(refinementOf(session));
    mvengine::ReclaimRefinement second = refinementOf(session);
    second.reclaimableBytes = 1024;
    state.receive(second);
    EXPECT_EQ(state.refinement(), second);
}

TEST_F(LiveScanStateTest, BreakdownOnlyAfterACompletedEnd) {
    // Both ends are given a snapshot first, so the breakdown is refused for the kind of end alone
    // and not for want of results.
    for (const ScanTerminal& end : {cancelledOf(session), failedOf(session)}) {
        state.begin(session);
        state.receive(snapshotOf(session));
        state.receive(end);
        state.receive(breakdownOf(session));
        EXPECT_EQ(state.breakdown(), std::nullopt);
    }
    state.begin(session);
    state.receive(breakdownOf(session));
    // The breakdown dropped here is not kept for later. It has to be sent again once the scan has
    // completed.
    EXPECT_EQ(state.breakdown(), std::nullopt) << "dropped while the scan runs";
    state.receive(completedWith(snapshotOf(session)));
    state.receive(breakdownOf(session));
    EXPECT_EQ(state.breakdown(), breakdownOf(session));
}

TEST_F(LiveScanStateTest, TheSelectionFollowsTheSnapshotsItems) {
    state.begin(session);
    state.select(QStringLiteral("i1"), session);
    EXPECT_EQ(state.selection(), std::nullopt) << "no snapshot yet";

    state.receive(snapshotOf(session, {"i1", "i2"}));
    state.select(QStringLiteral("i1"), session);
    const LiveScanSelection first{session, QStringLiteral("i1")};
    EXPECT_EQ(state.selection(), first);

    state.select(QStringLiteral("unknown"), session);
    EXPECT_EQ(state.selection(), first) << "an item the snapshot does not list keeps the selection";
    state.select(QStringLiteral("i2"), otherSession);
    EXPECT_EQ(state.selection(), first) << "another session's selection is ignored";

    // "i1" stays at the same place but "i2" gives way to "i3" and the count rises to 20, so this
    // is a real change of snapshot and not an equal write.
    state.receive(snapshotOf(session, {"i1", "i3"}, 20));
    EXPECT_EQ(state.selection(), first) << "still listed: kept";
    state.receive(snapshotOf(session, {"i3"}, 30));
    EXPECT_EQ(state.selection(), std::nullopt) << "vanished from the new snapshot: dropped";

    state.select(QStringLiteral("i3"), session);
    state.select(std::nullopt, session);
    EXPECT_EQ(state.selection(), std::nullopt) << "no item clears it";

    // The completed state's final snapshot applies the same rule.
    state.select(QStringLiteral("i3"), session);
    // The selected "i3" is missing from the final snapshot, which lists only "i4", so completing
    // the scan clears the selection.
    state.receive(completedWith(snapshotOf(session, {"i4"}, 40)));
    EXPECT_EQ(state.selection(), std::nullopt);
    state.select(QStringLiteral("i4"), session);
    EXPECT_EQ(state.selection(), (LiveScanSelection{session, QStringLiteral("i4")}))
        << "selectable after the end";
}

TEST_F(LiveScanStateTest, ListNavigationSelectsThroughTheState) {
    state.begin(session);
    state.receive(snapshotOf(session, {"i1", "i2"}));
    // The navigation is given the session on screen as an optional. With none, "i2" is not
    // selected although the state's snapshot lists it.
    LiveRowNavigation::select<LiveScanState, QString>(QStringLiteral("i2"), std::nullopt, state);
    EXPECT_EQ(state.selection(), std::nullopt) << "no session on screen";
    LiveRowNavigation::select<LiveScanState, QString>(QStringLiteral("i2"), session, state);
    EXPECT_EQ(state.selection(), (LiveScanSelection{session, QStringLiteral("i2")}));
}

TEST_F(LiveScanStateTest, EqualWritesNotifyNoOne) {
    state.begin(session);
    const ScanSnapshot snapshot = snapshotOf(session, {"i1"});
    state.receive(snapshot);
    state.receive(progressOf(session));
    state.select(QStringLiteral("i1"), session);
    // Taken once the snapshot, progress and selection are in place, so only repeats of the same
    // values follow.
    const int before = notifications();
    const int progressBefore = progressNotifications;

    state.receive(progressOf(session));
    state.receive(snapshot);  // merged into the same progress
    state.receive(progressOf(session));
    state.select(QStringLiteral("i1"), session);
    EXPECT_EQ(notifications(), before);

    // Examined goes from 10 to 11 while the rest stays equal, the smallest change that makes the
    // progress differ.
    state.receive(progressOf(session, 11));
    EXPECT_EQ(progressNotifications, progressBefore + 1) << "a real change notifies its own readers";
    EXPECT_EQ(notifications(), before + 2) << "its field's signal and changed()";

    // Beginning the current session again clears it, and clearing what is
    // already clear is silent.
    state.reset();
    // Of the three calls that follow, the second reset() and the second begin() change nothing.
    // The first begin() sets the identifier, giving one field signal and one changed(), hence + 2.
    const int afterReset = notifications();
    state.reset();
    state.begin(session);
    state.begin(session);
    EXPECT_EQ(notifications(), afterReset + 2) << "only the session identifier changed, once";
}

// Signals are synchronous: a slot on any field's signal reads the whole
// state, so an operation stores every field before it announces one, and
// follows its fields' signals with a single `changed()`.
TEST(LiveScanStateObservationTest, AnOperationAnnouncesItsFieldsOnlyOnceAllAreStored) {
    // A session in which every field is set, so the next operation changes
    // as many as it can.
    const auto full = [](LiveScanState& state) {
        // The order matters: the item can only be selected once the completion has brought the
        // snapshot listing it, and the refinement and breakdown are only taken after that end.
        state.begin(session);
        state.receive(progressOf(session));
        state.receive(completedWith(snapshotOf(session, {"i1"})));
        state.select(QStringLiteral("i1"), session);
        state.receive(refinementOf(session));
        state.receive(breakdownOf(session));
    };
    // Sets four fields: session, progress, snapshot and selection. The snapshot's default counters
    // (10 and 5) lie below the progress (50 and 20), so merging leaves the progress alone.
    const auto running = [](LiveScanState& state) {
        state.begin(session);
        state.receive(progressOf(session, 50, 20));
        state.receive(snapshotOf(session, {"i1"}));
        state.select(QStringLiteral("i1"), session);
    };
    struct Case {
        const char* name;
        // Run before the slots are connected, so its own signals are not counted.
        std::function<void(LiveScanState&)> arrange;
        std::function<void(LiveScanState&)> operation;
        int fieldsChanged;
    };
    // The last number is how many fields change. Beginning the same session leaves the identifier,
    // so 7 instead of 8. The snapshot with 60 examined against 50 changes snapshot, selection and
    // progress. The completed end changes snapshot, selection, terminal and completion time, but
    // not the progress.
    const std::vector<Case> cases = {
        {"begin another session", full, [](LiveScanState& state) { state.begin(otherSession); }, 8},
        {"begin the same session", full, [](LiveScanState& state) { state.begin(session); }, 7},
        {"reset", full, [](LiveScanState& state) { state.reset(); }, 8},
        // The snapshot drops the selection of an item it no longer lists and
        // is merged with the progress, which is ahead of it.
        {"a snapshot", running,
         [](LiveScanState& state) { state.receive(snapshotOf(session, {"i2"}, 60, 25)); }, 3},
        {"the completed end", running,
         [](LiveScanState& state) { state.receive(completedWith(snapshotOf(session, {"i2"}, 70, 30))); }, 4},
        {"cancel", running, [](LiveScanState& state) { state.cancel(); }, 1},
    };
    for (const Case& c : cases) {
        LiveScanState state({}, [] { return Date(1'700'000'000s); });
        c.arrange(state);
        int changes = 0;
        int fieldSignals = 0;
        std::vector<Fields> seen;
        const std::vector<void (LiveScanState::*)()> observed = {
            &LiveScanState::selectionChanged, &LiveScanState::sessionIDChanged,
            &LiveScanState::snapshotChanged,  &LiveScanState::progressChanged,
            &LiveScanState::terminalChanged,  &LiveScanState::refinementChanged,
            &LiveScanState::breakdownChanged, &LiveScanState::completedAtSecsChanged,
        };
        for (auto fieldSignal : observed) {
            // The slots run inside the operation on the same thread, so fieldsOf() here reads the
            // state in the middle of the emission.
            QObject::connect(&state, fieldSignal, [&] {
                ++fieldSignals;
                EXPECT_EQ(changes, 0) << c.name << ": changed() comes after every field's signal";
                seen.push_back(fieldsOf(state));
            });
        }
        QObject::connect(&state, &LiveScanState::changed, [&] {
            ++changes;
            seen.push_back(fieldsOf(state));
        });

        c.operation(state);

        EXPECT_EQ(changes, 1) << c.name;
        EXPECT_EQ(fieldSignals, c.fieldsChanged) << c.name;
        const Fields after = fieldsOf(state);
        // Each reading, from a field's signal or from changed(), must equal the final state.
        // Storing and announcing fields one at a time would make the earlier readings differ.
        for (const Fields& fields : seen)
            EXPECT_EQ(fields, after) << c.name << ": a slot saw a half-applied state";
    }
}

TEST_F(LiveScanStateTest, OnTheNewSessionsSignalEveryOtherFieldIsAlreadyCleared) {
    state.begin(session);
    state.receive(progressOf(session));
    state.receive(completedWith(snapshotOf(session, {"i1"})));
    state.select(QStringLiteral("i1"), session);
    std::optional<Fields> seen;
    // Empty until the signal arrives, so the comparison below also fails if the identifier's
    // signal is never emitted.
    QObject::connect(&state, &LiveScanState::sessionIDChanged, [&] { seen = fieldsOf(state); });
    const int changesBefore = changes;

    state.begin(otherSession);

    Fields begun;
    begun.sessionID = otherSession;
    EXPECT_EQ(seen, begun) << "the old session's snapshot, progress and end are gone";
    EXPECT_EQ(changes, changesBefore + 1);
}

TEST_F(LiveScanStateTest, ResetAndBeginClearEverything) {
    state.begin(session);
    state.receive(progressOf(session));
    state.receive(completedWith(snapshotOf(session, {"i1"})));
    state.select(QStringLiteral("i1"), session);
    state.receive(refinementOf(session));
    state.receive(breakdownOf(session));
    // The breakdown is the last value in the chain and needs a completed end. If it is present,
    // the setup reached a full session and the clearing below has something to clear.
    ASSERT_TRUE(state.breakdown().has_value());

    state.begin(session);
    Fields begun;
    begun.sessionID = session;
    EXPECT_EQ(fieldsOf(state), begun) << "beginning the current session clears it just the same";

    state.receive(completedWith(snapshotOf(session)));
    state.reset();
    EXPECT_EQ(fieldsOf(state), Fields{});
}

TEST_F(LiveScanStateTest, CompletionTimeAndStalenessFollowTheClock) {
    using mvengine::ScanStaleness;
    // The argument is the number of days from which results count as stale.
    EXPECT_EQ(state.staleness(7), ScanStaleness(mvengine::ScanStalenessNoScan{})) << "no completed scan";

    state.begin(session);
    state.receive(completedWith(snapshotOf(session)));
    ASSERT_EQ(state.completedAtSecs(), 1'700'000'000u);

    *now += 3 * 24h + 5s;
    // Three days and five seconds count as 3 whole days, which is below the threshold of 7.
    EXPECT_EQ(state.staleness(7), ScanStaleness(mvengine::ScanStalenessFresh{3}));
    // An age equal to the threshold is already stale: 3 days against a limit of 3.
    EXPECT_EQ(state.staleness(3), ScanStaleness(mvengine::ScanStalenessStale{3}));
    EXPECT_EQ(state.staleness(7, Date(1'700'000'000s) + 8 * 24h),
              ScanStaleness(mvengine::ScanStalenessStale{8}))
        << "a given date takes the clock's place";
    // A date before the completion gives its own answer, without a number of days.
    EXPECT_EQ(state.staleness(7, Date(1'600'000'000s)), ScanStaleness(mvengine::ScanStalenessClockBehind{}));

    // A clock before 1970 completes at 0.
    *now = Date(-5s);
    state.begin(session);
    state.receive(completedWith(snapshotOf(session)));
    // Five seconds before the epoch would be a negative number, which the unsigned field cannot
    // hold, so it is raised to 0.
    EXPECT_EQ(state.completedAtSecs(), 0u);
}

TEST(LiveScanStateSecsTest, WholeSecondsSinceTheEpochRoundedDown) {
    EXPECT_EQ(LiveScanState::secs(Date(0s)), 0u);
    EXPECT_EQ(LiveScanState::secs(Date(1'900ms)), 1u);
    // Rounding down alone would give -1 for half a second before the epoch. Values below zero
    // become 0 instead.
    EXPECT_EQ(LiveScanState::secs(Date(-500ms)), 0u);
    EXPECT_EQ(LiveScanState::secs(Date(-3s)), 0u);
    EXPECT_EQ(LiveScanState::secs(Date(1'700'000'000s) + 999ms), 1'700'000'000u);
}

TEST(LiveScanSelectionTest, EqualSelectionsHashAlike) {
    const LiveScanSelection a{QStringLiteral("s"), QStringLiteral("i")};
    const LiveScanSelection b{QStringLiteral("s"), QStringLiteral("i")};
    EXPECT_EQ(a, b);
    // Equal keys must hash alike for unordered containers to find them. The unequal pair below is
    // compared only with ==, since different values are allowed to share a hash.
    EXPECT_EQ(std::hash<LiveScanSelection>{}(a), std::hash<LiveScanSelection>{}(b));
    EXPECT_NE(a, (LiveScanSelection{QStringLiteral("i"), QStringLiteral("s")}));
}

}  // namespace
}  // namespace mvcore
