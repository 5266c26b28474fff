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

#include <set>
#include <variant>

#include "MVCore/foundation/FileActions.h"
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

namespace mvfeatures {
namespace {

using namespace mvcore::testing;

// The real engine with settings in a temporary folder past onboarding, a
// manual clock, and file actions that record what they are asked.
struct RealTreemapStore {
    FinishingEngineCalls calls;
    TemporaryStore folders;
    std::shared_ptr<mvcore::ManualScheduler> clock = std::make_shared<mvcore::ManualScheduler>();
    std::shared_ptr<mvcore::MockFileActions> files = std::make_shared<mvcore::MockFileActions>();
    std::shared_ptr<mvengine::Engine> engine =
        std::make_shared<mvengine::Engine>(mvengine::Engine::withLifecycle(folders.domain()));
    std::unique_ptr<mvcore::LiveAppStore> app;

    RealTreemapStore() {
        mvcore::LiveAppStore::Options options =
            quietOptions(folders.repository(), std::make_shared<ScriptedActivity>());
        options.scheduler = clock;
        options.fileActions = files;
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

TEST(LiveTreemapEndToEnd, BrowsesRevealsPagesAndExcludesOnTheRealEngine) {
    RealTreemapStore fixture;
    const QString root = fixture.folders.folder(QStringLiteral("scanned"));
    QDir(root).mkpath(QStringLiteral("a"));
    QDir(root).mkpath(QStringLiteral("b"));
    writeFile(root + QStringLiteral("/a/big.bin"), 256 * 1024);
    for (int index = 0; index < 300; ++index)
        writeFile(root + QStringLiteral("/b/file-%1.txt").arg(index, 3, 10, QLatin1Char('0')),
                  1024 + index * 16);
    finish(fixture.app->preferences()->rememberRoots({root}));
    fixture.app->refreshPreferencesSelection();
    mvcore::LiveAppStore& store = *fixture.app;

    mvcore::LiveShellViewModel shell(store);
    shell.setShellReachable(true);
    shell.go(mvcore::Route::analysis);
    LiveShellView view(store, shell, nullptr);
    mvdesign::setTheme(&view, mvdesign::MVTheme::light);
    view.resize(1440, 960);
    view.show();
    settle();

    auto* scan = view.findChild<QAbstractButton*>(QStringLiteral("live.scan"));
    ASSERT_NE(scan, nullptr);
    scan->click();
    for (int turn = 0; turn < 50 && !store.isScanning(); ++turn) settle();
    fixture.runWhile([&] { return store.isScanning(); });
    ASSERT_TRUE(store.state().terminal().has_value());
    ASSERT_TRUE(std::holds_alternative<mvengine::ScanTerminalCompleted>(*store.state().terminal()));
    const auto loading = [&] {
        return !std::holds_alternative<mvcore::TreemapPhases::Ready>(store.treemap().phase()) &&
               !std::holds_alternative<mvcore::TreemapPhases::Failed>(store.treemap().phase());
    };
    fixture.runWhile(loading);
    settle();

    auto* panel = view.findChild<LiveTreemapPanel*>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());
    ASSERT_TRUE(std::holds_alternative<mvcore::TreemapPhases::Ready>(store.treemap().phase()));
    ASSERT_NE(view.findChild<QWidget*>(QStringLiteral("live.treemap.map")), nullptr);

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
    EXPECT_EQ(shell.route(), mvcore::Route::analysis);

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

}  // namespace
}  // namespace mvfeatures
