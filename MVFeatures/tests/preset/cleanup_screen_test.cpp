// The preset cleanup section over a real preset store: its tracks, the
// list's keyboard and mouse paths, the locked rows of limited access, the
// states, the inspector's actions and the bottom bar, drawn in the three
// appearances at the regular and the compact width.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <algorithm>

#include "MVCore/foundation/FileActions.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVSearchField.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVFeatures/kit/ResultSortHeader.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/kit/SectionStates.h"
#include "MVFeatures/preset/CleanupScreen.h"
#include "kit/kit_test_support.h"
#include "preset_screens_support.h"

namespace mvfeatures {
namespace {

using namespace mvfeatures::testing;
using mvcore::preset::ScreenPreset;
using preset::CleanupColumns;
using preset::CleanupScreen;

// The paths double as item keys in the list, the store's selection and the inspector. Spotify is
// the item inspected when the cleanup preset opens, crash reports sit in the shut "logs" group,
// and Safari is the item limited access locks, so swapping one changes what several tests prove.
const QString spotify = QStringLiteral("~/Library/Caches/com.spotify.client");
const QString crashReports = QStringLiteral("~/Library/Logs/DiagnosticReports");
const QString safari = QStringLiteral("~/Library/Caches/com.apple.Safari");

// A cleanup screen over a store showing `preset`, in a regular or compact
// window, its list keys timed by a manual clock.
struct CleanupFixture : PresetScreenFixture<CleanupScreen> {
    using PresetScreenFixture::PresetScreenFixture;
    // Asked of the screen at every call instead of being kept, so a test reads the list the screen
    // holds now. Rows, titles and the inspector are looked up again after a render in the same
    // way.
    preset::CleanupList* list() const { return screen->list(); }
    QWidget* keys() const { return screen->list()->scroll(); }
    // The key goes straight to the list's scroll widget and the events it causes are settled
    // before returning, so a test can read the result on its next line. Type select needs the
    // typed character in `text`; keys such as Down or End leave it empty.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        sendKey(keys(), key, modifiers, text);
        PresetHost::settle();
    }
    // Reads the groups of the shown model, not the drawn rows, so it tells what the search left
    // over whether or not a group is open.
    std::vector<QString> groupOrder() const {
        std::vector<QString> ids;
        for (const auto& group : screen->shown().model.groups) ids.push_back(group.id);
        return ids;
    }
};

// At 800 the widths add up to 724; the other 76 are the 36 and 40 that the compact sum below also
// takes off. The two fixed tracks use 14 and 80, which leaves 630 for the three middle ones, split
// 216, 144 and 270.
TEST(PresetCleanupList, TracksShareWhatTheFixedColumnsAndGapsLeave) {
    const std::vector<qreal> regular = CleanupColumns::widths(false, 800);
    ASSERT_EQ(regular.size(), 5U);
    const std::vector<qreal> expected{14, 216, 144, 270, 80};
    for (std::size_t index = 0; index < expected.size(); ++index)
        EXPECT_NEAR(regular[index], expected[index], 1e-9);

    // Compact narrows the last track from 80 to 72 and gives the middle three new weights, so both
    // the fixed part and the shares differ from the regular layout.
    EXPECT_EQ(CleanupColumns::tracks(true),
              (std::vector<GridTrack>{GridTrack::fixed(14), GridTrack::fr(1.3), GridTrack::fr(0.8),
                                      GridTrack::fr(1.0), GridTrack::fixed(72)}));
    const std::vector<qreal> compact = CleanupColumns::widths(true, 800);
    EXPECT_DOUBLE_EQ(compact[4], 72);
    // What is left is 800 - 162 = 638, shared by weights adding up to 3.1. One fraction is about
    // 205.8, so the name track gets about 267.5 and the location track 205.8, hence the ratio of
    // 1.3 on the next line.
    EXPECT_NEAR(compact[1] + compact[2] + compact[3], 800 - 36 - 14 - 72 - 40, 1e-9);
    EXPECT_NEAR(compact[1] / compact[3], 1.3, 1e-9);

    // Too narrow: the fraction tracks get nothing, never less.
    const std::vector<qreal> narrow = CleanupColumns::widths(false, 100);
    // Taking 36, 40, 14 and 80 from 100 gives -70. The fraction tracks stop at 0 instead of
    // turning negative, and the fixed tracks keep their full width even though the row no longer
    // fits.
    EXPECT_EQ(narrow, (std::vector<qreal>{14, 0, 0, 0, 80}));
}

TEST(PresetCleanupScreen, DrawsTheDefaultListWithItsHeaderOnTheRowsTracks) {
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "regular");
        CleanupFixture fixture(ScreenPreset::cleanup, compact);
        CleanupScreen& screen = *fixture.screen;
        fixture.host.grabAll(compact ? QStringLiteral("preset-cleanup-compact")
                                     : QStringLiteral("preset-cleanup"));

