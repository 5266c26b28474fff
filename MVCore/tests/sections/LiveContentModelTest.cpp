/*
 * Tests how an engine's content breakdown becomes a bar, and how the model that asks for it moves
 * between idle, finding, ready and unavailable. The first group feeds hand-built breakdowns to
 * ContentBar::make and checks which are refused and how the parts come out. The second drives
 * LiveContentModel with a mock finder. A call to find shows the finding phase at once; its outcome
 * lands when the test turns the event loop, and a retry also needs the manual clock advanced. That
 * lets a test step in between the engine's answer and its delivery.
 */
#include <gtest/gtest.h>

#include <QObject>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AsyncTestSupport.h"
#include "MVCore/sections/LiveContentModel.h"
#include "QtPrinting.h"
#include "preferences/PreferencesTestSupport.h"

namespace mvcore::content_model_test {
namespace {

using mvengine::Accounting;
using mvengine::CategoryBytes;
using mvengine::ContentBreakdown;
using mvengine::ContentCategory;
using mvengine::Coverage;
using mvengine::EngineError;
using mvengine::EngineResult;
using mvengine::VolumeBreakdown;
using testing::FinishingEngineCalls;
using testing::HeldEngineCalls;
using testing::settle;
using Phases = LiveContentModel::Phases;
using Part = ContentBar::Part;

// Adding 1 to this wraps to 0, as unsigned arithmetic does. The overflow cases use that to build
// totals that look equal after wrapping.
constexpr std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max();

// The four parameters share one type, so swapped arguments still compile. Mind the order: free
// space comes before the space not scanned.
VolumeBreakdown volumeOf(std::uint64_t capacity, std::uint64_t available, std::uint64_t notScanned,
                         std::uint64_t overshoot) {
    return VolumeBreakdown{.capacityBytes = capacity,
                           .availableBytes = available,
                           .notScannedBytes = notScanned,
                           .overshootBytes = overshoot};
}

// A breakdown whose numbers add up: 145 scanned bytes (50 of them
// unclassified), 100 not scanned and 800 free on a volume of 1000, with an
// overshoot of 45.
ContentBreakdown sound(const std::string& session = "s1") {
    // Two sums have to agree for a bar: 40 + 30 + 10 + 10 + 5 + 50 = 145, the scanned total, and
    // 145 + 100 + 800 = 1045 = 1000 + 45, where capacity plus overshoot balances scanned, not
    // scanned and free.
    return ContentBreakdown{.sessionId = session,
                            .categories = {{ContentCategory::System, 40},
                                           {ContentCategory::Apps, 30},
                                           {ContentCategory::Caches, 0},
                                           {ContentCategory::Developer, 10},
                                           {ContentCategory::Documents, 10},
                                           {ContentCategory::Media, 0},
                                           {ContentCategory::Downloads, 0},
                                           {ContentCategory::Trash, 0},
                                           {ContentCategory::AppData, 5},
                                           {ContentCategory::Unclassified, 50}},
                            .scannedBytes = 145,
                            .volume = volumeOf(1000, 800, 100, 45),
                            .accounting = Accounting::Exact,
                            .coverage = Coverage::Complete};
}

// One category holding `bytes` and a volume as given: the arithmetic
// edges, where a sum that wraps would otherwise add up.
ContentBreakdown edge(std::vector<CategoryBytes> categories, std::uint64_t scanned, VolumeBreakdown volume) {
    // Session, accounting and coverage keep their sound values, so a refusal can only come from
    // the numbers passed in.
    ContentBreakdown breakdown = sound();
    breakdown.categories = std::move(categories);
    breakdown.scannedBytes = scanned;
    breakdown.volume = volume;
    return breakdown;
}

// The refused cases each target one condition and leave the others satisfied, so a lost check
// shows up under its own case name.
TEST(ContentBarTest, MakesABarOnlyFromNumbersThatAreCompleteAndAddUp) {
    struct Case {
        const char* name;
        std::function<ContentBreakdown()> breakdown;
        bool makesBar;
    };
    const std::vector<Case> cases = {
        {"sound numbers", [] { return sound(); }, true},
        {"accounting unknown",
         [] {
             ContentBreakdown breakdown = sound();
             breakdown.accounting = Accounting::Unknown;
             return breakdown;
         },
         false},
        {"no scanned total",
         [] {
             ContentBreakdown breakdown = sound();
             // The total is optional, and an absent one must refuse the bar instead of counting as
             // zero.
             breakdown.scannedBytes.reset();
             return breakdown;
         },
         false},
        {"no volume",
         [] {
             ContentBreakdown breakdown = sound();
             breakdown.volume.reset();
             return breakdown;
         },
         false},
        // The invariant still holds; only the categories miss the total.
        {"categories one byte short of the scanned total",
         [] {
             ContentBreakdown breakdown = sound();
             // 146 + 99 + 800 is still 1045, while the categories add up to 145.
             breakdown.scannedBytes = 146;
             breakdown.volume = volumeOf(1000, 800, 99, 45);
             return breakdown;
         },
         false},
        {"capacity 0",
         [] {
             // 145 + 100 + 800 = 1045 = 0 + 1045, so both sums agree and the zero capacity is the
             // sole reason to refuse.
             return edge({{ContentCategory::System, 145}}, 145, volumeOf(0, 800, 100, 1045));
         },
         false},
        {"free space one byte over",
         [] { return edge(sound().categories, 145, volumeOf(1000, 801, 100, 45)); }, false},
        {"overshoot one byte short",
         [] { return edge(sound().categories, 145, volumeOf(1000, 800, 100, 44)); }, false},
        {"category sum overflows",
         [] {
             // maxBytes + 2 wraps to 1, which equals the scanned total, and the volume balances as
             // 1 + 0 + 0 = 1 + 0. Adding without an overflow check would accept this.
             return edge({{ContentCategory::System, maxBytes}, {ContentCategory::Apps, 2}}, 1,
                         volumeOf(1, 0, 0, 0));
         },
         false},
        {"scanned plus not scanned overflows",
         [] {
             // Here the first addition of the volume sum wraps: maxBytes + 2 becomes 1, and with
             // no free space it stays 1, equal to the capacity.
             return edge({{ContentCategory::System, maxBytes}}, maxBytes, volumeOf(1, 0, 2, 0));
         },
         false},
        {"scanned, not scanned and free overflow",
         [] {
             // With nothing left unscanned the first addition fits, and the wrap to 1 comes from
             // adding the 2 free bytes. Both additions need their own check.
             return edge({{ContentCategory::System, maxBytes}}, maxBytes, volumeOf(1, 2, 0, 0));
         },
         false},
        {"capacity plus overshoot overflows",
         [] {
             // On the other side of the balance maxBytes + 1 wraps to 0, matching a scanned,
             // unscanned and free sum of 0.
             return edge({{ContentCategory::System, 0}}, 0, volumeOf(maxBytes, 0, 0, 1));
         },
         false},
        {"the largest sums that fit",
         [] {
             // (maxBytes - 1) + 0 + 1 reaches maxBytes without passing it, so an overflow check
             // that is off by one would refuse this valid bar.
             return edge({{ContentCategory::System, maxBytes - 1}}, maxBytes - 1,
                         volumeOf(maxBytes, 1, 0, 0));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ContentBar::make(c.breakdown()).has_value(), c.makesBar);
    }
}

// Documents and Caches both hold 10, and Documents stays first because the breakdown lists it
// first. Unclassified goes last although its 50 is the largest, and System with 0 bytes gets no
// part. The input balances: 5 + 10 + 20 + 50 + 10 = 95, and 95 + 25 + 80 = 200.
TEST(ContentBarTest, OrdersThePartsLargestFirstWithTheRemainderLast) {
    // Listed out of the engine's usual order, so that keeping equal sizes in
    // the engine's order is told apart from keeping the categories' order.
    ContentBreakdown breakdown = edge({{ContentCategory::Media, 5},
                                       {ContentCategory::Documents, 10},
                                       {ContentCategory::AppData, 20},
                                       {ContentCategory::Unclassified, 50},
                                       {ContentCategory::Caches, 10},
                                       {ContentCategory::System, 0}},
                                      95, volumeOf(200, 80, 25, 0));
    breakdown.sessionId = "s7";
    const ContentBar expected{.sessionID = "s7",
                              .parts = {{.name = "App data", .bytes = 20, .isUnclassified = false},
                                        {.name = "Documents", .bytes = 10, .isUnclassified = false},
                                        {.name = "Caches", .bytes = 10, .isUnclassified = false},
                                        {.name = "Media", .bytes = 5, .isUnclassified = false},
                                        {.name = "Unclassified", .bytes = 50, .isUnclassified = true}},
                              .capacity = 200,
                              .available = 80,
                              .notScanned = 25,
                              .overshoot = 0,
                              .isPartial = false};
    const std::optional<ContentBar> bar = ContentBar::make(breakdown);
    ASSERT_TRUE(bar.has_value());
    EXPECT_EQ(*bar, expected);
    // The total is a method, not one of the fields set in the expected bar, so it is checked
    // separately. It includes the unclassified 50.
    EXPECT_EQ(bar->scannedBytes(), 95U);

    // Nothing attributed at all: a bar of free and unscanned space only.
    const std::optional<ContentBar> empty = ContentBar::make(edge(
        {{ContentCategory::System, 0}, {ContentCategory::Unclassified, 0}}, 0, volumeOf(100, 60, 40, 0)));
    // Having no parts is valid as long as the volume balances: 0 + 40 + 60 = 100. Zero-byte
    // categories are left out, the unclassified one too.
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->parts.empty());
    EXPECT_EQ(empty->capacity, 100U);
}

// Incomplete coverage still yields a bar, unlike unknown accounting; it only sets the flag.
TEST(ContentBarTest, AnythingButCompleteCoverageIsPartial) {
    const std::vector<std::pair<Coverage, bool>> cases = {
        {Coverage::Complete, false}, {Coverage::Partial, true}, {Coverage::Unavailable, true}};
    for (const auto& [coverage, partial] : cases) {
        ContentBreakdown breakdown = sound();
        breakdown.coverage = coverage;
        const std::optional<ContentBar> bar = ContentBar::make(breakdown);
        ASSERT_TRUE(bar.has_value());
        EXPECT_EQ(bar->isPartial, partial) << static_cast<int>(coverage);
    }
}

// The pairs are written out by hand, so a new category stays untested until a row is added here.
TEST(ContentBarTest, NamesEveryCategory) {
    const std::vector<std::pair<ContentCategory, const char*>> names = {
        {ContentCategory::System, "System"},       {ContentCategory::Apps, "Apps"},
        {ContentCategory::Caches, "Caches"},       {ContentCategory::Developer, "Developer"},
        {ContentCategory::Documents, "Documents"}, {ContentCategory::Media, "Media"},
        {ContentCategory::Downloads, "Downloads"}, {ContentCategory::Trash, "Trash"},
        {ContentCategory::AppData, "App data"},    {ContentCategory::Unclassified, "Unclassified"}};
    for (const auto& [category, name] : names) EXPECT_EQ(displayName(category), QString::fromUtf8(name));
}

// A content model on a manual clock whose engine calls run off the main
// thread and are answered when the event loop turns.
class LiveContentModelTest : public ::testing::Test {
protected:
    // Turns the loop and the clock until the read has ended (or plainly
    // never will).
    void finishReading() {
        // Delivers an answer that needs no retry. Each round below then moves the clock by one 25
        // ms wait. Forty attempts need 39 waits, so 50 rounds leave room, and the bound keeps an
        // endless read from hanging the test; the caller's phase check fails instead.
        settle();
        for (int round = 0; round < 50 && model.isFinding(); ++round) {
            scheduler->advance(0.025);
            testing::drainEvents();
        }
    }

