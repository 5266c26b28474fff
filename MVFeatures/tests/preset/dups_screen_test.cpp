// The preset duplicates section over a real preset store: the group list
// and its keys, the detail of the group shown (keeping a copy, the copies'
// sort remembered per group, revealing and excluding every copy), the
// bottom bar and the states, drawn in the three appearances at the regular
// and the compact width, and every Tab stop's ring.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <algorithm>

#include "MVCore/foundation/FileActions.h"
#include "MVCore/tests/QtPrinting.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVFeatures/kit/D2Bars.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/ResultSortHeader.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/kit/SectionStates.h"
#include "MVFeatures/preset/DupsScreen.h"
#include "MVFeatures/preset/GroupedList.h"
#include "MVFeatures/preset/PreviewBox.h"
#include "MVFeatures/sections/KeeperLabel.h"
#include "kit/kit_test_support.h"
#include "preset_focus_rings.h"
#include "preset_screens_support.h"

namespace mvfeatures {
namespace {

using namespace mvfeatures::testing;
using mvcore::preset::ScreenPreset;
using preset::DupsContent;
using preset::DupsCopyRow;
using preset::DupsScreen;

// The three copies of group g2. The preset keeps the one in Work and has the other two selected
// for removal, and the tests build on that starting state.
const QString work = QStringLiteral("~/Documents/Work/Q3 Review.key");
const QString desktop = QStringLiteral("~/Desktop/Q3 Review.key");
const QString downloads = QStringLiteral("~/Downloads/Q3 Review.key");

struct DupsFixture : PresetScreenFixture<DupsScreen> {
    using PresetScreenFixture::PresetScreenFixture;
    // Returned as a pointer and fetched anew on each call. The detail, and with it copy() and
    // folders(), is present just while a group is shown, so the tests of the empty states do not
    // use them.
    DupsContent* content() const { return screen->content(); }
    preset::DupsDetail* detail() const { return content()->detail(); }
    DupsCopyRow* copy(const QString& path) const { return detail()->copyRow(path); }
    // Reads the folders in the order the rows are shown, which makes a sort visible as a plain
    // list comparison.
    QStringList folders() const {
        QStringList shown;
        for (DupsCopyRow* row : detail()->copyRows()) shown.append(row->copy().folder);
        return shown;
    }
    bool selected(const QString& path) const { return store.state().selection.contains(path); }
};

// Looks in the detail shown at the moment, so it has to be called again after a sort or a change
// of group. An unknown id gives null, and most callers use the result directly, so the id must
// match an object name exactly.
ResultSortHeader* sortHeader(DupsFixture& fixture, const char* id) {
    for (ResultSortHeader* header : fixture.detail()->sortHeaders()) {
        if (header->objectName() == QLatin1String(id)) return header;
    }
    return nullptr;
}

TEST(PresetDupsScreen, ShowsTheSecondGroupAndItsCopies) {
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "regular");
        DupsFixture fixture(ScreenPreset::dups, compact);
        fixture.host.grabAll(compact ? QStringLiteral("preset-dups-compact") : QStringLiteral("preset-dups"));
        DupsContent& content = *fixture.content();
        EXPECT_EQ(content.toolbar()->titleView()->text(), QStringLiteral("Duplicates"));
        ASSERT_NE(content.selectAllButton(), nullptr);
        EXPECT_EQ(content.selectAllButton()->text(), QStringLiteral("Select All Extra Copies"));
        // The list itself is one point narrower than the 270 or 340 points named here: 269 in the
        // compact window and 339 in the regular one.
        EXPECT_EQ(content.groupList()->width() + 1, compact ? 270 : 340);

