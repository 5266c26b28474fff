// The uninstall sheets in the shell on the real engine, over a fixture home
// whose "Applications" folder is the engine's only application folder (as
// the engine's own uninstall tests set them): Editor and its cache folder
// are planned from the apps screen, confirmed on the sheet and moved to the
// fixture's Trash, and the result says so.
//
// It runs only under run_with_fixture_home.sh, which makes the home and
// names it in the account database (the engine never reads $HOME).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/sections/LiveAppsScreen.h"
#include "MVFeatures/sections/LiveAppsScreenTables.h"
#include "MVFeatures/sheets/LiveUninstallSheets.h"
#include "MVFeatures/shell/LiveShellView.h"
#include "engine/test_support/application_folders_engine.h"
#include "engine_e2e/EndToEndSupport.h"
#include "support/grab.h"
#include "view_models/RealEngineStore.h"

// A named namespace: the unity build puts several test files in one unit.
namespace mvfeatures::uninstall_end_to_end_test {

using Flows = mvcore::UninstallFlows;

// The identifier ties the fixture together: the cache folder made below carries the same
// com.example.Editor as its name, and CFBundleExecutable names the file written under
// Contents/MacOS. Change one and the others have to follow.
constexpr const char* editorInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>CFBundleIdentifier</key>
    <string>com.example.Editor</string>
    <key>CFBundleExecutable</key>
    <string>editor</string>
</dict>
</plist>
)";

// What this test adds to the shared fixture home goes with it, from where
// it was and from the Trash.
struct EditorFiles {
    // Comes first because the default initializers below read it and members are initialized in
    // declaration order. EditorFiles{*home} sets only this one, and the rest are derived from it.
    QString home;
    QString applications = home + QStringLiteral("/Applications");
    QString bundle = applications + QStringLiteral("/Editor.app");
    QString caches = home + QStringLiteral("/Library/Caches/com.example.Editor");
    QString trash = home + QStringLiteral("/.local/share/Trash");