        EXPECT_EQ(screen.toolbar()->titleView()->text(), QStringLiteral("Cleanup"));
        ASSERT_NE(screen.searchField(), nullptr);
        EXPECT_EQ(screen.searchField()->width(), compact ? 160 : 200);
        EXPECT_EQ(screen.searchField()->lineEdit()->accessibleName(),
                  QStringLiteral("Search caches and logs"));
        ASSERT_NE(screen.recommendedButton(), nullptr);

        // Five tracks but four titles: the leading check box track has none. The size title is
        // therefore the last one, which is what lets the tests reach it with back().
        QStringList ids;
        for (ResultSortHeader* header : fixture.list()->columnHeaders()) ids.append(header->objectName());
        EXPECT_EQ(ids, (QStringList{"sort.cleanup.name", "sort.cleanup.app", "sort.cleanup.location",
                                    "sort.cleanup.size"}));

        // "Application caches" and "Browser caches" open; the others shut.
        EXPECT_TRUE(fixture.list()->groupRow(QStringLiteral("appcache"))->group().isOpen);
        EXPECT_TRUE(fixture.list()->groupRow(QStringLiteral("browser"))->group().isOpen);
        EXPECT_EQ(fixture.list()->itemRow(crashReports), nullptr) << "a shut group's items are not drawn";

        // The size column's header and the rows' size cells end on one edge,
        // and the group's check box stands 16 into the leading inset.
        preset::CleanupItemRow* item = fixture.list()->itemRow(spotify);
        ASSERT_NE(item, nullptr);
        QWidget* sizeHeader = fixture.list()->columnHeaders().back();
        // Header and row have different parents, so both right edges are mapped into the window
        // before they are compared. The row is measured by its grid, whose end is where the size
        // cell ends, not by the row's own width.
        const QPoint headerEnd = sizeHeader->mapTo(fixture.host.window.get(), QPoint(sizeHeader->width(), 0));
        const QWidget* itemGrid = item->grid();
        const QPoint rowEnd = itemGrid->mapTo(fixture.host.window.get(), QPoint(itemGrid->width(), 0));
        EXPECT_EQ(headerEnd.x(), rowEnd.x());

        // The inspected item: `sel` always, the ring only while the list has
        // keyboard focus.
        EXPECT_TRUE(item->isCurrent());
        EXPECT_EQ(item->fill().token, mvdesign::MVColorToken::sel);
        EXPECT_FALSE(item->ringShown());
        // The focus reason matters: a ring is meant for keyboard focus, so the list is focused as
        // Tab would do it. The row is then looked up again, since the pointer from before may be
        // out of date after settling.
        fixture.keys()->setFocus(Qt::TabFocusReason);
        PresetHost::settle();
        EXPECT_TRUE(fixture.list()->itemRow(spotify)->ringShown());
        ASSERT_NE(screen.inspector(), nullptr);
        EXPECT_EQ(screen.inspector()->width(), compact ? 248 : 300);
    }
}

TEST(PresetCleanupScreen, ASizeClickPutsTheLargestItemsFirstAndASecondTheSmallest) {
    CleanupFixture fixture(ScreenPreset::cleanup);
    ResultSortHeader* size = fixture.list()->columnHeaders().back();
    ASSERT_EQ(size->objectName(), QStringLiteral("sort.cleanup.size"));
    // Looks the group up anew at each call, because a sort renders the list again. It reads the
    // first path of the group's data, so it checks the order inside the group and not that of the
    // groups.
    const auto firstOfAppCaches = [&] {
        return fixture.list()->groupRow(QStringLiteral("appcache"))->group().rows.front().path;
    };
    click(size);
    EXPECT_EQ(firstOfAppCaches(), spotify);
    // The title is fetched again because the first click may have replaced it; `size` must not be
    // used past that click.
    click(fixture.list()->columnHeaders().back());
    EXPECT_EQ(firstOfAppCaches(), QStringLiteral("~/Library/Caches/com.figma.Desktop"));
    // The sorted group is still open and its new first item is drawn, so sorting changed the order
    // without shutting anything.
    EXPECT_NE(fixture.list()->itemRow(QStringLiteral("~/Library/Caches/com.figma.Desktop")), nullptr);
}

