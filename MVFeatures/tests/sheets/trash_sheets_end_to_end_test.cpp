// Empty Trash in the shell on the real engine, over a fixture home whose
// Trash already holds a file of the user's with its .trashinfo: a cache
// folder is cleaned to the Trash through the cleanup sheets, Empty Trash…
// on their result opens the permanent-deletion confirmation, and Delete
// Permanently removes the cleaned folder and its .trashinfo while the
// user's file and its .trashinfo stay.
//
// It runs only under run_with_fixture_home.sh, which makes the home and
// names it in the account database (the engine never reads $HOME).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <variant>

#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/kit/SectionStates.h"
#include "MVFeatures/overview/LiveSectionStateView.h"
#include "MVFeatures/sections/LiveCleanupScreen.h"
#include "MVFeatures/sections/LiveCleanupScreenTable.h"
#include "MVFeatures/sheets/LiveCleanupSheets.h"
#include "MVFeatures/sheets/LiveTrashSheets.h"
#include "MVFeatures/shell/LiveShellView.h"
#include "engine_e2e/EndToEndSupport.h"
#include "support/grab.h"
#include "view_models/RealEngineStore.h"

namespace mvfeatures {
namespace {

using mvcore::LiveCleanupModel;
using mvcore::LiveTrashModel;

// A file the user put in the home's Trash, as a file manager does.
void trashUsersFile(const QString& trash, const QString& name) {
    ASSERT_TRUE(QDir().mkpath(trash + QStringLiteral("/files")));
    ASSERT_TRUE(QDir().mkpath(trash + QStringLiteral("/info")));
    for (const QString& folder : {trash, trash + QStringLiteral("/files"), trash + QStringLiteral("/info")})
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    mvcore::testing::writeFile(trash + QStringLiteral("/files/") + name, 5'000);
    QFile info(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    info.write("[Trash Info]\nPath=/home/someone/" + name.toUtf8() + "\nDeletionDate=2026-01-02T03:04:05\n");
}

TEST(LiveTrashEndToEnd, EmptiesOnlyWhatTheCleanupMovedAndKeepsTheUsersTrash) {
    const std::optional<QString> home = mvcore::testing::fixtureHome();
    if (!home) GTEST_SKIP() << "runs only under run_with_fixture_home.sh, which makes the home it cleans";
    const QString trash = *home + QStringLiteral("/.local/share/Trash");
    // One of the caches the user caches rule lists by name.
    const QString cache = QStringLiteral("pip");
    mvcore::testing::writeFile(*home + QStringLiteral("/.cache/") + cache + QStringLiteral("/blob.bin"),
                               80'000);
    trashUsersFile(trash, QStringLiteral("notes.txt"));
    if (HasFatalFailure()) return;

    mvcore::testing::RealEngineStore fixture(
        [](const mvengine::LifecycleDomain& domain) {
            return std::make_shared<mvengine::Engine>(mvengine::Engine::withLifecycle(domain));
        },
        *home);
    fixture.saveScope({*home});
    mvcore::LiveAppStore& store = *fixture.app;
    mvcore::LiveShellViewModel shell(store);
    shell.setShellReachable(true);
    shell.go(mvcore::Route::cleanup);
    LiveShellView view(store, shell, nullptr);
    mvdesign::setTheme(&view, mvdesign::MVTheme::light);
    view.resize(1440, 960);
    view.show();
    mvcore::testing::settle();

    // Scan, then tick the cache folder (other tests of this program may
    // have left caches of their own) and review it.
    auto* screen = view.findChild<LiveCleanupScreen*>();
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->stateView()->card(), nullptr);
    screen->stateView()->card()->button()->click();
    for (int turn = 0; turn < 50 && !store.isScanning(); ++turn) mvcore::testing::settle();
    fixture.runWhile([&] { return store.isScanning(); });
    fixture.runWhile([&] { return screen->block() != LiveCleanupScreen::Block::results; });
    ASSERT_EQ(screen->block(), LiveCleanupScreen::Block::results)
        << store.errorMessage().value_or(QString()).toStdString();
    const std::vector<mvcore::LiveCleanupRow>& rows = screen->table()->model()->rows();
    int row = -1;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (rows[index].name == cache) row = int(index);
    }
    ASSERT_GE(row, 0);
    // Only the cache folder of this test (a scan ticks every offered one;
    // ticking by mouse is the cleanup screen's own test).
    std::vector<std::string> offered;
    for (const mvengine::CleanupCandidate& candidate : store.cleanup().candidates())
        offered.push_back(candidate.itemId);
    store.cleanup().setSelected(offered, false);
    store.cleanup().setSelected({rows[std::size_t(row)].id.toStdString()}, true);
    ASSERT_EQ(store.cleanup().selection().size(), 1u);
    mvcore::testing::settle();
    ASSERT_EQ(screen->bottomBar()->reviewButton()->text(), QStringLiteral("Review 1 Item…"));
    screen->bottomBar()->reviewButton()->click();
    fixture.runWhile(
        [&] { return !std::holds_alternative<LiveCleanupModel::Flows::Confirm>(store.cleanup().flow()); });
    ASSERT_TRUE(std::holds_alternative<LiveCleanupModel::Flows::Confirm>(store.cleanup().flow()))
        << store.cleanup().flow().index();
    fixture.runWhile([&] { return view.cleanupSheetHost().sheet() == nullptr; });
    mvcore::testing::settle();
    auto* move = view.findChild<mvdesign::MVButton*>(QStringLiteral("live.cleanup.confirm"));
    ASSERT_NE(move, nullptr);
    ASSERT_TRUE(move->isEnabled());
    QTest::mouseClick(move, Qt::LeftButton);
    fixture.runWhile(
        [&] { return !std::holds_alternative<LiveCleanupModel::Flows::Result>(store.cleanup().flow()); });
    mvcore::testing::settle();
    ASSERT_TRUE(std::holds_alternative<LiveCleanupModel::Flows::Result>(store.cleanup().flow()));
    EXPECT_FALSE(QFileInfo::exists(*home + QStringLiteral("/.cache/") + cache));
    QStringList trashed = QDir(trash + QStringLiteral("/files"))
                              .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    trashed.removeOne(QStringLiteral("notes.txt"));
    ASSERT_EQ(trashed.size(), 1) << trashed.join(u' ').toStdString();
    const QString cleaned = trashed.front();
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/info/") + cleaned + QStringLiteral(".trashinfo")));

    // Empty Trash… hands over to the Empty Trash sheets.
    auto* emptyTrash = view.findChild<mvdesign::MVButton*>(QStringLiteral("live.cleanup.emptytrash"));
    ASSERT_NE(emptyTrash, nullptr);
    ASSERT_TRUE(emptyTrash->isVisible());
    QTest::mouseClick(emptyTrash, Qt::LeftButton);
    fixture.runWhile(
        [&] { return !std::holds_alternative<LiveTrashModel::Flows::Confirm>(store.trash().flow()); });
    mvcore::testing::settle();
    auto& host = static_cast<LiveTrashSheetHost&>(view.trashSheetHost());
    auto* confirm = qobject_cast<LiveTrashConfirmSheet*>(host.sheet());
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->model().title, QStringLiteral("Permanently delete 1 item from the Trash?"));
    EXPECT_TRUE(confirm->model().text.startsWith(
        QStringLiteral("The Trash has 2 items: 1 moved there by Morvane and 1 you moved there yourself.")))
        << confirm->model().text.toStdString();
    EXPECT_EQ(view.cleanupSheetHost().caseNumber(), 0);
    mvdesign::testing::grab(view, QStringLiteral("trash_e2e_confirm"));

    QTest::mouseClick(confirm->deleteButton(), Qt::LeftButton);
    fixture.runWhile(
        [&] { return !std::holds_alternative<LiveTrashModel::Flows::Result>(store.trash().flow()); });
    mvcore::testing::settle();
    auto* result = qobject_cast<LiveTrashResultSheet*>(host.sheet());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->label(), QStringLiteral("Trash emptied"));
    mvdesign::testing::grab(view, QStringLiteral("trash_e2e_result"));
    QTest::mouseClick(result->doneButton(), Qt::LeftButton);
    fixture.runWhile([&] { return store.trash().isBusy(); });
    mvcore::testing::settle();
    EXPECT_EQ(host.caseNumber(), 0);
    EXPECT_EQ(shell.modalDepth(), 0);

    EXPECT_FALSE(QFileInfo::exists(trash + QStringLiteral("/files/") + cleaned));
    EXPECT_FALSE(
        QFileInfo::exists(trash + QStringLiteral("/info/") + cleaned + QStringLiteral(".trashinfo")));
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/files/notes.txt")));
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/info/notes.txt.trashinfo")));
}

}  // namespace
}  // namespace mvfeatures