    static std::shared_ptr<MockContentBreakdownFinder> finderOf(EngineResult<ContentBreakdown> outcome) {
        return std::make_shared<MockContentBreakdownFinder>(std::move(outcome));
    }

    // Members are destroyed in reverse order, so the model goes first, and the handling of engine
    // calls is in place from before the model is built until after it is gone.
    FinishingEngineCalls engineCalls;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    LiveContentModel model{scheduler};
};

// One model serves the cases in turn, so each later find also has to start over from the ready or
// unavailable phase left by the case before.
TEST_F(LiveContentModelTest, PublishesABarOnlyForTheSessionAskedFor) {
    struct Case {
        const char* name;
        EngineResult<ContentBreakdown> outcome;
        bool ready;
    };
    // The sums still match here; ContentBar::make refuses it for the unknown accounting, and the
    // model turns the missing bar into the unavailable phase.
    ContentBreakdown unknown = sound();
    unknown.accounting = Accounting::Unknown;
    const std::vector<Case> cases = {
        {"the session's breakdown", sound("s1"), true},
        {"another session's breakdown", sound("s2"), false},
        {"a breakdown that does not add up", unknown, false},
        {"an engine error", std::unexpected(EngineError::InvalidSession), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto finder = finderOf(c.outcome);
        model.find("s1", finder);
        // Checked before the event loop turns, because find itself has to enter the finding phase.
        EXPECT_EQ(model.phase(), Phases::Phase(Phases::Finding{"s1"}));
        EXPECT_EQ(model.session(), QString("s1"));
        finishReading();
        // A failed read keeps the session that was asked for, not the s2 that came back.
        const Phases::Phase expected = c.ready
                                           ? Phases::Phase(Phases::Ready{"s1", *ContentBar::make(sound())})
                                           : Phases::Phase(Phases::Unavailable{"s1"});
        EXPECT_EQ(model.phase(), expected);
        EXPECT_EQ(model.session(), QString("s1"));
        EXPECT_EQ(finder->count(), 1) << "only busy answers are asked again";
    }
}

// The limit counts calls, not retries: after 39 busy answers the 40th call succeeds, while 40 busy
// answers use up every call even though a 41st would have succeeded.
TEST_F(LiveContentModelTest, AsksABusyEngineAgainEvery25MillisecondsUpTo40Times) {
    struct Case {
        int busy;
        int calls;
        bool ready;
    };
    for (const Case& c : {Case{2, 3, true}, Case{39, 40, true}, Case{40, 40, false}, Case{41, 40, false}}) {
        SCOPED_TRACE(c.busy);
        const auto finder = finderOf(sound());
        finder->setBusyFirst(c.busy);
        model.find("s1", finder);
        finishReading();
        EXPECT_EQ(finder->count(), c.calls);
        EXPECT_EQ(model.is<Phases::Ready>(), c.ready);
        EXPECT_EQ(model.is<Phases::Unavailable>(), !c.ready);
        // One second covers 40 retry waits, enough for a leftover timer to fire and show up as an
        // extra call.
        scheduler->advance(1);
        settle();
        EXPECT_EQ(finder->count(), c.calls) << "nothing is asked after the outcome";
    }

    // The next attempt waits for the manual clock, not for real time.
    const auto finder = finderOf(sound());
    finder->setBusyFirst(1);
    model.find("s1", finder);
    settle();
    // Stops 1 ms short of the retry; the next 0.001 completes the 25 ms. Testing both sides shows
    // that the wait is neither shorter nor longer.
    scheduler->advance(0.024);
    settle();
    EXPECT_EQ(finder->count(), 1);
    scheduler->advance(0.001);
    settle();
    EXPECT_EQ(finder->count(), 2);
    EXPECT_TRUE(model.is<Phases::Ready>());
}

TEST_F(LiveContentModelTest, AResetOutlastsTheOutcomeOfTheReadItStopped) {
    // The engine has answered; the answer arrives after the reset.
    const auto answered = finderOf(sound());
    model.find("s1", answered);
    // No loop turn separates find from reset, so the answer exists but has not been delivered.
    model.reset();
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Idle{}));
    EXPECT_FALSE(model.session().has_value());
    // The model is idle, so this only settles, which is when the dropped answer would arrive.
    finishReading();
    EXPECT_EQ(answered->count(), 1);
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Idle{}));

    // Stopped while waiting out a busy answer: the engine is not asked again.
    const auto busy = finderOf(sound());
    busy->setBusyFirst(1);
    model.find("s1", busy);
    // Delivers the busy answer, leaving the model waiting on the clock for its second attempt.
    settle();
    model.reset();
    scheduler->advance(1);
    settle();
    EXPECT_EQ(busy->count(), 1);
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Idle{}));
}

