// The component specimen sheet: its groups in order, the states it forces
// on each specimen (and those it leaves live), the six sample values and
// the controls bound to them, the wrapping runs, and the drawn open panel
// cut to its rounded shape. Each sheet is also grabbed whole, in both
// themes and under increased contrast, to be looked at.
#include <gtest/gtest.h>

#include <set>

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>

#include "MVDesignSystem/controls/MVBanner.h"
#include "MVDesignSystem/controls/MVCard.h"
#include "MVDesignSystem/controls/MVChip.h"
#include "MVDesignSystem/controls/MVPanelRow.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVSearchField.h"
#include "MVDesignSystem/controls/MVSegmentedControl.h"
#include "MVDesignSystem/controls/MVSidebarItem.h"
#include "MVDesignSystem/controls/MVStageList.h"
#include "MVDesignSystem/controls/MVStatusLabel.h"
#include "MVDesignSystem/controls/MVSwitch.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/controls/MVToast.h"
#include "MVDesignSystem/gallery/MVComponentSheet.h"
#include "MVDesignSystem/gallery/MVFlowLayout.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "support/accessibility.h"
#include "support/colors.h"
#include "support/grab.h"
#include "support/input.h"
#include "support/surface.h"
#include "support/window.h"

namespace mvdesign::sheet_tests {
namespace {

using testing::near;

// The open panel test tells these two apart by red value: 42 for the sheet, 30 for the surface
// around it.
const QColor sheetDark(0x2A, 0x2A, 0x2D);
const QColor surfaceDark(0x1E, 0x1E, 0x20);
// The primary button's accent at 40 % over white.
const QColor disabledAccent(157, 194, 239);

// The tests pick specimens from the result by position, so it depends on findChildren walking the
// widget tree in the order the sheet built it. Adding a specimen of the same type ahead of others
// shifts their indexes. The pointers stay owned by the tree.
template <class T>
std::vector<T*> all(const QWidget& root) {
    std::vector<T*> found;
    for (T* each : root.findChildren<T*>()) found.push_back(each);
    return found;
}

// A shown sheet of a theme in a host of that theme's surface colour, laid
// out at `width` and as tall as it needs.
struct Placed {
    // By the end of the constructor the sheet has its final geometry and is shown, so a test can
    // read rectangles and grab pixels straight away, without running the event loop.
    explicit Placed(MVTheme theme, int width = 730) : host(theme) {
        // The gallery's pages give their content the body font.
        host.setFont(MVFont::body());
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        // Narrower than the button grid, the sheet still takes the width.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        // The host becomes the sheet's parent and deletes it, so `sheet` is valid exactly as long
        // as this Placed.
        sheet = new MVComponentSheet(theme, &host);
        layout->addWidget(sheet);
        // The sheet wraps its content, so its height depends on the width and has to be asked for
        // that width before the host is sized.
        host.resize(width, layout->heightForWidth(width));
        host.show();
        // Activating a window can hand keyboard focus to one of its children. That focus is taken
        // away again, because the tests check that the focused checkbox and search field are drawn
        // so without really having it.
        QApplication::setActiveWindow(&host);
        if (QWidget* focused = host.focusWidget()) focused->clearFocus();
        // Runs the layout now instead of at the next layout event, so that the positions read next
        // are final.
        layout->activate();
    }

    // The widget's rectangle in the host's coordinates, the same ones used to pick pixels from
    // grab(). The widget must lie somewhere below the host, as mapTo requires.
    QRect rectOf(const QWidget* widget) const { return {widget->mapTo(&host, QPoint(0, 0)), widget->size()}; }
    QImage grab(const QString& name) { return testing::grab(host, name); }

