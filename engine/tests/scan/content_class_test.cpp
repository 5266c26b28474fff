// Tests of content categories: the location and name rules (with the Linux
// locations beside them), folding of names, the per-category totals, the
// breakdown against the volume and the stored JSON forms.
#include "common/strict_json.h"
#include "scan/content_class.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace mvengine::content_class {
namespace {

using enum ContentCategory;

// The category of files directly in `directory`, reached as the scanner
// reaches it: the state of `root`, then one child step per component below.
ContentCategory category_of(const Classifier& classifier, std::string_view directory, std::string_view root = "/") {
    // The directory must begin with the root: the remainder is cut off by length alone and nothing
    // compares the prefix. "/home/a/.cache/x" with root "/home" leaves "/a/.cache/x", so the child
    // steps are "a", ".cache" and "x".
    ClassifierState state = classifier.state_for_path(root);
    std::string_view rest = directory.substr(root.size());
    while (!rest.empty()) {
        // Slashes are dropped one at a time, so a leading, doubled or trailing slash does not hand
        // the classifier an empty component.
        if (rest.front() == '/') {
            rest.remove_prefix(1);
            continue;
        }
        // The last component has no slash after it; find then answers npos, and the minimum turns
        // that into the length of what is left.
        const std::size_t end = std::min(rest.find('/'), rest.size());
        state = classifier.child(state, rest.substr(0, end));
        // The slash after the component stays for the branch above. As the front is not a slash
        // here, the end is at least 1 and the loop advances.
        rest.remove_prefix(end);
    }
    return state.category;
}

// One row of a location table. The directory is an absolute path, because expect_categories walks
// it from "/" and category_of cuts off the first character as that root.
struct Case {
    std::string directory;
    ContentCategory category;
};

void expect_categories(const Classifier& classifier, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // The rows share one expectation, so the trace is what tells which directory failed. A
        // wrong row does not stop the ones after it.
        SCOPED_TRACE(c.directory);
        EXPECT_EQ(category_of(classifier, c.directory), c.category);
    }
}

// The deepest matching location decides: "/Library/Preferences" takes System from "/Library",
// while "/Library/Caches/x" takes Caches from the rule below it. A deeper location can also go
// back to Unclassified, as "/usr/local" does inside "/usr".
TEST(ClassifierTest, LocationRulesWithTheHomeFolder) {
    // The home folder anchors the per-user rules. "/Users/a/Library/Caches/x" is Caches, but the
    // same folder of another user, "/Users/b/Library/Caches", has no rule and stays Unclassified.
    const Classifier classifier(std::string("/Users/a"));
    expect_categories(classifier, {
                                      {"/usr/bin", System},
                                      {"/usr/local/bin", Unclassified},
                                      {"/System/Library/Fonts", System},
                                      {"/Library/Caches/x", Caches},
                                      {"/Library/Developer/Xcode", Developer},
                                      {"/Library/Preferences", System},
                                      {"/private/var/folders/zz", Caches},
                                      {"/private/var/db", System},
                                      {"/private/var/tmp", Unclassified},
                                      {"/Applications/Tool.app/Contents", Apps},
                                      {"/Users/a", Unclassified},
                                      {"/Users/a/Library/Caches/x", Caches},
                                      {"/Users/a/Library/Preferences", AppData},
                                      {"/Users/a/Library/Mail", AppData},
                                      {"/Users/a/Library/Mobile Documents/iCloud", Documents},
                                      {"/Users/a/Library/Developer", Developer},
                                      {"/Users/a/Music/Music", Media},
                                      {"/Users/a/Music/iTunes", Media},
                                      {"/Users/a/Movies", Media},
                                      {"/Users/a/Desktop", Documents},
                                      {"/Users/a/Downloads", Downloads},
                                      {"/Users/a/Applications", Apps},
                                      {"/Users/a/.Trash", Trash},
                                      {"/Users/a/.cargo/registry", Developer},
                                      {"/Users/a/.m2", Developer},
                                      {"/Users/a/Projects", Unclassified},
                                      {"/Users/b/Library/Caches", Unclassified},
                                  });
}

