// The preset developer files section over a real preset store: its
// columns, the list's keyboard and mouse paths, the rows' speech, the
// states, the inspector and its actions, and the section's own bottom bar,
// drawn in the three appearances at the regular and the compact width.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <algorithm>

#include "MVCore/foundation/FileActions.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/ResultSortHeader.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/kit/SectionStates.h"
#include "MVFeatures/preset/DevScreen.h"
#include "kit/kit_test_support.h"
#include "preset_screens_support.h"
#include "support/focus_rings.h"

namespace mvfeatures {
namespace {

using namespace mvfeatures::testing;
using mvcore::preset::ScreenPreset;
using preset::DevColumns;
using preset::DevContent;
using preset::DevScreen;

// These paths serve as row ids, cursor ids and selection keys alike, so one constant addresses the
// same item in the list, the inspector and the store. The dev preset opens with portfolio
// inspected, pocketbookWeb carries a hint, dashboard has none, and aurora is the first item under
// the derived group.
const QString portfolio = QStringLiteral("~/Projects/portfolio-2023/node_modules");
const QString pocketbookWeb = QStringLiteral("~/Projects/pocketbook-web/node_modules");
const QString dashboard = QStringLiteral("~/Projects/analytics/dashboard/node_modules");
const QString aurora = QStringLiteral("~/Library/Developer/Xcode/DerivedData/Aurora-fkqzhxbwlmcdnq");

// A developer files screen over a store showing `preset`, in a regular or
// compact window, its list keys timed by a manual clock.
struct DevFixture : PresetScreenFixture<DevScreen> {
    using PresetScreenFixture::PresetScreenFixture;
    // Reads the content from the screen on each call and dereferences it without a check, so the
    // screen must already hold one. The list is null in the states that replace it, such as
    // devAllexcluded, and keys() and rowsOf() cannot be used there.
    DevContent& content() const { return *screen->content(); }
    preset::DevList* list() const { return content().list(); }
    // The list's scroll area takes the focus and the keys for all rows. The rows themselves are
    // not key targets, which is why cursor moves are checked through ui().cursor and ringShown().
    QWidget* keys() const { return list()->scroll(); }
    // Settles after the key so that the next expectation sees the changed state and the rows drawn
    // from it. Row pointers fetched before a key may be outdated afterwards, so the tests look
    // rows up again by id.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        sendKey(keys(), key, modifiers, text);
        PresetHost::settle();
    }
    // Gives the paths in the order of the group's model, which lets the sorting test read the
    // first and last row with front() and back(). The group row is dereferenced unchecked, so the
    // id must name a group the list shows.
    std::vector<QString> rowsOf(const QString& id) const {
        std::vector<QString> paths;
        for (const auto& row : list()->groupRow(id)->group().rows) paths.push_back(row.path);
        return paths;
    }
    // Asks the store and not the row's checkbox, so a test can tell that an action reached the
    // shared selection and did not just redraw a box.
    bool selected(const QString& path) const { return store.state().selection.contains(path); }
};

// Widgets with different parents can only be compared in one coordinate system, here the window's.
// QWidget::mapTo needs the window to be an ancestor of the widget.
int windowX(const QWidget* widget, const QWidget* window) {
    return widget->mapTo(window, QPoint(0, 0)).x();
}

// The size check comes first and leaves the helper on a mismatch, so the loop cannot index past
// the end of widths. The tolerance of 0.01 covers expected values written with three decimals,
// such as 471.857.
void expectWidths(const std::vector<qreal>& widths, const std::vector<qreal>& expected) {
    ASSERT_EQ(widths.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index)
        EXPECT_NEAR(widths[index], expected[index], 0.01) << "column " << index;
}

// The first argument chooses the compact widths, the second is the list's width. The result runs
// from the leading 14-point column through name, project and modified to size.
TEST(PresetDevList, ColumnsShareWhatTheFixedColumnsAndGapsLeave) {
    // The fixed columns take 14 + 88 + 64 = 166 points and another 76 stay outside the columns,
    // which leaves 800 - 166 - 76 = 558. Name and project share that 3 to 2: 334.8 and 223.2.
    expectWidths(DevColumns::widths(true, 800), {14, 334.8, 223.2, 88, 64});
    // Here the fixed columns take 14 + 100 + 76 = 190, so 1000 - 190 - 76 = 734 points are shared.
    // The name gets nine fourteenths, 471.857, and the project five fourteenths, 262.143, a
    // different ratio than in the compact layout.
    expectWidths(DevColumns::widths(false, 1000), {14, 471.857, 262.143, 100, 76});
    // Too narrow: the name and project columns get nothing, never less.
    expectWidths(DevColumns::widths(false, 150), {14, 0, 0, 100, 76});
}

// Builds a new fixture for each width, so nothing done at the regular width carries over to the
// compact one. The checks follow the section from the toolbar down to the list and then across to
// the inspector.
TEST(PresetDevScreen, DrawsTheSectionWithItsStripListAndInspector) {
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "regular");
        DevFixture fixture(ScreenPreset::dev, compact);
        DevContent& content = fixture.content();
        QWidget* window = fixture.host.window.get();
        fixture.host.grabAll(compact ? QStringLiteral("preset-dev-compact") : QStringLiteral("preset-dev"));