    testing::Surface host;
    MVComponentSheet* sheet;
};

// The first text whose whole paragraph equals `shown`, or null when there is none. A word that
// occurs more than once in the sheet has to be searched from a narrower root, or an earlier match
// is returned.
MVText* textShowing(const QWidget& root, const QString& shown) {
    for (MVText* text : root.findChildren<MVText*>()) {
        if (text->paragraph() == shown) return text;
    }
    return nullptr;
}

TEST(ComponentSheet, ShowsItsHeadingAndTheTwelveGroupsInOrder) {
    Placed placed(MVTheme::light);
    // Each group: its title in the strong body font above its content.
    QStringList titles;
    QLayout* stack = placed.sheet->layout();
    // Item 0 is the heading and items 1 to 12 are the groups, which is why the loop below starts
    // at 1.
    ASSERT_EQ(stack->count(), 13);
    for (int index = 1; index < stack->count(); ++index) {
        QWidget* group = stack->itemAt(index)->widget();
        // The cast gives null when a group does not begin with an MVText, and the assertion then
        // stops the test before the title is used.
        auto* title = qobject_cast<MVText*>(group->layout()->itemAt(0)->widget());
        ASSERT_NE(title, nullptr) << index;
        EXPECT_EQ(title->font(), MVFont::bodyStrong());
        titles.append(title->text());
    }
    EXPECT_EQ(titles, (QStringList{
                          QStringLiteral("Buttons · 24 px"),
                          QStringLiteral("Checkbox · 14 px"),
                          QStringLiteral("Sidebar item · 30 px"),
                          QStringLiteral("Table rows · 28 px"),
                          QStringLiteral("Status labels · icon + word, never color alone"),
                          QStringLiteral("Banner and search field"),
                          QStringLiteral("Exclusion confirmation · 7 s, bottom centre of content"),
                          QStringLiteral("macOS notification · 356 px, radius 16"),
                          QStringLiteral("Setup cards · checkbox (min 44 px) and radio"),
                          QStringLiteral("Chips and segmented control · Settings"),
                          QStringLiteral("Open panel · sheet 720 × 480 (anatomy)"),
                          QStringLiteral("Switch, progress, scan steps, legend"),
                      }));
    MVText* heading = placed.sheet->findChildren<MVText*>().first();
    EXPECT_EQ(heading->text(), QStringLiteral("LIGHT"));
    EXPECT_TRUE(near(heading->drawnColor(), testing::text3, 2));
    // This second sheet is a temporary without a host. It lives until the end of the whole
    // expression, long enough for its heading to be read.
    EXPECT_EQ(MVComponentSheet(MVTheme::dark).findChildren<MVText*>().first()->text(),
              QStringLiteral("DARK"));

    // The sheet itself: white with a hairline edge, the rounded corner
    // showing what lies under it.
    const QImage image = placed.grab(QStringLiteral("component-sheet-light"));
    // Ten pixels in from the top right corner is plain sheet. Column 0 at half height is the edge,
    // which must differ from white by more than 8 to count as drawn.
    EXPECT_TRUE(near(image.pixelColor(image.width() - 10, 10), testing::white, 2));
    EXPECT_FALSE(near(image.pixelColor(0, image.height() / 2), testing::white, 8));
}

// The first twelve buttons of the sheet form a matrix of three kinds by four states, stored row by
// row: button row * 4 + column, so the disabled destructive button is 2 * 4 + 3 = 11.
TEST(ComponentSheet, ForcesTheButtonColumnsAndLeavesTheDisabledOneUnforced) {
    Placed placed(MVTheme::light);
    const std::vector<MVButton*> buttons = all<MVButton>(*placed.sheet);
    ASSERT_GE(buttons.size(), 12u);
    const QStringList titles = {QStringLiteral("Move to Trash"), QStringLiteral("Cancel"),
                                QStringLiteral("Delete Permanently")};
    for (std::size_t row = 0; row < 3; ++row) {
        MVButton* normal = buttons[row * 4];
        MVButton* hover = buttons[row * 4 + 1];
        MVButton* focus = buttons[row * 4 + 2];
        MVButton* disabled = buttons[row * 4 + 3];
        for (MVButton* button : {normal, hover, focus, disabled}) {
            // At the width of a component page every title is shown whole.
            const QString& title = titles[qsizetype(row)];
            EXPECT_EQ(button->accessibleName(), title);
            EXPECT_EQ(button->text(), title);
            EXPECT_EQ(button->buttonStyle().size, MVButtonSize::regular);
            EXPECT_EQ(button->buttonStyle().horizontalPadding, std::nullopt);
        }
        // The first three columns are given a forced state. The last one has none, because being
        // disabled is a real property of the button and not an interaction.
        EXPECT_EQ(mvForcedInteraction(normal), MVInteraction::normal);
        EXPECT_EQ(mvForcedInteraction(hover), MVInteraction::hover);
        EXPECT_EQ(mvForcedInteraction(focus), MVInteraction::focus);
        EXPECT_EQ(mvForcedInteraction(disabled), std::nullopt);
        EXPECT_FALSE(disabled->isEnabled());
        // The forced state reaches the button's own state, with no pointer over it and no keyboard
        // focus.
        EXPECT_TRUE(hover->state().hover);
        EXPECT_TRUE(focus->state().focused);
        // The pointer over the Default column draws no hover there.
        testing::ColorWindow::hover(normal, true);
        // A forced normal state wins over the pointer, so moving the mouse over the sheet cannot
        // change what this column shows.
        EXPECT_FALSE(normal->state().hover);
        EXPECT_FALSE(normal->state().focused);
    }
    EXPECT_EQ(buttons[0]->buttonStyle().kind, MVButtonKind::primary);
    EXPECT_EQ(buttons[4]->buttonStyle().kind, MVButtonKind::secondary);
    EXPECT_EQ(buttons[8]->buttonStyle().kind, MVButtonKind::destructive);

    // Grabbed while the Default column still has the pointer sent to it above, so the white pixels
    // checked beside it also show that hovering adds no ring.
    const QImage image = placed.grab(QStringLiteral("component-sheet-buttons"));
    // Rings around the Focus column only, hovered or not.
    for (std::size_t row = 0; row < 3; ++row) {
        const QRect normal = placed.rectOf(buttons[row * 4]);
        const QRect focus = placed.rectOf(buttons[row * 4 + 2]);
        // The ring is probed further out on the primary button, 4 pixels from its edge, than on
        // the other two kinds, where 2 pixels are enough to meet it.
        const int outside = row == 0 ? 4 : 2;
        EXPECT_TRUE(near(image.pixelColor(focus.left() - outside, focus.center().y()), testing::focusBlue, 2))
            << row;
        // The same distance outside the unfocused button must be bare sheet, or the pixel found
        // beside the focused one would prove nothing.
        EXPECT_TRUE(near(image.pixelColor(normal.left() - outside, normal.center().y()), testing::white, 2))
            << row;
    }
    // The disabled primary button: the accent at 40 %.
    const QRect disabled = placed.rectOf(buttons[3]);
    // Four pixels in from the left is fill, ahead of the title. The expected colour is the light
    // accent #0A66D8 mixed with white: red 0.4 * 10 + 0.6 * 255 = 157, and in the same way 194
    // green and 239 blue.
    EXPECT_TRUE(near(image.pixelColor(disabled.left() + 4, disabled.center().y()), disabledAccent, 2))
        << image.pixelColor(disabled.left() + 4, disabled.center().y()).name().toStdString();
}

// Narrower than the names and the four state columns, the matrix puts the
// columns in bands, each under its own column names and beside its own row
// names, rather than cut the titles: whole at every width down to one
// column, inside the sheet, overlapping nothing, and above the next group.
TEST(ComponentSheet, PutsTheButtonColumnsInBandsWhereTheSheetIsNarrowAndKeepsEveryTitleWhole) {
    // A sheet width and the number of bands the four state columns must split into there: one band
    // holds all four, four bands hold one column each.
    struct Case {
        int width;
        std::size_t bands;
    };
    for (const Case& each : {Case{900, 1}, Case{738, 2}, Case{730, 2}, Case{460, 2}, Case{330, 4}}) {
        Placed placed(MVTheme::light, each.width);
        const QString name = QStringLiteral("component-sheet-buttons-") + QString::number(each.width);
        placed.grab(name);
        const std::vector<MVButton*> buttons = all<MVButton>(*placed.sheet);
        ASSERT_GE(buttons.size(), 12u);
        // The distinct tops of the four primary buttons. Buttons in one band share a top, so the
        // size of the set is the number of bands.
        std::set<int> primaryTops;
        int lowest = 0;
        for (std::size_t index = 0; index < 12; ++index) {
            MVButton* button = buttons[index];
            const QRect place = placed.rectOf(button);
            // text() is what the button shows and accessibleName() the full title, so they are
            // equal only while the title is not shortened.
            EXPECT_EQ(button->text(), button->accessibleName()) << each.width << ' ' << index;
            EXPECT_TRUE(placed.rectOf(placed.sheet).contains(place)) << each.width << ' ' << index;
            // Each button is compared with the earlier ones only, which covers every pair once: 66
            // pairs for twelve buttons.
            for (std::size_t other = 0; other < index; ++other) {
                EXPECT_FALSE(place.intersects(placed.rectOf(buttons[other]))) << each.width << ' ' << index;
            }
            if (index < 4) primaryTops.insert(place.top());
            lowest = std::max(lowest, place.bottom());
        }
        EXPECT_EQ(primaryTops.size(), each.bands) << each.width;
        // Each band names its columns and its rows.
        int shownNames = 0;
        for (const MVText* text : placed.sheet->findChildren<MVText*>()) {
            // The row name is repeated in each band, so the visible copies must match the band
            // count. Hidden ones are left out, because findChildren also returns widgets that are
            // not shown.
            if (text->paragraph() == QStringLiteral("Destructive") && text->isVisible()) ++shownNames;
        }
        EXPECT_EQ(std::size_t(shownNames), each.bands) << each.width;
        // The next group must begin below the lowest button. This fails if the matrix grows into
        // more bands without the sheet making room for them.
        const MVText* next = textShowing(*placed.sheet, QStringLiteral("Checkbox · 14 px"));
        ASSERT_NE(next, nullptr);
        EXPECT_GT(placed.rectOf(next).top(), lowest) << each.width;
    }
}

TEST(ComponentSheet, DrawsTheFocusCheckboxFocusedAndDimsOnlyTheDisabledCaptions) {
    Placed placed(MVTheme::light);
    const std::vector<MVCheckbox*> boxes = all<MVCheckbox>(*placed.sheet);
    ASSERT_GE(boxes.size(), 6u);
    // What the box beside each caption must report and show, in the sheet's order. `focused`
    // stands for the drawn look only, since no box may hold real focus.
    struct Expected {
        const char* caption;
        MVCheckState state;
        bool disabled;
        bool focused;
        QColor captionColor;
    };
    const QColor text(0x1D, 0x1D, 0x1F);
    // The last entry is on and disabled at once: disabling a box must dim its caption without
    // clearing its mark.
    const Expected expected[] = {
        {"Off", MVCheckState::off, false, false, text},
        {"On", MVCheckState::on, false, false, text},
        {"Mixed", MVCheckState::mixed, false, false, text},
        {"Focus", MVCheckState::on, false, true, text},
        {"Disabled", MVCheckState::off, true, false, testing::text3},
        {"Kept copy", MVCheckState::on, true, false, testing::text3},
    };
    const QImage image = placed.grab(QStringLiteral("component-sheet-checkboxes"));
    for (std::size_t index = 0; index < 6; ++index) {
        const Expected& each = expected[index];
        MVCheckbox* box = boxes[index];
        EXPECT_EQ(box->label(), QStringLiteral("Select"));
        EXPECT_EQ(box->state(), each.state) << each.caption;
        EXPECT_EQ(box->isDisabled(), each.disabled) << each.caption;
        EXPECT_EQ(box->focusShown(), each.focused) << each.caption;
        // focusShown() above can be true while this stays false: the focused look is forced and
        // does not come from the keyboard.
        EXPECT_FALSE(box->hasFocus());
        // Searched only beside the box, since textShowing returns the first match and words such
        // as these may also stand in other groups.
        MVText* caption = textShowing(*box->parentWidget(), QString::fromUtf8(each.caption));
        ASSERT_NE(caption, nullptr) << each.caption;
        EXPECT_TRUE(near(caption->drawnColor(), each.captionColor, 2)) << each.caption;
        const QRect area = placed.rectOf(box);
        // One pixel 4 to the left of the box decides whether there is a ring. It is compared with
        // `focused` in both directions, so a ring on another box fails as well.
        const bool ring = near(image.pixelColor(area.left() - 4, area.center().y()), testing::focusBlue, 2);
        EXPECT_EQ(ring, each.focused) << each.caption;
    }
}

// Selection and interaction are separate: row 2 is selected while its forced state is normal, and
// rows 1 and 3 are hovered and focused without being selected.
TEST(ComponentSheet, SelectsOnlyTheSelectedSidebarRowAndForcesEachRowsState) {
    Placed placed(MVTheme::light);
    const std::vector<MVSidebarItem*> items = all<MVSidebarItem>(*placed.sheet);
    ASSERT_EQ(items.size(), 4u);
    const std::optional<MVInteraction> forced[] = {MVInteraction::normal, MVInteraction::hover,
                                                   MVInteraction::normal, MVInteraction::focus};
    for (std::size_t index = 0; index < 4; ++index) {
        EXPECT_EQ(items[index]->title(), QStringLiteral("Cleanup"));
        EXPECT_EQ(items[index]->badge(), QStringLiteral("7.4 GB"));
        EXPECT_EQ(items[index]->isSelected(), index == 2) << index;
        EXPECT_EQ(mvForcedInteraction(items[index]), forced[index]) << index;
        EXPECT_EQ(items[index]->width(), 216);
        // The pointer is sent to every row, yet only row 1 may look hovered, because each row's
        // look is held by its forced state.
        testing::ColorWindow::hover(items[index], true);
        EXPECT_EQ(items[index]->hoverShown(), index == 1) << index;
        EXPECT_EQ(items[index]->focusShown(), index == 3) << index;
    }
    // Each on the sidebar's colour, 6 pixels around it.
    const QImage image = placed.grab(QStringLiteral("component-sheet-sidebar"));
    const QRect item = placed.rectOf(items[0]);
    EXPECT_TRUE(near(image.pixelColor(item.left() - 3, item.center().y()), testing::sidebarGrey, 2));
    // Eight pixels out is past the 6-pixel band of sidebar colour, so the white sheet has to show
    // again.
    EXPECT_TRUE(near(image.pixelColor(item.left() - 8, item.center().y()), testing::white, 2));
}

// Row 3 is the one row without a forced state: it still reports focus and follows the pointer. The
// other four keep their look whatever the pointer does.
TEST(ComponentSheet, LeavesOnlyTheFocusTableRowLiveAndFocused) {
    Placed placed(MVTheme::light);
    const std::vector<MVTableRow*> rows = all<MVTableRow>(*placed.sheet);
    ASSERT_EQ(rows.size(), 5u);
    const std::optional<MVInteraction> forced[] = {MVInteraction::normal, MVInteraction::hover,
                                                   MVInteraction::normal, std::nullopt,
                                                   MVInteraction::normal};
    const MVRowState states[] = {MVRowState::normal, MVRowState::normal, MVRowState::selected,
                                 MVRowState::normal, MVRowState::disabled};
    for (std::size_t index = 0; index < 5; ++index) {
        EXPECT_EQ(mvForcedInteraction(rows[index]), forced[index]) << index;
        EXPECT_EQ(rows[index]->state(), states[index]) << index;
        EXPECT_EQ(rows[index]->isAlternate(), index == 3) << index;
        EXPECT_EQ(rows[index]->isFocused(), index == 3) << index;
        testing::ColorWindow::hover(rows[index], true);
        EXPECT_EQ(rows[index]->look().hover, index == 1 || index == 3) << index;
        // The pointer leaves again, so that the live row can be seen to lose its hover below and
        // the later grab shows it without one.
        testing::ColorWindow::hover(rows[index], false);
    }
    EXPECT_FALSE(rows[3]->look().hover);

    // Four cells are reported although the row holds only three texts: the first entry is the
    // label of its checkbox, which is not an MVText.
    EXPECT_EQ(rows[0]->cellTexts(), (QStringList{QStringLiteral("Select"), QStringLiteral("Windows 11.pvm"),
                                                 QStringLiteral("21 Sep 2026"), QStringLiteral("38.6 GB")}));
    // The first row's name stands alone; the others carry their note.
    EXPECT_EQ(rows[0]->findChildren<MVText*>().size(), 3);
    EXPECT_NE(textShowing(*rows[2], QStringLiteral("Selected")), nullptr);
    MVCheckbox* disabledBox = rows[4]->findChild<MVCheckbox*>();
    ASSERT_NE(disabledBox, nullptr);
    EXPECT_TRUE(disabledBox->isDisabled());
    EXPECT_FALSE(rows[0]->findChild<MVCheckbox*>()->isDisabled());
    EXPECT_NE(textShowing(*rows[4], QStringLiteral("-")), nullptr);
    // The disabled row states its reason in words beside the name, so its state does not rest on
    // dimmed colours alone.
    EXPECT_NE(textShowing(*rows[4], QStringLiteral("iCloud only · disabled")), nullptr);
    // The focused row: the focus border over its alternate shading.
    const QImage image = placed.grab(QStringLiteral("component-sheet-table"));
    const QRect focused = placed.rectOf(rows[3]);
    // The probe is on the row's topmost line at half width, where the focus border must cover the
    // alternate shading.
    EXPECT_TRUE(near(image.pixelColor(focused.center().x(), focused.top()), testing::focusBlue, 2));
}

// Two sheets are made one after the other, and the first is changed before it goes. If the sample
// values were shared between sheets, the second round would find "Never" where it expects
// "Weekly".
TEST(ComponentSheet, StartsFromTheInitialSampleValuesEachTimeItIsMade) {
    for (int made = 0; made < 2; ++made) {
        Placed placed(MVTheme::light);
        MVComponentSheet& sheet = *placed.sheet;
        EXPECT_EQ(sheet.search(), QString());
        EXPECT_EQ(sheet.searchFocused(), QStringLiteral("invoice"));
        EXPECT_EQ(sheet.schedule(), QStringLiteral("Weekly"));
        EXPECT_TRUE(sheet.switchOn());
        EXPECT_TRUE(sheet.card1());
        EXPECT_FALSE(sheet.card2());

        const std::vector<MVSearchField*> fields = all<MVSearchField>(sheet);
        ASSERT_EQ(fields.size(), 2u);
        EXPECT_EQ(fields[0]->text(), QString());
        EXPECT_EQ(fields[0]->placeholder(), QStringLiteral("Search"));
        EXPECT_FALSE(fields[0]->focusShown());
        EXPECT_EQ(fields[1]->text(), QStringLiteral("invoice"));
        EXPECT_EQ(fields[1]->placeholder(), QStringLiteral("Search"));
        // The second field is drawn focused while its line edit holds no keyboard focus, so the
        // specimen looks the same whichever widget is really in use.
        EXPECT_TRUE(fields[1]->focusShown());
        EXPECT_FALSE(fields[1]->lineEdit()->hasFocus());

        auto* segments = sheet.findChild<MVSegmentedControlWidget*>();
        ASSERT_NE(segments, nullptr);
        EXPECT_EQ(segments->label(), QStringLiteral("Schedule"));
        EXPECT_EQ(segments->segmentedSize(), MVSegmentedSize::small);
        ASSERT_EQ(segments->count(), 3);
        EXPECT_EQ(segments->segment(0)->title(), QStringLiteral("Weekly"));
        EXPECT_EQ(segments->segment(2)->title(), QStringLiteral("Never"));
        EXPECT_TRUE(segments->isSegmentSelected(0));
        EXPECT_FALSE(segments->isSegmentSelected(2));

        const std::vector<MVSwitch*> switches = all<MVSwitch>(sheet);
        ASSERT_EQ(switches.size(), 3u);
        EXPECT_EQ(switches[0]->label(), QStringLiteral("Home folder"));
        EXPECT_TRUE(switches[0]->isOn());
        // The first switch is on and locked. The other two are not locked, yet only the second one
        // is bound to a sample value.
        EXPECT_TRUE(switches[0]->isLocked());
        EXPECT_EQ(switches[1]->label(), QStringLiteral("Applications"));
        EXPECT_TRUE(switches[1]->isOn());
        EXPECT_FALSE(switches[1]->isLocked());
        EXPECT_EQ(switches[2]->label(), QStringLiteral("External drives"));
        EXPECT_FALSE(switches[2]->isOn());
        EXPECT_FALSE(switches[2]->isLocked());

        const std::vector<MVSetupCard*> cards = all<MVSetupCard>(sheet);
        ASSERT_EQ(cards.size(), 2u);
        EXPECT_EQ(cards[0]->title(), QStringLiteral("Downloads and installers"));
        EXPECT_TRUE(cards[0]->isOn());
        EXPECT_EQ(cards[1]->title(), QStringLiteral("Developer tools"));
        EXPECT_FALSE(cards[1]->isOn());

        if (made == 0) {
            // Changes made on this sheet are its own.
            segments->choose(2);
            // The choice must reach the sheet's value and move the selection: the old segment has
            // to let go when the new one is chosen.
            EXPECT_EQ(sheet.schedule(), QStringLiteral("Never"));
            EXPECT_TRUE(segments->isSegmentSelected(2));
            EXPECT_FALSE(segments->isSegmentSelected(0));
        }
    }
}

// Each control is used in turn, and the values behind the others are read again, to catch a
// control bound to the wrong value.
TEST(ComponentSheet, ChangesOnlyTheValueBehindTheControlUsed) {
    Placed placed(MVTheme::light);
    MVComponentSheet& sheet = *placed.sheet;
    // These pointers are used again after every change, so the test relies on the sheet updating
    // its controls in place and not rebuilding them.
    const std::vector<MVSearchField*> fields = all<MVSearchField>(sheet);
    const std::vector<MVSwitch*> switches = all<MVSwitch>(sheet);
    const std::vector<MVSetupCard*> cards = all<MVSetupCard>(sheet);
    ASSERT_EQ(fields.size(), 2u);
    ASSERT_EQ(switches.size(), 3u);
    ASSERT_EQ(cards.size(), 2u);

    // Clearing the focused field shows its placeholder, still drawn focused.
    QLineEdit* edit = fields[1]->lineEdit();
    // With the whole text selected, a single Backspace removes all of "invoice" at once.
    edit->selectAll();
    testing::pressKey(edit, Qt::Key_Backspace);
    EXPECT_EQ(sheet.searchFocused(), QString());
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_TRUE(fields[1]->focusShown());
    // A letter typed in the first field must appear in its value only. The second value, emptied
    // just before, has to stay empty.
    testing::pressKey(fields[0]->lineEdit(), Qt::Key_D, QStringLiteral("d"));
    EXPECT_EQ(sheet.search(), QStringLiteral("d"));
    EXPECT_EQ(sheet.searchFocused(), QString());

    // The locked and the constant switch stay as they are.
    testing::click(switches[0]);
    // This switch is not locked, but its value is a constant, so a click must leave it off. The
    // sample value behind the middle switch must not move either.
    testing::click(switches[2]);
    EXPECT_TRUE(switches[0]->isOn());
    EXPECT_FALSE(switches[2]->isOn());
    EXPECT_TRUE(sheet.switchOn());
    // Only the middle switch is bound to switchOn(). One click takes it from true to false, and
    // its two neighbours stay as they were.
    testing::click(switches[1]);
    EXPECT_FALSE(sheet.switchOn());
    EXPECT_FALSE(switches[1]->isOn());
    EXPECT_TRUE(switches[0]->isOn());
    EXPECT_FALSE(switches[2]->isOn());

    testing::click(cards[1]);
    EXPECT_TRUE(sheet.card2());
    EXPECT_TRUE(sheet.card1());
    // Both cards are toggled in turn. The first goes off while the second, switched on just
    // before, stays on, so they do not behave like a radio pair.
    testing::click(cards[0]);
    EXPECT_FALSE(sheet.card1());
    EXPECT_TRUE(cards[1]->isOn());
    EXPECT_EQ(sheet.schedule(), QStringLiteral("Weekly"));
}

// Everything here is only for show: the states are noted, each specimen is clicked, and the states
// are read again. The bound switches, setup cards, segments and search fields are not clicked,
// because those are meant to change.
TEST(ComponentSheet, ClicksOnFixedSpecimensChangeNothing) {
    Placed placed(MVTheme::light);
    MVComponentSheet& sheet = *placed.sheet;
    std::vector<MVCheckState> boxes;
    for (MVCheckbox* box : all<MVCheckbox>(sheet)) boxes.push_back(box->state());
    for (MVButton* button : all<MVButton>(sheet)) testing::click(button);
    for (MVCheckbox* box : all<MVCheckbox>(sheet)) {
        // A checkbox that sits directly in a setup card is skipped, since the card is bound to a
        // sample value and a click there could change it.
        if (box->parentWidget() != nullptr && qobject_cast<MVSetupCard*>(box->parentWidget()) == nullptr)
            testing::click(box);
    }
    for (MVSidebarItem* item : all<MVSidebarItem>(sheet)) testing::click(item);
    for (MVTableRow* row : all<MVTableRow>(sheet)) testing::click(row);
    for (MVChip* chip : all<MVChip>(sheet)) testing::click(chip);
    for (MVRadioCard* card : all<MVRadioCard>(sheet)) testing::click(card);
    for (MVPanelSidebarItem* place : all<MVPanelSidebarItem>(sheet)) testing::click(place);
    for (MVPanelRow* row : all<MVPanelRow>(sheet)) testing::click(row);
    // Lets queued work from the clicks run first, so that a late change is not missed by the
    // checks below.
    QCoreApplication::processEvents();

    std::vector<MVCheckState> after;
    for (MVCheckbox* box : all<MVCheckbox>(sheet)) after.push_back(box->state());
    // Comparing the two lists checks the number of boxes as well as each state, in the same tree
    // order.
    EXPECT_EQ(after, boxes);
    const std::vector<MVSidebarItem*> items = all<MVSidebarItem>(sheet);
    for (std::size_t index = 0; index < items.size(); ++index)
        EXPECT_EQ(items[index]->isSelected(), index == 2);
    const std::vector<MVChip*> chips = all<MVChip>(sheet);
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(chips[0]->title(), QStringLiteral("Downloads"));
    EXPECT_TRUE(chips[0]->isOn());
    EXPECT_FALSE(chips[1]->isOn());
    EXPECT_TRUE(chips[2]->isOn());
    const std::vector<MVRadioCard*> radios = all<MVRadioCard>(sheet);
    ASSERT_EQ(radios.size(), 2u);
    EXPECT_TRUE(radios[0]->isSelected());
    EXPECT_EQ(radios[0]->note(), QStringLiteral("Recommended"));
    EXPECT_FALSE(radios[1]->isSelected());
    EXPECT_EQ(radios[1]->note(), std::nullopt);
    EXPECT_EQ(all<MVTableRow>(sheet)[2]->state(), MVRowState::selected);
    // None of the six sample values may have moved through a click on a specimen that is not bound
    // to it.
    EXPECT_EQ(sheet.search(), QString());
    EXPECT_EQ(sheet.searchFocused(), QStringLiteral("invoice"));
    EXPECT_EQ(sheet.schedule(), QStringLiteral("Weekly"));
    EXPECT_TRUE(sheet.switchOn());
    EXPECT_TRUE(sheet.card1());
    EXPECT_FALSE(sheet.card2());
}

TEST(ComponentSheet, ShowsTheStatusFeedbackAndProgressSpecimens) {
    Placed placed(MVTheme::light);
    MVComponentSheet& sheet = *placed.sheet;
    QStringList labels;
    for (MVStatusLabel* label : all<MVStatusLabel>(sheet)) labels.append(label->text());
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Completed"), QStringLiteral("Confirmed"),
                                   QStringLiteral("Possible"), QStringLiteral("Completed with issues"),
                                   QStringLiteral("Not scanned"), QStringLiteral("Error"),
                                   QStringLiteral("Results 7 days old")}));
    // Positions follow the list above: 2 is "Possible" and 6 is "Results 7 days old".
    const std::vector<MVStatusLabel*> status = all<MVStatusLabel>(sheet);
    EXPECT_EQ(status[2]->tone(), MVTone::warning);
    EXPECT_EQ(status[6]->icon(), MVIcon::schedule);
    EXPECT_EQ(status[6]->tone(), MVTone::info);

    auto* banner = sheet.findChild<MVBanner*>();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->tone(), MVTone::warning);
    EXPECT_EQ(banner->layout(), MVBanner::Layout::inline_);
    ASSERT_EQ(banner->buttons().size(), 1u);
    EXPECT_EQ(banner->buttons()[0]->text(), QStringLiteral("Review Access"));

    const std::vector<MVToast*> toasts = all<MVToast>(sheet);
    ASSERT_EQ(toasts.size(), 2u);
    // The two toasts differ in their actions: the first has two, the second of them secondary, and
    // the other has a single primary one.
    ASSERT_EQ(toasts[0]->actionButtons().size(), 2u);
    EXPECT_EQ(toasts[0]->actionButtons()[1]->text(), QStringLiteral("Manage…"));
    EXPECT_EQ(toasts[0]->actionButtons()[1]->buttonStyle().kind, MVButtonKind::secondary);
    ASSERT_EQ(toasts[1]->actionButtons().size(), 1u);
    EXPECT_EQ(toasts[1]->actionButtons()[0]->buttonStyle().kind, MVButtonKind::primary);
    // Title and message are spoken as one sentence, joined by a comma and a space.
    EXPECT_EQ(toasts[1]->textView()->spokenText(),
              QStringLiteral("“Tax” is no longer excluded, It will appear in results after the next scan."));
    ASSERT_NE(sheet.findChild<MVNotificationCard*>(), nullptr);

    const std::vector<MVProgressBar*> bars = all<MVProgressBar>(sheet);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0]->value(), 0.6);
    // The spoken value is the fraction as a percentage, 0.6 giving "60 percent". The second bar
    // has no value at all, for work whose extent is not known.
    EXPECT_EQ(bars[0]->spokenValue(), QStringLiteral("60 percent"));
    EXPECT_EQ(bars[0]->label(), QStringLiteral("Items processed"));
    EXPECT_EQ(bars[1]->value(), std::nullopt);
    EXPECT_EQ(bars[1]->label(), QStringLiteral("Scan in progress"));
    EXPECT_EQ(all<MVSpinner>(sheet).size(), 2u);  // beside the switches, and the current step's

    auto* stages = sheet.findChild<MVStageList*>();
    ASSERT_NE(stages, nullptr);
    QStringList steps;
    // Each step is spoken with its state in words, so progress through the list does not depend on
    // seeing the icons.
    for (MVStageRow* row : stages->rows()) steps.append(row->spokenText());
    EXPECT_EQ(steps, (QStringList{QStringLiteral("Measuring disk usage, Done"),
                                  QStringLiteral("Caches and logs, In progress"),
                                  QStringLiteral("Large and old files, Waiting")}));
    EXPECT_EQ(stages->rows()[1]->state(), MVStageState::current);

    QStringList legend;
    for (MVLegendItem* item : all<MVLegendItem>(sheet)) {
        legend.append(item->name());
        // The specimen legend has names without sizes, and a missing size is an empty optional,
        // not a zero.
        EXPECT_EQ(item->size(), std::nullopt);
    }
    EXPECT_EQ(legend, (QStringList{QStringLiteral("Photos & video"), QStringLiteral("Documents"),
                                   QStringLiteral("Applications"), QStringLiteral("macOS & system data"),
                                   QStringLiteral("Developer"), QStringLiteral("Virtual machines"),
                                   QStringLiteral("App data & caches"), QStringLiteral("Music")}));
    // Colours do not follow position: the first entry uses c2 and the eighth c6. Reordering the
    // legend must therefore carry each token along with its name.
    EXPECT_EQ(all<MVLegendItem>(sheet)[0]->color(), MVColorToken::c2);
    EXPECT_EQ(all<MVLegendItem>(sheet)[7]->color(), MVColorToken::c6);
}

