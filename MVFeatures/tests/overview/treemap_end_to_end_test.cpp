// The treemap in the shell over the real engine: a scan of a fixture folder
// with two folders, "a" and "b" (300 small files), is browsed by double
// clicks, shown in the file manager, left by "Up", paged through in the
// group sheet, and a folder is excluded from scans from the inspector.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <coroutine>
#include <functional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "MVCore/foundation/FileActions.h"
#include "MVCore/store/EngineCapabilities.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/TreemapCell.h"
#include "MVFeatures/overview/LiveTreemapMap.h"
#include "MVFeatures/overview/LiveTreemapPanel.h"
#include "MVFeatures/overview/TreemapGroupSheet.h"
#include "MVFeatures/shell/LiveShellView.h"
#include "store/StoreTestSupport.h"
#include "support/grab.h"
#include "support/keyboard_rule.h"

namespace mvfeatures {
namespace {

using namespace mvcore::testing;

// The real engine with settings in a temporary folder past onboarding, a
// manual clock, and file actions that record what they are asked. The
// treemap is the engine's unless `treemapQuery` stands in front of it.
struct RealTreemapStore {
    using TreemapMaker = std::function<std::shared_ptr<mvcore::TreemapQuerying>(
        std::shared_ptr<const mvcore::TreemapQuerying> engine)>;

    FinishingEngineCalls calls;
    TemporaryStore folders;
    std::shared_ptr<mvcore::ManualScheduler> clock = std::make_shared<mvcore::ManualScheduler>();
    std::shared_ptr<mvcore::MockFileActions> files = std::make_shared<mvcore::MockFileActions>();
    std::shared_ptr<mvengine::Engine> engine =
        std::make_shared<mvengine::Engine>(mvengine::Engine::withLifecycle(folders.domain()));
    std::unique_ptr<mvcore::LiveAppStore> app;

    explicit RealTreemapStore(const TreemapMaker& treemapQuery = {}) {
        mvcore::LiveAppStore::Options options =
            quietOptions(folders.repository(), std::make_shared<ScriptedActivity>());
        options.scheduler = clock;
        options.fileActions = files;
        if (treemapQuery)
            options.treemapQuery = treemapQuery(std::make_shared<mvcore::EngineCapabilities>(engine));
        app = std::make_unique<mvcore::LiveAppStore>(engine, std::move(options));
        finish(app->preferences()->reload());
        finish(app->preferences()->completeOnboarding(false));
    }
    ~RealTreemapStore() {
        app.reset();
        settle();
    }

    template <class Running>
    void runWhile(Running running, int steps = 400) {
        for (int step = 0; step < steps && running(); ++step) {
            clock->advance(0.025);
            settle();
        }
    }
};

void writeFile(const QString& path, qsizetype bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bytes, 'x'));
}

TreemapCell* tileNamed(LiveTreemapPanel& panel, const QString& name) {
    for (TreemapCell* cell : panel.canvas()->map()->cells())
        if (cell->c().name == name || cell->c().name.endsWith(QLatin1Char('/') + name)) return cell;
    return nullptr;
}

QStringList crumbTexts(const LiveTreemapPanel& panel) {
    QStringList texts;
    for (QAbstractButton* crumb : panel.crumbs()) texts << crumb->text();
    return texts;
}

bool isLoading(const mvcore::LiveAppStore& store) {
    return !std::holds_alternative<mvcore::TreemapPhases::Ready>(store.treemap().phase()) &&
           !std::holds_alternative<mvcore::TreemapPhases::Failed>(store.treemap().phase());
}

// Scans from Disk Analysis in `view` and waits until the map is drawn.
void scanAndLoadTheMap(RealTreemapStore& fixture, LiveShellView& view) {
    mvcore::LiveAppStore& store = *fixture.app;
    auto* scan = view.findChild<QAbstractButton*>(QStringLiteral("live.scan"));
    ASSERT_NE(scan, nullptr);
    scan->click();
    for (int turn = 0; turn < 50 && !store.isScanning(); ++turn) settle();
    fixture.runWhile([&] { return store.isScanning(); });
    ASSERT_TRUE(store.state().terminal().has_value());
    ASSERT_TRUE(std::holds_alternative<mvengine::ScanTerminalCompleted>(*store.state().terminal()));
    fixture.runWhile([&] { return isLoading(store); });
    settle();

    auto* panel = view.findChild<LiveTreemapPanel*>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());
    ASSERT_TRUE(std::holds_alternative<mvcore::TreemapPhases::Ready>(store.treemap().phase()));
    ASSERT_NE(view.findChild<QWidget*>(QStringLiteral("live.treemap.map")), nullptr);
}

