// The preferences document: the exact bytes written for a profile, what each
// schema version reads as (migration, refusals, absent keys, repeated keys),
// the value rules every saved and every loaded setting must pass, and the
// hand-over of the "old_files" member to the Old Files settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "storage/preferences_document.h"
#include "storage/preferences_test_support.h"

namespace mvengine::preferences_document {
namespace {

using preferences_testing::location;
using preferences_testing::newProfileDocument;

// Gives each setting it assigns a value the rules accept, because two tests rely on it: the round
// trip, which needs encode to take it, and the rule table, which lists it as accepted. A value
// outside the allowed choices breaks both.
Preferences everySettingChanged() {
    Preferences preferences;
    preferences.appLanguage = SavedAppLanguage::Fr;
    preferences.scanMode = "custom_folders";
    preferences.theme = "system";
    preferences.setupGoals = {"dups", "dev"};
    preferences.cleanupLevel = "all";
    preferences.reminder = "never";
    preferences.backgroundScanChoice = "enabled";
    preferences.backgroundScanIntervalHours = 24;
    preferences.skippedSetup = true;
    preferences.onboardingCompleted = true;
    preferences.staleDays = 30;
    // The Ü takes two bytes in UTF-8, so the path also shows that text beyond ASCII is kept.
    // 999'999'999 is the largest nanosecond count a location may have. The first path comes back
    // as an exclusion, which is allowed because repeats are refused within one list, not across
    // the two.
    preferences.roots = {location("/home/ann/Projekte Ü"), location("/srv/data", true, 999'999'999)};
    preferences.exclusions = {location("/home/ann/Projekte Ü"), location("/home/ann/big.iso", false)};
    preferences.scopeHome = false;
    preferences.scopeApps = false;
    preferences.scopeLibrary = false;
    preferences.scopeExternal = true;
    preferences.confirmExpanded = true;
    // A 64-bit maximum would not survive a detour through a double, which holds whole numbers
    // exactly only up to 2^53, so this value shows that the number stays an integer in both
    // directions.
    preferences.lastScanSecs = std::numeric_limits<std::uint64_t>::max();
    return preferences;
}

// ---------------------------------------------------------------------------
// Writing

TEST(PreferencesDocumentTest, ANewProfileIsWrittenAsTheNineteenKeysInOrder) {
    // With std::nullopt for the old files, the document gets no "old_files" member at all, which
    // the last check of this test confirms on reading.
    auto bytes = encode(default_preferences(), 1, std::nullopt);
    ASSERT_TRUE(bytes.has_value());
    // The comparison is byte for byte: a changed key order or added spacing fails here even though
    // decode would still read the document to the same settings.
    EXPECT_EQ(*bytes, newProfileDocument(1));

    auto read = decode(*bytes);
    ASSERT_TRUE(read.has_value());
    // The document was written from default_preferences() and is compared with Preferences{}, so
    // this also holds the function and the member initialisers to the same values.
    EXPECT_EQ(read->preferences, Preferences{});
    EXPECT_EQ(read->revision, 1u);
    EXPECT_EQ(read->origin, PreferencesOrigin::Loaded);
    EXPECT_FALSE(read->oldFiles.has_value());
}

TEST(PreferencesDocumentTest, EverySettingAndTheOldFilesValueSurviveARoundTrip) {
    // The member is carried as it was stored, its own key order included.
    const Json oldFiles = Json::parse(R"({"zeta":1,"alpha":[true,null,-2.5],"mid":{"b":1,"a":2}})");
    // The revision is the largest 64-bit unsigned value, so a signed or floating-point step in
    // writing or reading would show up as a different number below.
    auto bytes = encode(everySettingChanged(), 18'446'744'073'709'551'615u, oldFiles);
    ASSERT_TRUE(bytes.has_value());
    // The expected tail starts with a comma and ends with three braces, closing "mid", "old_files"
    // and the document. The member therefore has to be the last one and be written without spaces.
    // "zeta" before "alpha" fails if the keys are ever sorted.
    EXPECT_TRUE(bytes->ends_with(R"(,"old_files":{"zeta":1,"alpha":[true,null,-2.5],"mid":{"b":1,"a":2}}})"))
        << *bytes;

    auto read = decode(*bytes);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->preferences, everySettingChanged());
    EXPECT_EQ(read->revision, 18'446'744'073'709'551'615u);
    ASSERT_TRUE(read->oldFiles.has_value());
    // Comparing the dumped text covers the order of the members as well as their values.
    EXPECT_EQ(read->oldFiles->dump(), oldFiles.dump());
}

TEST(PreferencesDocumentTest, APathThatIsNotUtf8CannotBeWritten) {
    Preferences preferences;
    // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8. The refusal is Invalid, as for
    // settings that break a rule when handed in; Corrupt is what decode reports about stored
    // bytes.
    preferences.exclusions = {location("/home/\xff\xfe", false)};
    EXPECT_EQ(encode(preferences, 1, std::nullopt).error(), PersistenceError::Invalid);
}

// ---------------------------------------------------------------------------
// Reading: what each version reads as

std::string versionTwo(const std::string& settings) {
    // The settings are pasted in as raw text and not checked, so a case can pass a broken object
    // on purpose. The revision is fixed at 5, which is the number the reading cases built on this
    // expect.
    return R"({"schema_version":2,"revision":5,"preferences":)" + settings + "}";
}

// extraTopLevel is pasted directly behind the settings object, so it must bring its own leading
// comma, as in ,"extra":1. Without that comma the case would test a syntax error instead.
std::string versionThree(const std::string& settings, const std::string& extraTopLevel = "") {
    return R"({"schema_version":3,"revision":5,"preferences":)" + settings + extraTopLevel + "}";
}

// The required keys only, with values different from a new profile.
const std::string requiredOnly =
    R"({"theme":"system","setup_goals":["dev"],"cleanup_level":"safe","reminder":"weekly",)"
    R"("skipped_setup":false,"stale_days":30,"roots":[],"exclusions":[]})";

// The same settings as the requiredOnly text, as a value. The two must be changed together.
// Whatever is not assigned here stays as in a new profile, which is also how the optional keys
// missing from the text have to read.
Preferences requiredOnlyPreferences() {
    Preferences preferences;
    preferences.theme = "system";
    preferences.setupGoals = {"dev"};
    preferences.cleanupLevel = "safe";
    preferences.reminder = "weekly";
    preferences.staleDays = 30;
    return preferences;
}

// Replaces the first occurrence of `from` in the required-only settings.
std::string settingsWith(const std::string& from, const std::string& to) {
    std::string settings = requiredOnly;
    const std::size_t at = settings.find(from);
    // Throwing keeps a case honest: if the text no longer contains the pattern, the test stops
    // instead of quietly running on unchanged settings.
    if (at == std::string::npos) throw std::logic_error("no " + from);
    return settings.replace(at, from.size(), to);
}

// The location goes into "roots", not "exclusions", so the rules for roots apply to it as well.
// That is why a location with "directory":false is refused through this helper although its JSON
// is well formed.
std::string withLocation(const std::string& locationJson) {
    return versionThree(settingsWith(R"("roots":[])", R"("roots":[)" + locationJson + "]"));
}

// The closing brace has to stay the last character: the extra-key case cuts off exactly one
// character and appends ,"x":1} to get a seventh key.
const std::string goodLocation =
    R"({"path":"/a","device":1,"inode":2,"created_seconds":3,"created_nanos":4,"directory":true})";

struct ReadCase {
    std::string name;
    std::string bytes;
    std::uint64_t revision;
    PreferencesOrigin origin;
    // Since it edits a fresh Preferences, a case can name just the fields that differ or assign a
    // whole value, as the cases built on requiredOnlyPreferences() do.
    std::function<void(Preferences&)> expected;  // applied to a new profile
    // Only the presence of the member is compared, not its content. Cases without one leave this
    // out.
    bool hasOldFiles = false;
};

TEST(PreferencesDocumentTest, DocumentsReadAsTheirVersionSays) {
    // To add a settings key, a case writes an opening brace and the key, then appends
    // requiredOnly.substr(1), which drops the original brace. For the repeated theme this gives
    // {"theme":"dark","theme":"system",... and the expected theme is "system", the later one.
    const std::vector<ReadCase> cases = {
        {"version 1 migrates, onboarding taken from skipped setup",
         R"({"schema_version":1,"revision":7,"theme":"dark","skipped_setup":true,"stale_days":14})", 7,
         PreferencesOrigin::Migrated,
         [](Preferences& p) {
             p.theme = "dark";
             p.skippedSetup = true;
             // The document has no onboarding key. The migration fills this flag from
             // "skipped_setup", so true there gives true here, and false in the next case leaves
             // it false.
             p.onboardingCompleted = true;
             p.staleDays = 14;
         }},
        {"version 1 that did not skip setup is not onboarded",
         "\n {\"stale_days\":3, \"theme\":\"system\", \"skipped_setup\":false, \"revision\":0, "
         "\"schema_version\":1} \n",
         0, PreferencesOrigin::Migrated,
         [](Preferences& p) {
             // This case's document starts and ends with white space and lists its keys in another
             // order, with the version last. It shows that neither matters even for the strictly
             // read version 1, and that revision 0 is accepted.
             p.theme = "system";
             p.staleDays = 3;
         }},
        {"version 2 without the later keys takes their absent values", versionTwo(requiredOnly), 5,
         PreferencesOrigin::Loaded, [](Preferences& p) { p = requiredOnlyPreferences(); }},
        {"version 3 with a null language has none",
         versionThree(R"({"app_language":null,)" + requiredOnly.substr(1)), 5, PreferencesOrigin::Loaded,
         [](Preferences& p) { p = requiredOnlyPreferences(); }},
        {"version 3 with a language", versionThree(R"({"app_language":"de",)" + requiredOnly.substr(1)), 5,
         PreferencesOrigin::Loaded,
         [](Preferences& p) {
             p = requiredOnlyPreferences();
             p.appLanguage = SavedAppLanguage::De;
         }},
        {"a key written twice in the settings keeps its last value",
         versionThree(R"({"theme":"dark",)" + requiredOnly.substr(1)), 5, PreferencesOrigin::Loaded,
         [](Preferences& p) { p = requiredOnlyPreferences(); }},
        {"an old_files member of any value is kept aside",
         versionThree(requiredOnly, R"(,"old_files":"text")"), 5, PreferencesOrigin::Loaded,
         [](Preferences& p) { p = requiredOnlyPreferences(); }, true},
        {"old_files may come first",
         R"({"old_files":[1,2],"schema_version":3,"revision":5,"preferences":)" + requiredOnly + "}", 5,
         PreferencesOrigin::Loaded, [](Preferences& p) { p = requiredOnlyPreferences(); }, true},
        {"a root with its six keys", withLocation(goodLocation), 5, PreferencesOrigin::Loaded,
         [](Preferences& p) {
             p = requiredOnlyPreferences();
             // The numbers 1 to 4 all differ, so a reader that swapped two of the fields would be
             // caught.
             p.roots = {RememberedLocation{.path = "/a",
                                           .device = 1,
                                           .inode = 2,
                                           .createdSeconds = 3,
                                           .createdNanos = 4,
                                           .directory = true}};
         }},
        {"an optional key given as null where null means no value",
         versionThree(R"({"last_scan_secs":null,)" + requiredOnly.substr(1)), 5, PreferencesOrigin::Loaded,
         [](Preferences& p) { p = requiredOnlyPreferences(); }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = decode(c.bytes);
        // ASSERT leaves the whole test function, so the first unreadable document ends the loop
        // and later cases do not run. The EXPECT checks below let the loop go on. The trace names
        // the case in either event.
        ASSERT_TRUE(read.has_value()) << caseName(read.error());
        Preferences expected;
        c.expected(expected);
        EXPECT_EQ(read->preferences, expected);
        EXPECT_EQ(read->revision, c.revision);
        EXPECT_EQ(read->origin, c.origin);
        EXPECT_EQ(read->oldFiles.has_value(), c.hasOldFiles);
    }
}

TEST(PreferencesDocumentTest, AVersionTwoDocumentOmittingTheScopeKeysScansHomeAppsAndLibraryOnly) {
    // The required keys alone say nothing about scopes, so these four values come from the
    // reader's rules for absent keys. External is the one scope that stays off, so an older
    // profile does not start scanning it.
    auto read = decode(versionTwo(requiredOnly));
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->preferences.appLanguage.has_value());
    EXPECT_FALSE(read->preferences.onboardingCompleted);
    EXPECT_TRUE(read->preferences.scopeHome);
    EXPECT_TRUE(read->preferences.scopeApps);
    EXPECT_TRUE(read->preferences.scopeLibrary);
    EXPECT_FALSE(read->preferences.scopeExternal);
    // The scan mode and the background choice are compared with the functions that supply them, so
    // a changed default needs no edit here.
    EXPECT_EQ(read->preferences.scanMode, default_scan_mode());
    EXPECT_EQ(read->preferences.backgroundScanChoice, default_background_scan_choice());
}

struct RefusedCase {
    std::string name;
    std::string bytes;
    PersistenceError expected;
};

// Some numbers are chosen to look valid once cut to 32 bits: version 4294967299 is 2^32 + 3 and
// would become 3, interval 4294967298 would become 2, and nanoseconds 4294967296 would become 0.
// Each must be refused, so the range check has to come before any narrowing.
TEST(PreferencesDocumentTest, DocumentsThatCannotBeReadSafelyAreRefused) {
    std::string deep;
    // Ten levels more than the limit, with as many closing brackets as opening ones. The text
    // stays valid JSON, so the depth alone is the reason for the refusal.
    for (std::size_t depth = 0; depth < maxNestingDepth + 10; ++depth) deep += "[";
    for (std::size_t depth = 0; depth < maxNestingDepth + 10; ++depth) deep += "]";

    // The error depends on whether the version can be read. A whole number such as 0 or 4 is
    // UnsupportedVersion, even when the rest of the document is missing. A version that is absent,
    // a string, negative or written as 3.0 is Corrupt. Numbers are judged by how they are written:
    // 30.0 and 3e1 both equal 30 but are refused for "stale_days".
    const std::vector<RefusedCase> cases = {
        // The whole file and its version.
        {"not JSON", "schema_version=3", PersistenceError::Corrupt},
        {"empty file", "", PersistenceError::Corrupt},
        {"content after the value", versionTwo(requiredOnly) + "{}", PersistenceError::Corrupt},
        {"byte order mark", "\xEF\xBB\xBF" + versionTwo(requiredOnly), PersistenceError::Corrupt},
        {"top level not an object", "[3]", PersistenceError::Corrupt},
        {"no version", R"({"revision":5,"preferences":)" + requiredOnly + "}", PersistenceError::Corrupt},
        {"version as a string", R"({"schema_version":"3","revision":5,"preferences":)" + requiredOnly + "}",
         PersistenceError::Corrupt},
        {"version as 3.0", R"({"schema_version":3.0,"revision":5,"preferences":)" + requiredOnly + "}",
         PersistenceError::Corrupt},
        {"negative version", R"({"schema_version":-1,"revision":5,"preferences":)" + requiredOnly + "}",
         PersistenceError::Corrupt},
        {"version 4", R"({"schema_version":4,"revision":5,"preferences":)" + requiredOnly + "}",
         PersistenceError::UnsupportedVersion},
        {"version 0", R"({"schema_version":0})", PersistenceError::UnsupportedVersion},
        {"a version beyond 32 bits", R"({"schema_version":4294967299})",
         PersistenceError::UnsupportedVersion},
        // Version 1 is read strictly.
        {"version 1 with old_files",
         R"({"schema_version":1,"revision":7,"theme":"dark","skipped_setup":true,"stale_days":14,"old_files":{}})",
         PersistenceError::Corrupt},
        {"version 1 with a repeated key",
         R"({"schema_version":1,"revision":7,"theme":"dark","theme":"dark","skipped_setup":true,"stale_days":14})",
         PersistenceError::Corrupt},
        {"version 1 without its stale days",
         R"({"schema_version":1,"revision":7,"theme":"dark","skipped_setup":true})",
         PersistenceError::Corrupt},
        {"version 1 with a mistyped flag",
         R"({"schema_version":1,"revision":7,"theme":"dark","skipped_setup":1,"stale_days":14})",
         PersistenceError::Corrupt},
        {"version 1 whose settings break a rule",
         R"({"schema_version":1,"revision":7,"theme":"sepia","skipped_setup":true,"stale_days":14})",
         PersistenceError::Corrupt},
        // Versions 2 and 3.
        {"version 2 naming a language, even none",
         versionTwo(R"({"app_language":null,)" + requiredOnly.substr(1)), PersistenceError::Corrupt},
        {"unknown top-level member", versionThree(requiredOnly, R"(,"extra":1)"), PersistenceError::Corrupt},
        {"no revision", R"({"schema_version":3,"preferences":)" + requiredOnly + "}",
         PersistenceError::Corrupt},
        {"negative revision", R"({"schema_version":3,"revision":-5,"preferences":)" + requiredOnly + "}",
         PersistenceError::Corrupt},
        {"no settings", R"({"schema_version":3,"revision":5})", PersistenceError::Corrupt},
        {"settings not an object", R"({"schema_version":3,"revision":5,"preferences":[]})",
         PersistenceError::Corrupt},
        {"unknown settings key", versionThree(settingsWith(R"("theme")", R"("colour":1,"theme")")),
         PersistenceError::Corrupt},
        {"required key missing", versionThree(settingsWith(R"("reminder":"weekly",)", "")),
         PersistenceError::Corrupt},
        {"string where a flag belongs",
         versionThree(settingsWith(R"("skipped_setup":false)", R"("skipped_setup":"no")")),
         PersistenceError::Corrupt},
        {"number with a fraction", versionThree(settingsWith(R"("stale_days":30)", R"("stale_days":30.0)")),
         PersistenceError::Corrupt},
        {"number with an exponent", versionThree(settingsWith(R"("stale_days":30)", R"("stale_days":3e1)")),
         PersistenceError::Corrupt},
        {"negative number", versionThree(settingsWith(R"("stale_days":30)", R"("stale_days":-30)")),
         PersistenceError::Corrupt},
        {"32-bit key out of range",
         versionThree(settingsWith(R"("stale_days":30)",
                                   R"("stale_days":30,"background_scan_interval_hours":4294967298)")),
         PersistenceError::Corrupt},
        {"null where no value is not allowed",
         versionThree(settingsWith(R"("theme":"system")", R"("theme":null)")), PersistenceError::Corrupt},
        {"language in capitals", versionThree(R"({"app_language":"EN",)" + requiredOnly.substr(1)),
         PersistenceError::Corrupt},
        {"unknown language", versionThree(R"({"app_language":"it",)" + requiredOnly.substr(1)),
         PersistenceError::Corrupt},
        {"goal that is not a string", versionThree(settingsWith(R"(["dev"])", "[1]")),
         PersistenceError::Corrupt},
        {"location with an extra key",
         withLocation(goodLocation.substr(0, goodLocation.size() - 1) + R"(,"x":1})"),
         PersistenceError::Corrupt},
        {"location missing its directory flag",
         withLocation(R"({"path":"/a","device":1,"inode":2,"created_seconds":3,"created_nanos":4})"),
         PersistenceError::Corrupt},
        {"location with a mistyped device",
         withLocation(
             R"({"path":"/a","device":"1","inode":2,"created_seconds":3,"created_nanos":4,"directory":true})"),
         PersistenceError::Corrupt},
        {"location nanoseconds beyond 32 bits",
         withLocation(
             R"({"path":"/a","device":1,"inode":2,"created_seconds":3,"created_nanos":4294967296,"directory":true})"),
         PersistenceError::Corrupt},
        // Values the rules refuse, found in a stored document.
        {"stored stale days outside the choices",
         versionThree(settingsWith(R"("stale_days":30)", R"("stale_days":5)")), PersistenceError::Corrupt},
        {"stored root that is a file",
         withLocation(
             R"({"path":"/a","device":1,"inode":2,"created_seconds":3,"created_nanos":4,"directory":false})"),
         PersistenceError::Corrupt},
        // Nesting far beyond any document this system writes.
        {"deeply nested old_files", versionThree(requiredOnly, R"(,"old_files":)" + deep),
         PersistenceError::Corrupt},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = decode(c.bytes);
        // This has to be an ASSERT: reading error() from a result that holds a value is undefined
        // behaviour, so the test must stop before the next check.
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error(), c.expected);
    }
}