// Rows of a run of widgets as laid out: their tops, and the gaps between
// neighbours in a row.
struct Rows {
    std::vector<int> tops;
    std::vector<int> gaps;
};

// Sorts items into rows by comparing each top with that of the item before it: a different top
// starts a row, the same top adds a gap. Seven items in two rows give 2 tops and 5 gaps. The items
// must share a parent, since geometry() is relative to it, and come in layout order.
template <class T>
Rows rowsOf(const std::vector<T*>& items) {
    Rows rows;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const QRect place = items[index]->geometry();
        // The test for index 0 has to come first: there is no item before it, and index - 1 would
        // wrap round in an unsigned type.
        if (index == 0 || place.top() != items[index - 1]->geometry().top()) {
            rows.tops.push_back(place.top());
        } else {
            // right() is the last column inside the item, hence the extra 1: an item ending at
            // column 99 and the next starting at 108 leave 108 - 99 - 1 = 8 pixels between them.
            rows.gaps.push_back(place.left() - items[index - 1]->geometry().right() - 1);
        }
    }
    return rows;
}

TEST(ComponentSheet, WrapsTheStatusLabelsAndLegendWithTheFlowGap) {
    // The narrow width forces both runs to wrap, and the wide one holds each in a single row, so
    // the gaps are checked in both cases.
    for (int width : {560, 1400}) {
        Placed placed(MVTheme::light, width);
        const std::vector<MVStatusLabel*> labels = all<MVStatusLabel>(*placed.sheet);
        const std::vector<MVLegendItem*> legend = all<MVLegendItem>(*placed.sheet);
        const Rows labelRows = rowsOf(labels);
        const Rows legendRows = rowsOf(legend);
        if (width == 1400) {
            EXPECT_EQ(labelRows.tops.size(), 1u);
            EXPECT_EQ(legendRows.tops.size(), 1u);
        } else {
            EXPECT_GT(labelRows.tops.size(), 1u);
            EXPECT_GT(legendRows.tops.size(), 1u);
            // The distance between two rows is one label's height plus the same 8 pixels that
            // separate neighbours within a row.
            EXPECT_EQ(labelRows.tops[1] - labelRows.tops[0], MVStatusLabel::labelHeight + 8);
        }
        for (int gap : labelRows.gaps) EXPECT_EQ(gap, 8) << width;
        for (int gap : legendRows.gaps) EXPECT_EQ(gap, 8) << width;
        for (auto* item : labels) EXPECT_LE(placed.rectOf(item).right(), width - MVComponentSheet::padding);
        placed.grab(QStringLiteral("component-sheet-") + QString::number(width));
    }
}