TEST_F(LiveContentModelTest, ANewerReadDropsTheOlderReadsOutcome) {
    // Same session: only the cancellation tells the older outcome apart. It
    // arrives first and would end the read as unavailable.
    const auto older = finderOf(std::unexpected(EngineError::InvalidSession));
    const auto newer = finderOf(sound("s1"));
    model.find("s1", older);
    // Both reads name s1, so a check of the session alone would let the older error through.
    model.find("s1", newer);
    finishReading();
    EXPECT_EQ(older->count(), 1);
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Ready{"s1", *ContentBar::make(sound("s1"))}));

    // Another session.
    const auto first = finderOf(sound("s1"));
    const auto second = finderOf(sound("s2"));
    model.find("s1", first);
    model.find("s2", second);
    finishReading();
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Ready{"s2", *ContentBar::make(sound("s2"))}));
}

TEST_F(LiveContentModelTest, AnOutcomeIsPublishedOnlyWhileItsSessionIsAwaited) {
    // The read is not cancelled, but the phase no longer awaits it.
    model.find("s1", finderOf(sound("s1")));
    // Moves the awaited session without stopping the read, so here the session check alone has to
    // drop the sound s1 answer.
    model.setPhase(Phases::Finding{"s2"});
    settle();
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Finding{"s2"}));
}

