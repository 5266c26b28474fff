// The title block and the navigation map: their texts exactly as designed
// (shortcut marks included), their headings, the main path's pills and
// arrows wherever the path wraps, the cards' dividers and top alignment, and
// each map item read as one element.
#include <gtest/gtest.h>

#include <QtGui/QAccessible>
#include <QtGui/QFontMetricsF>
#include <QtWidgets/QBoxLayout>

#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/gallery/GalleryHeader.h"
#include "MVDesignSystem/gallery/MVFlowLayout.h"
#include "support/grab.h"
#include "support/surface.h"

namespace mvdesign {
namespace {

// Collects the text of each MVText below root, at any depth and in child order, not by position on
// screen. Visibility is not checked, so a hidden text is listed too. Tests that compare the whole
// list therefore depend on the order in which the widgets are parented.
QStringList shownTexts(const QWidget& root) {
    QStringList shown;
    for (const MVText* text : root.findChildren<MVText*>()) shown.append(text->text());
    return shown;
}

// Asks the accessibility layer, not the widget, which texts are headings, and returns their
// accessible names. A text without an accessible interface is passed over.
QStringList headings(const QWidget& root) {
    QStringList found;
    for (MVText* text : root.findChildren<MVText*>()) {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(text);
        if (element != nullptr && element->role() == QAccessible::Heading) {
            found.append(element->text(QAccessible::Name));
        }
    }
    return found;
}

TEST(GalleryHeaderBlock, ShowsItsTextsWithTheTitleAsTheHeading) {
    GalleryHeader header;
    // The comparison is exact and ordered: an extra, missing or moved text anywhere in the block
    // fails it.
    EXPECT_EQ(shownTexts(header),
              (QStringList{
                  QStringLiteral("MORVANE · MACOS DISK CLEANUP · LIBRARY"),
                  QStringLiteral("Components, tokens and navigation map"),
                  QStringLiteral(
                      "Every screen reads color from the --cs-* tokens below. Light and dark use the same "
                      "token names; only the values change. Type, spacing, radius and control sizes are "
                      "the same in both themes."),
                  QStringLiteral("Open the clickable prototype →"),
                  QStringLiteral("Screens, states and variants →"),
                  QStringLiteral("Color"),
                  QStringLiteral("Type"),
                  QStringLiteral("Spacing, radius, size"),
                  QStringLiteral("Components"),
                  QStringLiteral("Navigation map"),
              }));
    // Equality with a one-entry list also proves that labels such as "Color" or "Navigation map"
    // are not headings here.
    EXPECT_EQ(headings(header), QStringList{QStringLiteral("Components, tokens and navigation map")});
}

TEST(GalleryHeaderBlock, KeepsItsDescriptionWithinElevenHundredPixels) {
    testing::Surface host(MVTheme::light);
    auto* layout = new QVBoxLayout(&host);
    // Without margins the header gets the full 1400 pixels, so a description of 1100 can only come
    // from its own limit.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* header = new GalleryHeader(&host);
    layout->addWidget(header);
    // The host is given the height its layout asks for at this width, so the description is
    // measured with neither spare nor missing height.
    host.resize(1400, host.heightForWidth(1400));
    testing::grab(host, QStringLiteral("gallery-header"));
    // Index 2 is the third text in the list checked by the previous test. A text inserted before
    // it would shift the index.
    const MVText* description = header->findChildren<MVText*>()[2];
    EXPECT_EQ(description->width(), 1100);
    // The paragraph wraps, and its height holds every line.
    EXPECT_EQ(description->height(), description->heightForWidth(1100));
    // The equality above would also hold for a single line; being taller than the size hint is
    // what shows the wrapping.
    EXPECT_GT(description->height(), description->sizeHint().height());
}

TEST(GalleryNavMapData, ListsTheMainPathAndTheFourColumns) {
    QStringList path;
    for (const auto& [number, label] : GalleryNavMap::mainPath()) path.append(number + u' ' + label);
    EXPECT_EQ(path, (QStringList{QStringLiteral("01 Welcome"), QStringLiteral("01b Setup questions"),
                                 QStringLiteral("02 File access"), QStringLiteral("03 Overview"),
                                 QStringLiteral("04 Scanning"), QStringLiteral("05 Scan summary"),
                                 QStringLiteral("06 Cleanup"), QStringLiteral("13 Confirm"),
                                 QStringLiteral("14 In progress"), QStringLiteral("15 Result"),
                                 QStringLiteral("16 History")}));

    // Kept as a reference, because the last check of this test compares addresses and a copy would
    // fail it.
    const std::vector<GalleryNavMap::Column>& columns = GalleryNavMap::columns();
    // A fatal check, since the loop and the lines after it index up to column 3.
    ASSERT_EQ(columns.size(), 4u);
    // Each column's title with its number of items, 25 items in all.
    const std::vector<std::pair<const char*, std::size_t>> shape = {
        {"ONBOARDING AND SCAN", 7}, {"SIDEBAR SECTIONS", 8}, {"SHEETS", 4}, {"EXCLUSIONS AND REMINDERS", 6}};
    for (std::size_t index = 0; index < shape.size(); ++index) {
        EXPECT_EQ(columns[index].first, QString::fromUtf8(shape[index].first));
        EXPECT_EQ(columns[index].second.size(), shape[index].second) << shape[index].first;
    }
    // The shortcut marks are drawn literally, as listed.
    EXPECT_EQ(columns[1].second.front(),
              (GalleryNavMap::Item{QStringLiteral("06"), QStringLiteral("Cleanup ⌘2"),
                                   QStringLiteral("Review Items… → 13")}));
    EXPECT_EQ(
        columns[1].second.back(),
        (GalleryNavMap::Item{QStringLiteral("17"), QStringLiteral("Settings ⌘,"),
                             QStringLiteral("Review Access → 02 · Run Setup Again → 01e, Save or Cancel → 17 "
                                            "· + → 17c")}));
    EXPECT_EQ(columns[3].second[1].to, QStringLiteral("- removes → S17 · Scan Now → 04"));
    // Built once and kept.
    EXPECT_EQ(&GalleryNavMap::columns(), &columns);
}

// The map laid out at a width, grabbed.
struct LaidOutMap {
    // Builds the map in a host of the given width, with the height that width needs, then grabs
    // it. The width is part of the grab's name, so 1400 and 700 give two different names.
    explicit LaidOutMap(int width) : host(MVTheme::light) {
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        map = new GalleryNavMap(&host);
        layout->addWidget(map);
        host.resize(width, host.heightForWidth(width));
        image = testing::grab(host, QStringLiteral("gallery-navmap-") + QString::number(width));
    }

