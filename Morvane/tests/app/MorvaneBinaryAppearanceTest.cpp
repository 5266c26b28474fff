// The window's appearance against the desktop's: Qt's own controls (the
// menu bar, a menu, a scroll bar) follow the desktop while the theme is
// "System", and a theme chosen in Settings over it.
#include "app/MorvaneBinaryTestSupport.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>

#include <cmath>
#include <utility>

#include "MVDesignSystem/tokens/MVApplicationPalette.h"
#include "backends/FakePortalSettings.h"
#include "backends/PrivateBus.h"

namespace morvane::binary_test {

QtControls MorvaneBinaryTest::grabQtControls(const QString& name) {
    const QString prefix = QStringLiteral(MORVANE_GRAB_DIR "/morvane_") + name;
    QtControls controls;
    EXPECT_TRUE(carryOut(QStringLiteral("grab ") + prefix + QStringLiteral(".png")));
    EXPECT_TRUE(carryOut(QStringLiteral("grab-control menu-bar ") + prefix + QStringLiteral("_menu_bar.png")));
    EXPECT_TRUE(carryOut(QStringLiteral("grab-control scroll-bar ") + prefix + QStringLiteral("_scroll_bar.png")));
    EXPECT_TRUE(carryOut(QStringLiteral("menu Go")));
    // The menu opens and paints on the next turns of the program's loop.
    const QString menu = prefix + QStringLiteral("_menu.png");
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && QImage(menu).isNull()) {
        if (!carryOut(QStringLiteral("grab-control menu ") + menu)) break;
    }
    EXPECT_TRUE(carryOut(QStringLiteral("key Escape")));
    // Closed: no pop-up is left to grab.
    const QString closed = scratch_.filePath(QStringLiteral("closed-menu.png"));
    QFile::remove(closed);
    EXPECT_TRUE(carryOut(QStringLiteral("grab-control menu ") + closed));
    EXPECT_FALSE(QFileInfo::exists(closed)) << "the menu stayed open";
    controls.menuBar = QImage(prefix + QStringLiteral("_menu_bar.png"));
    controls.menu = QImage(menu);
    controls.scrollBar = QImage(prefix + QStringLiteral("_scroll_bar.png"));
    return controls;
}

void MorvaneBinaryTest::openSettings(const QString& name) {
    launch(name);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(clickWhenEnabled(QStringLiteral("welcome.skipSetup")));
    ASSERT_TRUE(waitFor(showsShell));
    command(QStringLiteral("click sidebar.settings"));
    ASSERT_TRUE(waitFor([](const Listing& listing) {
        return listing.shows(QStringLiteral("live-settings-ready")) &&
               listing.shows(QStringLiteral("live-settings-theme"));
    }));
}

namespace {

// The share of an image's pixels darker than 0.3 in lightness, or lighter
// than 0.7.
double darkShare(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) count += QColor(image.pixel(x, y)).lightnessF() < 0.3 ? 1 : 0;
    }
    return image.isNull() ? 0 : double(count) / (double(image.width()) * image.height());
}

double lightShare(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) count += QColor(image.pixel(x, y)).lightnessF() > 0.7 ? 1 : 0;
    }
    return image.isNull() ? 0 : double(count) / (double(image.width()) * image.height());
}

bool closeTo(const QColor& shown, const QColor& expected) {
    return std::abs(shown.red() - expected.red()) <= 3 && std::abs(shown.green() - expected.green()) <= 3 &&
           std::abs(shown.blue() - expected.blue()) <= 3;
}

void expectControls(const QtControls& controls, mvdesign::MVTheme theme, const char* when) {
    const bool dark = theme == mvdesign::MVTheme::dark;
    for (const auto& [control, image] : {std::pair{"menu bar", controls.menuBar}, std::pair{"menu", controls.menu},
                                       std::pair{"scroll bar", controls.scrollBar}}) {
        ASSERT_FALSE(image.isNull()) << control << ", " << when;
        EXPECT_GT(dark ? darkShare(image) : lightShare(image), 0.7) << control << ", " << when;
    }
}

}  // namespace

bool MorvaneBinaryTest::menuBarTurns(mvdesign::MVTheme theme, bool contrast, const QString& name,
                                     int milliseconds) {
    const QColor expected =
        mvdesign::mvApplicationPalette(theme, {.increaseContrast = contrast}).color(QPalette::Window);
    const QString path = scratch_.filePath(name + QStringLiteral("-menu-bar.png"));
    const QDeadlineTimer deadline(milliseconds);
    QColor shown;
    do {
        QFile::remove(path);
        if (!carryOut(QStringLiteral("grab-control menu-bar ") + path)) return false;
        const QImage image(path);
        // The empty end of the bar, clear of the menus' titles.
        if (!image.isNull()) shown = image.pixelColor(image.width() - 8, image.height() / 2);
        if (closeTo(shown, expected)) return true;
    } while (!deadline.hasExpired());
    ADD_FAILURE() << name.toStdString() << ": the menu bar shows " << shown.name().toStdString() << ", not "
                  << expected.name().toStdString();
    return false;
}