        ASSERT_NE(fixture.detail(), nullptr);
        EXPECT_EQ(fixture.detail()->nameView()->text(), QStringLiteral("Q3 Review.key"));
        EXPECT_EQ(fixture.detail()->factsView()->text(),
                  QStringLiteral("Keynote presentation \u00B7 486 MB each \u00B7 3 copies"));
        // Compares the complete list of accessible texts, so an icon or a second label that began
        // to speak would fail this check.
        EXPECT_EQ(accessibleTexts(fixture.detail()->fingerprint()),
                  QStringList{"Identical contents, matched by a full-file fingerprint"});
        EXPECT_EQ(fixture.detail()->tile()->size(), compact ? QSize(72, 56) : QSize(96, 72));
        EXPECT_EQ(element(fixture.detail()->tile())->role(), QAccessible::Graphic);
        EXPECT_EQ(element(fixture.detail()->tile())->text(QAccessible::Name), QStringLiteral("Preview"));
        EXPECT_EQ(element(fixture.detail())->text(QAccessible::Name), QStringLiteral("Compare copies"));

        preset::DupsGroupRow* row = content.groupRow(QStringLiteral("g2"));
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->isCurrent());
        // The saving counts the copies that can go: one of the three is kept, so 2 times 486 MB
        // gives 972 MB.
        EXPECT_EQ(element(row)->text(QAccessible::Name),
                  QStringLiteral("Q3 Review.key, 3 copies \u00B7 486 MB each, Saves 972 MB"));
        EXPECT_EQ(element(row)->text(QAccessible::Value), QStringLiteral("All extra copies selected"));
        // With all extra copies selected, the row's one action is the opposite, to deselect them.
        EXPECT_EQ(actionsOf(row), QStringList{"Deselect Extra Copies"});

        DupsCopyRow* kept = fixture.copy(work);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->copy().folder, QStringLiteral("~/Documents/Work/"));
        // A copy shows either the badge, when it is kept, or the button that makes it the kept
        // one. The two checks on each row hold that pair together.
        EXPECT_NE(kept->keptBadge(), nullptr);
        EXPECT_EQ(kept->keepButton(), nullptr);
        // The negations cancel out: the check passes when the box is disabled. The tooltip below
        // then tells the user why.
        EXPECT_FALSE(kept->checkbox()->isDisabled() == false);
        EXPECT_EQ(kept->checkbox()->toolTip(), QStringLiteral("The kept copy can\u2019t be removed"));
        EXPECT_EQ(kept->fill(), mvdesign::MVColorToken::accentSoft);
        EXPECT_TRUE(actionsOf(kept).isEmpty());
        DupsCopyRow* other = fixture.copy(desktop);
        EXPECT_EQ(other->keptBadge(), nullptr);
        ASSERT_NE(other->keepButton(), nullptr);
        EXPECT_EQ(actionsOf(other), (QStringList{"Deselect", "Keep This Copy"}));
        // The two values are passed in one arg() call, which fills both places at once, so a
        // percent sign in the first value could not be taken for a placeholder.
        EXPECT_EQ(element(other)->text(QAccessible::Name),
                  QStringLiteral("~/Desktop/, Will be moved to the Trash, created %1, modified %2")
                      .arg(other->copy().created, other->copy().modified));
        EXPECT_TRUE(other->folderView()->isSelectable());
        EXPECT_EQ(other->checkbox()->width() <= (compact ? 48 : 52), true);
        // The check column's caption shows whole ("Remove", not "Remo…"),
        // and the folders stand under the Location caption.
        const D2HeaderLabel* remove = fixture.detail()->removeHeader();
        ASSERT_NE(remove, nullptr);
        EXPECT_EQ(remove->text(), QStringLiteral("Remove"));
        EXPECT_GE(remove->width(), D2HeaderLabel::naturalWidth(remove->text()));
        const QWidget* table = fixture.detail()->copiesTable();
        // The header and the folder text have different parents, so both positions are mapped to
        // the table that contains them before the left edges are compared.
        EXPECT_EQ(sortHeader(fixture, "sort.duplicateCopies.location")->mapTo(table, QPoint()).x(),
                  other->folderView()->mapTo(table, QPoint()).x());

        QStringList ids;
        for (ResultSortHeader* header : fixture.detail()->sortHeaders()) ids.append(header->objectName());
        EXPECT_EQ(ids, (QStringList{"sort.duplicateCopies.location", "sort.duplicateCopies.created",
                                    "sort.duplicateCopies.modified"}));
        EXPECT_EQ(sortHeader(fixture, "sort.duplicateCopies.created")->width(), compact ? 80 : 96);
    }
}

