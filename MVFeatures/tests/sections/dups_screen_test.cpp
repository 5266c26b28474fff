// The duplicates screen rendered offscreen at its area in the shell: which
// group is shown with and without a choice, the keyboard list, the group
// rows, the copies pane with its keeper, ticks and accessibility actions,
// the header and bottom bar calls, the odd inputs, and the grabs.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <string>
#include <vector>

#include "MVCore/foundation/FullDiskAccess.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/KeyboardListScroll.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/overview/LiveSectionStateView.h"
#include "MVFeatures/overview/OverviewWidgets.h"
#include "MVFeatures/sections/LiveDupsScreen.h"
#include "MVFeatures/sections/SectionScreenFrame.h"
#include "sections/section_screens_support.h"

namespace mvfeatures {
namespace {

using mvcore::LiveDuplicateGroupRow;
using mvcore::testing::reviews::copyRow;
using mvcore::testing::reviews::duplicateGroup;
using mvcore::testing::reviews::ReviewsRig;
using testing::SectionHost;

// A group of `count` copies of one file under the rig's home, ids
// "<group>-0" … ; the first is the engine's keeper.
mvengine::DuplicateSet duplicateSet(const std::string& id, const std::string& file, int count) {
    std::vector<mvengine::DuplicateCopyRow> copies;
    for (int index = 0; index < count; ++index) {
        // For "g1", "holiday.jpg" and 3 this gives g1-0 in Folder 0 up to g1-2 in Folder 2. Each
        // copy has a path of its own, so a test can claim a single one by its path.
        copies.push_back(copyRow(id + "-" + std::to_string(index),
                                 {"/home/someone/Folder " + std::to_string(index) + "/" + file}));
        // The copies share one fixed modification time, so rows of a group differ by id and folder
        // and not by date.
        copies.back().mtimeSecs = 1'690'000'000;
    }
    return duplicateGroup(id, std::move(copies));
}

// The sizes matter to the tests: 3, 2 and 4 copies leave 2 + 1 + 3 = 6 extras beside the keepers,
// and g2 stops being a group once it loses one copy. The file names start with different letters,
// so typing one letter finds one group.
std::vector<mvengine::DuplicateSet> threeGroups() {
    return {duplicateSet("g1", "holiday.jpg", 3), duplicateSet("g2", "report.pdf", 2),
            duplicateSet("g3", "song.mp3", 4)};
}

// Puts a LiveDupsScreen on a rig that already holds duplicates. The rig is declared before the
// host so that it is destroyed after it, because the screen works on rig.app. The screen pointer
// is not deleted here.
struct DupsFixture {
    ReviewsRig rig;
    SectionHost host;
    LiveDupsScreen* screen = nullptr;

    explicit DupsFixture(std::vector<mvengine::DuplicateSet> groups = threeGroups(), bool compact = false) {
        // The groups go into the app before the screen exists, so the screen opens on its results.
        rig.showDuplicates(std::move(groups));
        // Set on the window before the screen is placed in it, so a compact fixture is laid out
        // compact from the start and does not go through a change.
        if (compact) mvdesign::mvCompactWidth.set(host.window.get(), true);
        screen = host.place(new LiveDupsScreen(*rig.app, nullptr));
    }

    void settle() { host.settle(); }
    mvcore::LiveDuplicatesModel& model() { return rig.app->duplicates(); }
    // Lists the copies as the pane shows them, top to bottom, so a comparison checks both the
    // shown group and the order.
    std::vector<QString> copyIDs() const {
        std::vector<QString> ids;
        for (const DuplicateCopyRowView* row : screen->copyRows()) ids.push_back(row->copy().id);
        return ids;
    }
    // Gives null when the shown group has no such copy, and looks at no other group, so a test has
    // to choose the group first.
    DuplicateCopyRowView* copy(const QString& id) const {
        for (DuplicateCopyRowView* row : screen->copyRows()) {
            if (row->copy().id == id) return row;
        }
        return nullptr;
    }
    // Focuses the list and sends a full press and release. It does not settle, so a test can check
    // what the key changed at once; call settle() before looking at anything that is updated
    // later.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        KeyboardListScroll* list = screen->groupListView();
        list->setFocus();
        QTest::keyClick(list, Qt::Key(key), modifiers);
    }
};

// Qt's accessibility cache owns the interface, so callers must not delete it. It is null when the
// widget has none.
QAccessibleInterface* accessibleOf(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget);
}