// Locations match by whole component, not by prefix: "/lib", "/lib32" and "/lib64" are System, but
// "/libexec" is Unclassified. Nested rules refine outer ones: below ".local/share" the Trash and
// flatpak folders have their own categories and "app" falls back to AppData, while ".local/bin"
// lies beside that rule and gets nothing.
TEST(ClassifierTest, LinuxLocationsBesideThePlatformTables) {
    const Classifier classifier(std::string("/home/a"));
    expect_categories(classifier, {
                                      {"/usr/lib", System},
                                      {"/usr/local/lib", Unclassified},
                                      {"/lib/modules", System},
                                      {"/lib32", System},
                                      {"/lib64", System},
                                      {"/libx32", System},
                                      {"/library", System},  // the platform table's "/Library", folded
                                      {"/libexec", Unclassified},
                                      {"/bin", System},
                                      {"/sbin", System},
                                      {"/boot/grub", System},
                                      {"/etc/ssh", System},
                                      {"/var/lib/dpkg", System},
                                      {"/var/lib/flatpak/app", Apps},
                                      {"/var/log", Unclassified},
                                      {"/var/cache/apt", Caches},
                                      {"/opt/tool", Apps},
                                      {"/snap/core", Apps},
                                      {"/home/a/.cache/thumbnails", Caches},
                                      {"/home/a/.local/share/Trash/files", Trash},
                                      {"/home/a/.local/share/flatpak", Apps},
                                      {"/home/a/.local/share/app", AppData},
                                      {"/home/a/.local/bin", Unclassified},
                                      {"/home/a/.config/editor", AppData},
                                      {"/home/a/Videos", Media},
                                      {"/home/a/Music", Media},
                                      {"/home/a/Pictures/2024", Media},
                                      {"/home/a/Downloads", Downloads},
                                      {"/home/a/Documents", Documents},
                                      {"/home/a/Desktop", Documents},
                                      {"/home/b/.cache", Unclassified},
                                  });
}

// A home that is absent and one that is relative must give the same classifier: per-user locations
// match nothing, even "/home/a/.cache", which differs from the given "home/a" by just the leading
// slash. The "/usr/lib" row shows that the system rules do not depend on the home.
TEST(ClassifierTest, WithoutAnAbsoluteHomeOnlySystemRulesApply) {
    for (const std::optional<std::string>& home : {std::optional<std::string>{}, std::optional<std::string>{"home/a"}}) {
        SCOPED_TRACE(home.value_or("(none)"));
        const Classifier classifier(home);
        expect_categories(classifier, {
                                          {"/home/a/.cache", Unclassified},
                                          {"/Users/a/Library/Caches", Unclassified},
                                          {"/usr/lib", System},
                                      });
    }
}

// Rule locations and looked-up names have to be folded to the same form, in letter case and in
// Unicode composition, or a folder spelled differently on disk would miss its rule.
TEST(ClassifierTest, CaseAndUnicodeFormDoNotMatterForLocations) {
    const std::string composed = "/Users/J\xC3\xA9r\xC3\xB4me";       // é, ô precomposed
    const std::string decomposed = "/Users/Je\xCC\x81ro\xCC\x82me";    // e + U+0301, o + U+0302
    // The rules are built from the composed spelling alone, so the decomposed rows below can match
    // just when both sides are folded. Folding one side would leave two different byte strings for
    // the same home.
    const Classifier classifier(composed);
    expect_categories(classifier, {
                                      {composed + "/LIBRARY/Caches", Caches},
                                      {decomposed + "/Library/caches", Caches},
                                      {"/USR/BIN", System},
                                      {decomposed + "/DOWNLOADS", Downloads},
                                  });
}

