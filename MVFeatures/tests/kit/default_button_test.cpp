// The window's default button: Return and Enter pressed on anything in the
// button's window click it once per press, never on an auto-repeat, with a
// modifier, from another window, or while the button is hidden or disabled
// through an ancestor; a sheet's default goes through the same click rule.
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <memory>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVFeatures/kit/DefaultButton.h"
#include "kit/kit_test_support.h"

namespace mvfeatures {
namespace {

using mvdesign::MVButton;
using mvdesign::MVButtonStyle;
using testing::sendKey;

// A window with a focusable control beside a region holding the default
// button; the test counts the button's clicks.
struct Page {
    Page() {
        window->resize(400, 200);
        field = new QLineEdit(window.get());
        field->setGeometry(10, 10, 200, 24);
        region = new QWidget(window.get());
        region->setGeometry(10, 50, 200, 40);
        button = new MVButton(QStringLiteral("Continue"), MVButtonStyle{}, region);
        button->setGeometry(0, 0, 100, 24);
        QObject::connect(button, &QAbstractButton::clicked, [this] { ++clicks; });
        modifier = mvDefaultButton(button);
        window->show();
        QApplication::setActiveWindow(window.get());
    }

    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QLineEdit* field;
    QWidget* region;
    MVButton* button;
    DefaultButtonModifier* modifier;
    int clicks = 0;
};

TEST(DefaultButton, ReturnAndEnterAnywhereInTheWindowClickItOncePerPress) {
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        int clicks;
    } cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, false, 1},
        {"Enter", Qt::Key_Enter, Qt::KeypadModifier, false, 1},
        {"auto-repeat", Qt::Key_Return, Qt::NoModifier, true, 0},
        {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, false, 0},
        {"Space", Qt::Key_Space, Qt::NoModifier, false, 0},
    };
    for (const auto& entry : cases) {
        Page page;
        // On the focused field and on the window itself.
        for (QWidget* target : {static_cast<QWidget*>(page.field), page.window.get()})
            sendKey(target, entry.key, entry.modifiers, {}, entry.autoRepeat);
        EXPECT_EQ(page.clicks, 2 * entry.clicks) << entry.name;
    }
}

TEST(DefaultButton, AHiddenOrDisabledButtonOrAnotherWindowLetsTheKeyGoOn) {
    Page page;
    page.region->setEnabled(false);
    EXPECT_FALSE(page.modifier->active());
    EXPECT_FALSE(sendKey(page.field, Qt::Key_Return));
    page.region->setEnabled(true);
    page.region->hide();
    EXPECT_FALSE(page.modifier->active());
    EXPECT_FALSE(sendKey(page.field, Qt::Key_Return));
    EXPECT_EQ(page.clicks, 0);

    page.region->show();
    QWidget other;
    other.show();
    sendKey(&other, Qt::Key_Return);
    EXPECT_EQ(page.clicks, 0);
    EXPECT_TRUE(sendKey(page.field, Qt::Key_Return));
    EXPECT_EQ(page.clicks, 1);
}

TEST(DefaultButton, MakingItAgainKeepsOneModifierAndTheClickRuleAnswersWhetherItClicked) {
    Page page;
    mvDefaultButton(page.button);
    EXPECT_EQ(page.button->findChildren<DefaultButtonModifier*>().size(), 1);
    sendKey(page.field, Qt::Key_Return);
    EXPECT_EQ(page.clicks, 1);

    EXPECT_FALSE(clickDefaultButton(nullptr));
    EXPECT_TRUE(clickDefaultButton(page.button));
    page.button->setEnabled(false);
    EXPECT_FALSE(clickDefaultButton(page.button));
    EXPECT_EQ(page.clicks, 2);
}

}  // namespace
}  // namespace mvfeatures
