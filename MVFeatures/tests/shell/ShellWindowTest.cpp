/*
 * Checks how the main window is styled and how its frame is saved, restored and held at a minimum
 * of 1100 × 760. The saved text counts y upward from the bottom of the primary screen, while Qt's
 * geometry counts it downward from the top, so the expected numbers convert between the two. The
 * frame passes from one window to the next through an ini file in the test's temporary folder. A
 * window is styled first, then restored, and shown only after that.
 */
#include "MVFeatures/shell/ShellWindow.h"

#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolBar>

#include <gtest/gtest.h>

namespace mvfeatures {
namespace {

// A 2560 × 1440 primary screen with a 25-pixel bar at its top.
const QRect primary(0, 0, 2560, 1440);
// Starts below the bar, so its height is 1440 - 25 = 1415 and its bottom edge is that of the
// screen.
const QRect available(0, 25, 2560, 1415);

class ShellWindowTest : public ::testing::Test {
protected:
    std::shared_ptr<QSettings> settings() {
        return std::make_shared<QSettings>(folder_.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    }
    // The end of this key has to be the name that restore() passes, or the saved text is not
    // found.
    void save(const QString& text) {
        settings()->setValue(QStringLiteral("NSWindow Frame MorvaneMainWindow"), text);
    }
    QVariant saved() { return settings()->value(QStringLiteral("NSWindow Frame MorvaneMainWindow")); }
    void restore(QMainWindow& window) {
        ShellWindow::restoreFrame(window, QStringLiteral("MorvaneMainWindow"), primary, {available}, settings());
    }

    QTemporaryDir folder_;
};

TEST_F(ShellWindowTest, StylingTwiceLeavesOneToolbarAndOnePolicy) {
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    ShellWindow::style(window);
    ShellWindow::style(window);
    EXPECT_EQ(window.objectName(), QStringLiteral("mv-main-window"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Morvane"));
    EXPECT_EQ(window.centralWidget()->accessibleName(), QStringLiteral("Morvane"));
    const auto toolbars = window.findChildren<QToolBar*>();
    ASSERT_EQ(toolbars.size(), 1);
    EXPECT_EQ(toolbars.front()->objectName(), QStringLiteral("mv-main-toolbar"));
    EXPECT_TRUE(toolbars.front()->isHidden());
    EXPECT_EQ(window.findChildren<ShellWindowMinimumPolicy*>().size(), 1);
    EXPECT_EQ(window.minimumSize(), QSize(1100, 760));
}

TEST_F(ShellWindowTest, ATooSmallSavedFrameComesBackAtTheMinimumAtItsOrigin) {
    // x 100, bottom 200 above the primary screen's bottom edge.
    save(QStringLiteral("100 200 1000 700"));
    QMainWindow window;
    ShellWindow::style(window);
    restore(window);
    // The saved frame had its top at 1440 - 200 - 700 = 540. Growing to 760 keeps the bottom edge
    // and moves the top up to 480.
    EXPECT_EQ(window.geometry(), QRect(100, 1440 - 200 - 760, 1100, 760));
}

TEST_F(ShellWindowTest, UnreadableSavedTextOpensCentredAtThePreferredSize) {
    save(QStringLiteral("100 200 1200 800 x"));
    QMainWindow window;
    ShellWindow::style(window);
    restore(window);
    // Centred in the available area: x is (2560 - 1440) / 2 = 560, the bottom is (1415 - 960) / 2
    // = 227.5 up, and the top 1440 - 227.5 - 960 = 252.5 is rounded to 253.
    EXPECT_EQ(window.geometry(), QRect(560, 253, 1440, 960));
}

TEST_F(ShellWindowTest, SavesTheFrameOnMoveAndResizeAndRestoresOnce) {
    QMainWindow window;
    ShellWindow::style(window);
    restore(window);
    window.show();
    window.setGeometry(300, 140, 1200, 800);
    // The bottom edge lies 1440 - 140 - 800 = 500 above that of the screen.
    EXPECT_EQ(saved().toString(), QStringLiteral("300 500 1200 800"));

    // A second restore leaves the window where the user put it.
    save(QStringLiteral("0 0 1100 760"));
    restore(window);
    EXPECT_EQ(window.geometry(), QRect(300, 140, 1200, 800));

    // The next launch reads what was saved.
    window.setGeometry(310, 150, 1300, 850);
    QMainWindow next;
    ShellWindow::style(next);
    restore(next);
    EXPECT_EQ(next.geometry(), QRect(310, 150, 1300, 850));
}

TEST_F(ShellWindowTest, AResizeBelowTheMinimumSnapsBackWithItsTopLeftKept) {
    QMainWindow window;
    ShellWindow::style(window);
    window.setGeometry(200, 100, 1300, 900);
    window.show();
    // Someone lowers the window's own minimum; the policy still holds.
    window.setMinimumSize(900, 600);
    // The window itself now allows 1000 × 700, so only the policy can bring it back to 1100 × 760.
    window.resize(1000, 700);
    EXPECT_EQ(window.geometry(), QRect(200, 100, 1100, 760));

    // A larger minimum of the window's own wins.
    window.setMinimumSize(1200, 800);
    window.resize(1000, 700);
    EXPECT_EQ(window.geometry().size(), QSize(1200, 800));
    EXPECT_EQ(window.geometry().topLeft(), QPoint(200, 100));
}

}  // namespace
}  // namespace mvfeatures
