// The root's access and usage-data pages over a real preferences
// controller, a consent model over a scripted consent store and a scripted
// folder picker: the chosen folder reaches the table in place, Continue
// opens the consent page, and Not Now, a refused Allow and its retry each
// end where they should.
#include <gtest/gtest.h>

#include <QAbstractButton>

#include <algorithm>
#include <memory>
#include <vector>

#include "MVCore/consent/UsageDataConsentModel.h"
#include "MVCore/consent/UsageDataGate.h"
#include "MVCore/view_models/LiveOnboardingFlow.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/onboarding/AccessStepView.h"
#include "MVFeatures/onboarding/AnalyticsStepView.h"
#include "MVFeatures/onboarding/FdaBadge.h"
#include "MVFeatures/onboarding/OnboardingChrome.h"
#include "RootFixture.h"
#include "consent/ConsentFakes.h"

namespace mvfeatures {
namespace {

using mvcore::LiveOnboardingFlow;
using mvcore::testing::finish;
using mvcore::testing::settle;
using Content = LiveRootView::Content;

// Carries a root view from the welcome page to the access and usage-data pages, for tests that
// start there. Members are built in declaration order, and that order matters: the consent model
// is made over `consentStore`, and the fixture's store is made over that model. A test that
// scripts `consentStore` therefore steers what the consent page's buttons meet.
struct ConsentRoot {
    std::shared_ptr<mvcore::testing::ScriptedStore> consentStore =
        std::make_shared<mvcore::testing::ScriptedStore>();
    std::shared_ptr<mvcore::UsageDataConsentModel> consent = std::make_shared<mvcore::UsageDataConsentModel>(
        consentStore,
        std::make_shared<mvcore::UsageDataGate>(std::make_shared<mvcore::testing::RecordingSink>()), nullptr,
        nullptr, nullptr, [] { return mvcore::testing::at(); });
    testing::RootFixture fixture{consent};
    std::vector<QUrl> opened;

    // The opener is replaced before the window shows, so a link pressed in a test is recorded in
    // `opened`. The store's settings start out not loaded; the settle after show() lets the root
    // reach its welcome page, whose button toAccess() presses at once.
    ConsentRoot() {
        fixture.root->setURLOpener([this](const QUrl& url) { opened.push_back(url); });
        fixture.show();
        settle();
    }

    LiveOnboardingFlow& flow() const { return *fixture.root->flow(); }

    // Through Get Started and the saved setup answers to the access page.
    void toAccess() {
        click(QStringLiteral("welcome.getStarted"));
        // The setup step is finished through the flow itself, not through the page's Continue
        // button. The settle then lets the root change pages before the step is checked.
        finish(flow().continueFromSetup());
        settle();
        ASSERT_EQ(flow().step(), LiveOnboardingFlow::Step::access);
    }
    void toConsent() {
        toAccess();
        click(QStringLiteral("access.continue"));
        ASSERT_EQ(flow().step(), LiveOnboardingFlow::Step::analytics);
    }

