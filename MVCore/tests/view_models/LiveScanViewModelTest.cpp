// The scan screens' value over a store whose scan state the tests drive
// directly: phases and titles, counters, the estimate, the figures of a
// finished scan and the location lists with their note and banner.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "../store/StoreTestSupport.h"
#include "MVCore/view_models/LiveScanViewModel.h"

namespace mvcore {
namespace {

using namespace std::chrono_literals;
using mvengine::IssueKind;
using testing::ScriptedActivity;
using testing::ScriptedEngine;
using Phase = LiveScanViewModel::Phase;

// Each test feeds reports through state() and only then calls model(), which builds the screen's
// value from what the store holds at that moment. In the tests that drive the state by hand,
// begin() opens the session first and the reports that follow carry the same id.
struct ScanScreen {
    // Declared first, so it is constructed before the engine and the store and destroyed after
    // both.
    testing::FinishingEngineCalls calls;
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::unique_ptr<LiveAppStore> app;

    ScanScreen() {
        app = std::make_unique<LiveAppStore>(engine,
                                             testing::quietOptions(nullptr, std::make_shared<ScriptedActivity>()));
    }
    // The store is dropped by hand because members are destroyed only after this body ends. That
    // lets settle() run with the store already gone but the engine and `calls` still alive.
    ~ScanScreen() {
        app.reset();
        testing::settle();
    }

    // Builds a new value on each call, so call it after the last report the test wants to see
    // reflected.
    LiveScanViewModel model() const { return LiveScanViewModel(*app); }
    LiveScanState& state() { return app->state(); }

