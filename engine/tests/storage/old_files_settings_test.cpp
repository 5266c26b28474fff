// The Old Files settings as stored under "old_files": the written object, the
// key-by-key repair of a stored object with its report, and the check that
// refuses settings before a save.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "storage/old_files_settings.h"
#include "storage/preferences_test_support.h"

namespace mvengine::old_files_settings {
namespace {

using Keys = std::vector<std::string>;

// Sets every field to something other than its default, so a field dropped on the way to storage
// or back shows up as a difference. Several numbers sit at the edge of their type, yet the whole
// record must still pass validation, as the acceptance test further down expects.
OldFilesSettings customSettings() {
    OldFilesSettings settings;
    settings.minBytes = 1;
    settings.maxBytes = std::numeric_limits<std::uint64_t>::max();
    settings.ageDays = std::numeric_limits<std::uint32_t>::max();
    settings.usedFromSecs = std::numeric_limits<std::int64_t>::min();
    settings.usedToSecs = std::numeric_limits<std::int64_t>::max();
    settings.dateRule = OldDateRule::WithSpotlight;
    // The Ü takes two bytes in UTF-8 and checks that text beyond ASCII comes back unchanged.
    settings.roots = {"~/Movies", "/Volumes/Archiv Ü"};
    settings.exclusions = {};
    settings.sort = OldFilesSort::Name;
    settings.group = OldFilesGroup::Kind;
    return settings;
}

TEST(OldFilesSettingsTest, TheStoredObjectHasItsTenKeysInByteOrder) {
    // The adjacent raw strings join into one compact JSON text. A window end that is not set is
    // written as null and not left out, so the object has ten keys whatever the settings are.
    EXPECT_EQ(to_value(OldFilesSettings{}).dump(),
              R"({"age_days":180,"date_rule":"both_atime_mtime","exclusions":[".Trash",)"
              R"("Library/Application Support/MobileSync",".git","*.app","*.photolibrary","*.fcpbundle",)"
              R"("*.imovielibrary","*.musiclibrary","*.framework","*.bundle","*.plugin","*.kext"],)"
              R"("group":"none","max_bytes":2147483648,"min_bytes":20971520,"roots":["~"],)"
              R"("sort":"size_descending","used_from_secs":null,"used_to_secs":null})");
}

TEST(OldFilesSettingsTest, EveryValueSurvivesTheStoredFormAndItsText) {
    const std::vector<OldFilesSettings> samples = {OldFilesSettings{}, customSettings()};
    for (const OldFilesSettings& settings : samples) {
        // Going through text matters because a number can change its type when it is parsed. The
        // largest size, 18446744073709551615, would lose its last digits if it came back as a
        // double.
        const Json reread = Json::parse(to_value(settings).dump());
        // The report is compared too: a valid object must load without a single key being named as
        // repaired or defaulted.
        EXPECT_EQ(parse_stored(reread), (StoredSettings{settings, OldFilesLoadReportLoaded{}}));
    }
}

// The round trip shows that each listed case is read back as itself, so no two cases of one
// enumeration can share a stored form. The lists are written by hand, and a new enumerator is
// covered once it is added here.
TEST(OldFilesSettingsTest, EveryEnumerationCaseHasItsLowerCaseForm) {
    for (OldDateRule rule :
         {OldDateRule::BothAtimeMtime, OldDateRule::Mtime, OldDateRule::Atime, OldDateRule::WithSpotlight}) {
        OldFilesSettings settings;
        settings.dateRule = rule;
        EXPECT_EQ(parse_stored(to_value(settings)).settings.dateRule, rule);
    }
    for (OldFilesSort sort : {OldFilesSort::SizeDescending, OldFilesSort::SizeAscending,
                              OldFilesSort::OldestFirst, OldFilesSort::NewestFirst, OldFilesSort::Name}) {
        OldFilesSettings settings;
        settings.sort = sort;
        EXPECT_EQ(parse_stored(to_value(settings)).settings.sort, sort);
    }
    for (OldFilesGroup group : {OldFilesGroup::None, OldFilesGroup::Folder, OldFilesGroup::Kind}) {
        OldFilesSettings settings;
        settings.group = group;
        EXPECT_EQ(parse_stored(to_value(settings)).settings.group, group);
    }
    // The round trips would pass with whatever spelling the writer and the reader agree on. These
    // literals fix the spelling itself, which objects already stored depend on.
    EXPECT_EQ(stored_form(OldFilesSort::OldestFirst), "oldest_first");
    EXPECT_EQ(stored_form(OldDateRule::WithSpotlight), "with_spotlight");
}

// One row of the repair table. Both functions start from the defaults, one in stored form and one
// as settings, so a row states just what differs.
struct RepairCase {
    std::string name;
    std::function<void(Json&)> stored;                // applied to the stored form of the defaults
    std::function<void(OldFilesSettings&)> expected;  // applied to the defaults
    OldFilesLoadReport report;
};

// The report has three outcomes: loaded when nothing was wrong, defaulted when keys were merely
// absent, repaired when a value was invalid or a key unknown. Limits are tested from both sides
// where they matter: an age of 4294967295 days loads, while 4294967296, which would wrap to 0 in
// 32 bits, is reset.
TEST(OldFilesSettingsTest, StoredObjectsAreRepairedKeyByKey) {
    // Leaves the expected settings at the defaults, which is what a row wants when the bad value
    // is to be replaced by its default.
    const auto none = [](OldFilesSettings&) {};
    const std::vector<RepairCase> cases = {
        {"a string instead of an object", [](Json& v) { v = "filters"; }, none,
         OldFilesLoadReportRepaired{{"old_files"}}},
        {"an array instead of an object",
         [](Json& v) {
             // When the value is not an object there are no keys to repair, so the report names
             // the storage key "old_files" itself.
             v = Json::array({1, 2});
         },
         none, OldFilesLoadReportRepaired{{"old_files"}}},
        {"an inverted size range resets both bounds",
         [](Json& v) {
             // Each number is valid alone; the fault is that 5000000000 is above 10. Nothing tells
             // which of the two is wrong, so both go back to their defaults and both are reported.
             v["min_bytes"] = 5'000'000'000u;
             v["max_bytes"] = 10;
         },
         none, OldFilesLoadReportRepaired{{"max_bytes", "min_bytes"}}},
        {"no upper bound resets both bounds, even with no lower bound",
         [](Json& v) {
             // Equal bounds are allowed, so 0 and 0 would pass the comparison. It is the upper
             // bound of 0 that is refused, and the lower one is reset along with it.
             v["min_bytes"] = 0;
             v["max_bytes"] = 0;
         },
         none, OldFilesLoadReportRepaired{{"max_bytes", "min_bytes"}}},
        {"a bad lower bound, reset, then above the upper bound",
         [](Json& v) {
             // The text is replaced first, giving a lower bound of 20971520. That is above 10, so
             // the comparison has to run on the repaired values, and it resets the upper bound as
             // well.
             v["min_bytes"] = "20 MB";
             v["max_bytes"] = 10;
         },
         none, OldFilesLoadReportRepaired{{"max_bytes", "min_bytes"}}},
        {"equal bounds load as they are",
         [](Json& v) {
             // The range includes both ends, so 1000 to 1000 is a valid filter for a single size.
             v["min_bytes"] = 1000;
             v["max_bytes"] = 1000;
         },
         [](OldFilesSettings& s) {
             s.minBytes = 1000;
             s.maxBytes = 1000;
         },
         OldFilesLoadReportLoaded{}},
        {"a negative size", [](Json& v) { v["min_bytes"] = -1; }, none,
         OldFilesLoadReportRepaired{{"min_bytes"}}},
        {"an age of 0 days", [](Json& v) { v["age_days"] = 0; }, none,
         OldFilesLoadReportRepaired{{"age_days"}}},
        {"an age beyond 32 bits", [](Json& v) { v["age_days"] = 4'294'967'296u; }, none,
         OldFilesLoadReportRepaired{{"age_days"}}},
        {"an age with a fraction", [](Json& v) { v["age_days"] = 180.5; }, none,
         OldFilesLoadReportRepaired{{"age_days"}}},
        {"an age of 32 bits", [](Json& v) { v["age_days"] = 4'294'967'295u; },
         [](OldFilesSettings& s) { s.ageDays = 4'294'967'295u; }, OldFilesLoadReportLoaded{}},
        {"a null start and no end is no window",
         [](Json& v) {
             // For the two window keys, null and absent both mean that no limit is set, so a
             // missing one is not reported. This is why the row with every key missing names eight
             // keys and not ten.
             v["used_from_secs"] = nullptr;
             v.erase("used_to_secs");
         },
         none, OldFilesLoadReportLoaded{}},
        {"a window start with a fraction", [](Json& v) { v["used_from_secs"] = 1.5; }, none,
         OldFilesLoadReportRepaired{{"used_from_secs"}}},
        {"a window start beyond 64 signed bits",
         [](Json& v) { v["used_from_secs"] = 9'223'372'036'854'775'808u; }, none,
         OldFilesLoadReportRepaired{{"used_from_secs"}}},
        {"a window that ends before it starts",
         [](Json& v) {
             // As with the sizes, 200 after 100 is a fault of the pair, so both ends are cleared
             // and reported.
             v["used_from_secs"] = 200;
             v["used_to_secs"] = 100;
         },
         none, OldFilesLoadReportRepaired{{"used_from_secs", "used_to_secs"}}},
        {"a window of one instant, before the epoch",
         [](Json& v) {
             // Seconds are signed: -86400 is one day before the start of 1970. A start equal to
             // its end is still a window.
             v["used_from_secs"] = -86400;
             v["used_to_secs"] = -86400;
         },
         [](OldFilesSettings& s) {
             s.usedFromSecs = -86400;
             s.usedToSecs = -86400;
         },
         OldFilesLoadReportLoaded{}},
        {"a sort written as its case name", [](Json& v) { v["sort"] = "SizeDescending"; }, none,
         OldFilesLoadReportRepaired{{"sort"}}},
        {"a date rule written as its case name", [](Json& v) { v["date_rule"] = "BothAtimeMtime"; }, none,
         OldFilesLoadReportRepaired{{"date_rule"}}},
        {"an unknown group", [](Json& v) { v["group"] = "size"; }, none,
         OldFilesLoadReportRepaired{{"group"}}},
        {"no roots", [](Json& v) { v["roots"] = Json::array(); }, none,
         OldFilesLoadReportRepaired{{"roots"}}},
        {"a root of 4097 bytes", [](Json& v) { v["roots"] = Json::array({std::string(4097, 'r')}); }, none,
         OldFilesLoadReportRepaired{{"roots"}}},
        {"a root holding a NUL byte", [](Json& v) { v["roots"] = Json::array({std::string("/a\0b", 4)}); },
         none, OldFilesLoadReportRepaired{{"roots"}}},
        {"a root that is not a string",
         [](Json& v) {
             // One bad element condemns the list. The default is also a lone "~", so the settings
             // look the same whether 7 was dropped or the list was reset; the report is what shows
             // that the key needed repair.
             v["roots"] = Json::array({"~", 7});
         },
         none, OldFilesLoadReportRepaired{{"roots"}}},
        {"257 roots", [](Json& v) { v["roots"] = std::vector<std::string>(257, "~"); }, none,
         OldFilesLoadReportRepaired{{"roots"}}},
        {"256 roots of 4096 bytes, duplicates allowed",
         [](Json& v) { v["roots"] = std::vector<std::string>(256, std::string(4096, 'r')); },
         [](OldFilesSettings& s) { s.roots = std::vector<std::string>(256, std::string(4096, 'r')); },
         OldFilesLoadReportLoaded{}},
        {"no exclusions are kept as none", [](Json& v) { v["exclusions"] = Json::array(); },
         [](OldFilesSettings& s) { s.exclusions.clear(); }, OldFilesLoadReportLoaded{}},
        {"4097 exclusions", [](Json& v) { v["exclusions"] = std::vector<std::string>(4097, ".git"); }, none,
         OldFilesLoadReportRepaired{{"exclusions"}}},
        {"an empty exclusion", [](Json& v) { v["exclusions"] = Json::array({""}); }, none,
         OldFilesLoadReportRepaired{{"exclusions"}}},
        {"one unknown key beside ten valid ones",
         [](Json& v) {
             // The changed size proves that valid keys keep their values beside an unknown one.
             // The unknown key counts as a repair although no setting changes because of it.
             v["min_bytes"] = 5;
             v["legacy"] = true;
         },
         [](OldFilesSettings& s) { s.minBytes = 5; }, OldFilesLoadReportRepaired{{"legacy"}}},
        {"only the group missing", [](Json& v) { v.erase("group"); }, none,
         OldFilesLoadReportDefaulted{{"group"}}},
        {"every key missing", [](Json& v) { v = Json::object(); }, none,
         OldFilesLoadReportDefaulted{
             {"age_days", "date_rule", "exclusions", "group", "max_bytes", "min_bytes", "roots", "sort"}}},
        {"the group missing and the sort invalid",
         [](Json& v) {
             // An invalid value outweighs a missing one: the report becomes a repair, and the
             // missing key is listed in it beside the invalid one.
             v.erase("group");
             v["sort"] = 3;
         },
         none, OldFilesLoadReportRepaired{{"group", "sort"}}},
    };
    for (const RepairCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh stored form, since some rows replace the whole value or erase keys
        // from it.
        Json stored = to_value(OldFilesSettings{});
        c.stored(stored);
        OldFilesSettings expected;
        c.expected(expected);
        const StoredSettings parsed = parse_stored(stored);
        EXPECT_EQ(parsed.settings, expected);
        EXPECT_EQ(parsed.report, c.report);
    }
}

// One row of the table for the check before a save: a change to the defaults and whether the
// result may be stored.
struct ValidationCase {
    std::string name;
    std::function<void(OldFilesSettings&)> change;
    bool accepted;
};

// The limits match those of the repair table, but here a bad value is refused and not replaced.
// The counts are tested on both sides of the limit: 256 roots pass and 257 fail, 4096 exclusions
// pass and 4097 fail.
TEST(OldFilesSettingsTest, SettingsThatMustNotBeSavedAreRefused) {
    const std::vector<ValidationCase> cases = {
        {"the defaults", [](OldFilesSettings&) {}, true},
        {"every field changed", [](OldFilesSettings& s) { s = customSettings(); }, true},
        {"equal bounds",
         [](OldFilesSettings& s) {
             s.minBytes = 7;
             s.maxBytes = 7;
         },
         true},
        {"no upper bound",
         [](OldFilesSettings& s) {
             // This mirrors the repair on loading: an upper bound of 0 is refused although the two
             // bounds are equal.
             s.minBytes = 0;
             s.maxBytes = 0;
         },
         false},
        {"a minimum above the maximum",
         [](OldFilesSettings& s) {
             s.minBytes = 11;
             s.maxBytes = 10;
         },
         false},
        {"an age of 0 days", [](OldFilesSettings& s) { s.ageDays = 0; }, false},
        {"a window ending before it starts",
         [](OldFilesSettings& s) {
             // 10 is after 9, so the window is refused. With one end alone, as in the next row,
             // there is nothing to compare and the settings pass.
             s.usedFromSecs = 10;
             s.usedToSecs = 9;
         },
         false},
        {"a window with one end only", [](OldFilesSettings& s) { s.usedToSecs = 9; }, true},
        {"no roots", [](OldFilesSettings& s) { s.roots.clear(); }, false},
        {"256 roots", [](OldFilesSettings& s) { s.roots = std::vector<std::string>(256, "~"); }, true},
        {"257 roots", [](OldFilesSettings& s) { s.roots = std::vector<std::string>(257, "~"); }, false},
        {"an empty root", [](OldFilesSettings& s) { s.roots = {""}; }, false},
        {"a root of 4097 bytes", [](OldFilesSettings& s) { s.roots = {std::string(4097, 'r')}; }, false},
        {"a root holding a NUL byte", [](OldFilesSettings& s) { s.roots = {std::string("~\0", 2)}; }, false},
        {"no exclusions", [](OldFilesSettings& s) { s.exclusions.clear(); }, true},
        {"4096 exclusions",
         [](OldFilesSettings& s) { s.exclusions = std::vector<std::string>(4096, ".git"); }, true},
        {"4097 exclusions",
         [](OldFilesSettings& s) { s.exclusions = std::vector<std::string>(4097, ".git"); }, false},
        {"an exclusion of 4097 bytes", [](OldFilesSettings& s) { s.exclusions = {std::string(4097, 'x')}; },
         false},
    };
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(c.name);
        OldFilesSettings settings;
        c.change(settings);
        auto checked = validate(settings);
        EXPECT_EQ(checked.has_value(), c.accepted);
        // Reading the error of a result that holds a value is undefined behaviour, so the kind of
        // error is checked on refusal alone.
        if (!checked) {
            EXPECT_EQ(checked.error(), PersistenceError::Invalid);
        }
    }
}

}  // namespace
}  // namespace mvengine::old_files_settings