TEST(OpenPanelSpecimen, KeepsItsSidebarAndMiddleBarSizesAndItsPlacesAndRows) {
    // Two widths far apart, to show that the sidebar's 130 and the middle bar's 150 pixels are
    // fixed while the panel itself stretches.
    for (int width : {560, 1200}) {
        Placed placed(MVTheme::light, width);
        const std::vector<MVPanelSidebarItem*> places = all<MVPanelSidebarItem>(*placed.sheet);
        ASSERT_EQ(places.size(), 3u);
        EXPECT_EQ(places[0]->titleView()->text(), QString::fromLatin1(sampleAccountName));
        EXPECT_EQ(places[1]->titleView()->text(), QStringLiteral("Downloads"));
        EXPECT_EQ(places[2]->titleView()->text(), QStringLiteral("Movies"));
        EXPECT_FALSE(places[0]->isSelected());
        EXPECT_FALSE(places[1]->isSelected());
        EXPECT_TRUE(places[2]->isSelected());
        // The containers are reached by climbing from a place: its parent is the sidebar, and the
        // next one up is the middle bar. Another widget wrapped in between would make every size
        // below refer to the wrong container.
        QWidget* sidebar = places[0]->parentWidget();
        QWidget* middle = sidebar->parentWidget();
        EXPECT_EQ(sidebar->width(), 130) << width;
        EXPECT_EQ(middle->height(), 150) << width;
        EXPECT_NE(textShowing(*sidebar, QStringLiteral("Favorites")), nullptr);

        const std::vector<MVPanelRow*> rows = all<MVPanelRow>(*placed.sheet);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0]->nameView()->text(), QStringLiteral("Final Cut Libraries"));
        EXPECT_TRUE(rows[0]->isSelected());
        EXPECT_FALSE(rows[1]->isSelected());
        EXPECT_EQ(rows[1]->kindView()->text(), QStringLiteral("Movie"));
        EXPECT_TRUE(rows[2]->isUnavailable());
        ASSERT_NE(rows[2]->noteView(), nullptr);
        EXPECT_EQ(rows[2]->noteView()->text(), QStringLiteral("Already excluded"));
        // No row is selected and unavailable at once: the first is selected, the last is
        // unavailable and the middle one is neither.
        EXPECT_FALSE(rows[0]->isUnavailable() || rows[1]->isUnavailable() || rows[2]->isSelected());

        // The panel spans the group; its buttons sit at the trailing end.
        QWidget* panel = middle->parentWidget()->parentWidget();
        // The sheet's padding is left free on the right, and the extra 1 is there because right()
        // names the last column inside the panel.
        EXPECT_EQ(placed.rectOf(panel).right(), width - MVComponentSheet::padding - 1);
        const std::vector<MVButton*> buttons = all<MVButton>(*panel);
        ASSERT_EQ(buttons.size(), 2u);
        EXPECT_EQ(buttons[0]->text(), QStringLiteral("Cancel"));
        EXPECT_EQ(buttons[0]->buttonStyle().kind, MVButtonKind::secondary);
        EXPECT_EQ(buttons[1]->text(), QStringLiteral("Exclude"));
        EXPECT_EQ(buttons[1]->buttonStyle(),
                  (MVButtonStyle{MVButtonKind::primary, MVButtonSize::regular, 14}));
        // The last button ends 14 pixels short of the panel's right edge at both widths, so the
        // pair moves with that edge.
        EXPECT_EQ(placed.rectOf(buttons[1]).right(), placed.rectOf(panel).right() - 14);
    }
}