TEST(PresetCleanupScreen, TheKeyboardMovesTheCursorInspectsItemsAndTypeSelects) {
    CleanupFixture fixture(ScreenPreset::cleanup);
    CleanupScreen& screen = *fixture.screen;
    fixture.keys()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(screen.inspector()->model().path, spotify);

    // No cursor has been set yet, so the move starts from the inspected item, Spotify, and lands
    // on the row below it.
    fixture.key(Qt::Key_Down);
    const QString next = QStringLiteral("~/Library/Caches/Adobe Camera Raw 2");
    EXPECT_EQ(screen.ui().cursor, next);
    EXPECT_EQ(screen.inspector()->model().path, next) << "Down onto an item inspects it";
    EXPECT_TRUE(fixture.list()->itemRow(next)->ringShown());

    fixture.key(Qt::Key_End);
    // End lands on the last row, the shut "mail" group. Group keys carry the prefix "g:" in the
    // cursor, while groupRow() takes the bare id, so "g:mail" and "mail" name the same group.
    EXPECT_EQ(screen.ui().cursor, QStringLiteral("g:mail"));
    EXPECT_EQ(screen.inspector()->model().path, next) << "a group under the cursor leaves the inspector";
    EXPECT_TRUE(fixture.list()->groupRow(QStringLiteral("mail"))->ringShown());

    fixture.key(Qt::Key_Return);
    EXPECT_TRUE(fixture.list()->groupRow(QStringLiteral("mail"))->group().isOpen);

    // "logs" stands above "mail", the last group, so the search has to run past the end of the
    // list and begin again at the top to find it.
    fixture.key(Qt::Key_L, Qt::NoModifier, QStringLiteral("l"));
    EXPECT_EQ(screen.ui().cursor, QStringLiteral("g:logs"));
    // The manual clock moves on 1.5 seconds so that the "m" starts a new search. Without the pause
    // the two keys would be taken together as "lm", which would not lead to "mail".
    fixture.clock.advance(1.5);
    fixture.key(Qt::Key_M, Qt::NoModifier, QStringLiteral("m"));
    EXPECT_EQ(screen.ui().cursor, QStringLiteral("g:mail"))
        << "from the cursor on, past the earlier \"m\" item";
}

