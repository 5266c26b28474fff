// The preset scan reminder over a real preset store: the card's size,
// texts and names, its clickable body (padding included) and its two
// buttons, the hover tints, and Tab with its rings.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QHoverEvent>
#include <QTest>

#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/preset/ReminderNotification.h"
#include "preset_root_support.h"

namespace mvfeatures {
namespace {

using namespace mvfeatures::testing;
using mvcore::Route;
using mvcore::preset::ScreenPreset;
using preset::ReminderNotification;

// Null while the root shows no card. The tests ask again after a change of route or a click
// instead of keeping an old pointer, and assert on the answer before using it where the card has
// to be there.
ReminderNotification* rootReminderOf(const RootHost& host) {
    return host.root->reminder();
}

// The pointer comes over or leaves a part, without moving the real
// pointer (which would stay over the next test's window).
void hoverPart(QWidget* part, bool inside) {
    // Both directions carry the same points, so the event type alone tells an enter from a leave.
    QHoverEvent event(inside ? QEvent::HoverEnter : QEvent::HoverLeave, QPointF(2, 2), QPointF(2, 2),
                      QPointF(-1, -1));
    // sendEvent delivers before it returns; the settle after it lets follow-up work run before a
    // test reads pixels.
    QCoreApplication::sendEvent(part, &event);
    PresetHost::settle();
}

// The card alone in a window, at `alignment`.
ReminderNotification* showReminderCard(PresetStore& store, PresetHost& host, Qt::Alignment alignment) {
    // The layout puts the card into the host's window, which then owns it, so the pointer handed
    // back is borrowed. Callers declare the store before the host: the host is destroyed first and
    // takes the card with it while the store still lives.
    auto* card = new ReminderNotification(store.store());
    host.layout->addWidget(card, 0, alignment);
    host.window->show();
    // Keyboard focus needs an active window, and the Tab test depends on it.
    QApplication::setActiveWindow(host.window.get());
    PresetHost::settle();
    return card;
}

TEST(PresetReminderNotification, ACardOfFixedWidthNamedForAssistiveTechnology) {
    RootHost host(ScreenPreset::reminder);
    ReminderNotification* card = rootReminderOf(host);
    ASSERT_NE(card, nullptr);
    mvdesign::testing::grab(*card, QStringLiteral("preset-reminder"));
    EXPECT_EQ(card->width(), 356);
    EXPECT_EQ(card->objectName(), QStringLiteral("shell.notification"));
    EXPECT_TRUE(host.showsText(QStringLiteral("Time for a scan")));
    EXPECT_TRUE(host.showsText(QStringLiteral("now")));
    EXPECT_TRUE(host.showsText(ReminderNotification::message()));
    EXPECT_EQ(card->laterButton()->text(), QStringLiteral("Later"));
    EXPECT_EQ(card->scanNowButton()->text(), QStringLiteral("Scan Now"));

    // Assistive technology meets three elements, with the body first. The title is read as the
    // start of the body's name, not as an element of its own.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(card);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Notification from Morvane"));
    ASSERT_EQ(element->childCount(), 3);
    EXPECT_EQ(element->child(0)->object(), card->body());
    EXPECT_EQ(card->body()->objectName(), QStringLiteral("reminder.open"));
    EXPECT_TRUE(element->child(0)->text(QAccessible::Name).startsWith(QStringLiteral("Time for a scan")));

    // The whole message shows, however many lines it takes.
    auto* message = card->messageView();
    // The message's bottom edge, in the card's coordinates, is held against the body's height. The
    // two compare directly because the body starts at the card's top.
    EXPECT_GE(card->body()->height(), message->mapTo(card, QPoint(0, message->height())).y());
}

TEST(PresetReminderNotification, AClickOnTheBodysPaddingOpensTheOverviewWithItsBanner) {
    RootHost host(ScreenPreset::reminder);
    ReminderNotification* card = rootReminderOf(host);
    ASSERT_NE(card, nullptr);
    // Start away from the overview, so that the route checked after the click can come from the
    // click alone. The card is then fetched again, since the earlier pointer may not outlive the
    // change of route.
    host.app().go(Route::history);
    host.settle();
    card = rootReminderOf(host);
    ASSERT_NE(card, nullptr);
    // 4 from the top edge: inside the padding, beside no text. What lies
    // there for the pointer is the body.
    const QPoint padding(20, 4);
    EXPECT_EQ(card->childAt(padding), card->body());
    // childAt passes over widgets that are transparent for the mouse, so a hit on the body in the
    // middle of the text shows that the texts do not catch clicks.
    EXPECT_EQ(card->childAt(card->textView()->geometry().center()), card->body());
    // The event goes straight to the body and would arrive even if something covered it; the
    // childAt checks above are what show that a real pointer lands there too.
    QTest::mouseClick(card->body(), Qt::LeftButton, Qt::NoModifier, padding);
    host.settle();
    EXPECT_FALSE(host.state().notification);
    EXPECT_EQ(host.state().route, Route::overview);
    EXPECT_TRUE(host.state().reminderBanner);
    EXPECT_EQ(host.root->reminder(), nullptr);
    EXPECT_TRUE(host.showsText(QStringLiteral("Scan reminder")));
}

TEST(PresetReminderNotification, LaterOnlyHidesItAndScanNowStartsAScan) {
    {
        // Each button gets a host of its own, because a click on either one takes the card away.
        RootHost host(ScreenPreset::reminder);
        // Kept before the click, so the test holds whichever route the preset starts on.
        const Route route = host.state().route;
        host.click(rootReminderOf(host)->laterButton());
        EXPECT_FALSE(host.state().notification);
        EXPECT_EQ(host.state().route, route);
        EXPECT_FALSE(host.state().reminderBanner);
        EXPECT_EQ(host.root->reminder(), nullptr);
    }
    RootHost host(ScreenPreset::reminder);
    host.click(rootReminderOf(host)->scanNowButton());
    EXPECT_FALSE(host.state().notification);
    EXPECT_EQ(host.state().route, Route::scanning);
    EXPECT_EQ(host.state().scan, mvcore::preset::ScanStatus::running);
}

TEST(PresetReminderNotification, HoverTintsOnlyThePartUnderThePointer) {
    PresetStore store(ScreenPreset::reminder);
    PresetHost host;
    ReminderNotification* card = showReminderCard(store, host, Qt::AlignRight | Qt::AlignTop);
    const QColor sheet = mvdesign::MVColor::sheet().resolve(card);
    // Grabs the window anew at each call, so a reading shows the state at that moment. The point
    // is mapped from the part to the window, and the image is read with the same numbers, which
    // fits a device pixel ratio of 1.
    const auto pixel = [&](QWidget* part, QPoint at) {
        return host.window->grab().toImage().pixelColor(part->mapTo(host.window.get(), at));
    };
    const QPoint corner(3, 3);
    // The reading at rest is the baseline: without it, a differing colour under the pointer would
    // not prove that hovering caused it.
    EXPECT_TRUE(mvdesign::testing::near(pixel(card->body(), QPoint(20, 4)), sheet, 2));

    hoverPart(card->body(), true);
    EXPECT_TRUE(card->body()->hovering());
    EXPECT_FALSE(mvdesign::testing::near(pixel(card->body(), QPoint(20, 4)), sheet, 2));
    EXPECT_TRUE(mvdesign::testing::near(pixel(card->laterButton(), corner), sheet, 2));
    host.grabAll(QStringLiteral("preset-reminder-hover"));

    // The events are made by hand, so entering the button does not by itself make the body leave;
    // the test has to send both.
    hoverPart(card->body(), false);
    hoverPart(card->laterButton(), true);
    EXPECT_FALSE(card->body()->hovering());
    EXPECT_TRUE(card->laterButton()->hovering());
    EXPECT_FALSE(card->scanNowButton()->hovering());
    EXPECT_FALSE(mvdesign::testing::near(pixel(card->laterButton(), corner), sheet, 2));
    EXPECT_TRUE(mvdesign::testing::near(pixel(card->scanNowButton(), corner), sheet, 2));
}

TEST(PresetReminderNotification, TabReachesTheBodyAndBothButtonsWithTheirRings) {
    PresetStore store(ScreenPreset::reminder);
    PresetHost host;
    ReminderNotification* card = showReminderCard(store, host, Qt::AlignCenter);
    QStringList stops = checkEveryStopShowsItsRing(*host.window, QStringLiteral("preset-reminder-tab"));
    // Sorted, so the test fixes which stops exist and not their order. The two buttons' equal
    // names begin with "m" and come before "reminder.open", the body's object name; a button that
    // Tab missed would leave one name too few.
    stops.sort();
    EXPECT_EQ(stops,
              (QStringList{QStringLiteral("mvdesign::MVNotificationCell"),
                           QStringLiteral("mvdesign::MVNotificationCell"), QStringLiteral("reminder.open")}));
    // Space on the focused body opens the reminder.
    card->body()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(card->body(), Qt::Key_Space);
    PresetHost::settle();
    EXPECT_FALSE(store.state().notification);
    EXPECT_EQ(store.state().route, Route::overview);
}

}  // namespace
}  // namespace mvfeatures
