// The first run's access and welcome pages over the preset store, at the
// window's 1440 × 960: the access page follows the store in the same page,
// takes its folder picker from the environment around it and sends each
// action to the store; the welcome page leads to the preset setup or skips
// the preset first run. Every Tab stop shows its ring, and a page whose
// store is gone does nothing. Each state is grabbed in the three
// appearances.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

#include "MVCore/consent/ConsentCopy.h"
#include "MVCore/preset_view_models/OnboardingViewModel.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/onboarding/AccessScreen.h"
#include "MVFeatures/onboarding/AccessStepView.h"
#include "MVFeatures/onboarding/FdaBadge.h"
#include "MVFeatures/onboarding/OnboardingChrome.h"
#include "MVFeatures/onboarding/WelcomeScreen.h"
#include "ScriptedPicker.h"
#include "preset/preset_screens_support.h"
#include "support/focus_rings.h"

namespace mvfeatures {
namespace {

using namespace mvfeatures::testing;
using mvcore::FolderPickerCancelled;
using mvcore::FolderPickerChosen;
using mvcore::FolderPickerOutcome;
using mvcore::FolderPickerPurpose;
using mvcore::FolderPickerRequest;
using mvcore::Route;
using mvcore::preset::AccessLevel;
using mvcore::preset::ScreenPreset;
using mvcore::testing::ScriptedPicker;

// Shared by PresetPage and by the store-lifetime test, which builds its host by hand, so pages in
// both are laid out at one size.
constexpr QSize firstRunWindow{1440, 960};

// A preset store on `preset` and one page over it in a window of the first
// run's size.
template <class Page>
struct PresetPage {
    // Declared before the host so that it is built first and destroyed last: the window and the
    // page in it are torn down while the store they were built over still exists.
    PresetStore fixture;
    PresetHost host;
    Page* page;

    // An optional sibling enters the host's layout ahead of the page. It ends up beside the page
    // and not around it, which is what the sibling picker test needs.
    explicit PresetPage(ScreenPreset preset, QWidget* sibling = nullptr) : fixture(preset) {
        host.window->resize(firstRunWindow);
        if (sibling != nullptr) host.layout->addWidget(sibling);
        // The page is built over the fixture's own store, so state() shows what the page's actions
        // did to it.
        page = host.place(new Page(fixture.store()));
    }