    // Skips hidden widgets, because a page that was replaced can still be a child of the window
    // while it waits for deletion. Null means that nothing showing has that name, which a test can
    // also use to prove that a page has gone.
    template <class W = QWidget>
    W* shown(const QString& identifier) const {
        for (W* widget : fixture.window->findChildren<W*>(identifier)) {
            if (widget->isVisibleTo(fixture.window.get())) return widget;
        }
        return nullptr;
    }
    // A missing button fails the test and leaves this helper before the pointer is used. The
    // settle after the press lets the work it started run, so callers can check the outcome on
    // their next line.
    void click(const QString& identifier) {
        auto* button = shown<QAbstractButton>(identifier);
        ASSERT_NE(button, nullptr) << identifier.toStdString();
        button->click();
        settle();
    }
    // The folder rows showing on the access page, from top to bottom; empty when that page is not
    // showing, so a caller checks the size before it indexes.
    std::vector<AccessFolderRow*> rows() const {
        auto* page = shown<AccessStepView>(QStringLiteral("onboarding.access"));
        std::vector<AccessFolderRow*> found;
        if (page == nullptr) return found;
        for (AccessFolderRow* row : page->findChildren<AccessFolderRow*>()) {
            if (row->isVisibleTo(fixture.window.get())) found.push_back(row);
        }
        // findChildren follows the object tree, not the screen, so the rows are put in order by
        // their y position.
        std::sort(found.begin(), found.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
        return found;
    }
};

TEST(OnboardingStepsRoot, TheAccessPageTakesAChosenFolderInPlaceAndContinuesToTheConsentPage) {
    ConsentRoot run;
    run.toAccess();
    auto* page = run.shown<AccessStepView>(QStringLiteral("onboarding.access"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->content(), run.flow().accessViewModel().content);
    EXPECT_EQ(run.fixture.window->findChild<OnboardingEyebrow*>()->text(), QStringLiteral("STEP 2 OF 3"));
    // Outside a sandbox Linux has nothing to grant: the badge reads granted.
    auto* badge = run.shown<FdaBadge>(QStringLiteral("access.fdaStatus"));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->status(), QStringLiteral("On"));
    EXPECT_TRUE(badge->on());

    const QString chosen = run.fixture.store.folders.folder(QStringLiteral("Projects"));
    // The answer is set before the press, because the scripted picker has to have it ready when
    // the button opens it. The inner braces are the list of chosen folders, here just one.
    run.fixture.picker->answer = mvcore::FolderPickerChosen{{chosen}};
    run.click(QStringLiteral("access.chooseFolders"));
    EXPECT_EQ(run.fixture.picker->opened, 1);
    // The same pointer as before the choice shows that the page was updated and not rebuilt.
    EXPECT_EQ(run.shown<AccessStepView>(QStringLiteral("onboarding.access")), page) << "the same page";
    const std::vector<AccessFolderRow*> rows = run.rows();
    // One chosen folder gives two rows: "Projects" first, then "External drives", which the test
    // never chose.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->folder().name, QStringLiteral("Projects"));
    EXPECT_EQ(rows[0]->folder().status, QStringLiteral("Allowed"));
    EXPECT_EQ(rows[1]->folder().name, QStringLiteral("External drives"));

    run.click(QStringLiteral("access.continue"));
    EXPECT_EQ(run.flow().step(), LiveOnboardingFlow::Step::analytics);
    EXPECT_NE(run.shown<AnalyticsStepView>(QStringLiteral("onboarding.analytics")), nullptr);
    EXPECT_EQ(run.shown(QStringLiteral("onboarding.access")), nullptr);
}

TEST(OnboardingStepsRoot, NotNowReachesTheShellWithTheConsentUndecided) {
    ConsentRoot run;
    run.toConsent();
    run.click(QStringLiteral("analytics.learnMore"));
    ASSERT_EQ(run.opened.size(), 1u);
    EXPECT_EQ(run.opened[0], mvcore::UsageDataConsentModel::learnMoreURL());

    run.click(QStringLiteral("analytics.notNow"));
    EXPECT_EQ(run.fixture.root->content(), Content::shell);
    EXPECT_FALSE(run.consent->hasDecided());
    EXPECT_FALSE(run.consent->isOn());
    // Not Now differs from a refusal that is written down: nothing is saved, so the model still
    // counts as undecided as well as off.
    EXPECT_TRUE(run.consentStore->saves.empty());
}

TEST(OnboardingStepsRoot, ARefusedAllowStaysWithTheErrorAndARetryThatSavesReachesTheShell) {
    ConsentRoot run;
    run.toConsent();
    auto* page = run.shown<AnalyticsStepView>(QStringLiteral("onboarding.analytics"));
    // Set only once the consent page is reached. The setup answers go to the preferences store,
    // not to this one, so they are not affected.
    run.consentStore->failing = true;
    run.click(QStringLiteral("analytics.allow"));
    EXPECT_EQ(run.flow().step(), LiveOnboardingFlow::Step::analytics);
    // Content::welcome stands for the whole first run, not just its first page: the flow is at the
    // analytics step and the root's content is still `welcome`.
    EXPECT_EQ(run.fixture.root->content(), Content::welcome);
    auto* error = run.shown<mvdesign::MVText>(QStringLiteral("analytics.error"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(),
              QStringLiteral("Couldn’t save this setting. Usage data is still off. Nothing was sent."));
    EXPECT_EQ(run.shown<AnalyticsStepView>(QStringLiteral("onboarding.analytics")), page) << "in place";

    run.consentStore->failing = false;
    run.click(QStringLiteral("analytics.retry"));
    EXPECT_EQ(run.fixture.root->content(), Content::shell);
    EXPECT_TRUE(run.consent->isOn());
    // The refused attempt is counted too: one save from Allow and one from the retry make two, and
    // the last of them is the one that granted.
    ASSERT_EQ(run.consentStore->saves.size(), 2u);
    EXPECT_TRUE(run.consentStore->saves.back().granted);
}

TEST(OnboardingStepsRoot, TheConsentPageShowsASaveInProgress) {
    ConsentRoot run;
    run.toConsent();
    // Holding the save keeps it unfinished even through the settle inside click(), so the disabled
    // buttons can be seen. release() lets it end, and the shell follows.
    run.consentStore->holds = true;
    run.click(QStringLiteral("analytics.allow"));
    EXPECT_FALSE(run.shown<QAbstractButton>(QStringLiteral("analytics.allow"))->isEnabled());
    EXPECT_FALSE(run.shown<QAbstractButton>(QStringLiteral("analytics.notNow"))->isEnabled());
    run.consentStore->release();
    settle();
    EXPECT_EQ(run.fixture.root->content(), Content::shell);
}

}  // namespace
}  // namespace mvfeatures
