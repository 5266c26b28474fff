// The store's treemap navigation: loads of the current session's
// directories through the treemap query, the trail edits that load the new
// current directory, and the tile paths the saved exclusions cover.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "StoreTestSupport.h"

namespace mvcore::testing {
namespace live_app_store_treemap_test {

using mvengine::Treemap;
using Phases = LiveTreemapModel::Phases;

// Answers every load with a treemap of the directory asked for; records the
// requests. Its calls run on the engine-call threads.
class RecordingTreemapQuery final : public TreemapQuerying {
public:
    // An empty directoryId asks for the top of the tree and is recorded as such. The "top" name is
    // put in just for the answer, so a test can tell the two apart.
    struct Request {
        std::optional<std::string> directoryId;
        std::uint32_t maxTiles = 0;
        // Lets whole request lists be compared in one expectation, which checks order and number
        // of loads as well as their contents.
        bool operator==(const Request&) const = default;
    };

    mvengine::EngineResult<Treemap> treemap(const std::string& sessionId,
                                            const std::optional<std::string>& directoryId,
                                            std::uint32_t maxTiles) const override {
        // Loads arrive on other threads while the test reads the list on its own, so both sides
        // take the lock. The method is const in the interface, which is why the mutex and the list
        // are mutable.
        const std::lock_guard lock(mutex_);
        requests_.push_back({directoryId, maxTiles});
        return treemapOf(sessionId, directoryId.value_or("top"));
    }

    std::vector<Request> requests() const {
        // Returns a copy made under the lock. A reference would let the caller read the vector
        // while a load appends to it.
        const std::lock_guard lock(mutex_);
        return requests_;
    }
    std::optional<Request> lastRequest() const {
        const std::lock_guard lock(mutex_);
        // Calling back() on an empty vector is undefined, so no request yet is reported as an
        // empty optional.
        if (requests_.empty()) return std::nullopt;
        return requests_.back();
    }

    // Static and free of state, so the expected phase can be built from the same function that
    // produced the answer. Session "s" and directory "d1" give the display path "/data/d1".
    static Treemap treemapOf(const std::string& session, const std::string& directory) {
        Treemap made;
        made.sessionId = session;
        made.directory.id = directory;
        made.directory.displayPath = "/data/" + directory;
        return made;
    }

private:
    mutable std::mutex mutex_;
    mutable std::vector<Request> requests_;
};

mvengine::TreeEntry directoryEntry(const std::string& id) {
    mvengine::TreeEntry made;
    made.id = id;
    made.name = "name of " + id;
    made.kind = mvengine::EntryKind::Directory;
    return made;
}

// A store over the scripted engine with settings in a temporary folder and
// the recording treemap query, unless it is to use the engine's own.
struct TreemapStore {
    // Members are destroyed in reverse order, so this one, declared first, outlasts the folders,
    // the engine and the query.
    FinishingEngineCalls calls;
    TemporaryStore folders;
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::shared_ptr<RecordingTreemapQuery> query = std::make_shared<RecordingTreemapQuery>();
    std::unique_ptr<LiveAppStore> app;

    explicit TreemapStore(bool loadSettings = true, bool engineQuery = false) {
        // The engine needs the temporary settings domain before launch(), which may load the
        // settings at once.
        engine->domain = folders.domain();
        launch(loadSettings, engineQuery);
    }
    ~TreemapStore() {
        // The store goes first and pending work is run out while the query, the engine and the
        // folders still exist. Left to the members' own destruction, that work would not be
        // settled before they go.
        app.reset();
        settle();
    }

    // A new store on the same settings.
    void launch(bool loadSettings, bool engineQuery = false) {
        // The previous store is destroyed and settled before its successor opens the same
        // settings, so the two never overlap. On the first launch there is no store and the reset
        // does nothing.
        app.reset();
        settle();
        LiveAppStore::Options options =
            quietOptions(folders.repository(), std::make_shared<ScriptedActivity>());
        // Left unset, the option makes the store ask the engine itself.
        if (!engineQuery) options.treemapQuery = query;
        app = std::make_unique<LiveAppStore>(engine, std::move(options));
        if (loadSettings) finish(app->preferences()->reload());
    }