// With the theme on "System", the whole window follows the desktop's
// appearance as its settings service announces it: Qt's own controls turn
// dark with the design's surfaces, light again when the desktop changes
// while the window is open, and take the increased-contrast colours.
TEST_F(MorvaneBinaryTest, QtsOwnControlsFollowTheDesktopWhenTheThemeIsSystem) {
    testing::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon could not be started";
    testing::FakePortalSettings portal;
    portal.colorScheme = 1;
    ASSERT_TRUE(portal.serveOn(bus.connect(QStringLiteral("portal"))));
    sessionBus_ = bus.address();
    openSettings(QStringLiteral("appearance-system"));
    if (HasFatalFailure()) return;
    // A fresh account's theme is Light, which wins over the dark desktop.
    ASSERT_TRUE(menuBarTurns(mvdesign::MVTheme::light, false, QStringLiteral("fresh")));

    ASSERT_TRUE(carryOut(QStringLiteral("press live-settings-theme System")));
    ASSERT_TRUE(menuBarTurns(mvdesign::MVTheme::dark, false, QStringLiteral("system-dark")));
    expectControls(grabQtControls(QStringLiteral("appearance_system_dark")), mvdesign::MVTheme::dark, "dark desktop");

    portal.change(QStringLiteral("color-scheme"), 2);
    ASSERT_TRUE(menuBarTurns(mvdesign::MVTheme::light, false, QStringLiteral("system-light")));
    expectControls(grabQtControls(QStringLiteral("appearance_system_light")), mvdesign::MVTheme::light, "light desktop");

    portal.change(QStringLiteral("color-scheme"), 1);
    portal.change(QStringLiteral("contrast"), 1);
    ASSERT_TRUE(menuBarTurns(mvdesign::MVTheme::dark, true, QStringLiteral("system-contrast")));
    expectControls(grabQtControls(QStringLiteral("appearance_system_dark_contrast")), mvdesign::MVTheme::dark,
                 "dark desktop, increased contrast");
    terminate(Listing::read(probe_ + QStringLiteral("/listing.txt")).pid);

    // The next start follows the desktop from its first frame.
    portal.change(QStringLiteral("contrast"), 0);
    launch(QStringLiteral("appearance-system-again"));
    ASSERT_TRUE(waitFor(showsShell));
    EXPECT_TRUE(menuBarTurns(mvdesign::MVTheme::dark, false, QStringLiteral("system-again"), 0));
    terminate(Listing::read(probe_ + QStringLiteral("/listing.txt")).pid);

    // A start whose remembered appearance is an older choice turns to the
    // desktop's once the saved theme is read.
    {
        QSettings defaults(home_ + QStringLiteral("/.config/Tessaryn/Morvane.ini"), QSettings::IniFormat);
        ASSERT_EQ(defaults.value(QStringLiteral("mv.appearance.launchHint")).toString(), QStringLiteral("system"));
        defaults.setValue(QStringLiteral("mv.appearance.launchHint"), QStringLiteral("light"));
    }
    launch(QStringLiteral("appearance-system-hint-light"));
    ASSERT_TRUE(waitFor(showsShell));
    EXPECT_TRUE(menuBarTurns(mvdesign::MVTheme::dark, false, QStringLiteral("system-hint-light")));
    command(QStringLiteral("click sidebar.settings"));
    ASSERT_TRUE(waitFor([](const Listing& listing) { return listing.shows(QStringLiteral("live-settings-ready")); }));
    expectControls(grabQtControls(QStringLiteral("appearance_system_after_light_start")), mvdesign::MVTheme::dark,
                 "dark desktop after a light start");
    terminate(Listing::read(probe_ + QStringLiteral("/listing.txt")).pid);
}

// A theme chosen in Settings wins over the desktop's appearance, in both
// directions, and Qt's own controls follow it.
TEST_F(MorvaneBinaryTest, QtsOwnControlsFollowAChosenThemeOverTheDesktops) {
    testing::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon could not be started";
    testing::FakePortalSettings portal;
    portal.colorScheme = 2;
    ASSERT_TRUE(portal.serveOn(bus.connect(QStringLiteral("portal"))));
    sessionBus_ = bus.address();
    openSettings(QStringLiteral("appearance-chosen"));
    if (HasFatalFailure()) return;

    ASSERT_TRUE(carryOut(QStringLiteral("press live-settings-theme Dark")));
    ASSERT_TRUE(menuBarTurns(mvdesign::MVTheme::dark, false, QStringLiteral("chosen-dark")));
    expectControls(grabQtControls(QStringLiteral("appearance_dark_over_light_desktop")), mvdesign::MVTheme::dark,
                 "Dark on a light desktop");

    portal.change(QStringLiteral("color-scheme"), 1);
    ASSERT_TRUE(carryOut(QStringLiteral("press live-settings-theme Light")));
    ASSERT_TRUE(menuBarTurns(mvdesign::MVTheme::light, false, QStringLiteral("chosen-light")));
    expectControls(grabQtControls(QStringLiteral("appearance_light_over_dark_desktop")), mvdesign::MVTheme::light,
                 "Light on a dark desktop");
    terminate(Listing::read(probe_ + QStringLiteral("/listing.txt")).pid);
}

}  // namespace morvane::binary_test