// Disk Analysis in the shell, light and at the regular window size, with
// `root` saved as the one folder to scan.
struct AnalysisWindow {
    AnalysisWindow(RealTreemapStore& fixture, const QString& root)
        : shell(remembered(fixture, root)), view(*fixture.app, atAnalysis(shell), nullptr) {
        mvdesign::setTheme(&view, mvdesign::MVTheme::light);
        view.resize(1440, 960);
        view.show();
        settle();
    }

    static mvcore::LiveAppStore& remembered(RealTreemapStore& fixture, const QString& root) {
        finish(fixture.app->preferences()->rememberRoots({root}));
        fixture.app->refreshPreferencesSelection();
        return *fixture.app;
    }
    static mvcore::LiveShellViewModel& atAnalysis(mvcore::LiveShellViewModel& shell) {
        shell.setShellReachable(true);
        shell.go(mvcore::Route::analysis);
        return shell;
    }

    mvcore::LiveShellViewModel shell;
    LiveShellView view;
};

TEST(LiveTreemapEndToEnd, BrowsesRevealsPagesAndExcludesOnTheRealEngine) {
    RealTreemapStore fixture;
    const QString root = fixture.folders.folder(QStringLiteral("scanned"));
    QDir(root).mkpath(QStringLiteral("a"));
    QDir(root).mkpath(QStringLiteral("b"));
    writeFile(root + QStringLiteral("/a/big.bin"), 256 * 1024);
    for (int index = 0; index < 300; ++index)
        writeFile(root + QStringLiteral("/b/file-%1.txt").arg(index, 3, 10, QLatin1Char('0')),
                  1024 + index * 16);
    AnalysisWindow window(fixture, root);
    mvcore::LiveAppStore& store = *fixture.app;
    LiveShellView& view = window.view;

    scanAndLoadTheMap(fixture, view);
    if (HasFatalFailure()) return;
    const auto loading = [&] { return isLoading(store); };
    auto* panel = view.findChild<LiveTreemapPanel*>();

    // Double clicks on the scanned folder, then on "a".
    const auto descend = [&](const QString& name) {
        TreemapCell* tile = tileNamed(*panel, name);
        QStringList names;
        for (TreemapCell* cell : panel->canvas()->map()->cells()) names << cell->c().name;
        ASSERT_NE(tile, nullptr) << name.toStdString() << " among "
                                 << names.join(QLatin1Char('|')).toStdString();
        QTest::mouseDClick(tile, Qt::LeftButton, {}, tile->rect().center());
        fixture.runWhile(loading);
        settle();
    };
    descend(QStringLiteral("scanned"));
    descend(QStringLiteral("a"));
    // The scanned folder is named by its path.
    EXPECT_EQ(crumbTexts(*panel),
              (QStringList{QStringLiteral("Scanned folders"), root, QStringLiteral("a")}));
    mvdesign::testing::grab(view, QStringLiteral("treemap_e2e_folder_a"));

    auto* openInFinder = view.findChild<QAbstractButton*>(QStringLiteral("live.treemap.openInFinder"));
    ASSERT_NE(openInFinder, nullptr);
    ASSERT_TRUE(openInFinder->isVisibleTo(&view));
    openInFinder->click();
    settle();
    ASSERT_EQ(fixture.files->calls().size(), 1u);
    const auto* reveal = std::get_if<mvcore::FileActionReveal>(&fixture.files->calls()[0]);
    ASSERT_NE(reveal, nullptr);
    EXPECT_EQ(reveal->paths, QStringList{root + QStringLiteral("/a")});

    view.findChild<QAbstractButton*>(QStringLiteral("live.treemap.up"))->click();
    fixture.runWhile(loading);
    settle();
    EXPECT_EQ(crumbTexts(*panel), (QStringList{QStringLiteral("Scanned folders"), root}));

    // In "b" the group sheet pages to the end without listing a row twice.
    descend(QStringLiteral("b"));
    auto* other = view.findChild<QAbstractButton*>(QStringLiteral("live.treemap.other"));
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->isVisibleTo(&view));
    other->click();
    fixture.runWhile([&] { return panel->groupSheet() && panel->groupSheet()->model().isLoading(); });
    settle();
    TreemapGroupSheet* sheet = panel->groupSheet();
    ASSERT_NE(sheet, nullptr);
    mvdesign::testing::grab(view, QStringLiteral("treemap_e2e_group"));
    for (int page = 0; page < 20 && sheet->model().hasMore(); ++page) {
        auto* more = sheet->findChild<QAbstractButton*>(QStringLiteral("live.treemap.group.more"));
        ASSERT_NE(more, nullptr);
        more->click();
        fixture.runWhile([&] { return sheet->model().isLoading(); });
        settle();
    }
    EXPECT_FALSE(sheet->model().hasMore());
    EXPECT_FALSE(sheet->model().errorText().has_value());
    std::set<QString> ids;
    for (const mvcore::TreemapGroupRow& row : sheet->model().rows()) EXPECT_TRUE(ids.insert(row.id).second);
    EXPECT_GT(ids.size(), 64u);
    EXPECT_EQ(
        sheet->findChild<QAbstractButton*>(QStringLiteral("live.treemap.group.more"))->isVisibleTo(sheet),
        false);

    // Escape closes the sheet before the shell's own Escape steps see it.
    QApplication::setActiveWindow(&view);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    ASSERT_TRUE(sheet->isAncestorOf(focus));
    QTest::keyClick(focus, Qt::Key_Escape);
    settle();
    EXPECT_EQ(panel->groupSheet(), nullptr);
    EXPECT_EQ(window.shell.route(), mvcore::Route::analysis);

    // Back in "scanned", "a" is excluded from scans from its inspector.
    view.findChild<QAbstractButton*>(QStringLiteral("live.treemap.up"))->click();
    fixture.runWhile(loading);
    settle();
    EXPECT_EQ(panel->groupSheet(), nullptr);
    TreemapCell* a = tileNamed(*panel, QStringLiteral("a"));
    ASSERT_NE(a, nullptr);
    QTest::mouseClick(a, Qt::LeftButton, {}, a->rect().center());
    settle();
    auto* exclude = view.findChild<QAbstractButton*>(QStringLiteral("live.treemap.exclude"));
    ASSERT_NE(exclude, nullptr);
    ASSERT_TRUE(exclude->isVisibleTo(&view));
    ASSERT_TRUE(exclude->isEnabled());
    exclude->click();
    fixture.runWhile([&] {
        auto* excluded = view.findChild<QWidget*>(QStringLiteral("live.treemap.excluded"));
        return excluded == nullptr || !excluded->isVisibleTo(&view);
    });
    auto* excluded = view.findChild<mvdesign::MVText*>(QStringLiteral("live.treemap.excluded"));
    ASSERT_NE(excluded, nullptr);
    EXPECT_TRUE(excluded->isVisibleTo(&view));
    EXPECT_EQ(excluded->text(), QStringLiteral("Excluded from scans"));
    EXPECT_FALSE(exclude->isVisibleTo(&view));
    mvdesign::testing::grab(view, QStringLiteral("treemap_e2e_excluded"));
}

