// The startup disk card over a store whose volume figures, scan, usage
// breakdown and content bar the tests set directly: which of the four forms
// shows, the palette of the parts, and the clamping that keeps a scan that
// found more than the disk reports inside the used part of the bar.
#include <gtest/gtest.h>

#include <numeric>

#include "MVCore/view_models/OverviewDiskModel.h"
#include "OverviewTestSupport.h"

namespace mvcore {
namespace {

using testing::OverviewStore;
using Part = UsageBreakdown::Part;

constexpr std::uint64_t GB = 1'000'000'000;

// Sum of the segment fractions, thus the share of the whole bar that is filled. The start value
// must be 0.0: std::accumulate takes the type of its running sum from it, and an integer 0 would
// cut each step down to a whole number.
double barTotal(const OverviewDiskModel& model) {
    return std::accumulate(model.bar.begin(), model.bar.end(), 0.0,
                           [](double sum, const DiskSegment& segment) { return sum + segment.fraction; });
}

std::vector<DiskSwatch> barSwatches(const OverviewDiskModel& model) {
    std::vector<DiskSwatch> swatches;
    for (const DiskSegment& segment : model.bar) swatches.push_back(segment.swatch);
    return swatches;
}

std::vector<QString> legendNames(const OverviewDiskModel& model) {
    std::vector<QString> names;
    for (const DiskLegendEntry& entry : model.legend) names.push_back(entry.name);
    return names;
}

DiskSwatch chart(ChartColor color) {
    return DiskSwatch::chart(color);
}

// The content model ready with a bar of `session`.
void contentReady(OverviewStore& store, ContentBar bar) {
    // The session is copied out first, since bar is moved into the phase. A ready phase alone does
    // not make a category bar show: its session must also be that of the completed scan.
    const QString session = bar.sessionID;
    store.app->content().setPhase(ContentPhases::Ready{.session = session, .bar = std::move(bar)});
}

TEST(OverviewDiskModelTest, WithoutCapacityTheCardSaysSoAndShowsNoFigures) {
    // Missing capacity outranks the scan: with a 5 GB breakdown at hand the card still draws no
    // bar and no legend, because a share of an unknown size cannot be given. Of the values
    // checked, notScanned alone differs between the two rounds.
    for (const bool scanned : {false, true}) {
        SCOPED_TRACE(scanned ? "after a scan with a breakdown" : "before a scan");
        OverviewStore store(false);
        if (scanned) {
            store.complete();
            store.breakdown({{"Home folder", 5 * GB}});
        }
        const OverviewDiskModel model(*store.app);
        EXPECT_EQ(model.title, QStringLiteral("Startup disk"));
        EXPECT_EQ(model.subtitle, QStringLiteral("Capacity unavailable"));
        EXPECT_EQ((std::vector{model.capacity, model.used, model.available}),
                  (std::vector<QString>{"-", "-", "-"}));
        EXPECT_EQ(model.availableLabel, QStringLiteral("Available"));
        EXPECT_TRUE(model.bar.empty());
        EXPECT_TRUE(model.legend.empty());
        EXPECT_EQ(model.notScanned, !scanned);
        EXPECT_EQ(model.note,
                  QStringLiteral("macOS did not report this disk's capacity, so no numbers are shown."));
        EXPECT_EQ(model.barAccessibility, QStringLiteral("Disk capacity is unavailable"));
    }
}

TEST(OverviewDiskModelTest, CapacityAloneDrawsOneUsedSegment) {
    OverviewStore store(false);
    store.capacity(1'000 * GB, 250 * GB);
    // Used is 1000 - 250 = 750 GB, so the one segment covers 0.75 and the remaining quarter stays
    // undrawn. Without a breakdown the legend is empty.
    const OverviewDiskModel model(*store.app);
    EXPECT_EQ(model.title, QStringLiteral("Macintosh HD"));
    EXPECT_EQ((std::vector{model.capacity, model.used, model.available}),
              (std::vector<QString>{"1000 GB", "750 GB", "250 GB"}));
    EXPECT_EQ(
        model.bar,
        (std::vector<DiskSegment>{{"Used", 0.75, DiskSwatch::usedUnclassified(), "Used: 750 GB", 750 * GB}}));
    EXPECT_TRUE(model.legend.empty());
    EXPECT_TRUE(model.notScanned);
    EXPECT_FALSE(model.showsLegend());
    EXPECT_EQ(model.barAccessibility, QStringLiteral("750 GB used of 1000 GB"));
    EXPECT_EQ(model.note, QStringLiteral("Used and available space come from macOS. The breakdown by scanned "
                                         "location appears after the first scan."));
}

TEST(OverviewDiskModelTest, TheSubtitleLeavesOutWhatTheVolumeDoesNotSay) {
    // internal has three states: true and false give "Internal" and "External", and an empty value
    // drops the word together with its separator, as an empty format does.
    const struct {
        std::optional<bool> internal;
        std::optional<QString> format;
        const char* subtitle;
    } cases[] = {
        {true, QStringLiteral("APFS"), "995 GB \u00b7 Internal \u00b7 APFS"},
        {false, std::nullopt, "995 GB \u00b7 External"},
        {std::nullopt, QStringLiteral("ext4"), "995 GB \u00b7 ext4"},
        {std::nullopt, std::nullopt, "995 GB"},
    };
    for (const auto& c : cases) {
        OverviewStore store(false);
        store.capacity(995 * GB, 100 * GB, c.internal, c.format);
        EXPECT_EQ(OverviewDiskModel(*store.app).subtitle, QString::fromUtf8(c.subtitle));
    }
}

TEST(OverviewDiskModelTest, FractionsAreReadAtTwoDecimalsOfAPercent) {
    OverviewStore store(false);
    store.capacity(3 * GB, 2 * GB);  // one third used: 33.33 %
    // EXPECT_EQ on a double is exact, so a raw 1/3 or one rounded to another precision would fail:
    // the fraction has to be rounded to four decimals.
    EXPECT_EQ(OverviewDiskModel(*store.app).bar.at(0).fraction, 0.3333);
}

TEST(OverviewDiskModelTest, LocationPartsTakeThePaletteInOrderAndOtherLastTakesTheReservedSlot) {
    // Both cases have nine parts. The first seven take c1 to c7, the eighth repeats c7 since the
    // colours do not start over, and the ninth depends on its name: a last part called "Other"
    // takes the reserved c8, another name takes c7 again.
    const struct {
        const char* name;
        const char* lastName;
        ChartColor lastColor;
    } cases[] = {
        {"\"Other\" last", "Other", ChartColor::c8},
        {"a named ninth part", "Downloads", ChartColor::c7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OverviewStore store(false);
        store.capacity(1'000 * GB, 100 * GB);
        store.complete();
        std::vector<Part> parts;
        for (int index = 1; index <= 8; ++index)
            parts.push_back({QStringLiteral("Part %1").arg(index), 10 * GB});
        // The nine parts add up to 90 GB of the 900 GB used, so a tenth segment follows for the
        // rest, in a swatch outside the chart colours.
        parts.push_back({QString::fromUtf8(c.lastName), 10 * GB});
        store.breakdown(parts);
        const OverviewDiskModel model(*store.app);
        using enum ChartColor;
        EXPECT_EQ(barSwatches(model),
                  (std::vector<DiskSwatch>{chart(c1), chart(c2), chart(c3), chart(c4), chart(c5), chart(c6),
                                           chart(c7), chart(c7), chart(c.lastColor),
                                           DiskSwatch::usedUnclassified()}));
    }
}

TEST(OverviewDiskModelTest, OtherInTheMiddleIsColouredLikeAnyPart) {
    OverviewStore store(false);
    store.capacity(1'000 * GB, 100 * GB);
    store.complete();
    // The reserved colour needs both the name and the last place. "Other" comes first here, so it
    // takes c1 and the next part goes on with c2.
    store.breakdown({{"Other", 10 * GB}, {"Home folder", 5 * GB}});
    const OverviewDiskModel model(*store.app);
    EXPECT_EQ(model.bar.at(0).swatch, chart(ChartColor::c1));
    EXPECT_EQ(model.bar.at(1).swatch, chart(ChartColor::c2));
}

TEST(OverviewDiskModelTest, ALocationBreakdownBelowTheUsedSpaceShowsTheRestAsNotScanned) {
    OverviewStore store(false);
    // 600 GB are used and the two parts cover 300 + 100, so 200 GB remain as "Not scanned".
    // Fractions are of the whole capacity and not of the used space: 300 / 1000 = 0.3.
    store.capacity(1'000 * GB, 400 * GB);
    mvengine::ScanSnapshot snapshot = OverviewStore::snapshot(QStringLiteral("s1"));
    snapshot.coverage = mvengine::Coverage::Partial;
    store.complete(snapshot);
    store.breakdown({{"Home folder", 300 * GB}, {"Other", 100 * GB}});
    const OverviewDiskModel model(*store.app);
    EXPECT_FALSE(model.notScanned);
    EXPECT_TRUE(model.showsLegend());
    EXPECT_EQ(model.bar,
              (std::vector<DiskSegment>{
                  {"Home folder", 0.3, chart(ChartColor::c1), "Home folder: 300 GB", 300 * GB},
                  {"Other", 0.1, chart(ChartColor::c8), "Other: 100 GB", 100 * GB},
                  {"Not scanned", 0.2, DiskSwatch::usedUnclassified(), "Not scanned: 200 GB", 200 * GB},
              }));
    // Available ends the legend but has no segment: the bar's fractions sum to 0.6 and the free
    // 0.4 is left empty.
    EXPECT_EQ(model.legend, (std::vector<DiskLegendEntry>{
                                {"Home folder", chart(ChartColor::c1), "300 GB"},
                                {"Other", chart(ChartColor::c8), "100 GB"},
                                {"Not scanned", DiskSwatch::usedUnclassified(), "200 GB"},
                                {"Available", DiskSwatch::available(), "400 GB"},
                            }));
    EXPECT_EQ(model.note,
              QStringLiteral("Sizes are allocated bytes in the scanned locations. Used space outside "
                             "them, such as system data and other users, is shown as Not scanned. This "
                             "is a partial scan: some locations were skipped or unreadable."));
    // The location form speaks just the scanned parts, while the category form does name "Not
    // scanned".
    EXPECT_EQ(model.barAccessibility,
              QStringLiteral("Scanned space by location: Home folder 300 GB, Other 100 GB"));
}

TEST(OverviewDiskModelTest, ScannedBytesEqualToTheUsedSpaceNeedNoNotScannedPartNorCap) {
    OverviewStore store(false);
    store.capacity(1'000 * GB, 400 * GB);
    store.complete();
    // 600 GB scanned against 600 used is the boundary between the neighbouring tests: the rest is
    // 0, so no empty part is added, and the cap sentence needs strictly more than the used space.
    store.breakdown({{"Home folder", 600 * GB}});
    const OverviewDiskModel model(*store.app);
    EXPECT_EQ(legendNames(model), (std::vector<QString>{"Home folder", "Available"}));
    EXPECT_EQ(model.note,
              QStringLiteral("Sizes are allocated bytes in the scanned locations. Used space outside "
                             "them, such as system data and other users, is shown as Not scanned."));
}

// A scan can count more than the used space the system reports (purgeable
// space, clones): the parts then fill exactly the used share of the bar and
// never the free part, while tips and legend keep the sizes found.
TEST(OverviewDiskModelTest, ALocationScanAboveTheUsedSpaceFillsExactlyTheUsedShare) {
    OverviewStore store(false);
    store.capacity(1'000 * GB, 400 * GB);
    store.complete();
    // 500 + 300 = 800 GB against 600 used. Parts are placed in order: the first takes 0.5, which
    // leaves 0.1 for the second instead of its own 0.3. Without that limit the bar would reach 0.8
    // and cover part of the free 0.4.
    store.breakdown({{"Home folder", 500 * GB}, {"Other", 300 * GB}});
    const OverviewDiskModel model(*store.app);
    ASSERT_EQ(model.bar.size(), 2u);
    EXPECT_EQ(model.bar[0].fraction, 0.5);
    EXPECT_EQ(model.bar[1].fraction, 0.1) << "the part larger than what remains covers only the rest";
    EXPECT_DOUBLE_EQ(barTotal(model), 0.6);
    EXPECT_EQ(model.bar[1].tip, QStringLiteral("Other: 300 GB"));
    EXPECT_EQ(model.bar[1].bytes, 300 * GB);
    EXPECT_EQ(model.legend[1].size, QStringLiteral("300 GB"));
    EXPECT_TRUE(
        model.note.contains(QStringLiteral(" The scan found more than the used space macOS reports, because "
                                           "purgeable space and clones are counted differently, so the bar "
                                           "is capped.")));
}

// A bar with the same 1000 and 400 GB that its callers give the store, so 600 GB used. Matching
// available figures keep the plain "Available" label; parts, notScanned and the other fields are
// left to the caller.
ContentBar contentBar(const QString& session) {
    ContentBar bar;
    bar.sessionID = session;
    bar.capacity = 1'000 * GB;
    bar.available = 400 * GB;
    return bar;
}

TEST(OverviewDiskModelTest, CategoriesColourOnlyClassifiedPartsInTurn) {
    OverviewStore store(false);
    store.capacity(1'000 * GB, 400 * GB);
    store.complete();
    ContentBar bar = contentBar(QStringLiteral("s1"));
    // The third field marks unclassified content and goes with the colour: both flagged parts take
    // c8 and use up no turn, so the classified ones run c1, c2, c3 without gaps. The parts sum to
    // 400 GB, which with 200 not scanned makes the 600 used.
    bar.parts = {{"Applications", 100 * GB, false},
                 {"Unclassified", 50 * GB, true},
                 {"Media", 100 * GB, false},
                 {"Unclassified 2", 50 * GB, true},
                 {"Caches", 100 * GB, false}};
    bar.notScanned = 200 * GB;
    contentReady(store, bar);
    const OverviewDiskModel model(*store.app);
    using enum ChartColor;
    EXPECT_EQ(barSwatches(model), (std::vector<DiskSwatch>{chart(c1), chart(c8), chart(c2), chart(c8),
                                                           chart(c3), DiskSwatch::usedUnclassified()}));
    EXPECT_EQ(model.bar.back(), (DiskSegment{"Not scanned", 0.2, DiskSwatch::usedUnclassified(),
                                             "Not scanned: 200 GB", 200 * GB}));
    EXPECT_EQ(model.legend.back(), (DiskLegendEntry{"Available", DiskSwatch::available(), "400 GB"}));
    EXPECT_EQ(model.availableLabel, QStringLiteral("Available"));
    EXPECT_EQ(
        model.barAccessibility,
        QStringLiteral("Scanned space by category: Applications 100 GB, Unclassified 50.0 GB, Media 100 GB, "
                       "Unclassified 2 50.0 GB, Caches 100 GB, Not scanned 200 GB"));
    EXPECT_EQ(model.note,
              QStringLiteral("Sizes are allocated bytes in the scanned locations. A category says what "
                             "kind of content the space holds; it is not a cleanup suggestion. Not "
                             "scanned is used space the scan did not cover, such as skipped locations, "
                             "other volumes, snapshots and purgeable space."));
}

TEST(OverviewDiskModelTest, TheSeventhClassifiedCategoryWrapsToTheFirstColour) {
    OverviewStore store(false);
    store.capacity(1'000 * GB, 400 * GB);
    store.complete();
    ContentBar bar = contentBar(QStringLiteral("s1"));
    // Eight classified parts at index 0 to 7. Categories cycle through seven colours: index 6
    // gives c7, and index 7, the eighth part, starts again at c1. Location parts differ here, as
    // they stay on c7.
    for (int index = 0; index < 8; ++index)
        bar.parts.push_back({QStringLiteral("C%1").arg(index), GB, false});
    contentReady(store, bar);
    const OverviewDiskModel model(*store.app);
    EXPECT_EQ(model.bar.at(6).swatch, chart(ChartColor::c7));
    EXPECT_EQ(model.bar.at(7).swatch, chart(ChartColor::c1));
}

TEST(OverviewDiskModelTest, ACategoryBarOfNoCapacityHasOnlyZeroFractions) {
    OverviewStore store(false);
    store.capacity(1'000 * GB, 400 * GB);
    store.complete();
    ContentBar bar = contentBar(QStringLiteral("s1"));
    // Category fractions are taken against the bar's own capacity, here 0, although the store
    // reports 1000 GB. Dividing by it gives no usable share, so both segments must come out as 0
    // while remaining in the bar.
    bar.capacity = 0;
    bar.available = 0;
    bar.parts = {{"Media", 100 * GB, false}};
    bar.notScanned = 5 * GB;
    contentReady(store, bar);
    const OverviewDiskModel model(*store.app);
    ASSERT_EQ(model.bar.size(), 2u);
    for (const DiskSegment& segment : model.bar)
        EXPECT_EQ(segment.fraction, 0.0) << segment.name.toStdString();
}

TEST(OverviewDiskModelTest, ACategoryBarAboveItsUsedSpaceIsCappedAndSaysSo) {
    OverviewStore store(false);
    store.capacity(1'000 * GB, 400 * GB);
    store.complete();
    ContentBar bar = contentBar(QStringLiteral("s1"));
    // 500 + 300 = 800 GB is 200 over the 600 used, which the test states itself as overshoot. The
    // second part is cut to the remaining 0.1 while its tip keeps 300 GB.
    bar.parts = {{"Media", 500 * GB, false}, {"Documents", 300 * GB, false}};
    bar.overshoot = 200 * GB;
    bar.isPartial = true;
    contentReady(store, bar);
    const OverviewDiskModel model(*store.app);
    EXPECT_DOUBLE_EQ(barTotal(model), 0.6);
    EXPECT_EQ(model.bar.at(1).tip, QStringLiteral("Documents: 300 GB"));
    // The sentence on the cap comes before the one on the partial scan. Its wording differs from
    // the location form, which speaks of macOS and also names purgeable space.
    EXPECT_TRUE(model.note.endsWith(QStringLiteral(
        " The scan found more than the used space the volume reports, because clones are counted "
        "differently, so "
        "the bar is capped. This is a partial scan: some locations were skipped or unreadable.")));
}

TEST(OverviewDiskModelTest, AnAvailableFigureOtherThanTheVolumesIsNamedApart) {
    OverviewStore store(false);
    store.capacity(1'000 * GB, 400 * GB);
    store.complete();
    ContentBar bar = contentBar(QStringLiteral("s1"));
    // 350 GB in the bar against 400 in the volume: the two labels explain the 50 GB gap. Card and
    // legend keep their own figures, so a plain "Available" for both would put two numbers under
    // one name.
    bar.available = 350 * GB;
    contentReady(store, bar);
    const OverviewDiskModel model(*store.app);
    EXPECT_EQ(model.available, QStringLiteral("400 GB")) << "the figure stays the volume's";
    EXPECT_EQ(model.availableLabel, QStringLiteral("Available incl. purgeable"));
    EXPECT_EQ(model.legend.back(),
              (DiskLegendEntry{"Free, excl. purgeable", DiskSwatch::available(), "350 GB"}));
}

TEST(OverviewDiskModelTest, ACategoryBarCountsOnlyForTheCompletedScanItWasMadeFor) {
    // A ready bar is used under two conditions: the shown scan is complete, and its session is the
    // bar's. The default complete() belongs to "s1", so a bar of "s0" is left aside and the
    // location breakdown shows instead.
    const struct {
        const char* name;
        bool completed;
        const char* barSession;
        const char* expectedFirstLegend;  // none: the capacity-only form
    } cases[] = {
        {"the shown scan's bar", true, "s1", "Media"},
        {"an older scan's bar falls back to the locations", true, "s0", "Home folder"},
        {"a running scan shows the capacity only", false, "s1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OverviewStore store(false);
        store.capacity(1'000 * GB, 400 * GB);
        if (c.completed) {
            store.complete();
            // Breakdown and bar both hold 600 GB, all the used space, so the first legend name is
            // what tells the location form from the category form.
            store.breakdown({{"Home folder", 600 * GB}});
        } else {
            store.scanRuns();
        }
        ContentBar bar = contentBar(QString::fromUtf8(c.barSession));
        bar.parts = {{"Media", 600 * GB, false}};
        contentReady(store, bar);
        const OverviewDiskModel model(*store.app);
        if (c.expectedFirstLegend == nullptr) {
            EXPECT_TRUE(model.notScanned);
            EXPECT_EQ(model.bar.at(0).name, QStringLiteral("Used"));
        } else {
            EXPECT_EQ(model.legend.at(0).name, QString::fromUtf8(c.expectedFirstLegend));
        }
    }
}

TEST(OverviewDiskModelTest, EqualValuesHashEqually) {
    OverviewStore store(false);
    store.capacity(1'000 * GB, 400 * GB);
    store.complete();
    store.breakdown({{"Home folder", 300 * GB}});
    const OverviewDiskModel first(*store.app);
    const OverviewDiskModel second(*store.app);
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::hash<OverviewDiskModel>{}(first), std::hash<OverviewDiskModel>{}(second));
    // Unequal values may share a hash in general; these two must not, which shows that the colour
    // takes part in the hash.
    EXPECT_NE(std::hash<DiskSwatch>{}(chart(ChartColor::c1)), std::hash<DiskSwatch>{}(chart(ChartColor::c2)));
}

}  // namespace
}  // namespace mvcore
