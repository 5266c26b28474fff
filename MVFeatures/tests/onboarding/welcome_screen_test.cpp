// The welcome page at the window's size: its title, the three feature rows
// each read as one element, the column at most 520 wide and centred, the
// skip block 16 below the button; Return calls Get Started once and no key
// calls Skip Setup. Grabbed in the three appearances.
#include <gtest/gtest.h>

#include <QtGui/QAccessible>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <memory>

#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/onboarding/OnboardingChrome.h"
#include "MVFeatures/onboarding/WelcomeScreen.h"
#include "kit/kit_test_support.h"
#include "support/appearances.h"

namespace mvfeatures {
namespace {

using mvdesign::MVText;
using testing::grabAppearances;
using testing::sendKey;

struct WelcomeWindow {
    explicit WelcomeWindow(int width = 1440) {
        screen = new WelcomeScreen([this] { ++started; }, [this] { ++skipped; }, window.get());
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen);
        window->resize(width, 960);
        window->show();
        QApplication::setActiveWindow(window.get());
        for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    }
    QRect placed(const QWidget* widget) const {
        return {widget->mapTo(window.get(), QPoint(0, 0)), widget->size()};
    }

    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    WelcomeScreen* screen;
    int started = 0;
    int skipped = 0;
};

QStringList accessibleNames(QWidget* root, QAccessible::Role role) {
    QStringList names;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
        if (element != nullptr && element->role() == role) names.append(element->text(QAccessible::Name));
    }
    return names;
}

TEST(WelcomeScreen, ShowsTheTitleTheThreeRowsAndTheTwoWaysOnInACentredColumn) {
    WelcomeWindow shown;
    const QStringList headings = accessibleNames(shown.screen, QAccessible::Heading);
    EXPECT_EQ(headings, QStringList{QStringLiteral("Welcome to Morvane")});
    // Each feature row is one element that reads its title and its text.
    const QStringList rows = accessibleNames(shown.screen, QAccessible::StaticText);
    EXPECT_TRUE(rows.contains(QStringLiteral(
        "You review every item, Nothing is removed without your confirmation. Items go to the Trash first.")))
        << rows.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral(
        "Everything stays on this Mac, Scanning and analysis run locally. No account, nothing uploaded.")));
    EXPECT_TRUE(rows.contains(QStringLiteral(
        "Clear about what you get back, Sizes are estimates. Space is freed when the Trash is emptied.")));

    // The column is 520 wide inside its padding, centred.
    const QRect column = shown.placed(shown.screen->column()).adjusted(32, 0, -32, 0);
    EXPECT_EQ(column.width(), WelcomeScreen::columnMaximumWidth);
    EXPECT_EQ(column.x(), (1440 - 520) / 2);
    const QRect start = shown.placed(shown.screen->getStartedButton());
    const QRect skip = shown.placed(shown.screen->skipButton());
    EXPECT_NEAR(start.center().x(), 720, 1);
    EXPECT_GE(start.width(), 100);
    EXPECT_EQ(start.height(), 28);
    EXPECT_EQ(skip.y() - start.bottom() - 1, WelcomeScreen::skipGap);
    EXPECT_EQ(skip.height(), 24);
    EXPECT_EQ(shown.screen->getStartedButton()->objectName(), QStringLiteral("welcome.getStarted"));
    EXPECT_EQ(shown.screen->skipButton()->objectName(), QStringLiteral("welcome.skipSetup"));
    // Centred down the space below the band: the padding of 72 below
    // shifts the content up by half of it.
    const QRect content = shown.placed(shown.screen->column());
    EXPECT_NEAR(content.top() - WelcomeScreen::bandHeight, 960 - content.bottom() - 1, 1);
    grabAppearances(*shown.window, QStringLiteral("welcome_screen"));
}

TEST(WelcomeScreen, InANarrowWindowTheColumnShrinksAndItsTextsWrap) {
    WelcomeWindow shown(500);
    const QRect column = shown.placed(shown.screen->column());
    EXPECT_EQ(column.x(), 0);
    EXPECT_EQ(column.width(), 500);
    for (MVText* text : shown.screen->findChildren<MVText*>())
        EXPECT_FALSE(text->shownText().contains(QChar(0x2026))) << text->text().toStdString();
    grabAppearances(*shown.window, QStringLiteral("welcome_screen_narrow"));
}

TEST(WelcomeScreen, ReturnCallsGetStartedOnceAndOnlyAClickCallsSkipSetup) {
    WelcomeWindow shown;
    sendKey(shown.window.get(), Qt::Key_Return);
    EXPECT_EQ(shown.started, 1);
    EXPECT_EQ(shown.skipped, 0);

    // Whatever has focus, no key reaches Skip Setup.
    shown.screen->skipButton()->setFocus();
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) sendKey(shown.screen->skipButton(), key);
    EXPECT_EQ(shown.skipped, 0);
    EXPECT_EQ(shown.started, 3);

    shown.screen->skipButton()->click();
    shown.screen->getStartedButton()->click();
    EXPECT_EQ(shown.skipped, 1);
    EXPECT_EQ(shown.started, 4);
}

}  // namespace
}  // namespace mvfeatures