        EXPECT_EQ(content.toolbar()->titleView()->text(), QStringLiteral("Developer Files"));
        // The subtitle view can be absent, so its presence is asserted before its text is read.
        // The same pattern guards the other optional views below.
        ASSERT_NE(content.toolbar()->subtitleView(), nullptr);
        EXPECT_EQ(content.toolbar()->subtitleView()->text(), QStringLiteral("41.4 GB in 15 items"));
        ASSERT_NE(content.recommendedButton(), nullptr);
        EXPECT_EQ(content.recommendedButton()->text(), QStringLiteral("Select Recommended"));

        ASSERT_NE(content.infoText(), nullptr);
        // The paragraph is the whole text and the lead is its first sentence, which the strip also
        // hands out separately. A change to that sentence has to be made in both expectations.
        EXPECT_EQ(
            content.infoText()->paragraph(),
            QStringLiteral("Your source code is never listed or selected. Removing these files may mean "
                           "downloading dependencies again or rebuilding projects."));
        EXPECT_EQ(content.infoText()->lead(),
                  QStringLiteral("Your source code is never listed or selected."));

        QStringList ids;
        QStringList titles;
        for (ResultSortHeader* header : fixture.list()->columnHeaders()) {
            ids.append(header->objectName());
            titles.append(header->accessibleName());
        }
        // The order matters beyond this check: other tests take the modified header as
        // columnHeaders()[2] and expect the Tab key to visit the headers in this sequence.
        EXPECT_EQ(ids, (QStringList{"sort.developer.name", "sort.developer.app", "sort.developer.modified",
                                    "sort.developer.size"}));

        // The header's titles stand on the columns of the list's width, and
        // the rows' size cells end where the size title does.
        const std::vector<qreal> widths =
            DevColumns::widths(compact, fixture.list()->scroll()->viewport()->width());
        const std::vector<ResultSortHeader*> headers = fixture.list()->columnHeaders();
        // The first entry of widths is the 14-point column, which has no sort header, so header 0
        // stands on widths[1] and header 3 on widths[4]. A point of tolerance is allowed because
        // widgets have whole widths while the computed ones are fractions.
        for (std::size_t index = 0; index < headers.size(); ++index)
            EXPECT_NEAR(headers[index]->width(), widths[index + 1], 1.0) << index;
        preset::DevItemRow* item = fixture.list()->itemRow(portfolio);
        ASSERT_NE(item, nullptr);
        // Compares right edges, x plus width, in window coordinates. The header and the row's grid
        // sit under different parents, so their own x values would not be comparable.
        EXPECT_NEAR(windowX(headers.back(), window) + headers.back()->width(),
                    windowX(item->grid(), window) + item->grid()->width(), 1.0);

        // The 16-point chevron before the group's box puts both boxes 20
        // points in.
        preset::DevGroupRow* node = fixture.list()->groupRow(QStringLiteral("node"));
        ASSERT_NE(node, nullptr);
        EXPECT_GE(node->height(), 52);
        EXPECT_GE(item->height(), 46);
        EXPECT_EQ(node->fill().token, mvdesign::MVColorToken::surface2);
        // Taking the list's own left edge away makes the 20 points below a distance inside the
        // list, whatever stands to its left in the window.
        const int listX = windowX(fixture.list(), window);
        EXPECT_EQ(windowX(node->checkbox(), window) - listX, 20);
        EXPECT_EQ(windowX(item->checkbox(), window), windowX(node->checkbox(), window));
        EXPECT_EQ(node->chevron()->width(), 16);

        // The inspected item carries the cursor until the keyboard moves it.
        EXPECT_TRUE(item->isCurrent());
        // isCursor() returns an optional, so the expected value is an engaged true. An empty
        // optional would fail here just as false would.
        EXPECT_EQ(item->isCursor(), std::optional<bool>(true));
        EXPECT_EQ(fixture.list()->scroll()->cursorID(), portfolio);

