// The overview screen over a store in a fixed state, or rendering fixed
// values: which blocks show in which state, their order, the notices'
// actions, the toolbar's buttons and the primary action that asks the
// store again when pressed.
#include <gtest/gtest.h>

#include "MVDesignSystem/controls/MVBanner.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/overview/LiveOverviewActions.h"
#include "MVFeatures/overview/LiveOverviewScreen.h"
#include "MVFeatures/overview/LiveOverviewSections.h"
#include "MVFeatures/overview/LiveScanBannerView.h"
#include "MVFeatures/overview/LiveScanScopeView.h"
#include "MVFeatures/overview/OverviewDiskSection.h"
#include "MVFeatures/overview/OverviewEmptyCard.h"
#include "MVFeatures/overview/OverviewSectionRow.h"
#include "MVFeatures/overview/RestoredOverviewCardView.h"
#include "overview_screen_support.h"
#include "view_models/OverviewTestSupport.h"

namespace mvfeatures {
namespace {

using mvcore::Route;
using testing::OverviewHost;
using testing::shownChild;

// Members are destroyed in reverse order, so the host's window and the screen in it go before the
// store that the screen reads. The screen's callbacks do nothing but append to `calls`, which lets
// a test check which were called and in what order. `screen` belongs to the window through its
// layout.
struct ScreenFixture {
    mvcore::testing::OverviewStore store;
    OverviewHost host;
    std::vector<QString> calls;
    LiveOverviewScreen* screen = nullptr;

    ScreenFixture() {
        screen = host.place(new LiveOverviewScreen(
            store.store(), [this] { calls.push_back(QStringLiteral("openSummary")); },
            [this] { calls.push_back(QStringLiteral("openSettings")); },
            [this](Route route) { calls.push_back(QString(mvcore::rawValue(route))); }, nullptr));
        // Showing the screen read the test provider, which reports nothing.
        store.capacity(995'000'000'000, 395'000'000'000, true, QStringLiteral("APFS"));
        // The capacity is set after `place`, because a figure set before it would have been
        // replaced by the read that showing triggers. This settle lets the screen draw the new
        // figure before a test starts.
        settle();
    }
    // The store goes first, so that whatever it changes is already queued for the widgets when the
    // host's turn comes. The host also carries out deferred deletions, so a banner or card that
    // was replaced is gone before a test looks for it.
    void settle() {
        mvcore::testing::settle();
        host.settle();
    }
    // Either sign counts, a scan in progress or a session in the state, so the answer doesn't hang
    // on how far the scan has come when a test asks.
    bool scanStarted() const { return store.app->isScanning() || store.app->state().sessionID().has_value(); }
    template <class W = QWidget>
    W* shown(const char* identifier) const {
        // Null for a widget that doesn't exist and for one that is hidden, so a null check covers
        // both; a test that must tell them apart has to ask the screen's own accessors.
        return shownChild<W>(*host.window, QString::fromUtf8(identifier));
    }
    // What the screen shows for the store's state with `change` applied.
    void renderChanged(const std::function<void(LiveOverviewScreenModel&)>& change) {
        // Starts from what the store says now and changes a copy, so the blocks a test doesn't
        // touch look as they would in use. The store never hears of the change: what a button does
        // afterwards still follows the store's own state.
        LiveOverviewScreenModel model = LiveOverviewScreenModel::of(store.store());
        change(model);
        screen->render(model);
        host.settle();
    }
};

std::vector<QString> rowNames(const LiveOverviewScreen& screen) {
    std::vector<QString> names;
    // Names are taken in the table's order, so comparing the whole list checks which rows there
    // are and how they are sorted.
    for (const OverviewSectionRow* row : screen.sections()->table()->rows()) names.push_back(row->objectName());
    return names;
}

TEST(LiveOverviewScreen, FirstLaunchShowsTheDiskTheScopeTheEmptyCardAndSixSections) {
    ScreenFixture fixture;
    ASSERT_NE(fixture.shown("live.overview"), nullptr);
    EXPECT_EQ(fixture.screen->diskSection()->noteView()->text(),
              QStringLiteral("Used and available space come from macOS. The breakdown by scanned location appears "
                             "after the first scan."));
    EXPECT_FALSE(fixture.screen->diskSection()->legend()->isVisibleTo(fixture.host.window.get()));
    EXPECT_NE(fixture.shown("live.overview.scope"), nullptr);
    ASSERT_NE(fixture.screen->emptyCard(), nullptr);
    EXPECT_EQ(fixture.screen->emptyCard()->titleView()->text(), QStringLiteral("No scan yet"));
    auto* primary = fixture.shown<mvdesign::MVButton>("live.overview.primary");
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->text(), QStringLiteral("Scan Disk"));
    EXPECT_EQ(fixture.screen->restoredCard(), nullptr);
    // No reason row, as the store allows a scan at first launch; the row is looked up again where
    // scanning is blocked.
    EXPECT_EQ(fixture.shown("live.overview.action.reason"), nullptr);
    EXPECT_EQ(rowNames(*fixture.screen),
              (std::vector<QString>{"live.overview.section.cleanup", "live.overview.section.large",
                                    "live.overview.section.dups", "live.overview.section.dev",
                                    "live.overview.section.analysis", "live.overview.section.history"}));
    EXPECT_EQ(fixture.screen->sections()->table()->parentWidget(), fixture.screen->sections());
    EXPECT_FALSE(fixture.screen->sections()->focusNoteView()->isVisibleTo(fixture.host.window.get()));
    fixture.host.grab(QStringLiteral("overview_first_launch"));