// Opening a folder in the map, by a double click as by Return, keeps the
// keyboard focus in the map: the opened tile goes with its level, and focus
// lands on the new level's first tile, with its ring, never on the page
// around the map; Tab goes on from there through the map.
TEST(LiveTreemapEndToEnd, OpeningAFolderLeavesFocusOnTheNewLevelsFirstTile) {
    for (const bool byKeyboard : {false, true}) {
        SCOPED_TRACE(byKeyboard ? "Return" : "double click");
        RealTreemapStore fixture;
        const QString root = fixture.folders.folder(QStringLiteral("scanned"));
        for (const char* folder : {"a", "b"}) QDir(root).mkpath(QString::fromLatin1(folder));
        writeFile(root + QStringLiteral("/a/big.bin"), 256 * 1024);
        writeFile(root + QStringLiteral("/b/small.bin"), 64 * 1024);
        AnalysisWindow window(fixture, root);
        mvcore::LiveAppStore& store = *fixture.app;
        LiveShellView& view = window.view;
        QApplication::setActiveWindow(&view);
        settle();
        scanAndLoadTheMap(fixture, view);
        if (HasFatalFailure()) return;
        auto* panel = view.findChild<LiveTreemapPanel*>();

        TreemapCell* scanned = tileNamed(*panel, QStringLiteral("scanned"));
        ASSERT_NE(scanned, nullptr);
        if (byKeyboard) {
            scanned->setFocus(Qt::TabFocusReason);
            QTest::keyClick(scanned, Qt::Key_Return);
        } else {
            // The first click of the pair selects (and focuses) the tile.
            QTest::mouseClick(scanned, Qt::LeftButton, {}, scanned->rect().center());
            settle();
            scanned = tileNamed(*panel, QStringLiteral("scanned"));
            ASSERT_NE(scanned, nullptr);
            QTest::mouseDClick(scanned, Qt::LeftButton, {}, scanned->rect().center());
        }
        fixture.runWhile([&] { return isLoading(store); });
        settle();
        ASSERT_EQ(crumbTexts(*panel), (QStringList{QStringLiteral("Scanned folders"), root}));

        const std::vector<TreemapCell*> tiles = panel->canvas()->map()->cells();
        ASSERT_GE(tiles.size(), 2U);
        QWidget* focus = QApplication::focusWidget();
        if (focus == nullptr) {
            ADD_FAILURE() << "nothing has focus";
            continue;
        }
        EXPECT_EQ(focus, tiles.front()) << focus->metaObject()->className() << " "
                                        << focus->accessibleName().toStdString();
        EXPECT_EQ(panel->canvas()->map()->focused()->value(), tiles.front()->c().key);
        EXPECT_TRUE(tiles.front()->showsFocusRing());
        if (!byKeyboard) mvdesign::testing::grab(view, QStringLiteral("treemap_e2e_opened_by_double_click"));
        QTest::keyClick(focus, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), tiles[1]) << "Tab goes on through the map";
    }
}