TEST(PresetCleanupScreen, SpaceOnAFullGroupDeselectsItAndCommandAHandsOnlySelectableOpenItems) {
    {
        CleanupFixture fixture(ScreenPreset::cleanup);
        CleanupScreen& screen = *fixture.screen;
        const std::vector<QString> browser =
            fixture.list()->groupRow(QStringLiteral("browser"))->group().togglePaths;
        // The whole group is selected through the store first, so its check is surely on and Space
        // has to deselect. From a partly selected group the same key would not prove which way it
        // goes.
        fixture.store.store().setPaths(browser, true);
        PresetHost::settle();
        ASSERT_EQ(fixture.list()->groupRow(QStringLiteral("browser"))->group().check, mvcore::CheckState::on);
        const QString before = screen.bottomBar()->selectedHereView()->text();
        fixture.keys()->setFocus(Qt::TabFocusReason);
        // The point lies well to the right of the check box, so the click counts as one on the
        // row: it puts the cursor on the group and shuts it. Space then acts on a shut group,
        // which shows that deselecting doesn't depend on the items being drawn.
        click(fixture.list()->groupRow(QStringLiteral("browser")), QPoint(400, 10));
        EXPECT_EQ(screen.ui().cursor, QStringLiteral("g:browser"));
        EXPECT_FALSE(fixture.list()->groupRow(QStringLiteral("browser"))->group().isOpen) << "a click flips";
        fixture.key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        EXPECT_EQ(fixture.list()->groupRow(QStringLiteral("browser"))->group().check,
                  mvcore::CheckState::off);
        for (const QString& path : browser) EXPECT_FALSE(fixture.store.state().selection.contains(path));
        EXPECT_NE(screen.bottomBar()->selectedHereView()->text(), before) << "the bar follows";
    }
    {
        CleanupFixture fixture(ScreenPreset::cleanupLimited);
        // The section's clearable paths are deselected first. Otherwise items the preset had
        // already selected would be missing from the difference below, and the count of 7 would
        // not hold.
        fixture.store.store().setPaths(fixture.screen->shown().model.clearPaths, false);
        PresetHost::settle();
        fixture.keys()->setFocus(Qt::TabFocusReason);
        const std::vector<QString> before = fixture.store.state().selection.elements();
        // Qt maps the Command key of macOS to ControlModifier, so this is Command-A there.
        fixture.key(Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
        const std::vector<QString> after = fixture.store.state().selection.elements();
        std::vector<QString> selected;
        // Only paths that were not selected before the key are kept, so selections left over from
        // elsewhere don't count as the key's work.
        for (const QString& path : after)
            if (std::find(before.begin(), before.end(), path) == before.end()) selected.push_back(path);
        EXPECT_EQ(selected.size(), 7U);
        // Safari's row is drawn in this preset, so its group is open and the item is left out
        // because it is locked, not because it is hidden.
        EXPECT_EQ(std::count(selected.begin(), selected.end(), safari), 0) << "never a locked item";
        // A group's cursor key must not slip into the selection, which holds file paths; the "g:"
        // prefix would give it away.
        for (const QString& path : selected) EXPECT_FALSE(path.startsWith(QStringLiteral("g:")));
    }
}

TEST(PresetCleanupRows, LimitedAccessLocksItsItemsAndTheirGroup) {
    CleanupFixture fixture(ScreenPreset::cleanupLimited);
    CleanupScreen& screen = *fixture.screen;
    fixture.host.grabAll(QStringLiteral("preset-cleanup-limited"));

    ASSERT_NE(screen.banner(), nullptr);
    EXPECT_TRUE(
        screen.banner()->textView()->paragraph().startsWith(QStringLiteral("2 items weren\u2019t scanned.")));
    EXPECT_EQ(screen.banner()->button()->text(), QStringLiteral("Review Access"));

    preset::CleanupItemRow* locked = fixture.list()->itemRow(safari);
    ASSERT_NE(locked, nullptr);
    ASSERT_NE(locked->notScannedTag(), nullptr);
    EXPECT_DOUBLE_EQ(locked->rowOpacity(), 0.6);
    EXPECT_TRUE(locked->checkbox()->isDisabled());
    EXPECT_EQ(locked->checkbox()->toolTip(), QStringLiteral("Needs Full Disk Access"));
    EXPECT_TRUE(element(locked)->text(QAccessible::Name).endsWith(QStringLiteral(", Not scanned")));
    // An unlocked item also offers Select or Deselect. Here that action is absent, so assistive
    // technology can't do what the disabled check box refuses.
    EXPECT_EQ(actionsOf(locked), QStringList{QStringLiteral("Show details")});
    fixture.keys()->setFocus(Qt::TabFocusReason);
    // openCursor() sets the cursor and inspects the item without a mouse click. The assertion on
    // the cursor below makes sure that Space really is aimed at the locked row; otherwise the test
    // could pass for the wrong reason.
    fixture.screen->list()->openCursor(safari);
    PresetHost::settle();
    ASSERT_EQ(screen.ui().cursor, safari);
    fixture.key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_FALSE(fixture.store.state().selection.contains(safari)) << "Space on a locked item does nothing";

    preset::CleanupGroupRow* mail = fixture.list()->groupRow(QStringLiteral("mail"));
    ASSERT_NE(mail, nullptr);
    EXPECT_TRUE(mail->checkbox()->isDisabled());
    EXPECT_EQ(actionsOf(mail), QStringList{QStringLiteral("Expand")});
    EXPECT_EQ(element(mail)->text(QAccessible::Value), QStringLiteral("collapsed"));
    // Toggling the locked group must leave it shut. The click that follows flips it once and is
    // expected to open it, so had the toggle already opened it, the click would shut it and the
    // check would fail.
    fixture.screen->list()->toggleCursor(QStringLiteral("g:mail"));
    click(mail, QPoint(400, 10));
    EXPECT_TRUE(fixture.list()->groupRow(QStringLiteral("mail"))->group().isOpen)
        << "still expands on a click";
    EXPECT_EQ(element(fixture.list()->groupRow(QStringLiteral("mail")))->text(QAccessible::Value),
              QStringLiteral("expanded"));

    // Safari is inspected again so that the inspector shows the locked item and with it the
    // warning, which an ordinary item doesn't have.
    fixture.screen->list()->openCursor(safari);
    PresetHost::settle();
    ASSERT_NE(screen.inspector(), nullptr);
    ASSERT_NE(screen.inspector()->warning(), nullptr);
    EXPECT_TRUE(
        accessibleTexts(screen.inspector()->warning())
            .contains(QStringLiteral("Morvane can\u2019t read this location without Full Disk Access. The "
                                     "size shown is from the last full scan.")));

    click(screen.banner()->button());
    EXPECT_EQ(fixture.store.state().route, mvcore::Route::access);
}

// What `token` looks like laid over the surface at `opacity`.
QColor groundOver(const QWidget* row, mvdesign::MVColorToken token, qreal opacity) {
    // A single pixel is enough, since the ground is one flat colour. Painting it with Qt itself
    // gives the blend the row should show: for an opaque token at 0.6, six tenths token and four
    // tenths surface. Both colours are resolved for `row`, so the result follows its appearance.
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(mvdesign::MVColor::surface().resolve(row));
    QPainter painter(&image);
    painter.setOpacity(opacity);
    painter.fillRect(image.rect(), mvdesign::MVAdaptiveStyle{token}.resolve(row));
    painter.end();
    return image.pixelColor(0, 0);
}

TEST(PresetCleanupRows, ALockedItemsTagFollowsItsNameAndTheWholeRowFadesButNotItsRing) {
    CleanupFixture fixture(ScreenPreset::cleanupLimited);
    preset::CleanupItemRow* locked = fixture.list()->itemRow(safari);
    ASSERT_NE(locked, nullptr);
    QWidget* tag = locked->notScannedTag();
    ASSERT_NE(tag, nullptr);
    // 6 after the name's text, not at the end of the name column.
    const QWidget* name = locked->nameView();
    // The distance is measured from the name's size hint, the width its text wants, and not from
    // its actual width, which could stretch over the column and push the tag to the far end.
    EXPECT_EQ(tag->mapTo(locked, QPoint()).x() - name->mapTo(locked, QPoint()).x(),
              name->sizeHint().width() + 6);
    // The tag has to end more than 20 before the name column does. The column's end is worked out
    // as the start of the location cell less one gap.
    EXPECT_LT(tag->mapTo(locked, QPoint(tag->width(), 0)).x() + 20,
              locked->locationView()->mapTo(locked, QPoint()).x() - preset::CleanupColumns::gap)
        << "the tag stands clear of the end of its column";

    // Inspected with the keys on it, the locked row's ground fades with it;
    // the ring over it does not.
    fixture.keys()->setFocus(Qt::TabFocusReason);
    // Opening the cursor on Safari makes it the current row, which gives it the `sel` ground, and
    // the focus set before gives it the ring. Both are needed for the two pixel checks below.
    fixture.screen->list()->openCursor(safari);
    PresetHost::settle();
    locked = fixture.list()->itemRow(safari);
    ASSERT_TRUE(locked->isCurrent());
    ASSERT_TRUE(locked->ringShown());
    fixture.host.grabAll(QStringLiteral("preset-cleanup-limited-locked"));
    // One grab of the window serves both samples, so ground and ring come from the same drawing.
    // The lambda maps a point of the row into that picture.
    const QImage image = fixture.host.window->grab().toImage();
    const auto pixel = [&](const QWidget* row, QPoint at) {
        return image.pixelColor(row->mapTo(fixture.host.window.get(), at));
    };
    // In the trailing inset, clear of every cell.
    const QPoint ground(locked->width() - 8, locked->rect().center().y());
    EXPECT_TRUE(mvdesign::testing::near(pixel(locked, ground),
                                        groundOver(locked, mvdesign::MVColorToken::sel, 0.6), 2))
        << pixel(locked, ground).name().toStdString();
    // The sample is at x = 0, the row's leading edge, halfway down, where the ring runs. It is
    // compared with the plain accent colour, so a ring drawn at the row's 0.6 would miss the
    // tolerance of 2.
    EXPECT_TRUE(mvdesign::testing::near(pixel(locked, QPoint(0, locked->rect().center().y())),
                                        mvdesign::MVColor::accent().resolve(locked), 2))
        << "the ring keeps its whole colour";

    // An item that is not locked keeps its whole ground.
    fixture.screen->list()->openCursor(spotify);
    PresetHost::settle();
    const preset::CleanupItemRow* open = fixture.list()->itemRow(spotify);
    ASSERT_TRUE(open->isCurrent());
    EXPECT_DOUBLE_EQ(open->rowOpacity(), 1.0);
    // A new grab is needed, because the earlier picture still shows Safari as the current row.
    const QImage after = fixture.host.window->grab().toImage();
    EXPECT_TRUE(mvdesign::testing::near(
        after.pixelColor(
            open->mapTo(fixture.host.window.get(), QPoint(open->width() - 8, open->rect().center().y()))),
        groundOver(open, mvdesign::MVColorToken::sel, 1.0), 2));
}

TEST(PresetCleanupRows, RowsOfferTheirActionsByName) {
    CleanupFixture fixture(ScreenPreset::cleanup);
    preset::CleanupGroupRow* group = fixture.list()->groupRow(QStringLiteral("appcache"));
    EXPECT_EQ(element(group)->text(QAccessible::Value), QStringLiteral("expanded"));
    const QStringList groupActions = actionsOf(group);
    ASSERT_EQ(groupActions.size(), 2);
    EXPECT_EQ(groupActions[0], QStringLiteral("Collapse"));
    const QString check = groupActions[1];
    // Which of the two is offered depends on how much of the group the preset has selected, so the
    // test takes the name it finds and works out the expected check from it: "Select All" must
    // lead to on, "Deselect All" to off.
    EXPECT_TRUE(check == QStringLiteral("Select All") || check == QStringLiteral("Deselect All"));
    element(group)->actionInterface()->doAction(check);
    PresetHost::settle();
    group = fixture.list()->groupRow(QStringLiteral("appcache"));
    EXPECT_EQ(group->group().check,
              check == QStringLiteral("Select All") ? mvcore::CheckState::on : mvcore::CheckState::off);

    preset::CleanupItemRow* item = fixture.list()->itemRow(spotify);
    EXPECT_TRUE(element(item)->state().selected);
    const QStringList itemActions = actionsOf(item);
    EXPECT_EQ(itemActions.front(), QStringLiteral("Show details"));
    const bool wasSelected = fixture.store.state().selection.contains(spotify);
    EXPECT_EQ(itemActions.back(), wasSelected ? QStringLiteral("Deselect") : QStringLiteral("Select"));
    // The action runs through the accessible interface by its name, as a screen reader would do
    // it, and must flip the store's selection, not merely the look of the row.
    element(item)->actionInterface()->doAction(itemActions.back());
    PresetHost::settle();
    EXPECT_NE(fixture.store.state().selection.contains(spotify), wasSelected);

    element(fixture.list()->groupRow(QStringLiteral("appcache")))
        ->actionInterface()
        ->doAction(QStringLiteral("Collapse"));
    PresetHost::settle();
    EXPECT_EQ(fixture.list()->itemRow(spotify), nullptr);
    // The inspected item's row is gone after the collapse, so the cursor moves to the group that
    // held it instead of pointing at a row that isn't drawn.
    EXPECT_EQ(fixture.screen->ui().cursor, QStringLiteral("g:appcache"));
    ASSERT_NE(fixture.screen->inspector(), nullptr) << "collapsing leaves the inspector on its item";
}

TEST(PresetCleanupScreen, ASearchWithoutMatchesOffersToClearIt) {
    CleanupFixture fixture(ScreenPreset::cleanup);
    CleanupScreen& screen = *fixture.screen;
    // Remembered before the search, so that the end of the test can tell that clearing brings back
    // all the groups and doesn't merely empty the field.
    const std::size_t groups = fixture.groupOrder().size();
    screen.searchField()->lineEdit()->setFocus();
    QTest::keyClicks(screen.searchField()->lineEdit(), QStringLiteral("zzz"));
    PresetHost::settle();
    EXPECT_EQ(screen.ui().query, QStringLiteral("zzz"));
    ASSERT_NE(fixture.list()->noMatchView(), nullptr);
    fixture.host.grabAll(QStringLiteral("preset-cleanup-nomatch"));
    EXPECT_TRUE(accessibleTexts(fixture.list()->noMatchView())
                    .contains(QStringLiteral("No caches or logs match \u201Czzz\u201D. ")));
    // The column titles stay above the message, so the list keeps its frame while nothing matches.
    EXPECT_EQ(fixture.list()->header()->isVisible(), true);
    EXPECT_EQ(fixture.list()->rows().size(), 1U);

    click(fixture.list()->clearSearchButton());
    EXPECT_EQ(screen.searchField()->text(), QString());
    EXPECT_EQ(fixture.groupOrder().size(), groups);
    EXPECT_EQ(fixture.list()->noMatchView(), nullptr);
}

TEST(PresetCleanupScreen, ButtonTitlesAndSpokenTextsAreLookedUpAsKeys) {
    // Has to stand before the fixture: the screen looks its texts up while it is built, so marks
    // installed later would miss them. A text that bypasses the lookup comes out unmarked and
    // fails its comparison.
    MarkedTranslations translations;
    const auto key = &MarkedTranslations::marked;
    CleanupFixture fixture(ScreenPreset::cleanupLimited);
    CleanupScreen& screen = *fixture.screen;
    EXPECT_EQ(screen.recommendedButton()->text(), key("Select Recommended"));
    EXPECT_EQ(screen.searchField()->lineEdit()->accessibleName(), key("Search caches and logs"));
    EXPECT_EQ(element(fixture.list())->text(QAccessible::Name), key("Caches and logs"));
    // A toolbar title is handed on as it is.
    EXPECT_EQ(screen.toolbar()->titleView()->text(), QStringLiteral("Cleanup"));

    QWidget* group = fixture.list()->groupRow(QStringLiteral("appcache"));
    EXPECT_EQ(element(group)->text(QAccessible::Value), key("expanded"));
    EXPECT_EQ(actionsOf(group), (QStringList{key("Collapse"), key("Deselect All")}));
    EXPECT_EQ(actionsOf(fixture.list()->itemRow(spotify)),
              (QStringList{key("Show details"), key("Deselect")}));
    // The comma and space are joined on outside the key; only the words "Not scanned" are looked
    // up.
    EXPECT_TRUE(element(fixture.list()->itemRow(safari))
                    ->text(QAccessible::Name)
                    .endsWith(QStringLiteral(", ") + key("Not scanned")));
    ASSERT_NE(screen.inspector(), nullptr);
    EXPECT_EQ(screen.inspector()->revealButton()->text(), key("Show in Finder"));
    EXPECT_EQ(screen.inspector()->excludeButton()->text(), key("Exclude from Scans"));
    EXPECT_EQ(screen.inspector()->excludeButton()->toolTip(), key("Never scan or suggest this again"));

    screen.searchField()->lineEdit()->setFocus();
    QTest::keyClicks(screen.searchField()->lineEdit(), QStringLiteral("zzz"));
    PresetHost::settle();
    ASSERT_NE(fixture.list()->noMatchView(), nullptr);
    // The key still holds %1 when it is looked up and the query is put in afterwards. Were the
    // query filled in first, each search would make a key that no translation has.
    EXPECT_TRUE(accessibleTexts(fixture.list()->noMatchView())
                    .contains(key("No caches or logs match \u201C%1\u201D. ").arg(QStringLiteral("zzz"))));
    EXPECT_EQ(fixture.list()->clearSearchButton()->text(), key("Clear search"));
}

TEST(PresetCleanupScreen, ShowsTheStatesOfTheSection) {
    {
        CleanupFixture fixture(ScreenPreset::cleanupLoading);
        fixture.host.grabAll(QStringLiteral("preset-cleanup-loading"));
        ASSERT_NE(fixture.screen->skeleton(), nullptr);
        EXPECT_EQ(element(fixture.screen->skeleton())->text(QAccessible::Name),
                  QStringLiteral("Loading results"));
        // While results load there is nothing to search or select, so both accessors return null;
        // callers have to check them before use.
        EXPECT_EQ(fixture.screen->searchField(), nullptr);
        EXPECT_EQ(fixture.screen->recommendedButton(), nullptr);
    }
    {
        CleanupFixture fixture(ScreenPreset::cleanupNoscan);
        fixture.host.grabAll(QStringLiteral("preset-cleanup-noscan"));
        ASSERT_NE(fixture.screen->stateView(), nullptr);
        EXPECT_EQ(fixture.screen->stateView()->titleView()->text(),
                  QStringLiteral("Scan to find caches and logs"));
        EXPECT_EQ(fixture.screen->toolbar()->subtitleView(), nullptr) << "an empty subtitle shows no line";
        // The button of the state view does the work, not just the look: the store's scan must be
        // running after the click.
        click(fixture.screen->stateView()->button());
        EXPECT_EQ(fixture.store.state().scan, mvcore::preset::ScanStatus::running);
    }
    {
        CleanupFixture fixture(ScreenPreset::cleanupAllexcluded);
        ASSERT_NE(fixture.screen->stateView(), nullptr);
        EXPECT_EQ(fixture.screen->stateView()->titleView()->text(),
                  QStringLiteral("All items in this section are excluded"));
        click(fixture.screen->stateView()->button());
        EXPECT_EQ(fixture.store.state().route, mvcore::Route::settings);
    }
}

TEST(PresetCleanupInspector, ShowsAnItemAndRevealsOrExcludesItsOnePath) {
    CleanupFixture fixture(ScreenPreset::cleanup);
    CleanupScreen& screen = *fixture.screen;
    // The "logs" group is shut at first and a shut group has no item rows, so it is opened before
    // the crash reports row is asked for.
    click(fixture.list()->groupRow(QStringLiteral("logs")), QPoint(400, 10));
    click(fixture.list()->itemRow(crashReports), QPoint(300, 10));
    ASSERT_NE(screen.inspector(), nullptr);
    ASSERT_EQ(screen.inspector()->model().path, crashReports);
    fixture.host.grabAll(QStringLiteral("preset-cleanup-inspector"));

    const auto* grid = screen.inspector()->findChild<DetailsGrid*>();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->valueViews().size(), 5U);
    EXPECT_TRUE(grid->valueViews()[0]->text().endsWith(QStringLiteral(" (estimate)")));
    for (std::size_t index = 0; index < 5; ++index) {
        // Of the five values only the last, index 4, is set in the monospaced family.
        const bool mono =
            grid->valueViews()[index]->font().family() == QLatin1String(mvdesign::MVFont::monospacedFamily);
        EXPECT_EQ(mono, index == 4) << index;
    }
    EXPECT_TRUE(accessibleTexts(screen.inspector()).contains(QStringLiteral("IF YOU REMOVE IT")));
    EXPECT_EQ(screen.inspector()->warning(), nullptr);

    click(screen.inspector()->revealButton());
    auto* actions = dynamic_cast<mvcore::MockFileActions*>(fixture.store.services.fileActions.get());
    ASSERT_NE(actions, nullptr);
    ASSERT_EQ(actions->calls().size(), 1U);
    // std::get throws if the recorded call is of another kind, so the line checks both that it was
    // a reveal and that it carried this one path.
    EXPECT_EQ(std::get<mvcore::FileActionReveal>(actions->calls()[0]).paths, QStringList{crashReports});

    EXPECT_EQ(screen.inspector()->excludeButton()->toolTip(),
              QStringLiteral("Never scan or suggest this again"));
    const std::size_t exclusions = fixture.store.state().excluded.size();
    click(screen.inspector()->excludeButton());
    ASSERT_EQ(fixture.store.state().excluded.size(), exclusions + 1);
    // The preset starts with two exclusions, so the click makes three, and the new one is the last
    // in the list.
    EXPECT_EQ(exclusions + 1, 3U);
    EXPECT_EQ(fixture.store.state().excluded.back(),
              (mvcore::Exclusion{crashReports, QStringLiteral("Added from Cleanup")}));
    // With its item excluded the inspector goes away and the row leaves the list, although the
    // group was open.
    EXPECT_EQ(screen.inspector(), nullptr);
    EXPECT_EQ(fixture.list()->itemRow(crashReports), nullptr);
    ASSERT_TRUE(fixture.store.state().toast.has_value());
    EXPECT_EQ(fixture.store.state().toast->title(), QStringLiteral("\u201CCrash reports\u201D is excluded"));
}

