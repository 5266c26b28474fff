// The overview's section rows and their table: spoken labels, the first
// row without a separator, hover and focus drawn by the row, and a click,
// Return and the accessible press each opening the row once.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QEnterEvent>

#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVFeatures/overview/LiveOverviewSections.h"
#include "MVFeatures/overview/OverviewGridRow.h"
#include "MVFeatures/overview/OverviewSectionRow.h"
#include "overview_screen_support.h"
#include "support/input.h"

namespace mvfeatures {
namespace {

using mvcore::OverviewModuleRow;
using mvcore::Route;
using mvdesign::testing::near;
using testing::OverviewHost;
using testing::pixelOf;

// Leaves found, foundCount, selected and selectedCount unset, so a test that needs value texts
// assigns them afterwards. The description is the same for each row made here, which is why the
// expected labels below repeat it.
OverviewModuleRow row(Route route, const char* name, const char* icon, bool focus = false) {
    OverviewModuleRow made;
    made.route = route;
    made.name = QString::fromUtf8(name);
    made.icon = QString::fromUtf8(icon);
    made.desc = QStringLiteral("Caches, logs and crash reports");
    made.isFocus = focus;
    return made;
}

TEST(OverviewSectionRow, SpokenLabels) {
    struct Case {
        const char* found;
        const char* foundCount;
        const char* selected;
        const char* selectedCount;
        bool focus;
        // When false, the label drops both the Found and the Selected parts even if their values
        // are set, as the last case checks.
        bool valueColumns;
        const char* expected;
    };
    // The parts are joined by ". " with no full stop at the end, and a count follows its value
    // after a comma. In the first case the selected count is empty, so the label ends at "None"
    // with no trailing comma.
    const std::vector<Case> cases = {
        {"1.2 GB", "340 items", "None", "", true, true,
         "Cleanup. Your focus. Caches, logs and crash reports. Found: 1.2 GB, 340 items. Selected for removal: None"},
        {"", "", "", "", false, true, "Cleanup. Caches, logs and crash reports"},
        // A count without a value is not spoken.
        {"", "Not scanned", "", "", false, true, "Cleanup. Caches, logs and crash reports"},
        {"1.2 GB", "340 items", "300 MB", "2 items", false, true,
         "Cleanup. Caches, logs and crash reports. Found: 1.2 GB, 340 items. Selected for removal: 300 MB, 2 items"},
        {"1.2 GB", "340 items", "None", "", false, false, "Cleanup. Caches, logs and crash reports"},
    };
    for (const Case& each : cases) {
        OverviewModuleRow shown = row(Route::cleanup, "Cleanup", "cleaning_services", each.focus);
        shown.found = QString::fromUtf8(each.found);
        shown.foundCount = QString::fromUtf8(each.foundCount);
        shown.selected = QString::fromUtf8(each.selected);
        shown.selectedCount = QString::fromUtf8(each.selectedCount);
        // The label is computed from the model alone, so no row widget or host window is needed
        // here.
        EXPECT_EQ(OverviewSectionRow::accessibilityText(shown, each.valueColumns), QString::fromUtf8(each.expected));
    }
}

TEST(OverviewSectionRow, AnUnknownIconDrawsDraftAndValueColumnsCanBeLeftOut) {
    // No icon matches this name, and the row must still draw something, so it falls back to draft.
    // The third argument is what creates the value cells.
    OverviewSectionRow unknown(row(Route::cleanup, "Cleanup", "no_such_icon"), true, true, [] {});
    EXPECT_EQ(unknown.iconView()->icon(), mvdesign::MVIcon::draft);
    EXPECT_NE(unknown.grid()->foundCell(), nullptr);
    // With the third argument false the cells are not created at all, so code that reads them has
    // to expect null.
    OverviewSectionRow narrow(row(Route::cleanup, "Cleanup", "cleaning_services"), true, false, [] {});
    EXPECT_EQ(narrow.grid()->foundCell(), nullptr);
    EXPECT_EQ(narrow.grid()->selectedCell(), nullptr);
}

// The callback given to the sections captures this fixture's address, so a fixture must stay where
// it was built and not be copied or moved.
struct TableFixture {
    OverviewHost host;
    std::vector<Route> opened;
    LiveOverviewSections* sections;

