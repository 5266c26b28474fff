// The environment values the shell publishes and the host's memory of the
// control that opened a sheet.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QWidget>

#include <optional>

#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/kit/SheetFocusHost.h"

namespace mvfeatures {
namespace {

// Runs what was queued for the next turn of the event loop.
void yieldOnce() { QCoreApplication::processEvents(); }

// The value set on a widget is looked up from a descendant through its parents. With true on
// inner, deeper inherits it, while frame, which is inner's parent, and the unrelated outside still
// read the default, false.
TEST(SheetFocusEnvironment, CompactWidthIsInheritedAndFalseOutside) {
    QWidget outside;
    QWidget frame;
    QWidget inner(&frame);
    QWidget deeper(&inner);
    mvdesign::mvCompactWidth.set(&inner, true);
    EXPECT_TRUE(mvdesign::mvCompactWidth(&deeper));
    EXPECT_TRUE(mvdesign::mvCompactWidth(&inner));
    EXPECT_FALSE(mvdesign::mvCompactWidth(&frame));
    EXPECT_FALSE(mvdesign::mvCompactWidth(&outside));
}

TEST(SheetFocusEnvironment, InvokerFocusIsPublishedToTheHostsSubtreeOnly) {
    QWidget host;
    QWidget screen(&host);
    QPushButton review(&screen);
    QWidget elsewhere;
    SheetFocusHost focus(&host);
    // Addresses are compared: the lookup from a control two levels down must yield the host's own
    // binding and not a copy, or a key written there would never reach the host. Outside the
    // host's subtree it yields null.
    EXPECT_EQ(sheetInvokerFocus(&review), &focus.binding());
    EXPECT_EQ(sheetInvokerFocus(&elsewhere), nullptr);

    // A control writes its key through the untyped binding; the host reads it typed.
    sheetInvokerFocus(&review)->setValue(sheetInvokerKey(SheetInvoker::clearHistory));
    EXPECT_EQ(focus.invokerFocus(), SheetInvoker::clearHistory);
    // An integer that matches no invoker reads as nullopt instead of being cast to an enumerator.
    EXPECT_EQ(sheetInvoker(7), std::nullopt);
}

TEST(SheetFocusHost, RemembersTheLastInvokerAcrossFocusLeavingIt) {
    QWidget host;
    SheetFocusHost focus(&host);
    EXPECT_EQ(focus.focusReturn(), SheetFocusReturn{});
    focus.setInvokerFocus(SheetInvoker::review);
    // Clearing the binding must leave the memory intact, since focus has left the invoker by the
    // time the sheet closes. Only a new invoker replaces it, as clearHistory does below.
    focus.setInvokerFocus(std::nullopt);  // focus moved into the sheet
    EXPECT_EQ(focus.focusReturn().invoker, SheetInvoker::review);
    focus.setInvokerFocus(SheetInvoker::clearHistory);
    focus.setInvokerFocus(std::nullopt);
    EXPECT_EQ(focus.focusReturn().invoker, SheetInvoker::clearHistory);
}

TEST(SheetFocusHost, ReturnsFocusOneTurnLaterAndOnlyOnce) {
    QWidget host;
    SheetFocusHost focus(&host);
    std::optional<SheetInvoker> announced;
    int moves = 0;
    // Counts only changes that leave an invoker set; a change to nullopt is not counted.
    QObject::connect(&focus.binding(), &mvdesign::MVFocusBinding::valueChanged, &focus, [&] {
        if (focus.invokerFocus()) ++moves;
    });
    QObject::connect(&focus, &SheetFocusHost::focusReturned, &focus,
                     [&](SheetInvoker invoker) { announced = invoker; });
    focus.setInvokerFocus(SheetInvoker::review);
    focus.setInvokerFocus(std::nullopt);
    // Setting review above was counted too, so the count restarts here and the 1 expected below is
    // the return alone.
    moves = 0;

    focus.returnFocus();
    EXPECT_EQ(focus.focusReturn().invoker, std::nullopt);  // consumed at once
    EXPECT_EQ(focus.invokerFocus(), std::nullopt);         // but not moved yet
    yieldOnce();
    EXPECT_EQ(focus.invokerFocus(), SheetInvoker::review);
    EXPECT_EQ(announced, SheetInvoker::review);
    EXPECT_EQ(moves, 1);

    // A second close without a new invoker moves nothing.
    focus.setInvokerFocus(std::nullopt);
    // Drops whatever the returned focus left remembered, so the second returnFocus() has no
    // invoker to go to.
    focus.forget();
    focus.returnFocus();
    yieldOnce();
    EXPECT_EQ(focus.invokerFocus(), std::nullopt);
}

TEST(SheetFocusHost, AScreenChangeForgetsTheInvoker) {
    QWidget host;
    SheetFocusHost focus(&host);
    focus.setInvokerFocus(SheetInvoker::review);
    focus.setInvokerFocus(std::nullopt);
    // Without this call the same steps would bring focus back to review, as the test above shows.
    focus.forget();
    focus.returnFocus();
    yieldOnce();
    EXPECT_EQ(focus.invokerFocus(), std::nullopt);
}

TEST(SheetFocusHost, FocusThatNeverLeftTheInvokerIsMovedAgain) {
    QWidget host;
    SheetFocusHost focus(&host);
    focus.setInvokerFocus(SheetInvoker::clearHistory);
    int moves = 0;
    QObject::connect(&focus.binding(), &mvdesign::MVFocusBinding::valueChanged, &focus, [&] {
        if (focus.invokerFocus()) ++moves;
    });
    // The binding still holds clearHistory, so the return has to signal a change even though the
    // value ends where it began. The counter was connected after the first set and sees only this
    // move.
    focus.returnFocus();
    yieldOnce();
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(focus.invokerFocus(), SheetInvoker::clearHistory);
}

}  // namespace
}  // namespace mvfeatures