TEST(OpenPanelSpecimen, ShowsNothingOutsideItsRoundedShape) {
    // In dark the panel's sheet colour stands out from the surface around it.
    Placed placed(MVTheme::dark);
    const std::vector<MVPanelSidebarItem*> places = all<MVPanelSidebarItem>(*placed.sheet);
    ASSERT_EQ(places.size(), 3u);
    // Four steps up from a place: sidebar, middle bar, one container more, then the panel. This is
    // the same climb as in the test above and depends on the same nesting.
    QWidget* panel = places[0]->parentWidget()->parentWidget()->parentWidget()->parentWidget();
    const QRect area = placed.rectOf(panel);
    const QImage image = placed.grab(QStringLiteral("component-sheet-open-panel-dark"));
    // A point well inside the panel must show its sheet colour first. Without it, the corner
    // checks would also pass for a panel that was not drawn at all.
    EXPECT_TRUE(near(image.pixelColor(area.left() + 60, area.top() + 6), sheetDark, 2));
    for (const QPoint corner : {area.topLeft(), area.topRight(), area.bottomLeft(), area.bottomRight()}) {
        // The surface, or the shadow darkening it; never the panel's colours.
        const QColor shown = image.pixelColor(corner);
        // The limit is 30 + 2 = 32. The panel's sheet colour has a red value of 42 and fails,
        // while the surface, or a shadow making it darker, passes.
        EXPECT_LE(shown.red(), surfaceDark.red() + 2) << corner.x() << ',' << corner.y();
    }
    // Its sidebar stays between the bars.
    const QRect sidebar = placed.rectOf(places[0]->parentWidget());
    // The sidebar keeps more than 20 pixels from the panel's top and bottom, so its square corners
    // cannot reach the rounded ones, although it lies flush with the left edge.
    EXPECT_GT(sidebar.top(), area.top() + 20);
    EXPECT_LT(sidebar.bottom(), area.bottom() - 20);
    EXPECT_EQ(sidebar.left(), area.left());
}

