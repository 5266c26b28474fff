// Excluding from the results: which items the saved exclusions cover (with
// the one-by-one fall-back), the exclusion of items and folders with its
// notice, announcement and timed dismissal, the refusals, and undo. The
// settings live in memory, so that any path may be excluded.
#include <gtest/gtest.h>

#include <coroutine>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "MVCore/foundation/PathText.h"
#include "MVCore/view_models/LiveAppsViewModel.h"
#include "MVCore/view_models/LiveCleanupViewModel.h"
#include "MVCore/view_models/LiveDeveloperViewModel.h"
#include "MVCore/view_models/LiveDuplicatesViewModel.h"
#include "MVCore/view_models/LiveLargeViewModel.h"
#include "MVCore/view_models/LiveOverviewViewModel.h"
#include "StoreTestSupport.h"

namespace mvcore::testing {
namespace {

using mvengine::PersistenceError;
using mvengine::PreferencesSnapshot;
using mvengine::RememberedLocation;

// Builds a location with only the path and the directory flag set. The seeded exclusions and the
// answers of MemoryRepository::remember() are both made here, so an exclusion seeded by a test and
// one saved through the store have the same shape.
RememberedLocation folderAt(const std::string& path) {
    return RememberedLocation{.path = path, .directory = true};
}

// Resumes the awaiting coroutine on the event loop's next turn.
struct NextTurn {
    // Returning false makes the coroutine suspend even when nothing is pending, so the code after
    // the co_await never runs within the caller's own call.
    bool await_ready() const noexcept { return false; }
    // The queued connection posts the resumption instead of running it here. It is delivered only
    // when the application's event loop is turned, so a test must run finish() or settle() after
    // starting such a save. The handle is captured by value because this awaiter is a temporary.
    void await_suspend(std::coroutine_handle<> waiting) const {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

// Settings held in memory: a save at the stored revision is the next
// revision, and a remembered path is taken as it is given, unless its bytes
// are not UTF-8, which the settings cannot keep, or it is one of `refused`.
class MemoryRepository final : public LivePreferencesRepository {
public:
    // The settings as written. Tests seed it and read it back directly, past the store and the
    // controller, so what it holds is what was really saved and not what a model believes.
    PreferencesSnapshot stored = firstSnapshot();
    // The next saves answer these errors, in order, without writing.
    std::deque<PersistenceError> refusals;
    // The next save answers success but leaves the revision where it was.
    bool nextSaveKeepsRevision = false;
    // Saves answer on the event loop's next turn, as the engine's do.
    bool answersOnTheNextTurn = false;
    // The bytes of every path asked to be remembered, in order.
    std::vector<std::string> remembered;
    // Paths the engine refuses to remember, with its answer: gone since the
    // scan listed them, links in a loop.
    std::map<std::string, PersistenceError> refused;

    // Starts at revision 1, so the first accepted save must expect 1 and leaves 2.
    static PreferencesSnapshot firstSnapshot() {
        PreferencesSnapshot snapshot;
        snapshot.revision = 1;
        return snapshot;
    }

    // Answered as copies: the task's promise moves from an lvalue it is
    // given.
    QCoro::Task<PreferencesResult<PreferencesSnapshot>> load() override {
        // The local copy is what gets moved out, so `stored` stays whole for the next load or
        // save.
        PreferencesSnapshot answer = stored;
        co_return answer;
    }
    // The checks run in a fixed order: the wait, then a queued refusal, then the revision, then
    // the write. A refusal is therefore used up even by a save whose revision was stale. With
    // `stored` at revision 1, a save expecting 1 writes and answers 2, and another still expecting
    // 1 then gets Conflict.
    QCoro::Task<PreferencesResult<PreferencesSnapshot>> save(std::uint64_t expected,
                                                             mvengine::Preferences preferences) override {
        if (answersOnTheNextTurn) co_await NextTurn{};
        if (!refusals.empty()) {
            // Taken by value, as pop_front() destroys the element the answer came from.
            const PersistenceError refusal = refusals.front();
            refusals.pop_front();
            co_return std::unexpected(PreferencesError(refusal));
        }
        if (expected != stored.revision) co_return std::unexpected(PreferencesError(PersistenceError::Conflict));
        // The exchange clears the flag as it reads it, so it affects one save. A save that was
        // refused or stale returned earlier and leaves the flag set for the next. When the flag
        // was set, neither the revision nor the preferences change, and the caller still gets a
        // success with the old snapshot.
        if (!std::exchange(nextSaveKeepsRevision, false)) {
            stored.revision += 1;
            stored.preferences = std::move(preferences);
        }
        PreferencesSnapshot answer = stored;
        co_return answer;
    }
    // Answers Unavailable whatever it is given and leaves `stored` alone; these tests do not
    // change the language.
    QCoro::Task<PreferencesResult<PreferencesSnapshot>> setAppLanguage(std::uint64_t,
                                                                       std::optional<AppTextLanguage>) override {
        co_return std::unexpected(PreferencesError(PersistenceError::Unavailable));
    }
    // Records the path before judging it, so a refused path still shows up in `remembered`. Bytes
    // that are not UTF-8 answer Invalid before `refused` is looked up. An accepted path comes back
    // marked as a directory, even when it is a file such as clip.mov.
    QCoro::Task<PreferencesResult<RememberedLocation>> remember(QString path, ChosenLocation) override {
        remembered.push_back(PathText::toBytes(path));
        if (PathText::keepsBytes(path)) co_return std::unexpected(PreferencesError(PersistenceError::Invalid));
        if (const auto found = refused.find(PathText::toBytes(path)); found != refused.end())
            co_return std::unexpected(PreferencesError(found->second));
        co_return folderAt(PathText::toBytes(path));
    }
    // Gives the same answer for any location without looking at the disk, so the made-up paths
    // under /home/a need not exist on the machine running the tests.
    QCoro::Task<mvengine::LocationValidity> revalidate(RememberedLocation, ChosenLocation) override {
        co_return mvengine::LocationValidity::UnchangedCandidate;
    }
};

// Keeps the order of the saved list, so comparisons against it also check the order in which
// exclusions were added.
std::vector<std::string> pathsOf(const std::vector<RememberedLocation>& locations) {
    std::vector<std::string> paths;
    for (const RememberedLocation& location : locations) paths.push_back(location.path);
    return paths;
}

QString suffix() {
    return QStringLiteral(". It won\u2019t be scanned, counted or suggested for removal. Undo is available.");
}

// A store over settings in memory, showing the completed scan "s" of a
// movie folder, a clip inside it and a music folder.
struct ExclusionRig {
    // Declared first, so it is destroyed after the members below, the store included.
    FinishingEngineCalls calls;
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    std::shared_ptr<MockAnnouncer> announcer;
    std::shared_ptr<MemoryRepository> memory = std::make_shared<MemoryRepository>();
    // Wraps `memory`. Tests count, hold and release saves here, while refusals and stuck revisions
    // are set on `memory` itself.
    std::shared_ptr<RecordingRepository> repository = std::make_shared<RecordingRepository>(memory);
    std::unique_ptr<LiveAppStore> app;
    // Jobs the store's other models keep on the clock.
    std::size_t otherJobs = 0;

    // The order matters: the exclusions are put in memory, the store is built and its preferences
    // loaded, and only then is the scan shown, so the first results are already judged against the
    // saved exclusions. The jobs on the clock are counted last, which makes that number the base
    // line for dismissals().
    explicit ExclusionRig(bool screenReader = false,
                          std::vector<RememberedLocation> savedExclusions = {},
                          std::vector<mvengine::ScanItem> items = defaultItems())
        : announcer(std::make_shared<MockAnnouncer>(screenReader)) {
        // Written straight into memory rather than saved, so the revision stays at 1 and the
        // repository's count of saves stays at 0. Tests that expect no save at all depend on this.
        memory->stored.preferences.exclusions = std::move(savedExclusions);
        // Cleaning is allowed, so that the sections' reviews can be tried.
        engine->capabilitiesAnswer.trash = true;
        LiveAppStore::Options options = quietOptions(repository, std::make_shared<ScriptedActivity>());
        options.scheduler = clock;
        options.announcer = announcer;
        app = std::make_unique<LiveAppStore>(engine, std::move(options));
        // Run to its end before going on; the selection refreshed on the next line is taken from
        // the preferences loaded here.
        finish(app->preferences()->reload());
        app->refreshPreferencesSelection();
        show(std::move(items));
        otherJobs = clock->pendingCount();
    }

    // The store is destroyed first and the event loop settled after it, while the engine, the
    // clock and the repositories are still alive. Members are only destroyed once this body has
    // ended, so work left in the queue does not outlive what it uses.
    ~ExclusionRig() {
        app.reset();
        settle();
    }

    static std::vector<mvengine::ScanItem> defaultItems() {
        return {item("movies", "/home/a/Movies"), item("clip", "/home/a/Movies/clip.mov"),
                item("music", "/home/a/Music")};
    }
    // Sets only the identifiers and the path, which is what the exclusion tests read. The path is
    // not checked, so a test may pass a relative or a badly encoded one.
    static mvengine::ScanItem item(const std::string& id, const std::string& path) {
        mvengine::ScanItem made;
        made.id = id;
        made.rootId = "root";
        made.displayPath = path;
        return made;
    }

    // Begins the session and completes it at once with a snapshot carrying the same identifier
    // "s". Without the terminal event the store would stay in the scanning state, where exclusions
    // are refused.
    void show(std::vector<mvengine::ScanItem> items) {
        mvengine::ScanSnapshot snapshot;
        snapshot.sessionId = "s";
        snapshot.items = std::move(items);
        app->state().begin(QStringLiteral("s"));
        app->state().receive(mvengine::ScanTerminal{mvengine::ScanTerminalCompleted{snapshot}});
    }

    // Runs the exclusion to its end, so a test can check the result on the next line. The source
    // text given here is what the notice shows as "Added from Disk Analysis".
    void excludeFolder(const QString& path) { finish(app->excludeFolder(path, QStringLiteral("Disk Analysis"))); }
    void excludeItems(const QStringList& ids) { finish(app->excludeItems(ids, QStringLiteral("Disk Analysis"))); }

    // Keeps the order of the scan's items, so the expected lists in the tests are ordered too.
    std::vector<std::string> visibleIDs() const {
        std::vector<std::string> ids;
        for (const mvengine::ScanItem& item : app->visibleItems()) ids.push_back(item.id);
        return ids;
    }
    std::vector<std::string> savedExclusions() const { return pathsOf(memory->stored.preferences.exclusions); }
    // Counts the jobs added since the constructor ended, which for an open notice is its one timed
    // dismissal. It holds only while the other models keep as many jobs pending as they had then;
    // the subtraction is unsigned, so fewer would wrap round to a huge number instead of going
    // negative.
    std::size_t dismissals() const { return clock->pendingCount() - otherJobs; }
};

// --- which items are excluded ---

TEST(LiveAppStoreExclusionsTest, TheSavedExclusionsHideTheItemsTheyCover) {
    // Only the folder is saved as an exclusion. The clip is hidden because its path lies inside
    // that folder, not because it is named.
    ExclusionRig rig(false, {folderAt("/home/a/Movies")});
    EXPECT_EQ(rig.app->excludedItemIDs(), (QSet<QString>{QStringLiteral("movies"), QStringLiteral("clip")}));
    EXPECT_EQ(rig.visibleIDs(), std::vector<std::string>{"music"});
    EXPECT_FALSE(rig.app->allItemsExcluded());
}

TEST(LiveAppStoreExclusionsTest, AMalformedPathIsJudgedAloneAndCountsAsExcluded) {
    // "relative/x" is not an absolute path and no exclusion covers it, yet it is expected among
    // the excluded: what cannot be judged is hidden rather than offered. The other two items must
    // keep their own answers, the clip hidden by its folder and the music still visible, so one
    // bad path does not decide for the whole list.
    ExclusionRig rig(false, {folderAt("/home/a/Movies")},
                     {ExclusionRig::item("clip", "/home/a/Movies/clip.mov"), ExclusionRig::item("odd", "relative/x"),
                      ExclusionRig::item("music", "/home/a/Music")});
    EXPECT_EQ(rig.app->excludedItemIDs(), (QSet<QString>{QStringLiteral("clip"), QStringLiteral("odd")}));
    EXPECT_EQ(rig.visibleIDs(), std::vector<std::string>{"music"});
}

TEST(LiveAppStoreExclusionsTest, NothingIsExcludedWithoutExclusionsOrWithoutItems) {
    ExclusionRig none;
    EXPECT_TRUE(none.app->excludedItemIDs().isEmpty());
    EXPECT_EQ(none.visibleIDs(), (std::vector<std::string>{"movies", "clip", "music"}));

    // The exclusion of /home would cover anything the other tests list, but this scan has no
    // items. "All excluded" needs at least one item, otherwise an empty result would be reported
    // as hidden by the exclusions.
    ExclusionRig empty(false, {folderAt("/home")}, {});
    EXPECT_TRUE(empty.app->excludedItemIDs().isEmpty());
    EXPECT_FALSE(empty.app->allItemsExcluded()) << "an empty scan is not all excluded";
}

// --- excluding ---

TEST(LiveAppStoreExclusionsTest, ExcludingAFolderNamesItInTheToastAndItsAnnouncement) {
    ExclusionRig rig;
    rig.excludeFolder(QStringLiteral("/home/a/Movies"));
    // Compares the whole notice, so a field that gains an unexpected value fails here too. The
    // name is the last component of the path, while addedPaths keeps the full path, which undo
    // needs.
    EXPECT_EQ(rig.app->exclusionToast(), (LiveExclusionToast{.count = 1,
                                                             .name = QStringLiteral("Movies"),
                                                             .from = QStringLiteral("Added from Disk Analysis"),
                                                             .addedPaths = {QStringLiteral("/home/a/Movies")}}));
    EXPECT_EQ(rig.announcer->announcements(),
              QStringList{QStringLiteral("\u201CMovies\u201D is excluded") + suffix()});
    EXPECT_EQ(rig.savedExclusions(), std::vector<std::string>{"/home/a/Movies"});
    // The store's own list must match what was written, not only what was asked for.
    EXPECT_EQ(rig.app->rememberedExclusions(), rig.memory->stored.preferences.exclusions);
    // The results lose the items at once, without a new scan.
    EXPECT_EQ(rig.visibleIDs(), std::vector<std::string>{"music"});
    EXPECT_EQ(rig.app->state().sessionID(), QStringLiteral("s"));
}

TEST(LiveAppStoreExclusionsTest, ExcludingSeveralItemsCountsThemAndMayExcludeEverything) {
    ExclusionRig rig;
    rig.excludeItems({QStringLiteral("movies"), QStringLiteral("clip"), QStringLiteral("music")});
    ASSERT_TRUE(rig.app->exclusionToast().has_value());
    // The count is of the items asked for, so it is 3 although excluding /home/a/Movies already
    // covers the clip. With more than one item there is no single name to show, so the name is
    // absent and the announcement uses the count.
    EXPECT_EQ(rig.app->exclusionToast()->count, 3);
    EXPECT_EQ(rig.app->exclusionToast()->name, std::nullopt);
    EXPECT_EQ(rig.announcer->announcements(), QStringList{QStringLiteral("3 items are excluded") + suffix()});
    EXPECT_TRUE(rig.app->allItemsExcluded());
    EXPECT_TRUE(rig.app->visibleItems().empty());
}

TEST(LiveAppStoreExclusionsTest, UnknownIdentifiersAreSkippedAndNoneKnownExcludesNothing) {
    ExclusionRig rig;
    // No identifier is left after the unknown one is skipped, so the exclusion ends before a save
    // is even tried.
    rig.excludeItems({QStringLiteral("gone")});
    EXPECT_EQ(rig.repository->saves, 0);
    EXPECT_EQ(rig.app->exclusionToast(), std::nullopt);

    rig.excludeItems({QStringLiteral("gone"), QStringLiteral("music")});
    ASSERT_TRUE(rig.app->exclusionToast().has_value());
    EXPECT_EQ(rig.app->exclusionToast()->count, 1);
    // The name comes from the path /home/a/Music, hence the capital letter, and not from the
    // identifier "music". The unknown identifier is left out of the count as well, which is why
    // one item is named rather than two counted.
    EXPECT_EQ(rig.app->exclusionToast()->name, QStringLiteral("Music"));
}

TEST(LiveAppStoreExclusionsTest, TheNameIsTheLastNonEmptyComponentOfTheOnePathAsked) {
    ExclusionRig rig;
    // The root has no non-empty component, so there is no name to show although only one path was
    // asked. The announcement then falls back to the wording with the count, which gives "1
    // items".
    rig.excludeFolder(QStringLiteral("/"));
    ASSERT_TRUE(rig.app->exclusionToast().has_value());
    EXPECT_EQ(rig.app->exclusionToast()->name, std::nullopt);
    EXPECT_EQ(rig.announcer->announcements().back(), QStringLiteral("1 items are excluded") + suffix());
}

TEST(LiveAppStoreExclusionsTest, TheToastClosesAfterSevenSecondsOnlyWithoutAScreenReader) {
    {
        ExclusionRig rig(false);
        rig.excludeFolder(QStringLiteral("/home/a/Movies"));
        // Just short of the seven seconds the notice must still be open; the further 0.1 brings
        // the clock to 7 and closes it.
        rig.clock->advance(6.9);
        EXPECT_TRUE(rig.app->exclusionToast().has_value());
        rig.clock->advance(0.1);
        EXPECT_EQ(rig.app->exclusionToast(), std::nullopt);
    }
    ExclusionRig rig(true);
    rig.excludeFolder(QStringLiteral("/home/a/Movies"));
    // With a screen reader no dismissal is scheduled at all, rather than a later one, so the user
    // has as long as needed to reach the undo. The minute that follows confirms that nothing else
    // closes the notice.
    EXPECT_EQ(rig.dismissals(), 0u);
    rig.clock->advance(60);
    EXPECT_TRUE(rig.app->exclusionToast().has_value());
}

TEST(LiveAppStoreExclusionsTest, AReplacingToastGetsAFreshSevenSeconds) {
    ExclusionRig rig;
    rig.excludeFolder(QStringLiteral("/home/a/Movies"));
    rig.clock->advance(5);
    rig.excludeFolder(QStringLiteral("/home/a/Music"));
    // The first notice would close at 7 seconds. Replaced at 5, it must give way to a dismissal
    // due at 12, and one pending job shows that the old one was cancelled. At 7 the notice for
    // Music is still open, and at 12 it closes.
    EXPECT_EQ(rig.dismissals(), 1u);
    rig.clock->advance(2);
    ASSERT_TRUE(rig.app->exclusionToast().has_value());
    EXPECT_EQ(rig.app->exclusionToast()->name, QStringLiteral("Music"));
    rig.clock->advance(5);
    EXPECT_EQ(rig.app->exclusionToast(), std::nullopt);
}

TEST(LiveAppStoreExclusionsTest, ClosingTheToastCancelsItsDismissal) {
    ExclusionRig rig;
    rig.excludeFolder(QStringLiteral("/home/a/Movies"));
    rig.app->closeExclusionToast();
    EXPECT_EQ(rig.app->exclusionToast(), std::nullopt);
    // A job left behind could close a later notice before its own seven seconds are over.
    EXPECT_EQ(rig.dismissals(), 0u);
}

TEST(LiveAppStoreExclusionsTest, NothingIsExcludedWhileAScanRunsOrTheSettingsAreBeingSaved) {
    {
        ExclusionRig rig;
        // Begun without a terminal event, so the store stays in a running scan for the rest of
        // this block.
        rig.app->state().begin(QStringLiteral("running"));
        ASSERT_TRUE(rig.app->isScanning());
        rig.excludeFolder(QStringLiteral("/home/a/Movies"));
        EXPECT_EQ(rig.repository->saves, 0);
        EXPECT_EQ(rig.app->exclusionToast(), std::nullopt);
    }
    ExclusionRig rig;
    rig.repository->hold();
    // The task starts at the call and is kept waiting in its save by hold(), so the second
    // exclusion meets settings that are being saved. That one is expected to end without waiting
    // or queueing: one save and only Movies stored. The first task is finished only after
    // release(), as it cannot complete while its save is held.
    QCoro::Task<> first = rig.app->excludeFolder(QStringLiteral("/home/a/Movies"), QStringLiteral("Disk Analysis"));
    rig.excludeFolder(QStringLiteral("/home/a/Music"));
    rig.repository->release();
    finish(std::move(first));
    EXPECT_EQ(rig.repository->saves, 1);
    EXPECT_EQ(rig.savedExclusions(), std::vector<std::string>{"/home/a/Movies"});
    ASSERT_TRUE(rig.app->exclusionToast().has_value());
    EXPECT_EQ(rig.app->exclusionToast()->name, QStringLiteral("Movies"));
}

TEST(LiveAppStoreExclusionsTest, ASaveThatWroteNothingShowsNoToastAndClosesTheLastOne) {
    struct Case {
        const char* name;
        bool refuse;
    };
    for (const Case c : {Case{"the save is refused", true}, Case{"the revision did not move", false}}) {
        SCOPED_TRACE(c.name);
        ExclusionRig rig;
        // Leaves an open notice with its dismissal pending, so the failing exclusion below has
        // something to close.
        rig.excludeFolder(QStringLiteral("/home/a/Movies"));
        ASSERT_TRUE(rig.app->exclusionToast().has_value());
        if (c.refuse) {
            rig.memory->refusals.push_back(PersistenceError::Conflict);
        } else {
            // The save will answer success with the revision unchanged. Success alone is therefore
            // not enough for a notice: the store has to see that the revision moved.
            rig.memory->nextSaveKeepsRevision = true;
        }
        rig.excludeFolder(QStringLiteral("/home/a/Music"));
        EXPECT_EQ(rig.app->exclusionToast(), std::nullopt);
        EXPECT_EQ(rig.dismissals(), 0u);
        // Still the one announcement of the first exclusion; the second, which wrote nothing, must
        // not be read out as done.
        EXPECT_EQ(rig.announcer->announcements().size(), 1);
        // A refusal empties the controller, and the scope derived from it
        // drops the results; a save that changed nothing keeps them.
        if (!c.refuse) {
            EXPECT_EQ(rig.visibleIDs(), std::vector<std::string>{"music"});
        }
    }
}

// The end of the scan found the settings busy, and a write of its time was
// refused for the moment: the time waits in the queue and is written as
// soon as the exclusion's save returns the controller to ready, so the
// controller is saving again when the exclusion hears back. The exclusion's
// own save decides: it was saved, the notice shows and the scan stays; the
// same for its undo.
TEST(LiveAppStoreExclusionsTest, ALastScanTimeWrittenRightAfterTheExclusionKeepsTheScan) {
    ExclusionRig rig;
    rig.memory->answersOnTheNextTurn = true;
    LivePreferencesController& controller = *rig.app->preferences();
    // Leaves a last scan time waiting in the controller. The queued Conflict is used up by the
    // write that enqueueLastScan() tries, so the time stays queued while the controller is ready
    // for edits again. The assertions only leave this lambda when they fail, not the test, and
    // they need it to return void.
    const auto queueLastScan = [&](std::uint64_t secs) {
        rig.memory->refusals.push_back(PersistenceError::Conflict);
        finish(controller.enqueueLastScan(secs));
        ASSERT_EQ(controller.queuedLastScanSecs(), secs);
        ASSERT_TRUE(controller.canEdit());
    };

    queueLastScan(1'800'000'000);
    QCoro::Task<> excluding = rig.app->excludeFolder(QStringLiteral("/home/a/Movies"), QStringLiteral("Disk Analysis"));
    finish(std::move(excluding));
    EXPECT_EQ(rig.app->state().sessionID(), QStringLiteral("s")) << "the scan stays";
    EXPECT_EQ(rig.visibleIDs(), std::vector<std::string>{"music"});
    ASSERT_TRUE(rig.app->exclusionToast().has_value());
    EXPECT_EQ(rig.app->exclusionToast()->addedPaths, QStringList{QStringLiteral("/home/a/Movies")});
    // The exclusion finishes before the queued time is on record, because that write answers a
    // turn later. Settling lets it complete, so the stored value can be read.
    testing::settle();
    EXPECT_EQ(rig.memory->stored.preferences.lastScanSecs, 1'800'000'000u) << "the queued time was written";
    // Takes the selection again now that both writes are done; the later revision made by the
    // time's own save must not drop the scan either.
    rig.app->refreshPreferencesSelection();
    EXPECT_EQ(rig.app->state().sessionID(), QStringLiteral("s"));
    EXPECT_EQ(rig.visibleIDs(), std::vector<std::string>{"music"});

    // A different time from the first, so the check after the undo cannot pass on the value stored
    // earlier.
    queueLastScan(1'800'000'100);
    finish(rig.app->undoExclusion());
    testing::settle();
    EXPECT_EQ(rig.memory->stored.preferences.lastScanSecs, 1'800'000'100u);
    EXPECT_TRUE(rig.savedExclusions().empty());
    rig.app->refreshPreferencesSelection();
    EXPECT_EQ(rig.app->state().sessionID(), QStringLiteral("s")) << "the scan stays after the undo too";
    EXPECT_EQ(rig.visibleIDs(), (std::vector<std::string>{"movies", "clip", "music"}));
}

// An item whose name is not UTF-8 reaches the settings by its very bytes;
// they cannot keep it, nor an item removed since the scan listed it, nor one
// replaced by links in a loop, nor a pipe or a socket in an item's place.
// Each refuses that exclusion alone: no notice, the settings stay ready, the
// results stay, and the screen's error line says why.
TEST(LiveAppStoreExclusionsTest, AnItemTheSettingsCannotKeepIsRefusedAlone) {
    // An empty `refused` means the repository turns the path down by itself, for its bytes. The
    // others are turned down because the test lists them in MemoryRepository::refused.
    struct Case {
        std::string path;
        std::optional<PersistenceError> refused;
        QString reason;
    };
    // The first path is written as two adjacent literals because a hex escape takes in all the hex
    // digits that follow: "\xfeBad" would be read as one escape running through B, a and d. Split,
    // it is the bytes 0xff and 0xfe followed by the text "Bad".
    const Case cases[] = {
        {"/home/a/\xff\xfe"
         "Bad",
         std::nullopt, QStringLiteral("This folder's name can't be kept as a scan folder or an exclusion")},
        {"/home/a/Removed", PersistenceError::LocationUnavailable,
         QStringLiteral("This folder is no longer there or can no longer be read. Choose it again.")},
        {"/home/a/Looped", PersistenceError::LocationUnresolvable,
         QStringLiteral(
             "This path can't be followed: its links lead in a loop or it is too long. Choose another.")},
        {"/home/a/Pipe", PersistenceError::LocationNotAFolderOrFile,
         QStringLiteral("This is neither a folder nor a file. Only folders and files can be excluded.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        ExclusionRig rig(false, {}, {ExclusionRig::item("bad", c.path), ExclusionRig::item("music", "/home/a/Music")});
        if (c.refused) rig.memory->refused.emplace(c.path, *c.refused);
        rig.excludeItems({QStringLiteral("bad")});
        // Compares bytes, so the path has to survive the conversion to QString and back unchanged,
        // even where it is not valid UTF-8.
        EXPECT_EQ(rig.memory->remembered, std::vector<std::string>{c.path});
        EXPECT_EQ(rig.app->exclusionToast(), std::nullopt);
        // The refusal comes from remember(), before a save is tried. That is why the controller is
        // still ready and the results stay, unlike after a refused save.
        EXPECT_EQ(rig.repository->saves, 0);
        EXPECT_TRUE(rig.app->preferences()->canEdit());
        EXPECT_EQ(rig.app->state().sessionID(), QStringLiteral("s"));
        EXPECT_EQ(rig.visibleIDs(), (std::vector<std::string>{"bad", "music"}));
        EXPECT_EQ(rig.app->errorMessage(), c.reason);
    }
}

TEST(LiveAppStoreExclusionsTest, ExcludingTheSelectedItemDropsTheSelection) {
    ExclusionRig rig;
    // The selection outlives an exclusion that leaves its item visible, and is cleared only once
    // the item itself is hidden.
    rig.app->state().select(QStringLiteral("music"), QStringLiteral("s"));
    rig.excludeFolder(QStringLiteral("/home/a/Movies"));
    EXPECT_EQ(rig.app->state().selection(),
              (LiveScanSelection{.sessionID = QStringLiteral("s"), .itemID = QStringLiteral("music")}));

    rig.excludeFolder(QStringLiteral("/home/a/Music"));
    EXPECT_EQ(rig.app->state().selection(), std::nullopt);
}

// --- undo ---

TEST(LiveAppStoreExclusionsTest, UndoRemovesOnlyThePathsTheExclusionAdded) {
    ExclusionRig rig(false, {folderAt("/home/a/Music")});
    rig.excludeItems({QStringLiteral("movies"), QStringLiteral("music")});
    ASSERT_TRUE(rig.app->exclusionToast().has_value());
    // Music was saved before this exclusion, so only Movies counts as added. The clip needs no
    // path of its own, and with Movies and Music both covered no item is left visible.
    EXPECT_EQ(rig.app->exclusionToast()->addedPaths, QStringList{QStringLiteral("/home/a/Movies")});
    EXPECT_TRUE(rig.app->allItemsExcluded());

    finish(rig.app->undoExclusion());
    EXPECT_EQ(rig.app->exclusionToast(), std::nullopt);
    EXPECT_EQ(rig.dismissals(), 0u);
    // Removing all the paths that were asked for would also have lifted the older exclusion of
    // Music, which the user did not undo.
    EXPECT_EQ(rig.savedExclusions(), std::vector<std::string>{"/home/a/Music"});
    EXPECT_EQ(rig.app->rememberedExclusions(), rig.memory->stored.preferences.exclusions);
    EXPECT_EQ(rig.visibleIDs(), (std::vector<std::string>{"movies", "clip"}));
}

TEST(LiveAppStoreExclusionsTest, UndoWithNothingAddedOnlyClosesTheToast) {
    ExclusionRig rig(false, {folderAt("/home/a/Music")});
    rig.excludeFolder(QStringLiteral("/home/a/Music"));
    ASSERT_TRUE(rig.app->exclusionToast().has_value());
    EXPECT_TRUE(rig.app->exclusionToast()->addedPaths.isEmpty());
    // Read after the exclusion, as that may itself have saved. The comparison below then covers
    // the undo alone.
    const int saves = rig.repository->saves;

    finish(rig.app->undoExclusion());
    EXPECT_EQ(rig.app->exclusionToast(), std::nullopt);
    EXPECT_EQ(rig.repository->saves, saves);
    EXPECT_EQ(rig.savedExclusions(), std::vector<std::string>{"/home/a/Music"});
}

TEST(LiveAppStoreExclusionsTest, UndoWithoutAToastDoesNothing) {
    ExclusionRig rig(false, {folderAt("/home/a/Music")});
    // The undo works from the paths held by the notice. Without one there is nothing to remove, so
    // the saved exclusion stays and no save is made.
    finish(rig.app->undoExclusion());
    EXPECT_EQ(rig.repository->saves, 0);
    EXPECT_EQ(rig.savedExclusions(), std::vector<std::string>{"/home/a/Music"});
}

// --- the sections ---

// Every section of the completed scan "s" shows one thing inside
// /home/a/Movies and one outside it, each selected where the section
// selects.
void showSections(LiveAppStore& app) {
    // The phases are set on the models directly, without asking the engine, and carry the
    // identifier of the scan shown by the rig. Call this only after the rig has completed that
    // scan.
    const QString session = QStringLiteral("s");
    mvengine::CleanupCandidates candidates;
    candidates.sessionId = "s";
    candidates.items = {
        {.itemId = "thumbs", .ruleId = "user_caches", .displayPath = "/home/a/Movies/.cache", .allocatedBytes = 4096},
        {.itemId = "pip", .ruleId = "user_caches", .displayPath = "/home/a/.cache/pip", .allocatedBytes = 4096}};
    app.cleanup().setListingPhase(LiveCleanupModel::Flows::Ready{session, candidates});
    app.cleanup().setSelected({"thumbs", "pip"}, true);

    const auto largeRow = [](const std::string& id, const std::string& path) {
        mvengine::LargeOldRow row;
        row.selectionId = id;
        row.displayPath = path;
        row.allocatedBytes = 90'000'000;
        return row;
    };
    mvengine::LargeOldResult large;
    large.items = {largeRow("film", "/home/a/Movies/film.mkv"), largeRow("album", "/home/a/Music/album.wav")};
    large.matched = 2;
    large.complete = true;
    app.large().setPhase(LiveLargeModel::Phases::Ready{session, large});
    app.large().setSelected({"film", "album"}, true);

    const auto copy = [](const std::string& id, const std::string& path, bool kept) {
        return mvengine::DuplicateCopyRow{
            .id = id, .displayPaths = {path}, .allocatedBytes = 2'000'000, .linkCount = 1, .isKept = kept};
    };
    mvengine::DuplicatesResult duplicates;
    // Each group has two copies of 2,000,000 bytes and keeps one, so 2,000,000 are redundant per
    // group and 4,000,000 over both. In "clips" the kept copy lies outside the Movies folder and
    // the extra one inside it, so an exclusion of that folder splits the group instead of covering
    // it whole.
    duplicates.groups = {
        {.id = "clips", .allocatedBytes = 4'000'000,
         .copies = {copy("backup", "/home/a/Backup/clip.mov", true), copy("clip", "/home/a/Movies/clip.mov", false)},
         .redundantAllocatedBytes = 2'000'000},
        {.id = "songs", .allocatedBytes = 4'000'000,
         .copies = {copy("a", "/home/a/Music/a.flac", true), copy("b", "/home/a/Music/b.flac", false)},
         .redundantAllocatedBytes = 2'000'000}};
    duplicates.matchedGroups = 2;
    duplicates.redundantAllocatedBytes = 4'000'000;
    duplicates.complete = true;
    app.duplicates().setPhase(LiveDuplicatesModel::Phases::Ready{session, duplicates});
    // Selects the copies that are not marked as kept, here "clip" and "b".
    app.selectExtraDuplicateCopies();

    const auto developerRow = [](const std::string& id, const std::string& path) {
        mvengine::DeveloperRow row;
        row.id = id;
        row.displayPath = path;
        row.allocatedBytes = 400;
        return row;
    };
    mvengine::DeveloperFilesResult developer;
    developer.items = {developerRow("modules", "/home/a/Movies/site/node_modules"),
                       developerRow("target", "/home/a/code/target")};
    developer.matched = 2;
    developer.totalAllocatedBytes = 800;
    app.developer().setPhase(LiveDeveloperModel::Phases::Ready{session, developer});

    const auto leftover = [](const std::string& id, const std::string& path) {
        mvengine::LeftoverRow row;
        row.id = id;
        row.displayPath = path;
        row.allocatedBytes = 10;
        return row;
    };
    mvengine::LeftoversResult leftovers;
    leftovers.items = {leftover("gone", "/home/a/Movies/Library/Gone"), leftover("old", "/home/a/Library/Caches/Old")};
    leftovers.matched = 2;
    leftovers.totalAllocatedBytes = 30;
    app.apps().setPhase(AppsPhases::Ready{AppsPhases::Loaded{.inventory = {}, .leftovers = leftovers}});
    // Toggling selects only because nothing is selected yet; a second call for the same identifier
    // would clear it again.
    app.apps().toggleLeftover(QStringLiteral("gone"));
    app.apps().toggleLeftover(QStringLiteral("old"));

    const auto oldRow = [](const std::string& path) {
        mvengine::LastScanLargeOldRow row;
        row.displayPath = path;
        row.allocatedBytes = 30'000'000;
        return row;
    };
    mvengine::LastScanLargeOld old;
    old.rows = {oldRow("/home/a/Movies/old.mkv"), oldRow("/home/a/Documents/old.pdf")};
    old.totalCount = 2;
    old.complete = true;
    // The query is optional and has to be created before its fields are set.
    old.query.emplace();
    old.query->minBytes = 20'000'000;
    old.query->maxResults = 1000;
    old.searchedAtSecs = 1;
    app.oldFiles().restore(old);

    mvengine::ClaimsResult claims;
    // Gives the overview a claimed total to show, which the exclusion of a folder is then expected
    // to take away.
    claims.overviewBytes = 200'000'000;
    claims.complete = true;
    app.claims().setPhase(LiveClaimsModel::Phases::Ready{session, claims});
}

// What each section shows, by the identifiers it selects with.
std::map<std::string, std::vector<std::string>> shownBySection(const LiveAppStore& app) {
    // A section gets a key only when its first row is added, so an empty section is missing from
    // the map rather than present with an empty list. A map of six entries thus proves that each
    // of the six sections shows something.
    std::map<std::string, std::vector<std::string>> shown;
    for (const mvengine::CleanupCandidate& candidate : app.cleanup().candidates())
        shown["cleanup"].push_back(candidate.itemId);
    for (const mvengine::LargeOldRow& row : app.large().items()) shown["large"].push_back(row.selectionId);
    if (const auto* ready = std::get_if<LiveDuplicatesModel::Phases::Ready>(&app.duplicates().phase())) {
        for (const mvengine::DuplicateSet& group : ready->result.groups) {
            for (const mvengine::DuplicateCopyRow& copy : group.copies) shown["duplicates"].push_back(copy.id);
        }
    }
    if (const auto* ready = std::get_if<LiveDeveloperModel::Phases::Ready>(&app.developer().phase())) {
        for (const mvengine::DeveloperRow& row : ready->result.items) shown["developer"].push_back(row.id);
    }
    if (const LiveAppsModel::Loaded* loaded = app.apps().loaded()) {
        for (const mvengine::LeftoverRow& row : loaded->leftovers.items) shown["leftovers"].push_back(row.id);
    }
    if (const std::optional<OldFilesResult> old = app.oldFiles().displayedResult()) {
        for (const OldFilesRow& row : old->rows) shown["old files"].push_back(row.displayPath);
    }
    return shown;
}

// Holds its four sections even when nothing is selected in them, unlike shownBySection(). The
// developer section and the old files are left out, as showSections() selects nothing there. Sets
// are used because the order of a selection does not matter.
std::map<std::string, std::set<std::string>> selectedBySection(const LiveAppStore& app) {
    std::set<std::string> leftovers;
    for (const QString& id : app.apps().selectedLeftovers()) leftovers.insert(id.toStdString());
    return {{"cleanup", app.cleanup().selection()},
            {"large", app.large().selection()},
            {"duplicates", app.duplicates().selection()},
            {"leftovers", leftovers}};
}

// The apps badge is made from the apps model alone; the others are given the whole store.
std::map<std::string, QString> badges(const LiveAppStore& app) {
    return {{"cleanup", LiveCleanupViewModel::badge(app)},
            {"large", LiveLargeViewModel::badge(app)},
            {"duplicates", LiveDuplicatesViewModel::badge(app)},
            {"developer", LiveDeveloperViewModel::badge(app)},
            {"apps", LiveAppsViewModel::badge(app.apps())}};
}

TEST(LiveAppStoreExclusionsTest, AnExcludedFolderLeavesEverySectionWithItsCountsAndSelectionsUntilUndone) {
    ExclusionRig rig;
    showSections(*rig.app);
    // Kept to compare against after the undo, so that the rows must come back complete and in the
    // same order.
    const std::map<std::string, std::vector<std::string>> everything = shownBySection(*rig.app);
    ASSERT_EQ(everything.size(), 6u);
    const std::map<std::string, QString> two = {{"cleanup", QStringLiteral("2")},
                                                {"large", QStringLiteral("2")},
                                                {"duplicates", QStringLiteral("2")},
                                                {"developer", QStringLiteral("2")},
                                                {"apps", QStringLiteral("2")}};
    ASSERT_EQ(badges(*rig.app), two);
    ASSERT_TRUE(LiveOverviewViewModel(*rig.app).claimedTotal.has_value());

    rig.excludeFolder(QStringLiteral("/home/a/Movies"));
    // The group "clips" is gone as a whole, although its copy "backup" lies outside the folder:
    // with "clip" hidden only one copy is left, and a single copy is no duplicate. Keeping the
    // group would offer a file with no twin on show.
    const std::map<std::string, std::vector<std::string>> outside = {
        {"cleanup", {"pip"}},      {"large", {"album"}},   {"duplicates", {"a", "b"}},
        {"developer", {"target"}}, {"leftovers", {"old"}}, {"old files", {"/home/a/Documents/old.pdf"}}};
    EXPECT_EQ(shownBySection(*rig.app), outside);
    const std::map<std::string, std::set<std::string>> selected = {
        {"cleanup", {"pip"}}, {"large", {"album"}}, {"duplicates", {"b"}}, {"leftovers", {"old"}}};
    EXPECT_EQ(selectedBySection(*rig.app), selected);
    const std::map<std::string, QString> one = {{"cleanup", QStringLiteral("1")},
                                                {"large", QStringLiteral("1")},
                                                {"duplicates", QStringLiteral("1")},
                                                {"developer", QStringLiteral("1")},
                                                {"apps", QStringLiteral("1")}};
    EXPECT_EQ(badges(*rig.app), one);
    EXPECT_EQ(LiveOverviewViewModel(*rig.app).claimedTotal, std::nullopt)
        << "the claims counted what the sections no longer offer";
    EXPECT_EQ(rig.app->state().sessionID(), QStringLiteral("s")) << "the scan stays";

    // What was hidden cannot come back into a selection while excluded.
    rig.app->cleanup().setSelected({"thumbs"}, true);
    rig.app->large().toggle("film");
    rig.app->duplicates().toggle("clip");
    rig.app->apps().toggleLeftover(QStringLiteral("gone"));
    // Selecting the extra copies again must also work from the filtered groups, so it finds "b"
    // and not "clip".
    rig.app->selectExtraDuplicateCopies();
    EXPECT_EQ(selectedBySection(*rig.app), selected);

    finish(rig.app->undoExclusion());
    EXPECT_EQ(shownBySection(*rig.app), everything);
    EXPECT_EQ(badges(*rig.app), two);
    EXPECT_TRUE(LiveOverviewViewModel(*rig.app).claimedTotal.has_value());
    // The selection compared with is the one left by the exclusion. Bringing the old one back
    // would mark items for removal that the user has not chosen since.
    EXPECT_EQ(selectedBySection(*rig.app), selected) << "undo shows the items without selecting them";
}

// Two duplicate pairs wholly inside /home/a/Movies and one outside: once
// the folder is excluded, the duplicates screen's header and the overview
// read the pair outside's total, the figure its own row reads too.
TEST(LiveAppStoreExclusionsTest, AFolderHoldingWholeDuplicateGroupsLeavesTheTotalOfTheGroupLeft) {
    ExclusionRig rig;
    // Builds a group of two equal copies, the first kept and the second extra, so `bytes` is what
    // the group can free. The copies' identifiers are the group's with 1 and 2 added, such as
    // "trip1" and "trip2".
    const auto pair = [](const std::string& id, const std::string& first, const std::string& second,
                         std::uint64_t bytes) {
        const auto copy = [bytes](const std::string& copyId, const std::string& path, bool kept) {
            return mvengine::DuplicateCopyRow{
                .id = copyId, .displayPaths = {path}, .allocatedBytes = bytes, .linkCount = 1, .isKept = kept};
        };
        return mvengine::DuplicateSet{.id = id,
                                      .allocatedBytes = bytes,
                                      .copies = {copy(id + "1", first, true), copy(id + "2", second, false)},
                                      .redundantAllocatedBytes = bytes};
    };
    mvengine::DuplicatesResult duplicates;
    duplicates.groups = {pair("trip", "/home/a/Movies/Trip/a.mov", "/home/a/Movies/Backup/a.mov", 1'500'000),
                         pair("beach", "/home/a/Movies/Trip/b.mov", "/home/a/Movies/Backup/b.mov", 1'500'000),
                         pair("notes", "/home/a/notes.pdf", "/home/a/Desktop/notes.pdf", 1'200'000)};
    duplicates.matchedGroups = 3;
    // The sum over the three pairs: 1,500,000 + 1,500,000 + 1,200,000. Once both pairs in the
    // Movies folder are hidden, 1,200,000 must remain, so a total carried over from the unfiltered
    // result would show as 4.2 MB.
    duplicates.redundantAllocatedBytes = 4'200'000;
    duplicates.complete = true;
    rig.app->duplicates().setPhase(LiveDuplicatesModel::Phases::Ready{QStringLiteral("s"), duplicates});
    // Builds a new overview on each call, so the figure reflects the store at that moment. Without
    // a row for the duplicates it returns an empty string, which fails the comparison instead of
    // passing unnoticed.
    const auto overviewFigure = [&] {
        for (const OverviewModuleRow& row : LiveOverviewViewModel(*rig.app).sections) {
            if (row.route == Route::dups) return row.found;
        }
        return QString();
    };
    ASSERT_EQ(LiveDuplicatesViewModel(*rig.app).subtitle, QStringLiteral("3 groups \u00b7 up to 4.2 MB in extra copies"));
    ASSERT_EQ(overviewFigure(), QStringLiteral("Up to 4.2 MB"));

    rig.excludeFolder(QStringLiteral("/home/a/Movies"));
    // Created after the exclusion, so the header and the row are both read from the filtered
    // groups. They must agree on 1.2 MB, and the header changes to the singular "1 group".
    const LiveDuplicatesViewModel shown(*rig.app);
    ASSERT_EQ(shown.groups.size(), 1u);
    EXPECT_EQ(shown.groups.front().frees, QStringLiteral("Frees up to 1.2 MB"));
    EXPECT_EQ(shown.subtitle, QStringLiteral("1 group \u00b7 up to 1.2 MB in extra copies"));
    EXPECT_EQ(overviewFigure(), QStringLiteral("Up to 1.2 MB"));

    finish(rig.app->undoExclusion());
    EXPECT_EQ(LiveDuplicatesViewModel(*rig.app).subtitle, QStringLiteral("3 groups \u00b7 up to 4.2 MB in extra copies"));
}

TEST(LiveAppStoreExclusionsTest, AnExclusionSavedFromTheSettingsFiltersTheSectionsKeptAcrossScans) {
    ExclusionRig rig;
    showSections(*rig.app);
    // The settings save exclusions through the controller, not the store.
    finish(rig.app->preferences()->addExclusions({QStringLiteral("/home/a/Movies")}));
    ASSERT_EQ(rig.savedExclusions(), std::vector<std::string>{"/home/a/Movies"});
    // Checked before loaded() is dereferenced below. It also shows that the apps section kept its
    // result rather than being emptied.
    ASSERT_TRUE(rig.app->apps().loaded());
    std::vector<std::string> leftovers;
    for (const mvengine::LeftoverRow& row : rig.app->apps().loaded()->leftovers.items) leftovers.push_back(row.id);
    EXPECT_EQ(leftovers, std::vector<std::string>{"old"});
}

// Whatever a section offers, no review asks the engine to plan an item
// inside a saved exclusion.
TEST(LiveAppStoreExclusionsTest, NoReviewPlansAnExcludedItem) {
    ExclusionRig rig;
    std::vector<std::vector<std::string>> planned;
    // Notes the identifiers a review asks for and answers with a plan that accepts them all, so
    // nothing is filtered out on the engine's side.
    const auto plan = [&](const std::string& session, const std::vector<std::string>& ids) {
        planned.push_back(ids);
        return mvengine::CleanupPlan{
            .id = "plan", .operationId = "op", .sessionId = session, .itemIds = ids, .totalBytes = 0, .rejected = {}};
    };
    rig.engine->onPrepareCleanup = [&](const std::string& session, const std::vector<std::string>& ids)
        -> mvengine::EngineResult<mvengine::CleanupPlan> { return plan(session, ids); };
    // Both ways of asking the engine for a plan write to the same list, so an excluded item would
    // be seen whichever of them a review uses.
    rig.engine->onPrepareSelectedCleanup =
        [&](const std::string& session, const std::vector<std::string>& ids, mvengine::SelectionSource,
            const std::vector<std::string>&) -> mvengine::EngineResult<mvengine::CleanupPlan> {
        return plan(session, ids);
    };
    rig.engine->onReleaseCleanup = [](const std::string&) -> mvengine::EngineResult<void> { return {}; };
    showSections(*rig.app);
    rig.excludeFolder(QStringLiteral("/home/a/Movies"));

    // Each review is started, given time to get its plan, cancelled and settled before the next
    // one starts, so the three do not overlap and `planned` fills in the order of the calls.
    const auto review = [&](const std::function<void()>& start) {
        start();
        settle();
        rig.app->cancelCleanupReview();
        settle();
    };
    review([&] { rig.app->reviewCleanup(); });
    // Names the hidden film outright, as a stale screen might, and expects only the album to reach
    // the engine. The other two reviews go by the selections, which the exclusion has already cut
    // down to "pip" and "b".
    review([&] { rig.app->reviewLarge({"film", "album"}); });
    review([&] { rig.app->reviewDuplicates(); });
    EXPECT_EQ(planned, (std::vector<std::vector<std::string>>{{"pip"}, {"album"}, {"b"}}));
}

}  // namespace
}  // namespace mvcore::testing