// The detail column lies on the page's surface: its margins, the gaps
// between its parts and the room under the footer show the token, so its
// texts stay readable in dark.
TEST(PresetDupsScreen, TheDetailColumnStandsOnTheSurface) {
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "regular");
        DupsFixture fixture(ScreenPreset::dups, compact);
        preset::DupsDetail* detail = fixture.detail();
        ASSERT_NE(detail, nullptr);
        for (const Appearance appearance : allAppearances) {
            SCOPED_TRACE(appearanceName(appearance).toStdString());
            // The appearance has to be set before the picture is taken and before the token is
            // resolved, since both depend on it.
            applyAppearance(*fixture.host.window, appearance);
            const QImage image = mvdesign::testing::grab(
                *fixture.host.window,
                QStringLiteral("preset-dups-detail%1-%2")
                    .arg(compact ? QStringLiteral("-compact") : QString(), appearanceName(appearance)));
            const QColor surface = mvdesign::MVColor::surface().resolve(detail);
            // The picture shows the whole window, so points inside the detail need its offset.
            // Their sum is used directly as a pixel position, which needs a picture with one pixel
            // per point.
            const QPoint origin = detail->mapTo(fixture.host.window.get(), QPoint());
            // The leading margin beside the tile, the gap under the header
            // and the empty room at the bottom.
            const int underHeader = detail->tile()->mapTo(detail, QPoint(0, detail->tile()->height())).y() + 5;
            for (const QPoint at : {QPoint(6, 30), QPoint(6, underHeader), QPoint(detail->width() / 2, underHeader),
                                    QPoint(detail->width() / 2, detail->height() - 6)}) {
                SCOPED_TRACE(QStringLiteral("at %1, %2").arg(at.x()).arg(at.y()).toStdString());
                const QColor ground = image.pixelColor(origin + at);
                // A tolerance of 2 lets small rounding differences in the drawn colour pass, while
                // a different background still shows.
                EXPECT_TRUE(mvdesign::testing::near(ground, surface, 2))
                    << ground.name().toStdString() << " instead of " << surface.name().toStdString();
            }
        }
        applyAppearance(*fixture.host.window, Appearance::standard);
    }
}

TEST(PresetDupsScreen, KeepingAnotherCopyMovesTheBadgeAndTheSelection) {
    DupsFixture fixture(ScreenPreset::dups);
    // States the starting point as assertions, since the exchange below would prove nothing if
    // Work were not the kept copy at first.
    ASSERT_TRUE(fixture.selected(desktop));
    ASSERT_FALSE(fixture.selected(work));
    // One click has three effects in the store: Desktop becomes the kept copy, it leaves the
    // selection, and Work, now an extra copy, joins it. The rows are looked up again afterwards.
    click(fixture.copy(desktop)->keepButton());
    EXPECT_NE(fixture.copy(desktop)->keptBadge(), nullptr);
    EXPECT_EQ(fixture.copy(work)->keptBadge(), nullptr);
    EXPECT_FALSE(fixture.selected(desktop));
    EXPECT_TRUE(fixture.selected(work));
    EXPECT_EQ(fixture.copy(work)->checkbox()->state(), mvdesign::MVCheckState::on);
    EXPECT_FALSE(fixture.copy(desktop)->checkbox()->isDisabled() == false);
    // The saving does not change, because the copies are identical in size and two of them still
    // go.
    EXPECT_EQ(fixture.content()->groupRow(QStringLiteral("g2"))->group().saves,
              QStringLiteral("Saves 972 MB"));

    // The named action of a copy runs the same store call.
    DupsCopyRow* downloadsRow = fixture.copy(downloads);
    element(downloadsRow)->actionInterface()->doAction(QStringLiteral("Deselect"));
    PresetHost::settle();
    EXPECT_FALSE(fixture.selected(downloads));
    // Of the two extra copies just Work is still selected, so the group's spoken value goes from
    // all to some.
    EXPECT_EQ(element(fixture.content()->groupRow(QStringLiteral("g2")))->text(QAccessible::Value),
              QStringLiteral("Some extra copies selected"));
    // The kept copy's box is disabled; the store ignores it too.
    click(fixture.copy(desktop)->checkbox());
    EXPECT_FALSE(fixture.selected(desktop));
}