    // Derives the other figures from its arguments: files are half the examined entries in integer
    // division, so 10 gives 5 and 5 gives 2, and the skipped count is fixed at 3. Elapsed time is
    // cast to an unsigned number, so it must not be negative or it would wrap to a huge value.
    void progress(const std::string& session, std::uint64_t examined, std::optional<std::uint64_t> allocated,
                  std::chrono::milliseconds elapsed) {
        mvengine::ScanProgress report;
        report.sessionId = session;
        report.examinedItems = examined;
        report.filesCounted = examined / 2;
        report.allocatedBytes = allocated;
        report.skippedCount = 3;
        report.elapsedMs = static_cast<std::uint64_t>(elapsed.count());
        report.currentTopLevel = "Documents";
        state().receive(report);
    }
};

// The baseline is a complete scan of two roots with no skipped locations; tests change only the
// fields they are about. The counts differ from what progress() is given here, so an expected text
// shows which source a figure came from.
mvengine::ScanSnapshot snapshotOf(const std::string& session) {
    mvengine::ScanSnapshot snapshot;
    snapshot.sessionId = session;
    snapshot.roots = {{"r1", "/home/a"}, {"r2", "/srv/b"}};
    snapshot.allocatedBytes = 2'500'000'000;
    snapshot.reclaimableBytes = 1'000'000;
    snapshot.reclaimableConfidence = mvengine::ReclaimConfidence::Preliminary;
    snapshot.coverage = mvengine::Coverage::Complete;
    snapshot.fileCount = 1'234;
    snapshot.examinedItems = 5'678;
    return snapshot;
}

// Keeps the order of the counters: entries examined, files counted, allocated, skipped, elapsed.
// The expected lists depend on that order.
std::vector<QString> values(const LiveScanViewModel& model) {
    std::vector<QString> result;
    for (const LiveScanCounter& counter : model.counters) result.push_back(counter.value);
    return result;
}

TEST(LiveScanViewModelTest, WithoutASessionEveryFigureIsAPlaceholder) {
    ScanScreen screen;
    const LiveScanViewModel model = screen.model();
    EXPECT_EQ(model.phase, Phase::idle);
    EXPECT_EQ(model.title, QStringLiteral("Scan Summary"));
    std::vector<QString> labels;
    for (const LiveScanCounter& counter : model.counters) labels.push_back(counter.label);
    EXPECT_EQ(labels, (std::vector<QString>{"Entries examined", "Files counted", "Allocated", "Skipped", "Elapsed"}));
    // Elapsed time is the exception among the counters: it starts at "0:00" rather than a dash.
    EXPECT_EQ(values(model), (std::vector<QString>{"-", "-", "-", "-", "0:00"}));
    EXPECT_FALSE(model.hasResults);
    EXPECT_EQ(model.totalFound, QStringLiteral("-"));
    EXPECT_EQ(model.totalFoundNote, QString());
    EXPECT_EQ(model.reclaimable, QStringLiteral("-"));
    EXPECT_EQ(model.reclaimableNote, QStringLiteral("unknown"));
    EXPECT_EQ(model.banner, std::nullopt);
    EXPECT_EQ(model.scopeEmptyText, QStringLiteral("None"));
    EXPECT_EQ(model.estimate, std::nullopt);
}

// Fractions of a second are cut, not rounded, so 1999 ms reads "0:01", and a negative time reads
// "0:00". Minutes are padded only behind an hour: 3725 s is 1 h, 2 min and 5 s, giving "1:02:05",
// while 75 s gives "1:15".
TEST(LiveScanViewModelTest, TheClockPadsSecondsAndMinutesOnlyWhereItMust) {
    const struct {
        std::chrono::milliseconds elapsed;
        const char* text;
    } cases[] = {
        {59s, "0:59"}, {600s, "10:00"}, {3600s, "1:00:00"}, {75s, "1:15"},
        {3725s, "1:02:05"}, {-5s, "0:00"}, {1999ms, "0:01"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(LiveScanViewModel::clock(entry.elapsed), QString::fromUtf8(entry.text)) << entry.elapsed.count();
    }
}

// Both runs get the same capacity and the same progress, so the selected folders are the only
// difference that can explain a missing estimate.
TEST(LiveScanViewModelTest, OnlyAStartupDiskScanUnderWayHasAnEstimate) {
    for (const bool folders : {false, true}) {
        SCOPED_TRACE(folders ? "folders" : "startup disk");
        ScanScreen screen;
        if (folders) screen.app->selectFolders({QStringLiteral("/srv/b")});
        screen.app->volume().setCapacity(VolumeCapacity(QStringLiteral("Disk"), std::nullopt, true,
                                                        200'000'000'000, 100'000'000'000));
        screen.state().begin(QStringLiteral("s"));
        screen.progress("s", 10, 50'000'000'000, 60s);
        const LiveScanViewModel model = screen.model();
        EXPECT_EQ(model.phase, Phase::scanning);
        EXPECT_EQ(model.title, folders ? QStringLiteral("Scanning selected folders")
                                       : QStringLiteral("Scanning your startup disk"));
        EXPECT_EQ(model.estimate.has_value(), !folders);
        // From the progress above: 10 entries, 10 / 2 = 5 files, the helper's fixed 3 skipped, and
        // 60 s as "1:00".
        EXPECT_EQ(values(model), (std::vector<QString>{"10", "5", "50.0 GB", "3", "1:00"}));
        EXPECT_EQ(model.currentLocation, QStringLiteral("Documents"));
        EXPECT_FALSE(model.hasResults);
    }
}

TEST(LiveScanViewModelTest, AScanWhoseScopeIsStillPreparedSaysSo) {
    ScanScreen screen;
    const ScanStartOutcome outcome = screen.app->startScan({});
    // Asserted rather than expected, because the checks below mean nothing unless the scan was
    // started and is still being prepared.
    ASSERT_TRUE(std::holds_alternative<ScanStartOutcome::Started>(outcome.value));
    ASSERT_TRUE(screen.app->preparing());
    const LiveScanViewModel model = screen.model();
    EXPECT_EQ(model.title, QStringLiteral("Preparing to scan"));
    EXPECT_EQ(model.estimate, std::nullopt);
    screen.app->cancel();
}

// No snapshot ever arrives here, so the summary has to come from the progress alone: 7,000,000
// bytes become "7.0 MB" and 4,000 entries give 2,000 files. Without a snapshot there are no roots
// to list either, which is why the scanned list is empty and its placeholder text names the
// cancelled scan.
TEST(LiveScanViewModelTest, ACancelledScanWithProgressOnlySummarisesTheProgress) {
    ScanScreen screen;
    screen.state().begin(QStringLiteral("s"));
    screen.progress("s", 4'000, 7'000'000, 12s);
    screen.state().cancel();
    const LiveScanViewModel model = screen.model();
    EXPECT_EQ(model.phase, Phase::cancelled);
    EXPECT_EQ(model.title, QStringLiteral("Scan Summary"));
    EXPECT_TRUE(model.hasResults);
    EXPECT_TRUE(model.incomplete);
    EXPECT_EQ(model.totalFound, QStringLiteral("7.0 MB"));
    EXPECT_EQ(model.totalFoundNote, QStringLiteral("2,000 unique files · 4,000 entries examined · incomplete"));
    EXPECT_EQ(model.scopeEmptyText, QStringLiteral("Not listed for a cancelled scan"));
    EXPECT_TRUE(model.scanned.empty());
    // Must hold before the banner is dereferenced, since reading an empty optional is undefined
    // behaviour.
    ASSERT_TRUE(model.banner.has_value());
    EXPECT_EQ(*model.banner,
              (LiveScanBanner{Tone::info, "info", "Scan cancelled",
                              "Nothing was changed. Results from the incomplete scan are kept and marked "
                              "incomplete."}));
    EXPECT_EQ(model.reclaimable, QStringLiteral("-"));
}

// Both sources are present in both runs and disagree on the counts, so the note tells which one
// was chosen: 4,500 and 9,000 come from the progress, 1,234 and 5,678 from the snapshot. The
// choice is made per figure, as the completed run takes its counts from the snapshot but its total
// from the progress.
TEST(LiveScanViewModelTest, ACancelledScanPrefersTheProgressAndACompletedOneTheSnapshot) {
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "completed");
        ScanScreen screen;
        screen.state().begin(QStringLiteral("s"));
        mvengine::ScanSnapshot snapshot = snapshotOf("s");
        snapshot.allocatedBytes = std::nullopt;  // then the other source's figure is used
        // Sent on its own before the end, because a cancelled scan gets no completed terminal to
        // bring it. This is where the cancelled run's two listed roots come from.
        screen.state().receive(snapshot);
        screen.progress("s", 9'000, 3'000'000, 5s);
        if (cancelled) {
            screen.state().cancel();
        } else {
            // Carries the same snapshot, still without allocated bytes, so the total has to fall
            // back to the 3,000,000 bytes of the progress.
            screen.state().receive(mvengine::ScanTerminal{mvengine::ScanTerminalCompleted{snapshot}});
        }
        const LiveScanViewModel model = screen.model();
        EXPECT_EQ(model.totalFound, QStringLiteral("3.0 MB"));
        EXPECT_EQ(model.totalFoundNote, cancelled
                                            ? QStringLiteral("4,500 unique files · 9,000 entries examined · incomplete")
                                            : QStringLiteral("1,234 unique files · 5,678 entries examined"));
        EXPECT_EQ(model.scanned,
                  (std::vector<ScanLocation>{
                      {"/home/a", cancelled ? "Partly scanned" : "Scanned", std::nullopt},
                      {"/srv/b", cancelled ? "Partly scanned" : "Scanned", std::nullopt},
                  }));
        // Only a completed scan shows the snapshot's reclaimable figure.
        EXPECT_EQ(model.reclaimable, cancelled ? QStringLiteral("-") : QStringLiteral("1.0 MB"));
        // Preliminary confidence still shows the figure, here 1,000,000 bytes as "1.0 MB", and
        // only the note marks it as not yet estimated.
        EXPECT_EQ(model.reclaimableNote, cancelled ? QStringLiteral("unknown") : QStringLiteral("(not yet estimated)"));
    }
}

// Excluded locations go to a list of their own, and each list is cut at 25 entries separately. The
// 30 unreadable and 40 excluded locations therefore both overflow.
TEST(LiveScanViewModelTest, LongLocationListsAreCutAndTheRestCounted) {
    ScanScreen screen;
    screen.state().begin(QStringLiteral("s"));
    mvengine::ScanSnapshot snapshot = snapshotOf("s");
    for (int index = 0; index < 30; ++index) {
        snapshot.skippedLocations.push_back({"r1", "/home/a/io" + std::to_string(index), IssueKind::Io});
    }
    for (int index = 0; index < 40; ++index) {
        snapshot.skippedLocations.push_back({"r1", "/home/a/ex" + std::to_string(index), IssueKind::Excluded});
    }
    snapshot.skippedLocationsOmitted = 5;
    screen.state().receive(mvengine::ScanTerminal{mvengine::ScanTerminalCompleted{snapshot}});
    const LiveScanViewModel model = screen.model();
    ASSERT_EQ(model.skipped.size(), 25u);
    ASSERT_EQ(model.excluded.size(), 25u);
    EXPECT_EQ(model.skipped.front(), (ScanLocation{"/home/a/io0", "Could not be read", std::nullopt}));
    // Index 24 is the 25th entry, so the cut keeps the first ones in the order they were reported.
    EXPECT_EQ(model.excluded.back(), (ScanLocation{"/home/a/ex24", "Excluded in your settings", std::nullopt}));
    // The 25 is a sum and only happens to equal the list limit: 30 - 25 = 5 unreadable, 40 - 25 =
    // 15 excluded, and the 5 the snapshot itself had left out.
    EXPECT_EQ(model.omittedNote,
              QStringLiteral("25 more skipped or excluded locations are not listed. The counts above include them."));
    ASSERT_TRUE(model.banner.has_value());
    // Counts all 30 Io entries, including the 5 cut from the list, but neither the excluded
    // locations nor the 5 omitted ones.
    EXPECT_EQ(model.banner->title, QStringLiteral("30 locations could not be read"))
        << "unlisted unreadable locations count too";
    EXPECT_EQ(model.banner->tone, Tone::warn);
    EXPECT_EQ(model.banner->icon, QStringLiteral("lock"));
}

// The symbolic link is listed among the skipped locations but does not count as unreadable, so two
// entries still give "1 location" in the banner. Neither list overflows, so the omitted note
// counts just the one location the snapshot left out.
TEST(LiveScanViewModelTest, OneOfAKindTakesTheSingular) {
    ScanScreen screen;
    screen.state().begin(QStringLiteral("s"));
    mvengine::ScanSnapshot snapshot = snapshotOf("s");
    snapshot.skippedLocations = {{"r1", "/home/a/secret", IssueKind::PermissionDenied},
                                 {"r1", "/home/a/link", IssueKind::Symlink}};
    snapshot.skippedLocationsOmitted = 1;
    screen.state().receive(mvengine::ScanTerminal{mvengine::ScanTerminalCompleted{snapshot}});
    const LiveScanViewModel model = screen.model();
    EXPECT_EQ(model.skipped,
              (std::vector<ScanLocation>{
                  {"/home/a/secret", "Needs Full Disk Access or folder permission", QStringLiteral("lock")},
                  {"/home/a/link", "Symbolic link, not followed", std::nullopt},
              }));
    EXPECT_EQ(model.omittedNote,
              QStringLiteral("1 more skipped or excluded location is not listed. The counts above include it."));
    ASSERT_TRUE(model.banner.has_value());
    EXPECT_EQ(model.banner->title, QStringLiteral("1 location could not be read"));
}

// A scan can be completed and incomplete at once: the phase follows the terminal, the incomplete
// mark follows the coverage. With no unreadable locations to count, the banner falls back to the
// general wording about partial coverage.
TEST(LiveScanViewModelTest, ACompletedScanOfPartOfItsScopeSaysSo) {
    ScanScreen screen;
    screen.state().begin(QStringLiteral("s"));
    mvengine::ScanSnapshot snapshot = snapshotOf("s");
    snapshot.coverage = mvengine::Coverage::Partial;
    screen.state().receive(mvengine::ScanTerminal{mvengine::ScanTerminalCompleted{snapshot}});
    const LiveScanViewModel model = screen.model();
    EXPECT_EQ(model.phase, Phase::completed);
    EXPECT_TRUE(model.incomplete);
    EXPECT_EQ(model.banner, (LiveScanBanner{Tone::warn, "info", "Some locations were not fully scanned",
                                            "Totals cover only what the scan could read."}));
    EXPECT_EQ(model.omittedNote, std::nullopt);
}

// The refinement comes after the completed terminal and carries the same session id. Its
// 42,000,000 bytes take the place of the snapshot's 1,000,000, and its LowerBound confidence
// changes the note from "(not yet estimated)" to "(estimate)".
TEST(LiveScanViewModelTest, ARefinementOfTheShownScanReplacesItsReclaimableFigure) {
    ScanScreen screen;
    screen.state().begin(QStringLiteral("s"));
    screen.state().receive(mvengine::ScanTerminal{mvengine::ScanTerminalCompleted{snapshotOf("s")}});
    mvengine::ReclaimRefinement refinement;
    refinement.sessionId = "s";
    refinement.reclaimableBytes = 42'000'000;
    refinement.confidence = mvengine::ReclaimConfidence::LowerBound;
    screen.state().receive(refinement);
    const LiveScanViewModel model = screen.model();
    EXPECT_EQ(model.reclaimable, QStringLiteral("42 MB"));
    EXPECT_EQ(model.reclaimableNote, QStringLiteral("(estimate)"));
}

// Unlike a cancelled scan, a failed one discards its progress for the summary: 4,096 bytes had
// been reported, yet the total is a dash.
TEST(LiveScanViewModelTest, AFailedScanHasNoResultsToSummarise) {
    ScanScreen screen;
    screen.state().begin(QStringLiteral("s"));
    screen.progress("s", 5, 4'096, 1s);
    screen.state().receive(mvengine::ScanTerminal{mvengine::ScanTerminalFailed{"s", IssueKind::PermissionDenied}});
    const LiveScanViewModel model = screen.model();
    EXPECT_EQ(model.phase, Phase::failed);
    EXPECT_FALSE(model.hasResults);
    EXPECT_EQ(model.totalFound, QStringLiteral("-"));
    EXPECT_EQ(model.scopeEmptyText, QStringLiteral("None"));
    EXPECT_EQ(model, screen.model()) << "built twice from the same store, the values are equal";
}

}  // namespace
}  // namespace mvcore
