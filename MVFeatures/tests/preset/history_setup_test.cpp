// The preset history and setup pages as the root shows them over a real
// preset store: the history toolbar without Clear History and its Open
// Trash, the loaded empty state; the setup page's heading and buttons on a
// first run and when run again, each leading where it should; and Tab with
// its rings over both pages.
#include <gtest/gtest.h>

#include <QTest>

#include "MVCore/foundation/FileActions.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVFeatures/onboarding/OnboardingChrome.h"
#include "MVFeatures/onboarding/SetupForm.h"
#include "MVFeatures/preset/HistoryScreen.h"
#include "MVFeatures/preset/SetupScreen.h"
#include "MVFeatures/sheets/HistoryPresentation.h"
#include "preset_root_support.h"

namespace mvfeatures {
namespace {

using namespace mvfeatures::testing;
using mvcore::Route;
using mvcore::preset::ScreenPreset;
using preset::HistoryScreen;
using preset::SetupScreen;

// Gives the root's current screen as the type asked for. qobject_cast answers nullptr when the
// root shows another kind of screen, so a test asserts on the result before using it, and that
// assertion doubles as the check that the preset led to the right page.
template <class Screen>
Screen* rootScreenOf(const RootHost& host) {
    return qobject_cast<Screen*>(host.root->currentScreen());
}

// ---- History

TEST(PresetHistoryScreen, ShowsTheDemoHistoryLoadedWithOpenTrashAndNoClear) {
    RootHost host(ScreenPreset::history);
    auto* screen = rootScreenOf<HistoryScreen>(host);
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->toolbar(), nullptr);
    EXPECT_TRUE(host.showsText(QStringLiteral("History")));
    // The expected count comes from the store's state and not from a literal, so the demo history
    // can grow without touching this test. The assertion below keeps it from passing on an empty
    // history, which has a page of its own.
    const std::size_t entries = host.state().history.size();
    ASSERT_GT(entries, 0U);
    EXPECT_TRUE(host.showsText(QStringLiteral("%1 operations").arg(entries)));
    // findChild also finds hidden widgets, so this holds only if the button was not built at all;
    // hiding it would not be enough.
    EXPECT_EQ(host.window->findChild<QWidget*>(QStringLiteral("live.history.clear")), nullptr);
    EXPECT_EQ(screen->presentation()->region(), HistoryPresentation::Region::list);
    EXPECT_FALSE(screen->presentation()->fields().live);
    EXPECT_EQ(screen->presentation()->fields().phase, mvcore::HistoryPhase::loaded);

