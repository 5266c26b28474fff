// The whole first run from the keyboard alone, in the root view at the
// window's size: on each page Tab goes round every stop of the focus chain,
// and each stop draws the design system's focus ring around itself, in the
// default, dark and increased-contrast appearances; Space on the page's
// button then leads on, through the welcome, setup, access and usage-data
// pages to the shell.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>

#include <memory>

#include "MVCore/consent/UsageDataConsentModel.h"
#include "MVCore/consent/UsageDataGate.h"
#include "MVCore/view_models/LiveOnboardingFlow.h"
#include "MVFeatures/kit/FocusHandOff.h"
#include "MVFeatures/shell/LiveShellView.h"
#include "RootFixture.h"
#include "consent/ConsentFakes.h"
#include "kit/kit_test_support.h"
#include "support/focus_rings.h"
#include "support/keyboard_rule.h"
#include "support/input.h"
#include "support/reading_order.h"

namespace mvfeatures {
namespace {

using mvcore::LiveOnboardingFlow;
using mvcore::testing::settle;

struct KeyboardRun {
    std::shared_ptr<mvcore::UsageDataConsentModel> consent = std::make_shared<mvcore::UsageDataConsentModel>(
        std::make_shared<mvcore::testing::ScriptedStore>(),
        std::make_shared<mvcore::UsageDataGate>(std::make_shared<mvcore::testing::RecordingSink>()), nullptr,
        nullptr, nullptr, [] { return mvcore::testing::at(); });
    testing::RootFixture fixture{consent};

    KeyboardRun() {
        fixture.root->setURLOpener([](const QUrl&) {});
        fixture.window->resize(1440, 960);
        fixture.show();
        settle();
    }

    QWidget& window() const { return *fixture.window; }

    void tab() {
        QWidget* focused = QApplication::focusWidget();
        testing::sendKey(focused != nullptr ? focused : fixture.window.get(), Qt::Key_Tab);
        settle();
    }

    // Tab until `identifier` has the focus, then Space on it.
    void press(const QString& identifier) {
        for (int presses = 0; presses < 80; ++presses) {
            QWidget* focused = QApplication::focusWidget();
            if (focused != nullptr && focused->objectName() == identifier) {
                mvdesign::testing::pressSpace(focused);
                settle();
                return;
            }
            tab();
        }
        ADD_FAILURE() << "Tab never reached " << identifier.toStdString();
    }
};

// Walks the page's focus chain and checks the ring of every stop in the
// three appearances; the stops' names, for the failure messages. First,
// from nothing focused, that Tab goes down the page in the order it is read.
QStringList checkEveryStopShowsItsRing(KeyboardRun& run, const QString& page) {
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    testing::checkTabFollowsReadingOrder(run.window(), {&run.window()}, page, [] { settle(); });
    return testing::checkEveryStopShowsItsRing(
        run.window(), QStringLiteral("root_onboarding_keyboard_") + page, [] { settle(); });
}

TEST(OnboardingKeyboardRoot, EveryTabStopOfTheFirstRunShowsItsRingAndSpaceLeadsToTheShell) {
    KeyboardRun run;
    LiveOnboardingFlow& flow = *run.fixture.root->flow();

    const QStringList welcome = checkEveryStopShowsItsRing(run, QStringLiteral("welcome"));
    EXPECT_TRUE(welcome.contains(QStringLiteral("welcome.skipSetup"))) << welcome.join(u' ').toStdString();
    run.press(QStringLiteral("welcome.getStarted"));
    ASSERT_EQ(flow.step(), LiveOnboardingFlow::Step::setup);

    const QStringList setup = checkEveryStopShowsItsRing(run, QStringLiteral("setup"));
    EXPECT_TRUE(setup.contains(QStringLiteral("setup.skip"))) << setup.join(u' ').toStdString();
    run.press(QStringLiteral("setup.next"));
    ASSERT_EQ(flow.step(), LiveOnboardingFlow::Step::access);

    checkEveryStopShowsItsRing(run, QStringLiteral("access"));
    run.press(QStringLiteral("access.continue"));
    ASSERT_EQ(flow.step(), LiveOnboardingFlow::Step::analytics);

    const QStringList consent = checkEveryStopShowsItsRing(run, QStringLiteral("consent"));
    EXPECT_TRUE(consent.contains(QStringLiteral("analytics.learnMore"))) << consent.join(u' ').toStdString();
    run.press(QStringLiteral("analytics.notNow"));
    EXPECT_EQ(run.fixture.root->content(), LiveRootView::Content::shell);
    EXPECT_FALSE(run.fixture.store.folders.stored().preferences.skippedSetup);
}

// Each page that a key leads to takes the focus on its first control, with
// its ring, as a new screen of the shell does: after Get Started, after
// Continue (whose answers are saved meanwhile, the page disabled), after
// the access page's Continue, and after the last page's Not Now into the
// shell, where the toolbar's first control takes it. Space there works that
// control at once, without a Tab first.
TEST(OnboardingKeyboardRoot, EachPageAKeyLeadsToTakesTheFocusOnItsFirstControl) {
    KeyboardRun run;
    LiveOnboardingFlow& flow = *run.fixture.root->flow();
    testing::KeyboardWalk walk(run.window(), QStringLiteral("first run"), [] { settle(); });
    const struct {
        const char* button;
        LiveOnboardingFlow::Step next;
    } pages[] = {
        {"welcome.getStarted", LiveOnboardingFlow::Step::setup},
        {"setup.next", LiveOnboardingFlow::Step::access},
        {"access.continue", LiveOnboardingFlow::Step::analytics},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.button);
        ASSERT_NE(walk.tabTo(QString::fromLatin1(page.button)), nullptr);
        QWidget* first = walk.press(Qt::Key_Space);
        ASSERT_EQ(flow.step(), page.next);
        EXPECT_EQ(first, mvFirstKeyboardStop(run.window().findChild<QWidget*>(QStringLiteral("live.onboarding"))))
            << testing::describeFocus(first).toStdString();
    }
    ASSERT_NE(walk.tabTo(QStringLiteral("analytics.notNow")), nullptr);
    QWidget* first = walk.press(Qt::Key_Space);
    ASSERT_EQ(run.fixture.root->content(), LiveRootView::Content::shell);
    EXPECT_EQ(first, mvFirstKeyboardStop(run.fixture.root->shellView()))
        << testing::describeFocus(first).toStdString();
}

}  // namespace
}  // namespace mvfeatures
