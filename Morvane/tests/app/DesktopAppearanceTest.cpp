/*
 * Checks how the application's theme and contrast follow the desktop's settings portal, and what
 * decides when no portal answers. Each test runs on a bus of its own, where a fake portal may
 * serve on one connection while the appearance under test listens on another. Preferences are read
 * when the appearance is built, so the portal has to be serving by then; later changes arrive as
 * messages and need the event loop. The results are read from process-wide state, which the
 * fixture puts back.
 */
#include "Morvane/app/DesktopAppearance.h"

#include <QApplication>
#include <QDBusVariant>
#include <QTest>

#include <gtest/gtest.h>

#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVApplicationPalette.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "backends/FakePortalSettings.h"
#include "backends/PrivateBus.h"

namespace morvane {

namespace {

using mvdesign::MVTheme;
using testing::FakePortalSettings;
using testing::PrivateBus;

class DesktopAppearanceTest : public ::testing::Test {
protected:
    // Theme, accessibility and palette belong to the whole process and would outlive the test, so
    // a dark theme or raised contrast left here would change the starting point of the next one.
    ~DesktopAppearanceTest() override {
        mvdesign::setTheme(qApp, MVTheme::light);
        mvdesign::setSystemAccessibility(mvdesign::MVAccessibility::standard());
        QApplication::setPalette(mvdesign::platformPalette());
    }

    // The portal gets its own connection, apart from the "client" one, so reads and changes travel
    // over the bus as they would between two processes.
    bool startPortal(FakePortalSettings& portal) {
        return portal.serveOn(bus_.connect(QStringLiteral("portal")));
    }

    PrivateBus bus_;
};

TEST_F(DesktopAppearanceTest, FollowingTheSystemTakesThePortalsPreference) {
    ASSERT_TRUE(bus_.isRunning()) << "dbus-daemon could not be started";
    FakePortalSettings portal;
    // In the portal's terms a colour scheme of 1 prefers dark and 2 prefers light; a contrast of 1
    // asks for more and 0 states no preference.
    portal.colorScheme = 1;
    portal.contrast = 1;
    ASSERT_TRUE(startPortal(portal));

    DesktopAppearance appearance(bus_.connect(QStringLiteral("client")));
    // Two reads have happened before `setAppearance` is first called, and the contrast is already
    // in force: building the object is enough for that.
    EXPECT_EQ(portal.reads, 2);
    EXPECT_TRUE(mvdesign::systemAccessibility().increaseContrast);
    appearance.setAppearance(std::nullopt);
    EXPECT_EQ(mvdesign::theme(nullptr), MVTheme::dark);
    // Qt's own widgets draw the same appearance.
    EXPECT_EQ(QGuiApplication::palette(),
              mvdesign::mvApplicationPalette(MVTheme::dark, {.increaseContrast = true}));

    // A chosen theme beats the desktop's, and a change there leaves it.
    appearance.setAppearance(MVTheme::light);
    portal.change(QStringLiteral("color-scheme"), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(mvdesign::theme(nullptr), MVTheme::light);

    // Back to following: the desktop's later change is followed.
    appearance.setAppearance(std::nullopt);
    EXPECT_EQ(mvdesign::theme(nullptr), MVTheme::dark);
    portal.change(QStringLiteral("color-scheme"), 2);
    // The change crosses the bus, so it is waited for. The wait ends as soon as the condition
    // holds; the 20000 milliseconds only bound a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([] { return mvdesign::theme(nullptr) == MVTheme::light; }, 20000));
    portal.change(QStringLiteral("contrast"), 0);
    EXPECT_TRUE(QTest::qWaitFor([] { return !mvdesign::systemAccessibility().increaseContrast; }, 20000));
    EXPECT_EQ(QGuiApplication::palette(), mvdesign::mvApplicationPalette(MVTheme::light, {}));
}

TEST_F(DesktopAppearanceTest, WithoutAPortalThePalettesLightnessDecides) {
    ASSERT_TRUE(bus_.isRunning()) << "dbus-daemon could not be started";
    DesktopAppearance appearance(bus_.connect(QStringLiteral("client")));
    // Starting from dark makes the light result below meaningful: it must come from the palette
    // and can't be a theme that was there before.
    mvdesign::setTheme(qApp, MVTheme::dark);
    appearance.setAppearance(std::nullopt);
    // The offscreen platform's palette is a light one.
    EXPECT_EQ(mvdesign::theme(nullptr), MVTheme::light);
    EXPECT_FALSE(mvdesign::systemAccessibility().increaseContrast);
    appearance.setAppearance(MVTheme::dark);
    EXPECT_EQ(mvdesign::theme(nullptr), MVTheme::dark);
}

}  // namespace
}  // namespace morvane