// A name rule may refine some categories and not others. Downloads, AppData and Unclassified give
// way to a matching name, while Documents, System and Caches keep their own: "Trip.photoslibrary"
// is Media in Downloads and Documents in Documents. Suffixes ignore case ("Tool.APP"),
// "node_modules" does not ("Node_Modules" stays Downloads), and a bare ".app" with nothing before
// the suffix is no application. What lies below a matched folder inherits its category, as
// "Tool.APP/Contents" does.
TEST(ClassifierTest, NameRulesApplyOnlyWhereTheCategoryAllowsThem) {
    const Classifier classifier(std::string("/Users/a"));
    expect_categories(classifier, {
                                      {"/Users/a/Downloads/Trip.photoslibrary", Media},
                                      {"/Users/a/Documents/Trip.photoslibrary", Documents},
                                      {"/Users/a/Downloads/Old.MusicLibrary", Media},
                                      {"/Users/a/Library/Tool.APP/Contents", Apps},
                                      {"/Users/a/Downloads/node_modules/x", Developer},
                                      {"/Users/a/Downloads/Node_Modules", Downloads},
                                      {"/Users/a/Projects/node_modules", Developer},
                                      {"/Users/a/Projects/.app", Unclassified},
                                      {"/Volumes/Disk/.Trashes/501", Trash},
                                      {"/Volumes/Disk/.TRASHES", Trash},
                                      {"/usr/share/Thing.app", System},
                                      {"/Users/a/Library/Caches/Thing.app", Caches},
                                  });
}

// A scan may start anywhere, so the state computed for its root has to equal the one reached by
// stepping down to that root from "/". Otherwise the same file would change category with the
// chosen root.
TEST(ClassifierTest, RootsBelowAboveAndBesideRules) {
    const Classifier classifier(std::string("/home/a"));
    // A root inside a rule location inherits it.
    EXPECT_EQ(classifier.state_for_path("/usr/share").category, System);
    // The rule sits at ".cache", two levels above this root, so its category must be carried down
    // through "x" and "y".
    EXPECT_EQ(classifier.state_for_path("/home/a/.cache/x/y").category, Caches);
    // A root above the rules keeps its place in the trie.
    EXPECT_EQ(category_of(classifier, "/home/a/.cache/x", "/home"), Caches);
    // Here the root is the home folder itself: it has no category of its own, yet the rules for
    // the folders below it must still be reachable.
    EXPECT_EQ(category_of(classifier, "/home/a/Documents", "/home/a"), Documents);
    // A root beside every rule is unclassified and out of the trie.
    const ClassifierState beside = classifier.state_for_path("/srv/data");
    // The category alone does not tell this state from that of "/home", which is Unclassified too
    // but still leads to rules. The trie flag makes the difference.
    EXPECT_EQ(beside.category, Unclassified);
    EXPECT_FALSE(beside.inTrie);
    // The name "usr" has a rule directly below "/". Once a path has left the trie, a child with
    // that name must not enter it again, or "/srv/data/usr" would come out as System.
    EXPECT_EQ(category_of(classifier, "/srv/data/usr", "/srv/data"), Unclassified);
}

// File names on disk are arbitrary bytes, so folding must give a result for names that do not
// decode instead of failing.
TEST(ClassifierTest, NamesThatAreNotUtf8AreFoldedWithReplacement) {
    const Classifier classifier(std::string("/home/a"));
    // The undecodable folder matches no rule, so it and its child "x" keep the category inherited
    // from Documents.
    EXPECT_EQ(category_of(classifier, "/home/a/Documents/\xFF\xFE/x"), Documents);
    EXPECT_EQ(category_of(classifier, "/home/a/\xFF"), Unclassified);
    // The letter is lowered and the invalid byte becomes U+FFFD, whose UTF-8 form is EF BF BD.
    EXPECT_EQ(fold("A\xFF"), "a\xEF\xBF\xBD");
}

// A later insertion wins over an earlier one for the same components, so the order of insertion
// matters when two rules name one location.
TEST(ClassifierTest, InsertReplacesTheCategoryOfTheSameLocation) {
    Classifier classifier;
    classifier.insert({"x", "y"}, Media);
    classifier.insert({"x", "y"}, Trash);
    // The component "z" has no rule of its own and inherits the category of "y", which is now
    // Trash.
    EXPECT_EQ(category_of(classifier, "/x/y/z"), Trash);
    // "x" exists in the trie merely as a step towards "y". Such a step has no category and must
    // not take one from the rule below it.
    EXPECT_EQ(category_of(classifier, "/x"), Unclassified);
}

