// Excluding from the results: which items the saved exclusions cover (with
// the one-by-one fall-back), the exclusion of items and folders with its
// notice, announcement and timed dismissal, the refusals, and undo. The
// settings live in memory, so that any path may be excluded.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "StoreTestSupport.h"

namespace mvcore::testing {
namespace {

using mvengine::PersistenceError;
using mvengine::PreferencesSnapshot;
using mvengine::RememberedLocation;

RememberedLocation folderAt(const std::string& path) {
    return RememberedLocation{.path = path, .directory = true};
}

// Settings held in memory: a save at the stored revision is the next
// revision, and a remembered path is taken as it is given.
class MemoryRepository final : public LivePreferencesRepository {
public:
    PreferencesSnapshot stored = firstSnapshot();
    // The next saves answer these errors, in order, without writing.
    std::deque<PersistenceError> refusals;
    // The next save answers success but leaves the revision where it was.
    bool nextSaveKeepsRevision = false;

    static PreferencesSnapshot firstSnapshot() {
        PreferencesSnapshot snapshot;
        snapshot.revision = 1;
        return snapshot;
    }

    // Answered as copies: the task's promise moves from an lvalue it is
    // given.
    QCoro::Task<PreferencesResult<PreferencesSnapshot>> load() override {
        PreferencesSnapshot answer = stored;
        co_return answer;
    }
    QCoro::Task<PreferencesResult<PreferencesSnapshot>> save(std::uint64_t expected,
                                                             mvengine::Preferences preferences) override {
        if (!refusals.empty()) {
            const PersistenceError refusal = refusals.front();
            refusals.pop_front();
            co_return std::unexpected(PreferencesError(refusal));
        }
        if (expected != stored.revision) co_return std::unexpected(PreferencesError(PersistenceError::Conflict));
        if (!std::exchange(nextSaveKeepsRevision, false)) {
            stored.revision += 1;
            stored.preferences = std::move(preferences);
        }
        PreferencesSnapshot answer = stored;
        co_return answer;
    }
    QCoro::Task<PreferencesResult<PreferencesSnapshot>> setAppLanguage(std::uint64_t,
                                                                       std::optional<AppTextLanguage>) override {
        co_return std::unexpected(PreferencesError(PersistenceError::Unavailable));
    }
    QCoro::Task<PreferencesResult<RememberedLocation>> remember(QString path) override {
        co_return folderAt(path.toStdString());
    }
    QCoro::Task<mvengine::LocationValidity> revalidate(RememberedLocation) override {
        co_return mvengine::LocationValidity::UnchangedCandidate;
    }
};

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
    FinishingEngineCalls calls;
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    std::shared_ptr<MockAnnouncer> announcer;
    std::shared_ptr<MemoryRepository> memory = std::make_shared<MemoryRepository>();
    std::shared_ptr<RecordingRepository> repository = std::make_shared<RecordingRepository>(memory);
    std::unique_ptr<LiveAppStore> app;
    // Jobs the store's other models keep on the clock.
    std::size_t otherJobs = 0;

    explicit ExclusionRig(bool screenReader = false,
                          std::vector<RememberedLocation> savedExclusions = {},
                          std::vector<mvengine::ScanItem> items = defaultItems())
        : announcer(std::make_shared<MockAnnouncer>(screenReader)) {
        memory->stored.preferences.exclusions = std::move(savedExclusions);
        LiveAppStore::Options options = quietOptions(repository, std::make_shared<ScriptedActivity>());
        options.scheduler = clock;
        options.announcer = announcer;
        app = std::make_unique<LiveAppStore>(engine, std::move(options));
        finish(app->preferences()->reload());
        app->refreshPreferencesSelection();
        show(std::move(items));
        otherJobs = clock->pendingCount();
    }

    ~ExclusionRig() {
        app.reset();
        settle();
    }

    static std::vector<mvengine::ScanItem> defaultItems() {
        return {item("movies", "/home/a/Movies"), item("clip", "/home/a/Movies/clip.mov"),
                item("music", "/home/a/Music")};
    }
    static mvengine::ScanItem item(const std::string& id, const std::string& path) {
        mvengine::ScanItem made;
        made.id = id;
        made.rootId = "root";
        made.displayPath = path;
        return made;
    }

    void show(std::vector<mvengine::ScanItem> items) {
        mvengine::ScanSnapshot snapshot;
        snapshot.sessionId = "s";
        snapshot.items = std::move(items);
        app->state().begin(QStringLiteral("s"));
        app->state().receive(mvengine::ScanTerminal{mvengine::ScanTerminalCompleted{snapshot}});
    }

