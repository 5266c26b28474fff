// The apps section on the real engine: an application bundle in the fixture
// home's "Applications" folder whose executable runs is listed as running,
// and quitting it ends the process. There is no "/Applications" on this
// system, so the inventory is incomplete and no leftovers are counted: the
// honest answer, with no badge.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/sections/LiveAppsModel.h"
#include "MVCore/sections/RunningApplications.h"
#include "MVCore/store/EngineCapabilities.h"
#include "MVEngine/MVEngine.h"
#include "engine_e2e/EndToEndSupport.h"
#include "preferences/PreferencesTestSupport.h"
#include "sections/SleepingChildTestSupport.h"

namespace mvcore {
namespace {

using testing::fixtureHome;
using testing::settle;

// The executable key has to match the file name the test creates under Contents/MacOS, and the
// identifier is compared with the listed row.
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

// Both parameters are taken by value, so they live in the coroutine for as long as it is
// suspended. The outcome stays empty until the drain has answered, which lets the test tell an
// unfinished drain from a finished one.
QCoro::Task<> takeDrain(LiveAppsModel::Drain drain,
                        std::shared_ptr<std::optional<AppsResult<void>>> outcome) {
    const AppsResult<void> answer = co_await drain;
    outcome->emplace(answer);
}

// The bundle this test adds to the shared fixture home goes with it, and
// the process it started ends with it.
struct EditorBundle {
    QString bundle;
    std::optional<testing::SleepingChild> process;

    ~EditorBundle() {
        // Ends the child before the folder that holds its executable is removed.
        process.reset();
        QDir(bundle).removeRecursively();
        // rmdir removes only an empty folder, so applications that others placed there keep it
        // alive.
        QDir().rmdir(QFileInfo(bundle).path());  // the "Applications" folder, when it was ours alone
    }
};

TEST(AppsEndToEndTest, ARunningApplicationIsListedAsRunningAndQuits) {
    const std::optional<QString> home = fixtureHome();
    if (!home) GTEST_SKIP() << "runs only under run_with_fixture_home.sh, which makes the home it lists";
    EditorBundle editor;
    // Set before anything can return early: the destructor removes this path, and QDir takes an
    // empty path as the working directory. From here on a failed ASSERT still cleans up.
    editor.bundle = *home + QStringLiteral("/Applications/Editor.app");
    const QString executable = editor.bundle + QStringLiteral("/Contents/MacOS/editor");
    ASSERT_TRUE(QDir().mkpath(editor.bundle + QStringLiteral("/Contents/MacOS")));
    {
        // The inner scope closes the file, so the whole plist is written out before the engine
        // reads the bundle.
        QFile plist(editor.bundle + QStringLiteral("/Contents/Info.plist"));
        ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
        ASSERT_GT(plist.write(editorInfoPlist), 0);
    }
    // A copy inside the bundle, so that the running process has an executable path which belongs
    // to the application.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), executable));
    ASSERT_TRUE(QFile::setPermissions(executable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    editor.process.emplace(QFile::encodeName(executable).toStdString());

    testing::FinishingEngineCalls engineCalls;
    auto scheduler = std::make_shared<ManualScheduler>();
    auto capabilities = std::make_shared<EngineCapabilities>(std::make_shared<mvengine::Engine>());
    LiveAppsModel apps{scheduler, std::make_shared<WorkspaceProcessSource>()};
    apps.load(capabilities, std::make_shared<WorkspaceRunningSnapshot>(), {}, QStringLiteral("safe"));
    settle();
    // Time moves only when the test advances it, one retry pause per step. After 400 steps the
    // loop gives up, and the null check below reports a load that never finished.
    for (int step = 0; step < 400 && apps.isLoading(); ++step) {
        scheduler->advance(appsRetryPause);
        settle();
    }

    const LiveAppsModel::Loaded* loaded = apps.loaded();
    ASSERT_NE(loaded, nullptr) << "the load is ready";
    const auto row = std::find_if(loaded->inventory.apps.begin(), loaded->inventory.apps.end(),
                                  [](const mvengine::InstalledAppRow& app) { return app.name == "Editor"; });
    // Fatal, because row is read below and the end iterator must not be dereferenced.
    ASSERT_NE(row, loaded->inventory.apps.end()) << "the editor is listed";
    EXPECT_EQ(row->bundleId, "com.example.Editor");
    EXPECT_FALSE(loaded->inventory.complete) << "no /Applications: the inventory may miss applications";
    EXPECT_EQ(loaded->leftovers.status, mvengine::AppsLeftoverStatus::InventoryIncomplete);
    EXPECT_EQ(apps.leftoverBadge(), std::nullopt);
    const QString id = QString::fromStdString(row->id);
    EXPECT_EQ(apps.running().value(id), true);
    auto drained = std::make_shared<std::optional<AppsResult<void>>>();
    QCoro::Task<> draining = takeDrain(apps.physicalDrain(), drained);
    settle();
    // An unfinished drain leaves the inner optional empty, which is unequal to a successful answer
    // and fails here.
    EXPECT_EQ(*drained, std::optional(AppsResult<void>{})) << "every observation was released";

    apps.quit(id);
    // Returns once the child has ended, so the process is gone before the model's status is read.
    // The status must name SIGTERM: a normal exit or a SIGKILL would fail.
    const int ended = editor.process->wait();
    EXPECT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGTERM)
        << "ended by the termination request: " << ended;
    // Quitting may or may not have noticed the end already. If it has not, the application still
    // counts as running until one poll interval passes, since the scheduler does not move by
    // itself.
    if (apps.quitStatus().contains(id)) {
        EXPECT_EQ(apps.quitStatus().value(id), QuitStatus::waiting);
        EXPECT_EQ(apps.running().value(id), true);
        scheduler->advance(LiveAppsModel::quitPollInterval);
    }
    EXPECT_FALSE(apps.quitStatus().contains(id)) << "settled by the next poll";
    // The fallback is true, so an id missing from the map fails just as one still marked as
    // running would.
    EXPECT_EQ(apps.running().value(id, true), false);
    // A settled quit must leave no further poll scheduled.
    EXPECT_EQ(scheduler->pendingCount(), 0u);
}

}  // namespace
}  // namespace mvcore