TEST(ContentTotalsTest, OverflowSetsTheFlagAndKeepsTheTotal) {
    ContentTotals totals;
    // The first two additions reach UINT64_MAX exactly, which still fits and must not count as
    // overflow. The third goes one past it.
    totals.add(Media, UINT64_MAX - 1);
    totals.add(Media, 1);
    EXPECT_FALSE(totals.overflowed());
    totals.add(Media, 1);
    EXPECT_TRUE(totals.overflowed());
    // The total stays at the maximum instead of wrapping round to 0, which would look like an
    // empty category.
    EXPECT_EQ(totals.get(Media), UINT64_MAX);
    EXPECT_EQ(totals.get(System), 0u);
}

// Amounts are passed through add, so a category listed twice accumulates, and a sum that does not
// fit sets the overflow flag of the returned totals.
ContentTotals totals_of(std::initializer_list<std::pair<ContentCategory, std::uint64_t>> bytes) {
    ContentTotals totals;
    for (const auto& [category, amount] : bytes) totals.add(category, amount);
    return totals;
}

TEST(BreakdownTest, EveryCategoryInOrderWithTheVolume) {
    // Media is given before System on purpose: the result must follow the fixed order of
    // categories, not the order in which bytes were added.
    const auto result = breakdown("s", totals_of({{Media, 50}, {System, 30}}), Accounting::AllocatedUpperBound,
                                  Coverage::Complete, VolumeFigures{100, 30});
    EXPECT_EQ(result.sessionId, "s");
    // Categories without bytes are listed too. The size is asserted because the loop and the index
    // below would read past the end of a shorter list.
    ASSERT_EQ(result.categories.size(), categoryCount);
    for (std::size_t i = 0; i < categoryCount; ++i) EXPECT_EQ(result.categories[i].category, allContentCategories[i]);
    EXPECT_EQ(result.categories.front().allocatedBytes, 30u);
    // Of the two categories with bytes, Media has the 50, so this pins it to index 5, just as the
    // line before pins System to the front.
    EXPECT_EQ(result.categories[5].allocatedBytes, 50u);
    EXPECT_EQ(result.categories.back().category, Unclassified);
    // The scanned bytes are the sum over the categories: 50 + 30 = 80.
    EXPECT_EQ(result.scannedBytes, 80u);
    EXPECT_EQ(result.accounting, Accounting::AllocatedUpperBound);
    EXPECT_EQ(result.coverage, Coverage::Complete);
}

// The space in use is capacity minus available. Scanned bytes below it leave a remainder that was
// not scanned, and scanned bytes above it are an overshoot, so at most one of the two figures is
// nonzero.
TEST(BreakdownTest, VolumeFiguresKeepTheInvariant) {
    struct VolumeCase {
        std::uint64_t capacity, available, scanned, notScanned, overshoot;
    };
    // With 100 and 30, 70 are in use: scanning 80 overshoots by 10, scanning 50 leaves 20 not
    // scanned, and scanning 70 leaves both at 0.
    const VolumeCase cases[] = {
        {100, 30, 80, 0, 10},
        {100, 30, 50, 20, 0},
        {100, 30, 70, 0, 0},
        {100, 0, 0, 100, 0},
        {100, 130, 10, 0, 10},  // more available than capacity: nothing used
    };
    for (const VolumeCase& c : cases) {
        // The scanned figure differs from row to row, so it is enough to identify the failing one.
        SCOPED_TRACE(c.scanned);
        const auto result = breakdown("s", totals_of({{Unclassified, c.scanned}}), Accounting::AllocatedUpperBound,
                                      Coverage::Partial, VolumeFigures{c.capacity, c.available});
        ASSERT_TRUE(result.volume.has_value());
        EXPECT_EQ(*result.volume, (VolumeBreakdown{c.capacity, c.available, c.notScanned, c.overshoot}));
        // For the first row 80 + 0 + 30 = 100 + 10. The equation cannot hold when more is
        // available than the capacity: the last row gives 10 + 0 + 130 = 140 against 110, because
        // the used space is clamped to 0.
        if (c.available <= c.capacity) {
            EXPECT_EQ(*result.scannedBytes + c.notScanned + c.available, c.capacity + c.overshoot);
        }
    }
}