    void excludeFolder(const QString& path) { finish(app->excludeFolder(path, QStringLiteral("Disk Analysis"))); }
    void excludeItems(const QStringList& ids) { finish(app->excludeItems(ids, QStringLiteral("Disk Analysis"))); }

    std::vector<std::string> visibleIDs() const {
        std::vector<std::string> ids;
        for (const mvengine::ScanItem& item : app->visibleItems()) ids.push_back(item.id);
        return ids;
    }
    std::vector<std::string> savedExclusions() const { return pathsOf(memory->stored.preferences.exclusions); }
    std::size_t dismissals() const { return clock->pendingCount() - otherJobs; }
};

// --- which items are excluded ---

TEST(LiveAppStoreExclusionsTest, TheSavedExclusionsHideTheItemsTheyCover) {
    ExclusionRig rig(false, {folderAt("/home/a/Movies")});
    EXPECT_EQ(rig.app->excludedItemIDs(), (QSet<QString>{QStringLiteral("movies"), QStringLiteral("clip")}));
    EXPECT_EQ(rig.visibleIDs(), std::vector<std::string>{"music"});
    EXPECT_FALSE(rig.app->allItemsExcluded());
}

TEST(LiveAppStoreExclusionsTest, AMalformedPathIsJudgedAloneAndCountsAsExcluded) {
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

    ExclusionRig empty(false, {folderAt("/home")}, {});
    EXPECT_TRUE(empty.app->excludedItemIDs().isEmpty());
    EXPECT_FALSE(empty.app->allItemsExcluded()) << "an empty scan is not all excluded";
}

// --- excluding ---

TEST(LiveAppStoreExclusionsTest, ExcludingAFolderNamesItInTheToastAndItsAnnouncement) {
    ExclusionRig rig;
    rig.excludeFolder(QStringLiteral("/home/a/Movies"));
    EXPECT_EQ(rig.app->exclusionToast(), (LiveExclusionToast{.count = 1,
                                                             .name = QStringLiteral("Movies"),
                                                             .from = QStringLiteral("Added from Disk Analysis"),
                                                             .addedPaths = {QStringLiteral("/home/a/Movies")}}));
    EXPECT_EQ(rig.announcer->announcements(),
              QStringList{QStringLiteral("\u201CMovies\u201D is excluded") + suffix()});
    EXPECT_EQ(rig.savedExclusions(), std::vector<std::string>{"/home/a/Movies"});
    EXPECT_EQ(rig.app->rememberedExclusions(), rig.memory->stored.preferences.exclusions);
    // The results lose the items at once, without a new scan.
    EXPECT_EQ(rig.visibleIDs(), std::vector<std::string>{"music"});
    EXPECT_EQ(rig.app->state().sessionID(), QStringLiteral("s"));
}

TEST(LiveAppStoreExclusionsTest, ExcludingSeveralItemsCountsThemAndMayExcludeEverything) {
    ExclusionRig rig;
    rig.excludeItems({QStringLiteral("movies"), QStringLiteral("clip"), QStringLiteral("music")});
    ASSERT_TRUE(rig.app->exclusionToast().has_value());
    EXPECT_EQ(rig.app->exclusionToast()->count, 3);
    EXPECT_EQ(rig.app->exclusionToast()->name, std::nullopt);
    EXPECT_EQ(rig.announcer->announcements(), QStringList{QStringLiteral("3 items are excluded") + suffix()});
    EXPECT_TRUE(rig.app->allItemsExcluded());
    EXPECT_TRUE(rig.app->visibleItems().empty());
}

TEST(LiveAppStoreExclusionsTest, UnknownIdentifiersAreSkippedAndNoneKnownExcludesNothing) {
    ExclusionRig rig;
    rig.excludeItems({QStringLiteral("gone")});
    EXPECT_EQ(rig.repository->saves, 0);
    EXPECT_EQ(rig.app->exclusionToast(), std::nullopt);

    rig.excludeItems({QStringLiteral("gone"), QStringLiteral("music")});
    ASSERT_TRUE(rig.app->exclusionToast().has_value());
    EXPECT_EQ(rig.app->exclusionToast()->count, 1);
    EXPECT_EQ(rig.app->exclusionToast()->name, QStringLiteral("Music"));
}

TEST(LiveAppStoreExclusionsTest, TheNameIsTheLastNonEmptyComponentOfTheOnePathAsked) {
    ExclusionRig rig;
    rig.excludeFolder(QStringLiteral("/"));
    ASSERT_TRUE(rig.app->exclusionToast().has_value());
    EXPECT_EQ(rig.app->exclusionToast()->name, std::nullopt);
    EXPECT_EQ(rig.announcer->announcements().back(), QStringLiteral("1 items are excluded") + suffix());
}

TEST(LiveAppStoreExclusionsTest, TheToastClosesAfterSevenSecondsOnlyWithoutAScreenReader) {
    {
        ExclusionRig rig(false);
        rig.excludeFolder(QStringLiteral("/home/a/Movies"));
        rig.clock->advance(6.9);
        EXPECT_TRUE(rig.app->exclusionToast().has_value());
        rig.clock->advance(0.1);
        EXPECT_EQ(rig.app->exclusionToast(), std::nullopt);
    }
    ExclusionRig rig(true);
    rig.excludeFolder(QStringLiteral("/home/a/Movies"));
    EXPECT_EQ(rig.dismissals(), 0u);
    rig.clock->advance(60);
    EXPECT_TRUE(rig.app->exclusionToast().has_value());
}

TEST(LiveAppStoreExclusionsTest, AReplacingToastGetsAFreshSevenSeconds) {
    ExclusionRig rig;
    rig.excludeFolder(QStringLiteral("/home/a/Movies"));
    rig.clock->advance(5);
    rig.excludeFolder(QStringLiteral("/home/a/Music"));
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
    EXPECT_EQ(rig.dismissals(), 0u);
}

TEST(LiveAppStoreExclusionsTest, NothingIsExcludedWhileAScanRunsOrTheSettingsAreBeingSaved) {
    {
        ExclusionRig rig;
        rig.app->state().begin(QStringLiteral("running"));
        ASSERT_TRUE(rig.app->isScanning());
        rig.excludeFolder(QStringLiteral("/home/a/Movies"));
        EXPECT_EQ(rig.repository->saves, 0);
        EXPECT_EQ(rig.app->exclusionToast(), std::nullopt);
    }
    ExclusionRig rig;
    rig.repository->hold();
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
        rig.excludeFolder(QStringLiteral("/home/a/Movies"));
        ASSERT_TRUE(rig.app->exclusionToast().has_value());
        if (c.refuse) {
            rig.memory->refusals.push_back(PersistenceError::Conflict);
        } else {
            rig.memory->nextSaveKeepsRevision = true;
        }
        rig.excludeFolder(QStringLiteral("/home/a/Music"));
        EXPECT_EQ(rig.app->exclusionToast(), std::nullopt);
        EXPECT_EQ(rig.dismissals(), 0u);
        EXPECT_EQ(rig.announcer->announcements().size(), 1);
        // A refusal empties the controller, and the scope derived from it
        // drops the results; a save that changed nothing keeps them.
        if (!c.refuse) {
            EXPECT_EQ(rig.visibleIDs(), std::vector<std::string>{"music"});
        }
    }
}