TEST(LiveDupsScreen, TheShownGroupIsTheChoiceWhileListedElseTheFirst) {
    const std::vector<LiveDuplicateGroupRow> groups = {{.id = QStringLiteral("a")},
                                                       {.id = QStringLiteral("b")}};
    // One row of the table: the stored choice, the groups listed, and the group to show. The cases
    // cover no choice, a listed one, one that is gone, and an empty list with and without a
    // choice, where nothing can be shown.
    struct Case {
        std::optional<QString> current;
        std::vector<LiveDuplicateGroupRow> groups;
        std::optional<QString> shown;
    };
    const std::vector<Case> cases = {
        {std::nullopt, groups, QStringLiteral("a")},
        {QStringLiteral("b"), groups, QStringLiteral("b")},
        {QStringLiteral("gone"), groups, QStringLiteral("a")},
        {QStringLiteral("b"), {}, std::nullopt},
        {std::nullopt, {}, std::nullopt},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(selectedDuplicateGroup(each.groups, each.current), each.shown)
            << each.current.value_or(QStringLiteral("<none>")).toStdString();
    }
}

TEST(LiveDupsScreen, WithoutAChoiceTheFirstGroupShowsAndAVanishedChoiceGivesWayToIt) {
    DupsFixture fixture;
    LiveDupsScreen& screen = *fixture.screen;
    EXPECT_EQ(screen.frame()->objectName(), QStringLiteral("live.dups"));
    EXPECT_EQ(screen.frame()->region(), SectionRegion::results);
    // The stored choice and the shown group are two values: current() stays empty until someone
    // chooses, while selectedGroup() falls back to the first group.
    EXPECT_EQ(screen.current(), std::nullopt);
    EXPECT_EQ(screen.selectedGroup(), QStringLiteral("g1"));
    DuplicateGroupRowView* first = screen.groupStack()->rowView(QStringLiteral("g1"));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isCurrent());
    EXPECT_FALSE(screen.groupStack()->rowView(QStringLiteral("g2"))->isCurrent());
    ASSERT_TRUE(screen.copiesPane()->isVisibleTo(fixture.host.window.get()));
    EXPECT_EQ(fixture.copyIDs(), (std::vector<QString>{"g1-0", "g1-1", "g1-2"}));
    EXPECT_EQ(screen.detailNameView()->text(), QStringLiteral("holiday.jpg"));
    EXPECT_EQ(screen.detailSummaryView()->text(), screen.shown().duplicates.groups[0].meta);
    EXPECT_EQ(screen.proofView()->text(), screen.shown().duplicates.proofNote);

    // A click on a row chooses it at once.
    QTest::mouseClick(screen.groupStack()->rowView(QStringLiteral("g2")), Qt::LeftButton);
    EXPECT_EQ(screen.current(), QStringLiteral("g2"));
    // Checked without settling, so the click has to rebuild the copies before it returns.
    EXPECT_EQ(fixture.copyIDs(), (std::vector<QString>{"g2-0", "g2-1"}));
    EXPECT_TRUE(screen.groupStack()->rowView(QStringLiteral("g2"))->isCurrent());
    // The pointer fetched before the click is used again, so this row must have lost its mark in
    // place.
    EXPECT_FALSE(first->isCurrent());

    // The chosen group's extra copy goes to the Trash: the group is gone,
    // the first shows, and the choice stays stored.
    fixture.model().removeMoved({"g2-1"});
    fixture.settle();
    // g2 had two copies. Without g2-1 a single file is left, which is no duplicate, so two of the
    // three groups remain.
    ASSERT_EQ(screen.shown().duplicates.groups.size(), 2u);
    EXPECT_EQ(screen.current(), QStringLiteral("g2"));
    EXPECT_EQ(screen.selectedGroup(), QStringLiteral("g1"));
    EXPECT_EQ(fixture.copyIDs(), (std::vector<QString>{"g1-0", "g1-1", "g1-2"}));
    EXPECT_TRUE(screen.groupStack()->rowView(QStringLiteral("g1"))->isCurrent());

    // Choosing another group works as before.
    screen.choose(QStringLiteral("g3"));
    EXPECT_EQ(fixture.copyIDs(), (std::vector<QString>{"g3-0", "g3-1", "g3-2", "g3-3"}));
}

