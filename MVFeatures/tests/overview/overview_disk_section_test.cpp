// The overview's disk section and empty card, drawn offscreen: the usage
// bar's segments where their fractions put them, the track behind them, the
// chart colours, the legend and its columns, and the empty card's button.
#include <gtest/gtest.h>

#include <QAccessible>

#include <set>

#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVColor.h"

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVStageList.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/overview/OverviewDiskSection.h"
#include "MVFeatures/overview/OverviewEmptyCard.h"
#include "overview_screen_support.h"

namespace mvfeatures {
namespace {

using mvcore::ChartColor;
using mvcore::DiskSegment;
using mvcore::DiskSwatch;
using mvdesign::testing::near;
using testing::OverviewHost;
using testing::pixelOf;

// The model the tests here build on: figures and texts for a disk that was never scanned, with
// `bar` and `legend` left empty. Each caller gets its own copy and adds what it needs. A test that
// wants the legend drawn must also set `notScanned` to false, since a set flag hides the legend
// however many entries it has. The figures are plain texts, so the bar's fractions need not agree
// with them.
mvcore::OverviewDiskModel capacityOnly() {
    mvcore::OverviewDiskModel model;
    model.title = QStringLiteral("Macintosh HD");
    model.subtitle = QStringLiteral("995 GB · Internal · APFS");
    model.capacity = QStringLiteral("995 GB");
    model.used = QStringLiteral("600 GB");
    model.available = QStringLiteral("395 GB");
    model.availableLabel = QStringLiteral("Available");
    model.notScanned = true;
    model.note = QStringLiteral(
        "Used and available space come from macOS. The breakdown by scanned location appears after the first scan.");
    model.barAccessibility = QStringLiteral("600 GB used of 995 GB");
    return model;
}

// `fraction` is a share of the bar's whole width, not of the used space: 0.25 on a bar 600 wide is
// 150 pixels. The text reads "1 GB" whatever the fraction, so a test can't tell segments apart by
// size, only by name, colour and place.
DiskSegment segment(const char* name, double fraction, DiskSwatch swatch) {
    return {QString::fromUtf8(name), fraction, swatch, QString::fromUtf8(name) + QStringLiteral(": 1 GB"), 1};
}

// A section whose bar is exactly 600 wide.
struct BarSection {
    OverviewHost host;
    // Owned by the host's window: adding the section to the layout gives it that parent, so the
    // raw pointer is good for as long as `host` lives and must not be deleted here.
    OverviewDiskSection* section;

