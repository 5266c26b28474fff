// The large files filter menu and the duplicates' keeper label, drawn
// offscreen: the face's texts, colours and width, the choice it shows for
// any bound value, the one write a choice makes, and what assistive
// technology reads of both.
#include <gtest/gtest.h>

#include <QtGui/QAccessible>
#include <QtGui/QActionGroup>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>

#include <memory>

#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/sections/KeeperLabel.h"
#include "MVFeatures/sections/LargeFilterMenu.h"
#include "kit/kit_support.h"
#include "support/appearances.h"

namespace mvfeatures::filter_menu_tests {
namespace {

using mvdesign::MVColorToken;
using mvdesign::testing::near;
using testing::Appearance;

// The int menus below get these titles without identifiers, so a title's position is its value: 0
// stands for "Any" and 2 for "Over 1 GB".
const std::vector<QString> sizes{QStringLiteral("Any"), QStringLiteral("Over 100 MB"),
                                 QStringLiteral("Over 1 GB")};

// A strip of the window's surface holding one view at its own size.
struct Strip {
    // The window is the top of the widget tree. A view placed in its layout becomes its child and
    // is deleted with it, so the pointers that tests hold are borrowed from the strip.
    std::unique_ptr<ChromeBox> window = std::make_unique<ChromeBox>();

    Strip() {
        window->setFill(MVColorToken::surface2);
        auto* row = new QHBoxLayout(window.get());
        row->setContentsMargins(10, 10, 10, 10);
        row->addStretch();
        window->resize(260, 44);
    }
    template <class View>
    View* place(View* view) {
        // The cast relies on the constructor having installed a QHBoxLayout. Inserting at 0 keeps
        // the view ahead of the stretch, which takes up the spare width, and the alignment flags
        // keep the view at its own size. A second placed view lands to the left of the first.
        auto* row = static_cast<QHBoxLayout*>(window->layout());
        row->insertWidget(0, view, 0, Qt::AlignLeft | Qt::AlignVCenter);
        testing::showActive(window.get());
        return view;
    }
};

// The storage a host keeps, counting the menu's writes.
struct Storage {
    int value = 0;
    int writes = 0;
    // Both closures hold this object's address, so a Storage must stay where it is for as long as
    // a menu reads or writes through the binding.
    mvdesign::MVBinding<int> binding() {
        return {[this] { return value; },
                [this](const int& chosen) {
                    value = chosen;
                    // The count goes up even when the chosen value equals the stored one, so a
                    // repeated choice can be told from no write at all.
                    ++writes;
                }};
    }
};

QColor at(const QImage& image, const QWidget* widget, QPoint point) {
    // The point is in the widget's own coordinates and is mapped to its top-level window, so the
    // image has to be a grab of that whole window with one image pixel to each widget unit.
    return image.pixelColor(widget->mapTo(widget->window(), point));
}

// The darkest pixel inside a part of the widget.
QColor darkest(const QImage& image, const QWidget* widget, const QRectF& part) {
    // White is the upper bound of the search. If the part is empty or lies outside the widget, the
    // loops don't run and white comes back, which then fails a comparison with a text colour.
    QColor result = Qt::white;
    // Text and chevron rectangles can have fractional edges. Aligning grows them outwards to whole
    // pixels, and the intersection stops the scan from reading a neighbour's pixels.
    const QRect area = part.toAlignedRect().intersected(widget->rect());
    // QRect's bottom and right are the last coordinates inside the rectangle, so both loops
    // include them.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = at(image, widget, QPoint(x, y));
            if (pixel.lightness() < result.lightness()) result = pixel;
        }
    }
    return result;
}

