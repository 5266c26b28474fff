// Keyboard activation of sheet buttons and sheet-opening controls: Space on
// key-down runs the action once however long it is held, an inactive
// control is out of the focus chain and lets Space travel on, and a control
// comes back into the chain when its region is enabled again.
#include <gtest/gtest.h>

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVFeatures/kit/KeyboardActivation.h"
#include "kit/kit_test_support.h"
#include "support/input.h"
#include "support/window.h"

namespace mvfeatures {
namespace {

using mvdesign::MVButton;
using mvdesign::MVButtonStyle;
using mvdesign::testing::ColorWindow;
using mvdesign::testing::KeyCatcher;
using testing::sendKey;

// Before, a region holding the control, After: in that focus order, inside
// a parent that counts the keys let through.
struct Chain {
    Chain() : window(Qt::white, {360, 80}) {
        parent = new KeyCatcher(window.get());
        parent->setGeometry(0, 0, 360, 80);
        before = new MVButton(QStringLiteral("Before"), MVButtonStyle{}, parent);
        region = new QWidget(parent);
        control = new MVButton(QStringLiteral("Clear History…"), MVButtonStyle{}, region);
        after = new MVButton(QStringLiteral("After"), MVButtonStyle{}, parent);
        before->setGeometry(10, 10, 80, 24);
        region->setGeometry(100, 10, 140, 24);
        control->setGeometry(0, 0, 140, 24);
        after->setGeometry(250, 10, 80, 24);
    }

    // Where Tab goes from Before.
    QWidget* tabFromBefore() {
        window.show();
        before->setFocus(Qt::TabFocusReason);
        mvdesign::testing::pressTab(before);
        return QApplication::focusWidget();
    }

    ColorWindow window;
    KeyCatcher* parent;
    MVButton* before;
    QWidget* region;
    MVButton* control;
    MVButton* after;
    int runs = 0;
};

TEST(KeyboardActivation, RunsOnceOnSpaceHeldDown) {
    Chain chain;
    mvKeyboardActivation(chain.control, true, [&chain] { ++chain.runs; });
    EXPECT_EQ(chain.tabFromBefore(), chain.control);
    EXPECT_TRUE(sendKey(chain.control, Qt::Key_Space, {}, QStringLiteral(" "), false));
    for (int repeat = 0; repeat < 4; ++repeat) sendKey(chain.control, Qt::Key_Space, {}, QStringLiteral(" "), true);
    EXPECT_EQ(chain.runs, 1);
    EXPECT_EQ(chain.parent->presses, 4);  // the repeats travel on
}

TEST(KeyboardActivation, AnInactiveControlIsSkippedAndLetsSpacePass) {
    const struct {
        const char* name;
        bool enabled;
        bool regionEnabled;
    } cases[] = {
        {"switched off", false, true},
        {"in a disabled region", true, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        Chain chain;
        chain.region->setEnabled(each.regionEnabled);
        mvKeyboardActivation(chain.control, each.enabled, [&chain] { ++chain.runs; });
        EXPECT_EQ(chain.tabFromBefore(), chain.after);
        sendKey(chain.control, Qt::Key_Space, {}, QStringLiteral(" "));
        EXPECT_EQ(chain.parent->presses, 1);
        EXPECT_EQ(chain.runs, 0);
    }
}

TEST(KeyboardActivation, FollowsItsRegionBeingEnabledAgain) {
    Chain chain;
    mvKeyboardActivation(chain.control, true, [&chain] { ++chain.runs; });
    chain.region->setEnabled(false);
    EXPECT_EQ(chain.control->focusPolicy(), Qt::NoFocus);
    chain.region->setEnabled(true);
    EXPECT_EQ(chain.control->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(chain.tabFromBefore(), chain.control);
    sendKey(chain.control, Qt::Key_Space, {}, QStringLiteral(" "));
    EXPECT_EQ(chain.runs, 1);
}

TEST(KeyboardActivation, ReplacesAnEarlierActivation) {
    Chain chain;
    int earlier = 0;
    mvKeyboardActivation(chain.control, true, [&earlier] { ++earlier; });
    mvKeyboardActivation(chain.control, true, [&chain] { ++chain.runs; });
    sendKey(chain.control, Qt::Key_Space, {}, QStringLiteral(" "));
    EXPECT_EQ(earlier, 0);
    EXPECT_EQ(chain.runs, 1);
}

}  // namespace
}  // namespace mvfeatures