    explicit BarSection(const mvcore::OverviewDiskModel& model) {
        // AlignTop leaves the section at its own height; without it the layout would stretch the
        // section down the whole 907 of the window.
        section = host.place(new OverviewDiskSection(model), Qt::AlignTop);
        // The width is fixed after `place` has already shown and settled the section at the
        // window's width, so a second settle has to run before anything is measured or grabbed. A
        // test that changes the width again must settle again too.
        section->setFixedWidth(600);
        host.settle();
    }
};

// With a bar 600 wide the first segment takes 0.5 * 600 = 300 pixels, x 0 to 299. One pixel of gap
// follows at 300, then the second takes 0.25 * 600 = 150 pixels, x 301 to 450. From 451 on the
// track is free. The pixels read below sit on both sides of these edges, so a segment that is off
// by one shows up.
TEST(OverviewUsageBar, SegmentsTakeTheirShareOfTheWholeWidthWithGapsBetween) {
    auto model = capacityOnly();
    model.bar = {segment("Users", 0.5, DiskSwatch::chart(ChartColor::c1)),
                 segment("Applications", 0.25, DiskSwatch::chart(ChartColor::c2))};
    BarSection fixture(model);
    OverviewUsageBar* bar = fixture.section->usageBar();
    // Asserted rather than expected, because the pixel positions below are worked out for 600 by
    // 18 and mean nothing at another size.
    ASSERT_EQ(bar->width(), 600);
    ASSERT_EQ(bar->height(), 18);
    const QImage image = fixture.host.grab(QStringLiteral("overview_disk_bar_half_quarter"));
    // The tokens are resolved against the bar itself, so the expected colours follow the theme its
    // window was given, which the host sets to light.
    const QColor c1 = mvdesign::color(mvdesign::MVColorToken::c1).resolve(bar);
    const QColor c2 = mvdesign::color(mvdesign::MVColorToken::c2).resolve(bar);
    // The track as it shows on the surface.
    const QColor track(235, 235, 235);
    // Halfway down the 18-high bar, well away from its top and bottom edges.
    const int y = 9;
    EXPECT_TRUE(near(pixelOf(image, bar, {10, y}), c1));
    EXPECT_TRUE(near(pixelOf(image, bar, {299, y}), c1));
    EXPECT_TRUE(near(pixelOf(image, bar, {300, y}), track));  // the gap
    EXPECT_TRUE(near(pixelOf(image, bar, {301, y}), c2));
    EXPECT_TRUE(near(pixelOf(image, bar, {450, y}), c2));
    EXPECT_TRUE(near(pixelOf(image, bar, {451, y}), track));
    EXPECT_TRUE(near(pixelOf(image, bar, {590, y}), track));

    // Each segment's tip is its own; the free track has none.
    EXPECT_EQ(bar->segmentAt({100, 9}), 0);
    // The index returned is the segment's place in `model.bar`, and -1 stands for no segment.
    // Points may be fractional: 300.5 falls inside the one-pixel gap between 300 and 301, so it
    // hits neither neighbour, just as 500 hits the free track.
    EXPECT_EQ(bar->segmentAt({400, 9}), 1);
    EXPECT_EQ(bar->segmentAt({300.5, 9}), -1);
    EXPECT_EQ(bar->segmentAt({500, 9}), -1);
}

TEST(OverviewUsageBar, OddFractionsAndAnEmptyBar) {
    auto model = capacityOnly();
    // A negative fraction draws nothing but keeps its gap.
    model.bar = {segment("Gone", -0.2, DiskSwatch::chart(ChartColor::c1)),
                 segment("Users", 0.1, DiskSwatch::chart(ChartColor::c2))};
    BarSection fixture(model);
    OverviewUsageBar* bar = fixture.section->usageBar();
    // The geometry can be asked for without painting. The fraction -0.2 is held at a width of 0
    // instead of running backwards; the one-pixel gap after it remains, so the next segment starts
    // at 0 + 1 = 1 and is 0.1 * 600 = 60 wide.
    const auto rects = OverviewUsageBar::segmentRects(model.bar, 600, 18);
    EXPECT_EQ(rects[0].width(), 0);
    EXPECT_EQ(rects[1].x(), 1);
    EXPECT_EQ(rects[1].width(), 60);
    QImage image = fixture.host.grab(QStringLiteral("overview_disk_bar_negative"));
    const QColor c2 = mvdesign::color(mvdesign::MVColorToken::c2).resolve(bar);
    const QColor track(235, 235, 235);
    // Pixel 0 is the gap left behind by the segment of no width, so the track shows there; pixel 5
    // is already inside the second segment.
    EXPECT_TRUE(near(pixelOf(image, bar, {0, 9}), track));
    EXPECT_TRUE(near(pixelOf(image, bar, {5, 9}), c2));

    // No segments: the whole bar is track.
    fixture.section->render(capacityOnly());
    // `bar` was fetched before the render and is read again after it, so the test relies on
    // `render` updating the same bar widget rather than putting a new one in its place.
    image = fixture.host.grab(QStringLiteral("overview_disk_bar_empty"));
    for (const int x : {6, 300, 594}) EXPECT_TRUE(near(pixelOf(image, bar, {x, 9}), track)) << x;
}

TEST(OverviewDiskSection, CapacityUnavailableShowsDashesAndAnEmptyTrack) {
    mvcore::OverviewDiskModel model;
    model.title = QStringLiteral("Startup disk");
    model.subtitle = QStringLiteral("Capacity unavailable");
    // One dash for all three figures, so no number is left standing that could be taken for a real
    // size.
    model.capacity = model.used = model.available = QStringLiteral("-");
    model.availableLabel = QStringLiteral("Available");
    model.note = QStringLiteral("macOS did not report this disk's capacity, so no numbers are shown.");
    model.barAccessibility = QStringLiteral("Disk capacity is unavailable");
    BarSection fixture(model);
    // Collecting the texts first lets one comparison check the number of figures, their order and
    // their content.
    std::vector<QString> values;
    for (const mvdesign::MVText* text : fixture.section->figureValues()) values.push_back(text->text());
    EXPECT_EQ(values, (std::vector<QString>{"-", "-", "-"}));
    OverviewUsageBar* bar = fixture.section->usageBar();
    // A bar without segments must not collapse: the row at y 9 is read next and lies inside the
    // bar only while it keeps its height.
    EXPECT_EQ(bar->height(), 18);
    const QImage image = fixture.host.grab(QStringLiteral("overview_disk_unavailable"));
    for (const int x : {8, 300, 592}) EXPECT_TRUE(near(pixelOf(image, bar, {x, 9}), QColor(235, 235, 235))) << x;

    // The bar is one image, named by the model.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::Graphic);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Disk capacity is unavailable"));
    // No children means the segments are not offered one by one; a screen reader gets the single
    // name the model supplies.
    EXPECT_EQ(element->childCount(), 0);
}

TEST(OverviewDiskSection, EightLocationsEndingInOtherAndTheLegendInFiveColumns) {
    auto model = capacityOnly();
    model.notScanned = false;
    const char* names[] = {"Users", "Applications", "Library", "System", "opt", "private", "usr", "Other"};
    for (int index = 0; index < 8; ++index) {
        // The cast turns index 0 to 6 into c1 to c7, which holds while the enum numbers its
        // colours in that order from zero. The last entry, "Other", is given c8 by name. The
        // swatch colours checked further down would show a shift in the numbering.
        const ChartColor color = index == 7 ? ChartColor::c8 : static_cast<ChartColor>(std::min(index, 6));
        model.bar.push_back(segment(names[index], 0.1, DiskSwatch::chart(color)));
        model.legend.push_back({QString::fromUtf8(names[index]), DiskSwatch::chart(color), QStringLiteral("1 GB")});
    }
    model.legend.push_back({QStringLiteral("Available"), DiskSwatch::available(), QStringLiteral("200 GB")});
    // No fixed width here: the section fills the host's 1208-wide window, which gives the legend
    // the width that five columns need.
    OverviewHost host;
    auto* section = host.place(new OverviewDiskSection(model), Qt::AlignTop);
    const QImage image = host.grab(QStringLiteral("overview_disk_locations"));
    OverviewUsageBar* bar = section->usageBar();
    // Segment 6 (the seventh) and 7 ("Other").
    const auto rects = OverviewUsageBar::segmentRects(model.bar, bar->width(), 18);
    // The rectangles were worked out from the bar's actual width, so their centres land inside
    // what was painted; `toPoint` rounds them to whole pixels for the reader.
    EXPECT_TRUE(near(pixelOf(image, bar, rects[6].center().toPoint()), QColor(139, 142, 152)));
    EXPECT_TRUE(near(pixelOf(image, bar, rects[7].center().toPoint()), QColor(109, 112, 120)));

    // Nine entries over a 1160-wide legend: five columns, the fifth ending
    // at the full width.
    const auto items = section->legendItems();
    ASSERT_EQ(items.size(), 9U);
    // Each swatch in its chart colour: c1 to c6, c7 from the seventh on,
    // c8 for "Other".
    const QColor swatches[] = {{61, 123, 224}, {46, 158, 154}, {122, 98, 214}, {197, 128, 36},
                               {207, 90, 113}, {94, 159, 75},  {139, 142, 152}, {109, 112, 120}};
    for (int index = 0; index < 8; ++index) {
        const QWidget* swatch = items[std::size_t(index)]->swatchView();
        EXPECT_TRUE(near(pixelOf(image, swatch, swatch->rect().center()), swatches[index])) << index;
    }
    // Items in one column share an x, so the number of distinct values is the number of columns.
    // Nine items make a row of five and a row of four, which puts `items[5]` at the start of the
    // second row, under `items[0]`.
    std::set<int> columns;
    for (const auto* item : items) columns.insert(item->x());
    EXPECT_EQ(columns.size(), 5U);
    // `QRect::right()` is x + width - 1, the last pixel inside, so one is added to compare it with
    // a width.
    EXPECT_EQ(items[4]->geometry().right() + 1, section->legend()->width());
    EXPECT_EQ(items[5]->x(), items[0]->x());
    EXPECT_GT(items[5]->y(), items[0]->y());
}

// A legend name is never cut: whole on one line where its column leaves it
// room beside the size, wrapped onto a second line where it does not, the
// row below making way; the size in the same body font as the name.
TEST(OverviewDiskSection, ALegendNameShowsWholeOnOneLineWhereItFitsAndWrapsWhereItDoesNot) {
    auto model = capacityOnly();
    model.notScanned = false;
    const struct {
        const char* name;
        const char* size;
        ChartColor color;
    } categories[] = {
        {"Photos & video", "90.6 GB", ChartColor::c2},    {"Documents", "67.6 GB", ChartColor::c3},
        {"Applications", "62.4 GB", ChartColor::c1},      {"macOS & system data", "50.2 GB", ChartColor::c8},
        {"Developer", "42.1 GB", ChartColor::c5},         {"Virtual machines", "38.6 GB", ChartColor::c4},
        {"App data & caches", "28.1 GB", ChartColor::c7}, {"Music", "6.40 GB", ChartColor::c6}};
    for (const auto& category : categories) {
        model.legend.push_back({QString::fromUtf8(category.name), DiskSwatch::chart(category.color),
                                QString::fromUtf8(category.size)});
    }
    model.legend.push_back({QStringLiteral("Available"), DiskSwatch::available(), QStringLiteral("126 GB")});
    // Four columns of 238, five of 219 (the regular window), four of 200
    // (the compact one).
    const struct {
        int width;
        bool wraps;
    } widths[] = {{1000, false}, {1160, true}, {850, true}};
    for (const auto& each : widths) {
        SCOPED_TRACE(each.width);
        // A new section for each width, so no layout is carried over from the width before. The
        // fixture starts at 600, hence the new width and the second settle before measuring.
        BarSection fixture(model);
        fixture.section->setFixedWidth(each.width);
        fixture.host.settle();
        fixture.host.grab(QStringLiteral("overview_disk_legend_") + QString::number(each.width));
        const auto items = fixture.section->legendItems();
        ASSERT_EQ(items.size(), 9U);
        // Items come in the model's order, so index 3 is "macOS & system data", the longest name
        // in the list and the one whose column may be too narrow for it.
        const mvdesign::MVLegendItem* system = items[3];
        const mvdesign::MVText* name = system->nameView();
        const int oneLine = name->sizeHint().height();
        EXPECT_EQ(name->shownText(), QStringLiteral("macOS & system data"));
        EXPECT_GE(name->height(), name->heightForWidth(name->width()));
        if (each.wraps) {
            // One and a half lines lies between one line and two, so the check doesn't depend on
            // the exact line spacing: with a line of 16 the name must be higher than 24, which two
            // lines of about 32 are.
            EXPECT_GT(name->height(), oneLine * 3 / 2);
        } else {
            EXPECT_EQ(name->height(), oneLine);
        }
        // The size keeps its whole text at the trailing edge, in the
        // name's font.
        EXPECT_EQ(system->sizeView()->shownText(), QStringLiteral("50.2 GB"));
        EXPECT_EQ(system->sizeView()->font(), mvdesign::MVFont::body());
        // The last pixel inside the item is its width less one, so the size ends flush with the
        // item's trailing edge.
        EXPECT_EQ(system->sizeView()->geometry().right(), system->width() - 1);
        // Every item holds its name's lines, and the rows do not overlap.
        for (const mvdesign::MVLegendItem* item : items) {
            const mvdesign::MVText* itemName = item->nameView();
            EXPECT_EQ(itemName->shownText(), item->name());
            EXPECT_GE(itemName->height(), itemName->heightForWidth(itemName->width()))
                << item->name().toStdString();
            EXPECT_TRUE(item->rect().contains(itemName->geometry())) << item->name().toStdString();
            for (const mvdesign::MVLegendItem* other : items) {
                // An item always intersects itself, so it is left out; every other pair is
                // compared, neighbours in a row as well as items above and below.
                if (other == item) continue;
                EXPECT_FALSE(other->geometry().intersects(item->geometry())) << item->name().toStdString();
            }
        }
    }
}

TEST(OverviewDiskSection, NotScannedHidesTheLegendAndTwoEntriesOfOneNameAreBothShown) {
    auto model = capacityOnly();
    model.notScanned = false;
    // Both entries bear the same name on purpose. A legend that looked its items up by name would
    // merge them or reuse one; two items at different x show that each entry gets its own.
    model.legend = {{QStringLiteral("Projects"), DiskSwatch::chart(ChartColor::c1), QStringLiteral("1 GB")},
                    {QStringLiteral("Projects"), DiskSwatch::chart(ChartColor::c2), QStringLiteral("2 GB")}};
    OverviewHost host;
    auto* section = host.place(new OverviewDiskSection(model), Qt::AlignTop);
    ASSERT_EQ(section->legendItems().size(), 2U);
    // `isVisibleTo` takes in a hidden parent anywhere between the widget and the window, so it
    // answers whether the legend would really be seen.
    EXPECT_TRUE(section->legend()->isVisibleTo(host.window.get()));
    for (auto* item : section->legendItems()) EXPECT_TRUE(item->isVisibleTo(host.window.get()));
    EXPECT_NE(section->legendItems()[0]->x(), section->legendItems()[1]->x());

    model.notScanned = true;
    // Two things are tried in one render: the legend's entries stay in the model, so it is the
    // flag that hides them, while an empty note has to hide its view even though the disk is not
    // scanned.
    model.note.clear();
    section->render(model);
    host.settle();
    EXPECT_FALSE(section->legend()->isVisibleTo(host.window.get()));
    EXPECT_FALSE(section->noteView()->isVisibleTo(host.window.get()));
    host.grab(QStringLiteral("overview_disk_not_scanned"));
}

TEST(OverviewEmptyCard, ADisabledButtonKeepsItsIdentifier) {
    OverviewHost host;
    int scans = 0;
    auto* card = host.place(new OverviewEmptyCard(QStringLiteral("No scan yet"), QStringLiteral("Scan Disk"),
                                                  QStringLiteral("Scan the startup disk."), true,
                                                  QStringLiteral("live.overview.primary"), [&] { ++scans; }),
                            Qt::AlignTop);
    auto* button = card->findChild<mvdesign::MVButton*>(QStringLiteral("live.overview.primary"));
    // The lookup by identifier and the card's own accessor must lead to the same widget; the last
    // check repeats the lookup after the button has been disabled.
    ASSERT_EQ(button, card->scanButton());
    EXPECT_EQ(button->text(), QStringLiteral("Scan Disk"));
    button->click();
    EXPECT_EQ(scans, 1);
    host.grab(QStringLiteral("overview_empty_card"));
    // The second render passes false for the enabled state and gives no identifier or callback, so
    // both have to survive from construction. The button must also stay the same object, since
    // `button` is used again below.
    card->render(QStringLiteral("No scan yet"), QStringLiteral("Scan Disk"), QStringLiteral("Scan the startup disk."),
                 false);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(card->findChild<mvdesign::MVButton*>(QStringLiteral("live.overview.primary")), button);
}

}  // namespace
}  // namespace mvfeatures
