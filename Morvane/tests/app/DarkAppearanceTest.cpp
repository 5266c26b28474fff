// The appearance reaches the widgets Qt draws itself: with the dark theme
// applied, the menu bar and its menus, a page's scroll bar, a tool tip, a
// combo box's pop-up, the quit question and the folder picker are dark too,
// and they come back light with the light theme and when following a light
// desktop again. Each is grabbed into the screen tests' folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <tuple>

#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVApplicationPalette.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/overview/OverviewWidgets.h"
#include "Morvane/app/DesktopAppearance.h"
#include "Morvane/app/DesktopQuitAdapter.h"
#include "Morvane/backends/FolderPickerDialog.h"
#include "app/AppTestSupport.h"

namespace morvane {
namespace {

using mvdesign::MVTheme;
using testing::turnEventLoop;

QImage grab(QWidget& widget, const QString& name) {
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QDir().mkpath(QStringLiteral(MORVANE_GRAB_DIR));
    image.save(QStringLiteral(MORVANE_GRAB_DIR "/") + name + QStringLiteral(".png"));
    return image;
}

// The share of the image's pixels that are dark (lightness below 0.3) or
// light (above 0.7).
double darkShare(const QImage& image) {
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).lightnessF() < 0.3) ++dark;
        }
    }
    return image.isNull() ? 0 : double(dark) / (image.width() * image.height());
}
double lightShare(const QImage& image) {
    int light = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).lightnessF() > 0.7) ++light;
        }
    }
    return image.isNull() ? 0 : double(light) / (image.width() * image.height());
}

// The colour most of the image's pixels have.
QColor mostShown(const QImage& image) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    }
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == counts.end() ? QColor() : QColor::fromRgb(most->first);
}

// The main window with a menu bar and a page taller than the window, the
// menu opened, the quit question and the folder picker, each grabbed under
// `suffix`.
struct Grabs {
    QImage menuBar;
    QImage menu;
    QImage scrollBar;
    QImage question;
    QImage picker;
    QImage toolTip;
    QImage comboPopup;
};

Grabs grabQtWidgets(const QString& suffix) {
    Grabs grabs;
    QMainWindow window;
    window.resize(480, 320);
    QMenu* go = window.menuBar()->addMenu(QStringLiteral("Go"));
    go->addAction(QStringLiteral("Overview"));
    go->addAction(QStringLiteral("Large && Old Files"))->setEnabled(false);
    go->addSeparator();
    go->addAction(QStringLiteral("History"));
    auto* content = new QWidget;
    content->setMinimumHeight(1200);
    auto* page = new mvfeatures::detail::ScreenPage(content);
    window.setCentralWidget(page);
    window.show();
    turnEventLoop();

    grabs.menuBar = grab(*window.menuBar(), QStringLiteral("app-menu-bar-") + suffix);
    go->popup(window.mapToGlobal(QPoint(0, window.menuBar()->height())));
    turnEventLoop();
    grabs.menu = grab(*go, QStringLiteral("app-menu-") + suffix);
    go->close();

    QToolTip::showText(window.mapToGlobal(QPoint(40, 60)), QStringLiteral("Scan the whole disk"), &window);
    turnEventLoop();
    for (QWidget* each : QApplication::topLevelWidgets()) {
        if (each->isVisible() && each->inherits("QTipLabel"))
            grabs.toolTip = grab(*each, QStringLiteral("app-tool-tip-") + suffix);
    }
    QToolTip::hideText();

    auto* combo = new QComboBox(content);
    combo->addItems({QStringLiteral("Every hour"), QStringLiteral("Daily"), QStringLiteral("Weekly")});
    combo->show();
    combo->showPopup();
    turnEventLoop();
    grabs.comboPopup = grab(*combo->view()->window(), QStringLiteral("app-combo-popup-") + suffix);
    combo->hidePopup();
    EXPECT_TRUE(page->verticalScrollBar()->isVisible());
    grabs.scrollBar = grab(*page->verticalScrollBar(), QStringLiteral("app-scroll-bar-") + suffix);

    DesktopQuitAdapter adapter([] {},
                               [&grabs, &suffix](QMessageBox& box) {
                                   turnEventLoop();
                                   grabs.question = grab(box, QStringLiteral("app-quit-question-") + suffix);
                               });
    std::optional<mvcore::QuitDecision> decision;
    adapter.confirmQuit(mvcore::QuitWork::running(mvcore::QuitWorkKind::scan, mvcore::QuitWorkPhase::active),
                        [&decision](mvcore::QuitDecision answer) { decision = answer; });
    if (QMessageBox* box = window.findChild<QMessageBox*>()) QTest::keyClick(box, Qt::Key_Escape);
    turnEventLoop();
    EXPECT_EQ(decision, mvcore::QuitDecision::cancel);

    QTemporaryDir folder;
    QDir(folder.path()).mkpath(QStringLiteral("Documents/Reports"));
    FolderPickerDialog picker(mvcore::FolderPickerRequest(mvcore::FolderPickerPurpose::scanFolders, {}),
                              folder.path());
    picker.resize(560, 380);
    picker.show();
    EXPECT_EQ(picker.tree()->model()->rowCount(picker.indexOf(folder.path())), 1);
    picker.tree()->expand(picker.indexOf(folder.path()));
    turnEventLoop();
    grabs.picker = grab(picker, QStringLiteral("app-folder-picker-") + suffix);
    picker.close();
    return grabs;
}