        preset::DevInspector* inspector = content.inspector();
        ASSERT_NE(inspector, nullptr);
        EXPECT_EQ(inspector->width(), compact ? 248 : 300);
        const auto* title = inspector->findChild<DetailsTitle*>();
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->titleView()->text(), QStringLiteral("portfolio-2023"));
        EXPECT_EQ(title->subtitleView()->text(), QStringLiteral("node_modules folders"));
        const auto* grid = inspector->findChild<DetailsGrid*>();
        ASSERT_NE(grid, nullptr);
        QStringList labels;
        for (const mvdesign::MVText* label : grid->labelViews()) labels.append(label->text());
        EXPECT_EQ(labels, (QStringList{"Size", "Modified", "Project", "Location"}));
        ASSERT_EQ(grid->valueViews().size(), 4U);
        EXPECT_EQ(grid->valueViews()[0]->text(), QStringLiteral("684 MB (estimate)"));
        EXPECT_EQ(grid->valueViews()[2]->text(), QStringLiteral("~/Projects/portfolio-2023"));
        EXPECT_EQ(grid->valueViews()[3]->text(), portfolio);
        // Size and Modified are plain values, while Project and Location, at index 2 and 3, are
        // paths and use the monospaced family. Reordering the grid's labels means moving this
        // boundary as well.
        for (std::size_t index = 0; index < 4; ++index) {
            const bool mono = grid->valueViews()[index]->font().family() ==
                              QLatin1String(mvdesign::MVFont::monospacedFamily);
            EXPECT_EQ(mono, index >= 2) << index;
        }
        EXPECT_TRUE(accessibleTexts(inspector).contains(QStringLiteral("AFTER REMOVAL")));
        // The inspected portfolio item has no hint, and then the box is not created at all. Code
        // that reads hintBox() or hintText() has to allow for null.
        EXPECT_EQ(inspector->hintBox(), nullptr);

        // Side by side when both fit, else the second 8 below the first.
        const QWidget* reveal = inspector->revealButton();
        const QWidget* exclude = inspector->excludeButton();
        // Button widths depend on the font and the title, so the expected arrangement is worked
        // out from the size hints and not fixed per width. Hints of 120 and 130 points, for
        // example, need 120 + 8 + 130 = 258 points of the parent's width to stand side by side.
        const bool fit =
            reveal->sizeHint().width() + 8 + exclude->sizeHint().width() <= reveal->parentWidget()->width();
        // Without this check a compact pane whose buttons happened to fit would pass through the
        // first branch below, and the stacked arrangement might go untested.
        if (compact) {
            EXPECT_FALSE(fit) << "the 248-point pane stacks them";
        }
        if (fit) {
            EXPECT_EQ(exclude->y(), reveal->y());
            EXPECT_EQ(exclude->x(), reveal->x() + reveal->width() + 8);
        } else {
            EXPECT_EQ(exclude->y(), reveal->y() + reveal->height() + 8);
            EXPECT_EQ(exclude->x(), reveal->x());
        }
        // Holds in both arrangements: when space is short the second button moves down, and the
        // first one keeps the width its title asks for.
        EXPECT_EQ(reveal->width(), reveal->sizeHint().width()) << "never squeezed";
    }
}

TEST(PresetDevInspector, AnItemWithAHintSaysWhyItIsNotSelected) {
    DevFixture fixture(ScreenPreset::dev);
    // The point lies well to the right of the checkbox at the row's leading edge, so the click
    // inspects the item and does not toggle it.
    click(fixture.list()->itemRow(pocketbookWeb), QPoint(300, 10));
    preset::DevInspector* inspector = fixture.content().inspector();
    ASSERT_NE(inspector, nullptr);
    // Stops the test if the click did not change the inspected item. The checks that follow would
    // otherwise read the inspector of the item shown at the start.
    ASSERT_EQ(inspector->model().path, pocketbookWeb);
    fixture.host.grabAll(QStringLiteral("preset-dev-hint"));
    ASSERT_NE(inspector->hintBox(), nullptr);
    EXPECT_EQ(inspector->hintText()->text(),
              QStringLiteral("Project changed 3 days ago. Not selected by default."));
    // The box speaks the same sentence that it shows, under its own accessible name, so a screen
    // reader gets the hint from one element.
    EXPECT_EQ(element(inspector->hintBox())->text(QAccessible::Name),
              QStringLiteral("Project changed 3 days ago. Not selected by default."));
    // Between the note and the buttons.
    EXPECT_LT(inspector->hintBox()->mapTo(inspector, QPoint()).y(),
              inspector->revealButton()->mapTo(inspector, QPoint()).y());

    preset::DevItemRow* row = fixture.list()->itemRow(pocketbookWeb);
    ASSERT_NE(row->hintView(), nullptr);
    EXPECT_EQ(row->hintView()->color(), mvdesign::MVColorToken::warn);
    // The hint view exists just for a row whose item has a hint. The dashboard row shows the other
    // case, where it is null and not an empty label.
    EXPECT_EQ(fixture.list()->itemRow(dashboard)->hintView(), nullptr);
}