TEST(LiveDupsScreen, TheKeyboardMovesTheChoiceAndNeverTicksOrSelectsAll) {
    DupsFixture fixture;
    LiveDupsScreen& screen = *fixture.screen;
    KeyboardListScroll* list = screen.groupListView();
    EXPECT_EQ(list->accessibleName(), QStringLiteral("Duplicate groups"));
    // The cursor stands on the shown group although nothing is chosen yet; that is why the first
    // Down goes to g2 and not to g1.
    EXPECT_EQ(list->cursorID(), QStringLiteral("g1"));

    // Down chooses the next group at once, before any turn of the loop.
    fixture.key(Qt::Key_Down);
    EXPECT_EQ(screen.current(), QStringLiteral("g2"));
    EXPECT_EQ(list->cursorID(), QStringLiteral("g2"));
    EXPECT_EQ(fixture.copyIDs(), (std::vector<QString>{"g2-0", "g2-1"}));
    fixture.key(Qt::Key_End);
    EXPECT_EQ(screen.current(), QStringLiteral("g3"));
    fixture.key(Qt::Key_Home);
    EXPECT_EQ(screen.current(), QStringLiteral("g1"));

    // Space and Ctrl+A change neither the choice nor the selection; the keys
    // travel on.
    for (const auto& [key, modifiers] : std::vector<std::pair<int, Qt::KeyboardModifiers>>{
             {Qt::Key_Space, Qt::NoModifier}, {Qt::Key_A, Qt::ControlModifier}}) {
        // The event is built by hand, not through QTest::keyClick, so its accepted flag can be
        // read afterwards. Qt offers an unaccepted key to the parent widgets in turn, so a false
        // flag means that neither the list nor anything above it took the key.
        QKeyEvent press(QEvent::KeyPress, key, modifiers,
                        key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QCoreApplication::sendEvent(list, &press);
        EXPECT_FALSE(press.isAccepted());
    }
    fixture.settle();
    EXPECT_EQ(screen.current(), QStringLiteral("g1"));
    // Looked at after settling, so a selection made with a delay would be caught as well.
    EXPECT_TRUE(fixture.model().selection().empty());

    // Typing a name goes to its group.
    fixture.key(Qt::Key_S);
    // The cursor was on g1 after Home, so S had to pass over holiday.jpg and report.pdf to reach
    // song.mp3.
    EXPECT_EQ(screen.current(), QStringLiteral("g3"));
}

TEST(LiveDupsScreen, TheGroupListIs270WideCompactAnd340Otherwise) {
    for (const bool compact : {true, false}) {
        DupsFixture fixture(threeGroups(), compact);
        // Checks that the screen picked the flag up from the window, apart from the width that
        // follows from it.
        EXPECT_EQ(fixture.screen->compact(), compact);
        EXPECT_EQ(fixture.screen->groupPanel()->width(), compact ? 270 : 340);
    }
    // The flag changing while shown narrows the list.
    DupsFixture fixture;
    // The screen was built wide here; the flag is set on the window above it and has to reach it
    // through a change.
    mvdesign::mvCompactWidth.set(fixture.host.window.get(), true);
    fixture.settle();
    EXPECT_EQ(fixture.screen->groupPanel()->width(), 270);
}

TEST(LiveDupsScreen, GroupRowsShowTheSelectedCountOnlyWhenThereIsOne) {
    const LiveDuplicateGroupRow none{.frees = QStringLiteral("Frees up to 4 MB"), .selectedCount = 0};
    // A copy of the first row, so the two lines can differ only through the count.
    LiveDuplicateGroupRow three = none;
    three.selectedCount = 3;
    EXPECT_EQ(duplicateGroupFreesLine(none), QStringLiteral("Frees up to 4 MB"));
    EXPECT_EQ(duplicateGroupFreesLine(three), QStringLiteral("Frees up to 4 MB \u00B7 3 selected"));

    DupsFixture fixture;
    DuplicateGroupRowView* row = fixture.screen->groupStack()->rowView(QStringLiteral("g3"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->freesView()->text(), row->group().frees);
    EXPECT_GE(row->height(), 64);
    EXPECT_EQ(row->nameView()->elideMode(), Qt::ElideMiddle);
    // These are the three extras of g3; g3-0 is the keeper and cannot be ticked, so 3 is the
    // largest count this group can show.
    for (const char* id : {"g3-1", "g3-2", "g3-3"}) fixture.model().toggle(id);
    fixture.settle();
    // Comparing pointers shows that a new count does not replace the widget, which would drop
    // state held by it.
    EXPECT_EQ(fixture.screen->groupStack()->rowView(QStringLiteral("g3")), row) << "updated in place";
    EXPECT_EQ(row->freesView()->text(), row->group().frees + QStringLiteral(" \u00B7 3 selected"));

    // One element read as the group's label, under the row's identifier.
    QAccessibleInterface* element = accessibleOf(row);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(row->objectName(), QStringLiteral("live.dups.group"));
    EXPECT_EQ(element->text(QAccessible::Name), row->group().accessibilityLabel);
    // The texts inside the row are not exposed as elements of their own, so a screen reader meets
    // one label and not a list of fragments.
    EXPECT_EQ(element->childCount(), 0);
}

TEST(LiveDupsScreen, TheKeptCopyWearsTheBadgeAndKeepingAnotherMovesIt) {
    DupsFixture fixture;
    // Both rows are fetched before the keeper changes and used again after it, so the checks below
    // also show that the same widgets switch roles.
    DuplicateCopyRowView* kept = fixture.copy(QStringLiteral("g1-0"));
    DuplicateCopyRowView* other = fixture.copy(QStringLiteral("g1-1"));
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(kept->copy().isKept);
    ASSERT_NE(kept->keptBadge(), nullptr);
    EXPECT_EQ(kept->keepButton(), nullptr);
    EXPECT_EQ(kept->fill(), mvdesign::MVColorToken::accentSoft);
    EXPECT_EQ(accessibleOf(kept->keptBadge())->text(QAccessible::Name), QStringLiteral("Kept copy"));
    // A kept copy cannot be removed and needs no keeping, so both actions are missing and the list
    // is empty.
    EXPECT_EQ(kept->actionNames(), QStringList{}) << "neither selectable nor keepable";
    EXPECT_TRUE(kept->checkbox()->isDisabled());
    // The disabled box explains itself: its tooltip is the reason the model gives for the copy not
    // being selectable.
    EXPECT_EQ(kept->checkbox()->toolTip(), kept->copy().unselectableHelp);

    EXPECT_EQ(other->keptBadge(), nullptr);
    ASSERT_NE(other->keepButton(), nullptr);
    EXPECT_EQ(other->keepButton()->text(), QStringLiteral("Keep This Copy"));
    EXPECT_EQ(other->keepButton()->objectName(), QStringLiteral("live.dups.keep"));
    // No value means the row paints no fill of its own; only the kept copy has one.
    EXPECT_EQ(other->fill(), std::nullopt);

    other->keepButton()->click();
    // The model knows the new keeper as soon as the click returns, while the rows are checked only
    // after settling.
    EXPECT_EQ(fixture.model().keeperID("g1"), std::optional<std::string>("g1-1"));
    fixture.settle();
    EXPECT_EQ(fixture.copy(QStringLiteral("g1-1")), other) << "updated in place";
    EXPECT_NE(other->keptBadge(), nullptr);
    EXPECT_EQ(other->keepButton(), nullptr);
    EXPECT_EQ(other->fill(), mvdesign::MVColorToken::accentSoft);
    EXPECT_FALSE(other->actionNames().contains(QStringLiteral("Keep This Copy")));
    // The other half of the move: the old keeper must lose badge and fill and gain a button, or
    // the group would seem to keep two copies.
    EXPECT_EQ(kept->keptBadge(), nullptr);
    EXPECT_NE(kept->keepButton(), nullptr);
    EXPECT_EQ(kept->fill(), std::nullopt);
}

TEST(LiveDupsScreen, ACopyReadsItsSelectionAndOffersItsActionsInOrder) {
    DupsFixture fixture;
    fixture.model().toggle("g1-1");
    fixture.settle();
    DuplicateCopyRowView* row = fixture.copy(QStringLiteral("g1-1"));
    ASSERT_NE(row, nullptr);
    QAccessibleInterface* element = accessibleOf(row);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(row->objectName(), QStringLiteral("live.dups.copy"));
    EXPECT_EQ(element->role(), QAccessible::Grouping);
    EXPECT_EQ(element->text(QAccessible::Name), row->copy().accessibilityLabel);
    // The selection is spoken as the value, so the name stays the same whether or not the copy is
    // ticked.
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("Selected for removal"));
    EXPECT_GT(element->childCount(), 0) << "its controls stay reachable";
    ASSERT_NE(element->actionInterface(), nullptr);
    // The order is part of the check: the selection action comes first, then the keep action.
    EXPECT_EQ(element->actionInterface()->actionNames(),
              (QStringList{QStringLiteral("Deselect"), QStringLiteral("Keep This Copy")}));
    EXPECT_EQ(row->checkbox()->state(), mvdesign::MVCheckState::on);
    EXPECT_EQ(row->checkbox()->objectName(), QStringLiteral("live.dups.remove"));
    EXPECT_EQ(row->checkbox()->label(), QStringLiteral("Remove this copy"));

    // Actions are addressed by name, and the first name follows the state: after Deselect the same
    // slot reads Select for Removal. A caller holding an old list has to ask again.
    element->actionInterface()->doAction(QStringLiteral("Deselect"));
    fixture.settle();
    EXPECT_TRUE(fixture.model().selection().empty());
    EXPECT_EQ(element->text(QAccessible::Value), QString());
    EXPECT_EQ(element->actionInterface()->actionNames(),
              (QStringList{QStringLiteral("Select for Removal"), QStringLiteral("Keep This Copy")}));

    // The checkbox ticks it again; the keep action keeps it.
    QTest::mouseClick(row->checkbox(), Qt::LeftButton);
    fixture.settle();
    EXPECT_EQ(fixture.model().selection(), (mvcore::LiveDuplicatesModel::CopyIDs{"g1-1"}));
    EXPECT_EQ(row->checkbox()->state(), mvdesign::MVCheckState::on);
    element->actionInterface()->doAction(QStringLiteral("Keep This Copy"));
    // Read without settling, since the keep action goes to the model directly.
    EXPECT_EQ(fixture.model().keeperID("g1"), std::optional<std::string>("g1-1"));

    // The pane and the list are containers under their names.
    EXPECT_EQ(fixture.screen->copiesPane()->objectName(), QStringLiteral("live.dups.copies"));
    EXPECT_EQ(accessibleOf(fixture.screen->copiesPane())->text(QAccessible::Name),
              QStringLiteral("Compare copies"));
    // The row's parent is the list of copies, a named container inside the pane, which has a name
    // of its own.
    EXPECT_EQ(accessibleOf(row->parentWidget())->text(QAccessible::Name), QStringLiteral("Copies"));
    QWidget* proof = fixture.host.shown(QStringLiteral("live.dups.proof"));
    ASSERT_NE(proof, nullptr);
    EXPECT_EQ(accessibleOf(proof)->text(QAccessible::Name), fixture.screen->shown().duplicates.proofNote);
}

TEST(LiveDupsScreen, ACopyAnotherSectionListsCannotBeTickedButCanBeKept) {
    DupsFixture fixture;
    // By the numbering in duplicateSet, Folder 2 of holiday.jpg is the copy g1-2, so only this
    // copy is claimed.
    fixture.rig.claimForCaches({"/home/someone/Folder 2/holiday.jpg"}, mvengine::Section::Duplicates);
    fixture.settle();
    DuplicateCopyRowView* row = fixture.copy(QStringLiteral("g1-2"));
    ASSERT_NE(row, nullptr);
    ASSERT_FALSE(row->copy().selectable);
    EXPECT_TRUE(row->checkbox()->isDisabled());
    EXPECT_EQ(row->checkbox()->toolTip(), QStringLiteral("Another section already lists this copy"));
    // The selection action is left out, not offered and refused; keeping is still possible because
    // it removes nothing from this path.
    EXPECT_EQ(row->actionNames(), QStringList{QStringLiteral("Keep This Copy")});
    // Two ways round the missing offer are tried: a click on the disabled box and the action by
    // its name. Neither may select the copy, since the row must refuse by the copy's state and not
    // rely on the list of names.
    QTest::mouseClick(row->checkbox(), Qt::LeftButton);
    row->performAction(QStringLiteral("Select for Removal"));
    fixture.settle();
    EXPECT_TRUE(fixture.model().selection().empty());

    ASSERT_NE(row->keepButton(), nullptr);
    row->keepButton()->click();
    EXPECT_EQ(fixture.model().keeperID("g1"), std::optional<std::string>("g1-2"));

    // A selectable copy's checkbox has no help.
    EXPECT_EQ(fixture.copy(QStringLiteral("g1-1"))->checkbox()->toolTip(), QString());
}

TEST(LiveDupsScreen, CopiesAreSeparatedByOneLineBetweenEachTwo) {
    // One copy needs no line, two need one and four need three. The single copy is the edge case,
    // where a line after each row would show.
    for (const int count : {1, 2, 4}) {
        SCOPED_TRACE(count);
        DupsFixture fixture({duplicateSet("only", "file.bin", count)});
        ASSERT_EQ(fixture.screen->copyRows().size(), std::size_t(count));
        QWidget* list = fixture.screen->copyRows().front()->parentWidget();
        int separators = 0;
        // findChildren also returns hidden separators, so only those that would show together with
        // the list are counted.
        for (const mvdesign::MVSeparator* separator : list->findChildren<mvdesign::MVSeparator*>()) {
            if (separator->isVisibleTo(list)) ++separators;
        }
        EXPECT_EQ(separators, count - 1);
    }
}

TEST(LiveDupsScreen, HeaderAndBarSelectDeselectAndReview) {
    DupsFixture fixture;
    LiveDupsScreen& screen = *fixture.screen;
    auto* subtitle = fixture.host.shown<mvdesign::MVText>(QStringLiteral("live.dups.subtitle"));
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->text(), screen.shown().duplicates.subtitle);
    EXPECT_EQ(screen.noteView()->text(), screen.shown().duplicates.note);
    auto* selectAll = fixture.host.shown<mvdesign::MVButton>(QStringLiteral("live.dups.selectall"));
    ASSERT_NE(selectAll, nullptr);
    EXPECT_EQ(selectAll->text(), QStringLiteral("Select All Extra Copies"));
    EXPECT_TRUE(selectAll->isEnabled());

    selectAll->click();
    fixture.settle();
    // Each group's first copy is its keeper and stays out: two from g1, one from g2 and three from
    // g3.
    EXPECT_EQ(fixture.model().selection(),
              (mvcore::LiveDuplicatesModel::CopyIDs{"g1-1", "g1-2", "g2-1", "g3-1", "g3-2", "g3-3"}));
    auto* bar = fixture.host.shown<SelectionBottomBar>(QStringLiteral("live.dups.bottombar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->selectedHereView()->text(), screen.shown().duplicates.bottomBar.selectedHere);
    ASSERT_NE(bar->deselectButton(), nullptr);
    bar->deselectButton()->click();
    fixture.settle();
    // Deselecting empties the selection in all three groups, not just in the one shown.
    EXPECT_TRUE(fixture.model().selection().empty());

    selectAll->click();
    fixture.settle();
    // The bar is looked up again because the selection has changed twice since; a pointer from
    // before those renders is not relied on.
    bar = fixture.host.shown<SelectionBottomBar>(QStringLiteral("live.dups.bottombar"));
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->reviewButton()->isEnabled());
    EXPECT_EQ(bar->reviewButton()->text(), screen.shown().duplicates.bottomBar.reviewLabel);
    bar->reviewButton()->click();
    // The model's pending work is run first and the screen is settled after it, so the plan has
    // been asked for before it is counted.
    mvcore::testing::settle();
    fixture.settle();
    ASSERT_EQ(fixture.rig.plans.size(), 1u);
    // One request carries the whole selection: the same six extras that Select All ticked, across
    // all groups.
    EXPECT_EQ(fixture.rig.plans.front().ids.size(), 6u);
    EXPECT_TRUE(fixture.rig.cleanupIs<mvcore::LiveCleanupModel::Flows::Confirm>());
}

TEST(LiveDupsScreen, BannerAndStateActionsScanOpenTheAccessPaneOrDoNothing) {
    DupsFixture fixture;
    SectionScreenFrame* frame = fixture.screen->frame();
    for (const mvcore::ViewAction action :
         {mvcore::ViewAction::openSettings, mvcore::ViewAction::manageExclusions,
          mvcore::ViewAction::goSummary, mvcore::ViewAction::showScanProgress}) {
        // The actions go straight to the frame, so no banner has to be on screen to offer them.
        frame->perform(action);
    }
    fixture.settle();
    // These four actions have no effect in this screen: the session and the region stay as they
    // were.
    EXPECT_EQ(fixture.rig.app->state().sessionID(), QStringLiteral("s1"));
    EXPECT_EQ(fixture.screen->frame()->region(), SectionRegion::results);
    // The access model reports the pane it was asked to open.
    QSignalSpy accessChanged(&fixture.rig.app->access(), &mvcore::LiveAccessModel::changed);
    frame->perform(mvcore::ViewAction::reviewAccess);
    // At least one signal is asked for, not an exact number, since the model may report more than
    // one change while it opens the pane.
    EXPECT_GE(accessChanged.count(), 1);
    // A copy of the session id from before the scan, needed because the check below is whether it
    // changed.
    const std::optional<QString> before = fixture.rig.app->state().sessionID();
    frame->perform(mvcore::ViewAction::scan);
    fixture.settle();
    // Either outcome shows that the request arrived: a scan started under another session, or it
    // was turned down and the block was recorded.
    EXPECT_TRUE(fixture.rig.app->state().sessionID() != before ||
                fixture.rig.app->requestedScanBlock().has_value());
}

TEST(LiveDupsScreen, BeforeAScanItShowsTheScopeBlockOverTheState) {
    testing::FreshStore store;
    SectionHost host;
    auto* screen = host.place(new LiveDupsScreen(store.store(), nullptr));
    EXPECT_EQ(screen->frame()->region(), SectionRegion::state);
    EXPECT_NE(host.shown(QStringLiteral("live.dups.scope")), nullptr);
    EXPECT_NE(host.shown<LiveSectionStateView>(QStringLiteral("live.dups.state")), nullptr);
    // The bar and the select button act on results, so they must be missing here and not merely
    // disabled.
    EXPECT_EQ(host.shown(QStringLiteral("live.dups.bottombar")), nullptr);
    EXPECT_EQ(host.shown(QStringLiteral("live.dups.selectall")), nullptr);
    host.grabAll(QStringLiteral("dups-state"));
}

TEST(LiveDupsScreen, AnEmptyListKeepsHeaderAndBarAndAGroupWithoutDetailLeavesThePaneEmpty) {
    DupsFixture fixture;
    // A copy of the shown model is edited and rendered by hand. The app keeps its three groups,
    // which makes it possible to test inputs its own model would not produce here.
    LiveDupsScreenModel model = fixture.screen->shown();
    model.duplicates.groups.clear();
    model.duplicates.details.clear();
    fixture.screen->render(model);
    fixture.settle();
    EXPECT_EQ(fixture.screen->frame()->region(), SectionRegion::results);
    EXPECT_EQ(fixture.screen->selectedGroup(), std::nullopt);
    EXPECT_TRUE(fixture.screen->groupStack()->builtRows().empty());
    EXPECT_FALSE(fixture.screen->copiesPane()->isVisibleTo(fixture.host.window.get()));
    EXPECT_NE(fixture.host.shown(QStringLiteral("live.dups.subtitle")), nullptr);
    EXPECT_NE(fixture.host.shown(QStringLiteral("live.dups.selectall")), nullptr);
    EXPECT_NE(fixture.host.shown(QStringLiteral("live.dups.bottombar")), nullptr);

    model = fixture.screen->shown();
    // Taken from the app again, because the model shown last has had its groups emptied.
    model = LiveDupsScreenModel::of(*fixture.rig.app);
    // Now g1 is listed but has no detail. It is still the shown group, as the first in the list,
    // while the pane has no copies to display and stays hidden.
    model.duplicates.details.erase(QStringLiteral("g1"));
    fixture.screen->render(model);
    fixture.settle();
    EXPECT_EQ(fixture.screen->selectedGroup(), QStringLiteral("g1"));
    EXPECT_EQ(fixture.screen->groupStack()->builtRows().size(), 3u);
    EXPECT_FALSE(fixture.screen->copiesPane()->isVisibleTo(fixture.host.window.get()));
    fixture.screen->choose(QStringLiteral("g2"));
    // g2 still has its detail, so choosing it brings the pane back, and does so without settling.
    EXPECT_TRUE(fixture.screen->copiesPane()->isVisibleTo(fixture.host.window.get()));
}

TEST(LiveDupsScreen, ALongListBuildsOnlyTheRowsInViewAndFollowsTheCursor) {
    std::vector<mvengine::DuplicateSet> groups;
    for (int index = 0; index < 1000; ++index)
        groups.push_back(
            duplicateSet("n" + std::to_string(index), "file-" + std::to_string(index) + ".bin", 2));
    DupsFixture fixture(std::move(groups));
    DuplicateGroupStack* stack = fixture.screen->groupStack();
    // Whole rows that fit in the viewport, plus one for the part left over: a viewport 600 high
    // with rows of 70 gives 8 + 1 = 9.
    const std::size_t inView =
        std::size_t(fixture.screen->groupListView()->viewport()->height() / stack->rowHeight()) + 1;
    // One more is allowed because a scrolled viewport can cut a row at the top and another at the
    // bottom.
    EXPECT_LE(stack->builtRows().size(), inView + 1);
    // The stack is as tall as all thousand rows although few exist, which gives the scroll bar its
    // true range.
    EXPECT_EQ(stack->height(), 1000 * stack->rowHeight());

    fixture.key(Qt::Key_End);
    EXPECT_EQ(fixture.screen->current(), QStringLiteral("n999"));
    // The choice moves with the key, but the row widget is looked up only after settling, once the
    // list has scrolled and built the rows now in view.
    fixture.settle();
    DuplicateGroupRowView* last = stack->rowView(QStringLiteral("n999"));
    // rowView gives null for a row that is not built, so this shows that the last row came into
    // view.
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->isCurrent());
    QScrollBar* bar = fixture.screen->groupListView()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(fixture.copyIDs(), (std::vector<QString>{"n999-0", "n999-1"}));
    // The bound is looser than at the start, since a jump may leave some rows of the old position
    // for a while. What matters is that the count stays near the viewport's and does not grow with
    // the list.
    EXPECT_LE(stack->builtRows().size(), 4 * inView) << "rows far above were let go";
    fixture.key(Qt::Key_Up);
    EXPECT_EQ(fixture.screen->current(), QStringLiteral("n998"));
}