TEST(PresetDupsScreen, EachGroupKeepsItsOwnCopiesOrder) {
    DupsFixture fixture(ScreenPreset::dups);
    // Kept for the check further down that the click really changed the order. Without it a header
    // that did nothing could pass if the copies already stood that way.
    const QStringList initial = fixture.folders();
    // Dates start newest first.
    click(sortHeader(fixture, "sort.duplicateCopies.created"));
    const QStringList sorted{"~/Downloads/", "~/Desktop/", "~/Documents/Work/"};
    EXPECT_EQ(fixture.folders(), sorted);
    EXPECT_TRUE(sortHeader(fixture, "sort.duplicateCopies.created")->active());
    EXPECT_TRUE(sortHeader(fixture, "sort.duplicateCopies.created")->descending());

    click(fixture.content()->groupRow(QStringLiteral("g3")));
    EXPECT_EQ(fixture.detail()->detail().groupID, QStringLiteral("g3"));
    // This group was not sorted, so it shows its own order and its created header is inactive. The
    // sort belongs to the group and not to the headers.
    EXPECT_EQ(fixture.folders(), (QStringList{"~/Movies/", "~/Desktop/Old Desktop/"}))
        << "another group keeps its own order";
    EXPECT_FALSE(sortHeader(fixture, "sort.duplicateCopies.created")->active());

    click(fixture.content()->groupRow(QStringLiteral("g2")));
    // Coming back restores both the column and its direction, although the detail showed another
    // group in between.
    EXPECT_EQ(fixture.folders(), sorted);
    EXPECT_TRUE(sortHeader(fixture, "sort.duplicateCopies.created")->descending());
    EXPECT_NE(initial, sorted);
    click(sortHeader(fixture, "sort.duplicateCopies.created"));
    // A second click on the active column reverses it. The text column below starts ascending
    // instead, Desktop before Documents before Downloads.
    EXPECT_EQ(fixture.folders(), (QStringList{"~/Documents/Work/", "~/Desktop/", "~/Downloads/"}));
    click(sortHeader(fixture, "sort.duplicateCopies.location"));
    EXPECT_EQ(fixture.folders(), (QStringList{"~/Desktop/", "~/Documents/Work/", "~/Downloads/"}));
}

TEST(PresetDupsScreen, ExcludingTheGroupShowsTheFirstGroup) {
    DupsFixture fixture(ScreenPreset::dups);
    click(fixture.detail()->excludeButton());
    std::vector<std::pair<QString, QString>> excluded;
    // The preset may bring exclusions of its own, so the test searches the whole list for each
    // copy and does not count on positions.
    for (const auto& exclusion : fixture.store.state().excluded)
        excluded.emplace_back(exclusion.path, exclusion.from);
    for (const QString& path : {work, desktop, downloads}) {
        EXPECT_NE(std::find(excluded.begin(), excluded.end(),
                            std::make_pair(path, QStringLiteral("Added from Duplicates"))),
                  excluded.end())
            << path.toStdString();
    }
    // All three copies are excluded, the kept one included, so nothing is left to compare and the
    // group leaves the list.
    EXPECT_EQ(fixture.content()->groupRow(QStringLiteral("g2")), nullptr);
    ASSERT_NE(fixture.detail(), nullptr);
    const QString first = fixture.content()->shown().model.groups.front().id;
    EXPECT_EQ(fixture.detail()->detail().groupID, first);
    EXPECT_TRUE(fixture.content()->groupRow(first)->isCurrent());
    // The stored choice can thus name a group that is no longer listed. To learn which group is
    // shown, read the detail's groupID and not ui().current.
    EXPECT_EQ(fixture.content()->ui().current, QStringLiteral("g2"))
        << "the choice stays; the model falls back";
}

