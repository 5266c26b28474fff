// The whole first run from the keyboard alone, in the root view at the
// window's size: on each page Tab goes round every stop of the focus chain,
// and each stop draws the design system's focus ring around itself, in the
// default, dark and increased-contrast appearances; Space on the page's
// button then leads on, through the welcome, setup, access and usage-data
// pages to the shell.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "MVCore/consent/UsageDataConsentModel.h"
#include "MVCore/consent/UsageDataGate.h"
#include "MVCore/view_models/LiveOnboardingFlow.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "RootFixture.h"
#include "consent/ConsentFakes.h"
#include "kit/kit_test_support.h"
#include "support/appearances.h"
#include "support/grab.h"
#include "support/input.h"

namespace mvfeatures {
namespace {

using mvcore::LiveOnboardingFlow;
using mvcore::testing::settle;
using testing::Appearance;

// How far outside a control its ring is looked for: the rings lie from 0
// to 5 points outside (a gap of up to 2, a line of 3).
constexpr int ringReach = 6;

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

    // Tab from where the focus is until it comes round to a stop it has
    // already been on: every stop of the page, in order.
    std::vector<QWidget*> walk() {
        std::vector<QWidget*> stops;
        for (int presses = 0; presses < 80; ++presses) {
            tab();
            QWidget* focused = QApplication::focusWidget();
            if (focused == nullptr) {
                ADD_FAILURE() << "Tab left nothing focused after " << stops.size() << " stops";
                break;
            }
            if (std::find(stops.begin(), stops.end(), focused) != stops.end()) break;
            stops.push_back(focused);
        }
        return stops;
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

// Whether a pixel of `color` lies 1 to `ringReach` points outside the
// middle of the bounds' side, for each of the four sides.
std::array<bool, 4> ringSides(const QImage& image, const QRect& bounds, const QColor& color) {
    const auto found = [&](QPoint from, QPoint step) {
        for (int distance = 1; distance <= ringReach; ++distance) {
            const QPoint at = from + step * distance;
            if (image.rect().contains(at) && mvdesign::testing::near(image.pixelColor(at), color, 24)) return true;
        }
        return false;
    };
    const QPoint centre = bounds.center();
    return {found({centre.x(), bounds.top()}, {0, -1}), found({centre.x(), bounds.bottom()}, {0, 1}),
            found({bounds.left(), centre.y()}, {-1, 0}), found({bounds.right(), centre.y()}, {1, 0})};
}

// Walks the page's focus chain and checks the ring of every stop in the
// three appearances; the stops' names, for the failure messages.
QStringList checkEveryStopShowsItsRing(KeyboardRun& run, const QString& page) {
    const std::vector<QWidget*> stops = run.walk();
    EXPECT_GE(stops.size(), 2u) << page.toStdString();
    QStringList names;
    int index = 0;
    for (QWidget* stop : stops) {
        stop->setFocus(Qt::TabFocusReason);
        settle();
        const QString name = stop->objectName().isEmpty() ? QString::fromLatin1(stop->metaObject()->className())
                                                          : stop->objectName();
        names.append(name);
        SCOPED_TRACE((page + QStringLiteral(": ") + name).toStdString());
        // Named for the test, or at least for a screen reader.
        const QAccessibleInterface* element = QAccessible::queryAccessibleInterface(stop);
        EXPECT_FALSE(stop->objectName().isEmpty() &&
                     (element == nullptr || element->text(QAccessible::Name).isEmpty()))
            << "a Tab stop the user cannot tell apart";
        const QRect bounds(stop->mapTo(&run.window(), QPoint()), stop->size());
        const std::array<testing::AppearanceGrab, 3> grabs = testing::grabAppearances(
            run.window(), QStringLiteral("root_onboarding_keyboard_%1_%2").arg(page).arg(++index));
        for (const testing::AppearanceGrab& grab : grabs) {
            SCOPED_TRACE(testing::appearanceName(grab.appearance).toStdString());
            testing::applyAppearance(run.window(), grab.appearance);
            const QColor ring = mvdesign::MVColor::focus().resolve(stop);
            EXPECT_EQ(ringSides(grab.image, bounds, ring), (std::array<bool, 4>{true, true, true, true}));
        }
        testing::applyAppearance(run.window(), Appearance::standard);
    }
    return names;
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

}  // namespace
}  // namespace mvfeatures