    // The toolbar's scan button reads the same.
    OverviewHost bar;
    // A second window over the same store, as the toolbar stands apart from the screen. Declared
    // after the fixture, it is destroyed first, while the store is still there.
    auto* actions = bar.place(new LiveOverviewActions(fixture.store.store()), Qt::AlignTop);
    EXPECT_EQ(actions->scanButton()->objectName(), QStringLiteral("live.overview.scan"));
    EXPECT_EQ(actions->scanButton()->text(), QStringLiteral("Scan Disk"));
    EXPECT_TRUE(actions->scanButton()->isEnabled());
    EXPECT_FALSE(actions->cancelButton()->isVisibleTo(bar.window.get()));

    // Opening a row goes to its own route.
    fixture.screen->sections()->table()->rows().back()->activate();
    // The history row is the last of the six, and its route is recorded by its raw value.
    // Comparing the whole list also shows that no other callback ran earlier in the test.
    EXPECT_EQ(fixture.calls, std::vector<QString>{"history"});
}

TEST(LiveOverviewScreen, ShowingTheScreenRereadsTheDiskUnlessAScanRuns) {
    ScreenFixture fixture;
    // Without a figure to begin with, the last check would hold even if the screen never read the
    // disk again.
    ASSERT_TRUE(fixture.store.app->volume().capacity().has_value());
    // Hiding and showing again sends the screen a new show event. During a scan that must leave
    // the figure alone; once the scan is cancelled the same two steps must read the provider,
    // which clears it.
    fixture.store.scanRuns();
    fixture.screen->hide();
    fixture.screen->show();
    EXPECT_TRUE(fixture.store.app->volume().capacity().has_value());
    fixture.store.scanCancelled();
    fixture.screen->hide();
    fixture.screen->show();
    // The test provider reports no capacity: the read replaced the figure.
    EXPECT_FALSE(fixture.store.app->volume().capacity().has_value());
}

TEST(LiveOverviewScreen, SetupGoalsPutTheirSectionsFirstWithTheNote) {
    ScreenFixture fixture;
    // Developer is chosen before caches, yet Cleanup is expected on top: the chosen sections keep
    // the order they have among themselves in the table, not the order of choosing. `dev` moves
    // from fourth place to second.
    mvcore::testing::finish(fixture.store.app->preferences()->setGoal(mvcore::SetupGoal::dev, true));
    mvcore::testing::finish(fixture.store.app->preferences()->setGoal(mvcore::SetupGoal::caches, true));
    fixture.settle();
    const auto names = rowNames(*fixture.screen);
    ASSERT_EQ(names.size(), 6U);
    EXPECT_EQ(names[0], QStringLiteral("live.overview.section.cleanup"));
    EXPECT_EQ(names[1], QStringLiteral("live.overview.section.dev"));
    EXPECT_EQ(fixture.screen->sections()->focusNoteView()->text(),
              QStringLiteral("Sections you chose during setup are shown first. Change them in Settings."));
    EXPECT_TRUE(fixture.screen->sections()->focusNoteView()->isVisibleTo(fixture.host.window.get()));
    const auto rows = fixture.screen->sections()->table()->rows();
    // The mark for the first row has to follow the new order: the top row carries it and no other
    // does, whatever place a row had before the goals moved it.
    EXPECT_TRUE(rows[0]->isFirst());
    for (std::size_t index = 1; index < rows.size(); ++index) EXPECT_FALSE(rows[index]->isFirst());
    EXPECT_TRUE(rows[0]->accessibilityText().startsWith(QStringLiteral("Cleanup. Your focus. ")));
    fixture.host.grab(QStringLiteral("overview_setup_goals"));
}

TEST(LiveOverviewScreen, TheReminderStandsAboveTheStaleNoticeAndScanNowStartsAScan) {
    ScreenFixture fixture;
    fixture.store.app->reminders().opened();
    fixture.settle();
    const mvcore::LiveScanBanner stale{mvcore::Tone::warn, QStringLiteral("schedule"),
                                       QStringLiteral("Results are 9 days old"), QStringLiteral("Files may have changed.")};
    // The reminder comes from the store and the stale notice from the changed copy. As the copy
    // starts from the store's state, the reminder is still in it and both notices show together.
    fixture.renderChanged([&](LiveOverviewScreenModel& model) { model.overview.staleBanner = stale; });
    auto* reminder = fixture.shown<mvdesign::MVBanner>("live.overview.reminder");
    auto* staleView = fixture.shown("live.overview.stale");
    ASSERT_NE(reminder, nullptr);
    ASSERT_NE(staleView, nullptr);
    // `y()` is measured from the parent, so these comparisons give the order on screen as long as
    // the notices and the disk section stand in the same column.
    EXPECT_LT(reminder->y(), staleView->y());
    EXPECT_LT(staleView->y(), fixture.screen->diskSection()->y());
    std::vector<QString> titles;
    for (const mvdesign::MVButton* button : reminder->buttons()) titles.push_back(button->text());
    EXPECT_EQ(titles, (std::vector<QString>{"Scan Now", "Change Reminder\u2026", "Dismiss"}));
    fixture.host.grab(QStringLiteral("overview_reminder_and_stale"));

    // The settings button is pressed first, because Scan Now takes the banner away and its buttons
    // with it.
    reminder->buttons()[1]->click();
    EXPECT_EQ(fixture.calls, std::vector<QString>{"openSettings"});
    reminder->buttons()[0]->click();
    // The store drops the reminder on the press itself, while the screen follows at the settle
    // below. After that settle `reminder` must not be used, as the banner may have been deleted.
    EXPECT_FALSE(fixture.store.app->reminders().bannerVisible());
    fixture.settle();
    EXPECT_EQ(fixture.screen->reminderBanner(), nullptr);
    EXPECT_TRUE(fixture.scanStarted());
}

TEST(LiveOverviewScreen, PartialResultsOfACancelledScanAreOffered) {
    ScreenFixture fixture;
    const mvcore::LiveScanBanner cancelled{mvcore::Tone::info, QStringLiteral("info"), QStringLiteral("Scan cancelled"),
                                           QStringLiteral("Nothing was changed.")};
    // The same screen is rendered twice, without results and then with them, so the button has to
    // appear where a banner without one stood before.
    for (const bool partial : {false, true}) {
        fixture.renderChanged([&](LiveOverviewScreenModel& model) {
            model.cancelledBanner = cancelled;
            model.hasResults = partial;
        });
        ASSERT_NE(fixture.screen->cancelledBanner(), nullptr);
        const auto& buttons = fixture.screen->cancelledBanner()->banner()->buttons();
        // The size is asserted because the first button is read next, and an empty list has none.
        ASSERT_EQ(buttons.size(), partial ? 1U : 0U);
        if (partial) {
            EXPECT_EQ(buttons[0]->text(), QStringLiteral("View Partial Results"));
            buttons[0]->click();
        }
    }
    // One entry after two passes: the first pass had no button to press, and the press in the
    // second ran its callback once.
    EXPECT_EQ(fixture.calls, std::vector<QString>{"openSummary"});
    fixture.host.grab(QStringLiteral("overview_cancelled"));
}

TEST(LiveOverviewScreen, TheReasonRowOffersSettingsOnlyWhenSettingsCanHelp) {
    ScreenFixture fixture;
    struct Case {
        const char* reason;
        bool offersSettings;
    };
    // The case that offers settings comes last, as the button pressed after the loop must be in
    // the state that render left it in.
    for (const Case each : {Case{"Preparing the selected folders\u2026", false},
                            Case{"Review the selected folders in Settings before scanning.", true}}) {
        fixture.renderChanged([&](LiveOverviewScreenModel& model) {
            model.overview.canPerformPrimaryAction = false;
            model.overview.scanBlockedReason = QString::fromUtf8(each.reason);
            model.offersSettings = each.offersSettings;
        });
        QWidget* row = fixture.shown("live.overview.action.reason");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(fixture.screen->reasonRow(), row);
        EXPECT_FALSE(fixture.screen->emptyCard()->scanButton()->isEnabled());
        // The button exists in both cases and just its visibility changes, so the screen's
        // accessor is used here instead of `shown`, which would give null for the hidden one.
        EXPECT_EQ(fixture.screen->openSettingsButton()->isVisibleTo(fixture.host.window.get()), each.offersSettings);
        fixture.host.grab(QStringLiteral("overview_reason_") + QString::number(each.offersSettings));
    }
    fixture.screen->openSettingsButton()->click();
    EXPECT_EQ(fixture.calls, std::vector<QString>{"openSettings"});

    // What the store itself says while preparing or with a sheet open.
    fixture.store.sheetBusy(true);
    // The model is built straight from the store and not rendered, since the question is what the
    // store reports. An open dialog blocks the scan, but settings can't help with that, so none
    // are offered.
    const LiveOverviewScreenModel busy = LiveOverviewScreenModel::of(fixture.store.store());
    EXPECT_FALSE(busy.offersSettings);
    EXPECT_EQ(busy.overview.scanBlockedReason, QStringLiteral("Finish the open dialog before scanning."));
    fixture.store.sheetBusy(false);
}

TEST(LiveOverviewScreen, APressAfterTheStoreStoppedAllowingStartsNothing) {
    ScreenFixture fixture;
    auto* primary = fixture.screen->emptyCard()->scanButton();
    ASSERT_TRUE(primary->isEnabled());
    OverviewHost bar;
    auto* actions = bar.place(new LiveOverviewActions(fixture.store.store()), Qt::AlignTop);
    // The store changes; neither view has rendered it yet.
    fixture.store.sheetBusy(true);
    // Both buttons must still be enabled at this point. A click on a disabled button does nothing,
    // so without these checks the test could pass while the press itself was never tried.
    ASSERT_TRUE(primary->isEnabled());
    ASSERT_TRUE(actions->scanButton()->isEnabled());
    // No events are processed between the store's change and the two presses, which keeps both
    // views out of date. It is therefore the press that has to ask the store again, not the
    // button's look that stops it.
    primary->click();
    actions->scanButton()->click();
    // Lets anything the presses might have set going come to light before the check that no scan
    // began.
    fixture.settle();
    EXPECT_FALSE(fixture.scanStarted());
    fixture.store.sheetBusy(false);
}

TEST(LiveOverviewActions, WhileScanningCancelStandsBesideADisabledScanning) {
    mvcore::testing::OverviewStore store;
    OverviewHost bar;
    auto* actions = bar.place(new LiveOverviewActions(store.store()), Qt::AlignTop);
    // The scan starts after the toolbar is on show, so the view has to follow the store's change
    // by itself; no render is called for it here.
    store.scanRuns();
    bar.settle();
    EXPECT_TRUE(actions->cancelButton()->isVisibleTo(bar.window.get()));
    EXPECT_EQ(actions->cancelButton()->objectName(), QStringLiteral("live.overview.cancel"));
    EXPECT_EQ(actions->scanButton()->text(), QStringLiteral("Scanning\u2026"));
    EXPECT_FALSE(actions->scanButton()->isEnabled());
    EXPECT_LT(actions->cancelButton()->x(), actions->scanButton()->x());
    bar.grab(QStringLiteral("overview_actions_scanning"));
    actions->cancelButton()->click();
    // The press is given its turns to run through while the store and the toolbar still exist;
    // both go at the end of the test.
    mvcore::testing::settle();
}

TEST(LiveOverviewScreen, ARestoredCardReplacesTheEmptyCard) {
    ScreenFixture fixture;
    mvcore::RestoredOverviewCard card;
    card.title = QStringLiteral("Last scan");
    card.ageLine = QStringLiteral("Scanned 2 days ago");
    card.scopeLine = QStringLiteral("Startup disk");
    card.scanned = QStringLiteral("120 GB");
    card.files = QStringLiteral("1,204,332 files");
    card.coverageNotes = {QStringLiteral("Some locations were skipped.")};
    card.scanAgainNote = QStringLiteral("Scan again to review or remove anything.");
    // Both cards are asked for at once, to show which one wins: with a restored card present the
    // empty card must not be built, even when its own flag is set.
    fixture.renderChanged([&](LiveOverviewScreenModel& model) {
        model.overview.restoredCard = card;
        model.overview.showsEmptyCard = true;
    });
    EXPECT_EQ(fixture.screen->emptyCard(), nullptr);
    ASSERT_NE(fixture.shown("live.overview.restored"), nullptr);
    auto* primary = fixture.shown<mvdesign::MVButton>("live.overview.primary");
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->text(), QStringLiteral("Scan Again"));
    // The restored card's button bears the identifier the empty card's button had. `findChildren`
    // finds hidden widgets too, so a count of one means the old button has gone and is not merely
    // out of sight.
    EXPECT_EQ(fixture.host.window->findChildren<mvdesign::MVButton*>(QStringLiteral("live.overview.primary")).size(), 1);
    // The last header line joins two of the model's fields, the size scanned and the file count,
    // with a dash between them.
    EXPECT_EQ(fixture.screen->restoredCard()->headerTexts().back()->text(), QStringLiteral("120 GB - 1,204,332 files"));
    fixture.host.grab(QStringLiteral("overview_restored_card"));
    // The card was given to the screen alone, so the press runs against the store's own state,
    // which allows a scan, and a scan starts as it would from the empty card.
    primary->click();
    fixture.settle();
    EXPECT_TRUE(fixture.scanStarted());
}

}  // namespace
}  // namespace mvfeatures
