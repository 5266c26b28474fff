// The store's uninstall on the real engine: an application bundle in the
// fixture home's "Applications" folder with its caches in "Library". There
// is no "/Applications" on this system, so the engine's inventory is
// incomplete and it refuses every uninstall: the honest answer. Nothing is
// moved, and the refusal offers to try again.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/operations/UninstallRecovery.h"
#include "MVCore/operations/UninstallText.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVEngine/MVEngine.h"
#include "QtPrinting.h"
#include "engine_e2e/EndToEndSupport.h"
#include "preferences/PreferencesTestSupport.h"

namespace mvcore {
namespace {

using Flows = LiveUninstallModel::Flows;
using testing::fixtureHome;
using testing::settle;
using testing::writeFile;

// The identifier is also the name of the folder under `Library/Caches`, and the executable names
// the file written in `Contents/MacOS`. Change one of these and its counterpart in the test has to
// change with it.
constexpr const char* uninstallEditorPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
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

// Nothing makes a background scan wait.
class IdleActivity final : public BackgroundScanActivityProviding {
public:
    std::optional<QString> waitingReason() const override { return std::nullopt; }
};

// The bundle and the caches this test adds to the shared fixture home go
// with it.
struct EditorInstall {
    QString bundle;
    QString caches;

    // Runs on a failed ASSERT too, as the test keeps the object on its stack. `rmdir` removes only
    // an empty folder, so a parent that holds anything else stays, and the bundle has to go before
    // its parent.
    ~EditorInstall() {
        QDir(bundle).removeRecursively();
        QDir().rmdir(QFileInfo(bundle).path());  // the "Applications" folder, when it was ours alone
        QDir(caches).removeRecursively();
        // "Library/Caches" and "Library", when they were ours alone.
        const QString library = QFileInfo(QFileInfo(caches).path()).path();
        // The path above goes up two levels, from `Library/Caches/com.example.Editor` to
        // `Library`. `Caches` is removed first because `Library` is not empty until then.
        QDir().rmdir(QFileInfo(caches).path());
        QDir().rmdir(library);
    }
};

TEST(UninstallEndToEndTest, AnIncompleteInventoryBlocksTheUninstallAndMovesNothing) {
    const std::optional<QString> home = fixtureHome();
    if (!home) GTEST_SKIP() << "runs only under run_with_fixture_home.sh, which makes the home it lists";
    // Created before the first file is written, so that a setup that stops halfway is cleaned up
    // too.
    EditorInstall editor{.bundle = *home + QStringLiteral("/Applications/Editor.app"),
                         .caches = *home + QStringLiteral("/Library/Caches/com.example.Editor")};
    const QString executable = editor.bundle + QStringLiteral("/Contents/MacOS/editor");
    writeFile(executable, 4096);
    {
        // The block closes the file, and so flushes it, before the engine reads the bundle.
        QFile plist(editor.bundle + QStringLiteral("/Contents/Info.plist"));
        ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
        ASSERT_GT(plist.write(uninstallEditorPlist), 0);
    }
    const QString cache = editor.caches + QStringLiteral("/cache.db");
    writeFile(cache, 20'000);
    if (HasFatalFailure()) return;

    // Declared ahead of the store, so it is destroyed after the store.
    testing::FinishingEngineCalls engineCalls;
    auto scheduler = std::make_shared<ManualScheduler>();
    LiveAppStore::Options options;
    options.scheduler = scheduler;
    options.backgroundActivity = std::make_shared<IdleActivity>();
    LiveAppStore store(std::make_shared<mvengine::Engine>(), std::move(options));
    ASSERT_EQ(store.uninstallUnavailableNote(), std::nullopt) << "the engine can move to its Trash";

    store.loadApps();
    settle();
    // The scheduler's time moves only by hand: each step passes one retry pause and then settles.
    // The count bounds a load that never ends, which the assertion after the loop then reports.
    for (int step = 0; step < 400 && store.apps().isLoading(); ++step) {
        scheduler->advance(appsRetryPause);
        settle();
    }
    const LiveAppsModel::Loaded* loaded = store.apps().loaded();
    ASSERT_NE(loaded, nullptr) << "the load is ready";
    const auto row = std::find_if(loaded->inventory.apps.begin(), loaded->inventory.apps.end(),
                                  [](const mvengine::InstalledAppRow& app) { return app.name == "Editor"; });
    ASSERT_NE(row, loaded->inventory.apps.end()) << "the editor is listed";
    // The premise of the test: the editor is listed, yet the inventory as a whole is incomplete,
    // so the refusal below is not about an unknown app.
    EXPECT_FALSE(loaded->inventory.complete);

    store.startUninstall(QString::fromStdString(row->id), QStringLiteral("Editor"),
                         QString::fromStdString(row->displayPath));
    settle();
    // Up to 50 steps of 0.025, so planning gets at most 1.25 seconds of the manual clock.
    for (int step = 0; step < 50 && std::holds_alternative<Flows::Planning>(store.uninstall().flow());
         ++step) {
        scheduler->advance(0.025);
        settle();
    }
    const auto* blocked = std::get_if<Flows::Blocked>(&store.uninstall().flow());
    ASSERT_NE(blocked, nullptr) << "the engine refused the plan";
    EXPECT_EQ(*blocked,
              (Flows::Blocked{QStringLiteral("Editor"), mvengine::UninstallBlock::InventoryIncomplete}));
    // Text and recovery are both derived from the block's reason, and they have to agree: the
    // sentence says to try again, and that is the single action offered.
    EXPECT_EQ(UninstallText::blocked(blocked->reason, blocked->app),
              QStringLiteral("The installed-app list is incomplete, so Morvane cannot safely remove Editor. "
                             "Refresh and try again."));
    EXPECT_EQ(UninstallRecovery::actions(blocked->reason),
              std::vector<RecoveryAction>{RecoveryAction{RecoveryAction::TryAgain{}}});
    EXPECT_TRUE(QFileInfo::exists(executable)) << "the bundle stays";
    EXPECT_TRUE(QFileInfo::exists(cache)) << "its data stays";
    EXPECT_FALSE(store.uninstall().hasMutationInFlight());

    // A refusal also has to be finished; this takes the flow from `Blocked` back to `None`.
    store.finishUninstall();
    EXPECT_EQ(store.uninstall().flow(), Flows::Flow(Flows::None{}));
}

}  // namespace
}  // namespace mvcore