TEST(PresetDupsScreen, RevealAndTheBottomBar) {
    DupsFixture fixture(ScreenPreset::dups);
    click(fixture.detail()->revealButton());
    auto* actions = dynamic_cast<mvcore::MockFileActions*>(fixture.store.services.fileActions.get());
    ASSERT_NE(actions, nullptr);
    ASSERT_EQ(actions->calls().size(), 1U);
    // One call carries all copies, the kept one included. A call for each copy would fail the
    // count asserted above.
    EXPECT_EQ(std::get<mvcore::FileActionReveal>(actions->calls()[0]).paths,
              (QStringList{work, desktop, downloads}));

    ASSERT_TRUE(fixture.content()->deselectAllButton()->isEnabled());
    click(fixture.content()->deselectAllButton());
    EXPECT_FALSE(fixture.content()->deselectAllButton()->isEnabled());
    EXPECT_TRUE(accessibleTexts(fixture.content()->bottomBar()->summary()).contains("No copies selected"));
    EXPECT_EQ(fixture.detail()->summaryView()->text(),
              QStringLiteral("No copies selected. At least one copy is always kept."));
    // The review covers the selection of other sections too, so an empty selection here does not
    // settle whether it is enabled. The button is compared with the model's flag instead.
    EXPECT_EQ(fixture.content()->bottomBar()->reviewButton()->isEnabled(),
              !fixture.content()->shown().model.bottomBar.reviewDisabled);

    click(fixture.content()->selectAllButton());
    EXPECT_TRUE(fixture.content()->deselectAllButton()->isEnabled());
    // The removable paths are the extra copies of all groups, not just those of the group shown in
    // the detail.
    for (const QString& path : fixture.content()->shown().model.removablePaths)
        EXPECT_TRUE(fixture.selected(path));
    click(fixture.content()->bottomBar()->reviewButton());
    EXPECT_EQ(fixture.store.state().sheet, mvcore::preset::Sheet::confirm);
}