class DarkAppearanceTest : public ::testing::Test {
protected:
    ~DarkAppearanceTest() override {
        mvdesign::setTheme(qApp, MVTheme::light);
        QApplication::setPalette(mvdesign::platformPalette());
    }

    // No desktop portal: following the system reads the platform palette,
    // which is a light one on the offscreen platform.
    DesktopAppearance appearance_{QDBusConnection(QStringLiteral("no portal")), 0};
};

TEST_F(DarkAppearanceTest, QtsOwnWidgetsFollowTheAppearance) {
    appearance_.setAppearance(MVTheme::dark);
    EXPECT_EQ(mvdesign::theme(nullptr), MVTheme::dark);
    EXPECT_EQ(QGuiApplication::palette(),
              mvdesign::mvApplicationPalette(MVTheme::dark, mvdesign::MVAccessibility::standard()));
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
        EXPECT_LT(QGuiApplication::palette().color(role).lightnessF(), 0.3) << role;
    }
    EXPECT_GT(QGuiApplication::palette().color(QPalette::WindowText).lightnessF(), 0.9);

    const Grabs dark = grabQtWidgets(QStringLiteral("dark"));
    for (const auto& [name, image] :
         {std::pair{"menu bar", dark.menuBar}, std::pair{"menu", dark.menu},
          std::pair{"scroll bar", dark.scrollBar}, std::pair{"quit question", dark.question},
          std::pair{"folder picker", dark.picker}}) {
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_GT(darkShare(image), 0.75) << name;
        EXPECT_LT(lightShare(image), 0.15) << name;
    }
    // The menu's background is the design's dark field colour, a touch lighter.
    EXPECT_LT(dark.menu.pixelColor(dark.menu.width() - 4, dark.menu.height() / 2).lightnessF(), 0.3);

    appearance_.setAppearance(MVTheme::light);
    const Grabs light = grabQtWidgets(QStringLiteral("light"));
    for (const QImage& image : {light.menuBar, light.menu, light.scrollBar, light.question, light.picker}) {
        EXPECT_GT(lightShare(image), 0.75);
    }
    // A tool tip and a pop-up list are small, their text and highlight a
    // large part of them: their background is what they show most.
    for (const auto& [name, theme, image] :
         {std::tuple{"tool tip", MVTheme::dark, dark.toolTip},
          std::tuple{"combo box pop-up", MVTheme::dark, dark.comboPopup},
          std::tuple{"tool tip", MVTheme::light, light.toolTip},
          std::tuple{"combo box pop-up", MVTheme::light, light.comboPopup}}) {
        ASSERT_FALSE(image.isNull()) << name;
        const double lightness = mostShown(image).lightnessF();
        if (theme == MVTheme::dark)
            EXPECT_LT(lightness, 0.3) << name;
        else
            EXPECT_GT(lightness, 0.7) << name;
    }
}

TEST_F(DarkAppearanceTest, FollowingALightDesktopAfterTheDarkThemeIsLightAgain) {
    appearance_.setAppearance(MVTheme::dark);
    ASSERT_LT(QGuiApplication::palette().color(QPalette::Window).lightnessF(), 0.3);
    // The desktop's lightness is the platform's palette, not the dark one
    // just set on the application.
    appearance_.setAppearance(std::nullopt);
    EXPECT_EQ(appearance_.systemTheme(), MVTheme::light);
    EXPECT_EQ(mvdesign::theme(nullptr), MVTheme::light);
    EXPECT_GT(QGuiApplication::palette().color(QPalette::Window).lightnessF(), 0.9);
}

}  // namespace
}  // namespace morvane