TEST(PresetDevScreen, ButtonTitlesAndSpokenTextsAreLookedUpAsKeys) {
    // Installed before the fixture is built, because the section looks its texts up while it is
    // being made. Being declared first, it is also destroyed last and outlives the screen.
    MarkedTranslations translations;
    // Gives the text expected for a source string that went through the translation lookup. A
    // button title or spoken text set directly from the English literal would not match it.
    const auto key = &MarkedTranslations::marked;
    DevFixture fixture(ScreenPreset::dev);
    DevContent& content = fixture.content();
    EXPECT_EQ(content.recommendedButton()->text(), key("Select Recommended"));
    // The toolbar title is expected as plain text here, unlike the strings around it that go
    // through key().
    EXPECT_EQ(content.toolbar()->titleView()->text(), QStringLiteral("Developer Files"));
    EXPECT_EQ(content.infoText()->lead(), key("Your source code is never listed or selected."));
    EXPECT_EQ(element(fixture.list())->text(QAccessible::Name), key("Developer files"));
    QWidget* node = fixture.list()->groupRow(QStringLiteral("node"));
    EXPECT_EQ(element(node)->text(QAccessible::Value), key("Expanded"));
    EXPECT_TRUE(actionsOf(node).contains(key("Collapse")));
    QWidget* item = fixture.list()->itemRow(portfolio);
    EXPECT_EQ(element(item)->text(QAccessible::Value), key("Not selected"));
    EXPECT_EQ(actionsOf(item), QStringList{key("Select")});
    click(fixture.list()->itemRow(portfolio)->checkbox());
    // Toggling the box changes the store and the list may replace its rows, so the row is fetched
    // again before its value and actions are read.
    item = fixture.list()->itemRow(portfolio);
    EXPECT_EQ(element(item)->text(QAccessible::Value), key("Selected"));
    EXPECT_EQ(actionsOf(item), QStringList{key("Deselect")});

    click(fixture.list()->itemRow(pocketbookWeb), QPoint(300, 10));
    preset::DevInspector* inspector = content.inspector();
    ASSERT_NE(inspector, nullptr);
    // The sentence with its placeholder is the looked-up key, and the reason is put in afterwards
    // as the model supplies it. Marking the finished sentence would give a different text.
    EXPECT_EQ(inspector->hintText()->text(),
              key("%1. Not selected by default.").arg(QStringLiteral("Project changed 3 days ago")));
    EXPECT_EQ(inspector->revealButton()->text(), key("Show in Finder"));
    EXPECT_EQ(inspector->excludeButton()->text(), key("Exclude from Scans"));
}

TEST(PresetDevInspector, RevealsOrExcludesItsOnePath) {
    DevFixture fixture(ScreenPreset::dev);
    preset::DevInspector* inspector = fixture.content().inspector();
    ASSERT_NE(inspector, nullptr);
    click(inspector->revealButton());
    // The call record is found on the mock alone. If the fixture's services hold another
    // implementation, the cast gives null and the assertion below ends the test.
    auto* actions = dynamic_cast<mvcore::MockFileActions*>(fixture.store.services.fileActions.get());
    ASSERT_NE(actions, nullptr);
    ASSERT_EQ(actions->calls().size(), 1U);
    // std::get throws when the recorded call is of another kind, so this line checks the kind of
    // action as well as its paths. The count asserted above makes index 0 valid.
    EXPECT_EQ(std::get<mvcore::FileActionReveal>(actions->calls()[0]).paths, QStringList{portfolio});

    EXPECT_EQ(inspector->excludeButton()->toolTip(), QStringLiteral("Never scan or suggest this again"));
    // The store may start with exclusions of its own, so the test compares against the count
    // before the click and looks for the new entry at the back.
    const std::size_t exclusions = fixture.store.state().excluded.size();
    click(inspector->excludeButton());
    ASSERT_EQ(fixture.store.state().excluded.size(), exclusions + 1);
    EXPECT_EQ(fixture.store.state().excluded.back(),
              (mvcore::Exclusion{portfolio, QStringLiteral("Added from Developer Files")}));
    // Excluding the inspected item closes the inspector and does not move on to a neighbour. The
    // pointer taken at the start is not used after the click; the content is asked again.
    EXPECT_EQ(fixture.content().inspector(), nullptr);
    EXPECT_EQ(fixture.list()->itemRow(portfolio), nullptr);
}