// The control for the strict version 1 cases. This is their common document without the extra,
// repeated, missing or wrong member, and it reads, so each of those refusals is caused by the one
// thing its case changes.
TEST(PreferencesDocumentTest, WithoutTheRepeatedKeyTheSameVersionOneDocumentMigrates) {
    auto read =
        decode(R"({"schema_version":1,"revision":7,"theme":"dark","skipped_setup":true,"stale_days":14})");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->origin, PreferencesOrigin::Migrated);
    EXPECT_FALSE(read->oldFiles.has_value());
}

// A later schema may nest deeper or repeat keys where this version would
// refuse the document; it must still read as later, so that the store keeps
// it untouched as unsupported. Bytes after the document make any version
// damaged, and the same shapes under a version read here follow its rules.
TEST(PreferencesDocumentTest, ALaterVersionIsKnownWhateverItsShape) {
    struct Case {
        std::string name;
        std::string bytes;
        std::optional<PersistenceError> refused;  // nothing: read as version 3
    };
    const std::string deep = preferences_testing::nestedArrays(maxNestingDepth + 10);
    // Starts with a comma and leaves the document open, so a case puts its version in front and
    // adds the closing brace itself, after any further members.
    const std::string laterFields = R"(,"revision":5,"preferences":)" + requiredOnly;
    // The second case puts the deep value before "schema_version", so the version must be found
    // even after nesting beyond the limit. A reader that gave up at the depth limit would report
    // Corrupt instead. Repeated keys, at the top or inside "later", do not change the answer for
    // version 4 either.
    const std::vector<Case> cases = {
        {"version 4 nested past the limit",
         R"({"schema_version":4)" + laterFields + R"(,"later":)" + deep + "}",
         PersistenceError::UnsupportedVersion},
        {"version 4 nested past the limit before its version",
         R"({"later":{"deeper":)" + deep + R"(},"schema_version":4})", PersistenceError::UnsupportedVersion},
        {"version 0 nested past the limit", R"({"schema_version":0,"later":)" + deep + "}",
         PersistenceError::UnsupportedVersion},
        {"version 4 repeating keys besides its version",
         R"({"schema_version":4,"revision":5,"revision":6,"later":{"a":1,"a":2}})",
         PersistenceError::UnsupportedVersion},
        {"version 4 with bytes after it", R"({"schema_version":4)" + laterFields + "} {}",
         PersistenceError::Corrupt},
        {"version 4 nested past the limit with bytes after it",
         R"({"schema_version":4,"later":)" + deep + "}x", PersistenceError::Corrupt},
        {"version 3 nested past the limit", versionThree(requiredOnly, R"(,"old_files":)" + deep),
         PersistenceError::Corrupt},
        {"version 3 with bytes after it", versionThree(requiredOnly) + " {}", PersistenceError::Corrupt},
        {"version 3 repeating a key keeps its last value",
         R"({"schema_version":3,"revision":9,"revision":5,"preferences":)" + requiredOnly + "}",
         std::nullopt},
        {"version 1 repeating a key",
         R"({"schema_version":1,"revision":7,"revision":7,"theme":"dark","skipped_setup":true,"stale_days":14})",
         PersistenceError::Corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = decode(c.bytes);
        if (!c.refused) {
            ASSERT_TRUE(read.has_value()) << caseName(read.error());
            // The document behind this case has "revision":9 followed by "revision":5, so 5 shows
            // that the later one is kept.
            EXPECT_EQ(read->revision, 5u);
            EXPECT_EQ(read->preferences, requiredOnlyPreferences());
            // Without this the checks below would run for a document that was read, and would
            // dereference an empty optional.
            continue;
        }
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error(), *c.refused);
    }
}

