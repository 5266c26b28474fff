/*
 * Pins down the screen presets, their text forms and the catalog of screens built on them. The
 * preset enum is compared with a hand-kept list of its cases, from which the expected raw values
 * are derived. The catalog tests then check size, order, grouping, theme and window size, and that
 * lookup and dark copies leave the catalog as it is. Group and window height are not stored in an
 * entry: the first follows from its id and the second from its width, so many checks here guard
 * those two derivations.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "MVCore/preset/ScreenCatalog.h"
#include "QtPrinting.h"

namespace mvcore::preset {
namespace {

// Every case with its name as written in the code, in declaration order.
#define PRESET_CASE(name) std::pair{ScreenPreset::name, std::string_view(#name)}
// The macro stringizes the same token that names the enum case, so the pair cannot drift apart
// through a typing error. A new preset has to be added here at its place in the enum, since the
// test below compares by index. The string views point at string literals and therefore stay valid
// for the whole run.
const std::vector<std::pair<ScreenPreset, std::string_view>> presetCaseNames{
    PRESET_CASE(welcome),           PRESET_CASE(setup),
    PRESET_CASE(setupFilled),       PRESET_CASE(overviewSkipped),
    PRESET_CASE(setupRerun),        PRESET_CASE(accessBefore),
    PRESET_CASE(accessWaiting),     PRESET_CASE(accessAfter),
    PRESET_CASE(overviewFirst),     PRESET_CASE(overviewDone),
    PRESET_CASE(overviewFocused),   PRESET_CASE(scanning),
    PRESET_CASE(summary),           PRESET_CASE(cleanup),
    PRESET_CASE(cleanupExcluded),   PRESET_CASE(large),
    PRESET_CASE(largeMenu),         PRESET_CASE(dups),
    PRESET_CASE(apps),              PRESET_CASE(appsRunning),
    PRESET_CASE(appsExcluded),      PRESET_CASE(leftovers),
    PRESET_CASE(dev),               PRESET_CASE(analysis),
    PRESET_CASE(analysisDrill),     PRESET_CASE(confirm),
    PRESET_CASE(confirmExpanded),   PRESET_CASE(permanent),
    PRESET_CASE(progress),          PRESET_CASE(resultSuccess),
    PRESET_CASE(resultPartial),     PRESET_CASE(resultStopped),
    PRESET_CASE(history),           PRESET_CASE(settings),
    PRESET_CASE(settingsOpenpanel), PRESET_CASE(reminder),
    PRESET_CASE(reminderOpened),    PRESET_CASE(settingsExcluded),
    PRESET_CASE(cleanupLoading),    PRESET_CASE(cleanupNoscan),
    PRESET_CASE(largeNoresults),    PRESET_CASE(cleanupEmpty),
    PRESET_CASE(dupsEmpty),         PRESET_CASE(overviewLimited),
    PRESET_CASE(overviewCancelled), PRESET_CASE(analysisLimited),
    PRESET_CASE(cleanupLimited),    PRESET_CASE(largeCloud),
    PRESET_CASE(overviewStale),     PRESET_CASE(confirmStale),
    PRESET_CASE(historyEmpty),      PRESET_CASE(settingsNoexcl),
    PRESET_CASE(cleanupAllexcluded), PRESET_CASE(devAllexcluded),
    PRESET_CASE(settingsSkipped),   PRESET_CASE(settingsRestored),
};
#undef PRESET_CASE

// Puts a hyphen before each ASCII capital and lowers it, so "cleanupNoscan" becomes
// "cleanup-noscan". A capital is the sole word break it knows, which is why "settingsNoexcl" gives
// "settings-noexcl" with one hyphen. A name starting with a capital would get a leading hyphen.
QString kebabCase(std::string_view caseName) {
    std::string text;
    for (const char c : caseName) {
        if (c >= 'A' && c <= 'Z') {
            text += '-';
            text += char(c - 'A' + 'a');
        } else {
            text += c;
        }
    }
    return QString::fromStdString(text);
}

TEST(PresetScreenPresetTest, RawValuesAreTheCaseNamesInKebabCase) {
    // The fixed count makes adding or removing a preset a deliberate change in this test. The size
    // check that follows also keeps the indexing in the loop within the list.
    ASSERT_EQ(presetCaseNames.size(), 56u);
    const auto cases = allCases<ScreenPreset>();
    ASSERT_EQ(cases.size(), presetCaseNames.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [preset, name] = presetCaseNames[i];
        SCOPED_TRACE(std::string(name));
        EXPECT_EQ(cases[i], preset);  // declaration order
        // The text is checked in both directions, so a case whose name is written correctly but
        // not read back would still fail.
        EXPECT_EQ(QString(rawValue(preset)), kebabCase(name));
        EXPECT_EQ(fromRawValue<ScreenPreset>(kebabCase(name)), preset);
    }
}

TEST(PresetScreenPresetTest, OnlyTheExactRawValueNamesAPreset) {
    EXPECT_EQ(fromRawValue<ScreenPreset>(u"cleanup-noscan"), ScreenPreset::cleanupNoscan);
    // Each text is one small step from a valid value: another case, the name as spelled in code, a
    // space at either end, an underscore for the hyphen, or nothing at all. None may be normalized
    // into a match.
    for (const char16_t* text : {u"Cleanup-noscan", u"cleanupNoscan", u"cleanup-noscan ", u" cleanup", u"CLEANUP",
                                 u"cleanup_noscan", u""}) {
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        EXPECT_EQ(fromRawValue<ScreenPreset>(QStringView(text)), std::nullopt);
    }
    EXPECT_EQ(fromRawValue<ScreenTheme>(u"dark"), ScreenTheme::dark);
    EXPECT_EQ(fromRawValue<ScreenTheme>(u"Dark"), std::nullopt);
    EXPECT_EQ(QString(rawValue(ScreenTheme::light)), QStringLiteral("light"));
}

TEST(PresetScreenCatalogTest, SeventyThreeUniqueEntriesInFourGroups) {
    const std::vector<ScreenEntry>& all = ScreenCatalog::all();
    ASSERT_EQ(all.size(), 73u);
    std::set<QString> ids;
    // insert() reports false in second when the id is already in the set, so a duplicate fails
    // with its own id in the message.
    for (const ScreenEntry& entry : all) EXPECT_TRUE(ids.insert(entry.id).second) << entry.id.toStdString();

    const std::vector<ScreenGroupEntries> grouped = ScreenCatalog::grouped();
    ASSERT_EQ(grouped.size(), 4u);
    // The four sizes add up to the whole catalog: 38 + 19 + 6 + 10 = 73. They also fix the index
    // ranges used in the order test: main is 0 to 37, states 38 to 56, dark 57 to 62 and compact
    // 63 to 72.
    const std::vector<std::pair<ScreenGroup, std::size_t>> expected{
        {ScreenGroup::main, 38}, {ScreenGroup::states, 19}, {ScreenGroup::dark, 6}, {ScreenGroup::compact, 10}};
    std::vector<ScreenEntry> regrouped;
    for (std::size_t i = 0; i < grouped.size(); ++i) {
        EXPECT_EQ(grouped[i].group, expected[i].first);
        EXPECT_EQ(grouped[i].entries.size(), expected[i].second);
        for (const ScreenEntry& entry : grouped[i].entries) {
            EXPECT_EQ(entry.group(), grouped[i].group) << entry.id.toStdString();
            regrouped.push_back(entry);
        }
    }
    // The groups follow each other in the catalog, so together they are it.
    EXPECT_EQ(regrouped, all);

    EXPECT_EQ(QString(rawValue(ScreenGroup::main)), QStringLiteral("Main"));
    // The raw value of the compact group is its window width as text, not its case name.
    EXPECT_EQ(QString(rawValue(ScreenGroup::compact)), QStringLiteral("1100"));
    EXPECT_EQ(fromRawValue<ScreenGroup>(u"States"), ScreenGroup::states);
}

TEST(PresetScreenCatalogTest, EachGroupHasItsThemeAndWidth) {
    for (const ScreenEntry& entry : ScreenCatalog::all()) {
        SCOPED_TRACE(entry.id.toStdString());
        const bool dark = entry.group() == ScreenGroup::dark;
        const bool compact = entry.group() == ScreenGroup::compact;
        EXPECT_EQ(entry.theme, dark ? ScreenTheme::dark : ScreenTheme::light);
        // Theme and width are stored in each entry independently of its id, so this is what keeps
        // them in step with the group the id implies.
        EXPECT_EQ(entry.windowWidth, compact ? 1100 : 1440);
        EXPECT_EQ(entry.windowHeight(), compact ? 760 : 960);
    }
}

TEST(PresetScreenCatalogTest, CatalogOrderIsKeptAsWritten) {
    const std::vector<ScreenEntry>& all = ScreenCatalog::all();
    EXPECT_EQ(all.front(), (ScreenEntry{"01", "Welcome", ScreenPreset::welcome, ScreenTheme::light, 1440}));
    // These positions are ones that sorting by id would break: "18b" comes before "17b", and "S19"
    // before "S17". Index 57 is the first dark entry, and index 70 is the eighth compact one, 63 +
    // 7.
    EXPECT_EQ(all[36].id, QStringLiteral("18b"));
    EXPECT_EQ(all[37], (ScreenEntry{"17b", "Settings - exclusions", ScreenPreset::settingsExcluded,
                                    ScreenTheme::light, 1440}));
    EXPECT_EQ(all[55].id, QStringLiteral("S19"));
    EXPECT_EQ(all[56].id, QStringLiteral("S17"));
    EXPECT_EQ(all[57], (ScreenEntry{"D1", "Overview - dark", ScreenPreset::overviewDone, ScreenTheme::dark, 1440}));
    EXPECT_EQ(all[70], (ScreenEntry{"R8", "Skip Setup → Overview", ScreenPreset::overviewSkipped,
                                    ScreenTheme::light, 1100}));
    EXPECT_EQ(all.back().id, QStringLiteral("R10"));
}

TEST(PresetScreenCatalogTest, EntryFindsOnlyExactIdentifiersOfTheCatalog) {
    const std::optional<ScreenEntry> gone = ScreenCatalog::entry(u"S13");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->preset, ScreenPreset::history);
    EXPECT_EQ(gone->title, QStringLiteral("File gone since the scan"));
    EXPECT_EQ(gone->group(), ScreenGroup::states);
    // Two entries may show the same preset, here "16" and "S13", so a preset does not identify an
    // entry; the id does.
    EXPECT_EQ(ScreenCatalog::entry(u"16")->preset, ScreenPreset::history);

    // "OF1" exists, but in the separate live-only list, so the catalog lookup must not find it.
    // "R11" is one past the last compact id.
    for (const char16_t* id : {u"OF1", u"s13", u"S13 ", u"", u"R11"}) {
        EXPECT_EQ(ScreenCatalog::entry(QStringView(id)), std::nullopt) << QString::fromUtf16(id).toStdString();
    }
}

TEST(PresetScreenCatalogTest, DarkCopiesChangeOnlyTheTheme) {
    const std::vector<ScreenEntry>& all = ScreenCatalog::all();
    // Dark copies keep their ids, and since the group comes from the id, a dark copy of a main
    // screen still counts as main.
    const std::vector<ScreenEntry> dark = ScreenCatalog::allDark();
    ASSERT_EQ(dark.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(dark[i].theme, ScreenTheme::dark);
        EXPECT_EQ(dark[i].id, all[i].id);
        EXPECT_EQ(dark[i].title, all[i].title);
        EXPECT_EQ(dark[i].preset, all[i].preset);
        EXPECT_EQ(dark[i].windowWidth, all[i].windowWidth);
    }
    EXPECT_EQ(all[0].theme, ScreenTheme::light);  // the catalog itself is untouched
    // Entry 57 is dark in the catalog, so this shows that with() can set the theme back to light
    // as well.
    EXPECT_EQ(all[57].with(ScreenTheme::light).theme, ScreenTheme::light);

    ASSERT_EQ(ScreenCatalog::liveOnly().size(), 1u);
    // The reference is used after further calls, so it relies on liveOnly() handing out a list
    // that outlives the call.
    const LiveOnlyScreenEntry& live = ScreenCatalog::liveOnly().front();
    EXPECT_EQ(live, (LiveOnlyScreenEntry{"OF1", "Old files - live fixture", ScreenTheme::light, 1440}));
    EXPECT_EQ(live.windowHeight(), 960);
    EXPECT_EQ(ScreenCatalog::liveOnlyDark(), std::vector{live.with(ScreenTheme::dark)});
    EXPECT_EQ(ScreenCatalog::liveOnlyDark().front().theme, ScreenTheme::dark);
}

TEST(PresetScreenCatalogTest, GroupComesFromTheFirstCharacterOnly) {
    // Only a capital S, D or R in first place selects a special group. Lower case, a later letter
    // as in "1S", an empty id and other letters as in "OF1" fall back to main.
    const std::vector<std::pair<const char*, ScreenGroup>> cases{
        {"S", ScreenGroup::states},   {"Sx", ScreenGroup::states}, {"D12", ScreenGroup::dark},
        {"R", ScreenGroup::compact},  {"s01", ScreenGroup::main},   {"d1", ScreenGroup::main},
        {"", ScreenGroup::main},      {"1S", ScreenGroup::main},   {"OF1", ScreenGroup::main},
    };
    for (const auto& [id, group] : cases) {
        EXPECT_EQ(ScreenEntry{.id = id}.group(), group) << id;
    }
    EXPECT_EQ(ScreenEntry{.windowWidth = 1100}.windowHeight(), 760);
    // Width 1280 belongs to no group and gets the tall window, so 1100 is treated as the special
    // case and 960 is the height otherwise.
    EXPECT_EQ(ScreenEntry{.windowWidth = 1280}.windowHeight(), 960);
}

}  // namespace
}  // namespace mvcore::preset