TEST(PresetCleanupInspector, TheSecondButtonWrapsEightBelowWhenBothDoNotFit) {
    for (const bool compact : {false, true}) {
        CleanupFixture fixture(ScreenPreset::cleanup, compact);
        const preset::CleanupInspector& inspector = *fixture.screen->inspector();
        const QWidget* reveal = inspector.revealButton();
        const QWidget* exclude = inspector.excludeButton();
        const int room = reveal->parentWidget()->width();
        // The case is worked out from the buttons' own size hints, since text widths vary with the
        // font. With hints of 110 and 100 the pair needs 218: a room of 220 keeps one line, a room
        // of 210 wraps.
        const bool fit = reveal->sizeHint().width() + 8 + exclude->sizeHint().width() <= room;
        if (fit) {
            EXPECT_EQ(exclude->y(), reveal->y());
        } else {
            EXPECT_EQ(exclude->y(), reveal->y() + reveal->height() + 8);
            EXPECT_EQ(exclude->x(), reveal->x());
        }
    }
}

TEST(PresetCleanupScreen, TheBarReviewsTheWholeSelectionAndDeselectsTheSection) {
    CleanupFixture fixture(ScreenPreset::cleanup);
    SelectionBottomBar* bar = fixture.screen->bottomBar();
    ASSERT_FALSE(fixture.store.state().selection.elements().empty());
    // A fatal failure inside a helper only leaves the helper. The wrapper stops this test too, so
    // it doesn't go on from a half-finished review.
    ASSERT_NO_FATAL_FAILURE(expectReviewOfWholeSelection(fixture.store, bar));
    // Copied before the click, because the render that follows deselecting may change the shown
    // model. The bar is also fetched anew on the next line.
    const std::vector<QString> clear = fixture.screen->shown().model.clearPaths;
    click(fixture.screen->bottomBar()->deselectButton());
    for (const QString& path : clear) EXPECT_FALSE(fixture.store.state().selection.contains(path));
}