    // The preset store's file actions are a mock that records calls, so the click on Open Trash
    // can be read back without opening anything on the machine.
    auto* actions = dynamic_cast<mvcore::MockFileActions*>(host.store.services.fileActions.get());
    ASSERT_NE(actions, nullptr);
    QAbstractButton* openTrash = host.button(QStringLiteral("Open Trash"));
    ASSERT_NE(openTrash, nullptr);
    host.click(openTrash);
    // Exactly one call, asserted before the index below is used; a button wired twice would give
    // two.
    ASSERT_EQ(actions->calls().size(), 1U);
    EXPECT_EQ(actions->calls()[0], mvcore::FileAction(mvcore::FileActionOpenTrash{}));
}

TEST(PresetHistoryScreen, AnEmptyHistoryShowsTheEmptyStateLoaded) {
    RootHost host(ScreenPreset::historyEmpty);
    auto* screen = rootScreenOf<HistoryScreen>(host);
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(host.state().history.empty());
    // The empty region goes with the loaded phase: an empty history is a finished answer and must
    // not look like one still being read.
    EXPECT_EQ(screen->presentation()->region(), HistoryPresentation::Region::empty);
    EXPECT_EQ(screen->presentation()->fields().phase, mvcore::HistoryPhase::loaded);
    EXPECT_FALSE(host.showsText(QStringLiteral("0 operations")));
}

TEST(PresetHistoryScreen, FollowsTheStoreAsOperationsAreRecorded) {
    RootHost host(ScreenPreset::historyEmpty);
    auto* screen = rootScreenOf<HistoryScreen>(host);
    ASSERT_NE(screen, nullptr);
    // Asking, confirming and closing the sheet run in that order, as a user would go through them,
    // and leave one history entry behind. The screen was built beforehand, so it has to pick the
    // entry up from the store by itself.
    host.app().emptyTrashAsk();
    host.app().emptyTrashConfirm();
    host.app().closeSheet();
    host.settle();
    ASSERT_EQ(host.state().history.size(), 1U);
    EXPECT_EQ(screen->presentation()->region(), HistoryPresentation::Region::list);
    EXPECT_TRUE(host.showsText(QStringLiteral("1 operations")));
}

TEST(PresetHistoryScreen, TabReachesEveryControlWithItsRing) {
    // The store is declared before the host and is therefore destroyed after it. The screen keeps
    // to this store, so the order of the two lines matters. The page stands here without the root,
    // and Tab meets only its own controls.
    PresetStore store(ScreenPreset::history);
    PresetHost host;
    // Room for the rings of the parts that run along the window's edges.
    host.layout->setContentsMargins(8, 8, 8, 8);
    host.place(new HistoryScreen(store.store()));
    host.grabAll(QStringLiteral("preset-history"));
    checkEveryStopShowsItsRing(*host.window, QStringLiteral("preset-history-tab"));
}

// ---- Setup

TEST(PresetSetupScreen, AFirstRunOffersSkipAndLeadsOnToAccess) {
    RootHost host(ScreenPreset::setup);
    auto* screen = rootScreenOf<SetupScreen>(host);
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(host.root->frame() == nullptr);
    EXPECT_TRUE(host.showsText(QStringLiteral("STEP 1 OF 2 · OPTIONAL")));
    EXPECT_NE(host.shown(QStringLiteral("setup.skip")), nullptr);
    EXPECT_EQ(screen->form()->backButton()->text(), QStringLiteral("Back"));
    EXPECT_EQ(screen->form()->nextButton()->text(), QStringLiteral("Continue"));

    // The form shows the state's answers, also after a change.
    host.app().toggleGoal(mvcore::SetupGoal::dups);
    host.settle();
    EXPECT_EQ(screen->form()->form(),
              mvcore::SetupFormModel(mvcore::SetupAnswers{
                  .goals = host.state().goals, .level = host.state().level, .remind = host.state().remind}));

    auto* next = host.shown<QAbstractButton>(QStringLiteral("setup.next"));
    ASSERT_NE(next, nullptr);
    host.click(next);
    // Continue on a first run leads to the access page, which carries the second step's heading;
    // the rerun below uses the same button but goes elsewhere.
    EXPECT_EQ(host.state().route, Route::access);
    EXPECT_TRUE(host.showsText(QStringLiteral("STEP 2 OF 2")));
}

TEST(PresetSetupScreen, RunAgainFromSettingsItSavesBackToSettingsWithoutSkip) {
    RootHost host(ScreenPreset::setupRerun);
    auto* screen = rootScreenOf<SetupScreen>(host);
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(host.showsText(QStringLiteral("SETUP QUESTIONS")));
    EXPECT_EQ(host.shown(QStringLiteral("setup.skip")), nullptr);
    EXPECT_NE(host.button(QStringLiteral("Cancel")), nullptr);
    // The rerun keeps the object name setup.next and changes only the text to Save, so look the
    // button up by name and not by its wording.
    auto* save = host.shown<QAbstractButton>(QStringLiteral("setup.next"));
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->text(), QStringLiteral("Save"));
    host.click(save);
    EXPECT_EQ(host.state().route, Route::settings);
}

TEST(PresetSetupScreen, TheAccessPageAfterItIsStepTwo) {
    RootHost host(ScreenPreset::accessBefore);
    EXPECT_TRUE(host.showsText(QStringLiteral("STEP 2 OF 2")));
    // The access page does have a frame, as the call through it needs, but the frame keeps the
    // sidebar away before access is given.
    EXPECT_FALSE(host.root->frame()->showsSidebar());
}

TEST(PresetSetupScreen, TabReachesEveryControlWithItsRing) {
    PresetStore store(ScreenPreset::setupFilled);
    PresetHost host;
    host.place(new SetupScreen(store.store()));
    host.grabAll(QStringLiteral("preset-setup"));
    checkEveryStopShowsItsRing(*host.window, QStringLiteral("preset-setup-tab"));
}

}  // namespace
}  // namespace mvfeatures