    // Hands out a reference, so a test that compares with an earlier state must copy that state
    // before acting, as the picker test does with `before`.
    const mvcore::preset::AppState& state() const { return fixture.state(); }
    // Gives null when no button with this identifier is shown. The grant test uses that to check
    // that the settings button has gone; a test that calls through the result directly relies on
    // the button being there.
    QAbstractButton* button(const char* identifier) const {
        return host.shown<QAbstractButton>(QString::fromUtf8(identifier));
    }
    // ASSERT_NE needs a function returning void. On a missing button it records a fatal failure
    // but leaves only this helper, so the calling test goes on with its next line.
    void click(const char* identifier) {
        QAbstractButton* target = button(identifier);
        ASSERT_NE(target, nullptr) << identifier;
        QTest::mouseClick(target, Qt::LeftButton);
        // Settling here lets tests check the state and the page straight after a click without
        // each of them handling pending events.
        PresetHost::settle();
    }
    // Return goes to the widget that has the focus, or to the window itself when none has. The key
    // is therefore not aimed at a particular button, and the page has to route it.
    void pressReturn() {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused != nullptr ? focused : host.window.get(), Qt::Key_Return);
        PresetHost::settle();
    }
    // A shown text view reading `text`.
    bool reads(const QString& text) const {
        // The whole text must match, not a part of it. isVisibleTo() leaves out views that are
        // hidden themselves or sit in a hidden parent below the window, so stale text in a hidden
        // view does not count.
        for (auto* view : host.window->findChildren<mvdesign::MVText*>()) {
            if (view->text() == text && view->isVisibleTo(host.window.get())) return true;
        }
        return false;
    }
};

using AccessPage = PresetPage<AccessScreen>;
using WelcomePage = PresetPage<WelcomeScreen>;

// Works the content out afresh from a state. Comparing it with the page's own content catches a
// page that missed a change in the store.
mvcore::AccessStepContent contentOf(const mvcore::preset::AppState& state) {
    return mvcore::preset::OnboardingViewModel(state).accessContent();
}

TEST(PresetAccessScreen, ReadsItsOwnStepAndTheTitleOfTheFoldersTheUserAllows) {
    AccessPage shown(ScreenPreset::accessBefore);
    auto* eyebrow = shown.page->findChild<OnboardingEyebrow*>();
    ASSERT_NE(eyebrow, nullptr);
    EXPECT_EQ(eyebrow->text(), QStringLiteral("STEP 2 OF 2"));
    // The live first run counts its usage-data step too.
    EXPECT_EQ(mvcore::ConsentCopy{.language = mvcore::ConsentLanguage::en}.text(mvcore::ConsentKey::aStep),
              QStringLiteral("STEP 2 OF 3"));
    EXPECT_FALSE(shown.page->page()->content().liveScope);
    EXPECT_TRUE(shown.reads(QStringLiteral("Choose what Morvane can scan")));
    EXPECT_TRUE(shown.reads(
        QStringLiteral("Morvane only reads the folders you allow. You can change this later in Settings.")));
    EXPECT_FALSE(shown.reads(QStringLiteral("Prepare your scan")));
    // Compares the complete content, so a field that none of the text checks above covers still
    // has to agree with the state.
    EXPECT_EQ(shown.page->page()->content(), contentOf(shown.state()));
    // Before any folder is chosen the page cannot go on with full access.
    EXPECT_FALSE(shown.button("access.continue")->isEnabled());
    shown.host.grabAll(QStringLiteral("preset_access_before"));
}

TEST(PresetAccessScreen, WithoutAPickerChoosingFoldersMarksThemChosenInTheSamePage) {
    AccessPage shown(ScreenPreset::accessBefore);
    ASSERT_FALSE(shown.state().chosen);
    AccessStepView* page = shown.page->page();
    // The page and this button are remembered before the click. Finding the same pointers
    // afterwards proves that the page updated its widgets in place instead of building new ones.
    QAbstractButton* proceed = shown.button("access.continue");

    shown.click("access.chooseFolders");
    EXPECT_TRUE(shown.state().chosen);
    EXPECT_EQ(shown.host.shown<AccessStepView>(QStringLiteral("onboarding.access")), page) << "the same page";
    EXPECT_EQ(page->content(), contentOf(shown.state()));
    EXPECT_EQ(shown.button("access.continue"), proceed);
    EXPECT_TRUE(proceed->isEnabled());
    // Choosing folders must not navigate: the route stays on the access page until one of the
    // continue buttons is used.
    EXPECT_EQ(shown.state().route, Route::access);
    shown.host.grabAll(QStringLiteral("preset_access_chosen"));
}

TEST(PresetAccessScreen, APickerAroundThePageIsAskedOnceAndOnlyACancelChangesNothing) {
    const struct {
        const char* name;
        FolderPickerOutcome answer;
        bool chosen;
    } cases[] = {
        {"cancelled", FolderPickerCancelled{}, false},
        // The store's rule: any choice marks the folders chosen.
        {"an empty choice", FolderPickerChosen{}, true},
        {"two folders",
         FolderPickerChosen{{QStringLiteral("/home/demo/Music"), QStringLiteral("/home/demo/Videos")}}, true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        AccessPage shown(ScreenPreset::accessBefore);
        const auto picker = std::make_shared<ScriptedPicker>(each.answer);
        // The picker is set on the window, a parent of the page, and only after the page was
        // built. A page that looked for a picker just once in its constructor would miss it and
        // fail the `opened` check.
        folderPicker.set(shown.host.window.get(), picker);
        const mvcore::preset::AppState before = shown.state();

        shown.click("access.chooseFolders");
        EXPECT_EQ(picker->opened, 1);
        // Must stop the case when it fails, because front() on an empty list below would be
        // undefined.
        ASSERT_EQ(picker->requests.size(), 1U);
        const FolderPickerRequest& request = picker->requests.front();
        EXPECT_EQ(request.purpose, FolderPickerPurpose::scanFolders);
        EXPECT_TRUE(request.disabledPaths.isEmpty());
        EXPECT_FALSE(request.canChooseFiles);
        EXPECT_EQ(request.prompt, QStringLiteral("Choose"));
        EXPECT_EQ(request.message, QStringLiteral("Choose the folders Morvane may scan."));
        EXPECT_EQ(shown.state().chosen, each.chosen);
        // For a cancel the whole state is compared, not just `chosen`, so any other change to it
        // would show as well.
        if (!each.chosen) {
            EXPECT_EQ(shown.state(), before);
        }
        EXPECT_EQ(shown.page->page()->content(), contentOf(shown.state()));
    }
}

TEST(PresetAccessScreen, APickerOnASiblingIsNotSeen) {
    auto* sibling = new QWidget;
    // The scripted answer is a cancel. Had the page asked this picker, the folders would have
    // stayed unchosen, so the last check tells the two outcomes apart.
    const auto picker = std::make_shared<ScriptedPicker>(FolderPickerCancelled{});
    folderPicker.set(sibling, picker);
    AccessPage shown(ScreenPreset::accessBefore, sibling);
    // The lookup from the page must not find a value set on a widget beside it, while the lookup
    // from the sibling itself does. Together the two lines show that the picker is set but out of
    // the page's reach.
    EXPECT_EQ(folderPicker(shown.page), nullptr);
    EXPECT_EQ(folderPicker(sibling), picker);

    shown.click("access.chooseFolders");
    EXPECT_EQ(picker->opened, 0);
    EXPECT_TRUE(shown.state().chosen) << "without a picker the folders count as chosen";
}

// The resulting access follows the preset and not the button: "Continue" gives limited access from
// accessWaiting but full access from accessAfter.
TEST(PresetAccessScreen, EachWayOnLeadsToTheOverviewWithTheAccessTheStateHas) {
    const struct {
        const char* name;
        ScreenPreset preset;
        const char* button;
        AccessLevel access;
    } cases[] = {
        {"limited, access off", ScreenPreset::accessBefore, "access.continueLimited", AccessLevel::limited},
        {"continue, access off", ScreenPreset::accessWaiting, "access.continue", AccessLevel::limited},
        {"limited while waiting", ScreenPreset::accessWaiting, "access.continueLimited",
         AccessLevel::limited},
        {"continue, access on", ScreenPreset::accessAfter, "access.continue", AccessLevel::full},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        AccessPage shown(each.preset);
        // Read before the click, which may change it. From accessBefore with the limited button it
        // is false and must stay false; with "access.continue" the expected value is true whatever
        // it was before. Wrapping the identifier in QByteArray compares its characters, not
        // pointers.
        const bool wasChosen = shown.state().chosen;
        shown.click(each.button);
        EXPECT_EQ(shown.state().route, Route::overview);
        EXPECT_EQ(shown.state().access, each.access);
        // Only "Continue" also counts the folders as chosen.
        EXPECT_EQ(shown.state().chosen, wasChosen || QByteArray(each.button) == "access.continue");
    }
}

TEST(PresetAccessScreen, ReturnContinuesOnlyWhileContinueIsEnabled) {
    AccessPage shown(ScreenPreset::accessBefore);
    ASSERT_TRUE(shown.page->page()->content().continueDisabled);
    shown.pressReturn();
    EXPECT_EQ(shown.state().route, Route::access);

    shown.click("access.chooseFolders");
    ASSERT_FALSE(shown.page->page()->content().continueDisabled);
    // The click may have left the focus on the folder button. Moving it to the window makes Return
    // test the page's handling of the key and not that button's.
    shown.host.window->setFocus();
    shown.pressReturn();
    EXPECT_EQ(shown.state().route, Route::overview);
    EXPECT_TRUE(shown.state().chosen);
}

TEST(PresetAccessScreen, OpeningSystemSettingsWaitsAndTheGrantShowsInTheSamePage) {
    AccessPage shown(ScreenPreset::accessBefore);
    // Kept so that the later lookups can show that one badge goes from "Waiting" to "On" without
    // being replaced.
    FdaBadge* badge = shown.host.shown<FdaBadge>(QStringLiteral("access.fdaStatus"));
    ASSERT_NE(badge, nullptr);
    shown.click("access.openSystemSettings");
    EXPECT_TRUE(shown.state().fdaWaiting);
    EXPECT_EQ(badge->status(), QStringLiteral("Waiting"));
    EXPECT_TRUE(shown.reads(QStringLiteral("Waiting for you to turn on access in System Settings…")));
    shown.host.grabAll(QStringLiteral("preset_access_waiting"));

    // Uses the mock provider's own delay, so the test keeps in step when that constant changes.
    shown.fixture.advance(mvcore::preset::MockAccessProvider::grantDelay, 0.1);
    PresetHost::settle();
    EXPECT_TRUE(shown.state().fda);
    EXPECT_EQ(shown.host.shown<FdaBadge>(QStringLiteral("access.fdaStatus")), badge);
    EXPECT_EQ(badge->status(), QStringLiteral("On"));
    EXPECT_TRUE(shown.reads(QStringLiteral("Checked just now")));
    EXPECT_EQ(shown.button("access.openSystemSettings"), nullptr);
    shown.host.grabAll(QStringLiteral("preset_access_granted"));
}

TEST(PresetAccessScreen, EveryTabStopShowsItsRing) {
    AccessPage shown(ScreenPreset::accessBefore);
    // "Continue" is disabled until folders are chosen, and a disabled button takes no focus.
    // Without this click its identifier would be missing from the stops.
    shown.click("access.chooseFolders");
    shown.host.window->setFocus();
    const QStringList stops =
        checkEveryStopShowsItsRing(*shown.host.window, QStringLiteral("preset_access_keyboard"));
    for (const char* identifier :
         {"access.chooseFolders", "access.openSystemSettings", "access.continueLimited", "access.continue"})
        EXPECT_TRUE(stops.contains(QString::fromUtf8(identifier)))
            << identifier << ": " << stops.join(u' ').toStdString();
}

TEST(PresetAccessScreen, OnceItsStoreIsGoneThePageDoesNothing) {
    // Held by pointer, unlike in PresetPage, so that the store can be destroyed while the page is
    // still alive and clickable.
    auto fixture = std::make_unique<PresetStore>(ScreenPreset::accessBefore);
    PresetHost host;
    host.window->resize(firstRunWindow);
    auto* screen = host.place(new AccessScreen(fixture->store()));
    const mvcore::AccessStepContent shownBefore = screen->page()->content();
    // Answers with a choice and not a cancel, so a cancel cannot be the reason why nothing
    // changes.
    folderPicker.set(host.window.get(), std::make_shared<ScriptedPicker>(FolderPickerChosen{}));
    fixture.reset();
    // "access.continue" is left out because it is disabled in this state, so a click on it would
    // prove nothing.
    for (const char* identifier :
         {"access.chooseFolders", "access.openSystemSettings", "access.continueLimited"})
        QTest::mouseClick(host.shown<QAbstractButton>(QString::fromUtf8(identifier)), Qt::LeftButton);
    PresetHost::settle();
    EXPECT_EQ(screen->page()->content(), shownBefore);

    auto welcomeStore = std::make_unique<PresetStore>(ScreenPreset::welcome);
    auto* welcome = new WelcomeScreen(welcomeStore->store());
    welcomeStore.reset();
    // No state is left to compare here. The two clicks only have to return without reaching for
    // the destroyed store.
    welcome->getStartedButton()->click();
    welcome->skipButton()->click();
    // This screen was never placed in a host, so no parent widget deletes it.
    delete welcome;
}

TEST(PresetWelcomeScreen, GetStartedLeadsToTheSetupByClickOrReturn) {
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Return" : "click");
        // A new page for each way, since the first one leaves the welcome route and the next has
        // to start there again.
        WelcomePage shown(ScreenPreset::welcome);
        ASSERT_EQ(shown.state().route, Route::welcome);
        if (byKey) {
            shown.pressReturn();
        } else {
            shown.click("welcome.getStarted");
        }
        EXPECT_EQ(shown.state().route, Route::setup);
    }
}

TEST(PresetWelcomeScreen, SkipSetupEndsOnTheOverviewWithTheDefaultsAndRemembersTheSkip) {
    WelcomePage shown(ScreenPreset::welcome);
    shown.host.grabAll(QStringLiteral("preset_welcome"));
    // Answers given before are dropped.
    shown.fixture.store().toggleGoal(mvcore::SetupGoal::media);
    // The level and the reminder are set away from the values expected after the skip, balanced
    // and monthly, so an action that left them alone would fail.
    shown.fixture.store().setLevel(mvcore::CleanupLevel::all);
    shown.fixture.store().setRemind(mvcore::ReminderFrequency::weekly);
    shown.click("welcome.skipSetup");
    EXPECT_EQ(shown.state().route, Route::overview);
    EXPECT_TRUE(shown.state().goals.empty());
    EXPECT_EQ(shown.state().level, mvcore::CleanupLevel::balanced);
    EXPECT_EQ(shown.state().remind, mvcore::ReminderFrequency::monthly);
    EXPECT_TRUE(shown.state().skippedSetup);
}

TEST(PresetWelcomeScreen, EveryTabStopShowsItsRing) {
    WelcomePage shown(ScreenPreset::welcome);
    const QStringList stops =
        checkEveryStopShowsItsRing(*shown.host.window, QStringLiteral("preset_welcome_keyboard"));
    EXPECT_TRUE(stops.contains(QStringLiteral("welcome.getStarted"))) << stops.join(u' ').toStdString();
    EXPECT_TRUE(stops.contains(QStringLiteral("welcome.skipSetup"))) << stops.join(u' ').toStdString();
}

}  // namespace
}  // namespace mvfeatures