// When the sum cannot be relied on, the breakdown leaves out the figures altogether instead of
// giving wrong ones. The session and the coverage do not depend on the sum and are still reported.
TEST(BreakdownTest, UntrustworthyTotalsGiveNoCategories) {
    struct UnknownCase {
        const char* what;
        ContentTotals totals;
        Accounting accounting;
    };
    // This overflows inside one category. In the second row below, each category fits by itself
    // and just their sum, UINT64_MAX + 1, does not.
    ContentTotals overflowed;
    overflowed.add(Media, UINT64_MAX);
    overflowed.add(Media, 1);
    const UnknownCase cases[] = {
        {"a total overflowed", overflowed, Accounting::AllocatedUpperBound},
        {"the sum overflows", totals_of({{Media, UINT64_MAX}, {Trash, 1}}), Accounting::AllocatedUpperBound},
        // A scan that met a file of unknown size: its totals are short of the
        // truth and must not be offered as the scanned bytes.
        {"the scan's accounting is unknown", totals_of({{Media, 10}}), Accounting::Unknown},
    };
    for (const UnknownCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Volume figures are passed in although no volume is expected, so its absence comes from
        // the totals and not from a missing input.
        const auto result = breakdown("s", c.totals, c.accounting, Coverage::Partial, VolumeFigures{100, 10});
        EXPECT_TRUE(result.categories.empty());
        EXPECT_FALSE(result.scannedBytes.has_value());
        EXPECT_FALSE(result.volume.has_value());
        // The first two rows pass AllocatedUpperBound in, so the breakdown itself must lower the
        // accounting to Unknown.
        EXPECT_EQ(result.accounting, Accounting::Unknown);
        EXPECT_EQ(result.coverage, Coverage::Partial);
        EXPECT_EQ(result.sessionId, "s");
    }
}

TEST(BreakdownTest, NoVolumeFiguresNoVolume) {
    // Missing volume figures affect the volume alone; the scanned bytes are still known.
    const auto result = breakdown("s", totals_of({{Media, 10}}), Accounting::AllocatedUpperBound, Coverage::Complete,
                                  std::nullopt);
    EXPECT_EQ(result.scannedBytes, 10u);
    EXPECT_FALSE(result.volume.has_value());
}

// --- Stored forms -----------------------------------------------------------

using Json = nlohmann::ordered_json;

TEST(StoredFormTest, CategoriesRoundTripAndAcceptTheObjectForm) {
    for (const ContentCategory category : allContentCategories) {
        SCOPED_TRACE(storedName(category));
        const Json written = write_category(category);
        // Writing produces the plain string. The object form, with the name as its key and null as
        // its value, is accepted on reading but not written here.
        EXPECT_EQ(written, Json(std::string(storedName(category))));
        EXPECT_EQ(read_category(written), category);
        EXPECT_EQ(read_category(Json::parse("{\"" + std::string(storedName(category)) + "\": null}")), category);
    }
}