TEST(PresetDevList, RowsSpeakAndOfferTheirActionsByName) {
    DevFixture fixture(ScreenPreset::dev);
    preset::DevGroupRow* node = fixture.list()->groupRow(QStringLiteral("node"));
    // The size and effect come from the model, so this pins the order and punctuation of the
    // spoken name without repeating those two values.
    EXPECT_EQ(element(node)->text(QAccessible::Name), QStringLiteral("node_modules folders, 3 items, ") +
                                                          node->group().size + QStringLiteral(". ") +
                                                          node->group().effect);
    EXPECT_EQ(element(node)->text(QAccessible::Value), QStringLiteral("Expanded"));
    // Opening or closing comes first and the selection action last. The checks with front() and
    // back() further down depend on that order.
    EXPECT_EQ(actionsOf(node), (QStringList{QStringLiteral("Collapse"), QStringLiteral("Select All")}))
        << "a group with an item off is not all selected";
    // The accessibility action is called directly, without the click or key helpers, so the test
    // has to settle the host itself before it reads the result.
    element(node)->actionInterface()->doAction(QStringLiteral("Select All"));
    PresetHost::settle();
    for (const QString& path : fixture.rowsOf(QStringLiteral("node"))) EXPECT_TRUE(fixture.selected(path));
    node = fixture.list()->groupRow(QStringLiteral("node"));
    EXPECT_EQ(actionsOf(node).back(), QStringLiteral("Deselect All"));

    preset::DevGroupRow* sim = fixture.list()->groupRow(QStringLiteral("sim"));
    EXPECT_EQ(element(sim)->text(QAccessible::Value), QStringLiteral("Collapsed"));
    EXPECT_EQ(actionsOf(sim).front(), QStringLiteral("Expand"));
    element(sim)->actionInterface()->doAction(QStringLiteral("Expand"));
    PresetHost::settle();
    EXPECT_TRUE(fixture.list()->groupRow(QStringLiteral("sim"))->group().isOpen);
    // No key or click has touched the list yet, so the cursor is still unset. The list meanwhile
    // draws it on the inspected item, which is a fallback and not a stored value.
    EXPECT_EQ(fixture.content().ui().cursor, std::nullopt) << "the action does not move the cursor";

    // Deselects the item through the store first, so that the expected "Not selected" and "Select"
    // do not depend on what the preset had selected.
    fixture.store.store().setPaths({dashboard}, false);
    PresetHost::settle();
    preset::DevItemRow* item = fixture.list()->itemRow(dashboard);
    ASSERT_NE(item, nullptr);
    // The name is read as title, project folder, date and size. The path spoken is the project's
    // folder, without the node_modules part that the row's id ends with.
    EXPECT_EQ(
        element(item)->text(QAccessible::Name),
        QStringLiteral("analytics-dashboard, ~/Projects/analytics/dashboard, modified 4 Jul 2026, 912 MB"));
    EXPECT_EQ(element(item)->text(QAccessible::Value), QStringLiteral("Not selected"));
    EXPECT_EQ(actionsOf(item), QStringList{QStringLiteral("Select")});
    element(item)->actionInterface()->doAction(QStringLiteral("Select"));
    PresetHost::settle();
    EXPECT_TRUE(fixture.selected(dashboard));
    item = fixture.list()->itemRow(dashboard);
    EXPECT_EQ(element(item)->text(QAccessible::Value), QStringLiteral("Selected"));
    EXPECT_EQ(actionsOf(item), QStringList{QStringLiteral("Deselect")});

    preset::DevItemRow* hinted = fixture.list()->itemRow(pocketbookWeb);
    // For an item with a hint the reason becomes one more part of the name. The commas on both
    // sides show that it stands between other parts and is neither first nor last.
    EXPECT_TRUE(
        element(hinted)->text(QAccessible::Name).contains(QStringLiteral(", Project changed 3 days ago, ")));
}

TEST(PresetDevList, AGroupRowWithAnUnknownIconDrawsDraft) {
    mvcore::preset::DevGroupModel group{
        .id = QStringLiteral("odd"), .name = QStringLiteral("Odd"), .icon = QStringLiteral("no-such-icon")};
    // Builds the row alone, with no store or list behind it. The model's unnamed fields keep their
    // defaults, and the callbacks are empty because the test reads just the icon chosen at
    // construction.
    preset::DevGroupRow row(
        group, DevColumns::tracks(false), false, [] {}, [] {}, [] {});
    EXPECT_EQ(row.iconView()->icon(), mvdesign::MVIcon::draft);
}

TEST(PresetDevScreen, GroupsOpenByReturnOrClickAndTheirBoxesBySpace) {
    DevFixture fixture(ScreenPreset::dev);
    DevContent& content = fixture.content();
    // The ring checked below depends on the list having the keyboard focus, so the focus is set
    // with a keyboard reason before the first key.
    fixture.keys()->setFocus(Qt::TabFocusReason);

    // Up from the inspected item onto the group above it: the cursor moves,
    // the inspector stays.
    fixture.key(Qt::Key_Home);
    // A group's cursor id is its id with the prefix "g:", while an item's is its bare path. The
    // prefix keeps the two kinds apart in the single cursor value.
    EXPECT_EQ(content.ui().cursor, QStringLiteral("g:derived"));
    EXPECT_EQ(content.ui().current, portfolio) << "a group under the cursor leaves the inspector";
    EXPECT_TRUE(fixture.list()->groupRow(QStringLiteral("derived"))->ringShown());
    fixture.key(Qt::Key_Down);
    EXPECT_EQ(content.ui().cursor, aurora);
    EXPECT_EQ(content.ui().current, aurora) << "an item under the cursor is inspected";
    ASSERT_NE(content.inspector(), nullptr);
    EXPECT_EQ(content.inspector()->model().path, aurora);
    // Goes back onto the group but leaves aurora inspected, which the later check after the click
    // on the build group relies on.
    fixture.key(Qt::Key_Up);

    fixture.key(Qt::Key_Return);
    EXPECT_FALSE(fixture.list()->groupRow(QStringLiteral("derived"))->group().isOpen);
    EXPECT_EQ(content.ui().cursor, QStringLiteral("g:derived")) << "Return leaves the cursor";
    // Closing a group removes its item rows from the list, so a lookup gives null. The item stays
    // inspected even though its row is gone.
    EXPECT_EQ(fixture.list()->itemRow(aurora), nullptr);

    // Space applies the group's box: all in when some are out, else all out.
    const bool selects = fixture.list()->groupRow(QStringLiteral("derived"))->group().toggleSelects;
    fixture.key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    for (const QString& path : fixture.rowsOf(QStringLiteral("derived")))
        EXPECT_EQ(fixture.selected(path), selects);
    fixture.key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    for (const QString& path : fixture.rowsOf(QStringLiteral("derived")))
        EXPECT_EQ(fixture.selected(path), !selects);

    // The build group starts closed, so one click opens it. The point lies to the right of the
    // box, which would toggle the selection instead.
    click(fixture.list()->groupRow(QStringLiteral("build")), QPoint(400, 10));
    EXPECT_EQ(content.ui().cursor, QStringLiteral("g:build"));
    EXPECT_TRUE(fixture.list()->groupRow(QStringLiteral("build"))->group().isOpen);
    EXPECT_EQ(content.ui().current, aurora) << "a click on a group leaves the inspector";

    // Space on an item toggles it; a click on one inspects it.
    click(fixture.list()->itemRow(dashboard), QPoint(300, 10));
    EXPECT_EQ(content.ui().current, dashboard);
    EXPECT_EQ(content.ui().cursor, dashboard);
    // Comparing with the state before the key keeps the check valid whether or not the preset
    // selects this item.
    const bool before = fixture.selected(dashboard);
    fixture.key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_NE(fixture.selected(dashboard), before);
}

