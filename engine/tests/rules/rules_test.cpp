// The cleaning rule contract's shared operations (preselection, admission,
// enumeration, path order) and the user caches rule, over fixture homes.
#include "rules/rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "rules/dev_rules.h"
#include "rules/registry.h"
#include "rules/rules_test_support.h"

namespace mvengine::rules {
namespace {

using testing::HomeFixture;
using PC = protect::ProtectedClass;

// A rule whose answers a test sets.
class FakeRule final : public CleaningRule {
public:
    // The defaults describe the most permissive rule: Standard level, no stale window and an
    // unknown last use. A test sets just the fields that it is about.
    RuleLevel level = RuleLevel::Standard;
    std::optional<Duration> staleAfter;
    std::optional<Timestamp> lastUse;
    std::vector<std::string> proposed;
    // Mutable because matches() is const; the count lets a test prove that a path was dropped
    // before the rule was asked.
    mutable int matchCalls = 0;

    std::string_view id() const override { return "fake"; }
    RuleMeta meta() const override { return {"fake", {}, level}; }
    bool matches(std::string_view, std::string_view) const override {
        ++matchCalls;
        return true;
    }
    std::vector<std::string> candidates(std::string_view) const override { return proposed; }
    std::optional<Duration> stale_after() const override { return staleAfter; }
    // An empty result stands for an unknown last use. The path is ignored, so the path a test
    // passes does not influence the answer.
    std::optional<Timestamp> last_use(std::string_view) const override { return lastUse; }
};

// The 500 nanoseconds leave room to move the last use by a single nanosecond in either direction
// without touching the seconds.
constexpr Timestamp now{1'700'000'000, 500};
constexpr Duration thirtyDays{2'592'000, 0};

// Without a stale window the levels alone decide: Standard is preselected at Safe, while Review is
// refused at Balanced and accepted at All. With a window, the age of the last use must also reach
// it, and an unknown last use never does, even at All.
TEST(PreselectionTest, FollowsLevelStaleWindowAndLastUse) {
    struct Case {
        const char* name;
        RuleLevel ruleLevel;
        CleanupLevel cleanupLevel;
        std::optional<Duration> staleAfter;
        std::optional<Timestamp> lastUse;
        bool expected;
    };
    // The window is inclusive: an age of exactly 2'592'000 seconds is stale. In "nanoseconds
    // borrow" the seconds differ by 11, but 500 - 999'999'900 is negative, so the age is 10 s and
    // 600 ns, short of 10 s and 999'999'000 ns. Comparing seconds alone would wrongly accept it.
    // "far past" takes the smallest 64-bit value, where a plain signed subtraction from `now`
    // would overflow; the answer still has to be stale.
    const Case cases[] = {
        {"standard, no window, safe", RuleLevel::Standard, CleanupLevel::Safe, std::nullopt, std::nullopt,
         true},
        {"review, no window, balanced", RuleLevel::Review, CleanupLevel::Balanced, std::nullopt, std::nullopt,
         false},
        {"review, no window, all", RuleLevel::Review, CleanupLevel::All, std::nullopt, std::nullopt, true},
        {"unknown use never stale", RuleLevel::Standard, CleanupLevel::All, thirtyDays, std::nullopt, false},
        {"exactly the window", RuleLevel::Standard, CleanupLevel::Safe, thirtyDays,
         Timestamp{now.seconds - thirtyDays.seconds, now.nanoseconds}, true},
        {"one nanosecond short", RuleLevel::Standard, CleanupLevel::Safe, thirtyDays,
         Timestamp{now.seconds - thirtyDays.seconds, now.nanoseconds + 1}, false},
        {"one second short", RuleLevel::Standard, CleanupLevel::Safe, thirtyDays,
         Timestamp{now.seconds - thirtyDays.seconds + 1, now.nanoseconds}, false},
        {"nanoseconds borrow", RuleLevel::Standard, CleanupLevel::Safe, Duration{10, 999'999'000},
         Timestamp{now.seconds - 11, 999'999'900}, false},
        {"in the future", RuleLevel::Standard, CleanupLevel::All, Duration{0, 0},
         Timestamp{now.seconds + 1, 0}, false},
        {"far past", RuleLevel::Standard, CleanupLevel::Safe, thirtyDays,
         Timestamp{std::numeric_limits<std::int64_t>::min(), 0}, true},
    };
    for (const Case& c : cases) {
        FakeRule rule;
        rule.level = c.ruleLevel;
        rule.staleAfter = c.staleAfter;
        rule.lastUse = c.lastUse;
        EXPECT_EQ(preselected_at(rule, "/x", c.cleanupLevel, now), c.expected) << c.name;
    }
}

// The last use is the newest modification time among the folder and what it holds, so one recent
// entry keeps the whole folder from being preselected.
TEST(PreselectionTest, DerivedDataIsStaleFromThirtyDaysOfItsNewestEntry) {
    HomeFixture home;
    const std::string project = home.folder("Library/Developer/Xcode/DerivedData/App-abc");
    home.file("Library/Developer/Xcode/DerivedData/App-abc/info.plist");
    const CleaningRule& derived = *rule_by_id("dev.xcode.derived");
    const Timestamp at{2'000'000'000, 0};

    // Set after the file was created, since adding an entry renews its folder's modification time.
    // At 40'000'000 seconds, over 460 days, the folder is far past the window and the file's time
    // decides the next two answers.
    home.set_mtime("Library/Developer/Xcode/DerivedData/App-abc", at.seconds - 40'000'000);
    home.set_mtime("Library/Developer/Xcode/DerivedData/App-abc/info.plist", at.seconds - 2'592'000);
    EXPECT_TRUE(preselected_at(derived, project, CleanupLevel::Safe, at));
    // One second younger than the window of 2'592'000 seconds, which is enough to turn the answer
    // around.
    home.set_mtime("Library/Developer/Xcode/DerivedData/App-abc/info.plist", at.seconds - 2'591'999);
    EXPECT_FALSE(preselected_at(derived, project, CleanupLevel::Safe, at));

    // A recent change of the folder itself counts as use.
    home.set_mtime("Library/Developer/Xcode/DerivedData/App-abc/info.plist", at.seconds - 2'592'001);
    home.set_mtime("Library/Developer/Xcode/DerivedData/App-abc", at.seconds - 10);
    EXPECT_FALSE(preselected_at(derived, project, CleanupLevel::Safe, at));
}

TEST(AdmissionTest, UnmatchedPathAnswersWithoutTheDenyList) {
    HomeFixture home;
    const protect::DenyList denyList(home.home());
    const UserCaches caches;
    // "/etc" would be refused as a system location; the rule decides first.
    EXPECT_EQ(admit(caches, home.home(), denyList, "/etc/pip"), admissionNotMatched);
    // Shows that the deny list does refuse this path, so the not-matched answer above proves that
    // the rule was consulted first.
    EXPECT_EQ(denyList.check("/etc/pip"), PC::SystemLocation);
}

// Both folders hold an application bundle. The Xcode rule declares build products and may be
// admitted with it, while the npm rule does not and is refused because of it.
TEST(AdmissionTest, BuildProductsMayHoldApplicationBundles) {
    HomeFixture home;
    const protect::DenyList denyList(home.home());
    home.file("Library/Developer/Xcode/DerivedData/App-abc/Build/App.app/Contents/Info.plist", "plist");
    home.file(".npm/_cacache/Tool.app/Contents/Info.plist", "plist");
    const std::string derived = home.at("Library/Developer/Xcode/DerivedData/App-abc");
    const std::string npm = home.at(".npm/_cacache");

    EXPECT_EQ(admit(*rule_by_id("dev.xcode.derived"), home.home(), denyList, derived), admissionPathAdmitted);
    // An admission is a single byte that carries either one of the admission constants or the
    // protected class that caused the refusal, hence the casts. The npm path itself names no
    // bundle; the refusal comes from "Tool.app" inside it.
    EXPECT_EQ(admit(*rule_by_id("dev.npm.cache"), home.home(), denyList, npm),
              static_cast<std::uint8_t>(PC::ApplicationBundle));
    EXPECT_EQ(admit_contents(*rule_by_id("dev.npm.cache"), denyList, npm),
              static_cast<std::uint8_t>(PC::ApplicationBundle));

    // For build products admit() stops at "path admitted"; the pass over the contents gives the
    // full admission and, along the way, the size.
    const MeasuredAdmission measured =
        admit_contents_measured(*rule_by_id("dev.xcode.derived"), denyList, derived);
    EXPECT_EQ(measured.admission, admissionAdmitted);
    ASSERT_TRUE(measured.allocatedBytes.has_value());
    // The expected size is the allocation of the single file, so the folders around it add nothing
    // to the measured bytes.
    EXPECT_EQ(*measured.allocatedBytes,
              platform::testing::allocated_of(
                  home.at("Library/Developer/Xcode/DerivedData/App-abc/Build/App.app/Contents/Info.plist")));
    // A refusal carries no size, so a caller has to look at the admission before it reads
    // allocatedBytes.
    EXPECT_EQ(admit_contents_measured(*rule_by_id("dev.npm.cache"), denyList, npm),
              (MeasuredAdmission{static_cast<std::uint8_t>(PC::ApplicationBundle), std::nullopt}));
}

TEST(EnumerationTest, FiltersFirstAndSortsByComponents) {
    HomeFixture home;
    const protect::DenyList denyList(home.home());
    FakeRule rule;
    // Proposed out of order on purpose. In byte order "a-c" would come before "a/b", since '-' is
    // 0x2d and '/' is 0x2f; by components "a" is compared with "a-c" first, and the shorter one
    // wins.
    rule.proposed = {home.at("a-c"), home.at("a/b"), home.at("outside"), home.at("a")};
    for (const char* folder : {"a-c", "a/b", "outside"}) home.folder(folder);

    const std::vector<std::string> kept = enumerate_where(
        rule, home.home(), denyList, [&](std::string_view path) { return path != home.at("outside"); });
    EXPECT_EQ(kept, (std::vector<std::string>{home.at("a"), home.at("a/b"), home.at("a-c")}));
    // One call each for "a-c", "a/b" and "a". Matching may touch the disk, so the cheap filter has
    // to run before it.
    EXPECT_EQ(rule.matchCalls, 3);  // the filtered path was never matched
}

// A folder sorts directly before its own contents, and no sibling can fall between them: "/a-b"
// comes after "/a/z" although a plain string comparison would put it before.
TEST(PathOrderTest, ComparesComponentByComponent) {
    EXPECT_TRUE(path_order_less("/x/a/b", "/x/a-c"));
    EXPECT_FALSE(path_order_less("/x/a-c", "/x/a/b"));
    EXPECT_TRUE(path_order_less("/x/a", "/x/a/b"));
    // The doubled and trailing slashes must not count as extra components, which would make the
    // second path the longer and therefore later one.
    EXPECT_FALSE(path_order_less("/x/a", "/x//a/"));
    std::vector<std::string> paths = {"/b", "/a/z", "/a", "/a-b"};
    sort_by_path(paths);
    EXPECT_EQ(paths, (std::vector<std::string>{"/a", "/a/z", "/a-b", "/b"}));
}

// --- User caches ---------------------------------------------------------------------

TEST(ListedCacheEntryTest, MatchesWholeComponentListsExactly) {
    struct Case {
        const char* relative;
        bool listed;
    };
    // Empty components in the middle or at the end are tolerated, as in "Google//Chrome/", but a
    // leading slash, "." and ".." are not. An entry is matched as a whole: "Google" is too short
    // for "Google/Chrome", and "Google/Chrome/Default" is too long.
    const Case cases[] = {
        {"pip", true},
        {"Homebrew", true},
        {"Google/Chrome", true},
        {"Google//Chrome/", true},
        {"Google", false},
        {"Pip", false},
        {"pip/x", false},
        {"/pip", false},
        {"./pip", false},
        {"pip/..", false},
        {"", false},
        {"Google/Chrome/Default", false},
    };
    for (const Case& c : cases) EXPECT_EQ(listed_cache_entry(c.relative).has_value(), c.listed) << c.relative;
    EXPECT_TRUE(listed_cache_entry("Homebrew")->checksInProgressDownload);
    EXPECT_FALSE(listed_cache_entry("pip")->checksInProgressDownload);
}

// The filter accepts every path, so what comes back is what the rule's own matching and the deny
// list leave of its candidates.
std::vector<std::string> offered(const CleaningRule& rule, const HomeFixture& home) {
    return enumerate_where(rule, home.home(), protect::DenyList(home.home()),
                           [](std::string_view) { return true; });
}

TEST(UserCachesTest, OffersListedFoldersInLibraryCachesAndTheLinuxCacheFolder) {
    // Each root gets a fresh home, so the expected list of exactly one path cannot be met by a
    // folder from the other root.
    for (const char* root : {"Library/Caches", ".cache"}) {
        HomeFixture home;
        home.file(std::string(root) + "/pip/http/abc", "wheel");
        home.file(std::string(root) + "/SomeApp/data", "other");
        home.folder(std::string(root) + "/Google");
        const std::string pip = home.at(std::string(root) + "/pip");

        EXPECT_EQ(offered(UserCaches(), home), std::vector<std::string>{pip}) << root;
        // Looks the path up through the whole registry, which also shows that no earlier rule
        // claims a listed cache folder.
        const CleaningRule* owner = rule_matching(home.home(), pip);
        ASSERT_NE(owner, nullptr) << root;
        EXPECT_EQ(owner->id(), "caches.user");

        // Another application's folder is a candidate but never matches, and
        // so is the absent Chrome cache; the "Google" folder alone does not
        // match either.
        const std::vector<std::string> candidates = UserCaches().candidates(home.home());
        for (const char* name : {"SomeApp", "Google/Chrome"}) {
            const std::string path = home.at(std::string(root) + "/" + name);
            EXPECT_NE(std::find(candidates.begin(), candidates.end(), path), candidates.end()) << path;
            EXPECT_FALSE(UserCaches().matches(home.home(), path)) << path;
        }
        EXPECT_FALSE(UserCaches().matches(home.home(), home.at(std::string(root) + "/Google")));
    }
}

// The refused folders all exist on disk, so each refusal comes from how the path is spelled or
// from the link, not from a missing entry. "x/../pip" and "./pip" would both reduce to the path
// that matches in its plain form.
TEST(UserCachesTest, RefusesLinksWrongSpellingsAndDotDot) {
    HomeFixture home;
    home.folder("Library/Caches/pip");
    home.folder("elsewhere/typescript");
    home.link(home.at("elsewhere/typescript"), "Library/Caches/typescript");
    home.folder("Library/Caches/Pnpm");
    home.folder("Library/Caches/Google/Chrome");
    const UserCaches caches;

    EXPECT_TRUE(caches.matches(home.home(), home.at("Library/Caches/pip")));
    EXPECT_TRUE(caches.matches(home.home(), home.at("Library/Caches/Google/Chrome")));
    EXPECT_FALSE(caches.matches(home.home(), home.at("Library/Caches/typescript")));
    EXPECT_FALSE(caches.matches(home.home(), home.at("Library/Caches/Pnpm")));
    EXPECT_FALSE(caches.matches(home.home(), home.at("Library/Caches/x/../pip")));
    EXPECT_FALSE(caches.matches(home.home(), home.at("Library/Caches/./pip")));
    // A relative home is refused even though the path continues it correctly.
    EXPECT_FALSE(caches.matches("relative/home", "relative/home/Library/Caches/pip"));
}

TEST(UserCachesTest, ASymbolicLinkLibraryOrCacheFolderMatchesNothing) {
    struct Case {
        const char* linked;     // replaced by a link to a real folder elsewhere
        const char* cacheRoot;  // where the listed entry then appears
    };
    // The link sits at a different height each time. In the first case "Library" points to
    // "real/Library", so "Library/Caches/pip" leads to a real folder with a listed name, and just
    // the link on the way there can cause the refusal.
    for (const Case& c : {Case{"Library", "Library/Caches"}, Case{"Library/Caches", "Library/Caches"},
                          Case{".cache", ".cache"}}) {
        HomeFixture home;
        home.folder(std::string("real/") + c.cacheRoot + "/pip");
        home.link(home.at(std::string("real/") + c.linked), c.linked);
        const std::string pip = home.at(std::string(c.cacheRoot) + "/pip");
        EXPECT_FALSE(UserCaches().matches(home.home(), pip)) << c.linked;
        // Enumeration has to agree with matches(); otherwise the folder behind the link could
        // still be offered.
        EXPECT_TRUE(offered(UserCaches(), home).empty()) << c.linked;
    }
}

TEST(UserCachesTest, HomebrewIsOfferedOnlyWithoutADownloadInProgress) {
    HomeFixture home;
    const std::string brew = home.folder("Library/Caches/Homebrew");
    // The file lies one folder below the cache, so the search has to descend. The ending
    // ".incomplete" marks the download: the finished file added later has the same name without it
    // and does not block the match.
    home.file("Library/Caches/Homebrew/downloads/abc--wget.tar.gz.incomplete", "part");
    EXPECT_FALSE(UserCaches().matches(home.home(), brew));
    home.remove("Library/Caches/Homebrew/downloads/abc--wget.tar.gz.incomplete");
    home.file("Library/Caches/Homebrew/downloads/abc--wget.tar.gz", "done");
    EXPECT_TRUE(UserCaches().matches(home.home(), brew));
}

TEST(UserCachesTest, HomebrewNestedPastTheDepthLimitIsNotMatched) {
    HomeFixture home;
    const std::string brew = home.folder("Library/Caches/Homebrew");
    // Seven levels of folders below the cache can still be read through...
    home.folder("Library/Caches/Homebrew/1/2/3/4/5/6/7");
    // The answer true also covers "cannot tell". UserCaches turns it into no match, so a tree too
    // deep to be searched is left alone instead of being offered.
    EXPECT_FALSE(has_in_progress_download(brew));
    EXPECT_TRUE(UserCaches().matches(home.home(), brew));
    // ...an eighth cannot rule out a download any more.
    home.folder("Library/Caches/Homebrew/1/2/3/4/5/6/7/8");
    EXPECT_TRUE(has_in_progress_download(brew));
    EXPECT_FALSE(UserCaches().matches(home.home(), brew));
}

TEST(UserCachesTest, AnUnreadableFolderCannotRuleOutADownload) {
    HomeFixture home;
    const std::string brew = home.folder("Library/Caches/Homebrew");
    home.folder("Library/Caches/Homebrew/locked");
    // The baseline: the same tree without the fault holds no download, so the later change of
    // answer is due to the failed open alone.
    EXPECT_FALSE(has_in_progress_download(brew));
    platform::FaultRules faults;
    // Injecting EACCES gives the same result for every user, whereas permission bits would not
    // stop a test that runs as root.
    faults.fail(platform::SystemCall::Open, EACCES, "locked");
    // The faults apply while this object lives, so it is installed after the fixture is built and
    // the baseline is taken.
    platform::ScopedFaultInjector installed(faults);
    EXPECT_TRUE(has_in_progress_download(brew));
}

}  // namespace
}  // namespace mvengine::rules
