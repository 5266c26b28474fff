// The Cleanup screen in the shell on the real engine, over a fixture home
// holding two cache folders: the scan started from the screen's state block
// lists both under "App caches" at "~/.cache", and ticking one and pressing
// its review opens the cleanup flow over the window.
//
// It runs only under run_with_fixture_home.sh, which makes the home and
// names it in the account database (the engine never reads $HOME).
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <variant>

#include "MVCore/foundation/MVFormat.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/kit/SectionStates.h"
#include "MVFeatures/overview/LiveSectionStateView.h"
#include "MVFeatures/sections/LiveCleanupScreen.h"
#include "MVFeatures/sections/LiveCleanupScreenTable.h"
#include "MVFeatures/shell/LiveShellView.h"
#include "engine_e2e/EndToEndSupport.h"
#include "support/grab.h"
#include "view_models/RealEngineStore.h"

namespace mvfeatures {
namespace {

using mvcore::LiveCleanupModel;

// Drives one cleanup from scan to opened review through the buttons and rows a user would press,
// with a real engine behind the store and real files on disk. Control alternates between a click,
// which only starts work, and a wait that turns the event loop until the store or the screen
// reaches its next phase, so each step relies on the one before it. The rows shown are compared
// with the listing the store holds, so a lost candidate or a wrong size appears as a difference
// between the two. The review is cancelled at the end without being confirmed.
TEST(LiveCleanupEndToEnd, ListsTheHomesCachesAndOpensTheReviewOfATickedOne) {
    const std::optional<QString> home = mvcore::testing::fixtureHome();
    // GTEST_SKIP leaves the test, so every later use of *home can rely on the optional holding a
    // value.
    if (!home) GTEST_SKIP() << "runs only under run_with_fixture_home.sh, which makes the home it scans";
    mvcore::testing::writeFile(*home + QStringLiteral("/.cache/typescript/5.4/lib.d.ts"), 40'000);
    mvcore::testing::writeFile(*home + QStringLiteral("/.cache/node-gyp/20.1.0/include/node.h"), 60'000);
    // A fatal failure inside a helper only leaves that helper; without this return the test would
    // go on to scan a home lacking its files.
    if (HasFatalFailure()) return;

    // The fixture takes a factory instead of an engine, because the engine has to be built from
    // the lifecycle domain the fixture hands in.
    mvcore::testing::RealEngineStore fixture(
        [](const mvengine::LifecycleDomain& domain) {
            return std::make_shared<mvengine::Engine>(mvengine::Engine::withLifecycle(domain));
        },
        *home);
    // The scope is saved before the shell and its view exist, so the first state block already
    // offers a scan of chosen folders.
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

    auto* screen = view.findChild<LiveCleanupScreen*>();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->block(), LiveCleanupScreen::Block::state);
    ASSERT_NE(screen->stateView()->card(), nullptr);
    mvdesign::MVButton* scan = screen->stateView()->card()->button();
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->text(), QStringLiteral("Scan Selected Folders"));
    scan->click();
    // The click need not start the scan at once. The limit of 50 turns makes a refused start fail
    // at the assertion below, with the store's error message, instead of waiting forever.
    for (int turn = 0; turn < 50 && !store.isScanning(); ++turn) mvcore::testing::settle();
    ASSERT_TRUE(store.isScanning()) << store.errorMessage().value_or(QString()).toStdString();
    fixture.runWhile([&] { return store.isScanning(); });
    // The end of the scan is not enough: the candidates are listed after it, and the screen needs
    // its own update. Waiting for the results block covers both.
    fixture.runWhile([&] { return screen->block() != LiveCleanupScreen::Block::results; });
    ASSERT_EQ(screen->block(), LiveCleanupScreen::Block::results);
    mvdesign::testing::grab(view, QStringLiteral("cleanup_e2e_results"));

    // Both folders, as the engine measured them.
    const auto* listing = std::get_if<LiveCleanupModel::Flows::Ready>(&store.cleanup().listingPhase());
    ASSERT_NE(listing, nullptr);
    const std::vector<mvcore::LiveCleanupRow>& rows = screen->table()->model()->rows();
    ASSERT_EQ(rows.size(), 2u);
    QStringList names;
    for (const mvcore::LiveCleanupRow& row : rows) {
        names << row.name;
        EXPECT_EQ(row.category, QStringLiteral("App caches"));
        EXPECT_EQ(row.location, QStringLiteral("~/.cache"));
        // Rows are matched to the engine's candidates by id, not by position, so the check holds
        // whatever order the table uses.
        const auto measured = std::find_if(listing->candidates.items.begin(), listing->candidates.items.end(),
                                           [&](const mvengine::CleanupCandidate& candidate) {
                                               return candidate.itemId == row.id.toStdString();
                                           });
        ASSERT_NE(measured, listing->candidates.items.end());
        // The expected text comes from the engine's allocated bytes, not from the 40,000 and
        // 60,000 written above, since the space a file takes on disk depends on the file system.
        EXPECT_EQ(row.size, mvcore::MVFormat::size(mvcore::ByteSize{measured->allocatedBytes}));
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("node-gyp"), QStringLiteral("typescript")}));

    // Tick the first and review it.
    CleanupRowsView* list = screen->table()->view();
    const QRect first = list->visualRect(list->rowsModel()->index(0));
    // Item views take mouse input on their viewport, and visualRect is in the viewport's
    // coordinates, so the cell's centre can be used as it is.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CleanupColumns::of(first).checkboxCell.center());
    mvcore::testing::settle();
    mvdesign::MVButton* review = screen->bottomBar()->reviewButton();
    EXPECT_EQ(review->text(), QStringLiteral("Review 1 Item…"));
    ASSERT_TRUE(review->isEnabled());
    EXPECT_EQ(shell.modalDepth(), 0);
    review->click();
    // Only the preparing phase is waited out. The flow must still be busy afterwards, which shows
    // that the review stands open and did not end by itself.
    fixture.runWhile(
        [&] { return std::holds_alternative<LiveCleanupModel::Flows::Preparing>(store.cleanup().flow()); });
    mvcore::testing::settle();
    EXPECT_TRUE(store.cleanup().isBusy());
    auto* host = view.findChild<QWidget*>(QStringLiteral("LiveCleanupSheetHost"));
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->isVisible());
    EXPECT_EQ(shell.modalDepth(), 1);
    mvdesign::testing::grab(view, QStringLiteral("cleanup_e2e_review"));

    store.cancelCleanupReview();
    // Closing takes turns of the event loop too. The modal depth runs 0, 1, 0 over the test, so an
    // opening that is never balanced by a closing would be noticed.
    fixture.runWhile([&] { return store.cleanup().isBusy(); });
    mvcore::testing::settle();
    EXPECT_EQ(shell.modalDepth(), 0);
}

}  // namespace
}  // namespace mvfeatures