// A tile of the map has the keyboard's focus when a scan begins that the
// user did not start from it (from the menu, or while another window is
// active): the scan hides the map, and "Cancel" keeps the focus meanwhile.
// Its end draws the map anew, and the tile drawn in the place of the one
// that had the focus, for the same folder, takes the focus back with its
// ring, however the window stood meanwhile; when that folder is not on the
// new map (the scan draws the top of the scanned folders, the focus was a
// level further down), the map's first tile does.
TEST(LiveTreemapEndToEnd, TheFocusedTileTakesTheFocusBackOnceAScanDrawsTheMapAnew) {
    for (const bool inactive : {false, true}) {
        for (const bool deeper : {false, true}) {
            SCOPED_TRACE(std::string(inactive ? "another window active" : "the window active") +
                         (deeper ? ", a tile of the level below" : ", a tile of the top"));
            RealTreemapStore fixture;
            const QString root = fixture.folders.folder(QStringLiteral("scanned"));
            for (const char* folder : {"a", "b"}) QDir(root).mkpath(QString::fromLatin1(folder));
            writeFile(root + QStringLiteral("/a/big.bin"), 256 * 1024);
            writeFile(root + QStringLiteral("/b/small.bin"), 64 * 1024);
            const QString other = fixture.folders.folder(QStringLiteral("other"));
            writeFile(other + QStringLiteral("/data.bin"), 32 * 1024);
            AnalysisWindow window(fixture, root);
            finish(fixture.app->preferences()->rememberRoots({root, other}));
            fixture.app->refreshPreferencesSelection();
            mvcore::LiveAppStore& store = *fixture.app;
            LiveShellView& view = window.view;
            QApplication::setActiveWindow(&view);
            settle();
            scanAndLoadTheMap(fixture, view);
            if (HasFatalFailure()) return;
            auto* panel = view.findChild<LiveTreemapPanel*>();
            TreemapCell* focused = tileNamed(*panel, QStringLiteral("other"));
            if (deeper) {
                TreemapCell* scanned = tileNamed(*panel, QStringLiteral("scanned"));
                ASSERT_NE(scanned, nullptr);
                scanned->setFocus(Qt::TabFocusReason);
                QTest::keyClick(scanned, Qt::Key_Return);
                fixture.runWhile([&] { return isLoading(store); });
                settle();
                focused = tileNamed(*panel, QStringLiteral("b"));
            }
            ASSERT_NE(focused, nullptr);
            focused->setFocus(Qt::TabFocusReason);
            settle();
            ASSERT_TRUE(focused->showsFocusRing());
            const QString path = *panel->tileIdentity(focused);

            QWidget elsewhere;
            if (inactive) {
                elsewhere.show();
                QApplication::setActiveWindow(&elsewhere);
                settle();
            }
            ASSERT_TRUE(std::holds_alternative<mvcore::ScanStartOutcome::Started>(store.startScan({}).value));
            for (int turn = 0; turn < 50 && !store.isScanning(); ++turn) settle();
            fixture.runWhile([&] { return store.isScanning(); });
            fixture.runWhile([&] { return isLoading(store); });
            settle();
            if (inactive) {
                QApplication::setActiveWindow(&view);
                settle();
            }
            ASSERT_TRUE(std::holds_alternative<mvcore::TreemapPhases::Ready>(store.treemap().phase()));
            const std::vector<TreemapCell*> tiles = panel->canvas()->map()->cells();
            ASSERT_FALSE(tiles.empty());
            QWidget* expected = deeper ? tiles.front() : tileNamed(*panel, QStringLiteral("other"));
            ASSERT_NE(expected, nullptr);
            EXPECT_EQ(QApplication::focusWidget(), expected)
                << testing::describeFocus(QApplication::focusWidget()).toStdString();
            if (!deeper) {
                EXPECT_EQ(panel->tileIdentity(expected), path);
            }
            testing::KeyboardWalk walk(view, QStringLiteral("analysis"));
            walk.check(QStringLiteral("the scan drew the map anew"));
        }
    }
}