    TableFixture() {
        mvcore::LiveOverviewViewModel model;
        OverviewModuleRow cleanup = row(Route::cleanup, "Cleanup", "cleaning_services", true);
        cleanup.found = QStringLiteral("1.2 GB");
        cleanup.foundCount = QStringLiteral("340 items");
        cleanup.selected = QStringLiteral("None");
        OverviewModuleRow dev = row(Route::dev, "Developer Files", "terminal", true);
        dev.desc = QStringLiteral("Build data, caches and dependencies that can be recreated");
        OverviewModuleRow large = row(Route::large, "Large & Old Files", "draft");
        large.found = QStringLiteral("-");
        large.foundCount = QStringLiteral("Not scanned");
        large.selected = QStringLiteral("-");
        // This order fixes the indexes the tests use: 0 is cleanup, 1 is dev and 2 is large.
        // Cleanup and dev are focus rows, large is not.
        model.sections = {cleanup, dev, large};
        model.focusNote = QStringLiteral("Sections you chose during setup are shown first. Change them in Settings.");
        model.sectionsNote = QStringLiteral("Sizes are estimates.");
        // Each opening appends its route, so comparing the whole list checks the order and the
        // number of openings together.
        sections = host.place(new LiveOverviewSections(model, [this](Route route) { opened.push_back(route); }),
                              Qt::AlignTop);
    }
    // The bounds are checked by at(): an index of 3, or -1 turned into a huge unsigned value,
    // throws instead of reading past the rows.
    OverviewSectionRow* rowAt(int index) const { return sections->table()->rows().at(std::size_t(index)); }
};

TEST(OverviewSectionsTable, OnlyTheFirstRowLacksASeparatorAndTheHeaderIsNotInTheTree) {
    TableFixture fixture;
    const auto rows = fixture.sections->table()->rows();
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0]->objectName(), QStringLiteral("live.overview.section.cleanup"));
    EXPECT_EQ(rows[1]->objectName(), QStringLiteral("live.overview.section.dev"));
    const QImage image = fixture.host.grab(QStringLiteral("overview_sections_rows"));
    // Resolved against a row so that the colour is the one for the theme the row is drawn in.
    const QColor separator = mvdesign::color(mvdesign::MVColorToken::sep).resolve(rows[1]);
    // Just below the header's own bottom line, the first row is clear.
    EXPECT_FALSE(near(pixelOf(image, rows[0], {300, 0}), separator, 3));
    // This alone would also pass if neither row drew a line. The next check rules that out by
    // comparing the top pixel of row 1 with one three pixels lower.
    EXPECT_TRUE(near(pixelOf(image, rows[1], {300, 0}), pixelOf(image, rows[2], {300, 0})));
    EXPECT_NE(pixelOf(image, rows[1], {300, 0}), pixelOf(image, rows[1], {300, 3}));
    // The first grid starts at the top of its row, while the second is moved down by the one pixel
    // its separator takes.
    EXPECT_EQ(rows[0]->grid()->y(), 0);
    EXPECT_EQ(rows[1]->grid()->y(), 1);

    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(fixture.sections->table());
    ASSERT_NE(table, nullptr);
    // Three children for three rows means the header adds none of its own.
    ASSERT_EQ(table->childCount(), 3);
    QAccessibleInterface* first = table->child(0);
    EXPECT_EQ(first->role(), QAccessible::Button);
    EXPECT_EQ(first->text(QAccessible::Name),
              QStringLiteral("Cleanup. Your focus. Caches, logs and crash reports. Found: 1.2 GB, 340 items. "
                             "Selected for removal: None"));
    // The row is a single button to assistive technology: its texts are spoken through its name
    // and not offered again as children.
    EXPECT_EQ(first->childCount(), 0);
    EXPECT_NE(rows[0]->focusPill(), nullptr);
    EXPECT_EQ(rows[2]->focusPill(), nullptr);
}

TEST(OverviewSectionsTable, HoverFillsTheRowAndFocusDrawsItsFrame) {
    TableFixture fixture;
    OverviewSectionRow* target = fixture.rowAt(1);
    // The event is sent directly to the row, so the result doesn't depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), target->mapToGlobal(QPointF(10, 10)));
    QCoreApplication::sendEvent(target, &enter);
    EXPECT_TRUE(target->hovering());
    QImage image = fixture.host.grab(QStringLiteral("overview_sections_hover"));
    // Sampled three pixels above the bottom edge, far from the separator at the top, so the colour
    // read is the row's fill.
    EXPECT_TRUE(near(pixelOf(image, target, {600, target->height() - 3}), QColor(245, 245, 245)));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(target, &leave);
    image = fixture.host.grab(QStringLiteral("overview_sections_left"));
    EXPECT_FALSE(near(pixelOf(image, target, {600, target->height() - 3}), QColor(245, 245, 245)));

    // Tab reaches the rows; the frame is the row's own, inside it.
    fixture.rowAt(0)->setFocus(Qt::TabFocusReason);
    // One Tab from row 0 must land on row 1, so nothing inside a row may take a tab stop between
    // them.
    mvdesign::testing::pressTab(fixture.rowAt(0));
    fixture.host.settle();
    ASSERT_TRUE(target->hasFocus());
    image = fixture.host.grab(QStringLiteral("overview_sections_focus"));
    const QColor accent = mvdesign::MVColor::accent().resolve(target);
    // The frame covers x 0 and 1 and is gone by x 3. Pixel 2 is left unchecked.
    EXPECT_TRUE(near(pixelOf(image, target, {0, target->height() / 2}), accent, 3));
    EXPECT_TRUE(near(pixelOf(image, target, {1, target->height() / 2}), accent, 3));
    EXPECT_FALSE(near(pixelOf(image, target, {3, target->height() / 2}), accent, 3));
}

TEST(OverviewSectionsTable, ClickReturnAndPressEachOpenOnce) {
    TableFixture fixture;
    OverviewSectionRow* target = fixture.rowAt(2);
    mvdesign::testing::click(target, QPointF(700, target->height() / 2.0));
    // A row that opened on both press and release would leave two entries here and fail.
    EXPECT_EQ(fixture.opened, std::vector<Route>{Route::large});
    target->setFocus();
    EXPECT_TRUE(mvdesign::testing::pressKey(target, Qt::Key_Return));
    EXPECT_EQ(fixture.opened, (std::vector<Route>{Route::large, Route::large}));
    // Row 0 is used so that the new entry, cleanup, can be told apart from the two large ones
    // before it.
    QAccessible::queryAccessibleInterface(fixture.rowAt(0))->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    EXPECT_EQ(fixture.opened, (std::vector<Route>{Route::large, Route::large, Route::cleanup}));
    // Other keys go on to the surrounding views.
    EXPECT_FALSE(mvdesign::testing::pressKey(target, Qt::Key_A, QStringLiteral("a")));
    // The unhandled key must not have opened anything, so the count stays at three.
    EXPECT_EQ(fixture.opened.size(), 3U);
}

}  // namespace
}  // namespace mvfeatures