TEST(StoredFormTest, UnknownCategoryNamesTheTenCases) {
    // Names are case-sensitive, and the object form needs exactly one member whose value is null.
    // A payload of 1, a second member, a number or a bare null is refused.
    for (const char* text : {"\"system\"", "\"Other\"", "{\"Media\": 1}", "{\"Media\": null, \"Trash\": null}", "3",
                             "null"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(read_category(Json::parse(text)).has_value());
    }
    const auto error = read_category(Json("Other")).error();
    EXPECT_NE(error.find("unknown variant"), std::string::npos);
    // The message has to list the accepted names, so that whoever reads it can see what would have
    // been valid.
    for (const ContentCategory category : allContentCategories) {
        EXPECT_NE(error.find(std::string(storedName(category))), std::string::npos);
    }
}

TEST(StoredFormTest, CategoryBytesWrittenInOrderAndReadInBothForms) {
    // The amount is UINT64_MAX, which a double cannot hold exactly. It survives writing and
    // reading just as long as the number stays an unsigned integer all the way.
    const CategoryBytes bytes{Caches, 18446744073709551615ull};
    // Comparing the dumped text also fixes the member order, which the ordered JSON type keeps as
    // inserted.
    EXPECT_EQ(write_category_bytes(bytes).dump(), R"({"category":"Caches","allocated_bytes":18446744073709551615})");
    struct ReadCase {
        const char* text;
        // No value means that the text must be refused, whether by the strict parse or by the
        // reader after it.
        std::optional<CategoryBytes> expected;
    };
    // The object form takes its members in any order and ignores unknown ones, here "extra". The
    // array form goes by position and needs exactly two elements. Amounts of -5, 5.5 and "5" are
    // refused, not converted.
    const ReadCase cases[] = {
        {R"({"category":"Caches","allocated_bytes":18446744073709551615})", bytes},
        {R"({"allocated_bytes":7,"extra":[1],"category":{"Trash":null}})", CategoryBytes{Trash, 7}},
        {R"(["Media", 5])", CategoryBytes{Media, 5}},
        {R"(["Media"])", std::nullopt},
        {R"(["Media", 5, 6])", std::nullopt},
        {R"({"category":"Media"})", std::nullopt},
        {R"({"allocated_bytes":5})", std::nullopt},
        {R"({"category":"Media","allocated_bytes":-5})", std::nullopt},
        {R"({"category":"Media","allocated_bytes":5.5})", std::nullopt},
        {R"({"category":"Media","allocated_bytes":"5"})", std::nullopt},
        {R"({"category":"media","allocated_bytes":5})", std::nullopt},
        {R"("Media")", std::nullopt},
        // A repeated member is refused by the strict reader before any
        // reading, whichever value would have won.
        {R"({"category":"Media","allocated_bytes":5,"allocated_bytes":5})", std::nullopt},
        {R"({"category":"Media","category":"Trash","allocated_bytes":5})", std::nullopt},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = strict_json::parse_strict<Json>(c.text, 8);
        // A text refused by the parser has no value to hand to the reader, so the row ends here,
        // and it must be one that expects a refusal.
        if (!parsed) {
            EXPECT_FALSE(c.expected.has_value());
            continue;
        }
        const auto read = read_category_bytes(*parsed);
        EXPECT_EQ(read.has_value(), c.expected.has_value());
        // Both sides are tested before they are dereferenced. A mismatch has already been reported
        // by the line above and must not go on to read an empty value.
        if (read && c.expected) {
            EXPECT_EQ(*read, *c.expected);
        }
    }
}

TEST(StoredFormTest, VolumeBreakdownNeedsAllFourFigures) {
    const VolumeBreakdown volume{100, 30, 0, 10};
    const Json written = write_volume_breakdown(volume);
    EXPECT_EQ(written.dump(),
              R"({"capacity_bytes":100,"available_bytes":30,"not_scanned_bytes":0,"overshoot_bytes":10})");
    EXPECT_EQ(read_volume_breakdown(written), volume);
    // Reading goes by member name, so a different order and an unknown member "x" change nothing.
    EXPECT_EQ(read_volume_breakdown(Json::parse(
                  R"({"overshoot_bytes":10,"x":null,"not_scanned_bytes":0,"available_bytes":30,"capacity_bytes":100})")),
              volume);
    // In turn these rows have a missing member, a negative figure, the array form, a bare null and
    // a repeated member. Unlike the category bytes, the volume has no positional form.
    for (const char* text :
         {R"({"capacity_bytes":100,"available_bytes":30,"not_scanned_bytes":0})",
          R"({"capacity_bytes":-1,"available_bytes":30,"not_scanned_bytes":0,"overshoot_bytes":1})",
          R"([100, 30, 0, 10])", R"(null)",
          R"({"capacity_bytes":100,"available_bytes":30,"not_scanned_bytes":0,"overshoot_bytes":10,"available_bytes":30})"}) {
        SCOPED_TRACE(text);
        const auto parsed = strict_json::parse_strict<Json>(text, 8);
        // Either step may refuse the text. The short circuit keeps the reader from being called
        // when the parse has already failed.
        EXPECT_FALSE(parsed && read_volume_breakdown(*parsed).has_value());
    }
}

}  // namespace
}  // namespace mvengine::content_class