// Engine calls run at once, as `FinishingEngineCalls` runs them, but while
// `holding` is on the searches wait for `release`: a section call that keeps
// the scan for as long as it takes. Installed over the fixture's calls.
class SearchesHeld final : public mvcore::EngineCallExecutor {
public:
    explicit SearchesHeld(std::atomic<bool>& holding) : holding(holding), installed_(*this) {}
    SearchesHeld(const SearchesHeld&) = delete;
    SearchesHeld& operator=(const SearchesHeld&) = delete;
    ~SearchesHeld() override { release(); }

    std::atomic<bool>& holding;

    void submit(mvcore::EngineCallKind kind, std::function<void()> job, mvcore::ResumeOnce waiting) override {
        if (holding && kind == mvcore::EngineCallKind::search) {
            held_.push_back({std::move(job), waiting});
            return;
        }
        runThenResumeFromTheLoop(std::move(job), waiting);
    }
    std::size_t heldCalls() const { return held_.size(); }
    void release() {
        holding = false;
        for (Call& call : std::exchange(held_, {}))
            runThenResumeFromTheLoop(std::move(call.job), call.waiting);
    }

private:
    struct Call {
        std::function<void()> job;
        mvcore::ResumeOnce waiting;
    };

    mvcore::ScopedEngineCallExecutor installed_;
    std::vector<Call> held_;
};

// The engine's treemap, which answers `Busy` while a held section call keeps
// the scan, as the engine does while a section holds the scan's lock.
class HeldScanTreemap final : public mvcore::TreemapQuerying {
public:
    HeldScanTreemap(std::shared_ptr<const mvcore::TreemapQuerying> engine, const std::atomic<bool>& held)
        : engine_(std::move(engine)), held_(held) {}

    mutable std::atomic<int> busyAnswers{0};