// Long texts, a wrapping note, a copy another section lists, one selected.
const std::string spacedName = "Quarterly planning presentation for the regional offices final version 3.key";
// 114 characters without a space or a hyphen: no place to break between words.
const std::string unspacedName =
    "IMG20250101WhiteboardSketchesFromTheQuarterlyPlanningMeetingInTheNorthConferenceRoom"
    "FinalVersionApprovedCopy.jpg";

// Builds one group of four copies under a long name, then three plain pairs. The big group comes
// first, so it is shown without a choice. c0 is the keeper, c1 lies in a very deep folder, c2 has
// links outside the scan, and c3 is an ordinary copy that a test can claim by its path.
std::vector<mvengine::DuplicateSet> showcaseGroups(const std::string& longName = spacedName) {
    std::vector<mvengine::DuplicateCopyRow> copies;
    copies.push_back(copyRow("c0", {"/home/someone/Documents/Work/2024/Planning/" + longName}));
    copies.push_back(copyRow("c1", {"/home/someone/Library/Mobile Documents/com~apple~CloudDocs/Archive/Old "
                                    "projects/Backups from the previous laptop/Presentations/" +
                                    longName}));
    copies.push_back(copyRow("c2", {"/home/someone/Desktop/" + longName}));
    copies.push_back(copyRow("c3", {"/home/someone/Downloads/" + longName}));
    // This gives c2 the long note that has to wrap in a narrow pane.
    copies[2].hasLinksOutsideScan = true;
    for (mvengine::DuplicateCopyRow& copy : copies) copy.mtimeSecs = 1'700'000'000;
    std::vector<mvengine::DuplicateSet> groups{duplicateGroup("big", std::move(copies))};
    for (const char* id : {"p1", "p2", "p3"})
        groups.push_back(duplicateSet(id, "photo-" + std::string(id) + ".heic", 2));
    return groups;
}