TEST(PresetDevScreen, AKeyThatNamesNoRowTogglesNothingYetReturnInspectsIt) {
    DevFixture fixture(ScreenPreset::dev);
    DevContent& content = fixture.content();
    const QString nowhere = QStringLiteral("~/Projects/nowhere/node_modules");
    // The cursor accepts a path that no row has. This can also come about when the item under the
    // cursor leaves the list, so the keys have to cope with it.
    fixture.list()->openCursor(nowhere);
    PresetHost::settle();
    ASSERT_EQ(content.ui().cursor, nowhere);
    EXPECT_EQ(content.inspector(), nullptr) << "no inspector for a path nothing lists";
    fixture.keys()->setFocus(Qt::TabFocusReason);
    // Copies the whole selection and not just this path, so that a Space that toggled some other
    // row by mistake would be noticed too.
    const std::vector<QString> before = fixture.store.state().selection.elements();
    fixture.key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_EQ(fixture.store.state().selection.elements(), before);
    fixture.key(Qt::Key_Return);
    // Return passes the cursor's id on without looking for a row, so current may name an item that
    // does not exist. Readers of it have to handle a failed lookup.
    EXPECT_EQ(content.ui().current, nowhere);
    EXPECT_EQ(content.ui().cursor, nowhere);
}

TEST(PresetDevScreen, CommandAHandsOnlyTheItemsOfOpenGroups) {
    DevFixture fixture(ScreenPreset::dev);
    // Clears the section first, so that whatever is selected afterwards was put there by the
    // shortcut and not by the preset.
    fixture.store.store().setPaths(fixture.content().shown().model.clearPaths, false);
    PresetHost::settle();
    fixture.keys()->setFocus(Qt::TabFocusReason);
    // On macOS Qt reports the Command key as ControlModifier, so this is Command-A.
    fixture.key(Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    std::vector<QString> open;
    // These are the groups the preset shows open; sim and build start closed. If the preset opens
    // other groups, this list has to change with it.
    for (const QString& id : {QStringLiteral("derived"), QStringLiteral("pkg"), QStringLiteral("node")}) {
        for (const QString& path : fixture.rowsOf(id)) open.push_back(path);
    }
    std::vector<QString> selected;
    for (const QString& path : fixture.store.state().selection.elements()) {
        // The store's selection is shared by all sections, so paths that do not belong to this one
        // are left out before the comparison.
        if (std::find(fixture.content().shown().model.clearPaths.begin(),
                      fixture.content().shown().model.clearPaths.end(),
                      path) != fixture.content().shown().model.clearPaths.end())
            selected.push_back(path);
    }
    // The list gives its paths group by group and the selection in its own order. Sorting both
    // turns the comparison into one of contents.
    std::sort(open.begin(), open.end());
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, open);
    for (const QString& path : fixture.rowsOf(QStringLiteral("sim"))) EXPECT_FALSE(fixture.selected(path));
}