    // Runs however the test ends, also when a failed ASSERT returns from the middle, so it covers
    // both places an item can be: its original path if nothing was moved, the Trash if it was.
    // Removing a path that isn't there does no harm.
    ~EditorFiles() {
        QDir(bundle).removeRecursively();
        // rmdir removes only an empty folder, so anything else in the fixture's Applications keeps
        // it in place.
        QDir().rmdir(applications);
        QDir(caches).removeRecursively();
        // A trashed item is a pair, the item under files and its .trashinfo record under info, and
        // both have to go or the next run finds leftovers under the same names.
        for (const QString& name : {QStringLiteral("Editor.app"), QStringLiteral("com.example.Editor")}) {
            QDir(trash + QStringLiteral("/files/") + name).removeRecursively();
            QFile::remove(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
        }
    }
};

TEST(LiveUninstallEndToEnd, EditorAndItsCachePlanConfirmAndLandInTheTrash) {
    const std::optional<QString> home = mvcore::testing::fixtureHome();
    if (!home) GTEST_SKIP() << "runs only under run_with_fixture_home.sh, which makes the home it uses";
    // Declared before the store, shell and view, so it is destroyed after them and the files are
    // removed only once nothing is using them.
    EditorFiles editor{*home};
    ASSERT_TRUE(QDir().mkpath(editor.bundle + QStringLiteral("/Contents/MacOS")));
    {
        // The inner scope closes the file, so the property list is flushed to disk before the
        // engine reads it.
        QFile plist(editor.bundle + QStringLiteral("/Contents/Info.plist"));
        ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
        ASSERT_GT(plist.write(editorInfoPlist), 0);
    }
    mvcore::testing::writeFile(editor.bundle + QStringLiteral("/Contents/MacOS/editor"), 40'000);
    mvcore::testing::writeFile(editor.caches + QStringLiteral("/cache.db"), 20'000);
    // A fatal assertion inside a helper returns only from that helper, so the test has to stop
    // itself here.
    if (HasFatalFailure()) return;

    const std::string applications = editor.applications.toStdString();
    mvcore::testing::RealEngineStore fixture(
        [applications](const mvengine::LifecycleDomain& domain) {
            return std::make_shared<mvengine::Engine>(
                mvengine::testing::applicationFoldersEngine(domain, {applications}));
        },
        *home);
    mvcore::LiveAppStore& store = *fixture.app;
    mvcore::LiveShellViewModel shell(store);
    // The store, the shell model and the view are declared in the order they depend on each other,
    // so the view goes first at the end.
    shell.setShellReachable(true);
    shell.go(mvcore::Route::apps);
    LiveShellView view(store, shell, nullptr);
    mvdesign::setTheme(&view, mvdesign::MVTheme::light);
    view.resize(1440, 960);
    view.show();
    mvcore::testing::settle();
    fixture.runWhile([&] { return !store.apps().loaded(); });

    auto* screen = view.findChild<LiveAppsScreen*>(QStringLiteral("live.apps"));
    ASSERT_NE(screen, nullptr);
    // The wait runs as long as its condition holds; the assertion after it states the awaited
    // result again, so a wait that ends without it fails here and not in a later step.
    fixture.runWhile([&] { return screen->block() != LiveAppsScreen::Block::installed; });
    ASSERT_EQ(screen->block(), LiveAppsScreen::Block::installed);
    // A reference and not a copy, so found points into the list the screen holds; it is last used
    // in the row loop, before events are processed again.
    const std::vector<mvcore::LiveAppRow>& apps = screen->shown().apps.apps;
    const auto found = std::find_if(apps.begin(), apps.end(), [](const mvcore::LiveAppRow& row) {
        return row.name == QStringLiteral("Editor");
    });
    ASSERT_NE(found, apps.end());
    // The table's rows are matched by id, since the name was only needed to find the app in the
    // list.
    for (AppsListRow* row : screen->appsTable()->rows())
        if (row->navID() == found->id) row->performAction();
    mvcore::testing::settle();
    auto* uninstall = view.findChild<mvdesign::MVButton*>(QStringLiteral("live.apps.uninstall"));
    ASSERT_NE(uninstall, nullptr);
    // Checked before the click, so a failure prints the store's own reason, or nothing if it has
    // none, instead of showing up as a plan that never came.
    ASSERT_TRUE(uninstall->isEnabled()) << store.uninstallUnavailableNote().value_or(QString()).toStdString();
    uninstall->click();
    fixture.runWhile([&] { return !std::holds_alternative<Flows::Confirm>(store.uninstall().flow()); });
    ASSERT_TRUE(std::holds_alternative<Flows::Confirm>(store.uninstall().flow()))
        << "flow case " << LiveUninstallSheetHost::kind(store.uninstall().flow());

    // The plan on the sheet: the bundle, and the cache ticked.
    auto* host = view.findChild<LiveUninstallSheetHost*>(QStringLiteral("LiveUninstallSheetHost"));
    ASSERT_NE(host, nullptr);
    auto* confirm = qobject_cast<LiveUninstallConfirmSheet*>(host->sheet());
    ASSERT_NE(confirm, nullptr);
    // Exactly one row also makes front() valid on the next line.
    ASSERT_EQ(confirm->plan().plan.related.size(), 1u);
    const std::string cacheId = confirm->plan().plan.related.front().itemId;
    auto* cacheBox = confirm->checkbox(cacheId);
    ASSERT_NE(cacheBox, nullptr);
    // The test never ticks the box, so this shows that the real engine preselected the cache
    // folder, and that the move below includes it.
    EXPECT_EQ(cacheBox->state(), mvdesign::MVCheckState::on);
    mvdesign::testing::grab(view, QStringLiteral("uninstall_e2e_confirm"));

    // From this click on the engine really moves the fixture's files.
    confirm->moveButton()->click();
    fixture.runWhile([&] { return !std::holds_alternative<Flows::Result>(store.uninstall().flow()); });
    ASSERT_TRUE(std::holds_alternative<Flows::Result>(store.uninstall().flow()))
        << "flow case " << LiveUninstallSheetHost::kind(store.uninstall().flow());
    // Gives the host its turn to replace the confirm sheet. The sheet is then asked for again, and
    // confirm must not be used any more.
    mvcore::testing::settle();
    auto* result = qobject_cast<LiveUninstallResultSheet*>(host->sheet());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->label(), QStringLiteral("Editor was moved to the Trash"));
    mvdesign::testing::grab(view, QStringLiteral("uninstall_e2e_result"));

    // Both ends are checked: a copy that left the originals would fail the first pair, a plain
    // deletion the second. The second pair looks at files inside the folders, so an empty folder
    // in the Trash is not enough.
    EXPECT_FALSE(QFileInfo::exists(editor.bundle));
    EXPECT_FALSE(QFileInfo::exists(editor.caches));
    EXPECT_TRUE(QFileInfo::exists(editor.trash + QStringLiteral("/files/Editor.app/Contents/MacOS/editor")));
    EXPECT_TRUE(QFileInfo::exists(editor.trash + QStringLiteral("/files/com.example.Editor/cache.db")));

    result->doneButton()->click();
    mvcore::testing::settle();
    EXPECT_EQ(store.uninstall().flow(), Flows::Flow(Flows::None{}));
    EXPECT_EQ(host->caseNumber(), 0);
    // Closing the sheet can leave the flow busy or the app list loading; waiting for both keeps
    // that work from running into the destruction of the store and the files.
    fixture.runWhile([&] { return store.uninstall().isBusy() || store.apps().isLoading(); });
}

}  // namespace mvfeatures::uninstall_end_to_end_test