TEST(LiveDupsScreen, Grabs) {
    for (const bool compact : {false, true}) {
        DupsFixture fixture(showcaseGroups(), compact);
        // This is the path of c3 with spacedName written out; if that name changes, this text has
        // to change too or the claim matches no copy.
        fixture.rig.claimForCaches(
            {"/home/someone/Downloads/Quarterly planning presentation for the regional "
             "offices final version 3.key"},
            mvengine::Section::Duplicates);
        fixture.model().toggle("c1");
        // A tick in a group that is not shown, so the list has a row with a selected count besides
        // that of the current group.
        fixture.model().toggle("p2-1");
        fixture.settle();
        if (compact) {
            // The screen's share of a 1100 by 760 window, 896 by 708.
            fixture.host.window->resize(1100 - 204, 760 - 52);
            fixture.settle();
        }
        DuplicateCopyRowView* wrapped = fixture.copy(QStringLiteral("c2"));
        ASSERT_NE(wrapped, nullptr);
        // Only the compact pane is narrow enough for the note to be sure to wrap, so the wide
        // layout is not checked.
        if (compact) {
            EXPECT_GT(wrapped->height(), DuplicateCopyRowView::minimumHeight) << "the note wraps";
        }
        DuplicateCopyRowView* folder = fixture.copy(QStringLiteral("c1"));
        EXPECT_TRUE(folder->folderView()->isSelectable());
        // A long folder is cut at its start, which keeps the part nearest the file readable, while
        // the name below is cut in the middle and keeps both its beginning and its extension.
        EXPECT_TRUE(folder->folderView()->shownText().startsWith(QStringLiteral("\u2026")));
        EXPECT_TRUE(folder->nameView()->shownText().startsWith(QStringLiteral("Quarterly")));
        EXPECT_TRUE(folder->nameView()->shownText().endsWith(QStringLiteral(".key")));
        fixture.host.grabAll(compact ? QStringLiteral("dups-results-compact")
                                     : QStringLiteral("dups-results"));
    }
}