TEST(LargeFilterMenu, TheNumberedFaceReadsItsNameAndChoiceOnTheControlFace) {
    Strip strip;
    Storage storage;
    auto* menu = strip.place(new LargeFilterMenu<int>(QStringLiteral("Size"), sizes, storage.binding()));
    EXPECT_EQ(menu->labelText(), QStringLiteral("Size:"));
    EXPECT_EQ(menu->titleText(), QStringLiteral(" Any"));
    EXPECT_EQ(menu->height(), 24);
    EXPECT_FALSE(menu->isActive());
    EXPECT_EQ(menu->width(), menu->sizeHint().width());
    // The chevron's right edge sits 6 from the face's end, with one unit allowed for rounding.
    EXPECT_NEAR(menu->chevronRect().right() + 6, menu->width(), 1.0);

    const auto grabs = testing::grabAppearances(*strip.window, QStringLiteral("sections-filter-menu-any"));
    for (const auto& grab : grabs) {
        SCOPED_TRACE(testing::appearanceName(grab.appearance).toStdString());
        // Only the dark grab resolves its tokens against the dark theme; the others, increased
        // contrast among them, use the light one.
        const mvdesign::MVTheme theme =
            grab.appearance == Appearance::dark ? mvdesign::MVTheme::dark : mvdesign::MVTheme::light;
        const auto token = [&](MVColorToken t) { return mvdesign::color(t).resolve(theme); };
        // The plain face, inside its border.
        EXPECT_TRUE(near(at(grab.image, menu, {4, 12}), token(MVColorToken::ctl), 1));
        // The name in the secondary colour, the choice in the primary one,
        // the chevron in the secondary one.
        EXPECT_TRUE(near(darkest(grab.image, menu, menu->labelRect()), token(MVColorToken::text2), 24) ||
                    theme == mvdesign::MVTheme::dark);
        // The darkest pixel finds the ink only where ink is darker than its ground. On the dark
        // theme it would find the ground instead, so the ink colours are compared in light alone.
        if (theme == mvdesign::MVTheme::light) {
            EXPECT_TRUE(near(darkest(grab.image, menu, menu->titleRect()), token(MVColorToken::text), 24));
            EXPECT_TRUE(near(darkest(grab.image, menu, menu->chevronRect()), token(MVColorToken::text2), 24));
            // Two tolerances of 24 could let one colour pass for both texts. The gap of 20 in
            // lightness proves that the name really is drawn lighter than the choice.
            EXPECT_GT(darkest(grab.image, menu, menu->labelRect()).lightness(),
                      darkest(grab.image, menu, menu->titleRect()).lightness() + 20);
        }
        // The border: a half-pixel hairline, made a whole opaque pixel of
        // `text3` under increased contrast.
        const QColor edge = at(grab.image, menu, {0, 12});
        if (grab.appearance == Appearance::increasedContrast) {
            EXPECT_TRUE(near(edge, token(MVColorToken::text3), 2)) << edge.name().toStdString();
        } else {
            // The blended hairline has no single token to compare with, so the test asks only that
            // the edge differs from the plain fill.
            EXPECT_FALSE(near(edge, token(MVColorToken::ctl), 2)) << edge.name().toStdString();
        }
    }

    // At 2 the face is the soft accent.
    storage.value = 2;
    // Writing to the storage directly tells the menu nothing. It reads the binding again on
    // refresh, and without this call it could still show " Any".
    menu->refresh();
    EXPECT_TRUE(menu->isActive());
    EXPECT_EQ(menu->titleText(), QStringLiteral(" Over 1 GB"));
    const auto active =
        testing::grabAppearances(*strip.window, QStringLiteral("sections-filter-menu-active"));
    for (const auto& grab : active) {
        SCOPED_TRACE(testing::appearanceName(grab.appearance).toStdString());
        // The window's margins are 10, so the point {2, 2} is bare ground, clear of the menu. It
        // gives the colour that the soft accent is laid over.
        const QColor under = at(grab.image, strip.window.get(), {2, 2});
        // The grabs were all taken before this loop. The window is put back into the grab's
        // appearance so that the expected fill is worked out under the same conditions as the
        // pixel it is compared with.
        testing::applyAppearance(*strip.window, grab.appearance);
        const QColor soft = testing::composite(testing::fillOf(MVColorToken::accentSoft, menu), under);
        EXPECT_TRUE(near(at(grab.image, menu, {4, 12}), soft, 2))
            << at(grab.image, menu, {4, 12}).name().toStdString();
    }
    // The loop leaves the last grab's appearance in force, so the window is returned to the
    // standard one.
    testing::applyAppearance(*strip.window, Appearance::standard);
}

