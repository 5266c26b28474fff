// The Applications screen in the shell on the real engine, over a fixture
// home with one application in "~/Applications": the route lists it at
// "~/Applications" under the banner that says the inventory is incomplete
// (this system has no "/Applications"), and its Uninstall button starts the
// uninstall flow, whose sheet host covers the window as one modal layer.
//
// It runs only under run_with_fixture_home.sh, which makes the home and
// names it in the account database (the engine never reads $HOME).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/sections/LiveAppsScreen.h"
#include "MVFeatures/sections/LiveAppsScreenTables.h"
#include "MVFeatures/shell/LiveShellView.h"
#include "engine_e2e/EndToEndSupport.h"
#include "support/grab.h"
#include "view_models/RealEngineStore.h"

namespace mvfeatures {
namespace {

constexpr const char* notesInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>CFBundleIdentifier</key>
    <string>com.example.Notes</string>
    <key>CFBundleExecutable</key>
    <string>notes</string>
</dict>
</plist>
)";

// The bundle this test adds to the shared fixture home goes with it.
struct NotesBundle {
    QString bundle;
    ~NotesBundle() {
        QDir(bundle).removeRecursively();
        QDir().rmdir(bundle.section(u'/', 0, -2));
    }
};

TEST(LiveAppsEndToEnd, ListsTheHomesAppAndStartsItsUninstall) {
    const std::optional<QString> home = mvcore::testing::fixtureHome();
    if (!home) GTEST_SKIP() << "runs only under run_with_fixture_home.sh, which makes the home it lists";
    NotesBundle notes{*home + QStringLiteral("/Applications/Notes.app")};
    ASSERT_TRUE(QDir().mkpath(notes.bundle + QStringLiteral("/Contents/MacOS")));
    {
        QFile plist(notes.bundle + QStringLiteral("/Contents/Info.plist"));
        ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
        ASSERT_GT(plist.write(notesInfoPlist), 0);
    }
    mvcore::testing::writeFile(notes.bundle + QStringLiteral("/Contents/MacOS/notes"), 20'000);

    mvcore::testing::RealEngineStore fixture(
        [](const mvengine::LifecycleDomain& domain) {
            return std::make_shared<mvengine::Engine>(mvengine::Engine::withLifecycle(domain));
        },
        *home);
    mvcore::LiveAppStore& store = *fixture.app;
    mvcore::LiveShellViewModel shell(store);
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
    fixture.runWhile([&] { return screen->block() != LiveAppsScreen::Block::installed; });
    ASSERT_EQ(screen->block(), LiveAppsScreen::Block::installed);
    auto* banner = view.findChild<QWidget*>(QStringLiteral("live.apps.banner"));
    ASSERT_NE(banner, nullptr);
    QStringList bannerTexts;
    for (const mvdesign::MVText* text : banner->findChildren<mvdesign::MVText*>())
        bannerTexts << text->text();
    EXPECT_EQ(
        bannerTexts.join(QString()),
        QStringLiteral("The list may be incomplete: some application folders or bundles could not be read, "
                       "so apps may be missing."));
    const std::vector<mvcore::LiveAppRow>& apps = screen->shown().apps.apps;
    const auto found = std::find_if(apps.begin(), apps.end(), [](const mvcore::LiveAppRow& row) {
        return row.name == QStringLiteral("Notes");
    });
    ASSERT_NE(found, apps.end());
    EXPECT_EQ(found->location, QStringLiteral("~/Applications"));
    mvdesign::testing::grab(view, QStringLiteral("apps_e2e_listed"));

    // Notes is current (the only app, or picked).
    for (AppsListRow* row : screen->appsTable()->rows())
        if (row->navID() == found->id) row->performAction();
    mvcore::testing::settle();
    auto* uninstall = view.findChild<mvdesign::MVButton*>(QStringLiteral("live.apps.uninstall"));
    ASSERT_NE(uninstall, nullptr);
    EXPECT_EQ(uninstall->text(), QStringLiteral("Uninstall Notes\u2026"));
    ASSERT_TRUE(uninstall->isEnabled()) << store.uninstallUnavailableNote().value_or(QString()).toStdString();
    uninstall->click();
    fixture.runWhile([&] { return !store.uninstall().isBusy(); }, 40);
    ASSERT_TRUE(store.uninstall().isBusy());
    mvcore::testing::settle();
    view.render();
    EXPECT_TRUE(view.overlayLayer().isVisible());
    EXPECT_NE(view.overlayLayer().findChild<QWidget*>(QStringLiteral("LiveUninstallSheetHost")), nullptr);
    EXPECT_EQ(shell.modalDepth(), 1);
    mvdesign::testing::grab(view, QStringLiteral("apps_e2e_uninstall"));

    store.cancelUninstall();
    fixture.runWhile([&] { return store.uninstall().isBusy(); });
}

}  // namespace
}  // namespace mvfeatures