// The pane's heading lines have no line limit: a long group name and the
// proof line wrap in a narrow pane and are never cut, a name without a
// place to break between words breaking inside itself.
TEST(LiveDupsScreen, ALongGroupNameAndTheProofLineWrapRatherThanEndInAnEllipsis) {
    // A window size with its compact flag; the name goes into the failure trace and into the file
    // name of the grab.
    struct Area {
        QSize size;
        bool compact;
        const char* name;
    };
    // Two names in two areas make four runs, each with a fixture of its own.
    for (const std::string& longName : {spacedName, unspacedName}) {
        for (const Area& area :
             {Area{testing::sectionArea, false, "1440"}, Area{{1100 - 204, 760 - 52}, true, "1100"}}) {
            SCOPED_TRACE(area.name);
            DupsFixture fixture(showcaseGroups(longName), area.compact);
            fixture.host.window->resize(area.size);
            fixture.settle();
            for (mvdesign::MVText* line : {fixture.screen->detailNameView(), fixture.screen->proofView()}) {
                SCOPED_TRACE(line->text().toStdString());
                ASSERT_TRUE(line->isVisibleTo(fixture.host.window.get()));
                ASSERT_FALSE(line->text().isEmpty());
                // The text as painted must equal the full text, which rules out a cut at the
                // start, in the middle or at the end.
                EXPECT_EQ(line->shownText(), line->text());
                EXPECT_FALSE(line->shownText().contains(QChar(0x2026)));
                // It is as tall as its lines need: at least as many as its
                // width goes into the text's one-line width.
                const QFontMetricsF metrics(line->font());
                // A lower bound: a text 1000 wide in a line of 300 needs at least ceil(3.33) = 4
                // lines. Breaking at words leaves gaps at the line ends, so the real number can be
                // higher but not lower.
                const qreal lines = std::ceil(metrics.horizontalAdvance(line->text()) / line->width());
                // One pixel is allowed because the metrics are fractional and the widget's height
                // is a whole number.
                EXPECT_GE(line->height(), lines * metrics.height() - 1);
                // The widget's own answer for its present width covers the extra lines that the
                // estimate above leaves out.
                EXPECT_GE(line->height(), line->heightForWidth(line->width()));
                // Nothing of it lies beyond the pane's visible width.
                QWidget* pane = fixture.host.window->findChild<QWidget*>(QStringLiteral("live.dups.copies"));
                ASSERT_NE(pane, nullptr);
                // The right edge is mapped into the pane's coordinates. Without this, an unbroken
                // name could push the line wider than the pane and still pass the height checks,
                // with its end out of sight.
                EXPECT_LE(line->mapTo(pane, QPoint(line->width(), 0)).x(), pane->width());
            }
            // The name is longer than one line of the pane.
            mvdesign::MVText* name = fixture.screen->detailNameView();
            // The spaced name may fit on one line in the wide area, so that case is left out; the
            // name without spaces has to wrap in both.
            if (area.compact || longName == unspacedName) {
                // One and a half line heights lies between one line and two, so rounding cannot
                // make a single line pass.
                EXPECT_GT(name->height(), QFontMetricsF(name->font()).lineSpacing() * 1.5);
            }
            // The suffix keeps the four grabs apart: the compact run of the second name is stored
            // as dups-long-name-1100-unspaced.
            fixture.host.grabAll(QStringLiteral("dups-long-name-") + QLatin1String(area.name) +
                                 (longName == unspacedName ? QStringLiteral("-unspaced") : QString()));
        }
    }
}

}  // namespace
}  // namespace mvfeatures