TEST(LargeFilterMenu, ValuesNoOptionCarriesShowTheNearestEnd) {
    Strip strip;
    Storage storage;
    auto* menu = strip.place(new LargeFilterMenu<int>(QStringLiteral("Size"), sizes, storage.binding()));
    struct Case {
        int value;
        const char* title;
        // The value -1 means that no entry carries a check mark.
        int checked;
        bool active;
    };
    // Title, check and active state are decided separately. The value -1 is clamped to the title
    // "Any", yet it matches no position, so nothing is checked, and it differs from the default 0,
    // so the face is active. In the same way 7 shows the last title without checking it.
    const Case cases[] = {
        {0, "Any", 0, false},  {1, "Over 100 MB", 1, true}, {2, "Over 1 GB", 2, true},
        {-1, "Any", -1, true}, {7, "Over 1 GB", -1, true},
    };
    for (const Case& test : cases) {
        storage.value = test.value;
        menu->refresh();
        EXPECT_EQ(menu->selectedTitle(), QString::fromUtf8(test.title)) << test.value;
        EXPECT_EQ(menu->checkedIndex(), test.checked) << test.value;
        EXPECT_EQ(menu->isActive(), test.active) << test.value;
    }
    // Showing a clamped title must not correct the stored value: five refreshes, two of them with
    // values out of range, leave the host's storage unwritten.
    EXPECT_EQ(storage.writes, 0);

    // Given no texts: the label, an empty title and an empty menu.
    Storage empty;
    auto* bare = strip.place(new LargeFilterMenu<int>(QStringLiteral("Size"), {}, empty.binding()));
    EXPECT_EQ(bare->labelText(), QStringLiteral("Size:"));
    EXPECT_EQ(bare->selectedTitle(), QString());
    EXPECT_TRUE(bare->menu()->actions().isEmpty());
    mvdesign::testing::grab(*strip.window, QStringLiteral("sections-filter-menu-empty"));
}

TEST(LargeFilterMenu, ChoosingWritesTheOptionsIdentifierAndNothingElse) {
    Strip strip;
    Storage storage;
    auto* menu = strip.place(new LargeFilterMenu<int>(QStringLiteral("Size"), sizes, storage.binding()));
    // The same action pointers are used to the end of the test, so the menu has to update the
    // check marks on its existing entries. Rebuilding the entries would leave these pointers
    // dangling.
    const QList<QAction*> entries = menu->menu()->actions();
    // A fatal check, because the lines below index the list up to 2.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[2]->text(), QStringLiteral("Over 1 GB"));
    for (QAction* entry : entries) EXPECT_TRUE(entry->isCheckable());
    EXPECT_TRUE(entries[0]->isChecked());
    EXPECT_EQ(entries[0]->actionGroup()->exclusionPolicy(), QActionGroup::ExclusionPolicy::Exclusive);

    entries[2]->trigger();
    EXPECT_EQ(storage.value, 2);
    EXPECT_EQ(storage.writes, 1);
    EXPECT_TRUE(entries[2]->isChecked());
    EXPECT_FALSE(entries[0]->isChecked());
    EXPECT_EQ(menu->selectedTitle(), QStringLiteral("Over 1 GB"));
    // The current choice again writes it again, and stays checked.
    entries[2]->trigger();
    EXPECT_EQ(storage.writes, 2);
    EXPECT_TRUE(entries[2]->isChecked());

    // A host that changed its storage by itself: the menu checks what the
    // binding holds when it opens.
    storage.value = 1;
    // The click has to return while the menu is open, since the next lines inspect it. Opening
    // brings the check mark from entry 2 to entry 1 without an explicit refresh.
    menu->click();
    EXPECT_TRUE(menu->menu()->isVisible());
    EXPECT_TRUE(entries[1]->isChecked());
    EXPECT_EQ(menu->menu()->title(), QStringLiteral("Size"));
    menu->menu()->hide();
    // Opening the menu and hiding it without a choice adds no write to the two made above.
    EXPECT_EQ(storage.writes, 2);
}

