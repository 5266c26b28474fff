// The recovery buttons: their fixed labels, identifiers made from the
// caller's prefix, the action each hands back, nothing for an empty list,
// and the removal of repeated actions.
#include <gtest/gtest.h>

#include <QtWidgets/QVBoxLayout>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVFeatures/kit/RecoveryButtons.h"
#include "kit_support.h"

namespace mvfeatures {
namespace {

using mvcore::PrivacyPane;
using mvcore::RecoveryAction;
using namespace mvfeatures::testing;

// Checks the recovery buttons inside a window and as bare widgets, together with the functions
// that give an action its label and identifier ending and the one that drops repeats. The four
// constants are shared by the tests and compared by value: an action goes in through the
// constructor, comes back through the callback on a click, and must equal the constant it started
// as. Buttons are looked up by object name, which is the caller's prefix, a dot and the action's
// ending.
const RecoveryAction fullDiskAccess{RecoveryAction::OpenPrivacySettings{PrivacyPane::fullDiskAccess}};
const RecoveryAction appManagement{RecoveryAction::OpenPrivacySettings{PrivacyPane::appManagement}};
const RecoveryAction showInFinder{RecoveryAction::ShowInFinder{}};
const RecoveryAction tryAgain{RecoveryAction::TryAgain{}};

TEST(RecoveryButtons, LabelsAndIdentifiesEachActionAndHandsItBack) {
    auto window = lightWindow({320, 120});
    std::vector<RecoveryAction> performed;
    // The window is passed as the parent, which lets findChild reach the buttons below and leaves
    // nothing here to delete.
    auto* buttons = new RecoveryButtons({appManagement, tryAgain}, QStringLiteral("live.uninstall.done"),
                                        [&performed](const RecoveryAction& action) { performed.push_back(action); },
                                        window.get());
    buttons->move(10, 10);
    buttons->resize(buttons->sizeHint());
    window->show();
    mvdesign::testing::grab(*window, QStringLiteral("kit-recovery-buttons"));

    auto* open = window->findChild<mvdesign::MVButton*>(QStringLiteral("live.uninstall.done.open-app-management"));
    auto* again = window->findChild<mvdesign::MVButton*>(QStringLiteral("live.uninstall.done.try-again"));
    // ASSERT rather than EXPECT, since the lines after it dereference both pointers.
    ASSERT_NE(open, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(open->text(), QStringLiteral("Open App Management Settings"));
    EXPECT_EQ(again->text(), QStringLiteral("Try again"));
    EXPECT_EQ(open->height(), 22);
    EXPECT_EQ(again->height(), 22);
    EXPECT_EQ(open->buttonStyle().kind, mvdesign::MVButtonKind::secondary);
    // QRect::bottom() is the last row inside the button, so 1 is added to reach the first row
    // below it, then the 6 pixel gap. An upper button at y 0 with height 22 has bottom 21 and puts
    // the next one at 28.
    EXPECT_EQ(again->y(), open->geometry().bottom() + 1 + 6);
    EXPECT_EQ(open->x(), again->x());

    // Clicked from the bottom up, so the recorded order can only come from the clicks and not from
    // the order of the list.
    again->click();
    open->click();
    EXPECT_EQ(performed, (std::vector<RecoveryAction>{tryAgain, appManagement}));
}

TEST(RecoveryButtons, EveryActionHasItsOwnLabelAndEnding) {
    struct Case {
        RecoveryAction action;
        const char* label;
        const char* ending;
    };
    const Case cases[] = {
        {fullDiskAccess, "Open Full Disk Access Settings", "open-full-disk-access"},
        {appManagement, "Open App Management Settings", "open-app-management"},
        {showInFinder, "Show in Finder", "show-in-finder"},
        {tryAgain, "Try again", "try-again"},
    };
    // The buttons exist and carry their names straight after construction, with no parent,
    // callback or show needed. They stand in the order of the list given.
    RecoveryButtons both({fullDiskAccess, appManagement}, QStringLiteral("live.history.recovery"), nullptr);
    ASSERT_EQ(both.buttons().size(), 2u);
    EXPECT_EQ(both.buttons()[0]->objectName(), QStringLiteral("live.history.recovery.open-full-disk-access"));
    EXPECT_EQ(both.buttons()[1]->objectName(), QStringLiteral("live.history.recovery.open-app-management"));
    for (const Case& each : cases) {
        EXPECT_EQ(recoveryLabel(each.action), QString::fromLatin1(each.label));
        EXPECT_EQ(recoveryIdentifierEnding(each.action), QString::fromLatin1(each.ending));
    }
}

TEST(RecoveryButtons, AnEmptyListTakesNoSpace) {
    auto window = lightWindow({200, 100});
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* above = new QWidget;
    above->setFixedHeight(20);
    auto* below = new QWidget;
    below->setFixedHeight(20);
    column->addWidget(above);
    // With the empty widget hidden, the layout skips it and its spacing: the second block starts
    // at 20 + 10 = 30. A visible widget of zero height would still cost a second gap and push it
    // to 40.
    auto* empty = new RecoveryButtons({}, QStringLiteral("live.history.recovery"), nullptr);
    column->addWidget(empty);
    column->addWidget(below);
    // Takes up the spare height of the window. Without it the layout would spread that height
    // among the fixed blocks and the position checked below would shift.
    column->addStretch(1);
    window->show();
    EXPECT_TRUE(empty->buttons().empty());
    EXPECT_FALSE(empty->isVisible());
    // No spacing is kept for it either.
    EXPECT_EQ(below->y(), above->geometry().bottom() + 1 + 10);
}

TEST(Uniqued, KeepsEachActionWhereItFirstOccurs) {
    // The repeat at index 2 goes and the one at index 0 stays, so the result keeps the order of
    // the input.
    EXPECT_EQ(uniqued({tryAgain, showInFinder, tryAgain}), (std::vector<RecoveryAction>{tryAgain, showInFinder}));
    EXPECT_EQ(uniqued({}), std::vector<RecoveryAction>{});
    // The two panes are different actions.
    EXPECT_EQ(uniqued({fullDiskAccess, appManagement, fullDiskAccess}),
              (std::vector<RecoveryAction>{fullDiskAccess, appManagement}));
}

}  // namespace
}  // namespace mvfeatures