TEST(PresetDevScreen, AModifiedClickPutsTheNewestFirstAndASecondTheOldest) {
    DevFixture fixture(ScreenPreset::dev);
    ResultSortHeader* modified = fixture.list()->columnHeaders()[2];
    ASSERT_EQ(modified->objectName(), QStringLiteral("sort.developer.modified"));
    click(modified);
    const QString npm = QStringLiteral("~/.npm/_cacache");
    const QString cocoapods = QStringLiteral("~/Library/Caches/CocoaPods");
    // Sorting orders the rows inside a group, so the first and last row of the pkg group show the
    // direction: newest first after one click.
    EXPECT_EQ(fixture.rowsOf(QStringLiteral("pkg")).front(), npm);
    EXPECT_EQ(fixture.rowsOf(QStringLiteral("pkg")).back(), cocoapods);
    // The header is looked up again and not reused from the first click, since sorting may have
    // replaced it.
    click(fixture.list()->columnHeaders()[2]);
    EXPECT_EQ(fixture.rowsOf(QStringLiteral("pkg")).front(), cocoapods);
    EXPECT_EQ(fixture.rowsOf(QStringLiteral("pkg")).back(), npm);
    EXPECT_EQ(fixture.content().ui().current, portfolio) << "sorting keeps the inspected item";
}

TEST(PresetDevScreen, TheBarCountsEverySectionAndReviewsTheWholeSelection) {
    // The label is checked as a plain function of the count, apart from any screen. The larger
    // number shows the thousands separator, 1234 becoming 1,234, and the title ends in the single
    // ellipsis character.
    EXPECT_EQ(preset::DevBottomBar::reviewLabel(1), QStringLiteral("Review 1 Items\u2026"));
    EXPECT_EQ(preset::DevBottomBar::reviewLabel(1234), QStringLiteral("Review 1,234 Items\u2026"));

    DevFixture fixture(ScreenPreset::dev);
    SelectionBottomBar* bar = fixture.content().bottomBar();
    ASSERT_NE(bar, nullptr);
    // Clears the selection of all sections, because the review button counts every one of them.
    // Clearing just this section could leave it enabled.
    const std::vector<QString> everything = fixture.store.state().selection.elements();
    fixture.store.store().setPaths(everything, false);
    PresetHost::settle();
    EXPECT_EQ(bar->selectedHereView()->text(), QStringLiteral("Nothing selected here"));
    EXPECT_FALSE(bar->deselectButton()->isEnabled());
    EXPECT_FALSE(bar->reviewButton()->isEnabled()) << "nothing selected anywhere";

    // From here the same bar is read after each change until the review, so the test relies on the
    // bar being updated in place and not replaced.
    fixture.store.store().toggle(dashboard);
    PresetHost::settle();
    EXPECT_EQ(bar->reviewButton()->text(), QStringLiteral("Review 1 Items\u2026"));
    EXPECT_TRUE(bar->reviewButton()->isEnabled());
    EXPECT_TRUE(bar->deselectButton()->isEnabled());
    EXPECT_TRUE(bar->selectedHereView()->text().startsWith(QStringLiteral("1 selected here")));

    // A selection elsewhere counts on the second line and in the review,
    // not here.
    fixture.store.store().toggle(dashboard);
    // This path belongs to another section. The count here is therefore 0 and Deselect is off,
    // while the whole selection is 1 and Review stays on.
    fixture.store.store().toggle(QStringLiteral("~/Library/Caches/com.spotify.client"));
    PresetHost::settle();
    EXPECT_EQ(bar->selectedHereView()->text(), QStringLiteral("Nothing selected here"));
    EXPECT_EQ(bar->reviewButton()->text(), QStringLiteral("Review 1 Items\u2026"));
    EXPECT_TRUE(bar->reviewButton()->isEnabled());
    EXPECT_FALSE(bar->deselectButton()->isEnabled());

    // Adds this section's recommended items to the one selected elsewhere, so that the review has
    // to bring together paths from two sections.
    fixture.store.store().setPaths(fixture.content().shown().model.recommendedPaths, true);
    PresetHost::settle();
    // A failed assertion inside the helper returns from the helper alone. The macro ends this test
    // too, so the steps after it do not run on a wrong state.
    ASSERT_NO_FATAL_FAILURE(expectReviewOfWholeSelection(fixture.store, bar));
    // Copied before the click because deselecting makes the content show a new model, and a
    // reference into the old one could dangle.
    const std::vector<QString> clear = fixture.content().shown().model.clearPaths;
    click(fixture.content().bottomBar()->deselectButton());
    for (const QString& path : clear) EXPECT_FALSE(fixture.selected(path));
    // Deselecting in this bar takes out the section's own paths and leaves those of other sections
    // alone.
    EXPECT_TRUE(fixture.selected(QStringLiteral("~/Library/Caches/com.spotify.client")));
}

TEST(PresetDevScreen, AStaleScanDisablesTheReviewEvenWithASelection) {
    DevFixture fixture(ScreenPreset::overviewStale);
    // The preset opens on another section, so the test moves to this one through the store's route
    // and lets the screen settle.
    fixture.store.store().go(mvcore::Route::dev);
    PresetHost::settle();
    ASSERT_TRUE(fixture.store.state().stale);
    SelectionBottomBar* bar = fixture.content().bottomBar();
    ASSERT_NE(bar, nullptr);
    // An empty selection disables the button as well. Asserting that there is one leaves the stale
    // scan as the reason being tested.
    ASSERT_FALSE(fixture.store.state().selection.elements().empty());
    EXPECT_FALSE(bar->reviewButton()->isEnabled());
}