TEST(PresetCleanupScreen, TabReachesEveryControlAndEachShowsItsRing) {
    CleanupFixture fixture(ScreenPreset::cleanup);
    QWidget* start = fixture.screen->searchField()->lineEdit();
    start->setFocus(Qt::TabFocusReason);
    PresetHost::settle();
    QList<QWidget*> stops;
    // Tab goes round in a circle, so the loop normally ends at the first stop seen twice. The
    // bound of 40 keeps a focus chain that never closes from hanging the test.
    for (int step = 0; step < 40; ++step) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        if (stops.contains(focused)) break;
        stops.append(focused);
        // The list holds the focus itself but draws no ring of its own, so the check goes to the
        // row its cursor is on; that is Spotify, as no key has moved it.
        if (qobject_cast<KeyboardListScroll*>(focused) != nullptr) {
            // The list shows its cursor as the ring of the cursor row.
            EXPECT_TRUE(fixture.list()->itemRow(spotify)->ringShown());
        } else {
            EXPECT_TRUE(mvdesign::mvHasKeyboardFocus(focused)) << focused->metaObject()->className();
        }
        // Tab is sent to the widget that has the focus, so this follows the path a user takes and
        // not a precomputed list of stops.
        sendKey(focused, Qt::Key_Tab);
        PresetHost::settle();
    }
    QStringList kinds;
    for (QWidget* stop : stops) kinds.append(QString::fromLatin1(stop->metaObject()->className()));
    // Class names are compared with their namespace, as Qt's meta object reports them. One stop of
    // each kind is enough here; their order is not checked.
    const auto has = [&](const char* name) { return kinds.contains(QString::fromLatin1(name)); };
    EXPECT_TRUE(has("QLineEdit")) << kinds.join(u' ').toStdString();
    EXPECT_TRUE(has("mvfeatures::KeyboardListScroll")) << kinds.join(u' ').toStdString();
    EXPECT_TRUE(has("mvdesign::MVButton")) << kinds.join(u' ').toStdString();
    EXPECT_TRUE(has("mvfeatures::ResultSortHeader")) << kinds.join(u' ').toStdString();
}

}  // namespace
}  // namespace mvfeatures