    mvengine::EngineResult<mvengine::Treemap> treemap(const std::string& sessionId,
                                                      const std::optional<std::string>& directoryId,
                                                      std::uint32_t maxTiles) const override {
        if (held_) {
            ++busyAnswers;
            return std::unexpected(mvengine::EngineError::Busy);
        }
        return engine_->treemap(sessionId, directoryId, maxTiles);
    }

private:
    std::shared_ptr<const mvcore::TreemapQuerying> engine_;
    const std::atomic<bool>& held_;
};

// Twenty scans in a row of a small home with the treemap panel shown: after
// each, the sections keep the scan far longer than the treemap's forty
// attempts last, and the panel waits with its loading row and then draws the
// map; it never says the treemap is unavailable.
TEST(LiveTreemapEndToEnd, AfterEachOfTwentyScansTheMapWaitsForTheSectionsAndLoads) {
    std::atomic<bool> holding{false};
    std::shared_ptr<HeldScanTreemap> query;
    RealTreemapStore fixture([&](std::shared_ptr<const mvcore::TreemapQuerying> engine) {
        query = std::make_shared<HeldScanTreemap>(std::move(engine), holding);
        return query;
    });
    SearchesHeld calls(holding);
    const QString home = fixture.folders.folder(QStringLiteral("home"));
    for (const char* folder :
         {".cache/pip/http", "project/node_modules/left-pad", "project/build", "Downloads"})
        QDir(home).mkpath(QString::fromLatin1(folder));
    writeFile(home + QStringLiteral("/.cache/pip/http/wheel.bin"), 96 * 1024);
    writeFile(home + QStringLiteral("/project/node_modules/left-pad/index.js"), 8 * 1024);
    writeFile(home + QStringLiteral("/project/build/app.o"), 64 * 1024);
    writeFile(home + QStringLiteral("/Downloads/disk.iso"), 512 * 1024);
    writeFile(home + QStringLiteral("/Downloads/disk copy.iso"), 512 * 1024);
    AnalysisWindow window(fixture, home);
    mvcore::LiveAppStore& store = *fixture.app;
    LiveShellView& view = window.view;
    auto* scan = view.findChild<QAbstractButton*>(QStringLiteral("live.scan"));
    ASSERT_NE(scan, nullptr);
    const auto shownNamed = [&](const char* identifier) {
        const QList<QWidget*> found = view.findChildren<QWidget*>(QString::fromLatin1(identifier));
        return std::any_of(found.begin(), found.end(),
                           [&](const QWidget* widget) { return widget->isVisibleTo(&view); });
    };

    for (int number = 1; number <= 20; ++number) {
        SCOPED_TRACE(number);
        calls.holding = true;
        ASSERT_TRUE(scan->isEnabled());
        scan->click();
        for (int turn = 0; turn < 50 && !store.isScanning(); ++turn) settle();
        fixture.runWhile([&] { return store.isScanning(); });
        ASSERT_TRUE(store.state().terminal().has_value());
        ASSERT_TRUE(std::holds_alternative<mvengine::ScanTerminalCompleted>(*store.state().terminal()));
        // The sections reach their first search, which keeps the scan.
        fixture.runWhile([&] { return calls.heldCalls() == 0; });
        ASSERT_EQ(calls.heldCalls(), 1u);

        const int busyBefore = query->busyAnswers;
        for (int step = 0; step < 60; ++step) {
            fixture.clock->advance(0.025);
            settle();
        }
        EXPECT_GT(query->busyAnswers - busyBefore, 40) << "busy for longer than the treemap's attempts";
        EXPECT_TRUE(store.treemap().isLoading());
        EXPECT_TRUE(shownNamed("live.treemap.loading"));
        EXPECT_FALSE(shownNamed("live.treemap.error"));

        calls.release();
        fixture.runWhile([&] { return store.treemap().isLoading(); });
        ASSERT_TRUE(std::holds_alternative<mvcore::TreemapPhases::Ready>(store.treemap().phase()))
            << "the map loads once the sections let the scan go";
        settle();
        EXPECT_TRUE(shownNamed("live.treemap.map"));
        EXPECT_FALSE(shownNamed("live.treemap.error"));
        fixture.runWhile([&] { return store.sectionsSession().has_value(); });
    }
    mvdesign::testing::grab(view, QStringLiteral("treemap_e2e_twentieth_scan"));
}

}  // namespace
}  // namespace mvfeatures