TEST(LiveAppStoreExclusionsTest, ExcludingTheSelectedItemDropsTheSelection) {
    ExclusionRig rig;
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
    EXPECT_EQ(rig.app->exclusionToast()->addedPaths, QStringList{QStringLiteral("/home/a/Movies")});
    EXPECT_TRUE(rig.app->allItemsExcluded());

    finish(rig.app->undoExclusion());
    EXPECT_EQ(rig.app->exclusionToast(), std::nullopt);
    EXPECT_EQ(rig.dismissals(), 0u);
    EXPECT_EQ(rig.savedExclusions(), std::vector<std::string>{"/home/a/Music"});
    EXPECT_EQ(rig.app->rememberedExclusions(), rig.memory->stored.preferences.exclusions);
    EXPECT_EQ(rig.visibleIDs(), (std::vector<std::string>{"movies", "clip"}));
}

TEST(LiveAppStoreExclusionsTest, UndoWithNothingAddedOnlyClosesTheToast) {
    ExclusionRig rig(false, {folderAt("/home/a/Music")});
    rig.excludeFolder(QStringLiteral("/home/a/Music"));
    ASSERT_TRUE(rig.app->exclusionToast().has_value());
    EXPECT_TRUE(rig.app->exclusionToast()->addedPaths.isEmpty());
    const int saves = rig.repository->saves;

    finish(rig.app->undoExclusion());
    EXPECT_EQ(rig.app->exclusionToast(), std::nullopt);
    EXPECT_EQ(rig.repository->saves, saves);
    EXPECT_EQ(rig.savedExclusions(), std::vector<std::string>{"/home/a/Music"});
}

TEST(LiveAppStoreExclusionsTest, UndoWithoutAToastDoesNothing) {
    ExclusionRig rig(false, {folderAt("/home/a/Music")});
    finish(rig.app->undoExclusion());
    EXPECT_EQ(rig.repository->saves, 0);
    EXPECT_EQ(rig.savedExclusions(), std::vector<std::string>{"/home/a/Music"});
}

}  // namespace
}  // namespace mvcore::testing