TEST(PresetDevScreen, ShowsTheStatesOfTheSection) {
    {
        // Each state gets a block of its own, so the first screen and its store are destroyed
        // before the next is built.
        DevFixture fixture(ScreenPreset::devAllexcluded);
        fixture.host.grabAll(QStringLiteral("preset-dev-allexcluded"));
        DevContent& content = fixture.content();
        EXPECT_EQ(content.recommendedButton(), nullptr);
        EXPECT_EQ(content.infoStrip(), nullptr);
        // With nothing to list, the parts that act on items are left out entirely. Accessors for
        // them return null in this state.
        EXPECT_EQ(content.list(), nullptr);
        EXPECT_EQ(content.bottomBar(), nullptr);
        ASSERT_NE(content.stateView(), nullptr);
        EXPECT_EQ(content.stateView()->titleView()->text(),
                  QStringLiteral("All items in this section are excluded"));
        // The state's button acts through the store, so the result is read from the route and not
        // from a widget.
        click(content.stateView()->button());
        EXPECT_EQ(fixture.store.state().route, mvcore::Route::settings);
    }
    {
        DevFixture fixture(ScreenPreset::overviewFirst);
        // Nothing has been scanned in this preset. Going to the section shows its own invitation,
        // with its own icon and title, and the button starts the scan.
        fixture.store.store().go(mvcore::Route::dev);
        PresetHost::settle();
        fixture.host.grabAll(QStringLiteral("preset-dev-noscan"));
        DevContent& content = fixture.content();
        ASSERT_NE(content.stateView(), nullptr);
        EXPECT_EQ(content.stateView()->titleView()->text(), QStringLiteral("Scan to find developer files"));
        EXPECT_EQ(content.stateView()->iconView()->icon(), mvdesign::MVIcon::terminal);
        EXPECT_EQ(content.stateView()->button()->text(), QStringLiteral("Scan Disk"));
        ASSERT_NE(content.toolbar()->subtitleView(), nullptr) << "an empty subtitle keeps its line";
        EXPECT_EQ(content.toolbar()->subtitleView()->text(), QString());
        click(content.stateView()->button());
        EXPECT_EQ(fixture.store.state().scan, mvcore::preset::ScanStatus::running);
    }
}

TEST(PresetDevScreen, TabGoesInReadingOrderAndEachStopShowsItsRing) {
    DevFixture fixture(ScreenPreset::dev);
    // Beside the sidebar, as in the window: room for the ring on every side.
    fixture.host.layout->setContentsMargins(8, 8, 8, 8);
    PresetHost::settle();
    const QStringList stops = checkEveryStopShowsItsRing(
        *fixture.host.window, QStringLiteral("preset-dev-keyboard"), PresetHost::settle);
    // As the section reads: toolbar, column titles, list, inspector,
    // bottom bar.
    EXPECT_EQ(stops, (QStringList{"mvdesign::MVButton", "sort.developer.name", "sort.developer.app",
                                  "sort.developer.modified", "sort.developer.size",
                                  "mvfeatures::KeyboardListScroll", "mvdesign::MVButton",
                                  "mvdesign::MVButton", "mvdesign::MVButton", "mvdesign::MVButton"}))
        << stops.join(u' ').toStdString();
    DevContent& content = fixture.content();
    // Five of the stops are plain buttons that look alike by class name, so their order is checked
    // again by widget.
    const std::vector<QWidget*> expected{
        content.recommendedButton(),           fixture.list()->columnHeaders()[0],
        fixture.list()->columnHeaders()[1],    fixture.list()->columnHeaders()[2],
        fixture.list()->columnHeaders()[3],    fixture.keys(),
        content.inspector()->revealButton(),   content.inspector()->excludeButton(),
        content.bottomBar()->deselectButton(), content.bottomBar()->reviewButton()};
    const auto walk = [&] {
        // Dropping the focus first makes each walk begin at the same place. A walk started from a
        // focused widget would give the stops in a shifted order.
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        return walkTabChain(*fixture.host.window, PresetHost::settle);
    };
    EXPECT_EQ(walk(), expected);
    // Another item inspected makes the inspector again; it keeps its place.
    fixture.list()->openCursor(dashboard);
    PresetHost::settle();
    // The inspector's buttons are new widgets now and the old pointers in expected must not be
    // used for them. The test compares the number of stops and looks up fresh widgets: index 6 is
    // the reveal button and index 8 the bar's Deselect.
    const std::vector<QWidget*> again = walk();
    ASSERT_EQ(again.size(), expected.size());
    EXPECT_EQ(again[6], content.inspector()->revealButton());
    EXPECT_EQ(again[8], content.bottomBar()->deselectButton());
    // The list's cursor row shows where the keys go.
    fixture.keys()->setFocus(Qt::TabFocusReason);
    PresetHost::settle();
    EXPECT_TRUE(fixture.list()->itemRow(dashboard)->ringShown());
}

}  // namespace
}  // namespace mvfeatures
