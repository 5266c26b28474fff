// Controls that open sheets: Space opens the sheet once however long it is
// held, a disabled region takes the control out of the focus chain, and
// inside a host of sheet focus the control is focused again one turn of
// the event loop after its sheet closes, unless the screen changed while
// the sheet was open. Without a host Space still works.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVFeatures/kit/SheetFocusHost.h"
#include "MVFeatures/kit/SheetInvokerModifier.h"
#include "kit/kit_test_support.h"
#include "support/input.h"
#include "support/window.h"

namespace mvfeatures {
namespace {

using mvdesign::MVButton;
using mvdesign::MVButtonKind;
using mvdesign::MVButtonStyle;
using mvdesign::testing::ColorWindow;
using mvdesign::testing::KeyCatcher;
using testing::sendKey;

// A screen with a review button that opens a sheet holding Cancel, and a
// control after the sheet where focus goes when the sheet hides. With a
// host, the window is the host of sheet focus.
class Screen {
public:
    explicit Screen(bool withHost) : window_(Qt::white, {420, 120}) {
        if (withHost) host = new SheetFocusHost(window_.get());  // owned by the window
        parent = new KeyCatcher(window_.get());
        parent->setGeometry(0, 0, 420, 120);
        region = new QWidget(parent);
        region->setGeometry(10, 10, 140, 24);
        review = new MVButton(QStringLiteral("Review…"), MVButtonStyle{MVButtonKind::primary, mvdesign::MVButtonSize::regular, std::nullopt}, region);
        review->setGeometry(0, 0, 140, 24);
        sheet = new QWidget(parent);
        sheet->setGeometry(160, 10, 100, 24);
        cancel = new MVButton(QStringLiteral("Cancel"), MVButtonStyle{}, sheet);
        cancel->setGeometry(0, 0, 100, 24);
        sheet->hide();
        elsewhere = new MVButton(QStringLiteral("Deselect All"), MVButtonStyle{}, parent);
        elsewhere->setGeometry(270, 10, 140, 24);
        mvSheetInvoker(review, SheetInvoker::review, [this] { openSheet(); });
        window_.show();
        // Showing the window focused its first control for a moment; the
        // screen starts afresh as it would after a change of route.
        if (host) host->forget();
    }

    void openSheet() {
        ++opened;
        sheet->show();
        cancel->setFocus(Qt::OtherFocusReason);
    }
    // Hides the sheet, focus falling on the screen's other control, and lets
    // the host give focus back.
    void closeSheet() {
        elsewhere->setFocus(Qt::OtherFocusReason);
        sheet->hide();
        if (host) host->returnFocus();
    }

    SheetFocusHost* host = nullptr;
    KeyCatcher* parent = nullptr;
    QWidget* region = nullptr;
    MVButton* review = nullptr;
    QWidget* sheet = nullptr;
    MVButton* cancel = nullptr;
    MVButton* elsewhere = nullptr;
    int opened = 0;

private:
    ColorWindow window_;
};

TEST(SheetInvoker, OpensItsSheetOnceWhileSpaceIsHeld) {
    for (const bool withHost : {false, true}) {
        SCOPED_TRACE(withHost ? "in a host" : "without a host");
        Screen screen(withHost);
        screen.review->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(sendKey(screen.review, Qt::Key_Space, {}, QStringLiteral(" ")));
        for (int repeat = 0; repeat < 3; ++repeat) sendKey(screen.review, Qt::Key_Space, {}, QStringLiteral(" "), true);
        EXPECT_EQ(screen.opened, 1);
        EXPECT_TRUE(screen.cancel->hasFocus());
    }
}

TEST(SheetInvoker, InADisabledRegionIsSkippedAndLetsSpacePass) {
    Screen screen(true);
    screen.region->setEnabled(false);
    EXPECT_EQ(screen.review->focusPolicy(), Qt::NoFocus);
    sendKey(screen.review, Qt::Key_Space, {}, QStringLiteral(" "));
    EXPECT_EQ(screen.opened, 0);
    EXPECT_EQ(screen.parent->presses, 1);
    screen.region->setEnabled(true);
    EXPECT_EQ(screen.review->focusPolicy(), Qt::StrongFocus);
}

TEST(SheetInvoker, GetsFocusBackOneTurnAfterItsSheetCloses) {
    Screen screen(true);
    screen.review->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(screen.host->invokerFocus(), SheetInvoker::review);
    sendKey(screen.review, Qt::Key_Space, {}, QStringLiteral(" "));
    ASSERT_TRUE(screen.cancel->hasFocus());
    EXPECT_EQ(screen.host->invokerFocus(), std::nullopt);
    EXPECT_EQ(screen.host->focusReturn().invoker, SheetInvoker::review);

    screen.closeSheet();
    EXPECT_TRUE(screen.elsewhere->hasFocus());  // not yet: one turn of the event loop first
    QCoreApplication::processEvents();
    EXPECT_TRUE(screen.review->hasFocus());
}

TEST(SheetInvoker, GetsNoFocusBackAfterTheScreenChanged) {
    Screen screen(true);
    screen.review->setFocus(Qt::TabFocusReason);
    sendKey(screen.review, Qt::Key_Space, {}, QStringLiteral(" "));
    screen.host->forget();  // the route changed while the sheet was open
    screen.closeSheet();
    QCoreApplication::processEvents();
    EXPECT_TRUE(screen.elsewhere->hasFocus());
    EXPECT_FALSE(screen.review->hasFocus());
}

TEST(SheetInvoker, MovesFocusNowhereWhenNoInvokerHadIt) {
    Screen screen(true);
    screen.openSheet();  // opened by a click, without keyboard focus on the invoker
    screen.closeSheet();
    QCoreApplication::processEvents();
    EXPECT_FALSE(screen.review->hasFocus());
    EXPECT_EQ(screen.host->invokerFocus(), std::nullopt);
}

TEST(SheetInvoker, FindsTheHostItIsMovedInto) {
    ColorWindow window(Qt::white);
    SheetFocusHost host(window.get());
    MVButton loose(QStringLiteral("Clear History…"), MVButtonStyle{});
    SheetInvokerModifier* mark = mvSheetInvoker(&loose, SheetInvoker::clearHistory, [] {});
    EXPECT_EQ(mark->binding(), nullptr);
    loose.setParent(window.get());
    EXPECT_EQ(mark->binding(), &host.binding());
    window.show();
    host.setInvokerFocus(SheetInvoker::clearHistory);
    EXPECT_TRUE(loose.hasFocus());
    loose.setParent(nullptr);
}

}  // namespace
}  // namespace mvfeatures