    LiveTreemapModel& treemap() { return app->treemap(); }
    // Session "s", its scan completed.
    void beginSession() {
        // The session has to be begun before its end is delivered, and the snapshot carries the
        // same id "s" that readyFor() expects.
        app->state().begin(QStringLiteral("s"));
        mvengine::ScanSnapshot snapshot;
        snapshot.sessionId = "s";
        app->state().receive(mvengine::ScanTerminal{mvengine::ScanTerminalCompleted{.snapshot = snapshot}});
    }
    // Crumbs "d1" … "dN" without loading.
    void openCrumbs(int count) {
        // Opens the crumbs on the model and not through the store, which is why no load follows.
        // The count starts at 1, so openCrumbs(3) leaves the trail d1, d2, d3 with d3 as the
        // current directory.
        for (int index = 1; index <= count; ++index)
            treemap().open(directoryEntry("d" + std::to_string(index)));
    }
    // The phase expected once a load has finished. The directory asked for stays empty for the
    // top, while the treemap in it is the one named "top", just as the recording query answers.
    Phases::Phase readyFor(const std::optional<std::string>& directory) const {
        std::optional<QString> asked;
        if (directory) asked = QString::fromStdString(*directory);
        return Phases::Ready{QStringLiteral("s"), asked,
                             RecordingTreemapQuery::treemapOf("s", directory.value_or("top"))};
    }
};

// Only a completed scan has a tree: without a session, while the session
// runs (or before the engine has even begun it) and after a scan that did
// not complete, nothing is asked of the engine and the phase stays.
TEST(LiveAppStoreTreemapTest, WithoutACompletedSessionNothingLoadsAndThePhaseStays) {
    using Ending = std::optional<mvengine::ScanTerminal>;
    // The two layers of optional mean different things. An empty outer value begins no session at
    // all; an outer value that is empty inside begins one and never ends it; a full one begins the
    // session and then delivers that ending.
    const std::vector<std::pair<const char*, std::optional<Ending>>> cases{
        {"no session", std::nullopt},
        {"running", Ending{}},
        {"cancelled", Ending{mvengine::ScanTerminalCancelled{.sessionId = "s"}}},
        {"failed", Ending{mvengine::ScanTerminalFailed{.sessionId = "s", .kind = mvengine::IssueKind::Unavailable}}},
    };
    for (const auto& [name, ending] : cases) {
        SCOPED_TRACE(name);
        TreemapStore fixture;
        if (ending) {
            fixture.app->state().begin(QStringLiteral("s"));
            if (*ending) fixture.app->state().receive(**ending);
        }
        // An old failure serves as a marker. A load that started would replace it with Loading, so
        // finding it unchanged after all four calls shows that none did.
        const Phases::Phase before = Phases::Failed{QStringLiteral("old"), TreemapFailure::notReady};
        fixture.treemap().setPhase(before);
        fixture.app->loadTreemap(std::nullopt, 0);
        fixture.app->reloadTreemap();
        // Opens one crumb, which gives treemapUp() a level to leave; on an empty trail it would
        // answer false.
        EXPECT_TRUE(fixture.app->openTreemapDirectory(directoryEntry("d1")));  // the trail still changes
        EXPECT_TRUE(fixture.app->treemapUp());
        settle();
        EXPECT_TRUE(fixture.query->requests().empty());
        EXPECT_EQ(fixture.treemap().phase(), before);
    }
}

TEST(LiveAppStoreTreemapTest, TheTileLimitIsTheDefaultForZeroAndCappedAtTheMaximum) {
    TreemapStore fixture;
    fixture.beginSession();
    // Pairs of the limit wanted and the limit that must reach the query: 0 stands for the default
    // of 64, 100 passes through unchanged, and 1000 is cut to 256.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases{{0, 64}, {100, 100}, {1000, 256}};
    for (const auto& [wanted, asked] : cases) {
        SCOPED_TRACE(wanted);
        fixture.app->loadTreemap(QStringLiteral("d"), wanted);
        // Read before settling, so Loading has to be set within loadTreemap() itself, with the
        // answer arriving later.
        EXPECT_EQ(fixture.treemap().phase(),
                  Phases::Phase(Phases::Loading{QStringLiteral("s"), QStringLiteral("d")}));
        settle();
        EXPECT_EQ(fixture.query->lastRequest(), (RecordingTreemapQuery::Request{"d", asked}));
        EXPECT_EQ(fixture.treemap().phase(), fixture.readyFor("d"));
    }
}

// The position is the number of crumbs to keep. From d1, d2, d3, going to 2 keeps d1 and d2 and
// loads d2; going to 0 empties the trail and loads the top.
TEST(LiveAppStoreTreemapTest, GoingToACrumbKeepsTheCrumbsBeforeItAndLoadsTheLastOfThem) {
    TreemapStore fixture;
    fixture.beginSession();
    fixture.openCrumbs(3);
    // The selection is a second witness: a refused move must leave it alone, and a successful one
    // must clear it.
    fixture.treemap().select(QStringLiteral("tile"));
    // The values just outside the accepted range. With three crumbs, 3 would keep the whole trail
    // and so is no move, and -1 is below the top.
    for (const std::int64_t position : {std::int64_t{3}, std::int64_t{-1}}) {
        SCOPED_TRACE(position);
        EXPECT_FALSE(fixture.app->treemapGoTo(position));
        settle();
        EXPECT_TRUE(fixture.query->requests().empty());
        EXPECT_EQ(fixture.treemap().trail().size(), 3u);
        EXPECT_EQ(fixture.treemap().selectedKey(), QStringLiteral("tile"));
    }
    EXPECT_TRUE(fixture.app->treemapGoTo(2));
    settle();
    EXPECT_EQ(fixture.treemap().trail().size(), 2u);
    EXPECT_EQ(fixture.treemap().selectedKey(), std::nullopt);
    // The complete list is compared, so this also proves that the refused moves before it asked
    // for nothing.
    EXPECT_EQ(fixture.query->requests(), (std::vector<RecordingTreemapQuery::Request>{{"d2", 64}}));
    EXPECT_EQ(fixture.treemap().phase(), fixture.readyFor("d2"));

    EXPECT_TRUE(fixture.app->treemapGoTo(0));
    settle();
    EXPECT_TRUE(fixture.treemap().trail().empty());
    EXPECT_EQ(fixture.query->lastRequest(), (RecordingTreemapQuery::Request{std::nullopt, 64}));
    EXPECT_EQ(fixture.treemap().phase(), fixture.readyFor(std::nullopt));
}

TEST(LiveAppStoreTreemapTest, OpeningLoadsOnlyANewDirectory) {
    TreemapStore fixture;
    fixture.beginSession();
    mvengine::TreeEntry file = directoryEntry("f");
    // Same shape of entry as a directory, with just the kind changed, so the refusal can be put
    // down to the kind.
    file.kind = mvengine::EntryKind::File;
    EXPECT_FALSE(fixture.app->openTreemapDirectory(file));
    settle();
    EXPECT_TRUE(fixture.query->requests().empty());

    EXPECT_TRUE(fixture.app->openTreemapDirectory(directoryEntry("d1")));
    settle();
    EXPECT_EQ(fixture.query->requests(), (std::vector<RecordingTreemapQuery::Request>{{"d1", 64}}));
    EXPECT_EQ(fixture.treemap().phase(), fixture.readyFor("d1"));

    // Opening the directory already shown is refused: no second crumb and no second load, so the
    // number of requests stays at 1.
    EXPECT_FALSE(fixture.app->openTreemapDirectory(directoryEntry("d1")));
    settle();
    EXPECT_EQ(fixture.query->requests().size(), 1u);
}

// Leaving a crumb loads its parent. From d1, d2 the first step loads d1 and the second loads the
// top, which is recorded as an empty directory with the default limit of 64.
TEST(LiveAppStoreTreemapTest, UpAtTheTopAnswersFalseAndLoadsNothing) {
    TreemapStore fixture;
    fixture.beginSession();
    EXPECT_FALSE(fixture.app->treemapUp());
    settle();
    EXPECT_TRUE(fixture.query->requests().empty());

    fixture.openCrumbs(2);
    EXPECT_TRUE(fixture.app->treemapUp());
    // Settled between the two steps, so that the load of d1 reaches the query before the next step
    // replaces it.
    settle();
    EXPECT_TRUE(fixture.app->treemapUp());
    settle();
    EXPECT_EQ(fixture.query->requests(),
              (std::vector<RecordingTreemapQuery::Request>{{"d1", 64}, {std::nullopt, 64}}));
    EXPECT_EQ(fixture.treemap().phase(), fixture.readyFor(std::nullopt));
}

TEST(LiveAppStoreTreemapTest, AReloadLoadsTheDirectoryShown) {
    TreemapStore fixture;
    fixture.beginSession();
    fixture.app->reloadTreemap();
    settle();
    // Changes the trail without loading, so the request for d1 below can come from nothing but the
    // reload. The reload before it ran with an empty trail and therefore asked for the top.
    fixture.openCrumbs(1);
    fixture.app->reloadTreemap();
    settle();
    EXPECT_EQ(fixture.query->requests(),
              (std::vector<RecordingTreemapQuery::Request>{{std::nullopt, 64}, {"d1", 64}}));
}

TEST(LiveAppStoreTreemapTest, WithoutATreemapQueryOfItsOwnTheStoreAsksTheEngine) {
    // The second argument leaves the recording query out of the options; the fixture still owns
    // one, but the store is not given it.
    TreemapStore fixture(true, true);
    std::vector<std::uint32_t> asked;
    fixture.engine->treemapAnswer = [&asked](const std::string& session,
                                             const std::optional<std::string>& directory,
                                             std::uint32_t tiles) -> mvengine::EngineResult<Treemap> {
        asked.push_back(tiles);
        return RecordingTreemapQuery::treemapOf(session, directory.value_or("top"));
    };
    fixture.beginSession();
    fixture.app->loadTreemap(QStringLiteral("d"), 7);
    settle();
    // The limit 7 is neither zero nor above the maximum, so it arrives as it was passed. One entry
    // in the list also means the engine was asked once.
    EXPECT_EQ(asked, std::vector<std::uint32_t>{7});
    EXPECT_EQ(fixture.treemap().phase(), fixture.readyFor("d"));
}

TEST(LiveAppStoreTreemapTest, ExcludedTilePathsAreThoseTheSavedExclusionsCover) {
    TreemapStore fixture(false);
    const QString movies = fixture.folders.folder(QStringLiteral("Movies"));
    const QString clip = movies + QStringLiteral("/clip.mov");
    const QString music = fixture.folders.folder(QStringLiteral("Music"));
    // Shares its beginning with the excluded folder but is a sibling: "MoviesX" is not inside
    // "Movies". A plain comparison of text prefixes would mark it by mistake.
    const QString neighbour = movies + QStringLiteral("X");
    const QStringList paths{movies, clip, music, neighbour};

    // Before the settings are loaded nothing is known to be excluded.
    EXPECT_TRUE(fixture.app->excludedTreemapPaths(paths).isEmpty());
    finish(fixture.app->preferences()->reload());
    EXPECT_TRUE(fixture.app->excludedTreemapPaths(paths).isEmpty());  // no exclusions saved
    finish(fixture.app->preferences()->addExclusions({movies}));
    // Makes sure the exclusion was really saved; otherwise the checks below would fail for a
    // reason that has nothing to do with the matching.
    ASSERT_FALSE(fixture.app->preferences()->snapshot()->preferences.exclusions.empty());

    // The excluded folder covers itself and what lies below it, so the clip is marked although it
    // was not excluded by name.
    EXPECT_EQ(fixture.app->excludedTreemapPaths(paths), (QSet<QString>{movies, clip}));
    EXPECT_TRUE(fixture.app->excludedTreemapPaths({}).isEmpty());
    // One path the check refuses fails the whole check: nothing is marked.
    EXPECT_TRUE(fixture.app->excludedTreemapPaths({clip, QStringLiteral("relative/path")}).isEmpty());

    // Saved, but a new store has not loaded them yet.
    fixture.launch(false);
    // Empty although the exclusion is on disk: the answer comes from the loaded snapshot, so a
    // caller has to ask again once the settings have been loaded.
    EXPECT_TRUE(fixture.app->excludedTreemapPaths(paths).isEmpty());
    finish(fixture.app->preferences()->reload());
    EXPECT_EQ(fixture.app->excludedTreemapPaths(paths), (QSet<QString>{movies, clip}));
}

}  // namespace live_app_store_treemap_test
}  // namespace mvcore::testing