TEST(LargeFilterMenu, ADefaultChoiceSharedIdentifiersAndALongTitle) {
    Strip strip;
    QString kind = QStringLiteral("all");
    using Option = mvcore::LargeFilterOption<QString>;
    const std::vector<Option> options{
        {QStringLiteral("all"), QStringLiteral("All kinds")},
        {QStringLiteral("doc"), QStringLiteral("Documents")},
        {QStringLiteral("doc"), QStringLiteral("Papers")},
        {QStringLiteral("vm"), QStringLiteral("Virtual machines & disk images")}};
    // The last two arguments are the identifier that counts as plain and the title for a value
    // that no option carries. With a fallback title given, an unknown value isn't clamped to an
    // end as it is for the int menus.
    auto* menu = strip.place(new LargeFilterMenu<QString>(QStringLiteral("Kind"), options,
                                                          mvdesign::MVBinding<QString>::to(kind),
                                                          QStringLiteral("all"), QStringLiteral("Other")));
    EXPECT_FALSE(menu->isActive());
    EXPECT_EQ(menu->selectedTitle(), QStringLiteral("All kinds"));
    const int plainWidth = menu->width();

    // Two options with one identifier: the first one's title, and check.
    kind = QStringLiteral("doc");
    menu->refresh();
    EXPECT_TRUE(menu->isActive());
    EXPECT_EQ(menu->selectedTitle(), QStringLiteral("Documents"));
    EXPECT_EQ(menu->checkedIndex(), 1);

    // A value no option carries: the one fallback title.
    kind = QStringLiteral("gone");
    menu->refresh();
    EXPECT_EQ(menu->selectedTitle(), QStringLiteral("Other"));
    EXPECT_TRUE(menu->isActive());

    // A long title widens the face rather than being cut; an ampersand is
    // shown as written.
    menu->menu()->actions()[3]->trigger();
    EXPECT_EQ(kind, QStringLiteral("vm"));
    // The new width reaches the layout through posted events, so they are delivered before the
    // width is read.
    QCoreApplication::processEvents();
    EXPECT_GT(menu->width(), plainWidth + 100);
    EXPECT_EQ(menu->width(), menu->sizeHint().width());
    // Qt takes a single ampersand in an action's text for a mnemonic mark and hides it. Doubling
    // it makes the menu entry show one.
    EXPECT_EQ(menu->menu()->actions()[3]->text(), QStringLiteral("Virtual machines && disk images"));
    // The strip starts 260 wide, so it is widened to give the long face room in the grabs.
    strip.window->resize(360, 44);
    testing::grabAppearances(*strip.window, QStringLiteral("sections-filter-menu-long"));

    // Back at the default: plain again.
    kind = QStringLiteral("all");
    menu->refresh();
    EXPECT_FALSE(menu->isActive());
}

TEST(LargeFilterMenu, AssistiveTechnologyReadsTheNameAndTheShownChoice) {
    Strip strip;
    Storage storage;
    auto* menu = strip.place(new LargeFilterMenu<int>(QStringLiteral("Size"), sizes, storage.binding()));
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::ButtonMenu);
    // The name is read without the colon that the drawn label "Size:" carries.
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Size"));
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("Any"));
    storage.value = 7;
    menu->refresh();
    // The interface obtained before the change is asked again, so the value has to be computed on
    // request and not stored when the interface was made.
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("Over 1 GB"));
    EXPECT_TRUE(menu->objectName().isEmpty());
}

TEST(KeeperLabel, AWhiteTagOnTheAccentReadAsKeptCopy) {
    Strip strip;
    auto* label = strip.place(new KeeperLabel);
    EXPECT_EQ(label->height(), 22);
    auto* text = label->findChild<mvdesign::MVText*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("Kept"));
    EXPECT_EQ(text->font().pixelSize(), 12);
    EXPECT_EQ(text->font().weight(), QFont::Medium);

    const auto grabs = testing::grabAppearances(*strip.window, QStringLiteral("sections-keeper-label"));
    for (const auto& grab : grabs) {
        SCOPED_TRACE(testing::appearanceName(grab.appearance).toStdString());
        const QColor fill =
            grab.appearance == Appearance::dark ? QColor(0x12, 0x73, 0xEA) : QColor(10, 102, 216);
        EXPECT_TRUE(near(at(grab.image, label, {3, 11}), fill, 1));
        EXPECT_TRUE(near(at(grab.image, label, {label->width() - 3, 11}), fill, 1));
        // The rounded corner shows the ground.
        EXPECT_FALSE(near(at(grab.image, label, {0, 0}), fill, 20));
        // Light ink of the bookmark and the word, inside the padding of 8.
        int white = 0;
        // The bounds start crossed, so the first light pixel sets both. If none is found, left
        // stays at the full width and right at -1, and the checks after the loops fail on the
        // count.
        int left = label->width();
        int right = -1;
        // (Rows clear of the rounded corners, where the ground shows.)
        for (int y = 6; y < 16; ++y) {
            for (int x = 0; x < label->width(); ++x) {
                // A lightness of 200 separates ink from fill: the two fills have a lightness of
                // about 113 and 126, while white has 255. Pixels on a glyph's soft edge that fall
                // below 200 are not counted.
                if (at(grab.image, label, {x, y}).lightness() < 200) continue;
                ++white;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        EXPECT_GT(white, 20);
        EXPECT_GE(left, 8);
        EXPECT_LE(left, 14);
        EXPECT_LT(right, label->width() - 8);
    }

    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(label);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Kept copy"));
    // The label speaks for itself. Its inner text isn't exposed as a child, so "Kept" isn't read
    // out after "Kept copy".
    EXPECT_EQ(element->childCount(), 0);
}

}  // namespace
}  // namespace mvfeatures::filter_menu_tests