TEST_F(LiveContentModelTest, AReadStoppedBeforeItsCallRanNeverAsksTheEngine) {
    // Holds engine calls back, so that the reset can come before the call has run. Without it the
    // engine would already have been asked when find returns.
    HeldEngineCalls held;
    const auto finder = finderOf(sound());
    model.find("s1", finder);
    model.reset();
    // Only now does the call get its turn, and it has to notice the stop before it reaches the
    // finder.
    held.release();
    settle();
    EXPECT_EQ(finder->count(), 0);
    EXPECT_EQ(model.phase(), Phases::Phase(Phases::Idle{}));
}

TEST_F(LiveContentModelTest, AnnouncesOnlyRealChangesOfThePhase) {
    int phaseChanges = 0;
    int changes = 0;
    // The connections name no receiver, so the lambdas run directly when a signal is emitted and
    // the counts are current without a loop turn.
    QObject::connect(&model, &PhasedModelSignals::phaseChanged, [&] { ++phaseChanges; });
    QObject::connect(&model, &PhasedModelSignals::changed, [&] { ++changes; });
    model.reset();
    EXPECT_EQ(phaseChanges, 0) << "already idle";
    model.find("s1", finderOf(sound()));
    finishReading();
    ASSERT_TRUE(model.is<Phases::Ready>());
    // Setting an equal phase must stay silent. The two announcements counted are idle to finding
    // and finding to ready.
    model.setPhase(model.phase());
    EXPECT_EQ(phaseChanges, 2);
    EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace mvcore::content_model_test