// One sheet is grabbed twice per theme, before and after the override, so it has to react to a
// change made while it is shown. Each theme gets a new host, and the override is set on that host.
TEST(ComponentSheet, IsGrabbedWholeInBothThemesAndUnderIncreasedContrast) {
    for (MVTheme theme : allThemes) {
        Placed placed(theme);
        const QString name = QStringLiteral("component-sheet-") + QString::fromLatin1(rawValue(theme).data());
        const QImage plain = placed.grab(name);
        setAccessibilityOverride(&placed.host, testing::contrast);
        const QImage contrast = placed.grab(name + QStringLiteral("-contrast"));
        // Under increased contrast the sheet's hairline edge turns solid
        // `text3`.
        const QColor edge = theme == MVTheme::dark ? QColor(0xA3, 0xA3, 0xAA) : testing::text3;
        EXPECT_TRUE(near(contrast.pixelColor(0, contrast.height() / 2), edge, 2))
            << contrast.pixelColor(0, contrast.height() / 2).name().toStdString();
        // The plain edge must differ from the solid colour by more than 8. Otherwise the contrast
        // check would pass even if the override changed nothing.
        EXPECT_FALSE(near(plain.pixelColor(0, plain.height() / 2), edge, 8));
    }
}

}  // namespace
}  // namespace mvdesign::sheet_tests