// ---------------------------------------------------------------------------
// Value rules

std::vector<RememberedLocation> manyLocations(std::size_t count, bool directory = true) {
    std::vector<RememberedLocation> locations;
    for (std::size_t index = 0; index < count; ++index) {
        // The index makes every path different, from /data/0 to /data/255 for a count of 256.
        // Equal paths would be refused as repeats and the count limits would go untested.
        locations.push_back(location("/data/" + std::to_string(index), directory));
    }
    return locations;
}

struct RuleCase {
    std::string name;
    // Applied to a new profile, which is accepted on its own as the first case shows, so a refusal
    // comes from what this function changed.
    std::function<void(Preferences&)> change;
    bool accepted;
};

// The NUL case passes the length 10 explicitly: eight bytes of /Users/a, the NUL and the b.
// Without a length the string would end at the NUL and become the plain path /Users/a.
TEST(PreferencesDocumentTest, SettingsAreCheckedAgainstTheAllowedValues) {
    // Limits are tested in pairs, the last accepted value and the first refused one: 256 and 257
    // roots, 4096 and 4097 exclusions, 999'999'999 and 1'000'000'000 nanoseconds. The path limit
    // counts the leading slash, so 16383 letters make 16384 bytes and pass, and one letter more is
    // refused.
    const std::vector<RuleCase> cases = {
        {"a new profile", [](Preferences&) {}, true},
        {"every setting changed within its choices", [](Preferences& p) { p = everySettingChanged(); }, true},
        {"unknown scan mode", [](Preferences& p) { p.scanMode = "everything"; }, false},
        {"theme in capitals", [](Preferences& p) { p.theme = "Dark"; }, false},
        {"unknown cleanup level", [](Preferences& p) { p.cleanupLevel = "some"; }, false},
        {"unknown reminder", [](Preferences& p) { p.reminder = "daily"; }, false},
        {"unknown background choice", [](Preferences& p) { p.backgroundScanChoice = "maybe"; }, false},
        {"interval of 3 hours", [](Preferences& p) { p.backgroundScanIntervalHours = 3; }, false},
        {"interval of 24 hours", [](Preferences& p) { p.backgroundScanIntervalHours = 24; }, true},
        {"0 stale days", [](Preferences& p) { p.staleDays = 0; }, false},
        {"5 stale days", [](Preferences& p) { p.staleDays = 5; }, false},
        {"30 stale days", [](Preferences& p) { p.staleDays = 30; }, true},
        {"six different goals",
         [](Preferences& p) { p.setupGoals = {"dev", "dups", "apps", "media", "caches", "downloads"}; },
         true},
        {"seven goals",
         [](Preferences& p) {
             // The seventh entry repeats "dev", so this list goes past six goals and also contains
             // a repeat.
             p.setupGoals = {"dev", "dups", "apps", "media", "caches", "downloads", "dev"};
         },
         false},
        {"a goal twice",
         [](Preferences& p) {
             // The equal goals are not neighbours, so comparing each entry with the one before it
             // would not find the repeat.
             p.setupGoals = {"dev", "apps", "dev"};
         },
         false},
        {"a goal in capitals", [](Preferences& p) { p.setupGoals = {"Dev"}; }, false},
        {"unknown goal", [](Preferences& p) { p.setupGoals = {"photos"}; }, false},
        {"256 roots", [](Preferences& p) { p.roots = manyLocations(256); }, true},
        {"257 roots", [](Preferences& p) { p.roots = manyLocations(257); }, false},
        {"4096 exclusions", [](Preferences& p) { p.exclusions = manyLocations(4096, false); }, true},
        {"4097 exclusions", [](Preferences& p) { p.exclusions = manyLocations(4097, false); }, false},
        {"a root that is a file", [](Preferences& p) { p.roots = {location("/a", false)}; }, false},
        {"an exclusion that is a file", [](Preferences& p) { p.exclusions = {location("/a", false)}; }, true},
        {"root nanoseconds at the limit",
         [](Preferences& p) { p.roots = {location("/a", true, 999'999'999)}; }, true},
        {"root nanoseconds past the limit",
         [](Preferences& p) { p.roots = {location("/a", true, 1'000'000'000)}; }, false},
        {"exclusion nanoseconds at the limit",
         [](Preferences& p) { p.exclusions = {location("/a", false, 999'999'999)}; }, true},
        {"exclusion nanoseconds past the limit",
         [](Preferences& p) { p.exclusions = {location("/a", false, 1'000'000'000)}; }, false},
        {"the same path as a root and an exclusion",
         [](Preferences& p) {
             // Repeats are looked for in each list separately, so one folder may be both a root
             // and an exclusion.
             p.roots = {location("/a")};
             p.exclusions = {location("/a")};
         },
         true},
        {"the same root twice",
         [](Preferences& p) {
             // As with the goals, another entry stands between the equal ones, so the check has to
             // cover the whole list.
             p.roots = {location("/a"), location("/b"), location("/a")};
         },
         false},
        {"the same exclusion twice",
         [](Preferences& p) {
             // The two entries differ in their directory flag and are still repeats: the path
             // alone decides.
             p.exclusions = {location("/a"), location("/a", false)};
         },
         false},
        {"paths differing only in case",
         [](Preferences& p) {
             // Paths are compared as written, without folding case, even though some file systems
             // would treat these two as the same folder.
             p.roots = {location("/Users/ann"), location("/users/ann")};
         },
         true},
        {"root with a trailing separator", [](Preferences& p) { p.roots = {location("/Users/ann/")}; },
         false},
        {"relative root", [](Preferences& p) { p.roots = {location("Users/ann")}; }, false},
        {"root with a dot component", [](Preferences& p) { p.roots = {location("/Users/./ann")}; }, false},
        {"exclusion with a doubled separator",
         [](Preferences& p) { p.exclusions = {location("/Users//ann")}; }, false},
        {"exclusion with a NUL byte",
         [](Preferences& p) { p.exclusions = {location(std::string("/Users/a\0b", 10))}; }, false},
        {"the root folder itself", [](Preferences& p) { p.roots = {location("/")}; }, true},
        {"a path of 16384 bytes", [](Preferences& p) { p.roots = {location("/" + std::string(16383, 'a'))}; },
         true},
        {"a path of 16385 bytes", [](Preferences& p) { p.roots = {location("/" + std::string(16384, 'a'))}; },
         false},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Preferences preferences;
        c.change(preferences);
        auto checked = validate_preferences(preferences);
        EXPECT_EQ(checked.has_value(), c.accepted);
        if (!checked) {
            // The same broken rule has two names depending on where it is found: 5 stale days are
            // Invalid here, but Corrupt when decode meets them in a stored document.
            EXPECT_EQ(checked.error(), PersistenceError::Invalid);
        }
    }
}

// ---------------------------------------------------------------------------
// Old Files hand-over

TEST(PreferencesDocumentTest, OldFilesAreHandedOverAsTheReadEnded) {
    LoadedDocument stored;
    // A revision other than 0 lets the checks below tell a revision taken from the document from
    // the 0 reported for a damaged one.
    stored.revision = 9;

    // A damaged document is not passed on as an error. The caller gets usable default settings
    // with revision 0, and the report tells it that the stored ones were lost.
    auto damaged = old_files_load(std::unexpected(PersistenceError::Corrupt));
    ASSERT_TRUE(damaged.has_value());
    EXPECT_EQ(*damaged,
              (OldFilesSettingsLoad{
                  .revision = 0, .settings = OldFilesSettings{}, .report = OldFilesLoadReportCorrupted{}}));

    // These errors are handed on unchanged, so the caller is not given defaults in place of
    // settings that may still exist in the store.
    for (PersistenceError other : {PersistenceError::UnsupportedVersion, PersistenceError::UnsafeStorage,
                                   PersistenceError::Unavailable}) {
        auto failed = old_files_load(std::unexpected(other));
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error(), other);
    }

    // The document was readable and merely has no "old_files" member. The settings are again the
    // defaults, but the revision is the stored 9 and the report says missing, not corrupted.
    auto missing = old_files_load(stored);
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(*missing,
              (OldFilesSettingsLoad{
                  .revision = 9, .settings = OldFilesSettings{}, .report = OldFilesLoadReportMissing{}}));

    // One valid member and one unknown one. The valid age is kept while everything else is
    // repaired, so a partly usable value is not thrown away as a whole.
    stored.oldFiles = Json::parse(R"({"age_days":30,"junk":1})");
    auto present = old_files_load(stored);
    ASSERT_TRUE(present.has_value());
    EXPECT_EQ(present->revision, 9u);
    EXPECT_EQ(present->settings.ageDays, 30u);
    // ASSERT, because std::get below would throw if the report held another alternative.
    ASSERT_TRUE(std::holds_alternative<OldFilesLoadReportRepaired>(present->report));
    const auto& keys = std::get<OldFilesLoadReportRepaired>(present->report).keys;
    // The report names the unknown "junk" and the seven known keys that were absent, in one
    // alphabetical list. "age_days" is not in it because its value was used as stored. The order
    // is part of the comparison.
    EXPECT_EQ(keys, (std::vector<std::string>{"date_rule", "exclusions", "group", "junk", "max_bytes",
                                              "min_bytes", "roots", "sort"}));
}

// The largest document the format allows, its "old_files" value one object
// of as many members as fit: read whole, members in order, and a repeated
// member inside it keeps the last value as every repeated key of this format
// does.
TEST(PreferencesDocumentTest, ADocumentOfOneHugeObjectIsReadWhole) {
    std::string text = newProfileDocument(4);
    // Takes off the brace that closes the document, so that another top-level member can be
    // appended. The "}}" added after the loop closes the new object and then the document.
    text.pop_back();
    text += R"(,"old_files":{)";
    std::size_t members = 0;
    for (;;) {
        const std::string member = (members ? "," : "") + ("\"k" + std::to_string(members) + "\":0");
        // The 16 spare bytes cover what is added later: two closing braces here, and seven more
        // bytes for ,"k0":1 in the second half of the test. Both texts therefore stay within the
        // limit, as the two size checks confirm.
        if (text.size() + member.size() + 16 > maxDocumentBytes) break;
        text += member;
        ++members;
    }
    text += "}}";
    ASSERT_LE(text.size(), maxDocumentBytes);
    // Keeps the test meaningful: if the size limit shrank or the members grew, the object could
    // become small without any other check noticing.
    ASSERT_GT(members, 90'000u);

    const auto loaded = decode(text);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->revision, 4u);
    ASSERT_TRUE(loaded->oldFiles.has_value());
    EXPECT_EQ(loaded->oldFiles->size(), members);
    EXPECT_EQ(loaded->oldFiles->begin().key(), "k0");
    // The last member has to be the last one written. In sorted order k10 would come before k2, so
    // first and last key together show that the order of the text was kept.
    EXPECT_EQ((--loaded->oldFiles->end()).key(), "k" + std::to_string(members - 1));

    std::string repeated = text;
    // Replaces the two closing braces with a second "k0" and the same braces, so the repeat stands
    // at the far end of the object from the original.
    repeated.replace(repeated.size() - 2, 2, R"(,"k0":1}})");
    ASSERT_LE(repeated.size(), maxDocumentBytes);
    const auto kept = decode(repeated);
    ASSERT_TRUE(kept.has_value());
    // The count is unchanged because the repeat replaces a member and does not add one. The new
    // value 1 sits at the first position, so a repeated key takes its last value but keeps its
    // first place.
    EXPECT_EQ(kept->oldFiles->size(), members);
    EXPECT_EQ(kept->oldFiles->begin().value(), 1);
}

TEST(PreferencesDocumentTest, TheWrittenRevisionIsReadBackFromTheBytes) {
    auto bytes = encode(Preferences{}, 42, std::nullopt);
    ASSERT_TRUE(bytes.has_value());
    // Reads the revision from the encoded bytes alone, without the settings. Text that is not JSON
    // gives an empty optional, not an error code.
    EXPECT_EQ(written_revision(*bytes), std::optional<std::uint64_t>(42));
    EXPECT_EQ(written_revision("not json"), std::nullopt);
}

}  // namespace
}  // namespace mvengine::preferences_document