    testing::Surface host;
    // Owned by host through the layout, so the pointer is valid only as long as this struct lives.
    GalleryNavMap* map;
    QImage image;
};

// Matches a text that is the arrow alone; a longer text ending in an arrow does not count. Any
// other kind of widget fails the cast and gives false.
bool isArrow(const QWidget* widget) {
    auto* text = qobject_cast<const MVText*>(widget);
    return text != nullptr && text->text() == QStringLiteral("→");
}

TEST(GalleryNavMapPath, DrawsTenArrowsNoneStartingARowWhereverThePathWraps) {
    // The same path is checked at a wide and a narrow width, since an arrow could only start a row
    // where the path wraps.
    for (int width : {1400, 700}) {
        LaidOutMap laidOut(width);
        MVFlowLayout* flow = laidOut.map->mainPathFlow();
        ASSERT_EQ(flow->count(), 11);
        int arrows = 0;
        int rows = 0;
        for (int index = 0; index < flow->count(); ++index) {
            QWidget* entry = flow->itemAt(index)->widget();
            // Direct children only, so that widgets nested inside a pill are not taken for parts
            // of the entry.
            const QList<QWidget*> parts = entry->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            // Each entry starts with its pill; the arrow, if any, follows it.
            ASSERT_FALSE(parts.isEmpty());
            EXPECT_FALSE(isArrow(parts.front())) << width << ' ' << index;
            EXPECT_EQ(parts.front()->height(), GalleryNavMap::pillHeight);
            const bool hasArrow = std::any_of(parts.begin(), parts.end(), isArrow);
            // Entries 0 to 9 carry the arrow to the next step and entry 10, the last, has none,
            // which gives the ten arrows. As an arrow shares its entry with the pill before it,
            // wrapping between entries cannot part them.
            EXPECT_EQ(hasArrow, index < 10) << width << ' ' << index;
            arrows += hasArrow ? 1 : 0;
            // An entry at x 0 begins a row, so counting these counts the rows.
            rows += entry->x() == 0 ? 1 : 0;
        }
        EXPECT_EQ(arrows, 10) << width;
        if (width == 700) {
            EXPECT_GE(rows, 3);
        }
    }
}

TEST(GalleryNavMapCards, StartEveryItemWithADividerAndSitTopAlignedAtTheirOwnHeight) {
    LaidOutMap laidOut(1400);
    const std::vector<QWidget*>& cards = laidOut.map->cards();
    ASSERT_EQ(cards.size(), 4u);
    const std::vector<GalleryNavMap::Column>& columns = GalleryNavMap::columns();
    int tallest = 0;
    for (std::size_t index = 0; index < cards.size(); ++index) {
        // Direct children in order: a column of 4 items must give 1 + 2 * 4 = 9 parts.
        const QList<QWidget*> parts = cards[index]->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        // The title, then a divider and a row for each item, the first included.
        ASSERT_EQ(std::size_t(parts.size()), 1 + 2 * columns[index].second.size());
        EXPECT_EQ(static_cast<MVText*>(parts[0])->text(), columns[index].first);
        for (std::size_t item = 0; item < columns[index].second.size(); ++item) {
            // Item 0 has its divider at part 1 and its row at part 2, item 1 at parts 3 and 4, and
            // so on.
            EXPECT_NE(qobject_cast<MVSeparator*>(parts[qsizetype(1 + 2 * item)]), nullptr);
            QWidget* row = parts[qsizetype(2 + 2 * item)];
            // Each item is one element read as its texts.
            QAccessibleInterface* element = QAccessible::queryAccessibleInterface(row);
            ASSERT_NE(element, nullptr);
            // No accessible children means the row's texts are not offered separately; its name
            // has to carry all three, as in "06, Cleanup ⌘2, Review Items… → 13".
            EXPECT_EQ(element->childCount(), 0);
            const GalleryNavMap::Item& expected = columns[index].second[item];
            EXPECT_EQ(element->text(QAccessible::Name), expected.num + QStringLiteral(", ") + expected.label +
                                                            QStringLiteral(", ") + expected.to);
        }
        EXPECT_EQ(cards[index]->y(), cards[0]->y());
        tallest = qMax(tallest, cards[index]->height());
    }
    // The sheets card is as tall as its four items, not as the tallest card.
    QWidget* sheets = cards[2];
    // The maximum includes this card too, so the strict comparison needs another card to be
    // taller.
    EXPECT_LT(sheets->height(), tallest);
    EXPECT_EQ(sheets->height(), sheets->heightForWidth(sheets->width()));
    // The cards share the row.
    EXPECT_EQ(cards[0]->width(), cards[3]->width());
    // Four cards over 300 wide take more than 1200 of the 1400 pixels, so they cannot be squeezed
    // to a narrow width.
    EXPECT_GT(cards[0]->width(), 300);
}

TEST(GalleryNavMapText, MarksItsTitleAsAHeading) {
    GalleryNavMap map;
    // The card titles and "MAIN PATH" must stay plain texts, or this list would grow.
    EXPECT_EQ(headings(map), QStringList{QStringLiteral("Navigation map")});
    const QStringList shown = shownTexts(map);
    EXPECT_TRUE(
        shown.contains(QStringLiteral("Onboarding runs once without the sidebar. After it, every section is "
                                      "one click or ⌘1-⌘8 away; Settings is "
                                      "⌘,. Sheets open over the current section and return to it.")));
    EXPECT_TRUE(shown.contains(QStringLiteral("MAIN PATH")));
    // The shortcut marks are drawn, not replaced by a missing-glyph box.
    for (const MVText* text : map.findChildren<MVText*>()) {
        // 0x2318 is the ⌘ character. The paragraph checked above contains it, so the loop has at
        // least one text to test.
        if (!text->text().contains(QChar(0x2318))) continue;
        // Each text is checked against its own font, as texts in the map may differ in font.
        EXPECT_TRUE(QFontMetricsF(text->font()).inFontUcs4(0x2318)) << text->text().toStdString();
    }
}

}  // namespace
}  // namespace mvdesign