TEST(PresetDupsScreen, TheGroupListKeys) {
    DupsFixture fixture(ScreenPreset::dups);
    // This pointer is used through the whole test, so the scroll area has to survive the changes
    // of group and selection that the keys cause.
    QWidget* keys = fixture.content()->groupList()->scroll();
    keys->setFocus(Qt::TabFocusReason);
    PresetHost::settle();
    EXPECT_TRUE(fixture.content()->groupRow(QStringLiteral("g2"))->ringShown());
    sendKey(keys, Qt::Key_Down);
    PresetHost::settle();
    // Moving the cursor in this list shows the group at once, with no Return needed.
    EXPECT_EQ(fixture.detail()->detail().groupID, QStringLiteral("g3"));
    const std::vector<QString> extras =
        fixture.content()->groupRow(QStringLiteral("g3"))->group().togglePaths;
    // front() on an empty vector is undefined, so the test makes sure that the group has an extra
    // copy before it reads one.
    ASSERT_FALSE(extras.empty());
    const bool before = fixture.selected(extras.front());
    sendKey(keys, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    PresetHost::settle();
    EXPECT_NE(fixture.selected(extras.front()), before);

    // Starts Command-A from nothing selected, so every path found selected afterwards was added by
    // the shortcut.
    fixture.store.store().setPaths(fixture.content()->shown().model.removablePaths, false);
    PresetHost::settle();
    sendKey(keys, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    PresetHost::settle();
    for (const QString& path : fixture.content()->shown().model.removablePaths)
        EXPECT_TRUE(fixture.selected(path));

    // A group row's box runs the same toggle.
    preset::DupsGroupRow* first = fixture.content()->groupRow(QStringLiteral("g1"));
    // Command-A has just selected every extra copy, so this one click turns the group off. From a
    // partly selected group the same click could have a different result.
    click(first->checkbox());
    for (const QString& path : fixture.content()->groupRow(QStringLiteral("g1"))->group().togglePaths)
        EXPECT_FALSE(fixture.selected(path));
}

TEST(PresetDupsScreen, StatesReplaceTheContent) {
    DupsFixture empty(ScreenPreset::dupsEmpty);
    empty.host.grabAll(QStringLiteral("preset-dups-empty"));
    ASSERT_NE(empty.content()->stateView(), nullptr);
    EXPECT_EQ(empty.content()->stateView()->titleView()->text(), QStringLiteral("No duplicates found"));
    EXPECT_EQ(empty.content()->groupList(), nullptr);
    EXPECT_EQ(empty.content()->bottomBar(), nullptr);
    // An empty result keeps the toolbar's subtitle, while the state before a scan, checked below,
    // has no subtitle view at all.
    ASSERT_NE(empty.content()->toolbar()->subtitleView(), nullptr);

    // Before a scan: the toolbar without its subtitle and button, and the
    // state view, whose button runs the state's action.
    DupsFixture before(ScreenPreset::cleanupNoscan);
    EXPECT_EQ(before.content()->selectAllButton(), nullptr);
    EXPECT_EQ(before.content()->toolbar()->subtitleView(), nullptr);
    ASSERT_NE(before.content()->stateView(), nullptr);
    EXPECT_EQ(before.content()->groupList(), nullptr);
    ASSERT_NE(before.content()->stateView()->button(), nullptr);
    // The button starts the scan through the store, and the running scan is a state of its own, so
    // the title and the button are replaced without a change of section.
    click(before.content()->stateView()->button());
    EXPECT_EQ(before.store.state().scan, mvcore::preset::ScanStatus::running);
    // Another state replaces the view shown.
    ASSERT_NE(before.content()->stateView(), nullptr);
    EXPECT_EQ(before.content()->stateView()->titleView()->text(), QStringLiteral("Scan in progress"));
    EXPECT_EQ(before.content()->stateView()->button()->text(), QStringLiteral("Show Scan Progress"));
}

TEST(PresetDupsScreen, TheKeyboardFocusSurvivesTheRebuiltDetail) {
    DupsFixture fixture(ScreenPreset::dups);
    fixture.copy(downloads)->checkbox()->setFocus(Qt::TabFocusReason);
    PresetHost::settle();
    // Toggling a copy rebuilds the detail, and the box that had the focus goes with it. The focus
    // has to pass to the new box of the same copy, or keyboard users would lose their place.
    sendKey(fixture.copy(downloads)->checkbox(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    PresetHost::settle();
    EXPECT_FALSE(fixture.selected(downloads));
    // copy() finds the row anew, so this compares the focus with the box now on screen and not
    // with the one that got the key.
    EXPECT_EQ(QApplication::focusWidget(), fixture.copy(downloads)->checkbox());

    fixture.content()->bottomBar()->reviewButton()->setFocus(Qt::TabFocusReason);
    // The reverse case: the detail is rebuilt while the focus is outside it, and restoring must
    // not pull the focus away from the bottom bar.
    fixture.store.store().toggle(desktop);
    PresetHost::settle();
    EXPECT_EQ(QApplication::focusWidget(), fixture.content()->bottomBar()->reviewButton());
}

TEST(PresetDupsScreen, EveryTabStopShowsItsRing) {
    DupsFixture fixture(ScreenPreset::dups);
    const QStringList kinds = checkTabStopRings(*fixture.host.window);
    // Checks that each kind of control is among the stops, without fixing their order or number.
    for (const char* kind : {"mvfeatures::KeyboardListScroll", "mvfeatures::ResultSortHeader",
                             "mvdesign::MVButton", "mvdesign::MVCheckbox"}) {
        EXPECT_TRUE(kinds.contains(QLatin1String(kind))) << kinds.join(u' ').toStdString();
    }
    // The detail is a named container for its controls. As a stop of its own it would cost an
    // extra Tab press with nothing to operate.
    EXPECT_FALSE(kinds.contains(QStringLiteral("mvfeatures::preset::DupsDetail")));
}

}  // namespace
}  // namespace mvfeatures
